// The baseline of a data document: anchor points, a fitted polynomial
// formula, or per-spectrum coefficient rows, turned into values at any abscissa.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

// Turns the stored description of a baseline into values and estimates the noise of a curve.
// EvaluateBaseline uses anchor points when there are any and the formula of the first table row
// otherwise; WriteBaseFormula produces such a formula. CurveValue gives the height of an anchor
// point: the stored one, or with mode bit 0x2 that of the curve at the nearest abscissa, averaged
// by NoiseMean when bit 0x4 is set too. Mode bit 0x1 selects a polynomial instead of straight
// lines.
float CurveValue(int32_t mode, float x, float fallback, const float* values, bool attach,
                 int32_t points, const float* axis, int32_t n) {
    if (!(mode & 0x2) || !attach || !values || !axis || n < 1) return fallback;
    const int32_t i = BanderRoot()->FindNearest(axis, n, x);
    if (!(mode & 0x4)) return values[i];
    return static_cast<float>(NoiseMean(values, n, 0.0, points / 2, i));
}

// Writes n values for the abscissas xs into out. The curve and its axis, m long, matter for
// attached points; row holds coefficients for the formula form. A baseline without points or
// formula gives zeros and still returns 0.
int32_t EvaluateBaseline(float* out, const float* curveX, const CVQVar& data, const float* xs,
                         int32_t n, const float* curve, int32_t m, bool hasCurve, CVQStatus* ctx,
                         const float* row, int32_t rowLength, IVQDrawer* drawer) {
    const CVQVar base = data["Base"];
    const int32_t mode = base["Mode"];
    const int32_t degree = base["Degree"];
    const int32_t c = base["Points"].GetSize();
    // Whatever the form cannot give stays zero rather than a stale buffer.
    std::fill(out, out + n, 0.0f);
    if (c < 1) {
        if (base["Table"].GetSize() < 1) return 0;
        const CVQString text = base["Table"][0]["Formula"].GetString();
        if (!text.c_str()[0]) return 0;
        CVQVar table = base["Table"];
        CVQVar path = data;
        BanderRoot()->Evaluate(text.c_str(), xs, nullptr, out, static_cast<uint32_t>(n), row,
                               row ? static_cast<uint32_t>(rowLength) : 0, 0, &table, &path, 0,
                               VQ_FLOAT, 0);
        return 0;
    }
    const int32_t noise = ModuleParams(ctx)["NoisePoints"].SetDefault(10).Get(10);
    std::vector<std::pair<float, float>> points(static_cast<size_t>(c));
    for (int32_t i = 0; i < c; ++i) {
        const VQPoint p = base["Points"][i].GetPoint();
        points[i] = {p.x, CurveValue(mode, p.x, p.y, curve, hasCurve, noise, curveX, m)};
    }
    // The drawing marks every point where the curve puts it (sorted in line form).
    auto mark = [&] {
        if (drawer)
            for (const auto& [px, py] : points) drawer->DrawBox(px, py, 0, 0, VQDB_MARK);
    };
    if (!(mode & 0x1)) {
        // The segment search below needs ascending abscissas, while the points are stored in the
        // order they were added.
        std::sort(points.begin(), points.end());
        mark();
        for (int32_t j = 0; j < n; ++j) {
            // One point gives a constant. The code below would read points[1], which does not
            // exist here.
            if (c == 1) {
                out[j] = points[0].second;
                continue;
            }
            // k stops at c - 2 at most, so values outside the points extend the end segments. With
            // points at 0, 10 and 20, x = 15 moves k to 1 (segment 10 to 20), and x = -5 leaves it
            // at 0.
            int32_t k = 0;
            while (k < c - 2 && !(points[k + 1].first > xs[j])) ++k;
            float d = points[k + 1].first - points[k].first;
            // Two points at the same abscissa would divide by zero.
            if (d == 0) d = 1;
            out[j] = points[k].second +
                     (xs[j] - points[k].first) * (points[k + 1].second - points[k].second) / d;
        }
        return 0;
    }
    mark();
    std::vector<float> px(static_cast<size_t>(c)), py(static_cast<size_t>(c));
    for (int32_t i = 0; i < c; ++i) std::tie(px[i], py[i]) = points[i];
    // c points fit at most c coefficients, the higher ones staying 0: the
    // polynomial of degree c - 1 is the same curve, and a degree read from a
    // file (two thousand million, say) asks for no more room than the points.
    const int32_t fitted = std::min(degree, c - 1);
    // Degree 5 with 3 points gives fitted = 2 and room for 6 coefficients; a negative degree still
    // gets 4.
    std::vector<double> coefficients(static_cast<size_t>(std::max(fitted, 0) + 4), 0.0);
    BanderRoot()->PolyFit(px.data(), py.data(), c, fitted, coefficients.data(), nullptr, nullptr,
                          nullptr, 0);
    for (int32_t j = 0; j < n; ++j)
        out[j] = static_cast<float>(
            BanderRoot()->PolyValue(fitted, coefficients.data(), xs[j], nullptr, 0, 0));
    return 0;
}

