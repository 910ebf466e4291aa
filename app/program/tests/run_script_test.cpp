// The README's run command without a display: scripts/run starts an X server
// of its own; Ctrl-C (SIGINT to the script's process group), SIGTERM to the
// script and a hang-up of its terminal (SIGHUP to the group) end the program
// through its ordered shutdown before the server stops. Runs at once never
// share a server, and one that cannot start leaves the offscreen platform.
// And the program itself ends cleanly when its display goes away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cctype>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/xvfb_program.h"
#include "platform/os/testing/child_processes.h"
#include "platform/os/testing/user_environment.h"

namespace fs = std::filesystem;

namespace {

using kestrola::testing::XvfbProgramFixture;

// The last step of the ordered shutdown the debug log names.
constexpr const char* kShutdownEnd = "application: release instance";
constexpr const char* kMainLoop = "application: main loop";

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bounds only catch a hang: a loaded machine may take a while.
bool WaitUntil(const std::function<bool()>& done, int seconds = 120) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The exit status, 128 + the signal for a process a signal ended, or -1 when
// it did not end in time (it is killed then).
int WaitExit(pid_t pid) {
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One run of scripts/run, with a home of its own, in a process group of its
// own as a shell starts it.
struct ScriptRun {
    fs::path scratch;
    pid_t pid = -1;

    fs::path Out() const { return scratch / "run.out"; }
    fs::path Err() const { return scratch / "run.err"; }
    std::string Said() const { return ReadAll(Out()) + ReadAll(Err()); }
    // The X server the script started, from what it says.
    std::string Display() const {
        const std::string said = ReadAll(Out());
        const std::string mark = "own X server :";
        const size_t at = said.find(mark);
        if (at == std::string::npos) return "";
        const size_t from = at + mark.size();
        size_t to = from;
        while (to < said.size() && std::isdigit(static_cast<unsigned char>(said[to]))) ++to;
        return said.substr(from, to - from);
    }
    bool InMainLoop() const { return ReadAll(Err()).find(kMainLoop) != std::string::npos; }
    bool ShutDown() const { return ReadAll(Err()).find(kShutdownEnd) != std::string::npos; }
};

// The socket of a server on `display`, as inode and change time: a server
// another test starts on the number once it is free has another one.
std::string ServerSocket(const std::string& display) {
    struct stat status {};
    if (::stat(("/tmp/.X11-unix/X" + display).c_str(), &status) != 0) return "";
    return std::to_string(status.st_ino) + "@" + std::to_string(status.st_ctim.tv_sec) + "." +
           std::to_string(status.st_ctim.tv_nsec);
}

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbProgramFixture::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        base = fs::temp_directory_path() / ("kestrola-run-" + std::to_string(::getpid()));
        fs::remove_all(base);
    }
    void TearDown() override {
        for (ScriptRun& run : runs)
            if (run.pid > 0 && ::waitpid(run.pid, nullptr, WNOHANG) == 0) {
                ::kill(-run.pid, SIGKILL);
                ::waitpid(run.pid, nullptr, 0);
            }
        std::error_code ignored;
        if (!base.empty()) fs::remove_all(base, ignored);
    }

    // `pathFirst` is put before PATH (a stand-in for a tool).
    ScriptRun& Start(const std::string& name, const fs::path& pathFirst = {}) {
        ScriptRun& run = runs.emplace_back();
        run.scratch = base / name;
        std::vector<std::string> environment;
        for (std::string& entry : kestrola::testing::childEnvironment(run.scratch / "home"))
            if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0) environment.push_back(entry);
        environment.push_back("KESTROLA_PROGRAM=" +
                              (fs::path(KESTROLA_STAGE_DIR) / "Kestrola").string());
        environment.push_back("KESTROLA_LOG=debug");
        std::string path = pathFirst.empty() ? "" : pathFirst.string() + ":";
        if (const char* inherited = std::getenv("PATH")) path += inherited;
        environment.push_back("PATH=" + path);
        // KESTROLA_TEST_DATA_DIR is app/program/tests/data below the source root.
        const fs::path root = fs::path(KESTROLA_TEST_DATA_DIR).parent_path().parent_path()
                                  .parent_path().parent_path();
        run.pid = kestrola::testing::startProgram(
            {{"/bin/bash", (root / "scripts" / "run").string()}, environment, run.Out(), run.Err(),
             true});
        EXPECT_GT(run.pid, 0);
        return run;
    }
    // Signals the script (or its whole group) and waits for its exit status.
    static int End(ScriptRun& run, int signal, bool toGroup) {
        EXPECT_EQ(::kill(toGroup ? -run.pid : run.pid, signal), 0);
        const int status = WaitExit(run.pid);
        run.pid = -1;
        return status;
    }

    fs::path base;
    std::deque<ScriptRun> runs;  // references stay valid
};

