// The dominant wavelength from the chromaticity of a binned spectrum.

#include "dominant.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace pl {

namespace {

// Both chromaticity coordinates of the white point W, so W is (1/3, 1/3).
constexpr double kWhite = 1.0 / 3.0;

// Point k is the chromaticity of bin k alone, at 380 + 5k nm. Each boundary line is kept as y = s
// * x + c, s0 and c0 through the first point, s64 and c64 through the last.
struct Locus {
    double x[kLocusPoints], y[kLocusPoints];
    double s0 = 0, c0 = 0, s64 = 0, c64 = 0;  // the purple boundary lines through W
};

// Computed once, whichever thread asks first.
const Locus& SpectralLocus() {
    static Locus locus;
    static std::once_flag once;
    std::call_once(once, [] {
        double bins[kBins] = {};
        for (int32_t k = 0; k < kLocusPoints; ++k) {
            // Only one bin is lit at a time, so it must be cleared again before the next point.
            bins[k] = 1;
            Chromaticity(bins, locus.x[k], locus.y[k]);
            bins[k] = 0;
        }
        auto line = [](double x, double y, double& s, double& c) {
            // A vertical line has no slope; the zeros avoid dividing by zero.
            if (x == kWhite) {
                s = c = 0;
                return;
            }
            s = (kWhite - y) / (kWhite - x);
            c = (y / 3 - x / 3) / (kWhite - x);
        };
        line(locus.x[0], locus.y[0], locus.s0, locus.c0);
        line(locus.x[kLocusPoints - 1], locus.y[kLocusPoints - 1], locus.s64, locus.c64);
    });
    return locus;
}

// The 5 nm bin k of a wavelength and its fraction f toward bin k + 1; false
// for a wavelength outside the bins (or not a number), which is never
// converted to an integer.
bool BinOf(double wavelength, int32_t& k, double& f) {
    // 502 nm gives h = 24.4, so k = 24 and f = 0.4.
    const double h = (wavelength - 380.0) * 0.2;
    // The upper limit keeps k + 1 a valid bin. The negated test also rejects NaN, for which both
    // comparisons are false.
    if (!(h > -1.0 && h < kBins - 1)) return false;
    k = static_cast<int32_t>(h);
    f = h - k;
    return true;
}

}  // namespace

// Returns false and leaves x and y untouched when the tristimulus sum is zero, as for an all-zero
// spectrum.
bool Chromaticity(const double* bins, double& x, double& y) {
    double X = 0, Y = 0, Z = 0;
    for (int32_t k = 0; k < kBins; ++k) {
        X += bins[k] * kCie1931[k].x;
        Y += bins[k] * kCie1931[k].y;
        Z += bins[k] * kCie1931[k].z;
    }
    const double sum = X + Y + Z;
    if (sum == 0) return false;
    x = X / sum;
    y = Y / sum;
    return true;
}

// Returns 0 when there is no dominant wavelength. Each sample is shared linearly between its two
// neighbouring bins, and each bin is then averaged over the samples that touched it. Samples of 10
// at 500 and 502 nm give bin 24 (10 + 6) / 2 = 8 and bin 25 (0 + 4) / 2 = 2.
float DominantWavelength(int32_t count, const float* intensities, const float* wavelengths) {
    if (count <= 0 || !intensities || !wavelengths) return 0;
    double sums[kBins] = {};
    int32_t counters[kBins] = {};
    for (int32_t i = 0; i < count; ++i) {
        int32_t k = 0;
        double f = 0;
        if (!BinOf(wavelengths[i], k, f)) continue;
        sums[k] += (1 - f) * intensities[i];
        sums[k + 1] += f * intensities[i];
        ++counters[k];
        ++counters[k + 1];
    }
    for (int32_t k = 0; k < kBins; ++k)
        if (counters[k] > 1) sums[k] /= counters[k];
    double x = 0, y = 0;
    if (!Chromaticity(sums, x, y)) return 0;
    return DominantOfChromaticity(x, y);
}

