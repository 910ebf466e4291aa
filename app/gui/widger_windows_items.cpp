// Items of list boxes, drop-down lists and tab controls: the children of
// these widgets are their items, set at their positions and trimmed to the
// declared count after a pass; the tab control shows the page its node names.
#include <algorithm>
#include <string>

#include "app/gui/widger.h"
#include "app/gui/widger_layout_state.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

int32_t TabImage(CVQWidger::LayoutState& state, HBITMAP bitmap) {
    if (!bitmap) return -1;
    if (auto found = state.tabImageIndex.find(bitmap); found != state.tabImageIndex.end())
        return found->second;
    if (state.tabImages.empty()) ui::GetBitmapSize(bitmap, &state.tabImageSize);
    const auto index = static_cast<int32_t>(state.tabImages.size());
    state.tabImages.push_back(bitmap);
    state.tabImageIndex.emplace(bitmap, index);
    return index;
}

void SetStringItem(HWND list, bool listBox, int32_t position, const char16_t* text) {
    const UINT count = listBox ? LB_GETCOUNT : CB_GETCOUNT;
    const auto items = static_cast<int32_t>(ui::SendMessageW(list, count, 0, 0));
    const auto lparam = reinterpret_cast<LPARAM>(text ? text : u"");
    const bool sorted =
        !listBox && (ui::GetWindowLongPtrW(list, GWL_STYLE) & static_cast<intptr_t>(CBS_SORT));
    if (sorted && position == items) {
        ui::SendMessageW(list, CB_ADDSTRING, 0, lparam);
        return;
    }
    if (position < items)
        ui::SendMessageW(list, listBox ? LB_DELETESTRING : CB_DELETESTRING,
                         static_cast<WPARAM>(position), 0);
    const int32_t at = std::min(position, items);
    ui::SendMessageW(list, listBox ? LB_INSERTSTRING : CB_INSERTSTRING, static_cast<WPARAM>(at),
                     lparam);
}

}  // namespace

void CVQWidger::SetListItem(int32_t list, int32_t position, const char16_t* text,
                            const char* image) {
    if (!IsIndex(list) || position < 0) return;
    const CVQWid& owner = Wid(list);
    if (!owner.m_hWnd) return;
    switch (owner.m_nKind) {
        case VQW_KIND_LIST:
            SetStringItem(owner.m_hWnd, true, position, text);
            break;
        case VQW_KIND_COMBO:
        case VQW_KIND_EDIT_COMBO:
            SetStringItem(owner.m_hWnd, false, position, text);
            break;
        case VQW_KIND_TAB: {
            std::u16string label = text ? text : u"";
            TCITEMW item;
            item.mask = TCIF_TEXT;
            item.pszText = label.data();
            const int32_t imageIndex = TabImage(*m_pLayout, LoadWidgetBitmap(image));
            if (imageIndex >= 0) {
                item.mask |= TCIF_IMAGE;
                item.iImage = imageIndex;
            }
            const auto count =
                static_cast<int32_t>(ui::SendMessageW(owner.m_hWnd, TCM_GETITEMCOUNT, 0, 0));
            const UINT message = position < count ? TCM_SETITEM : TCM_INSERTITEM;
            ui::SendMessageW(owner.m_hWnd, message, static_cast<WPARAM>(std::min(position, count)),
                             reinterpret_cast<LPARAM>(&item));
            break;
        }
        default:
            break;
    }
}

void CVQWidger::TrimItems(int32_t list) {
    if (!IsIndex(list)) return;
    CVQWid& owner = Wid(list);
    if (!owner.m_hWnd) return;
    UINT countMessage = 0, deleteMessage = 0;
    switch (owner.m_nKind) {
        case VQW_KIND_LIST:
            countMessage = LB_GETCOUNT;
            deleteMessage = LB_DELETESTRING;
            break;
        case VQW_KIND_COMBO:
        case VQW_KIND_EDIT_COMBO:
            countMessage = CB_GETCOUNT;
            deleteMessage = CB_DELETESTRING;
            break;
        case VQW_KIND_TAB:
            countMessage = TCM_GETITEMCOUNT;
            deleteMessage = TCM_DELETEITEM;
            break;
        default:
            return;
    }
    auto count = static_cast<int32_t>(ui::SendMessageW(owner.m_hWnd, countMessage, 0, 0));
    const int32_t declared = std::max(owner.m_nChildCount, 0);
    if (count <= declared) return;
    for (; count > declared; --count)
        ui::SendMessageW(owner.m_hWnd, deleteMessage, static_cast<WPARAM>(count - 1), 0);
    if (owner.m_nKind == VQW_KIND_TAB) {
        // The page shown may be gone: the next refresh selects again.
        owner.m_dShown = -1.0;
        InvalidateLayout(list);
    }
}

void CVQWidger::SelectTabPage(int32_t tab) {
    if (!IsIndex(tab) || Wid(tab).m_nKind != VQW_KIND_TAB || !Wid(tab).m_hWnd) return;
    const std::vector<int32_t> pages = Children(tab);
    if (pages.empty()) return;
    CVQVar* node = BoundNode(tab);
    int32_t page =
        node ? static_cast<int32_t>(*node)
             : static_cast<int32_t>(ui::SendMessageW(Wid(tab).m_hWnd, TCM_GETCURSEL, 0, 0));
    const int32_t last = static_cast<int32_t>(pages.size()) - 1;
    const int32_t clamped = page < 0 ? 0 : std::min(page, last);
    if (clamped != page && node) *node = clamped;
    page = clamped;
    for (int32_t i = 0; i <= last; ++i) {
        HWND window = Wid(pages[static_cast<size_t>(i)]).m_hWnd;
        if (window) ui::ShowWindow(window, i == page ? SW_SHOW : SW_HIDE);
    }
    ui::SendMessageW(Wid(tab).m_hWnd, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
}
