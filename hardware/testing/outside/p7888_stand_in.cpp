// The "P8881ELB.DLL" stand-in: a simulated P7888 card whose channel array
// is allocated at SetDataP88 and follows the channels per sweep of every
// SetP88, its address published in the caller's data cell (channel i
// counts 3 i once a start ran; a sweep longer than its memory of 2^20
// channels is refused), with control exports for the test (see
// p7888_control.h).

#include <mutex>
#include <vector>

#include "hardware/testing/outside/p7888_control.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int32_t kMemory = 1 << 20;
struct Card {
    std::mutex lock;
    qvp7888::SettingsRecord settings;
    qvp7888::PresetRecord preset;
    std::vector<int32_t> channels;
    bool acquiring = false;
    int32_t erases = 0, lastStart = -1, publications = 0;
    double sweeps = 0;
    int32_t** cell = nullptr;  // the caller's data cell, from SetDataP88 to LeaveP88
};
Card& card() {
    static Card c;
    return c;
}
}  // namespace

EXPORT void P7888StandInReset() {
    Card& c = card();
    std::lock_guard guard(c.lock);
    c.settings = {};
    c.preset = {};
    c.channels.clear();
    c.acquiring = false;
    c.erases = 0;
    c.lastStart = -1;
    c.publications = 0;
    c.sweeps = 0;
    c.cell = nullptr;
}
EXPORT int32_t P7888StandInPublications() {
    std::lock_guard guard(card().lock);
    return card().publications;
}
EXPORT void P7888StandInSetSweeps(double sweeps) {
    std::lock_guard guard(card().lock);
    card().sweeps = sweeps;
}
EXPORT void P7888StandInState(qvp7888::SettingsRecord* s, qvp7888::PresetRecord* p, int32_t* erases,
                              int32_t* lastStart) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    *s = c.settings;
    *p = c.preset;
    *erases = c.erases;
    *lastStart = c.lastStart;
}
EXPORT int32_t SetP88(int32_t, qvp7888::BoardRecord* b, qvp7888::SettingsRecord* s,
                      qvp7888::PresetRecord* p, qvp7888::ThresholdRecord*, qvp7888::ExtraRecord*) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    if (b) b->serial = 42;
    // The card's memory holds kMemory channels: a longer sweep is refused
    // and the card keeps its settings.
    if (s && s->range > kMemory) return 1;
    if (s) {
        c.settings = *s;
        const size_t n = static_cast<size_t>(c.settings.range > 0 ? c.settings.range : 1);
        if (c.cell && c.channels.size() != n) {
            c.channels.assign(n, 0);
            *c.cell = c.channels.data();
        }
    }
    if (p) c.preset = *p;
    return 0;
}
EXPORT int32_t GetP88(int32_t, qvp7888::BoardRecord*, qvp7888::SettingsRecord* s,
                      qvp7888::PresetRecord* p, qvp7888::ThresholdRecord*, qvp7888::ExtraRecord*) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    if (s) *s = c.settings;
    if (p) *p = c.preset;
    return 0;
}
EXPORT int32_t SetDataP88(int32_t, int32_t, int32_t** cell) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    ++c.publications;
    c.cell = cell;
    const size_t n = static_cast<size_t>(c.settings.range > 0 ? c.settings.range : 1);
    if (c.channels.size() != n) c.channels.assign(n, 0);
    if (*cell && *cell != c.channels.data()) return 0;
    *cell = c.channels.data();
    return 0;
}
EXPORT int32_t StatusP88(int32_t, qvp7888::StatusRecord* status) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    status->started = c.acquiring ? 1 : 0;
    status->runTime = 2.5;
    status->sweeps = c.sweeps;
    return 0;
}
EXPORT int32_t StartP88(int32_t, int32_t accumulate) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    c.acquiring = true;
    c.lastStart = accumulate;
    for (size_t i = 0; i < c.channels.size(); ++i) c.channels[i] += static_cast<int32_t>(3 * i);
    c.sweeps += 1;
    return 0;
}
EXPORT int32_t HaltP88(int32_t) {
    std::lock_guard guard(card().lock);
    card().acquiring = false;
    return 0;
}
EXPORT int32_t EraseP88(int32_t) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    std::fill(c.channels.begin(), c.channels.end(), 0);
    ++c.erases;
    return 0;
}
EXPORT int32_t LeaveP88() {
    std::lock_guard guard(card().lock);
    card().cell = nullptr;
    return 0;
}
