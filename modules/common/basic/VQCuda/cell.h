#pragma once
// The kernel Cell's work for one point and the reduction of one block, in
// plain C++ so that the processor device runs the same arithmetic as the
// device code (single precision, the Lorentz factor in double).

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
        const int32_t type = static_cast<int32_t>(term[0]);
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
        for (int32_t k = j; k < n; ++k) row(n + 1 + j * n - j * (j + 1) / 2 + k) = row(1 + j) * row(1 + k);
    for (int32_t j = 0; j < n; ++j) row(1 + j) *= r;
}
