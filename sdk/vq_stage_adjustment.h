#pragma once
// The stage adjustment: maps positions of a motorised stage (real frame,
// micrometres) onto the sample's own frame (virtual frame: a plate's nominal
// geometry, micrometres) and back. One definition for the multi-well module
// and the stage drivers, which keep records of the same layout.
//
// Modes: 0 or below no adjustment; 1 shift, rotation and a tilted height
// plane on each side; 2 as 1 with a cylindrical surface in place of the
// virtual plane; 3 as 1 plus a height correction interpolated between
// reference points. The two transforms are exact inverses (mode-2 points
// beyond the cylinder's edge are clamped on the way to virtual coordinates).

#include <cstdint>

struct VQStagePoint {
    double x = 0, y = 0, z = 0;
};

struct VQStageAdjustment {
    int32_t mode = 0;
    VQStagePoint realOrigin;     // centroid of the real (stage) points
    VQStagePoint virtualOrigin;  // centroid of the virtual (sample) points
    double cosAngle = 1, sinAngle = 0;
    double realSlopeX = 0, realSlopeY = 0;        // z = sx*x + sy*y, centred real frame
    double virtualSlopeX = 0, virtualSlopeY = 0;  // the same, centred virtual frame
    double cylinderAxis = 0;    // mode 2: axis position along the rotated x direction
    double cylinderHeight = 0;  // mode 2: > 0 a trough below the axis, else a ridge
    double cylinderRadius = 0;  // mode 2: never 0
    // Mode 3: pointCount triples (x, y, height residual) in the centred real
    // frame; owned by the record's keeper; null when the record has no table.
    double (*referencePoints)[3] = nullptr;
    int32_t pointCount = 0;
};

// Replaces a stage position by sample coordinates. Returns 0, or `mode` with
// the point untouched when the record holds no adjustment (mode <= 0).
int32_t RealToVirtual(const VQStageAdjustment& adjustment, VQStagePoint& point);
// The inverse mapping, with the same return convention.
int32_t VirtualToReal(const VQStageAdjustment& adjustment, VQStagePoint& point);

// VirtualToReal of a record in mode 1, or in mode 3 without reference points:
// the rotation, the two height planes and the shift, the same operations in
// the same order and so the same result, here inline for a caller that maps
// point after point with one record and has checked the mode once.
inline void VirtualToRealByPlanes(const VQStageAdjustment& adj, VQStagePoint& point) {
    const double a = point.x - adj.virtualOrigin.x, b = point.y - adj.virtualOrigin.y;
    double d = point.z - adj.virtualOrigin.z;
    d -= adj.virtualSlopeX * a + adj.virtualSlopeY * b;
    const double x = a * adj.cosAngle - b * adj.sinAngle;
    const double y = a * adj.sinAngle + b * adj.cosAngle;
    d += adj.realSlopeX * x + adj.realSlopeY * y;
    point = {x + adj.realOrigin.x, y + adj.realOrigin.y, d + adj.realOrigin.z};
}

// Fits a mode-1 record from n >= 1 pairs (real[k] measured where virtual[k]
// lies on the sample). Returns false when the rotation could not be refined
// because every pair has a point at its centroid (all markers measured at one
// place): the record then keeps the leading pair's coarse angle and the
// caller should treat the alignment as failed.
bool FitStageAdjustment(VQStageAdjustment& adjustment, const VQStagePoint* real,
                        const VQStagePoint* virtualPoints, int32_t n);
