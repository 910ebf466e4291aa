// Fast Fourier transform on split real and imaginary arrays, with its tables
// cached for the last size.
//
// The complex transform is a decimation in frequency in radix-2^2 passes
// (two radix-2 stages fused, one radix-2 pass first when log2 N is odd), with
// contiguous twiddles per pass so that the inner loops vectorise; the output
// comes in bit-reversed order and is put in natural order at the end. Passes
// whose blocks fit the cache run block by block.
//
// Real input (all imaginary parts 0, the common case of spectra) goes through
// a complex transform of half the length and a split of its result. From 64
// points on, that half-length transform is self-sorting: radix-4 passes (two
// of them fused into one sweep up to 8,192 points) go back and forth between
// the two arrays, eight lanes at a time, and leave it in natural order, so
// that the split reads and writes whole vectors instead of gathering through
// a bit-reversal table. Smaller real inputs use the in-place transform above
// and read its bit-reversed result through the table.
//
// The inverse is the forward transform with real and imaginary parts swapped
// on the way in and out, scaled by 1/N.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "app/math/numerics.h"

namespace {

bool IsPowerOfTwo(uint32_t n) {
    return n && (n & (n - 1)) == 0;
}

uint32_t Log2(uint32_t n) {
    uint32_t bits = 0;
    while ((1u << bits) < n) ++bits;
    return bits;
}

void BitReverseTable(std::vector<uint32_t>& table, uint32_t n) {
    const uint32_t bits = Log2(n);
    table.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        table[i] = r;
    }
}

// The butterfly loops come in an AVX2 form beside the baseline one, picked
// when the program loads (no fused multiply-add, so both round alike).
#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROLA_FFT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTROLA_FFT_CLONES
#endif

// Complex points a pass block may span and still stay in the first-level cache.
constexpr uint32_t kCacheBlock = 2048;

// Real transforms from this size on take the self-sorting passes: their
// first two passes need n/2 pairs of at least four groups of eight lanes.
constexpr uint32_t kSortedMin = 64;

// Half-length transforms up to this many points fuse pairs of their later
// radix-4 passes. A fused pass reads sixteen streams a sixteenth of the
// buffer apart; beyond this size those lie a multiple of 4 KiB apart, all in
// one set of the first-level cache, which holds eight lines a set: the lines
// are evicted between the halves of their use, and single radix-4 passes
// (eight streams) run faster despite sweeping the buffer twice as often.
constexpr uint32_t kFusedMax = 4096;

// Above kFusedMax the passes' streams in the two buffers lie a multiple of
// 4 KiB apart within each buffer, and how the caller's two arrays lie to each
// other decides how fast the passes run: a few tens of bytes apart (as two
// heap blocks often are) cost a third more time than 1 KiB apart. Those
// passes go between the real array and a scratch buffer placed 1 KiB from it.
constexpr uintptr_t kScratchShift = 1024;
constexpr uintptr_t kScratchPeriod = 4096;
constexpr size_t kScratchSlack = kScratchPeriod / sizeof(float);

// The quarters (halves) of a block never overlap: each pointer is restrict,
// so that the loops vectorise.
KESTROLA_FFT_CLONES void Butterflies2(float* __restrict r0, float* __restrict i0,
                                      float* __restrict r1, float* __restrict i1, uint32_t h,
                                      const float* __restrict wr, const float* __restrict wi) {
    for (uint32_t i = 0; i < h; ++i) {
        const float ar = r0[i], ai = i0[i], br = r1[i], bi = i1[i];
        const float dr = ar - br, di = ai - bi;
        r0[i] = ar + br;
        i0[i] = ai + bi;
        r1[i] = dr * wr[i] - di * wi[i];
        i1[i] = dr * wi[i] + di * wr[i];
    }
}

// One radix-2 pass of span h over blocks of 2h: a + b, (a - b) w^i.
void Radix2Pass(float* re, float* im, uint32_t n, uint32_t h, const float* wr, const float* wi) {
    for (uint32_t block = 0; block < n; block += 2 * h)
        Butterflies2(re + block, im + block, re + block + h, im + block + h, h, wr, wi);
}

