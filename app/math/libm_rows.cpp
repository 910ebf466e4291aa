// The C library's exp and pow(b, 2) four values at a time, value for value
// the library's.
//
// exp: the library's exp (the table-driven one of glibc since 2.28 and of
// other libraries that took the same design) reduces x = k ln2/128 + r, looks
// up 2^(k/128) as a scale and a relative tail, and adds a degree-5 polynomial
// in r; on a processor with FMA it fuses the multiply-adds written below.
// Done the same way in the same order, four lanes round exactly as the one
// call does, small and subnormal results included. Lanes of |x| < 2^-54,
// x >= 512 and NaN are left to std::exp.
//
// pow(b, 2): the library's pow is within 0.52 ulp of the exact power (under
// 0.01 ulp before its final rounding in practice), so where the exact square
// b*b + e (e by a fused multiply-add) lies more than 1/16 ulp inside the
// rounding interval of b*b, pow rounds to b*b as well. The other lanes (about
// one in eight, and squares outside 2^-900 .. 2^1000) are left to std::pow.
//
// That the library behaves so is checked, not assumed: at first use the
// four-lane forms must give the library's bits over a check set, or every
// value comes from the library call. This file is compiled without
// contraction, so the multiplies and adds that are separate in the library
// stay separate here.
#include "app/math/libm_rows.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KESTROLA_LIBM_LANES 1
#endif

