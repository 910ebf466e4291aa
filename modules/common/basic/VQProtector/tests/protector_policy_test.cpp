// The operation-event policy checks: what each kind writes into the caller's
// variables with its policy on and off, the enforced folders (with "..",
// letter case and a neighbour folder), and the main window's small widgets.

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"
#include "sdk/vq_data_codes.h"
#include "platform/os/clock.h"

#include <tuple>

namespace {

constexpr int32_t kRefused = static_cast<int32_t>(0x80004005u);

class ProtectorPolicyTest : public ProtectorTest {
protected:
    CVQVar Options() const { return Settings()["Options"]; }
    // Sends an event whose first pointer is a word starting at `start`.
    int32_t Word(int32_t kind, int32_t start, int32_t i2 = 0, void* p2 = nullptr) {
        int32_t word = start;
        Event(kind, i2, &word, p2);
        return word;
    }
};

}  // namespace

TEST_F(ProtectorPolicyTest, EachKindAnswersThroughTheCallersWordOnlyWithItsPolicy) {
    struct Case {
        int32_t kind, i2;
        const char* policy;  // "SP" system policy, "FL" functionality of level 0
        int32_t bit, start, off, on;
    };
    const Case cases[] = {
        {17, 0, "SP", 3, 0, 0, kRefused},
        {18, 1, "SP", 5, 0, 0, 0x40000},  // save: native formats only
        {18, 0, "SP", 4, 0, 0, 0x40000},  // open
        {18, 0, "SP", 8, 1, 1, 0x200001},
        {19, 0, "SP", 4, 1, 1, 0},
        {23, 0, "FL", 0, 0, 0, kRefused},
        {24, 0, "FL", 1, 0, 0, 256},
        {26, 0, "FL", 4, 0, 0, kRefused},
        {29, 0, "SP", 9, 0, 0, kRefused},
        {30, 0, "SP", 9, 16, 16, 0},
        {31, 0, "SP", 10, 0, 0, kRefused},
        {41, 0, "SP", 5, 1, 1, 0x101},
        {42, 1, "SP", 8, 0, 0, 1},
        {44, 0, "SP", 3, 6, 6, 4},
    };
    for (const Case& c : cases) {
        const CVQVar word = std::string(c.policy) == "SP" ? Options()[0][0] : Options()[0][1];
        word = 0;
        EXPECT_EQ(Word(c.kind, c.start, c.i2), c.off) << "kind " << c.kind << " off";
        word = 1 << c.bit;
        EXPECT_EQ(Word(c.kind, c.start, c.i2), c.on) << "kind " << c.kind << " on";
        word = 0;
    }
    // Messages that go with a refusal.
    Options()[0][0] = 1 << 8;
    Word(42, 0, 0);
    EXPECT_EQ(LastMessage(), "Workspace (.bin) files cannot be opened.");
    Options()[0][0] = 0;
    // Kinds whose answer does not depend on a policy.
    EXPECT_EQ(Word(34, 0), 6);
    EXPECT_EQ(Word(35, 2), 3);
    Settings()["PrintMode"] = 1;
    EXPECT_EQ(Word(35, 2), 5);
}

TEST_F(ProtectorPolicyTest, MethodsAndTemplatesFollowTheLevelsFunctionality) {
    Options()[0][1] = 0x2 | 0x8;  // no method saving, no template saving
    int32_t edit = -1, perConfig = -1, save = 0;
    const char* title = "Templates";
    Event(9, 0x32C49EBF, &edit, &perConfig, &save, &title);
    EXPECT_EQ(edit, 0);
    EXPECT_EQ(save, 0x100);
    EXPECT_STREQ(title, "Methods");
    save = 0;
    Event(9, 1, &edit, &perConfig, &save, &title);
    EXPECT_EQ(save, 256);
    // A frame's command on methods is refused even without a status word.
    int32_t go = 1;
    Event(25, static_cast<int32_t>(GetHash("Methods")), nullptr, &go);
    EXPECT_EQ(go, 0);
    int32_t status = 0;
    go = 1;
    Event(25, static_cast<int32_t>(GetHash("Templates")), &status, &go);
    EXPECT_EQ(go, 1);  // templates are allowed (bit 2 clear)
    // Scripting: level 1 hides it; the script word follows bit 4.
    int32_t hide = 0, noScript = -1;
    Event(47, 0, &hide, &noScript);
    EXPECT_EQ(hide, 0);
    EXPECT_EQ(noScript, 0);
}

