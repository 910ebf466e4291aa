// The user list: who may press which button, and what the edited row shows.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modules/common/custom/VQUsers/tests/users_fixture.h"
#include "sdk/name_key.h"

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

// The list panel is 30 units high and scrolls its one child, the grid of
// the whole list, whose header cells are 30 and 19 half-characters wide.
TEST_F(UsersListTest, TheListScrollsAsOneGridThirtyUnitsHighUnderItsHeader) {
    LogInAs(u"Admin", u"a");
    const auto& lines = Build("MainTab");
    const auto& r = widgets.recorder;
    const std::string size = "P " + std::to_string(VQWP_SIZE) + " ";
    const int32_t scroll = r.Find("W " + std::to_string(VQW_KIND_SCROLL) + " ");
    ASSERT_GE(scroll, 0);
    ASSERT_LT(static_cast<size_t>(scroll) + 2, lines.size());
    EXPECT_EQ(lines[scroll + 1], size + "0 30");
    ASSERT_EQ(lines[scroll + 2].rfind("W " + std::to_string(VQW_KIND_OPEN_GROUP) + " ", 0), 0u);
    // The panel's own children: widgets at the first level of its group.
    const std::string open = "W " + std::to_string(VQW_KIND_OPEN_GROUP) + " ";
    const std::string close = "W " + std::to_string(VQW_KIND_CLOSE_GROUP) + " ";
    std::vector<std::string> children;
    int32_t depth = 0;
    for (size_t i = static_cast<size_t>(scroll) + 3; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("W ", 0) != 0) continue;
        if (line.rfind(open, 0) == 0) {
            ++depth;
        } else if (line.rfind(close, 0) == 0) {
            if (depth-- == 0) break;
        } else if (depth == 0) {
            children.push_back(line);
        }
    }
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].rfind("W " + std::to_string(VQW_KIND_GRID) + " ", 0), 0u);
    const std::string caption = "W " + std::to_string(VQW_KIND_SMALL_LABEL) + " ";
    const int32_t user = r.Find(caption + "\"User\"");
    const int32_t level = r.Find(caption + "\"Level\"");
    ASSERT_GE(user, 0);
    ASSERT_GE(level, 0);
    EXPECT_EQ(lines[user + 1], size + "30");
    EXPECT_EQ(lines[level + 1], size + "19");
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

namespace {

// Every account of the table, field by field, and the list's edit state.
std::string Snapshot(const CVQVar& table, const CVQVar& locals) {
    std::string s;
    for (int32_t i = 0, n = table.GetSize(); i < n; ++i) {
        const CVQVar a = table[i];
        s += kestrola::os::utf16ToUtf8(a["Name"].GetWString().c_str()) + "|" +
             a["Password"].GetString().c_str() + "|" +
             std::to_string(static_cast<int32_t>(a["Level"])) + "|" +
             std::to_string(static_cast<int32_t>(a["State"])) + "\n";
    }
    return s + "edit " + std::to_string(static_cast<int32_t>(locals["EditLevel"])) + " level " +
           std::to_string(static_cast<int32_t>(locals["Level"]));
}

}  // namespace

