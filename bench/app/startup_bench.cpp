// Start-up of the staged program: a new user's first start (empty home
// folder) and a later start of the same user, to the first window shown on
// an X display, beside a minimal Qt 6 widget program (QApplication and one
// QWidget shown) timed the same way. The bench starts its own Xvfb and
// listens on its root window: a start's time runs from the spawn until the
// X server reports the process's first top-level window mapped at its size
// (at least 64 x 64; a window mapped as a sliver counts once it is sized;
// pop-ups with override-redirect do not count). The program's first window
// is its start panel, shown before the main window. Each start runs in a scratch home with its
// own XDG folders and is ended once its window is shown. The rows to the
// main loop, offscreen (the trace line "application: main loop"), are kept
// as the program's own split of the start.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef KESTROLA_STARTUP_XCB
#include <xcb/xcb.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The staged program, or the one KESTROLA_PROGRAM names (another build's).
const fs::path kProgram = std::getenv("KESTROLA_PROGRAM")
                              ? fs::path(std::getenv("KESTROLA_PROGRAM"))
                              : fs::path(KESTROLA_STAGE_DIR) / "Kestrola";

std::vector<std::string> Environment(const fs::path& home, const std::string& display) {
    std::vector<std::string> env = {"HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(),
                                    "XDG_STATE_HOME=" + (home / "state").string(),
                                    "XDG_CACHE_HOME=" + (home / "cache").string(),
                                    "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                    "TMPDIR=" + (home / "tmp").string(),
                                    "KESTROLA_TRACE=1"};
    if (display.empty()) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + display);
    }
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    for (const char* folder : {"config", "data", "state", "cache", "run", "tmp"})
        fs::create_directories(home / folder);
    fs::permissions(home / "run", fs::perms::owner_all);
    return env;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A started process, its standard error in home/start.log.
struct Started {
    pid_t pid = -1;
    Clock::time_point start;
    fs::path log;
};

Started Spawn(const fs::path& program, std::vector<std::string> args, const fs::path& home,
              const std::string& display) {
    std::vector<std::string> env = Environment(home, display);
    Started s;
    s.log = home / "start.log";
    std::string path = program.string();
    std::vector<char*> argv = {path.data()}, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, s.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    s.start = Clock::now();
    if (posix_spawn(&s.pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

void End(Started& s) {
    if (s.pid <= 0) return;
    ::kill(s.pid, SIGTERM);
    ::waitpid(s.pid, nullptr, 0);
    s.pid = -1;
}

std::vector<std::string> ProgramArgs() {
    return {"/NOSupPRV"};
}

// Seconds from the spawn until the trace shows the main loop; negative on failure.
double StartToMainLoop(const fs::path& home) {
    Started s = Spawn(kProgram, ProgramArgs(), home, "");
    if (s.pid <= 0) return -1;
    double seconds = -1;
    for (int i = 0; i < 30000; ++i) {
        if (Read(s.log).find("application: main loop") != std::string::npos) {
            seconds = std::chrono::duration<double>(Clock::now() - s.start).count();
            break;
        }
        if (::waitpid(s.pid, nullptr, WNOHANG) == s.pid) {
            s.pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    End(s);
    return seconds;
}

#ifdef KESTROLA_STARTUP_XCB
// An Xvfb of the bench's own and a connection that hears every window mapped
// on its root.
class Display {
public:
    static constexpr int kShownSide = 64;

    Display() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string program = "/usr/bin/Xvfb", fd = "-displayfd", three = "3", screen = "-screen",
                    zero = "0", size = "1280x1024x24", nolisten = "-nolisten", tcp = "tcp";
        std::vector<char*> argv = {program.data(), fd.data(),   three.data(),    screen.data(),
                                   zero.data(),    size.data(), nolisten.data(), tcp.data(),
                                   nullptr};
        const int error =
            posix_spawn(&m_Server, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (error != 0) {
            m_Server = -1;
            ::close(fds[0]);
            return;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) return;
        m_Name = ":" + number;
        m_Connection = xcb_connect(m_Name.c_str(), nullptr);
        if (xcb_connection_has_error(m_Connection)) {
            xcb_disconnect(m_Connection);
            m_Connection = nullptr;
            return;
        }
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(m_Connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_Connection, root->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_Connection);
    }
    ~Display() {
        if (m_Connection) xcb_disconnect(m_Connection);
        if (m_Server > 0) {
            ::kill(m_Server, SIGTERM);
            ::waitpid(m_Server, nullptr, 0);
        }
    }
    bool ready() const { return m_Connection != nullptr; }
    const std::string& name() const { return m_Name; }

    // Drops what earlier starts left (their unmaps and destroys).
    void Drain() {
        xcb_flush(m_Connection);
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_Connection)) std::free(e);
    }

    // Seconds from s.start to the first top-level window shown: mapped, not
    // override-redirect, and at least kShownSide pixels each way (a window
    // mapped as a sliver and sized afterwards counts once it has its size).
    // Negative when the process ended first or nothing was shown in 30 s.
    double WaitFirstWindow(Started& s) {
        struct Window {
            int width = 0, height = 0;
            bool mapped = false;
        };
        std::map<xcb_window_t, Window> windows;
        const auto shown = [](const Window& w) {
            return w.mapped && w.width >= kShownSide && w.height >= kShownSide;
        };
        const Clock::time_point deadline = s.start + std::chrono::seconds(30);
        const int fd = xcb_get_file_descriptor(m_Connection);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_Connection)) {
                bool now = false;
                switch (e->response_type & 0x7f) {
                case XCB_CREATE_NOTIFY: {
                    const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
                    if (!c->override_redirect) windows[c->window] = {c->width, c->height, false};
                    break;
                }
                case XCB_CONFIGURE_NOTIFY: {
                    const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                    const auto w = windows.find(c->window);
                    if (w != windows.end()) {
                        w->second.width = c->width;
                        w->second.height = c->height;
                        now = shown(w->second);
                    }
                    break;
                }
                case XCB_MAP_NOTIFY: {
                    const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    const auto w = windows.find(m->window);
                    if (w != windows.end()) {
                        w->second.mapped = true;
                        now = shown(w->second);
                    }
                    break;
                }
                default:
                    break;
                }
                std::free(e);
                if (now) return std::chrono::duration<double>(Clock::now() - s.start).count();
            }
            if (xcb_connection_has_error(m_Connection)) return -1;
            if (::waitpid(s.pid, nullptr, WNOHANG) == s.pid) {
                s.pid = -1;
                return -1;
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 100);  // woken by the event; the 100 ms only watch the process
        }
        return -1;
    }

private:
    pid_t m_Server = -1;
    std::string m_Name;
    xcb_connection_t* m_Connection = nullptr;
};

