// Every full pass shows the bound values in the widget windows, enables and
// shows or hides them; a value is written only when it differs from the one
// last shown, so a pass that changes nothing touches no window.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"
#include "platform/ui/window_placement.h"
#include "sdk/vq_app_flags.h"

namespace ui = kestrola::ui;

namespace {

// Containers and windows whose enabling follows the open dialog, not their flags.
bool EnabledByDialog(int32_t kind) {
    switch (kind) {
        case VQW_KIND_GRID:
        case VQW_KIND_FRAME:
        case VQW_KIND_TAB:
        case VQW_KIND_COLLAPSE:
        case VQW_KIND_COMMAND_POPUP:
        case VQW_KIND_CONTEXT_POPUP:
        case VQW_KIND_SCROLL:
        case VQW_KIND_SPLITTER:
        case VQW_KIND_HOST:
        case VQW_KIND_POPUP:
        case VQW_KIND_WEB:
            return true;
        default:
            return kind < VQW_KIND_MAIN || kind > VQW_KIND_RADIO_ENTRY;
    }
}

// Kinds that keep showing their value while application flag 0x20 makes the rest show once.
bool ShowsAlways(int32_t kind) {
    return kind == VQW_KIND_TAB || kind == VQW_KIND_COLLAPSE || kind == VQW_KIND_PROGRESS ||
           kind == VQW_KIND_ANIMATION;
}

}  // namespace

CVQWidgetRefresh::CVQWidgetRefresh(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQRefreshState>()) {}

CVQWidgetRefresh::~CVQWidgetRefresh() = default;

bool CVQWidgetRefresh::IsRefreshing() const {
    return m_pState->refreshing;
}

void CVQWidgetRefresh::SetFocusArea(int32_t areaKey) {
    m_pState->nFocusAreaKey = areaKey;
}
void CVQWidgetRefresh::SetPreferredWindow(HWND window) {
    m_pState->hPreferred = window;
}
void CVQWidgetRefresh::SetHostWindowMode(bool on) {
    m_pState->bHostWindowMode = on;
}
bool CVQWidgetRefresh::HostWindowMode() const {
    return m_pState->bHostWindowMode;
}
void CVQWidgetRefresh::SetHostWindow(HWND window) {
    m_pState->hHost = window;
}
HWND CVQWidgetRefresh::HostWindow() const {
    return m_pState->bHostWindowMode ? m_pState->hHost : 0;
}
void CVQWidgetRefresh::SetVisibleLayoutRect(const RECT& rect, int32_t secondBottom) {
    m_pState->visible = rect;
    m_pState->nVisibleBottom2 = secondBottom;
    m_pState->bVisibleSet = true;
}
int32_t CVQWidgetRefresh::HelpMode() const {
    return m_pState->nHelpMode;
}

void CVQWidgetRefresh::RefreshWidgets(CVQStatus* ctx) {
    auto& s = *m_pState;
    if (!ctx) ctx = m_Widger.Context(0);
    const CVQVar data = *ctx->m_pCurrVars;
    s.nHelpMode = data["Info"]["Mode"];
    m_Widger.Translator().LoadLanguage(true, ctx, m_Widger.Live().IsLive());
    m_pState->refreshing = true;
    HWND focusAreaWindow = 0;
    if (s.nFocusAreaKey != 0)
        focusAreaWindow =
            static_cast<HWND>(static_cast<int32_t>(data["Areas"][s.nFocusAreaKey]["Temp"]["HWND"]));
    bool usedFocus = false;
    for (int32_t i = 0; i < m_Table.Count(); ++i) {
        if (m_Table.Wid(i).IsFree() || !m_Table.Wid(i).m_hWnd ||
            !ui::IsWindow(m_Table.Wid(i).m_hWnd))
            continue;
        RefreshByKind(m_Table.Wid(i), i, focusAreaWindow, usedFocus);
        RefreshEnabling(m_Table.Wid(i), i);
        // An animation's value alone shows or hides it, so a hidden one is still given it.
        const bool animation = m_Table.Wid(i).m_nKind == VQW_KIND_ANIMATION;
        if (!animation) ShowOrHide(m_Table.Wid(i), i);
        if (!animation && !ui::IsWindowVisible(m_Table.Wid(i).m_hWnd) && !s.bHostWindowMode)
            continue;
        RefreshValue(m_Table.Wid(i), i);
    }
    s.hPreferred = 0;
    if (usedFocus) s.nFocusAreaKey = 0;
    m_pState->refreshing = false;
}

bool CVQWidgetRefresh::ShouldShow(const CVQWid& widget) {
    const int32_t kind = widget.m_nKind;
    if (kind != VQW_KIND_MAIN && m_Widger.Pass().MainMinimised()) return false;
    if (widget.m_nFlags & (VQWF_HIDDEN | VQWF_NO_LAYOUT)) return false;
    if (kind == VQW_KIND_TAB && widget.m_nChildCount == 0) return false;
    if (kind == VQW_KIND_POPUP && widget.m_nValueB != 256 && m_pState->bVisibleSet) {
        const RECT& r = m_pState->visible;
        const int32_t bottom = std::max(r.bottom, m_pState->nVisibleBottom2);
        // The far edges in 64 bits: a panel placed far off does not wrap back inside.
        const int64_t right = static_cast<int64_t>(widget.m_x) + widget.m_nWidth;
        const int64_t lower = static_cast<int64_t>(widget.m_y) + widget.m_nHeight;
        return widget.m_x > r.left && widget.m_y > r.top && right < r.right && lower < bottom;
    }
    if (kind == VQW_KIND_MAIN) {
        if (m_Widger.AppFlags() & VQAF_NO_IDLE) return false;
        if (!m_pState->bPlacementRestored) {
            // Without a stored placement the window stands where it was made,
            // (0, 0), placed by its frame so that its title bar is on the screen.
            if (!(m_Widger.AppFlags() & VQAF_EMBEDDED) &&
                FAILED(SaveMainPlacement(widget.m_hWnd, false, m_Widger.Context(0))))
                ui::PlaceAtWorkAreaOrigin(widget.m_hWnd);
            m_pState->bPlacementRestored = true;
        }
    }
    return true;
}

