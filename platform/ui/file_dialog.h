#pragma once
// The open and save file dialogs, the folder chooser and a short choice
// list. Filters are written as the Windows common dialog takes them
// ("Reports (*.ini)|*.ini||").

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrola::ui {

struct FileDialogRequest {
    std::u16string title;  // empty: the toolkit's own
    bool save = false;
    bool overwritePrompt = false;
    bool mustExist = false;  // save: only an existing file is taken (open always)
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
    // A filter's own options: on opening and after every change of filter
    // the dialog makes a fresh empty window of the widget system below the
    // file list (the previous one destroyed) and hands it here with the
    // selected filter (from 1); the window shows only when it has children.
    std::function<void(int32_t filterIndex, uint32_t window)> filterOptions;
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

// Tests answer the dialog without a person: the next dialogs return this
// path (an empty one stands for Cancel); nothing restores the real dialog.
void setFileDialogAnswerForTests(std::optional<std::u16string> answer);

// The request of the last file dialog a test answered.
FileDialogRequest lastAnsweredFileDialogForTests();

struct FolderDialogRequest {
    std::u16string title;          // empty: the toolkit's own
    std::u16string initialFolder;  // shown selected when it exists
    bool showSelection = false;    // a status line under the folders shows the selection
};

// The selection as a folder chooser's status line shows it: its first 35
// characters and "..." when it is longer.
std::u16string FolderStatusText(std::u16string_view path);

// The chosen folder's full path, or nothing on Cancel. Only folders of the
// file system can be chosen.
std::optional<std::u16string> RunFolderDialog(const FolderDialogRequest& request);

// Tests answer the folder chooser as they answer the file dialog: the next
// choosers return this folder (an empty one stands for Cancel).
void setFolderDialogAnswerForTests(std::optional<std::u16string> answer);

struct ChoiceDialogRequest {
    std::u16string title;
    std::u16string prompt;  // the line above the list; empty: none
    std::vector<std::u16string> entries;
    int32_t selected = 0;  // the entry chosen when the list opens; -1: none
};

// The index of the entry chosen with OK or a double click, or nothing on
// Cancel (and at once when there are no entries to choose from).
std::optional<size_t> RunChoiceDialog(const ChoiceDialogRequest& request);

// The next choice lists answer the first entry that begins with this text
// (a text no entry begins with, or an empty one, stands for Cancel).
void setChoiceDialogAnswerForTests(std::optional<std::u16string> answer);

}  // namespace kestrola::ui
