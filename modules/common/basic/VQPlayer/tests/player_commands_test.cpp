// The layout commands with their faults mended: the administrator access
// (no built-in text, no typed text left in the tree) and the cut and restore
// of acquired data (private folder, unique names, kept until the user says
// yes), and the data column's buttons that run them.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "modules/common/basic/VQPlayer/tests/player_fixture.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/win_constants.h"
#include "platform/ui/input_state.h"

namespace fs = std::filesystem;
using kestrola::testing::ScratchFolder;

namespace {

void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class PlayerCommandTest : public PlayerTest {
protected:
    PlayerCommandTest() { fs::remove_all(CutFolder()); }
    // Types into the password field, as the edit does on Enter.
    void Type(const char* text) { Own("Locals")["Temp"]["Password"] = text; }
    std::string ConfigEntry() {
        Build("Main");
        const int32_t at = Recorder().Find("W 39 \"Configuration\"");
        return at < 0 ? "" : Recorder().lines[static_cast<size_t>(at)].substr(0, 40);
    }
    void StoreAccessHash(const char* lowerCaseText) {
        ASSERT_GE(sodium_init(), 0);
        char hash[crypto_pwhash_STRBYTES];
        ASSERT_EQ(crypto_pwhash_str(hash, lowerCaseText, std::strlen(lowerCaseText),
                                    crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
                  0);
        Config()["Setup"][ownKey]["AccessHash"] = hash;
    }

    // A saved data shown active in the spectrum area as the last acquired data.
    int32_t AcquiredData(const fs::path& file) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "Spectrum";
        data["File"] = Wide(file).c_str();
        Write(file, "data of " + file.filename().string());
        const CVQVar area = Data()["Areas"]["Spectrum"];
        area["Datas"].Remove(1);
        area["Datas"][id]["ID"] = id;
        area["ActData"] = 0;
        Data()["ActArea"] = area.GetID();
        root.RootCall(VQR_STATE_WORD, gui, id, 0, nullptr, nullptr, nullptr, nullptr);
        return id;
    }
    // The module keeps its own folder map, so it sees the scratch XDG folders.
    static fs::path CutFolder() {
        const char* base = std::getenv("XDG_DATA_HOME");
        return fs::path(base ? base : "/nonexistent") / "kestrola" / "Cut";
    }
    int32_t CutFiles() const {
        int32_t n = 0;
        if (fs::exists(CutFolder()))
            for (const auto& entry : fs::directory_iterator(CutFolder()))
                n += entry.path().extension() != ".origin";
        return n;
    }
    int32_t PressCut() {
        Build("Main");
        return Press("W 22 f=0x0 a=0 b=0 n=Cut t=Delete acquired data");
    }
    int32_t PressRestore() {
        Build("Main");
        return Press("W 22 f=0x0 a=0 b=0 n=Restore t=Restore acquired data");
    }
};

}  // namespace

TEST_F(PlayerCommandTest, AccessTextIsCheckedAgainstAStoredHashAndNotKept) {
    // Nothing is built in: without a stored hash no typed text opens the entries.
    for (const char* guess : {"admin", "service", "Vantrel", ""}) {
        Type(guess);
        EXPECT_NE(ConfigEntry().find("f=0x100"), std::string::npos) << guess;
        EXPECT_FALSE(Own("Locals")["Temp"]["Password"].Exists()) << guess;
    }
    StoreAccessHash("open sesame");
    struct Case {
        const char* typed;
        bool enabled;
    };
    for (const Case c :
         {Case{"Open Sesame", true}, Case{"open sesam", false}, Case{"OPEN SESAME", true}}) {
        Type(c.typed);
        const std::string entry = ConfigEntry();
        EXPECT_EQ(entry.find("f=0x100") == std::string::npos, c.enabled) << c.typed << entry;
        // The typed text does not stay in the tree, nor does the hash leave the setting.
        EXPECT_FALSE(Own("Locals")["Temp"]["Password"].Exists());
    }
    // The grant stays for the session while nothing new is typed.
    EXPECT_EQ(ConfigEntry().find("f=0x100"), std::string::npos);
}

