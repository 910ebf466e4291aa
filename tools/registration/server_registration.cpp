#include "tools/registration/server_registration.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "tools/registration/file_types.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace kestrola::registration {

namespace {

constexpr int kWaitMs = 5000;

bool IsServerFile(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".so" || extension == ".dll" || extension == ".ocx";
}

// Owned by this user or root and writable by nobody else; above the folder a
// root-owned sticky folder (/tmp) is accepted too, since there others can
// neither rename nor replace what they do not own.
bool SafeEntry(const fs::path& path, bool ancestor = false) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    const bool owner = info.st_uid == ::geteuid() || info.st_uid == 0;
    if (!owner) return false;
    if (!(info.st_mode & (S_IWGRP | S_IWOTH))) return true;
    return ancestor && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && info.st_uid == 0;
}

// Depth first; a folder that cannot be listed is passed over and the walk goes
// on with the next entry.
void CollectServers(const fs::path& folder, std::vector<fs::path>& files) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.filename().string().rfind('.', 0) == 0) continue;  // nor what is inside
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) {
            // A sub-folder others can write is skipped.
            if (OnlyOwnerCanWrite(path)) CollectServers(path, files);
            continue;
        }
        if (it->is_regular_file(kind) && IsServerFile(path) && SafeEntry(path))
            files.push_back(path);
    }
}

}  // namespace

bool OnlyOwnerCanWrite(const fs::path& folder) {
    std::error_code error;
    const fs::path canonical = fs::canonical(folder, error);
    if (error) return false;
    for (fs::path p = canonical;; p = p.parent_path()) {
        if (!SafeEntry(p, p != canonical)) return false;
        if (p == p.parent_path()) return true;
    }
}

RegisterReport RegisterServers(const fs::path& programFolder,
                               const std::function<void(const std::string&)>& tell) {
    RegisterReport report;
    std::error_code error;
    // The install tree spells folders in either case; the first match counts.
    fs::path folder = os::findCaseInsensitive(programFolder, u"REGISTER");
    if (folder.empty()) folder = programFolder / "REGISTER";
    if (!fs::is_directory(folder, error)) return report;
    if (!OnlyOwnerCanWrite(folder)) {
        report.refused = true;
        return report;
    }
    std::vector<fs::path> files;
    CollectServers(folder, files);
    std::sort(files.begin(), files.end());
    const fs::path previous = fs::current_path(error);
    for (const fs::path& file : files) {
        fs::current_path(file.parent_path(), error);
        // A file that does not load, or has no registration export, is
        // passed over without a word.
        void* library = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
        const bool exports = library && ::dlsym(library, "DllRegisterServer");
        if (library) ::dlclose(library);
        if (!exports) continue;
        const HRESULT result = com::ClassRegistry::instance().registerServer(file);
        char text[1024];
        if (result == 0) {
            ++report.registered;
            std::snprintf(text, sizeof text, "The <%s> was register successfully.", file.c_str());
        } else {
            ++report.failed;
            std::snprintf(text, sizeof text, "Register error <0x%08X> for <%s>.",
                          static_cast<unsigned>(result), file.c_str());
        }
        if (tell) tell(text);
    }
    if (!previous.empty()) fs::current_path(previous, error);
    return report;
}

bool TellsFromCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return line == "message" || line == "-message";
}

int RunRegistration(const fs::path& programFolder) {
    return RunAndWait({(programFolder / "VQInit").string()}, programFolder, kWaitMs);
}

}  // namespace kestrola::registration
