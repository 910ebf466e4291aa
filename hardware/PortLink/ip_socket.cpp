#include "hardware/PortLink/ip_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hardware/PortLink/portlink_settings.h"
#include "hardware/PortLink/system_error.h"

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

CIP_Socket::~CIP_Socket() {
    if (socket_ >= 0) ::close(socket_);
}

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
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    const int type = protocol_ == kUdp ? SOCK_DGRAM : SOCK_STREAM;
    socket_ = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (socket_ < 0) fail(errno);
    const int one = 1;
    (void)::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    (void)::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    // A dotted address needs no name entry of its own: it is used as given.
    if (::inet_aton(host_.c_str(), &address.sin_addr) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = type;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host_.c_str(), nullptr, &hints, &found) != 0 || !found) {
            ::close(socket_);
            socket_ = -1;
            fail(EHOSTUNREACH);
        }
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port_.c_str())));

    int rc;
    do {
        rc = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(socket_);
        socket_ = -1;
        fail(err);
    }
    peerClosed_ = false;
    SetOpen();
    return S_OK;
}

HRESULT CIP_Socket::Close() {
    if (socket_ < 0 || !IsOpen()) return S_OK;
    const int s = socket_;
    socket_ = -1;
    SetClosed();
    if (::close(s) != 0) fail(errno);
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
    if (socket_ < 0) fail(ENOTCONN);
    // Once the peer has closed, every wait would find 0 bytes at once.
    if (peerClosed_) fail(ECONNRESET);
    const auto left = duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const auto wait = std::min(duration_cast<milliseconds>(readTimeout_ + microseconds(999)), left);
    pollfd p{socket_, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (rc < 0) {
        if (errno == EINTR) return false;
        fail(errno);
    }
    if (rc == 0) return false;
    ssize_t n;
    do {
        n = ::recv(socket_, buffer_ + count_, kBufferSize - count_, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail(errno);
    if (n == 0) {
        if (protocol_ == kUdp) return false;  // an empty datagram carries nothing
        peerClosed_ = true;
        fail(ECONNRESET);
    }
    count_ += static_cast<size_t>(n);
    buffer_[count_] = 0;
    return true;
}

void CIP_Socket::consume(size_t n) {
    std::memmove(buffer_, buffer_ + n, count_ - n);
    count_ -= n;
    buffer_[count_] = 0;
}

void CIP_Socket::restore(const std::string& bytes) {
    const size_t n = std::min(bytes.size(), kBufferSize - count_);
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
    if (socket_ < 0) fail(ENOTCONN);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::send(socket_, bytes + done, count - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    *written = static_cast<uint32_t>(done);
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