TEST_F(PlayerCommandTest, CutMovesTheDataFileIntoThePrivateFolder) {
    const fs::path file = folder / "scan07.xml";
    const int32_t id = AcquiredData(file);
    EXPECT_EQ(PressCut(), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(Data()["Datas"][id].Exists());
    ASSERT_EQ(CutFiles(), 1);
    EXPECT_EQ(fs::status(CutFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

    // Its name was taken meanwhile: the restore counts up from the name's number.
    Write(file, "someone else's");
    Write(folder / "scan08.xml", "taken too");
    EXPECT_EQ(PressRestore(), 0);
    EXPECT_EQ(ScratchFolder::read(file), "someone else's");
    EXPECT_EQ(ScratchFolder::read(folder / "scan09.xml"), "data of scan07.xml");
    EXPECT_EQ(CutFiles(), 0);
    Build("Main");
    EXPECT_EQ(Recorder().Find("W 22 f=0x0 a=0 b=0 n=Restore"), -1);
}

TEST_F(PlayerCommandTest, LongExtensionsComeBackWhole) {
    struct Case {
        const char* name;
        const char* taken;
        const char* restored;
    };
    for (const Case c :
         {Case{"image.tiff", nullptr, "image.tiff"}, Case{"image.tiff", "image.tiff", "ima01.tiff"},
          Case{"map12.ngs5", "map12.ngs5", "map13.ngs5"}}) {
        const fs::path file = folder / c.name;
        AcquiredData(file);
        ASSERT_EQ(PressCut(), 0);
        ASSERT_FALSE(fs::exists(file));
        if (c.taken) Write(folder / c.taken, "taken");
        ASSERT_EQ(PressRestore(), 0);
        EXPECT_EQ(ScratchFolder::read(folder / c.restored), std::string("data of ") + c.name)
            << c.name;
        for (const char* left : {c.name, c.taken, c.restored})
            if (left) fs::remove(folder / left);
    }
}

TEST_F(PlayerCommandTest, EarlierCutIsDeletedOnlyWithTheUsersYes) {
    AcquiredData(folder / "first.xml");
    ASSERT_EQ(PressCut(), 0);
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    AcquiredData(folder / "second.xml");
    ASSERT_EQ(PressCut(), 0);
    EXPECT_EQ(CutFiles(), 2);  // the first stays, no longer offered for a restore
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    AcquiredData(folder / "third.xml");
    ASSERT_EQ(PressCut(), 0);
    EXPECT_EQ(CutFiles(), 2);  // second deleted with the yes, third waiting
    ASSERT_EQ(PressRestore(), 0);
    EXPECT_EQ(ScratchFolder::read(folder / "third.xml"), "data of third.xml");
}

TEST_F(PlayerCommandTest, OnlyTheDatasOwnPlainFileIsCut) {
    // A data never saved stays, and an earlier cut is not touched by the attempt.
    const int32_t kept = AcquiredData(folder / "kept.xml");
    ASSERT_EQ(PressCut(), 0);
    const int32_t unsaved = AcquiredData(folder / "x.xml");
    Data()["Datas"][unsaved]["File"] = u"x";
    ASSERT_EQ(PressCut(), 0);
    EXPECT_TRUE(Data()["Datas"][unsaved].Exists());
    EXPECT_EQ(CutFiles(), 1);
    // A link or a folder named by the node is never moved.
    const fs::path target = folder / "elsewhere.txt";
    Write(target, "not data");
    const fs::path link = folder / "link.xml";
    fs::create_symlink(target, link);
    const int32_t linked = AcquiredData(folder / "link-data.xml");
    Data()["Datas"][linked]["File"] = Wide(link).c_str();
    ASSERT_EQ(PressCut(), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ScratchFolder::read(target), "not data");
    EXPECT_TRUE(Data()["Datas"][linked].Exists());
    // The pending cut is still the first one.
    root.RootCall(VQR_STATE_WORD, gui, kept, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(PressRestore(), 0);
    EXPECT_EQ(ScratchFolder::read(folder / "kept.xml"), "data of kept.xml");
}

TEST_F(PlayerCommandTest, SimpleCodesChangeTheirNodes) {
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(static_cast<int32_t>(Own("Widgets")["HideTabs"]), 1);
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(static_cast<int32_t>(Own("Widgets")["HideTabs"]), 0);
    Data()["Info"]["Mode"] = 3;
    Data()["Info"]["Help"]["Mode"] = 6;
    EXPECT_EQ(Run(38), 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Mode"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Help"]["Mode"]), 4);
    EXPECT_EQ(Run(36), 0);
    EXPECT_EQ(root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x1000,
              0x1000);
    // Codes that do nothing, and codes out of range, answer 0 and change nothing.
    const int32_t stamp = Data().GetStamp();
    for (int32_t code : {19, 20, 21, 41, 44, 1000, -3}) EXPECT_EQ(Run(code), 0) << code;
    EXPECT_EQ(Data().GetStamp(), stamp);
    // Any other command than "Run" is not served.
    EXPECT_EQ(root.CallModule("VQPlayer", "Display", nullptr, gui, 0), E_NOTIMPL);
}

// Codes reached through "Run" (argument 0) that change one node or flag: the
// floating tab takes the identity of the selected main tab, the pop-up switch
// flips its application flag, the spacing clear drops the second margin only,
// the level clear drops the picked widget's group.
TEST_F(PlayerCommandTest, FloatTabPopupSwitchSpacingAndLevelClearChangeTheirNodes) {
    const CVQVar companion = Own("Widgets")[static_cast<int32_t>(GetHash("MainTab") + 1)];
    Own("Widgets")["MainTab"] = 2;
    for (int32_t i = 0; i < 3; ++i) companion[1][i] = 100 + i;
    companion[0] = 7;
    EXPECT_EQ(Run(39), 0);  // "Float active tab"
    EXPECT_EQ(static_cast<int32_t>(companion[0]), 102);
    EXPECT_FALSE(companion[2].Exists());

    const auto popupFlag = [&] {
        return root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x200;
    };
    const int32_t before = popupFlag();
    EXPECT_EQ(Run(33), 0);
    EXPECT_NE(popupFlag(), before);
    EXPECT_EQ(Run(33), 0);
    EXPECT_EQ(popupFlag(), before);

    const CVQVar margin = Data()["Info"]["OutLook"]["Spaces"]["Margin"];
    margin[0] = 4;
    margin[1] = 5;
    margin[2] = 6;
    EXPECT_EQ(Run(31), 0);
    ASSERT_EQ(margin.GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(margin[0]), 4);
    EXPECT_EQ(static_cast<int32_t>(margin[1]), 6);

    // Nothing picked yet: the group -1, which holds nothing of a real widget.
    const CVQVar levels = Config()["Setup"]["UserGUI"];
    levels[-1][-1] = 0x10;
    levels[50][5] = 0x20;
    EXPECT_EQ(Run(35), 0);
    EXPECT_FALSE(levels[-1].Exists());
    EXPECT_EQ(static_cast<int32_t>(levels[50][5]), 0x20);
}

// A "Run" request without a "Mode" runs code 0, as "Mode" 0 does: the tab
// strip's hide switch flips each time, whether the list is missing, empty or
// holds only other names.
TEST_F(PlayerCommandTest, RunWithoutAModeRunsCodeZero) {
    CVQParList other("Other", CVQPar(38));
    CVQParList none;
    int32_t expected = Own("Widgets")["HideTabs"].Get(0);
    for (CVQParList* params : {static_cast<CVQParList*>(nullptr), &none, &other}) {
        EXPECT_EQ(root.CallModule("VQPlayer", "Run", params, gui, 0), 0);
        expected = expected ? 0 : 1;
        EXPECT_EQ(Own("Widgets")["HideTabs"].Get(0), expected);
    }
}

TEST_F(PlayerCommandTest, CustomTabsOpenFromTheAreaUnderTheMouse) {
    const CVQVar source = Data()["Areas"]["Spectrum"];
    source["Datas"][4100]["ID"] = 4100;
    source["Style"] = 0x1F001;
    source["Temp"]["Bitmap"] = 7;
    Data()["MouseArea"] = source.GetID();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Run(12), 0);
        const CVQVar tab = Data()["Areas"][("CustAr" + std::to_string(i)).c_str()];
        EXPECT_EQ(tab["Datas"].GetSize(), 1) << i;
        EXPECT_EQ(static_cast<int32_t>(tab["Style"]), 0x10001);
        EXPECT_FALSE(tab["Temp"].Exists());
    }
    const int32_t stamp = Data()["Areas"].GetStamp();
    EXPECT_EQ(Run(12), 0);  // all eight in use: nothing happens
    EXPECT_EQ(Data()["Areas"].GetStamp(), stamp);
}

