// The widget mouse handler, hover with its timer and the hot window, and the wheel.
#include <algorithm>

#include "app/core/root.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/show/owner_draw.h"
#include "app/gui/widger/show/scroll_bars.h"
#include "app/gui/widger/widger.h"
#include "platform/os/clock.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

constexpr int32_t kFrameEvent = 25;
// A frame's node holds its declaration flags.
constexpr auto kFoldBit = static_cast<int32_t>(VQWF_COLLAPSED);
// With the 300 ms hover delay a mouse at rest gets about six ticks before its hover is due, so it
// opens at most about one tick late.
constexpr UINT kHoverCheckMs = 50;

bool IsMenuEntry(int32_t kind) {
    return kind == VQW_KIND_MENU_ENTRY || kind == VQW_KIND_CHECK_ENTRY ||
           kind == VQW_KIND_RADIO_ENTRY;
}

// Where the painter last began a frame title inside a collapse button.
int32_t FrameTitleOffset(CVQWidger& widger) {
    const int32_t offset = widger.Painting().Painter().FrameTitleOffset();
    // An offset of zero or less counts as not measured yet; 11 then stands in for it.
    return offset > 0 ? offset : 11;
}

// A frame can fold when its first child is a collapse button. Index 0 is the root, so a first
// child must be above 0; that also rules out a frame without children.
bool IsFoldable(const CVQWidger& widger, int32_t frame) {
    if (!widger.IsIndex(frame) || widger.Wid(frame).m_nKind != VQW_KIND_FRAME) return false;
    const int32_t first = widger.Table().ChildAt(frame, 0);
    return first > 0 && widger.Wid(first).m_nKind == VQW_KIND_COLLAPSE;
}

constexpr uint32_t kStaticArea = 0x8000;  // of an area's "Style": never the active one

// An area that a click makes active; static areas and the active one take
// the mouse directly.
bool IsInactiveArea(const CVQVar* area, CVQStatus* ctx) {
    // A missing node, context or variable tree gives false, so the area is then handled like the
    // active one and gets its messages directly.
    if (!area || !ctx || !ctx->m_pCurrVars) return false;
    if (static_cast<uint32_t>(static_cast<int32_t>((*area)["Style"])) & kStaticArea) return false;
    return static_cast<int32_t>((*ctx->m_pCurrVars)["ActArea"]) != area->GetID();
}

}  // namespace

