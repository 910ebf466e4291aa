/*
 * Multiplies arrays of 32-bit integers by a factor in place, and optionally subtracts an equally
 * scaled background and adds a constant. The two functions at the end choose a variant by
 * processor and factor; the plain loops define the result, and the faster variants are built to
 * give the same bits. Vector loops take whole groups of four or eight elements and hand the rest
 * to a portable loop. Where a shortcut holds only for certain factors, the variant tests the
 * factor itself and falls back to a more general one.
 */
#include "hardware/QVCommonObjects/qv_data_kernels.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set for x86 builds only. Without it the vector variants and the processor test are left out, and
// the dispatchers use the portable loops.
#define QV_KERNELS_X86 1
#endif

namespace QVCOMMONOBJECTSLib::kernels {

namespace {

// Products truncated by the processor, a group at a time: a lane that
// comes back as the processor's "no integer" value (INT32_MIN, also a true
// result just above -2^31 - 1) is done again by the exact rule.
inline void FixLanes(int32_t* out, const int32_t* in, size_t count, double factor) {
    // With element 2000000000 and factor 2 the product 4000000000 doesn't fit, so the processor
    // yields INT32_MIN and the lane is recomputed. A lane whose true result is INT32_MIN is
    // recomputed to the same value. The input must be a copy taken before the results were stored.
    for (size_t k = 0; k < count; ++k)
        if (out[k] == INT32_MIN) out[k] = TruncateTo<int32_t>(static_cast<double>(in[k]) * factor);
}

}  // namespace

// The reference for the scaling variants, also used for their last few elements. A count of zero
// does nothing.
void ScaleInt32Plain(int32_t* elements, size_t count, double factor) {
    for (size_t n = 0; n < count; ++n)
        elements[n] = TruncateTo<int32_t>(static_cast<double>(elements[n]) * factor);
}

void ScaledDifferenceInt32Plain(int32_t* elements, const int32_t* background, size_t count,
                                double factor, uint32_t addend) {
    // Each product is truncated before the subtraction, and this order matters: with factor 0.5,
    // elements 4 and 1 give 2 - 0 = 2, while scaling the difference 3 would give 1. The sum is
    // done unsigned, so that it wraps modulo 2^32 instead of overflowing a signed integer, which
    // is undefined.
    for (size_t n = 0; n < count; ++n) {
        const auto own = static_cast<uint32_t>(
            TruncateTo<int32_t>(static_cast<double>(elements[n]) * factor));
        const auto dark = static_cast<uint32_t>(
            TruncateTo<int32_t>(static_cast<double>(background[n]) * factor));
        elements[n] = static_cast<int32_t>(own - dark + addend);
    }
}

namespace {

// A whole factor whose products with any 32-bit element are exact doubles.
bool IsSmallWhole(double factor) {
    // 2097152 is 2^21 and an element is at most 2^31 in magnitude, so a product is at most 2^52,
    // within the range where doubles hold each integer exactly. NaN fails the first comparison and
    // infinity too, so neither reaches the integer path.
    return std::fabs(factor) <= 2097152.0 && factor == std::trunc(factor);
}

// A factor whose products with any 32-bit element, and the difference of
// two of them plus a 32-bit addend, stay below 2^51 in magnitude.
bool IsBounded(double factor) {
    // 262144 is 2^18, so each product stays below 2^49, their difference below 2^50, and a 32-bit
    // addend keeps the sum below 2^51. NaN compares false and is refused.
    return std::fabs(factor) < 262144.0;
}

}  // namespace

// With a whole factor nothing is lost in truncation, so the difference can be taken first and
// multiplied once, in integers. Elements 10 and 4 with factor 3 and addend 100 give 6 * 3 + 100 =
// 118, the same as 30 - 12 + 100. Wrapping modulo 2^32 keeps the two forms equal even when a
// product leaves the 32-bit range.
void ScaledDifferenceInt32Whole(int32_t* elements, const int32_t* background, size_t count,
                                double factor, uint32_t addend) {
    if (!IsSmallWhole(factor)) {
        ScaledDifferenceInt32Plain(elements, background, count, factor, addend);
        return;
    }
    // The conversion goes through int32_t because turning a negative double directly into an
    // unsigned integer is undefined. Factor -1 becomes 0xFFFFFFFF, which multiplies like -1 modulo
    // 2^32.
    const auto k = static_cast<uint32_t>(static_cast<int32_t>(factor));
    for (size_t n = 0; n < count; ++n)
        elements[n] = static_cast<int32_t>(
            (static_cast<uint32_t>(elements[n]) - static_cast<uint32_t>(background[n])) * k + addend);
}

#ifdef QV_KERNELS_X86
// How far ahead of a pass over two frames both streams are asked for.
constexpr size_t kPrefetchBytes = 8192;

void ScaleInt32Sse2(int32_t* elements, size_t count, double factor) {
    const __m128d f = _mm_set1_pd(factor);
    const __m128i none = _mm_set1_epi32(INT32_MIN);
    size_t n = 0;
    // Written as n + 4 <= count because count - 4 would wrap around for a count below 4. Such a
    // short array goes entirely to the plain loop.
    for (; n + 4 <= count; n += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elements + n));
        const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(x), f);
        // The conversion to double reads only the two low lanes, so 0xEE first copies lanes 2 and
        // 3 down. The unpack below joins both halves in their old order.
        const __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)), f);
        const __m128i r = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(elements + n), r);
        // The results are already stored over the elements, so the repair takes its inputs from x,
        // which still holds the originals.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(r, none))) {
            alignas(16) int32_t in[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(in), x);
            FixLanes(elements + n, in, 4, factor);
        }
    }
    ScaleInt32Plain(elements + n, count - n, factor);
}

