// The correction of one spectrum, run for every spectrum of a data object on
// the calling thread or on the worker pool: no allocation, no tree access but
// the coefficient of the corrector modes.

#include <algorithm>
#include <cmath>

#include "correction.h"
#include "local_fit.h"
#include "sdk/module_utils.h"
#include "treater.h"
#include "treater_data.h"

namespace {

// Accumulates in double so that long float spectra lose little precision. An empty range gives 0,
// which the callers use as the sign to leave the spectrum alone.
double RangeSum(const float* y, int32_t from, int32_t to) {
    double sum = 0;
    for (int32_t i = from; i < to; ++i) sum += y[i];
    return sum;
}

// The first point starts it; only a strictly greater (lower) one replaces it.
double RangeMaximum(const float* y, int32_t from, int32_t to) {
    // Reads y[from] before the loop, so the range must hold at least one point; CorrectSpectrum
    // leaves the mode early when it is empty.
    double m = y[from];
    for (int32_t i = from + 1; i < to; ++i)
        if (y[i] > m) m = y[i];
    return m;
}
// Same precondition as RangeMaximum: a non-empty range.
double RangeMinimum(const float* y, int32_t from, int32_t to) {
    double m = y[from];
    for (int32_t i = from + 1; i < to; ++i)
        if (y[i] < m) m = y[i];
    return m;
}

// The product is formed in double and rounded to float once. All n points are scaled, also those
// outside the range that gave the factor.
void Scale(float* y, int32_t n, double factor) {
    for (int32_t i = 0; i < n; ++i) y[i] = static_cast<float>(y[i] * factor);
}
// The offset is subtracted, not added: a positive offset lowers the spectrum.
void Shift(float* y, int32_t n, double offset) {
    for (int32_t i = 0; i < n; ++i) y[i] = static_cast<float>(y[i] - offset);
}

// With VQC_AVERAGE the mean decides, otherwise a single point above t is enough. For 2, 4, 9 and t
// = 5 the mean 5 does not exceed, since the comparison is strict, but the point 9 does.
bool Exceeds(const float* y, int32_t from, int32_t to, double t, int32_t flags) {
    if (flags & VQC_AVERAGE) {
        // At least 1, so an empty range divides 0 by 1 and not by 0.
        const int32_t k = to - from > 1 ? to - from : 1;
        return RangeSum(y, from, to) / k > t;
    }
    for (int32_t i = from; i < to; ++i)
        if (y[i] > t) return true;
    return false;
}

// The lowest point that is not a local minimum, and its index (-1 when none).
double NoiseLevel(const float* y, int32_t from, int32_t to, int32_t* index) {
    bool found = false;
    double m = 0;
    *index = -1;
    // Both neighbours must lie inside the range, so its two end points are never candidates.
    for (int32_t i = from + 1; i < to - 1; ++i) {
        // A candidate needs a strictly lower neighbour. In 5, 3, 4, 6, 2 the 3 is skipped as a
        // local minimum and the result is 4 at index 2; a flat stretch has no candidate.
        if (!(y[i - 1] < y[i] || y[i + 1] < y[i])) continue;
        if (!found || y[i] < m) {
            m = y[i];
            *index = i;
            found = true;
        }
    }
    // Without a candidate the plain minimum is returned and *index stays -1, which makes
    // EstimateCurvatureNoise take the whole spectrum.
    return found ? m : RangeMinimum(y, from, to);
}

}  // namespace

int32_t HideSpectrum(int32_t index, VQHiddenSet* hidden) {
    // The bit set is sized before the rows run and never grows here; an index outside it, or the
    // -1 passed for a missing row number, is ignored.
    if (!hidden || index < 0 || static_cast<size_t>(index / 8) >= hidden->bits.size()) return 0;
    // Eight spectra share one byte, so without the lock two worker threads could each write back a
    // byte that lacks the other's bit.
    CVQLock hold(&Treater().m_CorrectionLock);
    // Index 10 sets bit 2 (0x04) of byte 1.
    hidden->bits[static_cast<size_t>(index / 8)] |= static_cast<uint8_t>(1u << (index % 8));
    return 0;
}

double EstimateCurvatureNoise(int32_t centre, const float* y, int32_t n, double* minimum,
                              double* deviation) {
    int32_t s = 0, e = n;
    if (centre > 0) {
        const int32_t w = n / 10;
        s = centre - w > 0 ? centre - w : 0;
        e = s + 2 * w < n ? s + 2 * w : n;
        s = e - 1 - w > 0 ? e - 1 - w : 0;
    }
    const int32_t length = e - s;
    const float* v = y + s;
    // The neighbours are added in double: a float sum rounds away the
    // curvature of bright spectra.
    auto curvature = [v](int32_t j) {
        return v[j] - (static_cast<double>(v[j - 1]) + v[j + 1]) / 2.0;
    };
    // First pass over all inner points: mean and spread of the absolute curvature, from which the
    // limit of one standard deviation above the mean follows.
    double sumAbs = 0, sumSq = 0;
    for (int32_t j = 1; j + 1 < length; ++j) {
        const double d = curvature(j);
        sumAbs += std::abs(d);
        sumSq += d * d;
    }
    double mean = length > 0 ? sumAbs / length : 0;
    double variance = length > 0 ? sumSq / length - mean * mean : 0;
    // Rounding can push the variance slightly below zero; the max keeps the square root from
    // giving NaN.
    const double limit = mean + std::sqrt(std::max(0.0, variance));
    // Second pass without the points above the limit, so that sharp peaks do not raise the noise
    // estimate.
    int32_t k = 0;
    double sum = 0, squares = 0;
    for (int32_t j = 1; j + 1 < length; ++j) {
        const double d = std::abs(static_cast<double>(static_cast<float>(curvature(j))));
        if (d > limit) continue;
        ++k;
        sum += d;
        squares += d * d;
    }
    // With ten or fewer points left the first pass's mean and variance stand.
    if (k > 10) {
        mean = sum / k;
        variance = squares / k - mean * mean;
    }
    if (deviation) *deviation = std::sqrt(std::max(0.0, variance));
    if (minimum) {
        double low = n > 0 ? y[0] : 0;
        for (int32_t j = 1; j + 1 < length; ++j) low = std::min(low, static_cast<double>(v[j]));
        *minimum = low;
    }
    return 2 * mean;
}

