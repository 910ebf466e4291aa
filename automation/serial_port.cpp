#include "automation/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hardware/PortLink/portlink_settings.h"
#include "platform/com/hresult.h"

namespace VQAUTOMATIONLib {

namespace {

std::mutex g_overrideLock;
std::string g_deviceOverride;

speed_t SpeedOf(long baud) {
    switch (baud) {
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return 0;
    }
}

// "9600,n,8,1": speed, parity, data bits, stop bits; false for a text the
// line cannot take.
bool ApplySettings(const std::string& text, termios* tio) {
    std::string fields[4];
    size_t f = 0;
    for (char c : text) {
        if (c == ',') {
            if (++f >= 4) return false;
        } else if (c != ' ') {
            fields[f] += c;
        }
    }
    if (fields[0].empty()) return false;
    char* end = nullptr;
    const long baud = std::strtol(fields[0].c_str(), &end, 10);
    const speed_t speed = SpeedOf(baud);
    if (!speed || *end) return false;
    cfsetispeed(tio, speed);
    cfsetospeed(tio, speed);
    const char parity = fields[1].empty() ? 'n' : static_cast<char>(std::tolower(fields[1][0]));
    tio->c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSIZE | CSTOPB);
    if (parity == 'e')
        tio->c_cflag |= PARENB;
    else if (parity == 'o')
        tio->c_cflag |= PARENB | PARODD;
    else if (parity != 'n')
        return false;
    const int bits = fields[2].empty() ? 8 : std::atoi(fields[2].c_str());
    switch (bits) {
        case 5:
            tio->c_cflag |= CS5;
            break;
        case 6:
            tio->c_cflag |= CS6;
            break;
        case 7:
            tio->c_cflag |= CS7;
            break;
        case 8:
            tio->c_cflag |= CS8;
            break;
        default:
            return false;
    }
    const std::string& stop = fields[3];
    if (stop == "2" || stop == "1.5")
        tio->c_cflag |= CSTOPB;
    else if (!stop.empty() && stop != "1")
        return false;
    return true;
}

}  // namespace

void CVQRS232::SetDeviceOverrideForTests(const std::string& device) {
    std::lock_guard guard(g_overrideLock);
    g_deviceOverride = device;
}

int32_t CVQRS232::Open(int32_t port, const std::string& settings, int32_t timeoutMs) {
    Close();
    std::string device;
    {
        std::lock_guard guard(g_overrideLock);
        device = g_deviceOverride;
    }
    if (device.empty()) device = kestrola::hw::serialDeviceForPort(port + 1);
    if (device.empty()) return E_FAIL;
    // Exclusive: a second instance cannot open the port the first holds.
    m_nFd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_nFd < 0) return E_FAIL;
    if (::ioctl(m_nFd, TIOCEXCL) != 0 && errno != ENOTTY) {
        Close();
        return E_FAIL;
    }
    m_nTimeoutMs = timeoutMs > 0 ? timeoutMs : 0;
    termios tio{};
    if (::tcgetattr(m_nFd, &tio) != 0) return E_FAIL;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    if (!ApplySettings(settings, &tio)) return E_FAIL;
    if (::tcsetattr(m_nFd, TCSANOW, &tio) != 0) return E_FAIL;
    return 0;
}

int32_t CVQRS232::EnsureOpen() {
    if (!IsOpen()) Open(kDefaultPort, kDefaultSettings, kDefaultTimeoutMs);
    return IsOpen() ? 1 : 0;
}

int32_t CVQRS232::Read(char* buffer, int32_t count) {
    if (!EnsureOpen()) return 0;
    if (count <= 0) return 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
    int32_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(m_nFd, buffer + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return E_FAIL;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{m_nFd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    int32_t ordinary = 0;
    for (int32_t i = 0; i < got; ++i) {
        if (buffer[i] == '\r' || buffer[i] == '\n' || buffer[i] == 0)
            buffer[i] = 0;
        else
            ++ordinary;
    }
    return ordinary;
}

int32_t CVQRS232::Write(const std::string& bytes) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_nFd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        pollfd p{m_nFd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return 0;
}

void CVQRS232::Close() {
    if (m_nFd >= 0) ::close(m_nFd);
    m_nFd = -1;
}

}  // namespace VQAUTOMATIONLib
