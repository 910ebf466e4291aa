// The fuzz targets' scratch folders: a run that ended without its exit
// handlers leaves its folder, and the next run removes it.

#include "fuzz/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kestrola::fuzzing::MakeScratchFolder;

namespace {

// The number of a process that has ended (and was reaped).
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(FuzzScratchFolder, TheFoldersOfEndedRunsGoAndOthersStay) {
    const fs::path temp = fs::temp_directory_path();
    const std::string prefix = "kestrola-fuzz-case";
    struct Case {
        std::string name;
        bool stays;
    } cases[] = {
        {prefix + "-" + std::to_string(EndedProcess()), false},  // an ended run's
        {prefix + "-1", true},                                      // a running process's
        {prefix + "-12ab", true},                                   // not a process number
        {prefix + "-other-" + std::to_string(EndedProcess()), true},  // another prefix's
        {"kestrola-fuzz-cases-" + std::to_string(EndedProcess()), true},
    };
    for (const Case& c : cases) fs::create_directories(temp / c.name / "inside");

    const fs::path own = MakeScratchFolder(prefix);

    EXPECT_EQ(own, temp / (prefix + "-" + std::to_string(::getpid())));
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_TRUE(fs::is_empty(own));
    for (const Case& c : cases) EXPECT_EQ(fs::exists(temp / c.name), c.stays) << c.name;
}
