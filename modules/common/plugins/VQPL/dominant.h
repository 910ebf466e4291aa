#pragma once
// The dominant wavelength of a spectrum: binned to 5 nm, its CIE 1931
// chromaticity, and the crossing of the line from the white point through it
// with the spectral locus. No tree access.

#include <cstdint>

namespace pl {

inline constexpr int32_t kBins = 80;        // 380, 385 ... 775 nm
inline constexpr int32_t kLocusPoints = 65;  // 380 ... 700 nm

// The CIE 1931 2-degree colour-matching functions at 380 + 5k nm.
struct ColourMatching {
    double x, y, z;
};
extern const ColourMatching kCie1931[kBins];

// Chromaticity (x, y) of 80 bin sums; false when X + Y + Z is 0.
bool Chromaticity(const double* bins, double& x, double& y);
// Nanometres, 0 when there is none (no usable point, purple region).
float DominantWavelength(int32_t count, const float* intensities, const float* wavelengths);

}  // namespace pl
