#include "app/core/idle.h"

#include "app/core/root.h"

namespace {

constexpr uint32_t kNoIdleWork = 0x1;

}  // namespace

CVQIdleWork::CVQIdleWork(CVQRoot& root)
    : m_Root(root),
      m_Idle(&root, root.Host(), "Idle", "Idle"),
      m_Background(&root, root.Host(), "Background", "Back") {}

void CVQIdleWork::SetStartFile(std::u16string file) {
    std::lock_guard guard(m_Lock);
    m_StartFile = std::move(file);
}

std::u16string CVQIdleWork::StartFile() const {
    std::lock_guard guard(m_Lock);
    return m_StartFile;
}

void CVQIdleWork::OnIdle(CVQStatus* ctx) {
    CVQRunner& runner = m_Root.Runner();
    if (runner.m_AppFlags.load() & kNoIdleWork) return;
    const IVQDocumentService* documents = m_Root.Services().pDocuments;
    if (documents && documents->TidyPending()) return;
    m_Idle.Feed(ctx);
    m_Background.Feed(ctx);
    if (m_StorageIdle) m_StorageIdle(runner.m_QuitWord);
    runner.m_Folders.LoadModuleSets(ctx);
    OpenStartFile(ctx);
}

void CVQIdleWork::OpenStartFile(CVQStatus* ctx) {
    std::u16string file;
    {
        std::lock_guard guard(m_Lock);
        file.swap(m_StartFile);
    }
    if (file.empty()) return;
    int32_t answer = 0;
    m_Root.RootCall(VQR_OPERATION_EVENT, ctx, VQEV_START_FILE, 1, &answer, file.data(), nullptr,
                    nullptr);
    if (answer < 0) return;
    CVQParList params("FileName", CVQPar::ByPointer(VQ_WTEXT, file.data()));
    m_Root.CallModule("VQFiler", "LoadSave", &params, ctx, 0);
}

bool CVQIdleWork::Join(uint32_t timeoutMs) {
    const bool idle = m_Idle.Join(timeoutMs);
    const bool background = m_Background.Join(timeoutMs);
    return idle && background;
}
