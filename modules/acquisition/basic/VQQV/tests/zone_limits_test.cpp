// The manual zone limits kept in order whatever the user typed.

#include <gtest/gtest.h>

#include <vector>

#include "modules/acquisition/basic/VQQV/zone_limits.h"

namespace {

TEST(ZoneLimits, PairsAreSortedClampedAndSeparated) {
    struct Case {
        const char* what;
        std::vector<int32_t> limits;
        int32_t size;
        std::vector<int32_t> expected;
    };
    // In the crowded case the pairs (8,9), (9,9), (9,9) with size 10 are lowered from the last but
    // one: the middle pair is cut to 8, the first to 7, and the raising pass then changes nothing.
    const Case cases[] = {
        {"zones typed in reverse order", {30, 40, 10, 20}, 256, {10, 20, 30, 40}},
        {"a zone beyond the chip", {5, 25}, 20, {5, 19}},
        {"overlapping zones", {10, 20, 15, 30}, 256, {10, 15, 20, 30}},
        {"zones crowded at the top make room below", {8, 9, 9, 9, 9, 9}, 10, {7, 7, 8, 8, 9, 9}},
        {"a To below its From", {12, 3}, 256, {3, 12}},
        {"limits below the first row", {0, -4}, 256, {1, 1}},
    };
    for (const Case& c : cases) {
        // ArrangeLimits works in place, so each case is copied first.
        std::vector<int32_t> v = c.limits;
        EXPECT_TRUE(vqqv::ArrangeLimits(v, c.size)) << c.what;
        EXPECT_EQ(v, c.expected) << c.what;
    }
}

TEST(ZoneLimits, ACountOrSizeOutOfRangeChangesNothing) {
    std::vector<int32_t> none;
    EXPECT_FALSE(vqqv::ArrangeLimits(none, 256));
    std::vector<int32_t> small = {1, 1};
    // Size 1 would leave the range 1 to 0, which std::clamp does not allow, so the size is tested
    // before any clamping.
    EXPECT_FALSE(vqqv::ArrangeLimits(small, 1));
    EXPECT_EQ(small, (std::vector<int32_t>{1, 1}));
    // 202 values make 101 pairs, one over the limit of 100.
    std::vector<int32_t> many(202, 5);
    EXPECT_FALSE(vqqv::ArrangeLimits(many, 256));
    EXPECT_EQ(many[0], 5);
}

}  // namespace
