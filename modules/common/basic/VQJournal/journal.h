#pragma once
// VQJournal: an HTML journal of data. "Save" with a data ID draws the data's
// picture through the data manager's "GetMF" into the journal folder, puts
// a section with the date, the picture and the data's title, project,
// sample and remark at the top of the current page, and writes the page as
// "Journal.htm" and under its number; a page that grew past 8,093
// characters starts the next one. Texts from the data are escaped for HTML.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

class CVQJournaler {
public:
    enum : int32_t { VQI_COMMAND_GET_FOLDER = 0, VQI_COMMAND_SET_DEFAULT = 1, VQI_COMMAND_OPEN = 2 };

    CVQModuleState& Module() { return m_Module; }

    // 0, or E_FAIL when a template cannot be read.
    int32_t WriteJournalEntry(int32_t dataID, CVQStatus* ctx);
    // The journal folder J followed by name; with create, J is made.
    std::filesystem::path JournalPath(const std::string& name, bool create, CVQStatus* ctx);
    int32_t BuildJournalPanel(IVQWidger* widgets, CVQStatus* ctx);
    int32_t Oper(int32_t p1, int32_t p2, CVQStatus* ctx);

private:
    CVQVar Params(CVQStatus* ctx) const { return m_Module.Params(ctx); }
    CVQVar Folder(CVQStatus* ctx) const;
    CVQModuleState m_Module;
};

CVQJournaler& Journaler();

// Escapes &, <, >, " for HTML text.
std::u16string EscapeHtml(const std::u16string& text);
// Replaces the first occurrence of placeholder when it stands after the
// first character.
void Replace(std::u16string& text, const std::u16string& placeholder,
             const std::u16string& replacement);
