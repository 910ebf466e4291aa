// The montage placement solver's vectors: the trimmed stretch, the couples'
// translations and the edge gains, in float as the solver keeps them.

#include <gtest/gtest.h>

#include <cmath>

#include "modules/acquisition/plugins/VQVideoTreatment/montage_solver.h"

namespace {

using montage::Couple;
using montage::FramePlacement;

Couple X(float shift, float weight) {
    Couple c;
    c.shiftX = shift;
    c.weight = weight;
    c.flags = 1;  // the overlap at the first frame's high-x edge
    c.first = 0;
    c.second = 1;
    return c;
}

TEST(MontageSolver, TheStretchTrimsByWeight) {
    // Weights 1, 2, 3, 4: keep 3 removes weight 1, then 4 and 2 go; m is half of -shift of weight 3.
    const std::vector<Couple> four = {X(8, 1), X(4, 2), X(6, 3), X(2, 4)};
    ASSERT_TRUE(montage::EstimateScaleCorrection(four, 0).has_value());
    EXPECT_FLOAT_EQ(*montage::EstimateScaleCorrection(four, 0), -6.0f / 2);
    // Three: the lowest goes, the others are averaged by weight.
    const std::vector<Couple> three = {X(2, 1), X(4, 2), X(8, 2)};
    EXPECT_FLOAT_EQ(*montage::EstimateScaleCorrection(three, 0), -(4 * 2 + 8 * 2) / (2.0f * 4));
    // Equal lowest weights: the first entry is the one removed.
    const std::vector<Couple> ties = {X(10, 1), X(20, 1), X(30, 5)};
    EXPECT_FLOAT_EQ(*montage::EstimateScaleCorrection(ties, 0), -(20 * 1 + 30 * 5) / (2.0f * 6));
    // Otherwise the later of the two.
    const std::vector<Couple> later = {X(30, 5), X(10, 1), X(20, 1)};
    EXPECT_FLOAT_EQ(*montage::EstimateScaleCorrection(later, 0), -(30 * 5 + 10 * 1) / (2.0f * 6));
    EXPECT_FALSE(montage::EstimateScaleCorrection(four, 1).has_value());  // nothing along y
}

// Only a weight above 0 counts: a couple whose weight is no number (a
// measurement over unmeasured pixels) is left out like one of weight 0, and
// neither the stretch nor any frame's correction or gains become NaN.
TEST(MontageSolver, ACoupleWhoseWeightIsNoNumberCountsForNothing) {
    const float nan = std::nanf("");
    Couple bad = X(50, nan);
    bad.ratioX = 3;
    for (float weight : {nan, 0.0f, -1.0f}) {
        SCOPED_TRACE(weight);
        bad.weight = weight;
        const std::vector<Couple> couples = {X(2, 4), bad, X(6, 4)};
        ASSERT_TRUE(montage::EstimateScaleCorrection(couples, 0).has_value());
        EXPECT_FLOAT_EQ(*montage::EstimateScaleCorrection(couples, 0), -(2 * 4 + 6 * 4) / (2.0f * 8));
        const std::vector<Couple> alone = {bad};
        EXPECT_FALSE(montage::EstimateScaleCorrection(alone, 0).has_value());
        for (const bool finalForm : {false, true}) {
            std::vector<FramePlacement> placements(2);
            montage::ApplyCouples(placements, alone, montage::MATCH_ABSOLUTE_RANGE | montage::MATCH_EDGE_GAINS, 1,
                                  finalForm);
            for (const FramePlacement& p : placements)
                for (float v : {p.startX, p.startY, p.endX, p.endY, p.gainLowX, p.gainLowY, p.gainHighX, p.gainHighY})
                    EXPECT_EQ(v, 0.0f) << finalForm;
        }
    }
}

TEST(MontageSolver, ACoupleMovesBothFramesTowardsEachOther) {
    std::vector<FramePlacement> placements(2);
    Couple c = X(2.0f, 5);
    c.flags = 0;  // the translation needs no edge
    montage::ApplyCouples(placements, {c}, montage::MATCH_ABSOLUTE_RANGE, 0, false);
    EXPECT_FLOAT_EQ(placements[0].startX, 1.0f);
    EXPECT_FLOAT_EQ(placements[0].endX, 1.0f);
    EXPECT_FLOAT_EQ(placements[1].startX, -1.0f);
    EXPECT_FLOAT_EQ(placements[1].endX, -1.0f);
}

TEST(MontageSolver, EdgeGains) {
    float gains[4] = {7, 7, 7, 7};
    // Only the high-x edge: it gets the mean ratio, the others keep theirs.
    const float r1[4] = {0, 0, 2.4f, 0}, w1[4] = {0, 0, 2, 0};
    montage::BalanceGains(r1, w1, gains);
    EXPECT_FLOAT_EQ(gains[2], 1.2f);
    EXPECT_FLOAT_EQ(gains[0], 7);
    // Adjacent low x and high y with means 1.21 and 1.1.
    const float r2[4] = {1.21f, 0, 0, 1.1f}, w2[4] = {1, 0, 0, 1};
    montage::BalanceGains(r2, w2, gains);
    const double e = static_cast<double>(0.667f);
    EXPECT_FLOAT_EQ(gains[0], static_cast<float>(std::pow(static_cast<float>(1.21f * 1.21f / 1.1f), e)));
    EXPECT_NEAR(gains[3], 1.0f, 1e-6);
    // All four: the product is kept and each pair balanced.
    const float r4[4] = {1.1f, 0.9f, 1.2f, 0.8f}, w4[4] = {1, 1, 1, 1};
    montage::BalanceGains(r4, w4, gains);
    EXPECT_NEAR(gains[0] * gains[2], gains[1] * gains[3], 1e-5);
    // Each pair is scaled to the fourth root of the product of the four means.
    const float p = static_cast<float>(std::pow(1.1f * 0.9f * 1.2f * 0.8f, 0.25));
    const float t = std::sqrt(p / (1.1f * 1.2f)), u = std::sqrt(p / (0.9f * 0.8f));
    const float four[4] = {1.1f * t, 0.9f * u, 1.2f * t, 0.8f * u};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(gains[k], four[k]) << k;
    // Two opposite sides keep their means; no side writes nothing.
    float kept[4] = {7, 7, 7, 7};
    const float r5[4] = {0, 1.5f, 0, 0.5f}, w5[4] = {0, 1, 0, 1}, none[4] = {0, 0, 0, 0};
    montage::BalanceGains(r5, w5, kept);
    EXPECT_FLOAT_EQ(kept[1], 1.5f);
    EXPECT_FLOAT_EQ(kept[3], 0.5f);
    EXPECT_FLOAT_EQ(kept[0], 7);
    montage::BalanceGains(none, none, kept);
    EXPECT_FLOAT_EQ(kept[1], 1.5f);
    EXPECT_FLOAT_EQ(kept[2], 7);
    // A ratio of 0 adds nothing to the gains but counts for the translation.
    std::vector<FramePlacement> placements(2);
    Couple c = X(2.0f, 1);
    montage::ApplyCouples(placements, {c}, montage::MATCH_ABSOLUTE_RANGE | montage::MATCH_EDGE_GAINS, 0, false);
    EXPECT_FLOAT_EQ(placements[0].gainHighX, 0.0f);
    EXPECT_FLOAT_EQ(placements[0].startX, 1.0f);
}

TEST(MontageSolver, ThreeSidesBalanceTheSideAcrossTheMissingOne) {
    // The side opposite the missing one against the pair across it; the
    // missing side gets the inverse; the pair keeps its means.
    const struct {
        int missing, across, a, b;
    } cases[] = {{3, 1, 0, 2}, {2, 0, 1, 3}, {1, 3, 0, 2}, {0, 2, 1, 3}};
    const float means[4] = {1.2f, 1.5f, 0.8f, 0.9f};
    for (const auto& c : cases) {
        float r[4], w[4], gains[4] = {7, 7, 7, 7};
        for (int k = 0; k < 4; ++k) {
            r[k] = k == c.missing ? 0 : means[k] * 2;
            w[k] = k == c.missing ? 0 : 2;
        }
        montage::BalanceGains(r, w, gains);
        const float g = means[c.across] / std::sqrt(means[c.a] * means[c.b]);
        EXPECT_NEAR(gains[c.across], g, 1e-6) << c.missing;
        EXPECT_NEAR(gains[c.missing], 1 / g, 1e-6) << c.missing;
        EXPECT_FLOAT_EQ(gains[c.a], means[c.a]) << c.missing;
        EXPECT_FLOAT_EQ(gains[c.b], means[c.b]) << c.missing;
    }
}

TEST(MontageSolver, TheStretchReplacesTheFirstFormAndTheFinalFormMultipliesTheGains) {
    // Two couples along x, one along y: the stretch is written into every
    // record, replacing what it held, and the translation adds to it.
    Couple a = X(4.0f, 1), b = X(4.0f, 1);
    b.first = 1;
    b.second = 2;
    Couple y;
    y.shiftY = 6.0f;
    y.weight = 1;
    y.flags = 8;  // the second frame's high-y edge
    y.first = 0;
    y.second = 2;
    std::vector<FramePlacement> placements(3);
    for (auto& p : placements) p.startX = p.endY = 99;
    montage::ApplyCouples(placements, {a, b, y}, 0, 1.0f, false);
    for (const auto& p : placements) {
        EXPECT_FLOAT_EQ(p.startX, -2.0f);
        EXPECT_FLOAT_EQ(p.endX, 2.0f);
        EXPECT_FLOAT_EQ(p.startY, 3.0f);
        EXPECT_FLOAT_EQ(p.endY, -3.0f);
    }
    // With Scale 0 nothing is stretched; the translation still adds.
    montage::ApplyCouples(placements, {a}, montage::MATCH_ABSOLUTE_RANGE, 0, false);
    EXPECT_FLOAT_EQ(placements[0].startX, -2.0f + 2.0f);
    EXPECT_FLOAT_EQ(placements[1].endX, 2.0f - 2.0f);

    // The final form translates without the flag, writes no stretch and
    // multiplies the gains by the balanced ones (1 where no side is measured).
    std::vector<FramePlacement> fin(2);
    for (auto& p : fin) p.gainLowX = p.gainLowY = p.gainHighX = p.gainHighY = 2.0f;
    Couple g = X(2.0f, 1);
    g.ratioX = 1.5f;
    montage::ApplyCouples(fin, {g}, montage::MATCH_EDGE_GAINS, 1.0f, true);
    EXPECT_FLOAT_EQ(fin[0].startX, 1.0f);
    EXPECT_FLOAT_EQ(fin[1].endX, -1.0f);
    EXPECT_FLOAT_EQ(fin[0].gainHighX, 2.0f * 1.5f);   // first frame, high x
    EXPECT_FLOAT_EQ(fin[1].gainLowX, 2.0f / 1.5f);    // second frame, low x
    EXPECT_FLOAT_EQ(fin[0].gainLowX, 2.0f);
    EXPECT_FLOAT_EQ(fin[1].gainHighY, 2.0f);
}

}  // namespace
