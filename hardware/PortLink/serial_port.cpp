#include "hardware/PortLink/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "hardware/PortLink/system_error.h"
#include "platform/os/clock.h"

namespace kestrola::hw {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The port object's parity codes: none, odd, even, mark, space.
constexpr os::SerialParity kParities[] = {os::SerialParity::none, os::SerialParity::odd,
                                          os::SerialParity::even, os::SerialParity::mark,
                                          os::SerialParity::space};

}  // namespace

CSerialPort::CSerialPort(int32_t port, int32_t baud, int32_t dataBits, int32_t parity,
                         int32_t stopBits, int32_t flowMode)
    : port_(port),
      dataBits_(dataBits),
      parity_(parity),
      stopBits_(stopBits),
      flowMode_(flowMode),
      baud_(baud) {}

CSerialPort::~CSerialPort() = default;

void CSerialPort::fail(int systemError) {
    lastError_ = systemError;
    SetError();
    throw error_;
}

void CSerialPort::check(int systemError) {
    if (systemError != 0) fail(systemError);
}

void CSerialPort::SetError() {
    std::string text = systemErrorMessage(lastError_);
    if (text.empty()) text = "Serial error " + std::to_string(lastError_);
    error_.set(text, QVStatusFromSystemError(static_cast<uint32_t>(lastError_)));
}

HRESULT CSerialPort::Open() {
    if (IsOpen()) return S_OK;
    const std::string device = os::serialDeviceForPort(port_);
    if (device.empty()) fail(ENOENT);
    // Not shared: a second open of the same port fails, as a Win32 serial handle does.
    check(line_.open(device, os::SerialLine::Exclusive::lock));
    SetOpen();
    try {
        configure();
        pending_.clear();
        return SetTimeout(1000);
    } catch (const CqvErr&) {
        // A port that could not be set up is no open port: a later Open
        // tries again rather than answering a line with the wrong frame.
        line_.close();
        SetClosed();
        throw;
    }
}

void CSerialPort::configure() {
    if (parity_ < 0 || parity_ > 4 || stopBits_ < 0 || stopBits_ > 2) fail(EINVAL);
    os::SerialSettings settings;
    settings.baud = baud_;
    settings.dataBits = dataBits_;
    settings.parity = kParities[parity_];
    settings.twoStopBits = stopBits_ != 0;  // one and a half ask for two
    // Flow modes: 1 none, 2 and 4 RTS/CTS, 3 XON/XOFF; others keep the device's.
    if (flowMode_ >= 1 && flowMode_ <= 4) {
        const bool hardware = flowMode_ == 2 || flowMode_ == 4;
        const bool software = flowMode_ == 3;
        settings.hardwareHandshake = hardware;
        settings.xonOutput = software;
        settings.xoffInput = software;
        discardNul_ = flowMode_ == 2 || flowMode_ == 3;
    }
    check(line_.configure(settings));
    // DTR and RTS asserted (with hardware handshake the driver then drives RTS).
    if (flowMode_ >= 1 && flowMode_ <= 4) line_.raiseModemLines();
}

HRESULT CSerialPort::Close() {
    if (!IsOpen()) return S_OK;
    SetClosed();
    check(line_.close());
    return S_OK;
}

HRESULT CSerialPort::Flush() {
    if (!line_.isOpen()) fail(EBADF);
    pending_.clear();
    // The input only: bytes written and not yet sent still go out.
    check(line_.flushInput());
    return S_OK;
}

HRESULT CSerialPort::SetTimeout(uint32_t ms) {
    if (!line_.isOpen()) fail(EBADF);
    timeouts_ = {true, ms, std::numeric_limits<uint32_t>::max()};
    return S_OK;
}

HRESULT CSerialPort::SetReadTimeouts(uint32_t constant, uint32_t multiplier) {
    if (!line_.isOpen()) fail(EBADF);
    timeouts_ = {false, constant, multiplier};
    return S_OK;
}

bool CSerialPort::fill(size_t count, milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        uint8_t chunk[4096];
        const size_t want = std::min(sizeof chunk, std::max<size_t>(count, 1));
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        size_t n = 0;
        check(line_.read(chunk, want, &n,
                         static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30))));
        if (n == 0) return false;
        for (size_t i = 0; i < n; ++i)
            if (!(discardNul_ && chunk[i] == 0)) pending_.push_back(static_cast<char>(chunk[i]));
        if (!pending_.empty()) return true;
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
    if (!line_.isOpen()) fail(EBADF);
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

std::chrono::microseconds CSerialPort::lineAllowance(size_t received) const {
    using std::chrono::microseconds;
    if (timeouts_.firstByte) {
        // Ten bits a byte: start, eight data bits, stop.
        const int64_t baud = std::max<int32_t>(baud_, 50);
        return milliseconds(timeouts_.constant) +
               microseconds(int64_t(received) * 10'000'000 / baud);
    }
    if (timeouts_.constant == 0 && timeouts_.multiplier == 0) return microseconds::max();
    return milliseconds(timeouts_.constant) +
           milliseconds(int64_t(timeouts_.multiplier) * int64_t(received + 1));
}

void CSerialPort::failLine(int systemError) {
    // What is left of a refused line would only begin the next one.
    pending_.clear();
    line_.flushInput();
    fail(systemError);
}

HRESULT CSerialPort::ReadLine(std::string& out) {
    if (!line_.isOpen()) fail(EBADF);
    // The installed clock, so that tests can let a line's time pass at once.
    os::Clock& clock = os::currentClock();
    const auto start = clock.now();
    size_t received = 0;
    for (;;) {
        if (pending_.empty()) {
            const auto allowance = lineAllowance(received);
            milliseconds left(1 << 30);
            if (allowance != std::chrono::microseconds::max())
                left = std::chrono::duration_cast<milliseconds>(start + allowance - clock.now());
            // Past the deadline only what has already come is taken. A line
            // that stops coming is a failure of its own kind, not a success
            // without data.
            if (!fill(kLongestLine - received, std::max(left, milliseconds(0)))) fail(ETIMEDOUT);
        }
        const size_t end = pending_.find_first_of(std::string_view("\0\r", 2));
        const size_t room = kLongestLine - received;
        const size_t n = std::min(end == std::string::npos ? pending_.size() : end + 1, room);
        out.append(pending_, 0, n);
        pending_.erase(0, n);
        if (end != std::string::npos && end < n) return S_OK;
        received += n;
        if (received >= kLongestLine) failLine(EMSGSIZE);
    }
}

void CSerialPort::writeAll(const uint8_t* bytes, size_t count) {
    if (!line_.isOpen()) fail(EBADF);
    check(line_.writeAll(bytes, count));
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