// Oper is reachable without the list (scripts, other modules, recorded
// methods): each account operation checks the right itself.
TEST_F(UsersListTest, AccountOperationsCheckTheRightThemselves) {
    constexpr int32_t kRefused = static_cast<int32_t>(0x80070005u);
    const std::u16string notAdmin = u"Only an administrator can manage user accounts.";
    const std::u16string inUse = u"The account in use cannot be removed or given another level.";
    struct Case {
        const char* what;
        int32_t operation, row;
        int32_t editLevel;  // what a caller left in "EditLevel" (operation 8's row)
    };
    // Row 0 is Admin, row 1 Op.
    const Case cases[] = {{"reset", 4, 1, -1},
                          {"remove", 5, 1, -1},
                          {"edit level", 6, 1, -1},
                          {"create", 7, 0, -1},
                          {"change level", 8, 0, 1}};
    auto refusedAll = [&](const char* who, const std::u16string& text) {
        for (const Case& c : cases) {
            Locals()["EditLevel"] = c.editLevel;
            Locals()["Level"] = 0;
            Locals()["Name"] = u"Eve";
            const std::string before = Snapshot(Table(), Locals());
            const size_t asked = VQHeadlessPrompt().Asked().size();
            EXPECT_EQ(Oper(c.operation, c.row), kRefused) << who << " " << c.what;
            EXPECT_EQ(Snapshot(Table(), Locals()), before) << who << " " << c.what;
            ASSERT_EQ(VQHeadlessPrompt().Asked().size(), asked + 1) << who << " " << c.what;
            EXPECT_EQ(VQHeadlessPrompt().Asked().back().text, text) << who << " " << c.what;
        }
    };
    refusedAll("nobody", notAdmin);
    LogInAs(u"Op", u"o");
    ASSERT_EQ(Text(Locals()["LoginUser"]), u"Op");
    refusedAll("operator", notAdmin);
    EXPECT_TRUE(audit.empty() || audit.back().find("User account") == std::string::npos);

    LogInAs(u"Admin", u"a");
    // Not even the administrator removes or demotes the account in use.
    for (const Case& c :
         {Case{"remove own", 5, 0, -1}, Case{"edit own", 6, 0, -1}, Case{"change own", 8, 0, 0}}) {
        Locals()["EditLevel"] = c.editLevel;
        Locals()["Level"] = 3;
        const std::string before = Snapshot(Table(), Locals());
        EXPECT_EQ(Oper(c.operation, c.row), kRefused) << c.what;
        EXPECT_EQ(Snapshot(Table(), Locals()), before) << c.what;
        EXPECT_EQ(VQHeadlessPrompt().Asked().back().text, inUse) << c.what;
    }
    Locals()["EditLevel"] = -1;

    // Done for the administrator, in an order that keeps the rows in place.
    const std::string oldPassword = Account(u"op")["Password"].GetString().c_str();
    EXPECT_EQ(Oper(6, 1), 0);
    EXPECT_EQ(static_cast<int32_t>(Locals()["EditLevel"]), 1);
    Locals()["Level"] = 3;
    EXPECT_EQ(Oper(8), 0);
    EXPECT_EQ(static_cast<int32_t>(Account(u"op")["Level"]), 3);
    EXPECT_EQ(Oper(4, 1), 0);
    EXPECT_EQ(static_cast<int32_t>(Account(u"op")["State"]), 1);
    EXPECT_NE(std::string(Account(u"op")["Password"].GetString().c_str()), oldPassword);
    Locals()["Name"] = u"Eve";
    EXPECT_EQ(Oper(7), 0);
    EXPECT_TRUE(Account(u"eve").Exists());
    EXPECT_EQ(Oper(5, 1), 0);
    EXPECT_FALSE(Account(u"op").Exists());
    EXPECT_EQ(Table().GetSize(), 2);
}

// A replayed method or a procedure finds a button by its command key: each
// operation is bound under the key of its own command text, the rows of one
// operation under one key.
TEST_F(UsersListTest, EachOperationIsBoundUnderTheKeyOfItsCommandText) {
    LogInAs(u"Admin", u"a");
    std::map<int32_t, std::set<int32_t>> keysOf;  // operation -> keys
    for (const char* hook : {"CustomTopBar", "MainTab"}) {
        Build(hook);
        for (const auto& c : widgets.recorder.commands)
            if (c.method) keysOf[c.p1].insert(c.key);
    }
    std::map<int32_t, int32_t> operationOf;  // key -> operation
    for (const auto& [operation, keys] : keysOf) {
        EXPECT_EQ(keys.size(), 1u) << "operation " << operation;
        for (int32_t key : keys) {
            const auto [at, fresh] = operationOf.emplace(key, operation);
            EXPECT_TRUE(fresh) << "operations " << at->second << " and " << operation << " share a key";
        }
    }
    const auto keyOf = [&](const char* text) {
        return static_cast<int32_t>(GetHash(text) + static_cast<uint32_t>(ownKey));
    };
    for (const auto& [operation, text] : std::vector<std::pair<int32_t, const char*>>{
             {4, "&CVQManager::Oper,GetParam_(4),GetParam_(i)"},
             {17, "&CVQManager::Oper,GetParam_(17),GetParam_(0)"},
             {18, "&CVQManager::Oper,GetParam_(18),GetParam_(0)"}}) {
        ASSERT_EQ(keysOf.count(operation), 1u) << operation;
        EXPECT_EQ(*keysOf[operation].begin(), keyOf(text)) << text;
    }
}

