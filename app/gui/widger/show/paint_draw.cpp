// Painting of the widget system's own windows and of owner-drawn controls.
// Frames, separators and owner-drawn items are drawn off-screen first, so a
// repaint never shows a half-drawn face.
#include <algorithm>
#include <vector>

#include "app/core/root.h"
#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_codes.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kFrameHotEvent = 25;
constexpr int32_t kSchemeBackground = 0;  // scheme element of window backgrounds

// An off-screen copy of a rectangle of dc; what is drawn into it lands on dc when it goes.
class MemoryDC {
public:
    // The bitmap is made from the target and not from dc_, because a new memory DC holds a
    // monochrome bitmap and would pass that format on. The new bitmap's pixels are undefined, so
    // the user of this class must cover the whole rectangle.
    MemoryDC(HDC target, const RECT& rect)
        : target_(target),
          rect_(rect),
          dc_(ui::CreateCompatibleDC(target)),
          bitmap_(ui::CreateCompatibleBitmap(target, Width(), Height())),
          old_(ui::SelectObject(dc_, bitmap_)) {}
    // The order is fixed: copy while the bitmap is still selected, put the old bitmap back, then
    // delete, since GDI does not delete a bitmap that is selected into a DC.
    ~MemoryDC() {
        ui::BitBlt(target_, rect_.left, rect_.top, Width(), Height(), dc_, 0, 0, SRCCOPY);
        ui::SelectObject(dc_, old_);
        ui::DeleteObject(bitmap_);
        ui::DeleteDC(dc_);
    }
    // A copy would draw to the target and free the same handles a second time.
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;

    HDC dc() const { return dc_; }
    // Drawing coordinates start at 0,0 whatever the place on the target: a rectangle {10, 20, 110,
    // 50} gives {0, 0, 100, 30}, and the destructor moves the result back to 10,20.
    RECT local() const { return {0, 0, Width(), Height()}; }

private:
    // An empty or inverted rectangle counts as one pixel, so the bitmap is not requested with a
    // zero or negative size.
    int32_t Width() const { return std::max(rect_.right - rect_.left, 1); }
    int32_t Height() const { return std::max(rect_.bottom - rect_.top, 1); }

    // Members are initialised in this order, and the constructor relies on it: Width and Height
    // need rect_ before bitmap_ is made, and old_ needs both dc_ and bitmap_.
    HDC target_;
    RECT rect_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// Uses the cached brush when there is one and ignores the colour then. With 0, as from a full
// cache, it makes a brush for this one fill and deletes it, so no handle is left over.
void FillWith(HDC dc, const RECT& rect, HBRUSH cached, COLORREF colour) {
    if (cached) {
        ui::FillRect(dc, &rect, cached);
        return;
    }
    const HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FillRect(dc, &rect, brush);
    ui::DeleteObject(brush);
}

constexpr int32_t kFoldRowHeight = 20;  // a fold box above this line lies in the title row

// Where a frame's title may start: right of a fold box in its title row.
int32_t TitleLeftOfFoldBox(const CVQWidgetTable& table, int32_t frame, int32_t band) {
    constexpr int32_t kGap = 3;
    int32_t left = 0;
    for (int32_t child : table.Children(frame)) {
        const CVQWid& fold = table.Wid(child);
        // Only a fold box that has a window and starts above the band counts. One at x 8 with
        // width 13 puts the title at 8 + 13 + 3 = 24; with several, the one reaching furthest
        // right decides, and with none the result is 0.
        if (fold.m_nKind == VQW_KIND_COLLAPSE && fold.m_hWnd && fold.m_y < band)
            left = std::max(left, fold.m_x + fold.m_nWidth + kGap);
    }
    return left;
}

bool IsMenuEntryKind(int32_t kind) {
    return kind == VQW_KIND_MENU_ENTRY || kind == VQW_KIND_CHECK_ENTRY ||
           kind == VQW_KIND_RADIO_ENTRY;
}

// Where a menu entry's text begins, in the entry's coordinates: when its first
// child is the row of its mark (picture or check box, divider, caption), the
// caption's place in that row; otherwise the left of its second child; 0 for none.
int32_t MenuTextLeft(const CVQWidgetTable& table, int32_t entry) {
    const int32_t row = table.ChildAt(entry, 0);
    if (row > 0 && table.Wid(row).m_nKind == VQW_KIND_GRID) {
        const std::vector<int32_t> parts = table.Children(row);
        // The caption is the part right after the divider. Stopping one short of the end keeps i +
        // 1 in range when the divider is the last part. A row at x 4 with its caption at x 30
        // gives 34, as child positions are relative to the row.
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            if (table.Wid(parts[i]).m_nKind == VQW_KIND_SEPARATOR)
                return table.Wid(row).m_x + table.Wid(parts[i + 1]).m_x;
    }
    const int32_t second = table.ChildAt(entry, 1);
    return second > 0 ? table.Wid(second).m_x : 0;
}

}  // namespace

