#pragma once
// Drawing steps the painters need beyond the canvas's GDI calls, built from
// them: rounded rectangles, two-colour gradients, opaque fills, a bitmap
// drawn onto a context, and the save and restore of a context's state.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/ui/gdi_types.h"

namespace vqdraw {

// Nearest integer, halves away from zero, saturated to the 32-bit range:
// how values become pixels. Adding the largest double below one half and
// truncating rounds as std::round does, without a library call per value.
inline int32_t RoundToInt(double v) {
    // Written as selects the compiler keeps free of branches.
    v = v == v ? v : 0.0;
    v = std::max(std::min(v, 2147483647.0), -2147483648.0);
    return static_cast<int32_t>(static_cast<int64_t>(v + std::copysign(0.49999999999999994, v)));
}

// RoundToInt over a run of floats: out[i] = RoundToInt(v[i] * k + o), and
// with a factor out[i] = RoundToInt(v[i] * f * k + o), the same products in
// the same order, four values a step.
void MapToPixels(const float* v, int32_t n, double k, double o, int32_t* out);
void MapScaledToPixels(const float* v, int32_t n, double f, double k, double o, int32_t* out);

// Palette indexes of a run of floats: out[i] = clamp(RoundToInt(v[i] * k + o), 1, 255).
void MapToIndexes(const float* v, int32_t n, double k, double o, uint8_t* out);
// How many of p[0, n) from the first equal it (n >= 1).
int32_t RunLength(const int32_t* p, int32_t n);
// The lowest and highest of p[0, n) (n >= 1), each with its first index.
void RunExtremes(const int32_t* p, int32_t n, int32_t* low, int32_t* lowAt, int32_t* high,
                 int32_t* highAt);

// RoundRect: outline with the current pen, filled with the current brush;
// corner is the diameter of the corner arcs.
void RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t corner);
// A gradient from c1 to c2 over rect, top to bottom when vertical, else left to right.
void GradientRect(HDC dc, const RECT& rect, bool vertical, COLORREF c1, COLORREF c2);
// The rectangle filled with one colour, whatever brush is selected.
void FillSolid(HDC dc, const RECT& rect, COLORREF colour);
// A dotted focus rectangle that inverts what lies below: drawn twice, it is gone.
void InvertFocusRect(HDC dc, const RECT& rect);
// The whole bitmap copied onto dc with its top-left corner at (x, y).
void DrawBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y);

// The text in dc's font and text colour, turned counter-clockwise by degrees
// about (x, y), the top-left corner of the unturned text; edges are blended
// into what lies below, as a transparent background would leave them.
void RotatedText(HDC dc, int32_t x, int32_t y, std::u16string_view text, double degrees);

// The state a GDI SaveDC keeps of what painters change: the selected pen,
// brush and font, text and background colours, background mode and clip.
class SavedDC {
public:
    explicit SavedDC(HDC dc);
    ~SavedDC() { Restore(); }
    SavedDC(const SavedDC&) = delete;
    SavedDC& operator=(const SavedDC&) = delete;
    void Restore();

private:
    HDC m_hDC;
    HGDIOBJ m_hPen = 0, m_hBrush = 0, m_hFont = 0;
    COLORREF m_nText = 0, m_nBack = 0;
    int32_t m_nMode = 0;
    RECT m_rcClip;
    bool m_bDone = false;
};

}  // namespace vqdraw
