// Accounts and log-in of the protected mode against an audit database read
// back with isql: temporary passwords, expiry and history, the persistent
// lock-out, the one-time migration of an old password table, and typed
// passwords that never stay in the tree.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"

#include <pwd.h>

namespace {

std::string SystemAccount() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "";
}

class ProtectorLoginTest : public ProtectorTest {
protected:
    ProtectorLoginTest() {
        Settings()["UserMode"] = 0x31;  // log-in required, application accounts, no folder test
        AuditOn();
    }
    bool TypedPasswordsGone() const {
        const CVQVar p = Locals()["Temp"]["Password"];
        return !p[0].Exists() && !p[1].Exists() && !p[2].Exists();
    }
    bool Contains(const std::vector<std::string>& rows, const std::string& row) const {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }
    // A new level-2 account logs in once with the temporary password it was
    // given, in a fresh session: the new password is asked next.
    void LogInWithATemporaryPassword(const char16_t* user) {
        Event(5);
        AddAccount(user, 2);
        const std::u16string temporary = LastTemporary();
        Restart();
        Event(5);
        Type(user, temporary.c_str());
        Login();
    }
};

}  // namespace

TEST_F(ProtectorLoginTest, AdministratorAndOperatorLogInAndTheTrailHoldsItAll) {
    Event(5);
    const std::u16string adminTemp = AddAccount(u"Ada", 3);
    const std::u16string operatorTemp = AddAccount(u"Otto", 3);
    ASSERT_FALSE(adminTemp.empty());
    ASSERT_FALSE(operatorTemp.empty());
    // The first account is a security administrator whatever was chosen.
    EXPECT_EQ(static_cast<int32_t>(Account(u"Ada")["Mode"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Account(u"Ada")["Level"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Account(u"Otto")["Level"]), 2);
    const std::string stored = Account(u"Otto")["Password"].GetString().c_str();
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(stored.find(kestrola::os::utf16ToUtf8(operatorTemp)), std::string::npos);

    // A second account of the same name in other letter case is refused.
    AddAccount(u"OTTO", 3);
    EXPECT_EQ(LastMessage(),
              "That user name already exists and cannot be reused.\nPlease choose another user "
              "name.");

    // The temporary password leads to the new-password fields first.
    Type(u"otto", operatorTemp.c_str());
    Login();
    EXPECT_TRUE(TypedPasswordsGone());
    EXPECT_EQ(LoggedInName(), SystemAccount());  // not logged in yet
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"New password\""), 0);
    Type(u"otto", u"", u"Otto-pass1", u"Otto-pass1");
    Login();
    EXPECT_EQ(LoggedInName(), "Otto");
    EXPECT_EQ(static_cast<int32_t>(Config()["Common"]["Temp"]["User"]["Level"]), 2);
    EXPECT_TRUE(TypedPasswordsGone());
    EXPECT_EQ(static_cast<int32_t>(Account(u"Otto")["New"]), 0);

    const auto rows = AuditRows("\"Action\",\"Result\",\"User\",\"Level\",\"Extra\"");
    EXPECT_TRUE(
        Contains(rows, "User account|Created|" + SystemAccount() + "|Administrator(security)|Otto"))
        << ::testing::PrintToString(rows);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& r) {
                                return r.rfind("User account|Change password|", 0) == 0;
                            }),
              1)
        << ::testing::PrintToString(rows);
    EXPECT_TRUE(Contains(rows, "Login|OK|Otto|Operator (full)|Application credentials"))
        << ::testing::PrintToString(rows);
}

