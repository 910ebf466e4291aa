// The cursor layer: the area's current cursor drawn over its data, placed
// when it has no position yet, with handles while it is being edited, and
// what it measures published in the status panes. Runs on the painting
// thread; everything it writes into the tree is written quietly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/view/areas/preview.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/painter_data.h"
#include "app/view/painter/painter_geometry.h"
#include "sdk/vq_cursor_codes.h"
#include "sdk/vq_int_range.h"

namespace {

constexpr int32_t kImageCursor = 0x00FA6E;
constexpr int32_t kCurveCursor = 0x260CB2;
constexpr int32_t kColourCursors[3] = {0x3F3FFF, 0x3FFF3F, 0xFF3F3F};
constexpr int32_t kPointsColour = 0x3FFF0F;
constexpr int32_t kStem = 19;      // pixels of the handle stem
constexpr int32_t kSetMargin = 5;  // pixels around a point set
constexpr int32_t kBand = 12;      // height of an interval's band
constexpr int32_t kNumberGap = 7;  // least offset of a point number
constexpr double kPi = 3.14159265358979323846;

// Either of the low two style bits makes an image, but VQAS_CURVES overrides both.
bool IsImageMode(uint32_t style) {
    return (style & 3) && !(style & VQAS_CURVES);
}

// Cursor coordinates are stored under the hash of the axis type, so data with the same axis type
// share the same key. An axis without a type uses the fallback name.
int32_t AxisKey(const CVQVar& node, const char* fallback) {
    const std::string type = vqpaint::NodeText(node);
    return static_cast<int32_t>(GetHash(type.empty() ? fallback : type.c_str()));
}

// The band's fill: the cursor colour lightened channel by channel.
int32_t Lightened(int32_t colour) {
    int32_t out = 0;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const int32_t c = (colour >> shift) & 0xFF;
        // Maps 0 to 255 onto 200 to 255: channel 0x26 is 38, and 55 * 38 / 255 = 8, giving 208.
        // Multiplying before the integer division matters; the other way round every channel below
        // 255 would become 200.
        out |= (200 + 55 * c / 255) << shift;
    }
    return out;
}

// Pixel sums in a wider type: a cursor far beyond the plot has pixels at
// the ends of the 32-bit range.
int32_t Moved(int32_t pixel, double by) {
    return VQClampToInt32(static_cast<double>(pixel) + by);
}

int32_t Middle(int32_t a, int32_t b) {
    return VQClampToInt32((static_cast<double>(a) + b) / 2);
}

// Added as doubles, because a window origin plus a far pixel can exceed 32 bits.
float OnScreen(int32_t origin, int32_t pixel) {
    return static_cast<float>(static_cast<double>(origin) + pixel);
}

// True for several curves laid out in bands, where cursor lines span the drawer's band instead of
// the whole plot. PaintCursors tests the same stack settings to let data other than the active one
// through.
bool HorizontallyStacked(CVQDrawer* drawer) {
    const CVQVar& area = drawer->m_Area;
    return !IsImageMode(drawer->m_nStyle) && (drawer->m_nStyle & VQAS_SEVERAL) &&
           !(drawer->m_nStyle & VQAS_TILES) && static_cast<int32_t>(area["StackH"]) != 0 &&
           (static_cast<int32_t>(area["StackMode"]) & 2);
}

}  // namespace

