// Pop-up areas (menus, drop-downs, context menus): one chain at a time. A
// request names the owner; the next refresh opens the owner's pop-up area
// beside it or at the cursor; it stays while the cursor is near it or a
// nested pop-up is open, and closes level by level when the cursor leaves.
#include <algorithm>

#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kKeepMargin = 10;
// Added to the usual margin, above and below only, while a live preview runs or a combo has the
// focus: 10 + 350 = 360.
constexpr int32_t kKeepLiveMargin = 350;
// A cursor up to this far left of 0 still counts as being on the primary screen.
constexpr int32_t kLeftScreenSlack = 10;

// Owners whose activation leaves an open pop-up open: edits, toggles, lists, sliders ...
bool OwnerKeepsPopup(const CVQWid& owner) {
    switch (owner.m_nKind) {
        case VQW_KIND_EDIT:
        case VQW_KIND_CHECK:
        case VQW_KIND_RADIO:
        case VQW_KIND_COMBO:
        case VQW_KIND_SPINNER:
        case VQW_KIND_SLIDER:
        case VQW_KIND_COLLAPSE:
        case VQW_KIND_ANIMATION:
        case VQW_KIND_EDIT_COMBO:
        case VQW_KIND_FOLD_IMAGE:
            return true;
        default:
            return (owner.m_nOptions2 & VQWO2_KEEP_POPUP) != 0;
    }
}

// Right and bottom edges lie outside, as usual for a Win32 RECT: with right = 100, x = 99 is
// inside and x = 100 is not.
bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

CVQPopups::CVQPopups(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQPopupState>()) {}

CVQPopups::~CVQPopups() = default;

int32_t CVQPopups::State() const {
    return m_pState->nState;
}

// Hides no window itself. The next PopupCheck sees state 0, forgets both owners and lets KeepPopup
// decide whether a visible pop-up has to go.
void CVQPopups::Close() {
    m_pState->nState = 0;
}

// Once set, these bounds replace the work area in each later opening; no method here clears them
// again.
void CVQPopups::SetPopupBounds(int32_t left, int32_t right, int32_t bottom, int32_t altBottom,
                               bool useAlt) {
    auto& s = *m_pState;
    s.nBoundLeft = left;
    s.nBoundRight = right;
    s.nBoundBottom = bottom;
    s.nBoundBottomAlt = altBottom;
    s.bUseAltBottom = useAlt;
    s.bBoundsSet = true;
}

void CVQPopups::SetCursorSource(std::function<POINT()> source) {
    m_pState->cursor = std::move(source);
}

// Without a source the position is 0,0.
POINT CVQPopups::CursorPos() const {
    return m_pState->cursor ? m_pState->cursor() : POINT{};
}

// Only records the request; PopupCheck does the opening. The reason is the kind of pop-up wanted,
// since it is compared with the kind of the owner's pop-up area, and it also serves as the
// non-zero state. Dropping nOpenOwner releases the chain that is open now, unless the caller or
// the kind of owner asks to keep it.
void CVQPopups::PopupRequest(int32_t owner, int32_t reason, bool keep) {
    auto& s = *m_pState;
    s.nPendingOwner = owner;
    s.nReason = reason;
    m_pState->nState = reason;
    if (!keep && !(m_Table.IsIndex(owner) && OwnerKeepsPopup(m_Table.Wid(owner))))
        s.nOpenOwner = -1;
}

void CVQPopups::CheckIdle() {
    // State 0 means that no pop-up is requested or open, so the walk over the table is saved.
    if (m_pState->nState == 0) return;
    for (int32_t i = 0; i < m_Table.Count(); ++i)
        if (VQIsPopupArea(m_Table.Wid(i).m_nKind) && m_Table.Wid(i).m_hWnd)
            m_Widger.ShowOrHide(m_Table.Wid(i), i);
}

void CVQPopups::PopupCheck(int32_t index) {
    if (!m_Table.IsIndex(index) || !m_Table.Wid(index).m_hWnd) return;
    auto& s = *m_pState;
    if (m_pState->nState == 0) s.nPendingOwner = s.nOpenOwner = -1;
    CVQWid& m = m_Table.Wid(index);
    const bool visible = ui::IsWindowVisible(m.m_hWnd) != 0;
    // Opens only the hidden child of the pending owner whose kind matches the reason, since an
    // owner may have several pop-up areas. Returning right after keeps this same check from
    // judging whether the new pop-up should stay.
    if (s.nPendingOwner >= 0 && m.m_nParent == s.nPendingOwner && m.m_nKind == s.nReason &&
        !visible) {
        OpenPopup(m, index);
        return;
    }
    if (visible && !KeepPopup(m, index)) ClosePopup(m, index);
}