TEST_F(ProtectorLoginTest, ThreeBadLogInsLockTheAccountAcrossARestart) {
    Settings()["Enter"]["Type"] = 0x10;
    Settings()["Enter"]["Attempt"] = 3;
    Event(5);
    AddAccount(u"Ada", 0);
    Type(u"Ada", LastTemporary().c_str());
    Login();  // first stage: the temporary password must be replaced
    Type(u"Ada", u"", u"Good-1", u"Good-1");
    Login();
    ASSERT_EQ(LoggedInName(), "Ada");

    Restart();
    Event(5);
    Type(u"Ada", u"bad");
    Login();
    EXPECT_EQ(LastMessage(), "Invalid username/password. Please try again.");
    Type(u"Ada", u"worse");
    Login();
    EXPECT_EQ(static_cast<int32_t>(Account(u"Ada")["Failed"]), 2);
    // A restart does not forget the failures.
    Restart();
    Event(5);
    Type(u"Ada", u"worst");
    Login();
    EXPECT_EQ(LastMessage(), "Invalid username/password. Please try again.");
    EXPECT_GT(static_cast<double>(Account(u"Ada")["LockedUntil"]), 0.0);
    EXPECT_TRUE(TypedPasswordsGone());
    // Locked out for this run: the log-in box is gone.
    Build("SplashLogin");
    EXPECT_TRUE(widgets.recorder.lines.empty());

    // The next run still refuses the right password until the timed unlock.
    Restart();
    Event(5);
    Type(u"Ada", u"Good-1");
    Login();
    EXPECT_NE(LoggedInName(), "Ada");
    Account(u"Ada")["LockedUntil"] = static_cast<double>(std::time(nullptr) - 1);
    Restart();
    Event(5);
    Type(u"Ada", u"Good-1");
    Login();
    EXPECT_EQ(LoggedInName(), "Ada");
    EXPECT_FALSE(Account(u"Ada")["Failed"].Exists());
    const auto rows = AuditRows("\"Action\",\"Result\",\"Extra\"");
    EXPECT_GE(std::count(rows.begin(), rows.end(),
                         "Application|FAIL|Incorrect username/password for <Ada>"),
              4);
}

// The lock-out is told in the user's language, as the translation service
// gives it; an untranslated text stays English.
TEST_F(ProtectorLoginTest, TheLockOutIsToldInTheUsersLanguage) {
    Settings()["Enter"]["Type"] = 0x10;
    Settings()["Enter"]["Attempt"] = 1;
    root.Calls().Register(VQR_TRANSLATE, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        const std::string english = static_cast<const char*>(c.p1);
        r = 0;
        if (english.rfind("You have been locked out of", 0) != 0) return true;
        const std::u16string translated = u"Gesperrt: bitte den Sicherheitsverwalter fragen.";
        auto* destination = static_cast<char16_t*>(c.p2);
        const size_t n = std::min<size_t>(translated.size(), static_cast<size_t>(c.i1) - 1);
        std::copy_n(translated.begin(), n, destination);
        destination[n] = 0;
        r = 1;
        return true;
    });
    Event(5);
    AddAccount(u"Ada", 0);
    Type(u"Ada", u"bad");
    Login();
    const auto asked = VQHeadlessPrompt().Asked();
    bool told = false;
    for (const auto& a : asked)
        told = told || kestrola::os::utf16ToUtf8(a.text) == "Gesperrt: bitte den Sicherheitsverwalter fragen.";
    EXPECT_TRUE(told);
}

TEST_F(ProtectorLoginTest, ALockOutThatEndsAtNoTimeStillLocks) {
    Settings()["Enter"]["Type"] = 0x10;
    Event(5);
    AddAccount(u"Ada", 0);
    Type(u"Ada", LastTemporary().c_str());
    Login();
    Type(u"Ada", u"", u"Good-1", u"Good-1");
    Login();
    ASSERT_EQ(LoggedInName(), "Ada");
    // "nan" is neither before nor after now; 1e300 is no 64-bit time.
    for (const double end : {std::nan(""), 1e300, HUGE_VAL}) {
        Account(u"Ada")["LockedUntil"] = end;
        Restart();
        Event(5);
        Type(u"Ada", u"Good-1");
        Login();
        EXPECT_NE(LoggedInName(), "Ada") << end;
    }
}

// "XXXX-XXXX-XXXX-XXXX" of the 32 signs that read apart: 2-9 and the
// capitals but I and O.
static bool FourGroupsOfFourSigns(const std::string& text) {
    static const std::string kSigns = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    if (text.size() != 19) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i % 5 == 4;
        if (dash ? text[i] != '-' : kSigns.find(text[i]) == std::string::npos) return false;
    }
    return true;
}

