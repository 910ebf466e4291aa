#include "hardware/PortLink/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "hardware/PortLink/portlink_settings.h"
#include "hardware/PortLink/system_error.h"

namespace kestrola::hw {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct SpeedEntry {
    int32_t baud;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

bool speedFor(int32_t baud, speed_t* speed) {
    for (const SpeedEntry& e : kSpeeds)
        if (e.baud == baud) {
            *speed = e.speed;
            return true;
        }
    return false;
}

}  // namespace

CSerialPort::CSerialPort(int32_t port, int32_t baud, int32_t dataBits, int32_t parity,
                         int32_t stopBits, int32_t flowMode)
    : port_(port),
      dataBits_(dataBits),
      parity_(parity),
      stopBits_(stopBits),
      flowMode_(flowMode),
      baud_(baud) {}

CSerialPort::~CSerialPort() {
    if (fd_ >= 0) ::close(fd_);
}

void CSerialPort::fail(int systemError) {
    lastError_ = systemError;
    SetError();
    throw error_;
}

void CSerialPort::failErrno() {
    fail(errno);
}

void CSerialPort::SetError() {
    std::string text = systemErrorMessage(lastError_);
    if (text.empty()) text = "Serial error " + std::to_string(lastError_);
    error_.set(text, QVStatusFromSystemError(static_cast<uint32_t>(lastError_)));
}

HRESULT CSerialPort::Open() {
    if (IsOpen()) return S_OK;
    const std::string device = serialDeviceForPort(port_);
    if (device.empty()) fail(ENOENT);
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) failErrno();
    // Not shared: a second open of the same port fails as the original's does.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        fail(err == EWOULDBLOCK ? EBUSY : err);
    }
    SetOpen();
    configure();
    pending_.clear();
    return SetTimeout(1000);
}

void CSerialPort::configure() {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) failErrno();

    speed_t speed = 0;
    if (!speedFor(baud_, &speed)) fail(EINVAL);
    tcflag_t size = 0;
    switch (dataBits_) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            fail(EINVAL);
    }
    if (parity_ < 0 || parity_ > 4 || stopBits_ < 0 || stopBits_ > 2) fail(EINVAL);

    // Raw bytes both ways, as a serial handle delivers them; the handshake
    // bits (IXON, IXOFF, CRTSCTS) stay as reported unless the flow mode sets them.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | size;
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (parity_) {
        case 1:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            tio.c_cflag |= PARENB;
            break;
        case 3:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 4:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // One and a half stop bits have no setting of their own here.
    if (stopBits_ == 0)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    switch (flowMode_) {
        case 1:
            tio.c_cflag &= ~CRTSCTS;
            tio.c_iflag &= ~(IXON | IXOFF);
            break;
        case 2:
        case 4:
            tio.c_cflag |= CRTSCTS;
            tio.c_iflag &= ~(IXON | IXOFF);
            break;
        case 3:
            tio.c_cflag &= ~CRTSCTS;
            tio.c_iflag |= IXON | IXOFF;
            break;
        default:
            break;
    }
    if (flowMode_ >= 1 && flowMode_ <= 4) discardNul_ = flowMode_ == 2 || flowMode_ == 3;

    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) failErrno();

    if (flowMode_ >= 1 && flowMode_ <= 4) {
        // DTR and RTS asserted (with hardware handshake the driver then
        // drives RTS). A pseudo-terminal has no modem lines: not an error.
        int lines = TIOCM_DTR | TIOCM_RTS;
        (void)::ioctl(fd_, TIOCMBIS, &lines);
    }
}

HRESULT CSerialPort::Close() {
    if (!IsOpen()) return S_OK;
    const int fd = fd_;
    fd_ = -1;
    SetClosed();
    if (::close(fd) != 0) failErrno();
    return S_OK;
}

HRESULT CSerialPort::Flush() {
    if (fd_ < 0) fail(EBADF);
    pending_.clear();
    // The input only: bytes written and not yet sent still go out.
    if (::tcflush(fd_, TCIFLUSH) != 0) failErrno();
    return S_OK;
}

HRESULT CSerialPort::SetTimeout(uint32_t ms) {
    if (fd_ < 0) fail(EBADF);
    timeouts_ = {true, ms, std::numeric_limits<uint32_t>::max()};
    return S_OK;
}