void CVQPopups::OpenPopup(CVQWid& popup, int32_t index) {
    auto& s = *m_pState;
    s.nOpenOwner = s.nPendingOwner;
    s.nPendingOwner = -1;
    const POINT cursor = CursorPos();
    POINT anchor = cursor;
    const int32_t enclosing = m_Table.AncestorOfKind(
        s.nOpenOwner, {VQW_KIND_COMMAND_POPUP, VQW_KIND_CONTEXT_POPUP}, false);
    // A nested pop-up opens at the right edge of the enclosing one, level with its owner's top: an
    // outer right edge of 220 and an entry top of 140 give 220,140 wherever the cursor is.
    if (enclosing >= 0 && m_Table.Wid(enclosing).m_hWnd) {
        RECT outer, entry;
        ui::GetWindowRect(m_Table.Wid(enclosing).m_hWnd, &outer);
        anchor.x = outer.right;
        if (m_Table.IsIndex(s.nOpenOwner) &&
            ui::GetWindowRect(m_Table.Wid(s.nOpenOwner).m_hWnd, &entry))
            anchor.y = entry.top;
    }
    // KeepPopup stretches its zone to this point, so a pop-up that had to be placed away from the
    // cursor does not close at once.
    s.opening = cursor;

    int32_t left = s.nBoundLeft, right = s.nBoundRight, bottom = s.nBoundBottom;
    int32_t altBottom = s.nBoundBottomAlt;
    bool useAlt = s.bUseAltBottom;
    if (!s.bBoundsSet) {
        // Without bounds of its own the screen's work area bounds the pop-up.
        const RECT work = ui::GetWorkArea();
        left = work.left;
        right = work.right;
        bottom = altBottom = work.bottom;
        useAlt = false;
    }
    // The cursor is on a monitor to the left while the bounds are still those of the primary
    // screen. With a width of 1920, bounds of 0 to 1920 become -1920 to 0. Bounds with a negative
    // left are taken as they are.
    if (cursor.x < -kLeftScreenSlack && left >= 0) {
        // The primary screen's width: a task bar at its side narrows the
        // bounds but not the monitor the pop-up moves to.
        const int32_t screenWidth = ui::GetSystemMetrics(SM_CXSCREEN);
        left -= screenWidth;
        right -= screenWidth;
    }
    RECT own{0, 0, 0, 0};
    ui::GetWindowRect(popup.m_hWnd, &own);
    const int32_t width = popup.m_nWidth > 0 ? popup.m_nWidth : own.right - own.left;
    const int32_t height = popup.m_nHeight > 0 ? popup.m_nHeight : own.bottom - own.top;
    // Pushes the pop-up back inside the bounds: anchor 1850, right 1920 and width 200 give 1720.
    // If it is wider than the bounds, the left edge wins.
    const int32_t x = std::max(left, std::min(anchor.x, right - width));
    int32_t y = std::max(0, std::min(anchor.y, (useAlt ? altBottom : bottom) - height));
    // This kind opens upwards, with its bottom edge at the anchor: y 500 and height 120 give 380.
    if (popup.m_nKind == VQW_KIND_COMMAND_POPUP && (popup.m_nFlags & VQWF_NO_MARGINS))
        y = std::max(0, std::min(y - height, bottom - height));
    // The position is stored because KeepPopup computes its zone from the record, not from the
    // window.
    popup.m_x = x;
    popup.m_y = y;
    ui::MoveWindow(popup.m_hWnd, x, y, width, height, 1);
    // Shows the window without activating it, so the focus stays where it was.
    ui::ShowWindow(popup.m_hWnd, SW_SHOWNA);
    m_Widger.GeneralCall(VQR_VIEW_STATE, m_Widger.Context(0), static_cast<int32_t>(VQVS_POPUP_OPEN),
                         0);
    (void)index;
}

bool CVQPopups::KeepPopup(const CVQWid& popup, int32_t index) {
    const auto& s = *m_pState;
    if (popup.m_nParent == s.nOpenOwner) {
        // The zone covers the pop-up and the opening point, plus margins. A pop-up of 150 by 100
        // at 300,200, opened with the cursor at 280,190, stays while the cursor is within {270,
        // 180, 460, 310}.
        RECT keep{std::min(popup.m_x, s.opening.x), std::min(popup.m_y, s.opening.y),
                  std::max(popup.m_x + popup.m_nWidth, s.opening.x),
                  std::max(popup.m_y + popup.m_nHeight, s.opening.y)};
        int32_t vertical = kKeepMargin;
        if (m_Widger.Live().IsLive() || m_Widger.Input().ComboFocus()) vertical += kKeepLiveMargin;
        keep = {keep.left - kKeepMargin, keep.top - vertical, keep.right + kKeepMargin,
                keep.bottom + vertical};
        if (Contains(keep, CursorPos())) return true;
    } else if (m_Table.IsInSubtree(index, s.nOpenOwner)) {
        // The open owner lies inside this pop-up, so a nested one is open and holds this one,
        // wherever the cursor is.
        return true;
    }
    return (m_Widger.AppFlags() & VQAF_POPUPS_STAY) || m_Widger.Live().IsLive();
}

void CVQPopups::ClosePopup(CVQWid& popup, int32_t) {
    auto& s = *m_pState;
    ui::ShowWindow(popup.m_hWnd, SW_HIDE);
    m_Widger.RequestUpdate();
    m_Widger.GeneralCall(VQR_VIEW_STATE, m_Widger.Context(0), 0,
                         static_cast<int32_t>(VQVS_POPUP_OPEN));
    // Closing a pop-up that does not belong to the open owner leaves the chain as it is.
    if (popup.m_nParent != s.nOpenOwner) return;
    const int32_t up = m_Table.AncestorOfKind(
        s.nOpenOwner, {VQW_KIND_COMMAND_POPUP, VQW_KIND_CONTEXT_POPUP}, true);
    if (up < 0) {
        s.nPendingOwner = s.nOpenOwner = -1;
        m_pState->nState = 0;
    } else {
        // Goes back one level: when the pop-up of an entry closes, the owner of the enclosing menu
        // becomes the open owner, and the next check tests the cursor against that menu's own
        // zone.
        s.nOpenOwner = m_Table.Wid(up).m_nParent;
    }
}
