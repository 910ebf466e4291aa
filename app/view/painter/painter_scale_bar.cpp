// The scale bar of images and maps: a filled bar 1, 2, 4 or 5 times a power
// of ten long in the units of the horizontal axis, its length written above
// it, placed in a corner of the image.
#include <algorithm>
#include <cmath>

#include "app/core/root.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "platform/os/wide_format.h"
#include "platform/ui/gdi.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kInsideColour = 0xFFC80A;
constexpr int32_t kOutsideColour = 0x010000;
constexpr uint32_t kBarShown = 0x1000000;
constexpr uint32_t kBarOutside = 67108864u;  // drawn in the unclipped pass

// The micrometre unit as it is written, whatever spelling the data uses.
std::string BarUnit(const std::string& unit) {
    static const char kShiftJis[] = "\x83\xCA\x6D";
    if (unit.empty() || GetHash(unit.c_str()) == GetHash("\xB5m") ||
        GetHash(unit.c_str()) == GetHash(kShiftJis))
        return "\xB5m";
    return unit;
}

}  // namespace

CVQPainter::VQScaleBarLength CVQPainter::ScaleBarLength(double perPixel, int32_t target) {
    VQScaleBarLength best;
    const float length = static_cast<float>(std::fabs(perPixel * target));
    // no bar for a degenerate axis, nor for a unit whose exponent is no integer
    if (length == 0 || perPixel == 0 || !std::isfinite(length)) return best;
    const int32_t e = static_cast<int32_t>(std::log10(length));
    static constexpr int32_t kMultipliers[] = {1, 2, 4, 5};
    int32_t bestDistance = 0;
    bool found = false;
    for (int32_t exponent = e - 1; exponent <= e + 1; ++exponent)
        for (int32_t m : kMultipliers) {
            const double value = m * std::pow(10.0, exponent);
            const auto pixels = static_cast<int32_t>(value / std::fabs(perPixel));
            const int32_t distance = std::abs(pixels - target);
            if (!found || distance < bestDistance) {
                found = true;
                best.value = value, best.pixels = pixels;
                bestDistance = distance;
            }
        }
    return best;
}

int32_t CVQPainter::PaintScaleBar(CVQVar* data, CVQDrawer* drawer, CVQStatus*) {
    if (!data || !drawer) return S_OK;
    const uint32_t style = drawer->m_nStyle, axisStyle = drawer->m_nAxisStyle;
    CVQVar& area = drawer->m_Area;
    if (!(style & 1) || (static_cast<int32_t>(area["PointsMode"]) & 1) ||
        !(drawer->m_nItem & VQIF_LAST) || !(axisStyle & kBarShown) || (style & 0xF000) == 0xF000)
        return S_OK;
    const bool outside = (axisStyle & kBarOutside) != 0;
    if (outside != ((drawer->m_nItem & VQIF_FULL_PASS) != 0)) return S_OK;
    const int32_t colour = outside ? kOutsideColour : kInsideColour;
    CVQVar font = area["ScaleBarFont"], colourNode = area["ScaleBarColor"],
           barStyle = area["ScaleBarStyle"];
    CVQDrawScope text(drawer, VQST_FONT, &colourNode, &font, colour, 0, 0);
    CVQDrawScope brush(drawer, VQST_BRUSH, &colourNode, &barStyle, colour, 0, 0);
    CVQDrawScope pen(drawer, VQST_PEN, &colourNode, &barStyle, colour, 1, 0);
    SIZE size{0, 0};
    drawer->TextExtent("", &size, 0);
    const int32_t t = size.cy / 2;
    const int32_t target = 4 * t;
    const RECT& plot = drawer->m_rcPlot;
    int32_t w = plot.right - plot.left;
    if (w < 2) w = 1;
    const double u =
        std::fabs(drawer->PixelToValue(plot.left, 0) - drawer->PixelToValue(plot.right, 0)) / w;
    const VQScaleBarLength bar = ScaleBarLength(u, target);
    if (bar.pixels == 0) return E_FAIL;
    const int32_t B = bar.pixels;

    const std::string unit =
        BarUnit(vqpaint::NodeText(drawer->m_ActData["Matrix"]["Axis"][1]["Unit"]));
    // The unit comes with the data: however long, it is written whole.
    const std::string label = kestrola::os::formatA("%g %s", bar.value, unit.c_str());
    drawer->TextExtent(label.c_str(), &size, 0);
    const int32_t ch = size.cy, mx = ch * 3 / 2, my = ch;

    // The image box: the data's extent with half a pixel on each side.
    CVQRoot* root = drawer->View().Root();
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    int32_t lengths[16] = {};
    if (root) {
        root->GetLimits(data, 1, &x0, &x1, nullptr, 1);
        root->GetLimits(data, 2, &y0, &y1, nullptr, 1);
        root->GetMatrixSize(data, nullptr, lengths, nullptr, nullptr, nullptr);
    }
    const int32_t nx = std::max(lengths[0], 1), ny = lengths[1];
    const double hx = (x1 - x0) / nx / 2;
    const double hy = ny > 1 ? (y1 - y0) / ny / 2 : 0.0;
    int32_t il = drawer->ValueToPixel(x0 - hx, 0), ir = drawer->ValueToPixel(x1 + hx, 0);
    int32_t it = drawer->ValueToPixel(y0 - hy, 1), ib = drawer->ValueToPixel(y1 + hy, 1);
    if (il > ir) std::swap(il, ir);
    if (it > ib) std::swap(it, ib);

    int32_t R = std::min<int32_t>(plot.right, ir);
    R = std::max(R, il + B + 2 * mx);
    int32_t D = std::min<int32_t>(plot.bottom, ib);
    D = std::max(D, it + t + 2 * my);
    RECT r{R - B - mx, D - t - my, R - mx, D - my};
    const int32_t position = area["SBPos"];
    if (position >= 1 && position <= 3) {
        int32_t left = std::max<int32_t>(plot.left, il);
        left = std::min(left, ir - B - 2 * mx);
        int32_t top = std::max<int32_t>(plot.top, it);
        top = std::min(top, ib - t - 2 * my);
        if (position & 1) r.left = left + mx;
        if (position & 2) r.top = top + t + my;
        r.right = r.left + B;
        r.bottom = r.top + t;
    }
    const int32_t mode = ui::SetBkMode(drawer->m_hDC, TRANSPARENT);
    drawer->DrawBox(r.left, r.top, r.right, r.bottom, VQDB_FILL | VQDB_PIXELS);
    drawer->DrawLabel((r.left + r.right) / 2, r.top - ch / 4, label.c_str(), 33, nullptr, 0.0,
                      nullptr);
    ui::SetBkMode(drawer->m_hDC, mode);
    return S_OK;
}
