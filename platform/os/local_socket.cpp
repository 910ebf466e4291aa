#include "platform/os/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrola::os {

namespace {

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

int closeDescriptor(std::atomic<int>& fd) {
    const int open = fd.exchange(-1);
    if (open < 0) return 0;
    return ::close(open) == 0 ? 0 : errno;
}

}  // namespace

LocalConnection::~LocalConnection() {
    close();
}

LocalConnection& LocalConnection::operator=(LocalConnection&& other) noexcept {
    if (this != &other) {
        close();
        m_nFd.store(other.m_nFd.exchange(-1));
    }
    return *this;
}

int LocalConnection::connect(const std::filesystem::path& path) {
    close();
    sockaddr_un address{};
    if (!fillAddress(path, address)) return ENAMETOOLONG;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        rc = errno;
        ::close(fd);
        return rc;
    }
    m_nFd.store(fd);
    return 0;
}

bool LocalConnection::peerIsSameUser() const {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(m_nFd.load(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

int LocalConnection::sendAll(const void* bytes, size_t count) {
    const int fd = m_nFd.load();
    if (fd < 0) return ENOTCONN;
    const auto* data = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t sent = ::send(fd, data, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return sent < 0 ? errno : EPIPE;
        data += sent;
        count -= static_cast<size_t>(sent);
    }
    return 0;
}

int LocalConnection::receiveAll(std::string* bytes, size_t limit, int waitMs) {
    bytes->clear();
    const int fd = m_nFd.load();
    if (fd < 0) return ENOTCONN;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        bytes->append(buffer, static_cast<size_t>(got));
        if (bytes->size() > limit) return EMSGSIZE;
    }
}

int LocalConnection::close() {
    return closeDescriptor(m_nFd);
}

LocalListener::~LocalListener() {
    close();
}

int LocalListener::listen(const std::filesystem::path& path, int backlog) {
    close();
    sockaddr_un address{};
    if (!fillAddress(path, address)) return ENAMETOOLONG;
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 || ::pipe2(m_aWake, O_CLOEXEC) != 0) {
        const int rc = errno;
        ::close(fd);
        ::unlink(path.c_str());
        m_aWake[0] = m_aWake[1] = -1;
        return rc;
    }
    m_Path = path;
    m_nFd.store(fd);
    return 0;
}

int LocalListener::accept(LocalConnection* connection) {
    for (;;) {
        const int fd = m_nFd.load();
        if (fd < 0) return ENOTCONN;
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_aWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (fds[1].revents) return ECANCELED;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return errno;
        }
        *connection = LocalConnection(client);
        return 0;
    }
}

void LocalListener::wake() {
    if (m_aWake[1] < 0) return;
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_aWake[1], &stop, 1);
}

void LocalListener::close() {
    const bool listened = m_nFd.load() >= 0;
    closeDescriptor(m_nFd);
    for (int& fd : m_aWake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (listened && !m_Path.empty()) ::unlink(m_Path.c_str());
    m_Path.clear();
}

}  // namespace kestrola::os
