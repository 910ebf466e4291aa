// The README's run command without a display: scripts/run starts an X server
// of its own; Ctrl-C (SIGINT to the script's process group) and SIGTERM to
// the script end the program through its ordered shutdown before the server
// stops. And the program itself ends cleanly when its display goes away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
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

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbProgramFixture::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        scratch = fs::temp_directory_path() / ("kestrola-run-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        for (std::string& entry : kestrola::testing::childEnvironment(scratch / "home"))
            if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0) environment.push_back(entry);
        environment.push_back("KESTROLA_PROGRAM=" + (fs::path(KESTROLA_STAGE_DIR) / "Kestrola").string());
        environment.push_back("KESTROLA_LOG=debug");
        if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    }
    void TearDown() override {
        if (script > 0 && ::waitpid(script, nullptr, WNOHANG) == 0) {
            ::kill(-script, SIGKILL);
            ::waitpid(script, nullptr, 0);
        }
        std::error_code ignored;
        if (!scratch.empty()) fs::remove_all(scratch, ignored);
    }

    // scripts/run in a process group of its own, as a shell starts it.
    void StartScript() {
        // KESTROLA_TEST_DATA_DIR is app/program/tests/data below the source root.
        const fs::path root = fs::path(KESTROLA_TEST_DATA_DIR).parent_path().parent_path()
                                  .parent_path().parent_path();
        script = kestrola::testing::startProgram(
            {{"/bin/bash", (root / "scripts" / "run").string()}, environment, Out(), Err(), true});
        ASSERT_GT(script, 0);
    }
    fs::path Out() const { return scratch / "run.out"; }
    fs::path Err() const { return scratch / "run.err"; }
    // The X server the script started, from what it says.
    std::string Display() const {
        std::smatch match;
        const std::string said = ReadAll(Out());
        return std::regex_search(said, match, std::regex("own X server :([0-9]+)")) ? match[1].str()
                                                                                    : "";
    }

    fs::path scratch;
    std::vector<std::string> environment;
    pid_t script = -1;
};

TEST_F(RunScriptTest, CtrlCAndSigtermEndTheProgramInOrderBeforeItsServer) {
    struct Case {
        const char* what;
        bool toGroup;  // Ctrl-C reaches the whole process group
        int signal;
    };
    for (const Case c : {Case{"Ctrl-C", true, SIGINT}, Case{"SIGTERM to the script", false, SIGTERM}}) {
        SCOPED_TRACE(c.what);
        StartScript();
        ASSERT_TRUE(WaitUntil([&] { return ReadAll(Err()).find(kMainLoop) != std::string::npos; }))
            << ReadAll(Out()) << ReadAll(Err());
        const std::string display = Display();
        ASSERT_FALSE(display.empty()) << ReadAll(Out());
        ASSERT_EQ(::kill(c.toGroup ? -script : script, c.signal), 0);
        EXPECT_EQ(WaitExit(script), 0) << ReadAll(Err());
        script = -1;
        EXPECT_NE(ReadAll(Err()).find(kShutdownEnd), std::string::npos) << ReadAll(Err());
        EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + display)) << "the X server is still there";
    }
}

class LostDisplayTest : public XvfbProgramFixture {};

// Qt ends the process with exit(1) when the display connection breaks; the
// objects static destructors then meet must still be alive.
TEST_F(LostDisplayTest, TheProgramEndsWithoutACrashWhenItsDisplayGoesAway) {
    StartDisplay("kestrola-lost-display", 300);
    if (IsSkipped()) return;
    environment.push_back("KESTROLA_LOG=debug");
    const pid_t program = StartProgram({}, "program.log");
    ASSERT_GT(program, 0);
    started.clear();  // reaped here
    ASSERT_TRUE(WaitFor([&] { return Log("program.log").find(kMainLoop) != std::string::npos; }, 120))
        << Log("program.log");
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    server = -1;
    EXPECT_EQ(WaitExit(program), 1) << Log("program.log");
}

}  // namespace
