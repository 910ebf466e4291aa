#pragma once
// The camera driver module: one source built as VQAndor (the instrument's
// camera, with the debug trace), VQAndorB (a second camera) and VQiCCD (the
// intensified camera with gate and delay generator). It reaches its camera
// only through the camera SDK library "atmcd32d", opened by absolute path
// from the driver folders and bound all or none.
//
// All state lives in the one CVQCamera. Requests arrive on their callers'
// threads; the camera lock (recursive) serialises every camera request, and
// "GetSizes" only tries it. Panels never touch the camera without it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "sdk/vq_module.h"

namespace camera {

inline constexpr std::string_view kBuild = KESTROLA_MODULE_NAME;
inline constexpr bool kMain = kBuild == "VQAndor";
inline constexpr bool kIntensified = kBuild == "VQiCCD";
// The error-list source of the build.
inline constexpr const char* kSource = kMain ? "Andor detector" : kIntensified ? "iCCD" : "AndorB";

inline constexpr int32_t kSdkSuccess = 20002;
inline constexpr int32_t kSdkIdle = 20073;

// The SDK's entry points, bound by name (all 56 or none).
struct CVQCameraSdk {
#define CAMERA_SDK_ENTRIES(X)                                                        \
    X(AbortAcquisition, uint32_t (*)())                                              \
    X(CoolerOFF, uint32_t (*)())                                                     \
    X(CoolerON, uint32_t (*)())                                                      \
    X(GetAcquiredData, uint32_t (*)(int32_t*, uint32_t))                             \
    X(GetAcquisitionTimings, uint32_t (*)(float*, float*, float*))                   \
    X(GetAvailableCameras, uint32_t (*)(int32_t*))                                   \
    X(GetCameraHandle, uint32_t (*)(int32_t, int32_t*))                              \
    X(GetCameraSerialNumber, uint32_t (*)(int32_t*))                                 \
    X(GetCurrentCamera, uint32_t (*)(int32_t*))                                      \
    X(GetDetector, uint32_t (*)(int32_t*, int32_t*))                                 \
    X(GetHSSpeed, uint32_t (*)(int32_t, int32_t, int32_t, float*))                   \
    X(GetNumberADChannels, uint32_t (*)(int32_t*))                                   \
    X(GetNumberAmp, uint32_t (*)(int32_t*))                                          \
    X(GetNumberHSSpeeds, uint32_t (*)(int32_t, int32_t, int32_t*))                   \
    X(GetNumberPreAmpGains, uint32_t (*)(int32_t*))                                  \
    X(GetNumberVSSpeeds, uint32_t (*)(int32_t*))                                     \
    X(GetPixelSize, uint32_t (*)(float*, float*))                                    \
    X(GetPreAmpGain, uint32_t (*)(int32_t, float*))                                  \
    X(GetStatus, uint32_t (*)(int32_t*))                                             \
    X(GetTemperature, uint32_t (*)(int32_t*))                                        \
    X(GetVSSpeed, uint32_t (*)(int32_t, float*))                                     \
    X(Initialize, uint32_t (*)(char*))                                               \
    X(IsPreAmpGainAvailable, uint32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t*)) \
    X(SetAcquisitionMode, uint32_t (*)(int32_t))                                     \
    X(SetADChannel, uint32_t (*)(int32_t))                                           \
    X(SetCoolerMode, uint32_t (*)(int32_t))                                          \
    X(SetCurrentCamera, uint32_t (*)(int32_t))                                       \
    X(SetDDGExternalOutputEnabled, uint32_t (*)(uint32_t, uint32_t))                 \
    X(SetDDGExternalOutputTime, uint32_t (*)(uint32_t, uint64_t, uint64_t))          \
    X(SetDDGGain, uint32_t (*)(int32_t))                                             \
    X(SetDDGGateTime, uint32_t (*)(uint64_t, uint64_t))                              \
    X(SetDDGInsertionDelay, uint32_t (*)(int32_t))                                   \
    X(SetDDGIntelligate, uint32_t (*)(int32_t))                                      \
    X(SetDDGIOC, uint32_t (*)(int32_t))                                              \
    X(SetDDGIOCFrequency, uint32_t (*)(double))                                      \
    X(SetDDGIOCNumber, uint32_t (*)(uint32_t))                                       \
    X(SetDDGTimes, uint32_t (*)(double, double, double))                             \
    X(SetDDGTriggerMode, uint32_t (*)(int32_t))                                      \
    X(SetEMCCDGain, uint32_t (*)(int32_t))                                           \
    X(SetExposureTime, uint32_t (*)(float))                                          \
    X(SetFanMode, uint32_t (*)(int32_t))                                             \
    X(SetGateMode, uint32_t (*)(int32_t))                                            \
    X(SetHSSpeed, uint32_t (*)(int32_t, int32_t))                                    \
    X(SetImage, uint32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t))  \
    X(SetKineticCycleTime, uint32_t (*)(float))                                      \
    X(SetNumberAccumulations, uint32_t (*)(int32_t))                                 \
    X(SetNumberKinetics, uint32_t (*)(int32_t))                                      \
    X(SetOutputAmplifier, uint32_t (*)(int32_t))                                     \
    X(SetPreAmpGain, uint32_t (*)(int32_t))                                          \
    X(SetReadMode, uint32_t (*)(int32_t))                                            \
    X(SetShutter, uint32_t (*)(int32_t, int32_t, int32_t, int32_t))                  \
    X(SetTemperature, uint32_t (*)(int32_t))                                         \
    X(SetTriggerMode, uint32_t (*)(int32_t))                                         \
    X(SetVSSpeed, uint32_t (*)(int32_t))                                             \
    X(ShutDown, uint32_t (*)())                                                      \
    X(StartAcquisition, uint32_t (*)())
