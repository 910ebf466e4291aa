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

// The running account's own entry decides the start-up only where the folder
// test looked it up: with that test off the program starts at level 0 and
// waits for a log-in, whatever the entry says.
TEST_F(ProtectorTest, TheRunningAccountsEntryCountsOnlyWithTheFolderTestOn) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::u16string account = kestrola::os::utf8ToUtf16(pw->pw_name);
    const struct {
        int32_t userMode;
        uint32_t noAcquisition;
        int32_t level;
    } cases[] = {{0x11, 0x400, 1}, {0x31, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userMode);
        Restart();
        root.RootCall(VQR_APP_FLAGS, gui, 0, 0x400, nullptr, nullptr, nullptr, nullptr);
        Settings()["UserMode"] = c.userMode;
        Settings()["UsersW"][GetHashW(u"Ada")]["Name"] = u"Ada";
        const CVQVar entry = Settings()["Users"][GetHashW(account.c_str())];
        entry["Name"] = account.c_str();
        entry["Level"] = 1;
        entry["Mode"] = 2;
        Event(5);
        EXPECT_EQ(AppFlags(root, gui) & 0x400, c.noAcquisition);
        EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), c.level);
    }
}

// Each shutdown puts its "Stop" on record, a second one too (after the first
// freed the audit table); other rows after a shutdown are not written.
TEST_F(ProtectorTest, EveryShutdownPutsItsStopOnRecord) {
    Settings()["UserMode"] = 0x31;
    Settings()["UsersW"][GetHashW(u"Ada")]["Name"] = u"Ada";
    AuditOn();
    Event(5);
    CVQParList none;
    EXPECT_EQ(entry(&root, static_cast<int32_t>(GetHash("PreClose")), &none, gui), 0);
    Event(33, 0, nullptr, const_cast<char*>("User account"), const_cast<char16_t*>(u"Ada"),
          const_cast<char*>("Created"));
    EXPECT_EQ(entry(&root, static_cast<int32_t>(GetHash("PreClose")), &none, gui), 0);
    EXPECT_EQ(AuditRows("\"Action\",\"Result\""),
              (std::vector<std::string>{"Application|Start", "Application|Stop", "Application|Stop"}));
    EXPECT_EQ(ErrorCount(), 0);
}

// A refused start-up puts its failed log-in on record before the shutdown's
// "Stop"; the entry serves "PreClose" only.
TEST_F(ProtectorTest, ARefusedStartUpRecordsItsFailureBeforeItsStop) {
    Settings()["UserMode"] = 0x11;
    Settings()["UsersW"][GetHashW(u"Ada")]["Name"] = u"Ada";
    AuditOn();
    Event(5);
    EXPECT_EQ(LastMessage(), "You are not confirmed programm user");
    EXPECT_EQ(AuditRows("\"Action\",\"Result\",\"Extra\""),
              (std::vector<std::string>{"Application|FAIL|Incorrect username/password for <>",
                                        "Application|Stop|"}));
    CVQParList none;
    for (const char* other : {"Close", "LoadSave", "Init"})
        EXPECT_EQ(entry(&root, static_cast<int32_t>(GetHash(other)), &none, gui), E_NOTIMPL) << other;
}

// Settings an earlier build kept under "VQCFR" move under the module's own
// key; with no account in either list the program runs at once as the
// security administrator, without its acquisition modules, and says why.
TEST_F(ProtectorTest, WithoutAccountsTheSecurityAdministratorRunsAndIsTold) {
    AuditOn();
    const CVQVar earlier = Config()["Setup"]["VQCFR"];
    earlier.CopyFrom(Settings());
    Settings().Remove(1);
    earlier["UserMode"] = 0x31;
    earlier["Enter"]["Lock"] = 12;
    Event(5);
    EXPECT_FALSE(Config()["Setup"]["VQCFR"].Exists());
    EXPECT_EQ(static_cast<int32_t>(Settings()["UserMode"]), 0x31);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Enter"]["Lock"]), 12);
    EXPECT_EQ(LastMessage(),
              "Kestrola 6 has no authorized users defined.\nPlease create one or more user "
              "accounts.");
    ASSERT_FALSE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(VQHeadlessPrompt().Asked().back().title), "Safeplex");
    const uint32_t flags = AppFlags(root, gui);
    EXPECT_EQ(flags & 0x400, 0x400u);  // no acquisition modules
    EXPECT_EQ(flags & 0x80, 0x80u);    // logged in without a log-in box
    EXPECT_EQ(flags & (0x1000000 | 0x2000000), 0x1000000u | 0x2000000u);
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 0);
    EXPECT_EQ(AuditRows("\"Action\",\"Result\""), (std::vector<std::string>{"Application|Start"}));
}

// The settings panel joins the main tabs only when the application flags
// carry 0x20000000 at initialisation; its own window hook is always there.
TEST_F(ProtectorTest, TheMainTabHookNeedsItsApplicationFlag) {
    Build("MainTab");
    EXPECT_TRUE(widgets.recorder.lines.empty());
    Build("MainWindowCFR");
    EXPECT_FALSE(widgets.recorder.lines.empty());
    root.RootCall(VQR_APP_FLAGS, gui, 0x20000000, 0, nullptr, nullptr, nullptr, nullptr);
    Restart();
    Build("MainTab");
    EXPECT_FALSE(widgets.recorder.lines.empty());
}