// Two radix-2 stages fused over blocks of 4h (quarters at 0, h, 2h, 3h); the
// twiddles are w^i, w^2i and w^3i of the block length, six floats per i.
KESTROLA_FFT_CLONES void Butterflies4(float* __restrict r0, float* __restrict i0,
                                      float* __restrict r1, float* __restrict i1,
                                      float* __restrict r2, float* __restrict i2,
                                      float* __restrict r3, float* __restrict i3, uint32_t h,
                                      const float* __restrict w1r, const float* __restrict w1i,
                                      const float* __restrict w2r, const float* __restrict w2i,
                                      const float* __restrict w3r, const float* __restrict w3i) {
    for (uint32_t i = 0; i < h; ++i) {
        const float a0r = r0[i], a0i = i0[i], a1r = r1[i], a1i = i1[i];
        const float a2r = r2[i], a2i = i2[i], a3r = r3[i], a3i = i3[i];
        const float t0r = a0r + a2r, t0i = a0i + a2i, ur = a0r - a2r, ui = a0i - a2i;
        const float t1r = a1r + a3r, t1i = a1i + a3i, vr = a1r - a3r, vi = a1i - a3i;
        r0[i] = t0r + t1r;
        i0[i] = t0i + t1i;
        const float sr = t0r - t1r, si = t0i - t1i;
        r1[i] = sr * w2r[i] - si * w2i[i];
        i1[i] = sr * w2i[i] + si * w2r[i];
        const float pr = ur + vi, pi = ui - vr;  // u - jv
        r2[i] = pr * w1r[i] - pi * w1i[i];
        i2[i] = pr * w1i[i] + pi * w1r[i];
        const float qr = ur - vi, qi = ui + vr;  // u + jv
        r3[i] = qr * w3r[i] - qi * w3i[i];
        i3[i] = qr * w3i[i] + qi * w3r[i];
    }
}

void Radix4Pass(float* re, float* im, uint32_t from, uint32_t to, uint32_t h, const float* w) {
    for (uint32_t block = from; block < to; block += 4 * h)
        Butterflies4(re + block, im + block, re + block + h, im + block + h, re + block + 2 * h,
                     im + block + 2 * h, re + block + 3 * h, im + block + 3 * h, h, w, w + h,
                     w + 2 * h, w + 3 * h, w + 4 * h, w + 5 * h);
}

// The last fused pass (h = 1) on one block of four, no twiddles.
inline void Block4(float* re, float* im) {
    const float a0r = re[0], a0i = im[0], a1r = re[1], a1i = im[1];
    const float a2r = re[2], a2i = im[2], a3r = re[3], a3i = im[3];
    const float t0r = a0r + a2r, t0i = a0i + a2i, ur = a0r - a2r, ui = a0i - a2i;
    const float t1r = a1r + a3r, t1i = a1i + a3i, vr = a1r - a3r, vi = a1i - a3i;
    re[0] = t0r + t1r;
    im[0] = t0i + t1i;
    re[1] = t0r - t1r;
    im[1] = t0i - t1i;
    re[2] = ur + vi;
    im[2] = ui - vr;
    re[3] = ur - vi;
    im[3] = ui + vr;
}

using Four = float __attribute__((vector_size(16)));

