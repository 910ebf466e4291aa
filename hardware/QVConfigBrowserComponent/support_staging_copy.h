/*
 * Copies one level of a folder, entry by entry: sub-folders are skipped, and a source that cannot
 * be opened copies nothing.
 */
#pragma once
// CopyFolderEntries (support_staging.h).

#include <system_error>

namespace kestrola::browser {

template <class Wanted>
void CopyFolderEntries(const std::filesystem::path& from, const std::filesystem::path& to,
                       Wanted wanted, bool replace) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(error) || !wanted(name)) continue;
        fs::copy_file(it->path(), to / name,
                      replace ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing,
                      error);
        // The loop condition tests this same error, so one failed copy would otherwise end the
        // walk.
        error.clear();
    }
}

}  // namespace kestrola::browser
