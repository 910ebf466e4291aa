/*
 * Turns runs of floats into pixel positions or palette indexes, measures runs of those integers,
 * and draws shapes, bitmaps and turned text on a GDI context. The mapping functions try the widest
 * vector loop the processor has, then a narrower one, then a scalar tail, and the steps are built
 * to give the same integers on each path. MapToIndexes works through MapToPixels, and RunExtremes
 * finds its positions with FirstOf. GradientRect and RotatedText paint through FillSolid, which
 * leaves the context's selected brush alone. SavedDC reads a context's state when built and puts
 * it back once, on Restore or destruction.
 */
#include "app/view/drawer/gdi_extras.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/ui/gdi.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Where this stays undefined, the preprocessor reads it as 0 in the later #if lines, so the
// four-wide path and its processor test drop out together.
#define VQDRAW_WIDE_MAPPING 1
#endif

namespace ui = kestrola::ui;

namespace vqdraw {

namespace {

#if defined(__SSE2__)
// RoundToInt of two doubles: a NaN becomes 0, the value is saturated, and
// adding the signed largest double below one half and truncating rounds
// halves away from zero. In range, the 32-bit truncation is the 64-bit one.
inline __m128i RoundTwo(__m128d v) {
    const __m128d sign = _mm_set1_pd(-0.0);
    // The ordered comparison is all zero bits for a NaN, so the AND turns it into 0. This must
    // come before the clamp, because min and max do not carry a NaN through in a defined numeric
    // way.
    v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
    v = _mm_max_pd(_mm_min_pd(v, _mm_set1_pd(2147483647.0)), _mm_set1_pd(-2147483648.0));
    // The half takes the sign of v, so -2.5 becomes -3 just as 2.5 becomes 3. With a plain 0.5,
    // the input 0.49999999999999994 would sum to 1.0 and round up; with this constant it stays
    // below 1 and gives 0.
    const __m128d half = _mm_or_pd(_mm_and_pd(v, sign), _mm_set1_pd(0.49999999999999994));
    return _mm_cvttpd_epi32(_mm_add_pd(v, half));
}

// Four floats as two pairs of doubles.
inline void Widen(const float* v, __m128d* low, __m128d* high) {
    const __m128 f = _mm_loadu_ps(v);
    *low = _mm_cvtps_pd(f);
    *high = _mm_cvtps_pd(_mm_movehl_ps(f, f));
}

// Each truncation leaves its two integers in the lower 64 bits of its register, so joining the
// lower halves gives four results in input order.
inline void StoreFour(int32_t* out, __m128i low, __m128i high) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(low, high));
}
#endif

}  // namespace

// Works in blocks of 256 through a stack buffer, so no allocation is needed whatever n is. For n =
// 600 the blocks hold 256, 256 and 88 values.
void MapToIndexes(const float* v, int32_t n, double k, double o, uint8_t* out) {
    constexpr int32_t kStep = 256;
    int32_t pixels[kStep];
    for (int32_t at = 0; at < n; at += kStep) {
        const int32_t m = std::min(kStep, n - at);
        MapToPixels(v + at, m, k, o, pixels);
        int32_t i = 0;
#if defined(__SSE2__)
        // Saturated to 16 bits, then to bytes, then 0 raised to 1: the clamp to 1 .. 255.
        const __m128i one = _mm_set1_epi8(1);
        for (; i + 16 <= m; i += 16) {
            const auto* q = reinterpret_cast<const __m128i*>(pixels + i);
            const __m128i low = _mm_packs_epi32(_mm_loadu_si128(q), _mm_loadu_si128(q + 1));
            const __m128i high = _mm_packs_epi32(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3));
            // A pixel of 70000 becomes 32767, then 255; a pixel of -5 stays -5 in 16 bits, becomes
            // 0 as an unsigned byte and is raised to 1. The scalar tail gives the same values by
            // clamping.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + i),
                             _mm_max_epu8(_mm_packus_epi16(low, high), one));
        }
#endif
        for (; i < m; ++i) out[at + i] = static_cast<uint8_t>(std::clamp(pixels[i], 1, 255));
    }
}

// Reads p[0] before any length check, so n must be at least 1. Counting starts at 1 because the
// first element equals itself.
int32_t RunLength(const int32_t* p, int32_t n) {
    const int32_t v = p[0];
    int32_t i = 1;
#if defined(__SSE2__)
    const __m128i V = _mm_set1_epi32(v);
    for (; i + 4 <= n; i += 4) {
        const int mask =
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), V)));
        // The mask has one bit per equal lane, so the lowest clear bit marks the end of the run.
        // For 7, 7, 7, 9, 7 the load at index 1 gives mask 1011 in binary; its lowest clear bit is
        // 2, and the result is 1 + 2 = 3.
        if (mask != 0xF) return i + __builtin_ctz(~mask & 0xF);
    }
