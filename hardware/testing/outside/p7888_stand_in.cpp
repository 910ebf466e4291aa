// The "P8881ELB.DLL" stand-in: a simulated P7888 card whose channel array
// is allocated at SetDataP88 and follows the channels per sweep of every
// SetP88, its address published in the caller's data cell (channel i
// counts 3 i once a start ran; a sweep longer than its memory of 2^20
// channels is refused), with control exports for the test (see
// p7888_control.h). Its records are the card's own byte images, sized and
// read at the offsets the card defines.

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "hardware/testing/outside/p7888_control.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int32_t kMemory = 1 << 20;
// Board (the card's own length), settings, preset, threshold, extra.
constexpr size_t kRecordSizes[5] = {40, 56, 32, 8, 8};
constexpr size_t kStatusSize = 96;
// Board: the serial number, which the card fills in.
constexpr size_t kBoardSerial = 8;
// Settings: channels per sweep.
constexpr size_t kSettingsRange = 0;
// Status: acquiring word, run time and sweeps.
constexpr size_t kStatusStarted = 0, kStatusRunTime = 8, kStatusSweeps = 48;

using Record = std::array<uint8_t, 56>;
using Records = std::array<uint8_t*, 5>;

template <typename T>
T Read(const uint8_t* bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}
template <typename T>
void Write(uint8_t* bytes, size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

struct Card {
    std::mutex lock;
    Record records[5] = {};
    std::vector<int32_t> channels;
    bool acquiring = false;
    int32_t erases = 0, lastStart = -1, publications = 0;
    double sweeps = 0;
    int32_t** cell = nullptr;  // the caller's data cell, from SetDataP88 to LeaveP88

    int32_t range() const { return Read<int32_t>(records[kP7888Settings].data(), kSettingsRange); }
};
Card& card() {
    static Card c;
    return c;
}

template <typename T>
T Field(int32_t record, int32_t offset) {
    std::lock_guard guard(card().lock);
    if (record < 0 || record > 4 || offset < 0 ||
        static_cast<size_t>(offset) + sizeof(T) > kRecordSizes[record])
        return T(-1);
    return Read<T>(card().records[record].data(), static_cast<size_t>(offset));
}
}  // namespace

EXPORT void P7888StandInReset() {
    Card& c = card();
    std::lock_guard guard(c.lock);
    for (Record& r : c.records) r.fill(0);
    c.channels.clear();
    c.acquiring = false;
    c.erases = 0;
    c.lastStart = -1;
    c.publications = 0;
    c.sweeps = 0;
    c.cell = nullptr;
}
EXPORT int32_t P7888StandInInt(int32_t record, int32_t offset) {
    return Field<int32_t>(record, offset);
}
EXPORT int32_t P7888StandInShort(int32_t record, int32_t offset) {
    return Field<int16_t>(record, offset);
}
EXPORT double P7888StandInDouble(int32_t record, int32_t offset) {
    return Field<double>(record, offset);
}
EXPORT void P7888StandInPutInt(int32_t record, int32_t offset, int32_t value) {
    std::lock_guard guard(card().lock);
    if (record < 0 || record > 4 || offset < 0 ||
        static_cast<size_t>(offset) + 4 > kRecordSizes[record])
        return;
    Write<int32_t>(card().records[record].data(), static_cast<size_t>(offset), value);
}
EXPORT int32_t P7888StandInErases() {
    std::lock_guard guard(card().lock);
    return card().erases;
}
EXPORT int32_t P7888StandInLastStart() {
    std::lock_guard guard(card().lock);
    return card().lastStart;
}
EXPORT int32_t P7888StandInPublications() {
    std::lock_guard guard(card().lock);
    return card().publications;
}
EXPORT void P7888StandInSetSweeps(double sweeps) {
    std::lock_guard guard(card().lock);
    card().sweeps = sweeps;
}

EXPORT int32_t SetP88(int32_t, uint8_t* board, uint8_t* settings, uint8_t* preset,
                      uint8_t* threshold, uint8_t* extra) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    // The card's memory holds kMemory channels: a longer sweep is refused
    // and the card keeps its settings.
    if (settings && Read<int32_t>(settings, kSettingsRange) > kMemory) return 1;
    const Records from = {board, settings, preset, threshold, extra};
    for (size_t r = 0; r < from.size(); ++r)
        if (from[r]) std::memcpy(c.records[r].data(), from[r], kRecordSizes[r]);
    if (board) {
        uint8_t* held = c.records[kP7888Board].data();
        Write<int32_t>(held, kBoardSerial, 42);
        std::memcpy(board, held, kRecordSizes[kP7888Board]);
    }
    if (settings) {
        const size_t n = static_cast<size_t>(std::max(c.range(), 1));
        if (c.cell && c.channels.size() != n) {
            c.channels.assign(n, 0);
            *c.cell = c.channels.data();
        }
    }
    return 0;
}
EXPORT int32_t GetP88(int32_t, uint8_t* board, uint8_t* settings, uint8_t* preset,
                      uint8_t* threshold, uint8_t* extra) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    const Records to = {board, settings, preset, threshold, extra};
    for (size_t r = 0; r < to.size(); ++r)
        if (to[r]) std::memcpy(to[r], c.records[r].data(), kRecordSizes[r]);
    return 0;
}
EXPORT int32_t SetDataP88(int32_t, int32_t, int32_t** cell) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    ++c.publications;
    c.cell = cell;
    const size_t n = static_cast<size_t>(std::max(c.range(), 1));
    if (c.channels.size() != n) c.channels.assign(n, 0);
    if (*cell && *cell != c.channels.data()) return 0;
    *cell = c.channels.data();
    return 0;
}
EXPORT int32_t StatusP88(int32_t, uint8_t* status) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    std::memset(status, 0, kStatusSize);
    Write<int32_t>(status, kStatusStarted, c.acquiring ? 1 : 0);
    Write<double>(status, kStatusRunTime, 2.5);
    Write<double>(status, kStatusSweeps, c.sweeps);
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
