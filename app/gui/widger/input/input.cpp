// The window procedure of the widget window classes, and closing.
#include "app/core/root.h"
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/show/scroll_bars.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_app_flags.h"

namespace ui = kestrola::ui;

namespace {

constexpr UINT kCtlColor = 0x0019;     // WM_CTLCOLOR of the oldest controls
constexpr int32_t kCustomDraw = -12;   // NM_CUSTOMDRAW
constexpr int32_t kTabChanged = -551;  // TCN_SELCHANGE
constexpr WPARAM kHandOverFile = 12345;
constexpr uint32_t kThumbPosition = 4;  // SB_THUMBPOSITION

bool IsActivatingNotification(uint32_t code) {
    return code == 0 || code == 1 || code == 5 || code == 0x200 || code == 0x300;
}

POINT ClientPoint(LPARAM lParam) {
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

}  // namespace

CVQWidgetInput::CVQWidgetInput(CVQWidger& widger)
    : m_Widger(widger), m_Table(widger.Table()), m_pState(std::make_unique<VQInputState>()) {}

CVQWidgetInput::~CVQWidgetInput() = default;

LRESULT CVQWidgetInput::WidgetWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CVQWidger* widger = VQWidger();
    return widger ? widger->Input().WindowProc(window, message, wParam, lParam)
                  : ui::DefWindowProcW(window, message, wParam, lParam);
}

int32_t CVQWidgetInput::CurrentFrame() const {
    return m_pState->nCurrentFrame;
}

void CVQWidgetInput::SetCurrentFrame(int32_t index) {
    m_pState->nCurrentFrame = index;
}

int32_t CVQWidgetInput::DialogIndex() const {
    return m_pState->nDialog;
}

void CVQWidgetInput::SetDialog(int32_t index) {
    m_pState->nDialog = index;
}

HWND CVQWidgetInput::HotWindow() const {
    return m_pState->hHot;
}

void CVQWidgetInput::SetHotWindow(HWND window) {
    m_pState->hHot = window;
}

bool CVQWidgetInput::ComboFocus() const {
    return m_pState->bComboFocus;
}

void CVQWidgetInput::SetComboFocus(bool focused) {
    m_pState->bComboFocus = focused;
}

LRESULT CVQWidgetInput::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    VQInputState& input = *m_pState;
    switch (message) {
        case WM_DESTROY: {
            const int32_t index = m_Table.WidgetOfWindow(window);
            if (m_Widger.Pass().FocusRestoreWindow() == window) m_Widger.Pass().SetFocusRestore(0);
            // A host may destroy the windows itself: the widgets forget them.
            if (m_Widger.Refresh().HostWindowMode() || (m_Widger.AppFlags() & VQAF_EMBEDDED))
                HandleClose(window, true);
            if (index > 0 && m_Table.Wid(index).m_nKind == VQW_KIND_DIALOG && m_Table.Wid(0).m_hWnd)
                ui::SetFocus(m_Table.Wid(0).m_hWnd);
            break;
        }
        case WM_SIZE:
            if (m_Table.WidgetOfWindow(window) == 0 && !m_Widger.Layout().IsBuilding())
                m_Widger.LayoutWindows(window, m_Widger.Context(0));
            // Given explicitly, so a resized dialog is also laid out again inside.
            if (const int32_t index = m_Table.WidgetOfWindow(window); index >= 0)
                StoreWindowPosition(window, index);
            return 0;
        case WM_MOVE:
            StoreWindowPosition(window, -1);
            return 0;
        case WM_ACTIVATE: {
            m_Widger.RequestUpdate();
            const uint32_t state = LOWORD(wParam);
            const int32_t index = m_Table.WidgetOfWindow(window);
            if (input.messageBoxOpen && input.messageBoxOpen() && index == 0 &&
                (state == WA_ACTIVE || state == WA_CLICKACTIVE)) {
                const auto other = static_cast<HWND>(lParam);
                if (other && ui::IsWindow(other)) ui::SetFocus(other);
                return 0;
            }
            break;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = ui::BeginPaint(window, &paint);
            m_Widger.OnPaint(window, dc, paint.rcPaint);
            ui::EndPaint(window, &paint);
            return 0;
        }
        case WM_CLOSE:
            if (!HandleClose(window, false)) return 0;
            break;
        case WM_ERASEBKGND:
            if (window == m_Widger.Refresh().HostWindow()) break;
            return 1;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case kCtlColor: {
            const HWND host = m_Widger.Refresh().HostWindow();
            if (host && ui::GetParent(static_cast<HWND>(lParam)) == host) break;
            return m_Widger.OnCtlColor(static_cast<HWND>(lParam), static_cast<HDC>(wParam));
        }
        case WM_CTLCOLOREDIT:
            ui::SetTextColor(static_cast<HDC>(wParam),
                             m_Widger.OnEditColor(static_cast<HWND>(lParam)));
            return ui::GetStockObject(WHITE_BRUSH);
        case WM_ACTIVATEAPP:
            if (wParam && m_Table.Wid(0).m_hWnd) ui::SetFocus(m_Table.Wid(0).m_hWnd);
            break;
        case WM_SETCURSOR:
            // A hover holds posted commands; a drag's own move follows it.
            input.nLastMouseMessage = message;
            if (OnSetCursor(window, static_cast<HWND>(wParam))) return 0;
            break;
        case WM_DRAWITEM:
            if (lParam) m_Widger.OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return 1;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (!header) return 0;
            if (header->code == kCustomDraw)
                return m_Widger.Painting().OnCustomDraw(
                    *reinterpret_cast<const NMCUSTOMDRAW*>(lParam));
            if (header->code == kTabChanged)
                m_Widger.ActivateWidget(header->hwndFrom, WM_NOTIFY, 0, false, false, false);
            return 0;
        }
        case WM_NCLBUTTONDOWN:
            m_Widger.RequestUpdate();
            break;
        case WM_COMMAND: {
            const auto control = static_cast<HWND>(lParam);
            if (!control) return 0;
            const uint32_t code = HIWORD(wParam);
            if (IsActivatingNotification(code)) {
                const HWND entry = code == 0 ? EntryOfMarkRow(control) : 0;
                m_Widger.ActivateWidget(entry ? entry : control, static_cast<int32_t>(code), 0,
                                        false, true, false);
            }
            else if (code == 3)
                input.bComboFocus = true;
            else if (code == 4)
                input.bComboFocus = false;
            return 0;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            const auto control = static_cast<HWND>(lParam);
            if (!control) {
                m_Widger.ScrollPanel(window, message, LOWORD(wParam), HIWORD(wParam));
                return 0;
            }
            int32_t step = 0;
            if (LOWORD(wParam) == kThumbPosition) {
                POINT cursor;
                ui::GetCursorPos(&cursor);
                ui::ScreenToClient(control, &cursor);
                RECT client;
                ui::GetClientRect(control, &client);
                step = cursor.y < client.bottom / 2 ? 1 : -1;
            }
            // The preview tag follows the dragged thumb.
            if (m_Widger.Live().IsLiveDrag()) m_Widger.Help().ShowPreviewTag(0, control);
            m_Widger.ActivateWidget(control, static_cast<int32_t>(message), step,
                                    m_Widger.Live().IsLiveDrag(), false, false);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (!(wParam & MK_LBUTTON)) return 0;
            [[fallthrough]];
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            input.nLastMouseMessage = message;
            if (message == WM_LBUTTONDOWN) ui::SetCapture(window);
            if (message == WM_LBUTTONUP) ui::ReleaseCapture();
            WidgetMouse(window, message, ClientPoint(lParam), false);
            return 0;
        case WM_MOUSEWHEEL:
            OnMouseWheel(window, GET_WHEEL_DELTA_WPARAM(wParam));
            return 1;
        case WM_APP:
            if (wParam == kHandOverFile) {
                HandOverFile();
                return 0;
            }
            break;
        default:
            break;
    }
    return ui::DefWindowProcW(window, message, wParam, lParam);
}

