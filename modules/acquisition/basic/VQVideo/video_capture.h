#pragma once
// The capture backend: V4L2 video capture nodes through the system-call table
// (video_system_calls.h), memory-mapped streaming on a thread of its own that
// hands every frame to a sink, as a renderer at the end of a capture graph
// receives its samples. GREY, BGR24 and BGR32 are delivered as they come (8,
// 24 and 32 bits per pixel); YUYV and MJPEG are converted to BGR24; every
// other pixel format is refused.

#include <linux/videodev2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "video_header.h"

struct v4lconvert_data;

struct VQCaptureDevice {
    std::string path;  // the node, e.g. /dev/video0
    std::string card;  // the card name from VIDIOC_QUERYCAP
};

// What the device delivers and how it reaches the renderer.
struct VQCaptureFormat {
    uint32_t pixelFormat = 0;  // the device's
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;  // what the sink receives: 8, 24 or 32
    bool converted = false;  // YUYV or MJPEG through the converter
};

// Bits per pixel a frame of this device format reaches the renderer with; 0
// for a format the renderer refuses (16-bit, other compressed formats).
uint16_t RendererBitCount(uint32_t pixelFormat);

// One of the open device's controls as its property pages show it.
struct VQCameraControl {
    uint32_t id = 0;
    std::string name;
    uint32_t type = 0;  // V4L2_CTRL_TYPE_INTEGER, _BOOLEAN or _MENU
    int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
    std::vector<std::pair<int32_t, std::string>> menu;  // a menu's values and entries
};

class CVQCaptureBackend {
public:
    // The sink runs on the streaming thread with each frame's bytes.
    using FrameSink = std::function<void(const uint8_t* bytes, size_t length)>;
    // Runs on the streaming thread when the device stops answering.
    using LossSink = std::function<void()>;

    CVQCaptureBackend() = default;
    ~CVQCaptureBackend();
    CVQCaptureBackend(const CVQCaptureBackend&) = delete;
    CVQCaptureBackend& operator=(const CVQCaptureBackend&) = delete;

    // The capture nodes present, in the order of their paths.
    static std::vector<VQCaptureDevice> Enumerate();

    // Opens the node (closing the one open); false when it cannot be opened
    // or is no streaming capture device.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_nFd >= 0; }
    // The largest frame size the device offers (the sensor), 0 x 0 unknown.
    void SensorSize(int32_t* width, int32_t* height);
    // Chooses the pixel format for the wanted size (width/height 0: the
    // device's current size) and sets it; false when no format is usable.
    bool Configure(int32_t width, int32_t height, int64_t frameTime100ns, VQCaptureFormat* out);
    const VQCaptureFormat& Format() const { return m_Format; }

    // The open device's controls: range and step, current value, a new
    // value; false when the device has no such control or refuses.
    bool QueryControl(uint32_t id, int32_t* minimum, int32_t* maximum, int32_t* step);
    bool GetControl(uint32_t id, int32_t* value);
    bool SetControl(uint32_t id, int32_t value);
    // Every enabled integer, boolean and menu control, in the device's order.
    std::vector<VQCameraControl> Controls();
    // The frame sizes the device offers in the pixel format it delivers,
    // largest first, each once.
    std::vector<std::pair<int32_t, int32_t>> FrameSizes();

    bool Start(FrameSink frames, LossSink lost);
    void Stop();
    void Close();
    bool Streaming() const { return m_bStreaming.load(); }

private:
    struct Buffer {
        void* start = nullptr;
        size_t length = 0;
    };
    void StreamLoop();
    bool Requeue(uint32_t index);
    void Deliver(const v4l2_buffer& buffer);
    void ReleaseBuffers();

    std::atomic<int> m_nFd{-1};  // also read by the panels' thread (IsOpen, the controls)
    VQCaptureFormat m_Format;
    v4l2_format m_DeviceFormat{};
    std::vector<Buffer> m_Buffers;
    std::vector<uint8_t> m_Converted;
    v4lconvert_data* m_pConvert = nullptr;
    FrameSink m_Frames;
    LossSink m_Lost;
    std::thread m_Thread;
    std::atomic<bool> m_bStreaming{false};
    std::atomic<bool> m_bStop{false};
};
