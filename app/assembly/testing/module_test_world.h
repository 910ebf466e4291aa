#pragma once
// The assembled program in a scratch folder of its own, as module tests and
// benchmarks use it: the user and temp folders exist before the world sets
// up its services, and the process-wide state a module touches (formula
// parser, folder map, ini cache) is put back when the world ends, so every
// test of a program starts from the same state. Header-only.

#include <filesystem>
#include <memory>
#include <string>

#include "app/assembly/module_world.h"
#include "app/core/tree/tree_state.h"
#include "app/math/parser.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"

namespace kestrola::testing {

// Tree state and parser as a fresh process has them; a fixture member
// declared before the world, so it runs first.
struct CleanModuleProcess {
    CleanModuleProcess() {
        ResetTreeStateForTests();
        CVQParser::ResetProcessState();
    }
};

// An empty folder with user/ and temp/, the user folder mapped as the user's
// data folder (userFolder when given: it must lie inside `folder`).
inline void PrepareModuleFolders(const std::filesystem::path& folder,
                                 const std::filesystem::path& userFolder = {}) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "user");
    std::filesystem::create_directories(folder / "temp");
    const std::filesystem::path user = userFolder.empty() ? folder / "user" : userFolder;
    std::filesystem::create_directories(user);
    os::setUserDataFolderForTests(user);
    os::clearIniCacheForTests();
}

// The world over an install tree (the stage, or a module tree of a test's
// own) with its temp folder in `folder`, which PrepareModuleFolders made.
inline std::unique_ptr<CVQModuleWorld> MakeModuleWorld(const std::filesystem::path& tree,
                                                       const std::filesystem::path& folder) {
    return std::make_unique<CVQModuleWorld>(os::utf8ToUtf16(tree.string()) + u"/",
                                            os::utf8ToUtf16((folder / "temp").string()) + u"/");
}

// Ends the world after its workers, puts the process-wide state back and
// removes the folder. Returns whether the workers ended in time.
inline bool EndModuleWorld(std::unique_ptr<CVQModuleWorld>& world,
                           const std::filesystem::path& folder) {
    const bool ended = !world || world->EndWorkers();
    world.reset();
    CVQParser::ResetProcessState();
    os::resetFolderMapForTests();
    os::clearIniCacheForTests();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ended;
}

}  // namespace kestrola::testing
