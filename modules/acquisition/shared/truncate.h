#pragma once
// A real cut toward zero to a 32-bit count, defined for every value: 2.7
// gives 2, -2.7 gives -2; a value past the integer range gives the range's
// end, and one that is not a number gives 0.

#include <cstdint>

inline int32_t TruncateToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}