// Takes real mouse messages and, with hover set, the WM_SETCURSOR calls from OnSetCursor. The
// result is true only when a separator reports the message as handled; the other kinds act on it
// and still return false.
bool CVQWidgetInput::WidgetMouse(HWND window, UINT message, POINT point, bool hover) {
    VQInputState& input = *m_pState;
    // Real messages are dropped until the postpone time has come; hover calls pass. The signed
    // tick difference is compared with 0, because comparing the raw counters would go wrong once
    // the tick count wraps.
    if (!hover && input.bPostponed && os::tickDiff(os::tickCount(), input.nPostponeUntil) < 0)
        return false;
    const int32_t index = m_Table.WidgetOfWindow(window);
    if (index < 0) return false;
    // Set only after both early returns and cleared again at the end, so the message is on record
    // just while the widget's handler runs.
    input.nHoverTest = message;
    CVQWid& widget = m_Table.Wid(index);
    bool handled = false;
    switch (widget.m_nKind) {
        case VQW_KIND_GRID:
            // A grid with the events option receives each message as an activation. Another grid
            // reacts only to a real left release inside its client area, which then counts as a
            // click on the menu entry around it; a press dragged out and released elsewhere does
            // nothing.
            if (widget.m_nOptions2 & VQWO2_GRID_EVENTS) {
                m_Widger.ActivateWidget(window, static_cast<int32_t>(message), 0, false, false,
                                        false);
            } else if (message == WM_LBUTTONUP && !hover) {
                RECT client;
                ui::GetClientRect(window, &client);
                const HWND entry = EntryOfMarkRow(window);
                if (entry && point.x >= client.left && point.x < client.right &&
                    point.y >= client.top && point.y < client.bottom)
                    m_Widger.ActivateWidget(entry, 0, 0, false, true, false);
            }
            break;
        case VQW_KIND_FRAME: {
            m_pState->nCurrentFrame = index;
            m_Widger.GeneralCall(VQR_OPERATION_EVENT, m_Widger.Context(0), kFrameEvent,
                                 widget.m_nNameKey, &point);
            // The frame must already be hot, which UpdateHot grants only over its title. With the
            // fallback offset of 11, a press at x = 11 posts nothing and one at x = 12 posts the
            // command.
            if (!hover && message == WM_LBUTTONDOWN && m_pState->hHot == window &&
                !(widget.m_nFlags & VQWF_COMPACT) && point.x > FrameTitleOffset(m_Widger))
                m_Widger.PostCommand(static_cast<int32_t>(GetHash("Frame")), 0, 0, 0);
            if (message == WM_LBUTTONDBLCLK && IsFoldable(m_Widger, index)) {
                CVQVar* own = m_Table.BoundNode(index);
                // Read before the loop, because the loop changes this frame's own bit too. All
                // foldable siblings get the opposite of this one state: if the clicked frame is
                // open and two others are folded, all three end up folded. Without a bound node
                // the frame counts as open.
                const bool folded = own && (static_cast<int32_t>(*own) & kFoldBit);
                for (int32_t sibling : m_Table.Children(widget.m_nParent)) {
                    if (!IsFoldable(m_Widger, sibling)) continue;
                    if (CVQVar* node = m_Table.BoundNode(sibling)) {
                        if (folded)
                            *node &= ~kFoldBit;
                        else
                            *node |= kFoldBit;
                    }
                }
                m_Widger.RequestFirstLayout();
            }
            break;
        }
        case VQW_KIND_AREA:
            if (IVQAreaService* areas = m_Widger.Root().Services().pAreas) {
                RECT client;
                ui::GetClientRect(window, &client);
                CVQVar* node = m_Table.BoundNode(index);
                CVQStatus* ctx = m_Widger.Context(0);
                auto send = [&](uint32_t what, POINT at) {
                    areas->OnAreaMouse(node, at.x, at.y, what, &client, window, ctx);
                };
                // TrackDrag sees the message before the area does. A replayed release and press
                // are sent first, so the area gets them ahead of the current message, which is
                // itself held back when TrackDrag consumed it.
                CVQAreaHotSpots& spots = m_Widger.HotSpots();
                const auto drag =
                    spots.TrackDrag(window, IsInactiveArea(node, ctx), message, point);
                if (drag.replayPress) {
                    // The area only acts on presses once it is active: a
                    // release activates it, then the press where the button
                    // went down starts its tool there.
                    spots.BeginReplay();
                    send(WM_LBUTTONUP, drag.pressPoint);
                    send(WM_LBUTTONDOWN, drag.pressPoint);
                    spots.EndReplay();
                }
                if (!drag.consumed) send(message, point);
            }
            break;
        case VQW_KIND_SEPARATOR:
            handled = m_Widger.Painting().ScrollBars().OnSeparatorMouse(window, index, message);
            break;
        case VQW_KIND_SPLITTER:
            SplitterInput(index, window, message, point);
            break;
        default:
            break;
    }
    input.nHoverTest = 0;
    return handled;
}

// Climbs from a part of a menu entry to the entry's window. For an image in a grid in an entry,
// levels 0, 1 and 2 are image, grid and entry, and the entry's window is returned. A window that
// is itself an entry gives 0, since no redirection is needed.
HWND CVQWidgetInput::EntryOfMarkRow(HWND window, bool anyPart) const {
    int32_t at = m_Table.WidgetOfWindow(window);
    for (int32_t level = 0; level < 3 && at > 0 && m_Table.IsIndex(at); ++level) {
        const CVQWid& widget = m_Table.Wid(at);
        if (IsMenuEntry(widget.m_nKind)) return level > 0 ? widget.m_hWnd : 0;
        // Above the starting widget only grids may lie on the way. Without anyPart, a widget with
        // its own command also ends the climb, so that its click is not taken over by the entry.
        if ((!anyPart && widget.HasCommand()) || (level > 0 && widget.m_nKind != VQW_KIND_GRID))
            return 0;
        at = widget.m_nParent;
    }
    return 0;
}

