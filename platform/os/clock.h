#pragma once
// Time as the program sees it.
//
// The 32-bit millisecond tick, as Win32's GetTickCount gives it: it wraps
// after about 49.7 days, so two ticks are only ever compared by their signed
// difference.
//
// The clock that waits go through (settle times, polls, board waits, the
// pauses of the connection sequence): the steady clock in the program, a
// test clock that moves at once so no test waits a device's seconds, and a
// steady clock with a time scale for emulators that run faster than real time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kestrola::os {

uint32_t tickCount();

inline int32_t tickDiff(uint32_t later, uint32_t earlier) {
    return static_cast<int32_t>(later - earlier);
}

// Test hooks: make tickCount() read `value` now (and go on counting from
// there), so a wrap-around can be reached; the reset returns to the real tick.
void setTickCountForTests(uint32_t value);
// The tick stands still at value until the next set or reset.
void holdTickCountForTests(uint32_t value);
void resetTickCountForTests();

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::milliseconds;

    virtual ~Clock() = default;
    virtual time_point now() = 0;
    // Waits until `deadline`; false when `cancel` was set before or during
    // the wait (interrupt() makes a sleeper look at it at once).
    virtual bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel = nullptr) = 0;
    // A wait that would end past the clock's range ends at its last instant.
    bool sleepFor(duration wait, const std::atomic<bool>* cancel = nullptr) {
        const time_point start = now();
        const auto room = std::chrono::duration_cast<duration>(time_point::max() - start);
        return sleepUntil(wait < room ? start + wait : time_point::max(), cancel);
    }
    // Waits on `wake` (with `lock` held) until `done()` holds or `deadline`
    // passes; returns done().
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           time_point deadline, const std::function<bool()>& done) = 0;
    // Wakes every sleeper of this clock.
    virtual void interrupt() = 0;
};

// Real time; with a time scale of k, each real millisecond counts k (an
// emulator's 25 s wait passes in 25/k s).
class SteadyClock final : public Clock {
public:
    explicit SteadyClock(double timeScale = 1.0);
    time_point now() override;
    bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel = nullptr) override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   time_point deadline, const std::function<bool()>& done) override;
    void interrupt() override;

private:
    std::chrono::steady_clock::time_point realFor(time_point deadline) const;

    const double m_dScale;
    const std::chrono::steady_clock::time_point m_Origin;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
};

// Moves only when asked to: a sleep moves it to the deadline at once, and a
// wait whose condition does not hold moves it to the deadline. With a real
// pause, each sleep also gives peers on other threads (a simulated
// instrument) up to that much real time, ended early by its cancel flag.
class TestClock final : public Clock {
public:
    time_point now() override;
    bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel = nullptr) override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   time_point deadline, const std::function<bool()>& done) override;
    void interrupt() override;

    void advance(duration step);
    // How far the clock moved since it was made.
    duration elapsed() const { return duration(m_nElapsedMs.load()); }
    void setRealPause(duration pause) { m_nRealPauseMs.store(pause.count()); }

private:
    void moveTo(time_point deadline);

    const time_point m_Origin = std::chrono::steady_clock::now();
    std::atomic<int64_t> m_nElapsedMs{0};
    std::atomic<int64_t> m_nRealPauseMs{0};
    SteadyClock m_Real;
};

// The installed clock, else the process's steady clock.
Clock& currentClock();
// Installs a clock (null: the steady clock again); the caller keeps it.
void installClockForTests(Clock* clock);

}  // namespace kestrola::os
