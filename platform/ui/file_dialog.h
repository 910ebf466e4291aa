#pragma once
// The open and save file dialogs. Filters are written as the Windows common
// dialog takes them ("Reports (*.ini)|*.ini||").

#include <cstdint>
#include <optional>
#include <string>

namespace kestrola::ui {

struct FileDialogRequest {
    std::u16string title;  // empty: the toolkit's own
    bool save = false;
    bool overwritePrompt = false;
    std::u16string filter;
    std::u16string defaultExtension;  // without the dot
    std::u16string initialFolder;
    std::u16string initialFile;
    int32_t filterIndex = 0;  // the filter shown first, from 1; 0: the first
};

// The chosen full path, or nothing on Cancel.
std::optional<std::u16string> RunFileDialog(const FileDialogRequest& request);

// Tests answer the dialog without a person: the next dialogs return this
// path (an empty one stands for Cancel); nothing restores the real dialog.
void setFileDialogAnswerForTests(std::optional<std::u16string> answer);

}  // namespace kestrola::ui
