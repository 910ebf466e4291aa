#pragma once
// VQLumivar's device: the serial link to the Lumivar laser power controller
// ("p <W>" sets, "pa?" queries the output in watts), the power in whole mW.
// Nodes: the motor record "Hardware"/"Motors"/"LaserPower"/<module key>,
// its position "Common"/"MotorPos"/"LaserPower"/<module key>.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "modules/acquisition/shared/rs232.h"
#include "sdk/vq_module.h"

class LumivarDevice {
public:
    void Bind(IVQRoot* root, int32_t key);
    IVQRoot* Root() const { return m_pRoot; }
    int32_t Key() const { return m_nKey; }
    CVQVar Record(const CVQStatus* ctx) const;
    CVQVar Position(const CVQStatus* ctx) const;

    // Opens the configured port when it is not open; a failure is reported
    // once until a later opening succeeds. S_OK or E_FAIL.
    int32_t OpenPort(CVQStatus* ctx);
    // Sets the power and waits (up to "Delay" ms) until the output is within
    // 3 mW. E_FAIL, with an error entry, for a target above "Maxz" (nothing
    // is sent), a closed or failing port ("Communication error."), or a
    // refused or unanswered setting.
    int32_t SetPower(int32_t milliwatts, CVQStatus* ctx);
    // Idle pass: a query at most every 5 s once a power was set.
    void Poll(CVQStatus* ctx);
    int32_t LastPower() const { return m_nLastPower.load(); }
    void SetLastPower(int32_t mw) { m_nLastPower = mw; }

    static int32_t MotorHook(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx);
    static int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx);

private:
    void Query();  // the lock held
    void Report(const char* message, int32_t id, CVQStatus* ctx);

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    std::mutex m_Lock;
    CVQRS232 m_Port;
    std::atomic<bool> m_bReady{false};
    std::atomic<int32_t> m_nLastPower{0};
    bool m_bOpenReported = false;
    std::chrono::steady_clock::time_point m_NextPoll{};
    bool m_bPolled = false;
};

LumivarDevice& Lumivar();
int32_t BuildLumivarConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildLaserStatusEntry(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
