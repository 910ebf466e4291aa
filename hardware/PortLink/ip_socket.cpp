#include "hardware/PortLink/ip_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "hardware/PortLink/crt_text.h"
#include "hardware/PortLink/portlink_settings.h"
#include "hardware/PortLink/system_error.h"
#include "hardware/support/network_names.h"

namespace kestrola::hw {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

}  // namespace

CIP_Socket::CIP_Socket() : host_(defaultNetworkHost()) {}

CIP_Socket::CIP_Socket(const std::string& connection) : CIP_Socket() {
    const size_t first = connection.find(',');
    if (first == std::string::npos) {
        if (!connection.empty()) host_ = connection;
        return;
    }
    host_ = connection.substr(0, first);
    const size_t second = connection.find(',', first + 1);
    if (second == std::string::npos) {
        port_ = connection.substr(first + 1);
        return;
    }
    port_ = connection.substr(first + 1, second - first - 1);
    const size_t third = connection.find(',', second + 1);
    const std::string protocol = connection.substr(
        second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    if (protocol == "UDP") protocol_ = kUdp;
}

CIP_Socket::~CIP_Socket() = default;

void CIP_Socket::SetError() {
    std::string text = systemErrorMessage(lastError_);
    if (text.empty()) text = "Socket Error:" + std::to_string(lastError_);
    error_.set(text, QVStatusFromSystemError(static_cast<uint32_t>(lastError_)));
}

void CIP_Socket::fail(int socketError) {
    lastError_ = socketError;
    SetError();
    throw error_;
}

HRESULT CIP_Socket::Open() {
    if (IsOpen()) return S_OK;
    libraryStarted_ = true;
    os::ConnectOptions options;
    options.datagram = protocol_ == kUdp;
    options.noDelay = true;
    options.reuseAddress = true;
    // A controller's name that was given a new address is reached there.
    std::string host = host_;
    if (!os::isDottedIPv4(host))
        if (std::optional<std::string> stored = QVStoredNetworkAddress(host)) host = *stored;
    // A port no connection can name is refused, never taken modulo 65536.
    const int32_t port = crtAtoi(port_);
    if (port < 1 || port > 65535) fail(EINVAL);
    const int rc = socket_.connect(host, static_cast<uint16_t>(port), options);
    if (rc != 0) fail(rc);
    peerClosed_ = false;
    SetOpen();
    return S_OK;
}

HRESULT CIP_Socket::Close() {
    if (!socket_.isOpen() || !IsOpen()) return S_OK;
    SetClosed();
    if (const int rc = socket_.close()) fail(rc);
    return S_OK;
}

HRESULT CIP_Socket::SetTimeout(uint32_t ms) {
    readTimeout_ = microseconds(int64_t(ms) * 1000);
    deadline_ = milliseconds(ms);
    return S_OK;
}

HRESULT CIP_Socket::Flush() {
    count_ = 0;
    buffer_[0] = 0;
    return S_OK;
}

bool CIP_Socket::receiveMore(Clock::time_point deadline) {
    if (!socket_.isOpen()) fail(ENOTCONN);
    // Once the peer has closed, every wait would find 0 bytes at once.
    if (peerClosed_) fail(ECONNRESET);
    // Past the deadline the socket is still looked at once without waiting:
    // a reply already waiting there is read even with a time-out of 0.
    const auto left =
        std::max(duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(0));
    const auto wait = std::min(duration_cast<milliseconds>(readTimeout_ + microseconds(999)), left);
    size_t n = 0;
    const int rc =
        socket_.receive(buffer_ + count_, std::min(kBufferSize, kStorage - count_), &n,
                        static_cast<int>(wait.count()));
    if (rc == ETIMEDOUT) return false;
    if (rc != 0) fail(rc);
    if (n == 0) {
        if (protocol_ == kUdp) return false;  // an empty datagram carries nothing
        peerClosed_ = true;
        fail(ECONNRESET);
    }
    count_ += n;
    buffer_[count_] = 0;
    return true;
}

void CIP_Socket::consume(size_t n) {
    std::memmove(buffer_, buffer_ + n, count_ - n);
    count_ -= n;
    buffer_[count_] = 0;
}

void CIP_Socket::restore(const std::string& bytes) {
    const size_t n = std::min(bytes.size(), kStorage - count_);
    std::memmove(buffer_ + n, buffer_, count_);
    std::memcpy(buffer_, bytes.data(), n);
    count_ += n;
    buffer_[count_] = 0;
}

HRESULT CIP_Socket::ReadLine(std::string& out) {
    out.clear();
    const auto deadline = Clock::now() + deadline_;
    std::string line;
    for (;;) {
        size_t i = 0;
        while (i < count_ && buffer_[i] != static_cast<uint8_t>(firstTerminator())) {
            if (buffer_[i] != static_cast<uint8_t>(secondTerminator()))
                line.push_back(static_cast<char>(buffer_[i]));
            ++i;
        }
        const bool complete = i < count_;
        consume(complete ? i + 1 : i);
        if (complete) {
            out = std::move(line);
            return S_OK;
        }
        // A peer that streams without a line end is refused, not kept.
        if (line.size() >= kLongestLine) fail(EMSGSIZE);
        try {
            if (!receiveMore(deadline) && Clock::now() >= deadline) fail(ETIMEDOUT);
        } catch (const CqvErr&) {
            restore(line);  // an unfinished line stays for the next read
            throw;
        }
    }
}

HRESULT CIP_Socket::ReadChar(std::string& out) {
    out.clear();
    const auto deadline = Clock::now() + deadline_;
    auto isTerminator = [this](uint8_t b) {
        return b == static_cast<uint8_t>(firstTerminator()) ||
               b == static_cast<uint8_t>(secondTerminator());
    };
    for (;;) {
        size_t i = 0;
        while (i < count_ && isTerminator(buffer_[i])) ++i;
        if (i < count_) {
            out.assign(1, static_cast<char>(buffer_[i]));
            ++i;
            for (int k = 0; k < 2 && i < count_ && isTerminator(buffer_[i]); ++k) ++i;
            consume(i);
            return S_OK;
        }
        consume(i);
        if (!receiveMore(deadline) && Clock::now() >= deadline) fail(ETIMEDOUT);
    }
}

HRESULT CIP_Socket::Read(uint8_t* buffer, uint32_t count, uint32_t* received) {
    if (!buffer) return E_FAIL;
    const auto deadline = Clock::now() + deadline_;
    uint32_t copied = 0;
    while (copied < count) {
        const size_t n = std::min<size_t>(count - copied, count_);
        std::memcpy(buffer + copied, buffer_, n);
        consume(n);
        copied += static_cast<uint32_t>(n);
        if (copied == count) break;
        try {
            if (!receiveMore(deadline) && Clock::now() >= deadline) break;
        } catch (const CqvErr&) {
            if (copied == 0) throw;
            break;  // what came before the close is delivered; the next read fails
        }
    }
    if (received) *received = copied;
    return S_OK;
}

void CIP_Socket::sendAll(const uint8_t* bytes, size_t count, uint32_t* written) {
    if (!socket_.isOpen()) fail(ENOTCONN);
    if (const int rc = socket_.sendAll(bytes, count)) fail(rc);
    *written = static_cast<uint32_t>(count);
}

HRESULT CIP_Socket::WriteChar(uint8_t c, uint32_t* written) {
    if (!written) return E_FAIL;
    sendAll(&c, 1, written);
    return S_OK;
}

HRESULT CIP_Socket::WriteString(const char* text, uint32_t* written) {
    if (!text || !written) return E_FAIL;
    sendAll(reinterpret_cast<const uint8_t*>(text), std::strlen(text), written);
    return S_OK;
}

HRESULT CIP_Socket::WriteStringNul(const char* text, uint32_t* written) {
    if (!text || !written) return E_FAIL;
    sendAll(reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1, written);
    return S_OK;
}

HRESULT CIP_Socket::WriteBytes(const uint8_t* buffer, uint32_t count, uint32_t* written) {
    if (!buffer || !written) return E_FAIL;
    sendAll(buffer, count, written);
    return S_OK;
}

}  // namespace kestrola::hw
