// Cut and restore of the last acquired data: the data's own file moves into a
// private folder under a unique name and can be put back once. A cut file is
// the user's data: it survives the program's exit and is deleted only when
// the user says yes.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "declare.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "sdk/vq_data_codes.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxCandidates = 256;

std::string Utf8(const std::u16string& text) {
    return kestrola::os::utf16ToUtf8(text);
}
std::u16string Wide(const std::string& text) {
    return kestrola::os::utf8ToUtf16(text);
}

// The data's file as its node holds it (wide, or narrow from older writers).
std::u16string DataFile(const CVQVar& data) {
    const CVQVar node = data["File"];
    std::u16string file = node.GetWString().c_str();
    if (file.empty()) file = kestrola::os::cp1252ToUtf16(node.GetString().c_str());
    return file;
}

// Moves without ever replacing what is at the target; across file systems
// the copy is made first and the source goes only once the copy stands.
bool MoveNoReplace(const fs::path& from, const fs::path& to, std::string* why) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EXDEV) {
        std::error_code ec;
        if (fs::copy_file(from, to, fs::copy_options::none, ec)) {
            if (fs::remove(from, ec)) return true;
            fs::remove(to, ec);  // keep one copy: the source is still there
        }
        *why = ec.message();
        return false;
    }
    *why = std::strerror(errno);
    return false;
}

// Candidate k of a restore: the two characters before the extension's dot
// count up from the number they held (01 when they are no digits).
fs::path NextCandidate(const fs::path& candidate) {
    const std::string stem = candidate.stem().string();
    const std::string ext = candidate.extension().string();
    int32_t number = 0;
    std::string head = stem;
    if (stem.size() >= 2) {
        const char a = stem[stem.size() - 2], b = stem[stem.size() - 1];
        if (a >= '0' && a <= '9' && b >= '0' && b <= '9') number = (a - '0') * 10 + (b - '0');
        head = stem.substr(0, stem.size() - 2);
    }
    return candidate.parent_path() / (head + kestrola::os::formatA("%02i", number + 1) + ext);
}

void Report(const std::string& text, CVQStatus* ctx) {
    PlayerRoot()->ReportError("VQPlayer", 0, text.c_str(), 0, 0, ctx, 0);
}

}  // namespace

std::u16string CVQManager::CutFolder() {
    return Wide((kestrola::os::userDataFolder() / "Cut").string());
}

void CVQManager::DropEarlierCut(CVQStatus* ctx) {
    if (m_CutFile.empty()) return;
    const std::u16string text = kestrola::os::formatW(
        u"The data cut before (\"%s\") can no longer be restored from here. Delete its file "
        u"\"%s\"?",
        m_CutOrigin.c_str(), m_CutFile.c_str());
    const int32_t answer = PlayerRoot()->ShowMessage(text.c_str(), ctx, u"Cut data",
                                                     MB_YESNO | MB_ICONQUESTION, 0, 0, VQB_WIDE, 0);
    if (answer == IDYES) {
        std::error_code ec;
        fs::remove(Utf8(m_CutFile), ec);
        fs::remove(Utf8(m_CutFile) + ".origin", ec);
    }
    m_CutFile.clear();
    m_CutOrigin.clear();
    m_CutAreaKey = 0;
}

int32_t CVQManager::Cut(int32_t dataID, CVQStatus* ctx) {
    const CVQVar data = Cur(ctx)["Datas"][dataID];
    const std::u16string origin = DataFile(data);
    if (origin.size() < 5 || !data.Exists()) return 0;  // never saved: the data stays
    // Only the data's own file moves: a plain file, not a link, not a folder.
    const fs::path source = Utf8(origin);
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !source.is_absolute()) {
        Report(kestrola::os::formatA("Cannot cut \"%s\": it is not a data file.", source.c_str()),
               ctx);
        return 0;
    }
    const fs::path folder = Utf8(CutFolder());
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // A unique name, reserved by creating it; the move then takes its place.
    std::string pattern = (folder / "cut-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        Report(
            kestrola::os::formatA("Cannot cut \"%s\": %s.", source.c_str(), std::strerror(errno)),
            ctx);
        return 0;
    }
    ::close(fd);
    const fs::path target = pattern + source.extension().string();
    std::string why;
    fs::remove(target, ec);
    if (!MoveNoReplace(source, target, &why)) {
        fs::remove(pattern, ec);
        Report(kestrola::os::formatA("Cannot cut \"%s\": %s.", source.c_str(), why.c_str()), ctx);
        return 0;
    }
    fs::remove(pattern, ec);
    // Beside it, where it came from, so that it can be found after an exit.
    (void)kestrola::os::replaceFileAtomically(target.string() + ".origin", source.string());
    DropEarlierCut(ctx);
    m_CutFile = Wide(target.string());
    m_CutOrigin = origin;
    // Closed as a document: it leaves every area with its node.
    PlayerRoot()->DataOperation(VQD_CLOSE, dataID, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr);
    if (data.Exists()) data.Remove(1);
    m_CutAreaKey = ActiveArea(ctx).GetID();
    return 0;
}

int32_t CVQManager::Restore(CVQStatus* ctx) {
    if (m_CutFile.empty()) return 0;
    const fs::path cut = Utf8(m_CutFile);
    fs::path candidate = Utf8(m_CutOrigin);
    std::string why = "all names are taken";
    bool moved = false;
    for (int32_t k = 0; k < kMaxCandidates && !moved; ++k) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) {
            moved = MoveNoReplace(cut, candidate, &why);
            if (!moved && errno != EEXIST) break;
        }
        if (!moved) candidate = NextCandidate(candidate);
    }
    if (!moved) {
        Report(kestrola::os::formatA("The cut data \"%s\" stays in \"%s\": %s.",
                                     Utf8(m_CutOrigin).c_str(), cut.c_str(), why.c_str()),
               ctx);
        return 0;
    }
    std::error_code ec;
    fs::remove(cut.string() + ".origin", ec);
    m_CutFile.clear();
    m_CutOrigin.clear();
    m_CutAreaKey = 0;
    const std::u16string name = Wide(candidate.string());
    PlayerRoot()->DataOperation(VQD_OPEN_SHOW, 0, ctx, nullptr, nullptr, 0, name.c_str(), nullptr,
                                nullptr);
    RootCall(VQR_STATE_WORD, ctx, -1);
    return 0;
}
