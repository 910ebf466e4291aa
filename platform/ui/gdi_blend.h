#pragma once
// Copies that honour what the source bitmap's pixels say about coverage: the
// alpha blend of premultiplied 32-bit pixels (the alpha byte of each word, as
// a 32-bit device-independent bitmap holds it) and the copy that leaves out
// one key colour. Sources are memory contexts with a bitmap selected; the
// rectangles are stretched, a negative source size mirrors.

#include <cstdint>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// Source-over: destination = source + destination x (1 - source alpha), the
// source first scaled by constantAlpha / 255.
BOOL AlphaBlend(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight,
                uint8_t constantAlpha);
// Copies the source pixels whose colour is not `key`.
BOOL TransparentBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                    int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight,
                    COLORREF key);

}  // namespace kestrola::ui
