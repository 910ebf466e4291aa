// The "PaintImage" hook: the particles coloured over the image as one
// premultiplied picture, composed onto the area (alpha blend with
// transparency, black as the key colour without), then centre marks and
// numbers.

#include <algorithm>
#include <cstdio>

#include "grainseek.h"
#include "particle_kernel.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_blend.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_image_kind.h"

namespace {

using namespace grainseek;
namespace ui = kestrola::ui;

// The pixel span of index range first .. last of an axis: from the outer edge
// of `first` to the outer edge of `last` (a reversed axis gives a < b false).
struct Span {
    int32_t first = 0, last = 0;
    int32_t a = 0, b = 0;  // pixels of the outer edges of first and last
};

bool VisibleSpan(IVQDrawer* drawer, const std::vector<float>& values, int32_t axis,
                 int32_t lowPixel, int32_t highPixel, Span& span) {
    const int32_t n = static_cast<int32_t>(values.size());
    const int32_t i1 = Root()->FindNearest(values.data(), n, drawer->PixelToValue(lowPixel, axis));
    const int32_t i2 = Root()->FindNearest(values.data(), n, drawer->PixelToValue(highPixel, axis));
    if (i1 == i2 && (i1 == 0 || i1 == n - 1)) return false;
    span.first = std::max(std::min(i1, i2) - 1, 0);
    span.last = std::min(std::max(i1, i2) + 1, n - 1);
    const double half = (values[n - 1] - values[0]) / (2.0 * n);
    span.a = drawer->ValueToPixel(values[span.first] - half, axis);
    // As the image painter draws it: the span ends past the pixel of the last
    // column's outer edge, and one pixel above the pixel of the last row's.
    span.b = drawer->ValueToPixel(values[span.last] + half, axis) + (axis == 0 ? 1 : -1);
    return span.a != span.b;
}

// Nearest-neighbour stretch of the visible part of the picture into `out`
// (width x height pixels starting at screen pixel x0, y0), axis directions kept.
void Stretch(const std::vector<uint32_t>& picture, int32_t pictureStride, const Span& xs,
             const Span& ys, int32_t x0, int32_t y0, int32_t width, int32_t height,
             uint32_t* out) {
    const int32_t columns = xs.last - xs.first + 1, rows = ys.last - ys.first + 1;
    std::vector<int32_t> column(static_cast<size_t>(width));
    for (int32_t i = 0; i < width; ++i) {
        const double t = (x0 + i + 0.5 - xs.a) / static_cast<double>(xs.b - xs.a);
        column[i] = xs.first + std::clamp(static_cast<int32_t>(t * columns), 0, columns - 1);
    }
    for (int32_t j = 0; j < height; ++j) {
        const double t = (y0 + j + 0.5 - ys.a) / static_cast<double>(ys.b - ys.a);
        const int32_t row = ys.first + std::clamp(static_cast<int32_t>(t * rows), 0, rows - 1);
        const uint32_t* in = picture.data() + static_cast<size_t>(row) * pictureStride;
        for (int32_t i = 0; i < width; ++i) out[static_cast<size_t>(j) * width + i] = in[column[i]];
    }
}

void Compose(IVQDrawer* drawer, const std::vector<uint32_t>& picture, int32_t stride,
             const Span& xs, const Span& ys, bool transparent) {
    const RECT plot = drawer->m_rcPlot;
    const int32_t left = std::max(std::min(xs.a, xs.b), static_cast<int32_t>(plot.left));
    const int32_t right = std::min(std::max(xs.a, xs.b), static_cast<int32_t>(plot.right));
    const int32_t top = std::max(std::min(ys.a, ys.b), static_cast<int32_t>(plot.top));
    const int32_t bottom = std::min(std::max(ys.a, ys.b), static_cast<int32_t>(plot.bottom));
    const int32_t width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0) return;
    uint32_t* bits = nullptr;
    const HBITMAP bitmap = ui::CreateDIBSection32(width, height, &bits);
    if (!bitmap || !bits) return;
    Stretch(picture, stride, xs, ys, left, top, width, height, bits);
    const HDC memory = ui::CreateCompatibleDC(drawer->m_hDC);
    const HGDIOBJ before = ui::SelectObject(memory, bitmap);
    if (transparent)
        ui::AlphaBlend(drawer->m_hDC, left, top, width, height, memory, 0, 0, width, height, 255);
    else
        ui::TransparentBlt(drawer->m_hDC, left, top, width, height, memory, 0, 0, width, height, 0);
    ui::SelectObject(memory, before);
    ui::DeleteDC(memory);
    ui::DeleteObject(bitmap);
}

