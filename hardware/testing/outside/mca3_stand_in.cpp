// The "MCA3LIB.DLL" stand-in (see mca3_control.h). Its records are the
// card's own byte images, sized and read at the offsets the card defines.

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "hardware/testing/outside/mca3_control.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Indexed by Mca3Record, like every list of five records here. None may exceed the 56 bytes of
// Record, since Store and Load copy these sizes without a further check.
constexpr size_t kRecordSizes[5] = {24, 52, 56, 56,
                                    32};  // board, settings, preset, threshold, analog
constexpr size_t kStatusSize = 64;
// Board: serial number and card type, which the card fills in.
constexpr size_t kBoardSerial = 12, kBoardType = 20;
// Settings: channels per sweep.
constexpr size_t kSettingsRange = 0;
// Status: acquiring word, run time and live time.
constexpr size_t kStatusStarted = 0, kStatusRunTime = 8, kStatusLiveTime = 48;

using Record = std::array<uint8_t, 56>;

// Copying the bytes avoids the alignment and aliasing rules a pointer cast would break, so any
// offset works. The caller must make sure the value lies inside the record.
template <typename T>
T Read(const uint8_t* bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}
// Callers name T because it sets how many bytes are written: int32_t fills 4, double 8.
template <typename T>
void Write(uint8_t* bytes, size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

// The state behind all exports. `channels` is the very memory the controller reads through the
// pointer from SetDataMca3, so whatever resizes it affects that pointer too.
struct Card {
    std::mutex lock;
    int32_t type = 32;
    bool failSet = false;
    bool failRuns = false;
    int32_t maxChannels = 0;
    Record records[5] = {};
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

// The caller's records, in SetMca3's argument order (null: left alone).
using Records = std::array<uint8_t*, 5>;

// Called with the card's lock held. A null entry keeps the card's earlier record, so a caller can
// update one record alone.
void Store(Card& c, const Records& from) {
    for (size_t r = 0; r < from.size(); ++r)
        if (from[r]) std::memcpy(c.records[r].data(), from[r], kRecordSizes[r]);
}
void Load(const Card& c, const Records& to) {
    for (size_t r = 0; r < to.size(); ++r)
        if (to[r]) std::memcpy(to[r], c.records[r].data(), kRecordSizes[r]);
}

}  // namespace

EXPORT void Mca3StandInReset() {
    Card& c = card();
    std::lock_guard guard(c.lock);
    c.type = 32;
    c.failSet = false;
    c.failRuns = false;
    c.maxChannels = 0;
    for (Record& r : c.records) r.fill(0);
    // Ends the use of any channel pointer handed out before; a controller must call SetDataMca3
    // again after a reset.
    c.channels.clear();
    c.acquiring = false;
    c.runTime = c.liveTime = 0;
    c.newtime[0] = c.newtime[1] = 0;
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
EXPORT void Mca3StandInFailRuns(int32_t fail) {
    std::lock_guard guard(card().lock);
    card().failRuns = fail != 0;
}
EXPORT void Mca3StandInSetMaxChannels(int32_t channels) {
    std::lock_guard guard(card().lock);
    card().maxChannels = channels;
}
EXPORT int32_t Mca3StandInInt(int32_t record, int32_t offset) {
    std::lock_guard guard(card().lock);
    // The whole value must fit the record's own size, not the 56 bytes of storage: in the 24-byte
    // board record offset 20 is the last one accepted, and 21 gives -1.
    if (record < 0 || record > 4 || offset < 0 ||
        static_cast<size_t>(offset) + 4 > kRecordSizes[record])
        return -1;
    return Read<int32_t>(card().records[record].data(), static_cast<size_t>(offset));
}
EXPORT double Mca3StandInDouble(int32_t record, int32_t offset) {
    std::lock_guard guard(card().lock);
    // Eight bytes are needed here, so the last offset in the 32-byte analog record is 24.
    if (record < 0 || record > 4 || offset < 0 ||
        static_cast<size_t>(offset) + 8 > kRecordSizes[record])
        return -1;
    return Read<double>(card().records[record].data(), static_cast<size_t>(offset));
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
    // -1 marks an index outside the array, which no count can be mistaken for: counts are 0 or odd
    // and positive.
    return index >= 0 && static_cast<size_t>(index) < v.size() ? v[static_cast<size_t>(index)] : -1;
}

EXPORT int32_t SetMca3(int32_t, uint8_t* board, uint8_t* settings, uint8_t* preset,
                       uint8_t* threshold, uint8_t* analog) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    // Refused before Store, so a failed call leaves the card's records and the caller's board
    // untouched.
    if (c.failSet) return 1;
    Store(c, {board, settings, preset, threshold, analog});
    if (board) {
        uint8_t* held = c.records[kMca3Board].data();
        // Written after Store, which has just overwritten these fields with the caller's bytes.
        // The full board record then goes back, so the caller sees the serial number and the type
        // set by the test.
        Write<int32_t>(held, kBoardSerial, 17);
        Write<int32_t>(held, kBoardType, c.type);
        std::memcpy(board, held, kRecordSizes[kMca3Board]);
    }
    return 0;
}
EXPORT int32_t GetMca3(int32_t, uint8_t* board, uint8_t* settings, uint8_t* preset,
                       uint8_t* threshold, uint8_t* analog) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    Load(c, {board, settings, preset, threshold, analog});
    return 0;
}
EXPORT int32_t SetDataMca3(int32_t, int32_t, uint8_t* settings, int32_t** cell, int32_t*) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    const auto range = Read<int32_t>(settings, kSettingsRange);
    // Checked before anything changes, so the old settings, array and pointer stay valid after a
    // refusal. With a limit of 4096, a range of 4096 passes and 4097 returns 2.
    if (c.maxChannels > 0 && range > c.maxChannels) return 2;
    std::memcpy(c.records[kMca3Settings].data(), settings, kRecordSizes[kMca3Settings]);
    // A range of zero or less still gets one channel, so the pointer handed out is never null.
    // Assigning may move the array: pointers from earlier calls must not be used afterwards.
    c.channels.assign(static_cast<size_t>(range > 0 ? range : 1), 0);
    *cell = c.channels.data();
    return 0;
}
EXPORT int32_t StatusMca3(int32_t, uint8_t* status) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    // Clears all 64 bytes first, so the caller's buffer must be that large and fields not written
    // below read as zero.
    std::memset(status, 0, kStatusSize);
    Write<int32_t>(status, kStatusStarted, c.acquiring ? 1 : 0);
    Write<double>(status, kStatusRunTime, c.runTime);
    Write<double>(status, kStatusLiveTime, c.liveTime);
    return 0;
}
EXPORT int32_t StartMca3(int32_t, int32_t) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    if (c.failRuns) return 3;
    c.acquiring = true;
    // The counts appear at once rather than growing while acquiring. They are set in place, so the
    // controller's pointer stays good: channel 0 holds 1, channel 3 holds 7. Before any
    // SetDataMca3 the array is empty and nothing is filled.
    for (size_t i = 0; i < c.channels.size(); ++i) c.channels[i] = static_cast<int32_t>(2 * i + 1);
    // Times add up over starts, and only a reset clears them: after two starts they read 3.0 and
    // 2.0.
    c.runTime += 1.5;
    c.liveTime += 1.0;
    return 0;
}
EXPORT int32_t HaltMca3(int32_t) {
    std::lock_guard guard(card().lock);
    // A refused halt leaves the card acquiring, which StatusMca3 goes on reporting.
    if (card().failRuns) return 3;
    card().acquiring = false;
    return 0;
}
EXPORT int32_t EraseMca3(int32_t) {
    Card& c = card();
    std::lock_guard guard(c.lock);
    // Zeroes the counts but keeps the array's size and address; times and the acquiring state stay
    // as they are.
    std::fill(c.channels.begin(), c.channels.end(), 0);
    return 0;
}
EXPORT int32_t WriteMca3(int32_t) {
    std::lock_guard guard(card().lock);
    // Nothing is written to disk; the test reads the number of calls through Mca3StandInWrites.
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
