/*
 * Drives a terminal device as a raw byte line with time limits, and finds the device behind a COM
 * number. The descriptor is opened non-blocking, so reads and writes return at once and all
 * waiting happens in poll, with the remaining time worked out afresh on each round. A line is
 * opened first and then configured; open alone leaves the device's speed and framing as they were.
 * The pseudo-terminal at the end supplies a device path that such a line can open.
 */
#include "platform/os/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace kestrola::os {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char16_t kSerialPortsKey[] = u"SOFTWARE\\Kestrola\\PortLink\\SerialPorts";

struct SpeedEntry {
    int32_t baud;
    speed_t speed;
};

// Searched both ways: speedFor goes from baud to termios constant, PseudoTerminal::lineBaud from
// constant back to baud. A new row therefore takes effect in both.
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

bool sizeFor(int32_t dataBits, tcflag_t* size) {
    switch (dataBits) {
        case 5:
            *size = CS5;
            return true;
        case 6:
            *size = CS6;
            return true;
        case 7:
            *size = CS7;
            return true;
        case 8:
            *size = CS8;
            return true;
        default:
            return false;
    }
}

// CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark (1), clear
// for space (0).
tcflag_t parityBits(SerialParity parity) {
    switch (parity) {
        case SerialParity::odd:
            return PARENB | PARODD;
        case SerialParity::even:
            return PARENB;
        case SerialParity::mark:
            return PARENB | CMSPAR | PARODD;
        case SerialParity::space:
            return PARENB | CMSPAR;
        case SerialParity::none:
            break;
    }
    return 0;
}

// Three-way: an empty optional leaves the flag alone, true sets it and false clears it.
template <class Flags>
void setBits(Flags& flags, Flags bits, const std::optional<bool>& on) {
    if (!on) return;
    if (*on)
        flags |= bits;
    else
        flags &= ~bits;
}

// The result goes straight to poll, where a negative timeout means no limit. Hence the clamp: with
// a limit of 500 ms and 620 ms spent it gives 0, not -120, which would wait forever.
int leftOf(int limitMs, Clock::time_point start) {
    if (limitMs < 0) return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return static_cast<int>(std::max<int64_t>(0, limitMs - spent));
}

}  // namespace

// The registry entry is looked up before the number is checked, so a setting can name a device
// even for port 0. Without one, port 3 gives /dev/ttyS2.
std::string serialDeviceForPort(int32_t port) {
    const std::u16string name = u"COM" + utf8ToUtf16(std::to_string(port));
    const auto device = regGetString(HKEY_LOCAL_MACHINE, kSerialPortsKey, name);
    if (device && !device->empty()) return utf16ToUtf8(*device);
    if (port < 1) return {};
    return "/dev/ttyS" + std::to_string(port - 1);
}

bool serialSpeedSupported(int32_t baud) {
    speed_t speed = 0;
    return speedFor(baud, &speed);
}

SerialLine::~SerialLine() {
    close();
}

int SerialLine::open(const std::string& device, Exclusive exclusive) {
    close();
    if (device.empty()) return ENOENT;
    // O_NONBLOCK keeps the open from waiting for a carrier and lets read and writeAll keep their
    // limits; O_NOCTTY keeps the device from becoming the process's controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = 0;
    if (exclusive == Exclusive::lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        rc = errno == EWOULDBLOCK ? EBUSY : errno;
    if (exclusive == Exclusive::terminal && ::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)
        rc = errno;
    // The error is already held in rc, because closing the descriptor may change errno. m_nFd is
    // set only after this point, so a failed open leaves the line closed.
    if (rc != 0) {
        ::close(fd);
        return rc;
    }
    m_nFd = fd;
    return 0;
}

int SerialLine::configure(const SerialSettings& settings) {
    if (m_nFd < 0) return EBADF;
    termios tio{};
    if (::tcgetattr(m_nFd, &tio) != 0) return errno;
    speed_t speed = 0;
    tcflag_t size = 0;
    // Checked before anything is written to the device, so EINVAL leaves its settings untouched.
    if (!speedFor(settings.baud, &speed) || !sizeFor(settings.dataBits, &size)) return EINVAL;

    // Raw bytes both ways, as a serial handle delivers them; the handshake
    // bits stay as the device reports them unless the settings name them.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL ignores the carrier signal, so a cable without it still works; CREAD turns the
    // receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // The character size is a field of several bits, so the old size is cleared before the new one
    // is put in.
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | size;
    tio.c_cflag = (tio.c_cflag & ~(PARENB | PARODD | CMSPAR)) | parityBits(settings.parity);
    if (settings.twoStopBits)
        tio.c_cflag |= CSTOPB;
    else
        tio.c_cflag &= ~CSTOPB;
    // With both at zero a read never waits in the driver; SerialLine::read does the waiting with
    // poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    setBits<tcflag_t>(tio.c_cflag, CRTSCTS, settings.hardwareHandshake);
    setBits<tcflag_t>(tio.c_iflag, IXON, settings.xonOutput);
    setBits<tcflag_t>(tio.c_iflag, IXOFF, settings.xoffInput);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(m_nFd, TCSANOW, &tio) != 0) return errno;
    return 0;
}

