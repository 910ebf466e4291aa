#pragma once
// A double taken as a 32-bit integer without undefined conversions: values
// past the range stop at its ends, NaN gives 0, the rest are truncated.

#include <algorithm>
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

// The lines of a data that its "Temp"/"MaxRow" lets through: rows 0 to
// maxRow of the given lines. 0 and -1 set no limit; a limit below -1
// leaves none. The sum is taken wide, so the largest row is no overflow.
inline int32_t VQLinesUpToMaxRow(int32_t lines, int32_t maxRow) {
    if (maxRow == 0 || maxRow == -1) return lines;
    const int64_t limit = std::max<int64_t>(static_cast<int64_t>(maxRow) + 1, 0);
    return static_cast<int32_t>(std::min<int64_t>(lines, limit));
}
