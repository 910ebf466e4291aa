#include "app/gui/widger/input/area_hot_spots.h"

#include <cstdlib>

#include "platform/os/win_constants.h"
#include "sdk/name_key.h"

namespace {

constexpr int32_t kTextItem = 6;
constexpr uint32_t kHotFlags = 0x4F000;
constexpr uint32_t kQuickFormatItem = 0x40000;

// Core state bit 1 without bit 2: the titles and the first scale stay plain.
bool TitlesLocked(uint32_t coreState) {
    return (coreState & 2) && !(coreState & 4);
}

}  // namespace

void CVQAreaHotSpots::Reset(int32_t mode) {
    if (mode & 1) {
        m_Spots[4] = m_Spots[6];
        m_Spots[5] = m_Spots[7];
    }
    m_nTextFlags = 0;
    m_nExtraItems = 0;
}

bool CVQAreaHotSpots::TrackText(const PaintContext& paint, int32_t itemType, const RECT& rect,
                                uint32_t itemFlags) {
    if (itemType != kTextItem || !(paint.paintFlags & 8)) return false;
    if (paint.area != m_hArea) {
        m_hArea = paint.area;
        m_Spots.fill(RECT{});
    }
    if ((paint.style & 2) && !(paint.style & 0x200000)) return false;
    if (paint.mode & 3) return false;
    if (!(paint.paintFlags & 1)) return false;
    if ((itemFlags & kQuickFormatItem) && !paint.quickFormat) return false;
    if (TitlesLocked(paint.coreState) && (itemFlags & 0x3000)) return false;
    if (!(itemFlags & kHotFlags)) return false;

    int32_t spot = 0;
    if (itemFlags & kQuickFormatItem) {
        spot = kPlainSpots +
               (m_nExtraItems < kSpots - kPlainSpots ? m_nExtraItems : kSpots - 1 - kPlainSpots);
        ++m_nExtraItems;
    } else if (itemFlags & 0x4000) {
        spot = (m_nTextFlags & 1) ? 6 : 2;
        m_nTextFlags |= 1;
    } else if (itemFlags & 0x8000) {
        spot = (m_nTextFlags & 2) ? 7 : 3;
        m_nTextFlags |= 2;
    } else if (itemFlags & 0x2000) {
        spot = 1;
    }
    m_Spots[static_cast<size_t>(spot)] = rect;
    if ((spot == 6 && Equal(m_Spots[6], m_Spots[4])) ||
        (spot == 7 && Equal(m_Spots[7], m_Spots[5])))
        return false;
    return Contains(rect, m_Mouse);
}

bool CVQAreaHotSpots::OnMouseMove(HWND area, uint32_t style, bool quickFormat, uint32_t coreState,
                                  POINT point, uint32_t message, bool* openQuickFormat) {
    if (openQuickFormat) *openQuickFormat = false;
    if ((style & 2) && !(style & 0x200000)) return false;
    if (area != m_hArea) return false;
    m_Mouse = point;
    const int32_t looked = quickFormat ? kSpots : kPlainSpots;
    int32_t hover = looked;
    for (int32_t i = 0; i < looked; ++i) {
        if (i == 6 || i == 7) continue;
        if (Contains(m_Spots[static_cast<size_t>(i)], point)) {
            hover = i;
            break;
        }
    }
    if (TitlesLocked(coreState) && hover <= 2) return false;
    m_nHoverSpot = hover < looked ? hover : -1;
    const bool over = hover < looked;
    if (message == WM_LBUTTONDOWN) {
        m_nPressedSpot.store(hover);
        if (over && openQuickFormat) *openQuickFormat = true;
    }
    return over;
}

void CVQAreaHotSpots::ShiftDown(const CVQVar& activeArea, bool windowVisible) {
    m_nKeyMode.store(16);
    std::lock_guard guard(m_ShiftLock);
    const int32_t graph = static_cast<int32_t>(GetHash("Graph"));
    if (m_Switched || !windowVisible || !activeArea.Exists() ||
        static_cast<int32_t>(activeArea["ActTool"]) == graph)
        return;
    ShiftSwitch saved;
    saved.area = activeArea;
    saved.actTool = activeArea["ActTool"];
    saved.cursor = activeArea["Cursor"];
    saved.cursorTool = activeArea["CursorTool"];
    // An area released before and not yet passed by the area check keeps
    // the tools saved first.
    if (m_Restore && m_Restore->area.GetID() == activeArea.GetID()) {
        saved = *m_Restore;
        m_Restore.reset();
    }
    m_Switched = saved;
    activeArea["ActTool"] = graph;
    activeArea["Cursor"] = graph;
    activeArea["CursorTool"] = graph;
}

void CVQAreaHotSpots::ShiftUp() {
    m_nKeyMode.store(0);
    std::lock_guard guard(m_ShiftLock);
    if (!m_Switched) return;
    m_Restore = m_Switched;
    m_Switched.reset();
    m_Restore->area["Refresh"] = 1;
}

bool CVQAreaHotSpots::RestoreSwitched(const CVQVar& area) {
    std::lock_guard guard(m_ShiftLock);
    if (!m_Restore || m_Restore->area.GetID() != area.GetID()) return false;
    const ShiftSwitch saved = *m_Restore;
    m_Restore.reset();
    if (!saved.area.Exists()) return false;
    saved.area["ActTool"] = saved.actTool;
    saved.area["Cursor"] = saved.cursor;
    saved.area["CursorTool"] = saved.cursorTool;
    return true;
}

CVQAreaHotSpots::DragAnswer CVQAreaHotSpots::TrackDrag(HWND area, bool areaInactive,
                                                       uint32_t message, POINT point) {
    DragAnswer answer;
    if (m_nReplaying != 0 || !areaInactive || message == WM_SETCURSOR) return answer;
    switch (message) {
        case WM_LBUTTONDOWN:
            m_hDragArea = area;
            m_DragFrom = point;
            m_bDragging = false;
            answer.consumed = true;
            break;
        case WM_LBUTTONUP:
            if (!m_bDragging) answer.activate = true;
            m_hDragArea = 0;
            break;
        case WM_MOUSEMOVE:
            // Only a move with the button held since a press here is a drag;
            // passing over an inactive area does nothing.
            if (m_bDragging || m_hDragArea != area) break;
            if (std::abs(point.x - m_DragFrom.x) + std::abs(point.y - m_DragFrom.y) < 2) {
                answer.consumed = true;
                break;
            }
            m_bDragging = true;
            answer.activate = true;
            answer.replayPress = true;
            answer.pressPoint = m_DragFrom;
            break;
        default:
            break;
    }
    return answer;
}
