// The column beside the main tabs: one button per data item of the active
// area by pages of one hundred, cut or restore of the last acquired data,
// group operation and a slider when the column outgrows its frame.

#include <algorithm>

#include "declare.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace {

// Builds the scrolling column of data buttons for the active area and keeps the stored page, the
// buttons shown and the slider in step. The page is first brought within the item count, then up
// to one hundred buttons are declared, followed by a page chooser when there are more items. Each
// button is bound to the area's "ActData" node with its item index, and the cut entry later reads
// that node to see which data is active. The sizes read while the scroll container and its inner
// grid are declared decide, after both are closed, whether a slider is needed.
constexpr int32_t kPageSize = 100;

}  // namespace

int32_t CVQManager::AddDataScroll(IVQWidger* widger, CVQStatus* ctx) {
    CVQDecl d(widger, ctx);
    const CVQVar cur = Cur(ctx), par = Par(ctx);
    const CVQVar locals = Own(cur, "Locals"), widgets = Own(cur, "Widgets");
    const CVQVar A = ActiveArea(ctx);
    const CVQVar datas = A["Datas"];
    const int32_t count = datas.GetSize();
    const uint32_t h = AreaWindowShown(A) ? 0 : 0x10000;

    const CVQVar mode = cur["Info"]["Mode"];
    // The Group toggle below is bound to this same bit, so its state picks the container. Either
    // branch leaves one widget to open, which keeps the closes at the end valid for both.
    if (mode.Get(0) & 4) {
        d.NextFlags(0x1000);
        d.Add(VQW_KIND_FRAME, nullptr, nullptr, h | 2 | 0x8000, 1, 0, "Datas");
    } else {
        d.Identity(113);
        d.Add(VQW_KIND_GRID, "Datas", nullptr, h | 2 | 0x8000, 1);
    }
    d.Open();
    d.Add(VQW_KIND_TOGGLE, nullptr, &mode, 0, 4, 0, "Group", "Group operation");
    d.NoCommand();
    d.Identity(128);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 2, 1);
    d.Open();
    d.Identity(130);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40080002, 2);
    d.Open();
    const CVQVar scroll = widgets["DataScroll"];
    d.Add(VQW_KIND_SCROLL, nullptr, &scroll, 1073741827, 66);
    // A property read applies to the widget just added, so this is the size of the scroll
    // container and hInner that of the grid inside it.
    const int32_t hOuter = d.Property(VQWP_READ_SIZE, 0);
    d.Open();
    d.Identity(134);
    const int32_t column = d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741824, 1);
    const int32_t hInner = d.Property(VQWP_READ_SIZE, 0);
    d.Open();

    const CVQVar page = par["Page"];
    // In 64 bits: a stored page of any size gives the last page or the first.
    int64_t from = static_cast<int64_t>(page.Get(0)) * kPageSize;
    if (from >= count) {
        // With 250 items and a stored page of 7, from is 700 and becomes (249 / 100) * 100 = 200.
        // The view jumps to the last page at once, while the stored page goes down by one per
        // call.
        from = ((count - 1) / kPageSize) * kPageSize;
        // No page lies before the first: an empty area keeps it chosen.
        if (page.Get(0) > 0) page += -1;
    }
    const int32_t first = from <= 0 ? 0 : static_cast<int32_t>(from);
    const CVQVar actData = A["ActData"];
    // The index counts through the whole area, not the page: page 1 gives 100 to 199, and that is
    // what a button stands for in "ActData".
    for (int32_t i = first; i < count && i < first + kPageSize; ++i) {
        const int32_t id = datas[i]["ID"];
        const CVQVar data = cur["Datas"][id];
        if (static_cast<int32_t>(data["Parent"]) == 0) {
            const CVQWString title = data["Title"].GetWString();
            d.AddWide(VQW_KIND_DATA_BUTTON, nullptr, &actData, 0x800, -1, i, nullptr,
                      title.c_str());
        } else {
            // A dependent data's title is shown as narrow text.
            const std::string title =
                kestrola::os::utf16ToCp1252(std::u16string_view(data["Title"].GetWString()));
            d.Add(VQW_KIND_DATA_BUTTON, nullptr, &actData, 0x800, -1, i, nullptr, title.c_str());
        }
        d.NoCommand();
        d.Property(VQWP_COLOURS, static_cast<int32_t>(datas[i]["Color"]), 0);
    }
    if (count > kPageSize) {
        d.Add(VQW_KIND_LINK, "<>", nullptr, 4194304);
        d.NoCommand();
        d.Size(0, 2);
        d.Open();
        d.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 5);
        d.Open();
        d.Add(VQW_KIND_LABEL, "Data");
        d.Add(VQW_KIND_COMBO, nullptr, &page, 0x8000000);
        d.NoCommand();
        d.Size(12, 0);
        d.Open();
        // The combo is bound to the page, so entry order must match page numbers. 250 items give
        // "1-100", "101-200" and "201-250".
        for (int32_t j = 0; j < count; j += kPageSize) {
            const std::string text =
                kestrola::os::formatA("%i-%i", j + 1, std::min(j + kPageSize, count));
            d.Add(VQW_KIND_LABEL, text.c_str());
        }
        d.Close();
        d.Close();
        d.Close();
    }

    int32_t last = 0;  // the last acquired data
    RootCall(VQR_STATE_WORD, ctx, 0, 0, &last);
    // Both 0 and -1 mean there is nothing to cut or restore.
    if (last != 0 && last != -1) {
        const int32_t activeID = datas[actData.Get(0)]["ID"];
        if (activeID == last) {
            d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Cut", "Delete acquired data");
            d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_CUT),GetParam_(DataID)", VQI_PL_CUT, last);
        } else if (A.GetID() == m_CutAreaKey && m_CutAreaKey != 0) {
            d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Restore", "Restore acquired data");
            d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_RESTORE),GetParam_()", VQI_PL_RESTORE, 0);
        }
    }
    d.Close();  // item column
    d.Close();  // scroll container

    if (hInner > hOuter + 5) {
        const int32_t range = hInner - hOuter;
        m_ScrollBase = range;
        // The slider runs opposite to the stored offset: with a range of 300 and an offset of 40
        // it stands at 260.
        locals["DataScroll"] = range - locals["DataScrollI"].Get(0);
        d.NextOptions(2);
        const CVQVar position = locals["DataScroll"];
        d.Add(VQW_KIND_SLIDER, nullptr, &position, 4194304, ToSliderUnits(0), ToSliderUnits(range));
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_DATA_SCROLL),GetParam_((int)hWnd)",
               VQI_PL_DATA_SCROLL, column);
        d.Size(-15, 0);
    }
    d.Close();  // id 130
    d.Close();  // id 128
    d.Close();  // the column
    return 0;
}
