#pragma once
// A forward discrete Fourier transform of any length, unnormalised:
// X[k] = sum over n of x[n] e^(-2 pi i k n / M). Lengths made of the factors
// 2, 3, 4 and 5 (and other small primes) run as a Stockham transform, one
// pass per factor; a length with a prime factor above 64 goes through
// Bluestein's chirp transform of a power-of-two length.

#include <complex>
#include <vector>

namespace QVCOMMONOBJECTSLib {

class CQVFourierTransform {
public:
    explicit CQVFourierTransform(size_t length);
    size_t Length() const { return m_Length; }
    // In place; `data` holds Length() values.
    void Forward(std::complex<double>* data) const;

private:
    struct Stage {
        size_t radix, span, stride;              // span: the length the pass splits
        std::vector<std::complex<double>> twiddles;  // (radix - 1) per position
    };
    void stockham(std::complex<double>* data, std::complex<double>* work) const;

    size_t m_Length;
    std::vector<Stage> m_Stages;
    // Bluestein: the chirp, the transformed filter and the power-of-two plan.
    std::vector<std::complex<double>> m_Chirp, m_Filter;
    std::vector<CQVFourierTransform> m_Inner;
};

}  // namespace QVCOMMONOBJECTSLib
