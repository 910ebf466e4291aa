#include "hardware/QVCommonObjects/fft.h"

#include <cmath>
#include <numbers>

namespace QVCOMMONOBJECTSLib {

namespace {

using Complex = std::complex<double>;

// e^(-2 pi i k / n), with the angle reduced first for accuracy.
Complex unitRoot(size_t k, size_t n) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k % n) / static_cast<double>(n);
    return {std::cos(angle), std::sin(angle)};
}

inline Complex mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

std::vector<size_t> factorsOf(size_t n, size_t* largePrime) {
    std::vector<size_t> radices;
    while (n % 4 == 0) {
        radices.push_back(4);
        n /= 4;
    }
    for (size_t p : {size_t(2), size_t(3), size_t(5)})
        while (n % p == 0) {
            radices.push_back(p);
            n /= p;
        }
    for (size_t p = 7; p * p <= n; p += 2)
        while (n % p == 0) {
            radices.push_back(p);
            n /= p;
        }
    if (n > 1) radices.push_back(n);
    *largePrime = 0;
    for (size_t r : radices)
        if (r > 64) *largePrime = r;
    return radices;
}

}  // namespace

CQVFourierTransform::CQVFourierTransform(size_t length) : m_Length(length) {
    if (length <= 1) return;
    size_t largePrime = 0;
    const std::vector<size_t> radices = factorsOf(length, &largePrime);
    if (largePrime) {
        size_t padded = 1;
        while (padded < 2 * length - 1) padded *= 2;
        m_Chirp.resize(length);
        for (size_t k = 0; k < length; ++k) m_Chirp[k] = unitRoot((k * k) % (2 * length), 2 * length);
        m_Filter.assign(padded, Complex());
        m_Filter[0] = std::conj(m_Chirp[0]);
        for (size_t k = 1; k < length; ++k) m_Filter[k] = m_Filter[padded - k] = std::conj(m_Chirp[k]);
        m_Inner.emplace_back(padded);
        m_Inner.front().Forward(m_Filter.data());
        return;
    }
    size_t span = length, stride = 1;
    for (size_t radix : radices) {
        Stage stage{radix, span, stride, {}};
        const size_t m = span / radix;
        stage.twiddles.resize(m * (radix - 1));
        for (size_t q = 0; q < m; ++q)
            for (size_t r = 1; r < radix; ++r) stage.twiddles[q * (radix - 1) + r - 1] = unitRoot(q * r, span);
        m_Stages.push_back(std::move(stage));
        span = m;
        stride *= radix;
    }
}

void CQVFourierTransform::Forward(Complex* data) const {
    if (m_Length <= 1) return;
    if (!m_Inner.empty()) {
        // Bluestein: a convolution with the chirp through the padded transform.
        const CQVFourierTransform& inner = m_Inner.front();
        std::vector<Complex> a(inner.Length());
        for (size_t k = 0; k < m_Length; ++k) a[k] = mul(data[k], m_Chirp[k]);
        inner.Forward(a.data());
        for (size_t k = 0; k < a.size(); ++k) a[k] = std::conj(mul(a[k], m_Filter[k]));
        inner.Forward(a.data());  // the inverse, by conjugation
        const double scale = 1.0 / static_cast<double>(a.size());
        for (size_t k = 0; k < m_Length; ++k) data[k] = mul(std::conj(a[k]) * scale, m_Chirp[k]);
        return;
    }
    std::vector<Complex> work(m_Length);
    stockham(data, work.data());
}

