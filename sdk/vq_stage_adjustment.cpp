/*
 * Fits the record that ties stage positions to sample coordinates and applies it in both
 * directions. FitStageAdjustment turns point pairs into two centroids, one rotation and a height
 * plane per frame; the transforms then work relative to those centroids. A height is reduced to a
 * residual in the frame it comes from and rebuilt in the other, so each plane needs coordinates of
 * its own frame.
 */
#include "sdk/vq_stage_adjustment.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Inverse-distance mean of the reference residuals around (u, v), weighted
// relative to the farthest point; false when no correction applies.
bool ReferenceHeight(const VQStageAdjustment& adj, double u, double v, double* height) {
    if (adj.mode != 3 || !adj.referencePoints || adj.pointCount <= 0) return false;
    double farthest = 0;
    for (int32_t k = 0; k < adj.pointCount; ++k) {
        const double dx = adj.referencePoints[k][0] - u, dy = adj.referencePoints[k][1] - v;
        farthest = std::max(farthest, dx * dx + dy * dy);
    }
    double weights = 0, sum = 0;
    for (int32_t k = 0; k < adj.pointCount; ++k) {
        const double dx = adj.referencePoints[k][0] - u, dy = adj.referencePoints[k][1] - v;
        const double d = dx * dx + dy * dy;
        // The farthest point weighs 1 and nearer ones more: residuals 10 and 20 at squared
        // distances 1 and 4 weigh 4 and 1, giving (40 + 20) / 5 = 12.
        const double w = d > 0 ? farthest / d : 1.0;
        weights += w;
        sum += w * adj.referencePoints[k][2];
    }
    if (weights <= 0) return false;
    *height = sum / weights;
    return true;
}

// Brings an angle into the range -pi to pi, so a difference of 350 degrees comes out as -10.
double Wrapped(double angle) {
    return std::atan2(std::sin(angle), std::cos(angle));
}

// Least-squares plane z = sx*x + sy*y through centred points; 0 when singular.
void FitPlane(const VQStagePoint* centred, int32_t n, double* slopeX, double* slopeY) {
    double sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0;
    for (int32_t k = 0; k < n; ++k) {
        const VQStagePoint& p = centred[k];
        sxx += p.x * p.x, syy += p.y * p.y, sxy += p.x * p.y;
        sxz += p.x * p.z, syz += p.y * p.z;
    }
    // Determinant of the normal equations, which need no constant term because the points are
    // centred. Points on one line make it 0, and the slopes then keep the caller's values.
    const double d = sxx * syy - sxy * sxy;
    if (d == 0) return;
    *slopeX = (sxz * syy - syz * sxy) / d;
    *slopeY = (sxx * syz - sxy * sxz) / d;
}

// The plane through the centroid and one centred point (two pairs).
void PlaneOfOne(const VQStagePoint& p, double* slopeX, double* slopeY) {
    // The plane rises along the line to the point and is level across it: (3, 4, 5) gives d = 25
    // and slopes 0.6 and 0.8, and 3*0.6 + 4*0.8 = 5.
    const double d = p.x * p.x + p.y * p.y;
    if (d == 0) return;
    *slopeX = p.x * p.z / d;
    *slopeY = p.y * p.z / d;
}

}  // namespace

int32_t RealToVirtual(const VQStageAdjustment& adj, VQStagePoint& point) {
    if (adj.mode <= 0) return adj.mode;
    const double a = point.x - adj.realOrigin.x, b = point.y - adj.realOrigin.y;
    double d = point.z - adj.realOrigin.z - adj.realSlopeX * a - adj.realSlopeY * b;
    double correction = 0;
    if (ReferenceHeight(adj, a, b, &correction)) d -= correction;
    double g = a * adj.cosAngle + b * adj.sinAngle;
    const double f = b * adj.cosAngle - a * adj.sinAngle;
    if (adj.mode == 2) {
        // The clamp keeps asin within its domain. The position across the axis then becomes arc
        // length, which unrolls the surface: radius 10, axis 0 and g = 5 give phi = 0.524 and a
        // new g of 5.24.
        const double t = std::clamp((g - adj.cylinderAxis) / adj.cylinderRadius, -1.0, 1.0);
        const double phi = std::asin(t);
        g = phi * adj.cylinderRadius + adj.cylinderAxis;
        const double rim = adj.cylinderRadius * std::cos(phi);
        d = adj.cylinderHeight > 0 ? d - adj.cylinderHeight + rim : d - adj.cylinderHeight - rim;
    } else {
        d += adj.virtualSlopeX * g + adj.virtualSlopeY * f;
    }
    point = {g + adj.virtualOrigin.x, f + adj.virtualOrigin.y, d + adj.virtualOrigin.z};
    return 0;
}

