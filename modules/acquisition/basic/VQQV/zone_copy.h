#pragma once
// The copy of one read-out zone into the caller's buffer: each row read from
// its first pixel, `binning` consecutive elements summed into one with the
// dark level carried once (16-bit data wrap at 16 bits, 32-bit data at 32),
// every row checked against the array and against what the buffer holds.

#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Four consecutive points of 16-bit data binned by 4: each the sum of its
// four elements, in the low 16 bits of a 32-bit lane (the pair sums are
// signed, which leaves the low 16 bits of the sum as they are).
inline __m128i SumOfFours(const uint16_t* e) {
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i m0 = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e)), ones);
    const __m128i m1 = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 8)), ones);
    const __m128i s0 = _mm_shuffle_epi32(m0, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i s1 = _mm_shuffle_epi32(m1, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_add_epi32(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1));
}

// Points 0 .. (p & ~7) - 1 of a 16-bit row binned by 4, the dark level
// carried once (`less` is three dark levels), wrapping at 16 bits; returns
// the points written.
template <class Out>
int32_t BinFoursSixteenBit(const uint16_t* row, int32_t p, uint16_t less, Out* out) {
    const __m128i l = _mm_set1_epi32(less);
    int32_t i = 0;
    for (; i + 8 <= p; i += 8) {
        // Sign-extended low 16 bits: exact through the saturating pack.
        __m128i x = _mm_sub_epi32(SumOfFours(row + 4 * i), l);
        __m128i y = _mm_sub_epi32(SumOfFours(row + 4 * i + 16), l);
        x = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
        y = _mm_srai_epi32(_mm_slli_epi32(y, 16), 16);
        if constexpr (sizeof(Out) == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(x, y));
        } else {
            const __m128i low = _mm_set1_epi32(0xFFFF);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(x, low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_and_si128(y, low));
        }
    }
    return i;
}
#endif

// The sample formats the module answers in the request's "Format" word:
// the byte width of each sample the caller's buffer receives.
inline constexpr int32_t kFormatSixteenBit = 2;  // unsigned 16-bit samples
inline constexpr int32_t kFormatThirtyTwoBit = 4;  // 32-bit samples

// Copies the zone of `elements` elements into out, which holds `room`
// points: 16-bit data into 16-bit points (Out = uint16_t) or widened into
// 32-bit points (Out = int32_t), 32-bit data into 32-bit points. Returns the
// points written, or -1 when the array is smaller than its shape says
// (nothing of that row is written).
template <class T, class Out>
int64_t CopyZone(const T* in, int64_t elements, const ZoneShape& s, int32_t dark, Out* out,
                 int64_t room) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    static_assert(sizeof(Out) >= sizeof(T), "a zone is never narrowed");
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
        Out* __restrict to = out + written;
        if (b == 1 && sizeof(T) == sizeof(Out)) {
            std::memcpy(to, row, static_cast<size_t>(p) * sizeof(T));
        } else if (b == 1) {
            int32_t i = 0;
            for (; i + 8 <= p; i += 8)
                for (int32_t k = 0; k < 8; ++k) to[i + k] = static_cast<Out>(row[i + k]);
            for (; i < p; ++i) to[i] = static_cast<Out>(row[i]);
        } else if (b == 4) {
            const Sum less = static_cast<Sum>(static_cast<Sum>(dark) * 3u);
            const auto point = [&](int32_t i) {
                const T* e = row + 4 * i;
                const Sum sum =
                    static_cast<Sum>(static_cast<Sum>(e[0]) + static_cast<Sum>(e[1]) +
                                     static_cast<Sum>(e[2]) + static_cast<Sum>(e[3]) - less);
                to[i] = static_cast<Out>(static_cast<T>(sum));
            };
            int32_t i = 0;
#if defined(__SSE2__)
            if constexpr (sizeof(T) == 2)
                i = BinFoursSixteenBit(reinterpret_cast<const uint16_t*>(row), p, less, to);
#endif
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
                to[i] = static_cast<Out>(static_cast<T>(static_cast<Sum>(sum - less)));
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