inline Four Load4(const float* p) {
    Four v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store4(float* p, Four v) {
    std::memcpy(p, &v, sizeof v);
}

// Rows to columns of a 4 x 4 block.
inline void Transpose(Four& a, Four& b, Four& c, Four& d) {
    const Four ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Four ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Four cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Four cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// The last pass: four blocks at a time, turned so that the lanes hold the
// blocks, with the same arithmetic as Block4.
void Radix4Last(float* __restrict re, float* __restrict im, uint32_t from, uint32_t to) {
    uint32_t b = from;
    for (; b + 16 <= to; b += 16) {
        Four r0 = Load4(re + b), r1 = Load4(re + b + 4), r2 = Load4(re + b + 8),
             r3 = Load4(re + b + 12);
        Four i0 = Load4(im + b), i1 = Load4(im + b + 4), i2 = Load4(im + b + 8),
             i3 = Load4(im + b + 12);
        Transpose(r0, r1, r2, r3);
        Transpose(i0, i1, i2, i3);
        const Four t0r = r0 + r2, t0i = i0 + i2, ur = r0 - r2, ui = i0 - i2;
        const Four t1r = r1 + r3, t1i = i1 + i3, vr = r1 - r3, vi = i1 - i3;
        r0 = t0r + t1r;
        i0 = t0i + t1i;
        r1 = t0r - t1r;
        i1 = t0i - t1i;
        r2 = ur + vi;
        i2 = ui - vr;
        r3 = ur - vi;
        i3 = ui + vr;
        Transpose(r0, r1, r2, r3);
        Transpose(i0, i1, i2, i3);
        Store4(re + b, r0);
        Store4(re + b + 4, r1);
        Store4(re + b + 8, r2);
        Store4(re + b + 12, r3);
        Store4(im + b, i0);
        Store4(im + b + 4, i1);
        Store4(im + b + 8, i2);
        Store4(im + b + 12, i3);
    }
    for (; b < to; b += 4) Block4(re + b, im + b);
}

// The self-sorting engine below keeps eight lanes in a 32-byte vector. No
// function here takes or returns one by value: in the baseline clone that
// would change the calling convention, which clang refuses even for calls it
// inlines. Loads, broadcasts and reversals are expressions; everything else
// passes vectors by reference.
#pragma GCC diagnostic ignored "-Wpsabi"

using Eight = float __attribute__((vector_size(32)));

inline void Store8(float* p, const Eight& v) {
    std::memcpy(p, &v, sizeof v);
}

// Eight floats from any float's address. A scalar minus the zero vector is
// the scalar in every lane, exactly (-0 included); the compiler makes it one
// broadcast.
#define KESTROLA_LOAD8(p)                           \
    __extension__({                                 \
        Eight loaded_;                              \
        std::memcpy(&loaded_, (p), sizeof loaded_); \
        loaded_;                                    \
    })
#define KESTROLA_BROADCAST8(value) (static_cast<float>(value) - Eight{})
#define KESTROLA_REVERSED8(v) __builtin_shufflevector((v), (v), 7, 6, 5, 4, 3, 2, 1, 0)

// The radix-4 butterfly before its twiddles, in place on four points: out 0
// is a + b + c + d, out 1 (a - c) - j(b - d), out 2 (a + c) - (b + d), out 3
// (a - c) + j(b - d).
inline void Butterfly4(Eight (&r)[4], Eight (&i)[4]) {
    const Eight t0r = r[0] + r[2], t0i = i[0] + i[2], ur = r[0] - r[2], ui = i[0] - i[2];
    const Eight t1r = r[1] + r[3], t1i = i[1] + i[3], vr = r[1] - r[3], vi = i[1] - i[3];
    r[0] = t0r + t1r;
    i[0] = t0i + t1i;
    r[2] = t0r - t1r;
    i[2] = t0i - t1i;
    r[1] = ur + vi;
    i[1] = ui - vr;
    r[3] = ur - vi;
    i[3] = ui + vr;
}

inline void Twiddle(Eight& r, Eight& i, const Eight& wr, const Eight& wi) {
    const Eight a = r;
    r = a * wr - i * wi;
    i = a * wi + i * wr;
}

// Self-sorting radix-4 passes on split arrays: a pass of sub-length n and
// stride s reads x[q + s (p + k n/4)] and writes the butterfly's output t,
// turned by w^(tp) of length n, to y[q + s (4p + t)]; the last pass leaves the
// transform in natural order. Each pass goes from one buffer to the other.
// w is the pass table of length n (w^p, w^2p, w^3p, real and imaginary parts).

// The first pass (s = 1) on complex points stored as pairs (the real input's
// even and odd values), eight p per lane set; its output interleaves four.
KESTROLA_FFT_CLONES void SortedFirstPass(const float* __restrict x, float* __restrict yr,
                                         float* __restrict yi, uint32_t n,
                                         const float* __restrict w) {
    const uint32_t m = n / 4;
    for (uint32_t p = 0; p < m; p += 8) {
        Eight r[4], i[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const Eight a = KESTROLA_LOAD8(x + 2 * (p + k * m)),
                        b = KESTROLA_LOAD8(x + 2 * (p + k * m) + 8);
            r[k] = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
            i[k] = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        }
        Butterfly4(r, i);
        for (uint32_t t = 1; t < 4; ++t)
            Twiddle(r[t], i[t], KESTROLA_LOAD8(w + (2 * t - 2) * m + p),
                    KESTROLA_LOAD8(w + (2 * t - 1) * m + p));
        // Lane l of output t goes to 4 (p + l) + t.
        auto store = [](float* out, const Eight(&v)[4]) {
            const Eight u0 = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
            const Eight u1 = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
            const Eight v0 = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
            const Eight v1 = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
            const Eight w0 = __builtin_shufflevector(u0, v0, 0, 1, 8, 9, 4, 5, 12, 13);
            const Eight w1 = __builtin_shufflevector(u0, v0, 2, 3, 10, 11, 6, 7, 14, 15);
            const Eight w2 = __builtin_shufflevector(u1, v1, 0, 1, 8, 9, 4, 5, 12, 13);
            const Eight w3 = __builtin_shufflevector(u1, v1, 2, 3, 10, 11, 6, 7, 14, 15);
            Store8(out, __builtin_shufflevector(w0, w1, 0, 1, 2, 3, 8, 9, 10, 11));
            Store8(out + 8, __builtin_shufflevector(w2, w3, 0, 1, 2, 3, 8, 9, 10, 11));
            Store8(out + 16, __builtin_shufflevector(w0, w1, 4, 5, 6, 7, 12, 13, 14, 15));
            Store8(out + 24, __builtin_shufflevector(w2, w3, 4, 5, 6, 7, 12, 13, 14, 15));
        };
        store(yr + 4 * p, r);
        store(yi + 4 * p, i);
    }
}

// The second pass (s = 4): lanes are two p by four q; the twiddles come
// repeated four times each (rep, six rows of n floats).
KESTROLA_FFT_CLONES void SortedPass4(const float* __restrict xr, const float* __restrict xi,
                                     float* __restrict yr, float* __restrict yi, uint32_t n,
                                     const float* __restrict rep) {
    const uint32_t m = n / 4;
    for (uint32_t p = 0; p < m; p += 2) {
        Eight r[4], i[4];
        for (uint32_t k = 0; k < 4; ++k) {
            r[k] = KESTROLA_LOAD8(xr + 4 * (p + k * m));
            i[k] = KESTROLA_LOAD8(xi + 4 * (p + k * m));
        }
        Butterfly4(r, i);
        for (uint32_t t = 1; t < 4; ++t)
            Twiddle(r[t], i[t], KESTROLA_LOAD8(rep + (2 * t - 2) * n + 4 * p),
                    KESTROLA_LOAD8(rep + (2 * t - 1) * n + 4 * p));
        // Output t of lane (p + h, q) goes to 16 (p + h) + 4t + q.
        auto store = [](float* out, const Eight(&v)[4]) {
            Store8(out, __builtin_shufflevector(v[0], v[1], 0, 1, 2, 3, 8, 9, 10, 11));
            Store8(out + 8, __builtin_shufflevector(v[2], v[3], 0, 1, 2, 3, 8, 9, 10, 11));
            Store8(out + 16, __builtin_shufflevector(v[0], v[1], 4, 5, 6, 7, 12, 13, 14, 15));
            Store8(out + 24, __builtin_shufflevector(v[2], v[3], 4, 5, 6, 7, 12, 13, 14, 15));
        };
        store(yr + 16 * p, r);
        store(yi + 16 * p, i);
    }
}

// Later passes (s a multiple of eight): the lanes run along q. Written out
// without small loops over arrays, which the compiler would keep in memory.
KESTROLA_FFT_CLONES void SortedPassWide(const float* __restrict xr, const float* __restrict xi,
                                        float* __restrict yr, float* __restrict yi, uint32_t n,
                                        uint32_t s, const float* __restrict w) {
    const uint32_t m = n / 4, quarter = s * m;
    for (uint32_t p = 0; p < m; ++p) {
        const Eight w1r = KESTROLA_BROADCAST8(w[p]), w1i = KESTROLA_BROADCAST8(w[m + p]);
        const Eight w2r = KESTROLA_BROADCAST8(w[2 * m + p]),
                    w2i = KESTROLA_BROADCAST8(w[3 * m + p]);
        const Eight w3r = KESTROLA_BROADCAST8(w[4 * m + p]),
                    w3i = KESTROLA_BROADCAST8(w[5 * m + p]);
        const float* inR = xr + s * p;
        const float* inI = xi + s * p;
        float* outR = yr + 4 * s * p;
        float* outI = yi + 4 * s * p;
        for (uint32_t q = 0; q < s; q += 8) {
            Eight r[4] = {KESTROLA_LOAD8(inR + q), KESTROLA_LOAD8(inR + quarter + q),
                          KESTROLA_LOAD8(inR + 2 * quarter + q),
                          KESTROLA_LOAD8(inR + 3 * quarter + q)};
            Eight i[4] = {KESTROLA_LOAD8(inI + q), KESTROLA_LOAD8(inI + quarter + q),
                          KESTROLA_LOAD8(inI + 2 * quarter + q),
                          KESTROLA_LOAD8(inI + 3 * quarter + q)};
            Butterfly4(r, i);
            Twiddle(r[1], i[1], w1r, w1i);
            Twiddle(r[2], i[2], w2r, w2i);
            Twiddle(r[3], i[3], w3r, w3i);
            Store8(outR + q, r[0]);
            Store8(outI + q, i[0]);
            Store8(outR + s + q, r[1]);
            Store8(outI + s + q, i[1]);
            Store8(outR + 2 * s + q, r[2]);
            Store8(outI + 2 * s + q, i[2]);
            Store8(outR + 3 * s + q, r[3]);
            Store8(outI + 3 * s + q, i[3]);
        }
    }
}

// Two passes in one (n >= 16, s a multiple of eight): the pass of n and the
// pass of n/4 that follows it, on the sixteen points that only feed each
// other, x[q + s (p' + j n/16)] for j < 16, with the same arithmetic in the
// same order as the two passes apart. w is the table of length n, v that of
// length n/4.
KESTROLA_FFT_CLONES void SortedPass16(const float* __restrict xr, const float* __restrict xi,
                                      float* __restrict yr, float* __restrict yi, uint32_t n,
                                      uint32_t s, const float* __restrict w,
                                      const float* __restrict v) {
    const uint32_t m = n / 4, mm = n / 16, sixteenth = s * mm;
    for (uint32_t p = 0; p < mm; ++p) {
        const float* inR = xr + s * p;
        const float* inI = xi + s * p;
        float* outR = yr + 16 * s * p;
        float* outI = yi + 16 * s * p;
        // The first pass's butterfly p + k mm (k < 4): points k + 4j, output t
        // turned by w^(t (p + k mm)).
        auto first = [&](uint32_t q, uint32_t k, Eight(&r)[4], Eight(&i)[4]) {
            const float* atR = inR + k * sixteenth + q;
            const float* atI = inI + k * sixteenth + q;
            r[0] = KESTROLA_LOAD8(atR);
            r[1] = KESTROLA_LOAD8(atR + 4 * sixteenth);
            r[2] = KESTROLA_LOAD8(atR + 8 * sixteenth);
            r[3] = KESTROLA_LOAD8(atR + 12 * sixteenth);
            i[0] = KESTROLA_LOAD8(atI);
            i[1] = KESTROLA_LOAD8(atI + 4 * sixteenth);
            i[2] = KESTROLA_LOAD8(atI + 8 * sixteenth);
            i[3] = KESTROLA_LOAD8(atI + 12 * sixteenth);
            Butterfly4(r, i);
            const uint32_t at = p + k * mm;
            Twiddle(r[1], i[1], KESTROLA_BROADCAST8(w[at]), KESTROLA_BROADCAST8(w[m + at]));
            Twiddle(r[2], i[2], KESTROLA_BROADCAST8(w[2 * m + at]),
                    KESTROLA_BROADCAST8(w[3 * m + at]));
            Twiddle(r[3], i[3], KESTROLA_BROADCAST8(w[4 * m + at]),
                    KESTROLA_BROADCAST8(w[5 * m + at]));
        };
        // The second pass's butterfly on output t of the four first ones,
        // turned by v^(t' p), to q + s t + 4s (4p + t').
        auto second = [&](uint32_t q, uint32_t t, const Eight& r0, const Eight& i0, const Eight& r1,
                          const Eight& i1, const Eight& r2, const Eight& i2, const Eight& r3,
                          const Eight& i3) {
            Eight r[4] = {r0, r1, r2, r3};
            Eight i[4] = {i0, i1, i2, i3};
            Butterfly4(r, i);
            Twiddle(r[1], i[1], KESTROLA_BROADCAST8(v[p]), KESTROLA_BROADCAST8(v[mm + p]));
            Twiddle(r[2], i[2], KESTROLA_BROADCAST8(v[2 * mm + p]),
                    KESTROLA_BROADCAST8(v[3 * mm + p]));
            Twiddle(r[3], i[3], KESTROLA_BROADCAST8(v[4 * mm + p]),
                    KESTROLA_BROADCAST8(v[5 * mm + p]));
            float* toR = outR + s * t + q;
            float* toI = outI + s * t + q;
            Store8(toR, r[0]);
            Store8(toI, i[0]);
            Store8(toR + 4 * s, r[1]);
            Store8(toI + 4 * s, i[1]);
            Store8(toR + 8 * s, r[2]);
            Store8(toI + 8 * s, i[2]);
            Store8(toR + 12 * s, r[3]);
            Store8(toI + 12 * s, i[3]);
        };
        for (uint32_t q = 0; q < s; q += 8) {
            Eight ar[4], ai[4], br[4], bi[4], cr[4], ci[4], dr[4], di[4];
            first(q, 0, ar, ai);
            first(q, 1, br, bi);
            first(q, 2, cr, ci);
            first(q, 3, dr, di);
            second(q, 0, ar[0], ai[0], br[0], bi[0], cr[0], ci[0], dr[0], di[0]);
            second(q, 1, ar[1], ai[1], br[1], bi[1], cr[1], ci[1], dr[1], di[1]);
            second(q, 2, ar[2], ai[2], br[2], bi[2], cr[2], ci[2], dr[2], di[2]);
            second(q, 3, ar[3], ai[3], br[3], bi[3], cr[3], ci[3], dr[3], di[3]);
        }
    }
}

// The closing radix-2 pass of odd powers of four (n = 2, no twiddles).
KESTROLA_FFT_CLONES void SortedPass2(const float* __restrict xr, const float* __restrict xi,
                                     float* __restrict yr, float* __restrict yi, uint32_t s) {
    for (uint32_t q = 0; q < s; q += 8) {
        const Eight ar = KESTROLA_LOAD8(xr + q), ai = KESTROLA_LOAD8(xi + q);
        const Eight br = KESTROLA_LOAD8(xr + s + q), bi = KESTROLA_LOAD8(xi + s + q);
        Store8(yr + q, ar + br);
        Store8(yi + q, ai + bi);
        Store8(yr + s + q, ar - br);
        Store8(yi + s + q, ai - bi);
    }
}

// The split of a real transform of n from Z, the natural-order transform of
// its m = n/2 pairs, held at (zr, zi). With E = (Z[k] + conj Z[m-k]) / 2,
// O = (Z[k] - conj Z[m-k]) / 2j and w = e^(-2 pi j k / n): X[k] = E + w O,
// X[m+k] = E - w O, X[n-k] and X[m-k] their conjugates. Z may lie in the
// lower and upper halves of either output array: each step reads the four
// places it writes there before it writes them, so nothing is read after
// it was overwritten.
KESTROLA_FFT_CLONES void SortedSplit(float* re, float* im, const float* zr, const float* zi,
                                     uint32_t n, const float* __restrict cosines,
                                     const float* __restrict sines) {
    const uint32_t m = n / 2;
    const Eight half = KESTROLA_BROADCAST8(0.5f);
    // The last block ends on k = m/2, its own partner, which the block and
    // its partner block both hold; both read it before either writes.
    for (uint32_t k = 1; k + 7 <= m / 2; k += 8) {
        const uint32_t j = m - k - 7;  // the partners m-k, lowest first
        const Eight ar = KESTROLA_LOAD8(zr + k), ai = KESTROLA_LOAD8(zi + k);
        const Eight br = KESTROLA_REVERSED8(KESTROLA_LOAD8(zr + j)),
                    bi = KESTROLA_REVERSED8(KESTROLA_LOAD8(zi + j));
        const Eight er = half * (ar + br), ei = half * (ai - bi);
        const Eight orr = half * (ai + bi), oi = -half * (ar - br);
        const Eight wr = KESTROLA_LOAD8(cosines + k), wi = KESTROLA_LOAD8(sines + k);
        const Eight tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        const Eight lowR = er + tr, lowI = ei + ti, highR = er - tr, highI = ei - ti;
        Store8(re + k, lowR);
        Store8(im + k, lowI);
        Store8(re + m + k, highR);
        Store8(im + m + k, highI);
        Store8(re + n - k - 7, KESTROLA_REVERSED8(lowR));
        Store8(im + n - k - 7, -KESTROLA_REVERSED8(lowI));
        Store8(re + j, KESTROLA_REVERSED8(highR));
        Store8(im + j, -KESTROLA_REVERSED8(highI));
    }
    const float z0r = zr[0], z0i = zi[0];
    re[0] = z0r + z0i;
    im[0] = 0.0f;
    re[m] = z0r - z0i;
    im[m] = 0.0f;
}

#undef KESTROLA_LOAD8
#undef KESTROLA_BROADCAST8
#undef KESTROLA_REVERSED8

// True when every value is 0 (either sign). Four vectors are ORed at a time
// so that no long chain binds, and complex data leaves at its first block.
KESTROLA_FFT_CLONES bool AllZero(const float* values, uint32_t n) {
    using Lanes = uint32_t __attribute__((vector_size(32)));
    // Read in place (a lambda returning the vector would change the baseline
    // clone's calling convention).
    Lanes a, b, c, d;
    auto load = [values](Lanes& into, uint32_t at) {
        std::memcpy(&into, values + at, sizeof into);
    };
    auto anyBits = [](const Lanes& v) {
        uint64_t words[4];
        std::memcpy(words, &v, sizeof words);
        return ((words[0] | words[1] | words[2] | words[3]) & 0x7FFFFFFF7FFFFFFFull) != 0;
    };
    uint32_t i = 0;
    while (i + 256 <= n) {
        Lanes any{};
        for (const uint32_t end = i + 256; i < end; i += 32) {
            load(a, i);
            load(b, i + 8);
            load(c, i + 16);
            load(d, i + 24);
            any |= (a | b) | (c | d);
        }
        if (anyBits(any)) return false;
    }
    uint32_t bits = 0;
    for (; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, values + i, sizeof v);
        bits |= v & 0x7FFFFFFFu;
    }
    return bits == 0;
}

}  // namespace

