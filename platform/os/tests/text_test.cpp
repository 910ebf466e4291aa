#include "platform/os/text.h"

#include <gtest/gtest.h>

using namespace kestrola::os;

TEST(Text, EveryCp1252ByteRoundTripsThroughUtf16AndUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::u16string wide = cp1252ToUtf16(all);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(utf16ToCp1252(wide), all);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
    EXPECT_TRUE(isCp1252Representable(wide));
}

TEST(Text, Cp1252SpecialBytes) {
    EXPECT_EQ(cp1252ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(cp1252ToUnicode(0xB5), u'\u00B5');
    EXPECT_EQ(cp1252ToUnicode(0x9F), u'\u0178');
    for (uint8_t undefinedByte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(cp1252ToUnicode(undefinedByte), static_cast<char16_t>(undefinedByte));
    }
    EXPECT_EQ(utf16ToCp1252(u"a\u0416b\u20AC"), "a?b\x80");
}

TEST(Text, Utf8InvalidBytesAreReplacedAndTheRestKept) {
    EXPECT_EQ(utf8ToUtf16("ab\xC3\xA9z"), u"ab\u00E9z");
    EXPECT_EQ(utf8ToUtf16("a\xFFz"), u"a\uFFFDz");
    EXPECT_EQ(utf8ToUtf16("a\xE2\x82"), u"a\uFFFD\uFFFD");            // cut sequence
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");              // overlong
    EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80x"), u"\uFFFD\uFFFD\uFFFDx");  // surrogate
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(Text, CaseInsensitiveCompareFoldsAsciiAndLatin1) {
    struct Case {
        std::u16string a, b;
        int sign;
    };
    const Case cases[] = {
        {u"Modules", u"MODULES", 0}, {u"\u00C9t\u00E9", u"\u00E9T\u00C9", 0},
        {u"\u0160", u"\u0161", 0},   {u"\u0178", u"\u00FF", 0},
        {u"\u0416", u"\u0436", 0},   {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},         {u"_x", u"ax", -1},  // '_' sorts before letters
        {u"\u00D7", u"\u00F7", -1},                       // multiplication sign is not a letter
    };
    for (const Case& c : cases) {
        const int r = compareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << utf16ToUtf8(c.a) << " / " << utf16ToUtf8(c.b);
        const int n = compareNoCase(utf16ToCp1252(c.a), utf16ToCp1252(c.b));
        if (isCp1252Representable(c.a) && isCp1252Representable(c.b)) {
            EXPECT_EQ((n > 0) - (n < 0), c.sign) << utf16ToUtf8(c.a);
        }
    }
    EXPECT_TRUE(equalsNoCase("VQConfig.INI", "vqconfig.ini"));
    EXPECT_FALSE(equalsNoCase("abc", "abcd"));
    EXPECT_EQ(toLowerCp1252("A\x8A\xC0Z"), "a\x9A\xE0z");
    // letters whose lower case is not simply the next code unit
    EXPECT_EQ(toLowerUtf16(u"\u0130\u0178\u0139\u03AA\u0401"), u"i\u00FF\u013A\u03CA\u0451");
}
