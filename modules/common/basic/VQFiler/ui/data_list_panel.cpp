/*
 * Declares the data browser panel: a header row, one page of document rows and, when the data do
 * not fit one page, a page selector. BuildDataListPanel reads the document IDs under the list's
 * lock and looks up the rest of each row in the current variables. A row must fill the five grid
 * cells in the header's order, or the rows after it shift. The boxes and close images act through
 * BeterOper, which BindBeter ties to the widget just added.
 */
#include "data_list_panel.h"

#include <cstdio>
#include <string>

#include "../file_names.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "beter_commands.h"
#include "platform/os/folders.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace vqfiler {

namespace {

constexpr uint32_t kPicture = 0x200000;
// Show, kind, unsaved mark, title, close.
constexpr int32_t kColumns = 5;

// "&CVQBeter::Oper" with the code and its argument written as the binding
// names them, so scripts find the same keys.
void BindBeter(IVQWidger* w, int32_t code, int32_t argument, const char* codeName,
               const std::string& argumentText) {
    CVQPanelWriter p(w, nullptr, Filer().ModuleKey());
    const std::string binding =
        std::string("&CVQBeter::Oper,GetParam_(") + codeName + "),GetParam_(" + argumentText + ")";
    p.BindTo(nullptr, BeterOper, code, argument, binding.c_str());
}

// Clean means that both stamps noted in the data's Stamp node still equal the current ones: its
// own and that of its Depends entry. A noted 8 against a current 9 is enough to show the mark.
bool IsClean(const CVQVar& current, int32_t id) {
    const CVQVar data = current["Datas"][id];
    return static_cast<int32_t>(data["Stamp"]["FileDirty"]) == data.GetStamp() &&
           static_cast<int32_t>(data["Stamp"]["DependDirty"]) == current["Depends"][id].GetStamp();
}

// The path as a person reads it: inside the documents folder, from there on.
std::u16string Shortened(std::u16string path, const std::u16string& documents) {
    if (documents.empty() || path.size() <= documents.size()) return path;
    if (path.compare(0, documents.size(), documents) != 0) return path;
    // A matching prefix must end at a separator: with documents C:/Docs, C:/Docs/a.k6s becomes
    // a.k6s, but C:/Docs2/a.k6s stays whole.
    const char16_t next = path[documents.size()];
    if (next != u'/' && next != u'\\') return path;
    return path.substr(documents.size() + 1);
}

std::u16string DocumentsFolder() {
    std::u16string folder = WidePath(kestrola::os::documentsFolder());
    // Shortened expects the separator right after the prefix, so trailing ones go. The last
    // character stays, so a bare / does not become empty.
    while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\'))
        folder.pop_back();
    return folder;
}

void PageSelector(IVQWidger* w, int32_t count, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    p.Identity(1389);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, VQWF_NO_MARGINS | VQWF_STRETCH_X, 100);
    p.Open();
    p.Add(VQW_KIND_LABEL, "Data");
    CVQVar page = ModuleParams(ctx)["Page"];
    p.Add(VQW_KIND_COMBO, nullptr, &page, VQWF_NATURAL_HEIGHT, -1);
    p.NoCommand();
    p.Property(VQWP_SIZE, 12, 0);
    p.Open();
    // The last range is cut to the count: 250 data give 1-100, 101-200 and 201-250.
    for (int32_t off = VQ_DATA_LIST_PAGE; off - (VQ_DATA_LIST_PAGE - 1) <= count;
         off += VQ_DATA_LIST_PAGE) {
        char text[32];
        std::snprintf(text, sizeof text, "%i-%i", off - (VQ_DATA_LIST_PAGE - 1),
                      off < count ? off : count);
        p.Add(VQW_KIND_LABEL, text);
    }
    p.Close();
    p.Close();
}

}  // namespace

