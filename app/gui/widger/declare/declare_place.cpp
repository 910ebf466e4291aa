// Identity keys and the placement helpers of declared widgets.
#include <algorithm>

#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr uint32_t kOpensUpwards = 0x40000000;

enum AnchorMode : uint32_t {
    kAbove = 1,
    kLeft = 2,
    kCentred = 3,
    kLeftAbove = 4,
    kLeftMiddle = 5,
    kUnchanged = 6,
    kCentredAbove = 7,
};

HWND MainWindow(const CVQWidger& widger) {
    return widger.m_hMainWnd ? widger.m_hMainWnd : widger.Wid(0).m_hWnd;
}

// Moves a range [at, at + size) wholly inside [0, limit) when it lies partly inside.
int32_t KeepInside(int32_t at, int32_t size, int32_t limit) {
    return std::max(std::min(at, limit - size), 0);
}

}  // namespace

void CVQWidger::AnchorPosition(CVQWid& widget) {
    if (widget.m_nFlags & VQWF_NO_ANCHOR) return;
    const int32_t width = widget.m_nWidth;
    const int32_t height = widget.m_nHeight;
    switch (widget.m_nFlags & 7) {
        case kAbove:
            widget.m_y -= height;
            break;
        case kLeft:
            widget.m_x -= width;
            break;
        case kCentred: {
            // With two monitors the centre is that of the whole desktop.
            const RECT area = !m_pDeclare->workArea && ui::GetMonitorRects().size() > 1
                                  ? ui::GetVirtualScreen()
                                  : vqdeclare::WorkArea(*this);
            widget.m_x = area.left + (area.right - area.left - width) / 2;
            widget.m_y = area.top + (area.bottom - area.top - height) / 2;
            break;
        }
        case kLeftAbove:
            widget.m_x -= width;
            widget.m_y -= height;
            break;
        case kLeftMiddle:
            widget.m_x -= width;
            widget.m_y -= height / 2;
            break;
        case kCentredAbove:
            widget.m_x -= width / 2;
            widget.m_y -= height;
            break;
        case kUnchanged:
        default:
            break;
    }
}

void CVQWidger::MoveWidgetWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                                 bool repaint, int32_t index, POINT* anchor) {
    if (!window) return;
    const HWND main = MainWindow(*this);
    if (!IsEmbeddedPopup(index) || !main) {
        ui::MoveWindow(window, x, y, width, height, repaint ? 1 : 0);
        return;
    }
    POINT at = anchor ? *anchor : POINT{x, y};
    if (anchor && Wid(index).m_nKind == VQW_KIND_COMMAND_POPUP &&
        (Wid(index).m_nFlags & kOpensUpwards))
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
        Wid(index).m_x = screen.x;
        Wid(index).m_y = screen.y;
    }
    ui::SetWindowPos(window, 0, at.x, at.y, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}
