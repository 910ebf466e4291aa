// "GPIB-32" with the focus controller at "DEV4" on "GPIB0". Commands are 3
// bytes: 255 moves the piezo to (byte1 & 0x0F) << 8 | byte2, 2 reads, 3
// selects the gain (byte1 0xFF: 10, else 1), 1 searches the focus. Every
// command is answered by 4 bytes: the piezo counts with 0x0800 as the
// middle (high byte first) and the photodiode level in counts of 0.02442 %.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "focus_gpib_control.h"
#include "hardware/testing/gpib_stand_in.h"

// Unmangled names with default visibility, so the functions can be found by name in the shared
// library.
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using gpib_stand_in::kCmpl;
using gpib_stand_in::kErr;
constexpr int kBoard = 0, kDevice = 4;
constexpr double kCountsPerMicron = 40.95;

// The whole state of the simulated controller, shared by the ib calls and the FocusGpib calls and
// guarded by lock.
struct Controller {
    std::mutex lock;
    bool present = true;
    bool board = true;  // "GPIB0" answers, also where the controller is absent
    int32_t timeoutCode = -1;
    bool silent = false;
    int32_t failWrites = 0;  // the command code whose writes fail, 0 none
    int32_t shortReply = 0;
    // Three bytes for each accepted command, so size() / 3 is the number of commands since the
    // reset.
    std::vector<uint8_t> written;
    // The reply to the latest accepted command; the next one replaces it.
    std::vector<uint8_t> pending;
    int32_t piezo = 2048;
    int32_t gain = 1;
    double peak = 3.2, top = 70, base = 10;
    int32_t holdFrom = -1;
    int32_t waiting = 0;
    std::condition_variable released;
};

Controller& TheController() {
    static Controller c;
    return c;
}

// A bell curve over the distance from the peak, scaled by the gain. With the defaults, piezo 2179
// stands at about 3.2 micrometres, the level is 70 % and the result is 2866 counts. The clamp
// keeps the value within the two bytes the reply has for it.
int32_t LevelCounts(const Controller& c) {
    const double z = (c.piezo - 2048) / kCountsPerMicron;
    const double level = (c.base + (c.top - c.base) * std::exp(-(z - c.peak) * (z - c.peak) / 8)) * c.gain;
    return std::clamp(static_cast<int32_t>(level / 0.02442), 0, 65535);
}

}  // namespace

STAND_IN_EXPORT int ibfind(const char* name) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    // A null name is looked up as an empty one and ends in the error below.
    const std::string n = name ? name : "";
    if (n == "GPIB0" && c.board) return kBoard;
    if (n == "DEV4" && c.present) return kDevice;
    user_ibsta = kErr;
    return -1;
}

STAND_IN_EXPORT int ibtmo(int ud, int code) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    if (ud != kDevice) return user_ibsta = kErr;
    c.timeoutCode = code;
    return user_ibsta = kCmpl;
}

STAND_IN_EXPORT int ibwrt(int ud, const void* buffer, long count) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    if (ud != kDevice || count != 3) return user_ibsta = kErr;
    const auto* b = static_cast<const uint8_t*>(buffer);
    // Checked before anything is stored, so a failed write neither counts as a command nor
    // replaces the pending reply.
    if (c.failWrites != 0 && b[0] == c.failWrites) return user_ibsta = kErr;
    c.written.insert(c.written.end(), b, b + 3);
    // The mask keeps 12 bits: bytes 0xF8 0x83 give 0x883, which is 2179. The search lands on the
    // same place with the default peak, as 2048 + 3.2 * 40.95 rounds to 2179.
    if (b[0] == 255) c.piezo = ((b[1] & 0x0F) << 8) | b[2];
    else if (b[0] == 3) c.gain = b[1] == 0xFF ? 10 : 1;
    else if (b[0] == 1) c.piezo = static_cast<int32_t>(std::lround(2048 + c.peak * kCountsPerMicron));
    // Taken after the command has acted, so the reply shows the new position and gain. Piezo 2179
    // at gain 1 with the default peak is answered by 08 83 0B 32.
    const int32_t level = LevelCounts(c);
    const int32_t offset = c.piezo - 2048 + 0x0800;
    c.pending = {static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset & 0xFF),
                 static_cast<uint8_t>(level >> 8), static_cast<uint8_t>(level & 0xFF)};
    user_ibcntl = 3;
    return user_ibsta = kCmpl;
}

