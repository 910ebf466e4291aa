// Boxes and markers, polylines of spectra and the mouse hit test of shapes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"
#include "app/view/drawer/view_state.h"
#include "platform/ui/gdi.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_matrix_access.h"

namespace ui = kestrola::ui;

namespace {

// A hollow 7 x 7 circle around (x, y); its box in a wider type, for a
// point far beyond the plot at the ends of the 32-bit range.
void Mark(HDC dc, int32_t x, int32_t y) {
    // The null brush leaves the inside of the circle unpainted; the previous brush goes back
    // afterwards because the DC is shared with the caller.
    const HGDIOBJ brush = ui::SelectObject(dc, ui::GetStockObject(NULL_BRUSH));
    const auto at = [](int32_t v, int32_t d) { return VQClampToInt32(static_cast<double>(v) + d); };
    // The right and bottom edges of the bounding box are exclusive, so -3 and +4 cover x - 3 to x
    // + 3 and keep the mark centred on the point.
    ui::Ellipse(dc, at(x, -3), at(y, -3), at(x, 4), at(y, 4));
    ui::SelectObject(dc, brush);
}

}  // namespace

// Pixel input is truncated towards zero and other input goes through the axis mapping. The corners
// are not put in order: X1 may exceed X2 on a reversed axis, so callers take the minimum and
// maximum where order matters.
RECT CVQDrawer::BoxPixels(double x1, double y1, double x2, double y2, bool pixels) {
    if (pixels)
        return {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                static_cast<int32_t>(y2)};
    return {ValueToPixel(x1, 0), ValueToPixel(y1, 1), ValueToPixel(x2, 0), ValueToPixel(y2, 1)};
}

// Maps the box to pixels, reports it to TrackDrawn, then draws by kind with the pen and brush
// currently in the DC.
void CVQDrawer::DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) {
    const uint32_t kind = flags & VQDB_KIND_MASK;
    auto [X1, Y1, X2, Y2] = BoxPixels(x1, y1, x2, y2, (flags & VQDB_PIXELS) != 0);
    // The corner marks at the end use these values, since the half-size step overwrites X1 to Y2.
    const int32_t plainX1 = X1, plainY1 = Y1, plainX2 = X2, plainY2 = Y2;
    // Only the outline kind draws from these corners, so rotation affects that kind alone.
    POINT corners[4] = {{X1, Y1}, {X2, Y1}, {X2, Y2}, {X1, Y2}};
    if (m_fRotAngle != 0.0)
        for (POINT& p : corners) RotatePoint(&p.x, &p.y);
    // Here x2 and y2 are half sizes in pixels around the centre X1, Y1, whatever BoxPixels made of
    // them. A centre of 100 with half size 5 gives 95 to 106; the extra 1 allows for an exclusive
    // right edge, so pixels 95 to 105 are covered.
    if (flags & VQDB_HALF_SIZES) {
        // Worked out wide and held to the pixel range: a box centred at
        // either end of the range does not wrap round.
        const double sx = VQClampToInt32(x2), sy = VQClampToInt32(y2);
        const double left = X1 - sx, top = Y1 - sy;
        X1 = VQClampToInt32(left), Y1 = VQClampToInt32(top);
        X2 = VQClampToInt32(left + 2 * sx + 1), Y2 = VQClampToInt32(top + 2 * sy + 1);
    }
    // Tracking comes before the switch, so kinds that draw nothing are still reported.
    TrackDrawn(static_cast<int32_t>(kind), X1, Y1, X2, Y2, flags);

    switch (kind) {
        case VQDB_LINE:
            ui::MoveToEx(m_hDC, X1, Y1, nullptr);
            ui::LineTo(m_hDC, X2, Y2);
            break;
        case VQDB_MOVE:
            ui::MoveToEx(m_hDC, X1, Y1, nullptr);
            break;
        case VQDB_LINE_TO:
            // Starts at the DC's current position, which an earlier VQDB_MOVE, VQDB_LINE or
            // VQDB_LINE_TO call has left; the order of these calls therefore shapes the path.
            ui::LineTo(m_hDC, X1, Y1);
            break;
        case VQDB_OUTLINE: {
            // Polyline does not close a figure by itself, so the first corner is repeated.
            const POINT ring[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
            ui::Polyline(m_hDC, ring, 5);
            break;
        }
        case VQDB_ELLIPSE:
            // An ellipse at most one pixel wide or high is drawn as a line instead.
            if (std::abs(X2 - X1) <= 1 || std::abs(Y2 - Y1) <= 1) {
                ui::MoveToEx(m_hDC, X1, Y1, nullptr);
                ui::LineTo(m_hDC, X2, Y2);
            } else {
                ui::Ellipse(m_hDC, std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2),
                            std::max(Y1, Y2));
            }
            break;
        case VQDB_MARK:
            Mark(m_hDC, X1, Y1);
            break;
        case VQDB_HOLLOW_ELLIPSE: {
            const HGDIOBJ brush = ui::SelectObject(m_hDC, ui::GetStockObject(NULL_BRUSH));
            ui::Ellipse(m_hDC, std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2),
                        std::max(Y1, Y2));
            ui::SelectObject(m_hDC, brush);
            break;
        }
        case VQDB_FILL:
            // Takes m_nFillColor and not the DC's brush; SelectStyle sets that colour when a brush
            // is chosen, so the choice must come first.
            vqdraw::FillSolid(
                m_hDC, RECT{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)},
                static_cast<COLORREF>(m_nFillColor));
            break;
        default:  // VQDB_TRACK and unknown kinds draw nothing
            break;
    }
    if (flags & VQDB_CORNER_MARKS) {
        Mark(m_hDC, plainX1, plainY1);
        Mark(m_hDC, plainX2, plainY1);
        Mark(m_hDC, plainX1, plainY2);
        Mark(m_hDC, plainX2, plainY2);
    }
}