// Draws the whole entry into the row's DC, shifted so that the part behind the row lands in the
// right place. An entry at screen position 100,50 and a row at 104,52 give an item rectangle
// starting at -4,-2; what lies outside the row is clipped.
void CVQWidgetPainting::PaintEntryBehindRow(int32_t entry, HWND row, HDC dc) {
    const HWND entryWindow = m_Table.Wid(entry).m_hWnd;
    RECT entryRect{}, rowRect{};
    ui::GetWindowRect(entryWindow, &entryRect);
    ui::GetWindowRect(row, &rowRect);
    DRAWITEMSTRUCT item;
    item.hwndItem = entryWindow;
    item.hDC = dc;
    item.rcItem = {entryRect.left - rowRect.left, entryRect.top - rowRect.top,
                   entryRect.right - rowRect.left, entryRect.bottom - rowRect.top};
    // No draw request from the system comes with this paint, so the pressed state is asked from
    // the entry's button. Row and entry then look pressed together.
    if (ui::SendMessageW(entryWindow, BM_GETSTATE, 0, 0) & BST_PUSHED) item.itemState = ODS_SELECTED;
    DrawOwnerItem(item, entry);
}

// Fills a widget's background in the given DC, which may be the window's own or an off-screen one
// from OnPaint. The look settings must be up to date by then; OnPaint sees to that with SyncLook.
void CVQWidgetPainting::EraseWidget(HWND window, HDC dc) {
    const int32_t index = m_Table.WidgetOfWindow(window);
    if (index < 0) return;
    const CVQWid& w = m_Table.Wid(index);
    if (w.m_nKind == VQW_KIND_GRID && (w.m_nFlags & VQWF_HIDDEN)) return;
    // These two kinds get no fill here: OnPaint hands an area to the area service and a frame to
    // the painter's DrawFrame.
    if (w.m_nKind == VQW_KIND_AREA || w.m_nKind == VQW_KIND_FRAME) return;
    const CVQWid* parent =
        index != 0 && m_Table.IsIndex(w.m_nParent) ? &m_Table.Wid(w.m_nParent) : nullptr;
    // Win32 paints an owner-drawn entry across its child windows: the row of
    // its mark shows the entry's face, text and divider through it.
    if (w.m_nKind == VQW_KIND_GRID && parent && IsMenuEntryKind(parent->m_nKind) &&
        parent->m_hWnd) {
        PaintEntryBehindRow(w.m_nParent, window, dc);
        return;
    }
    // Under a skin the scheme paints the background (the one the see-through
    // texts of OnCtlColor rely on); a grid's paint command still runs on it.
    if (!m_pState->skin.DrawSchemeBackground(window, dc, index, kSchemeBackground, 0, 0, 0, nullptr, 0,
                                             nullptr, 0, 0)) {
        const bool inBox = w.m_nKind == VQW_KIND_BOX || (parent && parent->m_nKind == VQW_KIND_BOX);
        // White applies only while neither the widget nor its parent has a colour. If the box has
        // one, GetBackColor finds it on its way up, so the box and its direct children match.
        const bool white = inBox && w.m_nBackColour == 0 && (!parent || parent->m_nBackColour == 0);
        const COLORREF colour = white ? VQC_WHITE : GetBackColor(window);
        RECT client;
        ui::GetClientRect(window, &client);
        FillWith(dc, client, CachedBrush(colour), colour);
    }
    if (w.m_nKind == VQW_KIND_GRID && (w.m_nOptions2 & VQWO2_GRID_EVENTS) && w.HasCommand()) {
        // The command can reach this DC through CurrentPaintDC while it runs.
        m_pState->hPaintDC = dc;
        // The message being handled is the paint, not the last input the
        // pump took: a command that acts on mouse messages must not act on a
        // press again each time its window is painted.
        const MSG handled = m_Widger.Pass().CurrentMessage();
        POINT cursor{};
        ui::GetCursorPos(&cursor);
        // Records a WM_PAINT as the current message for the time of the command, with the cursor's
        // present position.
        m_Widger.Pass().NoteQueuedMessage(window, WM_PAINT, 0, 0, cursor);
        const CVQWid record = w;  // the command may declare and move the table
        m_Widger.ExecuteCommand(record, WM_PAINT, index, m_Widger.Context(0));
        // Must follow the command, so that code still handling the earlier message finds it
        // unchanged when this paint came in the middle of it.
        m_Widger.Pass().RestoreCurrentMessage(handled);
        m_pState->hPaintDC = 0;
    }
}

