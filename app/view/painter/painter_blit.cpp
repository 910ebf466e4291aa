/*
 * Copies pictures of 3- or 4-byte pixels to a device context and draws the edges of frames. The
 * opaque calls meet in Stretch, which clips the source, turns the pixels into 32-bit words in a
 * MemoryPicture and leaves the scaling to StretchBlt; with halftone, Resample does the scaling
 * first. The transparent call instead reads back what is on the target, writes the pixels that are
 * not black over it and returns the result. Each thread keeps one source bitmap between calls, so
 * its contents must be rewritten in full before each copy.
 */
#include "app/view/painter/painter_blit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ui/gdi.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VQPAINT_SHUFFLED_ROWS 1
#endif

namespace ui = kestrola::ui;

namespace vqpaint {

namespace {

// A 32-bit memory bitmap selected into its own context for one copy.
class MemoryPicture {
public:
    // Each handle is made only if the one before it succeeded, so a failure leaves zeros that the
    // destructor skips. Callers must check Ok() before using Row() or DC().
    MemoryPicture(HDC reference, int32_t width, int32_t height)
        : m_hBitmap(ui::CreateDIBSection32(width, height, &m_pBits)),
          m_hDC(m_hBitmap ? ui::CreateCompatibleDC(reference) : 0),
          m_hOld(m_hDC ? ui::SelectObject(m_hDC, m_hBitmap) : 0),
          m_nWidth(width),
          m_nHeight(height) {}
    ~MemoryPicture() {
        if (m_hDC) {
            // GDI does not delete a bitmap that is still selected into a context, so the old
            // object goes back first and the bitmap is deleted last.
            ui::SelectObject(m_hDC, m_hOld);
            ui::DeleteDC(m_hDC);
        }
        if (m_hBitmap) ui::DeleteObject(m_hBitmap);
    }
    // The object owns its handles; a copy would delete them twice.
    MemoryPicture(const MemoryPicture&) = delete;
    MemoryPicture& operator=(const MemoryPicture&) = delete;

    bool Ok() const { return m_pBits && m_hDC; }
    HDC DC() const { return m_hDC; }
    // Rows follow each other without padding, since 32-bit words are already aligned. y is not
    // checked.
    uint32_t* Row(int32_t y) const { return m_pBits + static_cast<size_t>(y) * m_nWidth; }
    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }

private:
    // Must stay declared before m_hBitmap. Members are initialised in this order, and creating the
    // bitmap writes the address of the bits here; declared later, the nullptr would overwrite it.
    uint32_t* m_pBits = nullptr;
    HBITMAP m_hBitmap;
    HDC m_hDC;
    HGDIOBJ m_hOld;
    int32_t m_nWidth;
    int32_t m_nHeight;
};

#if VQPAINT_SHUFFLED_ROWS
// Four 3-byte pixels a step through one byte shuffle, opaque; reads 16 bytes
// a step, so it stops six pixels before the row's end. Returns the pixels done.
__attribute__((target("ssse3"))) int32_t WidenRowShuffled(const uint8_t* line, int32_t count,
                                                          uint32_t* target) {
    // An index of -1 yields a zero byte, which leaves the top byte of each word free for the
    // opaque mask.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int32_t c = 0;
    // A load of 16 bytes reaches into the sixth pixel, so six must remain although four are
    // converted. With 10 pixels the steps at 0 and 4 run and 8 is returned; with 5 none runs. The
    // caller converts the rest.
    for (; c + 6 <= count; c += 4, line += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + c),
                         _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
    }
    return c;
}

