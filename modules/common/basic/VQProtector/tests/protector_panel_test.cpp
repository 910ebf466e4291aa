// The settings panel: defaults written on the first display without a
// report, one audit row per changed section, the event-log settings guarded
// (only the security administrator changes them, and every change is on
// record), and configuration files saved and loaded through the file dialog.

#include <sys/stat.h>

#include <tuple>

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"
#include "platform/os/log.h"

namespace {

class ProtectorPanelTest : public ProtectorTest {
protected:
    ~ProtectorPanelTest() override {
        Answer(nullptr);
        AnswerFolder(nullptr);
        AnswerChoice(nullptr);
    }
    static void AnswerFolder(const char16_t* path) {
        AnswerWith("VQProtectorFolderDialogAnswerForTests", path);
    }
    static void AnswerChoice(const char16_t* entry) {
        AnswerWith("VQProtectorChoiceDialogAnswerForTests", entry);
    }
    std::vector<std::string> Rows() { return AuditRows("\"Action\",\"Result\",\"Extra\""); }
    size_t Count(const std::string& row) {
        const auto rows = Rows();
        return static_cast<size_t>(std::count(rows.begin(), rows.end(), row));
    }
    // An account that is not a security administrator, logged in.
    void LogInOperator(const std::u16string& temp) {
        Restart();
        Event(5);
        Type(u"Otto", temp.c_str());
        Login();
        Type(u"Otto", u"", u"Otto-2026x", u"Otto-2026x");
        Login();
        ASSERT_EQ(LoggedInName(), "Otto");
    }
};

}  // namespace

TEST_F(ProtectorPanelTest, FirstDisplayWritesDefaultsAndEachChangedSectionIsOnRecordOnce) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);
    Build("MainWindowCFR");
    EXPECT_EQ(std::u16string(Settings()["Sign"][1]["Means"].GetWString()), u"Modified");
    EXPECT_EQ(static_cast<int32_t>(Settings()["Sign"][0]["Levels"]), 0xF);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Log"]["Time"]), 30);
    for (const char* title : {"Safeplex", "User accounts", "Electronic signatures",
                              "Password options", "Event log", "System policies", "Functionality",
                              "File management"})
        EXPECT_GE(widgets.recorder.Find(std::string("W 7 \"") + title + "\""), 0) << title;
    Build("MainWindowCFR");
    for (const std::string& row : Rows()) EXPECT_EQ(row.find("|Modified|"), std::string::npos);

    Settings()["Enter"]["Type"] = 0x10;
    Build("MainWindowCFR");
    Settings()["Enter"]["Attempt"] = 5;  // the same section again: no second row
    Build("MainWindowCFR");
    EXPECT_EQ(Count("Password options|Modified|"), 1u);
    // A policy box names its section through its command.
    Settings()["Options"][0][0] = 8;
    Press("MainWindowCFR", "&CVQManager::Modif", 0, 0);
    Build("MainWindowCFR");
    EXPECT_EQ(Count("System policies|Modified|"), 1u);
    Settings()["SignMode"] = 1;
    Build("MainWindowCFR");
    EXPECT_EQ(Count("Electronic signatures|Modified|"), 1u);
}

// The flags of the first declaration that begins with head, or -1.
static int64_t FlagsOf(const RecordingWidger& r, const std::string& head) {
    const int32_t line = r.Find(head);
    if (line < 0) return -1;
    const std::string& text = r.lines[static_cast<size_t>(line)];
    const size_t at = text.find(" f=0x");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + 5), nullptr, 16);
}