TEST_F(ProtectorLoginTest, TemporaryPasswordsAreNotOneOfAThousandNumbers) {
    Event(5);
    AddAccount(u"Ada", 0);
    const int32_t key = static_cast<int32_t>(GetHashW(u"Ada"));
    std::set<std::u16string> seen;
    for (int i = 0; i < 32; ++i) {
        Press("MainWindowCFR", "&CVQManager::Oper", 2, key);
        const std::string temporary = kestrola::os::utf16ToUtf8(LastTemporary());
        // Four groups of four of 32 signs: 80 random bits.
        EXPECT_TRUE(FourGroupsOfFourSigns(temporary)) << temporary;
        seen.insert(LastTemporary());
    }
    EXPECT_EQ(seen.size(), 32u);
    // The last one logs in, and leads to a new password.
    Type(u"Ada", LastTemporary().c_str());
    Login();
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"New password\""), 0);
}

TEST_F(ProtectorLoginTest, AnExpiryOfManyDaysLastsToTheEndOfTheStampsRange) {
    Settings()["Enter"]["Type"] = 8;
    // Days whose seconds pass 32 bits: the password lasts as long as the
    // stamp can say, and the next log-in asks for no change.
    Settings()["Enter"]["Delay"] = 49710;
    LogInWithATemporaryPassword(u"Eve");
    std::u16string current;
    for (const auto& [days, next] : {std::pair{49710, u"First-1"}, std::pair{100000, u"Second-2"}}) {
        if (!current.empty()) {
            Restart();
            Event(5);
            Account(u"Eve")["New"] = static_cast<int32_t>(std::time(nullptr) - 10);  // expired
            Type(u"Eve", current.c_str());
            Login();
        }
        Settings()["Enter"]["Delay"] = days;
        Type(u"Eve", u"", next, next);
        Login();
        ASSERT_EQ(LoggedInName(), "Eve") << days;
        const uint32_t due = static_cast<uint32_t>(static_cast<int32_t>(Account(u"Eve")["New"]));
        EXPECT_EQ(due, UINT32_MAX) << days;
        current = next;
        Restart();
        Event(5);
        Type(u"Eve", current.c_str());
        Login();
        EXPECT_EQ(LoggedInName(), "Eve") << days;
    }
}

TEST_F(ProtectorLoginTest, ExpiryAndHistoryRuleTheNewPassword) {
    Settings()["Enter"]["Type"] = 4 | 8;
    Settings()["Enter"]["Recent"] = 2;
    Event(5);
    AddAccount(u"Eve", 2);
    std::u16string current = LastTemporary();
    // Three changes through the log-in box: each must differ from the last two.
    for (const char16_t* next : {u"First-1", u"Second-2", u"Third-3"}) {
        Restart();
        Event(5);
        if (Account(u"Eve")["New"].Exists() && static_cast<int32_t>(Account(u"Eve")["New"]) != 1)
            Account(u"Eve")["New"] = static_cast<int32_t>(std::time(nullptr) - 10);  // expired
        Type(u"Eve", current.c_str());
        Login();
        Type(u"Eve", u"", next, next);
        Login();
        ASSERT_EQ(LoggedInName(), "Eve") << kestrola::os::utf16ToUtf8(next);
        current = next;
    }
    // The lifetime runs from the change.
    const int64_t due = static_cast<int32_t>(Account(u"Eve")["New"]);
    EXPECT_NEAR(static_cast<double>(due - std::time(nullptr)), 30.0 * 86400, 60.0);
    EXPECT_EQ(Account(u"Eve")["OldPassword"].GetSize(), 3);  // cut to Recent + 1 after the append

    Restart();
    Event(5);
    Account(u"Eve")["New"] = static_cast<int32_t>(std::time(nullptr) - 10);
    Type(u"Eve", current.c_str());
    Login();
    Type(u"Eve", u"", u"Second-2", u"Second-2");
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"New password cannot be the same as last\""), 0);
    // With the number of stored passwords as the argument of its second line.
    EXPECT_GE(widgets.recorder.Find("W 5 \"<%13> previous passwords\""), 0);
    Type(u"Eve", u"", u"Fourth-4", u"Fourth-5");
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"New and Confirm fields must be the same\""), 0);
}

