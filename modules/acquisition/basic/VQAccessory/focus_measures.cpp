/*
 * Does the arithmetic behind focusing in three independent calculations that keep nothing between
 * calls and write only to the caller's arguments. A focus curve is smoothed, its peak is placed
 * between the measured points and the result is cut to a grid that suits their spacing. A video
 * frame is reduced to one number from the brightness variance of its central blocks. A wavelength
 * range is sorted, then trimmed or refused against the band around the laser line.
 */
#include "focus_measures.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "sdk/vq_codes.h"

int32_t EvaluateFocusCurve(double* maximum, double* values, const double* positions, double* best,
                           double* left, double* right, int32_t count) {
    if (!values || !positions || count < 1) return E_FAIL;
    double top = values[0];
    for (int32_t i = 1; i < count; ++i)
        if (values[i] > top) top = values[i];
    // Taken before the smoothing, so the caller gets the highest measured value, not the flattened
    // one.
    if (maximum) *maximum = top;
    if (count <= 2) {
        if (left) *left = positions[0];
        if (right) *right = positions[count - 1];
        if (best) *best = (positions[0] + positions[count - 1]) / 2;
        return 0;
    }
    if (count > 3) {
        // Each pass reads from a copy, since smoothing in place would mix in neighbours already
        // changed. One pass turns 0 0 8 0 0 into 0 2 4 2 0.
        std::vector<double> old(values, values + count);
        for (int pass = 0; pass < 3; ++pass) {
            old.assign(values, values + count);
            values[0] = (2 * old[0] + old[1]) / 3;
            for (int32_t k = 1; k < count - 1; ++k) values[k] = (old[k - 1] + 2 * old[k] + old[k + 1]) / 4;
            values[count - 1] = (2 * old[count - 1] + old[count - 2]) / 3;
        }
    }
    // A signal that is no number has no maximum to find (and NaN spreads
    // through the smoothing): no curve.
    if (std::any_of(values, values + count, [](double v) { return std::isnan(v); })) return E_FAIL;
    top = *std::max_element(values, values + count);
    const double bottom = *std::min_element(values, values + count);
    // First and last index at the top value; they differ on a plateau or with equal peaks.
    int32_t a = 0, b = 0;
    while (values[a] != top) ++a;
    for (int32_t i = 0; i < count; ++i)
        if (values[i] == top) b = i;
    const double half = (top + bottom) / 2;
    // Without a point below half height on a side, that side's limit is the end of the curve.
    int32_t j = 0;
    for (int32_t i = a - 1; i > 0; --i)
        if (values[i] < half) {
            j = i;
            break;
        }
    if (left) *left = positions[j];
    j = count - 1;
    for (int32_t i = a + 1; i < count - 1; ++i)
        if (values[i] < half) {
            j = i;
            break;
        }
    if (right) *right = positions[j];
    double f = 0;
    if (a == 0) {
        f = (positions[0] + positions[b]) / 2;
    } else if (a == count - 1) {
        f = positions[a];
    } else {
        // With a and b both inside this branch's limits, m has a neighbour on each side. A dip at
        // m means separate equal peaks, and their midpoint is taken.
        const int32_t m = (a + b) / 2;
        if (values[m] < top) {
            f = (positions[a] + positions[b]) / 2;
        } else {
            // The peak shifts towards the side that falls less, by at most half a step: l = 4 and
            // r = 1 give 0.375 of the way to the next point.
            const double l = std::max(0.0, values[m] - values[m - 1]);
            const double r = std::max(0.0, values[m] - values[m + 1]);
            if (l > r) f = positions[m] + (positions[m + 1] - positions[m]) * 0.5 * (l - r) / l;
            else if (l < r) f = positions[m] + (positions[m - 1] - positions[m]) * 0.5 * (r - l) / r;
            else f = positions[m];
        }
    }
    // Mean spacing picks the grid, cut toward zero: at spacing 1, 3.27 becomes 3.2. Below 0.05
    // nothing is cut.
    const double s = std::fabs(positions[count - 1] - positions[0]) / (count - 1);
    if (s >= 0.5) f = std::trunc(f * 10) * 0.1;
    else if (s >= 0.2) f = std::trunc(f * 20) * 0.05;
    else if (s >= 0.1) f = std::trunc(f * 50) * 0.02;
    else if (s >= 0.05) f = std::trunc(f * 100) * 0.01;
    if (best) *best = f;
    return 0;
}

double VideoContrast(const uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerPixel) {
    const int32_t m = width / 16, n = height / 16;
    if (!pixels || m < 1 || n < 1 || (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4)) return -2;
    std::vector<int32_t> bins(4096, 0);
    const int32_t row0 = (height - 8 * n) / 2, col0 = (width - 8 * m) / 2;
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    for (int32_t by = 0; by < n; ++by)
        for (int32_t bx = 0; bx < m; ++bx) {
            int64_t s = 0, q = 0;
            for (int32_t y = 0; y < 8; ++y) {
                const uint8_t* p = pixels + static_cast<size_t>(row0 + 8 * by + y) * stride +
                                   static_cast<size_t>(col0 + 8 * bx) * static_cast<size_t>(bytesPerPixel);
                if (bytesPerPixel == 1) {
                    for (int32_t x = 0; x < 8; ++x) {
                        s += p[x];
                        q += p[x] * p[x];
                    }
                } else {
                    for (int32_t x = 0; x < 8; ++x, p += bytesPerPixel) {
                        // Four times a weighted grey value, so the sums stay whole; the shifts by
                        // 2 and 4 below undo the factor and its square.
                        const int32_t v = p[2] + 2 * p[1] + p[0];
                        s += v;
                        q += v * v;
                    }
                }
            }
            if (bytesPerPixel != 1) {
                s >>= 2;
                q >>= 4;
            }
            // Variance of the 64 pixels: a 0/16 checkerboard gives (8192 - 4096) / 64 = 64. Larger
            // results than 4095 share the last bin.
            int64_t c = (q - s * s / 64) / 64;
            if (c < 0 || c > 4095) c = 4095;
            ++bins[static_cast<size_t>(c)];
        }
    // Bins are taken whole, so more blocks than wanted may count. Flat blocks in bin 0 never do,
    // and under ten blocks the result is 0.
    const int32_t wanted = m * n / 10;
    int64_t taken = 0;
    double sum = 0;
    for (int32_t bin = 4095; bin >= 1 && taken < wanted; --bin) {
        taken += bins[static_cast<size_t>(bin)];
        sum += static_cast<double>(bin) * bins[static_cast<size_t>(bin)];
    }
    return taken ? sum / static_cast<double>(taken) : 0.0;
}

bool ClearOfGuardBand(double& a, double& b, double laser, double limit) {
    if (a > b) std::swap(a, b);
    const double l = std::fabs(limit);
    if (!(l > 0)) return true;
    // The band gets 0.1 nm extra on each side: laser 532 and limit 5 give 526.9 to 537.1, so
    // 530-600 becomes 537.1-600.
    const double e = laser - l - 0.1, c = laser + l + 0.1;
    if (e <= a) {
        // The window is placed from the band's upper edge; the measured
        // pixels still come from the chosen range.
        if (b <= c) return false;
        a = c;
    } else if (b > e) {
        // The range spans the whole band, as 520-540 does here; 520-530 would end at 526.9
        // instead.
        if (b >= c) return false;
        b = e;
    }
    return true;
}
