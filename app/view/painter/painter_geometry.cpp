#include "app/view/painter/painter_geometry.h"

#include <cmath>
#include <cstdlib>

#include "app/core/root.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter_data.h"

int32_t GetPixelIndexes(CVQVar* data, CVQDrawer* drawer, int32_t* table, int32_t axis,
                        int32_t count, int32_t first, int32_t* firstHit, int32_t* lastHit) {
    if (!table || !drawer) return E_FAIL;
    if (drawer->m_nPaint & 0x1000) {
        for (int32_t j = 0; j <= count; ++j) table[j] = j;
        return S_OK;
    }
    if (firstHit) *firstHit = -1;
    if (lastHit) *lastHit = -10;
    const vqpaint::VQAxisValues positions(*data, axis);
    if (!positions.IsFloat()) return E_FAIL;
    CVQRoot* root = drawer->View().Root();
    double lo = 0.0, hi = 1.0;
    if (root) root->GetLimits(data, axis, &lo, &hi, nullptr, 2);
    for (int32_t j = 0; j < count; ++j) {
        const double v = drawer->PixelToValue(first + j, axis - 1);
        if (!(lo <= v && v <= hi)) continue;
        if (firstHit && *firstHit < 0) *firstHit = j;
        if (lastHit) *lastHit = j;
        table[j] = root ? root->FindNearest(positions.Data(), positions.Count(), v) : 0;
    }
    return S_OK;
}

double InterpolateQuad(int32_t mode, double x, double y, double c00, double c01, double c10,
                       double c11, double x0, double y0, double x1, double y1) {
    // A cell of no width or height mixes nothing across it.
    const double t = x1 != x0 ? (x - x0) / (x1 - x0) : 0.0;
    double a = c10, b = c11;
    if (mode & 1) {
        a = c00 + (c10 - c00) * t;
        b = c01 + (c11 - c01) * t;
    }
    if (!(mode & 2)) return b;
    const double u = y1 != y0 ? (y - y0) / (y1 - y0) : 0.0;
    return a + (b - a) * u;
}

int32_t InterpolateQuadInt(int32_t mode, int32_t x, int32_t y, int32_t c00, int32_t c01,
                           int32_t c10, int32_t c11, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1) {
    const double v = InterpolateQuad(mode, x, y, c00, c01, c10, c11, x0, y0, x1, y1);
    return static_cast<int32_t>(std::lround(v));
}

double PowInt(double x, int32_t n) {
    auto e = static_cast<uint32_t>(n < 0 ? -static_cast<int64_t>(n) : n);
    double result = 1.0, square = x;
    while (e) {
        if (e & 1) result *= square;
        square *= square;
        e >>= 1;
    }
    return n < 0 ? 1.0 / result : result;
}

float Log10f(float x) {
    return std::log10(x);
}

int CompareFloats(const void* a, const void* b) {
    const float fa = *static_cast<const float*>(a), fb = *static_cast<const float*>(b);
    if (fa < fb) return -1;
    if (fa > fb) return 1;
    return 0;
}

double CursorHole(const CVQVar& set) {
    if (!(static_cast<int32_t>(set["PointsMode"]) & 1)) return 0.0;
    const double hole = set["Hole"];
    return hole == hole ? hole : 0.0;
}

int32_t CellInEllipse(double x, double y, double x0, double y0, double x1, double y1, int32_t nx,
                      int32_t ny, bool inside) {
    const double rx = std::fabs(x1 - x0) / 2, ry = std::fabs(y1 - y0) / 2;
    if (rx == 0 || ry == 0 || nx == 0 || ny == 0) return 0;
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double hx = std::fabs(x1 - x0) / (2.0 * nx), hy = std::fabs(y1 - y0) / (2.0 * ny);
    // Towards the centre for the inside test, away from it for the outside one.
    auto shift = [inside](double v, double c, double h) {
        const bool above = v > c;
        return inside == above ? v - h : v + h;
    };
    const double xs = shift(x, cx, hx), ys = shift(y, cy, hy);
    const double dx = (xs - cx) / rx, dy = (ys - cy) / ry;
    const bool in = dx * dx + dy * dy < 1.0;
    return (inside ? in : !in) ? 1 : 0;
}

void CountCrossing(double x, double y, double x1, double y1, double x2, double y2,
                   int32_t* counter) {
    double xl = x1, yl = y1, xh = x2, yh = y2;
    if (y2 < y1) xl = x2, yl = y2, xh = x1, yh = y1;
    if (yl <= y && y < yh && (x - xl) * (yh - yl) - (y - yl) * (xh - xl) < 0) {
        if (counter) ++*counter;
    }
}

int32_t PointNearSegment(double x, double y, double x1, double y1, double x2, double y2, double tx,
                         double ty, int32_t* counter) {
    CountCrossing(x, y, x1, y1, x2, y2, counter);
    if (x < std::fmin(x1, x2) - tx || x > std::fmax(x1, x2) + tx || y < std::fmin(y1, y2) - ty ||
        y > std::fmax(y1, y2) + ty)
        return 0;
    if (x1 == x2 || y1 == y2) return 1;
    auto side = [&](double cx, double cy) {
        const double s = (cx - x1) * (y2 - y1) - (cy - y1) * (x2 - x1);
        return s > 0 ? 1 : (s < 0 ? -1 : 0);
    };
    if (side(x + tx, y + ty) * side(x - tx, y - ty) <= 0) return 1;
    if (side(x - tx, y + ty) * side(x + tx, y - ty) <= 0) return 1;
    return 0;
}

int32_t PointInOutline(double x, double y, const CVQVar& outline, int32_t corners, double tx,
                       double ty, bool inside) {
    tx = std::fabs(tx), ty = std::fabs(ty);
    int32_t crossings = 0;
    for (int32_t i = 0; i < corners; ++i) {
        const VQPoint a = outline[i].GetPoint();
        const VQPoint b = outline[(i + 1) % corners].GetPoint();
        if (PointNearSegment(x, y, a.x, a.y, b.x, b.y, tx, ty, &crossings)) return 1;
    }
    const bool odd = (crossings & 1) != 0;
    return (inside ? odd : !odd) ? 1 : 0;
}
