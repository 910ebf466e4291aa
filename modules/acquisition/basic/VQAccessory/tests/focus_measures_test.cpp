// The focus curve, the video contrast and the guard band, apart from the
// program.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modules/acquisition/basic/VQAccessory/focus_measures.h"

namespace {

// Checks that a scan of focus measures yields the right best position, that the measure taken from
// video frames is highest on the sharp one, and that a wavelength range is moved off a laser line
// or refused. The curve tests feed hand-made values and positions to EvaluateFocusCurve, while the
// video tests generate frames with Card, turn them into measures with VideoContrast, and in one
// case pass those on to EvaluateFocusCurve. Nothing is shared between tests, so they can run in
// any order.
struct CurveCase {
    const char* name;
    std::vector<double> values, positions;
    double best, left, right;
};

TEST(FocusCurve, BestAndHalfHeightPositions) {
    // The expected best follows from the steeper flank. For 1, 5, 2 the left slope is 4, and lines
    // of that slope through both outer points, 1 + 4x and 2 - 4(x - 2), meet at x = 1.125. The
    // result is then cut toward zero to a step: 1.125 becomes 1.1, and 0.3 * 1.125 = 0.3375
    // becomes 0.30 with the step 0.05. Left and right follow scan order, so a falling scan has
    // left above right.
    const std::vector<CurveCase> cases = {
        {"three points, not smoothed", {1, 5, 2}, {0, 1, 2}, 1.1, 0, 2},
        {"flat: the middle of the top run", {4, 4, 4, 4, 4}, {0, 1, 2, 3, 4}, 2.0, 0, 4},
        {"maximum at the last point", {1, 2, 3, 4, 9}, {0, 1, 2, 3, 4}, 4.0, 2, 4},
        {"two equal tops apart", {5, 1, 5}, {0, 1, 2}, 1.0, 0, 1},
        {"negative positions round toward zero", {1, 3, 1}, {-13.37, -12.37, -11.37}, -12.3, -13.37, -11.37},
        {"two points: their middle", {1, 2}, {3, 5}, 4.0, 3, 5},
        {"falling scan direction", {1, 2, 8, 2, 1, 1, 1}, {6, 5, 4, 3, 2, 1, 0}, 4.0, 6, 2},
        {"the steeper right side pulls the best left", {2, 5, 1}, {0, 1, 2}, 0.8, 0, 2},
        {"one point", {3}, {7}, 7.0, 7, 7},
        // Peaks far enough apart that the smoothing keeps two equal tops
        // (every smoothed value is exact): the middle between them.
        {"two smoothed tops apart", {0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 7.5, 2, 6},
        // The rounding step follows the mean spacing of the positions.
        {"spacing 0.3 rounds to 0.05", {1, 5, 2}, {0, 0.3, 0.6}, 0.3, 0, 0.6},
        {"spacing 0.15 rounds to 0.02", {1, 5, 2}, {0, 0.15, 0.3}, 0.16, 0, 0.3},
        {"spacing 0.07 rounds to 0.01", {1, 5, 2}, {0, 0.07, 0.14}, 0.07, 0, 0.14},
        {"spacing 0.01 is not rounded", {1, 5, 2}, {0, 0.01, 0.02}, 0.01125, 0, 0.02},
    };
    for (const CurveCase& c : cases) {
        // Curves of more than three points are smoothed in the caller's buffer, so each case works
        // on a copy and the table keeps its raw values.
        std::vector<double> values = c.values;
        double maximum = 0, best = 0, left = 0, right = 0;
        ASSERT_EQ(EvaluateFocusCurve(&maximum, values.data(), c.positions.data(), &best, &left, &right,
                                     static_cast<int32_t>(values.size())),
                  0)
            << c.name;
        // Compared with the table and not with the copy, which may be smoothed by now.
        EXPECT_EQ(maximum, *std::max_element(c.values.begin(), c.values.end())) << c.name;
        EXPECT_NEAR(best, c.best, 1e-9) << c.name;
        // The edges are sampled positions, not interpolated ones. In the row with two smoothed
        // tops, a 9 becomes 2.8125 at its top, 2.109375 one step away and 0.84375 two steps away,
        // so the first samples under half height around the first top lie at 2 and 6.
        EXPECT_DOUBLE_EQ(left, c.left) << c.name;
        EXPECT_DOUBLE_EQ(right, c.right) << c.name;
    }
    double v[3] = {1, 5, 2};
    // The cast is needed because the literal is too large for int32_t and therefore unsigned,
    // while the function returns a signed, here negative, code.
    EXPECT_EQ(EvaluateFocusCurve(nullptr, nullptr, v, nullptr, nullptr, nullptr, 3), static_cast<int32_t>(0x80004005));
    EXPECT_EQ(EvaluateFocusCurve(nullptr, v, nullptr, nullptr, nullptr, nullptr, 3), static_cast<int32_t>(0x80004005));
    // Both arrays are valid here, so the count alone causes the refusal.
    EXPECT_EQ(EvaluateFocusCurve(nullptr, v, v, nullptr, nullptr, nullptr, 0), static_cast<int32_t>(0x80004005))
        << "no points: no curve";
}

// A measure that is no number (NaN, or +inf and -inf meeting in the
// smoothing) gives no curve, and the outputs keep what they held.
TEST(FocusCurve, ASignalThatIsNoNumberIsNoCurve) {
    const double inf = std::numeric_limits<double>::infinity();
    // The first curve has three points and so skips the smoothing; the other two pass through it.
    const std::vector<std::vector<double>> curves = {
        {1, std::nan(""), 2}, {std::nan(""), 1, 5, 2, 1}, {1, inf, -inf, 1}};
    for (const std::vector<double>& curve : curves) {
        std::vector<double> values = curve;
        // Long enough for the longest curve; the shorter ones use only its first entries.
        const std::vector<double> positions = {0, 1, 2, 3, 4};
        // -7 is not among the positions 0 to 4, so a written result could not be mistaken for an
        // untouched output.
        double best = -7, left = -7, right = -7;
        EXPECT_EQ(EvaluateFocusCurve(nullptr, values.data(), positions.data(), &best, &left, &right,
                                     static_cast<int32_t>(values.size())),
                  static_cast<int32_t>(0x80004005));
        EXPECT_EQ(best, -7);
        EXPECT_EQ(left, -7);
        EXPECT_EQ(right, -7);
    }
}

TEST(FocusCurve, MoreThanThreePointsAreSmoothedInPlace) {
    std::vector<double> values = {0, 0, 9, 0, 0};
    const std::vector<double> positions = {0, 1, 2, 3, 4};
    double maximum = 0;
    EvaluateFocusCurve(&maximum, values.data(), positions.data(), nullptr, nullptr, nullptr, 5);
    EXPECT_DOUBLE_EQ(maximum, 9) << "the raw maximum";
    EXPECT_LT(values[2], 9);
    // An end has one neighbour, so it becomes (2 * end + neighbour) / 3: the last pass gives (2 *
    // 0.75 + 2.25) / 3 = 1.25.
    EXPECT_GT(values[0], 0) << "three passes spread the peak to the ends";
    EXPECT_DOUBLE_EQ(values[1], values[3]);
    // Worked by hand: 0 0 9 0 0, then 0 2.25 4.5 2.25 0, then 0.75 2.25
    // 3.375 2.25 0.75, each pass from the values of the one before.
    EXPECT_EQ(values, (std::vector<double>{1.25, 2.15625, 2.8125, 2.15625, 1.25}));
}

// A 8-bit test card (random squares) blurred by a box of radius r.
std::vector<uint8_t> Card(int w, int h, int r) {
    std::vector<uint8_t> sharp(static_cast<size_t>(w * h));
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One value per 4 x 4 pixel square. The factor 1000 keeps squares of different rows
            // apart while the card is under 4000 pixels wide.
            const uint32_t cell = static_cast<uint32_t>((y / 4) * 1000 + x / 4);
            // The unsigned product wraps by definition, so a given size yields the same card on
            // each run.
            seed = cell * 2654435761u;
            sharp[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>((seed >> 13) & 0xFF);
        }
    if (r == 0) return sharp;
    std::vector<uint8_t> out(sharp.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    // Pixels outside the card are left out of both sum and count, so the borders
                    // are not darkened. The centre pixel is always inside, which keeps n above
                    // zero.
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    sum += sharp[static_cast<size_t>(yy * w + xx)];
                    ++n;
                }
            out[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(sum / n);
        }
    return out;
}

TEST(VideoContrast, AScanOverBlurredFramesPeaksAtTheSharpOne) {
    const double z0 = 2.0;
    std::vector<double> values, positions;
    for (int k = -5; k <= 5; ++k) {
        const double z = k;
        // The blur radius is the distance from z0: 7 at z = -5, 0 at z = 2 and 3 at z = 5.
        const auto frame = Card(128, 96, static_cast<int>(std::lround(std::fabs(z - z0))));
        values.push_back(VideoContrast(frame.data(), 128, 96, 1));
        positions.push_back(z);
    }
    double best = 0;
    ASSERT_EQ(EvaluateFocusCurve(nullptr, values.data(), positions.data(), &best, nullptr, nullptr,
                                 static_cast<int32_t>(values.size())),
              0);
    // The curve is smoothed and its two sides are unequally long, so the best may be off by up to
    // one frame spacing.
    EXPECT_NEAR(best, z0, 1.0);
}

TEST(VideoContrast, FormatsAndFlatImages) {
    // 2400 bytes, enough for each size and pixel format tried on it below.
    const std::vector<uint8_t> small(15 * 40 * 4, 77);
    EXPECT_EQ(VideoContrast(small.data(), 15, 40, 4), -2) << "under 16 pixels wide";
    EXPECT_EQ(VideoContrast(small.data(), 40, 15, 1), -2) << "under 16 pixels high";
    EXPECT_EQ(VideoContrast(small.data(), 16, 16, 2), -2) << "no such pixel size";
    const std::vector<uint8_t> uniform(64 * 64 * 4, 200);
    EXPECT_EQ(VideoContrast(uniform.data(), 64, 64, 4), 0) << "no contrast anywhere";
    const auto card = Card(32, 32, 0);
    EXPECT_EQ(VideoContrast(card.data(), 32, 32, 1), 0) << "4 blocks: a tenth of them is none";
    // Colour pixels weigh green twice; a grey RGB32 card matches 4 x the grey one (then / 4, / 16).
    const auto grey = Card(160, 160, 0);
    // The fourth byte of each pixel stays 0, as only the three colour bytes are filled.
    std::vector<uint8_t> rgb(grey.size() * 4);
    for (size_t i = 0; i < grey.size(); ++i) rgb[4 * i] = rgb[4 * i + 1] = rgb[4 * i + 2] = grey[i];
    EXPECT_NEAR(VideoContrast(rgb.data(), 160, 160, 4), VideoContrast(grey.data(), 160, 160, 1), 1.5);
}

TEST(GuardBand, RangesAroundTheLaserLine) {
    struct Case {
        double a, b;
        bool ok;
        double outA, outB;
    };
    // The band reaches 5.1 to either side of 532, hence the edges 526.9 and 537.1. A reversed
    // range comes back in ascending order.
    const std::vector<Case> cases = {
        {530, 600, true, 537.1, 600},  // starts in the band: moved above it
        {520, 540, false, 0, 0},       // spans the band
        {529, 535, false, 0, 0},       // inside it
        {500, 530, true, 500, 526.9},  // ends in the band: moved below it
        {600, 530, true, 537.1, 600},  // given the other way round
        {550, 600, true, 537.1, 600},  // above it: placed from its upper edge
        {400, 500, true, 400, 500},    // below it: kept
    };
    for (const Case& c : cases) {
        // The function moves the range through its arguments, so it gets copies and the messages
        // can still name the range as given.
        double a = c.a, b = c.b;
        EXPECT_EQ(ClearOfGuardBand(a, b, 532, -5), c.ok) << c.a << "-" << c.b;
        // For a refused range only the return value is checked; the zeros in those rows are
        // fillers.
        if (!c.ok) continue;
        EXPECT_NEAR(a, c.outA, 1e-9) << c.a << "-" << c.b;
        EXPECT_NEAR(b, c.outB, 1e-9) << c.a << "-" << c.b;
    }
}

}  // namespace
