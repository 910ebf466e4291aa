#pragma once
// The kernel Cell: the work of one point and the program of one block of
// 256 threads (staging, the points, the tree reduction of each result
// element), written once for the graphics processor (cell_kernel.cu runs it
// with its threads and barriers) and for this processor (the processor
// device runs the same code with its threads one after another), single
// precision with the Lorentz factor in double.

#include <cmath>
#include <cstdint>

#include "cuda_device.h"

#ifdef __CUDACC__
#define CELL_FUNCTION __host__ __device__
#else
#define CELL_FUNCTION inline
#endif

inline constexpr int32_t kCellThreads = 256;
inline constexpr int32_t kCellShared = 1024;

// Point i's contributions, written at column i of the work rows.
CELL_FUNCTION void CellPoint(const CellArguments& a, const float* temp, int32_t i) {
    const float kFourLn2 = 2.7725887f, kEightLn2 = 2.0f * 2.7725887f;
    const bool full = (a.mode & 1) != 0;
    const float x = a.pX[i];
    float r = a.pY[i];
    int32_t cursor = 0, derivative = 0;
    auto row = [&](int32_t q) -> float& { return a.pTempOr[static_cast<int64_t>(q) * a.width + i]; };
    auto put = [&](float v) {
        if (derivative < a.number) row(1 + derivative) = v;
        ++derivative;
    };
    for (int32_t k = 0; k < a.count; ++k) {
        const float* term = 5 * (k + 1) <= kCellShared ? temp + cursor : a.pVar + cursor;
        // Truncated towards zero; a code that no term has (a huge one, a
        // NaN) is not converted: it skips four floats.
        const float code = term[0];
        const int32_t type = code > -1.0f && code < 7.0f ? static_cast<int32_t>(code) : -1;
        if (type >= 0 && type <= 2) {
            const float A = term[1], W = term[2], X0 = term[3];
            const float u = (x - X0) / W;
            const float g = std::exp(-kFourLn2 * u * u);
            const float L = static_cast<float>(1.0 / (1.0 + 4.0 * static_cast<double>(u) * u));
            if (type == 0) {
                r -= A * g;
                if (full) {
                    put(g);
                    put(kEightLn2 * A * g * u * (x - X0) / (W * W));
                    put(kEightLn2 * A * g * u / W);
                }
                cursor += 4;
            } else if (type == 1) {
                r -= A * L;
                if (full) {
                    put(L);
                    put(8.0f * A * L * L * u * (x - X0) / (W * W));
                    put(8.0f * A * L * L * u / W);
                }
                cursor += 4;
            } else {
                const float m = term[4];
                r -= A * m * g + A * (1 - m) * L;
                if (full) {
                    const float shape = kEightLn2 * A * m * g * u + 8.0f * A * (1 - m) * L * L * u;
                    put(m * g + (1 - m) * L);
                    put(A * g - A * L);
                    put(shape * (x - X0) / (W * W));
                    put(shape / W);
                }
                cursor += 5;
            }
        } else if (type >= 3 && type <= 6) {
            // The polynomial terms write their derivatives in either mode.
            const float z = (x - a.minz) * a.dz;
            float power = 1, value = 0;
            for (int32_t c = 0; c <= type - 3; ++c) {
                value += term[1 + c] * power;
                put(power);
                power *= z;
            }
            r -= value;
            cursor += type - 1;
        } else {
            cursor += 4;
        }
    }
    row(0) = r * r;
    if (!full) return;
    const int32_t n = a.number;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = j; k < n; ++k)
            row(static_cast<int32_t>(n + 1 + static_cast<int64_t>(j) * n - static_cast<int64_t>(j) * (j + 1) / 2 + k)) =
                row(1 + j) * row(1 + k);
    for (int32_t j = 0; j < n; ++j) row(1 + j) *= r;
}

// One block b of the kernel. `threads(f)` runs f(t) for every thread t of
// the block, then waits at the block's barrier: every phase of the block is
// one such call, so a thread reads only what the phases before wrote. The
// last six halvings of the reduction, which one warp could do in lockstep,
// also end at the barrier: the same additions in the same order.
#ifdef __CUDACC__
#pragma nv_exec_check_disable
#endif
template <class Threads>
CELL_FUNCTION void CellBlock(const CellArguments& a, float* temp, int32_t b, const Threads& threads) {
    // The parameter block, as far as it fits, into the block's shared array.
    const int32_t staged = a.fullVar < kCellShared ? a.fullVar : kCellShared;
    threads([&](int32_t t) {
        for (int32_t f = t; f < staged; f += kCellThreads) temp[f] = a.pVar[f];
    });
    threads([&](int32_t t) {
        const int32_t i = kCellThreads * b + t;
        if (i < a.size) CellPoint(a, temp, i);
    });
    for (int32_t q = 0; q < a.resSize; ++q) {
        threads([&](int32_t t) {
            const int32_t i = kCellThreads * b + t;
            temp[t] = i < a.size ? a.pTempOr[static_cast<int64_t>(q) * a.width + i] : 0.0f;
        });
        for (int32_t half = kCellThreads / 2; half >= 1; half /= 2)
            threads([&](int32_t t) {
                if (t < half) temp[t] += temp[t + half];
            });
        threads([&](int32_t t) {
            if (t == 0) a.pRes[static_cast<int64_t>(q) * a.block + b] = temp[0];
        });
    }
}

#ifndef __CUDACC__
// The threads of a block on this processor: one after another.
struct CellProcessorThreads {
    template <class Phase>
    void operator()(const Phase& phase) const {
        for (int32_t t = 0; t < kCellThreads; ++t) phase(t);
    }
};
#endif
