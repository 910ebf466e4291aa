#pragma once
// The folder map. The install tree (program, modules, INTERFACE, BITMAPS ...)
// is read-only; whatever the program writes below it goes to the same relative
// path under the user's data folder, and every read looks there first. Paths
// keep their Windows form ('\' separators, any letter case) until mapPath
// turns them into native paths, resolving each component case-insensitively
// against what exists (an exact match first). Components that do not exist yet
// are kept as written.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrola::os {

enum class PathAccess {
    read,  // user folder first, then the install tree
    write  // user folder; the parent folders are created
};

// The install tree root; the program sets it from its own location (by default
// the folder of the running executable). Tests point it at a scratch folder.
void setInstallRoot(const std::filesystem::path& root);
std::filesystem::path installRoot();

// $HOME, else the home folder of the user database; it may not exist.
std::filesystem::path homeFolder();
// The user's documents folder: XDG_DOCUMENTS_DIR of the user folders file
// ($XDG_CONFIG_HOME/user-dirs.dirs, default ~/.config/user-dirs.dirs), else
// ~/Documents. Nothing is made.
std::filesystem::path documentsFolder();

// $XDG_DATA_HOME/kestrola, default ~/.local/share/kestrola.
std::filesystem::path userDataFolder();
// $XDG_CONFIG_HOME/kestrola, default ~/.config/kestrola.
std::filesystem::path configFolder();
// $XDG_RUNTIME_DIR/kestrola (0700) when the runtime folder is ours, else the
// private temporary folder.
std::filesystem::path runtimeFolder();

// Test hooks: fixed folders in place of the XDG ones, and a reset of every
// setting of the map (install root included).
void setUserDataFolderForTests(const std::filesystem::path& folder);
void setConfigFolderForTests(const std::filesystem::path& folder);
void resetFolderMapForTests();

// Maps a Windows-form path: relative ("INTERFACE\VQLevel.ini") against the user
// folder and the install tree; absolute paths below the install tree or the
// user folder are treated as relative to them; other absolute paths resolve
// from '/'. A drive prefix ("C:") is dropped. Narrow texts are taken as UTF-8
// when they are valid UTF-8, else as the Windows code page (1252).
std::filesystem::path mapPath(std::u16string_view windowsPath, PathAccess access = PathAccess::read);
std::filesystem::path mapPath(std::string_view windowsPath, PathAccess access = PathAccess::read);

// A narrow path as the mapper reads it: UTF-8 when valid UTF-8, else 1252.
std::u16string narrowPathToUtf16(std::string_view path);

// For relative names that come from users or files: refuses absolute paths,
// drive prefixes and any ".." that would climb out of the base.
std::optional<std::filesystem::path> mapCheckedPath(std::u16string_view relative,
                                                    PathAccess access = PathAccess::read);
std::optional<std::filesystem::path> mapCheckedPath(std::string_view relative,
                                                    PathAccess access = PathAccess::read);

// Resolves a relative path ('\' or '/' separators) below base, each component
// case-insensitively; ".." steps back but never above base.
std::filesystem::path resolveCaseInsensitive(const std::filesystem::path& base,
                                             std::u16string_view relative);
// The same for a path that must exist: empty when some component does not.
std::filesystem::path findCaseInsensitive(const std::filesystem::path& base,
                                          std::u16string_view relative);

}  // namespace kestrola::os
