#include "hardware/QVCommonObjects/natural_spline.h"

#include <algorithm>

namespace QVCOMMONOBJECTSLib {

bool NaturalSpline::Fit(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    if (n != y.size() || n == 0) return false;
    for (size_t i = 1; i < n; ++i)
        if (x[i] == x[i - 1]) return false;
    x_ = x;
    y_ = y;
    secondDerivatives_.assign(n, 0.0);
    if (n < 3) return true;
    // Tridiagonal system with zero curvature at both ends.
    std::vector<double> u(n, 0.0);
    std::vector<double>& y2 = secondDerivatives_;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0.0;
    for (size_t k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
    return true;
}

double NaturalSpline::Evaluate(double at) const {
    const size_t n = x_.size();
    if (n == 1) return y_[0];
    size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const size_t k = (hi + lo) / 2;
        if (x_[k] > at)
            hi = k;
        else
            lo = k;
    }
    const double h = x_[hi] - x_[lo];
    const double a = (x_[hi] - at) / h;
    const double b = (at - x_[lo]) / h;
    return a * y_[lo] + b * y_[hi] +
           ((a * a * a - a) * secondDerivatives_[lo] + (b * b * b - b) * secondDerivatives_[hi]) *
               (h * h) / 6.0;
}

}  // namespace QVCOMMONOBJECTSLib