void CVQWidgetRefresh::ShowOrHide(CVQWid& widget, int32_t index) {
    if (widget.m_nOptions3 & VQWO3_OWN_VISIBILITY) return;
    const HWND window = widget.m_hWnd;
    if (!window) return;
    const bool ownWindow = (widget.m_nFlags & VQWF_TOP_LEVEL) && widget.m_nKind != VQW_KIND_DIALOG;
    if (ownWindow) m_Widger.PopupCheck(index);
    CVQWid& w = m_Table.Wid(index);
    if (!ui::IsWindowVisible(window)) {
        const bool pageOfTab = m_Table.IsIndex(w.m_nParent) && index != 0 &&
                               m_Table.Wid(w.m_nParent).m_nKind == VQW_KIND_TAB;
        if (ownWindow || pageOfTab || !ShouldShow(w)) return;
        const bool keepFocus = w.m_nKind == VQW_KIND_POPUP && w.m_nValueB == 256;
        const HWND focus = keepFocus ? ui::GetFocus() : 0;
        ui::ShowWindow(window, SW_SHOW);
        if (keepFocus && focus) ui::SetFocus(focus);
        const bool takesFocus = (w.m_nOptions2 & VQWO2_TAKES_FOCUS) ||
                                (w.m_nKind == VQW_KIND_BUTTON && (w.m_nOptions & VQWO_DEFAULT));
        if (takesFocus) {
            m_Widger.Pass().SetFocusRestore(window);
            ui::SetFocus(window);
        }
    } else if (!ShouldShow(w)) {
        ui::ShowWindow(window, SW_HIDE);
    }
}

void CVQWidgetRefresh::RefreshEnabling(CVQWid& widget, int32_t index) {
    const int32_t kind = widget.m_nKind;
    if (kind == VQW_KIND_MAIN || kind == VQW_KIND_AREA || kind == VQW_KIND_DIALOG) return;
    bool enable;
    if (EnabledByDialog(kind)) {
        if (index == 0 || widget.m_nParent != 0) return;
        enable = m_Widger.Input().DialogIndex() == 0;
    } else {
        if (kind == VQW_KIND_FRAMED_LABEL) {
            const HFONT wanted = (widget.m_nFlags & VQWF_COMPACT) ? m_Widger.Build().Font(2)
                                                                  : m_Widger.Build().Font(0);
            if (wanted &&
                static_cast<HFONT>(ui::SendMessageW(widget.m_hWnd, WM_GETFONT, 0, 0)) != wanted)
                ui::SendMessageW(widget.m_hWnd, WM_SETFONT, wanted, 1);
        }
        bool disable = (widget.m_nFlags & VQWF_DISABLED) != 0;
        if (disable && (widget.m_nFlags & VQWF_THREAD_BITS) &&
            (m_Widger.AppFlags() & VQAF_RECORDING))
            disable = false;
        enable = !disable;
    }
    const HWND window = widget.m_hWnd;
    if ((ui::IsWindowEnabled(window) != 0) == enable) return;
    if (!enable && ui::GetFocus() == window) {
        const bool comboFocus = m_Widger.Input().ComboFocus();
        ui::SetFocus(m_Table.Wid(0).m_hWnd);
        m_Widger.Input().SetComboFocus(comboFocus);
    }
    ui::EnableWindow(window, enable ? 1 : 0);
}

void CVQWidgetRefresh::RefreshValue(CVQWid& widget, int32_t index) {
    CVQVar* node = m_Table.BoundNode(index);
    if (!node) return;
    double v = node->Get(0.0);
    if (widget.m_nKind == VQW_KIND_CHECK) v += widget.m_nValueA;
    const bool shown = (widget.m_nState & VQWS_SIZE_VALID) != 0;
    // NaN equals nothing, not even itself: a node holding it is shown once too.
    const bool same = v == widget.m_dShown || (std::isnan(v) && std::isnan(widget.m_dShown));
    if (shown && same) return;
    if (shown && (m_Widger.AppFlags() & VQAF_SHOW_ONCE) && !ShowsAlways(widget.m_nKind)) return;
    widget.m_dShown = v;
    widget.m_nState |= VQWS_SIZE_VALID;
    const CVQVar path = *node;  // the table may not move, but the value is read again below
    ShowValueByKind(widget, index, path, v);
    CVQWid& w = m_Table.Wid(index);
    switch (w.m_nKind) {
        case VQW_KIND_IMAGE_BUTTON:
        case VQW_KIND_TOGGLE:
        case VQW_KIND_COLLAPSE:
        case VQW_KIND_DATA_BUTTON:
        case VQW_KIND_COLOUR_LIST:
        case VQW_KIND_FOLD_IMAGE:
            ui::InvalidateRect(w.m_hWnd, nullptr, 0);
            break;
        case VQW_KIND_CHECK:
        case VQW_KIND_RADIO:
            if (m_Widger.Build().SkinMode() & VQSKIN_OWNER_CHECKS)
                ui::InvalidateRect(w.m_hWnd, nullptr, 0);
            break;
        case VQW_KIND_BUTTON:
            if (w.m_nOptions & VQWO_TOGGLE) ui::InvalidateRect(w.m_hWnd, nullptr, 0);
            break;
        default:
            break;
    }
}
