#include "platform/script/runtime/string_functions.h"

#include <gtest/gtest.h>

#include "platform/script/runtime/escape_functions.h"

namespace kestrola::script::runtime {
namespace {

constexpr auto kText = CompareMode::Text;

TEST(StringFunctions, LeftRightMidCutAtTheEnds) {
    EXPECT_EQ(Left(u"Hello", 2).value(), u"He");
    EXPECT_EQ(Left(u"Hello", 9).value(), u"Hello");
    EXPECT_EQ(Right(u"Hello", 3).value(), u"llo");
    EXPECT_EQ(Right(u"Hello", 9).value(), u"Hello");
    EXPECT_EQ(Mid(u"Hello", 2, 3).value(), u"ell");
    EXPECT_EQ(Mid(u"Hello", 4).value(), u"lo");
    EXPECT_EQ(Mid(u"Hello", 9).value(), u"");
    EXPECT_EQ(Mid(u"Hello", 1, 0).value(), u"");
}

TEST(StringFunctions, NegativeLengthsAndStartsAreInvalidCalls) {
    EXPECT_EQ(Left(u"a", -1).errorNumber(), 5);
    EXPECT_EQ(Right(u"a", -1).errorNumber(), 5);
    EXPECT_EQ(Mid(u"a", 0).errorNumber(), 5);
    EXPECT_EQ(Mid(u"a", 1, -1).errorNumber(), 5);
    EXPECT_EQ(InStr(0, u"a", u"a").errorNumber(), 5);
    EXPECT_EQ(InStrRev(u"a", u"a", 0).errorNumber(), 5);
    EXPECT_EQ(InStrRev(u"a", u"a", -2).errorNumber(), 5);
    EXPECT_EQ(Space(-1).errorNumber(), 5);
    EXPECT_EQ(Replace(u"a", u"a", u"b", 0).errorNumber(), 5);
    EXPECT_EQ(Replace(u"a", u"a", u"b", 1, -2).errorNumber(), 5);
    EXPECT_EQ(Split(u"a", u",", -2).errorNumber(), 5);
}

TEST(StringFunctions, InStrCases) {
    struct Case {
        int32_t start;
        const char16_t* s1;
        const char16_t* s2;
        CompareMode mode;
        int32_t expected;
    } cases[] = {
        {1, u"XXpXXpXXPXXP", u"P", CompareMode::Binary, 9},
        {4, u"XXpXXpXXPXXP", u"P", kText, 6},
        {1, u"XXpXXpXXPXXP", u"W", CompareMode::Binary, 0},
        {1, u"", u"a", CompareMode::Binary, 0},
        {3, u"abc", u"", CompareMode::Binary, 3},
        {4, u"abc", u"c", CompareMode::Binary, 0},
        {1, u"ab\u00C4c", u"\u00E4", kText, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InStr(c.start, c.s1, c.s2, c.mode).value(), c.expected) << c.start;
    }
}

TEST(StringFunctions, InStrRevFindsMatchesEndingAtOrBeforeStart) {
    EXPECT_EQ(InStrRev(u"XXpXXpXXPXXP", u"P").value(), 12);
    EXPECT_EQ(InStrRev(u"XXpXXpXXPXXP", u"P", -1, kText).value(), 12);
    EXPECT_EQ(InStrRev(u"XXpXXpXXPXXP", u"P", 10).value(), 9);
    EXPECT_EQ(InStrRev(u"abcabc", u"abc", 5).value(), 1);
    EXPECT_EQ(InStrRev(u"abcabc", u"abc", 6).value(), 4);
    EXPECT_EQ(InStrRev(u"abc", u"c", 9).value(), 0);
    EXPECT_EQ(InStrRev(u"abc", u"", 2).value(), 2);
}

TEST(StringFunctions, CompareArgumentTakesZeroOrOne) {
    EXPECT_EQ(compareModeFromNumber(0).value(), CompareMode::Binary);
    EXPECT_EQ(compareModeFromNumber(1).value(), CompareMode::Text);
    EXPECT_EQ(compareModeFromNumber(2).errorNumber(), 5);
    EXPECT_EQ(compareModeFromNumber(-1).errorNumber(), 5);
}

TEST(StringFunctions, StrCompOrders) {
    EXPECT_EQ(StrComp(u"ABCD", u"abcd", kText), 0);
    EXPECT_EQ(StrComp(u"ABCD", u"abcd"), -1);
    EXPECT_EQ(StrComp(u"abcd", u"ABCD"), 1);
    EXPECT_EQ(StrComp(u"abc", u"abcd"), -1);
    EXPECT_EQ(StrComp(u"", u""), 0);
}

TEST(StringFunctions, TextCompareSortsAsReadersExpect) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int32_t text;
        int32_t binary;
    } cases[] = {
        {u"a", u"B", -1, 1},
        {u"\u00E4pfel", u"Birne", -1, 1},  // an umlaut sits with its base letter
        {u"\u00E9t\u00E9", u"f", -1, 1},
        {u"e", u"\u00E9", -1, -1},
        {u"\u00C9", u"\u00E9", 0, -1},
        {u"{", u"a", -1, 1},  // punctuation before letters
        {u":", u"1", -1, 1},  // and before digits
        {u"9", u"a", -1, -1},
        {u"abc", u"ABD", -1, 1},
        {u"z", u"\u03B1", -1, -1},  // Latin before Greek
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrComp(c.a, c.b, kText), c.text);
        EXPECT_EQ(StrComp(c.b, c.a, kText), -c.text);
        EXPECT_EQ(StrComp(c.a, c.b), c.binary);
    }
}

