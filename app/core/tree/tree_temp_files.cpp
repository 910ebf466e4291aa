#include "app/core/tree/tree_temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <vector>

#include "platform/os/files.h"

// The program's temporary folder (the one general call 74 names), which the
// next start empties of what a run that ended abruptly left there.
std::string TreeTempFolder() {
    try {
        return kestrola::os::applicationTempFolder().string();
    } catch (const std::exception&) {
        return {};  // the folder is not safe to use: no temporary files
    }
}

int CreateTreeTempFile(bool unlinkNow, std::string* outName) {
    const std::string folder = TreeTempFolder();
    if (folder.empty()) return -1;
    std::string pattern = folder + "/KRTXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (unlinkNow) unlink(name.data());
    if (outName) *outName = name.data();
    return fd;
}