// WidenRowShuffled is compiled for SSSE3 whatever the build targets, so it may run only after this
// check. The answer is looked up once.
bool HasShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Sets the top byte to 255 and reads three bytes, so the fourth byte of a 4-byte pixel is ignored.
uint32_t Word(const uint8_t* p) {
    return 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

int32_t StrideOf(const VQPixels& p) {
    return p.stride > 0 ? p.stride : RowStride(p.width, p.bytes);
}

// Weights of the source samples of each destination sample along one axis:
// linear between neighbours when enlarging, the covered share of each
// source sample when shrinking.
struct Tap {
    // Counts from the start of the source rectangle, not of the picture; Resample adds the offset.
    int32_t index;
    float weight;
};
std::vector<std::vector<Tap>> Taps(int32_t source, int32_t destination) {
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(destination));
    const double scale = static_cast<double>(source) / destination;
    for (int32_t d = 0; d < destination; ++d) {
        auto& list = taps[static_cast<size_t>(d)];
        if (scale <= 1.0) {
            // Maps pixel centres, not corners. Going from 2 samples to 4, d = 1 gives s = 0.25,
            // hence 0.75 of sample 0 and 0.25 of sample 1. d = 0 gives s = -0.25, and the clamp
            // puts both weights on sample 0, so the weights still add up to 1.
            const double s = (d + 0.5) * scale - 0.5;
            const auto i0 = static_cast<int32_t>(std::floor(s));
            const auto f = static_cast<float>(s - i0);
            list.push_back({std::clamp(i0, 0, source - 1), 1.0f - f});
            list.push_back({std::clamp(i0 + 1, 0, source - 1), f});
        } else {
            // Going from 3 samples to 2, d = 0 covers 0 to 1.5 and takes 2/3 of sample 0 and 1/3
            // of sample 1. The bound i < source holds off rounding in `to` at the last pixel.
            const double from = d * scale, to = (d + 1) * scale;
            for (auto i = static_cast<int32_t>(from); i < to && i < source; ++i) {
                const double cover = std::min<double>(i + 1, to) - std::max<double>(i, from);
                if (cover > 0) list.push_back({i, static_cast<float>(cover / scale)});
            }
        }
    }
    return taps;
}

// Smooth resampling of the source rectangle to w x h words.
void Resample(const VQPixels& p, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t w,
              int32_t h, const MemoryPicture& out) {
    // Filters each source row across first, then combines the finished rows downwards. The
    // intermediate rows stay in float, so rounding happens once, at the end.
    const auto across = Taps(sw, w), down = Taps(sh, h);
    const int32_t stride = StrideOf(p);
    std::vector<float> rows(static_cast<size_t>(sh) * w * 3);
    for (int32_t r = 0; r < sh; ++r) {
        const uint8_t* line = p.bits + static_cast<size_t>(sy + r) * stride;
        float* o = &rows[static_cast<size_t>(r) * w * 3];
        for (int32_t d = 0; d < w; ++d) {
            float c[3] = {0, 0, 0};
            for (const Tap& t : across[static_cast<size_t>(d)]) {
                const uint8_t* px = line + static_cast<size_t>(sx + t.index) * p.bytes;
                for (int k = 0; k < 3; ++k) c[k] += t.weight * px[k];
            }
            for (int k = 0; k < 3; ++k) o[3 * d + k] = c[k];
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* target = out.Row(y);
        for (int32_t d = 0; d < w; ++d) {
            float c[3] = {0, 0, 0};
            for (const Tap& t : down[static_cast<size_t>(y)]) {
                const float* px = &rows[(static_cast<size_t>(t.index) * w + d) * 3];
                for (int k = 0; k < 3; ++k) c[k] += t.weight * px[k];
            }
            uint8_t b[3];
            for (int k = 0; k < 3; ++k)
                b[k] = static_cast<uint8_t>(std::clamp(std::lround(c[k]), 0L, 255L));
            target[d] = Word(b);
        }
    }
}

void Line(HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour) {
    const HBRUSH brush = ui::CreateSolidBrush(colour);
    // Both ends are included, so x 5 from y 10 to 20 fills 1 by 11 pixels. Made for horizontal and
    // vertical lines; a slanted one would fill its whole bounding rectangle.
    const RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

// One ring of an edge: top and left in `first`, bottom and right in `second`.
void Ring(HDC dc, const RECT& r, COLORREF first, COLORREF second) {
    if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
    Line(dc, r.left, r.top, r.right - 1, r.top, first);
    Line(dc, r.left, r.top, r.left, r.bottom - 1, first);
    // Drawn after the first two lines, so the bottom left and top right corner pixels take
    // `second`.
    Line(dc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, second);
    Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, second);
}

// All greys, so the channel order of COLORREF does not matter.
constexpr COLORREF kShadow = 0xA0A0A0;
constexpr COLORREF kHighlight = 0xFFFFFF;
constexpr COLORREF kDarkShadow = 0x696969;
constexpr COLORREF kLight = 0xE3E3E3;

}  // namespace

