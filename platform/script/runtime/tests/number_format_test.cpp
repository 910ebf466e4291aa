#include "platform/script/runtime/number_format.h"

#include <gtest/gtest.h>

namespace kestrola::script::runtime {
namespace {

constexpr int32_t kDefault = TristateUseDefault;
constexpr int32_t kYes = TristateTrue;
constexpr int32_t kNo = TristateFalse;

struct Case {
    double value;
    int32_t digits;
    int32_t leading;
    int32_t parens;
    int32_t group;
    const char16_t* expected;
};

TEST(NumberFormat, FormatNumberOptions) {
    const Case cases[] = {
        {1234567.891, -1, kDefault, kDefault, kDefault, u"1,234,567.89"},
        {1234567.891, 0, kDefault, kDefault, kDefault, u"1,234,568"},
        {1234567.891, 3, kDefault, kDefault, kNo, u"1234567.891"},
        {-1234.5, 2, kDefault, kDefault, kDefault, u"-1,234.50"},
        {-1234.5, 2, kDefault, kYes, kDefault, u"(1,234.50)"},
        {0.5, 2, kNo, kDefault, kDefault, u".50"},
        {-0.5, 1, kNo, kDefault, kDefault, u"-.5"},
        {0.5, 2, kYes, kDefault, kDefault, u"0.50"},
        {2.5, 0, kDefault, kDefault, kDefault, u"3"},  // half away from zero
        {-2.5, 0, kDefault, kDefault, kDefault, u"-3"},
        {1.005, 2, kDefault, kDefault, kDefault, u"1.01"},  // decided on the decimal form
        {9.995, 2, kDefault, kDefault, kDefault, u"10.00"},
        {999.9, 0, kDefault, kDefault, kDefault, u"1,000"},
        {-0.001, 2, kDefault, kDefault, kDefault, u"0.00"},
        {0, 0, kNo, kDefault, kDefault, u"0"},
        {0.004, 2, kDefault, kDefault, kDefault, u"0.00"},
        {1e20, 0, kDefault, kDefault, kDefault, u"100,000,000,000,000,000,000"},
        {1.5e-7, 8, kDefault, kDefault, kDefault, u"0.00000015"},
        {123, 5, kDefault, kDefault, kDefault, u"123.00000"},
    };
    for (const auto& c : cases) {
        auto result = FormatNumber(c.value, c.digits, c.leading, c.parens, c.group);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), c.expected) << c.value;
    }
}

TEST(NumberFormat, CurrencyAndPercent) {
    EXPECT_EQ(FormatCurrency(1234.5).value(), u"$1,234.50");
    EXPECT_EQ(FormatCurrency(-1234.5).value(), u"($1,234.50)");
    EXPECT_EQ(FormatCurrency(-1234.5, 0, kDefault, kNo).value(), u"-$1,235");
    EXPECT_EQ(FormatCurrency(0.25, 2, kNo).value(), u"$.25");
    EXPECT_EQ(FormatPercent(0.1234).value(), u"12.34%");
    EXPECT_EQ(FormatPercent(-0.5, 0).value(), u"-50%");
    EXPECT_EQ(FormatPercent(-0.5, 1, kDefault, kYes).value(), u"(50.0%)");
    EXPECT_EQ(FormatPercent(12.345, 1).value(), u"1,234.5%");
}

TEST(NumberFormat, BadArgumentsAreInvalidCalls) {
    EXPECT_EQ(FormatNumber(1, -2).errorNumber(), 5);
    EXPECT_EQ(FormatNumber(1, 2, 1).errorNumber(), 5);
    EXPECT_EQ(FormatCurrency(1, 2, kDefault, -3).errorNumber(), 5);
    EXPECT_EQ(FormatPercent(1, 2, kDefault, kDefault, 2).errorNumber(), 5);
}

}  // namespace
}  // namespace kestrola::script::runtime