bool CVQWidgetInput::HandleClose(HWND window, bool destroying) {
    VQInputState& input = *m_pState;
    const int32_t index = m_Table.WidgetOfWindow(window);
    if (index < 0) return true;
    const int32_t kind = m_Table.Wid(index).m_nKind;
    if (kind == VQW_KIND_MAIN && !destroying) {
        if (input.messageBoxOpen && input.messageBoxOpen()) return false;
        if (input.nCloseLock > 0) {
            ++input.nRefusedCloses;
            m_Widger.RequestUpdate();
            return false;
        }
    }
    // Where it was when it closed is where it opens again.
    if (!destroying && (kind == VQW_KIND_DIALOG || kind == VQW_KIND_FLOATING))
        StoreWindowPosition(window, -1);
    if (kind == VQW_KIND_DIALOG) {
        // Its command closes the dialog; it still needs the window to be found.
        m_Widger.ActivateWidget(window, WM_NULL, 0, false, false, false);
    }
    if (kind == VQW_KIND_FLOATING) {
        CloseDialog(window, index);
        m_Widger.RequestUpdate();
    }
    // In host-window mode the windows inside go with it.
    ForgetWindow(index, m_Widger.Refresh().HostWindowMode());
    if (kind == VQW_KIND_MAIN) {
        m_Widger.SaveMainPlacement(window, true, m_Widger.Context(0));
        m_Widger.Pass().NoteQuit();
        m_Widger.Windows().DropTooltip();
    }
    if (kind == VQW_KIND_DIALOG) {
        if (m_Table.Wid(0).m_hWnd) ui::SetFocus(m_Table.Wid(0).m_hWnd);
        ForgetWindow(index, true);
        m_pState->nDialog = 0;
    }
    // The windows inside a floating panel go with it.
    if (kind == VQW_KIND_FLOATING) ForgetWindow(index, true);
    return true;
}

void CVQWidgetInput::ForgetWindow(int32_t index, bool subtree) {
    if (!m_Table.IsIndex(index)) return;
    CVQWid& widget = m_Table.Wid(index);
    if (widget.m_hWnd) {
        if (IVQAreaService* areas = m_Widger.Root().Services().pAreas)
            areas->DetachWindow(widget.m_hWnd, m_Widger.Context(0));
        m_Widger.Painting().ScrollBars().ReleaseScroller(widget.m_hWnd);
        if (m_pState->hHot == widget.m_hWnd) m_pState->hHot = 0;
        widget.m_hWnd = 0;
        widget.m_nSignature -= 1;  // its texts are set again on a new window
    }
    if (subtree)
        for (int32_t child : m_Table.Children(index)) ForgetWindow(child, true);
}

int32_t CVQWidgetInput::ChangeCloseLock(int32_t delta) {
    m_pState->nCloseLock += delta;
    return m_pState->nRefusedCloses;
}

int32_t CVQWidgetInput::RefusedCloses() const {
    return m_pState->nRefusedCloses;
}
