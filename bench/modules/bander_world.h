#pragma once
// The assembled program with the peak module staged and a worker pool, as
// the module's benchmarks run it.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/assembly/subsystems.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/core/worker_pool.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"

struct BanderWorld {
    CVQTree trees[CVQCallContexts::kTrees];
    CVQEmptyTree empty;
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
    CVQRoot root;
    std::unique_ptr<CVQSubsystems> subsystems;
    std::unique_ptr<CVQWorkerPool> pool;
    CVQStatus* gui = contexts.Context(CVQCallContexts::kGuiContext);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestrola-bander-bench-" + std::to_string(::getpid()));

    BanderWorld() {
        ResetTreeStateForTests();
        std::filesystem::create_directories(folder);
        kestrola::os::setUserDataFolderForTests(folder);
        root.SetContexts(&contexts);
        subsystems = std::make_unique<CVQSubsystems>(root);
        subsystems->SetUp(gui);
        pool = std::make_unique<CVQWorkerPool>(&root);
        pool->Register(root.Calls());
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_MODULE_TREE);
        root.Runner().SetFolders(stage, stage);
    }
    ~BanderWorld() {
        root.Runner().m_QuitWord = 1;
        pool->Join(10000);
        pool.reset();
        subsystems.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CVQVar Data() const { return *gui->m_pCurrVars; }
};
