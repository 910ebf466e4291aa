#pragma once
// The waits of the connection sequence (probe pauses, the reconnection
// delay) go through a clock that tests replace, so a search against a dead
// port runs without real waiting, and that a caller can interrupt: a
// cancelled wait returns false and the sequence ends with E_ABORT.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class IQVConnectionClock {
public:
    virtual ~IQVConnectionClock() = default;
    // Waits `ms`; false when `cancel` was set before or during the wait.
    virtual bool Wait(int32_t ms, const std::atomic<bool>& cancel) = 0;
    // Wakes every wait so that it looks at its cancel flag.
    virtual void Interrupt() = 0;
};

// Real time, in steps short enough that a cancellation ends a wait at once.
class CQVSteadyConnectionClock final : public IQVConnectionClock {
public:
    bool Wait(int32_t ms, const std::atomic<bool>& cancel) override;
    void Interrupt() override;

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
};

// The installed clock, else the steady clock.
IQVConnectionClock& QVConnectionClock();
// Installs a clock (null restores the steady clock); the caller keeps it.
void QVSetConnectionClock(IQVConnectionClock* clock);
