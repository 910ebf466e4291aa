#pragma once
// The in-process fixtures' scratch folder, named after the running test, and
// the assembled root on trees and call contexts of a fixture's own, for the
// tests that build the root themselves instead of a module world.
// Header-only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "app/assembly/subsystems.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_object.h"

namespace kestrola::testing {

// <temp>/kestrola-<what>-<pid>-<test name>: tests of one program running at
// once, or programs run side by side, never share a folder.
inline std::filesystem::path TestScratchFolder(const std::string& what) {
    return std::filesystem::temp_directory_path() /
           ("kestrola-" + what + "-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// An emptied folder with user/, mapped as the user's data folder, and the
// ini cache empty.
inline void PrepareUserFolder(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "user");
    os::setUserDataFolderForTests(folder / "user");
    os::clearIniCacheForTests();
}

// The parser, the folder map and the ini cache as a fresh process has them,
// once the fixture's subsystems are gone; the folder removed.
inline void RestoreProcessState(const std::filesystem::path& folder) {
    CVQParser::ResetProcessState();
    os::resetFolderMapForTests();
    os::clearIniCacheForTests();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The root over seven trees and the empty tree, its scratch folder named
// after the test. The members are built in the order they are declared:
// the process state is cleaned before any tree exists. The fixture sets the
// root's contexts and its subsystems up itself.
class AssembledRootFixture : public ::testing::Test {
protected:
    explicit AssembledRootFixture(const std::string& what) : folder(TestScratchFolder(what)) {}

    CleanModuleProcess clean;
    const std::filesystem::path folder;
    std::array<CVQTree, CVQCallContexts::kTrees> trees;
    CVQEmptyTree empty;
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
    CVQRoot root;
    CVQStatus* gui = contexts.Context(CVQCallContexts::kGuiContext);
};

// The staged program's module world in a scratch folder named after the
// test, reached only through its root (`module`) as another module would:
// made before each test with the headless prompt's log cleared and its
// answer 0, ended after it (the workers' ending checked) with the prompt's
// answer put back.
class StagedModuleFixture : public ::testing::Test {
protected:
    explicit StagedModuleFixture(const std::string& what) : folder(TestScratchFolder(what)) {
        PrepareModuleFolders(folder);
        world = MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        module = &world->Root();
        gui = world->Gui();
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(0);
    }
    ~StagedModuleFixture() override {
        VQHeadlessPrompt().SetFixedAnswer(0);
        EXPECT_TRUE(EndModuleWorld(world, folder));
    }

    CleanModuleProcess clean;
    const std::filesystem::path folder;
    std::unique_ptr<CVQModuleWorld> world;
    IVQRoot* module = nullptr;
    CVQStatus* gui = nullptr;
};

}  // namespace kestrola::testing
