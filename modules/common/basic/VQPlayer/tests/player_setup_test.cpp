// The user-level and GUI-colour set-up: the pick follows the pointer but not
// into the panel itself, level bits reach the lower levels, and colour
// components edit one colour of the chosen table.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/common/basic/VQPlayer/tests/player_fixture.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "sdk/vq_general_call.h"

namespace {

class PlayerSetupTest : public PlayerTest {
protected:
    PlayerSetupTest() {
        // The widget system's answer: the window under the pointer and its parents.
        root.Calls().Register(VQR_POPUP_TARGET, VQCallLock::Unlocked,
                              [this](VQGeneralCall& c, int32_t& r) {
                                  auto* window = static_cast<int32_t*>(c.p1);
                                  if (c.i1 == VQR_PICK_OUTLINE) {
                                      // The outline: the control identifier is ten times
                                      // the window here.
                                      outlined.push_back(*window);
                                      auto* o = static_cast<VQPickOutline*>(c.p4);
                                      o->controlId = *window * 10;
                                      lineColour = o->lineColour;
                                      noteColour = o->noteColour;
                                      if (o->notes)
                                          note = (*o->notes)[o->controlId].GetString().c_str();
                                      r = 0;
                                      return true;
                                  }
                                  if (c.i1 == 0) *window = pointed;
                                  if (c.i1 == 2)
                                      *window = parents.count(*window) ? parents[*window] : 0;
                                  if (c.p2) *static_cast<int32_t*>(c.p2) = *window * 10;
                                  if (c.p3) *static_cast<int32_t*>(c.p3) = *window * 100;
                                  r = 0;
                                  return true;
                              });
    }
    CVQVar Mask(int32_t window) const {
        return Config()["Setup"]["UserGUI"][window * 100][window * 10];
    }
    int32_t pointed = 0;
    std::map<int32_t, int32_t> parents;
    std::vector<int32_t> outlined;
    uint32_t lineColour = 0, noteColour = 0;
    std::string note;
};

}  // namespace

TEST_F(PlayerSetupTest, PickFollowsThePointerButNotIntoThePanel) {
    Run(28);  // the level set-up
    Config()["Setup"]["UserInfo"][70] = "stage speed";
    pointed = 7;
    Build("MainOverlay");
    EXPECT_EQ(static_cast<int32_t>(Own("Locals")["Temp"]["WinID"]), 70);
    EXPECT_GE(Recorder().Find("W 8 f=0x0 a=5 b=0"), 0);  // the fixed width of the pick
    // The pick is outlined on the screen with its note, in the set-up's colours.
    EXPECT_EQ(outlined, std::vector<int32_t>{7});
    EXPECT_EQ(lineColour, 0x6480FFu);
    EXPECT_EQ(noteColour, 0xFF370Au);
    EXPECT_EQ(note, "stage speed");
    // A window whose parents lead to the panel keeps the previous pick.
    const int32_t panel = Recorder().HandleOf(Recorder().Find("W 33 f=0x800003 a=1 b=255"));
    ASSERT_GT(panel, 0);
    parents[9] = 8;
    parents[8] = panel;
    pointed = 9;
    Build("MainOverlay");
    EXPECT_EQ(static_cast<int32_t>(Own("Locals")["Temp"]["WinID"]), 70);
    EXPECT_EQ(outlined.back(), 7);
    pointed = 0;  // nothing under the pointer: the pick stays too
    Build("MainOverlay");
    EXPECT_EQ(static_cast<int32_t>(Own("Locals")["Temp"]["WinID"]), 70);
    pointed = 4;
    Build("MainOverlay");
    EXPECT_EQ(static_cast<int32_t>(Own("Locals")["Temp"]["WinID"]), 40);
    EXPECT_EQ(outlined.back(), 4);
}

