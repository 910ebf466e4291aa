// The AFM link's server: one thread owns the listener and the one client
// connection, polls them together with a wake-up descriptor, collects request
// lines (at most kMaxLine bytes each) and runs each command on that thread.
// It listens on the loopback address unless the settings name another.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include "afm_link.h"
#include "platform/os/win_constants.h"

namespace kestrola::afm {

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

bool PeerAllowed(const std::string& peer, const std::string& allowed) {
    std::istringstream list(allowed);
    for (std::string entry; std::getline(list, entry, ',');) {
        while (!entry.empty() && entry.front() == ' ') entry.erase(entry.begin());
        while (!entry.empty() && entry.back() == ' ') entry.pop_back();
        if (!entry.empty() && entry == peer) return true;
    }
    return false;
}

// Cuts a received line at its CR LF and takes off its leading id (the word
// before the first space; none when the line has no space).
std::string TakeId(std::string line, std::string* id) {
    const size_t crlf = line.find("\r\n");
    if (crlf != std::string::npos) line.resize(crlf);
    const size_t space = line.find(' ');
    if (space == std::string::npos) {
        id->clear();
    } else {
        *id = line.substr(0, space);
        line.erase(0, space + 1);
    }
    return line;
}

// Takes the next space-separated word off the line (the rest when no space is left).
std::string TakeWord(std::string* line) {
    const size_t at = line->find(' ');
    std::string word = at == std::string::npos ? *line : line->substr(0, at);
    *line = at == std::string::npos ? std::string() : line->substr(at + 1);
    return word;
}

}  // namespace

void Communication::SetServerState(int32_t state, const std::string& reason) {
    m_serverState = state;
    const CVQVar device = Device();
    device["ServerState"] = state;
    device["ServerError"] = reason.c_str();
}

void Communication::StartServer() {
    if (m_serverThread.joinable() && std::this_thread::get_id() == m_serverThread.get_id()) return;
    StopServer();
    if (m_wakeFd < 0) m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_serverLoop = true;
    // Counted by the program while it runs, so that its shutdown waits for it.
    if (m_root) m_root->RootCall(VQR_THREAD_COUNT, &m_ctxServer, 1, 0, nullptr, nullptr, nullptr, nullptr);
    m_serverThread = std::thread([this] {
        GuardedServerLoop();
        if (m_root) m_root->RootCall(VQR_THREAD_COUNT, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr);
    });
}

void Communication::GuardedServerLoop() {
    try {
        ServerLoop();
    } catch (...) {
        // What a command threw ends this run of the server, not the program:
        // the user is told, and the panel's start listens again.
        m_client.close();
        m_listener.close();
        m_clientGone = true;
        SetServerState(0, "stopped by an exception");
        WriteCommandLog(0, "Exception: server stopped");
        if (m_root)
            m_root->ShowMessage("RunVEVIrezuv", &m_ctxServer, "Exception", MB_OK, 0, 0, 0, 0);
    }
}

void Communication::Wake() {
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    m_flagChanged.notify_all();
}

void Communication::StopServer() {
    m_serverLoop = false;
    // An acquisition the server thread waits for ends with it; with none
    // running, other work under the program's context is left alone.
    if (m_serverThread.joinable() && m_acquiring.load() && m_ctxServer.m_pStopWord)
        m_ctxServer.m_pStopWord->fetch_or(m_ctxServer.m_nStopMask);
    { std::lock_guard guard(m_flagLock); }
    Wake();
    if (m_serverThread.joinable() && std::this_thread::get_id() != m_serverThread.get_id())
        m_serverThread.join();
}

bool Communication::StartListening() {
    m_listener.close();
    const int32_t port = Device()["Port"];
    if (port <= 0 || port > 65535) {
        SetServerState(0, "no port configured");
        WriteCommandLog(0, "Cannot listen: no port configured");
        return false;
    }
    const CVQVar configured = Device()["Address"];
    std::string address = configured.Exists() ? configured.GetString().c_str() : "";
    if (address.empty()) address = "127.0.0.1";
    const int error = m_listener.listen(address, static_cast<uint16_t>(port), 5);
    if (error != 0) {
        const std::string reason =
            "port " + std::to_string(port) + " on " + address + ": " +
            (error == EINVAL ? std::string("not a valid address") : Reason(error));
        SetServerState(0, reason);
        WriteCommandLog(0, "Cannot listen on " + reason);
        return false;
    }
    SetServerState(1, "");
    WriteCommandLog(0, "Waiting for connection..");
    return true;
}

