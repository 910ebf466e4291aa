// The local parabola and its residual measures, and the despike filter.

#include "local_fit.h"

#include <cmath>
#include <limits>

VQLocalFit::VQLocalFit(const float* values, int32_t centre, int32_t halfWidth)
    : y(values), c(centre), w(halfWidth) {
    double s2 = 0, s4 = 0, sy = y[c], s2y = 0, s1y = 0;
    for (int32_t i = 1; i <= w; ++i) {
        const double i2 = double(i) * i;
        const double plus = y[c + i], minus = y[c - i];
        s2 += i2;
        s4 += i2 * i2;
        sy += plus + minus;
        s2y += i2 * (plus + minus);
        s1y += i * (plus - minus);
    }
    s2 *= 2;
    s4 *= 2;
    const double points = 2.0 * w + 1;
    const double d = points * s4 - s2 * s2;
    a = (points * s2y - s2 * sy) / d;
    b = s1y / s2;
    cc = (s4 * sy - s2 * s2y) / d;
}

double VQLocalFit::MaxResidual() const {
    double largest = 0;
    for (int32_t i = -w; i <= w; ++i) largest = std::max(largest, std::fabs(Residual(i)));
    return largest;
}

int32_t VQLocalFit::LongestRun() const {
    int32_t longest = 0, length = 1;
    double first = Residual(-w);
    for (int32_t i = -w + 1; i <= w; ++i) {
        const double r = Residual(i);
        if (r * first <= 0) {
            longest = std::max(longest, length);
            first = r;
            length = 1;
        } else {
            ++length;
        }
    }
    return longest;
}

bool VQLocalFit::NoiseTest(double* maxResidual) const {
    double previous = Residual(-w), largest = std::fabs(previous), steps = 0;
    int32_t signChanges = 0;
    for (int32_t i = -w + 1; i <= w; ++i) {
        const double r = Residual(i);
        largest = std::max(largest, std::fabs(r));
        if (r * previous < 0) ++signChanges;
        steps += std::fabs(r - previous);
        previous = r;
    }
    if (maxResidual) *maxResidual = largest;
    const double expected = (0.8986421031 - 0.0023038648576 * w) * w + 2.6220189283;
    return steps / expected > 0.7 * largest && double(signChanges) / (w + 1) > 0.75;
}

namespace {

// The typical residual of nine-point parabolas whose residuals alternate:
// the mean of the most filled of three classes. NaN when none qualifies.
double NoiseLevel(const float* y, int32_t n) {
    double sum[3] = {};
    int32_t count[3] = {};
    for (int32_t c = 4; c <= n - 5; ++c) {
        const VQLocalFit fit(y, c, 4);
        if (fit.LongestRun() >= 3) continue;
        const double rho = fit.MaxResidual();
        int32_t best = 0;
        for (int32_t k = 1; k < 3; ++k)
            if (std::fabs(sum[k] - rho * count[k]) < std::fabs(sum[best] - rho * count[best]))
                best = k;
        sum[best] += rho;
        ++count[best];
    }
    int32_t fullest = 0;
    for (int32_t k = 1; k < 3; ++k)
        if (count[k] > count[fullest]) fullest = k;
    if (count[fullest] == 0) return std::numeric_limits<double>::quiet_NaN();
    return sum[fullest] / count[fullest];
}

}  // namespace

void Despike(float* y, int32_t n, int32_t w) {
    // A half-width typed below 1 has no window inside the piece.
    if (w < 1) return;
    // Without a noise level (a smooth piece) the noise tests are skipped and
    // only the shape and flank tests decide.
    const double nu = NoiseLevel(y, n);
    const bool noiseKnown = !std::isnan(nu);
    for (int32_t c = w; c <= n - w - 1; ++c) {
        const VQLocalFit fit(y, c, w);
        if (!(fit.a < 0)) continue;
        const double vertex = -fit.b / (2 * fit.a);
        if (vertex < -0.5 || vertex > 0.5) continue;
        const double level = (double(y[c + w]) + y[c - w]) / 2;
        const double height = y[c] - level;
        if (noiseKnown && !(height >= 10 * nu)) continue;
        const double slope = (double(y[c + w]) - y[c - w]) / (2.0 * w);
        auto line = [&](int32_t i) { return slope * i + level; };
        const double right = std::fabs(line(w - 1) - y[c + w - 1]);
        const double left = std::fabs(line(1 - w) - y[c + 1 - w]);
        const int32_t t = right < left ? 1 - w : w - 1;
        const double u = std::fabs(line(t) - y[c + t]);
        if ((noiseKnown && !(u <= 4 * nu)) || !(10 * u <= height)) continue;
        for (int32_t i = 1 - w; i <= w - 1; ++i) y[c + i] = static_cast<float>(line(i));
    }
}
