#include "platform/os/testing/user_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/os/folders.h"
#include "platform/os/testing/child_processes.h"
#include "platform/os/testing/child_test.h"
#include "platform/os/testing/scratch_folder.h"

namespace fs = std::filesystem;
using kestrola::testing::childEnvironment;
using kestrola::testing::processScratchFolder;

namespace {

bool below(const fs::path& path, const fs::path& folder) {
    const auto rel = fs::relative(path, folder);
    return !rel.empty() && *rel.begin() != "..";
}

// A folder with a file, then made read-only, as a test of a refused save leaves it.
void makeLockedFolder(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "kept") << "x";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
}

// A process id that no process holds: a child that has ended and been reaped.
pid_t endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

class ScratchFolders : public ::testing::Test {};

}  // namespace

// The child half: a test that leaves a read-only folder in its scratch TMPDIR.
KESTROLA_CHILD_TEST_F(ScratchFolders, LeavesALockedFolder, "KESTROLA_SCRATCH_CHILD") {
    makeLockedFolder(fs::temp_directory_path() / "locked");
}

// A test process removes its scratch folder at exit even with a read-only
// folder in it, and at its start removes the folders of test processes that
// were killed, never one of a process that lives.
TEST_F(ScratchFolders, ScratchFoldersOfKilledTestProcessesAreRemovedAtTheNextStart) {
    kestrola::testing::ScratchFolder base;
    const fs::path stale =
        base.path() / ("kestrola-tests-" + std::to_string(endedProcess()) + "-Ab1Cd2");
    const fs::path live =
        base.path() / ("kestrola-tests-" + std::to_string(::getpid()) + "-Ef3Gh4");
    const fs::path other = base.path() / "kestrola-tests-notes";
    makeLockedFolder(stale / "home" / "tmp" / "locked");
    fs::create_directories(live);
    fs::create_directories(other);

    kestrola::testing::ProgramStart start;
    start.args = {fs::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=ScratchFolders.LeavesALockedFolder"};
    start.environment = {"TMPDIR=" + base.path().string(), "KESTROLA_SCRATCH_CHILD=1"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            start.environment.push_back(std::string(name) + "=" + value);
    start.out = base.path() / "child.log";
    const pid_t child = kestrola::testing::startProgram(start);
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream log(base.path() / "child.log");
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;

    EXPECT_FALSE(fs::exists(stale)) << "the folder of a killed test process stays";
    EXPECT_TRUE(fs::exists(live)) << "the folder of a living process was removed";
    EXPECT_TRUE(fs::exists(other));
    for (const auto& entry : fs::directory_iterator(base.path()))
        EXPECT_TRUE(entry.path() == live || entry.path() == other ||
                    entry.path().filename() == "child.log")
            << entry.path() << " was left by the child";
}

// No test may reach the folders of the person who runs the tests.
TEST(UserEnvironment, TestProcessesRunInAScratchHomeOfTheirOwn) {
    const fs::path scratch = processScratchFolder();
    ASSERT_TRUE(fs::is_directory(scratch));
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_TRUE(below(value, scratch)) << name << "=" << value;
        EXPECT_TRUE(fs::is_directory(value)) << name;
    }
    kestrola::os::resetFolderMapForTests();
    EXPECT_TRUE(below(kestrola::os::configFolder(), scratch));
    EXPECT_TRUE(below(kestrola::os::userDataFolder(), scratch));
    EXPECT_TRUE(below(fs::temp_directory_path(), scratch));
}

TEST(UserEnvironment, ChildProgramsGetFoldersBelowTheTestsFolder) {
    kestrola::testing::ScratchFolder folder;
    const std::vector<std::string> env = childEnvironment(folder.path());
    for (const char* name :
         {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "TMPDIR="}) {
        const auto entry = std::find_if(
            env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        ASSERT_NE(entry, env.end()) << name;
        const fs::path value = entry->substr(std::string(name).size());
        EXPECT_TRUE(below(value, folder.path())) << *entry;
        EXPECT_TRUE(fs::is_directory(value)) << *entry;
    }
    EXPECT_NE(std::find(env.begin(), env.end(), "QT_QPA_PLATFORM=offscreen"), env.end());
    struct stat st {};
    ASSERT_EQ(::stat((folder.path() / "run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // a runtime folder others cannot enter
}
