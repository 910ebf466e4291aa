#pragma once
// Rows of the C library's exp and of pow(b, 2), every value exactly the one
// the library call gives it (the formula steps and the fits promise the
// point-by-point runner's values to the last bit), four values per
// instruction where the processor and the library allow it.

#include <cstdint>

namespace formula_math {

// out[i] = std::exp(in[i]) for i < n (0 below -746, where it is 0 and slow);
// out may be in itself.
void ExpRow(double* out, const double* in, uint32_t n);

// out[i] = std::pow(in[i], 2.0) for i < n; out may be in itself.
void SquareRow(double* out, const double* in, uint32_t n);

// Whether the rows run their four-lane forms here: the processor has AVX2
// and FMA and the library's exp and pow gave the four-lane forms' values on
// a check set at first use. Otherwise every value comes from the library call.
bool LibmRowsAreVectorised();

}  // namespace formula_math
