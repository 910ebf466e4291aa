// The web server: one listening socket on the server thread, one short
// thread per connection. A connection has a few seconds to send its request
// and is closed after its answer; peers are recorded by their numeric
// address (no name look-ups, which could hang the server on a slow resolver).

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "modules/common/plugins/VQNetwork/network.h"
#include "platform/os/base64.h"
#include "platform/os/clock.h"
#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"

namespace {

// The whole request head, however it trickles in: short, so that peers that
// connect and say nothing give their slots up soon.
constexpr int kRequestTimeoutMs = 3000;
constexpr int kSendTimeoutMs = 10000;
constexpr int kPollMs = 200;

std::string NodeText(const CVQVar& node) {
    return node.GetString().c_str();
}

std::string PlainAnswer(const char* status, const std::string& extraHeaders,
                        const std::string& body) {
    return std::string("HTTP/1.1 ") + status + "\nServer: Kestrola 6\nConnection: close\n" +
           extraHeaders + "Content-Type: text/plain\n\n" + body;
}

void SendAll(kestrola::os::TcpSocket& connection, const char* data, size_t length) {
    // A peer that went away or stopped reading: nothing more to do.
    (void)connection.sendAll(data, length);
}

// One line of HTTP.log per request: peer, method, path, status, bytes sent.
std::string RequestLogLine(const std::string& peer, const std::string& request,
                           const std::string& response, size_t sent) {
    const std::string line = request.substr(0, request.find_first_of("\r\n"));
    const size_t space = line.find(' ');
    const std::string method = line.substr(0, std::min(space, line.size()));
    std::string path;
    if (space != std::string::npos) {
        const size_t end = line.find(' ', space + 1);
        path = line.substr(space + 1, end == std::string::npos ? end : end - space - 1);
    }
    // "HTTP/1.1 200 OK": the code after the first space
    const size_t code = response.find(' ');
    const std::string status = code == std::string::npos ? "-" : response.substr(code + 1, 3);
    // what the peer wrote is cut short and kept printable
    auto printable = [](std::string text) {
        if (text.size() > 256) text.resize(256);
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        return text.empty() ? std::string("-") : text;
    };
    return peer + " " + printable(method) + " " + printable(path) + " " + printable(status) + " " +
           std::to_string(sent);
}

bool HeaderEnded(const std::string& text) {
    return text.find("\r\n\r\n") != std::string::npos || text.find("\n\n") != std::string::npos;
}

// Reads one request: up to the empty line after its headers, the size limit,
// the peer's close (it has sent all there is), or the deadline (complete is
// false then).
std::string ReadRequest(kestrola::os::TcpSocket& connection, bool* complete) {
    std::string text;
    bool closed = false;
    // The deadline is on the program's clock: a test moves it on instead of waiting.
    kestrola::os::Clock& clock = VQProcessClock(NetworkRoot());
    const auto deadline = clock.now() + std::chrono::milliseconds(kRequestTimeoutMs);
    char buffer[4096];
    while (text.size() < kRequestLimit && !HeaderEnded(text)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now()).count();
        if (left <= 0) break;
        // In steps, so that the deadline is looked at again when the clock moved.
        const int ready =
            connection.waitReadable(static_cast<int>(std::min<int64_t>(left, kPollMs)));
        if (ready == ETIMEDOUT) continue;
        if (ready != 0) break;
        size_t got = 0;
        if (connection.receive(buffer, std::min(sizeof buffer, kRequestLimit - text.size()), &got,
                               0) != 0)
            break;
        if (got == 0) {
            closed = true;
            break;
        }
        text.append(buffer, got);
    }
    *complete = closed || text.size() >= kRequestLimit || HeaderEnded(text);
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

}  // namespace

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
    IVQRoot* root = NetworkRoot();
    const int rc = m_Listen.listen(address, static_cast<uint16_t>(port), 16);
    if (rc == EINVAL) {
        if (root)
            root->ReportError("Web access", 0,
                              ("The web server's address \"" + address + "\" is not valid").c_str(),
                              0, 0, ctx, 0);
        return false;
    }
    if (rc != 0) {
        const std::string reason = std::strerror(rc);
        if (root)
            root->ReportError("Web access", 0,
                              ("The web server cannot listen on " + address + ":" +
                               std::to_string(port) + ": " + reason)
                                  .c_str(),
                              0, 0, ctx, 0);
        return false;
    }
    m_nBoundPort = m_Listen.port();
    WriteHttpLog("Waiting for connection..");
    return true;
}

