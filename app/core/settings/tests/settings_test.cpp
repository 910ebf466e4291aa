/*
 * Drives the settings code against real files in a scratch folder of its own and compares both the
 * tree and the bytes on disk. Each test starts from a new tree, an emptied folder map and an
 * emptied ini cache, which the code under test shares across the whole process. A typical test
 * fills the tree, saves, drops the values or the whole tree, then loads again, so that what it
 * finds can only have come from disk. Paths are handed over below the install folder, while
 * written files are looked for below the user folder. The later tests add a protected store, whose
 * ownership conditions need the root account.
 */
#include "app/core/settings/settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <vector>

#include "app/core/instrument/motor_moves.h"
#include "app/core/root.h"
#include "app/core/settings/folders_setup.h"
#include "app/core/settings/protected_store.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

std::u16string Wide(const fs::path& path) {
    return os::utf8ToUtf16(path.string());
}

// The outcome of the read is dropped, so a test that must tell a missing file from an empty one
// also asks fs::exists.
std::string ReadText(const fs::path& path) {
    std::string text;
    os::readWholeFile(path, text);
    return text;
}

// The parent folders come first because an output stream does not create them. Binary mode keeps
// "\r\n" and control bytes as given, and the temporary stream closes at the end of the statement,
// so the next call finds the full content on disk.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

const auto Entries = VQSortedIniEntries;

// Writes through the tree's own call and not through CVQSettings::SaveIni, so a test can lay down
// any file content without the code it is checking. The name lives in a local string for the
// length of the call; the cast is there only because the call takes a non-const pointer.
void WriteIni(const CVQVar& node, const fs::path& file) {
    const std::u16string name = Wide(file);
    node.m_pTree->TreeCall(&node, VQT_WRITE_INI, const_cast<char16_t*>(name.c_str()), nullptr,
                           nullptr);
}

// The order of the members matters: settings keeps a reference to the runner inside root, so root
// must be built before it and destroyed after it. ctx holds the address of config, not a copy; a
// test that puts a new tree in place only assigns config anew, and ctx follows.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process number and test name together keep tests that run at the same time in different
        // folders; the removal below clears what a broken-off run with the same number may have
        // left.
        scratch = fs::temp_directory_path() /
                  ("kestrola-settings-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch / "install");
        fs::create_directories(scratch / "user");
        // The folder map and the ini cache outlive a single test, so both are emptied before the
        // new roots are set; otherwise a path or file content of the previous test could answer
        // here.
        os::resetFolderMapForTests();
        os::clearIniCacheForTests();
        os::setInstallRoot(scratch / "install");
        os::setUserDataFolderForTests(scratch / "user");
        ResetTreeStateForTests();
        tree = std::make_unique<CVQTree>();
        config = tree->Root();
        ctx.m_pConfigVars = &config;
        ctx.m_pCurrVars = &config;
        // With 0 as the second argument the parameter folder carries no letter; u'B' would give
        // "PARAMETERSB". The last part, "Kestrola", stands for the program file and need not
        // exist.
        const VQFolders folders = ComputeFolders(scratch / "install" / "Kestrola", 0);
        runner().SetFolders(folders.program, folders.base);
        runner().SetParameterFolders(folders.common, folders.acquisition, folders.interfaceFolder);
    }
    void TearDown() override {
        tree.reset();
        os::resetFolderMapForTests();
        os::clearIniCacheForTests();
        fs::remove_all(scratch);
    }
    CVQRunner& runner() { return root.Runner(); }
    // The runner's folders lie below scratch/install, but the folder map sends writes to
    // scratch/user. A save to the common folder is therefore found as
    // UserFile("PARAMETERS/COMMON/...").
    fs::path UserFile(const char* relative) { return scratch / "user" / relative; }

    fs::path scratch;
    CVQRoot root;
    std::unique_ptr<CVQTree> tree;
    CVQVar config;
    CVQStatus ctx;
    CVQSettings settings{root.Runner()};
};

TEST(MakeValidFileNameTest, ReplacesWhatNoFileNameMayHold) {
    // In the first case the ":" after the drive letter stays and the next two become "_". In the
    // third, the literal's four backslashes are two characters, of which one is kept. A single
    // backslash survives while "/" is replaced, so a whole path with backslashes can be passed,
    // but not one with slashes.
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"C:\\a:b:c.txt", u"C:\\a_b_c.txt"},   {u"x\ty", u"x_y"},
        {u"C:\\\\data\\\\f", u"C:\\data\\f"},   {u"a*b?c<d>e\"f|g/h", u"a_b_c_d_e_f_g_h"},
        {u"plain name.bin", u"plain name.bin"},
    };
    for (const auto& c : cases) {
        std::u16string name = c.in;
        MakeValidFileName(name);
        EXPECT_EQ(name, c.out) << os::utf16ToUtf8(c.in);
    }
}

TEST_F(SettingsTest, FoldersDropABuildFolderButModulesStayBelowTheProgramFile) {
    // The program file sits in "Release" here: base keeps that folder, program is the one above
    // it. The letter B goes into the parameter folders only; the interface folder has none. The
    // separators are mixed, "/" after the program folder and "\\" below it, and the comparison is
    // exact.
    const VQFolders folders = ComputeFolders(scratch / "install" / "Release" / "Kestrola", u'B');
    EXPECT_EQ(folders.base, Wide(scratch / "install" / "Release") + u"/");
    EXPECT_EQ(folders.program, Wide(scratch / "install") + u"/");
    EXPECT_EQ(folders.common, folders.program + u"PARAMETERSB\\COMMON\\");
    EXPECT_EQ(folders.acquisition, folders.program + u"PARAMETERSB\\ACQUISITION\\");
    EXPECT_EQ(folders.interfaceFolder, folders.program + u"INTERFACE\\");
}

TEST_F(SettingsTest, CreateFoldersMakesTheFoldersButNotTheFileName) {
    // Both kinds of separator occur in one path, and both must split it.
    const std::u16string path = Wide(scratch / "user") + u"/one\\two\\file.txt";
    EXPECT_EQ(settings.CreateFolders(path), S_OK);
    EXPECT_TRUE(fs::is_directory(scratch / "user" / "one" / "two"));
    EXPECT_FALSE(fs::exists(scratch / "user" / "one" / "two" / "file.txt"));
    // With a plain file named "blocked" in the way, "blocked/x" cannot be made, so the folder is
    // still missing at the end and the call must report it.
    WriteText(scratch / "user" / "blocked", "a file where a folder should be");
    EXPECT_EQ(settings.CreateFolders(Wide(scratch / "user") + u"/blocked/x/f"), E_FAIL);
}

