/*
 * Starts, waits for and ends child processes for tests, and bounds how long a test may run.
 * startProgram gives a pid that waitForProgram or endProgram later reaps. A TestDeadline runs a
 * watcher thread beside the test: hold() and release() keep its list of pids under a mutex, and
 * either the destructor stops the watcher or the deadline passes and the whole test program exits.
 */
#include "platform/os/testing/child_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/os/testing/sanitized_build.h"
#include "platform/os/testing/user_environment.h"

namespace kestrola::testing {

int runInChildProcesses(int count, const std::function<bool(int index)>& body) {
    int failed = 0;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            // A failed fork counts as a failure and the remaining children are still started.
            ++failed;
            continue;
        }
        if (pid == 0) ::_exit(body(i) ? 0 : 1);
        children.push_back(pid);
    }
    // Waiting begins only after the last fork, so the children run side by side.
    for (pid_t pid : children) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}

pid_t startProgram(const ProgramStart& start) {
    // Copies, because posix_spawn wants pointers to non-const text. The pointer arrays refer into
    // these strings, which must stay unchanged until the spawn.
    std::vector<std::string> args = start.args, environment = start.environment;
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto path = [](const std::filesystem::path& file) {
        return file.empty() ? std::string("/dev/null") : file.string();
    };
    const std::string out = path(start.out), err = path(start.err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (start.ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const int error =
        argp[0] ? posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data()) : -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

bool waitForProgram(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // WNOHANG gives 0 only while the child still runs. The test comes before the time check,
        // so a limit of 0 looks exactly once.
        if (::waitpid(pid, nullptr, WNOHANG) != 0) return true;  // ended, or no child of ours
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void endProgram(pid_t pid, std::chrono::milliseconds grace) {
    // The pid test matters: kill() takes 0 and negative numbers as process groups or every process
    // it may signal. A program that has already ended is reaped here and gets no signal.
    if (pid <= 0 || waitForProgram(pid, std::chrono::milliseconds(0))) return;
    if (grace.count() > 0) {
        ::kill(pid, SIGTERM);
        if (waitForProgram(pid, grace)) return;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::chrono::seconds testDeadline() {
    // Text that is not a positive number, such as "abc" or "0", leaves the default in force.
    if (const char* text = std::getenv("KESTROLA_TEST_DEADLINE"); text && std::atoi(text) > 0)
        return std::chrono::seconds(std::atoi(text));
    return std::chrono::seconds(kSanitizedBuild ? 540 : 240);
}

TestDeadline::TestDeadline(std::chrono::seconds limit, std::string what, std::function<void()> last)
    : what_(std::move(what)), last_(std::move(last)), limit_(limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    watcher_ = std::thread([this, end] { watch(end); });
}

TestDeadline::~TestDeadline() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock so the watcher cannot miss it between its check and its sleep.
        done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

void TestDeadline::hold(pid_t pid) {
    std::lock_guard guard(lock_);
    // Drops the -1 of a failed startProgram, which kill() would take as every process.
    if (pid > 0) held_.push_back(pid);
}

void TestDeadline::release(pid_t pid) {
    std::lock_guard guard(lock_);
    // Call this once the pid has been reaped, as the system may then give the number to another
    // process.
    held_.erase(std::remove(held_.begin(), held_.end(), pid), held_.end());
}

void TestDeadline::watch(std::chrono::steady_clock::time_point end) {
    std::unique_lock guard(lock_);
    // Returns true as soon as done_ is set, even before the wait starts, and false only if the
    // deadline passes first.
    if (wake_.wait_until(guard, end, [this] { return done_; })) return;
    expire();
}

// On the watcher thread, the lock held: the test's own thread may be stuck
// anywhere, so nothing of the test framework is used.
void TestDeadline::expire() {
    // All are killed before any is waited for, so none runs on while another is reaped.
    for (pid_t pid : held_) ::kill(pid, SIGKILL);
    for (pid_t pid : held_) ::waitpid(pid, nullptr, 0);
    // The lock is still held, so `last` must not call hold() or release() on this object: that
    // would deadlock.
    if (last_) last_();
    // _exit flushes no streams and runs no destructors, so output and the scratch folder are dealt
    // with by hand.
    std::fflush(stdout);
    std::fprintf(stderr,
                 "\n%s: the test did not end within %lld s; its programs were killed and the "
                 "test program ends here (failed)\n",
                 what_.c_str(), static_cast<long long>(limit_.count()));
    std::fflush(stderr);
    std::error_code ignored;
    std::filesystem::remove_all(processScratchFolder(), ignored);
    ::_exit(1);
}

}  // namespace kestrola::testing
