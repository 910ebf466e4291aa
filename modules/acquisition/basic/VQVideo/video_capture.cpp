/*
 * Drives one V4L2 capture node from opening to frame delivery. Open must succeed first, then
 * Configure with a usable format, and only then does Start map the driver's buffers and launch the
 * streaming thread. That thread takes a filled buffer, hands its bytes (converted to BGR24 where
 * needed) to the frame sink and queues the buffer again, until Stop is called or the device is
 * lost. Stop undoes Start, and Close also drops the converter, the descriptor and the chosen
 * format. Device access goes through the system-call table, including the converter's own
 * requests.
 */
#include "video_capture.h"

#include <fcntl.h>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "video_system_calls.h"

namespace {

constexpr uint32_t kBufferCount = 4;
// Also bounds how long Stop waits on an idle device: the loop looks at the stop flag again after
// at most 200 ms without a frame.
constexpr int kPollMs = 200;

int Ioctl(int fd, unsigned long request, void* arg) {
    return VideoSystemCalls().ioctl(fd, request, arg);
}

// The converter asks the device through the same table.
int ConverterIoctl(void*, int fd, unsigned long request, void* arg) {
    return Ioctl(fd, request, arg);
}
// Frames come through mapped buffers, so a read or write asked for by the converter fails with
// EINVAL instead of touching the descriptor.
ssize_t NoTransfer(void*, int, void*, size_t) {
    errno = EINVAL;
    return -1;
}
ssize_t NoWrite(void*, int, const void*, size_t) {
    errno = EINVAL;
    return -1;
}
// Filled by position: init and close stay null, then ioctl, read and write; the remaining entries
// are the library's reserved slots.
const libv4l_dev_ops kConverterOps = {nullptr,  nullptr, ConverterIoctl, NoTransfer, NoWrite,
                                      nullptr,  nullptr, nullptr,        nullptr,    nullptr};

// Asks for index 0, 1, 2 and so on until the driver refuses one, which marks the end of its list.
// A device that refuses index 0 gives an empty vector.
std::vector<uint32_t> PixelFormats(int fd) {
    std::vector<uint32_t> formats;
    for (uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
        formats.push_back(desc.pixelformat);
    }
    return formats;
}

// Native formats first: they reach the renderer without a conversion.
uint32_t Preferred(const std::vector<uint32_t>& formats) {
    // The wish list is the outer loop, so its ranking beats the device's order: a camera listing
    // MJPEG before YUYV still gets YUYV.
    for (uint32_t wanted : {V4L2_PIX_FMT_BGR32, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_GREY,
                            V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG})
        for (uint32_t f : formats)
            if (f == wanted) return f;
    // Reached when none of the five formats is offered. The first one listed has a bit count of 0,
    // so Configure reports failure if the driver keeps it; 0 means the device listed nothing.
    return formats.empty() ? 0 : formats.front();
}

}  // namespace

uint16_t RendererBitCount(uint32_t pixelFormat) {
    switch (pixelFormat) {
        case V4L2_PIX_FMT_GREY: return 8;
        case V4L2_PIX_FMT_BGR24: return 24;
        case V4L2_PIX_FMT_BGR32: return 32;
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_MJPEG: return 24;  // converted to BGR24
        default: return 0;
    }
}

// Joins the streaming thread through Close; destroying a std::thread that is still joinable would
// terminate the process.
CVQCaptureBackend::~CVQCaptureBackend() {
    Close();
}

std::vector<VQCaptureDevice> CVQCaptureBackend::Enumerate() {
    const VQVideoSystemCalls& sys = VideoSystemCalls();
    char paths[64][64];
    const int n = sys.listDevices(paths, 64);
    std::vector<VQCaptureDevice> devices;
    for (int i = 0; i < n; ++i) {
        // Nodes that cannot be opened are passed over, so the result can be shorter than the list
        // of paths.
        const int fd = sys.open(paths[i], O_RDWR | O_NONBLOCK);
        if (fd < 0) continue;
        v4l2_capability caps{};
        // capabilities describes the whole physical device and device_caps this one node, so a
        // camera's metadata node is left out although its device can capture. Drivers that leave
        // device_caps at 0 are judged by capabilities.
        const bool capture = Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
                             ((caps.device_caps ? caps.device_caps : caps.capabilities) &
                              V4L2_CAP_VIDEO_CAPTURE) &&
                             (caps.capabilities & V4L2_CAP_STREAMING);
        // The card name is a fixed array, so its length is bounded by the array size in case no
        // terminator is present.
        if (capture)
            devices.push_back({paths[i], std::string(reinterpret_cast<const char*>(caps.card),
                                                     strnlen(reinterpret_cast<const char*>(caps.card),
                                                             sizeof caps.card))});
        sys.close(fd);
    }
    return devices;
}