STAND_IN_EXPORT int ibrd(int ud, void* buffer, long count) {
    Controller& c = TheController();
    // A unique_lock, because the wait must give the mutex up; otherwise neither FocusGpibRelease
    // nor another write could get in.
    std::unique_lock guard(c.lock);
    ++c.waiting;
    // The latest command has number size() / 3 - 1. With holdFrom 1 the reply to the first command
    // passes (1 <= 1), and the one to the second waits (2 > 1).
    c.released.wait(guard, [&] {
        return c.holdFrom < 0 || static_cast<int32_t>(c.written.size() / 3) <= c.holdFrom;
    });
    --c.waiting;
    // Tested after the wait, so a controller made silent meanwhile fails the held read too. A read
    // before the first command also fails.
    if (ud != kDevice || c.silent || c.pending.empty()) return user_ibsta = kErr;
    // The min matters: resize with a limit above the reply's length would pad it with zeros.
    if (c.shortReply > 0) c.pending.resize(std::min<size_t>(c.pending.size(), static_cast<size_t>(c.shortReply)));
    return gpib_stand_in::ReadPending(c.pending, buffer, count);
}

STAND_IN_EXPORT void FocusGpibReset(int32_t present) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    // Only 1 gives the controller, while any value but 0 gives the board. The waiting count is
    // left alone, since each read inside ibrd takes its own back.
    c.present = present == 1;
    c.board = present != 0;
    c.timeoutCode = -1;
    c.silent = false;
    c.failWrites = 0;
    c.shortReply = 0;
    c.written.clear();
    c.pending.clear();
    c.holdFrom = -1;
    c.piezo = 2048;
    c.gain = 1;
    c.peak = 3.2;
    c.top = 70;
    c.base = 10;
}

STAND_IN_EXPORT void FocusGpibSetPeak(double z, double top, double base) {
    std::lock_guard guard(TheController().lock);
    // A reply already pending keeps its old level; the new curve shows from the next command on.
    TheController().peak = z;
    TheController().top = top;
    TheController().base = base;
}

STAND_IN_EXPORT int32_t FocusGpibWritten(uint8_t* buffer, int32_t capacity) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    return gpib_stand_in::CopyWritten(c.written, 3, buffer, capacity);
}

STAND_IN_EXPORT int32_t FocusGpibPiezo() {
    std::lock_guard guard(TheController().lock);
    return TheController().piezo;
}

STAND_IN_EXPORT int32_t FocusGpibGain() {
    std::lock_guard guard(TheController().lock);
    return TheController().gain;
}

STAND_IN_EXPORT int32_t FocusGpibTimeoutCode() {
    std::lock_guard guard(TheController().lock);
    return TheController().timeoutCode;
}

STAND_IN_EXPORT void FocusGpibSilent(int32_t silent) {
    std::lock_guard guard(TheController().lock);
    TheController().silent = silent != 0;
}

STAND_IN_EXPORT void FocusGpibFailWrites(int32_t command) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    c.failWrites = command;
}

STAND_IN_EXPORT void FocusGpibShortReply(int32_t bytes) {
    std::lock_guard guard(TheController().lock);
    TheController().shortReply = bytes;
}

STAND_IN_EXPORT void FocusGpibHoldFrom(int32_t from) {
    std::lock_guard guard(TheController().lock);
    TheController().holdFrom = from;
}

STAND_IN_EXPORT void FocusGpibRelease() {
    {
        // Changed under the lock so that a read between its test and its sleep cannot miss the
        // wake-up. All readers are woken, as several may be held.
        std::lock_guard guard(TheController().lock);
        TheController().holdFrom = -1;
    }
    TheController().released.notify_all();
}

STAND_IN_EXPORT int32_t FocusGpibReadsWaiting() {
    std::lock_guard guard(TheController().lock);
    // Seen from outside, this counts reads blocked in the wait, because ibrd holds the lock
    // everywhere else between raising and lowering it.
    return TheController().waiting;
}
