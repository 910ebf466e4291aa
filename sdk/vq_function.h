#pragma once
// A function of a parameter vector as the fitting engine sees it: the
// chi-square of a parameter vector, one component of its gradient and one
// element of the Gauss-Newton matrix (sums of products of first derivatives).
//
// Rules of the boundary: indexes are indexes into the full parameter vector;
// Gradient and Curvature describe the state left by the last Evaluate called
// with derivatives and do not read the vector they are handed again. The
// implementation owns its state; the caller owns the vectors it passes.

#include <cstdint>

#include "platform/os/win_constants.h"

class IVQFunction {
public:
    // Chi-square of the parameter vector; with withDerivatives non-zero also
    // prepares the gradient and the matrix for the calls below.
    virtual HRESULT Evaluate(double* chiSquare, const double* parameters,
                             int32_t withDerivatives) = 0;
    // Minus half the derivative of chi-square for parameter index.
    virtual HRESULT Gradient(double* value, const double* parameters, uint32_t index) = 0;
    // Sum over the points of the first derivatives for parameters i and j.
    virtual HRESULT Curvature(double* value, const double* parameters, uint32_t i, uint32_t j) = 0;

protected:
    ~IVQFunction() = default;
};
