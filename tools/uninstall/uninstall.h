#pragma once
// The uninstaller's work, without its window: the installed files named in
// FileList.txt beside it (one path a line, relative to its folder), the
// menu group and desktop entries, the Parameters and data folders and the
// uninstall key of the registry store.
//
// Every list line must resolve inside the install folder: absolute paths,
// drive prefixes, "..", folders that link out of it and lines over
// kLineLimit characters are refused and reported, and nothing outside the
// folder is touched. Deletions ignore failure.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrola::uninstall {

inline constexpr const char* kProduct = "Kestrola6";
inline constexpr const char16_t* kUninstallKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrola6";
inline constexpr const char* kMenuEntries[] = {"Kestrola", "Uninstall", "Register", "Init"};

// Where an installation puts things.
struct Places {
    std::filesystem::path installFolder;  // FileList.txt, Parameters, the program
    std::filesystem::path menuFolder;     // the group "Kestrola6" of the menu entries
    std::filesystem::path desktopEntry;   // "Kestrola6.desktop" on the desktop
    std::filesystem::path dataFolder;     // the user's application data
};
// The places of an installation in `installFolder` for this user:
// $XDG_DATA_HOME/applications/Kestrola6, the XDG desktop folder, and the
// user's data folder.
Places placesFor(const std::filesystem::path& installFolder);
std::filesystem::path desktopFolder();

// A list line inside `folder` ('/' or '\' separators), or none.
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& folder,
                                                   std::string_view line);
// The longest list line followed; a longer one is refused whole.
inline constexpr size_t kLineLimit = 259;
// The lines of FileList.txt in `folder`, endings stripped; empty when there
// is none.
std::vector<std::string> readFileList(const std::filesystem::path& folder);

struct Progress {
    std::function<void(int percent)> set;
    std::function<void(const std::string& line)> refused;
};
// The whole uninstall, in its order; the program's own file and folder go
// last (a running program may delete its own file).
void runUninstall(const Places& places, const Progress& progress,
                  const std::filesystem::path& program = {});

// Clean-up mode: after 500 ms, for 5 s, deletes `executable` and tries to
// remove its folder, pausing between attempts (on the program's clock).
void cleanUp(const std::filesystem::path& executable);

// What an install step writes: FileList.txt of every file below the folder
// (the list itself excepted), the menu and desktop entries and the key.
void writeInstallation(const Places& places, const std::filesystem::path& program);

}  // namespace kestrola::uninstall