Display& TheDisplay() {
    static Display display;
    return display;
}

double StartToWindow(const fs::path& program, std::vector<std::string> args,
                     const fs::path& home) {
    Display& display = TheDisplay();
    display.Drain();
    Started s = Spawn(program, std::move(args), home, display.name());
    if (s.pid <= 0) return -1;
    const double seconds = display.WaitFirstWindow(s);
    End(s);
    return seconds;
}
#endif

fs::path Scratch(const char* name) {
    return fs::temp_directory_path() /
           ("kestrola-start-" + std::string(name) + "-" + std::to_string(::getpid()));
}

// Runs `once` in a fresh scratch home every time (fresh) or in one home
// after a first start there (later).
template <class Once>
void TimeStarts(benchmark::State& state, const char* name, bool fresh, Once once,
                const char* failure) {
    const fs::path home = Scratch(name);
    fs::remove_all(home);
    if (!fresh && once(home) < 0) {
        state.SkipWithError(failure);
        fs::remove_all(home);
        return;
    }
    for (auto _ : state) {
        if (fresh) fs::remove_all(home);
        const double seconds = once(home);
        if (seconds < 0) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(seconds);
    }
    fs::remove_all(home);
}

#ifdef KESTROLA_STARTUP_XCB
bool DisplayReady(benchmark::State& state) {
    if (TheDisplay().ready()) return true;
    state.SkipWithError("no Xvfb display for the window rows");
    return false;
}

void BM_FirstStartToWindow(benchmark::State& state) {
    if (!DisplayReady(state)) return;
    TimeStarts(
        state, "first", true,
        [](const fs::path& home) { return StartToWindow(kProgram, ProgramArgs(), home); },
        "the program showed no window");
}
BENCHMARK(BM_FirstStartToWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaterStartToWindow(benchmark::State& state) {
    if (!DisplayReady(state)) return;
    TimeStarts(
        state, "later", false,
        [](const fs::path& home) { return StartToWindow(kProgram, ProgramArgs(), home); },
        "the program showed no window");
}
BENCHMARK(BM_LaterStartToWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: a minimal Qt 6 widget program to its window on the same display.
void BM_MinimalQtWindow(benchmark::State& state) {
    if (!DisplayReady(state)) return;
    TimeStarts(
        state, "minimal", true,
        [](const fs::path& home) { return StartToWindow(KESTROLA_MINIMAL_QT_PROGRAM, {}, home); },
        "the minimal program showed no window");
}
BENCHMARK(BM_MinimalQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

void BM_FirstStartToMainLoop(benchmark::State& state) {
    TimeStarts(state, "first-loop", true, StartToMainLoop,
               "the program did not reach its main loop");
}
BENCHMARK(BM_FirstStartToMainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaterStartToMainLoop(benchmark::State& state) {
    TimeStarts(state, "later-loop", false, StartToMainLoop,
               "the program did not reach its main loop");
}
BENCHMARK(BM_LaterStartToMainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