// Finds the area's current cursor and draws it once, or three times for map ranges. Style and
// coordinates travel as separate nodes, since the coordinates may belong to the data instead of
// the cursor. Every path returns S_OK: results of DrawCursor are not passed on, so an unreadable
// matrix does not stop the paint.
int32_t CVQPainter::PaintCursors(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    if (!data || !drawer || !ctx || !ctx->m_pCurrVars) return S_OK;
    CVQVar& area = drawer->m_Area;
    const int32_t graph = static_cast<int32_t>(GetHash("Graph"));
    const CVQViewState& view = drawer->View();
    if (view.Links().hotSpotState && view.Links().hotSpotState() == 16 &&
        static_cast<int32_t>(area["ActTool"]) == graph)
        return S_OK;
    const uint32_t item = drawer->m_nItem, style = drawer->m_nStyle;
    // Outside tiled areas only the pass of the active data draws the cursor, or it would be
    // painted once per data. Banded curves are the exception: each data's normal pass draws it in
    // its own band, though not the full pass.
    if (!(item & VQIF_ACTIVE_DATA) && !(style & VQAS_TILES)) {
        const bool curveArea = !IsImageMode(style);
        if ((item & VQIF_FULL_PASS) || !curveArea || static_cast<int32_t>(area["StackH"]) == 0 ||
            !(static_cast<int32_t>(area["StackMode"]) & 2))
            return S_OK;
    }
    if ((drawer->m_nPaint & 0x10) || ((style & 2) && !(style & VQAS_CURVES))) return S_OK;
    const int32_t key = area["Cursor"];
    if (key == 0) return S_OK;
    CVQVar root = *ctx->m_pCurrVars;
    CVQVar c = root["Cursors"][key];
    if (!c.Exists()) return S_OK;
    // Coordinates come from the cursor itself unless the DataMode bit below sends them to the
    // data's own entry. If that data does not exist, the shared coordinates remain in use.
    CVQVar s = c;
    const int32_t a = c["ActIndex"];
    if ((a & VQI_CURSOR_SLOT_MASK) == VQI_CURSOR_NONE) return S_OK;
    // Only the active data of the active area leaves its style and depth on the cursor, so passes
    // for other data or areas do not overwrite them.
    if ((item & VQIF_ACTIVE_AREA) && (item & VQIF_ACTIVE_DATA)) {
        VQQuietSet(c["AreaStyle"], static_cast<int32_t>(style));
        VQQuietSet(c["Depth"], static_cast<int32_t>(area["Depth"]));
    }
    const bool perData = (static_cast<int32_t>(c["DataMode"]) & 0x10000000) != 0;
    if (perData) {
        CVQVar own = root["Datas"][static_cast<int32_t>(c["DataID"])];
        if (own.Exists()) s = own["Cursor"][key];
    }
    // Active means that the cursor's tool is the one in use. It selects the solid pen, the
    // handles, the grid and the publishing.
    const bool active =
        static_cast<int32_t>(area["CursorTool"]) == static_cast<int32_t>(area["ActTool"]) &&
        ((item & VQIF_ACTIVE_DATA) || (style & VQAS_TILES));
    // Both fields get the same tool, so the comparison above still holds on the next paint.
    if (active && c["ActTool"].Exists()) {
        const int32_t tool = c["ActTool"];
        VQQuietSet(area["ActTool"], tool);
        VQQuietSet(area["CursorTool"], tool);
    }
    // Map ranges are three intervals in the first three value slots, each in its own colour. The
    // slot number in ActIndex picks the one that may be active; the others are drawn dotted.
    if (a & VQI_CURSOR_MAP_RANGE) {
        for (int32_t i = 0; i < 3; ++i) {
            CVQVar v = c["Values"][i], w = s["Values"][i];
            DrawCursor(drawer, ctx, &c, &v, &w, VQI_CURSOR_DOUBLE, kColourCursors[i],
                       active && i == (a & VQI_CURSOR_SLOT_MASK), i, 3);
        }
    } else {
        const int32_t kind = a & VQI_CURSOR_SLOT_MASK;
        CVQVar v = c["Values"][kind], w = s["Values"][kind];
        DrawCursor(drawer, ctx, &c, &v, &w, kind, IsImageMode(style) ? kImageCursor : kCurveCursor,
                   active, 0, 1);
    }
    // Counted up only after drawing, when the new coordinates have been placed and stored in the
    // data's entry.
    if (perData && (static_cast<int32_t>(area["CursorMode"]) & 1)) c["Refresh"] += 1;
    return S_OK;
}

