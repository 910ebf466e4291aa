#pragma once
// The synthetic data of the acquisition sequencer's stand-in, so that a test
// can compute what the stand-in delivered: a spectrum (a sloping baseline
// with two bands) and a map (a spot on a gradient), both proportional to the
// exposure time (1 s when none is given). Header-only, standard library only.

#include <cmath>
#include <cstdint>

namespace kestrola::acquisition_testing {

inline constexpr int32_t kSpectrumPoints = 1024;
inline constexpr int32_t kImageWidth = 256;
inline constexpr int32_t kImageHeight = 64;

inline double ExposureScale(double expo) {
    return expo > 0 ? expo : 1.0;
}

// Point i of a spectrum (or of one detector line) of `points` points.
inline float SyntheticSpectrum(int32_t i, int32_t points, double expo) {
    const double x = points > 1 ? static_cast<double>(i) / (points - 1) : 0.0;
    auto band = [x](double centre, double width, double height) {
        const double d = (x - centre) / width;
        return height * std::exp(-0.5 * d * d);
    };
    const double counts = 100.0 + 50.0 * x + band(0.3, 0.01, 1000.0) + band(0.7, 0.02, 400.0);
    return static_cast<float>(counts * ExposureScale(expo));
}

// Pixel (x, y) of a map of width × height pixels.
inline float SyntheticMap(int32_t x, int32_t y, int32_t width, int32_t height, double expo) {
    const double cx = width / 2.0, cy = height / 2.0;
    const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cy * cy + 1.0);
    const double counts = 10.0 + x + 2000.0 * std::exp(-4.0 * r2);
    return static_cast<float>(counts * ExposureScale(expo));
}

}  // namespace kestrola::acquisition_testing
