// Control windows the skin paints: combo boxes get a skinned arrow area,
// spinners and sliders are drawn whole from the skin's pictures, scrolled
// panels draw their skinned scroll bars. Each window keeps its own previous
// procedure, so every message the skin does not answer reaches its class.
#include <memory>

#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr COLORREF kComboUnder = 0xFF960A;
constexpr COLORREF kPanelUnder = 0xFF9664;

// Paints into a memory bitmap of the rectangle's size (its origin at the
// rectangle's top left) and copies it to the window once, so nothing shows
// half drawn.
template <class Paint>
void PaintOffscreen(HDC dc, const RECT& place, Paint paint) {
    const int32_t width = place.right - place.left, height = place.bottom - place.top;
    if (width <= 0 || height <= 0) return;
    HDC memory = ui::CreateCompatibleDC(dc);
    const HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, width, height);
    const HGDIOBJ old = ui::SelectObject(memory, bitmap);
    paint(memory, RECT{0, 0, width, height});
    ui::BitBlt(dc, place.left, place.top, width, height, memory, 0, 0, SRCCOPY);
    ui::SelectObject(memory, old);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(memory);
}

// The gradient is moved by the strip's left to match the whole control.
void PaintComboStrip(CVQSkin& skin, HWND window, HDC dc, int32_t widget, const RECT& strip) {
    PaintOffscreen(dc, strip, [&](HDC memory, const RECT& area) {
        ui::SetBkColor(memory, kComboUnder);
        skin.DrawOrFill(window, memory, area, widget, 0, 0, 0, 0, 0, -strip.left);
        skin.DrawComboArrow(window, memory, widget, area);
    });
}

}  // namespace

void CVQWidgetPainting::SubclassSkinned(HWND window, int32_t kind) {
    SyncLook();
    if (!window || !m_pState->skin.SubclassesKind(kind)) return;
    auto previous = std::make_shared<ui::WNDPROC>();
    *previous = ui::SubclassWindow(window, [previous, kind](HWND hwnd, UINT message, WPARAM wParam,
                                                            LPARAM lParam) {
        // The window may outlive the widget system that made it.
        CVQWidger* widger = VQWidger();
        LRESULT answer = 0;
        if (widger && widger->Painting().SkinWindowMessage(hwnd, kind, message, *previous, answer))
            return answer;
        return ui::CallWindowProcW(*previous, hwnd, message, wParam, lParam);
    });
}

bool CVQWidgetPainting::SkinWindowMessage(HWND window, int32_t kind, UINT message,
                                          const ui::WNDPROC& previous, LRESULT& answer) {
    CVQSkin& skin = m_pState->skin;
    const int32_t widget = m_Table.WidgetOfWindow(window);
    const bool panel = kind == VQW_KIND_SCROLL;
    const bool drawnWhole = kind == VQW_KIND_SPINNER || kind == VQW_KIND_SLIDER;
    answer = 0;
    switch (message) {
        case WM_NCCALCSIZE:
            return panel;
        case WM_ERASEBKGND:
            answer = 1;
            return drawnWhole;
        case WM_DESTROY:
            if (panel) ScrollBars().ReleaseScroller(window);
            return false;
        case WM_LBUTTONDOWN:
            if (!panel) skin.SetPressedWindow(window);
            return false;
        case WM_LBUTTONUP:
            if (!panel) skin.SetPressedWindow(0);
            return false;
        case WM_PAINT:
            break;
        default:
            return false;
    }
    SyncLook();
    RECT client{};
    ui::GetClientRect(window, &client);
    if (kind == VQW_KIND_COMBO || kind == VQW_KIND_EDIT_COMBO) {
        // The control paints itself, then its arrow strip is painted over.
        ui::CallWindowProcW(previous, window, WM_PAINT, 0, 0);
        PAINTSTRUCT paint;
        HDC dc = ui::BeginPaint(window, &paint);
        if (dc) {
            const RECT strip{client.right - ui::GetSystemMetrics(SM_CYHSCROLL) - 2, client.top,
                             client.right, client.bottom};
            PaintComboStrip(skin, window, dc, widget, strip);
        }
        ui::EndPaint(window, &paint);
        return true;
    }
    PAINTSTRUCT paint;
    HDC dc = ui::BeginPaint(window, &paint);
    if (!dc) return true;
    if (panel) {
        HBRUSH under = CachedBrush(kPanelUnder);
        ui::FillRect(dc, &client, under);
        skin.DrawOrFill(window, dc, client, widget, 0, 0, 0, 0, CVQSkin::kNoFill);
        const CVQScrollBars& bars = ScrollBars();
        if (m_Table.IsIndex(widget) &&
            !(m_Table.Wid(widget).m_nValueA & CVQScrollBars::kNoSkinnedBars)) {
            const SIZE shown = bars.VisibleBars(widget);
            const int32_t s = ui::GetSystemMetrics(SM_CXHSCROLL);
            const auto pressedOf = [&](UINT barMessage) {
                return bars.PressedWindow() == window && bars.BarMessage() == barMessage
                           ? bars.PressedPart()
                           : -1;
            };
            ui::SCROLLINFO info;
            if (shown.cx) {
                ScrollBars().GetScrollInfo(window, SB_VERT, &info);
                skin.DrawScrollBar(
                    dc, {client.right - s, client.top, client.right, client.bottom - shown.cy},
                    info, pressedOf(WM_VSCROLL));
            }
            if (shown.cy) {
                ScrollBars().GetScrollInfo(window, SB_HORZ, &info);
                skin.DrawScrollBar(
                    dc, {client.left, client.bottom - s, client.right - shown.cx, client.bottom},
                    info, pressedOf(WM_HSCROLL));
            }
        }
    } else {
        // The client rectangle starts at 0, 0: the memory bitmap shares its
        // coordinates.
        PaintOffscreen(dc, client, [&](HDC memory, const RECT& area) {
            ui::SetBkColor(memory, GetBackColor(window));
            skin.DrawOrFill(window, memory, area, widget, 0);
            if (kind == VQW_KIND_SPINNER) {
                POINT cursor = m_Widger.Input().LastCursor();
                ui::ScreenToClient(window, &cursor);
                skin.DrawSpinner(window, memory, cursor);
            } else {
                skin.DrawSlider(window, memory);
            }
        });
    }
    ui::EndPaint(window, &paint);
    return true;
}