// With neither expiry nor history, a changed password has no due date and
// keeps no earlier passwords, even ones an older setting left behind.
TEST_F(ProtectorLoginTest, WithoutExpiryOrHistoryAChangedPasswordKeepsNeitherDueDateNorHistory) {
    Settings()["Enter"]["Type"] = 0;
    Event(5);
    const std::u16string temp = AddAccount(u"Eve", 2);
    EXPECT_EQ(static_cast<int32_t>(Account(u"Eve")["New"]), 1);
    Account(u"Eve")["OldPassword"][0] = "left by a setting with history";
    Restart();
    Event(5);
    Type(u"Eve", temp.c_str());
    Login();
    Type(u"Eve", u"", u"First-1x", u"First-1x");
    Login();
    ASSERT_EQ(LoggedInName(), "Eve");
    EXPECT_FALSE(Account(u"Eve")["New"].Exists());
    EXPECT_FALSE(Account(u"Eve")["OldPassword"].Exists());
}

// The log-in box gives the focus to the name field while it is empty and to
// the password field once a name is there: the caption of the one field
// declared with the option that takes the focus when shown.
TEST_F(ProtectorLoginTest, TheFocusGoesToTheNameUntilOneIsThereThenToThePassword) {
    Event(5);
    AddAccount(u"Eve", 2);
    Restart();
    Event(5);
    const std::string takesFocus = "P 13 " + std::to_string(VQWO2_TAKES_FOCUS);
    for (const char16_t* name : {u"", u"Eve"}) {
        Type(name, u"");
        Build("SplashLogin");
        const auto& lines = widgets.recorder.lines;
        // The hook may run more than once in a pass: each box alike.
        std::set<std::string> captions;
        std::string caption;
        for (const std::string& line : lines) {
            if (line.rfind("W 5 \"", 0) == 0) caption = line;
            if (line == takesFocus) captions.insert(caption);
        }
        const std::string focused = *name ? "W 5 \"Password\" f=0x0" : "W 5 \"User\" f=0x0";
        EXPECT_EQ(captions, std::set<std::string>{focused}) << ::testing::PrintToString(lines);
    }
}

// The start-up that waited for the log-in goes on: the module the
// instrument selector names is called (and so loaded) once an application
// account has logged in.
TEST_F(ProtectorLoginTest, AnApplicationLogInCallsTheInstrumentSelectorsModule) {
    const CVQVar config = Config();
    config["Hardware"]["Selectors"][static_cast<int32_t>(GetHash("Instrument"))] = 5;
    config["Common"]["MotorPos"][5][0] = 0;
    config["Hardware"]["Motors"][static_cast<int32_t>(GetHash("Instrument"))][0]["Modules"][0] =
        "VQMapping";
    const int32_t mapping = static_cast<int32_t>(GetHash("VQMapping"));
    LogInWithATemporaryPassword(u"Eve");
    EXPECT_EQ(root.Host().IsModuleLoaded(mapping), 0);  // not yet: the new password is asked
    Type(u"Eve", u"", u"Fresh-pass-1", u"Fresh-pass-1");
    Login();
    ASSERT_EQ(LoggedInName(), "Eve");
    EXPECT_EQ(root.Host().IsModuleLoaded(mapping), mapping);
}

// The length rule names one less than the length asked for, as the
// argument of its text.
TEST_F(ProtectorLoginTest, AShortNewPasswordIsToldTheLengthItMustExceed) {
    Settings()["Enter"]["Type"] = 1;
    Settings()["Enter"]["Length"] = 10;
    LogInWithATemporaryPassword(u"Eve");
    Type(u"Eve", u"", u"Short-1", u"Short-1");
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"Password should be > <%19> characters\""), 0);
    Type(u"Eve", u"", u"Long-enough-1", u"Long-enough-1");
    Login();
    EXPECT_EQ(LoggedInName(), "Eve");
}

