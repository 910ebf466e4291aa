// The window-test fixture's own bounds, each seen from outside in a run of
// this test program of its own: a failed wait ends its test there, and a
// test stuck past its deadline is ended with its programs killed, so the
// test runner shows a failure rather than its time-out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program/tests/user_session_support.h"
#include "platform/os/testing/child_processes.h"
#include "platform/os/testing/child_test.h"
#include "platform/os/testing/scratch_folder.h"

extern char** environ;

namespace fs = std::filesystem;
using kestrola::testing::TextIs;

namespace {

// A session whose program never shows a window: its probe never answers.
// No display is needed for that, so none is started.
class SessionBounds : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        scratch = fs::temp_directory_path() / ("kestrola-bounds-" + std::to_string(::getpid()));
        fs::create_directories(scratch);
        environment = kestrola::testing::childEnvironment(scratch / "home");
        StartDeadline();
    }
    pid_t StartSilentProgram() { return StartProgramFrom("/bin/sleep", {"600"}, "sleep.log"); }
    static fs::path Marker() { return std::getenv("KESTROLA_BOUNDS_MARKER"); }
};

struct ChildRun {
    int status = -1;
    std::string output;
};

// This test program run with one child half and the given variables; killed
// (and failed) if it has not ended within two minutes.
ChildRun RunChildHalf(const std::string& test, const std::vector<std::string>& variables,
                      const fs::path& folder) {
    kestrola::testing::ProgramStart start;
    start.args = {fs::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=SessionBounds." + test};
    for (char** entry = environ; *entry; ++entry) start.environment.emplace_back(*entry);
    start.environment.insert(start.environment.end(), variables.begin(), variables.end());
    start.out = folder / "out.log";
    start.err = folder / "err.log";
    ChildRun run;
    const pid_t child = kestrola::testing::startProgram(start);
    EXPECT_GT(child, 0);
    if (child <= 0) return run;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(child, &run.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << test << " did not end within two minutes";
            ::kill(child, SIGKILL);
            ::waitpid(child, &run.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const char* log : {"out.log", "err.log"}) {
        std::ifstream in(folder / log);
        run.output.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return run;
}

bool FailedWithOne(const ChildRun& run) {
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1;
}

}  // namespace

KESTROLA_CHILD_TEST_F(SessionBounds, WaitsForAWindowThatNeverComes, "KESTROLA_BOUNDS_WAIT") {
    StartSilentProgram();
    WaitForWindow(TextIs("never shown"), "that is never shown", 1);
    std::ofstream(Marker()) << "went on after the failed wait";
    WaitForWindow(TextIs("never shown either"), "that is never shown either", 60);
}

KESTROLA_CHILD_TEST_F(SessionBounds, HangsPastItsDeadline, "KESTROLA_BOUNDS_HANG") {
    std::ofstream(Marker()) << StartSilentProgram();
    for (;;) ::pause();  // a wait that never ends
}

// A failed wait for a window fails the test and ends it: the steps after it,
// which would each wait their own time in vain, do not run.
TEST(SessionFixtureBounds, AFailedWaitForAWindowEndsItsTest) {
    kestrola::testing::ScratchFolder folder;
    const fs::path marker = folder.path() / "marker";
    const ChildRun run = RunChildHalf(
        "WaitsForAWindowThatNeverComes",
        {"KESTROLA_BOUNDS_WAIT=1", "KESTROLA_BOUNDS_MARKER=" + marker.string()}, folder.path());
    EXPECT_TRUE(FailedWithOne(run)) << run.output;
    EXPECT_NE(run.output.find("no window that is never shown within 1 s"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(marker)) << "the test went on after its failed wait";
}

// A test still running at its deadline is ended and reported, its program
// killed, well before the test runner's time-out.
TEST(SessionFixtureBounds, ATestPastItsDeadlineIsEndedWithItsPrograms) {
    kestrola::testing::ScratchFolder folder;
    const fs::path marker = folder.path() / "marker";
    const ChildRun run = RunChildHalf("HangsPastItsDeadline",
                                      {"KESTROLA_BOUNDS_HANG=1", "KESTROLA_TEST_DEADLINE=5",
                                       "KESTROLA_BOUNDS_MARKER=" + marker.string()},
                                      folder.path());
    EXPECT_TRUE(FailedWithOne(run)) << run.output;
    EXPECT_NE(
        run.output.find("SessionBounds.HangsPastItsDeadline: the test did not end within 5 s"),
        std::string::npos)
        << run.output;
    std::ifstream in(marker);
    pid_t program = 0;
    ASSERT_TRUE(in >> program) << "the child half did not start its program";
    EXPECT_TRUE(::kill(program, 0) == -1 && errno == ESRCH) << "its program still runs";
}