// The log-in content follows the state of the logged-in account: the form
// whose "Log in" turns active with the right password at the next pass, the
// expired-password and change-password forms whose "OK" needs the two
// fields equal, and the notice; a state of no form shows the log-in form.
TEST_F(UsersListTest, TheLogInContentFollowsTheAccountsState) {
    const auto has = [&](const std::string& head) { return widgets.recorder.Find(head) >= 0; };
    const std::string label = "W " + std::to_string(VQW_KIND_LABEL) + " \"";
    Type(u"Op", u"");
    Build("SplashLogin");
    EXPECT_TRUE(widgets.recorder.Inactive(1));
    EXPECT_TRUE(has("P " + std::to_string(VQWP_NEXT_OPTIONS) + " 32"));
    Locals()["Pass"] = u"o";
    Build("SplashLogin");
    EXPECT_FALSE(widgets.recorder.Inactive(1));

    Locals()["Login"] = 1;
    Locals()["LoginUser"] = u"op";
    struct Case {
        int32_t state;
        std::vector<std::string> texts;
        int32_t ok;  // the operation of the button that needs equal fields, or 0
        std::vector<int32_t> others;
    } cases[] = {
        {1,
         {"Your password has expired, and must be changed.",
          "Please enter and confirm a new password for your account.", "New password", "Confirm password"},
         21,
         {}},
        {2, {"Please enter and confirm", "a new password for your account.", "New password"}, 23, {22}},
        {3, {"Your password has been changed"}, 0, {25}},
        {7, {"User", "Password"}, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Account(u"Op")["State"] = c.state;
        Locals()["NewPass"] = u"Fresh-1";
        Locals()["ConfPass"] = u"Fresh-2";
        Build("SplashLogin");
        for (const std::string& text : c.texts) EXPECT_TRUE(has(label + text + "\"")) << text;
        for (int32_t operation : c.others) EXPECT_GE(widgets.recorder.WidgetOf(operation), 0) << operation;
        if (!c.ok) continue;
        EXPECT_TRUE(widgets.recorder.Inactive(c.ok));
        // Passwords keep their letter case: a confirmation in another case is
        // another password.
        Locals()["ConfPass"] = u"fresh-1";
        Build("SplashLogin");
        EXPECT_TRUE(widgets.recorder.Inactive(c.ok));
        Locals()["ConfPass"] = u"Fresh-1";
        Build("SplashLogin");
        EXPECT_FALSE(widgets.recorder.Inactive(c.ok));
        Locals()["NewPass"] = u"";
        Locals()["ConfPass"] = u"";
        Build("SplashLogin");
        EXPECT_FALSE(widgets.recorder.Inactive(c.ok)) << "two empty fields are equal";
    }
    EXPECT_STREQ(Locals()["Caption"].GetString().c_str(), "Change Password");
}

// A level change asks with the account's name filled into the question; a
// translated question is shown as written around the name, its own "%"
// signs included, and either answer ends the edit of the row.
TEST_F(UsersListTest, ChangingALevelAsksWithTheNameAndEndsTheEdit) {
    const std::u16string translated = u"Level of <%s>: %d%% %s?";
    root.Calls().Register(VQR_TRANSLATE, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        const std::string english = static_cast<const char*>(c.p1);
        r = 0;
        if (english.find("change the user level") == std::string::npos) return true;
        std::copy_n(translated.c_str(), translated.size() + 1, static_cast<char16_t*>(c.p2));
        r = 1;
        return true;
    });
    LogInAs(u"Admin", u"a");
    const int32_t row = 1;
    ASSERT_EQ(Text(Table()[row]["Name"]), u"Op");
    struct Case {
        int32_t answer, level;
    };
    for (const Case c : {Case{7, 2}, Case{6, 3}}) {
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(c.answer);
        Oper(6, row);
        EXPECT_EQ(static_cast<int32_t>(Locals()["EditLevel"]), row);
        Locals()["Level"] = 3;
        Oper(8, 0);
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, u"Level of <Op>: %d%% %s?");
        EXPECT_EQ(asked[0].title, u"User accounts");
        EXPECT_EQ(static_cast<int32_t>(Account(u"Op")["Level"]), c.level) << c.answer;
        EXPECT_EQ(static_cast<int32_t>(Locals()["EditLevel"]), -1);
    }
}

