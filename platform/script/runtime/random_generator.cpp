#include "platform/script/runtime/random_generator.h"

#include <bit>

#include "platform/script/runtime/date_functions.h"

namespace kestrola::script::runtime {
namespace {

constexpr uint32_t kSeedMask = 0xFFFFFF;
constexpr float kSeedRange = 16777216.0f;

}  // namespace

float RandomGenerator::current() const {
    return static_cast<float>(seed_) / kSeedRange;
}

void RandomGenerator::step() {
    seed_ = (seed_ * 0x43FD43FDu + 0xC39EC3u) & kSeedMask;
}

float RandomGenerator::Rnd(std::optional<float> number) {
    if (number && *number == 0) return current();
    if (number && *number < 0) {
        uint32_t bits = std::bit_cast<uint32_t>(*number);
        seed_ = (bits + (bits >> 24)) & kSeedMask;
    }
    step();
    return current();
}

void RandomGenerator::Randomize(std::optional<double> number) {
    double value = number ? *number : static_cast<double>(Timer());
    uint32_t high = static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32);
    uint32_t mixed = ((high & 0xFFFF) ^ (high >> 16)) << 8;
    seed_ = ((seed_ & 0xFF) | mixed) & kSeedMask;
}

}  // namespace kestrola::script::runtime
