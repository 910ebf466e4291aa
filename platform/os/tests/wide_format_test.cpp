#include "platform/os/wide_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/os/text.h"

using namespace kestrola::os;

namespace {

std::string wide(const char16_t* fmt, auto... args) {
    return utf16ToUtf8(formatW(fmt, args...));
}

template <typename... Args>
std::string reference(const char* fmt, Args... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace

TEST(WideFormat, IntegersMatchSnprintf) {
    const char* const formats[] = {"%d",    "%5d",    "%-5d|", "%05d", "%+d",   "% d",  "%i",
                                   "%u",    "%x",     "%X",    "%o",   "%#x",   "%#o",  "%.3d",
                                   "%8.3d", "%-+6d|", "%08X",  "%.0d", "%#.5x", "% 05i"};
    const int values[] = {0, 7, -42, 255, 65535, INT32_MIN, INT32_MAX};
    for (const char* f : formats) {
        const std::u16string wf(f, f + std::char_traits<char>::length(f));
        for (int v : values) {
            EXPECT_EQ(wide(wf.c_str(), v), reference(f, v)) << f << " with " << v;
            EXPECT_EQ(formatA(f, v), reference(f, v)) << f << " with " << v;
        }
    }
}

TEST(WideFormat, FloatsMatchSnprintf) {
    const char* const formats[] = {"%f",       "%e",    "%g",    "%E",    "%G",        "%10.4f",
                                   "%-10.2e|", "%#g",   "%+.3e", "% f",   "%08.3f",    "%.15g",
                                   "%.0f",     "%#.0f", "%a",    "%.10g", "%-+12.5g|", "%.*f"};
    const double values[] = {0.0, -0.0, 0.1, 1.0 / 3.0, 2.5, -12345.678, 1e-5, 1e20, 1e300};
    for (const char* f : formats) {
        const std::u16string wf(f, f + std::char_traits<char>::length(f));
        const bool star = std::string_view(f) == "%.*f";
        for (double v : values) {
            if (star) {
                EXPECT_EQ(wide(wf.c_str(), 3, v), reference(f, 3, v)) << f << " with " << v;
            } else {
                EXPECT_EQ(wide(wf.c_str(), v), reference(f, v)) << f << " with " << v;
            }
        }
    }
    EXPECT_EQ(wide(u"%f %e %g", HUGE_VAL, -HUGE_VAL, NAN),
              reference("%f %e %g", HUGE_VAL, -HUGE_VAL, NAN));
    EXPECT_EQ(wide(u"%*d|%-*d|%*d", 6, 1, 6, 1, -4, 2),
              reference("%*d|%-*d|%*d", 6, 1, 6, 1, -4, 2));
}

TEST(WideFormat, LengthModifiersTakeTheOriginalsSizes) {
    const long long big = -9000000000LL;
    EXPECT_EQ(wide(u"%lld %I64d %I64u %llx", big, big, 9000000000ULL, 0x123456789ULL),
              "-9000000000 -9000000000 9000000000 123456789");
    EXPECT_EQ(wide(u"%ld %lu %hd %hhu", int32_t(-5), uint32_t(7), 70000, 300), "-5 7 4464 44");
    EXPECT_EQ(wide(u"%zu %Iu", size_t(12), size_t(13)), "12 13");
}

TEST(WideFormat, TextsAndCharacters) {
    EXPECT_EQ(wide(u"[%s] [%S] [%hs] [%ls] [%ws]", u"w\u00E9", "n\xE9", "h", u"l", u"w"),
              "[w\u00E9] [n\u00E9] [h] [l] [w]");
    EXPECT_EQ(wide(u"[%6s] [%-6s] [%.2s] [%s]", u"ab", u"ab", u"abcdef", (const char16_t*)nullptr),
              "[    ab] [ab    ] [ab] [(null)]");
    EXPECT_EQ(wide(u"%c%C%lc%%", u'\u00B5', 'x', u'y'), "\u00B5xy%");
    EXPECT_EQ(formatA("%s|%S|%c|%5.1f", "n\xB5", u"w\u00B5\u0416", 'c', 2.25),
              "n\xB5|w\xB5?|c|  2.2");
}

TEST(WideFormat, UnknownConversionsAreCopiedThrough) {
    EXPECT_EQ(wide(u"a%qb%"), "a%qb%");
    EXPECT_EQ(wide(u"%n%d", 5), "%n5");
    EXPECT_EQ(formatA("%y%d", 3), "%y3");
    EXPECT_EQ(formatW(nullptr), u"");
}

TEST(WideFormat, DecimalPointIgnoresTheLocale) {
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (german == nullptr) german = std::setlocale(LC_NUMERIC, "de_DE");
    EXPECT_EQ(wide(u"%.2f %g", 1.25, 0.5), "1.25 0.5");
    EXPECT_EQ(formatA("%.2f", 1.25), "1.25");
    std::setlocale(LC_NUMERIC, "C");
}

TEST(WideFormat, LongOutputIsNotCut) {
    const std::u16string longText(5000, u'x');
    EXPECT_EQ(formatW(u"<%s>", longText.c_str()).size(), 5002u);
    EXPECT_EQ(formatA("%600.1f", 1.0).size(), 600u);
}
