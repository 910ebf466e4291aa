// The scratch folder of a fuzz process: <temp>/<prefix>-<pid>.
//
// A run that ends without its exit handlers (an abort on a property that does
// not hold, libFuzzer's own exit at the end of a timed run) leaves its folder
// behind, so before a process makes its own it removes the folders of its
// prefix whose process no longer runs.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestrola::fuzzing {

// Whether `name` is `prefix`-<pid> of a process that has ended.
inline bool IsLeftBehind(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
        name[prefix.size()] != '-')
        return false;
    const std::string digits = name.substr(prefix.size() + 1);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes what ended runs left, then makes this process's folder (empty).
inline std::filesystem::path MakeScratchFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path temp = fs::temp_directory_path();
    for (const auto& entry : fs::directory_iterator(temp, ignored))
        if (IsLeftBehind(entry.path().filename().string(), prefix))
            fs::remove_all(entry.path(), ignored);
    const fs::path folder = temp / (prefix + "-" + std::to_string(::getpid()));
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder;
}

// The folder of a target that keeps one for the whole process, made on the
// first call and removed at exit. Never destroyed: the exit handler runs
// after the static objects are gone. One prefix per process.
inline const std::filesystem::path& ScratchFolder(const char* prefix) {
    static const std::filesystem::path* folder = [prefix] {
        auto* made = new std::filesystem::path(MakeScratchFolder(prefix));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(""), ignored);
        });
        return made;
    }();
    return *folder;
}

}  // namespace kestrola::fuzzing