TEST_F(PlayerCommandTest, FailedRestoreKeepsTheCutFile) {
    fs::create_directories(folder / "gone");
    AcquiredData(folder / "gone" / "scan.xml");
    ASSERT_EQ(PressCut(), 0);
    fs::remove_all(folder / "gone");
    ASSERT_EQ(PressRestore(), 0);
    EXPECT_EQ(CutFiles(), 1);
    EXPECT_GT(Data()["Info"]["Temp"]["Error"].GetSize(), 0);  // reported in the error list
    // Still offered; once its folder is back the data returns.
    fs::create_directories(folder / "gone");
    ASSERT_EQ(PressRestore(), 0);
    EXPECT_EQ(ScratchFolder::read(folder / "gone" / "scan.xml"), "data of scan.xml");
    EXPECT_EQ(CutFiles(), 0);
}

// The splitter's drag reaches the module through "Run", which passes no
// argument: the width follows the cursor from where the button went down,
// the widening held to the limit the program gives less 3.
TEST_F(PlayerCommandTest, RightPanelWidthFollowsTheCursorFromTheButtonDown) {
    namespace ui = kestrola::ui;
    ui::ResetInputStateForTests();
    root.RootCall(VQR_GUI_INDEX, gui, 101, 0, nullptr, nullptr, nullptr, nullptr);  // limit 100
    const CVQVar width = Own("Locals")["RightW"];
    struct Step {
        int32_t message, x, width;  // the width after the step; -1: not written
    };
    const Step steps[] = {
        {WM_LBUTTONDOWN, 500, -1},  // the start
        {WM_MOUSEMOVE, 500, -1},    // the cursor has not moved
        {WM_MOUSEMOVE, 460, 40},    // 40 pixels to the left: 40 wider
        {WM_MOUSEMOVE, 530, -30},   // right of the start: narrower
        {WM_MOUSEMOVE, 300, 97},    // 200 to the left, held to 100 - 3
    };
    const int32_t saved = gui->m_nMessage;
    for (const Step& step : steps) {
        width.Remove(1);
        ui::SetCursorPos(step.x, 300);
        gui->m_nMessage = step.message;
        EXPECT_EQ(Run(23), 0);
        EXPECT_EQ(width.Exists() ? static_cast<int32_t>(width) : -1, step.width) << step.x;
    }
    gui->m_nMessage = saved;
}

