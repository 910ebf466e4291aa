#include "app/gui/widger/help/closing_splash.h"

#include "platform/os/clock.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr const char16_t* kClass = u"VQSplash";

// What the window procedure paints: one splash at a time.
struct SplashWindow {
    HWND window = 0;
    HFONT font = 0;
    std::u16string text;
};

SplashWindow& Splash() {
    static SplashWindow splash;
    return splash;
}

LRESULT SplashProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = ui::BeginPaint(window, &paint);
            if (dc) {
                RECT client{};
                ui::GetClientRect(window, &client);
                HGDIOBJ old = Splash().font ? ui::SelectObject(dc, Splash().font) : 0;
                ui::SetBkMode(dc, TRANSPARENT);
                ui::SetTextColor(dc, CVQClosingSplash::kInk);
                ui::DrawTextW(dc, Splash().text.c_str(), -1, &client,
                              DT_SINGLELINE | DT_CENTER | DT_VCENTER);
                if (old) ui::SelectObject(dc, old);
            }
            ui::EndPaint(window, &paint);
            return 0;
        }
        case WM_LBUTTONDOWN:
            ui::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            if (Splash().window == window) Splash().window = 0;
            break;
        default:
            break;
    }
    return ui::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

CVQClosingSplash::CVQClosingSplash(Hooks hooks) : m_Hooks(std::move(hooks)) {
    if (!m_Hooks.now) m_Hooks.now = [] { return kestrola::os::tickCount(); };
}

CVQClosingSplash::~CVQClosingSplash() {
    Stop();
}

void CVQClosingSplash::Start(bool embedded) {
    if (embedded || m_bRunning) return;
    ui::RegisterWindowClass(kClass, SplashProc, static_cast<int32_t>(kBack), CS_DBLCLKS);
    m_bRunning = true;
    m_bShownOnce = false;
    m_nStart = m_Hooks.now();
}

void CVQClosingSplash::Tick() {
    if (!m_bRunning) return;
    if (!m_bShownOnce) {
        if (m_Hooks.now() - m_nStart <= kDelayMs) return;
        m_bShownOnce = true;
        Show();
    }
    // Nothing pumps the queue meanwhile: the splash paints itself now.
    if (const HWND window = Splash().window)
        ui::RedrawWindow(window, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CVQClosingSplash::Stop() {
    m_bRunning = false;
    SplashWindow& splash = Splash();
    if (splash.window && ui::IsWindow(splash.window)) ui::DestroyWindow(splash.window);
    splash.window = 0;
}

HWND CVQClosingSplash::Window() const {
    return m_bRunning ? Splash().window : HWND(0);
}

void CVQClosingSplash::Show() {
    SplashWindow& splash = Splash();
    splash.text = m_Hooks.translate ? m_Hooks.translate(kText) : u"";
    if (splash.text.empty()) splash.text = u"Kestrola is closing, please wait...";
    splash.font = m_Hooks.font ? m_Hooks.font() : 0;
    HDC dc = ui::CreateCompatibleDC(0);
    HGDIOBJ old = splash.font ? ui::SelectObject(dc, splash.font) : 0;
    SIZE text{0, 0};
    ui::GetTextExtentPoint32W(dc, splash.text.c_str(), static_cast<int32_t>(splash.text.size()),
                              &text);
    if (old) ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    const int32_t width = text.cx + 2 * text.cy, height = 3 * text.cy;

    const RECT work = ui::GetWorkArea();
    int32_t x = (work.left + work.right - width) / 2;
    const int32_t y = (work.top + work.bottom - height) / 2;
    // Two monitors side by side: between the primary's right edge and the work area's.
    const auto monitors = ui::GetMonitorRects();
    if (monitors.size() > 1 && monitors.front().right < work.right)
        x = monitors.front().right + (work.right - monitors.front().right - width) / 2;

    splash.window = ui::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClass,
                                        splash.text.c_str(), WS_POPUP | WS_VISIBLE, x, y, width,
                                        height, 0, 0);
    if (splash.window) ++m_nShown;
}
