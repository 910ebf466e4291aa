// Shutdown, in a fixed order: stop every context, "PreClose" to the modules,
// the settings files, the workers' first chance to end, "Close" to the
// modules, their second chance, the numbered temporary files, unused data,
// the single-instance guard. Nothing a worker uses is freed while it runs.
#include <chrono>
#include <thread>

#include "app/core/application.h"
#include "app/core/tree/tree_storage.h"
#include "platform/os/clock.h"

void CVQApplication::ShutDown() {
    if (m_bShutDown) return;
    m_bShutDown = true;
    if (VQWiring().closingSplash) VQWiring().closingSplash(*this, GuiContext());
    CloseModules();
    if (VQWiring().purgeUnusedData) VQWiring().purgeUnusedData(*this, GuiContext());
    Note("purge unused data");
    m_Instance.Release();
    Note("release instance");
    JoinWorkers();
    if (VQWiring().afterShutDown) VQWiring().afterShutDown(*this, GuiContext());
}

void CVQApplication::CloseModules() {
    for (int32_t i = 0; i < CVQCallContexts::kContexts; ++i) {
        CVQStatus* ctx = m_pContexts->Context(i);
        if (ctx->m_pStopWord) ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
    }
    Note("stop contexts");
    m_pRoot->Host().BroadcastCommand("PreClose", GuiContext());
    Note("PreClose");
    Note(m_pSettings->SaveSettingsIfChanged(GuiContext()) ? "settings written"
                                                          : "settings unchanged");
    WaitForWorkers("wait for workers");
    m_pRoot->Host().BroadcastCommand("Close", GuiContext());
    Note("Close");
    WaitForWorkers("wait for workers again");
    m_pRoot->Runner().DeleteNumberedTempFiles();
    Note("delete temporary files");
}

void CVQApplication::WaitForWorkers(const char* step) {
    CVQRunner& runner = m_pRoot->Runner();
    runner.m_QuitWord = 1;
    const uint32_t start = kestrola::os::tickCount();
    while (runner.m_ThreadCount.load() > 0 &&
           kestrola::os::tickDiff(kestrola::os::tickCount(), start) <
               static_cast<int32_t>(kQuitWaitMs))
        std::this_thread::sleep_for(std::chrono::milliseconds(kQuitStepMs));
    Note(step);
}

// The workers of the core are joined; one that is still inside a module's
// routine keeps the application alive until the process ends.
void CVQApplication::JoinWorkers() {
    const bool pool = m_pPool->Join(kQuitWaitMs);
    const bool idle = m_pIdle->Join(kQuitWaitMs);
    const bool copy = VQTreeStorage::Instance().JoinCopyWorker(kQuitWaitMs);
    m_bWorkersEnded = pool && idle && copy;
}

bool CVQApplication::MayBeDestroyed() {
    if (!m_bWorkersEnded)
        m_bWorkersEnded =
            m_pPool->Join(0) && m_pIdle->Join(0) && VQTreeStorage::Instance().JoinCopyWorker(0);
    return m_bWorkersEnded && m_pRoot->Runner().m_ThreadCount.load() <= 0;
}
