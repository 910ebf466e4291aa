// The staged program on an X display of its own (Xvfb): its main window is
// mapped and viewable with a spectrum and a map opened from the command line
// (the second through the running instance), a screenshot is written for a
// person to look at, and the window, scaled down, matches a small reference
// picture within a stated tolerance.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/testing/user_environment.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kProgram = fs::path(KESTROLA_STAGE_DIR) / "Kestrola";
const fs::path kData = fs::path(KESTROLA_TEST_DATA_DIR);
const char* const kTitle = "Kestrola 6 - Vantrel Scientific";
// The reference is compared at this size, pixel by pixel.
constexpr int kRefWidth = 160;
constexpr int kRefHeight = 120;
// Tolerance: mean absolute difference per channel, and the share of pixels
// that may differ by more than a quarter of the range.
constexpr double kMeanTolerance = 6.0;
constexpr double kOutlierShare = 0.03;

bool OnPath(const char* tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access((fs::path(dir) / tool).c_str(), X_OK) == 0) return true;
    return false;
}

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::vector<unsigned char> Pixels(const fs::path& png) {
    const std::string raw =
        Output("convert '" + png.string() + "' -resize " + std::to_string(kRefWidth) + "x" +
               std::to_string(kRefHeight) + "! -depth 8 rgb:-");
    return {raw.begin(), raw.end()};
}

class PlayerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xwininfo", "import", "convert"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
        scratch = fs::temp_directory_path() / ("kestrola-window-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        // A display number no other server holds. Another test run may take
        // the same number between our look and Xvfb's start, and a loaded
        // machine may take seconds to open the socket: wait until our own
        // server answers, and move on to the next number when it ends.
        for (display = 40 + ::getpid() % 200; !StartServer(); ++display) {
        }
        environment = kestrola::testing::childEnvironment(scratch / "home");
        for (std::string& entry : environment)
            if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0) entry = "DISPLAY=:" + std::to_string(display);
    }
    void TearDown() override {
        for (pid_t pid : started)
            if (::kill(pid, 0) == 0) ::kill(pid, SIGTERM);
        for (pid_t pid : started) Reap(pid);
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    bool StartServer() {
        if (fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) return false;
        server = Spawn({"Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x900x24",
                        "-nolisten", "tcp"},
                       {}, "xvfb.log", true);
        for (int i = 0; i < 1200; ++i) {
            if (::waitpid(server, nullptr, WNOHANG) == server) {
                server = -1;
                return false;
            }
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) &&
                !X("xwininfo -root").empty() && ::waitpid(server, nullptr, WNOHANG) == 0)
                return true;
            std::this_thread::sleep_for(25ms);
        }
        ADD_FAILURE() << "Xvfb on :" << display << " did not answer within 30 s";
        return true;
    }
    pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& log, bool searchPath) {
        std::vector<std::string> argv = args;
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string logPath = (scratch / log).string();
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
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
    pid_t StartProgram(const fs::path& file, const std::string& log) {
        std::vector<std::string> args{kProgram.string()};
        if (!file.empty()) args.push_back(file.string());
        const pid_t pid = Spawn(args, environment, log, false);
        if (pid > 0) started.push_back(pid);
        return pid;
    }
    void Reap(pid_t pid) {
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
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
    // A viewable top-level window of the program other than the main window
    // (the start-up splash), "" while there is none.
    std::string OtherViewableWindow() {
        std::stringstream tree(X("xwininfo -root -children"));
        for (std::string line; std::getline(tree, line);) {
            const size_t at = line.find("0x");
            if (at == std::string::npos || line.find("\"Kestrola\": (") == std::string::npos)
                continue;
            const std::string id = line.substr(at, line.find(' ', at) - at);
            if (Viewable(id)) return id;
        }
        return {};
    }
    bool WaitFor(const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    fs::path scratch;
    int display = 0;
    pid_t server = -1;
    std::vector<std::string> environment;
    std::vector<pid_t> started;
};

}  // namespace

TEST_F(PlayerWindowTest, MainWindowIsMappedWithASpectrumAndAMap) {
    StartProgram(kData / "spectrum.xml", "first.log");
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = MainWindow()).empty(); }, 60))
        << "no main window; log:\n"
        << Output("cat '" + (scratch / "first.log").string() + "'");
    ASSERT_TRUE(WaitFor([&] { return Viewable(window); }, 30));
    // The second start hands its file to the running instance and ends.
    const pid_t second = StartProgram(kData / "map.xml", "second.log");
    Reap(second);
    started.pop_back();
    // Both documents are shown: the map in a data tab of its own, the
    // spectrum on the first tab. Give the check thread time to paint.
    std::this_thread::sleep_for(4s);
    const std::string info = X("xwininfo -id " + window);
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;

    const fs::path shot = fs::path(KESTROLA_BUILD_DIR) / "player_main_window.png";
    X("import -window root '" + shot.string() + "'");
    ASSERT_TRUE(fs::exists(shot));
    const fs::path windowShot = scratch / "window.png";
    X("import -window " + window + " '" + windowShot.string() + "'");
    const std::vector<unsigned char> got = Pixels(windowShot);
    ASSERT_EQ(got.size(), static_cast<size_t>(kRefWidth * kRefHeight * 3));

    const fs::path reference = kData / "main_window_ref.png";
    if (std::getenv("KESTROLA_RENEW_REFERENCE")) {
        Output("convert '" + windowShot.string() + "' -resize " + std::to_string(kRefWidth) + "x" +
               std::to_string(kRefHeight) + "! '" + reference.string() + "'");
    }
    const std::vector<unsigned char> want = Pixels(reference);
    // The maps tab, clicked where its header lies, for the person too: with
    // the mapping module staged the map is shown in that tab's panes.
    if (OnPath("xdotool")) {
        // The tab row lies below the tool row (its picture buttons) at the window's top.
        X("xdotool mousemove --window " + window + " 178 58 click 1");
        std::this_thread::sleep_for(2s);
        const fs::path mapShot = fs::path(KESTROLA_BUILD_DIR) / "player_main_window_map.png";
        X("import -window root '" + mapShot.string() + "'");
        EXPECT_NE(Pixels(mapShot), Pixels(shot)) << "the map's tab did not come to the front";
    }
    ASSERT_EQ(want.size(), got.size()) << "reference " << reference;
    double sum = 0;
    size_t outliers = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i]));
        sum += d;
        outliers += d > 64;
    }
    const double mean = sum / static_cast<double>(got.size());
    EXPECT_LT(mean, kMeanTolerance);
    EXPECT_LT(static_cast<double>(outliers) / static_cast<double>(got.size()), kOutlierShare);
}

// Started without a file, the program shows its splash first: a window of
// its own is viewable while the main window waits, then the splash closes by
// itself and the main window is viewable.
TEST_F(PlayerWindowTest, SplashIsOnScreenBeforeTheMainWindow) {
    StartProgram({}, "splash.log");
    bool splashWhileHidden = false;
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = MainWindow();
            if (!window.empty() && Viewable(window)) return true;
            if (!OtherViewableWindow().empty()) splashWhileHidden = true;
            return false;
        },
        60))
        << "no main window; log:\n"
        << Output("cat '" + (scratch / "splash.log").string() + "'");
    EXPECT_TRUE(splashWhileHidden);
    EXPECT_TRUE(WaitFor([&] { return OtherViewableWindow().empty(); }, 30));
    EXPECT_TRUE(Viewable(window));
}
