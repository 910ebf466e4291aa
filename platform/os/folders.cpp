/*
 * Turns Windows-style path text into native paths over two trees, a user data folder that takes
 * precedence and an install tree behind it, and works out where these and the other per-user
 * folders are. A path is cut into components, each is matched against the disk by
 * findFolderEntryNoCase, and mapRelative picks between the two results by access mode. The chosen
 * roots live in one settings object behind a mutex. That mutex is not recursive, so code that
 * holds it must not call the accessors that lock it.
 */
#include "platform/os/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/folder_listing.h"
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

// Built on first use, so it is ready even when called while other static objects are being
// initialized.
FolderSettings& settings() {
    static FolderSettings s;
    return s;
}

// Absolute paths only, so that absolute Windows-form paths can be matched against them.
fs::path absoluteOrEmpty(const fs::path& p) {
    std::error_code ec;
    if (p.empty()) return p;
    const fs::path abs = fs::absolute(p, ec);
    // Removing "." and ".." matters because below() compares roots component by component. When no
    // absolute form can be made, the path stays as given.
    return ec ? p : abs.lexically_normal();
}

// The base folder of the variable, or home/fallback: relative values are
// invalid by the base-directory rules and are ignored.
fs::path xdgBase(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return fs::path(value);
    return homeFolder() / fallback;
}

fs::path xdgFolder(const char* variable, const char* fallback) {
    return xdgBase(variable, fallback) / "kestrola";
}

// The value of one entry of user-dirs.dirs: "$HOME/sub" or "/absolute", in
// double quotes; empty for anything else.
fs::path userDirsEntry(const fs::path& file, std::string_view name) {
    std::string text;
    if (!readWholeFile(file, text).ok()) return {};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        // For a last line without a line break this lands one past the end of the text, which ends
        // the loop.
        at = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // The "=" must follow the name directly, so a longer variable with the same beginning does
        // not match. The first matching line decides the result, even when its value turns out to
        // be unusable.
        if (line.substr(0, name.size()) != name || line.substr(name.size(), 1) != "=") continue;
        line.remove_prefix(name.size() + 1);
        if (line.size() < 2 || line.front() != '"') return {};
        const size_t close = line.find('"', 1);
        if (close == std::string_view::npos) return {};
        std::string value(line.substr(1, close - 1));
        // "$HOME/Docs" is cut at 6 to give "Docs"; keeping the slash would make the right side
        // absolute and drop the home folder from the join. "$HOME" alone is cut at 5 and adds
        // nothing, and "$HOMEX" is refused.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            return (homeFolder() / value.substr(value.size() > 5 ? 6 : 5)).lexically_normal();
        if (!value.empty() && value[0] == '/') return fs::path(value).lexically_normal();
        return {};
    }
    return {};
}

fs::path executableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

std::u16string decodeNarrowText(std::string_view text) {
    std::u16string wide = utf8ToUtf16(text);
    // U+FFFD in the decoded text is the sign of invalid UTF-8, unless the input itself spells that
    // character as EF BF BD; then the UTF-8 reading stands.
    if (wide.find(char16_t(0xFFFD)) != std::u16string::npos &&
        text.find("\xEF\xBF\xBD") == std::string_view::npos) {
        return cp1252ToUtf16(text);
    }
    return wide;
}

// Empty components vanish, so "\a//b\" gives "a" and "b". The leading separator is lost as well,
// so callers that care must test isAbsolute on the text itself.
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

// "C:name" matches as well as "C:\name"; once mapPath has dropped the prefix, the first is
// relative and the second absolute.
bool hasDrivePrefix(std::u16string_view path) {
    return path.size() >= 2 && path[1] == u':' &&
           ((path[0] >= u'a' && path[0] <= u'z') || (path[0] >= u'A' && path[0] <= u'Z'));
}

bool isAbsolute(std::u16string_view path) {
    return !path.empty() && (path[0] == u'/' || path[0] == u'\\');
}