// A fresh installation gets log-in with application accounts; switching to
// the system's credentials shows the group table with its default names and
// leaves active only the password rules the system does not govern; an
// empty meaning makes the meanings below it inactive, and the signature
// rows wait for their switch.
TEST_F(ProtectorPanelTest, CredentialsMeaningsAndTheirInactiveRows) {
    Event(5);
    Build("MainWindowCFR");
    // 0x21 written, then read as a whole: log-in with application accounts.
    EXPECT_EQ(static_cast<int32_t>(Settings()["UserMode"]), 0x31);
    EXPECT_EQ(std::u16string(Log()["Table"].GetWString()), u"KREventLog");
    const RecordingWidger& r = widgets.recorder;
    constexpr int64_t kOff = VQWF_DISABLED;
    // Signatures off: the rows wait, the switch itself does not.
    EXPECT_EQ(FlagsOf(r, "W 9 \"Enable electronic signatures\"") & kOff, 0);
    EXPECT_EQ(FlagsOf(r, "W 9 \"Require electronic signature on save\"") & kOff, kOff);

    Settings()["UserMode"] = 0x131;
    Settings()["SignMode"] = 1;
    Settings()["Sign"][3]["Means"] = u"Reviewed";
    Build("MainWindowCFR");
    EXPECT_EQ(static_cast<int32_t>(Settings()["UserMode"]), 0x131);
    EXPECT_EQ(std::u16string(Settings()["Groups"][2].GetWString()), u"KR6 Expert");
    EXPECT_GE(r.Find("W 6"), 0);
    EXPECT_GE(r.Find("W 5 \"Administrator(configuration)\""), 0);
    EXPECT_LT(r.Find("W 21 \"Application username\""), 0);
    struct Rule {
        const char* box;
        bool governed;
    } rules[] = {{"Lock out after failed login", false}, {"Password history", true},
                 {"Minimum password length", true},      {"Password expiry", true},
                 {"Lock a session after", false},        {"Alphanumeric password", true}};
    for (const Rule& rule : rules) {
        const int64_t flags = FlagsOf(r, std::string("W 9 \"") + rule.box + "\"");
        ASSERT_GE(flags, 0) << rule.box;
        EXPECT_EQ((flags & kOff) != 0, rule.governed) << rule.box;
    }
    EXPECT_EQ(FlagsOf(r, "W 9 \"Require electronic signature on save\"") & kOff, 0);
    // The meaning fields in order: each is inactive below an empty one.
    auto meanings = [&] {
        std::vector<bool> inactive;
        const int32_t header = r.Find("W 21 \"Meaning\"");
        EXPECT_GE(header, 0);
        for (size_t i = static_cast<size_t>(std::max(header, 0));
             i < r.lines.size() && inactive.size() < 5; ++i)
            if (r.lines[i].rfind("W 8", 0) == 0)
                inactive.push_back(
                    (std::stoll(r.lines[i].substr(r.lines[i].find(" f=0x") + 5), nullptr, 16) &
                     kOff) != 0);
        return inactive;
    };
    EXPECT_EQ(meanings(), (std::vector<bool>{false, false, false, false, false}));
    Settings()["Sign"][3]["Means"] = u"";
    Build("MainWindowCFR");
    EXPECT_EQ(meanings(), (std::vector<bool>{false, false, false, false, true}));
}

// The level names follow a change of the interface language at the fifth
// pass of the panel, not at once.
TEST_F(ProtectorPanelTest, TheLevelNamesFollowALanguageChangeAtTheFifthPass) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    const CVQVar language = (*gui->m_pCurrVars)["Info"]["Lang"];
    language = 0;
    Build("MainWindowCFR");
    const CVQVar name = Locals()["Temp"]["User"][0];
    ASSERT_EQ(std::u16string(name.GetWString()), u"Administrator(security)");
    name = u"before";
    language = 2;
    for (int32_t pass = 1; pass <= 5; ++pass) {
        Build("MainWindowCFR");
        EXPECT_EQ(std::u16string(name.GetWString()) == u"before", pass < 5) << "pass " << pass;
    }
}

// A replayed method or a procedure finds a widget by its command key: each
// command of the settings panel and the log-in box has the key of its own
// command text, not one key for all the commands of a method.
TEST_F(ProtectorPanelTest, EveryCommandHasTheKeyOfItsOwnCommandText) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    struct Case {
        const char* hook;
        const char* text;
        int32_t p1, p2;
    };
    for (const Case& c : {Case{"MainWindowCFR", "&CVQManager::LoadSave,GetParam_(0),GetParam_(1)", 0, 1},
                          Case{"MainWindowCFR", "&CVQManager::LoadSave,GetParam_(0),GetParam_(2)", 0, 2},
                          Case{"MainWindowCFR", "&CVQManager::LoadSave,GetParam_(0),GetParam_()", 0, 0},
                          Case{"MainWindowCFR", "&CVQManager::LoadSave,GetParam_(1),GetParam_()", 1, 0},
                          Case{"MainWindowCFR", "&CVQManager::Modif,GetParam_(0),GetParam_()", 0, 0},
                          Case{"MainWindowCFR", "&CVQManager::Modif,GetParam_(2),GetParam_()", 2, 0},
                          Case{"MainWindowCFR", "&CVQManager::Security,GetParam_(VQI_CFR_OPER_GET_DB),GetParam_()", 1, 0},
                          Case{"MainWindowCFR", "&CVQManager::Security,GetParam_(VQI_CFR_OPER_GET_FOLDER),GetParam_(i)", 0, 3},
                          Case{"MainWindowCFR", "&CVQManager::Oper,GetParam_(1),GetParam_()", 1, 0},
                          Case{"SplashLogin", "&CVQManager::OperLogin,GetParam_(0),GetParam_(1)", 0, 1},
                          Case{"SplashLogin", "&CVQManager::OperLogin,GetParam_(0),GetParam_(2)", 0, 2}})
        EXPECT_NE(Declared(c.hook, c.text, c.p1, c.p2), nullptr) << c.text;
}