TEST_F(RunScriptTest, CtrlCSigtermAndAHangUpEndTheProgramInOrderBeforeItsServer) {
    struct Case {
        const char* what;
        bool toGroup;  // Ctrl-C reaches the whole process group
        int signal;
    };
    const Case cases[] = {{"Ctrl-C", true, SIGINT},
                          {"SIGTERM to the script", false, SIGTERM},
                          {"the terminal hangs up", true, SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptRun& run = Start("run-" + std::to_string(c.signal));
        ASSERT_GT(run.pid, 0);
        ASSERT_TRUE(WaitUntil([&] { return run.InMainLoop(); })) << run.Said();
        const std::string display = run.Display();
        ASSERT_FALSE(display.empty()) << run.Said();
        const std::string server = ServerSocket(display);
        ASSERT_FALSE(server.empty()) << run.Said();
        EXPECT_EQ(End(run, c.signal, c.toGroup), 0) << run.Said();
        EXPECT_TRUE(run.ShutDown()) << run.Said();
        EXPECT_NE(ServerSocket(display), server) << "the X server is still there";
    }
}

// Two runs started together each get a server of their own, and the end of
// one leaves the other's server and program alone.
TEST_F(RunScriptTest, TwoRunsAtOnceEachHaveAServerOfTheirOwn) {
    ScriptRun& first = Start("first");
    ScriptRun& second = Start("second");
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(second.pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return first.InMainLoop() && second.InMainLoop(); }))
        << first.Said() << second.Said();
    ASSERT_FALSE(first.Display().empty()) << first.Said();
    ASSERT_FALSE(second.Display().empty()) << second.Said();
    EXPECT_NE(first.Display(), second.Display());
    const std::string firstServer = ServerSocket(first.Display());
    const std::string secondServer = ServerSocket(second.Display());

    EXPECT_EQ(End(first, SIGTERM, false), 0) << first.Said();
    EXPECT_TRUE(first.ShutDown()) << first.Said();
    EXPECT_NE(ServerSocket(first.Display()), firstServer) << "the first run's server is still there";
    EXPECT_EQ(ServerSocket(second.Display()), secondServer) << "the other run's server stopped";
    EXPECT_EQ(::waitpid(second.pid, nullptr, WNOHANG), 0) << second.Said();
    EXPECT_FALSE(second.ShutDown()) << second.Said();

    EXPECT_EQ(End(second, SIGINT, true), 0) << second.Said();
    EXPECT_TRUE(second.ShutDown()) << second.Said();
}

// An Xvfb that cannot start (no free display, a broken install) leaves the
// offscreen platform: the program still runs and still ends in order.
TEST_F(RunScriptTest, AnXServerThatDoesNotStartLeavesTheOffscreenPlatform) {
    const fs::path tools = base / "tools";
    fs::create_directories(tools);
    std::ofstream(tools / "Xvfb") << "#!/bin/sh\necho 'no free display' >&2\nexit 1\n";
    fs::permissions(tools / "Xvfb", fs::perms::owner_all);
    ScriptRun& run = Start("broken-xvfb", tools);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return run.InMainLoop(); })) << run.Said();
    EXPECT_NE(ReadAll(run.Out()).find("Xvfb did not start"), std::string::npos) << run.Said();
    EXPECT_TRUE(run.Display().empty()) << run.Said();
    EXPECT_EQ(End(run, SIGINT, true), 0) << run.Said();
    EXPECT_TRUE(run.ShutDown()) << run.Said();
}

class LostDisplayTest : public XvfbProgramFixture {};

// Qt ends the process with exit(1) when the display connection breaks; the
// objects static destructors then meet must still be alive.
TEST_F(LostDisplayTest, TheProgramEndsWithoutACrashWhenItsDisplayGoesAway) {
    StartDisplay("kestrola-lost-display", 300);
    if (IsSkipped()) return;
    // kill(-1, ...) below would signal every process of the user.
    ASSERT_GT(server, 0) << "no X server";
    environment.push_back("KESTROLA_LOG=debug");
    const pid_t program = StartProgram({}, "program.log");
    ASSERT_GT(program, 0);
    started.clear();  // reaped here
    ASSERT_TRUE(WaitFor([&] { return Log("program.log").find(kMainLoop) != std::string::npos; }, 120))
        << Log("program.log");
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    if (deadline) deadline->release(server);  // reaped: its pid is no longer the server's
    server = -1;
    EXPECT_EQ(WaitExit(program), 1) << Log("program.log");
}

}  // namespace
