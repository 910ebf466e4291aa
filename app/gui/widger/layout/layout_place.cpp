// Moving the laid-out widgets' windows to their places: dialogs are centred
// on the screen or pulled back inside it, some kinds get a little more room
// than their cell, and the windows are moved.
#include <algorithm>
#include <string>

#include "app/gui/widger/layout/layout_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kOpenListHeight = 350;
constexpr int32_t kScreenSlack = 5;
constexpr int32_t kEditTextChars = 512;

HWND MainWindow(const CVQWidger& widger) {
    const HWND main = widger.Windows().MainWindow();
    return main ? main : widger.Wid(0).m_hWnd;
}

// Moves a range [at, at + size) wholly inside [0, limit) when it lies partly inside.
int32_t KeepInside(int32_t at, int32_t size, int32_t limit) {
    return std::max(std::min(at, limit - size), 0);
}

struct Place {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

void CentreDialog(CVQWidger& widger, int32_t index, Place& place) {
    CVQWid& dialog = widger.Wid(index);
    place.x = VQCentreAcrossMonitors(place.w,
                                     (ui::GetSystemMetrics(SM_CXFULLSCREEN) - place.w) / 2);
    place.y = (ui::GetSystemMetrics(SM_CYFULLSCREEN) - place.h) / 2;
    if (CVQVar* node = widger.Table().BoundNode(index)) {
        const int32_t x = (*node)[0], y = (*node)[1];
        if (x != 0 || y != 0) {
            // The size the user gave the dialog last time, when one was stored.
            const int32_t w = (*node)[2], h = (*node)[3];
            if (VQIsStoredWindowSize(w, h)) {
                place.w = dialog.m_nWidth = w;
                place.h = dialog.m_nHeight = h;
            }
            const POINT kept = VQKeepOnDesktop({x, y}, {place.w, place.h});
            place.x = kept.x;
            place.y = kept.y;
        }
    }
    dialog.m_x = place.x;
    dialog.m_y = place.y;
}

bool KeepsNaturalWidth(const CVQWidger& widger, int32_t index) {
    if (widger.Wid(index).m_nKind == VQW_KIND_COMBO) return true;
    const auto children = widger.Table().Children(index);
    return children.empty() ||
           (children.size() == 1 && (widger.Wid(children.front()).m_nFlags & VQWF_TOP_LEVEL));
}

// Widths of the hidden siblings that follow, which a spanning widget covers.
int32_t SpannedWidth(const CVQWidger& widger, const CVQWid& widget) {
    int32_t extra = 0;
    int32_t at = widget.m_nNext;
    for (int32_t n = 0; n < CVQWidgetTable::kMaxWalk && at > 0 && widger.IsIndex(at); ++n) {
        const CVQWid& sibling = widger.Wid(at);
        if (!(sibling.m_nFlags & VQWF_HIDDEN)) break;
        extra += sibling.m_nWidth + 2;
        at = sibling.m_nNext;
    }
    return extra;
}

Place PlaceOf(CVQWidger& widger, int32_t index) {
    CVQWid& widget = widger.Wid(index);
    Place place{widget.m_x, widget.m_y, widget.m_nWidth, widget.m_nHeight};
    const uint32_t flags = widget.m_nFlags;
    if (widget.m_nKind == VQW_KIND_DIALOG && !ui::IsWindowVisible(widget.m_hWnd) &&
        !(widget.m_nOptions2 & VQWO2_NO_LAYOUT_ON_RESIZE))
        CentreDialog(widger, index, place);
    // A floating panel that opens without a stored place is centred at the
    // size the arrangement gave it.
    if (widget.m_nKind == VQW_KIND_FLOATING && !ui::IsWindowVisible(widget.m_hWnd)) {
        const CVQVar* node = widger.Table().BoundNode(index);
        if (!node || node->GetSize() == 0) {
            widger.Input().RestoreWindowPosition(index);
            place.x = widget.m_x;
            place.y = widget.m_y;
        }
    }
    if ((flags & VQWF_EQUAL_WIDTHS) && KeepsNaturalWidth(widger, index) &&
        widget.m_nReqWidth < place.w) {
        place.x += (place.w - widget.m_nReqWidth) / 2;
        place.w = widget.m_nReqWidth;
    }
    if ((flags & VQWF_NATURAL_HEIGHT) && widget.m_nReqHeight < place.h) {
        place.y += (place.h - widget.m_nReqHeight) / 2;
        place.h = widget.m_nReqHeight;
    }
    if (widget.m_nKind == VQW_KIND_COMBO || widget.m_nKind == VQW_KIND_EDIT_COMBO)
        place.h += kOpenListHeight;
    if (widget.m_nKind == VQW_KIND_SEPARATOR &&
        !(flags & (VQWF_STRETCH_X | VQWF_STRETCH_Y | VQWF_COMPACT)))
        place.w += 4;
    const bool inPopupArea =
        widger.IsIndex(widget.m_nParent) && VQIsPopupArea(widger.Wid(widget.m_nParent).m_nKind);
    const bool menuEntry = widget.m_nKind == VQW_KIND_MENU_ENTRY ||
                           widget.m_nKind == VQW_KIND_CHECK_ENTRY ||
                           widget.m_nKind == VQW_KIND_RADIO_ENTRY;
    if (menuEntry && inPopupArea) place.h += 2;
    if (widget.m_nOptions2 & VQWO2_SPANS_HIDDEN) place.w += SpannedWidth(widger, widget);
    return place;
}

// Skinned bars of a panel that scrolls both ways keep their room.
void KeepBarRoom(CVQWidger& widger, const CVQWid& widget, Place& place) {
    if (!(widger.Build().SkinMode() & VQSKIN_SCROLL_BARS) || !widger.IsIndex(widget.m_nParent))
        return;
    const CVQWid& parent = widger.Wid(widget.m_nParent);
    if (parent.m_nKind != VQW_KIND_SCROLL ||
        (parent.m_nValueA & VQSP_SCROLL_BOTH) != VQSP_SCROLL_BOTH)
        return;
    place.w = std::min(place.w, parent.m_nWidth - ui::GetSystemMetrics(SM_CXVSCROLL));
    place.h = std::min(place.h, parent.m_nHeight - ui::GetSystemMetrics(SM_CYHSCROLL));
}

RECT CurrentRect(HWND window) {
    RECT rect{};
    ui::GetWindowRect(window, &rect);
    if (HWND parent = ui::GetParent(window)) {
        POINT origin{rect.left, rect.top};
        ui::ScreenToClient(parent, &origin);
        rect = {origin.x, origin.y, origin.x + (rect.right - rect.left),
                origin.y + (rect.bottom - rect.top)};
    }
    return rect;
}

void FillHost(const CVQWid& widget, const Place& place) {
    HWND inner = 0;
    if (widget.m_nKind == VQW_KIND_WEB)
        inner = ui::GetDlgItem(widget.m_hWnd, CVQWidgetWindows::kWebControlId);
    else if (widget.m_dShown > 0)
        inner = static_cast<HWND>(widget.m_dShown);  // the outside window the refresh noted
    if (inner && ui::IsWindow(inner)) ui::MoveWindow(inner, 0, 0, place.w, place.h, 1);
}

void PlaceWidgetWindow(CVQWidger& widger, int32_t index, Place place) {
    CVQWid& widget = widger.Wid(index);
    KeepBarRoom(widger, widget, place);
    const RECT now = CurrentRect(widget.m_hWnd);
    const bool changed = now.left != place.x || now.top != place.y ||
                         now.right - now.left != place.w || now.bottom - now.top != place.h;
    std::u16string kept;
    if (widget.m_nKind == VQW_KIND_EDIT_COMBO) {
        kept = ui::GetWindowTextString(widget.m_hWnd);
        if (kept.size() > static_cast<size_t>(kEditTextChars)) kept.resize(kEditTextChars);
    }
    widger.Layout().MoveWidgetWindow(widget.m_hWnd, place.x, place.y, place.w, place.h, changed,
                                     index);
    if (widget.m_nKind == VQW_KIND_EDIT_COMBO) {
        ui::SetWindowTextW(widget.m_hWnd, kept.c_str());
        ui::SendMessageW(widget.m_hWnd, CB_SETEDITSEL, 0, MAKELPARAM(-1, -1));
    }
    // Fixed-width tabs share the control's width three ways.
    if (widget.m_nKind == VQW_KIND_TAB && (widget.m_nOptions & TCS_FIXEDWIDTH))
        ui::SendMessageW(widget.m_hWnd, TCM_SETITEMSIZE, 0,
                         MAKELPARAM(std::max(0, place.w / 3 - 3), 0));
    if (widget.m_nKind == VQW_KIND_HOST || widget.m_nKind == VQW_KIND_WEB) FillHost(widget, place);
}

}  // namespace