TEST_F(ProtectorPanelTest, OnlyTheSecurityAdministratorChangesTheEventLogAndEveryChangeIsOnRecord) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);  // no accounts yet: the security administrator
    AddAccount(u"Ada", 0);
    const std::u16string temp = AddAccount(u"Otto", 4);
    Build("MainWindowCFR");
    Log()["Mode"] = 3;
    Log()["Time"] = 10;
    Build("MainWindowCFR");
    EXPECT_EQ(Count("Audit trail|OK|Purge of entries older than 10 days"), 1u);
    EXPECT_EQ(static_cast<int32_t>(Log()["Mode"]), 3);

    LogInOperator(temp);
    Build("MainWindowCFR");
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* row;
    };
    const Case cases[] = {
        {"switch off", [this] { Log()["Mode"] = 2; },
         "Audit trail|FAIL|Switched off (refused: not a security administrator)"},
        {"data source", [this] { Log()["Connect"] = u"DSN=Elsewhere"; },
         "Audit trail|FAIL|Data source changed from <DSN=KestrolaAudit> table <KREventLog> to "
         "<DSN=Elsewhere> table <KREventLog> (refused: not a security administrator)"},
        {"purge", [this] { Log()["Time"] = 1; },
         "Audit trail|FAIL|Purge of entries older than 1 days (refused: not a security "
         "administrator)"},
    };
    for (const Case& c : cases) {
        c.change();
        Build("MainWindowCFR");
        EXPECT_EQ(Count(c.row), 1u) << c.what << ::testing::PrintToString(Rows());
        EXPECT_EQ(static_cast<int32_t>(Log()["Mode"]), 3) << c.what;
        EXPECT_EQ(std::u16string(Log()["Connect"].GetWString()), u"DSN=KestrolaAudit") << c.what;
        EXPECT_EQ(static_cast<int32_t>(Log()["Time"]), 10) << c.what;
    }
}

TEST_F(ProtectorPanelTest, ConfigurationFilesAreSavedAndLoadedThroughTheFileDialog) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);
    Settings()["Options"][0][0] = 0x1234;
    const std::filesystem::path file = folder / "configs" / "Lab A.bin";
    std::filesystem::create_directories(file.parent_path());
    Answer(Wide(file).c_str());
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::LoadSave", 1, 0), 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(std::u16string(Locals()["ConfigPath"].GetWString()), Wide(file.parent_path()));
    const std::string saved = "Safeplex configuration|Saved|" + file.string() + " SHA-256 ";
    const auto rows = Rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [&](const std::string& r) {
                                return r.rfind(saved, 0) == 0 && r.size() == saved.size() + 64;
                            }),
              1)
        << ::testing::PrintToString(rows);

    Settings()["Options"][0][0] = 0;
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::LoadSave", 0, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Options"][0][0]), 0x1234);
    EXPECT_EQ(Count("Safeplex configuration|Loaded|" + file.string() + " SHA-256 " +
                    Rows().back().substr(Rows().back().size() - 64)),
              1u);
    // Cancel: nothing asked, nothing changed.
    Settings()["Options"][0][0] = 7;
    VQHeadlessPrompt().ClearLog();
    Answer(u"");
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::LoadSave", 0, 0), static_cast<int32_t>(E_FAIL));
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(static_cast<int32_t>(Settings()["Options"][0][0]), 7);
    // A file without the tag is refused.
    std::ofstream(folder / "configs" / "junk.bin") << "not a configuration";
    Answer(Wide(folder / "configs" / "junk.bin").c_str());
    Press("MainWindowCFR", "&CVQManager::LoadSave", 0, 0);
    EXPECT_EQ(LastMessage(), "Not valid config file.");
    EXPECT_EQ(static_cast<int32_t>(Settings()["Options"][0][0]), 7);
}

