#pragma once
// The arithmetic of formula steps: every operation is total (values outside a
// function's domain give 0), so a formula never stops a fit on one bad point.

#include <cstdint>

namespace formula_math {

// 4 ln 2: gauss() and loren() both fall to one half at +-0.5.
inline constexpr double kGaussK = 2.7725887222398;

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
double SafePower(double base, double exponent);

// Value and derivative of a binary step; l, r are the left and right operands.
double Binary(uint8_t op, double l, double r);
double BinaryDerivative(uint8_t op, double l, double r, double dl, double dr, double value);

// Value and derivative of a function step of argument v.
double Unary(uint8_t op, double v);
double UnaryDerivative(uint8_t op, double v, double dv, double value);

// Results are kept within +-1e37; tiny magnitudes and NaN become 0.
double Bound(double value);

}  // namespace formula_math