CVQNumerics::~CVQNumerics() {
    ClearTables();
}

void CVQNumerics::ClearTables() {
    m_Cos.clear();
    m_NegSin.clear();
    m_BitReverse.clear();
    m_HalfReverse.clear();
    m_PassTwiddles.clear();
    m_PassOffsets.clear();
    m_SortedRep.clear();
    m_Scratch.clear();
    m_nSize = 0;
}

void CVQNumerics::BuildTables(uint32_t n) {
    const uint32_t half = n / 2;
    m_Cos.resize(half);
    m_NegSin.resize(half);
    for (uint32_t i = 0; i < half; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / n;
        m_Cos[i] = static_cast<float>(std::cos(angle));
        m_NegSin[i] = static_cast<float>(-std::sin(angle));
    }
    BitReverseTable(m_BitReverse, n);
    BitReverseTable(m_HalfReverse, std::max(half, 1u));
    // Per block length L (4 ... n): w^i, w^2i, w^3i for i < L/4 with w = e^(-2 pi j / L),
    // computed in double. A radix-2 pass of length L reads the first L/2 of
    // w^i from the main tables instead.
    m_PassOffsets.assign(Log2(n) + 1, 0);
    size_t total = 0;
    for (uint32_t length = 4; length <= n; length *= 2) {
        m_PassOffsets[Log2(length)] = static_cast<uint32_t>(total);
        total += static_cast<size_t>(6) * (length / 4);
    }
    m_PassTwiddles.resize(total);
    for (uint32_t length = 4; length <= n; length *= 2) {
        const uint32_t h = length / 4;
        float* w = m_PassTwiddles.data() + m_PassOffsets[Log2(length)];
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t k = 1; k <= 3; ++k) {
                const double angle = -2.0 * std::numbers::pi * k * i / length;
                w[(2 * k - 2) * h + i] = static_cast<float>(std::cos(angle));
                w[(2 * k - 1) * h + i] = static_cast<float>(std::sin(angle));
            }
    }
    // The second self-sorting pass of a real transform (length n/8) reads its
    // twiddles four times each, one per lane of a group.
    if (n >= kSortedMin) {
        const uint32_t length = n / 8, h = length / 4;
        const float* w = m_PassTwiddles.data() + m_PassOffsets[Log2(length)];
        m_SortedRep.resize(static_cast<size_t>(6) * length);
        for (uint32_t row = 0; row < 6; ++row)
            for (uint32_t i = 0; i < h; ++i)
                for (uint32_t q = 0; q < 4; ++q)
                    m_SortedRep[row * length + 4 * i + q] = w[row * h + i];
    }
}