void Communication::Accept() {
    os::TcpSocket connection;
    std::string peer;
    if (m_listener.accept(&connection, 0, &peer) != 0) return;
    const CVQVar allowed = Device()["AllowedPeers"];
    const std::string list = allowed.Exists() ? allowed.GetString().c_str() : "127.0.0.1";
    if (!PeerAllowed(peer, list)) {
        WriteCommandLog(0, "Refused connection from " + peer);
        connection.close();
        return;
    }
    WriteCommandLog(0, "Accepting connection");
    m_threePoint = 0;
    m_listReceiving = 0;
    SetFlag("KESTOInProgress", 0);
    // A session does not start stopped by the last one's log-out (which
    // stops the work under the server context).
    if (m_ctxServer.m_pStopWord) m_ctxServer.m_pStopWord->fetch_and(~m_ctxServer.m_nStopMask);
    for (int i = 0; i < 10; ++i) m_mapTitles[i].clear();
    m_client = std::move(connection);
    // Replies are small and awaited one by one: no coalescing delay.
    m_client.setNoDelay(true);
    m_pending.clear();
    m_dropping = false;
    m_clientGone = false;
    // One client at a time: the listener closes until this one leaves.
    m_listener.close();
    SendLine(kGreeting);
}

void Communication::CloseClient(const char* why) {
    if (why) WriteCommandLog(0, why);
    m_client.close();
    m_clientGone = true;
    m_pending.clear();
    m_listReceiving = 0;
    m_flagChanged.notify_all();
    // A fast map does not outlive its client: the sequencer's wait ends.
    if (Flag("KESTOInProgress") == 1) StopKesto();
}

bool Communication::ClientGone() {
    if (m_clientGone.load()) return true;
    if (!m_client.isOpen()) return true;
    pollfd fd{m_client.fd(), POLLRDHUP, 0};
    if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        m_clientGone = true;
        return true;
    }
    return false;
}

void Communication::ServerLoop() {
    if (!StartListening()) {
        // Stays stopped until a start request; the reason is on the page.
    }
    while (m_serverLoop.load()) {
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
        if (m_client.isOpen())
            fds[1].fd = m_client.fd();
        else if (m_listener.isOpen())
            fds[1].fd = m_listener.fd();
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
        if (!m_serverLoop.load()) break;
        if (fds[1].fd < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (!m_client.isOpen()) {
            Accept();
            continue;
        }
        if (!ReceiveLines()) {
            if (m_client.isOpen()) CloseClient("Connection closed");
            StartListening();
        }
    }
    m_client.close();
    m_listener.close();
    SetServerState(0, "");
    WriteCommandLog(0, "Server Stopped");
}

bool Communication::ReceiveLines() {
    char buffer[100000];
    size_t received = 0;
    const int error = m_client.receive(buffer, sizeof buffer, &received, 0);
    if (error == ETIMEDOUT) return true;
    if (error != 0 || received == 0) return false;
    size_t start = 0;
    for (size_t i = 0; i < received; ++i) {
        if (buffer[i] != '\n') continue;
        if (!m_dropping) m_pending.append(buffer + start, i + 1 - start);
        start = i + 1;
        const bool dropped = m_dropping;
        m_dropping = false;
        std::string line;
        line.swap(m_pending);
        if (dropped) continue;
        // A line ends with CR LF; a lone LF ends it too.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        Dispatch(line);
        if (!m_client.isOpen()) return true;  // logged out
    }
    if (start < received && !m_dropping) m_pending.append(buffer + start, received - start);
    if (m_pending.size() > kMaxLine) {
        WriteCommandLog(0, "Request line longer than 1 MiB");
        SendLine("Error 601 Line too long");
        m_pending.clear();
        CloseClient(nullptr);
        return false;
    }
    return true;
}

void Communication::SendLine(const std::string& text) {
    SendOnly(text);
    TraceSent(text);
}

void Communication::SendOnly(const std::string& text) {
    if (m_client.isOpen()) {
        const std::string line = text + "\r\n";
        m_client.sendAll(line.data(), line.size(), 10000);
    }
}

void Communication::TraceSent(const std::string& text) {
    std::string log = "Sending : " + text;
    if (m_fullTrace == 0 && log.size() > 100) log.resize(100);
    WriteCommandLog(0, log);
}

void Communication::SendRaw(const void* bytes, size_t count) {
    if (m_client.isOpen()) m_client.sendAll(bytes, count, 10000);
}

void Communication::SplitCommand(std::string line) {
    line = TakeId(std::move(line), &m_id);
    m_command = TakeWord(&line);
    int count = 0;
    while (count < kMaxArgs - 1) {
        const size_t at = line.find(' ');
        if (at == std::string::npos) break;
        m_args[count++] = line.substr(0, at);
        line.erase(0, at + 1);
    }
    if (!line.empty()) m_args[count++] = line;
    m_argCount = std::to_string(count);
    for (int i = count; i < kMaxArgs; ++i) m_args[i].clear();
}

void Communication::SplitNumbers(std::string line) {
    line = TakeId(std::move(line), &m_id);
    m_command = TakeWord(&line);
    m_args[0] = TakeWord(&line);
    m_values.clear();
    while (!line.empty()) {
        const std::string t = TakeWord(&line);
        // Read as a float itself: a number past the float range becomes an
        // infinity, never a double narrowed out of range.
        m_values.push_back(std::strtof(t.c_str(), nullptr));
    }
    m_argCount = std::to_string(m_values.size());
    for (int i = 1; i < kMaxArgs; ++i) m_args[i].clear();
}

}  // namespace kestrola::afm
