#include "hardware/QVHardware/qvdftp.h"

#include <algorithm>
#include <chrono>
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

}  // namespace

QVdftp::QVdftp() {
    std::memset(m_Buffer, 0, sizeof m_Buffer);
}

QVdftp::~QVdftp() = default;

void QVdftp::Abort() {
    m_bAborted.store(true);
    m_Data.shutdown(kestrola::os::kShutdownBoth);
    m_Listen.shutdown();
    m_Control.shutdown(kestrola::os::kShutdownBoth);
}

void QVdftp::Reset() {
    m_Data.close();
    m_Listen.close();
    m_Control.close();
    m_bConnected = false;
    m_nMode = 1;
    m_bAborted.store(false);
}

bool QVdftp::Connect(const std::string& hostText, uint16_t port) {
    if (m_bConnected) return false;
    size_t first = 0;
    while (first < hostText.size() && hostText[first] == ' ') ++first;
    // Connecting in steps, so that Abort ends a connection attempt to a host
    // that does not answer.
    kestrola::os::ConnectOptions options;
    options.timeoutMs = kConnectTimeoutMs;
    options.abort = &m_bAborted;
    if (m_Control.connect(hostText.substr(first), port, options) != 0) return false;
    if (m_Control.waitReadable(kReplyTimeoutMs) != 0 || m_bAborted.load()) {
        m_Control.close();
        return false;
    }
    m_bConnected = true;
    readReply();
    return true;
}

bool QVdftp::sendCommand(const std::string& text) {
    return m_Control.sendAll(text.data(), text.size()) == 0;
}

int QVdftp::readLine(std::string* line) {
    line->clear();
    while (line->size() < 1024) {
        char c = 0;
        size_t n = 0;
        if (m_Control.receive(&c, 1, &n, kReplyTimeoutMs) != 0 || n == 0) return -1;
        line->push_back(c);
        if (c == '\n') break;
    }
    std::memcpy(m_Buffer, line->data(), std::min<size_t>(line->size(), 1024));
    m_Buffer[std::min<size_t>(line->size(), 1024)] = 0;
    // A line that starts with a minus sign holds no reply code: only a
    // failed read ends a reply with a negative value.
    return std::max(0, std::atoi(line->substr(0, 3).c_str()));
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
    // Listening before PORT goes out: servers may connect as soon as they
    // read it.
    const std::string local = m_Control.localAddress();
    if (local.empty() || m_Listen.listen("", 0, 1) != 0) {
        m_Listen.close();
        return false;
    }
    std::string host = local;
    std::replace(host.begin(), host.end(), '.', ',');
    const uint16_t port = m_Listen.port();
    char command[64];
    std::snprintf(command, sizeof command, "PORT %s,%d,%d\r\n", host.c_str(), port >> 8,
                  port & 0xFF);
    if (!sendCommand(command)) {
        m_Listen.close();
        return false;
    }
    if (readReply() >= 400 || m_nLastReply < 0) {
        m_Listen.close();
        return false;
    }
    return true;
}

bool QVdftp::acceptData() {
    // Only the server the client is logged on to may open the data
    // connection: one from another host is closed at once and the wait goes
    // on, so no file goes to a third party.
    const std::string server = m_Control.peerAddress();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    bool accepted = false;
    while (!accepted && m_Listen.isOpen() && !m_bAborted.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        kestrola::os::TcpSocket data;
        std::string peer;
        if (m_Listen.accept(&data, static_cast<int>(left.count()), &peer) != 0) break;
        if (server.empty() || peer != server) continue;  // `data` closes as it goes
        m_Data = std::move(data);
        accepted = true;
    }
    m_Listen.close();
    return accepted;
}

bool QVdftp::FileExists(const std::string& name) {
    if (name.empty() || !m_bConnected || !openDataConnection()) return false;
    sendCommand("RETR " + name + "\r\n");
    if (readReply() >= 400 || m_nLastReply < 0) {
        m_Listen.close();
        return false;
    }
    if (acceptData()) {
        m_Data.close();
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
        m_Listen.close();
        return false;
    }
    if (!acceptData()) return false;
    std::vector<char> block(1024);
    bool sent = true;
    while (file && sent) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize count = file.gcount();
        sent = m_Data.sendAll(block.data(), static_cast<size_t>(count)) == 0;
    }
    m_Data.close();
    if (!sent || m_bAborted.load()) return false;
    return readReply() > 0 && m_nLastReply < 400;
}

void QVdftp::Close() {
    if (!m_bConnected) return;
    sendCommand("quit\r\n");
    readReply();
    m_Control.close();
    m_bConnected = false;
}
