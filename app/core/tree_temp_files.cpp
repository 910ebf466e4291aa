/*
 * Creates temporary files in a per-user folder under TMPDIR, or /tmp when that is unset or empty.
 * The folder is made and checked once, and without it no file is created.
 */
#include "app/core/tree_temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow a link, so a link in the folder's place is refused.
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string makeFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string root = (base && *base) ? base : "/tmp";
    std::string path = root + "/kestrola-" + std::to_string(getuid());
    // An existing folder is reused only if it passes the check: mode 0755 fails on its group bits.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return isPrivateFolder(path) ? path : std::string();
}

}  // namespace

std::string TreeTempFolder() {
    static std::once_flag once;
    static std::string folder;
    // A failure is remembered too.
    std::call_once(once, [] { folder = makeFolder(); });
    return folder;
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
