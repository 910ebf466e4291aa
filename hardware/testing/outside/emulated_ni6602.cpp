/*
 * Keeps the emulated board in one State shared with whoever built it. Calls that touch that state
 * take its lock, so a test thread changing the flags while calls run must take it too. Sweeps and
 * rate-meter gates notify `changed`, which lets a test wait until one has begun.
 */
#include "hardware/testing/outside/emulated_ni6602.h"

#include <chrono>

namespace kestrola::hw::testing {

int32_t EmulatedNI6602::InitBoard(int32_t device, int16_t* type) {
    std::lock_guard guard(m_State->lock);
    const auto it = m_State->boards.find(device);
    if (it == m_State->boards.end()) return -1;
    *type = it->second;
    return 0;
}

bool EmulatedNI6602::CountSweep(int32_t, const QVNI6602SweepSettings& settings,
                                std::vector<uint32_t>* snapshots, const std::atomic<bool>&) {
    std::unique_lock lock(m_State->lock);
    // Each sweep takes its own number, so releases are counted: sweep 0 goes on once `released` is
    // 1, sweep 1 needs 2. The wait gives up the lock meanwhile, and after five seconds it ends the
    // sweep without counts.
    const int index = m_State->sweepsStarted++;
    m_State->last = settings;
    m_State->changed.notify_all();
    if (m_State->hold && !m_State->changed.wait_for(lock, std::chrono::seconds(5),
                                                    [&] { return m_State->released > index; }))
        return false;
    if (m_State->silentSweeps) return false;
    // Four channels give five snapshots, 0, 1, 3, 6 and 10; a short sweep of the same four gives 4
    // / 2 + 1 = 3.
    snapshots->assign(static_cast<size_t>(settings.channels) / (m_State->shortSweeps ? 2 : 1) + 1, 0);
    for (size_t i = 1; i < snapshots->size(); ++i)
        (*snapshots)[i] = (*snapshots)[i - 1] + static_cast<uint32_t>(i);
    return true;
}

bool EmulatedNI6602::CountFor(int32_t, int32_t counter, int32_t, uint32_t* count,
                              const std::atomic<bool>& stop) {
    if (stop) return false;  // the gate ends at a stop request
    *count = static_cast<uint32_t>(100 * ((counter - 13300) / 10));
    return true;
}

bool EmulatedNI6602::CountGate(int32_t, const std::array<int32_t, 6>& counters,
                               const std::array<int32_t, 6>& sources, int32_t,
                               std::array<uint32_t, 6>* counts, const std::atomic<bool>& stop) {
    if (stop) return false;
    std::lock_guard guard(m_State->lock);
    // Counted before the silence check, so a test waiting on `changed` also sees a gate that gets
    // no answer.
    ++m_State->gatesAsked;
    m_State->changed.notify_all();
    if (m_State->silentGates) return false;
    ++m_State->gates;
    m_State->gateCounters = counters;
    m_State->gateSources = sources;
    // Counter 13310 gives 100 and 13320 gives 200, by the same formula as CountFor.
    for (size_t i = 0; i < counters.size(); ++i)
        (*counts)[i] = static_cast<uint32_t>(100 * ((counters[i] - 13300) / 10));
    return true;
}

void EmulatedNI6602::SetLampLine(int32_t, bool on) {
    std::lock_guard guard(m_State->lock);
    m_State->lamp = on;
}

bool EmulatedNI6602::LampLine(int32_t) {
    std::lock_guard guard(m_State->lock);
    return m_State->lamp;
}

void EmulatedNI6602::ReleaseLampLine(int32_t) {
    std::lock_guard guard(m_State->lock);
    m_State->lamp = false;
}

void EmulatedNI6602::PulseTrain(int32_t, int32_t period, int32_t high) {
    std::lock_guard guard(m_State->lock);
    m_State->period = period;
    m_State->high = high;
}

}  // namespace kestrola::hw::testing
