/*
 * Builds the module world over a temporary user folder whose name carries the process ID, and
 * takes both down again. Members initialize in declaration order, so folder must stay ahead of
 * world, and world ahead of root and gui, which are borrowed from it.
 */
#pragma once
// The assembled program with the peak module staged and the program's worker
// pool, as the module's benchmarks run it.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/assembly/module_world.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

struct BanderWorld {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestrola-bander-bench-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world = MakeWorld(folder);
    CVQRoot& root = world->Root();
    CVQStatus* gui = world->Gui();

    static std::unique_ptr<CVQModuleWorld> MakeWorld(const std::filesystem::path& folder) {
        ResetTreeStateForTests();
        std::filesystem::create_directories(folder);
        kestrola::os::setUserDataFolderForTests(folder);
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_MODULE_TREE) + u"/";
        return std::make_unique<CVQModuleWorld>(
            stage, kestrola::os::utf8ToUtf16(folder.string()) + u"/", 0);
    }
    ~BanderWorld() {
        // The world is torn down while its folder still exists. The error_code overload then
        // reports a failed removal through ignored instead of throwing a filesystem error out of
        // the destructor.
        world.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CVQVar Data() const { return *gui->m_pCurrVars; }
};