TEST(StringFunctions, ReplaceReturnsTextFromStartOn) {
    EXPECT_EQ(Replace(u"XXpXXPXXp", u"p", u"Y").value(), u"XXYXXPXXY");
    EXPECT_EQ(Replace(u"XXpXXPXXp", u"p", u"Y", 3, -1, kText).value(), u"YXXYXXY");
    EXPECT_EQ(Replace(u"aaaa", u"a", u"b", 1, 2).value(), u"bbaa");
    EXPECT_EQ(Replace(u"abcabc", u"b", u"", 2).value(), u"cac");
    EXPECT_EQ(Replace(u"abc", u"", u"x", 2).value(), u"bc");
    EXPECT_EQ(Replace(u"abc", u"a", u"x", 4).value(), u"");
    EXPECT_EQ(Replace(u"abc", u"b", u"x", 1, 0).value(), u"abc");
    // The replacement is not searched again.
    EXPECT_EQ(Replace(u"aa", u"a", u"aa").value(), u"aaaa");
}

TEST(StringFunctions, SplitHonoursLimitAndCompare) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(Split(u"a b  c").value(), (V{u"a", u"b", u"", u"c"}));
    EXPECT_EQ(Split(u"a,b,c,d", u",", 2).value(), (V{u"a", u"b,c,d"}));
    EXPECT_EQ(Split(u"aXbxc", u"x", -1, kText).value(), (V{u"a", u"b", u"c"}));
    EXPECT_EQ(Split(u"aXbxc", u"x").value(), (V{u"aXb", u"c"}));
    EXPECT_EQ(Split(u"abc", u"").value(), (V{u"abc"}));
    EXPECT_TRUE(Split(u"").value().empty());
    EXPECT_TRUE(Split(u"a b", u" ", 0).value().empty());
    EXPECT_EQ(Split(u"a,", u",").value(), (V{u"a", u""}));
    EXPECT_EQ(Join(V{u"a", u"b", u"c"}, u"--"), u"a--b--c");
    EXPECT_EQ(Join(V{u"a", u"b"}), u"a b");
    EXPECT_EQ(Join(V{}), u"");
}

