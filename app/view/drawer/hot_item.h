#pragma once
// The hover record: which drawn item lies under the mouse. Every box, curve
// segment and label a drawer draws passes through TrackItem while hover
// tracking is on; the area check asks StillHot whether a mouse move left the
// hovered item and so needs a new picture.

#include <cstdint>

#include "platform/os/win_constants.h"

class CVQDrawer;

class CVQHotItem {
public:
    void Reset();
    // Called by DrawBox, DrawCurve and DrawLabel for every drawn item. True
    // when the item is a text hot spot of the area with the mouse over it:
    // the label is then drawn underlined.
    bool TrackItem(CVQDrawer* drawer, int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   uint32_t flags, void* extra);
    // The hover record's part of TrackItem.
    void Track(CVQDrawer* drawer, int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               uint32_t flags);
    // The segments of a polyline of pixels, each tracked as TrackItem tracks
    // a line (kind 0, no flags), one after the other: the same record, the
    // same item numbers, with the window and mouse read once.
    void TrackPolyline(CVQDrawer* drawer, const POINT* points, int32_t count);
    // False when TrackPolyline would look at no segment: no hover tracking
    // and no text tracker that wants lines.
    bool WantsSegments(CVQDrawer* drawer) const;
    // screenPoint in screen pixels; wnd the area's window.
    bool StillHot(const POINT* screenPoint, HWND wnd);

private:
    bool Tracking(CVQDrawer* drawer, uint32_t flags) const;
    // The mouse in the drawer window's client pixels; false when it is outside.
    bool MouseOver(CVQDrawer* drawer, POINT* mouse) const;
    // One item's hit test and distance, the mouse over the window.
    void Measure(CVQDrawer* drawer, POINT mouse, int32_t kind, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2, uint32_t flags);

public:
    int32_t m_nState = 0;  // 0 none, 1 on an item, 2 near no item
    int32_t m_nBest = 0;   // best distance in pixels (state 2)
    int32_t m_nItem = 0;   // item number hit
    int32_t m_nLastItem = 0;
    int32_t m_nCounter = 0;  // items counted in the current paint
    RECT m_rcItem;
    POINT m_ptMouse;  // client pixels
};