// Works in a fixed order: settle the kind, place the cursor if needed, convert to pixels, draw,
// add handles and grid, then publish. The style node supplies pens, points and hole; the coords
// node supplies the positions per axis. Index and count are the interval's number and how many
// share the axis, and matter only for placement.
int32_t CVQPainter::DrawCursor(CVQDrawer* drawer, CVQStatus* ctx, CVQVar* cursor, CVQVar* style,
                               CVQVar* coords, int32_t kind, int32_t colour, bool active,
                               int32_t index, int32_t count) {
    CVQVar& area = drawer->m_Area;
    const CVQVar& c = *cursor;
    const CVQVar& v = *style;
    const CVQVar& w = *coords;
    const bool image = IsImageMode(drawer->m_nStyle);
    // Curve areas have no second position axis, so a point becomes a vertical line and a rectangle
    // becomes an interval. The other kinds listed are not drawn there. Everything below sees the
    // changed kind, including the published panes.
    if (!image) {
        if (kind == VQI_CURSOR_POINT)
            kind = VQI_CURSOR_LINE;
        else if (kind == VQI_CURSOR_RECT)
            kind = VQI_CURSOR_DOUBLE;
        else if (kind == VQI_CURSOR_CYCLE ||
                 (kind >= VQI_CURSOR_HORZ && kind <= VQI_CURSOR_POINTS) ||
                 kind == VQI_CURSOR_LENGTH || kind == VQI_CURSOR_POLY)
            return S_OK;
    }
    const bool full = (drawer->m_nItem & VQIF_FULL_PASS) != 0;
    const bool interval = kind == VQI_CURSOR_DOUBLE || kind == VQI_CURSOR_INT;
    // The full pass adds only the coloured band of an interval; the lines and all other kinds
    // belong to the normal pass.
    if (full && !interval) return S_OK;
    // Tracking forces the active look on every cursor drawn, including all three map ranges.
    if (drawer->View().m_nHover.load() & VQH_TRACKING) active = true;

    CVQVar colourNode = v["Color"], penNode = v["Pen"];
    // Lives to the end of the method, so it covers the handles as well. Scopes opened further down
    // cover only their own blocks.
    CVQDrawScope pen(drawer, VQST_PEN | (active ? 0 : VQST_DOTTED), &colourNode, &penNode, colour,
                     1, 0);
    const CVQVar& data = drawer->m_Data;
    const bool mapRanges = (static_cast<int32_t>(c["ActIndex"]) & VQI_CURSOR_MAP_RANGE) != 0;
    const int32_t X = mapRanges ? static_cast<int32_t>(GetHash("Spectr"))
                                : AxisKey(data["Matrix"]["Axis"][1]["Type"], "A");
    int32_t Y = AxisKey(data["Matrix"]["Axis"][image ? 2 : 0]["Type"], "B");
    // Two axes of the same type hash to the same key. Without this step the vertical positions
    // would overwrite the horizontal ones.
    if (Y == X) Y = X + 1;
    CVQVar xs = w[X], ys = w[Y];

    // Placement of a cursor without a position, or on a reset request.
    const int32_t mode = area["CursorMode"];
    // On a reset, an inactive interval that already has a position keeps it unless bit 2 is set.
    // With mode 1 only the active one of three map ranges is placed anew; with mode 2 all of them
    // are.
    const bool keepInterval = kind == VQI_CURSOR_DOUBLE && xs[0].Exists() && !active && !(mode & 2);
    if ((!xs[0].Exists() || mode != 0) && !keepInterval) {
        double J = 0, K = 1, L = 0, M = 1;
        drawer->GetAxisRange(drawer->m_nHAxis, &J, &K, nullptr);
        drawer->GetAxisRange(drawer->m_nVAxis, &L, &M, nullptr);
        double N = K - J, O = M - L;
        // An axis without extent would put both ends of the cursor on one value; a span of 1 keeps
        // them apart.
        if (N == 0) N = 1;
        if (O == 0) O = 1;
        switch (kind) {
            case VQI_CURSOR_DOUBLE:
            case VQI_CURSOR_INT: {
                const double centre = J + (index / 2 + 1) * N / (count + 1);
                // A single interval takes the middle third: an axis from 0 to 120 has its centre
                // at 60 and ends at 60 - 20 = 40 and 60 + 20 = 80.
                VQQuietSet(xs[0], centre - N / (6.0 * count));
                VQQuietSet(xs[1], centre + N / (6.0 * count));
                break;
            }
            case VQI_CURSOR_LINE:
                VQQuietSet(xs[0], (J + K) / 2);
                break;
            case VQI_CURSOR_HORZ:
                // The middle half of the width at mid height. Only one vertical position is set,
                // as both ends share it.
                VQQuietSet(xs[0], J + N / 4), VQQuietSet(ys[0], L + O / 2);
                VQQuietSet(xs[1], K - N / 4);
                break;
            case VQI_CURSOR_VERT:
                VQQuietSet(xs[0], J + N / 2), VQQuietSet(ys[0], L + O / 4);
                VQQuietSet(ys[1], M - O / 4);
                break;
            case VQI_CURSOR_CUSTOM:
            case VQI_CURSOR_POINTS:
            case VQI_CURSOR_POLY:
                // The old vertices must go before the box is set: DrawPointSet would otherwise
                // compute the bounds from them and write those over the new box. With no vertices
                // left it returns early and the box stands.
                v["Points"].Remove(1);
                [[fallthrough]];
            case VQI_CURSOR_RECT:
            case VQI_CURSOR_CYCLE:
            case VQI_CURSOR_ANGLE:
            case VQI_CURSOR_LENGTH:
                // A quarter in from each side: an axis from 0 to 100 gives 25 and 75.
                VQQuietSet(xs[0], J + N / 4), VQQuietSet(ys[0], L + O / 4);
                VQQuietSet(xs[1], K - N / 4), VQQuietSet(ys[1], M - O / 4);
                break;
            default:
                VQQuietSet(xs[0], (J + K) / 2), VQQuietSet(ys[0], (L + M) / 2);
                break;
        }
    }
    // Read back from the tree, so a cursor just placed and one stored earlier take the same path
    // from here.
    double X0 = xs[0], Y0 = ys[0], X1 = xs[1], Y1 = ys[1];
    int32_t x0 = drawer->ValueToPixel(X0, 0), x1 = drawer->ValueToPixel(X1, 0);
    int32_t y0 = drawer->ValueToPixel(Y0, 1), y1 = drawer->ValueToPixel(Y1, 1);
    const RECT& plot = drawer->m_rcPlot;
    const RECT& extent = HorizontallyStacked(drawer) ? drawer->m_rcBand : plot;

    bool turned = false;
    if (kind == VQI_CURSOR_RECT) {
        // A reset of the position also drops the rotation, before the angle is read.
        if (mode & 1) c["Angle"].Remove(1);
        const double angle = c["Angle"];
        if (angle != 0) {
            // Sets a rotation about the rectangle's centre, in axis values, which stays on the
            // drawer for the drawing that follows. It is taken off after the grid is drawn; a
            // return added in between would leave it on for later drawing.
            drawer->Project3D((X0 + X1) / 2, (Y0 + Y1) / 2, angle, nullptr, nullptr, nullptr,
                              VQ3D_SET_ROTATION);
            turned = true;
        }
    }
    const bool dragged = (static_cast<int32_t>(c["Temp"]["Drag"]) & 1) != 0;
    auto line = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        drawer->DrawBox(ax, ay, bx, by, VQDB_LINE | VQDB_PIXELS);
    };
    auto mark = [&](int32_t px, int32_t py) {
        drawer->DrawBox(px, py, px, py, VQDB_MARK | VQDB_PIXELS);
    };
    // The anchor published at the end as a screen point. It is the first corner unless a case
    // below moves it.
    int32_t px = x0, py = y0;
    switch (kind) {
        case VQI_CURSOR_RECT:
            drawer->DrawBox(
                x0, y0, x1, y1,
                VQDB_OUTLINE | VQDB_PIXELS | (active && !dragged ? VQDB_CORNER_MARKS : 0));
            // The stem and its handle appear only when an acquisition size is set. They start at
            // the smaller of the two pixel rows, as y0 may be either side: a side at row 50 puts
            // the handle at 50 - 19 = 31.
            if (active && static_cast<int32_t>(w["Acq"][X]["Size"]) != 0) {
                const int32_t mx = Middle(x0, x1), top = std::min(y0, y1);
                line(mx, top, mx, Moved(top, -kStem));
                mark(mx, Moved(top, -kStem));
            }
            break;
        case VQI_CURSOR_CYCLE:
            // The box that carries the corner marks is drawn dotted. The inner block ends that
            // pen, so the ellipse itself gets the solid one again.
            if (active) {
                CVQDrawScope dotted(drawer, VQST_PEN | VQST_DOTTED, &colourNode, &penNode, colour,
                                    1, 0);
                drawer->DrawBox(x0, y0, x1, y1, VQDB_OUTLINE | VQDB_PIXELS);
            }
            drawer->DrawBox(x0, y0, x1, y1,
                            VQDB_HOLLOW_ELLIPSE | VQDB_PIXELS | (active ? VQDB_CORNER_MARKS : 0));
            break;
        case VQI_CURSOR_DOUBLE:
        case VQI_CURSOR_INT:
            if (full) {
                // The band is cut to the plot. With a plot from 100 to 500 and an interval from 50
                // to 80, left is 100 and right is 80, so the test below draws nothing.
                const int32_t left = std::max<int32_t>(std::min(x0, x1), plot.left);
                const int32_t right = std::min<int32_t>(std::max(x0, x1), plot.right);
                if (left < right) {
                    CVQVar brush = v["Brush"];
                    CVQDrawScope fill(drawer, VQST_BRUSH, &brush, nullptr, Lightened(colour), 0, 0);
                    drawer->DrawBox(left, extent.top, right, extent.top + kBand,
                                    VQDB_FILL | VQDB_PIXELS);
                }
            } else {
                line(x0, extent.top, x0, extent.bottom);
                line(x1, extent.top, x1, extent.bottom);
                // Banded layouts bring other data through here too; the integral is computed only
                // for the active data, or for each tile.
                if (kind == VQI_CURSOR_INT &&
                    ((drawer->m_nItem & VQIF_ACTIVE_DATA) || (drawer->m_nStyle & VQAS_TILES))) {
                    CVQVar d = data;
                    PaintIntegral(&d, drawer, X0, X1, ctx);
                }
                // The anchor is the right-hand line at the top of the plot, whichever end was
                // stored first.
                px = std::max(x0, x1), py = plot.top;
            }
            break;
        case VQI_CURSOR_LINE:
            line(x0, extent.top, x0, extent.bottom);
            break;
        case VQI_CURSOR_HORZ:
            line(x0, y0, x1, y0);
            break;
        case VQI_CURSOR_VERT:
            line(x0, y0, x0, y1);
            break;
        case VQI_CURSOR_ANGLE:
            line(x0, y0, x1, y1);
            break;
        case VQI_CURSOR_LENGTH:
            // Unlike the other kinds, an inactive length cursor is not drawn at all, not even
            // dotted.
            if (!active) break;
            if ((drawer->m_nItem & VQIF_ACTIVE_DATA) && !(drawer->m_nPaint & 3) && ctx &&
                ctx->m_pCurrVars) {
                CVQVar owner = v["AreaID"];
                const int32_t id = owner;
                const CVQVar other = (*ctx->m_pCurrVars)["Areas"][id];
                const auto wnd = static_cast<HWND>(static_cast<int32_t>(other["Temp"]["Hwnd"]));
                // AreaID names the one area that reports the length. The holder keeps it while it
                // exists, its window is visible and it still uses the length tool; otherwise this
                // area takes over. Without this, several areas showing the same cursor would
                // overwrite each other's points.
                const bool keep = id != 0 && other.Exists() && wnd &&
                                  drawer->View().WindowState(wnd).visible &&
                                  static_cast<int32_t>(other["ActTool"]) ==
                                      static_cast<int32_t>(GetHash("Length"));
                if (!keep) VQQuietSet(owner, area.GetID());
                // Read again, since the line above may just have made this area the owner.
                if (static_cast<int32_t>(owner) == area.GetID()) {
                    // Both ends in screen pixels, where the length panel is placed.
                    const RECT screen =
                        drawer->m_hWnd ? drawer->View().WindowState(drawer->m_hWnd).screen
                                       : RECT{};
                    v["ScrPoint"][0].SetPointEx(nullptr, OnScreen(screen.left, x0),
                                                OnScreen(screen.top, y0), 1);
                    v["ScrPoint"][1].SetPointEx(nullptr, OnScreen(screen.left, x1),
                                                OnScreen(screen.top, y1), 1);
                    // Measured in axis values, not pixels: (0, 0) to (3, 4) gives 5.
                    VQQuietSet(v["Length"],
                               std::sqrt((X0 - X1) * (X0 - X1) + (Y0 - Y1) * (Y0 - Y1)));
                }
            }
            line(x0, y0, x1, y1);
            break;
        case VQI_CURSOR_CUSTOM:
        case VQI_CURSOR_POINTS:
        case VQI_CURSOR_POLY:
            // The call replaces both the axis values and the pixel box with the bounds of the
            // points, so the hole, the grid and the published numbers below all use the new ones.
            DrawPointSet(drawer, v, w, X, Y, kind, colour, active, &X0, &Y0, &X1, &Y1, &x0, &y0,
                         &x1, &y1);
            px = x0, py = y0;  // the corner of the box around the points
            break;
        default:  // the cross-hair kinds
            line(x0, plot.top, x0, plot.bottom);
            line(plot.left, y0, plot.right, y0);
            break;
    }
    if (kind == VQI_CURSOR_CYCLE || kind == VQI_CURSOR_CUSTOM) {
        // The same fractions as in DrawCursorPoints: with a hole of 40 the inner ellipse runs from
        // 30 to 70 percent of the box. A hole of 0 draws nothing.
        const double h = CursorHole(v);
        if (h != 0)
            drawer->DrawBox(Moved(x0, (static_cast<double>(x1) - x0) * (100 - h) / 200),
                            Moved(y0, (static_cast<double>(y1) - y0) * (100 - h) / 200),
                            Moved(x0, (static_cast<double>(x1) - x0) * (100 + h) / 200),
                            Moved(y0, (static_cast<double>(y1) - y0) * (100 + h) / 200),
                            VQDB_HOLLOW_ELLIPSE | VQDB_PIXELS);
    }
    if (active && !full) {
        // Rectangles and ellipses already got their corner marks as drawing flags, and point sets
        // mark their own points; only the line kinds need marks at their ends here.
        switch (kind) {
            case VQI_CURSOR_HORZ:
                mark(x0, y0), mark(x1, y0);
                break;
            case VQI_CURSOR_VERT:
                mark(x0, y0), mark(x0, y1);
                break;
            case VQI_CURSOR_ANGLE:
            case VQI_CURSOR_LENGTH:
                mark(x0, y0), mark(x1, y1);
                break;
            default:
                break;
        }
        if (image) {
            CVQVar set = v;
            // Label mode 0 draws dots without numbers and lets the grid thin itself. The sizes are
            // stored per axis key next to the coordinates, and an axis without one gives no grid.
            // This must come before the rotation is cleared, so that the dots turn with the
            // rectangle.
            DrawCursorPoints(drawer, x0, y0, x1, y1, kind, w["Acq"][X]["Size"], w["Acq"][Y]["Size"],
                             v["Points"].GetSize(), kSetMargin, &set, 0,
                             turned ? double(c["Angle"]) : 0.0);
        }
    }
    // An angle of 0 ends the rotation set for the rectangle.
    if (turned) drawer->Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_SET_ROTATION);

    HRESULT result = S_OK;
    if ((drawer->m_nItem & VQIF_ACTIVE_AREA) && !full)
        result = PublishCursor(drawer, ctx, kind, active, X0, Y0, X1, Y1, v);
    // On failure the anchor below keeps its earlier value.
    if (FAILED(result)) return result;
    if (!full && !(drawer->m_nPaint & 3) && drawer->m_hWnd) {
        const VQWindowState window = drawer->View().WindowState(drawer->m_hWnd);
        const float sx = OnScreen(window.screen.left, px);
        const float sy = OnScreen(window.screen.top, py);
        // An integral has an anchor field of its own and so leaves that of the other kinds alone.
        area[kind == VQI_CURSOR_INT ? "IntPoint" : "ScrPoint"].SetPointEx(nullptr, sx, sy, 1);
    }
    return S_OK;
}

