#include "app/math/formula_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/math/formula_math.h"
#include "app/math/libm_rows.h"

using namespace formula_math;

namespace formula_rows {
namespace {

// The kernels come in an AVX2 form beside the baseline one, picked when the
// program loads. AVX2 brings no fused multiply-add, so both forms round as the
// scalar runner does.
#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROLA_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTROLA_ROW_CLONES
#endif

// A row never overlaps the rows it is computed from (those belong to earlier
// steps or to the input), so every pointer is restrict and the loops
// vectorise; the two inputs may be one row, which is only read.
template <typename F>
inline void Apply(double* __restrict r, const double* __restrict l, double lc,
                  const double* __restrict v, double vc, uint32_t n, F f) {
    if (l && v) {
        for (uint32_t p = 0; p < n; ++p) r[p] = f(l[p], v[p]);
    } else if (l) {
        for (uint32_t p = 0; p < n; ++p) r[p] = f(l[p], vc);
    } else {
        for (uint32_t p = 0; p < n; ++p) r[p] = f(lc, v[p]);
    }
}

template <typename F>
inline void Map(double* __restrict r, const double* __restrict v, uint32_t n, F f) {
    for (uint32_t p = 0; p < n; ++p) r[p] = f(v[p]);
}

inline double BoundedValue(double value) {
    // Bound() without branches: the same value for every input.
    const double magnitude = std::fabs(value);
    double r = magnitude > 1e37 ? (value > 0.0 ? 1e37 : -1e37) : value;
    return (magnitude < 1e-37 || std::isnan(value)) ? 0.0 : r;
}

}  // namespace

KESTROLA_ROW_CLONES void Operator(uint8_t op, double* __restrict r, const double* __restrict l,
                                  double lc, const double* __restrict v, double vc, uint32_t n) {
    switch (op) {
        case kAdd:
            Apply(r, l, lc, v, vc, n, [](double a, double b) { return a + b; });
            break;
        case kSub:
            Apply(r, l, lc, v, vc, n, [](double a, double b) { return a - b; });
            break;
        case kMul:
            Apply(r, l, lc, v, vc, n, [](double a, double b) { return a * b; });
            break;
        case kDiv:
            if (!l) {
                // One divisor for the whole row.
                if (lc == 0.0) {
                    for (uint32_t p = 0; p < n; ++p) r[p] = 0.0;
                } else {
                    for (uint32_t p = 0; p < n; ++p) r[p] = v[p] / lc;
                }
                break;
            }
            // Every lane divides (by 1 where the divisor is 0) so the loop has
            // no branch; the lanes of a zero divisor then take 0.
            Apply(r, l, lc, v, vc, n, [](double divisor, double dividend) {
                const double q = dividend / (divisor == 0.0 ? 1.0 : divisor);
                return divisor == 0.0 ? 0.0 : q;
            });
            break;
        case kPow:
            // Squares, the common power, without a pow call per point.
            if (l && !v && vc == 2.0) {
                SquareRow(r, l, n);
                break;
            }
            Apply(r, l, lc, v, vc, n, [](double a, double b) { return SafePower(a, b); });
            break;
        default:
            for (uint32_t p = 0; p < n; ++p) r[p] = 0.0;
            break;
    }
}

KESTROLA_ROW_CLONES void Function(uint8_t op, double* __restrict r, const double* __restrict v,
                                  uint32_t n) {
    switch (op) {
        case kExp:
            ExpRow(r, v, n);
            break;
        case kSqr:
            Map(r, v, n, [](double a) { return a * a; });
            break;
        case kGauss:
            // GaussShape with the exponentials of the whole row in one call.
            Map(r, v, n, [](double a) { return -kGaussK * a * a; });
            ExpRow(r, r, n);
            for (uint32_t p = 0; p < n; ++p) r[p] = std::fabs(v[p]) < 3.0 ? r[p] : 0.0;
            break;
        case kLoren:
            Map(r, v, n, [](double a) { return Unary(kLoren, a); });
            break;
        case kAbs:
            Map(r, v, n, [](double a) { return Unary(kAbs, a); });
            break;
        case kStep:
            Map(r, v, n, [](double a) { return Unary(kStep, a); });
            break;
        default:
            for (uint32_t p = 0; p < n; ++p) r[p] = Unary(op, v[p]);
            break;
    }
}

KESTROLA_ROW_CLONES void Normalized(double* __restrict r, const double* __restrict x, double x0,
                                    double span, uint32_t n) {
    for (uint32_t p = 0; p < n; ++p) r[p] = (x[p] - x0) / span;
}

// The last row may be the input itself, and the caller's results that same
// array: each point is read before it is written, so these two may overlap.
KESTROLA_ROW_CLONES void Bounded(double* out, const double* v, uint32_t n) {
    for (uint32_t p = 0; p < n; ++p) out[p] = BoundedValue(v[p]);
}

KESTROLA_ROW_CLONES void Bounded(float* out, const double* v, uint32_t n) {
    for (uint32_t p = 0; p < n; ++p) out[p] = static_cast<float>(BoundedValue(v[p]));
}

KESTROLA_ROW_CLONES void ShapeFactors(ShapeBlock* block, const float* __restrict x, uint32_t n,
                                      double p, double w, bool gauss, bool loren) {
    double* __restrict dx = block->dx;
    double* __restrict u = block->u;
    double* __restrict G = block->G;
    double* __restrict L = block->L;
    for (uint32_t i = 0; i < n; ++i) {
        dx[i] = x[i] - p;
        u[i] = dx[i] / w;
    }
    if (loren) {
        for (uint32_t i = 0; i < n; ++i) G[i] = 0.0;
    } else {
        // GaussFactor, its argument for the whole block first.
        for (uint32_t i = 0; i < n; ++i) G[i] = -kGaussK * u[i] * u[i];
        ExpRow(G, G, n);
    }
    if (gauss) {
        for (uint32_t i = 0; i < n; ++i) L[i] = 0.0;
    } else {
        for (uint32_t i = 0; i < n; ++i) L[i] = LorentzFactor(u[i]);
    }
}

KESTROLA_ROW_CLONES void ShapeValues(char derive, const ShapeBlock& block, uint32_t n, double a,
                                     double w, double g, bool mixed, float* __restrict out) {
    const double* __restrict dx = block.dx;
    const double* __restrict u = block.u;
    const double* __restrict G = block.G;
    const double* __restrict L = block.L;
    switch (derive) {
        case 0:
            for (uint32_t i = 0; i < n; ++i)
                out[i] = static_cast<float>(a * (g * G[i] + (1.0 - g) * L[i]));
            break;
        case 'a':
            for (uint32_t i = 0; i < n; ++i)
                out[i] = static_cast<float>(g * G[i] + (1.0 - g) * L[i]);
            break;
        case 'w':
            for (uint32_t i = 0; i < n; ++i)
                out[i] =
                    static_cast<float>(g * a * G[i] * 2.0 * kGaussK * u[i] * dx[i] / (w * w) +
                                       (1.0 - g) * 8.0 * a * u[i] * L[i] * L[i] * dx[i] / (w * w));
            break;
        case 'p':
            for (uint32_t i = 0; i < n; ++i)
                out[i] = static_cast<float>(g * a * G[i] * 2.0 * kGaussK * u[i] / w +
                                            (1.0 - g) * 8.0 * a * u[i] * L[i] * L[i] / w);
            break;
        case 'g':
            if (mixed) {
                for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(a * G[i] - a * L[i]);
                break;
            }
            [[fallthrough]];
        default:
            for (uint32_t i = 0; i < n; ++i) out[i] = 0.0f;
            break;
    }
}

namespace {

// Q groups of four sums over the block's points; the lanes past the m sums
// wanted are computed from the readable padding and not stored.
template <int Q>
__attribute__((always_inline)) inline void AccumulateQuads(double* __restrict target, int32_t m,
                                                           const double* __restrict factor,
                                                           int32_t factorStride,
                                                           const double* __restrict values,
                                                           int32_t stride, uint32_t n) {
    using Quad = double __attribute__((vector_size(32)));
    alignas(32) double held[4 * Q] = {};
    std::memcpy(held, target, sizeof(double) * m);
    Quad s[Q];
    for (int q = 0; q < Q; ++q) std::memcpy(&s[q], held + 4 * q, sizeof s[q]);
    for (uint32_t i = 0; i < n; ++i) {
        const double f = factor[static_cast<size_t>(i) * factorStride];
        const Quad ff = {f, f, f, f};
        const double* v = values + static_cast<size_t>(i) * stride;
        for (int q = 0; q < Q; ++q) {
            Quad vq;
            std::memcpy(&vq, v + 4 * q, sizeof vq);
            s[q] += ff * vq;
        }
    }
    for (int q = 0; q < Q; ++q) std::memcpy(held + 4 * q, &s[q], sizeof s[q]);
    std::memcpy(target, held, sizeof(double) * m);
}

}  // namespace

// Each sum is the same whichever group computes it: a group of sums only
// covers the lanes the chunk needs (a chunk of 5 sums pays for 8, not 16).
KESTROLA_ROW_CLONES void AccumulateRow(double* __restrict target, int32_t length,
                                       const double* __restrict factor, int32_t factorStride,
                                       const double* __restrict values, int32_t stride,
                                       uint32_t n) {
    static_assert(kSumChunk == 16);
    for (int32_t k0 = 0; k0 < length; k0 += kSumChunk) {
        const int32_t m = std::min(kSumChunk, length - k0);
        switch ((m + 3) / 4) {
            case 1:
                AccumulateQuads<1>(target + k0, m, factor, factorStride, values + k0, stride, n);
                break;
            case 2:
                AccumulateQuads<2>(target + k0, m, factor, factorStride, values + k0, stride, n);
                break;
            case 3:
                AccumulateQuads<3>(target + k0, m, factor, factorStride, values + k0, stride, n);
                break;
            default:
                AccumulateQuads<4>(target + k0, m, factor, factorStride, values + k0, stride, n);
                break;
        }
    }
}

namespace {

// Rows j and j + 1 of the triangle over one chunk of Q groups of four lanes
// from k = j + c: both rows' sums share the loads of the values; row j + 1's
// first lane (k = j) is not one of its sums and is dropped.
template <int Q>
__attribute__((always_inline)) inline void AccumulateRowPair(
    double* __restrict first, double* __restrict second, int32_t c, int32_t m,
    const double* __restrict rows, int32_t stride, int32_t j, uint32_t n) {
    using Quad = double __attribute__((vector_size(32)));
    alignas(32) double held0[4 * Q] = {}, held1[4 * Q] = {};
    std::memcpy(held0, first + c, sizeof(double) * m);
    const int32_t skip = c == 0 ? 1 : 0;
    std::memcpy(held1 + skip, second + c + skip - 1, sizeof(double) * (m - skip));
    Quad s0[Q], s1[Q];
    for (int q = 0; q < Q; ++q) {
        std::memcpy(&s0[q], held0 + 4 * q, sizeof s0[q]);
        std::memcpy(&s1[q], held1 + 4 * q, sizeof s1[q]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const double* r = rows + static_cast<size_t>(i) * stride + j;
        const Quad f0 = {r[0], r[0], r[0], r[0]}, f1 = {r[1], r[1], r[1], r[1]};
        for (int q = 0; q < Q; ++q) {
            Quad vq;
            std::memcpy(&vq, r + c + 4 * q, sizeof vq);
            s0[q] += f0 * vq;
            s1[q] += f1 * vq;
        }
    }
    for (int q = 0; q < Q; ++q) {
        std::memcpy(held0 + 4 * q, &s0[q], sizeof s0[q]);
        std::memcpy(held1 + 4 * q, &s1[q], sizeof s1[q]);
    }
    std::memcpy(first + c, held0, sizeof(double) * m);
    std::memcpy(second + c + skip - 1, held1 + skip, sizeof(double) * (m - skip));
}

}  // namespace

KESTROLA_ROW_CLONES void AccumulateTriangle(double* __restrict triangle, int32_t length,
                                            const double* __restrict rows, int32_t stride,
                                            uint32_t n) {
    static_assert(kSumChunk == 16);
    double* target = triangle;
    int32_t j = 0;
    for (; j + 1 < length; j += 2) {
        const int32_t L = length - j;
        double* second = target + L;
        for (int32_t c = 0; c < L; c += kSumChunk) {
            const int32_t m = std::min(kSumChunk, L - c);
            switch ((m + 3) / 4) {
                case 1:
                    AccumulateRowPair<1>(target, second, c, m, rows, stride, j, n);
                    break;
                case 2:
                    AccumulateRowPair<2>(target, second, c, m, rows, stride, j, n);
                    break;
                case 3:
                    AccumulateRowPair<3>(target, second, c, m, rows, stride, j, n);
                    break;
                default:
                    AccumulateRowPair<4>(target, second, c, m, rows, stride, j, n);
                    break;
            }
        }
        target = second + (L - 1);
    }
    if (j < length) AccumulateRow(target, length - j, rows + j, stride, rows + j, stride, n);
}

}  // namespace formula_rows
