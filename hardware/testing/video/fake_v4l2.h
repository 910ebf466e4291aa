#pragma once
// Fake V4L2 capture devices for the video module's tests. Each device has a
// card name, one pixel format and a sensor size; it answers the ioctls of a
// streaming capture, hands out memory-mapped buffers and delivers the frames
// a test pushes (or one at every poll in the free-running mode). Faults on
// request: a frame one byte short, a device that vanishes.

#include <linux/videodev2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrola::testing {

// One control of a device (VIDIOC_QUERYCTRL, VIDIOC_G_CTRL, VIDIOC_S_CTRL).
struct FakeControl {
    uint32_t id = 0;
    int32_t minimum = 0, maximum = 100, step = 1, value = 0;
    std::string name;  // empty: "Control <id>"
    uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    std::vector<std::string> menu;  // a menu control's entries, minimum .. maximum
};

struct FakeCamera {
    std::string card;
    uint32_t pixelFormat = V4L2_PIX_FMT_GREY;
    int32_t width = 64, height = 48;
    std::vector<FakeControl> controls;  // none: every control query is refused
    // Smaller frame sizes offered after the sensor's own (VIDIOC_ENUM_FRAMESIZES).
    std::vector<std::pair<int32_t, int32_t>> smallerSizes;
    // Paints frame n (from 1) into a buffer of the current format; none:
    // every pixel byte of the frame holds FakeV4L2FrameByte(n).
    std::function<void(uint8_t* buffer, size_t size, const v4l2_pix_format& format, int32_t frame)> paint;
    // Setting a format throws std::bad_alloc, as a driver library whose
    // allocation fails inside the call.
    bool throwOnSetFormat = false;
};

// The path the video module finds the fake system calls under.
inline constexpr const char* kFakeV4L2Library = "libkestrola_fake_v4l2.so";

// Process-wide devices.
void FakeV4L2Reset();
// Adds a device (path "/fake/video<index>"); returns its index.
int32_t FakeV4L2Add(const FakeCamera& camera);
// The device vanishes: polls fail, ioctls answer ENODEV.
void FakeV4L2Remove(int32_t index);
void FakeV4L2Push(int32_t index, int32_t frames);
// Frames pushed and not yet delivered are dropped, as a camera's are once
// the program has stopped taking them.
void FakeV4L2DropPending(int32_t index);
// The next pushed frame is one byte short.
void FakeV4L2WrongLengthNext(int32_t index);
// Free-running: a frame is ready at every poll.
void FakeV4L2FreeRun(int32_t index, bool on);
int32_t FakeV4L2Delivered(int32_t index);
// Delivered frames the program is done with: their buffer is queued again.
int32_t FakeV4L2Handled(int32_t index);
bool FakeV4L2Streaming(int32_t index);
// A control's value now (0 when the device has no such control), and how
// often it was written.
int32_t FakeV4L2Control(int32_t index, uint32_t id);
int32_t FakeV4L2ControlWrites(int32_t index, uint32_t id);
void FakeV4L2SetControl(int32_t index, uint32_t id, int32_t value);
// The byte every pixel byte of frame n (from 1) holds.
uint8_t FakeV4L2FrameByte(int32_t frame);

}  // namespace kestrola::testing