void CQVFourierTransform::stockham(Complex* data, Complex* work) const {
    Complex* x = data;
    Complex* y = work;
    std::vector<Complex> a, roots;
    for (const Stage& stage : m_Stages) {
        const size_t p = stage.radix, s = stage.stride, m = stage.span / p;
        const Complex* tw = stage.twiddles.data();
        if (p == 4) {
            for (size_t q = 0; q < m; ++q) {
                const Complex w1 = tw[q * 3], w2 = tw[q * 3 + 1], w3 = tw[q * 3 + 2];
                for (size_t k = 0; k < s; ++k) {
                    const Complex a0 = x[k + s * q], a1 = x[k + s * (q + m)];
                    const Complex a2 = x[k + s * (q + 2 * m)], a3 = x[k + s * (q + 3 * m)];
                    const Complex t0 = a0 + a2, t1 = a0 - a2, t2 = a1 + a3;
                    const Complex t3{a1.imag() - a3.imag(), a3.real() - a1.real()};  // -i (a1 - a3)
                    Complex* out = y + k + s * 4 * q;
                    out[0] = t0 + t2;
                    out[s] = mul(t1 + t3, w1);
                    out[2 * s] = mul(t0 - t2, w2);
                    out[3 * s] = mul(t1 - t3, w3);
                }
            }
        } else if (p == 2) {
            for (size_t q = 0; q < m; ++q) {
                const Complex w = tw[q];
                for (size_t k = 0; k < s; ++k) {
                    const Complex a0 = x[k + s * q], a1 = x[k + s * (q + m)];
                    y[k + s * 2 * q] = a0 + a1;
                    y[k + s * (2 * q + 1)] = mul(a0 - a1, w);
                }
            }
        } else if (p == 3) {
            const double s3 = -std::sqrt(3.0) / 2;
            for (size_t q = 0; q < m; ++q) {
                const Complex w1 = tw[q * 2], w2 = tw[q * 2 + 1];
                for (size_t k = 0; k < s; ++k) {
                    const Complex a0 = x[k + s * q], a1 = x[k + s * (q + m)], a2 = x[k + s * (q + 2 * m)];
                    const Complex t1 = a1 + a2, t2 = a0 - 0.5 * t1, d = a1 - a2;
                    const Complex rotated{-s3 * d.imag(), s3 * d.real()};  // i s3 d
                    Complex* out = y + k + s * 3 * q;
                    out[0] = a0 + t1;
                    out[s] = mul(t2 + rotated, w1);
                    out[2 * s] = mul(t2 - rotated, w2);
                }
            }
        } else if (p == 5) {
            const double c1 = std::cos(2 * std::numbers::pi / 5), c2 = std::cos(4 * std::numbers::pi / 5);
            const double s1 = -std::sin(2 * std::numbers::pi / 5), s2 = -std::sin(4 * std::numbers::pi / 5);
            auto times_i = [](Complex v) { return Complex(-v.imag(), v.real()); };
            for (size_t q = 0; q < m; ++q) {
                const Complex* w = tw + q * 4;
                for (size_t k = 0; k < s; ++k) {
                    const Complex a0 = x[k + s * q], a1 = x[k + s * (q + m)], a2 = x[k + s * (q + 2 * m)];
                    const Complex a3 = x[k + s * (q + 3 * m)], a4 = x[k + s * (q + 4 * m)];
                    const Complex b1 = a1 + a4, b2 = a2 + a3, d1 = a1 - a4, d2 = a2 - a3;
                    const Complex e1 = a0 + c1 * b1 + c2 * b2, e2 = a0 + c2 * b1 + c1 * b2;
                    const Complex f1 = times_i(s1 * d1 + s2 * d2), f2 = times_i(s2 * d1 - s1 * d2);
                    Complex* out = y + k + s * 5 * q;
                    out[0] = a0 + b1 + b2;
                    out[s] = mul(e1 + f1, w[0]);
                    out[2 * s] = mul(e2 + f2, w[1]);
                    out[3 * s] = mul(e2 - f2, w[2]);
                    out[4 * s] = mul(e1 - f1, w[3]);
                }
            }
        } else {
            // Any other radix: a direct transform of the p inputs.
            roots.resize(p);
            for (size_t r = 0; r < p; ++r) roots[r] = unitRoot(r, p);
            a.resize(p);
            for (size_t q = 0; q < m; ++q) {
                for (size_t k = 0; k < s; ++k) {
                    for (size_t j = 0; j < p; ++j) a[j] = x[k + s * (q + m * j)];
                    for (size_t r = 0; r < p; ++r) {
                        Complex sum = a[0];
                        for (size_t j = 1; j < p; ++j) sum += mul(a[j], roots[(j * r) % p]);
                        y[k + s * (p * q + r)] = r == 0 ? sum : mul(sum, tw[q * (p - 1) + r - 1]);
                    }
                }
            }
        }
        std::swap(x, y);
    }
    if (x != data) std::copy(x, x + m_Length, data);
}

}  // namespace QVCOMMONOBJECTSLib
