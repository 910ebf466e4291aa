#pragma once
// The steps of a formula applied to a row of points at a time. Each point of
// a row gets exactly the arithmetic of formula_math.h for that step, in the
// same order (no fused multiply-add, no reassociation), so a row's values are
// the ones the point-by-point runner computes, to the last bit.
//
// A null row stands for a value that is the same at every point (a number, a
// parameter, or a step of those alone); such steps never reach these kernels
// with both operands constant.

#include <cstdint>

namespace formula_rows {

// Operator steps: r = L op R for +, -, * and ^; for / the divisor is `l` and
// the dividend `v` (r = v / l, 0 where l is 0). l / lc: the earlier step's
// row or constant, v / vc: the previous step's.
void Operator(uint8_t op, double* r, const double* l, double lc, const double* v, double vc,
              uint32_t n);

// Function steps of the previous step's row.
void Function(uint8_t op, double* r, const double* v, uint32_t n);

// The normalised abscissa (x - x0) / span.
void Normalized(double* r, const double* x, double x0, double span, uint32_t n);

// Results bounded to +-1e37 with magnitudes under 1e-37 (and NaN) made 0,
// in the element kind of the call.
void Bounded(double* out, const double* v, uint32_t n);
void Bounded(float* out, const double* v, uint32_t n);

// The closed forms of the peak shapes over a block of at most kShapeBlock
// float abscissas: the factors of every point first (the exponentials in a
// tight loop), then the value or one derivative, each point rounding as the
// point-by-point expressions do.
inline constexpr uint32_t kShapeBlock = 64;
struct ShapeBlock {
    double dx[kShapeBlock], u[kShapeBlock], G[kShapeBlock], L[kShapeBlock];
};
// dx = x - p, u = dx / w, G the Gauss factor (0 for a pure Lorentz shape),
// L the Lorentz factor (0 for a pure Gauss shape).
void ShapeFactors(ShapeBlock* block, const float* x, uint32_t n, double p, double w, bool gauss,
                  bool loren);
// derive: 0 the value, 'a', 'w', 'p' or 'g' that derivative, anything else 0.
void ShapeValues(char derive, const ShapeBlock& block, uint32_t n, double a, double w, double g,
                 bool mixed, float* out);

// Sums of products over a block of points: target[k] += factor[i *
// factorStride] * values[i * stride + k] for k < length, the points i in
// order. Every sum sees the multiplies and adds one point at a time would
// give it, in the same order, while kSumChunk sums stay in registers for the
// whole block; each row of values must be followed by kSumChunk readable
// doubles (zeros, say), which the last group of sums may read.
inline constexpr int32_t kSumChunk = 16;
void AccumulateRow(double* target, int32_t length, const double* factor, int32_t factorStride,
                   const double* values, int32_t stride, uint32_t n);
// The upper triangle of the products of a block's point rows, row by row
// (j times j to the last): the sums AccumulateRow gives row j of the triangle
// with factor and values both rows + j, two rows at a time.
void AccumulateTriangle(double* triangle, int32_t length, const double* rows, int32_t stride,
                        uint32_t n);

}  // namespace formula_rows
