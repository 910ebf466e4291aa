#pragma once
// trunc(v) as a 32-bit integer held at the type's ends, NaN as 0: values
// from clients, instruments and long sums can lie beyond the type, where a
// plain conversion is undefined.

#include <climits>
#include <cstdint>

namespace kestrola::hw {

inline int32_t TruncInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace kestrola::hw
