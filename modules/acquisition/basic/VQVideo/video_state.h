#pragma once
// CVQWDM: the video module's one state object. A "Run" request keeps a video
// data fed with frames, from a camera (V4L2 capture, video_capture.h) or from
// the simulation pictures, until it is asked to end. The capture's streaming
// thread stores each frame through the request's copied call context; the
// words both threads touch are atomics.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/vq_module.h"
#include "sdk/vq_par.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"
#include "video_capture.h"
#include "video_header.h"
#include "video_jpeg.h"

// A camera size or rows setting taken whole: the ends of the integer range
// never wrap.
inline uint64_t Magnitude(int32_t value) {
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(value))
                     : static_cast<uint64_t>(value);
}

// The interface kinds of the camera of the built capture.
enum VQCameraInterface : int32_t {
    VQCI_NOT_BUILT = 0,
    VQCI_PLAIN = 1,  // a V4L2 camera: its controls, no maker's interface
};

// Camera names compared without regard to case; an ID beginning "video".
bool SameName(const std::string& a, const std::string& b);
bool StartsWithVideo(const std::string& id);

// The picture properties of a V4L2 camera, in the order of their "Flags"
// bits: "Exposure", "Gain", "Gamma", "Brightness", "Contrast".
extern const int32_t kPicturePropertyCount;
const char* PicturePropertyName(int32_t bit);

class CVQWDM {
public:
    using Clock = std::chrono::steady_clock;

    int32_t Run(CVQParList* params, CVQStatus* ctx);

    // Module load: the camera list of the configuration tree.
    void StartUp(CVQStatus* ctx);
    // The frame store of the streaming thread (also the tests' entry to it).
    int32_t StoreFrame(const uint8_t* bytes, size_t length);