// Folds the binning, averaging and colour matching of DominantWavelength into one X, Y and Z
// weight per sample, which works because all three are linear in the intensities. The counters
// need a full pass first, since every weight is divided by the final count of its bins.
void AxisWeights::Build(int32_t count, const float* wavelengths) {
    m_Axis.assign(wavelengths, wavelengths + std::max(count, 0));
    m_X.assign(m_Axis.size(), 0.0);
    m_Y.assign(m_Axis.size(), 0.0);
    m_Z.assign(m_Axis.size(), 0.0);
    int32_t counters[kBins] = {};
    std::vector<int32_t> bin(m_Axis.size(), -1);
    std::vector<double> fraction(m_Axis.size(), 0.0);
    for (size_t i = 0; i < m_Axis.size(); ++i) {
        int32_t k = 0;
        if (!BinOf(m_Axis[i], k, fraction[i])) continue;
        bin[i] = k;
        ++counters[k];
        ++counters[k + 1];
    }
    m_Used.clear();
    for (size_t i = 0; i < m_Axis.size(); ++i) {
        const int32_t k = bin[i];
        if (k < 0) continue;
        m_Used.push_back(static_cast<int32_t>(i));
        const double d0 = counters[k] > 1 ? counters[k] : 1, d1 = counters[k + 1] > 1 ? counters[k + 1] : 1;
        const double w0 = (1 - fraction[i]) / d0, w1 = fraction[i] / d1;
        m_X[i] = w0 * kCie1931[k].x + w1 * kCie1931[k + 1].x;
        m_Y[i] = w0 * kCie1931[k].y + w1 * kCie1931[k + 1].y;
        m_Z[i] = w0 * kCie1931[k].z + w1 * kCie1931[k + 1].z;
    }
}

// Compares the axis bit by bit, so any changed wavelength calls for a new Build.
bool AxisWeights::Matches(int32_t count, const float* wavelengths) const {
    return count == static_cast<int32_t>(m_Axis.size()) &&
           (count == 0 || std::memcmp(wavelengths, m_Axis.data(), m_Axis.size() * sizeof(float)) == 0);
}

// The intensities must have as many values as the axis last given to Build.
float AxisWeights::Dominant(const float* intensities) const {
    if (m_Axis.empty() || !intensities) return 0;
    double X = 0, Y = 0, Z = 0;
    for (const int32_t i : m_Used) {
        X += m_X[i] * intensities[i];
        Y += m_Y[i] * intensities[i];
        Z += m_Z[i] * intensities[i];
    }
    const double sum = X + Y + Z;
    if (sum == 0) return 0;
    return DominantOfChromaticity(X / sum, Y / sum);
}

float DominantOfChromaticity(double x, double y) {
    const Locus& locus = SpectralLocus();
    // Below both boundary lines lies the purple region, whose colours have no single wavelength.
    if (y < locus.s0 * x + locus.c0 && y < locus.s64 * x + locus.c64) return 0;
    const int32_t last = kLocusPoints - 1;
    int32_t a = last;
    double b = 0;  // abscissa of the crossing
    if (x == kWhite) {
        // The line through W is vertical: the first locus segment that spans
        // x = 1/3 on the side the colour lies. W itself has no side, and below
        // W the line meets the purple line, not the locus: no wavelength.
        const bool above = y > kWhite;
        bool crossed = false;
        for (int32_t k = 1; k <= last; ++k) {
            const double x1 = locus.x[k - 1], x2 = locus.x[k];
            const double ym = 0.5 * (locus.y[k - 1] + locus.y[k]);
            if ((x1 - kWhite) * (x2 - kWhite) <= 0 && (ym > kWhite) == above) {
                a = k;
                crossed = true;
                break;
            }
        }
        if (!above || !crossed) return 0;
        b = kWhite;
    } else {
        // Slope f and intercept g of the line from W through the colour.
        const double f = (kWhite - y) / (kWhite - x), g = (y / 3 - x / 3) / (kWhite - x);
        if (x < kWhite) {
            for (int32_t k = 1; k <= last; ++k)
                if (g + f * locus.x[k] <= locus.y[k]) {
                    a = k;
                    break;
                }
        } else {
            // Point 39 is 39 * 5 + 380 = 575 nm; the first point found under the line ends the
            // segment.
            for (int32_t k = 39; k <= last; ++k)
                if (g + f * locus.x[k] > locus.y[k]) {
                    a = k;
                    break;
                }
        }
        const double x1 = locus.x[a - 1], y1 = locus.y[a - 1], x2 = locus.x[a], y2 = locus.y[a];
        double d = 0, e = 0;
        if (x1 != x2) {
            d = (y1 - y2) / (x1 - x2);
            e = (x1 * y2 - y1 * x2) / (x1 - x2);
        }
        // Where the two lines meet; parallel ones take the segment's middle.
        b = d == f ? (x1 + x2) / 2 : (e - g) / (f - d);
    }
    const double x1 = locus.x[a - 1], x2 = locus.x[a];
    // t is the share of point a - 1: with a = 30 and t = 0.25 the result is 29.75 * 5 + 380 =
    // 528.75 nm.
    const double t = x1 == x2 ? 0.5 : (b - x2) / (x1 - x2);
    return static_cast<float>((a - t) * 5 + 380);
}

}  // namespace pl
