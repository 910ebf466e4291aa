// Copy and paste: a data copied inside the program, its numbers as text on
// the system clipboard, and the reverse. Every copy and paste holds the data
// manager lock for its whole run.

#include "modules/common/basic/VQApplicator/clipboard.h"

#include <string>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/pictures.h"
#include "modules/common/basic/VQApplicator/text_files.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/clipboard.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

namespace {

// A copy or paste that did nothing is told; the commands answer as before.
int32_t TellUser(const char16_t* text, CVQStatus* ctx) {
    // Answers E_FAIL with or without a root to show the message, so a caller can tell the user and
    // give up in one return.
    if (IVQRoot* root = ApplicatorRoot())
        root->ShowMessage(text, ctx, u"Error", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
    return E_FAIL;
}

int32_t CopyText(const CVQVar& data, bool withAxes, CVQStatus* ctx) {
    // Two separate bits: a mode of 3 gives ascending order and decimal commas, 2 gives the commas
    // alone. PasteFromClipboard tests the same 0x2, so both directions must keep one meaning for
    // it.
    const int32_t mode = ModuleParams(ctx)["CopyTextMode"];
    VQTextOptions options;
    options.withAxes = withAxes;
    options.ascending = (mode & 0x1) != 0;
    options.decimalComma = (mode & 0x2) != 0;
    // The pieces are gathered here as cp1252 bytes and go to the clipboard in one step at the end,
    // so a write that fails halfway leaves no partial table there.
    std::string text;
    const int32_t status = WriteDataText(
        [&](const std::string& piece) {
            text += piece;
            return true;
        },
        data, options, ctx);
    if (FAILED(status)) return status;
    return kestrola::ui::SetClipboardText(kestrola::os::cp1252ToUtf16(text)) ? 0 : E_FAIL;
}

int32_t PasteData(CVQStatus* ctx) {
    // The source is the tree node that format 0 of CopyInFormat fills, not the system clipboard,
    // so text copied in the meantime does not affect it.
    const CVQVar copy = ModuleParams(ctx)["Temp"]["CopyData"];
    if (!copy.Exists()) return TellUser(u"There is no copied data to paste.", ctx);
    IVQRoot* root = ApplicatorRoot();
    // Stays 0 if the operation hands out no id; the test below then stops before any node is
    // written.
    int32_t id = 0;
    root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
    if (id <= 0) return TellUser(u"No new data can be made for the paste.", ctx);
    const CVQVar data = DataNode(ctx, id);
    // The whole data is copied first and stripped afterwards, before the history entry is made. A
    // "Parent" left in place would matter at closing: a data without a file but with a parent is
    // closed without a question.
    data.CopyFrom(copy);
    // The copy has no parent data, no file and no transient state.
    for (const char* node : {"Parent", "File", "Temp"}) data[node].Remove(1);
    root->DataOperation(VQD_HISTORY_ADD, id, ctx, nullptr, nullptr, 0, "Data Paste", nullptr,
                        nullptr);
    root->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return 0;
}

int32_t PasteText(bool spectral, bool comma, CVQStatus* ctx) {
    const std::u16string wide = kestrola::ui::GetClipboardText();
    if (wide.empty()) return TellUser(u"The clipboard holds no text to paste.", ctx);
    std::string text = kestrola::os::utf16ToCp1252(wide);
    int32_t id = 0;
    // A good status alone is not enough: the id must be positive too, because it names the node
    // that gets the title and the history entry.
    const int32_t status = ReadDataText(text, spectral, true, comma, false, &id, ctx);
    if (FAILED(status) || id <= 0)
        return TellUser(u"The clipboard text is not a table of numbers: nothing was pasted.", ctx);
    DataNode(ctx, id)["Title"] = u"Paste";
    ApplicatorRoot()->DataOperation(VQD_HISTORY_ADD, id, ctx, nullptr, nullptr, 0, "TXT Paste",
                                    nullptr, nullptr);
    return 0;
}

int32_t CopyInFormat(const CVQVar& area, const CVQVar& data, int32_t format, CVQStatus* ctx) {
    const CVQVar params = ModuleParams(ctx);
    // Whatever the format, an older clipboard content never passes for this copy.
    kestrola::ui::EmptyClipboard();
    switch (format) {
        case 0:
            if (data.Exists()) params["Temp"]["CopyData"].CopyFrom(data);
            return 0;
        case 1:
        case 4: {
            // An area with a non-zero "Module" takes neither "CopyMode" nor "ExtraMode". Format 4
            // fixes only the flags, at 0x10 for either kind of area; for an area with "Module" 0
            // it still follows "ExtraMode".
            const bool foreign = static_cast<int32_t>(area["Module"]) != 0;
            const int32_t flags = format == 4 ? 0x10
                                  : foreign   ? 0
                                              : static_cast<int32_t>(params["CopyMode"]);
            const int32_t extra = foreign ? 0 : static_cast<int32_t>(params["ExtraMode"]);
            return CopyAreaPicture(area, flags, extra, ctx);
        }
        case 2:
        case 3:
            return CopyText(data, format == 2, ctx);
        default:
            return 0;
    }
}

}  // namespace

int32_t CopyToClipboard(const CVQVar& area, const CVQVar& data, int32_t format, CVQStatus* ctx) {
    CVQLock lock(&DataManager().m_Lock);
    const int32_t status = CopyInFormat(area, data, format, ctx);
    // A picture without memory for its bitmap was told already.
    if (FAILED(status) && status != E_OUTOFMEMORY)
        TellUser(u"The copy could not be put on the clipboard.", ctx);
    return status;
}

int32_t PasteFromClipboard(int32_t format, CVQStatus* ctx) {
    CVQLock lock(&DataManager().m_Lock);
    const bool comma = (static_cast<int32_t>(ModuleParams(ctx)["CopyTextMode"]) & 0x2) != 0;
    // Both paste functions tell the user about a failure themselves, so their status is dropped
    // here and the answer stays 0, for an unknown format as well.
    switch (format) {
        case 0:
            PasteData(ctx);
            break;
        case 1:
        case 2:
            PasteText(format == 1, comma, ctx);
            break;
        default:
            break;
    }
    return 0;
}
