// The "M530DLL" stand-in (see m530_control.h): the five calls of the USB
// instrument library over one simulated thermoelectric controller.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hardware/testing/outside/m530_control.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One instance serves both the control exports and the instrument calls, each of which locks
// before touching it. `pending` is the reply waiting to be fetched.
struct State {
    std::mutex lock;
    std::string devices = "1,TEC 3700;";
    bool failReport = false;
    int32_t initResult = 0;
    std::string written;
    std::string pending;
    std::string partial;  // received bytes not yet ended by CR LF
    double temperature = 21.0, setPoint = 25.0;
    int output = 0;
};

State& state() {
    static State s;
    return s;
}

// Runs with the lock held by newp_usb_send_ascii. An empty result means there is nothing to fetch,
// as after a set command or an unknown one.
std::string answerTo(State& s, const std::string& line) {
    char text[64];
    if (line == "TEC:T?") {
        std::snprintf(text, sizeof text, "%.2f\r\n", s.temperature);
        return text;
    }
    if (line == "TEC:SET:T?") {
        std::snprintf(text, sizeof text, "%.2f\r\n", s.setPoint);
        return text;
    }
    if (line == "TEC:OUTput?") return std::to_string(s.output) + "\r\n";
    // The trailing space keeps "TEC:T?" out, and 6 is the prefix length: "TEC:T 30.5" sets 30.5.
    // The measured temperature does not follow the set point; only the control exports change it.
    if (line.rfind("TEC:T ", 0) == 0) s.setPoint = std::strtod(line.c_str() + 6, nullptr);
    if (line.rfind("TEC:OUTput ", 0) == 0) s.output = std::atoi(line.c_str() + 11);
    return {};
}

}  // namespace

EXPORT void M530StandInReset() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.devices = "1,TEC 3700;";
    s.failReport = false;
    s.initResult = 0;
    s.written.clear();
    s.pending.clear();
    s.partial.clear();
    s.temperature = 21.0;
    s.setPoint = 25.0;
    s.output = 0;
}

EXPORT void M530StandInSetDevices(const char* list) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.failReport = list == nullptr;
    // A std::string must not be built from null, so a failing report stores an empty list.
    s.devices = list ? list : "";
}

EXPORT void M530StandInSetInitResult(int32_t result) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.initResult = result;
}

EXPORT int32_t M530StandInWritten(char* buffer, int32_t size) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (buffer && size > 0) {
        // One byte is kept for the terminator. With "TEC:T?\n" recorded, a size of 4 copies "TEC"
        // and still returns 7, so a caller can ask with null first and then pass 8 bytes.
        const size_t n = std::min(s.written.size(), static_cast<size_t>(size - 1));
        std::memcpy(buffer, s.written.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int32_t>(s.written.size());
}

EXPORT void M530StandInSetTemperature(double celsius) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.temperature = celsius;
}

EXPORT int32_t newp_usb_init_system() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.initResult;
}

EXPORT int32_t newp_usb_get_device_info(char* buffer) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (s.failReport) return -1;
    // The caller's buffer is taken to hold 1024 bytes; a longer list is cut to 1023 characters.
    std::snprintf(buffer, 1024, "%s", s.devices.c_str());
    return 0;
}

EXPORT int32_t newp_usb_send_ascii(int32_t, const char* text, unsigned long length) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // The instrument takes a command once its CR LF has arrived; until
    // then the bytes wait, unanswered.
    s.partial.append(text, length);
    // One send may carry several commands or part of one: "TEC:T?\r" waits until a later send
    // brings the "\n".
    for (size_t end = s.partial.find("\r\n"); end != std::string::npos;
         end = s.partial.find("\r\n")) {
        const std::string line = s.partial.substr(0, end);
        s.partial.erase(0, end + 2);
        s.written += line + "\n";
        // Each command replaces the waiting reply, even with nothing: "TEC:T?" followed by
        // "TEC:OUTput 1" before a fetch leaves no answer.
        s.pending = answerTo(s, line);
    }
    return 0;
}

EXPORT int32_t newp_usb_get_ascii(int32_t, char* buffer, unsigned long length,
                                  unsigned long* count) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (s.pending.empty()) {
        *count = 0;
        return -1;
    }
    // No terminator is added, so the caller must go by the count. The reply is dropped after one
    // fetch, including what did not fit.
    const size_t n = std::min(s.pending.size(), static_cast<size_t>(length));
    std::memcpy(buffer, s.pending.data(), n);
    *count = n;
    s.pending.clear();
    return 0;
}

EXPORT int32_t newp_usb_uninit_system() {
    return 0;
}
