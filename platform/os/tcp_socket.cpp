/*
 * Wraps IPv4 sockets so that calls report 0 or an errno value. Each object keeps its descriptor in
 * one atomic integer, with -1 for closed: a successful connect() or listen() stores it, the I/O
 * methods load it once at their start, and close() swaps it out before closing it. Timed waits go
 * through pollFor, where leftOf shrinks the limit as time passes, so repeated waits share one
 * budget. A listener must be listening before accept(), which hands the new descriptor to a
 * TcpSocket.
 */
#include "platform/os/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kestrola::os {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAbortPollMs = 100;

// What is left of `limitMs` counted from `start`; -1 stays "no limit".
int leftOf(int limitMs, Clock::time_point start) {
    if (limitMs < 0) return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Never below 0, because poll would take a negative value as no limit. With a limit of 500,
    // 120 ms spent leaves 380 and 600 ms spent leaves 0.
    return static_cast<int>(std::max<int64_t>(0, limitMs - spent));
}

// Polls one descriptor, repeating interrupted waits within the limit: 0 when
// it became ready, ETIMEDOUT, or the poll's errno.
int pollFor(int fd, short events, int waitMs, short* revents = nullptr) {
    // The start is taken once, outside the loop, so a stream of signals cannot stretch the wait. A
    // limit of 0 still polls once and reports what is ready now.
    const auto start = Clock::now();
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, leftOf(waitMs, start));
        // An error or hang-up on the descriptor also counts as ready; the caller's next system
        // call then reports it.
        if (rc > 0) {
            if (revents) *revents = p.revents;
            return 0;
        }
        if (rc == 0) return ETIMEDOUT;
        if (errno != EINTR) return errno;
    }
}

int addressOf(const std::string& host, in_addr* address) {
    // A dotted address needs no name entry of its own: it is used as given.
    if (::inet_aton(host.c_str(), address) != 0) return 0;
    addrinfo hints{};
    // Only IPv4 results are asked for, which is what makes the cast to sockaddr_in below valid.
    // The first result is used.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return EHOSTUNREACH;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return 0;
}

