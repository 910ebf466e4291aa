#pragma once
// VQNetwork: the web access module. One object, CVQHTTP, carries both roles:
// the built-in HTTP server that lets a browser look at the running
// instrument, and the HTTP client behind the commands "GETRequest",
// "POSTRequest" and "DownloadFile".
//
// The server listens on the loopback address unless told otherwise, serves
// every connection on its own short-lived thread with time-outs (a silent
// peer holds up nobody), and shows anything beyond the status line only to a
// peer that presents the configured access token.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/tcp_socket.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Limits of the client role.
inline constexpr size_t kAnswerLimit = 10000;                // GET and POST answers
inline constexpr size_t kDownloadLimit = 20u * 1024 * 1024;  // downloads
inline constexpr size_t kPostBodyLimit = 10u * 1024 * 1024;  // multipart bodies
inline constexpr int kClientReceiveTimeoutMs = 30000;

// Limits of the server role.
inline constexpr size_t kRequestLimit = 100000;
inline constexpr int kDefaultServerPort = 8080;
inline constexpr int kMaxConnections = 32;
// Connections of one peer that have not sent their whole request head yet.
inline constexpr int kMaxIdleHeadsPerPeer = 4;
// The name each connection's answering thread carries (at most 15 letters).
inline constexpr const char* kAnswerThreadName = "HTTP answer";

class CVQJobQueue;

class CVQHTTP {
public:
    CVQHTTP();
    ~CVQHTTP();
    CVQHTTP(const CVQHTTP&) = delete;
    CVQHTTP& operator=(const CVQHTTP&) = delete;

    // ---- client (the caller's thread) ----
    int32_t Resolve(const std::string& host, CVQStatus* ctx);
    int32_t Connect();
    int32_t Disconnect();
    int32_t Send(const char* block, size_t length);
    // 0 when the peer closed or the buffer is full; E_FAIL on an error or
    // time-out. count holds what arrived either way.
    int32_t Receive(char* buffer, size_t capacity, size_t* count);

    // ---- server (the server thread and its connection threads) ----
    // Serves until the loop flag is cleared; returns 0.
    int32_t RunWebServer();
    int32_t StopServer();
    // Stores the path of the request's GET line; false when it has none.
    bool ParseRequest(const std::string& text);
    // Whole answer for one request text from one peer.
    void Answer(kestrola::os::TcpSocket& connection, const std::string& request,
                const std::string& peer);

    kestrola::os::TcpSocket m_ClientSocket;
    int32_t m_bClientConnected = 0;
    // The call whose command resolved the host: its parameter tree holds the
    // address and port the connection goes to (null outside a command).
    const CVQStatus* m_pClientCtx = nullptr;
    CVQStatus m_KeptStatus{};
    std::vector<char> m_FileBuffer;  // bytes sent after the answer text
    std::atomic<uint64_t> m_nServerThread{0};
    std::atomic<int32_t> m_bLoop{0};
    // The port actually listened on (tests ask for port 0 and read it back).
    std::atomic<int32_t> m_nBoundPort{0};
    // The server thread's queue: its stop word ends the server too.
    std::atomic<const CVQJobQueue*> m_pQueue{nullptr};

private:
    bool StartListening();
    void Serve(kestrola::os::TcpSocket connection, std::string peer);
    void NoteConnectedUser(const std::string& peer);
    // Joins the connection threads that ended, or all of them.
    void ReapConnections(bool all);

    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        // Set once the request head is read (or reading it ended).
        std::shared_ptr<std::atomic<bool>> headRead;
        std::shared_ptr<kestrola::os::TcpSocket> socket;
        std::string peer;      // the numeric address
        bool dropped = false;  // closed to make room
        bool Idle() const { return !dropped && !done->load() && !headRead->load(); }
    };
    // Makes room for a new connection from `peer`: that peer's oldest idle
    // head goes when it holds its share, any peer's oldest when the server is
    // full. False when every slot is answering.
    bool MakeRoom(const std::string& peer);
    void Drop(Connection& connection);

    kestrola::os::TcpListener m_Listen;
    int m_WakePipe[2] = {-1, -1};
    // One request at a time between reading the request and taking its answer
    // out of the tree: the answer travels through shared tree nodes.
    std::mutex m_RequestLock;
    std::mutex m_ConnLock;  // guards m_OpenConnections
    std::set<kestrola::os::TcpSocket*> m_OpenConnections;
    std::vector<Connection> m_Connections;  // the server thread's own
};

// Module state (network_entry.cpp).
IVQRoot* NetworkRoot();
int32_t NetworkKey();
CVQHTTP& Http();
CVQVar ParamsNode(const CVQStatus* ctx);  // "Params"/VQNetwork
CVQVar SetupNode(const CVQStatus* ctx);   // "Setup"/VQNetwork (configuration root)
CVQVar DeviceNode(const CVQStatus* ctx);  // "Hardware"/"Devices"/VQNetwork

// Splits at every occurrence of the separator: n separators give n + 1 pieces.
int32_t SplitText(const std::string& text, const std::string& separator,
                  std::vector<std::string>& pieces);
// One time-stamped line appended to the HTTP log, when its folder exists.
void WriteHttpLog(const std::string& text);

// Texts without regard to ASCII letter case.
std::string LowerAscii(std::string text);
bool EndsWithNoCase(const std::string& text, const char* tail);
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with);
std::string Trim(const std::string& text);
// Equal texts, in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b);

// Web pages (web_pages.cpp): fills the answer nodes for the stored path.
void ProcessRequest(CVQStatus* ctx, CVQHTTP* http);
std::string FillStatusPage(CVQStatus* ctx, const std::string& pageTemplate);
std::string MotorText(CVQStatus* ctx, const char* motor);
// The request path as a file below the web folder: percent escapes decoded,
// and empty when it would leave the folder ("..", backslashes, drive
// letters, NUL, a doubled leading slash).
bool ConfinedWebPath(const std::string& path, std::string* decoded);
// True for what anyone may see without the token: the status line and the
// style sheet.
bool IsPublicPath(const std::string& path);

// Client commands (http_client.cpp).
int32_t HttpGet(const std::string& host, CVQStatus* ctx, const std::string& path, int32_t port);
int32_t HttpPost(const std::string& path, const std::string& fields, const std::string& host,
                 int32_t port, const std::string& files, CVQStatus* ctx);
int32_t HttpDownload(const std::string& path, const std::string& filePath, const std::string& host,
                     int32_t port, CVQStatus* ctx);