// The flag decides what points holds: with VQDC_PIXELS they are finished pixel points and values
// is ignored; otherwise the same pointer is read as count floats, with the rows in values scaled
// by factor. A null pointer or a count of zero or less succeeds without drawing.
int32_t CVQDrawer::DrawCurve(POINT* points, float* values, int32_t count, double factor,
                             uint32_t flags) {
    if (!points || count <= 0) return S_OK;
    if (flags & VQDC_PIXELS) {
        // An axis with listed pieces is drawn piece by piece, so no line joins two of them.
        if (m_Data["Matrix"]["Axis"][1]["Pieces"].GetSize() > 0) {
            HRESULT result = S_OK;
            DrawPieces(points, count, &result);
            return result;
        }
        ui::Polyline(m_hDC, points, count);
        return S_OK;
    }
    // The first argument holds count floats of horizontal values. The
    // painting thread keeps one pixel buffer for its curves.
    const auto* x = reinterpret_cast<const float*>(points);
    static thread_local std::vector<POINT> kept;
    std::vector<POINT> own;
    // Curves of up to 1048576 points share the kept buffer, which only grows; a longer curve uses
    // a local one that is freed on return, so a single huge curve does not hold its memory for the
    // thread's lifetime.
    constexpr size_t kKeptPoints = size_t(1) << 20;
    std::vector<POINT>& pixels = static_cast<size_t>(count) <= kKeptPoints ? kept : own;
    // Room for the thinned path's repeated end too.
    if (pixels.size() < static_cast<size_t>(count) + 2) pixels.resize(static_cast<size_t>(count) + 2);
    POINT* out = pixels.data();
    const bool logX = (m_nAxisStyle & VQAX_LOG_X) != 0;
    // The logarithmic vertical axis counts only for the curves style.
    const bool logY = (m_nAxisStyle & VQAX_LOG_Y) && (m_nStyle & VQAS_CURVES);
    // The thinned path never calls TrackSegments, so it may be taken only while the hot item does
    // not want this drawer's segments.
    if (!logX && !logY && count > 4 && !m_pView->m_HotItem.WantsSegments(this) &&
        ui::HasThinSolidPen(m_hDC)) {
        // Nothing looks at the segments, and a thin solid pen draws each
        // pixel column's run of vertices as its first, extremes and last:
        // the vertices are mapped in two straight passes the compiler
        // vectorises, then each column's run is thinned in one scan, the
        // path the canvas would draw.
        static thread_local std::vector<int32_t> keptX, keptY;
        std::vector<int32_t> ownX, ownY;
        std::vector<int32_t>& columns = static_cast<size_t>(count) <= kKeptPoints ? keptX : ownX;
        std::vector<int32_t>& rows = static_cast<size_t>(count) <= kKeptPoints ? keptY : ownY;
        // Both arrays are always resized together, so checking the size of one is enough.
        if (columns.size() < static_cast<size_t>(count)) {
            columns.resize(static_cast<size_t>(count));
            rows.resize(static_cast<size_t>(count));
        }
        int32_t* const X = columns.data();
        int32_t* const Y = rows.data();
        vqdraw::MapToPixels(x, count, m_fKx, m_fX0, X);
        if (values)
            vqdraw::MapScaledToPixels(values, count, factor, m_fKy, m_fY0, Y);
        else
            std::fill(Y, Y + count, vqdraw::RoundToInt(0.0 * m_fKy + m_fY0));
        const POINT last{X[count - 1], Y[count - 1]};
        // Becomes true once a vertex before the final one falls on the final pixel. The scans
        // below stop at count - 1 so that the final vertex does not match itself.
        bool revisited = false;
        POINT* const begin = out;
        for (int32_t i = 0; i < count;) {
            // One column's run of vertices: [i, j).
            const int32_t px = X[i], py = Y[i];
            // Columns 5, 5, 5, 6 give a first run of [0, 3).
            const int32_t j = i + vqdraw::RunLength(X + i, count - i);
            // A run of up to four vertices is copied whole, since thinning keeps up to four
            // anyway. Longer runs shrink, so the output never exceeds count points plus the
            // repeated end, which the buffer has room for.
            if (j - i <= 4) {
                if (px == last.x && !revisited)
                    for (int32_t k = i; k < std::min(j, count - 1); ++k)
                        revisited = revisited || Y[k] == last.y;
                for (int32_t k = i; k < j; ++k) *out++ = {px, Y[k]};
                i = j;
                continue;
            }
            // The first lowest and first highest rows.
            int32_t lowY, lowAt, highY, highAt;
            vqdraw::RunExtremes(Y + i, j - i, &lowY, &lowAt, &highY, &highAt);
            // The scan is needed only if the final row lies between the run's extremes; outside
            // them no vertex can match.
            if (px == last.x && !revisited && lowY <= last.y && last.y <= highY) {
                // An earlier vertex of the end's column may be the end itself.
                for (int32_t k = i; k < std::min(j, count - 1) && !revisited; ++k)
                    revisited = Y[k] == last.y;
            }
            // The extremes keep the order in which they occurred. Rows 10, 30, 5, 20, 12 become
            // 10, 30, 5, 12, because the highest value came before the lowest.
            const POINT pick[4] = {{px, py},
                                   {px, lowAt <= highAt ? lowY : highY},
                                   {px, lowAt <= highAt ? highY : lowY},
                                   {px, Y[j - 1]}};
            // Repeated neighbours are dropped, so a steadily rising run from 1 to 5 leaves just
            // its two ends.
            for (const POINT& v : pick)
                if (out == begin || out[-1].x != v.x || out[-1].y != v.y) *out++ = v;
            i = j;
        }
        // The end drawn again keeps a revisited end's pixel, as the whole path does.
        if (revisited) *out++ = last;
        if (out - begin == 1) *out++ = *begin;
        ui::Polyline(m_hDC, begin, static_cast<int32_t>(out - begin));
        return S_OK;
    }
    if (!logX && !logY) {
        // The common linear axes, as ValueToPixel maps them, without a call per value.
        const double kx = m_fKx, x0 = m_fX0, ky = m_fKy, y0 = m_fY0;
        for (int32_t i = 0; i < count; ++i) {
            // Without values the curve is a flat line at zero.
            const double y = values ? values[i] * factor : 0.0;
            out[i] = {vqdraw::RoundToInt(x[i] * kx + x0), vqdraw::RoundToInt(y * ky + y0)};
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const double y = values ? values[i] * factor : 0.0;
            out[i] = {ValueToPixel(x[i], 0), ValueToPixel(y, 1)};
        }
    }
    // The tracker gets the same pixel points that are drawn, so hits agree with the picture.
    TrackSegments(out, count);
    ui::Polyline(m_hDC, out, count);
    return S_OK;
}

