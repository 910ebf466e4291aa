// "GPIB-32" with the motor controller of the old GPIB spectrometer at
// "Dev1" on "GPIB0": it takes 4-byte commands. A stepper command (byte 3
// a channel selector 0xFF, 0x0F, 0x00 or 0xF0) is answered by 3 bytes, the
// steps not done (high byte first) and a stop flag, all done unless the test
// queued another reply; the video and grating command (byte 3 0x02, a
// selector no stepper channel has) by 1 byte. A read with nothing to read
// times out with the ERR bit, as a silent device does.

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "vessar_gpib_control.h"
#include "hardware/testing/gpib_stand_in.h"

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using gpib_stand_in::kCmpl;
using gpib_stand_in::kErr;
constexpr int kBoard = 0, kDevice = 1;

struct Controller {
    std::mutex lock;
    bool present = true;
    bool failWrites = false;
    std::vector<uint8_t> written;
    std::deque<std::vector<uint8_t>> stepperReplies;
    std::vector<uint8_t> pending;  // the reply to the last command
    int32_t timeout = 0;
};

Controller& TheController() {
    static Controller c;
    return c;
}

}  // namespace

STAND_IN_EXPORT int ibfind(const char* name) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    const std::string n = name ? name : "";
    if (n == "GPIB0") return kBoard;
    if (n == "Dev1" && c.present) return kDevice;
    user_ibsta = kErr;
    return -1;
}

STAND_IN_EXPORT int ibfindA(const char* name) {
    return ibfind(name);
}

STAND_IN_EXPORT int ibtmo(int ud, int v) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    if (ud != kDevice) return user_ibsta = kErr;
    c.timeout = v;
    return user_ibsta = kCmpl;
}

STAND_IN_EXPORT int ibwrt(int ud, const void* buffer, long count) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    if (ud != kDevice || c.failWrites || count != 4) return user_ibsta = kErr;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    c.written.insert(c.written.end(), bytes, bytes + 4);
    // The video and grating command is {0x00, switch bits, 0x00, 0x02}.
    if (bytes[3] == 0x02) {
        c.pending = {0x06};
    } else if (!c.stepperReplies.empty()) {
        c.pending = c.stepperReplies.front();
        c.stepperReplies.pop_front();
    } else {
        c.pending = {0x00, 0x00, 0x00};
    }
    user_ibcntl = 4;
    return user_ibsta = kCmpl;
}

STAND_IN_EXPORT int ibrd(int ud, void* buffer, long count) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    if (ud != kDevice || c.pending.empty()) return user_ibsta = kErr;
    return gpib_stand_in::ReadPending(c.pending, buffer, count);
}

STAND_IN_EXPORT void VessarGpibReset(int32_t present) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    c.present = present != 0;
    c.failWrites = false;
    c.written.clear();
    c.stepperReplies.clear();
    c.pending.clear();
    c.timeout = 0;
}

STAND_IN_EXPORT void VessarGpibQueueStepperReply(const uint8_t* bytes, int32_t length) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    c.stepperReplies.emplace_back(bytes, bytes + std::max(length, 0));
}

STAND_IN_EXPORT void VessarGpibFailWrites(int32_t fail) {
    std::lock_guard guard(TheController().lock);
    TheController().failWrites = fail != 0;
}

STAND_IN_EXPORT int32_t VessarGpibWritten(uint8_t* buffer, int32_t capacity) {
    Controller& c = TheController();
    std::lock_guard guard(c.lock);
    return gpib_stand_in::CopyWritten(c.written, 4, buffer, capacity);
}

STAND_IN_EXPORT int32_t VessarGpibTimeout() {
    std::lock_guard guard(TheController().lock);
    return TheController().timeout;
}
