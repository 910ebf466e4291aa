// The map and image layer: every item of a 2-D or 3-D raster area becomes an
// index image, is coloured through the palette and composed into the
// painter's picture; the last item of the area merges the imposed areas,
// adjusts the colours and copies the picture into the area's context.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/core/root.h"
#include "app/view/areas/mouser.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_blit.h"
#include "sdk/name_key.h"

namespace {

template <class T>
bool Grow(std::vector<T>& buffer, size_t size) {
    try {
        buffer.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The palette of the drawer, built in `mode`, copied out of the drawer.
void Palette(CVQDrawer* drawer, int32_t mode, bool white, uint8_t* out) {
    const int32_t colour = drawer->m_nColor;
    if (white) drawer->m_nColor = 0xFFFFFF;
    uint8_t* table = nullptr;
    drawer->BuildPalette(&table, mode);
    drawer->m_nColor = colour;
    if (table)
        std::memcpy(out, table, 768);
    else
        std::memset(out, 0, 768);
}

// Whether none of the five 3-byte pixels at p is black; reads 16 bytes.
bool AllColoured(const uint8_t* p) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i any = _mm_or_si128(v, _mm_or_si128(_mm_srli_si128(v, 1), _mm_srli_si128(v, 2)));
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) & 0x1249) == 0;
#else
    for (int k = 0; k < 5; ++k)
        if (!(p[3 * k] | p[3 * k + 1] | p[3 * k + 2])) return false;
    return true;
#endif
}

uint8_t ClampByte(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 1, 255));
}

}  // namespace

void CVQPainter::ComposeIndices(CVQDrawer* drawer, const uint8_t* index, uint8_t* picture,
                                int32_t W, int32_t H, int32_t S, int32_t channel, int32_t channels,
                                const uint8_t* palette, int32_t imageMode, bool cleared) {
    const int32_t k0 = channels == 1 ? 0 : channel, k1 = channels == 1 ? 2 : channel;
    const bool planes = (imageMode & 4) && m_Planes.size() >= static_cast<size_t>(2) * W * H;
    uint8_t* highest = planes ? m_Planes.data() : nullptr;
    uint8_t* owner = planes ? m_Planes.data() + static_cast<size_t>(W) * H : nullptr;
    const bool minimum = (drawer->m_nPaint & 0x10000) != 0;
    const auto item = static_cast<uint8_t>(drawer->m_nData + 1);
    if (!planes && !minimum && channels == 1) {
        // The common case, brighter colour wins, in one pass a row.
        uint32_t words[256];
        if (cleared) {
            words[0] = 0;
            for (int32_t v = 1; v < 256; ++v)
                words[v] = uint32_t{palette[3 * v]} | uint32_t{palette[3 * v + 1]} << 8 |
                           uint32_t{palette[3 * v + 2]} << 16;
        }
        for (int32_t y = 0; y < H; ++y) {
            const uint8_t* in = index + static_cast<size_t>(y) * W;
            uint8_t* px = picture + static_cast<size_t>(y) * S;
            if (cleared) {
                // Over black every colour is brighter: the palette entry
                // itself, stored as a word whose fourth byte, zero, lands on
                // the next pixel's first before that pixel is written (or
                // stays the zero it was). Index 0 leaves the black.
                for (int32_t x = 0; x + 1 < W; ++x, px += 3) std::memcpy(px, &words[in[x]], 4);
                if (in[W - 1]) std::memcpy(px, palette + 3 * in[W - 1], 3);
                continue;
            }
            for (int32_t x = 0; x < W; ++x, px += 3) {
                const uint8_t v = in[x];
                if (v == 0) continue;
                const uint8_t* t = palette + 3 * v;
                px[0] = std::max(px[0], t[0]);
                px[1] = std::max(px[1], t[1]);
                px[2] = std::max(px[2], t[2]);
            }
        }
        return;
    }
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const size_t p = static_cast<size_t>(y) * W + x;
            const uint8_t v = index[p];
            if (v == 0) continue;
            uint8_t* px = picture + static_cast<size_t>(y) * S + 3 * static_cast<size_t>(x);
            const uint8_t* t = palette + 3 * v;
            if (planes) {
                if (v < highest[p]) continue;
                highest[p] = v;
                owner[p] = item;
                for (int32_t k = k0; k <= k1; ++k) px[k] = t[k];
            } else if (minimum) {
                for (int32_t k = k0; k <= k1; ++k)
                    if (t[k] < px[k] || px[k] == 0) px[k] = t[k] < 2 ? 1 : t[k];
            } else {
                for (int32_t k = k0; k <= k1; ++k)
                    if (t[k] > px[k]) px[k] = t[k];
            }
        }
}