int32_t BuildDataListPanel(IVQWidger* w, CVQStatus* ctx, CVQDataList& list) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    if (!w || !ctx) return 0;
    const CVQVar current = CurrentVars(ctx);
    const CVQVar params = ModuleParams(ctx);
    const bool skin = ctx->m_pConfigVars &&
                      static_cast<int32_t>((*ctx->m_pConfigVars)["Setup"]["Custom"]["Skin"]) != 0;
    const std::u16string documents = DocumentsFolder();

    // Held until the last row is declared, so that m_IDs and m_nCount stay in step; the page
    // selector afterwards needs just the copied count.
    std::unique_lock<std::mutex> hold(list.m_Lock);
    const int32_t count = list.m_nCount;
    bool anyShown = false;
    // Looks through the whole list, not just this page, and stops at the first shown document.
    // SetAllShow must have the result before the header's AllShow box is declared.
    for (int32_t i = 0; i < count && !anyShown; ++i)
        anyShown = ShownInArea(list.m_IDs[static_cast<size_t>(i)], -1, false, ctx);
    SetAllShow(anyShown, ctx);

    CVQVar box = p.WidgetState("DataList");
    p.Add(VQW_KIND_SCROLL, nullptr, &box, skin ? 3 : 0x80003, 3);
    p.Open();
    p.Add(VQW_KIND_BOX, nullptr, nullptr, 3, skin ? -kColumns : kColumns);
    p.Open();

    CVQVar allShow = params["AllShow"];
    p.Add(VQW_KIND_CHECK, nullptr, &allShow, 0, 1, 0, nullptr, "Show");
    BindBeter(w, VQI_COMMAND_SHOW_HIDE, -1, "VQI_COMMAND_SHOW_HIDE", "-1");
    const std::string total = std::to_string(current["Datas"].GetSize());
    p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 0, 0, nullptr, total.c_str());
    // An empty cell over the unsaved marks keeps Title in the fourth column.
    p.Add(VQW_KIND_LABEL);
    p.Add(VQW_KIND_LABEL, "Title", nullptr, 1);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "DelA", "Close all data");
    BindBeter(w, VQI_COMMAND_OPEN_CLOSE, -1, "VQI_COMMAND_OPEN_CLOSE", "-1");
    // The line under the header fills its own row of the five columns, so
    // the rows below keep the header's columns.
    if (!skin)
        for (int32_t column = 0; column < kColumns; ++column) p.Add(VQW_KIND_SEPARATOR);

    // Page may point past the end once data were closed. With 250 data and Page 7, first is 700
    // and falls back to 200, so places 200 to 249 are listed; an empty list gives 0 and no rows.
    int32_t first = static_cast<int32_t>(params["Page"]) * VQ_DATA_LIST_PAGE;
    const int32_t lastFull = count > 0 ? (count - 1) / VQ_DATA_LIST_PAGE * VQ_DATA_LIST_PAGE : 0;
    if (first > lastFull) first = lastFull;
    if (first < 0) first = 0;
    const int32_t end = first + VQ_DATA_LIST_PAGE < count ? first + VQ_DATA_LIST_PAGE : count;
    for (int32_t k = first; k < end; ++k) {
        const int32_t id = list.m_IDs[static_cast<size_t>(k)];
        const CVQVar data = current["Datas"][id];
        // An ID whose data are gone gets no row, but the rows after it keep their numbers, since
        // row follows the place in the list.
        if (!data.Exists()) continue;
        const int32_t row = k - first;
        std::u16string text = data["Title"].GetWString().c_str();
        const std::u16string file = data["File"].GetWString().c_str();
        if (!data["File"].Exists() && data["ShowTitle"].Exists())
            text = data["ShowTitle"].GetWString().c_str();
        const std::u16string tip = Shortened(file.empty() ? text : file, documents);
        CVQVar matrix = data;
        const int32_t size =
            Filer().Root()->GetMatrixSize(&matrix, nullptr, nullptr, nullptr, nullptr, nullptr);
        ShownInArea(id, row, true, ctx);

        // The Show bits are packed 32 to a word by row on the page: row 37 uses word 1 and mask 1
        // << 5.
        CVQVar shown = params["TreeShow"][row / 32];
        p.Add(VQW_KIND_CHECK, nullptr, &shown, 0, static_cast<int32_t>(1u << (row % 32)), 0,
              nullptr, "Show");
        BindBeter(w, VQI_COMMAND_SHOW_HIDE, id, "VQI_COMMAND_SHOW_HIDE", "DataID");
        p.Property(VQWP_NEXT_OPTIONS, 14, 0);
        p.Add(VQW_KIND_LABEL, nullptr, nullptr, kPicture, 0, 0, DataRowIcon(data, size));
        // Hidden rather than left out, so the row still has five cells.
        p.Add(VQW_KIND_LABEL, "*", nullptr, IsClean(current, id) ? VQWF_HIDDEN : 0);
        p.Property(VQWP_NEXT_OPTIONS, 0xC000, 0);
        p.Add(VQW_KIND_LABEL, text.c_str(), nullptr, VQW_WIDE_TEXT | VQWF_STRETCH_X, 0, 0, nullptr,
              tip.c_str());
        p.Property(VQWP_SIZE, 3, 0);
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "DelB", "Close");
        BindBeter(w, VQI_COMMAND_OPEN_CLOSE, id, "VQI_COMMAND_OPEN_CLOSE", "DataID");
    }
    if (end < count) p.Add(VQW_KIND_SMALL_LABEL, " ... ");
    hold.unlock();
    p.Close();
    p.Close();
    if (count > VQ_DATA_LIST_PAGE) PageSelector(w, count, ctx);
    return 0;
}

}  // namespace vqfiler
