#include "platform/os/trusted_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrola::os {

namespace {

bool refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

bool ownedSafely(const fs::path& path, std::string* why) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return refuse(why, "cannot inspect " + path.string());
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return refuse(why, path.string() + " belongs to another user");
    const bool writableByOthers = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool rootStickyFolder =
        S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && info.st_uid == 0;
    if (writableByOthers && !rootStickyFolder)
        return refuse(why, path.string() + " is writable by others");
    return true;
}

}  // namespace

bool isTrustedFile(const fs::path& file, const fs::path& top, std::string* why) {
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    if (error) return refuse(why, "no such file " + file.string());
    if (!fs::is_regular_file(real, error)) return refuse(why, file.string() + " is not a file");
    const fs::path realTop = top.empty() ? real.root_path() : fs::canonical(top, error);
    if (error) return refuse(why, "no such folder " + top.string());
    for (fs::path step = real;; step = step.parent_path()) {
        if (!ownedSafely(step, why)) return false;
        if (step == realTop || step == step.parent_path()) return true;
    }
}

}  // namespace kestrola::os
