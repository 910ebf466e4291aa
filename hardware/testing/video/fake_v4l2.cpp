/*
 * Simulates V4L2 cameras in memory, so that code reaching video through a table of system calls
 * can run against scripted devices. One mutex guards a single world of devices and open
 * descriptors; the calls in the table and the test's steering functions both work on it. A test
 * adds a camera and pushes frames or lets it run free; the module then opens it, sets a format,
 * requests and queues buffers, starts the stream, polls and dequeues. Steering changes wake a
 * waiting poll. Failures come back as -1 with errno set, as from the real calls.
 */
#include "hardware/testing/video/fake_v4l2.h"

#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "modules/acquisition/basic/VQVideo/video_system_calls.h"

namespace kestrola::testing {
namespace {

constexpr int kFirstFd = 40000;
// Buffer 2 gets offset 33554432, and dividing by the spacing in Mmap gives 2 again. With at most
// four buffers the offsets fit the 32-bit field of v4l2_buffer.
constexpr size_t kBufferSpacing = 1u << 24;  // mmap offsets: buffer index * spacing

// State belongs to the device and not to a descriptor, so two opens of one path share format,
// buffers and stream. The vectors buffers, queued and out run in parallel by buffer index and must
// be resized together.
struct Device {
    FakeCamera camera;
    bool present = true;
    bool streaming = false;
    bool freeRun = false;
    bool shortNext = false;
    // Frames pushed by the test and not yet dequeued. A frame stays counted here while no buffer
    // is queued to take it.
    int32_t pending = 0;
    int32_t delivered = 0;
    int32_t handled = 0;  // delivered frames whose buffer came back
    v4l2_pix_format format{};
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<bool> queued;
    std::vector<bool> out;               // dequeued, not yet queued again
    std::vector<int32_t> controlWrites;  // per control of camera.controls
};

// The pointer leads into the device's own vector, so it is good only under the world's lock.
// Callers also subtract the vector's start from it to get the control's position.
FakeControl* ControlOf(Device& d, uint32_t id) {
    for (FakeControl& c : d.camera.controls)
        if (c.id == id) return &c;
    return nullptr;
}

// Device pointers must not outlive the lock, since adding a camera can move the vector's elements.
// Descriptor slots are not reused before a reset: closing one leaves -1 and the next open appends.
struct World {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Device> devices;
    std::vector<int32_t> fds;  // fd - kFirstFd -> device index, -1 closed
};

World& TheWorld() {
    static World world;
    return world;
}

// A BGR24 line of 640 pixels gives 640 * 6 / 2 = 1920 bytes, so callers must halve the product.
uint32_t BytesPerPixel2(uint32_t format) {  // in halves: YUYV has 2 bytes per pixel
    switch (format) {
        case V4L2_PIX_FMT_GREY: return 2;
        case V4L2_PIX_FMT_YUYV: return 4;
        case V4L2_PIX_FMT_BGR24: return 6;
        case V4L2_PIX_FMT_BGR32: return 8;
        default: return 4;  // the refused formats of the tests (RGB565) have 2 bytes
    }
}

// Zero asks for the camera's full size and larger requests are cut to it: 1000 x 300 on a 640 x
// 480 camera becomes 640 x 300. The pixel format is the camera's own whatever was asked, so the
// caller has to read the result back.
void SetSize(Device& d, uint32_t width, uint32_t height) {
    d.format.width = std::min<uint32_t>(width ? width : d.camera.width, d.camera.width);
    d.format.height = std::min<uint32_t>(height ? height : d.camera.height, d.camera.height);
    d.format.pixelformat = d.camera.pixelFormat;
    d.format.field = V4L2_FIELD_NONE;
    d.format.bytesperline = d.format.width * BytesPerPixel2(d.camera.pixelFormat) / 2;
    d.format.sizeimage = d.format.bytesperline * d.format.height;
}

Device* DeviceOf(World& w, int fd) {
    const int slot = fd - kFirstFd;
    if (slot < 0 || slot >= static_cast<int>(w.fds.size()) || w.fds[slot] < 0) return nullptr;
    return &w.devices[static_cast<size_t>(w.fds[slot])];
}

int Fail(int error) {
    errno = error;
    return -1;
}

// Runs before delivered is incremented, hence the + 1: the first frame is number 1. The paint
// callback runs with the world's lock held, so it must not call the FakeV4L2 functions that take
// that lock, or it would deadlock.
void Fill(Device& d, size_t index) {
    std::vector<uint8_t>& buffer = d.buffers[index];
    if (d.camera.paint) {
        d.camera.paint(buffer.data(), buffer.size(), d.format, d.delivered + 1);
        return;
    }
    const uint8_t value = FakeV4L2FrameByte(d.delivered + 1);
    if (d.camera.pixelFormat == V4L2_PIX_FMT_YUYV) {
        // YUYV alternates brightness and colour bytes; 128 is neutral colour, which leaves a plain
        // grey picture at the frame's value.
        for (size_t i = 0; i + 1 < buffer.size(); i += 2) buffer[i] = value, buffer[i + 1] = 128;
    } else {
        std::memset(buffer.data(), value, buffer.size());
    }
}

int ListDevices(char (*paths)[64], int max) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    int n = 0;
    // The path carries the device's index and not its place in the list: with device 0 removed,
    // the first path is /fake/video1.
    for (size_t i = 0; i < w.devices.size() && n < max; ++i)
        if (w.devices[i].present) std::snprintf(paths[n++], 64, "/fake/video%zu", i);
    return n;
}

int Open(const char* path, int) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    size_t index = 0;
    if (std::sscanf(path, "/fake/video%zu", &index) != 1 || index >= w.devices.size() ||
        !w.devices[index].present)
        return Fail(ENOENT);
    w.fds.push_back(static_cast<int32_t>(index));
    return kFirstFd + static_cast<int>(w.fds.size()) - 1;
}

