#include <gtest/gtest.h>

#include <cmath>

#include "platform/script/runtime/conversion_functions.h"
#include "platform/script/runtime/math_functions.h"

namespace kestrola::script::runtime {
namespace {

TEST(Conversions, WholeNumbersRoundHalfToEven) {
    struct Case {
        double value;
        int32_t rounded;
    } cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},    {3.5, 4},    {-0.5, 0},
                 {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-3.7, -4}};
    for (const auto& c : cases) {
        EXPECT_EQ(CInt(c.value).value(), c.rounded) << c.value;
        EXPECT_EQ(CLng(c.value).value(), c.rounded) << c.value;
    }
    EXPECT_EQ(CByte(254.5).value(), 254);
}

TEST(Conversions, RangesOverflow) {
    EXPECT_EQ(CInt(32767.4).value(), 32767);
    EXPECT_EQ(CInt(32767.5).errorNumber(), 6);
    EXPECT_EQ(CInt(-32768.5).value(), -32768);
    EXPECT_EQ(CInt(-32768.6).errorNumber(), 6);
    EXPECT_EQ(CLng(2147483647.0).value(), 2147483647);
    EXPECT_EQ(CLng(2147483647.5).errorNumber(), 6);
    EXPECT_EQ(CLng(-2147483648.0).value(), INT32_MIN);
    EXPECT_EQ(CLng(NAN).errorNumber(), 6);
    EXPECT_EQ(CByte(-0.6).errorNumber(), 6);
    EXPECT_EQ(CByte(-0.5).value(), 0);
    EXPECT_EQ(CByte(255.5).errorNumber(), 6);
    EXPECT_EQ(CSng(1e39).errorNumber(), 6);
    EXPECT_FLOAT_EQ(CSng(0.1).value(), 0.1f);
}

TEST(Conversions, CurrencyKeepsFourDecimals) {
    EXPECT_EQ(CCur(1.23456).value(), 12346);
    EXPECT_EQ(CCur(0.00005).value(), 0);  // half to even
    EXPECT_EQ(CCur(0.75).value(), 7500);
    EXPECT_EQ(CCur(-12.5).value(), -125000);
    EXPECT_TRUE(CCur(922337203685477.0).ok());
    EXPECT_EQ(CCur(1e15).errorNumber(), 6);
    EXPECT_DOUBLE_EQ(currencyToDouble(12345), 1.2345);
}

TEST(Conversions, HexAndOctal) {
    EXPECT_EQ(Hex(255).value(), u"FF");
    EXPECT_EQ(Hex(0).value(), u"0");
    EXPECT_EQ(Hex(-1).value(), u"FFFFFFFF");
    EXPECT_EQ(Hex(459.5).value(), u"1CC");  // 460 after rounding
    EXPECT_EQ(Hex(4294967296.0).errorNumber(), 6);
    EXPECT_EQ(HexOfInteger(-1), u"FFFF");
    EXPECT_EQ(Oct(8).value(), u"10");
    EXPECT_EQ(Oct(-1).value(), u"37777777777");
    EXPECT_EQ(OctOfInteger(-1), u"177777");
}

TEST(MathFunctions, IntFixAndRound) {
    EXPECT_EQ(Int(-8.4), -9);
    EXPECT_EQ(Fix(-8.4), -8);
    EXPECT_EQ(Int(8.9), 8);
    EXPECT_EQ(Fix(8.9), 8);
    struct Case {
        double value;
        int32_t digits;
        double rounded;
    } cases[] = {
        {2.5, 0, 2},
        {3.5, 0, 4},
        {-2.5, 0, -2},
        {0.5, 0, 0},
        {1.5, 0, 2},
        {0.125, 2, 0.12},
        {0.135, 2, 0.14},
        {2.675, 2, 2.68},
        {1.2345, 3, 1.234},
        {1.23451, 3, 1.235},
        {3.14159, 4, 3.1416},
        {0.4, 0, 0},
        {0.6, 0, 1},
        {0.0006, 3, 0.001},
        {0.0004, 3, 0},
        {9.995, 2, 10},
        {123.456, 10, 123.456},
        {-0.125, 2, -0.12},
        {1e20, 2, 1e20},
        {99.5, 0, 100},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Round(c.value, c.digits).value(), c.rounded) << c.value << " " << c.digits;
    }
    EXPECT_EQ(Round(1.5, -1).errorNumber(), 5);
}

TEST(MathFunctions, DomainErrors) {
    EXPECT_EQ(Sqr(-1).errorNumber(), 5);
    EXPECT_DOUBLE_EQ(Sqr(16).value(), 4);
    EXPECT_EQ(Log(0).errorNumber(), 5);
    EXPECT_EQ(Log(-1).errorNumber(), 5);
    EXPECT_DOUBLE_EQ(Log(std::exp(2.0)).value(), 2);
    EXPECT_EQ(Exp(710).errorNumber(), 6);
    EXPECT_DOUBLE_EQ(Exp(0).value(), 1);
    EXPECT_EQ(Sgn(-3), -1);
    EXPECT_EQ(Sgn(0), 0);
    EXPECT_EQ(Sgn(2), 1);
    EXPECT_DOUBLE_EQ(Abs(-2.5), 2.5);
    EXPECT_DOUBLE_EQ(Atn(1) * 4, 3.141592653589793);
}

}  // namespace
}  // namespace kestrola::script::runtime