// A configuration carries the enforced folders and the password options as
// stored; loading it while the panel is shown puts no change of a section on
// record, and a later change by hand is reported again.
TEST_F(ProtectorPanelTest, ALoadedConfigurationCarriesItsFoldersAndIsNotReportedAsAChange) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);
    AddAccount(u"Ada", 0);
    const CVQVar files = Settings()["File"];
    for (int32_t i = 0; i < 8; ++i)
        files[i] = (u"/srv/lab/policy " + std::u16string(1, char16_t(u'0' + i))).c_str();
    Settings()["Enter"]["Length"] = 12;
    Settings()["Options"][1][1] = 0x13;
    const std::filesystem::path file = folder / "configs" / "Carried.bin";
    std::filesystem::create_directories(file.parent_path());
    Answer(Wide(file).c_str());
    ASSERT_EQ(Press("MainWindowCFR", "&CVQManager::LoadSave", 1, 0), 0);
    {
        std::ifstream in(file, std::ios::binary);
        char tag[10] = {};
        in.read(tag, 10);
        EXPECT_EQ(std::string(tag, 10), std::string("Protector\0", 10));
    }
    for (int32_t i = 0; i < 8; ++i) files[i] = u"";
    Settings()["Enter"]["Length"] = 8;
    Settings()["Options"][1][1] = 0;
    Build("MainWindowCFR");
    Build("MainWindowCFR");
    const size_t before = Rows().size();
    const int32_t setupStamp = Config()["Setup"].GetStamp();
    ASSERT_EQ(Press("MainWindowCFR", "&CVQManager::LoadSave", 0, 0), 0);
    // The main program saves the settings again: their stamp is renewed.
    EXPECT_NE(Config()["Setup"].GetStamp(), setupStamp);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(std::u16string(files[i].GetWString()),
                  u"/srv/lab/policy " + std::u16string(1, char16_t(u'0' + i)))
            << i;
    EXPECT_EQ(static_cast<int32_t>(Settings()["Enter"]["Length"]), 12);
    EXPECT_EQ(static_cast<int32_t>(Settings()["Options"][1][1]), 0x13);
    EXPECT_TRUE(Account(u"Ada").Exists());
    Build("MainWindowCFR");
    const auto after = Rows();
    ASSERT_GE(after.size(), before);
    for (size_t i = before; i < after.size(); ++i)
        EXPECT_EQ(after[i].find("|Modified|"), std::string::npos) << after[i];
    // A change by hand after the load is on record as before.
    Settings()["Enter"]["Length"] = 10;
    Build("MainWindowCFR");
    const auto later = Rows();
    ASSERT_GT(later.size(), after.size());
    EXPECT_EQ(later.back(), "Password options|Modified|") << ::testing::PrintToString(later);
}

TEST_F(ProtectorPanelTest, TheMainProgramsBuiltInNamesCannotBecomeAccounts) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    for (const char16_t* name : {u"SuperUser", u"SERVICE"}) {
        AddAccount(name, 3);
        EXPECT_FALSE(Account(name).Exists()) << kestrola::os::utf16ToUtf8(name);
        EXPECT_EQ(LastMessage(),
                  "That user name already exists and cannot be reused.\nPlease choose another "
                  "user name.");
    }
    AddAccount(u"Service desk", 3);
    EXPECT_TRUE(Account(u"Service desk").Exists());
}

// The panel offers five levels; any other choice adds no account (a 5
// would otherwise come round to an administrator).
TEST_F(ProtectorPanelTest, AnAccountLevelOutsideTheFiveChoicesIsRefused) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    AddAccount(u"Ada", 3);  // the first account: a security administrator
    for (const int32_t choice : {5, 6, -1, -4, 0x7fffffff}) {
        AddAccount(u"Mallory", choice);
        EXPECT_FALSE(Account(u"Mallory").Exists()) << choice;
        EXPECT_EQ(LastMessage(), "Invalid user level.") << choice;
    }
    EXPECT_EQ(std::u16string(Locals()["Name"].GetWString()), u"Mallory");  // kept to correct
    for (const auto& [choice, level, mode] :
         {std::tuple{0, 0, 2}, std::tuple{1, 0, 0}, std::tuple{4, 3, 0}}) {
        const std::u16string name = u"User" + std::u16string(1, char16_t(u'0' + choice));
        AddAccount(name.c_str(), choice);
        ASSERT_TRUE(Account(name.c_str()).Exists()) << choice;
        EXPECT_EQ(static_cast<int32_t>(Account(name.c_str())["Level"]), level) << choice;
        EXPECT_EQ(static_cast<int32_t>(Account(name.c_str())["Mode"]), mode) << choice;
    }
}

// The message with a new account's temporary password is shown, but the log
// (stderr and the log file in a headless run) never holds the password.
TEST_F(ProtectorPanelTest, ATemporaryPasswordNeverReachesTheLog) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    std::vector<std::string> lines;
    kestrola::os::setLogSinkForTests(
        [&](kestrola::os::LogLevel, const std::string&, const std::string& text) {
            lines.push_back(text);
        });
    const std::string temp = kestrola::os::utf16ToUtf8(AddAccount(u"Ada", 3));
    kestrola::os::resetLogForTests();
    ASSERT_FALSE(temp.empty());
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line.find(temp), std::string::npos) << line;
}

// The temporary password is the argument of the message's marker form: the
// translation of "Temporary password is <%1>" puts it in place, and the
// brackets are not shown.
TEST_F(ProtectorPanelTest, ATemporaryPasswordIsTheArgumentOfItsMessage) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    const std::u16string added = AddAccount(u"Ada", 0);
    Press("MainWindowCFR", "&CVQManager::Oper", 2, static_cast<int32_t>(GetHashW(u"Ada")));
    const std::u16string reset = LastTemporary();
    ASSERT_FALSE(added.empty());
    ASSERT_FALSE(reset.empty());
    std::vector<std::u16string> shown;
    for (const auto& asked : VQHeadlessPrompt().Asked()) {
        if (asked.text.find(u"Temporary password") == std::u16string::npos) continue;
        EXPECT_EQ(asked.title, u"Safeplex");
        shown.push_back(asked.text);
    }
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Temporary password is <%1" + added + u">",
                                                  u"Temporary password is <%1" + reset + u">"}));
}