namespace formula_math {
namespace {

// std::exp, without its slow call where the value is exactly 0 in doubles.
inline double Exp(double x) {
    return x < -746.0 ? 0.0 : std::exp(x);
}

#if KESTROLA_LIBM_LANES
// ln 2 / 128 in two parts, its inverse, the polynomial's coefficients of
// r^2 .. r^5 and the rounding shift, as the library's exp uses them.
constexpr double kInvLn2N = 0x1.71547652b82fep7;
constexpr double kNegLn2HiN = -0x1.62e42fefa0000p-8;
constexpr double kNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
constexpr double kC2 = 0x1.ffffffffffdbdp-2;
constexpr double kC3 = 0x1.555555555543cp-3;
constexpr double kC4 = 0x1.55555cf172b91p-5;
constexpr double kC5 = 0x1.1111167a4d017p-7;
constexpr double kShift = 0x1.8p52;

// 2^(k/128) = H (1 + T), H the nearest double and T the nearest double to the
// relative remainder: the bits of T, then the bits of H less k << 45 (the
// exponent is added back from k). Computed exactly with rationals:
//   exact = Fraction(Decimal(2) ** (Decimal(k) / 128)) at 80 digits,
//   H = float(exact), T = float((exact - H) / H).
// clang-format off
alignas(64) constexpr uint64_t kTable[128][2] = {
    {0x0000000000000000ULL, 0x3ff0000000000000ULL},
    {0x3c9b3b4f1a88bf6eULL, 0x3feff63da9fb3335ULL},
    {0xbc7160139cd8dc5dULL, 0x3fefec9a3e778061ULL},
    {0xbc905e7a108766d1ULL, 0x3fefe315e86e7f85ULL},
    {0x3c8cd2523567f613ULL, 0x3fefd9b0d3158574ULL},
    {0xbc8bce8023f98efaULL, 0x3fefd06b29ddf6deULL},
    {0x3c60f74e61e6c861ULL, 0x3fefc74518759bc8ULL},
    {0x3c90a3e45b33d399ULL, 0x3fefbe3ecac6f383ULL},
    {0x3c979aa65d837b6dULL, 0x3fefb5586cf9890fULL},
    {0x3c8eb51a92fdeffcULL, 0x3fefac922b7247f7ULL},
    {0x3c3ebe3d702f9cd1ULL, 0x3fefa3ec32d3d1a2ULL},
    {0xbc6a033489906e0bULL, 0x3fef9b66affed31bULL},
    {0xbc9556522a2fbd0eULL, 0x3fef9301d0125b51ULL},
    {0xbc5080ef8c4eea55ULL, 0x3fef8abdc06c31ccULL},
    {0xbc91c923b9d5f416ULL, 0x3fef829aaea92de0ULL},
    {0x3c80d3e3e95c55afULL, 0x3fef7a98c8a58e51ULL},
    {0xbc801b15eaa59348ULL, 0x3fef72b83c7d517bULL},
    {0xbc8f1ff055de323dULL, 0x3fef6af9388c8deaULL},
    {0x3c8b898c3f1353bfULL, 0x3fef635beb6fcb75ULL},
    {0xbc96d99c7611eb26ULL, 0x3fef5be084045cd4ULL},
    {0x3c9aecf73e3a2f60ULL, 0x3fef54873168b9aaULL},
    {0xbc8fe782cb86389dULL, 0x3fef4d5022fcd91dULL},
    {0x3c8a6f4144a6c38dULL, 0x3fef463b88628cd6ULL},
    {0x3c807a05b0e4047dULL, 0x3fef3f49917ddc96ULL},
    {0x3c968efde3a8a894ULL, 0x3fef387a6e756238ULL},
    {0x3c875e18f274487dULL, 0x3fef31ce4fb2a63fULL},
    {0x3c80472b981fe7f2ULL, 0x3fef2b4565e27cddULL},
    {0xbc96b87b3f71085eULL, 0x3fef24dfe1f56381ULL},
    {0x3c82f7e16d09ab31ULL, 0x3fef1e9df51fdee1ULL},
    {0xbc3d219b1a6fbffaULL, 0x3fef187fd0dad990ULL},
    {0x3c8b3782720c0ab4ULL, 0x3fef1285a6e4030bULL},
    {0x3c6e149289cecb8fULL, 0x3fef0cafa93e2f56ULL},
    {0x3c834d754db0abb6ULL, 0x3fef06fe0a31b715ULL},
    {0x3c864201e2ac744cULL, 0x3fef0170fc4cd831ULL},
    {0x3c8fdd395dd3f84aULL, 0x3feefc08b26416ffULL},
    {0xbc86a3803b8e5b04ULL, 0x3feef6c55f929ff1ULL},
    {0xbc924aedcc4b5068ULL, 0x3feef1a7373aa9cbULL},
    {0xbc9907f81b512d8eULL, 0x3feeecae6d05d866ULL},
    {0xbc71d1e83e9436d2ULL, 0x3feee7db34e59ff7ULL},
    {0xbc991919b3ce1b15ULL, 0x3feee32dc313a8e5ULL},
    {0x3c859f48a72a4c6dULL, 0x3feedea64c123422ULL},
    {0xbc9312607a28698aULL, 0x3feeda4504ac801cULL},
    {0xbc58a78f4817895bULL, 0x3feed60a21f72e2aULL},
    {0xbc7c2c9b67499a1bULL, 0x3feed1f5d950a897ULL},
    {0x3c4363ed60c2ac11ULL, 0x3feece086061892dULL},
    {0x3c9666093b0664efULL, 0x3feeca41ed1d0057ULL},
    {0x3c6ecce1daa10379ULL, 0x3feec6a2b5c13cd0ULL},
    {0x3c93ff8e3f0f1230ULL, 0x3feec32af0d7d3deULL},
    {0x3c7690cebb7aafb0ULL, 0x3feebfdad5362a27ULL},
    {0x3c931dbdeb54e077ULL, 0x3feebcb299fddd0dULL},
    {0xbc8f94340071a38eULL, 0x3feeb9b2769d2ca7ULL},
    {0xbc87deccdc93a349ULL, 0x3feeb6daa2cf6642ULL},
    {0xbc78dec6bd0f385fULL, 0x3feeb42b569d4f82ULL},
    {0xbc861246ec7b5cf6ULL, 0x3feeb1a4ca5d920fULL},
    {0x3c93350518fdd78eULL, 0x3feeaf4736b527daULL},
    {0x3c7b98b72f8a9b05ULL, 0x3feead12d497c7fdULL},
    {0x3c9063e1e21c5409ULL, 0x3feeab07dd485429ULL},
    {0x3c34c7855019c6eaULL, 0x3feea9268a5946b7ULL},
    {0x3c9432e62b64c035ULL, 0x3feea76f15ad2148ULL},
    {0xbc8ce44a6199769fULL, 0x3feea5e1b976dc09ULL},
    {0xbc8c33c53bef4da8ULL, 0x3feea47eb03a5585ULL},
    {0xbc845378892be9aeULL, 0x3feea34634ccc320ULL},
    {0xbc93cedd78565858ULL, 0x3feea23882552225ULL},
    {0x3c5710aa807e1964ULL, 0x3feea155d44ca973ULL},
    {0xbc93b3efbf5e2228ULL, 0x3feea09e667f3bcdULL},
    {0xbc6a12ad8734b982ULL, 0x3feea012750bdabfULL},
    {0xbc6367efb86da9eeULL, 0x3fee9fb23c651a2fULL},
    {0xbc80dc3d54e08851ULL, 0x3fee9f7df9519484ULL},
    {0xbc781f647e5a3ecfULL, 0x3fee9f75e8ec5f74ULL},
    {0xbc86ee4ac08b7db0ULL, 0x3fee9f9a48a58174ULL},
    {0xbc8619321e55e68aULL, 0x3fee9feb564267c9ULL},
    {0x3c909ccb5e09d4d3ULL, 0x3feea0694fde5d3fULL},
    {0xbc7b32dcb94da51dULL, 0x3feea11473eb0187ULL},
    {0x3c94ecfd5467c06bULL, 0x3feea1ed0130c132ULL},
    {0x3c65ebe1abd66c55ULL, 0x3feea2f336cf4e62ULL},
    {0xbc88a1c52fb3cf42ULL, 0x3feea427543e1a12ULL},
    {0xbc9369b6f13b3734ULL, 0x3feea589994cce13ULL},
    {0xbc805e843a19ff1eULL, 0x3feea71a4623c7adULL},
    {0xbc94d450d872576eULL, 0x3feea8d99b4492edULL},
    {0x3c90ad675b0e8a00ULL, 0x3feeaac7d98a6699ULL},
    {0x3c8db72fc1f0eab4ULL, 0x3feeace5422aa0dbULL},
    {0xbc65b6609cc5e7ffULL, 0x3feeaf3216b5448cULL},
    {0x3c7bf68359f35f44ULL, 0x3feeb1ae99157736ULL},
    {0xbc93091fa71e3d83ULL, 0x3feeb45b0b91ffc6ULL},
    {0xbc5da9b88b6c1e29ULL, 0x3feeb737b0cdc5e5ULL},
    {0xbc6c23f97c90b959ULL, 0x3feeba44cbc8520fULL},
    {0xbc92434322f4f9aaULL, 0x3feebd829fde4e50ULL},
    {0xbc85ca6cd7668e4bULL, 0x3feec0f170ca07baULL},
    {0x3c71affc2b91ce27ULL, 0x3feec49182a3f090ULL},
    {0x3c6dd235e10a73bbULL, 0x3feec86319e32323ULL},
    {0xbc87c50422622263ULL, 0x3feecc667b5de565ULL},
    {0x3c8b1c86e3e231d5ULL, 0x3feed09bec4a2d33ULL},
    {0xbc91bbd1d3bcbb15ULL, 0x3feed503b23e255dULL},
    {0x3c90cc319cee31d2ULL, 0x3feed99e1330b358ULL},
    {0x3c8469846e735ab3ULL, 0x3feede6b5579fdbfULL},
    {0xbc82dfcd978e9db4ULL, 0x3feee36bbfd3f37aULL},
    {0x3c8c1a7792cb3387ULL, 0x3feee89f995ad3adULL},
    {0xbc907b8f4ad1d9faULL, 0x3feeee07298db666ULL},
    {0xbc55c3d956dcaebaULL, 0x3feef3a2b84f15fbULL},
    {0xbc90a40e3da6f640ULL, 0x3feef9728de5593aULL},
    {0xbc68d6f438ad9334ULL, 0x3feeff76f2fb5e47ULL},
    {0xbc91eee26b588a35ULL, 0x3fef05b030a1064aULL},
    {0x3c74ffd70a5fddcdULL, 0x3fef0c1e904bc1d2ULL},
    {0xbc91bdfbfa9298acULL, 0x3fef12c25bd71e09ULL},
    {0x3c736eae30af0cb3ULL, 0x3fef199bdd85529cULL},
    {0x3c8ee3325c9ffd94ULL, 0x3fef20ab5fffd07aULL},
    {0x3c84e08fd10959acULL, 0x3fef27f12e57d14bULL},
    {0x3c63cdaf384e1a67ULL, 0x3fef2f6d9406e7b5ULL},
    {0x3c676b2c6c921968ULL, 0x3fef3720dcef9069ULL},
    {0xbc808a1883ccb5d2ULL, 0x3fef3f0b555dc3faULL},
    {0xbc8fad5d3ffffa6fULL, 0x3fef472d4a07897cULL},
    {0xbc900dae3875a949ULL, 0x3fef4f87080d89f2ULL},
    {0x3c74a385a63d07a7ULL, 0x3fef5818dcfba487ULL},
    {0xbc82919e2040220fULL, 0x3fef60e316c98398ULL},
    {0x3c8e5a50d5c192acULL, 0x3fef69e603db3285ULL},
    {0x3c843a59ac016b4bULL, 0x3fef7321f301b460ULL},
    {0xbc82d52107b43e1fULL, 0x3fef7c97337b9b5fULL},
    {0xbc892ab93b470dc9ULL, 0x3fef864614f5a129ULL},
    {0x3c74b604603a88d3ULL, 0x3fef902ee78b3ff6ULL},
    {0x3c83c5ec519d7271ULL, 0x3fef9a51fbc74c83ULL},
    {0xbc8ff7128fd391f0ULL, 0x3fefa4afa2a490daULL},
    {0xbc8dae98e223747dULL, 0x3fefaf482d8e67f1ULL},
    {0x3c8ec3bc41aa2008ULL, 0x3fefba1bee615a27ULL},
    {0x3c842b94c3a9eb32ULL, 0x3fefc52b376bba97ULL},
    {0x3c8a64a931d185eeULL, 0x3fefd0765b6e4540ULL},
    {0xbc8e37bae43be3edULL, 0x3fefdbfdad9cbe14ULL},
    {0x3c77893b4d91cd9dULL, 0x3fefe7c1819e90d8ULL},
    {0x3c5305c14160cc89ULL, 0x3feff3c22b8f71f1ULL},
};
// clang-format on

// A row in chunks: the four-lane form over a chunk (Four returns the lanes
// it leaves to the call, a bit each), then the call for those and for the
// chunk's last odd values. The chunk's arguments are copied first, as out
// may be in; no call interrupts the lanes, so their constants stay in
// registers.
template <typename Four, typename Call>
__attribute__((target("avx2,fma"))) inline void InChunks(double* out, const double* in, uint32_t n,
                                                         Four four, Call call) {
    constexpr uint32_t kChunk = 64;
    alignas(32) double args[kChunk];
    for (uint32_t from = 0; from < n; from += kChunk) {
        const uint32_t m = n - from < kChunk ? n - from : kChunk;
        std::memcpy(args, in + from, sizeof(double) * m);
        uint64_t rest = 0;
        uint32_t i = 0;
        for (; i + 4 <= m; i += 4)
            rest |= static_cast<uint64_t>(four(out + from + i, args + i)) << i;
        for (; i < m; ++i) rest |= uint64_t{1} << i;
        for (; rest; rest &= rest - 1) {
            const int lane = __builtin_ctzll(rest);
            out[from + lane] = call(args[lane]);
        }
    }
}

// 2^(k/128) as the table's tail and scale bits for four indices: one
// 16-byte load per lane, no gather.
__attribute__((target("avx2,fma"))) inline void Lookup(__m256i ki, __m256d* tail, __m256i* head) {
    alignas(32) uint64_t k[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), ki);
    const auto entry = [](uint64_t key) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kTable[key & 127]));
    };
    const __m256i e02 = _mm256_setr_m128i(entry(k[0]), entry(k[2]));
    const __m256i e13 = _mm256_setr_m128i(entry(k[1]), entry(k[3]));
    *tail = _mm256_castsi256_pd(_mm256_unpacklo_epi64(e02, e13));
    *head = _mm256_unpackhi_epi64(e02, e13);
}

