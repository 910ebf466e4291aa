#pragma once
// The TCP/IP transport: a stream (or datagram) socket to host and port, with
// its own receive buffer from which lines and confirmation characters are cut
// at the two terminators (carriage return ends a line, line feed is dropped).
//
// Reads are bounded: one wait for data lasts at most the read time-out, and a
// whole read operation gives up at its deadline (the time-out set last, 1000
// ms until one is set). A peer that closes the connection ends a read at once.
// A line longer than kLongestLine fails with EMSGSIZE (its bytes dropped).
// Hosts are resolved forwards only; a dotted address is used as it stands. A
// host name found in the program's table of network names (a controller
// given a new address) is reached at the address stored there. A port text
// whose number lies outside 1..65535 fails Open with EINVAL.
// The socket is platform/os's; its error codes become the transport's errors
// with the system's message for them.

#include <chrono>
#include <string>

#include "hardware/PortLink/comm_dev.h"
#include "platform/os/tcp_socket.h"

namespace kestrola::hw {

class CIP_Socket : public CCommDev {
public:
    enum Protocol : int32_t { kTcp = 1, kUdp = 2 };

    CIP_Socket();
    // The text after the device string's colon: host[,port[,protocol]].
    explicit CIP_Socket(const std::string& connection);
    ~CIP_Socket() override;

    HRESULT Open() override;
    HRESULT Flush() override;
    HRESULT Close() override;
    HRESULT ReadChar(std::string& out) override;
    HRESULT Read(uint8_t* buffer, uint32_t count, uint32_t* received) override;
    HRESULT ReadLine(std::string& out) override;
    HRESULT WriteChar(uint8_t c, uint32_t* written) override;
    HRESULT WriteString(const char* text, uint32_t* written) override;
    HRESULT WriteBytes(const uint8_t* buffer, uint32_t count, uint32_t* written) override;
    HRESULT WriteStringNul(const char* text, uint32_t* written) override;
    HRESULT SetTimeout(uint32_t ms) override;
    void SetError() override;

    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }
    int32_t protocol() const { return protocol_; }
    std::chrono::microseconds readTimeout() const { return readTimeout_; }
    size_t buffered() const { return count_; }
    const CqvErr& error() const { return error_; }

private:
    using Clock = std::chrono::steady_clock;

    [[noreturn]] void fail(int socketError);
    // Waits once (bounded by the read time-out and the deadline) and appends
    // what arrives; false when nothing came in that wait.
    bool receiveMore(Clock::time_point deadline);
    void consume(size_t n);
    // Puts bytes back in front of the buffer (an unfinished line).
    void restore(const std::string& bytes);
    void sendAll(const uint8_t* bytes, size_t count, uint32_t* written);

    static constexpr size_t kBufferSize = 2048;  // the most one receive takes
    // Room for an unfinished line put back after a failed wait, which may be
    // longer than one receive.
    static constexpr size_t kStorage = kLongestLine + kBufferSize;

    CqvErr error_{"IP Error"};
    std::string host_;
    std::string port_ = "4321";
    os::TcpSocket socket_;
    bool libraryStarted_ = false;
    std::chrono::microseconds readTimeout_{1000};
    std::chrono::milliseconds deadline_{1000};
    int32_t protocol_ = kTcp;
    uint8_t buffer_[kStorage + 1] = {};
    size_t count_ = 0;
    bool peerClosed_ = false;
    int lastError_ = 0;  // errno of the failure
};

}  // namespace kestrola::hw
