// The axes layers: colour bar, titles, axes, grids and frame of 2-D areas,
// and the box, axes and titles of the 3-D view.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_blit.h"
#include "app/view/painter/painter_data.h"
#include "platform/os/text.h"

namespace os = kestrola::os;

namespace {

constexpr int32_t kMainGrid = 0xCCCCCC;
constexpr int32_t kSubGrid = 0xF2F2F2;
// Passed as the fallback argument for fonts as well as for pens.
constexpr int32_t kAutoPen = static_cast<int32_t>(0x80010000u);

// The shift binds before the mask, so this tests one bit. `bit` must lie in 0 to 31; bit 31 works
// because the word is unsigned.
bool Bit(uint32_t word, int32_t bit) {
    return (word >> bit & 1) != 0;
}

// A raster display that is not showing its one-dimensional data as curves.
bool IsRaster(uint32_t style) {
    return (style & 3) && !(style & VQAS_CURVES);
}

// Whether axis `a` of the data is of the type (or marked by "QType" bit 0).
bool AxisIs(const CVQVar& data, int32_t a, const char* type) {
    const CVQVar axis = data["Matrix"]["Axis"][a];
    return os::equalsNoCase(vqpaint::NodeText(axis["Type"]), type) ||
           (static_cast<int32_t>(axis["QType"]) & 1);
}

SIZE ExtentOfA(CVQDrawer* drawer) {
    SIZE size{0, 0};
    drawer->TextExtent(nullptr, &size, 0);
    return size;
}

void PixelLine(CVQDrawer* drawer, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    drawer->DrawBox(x1, y1, x2, y2, VQDB_LINE | VQDB_PIXELS);
}

// Four pen lines along the edges of r, the bottom one a pixel inside it.
void PenFrame(CVQDrawer* drawer, const RECT& r) {
    PixelLine(drawer, r.left, r.top, r.right, r.top);
    PixelLine(drawer, r.right, r.top, r.right, r.bottom - 1);
    PixelLine(drawer, r.right, r.bottom - 1, r.left, r.bottom - 1);
    PixelLine(drawer, r.left, r.bottom - 1, r.left, r.top);
}

RECT Grown(const RECT& r, int32_t by) {
    return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

}  // namespace

// Works from the outside in: the colour bar, then for plain 2-D areas the titles, the scales with
// their grids, and last the frame. An area with a cursor record leaves early, with a frame and the
// profiles instead of titles and scales. An area without margins gets nothing after the colour
// bar.
int32_t CVQPainter::PaintAxes(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    // Comes before the returns below because the colour bar makes its own checks on style and
    // active data. Its result is not used.
    PaintColorBar(data, drawer, ctx);
    // The axis word is read in groups of four: bits 0 to 3 switch an axis on, bits 4 to 7 its
    // scale and bits 8 to 11 its title. In 2-D areas the order is horizontal, vertical, (unused
    // here), colour bar. So the horizontal title needs bits 0 and 8, and the vertical scale bits 1
    // and 5. Bits 16 and 17 add the grids.
    const uint32_t style = drawer->m_nStyle, axes = drawer->m_nAxisStyle;
    const uint32_t paint = drawer->m_nPaint;
    if ((style & VQAS_3D) || (!(drawer->m_nItem & VQIF_ACTIVE_DATA) && !(style & VQAS_TILES)))
        return S_OK;
    CVQVar& area = drawer->m_Area;
    CVQVar fieldColour = area["Axis"]["Field"]["Color"], fieldPen = area["Axis"]["Field"]["Pen"];
    CVQDrawScope framePen(drawer, VQST_PEN, &fieldColour, &fieldPen, kAutoPen, 1, 0);
    const RECT& plot = drawer->m_rcPlot;

    CVQVar cursor;
    if (GetCursorRecord(drawer, &cursor, ctx)) {
        // SunkenEdge draws two one-pixel rings inside its rectangle, so growing the plot by 2 puts
        // both rings around the data and none on it.
        const RECT r = (paint & 1) ? plot : Grown(plot, 2);
        if (paint & 1)
            PenFrame(drawer, r);
        else
            vqpaint::SunkenEdge(drawer->m_hDC, r);
        return PaintProfiles(data, drawer, &cursor, ctx);
    }
    if (style & VQAS_NO_MARGINS) return S_OK;

    // Measured before either font scope below is opened, so these distances do not follow the
    // label or number font. With a letter 15 high, q is 3 and t, the tick length, is 5.
    const SIZE a = ExtentOfA(drawer);
    const int32_t h = a.cy, w = a.cx, q = h / 4, t = std::abs(h / 3);

    // The exact opposite of IsRaster(style). It decides which data axis runs vertically: axis 0
    // for curves, axis 2 for a raster. The title and the scale must use the same choice.
    const bool spectral = !(style & 3) || (style & VQAS_CURVES);
    // This style bit removes the titles alone; scales and frame are still drawn.
    if (!(style & 0x4000)) {
        CVQVar colour = area["LabelColorA"], font = area["LabelFont"];
        CVQDrawScope titleFont(drawer, VQST_FONT, &colour, &font, kAutoPen, 0, 0);
        CVQVar named =
            ((style & VQAS_SEVERAL) && (style & VQAS_TILES)) ? drawer->m_Data : drawer->m_ActData;
        std::string title;
        if (Bit(axes, 0) && Bit(axes, 8)) {
            GetAxisTitle(drawer, &area, ctx, 0, &named, &title, 1, nullptr);
            const uint32_t flags = 0x427 | (AxisIs(named, 1, "Spectr") ? 0x1000 : 0);
            drawer->DrawLabel((plot.left + plot.right) / 2, drawer->m_rcTile.bottom - q,
                              title.c_str(), flags, nullptr, 0.0, nullptr);
        }
        if (Bit(axes, 1) && Bit(axes, 9)) {
            const int32_t axis = spectral ? 0 : 2;
            GetAxisTitle(drawer, &area, ctx, 1, &named, &title, axis, nullptr);
            const uint32_t flags = 0x41E | (AxisIs(named, axis, "Intens") ? 0x2000 : 0);
            drawer->DrawLabel(drawer->m_rcTile.left + q, (plot.top + plot.bottom) / 2,
                              title.c_str(), flags, nullptr, 0.0, nullptr);
        }
    }

    CVQVar colour = area["AxisColorA"], font = area["AxisFont"];
    CVQDrawScope numberFont(drawer, VQST_FONT, &colour, &font, kAutoPen, 0, 0);
    const bool penFrame = (paint & 1) || Bit(axes, 29) || (paint & 0x100);
    RECT R = (paint & 1) ? plot : Grown(plot, 2);
    // The uneven insets make up for PenFrame's uneven edges. For a plot of 100..300 by 50..200
    // grown by 2, R becomes 99, 49, 300, 201, so the pen lines fall at x 99 and 300 and y 49 and
    // 200, directly around the plot. With paint bit 0 set nothing was grown, and the lines fall
    // just inside the plot.
    if (penFrame) R = RECT{R.left + 1, R.top + 1, R.right - 2, R.bottom - 1};
    int32_t mainGrid = kMainGrid, subGrid = kSubGrid;
    // -1 is also what the scales get when a grid is switched off, so a raster has no grid over its
    // pixels unless bit 0 of PointsMode is set.
    if (IsRaster(style) && !(static_cast<int32_t>(area["PointsMode"]) & 1)) mainGrid = subGrid = -1;

    // The scale spans plot.left to plot.right, not R, so that its values line up with the data and
    // not with the frame. Only its height comes from R, where the frame lies. The tick vector (0,
    // t) points down.
    if (Bit(axes, 0) && Bit(axes, 4))
        DrawScale(drawer, plot.left, R.bottom, plot.right, R.bottom, 0, t, R.bottom - R.top, 0x41,
                  0, 0, 8 * w, Bit(axes, 16) ? subGrid : -1, Bit(axes, 16) ? mainGrid : -1, false,
                  true, Bit(axes, 18), 1);
    // Runs from plot.bottom up to plot.top because screen y grows downwards, with ticks pointing
    // left by t. Bit 1 of PointsMode puts dendrogram labels in place of the numbers.
    if (Bit(axes, 1) && Bit(axes, 5)) {
        if (static_cast<int32_t>(area["PointsMode"]) & 2)
            PaintDendrogramLabels(data, drawer, R.left, plot.bottom, plot.top, -t);
        else
            DrawScale(drawer, R.left, plot.bottom, R.left, plot.top, -t, 0, R.right - R.left, 0x108,
                      0, 0, 2 * h, Bit(axes, 17) ? subGrid : -1, Bit(axes, 17) ? mainGrid : -1,
                      false, true, Bit(axes, 31) && (style & VQAS_CURVES), spectral ? 0 : 2);
    }

    // Drawn after the scales, so the frame lies over whatever they painted along R.
    if (penFrame) {
        CVQDrawScope pen(drawer, VQST_PEN, &fieldColour, &fieldPen,
                         static_cast<int32_t>(0x80FF0000u), 1, 0);
        PenFrame(drawer, R);
    } else {
        vqpaint::EtchedEdge(drawer->m_hDC, R);
        // Shares the left and top of the etched edge but reaches one pixel further right and down.
        // It therefore paints over the etched edge except for that edge's inner right and bottom
        // line, which stays as an extra shadow line. Swapping the two calls would change the look
        // of the frame.
        vqpaint::SunkenEdge(drawer->m_hDC, RECT{R.left, R.top, R.right + 1, R.bottom + 1});
    }
    return S_OK;
}

std::string CVQPainter::FormatBarLimit(double value, double other, bool scientific) {
    char text[64];
    const double d = std::fabs(value - other);
    if (!scientific && d >= 5) {
        std::snprintf(text, sizeof text, "%i", static_cast<int32_t>(std::lround(value)));
        return text;
    }
    if (!scientific && d >= 0.1) {
        std::snprintf(text, sizeof text, "%.1f", value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.2g", value);
    // A sign drops the zeros that follow it: "1e+05" reads "1e+5" and "-0.5"
    // reads "-.5". A zero that is the last digit stays, so "-0" keeps a digit.
    std::string s = text;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        if ((s[i] != '+' && s[i] != '-') || s[i + 1] != '0') continue;
        s.erase(i + 1, 1);
        // Takes a second zero from a three-digit exponent: "1e+005" becomes "1e+05" above and
        // "1e+5" here.
        if (i + 2 < s.size() && s[i + 1] == '0') s.erase(i + 1, 1);
    }
    return s;
}

// Builds the bar as a small picture of 255 palette rows and lets StretchPixels bring it to size.
// Its ends are marked either by a full scale (axis bit 7) or by two short numbers above and below,
// and the geometry depends on which.
int32_t CVQPainter::PaintColorBar(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    const uint32_t style = drawer->m_nStyle, axes = drawer->m_nAxisStyle;
    const uint32_t paint = drawer->m_nPaint;
    if (!Bit(axes, 3) || !IsRaster(style)) return S_OK;
    if (!(drawer->m_nItem & VQIF_ACTIVE_DATA) && !(style & VQAS_TILES)) return S_OK;
    CVQVar& area = drawer->m_Area;
    CVQVar colour = area["AxisColorA"], font = area["AxisFont"];
    CVQDrawScope numberFont(drawer, VQST_FONT, &colour, &font, kAutoPen, 0, 0);

    // A bar 4 pixels wide shows the palette colours themselves. One 12 wide is split into three
    // groups of 4, one for each colour channel, for RGB or pixel data and for several data sets
    // shown in one area.
    int32_t W = 4, channels = 1;
    if (!(style & 0x700)) {
        const int32_t kind = (*data)["Matrix"]["Axis"][0]["Values"].GetKind() & VQ_KIND_MASK;
        channels = kind == VQ_RGB || kind == VQ_PIXEL ? 3 : 1;
        if (channels == 3 || ((style & VQAS_SEVERAL) && !(style & VQAS_TILES))) W = 12;
    }
    const double lo = drawer->PixelToValue(0, VQ_AXIS_COLOUR);
    const double hi = drawer->PixelToValue(255, VQ_AXIS_COLOUR);
    uint8_t* palette = nullptr;
    drawer->BuildPalette(&palette, channels == 3 ? 2 : 0);

    // Measured with the axis font already set, so the bar's geometry scales with its numbers.
    const SIZE a = ExtentOfA(drawer);
    const int32_t w = a.cx, h = a.cy;
    const RECT& plot = drawer->m_rcPlot;
    RECT bar;
    // Both cases give the same width. With w = 10, h = 16 and plot.right = 300, the bar with a
    // scale spans 308 to 325, leaving the space to its right for the numbers. Without one it is
    // 317 to 334, shifted right so that the limits can stand centred on it.
    if (Bit(axes, 7)) {
        bar.left = plot.right + h / 2;
        bar.right = static_cast<int32_t>(plot.right + 2.5 * w);
    } else {
        const auto b = static_cast<int32_t>(2.5 * w - h / 2);
        bar.left = static_cast<int32_t>(plot.right + 3.15 * h / 2 - b / 2);
        bar.right = bar.left + b;
    }
    bar.top = plot.top + h / 4;
    bar.bottom = plot.bottom - h / 4;
    if (!Bit(axes, 7)) {
        // Together with the quarter above, this frees about one text height at each end for the
        // limit labels: with h = 16, 4 + 12 pixels.
        bar.top += 3 * h / 4;
        bar.bottom -= 3 * h / 4;
        // Either limit switches both labels to the short form, so the pair stays in one notation.
        // 99999 and -9999 still print whole, while 100000 reads "1e+5".
        const bool scientific = lo >= 100000 || hi >= 100000 || lo <= -10000 || hi <= -10000;
        const int32_t middle = (bar.left + bar.right) / 2;
        drawer->DrawLabel(middle, bar.top, FormatBarLimit(hi, lo, scientific).c_str(), 33, nullptr,
                          0.0, nullptr);
        drawer->DrawLabel(middle, bar.bottom, FormatBarLimit(lo, hi, scientific).c_str(), 1,
                          nullptr, 0.0, nullptr);
    }

    // 255 rows of W pixels, the top row showing entry 255.
    const int32_t stride = vqpaint::RowStride(W, 3);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * 255);
    const bool grey = (style & 0x700) == 0x400 || (paint & VQPF_MONO);
    for (int32_t row = 0; row < 255; ++row) {
        const uint8_t* e = palette + 3 * (255 - row);
        uint8_t* out = &pixels[static_cast<size_t>(row) * stride];
        const uint8_t largest = std::max({e[0], e[1], e[2]});
        const uint8_t smallest = std::min({e[0], e[1], e[2]});
        const auto mean = static_cast<uint8_t>((e[0] + e[1] + e[2]) / 3);
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* p = out + 3 * x;
            if (grey) {
                p[0] = p[1] = p[2] = mean;
            } else if (W == 4) {
                p[0] = e[0], p[1] = e[1], p[2] = e[2];
            } else {
                // Groups 0, 1 and 2 are blue, green and red. The entry (10, 40, 90) at x = 5 lies
                // in group 1 and gives (0, 90, 0), or (10, 90, 10) with the colour ramp flag and a
                // single channel.
                const int32_t group = x / 4;
                const uint8_t others = (paint & VQPF_COLOUR_RAMP) && channels == 1 ? smallest : 0;
                for (int32_t k = 0; k < 3; ++k) p[k] = k == group ? largest : others;
            }
        }
    }
    ApplyHueLightSaturation(drawer, pixels.data(), W, 255, stride, 3);
    vqpaint::StretchPixels(drawer->m_hDC, bar.left, bar.top, bar.right - bar.left,
                           bar.bottom - bar.top, {pixels.data(), W, 255, 3, stride}, 0, 0, W, 255,
                           true);