// The Enter key of the new-password fields logs in as the OK button does:
// a new password that breaks a rule is refused there too, and the account
// keeps the password it had.
TEST_F(ProtectorLoginTest, ANewPasswordThatBreaksARuleIsRefusedFromTheEnterKeyToo) {
    Settings()["Enter"]["Type"] = 1 | 2;
    Settings()["Enter"]["Length"] = 10;
    LogInWithATemporaryPassword(u"Eve");
    const std::string stored = Account(u"Eve")["Password"].GetString().c_str();
    for (const char16_t* fresh : {u"Short-1", u"No-digits-in-it"}) {
        Type(u"Eve", u"", fresh, fresh);
        Press("SplashLogin", "&CVQManager::OperLogin", 0, 1);  // the Enter key of a field
        EXPECT_NE(LoggedInName(), "Eve") << kestrola::os::utf16ToUtf8(fresh);
        EXPECT_EQ(std::string(Account(u"Eve")["Password"].GetString().c_str()), stored);
        Build("SplashLogin");
        EXPECT_GE(widgets.recorder.Find("W 5 \"New password\""), 0) << "still asked";
    }
    Type(u"Eve", u"", u"Long-enough-1", u"Long-enough-1");
    Login();
    EXPECT_EQ(LoggedInName(), "Eve");
}

// The alphanumeric rule wants a digit and a character that is not one
// among the first 256 characters; a set bit 0x20 turns the rule off.
TEST_F(ProtectorLoginTest, TheAlphanumericRuleLooksAtTheFirst256Characters) {
    LogInWithATemporaryPassword(u"Eve");
    const std::u16string letters(300, u'a');
    struct Case {
        int32_t type;
        std::u16string fresh;
        bool refused;
    };
    const Case cases[] = {
        {2, u"12345678", true},                   // digits only
        {2, u"abcdefgh", true},                   // no digit
        {2, u"abcd5678", false},
        {2, u"1", true},
        {2, letters + u"7", true},                // the digit lies past the first 256
        {2, letters.substr(0, 255) + u"7", false},  // the 256th character is the digit
        {2 | 0x20, u"abcdefgh", false},           // the rule is off
        {0, u"12345678", false},
    };
    for (const Case& c : cases) {
        Settings()["Enter"]["Type"] = c.type;
        Type(u"Eve", u"", c.fresh.c_str(), c.fresh.c_str());
        Build("SplashLogin");
        EXPECT_EQ(widgets.recorder.Find("W 5 \"Password should be alphanumerical\"") >= 0,
                  c.refused)
            << c.type << " " << kestrola::os::utf16ToUtf8(c.fresh);
    }
}

// Without the lock-out bit of "Enter" / "Type", failed log-ins are only
// counted: the right password still logs in after any number of them.
TEST_F(ProtectorLoginTest, WithoutTheLockOutBitFailuresLockNothing) {
    Settings()["Enter"]["Type"] = 0;
    Settings()["Enter"]["Attempt"] = 3;
    for (const auto* name : {u"Ada"}) {
        const CVQVar account = Account(name);
        account["Name"] = name;
        account["Level"] = 1;
        account["Password"] =
            static_cast<int32_t>(GetHashW((std::u16string(name) + u"-pass1").c_str(), 1));
    }
    Event(5);
    for (int i = 0; i < 5; ++i) {
        Type(u"Ada", u"wrong");
        Login();
        EXPECT_EQ(LastMessage(), "Invalid username/password. Please try again.") << i;
    }
    EXPECT_FALSE(Account(u"Ada")["LockedUntil"].Exists());
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"Password\""), 0) << "the log-in box is still there";
    Type(u"Ada", u"Ada-pass1");
    Login();
    EXPECT_EQ(LoggedInName(), "Ada");
}

