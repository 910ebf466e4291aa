#pragma once
// The natural cubic spline through tabulated points: second derivatives once,
// then values anywhere (bisection for the interval, the cubic between its
// ends). The abscissas ascend for values inside the table to be found.

#include <vector>

namespace QVCOMMONOBJECTSLib {

class NaturalSpline {
public:
    // False when two abscissas are equal or the tables differ in length: no
    // spline goes through such points.
    bool Fit(const std::vector<double>& x, const std::vector<double>& y);
    // The spline's value at `at` (the end intervals' cubics beyond the table).
    double Evaluate(double at) const;

private:
    std::vector<double> x_, y_, secondDerivatives_;
};

}  // namespace QVCOMMONOBJECTSLib
