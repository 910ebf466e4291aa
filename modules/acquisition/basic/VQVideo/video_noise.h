#pragma once
// The noise of simulated video: uniform words in 0..32767 and the shift each
// word gives a byte, v * w / 32767 - v / 2 (integer division), the byte kept
// in 0..255. Both are written for the vectoriser (video_noise.cpp is built
// with -O3).

#include <cstddef>
#include <cstdint>

// Eight xorshift32 sequences side by side (seeded by splitmix64 from the
// system's random device); each step gives two words from bits 0-14 and
// 16-30 of every lane.
class VQNoiseSource {
public:
    static constexpr size_t kStep = 16;  // words a step
    VQNoiseSource();
    // n words, n a multiple of kStep.
    void Fill(uint16_t* words, size_t n);

private:
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    Lanes m_A, m_B;
};

// to[k] = clamp(from[k] + v * words[k] / 32767 - v / 2, 0, 255).
void VQAddNoise(const uint8_t* from, const uint16_t* words, uint8_t* to, size_t n, int32_t v);
