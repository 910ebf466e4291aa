// The argument of a translated message goes in as text, and messages are cut
// into box lines at their first 16 line feeds.

#include <gtest/gtest.h>

#include "app/core/messages/message_text.h"

TEST(MessageText, TheArgumentIsInsertedAsText) {
    struct Case {
        const char16_t* format;
        const char16_t* argument;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"Cannot open %s.", u"a.k6s", u"Cannot open a.k6s."},
        {u"%s %s %n %d", u"x", u"x %s %n %d"},
        {u"100%% of %s", u"%s", u"100% of %s"},
        {u"no marker", u"x", u"no marker"},
        {u"ends in %", u"x", u"ends in %"},
        {u"", u"x", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VQInsertMessageArgument(c.format, c.argument), c.text);
}

TEST(MessageText, LongArgumentsKeepTheirLastEightyCharacters) {
    const std::u16string exact(80, u'e');
    EXPECT_EQ(VQInsertMessageArgument(u"[%s]", exact), u"[" + exact + u"]");
    const std::u16string longer = u"head" + std::u16string(80, u't');
    EXPECT_EQ(VQInsertMessageArgument(u"[%s]", longer), u"[..." + std::u16string(80, u't') + u"]");
}

TEST(MessageText, LinesAreCutAtTheFirstSixteenLineFeeds) {
    EXPECT_EQ(VQMessageLines(std::string("one")), std::vector<std::string>{"one"});
    EXPECT_EQ(VQMessageLines(std::string("a\n\nb\n")),
              (std::vector<std::string>{"a", "", "b", ""}));
    std::u16string many;
    for (int i = 0; i < 20; ++i) many += u"x\n";
    const auto lines = VQMessageLines(many);
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[15], u"x");
    EXPECT_EQ(lines[16], u"x\nx\nx\nx\n");
}
