/*
 * Writes the record of an installation and later uses it to take the installation away.
 * writeInstallation stores the file list, desktop entries and registry key; runUninstall reads the
 * list back and deletes a line's file only after resolveInside has checked its text and
 * linksStayInside its links. Both take the same Places, which placesFor builds from the install
 * folder and the user's settings. File deletions go through two helpers that drop errors, so one
 * failure does not stop the rest.
 */
#include "tools/uninstall/uninstall.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"

namespace kestrola::uninstall {

namespace fs = std::filesystem;

namespace {

fs::path dataHome() {
    // A variable that is set but empty counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    return os::homeFolder() / ".local" / "share";
}

// A folder goes only when it is empty; callers rely on this to try folders that may still hold
// other files.
void removeQuietly(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
}

void removeTreeQuietly(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

// Whether the folders of `file` lead to a place inside `folder` once links
// are followed: a linked folder of the installation may point anywhere.
bool linksStayInside(const fs::path& folder, const fs::path& file) {
    std::error_code error;
    // The weak form accepts a path whose tail does not exist, so a listed file that is already
    // gone is not refused for that.
    const fs::path base = fs::weakly_canonical(folder, error);
    if (error) return false;
    // Only the parent is resolved: if the last part is itself a link, the link is deleted and not
    // its target.
    const fs::path parent = fs::weakly_canonical(file.parent_path(), error);
    if (error) return false;
    auto inner = parent.begin();
    // Compared part by part, not as text: for the base /opt/k, the parent /opt/k2 fails at k2
    // although the string begins alike.
    for (auto outer = base.begin(); outer != base.end(); ++outer, ++inner)
        if (inner == parent.end() || *inner != *outer) return false;
    return true;
}

}  // namespace

fs::path desktopFolder() {
    // XDG_DESKTOP_DIR of the user folders file, else ~/Desktop.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path dirs = (config && *config ? fs::path(config) : os::homeFolder() / ".config") /
                          "user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME/Desktop" loses six characters, slash included, because joining an absolute path
        // would replace the home folder; a bare "$HOME" loses five and leaves nothing to join.
        if (value.rfind("$HOME", 0) == 0) return os::homeFolder() / value.substr(value.size() > 5 ? 6 : 5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return os::homeFolder() / "Desktop";
}

Places placesFor(const fs::path& installFolder) {
    return {installFolder, dataHome() / "applications" / kProduct,
            desktopFolder() / (std::string(kProduct) + ".desktop"), os::userDataFolder()};
}

std::optional<fs::path> resolveInside(const fs::path& folder, std::string_view line) {
    std::string text(line);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text.front() == '/') return std::nullopt;
    if (text.size() >= 2 && text[1] == ':') return std::nullopt;  // a drive
    fs::path out = folder;
    int depth = 0;
    size_t at = 0;
    // For "a/b" the parts start at 0 and 2, then at becomes 4, past the size of 3, and the loop
    // ends.
    while (at <= text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;  // never climbs, even back inside
        out /= part;
        ++depth;
    }
    // A line such as "./" would otherwise name the install folder itself.
    if (depth == 0) return std::nullopt;
    return out;
}

std::vector<std::string> readFileList(const fs::path& folder) {
    std::vector<std::string> lines;
    std::ifstream in(folder / "FileList.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // An overlong line stays whole: cut short it could name another file.
        lines.push_back(line);
    }
    return lines;
}

void runUninstall(const Places& places, const Progress& progress, const fs::path& program) {
    auto set = [&](int percent) {
        if (progress.set) progress.set(percent);
    };
    // The menu group's entries, then the group when it is empty.
    for (const char* name : kMenuEntries) {
        removeQuietly(places.menuFolder / (std::string(name) + ".desktop"));
        // Fails while entries remain, so it takes effect once the group is empty; a foreign entry
        // keeps the group.
        removeQuietly(places.menuFolder);
    }
    removeQuietly(places.desktopEntry);
    const std::vector<std::string> lines = readFileList(places.installFolder);
    // The extra one pairs with k + 1 below: four lines give 40, 60, 80 and 100, while an empty
    // list gives only the final 0.
    const int divisor = static_cast<int>(lines.size()) + 1;
    int k = 0;
    for (const std::string& line : lines) {
        ++k;
        auto file = line.size() <= kLineLimit ? resolveInside(places.installFolder, line)
                                              : std::nullopt;
        // Must follow the text check, which cannot see that a folder named in the line is a link.
        if (file && !linksStayInside(places.installFolder, *file)) file.reset();
        if (file) {
            // For modules/filters/VQFiler.so this then tries modules/filters and modules. The
            // length test also ends the climb when the install folder is spelled differently, as
            // with a trailing slash.
            removeQuietly(*file);
            // The emptied folders up to the install folder.
            for (fs::path up = file->parent_path(); up != places.installFolder &&
                                                    up.string().size() > places.installFolder.string().size();
                 up = up.parent_path())
                removeQuietly(up);
        } else if (progress.refused && !line.empty()) {
            // An empty line names nothing: there is nothing to refuse.
            progress.refused(line);
        }
        set(100 * (k + 1) / divisor);
    }
    removeQuietly(places.installFolder / "FileList.txt");
    removeTreeQuietly(places.installFolder / "Parameters");
    removeTreeQuietly(places.dataFolder);
    os::regDeleteTree(::HKEY_LOCAL_MACHINE, kUninstallKey);
    if (!program.empty()) removeQuietly(program);
    // Comes last because it succeeds only on an empty folder; unlisted files keep it in place.
    removeQuietly(places.installFolder);
    set(0);
}

void cleanUp(const fs::path& executable) {
    auto& clock = os::currentClock();
    clock.sleepFor(std::chrono::milliseconds(500));
    const auto deadline = clock.now() + std::chrono::seconds(5);
    // Runs the full five seconds even after a success. Waits and deadline use the same clock, so a
    // test clock can drive both.
    while (clock.now() < deadline) {
        removeQuietly(executable);
        removeQuietly(executable.parent_path());
        clock.sleepFor(std::chrono::milliseconds(100));
    }
}

void writeInstallation(const Places& places, const fs::path& program) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(places.installFolder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file()) continue;
        const std::string relative = fs::relative(it->path(), places.installFolder).generic_string();
        // Skips a list left by an earlier run, but only at the top: sub/FileList.txt is listed
        // like any file.
        if (relative == "FileList.txt") continue;
        files.push_back(relative);
    }
    // Directory order is unspecified; sorting makes the list repeatable.
    std::sort(files.begin(), files.end());
    {
        std::ofstream out(places.installFolder / "FileList.txt", std::ios::binary);
        for (const std::string& f : files) out << f << "\n";
    }
    fs::create_directories(places.menuFolder, error);
    const auto entry = [&](const fs::path& at, const std::string& name, const fs::path& exec) {
        std::ofstream out(at, std::ios::binary);
        out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=\"" << exec.string()
            << "\"\nPath=" << places.installFolder.string() << "\nCategories=Science;\n";
    };
    const fs::path folder = places.installFolder;
    // These four file names must match kMenuEntries, or runUninstall leaves an entry behind and
    // with it the menu folder.
    entry(places.menuFolder / "Kestrola.desktop", "Kestrola", folder / "Kestrola");
    entry(places.menuFolder / "Uninstall.desktop", "Uninstall Kestrola", program);
    entry(places.menuFolder / "Register.desktop", "Register", folder / "VQInit");
    entry(places.menuFolder / "Init.desktop", "Init", folder / "VQInit");
    fs::create_directories(places.desktopEntry.parent_path(), error);
    entry(places.desktopEntry, "Kestrola6", folder / "Kestrola");
    os::regSetString(::HKEY_LOCAL_MACHINE, kUninstallKey, u"DisplayName", u"Kestrola6");
    os::regSetString(::HKEY_LOCAL_MACHINE, kUninstallKey, u"UninstallString",
                     program.u16string());
    os::regSetString(::HKEY_LOCAL_MACHINE, kUninstallKey, u"InstallLocation",
                     folder.u16string());
}

}  // namespace kestrola::uninstall