// Draws the points of a custom, point list or polygon cursor and derives the cursor's box from
// them. The axis values go back to the caller and into the tree; the pixel box goes back only to
// the caller, ordered and with the margin added. Without points nothing is touched, so the placed
// box remains.
void CVQPainter::DrawPointSet(CVQDrawer* drawer, const CVQVar& v, const CVQVar& w, int32_t X,
                              int32_t Y, int32_t kind, int32_t colour, bool active, double* X0,
                              double* Y0, double* X1, double* Y1, int32_t* x0, int32_t* y0,
                              int32_t* x1, int32_t* y1) {
    CVQVar points = v["Points"];
    const int32_t n = points.GetSize();
    if (n <= 0) return;
    std::vector<VQPoint> p(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) p[static_cast<size_t>(i)] = points[i].GetPoint();
    // Three points cannot cross, so sorting starts at four. Only the local copy is sorted: the
    // stored order stays, while the numbers shown follow the sorted order.
    if (kind == VQI_CURSOR_POLY && n > 3) {
        // Visited in angular order about the centroid, so crossing input still draws an outline.
        double mx = 0, my = 0;
        for (const VQPoint& q : p) mx += q.x, my += q.y;
        mx /= n, my /= n;
        // For (0,0), (2,2), (2,0), (0,2) the centroid is (1,1), and the order becomes (0,0),
        // (0,2), (2,2), (2,0), which is the square without its diagonals.
        std::stable_sort(p.begin(), p.end(), [mx, my](const VQPoint& a, const VQPoint& b) {
            return std::atan2(a.x - mx, a.y - my) < std::atan2(b.x - mx, b.y - my);
        });
    }
    {
        CVQVar colourNode = v["PointsColor"], penNode = v["PointsPen"];
        CVQDrawScope pen(drawer, VQST_PEN | (active ? 0 : VQST_DOTTED), &colourNode, &penNode,
                         kPointsColour, 1, 0);
        // Zero doubles as the sign for no numbers; when they are shown the offset is at least 7
        // pixels. A text height of 20 gives 10, a height of 10 gives 7.
        int32_t h = 0;
        if (static_cast<int32_t>(v["ShowMode"]) & 1) {
            SIZE size{0, 0};
            drawer->TextExtent("", &size, 0);
            h = std::max(kNumberGap, size.cy / 2);
        }
        const auto [minX, maxX, minY, maxY] =
            WalkPointSet(drawer, p, kind, false, [&](int32_t number, int32_t qx, int32_t qy) {
                if (!h) return;
                CVQVar font = drawer->m_Area["Font"];
                CVQDrawScope text(drawer, VQST_FONT, &colourNode, &font, kPointsColour, 0, 0);
                char label[16];
                std::snprintf(label, sizeof label, "%i", number);
                drawer->DrawLabel(Moved(qx, h), qy, label, VQDL_MIDDLE, nullptr, 0.0, nullptr);
            });
        // The bounds become the cursor's coordinates, in the stored order.
        const bool swapX = static_cast<double>(w[X][1]) < static_cast<double>(w[X][0]);
        const bool swapY = static_cast<double>(w[Y][1]) < static_cast<double>(w[Y][0]);
        *X0 = swapX ? maxX : minX, *X1 = swapX ? minX : maxX;
        *Y0 = swapY ? maxY : minY, *Y1 = swapY ? minY : maxY;
        // Stored so that the next paint, and anything reading the coordinates, finds the box that
        // fits the current points.
        VQQuietSet(w[X][0], *X0), VQQuietSet(w[X][1], *X1);
        VQQuietSet(w[Y][0], *Y0), VQQuietSet(w[Y][1], *Y1);
    }
    // Pixels at 120 and 80 give a box from 75 to 125, whatever direction the axis runs.
    int32_t a = drawer->ValueToPixel(*X0, 0), b = drawer->ValueToPixel(*X1, 0);
    int32_t cc = drawer->ValueToPixel(*Y0, 1), d = drawer->ValueToPixel(*Y1, 1);
    *x0 = Moved(std::min(a, b), -kSetMargin), *x1 = Moved(std::max(a, b), kSetMargin);
    *y0 = Moved(std::min(cc, d), -kSetMargin), *y1 = Moved(std::max(cc, d), kSetMargin);
    // A single point gets neither box nor handle.
    if (active && n > 1) {
        CVQVar colourNode = v["Color"], penNode = v["Pen"];
        CVQDrawScope dotted(drawer, VQST_PEN | VQST_DOTTED, &colourNode, &penNode, colour, 1, 0);
        const int32_t mx = Middle(*x0, *x1);
        drawer->DrawBox(mx, *y0, mx, Moved(*y0, -kStem), VQDB_LINE | VQDB_PIXELS);
        drawer->DrawBox(*x0, *y0, *x1, *y1, VQDB_OUTLINE | VQDB_PIXELS);
    }
    if (active && n > 1) {
        // The handle at the end of the stem, in the cursor's own pen.
        const int32_t mx = Middle(*x0, *x1);
        const int32_t top = Moved(*y0, -kStem);
        drawer->DrawBox(mx, top, mx, top, VQDB_MARK | VQDB_PIXELS);
    }
}

