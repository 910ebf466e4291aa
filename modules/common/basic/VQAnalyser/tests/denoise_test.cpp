// The denoise filter on its own: its passes and its single-point spike rule,
// which the filter service cannot reach one by one. The filter's sources are
// built into the test program, as the module keeps its symbols to itself.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "modules/common/basic/VQAnalyser/local_fit.h"

namespace {

constexpr int32_t kDenoisePoints = 120, kDenoiseHalfWidth = 7;
constexpr double kDenoiseStrength = 1.0;

// A flat baseline with alternating noise of one count, and spikes of 900
// counts at the given points.
std::vector<float> SpikedBaseline(std::initializer_list<int32_t> spikes = {}) {
    std::vector<float> y(kDenoisePoints);
    for (int32_t i = 0; i < kDenoisePoints; ++i) y[i] = 100.0f + (i % 2 ? 1.0f : -1.0f);
    for (const int32_t spike : spikes) y[static_cast<size_t>(spike)] += 900.0f;
    return y;
}

std::vector<float> Denoised(std::vector<float> y, bool removeSpikes, int32_t passes) {
    Denoise(y.data(), kDenoisePoints, removeSpikes, kDenoiseStrength, passes, kDenoiseHalfWidth);
    return y;
}

// Points 2 to n - 4 are tested: a spike there is replaced by the mean of its
// neighbours before the walks. Points 0, 1 and the last three are never
// tested, and no neighbour of theirs meets the rule either, so switching the
// removal on changes nothing. Two spikes one point apart each meet the rule
// on one side only (the other side jumps by as much), so both stay.
TEST(Denoise, SinglePointSpikesAreReplacedOnlyInsideThePiece) {
    const struct {
        int32_t spike, second;  // second: -1 for none
        bool replaced;
    } cases[] = {{60, -1, true},
                 {2, -1, true},
                 {kDenoisePoints - 4, -1, true},
                 {0, -1, false},
                 {1, -1, false},
                 {kDenoisePoints - 3, -1, false},
                 {kDenoisePoints - 2, -1, false},
                 {kDenoisePoints - 1, -1, false},
                 {60, 62, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("spike at " + std::to_string(c.spike) + " and " + std::to_string(c.second));
        const std::vector<float> input =
            c.second < 0 ? SpikedBaseline({c.spike}) : SpikedBaseline({c.spike, c.second});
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

// A noiseless parabola running into noise: no first-scan window passes on
// the parabola, so its points are reached only by the walk's narrowing fits
// and the edge extrapolation, whose parabola through the model value of its
// centre fits exact data exactly. The 40 points at the end come back as they
// were, on the left edge and mirrored on the right.
TEST(Denoise, ASmoothStretchAtAnEdgeIsKeptByTheWalkAndTheEdgeExtrapolation) {
    constexpr int32_t kPoints = 140, kSmooth = 80, kChecked = 40;
    std::vector<float> left(kPoints);
    for (int32_t i = 0; i < kPoints; ++i)
        left[static_cast<size_t>(i)] = i < kSmooth ? 100.0f + 0.01f * float((i - kSmooth) * (i - kSmooth))
                                                   : 100.0f + (i % 2 ? 1.0f : -1.0f);
    const std::vector<float> right(left.rbegin(), left.rend());
    for (const bool atLeft : {true, false}) {
        SCOPED_TRACE(atLeft ? "left edge" : "right edge");
        const std::vector<float>& input = atLeft ? left : right;
        std::vector<float> y = input;
        Denoise(y.data(), kPoints, false, kDenoiseStrength, 1, kDenoiseHalfWidth);
        for (int32_t k = 0; k < kChecked; ++k) {
            const auto i = static_cast<size_t>(atLeft ? k : kPoints - 1 - k);
            EXPECT_NEAR(y[i], input[i], 1e-3) << "point " << i;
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
    for (const std::vector<float>& input : {SpikedBaseline({60}), NoisyWithSpikes()}) {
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
