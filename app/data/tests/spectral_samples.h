#pragma once
// Sample byte streams for codec tests and benchmarks.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace testdata {

inline std::vector<uint8_t> randomBytes(size_t count, std::mt19937& rng) {
    std::vector<uint8_t> out(count);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Little-endian floats of a noisy spectrum: a sloped baseline with a few
// Lorentzian peaks, the way detector data look.
inline std::vector<uint8_t> spectrumBytes(size_t floats, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.f, 3.f);
    std::vector<uint8_t> out(floats * 4);
    for (size_t i = 0; i < floats; ++i) {
        const double x = static_cast<double>(i % 1024);
        double y = 500 + 0.2 * x;
        for (double centre : {200.0, 420.0, 777.0})
            y += 4000 / (1 + (x - centre) * (x - centre) / 25);
        const float v = static_cast<float>(std::round(y)) + std::round(noise(rng));
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    return out;
}

// Little-endian floats of continuous spectra, as a calibrated detector gives
// them: smooth Gaussian and Lorentzian bands on a curved background whose
// height changes from spectrum to spectrum, with shot noise (standard
// deviation the square root of the counts) and a non-integer gain, so that
// no two values share their low mantissa bits by construction.
inline std::vector<uint8_t> continuousSpectrumBytes(size_t floats, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> scale(0.6, 1.4);
    std::vector<uint8_t> out(floats * 4);
    double height = 1.0;
    for (size_t i = 0; i < floats; ++i) {
        const double x = static_cast<double>(i % 1024);
        if (x == 0) height = scale(rng);
        double y = 300 + 0.15 * x + 2e-4 * (x - 512) * (x - 512);
        y += height * 2500 * std::exp(-(x - 310) * (x - 310) / (2 * 18.0 * 18.0));
        y += height * 1800 / (1 + (x - 640) * (x - 640) / 36);
        y += height * 900 * std::exp(-(x - 850) * (x - 850) / (2 * 40.0 * 40.0));
        const float v = static_cast<float>(0.8137 * (y + std::sqrt(y) * unit(rng)));
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    return out;
}

inline std::vector<uint8_t> periodicBytes(size_t count) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((i * i) % 251 + i / 1000);
    return out;
}

}  // namespace testdata