TEST(StringFunctions, CaseAndTrim) {
    EXPECT_EQ(UCase(u"Hello W\u00F6rld \u0101\u03B1\u0436"),
              u"HELLO W\u00D6RLD \u0100\u0391\u0416");
    EXPECT_EQ(LCase(u"Hello W\u00D6RLD \u0178"), u"hello w\u00F6rld \u00FF");
    EXPECT_EQ(Trim(u"  \tab c  "), u"\tab c");
    EXPECT_EQ(LTrim(u"  a  "), u"a  ");
    EXPECT_EQ(RTrim(u"  a  "), u"  a");
    EXPECT_EQ(Trim(u"   "), u"");
}

TEST(StringFunctions, SpaceStringAndReverse) {
    EXPECT_EQ(Space(3).value(), u"   ");
    EXPECT_EQ(String(3, u"xyz").value(), u"xxx");
    EXPECT_EQ(String(2, 65).value(), u"AA");
    EXPECT_EQ(String(2, 321).value(), u"AA");  // 321 mod 256 = 65
    EXPECT_EQ(String(1, 128).value(), u"\u20AC");
    EXPECT_EQ(String(2, u"").errorNumber(), 5);
    EXPECT_EQ(StrReverse(u"abc"), u"cba");
}

TEST(StringFunctions, CharacterCodesGoThroughWindows1252) {
    EXPECT_EQ(Asc(u"A").value(), 65);
    EXPECT_EQ(Asc(u"\u20AC").value(), 128);
    EXPECT_EQ(Asc(u"\u00E9").value(), 233);
    EXPECT_EQ(Asc(u"\u0436").value(), 63);
    EXPECT_EQ(Asc(u"\u0100").value(), 'A');
    EXPECT_EQ(Asc(u"\u0142").value(), 'l');
    EXPECT_EQ(Asc(u"\u0160").value(), 0x8A);  // in the code page itself
    EXPECT_EQ(AscW(u"\u20AC").value(), 0x20AC);
    EXPECT_EQ(AscW(u"\uFFFF").value(), -1);
    EXPECT_EQ(AscB(u"\u20AC").value(), 0xAC);
    EXPECT_EQ(Asc(u"").errorNumber(), 5);
    EXPECT_EQ(AscW(u"").errorNumber(), 5);
    EXPECT_EQ(Chr(65).value(), u"A");
    EXPECT_EQ(Chr(0x93).value(), u"\u201C");
    EXPECT_EQ(Chr(0x81).value(), u"\u0081");
    EXPECT_EQ(Chr(256).errorNumber(), 5);
    EXPECT_EQ(Chr(-1).errorNumber(), 5);
    EXPECT_EQ(ChrW(0x20AC).value(), u"\u20AC");
    EXPECT_EQ(ChrW(-1).value(), u"\uFFFF");
    EXPECT_EQ(ChrW(65536).errorNumber(), 5);
}

TEST(StringFunctions, FilterKeepsOrDropsMatches) {
    using V = std::vector<std::u16string>;
    V items{u"Monday", u"Tuesday", u"Wednesday", u"sunday"};
    EXPECT_EQ(Filter(items, u"Mon"), (V{u"Monday"}));
    EXPECT_EQ(Filter(items, u"Sun", true, kText), (V{u"sunday"}));
    EXPECT_EQ(Filter(items, u"es", false), (V{u"Monday", u"sunday"}));
}

TEST(EscapeFunctions, RoundTripAndForms) {
    EXPECT_EQ(Escape(u"a b+c/d@*_-.\u00E9\u20AC%"), u"a%20b+c/d@*_-.%E9%u20AC%25");
    EXPECT_EQ(Unescape(u"a%20b%u20AC%E9"), u"a b\u20AC\u00E9");
    EXPECT_EQ(Unescape(u"100% %zz %u12"), u"100% %zz %u12");
    std::u16string all;
    for (char16_t c = 1; c < 600; ++c) all += c;
    EXPECT_EQ(Unescape(Escape(all)), all);
}

}  // namespace
}  // namespace kestrola::script::runtime
