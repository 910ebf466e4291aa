#include "platform/script/runtime/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/script/runtime/tests/two_readers.h"

namespace kestrola::script::runtime {
namespace {

TEST(NumberText, DoubleTextAsCStrGivesIt) {
    struct Case {
        double value;
        const char16_t* text;
    } cases[] = {
        {0.0, u"0"},
        {-0.0, u"0"},
        {1.0, u"1"},
        {-2.5, u"-2.5"},
        {1e20, u"1E+20"},
        {1.5e20, u"1.5E+20"},
        {0.1 + 0.2, u"0.3"},
        {1.0 / 3.0, u"0.333333333333333"},
        {2.0 / 3.0, u"0.666666666666667"},
        {123456789012345.0, u"123456789012345"},
        {1e15, u"1E+15"},
        {1234567890123456.0, u"1.23456789012346E+15"},
        {0.0001, u"0.0001"},
        {0.00001, u"1E-05"},
        {-1.25e-7, u"-1.25E-07"},
        {1e100, u"1E+100"},
        {3.14159265358979, u"3.14159265358979"},
        {100.0, u"100"},
        {1e-300, u"1E-300"},
    };
    for (const auto& c : cases) EXPECT_EQ(doubleText(c.value), c.text) << c.value;
}

TEST(NumberText, SingleCurrencyAndBooleanText) {
    EXPECT_EQ(singleText(1.0f / 3.0f), u"0.3333333");
    EXPECT_EQ(singleText(0.1f), u"0.1");
    EXPECT_EQ(singleText(1e7f), u"1E+07");
    EXPECT_EQ(singleText(1234567.0f), u"1234567");
    EXPECT_EQ(currencyText(12345000), u"1234.5");
    EXPECT_EQ(currencyText(-1), u"-0.0001");
    EXPECT_EQ(currencyText(0), u"0");
    EXPECT_EQ(currencyText(INT64_MIN), u"-922337203685477.5808");
    EXPECT_EQ(booleanText(true), u"True");
    EXPECT_EQ(booleanText(false), u"False");
}

TEST(NumberText, ParsesNumbersTheEnglishLocaleAccepts) {
    struct Case {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"42", 42},        {u"  -3.5  ", -3.5},    {u"+7", 7},          {u"7-", -7},
        {u"(12)", -12},     {u"$1,234.50", 1234.5}, {u"-$5", -5},        {u"1e3", 1000},
        {u"2.5E-2", 0.025}, {u"1D2", 100},          {u".5", 0.5},        {u"5.", 5},
        {u"&HFF", 255},     {u"&hFFFF", -1},        {u"&H10000", 65536}, {u"&HFFFFFFFF", -1},
        {u"&O17", 15},      {u"\t12\r\n", 12},
    };
    for (const auto& c : cases) {
        auto parsed = parseNumber(c.text);
        ASSERT_TRUE(parsed.ok()) << std::string(
            c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_DOUBLE_EQ(parsed.value(), c.value);
        EXPECT_TRUE(IsNumeric(c.text));
    }
}

TEST(NumberText, RejectsWhatIsNotANumber) {
    for (const char16_t* text : {u"", u" ", u".", u"abc", u"1a", u"--1", u"(1", u"1)", u"-(1)",
                                 u"1.2.3", u"&H", u"&HG", u"&O8", u",1", u"1e", u"$", u"1 2"}) {
        EXPECT_EQ(parseNumber(text).errorNumber(), 13);
        EXPECT_FALSE(IsNumeric(text));
    }
    EXPECT_EQ(parseNumber(u"1e400").errorNumber(), 6);
    EXPECT_EQ(parseNumber(u"&H100000000").errorNumber(), 6);
}

// One reader serves the engine (CDbl, IsNumeric) and the object layer
// (VariantChangeType): each row gives what either accepts of one text.
TEST(NumberText, OneReaderWithTheFormsOfEachCaller) {
    constexpr double kMismatch = std::numeric_limits<double>::quiet_NaN();
    constexpr double kOverflow = std::numeric_limits<double>::infinity();
    struct Case {
        const char16_t* text;
        double script;      // CDbl
        double automation;  // VariantChangeType to VT_R8
    } cases[] = {
        {u"42", 42, 42},
        {u"  -3.5  ", -3.5, -3.5},
        {u"1,234.5", 1234.5, 1234.5},
        {u"$5", 5, 5},
        {u"5$", 5, 5},
        {u"(5)", -5, -5},
        {u"5-", -5, -5},
        {u"-$5", -5, -5},
        {u".5", 0.5, 0.5},
        {u"5.", 5, 5},
        {u"1D2", 100, 100},
        // hex and octal: the language's 16- and 32-bit numbers, the object layer's magnitudes
        {u"&HFF", 255, 255},
        {u"&HFFFF", -1, 65535},
        {u"&H0FFFF", 65535, 65535},
        {u"&H10000", 65536, 65536},
        {u"&HFFFFFFFF", -1, 4294967295.0},
        {u"&O177777", -1, 65535},
        {u"-&HFF", kMismatch, -255},
        {u"&H100000000", kOverflow, kOverflow},
        {u"1e400", kOverflow, kOverflow},
        {u"1e-400", 0, 0},
        // blanks the language skips and the object layer does not
        {u"\v5\f", 5, kMismatch},
        {u"\u00A05", 5, kMismatch},
        {u"\t5\r\n", 5, 5},
        // no number for either
        {u"", kMismatch, kMismatch},
        {u"1e", kMismatch, kMismatch},
        {u"(5", kMismatch, kMismatch},
        {u"-(5)", kMismatch, kMismatch},
        {u"5--", kMismatch, kMismatch},
        {u"$$5", kMismatch, kMismatch},
        {u"&H", kMismatch, kMismatch},
        {u"&HG", kMismatch, kMismatch},
        {u"1 2", kMismatch, kMismatch},
    };
    for (const Case& c : cases) {
        testing::expectScriptReading(parseNumber(c.text), c.script, c.text);
        com::Variant v;
        testing::expectAutomationReading(c.text, VT_R8, c.automation, v);
    }
}

TEST(NumberText, ParsesBooleans) {
    EXPECT_TRUE(parseBoolean(u"true").value());
    EXPECT_FALSE(parseBoolean(u" FALSE ").value());
    EXPECT_TRUE(parseBoolean(u"-1").value());
    EXPECT_FALSE(parseBoolean(u"0").value());
    EXPECT_EQ(parseBoolean(u"yes").errorNumber(), 13);
}

}  // namespace
}  // namespace kestrola::script::runtime
