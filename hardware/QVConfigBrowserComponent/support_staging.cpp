/*
 * Keeps the path of one staging folder in a process-wide variable that StagingFolder and
 * RemoveStagingFolder touch only under the same lock. PrepareStagingSubFolder asks StagingFolder
 * for the root on each call, so a root deleted in the meantime is made anew. An empty path stands
 * for failure in both.
 */
#include "hardware/QVConfigBrowserComponent/support_staging.h"

#include <stdlib.h>

#include <mutex>
#include <system_error>

#include "platform/os/files.h"
#include "platform/os/folders.h"

namespace kestrola::browser {

namespace fs = std::filesystem;

namespace {

std::mutex g_stagingLock;
fs::path g_staging;  // this process's folder, once made

}  // namespace

fs::path StagingFolder() {
    std::lock_guard guard(g_stagingLock);
    std::error_code error;
    if (!g_staging.empty() && fs::is_directory(g_staging, error)) return g_staging;
    g_staging.clear();
    fs::path base;
    try {
        base = os::privateTempFolder();
    } catch (const std::exception&) {
        return {};
    }
    // mkdtemp replaces the six X's inside the string itself, so afterwards `pattern` is the name
    // of the folder made.
    std::string pattern = (base / "qvsupport-XXXXXX").string();
    if (::mkdtemp(pattern.data())) g_staging = pattern;
    return g_staging;
}

void EmptyFolder(const fs::path& folder) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder is left alone.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // A link is removed as a link, never followed.
        fs::remove_all(it->path(), ignored);
    }
}

fs::path PrepareStagingSubFolder(const std::string& name, bool empty) {
    const fs::path staging = StagingFolder();
    if (staging.empty()) return {};
    const fs::path sub = staging / name;
    std::error_code error;
    // create_directory answers false without an error when the folder exists already; only then is
    // there something to empty.
    if (!fs::create_directory(sub, error) && !error && empty) EmptyFolder(sub);
    return sub;
}

void RemoveStagingFolder() {
    std::lock_guard guard(g_stagingLock);
    if (g_staging.empty()) return;
    std::error_code ignored;
    fs::remove_all(g_staging, ignored);
    g_staging.clear();
}

fs::path NativePath(const std::u16string& text) {
    return os::mapPath(text);
}

}  // namespace kestrola::browser