// The data folder a new user starts with: "My Spectra" in the documents
// folder, made, after the folder-dialog event (38, data save 65) that lets an
// observer put it elsewhere; a data folder already set is left alone and
// nothing is announced.
TEST_F(SettingsTest, TheDefaultDataFolderIsMySpectraInTheDocumentsOrWhereTheObserverPutsIt) {
    const std::string home = (scratch / "home").string();
    // setenv may invalidate what getenv returned, so the texts are copied at once; the two
    // pointers serve later only to tell a variable that was set from one that was not.
    const char* oldHome = std::getenv("HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptHome = oldHome ? oldHome : "", keptConfig = oldConfig ? oldConfig : "";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    const fs::path elsewhere = scratch / "elsewhere";
    std::vector<std::tuple<int32_t, int32_t, std::u16string>> events;
    std::u16string redirect;
    // The empty handler clears the slot of this call, so that the test's own handler can be
    // registered and the assertion on it holds.
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    ASSERT_TRUE(root.Calls().Register(
        VQR_OPERATION_EVENT, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            // p1 is the caller's own text buffer, both the proposal and the answer: the handler
            // reads the proposed folder from it and redirects by overwriting it. The copy takes
            // size() + 1 characters to bring the closing null along.
            auto* folder = static_cast<char16_t*>(c.p1);
            events.emplace_back(c.i1, c.i2, folder ? folder : u"");
            if (folder && !redirect.empty())
                std::char_traits<char16_t>::copy(folder, redirect.c_str(), redirect.size() + 1);
            r = 0;
            return true;
        }));
    const struct {
        std::u16string redirect;
        fs::path folder;
    } cases[] = {
        {u"", fs::path(home) / "Documents" / "My Spectra"},
        {Wide(elsewhere), elsewhere / "My Spectra"},
    };
    const CVQVar info = config["Info"];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        // Without this the second case would find the folder set by the first and take the path
        // for a folder already set, with no event at all.
        info.Remove(1);
        events.clear();
        redirect = c.redirect;
        settings.DefaultDataFolder(&ctx);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<0>(events[0]), VQEV_FOLDER_DIALOG);
        EXPECT_EQ(std::get<1>(events[0]), VQEV_DIALOG_DATA_SAVE);
        // The event offers the documents folder itself. "My Spectra" is added to whatever comes
        // back, so an answer of scratch/elsewhere ends as scratch/elsewhere/My Spectra.
        EXPECT_EQ(std::get<2>(events[0]), Wide(fs::path(home) / "Documents"));
        EXPECT_EQ(std::u16string(info["DataFolder"].GetWString().c_str()), Wide(c.folder));
        EXPECT_EQ(std::u16string(info["DataFolderName"].GetWString().c_str()), u"My Spectra");
        EXPECT_TRUE(fs::is_directory(c.folder));
    }
    // Set already: left as it is, nothing announced.
    info["DataFolder"] = u"/data/mine";
    events.clear();
    settings.DefaultDataFolder(&ctx);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(std::u16string(info["DataFolder"].GetWString().c_str()), u"/data/mine");
    // The handler refers to events and redirect, which are locals, while root lives on in the
    // fixture until after the test body. It must be taken out before they go.
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    // A variable that was not set before is removed and not set to an empty text, because the two
    // are different states for whoever asks next.
    for (const auto& [name, was, kept] : {std::tuple{"HOME", oldHome, keptHome},
                                          std::tuple{"XDG_CONFIG_HOME", oldConfig, keptConfig}}) {
        if (was)
            ::setenv(name, kept.c_str(), 1);
        else
            ::unsetenv(name);
    }
}

TEST_F(SettingsTest, SettingsAreWrittenAtShutdownAndReadBack) {
    config["Setup"]["Zoom"] = 3;
    config["Setup"]["UserGUI"]["Panel"] = "wide";
    // Loading also fixes the state that later saves compare with. The 4 set next, in place of 3,
    // is what makes "Setup" count as changed.
    settings.LoadSettings(&ctx);  // nothing on disk yet
    config["Setup"]["Zoom"] = 4;
    EXPECT_EQ(settings.SaveSettingsIfChanged(&ctx), CVQSettings::SaveResult::written);
    // unchanged since
    EXPECT_EQ(settings.SaveSettingsIfChanged(&ctx), CVQSettings::SaveResult::unchanged);
    EXPECT_TRUE(fs::exists(UserFile("PARAMETERS/COMMON/VQSetup.ini")));
    // "UserGUI" goes to the level file and not to VQSetup.ini; without an instrument mode its name
    // has no letter, hence "VQLevel".
    EXPECT_TRUE(fs::exists(UserFile("INTERFACE/VQLevel.ini")));
    EXPECT_FALSE(fs::exists(UserFile("PARAMETERS/COMMON/VQSetup.ino")));

    // A new tree holds none of the values, so the 4 and "wide" below must come from disk. A new
    // CVQSettings is used as well, since the old one remembers what it has loaded and written.
    tree = std::make_unique<CVQTree>();
    config = tree->Root();
    CVQSettings again(runner());
    again.LoadSettings(&ctx);
    EXPECT_EQ(config["Setup"]["Zoom"].Get(0), 4);
    EXPECT_STREQ(config["Setup"]["UserGUI"]["Panel"].GetString().c_str(), "wide");
}

TEST_F(SettingsTest, FailedWriteLeavesThePreviousFile) {
    config["Setup"]["Zoom"] = 1;
    ASSERT_EQ(settings.SaveIni(config["Setup"], u"VQSetup", runner().m_CommonFolder), S_OK);
    const std::string before = ReadText(UserFile("PARAMETERS/COMMON/VQSetup.ini"));
    ASSERT_FALSE(before.empty());
    config["Setup"]["Zoom"] = 2;
    // One commit is made to fail. The 0 set afterwards clears the counter, so that a failure not
    // used up cannot hit a later write.
    os::injectAtomicCommitFailuresForTests(1);
    EXPECT_EQ(settings.SaveIni(config["Setup"], u"VQSetup", runner().m_CommonFolder), E_FAIL);
    os::injectAtomicCommitFailuresForTests(0);
    // The first save stored 1 and the second tried 2; byte equality with the earlier text shows
    // that the old file was not opened for writing at all, and the missing ".ino" that the twin
    // was cleaned up.
    EXPECT_EQ(ReadText(UserFile("PARAMETERS/COMMON/VQSetup.ini")), before);
    EXPECT_FALSE(fs::exists(UserFile("PARAMETERS/COMMON/VQSetup.ino")));
}