// An account locked after too many bad log-ins shows "Locked" in the accounts
// list until its lock runs out, as one locked by the administrator does.
TEST_F(ProtectorPanelTest, TheAccountsListShowsATimedLock) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    AddAccount(u"Ada", 3);
    auto locked = [&] {
        Build("MainWindowCFR");
        return std::count_if(widgets.recorder.lines.begin(), widgets.recorder.lines.end(),
                             [](const std::string& line) {
                                 return line.find("\"Locked\"") != std::string::npos;
                             });
    };
    EXPECT_EQ(locked(), 0);
    Account(u"Ada")["LockedUntil"] = static_cast<double>(std::time(nullptr) + 600);
    EXPECT_EQ(locked(), 1);
    Account(u"Ada")["LockedUntil"] = static_cast<double>(std::time(nullptr) - 1);
    EXPECT_EQ(locked(), 0);
}

// The "..." of a file-management row puts the chosen folder into its row;
// Cancel leaves the row as it was.
TEST_F(ProtectorPanelTest, TheFolderChooserFillsItsFileManagementRow) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    Settings()["Options"][0][2] = 0x2;
    Settings()["File"][1] = u"/srv/old";
    const std::filesystem::path chosen = folder / "Lab data";
    std::filesystem::create_directories(chosen);
    AnswerFolder(Wide(chosen).c_str());
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Security", 0, 1), 0);
    EXPECT_EQ(std::u16string(Settings()["File"][1].GetWString()), Wide(chosen));
    EXPECT_TRUE(std::u16string(Settings()["File"][0].GetWString()).empty());
    // The enforced save folder is now the chosen one.
    int32_t result = 1;
    const std::u16string outside = Wide(folder / "elsewhere" / "a.txt");
    Event(28, 65, &result, const_cast<char16_t*>(outside.c_str()));
    EXPECT_EQ(result, 7);
    AnswerFolder(u"");
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Security", 0, 1), 0);
    EXPECT_EQ(std::u16string(Settings()["File"][1].GetWString()), Wide(chosen));
}

// The "..." next to the database lists the driver manager's data sources;
// the chosen one becomes the connection, on record like any change of it.
TEST_F(ProtectorPanelTest, TheDataSourcePickerSetsTheConnectionAndIsOnRecord) {
    Settings()["UserMode"] = 0x31;
    AuditOn("KREventLog", u"KestrolaAudit");
    Event(5);
    AddAccount(u"Ada", 0);
    Build("MainWindowCFR");
    AnswerChoice(u"KestrolaAudit");
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Security", 1, 0), 0);
    EXPECT_EQ(std::u16string(Log()["Connect"].GetWString()), u"DSN=KestrolaAudit");
    EXPECT_FALSE(std::u16string(Log()["Name"].GetWString()).empty());
    EXPECT_EQ(Count("Audit trail|OK|Data source changed from <KestrolaAudit> table <KREventLog> "
                    "to <DSN=KestrolaAudit> table <KREventLog>"),
              1u)
        << ::testing::PrintToString(Rows());
    // Cancel, and a name no source has: nothing changes, nothing is asked.
    Log()["Name"] = u"shown";
    VQHeadlessPrompt().ClearLog();
    for (const char16_t* answer : {u"", u"NoSuchSource"}) {
        AnswerChoice(answer);
        EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Security", 1, 0), 0);
        EXPECT_EQ(std::u16string(Log()["Connect"].GetWString()), u"DSN=KestrolaAudit");
        EXPECT_EQ(std::u16string(Log()["Name"].GetWString()), u"shown");
    }
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
    // A source whose driver cannot connect: the driver manager's message, and
    // the settings stay.
    std::ofstream(std::getenv("ODBCINI"), std::ios::app)
        << "[KestrolaBroken]\nDriver=/nonexistent/libnodriver.so\n";
    AnswerChoice(u"KestrolaBroken");
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Security", 1, 0), 0);
    EXPECT_EQ(std::u16string(Log()["Connect"].GetWString()), u"DSN=KestrolaAudit");
    EXPECT_EQ(std::u16string(Log()["Name"].GetWString()), u"shown");
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    EXPECT_FALSE(LastMessage().empty());
    EXPECT_LE(LastMessage().size(), 63u);
}

