#pragma once
// Tests of what several processes do at once (file locks, shared files).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrola::testing {

// Runs body(0) ... body(count - 1), each in a child process of its own, all at
// once, and waits for them. Returns how many failed: returned false, ended
// by a signal or could not be started. A child leaves with _exit, so no test
// framework or static state of the parent runs in it.
int runInChildProcesses(int count, const std::function<bool(int index)>& body);

// A program started with exactly this environment ("NAME=value" entries),
// standard input from /dev/null and its output in the two files (created or
// emptied; an empty path means /dev/null). ownGroup puts it in a process group
// of its own, as a shell puts a command it starts. Returns -1 when it could
// not be started.
struct ProgramStart {
    std::vector<std::string> args;  // args[0] is the program's path
    std::vector<std::string> environment;
    std::filesystem::path out, err;
    bool ownGroup = false;
};
pid_t startProgram(const ProgramStart& start);

// Waits up to `limit` for a started program to end and reaps it; true when
// it ended (or was no child of ours to wait for: reaped already).
bool waitForProgram(pid_t pid, std::chrono::milliseconds limit);

// Ends a started program: SIGTERM, and SIGKILL once the grace period is over
// (at once with no grace); reaps it either way.
void endProgram(pid_t pid, std::chrono::milliseconds grace);

// The time one test may take before a TestDeadline ends it: well inside the
// test runner's own time-out (300 s, 600 s with sanitizers), so the runner
// reports the failure rather than a time-out. KESTROLA_TEST_DEADLINE (seconds)
// sets another.
std::chrono::seconds testDeadline();

// A bound on one test that starts programs. When the deadline passes with
// the test still running (a wait that cannot end, a hung program or probe),
// the programs it holds are killed, `last` runs (to remove folders), the
// reason is written to standard error and the test program leaves with
// status 1, its scratch HOME removed.
class TestDeadline {
public:
    TestDeadline(std::chrono::seconds limit, std::string what, std::function<void()> last = {});
    ~TestDeadline();
    TestDeadline(const TestDeadline&) = delete;
    TestDeadline& operator=(const TestDeadline&) = delete;

    void hold(pid_t pid);     // killed if the deadline passes
    void release(pid_t pid);  // reaped by the test: no longer ours to kill

private:
    void watch(std::chrono::steady_clock::time_point end);
    [[noreturn]] void expire();

    std::string what_;
    std::function<void()> last_;
    std::chrono::seconds limit_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::vector<pid_t> held_;
    std::thread watcher_;
};

}  // namespace kestrola::testing