// A state that could not be written is written at the next look, though
// nothing changed since: a failed write never passes for a saved one.
TEST_F(SettingsTest, ALastingStateThatFailedToWriteIsWrittenNextTime) {
    settings.LoadSettings(&ctx);
    // This look takes away whatever loading itself put into the lasting branches, so that the Gain
    // below is the one change still to be written.
    settings.SaveLastingStatesIfChanged(&ctx);  // what start-up set
    const fs::path file = UserFile("PARAMETERS/COMMON/VQParams.bin");
    ASSERT_FALSE(fs::exists(file));
    config["Params"]["Probe"]["Gain"] = 3;
    os::injectAtomicCommitFailuresForTests(1);
    EXPECT_FALSE(settings.SaveLastingStatesIfChanged(&ctx));
    os::injectAtomicCommitFailuresForTests(0);
    ASSERT_FALSE(fs::exists(file));
    // The shutdown save covers the lasting states too. The branch's stamp and hash must not have
    // moved on with the failed write, or this call would take Gain for already saved.
    EXPECT_EQ(settings.SaveSettingsIfChanged(&ctx), CVQSettings::SaveResult::written);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(settings.SaveLastingStatesIfChanged(&ctx)) << "written once";

    tree = std::make_unique<CVQTree>();
    config = tree->Root();
    CVQSettings again(runner());
    again.LoadSettings(&ctx);
    EXPECT_EQ(config["Params"]["Probe"]["Gain"].Get(0), 3);
}

TEST_F(SettingsTest, LevelFilesFollowTheCommonMode) {
    // The letter depends on the bits of 0x202: both set give B, 0x2 alone gives A, none gives the
    // plain name.
    EXPECT_EQ(LevelFileName(0x202), u"VQLevelB");
    EXPECT_EQ(LevelFileName(0x2), u"VQLevelA");
    EXPECT_EQ(GraphFileName(0), u"VQGraph");
    // A separate tree prepares the file, so that Mode = 7 is on disk but not yet in the tree under
    // test.
    CVQTree other;
    other.Root()["UserGUI"]["Mode"] = 7;
    ASSERT_EQ(settings.SaveIni(other.Root()["UserGUI"], u"VQLevelA", runner().m_InterfaceFolder),
              S_OK);
    // A new settings object has -1 as its loaded mode, so this is no switch and nothing is read.
    // The change to 0x2 then selects "VQLevelA" and brings the 7 in.
    settings.ReloadLevelFiles(-1, &ctx);
    EXPECT_FALSE(config["Setup"]["UserGUI"]["Mode"].Exists());
    settings.ReloadLevelFiles(0x2, &ctx);  // the mode switched
    EXPECT_EQ(config["Setup"]["UserGUI"]["Mode"].Get(0), 7);
}

// The mode word is that of the device the instrument selector stands on; a
// damaged stored value of the selector names no device and gives mode 0.
TEST_F(SettingsTest, TheCommonModeIsThatOfTheSelectedInstrument) {
    CVQMotors motors(root);
    // The mode is found by way of the motors service. The services are fetched, changed in one
    // member and set again, which leaves the others as they were.
    VQServices services = root.Services();
    services.pMotors = &motors;
    root.SetServices(services);
    // The chain the lookup follows: the selector "Instrument" is number 9, its stored position
    // names entry 4, and that entry of the instrument table stands at step 1. Step 1 matches
    // Steps[1], so Values[1] is the device key, under which "CommonMode" is kept. Values[0] = 10.0
    // is a neighbour that must not be picked.
    const int32_t selector = 9, entry = 4;
    config["Hardware"]["Selectors"]["Instrument"] = selector;
    config["Common"]["MotorPos"][selector][0] = entry;
    const CVQVar record = config["Hardware"]["Motors"]["Instrument"][entry];
    record["Mode"] = 0;
    record["Steps"][0] = 0;
    record["Steps"][1] = 1;
    record["Values"][0] = 10.0;
    config["Common"]["MotorPos"]["Instrument"][entry] = 1;
    const int32_t device = static_cast<int32_t>(GetHash("VQDeviceA"));
    config["Hardware"]["Devices"][device]["CommonMode"] = 0x202;
    const struct {
        // Table values are doubles, which hold every 32-bit key exactly. 1e20 and -1e20 lie
        // outside the 32-bit range, so they must be rejected before a conversion to an integer,
        // which would be undefined for them.
        double value;
        int32_t mode;
    } cases[] = {{static_cast<double>(device), 0x202}, {1e20, 0}, {-1e20, 0}};
    for (const auto& c : cases) {
        record["Values"][1] = c.value;
        EXPECT_EQ(settings.CommonMode(&ctx), c.mode) << c.value;
    }
    // motors is a local and dies at the end of the test, while root still holds its address.
    services.pMotors = nullptr;
    root.SetServices(services);
}

struct LevelWidgets final : IVQWidgetService {
    IVQWidger* Widger() override { return nullptr; }
    void RequestUpdate(int32_t) override { ++updates; }
    void Wake() override {}
    bool InPartialBuild(int32_t*) const override { return false; }
    int32_t ReservedCall(int32_t, CVQStatus*) override { return 0; }
    int32_t CurrentModuleKey() const override { return 0; }
    uint32_t Flags() const override { return 0; }
    void SetUserLevel(int32_t value, bool toDefault) override {
        (toDefault ? defaultLevel : level) = value;
    }
    int32_t UserLevel() const override { return level; }
    void RequestDeclarationReset() override {}
    int32_t level = 2, defaultLevel = 2, updates = 0;
};