TEST_F(ProtectorLoginTest, OldKeyTableMigratesOnceAndPlainTextIsRefused) {
    const CVQVar legacy = Account(u"Lea");
    legacy["Name"] = u"Lea";
    legacy["Level"] = 1;
    legacy["Password"] = static_cast<int32_t>(GetHashW(u"Legacy-1", 1));
    const CVQVar plain = Account(u"Pia");
    plain["Name"] = u"Pia";
    plain["Level"] = 1;
    plain["Password"] = "Plain-1";
    Event(5);
    Type(u"Pia", u"Plain-1");
    Login();
    EXPECT_NE(LoggedInName(), "Pia");
    Type(u"Lea", u"legacy-1");  // the old key kept letter case too
    Login();
    EXPECT_NE(LoggedInName(), "Lea");
    Type(u"Lea", u"Legacy-1");
    Login();
    EXPECT_EQ(LoggedInName(), "Lea");
    EXPECT_EQ(std::string(legacy["Password"].GetString().c_str()).rfind("$argon2id$", 0), 0u);
}

// A password reset on an account of an older table keeps the older key in
// the history: that password cannot come back at the next change.
TEST_F(ProtectorLoginTest, AnOlderTablesPasswordStaysInTheHistoryOfItsFirstChange) {
    Settings()["Enter"]["Type"] = 4;
    Event(5);  // no accounts yet: the security administrator
    AddAccount(u"Ada", 0);
    const CVQVar legacy = Account(u"Lea");
    legacy["Name"] = u"Lea";
    legacy["Level"] = 1;
    const int32_t key = static_cast<int32_t>(GetHashW(u"Legacy-1", 1));
    legacy["Password"] = key;
    Press("MainWindowCFR", "&CVQManager::Oper", 2, static_cast<int32_t>(GetHashW(u"Lea")));
    const std::u16string temp = LastTemporary();
    ASSERT_EQ(legacy["OldPassword"].GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(legacy["OldPassword"][0]), key);

    Restart();
    Event(5);
    Type(u"Lea", temp.c_str());
    Login();
    Type(u"Lea", u"", u"Legacy-1", u"Legacy-1");
    Build("SplashLogin");
    EXPECT_GE(widgets.recorder.Find("W 5 \"New password cannot be the same as last\""), 0);
    Type(u"Lea", u"", u"Fresh-1", u"Fresh-1");
    Login();
    EXPECT_EQ(LoggedInName(), "Lea");
    EXPECT_EQ(legacy["OldPassword"].GetSize(), 2);
}

TEST_F(ProtectorLoginTest, UserSettingsFilesArePrivateAndStamped) {
    Event(5);
    uint32_t flags = 0;
    Event(2, 0, &flags);
    EXPECT_EQ(flags, 2u);
    const std::filesystem::path path = folder / "settings.bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite("KR6BinFile\0\0\0\0\0\0\2\0\0\0", 1, 20, file);
    Event(4, 0, file);
    std::fclose(file);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::filesystem::file_size(path), 24u);
}

