// The program as a user starts it: one instance per user, a second start hands
// its file to the first and ends, "/Multi" lets both run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/testing/user_environment.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

const fs::path kProgram = fs::path(KESTROLA_STAGE_DIR) / "Kestrola";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = fs::temp_directory_path() / ("kestrola-program-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        environment = kestrola::testing::childEnvironment(scratch);
        environment.push_back("KESTROLA_TRACE=1");
    }
    void TearDown() override {
        for (pid_t pid : started)
            if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
        for (pid_t pid : started) ::waitpid(pid, nullptr, 0);
        fs::remove_all(scratch);
    }

    // home: the HOME of the program, the scratch folder unless given.
    pid_t Start(const std::vector<std::string>& args, const std::string& log,
                const fs::path& home = {}) {
        std::vector<std::string> env = environment;
        if (!home.empty())
            for (std::string& entry : env)
                if (entry.rfind("HOME=", 0) == 0) entry = "HOME=" + home.string();
        std::vector<std::string> argv = {kProgram.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string logPath = (scratch / log).string();
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string outPath = logPath + ".out";
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        const int error =
            posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0);
        started.push_back(pid);
        return pid;
    }
    std::string Log(const std::string& name) {
        std::ifstream in(scratch / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Bounds only catch a hang: a loaded machine may take a while.
    bool LogHas(const std::string& name, const std::string& line) {
        for (int i = 0; i < 6000; ++i) {
            if (Log(name).find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The exit status, or -1 when the process did not end within 60 seconds.
    int WaitExit(pid_t pid) {
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                started.erase(std::find(started.begin(), started.end(), pid));
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    fs::path scratch;
    std::vector<std::string> environment;
    std::vector<pid_t> started;
};

TEST_F(ProgramTest, SecondStartHandsItsFileToTheFirstAndEnds) {
    const pid_t first = Start({"/NOSupPRV"}, "first.log");
    ASSERT_TRUE(LogHas("first.log", "application: main loop"));
    const pid_t second = Start({"/NOSupPRV", "/data/maps/a b.k6i"}, "second.log");
    EXPECT_EQ(WaitExit(second), 0);
    EXPECT_NE(Log("second.log").find("application: handed over"), std::string::npos);
    EXPECT_EQ(Log("second.log").find("application: folders"),
              std::string::npos);  // touched nothing
    EXPECT_TRUE(LogHas("first.log", "application: handed file /data/maps/a b.k6i"));
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first), 0);
    EXPECT_NE(Log("first.log").find("application: release instance"), std::string::npos);
}

TEST_F(ProgramTest, WithMultiBothInstancesRun) {
    const pid_t first = Start({"/NOSupPRV"}, "first.log");
    ASSERT_TRUE(LogHas("first.log", "application: main loop"));
    const pid_t second = Start({"/NOSupPRV", "/Multi"}, "second.log");
    ASSERT_TRUE(LogHas("second.log", "application: main loop"));
    ::kill(second, SIGTERM);
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(second), 0);
    EXPECT_EQ(WaitExit(first), 0);
}

TEST_F(ProgramTest, HelpPrintsTheCommandLineAndStartsNothing) {
    const pid_t help = Start({"--help"}, "help.log");
    EXPECT_EQ(WaitExit(help), 0);
    EXPECT_EQ(Log("help.log"), "") << "the usage goes to stdout, nothing to the log";
    EXPECT_EQ(Log("help.log.out").find("Usage: Kestrola [SWITCH]... [FILE]\n"), 0u);
    EXPECT_FALSE(fs::exists(scratch / "Documents"));
    EXPECT_FALSE(fs::exists(scratch / "data" / "kestrola" / "Kestrola.log"));
}

// A switch nobody knows, and a start file that cannot be opened, used to pass
// without a word; a missing home folder used to be made.
TEST_F(ProgramTest, TheUserIsToldWhatWentWrongAndNoHomeFolderIsMade) {
    const fs::path home = scratch / "no-such-home";
    const pid_t program =
        Start({"/NOSupPRV", "/Bogus", (scratch / "missing.k6s").string()}, "program.log", home);
    EXPECT_TRUE(LogHas("program.log", "switch \"Bogus\" is not known"));
    EXPECT_TRUE(LogHas("program.log", "Cannot open <" + (scratch / "missing.k6s").string() +
                                          ">: no such file."));
    ::kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program), 0);
    EXPECT_FALSE(fs::exists(home));
    const std::string log = Log("program.log");
    const size_t first = log.find("modules: not found:");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("modules: not found:", first + 1), std::string::npos) << "said once";
    std::ifstream file(scratch / "data" / "kestrola" / "Kestrola.log");
    std::stringstream kept;
    kept << file.rdbuf();
    EXPECT_NE(kept.str().find("switch \"Bogus\" is not known"), std::string::npos);
}

TEST_F(ProgramTest, TheDataFolderIsMadeInTheUsersDocumentsFolder) {
    fs::create_directories(scratch / "config");
    std::ofstream(scratch / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    const pid_t program = Start({"/NOSupPRV"}, "program.log");
    ASSERT_TRUE(LogHas("program.log", "application: main loop"));
    ::kill(program, SIGTERM);
    EXPECT_EQ(WaitExit(program), 0);
    EXPECT_TRUE(fs::is_directory(scratch / "Papers" / "My Spectra"));
    EXPECT_FALSE(fs::exists(scratch / "Documents"));
}

// At start the document types are made known to the desktop, once the
// window shows, unless the switch "NoRegister" is given.
TEST_F(ProgramTest, StartRegistersTheDocumentTypesUnlessNoRegister) {
    const fs::path package = scratch / "data" / "mime" / "packages" / "kestrola.xml";
    const pid_t quiet = Start({"/NOSupPRV", "/NoRegister"}, "quiet.log");
    ASSERT_TRUE(LogHas("quiet.log", "application: main loop"));
    EXPECT_FALSE(fs::exists(package));
    ::kill(quiet, SIGTERM);
    EXPECT_EQ(WaitExit(quiet), 0);
    const pid_t plain = Start({"/NOSupPRV"}, "plain.log");
    // The window comes first; the desktop learns the types right after.
    ASSERT_TRUE(LogHas("plain.log", "application: main loop"));
    ASSERT_TRUE(LogHas("plain.log", "application: document types registered"));
    EXPECT_TRUE(fs::exists(package));
    EXPECT_TRUE(fs::exists(scratch / "data" / "applications" / "kestrola.desktop"));
    ::kill(plain, SIGTERM);
    EXPECT_EQ(WaitExit(plain), 0);
}

}  // namespace
