#include "modules/acquisition/shared/stage_transform.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<VQStagePoint> Points(const double* xyz, int32_t n) {
    std::vector<VQStagePoint> points(static_cast<size_t>(std::max(n, 0)));
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
    return points;
}

std::vector<VQStagePoint> Centred(const std::vector<VQStagePoint>& points, const VQStagePoint& c) {
    std::vector<VQStagePoint> centred(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        centred[i] = {points[i].x - c.x, points[i].y - c.y, points[i].z - c.z};
    return centred;
}

// VirtualToReal in place on three doubles, with its return convention.
[[gnu::noinline]] int32_t ToRealByRecord(const VQStageAdjustment& record, double* point) {
    VQStagePoint p{point[0], point[1], point[2]};
    const int32_t result = VirtualToReal(record, p);
    if (result != 0) return result;
    point[0] = p.x, point[1] = p.y, point[2] = p.z;
    return 0;
}

}  // namespace

int32_t SumCircleCentres(const std::vector<double>& u, const std::vector<double>& z, double spread,
                         double* cx, double* cz) {
    int32_t triples = 0;
    const size_t n = u.size();
    for (size_t k = 0; k < n; ++k) {
        const double uk = u[k], zk = z[k], s = uk * uk + zk * zk;
        for (size_t l = 0; l < n; ++l) {
            if (!(uk - spread > u[l])) continue;
            const double a1 = uk - u[l], b1 = zk - z[l], r1 = s - u[l] * u[l] - z[l] * z[l];
            for (size_t m = 0; m < n; ++m) {
                if (!(uk + spread < u[m])) continue;
                const double a2 = uk - u[m], b2 = zk - z[m];
                const double c = 2 * (a1 * b2 - a2 * b1);
                if (c == 0) continue;
                const double r2 = s - u[m] * u[m] - z[m] * z[m];
                const double x = (r1 * b2 - r2 * b1) / c, h = (r2 * a1 - r1 * a2) / c;
                if (*cz * h < 0) return -1;
                *cx += x;
                *cz += h;
                ++triples;
            }
        }
    }
    return triples;
}

CVQTransform::CVQTransform(const double* real, const double* virtualPoints, int32_t n, int32_t mode,
                           CVQCylinderLine line) {
    if (n <= 0 || !real || !virtualPoints) return;  // state 0; m_Planes is invalid too
    const std::vector<VQStagePoint> r = Points(real, n), v = Points(virtualPoints, n);
    // All pairs at one place keep the angle of the leading pair: the record's
    // choice, and the only one that does not divide by a zero weight.
    FitStageAdjustment(m_Record, r.data(), v.data(), n);
    m_Record.pointCount = n;
    if (n >= 3 && (mode == 2 || mode == 3)) {
        const std::vector<VQStagePoint> p = Centred(r, m_Record.realOrigin);
        if (mode == 2)
            FitCylinder(p, Centred(v, m_Record.virtualOrigin), line);
        else if (n > 3) KeepTable(p);
    }
    // The table is applied by this class rather than by the record's own
    // mapping, so that a point on a table point takes that point's residual.
    m_Planes = m_Record;
    if (m_Planes.mode == 3) m_Planes.mode = 1;
    m_Planes.referencePoints = nullptr;
}

void CVQTransform::FitCylinder(const std::vector<VQStagePoint>& p,
                               const std::vector<VQStagePoint>& q, CVQCylinderLine line) {
    const VQStageAdjustment& a = m_Record;
    std::vector<double> u(p.size()), z(p.size());
    // Virtual points off their plane describe no cylinder: the planes alone.
    for (size_t i = 0; i < p.size(); ++i)
        if (q[i].z != 0) return;
    for (size_t i = 0; i < p.size(); ++i) {
        u[i] = p[i].x * a.cosAngle + p[i].y * a.sinAngle;
        z[i] = p[i].z - (a.realSlopeX * p[i].x + a.realSlopeY * p[i].y);
    }
    // Real points all at one place across the axis give no triple: the
    // residual table below, as for circles that disagree, or the planes.
    const auto [low, high] = std::minmax_element(u.begin(), u.end());
    if (*low == *high && line == CVQCylinderLine::planes) return;
    double cx = 0, cz = 0;
    const int32_t triples = *low == *high ? 0 : SumCircleCentres(u, z, (*high - *low) / 5, &cx, &cz);
    if (triples > 0 && cz != 0) {
        cx /= triples;
        cz /= triples;
        double radius = 0;
        for (size_t i = 0; i < u.size(); ++i) radius += std::hypot(u[i] - cx, z[i] - cz);
        radius /= static_cast<double>(u.size());
        if (radius > 0) {
            m_Record.mode = 2;
            m_Record.cylinderAxis = cx;
            m_Record.cylinderHeight = cz;
            m_Record.cylinderRadius = radius;
        }
        return;
    }
    // The circles disagree or none was found: the residual table, else the planes.
    if (p.size() > 3) KeepTable(p);
}

