// The integration-time probe against detectors that read back at most their
// limit: the limit found, the stored limit kept, and the last time tried.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/acquisition/basic/VQQV/max_time_probe.h"

namespace {

TEST(MaxTimeProbe, FindsTheLastAcceptedTimeBeforeTheFirstRefusedOne) {
    const struct {
        double limit, stored, expected;
    } kCases[] = {
        {55, 0, 55},            // steps of 1: 56 reads back 55, a step away
        {5000, 0, 5001},        // steps of 100: 5 001 reads back within its step
        {2401, 0, 2401},        // 2 501 reads back a whole step away: refused
        {1e9, 0, 100000},       // nothing refused
        {5, 0, 100000},         // the first time, 10, refused
        {5000, 5000, 5000},     // the stored limit holds and the next step above it is refused
        {5000, 4000, 5001},     // a stored limit whose next step is accepted is searched again
        {1e9, 200000, 200000},  // a stored limit past the search's end is kept
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.limit);
        SCOPED_TRACE(c.stored);
        std::vector<double> tried;
        const auto accepted = [&](double value, double tolerance) {
            tried.push_back(value);
            const double back = value > c.limit ? c.limit : value;
            return std::fabs(back - value) < tolerance;
        };
        EXPECT_EQ(vqqv::ProbeMaxTime(accepted, c.stored), c.expected);
        if (c.limit == 1e9 && c.stored == 0) {
            EXPECT_EQ(tried.back(), 99001.0);
        }
    }
}

}  // namespace
