// The denoise filter on its own: its passes and its single-point spike rule,
// which the filter service cannot reach one by one. The filter's sources are
// built into the test program, as the module keeps its symbols to itself.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/common/basic/VQAnalyser/local_fit.h"

namespace {

constexpr int32_t kDenoisePoints = 120, kDenoiseHalfWidth = 7;
constexpr double kDenoiseStrength = 1.0;

// A flat baseline with alternating noise of one count, and a spike of 900
// counts at `spike` (none when negative).
std::vector<float> SpikedBaseline(int32_t spike) {
    std::vector<float> y(kDenoisePoints);
    for (int32_t i = 0; i < kDenoisePoints; ++i) y[i] = 100.0f + (i % 2 ? 1.0f : -1.0f);
    if (spike >= 0) y[spike] += 900.0f;
    return y;
}

std::vector<float> Denoised(std::vector<float> y, bool removeSpikes, int32_t passes) {
    Denoise(y.data(), kDenoisePoints, removeSpikes, kDenoiseStrength, passes, kDenoiseHalfWidth);
    return y;
}

// Points 2 to n - 4 are tested: a spike there is replaced by the mean of its
// neighbours before the walks. Points 0, 1 and the last three are never
// tested, and no neighbour of theirs meets the rule either, so switching the
// removal on changes nothing.
TEST(Denoise, SinglePointSpikesAreReplacedOnlyInsideThePiece) {
    const struct {
        int32_t spike;
        bool replaced;
    } cases[] = {{60, true},           {2, true},           {kDenoisePoints - 4, true},
                 {0, false},           {1, false},          {kDenoisePoints - 3, false},
                 {kDenoisePoints - 2, false}, {kDenoisePoints - 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("spike at " + std::to_string(c.spike));
        const std::vector<float> input = SpikedBaseline(c.spike);
        const std::vector<float> kept = Denoised(input, false, 1);
        const std::vector<float> removed = Denoised(input, true, 1);
        if (c.replaced) {
            EXPECT_GT(kept[c.spike], 200.0f);
            EXPECT_NEAR(removed[c.spike], 100.0f, 5.0f);
        } else {
            EXPECT_EQ(removed, kept);
        }
    }
}

// Noise of deviation about three counts around 100 with four spikes of 20 to
// 80 counts, from a fixed generator.
std::vector<float> NoisyWithSpikes() {
    uint32_t state = 2;
    auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1 << 24);
    };
    std::vector<float> y(kDenoisePoints);
    for (float& v : y) {
        double sum = 0;
        for (int32_t k = 0; k < 12; ++k) sum += uniform();
        v = static_cast<float>(100 + 3 * (sum - 6));
    }
    for (int32_t k = 0; k < 4; ++k) {
        const auto at = static_cast<size_t>(uniform() * kDenoisePoints);
        y[at] += static_cast<float>(20 + uniform() * 60);
    }
    return y;
}

// Each pass works on the output of the one before, the spike rule in the
// first pass only: three passes give what one pass with the rule and two
// without give, and without the rule what three single passes give. A piece
// in which no window passes the noise test is returned unchanged.
TEST(Denoise, LaterPassesRepeatTheFirstWithoutTheSpikeRule) {
    for (const std::vector<float>& input : {SpikedBaseline(60), NoisyWithSpikes()}) {
        EXPECT_EQ(Denoised(input, true, 3), Denoised(Denoised(input, true, 1), false, 2));
        EXPECT_EQ(Denoised(input, false, 3),
                  Denoised(Denoised(Denoised(input, false, 1), false, 1), false, 1));
        const std::vector<float> once = Denoised(input, true, 1);
        EXPECT_NE(once, input);
        for (const float v : once) EXPECT_NEAR(v, 100.0f, 60.0f);
    }
    std::vector<float> line(kDenoisePoints);
    for (int32_t i = 0; i < kDenoisePoints; ++i) line[i] = 10.0f + 0.25f * i;
    EXPECT_EQ(Denoised(line, true, 3), line);
}

}  // namespace