// The widget system the root offers, as at a real start, for one test.
class OfferedWidgets {
public:
    explicit OfferedWidgets(CVQRoot& root) : m_Root(root) { Offer(&widgets); }
    ~OfferedWidgets() { Offer(nullptr); }
    // root holds the address of the member widgets, so a copy would offer nothing itself and yet
    // withdraw the original's offer when destroyed.
    OfferedWidgets(const OfferedWidgets&) = delete;
    OfferedWidgets& operator=(const OfferedWidgets&) = delete;
    LevelWidgets widgets;

private:
    // Replaces just the widget entry of the services; null withdraws it, which the destructor does
    // before the member goes.
    void Offer(IVQWidgetService* offered) {
        VQServices services = m_Root.Services();
        services.pWidgets = offered;
        m_Root.SetServices(services);
    }
    CVQRoot& m_Root;
};

TEST_F(SettingsTest, StartUpRecordsTheUserLevelOrStartsAdminAtLevelZero) {
    OfferedWidgets offered(root);
    LevelWidgets& widgets = offered.widgets;
    settings.LoadSettings(&ctx);
    // The -1 is what Get returns for a missing node, so a level that was not recorded cannot pass
    // for 2.
    EXPECT_EQ(config["Common"]["Temp"]["User"]["Level"].Get(-1), 2);
    EXPECT_EQ(widgets.level, 2);

    // With the admin flag the direction turns round: the level is not taken from the widget system
    // but set there, once as current and once as default level.
    runner().m_AppFlags |= VQAF_ADMIN;
    settings.LoadSettings(&ctx);
    EXPECT_EQ(widgets.level, 0);
    EXPECT_EQ(widgets.defaultLevel, 0);
    runner().m_AppFlags &= ~VQAF_ADMIN;
}

TEST_F(SettingsTest, ASwitchOfTheInstrumentModeAsksForAnInterfaceUpdate) {
    OfferedWidgets offered(root);
    settings.ReloadLevelFiles(-1, &ctx);
    EXPECT_EQ(offered.widgets.updates, 0);
    settings.ReloadLevelFiles(0x2, &ctx);
    EXPECT_EQ(offered.widgets.updates, 1);
    settings.ReloadLevelFiles(0x2, &ctx);  // no switch
    EXPECT_EQ(offered.widgets.updates, 1);
    // 0x12 and 0x2 agree in the bits that count: both give 0x2 when masked with 0x202. In the last
    // step 0x202 masked gives 0x202, which differs, so the files are read again.
    settings.ReloadLevelFiles(0x12, &ctx);  // only bits other than 0x202 changed
    EXPECT_EQ(offered.widgets.updates, 1);
    // A log-in by name reads the files again once, in the same mode.
    settings.NoteLogInByName();
    settings.ReloadLevelFiles(0x2, &ctx);
    EXPECT_EQ(offered.widgets.updates, 2);
    settings.ReloadLevelFiles(0x2, &ctx);
    EXPECT_EQ(offered.widgets.updates, 2);
    settings.ReloadLevelFiles(0x202, &ctx);
    EXPECT_EQ(offered.widgets.updates, 3);
}

