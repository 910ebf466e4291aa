// Accounts and passwords of the users module: hashes with letter case kept,
// the one-time migration of a plain-text table, temporary passwords, the
// log-in paths and the built-in accounts, which need a verified secret.

#include <set>

#include "modules/common/custom/VQUsers/tests/users_fixture.h"

TEST_F(UsersTest, OldPlainTableIsMigratedOnceThenPlainTextIsRefused) {
    PutAccount(u"Alice", "Secret", 1);
    PutAccount(u"Bob", "", 2);
    Load();
    const std::string stored = Account(u"Alice")["Password"].GetString().c_str();
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(std::string(Account(u"Bob")["Password"].GetString().c_str()).rfind("$argon2id$", 0),
              0u);
    EXPECT_EQ(static_cast<int32_t>(Config()["Setup"]["Users"]["Hashed"]), 1);
    EXPECT_EQ(audit.size(), 1u);

    struct Case {
        const char16_t* user;
        const char16_t* pass;
        bool accepted;
    };
    for (const Case c :
         {Case{u"Alice", u"secret", false}, Case{u"Alice", u"SECRET", false},
          Case{u"Alice", u"Secret", true}, Case{u"ALICE", u"Secret", true},
          Case{u"Bob", u"x", false}, Case{u"Bob", u"", true}, Case{u"Nobody", u"", false}}) {
        Type(c.user, c.pass);
        Build("SplashLogin");
        EXPECT_EQ(widgets.recorder.Inactive(1), !c.accepted)
            << kestrola::os::utf16ToUtf8(c.user) << "/" << kestrola::os::utf16ToUtf8(c.pass);
    }
    // A plain text written into the table after the migration accepts nothing.
    Account(u"Alice")["Password"] = "Secret";
    Type(u"Alice", u"Secret");
    Build("SplashLogin");
    EXPECT_TRUE(widgets.recorder.Inactive(1));
    Oper(1);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Login"]), 0);
}

TEST_F(UsersTest, LogInWipesTheTypedPasswordEitherWay) {
    Config()["Setup"]["Users"]["Hashed"] = 1;
    PutAccount(u"Alice", Hash("Right").c_str(), 2);
    Load();
    Type(u"Alice", u"Wrong");
    Oper(1);
    EXPECT_EQ(Text(Locals()["Pass"]), u"");
    EXPECT_EQ(static_cast<int32_t>(Locals()["Login"]), 0);
    EXPECT_EQ(LoggedInName(), "");
    Type(u"aLiCe", u"Right");
    Oper(1);
    EXPECT_EQ(Text(Locals()["Pass"]), u"");
    EXPECT_EQ(static_cast<int32_t>(Locals()["Login"]), 1);
    EXPECT_EQ(Text(Locals()["LoginUser"]), u"aLiCe");
    EXPECT_EQ(LoggedInName(), "aLiCe");
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 2);
}

TEST_F(UsersTest, NoNameTypedSaysSoOnlyOnTheForm) {
    Load();
    Oper(1);
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_EQ(VQHeadlessPrompt().Asked()[0].text, u"User or Password is wrong");
}

TEST_F(UsersTest, BuiltInAccountsNeedAVerifiedSecret) {
    Load();
    // The main program's check answers 1 for "SuperUser" with no password at
    // all; here that alone grants nothing.
    for (const char16_t* pass : {u"", u"anything"}) {
        Type(u"SuperUser", pass);
        Oper(1);
        EXPECT_EQ(static_cast<int32_t>(Locals()["Login"]), 0);
        EXPECT_EQ(LoggedInName(), "");
    }
    Type(u"service", u"");
    Oper(1);
    EXPECT_EQ(LoggedInName(), "");
    // Every refused try is on record.
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[0], "Login / Built-in super user SuperUser / FAIL");
    EXPECT_EQ(audit[2], "Login / Built-in service account service / FAIL");
    audit.clear();

    root.Runner().m_SuperUserHash = Hash("Root!");
    Type(u"superuser", u"root!");
    Oper(1);
    EXPECT_EQ(LoggedInName(), "");
    Type(u"superuser", u"Root!");
    Oper(1);
    EXPECT_EQ(LoggedInName(), "SuperUser");
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 0);
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0], "Login / Built-in super user superuser / FAIL");
    EXPECT_EQ(audit[1], "Login / Built-in super user superuser / OK");

    root.Runner().m_ServiceHash = Hash("svc");
    Type(u"service", u"svc");
    Oper(1);
    EXPECT_EQ(LoggedInName(), "service");
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[2], "Login / Built-in service account service / OK");
}

