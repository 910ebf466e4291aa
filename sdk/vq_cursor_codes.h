#pragma once
// Cursor kinds: the low six bits of a cursor's "ActIndex" ("Cursors"/<key>),
// and the index a cursor command makes current. Modules read cursor
// positions by these kinds: never renumber them.

#include <cstdint>

enum VQCursorKind : int32_t {
    VQI_CURSOR_POINT = 0,     // a point (x[0], y[0])
    VQI_CURSOR_RECT = 1,      // a rectangle, optionally turned by "Angle"
    VQI_CURSOR_CYCLE = 2,     // an ellipse in its bounding rectangle
    VQI_CURSOR_DOUBLE = 3,    // two vertical lines x[0], x[1]
    VQI_CURSOR_LINE = 4,      // one vertical line x[0]
    VQI_CURSOR_HORZ = 5,      // a horizontal segment (x[0], y[0])-(x[1], y[0])
    VQI_CURSOR_VERT = 6,      // a vertical segment (x[0], y[0])-(x[0], y[1])
    VQI_CURSOR_ANGLE = 7,     // a segment between two points
    VQI_CURSOR_CUSTOM = 8,    // a free polygon ("Points") in its bounding rectangle
    VQI_CURSOR_POINTS = 9,    // a list of points ("Points")
    VQI_CURSOR_PROBE = 10,    // the stage and acquisition probe point
    VQI_CURSOR_INT = 11,      // two vertical lines for peak characterisation
    VQI_CURSOR_PROFILE = 12,  // a profile line
    VQI_CURSOR_LENGTH = 13,   // a distance between two points
    VQI_CURSOR_CENTER = 14,   // a point cursor on spectra
    VQI_CURSOR_POLY = 15,     // a polygon ("Points")
};

inline constexpr int32_t VQI_CURSOR_NONE = 63;         // "ActIndex": no active slot
inline constexpr int32_t VQI_CURSOR_SLOT_MASK = 0x3F;  // "ActIndex": the active slot
inline constexpr int32_t VQI_CURSOR_MAP_RANGE = 0x40;  // "ActIndex": a map's colour range