bool CVQWidgetInput::OnSetCursor(HWND window, HWND hovered) {
    HWND target = m_Table.WidgetOfWindow(hovered) >= 0 ? hovered : window;
    // Over the row of a menu entry's mark the mouse is on the entry: it lights and opens.
    if (const HWND entry = EntryOfMarkRow(target, true)) target = entry;
    const int32_t index = m_Table.WidgetOfWindow(target);
    if (index < 0) return false;
    POINT cursor;
    ui::GetCursorPos(&cursor);
    ui::ScreenToClient(target, &cursor);
    const int32_t kind = m_Table.Wid(index).m_nKind;
    if (kind == VQW_KIND_SPLITTER) {
        // SplitterInput is called here without WidgetMouse, so the hover mark has to be set and
        // cleared by hand.
        m_pState->nHoverTest = WM_SETCURSOR;
        const bool onBorder = SplitterInput(index, target, WM_SETCURSOR, cursor);
        m_pState->nHoverTest = 0;
        return onBorder;
    }
    if (kind == VQW_KIND_AREA) {
        WidgetMouse(target, WM_SETCURSOR, cursor, true);
        return false;
    }
    if (kind == VQW_KIND_SEPARATOR) return WidgetMouse(target, WM_SETCURSOR, cursor, true);
    VQInputState& input = *m_pState;
    const uint32_t now = os::tickCount();
    // A new window restarts the hover: entered at tick 1000, it is due at 1300. The old window's
    // timer is stopped, and the opened mark is cleared so that returning to an earlier window can
    // open it again. The unforced Leave does not end a held preview.
    if (target != input.hHoverWindow) {
        m_Widger.Live().Leave(true, false);
        if (input.hHoverWindow) ui::KillTimer(input.hHoverWindow, VQInputState::kHoverTimer);
        input.hHoverWindow = target;
        input.nHoverWidget = index;
        input.nHoverDue = now + VQInputState::kHoverDelayMs;
        input.nHoverDue2 = input.nHoverDue;
        input.hHoverOpened = 0;
        if (m_Table.Wid(index).m_nFlags & VQWF_HOT)
            ui::SetTimer(target, VQInputState::kHoverTimer, kHoverCheckMs);
    } else {
        // HoverTimer stops the timer when the cursor is outside, so a move back must start it
        // again; the due time stays that of the first entry. Setting a running timer restarts its
        // interval, so the direct check below keeps a steadily moving mouse from delaying the
        // opening.
        if ((m_Table.Wid(index).m_nFlags & VQWF_HOT) && input.hHoverOpened != target)
            ui::SetTimer(target, VQInputState::kHoverTimer, kHoverCheckMs);
        HoverTimer();
    }
    // Besides ending an unheld preview, Leave requests the update left pending by an earlier one
    // once its deadline has passed, so repeated calls over plain widgets are useful.
    if (!(m_Table.Wid(index).m_nFlags & VQWF_HOT)) m_Widger.Live().Leave(true, false);
    UpdateHot(target, index, cursor);
    return false;
}

void CVQWidgetInput::HoverTimer() {
    VQInputState& input = *m_pState;
    const HWND window = input.hHoverWindow;
    const int32_t index = input.nHoverWidget;
    // The window must still belong to the recorded widget, since the table may have changed
    // between ticks. A window that has already opened is not opened twice.
    if (!window || m_Table.WidgetOfWindow(window) != index || input.hHoverOpened == window) return;
    if (!(m_Table.Wid(index).m_nFlags & VQWF_HOT)) return;
    if (os::tickDiff(os::tickCount(), input.nHoverDue) < 0) return;
    RECT rect;
    POINT cursor;
    ui::GetWindowRect(window, &rect);
    ui::GetCursorPos(&cursor);
    if (cursor.x < rect.left || cursor.x >= rect.right || cursor.y < rect.top ||
        cursor.y >= rect.bottom) {
        // The mouse left for a window that is none of ours; a move back checks again.
        ui::KillTimer(window, VQInputState::kHoverTimer);
        return;
    }
    if (m_Table.Wid(index).m_nChildCount > 0) {
        // Marked before the activation, so a hover check that runs during it returns at the guard
        // above.
        input.hHoverOpened = window;
        // Recorded as a pop-up owner, as a click is, and kept: the forced
        // activation opens the widget's sub-menu beside the open menu.
        m_Widger.ActivateWidget(window, WM_SETCURSOR, 0, false, true, true);
    } else if (ui::GetKeyState(VK_CONTROL) < 0) {
        input.hHoverOpened = window;
        m_Widger.Live().Enter(window, WM_SETCURSOR, 0, false);
    }
    if (input.hHoverOpened == window) ui::KillTimer(window, VQInputState::kHoverTimer);
}