int32_t VQCentreAcrossMonitors(int32_t width, int32_t centred) {
    const auto monitors = ui::GetMonitorRects();
    if (monitors.size() < 2) return centred;
    const RECT work = ui::GetWorkArea();
    const RECT screen = ui::GetVirtualScreen();
    const RECT& primary = monitors.front();
    if (work.right > primary.right) return primary.right + (work.right - primary.right) / 2 - width / 2;
    if (screen.left < 0) return screen.left / 2 - width / 2;
    return centred;
}

POINT VQKeepOnDesktop(POINT at, SIZE size) {
    const RECT screen = ui::GetVirtualScreen();
    const RECT work = ui::GetWorkArea();
    // In 64 bits: a corner read back from the settings may lie anywhere.
    if (at.x > screen.right - kScreenSlack) at.x = screen.right - size.cx;
    if (int64_t{at.x} + size.cx < screen.left + kScreenSlack) at.x = screen.left;
    if (at.y > work.bottom - kScreenSlack) at.y = work.bottom - size.cy;
    return at;
}

namespace {

// Whether a widget lies inside a pop-up panel with a window of its own.
bool InsideOwnPopup(CVQWidger& widger, int32_t index) {
    for (int32_t i = widger.Wid(index).m_nParent, depth = 0; i > 0 && widger.IsIndex(i) && depth < 64;
         i = widger.Wid(i).m_nParent, ++depth)
        if (widger.Wid(i).m_nKind == VQW_KIND_POPUP) return !widger.Table().IsEmbeddedPopup(i);
    return false;
}

}  // namespace

