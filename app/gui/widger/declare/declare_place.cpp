// The anchor modes of positions given to declared widgets.
#include <algorithm>

#include "app/gui/widger/declare/declare_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

enum AnchorMode : uint32_t {
    kAbove = 1,
    kLeft = 2,
    kCentred = 3,
    kLeftAbove = 4,
    kLeftMiddle = 5,
    kUnchanged = 6,
    kCentredAbove = 7,
};

}  // namespace

void CVQDeclarations::AnchorPosition(CVQWid& widget) {
    if (widget.m_nFlags & VQWF_NO_ANCHOR) return;
    const int32_t width = widget.m_nWidth;
    const int32_t height = widget.m_nHeight;
    switch (widget.m_nFlags & VQWF_ANCHOR_MODE) {
        case kAbove:
            widget.m_y -= height;
            break;
        case kLeft:
            widget.m_x -= width;
            break;
        case kCentred: {
            // With two monitors the centre is that of the whole desktop.
            const RECT area = !m_pState->workArea && ui::GetMonitorRects().size() > 1
                                  ? ui::GetVirtualScreen()
                                  : vqdeclare::WorkArea(*m_pState);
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
