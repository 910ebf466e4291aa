#pragma once
// The module's open and save dialog: the toolkit dialog with the file
// options of the selected filter shown inside it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/vq_status.h"

class CVQFileDialog {
public:
    CVQFileDialog(std::u16string filter, bool open, std::u16string fileName);

    bool m_bOpen;
    int32_t m_nOptions = 0;  // bit 18: no file options (open dialogs)
    // The options panel of filter index 1 ... 10; 0 none.
    std::array<int32_t, 10> m_Panels{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::u16string m_Filter;
    std::u16string m_FileName;
    std::u16string m_Folder;
    std::u16string m_Title;
    int32_t m_nFilterIndex = 1;
    bool m_bMultiple = false;
    bool m_bSingleSpectrum = true;  // which file-mode node the native options bind
    // Saving: the document saved; a filter with no panel of its own shows
    // the exchange module's options for it.
    int32_t m_nDataID = 0;

    // 1 for OK (the chosen paths and filter are kept, the option nodes
    // updated), 0 for Cancel (no node changed).
    int32_t Run(CVQStatus* ctx);
    std::vector<std::u16string> m_Paths;
};

// The dialogs and list handling the load/save path calls.
int32_t RunOpenSaveDialog(int32_t dialogMode, int32_t* dataID, CVQStatus* ctx, int32_t* dataArr,
                          int32_t count, int32_t* size, int32_t flags, int32_t mode,
                          const char16_t* fileName);
// The folder chooser titled "Folder"; nothing on Cancel.
std::optional<std::u16string> BrowseForFolder(const std::u16string& initialFolder);
// A plain save dialog; nothing on Cancel.
std::optional<std::u16string> PlainSaveDialog(const std::u16string& filter,
                                              const std::u16string& extension,
                                              const std::u16string& folder);
// The file-list filter is offered while the browser's open command runs.
void SetFileListFilter(bool on);