int Close(int fd) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    const int slot = fd - kFirstFd;
    if (slot < 0 || slot >= static_cast<int>(w.fds.size())) return Fail(EBADF);
    w.fds[slot] = -1;
    return 0;
}

// Each request runs wholly under the lock, so the Device pointer holds to the end. An unknown or
// closed descriptor gives EBADF, while an open one whose camera was removed gives ENODEV.
int Ioctl(int fd, unsigned long request, void* arg) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    Device* d = DeviceOf(w, fd);
    if (!d) return Fail(EBADF);
    if (!d->present) return Fail(ENODEV);
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* caps = static_cast<v4l2_capability*>(arg);
            *caps = {};
            std::snprintf(reinterpret_cast<char*>(caps->card), sizeof caps->card, "%s",
                          d->camera.card.c_str());
            std::snprintf(reinterpret_cast<char*>(caps->driver), sizeof caps->driver, "fake");
            caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* desc = static_cast<v4l2_fmtdesc*>(arg);
            // Only index 0 exists; EINVAL at index 1 is how V4L2 ends an enumeration.
            if (desc->index != 0 || desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
            desc->pixelformat = d->camera.pixelFormat;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(arg);
            // Index 0 is the full size and index n the smaller size n - 1, so two smaller sizes
            // make 0 to 2 valid and 3 the end.
            if (size->index > d->camera.smallerSizes.size() || size->pixel_format != d->camera.pixelFormat)
                return Fail(EINVAL);
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            const auto [sizeW, sizeH] = size->index == 0 ? std::pair(d->camera.width, d->camera.height)
                                                         : d->camera.smallerSizes[size->index - 1];
            size->discrete = {static_cast<uint32_t>(sizeW), static_cast<uint32_t>(sizeH)};
            return 0;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_TRY_FMT: {
            auto* format = static_cast<v4l2_format*>(arg);
            if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
            if (request == VIDIOC_G_FMT) {
                // A width of 0 marks a format not set yet; the full size is then filled in, here
                // and before buffers are allocated.
                if (d->format.width == 0) SetSize(*d, 0, 0);
            } else {
                if (d->streaming) return Fail(EBUSY);
                if (d->camera.throwOnSetFormat) throw std::bad_alloc();
                SetSize(*d, format->fmt.pix.width, format->fmt.pix.height);
            }
            format->fmt.pix = d->format;
            return 0;
        }
        case VIDIOC_S_PARM:
        case VIDIOC_G_PARM: return 0;
        case VIDIOC_REQBUFS: {
            auto* buffers = static_cast<v4l2_requestbuffers*>(arg);
            if (d->streaming && buffers->count) return Fail(EBUSY);
            if (d->format.width == 0) SetSize(*d, 0, 0);
            buffers->count = std::min<uint32_t>(buffers->count, 4);
            // Buffers take the size of the format in force now, so the format has to be set first.
            // Pointers mapped earlier must be given up before this, as the old storage is
            // replaced. A count of 0 frees the buffers and is accepted even while streaming.
            d->buffers.assign(buffers->count, std::vector<uint8_t>(d->format.sizeimage));
            d->queued.assign(buffers->count, false);
            d->out.assign(buffers->count, false);
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            if (buffer->index >= d->buffers.size()) return Fail(EINVAL);
            buffer->length = static_cast<uint32_t>(d->buffers[buffer->index].size());
            buffer->m.offset = static_cast<uint32_t>(buffer->index * kBufferSpacing);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            if (buffer->index >= d->buffers.size()) return Fail(EINVAL);
            d->queued[buffer->index] = true;
            // Only a buffer that was dequeued counts as handled; the first queueing after a
            // request does not.
            if (d->out[buffer->index]) d->out[buffer->index] = false, ++d->handled;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            // Never blocks: waiting is left to Poll. In free run a frame is ready without any
            // pending count.
            if (!d->streaming || (!d->freeRun && d->pending == 0)) return Fail(EAGAIN);
            // Takes the queued buffer with the lowest index, not the one queued longest, so
            // callers must go by the returned index.
            for (size_t i = 0; i < d->queued.size(); ++i) {
                if (!d->queued[i]) continue;
                d->queued[i] = false;
                d->out[i] = true;
                Fill(*d, i);
                buffer->index = static_cast<uint32_t>(i);
                // A wrong-length frame reports one byte less than the buffer holds, once; the flag
                // is kept until a frame is really delivered.
                buffer->bytesused = static_cast<uint32_t>(d->buffers[i].size()) - (d->shortNext ? 1 : 0);
                d->shortNext = false;
                if (d->pending > 0) --d->pending;
                ++d->delivered;
                return 0;
            }
            return Fail(EAGAIN);
        }
        case VIDIOC_QUERYCTRL: {
            auto* query = static_cast<v4l2_queryctrl*>(arg);
            const FakeControl* c = nullptr;
            if (query->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
                // The control with the next higher id.
                const uint32_t after = query->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
                // Finds the smallest id above the given one, so the controls need not be sorted.
                // Ids 9, 3 and 5 are walked as 3, 5, 9, and the call after 9 fails with EINVAL.
                for (const FakeControl& k : d->camera.controls)
                    if (k.id > after && (!c || k.id < c->id)) c = &k;
            } else {
                c = ControlOf(*d, query->id);
            }
            if (!c) return Fail(EINVAL);
            *query = {};
            query->id = c->id;
            query->type = c->type;
            std::snprintf(reinterpret_cast<char*>(query->name), sizeof query->name, "%s",
                          c->name.empty() ? ("Control " + std::to_string(c->id)).c_str() : c->name.c_str());
            query->minimum = c->minimum, query->maximum = c->maximum, query->step = c->step;
            query->default_value = c->value;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* item = static_cast<v4l2_querymenu*>(arg);
            const FakeControl* c = ControlOf(*d, item->id);
            // Menu indexes start at the control's minimum: with minimum 1 and three entries, 1 to
            // 3 are valid and 1 reads menu[0]. The signed comparison comes first, so that an index
            // below the minimum cannot wrap in the unsigned subtraction.
            if (!c || c->type != V4L2_CTRL_TYPE_MENU || static_cast<int64_t>(item->index) < c->minimum ||
                item->index - static_cast<uint32_t>(c->minimum) >= c->menu.size())
                return Fail(EINVAL);
            std::snprintf(reinterpret_cast<char*>(item->name), sizeof item->name, "%s",
                          c->menu[item->index - static_cast<uint32_t>(c->minimum)].c_str());
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* control = static_cast<v4l2_control*>(arg);
            const FakeControl* c = ControlOf(*d, control->id);
            if (!c) return Fail(EINVAL);
            control->value = c->value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* control = static_cast<v4l2_control*>(arg);
            FakeControl* c = ControlOf(*d, control->id);
            if (!c) return Fail(EINVAL);
            if (control->value < c->minimum || control->value > c->maximum) return Fail(ERANGE);
            c->value = control->value;
            // Sized at the first accepted write, with zeros for the other controls. Writes refused
            // as out of range are not counted.
            d->controlWrites.resize(d->camera.controls.size());
            ++d->controlWrites[static_cast<size_t>(c - d->camera.controls.data())];
            return 0;
        }
        case VIDIOC_STREAMON: d->streaming = true; return 0;
        case VIDIOC_STREAMOFF: d->streaming = false; return 0;
        default: return Fail(EINVAL);
    }
}

