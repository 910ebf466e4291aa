// The start-up decision: an installation without protected-mode settings
// starts as without the module; with the folder test on, membership of a
// mapped administrator group (not what the account can write) grants level 0,
// and an account neither in such a group nor listed is refused.

#include <grp.h>
#include <pwd.h>

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"

namespace {

std::string PrimaryGroup() {
    const passwd* pw = ::getpwuid(::getuid());
    const group* g = pw ? ::getgrgid(pw->pw_gid) : nullptr;
    return g ? g->gr_name : "";
}

uint32_t AppFlags(CVQRoot& root, CVQStatus* gui) {
    uint32_t flags = 0;
    root.RootCall(VQR_APP_FLAGS, gui, 0, 0, &flags, nullptr, nullptr, nullptr);
    return flags;
}

}  // namespace

TEST_F(ProtectorTest, WithoutProtectedModeSettingsNothingChanges) {
    Event(5);
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(AppFlags(root, gui) & (0x10 | 0x400 | 0x1000000 | 0x2000000), 0u);
    EXPECT_FALSE(Config()["Common"]["Temp"]["User"]["Name"].Exists());
}

TEST_F(ProtectorTest, StartUpAuthorisesByGroupMembership) {
    Settings()["UserMode"] = 0x11;  // log-in required, with the start-up test
    Settings()["UsersW"][GetHashW(u"Ada")]["Name"] = u"Ada";
    // Not in a mapped administrator group and not listed: refused.
    Event(5);
    EXPECT_EQ(LastMessage(), "You are not confirmed programm user");
    Build("SplashLogin");
    EXPECT_TRUE(widgets.recorder.lines.empty());  // locked out for this run

    Restart();
    VQHeadlessPrompt().ClearLog();
    Settings()["Groups"][1] = kestrola::os::utf8ToUtf16(PrimaryGroup()).c_str();
    Event(5);
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 0);
    EXPECT_EQ(AppFlags(root, gui) & 0x80, 0x80u);  // logged in at once
}
