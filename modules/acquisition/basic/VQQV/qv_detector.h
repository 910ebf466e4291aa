#pragma once
// The module object of VQQV and what its parts share: the five instances,
// the open CCD component with its event sink, the zone, trigger and
// presentation state, and the helpers every part uses (the selected
// instance, its branches, the error list, the process clock).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "modules/acquisition/basic/VQQV/frame_store.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/com/thread_dispatcher.h"
#include "platform/com/variant.h"
#include "sdk/vq_module.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

namespace vqqv {

namespace com = kestrola::com;
using namespace QVSYSTEMLIBLib;

inline constexpr const char* kSource = "Trelm detector";
inline constexpr const char* kInstances[5] = {"VQQV0", "VQQV1", "VQQV2", "VQQV3", "VQQV4"};
inline constexpr const char* kDisplayNames[5] = {"Noctane", "Carillo II", "Vellmar", "Carillo",
                                                 "Trelm Detector"};
inline constexpr double kT0C = 273.15;

struct CVQDetector;

// The caller's side of a request run as a job. The job writes into the
// caller's buffer only through Write, which holds the lock and writes
// nothing once the caller has returned; a caller that stops waiting marks
// the request returned under the same lock, so no write is then under way.
class CVQRequestGate {
public:
    template <typename Writer>
    bool Write(Writer&& write) {
        std::lock_guard lock(m_Lock);
        // Past the caller's deadline the gate is shut, however late the
        // caller's own thread would notice it.
        if (!m_bReturned && m_Passed && m_Passed()) m_bReturned = m_bExpired = true;
        if (m_bReturned) return false;
        write();
        return true;
    }
    // The caller's deadline, tested at each write.
    void SetDeadline(std::function<bool()> passed) {
        std::lock_guard lock(m_Lock);
        m_Passed = std::move(passed);
    }
    // Whether a write was refused because the deadline had passed.
    bool Expired() {
        std::lock_guard lock(m_Lock);
        return m_bExpired;
    }
    void Return() {
        std::lock_guard lock(m_Lock);
        m_bReturned = true;
    }
    bool Returned() {
        std::lock_guard lock(m_Lock);
        return m_bReturned;
    }

private:
    std::mutex m_Lock;
    bool m_bReturned = false;
    bool m_bExpired = false;
    std::function<bool()> m_Passed;
};

// The event sink on the open component: Initialize ends the initialisation
// wait, Update hands the result to the data handler; the others are ignored.
class CQVDeviceSink final
    : public com::Object<com::DispatchImpl<_IQVDeviceReqdEvents, CQVDeviceSink>> {
public:
    static const com::InterfaceInfo& dispatchInfo() { return infoOf<_IQVDeviceReqdEvents>(); }
    explicit CQVDeviceSink(CVQDetector* owner) : m_pOwner(owner) {}
    HRESULT Initialize(int32_t status, IQVEventInfo* info) override;
    HRESULT OperationStatus(int32_t, IQVEventInfo*) override { return S_OK; }
    HRESULT Update(int32_t type, IQVEventInfo* info) override;
    HRESULT CriticalError(int32_t, IQVEventInfo*) override { return S_OK; }
    void Detach() { m_pOwner = nullptr; }

private:
    CVQDetector* m_pOwner;
};

struct CVQDetector {
    com::ComPtr<IQVCCDReqd> m_qvCCD;
    com::ComPtr<CQVDeviceSink> m_pSink;
    uint32_t m_nCookie = 0;
    int32_t m_nChipWidth = 1024, m_nChipHeight = 256;
    bool m_bInitialised = false;
    std::atomic<int32_t> m_Done{-1};
    int32_t m_nZones = 1;
    int32_t m_nExtraPixels = 8;
    // How the zones of the acquisition are shown: 0 one spectrum, 1 one
    // document per zone, 2 a profile over the zones, 3 their mean.
    std::atomic<int32_t> m_nMultiZoneShow{0};
    int32_t m_nFrames = 0;
    int32_t m_nPrepared = 0;  // frame count of the last fast series handed out
    // The fast series: frames still to discard, the caller's extra steps,
    // the exposure, and the frame store the kept frames beyond the caller's
    // buffer go to (frame bytes each), handed out from the copy index on.
    std::atomic<int32_t> m_nSkip{0};
    int32_t m_nExtraSteps = 0;
    double m_dFastExpo = 0;
    std::atomic<int32_t> m_nCopyIndex{0};
    FrameStore m_Store;
    // The byte width of a stored frame's samples (2 or 4).
    std::atomic<int32_t> m_nFrameSampleBytes{4};
    std::mutex m_Lock;
    int32_t m_nAcqMode = 0, m_nAcqExtMode = 0;
    // Trigger input: the state last applied, the address and event found at the first arming.
    int32_t m_nTrigInState = 0;
    int32_t m_nInTrigAddress = -1, m_nInTrigEvent = 2;
    // Trigger output: address, event and signal applied or prepared last.
    int32_t m_nOutTrigAddress = -1, m_nOutTrigEvent = -1, m_nOutTrigSignal = -1;
    int32_t m_nBinning = 1, m_nFirstPixel = 0, m_nPointLimit = 1 << 30;
    // The open detector (-1: none): set by the worker, cleared by the idle re-initialisation.
    std::atomic<int32_t> m_nIdentity{-1};
    std::atomic<int32_t> m_nTrace{0};
    std::atomic<int32_t> m_nInitState{-1};  // -1 never, 1 running, 0 otherwise
    std::atomic<int32_t> m_nOverride{0};
    // The zone data of the running acquisition, filled by Recv.
    std::mutex m_ZoneLock;
    std::vector<com::Variant>* m_pZones = nullptr;
    // The gate of the request the worker runs now; none for a request made
    // on the worker itself, whose caller waits in any case.
    CVQRequestGate* m_pGate = nullptr;
    template <typename Writer>
    bool IntoRequest(Writer&& write) {
        if (!m_pGate) {
            write();
            return true;
        }
        return m_pGate->Write(write);
    }
    std::vector<std::string> m_aNames;
    std::vector<std::u16string> m_aIds;
    int64_t m_nNextTemperatureMs = 0;
    // The documents of the zones ("Multiple spectra") and the one holding them all.
    std::vector<int32_t> m_aZoneIds;
    int32_t m_nCombinedId = -1;