// Small results of -1024 < x <= -512: y = s + s tmp with s = scale 2^1022,
// then 2^-1022 y. Where y < 1 (a result under the smallest normal number) y
// is first rounded to the bits the result keeps, with the library's steps.
__attribute__((target("avx2,fma"))) inline __m256d SmallResults(__m256i sbits, __m256d tmp) {
    const __m256d one = _mm256_set1_pd(1.0), tiny = _mm256_set1_pd(0x1p-1022);
    const __m256d lifted =
        _mm256_castsi256_pd(_mm256_add_epi64(sbits, _mm256_set1_epi64x(1022LL << 52)));
    const __m256d part = _mm256_mul_pd(lifted, tmp);
    const __m256d y = _mm256_add_pd(lifted, part);
    const __m256d hi = _mm256_add_pd(y, one);
    const __m256d lo = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(one, hi), y),
                                     _mm256_add_pd(_mm256_sub_pd(lifted, y), part));
    __m256d rounded = _mm256_sub_pd(_mm256_add_pd(lo, hi), one);
    rounded = _mm256_andnot_pd(_mm256_cmp_pd(rounded, _mm256_setzero_pd(), _CMP_EQ_OQ), rounded);
    const __m256d under = _mm256_cmp_pd(y, one, _CMP_LT_OQ);
    return _mm256_mul_pd(_mm256_blendv_pd(y, rounded, under), tiny);
}

