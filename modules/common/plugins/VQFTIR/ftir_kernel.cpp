// The line transforms, the radix-2 Fourier transform (decimation in
// frequency, single precision, separate real and imaginary parts) and the
// real-input plans of the Kramers-Kronig lines.

#include <fftw3.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>

#include "ftir.h"

bool CVQFourierTables::Init(int32_t n) {
    if (n == m_nSize && n != 0) return true;
    m_nSize = 0;
    m_BitReverse.clear();
    m_Cos.clear();
    m_Sin.clear();
    m_StageCos.clear();
    m_StageSin.clear();
    if (n < 4 || (n & (n - 1)) != 0) return false;
    int32_t bits = 0;
    while ((1 << bits) < n) ++bits;
    try {
        m_BitReverse.resize(static_cast<size_t>(n));
        m_Cos.resize(static_cast<size_t>(n / 2));
        m_Sin.resize(static_cast<size_t>(n / 2));
        m_StageCos.resize(static_cast<size_t>(n));
        m_StageSin.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        m_BitReverse.clear();
        m_Cos.clear();
        m_Sin.clear();
        m_StageCos.clear();
        m_StageSin.clear();
        return false;
    }
    for (int32_t k = 0; k < n / 2; ++k) {
        const double angle = 2 * std::numbers::pi * k / n;
        m_Cos[k] = static_cast<float>(std::cos(angle));
        m_Sin[k] = static_cast<float>(-std::sin(angle));
    }
    size_t at = 0;
    for (int32_t span = n / 2, stride = 1; span >= 1; span /= 2, stride *= 2)
        for (int32_t j = 0; j < span; ++j, ++at) {
            m_StageCos[at] = m_Cos[static_cast<size_t>(j) * stride];
            m_StageSin[at] = m_Sin[static_cast<size_t>(j) * stride];
        }
    for (int32_t i = 0; i < n; ++i) {
        int32_t r = 0;
        for (int32_t b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        m_BitReverse[i] = r;
    }
    m_nSize = n;
    return true;
}

namespace {

// FFTW's planner is one for the process and not for two threads at once.
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

CVQFourierTables::~CVQFourierTables() { ReleasePlans(); }

void CVQFourierTables::ReleasePlans() {
    std::lock_guard guard(PlannerLock());
    if (m_pForward) fftwf_destroy_plan(static_cast<fftwf_plan>(m_pForward));
    if (m_pBackward) fftwf_destroy_plan(static_cast<fftwf_plan>(m_pBackward));
    fftwf_free(m_pLine);
    fftwf_free(m_pSpectrum);
    m_pForward = m_pBackward = nullptr;
    m_pLine = nullptr;
    m_pSpectrum = nullptr;
    m_nRealSize = 0;
}

float* CVQFourierTables::RealLine(int32_t n) {
    if (n == m_nRealSize && m_pLine) return m_pLine;
    ReleasePlans();
    if (n < 4 || (n & (n - 1)) != 0) return nullptr;
    std::lock_guard guard(PlannerLock());
    auto* line = fftwf_alloc_real(static_cast<size_t>(n));
    auto* spectrum = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    fftwf_plan forward = line && spectrum ? fftwf_plan_dft_r2c_1d(n, line, spectrum, FFTW_MEASURE) : nullptr;
    fftwf_plan backward = forward ? fftwf_plan_dft_c2r_1d(n, spectrum, line, FFTW_MEASURE) : nullptr;
    if (!backward) {
        if (forward) fftwf_destroy_plan(forward);
        fftwf_free(line);
        fftwf_free(spectrum);
        return nullptr;
    }
    m_pLine = line;
    m_pSpectrum = spectrum;
    m_pForward = forward;
    m_pBackward = backward;
    m_nRealSize = n;
    return m_pLine;
}

void CVQFourierTables::HalfSpectrumImaginary() {
    const int32_t n = m_nRealSize;
    if (!n) return;
    fftwf_execute(static_cast<fftwf_plan>(m_pForward));
    // Im z_m = sum over k < n/2 of Re(-i X_k e^(2 pi i k m / n)) / n, which
    // the half-spectrum inverse (its bins k and n - k counted once each as
    // 2 Re) gives from H_0 = Im X_0, H_k = -i X_k / 2 for 0 < k < n/2, and
    // H_n/2 = 0; the 1/n scale goes into H.
    auto* h = static_cast<fftwf_complex*>(m_pSpectrum);
    const float half = 0.5f / static_cast<float>(n);
    h[0][0] = h[0][1] / static_cast<float>(n);
    h[0][1] = 0.f;
    for (int32_t k = 1; k < n / 2; ++k) {
        const float re = h[k][0], im = h[k][1];
        h[k][0] = im * half;
        h[k][1] = -re * half;
    }
    h[n / 2][0] = h[n / 2][1] = 0.f;
    fftwf_execute(static_cast<fftwf_plan>(m_pBackward));
}

void CVQFourierTables::Transform(bool inverse, float* re, float* im) const {
    const int32_t n = m_nSize;
    if (n == 0) return;
    const float sign = inverse ? -1.f : 1.f;
    // Decimation in frequency: butterflies of halving span, twiddle after the
    // difference; each stage reads its twiddles in order.
    const float* stageCos = m_StageCos.data();
    const float* stageSin = m_StageSin.data();
    for (int32_t span = n / 2; span >= 4; span /= 2) {
        for (int32_t start = 0; start < n; start += 2 * span) {
            float* __restrict ar = re + start;
            float* __restrict ai = im + start;
            float* __restrict br = ar + span;
            float* __restrict bi = ai + span;
            const float* __restrict wc = stageCos;
            const float* __restrict ws = stageSin;
            for (int32_t j = 0; j < span; ++j) {
                const float wr = wc[j], wi = sign * ws[j];
                const float dr = ar[j] - br[j], di = ai[j] - bi[j];
                ar[j] += br[j];
                ai[j] += bi[j];
                br[j] = dr * wr - di * wi;
                bi[j] = dr * wi + di * wr;
            }
        }
        stageCos += span;
        stageSin += span;
    }
    // The last two stages need no multiplications: twiddles 1 and -i (+i inverse), then 1.
    for (int32_t start = 0; start < n; start += 4) {
        float* r = re + start;
        float* q = im + start;
        const float d0r = r[0] - r[2], d0i = q[0] - q[2];
        const float d1r = r[1] - r[3], d1i = q[1] - q[3];
        r[0] += r[2];
        q[0] += q[2];
        r[1] += r[3];
        q[1] += q[3];
        r[2] = d0r;
        q[2] = d0i;
        // (d1r + i d1i) x (-i) = d1i - i d1r; the inverse multiplies by +i.
        r[3] = sign * d1i;
        q[3] = -sign * d1r;
        for (int32_t pair = 0; pair < 4; pair += 2) {
            const float er = r[pair] - r[pair + 1], ei = q[pair] - q[pair + 1];
            r[pair] += r[pair + 1];
            q[pair] += q[pair + 1];
            r[pair + 1] = er;
            q[pair + 1] = ei;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = m_BitReverse[i];
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    if (inverse) {
        const float scale = 1.f / static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

namespace {

// Natural logarithm of a positive normal float without a call, so that a
// loop of them runs as vector operations: x = m 2^e with m in [0.707,
// 1.414), ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172, by its
// series to s^9 (error below 1e-7 relative). Others (0, subnormal, inf,
// NaN) are the caller's to refine.
inline float LogOfPositive(float x) {
    const auto bits = std::bit_cast<uint32_t>(x);
    int32_t e = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
    float m = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
    // Both forms made, one kept: a select, not a branch.
    const int32_t big = m > 1.41421356f ? 1 : 0;
    const float halved = m * 0.5f;
    m = big ? halved : m;
    e += big;
    const float s = (m - 1.f) / (m + 1.f), s2 = s * s;
    const float series = 1.f + s2 * (1.f / 3 + s2 * (1.f / 5 + s2 * (1.f / 7 + s2 * (1.f / 9))));
    return static_cast<float>(e) * 0.693147180559945f + 2.f * s * series;
}

// Sine and cosine without a call: reduced by the nearest multiple of pi/2
// to |r| <= pi/4, then the Taylor polynomials to r^9 and r^8 (error below
// 4e-7), the quadrant choosing and signing them. For |x| up to 64 (the
// reduction then loses less than 1e-5).
inline void SinCos(float x, float* sine, float* cosine) {
    // Rounded to the nearest whole number by the float adder (|x| 2/pi < 2^22).
    const float q = (x * 0.636619772367581f + 12582912.f) - 12582912.f;
    // pi/2 in two parts, so that the reduction keeps its digits.
    const float r = (x - q * 1.5703125f) - q * 4.83826794897e-4f;
    const float r2 = r * r;
    const float sr = r * (1.f - r2 * (1.f / 6 - r2 * (1.f / 120 - r2 * (1.f / 5040 - r2 * (1.f / 362880)))));
    const float cr = 1.f - r2 * (0.5f - r2 * (1.f / 24 - r2 * (1.f / 720 - r2 * (1.f / 40320))));
    const auto quadrant = static_cast<int32_t>(q) & 3;
    const float s = (quadrant & 1) ? cr : sr;
    const float c = (quadrant & 1) ? sr : cr;
    const float minusS = -s, minusC = -c;
    *sine = (quadrant & 2) ? minusS : s;
    *cosine = ((quadrant + 1) & 2) ? minusC : c;
}

}  // namespace

namespace ftir {

int32_t TransformLength(int32_t n) {
    if (n <= 1) return 4;
    const auto e = static_cast<int32_t>(std::log(static_cast<double>(n)) / std::log(2.0));
    // Worked out in 64 bits: a line of more than 2^30 / 1.25 points would
    // need a length no int32 holds.
    int64_t size = int64_t{1} << (e + 1);
    if (1.25 * n > static_cast<double>(size)) size *= 2;
    if (size > (int64_t{1} << 30)) return 0;
    return std::max(static_cast<int32_t>(size), 4);
}

bool KramersKronig(float* v, int32_t n, int32_t code, int32_t unit, bool increasing,
                   CVQFourierTables& tables) {
    if (n <= 0) return true;
    const int32_t size = TransformLength(n);
    if (size == 0) return false;
    const int32_t off = (size - n) / 2;
    float* re = tables.RealLine(size);
    if (!re) return false;
    for (int32_t i = 0; i < n; ++i) v[i] = v[i] < 1e-5f ? 1e-5f : v[i];
    if (unit == VQ_FTIR_UNIT_ABS)
        for (int32_t i = 0; i < n; ++i) v[i] = static_cast<float>(std::pow(10.0, 2.0 - v[i]));
    if (code == VQI_FTIR_KK_PR)
        for (int32_t i = 0; i < n; ++i) v[i] /= 100.f;
    // The loops below run as vector operations; what they cannot take
    // (values beyond the normal floats, a phase beyond 64) is done again
    // by the library's functions.
    float* line = re + off;
    int32_t abnormal = 0;
    for (int32_t i = 0; i < n; ++i) {
        line[i] = LogOfPositive(v[i]);
        abnormal += v[i] >= 1.1754944e-38f && v[i] <= 3.4028235e38f ? 0 : 1;
    }
    if (abnormal)
        for (int32_t i = 0; i < n; ++i)
            if (!(v[i] >= 1.1754944e-38f && v[i] <= 3.4028235e38f)) line[i] = std::log(v[i]);
    for (int32_t i = 0; i < off; ++i) re[i] = re[off];
    for (int32_t i = off + n; i < size; ++i) re[i] = re[off + n - 1];
    // The phase: the imaginary part of the inverse of the spectrum's first half.
    tables.HalfSpectrumImaginary();
    const float sign = increasing ? 2.f : -2.f;
    int32_t outside = 0;
    for (int32_t i = 0; i < n; ++i) outside += std::fabs(line[i]) <= 64.f ? 0 : 1;
    const bool wide = outside > 0;
    const auto extinction = [sign](float r, float s, float c) {
        const float root = std::sqrt(r);
        return root * (sign * s) / (r + 1 - 2 * c * root);
    };
    if (wide) {
        for (int32_t i = 0; i < n; ++i) v[i] = extinction(v[i], std::sin(line[i]), std::cos(line[i]));
    } else {
        for (int32_t i = 0; i < n; ++i) {
            float s, c;
            SinCos(line[i], &s, &c);
            v[i] = extinction(v[i], s, c);
        }
    }
    return true;
}

bool TransformLine(float* v, const float* axis, int32_t n, double a0, int32_t code, int32_t unit,
                   CVQFourierTables& tables) {
    if (n <= 0) return true;
    const double x0 = axis[0], x1 = axis[n - 1];
    if (code == VQI_FTIR_KK || code == VQI_FTIR_KK_PR)
        return KramersKronig(v, n, code, unit, x1 > x0, tables);
    if (code == VQI_FTIR_ATR && x0 == 0) return true;
    auto absorbance = [](double t) { return t > 1e-20 ? std::log10(100.0 / t) : 22.0; };
    for (int32_t i = 0; i < n; ++i) {
        double value = v[i];
        switch (code) {
            case VQI_FTIR_TRANS:
                value = std::pow(10.0, 2.0 - value);
                break;
            case VQI_FTIR_ABS:
                value = absorbance(value);
                break;
            case VQI_FTIR_KM: {
                const double t = unit == VQ_FTIR_UNIT_ABS ? std::pow(10.0, 2.0 - value) : value;
                const double r = t / 100;
                if (r == 0) continue;
                value = (1 - r) * (1 - r) / (2 * r);
                break;
            }
            case VQI_FTIR_ATR: {
                const double a = unit == VQ_FTIR_UNIT_TRANS ? absorbance(value) : value;
                const double corrected = a0 + (a - a0) * axis[i] / x0;
                value = unit == VQ_FTIR_UNIT_TRANS ? std::pow(10.0, 2.0 - corrected) : corrected;
                break;
            }
            default:
                continue;
        }
        v[i] = static_cast<float>(value);
    }
    return true;
}

}  // namespace ftir
