// The copy of a read-out zone: binning with the dark level carried once,
// 16-bit sums that wrap, the first pixel and the point limit, rows of a
// two-dimensional zone, and the bounds of the array and of the buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "modules/acquisition/basic/VQQV/zone_copy.h"

namespace {

using vqqv::CopyZone;
using vqqv::ZoneShape;

TEST(ZoneCopy, BinningFirstPixelAndLimitsGiveTheExpectedPoints) {
    struct Case {
        const char* what;
        ZoneShape shape;
        int32_t dark;
        std::vector<int32_t> expected;  // the first points written
        int64_t count;
    };
    // Row of 16 elements 0..15 (two rows for the 2-D case: 0..31).
    const Case cases[] = {
        {"binning 1 copies as it is", {16, 1, 0, 1, 100, 100}, 0, {0, 1, 2, 3}, 16},
        {"binning 4 carries the dark level once", {16, 1, 0, 4, 100, 100}, 1, {6 - 3, 22 - 3}, 4},
        {"first pixel 5, binning 2", {16, 1, 5, 2, 100, 100}, 0, {11, 15, 19}, 5},
        {"the point limit cuts the row", {16, 1, 0, 1, 100, 3}, 0, {0, 1, 2}, 3},
        {"points per zone cut the row", {16, 1, 0, 1, 2, 100}, 0, {0, 1}, 2},
        {"a first pixel past the row gives nothing", {16, 1, 16, 1, 100, 100}, 0, {}, 0},
        {"two rows give two rows of points", {16, 2, 14, 1, 100, 100}, 0, {14, 15, 30, 31}, 4},
    };
    std::vector<uint16_t> input(32);
    std::iota(input.begin(), input.end(), uint16_t{0});
    for (const Case& c : cases) {
        std::vector<int32_t> out(64, 0xEEEE);
        const int64_t written = CopyZone(input.data(), 32, c.shape, c.dark, out.data(), 64);
        EXPECT_EQ(written, c.count) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(out[i], c.expected[i]) << c.what << " at " << i;
        EXPECT_EQ(out[static_cast<size_t>(c.count)], 0xEEEE)
            << c.what << ": nothing written past the points";
    }
}

TEST(ZoneCopy, SixteenBitSumsWrapAndThirtyTwoBitSumsDoNot) {
    const ZoneShape shape{4, 1, 0, 4, 10, 10};
    const std::vector<uint16_t> small{60000, 60000, 60000, 60000};
    int32_t out16 = 0;
    ASSERT_EQ(CopyZone(small.data(), 4, shape, 100, &out16, 1), 1);
    EXPECT_EQ(out16, (240000 - 300) % 65536);
    const std::vector<uint32_t> wide{60000, 60000, 60000, 60000};
    int32_t out32 = 0;
    ASSERT_EQ(CopyZone(wide.data(), 4, shape, 100, &out32, 1), 1);
    EXPECT_EQ(out32, 240000 - 300);
}

// The frames of a fast series: binned points carry the dark level once,
// 16-bit sums wrap, and a reversed read-out writes from the last point back.
TEST(ZoneCopy, SeriesFramePointsBinWithTheDarkLevelAndReverseWhenAsked) {
    const struct {
        const char* what;
        int32_t p, b, dark;
        bool reversed;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"as they are", 4, 1, 5, false, {1, 2, 3, 4}},
        {"reversed", 4, 1, 5, true, {4, 3, 2, 1}},
        {"binning 2, dark 1", 3, 2, 1, false, {1 + 2 - 1, 3 + 4 - 1, 5 + 6 - 1}},
        {"binning 2, reversed", 3, 2, 1, true, {5 + 6 - 1, 3 + 4 - 1, 1 + 2 - 1}},
        {"binning 3 wraps", 2, 3, 0, false, {static_cast<uint16_t>(1 + 2 + 3), static_cast<uint16_t>(65000 + 600 + 1)}},
    };
    const std::vector<uint16_t> row{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint16_t> high{1, 2, 3, 65000, 600, 1};
    for (const auto& c : cases) {
        std::vector<uint16_t> out(static_cast<size_t>(c.p) + 1, 0xEEEE);
        vqqv::CopyFramePoints((c.b == 3 ? high : row).data(), c.p, c.b, c.dark, out.data(), c.reversed);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << c.what << " at " << i;
        EXPECT_EQ(out[static_cast<size_t>(c.p)], 0xEEEE) << c.what << ": nothing past the points";
    }
}

TEST(ZoneCopy, AnArraySmallerThanItsShapeFailsAndAFullBufferStops) {
    std::vector<uint16_t> input(20, 7);
    std::vector<int32_t> out(40, 0);
    // Two rows of 16 said, 20 elements there: the second row is refused.
    EXPECT_EQ(CopyZone(input.data(), 20, ZoneShape{16, 2, 0, 1, 100, 100}, 0, out.data(), 40), -1);
    // The buffer holds 20: one row of 16 fits, the second does not and is left.
    std::vector<uint16_t> big(64, 7);
    EXPECT_EQ(CopyZone(big.data(), 64, ZoneShape{16, 4, 0, 1, 100, 100}, 0, out.data(), 20), 16);
}

// 16-bit zones as 16-bit points and widened to 32 bits, against a plain sum
// of each point's elements: long rows (the blocks of eight points and the
// rest), every binning up to 5, a first pixel, values near the top so that
// sums wrap, and a dark level.
TEST(ZoneCopy, SixteenBitPointsEqualThePlainSumsInBothWidths) {
    constexpr int32_t width = 203, rows = 3, first = 3, dark = 41;
    std::vector<uint16_t> input(static_cast<size_t>(width) * rows);
    uint32_t seed = 12345;
    for (uint16_t& v : input) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint16_t>(60000 + (seed >> 16) % 5536);
    }
    for (int32_t b = 1; b <= 5; ++b) {
        const ZoneShape shape{width, rows, first, b, 1000, 1000};
        const int32_t p = (width - first) / b;
        std::vector<uint16_t> narrow(static_cast<size_t>(p) * rows + 1, 0xABCD);
        std::vector<int32_t> wide(static_cast<size_t>(p) * rows + 1, -1);
        ASSERT_EQ(CopyZone(input.data(), static_cast<int64_t>(input.size()), shape, dark, narrow.data(),
                           static_cast<int64_t>(narrow.size())),
                  int64_t{p} * rows);
        ASSERT_EQ(CopyZone(input.data(), static_cast<int64_t>(input.size()), shape, dark, wide.data(),
                           static_cast<int64_t>(wide.size())),
                  int64_t{p} * rows);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t i = 0; i < p; ++i) {
                uint32_t sum = 0;
                for (int32_t j = 0; j < b; ++j) sum += input[static_cast<size_t>(r * width + first + i * b + j)];
                const auto expected = static_cast<uint16_t>(sum - static_cast<uint32_t>(dark * (b - 1)));
                const size_t at = static_cast<size_t>(r * p + i);
                ASSERT_EQ(narrow[at], expected) << "binning " << b << ", row " << r << ", point " << i;
                ASSERT_EQ(wide[at], expected) << "binning " << b << ", row " << r << ", point " << i;
            }
        EXPECT_EQ(narrow.back(), 0xABCD) << "binning " << b << ": nothing past the points";
        EXPECT_EQ(wide.back(), -1) << "binning " << b;
    }
}

}  // namespace