int32_t CVQNumerics::FFT(int32_t inverse, float* real, float* imaginary, uint32_t* count, int32_t) {
    if (!count) return 0;
    if (real && imaginary) return Transform(inverse != 0, real, imaginary, *count) ? 1 : 0;
    uint32_t size = 1;
    while (size < *count && size < 0x80000000u) size <<= 1;
    *count = size < 0x80000000u ? size * 2 : size;
    return 0;
}

void CVQNumerics::ComplexForward(float* __restrict re, float* __restrict im, uint32_t n,
                                 const uint32_t* reverse) const {
    if (n == 1) return;
    const uint32_t stride = m_nSize / n;  // n's twiddles in the main tables
    uint32_t h = n;
    if (Log2(n) % 2 == 1) {
        // One radix-2 pass first, so that radix-2^2 passes end on blocks of four.
        h = n / 2;
        if (stride == 1) {
            Radix2Pass(re, im, n, h, m_Cos.data(), m_NegSin.data());
        } else {
            // w^2i of the pass tables of length 2n is w^i of length n.
            const float* w = m_PassTwiddles.data() + m_PassOffsets[Log2(2 * n)];
            Radix2Pass(re, im, n, h, w + 2 * h, w + 3 * h);
        }
    }
    auto twiddles = [this](uint32_t length) {
        return m_PassTwiddles.data() + m_PassOffsets[Log2(length)];
    };
    // Passes over the whole array while their blocks exceed the cache, then
    // each cache-sized block through all the passes left.
    for (; h >= 4 && h > kCacheBlock; h /= 4) Radix4Pass(re, im, 0, n, h / 4, twiddles(h));
    if (h >= 4) {
        for (uint32_t block = 0; block < n; block += h) {
            for (uint32_t span = h; span > 4; span /= 4)
                Radix4Pass(re, im, block, block + h, span / 4, twiddles(span));
            Radix4Last(re, im, block, block + h);
        }
    }
    if (!reverse) return;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = reverse[i];
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

void CVQNumerics::RealForwardSorted(float* re, float* im, uint32_t n,
                                    std::vector<float>& scratch) const {
    // The m = n/2 pairs go through the self-sorting passes between two
    // buffers, each holding one complex buffer of m (real parts in the lower
    // half, imaginary in the upper): re, and either im, all zero, or the
    // scratch buffer.
    const uint32_t m = n / 2;
    auto twiddles = [this](uint32_t length) {
        return m_PassTwiddles.data() + m_PassOffsets[Log2(length)];
    };
    float* fromR = im;
    if (m > kFusedMax) {
        scratch.resize(n + kScratchSlack);
        const uintptr_t base = reinterpret_cast<uintptr_t>(scratch.data());
        const uintptr_t wanted = reinterpret_cast<uintptr_t>(re) + kScratchShift;
        fromR = scratch.data() + ((wanted - base) % kScratchPeriod) / sizeof(float);
    }
    float* fromI = fromR + m;
    float* toR = re;
    float* toI = re + m;
    SortedFirstPass(re, fromR, fromI, m, twiddles(m));
    SortedPass4(fromR, fromI, toR, toI, m / 4, m_SortedRep.data());
    std::swap(fromR, toR);
    std::swap(fromI, toI);
    uint32_t length = m / 16, stride = 16;
    auto step = [&](auto pass, uint32_t radix) {
        pass();
        length /= radix;
        stride *= radix;
        std::swap(fromR, toR);
        std::swap(fromI, toI);
    };
    // When the passes are fused, a single radix-4 pass goes first, while its
    // stride is short: the closing passes' strides are powers of two of a
    // quarter of the buffer, where all their streams share cache sets.
    auto wide = [&] { SortedPassWide(fromR, fromI, toR, toI, length, stride, twiddles(length)); };
    auto fused = [&] {
        SortedPass16(fromR, fromI, toR, toI, length, stride, twiddles(length),
                     twiddles(length / 4));
    };
    if (m > kFusedMax) {
        while (length >= 4) step(wide, 4);
    } else {
        const uint32_t fours = Log2(length) / 2;
        if (fours % 2 == 1) step(wide, 4);
        while (length >= 16) step(fused, 16);
    }
    if (length == 2) {
        SortedPass2(fromR, fromI, toR, toI, stride);
        std::swap(fromR, toR);
        std::swap(fromI, toI);
    }
    SortedSplit(re, im, fromR, fromI, n, m_Cos.data(), m_NegSin.data());
}

void CVQNumerics::RealForward(float* __restrict re, float* __restrict im, uint32_t n,
                              std::vector<float>& scratch) const {
    if (n >= kSortedMin) {
        RealForwardSorted(re, im, n, scratch);
        return;
    }
    // z[k] = x[2k] + j x[2k+1] in the lower halves; Z = its transform, left in
    // bit-reversed order: the split below reads it through the table.
    const uint32_t m = n / 2;
    // Four at a time: every store lands below what is still to be read.
    uint32_t k = 0;
    for (; k + 4 <= m; k += 4) {
        const Four a = Load4(re + 2 * k), b = Load4(re + 2 * k + 4);
        Store4(re + k, __builtin_shufflevector(a, b, 0, 2, 4, 6));
        Store4(im + k, __builtin_shufflevector(a, b, 1, 3, 5, 7));
    }
    for (; k < m; ++k) {
        im[k] = re[2 * k + 1];
        re[k] = re[2 * k];
    }
    ComplexForward(re, im, m, nullptr);
    // With E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2j and
    // w = e^(-2 pi j k / n): X[k] = E + w O and X[m+k] = E - w O. The upper
    // half is written from the lower, then the lower is the conjugate mirror
    // of the upper (X[k] = conj X[n-k]).
    const uint32_t* reverse = m_HalfReverse.data();
    const float* cosines = m_Cos.data();
    const float* sines = m_NegSin.data();
    // Four k at a time (the gathers stay scalar), then the rest one by one.
    const Four half = {0.5f, 0.5f, 0.5f, 0.5f};
    for (k = 1; k + 3 <= m / 2; k += 4) {
        Four ar, ai, br, bi;
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t a = reverse[k + j], b = reverse[m - k - j];
            ar[j] = re[a];
            ai[j] = im[a];
            br[j] = re[b];
            bi[j] = im[b];
        }
        const Four er = half * (ar + br), ei = half * (ai - bi);
        const Four orr = half * (ai + bi), oi = -half * (ar - br);
        const Four wr = Load4(cosines + k), wi = Load4(sines + k);
        const Four tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        Store4(re + m + k, er - tr);
        Store4(im + m + k, ei - ti);
        const Four upperR = er + tr, upperI = -(ei + ti);
        Store4(re + n - k - 3, __builtin_shufflevector(upperR, upperR, 3, 2, 1, 0));
        Store4(im + n - k - 3, __builtin_shufflevector(upperI, upperI, 3, 2, 1, 0));
    }
    for (; k <= m / 2; ++k) {
        const uint32_t a = reverse[k], b = reverse[m - k];
        const float ar = re[a], ai = im[a], br = re[b], bi = im[b];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float orr = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
        const float wr = cosines[k], wi = sines[k];
        const float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
        re[m + k] = er - tr;
        im[m + k] = ei - ti;
        re[n - k] = er + tr;
        im[n - k] = -(ei + ti);
    }
    const float z0r = re[0], z0i = im[0];
    for (k = 1; k < m; ++k) {
        re[k] = re[n - k];
        im[k] = -im[n - k];
    }
    re[0] = z0r + z0i;
    im[0] = 0.0f;
    re[m] = z0r - z0i;
    im[m] = 0.0f;
}

