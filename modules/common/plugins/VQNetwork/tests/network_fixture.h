#pragma once
// The assembled program with the staged web access module, a web folder of
// the test's own in the scratch user folder, and helpers that talk to the
// server with curl and raw sockets on 127.0.0.1.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/testing/free_port.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_par.h"

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
inline void WriteAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A port nobody listens on at the moment of asking.
inline int FreePort() { return kestrola::testing::FreeLoopbackPort(); }

// A socket connected to 127.0.0.1:port; not open when nobody listens.
inline kestrola::os::TcpSocket ConnectTo(int port) {
    kestrola::os::TcpSocket socket;
    socket.connect("127.0.0.1", static_cast<uint16_t>(port));
    return socket;
}

// Everything the peer sends until it closes (or `waitMs` passes in silence).
inline std::string ReceiveAll(kestrola::os::TcpSocket& socket, int waitMs = 30000) {
    std::string text;
    char buffer[512];
    size_t got = 0;
    while (socket.receive(buffer, sizeof buffer, &got, waitMs) == 0 && got > 0)
        text.append(buffer, got);
    return text;
}

// Waits until done() holds, looking again each time a file of the folder is
// closed after writing or moved into it (the watch is set before the first
// look, so no change slips past). The bound only ends a wait for what never
// comes.
inline bool WaitInFolder(const fs::path& dir, const std::function<bool()>& done) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) ::inotify_add_watch(watch, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ok = done();
    while (!ok && watch >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        alignas(inotify_event) char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
        ok = done();
    }
    if (watch >= 0) ::close(watch);
    return ok;
}

// Waits for a line a child program writes on the pipe's end when it is
// ready, or its end; true on the line.
inline bool WaitForLine(int fd, const std::string& line) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find(line + "\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class NetworkTest : public ::testing::Test {
protected:
    NetworkTest() {
        folder = fs::temp_directory_path() / ("kestrola-network-" + std::to_string(::getpid()));
        kestrola::testing::PrepareModuleFolders(folder);
        // The module keeps its own folder map, which follows the XDG folders.
        savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        fs::create_directories(folder / "xdg");
        fs::create_symlink(folder / "user", folder / "xdg" / "kestrola");
        ::setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(0);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        gui = world->Gui();
    }
    ~NetworkTest() override {
        VQHeadlessPrompt().SetFixedAnswer(0);
        if (loaded) Command("PreClose");
        EXPECT_TRUE(world->EndWorkers());
        // The server thread counts itself off once its loop has seen the stop word.
        for (int i = 0; i < 200 && world->Root().Runner().m_ThreadCount.load() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_EQ(world->Root().Runner().m_ThreadCount.load(), 0);
        kestrola::testing::EndModuleWorld(world, folder);
        if (savedXdg.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    }

    static std::u16string Wide(const fs::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    static int32_t Key() { return static_cast<int32_t>(GetHash("VQNetwork")); }
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"][Key()]; }
    CVQVar Setup() const { return (*gui->m_pConfigVars)["Setup"][Key()]; }
    CVQVar Config() const { return *gui->m_pConfigVars; }
    CVQVar Data() const { return *gui->m_pCurrVars; }
    static std::string Text(const CVQVar& node) { return node.GetString().c_str(); }

    // Loads the module with the server switched on or off.
    void Load(bool serve) {
        Params()["EnableWebAccess"] = serve ? 1 : 0;
        ASSERT_NE(world->Root().Host().LoadModule("VQNetwork", gui, 0, true), nullptr);
        loaded = true;
    }
    // How many times the server's log holds text; a wait until it holds it
    // more than seen times. The server writes "Waiting for connection.."
    // once it listens and "Server Stopped" once its socket is closed.
    size_t LogCount(const std::string& text) const {
        const std::string log = ReadAll(folder / "user" / "HTTP.log");
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool WaitForLog(const std::string& text, size_t seen = 0) {
        return WaitInFolder(folder / "user", [&] { return LogCount(text) > seen; });
    }
    int32_t Command(const char* name, CVQParList* params = nullptr) {
        CVQParList empty;
        return world->Root().CallModule("VQNetwork", name, params ? params : &empty, gui, 0);
    }

    fs::path folder;
    std::string savedXdg;
    std::unique_ptr<CVQModuleWorld> world;
    CVQStatus* gui = nullptr;
    bool loaded = false;
};
