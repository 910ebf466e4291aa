#pragma once
// Small numeric routines the painters share: raster pixels to data indexes,
// bilinear mixing inside a cell, integer powers and float logarithms for
// scales, a float comparator, and the hit tests of shapes drawn on areas.
// They hold no state.

#include <cstdint>

#include "sdk/vq_tree.h"

class CVQDrawer;

// For each of count pixels j from `first`, the index of the point of data
// axis a nearest to the pixel's value, for the pixels whose value lies in
// the data's range on that axis (*firstHit and *lastHit: the first and last
// such pixel, -1 and -10 when none; other entries are left as they were).
// With the drawer's paint flag 0x1000 the table is the identity (count + 1
// entries) and the hits are not set. 0, or E_FAIL when the axis is not float.
int32_t GetPixelIndexes(CVQVar* data, CVQDrawer* drawer, int32_t* table, int32_t axis,
                        int32_t count, int32_t first, int32_t* firstHit, int32_t* lastHit);

// Bilinear mixing of the corner values of a cell (x0, y0)-(x1, y1) at (x, y):
// mode bit 0 mixes horizontally (else the right-hand values), bit 1
// vertically (else the second line's value). c00 and c10 are the first
// line's values at the left and right, c01 and c11 the second line's.
double InterpolateQuad(int32_t mode, double x, double y, double c00, double c01, double c10,
                       double c11, double x0, double y0, double x1, double y1);
// The same from integers, rounded to the nearest integer (halves away from zero).
int32_t InterpolateQuadInt(int32_t mode, int32_t x, int32_t y, int32_t c00, int32_t c01,
                           int32_t c10, int32_t c11, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1);

// f(v) for v from `from` toward `to`, `to` excluded, in steps of one.
template <class F>
void StepToward(int32_t from, int32_t to, F f) {
    const int32_t d = to >= from ? 1 : -1;
    for (int32_t v = from; v != to; v += d) f(v);
}

// The pixel rows [*from, *to) of data line r of an interpolated raster, Y
// being the line bounds: with vertical mixing the line ends a cell that
// starts at the line before (the first line's cell is empty), else it
// starts its own.
inline void InterpolatedRows(const int32_t* Y, int32_t r, int32_t imageMode, int32_t* from,
                             int32_t* to) {
    if (imageMode & 2) {
        *from = Y[r > 0 ? r - 1 : 0];
        *to = Y[r];
    } else {
        *from = Y[r];
        *to = Y[r + 1];
    }
}

// x to the integer power n by repeated squaring.
double PowInt(double x, int32_t n);
float Log10f(float x);
// -1, 0 or 1 for sorting floats in ascending order (qsort form).
int CompareFloats(const void* a, const void* b);

// The central hole of a cursor's measuring grid in percent of its size:
// "Hole" of the cursor's position set when its "PointsMode" has bit 0x1,
// else 0; a hole that is not a number is no hole.
double CursorHole(const CVQVar& set);

// 1 when the cell of an nx by ny grid over the ellipse's box at (x, y)
// touches the inside of the ellipse inscribed in (x0, y0)-(x1, y1) (inside
// set), or reaches outside it (inside clear); 0 otherwise.
int32_t CellInEllipse(double x, double y, double x0, double y0, double x1, double y1, int32_t nx,
                      int32_t ny, bool inside);
// Adds 1 to *counter when the edge crosses the horizontal ray to the left of (x, y).
void CountCrossing(double x, double y, double x1, double y1, double x2, double y2,
                   int32_t* counter);
// 1 when (x, y) lies within (tx, ty) of the segment; counts the edge's crossing first.
int32_t PointNearSegment(double x, double y, double x1, double y1, double x2, double y2, double tx,
                         double ty, int32_t* counter);
// 1 when (x, y) lies on the outline (children 0 .. corners - 1 of the node,
// float pairs) within the tolerances; otherwise 1 when it lies inside
// (inside set) or outside (inside clear) the closed outline.
int32_t PointInOutline(double x, double y, const CVQVar& outline, int32_t corners, double tx,
                       double ty, bool inside);
