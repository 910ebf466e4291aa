#pragma once
// The copy of one read-out zone into the caller's buffer: each row read from
// its first pixel, `binning` consecutive elements summed into one with the
// dark level carried once (16-bit data wrap at 16 bits, 32-bit data at 32),
// every row checked against the array and against what the buffer holds.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vqqv {

struct ZoneShape {
    int32_t width = 0;       // elements per row of the array
    int32_t rows = 1;        // rows of the array
    int32_t firstPixel = 0;  // first element read in each row
    int32_t binning = 1;     // elements summed into one point
    int32_t pointsPerZone = 0;
    int32_t pointLimit = 0;  // at most this many points per row
};

// Points per row the shape gives: min((W - first) / b, per zone, limit), 0
// when the first pixel lies beyond the row.
inline int32_t PointsPerRow(const ZoneShape& s) {
    const int32_t b = s.binning < 1 ? 1 : s.binning;
    if (s.width <= s.firstPixel || s.firstPixel < 0) return 0;
    int32_t p = (s.width - s.firstPixel) / b;
    if (p > s.pointsPerZone) p = s.pointsPerZone;
    if (p > s.pointLimit) p = s.pointLimit;
    return p < 0 ? 0 : p;
}

// Copies the zone of `elements` elements into out (32-bit points, the
// format the module answers), which holds `room` points; returns the points
// written, or -1 when the array is smaller than its shape says (nothing of
// that row is written).
template <class T>
int64_t CopyZone(const T* in, int64_t elements, const ZoneShape& s, int32_t dark, int32_t* out,
                 int64_t room) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    using Sum = std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t>;
    const int32_t b = s.binning < 1 ? 1 : s.binning;
    const int32_t p = PointsPerRow(s);
    const int32_t rows = s.rows < 1 ? 1 : s.rows;
    int64_t written = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t start = static_cast<int64_t>(r) * s.width + s.firstPixel;
        const int64_t end = start + static_cast<int64_t>(p) * b;
        if (end > elements) return -1;
        if (written + p > room) break;  // the buffer is full: the rest of the zone is left
        const T* __restrict row = in + start;
        int32_t* __restrict to = out + written;
        if (b == 1 && sizeof(T) == 4) {
            std::memcpy(to, row, static_cast<size_t>(p) * sizeof(T));
        } else if (b == 1) {
            int32_t i = 0;
            for (; i + 8 <= p; i += 8)
                for (int32_t k = 0; k < 8; ++k) to[i + k] = static_cast<int32_t>(row[i + k]);
            for (; i < p; ++i) to[i] = static_cast<int32_t>(row[i]);
        } else if (b == 4) {
            const Sum less = static_cast<Sum>(static_cast<Sum>(dark) * 3u);
            const auto point = [&](int32_t i) {
                const T* e = row + 4 * i;
                const Sum sum =
                    static_cast<Sum>(static_cast<Sum>(e[0]) + static_cast<Sum>(e[1]) +
                                     static_cast<Sum>(e[2]) + static_cast<Sum>(e[3]) - less);
                to[i] = static_cast<int32_t>(static_cast<T>(sum));
            };
            int32_t i = 0;
            for (; i + 8 <= p; i += 8)
                for (int32_t k = 0; k < 8; ++k) point(i + k);
            for (; i < p; ++i) point(i);
        } else {
            const Sum less = static_cast<Sum>(static_cast<Sum>(dark) * static_cast<Sum>(b - 1));
            for (int32_t i = 0; i < p; ++i) {
                const T* e = row + static_cast<int64_t>(i) * b;
                Sum sum = static_cast<Sum>(e[0]);
                for (int32_t j = 1; j < b; ++j)
                    sum = static_cast<Sum>(sum + static_cast<Sum>(e[j]));
                to[i] = static_cast<int32_t>(static_cast<T>(static_cast<Sum>(sum - less)));
            }
        }
        written += p;
    }
    return written;
}

}  // namespace vqqv

namespace vqqv {

// One row of a fast-series frame in the source's own width (16-bit data stay
// 16-bit): p points from row, each the sum of b elements with the dark level
// carried once, written from the last point backwards for a reversed read-out.
template <class T>
void CopyFramePoints(const T* __restrict row, int32_t p, int32_t b, int32_t dark, T* __restrict out,
                     bool reversed) {
    using Sum = std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t>;
    if (b <= 1) {
        if (!reversed) {
            std::memcpy(out, row, static_cast<size_t>(p) * sizeof(T));
            return;
        }
        for (int32_t i = 0; i < p; ++i) out[p - 1 - i] = row[i];
        return;
    }
    const Sum less = static_cast<Sum>(static_cast<Sum>(dark) * static_cast<Sum>(b - 1));
    for (int32_t i = 0; i < p; ++i) {
        const T* e = row + static_cast<int64_t>(i) * b;
        Sum sum = static_cast<Sum>(e[0]);
        for (int32_t j = 1; j < b; ++j) sum = static_cast<Sum>(sum + static_cast<Sum>(e[j]));
        out[reversed ? p - 1 - i : i] = static_cast<T>(static_cast<Sum>(sum - less));
    }
}

}  // namespace vqqv