// The target attribute lets this one function use AVX2 while the rest of the file is built for the
// baseline processor. It must run only where AVX2 exists; ScaleInt32 checks that first.
__attribute__((target("avx2"))) void ScaleInt32Avx2(int32_t* elements, size_t count,
                                                    double factor) {
    const __m256d f = _mm256_set1_pd(factor);
    const __m128i none = _mm_set1_epi32(INT32_MIN);
    size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elements + n));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elements + n + 4));
        const __m128i ra = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(a), f));
        const __m128i rb = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(b), f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(elements + n), ra);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(elements + n + 4), rb);
        // One combined test covers all eight lanes, so the usual group pays for a single branch.
        // The originals are still in a and b.
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(ra, none), _mm_cmpeq_epi32(rb, none)))) {
            alignas(16) int32_t in[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(in), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(in + 4), b);
            FixLanes(elements + n, in, 8, factor);
        }
    }
    ScaleInt32Plain(elements + n, count - n, factor);
}

// Both products of four lanes at a time; a group where either product
// comes back as the "no integer" value is done again by the exact rule.
__attribute__((target("avx2"))) void ScaledDifferenceInt32Avx2(int32_t* elements,
                                                               const int32_t* background,
                                                               size_t count, double factor,
                                                               uint32_t addend) {
    const __m256d f = _mm256_set1_pd(factor);
    const __m128i add = _mm_set1_epi32(static_cast<int32_t>(addend));
    const __m128i none = _mm_set1_epi32(INT32_MIN);
    size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        // Both streams asked for ahead of the loop.
        _mm_prefetch(reinterpret_cast<const char*>(elements + n) + kPrefetchBytes, _MM_HINT_T0);
        // 8192 bytes are 256 groups of 32 bytes ahead. Near the end the address lies beyond the
        // array, which is harmless, as a prefetch is only a hint and doesn't fault.
        _mm_prefetch(reinterpret_cast<const char*>(background + n) + kPrefetchBytes, _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elements + n));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(elements + n + 4));
        const __m128i da = _mm_loadu_si128(reinterpret_cast<const __m128i*>(background + n));
        const __m128i db = _mm_loadu_si128(reinterpret_cast<const __m128i*>(background + n + 4));
        const __m128i ra = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(a), f));
        const __m128i rb = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(b), f));
        const __m128i rda = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(da), f));
        const __m128i rdb = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(db), f));
        const __m128i odd = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi32(ra, none), _mm_cmpeq_epi32(rb, none)),
            _mm_or_si128(_mm_cmpeq_epi32(rda, none), _mm_cmpeq_epi32(rdb, none)));
        // The test comes before the stores, so the elements are still the inputs when the plain
        // loop redoes the group. Storing first would make it scale them twice.
        if (_mm_movemask_epi8(odd)) {
            ScaledDifferenceInt32Plain(elements + n, background + n, 8, factor, addend);
            continue;
        }
        // The packed add and subtract wrap modulo 2^32, like the unsigned sum of the plain loop.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(elements + n),
                         _mm_add_epi32(_mm_sub_epi32(ra, rda), add));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(elements + n + 4),
                         _mm_add_epi32(_mm_sub_epi32(rb, rdb), add));
    }
    ScaledDifferenceInt32Plain(elements + n, background + n, count - n, factor, addend);
}

