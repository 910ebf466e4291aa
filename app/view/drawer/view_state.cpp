#include "app/view/drawer/view_state.h"

#include "app/core/root.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

std::atomic<CVQViewState*> g_Instance{nullptr};

// Desktop metrics of the first memory context; 1 for a metric that reads 0.
int32_t DesktopCaps(int32_t index) {
    const HDC screen = ui::CreateCompatibleDC(0);
    int32_t value = ui::GetDeviceCaps(screen, index);
    ui::DeleteDC(screen);
    return value ? value : 1;
}

}  // namespace

CVQViewState::CVQViewState() {
    CVQViewState* expected = nullptr;
    g_Instance.compare_exchange_strong(expected, this);
}

CVQViewState::~CVQViewState() {
    CVQViewState* expected = this;
    g_Instance.compare_exchange_strong(expected, nullptr);
}

CVQViewState* CVQViewState::Instance() {
    return g_Instance.load();
}

CVQViewState& CVQViewState::Current() {
    if (CVQViewState* state = g_Instance.load()) return *state;
    // A quiet state for drawers made without a graph-area object; never the instance.
    static struct Quiet : CVQViewState {
        Quiet() {
            CVQViewState* self = this;
            g_Instance.compare_exchange_strong(self, nullptr);
        }
    } quiet;
    return quiet;
}

IVQDocumentService* CVQViewState::Documents() const {
    return m_pRoot ? m_pRoot->Services().pDocuments : nullptr;
}

int32_t CVQViewState::ScaleToDevice(HDC dc, int32_t n, double* factor) {
    if (n < 2) n = 1;
    if (m_nLogPixels.load() == 0) {
        m_nHorzRes = DesktopCaps(HORZRES);
        m_nLogPixels = DesktopCaps(LOGPIXELSX);
    }
    if (factor) *factor = 1.0;
    if (!dc) return n;
    const int32_t logPixels = ui::GetDeviceCaps(dc, LOGPIXELSX);
    const int32_t horzRes = ui::GetDeviceCaps(dc, HORZRES);
    if (factor)
        *factor = (static_cast<double>(logPixels) / m_nLogPixels.load()) *
                  (static_cast<double>(horzRes) / m_nHorzRes.load());
    return static_cast<int32_t>(static_cast<int64_t>(n) * logPixels / m_nLogPixels.load());
}

HCURSOR CVQViewState::GetToolCursor(uint32_t code) {
    // The window layer knows the arrow, the sizing and the move cursors; the
    // other system shapes show the arrow.
    switch (code & 0xFFFF) {
        case 1:
        case 2:
        case 3:
        case 6:
            return ui::LoadCursorW(0, IDC_ARROW);
        case 4:
            return ui::LoadCursorW(0, IDC_SIZENS);
        case 5:
            return ui::LoadCursorW(0, IDC_SIZEWE);
        default:
            return ui::LoadCursorW(0, IDC_SIZEALL);
    }
}

VQWindowState CVQViewState::WindowState(HWND window) {
    VQWindowState state;
    if (!window || !ui::IsWindow(window)) return state;
    state.exists = true;
    state.visible = ui::IsWindowVisible(window) != 0;
    state.enabled = ui::IsWindowEnabled(window) != 0;
    ui::GetClientRect(window, &state.client);
    ui::GetWindowRect(window, &state.screen);
    if (m_Links.backColour) state.backColour = m_Links.backColour(window);
    return state;
}

POINT CVQViewState::CursorPos() {
    POINT point;
    ui::GetCursorPos(&point);
    return point;
}
