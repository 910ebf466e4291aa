#pragma once
// Hot spots of graph areas: while an area paints, the rectangles of its axis
// titles, scales and legend entries are recorded; the one under the mouse is
// drawn underlined, and a left press on one opens the quick-format pop-up
// ("QFormat"). The spot last pressed is what general call 36 answers, so the
// pop-up knows which element it formats.
//
// Spots: 0 an item with flag 0x1000 (or none of the others), 1 flag 0x2000,
// 2 flag 0x4000, 3 flag 0x8000, 4 and 5 the saved copies of 6 and 7, 6 and 7
// the second 0x4000 and 0x8000 items of one paint, 8 to 37 the items with
// flag 0x40000 (quick-format items) in painting order, the 30th on sharing 37.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/ui/gdi_types.h"
#include "sdk/vq_tree.h"

class CVQAreaHotSpots {
public:
    static constexpr int32_t kSpots = 38;
    static constexpr int32_t kPlainSpots = 8;

    // What the painter knows of the drawing context of a text item.
    struct PaintContext {
        HWND area = 0;
        uint32_t style = 0;        // the area's style word
        uint32_t mode = 0;         // the drawing context's mode word
        uint32_t paintFlags = 0;   // bit 0: record, bit 3: text items take part
        bool quickFormat = false;  // application mode bit 0x40000
        uint32_t coreState = 0;    // the core's state word (general call 19)
    };

    // Before an area paints (mode 0) and in its late pass (mode 1: the
    // second-axis spots are kept as their saved copies first).
    void Reset(int32_t mode);
    // Records a text item (item type 6); true while the mouse is over it,
    // so the painter underlines it.
    bool TrackText(const PaintContext& paint, int32_t itemType, const RECT& rect,
                   uint32_t itemFlags);
    // Hover and press over the recorded area. True when the message is
    // consumed; *openQuickFormat is set on a press over a spot.
    bool OnMouseMove(HWND area, uint32_t style, bool quickFormat, uint32_t coreState, POINT point,
                     uint32_t message, bool* openQuickFormat);

    // The spot of the last left press on the recorded area, or the number of
    // spots looked at when it hit none; -1 before the first press.
    int32_t PressedSpot() const { return m_nPressedSpot.load(); }
    int32_t HoverSpot() const { return m_nHoverSpot; }
    HWND RecordedArea() const { return m_hArea; }
    RECT Spot(int32_t index) const {
        return index >= 0 && index < kSpots ? m_Spots[static_cast<size_t>(index)] : RECT{};
    }
    // 16 while the Shift key holds an area on the "Graph" tool, else 0: the
    // painter skips the text hook meanwhile.
    int32_t KeyMode() const { return m_nKeyMode.load(); }
    void SetKeyMode(int32_t mode) { m_nKeyMode.store(mode); }

    // The Shift switch: while Shift is held the active area runs the "Graph"
    // tool (its items are formatted with the mouse) and gets its own tools
    // back once the key is released. Down comes again while the key repeats.
    void ShiftDown(const CVQVar& activeArea, bool windowVisible);
    void ShiftUp();
    // The area check hands every area it passes: the released area gets its
    // saved tools back; true when this happened.
    bool RestoreSwitched(const CVQVar& area);

    // A press in an area that is not the active one: a click (release without
    // moving) activates the area, a move of 2 pixels or more hands the area a
    // press where the button went down, so its tool starts from there. Runs
    // before the area sees the message.
    struct DragAnswer {
        bool consumed = false;     // the area does not see this message
        bool activate = false;     // the caller makes the area active
        bool replayPress = false;  // deliver a press at pressPoint first
        POINT pressPoint{};
    };
    DragAnswer TrackDrag(HWND area, bool areaInactive, uint32_t message, POINT point);
    // Around the replayed press, which must not be taken as a new one.
    void BeginReplay() { ++m_nReplaying; }
    void EndReplay() { --m_nReplaying; }

private:
    static bool Contains(const RECT& r, POINT p) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    }
    static bool Equal(const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }

    // The switched area and its saved tools; the area still to restore.
    struct ShiftSwitch {
        CVQVar area;
        int32_t actTool = 0, cursor = 0, cursorTool = 0;
    };
    std::mutex m_ShiftLock;
    std::optional<ShiftSwitch> m_Switched;
    std::optional<ShiftSwitch> m_Restore;

    HWND m_hDragArea = 0;  // the area of the press being watched, 0 when none
    POINT m_DragFrom{};
    bool m_bDragging = false;
    int32_t m_nReplaying = 0;

    std::atomic<int32_t> m_nPressedSpot{-1};
    std::atomic<int32_t> m_nKeyMode{0};
    uint32_t m_nTextFlags = 0;
    POINT m_Mouse{-1, -1};
    int32_t m_nHoverSpot = -1;
    int32_t m_nExtraItems = 0;
    HWND m_hArea = 0;
    std::array<RECT, kSpots> m_Spots{};
};
