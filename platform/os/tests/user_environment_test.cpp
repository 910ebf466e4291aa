#include "platform/os/testing/user_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/os/folders.h"
#include "platform/os/testing/scratch_folder.h"

namespace fs = std::filesystem;
using kestrola::testing::childEnvironment;
using kestrola::testing::processScratchFolder;

namespace {

bool below(const fs::path& path, const fs::path& folder) {
    const auto rel = fs::relative(path, folder);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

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