// Turns the cursor into up to three numbers with titles, stores them in the area and shows them in
// the status panes. Coordinates come in as axis values. The inactive test comes after the data is
// read, so E_FAIL for an unreadable axis or matrix can come back even for a cursor that is not
// published.
int32_t CVQPainter::PublishCursor(CVQDrawer* drawer, CVQStatus* ctx, int32_t kind, bool active,
                                  double X0, double Y0, double X1, double Y1, const CVQVar& v) {
    if (!ctx || !ctx->m_pCurrVars) return S_OK;
    CVQVar area = drawer->m_Area;
    CVQVar data = drawer->m_Data;
    std::string t1, t2, t3;
    GetAxisTitle(drawer, &area, ctx, 0, &data, &t1, 1, nullptr);
    GetAxisTitle(drawer, &area, ctx, 1, &data, &t2, 0, nullptr);
    const std::string start1 = t1;
    std::string axis2;
    GetAxisTitle(drawer, &area, ctx, 1, &data, &axis2, 2, nullptr);
    auto width = [&] {
        std::string s;
        GetAxisTitle(drawer, &area, ctx, 0, &data, &s, 1, "Width");
        return s;
    };
    auto height = [&] {
        std::string s;
        GetAxisTitle(drawer, &area, ctx, 1, &data, &s, 2, "Height");
        return s;
    };
    double r1 = X0, r2 = Y0, r3 = 0;
    // Which panes to write: 1 and 2 are the first two, 4 is the third as a fraction, 8 is the
    // third as a whole number. 7 therefore means all three.
    int32_t f = 7;
    const double w = std::fabs(X1 - X0), h = std::fabs(Y1 - Y0);
    switch (kind) {
        case VQI_CURSOR_RECT:
            r1 = w, r2 = h, r3 = w * h, t1 = width(), t2 = height(), t3 = "Area";
            break;
        case VQI_CURSOR_CYCLE:
            // The area of an ellipse from its full axes: 4 by 3 gives pi * 12 / 4, about 9.42,
            // where a rectangle has 12.
            r1 = w, r2 = h, r3 = kPi * w * h / 4, t1 = width(), t2 = height(), t3 = "Area";
            break;
        case VQI_CURSOR_DOUBLE:
        case VQI_CURSOR_INT:
            // Both ends lie on the horizontal axis, so the second pane takes over the first one's
            // title; the third shows the distance.
            r1 = X0, r2 = X1, r3 = w, t2 = t1, t3 = width();
            break;
        case VQI_CURSOR_LINE: {
            const vqpaint::VQAxisValues xs(data, 1);
            if (!xs.IsFloat()) return E_FAIL;
            vqpaint::VQMatrixLines lines(data, xs.Count(), VQT_GET_BLOCK_PAGED);
            const float* first = lines.IsOpen() ? lines.Line(0) : nullptr;
            if (!first) return E_FAIL;
            CVQRoot* root = drawer->View().Root();
            // The cursor may stand between two points; the value shown is that of the nearest one,
            // on the first line of the data.
            const int32_t i = root ? root->FindNearest(xs.Data(), xs.Count(), X0) : 0;
            // The value read under the line keeps the title of the values.
            r1 = X0, r2 = first[i], f = 3;
            break;
        }
        case VQI_CURSOR_HORZ:
            // Start and end along the horizontal axis, then the one height both share.
            r1 = X0, r2 = X1, r3 = Y0, t2 = t1, t3 = axis2;
            break;
        case VQI_CURSOR_VERT:
            // Both ends of the segment are vertical positions.
            r1 = X0, r2 = Y0, r3 = Y1, t2 = axis2, t3 = axis2;
            break;
        case VQI_CURSOR_ANGLE:
        case VQI_CURSOR_LENGTH:
            // The middle of the segment first, then its length.
            r1 = (X0 + X1) / 2, r2 = (Y0 + Y1) / 2;
            r3 = std::sqrt((X0 - X1) * (X0 - X1) + (Y0 - Y1) * (Y0 - Y1));
            t2 = axis2, t3 = "Length";
            break;
        case VQI_CURSOR_CUSTOM:
            r1 = w, r2 = h, t1 = width(), t2 = height(), f = 3;
            break;
        case VQI_CURSOR_POINTS:
        case VQI_CURSOR_POLY:
            r1 = w, r2 = h, r3 = v["Points"].GetSize(), t1 = width(), t2 = height();
            // With 15 both bits for the third pane are set; the whole number is tested first and
            // wins, as a count has no fraction.
            t3 = "Point count", f = 15;
            break;
        case VQI_CURSOR_CENTER:
            f = 3;
            break;
        default: {  // POINT, PROBE, PROFILE: the image value under the cross-hair
            const vqpaint::VQAxisValues xs(data, 1), ys(data, 2);
            if (!xs.IsFloat() || !ys.IsFloat()) return E_FAIL;
            vqpaint::VQMatrixLines lines(data, xs.Count(), VQT_GET_BLOCK_PAGED);
            if (!lines.IsOpen()) return E_FAIL;
            CVQRoot* root = drawer->View().Root();
            const int32_t ix = root ? root->FindNearest(xs.Data(), xs.Count(), X0) : 0;
            const int32_t iy = root ? root->FindNearest(ys.Data(), ys.Count(), Y0) : 0;
            // An index beyond the matrix or an unreadable row leaves the third number at 0 instead
            // of failing.
            if (iy < lines.Lines() && ix < xs.Count())
                if (const float* row = lines.Line(iy)) r3 = row[ix];
            t2 = axis2;
            std::string colourTitle;
            GetAxisTitle(drawer, &area, ctx, 2, &data, &colourTitle, 0, nullptr);
            t3 = colourTitle;
            break;
        }
    }
    // Nothing has been written up to here, so an inactive cursor leaves the panes to the active
    // one.
    if (f == 0 || !active) return S_OK;
    VQQuietSet(area["CursorPos"][0], r1);
    VQQuietSet(area["CursorPos"][1], r2);
    VQQuietSet(area["CursorPos"][2], r3);
    CVQVar info = (*ctx->m_pCurrVars)["Info"];
    // Taken before the pane writes, which are ordinary ones and not quiet; the monitor gets this
    // earlier count afterwards. Reading it later would miss the writes made before it.
    const int32_t counter = TreeCounters().nStamp.load();
    // A pane whose bit is clear is left as it is, unlike the third one, which is emptied.
    if (f & 1) info["Pane"][1] = r1, info["ToolTip"][1] = t1.c_str();
    if (f & 2) info["Pane"][2] = r2, info["ToolTip"][2] = t2.c_str();
    CVQRoot* root = drawer->View().Root();
    const uint32_t state =
        root ? static_cast<uint32_t>(
                   root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr))
             : 0;
    const int32_t version =
        root ? root->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) : 0;
    // In these cases the third pane is left untouched, not blanked, although its number is still
    // stored in the area's CursorPos.
    const bool noPane3 =
        (state & 1) || ((kind == VQI_CURSOR_RECT || kind == VQI_CURSOR_CYCLE) && version > 0);
    if (!noPane3) {
        if (f & 8)
            info["Pane"][3] = static_cast<int32_t>(r3);
        else if (f & 4)
            info["Pane"][3] = r3;
        else
            info["Pane"][3] = "";
        // Twelve covers both forms of the third number; without either, the title is cleared along
        // with the pane.
        info["ToolTip"][3] = (f & 12) ? t3.c_str() : "";
    }
    // These writes are the painter's bookkeeping, not the user's changes.
    if (CVQChangeMonitor* monitor = CVQChangeMonitor::Instance()) monitor->SkipStamp(counter);
    return S_OK;
}
