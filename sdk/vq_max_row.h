#pragma once
// The lines of a data that its "Temp"/"MaxRow" lets through, the row limit
// of data still being acquired.

#include <algorithm>
#include <cstdint>

// Rows 0 to maxRow of the given lines. 0 and -1 set no limit; a limit below
// -1 leaves none. The sum is taken wide, so the largest row is no overflow.
inline int32_t VQLinesUpToMaxRow(int32_t lines, int32_t maxRow) {
    if (maxRow == 0 || maxRow == -1) return lines;
    const int64_t limit = std::max<int64_t>(static_cast<int64_t>(maxRow) + 1, 0);
    return static_cast<int32_t>(std::min<int64_t>(lines, limit));
}