// The background of the active area goes to every other area, except those
// that keep their own (style bit 0x8000); without one nothing is copied.
TEST_F(PlayerCommandTest, BackgroundIsCopiedToAreasThatDoNotKeepTheirOwn) {
    const CVQVar areas = Data()["Areas"];
    const CVQVar active = areas["Spectrum"], plain = areas["CustAr0"], own = areas["CustAr1"];
    plain["Style"] = 0x10;
    own["Style"] = 0x8010;
    own["BackPar"]["Colour"] = 7;
    Data()["ActArea"] = active.GetID();
    EXPECT_EQ(Run(34), 0);  // the active area has no background: nothing changes
    EXPECT_FALSE(plain["BackPar"].Exists());
    active["BackPar"]["Colour"] = 0x123456;
    EXPECT_EQ(Run(34), 0);
    EXPECT_EQ(static_cast<int32_t>(plain["BackPar"]["Colour"]), 0x123456);
    EXPECT_EQ(static_cast<int32_t>(own["BackPar"]["Colour"]), 7);
    EXPECT_EQ(static_cast<int32_t>(active["BackPar"]["Colour"]), 0x123456);
}

// A right tab with sections lists them twice: in its "Sections" menu, where
// an entry shows or hides its section, and as check boxes in its menu frame.
TEST_F(PlayerCommandTest, SectionsOfARightTabAreListedAndSwapped) {
    const CVQVar frames = Data()["Widgets"]["Temp"]["Frames"]["RightFile"];
    const int32_t module = 0x1234, shown = 0x51, hidden = 0x52;
    frames["Modules"][0] = module;
    frames["Modules"][1] = module;
    frames["IDs"][0] = shown;
    frames["IDs"][1] = hidden;
    frames["Names"][0] = u"Peaks";
    frames["Names"][1] = u"Bands";
    const CVQVar section = Data()["Widgets"][module];
    section[hidden] = 0x10000;
    Build("Main");
    const int32_t menu = Recorder().Find("W 7 \"Sections\"");
    ASSERT_GE(menu, 0);
    // The menu's node starts as 0x80400; its bit 0x400 joins the frame's flags.
    EXPECT_EQ(static_cast<int32_t>(Own("Widgets")[static_cast<int32_t>(GetHash("Sections"))]),
              0x80400);
    EXPECT_EQ(Recorder().Find("W 7 \"Sections\" f=0x88400 a=2 b=0"), menu);
    // The tab records the frames declared inside it (code 4) right after it
    // opens its group; the menu's header only sets the current-frame word, so
    // nothing restarts the recording before the menu.
    const auto property = [](int32_t code, const char* name) {
        char line[64];
        std::snprintf(line, sizeof line, "P %d %.10g 0", code,
                      static_cast<double>(static_cast<int32_t>(GetHash(name))));
        return std::string(line);
    };
    const int32_t tab = Recorder().Find("W 6 \"RightFile\"");
    ASSERT_GE(tab, 0);
    EXPECT_EQ(Recorder().Find("W 1 ", tab), tab + 1);
    EXPECT_EQ(Recorder().Find(property(VQWP_RECORD_FRAME, "RightFile"), tab), tab + 2);
    EXPECT_EQ(Recorder().Find(property(VQWP_CURRENT_FRAME, "Sections"), tab), menu - 1);
    const int32_t restart = Recorder().Find("P 4 ", static_cast<size_t>(tab) + 3);
    EXPECT_TRUE(restart < 0 || restart > menu) << Recorder().lines[static_cast<size_t>(restart)];
    const int32_t peaks = Recorder().Find("W 31 \"Peaks\" f=0x80000101 a=0 b=0 t=Peaks");
    const int32_t bands = Recorder().Find("W 31 \"Bands\" f=0x80000001 a=0 b=0 t=Bands");
    ASSERT_GT(peaks, menu);
    ASSERT_GT(bands, peaks);
    EXPECT_GE(Recorder().Find("W 9 \"Peaks\" f=0x80000000 a=" +
                              std::to_string(static_cast<int32_t>(0xFFFEFFFF))),
              bands);
    // Each entry swaps its own section's hidden bit, and nothing else.
    section[shown] = 0x7;
    EXPECT_EQ(Press("W 31 \"Peaks\""), 0);
    EXPECT_EQ(static_cast<int32_t>(section[shown]), 0x10007);
    EXPECT_EQ(static_cast<int32_t>(section[hidden]), 0x10000);
    EXPECT_EQ(Press("W 31 \"Bands\""), 0);
    EXPECT_EQ(static_cast<int32_t>(section[hidden]), 0);
    // The tab's word with bit 0x10000 declares no menu; the check boxes stay.
    Config()["Setup"]["Custom"]["SkinMode"][0] = 0x10000;
    Build("Main");
    EXPECT_EQ(Recorder().Find("W 7 \"Sections\""), -1);
    EXPECT_GE(Recorder().Find("W 9 \"Peaks\""), 0);
}

