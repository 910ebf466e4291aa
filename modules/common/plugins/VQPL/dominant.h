#pragma once
// The dominant wavelength of a spectrum: binned to 5 nm, its CIE 1931
// chromaticity, and the crossing of the line from the white point through it
// with the spectral locus. No tree access.

#include <cstdint>
#include <vector>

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

// The binning of one axis as three weight vectors: the tristimulus values of
// a spectrum over that axis are their dot products with its intensities
// (binning, the division by the bins' counters and the colour-matching sums
// are all linear). A map's spectra share one axis, so it is built once.
class AxisWeights {
public:
    void Build(int32_t count, const float* wavelengths);
    bool Matches(int32_t count, const float* wavelengths) const;
    // The same result as DominantWavelength over the axis the weights were built for.
    float Dominant(const float* intensities) const;

private:
    std::vector<float> m_Axis;
    std::vector<int32_t> m_Used;  // the points inside the bins; the others do not count
    std::vector<double> m_X, m_Y, m_Z;
};

// The dominant wavelength of a chromaticity; 0 in the purple region.
float DominantOfChromaticity(double x, double y);

}  // namespace pl
