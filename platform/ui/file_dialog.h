#pragma once
// The open and save file dialogs. Filters are written as the Windows common
// dialog takes them ("Reports (*.ini)|*.ini||").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrola::ui {

struct FileDialogRequest {
    std::u16string title;  // empty: the toolkit's own
    bool save = false;
    bool overwritePrompt = false;
    std::u16string filter;
    std::u16string defaultExtension;  // without the dot
    std::u16string initialFolder;
    std::u16string initialFile;
    int32_t filterIndex = 0;  // the filter selected first, from 1; 0: the first

    // Used by RunFileDialogEx only.
    bool multiple = false;  // open: several files at once
    // Check boxes below the file list; each belongs to one options panel and
    // shows only while a filter of that panel is selected.
    struct Option {
        std::u16string label;
        int panel = 0;
        bool checked = false;
        bool disabled = false;
    };
    std::vector<Option> options;
    std::vector<int> filterPanels;  // the panel of each filter (index 0 = filter 1); 0 none
};

struct FileDialogResult {
    std::vector<std::u16string> paths;  // as chosen, no extension added
    int filterIndex = 1;                // the filter selected at the end, from 1
    std::vector<bool> checked;          // the state of every option
};

// The chosen full path, or nothing on Cancel.
std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request);

// The dialog with its filter index and option boxes (always the toolkit's
// own dialog, not the desktop's, so the boxes can sit inside it); nothing on
// Cancel.
std::optional<FileDialogResult> RunFileDialogEx(const FileDialogRequest& request);

// The folder chooser titled as asked, opened on the initial folder.
std::optional<std::u16string> RunFolderDialog(const std::u16string& title,
                                              const std::u16string& initialFolder);

// Tests answer the dialog without a person: the next dialogs return this
// path (an empty one stands for Cancel); nothing restores the real dialog.
void setFileDialogAnswerForTests(std::optional<std::u16string> answer);

}  // namespace kestrola::ui
