// Shutdown, in a fixed order: stop every context, "PreClose" to the modules,
// the settings files, the workers' first chance to end, "Close" to the
// modules, their second chance, the numbered temporary files, unused data,
// the single-instance guard. Nothing a worker uses is freed while it runs.
#include <chrono>
#include <functional>

#include "app/core/application.h"
#include "app/core/tree/tree_storage.h"
#include "platform/os/clock.h"

void CVQApplication::ShutDown() {
    if (m_bShutDown) return;
    m_bShutDown = true;
    FinishDeferredRegistration(true);
    if (VQWiring().closingSplash) VQWiring().closingSplash(*this, GuiContext());
    CloseModules();
    if (VQWiring().purgeUnusedData) VQWiring().purgeUnusedData(*this, GuiContext());
    ShutdownStep("purge unused data");
    m_Instance.Release();
    ShutdownStep("release instance");
    JoinWorkers();
    ShutdownTick();
    if (VQWiring().afterShutDown) VQWiring().afterShutDown(*this, GuiContext());
}

void CVQApplication::CloseModules() {
    for (int32_t i = 0; i < CVQCallContexts::kContexts; ++i) {
        CVQStatus* ctx = m_pContexts->Context(i);
        if (ctx->m_pStopWord) ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
    }
    ShutdownStep("stop contexts");
    m_pRoot->Host().BroadcastCommand("PreClose", GuiContext());
    ShutdownStep("PreClose");
    switch (m_pSettings->SaveSettingsIfChanged(GuiContext())) {
        case CVQSettings::SaveResult::written: ShutdownStep("settings written"); break;
        case CVQSettings::SaveResult::failed: ShutdownStep("settings not written"); break;
        case CVQSettings::SaveResult::unchanged: ShutdownStep("settings unchanged"); break;
    }
    WaitForWorkers("wait for workers");
    m_pRoot->Host().BroadcastCommand("Close", GuiContext());
    ShutdownStep("Close");
    WaitForWorkers("wait for workers again");
    m_pRoot->Runner().DeleteNumberedTempFiles();
    ShutdownStep("delete temporary files");
}

void CVQApplication::ShutdownStep(std::string step) {
    Note(std::move(step));
    ShutdownTick();
}

void CVQApplication::ShutdownTick() {
    if (VQWiring().shutdownTick) VQWiring().shutdownTick(*this);
}

void CVQApplication::WaitForWorkers(const char* step) {
    CVQRunner& runner = m_pRoot->Runner();
    runner.m_QuitWord = 1;
    // On the process clock: with a test clock a wait that runs out passes at once.
    kestrola::os::Clock& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(kQuitWaitMs);
    while (runner.m_ThreadCount.load() > 0 && clock.now() < deadline) {
        clock.sleepFor(std::chrono::milliseconds(kQuitStepMs));
        ShutdownTick();
    }
    ShutdownStep(step);
}

// The workers of the core are joined; one that is still inside a module's
// routine keeps the application alive until the process ends.
void CVQApplication::JoinWorkers() {
    // Each join waits in steps, so the tick runs while a worker takes its time.
    const auto joinTicking = [this](const std::function<bool(uint32_t)>& join) {
        const uint32_t start = kestrola::os::tickCount();
        while (!join(kQuitStepMs)) {
            ShutdownTick();
            if (kestrola::os::tickDiff(kestrola::os::tickCount(), start) >=
                static_cast<int32_t>(kQuitWaitMs))
                return false;
        }
        return true;
    };
    const bool pool = joinTicking([this](uint32_t ms) { return m_pPool->Join(ms); });
    const bool idle = joinTicking([this](uint32_t ms) { return m_pIdle->Join(ms); });
    const bool copy = joinTicking(
        [](uint32_t ms) { return VQTreeStorage::Instance().JoinCopyWorker(ms); });
    m_bWorkersEnded = pool && idle && copy;
}

bool CVQApplication::MayBeDestroyed() {
    if (!m_bWorkersEnded)
        m_bWorkersEnded =
            m_pPool->Join(0) && m_pIdle->Join(0) && VQTreeStorage::Instance().JoinCopyWorker(0);
    return m_bWorkersEnded && m_pRoot->Runner().m_ThreadCount.load() <= 0;
}