// Closing the splash while it is up at start-up with no user logged in ends
// the program; otherwise it closes the splash and no longer asks for it.
// "StartUp" asks for the start-up initialisation, then closes as well.
TEST_F(PlayerCommandTest, ClosingTheSplashEndsTheProgramOnlyBeforeALogin) {
    int32_t closes = 0;
    root.Calls().Register(VQR_CLOSE_OR_LOCK, VQCallLock::Unlocked,
                          [&closes](VQGeneralCall& c, int32_t& r) {
                              if (c.i1 == 0) ++closes;
                              r = 0;
                              return true;
                          });
    const auto flags = [&] {
        return root.RootCall(VQR_APP_FLAGS, gui, 0, 0, nullptr, nullptr, nullptr, nullptr);
    };
    const CVQVar mode = Config()["Setup"][ownKey]["Mode"];
    const CVQVar startUp = Config()["Common"]["Acq"]["Temp"]["StartUp"];
    struct Case {
        int32_t code;
        uint32_t flags;  // application flags 0x1 and 0x10 before
        int32_t closes, mode;
        uint32_t flagsAfter;
    };
    const Case cases[] = {
        {14, 0x11, 1, 7, 0x11},  // start-up splash, nobody logged in: the program ends
        {14, 0x01, 0, 5, 0x00},  // after a login: the splash closes
        {14, 0x10, 0, 5, 0x10},
        {37, 0x01, 0, 5, 0x00},
    };
    for (const Case& c : cases) {
        closes = 0;
        mode = 7;
        startUp = 2;
        root.RootCall(VQR_APP_FLAGS, gui, c.flags, 0x11 & ~c.flags, nullptr, nullptr, nullptr,
                      nullptr);
        EXPECT_EQ(Run(c.code), 0);
        EXPECT_EQ(closes, c.closes) << c.code << " 0x" << std::hex << c.flags;
        EXPECT_EQ(static_cast<int32_t>(mode), c.mode) << c.code << " 0x" << std::hex << c.flags;
        EXPECT_EQ(static_cast<uint32_t>(flags()) & 0x11, c.flagsAfter) << c.code;
        EXPECT_EQ(static_cast<int32_t>(startUp), c.code == 37 ? 3 : 2);
    }
    root.RootCall(VQR_APP_FLAGS, gui, 0, 0x11, nullptr, nullptr, nullptr, nullptr);
}

