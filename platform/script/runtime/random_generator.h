#pragma once
// Rnd and Randomize. The generator is the language's 24-bit linear
// congruential one:
//     seed = (seed * 0x43FD43FD + 0xC39EC3) mod 2^24,   Rnd = seed / 2^24
// starting from seed 0x50000, so an unseeded run begins 0.7055475, 0.533424 ...
//   Rnd(x > 0) or Rnd()  the next number
//   Rnd(0)               the number last given (seed / 2^24)
//   Rnd(x < 0)           restarts from x: the 32 bits b of x as a Single give
//                        seed = (b + (b >> 24)) mod 2^24, then steps once, so
//                        the same x always gives the same number and sequence
//   Randomize(n)         keeps the seed's low byte and sets its upper 16 bits
//                        to the XOR of the two halves of the high 32 bits of n
//                        as a Double; without n it uses Timer
// Each script engine owns one generator.

#include <cstdint>
#include <optional>

namespace kestrola::script::runtime {

class RandomGenerator {
public:
    float Rnd(std::optional<float> number = std::nullopt);
    void Randomize(std::optional<double> number = std::nullopt);

    uint32_t seed() const { return seed_; }

private:
    float current() const;
    void step();

    uint32_t seed_ = 0x50000;
};

}  // namespace kestrola::script::runtime
