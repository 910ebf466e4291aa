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
// error.
//
// A measuring pass (paint flag 0x80 with a record in `bounds`) draws nothing
// and needs no pixels: the painter lays the area out at width x height and
// fills the record: bounds[0] how far the content reaches past the plot on
// each side (negative where the plot leaves white space), bounds[1].left the
// tile columns. Give it as {{0, 0, 0, 0}, {1, 0, 0, 0}}.
//
// A vector picture (lines, shapes and text kept as such) is asked for in
// the same way with VQR_PAINT_VECTOR and a VQAreaVector in p2: the program
// makes the SVG or PDF document, paints the area onto it and hands back the
// document's bytes. Same answers; E_FAIL when the document cannot be made.

#include <cstdint>
#include <string>

#include "platform/os/win_constants.h"

struct VQAreaPixels {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;          // bytes from one row to the next, at least 4 * width
    uint32_t* pixels = nullptr;  // top row first; 32-bit 0xAARRGGBB words
    // Set to 1 by the program once it drew: a program without graph areas
    // leaves the call unanswered, which reads as 0 (success) with nothing drawn.
    int32_t drawn = 0;
    RECT* bounds = nullptr;  // the measuring pass's record (two rectangles)
};

enum VQVectorFormat : int32_t {
    VQ_VECTOR_SVG = 1,
    VQ_VECTOR_PDF = 2,
};

struct VQAreaVector {
    int32_t format = VQ_VECTOR_SVG;
    int32_t width = 0;   // the picture's size in pixels at dpi (PDF: points = pixels x 72 / dpi)
    int32_t height = 0;
    int32_t dpi = 96;
    int32_t fillWhite = 0;  // 1: the page is filled white before the area is painted
    std::u16string title;  // the document's title
    std::string document;  // the document's bytes, written by the program
    int32_t drawn = 0;     // as in VQAreaPixels
};
