#include "app/core/root_runner.h"

#include "platform/os/text.h"

namespace {

// Until the folders are set, the module search looks nowhere.
IVQLibraryLoader* OwnLoaderOr(std::unique_ptr<IVQLibraryLoader>& own, IVQLibraryLoader* given) {
    if (given) return given;
    own = std::make_unique<CVQDlopenLoader>(std::filesystem::path("/nonexistent"));
    return own.get();
}

std::filesystem::path NativePath(const std::u16string& folder) {
    return std::filesystem::path(kestrola::os::utf16ToUtf8(folder));
}

}  // namespace

CVQRunner::CVQRunner(uint32_t appFlags, IVQLibraryLoader* loader)
    : m_AppFlags(appFlags), m_Host(m_Lock, *OwnLoaderOr(m_OwnLoader, loader)) {}

void CVQRunner::SetFolders(const std::u16string& program, const std::u16string& base) {
    std::lock_guard guard(m_Lock);
    m_ProgramFolder = program;
    m_BaseFolder = base;
    m_Host.SetBaseFolder(NativePath(base));
    m_Folders.SetProgramFolder(NativePath(program));
    if (auto* dlopenLoader = dynamic_cast<CVQDlopenLoader*>(m_OwnLoader.get())) {
        dlopenLoader->SetTrustedRoot(NativePath(base));
    }
}

void CVQRunner::SetParameterFolders(const std::u16string& common, const std::u16string& acquisition,
                                    const std::u16string& interfaceFolder) {
    std::lock_guard guard(m_Lock);
    m_CommonFolder = common;
    m_AcqFolder = acquisition;
    m_InterfaceFolder = interfaceFolder;
}

void CVQRunner::SetWatch(uint32_t* viewState, const CVQVar* path1, int32_t word1,
                         const CVQVar* path2, int32_t word2) {
    if (!viewState || !(*viewState & VQVS_KEEP)) return;
    std::lock_guard guard(m_Lock);
    const uint32_t merged = (*viewState & ~VQVS_POPUP_OPEN) | (m_ViewState & VQVS_POPUP_OPEN);
    *viewState = merged;
    m_ViewState = merged;
    if (path1) m_SavedPath1 = *path1;
    m_SavedWord1 = word1;
    if (path2) m_SavedPath2 = *path2;
    m_SavedWord2 = word2;
}

void CVQRunner::DeleteNumberedTempFiles() {
    std::lock_guard guard(m_Lock);
    for (const std::u16string& file : m_NumberedFiles) {
        std::error_code ignored;
        std::filesystem::remove(NativePath(file), ignored);
    }
    m_NumberedFiles.clear();
    m_TempCount = 0;
}
