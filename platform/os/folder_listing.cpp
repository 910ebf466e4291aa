/*
 * Finds a name in a folder without regard to case, first by asking the file system for the exact
 * spelling and only then through a process-wide cache of folded names. A cached listing is used
 * only while its stored modification time equals the one just read from the folder. One mutex
 * guards the cache and stays held while a folder is listed, so lookups that miss the exact
 * spelling run one at a time.
 */
#include "platform/os/folder_listing.h"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <unordered_map>

#include "platform/os/text.h"

namespace kestrola::os {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSettleNs = 2'000'000'000;
constexpr size_t kMaxFolders = 2048;

struct Listing {
    int64_t modifiedNs = 0;
    std::unordered_map<std::u16string, std::string> byFoldedName;
};

std::mutex listingMutex;
std::unordered_map<std::string, Listing> listings;

int64_t nowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

Listing listFolder(const fs::path& folder, int64_t modifiedNs) {
    Listing listing{modifiedNs, {}};
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        auto [slot, added] =
            listing.byFoldedName.try_emplace(toLowerUtf16(utf8ToUtf16(name)), name);
        // Keeps the bytewise smallest spelling, so the answer does not depend on directory order:
        // of "readme" and "README" the latter stays.
        if (!added && name < slot->second) slot->second = std::move(name);
    }
    return listing;
}

}  // namespace

std::optional<std::string> findFolderEntryNoCase(const fs::path& folder,
                                                 const std::string& component) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link still counts as an entry.
    if (::lstat((folder / component).c_str(), &st) == 0) return component;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // Taken before listing: a change made during the listing leaves a stored time that no longer
    // matches, which forces a new listing.
    const int64_t modified = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    const std::u16string wanted = toLowerUtf16(utf8ToUtf16(component));
    const std::string key = folder.string();
    std::lock_guard lock(listingMutex);
    auto it = listings.find(key);
    if (it == listings.end() || it->second.modifiedNs != modified) {
        Listing fresh = listFolder(folder, modified);
        // A modification time in the future gives a negative age and is not cached either.
        if (nowNs() - modified < kSettleNs) {
            const auto found = fresh.byFoldedName.find(wanted);
            return found == fresh.byFoldedName.end() ? std::nullopt
                                                     : std::optional<std::string>(found->second);
        }
        if (listings.size() >= kMaxFolders) listings.clear();
        it = listings.insert_or_assign(key, std::move(fresh)).first;
    }
    const auto found = it->second.byFoldedName.find(wanted);
    if (found == it->second.byFoldedName.end()) return std::nullopt;
    return found->second;
}

void clearFolderListingsForTests() {
    std::lock_guard lock(listingMutex);
    listings.clear();
}

}  // namespace kestrola::os
