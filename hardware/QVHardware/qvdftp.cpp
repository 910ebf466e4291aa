#include "hardware/QVHardware/qvdftp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// How long a reply or a data connection may take before the client gives
// up on its own (a transfer thread is normally ended by Abort long before).
constexpr int kReplyTimeoutMs = 30000;
constexpr int kConnectTimeoutMs = 20000;

bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

QVdftp::QVdftp() {
    std::memset(m_Buffer, 0, sizeof m_Buffer);
}

QVdftp::~QVdftp() {
    closeSocket(m_nData);
    closeSocket(m_nListen);
    closeSocket(m_nControl);
}

void QVdftp::closeSocket(std::atomic<int>& fd) {
    const int old = fd.exchange(-1);
    if (old >= 0) ::close(old);
}

void QVdftp::Abort() {
    m_bAborted.store(true);
    for (auto* fd : {&m_nData, &m_nListen, &m_nControl}) {
        const int s = fd->load();
        if (s >= 0) ::shutdown(s, SHUT_RDWR);
    }
}

bool QVdftp::Connect(const std::string& hostText, uint16_t port) {
    if (m_bConnected) return false;
    size_t first = 0;
    while (first < hostText.size() && hostText[first] == ' ') ++first;
    const std::string host = hostText.substr(first);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!host.empty() && std::isdigit(static_cast<unsigned char>(host[0]))) {
        if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
    } else {
        addrinfo hints{}, *found = nullptr;
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
            return false;
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    // Connecting in steps, so that Abort ends a connection attempt to a host
    // that does not answer.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return false;
    bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        for (int waited = 0; waited < kConnectTimeoutMs && !m_bAborted.load(); waited += 100) {
            pollfd p{s, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int error = 0;
            socklen_t size = sizeof error;
            connected = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            break;
        }
    }
    if (!connected || m_bAborted.load()) {
        ::close(s);
        return false;
    }
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
    m_nControl.store(s);
    if (!waitReadable(s, kReplyTimeoutMs) || m_bAborted.load()) {
        closeSocket(m_nControl);
        return false;
    }
    m_bConnected = true;
    readReply();
    return true;
}

bool QVdftp::sendCommand(const std::string& text) {
    const int s = m_nControl.load();
    if (s < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(s, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int QVdftp::readLine(std::string* line) {
    line->clear();
    const int s = m_nControl.load();
    while (line->size() < 1024) {
        if (s < 0 || !waitReadable(s, kReplyTimeoutMs)) return -1;
        char c = 0;
        const ssize_t n = ::recv(s, &c, 1, 0);
        if (n <= 0) return -1;
        line->push_back(c);
        if (c == '\n') break;
    }
    std::memcpy(m_Buffer, line->data(), std::min<size_t>(line->size(), 1024));
    m_Buffer[std::min<size_t>(line->size(), 1024)] = 0;
    return std::atoi(line->substr(0, 3).c_str());
}

int QVdftp::readReply() {
    std::string line;
    for (;;) {
        const int code = readLine(&line);
        if (code < 0) return m_nLastReply = code;
        if (code > 0 && (line.size() < 4 || line[3] != '-')) return m_nLastReply = code;
    }
}

void QVdftp::Login(const std::string& user, const std::string& password) {
    if (!m_bConnected) return;
    sendCommand("USER " + user + "\r\n");
    readReply();
    sendCommand("PASS " + password + "\r\n");
    readReply();
}

void QVdftp::SetBinary() {
    if (!m_bConnected) return;
    sendCommand("TYPE I\r\n");
    readReply();
    m_nMode = 0;
}

bool QVdftp::openDataConnection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    sockaddr_in local{}, bound{};
    socklen_t size = sizeof local, boundSize = sizeof bound;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(m_nControl.load(), reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0) {
        ::close(listener);
        return false;
    }
    // Listening before PORT goes out: servers may connect as soon as they
    // read it.
    if (::listen(listener, 1) != 0) {
        ::close(listener);
        return false;
    }
    m_nListen.store(listener);
    const uint32_t ip = ntohl(local.sin_addr.s_addr);
    const uint16_t port = ntohs(bound.sin_port);
    char command[64];
    std::snprintf(command, sizeof command, "PORT %d,%d,%d,%d,%d,%d\r\n", (ip >> 24) & 0xFF,
                  (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, port >> 8, port & 0xFF);
    if (!sendCommand(command)) {
        closeSocket(m_nListen);
        return false;
    }
    if (readReply() >= 400 || m_nLastReply < 0) {
        closeSocket(m_nListen);
        return false;
    }
    return true;
}

int QVdftp::acceptData() {
    const int listener = m_nListen.load();
    int data = -1;
    if (listener >= 0 && waitReadable(listener, kReplyTimeoutMs) && !m_bAborted.load())
        data = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    closeSocket(m_nListen);
    if (data >= 0) m_nData.store(data);
    return data;
}

bool QVdftp::FileExists(const std::string& name) {
    if (name.empty() || !m_bConnected || !openDataConnection()) return false;
    sendCommand("RETR " + name + "\r\n");
    if (readReply() >= 400 || m_nLastReply < 0) {
        closeSocket(m_nListen);
        return false;
    }
    if (acceptData() >= 0) {
        closeSocket(m_nData);
        readReply();
    }
    return true;
}

bool QVdftp::PutFile(const std::string& localPath, const std::string& remoteName) {
    if (localPath.empty() || !m_bConnected) return false;
    std::ifstream file(localPath, m_nMode == 0 ? std::ios::binary : std::ios::in);
    if (!file) return false;
    if (!openDataConnection()) return false;
    sendCommand("STOR " + (remoteName.empty() ? localPath : remoteName) + "\r\n");
    // A refused store opens no data connection to wait for.
    if (readReply() >= 400 || m_nLastReply < 0) {
        closeSocket(m_nListen);
        return false;
    }
    if (acceptData() < 0) return false;
    std::vector<char> block(1024);
    bool sent = true;
    while (file && sent) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize count = file.gcount();
        std::streamsize done = 0;
        while (done < count) {
            const ssize_t n = ::send(m_nData.load(), block.data() + done,
                                     static_cast<size_t>(count - done), MSG_NOSIGNAL);
            if (n <= 0) {
                sent = false;
                break;
            }
            done += n;
        }
    }
    closeSocket(m_nData);
    if (!sent || m_bAborted.load()) return false;
    return readReply() > 0 && m_nLastReply < 400;
}

void QVdftp::Close() {
    if (!m_bConnected) return;
    sendCommand("quit\r\n");
    readReply();
    closeSocket(m_nControl);
    m_bConnected = false;
}