#endif
    while (i < n && p[i] == v) ++i;
    return i;
}

namespace {

// The first index of v in p[0, n), which holds it.
int32_t FirstOf(const int32_t* p, int32_t n, int32_t v) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i V = _mm_set1_epi32(v);
    for (; i + 4 <= n; i += 4) {
        const int mask = _mm_movemask_ps(_mm_castsi128_ps(
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), V)));
        // The lowest set bit is the earliest match, which keeps the promise of a first index when
        // a value occurs more than once.
        if (mask) return i + __builtin_ctz(mask);
    }
#endif
    while (i < n && p[i] != v) ++i;
    return i;
}

}  // namespace

// Takes two passes: the first finds the extreme values without tracking positions, the second
// looks up where each first occurs. Both values come from p itself, so FirstOf is sure to find
// them.
void RunExtremes(const int32_t* p, int32_t n, int32_t* low, int32_t* lowAt, int32_t* high,
                 int32_t* highAt) {
    int32_t lo = p[0], hi = p[0];
    int32_t i = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        __m128i L = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), H = L;
        for (i = 4; i + 4 <= n; i += 4) {
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // SSE2 has no minimum or maximum for signed 32-bit lanes, so the comparison masks
            // choose per lane between the new value and the one kept so far.
            const __m128i below = _mm_cmplt_epi32(q, L), above = _mm_cmpgt_epi32(q, H);
            L = _mm_or_si128(_mm_and_si128(below, q), _mm_andnot_si128(below, L));
            H = _mm_or_si128(_mm_and_si128(above, q), _mm_andnot_si128(above, H));
        }
        alignas(16) int32_t l[4], h[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), L);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), H);
        lo = std::min({l[0], l[1], l[2], l[3]});
        hi = std::max({h[0], h[1], h[2], h[3]});
    }
#endif
    // Takes the elements left after the last full group of four, or the whole run when the vector
    // block was not entered.
    for (; i < n; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
    }
    *low = lo, *high = hi;
    *lowAt = FirstOf(p, n, lo);
    *highAt = FirstOf(p, n, hi);
}

namespace {

#if VQDRAW_WIDE_MAPPING
// The same steps on four doubles at a time where the processor has them; no
// fused multiply-add, so every product and sum rounds as the two-wide ones.
__attribute__((target("avx2"))) void MapWide(const float* v, int32_t n, double f, bool scaled,
                                             double k, double o, int32_t* out, int32_t* done) {
    const __m256d F = _mm256_set1_pd(f), K = _mm256_set1_pd(k), O = _mm256_set1_pd(o);
    const __m256d sign = _mm256_set1_pd(-0.0), top = _mm256_set1_pd(2147483647.0),
                  bottom = _mm256_set1_pd(-2147483648.0),
                  half = _mm256_set1_pd(0.49999999999999994);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(v + i));
        // The factor is applied before k, as in the scalar v * f * k. Folding f * k into one
        // constant would round differently and could move a value across a pixel boundary.
        if (scaled) x = _mm256_mul_pd(x, F);
        x = _mm256_add_pd(_mm256_mul_pd(x, K), O);
        x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
        x = _mm256_max_pd(_mm256_min_pd(x, top), bottom);
        x = _mm256_add_pd(x, _mm256_or_pd(_mm256_and_pd(x, sign), half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvttpd_epi32(x));
    }
    *done = i;
}

bool HasWideMapping() {
    // The processor is asked once, on the first call, and the answer is kept for later ones.
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

}  // namespace

void MapToPixels(const float* v, int32_t n, double k, double o, int32_t* out) {
    int32_t i = 0;
#if VQDRAW_WIDE_MAPPING
    // For n = 10 the wide loop writes 8 values and sets i to 8; the two-register loop then lacks a
    // full group, and the scalar loop writes the last two.
    if (HasWideMapping()) MapWide(v, n, 1.0, false, k, o, out, &i);
#endif
#if defined(__SSE2__)
    const __m128d K = _mm_set1_pd(k), O = _mm_set1_pd(o);
    for (; i + 4 <= n; i += 4) {
        __m128d a, b;
        Widen(v + i, &a, &b);
        StoreFour(out + i, RoundTwo(_mm_add_pd(_mm_mul_pd(a, K), O)),
                  RoundTwo(_mm_add_pd(_mm_mul_pd(b, K), O)));
    }
#endif
    for (; i < n; ++i) out[i] = RoundToInt(v[i] * k + o);
}

