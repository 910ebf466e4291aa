#include "app/gui/widger/show/scroll_bars.h"

#include <algorithm>
#include <cmath>

#include "app/gui/widger/widget_table.h"
#include "platform/ui/input_state.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;

namespace {

constexpr uint32_t kInfoSize = 28;  // the record size Windows defines
constexpr int32_t kVert = static_cast<int32_t>(SB_VERT);
constexpr int32_t kHorz = static_cast<int32_t>(SB_HORZ);

int32_t Thickness() {
    return ui::GetSystemMetrics(SM_CXHSCROLL);
}

}  // namespace

CVQScrollBars::CVQScrollBars(const CVQWidgetTable& table, Hooks hooks)
    : m_Table(table), m_Hooks(std::move(hooks)) {}

CVQScroller& CVQScrollBars::FindScroller(HWND window) {
    int32_t freeSlot = -1;
    for (size_t i = 0; i < m_Scrollers.size(); ++i) {
        if (m_Scrollers[i].hWnd == window) return m_Scrollers[i];
        if (!m_Scrollers[i].hWnd) freeSlot = static_cast<int32_t>(i);
    }
    if (freeSlot < 0) {
        m_Scrollers.emplace_back();
        freeSlot = static_cast<int32_t>(m_Scrollers.size()) - 1;
    }
    CVQScroller& record = m_Scrollers[static_cast<size_t>(freeSlot)];
    record = CVQScroller{};
    record.hWnd = window;
    return record;
}

void CVQScrollBars::ReleaseScroller(HWND window) {
    if (!Skinned()) return;
    for (CVQScroller& s : m_Scrollers)
        if (s.hWnd == window) s = CVQScroller{};
}

int32_t CVQScrollBars::GetScrollPos(HWND window, int32_t bar) {
    if (!Skinned()) {
        ui::SCROLLINFO info;
        info.fMask = SIF_POS;
        return ui::GetScrollInfo(window, bar, &info) ? info.nPos : 0;
    }
    ui::SCROLLINFO& info = Bar(FindScroller(window), bar);
    const int32_t top = info.nMax - static_cast<int32_t>(info.nPage);
    info.nPos = std::max(info.nMin, std::min(info.nPos, top));
    return info.nPos;
}

int32_t CVQScrollBars::SetScrollPos(HWND window, int32_t bar, int32_t position) {
    if (!Skinned()) {
        ui::SCROLLINFO info;
        info.fMask = SIF_POS;
        ui::GetScrollInfo(window, bar, &info);
        const int32_t previous = info.nPos;
        info.fMask = SIF_POS;
        info.nPos = position;
        ui::SetScrollInfo(window, bar, &info, 1);
        return previous;
    }
    ui::SCROLLINFO& info = Bar(FindScroller(window), bar);
    const int32_t previous = info.nPos;
    info.nPos = position;
    return previous;
}

void CVQScrollBars::GetScrollRange(HWND window, int32_t bar, int32_t* minimum, int32_t* maximum) {
    if (!Skinned()) {
        ui::SCROLLINFO info;
        info.fMask = SIF_RANGE;
        ui::GetScrollInfo(window, bar, &info);
        if (minimum) *minimum = info.nMin;
        if (maximum) *maximum = info.nMax;
        return;
    }
    const ui::SCROLLINFO& info = Bar(FindScroller(window), bar);
    if (minimum) *minimum = info.nMin;
    if (maximum) *maximum = info.nMax - static_cast<int32_t>(info.nPage);
}

int32_t CVQScrollBars::SetScrollInfo(HWND window, int32_t bar, const ui::SCROLLINFO& info,
                                     bool redraw) {
    if (!Skinned()) return ui::SetScrollInfo(window, bar, &info, redraw ? 1 : 0);
    ui::SCROLLINFO& stored = Bar(FindScroller(window), bar);
    if (info.fMask & SIF_PAGE) stored.nPage = info.nPage;
    if (info.fMask & SIF_RANGE) {
        stored.nMin = info.nMin;
        stored.nMax = info.nMax;
    }
    stored.cbSize = kInfoSize;
    return stored.nPos;
}

bool CVQScrollBars::GetScrollInfo(HWND window, int32_t bar, ui::SCROLLINFO* info) {
    if (!info) return false;
    if (!Skinned()) return ui::GetScrollInfo(window, bar, info) != 0;
    *info = Bar(FindScroller(window), bar);
    const int32_t top = info->nMax - static_cast<int32_t>(info->nPage);
    info->nPos = std::max(info->nMin, std::min(info->nPos, top));
    // Never an empty range: the thumb arithmetic divides by it.
    info->nMax = std::max(info->nMax, info->nMin + 1);
    return true;
}

void CVQScrollBars::ShowScrollBar(HWND window, int32_t bar, bool show) {
    if (!Skinned()) ui::ShowScrollBar(window, bar, show ? 1 : 0);
}

