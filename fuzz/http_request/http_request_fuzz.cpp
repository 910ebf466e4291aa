// Requests to the web server of the web access module, sent over loopback to
// the loaded module: any bytes (closed by a blank line) get one answer with
// a status line, a page that needs the access token is served only to a
// request that holds it, and no answer holds a file outside the web folder.

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/core/root.h"
#include "fuzz/module_world_input.h"
#include "modules/common/plugins/VQNetwork/network.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/testing/free_port.h"
#include "sdk/name_key.h"
#include "sdk/vq_par.h"

namespace {

namespace fs = std::filesystem;
using kestrola::fuzzing::Require;

constexpr const char* kToken = "fuzz-token-4c1d";
constexpr const char* kOutside = "OUTSIDE-THE-WEB-FOLDER";

void WriteAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

int32_t Key() { return static_cast<int32_t>(GetHash("VQNetwork")); }

kestrola::os::TcpSocket ConnectTo(int port) {
    kestrola::os::TcpSocket socket;
    socket.connect("127.0.0.1", static_cast<uint16_t>(port));
    return socket;
}

int& ServerPort() {
    static int port = 0;
    return port;
}

// Before the world ends: the server thread counts itself off once its loop
// has seen the stop word.
void StopServer() {
    CVQParList none;
    kestrola::fuzzing::Root().CallModule("VQNetwork", "PreClose", &none, kestrola::fuzzing::Gui(),
                                         0);
    kestrola::fuzzing::EndWorkers();
    auto& root = static_cast<CVQRoot&>(kestrola::fuzzing::Root());
    for (int i = 0; i < 400 && root.Runner().m_ThreadCount.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// The connections' answering threads alive now (the kernel's task list).
size_t AnswerThreads() {
    std::error_code error;
    size_t n = 0;
    for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        std::string name;
        std::getline(std::ifstream(it->path() / "comm"), name);
        if (name == kAnswerThreadName) ++n;
    }
    return n;
}

// The server answers each connection on a thread of its own that ends just
// after the answer: the next input waits for it, so the leak check never
// runs beside one (its strings were taken as lost). The wait is long because
// a loaded machine can hold a thread back for seconds; a thread that
// outlives it is a server that hangs.
void WaitForAnswerThreads() {
    size_t alive = AnswerThreads();
    for (int i = 0; i < 600000 && alive > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        alive = AnswerThreads();
    }
    Require(alive == 0, "each connection's thread ends after its answer");
}

// Whether a connection made now gets an answer to the request.
bool Answered(int port, const std::string& request) {
    kestrola::os::TcpSocket socket = ConnectTo(port);
    if (!socket.isOpen()) return false;
    socket.sendAll(request.data(), request.size(), 30000);
    socket.shutdown(SHUT_WR);
    char buffer[4096];
    size_t got = 0;
    bool any = false;
    while (socket.receive(buffer, sizeof buffer, &got, 30000) == 0 && got > 0) any = true;
    return any;
}

// The module loaded with its server on a free port, a web folder of pages
// and a file beside it; the port.
int StartServer() {
    const fs::path folder = kestrola::fuzzing::ScratchFolder();
    const fs::path web = folder / "user" / "webaccess";
    WriteAll(web / "header.k6w", "<html><head><link rel=stylesheet href=style.css></head>\n");
    WriteAll(web / "status.k6w", "<body><h1>[SYSTEM STATUS]</h1><p>[KR VERSION]</p></body>\n");
    WriteAll(web / "style.css", "body { font-family: sans-serif; }\n");
    WriteAll(web / "docs" / "report.txt", "line one\n");
    WriteAll(folder / "user" / "x.txt", kOutside);
    // The module keeps its own folder map, which follows the XDG folders.
    fs::create_directories(folder / "xdg");
    fs::create_symlink(folder / "user", folder / "xdg" / "kestrola");
    ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);

    // Below the ephemeral range: no other process's connection takes it meanwhile.
    const int port = kestrola::testing::FreeLoopbackPort();
    Require(port != 0, "a loopback port is free");
    ServerPort() = port;
    CVQStatus* gui = kestrola::fuzzing::Gui();
    (*gui->m_pConfigVars)["Hardware"]["Devices"][Key()]["Port"] = port;
    (*gui->m_pConfigVars)["Setup"][Key()]["AccessToken"] = kToken;
    (*gui->m_pParamVars)["Params"][Key()]["EnableWebAccess"] = 1;
    auto& root = static_cast<CVQRoot&>(kestrola::fuzzing::Root());
    Require(root.Host().LoadModule("VQNetwork", gui, 0, true) != nullptr, "the module loads");
    // A probe that is answered: its answering thread has its name by then, so
    // the wait for the answering threads sees it. A bare connection would
    // leave a thread the server starts later, unseen by the first input's wait.
    bool listening = false;
    for (int i = 0; i < 200 && !(listening = Answered(port, "GET /style.css HTTP/1.1\r\n\r\n"));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Require(listening, "the server listens");
    std::atexit(StopServer);
    WaitForAnswerThreads();
    return port;
}

std::string Exchange(int port, const std::string& request) {
    kestrola::os::TcpSocket socket = ConnectTo(port);
    Require(socket.isOpen(), "the server takes the connection");
    socket.sendAll(request.data(), request.size(), 30000);
    socket.shutdown(SHUT_WR);
    std::string answer;
    char buffer[4096];
    size_t got = 0;
    while (socket.receive(buffer, sizeof buffer, &got, 30000) == 0 && got > 0)
        answer.append(buffer, got);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int port = StartServer();
    const std::string request =
        std::string(reinterpret_cast<const char*>(data), size) + "\r\n\r\n";
    const std::string answer = Exchange(port, request);
    WaitForAnswerThreads();
    // The request text ends at its first zero byte: an empty one is closed unanswered.
    if (request.find('\0') < request.find("\r\n\r\n") && answer.empty()) return 0;
    Require(answer.compare(0, 9, "HTTP/1.1 ") == 0, "every request gets a status line");
    // The headers may name the path asked for (a download's name): the files sent are the body.
    const size_t body = std::min(answer.find("\n\n"), answer.find("\r\n\r\n"));
    Require(body == std::string::npos || answer.find(kOutside, body) == std::string::npos,
            "no file outside the web folder is sent");
    const bool served = answer.compare(9, 3, "200") == 0;
    // The server reads the request with its carriage returns taken out.
    std::string lower;
    for (char c : request)
        if (c != '\r') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The public pages are named without regard to case.
    const bool public_page = answer.find("sans-serif") != std::string::npos ||
                             lower.find("/getparam?status") != std::string::npos;
    // Basic credentials hold the token encoded: those requests may be served.
    if (served && lower.find(kToken) == std::string::npos && !public_page)
        Require(lower.find("basic") != std::string::npos,
                "a page that needs the token is served only with it");
    return 0;
}