// Syncs the look first, then paints by kind. Kinds without a case of their own get just their
// background; a window that is no widget is left alone.
void CVQWidgetPainting::OnPaint(HWND window, HDC dc, const RECT& rect) {
    const int32_t index = m_Table.WidgetOfWindow(window);
    if (index < 0) return;
    SyncLook();
    CVQWid& w = m_Table.Wid(index);
    switch (w.m_nKind) {
        case VQW_KIND_FRAME: {
            bool hot = m_Widger.Input().HotWindow() == window;
            // Only a frame under the cursor raises the event. The answer starts at 0, so the frame
            // stays highlighted unless the call sets it to a negative value.
            if (hot) {
                int32_t answer = 0;
                m_Widger.GeneralCall(VQR_OPERATION_EVENT, m_Widger.Context(0), kFrameHotEvent,
                                     w.m_nNameKey, &answer);
                if (answer < 0) hot = false;
            }
            const HWND parentWindow =
                index != 0 && m_Table.IsIndex(w.m_nParent) ? m_Table.Wid(w.m_nParent).m_hWnd : 0;
            // Two colours are needed: back comes from the parent's window, panel is the frame's
            // own face. Widget 0 has no parent, so its back is the standing panel colour.
            const COLORREF back = parentWindow ? GetBackColor(parentWindow) : VQC_PANEL;
            const COLORREF panel =
                w.m_nBackColour ? static_cast<COLORREF>(w.m_nBackColour) : VQC_FRAME;
            const bool tabFrame = index != 0 && m_Table.IsIndex(w.m_nParent) &&
                                  m_Table.Wid(w.m_nParent).m_nKind == VQW_KIND_COLLAPSE;
            // The finished picture reaches dc when this object goes out of scope at the return,
            // after all drawing is done.
            MemoryDC memory(dc, rect);
            EraseWidget(window, memory.dc());
            const int32_t extent =
                m_pState->painter.DrawFrame({window, memory.dc(), memory.local()}, back, panel,
                                            m_Widger.Build().Font(hot ? 3 : 2), w.m_nFlags,
                                            m_Widger.Build().Font(2), VQC_LABEL, tabFrame, nullptr,
                                            TitleLeftOfFoldBox(m_Table, index, kFoldRowHeight));
            m_Table.Wid(index).m_nTitleExtent = extent;
            return;
        }
        case VQW_KIND_SEPARATOR: {
            // The background goes into the off-screen DC before the line, because the copy at the
            // end replaces each pixel of rect on the window.
            MemoryDC memory(dc, rect);
            EraseWidget(window, memory.dc());
            m_pState->painter.DrawSeparator({window, memory.dc(), memory.local()},
                                            GetBackColor(window), VQC_LABEL,
                                            m_Widger.Build().Font(0), false);
            return;
        }
        case VQW_KIND_AREA:
            // Without an area service nothing is painted here.
            if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
                areas->PrepareAreaPaint(index, m_Table.BoundNode(index), window, dc, &rect,
                                        m_Widger.Context(0));
            return;
        case VQW_KIND_COMMAND_POPUP:
        case VQW_KIND_CONTEXT_POPUP: {
            EraseWidget(window, dc);
            RECT client;
            ui::GetClientRect(window, &client);
            m_pState->painter.DrawInsetBox({window, dc, client}, VQC_PANEL);
            return;
        }
        case VQW_KIND_POPUP:
            EraseWidget(window, dc);
            if (w.m_nValueB == 256) {
                RECT client;
                ui::GetClientRect(window, &client);
                // FrameRect draws its border inside the client area, so it has to come after the
                // background fill or it would be covered.
                const HBRUSH brush = ui::CreateSolidBrush(VQC_FRAMED_BOX);
                ui::FrameRect(dc, &client, brush);
                ui::DeleteObject(brush);
            }
            return;
        default:
            EraseWidget(window, dc);
            return;
    }
}

