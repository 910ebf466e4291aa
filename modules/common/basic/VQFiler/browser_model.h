#pragma once
// The data folder as the browser shows it: sub-folders and the files the
// system can open, read lazily (only the top level and the folders the user
// keeps expanded; others get a placeholder until they are opened), the
// freedesktop trash for deleting, and change notifications of the folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/tree_control.h"

// One line of the browser: a file name without extension or a folder name,
// the full path ("/" separators), image 0 closed folder ... 9 (see
// BrowserImageOf), checked while the file's data is loaded.
using CVQBrowserItem = kestrola::ui::TreeEntry;

// The image of a listable file, -1 for files the browser does not list.
int32_t BrowserImageOf(std::u16string_view name);

// The pictures of the images 0 ... 9 ("FolderCl", "FolderOp", "Spectrum",
// "SpIm", "Image", "Map" and the older formats' "Spectrum5" ... "Map5") in
// BITMAPS, user folder first; an older format without its own picture
// takes its kind's. Empty where none is installed.
std::vector<std::filesystem::path> BrowserImageFiles();

struct CVQFolderReadOptions {
    // Whether a folder is kept expanded (read at once, shown open).
    std::function<bool(const std::u16string& path)> expanded;
    // Whether a file's data is loaded.
    std::function<bool(const std::u16string& path)> loaded;
    // The acquisition project's levels below the data folder (bold).
    std::vector<std::u16string> project;
};

// Reads one folder: sub-folders first, then listable files, each group in
// name order; names beginning with "." are skipped. depth 0 reads the
// folders of this level too (one level below shows placeholders unless kept
// expanded).
std::vector<CVQBrowserItem> ReadBrowserFolder(const std::u16string& folder, int32_t depth,
                                              const CVQFolderReadOptions& options,
                                              bool projectPath = true);

// Moves a file or folder to the user's trash (freedesktop layout under
// $XDG_DATA_HOME/Trash) with its ".trashinfo" record; false when it could
// not be moved (nothing is lost then).
bool MoveToTrash(const std::filesystem::path& path);
// The trash's files folder (for tests and the user's information).
std::filesystem::path TrashFilesFolder();

// Change notifications for a folder and everything below it.
class CVQFolderWatch {
public:
    CVQFolderWatch();
    ~CVQFolderWatch();
    CVQFolderWatch(const CVQFolderWatch&) = delete;
    CVQFolderWatch& operator=(const CVQFolderWatch&) = delete;

    // Watches the folder and its sub-folders; false when it does not exist.
    bool Watch(const std::filesystem::path& folder);
    void Close();
    bool IsOpen() const;
    // True once a name was created, deleted or moved since the last call
    // (the watch then follows new sub-folders too).
    bool Fired();

private:
    struct State;
    std::unique_ptr<State> m_p;
};