namespace {

// Another module's widget, declared by its builder hook where the users
// module calls the hooks of that name.
int32_t OtherModulesRow(void*, intptr_t widger, intptr_t, CVQStatus*) {
    reinterpret_cast<IVQWidger*>(widger)->AddWidget(VQW_KIND_LABEL, "another module", nullptr, 0, 0,
                                                    0, nullptr, nullptr);
    return 0;
}

// Other modules add to the log-in form ("ExtraLogin", after "Log in") and
// to the users tab ("UserList", after the new-account line); a session
// that starts its log-in anew clears the typed name and password once,
// while a form not yet logged in keeps what is typed.
TEST_F(UsersListTest, OtherModulesAddToTheFormAndTabAndANewLogInStartsEmpty) {
    static const int32_t owner = static_cast<int32_t>(GetHash("UsersPanelsTest"));
    for (const char* hook : {"ExtraLogin", "UserList"})
        ASSERT_EQ(
            VQRegisterHook(&root, hook, OtherModulesRow, nullptr, 0, VQH_BUILDER, &owner, gui), 0);
    // The other module's widget comes after the line that holds `part`.
    const auto after = [&](const std::string& part) {
        const auto& lines = widgets.recorder.lines;
        int32_t at = -1;
        for (size_t i = 0; i < lines.size() && at < 0; ++i)
            if (lines[i].find(part) != std::string::npos) at = static_cast<int32_t>(i);
        const int32_t other =
            widgets.recorder.Find("W " + std::to_string(VQW_KIND_LABEL) + " \"another module\"");
        return at >= 0 && other > at;
    };
    Type(u"Op", u"o");
    Locals()["StartLogin"] = 1;
    Build("SplashLogin");
    EXPECT_TRUE(after("\"Log in\""));
    EXPECT_EQ(Text(Locals()["User"]), u"Op");
    EXPECT_EQ(static_cast<int32_t>(Locals()["StartLogin"]), 1);

    LogInAs(u"Admin", u"a");
    Build("MainTab");
    EXPECT_TRUE(after("n=adduser"));

    Type(u"Op", u"o");
    Locals()["StartLogin"] = 1;
    Build("SplashLogin");
    EXPECT_EQ(Text(Locals()["User"]), u"");
    EXPECT_EQ(Text(Locals()["Pass"]), u"");
    EXPECT_EQ(static_cast<int32_t>(Locals()["StartLogin"]), 0);
    Type(u"Op", u"o");
    Build("SplashLogin");
    EXPECT_EQ(Text(Locals()["User"]), u"Op") << "cleared once only";
}

}  // namespace

// The top bar's log-in button and its list of two entries, and the users
// tab's head: three rows named by the module key plus 65, 68 and 70, the
// tab's close button in the first; a closed tab declares nothing.
TEST_F(UsersListTest, TheTopBarAndTheTabsHeadAreDeclaredInOrder) {
    LogInAs(u"Admin", u"a");
    const std::vector<std::string> bar = {
        "W 22 f=0x4000 n=User t=User login", "C 17 0", "W 1 f=0x0", "W 20 f=0x101000",
        "W 1 f=0x0", "W 28 \"Show user list\" f=0x0", "C 18 0",
        "W 28 \"Change password\" f=0x0", "C 24 0", "W 2 f=0x0", "W 2 f=0x0"};
    EXPECT_EQ(Build("CustomTopBar"), bar);
    const auto& tab = Build("MainTab");
    ASSERT_FALSE(tab.empty());
    ASSERT_EQ(tab[0].rfind("P 15 ", 0), 0u);
    // The module key plus 65 opens the tab; the others follow from it.
    const uint32_t key = static_cast<uint32_t>(std::stoul(tab[0].substr(5))) - 65u;
    const auto id = [&](uint32_t plus) { return "P 15 " + std::to_string(key + plus); };
    const std::vector<std::string> head = {
        id(65), "W 6 \"Users\" f=0x0", "W 1 f=0x0", "W 22 f=0x5 n=Cut t=Close", "C 26 0",
        id(68), "W 6 f=0x0", id(70), "W 6 f=0x0", "W 25 f=0x3"};
    ASSERT_GE(tab.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(tab.begin(), tab.begin() + static_cast<long>(head.size())), head);
    Oper(26);
    EXPECT_TRUE(Build("MainTab").empty());
}
