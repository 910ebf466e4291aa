#pragma once
// A double taken as a 32-bit integer without undefined conversions: values
// past the range stop at its ends, NaN gives 0, the rest are truncated.

#include <cmath>
#include <cstdint>
#include <limits>

inline int32_t VQClampToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
