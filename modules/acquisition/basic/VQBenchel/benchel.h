#pragma once
// What the parts of VQBenchel share: the module object with the bound
// monochromator and filter wheel, the move queue's entry, and the helpers
// for the motor table and the process clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_accessory_interfaces.h"
#include "hardware/QVSystemLib/qv_mono_interfaces.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "sdk/vq_module.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

namespace benchel {

namespace com = kestrola::com;
using QVSYSTEMLIBLib::IQVFilterWheelReqd;
using QVSYSTEMLIBLib::IQVMonoReqd;

// The module object the other parts of the module share. The binding
// states are written by the thread that binds and read by the others: atomics.
struct CVQInstrument {
    std::atomic<int32_t> m_nMonoState{0};   // 0 not bound, -1 begun or failed, 1 bound
    std::atomic<int32_t> m_nWheelState{0};  // the same for the filter wheel
    std::mutex m_ListLock;                  // guards the four lists
    std::vector<std::u16string> m_aMonoNames, m_aMonoIDs, m_aWheelNames, m_aWheelIDs;
    com::ComPtr<IQVMonoReqd> m_pMono;
    com::ComPtr<IQVFilterWheelReqd> m_pWheel;
};

extern CVQModuleState g_Module;
extern CVQInstrument g_Instrument;
// A security read is queued and not yet run.
extern std::atomic<bool> g_bSecurityPending;

// Command codes of the module's command handler.
enum : int32_t {
    VQI_BENCHEL_ADD = 0,
    VQI_BENCHEL_EDIT = 1,
    VQI_BENCHEL_DEL = 2,
    VQI_BENCHEL_COPY = 3,
    VQI_BENCHEL_EDIT_FW = 5,
    VQI_BENCHEL_DEL_FW = 6,
    VQI_BENCHEL_COPY_FW = 7,
    VQI_BENCHEL_CHANGE_FW_MODE = 8,
    VQI_BENCHEL_CHANGE_MONO = 9,
    VQI_REFRESH_CONFIG = 11,
    VQI_LASER_SWITCH = 12,
    VQI_EXTERNAL_SHUTTER = 13,
    VQI_LASER_POWER = 14,
    VQI_LASER_CYCLING = 15,
};

CVQVar MotorRecord(CVQStatus* ctx, int32_t motor);
CVQVar StoredPosition(CVQStatus* ctx, int32_t motor);
bool StopRequested(const CVQStatus* ctx);
// "Close" or the program's shutdown is ending the move thread.
bool ShuttingDown();
// Sleeps on the process clock (the test clock in tests).
void Sleep(CVQStatus* ctx, std::chrono::milliseconds wait);
// The VARIANT a component takes for an argument left out.
com::Variant Missing();
// True on the model with the built-in laser.
bool LaserModel(CVQStatus* ctx);

HRESULT BindMonochromator(CVQInstrument& m, CVQStatus* ctx);
// The same binding from any thread: it runs on the move thread, where the
// component then lives and its events are pumped; a caller elsewhere waits for it.
HRESULT BindOnMoveThread(CVQInstrument& m, CVQStatus* ctx);
// The installation paths in the registry, and the device lists read anew.
void RegisterInstallationPaths(CVQStatus* ctx);
void RefreshLists(CVQInstrument& m, CVQStatus* ctx);
// The device lists' commands and the import of a monochromator's settings (benchel_devices.cpp).
void DeviceCommand(CVQInstrument& m, int32_t code, int32_t index, CVQStatus* ctx);
void ImportMonochromatorSettings(const std::u16string& id, CVQStatus* ctx);
// Runs a component's Initialize and pumps this thread until the component
// reports its end (30 s at most on the process clock).
void InitializeWithEvent(com::IUnknown* component, const std::function<void()>& initialize,
                         CVQStatus* ctx);
// Queues a move for the move thread and returns once it was taken (or done).
int32_t PostMove(int32_t motor, int32_t position, CVQStatus* ctx, bool waitDone);

// The laser (benchel_laser.cpp): the moves of its three motors, the panel,
// the idle poll and the commands 12 to 15.
int32_t SecurityRead(CVQInstrument& m, CVQStatus* ctx);
int32_t SetLaserPower(CVQInstrument& m, int32_t power, CVQStatus* ctx);
// On: 0, E_FAIL, or 1 when the move routine's wait loop is not to run.
int32_t SwitchLaser(CVQInstrument& m, bool on, CVQStatus* ctx);
int32_t ExtraLaserPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t LaserOnIdle(void* object, intptr_t, intptr_t, CVQStatus* ctx);
int32_t LaserCycling(CVQInstrument& m, CVQStatus* ctx);

// The filter wheel (benchel_wheel.cpp).
HRESULT BindFilterWheel(CVQInstrument& m, CVQStatus* ctx);
int32_t MoveFilterWheel(CVQInstrument& m, int32_t position, CVQStatus* ctx);
// The wheel position for the wavelength; -1 without dynamic control, -2 when
// no filter holds it, kNoChosenWheel when the chosen wheel is not in the list.
inline constexpr int32_t kNoChosenWheel = -3;
int32_t FilterForWavelength(CVQInstrument& m, double wavelength, CVQStatus* ctx);
void ImportFilterPositions(const std::u16string& id, CVQStatus* ctx);
int32_t SetupTreePanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t AlignPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);

// The configuration pages (benchel_pages.cpp).
int32_t InstrGratingsPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t SlitsLimitsPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);

// The command handler of the module's widgets.
int32_t Oper(void* object, int32_t code, int32_t param, CVQStatus* ctx);

}  // namespace benchel
