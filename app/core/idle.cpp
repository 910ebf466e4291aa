#include "app/core/idle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/root.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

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
    if (runner.m_AppFlags.load() & VQAF_NO_IDLE) return;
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
    if (const std::string why = StartFileProblem(file); !why.empty()) {
        ShowStartFileError(file, why, ctx);
        return;
    }
    CVQParList params("FileName", CVQPar::ByPointer(VQ_WTEXT, file.data()));
    if (m_Root.CallModule("VQFiler", "LoadSave", &params, ctx, 0) == E_NOTIMPL)
        ShowStartFileError(file, "no module that opens data files is installed", ctx);
}

std::string CVQIdleWork::StartFileProblem(const std::u16string& file) {
    const std::string path = kestrola::os::utf16ToUtf8(file);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "it is a folder, not a file";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    if (info.st_size == 0) return "the file is empty";
    return {};
}

void CVQIdleWork::ShowStartFileError(const std::u16string& file, const std::string& why,
                                     CVQStatus* ctx) {
    const std::u16string text = kestrola::os::formatW(u"Cannot open <%s>: %s.", file.c_str(),
                                                      kestrola::os::utf8ToUtf16(why).c_str());
    kestrola::os::log(kestrola::os::LogLevel::warning, "start-up", kestrola::os::utf16ToUtf8(text));
    m_Root.ShowMessage(text.c_str(), ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
}

bool CVQIdleWork::Join(uint32_t timeoutMs) {
    const bool idle = m_Idle.Join(timeoutMs);
    const bool background = m_Background.Join(timeoutMs);
    return idle && background;
}
