#pragma once
// Pictures of the painter onto a device context, built from the canvas's
// GDI calls: rows of 3- or 4-byte pixels (blue, green, red first, top row
// first, rows padded to 4 bytes) stretched onto a rectangle, opaquely or
// with black left transparent, and the etched and sunken edges of frames.

#include <cstdint>

#include "platform/ui/gdi_types.h"

namespace vqpaint {

// Row stride of a picture of `width` pixels of `bytes` bytes each.
inline int32_t RowStride(int32_t width, int32_t bytes) {
    return (width * bytes + 3) & ~3;
}

// A picture of pixels, described as a bitmap header describes it.
struct VQPixels {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;  // rows, top row first
    int32_t bytes = 3;   // bytes per pixel: 3 or 4
    int32_t stride = 0;  // 0: RowStride(width, bytes)
};

// The source rectangle (sx, sy, sw, sh) of the picture stretched onto the
// destination (x, y, w, h) of dc (a negative size mirrors); with halftone the
// picture is resampled smoothly, else each destination pixel takes the
// source pixel it falls on.
void StretchPixels(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, const VQPixels& picture,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh, bool halftone);

// The same without halftone, the picture's black pixels (0, 0, 0) shown in
// `background` (0x00RRGGBB) on the way; *content, given inverted (left and
// top past right and bottom), widens to take in every pixel that was not
// black, in picture coordinates.
void StretchPixelsOverBackground(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const VQPixels& picture, int32_t sx, int32_t sy, int32_t sw,
                                 int32_t sh, uint32_t background, RECT* content);

// The whole picture stretched onto (x, y, w, h); its pixels 0, 0, 0 leave
// what lies below.
void StretchPixelsTransparent(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h,
                              const VQPixels& picture);

// Edges of frames: etched (a groove) or sunken (a well), one pixel per line,
// inside rect (right and bottom exclusive).
void EtchedEdge(HDC dc, const RECT& rect);
void SunkenEdge(HDC dc, const RECT& rect);

}  // namespace vqpaint
