/*
 * Supplies the 32-bit tick and the clocks that waits go through. The tick comes from the steady
 * clock plus an offset, or from a held value, all in process-wide atomics. Callers reach a clock
 * through currentClock(), which gives the installed one or a shared SteadyClock; TestClock moves
 * its own time and uses a private SteadyClock for real pauses.
 */
#include "platform/os/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace kestrola::os {

namespace {

std::atomic<uint32_t> tickOffset{0};
std::atomic<bool> tickHeld{false};
std::atomic<uint32_t> heldTick{0};

uint32_t rawTick() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Dropping the upper bits makes the tick wrap at 2^32.
    return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t tickCount() {
    if (tickHeld.load(std::memory_order_relaxed)) return heldTick.load(std::memory_order_relaxed);
    return rawTick() + tickOffset.load(std::memory_order_relaxed);
}

void setTickCountForTests(uint32_t value) {
    tickHeld.store(false);
    // Unsigned wrap-around makes this work for a value below the raw tick too: the later sum wraps
    // back to it.
    tickOffset.store(value - rawTick());
}

void holdTickCountForTests(uint32_t value) {
    heldTick.store(value);
    tickHeld.store(true);
}

void resetTickCountForTests() {
    tickHeld.store(false);
    tickOffset.store(0);
}

namespace {

std::atomic<Clock*> installedClock{nullptr};

}  // namespace

// A scale that is zero, negative or NaN becomes 1.0, so realFor never divides by zero.
SteadyClock::SteadyClock(double timeScale)
    : m_dScale(timeScale > 0 ? timeScale : 1.0), m_Origin(std::chrono::steady_clock::now()) {}

Clock::time_point SteadyClock::now() {
    const auto real = std::chrono::steady_clock::now();
    if (m_dScale == 1.0) return real;
    return m_Origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          (real - m_Origin) * m_dScale);
}

// The inverse of now(): at scale 10 a deadline 25 s after the origin falls 2.5 s after it in real
// time.
std::chrono::steady_clock::time_point SteadyClock::realFor(time_point deadline) const {
    if (m_dScale == 1.0) return deadline;
    return m_Origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          (deadline - m_Origin) / m_dScale);
}

bool SteadyClock::sleepUntil(time_point deadline, const std::atomic<bool>* cancel) {
    const auto real = realFor(deadline);
    std::unique_lock lock(m_Lock);
    // A wake-up without cancel set, spurious or from interrupt(), goes back to waiting for the
    // same deadline.
    while (!(cancel && cancel->load())) {
        if (m_Wake.wait_until(lock, real) == std::cv_status::timeout)
            return !(cancel && cancel->load());
    }
    return false;
}

// Waits on the caller's condition variable, so interrupt() does not end it.
bool SteadyClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            time_point deadline, const std::function<bool()>& done) {
    return wake.wait_until(lock, realFor(deadline), done);
}

void SteadyClock::interrupt() {
    // Taking the lock closes the gap between a sleeper's look at cancel and its wait. Set the flag
    // before calling this, or the sleeper goes back to sleep.
    std::lock_guard lock(m_Lock);
    m_Wake.notify_all();
}

Clock::time_point TestClock::now() {
    return m_Origin + duration(m_nElapsedMs.load());
}

void TestClock::advance(duration step) {
    // Steps of zero or less are ignored, so this clock never runs backwards.
    if (step.count() > 0) m_nElapsedMs += step.count();
}

void TestClock::moveTo(time_point deadline) {
    advance(std::chrono::duration_cast<duration>(deadline - now()));
}

bool TestClock::sleepUntil(time_point deadline, const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) return false;
    // Measured before the move, after which no time would remain.
    const int64_t pause = std::min<int64_t>(
        m_nRealPauseMs.load(), std::chrono::duration_cast<duration>(deadline - now()).count());
    moveTo(deadline);
    if (pause > 0) m_Real.sleepFor(duration(pause), cancel);
    return !(cancel && cancel->load());
}

bool TestClock::waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&,
                          time_point deadline, const std::function<bool()>& done) {
    // The condition is tried before time moves, so a wait already met costs no clock time.
    if (done()) return true;
    moveTo(deadline);
    return done();
}

void TestClock::interrupt() {
    m_Real.interrupt();
}

Clock& currentClock() {
    static SteadyClock steady;
    Clock* installed = installedClock.load();
    return installed ? *installed : steady;
}

void installClockForTests(Clock* clock) {
    // Only the pointer is kept: uninstall the clock before destroying it.
    installedClock.store(clock);
}

}  // namespace kestrola::os
