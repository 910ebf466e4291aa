// What the cursors of map regions show of a measurement: the grid of points
// spread over the cursor (thinned when crowded, cut to an ellipse, a polygon
// or around a central hole), the cursor's outline, and the data's spectrum
// drawn as a profile beside line cursors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/core/root.h"
#include "app/core/tree/tree_node.h"
#include "app/data/tree_values.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "app/view/painter/painter_geometry.h"
#include "sdk/vq_cursor_codes.h"
#include "sdk/vq_int_range.h"

namespace {

constexpr int32_t kMinSpacing = 5;  // pixels between unlabelled grid points

// Here 1, 1 are half sizes around the centre (x, y), not a second corner, because of the
// VQDB_HALF_SIZES flag.
void Dot(CVQDrawer* drawer, int32_t x, int32_t y) {
    drawer->DrawBox(x, y, 1, 1, VQDB_ELLIPSE | VQDB_PIXELS | VQDB_HALF_SIZES);
}

// Labels are shifted by a quarter of this height, so the gap between a dot and its number grows
// with the text.
int32_t LabelHeight(CVQDrawer* drawer) {
    SIZE size{0, 0};
    drawer->TextExtent("", &size, 0);
    return size.cy;
}

}  // namespace

// Returns one coordinate per call: y when the low bit of which is set, otherwise x. The point is
// passed by value and the projection overwrites the local copies, so a caller needing both
// coordinates calls twice with the same input. An angle of 0 returns the input unchanged.
int32_t CVQPainter::RotateLabelPoint(int32_t x, int32_t y, CVQDrawer* drawer, int32_t which,
                                     int32_t x0, int32_t y0, int32_t x1, int32_t y1, double angle) {
    if (angle != 0) {
        // The middle in a wider type: corners far off the plot lie near the
        // ends of the 32-bit range, and their middle lies between them.
        const auto cx = drawer->PixelToValue(
            static_cast<int32_t>((static_cast<int64_t>(x0) + x1) / 2), 0);
        const auto cy = drawer->PixelToValue(
            static_cast<int32_t>((static_cast<int64_t>(y0) + y1) / 2), 1);
        drawer->Project3D(cx, cy, angle, &x, &y, nullptr, VQ3D_ROTATE_POINT);
    }
    return (which & 1) ? y : x;
}

// Tests a pixel against the polygon in axis values, the units the vertices are stored in. The
// outline is widened by half a grid cell on each axis, so a point just outside an edge can still
// count.
bool CVQPainter::IsPointInShape(CVQDrawer* drawer, int32_t x, int32_t y, int32_t x0, int32_t y0,
                                int32_t x1, int32_t y1, int32_t nx, int32_t ny,
                                const CVQVar& vertices) {
    // Half a cell: an axis span of 100 with nx = 10 gives 100 / 20 = 5. The lower bound of 1 on
    // the count keeps the divisor from being zero.
    const double dx = std::fabs(drawer->PixelToValue(x1, 0) - drawer->PixelToValue(x0, 0)) /
                      (2.0 * std::max(nx, 1));
    const double dy = std::fabs(drawer->PixelToValue(y1, 1) - drawer->PixelToValue(y0, 1)) /
                      (2.0 * std::max(ny, 1));
    return PointInOutline(drawer->PixelToValue(x, 0), drawer->PixelToValue(y, 1), vertices,
                          vertices.GetSize(), dx, dy, true) != 0;
}

