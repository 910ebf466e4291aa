#pragma once
// A synthetic particle image for tests and benchmarks: grey discs of many
// sizes, a ring, a pair touching at one corner, a U, an arch open to the
// lower border, particles on the four borders, specks and noise. Dark
// background (20), bright particles (200), noise of +-10.

#include <cstdint>
#include <random>
#include <vector>

namespace grainseek_testing {

struct SyntheticImage {
    int32_t width = 0, height = 0;
    std::vector<float> pixels;
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float v) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height) pixels[y * width + x] = v;
    }
    void Disc(double cx, double cy, double r, float v) {
        for (int32_t y = static_cast<int32_t>(cy - r - 1); y <= cy + r + 1; ++y)
            for (int32_t x = static_cast<int32_t>(cx - r - 1); x <= cx + r + 1; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Fill(x, y, x + 1, y + 1, v);
    }
};

inline constexpr float kBackground = 20.0f, kParticle = 200.0f;

inline SyntheticImage MakeParticleImage(int32_t size = 512, uint32_t seed = 7) {
    SyntheticImage image;
    image.width = image.height = size;
    image.pixels.assign(static_cast<size_t>(size) * size, kBackground);
    std::mt19937 random(seed);
    // 20 discs of radius 3 to 20 on a grid of cells.
    for (int32_t i = 0; i < 20; ++i) {
        const double r = 3.0 + i * 17.0 / 19.0;
        image.Disc(40.0 + (i % 5) * 90.0, 40.0 + (i / 5) * 80.0, r, kParticle);
    }
    // A ring with a hole, a pair touching at a corner, a U, an arch to the lower border.
    image.Disc(100, 380, 25, kParticle);
    image.Disc(100, 380, 12, kBackground);
    image.Fill(200, 360, 210, 370, kParticle);
    image.Fill(210, 370, 220, 380, kParticle);
    image.Fill(260, 350, 268, 400, kParticle);
    image.Fill(292, 350, 300, 400, kParticle);
    image.Fill(260, 392, 300, 400, kParticle);
    image.Fill(360, 470, 440, 480, kParticle);
    image.Fill(360, 480, 370, size, kParticle);
    image.Fill(430, 480, 440, size, kParticle);
    // Four border particles.
    image.Fill(0, 200, 12, 215, kParticle);
    image.Fill(size - 12, 230, size, 245, kParticle);
    image.Fill(150, 0, 165, 10, kParticle);
    image.Fill(480, size - 9, 495, size, kParticle);
    // 30 specks of one or two pixels.
    std::uniform_int_distribution<int32_t> place(20, size - 21);
    for (int32_t i = 0; i < 30; ++i) {
        const int32_t x = place(random), y = place(random);
        image.Fill(x, y, x + 1 + (i % 2), y + 1, kParticle);
    }
    std::uniform_real_distribution<float> noise(-10.0f, 10.0f);
    for (float& v : image.pixels) v += noise(random);
    return image;
}

// Many particles over a large image, for the benchmarks.
inline SyntheticImage MakeCrowdedImage(int32_t size, int32_t particles, uint32_t seed = 11) {
    SyntheticImage image;
    image.width = image.height = size;
    image.pixels.assign(static_cast<size_t>(size) * size, kBackground);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(4.0, size - 4.0), radius(1.5, 9.0);
    for (int32_t i = 0; i < particles; ++i) image.Disc(place(random), place(random), radius(random), kParticle);
    std::uniform_real_distribution<float> noise(-10.0f, 10.0f);
    for (float& v : image.pixels) v += noise(random);
    return image;
}

}  // namespace grainseek_testing
