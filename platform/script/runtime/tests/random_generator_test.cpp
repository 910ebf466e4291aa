#include "platform/script/runtime/random_generator.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrola::script::runtime {
namespace {

TEST(RandomGenerator, UnseededSequenceStartsAsTheLanguageDoes) {
    RandomGenerator rng;
    EXPECT_FLOAT_EQ(rng.Rnd(0.0f), 327680.0f / 16777216.0f);
    EXPECT_FLOAT_EQ(rng.Rnd(), 0.7055475f);
    EXPECT_FLOAT_EQ(rng.Rnd(), 0.533424f);
    EXPECT_FLOAT_EQ(rng.Rnd(1.0f), 0.5795186f);
    EXPECT_FLOAT_EQ(rng.Rnd(0.0f), 0.5795186f);  // repeats the last number
}

TEST(RandomGenerator, NegativeArgumentRestartsTheSameSequence) {
    RandomGenerator a;
    RandomGenerator b;
    b.Rnd();
    b.Rnd();
    EXPECT_FLOAT_EQ(a.Rnd(-1.0f), 0.224007f);
    EXPECT_FLOAT_EQ(b.Rnd(-1.0f), 0.224007f);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Rnd(), b.Rnd());
    EXPECT_NE(a.Rnd(-2.0f), a.Rnd(-1.0f));
}

TEST(RandomGenerator, RandomizeWithSeedAfterRestartRepeats) {
    auto sequence = [](double seed) {
        RandomGenerator rng;
        rng.Rnd(-1.0f);
        rng.Randomize(seed);
        std::vector<float> values;
        for (int i = 0; i < 5; ++i) values.push_back(rng.Rnd());
        return values;
    };
    EXPECT_EQ(sequence(42), sequence(42));
    EXPECT_NE(sequence(42), sequence(43));
    // The seed keeps its low byte and takes the mixed high word of the Double.
    RandomGenerator rng;
    rng.Randomize(1.0);  // high word 0x3FF00000 -> (0x0000 ^ 0x3FF0) << 8
    EXPECT_EQ(rng.seed(), (0x50000u & 0xFFu) | (0x3FF0u << 8));
}

TEST(RandomGenerator, ValuesStayInUnitInterval) {
    RandomGenerator rng;
    rng.Randomize();
    for (int i = 0; i < 10000; ++i) {
        float v = rng.Rnd();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
}

}  // namespace
}  // namespace kestrola::script::runtime
