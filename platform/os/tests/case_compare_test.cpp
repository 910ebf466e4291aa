#include "platform/os/case_compare.h"

#include <gtest/gtest.h>

using namespace kestrola::os;

// Formula names and file extensions fold A-Z only: a byte above 0x7F stays
// itself, in any process locale, while the Windows-style compare folds it.
TEST(CaseCompare, AsciiFormsFoldOnlyAsciiLetters) {
    const struct {
        std::string_view a, b;
        bool ascii, windows;
    } cases[] = {
        {"GAUSS()", "gauss()", true, true}, {"A0+A1*XN", "a0+a1*xn", true, true},
        {"\xC4t", "\xE4T", false, true},  // A and a with diaeresis in 1252
        {"\x8A", "\x9A", false, true},    // S and s with caron
        {"@[", "`{", false, false},       // the neighbours of the letters are not letters
        {"ab", "abc", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsNoCaseAscii(c.a, c.b), c.ascii) << c.a;
        EXPECT_EQ(equalsNoCase(c.a, c.b), c.windows) << c.a;
    }
    EXPECT_EQ(toLowerAscii("Log10(X)\xC4"), "log10(x)\xC4");
    EXPECT_EQ(toLowerAscii(u"Log10(X)\u00C4\u0410"), u"log10(x)\u00C4\u0410");
    EXPECT_TRUE(startsWithNoCaseAscii("VQMapping", "vq"));
    EXPECT_FALSE(startsWithNoCaseAscii("V", "vq"));
    EXPECT_FALSE(startsWithNoCaseAscii("\xC4x", "\xE4"));
}