__attribute__((target("avx2,fma"))) void ExpLanes(double* out, const double* in, uint32_t n) {
    const __m256d invLn2N = _mm256_set1_pd(kInvLn2N), shift = _mm256_set1_pd(kShift);
    const __m256d negLn2Hi = _mm256_set1_pd(kNegLn2HiN), negLn2Lo = _mm256_set1_pd(kNegLn2LoN);
    const __m256d c2 = _mm256_set1_pd(kC2), c3 = _mm256_set1_pd(kC3);
    const __m256d c4 = _mm256_set1_pd(kC4), c5 = _mm256_set1_pd(kC5);
    const __m256d zeroBelow = _mm256_set1_pd(-746.0);
    const __m256i exponent = _mm256_set1_epi64x(0x7ff), below54 = _mm256_set1_epi64x(0x3c8);
    const __m256i big = _mm256_set1_epi64x(0x408);
    const auto four = [&](double* o, const double* a) __attribute__((target("avx2,fma"))) {
        const __m256d x = _mm256_load_pd(a);
        const __m256i top =
            _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), exponent);
        // 2^-54 <= |x| < 512: the plain road.
        const __m256i plain =
            _mm256_and_si256(_mm256_cmpgt_epi64(top, below54), _mm256_cmpgt_epi64(big, top));
        // -1024 < x <= -512: the road of small results, scaled by 2^1022.
        const __m256i small = _mm256_andnot_si256(
            _mm256_castpd_si256(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GE_OQ)),
            _mm256_cmpeq_epi64(top, big));
        // Below -746 the value is 0: a peak's far tails, often four lanes.
        const __m256d zero = _mm256_cmp_pd(x, zeroBelow, _CMP_LT_OQ);
        if (_mm256_movemask_pd(zero) == 0xf) {
            _mm256_storeu_pd(o, _mm256_setzero_pd());
            return 0;
        }
        __m256d kd = _mm256_fmadd_pd(x, invLn2N, shift);
        const __m256i ki = _mm256_castpd_si256(kd);
        kd = _mm256_sub_pd(kd, shift);
        __m256d r = _mm256_fmadd_pd(kd, negLn2Hi, x);
        r = _mm256_fmadd_pd(kd, negLn2Lo, r);
        __m256d tail;
        __m256i head;
        Lookup(ki, &tail, &head);
        const __m256i sbits = _mm256_add_epi64(head, _mm256_slli_epi64(ki, 45));
        const __m256d r2 = _mm256_mul_pd(r, r);
        const __m256d low = _mm256_fmadd_pd(c3, r, c2);
        const __m256d high = _mm256_fmadd_pd(r, c5, c4);
        __m256d tmp = _mm256_fmadd_pd(low, r2, _mm256_add_pd(r, tail));
        tmp = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), high, tmp);
        const __m256d scale = _mm256_castsi256_pd(sbits);
        const __m256d plainValue = _mm256_fmadd_pd(scale, tmp, scale);
        __m256d value = plainValue;
        if (!_mm256_testz_si256(small, small)) {
            value = _mm256_blendv_pd(SmallResults(sbits, tmp), value, _mm256_castsi256_pd(plain));
        }
        value = _mm256_andnot_pd(zero, value);
        _mm256_storeu_pd(o, value);
        const __m256d done = _mm256_or_pd(_mm256_castsi256_pd(_mm256_or_si256(plain, small)), zero);
        return _mm256_movemask_pd(done) ^ 0xf;
    };
    InChunks(out, in, n, four, Exp);
}