// Keeps at most one window hot and redraws what changes. The old one is cooled before the new one
// is judged, so moving onto a widget that cannot be hot leaves none.
void CVQWidgetInput::UpdateHot(HWND hovered, int32_t index, POINT point) {
    int32_t hotIndex = index;
    HWND hot = hovered;
    // Any part of a menu entry lights the entry as a whole. The point stays in the hovered
    // window's coordinates, which does no harm: it is used only for frames, and for those the
    // window is not exchanged.
    const int32_t entry = m_Table.AncestorOfKind(
        index, {VQW_KIND_MENU_ENTRY, VQW_KIND_CHECK_ENTRY, VQW_KIND_RADIO_ENTRY}, true);
    if (entry >= 0 && m_Table.Wid(entry).m_hWnd) {
        hotIndex = entry;
        hot = m_Table.Wid(entry).m_hWnd;
    }
    const CVQWid& widget = m_Table.Wid(hotIndex);
    // The painter keeps the title's left x in the high word, its right end in the low one.
    const int32_t titleBand = std::max(m_Widger.Build().LetterHeight() * 4 / 3, 16) + 2;
    // An extent of 0x000A0064 means a title from x = 10 up to, but not including, x = 100. Zero
    // means no title, so no point is in range.
    const int32_t titleLeft = (widget.m_nTitleExtent >> 16) & 0xFFFF;
    const int32_t titleRight = widget.m_nTitleExtent & 0xFFFF;
    const bool inTitleRange =
        widget.m_nTitleExtent != 0 && point.x >= titleLeft && point.x < titleRight;
    // A frame's window is larger than its title, so it can cool down while the mouse is still over
    // the same window. Other kinds stay hot until another window is hovered.
    if (hot == m_pState->hHot) {
        if (widget.m_nKind == VQW_KIND_FRAME && !inTitleRange) {
            m_pState->hHot = 0;
            ui::InvalidateRect(hot, nullptr, 0);
        }
        return;
    }
    if (m_pState->hHot) {
        const HWND previous = m_pState->hHot;
        m_pState->hHot = 0;
        ui::InvalidateRect(previous, nullptr, 0);
        const int32_t old = m_Table.WidgetOfWindow(previous);
        // The previous window may have left the table, hence the index test. An entry's parts have
        // windows of their own, which must be redrawn along with it.
        if (old >= 0 && IsMenuEntry(m_Table.Wid(old).m_nKind))
            for (int32_t i = 0; i < m_Table.Count(); ++i)
                if (m_Table.Wid(i).m_hWnd && m_Table.IsInSubtree(old, i))
                    ui::InvalidateRect(m_Table.Wid(i).m_hWnd, nullptr, 0);
    }
    // Such a grid gets the hover as an activation on each cursor message and does not become hot
    // itself.
    if (widget.m_nKind == VQW_KIND_GRID && (widget.m_nOptions2 & VQWO2_GRID_EVENTS)) {
        m_Widger.ActivateWidget(hovered, WM_SETCURSOR, 0, false, false, false);
        return;
    }
    bool becomesHot = false;
    switch (widget.m_nKind) {
        case VQW_KIND_BUTTON:
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_TOGGLE:
        case VQW_KIND_COLLAPSE:
        case VQW_KIND_IMAGE:
        case VQW_KIND_DATA_BUTTON:
        case VQW_KIND_MENU_ENTRY:
        case VQW_KIND_LINK:
        case VQW_KIND_CHECK_ENTRY:
        case VQW_KIND_RADIO_ENTRY:
        case VQW_KIND_FOLD_IMAGE:
            becomesHot = true;
            break;
        case VQW_KIND_CHECK:
        case VQW_KIND_RADIO:
            becomesHot = (m_Widger.Build().SkinMode() & VQSKIN_OWNER_CHECKS) != 0;
            break;
        case VQW_KIND_FRAME: {
            bool titled = false;
            // The frame or one of its ancestors must carry the main flag. The root is tested
            // before the walk stops there, and the level limit ends a walk through a broken parent
            // chain.
            for (int32_t at = hotIndex, level = 0;
                 m_Table.IsIndex(at) && level < CVQWidgetTable::kMaxWalk; ++level) {
                if (m_Table.Wid(at).m_nFlags & VQWF_IN_MAIN) titled = true;
                if (at == 0) break;
                at = m_Table.Wid(at).m_nParent;
            }
            becomesHot = titled && inTitleRange && point.y >= 0 && point.y < titleBand;
            break;
        }
        default:
            break;
    }
    if (!becomesHot) return;
    m_pState->hHot = hot;
    ui::InvalidateRect(hot, nullptr, 0);
    // The row of an entry's mark shows the entry's face, so it is drawn again with it.
    if (IsMenuEntry(widget.m_nKind))
        for (int32_t i = 0; i < m_Table.Count(); ++i)
            if (m_Table.Wid(i).m_hWnd && m_Table.IsInSubtree(hotIndex, i))
                ui::InvalidateRect(m_Table.Wid(i).m_hWnd, nullptr, 0);
}

// Climbs from the window under the wheel to the first area or the first scroll panel that moves,
// and gives up at a window that is no widget. A delta of 120 pages up, -120 pages down. An area
// ends the climb even when no area service is present.
void CVQWidgetInput::OnMouseWheel(HWND window, int32_t delta) {
    for (HWND at = window; at; at = ui::GetParent(at)) {
        const int32_t index = m_Table.WidgetOfWindow(at);
        if (index < 0) return;
        if (m_Table.Wid(index).m_nKind == VQW_KIND_AREA) {
            if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
                areas->OnAreaSize(m_Table.BoundNode(index), at, delta, m_Widger.Context(0));
            return;
        }
        // A panel that cannot move further that way leaves the turn to the one around it.
        if (m_Table.Wid(index).m_nKind == VQW_KIND_SCROLL &&
            m_Widger.ScrollPanel(at, WM_VSCROLL, delta > 0 ? SB_PAGEUP : SB_PAGEDOWN, 0))
            return;
    }
}