namespace {

// Black words of a row (the colour bits all zero) become `background`;
// the first and last other word's index come back (-1, -1 when none).
void ReplaceBlack(uint32_t* row, int32_t n, uint32_t background, int32_t* first, int32_t* last) {
    int32_t from = -1, to = -1;
    int32_t c = 0;
#if defined(__SSE2__)
    // Handles four words at a time without branching on the pixels. The test masks off the top
    // byte, but the fill writes all four bytes, so `background` must already be opaque.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128(),
                  fill = _mm_set1_epi32(static_cast<int32_t>(background));
    int32_t lastGroup = -1, lastKept = 0;
    for (; c + 4 <= n; c += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(row + c);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(v, colour), zero);
        const int kept = ~_mm_movemask_ps(_mm_castsi128_ps(black)) & 0xF;
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(black, fill), _mm_andnot_si128(black, v)));
        if (kept && from < 0) from = c + __builtin_ctz(kept);
        lastGroup = kept ? c : lastGroup;
        lastKept = kept ? kept : lastKept;
    }
    // The highest set bit is the last kept word. A group at 8 with the mask 0110 gives first = 9
    // and last = 8 + 31 - 29 = 10. The check on lastGroup also keeps __builtin_clz from being
    // called with 0, which is undefined.
    if (lastGroup >= 0) to = lastGroup + 31 - __builtin_clz(lastKept);
#endif
    // Takes the up to three words left over, or the whole row without SSE2. Being further right, a
    // kept word here replaces `to`.
    for (; c < n; ++c) {
        if ((row[c] & 0x00FFFFFF) == 0) {
            row[c] = background;
            continue;
        }
        if (from < 0) from = c;
        to = c;
    }
    *first = from, *last = to;
}

void Stretch(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, const VQPixels& picture,
             int32_t sx, int32_t sy, int32_t sw, int32_t sh, bool halftone,
             const uint32_t* background, RECT* content);

}  // namespace

void StretchPixels(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, const VQPixels& picture,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh, bool halftone) {
    Stretch(dc, x, y, w, h, picture, sx, sy, sw, sh, halftone, nullptr, nullptr);
}

void StretchPixelsOverBackground(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const VQPixels& picture, int32_t sx, int32_t sy, int32_t sw,
                                 int32_t sh, uint32_t background, RECT* content) {
    // The words in the bitmap are opaque, so the background gets the same top byte.
    const uint32_t word = 0xFF000000u | background;
    Stretch(dc, x, y, w, h, picture, sx, sy, sw, sh, false, &word, content);
}

namespace {

void Stretch(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, const VQPixels& picture,
             int32_t sx, int32_t sy, int32_t sw, int32_t sh, bool halftone,
             const uint32_t* background, RECT* content) {
    // Negative w and h are allowed and mirror the picture; a source size must be positive.
    if (!picture.bits || w == 0 || h == 0 || sw <= 0 || sh <= 0) return;
    // The part of the source rectangle that lies in the picture, with the
    // destination shrunk in proportion.
    const int32_t cx0 = std::max(sx, 0), cy0 = std::max(sy, 0);
    const int32_t cx1 = std::min(sx + sw, picture.width), cy1 = std::min(sy + sh, picture.height);
    if (cx1 <= cx0 || cy1 <= cy0) return;
    // With sx = -10, sw = 100, a picture 50 wide and x = 0, w = 200, the factor is 2. The clipped
    // source 0 to 50 lands on 20 to 120. Both ends are rounded and then subtracted, and a negative
    // w keeps its sign through this.
    const double fx = static_cast<double>(w) / sw, fy = static_cast<double>(h) / sh;
    const auto dx0 = static_cast<int32_t>(std::lround(x + (cx0 - sx) * fx));
    const auto dx1 = static_cast<int32_t>(std::lround(x + (cx1 - sx) * fx));
    const auto dy0 = static_cast<int32_t>(std::lround(y + (cy0 - sy) * fy));
    const auto dy1 = static_cast<int32_t>(std::lround(y + (cy1 - sy) * fy));
    x = dx0, y = dy0, w = dx1 - dx0, h = dy1 - dy0;
    sx = cx0, sy = cy0, sw = cx1 - cx0, sh = cy1 - cy0;
    if (w == 0 || h == 0) return;

    const int32_t stride = StrideOf(picture);
    if (halftone) {
        // Resampling works on positive sizes; the signed w and h in StretchBlt then do any
        // mirroring at a scale of one to one.
        const int32_t aw = std::abs(w), ah = std::abs(h);
        MemoryPicture out(dc, aw, ah);
        if (!out.Ok()) return;
        Resample(picture, sx, sy, sw, sh, aw, ah, out);
        ui::StretchBlt(dc, x, y, w, h, out.DC(), 0, 0, aw, ah, SRCCOPY);
        return;
    }
    // The painting thread keeps its last source picture for the next one of the same size.
    static thread_local std::unique_ptr<MemoryPicture> kept;
    if (!kept || kept->Width() != sw || kept->Height() != sh) {
        // Releases the old bitmap before the new one is made, so the two never exist together.
        kept.reset();
        kept = std::make_unique<MemoryPicture>(dc, sw, sh);
    }
    const MemoryPicture& source = *kept;
    if (!source.Ok()) {
        // Drops the failed picture, so the next call tries again instead of finding it by its
        // size.
        kept.reset();
        return;
    }
    for (int32_t r = 0; r < sh; ++r) {
        const uint8_t* line = picture.bits + static_cast<size_t>(sy + r) * stride +
                              static_cast<size_t>(sx) * picture.bytes;
        uint32_t* target = source.Row(r);
        if (picture.bytes == 3 && sw > 1) {
            // Three bytes at a time through one four-byte load (little-endian
            // words: blue, green, red, and the next pixel's blue, masked off);
            // the row's last pixel is read byte by byte.
            static_assert(std::endian::native == std::endian::little);
            int32_t c = 0;
#if VQPAINT_SHUFFLED_ROWS
            if (HasShuffle()) {
                c = WidenRowShuffled(line, sw, target);
                // Moves past the pixels already converted, so the loop below carries on at the
                // same c.
                line += static_cast<size_t>(c) * 3;
            }
#endif
            for (; c + 1 < sw; ++c, line += 3) {
                uint32_t word;
                std::memcpy(&word, line, 4);
                target[c] = 0xFF000000u | (word & 0xFFFFFFu);
            }
            target[sw - 1] = Word(line);
            continue;
        }
        for (int32_t c = 0; c < sw; ++c, line += picture.bytes) target[c] = Word(line);
    }
    // Works on the copy, leaving the caller's pixels untouched. `content` is used only here, which
    // is why StretchPixels can pass null for both. Its right and bottom are the last such pixel
    // itself, not one past it: sx = 100 with first 3 and last 7 widens it to 103 and 107.
    if (background)
        for (int32_t r = 0; r < sh; ++r) {
            int32_t first, last;
            ReplaceBlack(source.Row(r), sw, *background, &first, &last);
            if (first < 0) continue;
            content->top = std::min<int32_t>(content->top, sy + r);
            content->bottom = std::max<int32_t>(content->bottom, sy + r);
            content->left = std::min<int32_t>(content->left, sx + first);
            content->right = std::max<int32_t>(content->right, sx + last);
        }
    ui::StretchBlt(dc, x, y, w, h, source.DC(), 0, 0, sw, sh, SRCCOPY);
}

}  // namespace