void MapScaledToPixels(const float* v, int32_t n, double f, double k, double o, int32_t* out) {
    int32_t i = 0;
#if VQDRAW_WIDE_MAPPING
    if (HasWideMapping()) MapWide(v, n, f, true, k, o, out, &i);
#endif
#if defined(__SSE2__)
    const __m128d F = _mm_set1_pd(f), K = _mm_set1_pd(k), O = _mm_set1_pd(o);
    for (; i + 4 <= n; i += 4) {
        __m128d a, b;
        Widen(v + i, &a, &b);
        StoreFour(out + i, RoundTwo(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(a, F), K), O)),
                  RoundTwo(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(b, F), K), O)));
    }
#endif
    for (; i < n; ++i) out[i] = RoundToInt(v[i] * f * k + o);
}

void RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t corner) {
    const int32_t w = right - left, h = bottom - top;
    // The radius is half the corner diameter, limited to half of each side so that opposite arcs
    // do not overrun. A 100 by 40 box with corner 16 gets 8; with corner 60 it gets 20. A negative
    // size ends as 0 and takes the plain rectangle.
    const double r = std::max(0.0, std::min({corner / 2.0, w / 2.0, h / 2.0}));
    if (r < 1.0) {
        ui::Rectangle(dc, left, top, right, bottom);
        return;
    }
    // Corner arcs of eight steps each; right and bottom exclusive like Rectangle.
    const double l = left, t = top, rr = right - 1, b = bottom - 1;
    struct Corner {
        double cx, cy, start;
    };
    // The arcs run top right, bottom right, bottom left, top left. With y growing downwards,
    // increasing angles go clockwise on screen, so the points follow the outline in one direction
    // and the polygon's own edges join the arcs as straight sides.
    const Corner corners[4] = {{rr - r, t + r, -M_PI / 2},
                               {rr - r, b - r, 0.0},
                               {l + r, b - r, M_PI / 2},
                               {l + r, t + r, M_PI}};
    std::vector<POINT> points;
    for (const Corner& c : corners)
        for (int step = 0; step <= 8; ++step) {
            const double a = c.start + step * (M_PI / 2) / 8;
            points.push_back({static_cast<int32_t>(std::lround(c.cx + r * std::cos(a))),
                              static_cast<int32_t>(std::lround(c.cy + r * std::sin(a)))});
        }
    ui::Polygon(dc, points.data(), static_cast<int32_t>(points.size()));
}

