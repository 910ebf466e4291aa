#pragma once
// VQLinkam's pieces: a Linkam heating and cooling stage on a serial port as
// the motor "Temperature" (steps of 0.1 degC). One device object holds the
// link; every command/reply exchange runs under its lock, as the motor,
// refresh, idle and command threads all use the one port.
//
// Nodes: settings "Hardware"/"Devices"/<key> of the configuration; panel
// values and the ramp table "Params"/<key> of the parameters.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "modules/acquisition/shared/rs232.h"
#include "platform/os/clock.h"
#include "sdk/vq_module.h"

enum LinkamOper : int32_t {
    VQI_SET_TEMP = 0,
    VQI_FREE_TEMP = 1,
    VQI_PUMP_AUTO = 2,
    VQI_PUMP_MAX = 3,
    VQI_LOAD_LINKAM_SCRIPT = 4,
    VQI_REMOVE = 5,
    VQI_INSERT = 6,
    VQI_START_SCRIPT = 7,
    VQI_LOAD_SAVE_PATH = 8,
    VQI_RETRY_CONNECTION = 9,
};

class CVQStage {
public:
    void Bind(IVQRoot* root, int32_t key);
    IVQRoot* Root() const { return m_pRoot; }
    int32_t Key() const { return m_nKey; }
    CVQVar Device(const CVQStatus* ctx) const;
    CVQVar Params(const CVQStatus* ctx) const;

    // --- link (linkam_link.cpp)
    int32_t InitCommunication(CVQStatus* ctx);
    int32_t SendCommand(CVQStatus* ctx, const char* command);
    int32_t EmptyBuffer(CVQStatus* ctx);
    int32_t GetStatus(CVQStatus* ctx, int32_t* error, float* temperature);
    bool Emulated(const CVQStatus* ctx) const;  // configured or fallback
    bool Fallback() const { return m_bFallback.load(); }
    void Retry() { m_bFallback = false; }

    // --- control (linkam_control.cpp)
    int32_t SetTemperature(int32_t tenths, CVQStatus* ctx);
    int32_t CheckHolding(double* temperature, int32_t* busy, CVQStatus* ctx);
    int32_t ApplyHoldPolicy(CVQStatus* ctx);
    int32_t FreeTemperature(CVQStatus* ctx);
    int32_t SetPumpAuto(CVQStatus* ctx, int32_t mode);
    double Current() const { return m_dCurrent.load(); }
    void ClearFreeRequest() { m_bFree = false; }

    static int32_t OnMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx);
    static int32_t OnRefresh(void* object, intptr_t, intptr_t, CVQStatus* ctx);
    static int32_t OnIdle(void* object, intptr_t, intptr_t, CVQStatus* ctx);
    static int32_t Oper(void* object, int32_t command, int32_t argument, CVQStatus* ctx);

    void Log(const std::string& text, const CVQStatus* ctx) const;

    std::atomic<intptr_t> m_hPanel{0};

private:
    void LinkFailure(CVQStatus* ctx);
    bool ReadByte(uint8_t& byte);
    kestrola::os::Clock& ProgramClock(CVQStatus* ctx) const;

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    std::recursive_mutex m_Link;  // one exchange, or one hold check, at a time
    CVQRS232 m_Port;
    bool m_bPortTried = false;
    std::atomic<bool> m_bFallback{false};
    std::atomic<bool> m_bFree{false};
    std::atomic<double> m_dCurrent{0};
    std::chrono::steady_clock::time_point m_HoldStart{};
    bool m_bHolding = false;
    std::chrono::steady_clock::time_point m_LastStatus{};
    bool m_bStatusTaken = false;
    int32_t m_nCachedBusy = 0;
    std::chrono::steady_clock::time_point m_NextIdle{};
};

CVQStage& Linkam();
int32_t BuildLinkamPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildLinkamConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
