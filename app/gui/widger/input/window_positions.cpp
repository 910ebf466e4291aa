// Where dialogs and floating panels were: stored whenever their window moves
// or changes size, read back by the layout when they open again.
#include "app/gui/widger/input/input_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr uint32_t kNoPosition = 0x40000;  // option word of captioned panels

}  // namespace

bool CVQWidgetInput::HasNoStoredPosition(int32_t widget) const {
    if (!m_Table.IsIndex(widget)) return true;
    const CVQWid& w = m_Table.Wid(widget);
    if (w.m_nKind == VQW_KIND_FLOATING) return false;
    if (w.m_nKind == VQW_KIND_DIALOG && !(w.m_nOptions & kNoPosition)) return false;
    return true;
}

void CVQWidgetInput::StoreWindowPosition(HWND window, int32_t widget) {
    if (m_Widger.Layout().IsBuilding()) return;
    const bool throughWindow = widget < 0;
    if (throughWindow) widget = m_Table.WidgetOfWindow(window);
    if (!m_Table.IsIndex(widget)) return;
    const CVQWid& w = m_Table.Wid(widget);
    if (throughWindow &&
        (w.m_nKind == VQW_KIND_FLOATING || w.m_nKind == VQW_KIND_MAIN || widget == 0))
        m_Widger.RequestUpdate();
    if (widget == 0 || HasNoStoredPosition(widget) || !w.m_hWnd) return;
    CVQVar* node = m_Table.BoundNode(widget);
    if (!node) return;
    RECT rect;
    if (!ui::GetWindowRect(w.m_hWnd, &rect)) return;
    (*node)[0] = static_cast<int32_t>(rect.left);
    (*node)[1] = static_cast<int32_t>(rect.top);
    (*node)[2] = static_cast<int32_t>(rect.right - rect.left);
    (*node)[3] = static_cast<int32_t>(rect.bottom - rect.top);
}