void GradientRect(HDC dc, const RECT& rect, bool vertical, COLORREF c1, COLORREF c2) {
    const int32_t length = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    if (length <= 0 || rect.right <= rect.left || rect.bottom <= rect.top) return;
    auto channel = [&](int shift, int32_t i) {
        const int32_t a = static_cast<int32_t>((c1 >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((c2 >> shift) & 0xFF);
        return static_cast<uint32_t>(length > 1 ? a + (b - a) * i / (length - 1) : a);
    };
    for (int32_t i = 0; i < length; ++i) {
        const COLORREF c = channel(0, i) | (channel(8, i) << 8) | (channel(16, i) << 16);
        const RECT line = vertical ? RECT{rect.left, rect.top + i, rect.right, rect.top + i + 1}
                                   : RECT{rect.left + i, rect.top, rect.left + i + 1, rect.bottom};
        FillSolid(dc, line, c);
    }
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    const HBRUSH brush = ui::CreateSolidBrush(colour & 0xFFFFFF);
    // The brush is passed directly and never selected into dc, so it can be deleted right after
    // the fill.
    ui::FillRect(dc, &rect, brush);
    ui::DeleteObject(brush);
}

void InvertFocusRect(HDC dc, const RECT& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    auto invert = [dc](int32_t x, int32_t y) {
        ui::SetPixel(dc, x, y, ui::GetPixel(dc, x, y) ^ 0xFFFFFF);
    };
    // Every second pixel of the border, the corners visited once.
    const int32_t right = rect.right - 1, bottom = rect.bottom - 1;
    for (int32_t x = rect.left; x <= right; x += 2) {
        invert(x, rect.top);
        // In a rectangle one pixel high both edges are the same row; inverting it twice would
        // cancel the dots. The side columns have the same guard.
        if (bottom != rect.top) invert(x, bottom);
    }
    // Starts two below the top, since the row loop already did the corner. For a 5 by 5 rectangle
    // at the origin, the rows take x = 0, 2, 4 and the sides add y = 2.
    for (int32_t y = rect.top + 2; y < bottom; y += 2) {
        invert(rect.left, y);
        if (right != rect.left) invert(right, y);
    }
}

void DrawBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y) {
    SIZE size;
    if (!bitmap || !ui::GetBitmapSize(bitmap, &size)) return;
    const HDC source = ui::CreateCompatibleDC(dc);
    const HGDIOBJ old = ui::SelectObject(source, bitmap);
    ui::BitBlt(dc, x, y, std::abs(size.cx), std::abs(size.cy), source, 0, 0, SRCCOPY);
    // The bitmap belongs to the caller and has to leave the temporary context before that is
    // deleted, so that it can be selected elsewhere again.
    ui::SelectObject(source, old);
    ui::DeleteDC(source);
}

void RotatedText(HDC dc, int32_t x, int32_t y, std::u16string_view text, double degrees) {
    if (text.empty()) return;
    const auto length = static_cast<int32_t>(text.size());
    SIZE extent;
    ui::GetTextExtentPoint32W(dc, text.data(), length, &extent);
    if (extent.cx <= 0 || extent.cy <= 0) return;
    // Selecting a stock font returns the current one, which goes straight back; the handle is
    // needed to draw the same text in the glyph context.
    const HGDIOBJ font = ui::SelectObject(dc, ui::GetStockObject(SYSTEM_FONT));
    ui::SelectObject(dc, font);

    // The unturned text, black on white: its darkness is the coverage.
    uint32_t* glyphs = nullptr;
    const HBITMAP glyphBitmap = ui::CreateDIBSection32(extent.cx, extent.cy, &glyphs);
    const HDC glyphDC = ui::CreateCompatibleDC(dc);
    const HGDIOBJ oldGlyph = ui::SelectObject(glyphDC, glyphBitmap);
    const HGDIOBJ oldFont = ui::SelectObject(glyphDC, font);
    FillSolid(glyphDC, RECT{0, 0, extent.cx, extent.cy}, 0xFFFFFF);
    ui::SetTextColor(glyphDC, 0);
    ui::SetBkMode(glyphDC, TRANSPARENT);
    ui::TextOutW(glyphDC, 0, 0, text.data(), length);
    ui::SelectObject(glyphDC, oldFont);

    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // The bounds start at 0 because the text's top-left corner is the pivot and stays in place, so
    // just the other three corners are turned. At 90 degrees the corner (40, 0) goes to about (0,
    // -40), which is up on screen.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const auto& [u, v] : {std::pair{double(extent.cx), 0.0}, std::pair{0.0, double(extent.cy)},
                               std::pair{double(extent.cx), double(extent.cy)}}) {
        const double px = u * c + v * s, py = -u * s + v * c;
        minX = std::min(minX, px), maxX = std::max(maxX, px);
        minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    const int32_t left = x + static_cast<int32_t>(std::floor(minX));
    const int32_t top = y + static_cast<int32_t>(std::floor(minY));
    const int32_t width = static_cast<int32_t>(std::ceil(maxX) - std::floor(minX)) + 1;
    const int32_t height = static_cast<int32_t>(std::ceil(maxY) - std::floor(minY)) + 1;

    // The turned text's coverage of a pixel of the box, 0 to 255.
    const auto coverAt = [&](int32_t col, int32_t row) -> uint32_t {
        // Maps backwards, from the centre of a target pixel into the unturned text, so each target
        // pixel gets one sample and the turned glyphs have no holes. Flooring sends -0.3 to -1,
        // outside the text, where truncation would wrongly give column 0.
        const double dx = left + col + 0.5 - x, dy = top + row + 0.5 - y;
        const auto u = static_cast<int32_t>(std::floor(dx * c - dy * s));
        const auto v = static_cast<int32_t>(std::floor(dx * s + dy * c));
        if (!glyphs || u < 0 || v < 0 || u >= extent.cx || v >= extent.cy) return 0;
        return 255 - (glyphs[v * extent.cx + u] & 0xFF);
    };

    // A printer's page cannot be read back: the turned glyphs are laid on it
    // as runs of solid pixels, with no background behind them.
    bool readable = false;
    for (const auto& [px, py] :
         {std::pair{left, top}, std::pair{left + width - 1, top}, std::pair{left, top + height - 1},
          std::pair{left + width - 1, top + height - 1}})
        readable = readable || ui::GetPixel(dc, px, py) != CLR_INVALID;
    if (!readable) {
        const COLORREF ink = ui::GetTextColor(dc);
        for (int32_t row = 0; row < height; ++row) {
            int32_t start = -1;
            // Runs one column past the box, where nothing counts as inked, so a run reaching the
            // right edge is still closed and drawn. Ink in columns 3 to 5 becomes one rectangle
            // from 3 to 6, the right side being exclusive.
            for (int32_t col = 0; col <= width; ++col) {
                const bool inked = col < width && coverAt(col, row) >= 128;
                if (inked && start < 0) start = col;
                if (!inked && start >= 0) {
                    FillSolid(dc, RECT{left + start, top + row, left + col, top + row + 1}, ink);
                    start = -1;
                }
            }
        }
        // GDI does not delete a bitmap that is still selected, so the old one goes back first,
        // then the context and the bitmap are released.
        ui::SelectObject(glyphDC, oldGlyph);
        ui::DeleteDC(glyphDC);
        ui::DeleteObject(glyphBitmap);
        return;
    }

    // What lies below, blended with the turned coverage, then put back.
    uint32_t* below = nullptr;
    const HBITMAP belowBitmap = ui::CreateDIBSection32(width, height, &below);
    const HDC belowDC = ui::CreateCompatibleDC(dc);
    const HGDIOBJ oldBelow = ui::SelectObject(belowDC, belowBitmap);
    ui::BitBlt(belowDC, 0, 0, width, height, dc, left, top, SRCCOPY);
    const COLORREF colour = ui::GetTextColor(dc);
    // A COLORREF keeps red in its low byte while the 32-bit bitmap keeps blue there, so the mixing
    // below pairs the channels by shift: bits 16 to 23 of the pixel with tr, the low byte with tb.
    const uint32_t tr = colour & 0xFF, tg = (colour >> 8) & 0xFF, tb = (colour >> 16) & 0xFF;
    for (int32_t row = 0; row < height && glyphs && below; ++row)
        for (int32_t col = 0; col < width; ++col) {
            const uint32_t cover = coverAt(col, row);
            if (cover == 0) continue;
            uint32_t& p = below[row * width + col];
            const auto mix = [cover](uint32_t from, uint32_t to) {
                // Adding 127 rounds the division to nearest. Coverage 255 gives exactly the text
                // colour; coverage 128 from 255 towards 0 gives (255 * 127 + 127) / 255 = 127.
                return (from * (255 - cover) + to * cover + 127) / 255;
            };
            p = 0xFF000000u | (mix((p >> 16) & 0xFF, tr) << 16) | (mix((p >> 8) & 0xFF, tg) << 8) |
                mix(p & 0xFF, tb);
        }
    ui::BitBlt(dc, left, top, width, height, belowDC, 0, 0, SRCCOPY);
    ui::SelectObject(belowDC, oldBelow);
    ui::DeleteDC(belowDC);
    ui::DeleteObject(belowBitmap);
    ui::SelectObject(glyphDC, oldGlyph);
    ui::DeleteDC(glyphDC);
    ui::DeleteObject(glyphBitmap);
}