    // The title font is confined to this block, so the scale drawn after it uses the number font
    // again.
    if (Bit(axes, 11)) {
        CVQVar labelColour = area["LabelColorA"], labelFont = area["LabelFont"];
        CVQDrawScope titleFont(drawer, VQST_FONT, &labelColour, &labelFont, kAutoPen, 0, 0);
        std::string title;
        GetAxisTitle(drawer, &area, ctx, 3, data, &title, 0, nullptr);
        drawer->DrawLabel(drawer->m_rcTile.right - 6, (bar.top + bar.bottom) / 2, title.c_str(),
                          1310, nullptr, 0.0, nullptr);
    }
    if (Bit(axes, 7))
        DrawScale(drawer, bar.right, bar.bottom - h / 4, bar.right, bar.top + h / 4,
                  std::abs(h / 3), 0, 0, 0x88, lo, hi, 2 * h, -1, -1, true, false, Bit(axes, 31),
                  0);
    if (paint & 1)
        drawer->DrawBox(bar.left, bar.top, bar.right, bar.bottom, VQDB_OUTLINE | VQDB_PIXELS);
    else
        vqpaint::SunkenEdge(drawer->m_hDC,
                            RECT{bar.left - 1, bar.top - 2, bar.right + 1, bar.bottom + 2});
    return S_OK;
}

