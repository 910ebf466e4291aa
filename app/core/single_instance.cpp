#include "app/core/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

bool SamePeerUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

CVQSingleInstance::~CVQSingleInstance() {
    Release();
}

std::filesystem::path CVQSingleInstance::Folder() const {
    return m_Folder.empty() ? kestrola::os::runtimeFolder() : m_Folder;
}

std::filesystem::path CVQSingleInstance::SocketPath(const std::string& name) const {
    return Folder() / (name + ".socket");
}

bool CVQSingleInstance::Acquire(const std::string& name, Receiver receiver) {
    if (!m_Lock.acquireIn(Folder(), name)) return false;
    m_Receiver = std::move(receiver);
    m_Socket = SocketPath(name);
    sockaddr_un address{};
    if (!FillAddress(m_Socket, address)) return true;  // held, but nobody can hand over
    ::unlink(m_Socket.c_str());  // a socket left by an instance that died; we hold the lock
    m_nListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nListener < 0) return true;
    if (::bind(m_nListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_nListener, 4) != 0 || ::pipe2(m_aWake, O_CLOEXEC) != 0) {
        ::close(m_nListener);
        m_nListener = -1;
        return true;
    }
    m_Thread = std::thread([this] { Listen(); });
    return true;
}

void CVQSingleInstance::Listen() {
    for (;;) {
        pollfd fds[2] = {{m_nListener, POLLIN, 0}, {m_aWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int connection = ::accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Serve(connection);
        ::close(connection);
    }
}

// A name is a length word (4 bytes, little-endian) followed by its UTF-8 bytes.
void CVQSingleInstance::Serve(int connection) {
    if (!SamePeerUser(connection)) return;
    timeval timeout{2, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > kMaxName + 4) return;
    }
    if (bytes.size() < 4) return;
    const uint32_t size = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
                          static_cast<uint8_t>(bytes[2]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
    if (size != bytes.size() - 4) return;  // cut short: nothing is taken
    if (m_Receiver) m_Receiver(kestrola::os::utf8ToUtf16(bytes.substr(4)));
}

bool CVQSingleInstance::HandOff(const std::string& name, const std::u16string& file) {
    sockaddr_un address{};
    if (!FillAddress(SocketPath(name), address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string text = kestrola::os::utf16ToUtf8(file);
    if (ok && text.size() <= kMaxName) {
        const uint32_t size = static_cast<uint32_t>(text.size());
        const char header[4] = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
        ok = SendAll(fd, header, 4) && SendAll(fd, text.data(), text.size());
    } else {
        ok = false;
    }
    ::close(fd);
    return ok;
}

void CVQSingleInstance::Release() {
    if (m_Thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_aWake[1], &stop, 1);
        m_Thread.join();
    }
    for (int* fd : {&m_nListener, &m_aWake[0], &m_aWake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!m_Socket.empty() && m_Lock.held()) ::unlink(m_Socket.c_str());
    m_Socket.clear();
    m_Lock.release();
}
