// Plain images (grey bytes, RGB or 32-bit pixels on a regular grid) copied
// into the area's context with one stretching blit, through a lookup table
// and the palette only when the area's settings ask for it. Anything the
// blit cannot show declines (E_FAIL) and the general raster path draws it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/root.h"
#include "app/data/tree_values.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_blit.h"
#include "app/view/painter/painter_data.h"

namespace {

// The first and last position of an axis that the plot edges a and b show,
// widened by one position on each side; false when the image lies wholly
// beside the plot (both edges nearest to the same outermost position).
bool Extent(CVQRoot* root, const vqpaint::VQAxisValues& positions, double a, double b,
            int32_t* first, int32_t* last) {
    const int32_t count = positions.Count();
    int32_t i0 = root->FindNearest(positions.Data(), count, a);
    int32_t i1 = root->FindNearest(positions.Data(), count, b);
    if (i0 == i1 && (i0 == 0 || i0 == count - 1)) return false;
    if (i0 > i1) std::swap(i0, i1);
    if (i0 > 0) --i0;
    if (i1 < count - 1) ++i1;
    *first = i0, *last = i1;
    return true;
}

}  // namespace

int32_t CVQPainter::PaintImageFast(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    CVQVar& area = drawer->m_Area;
    const uint32_t style = drawer->m_nStyle;
    const int32_t imageMode = area["ImageMode"];
    const int32_t interpolation = imageMode & 3;
    if ((static_cast<int32_t>(area["SlowIm"]) & 1) || (static_cast<int32_t>(area["BackWhite"]) & 1))
        return E_FAIL;
    if ((style & VQAS_SEVERAL) && !(style & VQAS_TILES) && area["Datas"].GetSize() > 1)
        return E_FAIL;
    if ((style & 0x80000000u) || (drawer->m_nAxisStyle & VQAX_LOG_Y) ||
        (drawer->m_nPaint & VQPF_NO_MARGINS) || HasImposingArea(drawer, ctx))
        return E_FAIL;
    if ((imageMode & 4) || interpolation == 1 || interpolation == 2) return E_FAIL;
    if (interpolation == 3 && static_cast<double>(area["SmoothFact"]) > 0.01) return E_FAIL;

    CVQRoot* root = drawer->View().Root();
    if (!root) return E_FAIL;
    const CVQVar node = (*data)["Matrix"]["Axis"][0]["Values"];
    BlockAccess block(node, VQT_GET_BLOCK);
    const int32_t kind = block.kind();
    if ((kind != VQ_GRAY && kind != VQ_RGB && kind != VQ_PIXEL) || !block.data() ||
        block.count() <= 0)
        return E_FAIL;
    int32_t lengths[16] = {};
    if (root->GetMatrixSize(data, nullptr, lengths, nullptr, nullptr, nullptr) != 2) return E_FAIL;
    const int32_t w = lengths[0], h = lengths[1];
    if (w <= 0 || h <= 0 || w % 4 != 0) return E_FAIL;
    const int64_t n = block.count();
    if (n < static_cast<int64_t>(w) * h) return E_FAIL;

    const auto* bits = static_cast<const uint8_t*>(block.data());
    int32_t bpp = kind == VQ_PIXEL ? 4 : 3;
    bool copied = false;
    if (kind == VQ_GRAY) {
        // A grey image is expanded to three equal bytes per pixel.
        m_FastCopy.resize(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            m_FastCopy[3 * i] = m_FastCopy[3 * i + 1] = m_FastCopy[3 * i + 2] = bits[i];
        copied = true;
    }

    // Columns first: an image wholly beside the plot across is handled
    // before its rows are looked at.
    const vqpaint::VQAxisValues across(*data, 1);
    if (!across.IsFloat()) return E_FAIL;
    const RECT& plot = drawer->m_rcPlot;
    int32_t i0, i1, j0, j1;
    if (!Extent(root, across, drawer->PixelToValue(plot.left, 0),
                drawer->PixelToValue(plot.right, 0), &i0, &i1))
        return S_OK;
    const vqpaint::VQAxisValues down(*data, 2);
    if (!down.IsFloat()) return E_FAIL;
    if (!Extent(root, down, drawer->PixelToValue(plot.top, 1), drawer->PixelToValue(plot.bottom, 1),
                &j0, &j1))
        return S_OK;
    const double hx =
        (static_cast<double>(across[across.Count() - 1]) - across[0]) / (2.0 * across.Count());
    const double hy =
        (static_cast<double>(down[down.Count() - 1]) - down[0]) / (2.0 * down.Count());
    const int32_t left = drawer->ValueToPixel(across[i0] - hx, 0);
    const int32_t right = drawer->ValueToPixel(across[i1] + hx, 0) + 1;
    const int32_t top = drawer->ValueToPixel(down[j0] - hy, 1) - 1;
    const int32_t bottom = drawer->ValueToPixel(down[j1] + hy, 1) - 1;

    const int32_t colour = drawer->m_nColor;
    drawer->m_nColor = static_cast<int32_t>(0xFFFFFFFFu);
    uint8_t* palette = nullptr;
    drawer->BuildPalette(&palette, 0);
    drawer->m_nColor = colour;
    bool recolour = (style & 0x700) == 0x400 || (drawer->m_nPaint & VQPF_MONO);
    if (!recolour)
        recolour = static_cast<double>(area["Hue"]) != 0 ||
                   static_cast<double>(area["Light"]) != 0 ||
                   static_cast<double>(area["Satur"]) != 0;
    for (int32_t i = 1; i < 256 && !recolour && palette; ++i)
        recolour = palette[3 * i] != i || palette[3 * i + 1] != i || palette[3 * i + 2] != i;

    const double lo = area["Limits"][0][0], hi = area["Limits"][0][1];
    const bool limits = std::fabs(lo) > 0.01 || std::fabs(hi - 255) > 0.01;
    const size_t size = static_cast<size_t>(w) * h * bpp;
    if (recolour || limits) {
        if (!copied) {
            m_FastCopy.assign(bits, bits + size);
            copied = true;
        }
        if (limits) {
            m_FastTable.resize(256);
            for (int32_t i = 0; i < 256; ++i)
                m_FastTable[static_cast<size_t>(i)] = static_cast<uint8_t>(
                    std::clamp(drawer->ValueToPixel(i, VQ_AXIS_COLOUR), 0, 255));
            for (size_t i = 0; i < size; ++i) m_FastCopy[i] = m_FastTable[m_FastCopy[i]];
        }
        if (recolour && palette) {
            for (size_t p = 0; p < size; p += static_cast<size_t>(bpp))
                for (int32_t k = 0; k < 3; ++k) {
                    const uint8_t v = m_FastCopy[p + k] ? m_FastCopy[p + k] : 1;
                    m_FastCopy[p + k] = palette[3 * v + k];
                }
            AdjustColours(drawer, m_FastCopy.data(), w, h, w * bpp, bpp);
        }
    }

    const vqpaint::VQPixels picture{copied ? m_FastCopy.data() : bits, w, h, bpp, w * bpp};
    vqpaint::StretchPixels(drawer->m_hDC, left, top, right - left, bottom - top, picture, i0, j0,
                           i1 - i0 + 1, j1 - j0 + 1, interpolation == 3);
    if ((style & VQAS_NO_FRAME) != VQAS_NO_FRAME) CallPaintImageHooks(data, drawer, ctx);
    return S_OK;
}