TEST_F(ProtectorPolicyTest, EnforcedFoldersCompareWholeFoldersAfterResolvingDots) {
    const std::filesystem::path data = folder / "Data";
    std::filesystem::create_directories(data / "sub");
    std::filesystem::create_directories(folder / "Data2");
    Options()[0][2] = 1 << 1;  // save path for data enforced (dialog index 65)
    Settings()["File"][1] = Wide(data).c_str();
    struct Case {
        std::filesystem::path chosen;
        bool allowed;
    };
    std::string upper = data.string();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Case cases[] = {
        {data / "a.k6s", true},
        {data / "sub" / "b.k6s", true},
        {std::filesystem::path(upper) / "c.k6s", true},  // letter case ignored
        {folder / "Data2" / "d.k6s", false},             // a neighbour is not inside
        {data / ".." / "Data2" / "e.k6s", false},        // ".." climbs out
        {folder / "f.k6s", false},
    };
    for (const Case& c : cases) {
        std::u16string path = Wide(c.chosen);
        int32_t result = 1;
        Event(28, 65, &result, path.data());
        EXPECT_EQ(result == 1, c.allowed) << c.chosen;
        int32_t flags = 0;
        Event(39, 65, path.data(), &flags);
        EXPECT_EQ(flags == 0, c.allowed) << c.chosen;
    }
    EXPECT_NE(LastMessage().find("You are not allowed to use the folder of this file <"),
              std::string::npos);
    // The dialog starts in the enforced folder; a file name keeps its name only.
    std::string start = (folder / "elsewhere" / "x.k6s").string();
    Event(27, 65, &start);
    EXPECT_EQ(start, (data / "x.k6s").string());
    // A folder choice outside is replaced by the enforced folder.
    char16_t buffer[1024] = {};
    const std::u16string outside = Wide(folder / "Data2");
    std::char_traits<char16_t>::copy(buffer, outside.c_str(), outside.size());
    Event(38, 65, buffer);
    EXPECT_EQ(std::u16string(buffer), Wide(data));
    // With the policy off nothing is checked.
    Options()[0][2] = 0;
    int32_t result = 1;
    std::u16string any = Wide(folder / "f.k6s");
    Event(28, 65, &result, any.data());
    EXPECT_EQ(result, 1);
}

// The native-formats policy marks every path whose extension is not one of
// the native ".k6?" kind; a path already marked is left as it is.
TEST_F(ProtectorPolicyTest, TheNativeFormatsPolicyMarksPathsOfOtherFormats) {
    const struct {
        const char* path;
        int32_t start, on;
    } cases[] = {
        {"/data/a.k6s", 0, 0},   {"/data/a.K6M", 0, 0},   {"/data/a.spc", 0, 4}, {"/data/a.txt", 0, 4},
        {"/data/noext", 0, 4},   {"/data/a.k", 0, 4},     {"/data/a.spc", 4, 4}, {"/data/a.spc", 1, 5},
    };
    for (const auto& c : cases) {
        std::u16string path = kestrola::os::utf8ToUtf16(c.path);
        for (const int32_t policy : {0, 1 << 5}) {
            Options()[0][0] = policy;
            int32_t flags = c.start;
            Event(39, 64, path.data(), &flags);
            EXPECT_EQ(flags, policy ? c.on : c.start) << c.path << " " << c.start << " policy " << policy;
        }
    }
    Options()[0][0] = 0;
}

TEST_F(ProtectorPolicyTest, CopyPasteAndMeasurementNodes) {
    Options()[0][0] = (1 << 6) | (1 << 2);
    const CVQVar copy = Locals()["Copy"], paste = Locals()["Paste"], measure = Locals()["Measure"];
    copy = 3;
    paste = 1;
    CVQVar copyPath = copy, pastePath = paste, measurePath = measure;
    int32_t word = 0;
    Event(21, 0, &word, &copyPath, &pastePath);
    EXPECT_EQ(static_cast<int32_t>(copy), 0);
    EXPECT_EQ(static_cast<int32_t>(paste), 0);
    EXPECT_EQ(word, 256);
    measure = 0x10;
    Event(49, 0, &word, &measurePath);
    EXPECT_EQ(static_cast<int32_t>(measure), 0x11);
    Options()[0][0] = 0;
    Event(49, 0, &word, &measurePath);
    EXPECT_EQ(static_cast<int32_t>(measure), 0x10);
}