void DrawMarks(IVQDrawer* drawer, const std::vector<float>& table, int32_t mode,
               const CVQVar& settings) {
    CVQVar centreColour = settings["ColorCenter"], numberColour = settings["ColorNumber"];
    CVQVar centreStyle = drawer->m_Area["PartCenterStyle"];
    CVQVar numberStyle = drawer->m_Area["PartNumberStyle"];
    void *brushSaved = nullptr, *penSaved = nullptr, *fontSaved = nullptr;
    const HGDIOBJ brush =
        drawer->SelectStyle(&centreColour, &centreStyle, 0x0000FF, 1, 0, VQST_BRUSH, &brushSaved);
    const HGDIOBJ pen =
        drawer->SelectStyle(&centreColour, &centreStyle, 0x0000FF, 1, 0, VQST_PEN, &penSaved);
    const HGDIOBJ font =
        drawer->SelectStyle(&numberColour, &numberStyle, 0x0000FF, 0, 0, VQST_FONT, &fontSaved);
    const bool centres = !(mode & kNoCentres);
    const int32_t count = static_cast<int32_t>(table.size()) / kFeatureCount;
    for (int32_t i = 0; i < count; ++i) {
        const double cx = table[static_cast<size_t>(i) * kFeatureCount];
        const double cy = table[static_cast<size_t>(i) * kFeatureCount + 1];
        if (centres) drawer->DrawBox(cx, cy, 3, 3, VQDB_ELLIPSE | VQDB_HALF_SIZES);
        if (mode & kNumbersShown) {
            char text[16];
            std::snprintf(text, sizeof text, "%i", i + 1);
            const int32_t px = drawer->ValueToPixel(cx, 0), py = drawer->ValueToPixel(cy, 1);
            if (centres)
                drawer->DrawLabel(px + 9, py, text, VQDL_MIDDLE, nullptr, 0, nullptr);
            else
                drawer->DrawLabel(px, py, text, VQDL_CENTRE | VQDL_MIDDLE, nullptr, 0, nullptr);
        }
    }
    drawer->RestoreStyle(VQST_FONT, font, fontSaved);
    drawer->RestoreStyle(VQST_PEN, pen, penSaved);
    drawer->RestoreStyle(VQST_BRUSH, brush, brushSaved);
}

}  // namespace

int32_t PaintParticleOverlay(void*, intptr_t dataArg, intptr_t drawerArg, CVQStatus* ctx) {
    auto* dataPath = reinterpret_cast<CVQVar*>(dataArg);
    auto* drawer = reinterpret_cast<IVQDrawer*>(drawerArg);
    if (!dataPath || !drawer || !Root()) return S_OK;
    const CVQVar data = *dataPath;
    std::vector<float> table;
    if (!ReadFloats(data["PartTable"], table) || table.size() < kFeatureCount) return S_OK;
    if (static_cast<int32_t>(data["PartMode"]) & 1) return S_OK;
    int32_t width = 0, height = 0;
    if (GetMatrixKind(Root(), data, &width, &height) == 0) return S_OK;
    if (!(drawer->m_nStyle & 1) || (drawer->m_nStyle & 0x200000)) return S_OK;
    // The label mask is a byte block of 32-bit labels; a block of another
    // kind holds no labels.
    std::vector<int32_t> labels;
    if ((data["PartMask"].GetKind() & VQ_KIND_MASK) != VQ_BYTES ||
        !ReadInts(data["PartMask"], labels) ||
        labels.size() < static_cast<size_t>(width) * height)
        return S_OK;
    const CVQVar settings = Settings(ctx);
    OverlayColours colours;
    colours.colorMode = settings["ColorMode"];
    // Particle colours come as an int block; a block of another kind holds
    // no colours and counts as none.
    std::vector<int32_t> own;
    const CVQVar partColours = data["PartColor"];
    if ((colours.colorMode & kAnalysisColours) && (partColours.GetKind() & VQ_KIND_MASK) == VQ_INT &&
        ReadInts(partColours, own) && !own.empty()) {
        colours.particleColours = own.data();
        colours.particleColourCount = static_cast<int32_t>(own.size());
    }
    const bool transparent = colours.colorMode & kTransparency;
    colours.alpha = transparent ? static_cast<int32_t>(settings["Transp"]) : 255;
    std::vector<float> x, y;
    if (!ReadFloats(data["Matrix"]["Axis"][2]["Values"], y) ||
        !ReadFloats(data["Matrix"]["Axis"][1]["Values"], x) || x.empty() || y.empty())
        return E_FAIL;
    const int32_t stride = (width + 3) & ~3;
    const int32_t shownWidth = std::min(width, static_cast<int32_t>(x.size()));
    const int32_t shownHeight = std::min(height, static_cast<int32_t>(y.size()));
    colours.area = settings["ColorArea"].Get(0xFF7F00);
    colours.edge = settings["ColorEdge"].Get(0x00FF00);
    colours.back = settings["ColorBack"].Get(0x7F7F7F);
    std::vector<uint32_t> picture(static_cast<size_t>(stride) * height, 0);
    FillOverlayPicture(labels.data(), width, shownWidth, shownHeight, colours, picture.data(), stride);
    x.resize(shownWidth);
    y.resize(shownHeight);
    const RECT plot = drawer->m_rcPlot;
    Span xs, ys;
    if (!VisibleSpan(drawer, x, 0, plot.left, plot.right, xs) ||
        !VisibleSpan(drawer, y, 1, plot.top, plot.bottom, ys))
        return S_OK;
    Compose(drawer, picture, stride, xs, ys, transparent);
    if (!(colours.colorMode & kNoCentres) || (colours.colorMode & kNumbersShown))
        DrawMarks(drawer, table, colours.colorMode, settings);
    return S_OK;
}
