/*
 * Edits the shortcut list and its parallel icon list in the parameter tree, where the same index
 * means the same shortcut, and stores picked bitmaps as numbered files that the icon entries name.
 */
#include "script_shortcuts.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "platform/os/clock.h"
#include "platform/os/files.h"

namespace fs = std::filesystem;

namespace {

fs::path BitmapFile(const fs::path& folder, int32_t number) {
    return folder / (std::to_string(number) + ".bmp");
}

// Claims the file of the first free number from `first` on: it is created
// exclusively, so a bitmap of another shortcut is never overwritten.
bool ClaimNumber(const fs::path& folder, int32_t first, int32_t* number) {
    // Counted unsigned, so the number after 2147483647 wraps to -2147483648 without signed
    // overflow.
    uint32_t candidate = static_cast<uint32_t>(first);
    for (int32_t tries = 0; tries < 1000; ++tries, ++candidate) {
        const int32_t n = static_cast<int32_t>(candidate);
        const int fd = ::open(BitmapFile(folder, n).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            *number = n;
            return true;
        }
        // Any other error, such as a missing folder, would meet the next number too.
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

void AddScriptShortcut(const CVQVar& params) {
    CVQVar list = params["SCRIPT_SHORTCUTS"];
    // The index equal to the size is the one after the last entry.
    list[list.GetSize()] = params["FilePath"].GetString().c_str();
}

void RemoveScriptShortcut(const CVQVar& params, int32_t index) {
    if (index < 0 || index >= params["SCRIPT_SHORTCUTS"].GetSize()) return;
    params["SCRIPT_SHORTCUTS"][index].Remove(1);
    // The icon list can be shorter: with 5 shortcuts and 3 icons, removing index 4 touches no
    // icon.
    if (index < params["SCRIPT_SHORTCUTS_ICON"].GetSize())
        params["SCRIPT_SHORTCUTS_ICON"][index].Remove(1);
}

bool SetShortcutBitmap(const CVQVar& params, int32_t index, const fs::path& picked,
                       const fs::path& folder) {
    if (index < 0 || index >= params["SCRIPT_SHORTCUTS"].GetSize()) return false;
    std::error_code error;
    fs::create_directories(folder, error);
    std::string bytes;
    // Read before a number is claimed, so an unreadable picture leaves no empty file behind.
    if (!kestrola::os::readWholeFile(picked, bytes)) return false;
    int32_t number = 0;
    if (!ClaimNumber(folder, static_cast<int32_t>(kestrola::os::tickCount()), &number)) return false;
    const fs::path target = BitmapFile(folder, number);
    if (!kestrola::os::writeWholeFile(target, bytes)) {
        fs::remove(target, error);  // the empty file just claimed
        return false;
    }
    // Set last, so a failure above keeps the shortcut's earlier bitmap.
    params["SCRIPT_SHORTCUTS_ICON"][index] = std::to_string(number).c_str();
    return true;
}
