#include "platform/os/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/text.h"

namespace kestrola::os {

namespace fs = std::filesystem;

namespace {

struct FolderSettings {
    std::mutex mutex;
    fs::path installRoot;
    fs::path userData;
    fs::path config;
};

FolderSettings& settings() {
    static FolderSettings s;
    return s;
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

fs::path xdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // Relative values are invalid by the base-directory rules and are ignored.
    if (value && value[0] == '/') return fs::path(value) / "kestrola";
    return homeFolder() / fallback / "kestrola";
}

fs::path executableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

std::u16string decodeNarrow(std::string_view text) {
    std::u16string wide = utf8ToUtf16(text);
    if (wide.find(char16_t(0xFFFD)) != std::u16string::npos &&
        text.find("\xEF\xBF\xBD") == std::string_view::npos) {
        return cp1252ToUtf16(text);
    }
    return wide;
}

std::vector<std::u16string> splitComponents(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::u16string current;
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

bool hasDrivePrefix(std::u16string_view path) {
    return path.size() >= 2 && path[1] == u':' &&
           ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'));
}

bool isAbsolute(std::u16string_view path) {
    return !path.empty() && (path[0] == u'/' || path[0] == u'\\');
}

// The entry of folder whose name equals component, exact match first.
std::optional<std::string> findEntry(const fs::path& folder, const std::string& component) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / component, ec))) return component;
    const std::u16string wanted = utf8ToUtf16(component);
    std::optional<std::string> best;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (equalsNoCase(utf8ToUtf16(name), wanted) && (!best || name < *best)) best = name;
    }
    return best;
}

// Components resolved below base; stops resolving at the first missing one.
struct Resolved {
    fs::path path;
    std::vector<std::string> components;
    size_t found = 0;
};

Resolved resolve(const fs::path& base, const std::vector<std::u16string>& parts) {
    Resolved r{base, {}, 0};
    bool searching = true;
    for (const std::u16string& part : parts) {
        if (part == u".") continue;
        if (part == u"..") {
            if (!r.components.empty()) {
                r.components.pop_back();
                r.path = r.path.parent_path();
                r.found = std::min(r.found, r.components.size());
                searching = r.found == r.components.size();
            }
            continue;
        }
        std::string name = utf16ToUtf8(part);
        if (searching) {
            if (auto entry = findEntry(r.path, name)) {
                name = *entry;
                ++r.found;
            } else {
                searching = false;
            }
        }
        r.components.push_back(name);
        r.path /= name;
    }
    return r;
}

// For writes: where the user folder lacks a component, take the install tree's
// spelling so both trees keep the same names.
fs::path writePath(const fs::path& userBase, const fs::path& installBase,
                   const std::vector<std::u16string>& parts) {
    const Resolved user = resolve(userBase, parts);
    const Resolved install = resolve(installBase, parts);
    fs::path out = userBase;
    for (size_t i = 0; i < user.components.size(); ++i) {
        const bool takeInstall = i >= user.found && i < install.found &&
                                 install.components.size() == user.components.size();
        out /= takeInstall ? install.components[i] : user.components[i];
    }
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    return out;
}

fs::path mapRelative(const std::vector<std::u16string>& parts, PathAccess access) {
    const fs::path user = userDataFolder();
    const fs::path install = installRoot();
    if (access == PathAccess::write) return writePath(user, install, parts);
    std::error_code ec;
    const fs::path fromUser = resolve(user, parts).path;
    if (fs::exists(fromUser, ec)) return fromUser;
    const fs::path fromInstall = resolve(install, parts).path;
    if (fs::exists(fromInstall, ec)) return fromInstall;
    return fromUser;
}

// The components of path below root, when path lies below root.
std::optional<std::vector<std::u16string>> below(const std::vector<std::u16string>& path,
                                                 const fs::path& root) {
    const std::vector<std::u16string> rootParts = splitComponents(utf8ToUtf16(root.string()));
    if (rootParts.empty() || rootParts.size() > path.size()) return std::nullopt;
    for (size_t i = 0; i < rootParts.size(); ++i) {
        if (path[i] != rootParts[i]) return std::nullopt;
    }
    return std::vector<std::u16string>(path.begin() + static_cast<long>(rootParts.size()),
                                       path.end());
}

bool climbsOut(const std::vector<std::u16string>& parts) {
    int depth = 0;
    for (const std::u16string& p : parts) {
        if (p == u"..") {
            if (--depth < 0) return true;
        } else if (p != u".") {
            ++depth;
        }
    }
    return false;
}

}  // namespace

void setInstallRoot(const fs::path& root) {
    std::lock_guard lock(settings().mutex);
    settings().installRoot = root;
}

fs::path installRoot() {
    std::lock_guard lock(settings().mutex);
    if (settings().installRoot.empty()) settings().installRoot = executableFolder();
    return settings().installRoot;
}

fs::path userDataFolder() {
    std::lock_guard lock(settings().mutex);
    return settings().userData.empty() ? xdgFolder("XDG_DATA_HOME", ".local/share")
                                       : settings().userData;
}

fs::path configFolder() {
    std::lock_guard lock(settings().mutex);
    return settings().config.empty() ? xdgFolder("XDG_CONFIG_HOME", ".config") : settings().config;
}

fs::path runtimeFolder() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (value && value[0] == '/' && ::stat(value, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid()) {
        const fs::path folder = fs::path(value) / "kestrola";
        ::mkdir(folder.c_str(), 0700);
        struct stat own {};
        if (::lstat(folder.c_str(), &own) == 0 && S_ISDIR(own.st_mode) &&
            own.st_uid == ::geteuid() && (own.st_mode & 077) == 0) {
            return folder;
        }
    }
    return privateTempFolder();
}

void setUserDataFolderForTests(const fs::path& folder) {
    std::lock_guard lock(settings().mutex);
    settings().userData = folder;
}

void setConfigFolderForTests(const fs::path& folder) {
    std::lock_guard lock(settings().mutex);
    settings().config = folder;
}

void resetFolderMapForTests() {
    std::lock_guard lock(settings().mutex);
    settings().installRoot.clear();
    settings().userData.clear();
    settings().config.clear();
}

fs::path resolveCaseInsensitive(const fs::path& base, std::u16string_view relative) {
    return resolve(base, splitComponents(relative)).path;
}

fs::path mapPath(std::u16string_view original, PathAccess access) {
    std::u16string_view text = original;
    if (hasDrivePrefix(text)) text.remove_prefix(2);
    const std::vector<std::u16string> parts = splitComponents(text);
    if (!isAbsolute(text)) return mapRelative(parts, access);
    for (const fs::path& root : {userDataFolder(), installRoot()}) {
        if (auto rest = below(parts, root)) return mapRelative(*rest, access);
    }
    fs::path path = resolve("/", parts).path;
    if (access == PathAccess::write) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
    }
    return path;
}

fs::path mapPath(std::string_view original, PathAccess access) {
    return mapPath(decodeNarrow(original), access);
}

std::optional<fs::path> mapCheckedPath(std::u16string_view relative, PathAccess access) {
    if (relative.empty() || isAbsolute(relative) || hasDrivePrefix(relative)) return std::nullopt;
    if (relative.find(char16_t(0)) != std::u16string_view::npos) return std::nullopt;
    const std::vector<std::u16string> parts = splitComponents(relative);
    if (parts.empty() || climbsOut(parts)) return std::nullopt;
    return mapRelative(parts, access);
}

std::optional<fs::path> mapCheckedPath(std::string_view relative, PathAccess access) {
    return mapCheckedPath(decodeNarrow(relative), access);
}

}  // namespace kestrola::os
