#include "platform/os/testing/user_environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

class ProcessScratch {
public:
    ProcessScratch() : owner_(::getpid()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") /
                               ("kestrola-tests-" + std::to_string(owner_) + "-XXXXXX"))
                                  .string();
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
        std::error_code ec;
        fs::remove_all(path_, ec);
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
