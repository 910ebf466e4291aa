// Scroll panels: the content (the panel's first child) is moved to minus the
// scroll position, which is kept as a pair of floats in the panel's node.
#include <algorithm>
#include <cstdlib>

#include "app/gui/widger/layout/layout_state.h"
#include "app/gui/widger/pass/update_pass.h"
#include "app/gui/widger/show/scroll_bars.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/screen.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/window.h"
#include "sdk/vq_int_range.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kRecheck = -12345;

VQPoint StoredPosition(CVQWidgetTable& table, int32_t panel) {
    CVQVar* node = table.BoundNode(panel);
    return node ? node->GetPoint() : VQPoint{};
}

int32_t Offset(bool scrolls, float stored, int32_t content, int32_t room, bool centre) {
    // The stored position comes from the settings: NaN or a float past the integers saturates.
    if (scrolls) return -std::clamp(VQClampToInt32(stored), 0, std::max(content - room, 0));
    if (centre && content < room) return (room - content) / 2;
    return 0;
}

bool IsScrollCode(int32_t code) {
    return code >= static_cast<int32_t>(SB_LINEUP) && code <= static_cast<int32_t>(SB_BOTTOM);
}

}  // namespace

// Skinned bars take no room from the window, so its frame says nothing:
// with them only content that fits needs no second look.
bool CVQWidgetLayout::NothingToRecheck(int32_t panel, HWND panelWindow) {
    if (m_Widger.Build().SkinMode() & VQSKIN_SCROLL_BARS) {
        const SIZE bars = m_Widger.Painting().ScrollBars().VisibleBars(panel);
        return bars.cx == 0 && bars.cy == 0;
    }
    RECT outer, client;
    ui::GetWindowRect(panelWindow, &outer);
    ui::GetClientRect(panelWindow, &client);
    return std::abs((outer.right - outer.left) - client.right) < 7;
}

VQScrollFit VQFitScrollPanel(CVQWidgetTable& table, int32_t panel, SIZE content, SIZE client) {
    VQScrollFit fit;
    const auto options = static_cast<uint32_t>(table.Wid(panel).m_nValueA);
    if (options & VQSP_NO_BARS) return fit;
    const int32_t barWidth = ui::GetSystemMetrics(SM_CXHSCROLL);
    const int32_t barHeight = ui::GetSystemMetrics(SM_CYHSCROLL);
    // Each bar takes room from the other direction, so both are decided twice.
    const int32_t rounds = (options & VQSP_SCROLL_X) && (options & VQSP_SCROLL_Y) ? 2 : 1;
    for (int32_t round = 0; round < rounds; ++round) {
        if (options & VQSP_SCROLL_X)
            fit.horizontal = content.cx > client.cx - (fit.vertical ? barWidth : 0);
        if (options & VQSP_SCROLL_Y)
            fit.vertical = content.cy > client.cy - (fit.horizontal ? barHeight : 0);
    }
    const VQPoint stored = StoredPosition(table, panel);
    const int32_t roomX = client.cx - (fit.vertical ? barWidth : 0);
    const int32_t roomY = client.cy - (fit.horizontal ? barHeight : 0);
    const bool centre = (options & VQSP_CENTRE) != 0;
    fit.offset.x = Offset(fit.horizontal, stored.x, content.cx, roomX, centre);
    fit.offset.y = Offset(fit.vertical, stored.y, content.cy, roomY, centre);
    return fit;
}