__attribute__((target("avx2"))) void ScaledDifferenceInt32Avx2Whole(int32_t* elements,
                                                                    const int32_t* background,
                                                                    size_t count, double factor,
                                                                    uint32_t addend) {
    if (!IsSmallWhole(factor)) {
        ScaledDifferenceInt32Avx2(elements, background, count, factor, addend);
        return;
    }
    // Every lane gets the factor as an integer; the check above guarantees that this conversion is
    // exact and in range.
    const __m256i k = _mm256_set1_epi32(static_cast<int32_t>(factor));
    const __m256i add = _mm256_set1_epi32(static_cast<int32_t>(addend));
    size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(elements + n) + kPrefetchBytes, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(background + n) + kPrefetchBytes, _MM_HINT_T0);
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(elements + n));
        const __m256i dark = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(background + n));
        // mullo keeps the low 32 bits of each product, which is the wrapping that
        // ScaledDifferenceInt32Whole gets from unsigned arithmetic. No lane needs a second pass
        // here.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(elements + n),
                            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(own, dark), k), add));
    }
    ScaledDifferenceInt32Whole(elements + n, background + n, count - n, factor, addend);
}

namespace {

__attribute__((target("avx2"))) inline void BitsToDoubles(__m256i bits, __m256d& low,
                                                          __m256d& high) {
    // For x = -1 the flipped sign bit gives 0x7FFFFFFF, which is x + 2^31. Under the high word
    // 0x43300000 it reads as 2^52 + 2147483647, and subtracting 2^52 + 2^31 leaves -1.0. All steps
    // are exact.
    const __m256i biased = _mm256_xor_si256(bits, _mm256_set1_epi32(INT32_MIN));
    const __m256i exponent = _mm256_set1_epi32(0x43300000);
    const __m256d unbias = _mm256_set1_pd(4503599627370496.0 + 2147483648.0);
    low = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_unpacklo_epi32(biased, exponent)), unbias);
    high = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_unpackhi_epi32(biased, exponent)), unbias);
}

__attribute__((target("avx2"))) inline __m256d TruncatedDifference(__m256d own, __m256d dark,
                                                                   __m256d factor, __m256d shift) {
    constexpr int kTowardZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    // The products are rounded toward zero as doubles, so no 32-bit conversion can overflow. With
    // factors that pass IsBounded, the difference and the shifted sum are exact, as the sum stays
    // between 2^52 and 2^53, where neighbouring doubles are 1 apart.
    return _mm256_add_pd(_mm256_sub_pd(_mm256_round_pd(_mm256_mul_pd(own, factor), kTowardZero),
                                       _mm256_round_pd(_mm256_mul_pd(dark, factor), kTowardZero)),
                         shift);
}

}  // namespace

