// The camera SDK stand-in: the 56 entry points the camera modules bind, as C
// functions over a few simulated cameras. 20002 is success; GetStatus
// answers 20072 while an exposure runs on the test's clock and 20073 once it
// has ended (never, when the test asks so). The temperature drifts towards
// the set point with the cooler on and towards 20 °C with it off, 5 °C per
// reading. Frame sample j of frame f reads f * 100000 + j. Every call is
// logged with its arguments; failures are injected by entry-point name.
// Built twice: the second copy (KESTROLA_CAMERA_SDK_PARTIAL) lacks
// SetGateMode, as a library without one of the names.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera_sdk_control.h"
#include "platform/os/clock.h"

#define SDK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kSuccess = 20002;
constexpr int32_t kAcquiring = 20072;
constexpr int32_t kIdle = 20073;
constexpr int32_t kNotInitialized = 20075;

struct Camera {
    int32_t serial = 0, width = 1024, height = 128;
    bool initialized = false;
    bool cooler = false;
    int32_t setPoint = 20, temperature = 20;
    int32_t acquisitionMode = 1, kinetics = 1, trigger = 0;
    float exposure = 0.0f, cycle = 0.0f;
    bool running = false;
    std::chrono::steady_clock::time_point started;
    int32_t framesTaken = 0;
};

struct Sdk {
    std::recursive_mutex lock;
    std::vector<Camera> cameras;
    kestrola::os::Clock* clock = nullptr;
    std::vector<std::string> log;
    struct Failure {
        int32_t code, times;
    };
    std::map<std::string, Failure> failures;
    bool neverIdle = false;
    int32_t channels = 1;
};

// A call a test holds: the `nth` next call of the entry point `name` waits,
// before it does anything, until the test releases it. Apart from the SDK's
// lock, so that the test's own calls go on meanwhile.
struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    std::string name;
    int32_t left = 0;      // calls of `name` still to pass before the held one
    bool waiting = false;  // the held call has arrived
    bool released = false;
};

Hold& H() {
    static Hold hold;
    return hold;
}

void HoldIfAsked(const char* name) {
    Hold& h = H();
    std::unique_lock guard(h.lock);
    if (h.left == 0 || h.name != name || --h.left > 0) return;
    h.waiting = true;
    h.changed.notify_all();
    h.changed.wait(guard, [&] { return h.released; });
    h.waiting = false;
    h.released = false;
    h.changed.notify_all();
}

// A program run whole in a process of its own (a window test) has no test
// beside it to set the stand-in up: with KESTROLA_CAMERA_SDK_CAMERAS
// ("serial,serial...") its cameras are there from the start (1024 x 128
// chips), and with KESTROLA_CAMERA_SDK_LOG naming a file every call is
// also appended there, one line each.
void SetUpFromEnvironment(Sdk& sdk) {
    if (const char* list = std::getenv("KESTROLA_CAMERA_SDK_CAMERAS")) {
        const std::string all = list;
        for (size_t at = 0; at < all.size();) {
            const size_t end = std::min(all.find(',', at), all.size());
            if (end > at) {
                Camera c;
                c.serial = std::atoi(all.substr(at, end - at).c_str());
                sdk.cameras.push_back(c);
            }
            at = end + 1;
        }
    }
}

Sdk& S() {
    static Sdk sdk;
    static const bool set = (SetUpFromEnvironment(sdk), true);
    (void)set;
    return sdk;
}

