// The "MCA3LIB.DLL" stand-in (see mca3_control.h).

#include <mutex>
#include <vector>

#include "hardware/testing/outside/mca3_control.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct Card {
    std::mutex lock;
    int32_t type = 32;
    bool failSet = false;
    int32_t maxChannels = 0;
    qvmca3::BoardRecord board;
    qvmca3::SettingsRecord settings;
    qvmca3::PresetRecord preset;
    qvmca3::ThresholdRecord threshold;
    qvmca3::AnalogRecord analog;
    std::vector<int32_t> channels;
    bool acquiring = false;
    double runTime = 0, liveTime = 0;
    int32_t newtime[2] = {0, 0};
    int32_t writes = 0;
};
Card& card() {
    static Card c;
    return c;
}
}  // namespace

EXPORT void Mca3StandInReset() {
    Card& c = card();
    std::lock_guard guard(c.lock);
    c.type = 32;
    c.failSet = false;
    c.maxChannels = 0;
    c.board = {};
    c.settings = {};
    c.preset = {};
    c.threshold = {};
    c.channels.clear();
    c.acquiring = false;
    c.runTime = c.liveTime = 0;
    c.writes = 0;
}
EXPORT void Mca3StandInSetCardType(int32_t type) {
    std::lock_guard guard(card().lock);
    card().type = type;
}
EXPORT void Mca3StandInFailSet(int32_t fail) {
    std::lock_guard guard(card().lock);
    card().failSet = fail != 0;
}
EXPORT void Mca3StandInSetMaxChannels(int32_t channels) {
    std::lock_guard guard(card().lock);
    card().maxChannels = channels;
}
EXPORT void Mca3StandInRecords(qvmca3::SettingsRecord* s, qvmca3::PresetRecord* p,
                               qvmca3::ThresholdRecord* t) {
    std::lock_guard guard(card().lock);
    if (s) *s = card().settings;
    if (p) *p = card().preset;
    if (t) *t = card().threshold;
}
EXPORT void Mca3StandInLastNewtime(int32_t* first, int32_t* second) {
    std::lock_guard guard(card().lock);
    *first = card().newtime[0];
    *second = card().newtime[1];
}
EXPORT int32_t Mca3StandInWrites() {
    std::lock_guard guard(card().lock);
    return card().writes;
}
EXPORT int32_t Mca3StandInChannel(int32_t index) {
    std::lock_guard guard(card().lock);
    const auto& v = card().channels;
    return index >= 0 && static_cast<size_t>(index) < v.size() ? v[static_cast<size_t>(index)] : -1;
}

EXPORT int32_t SetMca3(int32_t, qvmca3::BoardRecord* b, qvmca3::SettingsRecord* s,
                       qvmca3::PresetRecord* p, qvmca3::ThresholdRecord* t,
                       qvmca3::AnalogRecord* a) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    if (c.failSet) return 1;
    if (b) {
        c.board = *b;
        c.board.cardType = c.type;
        c.board.serial = 17;
        *b = c.board;
    }
    if (s) c.settings = *s;
    if (p) c.preset = *p;
    if (t) c.threshold = *t;
    if (a) c.analog = *a;
    return 0;
}
EXPORT int32_t GetMca3(int32_t, qvmca3::BoardRecord* b, qvmca3::SettingsRecord* s,
                       qvmca3::PresetRecord* p, qvmca3::ThresholdRecord* t,
                       qvmca3::AnalogRecord* a) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    if (b) *b = c.board;
    if (s) *s = c.settings;
    if (p) *p = c.preset;
    if (t) *t = c.threshold;
    if (a) *a = c.analog;
    return 0;
}
EXPORT int32_t SetDataMca3(int32_t, int32_t, qvmca3::SettingsRecord* s, int32_t** cell, int32_t*) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    if (c.maxChannels > 0 && s->range > c.maxChannels) return 2;
    c.settings = *s;
    c.channels.assign(static_cast<size_t>(s->range > 0 ? s->range : 1), 0);
    *cell = c.channels.data();
    return 0;
}
EXPORT int32_t StatusMca3(int32_t, qvmca3::StatusRecord* status) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    status->started = c.acquiring ? 1 : 0;
    status->runTime = c.runTime;
    status->liveTime = c.liveTime;
    return 0;
}
EXPORT int32_t StartMca3(int32_t, int32_t) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    c.acquiring = true;
    for (size_t i = 0; i < c.channels.size(); ++i) c.channels[i] = static_cast<int32_t>(2 * i + 1);
    c.runTime += 1.5;
    c.liveTime += 1.0;
    return 0;
}
EXPORT int32_t HaltMca3(int32_t) {
    std::lock_guard guard(card().lock);
    card().acquiring = false;
    return 0;
}
EXPORT int32_t EraseMca3(int32_t) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    std::fill(c.channels.begin(), c.channels.end(), 0);
    return 0;
}
EXPORT int32_t WriteMca3(int32_t) {
    std::lock_guard guard(card().lock);
    ++card().writes;
    return 0;
}
EXPORT int32_t NewtimeMca3(int32_t, int32_t first, int32_t second) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    c.newtime[0] = first;
    c.newtime[1] = second;
    return 0;
}
EXPORT int32_t LeaveMca3() {
    return 0;
}
EXPORT int32_t SweepMca3(int32_t) {
    return 0;
}
EXPORT int32_t AdvanceMca3(int32_t) {
    return 0;
}
EXPORT int32_t MakePulseMca3(int32_t) {
    return 0;
}