void SerialLine::raiseModemLines() {
    if (m_nFd < 0) return;
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(m_nFd, TIOCMBIS, &lines);
}

int SerialLine::read(void* buffer, size_t capacity, size_t* received, int waitMs) {
    *received = 0;
    if (m_nFd < 0) return EBADF;
    if (capacity == 0) return 0;
    const auto start = Clock::now();
    for (;;) {
        // Reading comes before any waiting, so a waitMs of 0 still collects bytes that have
        // already arrived.
        const ssize_t n = ::read(m_nFd, buffer, capacity);
        if (n > 0) {
            *received = static_cast<size_t>(n);
            return 0;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno;
        const int left = leftOf(waitMs, start);
        if (left == 0) return 0;
        pollfd p{m_nFd, POLLIN, 0};
        const int rc = ::poll(&p, 1, left);
        if (rc < 0 && errno != EINTR) return errno;
        if (rc > 0 && (p.revents & (POLLERR | POLLNVAL))) return EIO;
        // A hang-up with input still pending is not yet an error: the loop goes round to read
        // those bytes first.
        if (rc > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return EIO;
    }
}

// One start time covers the whole transfer, however many pieces it takes: with a limit of 1000 ms
// and 300 ms used, the next wait is at most 700 ms. After an error or timeout some bytes may
// already have gone out, and their number is not reported.
int SerialLine::writeAll(const void* bytes, size_t count, int timeoutMs) {
    if (m_nFd < 0) return EBADF;
    const auto start = Clock::now();
    const auto* data = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_nFd, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno;
        const int left = leftOf(timeoutMs, start);
        if (left == 0) return ETIMEDOUT;
        pollfd p{m_nFd, POLLOUT, 0};
        if (::poll(&p, 1, left) < 0 && errno != EINTR) return errno;
        // revents starts at zero, so a poll interrupted by a signal passes this check and the
        // write is tried again.
        if (p.revents & (POLLERR | POLLNVAL | POLLHUP)) return EIO;
    }
    return 0;
}

int SerialLine::flush() {
    if (m_nFd < 0) return EBADF;
    return ::tcflush(m_nFd, TCIOFLUSH) == 0 ? 0 : errno;
}

int SerialLine::flushInput() {
    if (m_nFd < 0) return EBADF;
    return ::tcflush(m_nFd, TCIFLUSH) == 0 ? 0 : errno;
}

int SerialLine::close() {
    // The member is cleared before the system call, so the descriptor is closed only once even if
    // that call fails, and closing again returns 0.
    const int fd = m_nFd;
    m_nFd = -1;
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

PseudoTerminal::PseudoTerminal() {
    m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0) {
        if (m_nMaster >= 0) ::close(m_nMaster);
        throw std::runtime_error("no pseudo-terminal");
    }
    // ptsname returns a buffer that a later call may overwrite; the string keeps a copy.
    m_Path = ::ptsname(m_nMaster);
    m_nSlave = ::open(m_Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    // The destructor does not run for an object whose constructor throws, so the descriptors are
    // closed here by hand.
    if (m_nSlave < 0 || ::tcgetattr(m_nSlave, &tio) != 0) {
        ::close(m_nMaster);
        if (m_nSlave >= 0) ::close(m_nSlave);
        throw std::runtime_error("no pseudo-terminal");
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(m_nSlave, TCSANOW, &tio);
}

PseudoTerminal::~PseudoTerminal() {
    ::close(m_nSlave);
    ::close(m_nMaster);
}

int32_t PseudoTerminal::lineBaud() const {
    termios tio{};
    if (::tcgetattr(m_nMaster, &tio) != 0) return 0;
    const speed_t speed = ::cfgetospeed(&tio);
    for (const SpeedEntry& e : kSpeeds)
        if (e.speed == speed) return e.baud;
    return 0;
}

}  // namespace kestrola::os
