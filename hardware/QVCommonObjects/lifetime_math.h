#pragma once
// Small numeric helpers the lifetime calculator's operations share.

#include <cmath>
#include <numbers>
#include <vector>

namespace QVCOMMONOBJECTSLib::lifetime_math {

inline constexpr double kDegrees = 180.0 / std::numbers::pi;
inline constexpr double kRadians = std::numbers::pi / 180.0;

// 1 / omega in nanoseconds for a frequency in MHz.
inline double inverseOmega(double frequency) {
    return 1000.0 / (2 * std::numbers::pi * frequency);
}

inline double meanOf(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// Divisor n - 1: not finite for a single value.
inline double deviationOf(const std::vector<double>& v) {
    const double m = meanOf(v);
    double sum = 0;
    for (double x : v) sum += (x - m) * (x - m);
    return std::sqrt(sum / (static_cast<double>(v.size()) - 1));
}

}  // namespace QVCOMMONOBJECTSLib::lifetime_math