// "Show in a spectrum tab": every data of the area under the mouse when its
// style has 0x10, else only its active data, goes to a spectrum area.
TEST_F(PlayerCommandTest, TheAreaUnderTheMouseShowsItsDataInASpectrumTab) {
    const CVQVar source = Data()["Areas"]["CustAr2"];
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 3; ++i) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        Data()["Datas"][id]["Type"] = "Spectrum";
        source["Datas"][id]["ID"] = id;
        ids.push_back(id);
    }
    source["ActData"] = 1;
    Data()["MouseArea"] = source.GetID();
    const CVQVar spectrum = Data()["Areas"]["Spectrum"];
    spectrum["Type"] = static_cast<int32_t>(GetHash("Spectrum"));
    auto shown = [&] {
        std::vector<int32_t> in;
        for (int32_t i = 0; i < spectrum["Datas"].GetSize(); ++i)
            in.push_back(spectrum["Datas"][i]["ID"]);
        std::sort(in.begin(), in.end());
        return in;
    };
    struct Case {
        int32_t style;
        std::vector<int32_t> shown;
    };
    for (const Case& c : {Case{0, {ids[1]}}, Case{0x10, ids}}) {
        spectrum["Datas"].Remove(1);
        source["Style"] = c.style;
        EXPECT_EQ(Run(18), 0);
        EXPECT_EQ(shown(), c.shown) << "style 0x" << std::hex << c.style;
    }
}
