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

inline std::vector<uint8_t> periodicBytes(size_t count) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((i * i) % 251 + i / 1000);
    return out;
}

}  // namespace testdata