HRESULT CSerialPort::SetReadTimeouts(uint32_t constant, uint32_t multiplier) {
    if (fd_ < 0) fail(EBADF);
    timeouts_ = {false, constant, multiplier};
    return S_OK;
}

bool CSerialPort::fill(size_t count, milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        uint8_t chunk[4096];
        const size_t want = std::min(sizeof chunk, std::max<size_t>(count, 1));
        const ssize_t n = ::read(fd_, chunk, want);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                if (!(discardNul_ && chunk[i] == 0))
                    pending_.push_back(static_cast<char>(chunk[i]));
            if (!pending_.empty()) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) failErrno();
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
        if (rc < 0 && errno != EINTR) failErrno();
        if (rc > 0 && (p.revents & (POLLERR | POLLNVAL))) fail(EIO);
        if (rc > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) fail(EIO);
    }
}

uint32_t CSerialPort::take(uint8_t* buffer, uint32_t count) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, pending_.size()));
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    return n;
}

HRESULT CSerialPort::Read(uint8_t* buffer, uint32_t count, uint32_t* received) {
    if (!buffer || !received) return E_FAIL;
    if (fd_ < 0) fail(EBADF);
    *received = 0;
    if (count == 0) return S_OK;
    if (timeouts_.firstByte) {
        // What is already there, else the first arrival, else nothing.
        if (pending_.size() < count) fill(count - pending_.size(), milliseconds(0));
        if (pending_.empty()) fill(count, milliseconds(timeouts_.constant));
        *received = take(buffer, count);
        return S_OK;
    }
    const bool unlimited = timeouts_.constant == 0 && timeouts_.multiplier == 0;
    const uint64_t total =
        uint64_t(timeouts_.constant) + uint64_t(timeouts_.multiplier) * uint64_t(count);
    const auto deadline = Clock::now() + milliseconds(std::min<uint64_t>(total, 1ull << 40));
    while (pending_.size() < count) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (unlimited) left = milliseconds(1 << 30);
        if (left.count() <= 0) break;
        if (!fill(count - pending_.size(), left) && !unlimited) break;
    }
    *received = take(buffer, count);
    return S_OK;
}

HRESULT CSerialPort::ReadChar(std::string& out) {
    uint8_t byte = 0;
    uint32_t received = 0;
    Read(&byte, 1, &received);
    out = received ? std::string(1, static_cast<char>(byte)) : std::string();
    return S_OK;
}

HRESULT CSerialPort::ReadLine(std::string& out) {
    for (;;) {
        uint8_t byte = 0;
        uint32_t received = 0;
        Read(&byte, 1, &received);
        // A line that stops coming is a failure of its own kind, not a
        // success without data.
        if (received == 0) fail(ETIMEDOUT);
        out.push_back(static_cast<char>(byte));
        if (byte == 0 || byte == 13) return S_OK;
    }
}

void CSerialPort::writeAll(const uint8_t* bytes, size_t count) {
    if (fd_ < 0) fail(EBADF);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) failErrno();
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) failErrno();
        if (p.revents & (POLLERR | POLLNVAL | POLLHUP)) fail(EIO);
    }
}

HRESULT CSerialPort::WriteChar(uint8_t c, uint32_t* written) {
    if (!written) return E_FAIL;
    writeAll(&c, 1);
    *written = 1;
    return S_OK;
}

HRESULT CSerialPort::WriteString(const char* text, uint32_t* written) {
    if (!text || !written) return E_FAIL;
    const size_t length = std::strlen(text);
    writeAll(reinterpret_cast<const uint8_t*>(text), length);
    *written = static_cast<uint32_t>(length);
    return S_OK;
}

HRESULT CSerialPort::WriteBytes(const uint8_t* buffer, uint32_t count, uint32_t* written) {
    if (!buffer || !written) return E_FAIL;
    writeAll(buffer, count);
    *written = count;
    return S_OK;
}

HRESULT CSerialPort::WriteStringNul(const char* text, uint32_t* written) {
    if (!text || !written) return E_FAIL;
    const size_t length = std::strlen(text) + 1;
    writeAll(reinterpret_cast<const uint8_t*>(text), length);
    *written = static_cast<uint32_t>(length);
    return S_OK;
}

}  // namespace kestrola::hw