// Splits a curve already in pixels at the positions listed in the axis's "Pieces". The result is
// written only on failure, so the caller must preset it to success.
void CVQDrawer::DrawPieces(POINT* points, int32_t count, HRESULT* result) {
    CVQVar axis = m_Data["Matrix"]["Axis"][1];
    CVQVar values = axis["Values"];
    if (!m_Data.Exists()) {
        *result = E_FAIL;
        return;
    }
    float* block = nullptr;
    int32_t kind = 0;
    int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK, &kind);
    // Positions are floats: a block of another kind is no spectral axis.
    if (n <= 0 || !block || (kind & VQ_KIND_MASK) != VQ_FLOAT) {
        // A block that was handed out must be released even when its kind is rejected.
        if (block) values.Release(block, VQT_GET_BLOCK);
        *result = E_FAIL;
        return;
    }
    CVQVar mask = axis["Mask"], real = axis["Real"], lookUp = axis["LookUp"];
    std::vector<float> positions;
    {
        CVQMatrixAccess access(&values, block, VQT_GET_BLOCK, VQ_FLOAT, &n, &mask, &real, &lookUp);
        int32_t total = 1;
        const CVQVar matrix = m_Data["Matrix"];
        access.SetLineCount(&matrix, 1, 0x8000000, &total);
        int32_t index = 0, lines = 0, stored = 0, lineFlags = 0;
        const float* line = access.GetLine(0, &index, &lines, n, &total, &stored, &lineFlags);
        // The positions are copied, so the code below does not depend on the access object, which
        // ends with this scope.
        if (line) positions.assign(line, line + n);
    }
    // The data's first line must be readable too.
    CVQVar firstValues = m_Data["Matrix"]["Axis"][0]["Values"];
    float* first = nullptr;
    const int32_t firstCount = firstValues.Call(VQ_FLOAT, &first, 0, VQT_GET_BLOCK_PAGED);
    // Only the count matters, so the block is given back at once.
    if (first) firstValues.Release(first, VQT_GET_BLOCK_PAGED);
    if (positions.empty() || firstCount <= 0) {
        *result = E_FAIL;
        return;
    }
    const auto total = static_cast<int32_t>(positions.size());
    CVQVar pieces = axis["Pieces"];
    const int32_t listed = pieces.GetSize();
    int32_t start = 0;
    // One more piece than listed runs from the last split to the end: ten positions split at 4 and
    // 7 give 0-3, 4-6 and 7-9.
    for (int32_t j = 0; j <= listed && start < total; ++j) {
        int32_t end = j < listed ? static_cast<int32_t>(pieces[j]) : total;
        // The end is at least start + 1, so a repeated or falling entry still moves on by one
        // position and end - 1 is a valid index. The loop condition start < total keeps the clamp
        // bounds in order.
        end = std::clamp(end, start + 1, total);
        int32_t p1 = ValueToPixel(positions[static_cast<size_t>(start)], 0);
        int32_t p2 = ValueToPixel(positions[static_cast<size_t>(end - 1)], 0);
        if (p1 > p2) std::swap(p1, p2);
        int32_t firstPoint = -1, lastPoint = -1;
        // Only the first and last index inside the pixel range are kept, and everything between
        // them is drawn as one line; this relies on the points running in one direction along the
        // axis.
        for (int32_t i = 0; i < count; ++i)
            if (points[i].x >= p1 && points[i].x <= p2) {
                if (firstPoint < 0) firstPoint = i;
                lastPoint = i;
            }
        if (firstPoint >= 0 && lastPoint - firstPoint + 1 >= 2)
            ui::Polyline(m_hDC, points + firstPoint, lastPoint - firstPoint + 1);
        start = end;
    }
}