// Draws the acquisition grid between two pixel corners, which may come in either order. Label mode
// 0 thins the grid to the room on screen, and bit 0x4 writes a number beside each dot. The unnamed
// parameter is ignored; the vertex count is read from the set itself. Returns 0 also when there is
// nothing to draw, and E_FAIL when the polygon mask would be too large or cannot be stored.
int32_t CVQPainter::DrawCursorPoints(CVQDrawer* drawer, int32_t x0, int32_t y0, int32_t x1,
                                     int32_t y1, int32_t kind, int32_t nx, int32_t ny, int32_t,
                                     int32_t margin, CVQVar* set, int32_t labelMode, double angle) {
    // A count below one (it may come from a data file) is an empty grid.
    if (nx <= 0 || ny <= 0 || !set) return 0;
    const CVQVar& v = *set;
    int32_t h = 0;
    // Thinning is for unlabelled grids only; a labelled one keeps its full counts, so its numbers
    // match the real rows and columns.
    if (labelMode == 0) {
        // Extents in a wider type: corners far off the plot lie near the
        // ends of the 32-bit range, and their distance does not fit in it.
        const int64_t wide = std::llabs(static_cast<int64_t>(x1) - x0 + 1);
        const int64_t high = std::llabs(static_cast<int64_t>(y1) - y0 + 1);
        // With 40 pixels and nx = 20 there are 2 pixels per point, so nx becomes 40 / 5 = 8. Fewer
        // than 5 pixels give 0. This has to run before the switch, where the horizontal and
        // vertical kinds set their flat direction back to 1.
        if (wide / nx < kMinSpacing) nx = static_cast<int32_t>(wide / kMinSpacing);
        if (high / ny < kMinSpacing) ny = static_cast<int32_t>(high / kMinSpacing);
    } else {
        h = LabelHeight(drawer);
    }
    bool numbered = false, diagonal = false;
    const CVQVar vertices = v["Points"];
    switch (kind) {
        case VQI_CURSOR_RECT:
        case VQI_CURSOR_CYCLE:
            break;
        case VQI_CURSOR_HORZ:
            ny = 1, numbered = true;
            break;
        case VQI_CURSOR_VERT:
            nx = 1, numbered = true;
            break;
        case VQI_CURSOR_ANGLE:
        case VQI_CURSOR_LENGTH:
            // Both counts take the larger one and the loop keeps only k == j, so a 4 by 8 grid
            // becomes 8 dots along the line. A direction thinned to 0 does no harm while the other
            // still has points.
            nx = ny = std::max(nx, ny), numbered = true, diagonal = true;
            break;
        case VQI_CURSOR_CUSTOM:
            // Not while the mouse moves over the area (the message the paint was made for).
            if (drawer->m_nLimitsMsg == WM_MOUSEMOVE || !vertices.Exists()) return 0;
            // Takes off the margin that DrawPointSet put around the vertices, so the grid spans
            // the polygon's own bounds. The two margins must stay equal.
            x0 = VQClampToInt32(static_cast<double>(x0) + margin);
            y0 = VQClampToInt32(static_cast<double>(y0) + margin);
            x1 = VQClampToInt32(static_cast<double>(x1) - margin);
            y1 = VQClampToInt32(static_cast<double>(y1) - margin);
            break;
        default:
            return 0;
    }
    // A side narrower than the spacing has no room for a point.
    if (nx <= 0 || ny <= 0) return 0;
    // The mask of a free polygon: one byte per grid point, renewed when the
    // grid or the number of vertices changed.
    std::vector<uint8_t> mask;
    bool fillMask = false;
    const int64_t grid = static_cast<int64_t>(nx) * ny;
    if (kind == VQI_CURSOR_CUSTOM) {
        // The mask is one block of bytes: a grid beyond a block's reach has none.
        if (grid > VQ_BLOCK_ELEMENTS_MAX) return E_FAIL;
        const auto cells = static_cast<int32_t>(grid);
        const int32_t n = vertices.GetSize();
        bool stale = false;
        // The stamp holds the vertex count the stored mask was made for. It is updated here, ahead
        // of the mask, and the local flag makes this call rebuild the mask.
        if (static_cast<int32_t>(v["Stamp"]["Points"]) != n) {
            VQQuietSet(v["Stamp"]["Points"], n);
            stale = true;
        }
        {
            // The stored mask is copied out, and the braces end this access before the same node
            // is opened again for writing below. It is accepted only as bytes with exactly one
            // cell per grid point; otherwise the copy stays empty and is filled during drawing.
            BlockAccess stored(v["Mask"], VQT_GET_BLOCK);
            if (!stale && stored.data() && stored.kind() == VQ_BYTES && stored.count() == cells)
                mask.assign(static_cast<uint8_t*>(stored.data()),
                            static_cast<uint8_t*>(stored.data()) + cells);
        }
        if (mask.empty()) {
            mask.assign(static_cast<size_t>(cells), 0);
            fillMask = true;
        }
    }
    // The hole is a percentage of the box, centred in it. On a box from 0 to 200, a hole of 40
    // runs from 200 * 60 / 200 = 60 to 200 * 140 / 200 = 140, which is 80 pixels or 40 percent.
    const double hole = CursorHole(v);
    // Spans and products in a wider type: a cursor far off the plot has
    // pixel corners near the ends of the 32-bit range.
    const double spanX = static_cast<double>(x1) - x0, spanY = static_cast<double>(y1) - y0;
    const int32_t hx0 = VQClampToInt32(x0 + spanX * (100 - hole) / 200);
    const int32_t hy0 = VQClampToInt32(y0 + spanY * (100 - hole) / 200);
    const int32_t hx1 = VQClampToInt32(x0 + spanX * (100 + hole) / 200);
    const int32_t hy1 = VQClampToInt32(y0 + spanY * (100 + hole) / 200);
    // Counts the dots really drawn. Line cursors use it as the label, so their numbers run on
    // without gaps.
    int32_t drawn = 0;
    for (int32_t j = 0; j < ny; ++j) {
        for (int32_t k = 0; k < nx; ++k) {
            if (diagonal && k != j) continue;
            // Dividing by nx - 1 puts the first and last points on the corners: 100 to 200 with nx
            // = 5 gives 100, 125, 150, 175, 200. A single point would divide by zero, so the
            // divisor is at least 1 and the point lands on x0.
            const auto x = static_cast<int32_t>(x0 + (static_cast<int64_t>(x1) - x0) * k /
                                                         std::max(nx - 1, 1));
            const auto y = static_cast<int32_t>(y0 + (static_cast<int64_t>(y1) - y0) * j /
                                                         std::max(ny - 1, 1));
            // Row by row index into the mask: with nx = 10, row 2 and column 3 give cell 23. It
            // uses the thinned nx, so zooming can change the cell count and force a new mask.
            const int64_t i = static_cast<int64_t>(j) * nx + k;
            if (kind == VQI_CURSOR_CYCLE && !CellInEllipse(x, y, x0, y0, x1, y1, nx, ny, true))
                continue;
            if (kind == VQI_CURSOR_CUSTOM) {
                // The polygon test runs only while the mask is being made; later paints with the
                // same grid just read the byte.
                if (fillMask)
                    mask[static_cast<size_t>(i)] =
                        IsPointInShape(drawer, x, y, x0, y0, x1, y1, nx, ny, vertices) ? 1 : 0;
                if (!mask[static_cast<size_t>(i)]) continue;
            }
            // Only the ellipse and the polygon have a hole. The test uses the inner box and passes
            // false as its last argument, where the ellipse test above passes true.
            if ((kind == VQI_CURSOR_CYCLE || kind == VQI_CURSOR_CUSTOM) && hole != 0 &&
                !CellInEllipse(x, y, hx0, hy0, hx1, hy1, nx, ny, false))
                continue;
            Dot(drawer, x, y);
            ++drawn;
            if (!(labelMode & 0x4)) continue;
            char text[32];
            int32_t lx = x + 1 + h / 4, ly = y;
            uint32_t align = VQDL_MIDDLE;
            if (numbered) {
                std::snprintf(text, sizeof text, "%i", drawn);
                // On a horizontal line the label moves from beside the dot to a position centred
                // on it and shifted in y, so it does not run along the line into the next dot.
                if (y0 == y1) lx = x, ly = y + h / 4, align = VQDL_CENTRE;
            } else {
                // Row first, then column, both counted from 1: the third point of the second row
                // reads 2:3.
                std::snprintf(text, sizeof text, "%i:%i", j + 1, k + 1);
            }
            // Only the label position is turned here; the dots are handed to the drawer unturned.
            const int32_t rx = RotateLabelPoint(lx, ly, drawer, 0, x0, y0, x1, y1, angle);
            const int32_t ry = RotateLabelPoint(lx, ly, drawer, 1, x0, y0, x1, y1, angle);
            drawer->DrawLabel(rx, ry, text, align, nullptr, 0.0, nullptr);
        }
    }
    // Stored after the loop, when each cell has been tested: for a polygon no point is skipped
    // before its mask byte is set. The dots are already on screen if storing fails.
    if (fillMask) {
        const auto cells = static_cast<int32_t>(grid);
        BlockAccess stored(v["Mask"], VQT_NEW_BLOCK, VQ_BYTES, cells);
        if (!stored.data() || stored.count() < cells) return E_FAIL;
        std::copy(mask.begin(), mask.end(), static_cast<uint8_t*>(stored.data()));
    }
    return 0;
}