    HRESULT InitDetector(CVQStatus* ctx);
    void Close(CVQStatus* ctx);
    void Stop(CVQStatus* ctx);
    // The job body; `format` receives the sample format written into the
    // buffer (kFormatSixteenBit or kFormatThirtyTwoBit).
    HRESULT OperData(void* buffer, int32_t size, CVQStatus* ctx, int32_t* format = nullptr);
    HRESULT GetData(int32_t mode, int32_t extMode, void* buffer, int32_t size, int32_t* format,
                    CVQStatus* ctx);
    HRESULT Synchro(int32_t count, CVQStatus* ctx, int32_t external = 0);
    HRESULT ApplySettings(CVQStatus* ctx);
    // Writes the instance's working set point (Dev "SetTemp" in kelvin) to
    // the component, noted in Par "UseTemp" first; a failure is listed with
    // its result and `where` and the caller goes on. Returns the set point.
    double WriteWorkingSetPoint(const CVQVar& dev, const CVQVar& par, int32_t where,
                                CVQStatus* ctx);
    std::atomic<bool> m_bSettingsBusy{false};
    std::atomic<int32_t> m_nSettingsStamp{-1};
    void Recv(int32_t type, IQVEventInfo* info);
    // One pass of a wait: a frame of a fast series ends when the component
    // is no longer busy; otherwise the thread's events.
    void PollAndPump();
    // One pass of a wait: the thread's events, or a short pause when none
    // came. Deadlines are on the process clock, which this pause leaves alone.
    void PumpAWhile() {
        com::ThreadDispatcher::current()->waitAndPump(std::chrono::milliseconds(5));
    }
    int32_t List(CVQStatus* ctx, int32_t remove = -1);

    // The read-out delay a fast series allows per frame (qv_settings.cpp).
    void UpdateKestoDelay(const CVQVar& dev, CVQStatus* ctx);
    // The fast series (qv_kesto.cpp): the command, the frames of a job, and
    // the hand-out of a stored frame (false when none is left).
    HRESULT RunKesto(int32_t mode, int32_t size, double* delay, double expo, int32_t extraSteps,
                     CVQStatus* ctx);
    HRESULT RunKestoLocked(int32_t mode, int32_t size, double* delay, double expo,
                           int32_t extraSteps, CVQStatus* ctx);
    HRESULT FastFrames(void* buffer, int32_t size, CVQStatus* ctx, int32_t* format);
    bool CopyStoredFrame(void* buffer, int32_t size, int32_t* format);
    // Zones (qv_zones.cpp).
    HRESULT SetZones(CVQStatus* ctx, bool force);
    HRESULT Arrange(int32_t count, int32_t size, CVQStatus* ctx);
    // The panel of the instance whose hook is called (the selected one in the program).
    int32_t AcquisitionPanel(IVQWidger* widger, int32_t index, CVQStatus* ctx);
    // Triggers (qv_triggers.cpp).
    void SetExtTrigger(int32_t request, CVQStatus* ctx);
    HRESULT SetTriggerOut(int32_t list, const CVQVar& par, CVQStatus* ctx);
    // The detector page and its list buttons (qv_page.cpp).
    int32_t ConfigPage(IVQWidger* widger, const char* instance, CVQStatus* ctx);
    int32_t ListCommand(int32_t p1, int32_t p2, CVQStatus* ctx);
    // Multi-zone presentation (qv_presentation.cpp).
    int32_t AcqTrigger(int32_t code, intptr_t argument, CVQStatus* ctx);
};

extern CVQModuleState g_Module;
extern CVQDetector g_Detector;

IVQRoot* Root();
int64_t NowMs(CVQStatus* ctx);
bool StopRequested(const CVQStatus* ctx);
// How long an exposure of `seconds` is waited for: the integration time
// (the one asked for, or the detector's when longer; at most about four
// months) and ten minutes more.
int64_t ExposureWaitMs(double seconds);
void Report(const char* source, int32_t number, const char* text, CVQStatus* ctx,
            int32_t fourth = 0, int32_t fifth = 0);
// The selected instance (the override, else the "Detector" selector), -1
// when it is none of the five; SelectorIndex never takes the override.
int32_t InstanceIndex(CVQStatus* ctx);
int32_t SelectorIndex(CVQStatus* ctx);
// True on the module's worker thread, the one the component's events reach.
bool OnWorkerThread();
CVQVar Dev(CVQStatus* ctx, int32_t index);
CVQVar Par(CVQStatus* ctx, int32_t index);
// The narrow text of a wide one the component gave (freed here).
std::string TakeText(com::BSTR text);

}  // namespace vqqv