// Corners of the box are numbered 0 to 3, with bit 0 as the x coordinate and bit 1 as the y
// coordinate. The whole floor is drawn, but the top edges and the upright at the corner opposite
// the back one are left out, so that they do not cross the view of the data. Scales and titles go
// to the floor edges at the lowest corner and to the leftmost upright.
int32_t CVQPainter::PaintBoxAxes(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    const uint32_t style = drawer->m_nStyle, axes = drawer->m_nAxisStyle;
    if (!(style & VQAS_3D) || (style & VQAS_CURVES) || !(drawer->m_nItem & VQIF_FIRST)) return S_OK;
    CVQVar& area = drawer->m_Area;
    CVQVar penColour = area["Axis"]["Color"], penStyle = area["Axis"]["Pen"];
    CVQDrawScope pen(drawer, VQST_PEN, &penColour, &penStyle, static_cast<int32_t>(0x80010101u), 1,
                     0);
    CVQVar labelColour = area["LabelColorA"], labelFont = area["LabelFont"];
    CVQDrawScope font(drawer, VQST_FONT, &labelColour, &labelFont, kAutoPen, 0, 0);
    // Paired with VQ3D_LEAVE_BOX at the end. There is no return between the two; one added there
    // would have to leave the box first.
    drawer->Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_ENTER_BOX);
    double range[6] = {0, 1, 0, 1, 0, 1};
    drawer->Project3D(0, 0, 0, nullptr, nullptr, range, VQ3D_GET_LIMITS);

    const SIZE a = ExtentOfA(drawer);
    const int32_t w = a.cx, h = a.cy, tick = std::abs(h / 3);
    POINT bottom[4], top[4];
    int32_t back = 0, left = 0, lowest = 0;
    for (int32_t c = 0; c < 4; ++c) {
        drawer->Project3D(c & 1, c >> 1, 0, &bottom[c].x, &bottom[c].y, nullptr, VQ3D_NEARER);
        drawer->Project3D(c & 1, c >> 1, 1, &top[c].x, &top[c].y, nullptr, VQ3D_NEARER);
        // Screen y grows downwards, so the smallest y is the corner at the back. On a tie the
        // lower corner number is kept.
        if (bottom[c].y < bottom[back].y) back = c;
        if (bottom[c].x < bottom[left].x) left = c;
        if (bottom[c].y > bottom[lowest].y) lowest = c;
    }
    const int32_t maxY = bottom[lowest].y;
    // Flipping both bits gives the opposite corner: back = 1 (x 1, y 0) yields 2 (x 0, y 1).
    const int32_t diagonal = back ^ 3;
    const bool noAxes = (style & VQAS_NO_MARGINS) != 0;
    std::string title;

    for (int32_t e = 1; e < 4; ++e)
        for (int32_t f = 0; f < e; ++f) {
            // Two corners share an edge when their numbers differ in one bit: 1 for an edge along
            // x, 2 for one along y. The pairs 2-1 and 3-0 differ by 3 and are the diagonals of the
            // floor.
            const int32_t differ = e ^ f;
            if (differ != 1 && differ != 2) continue;
            const POINT pe = bottom[e], pf = bottom[f];
            PixelLine(drawer, pe.x, pe.y, pf.x, pf.y);
            // Compares heights, not corner numbers, so when two corners are equally low the edges
            // at both are labelled.
            if ((pe.y == maxY || pf.y == maxY) && !noAxes) {
                const bool alongX = differ == 1;
                const int32_t index = alongX ? 0 : 1;
                const double lo = alongX ? range[0] : range[2];
                const double hi = alongX ? range[1] : range[3];
                // The corner with the coordinate 0 is the low end.
                const double ve = ((alongX ? e & 1 : e >> 1) != 0) ? hi : lo;
                const double vf = ((alongX ? f & 1 : f >> 1) != 0) ? hi : lo;
                const bool ticks = Bit(axes, index) && Bit(axes, 4 + index);
                if (ticks) {
                    int32_t dx = 0, dy = tick, spacing = 6 * w;
                    uint32_t flags = 0x41;
                    // On a steep edge the ticks go sideways, to the outside of the box. An edge
                    // rising to the right, such as (200, 100) to (180, 160) with the product
                    // -1200, is on the right side and gets ticks to the right; an edge falling to
                    // the right gets them to the left. An exactly vertical edge gives 0 and counts
                    // as right.
                    if (std::abs(pe.y - pf.y) >= std::abs(pe.x - pf.x)) {
                        spacing = 3 * h;
                        dy = 0;
                        if ((pe.x - pf.x) * (pe.y - pf.y) < 1)
                            dx = tick, flags = 0x88;
                        else
                            dx = -tick, flags = 0x108;
                    }
                    DrawScale(drawer, pe.x, pe.y, pf.x, pf.y, dx, dy, 0, flags, ve, vf, spacing, -1,
                              -1, true, false, false, alongX ? 1 : 2);
                }
                if (Bit(axes, index) && Bit(axes, 8 + index)) {
                    GetAxisTitle(drawer, &area, ctx, alongX ? 1 : 0, data, &title, alongX ? 1 : 2,
                                 nullptr);
                    const int32_t dx = pe.x - pf.x, dy = pe.y - pf.y;
                    double angle = std::atan2(std::abs(dy), std::abs(dx));
                    // The angle turns counter-clockwise, so an edge that falls to the right needs
                    // the full turn minus its slope: dx = dy = 100 gives 315 degrees, not 45.
                    if ((dx > 0 && dy > 0) || (dx < 0 && dy < 0)) angle = 2 * M_PI - angle;
                    SIZE extent{0, 0};
                    drawer->TextExtent(title.c_str(), &extent, 0);
                    // Steps back from the middle of the edge by half the text length along the
                    // slope, so the turned title is centred on it. The sine is added because
                    // screen y grows downwards. The last term moves the title below the edge,
                    // further when there are ticks to clear.
                    const double mx = (pe.x + pf.x) / 2.0 + std::cos(angle) * (-extent.cx / 2.0);
                    const double my = (pe.y + pf.y) / 2.0 + std::sin(angle) * extent.cx / 2.0 +
                                      (ticks ? 1.5 : 0.25) * extent.cy;
                    drawer->DrawLabel(static_cast<int32_t>(mx), static_cast<int32_t>(my),
                                      title.c_str(), 68, nullptr, angle * 180.0 / M_PI, nullptr);
                }
            }
            if (e != diagonal && f != diagonal)
                PixelLine(drawer, top[e].x, top[e].y, top[f].x, top[f].y);
        }

    for (int32_t c = 0; c < 4; ++c) {
        if (c == diagonal) continue;
        PixelLine(drawer, top[c].x, top[c].y, bottom[c].x, bottom[c].y);
        if (c != left || !Bit(axes, 2) || noAxes) continue;
        double factor = 0.5;
        if (Bit(axes, 6)) {
            // Runs from the top corner down, so the upper limit range[5] has to be passed first.
            DrawScale(drawer, top[c].x, top[c].y, bottom[c].x, bottom[c].y, -tick, 0, 0, 0x108,
                      range[5], range[4], 6 * w, -1, -1, true, false, false, 0);
            // Moves the title three text heights left of the edge instead of half a one, to clear
            // the numbers.
            factor = 3;
        }
        if (Bit(axes, 10)) {
            GetAxisTitle(drawer, &area, ctx, 1, data, &title, 0, nullptr);
            SIZE extent{0, 0};
            drawer->TextExtent(title.c_str(), &extent, 0);
            drawer->DrawLabel(static_cast<int32_t>(top[c].x - factor * extent.cy),
                              (top[c].y + bottom[c].y) / 2, title.c_str(), 286, nullptr, 0.0,
                              nullptr);
        }
    }
    drawer->Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_LEAVE_BOX);
    return S_OK;
}