// The settings file of a request: the requested name in the user folder until
// a user is logged in and (for a write) the file was written once; then the
// user's own file in "USERS". A file is read only when its owner stamp is the
// running account's; any other answer leaves the main program's own name.
TEST_F(ProtectorLoginTest, UserSettingsFilesAreReadOnlyWithTheRunningAccountsStamp) {
    Event(5);
    const std::u16string temp = AddAccount(u"Lea", 3);
    auto ask = [&](const char16_t* name, int32_t writing, int32_t slot = 0, int32_t userFile = 1) {
        char16_t request[1024] = {};
        std::char_traits<char16_t>::copy(request, name, std::char_traits<char16_t>::length(name));
        Event(3, slot, request, &writing, &userFile);
        return kestrola::os::utf16ToUtf8(request);
    };
    const std::string shared = ask(u"Shared", 1);
    ASSERT_NE(shared, "Shared");
    const std::filesystem::path base = std::filesystem::path(shared).parent_path();
    EXPECT_EQ(base.filename(), "Kestrola");
    EXPECT_EQ(std::filesystem::path(shared).filename(), "Shared.bin");

    const uint32_t owner = GetHashW(kestrola::os::utf8ToUtf16(SystemAccount()).c_str());
    auto stamped = [&](const std::filesystem::path& path, uint32_t stamp, size_t size) {
        std::string bytes("KR6BinFile\0\0\0\0\0\0\2\0\0\0", 20);
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(stamp >> (8 * i));
        bytes.resize(size, '\0');
        std::ofstream(path, std::ios::binary) << bytes;
    };
    const struct {
        const char* what;
        uint32_t stamp;
        size_t size;
        bool used;
    } files[] = {
        {"own stamp", owner, 64, true},
        {"another account's stamp", owner ^ 1, 64, false},
        {"cut before the stamp", owner, 22, false},
    };
    for (const auto& f : files) {
        stamped(base / "Shared.bin", f.stamp, f.size);
        EXPECT_EQ(ask(u"Shared", 0), f.used ? shared : "Shared") << f.what;
    }
    EXPECT_EQ(ask(u"Shared", 0, 1), "Shared");     // only slot 0
    EXPECT_EQ(ask(u"Shared", 0, 0, 0), "Shared");  // only user files
    EXPECT_EQ(ask(u"../Shared", 1), "../Shared");  // a name, never a path

    // Reading a stamped file, the stamp is taken here and its flag cleared,
    // so the main program goes on with the settings themselves.
    stamped(base / "Shared.bin", owner, 64);
    FILE* in = std::fopen((base / "Shared.bin").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fseek(in, 20, SEEK_SET), 0);
    uint32_t flags = 2;
    Event(1, 0, &flags, in);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(std::ftell(in), 24);
    std::fclose(in);

    // Logged in: reads and the second write of the run name the user's file.
    Type(u"Lea", temp.c_str());
    Login();
    Type(u"Lea", u"", u"Lea-pass1", u"Lea-pass1");
    Login();
    ASSERT_EQ(LoggedInName(), "Lea");
    const std::string own = (base / "USERS" / "Lea.bin").string();
    EXPECT_EQ(ask(u"Shared", 1), own);
    stamped(own, owner, 64);
    EXPECT_EQ(ask(u"Shared", 0), own);
}

// A locked session opens only to the user who locked it: another account's
// right name and password are refused like a wrong password.
TEST_F(ProtectorLoginTest, ALockedSessionOpensOnlyToItsOwnUser) {
    Settings()["Options"][0][0] = 0x800;  // the lock button
    for (const auto* name : {u"Ada", u"Otto"}) {
        const CVQVar account = Account(name);
        account["Name"] = name;
        account["Level"] = 1;
        account["Password"] =
            static_cast<int32_t>(GetHashW((std::u16string(name) + u"-pass1").c_str(), 1));
    }
    Event(5);
    Type(u"Ada", u"Ada-pass1");
    Login();
    ASSERT_EQ(LoggedInName(), "Ada");
    Press("RightStatusBar", "&CVQManager::Security", 2, 0);
    Build("Dialog");
    ASSERT_GE(widgets.recorder.Find("W 30 \"Login\""), 0);

    struct Case {
        const char16_t* user;
        const char16_t* password;
        bool opens;
    };
    const Case cases[] = {
        {u"Otto", u"Otto-pass1", false},  // another account, its own right password
        {u"otto", u"Otto-pass1", false},
        {u"Ada", u"Otto-pass1", false},
        {u"ada", u"Ada-pass1", true},  // the name as typed at the log-in, in any letter case
    };
    for (const Case& c : cases) {
        Type(c.user, c.password);
        Press("Dialog", "&CVQManager::OperLogin", 0, 1);
        Build("Dialog");
        EXPECT_EQ(widgets.recorder.Find("W 30 \"Login\"") < 0, c.opens)
            << kestrola::os::utf16ToUtf8(c.user) << " " << kestrola::os::utf16ToUtf8(c.password);
        if (!c.opens) {
            EXPECT_EQ(LastMessage(), "Invalid password. Please try again.");
        }
    }
    EXPECT_EQ(LoggedInName(), "Ada");
}