bool CVQNumerics::Transform(bool inverse, float* __restrict re, float* __restrict im, uint32_t n) {
    if (!IsPowerOfTwo(n)) return false;
    std::vector<float> scratch;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (n != m_nSize) {
            // Never rebuild the tables under a running transform.
            while (m_nRunning.load(std::memory_order_acquire) != 0) std::this_thread::yield();
            ClearTables();
            m_nSize = n;
            BuildTables(n);
        }
        m_nRunning.fetch_add(1, std::memory_order_acq_rel);
        // A scratch buffer of the pool's if there is one (else a new one).
        if (!m_Scratch.empty()) {
            scratch = std::move(m_Scratch.back());
            m_Scratch.pop_back();
        }
    }
    // The inverse transform is the forward one on the swapped parts.
    float* first = inverse ? im : re;
    float* second = inverse ? re : im;
    const bool real = n >= 8 && AllZero(second, n);
    if (real)
        RealForward(first, second, n, scratch);
    else
        ComplexForward(first, second, n, m_BitReverse.data());
    if (inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        for (uint32_t i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
    m_nRunning.fetch_sub(1, std::memory_order_acq_rel);
    // Back to the pool after the count: a rebuild waits for it under the lock.
    if (!scratch.empty()) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Scratch.push_back(std::move(scratch));
    }
    return true;
}
