#include "app/core/settings/folders_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "app/core/root_runner.h"
#include "platform/os/files.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

constexpr uint32_t kKeepTempFiles = VQSF_MULTI | VQSF_NO_MAIN_LOOP;

std::u16string WithSeparator(const fs::path& folder) {
    std::u16string text = os::utf8ToUtf16(folder.string());
    if (text.empty() || text.back() != u'/') text += u'/';
    return text;
}

bool EndsWithFolder(const std::u16string& folder, const char16_t* name) {
    const std::u16string lower = os::toLowerUtf16(folder);
    const std::u16string tail = os::toLowerUtf16(name);
    return lower.size() > tail.size() &&
           lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

VQFolders ComputeFolders(const fs::path& programFile, char16_t paramSet) {
    VQFolders folders;
    folders.base = WithSeparator(programFile.parent_path());
    folders.program = folders.base;
    for (const char16_t* build : {u"Debug/", u"Release/"}) {
        if (EndsWithFolder(folders.program, build)) {
            folders.program.resize(folders.program.size() -
                                   std::char_traits<char16_t>::length(build));
            break;
        }
    }
    const char16_t letter[2] = {paramSet, 0};
    folders.common = os::formatW(u"%sPARAMETERS%s\\COMMON\\", folders.program.c_str(), letter);
    folders.interfaceFolder = os::formatW(u"%sINTERFACE\\", folders.program.c_str());
    folders.acquisition =
        os::formatW(u"%sPARAMETERS%s\\ACQUISITION\\", folders.program.c_str(), letter);
    std::error_code error;
    fs::path temp;
    try {
        temp = os::applicationTempFolder();
    } catch (const std::exception&) {
        temp.clear();  // no private folder: nothing temporary is kept
    }
    if (!temp.empty()) folders.temp = WithSeparator(temp);
    return folders;
}

bool ClearTempFolder(const fs::path& folder) {
    std::error_code error;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    bool ok = true;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
        if (::unlink(it->path().c_str()) != 0) ok = false;
    }
    return ok && !error;
}

std::u16string SetupFolders(CVQRunner& runner, const VQFolderSetup& setup) {
    const VQFolders folders = ComputeFolders(setup.programFile, setup.paramSet);
    runner.SetFolders(folders.program, folders.base);
    runner.SetParameterFolders(folders.common, folders.acquisition, folders.interfaceFolder);
    if (!folders.temp.empty()) {
        const fs::path temp(os::utf16ToUtf8(folders.temp));  // made private by ComputeFolders
        runner.SetTempFolder(folders.temp);
        if (!(setup.startFlags & kKeepTempFiles) && !ClearTempFolder(temp))
            kestrola::os::logf(kestrola::os::LogLevel::warning, "start-up",
                               "files of an earlier run could not be deleted from %s",
                               temp.c_str());
    }
    if ((setup.startFlags & VQSF_NO_REGISTER) || !setup.registrationCheck) return {};
    return setup.registrationCheck((setup.startFlags & VQSF_REGISTER) != 0);
}