// Components resolved below base; stops resolving at the first missing one.
struct Resolved {
    fs::path path;
    std::vector<std::string> components;
    // The number of leading components that exist on disk. Those carry the disk's spelling, the
    // ones after them the caller's, and path is the base joined with all of them.
    size_t found = 0;
};

Resolved resolve(const fs::path& base, const std::vector<std::u16string>& parts) {
    Resolved r{base, {}, 0};
    bool searching = true;
    for (const std::u16string& part : parts) {
        if (part == u".") continue;
        if (part == u"..") {
            // Steps back in the text, without following links, and does nothing at the base.
            // Dropping a missing component can resume the search: for "a\b\..\c" with only "a"
            // present, found is 1 of 2 after "b", then 1 of 1 after "..", so "c" is looked up
            // inside "a" again.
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
            if (auto entry = findFolderEntryNoCase(r.path, name)) {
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

// The user-folder path of a relative path: where the user folder lacks a
// component the install tree's spelling is taken, so both trees keep the same
// names.
fs::path userPath(const fs::path& userBase, const Resolved& user, const Resolved& install) {
    fs::path out = userBase;
    for (size_t i = 0; i < user.components.size(); ++i) {
        // Example: "bitmaps\new.bmp" with no such folder in the user tree and "BITMAPS" in the
        // install tree has user.found 0 and install.found 1, giving "BITMAPS/new.bmp". A component
        // the user tree does have keeps the user tree's spelling.
        const bool takeInstall = i >= user.found && i < install.found &&
                                 install.components.size() == user.components.size();
        out /= takeInstall ? install.components[i] : user.components[i];
    }
    return out;
}

// Also true for no components at all, so an empty relative path resolves to the base itself.
bool complete(const Resolved& r) {
    return r.found == r.components.size();
}

// The install tree is searched for a read only after the user tree misses some component. When
// both miss, a read gets the user-tree path with nothing created. A write gets a user-tree path
// even if the file exists only in the install tree, and its contents are not copied over.
fs::path mapRelative(const std::vector<std::u16string>& parts, PathAccess access) {
    const fs::path userBase = userDataFolder();
    const Resolved user = resolve(userBase, parts);
    if (access == PathAccess::read && complete(user)) return user.path;
    const Resolved install = resolve(installRoot(), parts);
    if (access == PathAccess::read && complete(install)) return install.path;
    const fs::path out = userPath(userBase, user, install);
    if (access == PathAccess::write) {
        std::error_code ec;
        // An error here is dropped and the path is returned all the same.
        fs::create_directories(out.parent_path(), ec);
    }
    return out;
}

// The components of path below root, when path lies below root.
std::optional<std::vector<std::u16string>> below(const std::vector<std::u16string>& path,
                                                 const fs::path& root) {
    const std::vector<std::u16string> rootParts = splitComponents(utf8ToUtf16(root.string()));
    // A root without components, such as "/", never matches; otherwise every absolute path would
    // count as lying below it.
    if (rootParts.empty() || rootParts.size() > path.size()) return std::nullopt;
    for (size_t i = 0; i < rootParts.size(); ++i) {
        // Whole components are compared, letter case included, so "/opt/app2/x" is not below
        // "/opt/app".
        if (path[i] != rootParts[i]) return std::nullopt;
    }
    return std::vector<std::u16string>(path.begin() + static_cast<long>(rootParts.size()),
                                       path.end());
}

bool climbsOut(const std::vector<std::u16string>& parts) {
    int depth = 0;
    for (const std::u16string& p : parts) {
        if (p == u"..") {
            // Tested at every step, not just at the end: "..\a" ends at depth 0 but has already
            // left the base, while "a\..\b" goes 1, 0, 1 and passes.
            if (--depth < 0) return true;
        } else if (p != u".") {
            ++depth;
        }
    }
    return false;
}

}  // namespace

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

fs::path documentsFolder() {
    const fs::path listed = userDirsEntry(xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs",
                                          "XDG_DOCUMENTS_DIR");
    // The home folder itself means "no documents folder" to the user-folders rules.
    if (!listed.empty() &&
        (listed / "").lexically_normal() != (homeFolder() / "").lexically_normal())
        return listed;
    return homeFolder() / "Documents";
}

void setInstallRoot(const fs::path& root) {
    std::lock_guard lock(settings().mutex);
    settings().installRoot = absoluteOrEmpty(root);
}

fs::path installRoot() {
    std::lock_guard lock(settings().mutex);
    // The default is worked out on first need and then kept. Setting an empty root brings it back
    // at the next call.
    if (settings().installRoot.empty()) settings().installRoot = executableFolder();
    return settings().installRoot;
}

fs::path userDataFolder() {
    std::lock_guard lock(settings().mutex);
    // The default is not stored, so each call reads the environment afresh.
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
        // The result of mkdir is ignored because the folder may already exist; the lstat after it
        // decides. A symbolic link, another owner or any permission for group or others (0750 &
        // 077 leaves 050) leads to the private temporary folder instead.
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
    settings().userData = absoluteOrEmpty(folder);
}

void setConfigFolderForTests(const fs::path& folder) {
    std::lock_guard lock(settings().mutex);
    settings().config = absoluteOrEmpty(folder);
}

void resetFolderMapForTests() {
    std::lock_guard lock(settings().mutex);
    settings().installRoot.clear();
    settings().userData.clear();
    settings().config.clear();
    // Takes the listing mutex while the settings mutex is held; keep that order wherever both are
    // needed.
    clearFolderListingsForTests();
}

fs::path resolveCaseInsensitive(const fs::path& base, std::u16string_view relative) {
    return resolve(base, splitComponents(relative)).path;
}

fs::path findCaseInsensitive(const fs::path& base, std::u16string_view relative) {
    const Resolved r = resolve(base, splitComponents(relative));
    return complete(r) ? r.path : fs::path();
}

fs::path mapPath(std::u16string_view windowsPath, PathAccess access) {
    std::u16string_view text = windowsPath;
    // Must come before the isAbsolute test, which looks at the first character: "C:\x" becomes
    // "\x".
    if (hasDrivePrefix(text)) text.remove_prefix(2);
    const std::vector<std::u16string> parts = splitComponents(text);
    if (!isAbsolute(text)) return mapRelative(parts, access);
    // The user folder is tried first, which decides the match when one root lies inside the other.
    for (const fs::path& root : {userDataFolder(), installRoot()}) {
        if (auto rest = below(parts, root)) return mapRelative(*rest, access);
    }
    // Any other absolute path is not redirected to the user folder: a write goes to that very
    // place, with its missing parent folders created.
    fs::path path = resolve("/", parts).path;
    if (access == PathAccess::write) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
    }
    return path;
}

std::u16string narrowPathToUtf16(std::string_view path) {
    return decodeNarrowText(path);
}

fs::path mapPath(std::string_view windowsPath, PathAccess access) {
    return mapPath(narrowPathToUtf16(windowsPath), access);
}

std::optional<fs::path> mapCheckedPath(std::u16string_view relative, PathAccess access) {
    if (relative.empty() || isAbsolute(relative) || hasDrivePrefix(relative)) return std::nullopt;
    // The file calls take zero-terminated names, so an embedded zero would make them act on a
    // shorter path than the one checked here.
    if (relative.find(char16_t(0)) != std::u16string_view::npos) return std::nullopt;
    const std::vector<std::u16string> parts = splitComponents(relative);
    // resolve() would quietly stop ".." at the base, so a climbing path has to be refused before
    // it gets there.
    if (parts.empty() || climbsOut(parts)) return std::nullopt;
    return mapRelative(parts, access);
}

std::optional<fs::path> mapCheckedPath(std::string_view relative, PathAccess access) {
    return mapCheckedPath(narrowPathToUtf16(relative), access);
}

}  // namespace kestrola::os