// Printing or copying unsaved data, signing on save, backups, the print
// mode's module bit and its stamp, and a folder chosen outside its enforced
// folder.
TEST_F(ProtectorPolicyTest, UnsavedDataSigningBackupsAndTheChosenFolder) {
    const CVQVar data = *gui->m_pCurrVars;
    int32_t id = 0;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    data["ActData"] = id;
    const CVQVar item = data["Datas"][id];
    item["Values"] = 1;
    const auto saved = [&] {
        item["Stamp"]["FileDirty"] = static_cast<int32_t>(item.GetStamp());
        item["Stamp"]["DependDirty"] = static_cast<int32_t>(data["Depends"][id].GetStamp());
    };
    saved();
    Options()[0][0] = 1 << 7;
    EXPECT_EQ(Word(22, 0), 0) << "saved data may be printed";
    item["Values"] = 2;
    EXPECT_EQ(Word(22, 0), 256) << "changed since it was saved";
    saved();
    data["Depends"][id]["Link"] = 3;
    EXPECT_EQ(Word(22, 0), 256) << "its links changed";
    Options()[0][0] = 0;
    EXPECT_EQ(Word(22, 0), 0) << "policy off";

    // Signing on save only with both bits of "SignMode".
    for (const auto& [mode, want] : {std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 1}}) {
        Settings()["SignMode"] = mode;
        EXPECT_EQ(Word(43, 0), want) << mode;
    }
    // Backups: bit 3 of the caller's node goes with system-policy bit 12.
    const CVQVar backup = Locals()["Backup"];
    CVQVar backupPath = backup;
    for (const auto& [policy, node, answer] : {std::tuple{0, 0xF, 0}, std::tuple{1 << 12, 0x7, 256}}) {
        Options()[0][0] = policy;
        backup = 0xF;
        EXPECT_EQ(Word(48, 0, 0, &backupPath), answer);
        EXPECT_EQ(static_cast<int32_t>(backup), node);
    }
    Options()[0][0] = 0;
    // The print mode clears bit 2 of the modules word; its stamp raises the caller's.
    const CVQVar modules = data["Info"]["Modules"];
    modules = 0x7;
    Settings()["PrintMode"] = 0;
    EXPECT_EQ(Word(51, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(modules), 0x7);
    Settings()["PrintMode"] = 1;
    EXPECT_EQ(Word(51, 0), 256);
    EXPECT_EQ(static_cast<int32_t>(modules), 0x3);
    const int32_t stamp = static_cast<int32_t>(Settings()["PrintMode"].GetStamp());
    EXPECT_EQ(Word(37, stamp - 1), stamp);
    EXPECT_EQ(Word(37, stamp + 5), stamp + 5);

    // A folder chosen outside the enforced folder is refused with its message.
    const std::filesystem::path enforced = folder / "Exports";
    std::filesystem::create_directories(enforced / "inner");
    Options()[0][2] = 1 << 1;
    Settings()["File"][1] = Wide(enforced).c_str();
    for (const auto& [chosen, allowed] :
         {std::pair{enforced / "inner", true}, std::pair{folder / "Exports2", false}}) {
        std::u16string path = Wide(chosen);
        int32_t result = 1;
        Event(40, 65, &result, path.data());
        EXPECT_EQ(result, allowed ? 1 : 7) << chosen;
    }
    EXPECT_EQ(LastMessage(), "You are not allowed to use this folder <" + (folder / "Exports2").string() + ">.");
    // A dialog that was cancelled is not checked.
    std::u16string outside = Wide(folder / "Exports2");
    int32_t cancelled = 2;
    Event(40, 65, &cancelled, outside.data());
    EXPECT_EQ(cancelled, 2);
}