// A 32-bit element x becomes the double 2^52 + (x + 2^31) by placing its
// biased bits under the exponent of 2^52 (in-lane interleaving, so a group
// of eight comes out as elements 0 1 4 5 and 2 3 6 7), less 2^52 + 2^31.
// The truncated products' difference plus the addend, added to 1.5 * 2^52,
// holds that integer in its low bits; the low halves gathered back in
// order are the 32-bit results, wrapped as the rule wraps them.
__attribute__((target("avx2"))) void ScaledDifferenceInt32Avx2Bounded(int32_t* elements,
                                                                      const int32_t* background,
                                                                      size_t count, double factor,
                                                                      uint32_t addend) {
    if (!IsBounded(factor)) {
        ScaledDifferenceInt32Avx2(elements, background, count, factor, addend);
        return;
    }
    const __m256d f = _mm256_set1_pd(factor);
    // 6755399441055744 is 1.5 * 2^52, whose low 32 bits are zero. A total of 1 therefore leaves 1
    // in the low half and a total of -1 leaves 0xFFFFFFFF. Reading the addend as signed changes it
    // by a multiple of 2^32 at most, which the low half doesn't show.
    const __m256d shift =
        _mm256_set1_pd(6755399441055744.0 + static_cast<double>(static_cast<int32_t>(addend)));
    size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(elements + n) + kPrefetchBytes, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(background + n) + kPrefetchBytes, _MM_HINT_T0);
        __m256d ownLow, ownHigh, darkLow, darkHigh;
        BitsToDoubles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(elements + n)), ownLow,
                      ownHigh);
        BitsToDoubles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(background + n)),
                      darkLow, darkHigh);
        const __m256d low = TruncatedDifference(ownLow, darkLow, f, shift);
        const __m256d high = TruncatedDifference(ownHigh, darkHigh, f, shift);
        // The casts only relabel bits. 0x88 picks the low 32 bits of each double, two from low and
        // two from high in each 128-bit lane, which turns 0 1 4 5 and 2 3 6 7 back into 0 to 7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(elements + n),
                            _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(low),
                                                                  _mm256_castpd_ps(high), 0x88)));
    }
    ScaledDifferenceInt32Plain(elements + n, background + n, count - n, factor, addend);
}

namespace {

bool HasAvx2() {
    // Also right when the first call comes from a static constructor.
    static const bool has = [] {
        // The answer is worked out on the first call and kept, so later calls cost little more
        // than a test.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
}  // namespace
#endif

// Both x86 variants accept any factor, so only the processor decides here.
void ScaleInt32(int32_t* elements, size_t count, double factor) {
#ifdef QV_KERNELS_X86
    if (HasAvx2())
        ScaleInt32Avx2(elements, count, factor);
    else
        ScaleInt32Sse2(elements, count, factor);
#else
    ScaleInt32Plain(elements, count, factor);
#endif
}

// The quicker variants are tried first. With AVX2, factor 3 takes the integer path, 0.5 the
// bounded one, and 300000.5, too large for that, the general one; 300000 is whole and still goes
// the integer way. NaN fails both tests and ends in the general variant.
void ScaledDifferenceInt32(int32_t* elements, const int32_t* background, size_t count,
                           double factor, uint32_t addend) {
#ifdef QV_KERNELS_X86
    if (HasAvx2()) {
        if (IsSmallWhole(factor))
            ScaledDifferenceInt32Avx2Whole(elements, background, count, factor, addend);
        else if (IsBounded(factor))
            ScaledDifferenceInt32Avx2Bounded(elements, background, count, factor, addend);
        else
            ScaledDifferenceInt32Avx2(elements, background, count, factor, addend);
        return;
    }
#endif
    // Reached on x86 without AVX2 and on other processors. The choice between these two affects
    // speed, not the result.
    if (IsSmallWhole(factor))
        ScaledDifferenceInt32Whole(elements, background, count, factor, addend);
    else
        ScaledDifferenceInt32Plain(elements, background, count, factor, addend);
}

}  // namespace QVCOMMONOBJECTSLib::kernels