void StretchPixelsTransparent(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h,
                              const VQPixels& picture) {
    if (!picture.bits || w <= 0 || h <= 0 || picture.width <= 0 || picture.height <= 0) return;
    MemoryPicture below(dc, w, h);
    if (!below.Ok()) return;
    // Fetches what is on the target now, so the pixels skipped below go back unchanged.
    ui::BitBlt(below.DC(), 0, 0, w, h, dc, x, y, SRCCOPY);
    const int32_t stride = StrideOf(picture);
    std::vector<int32_t> column(static_cast<size_t>(w));
    // Works out the source column of each target column once for all rows: 3 pixels on 6 give 0,
    // 0, 1, 1, 2, 2. The product is taken in 64 bits so that it cannot overflow.
    for (int32_t c = 0; c < w; ++c)
        column[static_cast<size_t>(c)] =
            static_cast<int32_t>(static_cast<int64_t>(c) * picture.width / w);
    for (int32_t r = 0; r < h; ++r) {
        const int32_t sr = static_cast<int32_t>(static_cast<int64_t>(r) * picture.height / h);
        const uint8_t* line = picture.bits + static_cast<size_t>(sr) * stride;
        uint32_t* target = below.Row(r);
        for (int32_t c = 0; c < w; ++c) {
            const uint8_t* px =
                line + static_cast<size_t>(column[static_cast<size_t>(c)]) * picture.bytes;
            if (px[0] | px[1] | px[2]) target[c] = Word(px);
        }
    }
    ui::BitBlt(dc, x, y, w, h, below.DC(), 0, 0, SRCCOPY);
}

void EtchedEdge(HDC dc, const RECT& rect) {
    // The inner ring swaps the two colours of the outer one, which makes the edge look like a
    // groove.
    Ring(dc, rect, kShadow, kHighlight);
    Ring(dc, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, kHighlight,
         kShadow);
}

void SunkenEdge(HDC dc, const RECT& rect) {
    // Both rings are dark at the top left and light at the bottom right, so the inside looks
    // lowered.
    Ring(dc, rect, kShadow, kHighlight);
    Ring(dc, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, kDarkShadow,
         kLight);
}

}  // namespace vqpaint
