/*
 * Waits on a condition variable until a deadline or a cancellation, and hands out either an
 * installed clock or one process-wide steady clock.
 */
#include "hardware/QVHardware/connection_clock.h"

namespace {

std::atomic<IQVConnectionClock*> g_installedClock{nullptr};

}  // namespace

bool CQVSteadyConnectionClock::Wait(int32_t ms, const std::atomic<bool>& cancel) {
    // One fixed deadline, so early wake-ups do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(m_Lock);
    while (!cancel.load()) {
        if (m_Wake.wait_until(lock, deadline) == std::cv_status::timeout) return !cancel.load();
    }
    return false;
}

void CQVSteadyConnectionClock::Interrupt() {
    // The cancel flag must be set before this call. Taking the lock keeps the notification from
    // falling between a waiter's check and its sleep.
    std::lock_guard lock(m_Lock);
    m_Wake.notify_all();
}

IQVConnectionClock& QVConnectionClock() {
    static CQVSteadyConnectionClock steady;
    IQVConnectionClock* installed = g_installedClock.load();
    return installed ? *installed : steady;
}

void QVSetConnectionClock(IQVConnectionClock* clock) {
    g_installedClock.store(clock);
}