int32_t CVQHTTP::RunWebServer() {
    // The flag was set when the run was asked for; a "PreClose" since then
    // has cleared it and the run does not listen.
    m_nServerThread =
        static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    if (m_bLoop.load() && !StartListening()) m_bLoop = 0;
    while (m_bLoop.load() && !(m_pQueue.load() && m_pQueue.load()->IsStopped())) {
        pollfd waits[2] = {{m_Listen.fd(), POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
        const int ready = ::poll(waits, m_WakePipe[0] >= 0 ? 2 : 1, kPollMs);
        ReapConnections(false);
        if (ready <= 0) continue;
        if (waits[1].revents & POLLIN) {
            char drain[64];
            while (::read(m_WakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        if (!(waits[0].revents & POLLIN)) continue;
        WriteHttpLog("Accepting connection");
        kestrola::os::TcpSocket connection;
        std::string peer;
        if (m_Listen.accept(&connection, -1, &peer) != 0) continue;
        Serve(std::move(connection), std::move(peer));
    }
    // Closing: no new connections, and the open ones are cut short.
    m_Listen.close();
    m_nBoundPort = 0;
    {
        std::lock_guard guard(m_ConnLock);
        for (kestrola::os::TcpSocket* open : m_OpenConnections)
            open->shutdown(kestrola::os::kShutdownBoth);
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

void CVQHTTP::Drop(Connection& connection) {
    // Its thread wakes from the read, finds the peer gone and ends.
    std::lock_guard guard(m_ConnLock);
    if (m_OpenConnections.count(connection.socket.get()))
        connection.socket->shutdown(kestrola::os::kShutdownBoth);
    connection.dropped = true;
}

bool CVQHTTP::MakeRoom(const std::string& peer) {
    // Every local client has the same address, so a limit per peer alone
    // would let one process lock all the others out: a newcomer is always
    // taken, and the idle connections that hold its room are closed, oldest
    // first (a browser sends its head at once; a silent peer never does).
    auto oldestIdle = [this](const std::string* of) -> Connection* {
        for (Connection& c : m_Connections)
            if (c.Idle() && (!of || c.peer == *of)) return &c;
        return nullptr;
    };
    const auto idleOfPeer =
        std::count_if(m_Connections.begin(), m_Connections.end(),
                      [&](const Connection& c) { return c.Idle() && c.peer == peer; });
    if (idleOfPeer >= kMaxIdleHeadsPerPeer)
        if (Connection* idle = oldestIdle(&peer)) Drop(*idle);
    const auto open =
        std::count_if(m_Connections.begin(), m_Connections.end(),
                      [](const Connection& c) { return !c.dropped && !c.done->load(); });
    if (open < kMaxConnections) return true;
    Connection* idle = oldestIdle(nullptr);
    if (!idle) return false;  // closed: the browser tries again later
    Drop(*idle);
    return true;
}

void CVQHTTP::Serve(kestrola::os::TcpSocket connection, std::string peer) {
    if (!MakeRoom(peer)) return;
    auto socket = std::make_shared<kestrola::os::TcpSocket>(std::move(connection));
    {
        std::lock_guard guard(m_ConnLock);
        m_OpenConnections.insert(socket.get());
    }
    socket->setSystemTimeouts(0, kSendTimeoutMs);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto headRead = std::make_shared<std::atomic<bool>>(false);
    std::string host = peer;
    std::thread thread([this, socket, done, headRead, peer = std::move(peer)] {
        // Named, so that a look at the process's threads tells the answers apart.
        pthread_setname_np(pthread_self(), kAnswerThreadName);
        // Nothing this peer's connection throws may end the program.
        try {
            NoteConnectedUser(peer);
            bool complete = false;
            const std::string request = ReadRequest(*socket, &complete);
            headRead->store(true);
            if (!complete && !request.empty()) {
                const std::string late =
                    PlainAnswer("408 Request Timeout", "", "The request came too slowly.\n");
                SendAll(*socket, late.data(), late.size());
                WriteHttpLog(RequestLogLine(peer, request, late, late.size()));
            } else if (!request.empty()) {
                Answer(*socket, request, peer);
            }
        } catch (...) {
            headRead->store(true);
        }
        {
            std::lock_guard guard(m_ConnLock);
            m_OpenConnections.erase(socket.get());
            socket->close();
        }
        done->store(true);
    });
    m_Connections.push_back({std::move(thread), std::move(done), std::move(headRead),
                             std::move(socket), std::move(host)});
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

void CVQHTTP::Answer(kestrola::os::TcpSocket& connection, const std::string& request,
                     const std::string& peer) {
    CVQStatus* ctx = &m_KeptStatus;
    std::string response;
    std::vector<char> bytes;
    {
        std::lock_guard guard(m_RequestLock);
        // A page that cannot be made (no memory for a file, a service that
        // fails) is a server error for this peer, never the program's end.
        const auto failed = [&](const char* reason) {
            bytes.clear();
            std::vector<char>().swap(m_FileBuffer);
            ParamsNode(ctx)["FileBufferLength"] = 0;
            response =
                PlainAnswer("500 Internal Server Error", "", "The answer could not be made.\n");
            WriteHttpLog(std::string("The answer could not be made: ") + reason);
        };
        try {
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
                    response =
                        PlainAnswer("400 Bad Request", "", "The request line has no path.\n");
                } else if (!ConfinedWebPath(path.substr(0, path.find('?')), &decoded)) {
                    response =
                        PlainAnswer("403 Forbidden", "", "This path is outside the web folder.\n");
                } else if (!IsPublicPath(path) && !Authorized(request, ctx)) {
                    response = PlainAnswer(
                        "401 Unauthorized", "WWW-Authenticate: Basic realm=\"Kestrola\"\n",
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
                    if (response.empty())
                        response = PlainAnswer("404 Not Found", "", "Not found.\n");
                }
            }
        } catch (const std::exception& error) {
            failed(error.what());
        } catch (...) {
            failed("unknown failure");
        }
    }
    SendAll(connection, response.data(), response.size());
    WriteHttpLog(RequestLogLine(peer, request, response, response.size() + bytes.size()));
    if (!bytes.empty()) {
        SendAll(connection, bytes.data(), bytes.size());
        WriteHttpLog("Sending " + std::to_string(bytes.size()) + " bytes");
    }
    connection.shutdown(kestrola::os::kShutdownWrite);
}