bool CVQCaptureBackend::Open(const std::string& path) {
    Close();
    // Non-blocking mode makes VIDIOC_DQBUF return EAGAIN when no frame is ready, so the streaming
    // thread waits only in poll, where the stop flag is checked again.
    const int fd = VideoSystemCalls().open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return false;
    v4l2_capability caps{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) < 0 || !(caps.capabilities & V4L2_CAP_STREAMING)) {
        VideoSystemCalls().close(fd);
        return false;
    }
    m_nFd = fd;
    return true;
}

// Compares sizes by area over all pixel formats, not just the one Configure would choose. Both
// pointers must be valid; they are set to 0 before the open check.
void CVQCaptureBackend::SensorSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    if (m_nFd < 0) return;
    for (uint32_t format : PixelFormats(m_nFd))
        for (uint32_t i = 0;; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = format;
            if (Ioctl(m_nFd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
            const uint32_t w = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.width
                                                                      : size.stepwise.max_width;
            const uint32_t h = size.type == V4L2_FRMSIZE_TYPE_DISCRETE ? size.discrete.height
                                                                      : size.stepwise.max_height;
            // The product is taken in 64 bits so that large sizes do not overflow; on equal areas
            // the first size found stays.
            if (static_cast<int64_t>(w) * h > static_cast<int64_t>(*width) * *height)
                *width = static_cast<int32_t>(w), *height = static_cast<int32_t>(h);
            // A stepwise or continuous range is described completely by its first entry, so there
            // is no further index to ask for.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
}

bool CVQCaptureBackend::Configure(int32_t width, int32_t height, int64_t frameTime100ns,
                                  VQCaptureFormat* out) {
    if (m_nFd < 0) return false;
    const uint32_t pixelFormat = Preferred(PixelFormats(m_nFd));
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Starting from the current format keeps the device's own size when the caller passes 0 for
    // width or height.
    if (Ioctl(m_nFd, VIDIOC_G_FMT, &format) < 0) return false;
    if (pixelFormat) format.fmt.pix.pixelformat = pixelFormat;
    if (width > 0 && height > 0) {
        format.fmt.pix.width = static_cast<uint32_t>(width);
        format.fmt.pix.height = static_cast<uint32_t>(height);
    }
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (Ioctl(m_nFd, VIDIOC_S_FMT, &format) < 0) return false;
    if (frameTime100ns > 0) {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Seconds as a fraction over 10,000,000 units of 100 ns: 333333 gives 333333/10000000 s,
        // about 30 frames per second.
        parm.parm.capture.timeperframe = {static_cast<uint32_t>(frameTime100ns), 10000000u};
        Ioctl(m_nFd, VIDIOC_S_PARM, &parm);  // a camera without frame rates keeps its own
    }
    // VIDIOC_S_FMT writes back what the driver really set, which may differ from the request, so
    // the stored format is taken from the answer and not from the arguments.
    m_DeviceFormat = format;
    m_Format.pixelFormat = format.fmt.pix.pixelformat;
    m_Format.width = static_cast<int32_t>(format.fmt.pix.width);
    m_Format.height = static_cast<int32_t>(format.fmt.pix.height);
    m_Format.bitCount = RendererBitCount(m_Format.pixelFormat);
    m_Format.converted =
        m_Format.pixelFormat == V4L2_PIX_FMT_YUYV || m_Format.pixelFormat == V4L2_PIX_FMT_MJPEG;
    if (out) *out = m_Format;
    // On an unsupported format the record and *out are still filled in, but the bit count of 0
    // also makes Start refuse.
    return m_Format.bitCount != 0;
}

// The three outputs are written only on success; a control flagged as disabled counts as absent.
bool CVQCaptureBackend::QueryControl(uint32_t id, int32_t* minimum, int32_t* maximum, int32_t* step) {
    if (m_nFd < 0) return false;
    v4l2_queryctrl query{};
    query.id = id;
    if (Ioctl(m_nFd, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED)) return false;
    *minimum = query.minimum, *maximum = query.maximum, *step = query.step;
    return true;
}

// Leaves *value untouched on failure, which Controls relies on to keep the default value.
bool CVQCaptureBackend::GetControl(uint32_t id, int32_t* value) {
    if (m_nFd < 0) return false;
    v4l2_control control{};
    control.id = id;
    if (Ioctl(m_nFd, VIDIOC_G_CTRL, &control) != 0) return false;
    *value = control.value;
    return true;
}

bool CVQCaptureBackend::SetControl(uint32_t id, int32_t value) {
    if (m_nFd < 0) return false;
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return Ioctl(m_nFd, VIDIOC_S_CTRL, &control) == 0;
}

std::vector<VQCameraControl> CVQCaptureBackend::Controls() {
    std::vector<VQCameraControl> controls;
    if (m_nFd < 0) return controls;
    v4l2_queryctrl query{};
    // With this flag the driver answers with the next control above the given id, so starting from
    // id 0 walks the whole list without knowing any ids.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // A device lists at most a few hundred controls; the bound keeps a
    // device that answers the same control again from looping.
    for (int32_t n = 0; n < 1024 && Ioctl(m_nFd, VIDIOC_QUERYCTRL, &query) == 0; ++n) {
        const uint32_t id = query.id;
        const bool shown = !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) &&
                           (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN ||
                            query.type == V4L2_CTRL_TYPE_MENU);
        if (shown) {
            VQCameraControl c;
            c.id = id;
            c.name.assign(reinterpret_cast<const char*>(query.name),
                          strnlen(reinterpret_cast<const char*>(query.name), sizeof query.name));
            c.type = query.type;
            c.minimum = query.minimum, c.maximum = query.maximum;
            // A step of 0 or less is raised to 1, so users of the list can step by it.
            c.step = query.step > 0 ? query.step : 1;
            c.defaultValue = query.default_value;
            c.value = query.default_value;
            GetControl(id, &c.value);
            if (c.type == V4L2_CTRL_TYPE_MENU)
                for (int32_t i = c.minimum; i <= c.maximum && c.menu.size() < 256; ++i) {
                    v4l2_querymenu item{};
                    item.id = id;
                    item.index = static_cast<uint32_t>(i);
                    if (Ioctl(m_nFd, VIDIOC_QUERYMENU, &item) != 0) continue;
                    c.menu.emplace_back(i, std::string(reinterpret_cast<const char*>(item.name),
                                                       strnlen(reinterpret_cast<const char*>(item.name),
                                                               sizeof item.name)));
                }
            // A menu without a single readable entry offers nothing to choose and is left out.
            if (c.type != V4L2_CTRL_TYPE_MENU || !c.menu.empty()) controls.push_back(std::move(c));
        }
        query = {};
        query.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

std::vector<std::pair<int32_t, int32_t>> CVQCaptureBackend::FrameSizes() {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    if (m_nFd < 0) return sizes;
    // Before Configure no format is recorded, so the one Configure would ask for is used.
    const uint32_t format = m_Format.pixelFormat ? m_Format.pixelFormat : Preferred(PixelFormats(m_nFd));
    for (uint32_t i = 0; i < 256; ++i) {
        v4l2_frmsizeenum size{};
        size.index = i;
        size.pixel_format = format;
        if (Ioctl(m_nFd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.emplace_back(size.discrete.width, size.discrete.height);
            continue;
        }
        // A range: its largest size and the halvings down to its smallest.
        for (uint32_t w = size.stepwise.max_width, h = size.stepwise.max_height;
             w >= size.stepwise.min_width && h >= size.stepwise.min_height && w > 0 && h > 0; w /= 2, h /= 2)
            sizes.emplace_back(w, h);
        break;
    }
    // Width breaks ties between equal areas, so 640x480 comes before 480x640. This also puts
    // identical sizes side by side, which std::unique needs to remove duplicates.
    std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
        return static_cast<int64_t>(a.first) * a.second > static_cast<int64_t>(b.first) * b.second ||
               (static_cast<int64_t>(a.first) * a.second == static_cast<int64_t>(b.first) * b.second &&
                a.first > b.first);
    });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

bool CVQCaptureBackend::Start(FrameSink frames, LossSink lost) {
    if (m_nFd < 0 || m_bStreaming.load() || m_Format.bitCount == 0) return false;
    const VQVideoSystemCalls& sys = VideoSystemCalls();
    // The converter is kept across Stop and Start and destroyed in Close, since it is bound to
    // this descriptor.
    if (m_Format.converted && !m_pConvert) {
        m_pConvert = v4lconvert_create_with_dev_ops(m_nFd, nullptr, &kConverterOps);
        if (!m_pConvert) return false;
    }
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant a different number of buffers than asked for, so the loop below runs to
    // the count it wrote back.
    if (Ioctl(m_nFd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return false;
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (Ioctl(m_nFd, VIDIOC_QUERYBUF, &buffer) < 0) break;
        void* start = sys.mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_nFd,
                               buffer.m.offset);
        if (start == MAP_FAILED) break;
        m_Buffers.push_back({start, buffer.length});
        if (!Requeue(i)) break;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A failed query or mapping leaves fewer entries than granted buffers; the stream is then not
    // started and what was mapped is released.
    if (m_Buffers.size() != request.count || Ioctl(m_nFd, VIDIOC_STREAMON, &type) < 0) {
        ReleaseBuffers();
        return false;
    }
    // Sinks and flags are set before the thread exists, because it reads the sinks without a lock
    // and would leave at once on a stop flag left from an earlier run.
    m_Frames = std::move(frames);
    m_Lost = std::move(lost);
    m_bStop = false;
    m_bStreaming = true;
    m_Thread = std::thread([this] { StreamLoop(); });
    return true;
}

// Gives a buffer to the driver, for the first fill in Start and after each delivery. From then on
// the driver may overwrite its contents.
bool CVQCaptureBackend::Requeue(uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return Ioctl(m_nFd, VIDIOC_QBUF, &buffer) == 0;
}

void CVQCaptureBackend::StreamLoop() {
    const VQVideoSystemCalls& sys = VideoSystemCalls();
    while (!m_bStop.load()) {
        pollfd fds{m_nFd, POLLIN, 0};
        const int ready = sys.poll(&fds, 1, kPollMs);
        if (ready == 0) continue;
        // A poll interrupted by a signal is no loss; the loop simply goes round again.
        bool gone = ready < 0 && errno != EINTR;
        if (ready > 0 && (fds.revents & (POLLERR | POLLHUP | POLLNVAL))) gone = true;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (!gone && ready > 0) {
            if (Ioctl(m_nFd, VIDIOC_DQBUF, &buffer) == 0) {
                // Delivery comes before requeueing, so the driver cannot write into the buffer
                // while the sink reads it. A slow sink therefore holds back one buffer.
                Deliver(buffer);
                gone = !Requeue(buffer.index);
            } else {
                gone = errno != EAGAIN && errno != EINTR;
            }
        }
        if (gone) {
            // Cleared before the loss sink runs, so the sink already sees Streaming() as false.
            // The buffers stay mapped until Stop.
            m_bStreaming = false;
            if (m_Lost) m_Lost();
            return;
        }
    }
}

void CVQCaptureBackend::Deliver(const v4l2_buffer& buffer) {
    if (buffer.index >= m_Buffers.size() || !m_Frames) return;
    const auto* bytes = static_cast<const uint8_t*>(m_Buffers[buffer.index].start);
    // The reported byte count is capped at the mapped length, so the sink or converter never reads
    // past the mapping.
    const size_t length = std::min<size_t>(buffer.bytesused, m_Buffers[buffer.index].length);
    if (!m_Format.converted) {
        // The sink gets the mapped memory itself, without a copy; the pointer holds only until it
        // returns.
        m_Frames(bytes, length);
        return;
    }
    v4l2_format target = m_DeviceFormat;
    target.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    // Rows of BGR24 without padding: 640x480 gives 1920 bytes per row and 921600 bytes per frame.
    target.fmt.pix.bytesperline = target.fmt.pix.width * 3;
    target.fmt.pix.sizeimage = target.fmt.pix.bytesperline * target.fmt.pix.height;
    m_Converted.resize(target.fmt.pix.sizeimage);
    const int converted = v4lconvert_convert(
        m_pConvert, &m_DeviceFormat, &target, const_cast<uint8_t*>(bytes),
        static_cast<int>(length), m_Converted.data(), static_cast<int>(m_Converted.size()));
    // A frame the converter cannot read reaches the renderer with a wrong
    // length, which it counts but does not store.
    m_Frames(m_Converted.data(), converted > 0 ? static_cast<size_t>(converted) : 0);
}

// May be called at any time, even twice, but not from a sink, as the streaming thread would then
// join itself.
void CVQCaptureBackend::Stop() {
    // Tests the thread and not m_bStreaming, because after a loss the loop has ended but its
    // thread still has to be joined.
    if (m_Thread.joinable()) {
        m_bStop = true;
        m_Thread.join();
    }
    if (m_nFd >= 0 && !m_Buffers.empty()) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(m_nFd, VIDIOC_STREAMOFF, &type);
    }
    m_bStreaming = false;
    ReleaseBuffers();
}

// Unmaps before asking for 0 buffers, which frees them in the driver, as a driver may refuse to
// free buffers that are still mapped.
void CVQCaptureBackend::ReleaseBuffers() {
    for (const Buffer& b : m_Buffers) VideoSystemCalls().munmap(b.start, b.length);
    m_Buffers.clear();
    if (m_nFd >= 0) {
        v4l2_requestbuffers none{};
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        Ioctl(m_nFd, VIDIOC_REQBUFS, &none);
    }
}

void CVQCaptureBackend::Close() {
    Stop();
    // Destroyed while the descriptor is still open, since the converter reaches the device through
    // it.
    if (m_pConvert) v4lconvert_destroy(m_pConvert), m_pConvert = nullptr;
    if (m_nFd >= 0) VideoSystemCalls().close(m_nFd);
    m_nFd = -1;
    // Brings the bit count back to 0, so Start refuses until the next Configure.
    m_Format = {};
}
