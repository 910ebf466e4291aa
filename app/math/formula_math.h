#pragma once
// The arithmetic of formula steps: every operation is total (values outside a
// function's domain give 0), so a formula never stops a fit on one bad point.

#include <cmath>
#include <cstdint>

namespace formula_math {

// 4 ln 2: gauss() and loren() both fall to one half at +-0.5.
inline constexpr double kGaussK = 2.7725887222398;

// exp(-kGaussK u u) of the peak shapes. Far in a peak's tail the exponential
// is exactly 0 in doubles, so the call (slow there) is left out.
inline double GaussFactor(double u) {
    const double argument = -kGaussK * u * u;
    return argument < -746.0 ? 0.0 : std::exp(argument);
}

// 1 / (4 u u + 1) of the peak shapes.
inline double LorentzFactor(double u) {
    return 1.0 / (4.0 * u * u + 1.0);
}

// Operation codes of a recorded step; 20 + k reads name k.
enum Op : uint8_t {
    kNumber = 0,
    kAdd = 1,
    kSub = 2,
    kMul = 3,
    kDiv = 4,
    kPow = 5,
    kLn = 6,
    kExp = 7,
    kSqr = 8,
    kSin = 9,
    kCos = 10,
    kAsin = 11,
    kAcos = 12,
    kAtan = 13,
    kAbs = 14,
    kSqrt = 15,
    kStep = 16,
    kGauss = 17,
    kLoren = 18,
    kLog10 = 19,
    kFirstName = 20,
};

// pow(base, exponent) when the base is not negative or the exponent whole, else 0.
// Binary and BinaryDerivative take the left and right operands; Unary and
// UnaryDerivative a function's argument. Inline: they run once per step and point.
inline double SafePower(double base, double exponent) {
    if (base >= 0.0 || exponent == std::floor(exponent)) return std::pow(base, exponent);
    return 0.0;
}

inline double Binary(uint8_t op, double l, double r) {
    switch (op) {
        case kAdd:
            return l + r;
        case kSub:
            return l - r;
        case kMul:
            return l * r;
        case kDiv:
            return r == 0.0 ? 0.0 : l / r;
        case kPow:
            return SafePower(l, r);
        default:
            return 0.0;
    }
}

inline double BinaryDerivative(uint8_t op, double l, double r, double dl, double dr, double value) {
    switch (op) {
        case kAdd:
            return dl + dr;
        case kSub:
            return dl - dr;
        case kMul:
            return r * dl + l * dr;
        case kDiv:
            return r == 0.0 ? 0.0 : (r * dl - l * dr) / (r * r);
        case kPow:
            return l > 0.0 ? (std::log(l) * dr + dl * r / l) * value : 0.0;
        default:
            return 0.0;
    }
}

inline double GaussShape(double v) {
    return std::fabs(v) < 3.0 ? std::exp(-kGaussK * v * v) : 0.0;
}

inline double Unary(uint8_t op, double v) {
    switch (op) {
        case kLn:
            return v > 0.0 ? std::log(v) : 0.0;
        case kExp:
            return std::exp(v);
        case kSqr:
            return v * v;
        case kSin:
            return std::sin(v);
        case kCos:
            return std::cos(v);
        case kAsin:
            return (v >= -1.0 && v <= 1.0) ? std::asin(v) : 0.0;
        case kAcos:
            return (v >= -1.0 && v <= 1.0) ? std::acos(v) : 0.0;
        case kAtan:
            return std::atan(v);
        case kAbs:
            return std::fabs(v);
        case kSqrt:
            return v > 0.0 ? std::sqrt(v) : 0.0;
        case kStep:
            return v >= 0.0 ? 1.0 : 0.0;
        case kGauss:
            return GaussShape(v);
        case kLoren:
            return 1.0 / (4.0 * v * v + 1.0);
        case kLog10:
            return v > 0.0 ? std::log10(v) : 0.0;
        default:
            return 0.0;
    }
}

inline double UnaryDerivative(uint8_t op, double v, double dv, double value) {
    switch (op) {
        case kLn:
            return v > 0.0 ? dv / v : 0.0;
        case kExp:
            return value * dv;
        case kSqr:
            return 2.0 * v * dv;
        case kSin:
            return std::cos(v) * dv;
        case kCos:
            return -std::sin(v) * dv;
        case kAsin:
            return (v > -1.0 && v < 1.0) ? dv / std::sqrt(1.0 - v * v) : 0.0;
        case kAcos:
            return (v > -1.0 && v < 1.0) ? -dv / std::sqrt(1.0 - v * v) : 0.0;
        case kAtan:
            return dv / (1.0 + v * v);
        case kAbs:
            return v < 0.0 ? -dv : dv;
        case kSqrt:
            return v > 0.0 ? dv / (2.0 * value) : 0.0;
        case kStep:
            return 0.0;
        case kGauss:
            return -2.0 * kGaussK * v * value * dv;
        case kLoren:
            return -8.0 * v * value * value * dv;
        case kLog10:
            return v > 0.0 ? dv / (v * std::log(10.0)) : 0.0;
        default:
            return 0.0;
    }
}

inline double Bound(double value) {
    if (std::isnan(value)) return 0.0;
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-37) return 0.0;
    if (magnitude > 1e37) return value > 0.0 ? 1e37 : -1e37;
    return value;
}

}  // namespace formula_math
