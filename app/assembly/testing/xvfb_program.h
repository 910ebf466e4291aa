#pragma once
// The staged program on an X display of its own (Xvfb), for tests that look
// at its windows: a scratch home, a server on a display number no other
// server holds, the program started with that display, windows found by
// title, and shell tools (xwininfo, ImageMagick) run against the display.
// Needs KESTROLA_STAGE_DIR (the staged install tree).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/testing/child_processes.h"
#include "platform/os/testing/user_environment.h"

extern char** environ;

namespace kestrola::testing {

// Thrown by a wait that failed (its failure added already): the test ends
// there, as nothing after it can pass, and its programs are torn down.
struct WaitFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class XvfbProgramFixture : public ::testing::Test {
public:
    static constexpr const char* kTitle = "Kestrola 6 - Vantrel Scientific";

    static bool OnPath(const char* tool) { return !PathOf(tool).empty(); }
    // The program `tool` as PATH finds it; empty when it is not there.
    static std::filesystem::path PathOf(const char* tool) {
        const char* path = std::getenv("PATH");
        std::stringstream dirs(path ? path : "/usr/bin:/bin");
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (::access((std::filesystem::path(dir) / tool).c_str(), X_OK) == 0)
                return std::filesystem::path(dir) / tool;
        return {};
    }
    // What a shell command writes to its standard output.
    static std::string Output(const std::string& command) {
        std::string text;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                text.append(buffer, n);
            ::pclose(pipe);
        }
        return text;
    }

protected:
    // Skips the test when a tool is missing; the scratch folder is named
    // after `prefix` and this process.
    void StartDisplay(const std::string& prefix, int firstDisplay) {
        for (const char* tool : {"Xvfb", "xwininfo", "import", "convert"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
        TakeSessionSlot();
        scratch = std::filesystem::temp_directory_path() /
                  (prefix + "-" + std::to_string(::getpid()));
        // A tool the last run's program started may still write below it.
        std::error_code busy;
        for (int attempt = 0; attempt < 3 && std::filesystem::exists(scratch); ++attempt)
            std::filesystem::remove_all(scratch, busy);
        std::filesystem::create_directories(scratch);
        if (!deadline) StartDeadline();
        // The server takes a display number no other server holds and says
        // which: two tests that chose one number themselves could both end up
        // on the first one's server. firstDisplay is no longer needed.
        (void)firstDisplay;
        StartUsableServer();
        environment = childEnvironment(scratch / "home");
        for (std::string& entry : environment)
            if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
                entry = "DISPLAY=:" + std::to_string(display);
        // The program answers Probe() requests on this socket.
        environment.push_back("KESTROLA_UI_PROBE=" + (scratch / "probe.sock").string());
    }
    // Every program ends within its grace period: asked first, then killed.
    void TearDown() override {
        if (HasFailure()) ReportServer();
        for (pid_t pid : started)
            if (::waitpid(pid, nullptr, WNOHANG) == 0) ::kill(pid, SIGTERM);
        for (pid_t pid : started) Reap(pid);
        if (server > 0) endProgram(server, std::chrono::seconds(10));
        server = -1;
        std::error_code ignored;
        if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
        if (slot >= 0) ::close(slot);  // the next session may start
        slot = -1;
        deadline.reset();
    }

    // The test's deadline, from the moment it holds its session slot: past
    // it the test program reports and ends, its programs killed.
    void StartDeadline() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name =
            test ? std::string(test->test_suite_name()) + "." + test->name() : "a window test";
        deadline = std::make_unique<TestDeadline>(testDeadline(), name, [folder = scratch] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }

    // A few programs on displays of their own at once, machine-wide, one
    // per slot file held locked: beside a full parallel test run, more of
    // them starve each other's X servers and programs of the time their
    // steps' deadlines allow. Waits for a free slot; without the slot
    // folder it goes on at once.
    void TakeSessionSlot() {
        if (slot >= 0) return;  // held already (a second display of this test)
        const std::filesystem::path folder = "/tmp/kestrola-x-sessions";
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        ::chmod(folder.c_str(), 01777);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const int slotCount = static_cast<int>(std::max(2u, cores / 4));
        for (;;) {
            bool opened = false;
            for (int i = 0; i < slotCount; ++i) {
                const std::string file = (folder / ("slot-" + std::to_string(i))).string();
                const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                if (fd < 0) continue;
                opened = true;
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    slot = fd;
                    return;
                }
                ::close(fd);
            }
            if (!opened) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The staged program with these arguments, its standard error in `log`
    // of the scratch folder.
    pid_t StartProgram(const std::vector<std::string>& arguments, const std::string& log) {
        return StartProgramFrom(std::filesystem::path(KESTROLA_STAGE_DIR) / "Kestrola", arguments,
                                log);
    }
    // The same for the program of another install tree (a copy of the stage).
    pid_t StartProgramFrom(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, const std::string& log) {
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const pid_t pid = Spawn(args, environment, log, false);
        if (pid > 0) started.push_back(pid);
        if (pid > 0 && deadline) deadline->hold(pid);
        return pid;
    }
    // A tool found on PATH, on the test's display with the program's
    // environment, its standard error in `log` of the scratch folder. It is
    // a child of this process, so its pid stays its own until it is reaped
    // (endProgram): a process started through a shell and signalled by a
    // remembered pid may have ended long before, and the pid may name another
    // test's server or program by then.
    pid_t StartOnDisplay(const char* tool, const std::string& log) {
        const std::filesystem::path path = PathOf(tool);
        if (path.empty()) return -1;
        const pid_t pid = Spawn({path.string()}, environment, log, false);
        if (pid > 0 && deadline) deadline->hold(pid);
        return pid;
    }
    // A later start of the program hands its arguments to the running one and
    // ends by itself; that end is waited for (a loaded machine may take many
    // seconds to start a program), never cut short. False, with its log in
    // the failure, when it did not end or failed.
    bool HandOn(const std::vector<std::string>& arguments, const std::string& log = "second.log") {
        const pid_t second = StartProgram(arguments, log);
        if (second <= 0) return false;
        started.pop_back();
        int status = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        pid_t ended = 0;
        while ((ended = ::waitpid(second, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) endProgram(second, {});
        if (deadline) deadline->release(second);
        const bool handed = ended == second && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(handed) << "the second start did not hand on and end (status " << status
                            << "); its log:\n"
                            << Log(log);
        return handed;
    }
    // Asks a started program to end (SIGTERM) and waits for it to end by
    // itself, its settings saved; killed, and false, after two minutes.
    bool Quit(pid_t pid) {
        if (::waitpid(pid, nullptr, WNOHANG) == 0) ::kill(pid, SIGTERM);  // still ours
        const bool ended = waitForProgram(pid, std::chrono::seconds(120));
        if (!ended) endProgram(pid, {});
        if (deadline) deadline->release(pid);
        started.erase(std::remove(started.begin(), started.end(), pid), started.end());
        EXPECT_TRUE(ended) << "the program did not end within 120 s of SIGTERM";
        return ended;
    }
    // Waits up to ten seconds for the process to end, then kills it.
    void Reap(pid_t pid) {
        if (!waitForProgram(pid, std::chrono::seconds(10))) endProgram(pid, {});
        if (deadline) deadline->release(pid);
    }
    std::string X(const std::string& command) {
        return Output("DISPLAY=:" + std::to_string(display) + " " + command + " 2>/dev/null");
    }
    // The X window of the main window, found by its title ("" while there is none).
    std::string MainWindow() {
        std::stringstream tree(X("xwininfo -root -tree"));
        for (std::string line; std::getline(tree, line);) {
            if (line.find(std::string("\"") + kTitle + "\"") == std::string::npos) continue;
            const size_t at = line.find("0x");
            if (at != std::string::npos) return line.substr(at, line.find(' ', at) - at);
        }
        return {};
    }
    bool Viewable(const std::string& window) {
        return X("xwininfo -id " + window).find("Map State: IsViewable") != std::string::npos;
    }
    // The deadline is on the clock: a test whose look takes long (a screen
    // shot on a loaded machine) still ends at it.
    static bool WaitFor(const std::function<bool()>& done, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // The program's answer to one test-probe request ("windows": one line per
    // shown window, see platform/ui/test_probe.h), "" while it does not answer.
    std::string Probe(const std::string& request) {
        const std::string path = (scratch / "probe.sock").string();
        sockaddr_un address{};
        if (path.size() >= sizeof address.sun_path) return {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) return {};
        // A program that takes the request and never answers is asked again
        // at the next poll rather than holding the test.
        const timeval patience{10, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        std::string answer;
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string line = request + "\n";
            if (::write(socket, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
                char buffer[4096];
                for (ssize_t n; (n = ::read(socket, buffer, sizeof buffer)) > 0;)
                    answer.append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(socket);
        return answer;
    }
    std::string Log(const std::string& log) {
        return Output("cat '" + (scratch / log).string() + "'");
    }

    std::filesystem::path scratch;
    int display = 0;
    pid_t server = -1;
    int slot = -1;  // the locked session slot file
    std::vector<std::string> environment;
    std::vector<pid_t> started;
    std::unique_ptr<TestDeadline> deadline;

private:
    // A lock that all the test processes of this machine share while one of
    // them starts its X server (released when it goes out of scope).
    class StartLock {
    public:
        StartLock() {
            const std::filesystem::path folder = "/tmp/kestrola-x-sessions";
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            m_Fd = ::open((folder / "server-start").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (m_Fd >= 0 && ::flock(m_Fd, LOCK_EX) != 0) {
                ::close(m_Fd);
                m_Fd = -1;
            }
        }
        ~StartLock() {
            if (m_Fd >= 0) ::close(m_Fd);
        }
        StartLock(const StartLock&) = delete;
        StartLock& operator=(const StartLock&) = delete;

    private:
        int m_Fd = -1;
    };
    // After a failure: whether the X server still runs, whether its sockets
    // are there and what it logged, so that a program that could not reach
    // its display says why.
    void ReportServer() {
        if (server <= 0) return;
        int status = 0;
        std::string state = "runs";
        if (::waitpid(server, &status, WNOHANG) == server) {
            state = WIFSIGNALED(status) ? "was ended by signal " + std::to_string(WTERMSIG(status))
                                        : "ended with status " + std::to_string(WEXITSTATUS(status));
            server = -1;
        }
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(display);
        std::cerr << "The X server of this test on :" << display << " " << state << "; its socket "
                  << name << (::access(name.c_str(), F_OK) == 0 ? " is there" : " is missing")
                  << "; listening: "
                  << Output("ss -xlp 2>/dev/null | grep -F 'X11-unix/X" + std::to_string(display) +
                            " ' | tr -s ' ' | cut -d' ' -f5,8-")
                  << "its log:\n"
                  << Log("xvfb.log") << std::endl;
    }
    // A server whose socket file another server still holds (one ending on
    // the same number as this one started) cannot be reached by the program:
    // it is ended and another one started, on a number of its own. So is one
    // that lost the race for one of its two listeners (the socket file and
    // its abstract twin) and answers on the other only.
    void StartUsableServer() {
        // Servers of tests running beside this one start one at a time: each
        // tries the display numbers from 0 up, and one that tries a number
        // another is just taking can take the other's socket file from it
        // (the lock file comes after the sockets), leaving that server
        // unreachable by the programs of its test.
        StartLock starting;
        for (int attempt = 0; attempt < 3; ++attempt) {
            StartServer();
            if (server <= 0) return;
            if (!SocketHeldByAnother() && ListensOnBoth()) return;
            endProgram(server, std::chrono::seconds(10));
            if (deadline) deadline->release(server);
            server = -1;
        }
        ADD_FAILURE() << "every X server started found its socket held by another";
    }
    // Whether the system lists this test's server as listening on both the
    // display's socket file and its abstract name (true without `ss`).
    bool ListensOnBoth() {
        if (!OnPath("ss")) return true;
        const std::string file = "/tmp/.X11-unix/X" + std::to_string(display) + " ";
        const std::string own = "pid=" + std::to_string(server) + ",";
        bool onFile = false, onAbstract = false;
        std::istringstream lines(Output("ss -xlp 2>/dev/null"));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(file);
            if (at == std::string::npos || line.find(own) == std::string::npos) continue;
            (at > 0 && line[at - 1] == '@' ? onAbstract : onFile) = true;
        }
        return onFile && onAbstract;
    }
    // True only when the system lists the display's socket file as listening
    // for a process other than this test's server.
    bool SocketHeldByAnother() {
        if (!OnPath("ss")) return false;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(display) + " ";
        std::istringstream lines(Output("ss -xlp 2>/dev/null"));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(name) == std::string::npos) continue;
            const size_t pid = line.find("pid=");
            if (pid == std::string::npos) continue;
            if (line.compare(pid, 5 + std::to_string(server).size(), "pid=" + std::to_string(server) + ",") != 0)
                return true;
        }
        return false;
    }
    // Xvfb on a display of its own choice (-displayfd), its number read
    // back through a pipe once it listens; then it must answer.
    void StartServer() {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe for Xvfb's display number";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string logPath = (scratch / "xvfb.log").string();
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        std::vector<std::string> args{"Xvfb", "-displayfd",  "3",         "-screen",
                                      "0",    "1280x900x24", "-nolisten", "tcp"};
        std::vector<char*> argp;
        for (auto& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        pid_t pid = -1;
        const int error = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (error != 0) {
            ::close(ends[0]);
            ADD_FAILURE() << "Xvfb did not start";
            return;
        }
        server = pid;
        if (deadline) deadline->hold(server);
        // The number comes once the server listens; an end of the pipe
        // without it is a server that gave up.
        std::string number;
        for (char c = 0; ::read(ends[0], &c, 1) == 1 && c != '\n';) number += c;
        ::close(ends[0]);
        if (number.empty()) {
            ADD_FAILURE() << "Xvfb gave no display; its log:\n" << Output("cat '" + logPath + "'");
            return;
        }
        display = std::stoi(number);
        if (!WaitFor([&] { return !X("xwininfo -root").empty(); }, 30))
            ADD_FAILURE() << "Xvfb on :" << display << " did not answer within 30 s";
    }
    pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& log, bool searchPath) {
        std::vector<std::string> argv = args, envCopy = env;
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string logPath = (scratch / log).string();
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = -1;
        const int error =
            searchPath ? posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), environ)
                       : posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << args[0];
        return error == 0 ? pid : -1;
    }
};

}  // namespace kestrola::testing
