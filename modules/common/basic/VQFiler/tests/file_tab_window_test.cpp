// The staged program on an X display of its own (Xvfb): the File tab of the
// right-hand column shows the browser tree of the data folder below the
// folder field, filling the tab. A screenshot is written for a person to
// look at; the test reads the tab's lower part, where the tree's white page
// lies over the panel's grey.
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
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/testing/user_environment.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kTitle = "Kestrola 6 - Vantrel Scientific";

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

class FileTabWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xwininfo", "import", "convert"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
        scratch = fs::temp_directory_path() / ("kestrola-filetab-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        for (display = 60 + ::getpid() % 180; !StartServer(); ++display) {
        }
        environment = kestrola::testing::childEnvironment(scratch / "home");
        for (std::string& entry : environment)
            if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0) entry = "DISPLAY=:" + std::to_string(display);
    }
    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGTERM);
            Reap(program);
        }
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
                       {}, true);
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
                bool searchPath) {
        std::vector<std::string> argv = args, envCopy = env;
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (scratch / (searchPath ? "xvfb.log" : "program.log")).string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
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
    bool WaitFor(const std::function<bool()>& done, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The mean brightness (0 to 1) of a part of the picture given in
    // hundredths of its width and height.
    static double Brightness(const fs::path& png, int left, int top, int right, int bottom) {
        const std::string size = Output("identify -format '%w %h' '" + png.string() + "'");
        int width = 0, height = 0;
        std::istringstream(size) >> width >> height;
        if (width <= 0 || height <= 0) return -1;
        const int x = width * left / 100, y = height * top / 100;
        const int w = width * (right - left) / 100, h = height * (bottom - top) / 100;
        const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
        return std::stod("0" + Output("convert '" + png.string() + "' -crop " + crop +
                                      " -colorspace Gray -format '%[fx:mean]' info:"));
    }

    fs::path scratch;
    int display = 0;
    pid_t server = -1, program = -1;
    std::vector<std::string> environment;
};

}  // namespace

TEST_F(FileTabWindowTest, BrowserTreeFillsTheFileTabBelowTheFolderField) {
    // The default data folder, with folders for the tree to show.
    const fs::path data = scratch / "home" / "Documents" / "My Spectra";
    for (const char* name : {"Alpha", "Beta", "Gamma"}) fs::create_directories(data / name);
    program = Spawn({(fs::path(KESTROLA_STAGE_DIR) / "Kestrola").string()}, environment, false);
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = MainWindow()).empty() && Viewable(window); }, 90))
        << Output("cat '" + (scratch / "program.log").string() + "'");
    // The splash closes, then the passes build and fill the tab.
    std::this_thread::sleep_for(6s);
    const fs::path shot = fs::path(FILER_TEST_OUTPUT) / "file_tab_window.png";
    X("import -window " + window + " '" + shot.string() + "'");
    ASSERT_TRUE(fs::exists(shot));
    // The right-hand column's lower part: the tree's white page, not the
    // panel's grey (0.96 and darker).
    const double tree = Brightness(shot, 58, 25, 96, 88);
    EXPECT_GT(tree, 0.985) << "the File tab shows no browser tree below the folder field; see "
                           << shot;
}
