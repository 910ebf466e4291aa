// The user list: who may press which button, and what the edited row shows.

#include "modules/common/custom/VQUsers/tests/users_fixture.h"

namespace {

class UsersListTest : public UsersTest {
protected:
    UsersListTest() {
        Config()["Setup"]["Users"]["Hashed"] = 1;
        PutAccount(u"Admin", Hash("a").c_str(), 0);
        PutAccount(u"Op", Hash("o").c_str(), 2);
        root.Runner().m_SuperUserHash = Hash("s");
        Load();
    }
    void LogInAs(const char16_t* name, const char16_t* pass) {
        Type(name, pass);
        Oper(1);
        Oper(18);
    }
};

}  // namespace

TEST_F(UsersListTest, RightsFollowTheLoggedInAccount) {
    struct Case {
        const char16_t* name;
        const char16_t* pass;
        bool resetOwn, removeOwn, removeOther;
    };
    // Row 0 is Admin. An administrator may not remove or demote the account in
    // use; a built-in account owns no row; an operator manages nothing.
    for (const Case c :
         {Case{u"Admin", u"a", true, false, true}, Case{u"SuperUser", u"s", true, true, true},
          Case{u"Op", u"o", false, false, false}}) {
        LogInAs(c.name, c.pass);
        Build("MainTab");
        const auto& r = widgets.recorder;
        EXPECT_EQ(!r.Inactive(4, 0), c.resetOwn) << kestrola::os::utf16ToUtf8(c.name);
        EXPECT_EQ(!r.Inactive(5, 0), c.removeOwn) << kestrola::os::utf16ToUtf8(c.name);
        EXPECT_EQ(!r.Inactive(6, 0), c.removeOwn) << kestrola::os::utf16ToUtf8(c.name);
        EXPECT_EQ(!r.Inactive(5, 1), c.removeOther) << kestrola::os::utf16ToUtf8(c.name);
    }
}

TEST_F(UsersListTest, EditedRowShowsTheChoiceAndNewNamesAvoidBuiltIns) {
    LogInAs(u"Admin", u"a");
    Oper(6, 1);
    Build("MainTab");
    const auto& r = widgets.recorder;
    EXPECT_EQ(r.WidgetOf(8, 1), r.Find("W 14 \"Administrator"));
    EXPECT_GE(r.Find("W 37 \"Administrator\""), 0);  // the other row shows its level's name
    Oper(8);
    EXPECT_EQ(static_cast<int32_t>(Account(u"op")["Level"]), 2);  // the choice started from it
    EXPECT_EQ(static_cast<int32_t>(Locals()["EditLevel"]), -1);

    for (const char16_t* name : {u"", u"service", u"SUPERUSER"}) {
        Locals()["Name"] = name;
        Build("MainTab");
        EXPECT_TRUE(widgets.recorder.Inactive(7)) << kestrola::os::utf16ToUtf8(name);
    }
    Locals()["Name"] = u"Eve";
    Build("MainTab");
    EXPECT_FALSE(widgets.recorder.Inactive(7));
}

TEST_F(UsersListTest, RemovingAsksFirst) {
    LogInAs(u"Admin", u"a");
    VQHeadlessPrompt().SetFixedAnswer(7);  // No
    Oper(5, 1);
    EXPECT_EQ(Table().GetSize(), 2);
    VQHeadlessPrompt().SetFixedAnswer(6);
    Oper(5, 1);
    EXPECT_EQ(Table().GetSize(), 1);
    EXPECT_FALSE(Account(u"Op").Exists());
    EXPECT_EQ(audit.back(), "User account / Op / Deleted");
}
