#include "app/assembly/module_world.h"

namespace {

std::array<IVQTree*, CVQCallContexts::kTrees> TreesOf(
    std::array<CVQTree, CVQCallContexts::kTrees>& trees) {
    std::array<IVQTree*, CVQCallContexts::kTrees> pointers{};
    for (size_t k = 0; k < trees.size(); ++k) pointers[k] = &trees[k];
    return pointers;
}

}  // namespace

CVQModuleWorld::CVQModuleWorld(const std::u16string& programFolder,
                               const std::u16string& tempFolder, int32_t workers)
    : m_Contexts(TreesOf(m_Trees), &m_Empty) {
    m_Root.SetContexts(&m_Contexts);
    m_Root.Runner().SetFolders(programFolder, programFolder);
    m_Root.Runner().SetTempFolder(tempFolder);
    m_pSubsystems = std::make_unique<CVQSubsystems>(m_Root);
    m_pSubsystems->SetUp(Gui());
    // The program's application registers the same pool on its root.
    m_pPool = std::make_unique<CVQWorkerPool>(&m_Root);
    m_pPool->SetWorkerCount(workers);
    m_pPool->Register(m_Root.Calls());
}

bool CVQModuleWorld::EndWorkers(uint32_t timeoutMs) {
    if (m_bWorkersEnded) return true;
    CVQStatus* gui = Gui();
    if (gui && gui->m_pStopWord) gui->m_pStopWord->store(0);
    m_Root.Runner().m_QuitWord = 1;
    m_bWorkersEnded = m_pPool->Join(timeoutMs);
    return m_bWorkersEnded;
}

CVQModuleWorld::~CVQModuleWorld() {
    EndWorkers();
    m_Root.Calls().Register(VQR_PARALLEL, VQCallLock::Unlocked, {});
    m_pPool.reset();
    m_pSubsystems.reset();
}
