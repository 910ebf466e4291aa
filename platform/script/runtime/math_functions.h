#pragma once
// The math built-ins over Double.
//
//   Int(x)   largest whole number <= x;  Fix(x)  x without its fraction
//   Round(x, digits)  half to even at the given decimal place (Round(2.5) = 2,
//            Round(0.125, 2) = 0.12); the decision is taken on the number's
//            15-digit decimal form, so a value typed as 2.675 counts as that
//            decimal; digits < 0: error 5
//   Abs, Sgn (-1, 0, 1)
//   Sqr(x)   x < 0: error 5;   Log(x)  x <= 0: error 5;   Exp(x)  too large: error 6
//   Sin, Cos, Tan, Atn in radians

#include <cstdint>

#include "platform/script/runtime/runtime_result.h"

namespace kestrola::script::runtime {

double Int(double x);
double Fix(double x);
Result<double> Round(double x, int32_t digits = 0);
double Abs(double x);
int32_t Sgn(double x);
Result<double> Sqr(double x);
Result<double> Exp(double x);
Result<double> Log(double x);
double Sin(double x);
double Cos(double x);
double Tan(double x);
double Atn(double x);

}  // namespace kestrola::script::runtime