    // Panel commands, bound by their texts (video_panels.cpp).
    int32_t Oper(int32_t operation, int32_t camera, CVQStatus* ctx);
    int32_t SetTop(int32_t camera, int32_t count, CVQStatus* ctx);
    int32_t Format(int32_t kind, int32_t camera, CVQStatus* ctx);
    int32_t RunCameraProgram(CVQStatus* ctx);
    int32_t BuildConfigPanel(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildVideoPanel(IVQWidger* widger, CVQStatus* ctx);

    // Camera list and capture (video_cameras.cpp).
    int32_t BuildForCamera(int32_t camera, bool render, int32_t* mode, CVQStatus* ctx);
    void Release(bool full);
    void EnumerateDevices();
    const std::vector<std::string>& DeviceNames() const { return m_DeviceNames; }

    CVQModuleState& Module() { return m_Module; }
    // Tests start the count of received frames near the end of its range.
    void SetFramesReceivedForTests(uint32_t count) { m_nReceived = count; }

private:
    friend struct VQVideoRunScope;
    struct Request;

    // video_run.cpp
    void LiveLoop(Request& r);
    bool LivePass(Request& r, int32_t pass);
    void SimulationLoop(Request& r);
    void Notify(Request& r, bool simulated);
    void StageJog(Request& r, bool simulated);
    void SwitchCamera(Request& r, int32_t pass, int32_t camera);
    int32_t BuildTwice(int32_t camera, int32_t* mode, CVQStatus* ctx);
    bool WaitFrame(std::chrono::milliseconds limit);
    bool DataExists(CVQStatus* ctx) const;
    int32_t CameraPosition(CVQStatus* ctx) const;
    void ShutterRule(Request& r);

    // video_frames.cpp: the store of a counted frame; `signal` is cleared
    // when the frame event must not be set.
    int32_t StoreCountedFrame(const uint8_t* bytes, size_t length, bool& signal);

    // video_simulation.cpp
    int32_t SimulatedFrame(CVQStatus* ctx, bool noise);
    void UpdateRateAndGeometry(CVQStatus* ctx, int32_t dataId);
    void WriteAxes(CVQStatus* ctx, int32_t dataId, const double rect[4], int32_t w, int32_t h);

    // video_settings.cpp: mode bit 1 reads the camera's values back into
    // the "Default" set (then applies the custom set when it is chosen), bit
    // 0 leaves the exposure alone; E_FAIL when nothing could be done.
    void KeepCameraSettings(CVQStatus* ctx, int32_t camera);
    int32_t SynchroniseCameraSettings(CVQStatus* ctx, int32_t mode);
    void SynchroniseWhiteBalance(const CVQVar& set, const CVQVar& applied, bool readBack);

    // video_cameras.cpp
    int32_t ApplyStoredFormat(int32_t camera, int32_t* mode, CVQStatus* ctx);
    bool ReadFormat(const char* section, int32_t camera, VQVideoInfoHeader* info, CVQStatus* ctx);
    bool WriteFormat(const char* section, int32_t camera, const VQVideoInfoHeader& info,
                     CVQStatus* ctx);
    void NoteFrameTime();
    CVQVar Cameras(CVQStatus* ctx) const;
    CVQVar Device(CVQStatus* ctx) const;
    void OnDeviceLost();
    void Report(int32_t id, const char* text, CVQStatus* ctx);

    CVQModuleState m_Module;
    CVQStatus m_Context{};  // copy of the request's call context, for the streaming thread
    std::mutex m_CaptureLock;  // one request (and one capture build) at a time
    std::atomic<bool> m_bRunning{false};

    // Frame event: set after every frame by the store.
    std::mutex m_EventLock;
    std::condition_variable m_Event;
    bool m_bSignalled = false;

    VQBitmapHeader m_Header;
    int32_t m_nPicture = 0;  // the simulation's picture counter, 0..31
    VQPicture m_Picture;     // the simulation's decoded picture

    // The capture.
    CVQCaptureBackend m_Capture;
    std::vector<std::string> m_DeviceNames;
    std::vector<std::string> m_DevicePaths;
    std::vector<char> m_DeviceLetters;
    int32_t m_nGraphStatus = -1;      // -1 not created, else the creation's result
    std::atomic<int32_t> m_nBuiltCamera{-1};  // camera of the built capture (the panels' thread too)
    int32_t m_nRequestedMode = -1;    // mode word asked of the last build
    int32_t m_nCompletedMode = -1;    // and the one it completed with
    int32_t m_nDefaultDevice = -1;
    std::atomic<int32_t> m_nInterface{VQCI_NOT_BUILT};  // read by the panels' thread
    std::atomic<bool> m_bSynchronising{false};  // turns away a second synchronisation
    std::chrono::steady_clock::time_point m_NextSettingsCheck{};  // of the settings panel
    std::atomic<bool> m_bDeviceLost{false};

    std::atomic<int32_t> m_nCamera{-1};
    int32_t m_nLastCamera = -1;
    std::atomic<int32_t> m_nDataId{0};
    std::atomic<int32_t> m_nFrame{0};  // mirrors Datas/<id>/Frame
    // Wraps past its top: the ring index and the counts since a start stay whole.
    std::atomic<uint32_t> m_nReceived{0};
    std::array<std::atomic<int64_t>, 32> m_Arrivals{};  // ms of the last 32 frames
    std::atomic<int32_t> m_nRowsToSkip{0};
    std::atomic<int32_t> m_nFileWidth{0}, m_nFileHeight{0};  // from a camera parameter file
    std::atomic<int32_t> m_nTransformed{0};

    // Geometry cache: x0, y0, x1, y1, W, H and the data ID.
    double m_adGeometry[6] = {};
    int32_t m_nGeometryData = 0;

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bJog{false};
    std::atomic<bool> m_bDeliveryOff{false};  // each request turns it off before it streams
    std::atomic<bool> m_bRtdActive{false};
    std::atomic<bool> m_bBusy{false};
};

CVQWDM& Video();
