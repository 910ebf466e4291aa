#include "platform/os/outside_name.h"

#include <gtest/gtest.h>

#include "platform/os/text.h"

using namespace kestrola::os;
namespace fs = std::filesystem;

namespace {

struct NameCase {
    std::u16string name;
    bool plain;
};

}  // namespace

TEST(OutsideNameTest, OnlyANameWithoutSeparatorDotsOrControlIsPlain) {
    const NameCase cases[] = {
        {u"CCD1", true},
        {u"Camera One", true},
        {u"a..b", true},
        {u".hidden", true},
        {u"\xB5m", true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"...", false},
        {u"../x", false},
        {u"CCD1/../../x", false},
        {u"..\\x", false},
        {u"/etc", false},
        {u"a\\b", false},
        {u"tab\there", false},
        {u"line\n", false},
        {std::u16string(u"nul\0x", 5), false},
        {u"del\x7F", false},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(isPlainName(c.name), c.plain) << utf16ToUtf8(c.name);
        EXPECT_EQ(isPlainName(std::string_view(utf16ToUtf8(c.name))), c.plain)
            << utf16ToUtf8(c.name);
    }
}

TEST(OutsideNameTest, AChildPathStaysDirectlyUnderItsBase) {
    const fs::path base = "/tmp/staging";
    EXPECT_EQ(childPath(base, u"CCD1"), base / "CCD1");
    EXPECT_EQ(childPath(base, std::string_view("Camera One")), base / "Camera One");
    for (const char16_t* bad : {u"", u"..", u"../../home", u"CCD/../..", u"\\..\\x"})
        EXPECT_EQ(childPath(base, bad), std::nullopt) << utf16ToUtf8(bad);
}