SIZE CVQScrollBars::VisibleBars(int32_t panel) const {
    SIZE bars{0, 0};
    if (!m_Table.IsIndex(panel)) return bars;
    const CVQWid& box = m_Table.Wid(panel);
    if (box.m_nValueA & kNoSkinnedBars) return bars;
    const int32_t first = box.m_nFirstChild;
    if (first <= 0 || !m_Table.IsIndex(first)) return bars;
    const CVQWid& content = m_Table.Wid(first);
    const int32_t margin = m_Hooks.margin ? m_Hooks.margin() : 0;
    const int32_t s = Thickness();
    for (int32_t round = 0; round < 2; ++round) {
        if ((box.m_nValueA & kScrollsVertically) &&
            box.m_nHeight - bars.cy < content.m_nHeight + margin)
            bars.cx = s;
        if ((box.m_nValueA & kScrollsHorizontally) &&
            box.m_nWidth - bars.cx < content.m_nWidth + margin)
            bars.cy = s;
    }
    return bars;
}

int32_t CVQScrollBars::PressBar(HWND window, int32_t bar, int32_t along, int32_t length, int32_t s,
                                POINT at) {
    if (along < s) return kFirstArrow;
    if (along > length - s) return kSecondArrow;
    ui::SCROLLINFO info;
    GetScrollInfo(window, bar, &info);
    const int32_t range = info.nMax - info.nMin;
    const int32_t track = length - 2 * s;
    const int32_t thumb = static_cast<int32_t>(static_cast<int64_t>(track) *
                                               static_cast<int64_t>(info.nPage) / range);
    const int32_t start = static_cast<int32_t>(static_cast<int64_t>(track) * info.nPos / range) + s;
    if (along < start) return kPageBefore;
    if (along > start + thumb) return kPageAfter;
    m_nDragPart = kThumb;
    m_Press = at;
    m_nDragStart = info.nPos;
    // A page as large as the range leaves no travel: the scale stays 1.
    const int32_t travel = range - static_cast<int32_t>(info.nPage);
    m_fDragScale = travel != 0 ? static_cast<double>(track - thumb) / travel : 0.0;
    if (m_fDragScale == 0.0) m_fDragScale = 1.0;
    m_nDragMin = info.nMin;
    m_nDragMax = info.nMax - static_cast<int32_t>(info.nPage) + 1;
    m_nPressedPart = kThumb;
    if (m_Hooks.redraw) m_Hooks.redraw(window);
    return -1;
}

bool CVQScrollBars::OnPanelMouse(HWND window, int32_t panel, UINT message) {
    if (!Skinned() || message == WM_SETCURSOR || !m_Table.IsIndex(panel)) return false;
    const CVQWid& box = m_Table.Wid(panel);
    if ((box.m_nValueA & kNoSkinnedBars) || box.m_nFirstChild <= 0) return false;
    POINT at = m_Hooks.cursor ? m_Hooks.cursor() : POINT{0, 0};
    ui::ScreenToClient(window, &at);
    int32_t part = -1, position = 0;
    if (message == WM_MOUSEMOVE) {
        if (m_nDragPart < 0) return false;
        const int32_t moved = m_nBarMessage == WM_HSCROLL ? at.x - m_Press.x : at.y - m_Press.y;
        // Limited before rounding: over a long range a far drag is more
        // scroll units than an integer holds.
        double target = m_nDragStart + moved / m_fDragScale;
        target = std::max<double>(m_nDragMin, std::min<double>(target, m_nDragMax));
        position = static_cast<int32_t>(std::lround(target));
        position = std::max(m_nDragMin, std::min(position, m_nDragMax));
        part = m_nDragPart;
    } else if (message == WM_LBUTTONDOWN) {
        m_hPressed = window;
        const SIZE bars = VisibleBars(panel);
        const int32_t s = Thickness();
        if (bars.cx && at.x >= box.m_nWidth - s) {
            m_nBarMessage = WM_VSCROLL;
            part = PressBar(window, kVert, at.y, box.m_nHeight, s, at);
        } else if (bars.cy && at.y >= box.m_nHeight - s) {
            m_nBarMessage = WM_HSCROLL;
            part = PressBar(window, kHorz, at.x, box.m_nWidth, s, at);
        }
    } else if (message == WM_LBUTTONUP) {
        m_nDragPart = m_nPressedPart = -1;
        if (m_hPressed && m_Hooks.redraw) m_Hooks.redraw(m_hPressed);
        m_hPressed = 0;
        return false;
    }
    if (part < 0) return false;
    m_nPressedPart = m_nLastPart = part;
    if (m_Hooks.scroll) m_Hooks.scroll(window, m_nBarMessage, part, position);
    if (m_Hooks.redraw) m_Hooks.redraw(window);
    return true;
}

void CVQScrollBars::RepeatScroll() {
    if (!m_hPressed || m_nPressedPart < 0 || m_nPressedPart == kThumb) return;
    if (m_Hooks.scroll) m_Hooks.scroll(m_hPressed, m_nBarMessage, m_nPressedPart, 0);
    if (m_Hooks.redraw) m_Hooks.redraw(m_hPressed);
}

bool CVQScrollBars::OnSeparatorMouse(HWND window, int32_t separator, UINT message) {
    if (!m_Table.IsIndex(separator)) return false;
    const CVQWid& line = m_Table.Wid(separator);
    if (line.m_nKind != VQW_KIND_SEPARATOR || !line.HasCommand()) return false;
    // A line at least as wide as high is dragged up and down.
    ui::SetCursor(ui::LoadCursorW(0, line.m_nWidth >= line.m_nHeight ? IDC_SIZENS : IDC_SIZEWE));
    if (message != WM_SETCURSOR && m_Hooks.activate) m_Hooks.activate(window, message);
    return true;
}