#define CAMERA_SDK_FIELD(name, type) \
    using name##Fn = type;            \
    name##Fn name = nullptr;
    CAMERA_SDK_ENTRIES(CAMERA_SDK_FIELD)
#undef CAMERA_SDK_FIELD
};
#define CAMERA_SDK_COUNT(name, type) +1
inline constexpr int kSdkEntryCount = 0 CAMERA_SDK_ENTRIES(CAMERA_SDK_COUNT);
#undef CAMERA_SDK_COUNT
static_assert(kSdkEntryCount == 56);

struct CVQReadout {
    int32_t speed = 0, gain = 0, channel = 0, amplifier = 0;
};

enum class SdkLoad { NeverTried, Loaded, Missing };

class CVQCamera {
public:
    std::recursive_mutex lock;  // the camera lock

    // The SDK.
    kestrola::os::DynamicLibrary library;
    CVQCameraSdk sdk;
    SdkLoad load = SdkLoad::NeverTried;
    bool passOnce = false;

    // Initialisation.
    std::atomic<bool> initialised{false};
    // Counts the "Close" requests: an initialisation that released the lock
    // for a question goes on only when no "Close" released the library meanwhile.
    uint32_t closes = 0;
    std::atomic<int32_t> initStatus{-1};  // E_FAIL until ready
    int32_t cameraCount = 0, cameraHandle = -1;
    int32_t width = 0;
    int32_t appliedSetPoint = 0;
    int32_t shutterTtl = 1, shutterTime = 1, shutterState = -1;
    int32_t triggerMode = 0;

    // Capability tables.
    std::vector<float> vSpeeds, hSpeeds, gains;
    std::vector<CVQReadout> readouts;
    // The labels are read by the pages on the user-interface thread, which
    // never waits for the camera: they change under labelLock, and only whole.
    std::vector<std::string> vSpeedLabels, hGainLabels;
    std::mutex labelLock;
    struct Labels {
        std::vector<std::string> vSpeeds, readouts;
    };
    Labels CopyLabels() {
        std::lock_guard guard(labelLock);
        return {vSpeedLabels, hGainLabels};
    }
    void SetLabels(std::vector<std::string> vSpeeds, std::vector<std::string> readouts) {
        std::lock_guard guard(labelLock);
        vSpeedLabels = std::move(vSpeeds);
        hGainLabels = std::move(readouts);
    }

    // KESTO series.
    double kestoSettle = 0.0, kestoExposure = 0.0;
    int32_t seriesLength = 0, delivered = 0, skipped = 0, rememberedLength = 0;
    std::vector<int32_t> seriesBuffer;

    // Change keys of the settings application.
    int32_t gateKey = 0, deviceKey = 0, paramKey = 0, zoneKey = 0;

    // The configuration page.
    int32_t secondCamera = -1;  // -1 undecided, 1 entered, 0 removed
    std::atomic<int32_t> pendingFan{-1};  // a chosen fan mode not yet sent; -1 none

