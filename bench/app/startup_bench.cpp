// Start-up of the staged program until its main loop runs: a new user's
// first start (empty home folder) beside a later start of the same user.
// Each start runs in a scratch home with its own XDG folders, offscreen,
// and is ended once the trace shows the main loop.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The staged program, or the one KESTROLA_PROGRAM names (another build's).
const fs::path kProgram = std::getenv("KESTROLA_PROGRAM")
                              ? fs::path(std::getenv("KESTROLA_PROGRAM"))
                              : fs::path(KESTROLA_STAGE_DIR) / "Kestrola";

std::vector<std::string> Environment(const fs::path& home) {
    std::vector<std::string> env = {"HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(),
                                    "XDG_STATE_HOME=" + (home / "state").string(),
                                    "XDG_CACHE_HOME=" + (home / "cache").string(),
                                    "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                    "TMPDIR=" + (home / "tmp").string(),
                                    "QT_QPA_PLATFORM=offscreen",
                                    "KESTROLA_TRACE=1"};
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

// Seconds from the spawn until the trace shows the main loop; negative on failure.
double StartOnce(const fs::path& home) {
    std::vector<std::string> env = Environment(home);
    const fs::path log = home / "start.log";
    std::string program = kProgram.string(), quiet = "/NOSupPRV";
    std::vector<char*> argv = {program.data(), quiet.data(), nullptr}, envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    double seconds = -1;
    for (int i = 0; i < 30000; ++i) {
        if (Read(log).find("application: main loop") != std::string::npos) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return seconds;
}

fs::path Scratch(const char* name) {
    return fs::temp_directory_path() /
           ("kestrola-start-" + std::string(name) + "-" + std::to_string(::getpid()));
}

void BM_FirstStartOfANewUser(benchmark::State& state) {
    const fs::path home = Scratch("first");
    for (auto _ : state) {
        fs::remove_all(home);
        const double seconds = StartOnce(home);
        if (seconds < 0) {
            state.SkipWithError("the program did not reach its main loop");
            break;
        }
        state.SetIterationTime(seconds);
    }
    fs::remove_all(home);
}
BENCHMARK(BM_FirstStartOfANewUser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaterStart(benchmark::State& state) {
    const fs::path home = Scratch("later");
    fs::remove_all(home);
    if (StartOnce(home) < 0) state.SkipWithError("the program did not reach its main loop");
    for (auto _ : state) {
        const double seconds = StartOnce(home);
        if (seconds < 0) {
            state.SkipWithError("the program did not reach its main loop");
            break;
        }
        state.SetIterationTime(seconds);
    }
    fs::remove_all(home);
}
BENCHMARK(BM_LaterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