void CVQPainter::BlendImposed(uint8_t* picture, const uint8_t* imposed, int32_t bytes) {
    const int32_t T = m_nImpoTransp, O = m_nImpoOffset, M = m_nImpoMode;
    const double w0 = (T + 255) / 512.0;
    for (int32_t i = 0; i + 2 < bytes; i += 3) {
        const uint8_t* s = imposed + i;
        const int32_t K = std::max({s[0], s[1], s[2]});
        if (K == 0) continue;
        const double w = (T != 0 && M == 2) ? K * w0 / 255 : w0;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t v = T != 0 ? static_cast<int32_t>(picture[i + k] * (1 - w) + s[k] * w)
                                     : std::max<int32_t>(picture[i + k], s[k] + O);
            picture[i + k] = ClampByte(v);
        }
    }
}

int32_t CVQPainter::PaintMaps(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    const uint32_t style = drawer->m_nStyle;
    if (!(style & 3) || (style & VQAS_CURVES)) return S_OK;
    CVQVar& area = drawer->m_Area;
    const int32_t points = area["PointsMode"];
    if (points & 0x20) return S_OK;
    if (points & 0x1) {
        if (points & 0x2)
            PaintDendrogram(data, drawer, nullptr);
        else
            PaintPointSet(data, drawer, nullptr);
        return S_OK;
    }
    if ((style & VQAS_RASTER) && SUCCEEDED(PaintImageFast(data, drawer, ctx))) return S_OK;

    const RECT plot = drawer->m_rcPlot;
    const int32_t W = plot.right - plot.left, H = plot.bottom - plot.top;
    const int32_t S = vqpaint::RowStride(W, 3);
    const int32_t imageMode = area["ImageMode"];
    const bool colourise = (style & VQAS_RASTER) || (style & 0x700) == 0;
    const bool shade = (static_cast<int32_t>(area["3D"]["Mask"]) & 8) != 0;

    const bool reuse =
        (style & VQAS_3D) && !(style & VQAS_TILES) && drawer->m_nLimitsMsg == WM_MOUSEMOVE &&
        drawer->m_hLimitsWnd == drawer->m_hWnd && (drawer->m_nItem & VQIF_ACTIVE_AREA) &&
        static_cast<int32_t>(area["ActTool"]) == static_cast<int32_t>(GetHash("3D")) &&
        W == m_nLastWidth && H == m_nLastHeight;
    if (!reuse) m_nReuse = 0;
    m_nLastWidth = W, m_nLastHeight = H;
    if (W < 1 || H < 1 || S < 1) return S_OK;

    const size_t bytes = static_cast<size_t>(H) * S;
    if (!Grow(m_Picture, m_nImpoPass != 0 ? 2 * bytes : bytes)) return S_OK;
    uint8_t* pic = m_Picture.data();
    const size_t pixels = static_cast<size_t>(W) * H;
    std::vector<uint8_t> index(pixels, 0);

    bool cleared = false;  // the picture is all zero before the first channel
    if (m_nReuse == 0) {
        if (m_nImpoPass != 0) {
            pic += bytes;
            if (!m_nImposedCleared) std::memset(pic, 0, bytes);
            m_nImposedCleared = 1;
        }
        if ((imageMode & 4) && !Grow(m_Planes, 2 * pixels)) return S_OK;
        if (drawer->m_nItem & VQIF_FIRST) {
            m_nReliefItems = 0;
            std::memset(pic, 0, bytes);
            cleared = true;
            if (imageMode & 4) std::fill(m_Planes.begin(), m_Planes.begin() + 2 * pixels, 0);
        }
    }

    const int32_t kind = (*data)["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK;
    const int32_t channels = kind == VQ_RGB || kind == VQ_PIXEL ? 3 : 1;
    uint8_t palette[768];
    Palette(drawer, m_nImpoPass != 0 ? VQPM_FROM_BLACK : 0, channels == 3, palette);

    CVQRoot* root = drawer->View().Root();
    int32_t planes = 1;
    if (root) root->GetMatrixSize(data, nullptr, nullptr, nullptr, nullptr, &planes);
    const int32_t offset =
        planes > 1 ? std::clamp(static_cast<int32_t>(area["Depth"]), 0, planes - 1) * channels : 0;

    for (int32_t c = 0; c < channels && m_nReuse == 0; ++c) {
        if (style & VQAS_3D) {
            const size_t G = (imageMode & 3) ? 3 : 1;
            const size_t layer = pixels * G;
            if (!Grow(m_Relief, m_nReliefItems != 0 ? 2 * layer : layer)) break;
            float* f = m_Relief.data() + (m_nReliefItems != 0 ? layer : 0);
            std::fill(f, f + layer, 0.0f);
            RasterizeRelief(data, drawer, imageMode, plot, f, 1, W, H, W, c + offset, shade, ctx);
            if (m_nReliefItems != 0) {
                float* kept = m_Relief.data();
                for (size_t i = 0; i < pixels; ++i) {
                    if (!(kept[i] < f[i])) continue;
                    kept[i] = f[i];
                    for (size_t g = 1; g < G; ++g) kept[g * pixels + i] = f[g * pixels + i];
                }
            }
            if (colourise)
                for (size_t i = 0; i < pixels; ++i)
                    index[i] = static_cast<uint8_t>(static_cast<int32_t>(f[i] + 0.5f));
            ++m_nReliefItems;
        } else {
            RasterizeImage(data, drawer, imageMode, plot, index.data(), 1, W, H, W, c + offset,
                           ctx);
        }
        if (colourise) {
            RotateIndices(drawer, data, index.data(), W, H, ctx);
            ComposeIndices(drawer, index.data(), pic, W, H, S, c, channels, palette, imageMode,
                           cleared && c == 0);
        }
    }
    if (m_nReuse == 0 && (m_nImpoPass & 2)) AdjustColours(drawer, pic, W, H, S, 3);

    // An exported picture is neither drawn nor shown to the "PaintImage" hooks.
    if ((drawer->m_nItem & VQIF_LAST) && !FinishPicture(data, drawer, ctx, index.data(), W, H, S,
                                                        imageMode, colourise, shade, reuse, plot))
        return S_OK;
    if ((style & VQAS_NO_FRAME) != VQAS_NO_FRAME) CallPaintImageHooks(data, drawer, ctx);
    return S_OK;
}

bool CVQPainter::FinishPicture(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx, uint8_t* index,
                               int32_t W, int32_t H, int32_t S, int32_t imageMode, bool colourise,
                               bool shade, bool reuse, const RECT& plot) {
    const uint32_t style = drawer->m_nStyle;
    const size_t bytes = static_cast<size_t>(H) * S, pixels = static_cast<size_t>(W) * H;
    if ((drawer->m_nPaint & VQPF_NO_MARGINS) && drawer->m_pBounds) {
        auto* record = reinterpret_cast<VQBitmapRecord*>(drawer->m_pBounds);
        const int64_t capacity = static_cast<int64_t>(record->bmHeight) * record->bmWidthBytes;
        record->bmBitsPixel = 24;
        record->bmHeight = H;
        record->bmWidth = W;
        record->bmWidthBytes = S;
        const int64_t n = std::min<int64_t>(capacity, static_cast<int64_t>(bytes));
        if (record->bmBits && n > 0) std::memcpy(record->bmBits, m_Picture.data(), size_t(n));
        return false;
    }
    uint8_t* pic = m_Picture.data();
    if (m_nReuse == 0) {
        PaintImposedAreas(drawer, ctx);
        pic = m_Picture.data();  // imposed items may have grown the buffer
        AdjustColours(drawer, pic, W, H, S, 3);
        if (m_nImposedCleared && m_Picture.size() >= 2 * bytes)
            BlendImposed(pic, pic + bytes, static_cast<int32_t>(bytes));
    }
    m_nImposedCleared = 0;
    uint8_t palette[768];
    Palette(drawer, 0, false, palette);

    RECT content{W - 1, H - 1, 0, 0};  // left, top, right, bottom; inverted until widened
    bool overBackground = false;
    if (style & VQAS_3D) {
        std::memset(index, 0, pixels);
        uint8_t* shadePlane = nullptr;
        if (shade) {
            if (!Grow(m_Shade, pixels)) return true;
            std::fill(m_Shade.begin(), m_Shade.begin() + pixels, 0);
            shadePlane = m_Shade.data();
        }
        uint8_t* projected = nullptr;
        if (colourise) {
            if (!Grow(m_Project, bytes)) return true;
            std::fill(m_Project.begin(), m_Project.begin() + bytes, 0);
            projected = m_Project.data();
        }
        // Projected only when this paint rasterised an item (or turns the kept
        // raster) and the raster holds every plane the image mode reads: a
        // raster that could not grow leaves the map undrawn.
        const size_t planes = (imageMode & 3) ? 3 : 1;
        if ((m_nReuse != 0 || m_nReliefItems != 0) && m_Relief.size() >= planes * pixels)
            ProjectRelief(data, drawer, plot, index, W, H, W, m_Relief.data(), shadePlane,
                          colourise ? pic : nullptr, projected, S, reuse);
        if (colourise) {
            pic = projected;
        } else {
            if (m_nReuse != 0) std::memset(pic, 0, bytes);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const uint8_t v = index[static_cast<size_t>(y) * W + x];
                    if (v)
                        std::memcpy(pic + static_cast<size_t>(y) * S + 3 * x, palette + 3 * v, 3);
                }
            AdjustColours(drawer, pic, W, H, S, 3);
        }
        if (shadePlane)
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const uint8_t s = shadePlane[static_cast<size_t>(y) * W + x];
                    if (!s) continue;
                    uint8_t* px = pic + static_cast<size_t>(y) * S + 3 * x;
                    for (int32_t k = 0; k < 3; ++k) px[k] = ClampByte(px[k] + 2 * s - 256);
                }
    } else {
        MaskImageLimits(drawer, pic, W, H, S);
        // Without the white-background option the black pixels take the
        // palette's first colour, and the content's bounds are found, as the
        // picture is copied out.
        overBackground = !(drawer->m_nPaint & VQPF_OTHER_DEVICE) &&
                         !(static_cast<int32_t>(drawer->m_Area["BackWhite"]) & 1);
        if (!(drawer->m_nPaint & VQPF_OTHER_DEVICE) && !overBackground)
            for (int32_t y = 0; y < H; ++y) {
                uint8_t* px = pic + static_cast<size_t>(y) * S;
                int32_t left = -1, right = -1;  // the row's first and last coloured pixels
                for (int32_t x = 0; x < W; ++x, px += 3) {
                    if (x + 6 <= W && AllColoured(px)) {
                        // Five coloured pixels: only the row's bounds move.
                        if (left < 0) left = x;
                        right = x + 4;
                        x += 4, px += 12;
                        continue;
                    }
                    if (!(px[0] | px[1] | px[2])) {
                        px[0] = palette[0], px[1] = palette[1], px[2] = palette[2];
                        continue;
                    }
                    if (left < 0) left = x;
                    right = x;
                }
                if (left < 0) continue;
                content.top = std::min<int32_t>(content.top, y);
                content.bottom = std::max<int32_t>(content.bottom, y);
                content.left = std::min<int32_t>(content.left, left);
                content.right = std::max<int32_t>(content.right, right);
            }
        if (static_cast<int32_t>(drawer->m_Area["BackWhite"]) & 1)
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    uint8_t* px = pic + static_cast<size_t>(y) * S + 3 * x;
                    if (px[0] <= 1 && px[1] <= 1 && px[2] <= 1) px[0] = px[1] = px[2] = 255;
                }
    }
    m_nReuse += reuse ? 1 : 0;

    const vqpaint::VQPixels picture{pic, W, H, 3, S};
    const int32_t pw = plot.right - plot.left, ph = plot.bottom - plot.top;
    if ((style & VQAS_3D) || (drawer->m_nPaint & VQPF_OTHER_DEVICE)) {
        vqpaint::StretchPixelsTransparent(drawer->m_hDC, plot.left, plot.top, std::abs(pw),
                                          std::abs(ph), picture);
        return true;
    }
    CountDataShares(drawer, (imageMode & 4) ? m_Planes.data() : nullptr, W, H, ctx);
    if (overBackground)
        vqpaint::StretchPixelsOverBackground(
            drawer->m_hDC, plot.left, plot.top, pw, ph, picture, 0, 0, W, H,
            uint32_t{palette[2]} << 16 | uint32_t{palette[1]} << 8 | palette[0], &content);
    else
        vqpaint::StretchPixels(drawer->m_hDC, plot.left, plot.top, pw, ph, picture, 0, 0, W, H,
                               false);
    if (CVQMouser* areas = CVQMouser::Instance())
        areas->PaintImageMargins(&drawer->m_Area, drawer->m_hDC, &plot, content.top, content.left,
                                 content.bottom, content.right, H, W);
    return true;
}
