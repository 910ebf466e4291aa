#pragma once
// IPv4 sockets: a connected TCP (or UDP) socket and a TCP listener, over
// POSIX. Every transport of the program (the port object's network
// transport, the FTP client, the web server and its HTTP client) uses these
// and maps their error codes to its own.
//
// Error mapping: a call returns 0 on success, else the errno value of the
// system call that failed, with these of its own:
//   EHOSTUNREACH  the host is neither a dotted address nor a name that resolves
//   EINVAL        an address text that is not a dotted IPv4 address (listen)
//   ETIMEDOUT     a connect, a wait for data or a send ran past its limit
//   ECANCELED     the abort flag ended a connect
//   ENOTCONN      the socket is not open
// EINTR is never returned: interrupted calls are repeated within their limit.
// Nothing throws, and a send never raises SIGPIPE (EPIPE instead).
//
// Limits are in milliseconds; -1 means no limit of our own (the system's
// connect time-out, or a receive that blocks until SO_RCVTIMEO if one is set).
// shutdown() may be called from another thread to end a blocked call.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrola::os {

// The IPv4 address of `host` (dotted, or a name the resolver knows) in
// dotted form; EHOSTUNREACH when it has none.
int resolveIPv4(const std::string& host, std::string* dotted);
// Whether the text is an IPv4 address of four decimal numbers ("010.1.1.1"
// is refused rather than read as octal).
bool isDottedIPv4(const std::string& text);

// What shutdown() ends: reads, writes or both.
enum SocketShutdown : int { kShutdownRead = 0, kShutdownWrite = 1, kShutdownBoth = 2 };

struct ConnectOptions {
    int timeoutMs = -1;
    // Looked at every 100 ms of a connect with a time-out.
    const std::atomic<bool>* abort = nullptr;
    bool datagram = false;  // UDP: connect only fixes the peer
    bool noDelay = false;   // TCP_NODELAY
    bool reuseAddress = false;
    // Set to the system's error number when no socket could be made.
    int* socketError = nullptr;
};

class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(int fd) : m_nFd(fd) {}  // takes an open socket over
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept : m_nFd(other.m_nFd.exchange(-1)) {}
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Closes what was open, then connects to host:port.
    int connect(const std::string& host, uint16_t port, const ConnectOptions& options = {});
    bool isOpen() const { return m_nFd.load() >= 0; }
    int fd() const { return m_nFd.load(); }

    // Waits up to `waitMs` for data (or the peer's close); ETIMEDOUT when none.
    int waitReadable(int waitMs);
    // One receive of up to `capacity` bytes, after waiting up to `waitMs`
    // (0: what is there). *received 0 with result 0: the peer closed (TCP) or
    // sent an empty datagram (UDP).
    int receive(void* buffer, size_t capacity, size_t* received, int waitMs = -1);
    // Sends every byte; `timeoutMs` bounds the whole send. *sent (when given)
    // holds what went out, also on a failure.
    int sendAll(const void* bytes, size_t count, int timeoutMs = -1, size_t* sent = nullptr);
    // The system's own limits for blocking receives and sends (SO_RCVTIMEO,
    // SO_SNDTIMEO); 0 leaves one unchanged.
    void setSystemTimeouts(int receiveMs, int sendMs);

    // The addresses of this end and of the peer ("127.0.0.1"), empty when
    // unknown; the peer's is numeric, never looked up.
    std::string localAddress() const;
    std::string peerAddress() const;

    // Replies go out at once, without waiting to be joined (TCP_NODELAY).
    void setNoDelay(bool on);

    // Ends reads, writes or both (SocketShutdown) without closing: safe
    // while another thread is blocked in this socket.
    void shutdown(int how);
    // 0, or the close's errno.
    int close();

private:
    std::atomic<int> m_nFd{-1};
};

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on `address` (dotted; empty: every address) and `port` (0: a
    // free one, see port()). SO_REUSEADDR is set.
    int listen(const std::string& address, uint16_t port, int backlog);
    bool isOpen() const { return m_nFd.load() >= 0; }
    int fd() const { return m_nFd.load(); }
    uint16_t port() const;

    // Waits up to `waitMs` for a connection (ETIMEDOUT when none) and takes
    // it, with the peer's numeric address when `peer` is given.
    int accept(TcpSocket* connection, int waitMs = -1, std::string* peer = nullptr);
    // Wakes a thread blocked in accept (it then fails) without closing.
    void shutdown();
    int close();

private:
    std::atomic<int> m_nFd{-1};
};

}  // namespace kestrola::os
