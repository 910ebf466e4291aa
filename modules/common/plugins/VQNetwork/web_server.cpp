// The web server: one listening socket on the server thread, one short
// thread per connection. A connection has a few seconds to send its request
// and is closed after its answer; peers are recorded by their numeric
// address (no name look-ups, which could hang the server on a slow resolver).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "modules/common/plugins/VQNetwork/network.h"
#include "platform/os/clock.h"
#include "platform/os/base64.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"

namespace {

constexpr int kRequestTimeoutMs = 10000;  // whole request, however it trickles in
constexpr int kSendTimeoutMs = 10000;
constexpr int kPollMs = 200;

// The clock of the request deadlines: the steady clock, which a test may move
// on (VQNetworkMoveClockForTests) so that a time-out comes without waiting.
std::atomic<int64_t> clockOffsetMs{0};

std::chrono::steady_clock::time_point Now() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(clockOffsetMs.load());
}

std::string NodeText(const CVQVar& node) {
    return node.GetString().c_str();
}

std::string PlainAnswer(const char* status, const std::string& extraHeaders,
                        const std::string& body) {
    return std::string("HTTP/1.1 ") + status + "\nServer: Kestrola 6\nConnection: close\n" +
           extraHeaders + "Content-Type: text/plain\n\n" + body;
}

void SendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) continue;
            return;  // the peer went away or stopped reading: nothing more to do
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
}

bool HeaderEnded(const std::string& text) {
    return text.find("\r\n\r\n") != std::string::npos || text.find("\n\n") != std::string::npos;
}

// Reads one request: up to the empty line after its headers, the size limit,
// the peer's close, or the deadline (complete is false then).
std::string ReadRequest(int fd, bool* complete) {
    std::string text;
    const auto deadline = Now() + std::chrono::milliseconds(kRequestTimeoutMs);
    char buffer[4096];
    while (text.size() < kRequestLimit && !HeaderEnded(text)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now()).count();
        if (left <= 0) break;
        pollfd wait{fd, POLLIN, 0};
        // In steps, so that the deadline is looked at again when the clock moved.
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<int64_t>(left, kPollMs)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        const ssize_t got =
            ::recv(fd, buffer, std::min(sizeof buffer, kRequestLimit - text.size()), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    *complete = text.size() >= kRequestLimit || HeaderEnded(text);
    // The request text ends at its first zero byte.
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

// The value of one header line of the request, without regard to the
// name's letter case; empty when absent.
std::string HeaderValue(const std::string& request, const char* name) {
    std::vector<std::string> lines;
    SplitText(ReplaceAll(request, "\r", ""), "\n", lines);
    const std::string wanted = LowerAscii(name) + ":";
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) break;
        if (LowerAscii(lines[i].substr(0, wanted.size())) == wanted)
            return Trim(lines[i].substr(wanted.size()));
    }
    return {};
}

// The access token of the settings, sent as a bearer token or as the
// password of Basic authentication (any user name), so that a browser can
// ask its user for it.
bool Authorized(const std::string& request, const CVQStatus* ctx) {
    const std::string token = NodeText(SetupNode(ctx)["AccessToken"]);
    if (token.empty()) return false;
    const std::string value = HeaderValue(request, "Authorization");
    const size_t space = value.find(' ');
    if (space == std::string::npos) return false;
    const std::string scheme = LowerAscii(value.substr(0, space));
    const std::string credentials = Trim(value.substr(space + 1));
    if (scheme == "bearer") return SameSecret(token, credentials);
    if (scheme == "basic") {
        const std::string pair = kestrola::os::decodeBase64(credentials);
        const size_t colon = pair.find(':');
        return colon != std::string::npos && SameSecret(token, pair.substr(colon + 1));
    }
    return false;
}

std::string PeerAddress(const sockaddr_storage& address, socklen_t length) {
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                      nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

}  // namespace