void AppendToLogFile(const std::string& line) {
    static const char* const file = std::getenv("KESTROLA_CAMERA_SDK_LOG");
    if (!file || !*file) return;
    if (FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

thread_local int32_t t_current = 0;  // the calling thread's current camera

std::chrono::steady_clock::time_point Now() {
    return S().clock ? S().clock->now() : std::chrono::steady_clock::now();
}

Camera* Current() {
    Sdk& s = S();
    if (t_current < 0 || t_current >= static_cast<int32_t>(s.cameras.size())) return nullptr;
    return &s.cameras[static_cast<size_t>(t_current)];
}

// The failure injected for the entry point `name`, used up by one call.
std::optional<int32_t> InjectedFailure(const char* name) {
    auto it = S().failures.find(name);
    if (it == S().failures.end() || it->second.times == 0) return std::nullopt;
    if (it->second.times > 0) --it->second.times;
    return it->second.code;
}

// Logs the call; answers the injected failure code, or 0 to go on.
int32_t Enter(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t Enter(const char* name, const char* format, ...) {
    Sdk& s = S();
    char args[256] = {};
    va_list list;
    va_start(list, format);
    std::vsnprintf(args, sizeof args, format, list);
    va_end(list);
    s.log.push_back(std::string(name) + "(" + args + ")");
    AppendToLogFile(s.log.back());
    return InjectedFailure(name).value_or(0);
}

// Sizes every camera shares.
constexpr float kVSpeeds[] = {0.5f, 1.0f, 2.0f};
constexpr float kHSpeeds[] = {1.5f, 1.0f};
constexpr float kGains[] = {1.0f, 2.0f};

}  // namespace

#define GUARD(name, ...)                                         \
    HoldIfAsked(name);                                           \
    std::lock_guard guard(S().lock);                             \
    if (const int32_t failed = Enter(name, __VA_ARGS__)) return failed

// ---- control -------------------------------------------------------------

SDK_EXPORT void CamSdkReset() {
    Sdk& s = S();
    std::lock_guard guard(s.lock);
    s.cameras.clear();
    s.clock = nullptr;
    s.log.clear();
    s.failures.clear();
    s.neverIdle = false;
    s.channels = 1;
    std::lock_guard held(H().lock);
    H().left = 0;
}
SDK_EXPORT void CamSdkSetClock(kestrola::os::Clock* clock) {
    std::lock_guard guard(S().lock);
    S().clock = clock;
}
SDK_EXPORT int32_t CamSdkAddCamera(int32_t serial, int32_t width, int32_t height) {
    std::lock_guard guard(S().lock);
    Camera c;
    c.serial = serial;
    c.width = width;
    c.height = height;
    S().cameras.push_back(c);
    return static_cast<int32_t>(S().cameras.size()) - 1;
}
SDK_EXPORT void CamSdkFail(const char* name, int32_t code, int32_t times) {
    std::lock_guard guard(S().lock);
    S().failures[name] = {code, times};
}
SDK_EXPORT void CamSdkSetNeverIdle(int32_t never) {
    std::lock_guard guard(S().lock);
    S().neverIdle = never != 0;
}
SDK_EXPORT void CamSdkSetChannels(int32_t channels) {
    std::lock_guard guard(S().lock);
    S().channels = channels;
}
SDK_EXPORT void CamSdkHold(const char* name, int32_t nth) {
    Hold& h = H();
    std::lock_guard guard(h.lock);
    h.name = name ? name : "";
    h.left = nth > 0 ? nth : 0;
    h.waiting = h.released = false;
}
SDK_EXPORT void CamSdkAwaitHeld() {
    Hold& h = H();
    std::unique_lock guard(h.lock);
    h.changed.wait(guard, [&] { return h.waiting; });
}
SDK_EXPORT void CamSdkRelease() {
    Hold& h = H();
    std::unique_lock guard(h.lock);
    if (!h.waiting) return;
    h.released = true;
    h.changed.notify_all();
    h.changed.wait(guard, [&] { return !h.waiting; });
}
SDK_EXPORT int32_t CamSdkLogCount() {
    std::lock_guard guard(S().lock);
    return static_cast<int32_t>(S().log.size());
}
SDK_EXPORT int32_t CamSdkLogEntry(int32_t i, char* text, int32_t size) {
    std::lock_guard guard(S().lock);
    if (i < 0 || i >= static_cast<int32_t>(S().log.size()) || size <= 0) return -1;
    const std::string& e = S().log[static_cast<size_t>(i)];
    std::snprintf(text, static_cast<size_t>(size), "%s", e.c_str());
    return static_cast<int32_t>(e.size());
}
SDK_EXPORT void CamSdkClearLog() {
    std::lock_guard guard(S().lock);
    S().log.clear();
}
SDK_EXPORT int32_t CamSdkTemperature(int32_t camera) {
    std::lock_guard guard(S().lock);
    if (camera < 0 || camera >= static_cast<int32_t>(S().cameras.size())) return 0;
    return S().cameras[static_cast<size_t>(camera)].temperature;
}

// ---- camera choice ---------------------------------------------------------

SDK_EXPORT uint32_t Initialize(char* directory) {
    GUARD("Initialize", "%s", directory ? directory : "null");
    Camera* c = Current();
    if (!c) return 20990;  // no camera
    c->initialized = true;
    return kSuccess;
}
SDK_EXPORT uint32_t GetAvailableCameras(int32_t* count) {
    GUARD("GetAvailableCameras", "%s", "");
    *count = static_cast<int32_t>(S().cameras.size());
    return kSuccess;
}
SDK_EXPORT uint32_t GetCameraHandle(int32_t index, int32_t* handle) {
    GUARD("GetCameraHandle", "%d", index);
    if (index < 0 || index >= static_cast<int32_t>(S().cameras.size())) return 20066;
    *handle = 100 + index;
    return kSuccess;
}
SDK_EXPORT uint32_t SetCurrentCamera(int32_t handle) {
    GUARD("SetCurrentCamera", "%d", handle);
    if (handle < 100 || handle - 100 >= static_cast<int32_t>(S().cameras.size())) return 20066;
    t_current = handle - 100;
    return kSuccess;
}
SDK_EXPORT uint32_t GetCurrentCamera(int32_t* handle) {
    GUARD("GetCurrentCamera", "%s", "");
    *handle = 100 + t_current;
    return kSuccess;
}
SDK_EXPORT uint32_t GetCameraSerialNumber(int32_t* serial) {
    GUARD("GetCameraSerialNumber", "%s", "");
    Camera* c = Current();
    if (!c) return kNotInitialized;
    *serial = c->serial;
    return kSuccess;
}

// ---- capabilities ----------------------------------------------------------

SDK_EXPORT uint32_t GetNumberVSSpeeds(int32_t* count) {
    GUARD("GetNumberVSSpeeds", "%s", "");
    *count = 3;
    return kSuccess;
}
SDK_EXPORT uint32_t GetVSSpeed(int32_t index, float* speed) {
    GUARD("GetVSSpeed", "%d", index);
    if (index < 0 || index >= 3) return 20066;
    *speed = kVSpeeds[index];
    return kSuccess;
}
SDK_EXPORT uint32_t GetNumberADChannels(int32_t* count) {
    GUARD("GetNumberADChannels", "%s", "");
    *count = S().channels;
    return kSuccess;
}
SDK_EXPORT uint32_t GetNumberAmp(int32_t* count) {
    GUARD("GetNumberAmp", "%s", "");
    *count = 2;
    return kSuccess;
}
SDK_EXPORT uint32_t GetNumberPreAmpGains(int32_t* count) {
    GUARD("GetNumberPreAmpGains", "%s", "");
    *count = 2;
    return kSuccess;
}
SDK_EXPORT uint32_t GetNumberHSSpeeds(int32_t channel, int32_t type, int32_t* count) {
    GUARD("GetNumberHSSpeeds", "%d,%d", channel, type);
    *count = 2;
    return kSuccess;
}
SDK_EXPORT uint32_t GetHSSpeed(int32_t channel, int32_t type, int32_t index, float* speed) {
    GUARD("GetHSSpeed", "%d,%d,%d", channel, type, index);
    if (index < 0 || index >= 2) return 20066;
    *speed = kHSpeeds[index];
    return kSuccess;
}
SDK_EXPORT uint32_t IsPreAmpGainAvailable(int32_t channel, int32_t amp, int32_t hs, int32_t gain, int32_t* status) {
    GUARD("IsPreAmpGainAvailable", "%d,%d,%d,%d", channel, amp, hs, gain);
    *status = 1;
    return kSuccess;
}
SDK_EXPORT uint32_t GetPreAmpGain(int32_t index, float* gain) {
    GUARD("GetPreAmpGain", "%d", index);
    if (index < 0 || index >= 2) return 20066;
    *gain = kGains[index];
    return kSuccess;
}
SDK_EXPORT uint32_t GetDetector(int32_t* width, int32_t* height) {
    GUARD("GetDetector", "%s", "");
    Camera* c = Current();
    if (!c) return kNotInitialized;
    *width = c->width;
    *height = c->height;
    return kSuccess;
}
SDK_EXPORT uint32_t GetPixelSize(float* width, float* height) {
    GUARD("GetPixelSize", "%s", "");
    *width = 26.0f;
    *height = 26.0f;
    return kSuccess;
}

// ---- cooling ---------------------------------------------------------------

SDK_EXPORT uint32_t CoolerON() {
    GUARD("CoolerON", "%s", "");
    if (Camera* c = Current()) c->cooler = true;
    return kSuccess;
}
SDK_EXPORT uint32_t CoolerOFF() {
    GUARD("CoolerOFF", "%s", "");
    if (Camera* c = Current()) c->cooler = false;
    return kSuccess;
}
SDK_EXPORT uint32_t SetCoolerMode(int32_t mode) {
    GUARD("SetCoolerMode", "%d", mode);
    return kSuccess;
}
SDK_EXPORT uint32_t SetFanMode(int32_t mode) {
    GUARD("SetFanMode", "%d", mode);
    return kSuccess;
}
SDK_EXPORT uint32_t SetTemperature(int32_t t) {
    GUARD("SetTemperature", "%d", t);
    if (Camera* c = Current()) c->setPoint = t;
    return kSuccess;
}
SDK_EXPORT uint32_t GetTemperature(int32_t* t) {
    GUARD("GetTemperature", "%s", "");
    Camera* c = Current();
    if (!c) return kNotInitialized;
    const int32_t target = c->cooler ? c->setPoint : 20;
    if (c->temperature < target) c->temperature = std::min(target, c->temperature + 5);
    if (c->temperature > target) c->temperature = std::max(target, c->temperature - 5);
    *t = c->temperature;
    return c->temperature == target ? 20036 : 20037;  // stabilised / not reached
}

// ---- acquisition set-up ------------------------------------------------------

SDK_EXPORT uint32_t SetReadMode(int32_t mode) {
    GUARD("SetReadMode", "%d", mode);
    return kSuccess;
}
SDK_EXPORT uint32_t SetAcquisitionMode(int32_t mode) {
    GUARD("SetAcquisitionMode", "%d", mode);
    if (Camera* c = Current()) c->acquisitionMode = mode;
    return kSuccess;
}
SDK_EXPORT uint32_t SetNumberKinetics(int32_t n) {
    GUARD("SetNumberKinetics", "%d", n);
    if (Camera* c = Current()) c->kinetics = n;
    return kSuccess;
}
SDK_EXPORT uint32_t SetNumberAccumulations(int32_t n) {
    GUARD("SetNumberAccumulations", "%d", n);
    return kSuccess;
}
SDK_EXPORT uint32_t SetTriggerMode(int32_t mode) {
    GUARD("SetTriggerMode", "%d", mode);
    if (Camera* c = Current()) c->trigger = mode;
    return kSuccess;
}
SDK_EXPORT uint32_t SetShutter(int32_t ttl, int32_t mode, int32_t closing, int32_t opening) {
    GUARD("SetShutter", "%d,%d,%d,%d", ttl, mode, closing, opening);
    return kSuccess;
}
SDK_EXPORT uint32_t SetExposureTime(float seconds) {
    GUARD("SetExposureTime", "%g", static_cast<double>(seconds));
    if (Camera* c = Current()) c->exposure = seconds;
    return kSuccess;
}
SDK_EXPORT uint32_t SetKineticCycleTime(float seconds) {
    GUARD("SetKineticCycleTime", "%g", static_cast<double>(seconds));
    if (Camera* c = Current()) c->cycle = seconds;
    return kSuccess;
}
// The camera rounds its cycle up to the next millisecond above the asked one.
SDK_EXPORT uint32_t GetAcquisitionTimings(float* exposure, float* accumulation, float* kinetic) {
    GUARD("GetAcquisitionTimings", "%s", "");
    Camera* c = Current();
    if (!c) return kNotInitialized;
    *exposure = c->exposure;
    *accumulation = c->exposure;
    *kinetic = std::max(c->cycle, c->exposure) + 0.001f;
    return kSuccess;
}
SDK_EXPORT uint32_t SetVSSpeed(int32_t index) {
    GUARD("SetVSSpeed", "%d", index);
    return kSuccess;
}
SDK_EXPORT uint32_t SetADChannel(int32_t channel) {
    GUARD("SetADChannel", "%d", channel);
    return kSuccess;
}
SDK_EXPORT uint32_t SetPreAmpGain(int32_t index) {
    GUARD("SetPreAmpGain", "%d", index);
    return kSuccess;
}
SDK_EXPORT uint32_t SetHSSpeed(int32_t amp, int32_t index) {
    GUARD("SetHSSpeed", "%d,%d", amp, index);
    return kSuccess;
}
SDK_EXPORT uint32_t SetOutputAmplifier(int32_t amp) {
    GUARD("SetOutputAmplifier", "%d", amp);
    return kSuccess;
}
SDK_EXPORT uint32_t SetEMCCDGain(int32_t gain) {
    GUARD("SetEMCCDGain", "%d", gain);
    return kSuccess;
}
SDK_EXPORT uint32_t SetImage(int32_t bx, int32_t by, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    GUARD("SetImage", "%d,%d,%d,%d,%d,%d", bx, by, x1, x2, y1, y2);
    return kSuccess;
}

// ---- gate and delay generator ------------------------------------------------

SDK_EXPORT uint32_t SetDDGTimes(double output, double delay, double width) {
    GUARD("SetDDGTimes", "%g,%g,%g", output, delay, width);
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGGateTime(uint64_t delay, uint64_t width) {
    GUARD("SetDDGGateTime", "%llu,%llu", static_cast<unsigned long long>(delay),
          static_cast<unsigned long long>(width));
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGExternalOutputEnabled(uint32_t index, uint32_t enabled) {
    GUARD("SetDDGExternalOutputEnabled", "%u,%u", index, enabled);
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) {
    GUARD("SetDDGExternalOutputTime", "%u,%llu,%llu", index, static_cast<unsigned long long>(delay),
          static_cast<unsigned long long>(width));
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGGain(int32_t gain) {
    GUARD("SetDDGGain", "%d", gain);
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGTriggerMode(int32_t mode) {
    GUARD("SetDDGTriggerMode", "%d", mode);
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGInsertionDelay(int32_t state) {
    GUARD("SetDDGInsertionDelay", "%d", state);
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGIntelligate(int32_t state) {
    GUARD("SetDDGIntelligate", "%d", state);
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGIOC(int32_t state) {
    GUARD("SetDDGIOC", "%d", state);
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGIOCFrequency(double frequency) {
    GUARD("SetDDGIOCFrequency", "%g", frequency);
    return kSuccess;
}
SDK_EXPORT uint32_t SetDDGIOCNumber(uint32_t pulses) {
    GUARD("SetDDGIOCNumber", "%u", pulses);
    return kSuccess;
}
#ifndef KESTROLA_CAMERA_SDK_PARTIAL
SDK_EXPORT uint32_t SetGateMode(int32_t mode) {
    GUARD("SetGateMode", "%d", mode);
    return kSuccess;
}
#endif

// ---- one acquisition ----------------------------------------------------------

SDK_EXPORT uint32_t StartAcquisition() {
    GUARD("StartAcquisition", "%s", "");
    Camera* c = Current();
    if (!c) return kNotInitialized;
    c->running = true;
    c->started = Now();
    return kSuccess;
}
SDK_EXPORT uint32_t GetStatus(int32_t* status) {
    // Polled in loops: not logged.
    std::lock_guard guard(S().lock);
    if (const auto failed = InjectedFailure("GetStatus")) return *failed;
    Camera* c = Current();
    if (!c) return kNotInitialized;
    if (c->running && !S().neverIdle) {
        const bool kinetic = c->acquisitionMode == 3;
        const int32_t frames = kinetic ? std::max(1, c->kinetics) : 1;
        // A series on the camera's own trigger takes a kinetic cycle a frame
        // (exposure and read-out); triggers from outside come at once here.
        const double each =
            kinetic && c->trigger == 0 ? std::max(c->exposure, c->cycle) : c->exposure;
        // Compared in seconds: an exposure of any length, none converted out of range.
        const double length = static_cast<double>(each) * frames;
        if (std::chrono::duration<double>(Now() - c->started).count() >= length) {
            c->running = false;
            c->framesTaken = frames;
        }
    }
    *status = c->running ? kAcquiring : kIdle;
    return kSuccess;
}
SDK_EXPORT uint32_t AbortAcquisition() {
    GUARD("AbortAcquisition", "%s", "");
    Camera* c = Current();
    if (!c) return kNotInitialized;
    if (!c->running) return 20073;  // idle: nothing to abort
    c->running = false;
    return kSuccess;
}
SDK_EXPORT uint32_t GetAcquiredData(int32_t* data, uint32_t size) {
    GUARD("GetAcquiredData", "%u", size);
    Camera* c = Current();
    if (!c) return kNotInitialized;
    const uint32_t width = static_cast<uint32_t>(std::max(1, c->width));
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<int32_t>((i / width) * 100000 + i % width);
    return kSuccess;
}
SDK_EXPORT uint32_t ShutDown() {
    GUARD("ShutDown", "%s", "");
    for (Camera& c : S().cameras) c.initialized = false;
    return kSuccess;
}
