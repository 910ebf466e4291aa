// Items of list boxes, drop-down lists and tab controls after a pass: items
// beyond the declared children go; the tab control shows the page its node names.
#include <algorithm>
#include <string>

#include "app/gui/widger/widger.h"
#include "app/gui/widger/windows/windows_state.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

// Brings the control's item count down to the declared children and never adds items. Kinds
// without items, and widgets that have no window yet, are left alone.
void CVQWidgetWindows::TrimItems(int32_t list) {
    if (!m_Table.IsIndex(list)) return;
    CVQWid& owner = m_Table.Wid(list);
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
    // An error answer of -1 to the count message also ends here.
    if (count <= declared) return;
    // Deleting from the end keeps the remaining indexes valid: with five items and three declared,
    // items 4 and 3 go.
    for (; count > declared; --count)
        ui::SendMessageW(owner.m_hWnd, deleteMessage, static_cast<WPARAM>(count - 1), 0);
    if (owner.m_nKind == VQW_KIND_TAB) {
        // The page shown may be gone: the next refresh selects again.
        owner.m_dShown = -1.0;
        m_Widger.InvalidateLayout(list);
    }
}

void CVQWidgetWindows::SelectTabPage(int32_t tab) {
    if (!m_Table.IsIndex(tab) || m_Table.Wid(tab).m_nKind != VQW_KIND_TAB ||
        !m_Table.Wid(tab).m_hWnd)
        return;
    const std::vector<int32_t> pages = m_Table.Children(tab);
    if (pages.empty()) return;
    CVQVar* node = m_Table.BoundNode(tab);
    // A bound node decides the page; without one the control's own selection is kept.
    int32_t page =
        node ? static_cast<int32_t>(*node)
             : static_cast<int32_t>(ui::SendMessageW(m_Table.Wid(tab).m_hWnd, TCM_GETCURSEL, 0, 0));
    const int32_t last = static_cast<int32_t>(pages.size()) - 1;
    // With three pages, 7 becomes 2 and -1 becomes 0. The node is written only when the value
    // changed.
    const int32_t clamped = page < 0 ? 0 : std::min(page, last);
    if (clamped != page && node) *node = clamped;
    page = clamped;
    for (int32_t i = 0; i <= last; ++i) {
        HWND window = m_Table.Wid(pages[static_cast<size_t>(i)]).m_hWnd;
        // A page whose window has not been made yet is passed over but still counts in the
        // numbering.
        if (window) ui::ShowWindow(window, i == page ? SW_SHOW : SW_HIDE);
    }
    // TCM_SETCURSEL sends no selection-change notification, so this doesn't set off a further page
    // change.
    ui::SendMessageW(m_Table.Wid(tab).m_hWnd, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
}

void CVQWidgetWindows::BringForward(HWND window) {
    // The window itself may be no widget's (a graph area's view): its nearest
    // ancestor window that is one.
    int32_t widget = -1;
    for (HWND w = window; w && widget < 0; w = ui::GetParent(w)) widget = m_Table.WidgetOfWindow(w);
    // Climbs to record 0 and handles each tab on the way, the innermost first, so a window inside
    // nested tabs has all of them switched.
    for (int32_t child = widget; m_Table.IsIndex(child) && child != 0;) {
        const int32_t parent = m_Table.Wid(child).m_nParent;
        // A record that is its own parent would otherwise keep the loop going for ever.
        if (!m_Table.IsIndex(parent) || parent == child) break;
        if (m_Table.Wid(parent).m_nKind == VQW_KIND_TAB) {
            const std::vector<int32_t> pages = m_Table.Children(parent);
            const auto at = std::find(pages.begin(), pages.end(), child);
            CVQVar* node = m_Table.BoundNode(parent);
            // The page number goes through the node because SelectTabPage reads it from there; a
            // tab without a bound node keeps its page.
            if (at != pages.end() && node) {
                *node = static_cast<int32_t>(at - pages.begin());
                SelectTabPage(parent);
            }
        }
        child = parent;
    }
}
