/*
 * Makes pseudo-random 15-bit words and turns them into brightness shifts on picture bytes. The
 * source keeps its generator state between fills, so successive calls continue the same sequences.
 * The adding function keeps no state: it scales each word by the level, centres the result by
 * taking off half the level, and clamps. Levels 0 to 255 take a 16-bit path, with SSE2 where
 * available; other levels use 64-bit arithmetic.
 */
#include "video_noise.h"

#include <algorithm>
#include <cstring>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

VQNoiseSource::VQNoiseSource() {
    uint64_t seed = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    uint32_t lanes[8];
    for (uint32_t& lane : lanes) {
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Xorshift maps zero to zero, so a lane seeded with 0 would give nothing but zeros.
        lane = static_cast<uint32_t>(z) | 1u;  // never 0
    }
    std::memcpy(&m_A, lanes, sizeof m_A);
    std::memcpy(&m_B, lanes + 4, sizeof m_B);
}

void VQNoiseSource::Fill(uint16_t* words, size_t n) {
    typedef uint16_t Words __attribute__((vector_size(16)));
    Lanes a = m_A, b = m_B;
    const Words low = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
    // Each turn writes 16 words whatever is left: n = 20 would write 32, hence the multiple of
    // kStep.
    for (size_t k = 0; k < n; k += kStep) {
        a ^= a << 13;
        a ^= a >> 17;
        a ^= a << 5;
        b ^= b << 13;
        b ^= b >> 17;
        b ^= b << 5;
        // Each lane's two halves, as eight 16-bit words of each pair of lanes.
        Words w[2];
        std::memcpy(&w[0], &a, sizeof a);
        std::memcpy(&w[1], &b, sizeof b);
        // Clearing the top bit keeps words within 32767, so that doubling them in VQAddNoise still
        // fits 16 bits.
        w[0] &= low;
        w[1] &= low;
        std::memcpy(words + k, w, sizeof w);
    }
    m_A = a;
    m_B = b;
}

// Example: v = 100 and word 32767 give x = 3276700, hi = 99, lo = 32668, so q = 99 + 1 = 100 and
// the byte rises by 50; word 0 lowers it by 50.
void VQAddNoise(const uint8_t* from, const uint16_t* words, uint8_t* to, size_t n, int32_t v) {
    const int32_t half = v / 2;
    if (v >= 0 && v <= 255) {
        // With x = v * w (below 2^23): hi = x >> 15 and lo = x & 0x7FFF come
        // from one 16-bit product of 2w and v (its high and low halves), and
        // x / 32767 = (x + (x >> 15) + 1) >> 15 = hi + ((lo + hi + 1) >> 15):
        // exact, in 16-bit lanes.
        const auto u = static_cast<uint16_t>(v);
        size_t k = 0;
#if defined(__SSE2__)
        // Sixteen bytes a turn: the products' halves by _mm_mulhi_epu16 and
        // _mm_mullo_epi16, the bytes kept in 0..255 by the saturating pack.
        const __m128i level = _mm_set1_epi16(static_cast<int16_t>(u));
        const __m128i one = _mm_set1_epi16(1), minusHalf = _mm_set1_epi16(static_cast<int16_t>(-half));
        const __m128i zero = _mm_setzero_si128();
        const auto shifted = [&](const uint16_t* w, __m128i bytes) {
            const __m128i twice = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), 1);
            const __m128i hi = _mm_mulhi_epu16(twice, level);
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(twice, level), 1);
            // lo + hi + 1 can pass 32767, so the shift must be the logical one; an arithmetic
            // shift would carry in the sign.
            const __m128i q = _mm_add_epi16(hi, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, hi), one), 15));
            return _mm_add_epi16(_mm_add_epi16(bytes, q), minusHalf);
        };
        for (; k + 16 <= n; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            const __m128i low = shifted(words + k, _mm_unpacklo_epi8(bytes, zero));
            const __m128i high = shifted(words + k + 8, _mm_unpackhi_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_packus_epi16(low, high));
        }
#endif
        // Takes the bytes left over from the blocks of sixteen, or all of them without SSE2, by
        // the same arithmetic.
        for (; k < n; ++k) {
            const auto twice = static_cast<uint16_t>(words[k] << 1);
            const auto product = static_cast<uint32_t>(twice) * u;
            const auto hi = static_cast<uint16_t>(product >> 16);
            const auto lo = static_cast<uint16_t>(static_cast<uint16_t>(product) >> 1);
            const auto q = static_cast<int16_t>(hi + static_cast<uint16_t>((lo + hi + 1) >> 15));
            const auto t = static_cast<int16_t>(from[k] + q - half);
            to[k] = static_cast<uint8_t>(std::clamp<int16_t>(t, 0, 255));
        }
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        // Division truncates toward zero for negative levels too: v = -3 gives half = -1, so
        // shifts run from 1 down to -2.
        const int64_t shift = int64_t{v} * words[k] / 32767 - half;
        to[k] = static_cast<uint8_t>(std::clamp<int64_t>(from[k] + shift, 0, 255));
    }
}
