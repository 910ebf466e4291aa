// The line transforms and the radix-2 Fourier transform (decimation in
// frequency, single precision, separate real and imaginary parts).

#include <cmath>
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

namespace ftir {

int32_t TransformLength(int32_t n) {
    if (n <= 1) return 4;
    const auto e = static_cast<int32_t>(std::log(static_cast<double>(n)) / std::log(2.0));
    int32_t size = 1 << (e + 1);
    if (1.25 * n > size) size *= 2;
    return std::max(size, 4);
}

void KramersKronig(float* v, int32_t n, int32_t code, int32_t unit, bool increasing,
                   CVQFourierTables& tables) {
    if (n <= 0) return;
    const int32_t size = TransformLength(n);
    const int32_t off = (size - n) / 2;
    std::vector<float> work(static_cast<size_t>(2 * size), 0.f);
    float* re = work.data();
    float* im = re + size;
    for (int32_t i = 0; i < n; ++i) {
        if (v[i] < 1e-5f) v[i] = 1e-5f;
        if (unit == VQ_FTIR_UNIT_ABS) v[i] = static_cast<float>(std::pow(10.0, 2.0 - v[i]));
        if (code == VQI_FTIR_KK_PR) v[i] /= 100.f;
        re[off + i] = std::log(v[i]);
    }
    for (int32_t i = 0; i < off; ++i) re[i] = re[off];
    for (int32_t i = off + n; i < size; ++i) re[i] = re[off + n - 1];
    if (!tables.Init(size)) return;
    tables.Transform(false, re, im);
    for (int32_t i = size / 2; i < size; ++i) re[i] = im[i] = 0.f;
    tables.Transform(true, re, im);
    for (int32_t i = 0; i < n; ++i) {
        const float theta = im[off + i];
        const float r = v[i];
        const float c = std::cos(theta), s = std::sin(theta);
        const float root = std::sqrt(r);
        v[i] = root * (-2 * s) / (r + 1 - 2 * c * root);
    }
    if (increasing)
        for (int32_t i = 0; i < n; ++i) v[i] = -v[i];
}

void TransformLine(float* v, const float* axis, int32_t n, double a0, int32_t code, int32_t unit,
                   CVQFourierTables& tables) {
    if (n <= 0) return;
    const double x0 = axis[0], x1 = axis[n - 1];
    if (code == VQI_FTIR_KK || code == VQI_FTIR_KK_PR) {
        KramersKronig(v, n, code, unit, x1 > x0, tables);
        return;
    }
    if (code == VQI_FTIR_ATR && x0 == 0) return;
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
}

}  // namespace ftir