TEST_F(PlayerSetupTest, LevelBitsReachTheLowerLevels) {
    Run(28);
    pointed = 5;
    Build("MainOverlay");
    const CVQVar mask = Mask(5);
    struct Case {
        int32_t level, bit;
        bool set;
        int32_t expected;
    };
    // "Hide" for "Expert" also hides for both operator levels; unticking clears them.
    for (const Case c : {Case{1, 1, true, 0x1110}, Case{1, 1, false, 0x0}, Case{3, 2, true, 0x2000},
                         Case{0, 4, true, 0x6444}}) {
        if (c.set)
            mask |= c.bit << (4 * c.level);
        else
            mask &= ~(c.bit << (4 * c.level));
        const std::string head = "W 9 f=0x0 a=" + std::to_string(c.bit << (4 * c.level));
        EXPECT_EQ(Recorder().Press(Recorder().Find(head), gui), 0) << head;
        EXPECT_EQ(static_cast<int32_t>(mask), c.expected) << c.level << " " << c.bit;
    }
}

TEST_F(PlayerSetupTest, ComponentSliderRewritesOneColour) {
    root.RootCall(VQR_APP_FLAGS, gui, 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Config()["Setup"]["Custom"]["Skin"] = 1;  // skins 0 and 1 edit the tables of index 0
    Build("Main");
    EXPECT_EQ(Press("W 4 \"Start GUI Set Up\" f=0x0"), 0);
    pointed = 3;
    Own("Locals")["SuperMode"] = 2;
    const CVQVar T = Config()["Setup"]["UserGraph"][0][300][30];
    T[5] = 0x112233;
    Build("MainOverlay");
    const CVQVar colours = Own("Locals")["Temp"]["Colors"];
    EXPECT_EQ(static_cast<int32_t>(colours[0]), 0x33);
    EXPECT_EQ(static_cast<int32_t>(colours[2]), 0x11);
    EXPECT_EQ(static_cast<int32_t>(colours[3]), 0xF5);  // colour 1 defaults
    colours[0] = 0x80;
    Build("MainOverlay");
    EXPECT_EQ(static_cast<int32_t>(T[5]), 0x112280);
    EXPECT_EQ(static_cast<int32_t>(T[6]), 0xF5F5F5);
}

// Choosing another colour item or table shows its own components, so an edit
// keeps the colours of the item shown before and of the other items.
TEST_F(PlayerSetupTest, AnotherColourItemOrTableIsFilledBeforeItIsEdited) {
    root.RootCall(VQR_APP_FLAGS, gui, 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Config()["Setup"]["Custom"]["Skin"] = 1;
    Build("Main");
    EXPECT_EQ(Press("W 4 \"Start GUI Set Up\" f=0x0"), 0);
    pointed = 3;
    const CVQVar graph = Config()["Setup"]["UserGraph"][0];
    const CVQVar selection = graph[300][30], main = graph["Main"];
    selection[5] = 0x112233;  // item 2
    selection[7] = 0x445566;  // item 3
    main[7] = 0x778899;
    Own("Locals")["SuperMode"] = 2;
    Build("MainOverlay");
    const CVQVar colours = Own("Locals")["Temp"]["Colors"];
    struct Case {
        int32_t table, item;
        CVQVar edited;
        int32_t shownRed, written;
    };
    for (const Case& c :
         {Case{0, 3, selection[7], 0x66, 0x445580}, Case{1, 3, main[7], 0x99, 0x778880}}) {
        Own("Locals")["SetupMode"] = c.table;
        Own("Locals")["SuperMode"] = c.item;
        Build("MainOverlay");
        EXPECT_EQ(static_cast<int32_t>(colours[0]), c.shownRed) << c.table;
        colours[0] = 0x80;
        Build("MainOverlay");
        EXPECT_EQ(static_cast<int32_t>(c.edited), c.written) << c.table;
    }
    EXPECT_EQ(static_cast<int32_t>(selection[5]), 0x112233);
}

// A new colour is painted: the picked widget and the widgets inside it are
// repainted on the two passes after the colours changed, and not again until
// they change once more.
TEST_F(PlayerSetupTest, AChangedColourRepaintsThePickedWidgetOnTwoPasses) {
    namespace ui = kestrola::ui;
    ui::ensureApplication();
    int paints = 0, childPaints = 0;
    ui::RegisterWindowClass(
        u"VQTestSetupPick",
        [&](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_PAINT) ++(ui::GetParent(w) ? childPaints : paints);
            return ui::DefWindowProcW(w, message, wParam, lParam);
        },
        -1, 0);
    const HWND window = ui::CreateWindowExW(0, u"VQTestSetupPick", u"pick", WS_POPUP | WS_VISIBLE,
                                            50, 50, 120, 40, 0, 0);
    ASSERT_NE(window, HWND{0});
    const HWND child = ui::CreateWindowExW(0, u"VQTestSetupPick", u"inside", WS_CHILD | WS_VISIBLE,
                                           5, 5, 40, 20, window, 0);
    ASSERT_NE(child, HWND{0});
    ui::ShowWindow(window, SW_SHOWNORMAL);
    ui::FlushWindowEvents();
    root.RootCall(VQR_APP_FLAGS, gui, 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Config()["Setup"]["Custom"]["Skin"] = 1;
    Build("Main");
    EXPECT_EQ(Press("W 4 \"Start GUI Set Up\" f=0x0"), 0);
    pointed = static_cast<int32_t>(window);
    Build("MainOverlay");  // the first fill
    // Each pass: whether the picked window and whether its child painted.
    const auto threePasses = [&] {
        std::vector<std::pair<int, int>> seen;
        for (int pass = 0; pass < 3; ++pass) {
            paints = childPaints = 0;
            Build("MainOverlay");
            seen.emplace_back(paints > 0, childPaints > 0);
        }
        return seen;
    };
    const std::vector<std::pair<int, int>> twoRepaints = {{1, 1}, {1, 1}, {0, 0}};
    EXPECT_EQ(threePasses(), twoRepaints);
    Own("Locals")["Temp"]["Colors"][1] = 0x40;  // the user moves a slider
    Build("MainOverlay");
    EXPECT_EQ(threePasses(), twoRepaints);
    ui::DestroyWindow(window);
}

// "Up" climbs to the parent of the pick once and stays there, whatever lies
// under the pointer, until "By click" follows the pointer again.
TEST_F(PlayerSetupTest, UpClimbsOneLevelAndByClickFollowsThePointerAgain) {
    Run(28);
    parents[9] = 8;
    parents[8] = 7;
    pointed = 9;
    Build("MainOverlay");
    const CVQVar winID = Own("Locals")["Temp"]["WinID"];
    EXPECT_EQ(static_cast<int32_t>(winID), 90);
    EXPECT_EQ(Press("W 4 \"Up\""), 0);
    struct Step {
        int32_t pointed;
        int32_t winID;
    };
    for (const Step s : {Step{9, 80}, Step{9, 80}, Step{5, 80}}) {
        pointed = s.pointed;
        Build("MainOverlay");
        EXPECT_EQ(static_cast<int32_t>(winID), s.winID) << "pointing at " << s.pointed;
    }
    EXPECT_EQ(Press("W 4 \"By click\""), 0);
    Build("MainOverlay");
    EXPECT_EQ(static_cast<int32_t>(winID), 50);
}

// With skin 3 the colour set-up edits the tables of index 2; "Clear" drops
// the shown table, whose components then show the default colour.
TEST_F(PlayerSetupTest, TheColourTablesFollowTheSkinAndClearDropsTheShownOne) {
    root.RootCall(VQR_APP_FLAGS, gui, 0x40, 0, nullptr, nullptr, nullptr, nullptr);
    Config()["Setup"]["Custom"]["Skin"] = 3;
    Build("Main");
    EXPECT_EQ(Press("W 4 \"Start GUI Set Up\" f=0x0"), 0);
    pointed = 3;
    const CVQVar graph = Config()["Setup"]["UserGraph"];
    graph[2]["Main"][5] = 0x010203;
    graph[0]["Main"][5] = 0x0A0B0C;
    Own("Locals")["SetupMode"] = 1;
    Own("Locals")["SuperMode"] = 2;
    Build("MainOverlay");
    const CVQVar colours = Own("Locals")["Temp"]["Colors"];
    EXPECT_EQ(static_cast<int32_t>(colours[0]), 0x03);
    EXPECT_EQ(static_cast<int32_t>(colours[2]), 0x01);
    EXPECT_EQ(Press("W 4 \"Clear\""), 0);
    Build("MainOverlay");
    EXPECT_FALSE(graph[2]["Main"].Exists());
    EXPECT_EQ(static_cast<int32_t>(colours[0]), 0xF5);
    EXPECT_EQ(static_cast<int32_t>(graph[0]["Main"][5]), 0x0A0B0C);
}