TEST_F(ProtectorPolicyTest, StatusBarShowsTheSignatureStateAndTheLockButtonOnlyWhenAllowed) {
    Settings()["SignMode"] = 1;
    const CVQVar data = *gui->m_pCurrVars;
    int32_t id = 0;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    data["ActData"] = id;
    const CVQVar item = data["Datas"][id];
    Build("RightStatusBar");
    EXPECT_GE(widgets.recorder.Find("W 22 f=0x0 n=NoSign t=Data is not signed"), 0);
    item["Sign"]["Level"] = 1;
    item["Tables"]["History"]["a"] = 1;
    item["Sign"]["Table"] = 1;
    Build("RightStatusBar");
    EXPECT_GE(widgets.recorder.Find("W 22 f=0x0 n=Sign t=Data is signed"), 0);
    item["Tables"]["History"]["b"] = 2;  // the history grew since the signature
    Build("RightStatusBar");
    EXPECT_GE(widgets.recorder.Find("W 22 f=0x0 n=ModiSign"), 0);
    EXPECT_EQ(static_cast<int32_t>(item["Sign"]["Table"]), -1);
    item["Tables"]["History"]["b"].Remove(1);  // cut back: still modified
    Build("RightStatusBar");
    EXPECT_GE(widgets.recorder.Find("W 22 f=0x0 n=ModiSign"), 0);
    // No lock button before anyone logged in, nor without the policy.
    EXPECT_LT(widgets.recorder.Find("W 22 f=0x0 n=Lock"), 0);

    Settings()["UserMode"] = 0x31;
    Event(5);
    const std::u16string temp = AddAccount(u"Ada", 0);
    Type(u"Ada", temp.c_str());
    Login();
    Type(u"Ada", u"", u"Ada-2026x", u"Ada-2026x");
    Login();
    ASSERT_EQ(LoggedInName(), "Ada");
    Build("RightStatusBar");
    EXPECT_LT(widgets.recorder.Find("W 22 f=0x0 n=Lock "), 0);
    Options()[0][0] = 1 << 11;
    Build("RightStatusBar");
    EXPECT_GE(widgets.recorder.Find("W 22 f=0x0 n=Lock t=Lock application session"), 0);
    Press("RightStatusBar", "&CVQManager::Security", 2, 0);
    Build("RightStatusBar");
    EXPECT_GE(widgets.recorder.Find("W 22 f=0x0 n=LockR"), 0);
}

TEST_F(ProtectorPolicyTest, PrintMenuOffersBothModesOnTheSetting) {
    Build("PrintMenu");
    EXPECT_GE(widgets.recorder.Find("W 40 \"Normal mode\""), 0);
    EXPECT_GE(widgets.recorder.Find("W 40 \"Safeplex mode\""), 0);
}

TEST_F(ProtectorPolicyTest, SafeplexPrintModeChoosesItsOwnReportTemplate) {
    const std::filesystem::path templates = folder / "REPORT";
    std::filesystem::create_directories(templates / "QX");
    std::ofstream(templates / "QX" / "Map.ini") << "[Report]\n";
    struct {
        char text[260];
        int32_t key;
    } name{};
    for (const char* asked : {"Map", "Spectrum"}) {
        char16_t subFolder[260] = {};
        std::snprintf(name.text, sizeof name.text, "%s", asked);
        char16_t folderText[1024] = {};
        const std::u16string base = Wide(templates) + u"/";
        std::char_traits<char16_t>::copy(folderText, base.c_str(), base.size());
        Settings()["PrintMode"] = 0;
        Event(36, 0, subFolder, &name, folderText);
        EXPECT_STREQ(name.text, asked);  // normal mode: untouched
        Settings()["PrintMode"] = 1;
        Event(36, 0, subFolder, &name, folderText);
        EXPECT_EQ(std::u16string(subFolder), u"QX\\");
        // A template of its own where one exists, else "Protector".
        EXPECT_STREQ(name.text, std::string(asked) == "Map" ? "Map" : "Protector");
    }
}

TEST_F(ProtectorPolicyTest, PanelsTheModuleAddsOrReplaces) {
    IVQWidger* w = &widgets.recorder;
    Event(8, 0, w);
    EXPECT_GE(widgets.recorder.Find("W 5 \"Type\""), 0);
    EXPECT_GE(widgets.recorder.Find("W 10 \"Common\""), 0);
    // Templates per system account unless they are common.
    char16_t folderText[260] = u"/common/";
    Event(10, 0, folderText);
    EXPECT_NE(kestrola::os::utf16ToUtf8(folderText).find("Kestrola/"), std::string::npos);
    Locals()["TemplateMode"] = 1;
    std::char_traits<char16_t>::copy(folderText, u"/common/", 9);
    Event(10, 0, folderText);
    EXPECT_EQ(std::u16string(folderText), u"/common/");
    // The security administrator sees only the protected-mode settings.
    int32_t answer = 0;
    widgets.recorder.lines.clear();
    Event(46, 0, &answer, w);
    EXPECT_EQ(answer, 0);  // nobody started as the security administrator yet
    Settings()["UserMode"] = 0x31;
    Event(5);  // no accounts: the security administrator
    Event(46, 0, &answer, w);
    EXPECT_EQ(answer, kRefused);
    EXPECT_GE(widgets.recorder.Find("W 7 \"Safeplex\""), 0);
}