void CVQWidgetLayout::UpdateScrollBars(int32_t panel, bool reapply) {
    CVQWidgetTable& t = m_Table;
    if (!t.IsIndex(panel) || t.Wid(panel).m_nKind != VQW_KIND_SCROLL || !t.Wid(panel).m_hWnd)
        return;
    const CVQWid& box = t.Wid(panel);
    const int32_t first = box.m_nFirstChild;
    const SIZE content = t.IsIndex(first) && first > 0
                             ? SIZE{t.Wid(first).m_nWidth, t.Wid(first).m_nHeight}
                             : SIZE{0, 0};
    const SIZE outer{box.m_nWidth, box.m_nHeight};
    const VQScrollFit fit = VQFitScrollPanel(t, panel, content, outer);
    const SIZE room{outer.cx - (fit.vertical ? ui::GetSystemMetrics(SM_CXHSCROLL) : 0),
                    outer.cy - (fit.horizontal ? ui::GetSystemMetrics(SM_CYHSCROLL) : 0)};
    const VQPoint stored = StoredPosition(t, panel);
    const bool shown[2] = {fit.horizontal, fit.vertical};
    const int32_t sizes[2] = {content.cx, content.cy};
    const int32_t pages[2] = {room.cx, room.cy};
    const float positions[2] = {stored.x, stored.y};
    for (int32_t bar : {SB_HORZ, SB_VERT}) {
        ui::SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = std::max(sizes[bar] - 1, 0);
        info.nPage = static_cast<uint32_t>(std::max(pages[bar], 0));
        info.nPos = VQClampToInt32(positions[bar]);
        // Through the scroll-bar service: skinned bars keep their state there.
        CVQScrollBars& bars = m_Widger.Painting().ScrollBars();
        bars.SetScrollInfo(box.m_hWnd, bar, info, true);
        bars.SetScrollPos(box.m_hWnd, bar, info.nPos);
        bars.ShowScrollBar(box.m_hWnd, bar, shown[bar]);
    }
    if (reapply && t.IsIndex(first) && first > 0 && t.Wid(first).m_hWnd) {
        CVQWid& child = t.Wid(first);
        child.m_x = fit.offset.x;
        child.m_y = fit.offset.y;
        ui::MoveWindow(child.m_hWnd, child.m_x, child.m_y, child.m_nWidth, child.m_nHeight, 1);
    }
}

bool CVQWidgetLayout::ScrollPanel(HWND panelWindow, UINT message, int32_t code, int32_t position) {
    CVQWidgetTable& t = m_Table;
    const int32_t panel = t.WidgetOfWindow(panelWindow);
    if (panel < 0 || t.Wid(panel).m_nKind != VQW_KIND_SCROLL) return false;
    if (message != WM_HSCROLL && message != WM_VSCROLL) return false;
    if (position == kRecheck && !IsScrollCode(code)) {
        if (NothingToRecheck(panel, panelWindow)) return false;
        UpdateScrollBars(panel, true);
        return false;
    }
    const int32_t bar = message == WM_HSCROLL ? SB_HORZ : SB_VERT;
    ui::SCROLLINFO info;
    info.fMask = SIF_ALL;
    CVQScrollBars& bars = m_Widger.Painting().ScrollBars();
    if (!bars.GetScrollInfo(panelWindow, bar, &info)) return false;
    RECT client;
    ui::GetClientRect(panelWindow, &client);
    const int32_t page = bar == SB_HORZ ? client.right : client.bottom;
    const int32_t highest = std::max(info.nMax + 1 - static_cast<int32_t>(info.nPage), 0);
    int32_t at = info.nPos;
    switch (static_cast<uint32_t>(code)) {
        case SB_LINEUP:
            at -= 1;
            break;
        case SB_LINEDOWN:
            at += 1;
            break;
        case SB_PAGEUP:
            at -= page / 16;
            break;
        case SB_PAGEDOWN:
            at += page / 16;
            break;
        case SB_TOP:
            at = 0;
            break;
        case SB_BOTTOM:
            at = highest;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            at = position;
            break;
        default:
            return false;
    }
    at = std::clamp(at, 0, highest);
    const bool moved = at != info.nPos;
    // The part scrolled is handed out once to the panel that asks for it on
    // its next build (general call 83): a row or column panel steps by its
    // own units on a line up or down.
    m_Widger.Pass().SetLastScrollPart(code);
    bars.SetScrollPos(panelWindow, bar, at);
    if (CVQVar* node = t.BoundNode(panel)) {
        VQPoint stored = node->GetPoint();
        (bar == SB_HORZ ? stored.x : stored.y) = static_cast<float>(at);
        node->SetPoint(stored);
    }
    const int32_t first = t.Wid(panel).m_nFirstChild;
    if (first > 0 && t.IsIndex(first) && t.Wid(first).m_hWnd) {
        CVQWid& child = t.Wid(first);
        (bar == SB_HORZ ? child.m_x : child.m_y) = -at;
        // Scrolling only moves the content: its window keeps the size the
        // placement gave it (cut to leave skinned bars their room).
        RECT now{};
        ui::GetWindowRect(child.m_hWnd, &now);
        ui::MoveWindow(child.m_hWnd, child.m_x, child.m_y, now.right - now.left,
                       now.bottom - now.top, 1);
    }
    if (t.Wid(panel).m_nOptions2 & VQWO2_SCROLL_UPDATES) m_Widger.RequestUpdate();
    return moved;
}
