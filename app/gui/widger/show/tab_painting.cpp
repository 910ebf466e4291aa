// Tab controls painted by the widget system: with skinned tabs every item is
// drawn by the tab item routine (the selected one last, so it overlaps its
// neighbours); otherwise the standard tabs, with the empty strip beside them
// in the panel's background instead of the control's grey.
#include <algorithm>
#include <array>
#include <memory>

#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"

namespace ui = kestrola::ui;

namespace {

constexpr COLORREF kTabHover = 0x9BFFFF;
constexpr int32_t kTabTextChars = 1024;
constexpr COLORREF kUnderShadow = 0x808080;
constexpr COLORREF kUnderLight = 0xFFFFFF;

RECT ItemRect(HWND window, int32_t item) {
    RECT rect{};
    ui::SendMessageW(window, TCM_GETITEMRECT, static_cast<WPARAM>(item),
                     reinterpret_cast<LPARAM>(&rect));
    return rect;
}

int32_t HotItem(HWND window) {
    TCHITTESTINFO test;
    ui::GetCursorPos(&test.pt);
    ui::ScreenToClient(window, &test.pt);
    return static_cast<int32_t>(
        ui::SendMessageW(window, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&test)));
}

void Line(HDC dc, int32_t left, int32_t right, int32_t y, COLORREF colour) {
    HPEN pen = ui::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = ui::SelectObject(dc, pen);
    ui::MoveToEx(dc, left, y, nullptr);
    ui::LineTo(dc, right, y);
    ui::SelectObject(dc, old);
    ui::DeleteObject(pen);
}

}  // namespace

void CVQWidgetPainting::SubclassTabControl(HWND window) {
    auto previous = std::make_shared<ui::WNDPROC>();
    *previous = ui::SubclassWindow(
        window, [previous](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            // The window may outlive the widget system that made it.
            CVQWidger* widger = VQWidger();
            if (message != WM_PAINT || !widger)
                return ui::CallWindowProcW(*previous, hwnd, message, wParam, lParam);
            widger->Painting().PaintTabControl(
                hwnd, [&] { ui::CallWindowProcW(*previous, hwnd, message, 0, 0); });
            return LRESULT{0};
        });
}

void CVQWidgetPainting::PaintTabControl(HWND window, const std::function<void()>& standard) {
    SyncLook();
    RECT client{};
    ui::GetClientRect(window, &client);
    const auto count = static_cast<int32_t>(ui::SendMessageW(window, TCM_GETITEMCOUNT, 0, 0));
    int32_t lowest = 0, rightmost = 0;
    for (int32_t i = 0; i < count; ++i) {
        const RECT item = ItemRect(window, i);
        lowest = std::max(lowest, static_cast<int32_t>(item.bottom));
        rightmost = std::max(rightmost, static_cast<int32_t>(item.right));
    }
    if (!(m_Widger.Build().SkinMode() & VQSKIN_OWNER_TABS)) {
        if (standard) standard();
        PAINTSTRUCT paint;
        HDC dc = ui::BeginPaint(window, &paint);
        const RECT beside{rightmost, client.top, client.right, std::max(lowest, int32_t{3})};
        if (dc && beside.right > beside.left)
            ui::FillRect(dc, &beside, CachedBrush(GetBackColor(window)));
        ui::EndPaint(window, &paint);
        return;
    }
    PAINTSTRUCT paint;
    HDC dc = ui::BeginPaint(window, &paint);
    if (!dc) return;
    // Everything but the items shows the panel behind the control.
    ui::FillRect(dc, &client, CachedBrush(GetBackColor(window)));
    HGDIOBJ oldFont = ui::SelectObject(dc, m_Widger.Build().Font(0));
    const auto selected = static_cast<int32_t>(ui::SendMessageW(window, TCM_GETCURSEL, 0, 0));
    const int32_t hot = HotItem(window);
    std::array<char16_t, kTabTextChars> text{};
    const auto drawItem = [&](int32_t i) {
        RECT rect = ItemRect(window, i);
        if (i != selected) rect = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
        TCITEMW item;
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        item.cchTextMax = kTabTextChars;
        text[0] = 0;
        ui::SendMessageW(window, TCM_GETITEM, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&item));
        ui::SelectClipRect(dc, &rect);
        m_pState->painter.DrawTabItem({window, dc, rect}, i == selected, i == hot, kTabHover,
                                      text.data());
        ui::SelectClipRect(dc, nullptr);
    };
    for (int32_t i = count - 1; i >= 0; --i)
        if (i != selected) drawItem(i);
    if (selected >= 0 && selected < count) drawItem(selected);
    if (count > 0) {
        Line(dc, client.left, client.right, lowest, kUnderShadow);
        Line(dc, client.left, client.right, lowest + 1, kUnderLight);
    }
    ui::SelectObject(dc, oldFont);
    ui::EndPaint(window, &paint);
}
