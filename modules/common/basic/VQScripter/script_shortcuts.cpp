#include "script_shortcuts.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "platform/os/files.h"

namespace fs = std::filesystem;

namespace {

fs::path BitmapFile(const fs::path& folder, int32_t number) {
    return folder / (std::to_string(number) + ".bmp");
}

// The bitmap file shortcut i names, when it names one.
fs::path CurrentBitmap(const CVQVar& params, int32_t index, const fs::path& folder) {
    const std::string number = params["SCRIPT_SHORTCUTS_ICON"][index].GetString().c_str();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
    return folder / (number + ".bmp");
}

// Claims the first free number: the file is created exclusively, so two
// shortcuts never share one.
int32_t ClaimNumber(const fs::path& folder) {
    for (int32_t number = 1; number < 1000000; ++number) {
        const int fd =
            ::open(BitmapFile(folder, number).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            return number;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

void AddScriptShortcut(const CVQVar& params) {
    CVQVar list = params["SCRIPT_SHORTCUTS"];
    list[list.GetSize()] = params["FilePath"].GetString().c_str();
}

void RemoveScriptShortcut(const CVQVar& params, int32_t index, const fs::path& folder) {
    if (index < 0 || index >= params["SCRIPT_SHORTCUTS"].GetSize()) return;
    const fs::path bitmap = CurrentBitmap(params, index, folder);
    params["SCRIPT_SHORTCUTS"][index].Remove(1);
    params["SCRIPT_SHORTCUTS_ICON"][index].Remove(1);
    std::error_code ignored;
    if (!bitmap.empty()) fs::remove(bitmap, ignored);
}

bool SetShortcutBitmap(const CVQVar& params, int32_t index, const fs::path& picked,
                       const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    std::string bytes;
    if (!kestrola::os::readWholeFile(picked, bytes)) return false;
    const int32_t number = ClaimNumber(folder);
    if (number < 0) return false;
    const fs::path target = BitmapFile(folder, number);
    if (!kestrola::os::writeWholeFile(target, bytes)) {
        fs::remove(target, error);
        return false;
    }
    const fs::path replaced = CurrentBitmap(params, index, folder);
    params["SCRIPT_SHORTCUTS_ICON"][index] = std::to_string(number).c_str();
    if (!replaced.empty() && replaced != target) fs::remove(replaced, error);
    return true;
}