// Somebody who is not the security administrator cannot move the trail
// elsewhere with the picker: the attempt is on record and undone at once.
TEST_F(ProtectorPanelTest, TheDataSourcePickerIsRefusedToOthers) {
    Settings()["UserMode"] = 0x31;
    AuditOn("KREventLog", u"KestrolaAudit");
    Event(5);
    AddAccount(u"Ada", 0);
    const std::u16string temp = AddAccount(u"Otto", 4);
    LogInOperator(temp);
    Build("MainWindowCFR");
    const std::u16string name = Log()["Name"].GetWString().c_str();
    AnswerChoice(u"KestrolaAudit");
    Press("MainWindowCFR", "&CVQManager::Security", 1, 0);
    EXPECT_EQ(std::u16string(Log()["Connect"].GetWString()), u"KestrolaAudit");
    EXPECT_EQ(std::u16string(Log()["Name"].GetWString()), name);
    EXPECT_EQ(Count("Audit trail|FAIL|Data source changed from <KestrolaAudit> table "
                    "<KREventLog> to <DSN=KestrolaAudit> table <KREventLog> "
                    "(refused: not a security administrator)"),
              1u)
        << ::testing::PrintToString(Rows());
}

TEST_F(ProtectorPanelTest, ASectionChangedAgainAfterAnotherRowIsOnRecordAgain) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);
    Build("MainWindowCFR");
    Settings()["Enter"]["Type"] = 0x10;
    Build("MainWindowCFR");
    ASSERT_EQ(Count("Password options|Modified|"), 1u);
    // Another operation on record between the two changes.
    Event(32, 0, nullptr, const_cast<char*>("Lock"), const_cast<char*>("User"),
          const_cast<char*>("OK"));
    Settings()["Enter"]["Attempt"] = 5;
    Build("MainWindowCFR");
    EXPECT_EQ(Count("Password options|Modified|"), 2u);
}

// The account commands check the right themselves, whoever sends them: with
// nobody logged in and with a plain operator, each is refused, on record,
// and changes nothing; the security administrator of a first run does them.
TEST_F(ProtectorPanelTest, AccountCommandsAreTheSecurityAdministratorsOnly) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);  // no accounts yet: the security administrator
    AddAccount(u"Ada", 0);
    const std::u16string temp = AddAccount(u"Otto", 4);
    ASSERT_TRUE(Account(u"Otto").Exists());
    const int32_t ada = static_cast<int32_t>(GetHashW(u"Ada"));
    struct Who {
        const char* what;
        std::function<void()> enter;
    };
    const Who whos[] = {{"nobody logged in", [this] { Restart(); Event(5); }},
                        {"an operator", [&] { LogInOperator(temp); }}};
    for (const Who& who : whos) {
        who.enter();
        const std::string password = Account(u"Ada")["Password"].GetString().c_str();
        const int32_t mode = Account(u"Ada")["Mode"];
        const size_t refusals = Count("User account|FAIL|Ada (refused: not a security administrator)");
        EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Oper", 2, ada), E_ACCESSDENIED) << who.what;
        EXPECT_EQ(std::string(Account(u"Ada")["Password"].GetString().c_str()), password) << who.what;
        // The check box flips the bit before the command: it is put back.
        Account(u"Ada")["Mode"] = mode ^ 1;
        EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Oper", 3, ada), E_ACCESSDENIED) << who.what;
        EXPECT_EQ(static_cast<int32_t>(Account(u"Ada")["Mode"]), mode) << who.what;
        EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Oper", 0, ada), E_ACCESSDENIED) << who.what;
        EXPECT_TRUE(Account(u"Ada").Exists()) << who.what;
        Locals()["Name"] = u"Mallory";
        Locals()["Level"] = 0;
        EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Oper", 1, 0), E_ACCESSDENIED) << who.what;
        EXPECT_FALSE(Account(u"Mallory").Exists()) << who.what;
        EXPECT_EQ(LastMessage(), "Only a security administrator can manage user accounts.")
            << who.what;
        EXPECT_EQ(Count("User account|FAIL|Ada (refused: not a security administrator)"),
                  refusals + 3)
            << who.what << ::testing::PrintToString(Rows());
    }
}