// Arguments over every range the lanes take and leave, and every table entry.
bool ExpLanesAgree() {
    constexpr int kChecks = 1 << 14;
    static double x[kChecks], lanes[kChecks];
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < kChecks; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = static_cast<double>(state >> 11) * 0x1p-53;  // [0, 1)
        switch (i % 4) {
            case 0:  // the fits' and shapes' range
                x[i] = -750.0 + 760.0 * unit;
                break;
            case 1:  // the ends of both roads
                x[i] = -1100.0 + 2200.0 * unit;
                break;
            case 2:  // near 0
                x[i] = (unit - 0.5) * 0x1p-40;
                break;
            default:  // whole steps of the table
                x[i] = (static_cast<int>(unit * 256) - 128) * (0.693147180559945 / 128);
                break;
        }
    }
    ExpLanes(lanes, x, kChecks);
    for (int i = 0; i < kChecks; ++i) {
        const double expected = std::exp(x[i]);
        if (std::memcmp(&expected, &lanes[i], sizeof expected) != 0) return false;
    }
    return true;
}

__attribute__((target("avx2,fma"))) void SquareLanes(double* out, const double* in, uint32_t n) {
    const __m256d lowest = _mm256_set1_pd(0x1p-900), highest = _mm256_set1_pd(0x1p1000);
    const __m256i exponent = _mm256_set1_epi64x(0x7ff0000000000000LL);
    const __m256i mantissa = _mm256_set1_epi64x(0x000fffffffffffffLL);
    const __m256i halfUlp = _mm256_set1_epi64x(53LL << 52);
    const __m256d inside = _mm256_set1_pd(0.875), sign = _mm256_set1_pd(-0.0);
    const auto four = [&](double* o, const double* a) __attribute__((target("avx2,fma"))) {
        const __m256d b = _mm256_load_pd(a);
        const __m256d q = _mm256_mul_pd(b, b);
        const __m256d e = _mm256_andnot_pd(sign, _mm256_fmsub_pd(b, b, q));
        const __m256i bits = _mm256_castpd_si256(q);
        // Half an ulp of q (q normal here), and q not a power of two, whose
        // interval is narrower below.
        const __m256d half =
            _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_and_si256(bits, exponent), halfUlp));
        const __m256i power =
            _mm256_cmpeq_epi64(_mm256_and_si256(bits, mantissa), _mm256_setzero_si256());
        __m256d sure = _mm256_and_pd(_mm256_cmp_pd(q, lowest, _CMP_GT_OQ),
                                     _mm256_cmp_pd(q, highest, _CMP_LT_OQ));
        sure = _mm256_and_pd(sure, _mm256_cmp_pd(e, _mm256_mul_pd(half, inside), _CMP_LE_OQ));
        sure = _mm256_andnot_pd(_mm256_castsi256_pd(power), sure);
        _mm256_storeu_pd(o, q);
        return _mm256_movemask_pd(sure) ^ 0xf;
    };
    InChunks(out, in, n, four, [](double v) { return std::pow(v, 2.0); });
}