int32_t VirtualToReal(const VQStageAdjustment& adj, VQStagePoint& point) {
    if (adj.mode <= 0) return adj.mode;
    if (adj.mode == 1 || (adj.mode == 3 && (!adj.referencePoints || adj.pointCount <= 0))) {
        VirtualToRealByPlanes(adj, point);
        return 0;
    }
    double a = point.x - adj.virtualOrigin.x;
    const double b = point.y - adj.virtualOrigin.y;
    double d = point.z - adj.virtualOrigin.z;
    if (adj.mode == 2) {
        const double phi = (a - adj.cylinderAxis) / adj.cylinderRadius;
        const double rim = adj.cylinderRadius * std::cos(phi);
        d = adj.cylinderHeight > 0 ? d + adj.cylinderHeight - rim : d + adj.cylinderHeight + rim;
        a = adj.cylinderRadius * std::sin(phi) + adj.cylinderAxis;
    } else {
        d -= adj.virtualSlopeX * a + adj.virtualSlopeY * b;
    }
    const double x = a * adj.cosAngle - b * adj.sinAngle;
    const double y = a * adj.sinAngle + b * adj.cosAngle;
    d += adj.realSlopeX * x + adj.realSlopeY * y;
    double correction = 0;
    // x and y are centred real coordinates, the place where RealToVirtual sampled the table, so
    // the amount it took off is added back.
    if (ReferenceHeight(adj, x, y, &correction)) d += correction;
    point = {x + adj.realOrigin.x, y + adj.realOrigin.y, d + adj.realOrigin.z};
    return 0;
}

bool FitStageAdjustment(VQStageAdjustment& adj, const VQStagePoint* real,
                        const VQStagePoint* virtualPoints, int32_t n) {
    // Drops all earlier contents, including the pointer to a reference table, which is not freed
    // here.
    adj = VQStageAdjustment{};
    adj.mode = 1;
    adj.pointCount = n;
    if (n < 1) return false;
    for (int32_t k = 0; k < n; ++k) {
        adj.realOrigin.x += real[k].x, adj.realOrigin.y += real[k].y, adj.realOrigin.z += real[k].z;
        adj.virtualOrigin.x += virtualPoints[k].x, adj.virtualOrigin.y += virtualPoints[k].y;
        adj.virtualOrigin.z += virtualPoints[k].z;
    }
    if (n == 1) return true;  // a pure shift between the two points
    for (VQStagePoint* origin : {&adj.realOrigin, &adj.virtualOrigin})
        origin->x /= n, origin->y /= n, origin->z /= n;

    std::vector<VQStagePoint> r(static_cast<size_t>(n)), v(static_cast<size_t>(n));
    std::vector<double> weight(static_cast<size_t>(n));
    size_t leading = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        r[k] = {real[k].x - adj.realOrigin.x, real[k].y - adj.realOrigin.y,
                real[k].z - adj.realOrigin.z};
        v[k] = {virtualPoints[k].x - adj.virtualOrigin.x, virtualPoints[k].y - adj.virtualOrigin.y,
                virtualPoints[k].z - adj.virtualOrigin.z};
        // The shorter arm of a pair sets its weight, as the direction of a short arm suffers most
        // from position errors. The heaviest pair supplies the coarse angle.
        weight[k] = std::min(r[k].x * r[k].x + r[k].y * r[k].y, v[k].x * v[k].x + v[k].y * v[k].y);
        if (weight[k] > weight[leading]) leading = k;
    }
    const double coarse = Wrapped(std::atan2(r[leading].y, r[leading].x) -
                                  std::atan2(v[leading].y, v[leading].x));
    double weights = 0, sum = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        const bool realOff = r[k].x != 0 || r[k].y != 0, virtualOff = v[k].x != 0 || v[k].y != 0;
        if (!realOff || !virtualOff) continue;
        // Taken relative to the coarse angle so that the mean survives the jump at half a turn:
        // with coarse at 179 degrees, a pair at -179 counts as +2, not -358.
        const double delta =
            Wrapped(std::atan2(r[k].y, r[k].x) - std::atan2(v[k].y, v[k].x) - coarse);
        weights += weight[k];
        sum += weight[k] * delta;
    }
    const bool refined = weights > 0;
    const double angle = refined ? coarse + sum / weights : coarse;
    adj.cosAngle = std::cos(angle);
    adj.sinAngle = std::sin(angle);

    // Two centred points mirror each other and lie on one line, where FitPlane has no unique
    // solution; the first point alone gives the slope.
    if (n == 2) {
        PlaneOfOne(r[0], &adj.realSlopeX, &adj.realSlopeY);
        PlaneOfOne(v[0], &adj.virtualSlopeX, &adj.virtualSlopeY);
    } else {
        FitPlane(r.data(), n, &adj.realSlopeX, &adj.realSlopeY);
        FitPlane(v.data(), n, &adj.virtualSlopeX, &adj.virtualSlopeY);
    }
    return refined;
}
