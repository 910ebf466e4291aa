#pragma once
// QVdftp, the small FTP client of the networked detectors' start-up check:
// one control connection (RFC 959), active-mode data connections, and just
// the operations the check uses.
//
// A transfer on another thread can be ended from the waiting thread with
// Abort: it shuts the sockets down, so every blocking call of the transfer
// returns at once and the thread can be joined. Every failure of a socket
// (platform/os/tcp_socket.h) is a false result or a negative reply code.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/os/tcp_socket.h"

class QVdftp {
public:
    QVdftp();
    virtual ~QVdftp();
    QVdftp(const QVdftp&) = delete;
    QVdftp& operator=(const QVdftp&) = delete;

    // POSIX sockets need no start-up; kept for the check's order of steps.
    bool InitWinsock() { return true; }
    // Leading blanks are skipped; a dotted IPv4 address or a host name.
    bool Connect(const std::string& host, uint16_t port = 21);
    void Login(const std::string& user, const std::string& password);
    void SetBinary();
    bool FileExists(const std::string& name);
    bool PutFile(const std::string& localPath, const std::string& remoteName);
    void Close();
    // From any thread: ends whatever the client is blocked in.
    void Abort();
    // After an abort, once nothing uses the client any longer: closes every
    // connection and forgets the abort, so that the client can connect again.
    void Reset();
    bool IsConnected() const { return m_bConnected; }
    // The code of the last reply read (negative after a read failure).
    int LastReply() const { return m_nLastReply; }

private:
    bool sendCommand(const std::string& text);
    int readReply();
    int readLine(std::string* line);
    bool openDataConnection();
    bool acceptData();

    char m_Buffer[1025];
    kestrola::os::TcpSocket m_Control, m_Data;
    kestrola::os::TcpListener m_Listen;
    int m_nMode = 1;  // 1 text, 0 binary
    bool m_bConnected = false;
    std::atomic<bool> m_bAborted{false};
    int m_nLastReply = 0;
};