// Sets access and write time to a whole second, which is how a test gives a backup its age. It
// must follow WriteText, because writing renews the time.
void Touch(const fs::path& path, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A fixed moment for the backups' days: 2026-03-14 12:00:00 UTC.
constexpr std::time_t kNoon = 1773489600;

TEST_F(SettingsTest, DailyBackupOverwritesTodaysAndSkipsAnEqualConfiguration) {
    const fs::path acq = UserFile("PARAMETERS/ACQUISITION");
    const std::time_t now = kNoon;
    // Backups 0, 1, 2 and 4 become 10, 9, 8 and 6 days old, and number 3 is of today. Today's wins
    // although number 0 is the oldest.
    for (int i = 0; i < 5; ++i) {
        WriteText(acq / ("VQConfig" + std::to_string(i) + ".ini"), "old" + std::to_string(i));
        Touch(acq / ("VQConfig" + std::to_string(i) + ".ini"),
              now - (i == 3 ? 0 : 86400 * (10 - i)));
    }
    WriteText(acq / "VQConfig.ini", "current");
    RotateConfigBackups(runner().m_AcqFolder, now);
    EXPECT_EQ(ReadText(acq / "VQConfig3.ini"), "current");  // today's backup replaced
    for (int i : {0, 1, 2, 4})
        EXPECT_EQ(ReadText(acq / ("VQConfig" + std::to_string(i) + ".ini")),
                  "old" + std::to_string(i));

    // Number 4 is now a free place, which a needless second backup could fill. Number 3 already
    // holds "current", so the place must stay empty.
    fs::remove(acq / "VQConfig4.ini");
    RotateConfigBackups(runner().m_AcqFolder, now);  // equal to the newest backup
    EXPECT_FALSE(fs::exists(acq / "VQConfig4.ini"));

    // The newest backup is number 3, so its "current" comes back, not one of the "old" texts.
    WriteText(acq / "VQConfig.ini", "");
    RotateConfigBackups(runner().m_AcqFolder, now);  // an empty configuration is restored
    EXPECT_EQ(ReadText(acq / "VQConfig.ini"), "current");
}

// Without a backup of today the new one goes to the first free number, or,
// with all five taken, over the oldest; the look for a free number stops at
// the first gap.
TEST_F(SettingsTest, ADailyBackupTakesTheFirstFreeNumberElseTheOldest) {
    const fs::path acq = UserFile("PARAMETERS/ACQUISITION");
    const std::time_t now = kNoon;
    struct Case {
        std::vector<int> ageInDays;  // per number; -1: no such backup
        int target;
    };
    // In the first case number 2 is the gap and is taken although number 3 is 9 days old. In the
    // second, number 0 is free at once. In the third all five exist, and number 1 is the oldest
    // with 9 days.
    const Case cases[] = {
        {{5, 4, -1, 9, 8}, 2},
        {{-1, 4, 3, 2, 1}, 0},
        {{5, 9, 3, 7, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove_all(acq);
        for (int i = 0; i < 5; ++i) {
            if (c.ageInDays[i] < 0) continue;
            const fs::path backup = acq / ("VQConfig" + std::to_string(i) + ".ini");
            WriteText(backup, "old" + std::to_string(i));
            Touch(backup, now - 86400 * c.ageInDays[i]);
        }
        WriteText(acq / "VQConfig.ini", "current");
        RotateConfigBackups(runner().m_AcqFolder, now);
        for (int i = 0; i < 5; ++i) {
            const fs::path backup = acq / ("VQConfig" + std::to_string(i) + ".ini");
            // The other numbers are checked as well: an old backup keeps its text and a gap stays
            // a gap, so exactly one place was written.
            if (i == c.target)
                EXPECT_EQ(ReadText(backup), "current");
            else if (c.ageInDays[i] < 0)
                EXPECT_FALSE(fs::exists(backup)) << i;
            else
                EXPECT_EQ(ReadText(backup), "old" + std::to_string(i));
        }
    }
}

// "Today" is the day in universal time of the moment the look is made: a
// backup from a second before midnight is yesterday's and stays, one from the
// first second of the day is renewed in place; the backup written carries
// that moment.
TEST_F(SettingsTest, TheBackupOfTodayIsTheOneOfTheSameUniversalDay) {
    const fs::path acq = UserFile("PARAMETERS/ACQUISITION");
    const std::time_t midnight = kNoon + 12 * 3600;  // 2026-03-15 00:00:00 UTC
    // The calendar day decides, not the distance in time. In the first case the two moments are 31
    // seconds apart but on different days, so number 1 is written. In the second they are 86399
    // seconds apart on one day, so number 0 is renewed.
    const struct {
        std::time_t backup, now;
        int target;
    } cases[] = {
        {midnight - 1, midnight + 30, 1},
        {midnight, midnight + 86399, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove_all(acq);
        WriteText(acq / "VQConfig0.ini", "old0");
        Touch(acq / "VQConfig0.ini", c.backup);
        WriteText(acq / "VQConfig.ini", "current");
        RotateConfigBackups(runner().m_AcqFolder, c.now);
        const fs::path written = acq / ("VQConfig" + std::to_string(c.target) + ".ini");
        EXPECT_EQ(ReadText(written), "current");
        struct stat info {};
        ASSERT_EQ(::stat(written.c_str(), &info), 0);
        // The time must be the moment passed in and not the clock's, since the next look judges
        // the backup's day by it.
        EXPECT_EQ(info.st_mtime, c.now);
        if (c.target == 1) {
            EXPECT_EQ(ReadText(acq / "VQConfig0.ini"), "old0");
        }
    }
}

TEST_F(SettingsTest, WidgetValuesRoundTripThroughTheirIniForm) {
    const std::u16string file = Wide(UserFile("widgets.ini"));
    const CVQVar panel = config["Panels"]["Acq"];
    panel["Count"] = 5;
    panel["Gain"] = 2.5;
    panel["Name"] = "probe";
    panel["Title"] = u"\u00b5m";
    EXPECT_EQ(settings.SaveWidgetVars(panel, 1, file.c_str(), VQ_EMPTY), 0);
    // Empties the branch, so that the values checked after the read can only come from the file.
    panel.Remove(1);
    ASSERT_FALSE(panel.Exists());
    settings.SaveWidgetVars(panel, 0, file.c_str(), VQ_EMPTY);
    EXPECT_EQ(panel["Count"].Get(0), 5);
    EXPECT_EQ(panel["Gain"].Get(0.0), 2.5);
    EXPECT_STREQ(panel["Name"].GetString().c_str(), "probe");
    EXPECT_EQ(std::u16string(panel["Title"].GetWString().c_str()), u"\u00b5m");
    settings.SaveWidgetVars(panel, 2, file.c_str(), VQ_EMPTY);
    EXPECT_FALSE(panel.Exists());
    const CVQVar widgets = config["Widgets"]["X"];
    // Assigning a number stores it at the node's path in the tree, which works through a const
    // variable too; assigning a node, as with config elsewhere, points the variable to another
    // path.
    widgets = 1;
    settings.SaveWidgetVars(widgets, 2, file.c_str(), VQ_EMPTY);
    EXPECT_TRUE(widgets.Exists());  // "Widgets" is left alone
}

// The ini form of widget values, line by line: one section per parent path
// ("Sect" and "_%i" per component but the last), the value under
// "Var[%i]" with its kind prefix, a branch as its size and its children's keys.
TEST_F(SettingsTest, WidgetValuesAreWrittenInTheirIniLayout) {
    const fs::path path = UserFile("layout.ini");
    const std::u16string file = Wide(path);
    const CVQVar panel = config["Panels"]["Acq"];
    panel["Count"] = -7;
    panel["Name"] = "probe";
    ASSERT_EQ(settings.SaveWidgetVars(panel, 1, file.c_str(), VQ_EMPTY), 0);
    const auto key = [](const char* name) { return static_cast<int32_t>(GetHash(name)); };
    char parent[64], child[64];
    // The children of "Acq" are listed in the section of its parent, "Panels", and their values
    // stand in the section of "Acq" itself. Keys are signed 32-bit hashes, so the numbers in these
    // names may be negative.
    std::snprintf(parent, sizeof parent, "[Sect_%i]", key("Panels"));
    std::snprintf(child, sizeof child, "[Sect_%i_%i]", key("Panels"), key("Acq"));
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            // The lines end in "\r\n" and getline takes only the "\n". Empty lines are dropped, so
            // the comparison covers section and value lines in their order, but not the spacing.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
        }
    }
    const auto line = [](const char* format, auto... values) {
        char text[128];
        std::snprintf(text, sizeof text, format, values...);
        return std::string(text);
    };
    // Count = -7 shows the scheme: its path is Panels, Acq, Count, so the section carries the
    // first two keys, the third goes into "Var[...]", and "(i)" marks an integer before the value.
    const std::vector<std::string> expected = {
        parent,
        line("Var_Size[%i]=2", key("Acq")),
        line("Var_ID[%i][0]=%i", key("Acq"), key("Count")),
        line("Var_ID[%i][1]=%i", key("Acq"), key("Name")),
        child,
        line("Var[%i]=(i)-7", key("Count")),
        line("Var[%i]=(c)probe", key("Name")),
    };
    EXPECT_EQ(lines, expected);
}

// A double comes back as it was saved, however many digits it has; one the
// short form holds is still written in it.
TEST_F(SettingsTest, WidgetDoublesComeBackWithEveryDigit) {
    const std::u16string file = Wide(UserFile("widgets.ini"));
    const CVQVar panel = config["Panels"]["Acq"];
    // The values include ones that few digits cannot hold: 1/3 printed with six digits reads back
    // as another double. The comparison is therefore exact, without a tolerance.
    const double values[] = {1234.5678, 0.1, 1.0 / 3.0, -6.02214076e23, 2.5, 1e-300};
    for (size_t i = 0; i < std::size(values); ++i) panel["V"][static_cast<int32_t>(i)] = values[i];
    ASSERT_EQ(settings.SaveWidgetVars(panel, 1, file.c_str(), VQ_EMPTY), 0);
    panel.Remove(1);
    settings.SaveWidgetVars(panel, 0, file.c_str(), VQ_EMPTY);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(panel["V"][static_cast<int32_t>(i)].Get(0.0), values[i]) << i;
    std::ifstream in(UserFile("widgets.ini"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The short form is kept where it reads back as the same double: 0.1 must appear as "0.1" and
    // not with 17 digits. The search for "=(d)0.1" is on the raw text.
    EXPECT_NE(text.find("=(d)2.5"), std::string::npos) << text;
    EXPECT_NE(text.find("=(d)0.1"), std::string::npos) << text;
}

// Name keys with the top bit set (half of them: "Position", "Exposure") are
// names like any other: the children come back under their names, beside a
// child kept by position.
TEST_F(SettingsTest, WidgetChildrenWithNegativeKeysComeBackUnderTheirNames) {
    const std::u16string file = Wide(UserFile("widgets.ini"));
    const CVQVar panel = config["Panels"]["Acq"];
    // These two lines guard the premise. If the hash of either name were not negative, the test
    // would pass without touching the case it is for.
    ASSERT_LT(static_cast<int32_t>(GetHash("Position")), 0);
    ASSERT_LT(static_cast<int32_t>(GetHash("Exposure")), 0);
    panel["Position"] = 12;
    panel["Exposure"]["Time"] = 0.5;
    // Setting element 1 makes a list of two, as the size of 2 at the end confirms. The list thus
    // tests a child kept by its position beside children kept by name.
    panel["List"][1] = 7;
    ASSERT_EQ(settings.SaveWidgetVars(panel, 1, file.c_str(), VQ_EMPTY), 0);
    panel.Remove(1);
    settings.SaveWidgetVars(panel, 0, file.c_str(), VQ_EMPTY);
    // Three children and no more: a negative key taken for a position or an unknown child would
    // show up as a wrong count.
    EXPECT_EQ(panel.GetSize(), 3);
    EXPECT_EQ(panel["Position"].Get(0), 12);
    EXPECT_EQ(panel["Exposure"]["Time"].Get(0.0), 0.5);
    EXPECT_EQ(panel["List"][1].Get(0), 7);
    EXPECT_EQ(panel["List"].GetSize(), 2);
}

// A branch's count is read from the file, its children from their entries:
// a count far beyond the entries the file holds reads what is there.
TEST_F(SettingsTest, AWidgetBranchCountBeyondItsEntriesReadsTheEntriesThere) {
    const std::u16string file = Wide(UserFile("widgets.ini"));
    const CVQVar panel = config["Panels"]["Acq"];
    panel["Count"] = 5;
    panel["Gain"] = 2.5;
    ASSERT_EQ(settings.SaveWidgetVars(panel, 1, file.c_str(), VQ_EMPTY), 0);
    std::string text = ReadText(UserFile("widgets.ini"));
    // GetID gives the key of the last path component, the same number the layout has in brackets,
    // so the count line can be found by its text.
    const std::string count = "Var_Size[" + std::to_string(panel.GetID()) + "]=2";
    const size_t at = text.find(count);
    ASSERT_NE(at, std::string::npos) << text;
    // Only the count changes, from 2 to 2000000000; the two "Var_ID" entries stay. A reader that
    // looped to the count or made room for it would take very long or run out of memory, and a
    // size other than 2 would show children made up from the count.
    text.replace(at, count.size(), "Var_Size[" + std::to_string(panel.GetID()) + "]=2000000000");
    WriteText(UserFile("widgets.ini"), text);
    panel.Remove(1);
    settings.SaveWidgetVars(panel, 0, file.c_str(), VQ_EMPTY);
    EXPECT_EQ(panel["Count"].Get(0), 5);
    EXPECT_EQ(panel["Gain"].Get(0.0), 2.5);
    EXPECT_EQ(panel.GetSize(), 2);
}

// A branch's count without any of its entries is a damaged file: the branch
// keeps what it holds.
TEST_F(SettingsTest, AWidgetBranchCountWithoutEntriesKeepsTheBranch) {
    const std::u16string file = Wide(UserFile("widgets.ini"));
    const CVQVar panel = config["Panels"]["Acq"];
    panel["Count"] = 5;
    ASSERT_EQ(settings.SaveWidgetVars(panel, 1, file.c_str(), VQ_EMPTY), 0);
    std::string text = ReadText(UserFile("widgets.ini"));
    // Renaming the entry leaves "Var_Size" saying 1 with no child listed, while the saved value
    // line stays in the file.
    const std::string entry = "Var_ID[" + std::to_string(panel.GetID()) + "][0]=";
    const size_t at = text.find(entry);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, entry.size(), "Broken[0]=");
    WriteText(UserFile("widgets.ini"), text);
    // Memory now holds 6 and the file 5. A 6 after the read shows both that the branch was not
    // emptied and that the 5 was not picked up without its entry.
    panel["Count"] = 6;
    settings.SaveWidgetVars(panel, 0, file.c_str(), VQ_EMPTY);
    EXPECT_EQ(panel["Count"].Get(0), 6);
}

// A damaged file that names one child many times at every level reads that
// child once: the reader's work follows the file's entries, never their
// count raised to the depth of the tree.
TEST_F(SettingsTest, AWidgetChildNamedManyTimesIsReadOnce) {
    const fs::path file = UserFile("widgets.ini");
    const CVQVar panel = config["Panels"]["Acq"];
    const int32_t child = static_cast<int32_t>(GetHash("Deep"));
    constexpr int32_t kRepeats = 40;
    std::string text;
    CVQVar node = panel;
    std::string section = "Sect";
    // The section for a node holds the keys above it but not its own, so for the panel this gives
    // "Sect" and the key of "Panels".
    for (int32_t i = 0; i + 1 < node.m_nCount; ++i)
        section += "_" + std::to_string(node.m_aKeys[i]);
    // Each turn writes one level: a count of 40 and 40 entries that name the same child. Then
    // section and node both step down by one key. The path grows by one component a turn, and the
    // loop ends at the longest path a node can have. Following each entry would mean 40 reads at
    // the first level, 1600 at the second and 64000 at the third.
    while (node.m_nCount + 1 < VQ_MAX_PATH) {
        const std::string c = std::to_string(node.m_aKeys[node.m_nCount - 1]);
        text += "[" + section + "]\r\nVar_Size[" + c + "]=" + std::to_string(kRepeats) + "\r\n";
        for (int32_t j = 0; j < kRepeats; ++j)
            text += "Var_ID[" + c + "][" + std::to_string(j) + "]=" + std::to_string(child) +
                    "\r\n";
        section += "_" + c;
        node = node[child];
    }
    // node now has the full length and section holds all keys above it, so this line gives the
    // deepest child its value.
    text += "[" + section + "]\r\nVar[" + std::to_string(child) + "]=(i)7\r\n";
    WriteText(file, text);
    settings.SaveWidgetVars(panel, 0, Wide(file).c_str(), VQ_EMPTY);
    EXPECT_EQ(panel.GetSize(), 1);
    EXPECT_EQ(node.Get(0), 7) << "the deepest child is read";
}

TEST_F(SettingsTest, ListingSkipsDotNamesAndMatchesTheExtension) {
    WriteText(UserFile("list/a.INI"), "x");
    WriteText(UserFile("list/sub/b.ini"), "x");
    WriteText(UserFile("list/c.txt"), "x");
    WriteText(UserFile("list/.hidden/d.ini"), "x");
    std::vector<std::u16string> files;
    // "a.INI" counts because case is ignored, and "sub/b.ini" because sub-folders are searched.
    // "d.ini" is left out on account of its folder's name, although its own has no dot. Without an
    // extension "c.txt" joins them and makes three.
    ListFolderFiles(Wide(UserFile("list")), u"ini", files);
    EXPECT_EQ(files.size(), 2u);
    // Emptied between the calls, so that the second count stands for the second listing alone.
    files.clear();
    ListFolderFiles(Wide(UserFile("list")), u"", files);
    EXPECT_EQ(files.size(), 3u);
}

TEST_F(SettingsTest, TempFolderClearingDeletesOnlyOurOwnFilesAndNeverFollowsLinks) {
    const fs::path temp = scratch / "temp";
    const fs::path outside = scratch / "outside.txt";
    WriteText(temp / "left.tmp", "x");
    WriteText(outside, "keep");
    // One link to a file and one to a folder, both leading outside the temporary folder. A removal
    // that followed them would delete "outside.txt" or the files of the user folder, which are
    // checked afterwards.
    fs::create_symlink(outside, temp / "link");
    fs::create_directory_symlink(scratch / "user", temp / "dirlink");
    WriteText(UserFile("kept.txt"), "keep");
    EXPECT_TRUE(ClearTempFolder(temp));
    EXPECT_FALSE(fs::exists(temp / "left.tmp"));
    EXPECT_EQ(ReadText(outside), "keep");
    EXPECT_TRUE(fs::exists(UserFile("kept.txt")));
    EXPECT_FALSE(ClearTempFolder(scratch / "missing"));
}

}  // namespace

// The governed settings of a protected installation: a store of root's, with
// a security administrator under a lock-out, and the users table.
class ProtectedStoreTest : public SettingsTest {
protected:
    void SetUp() override {
        // The base comes first: it empties and creates the scratch folder in which the store is
        // then placed.
        SettingsTest::SetUp();
        place = VQProtectedStorePlace(scratch / "install", (scratch / "protected").string());
        fs::create_directories(place.folder);
        ::chmod(place.folder.c_str(), 0755);
        // The store is built in storeTree, apart from the tree under test, so it keeps the
        // expected values however often a test replaces that tree.
        const CVQVar rights = Store()["VQProtector"];
        rights["UserMode"] = 0x31;
        const CVQVar ada = rights["UsersW"][GetHashW(u"Ada")];
        ada["Mode"] = 2;
        ada["Password"] = "$argon2id$store";
        ada["Failed"] = 2;
        ada["LockedUntil"] = 2.0e9;
        Store()["VQUsers"]["Table"][0]["Name"] = "Ada";
        // The store's text is written first and its rights set after; 0755 on the folder and 0644
        // on the file leave writing to the owner alone, which the check of the store asks for.
        WriteText(place.file, VQStoreText(Store()));
        ::chmod(place.file.c_str(), 0644);
    }
    CVQVar Store() { return storeTree.Root()[kStoreNodeName]; }

    CVQTree storeTree;
    VQStorePlace place;
};

TEST_F(ProtectedStoreTest, TheStoreGovernsWhateverTheUsersOwnFileSays) {
    // Files made by the test belong to the account that runs it, so only a run as root yields a
    // store owned by root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the store must belong to another account than the user's";
    struct Case {
        const char* what;
        std::function<void(const CVQVar& own)> change;
    };
    const Case cases[] = {
        {"no protected section", [](const CVQVar& own) { own["VQProtector"].Remove(1); }},
        {"the user's own hash",
         [](const CVQVar& own) {
             own["VQProtector"]["UsersW"][GetHashW(u"Ada")]["Password"] = "$argon2id$mine";
         }},
        {"no lock-out",
         [](const CVQVar& own) {
             own["VQProtector"]["UsersW"][GetHashW(u"Ada")]["Failed"].Remove(1);
             own["VQProtector"]["UsersW"][GetHashW(u"Ada")]["LockedUntil"].Remove(1);
         }},
        {"an administrator of its own",
         [](const CVQVar& own) { own["VQProtector"]["UsersW"][GetHashW(u"Eve")]["Mode"] = 2; }},
        {"protection switched off", [](const CVQVar& own) { own["VQProtector"]["UserMode"] = 0; }},
        {"another users table",
         [](const CVQVar& own) { own["VQUsers"]["Table"][0]["Name"] = "Eve"; }},
    };
    const fs::path ownFile = UserFile("PARAMETERS/COMMON/VQSetup.ini");
    // Nor does a copy where the folder map would look for install files first.
    place = VQProtectedStorePlace(scratch / "install", "");
    // With an empty second argument the place is chosen from the install folder, so the store must
    // be created anew there, with the same rights as in SetUp.
    fs::create_directories(place.folder);
    WriteText(place.file, VQStoreText(Store()));
    ::chmod(place.folder.c_str(), 0755);
    ::chmod(place.file.c_str(), 0644);
    {
        CVQTree shadowTree;
        const CVQVar shadow = VQStoreNode(shadowTree);
        shadow.CopyFrom(Store());
        // The copy in the user folder differs from the store in this one hash. If it were read in
        // the store's place, the comparison of the protected section below would show it.
        shadow["VQProtector"]["UsersW"][GetHashW(u"Ada")]["Password"] = "$argon2id$shadow";
        WriteText(UserFile("protected/ProtectedStore.ini"), VQStoreText(shadow));
    }
    for (const Case& c : cases) {
        {
            CVQTree own;
            const CVQVar setup = own.Root()["Setup"];
            // The user's file starts as an exact copy of what the store governs, and each case
            // then changes one thing, so a difference after loading points to that change.
            VQTakeGovernedFromStore(setup, Store());
            setup["Zoom"] = 5;
            c.change(setup);
            // The previous case saved its own version under this name, with Zoom 6. The ini cache
            // is emptied after the new file is written for the same reason.
            fs::remove(ownFile);
            fs::create_directories(ownFile.parent_path());
            WriteIni(setup, ownFile);
            os::clearIniCacheForTests();
        }
        tree = std::make_unique<CVQTree>();
        config = tree->Root();
        CVQSettings protectedSettings(runner());
        // The store has to be in use before the settings are read, since it is during that reading
        // that its values take the place of the user's.
        ASSERT_EQ(protectedSettings.UseProtectedStore(place, "/opt/kestrola/KestrolaStore"), "");
        protectedSettings.LoadSettings(&ctx);
        EXPECT_EQ(Entries(config["Setup"]["VQProtector"]), Entries(Store()["VQProtector"]))
            << c.what;
        EXPECT_EQ(Entries(config["Setup"]["VQUsers"]["Table"]),
                  Entries(Store()["VQUsers"]["Table"]))
            << c.what;
        EXPECT_EQ(config["Setup"]["Zoom"].Get(0), 5) << c.what;  // the rest is the user's own
        EXPECT_EQ(
            os::utf16ToUtf8(config["Common"]["Temp"][kStoreNodeName]["File"].GetWString().c_str()),
            place.file.string());
        // What the store governs is never written to the user's own file.
        config["Setup"]["Zoom"] = 6;
        EXPECT_EQ(protectedSettings.SaveSettingsIfChanged(&ctx),
                  CVQSettings::SaveResult::written);
        const std::string saved = ReadText(ownFile);
        EXPECT_FALSE(saved.empty()) << c.what;
        EXPECT_EQ(saved.find("argon2id"), std::string::npos) << c.what;
        EXPECT_EQ(saved.find("Ada"), std::string::npos) << c.what;
        // The governed settings are left out of the file only. The running program still needs
        // them, so the tree must hold 0x31 after the save.
        EXPECT_EQ(config["Setup"]["VQProtector"]["UserMode"].Get(0), 0x31) << c.what;
    }
}

TEST_F(ProtectedStoreTest, AStoreThatCannotBeTrustedIsRefusedWithItsReason) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the store must belong to another account than the user's";
    const std::string good = ReadText(place.file);
    struct Case {
        const char* what;
        std::function<void()> damage;
        // A part of the expected reason, which may be worded more fully; an empty text means that
        // the store is accepted.
        const char* why;
    };
    const Case cases[] = {
        {"a sound store", [] {}, ""},
        {"no folder", [&] { fs::remove_all(place.folder); }, "folder"},
        {"no file", [&] { fs::remove(place.file); }, "is missing"},
        {"a file everyone may change", [&] { ::chmod(place.file.c_str(), 0666); },
         "can be changed by the users it governs"},
        {"a file its group may change", [&] { ::chmod(place.file.c_str(), 0664); },
         "can be changed by the users it governs"},
        {"a folder everyone may change", [&] { ::chmod(place.folder.c_str(), 0777); },
         "can be changed by the users it governs"},
        {"a link in its place",
         [&] {
             // The target of the link is a sound store, so it is the link itself that must lead to
             // the refusal, not the content behind it.
             WriteText(scratch / "elsewhere.ini", good);
             fs::remove(place.file);
             fs::create_symlink(scratch / "elsewhere.ini", place.file);
         },
         "is not a file"},
        {"a folder in its place",
         [&] {
             fs::remove(place.file);
             fs::create_directories(place.file);
         },
         "is not a file"},
        {"damaged", [&] { WriteText(place.file, "\x01\x02 not a store"); }, "does not read"},
        {"no rights settings", [&] { WriteText(place.file, "[Common]\nZoom=1\n"); },
         "does not read"},
        {"a lock-out that ends at no time",
         [&] {
             // Takes the sound store through the reader, changes one value and writes it back, so
             // nothing but the time is wrong. NaN compares false with every moment, so a lock-out
             // that ended there could not be judged by comparing times.
             CVQTree store;
             VQReadStoreText(good, store);
             VQStoreNode(store)["VQProtector"]["UsersW"][GetHashW(u"Ada")]["LockedUntil"] =
                 std::nan("");
             WriteText(place.file, VQStoreText(VQStoreNode(store)));
         },
         "does not read"},
    };
    for (const Case& c : cases) {
        // The store is rebuilt from the good text for each case, with its rights set again, since
        // earlier cases removed it, opened it to others or put a link or a folder in its place.
        fs::remove_all(place.folder);
        fs::create_directories(place.folder);
        ::chmod(place.folder.c_str(), 0755);
        WriteText(place.file, good);
        ::chmod(place.file.c_str(), 0644);
        os::clearIniCacheForTests();
        c.damage();
        // A new object for each case, because one that has accepted a store keeps it.
        CVQSettings checked(runner());
        const std::string problem = checked.UseProtectedStore(place, "KestrolaStore");
        // The empty reason needs its own comparison: searching for an empty text succeeds in any
        // message, so a refusal of the sound store would go unnoticed.
        if (std::string(c.why).empty())
            EXPECT_EQ(problem, "") << c.what;
        else
            EXPECT_NE(problem.find(c.why), std::string::npos) << c.what << ": " << problem;
    }
}
