#pragma once
// A double taken as a 32-bit integer without undefined conversions: values
// past the range stop at its ends, NaN gives 0, the rest are truncated.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

inline int32_t VQClampToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A double truncated toward zero when that is a 32-bit integer; nothing for
// NaN, the infinities and values past the range. For a number that names
// something (an entry, a file): one no integer holds names nothing, where a
// value held at the range's ends or NaN as 0 would name another.
inline std::optional<int32_t> VQWholeInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::nullopt;
    return static_cast<int32_t>(value);
}