// Draws the first line of the data as a curve running beside a line cursor, with the value as the
// distance from the cursor. It needs flag 0x1 and a matrix for which GetMatrixSize returns 1;
// other cases draw nothing and return 0. E_FAIL means the values could not be read.
int32_t CVQPainter::DrawLineProfile(CVQDrawer* drawer, CVQVar* data, int32_t kind, double x0,
                                    double y0, double x1, double y1, uint32_t flags, double scale) {
    if (kind != VQI_CURSOR_HORZ && kind != VQI_CURSOR_VERT && kind != VQI_CURSOR_ANGLE &&
        kind != VQI_CURSOR_LENGTH)
        return 0;
    if (!(flags & 0x1) || !data) return 0;
    CVQRoot* root = drawer->View().Root();
    if (!root || root->GetMatrixSize(data, nullptr, nullptr, nullptr, nullptr, nullptr) != 1)
        return 0;
    const vqpaint::VQAxisValues axis(*data, 1);
    vqpaint::VQMatrixLines lines(*data, std::max(axis.Count(), 1), VQT_GET_BLOCK_PAGED);
    const float* line = lines.IsOpen() ? lines.Line(0) : nullptr;
    if (!line || axis.Count() == 0) return E_FAIL;
    const int32_t n = axis.Count();
    // Points that are not numbers have no place in the profile: they are
    // left out, and the path joins the points on either side of them.
    double lo = 0, hi = 0;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        if (line[i] != line[i]) continue;
        // The first number sets both ends, so the initial zeros never enter the range: values 5
        // and 7 give 5 to 7, not 0 to 7.
        lo = any ? std::min<double>(lo, line[i]) : line[i];
        hi = any ? std::max<double>(hi, line[i]) : line[i];
        any = true;
    }
    if (!any) return 0;
    double range = hi - lo;
    // A flat line has no range. Any non-zero divisor works, since every value minus lo is then 0.
    if (range == 0) range = 1;
    double dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return 0;
    if (dy == 0) dx = std::fabs(dx);
    if (dx == 0) dy = std::fabs(dy);
    // A direction at right angles to the cursor, with its larger component 1. For dx = 100 and dy
    // = 50 it is (0.5, -1), and 0.5 * 100 - 1 * 50 = 0. Dividing by the larger of the two
    // differences cannot divide by zero, as both being zero has returned above.
    const double ox = std::fabs(dy) < std::fabs(dx) ? dy / dx : -1.0;
    const double oy = std::fabs(dy) < std::fabs(dx) ? -1.0 : dx / dy;
    const RECT& plot = drawer->m_rcPlot;
    // Pixels between the lowest and the highest value. With a plot of 410 by 310 and scale 245
    // this is 500 * 0.5 / 500 * 300 = 150; scale 0 gives 76.5.
    const double s =
        (scale + 255) * 0.5 / 500 * (std::min(plot.right - plot.left, plot.bottom - plot.top) - 10);
    bool started = false;
    for (int32_t i = 0; i < n; ++i) {
        if (line[i] != line[i]) continue;
        // Position follows the index, not the axis value. A left-out point still uses up its step,
        // so its neighbours stay where they belong.
        const int32_t px = VQClampToInt32(x0 + i * (x1 - x0) / std::max(n - 1, 1));
        const int32_t py = VQClampToInt32(y0 + i * (y1 - y0) / std::max(n - 1, 1));
        // The lowest value lies at 10 and the highest at 10 + s, which keeps the curve clear of
        // the cursor line.
        const double offset = 10 + (line[i] - lo) * s / range;
        // The first number moves the pen and later ones draw to it. Testing i == 0 instead would
        // fail when the data begins with a value that is not a number.
        drawer->DrawBox(VQClampToInt32(px + ox * offset), VQClampToInt32(py + oy * offset), 0, 0,
                        (started ? VQDB_LINE_TO : VQDB_MOVE) | VQDB_PIXELS);
        started = true;
    }
    return 0;
}