// Degree 2 gives "A0+A1*xn+A2*(xn^2)". Null coefficients leave the A fields alone and write just
// the formula. A negative degree gives an empty text, which EvaluateBaseline takes as no formula.
void WriteBaseFormula(const CVQVar& data, const double* coefficients, int32_t degree) {
    const CVQVar record = data["Base"]["Table"][0];
    std::string text;
    for (int32_t i = 0; i <= degree; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "A%i", static_cast<int>(i));
        if (coefficients) record[static_cast<const char*>(name)] = coefficients[i];
        if (i) text += '+';
        text += name;
        if (i == 1) text += "*xn";
        if (i >= 2) {
            char power[24];
            std::snprintf(power, sizeof power, "*(xn^%i)", static_cast<int>(i));
            text += power;
        }
    }
    record["Formula"] = text.c_str();
}

// Averages up to 2 * half + 1 values, cut off at the ends of the array: half 5 at centre 0 takes
// indices 0 to 5, six values. An empty window or a sum of exactly 0 gives the fallback.
double NoiseMean(const float* values, int32_t n, double fallback, int32_t half, int32_t centre) {
    if (half < 0) return fallback;
    double sum = 0;
    int32_t k = 0;
    for (int32_t i = std::max(centre - half, 0); i <= std::min(centre + half, n - 1); ++i, ++k)
        sum += values[i];
    if (k == 0 || sum == 0) return fallback;
    return sum / k;
}

// Twice the mean plus the spread of the steps between neighbours, taken again without the large
// steps. For 0, 1, 0, 1, 0 the mean is 4 / 5 = 0.8, the spread 0.4 and the limit 1.8; all four
// steps stay, their mean is 1 with no spread, and the result is 2.
double EstimateNoise(const float* v, int32_t n) {
    if (n < 2) return 0.0;  // no differences: no noise (and no division by zero)
    double sa = 0, s2 = 0;
    for (int32_t i = 1; i < n; ++i) {
        const double d = v[i] - v[i - 1];
        sa += std::fabs(d);
        s2 += d * d;
    }
    const double a = sa / n;
    // Rounding can push the variance slightly below zero, and the square root would then be NaN.
    const double s = std::sqrt(std::max(0.0, s2 / n - a * a));
    const float limit = static_cast<float>(a + 2.5 * s);
    double ka = 0, k2 = 0;
    int32_t k = 0;
    for (int32_t i = 1; i < n; ++i) {
        const float d = std::fabs(v[i] - v[i - 1]);
        if (d <= limit) {
            ka += d;
            k2 += static_cast<double>(d) * d;
            ++k;
        }
    }
    // The trimmed figure counts when more than n / 2 steps remain. For n = 2 the one step is not
    // enough, and the untrimmed figure is returned.
    if (k > n / 2) {
        const double ma = ka / k;
        return 2 * (ma + std::sqrt(std::max(0.0, k2 / k - ma * ma)));
    }
    return 2 * (a + s);
}