// Bases of every size the lanes take and leave, of both signs.
bool SquareLanesAgree() {
    constexpr int kChecks = 1 << 14;
    static double b[kChecks], lanes[kChecks];
    uint64_t state = 0x2545f4914f6cdd1dULL;
    for (int i = 0; i < kChecks; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = static_cast<double>(state >> 11) * 0x1p-53;
        b[i] = (i % 2 ? -1.0 : 1.0) *
               (i % 4 < 2 ? 1e3 * unit : std::ldexp(1.0 + unit, (i % 1100) - 550));
    }
    SquareLanes(lanes, b, kChecks);
    for (int i = 0; i < kChecks; ++i) {
        const double expected = std::pow(b[i], 2.0);
        if (std::memcmp(&expected, &lanes[i], sizeof expected) != 0) return false;
    }
    return true;
}

bool UseLanes() {
    static const bool use = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                            ExpLanesAgree() && SquareLanesAgree();
    return use;
}
#endif

}  // namespace

void ExpRow(double* out, const double* in, uint32_t n) {
#if KESTROLA_LIBM_LANES
    if (UseLanes()) {
        ExpLanes(out, in, n);
        return;
    }
#endif
    for (uint32_t i = 0; i < n; ++i) out[i] = Exp(in[i]);
}

void SquareRow(double* out, const double* in, uint32_t n) {
#if KESTROLA_LIBM_LANES
    if (UseLanes()) {
        SquareLanes(out, in, n);
        return;
    }
#endif
    for (uint32_t i = 0; i < n; ++i) out[i] = std::pow(in[i], 2.0);
}

bool LibmRowsAreVectorised() {
#if KESTROLA_LIBM_LANES
    return UseLanes();
#else
    return false;
#endif
}

}  // namespace formula_math
