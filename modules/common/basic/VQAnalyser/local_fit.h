#pragma once
// Closed-form local parabolas over 2w + 1 points of a spectrum and the
// residual measures the denoise and despike filters judge them by.

#include <cstdint>

struct VQLocalFit {
    const float* y;  // the spectrum
    int32_t c;       // centre
    int32_t w;       // half-width, at least 1
    double a = 0, b = 0, cc = 0;

    VQLocalFit(const float* values, int32_t centre, int32_t halfWidth);
    double Model(int32_t i) const { return (a * i + b) * i + cc; }
    double Residual(int32_t i) const { return y[c + i] - Model(i); }
    // Largest absolute residual.
    double MaxResidual() const;
    // Longest closed run of residuals of one sign.
    int32_t LongestRun() const;
    // True when the residuals look like noise; *maxResidual receives R.
    bool NoiseTest(double* maxResidual) const;
};

// Despike of one piece (n from 30 to 1,000,000), window half-width w >= 3.
void Despike(float* y, int32_t n, int32_t w);

// Adaptive denoise of one piece: half-width m (3 to 25), strength x, passes,
// single-point spike removal in the first pass.
void Denoise(float* y, int32_t n, bool removeSpikes, double x, int32_t passes, int32_t m);