TEST_F(UsersTest, NewAccountMustReplaceItsTemporaryPasswordOnTheSplash) {
    Load();
    LogInAdministrator();
    Locals()["Name"] = u"Carol";
    Locals()["Level"] = 1;
    Oper(7);
    const std::u16string temp = LastTemporary();
    ASSERT_EQ(temp.size(), 19u);
    const CVQVar carol = Account(u"carol");
    ASSERT_TRUE(carol.Exists());
    EXPECT_EQ(Text(carol["Name"]), u"Carol");
    EXPECT_EQ(static_cast<int32_t>(carol["State"]), 1);
    EXPECT_EQ(static_cast<int32_t>(carol["Level"]), 1);
    EXPECT_EQ(std::string(carol["Password"].GetString().c_str()).rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(audit.back(), "User account / Carol / Created");

    // A second account of the same name in other letter case is refused.
    Locals()["Name"] = u"CAROL";
    Oper(7);
    EXPECT_EQ(VQHeadlessPrompt().Asked().back().text, u"User with same name already exists");
    EXPECT_EQ(Table().GetSize(), 1);

    LogOut();  // the next session starts with the splash screen
    Type(u"CAROL", temp.c_str());
    Oper(1);  // on the splash screen (no dialog): not logged in yet
    EXPECT_EQ(LoggedInName(), "");
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"Your password has expired, and must be changed.\""), 0);
    // Keeping the temporary password is no way out.
    Oper(22);
    EXPECT_EQ(LoggedInName(), "");
    EXPECT_EQ(static_cast<int32_t>(carol["State"]), 1);
    // Passwords keep their case, so a confirmation in other case does not match.
    Locals()["NewPass"] = u"Fresh-1";
    Locals()["ConfPass"] = u"fresh-1";
    Build("SplashLogin");
    EXPECT_TRUE(widgets.recorder.Inactive(21));
    Oper(21);
    EXPECT_EQ(static_cast<int32_t>(carol["State"]), 1);
    Locals()["ConfPass"] = u"Fresh-1";
    Build("SplashLogin");
    EXPECT_FALSE(widgets.recorder.Inactive(21));
    Oper(21);
    EXPECT_EQ(static_cast<int32_t>(carol["State"]), 3);
    EXPECT_EQ(Text(Locals()["NewPass"]), u"");
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"Your password has been changed\""), 0);
    Oper(25);
    EXPECT_EQ(LoggedInName(), "CAROL");
    EXPECT_EQ(static_cast<int32_t>(carol["State"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 1);

    // The new password works, the temporary one no longer does.
    Oper(17);
    Type(u"carol", temp.c_str());
    Build("Dialog");
    EXPECT_TRUE(widgets.recorder.Inactive(1));
    Type(u"carol", u"Fresh-1");
    Build("Dialog");
    EXPECT_FALSE(widgets.recorder.Inactive(1));
}

TEST_F(UsersTest, TemporaryPasswordsAreNotOneOfAThousandNumbers) {
    Config()["Setup"]["Users"]["Hashed"] = 1;
    PutAccount(u"Dan", Hash("old").c_str(), 3);
    Load();
    LogInAdministrator();
    std::set<std::u16string> seen;
    for (int i = 0; i < 32; ++i) {
        Oper(4, 0);
        const std::u16string temp = LastTemporary();
        // Four groups of four of 32 signs: 80 random bits.
        EXPECT_EQ(temp.size(), 19u) << kestrola::os::utf16ToUtf8(temp);
        seen.insert(temp);
        // The message that shows it is kept out of the log.
        EXPECT_TRUE(VQHeadlessPrompt().Asked().back().secret);
    }
    EXPECT_EQ(seen.size(), 32u);
}

TEST_F(UsersTest, ResetGivesATemporaryPasswordAndTheDialogHoldsUntilReplaced) {
    Config()["Setup"]["Users"]["Hashed"] = 1;
    PutAccount(u"Dan", Hash("old").c_str(), 3);
    Load();
    LogInAdministrator();
    Oper(4, 0);
    const std::u16string temp = LastTemporary();
    ASSERT_EQ(temp.size(), 19u);
    EXPECT_EQ(static_cast<int32_t>(Account(u"Dan")["State"]), 1);
    EXPECT_EQ(audit.back(), "User account / Dan / Reset password");

    Oper(17);  // the log-in dialog: the user is logged in and the form stays
    Type(u"Dan", temp.c_str());
    Oper(1);
    EXPECT_EQ(LoggedInName(), "Dan");
    Oper(19);
    Build("Dialog");
    EXPECT_GE(widgets.recorder.Find("W 5 \"Your password has expired, and must be changed.\""), 0);
    EXPECT_EQ(std::string(Locals()["Caption"].GetString().c_str()), "Change Password");
    Locals()["NewPass"] = u"n3w";
    Locals()["ConfPass"] = u"n3w";
    Oper(21);
    Oper(19);
    Build("Dialog");
    EXPECT_TRUE(widgets.recorder.lines.empty());
}

TEST_F(UsersTest, ChangePasswordDoesNothingForBuiltInAccounts) {
    root.Runner().m_SuperUserHash = Hash("s");
    Load();
    Type(u"SuperUser", u"s");
    Oper(1);
    Oper(24);
    Build("Dialog");
    EXPECT_TRUE(widgets.recorder.lines.empty());
}

// The log-in form: the user field is the one 15 wide and the password field
// hides its characters; the same on the splash screen and in the dialog.
TEST_F(UsersTest, TheLogInFormSizesTheUserFieldAndHidesThePassword) {
    Load();
    const std::vector<std::string> lines = Build("SplashLogin");
    const auto at = [&](const std::string& head, size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(head, 0) == 0) return static_cast<int32_t>(i);
        return -1;
    };
    const int32_t user = at("W " + std::to_string(VQW_KIND_LABEL) + " \"User\"");
    ASSERT_GE(user, 0) << ::testing::PrintToString(lines);
    const int32_t field = at("W " + std::to_string(VQW_KIND_EDIT), static_cast<size_t>(user));
    ASSERT_EQ(field, user + 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[static_cast<size_t>(field) + 1], "P " + std::to_string(VQWP_SIZE) + " 15")
        << ::testing::PrintToString(lines);
    const int32_t pass = at("W " + std::to_string(VQW_KIND_LABEL) + " \"Password\"");
    ASSERT_GE(pass, 0);
    EXPECT_EQ(lines[static_cast<size_t>(pass) + 1], "P " + std::to_string(VQWP_NEXT_OPTIONS) + " 32");
    EXPECT_EQ(lines[static_cast<size_t>(pass) + 2].rfind("W " + std::to_string(VQW_KIND_EDIT), 0), 0u);
}