int32_t VQPlaceWindows(CVQWidger& widger) {
    int32_t dialog = 0;
    for (int32_t i = 1; i < std::min(widger.Table().InUse(), widger.Count()); ++i) {
        CVQWid& widget = widger.Wid(i);
        if (!widget.m_hWnd || widget.IsFree() || widger.Layout().IsLaidOut(i) ||
            (widget.m_nState & VQWS_SKIP_ARRANGE))
            continue;
        const Place place = PlaceOf(widger, i);
        if (widget.m_nKind == VQW_KIND_SCROLL) widger.Layout().UpdateScrollBars(i, false);
        if (widget.m_nKind == VQW_KIND_TAB && widget.m_nChildCount == 0)
            ui::ShowWindow(widget.m_hWnd, SW_HIDE);
        PlaceWidgetWindow(widger, i, place);
        if (widget.m_nKind == VQW_KIND_DIALOG) dialog = i;
        // In a pop-up panel of its own (the splash) a child placed freely
        // over its container's cells (on the title line of a container that
        // has none, or where its position was set) lies above them, whatever
        // the order they were declared in. Elsewhere the stacking is the
        // declaration's: a frame's title buttons, the tool rows and menus
        // are not raised on every pass.
        if ((widget.m_nFlags & VQWF_TITLE_LINE) && !(widget.m_nFlags & VQWF_TOP_LEVEL) &&
            widger.IsIndex(widget.m_nParent) &&
            widger.Wid(widget.m_nParent).m_nKind != VQW_KIND_FRAME && InsideOwnPopup(widger, i))
            ui::SetWindowPos(widget.m_hWnd, 0, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    return dialog;
}

void CVQWidgetLayout::MoveWidgetWindow(HWND window, int32_t x, int32_t y, int32_t width,
                                       int32_t height, bool repaint, int32_t index, POINT* anchor) {
    if (!window) return;
    const HWND main = MainWindow(m_Widger);
    if (!m_Table.IsEmbeddedPopup(index) || !main) {
        ui::MoveWindow(window, x, y, width, height, repaint ? 1 : 0);
        return;
    }
    POINT at = anchor ? *anchor : POINT{x, y};
    if (anchor && m_Table.Wid(index).m_nKind == VQW_KIND_COMMAND_POPUP &&
        (m_Table.Wid(index).m_nFlags & VQWF_OPENS_UPWARDS))
        at.y -= height;
    ui::ScreenToClient(main, &at);
    RECT client{};
    ui::GetClientRect(main, &client);
    const bool partlyInside =
        at.x < client.right && at.x + width > 0 && at.y < client.bottom && at.y + height > 0;
    if (partlyInside) {
        at.x = KeepInside(at.x, width, client.right);
        at.y = KeepInside(at.y, height, client.bottom);
    }
    if (anchor) {
        POINT screen = at;
        ui::ClientToScreen(main, &screen);
        m_Table.Wid(index).m_x = screen.x;
        m_Table.Wid(index).m_y = screen.y;
    }
    ui::SetWindowPos(window, 0, at.x, at.y, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}
