#pragma once
// trunc(v) as a 32-bit integer held at the type's ends, NaN as 0: values
// from clients, instruments and long sums can lie beyond the type, where a
// plain conversion is undefined.

#include <climits>
#include <cmath>
#include <cstdint>

namespace kestrola::hw {

inline int32_t TruncInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The low 16 bits of trunc(v), as a board's 16-bit word takes a whole
// number: exact for every finite value (negative ones in two's complement),
// 0 for NaN and the infinities.
inline uint16_t TruncLow16(double v) {
    if (!(v - v == 0.0)) return 0;  // NaN or infinite
    const double low = std::fmod(std::trunc(v), 65536.0);  // exact, inside (-65536, 65536)
    return static_cast<uint16_t>(static_cast<int32_t>(low));
}

}  // namespace kestrola::hw