// Removing an account deletes its settings files in the private user folder
// (the file and its numbered parts); a name that is no plain file name (one
// from a settings file, never typed in the panel) deletes nothing outside it.
TEST_F(ProtectorPanelTest, RemovingAnAccountDeletesOnlyItsOwnUserFiles) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    AddAccount(u"Ada", 0);
    AddAccount(u"Otto", 4);
    // The module's own user folder, as it names it for a settings file.
    char16_t request[1024] = u"Probe";
    int32_t writing = 1, userFile = 1;
    Event(3, 0, request, &writing, &userFile);
    const std::filesystem::path base =
        std::filesystem::path(kestrola::os::utf16ToUtf8(request)).parent_path();
    ASSERT_EQ(base.filename(), "Kestrola");
    std::filesystem::create_directories(base / "USERS");
    for (const char* name : {"Otto.bin", "Otto.bin0", "Otto.bin63", "Ada.bin"})
        std::ofstream(base / "USERS" / name) << "settings";
    std::ofstream(base / "victim.bin") << "someone else's";
    const char16_t* stray = u"../victim";
    Settings()["UsersW"][GetHashW(stray)]["Name"] = stray;
    Settings()["UsersW"][GetHashW(stray)]["Level"] = 3;

    const int32_t otto = static_cast<int32_t>(GetHashW(u"Otto"));
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Oper", 0, otto), 0);
    EXPECT_FALSE(Account(u"Otto").Exists());
    for (const char* name : {"Otto.bin", "Otto.bin0", "Otto.bin63"})
        EXPECT_FALSE(std::filesystem::exists(base / "USERS" / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(base / "USERS" / "Ada.bin"));

    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Oper", 0, static_cast<int32_t>(GetHashW(stray))),
              0);
    EXPECT_FALSE(Account(stray).Exists());
    EXPECT_TRUE(std::filesystem::exists(base / "victim.bin"));
}

// The history keeps the earlier passwords, oldest first, and is cut only when
// "Recent" (3 when missing) is below its count before the append: five
// changes leave the last four earlier passwords, each reset a temporary one.
TEST_F(ProtectorPanelTest, ThePasswordHistoryKeepsRecentPlusOneEarlierPasswordsOldestFirst) {
    Settings()["UserMode"] = 0x31;
    Settings()["Enter"]["Type"] = 4;
    Event(5);
    Settings()["Enter"]["Recent"].Remove(1);
    AddAccount(u"Ada", 0);
    const int32_t ada = static_cast<int32_t>(GetHashW(u"Ada"));
    std::vector<std::string> stored{Account(u"Ada")["Password"].GetString().c_str()};
    EXPECT_FALSE(Account(u"Ada")["OldPassword"].Exists()) << "a first password has no earlier one";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Oper", 2, ada), 0);
        stored.push_back(Account(u"Ada")["Password"].GetString().c_str());
        EXPECT_EQ(static_cast<int32_t>(Account(u"Ada")["New"]), 1);
    }
    const CVQVar history = Account(u"Ada")["OldPassword"];
    ASSERT_EQ(history.GetSize(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(history[i].GetString().c_str()), stored[static_cast<size_t>(i) + 1]) << i;
}

// Each account command is on record under the account's name; a reset gives a
// new temporary password that must be changed at the next log-in.
TEST_F(ProtectorPanelTest, AccountCommandsAreOnRecordAndAResetIsTemporary) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);
    AddAccount(u"Ada", 0);
    const std::u16string first = AddAccount(u"Otto", 4);
    const int32_t otto = static_cast<int32_t>(GetHashW(u"Otto"));
    Account(u"Otto")["New"] = 0;
    const std::string before = Account(u"Otto")["Password"].GetString().c_str();
    EXPECT_EQ(Press("MainWindowCFR", "&CVQManager::Oper", 2, otto), 0);
    EXPECT_NE(LastTemporary(), first);
    EXPECT_NE(std::string(Account(u"Otto")["Password"].GetString().c_str()), before);
    EXPECT_EQ(static_cast<int32_t>(Account(u"Otto")["New"]), 1);
    // The check box flips the "disabled" bit before its command runs.
    Account(u"Otto")["Mode"] = 1;
    Press("MainWindowCFR", "&CVQManager::Oper", 3, otto);
    Account(u"Otto")["Mode"] = 0;
    Press("MainWindowCFR", "&CVQManager::Oper", 3, otto);
    Press("MainWindowCFR", "&CVQManager::Oper", 0, otto);
    for (const char* row : {"User account|Created|Otto", "User account|Reset password|Otto",
                            "User account|Deactivated|Otto", "User account|Activated|Otto",
                            "User account|Deleted|Otto"})
        EXPECT_EQ(Count(row), 1u) << row << ::testing::PrintToString(Rows());
}

