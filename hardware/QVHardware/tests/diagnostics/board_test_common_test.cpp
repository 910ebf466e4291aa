// The report pieces every board test uses: the measurement lines in their
// formats, the walk band, the cut of a report text and the descriptions of
// the tests a dispatcher runs unlisted.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "hardware/QVHardware/diagnostics/board_test_common.h"

namespace {

using namespace qvboardtests;

// A format is a count of decimals or the letter x in either case. Hexadecimal keeps the low 16
// bits, so 0x12345 prints 0x2345, and a zero comes out bare, without 0x. A count the formatter
// does not take, such as 9, falls back to six decimals.
TEST(BoardTestCommon, MeasurementLinesKeepTheirFormats) {
    struct Case {
        int32_t format;
        double value;
        const char* reading;
        const char* limits;
    };
    const Case cases[] = {
        {3, 1.23456, "RO 1.235  - PASSED", "Expected Voltage: 1.235   Lower Limit: 1.235  Upper Limit: 1.235"},
        {'X', 0x12345, "RO 0x2345  - PASSED", "Expected Voltage: 0x2345   Lower Limit: 0x2345  Upper Limit: 0x2345"},
        // Hexadecimal truncates toward zero; a value that is not a number prints 0.
        {'x', std::numeric_limits<double>::quiet_NaN(), "RO 0  - PASSED",
         "Expected Voltage: 0   Lower Limit: 0  Upper Limit: 0"},
        {9, 0.5, "RO 0.500000  - PASSED",
         "Expected Voltage: 0.500000   Lower Limit: 0.500000  Upper Limit: 0.500000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadingLine(c.format, "RO", c.value, " - PASSED"), c.reading) << c.format;
        // One value goes in as expected, lower and upper, so a single row checks that all three
        // fields share the format.
        EXPECT_EQ(LimitLine(c.format, "Voltage", c.value, c.value, c.value), c.limits) << c.format;
    }
}

TEST(BoardTestCommon, AMeasurementPassesWithinItsInclusiveLimitsOnly) {
    struct Case {
        double reading;
        HRESULT result;
        const char* readingLine;
    };
    const Case cases[] = {
        {1.0, S_OK, "Counts Convert to a Voltage of 1.000    - PASSED"},
        {1.1, S_OK, "Counts Convert to a Voltage of 1.100    - PASSED"},  // on the upper limit
        {1.2, E_FAIL, "Counts Convert to a Voltage of 1.200   +++ FAILED"},
        {std::nan(""), E_FAIL, "Counts Convert to a Voltage of nan   +++ FAILED"},
    };
    for (const Case& c : cases) {
        // The text "NULL", not a null pointer, asks for the default wording of label and quantity.
        // The last two arguments are separate formats: three decimals for the reading, two for the
        // limits.
        const Measurement m = Measure(c.reading, 1.0, 0.9, 1.1, "NULL", "NULL", 3, 2);
        EXPECT_EQ(m.result, c.result) << c.reading;
        EXPECT_EQ(m.readingLine, c.readingLine);
        EXPECT_EQ(m.limitLine, "Expected Voltage: 1.00   Lower Limit: 0.90  Upper Limit: 1.10");
    }
    // A band of a single point still passes its own value. A space is added after the label, so
    // "Gain: " ends up with two before the 5.
    const Measurement named = Measure(5, 5, 5, 5, "Gain: ", "Gain", 0, 0);
    EXPECT_EQ(named.readingLine, "Gain:  5    - PASSED");
    EXPECT_EQ(named.limitLine, "Expected Gain: 5   Lower Limit: 5  Upper Limit: 5");
}

// Within the edge the half width stays 0.025 V whatever the edge is: 0.4 with an edge of 0.5 gives
// 0.375 to 0.425, where 2.5 % would give 0.39 to 0.41. The edge is held against the size of the
// voltage, so -2.0 lies beyond 0.05.
TEST(BoardTestCommon, TheWalkBandIsProportionalBeyondItsEdgeAndFixedWithin) {
    struct Case {
        double expected, edge, lower, upper;
    };
    const Case cases[] = {
        {2.0, 0.05, 1.95, 2.05},     // 2.5 % either side
        {-2.0, 0.05, -2.05, -1.95},  // the lower limit the more negative
        {0.04, 0.05, 0.015, 0.065},  // within the edge: 0.025 V either side
        {0.4, 0.5, 0.375, 0.425},
    };
    for (const Case& c : cases) {
        double lower = 0, upper = 0;
        WalkBand(c.expected, c.edge, &lower, &upper);
        EXPECT_NEAR(lower, c.lower, 1e-12) << c.expected;
        EXPECT_NEAR(upper, c.upper, 1e-12) << c.expected;
    }
}

TEST(BoardTestCommon, AReportTextIsCutToItsCapacity) {
    const std::string long_(300, 'a');
    // The capacity counts the terminating zero, so 16 leaves 15 characters.
    EXPECT_EQ(text<16>("%s", long_.c_str()), std::string(15, 'a'));
    EXPECT_EQ(text("%s", long_.c_str()), long_);
    EXPECT_EQ(text("Pass %u of %s", 3u, "four"), "Pass 3 of four");
}

TEST(BoardTestCommon, AnUnlistedTestIsDescribedAndAnyOtherKeepsTheListedAnswer) {
    static constexpr std::pair<int32_t, const char16_t*> unlisted[] = {{8, u"Motor Tests"},
                                                                       {12, u"Analog Tests"}};
    kestrola::com::BSTR board = nullptr, test = nullptr;
    // The first argument is the answer of the listed look-up: a number found in the table turns it
    // into S_OK, while 9 below gets it back unchanged.
    EXPECT_EQ(DescribeUnlistedTest(E_INVALIDARG, 12, u"Main Board", unlisted, &board, &test), S_OK);
    // A null must stop the test here, because building a string from a null pointer is undefined.
    ASSERT_NE(board, nullptr);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(std::u16string(board), u"Main Board");
    EXPECT_EQ(std::u16string(test), u"Analog Tests");
    kestrola::com::SysFreeString(board);
    kestrola::com::SysFreeString(test);
    // Either description may be left out.
    test = nullptr;
    EXPECT_EQ(DescribeUnlistedTest(E_INVALIDARG, 8, u"Main Board", unlisted, nullptr, &test), S_OK);
    EXPECT_EQ(std::u16string(test), u"Motor Tests");
    kestrola::com::SysFreeString(test);
    // Cleared again so that the last check proves the unmatched call wrote nothing, instead of
    // seeing the pointer just freed.
    test = nullptr;
    EXPECT_EQ(DescribeUnlistedTest(E_INVALIDARG, 9, u"Main Board", unlisted, nullptr, &test), E_INVALIDARG);
    EXPECT_EQ(test, nullptr);
}

}  // namespace