    int32_t debugLevel = 0;
};

CVQModuleState& Module();
CVQCamera& Camera();
inline IVQRoot* Root() {
    return Module().Root();
}
CVQVar Config(const CVQStatus* ctx);  // "Hardware"/"Devices"/<key>
CVQVar Params(const CVQStatus* ctx);  // "Params"/<key>
void Report(int32_t number, const char* call, CVQStatus* ctx);
// Milliseconds on the program's clock; pauses on it.
int64_t NowMs(CVQStatus* ctx);
void PauseMs(int64_t ms, CVQStatus* ctx);
inline bool Stopped(const CVQStatus* ctx) {
    return ctx && ctx->IsStopped();
}

// The SDK (camera_sdk.cpp). LoadAndorDriver binds all 56 names from the driver
// folders (the device's own "LoadFolder" first) or none; Guarded gives true when result passes (20002 or the
// pass-once flag; a failure let through by the flag is logged) and reports
// a failure with the call's text.
bool LoadAndorDriver(CVQCamera& c, bool intensified, const std::string& loadFolder);
void UnloadDriver(CVQCamera& c);
bool Guarded(CVQCamera& c, uint32_t result, const char* call, CVQStatus* ctx);
// The folders searched for the library, in order: the load folder the
// service page keeps for the device when one is set, then the driver folders.
std::vector<std::string> DriverFolders(bool intensified, const std::string& loadFolder = {});

// Trace (camera_trace.cpp), VQAndor only; nothing at level 0.
void TraceEntry(const char* text, double d1 = 0, double d2 = 0, double d3 = 0);
void TraceFlush();
class TraceSection {
public:
    explicit TraceSection(const char* name, double d1 = 0, double d2 = 0, double d3 = 0);
    ~TraceSection();
    TraceSection(const TraceSection&) = delete;
    TraceSection& operator=(const TraceSection&) = delete;

private:
    const char* m_pName;
};
// The trace file: "Debug/andor.txt" in the user's data folder, beside the
// other modules' traces.
std::string TracePath();
void SetTraceLevel(int32_t level);

// Initialisation and "Run" (camera_init.cpp).
int32_t InitAndorDetector(CVQCamera& c, CVQStatus* ctx);
// With several cameras, makes this module's camera the calling thread's
// current one (the SDK's calls go to the current camera). Under the lock.
void SelectCamera(CVQCamera& c);
int32_t RunCameraMode(CVQCamera& c, int32_t mode, CVQStatus* ctx);
void CloseCameraModule(CVQCamera& c);
std::string ReadoutLabel(float speed, float gain);

// Settings (camera_settings.cpp).
int32_t ApplyCameraSettings(CVQCamera& c, CVQStatus* ctx);
int32_t SetCameraReadout(CVQCamera& c, int32_t index, CVQStatus* ctx);
int32_t SetCameraZones(CVQCamera& c, CVQStatus* ctx);
int32_t GetKestoReadoutTime(CVQCamera& c, double* seconds, const CVQStatus* ctx);
// The default KESTO readout time in ms of a camera type and combination.
double DefaultKestoReadoutMs(int32_t type, int32_t combination, int32_t width, int32_t height);

// Frames and series (camera_frame.cpp, camera_kesto.cpp).
int32_t AcquireCameraFrame(CVQCamera& c, int32_t extMode, int32_t mode, int32_t* data, int32_t size,
                           int32_t* format, CVQStatus* ctx);
int32_t ControlKestoSeries(CVQCamera& c, int32_t mode, int32_t count, double* delay, CVQStatus* ctx,
                           double exposure);
int32_t SetCameraReadMode(CVQCamera& c, int32_t count, int32_t trigger, CVQStatus* ctx);
// The longest wait for a single frame on the camera's own trigger: the
// exposure plus a margin.
inline constexpr int64_t kPollMarginMs = 10000;
// Any wait of the module is held below this (some 30000 years) before it
// is taken as a count of milliseconds.
inline constexpr double kLongestWaitMs = 1e15;

// Selectors and pages (camera_pages.cpp).
int32_t RegisterCameraSelector(int32_t mode, const CVQStatus* ctx);
int32_t BuildCameraSettingsPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildCameraConfigPage(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);

}  // namespace camera