// Draws the path through the points, marks them and returns their bounds in axis values. The
// callback gets the number counted from 1 and the pixel position; it is not called for an empty
// set or for the custom kind.
CVQPainter::VQPointBounds CVQPainter::WalkPointSet(
    CVQDrawer* drawer, const std::vector<VQPoint>& p, int32_t kind, bool dots,
    const std::function<void(int32_t number, int32_t x, int32_t y)>& label) {
    const auto n = static_cast<int32_t>(p.size());
    VQPointBounds b;
    if (n == 0) return b;
    // Starting from the first point, not from zero, keeps the origin out of the bounds.
    b = VQPointBounds{p[0].x, p[0].x, p[0].y, p[0].y};
    // The walk closes on the first point, except for a plain list of points.
    for (int32_t i = 0; i <= n; ++i) {
        if (kind == VQI_CURSOR_POINTS && i == n) break;
        // The index wraps at the end: three points are visited as 0, 1, 2, 0.
        const VQPoint q = p[static_cast<size_t>(i % n)];
        b.minX = std::min<double>(b.minX, q.x), b.maxX = std::max<double>(b.maxX, q.x);
        b.minY = std::min<double>(b.minY, q.y), b.maxY = std::max<double>(b.maxY, q.y);
        // Without VQDB_PIXELS these are axis values, unlike the marks below, which are converted
        // to pixels first.
        if (kind != VQI_CURSOR_POINTS)
            drawer->DrawBox(q.x, q.y, 0, 0, i == 0 ? VQDB_MOVE : VQDB_LINE_TO);
        // The closing step, i == n, only draws the last edge; otherwise the first point would be
        // marked and numbered twice.
        if (kind != VQI_CURSOR_CUSTOM && i < n) {
            const int32_t x = drawer->ValueToPixel(q.x, 0), y = drawer->ValueToPixel(q.y, 1);
            if (dots)
                Dot(drawer, x, y);
            else
                drawer->DrawBox(x, y, x, y, VQDB_MARK | VQDB_PIXELS);
            label(i + 1, x, y);
        }
    }
    return b;
}