// Hands out the device's own buffer memory, so what Fill writes is seen at once through the
// mapping. The offset must be the one VIDIOC_QUERYBUF gave.
void* Mmap(void*, size_t length, int, int, int fd, off_t offset) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    Device* d = DeviceOf(w, fd);
    const size_t index = static_cast<size_t>(offset) / kBufferSpacing;
    if (!d || index >= d->buffers.size() || length > d->buffers[index].size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return d->buffers[index].data();
}

// The memory belongs to the device's buffers, so there is nothing to release here.
int Munmap(void*, size_t) {
    return 0;
}

int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    World& w = TheWorld();
    std::unique_lock guard(w.lock);
    if (count != 1) return Fail(EINVAL);
    // Looks the device up afresh at every call, because the lock is released during the wait and
    // the device may be gone by then. A closed descriptor or a removed camera also ends the wait,
    // to be reported as POLLNVAL or POLLERR. Queued buffers are not considered, so POLLIN can
    // still be followed by EAGAIN from VIDIOC_DQBUF.
    auto ready = [&] {
        Device* d = DeviceOf(w, fds[0].fd);
        return !d || !d->present || (d->streaming && (d->freeRun || d->pending > 0));
    };
    w.wake.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    Device* d = DeviceOf(w, fds[0].fd);
    fds[0].revents = 0;
    if (!d) fds[0].revents = POLLNVAL;
    else if (!d->present) fds[0].revents = POLLERR;
    else if (ready()) fds[0].revents = POLLIN;
    return fds[0].revents ? 1 : 0;
}

