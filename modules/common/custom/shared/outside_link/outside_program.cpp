/*
 * Gives exports a folder and an empty file of the user's own, starts outside programs without a
 * shell, and tells whether a document has unsaved changes. The functions share no state.
 * FreshExportFile neither makes nor checks the folder around its file, so the folder has to be
 * obtained first.
 */
#include "outside_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

extern char** environ;

std::filesystem::path PrivateExportFolder(IVQRoot* root, CVQStatus* ctx) {
    std::u16string temp(1024, u'\0');
    if (root) root->RootCall(VQR_TEMP_FOLDER, ctx, 0, 0, temp.data(), nullptr, nullptr, nullptr);
    // Cut at the first zero; an untouched buffer becomes empty and selects the system's temporary
    // folder.
    temp.resize(std::char_traits<char16_t>::length(temp.c_str()));
    std::filesystem::path base = temp.empty() ? std::filesystem::temp_directory_path()
                                              : std::filesystem::path(kestrola::os::utf16ToUtf8(temp));
    const std::filesystem::path folder = base / "links";
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    // The result of mkdir is not looked at, because an existing folder is fine; this test decides.
    // lstat sees a link as a link, so one is refused. Mode 0755 leaves 055 under the mask and
    // fails, 0700 leaves 0.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        // Said here, so that no link command ends without a word.
        if (root)
            root->ShowMessage((u"Cannot use <" + kestrola::os::utf8ToUtf16(folder.string()) +
                               u"> for the export: it must be a folder of this user's alone")
                                  .c_str(),
                              ctx, u"", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
        return {};
    }
    return folder;
}

bool FreshExportFile(const std::filesystem::path& file) {
    ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool StartOutsideProgram(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) return false;
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // argv points into the strings of args, so args must not change from here until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The program runs on its own; a thread of ours reaps it when it ends.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

bool IsSaved(const CVQVar& data) {
    return static_cast<int32_t>(data["Stamp"]["FileDirty"]) == data.GetStamp();
}