// The account list in ascending order of the names, letter case ignored;
// a disabled account keeps only its check box active, the logged-in user's
// own row cannot disable or remove itself, and the add button waits for a
// name that does not begin with a blank.
TEST_F(ProtectorPanelTest, TheAccountRowsAreSortedAndTheirControlsFollowTheAccount) {
    Settings()["UserMode"] = 0x31;
    Event(5);  // no accounts yet: the security administrator
    AddAccount(u"bob", 2);
    AddAccount(u"Ada", 3);
    const std::u16string temp = AddAccount(u"Otto", 4);
    AddAccount(u"carl", 4);
    Account(u"bob")["Mode"] = 1;
    LogInOperator(temp);
    const auto key = [](const char16_t* name) { return static_cast<int32_t>(GetHashW(name)); };
    Locals()["Name"] = u"";
    Build("MainWindowCFR");
    const RecordingWidger& r = widgets.recorder;
    std::vector<int32_t> order;
    for (const char16_t* name : {u"Ada", u"bob", u"carl", u"Otto"}) {
        order.push_back(r.WidgetOf(0, key(name)));
        EXPECT_GE(order.back(), 0) << kestrola::os::utf16ToUtf8(name);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    const struct {
        const char16_t* name;
        bool use, remove, reset;
    } rows[] = {{u"Ada", false, false, false},
                {u"bob", false, true, true},
                {u"Otto", true, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(row.name));
        EXPECT_EQ(r.Inactive(3, key(row.name)), row.use);
        EXPECT_EQ(r.Inactive(0, key(row.name)), row.remove);
        EXPECT_EQ(r.Inactive(2, key(row.name)), row.reset);
    }
    for (const auto& [typed, inactive] :
         {std::pair{u"", true}, std::pair{u" Eve", true}, std::pair{u"Eve", false}}) {
        Locals()["Name"] = typed;
        Build("MainWindowCFR");
        EXPECT_EQ(widgets.recorder.Inactive(1, 0), inactive) << kestrola::os::utf16ToUtf8(typed);
    }
}

// The event log's rows wait for a data source and for saving in it, the
// purge days also for their own box; a file-management row's folder and
// its button wait for their policy bit; the operator levels' scripting
// boxes cannot be ticked and are bound to no setting.
TEST_F(ProtectorPanelTest, TheEventLogFileManagementAndScriptingRowsWaitForTheirSwitches) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    const RecordingWidger& r = widgets.recorder;
    auto inactive = [&](int32_t line) {
        EXPECT_GE(line, 0);
        return line >= 0 && (std::stoll(r.lines[static_cast<size_t>(line)].substr(
                                            r.lines[static_cast<size_t>(line)].find(" f=0x") + 5),
                                        nullptr, 16) &
                             VQWF_DISABLED) != 0;
    };
    const struct {
        const char16_t* connect;
        int32_t mode;
        bool save, clear, days;
    } cases[] = {{u"", 0, true, true, true},
                 {u"", 3, true, true, true},
                 {u"Trail", 0, false, true, true},
                 {u"Trail", 1, false, false, true},
                 {u"Trail", 3, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.connect) + " " + std::to_string(c.mode));
        Log()["Connect"] = c.connect;
        Log()["Mode"] = c.mode;
        Build("MainWindowCFR");
        EXPECT_EQ(inactive(r.Find("W 9 \"Save events in log file\"")), c.save);
        EXPECT_EQ(inactive(r.Find("W 5 \"Log name\"")), c.clear);
        EXPECT_EQ(inactive(r.Find("W 5 \"Log name\"") + 1), c.clear) << "the log name's field";
        const int32_t box = r.Find("W 9 \"Clear entries from\"");
        EXPECT_EQ(inactive(box), c.clear);
        EXPECT_EQ(inactive(box + 1), c.days) << "the days";
        EXPECT_EQ(inactive(r.Find("W 5 \"days or earlier\"")), c.clear);
    }

    Settings()["Options"][0][2] = 0x5;  // rows 0 and 2
    Build("MainWindowCFR");
    std::vector<int32_t> buttons;
    for (int32_t at = r.Find("W 7 \"File management\""); at >= 0 && buttons.size() < 8;)
        if ((at = r.Find("W 4 \"...\"", static_cast<size_t>(at) + 1)) >= 0) buttons.push_back(at);
    ASSERT_EQ(buttons.size(), 8u);
    for (int32_t row = 0; row < 8; ++row) {
        const bool off = row != 0 && row != 2;
        const int32_t button = buttons[static_cast<size_t>(row)];
        EXPECT_EQ(inactive(button), off) << row;
        int32_t folder = button - 1;  // the field, before its size
        while (folder > 0 && r.lines[static_cast<size_t>(folder)].rfind("W ", 0) != 0) --folder;
        EXPECT_EQ(r.lines[static_cast<size_t>(folder)].rfind("W 8", 0), 0u) << row;
        EXPECT_EQ(inactive(folder), off) << "the folder of row " << row;
    }
    const int32_t scripts = r.Find("W 5 \"Allow visual basic scripting (VBS) for\"");
    ASSERT_GE(scripts, 0);
    std::vector<std::string> boxes;
    for (size_t i = static_cast<size_t>(scripts) + 1; i < r.lines.size() && boxes.size() < 4; ++i)
        if (r.lines[i].rfind("W 9", 0) == 0) boxes.push_back(r.lines[i]);
    ASSERT_EQ(boxes.size(), 4u);
    for (size_t level = 0; level < 4; ++level)
        EXPECT_EQ(boxes[level].find("f=0x100") != std::string::npos, level >= 2) << boxes[level];
}
