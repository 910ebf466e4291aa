#include "app/view/drawer/hot_item.h"

#include <algorithm>
#include <cstdlib>

#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"

void CVQHotItem::Reset() {
    m_nState = 0;
    m_nCounter = 0;
    m_nItem = 0;
}

bool CVQHotItem::TrackItem(CVQDrawer* drawer, int32_t kind, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2, uint32_t flags, void* extra) {
    if (!drawer) return false;
    CVQViewState& view = drawer->View();
    const bool hotSpot = view.Links().trackText &&
                         view.Links().trackText(drawer, kind, x1, y1, x2, y2, flags, extra);
    Track(drawer, kind, x1, y1, x2, y2, flags);
    return hotSpot;
}

void CVQHotItem::Track(CVQDrawer* drawer, int32_t kind, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, uint32_t flags) {
    CVQViewState& view = drawer->View();
    const uint32_t hover = view.m_nHover.load();
    if (!(hover & VQH_TRACKING) || (hover & VQH_NO_TRACKING)) return;
    if ((flags & VQDB_NO_HOT_SPOT) && view.Links().hotSpotState &&
        view.Links().hotSpotState() == 16)
        return;

    ++m_nCounter;
    POINT mouse = view.CursorPos();
    if (!drawer->m_hWnd) return;
    const VQWindowState window = view.WindowState(drawer->m_hWnd);
    const RECT& screen = window.screen;
    if (!window.exists || mouse.x < screen.left || mouse.x >= screen.right ||
        mouse.y < screen.top || mouse.y >= screen.bottom)
        return;
    mouse.x -= screen.left, mouse.y -= screen.top;

    RECT box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    bool hit = false;
    uint32_t kindBit = 0;
    const VQStyleSlot* slot = nullptr;
    auto inside = [&](const RECT& r) {
        return mouse.x >= r.left && mouse.x <= r.right && mouse.y >= r.top && mouse.y <= r.bottom;
    };
    if (kind == VQDB_TRACK) {
        hit = inside(box);
        slot = &drawer->m_Slots[VQST_FONT];
        kindBit = VQH_TEXT;
    } else if (kind == VQDB_FILL) {
        hit = inside(box);
    } else {
        const RECT near{box.left - 3, box.top - 3, box.right + 3, box.bottom + 3};
        if (inside(near)) {
            // The line through the segment crosses the 7 x 7 box around the mouse
            // when the box's corners do not all lie on one side of it.
            const double dx = x2 - x1, dy = y2 - y1;
            int32_t sides = 0;
            for (int32_t cx : {-3, 3})
                for (int32_t cy : {-3, 3}) {
                    const double cross = dx * (mouse.y + cy - y1) - dy * (mouse.x + cx - x1);
                    sides |= cross > 0 ? 1 : (cross < 0 ? 2 : 3);
                }
            hit = sides == 3 || (dx == 0 && dy == 0);
        }
        slot = &drawer->m_Slots[VQST_PEN];
        kindBit = VQH_LINE;
        // Horizontal and vertical segments are widened across their direction.
        if (y1 == y2) box.top -= 3, box.bottom += 3;
        if (x1 == x2) box.left -= 3, box.right += 3;
    }

    if (hit) {
        if (slot) {
            view.m_HoverColour = slot->colour;
            view.m_nHoverColourDefault = slot->defColour;
            view.m_HoverStyle = slot->style;
            view.m_nHoverWidthDefault = slot->defWidth;
        }
        uint32_t bits = kindBit;
        if (flags & VQDB_ITEM_INTENSITY_UNIT) bits |= VQH_INTENSITY_UNIT;
        if (flags & VQDB_ITEM_SPECTRAL_UNIT) bits |= VQH_SPECTRAL_UNIT;
        view.m_nHover.fetch_and(~(VQH_INTENSITY_UNIT | VQH_SPECTRAL_UNIT));
        view.m_nHover.fetch_or(bits);
        if (view.Links().requestUpdate) view.Links().requestUpdate();
        m_nState = 1;
        m_nItem = m_nCounter;
        m_rcItem = box;
        return;
    }
    if (m_nState == 1) return;
    int32_t d;
    const bool beside = mouse.x < box.left || mouse.x > box.right;
    const int32_t horizontal = mouse.x < box.left ? box.left - mouse.x : mouse.x - box.right;
    const int32_t vertical = mouse.y < box.top ? box.top - mouse.y : mouse.y - box.bottom;
    const bool withinHeight = mouse.y >= box.top && mouse.y <= box.bottom;
    if (beside && (withinHeight || horizontal < vertical))
        d = horizontal;
    else
        d = std::max(vertical, 0);
    if (m_nState == 0 || d < m_nBest) m_nBest = d;
    m_nState = 2;
    m_ptMouse = mouse;
}

bool CVQHotItem::StillHot(const POINT* screenPoint, HWND wnd) {
    if (!screenPoint) return false;
    POINT p = *screenPoint;
    const VQWindowState window = CVQViewState::Current().WindowState(wnd);
    p.x -= window.screen.left, p.y -= window.screen.top;
    if (m_nState == 1) {
        const bool same = m_nItem == m_nLastItem;
        m_nLastItem = m_nItem;
        if (same && p.x >= m_rcItem.left && p.x <= m_rcItem.right && p.y >= m_rcItem.top &&
            p.y <= m_rcItem.bottom)
            return true;
    } else if (m_nState == 2) {
        const int32_t dx = p.x - m_ptMouse.x, dy = p.y - m_ptMouse.y;
        if (dx * dx + dy * dy < m_nBest * m_nBest) return true;
    }
    Reset();
    return false;
}
