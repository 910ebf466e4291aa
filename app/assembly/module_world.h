#pragma once
// The program as a module meets it, without windows: the data trees and call
// contexts, the root, the subsystems behind it and the worker pool of general
// call 55, set up as start-up does. Module tests load the staged modules into
// it and reach them only through the root. Destroying it ends the pool's
// workers before the services they use go away.

#include <array>
#include <memory>
#include <string>

#include "app/assembly/subsystems.h"
#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/worker_pool.h"

class CVQModuleWorld {
public:
    // programFolder holds MODULES/...; tempFolder is the program's temp folder.
    // workers: the pool's size, 0 for the processor count as in the program.
    CVQModuleWorld(const std::u16string& programFolder, const std::u16string& tempFolder,
                   int32_t workers = 4);
    ~CVQModuleWorld();
    CVQModuleWorld(const CVQModuleWorld&) = delete;
    CVQModuleWorld& operator=(const CVQModuleWorld&) = delete;

    CVQRoot& Root() { return m_Root; }
    CVQStatus* Gui() { return m_Contexts.Context(CVQCallContexts::kGuiContext); }
    CVQSubsystems& Subsystems() { return *m_pSubsystems; }
    CVQWorkerPool& Pool() { return *m_pPool; }
    // Ends the pool's workers now; false when one did not end within timeoutMs.
    bool EndWorkers(uint32_t timeoutMs = 10000);

private:
    std::array<CVQTree, CVQCallContexts::kTrees> m_Trees;
    CVQEmptyTree m_Empty;
    CVQCallContexts m_Contexts;
    CVQRoot m_Root;
    std::unique_ptr<CVQSubsystems> m_pSubsystems;
    std::unique_ptr<CVQWorkerPool> m_pPool;
    bool m_bWorkersEnded = false;
};