void CVQWidgetPainting::OnDrawItem(const DRAWITEMSTRUCT& item) {
    const int32_t index = m_Table.WidgetOfWindow(item.hwndItem);
    if (index < 0) return;
    SyncLook();
    const CVQWid& w = m_Table.Wid(index);
    if (w.m_nKind == VQW_KIND_TAB) return;
    if (w.m_nKind != VQW_KIND_COLOUR_LIST) {
        DrawOwnerItem(item, index);
        return;
    }
    const int32_t fallback = w.m_nValueA ? w.m_nValueA : static_cast<int32_t>(VQC_CHOOSER_DEFAULT);
    const CVQVar* node = m_Table.BoundNode(index);
    // A bound variable wins over the fallback colour. The mask keeps the three colour bytes:
    // 0xFF336699 becomes 0x336699.
    const auto colour = static_cast<COLORREF>(node ? node->Get(fallback) : fallback) & 0x00FFFFFF;
    m_pState->painter.DrawColourItem(item, colour, u"...");
    const bool dropped = ui::SendMessageW(item.hwndItem, CB_GETDROPPEDSTATE, 0, 0) != 0;
    // Browsing an open list previews the colour under the cursor, once per item.
    int32_t& browsed = m_pState->nBrowsedColourItem;
    const auto itemIndex = static_cast<int32_t>(item.itemID);
    // Starting from -1, the first selected paint of item 3 in an open list enters the preview.
    // Painting item 3 again does nothing, item 4 enters anew, and the first paint after the list
    // has closed leaves the preview and returns to -1.
    if (dropped && (item.itemState & ODS_SELECTED) && itemIndex != browsed) {
        // Stored before Enter, so that a repaint of the same item caused by that call does not
        // enter again.
        browsed = itemIndex;
        m_Widger.Live().Enter(item.hwndItem, WM_DRAWITEM, itemIndex, true);
    } else if (!dropped && browsed != -1) {
        browsed = -1;
        m_Widger.Live().Leave(false, true);
    }
}

// Replaces just the text of check boxes and radio buttons. A result of 0 leaves the drawing to the
// control, which is the case for other stages, disabled controls and plain check boxes.
LRESULT CVQWidgetPainting::OnCustomDraw(const NMCUSTOMDRAW& draw) {
    if (draw.dwDrawStage != CDDS_PREPAINT) return 0;
    const HWND window = draw.hdr.hwndFrom;
    const int32_t index = m_Table.WidgetOfWindow(window);
    if (index < 0 || !ui::IsWindowEnabled(window)) return 0;
    const CVQWid& w = m_Table.Wid(index);
    const bool check = w.m_nKind == VQW_KIND_CHECK && !(w.m_nFlags & VQWF_PLAIN_CHECK);
    if (!check && w.m_nKind != VQW_KIND_RADIO) return 0;
    // When the build has no such font, the DC keeps its current one and there is nothing to
    // restore.
    const HGDIOBJ old =
        m_Widger.Build().Font(0) ? ui::SelectObject(draw.hdc, m_Widger.Build().Font(0)) : 0;
    m_pState->painter.DrawLabelText({window, draw.hdc, draw.rc}, 1, DT_LEFT,
                                    (w.m_nState & VQWS_MULTI_LINE) != 0, VQC_LABEL);
    if (old) ui::SelectObject(draw.hdc, old);
    return CDRF_SKIPDEFAULT;
}