// Tests the mouse position against a shape and draws nothing. A hit returns 1 and sets m_hCursor;
// a miss returns 0 and leaves the cursor as it was, so a later hit in the same pass replaces an
// earlier one.
int32_t CVQDrawer::DrawShape(int32_t kind, int32_t cursor, double x1, double y1, double x2,
                             double y2) {
    BreakLayer();  // a hit test at the mouse
    const auto [X1, Y1, X2, Y2] = BoxPixels(x1, y1, x2, y2, (kind & VQDS_PIXELS) != 0);
    const int32_t mx = m_ptMouse.x, my = m_ptMouse.y;
    bool hit = false;
    switch (kind & 0xFFFF) {
        case VQDS_ANY:
            hit = true;
            break;
        case VQDS_EDGE:
            // Only horizontal and vertical edges can be hit, within two pixels across the line and
            // with no slack past its ends. The caller's cursor is replaced by one for the edge's
            // direction.
            if (Y1 == Y2) {
                hit = mx >= std::min(X1, X2) && mx <= std::max(X1, X2) && std::abs(my - Y1) < 3;
                cursor = 4;
            } else if (X1 == X2) {
                hit = my >= std::min(Y1, Y2) && my <= std::max(Y1, Y2) && std::abs(mx - X1) < 3;
                cursor = 5;
            }
            break;
        case VQDS_BOX_MOVE:
        case VQDS_BOX:
            // The box reaches three pixels beyond each side, which keeps even a box of zero size
            // reachable.
            hit = mx >= std::min(X1, X2) - 3 && mx <= std::max(X1, X2) + 3 &&
                  my >= std::min(Y1, Y2) - 3 && my <= std::max(Y1, Y2) + 3;
            if ((kind & 0xFFFF) == VQDS_BOX_MOVE) cursor = 0;
            break;
        default: {  // a point
            const double dx = mx - X1, dy = my - Y1;
            // An offset of (2, 2) is 2.83 away and hits; (3, 1) is 3.16 away and misses.
            hit = std::sqrt(dx * dx + dy * dy) <= 3.0;
            break;
        }
    }
    if (!hit) return 0;
    m_hCursor = m_pView->GetToolCursor(static_cast<uint32_t>(cursor));
    return 1;
}
