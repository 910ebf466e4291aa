#include "app/view/drawer/hot_item.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"

namespace {

// Pixels may lie anywhere in 32 bits (a point far off screen): a box widened
// by a few pixels stops at the ends of the range instead of wrapping round.
int32_t Widened(int32_t v, int32_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + by, INT32_MIN, INT32_MAX));
}

// The distance in pixels from the mouse to an item's box that no item hit,
// in 64 bits and at most the largest 32-bit distance.
int32_t Distance(const RECT& box, POINT mouse) {
    const bool beside = mouse.x < box.left || mouse.x > box.right;
    const int64_t horizontal = mouse.x < box.left ? int64_t{box.left} - mouse.x
                                                  : int64_t{mouse.x} - box.right;
    const int64_t vertical =
        mouse.y < box.top ? int64_t{box.top} - mouse.y : int64_t{mouse.y} - box.bottom;
    const bool withinHeight = mouse.y >= box.top && mouse.y <= box.bottom;
    const int64_t d =
        beside && (withinHeight || horizontal < vertical) ? horizontal : std::max<int64_t>(vertical, 0);
    return static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
}

// A box widened by 3 pixels across each direction in which it is flat.
void WidenFlat(RECT& box, bool horizontal, bool vertical) {
    if (horizontal) box.top = Widened(box.top, -3), box.bottom = Widened(box.bottom, 3);
    if (vertical) box.left = Widened(box.left, -3), box.right = Widened(box.right, 3);
}

}  // namespace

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

bool CVQHotItem::Tracking(CVQDrawer* drawer, uint32_t flags) const {
    CVQViewState& view = drawer->View();
    const uint32_t hover = view.m_nHover.load();
    if (!(hover & VQH_TRACKING) || (hover & VQH_NO_TRACKING)) return false;
    return !((flags & VQDB_NO_HOT_SPOT) && view.Links().hotSpotState &&
             view.Links().hotSpotState() == 16);
}

bool CVQHotItem::MouseOver(CVQDrawer* drawer, POINT* mouse) const {
    CVQViewState& view = drawer->View();
    *mouse = view.CursorPos();
    if (!drawer->m_hWnd) return false;
    const VQWindowState window = view.WindowState(drawer->m_hWnd);
    const RECT& screen = window.screen;
    if (!window.exists || mouse->x < screen.left || mouse->x >= screen.right ||
        mouse->y < screen.top || mouse->y >= screen.bottom)
        return false;
    mouse->x -= screen.left, mouse->y -= screen.top;
    return true;
}

void CVQHotItem::Track(CVQDrawer* drawer, int32_t kind, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, uint32_t flags) {
    if (!Tracking(drawer, flags)) return;
    ++m_nCounter;
    POINT mouse;
    if (MouseOver(drawer, &mouse)) Measure(drawer, mouse, kind, x1, y1, x2, y2, flags);
}

bool CVQHotItem::WantsSegments(CVQDrawer* drawer) const {
    if (!drawer) return false;
    const CVQViewState& view = drawer->View();
    return (view.Links().trackText && !view.Links().trackTextOnly) || Tracking(drawer, 0);
}

void CVQHotItem::TrackPolyline(CVQDrawer* drawer, const POINT* points, int32_t count) {
    if (!drawer || !points || count < 2) return;
    CVQViewState& view = drawer->View();
    if (view.Links().trackText && !view.Links().trackTextOnly)
        for (int32_t i = 1; i < count; ++i)
            view.Links().trackText(drawer, 0, points[i - 1].x, points[i - 1].y, points[i].x,
                                   points[i].y, 0, nullptr);
    if (!Tracking(drawer, 0)) return;
    POINT mouse;
    if (!MouseOver(drawer, &mouse)) {
        m_nCounter += count - 1;
        return;
    }
    bool settled = false;  // the state is 1 or 2 for this mouse position
    for (int32_t i = 1; i < count; ++i) {
        ++m_nCounter;
        const POINT& a = points[i - 1];
        const POINT& b = points[i];
        if (settled) {
            // A segment too far from the mouse to be hit only lowers the
            // nearest distance, as Measure would: most of a long curve.
            RECT box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                     std::max(a.y, b.y)};
            if (mouse.x < Widened(box.left, -3) || mouse.x > Widened(box.right, 3) ||
                mouse.y < Widened(box.top, -3) || mouse.y > Widened(box.bottom, 3)) {
                if (m_nState == 1) continue;
                WidenFlat(box, a.y == b.y, a.x == b.x);
                m_nBest = std::min(m_nBest, Distance(box, mouse));
                continue;
            }
        }
        Measure(drawer, mouse, 0, a.x, a.y, b.x, b.y, 0);
        settled = true;
        // A hit sets a hover bit that ends tracking for the items after it.
        if (!Tracking(drawer, 0)) return;
    }
}

void CVQHotItem::Measure(CVQDrawer* drawer, POINT mouse, int32_t kind, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, uint32_t flags) {
    CVQViewState& view = drawer->View();
    RECT box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    bool hit = false;
    // A slanted segment's box is no place that keeps the hover: the mouse can
    // leave the line and stay inside it.
    bool slanted = false;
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
        const RECT near{Widened(box.left, -3), Widened(box.top, -3), Widened(box.right, 3),
                        Widened(box.bottom, 3)};
        if (inside(near)) {
            // The line through the segment crosses the 7 x 7 box around the mouse
            // when the box's corners do not all lie on one side of it.
            const double dx = double(x2) - x1, dy = double(y2) - y1;
            int32_t sides = 0;
            for (int32_t cx : {-3, 3})
                for (int32_t cy : {-3, 3}) {
                    const double cross = dx * (double(mouse.y) + cy - y1) -
                                         dy * (double(mouse.x) + cx - x1);
                    sides |= cross > 0 ? 1 : (cross < 0 ? 2 : 3);
                }
            hit = sides == 3 || (dx == 0 && dy == 0);
        }
        slot = &drawer->m_Slots[VQST_PEN];
        kindBit = VQH_LINE;
        slanted = x1 != x2 && y1 != y2;
        // Horizontal and vertical segments are widened across their direction.
        WidenFlat(box, y1 == y2, x1 == x2);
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
        if (!slanted) {
            m_nState = 1;
            m_nItem = m_nCounter;
            m_rcItem = box;
            return;
        }
    }
    if (m_nState == 1) return;
    // On a slanted segment no move of the mouse is known to keep it there.
    const int32_t d = hit ? 0 : Distance(box, mouse);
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
        // In 64 bits: an item or a mouse point far outside the window gives
        // distances whose squares do not fit 32 bits.
        const int64_t dx = int64_t(p.x) - m_ptMouse.x, dy = int64_t(p.y) - m_ptMouse.y;
        if (dx * dx + dy * dy < int64_t(m_nBest) * m_nBest) return true;
    }
    Reset();
    return false;
}