int32_t CorrectSpectrum(CVQStatus* ctx, float* y, const float* c, int32_t n, const int32_t* row,
                        int32_t mode, int32_t from, int32_t to, double value, int32_t flags,
                        const float* x, VQHiddenSet* hidden, int32_t) {
    if (!y || n <= 0) return 0;
    from = std::clamp(from, 0, n);
    to = std::clamp(to, from, n);
    const bool empty = from >= to;
    switch (mode) {
        case VQI_CORRECTOR_NORMA: {
            const double sum = RangeSum(y, from, to);
            // A zero sum, as from an empty range, has no factor and leaves the spectrum as it is.
            if (sum != 0) Scale(y, n, 100.0 / sum);
            break;
        }
        case VQC_AREA: {
            double area = 0;
            // Trapezoids, with the absolute step so that a descending abscissa gives the same
            // area. For x = 0, 1, 3 and y = 2, 4, 4 the area is 3 + 8 = 11. A single point has
            // none.
            for (int32_t i = from; i + 1 < to; ++i)
                area += std::abs(static_cast<double>(x[i + 1]) - x[i]) *
                        (static_cast<double>(y[i]) + y[i + 1]) / 2.0;
            if (area != 0) Scale(y, n, 100.0 / area);
            break;
        }
        case VQC_MAXIMUM: {
            if (empty) break;
            // A negative maximum flips the spectrum, as the mode always did.
            const double m = RangeMaximum(y, from, to);
            if (m != 0) Scale(y, n, 100.0 / m);
            break;
        }
        case VQC_UNIT: {
            // Makes the root of the summed squares 1: the values 3 and 4 give q = 25 and become
            // 0.6 and 0.8.
            double q = 0;
            for (int32_t i = from; i < to; ++i) q += static_cast<double>(y[i]) * y[i];
            if (q != 0) Scale(y, n, 1.0 / std::sqrt(q));
            break;
        }
        case VQC_VARIATE: {
            if (empty) break;
            const int32_t k = to - from;
            double sum = 0, squares = 0;
            for (int32_t i = from; i < to; ++i) {
                sum += y[i];
                squares += static_cast<double>(y[i]) * y[i];
            }
            // Mean and population variance of the range; 1 and 3 give m = 2 and v = 5 - 4 = 1.
            const double m = sum / k, v = squares / k - m * m;
            // A constant range has no spread to divide by; the test also catches a variance
            // rounded below zero.
            if (v <= 0) break;
            const double s = std::sqrt(v);
            for (int32_t i = 0; i < n; ++i) y[i] = static_cast<float>((y[i] - m) / s);
            break;
        }
        case VQI_CORRECTOR_THR:
        case VQI_CORRECTOR_THRS: {
            const bool exceeds = Exceeds(y, from, to, value, flags);
            // With VQC_ABOVE the spectra that exceed the value are removed, without it those that
            // do not.
            if (exceeds != ((flags & VQC_ABOVE) != 0)) break;
            // Hiding leaves the values untouched and only records the spectrum's bit, while the
            // other branch overwrites all n points with zero.
            if (flags & VQC_HIDE)
                HideSpectrum(row ? *row : -1, hidden);
            else
                std::fill(y, y + n, 0.0f);
            break;
        }
        case VQI_CORRECTOR_ZERO:
            // The lowest point of the range becomes 0; points outside the range can still end up
            // negative.
            if (!empty) Shift(y, n, RangeMinimum(y, from, to));
            break;
        case VQC_NOISE_SHIFT: {
            if (empty) break;
            int32_t p = -1;
            const double m = NoiseLevel(y, from, to, &p);
            // The noise is measured around the point that gave the level, and added to it so that
            // the baseline rather than its lowest excursion moves to zero.
            const double noise = EstimateCurvatureNoise(p, y, n, nullptr, nullptr);
            Shift(y, n, m + noise);
            break;
        }
        case VQI_CORRECTOR_CORR:
        case VQI_CORRECTOR_CORRS: {
            if (!c) break;
            const double sy = RangeSum(y, from, to), sc = RangeSum(c, from, to);
            // Tested before the coefficient is chosen, so a zero sum leaves the spectrum unchanged
            // even with an absolute coefficient.
            if (sy == 0 || sc == 0) break;
            const double constant = ModuleParams(ctx)["CorrConst"].Get(0.0);
            double k = constant;
            if (!(flags & VQC_ABSOLUTE_COEFFICIENT)) {
                k = sy / sc;
                // "CorrConst" is a percentage on top of the ratio here: sums 200 and 50 with a
                // constant of 10 give k = 4 + 0.4 = 4.4.
                k += constant * k / 100.0;
            }
            for (int32_t i = 0; i < n; ++i) y[i] = static_cast<float>(y[i] - c[i] * k);
            break;
        }
        case VQI_CORRECTOR_DESPIKE:
        case VQI_CORRECTOR_DESPIKES:
            // Ranges outside 10 to 1000000 points are left as they are. Despike works on the range
            // alone, and its size travels in value.
            if (to - from >= 10 && to - from <= 1000000)
                Despike(y + from, to - from, static_cast<int32_t>(value));
            break;
        default:
            break;
    }
    return 0;
}