void CVQTransform::KeepTable(const std::vector<VQStagePoint>& p) {
    m_Table.resize(3 * p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        m_Table[3 * i] = p[i].x;
        m_Table[3 * i + 1] = p[i].y;
        m_Table[3 * i + 2] = p[i].z - (m_Record.realSlopeX * p[i].x + m_Record.realSlopeY * p[i].y);
    }
    m_Columns.resize(3 * p.size());
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t c = 0; c < 3; ++c) m_Columns[c * p.size() + i] = m_Table[3 * i + c];
    m_nTable = p.size();
    m_Record.mode = 3;
    m_Record.referencePoints = reinterpret_cast<double(*)[3]>(m_Table.data());
    m_Record.pointCount = static_cast<int32_t>(p.size());
}

// The residual height of the table at (u, v) of the centred real frame: the
// inverse-distance mean relative to the farthest point, and on a table point
// exactly that point's own residual. The farthest distance scales every
// weight alike and cancels in the mean, so one pass suffices; it runs two
// points at a time over the table's columns.
double CVQTransform::TableHeight(double u, double v) const {
    using Pair = double __attribute__((vector_size(16)));
    using Mask = long long __attribute__((vector_size(16)));
    const size_t n = m_nTable;
    const double *xs = m_Columns.data(), *ys = xs + n, *zs = ys + n;
    Pair weights = {0, 0}, sums = {0, 0};
    Mask hits = {0, 0};
    const Pair pu = {u, u}, pv = {v, v}, one = {1, 1};
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        Pair x, y, z;
        __builtin_memcpy(&x, xs + i, sizeof x);
        __builtin_memcpy(&y, ys + i, sizeof y);
        __builtin_memcpy(&z, zs + i, sizeof z);
        const Pair dx = x - pu, dy = y - pv, e = dx * dx + dy * dy;
        hits |= e == 0;
        const Pair g = one / e;
        weights += g;
        sums += g * z;
    }
    double weight = weights[0] + weights[1], sum = sums[0] + sums[1];
    bool onPoint = (hits[0] | hits[1]) != 0;
    for (; i < n; ++i) {
        const double dx = xs[i] - u, dy = ys[i] - v, e = dx * dx + dy * dy;
        onPoint = onPoint || e == 0;
        weight += 1.0 / e;
        sum += zs[i] / e;
    }
    if (onPoint) {  // on a table point: its own residual, not a blend
        for (size_t k = 0; k < n; ++k)
            if ((xs[k] - u) * (xs[k] - u) + (ys[k] - v) * (ys[k] - v) == 0) return zs[k];
    }
    return sum / weight;
}

// The hot path of a move: the planes inline, then the table, with the point
// in registers. Handing a copy of it to the record's out-of-line mapping made
// the compiler read the caller's three doubles in one wide load across their
// separate stores, and wait for them to reach the cache, on every call; so
// that mapping (no adjustment, or the cylinder, which never goes with a
// table) runs in a function of its own.
int32_t CVQTransform::ToReal(double* point) const {
    if (m_Planes.mode != 1) return ToRealByRecord(m_Planes, point);
    VQStagePoint p{point[0], point[1], point[2]};
    VirtualToRealByPlanes(m_Planes, p);
    if (m_nTable != 0) p.z += TableHeight(p.x - m_Record.realOrigin.x, p.y - m_Record.realOrigin.y);
    point[0] = p.x, point[1] = p.y, point[2] = p.z;
    return 0;
}

int32_t CVQTransform::ToVirtual(double* point) const {
    VQStagePoint p{point[0], point[1], point[2]};
    if (m_Record.mode > 0 && !m_Table.empty())
        p.z -= TableHeight(p.x - m_Record.realOrigin.x, p.y - m_Record.realOrigin.y);
    const int32_t result = RealToVirtual(m_Planes, p);
    if (result != 0) return result;
    point[0] = p.x, point[1] = p.y, point[2] = p.z;
    return 0;
}