// Draws the outline and hands the box it covers back through the four pixel references. Flag 0x2
// draws the points, 0x4 numbers them, and 0x8 draws the box, or for a custom cursor its polygon
// instead. Without points the box stays as it came in.
int32_t CVQPainter::DrawCursorOutline(CVQDrawer* drawer, int32_t kind, double& x0, double& y0,
                                      double& x1, double& y1, CVQVar* points, uint32_t flags) {
    const int32_t h = (flags & 0x4) ? LabelHeight(drawer) : 0;
    switch (kind) {
        case VQI_CURSOR_RECT:
            drawer->DrawBox(x0, y0, x1, y1, VQDB_OUTLINE | VQDB_PIXELS);
            return 0;
        case VQI_CURSOR_CYCLE:
            drawer->DrawBox(x0, y0, x1, y1, VQDB_HOLLOW_ELLIPSE | VQDB_PIXELS);
            return 0;
        case VQI_CURSOR_HORZ:
            drawer->DrawBox(x0, y0, x1, y0, VQDB_LINE | VQDB_PIXELS);
            // The caller's box is flattened onto the line just drawn.
            y1 = y0;
            return 0;
        case VQI_CURSOR_VERT:
            drawer->DrawBox(x0, y0, x0, y1, VQDB_LINE | VQDB_PIXELS);
            x1 = x0;
            return 0;
        case VQI_CURSOR_ANGLE:
        case VQI_CURSOR_LENGTH:
            drawer->DrawBox(x0, y0, x1, y1, VQDB_LINE | VQDB_PIXELS);
            return 0;
        case VQI_CURSOR_CUSTOM:
        case VQI_CURSOR_POINTS:
        case VQI_CURSOR_POLY:
            break;
        default:
            return 0;
    }
    if ((flags & 0x8) && kind != VQI_CURSOR_CUSTOM)
        drawer->DrawBox(x0, y0, x1, y1, VQDB_OUTLINE | VQDB_PIXELS);
    const int32_t n = points ? points->GetSize() : 0;
    if (!((flags & 0x2) || ((flags & 0x8) && kind == VQI_CURSOR_CUSTOM)) || n == 0) return 0;
    std::vector<VQPoint> vertices(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) vertices[static_cast<size_t>(i)] = (*points)[i].GetPoint();
    const auto [minX, maxX, minY, maxY] =
        WalkPointSet(drawer, vertices, kind, true, [&](int32_t number, int32_t X, int32_t Y) {
            if (!(flags & 0x4)) return;
            char text[16];
            std::snprintf(text, sizeof text, "%i", number);
            drawer->DrawLabel(X + 1 + h / 4, Y, text, VQDL_MIDDLE, nullptr, 0.0, nullptr);
        });
    // An axis may run against the pixel direction, so the smallest value can have the larger
    // pixel. The swaps below hand back ordered corners.
    x0 = drawer->ValueToPixel(minX, 0), x1 = drawer->ValueToPixel(maxX, 0);
    y0 = drawer->ValueToPixel(minY, 1), y1 = drawer->ValueToPixel(maxY, 1);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return 0;
}
