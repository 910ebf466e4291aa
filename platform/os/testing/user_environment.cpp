#include "platform/os/testing/user_environment.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace kestrola::testing {

namespace fs = std::filesystem;

namespace {

// The variables that name the user's folders: HOME is base itself, the
// others folders below it, all created (the runtime folder private).
std::vector<std::pair<std::string, fs::path>> makeUserFolders(const fs::path& base) {
    const std::vector<std::pair<std::string, fs::path>> folders = {
        {"HOME", base},
        {"XDG_CONFIG_HOME", base / "config"},
        {"XDG_DATA_HOME", base / "data"},
        {"XDG_STATE_HOME", base / "state"},
        {"XDG_CACHE_HOME", base / "cache"},
        {"XDG_RUNTIME_DIR", base / "run"},
        {"TMPDIR", base / "tmp"},
    };
    for (const auto& [name, folder] : folders) fs::create_directories(folder);
    fs::permissions(base / "run", fs::perms::owner_all, fs::perm_options::replace);
    return folders;
}

constexpr std::string_view kScratchPrefix = "kestrola-tests-";

// Removes a folder and everything below it, also what a test left without
// write or search rights (a folder made read-only to see a save refused).
void removeTree(const fs::path& folder) {
    std::error_code ec;
    if (fs::remove_all(folder, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
}

// A test process that was killed (a time-out, a sanitizer's abort) cannot
// remove its scratch folder: the next test process in the same folder removes
// those whose process no longer lives. Only folders of this user are looked at.
void removeStaleScratch(const fs::path& base) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::end(it); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kScratchPrefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + kScratchPrefix.size(), &end, 10);
        if (pid <= 0 || !end || *end != '-') continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // it lives
        removeTree(it->path());
    }
}

class ProcessScratch {
public:
    ProcessScratch() : owner_(::getpid()) {
        const char* tmp = std::getenv("TMPDIR");
        const fs::path base = tmp && *tmp ? tmp : "/tmp";
        removeStaleScratch(base);
        std::string pattern =
            (base / (std::string(kScratchPrefix) + std::to_string(owner_) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("kestrola tests: no scratch folder for HOME");
            std::_Exit(2);
        }
        path_ = pattern;
        try {
            for (const auto& [name, folder] : makeUserFolders(path_))
                ::setenv(name.c_str(), folder.c_str(), 1);
        } catch (const fs::filesystem_error& error) {
            std::fprintf(stderr, "kestrola tests: %s\n", error.what());
            std::_Exit(2);
        }
    }
    ~ProcessScratch() {
        // A forked child that leaves through exit() must not take the parent's folders.
        if (::getpid() != owner_) return;
        removeTree(path_);
    }

    const fs::path& path() const { return path_; }

private:
    pid_t owner_;
    fs::path path_;
};

// Before any other static object of the program, so nothing reads HOME first.
__attribute__((init_priority(101))) ProcessScratch processScratch;

}  // namespace

const fs::path& processScratchFolder() {
    return processScratch.path();
}

std::vector<std::string> childEnvironment(const fs::path& folder) {
    std::vector<std::string> env;
    for (const auto& [name, path] : makeUserFolders(folder))
        env.push_back(name + "=" + path.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

}  // namespace kestrola::testing