// The idle lock: with "Lock a session after" on and no "Lock" minutes, the
// session locks once 30 minutes and 10 seconds pass without user activity;
// a minute short of that, or with the policy off, it does not.
TEST_F(ProtectorTest, AnIdleSessionLocksAfterTheDefaultThirtyMinutesAndTenSeconds) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);  // no accounts: the security administrator's session runs
    // The last activity lies `idle` milliseconds back (the widget system's
    // answer is replaced); the margins of a minute keep the check apart from
    // the moment it runs.
    uint32_t idle = 0;
    root.Calls().Register(VQR_COUNTERS, VQCallLock::Unlocked, {});
    ASSERT_TRUE(root.Calls().Register(VQR_COUNTERS, VQCallLock::Unlocked, [&idle](VQGeneralCall& c, int32_t& r) {
        r = c.i1 == 0 ? static_cast<int32_t>(kestrola::os::tickCount() - idle) : 0;
        return true;
    }));
    const auto locks = [this] {
        const auto rows = AuditRows("\"Action\",\"Result\",\"Extra\"");
        return std::count(rows.begin(), rows.end(), std::string("Lock|OK|Timeout"));
    };
    const uint32_t timeout = 30u * 60000u + 10000u, minute = 60000u;
    struct Case {
        const char* what;
        int32_t type;
        uint32_t idle;
        long locked;
    };
    // The lock raises the main program's GUI lock count once and asks for a refresh.
    int32_t guiLocks = 0, refreshes = 0;
    ASSERT_TRUE(root.Calls().Register(VQR_CLOSE_OR_LOCK, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.i1 == 2) ++guiLocks;
        r = 0;
        return true;
    }));
    ASSERT_TRUE(root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, [&](VQGeneralCall&, int32_t& r) {
        ++refreshes;
        r = 0;
        return false;  // counted, then served as usual
    }));
    for (const Case& c : {Case{"policy off", 0, timeout + minute, 0},
                          Case{"a minute short", 0x40, timeout - minute, 0},
                          Case{"a minute past", 0x40, timeout + minute, 1},
                          Case{"still idle once locked", 0x40, timeout + 2 * minute, 1}}) {
        Settings()["Enter"]["Type"] = c.type;
        idle = c.idle;
        Build("Idle");
        EXPECT_EQ(locks(), c.locked) << c.what;
        EXPECT_EQ(guiLocks, c.locked) << c.what;
        EXPECT_EQ(refreshes, c.locked) << c.what;
    }
}

// Minutes typed beyond what the tick counts hold wait as long as they can
// (not the 20 days that 100000 minutes wrap to), and negative ones lock at
// the first idle check past ten seconds (not never).
TEST_F(ProtectorTest, LockMinutesOutOfRangeNeitherWrapNorSwitchTheLockOff) {
    Settings()["UserMode"] = 0x31;
    AuditOn();
    Event(5);
    uint32_t idle = 0;
    root.Calls().Register(VQR_COUNTERS, VQCallLock::Unlocked, {});
    ASSERT_TRUE(root.Calls().Register(VQR_COUNTERS, VQCallLock::Unlocked, [&idle](VQGeneralCall& c, int32_t& r) {
        r = c.i1 == 0 ? static_cast<int32_t>(kestrola::os::tickCount() - idle) : 0;
        return true;
    }));
    const auto locks = [this] {
        const auto rows = AuditRows("\"Action\",\"Result\",\"Extra\"");
        return std::count(rows.begin(), rows.end(), std::string("Lock|OK|Timeout"));
    };
    Settings()["Enter"]["Type"] = 0x40;
    Settings()["Enter"]["Lock"] = 100000;
    idle = 30u * 24u * 3600u * 1000u;  // 30 days
    Build("Idle");
    EXPECT_EQ(locks(), 0) << "100000 minutes";
    Settings()["Enter"]["Lock"] = -5;
    idle = 60000u;
    Build("Idle");
    EXPECT_EQ(locks(), 1) << "-5 minutes";
}