// Test hook: moves the clock of the request deadlines `ms` on.
VQ_MODULE_EXPORT void VQNetworkMoveClockForTests(int32_t ms) {
    clockOffsetMs += ms;
}

CVQHTTP::CVQHTTP() {
    if (::pipe2(m_WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) m_WakePipe[0] = m_WakePipe[1] = -1;
}

CVQHTTP::~CVQHTTP() {
    for (int& fd : m_WakePipe)
        if (fd >= 0) ::close(std::exchange(fd, -1));
}

bool CVQHTTP::StartListening() {
    CVQStatus* ctx = &m_KeptStatus;
    const CVQVar device = DeviceNode(ctx);
    int32_t port = device["Port"].Get(0);
    if (port <= 0 || port > 65535) {
        port = kDefaultServerPort;
        device["Port"] = port;
    }
    std::string address = NodeText(device["Address"]);
    if (address.empty()) address = "127.0.0.1";
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    IVQRoot* root = NetworkRoot();
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        if (root)
            root->ReportError("Web access", 0,
                              ("The web server's address \"" + address + "\" is not valid").c_str(),
                              0, 0, ctx, 0);
        return false;
    }
    m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (m_hListen >= 0) ::setsockopt(m_hListen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (m_hListen < 0 ||
        ::bind(m_hListen, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(m_hListen, 16) != 0) {
        const std::string reason = std::strerror(errno);
        if (m_hListen >= 0) ::close(std::exchange(m_hListen, -1));
        if (root)
            root->ReportError("Web access", 0,
                              ("The web server cannot listen on " + address + ":" +
                               std::to_string(port) + ": " + reason)
                                  .c_str(),
                              0, 0, ctx, 0);
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&bound), &length);
    m_nBoundPort = ntohs(bound.sin_port);
    WriteHttpLog("Waiting for connection..");
    return true;
}

int32_t CVQHTTP::RunWebServer() {
    m_bLoop = 1;
    m_nServerThread =
        static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    if (!StartListening()) m_bLoop = 0;
    while (m_bLoop.load() && !(m_pQueue.load() && m_pQueue.load()->IsStopped())) {
        pollfd waits[2] = {{m_hListen, POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
        const int ready = ::poll(waits, m_WakePipe[0] >= 0 ? 2 : 1, kPollMs);
        ReapConnections(false);
        if (ready <= 0) continue;
        if (waits[1].revents & POLLIN) {
            char drain[64];
            while (::read(m_WakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        if (!(waits[0].revents & POLLIN)) continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd =
            ::accept4(m_hListen, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) continue;
        WriteHttpLog("Accepting connection");
        Serve(fd, PeerAddress(address, length));
    }
    // Closing: no new connections, and the open ones are cut short.
    if (m_hListen >= 0) ::close(std::exchange(m_hListen, -1));
    m_nBoundPort = 0;
    {
        std::lock_guard guard(m_ConnLock);
        for (int fd : m_OpenConnections) ::shutdown(fd, SHUT_RDWR);
    }
    ReapConnections(true);
    WriteHttpLog("Server Stopped");
    return 0;
}

int32_t CVQHTTP::StopServer() {
    m_bLoop = 0;
    if (m_WakePipe[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(m_WakePipe[1], &wake, 1);
    }
    return 0;
}

void CVQHTTP::NoteConnectedUser(const std::string& peer) {
    std::lock_guard guard(m_RequestLock);
    const CVQVar users = ParamsNode(&m_KeptStatus)["ConnectedUsers"];
    const int32_t n = users.GetSize();
    int32_t index = n;
    const std::string lower = LowerAscii(peer);
    for (int32_t i = 0; i < n; ++i)
        if (LowerAscii(NodeText(users[i]["PeerInfo"])) == lower) index = i;
    users[index]["PeerInfo"] = peer.c_str();
    users[index]["Tick"] = static_cast<int32_t>(kestrola::os::tickCount());
}

void CVQHTTP::ReapConnections(bool all) {
    for (auto it = m_Connections.begin(); it != m_Connections.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = m_Connections.erase(it);
        } else {
            ++it;
        }
    }
}

void CVQHTTP::Serve(int fd, std::string peer) {
    if (m_Connections.size() >= static_cast<size_t>(kMaxConnections)) {
        ::close(fd);  // the browser tries again later
        return;
    }
    {
        std::lock_guard guard(m_ConnLock);
        m_OpenConnections.insert(fd);
    }
    timeval sendLimit{kSendTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, fd, done, peer = std::move(peer)] {
        NoteConnectedUser(peer);
        bool complete = false;
        const std::string request = ReadRequest(fd, &complete);
        if (!complete && !request.empty()) {
            const std::string late =
                PlainAnswer("408 Request Timeout", "", "The request came too slowly.\n");
            SendAll(fd, late.data(), late.size());
        } else if (!request.empty()) {
            Answer(fd, request, peer);
        }
        {
            std::lock_guard guard(m_ConnLock);
            m_OpenConnections.erase(fd);
            ::close(fd);
        }
        done->store(true);
    });
    m_Connections.push_back({std::move(thread), std::move(done)});
}

bool CVQHTTP::ParseRequest(const std::string& text) {
    std::vector<std::string> lines;
    SplitText(ReplaceAll(text, "\r", ""), "\n", lines);
    bool found = false;
    std::string path;
    for (const std::string& line : lines) {
        if (line.compare(0, 4, "GET ") != 0) continue;
        const size_t space = line.find(' ', 4);
        path = space == std::string::npos ? std::string() : line.substr(4, space - 4);
        found = true;
    }
    if (found) ParamsNode(&m_KeptStatus)["Request"]["GET"] = path.c_str();
    return found;
}

void CVQHTTP::Answer(int fd, const std::string& request, const std::string&) {
    CVQStatus* ctx = &m_KeptStatus;
    std::string response;
    std::vector<char> bytes;
    {
        std::lock_guard guard(m_RequestLock);
        const CVQVar params = ParamsNode(ctx);
        if (!ParseRequest(request)) {
            response =
                PlainAnswer("405 Method Not Allowed", "Allow: GET\n", "Only GET is served.\n");
        } else {
            std::string path = NodeText(params["Request"]["GET"]);
            const size_t dollar = path.find('$');
            if (dollar != std::string::npos && dollar >= 1) path.resize(dollar);
            std::string decoded;
            if (path.empty()) {
                response = PlainAnswer("400 Bad Request", "", "The request line has no path.\n");
            } else if (!ConfinedWebPath(path.substr(0, path.find('?')), &decoded)) {
                response =
                    PlainAnswer("403 Forbidden", "", "This path is outside the web folder.\n");
            } else if (!IsPublicPath(path) && !Authorized(request, ctx)) {
                response =
                    PlainAnswer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"Kestrola\"\n",
                                "This page needs the access token of the web access settings.\n");
            } else {
                params["Response"] = "";
                params["FileBufferLength"] = 0;
                m_FileBuffer.clear();
                ProcessRequest(ctx, this);
                response = NodeText(params["Response"]);
                const int32_t length = params["FileBufferLength"];
                if (length > 0 && static_cast<size_t>(length) <= m_FileBuffer.size())
                    bytes.assign(m_FileBuffer.begin(), m_FileBuffer.begin() + length);
                params["FileBufferLength"] = 0;
                std::vector<char>().swap(m_FileBuffer);
                if (response.empty()) response = PlainAnswer("404 Not Found", "", "Not found.\n");
            }
        }
    }
    SendAll(fd, response.data(), response.size());
    WriteHttpLog("Sending : " + response);
    if (!bytes.empty()) {
        SendAll(fd, bytes.data(), bytes.size());
        WriteHttpLog("Sending " + std::to_string(bytes.size()) + " bytes");
    }
    ::shutdown(fd, SHUT_WR);
}
