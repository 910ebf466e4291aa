// Radix-2 fast Fourier transform with cosine, sine and bit-reversal tables
// cached for the last size.
#include <cmath>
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

}  // namespace

CVQNumerics::~CVQNumerics() {
    ClearTables();
}

void CVQNumerics::ClearTables() {
    m_Cos.clear();
    m_NegSin.clear();
    m_BitReverse.clear();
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
    const uint32_t bits = Log2(n);
    m_BitReverse.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        m_BitReverse[i] = r;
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

bool CVQNumerics::Transform(bool inverse, float* __restrict re, float* __restrict im, uint32_t n) {
    if (!IsPowerOfTwo(n)) return false;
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
    }
    const float* cosines = m_Cos.data();
    const float* sines = m_NegSin.data();
    const uint32_t* reverse = m_BitReverse.data();
    const float sign = inverse ? -1.0f : 1.0f;

    // Span n/2: every pair with w = 1.
    uint32_t span = n / 2;
    if (span >= 1) {
        for (uint32_t a = 0; a < span; ++a) {
            const uint32_t b = a + span;
            const float br = re[b], bi = im[b];
            re[b] = re[a] - br;
            im[b] = im[a] - bi;
            re[a] += br;
            im[a] += bi;
        }
        span /= 2;
    }
    // Span n/4: the upper half of the pairs turns by -j (forward) or +j.
    if (span >= 1) {
        for (uint32_t a = 0; a < span; ++a) {
            const uint32_t b = a + span;
            const float br = re[b], bi = im[b];
            re[b] = re[a] - br;
            im[b] = im[a] - bi;
            re[a] += br;
            im[a] += bi;
        }
        for (uint32_t a = n / 2; a < n / 2 + span; ++a) {
            const uint32_t b = a + span;
            const float wbr = sign * im[b], wbi = -sign * re[b];  // (-j * sign) * b
            re[b] = re[a] - wbr;
            im[b] = im[a] - wbi;
            re[a] += wbr;
            im[a] += wbi;
        }
        span /= 2;
    }
    // Group g covers the pairs from reverse[g] on; walking the blocks in
    // memory order instead, the block at s belongs to group reverse[s].
    auto stage = [&](uint32_t from, uint32_t to, uint32_t half) {
        for (uint32_t start = from; start < to; start += 2 * half) {
            const uint32_t entry = reverse[start] * half;
            const float wr = cosines[entry];
            const float wi = sign * sines[entry];
            for (uint32_t a = start; a < start + half; ++a) {
                const uint32_t b = a + half;
                const float br = re[b] * wr - im[b] * wi;
                const float bi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - br;
                im[b] = im[a] - bi;
                re[a] += br;
                im[a] += bi;
            }
        }
    };
    // Stages whose pairs stay within a cache-sized block run block by block;
    // the butterflies and their order within each block are the same.
    constexpr uint32_t kBlock = 2048;
    for (; span >= 1 && 2 * span > kBlock; span /= 2) stage(0, n, span);
    if (span >= 1) {
        for (uint32_t block = 0; block < n; block += 2 * span)
            for (uint32_t half = span; half >= 1; half /= 2) stage(block, block + 2 * span, half);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = reverse[i];
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    if (inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        for (uint32_t i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
    m_nRunning.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}
