// Requests per second of the staged web access module's server on 127.0.0.1:
// the public status line and the start page filled from the configuration,
// each over its own connection as a browser's page requests are, beside a
// bare server thread that answers the same connection with a fixed text (the
// floor of a connection per request on this machine).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/assembly/module_world.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_par.h"

namespace fs = std::filesystem;

namespace {

// Port 0 in the zeroed address lets the kernel pick a free port, and getsockname reads the choice
// back. Closing the socket gives the number up again so that the caller's server can bind it.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// One request over a new connection; the bytes of the answer.
size_t RoundTrip(int port, const std::string& request) {
    // A failed connect or a short send leaves the total at 0, which callers read as no answer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t total = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        char buffer[8192];
        // Reads until the peer closes, so a server that kept the connection open would hold the
        // caller here.
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) total += static_cast<size_t>(got);
    }
    ::close(fd);
    return total;
}

// Sets up a complete server in its own folder and takes it down again. The default member
// initialisers run before the constructor body, so folder and port are already set when the body
// uses them.
struct WebWorld {
    WebWorld() {
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(folder);
        fs::create_directories(folder / "temp");
        fs::create_directories(folder / "xdg" / "kestrola" / "webaccess");
        ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
        const fs::path web = folder / "xdg" / "kestrola" / "webaccess";
        // Both page templates are on disk before the module is loaded.
        std::ofstream(web / "header.k6w") << "<html><head><link rel=stylesheet href=style.css>\n";
        std::ofstream(web / "status.k6w")
            << "<body><h1>[INSTITUTION NAME]</h1><p>[SYSTEM STATUS]</p><p>[KR VERSION] on "
               "[COMPUTER NAME]</p><p>[SLIT] [HOLE] [LASER] [SPECTRO]</p></body></html>\n";
        kestrola::os::setUserDataFolderForTests(folder / "xdg" / "kestrola");
        world = std::make_unique<CVQModuleWorld>(
            kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/",
            kestrola::os::utf8ToUtf16((folder / "temp").string()) + u"/");
        CVQStatus* gui = world->Gui();
        // The same hashed key selects the module's node under Params, Devices and Setup.
        const int32_t key = static_cast<int32_t>(GetHash("VQNetwork"));
        (*gui->m_pParamVars)["Params"][key]["EnableWebAccess"] = 1;
        (*gui->m_pConfigVars)["Hardware"]["Devices"][key]["Port"] = port;
        (*gui->m_pConfigVars)["Setup"][key]["AccessToken"] = "bench-token";
        (*gui->m_pCurrVars)["Info"]["Pane"][0] = "Ready";
        world->Root().Host().LoadModule("VQNetwork", gui, 0, true);
        // Polls until the server answers, since a refused connection counts as 0 bytes. It gives
        // up after 200 tries with 10 ms pauses, about 2 seconds of waiting, and leaves it to
        // Requests to report a silent server.
        for (int i = 0; i < 200 && RoundTrip(port, "GET /getparam?status HTTP/1.0\r\n\r\n") == 0;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~WebWorld() {
        CVQParList none;
        // The order matters: the module is told to close, the workers are ended, and the running
        // threads get up to 200 x 25 ms, or 5 seconds, to finish before the world they belong to
        // is destroyed.
        world->Root().CallModule("VQNetwork", "PreClose", &none, world->Gui(), 0);
        world->EndWorkers();
        for (int i = 0; i < 200 && world->Root().Runner().m_ThreadCount.load() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        world.reset();
        kestrola::os::resetFolderMapForTests();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    const fs::path folder =
        fs::temp_directory_path() / ("kestrola-network-bench-" + std::to_string(::getpid()));
    const int port = FreePort();
    std::unique_ptr<CVQModuleWorld> world;
};

// Each call builds its own server outside the timed loop, and the library may call a benchmark
// several times while it settles the iteration count.
void Requests(benchmark::State& state, const char* request) {
    WebWorld web;
    size_t bytes = 0;
    for (auto _ : state) bytes += RoundTrip(web.port, request);
    // Only a run in which no request brought a single byte counts as an error.
    if (bytes == 0) state.SkipWithError("the server did not answer");
    state.SetItemsProcessed(state.iterations());
    // Counts received bytes only; the requests sent are not included.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_StatusLine(benchmark::State& state) {
    Requests(state, "GET /getparam?status HTTP/1.1\r\nHost: bench\r\n\r\n");
}
// Much of the work happens on the server's thread, which the CPU time of the calling thread would
// miss, so rates are based on wall time.
BENCHMARK(BM_StatusLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StartPage(benchmark::State& state) {
    // The bearer token has to match the AccessToken that WebWorld writes into the configuration.
    Requests(state, "GET / HTTP/1.1\r\nHost: bench\r\nAuthorization: Bearer bench-token\r\n\r\n");
}
BENCHMARK(BM_StartPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference: accept, read up to the empty line, answer, close.
void BM_BareSocketServer(benchmark::State& state) {
    const int port = FreePort();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 16);
    std::atomic<bool> stop{false};
    // Serves one connection at a time, and closing each one after the answer is what ends the
    // client's read loop.
    std::thread server([&] {
        const std::string answer = "HTTP/1.1 200 OK\nConnection: close\n\nReady";
        while (!stop) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) break;
            std::string text;
            char buffer[4096];
            ssize_t got;
            // Searches the whole text collected so far, so an empty line split over two reads,
            // with one \r\n at the end of the first and one at the start of the second, is still
            // found. A closed or failed connection ends the loop too.
            while (text.find("\r\n\r\n") == std::string::npos &&
                   (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                text.append(buffer, static_cast<size_t>(got));
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    });
    size_t bytes = 0;
    // Uses the same client function as the module's benchmarks, so the client's cost is in both
    // figures.
    for (auto _ : state) bytes += RoundTrip(port, "GET /getparam?status HTTP/1.1\r\n\r\n");
    // The flag is set before the shutdown that wakes a blocked accept, so the thread leaves either
    // by the flag or by the failed accept. The join must come before the thread object goes out of
    // scope, as destroying a joinable std::thread ends the program.
    stop = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    server.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BareSocketServer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