// Draws one owner-drawn item off-screen, for OnDrawItem and for PaintEntryBehindRow. The item's
// rectangle may therefore start at negative coordinates; only the final copy uses them, as the
// painter works from 0,0.
void CVQWidgetPainting::DrawOwnerItem(const DRAWITEMSTRUCT& item, int32_t index) {
    const CVQWid& w = m_Table.Wid(index);
    const HWND window = item.hwndItem;
    const bool hot = m_Widger.Input().HotWindow() == window;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool checked = (w.m_nState & VQWS_CHECKED) != 0;
    const bool toggle = w.m_nKind == VQW_KIND_BUTTON && (w.m_nOptions & VQWO_TOGGLE);
    // A checked toggle is painted once while held down, which records its window. The next paint,
    // released but still marked as checked, is skipped and clears the record, so the paint after
    // that draws normally.
    if (toggle && checked) {
        if (selected) {
            m_pState->hPressedToggle = window;
        } else if (m_pState->hPressedToggle == window) {
            m_pState->hPressedToggle = 0;  // the release paint would flash the old state
            return;
        }
    }
    const COLORREF back = GetBackColor(window);
    const COLORREF label = w.m_nTextColour ? static_cast<COLORREF>(w.m_nTextColour) : VQC_LABEL;
    const bool compact = (w.m_nFlags & VQWF_COMPACT) != 0;
    HFONT font = m_Widger.Build().Font(w.m_nKind == VQW_KIND_SMALL_LABEL && compact ? 2 : 0);
    // Created after the early return above on purpose: from here on, each way out copies the
    // bitmap to item.hDC, and a skipped paint would have put an undrawn one on the screen.
    MemoryDC memory(item.hDC, item.rcItem);
    const VQDrawTarget t{window, memory.dc(), memory.local()};
    // A new DC starts in opaque mode, in which text would paint a box of background colour behind
    // itself.
    ui::SetBkMode(memory.dc(), TRANSPARENT);
    CVQOwnerDraw& painter = m_pState->painter;
    switch (w.m_nKind) {
        case VQW_KIND_BUTTON: {
            // In the flat look the focused button and the default button are marked by a different
            // font. It is chosen here, before the font goes into the DC, which is why buttons have
            // a switch of their own.
            const bool bold = (m_Widger.Build().SkinMode() & VQSKIN_FLAT) &&
                              (ui::GetFocus() == window || (w.m_nOptions & VQWO_DEFAULT));
            if (bold) font = m_Widger.Build().Font(2);
            const HGDIOBJ old = font ? ui::SelectObject(memory.dc(), font) : 0;
            // Shows the state the click will lead to: a checked toggle looks pressed at rest and
            // released while held down. An unchecked toggle or a plain button looks pressed only
            // while held down.
            const bool pressed = toggle && checked ? !selected : selected || (toggle && checked);
            // Faces are white and light up when hot, unless the button has a colour of its own.
            const COLORREF own = static_cast<COLORREF>(w.m_nBackColour);
            painter.DrawButton(t, w.m_nKind, pressed, hot, own ? own : VQC_WHITE,
                               own ? own : VQC_HIGHLIGHT, label, w.m_nFlags, w.m_nOptions);
            if (old) ui::SelectObject(memory.dc(), old);
            return;
        }
        default:
            break;
    }
    const HGDIOBJ old = font ? ui::SelectObject(memory.dc(), font) : 0;
    switch (w.m_nKind) {
        case VQW_KIND_LABEL:
        case VQW_KIND_SMALL_LABEL:
            painter.DrawStatic(t, label, w.m_nKind, back, w.m_nOptions);
            break;
        case VQW_KIND_CHECK:
        case VQW_KIND_RADIO:
            // The mark previews the result of the click: checked and held down is drawn unchecked,
            // unchecked and held down is drawn checked.
            painter.DrawCheckRadio(t, w.m_nKind, checked ? !selected : selected, hot, back,
                                   w.m_nFlags);
            break;
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_TOGGLE:
        case VQW_KIND_COLLAPSE:
        case VQW_KIND_IMAGE:
        case VQW_KIND_FOLD_IMAGE:
            painter.DrawImageButton(t, w.m_nKind, selected || checked, hot, back, VQC_HIGHLIGHT,
                                    w.m_nFlags);
            break;
        case VQW_KIND_DATA_BUTTON:
            painter.DrawDataButton(t, static_cast<COLORREF>(w.m_nTextColour), selected || checked,
                                   hot, back);
            break;
        case VQW_KIND_MENU_ENTRY:
        case VQW_KIND_CHECK_ENTRY:
        case VQW_KIND_RADIO_ENTRY: {
            // The variable old still holds the DC's first font after this second selection, so the
            // restore at the end stays right. The test of font matters for that: without a first
            // selection there would be nothing to restore.
            if (compact && font) ui::SelectObject(memory.dc(), m_Widger.Build().Font(2));
            painter.DrawMenuEntry(t, w.m_nKind, selected, hot, VQC_WHITE, VQC_LINK, VQC_LABEL,
                                  VQC_LINK, MenuTextLeft(m_Table, index), checked);
            break;
        }
        case VQW_KIND_LINK:
            painter.DrawLink(
                t, selected, hot, back,
                w.m_nTextColour ? static_cast<COLORREF>(w.m_nTextColour) : VQC_LINK_HOT,
                VQC_LINK_PRESSED, VQC_LINK_PRESSED, m_Widger.Build().Font(1));
            break;
        case VQW_KIND_SEPARATOR:
            painter.DrawSeparator(t, back, VQC_LABEL, font, true);
            break;
        default:
            painter.DrawStatic(t, label, w.m_nKind, back, w.m_nOptions);
            break;
    }
    // Takes the build's font out of the DC before MemoryDC deletes it. The font belongs to the
    // build and is not freed here.
    if (old) ui::SelectObject(memory.dc(), old);
}
