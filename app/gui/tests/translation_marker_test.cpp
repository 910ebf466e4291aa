#include "app/gui/translation/translation_marker.h"

#include <gtest/gtest.h>

#include "app/core/messages/message_text.h"

namespace {

TEST(ArgumentMarker, SplitsTheArgumentOut) {
    const struct {
        const char* text;
        bool hasArgument;
        const char* lookup;
        const char* argument;
    } cases[] = {
        {"Copy <%1Map 3>", true, "Copy <%1>", "Map 3"},
        {"Please select Pol <%1a>> now", true, "Please select Pol <%1> now", "a>"},
        {"<%1>", true, "<%1>", ""},
        {"Version <%16.1.2>", true, "Version <%1>", "6.1.2"},
        {"no marker", false, "no marker", ""},
        {"open <%1 never closed", false, "open <%1 never closed", ""},
        {"a > b <%1", false, "a > b <%1", ""},
    };
    for (const auto& c : cases) {
        const VQArgumentText split = VQSplitArgument(c.text);
        EXPECT_EQ(split.hasArgument, c.hasArgument) << c.text;
        EXPECT_EQ(split.lookup, c.lookup) << c.text;
        EXPECT_EQ(split.argument, c.argument) << c.text;
    }
}

TEST(ArgumentMarker, PutsTheArgumentBackAsText) {
    EXPECT_EQ(VQPutArgumentBack(u"Kopieren <%1>", u"Map 3"), u"Kopieren Map 3");
    EXPECT_EQ(VQPutArgumentBack(u"<%1> %s %n <%1>", u"%n"), u"%n %s %n <%1>");
    EXPECT_EQ(VQPutArgumentBack(u"no place", u"x"), u"no place");
}

TEST(TranslatedFormat, NeverInterpretsTheTranslation) {
    const struct {
        const char16_t* format;
        const char16_t* argument;
        const char16_t* expected;
    } cases[] = {
        {u"Fehler: %s", u"x.spc", u"Fehler: x.spc"},
        {u"%s und %s %n %d", u"a", u"a und %s %n %d"},
        {u"100 %% von %s", u"b", u"100 % von b"},
        {u"ohne Platz", u"a", u"ohne Platz"},
        {u"Ende %", u"a", u"Ende %"},
        {u"%s", u"%s%n", u"%s%n"},
        {u"", u"a", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(VQFormatTranslated(c.format, c.argument), c.expected);
}

}  // namespace
