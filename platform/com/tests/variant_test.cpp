#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/number_text.h"
#include "platform/com/ole_date.h"
#include "platform/com/variant.h"

using namespace kestrola::com;

namespace {

struct TextCase {
    Variant from;
    std::u16string text;
};

std::u16string textOf(const Variant& v, uint16_t flags = 0) {
    std::u16string text;
    EXPECT_EQ(v.toText(&text, flags), S_OK);
    return text;
}

TEST(VariantChangeTypeTest, NumbersBecomeEnglishText) {
    const TextCase cases[] = {
        {Variant(int32_t(-42)), u"-42"},
        {Variant(uint8_t(255)), u"255"},
        {Variant(uint64_t(18446744073709551615ull)), u"18446744073709551615"},
        {Variant(1.5), u"1.5"},
        {Variant(-0.25), u"-0.25"},
        {Variant(0.1 + 0.2), u"0.3"},
        {Variant(1e20), u"1E+20"},
        {Variant(1e15), u"1E+15"},
        {Variant(123456789012345.0), u"123456789012345"},
        {Variant(0.0001), u"0.0001"},
        {Variant(0.00001), u"1E-05"},
        {Variant(-0.0), u"0"},
        {Variant(3.14159274f), u"3.141593"},
        {Variant(CY{15000}), u"1.5"},
        {Variant(CY{-12345678}), u"-1234.5678"},
        {Variant(), u""},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf(c.from), c.text);
}

TEST(VariantChangeTypeTest, BooleansAsTextDependOnTheAlphaFlag) {
    EXPECT_EQ(textOf(Variant(true)), u"-1");
    EXPECT_EQ(textOf(Variant(false)), u"0");
    EXPECT_EQ(textOf(Variant(true), VARIANT_ALPHABOOL), u"True");
    EXPECT_EQ(textOf(Variant(false), VARIANT_ALPHABOOL), u"False");

    const struct {
        const char16_t* text;
        HRESULT hr;
        bool value;
    } cases[] = {{u"True", S_OK, true},     {u"false", S_OK, false}, {u" TRUE ", S_OK, true},
                 {u"0", S_OK, false},       {u"-2.5", S_OK, true},   {u"yes", DISP_E_TYPEMISMATCH},
                 {u"", DISP_E_TYPEMISMATCH}};
    for (const auto& c : cases) {
        bool value = false;
        EXPECT_EQ(Variant(c.text).toBool(&value), c.hr) << std::string(c.text, c.text + 1);
        if (c.hr == S_OK) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(VariantChangeTypeTest, TextBecomesNumbersOrFailsClearly) {
    const struct {
        const char16_t* text;
        VARTYPE to;
        HRESULT hr;
        double value;
    } cases[] = {
        {u"42", VT_I4, S_OK, 42},
        {u"  -17  ", VT_I2, S_OK, -17},
        {u"1,234,567", VT_I4, S_OK, 1234567},
        {u"2.5", VT_I4, S_OK, 2},  // halves go to the even neighbour
        {u"3.5", VT_I4, S_OK, 4},
        {u"-2.5", VT_I4, S_OK, -2},
        {u"2.500001", VT_I4, S_OK, 3},
        {u"1.5e3", VT_R8, S_OK, 1500},
        {u"1D2", VT_R8, S_OK, 100},
        {u"&HFF", VT_I4, S_OK, 255},
        {u"&o17", VT_UI1, S_OK, 15},
        {u".5", VT_R8, S_OK, 0.5},
        {u"32768", VT_I2, DISP_E_OVERFLOW},
        {u"-1", VT_UI4, DISP_E_OVERFLOW},
        {u"1e400", VT_R8, DISP_E_OVERFLOW},
        {u"1e39", VT_R4, DISP_E_OVERFLOW},
        {u"1,5", VT_R8, S_OK, 15},  // grouping commas are not checked for position
        {u"12abc", VT_I4, DISP_E_TYPEMISMATCH},
        {u"", VT_I4, DISP_E_TYPEMISMATCH},
        {u"-", VT_I4, DISP_E_TYPEMISMATCH},
        {u"1e", VT_R8, DISP_E_TYPEMISMATCH},
        {u",1", VT_I4, DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        Variant v(c.text);
        const HRESULT hr = v.changeType(c.to);
        EXPECT_EQ(hr, c.hr) << "case " << (&c - cases);
        if (hr != S_OK) {
            EXPECT_EQ(v.vt, VT_BSTR);  // kept on failure
            continue;
        }
        double value = 0;
        ASSERT_EQ(v.toDouble(&value), S_OK);
        EXPECT_EQ(value, c.value) << "case " << (&c - cases);
    }
}

TEST(VariantChangeTypeTest, WholeNumbersRoundHalfToEvenAndCheckRange) {
    const struct {
        Variant from;
        VARTYPE to;
        HRESULT hr;
        int64_t value;
    } cases[] = {
        {Variant(0.5), VT_I4, S_OK, 0},
        {Variant(1.5), VT_I4, S_OK, 2},
        {Variant(-1.5), VT_I4, S_OK, -2},
        {Variant(2147483647.4), VT_I4, S_OK, 2147483647},
        {Variant(2147483647.5), VT_I4, DISP_E_OVERFLOW},
        {Variant(-2147483648.5), VT_I4, S_OK, -2147483648LL},
        {Variant(int32_t(70000)), VT_I2, DISP_E_OVERFLOW},
        {Variant(int32_t(-1)), VT_UI1, DISP_E_OVERFLOW},
        {Variant(int32_t(255)), VT_UI1, S_OK, 255},
        {Variant(std::nan("")), VT_I4, DISP_E_OVERFLOW},
        {Variant(9.3e18), VT_I8, DISP_E_OVERFLOW},
        {Variant(CY{25000}), VT_I4, S_OK, 2},  // 2.5
        {Variant(CY{35000}), VT_I4, S_OK, 4},
        {Variant(true), VT_I4, S_OK, -1},
        {Variant(true), VT_UI1, S_OK, 255},  // all bits set
        {Variant(true), VT_UI2, S_OK, 65535},
        {Variant(false), VT_UI4, S_OK, 0},
        {Variant(), VT_I4, S_OK, 0},
        {Variant::null(), VT_I4, DISP_E_TYPEMISMATCH},
        {Variant::missing(), VT_I4, DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        Variant narrow;
        EXPECT_EQ(VariantChangeType(&narrow, &c.from, 0, c.to), c.hr) << "case " << (&c - cases);
        if (c.hr != S_OK) continue;
        Variant wide;
        ASSERT_EQ(VariantChangeType(&wide, &narrow, 0, VT_I8), S_OK);
        EXPECT_EQ(wide.llVal, c.value) << "case " << (&c - cases);
    }
}

TEST(VariantChangeTypeTest, ConvertsThroughReferencesAndKeepsTargetOnFailure) {
    int32_t stored = 7;
    Variant ref = Variant::byRef(VT_I4, &stored);
    Variant out(u"unchanged");
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 7.0);

    Variant keep(u"keep");
    Variant bad(u"x");
    EXPECT_EQ(VariantChangeType(&keep, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(keep.vt, VT_BSTR);
    EXPECT_EQ(bstrView(keep.bstrVal), u"keep");

    Variant any(1);
    EXPECT_EQ(any.changeType(VT_VARIANT), DISP_E_BADVARTYPE);
}

TEST(VariantChangeTypeTest, EnglishTextWhateverTheProcessLocale) {
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    if (switched) {
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }
    EXPECT_EQ(textOf(Variant(1234.5)), u"1234.5");
    double value = 0;
    EXPECT_EQ(Variant(u"1234.5").toDouble(&value), S_OK);
    EXPECT_EQ(value, 1234.5);
    EXPECT_EQ(textOf(Variant::fromDate(46010.5)), u"12/19/2025 12:00:00 PM");
    std::setlocale(LC_ALL, previous.c_str());
    if (!switched) GTEST_SKIP() << "no comma-decimal locale installed; checked in the C locale";
}

TEST(OleDateTest, DatesRoundTripThroughTheirEnglishText) {
    const struct {
        DATE date;
        const char16_t* text;
    } cases[] = {
        {0.0, u"12:00:00 AM"},
        {0.75, u"6:00:00 PM"},
        {1.0, u"12/31/1899"},
        {2.0, u"1/1/1900"},
        {-1.25, u"12/29/1899 6:00:00 AM"},
        {36526.0, u"1/1/2000"},
        {46010.0 + 16.0 / 24 + 5.0 / 1440 + 9.0 / 86400, u"12/19/2025 4:05:09 PM"},
        {2958465.0, u"12/31/9999"},
        {-657434.0, u"1/1/0100"},  // the short date's year has four digits
        {-657434.5, u"1/1/0100 12:00:00 PM"},
    };
    for (const auto& c : cases) {
        Variant date = Variant::fromDate(c.date);
        EXPECT_EQ(textOf(date), c.text);
        Variant back(c.text);
        ASSERT_EQ(back.changeType(VT_DATE), S_OK) << (&c - cases);
        EXPECT_NEAR(back.date, c.date, 1.0 / 86400 / 2) << (&c - cases);
    }
}

TEST(OleDateTest, ParsesOtherCommonFormsAndRejectsBadDates) {
    EXPECT_EQ(parseOleDate(u"2025-12-19"), std::optional<DATE>(46010.0));
    EXPECT_EQ(parseOleDate(u"12/19/25"), std::optional<DATE>(46010.0));
    EXPECT_EQ(parseOleDate(u"2025-12-19T12:00:00"), std::optional<DATE>(46010.5));
    EXPECT_EQ(parseOleDate(u"12:30"), std::optional<DATE>(0.5 + 30.0 / 1440));
    EXPECT_EQ(parseOleDate(u"12:00 am"), std::optional<DATE>(0.0));
    EXPECT_FALSE(parseOleDate(u"2/30/2025"));
    // as the script language reads dates: a month above 12 is the day
    EXPECT_EQ(parseOleDate(u"13/1/2025"), std::optional<DATE>(45670.0));
    EXPECT_EQ(parseOleDate(u"January 13, 2025"), std::optional<DATE>(45670.0));
    EXPECT_FALSE(parseOleDate(u"13/13/2025"));
    EXPECT_FALSE(parseOleDate(u"2025-12-19T"));
    EXPECT_FALSE(parseOleDate(u"T12:00"));
    EXPECT_FALSE(parseOleDate(u"25:00"));
    EXPECT_FALSE(parseOleDate(u"13:00 PM"));
    EXPECT_FALSE(parseOleDate(u"tomorrow"));
    EXPECT_FALSE(parseOleDate(u""));

    Variant tooLate(3e6);
    EXPECT_EQ(tooLate.changeType(VT_DATE), DISP_E_OVERFLOW);
    Variant noDate(u"soon");
    EXPECT_EQ(noDate.changeType(VT_DATE), DISP_E_TYPEMISMATCH);
}

TEST(VariantTest, CopiesOwnTheirTextAndClearEmpties) {
    Variant a(u"text");
    Variant b = a;
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(bstrView(b.bstrVal), u"text");
    Variant c = std::move(b);
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(bstrView(c.bstrVal), u"text");
    c.clear();
    EXPECT_EQ(c.vt, VT_EMPTY);

    VARIANT bad;
    bad.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

}  // namespace