// The context must outlive this object, since the destructor uses it again through Restore.
// Reading the state leaves the selected pen, brush and font as they were.
SavedDC::SavedDC(HDC dc) : m_hDC(dc) {
    // Selecting a stock object hands the current one back; it is put back at once.
    m_hPen = ui::SelectObject(dc, ui::GetStockObject(BLACK_PEN));
    ui::SelectObject(dc, m_hPen);
    m_hBrush = ui::SelectObject(dc, ui::GetStockObject(WHITE_BRUSH));
    ui::SelectObject(dc, m_hBrush);
    m_hFont = ui::SelectObject(dc, ui::GetStockObject(SYSTEM_FONT));
    ui::SelectObject(dc, m_hFont);
    m_nText = ui::GetTextColor(dc);
    m_nBack = ui::GetBkColor(dc);
    m_nMode = ui::GetBkMode(dc);
    ui::GetClipBox(dc, &m_rcClip);
}

void SavedDC::Restore() {
    if (m_bDone) return;
    // Set so that the destructor does nothing after an explicit Restore and cannot undo changes
    // made to the context in between.
    m_bDone = true;
    if (m_hPen) ui::SelectObject(m_hDC, m_hPen);
    if (m_hBrush) ui::SelectObject(m_hDC, m_hBrush);
    if (m_hFont) ui::SelectObject(m_hDC, m_hFont);
    ui::SetTextColor(m_hDC, m_nText);
    ui::SetBkColor(m_hDC, m_nBack);
    ui::SetBkMode(m_hDC, m_nMode);
    // Intersecting can only shrink a clip, so the current one is removed first; otherwise a
    // painter's narrower clip would remain. The saved clip box is then applied.
    ui::SelectClipRect(m_hDC, nullptr);
    ui::IntersectClipRect(m_hDC, m_rcClip.left, m_rcClip.top, m_rcClip.right, m_rcClip.bottom);
}

}  // namespace vqdraw