std::string dottedOf(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

// Waits for a non-blocking connect to finish, looking at the abort flag.
int finishConnect(int fd, const ConnectOptions& options) {
    const auto start = Clock::now();
    for (;;) {
        if (options.abort && options.abort->load()) return ECANCELED;
        const int left = leftOf(options.timeoutMs, start);
        if (left == 0) return ETIMEDOUT;
        // Short steps keep the abort flag in view. With an abort flag and a limit of 250 ms the
        // waits are about 100, 100 and 50 ms; a step that runs out only goes round again, and the
        // test of `left` above ends the connect.
        const int step = options.abort ? std::min(left, kAbortPollMs) : left;
        const int rc = pollFor(fd, POLLOUT, step);
        if (rc == ETIMEDOUT) continue;
        if (rc != 0) return rc;
        // Looked at again after the wait, so an abort raised meanwhile wins over a connect that
        // has just finished.
        if (options.abort && options.abort->load()) return ECANCELED;
        int error = 0;
        socklen_t size = sizeof error;
        // Writable means only that the connect is over, not that it worked; SO_ERROR holds its
        // outcome, 0 for success.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

void shutdownDescriptor(const std::atomic<int>& fd, int how) {
    // The number stays in the object, so the owner must still call close() afterwards.
    const int open = fd.load();
    if (open >= 0) ::shutdown(open, how);
}

// Takes the descriptor out first, so that no other thread uses it once closed.
int closeDescriptor(std::atomic<int>& fd) {
    // The exchange lets only one of several callers get the descriptor; the others see -1 and
    // return 0, so closing twice does no harm.
    const int open = fd.exchange(-1);
    if (open < 0) return 0;
    return ::close(open) == 0 ? 0 : errno;
}

}  // namespace

int resolveIPv4(const std::string& host, std::string* dotted) {
    in_addr address{};
    const int rc = addressOf(host, &address);
    if (rc == 0 && dotted) *dotted = dottedOf(address);
    return rc;
}

bool isDottedIPv4(const std::string& text) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

// The header's values go to the system call unconverted, so they must match its constants.
static_assert(int{kShutdownRead} == int{SHUT_RD} && int{kShutdownWrite} == int{SHUT_WR} &&
              int{kShutdownBoth} == int{SHUT_RDWR});

TcpSocket::~TcpSocket() {
    close();
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    // Without this test, assigning a socket to itself would close it.
    if (this != &other) {
        close();
        m_nFd.store(other.m_nFd.exchange(-1));
    }
    return *this;
}

// The descriptor is stored only once everything has succeeded, so after any failure the object is
// closed, whatever it held before.
int TcpSocket::connect(const std::string& host, uint16_t port, const ConnectOptions& options) {
    close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (const int rc = addressOf(host, &address.sin_addr)) return rc;
    const int type = options.datagram ? SOCK_DGRAM : SOCK_STREAM;
    // Only a connect with a limit is made non-blocking and goes through finishConnect; without
    // one, the abort flag is not looked at.
    const bool stepped = options.timeoutMs >= 0;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | (stepped ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) {
        const int error = errno;
        if (options.socketError) *options.socketError = error;
        return error;
    }
    const int one = 1;
    if (options.noDelay) (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (options.reuseAddress) (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    int rc = 0;
    while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR && !stepped) continue;
        rc = errno;
        break;
    }
    if (stepped && (rc == EINPROGRESS || rc == EINTR)) rc = finishConnect(fd, options);
    // Back to blocking mode, since receive() with no wait limit relies on recv to block.
    if (rc == 0 && stepped)
        rc = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? 0 : errno;
    if (rc != 0) {
        ::close(fd);
        return rc;
    }
    m_nFd.store(fd);
    return 0;
}

int TcpSocket::waitReadable(int waitMs) {
    const int fd = m_nFd.load();
    if (fd < 0) return ENOTCONN;
    return pollFor(fd, POLLIN, waitMs);
}

int TcpSocket::receive(void* buffer, size_t capacity, size_t* received, int waitMs) {
    *received = 0;
    const int fd = m_nFd.load();
    if (fd < 0) return ENOTCONN;
    // A negative limit skips the poll, leaving recv to block by itself.
    if (waitMs >= 0)
        if (const int rc = pollFor(fd, POLLIN, waitMs)) return rc;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, capacity, 0);
        if (n >= 0) {
            *received = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int TcpSocket::sendAll(const void* bytes, size_t count, int timeoutMs, size_t* sent) {
    const auto start = Clock::now();
    const auto* data = static_cast<const char*>(bytes);
    size_t done = 0;
    int rc = 0;
    const int fd = m_nFd.load();
    if (fd < 0) rc = ENOTCONN;
    while (rc == 0 && done < count) {
        // MSG_DONTWAIT makes just this call non-blocking, so a full send buffer returns EAGAIN and
        // the wait happens in pollFor, under the limit, while the socket itself stays blocking.
        const int flags = MSG_NOSIGNAL | (timeoutMs >= 0 ? MSG_DONTWAIT : 0);
        const ssize_t n = ::send(fd, data + done, count - done, flags);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && timeoutMs >= 0) {
            rc = pollFor(fd, POLLOUT, leftOf(timeoutMs, start));
        } else {
            // A send that returns 0 is treated as a broken connection; otherwise the loop could
            // spin without progress.
            rc = n < 0 ? errno : EPIPE;
        }
    }
    // Written on every path, including a closed socket, where it is 0.
    if (sent) *sent = done;
    return rc;
}

void TcpSocket::setSystemTimeouts(int receiveMs, int sendMs) {
    const int fd = m_nFd.load();
    if (fd < 0) return;
    auto set = [fd](int option, int ms) {
        if (ms <= 0) return;
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
        timeval limit{ms / 1000, (ms % 1000) * 1000};
        (void)::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
    };
    set(SO_RCVTIMEO, receiveMs);
    set(SO_SNDTIMEO, sendMs);
}

std::string TcpSocket::localAddress() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // A closed socket passes -1, the call fails and the result is empty.
    if (::getsockname(m_nFd.load(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    return dottedOf(address.sin_addr);
}

std::string TcpSocket::peerAddress() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getpeername(m_nFd.load(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    return dottedOf(address.sin_addr);
}

void TcpSocket::setNoDelay(bool on) {
    const int fd = m_nFd.load();
    if (fd < 0) return;
    const int value = on ? 1 : 0;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

void TcpSocket::shutdown(int how) {
    shutdownDescriptor(m_nFd, how);
}

int TcpSocket::close() {
    return closeDescriptor(m_nFd);
}

TcpListener::~TcpListener() {
    close();
}

int TcpListener::listen(const std::string& address, uint16_t port, int backlog) {
    close();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // An empty address keeps INADDR_ANY from the line above; host names are not looked up here.
    if (!address.empty() && ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        return EINVAL;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, backlog) != 0) {
        // Saved before the close below, which may change errno.
        const int rc = errno;
        ::close(fd);
        return rc;
    }
    m_nFd.store(fd);
    return 0;
}

// Asks the system rather than remembering the argument, so a listener opened on port 0 gets its
// real port. Returns 0 when not listening.
uint16_t TcpListener::port() const {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(m_nFd.load(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) return 0;
    return ntohs(bound.sin_port);
}

int TcpListener::accept(TcpSocket* connection, int waitMs, std::string* peer) {
    const int fd = m_nFd.load();
    if (fd < 0) return ENOTCONN;
    if (waitMs >= 0)
        if (const int rc = pollFor(fd, POLLIN, waitMs)) return rc;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    int client;
    do {
        // SOCK_CLOEXEC is set in the same step as the accept, so a program started by another
        // thread meanwhile cannot inherit the connection.
        client = ::accept4(fd, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
    } while (client < 0 && errno == EINTR);
    if (client < 0) return errno;
    // The assignment below closes whatever socket `connection` still held.
    if (peer) *peer = dottedOf(address.sin_addr);
    *connection = TcpSocket(client);
    return 0;
}

void TcpListener::shutdown() {
    shutdownDescriptor(m_nFd, SHUT_RDWR);
}

int TcpListener::close() {
    return closeDescriptor(m_nFd);
}

}  // namespace kestrola::os