// Filled by position, so the order must match the members of VQVideoSystemCalls.
const VQVideoSystemCalls kFakeCalls = {ListDevices, Open, Close, Ioctl, Mmap, Munmap, Poll};

}  // namespace

void FakeV4L2Reset() {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    // Both lists go together, since the descriptors hold indexes into the devices.
    w.devices.clear();
    w.fds.clear();
}

// Stores a copy of the camera, so later changes to the caller's object have no effect. The
// returned index stays good until the reset, even after a removal.
int32_t FakeV4L2Add(const FakeCamera& camera) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    w.devices.push_back(Device{camera});
    return static_cast<int32_t>(w.devices.size()) - 1;
}

// Applies the change under the lock and ignores an unknown index. The inner block ends before the
// notification, so a woken Poll can take the lock straight away.
template <typename Change>
void Steer(int32_t index, Change change) {
    World& w = TheWorld();
    {
        std::lock_guard guard(w.lock);
        if (index < 0 || index >= static_cast<int32_t>(w.devices.size())) return;
        change(w.devices[static_cast<size_t>(index)]);
    }
    w.wake.notify_all();
}

void FakeV4L2Remove(int32_t index) {
    // The entry stays in place, which keeps the other devices' indexes and paths unchanged.
    Steer(index, [](Device& d) { d.present = false; });
}
void FakeV4L2Push(int32_t index, int32_t frames) {
    Steer(index, [frames](Device& d) { d.pending += frames; });
}
void FakeV4L2DropPending(int32_t index) {
    Steer(index, [](Device& d) { d.pending = 0; });
}
void FakeV4L2WrongLengthNext(int32_t index) {
    Steer(index, [](Device& d) { d.shortNext = true; });
}
void FakeV4L2FreeRun(int32_t index, bool on) {
    Steer(index, [on](Device& d) { d.freeRun = on; });
}

int32_t FakeV4L2Control(int32_t index, uint32_t id) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    if (index < 0 || index >= static_cast<int32_t>(w.devices.size())) return 0;
    const FakeControl* c = ControlOf(w.devices[static_cast<size_t>(index)], id);
    return c ? c->value : 0;
}

int32_t FakeV4L2ControlWrites(int32_t index, uint32_t id) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    if (index < 0 || index >= static_cast<int32_t>(w.devices.size())) return 0;
    Device& d = w.devices[static_cast<size_t>(index)];
    const FakeControl* c = ControlOf(d, id);
    if (!c) return 0;
    const size_t at = static_cast<size_t>(c - d.camera.controls.data());
    // The counts are empty until the first accepted write, which reads as 0 here.
    return at < d.controlWrites.size() ? d.controlWrites[at] : 0;
}

// Sets the value as if the camera itself had changed it: no range check, and no entry in the write
// counts.
void FakeV4L2SetControl(int32_t index, uint32_t id, int32_t value) {
    Steer(index, [id, value](Device& d) {
        if (FakeControl* c = ControlOf(d, id)) c->value = value;
    });
}

int32_t FakeV4L2Delivered(int32_t index) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    return index >= 0 && index < static_cast<int32_t>(w.devices.size())
               ? w.devices[static_cast<size_t>(index)].delivered
               : 0;
}

// Delivered less handled gives the frames the module still holds, as long as buffers were not
// requested again in between.
int32_t FakeV4L2Handled(int32_t index) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    return index >= 0 && index < static_cast<int32_t>(w.devices.size())
               ? w.devices[static_cast<size_t>(index)].handled
               : 0;
}

bool FakeV4L2Streaming(int32_t index) {
    World& w = TheWorld();
    std::lock_guard guard(w.lock);
    return index >= 0 && index < static_cast<int32_t>(w.devices.size()) &&
           w.devices[static_cast<size_t>(index)].streaming;
}

uint8_t FakeV4L2FrameByte(int32_t frame) {
    // Frame 1 gives 23, frame 28 gives 212 and frame 29 wraps to 19. Values stay within 16 to 215
    // and repeat only after 200 frames, as 7 and 200 share no factor.
    return static_cast<uint8_t>(16 + (frame * 7) % 200);
}

}  // namespace kestrola::testing

// C linkage and default visibility keep the plain name exported for lookup at run time. The table
// is static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const VQVideoSystemCalls* KestrolaVideoSystemCalls() {
    return &kestrola::testing::kFakeCalls;
}
