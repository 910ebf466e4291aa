#pragma once
// Pictures of graph areas for modules. A module's drawing contexts are its
// own (each module links its own copy of the drawing layer), so the program's
// painter cannot draw into them; modules hand over plain pixels instead:
//
//   VQAreaPixels picture{width, height, stride, pixels};
//   double zoom = 1.0;
//   int32_t status = root->RootCall(VQR_PAINT_PICTURE, ctx, paintFlags, 0,
//                                   &areaPath, &picture, &zoom, nullptr);
//
// i1: the paint flags of PaintArea; p1: the area's path (CVQVar*); p2: the
// picture; p3: the line-width and font zoom (double*, null for 1.0). The
// area is drawn over what the pixels hold (fill them first: white for a
// bitmap). Answers S_OK (and sets drawn), E_INVALIDARG for a missing area or a malformed
// buffer, E_OUTOFMEMORY, E_NOTIMPL without graph areas, or the painter's
// error. The painter draws pixels only: a vector picture is made from them.

#include <cstdint>

struct VQAreaPixels {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;          // bytes from one row to the next, at least 4 * width
    uint32_t* pixels = nullptr;  // top row first; 32-bit 0xAARRGGBB words
    // Set to 1 by the program once it drew: a program without graph areas
    // leaves the call unanswered, which reads as 0 (success) with nothing drawn.
    int32_t drawn = 0;
};
