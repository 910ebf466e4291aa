#include "app/data/plane_split.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void SplitPlanes(const uint8_t* in, size_t count, uint8_t* out) {
    const size_t plane = count / 4;
    for (size_t i = 0; i < plane; ++i) {
        for (size_t p = 0; p < 4; ++p) out[p * plane + i] = in[i * 4 + p];
    }
}

void JoinPlanes(const uint8_t* in, size_t count, uint8_t* out) {
    const size_t plane = count / 4;
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen values at a time: interleave the planes bytewise, then by pairs.
    const uint8_t* p0 = in;
    const uint8_t* p1 = in + plane;
    const uint8_t* p2 = in + 2 * plane;
    const uint8_t* p3 = in + 3 * plane;
    for (; i + 16 <= plane; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + i));
        const __m128i abLow = _mm_unpacklo_epi8(a, b);
        const __m128i abHigh = _mm_unpackhi_epi8(a, b);
        const __m128i cdLow = _mm_unpacklo_epi8(c, d);
        const __m128i cdHigh = _mm_unpackhi_epi8(c, d);
        __m128i* o = reinterpret_cast<__m128i*>(out + i * 4);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(abLow, cdLow));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(abLow, cdLow));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(abHigh, cdHigh));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(abHigh, cdHigh));
    }
#endif
    for (; i < plane; ++i) {
        for (size_t p = 0; p < 4; ++p) out[i * 4 + p] = in[p * plane + i];
    }
}
