#pragma once
// Local (Unix-domain) stream sockets between processes of one machine: a
// listener on a socket file and the connections to it, over POSIX. Results
// are 0 or an errno value, as for the TCP sockets (tcp_socket.h); EINTR is
// never returned and a send never raises SIGPIPE.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>

namespace kestrola::os {

class LocalConnection {
public:
    LocalConnection() = default;
    ~LocalConnection();
    LocalConnection(LocalConnection&& other) noexcept : m_nFd(other.m_nFd.exchange(-1)) {}
    LocalConnection& operator=(LocalConnection&& other) noexcept;
    LocalConnection(const LocalConnection&) = delete;
    LocalConnection& operator=(const LocalConnection&) = delete;

    // Closes what was open, then connects to the socket file; ENAMETOOLONG
    // when the path does not fit a socket address.
    int connect(const std::filesystem::path& path);
    bool isOpen() const { return m_nFd.load() >= 0; }
    // Whether the process at the other end runs as this process's user.
    bool peerIsSameUser() const;
    int sendAll(const void* bytes, size_t count);
    // Reads until the peer closes: 0 then. ETIMEDOUT when no byte came for
    // waitMs, EMSGSIZE as soon as more than `limit` bytes came; *bytes holds
    // what arrived in every case.
    int receiveAll(std::string* bytes, size_t limit, int waitMs);
    int close();

private:
    friend class LocalListener;
    explicit LocalConnection(int fd) : m_nFd(fd) {}
    std::atomic<int> m_nFd{-1};
};

class LocalListener {
public:
    LocalListener() = default;
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Listens on a socket file at path, replacing one a process that ended
    // left there: the caller makes sure the name is its own (a lock file).
    // ENAMETOOLONG when the path does not fit a socket address.
    int listen(const std::filesystem::path& path, int backlog);
    bool isOpen() const { return m_nFd.load() >= 0; }
    // Waits for the next connection and takes it; ECANCELED once wake() was
    // called (from any thread), also for a wait that began before.
    int accept(LocalConnection* connection);
    void wake();
    // Stops listening and removes the socket file.
    void close();

private:
    std::atomic<int> m_nFd{-1};
    int m_aWake[2] = {-1, -1};
    std::filesystem::path m_Path;
};

}  // namespace kestrola::os
