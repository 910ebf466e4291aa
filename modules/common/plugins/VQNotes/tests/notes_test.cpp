// The notes module on the assembled program with the staged modules: the
// current note, the painter against a drawer that records what it is asked
// to draw, connector ends kept on the outline, copy and paste between areas
// and the undo history on a test clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/core/root.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "modules/common/plugins/VQNotes/notes.h"
#include "platform/os/clock.h"
#include "sdk/name_key.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace fs = std::filesystem;
using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;

namespace {

struct Drawn {
    int32_t x1, y1, x2, y2;
    uint32_t code;
    bool operator==(const Drawn&) const = default;
};

// A drawer with axes value = pixel / 2 that records boxes, lines and labels.
class RecordingDrawer final : public IVQDrawer {
public:
    int32_t ValueToPixel(double value, int32_t) override { return static_cast<int32_t>(value * 2); }
    double PixelToValue(int32_t pixel, int32_t) override { return pixel / 2.0; }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        boxes.push_back({static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                         static_cast<int32_t>(x2), static_cast<int32_t>(y2), flags});
    }
    int32_t DrawCurve(POINT*, float*, int32_t, double, uint32_t) override { return 0; }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t colour, int32_t width, int32_t style, uint32_t flags,
                        void**) override {
        ++selected;
        styles.push_back({colour, width, style, flags});
        // Every selection makes an object of its own, which the scope restores.
        return static_cast<HGDIOBJ>(selected);
    }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override { ++restored; }
    int32_t AxisSpan(CVQVar*, POINT**, int32_t*) override { return 0; }
    // Hit tests at the mouse: a point within 3 pixels, a segment within 2,
    // a box with 3 of tolerance; kind 0 only sets the cursor.
    int32_t DrawShape(int32_t kind, int32_t cursor, double x1, double y1, double x2,
                      double y2) override {
        const double x = m_ptMouse.x, y = m_ptMouse.y;
        bool hit = false;
        if (kind == VQDS_ANY) cursorShown = cursor;
        if (kind == VQDS_POINT) hit = std::abs(x - x1) <= 3 && std::abs(y - y1) <= 3;
        if (kind == VQDS_EDGE)
            hit = (y1 == y2) ? std::abs(y - y1) <= 2 && x >= x1 - 2 && x <= x2 + 2
                             : std::abs(x - x1) <= 2 && y >= y1 - 2 && y <= y2 + 2;
        if (kind == VQDS_BOX) hit = x >= x1 - 3 && x <= x2 + 3 && y >= y1 - 3 && y <= y2 + 3;
        return hit ? 1 : 0;
    }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t, const char*, double,
                   RECT* rect) override {
        labels.emplace_back(reinterpret_cast<const char16_t*>(text));
        labelAt.push_back({x, y, 0, 0, 0});
        if (rect) labelRects.push_back({rect->left, rect->top, rect->right, rect->bottom, 0});
    }
    void TextExtent(const char*, SIZE*, uint32_t) override {}

    std::vector<Drawn> Coded(uint32_t code) const {
        std::vector<Drawn> found;
        for (const Drawn& d : boxes)
            if (d.code == code) found.push_back(d);
        return found;
    }
    std::vector<Drawn> boxes, labelAt, labelRects;
    std::vector<std::u16string> labels;
    int32_t selected = 0, restored = 0, cursorShown = -1;
    struct Style {
        int32_t colour, width, style;
        uint32_t flags;
        bool operator==(const Style&) const = default;
    };
    std::vector<Style> styles;
};

class NotesTest : public ::testing::Test {
protected:
    NotesTest() {
        kestrola::testing::PrepareModuleFolders(folder);
        kestrola::os::installClockForTests(&clock);
        // The module stays loaded from test to test with its time of the next
        // backup: each test's clock starts an hour past the one before.
        static int32_t hours = 0;
        clock.advance(std::chrono::hours(++hours));
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        CVQParList none;
        EXPECT_EQ(world->Root().CallModule("VQNotes", "Load", &none, Gui(), 0), E_NOTIMPL);
        Data()["ActArea"] = AreaKey(0);
        Area(0)["ActTool"] = static_cast<int32_t>(GetHash("Notes"));
    }
    ~NotesTest() override {
        kestrola::testing::EndModuleWorld(world, folder);
        kestrola::os::installClockForTests(nullptr);
    }
    CVQStatus* Gui() { return world->Gui(); }
    CVQVar Data() { return *Gui()->m_pCurrVars; }
    static int32_t AreaKey(int32_t a) {
        return static_cast<int32_t>(GetHash(("Area" + std::to_string(a)).c_str()));
    }
    CVQVar Area(int32_t a) { return Data()["Areas"][AreaKey(a)]; }
    CVQVar Notes(int32_t a = 0) { return Area(a)["Notes"]; }
    void AddNote(int32_t a, const char16_t* text, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        const CVQVar note = Notes(a)[Notes(a).GetSize()];
        note["Text"] = text;
        for (int32_t k = 0; k < 4; ++k) note["Point"][k] = (k == 0 ? x1 : k == 1 ? y1 : k == 2 ? x2 : y2);
    }
    RecordingDrawer Paint(int32_t a = 0) {
        RecordingDrawer drawer;
        drawer.m_Area = Area(a);
        CVQVar data = Data()["Datas"][1];
        world->Root().Host().CallHooks("Paint", 0, 0, Gui(), reinterpret_cast<intptr_t>(&data),
                                       reinterpret_cast<intptr_t>(&drawer), 0);
        return drawer;
    }
    // One mouse message on area 0 with the notes tool, showing that data; the
    // cursor it showed.
    int32_t Mouse(uint32_t message, int32_t x, int32_t y, int32_t dataId = 1) {
        RecordingDrawer drawer;
        drawer.m_Area = Area(0);
        drawer.m_nMouseMsg = message;
        drawer.m_ptMouse = {x, y};
        CVQVar data = Data()["Datas"][dataId];
        world->Root().Host().CallHooks("Mouse", static_cast<int32_t>(GetHash("Notes")), 0, Gui(),
                                       reinterpret_cast<intptr_t>(&data),
                                       reinterpret_cast<intptr_t>(&drawer), 0);
        return drawer.cursorShown;
    }
    std::vector<int32_t> Points(int32_t i) {
        std::vector<int32_t> p;
        for (int32_t k = 0; k < 4; ++k) p.push_back(Notes()[i]["Point"][k]);
        return p;
    }
    void Press(const char* image) {
        Data()["ActArea"] = AreaKey(active);
        CommandRecorder panel = BuildHook(*world, Gui(), "RightDisplay", 0);
        const CommandRecorder::Widget* w = panel.Find(VQW_KIND_IMAGE, image);
        ASSERT_NE(w, nullptr) << image;
        ASSERT_FALSE(w->flags & VQWF_DISABLED) << image;
        w->method(w->object, w->p1, w->p2, Gui());
    }
    std::vector<std::u16string> Texts(int32_t a = 0) {
        std::vector<std::u16string> texts;
        for (int32_t i = 0; i < Notes(a).GetSize(); ++i)
            texts.emplace_back(Notes(a)[i]["Text"].GetWString().c_str());
        return texts;
    }

    const fs::path folder = fs::temp_directory_path() /
                            ("kestrola-notes-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    kestrola::os::TestClock clock;
    std::unique_ptr<CVQModuleWorld> world;
    int32_t active = 0;
};

TEST(CurrentNote, WrapsBothWaysAndIsNoneWithoutNotes) {
    struct Case {
        int32_t index, count, current;
    };
    for (const Case& c : {Case{4, 3, 1}, Case{-1, 3, 2}, Case{5, 2, 1}, Case{0, 0, -1},
                          Case{-5000, 3, 1}, Case{2, 3, 2}}) {
        EXPECT_EQ(CurrentNote(c.index, c.count), c.current) << c.index << " of " << c.count;
    }
}

TEST_F(NotesTest, PaintDrawsEveryNoteAndMarksTheCurrentOneWhileTheToolIsActive) {
    AddNote(0, u"First", 10, 20, 110, 80);
    AddNote(0, u"Second", 200, 20, 300, 80);
    Area(0)["NotesIndex"] = 5;
    RecordingDrawer drawer = Paint();
    EXPECT_EQ(static_cast<int32_t>(Area(0)["NotesIndex"]), 1);
    EXPECT_EQ(drawer.Coded(0x10008).size(), 2u) << "two backgrounds";
    EXPECT_EQ(drawer.Coded(0x50003), (std::vector<Drawn>{{200, 20, 300, 80, 0x50003}}));
    EXPECT_EQ(drawer.labels, (std::vector<std::u16string>{u"First", u"Second"}));
    EXPECT_EQ(drawer.labelAt[0], (Drawn{20, 30, 0, 0, 0})) << "the text starts inside the margins";
    EXPECT_EQ(drawer.selected, drawer.restored);

    // Another tool: no selection, but the index is still kept in range.
    Area(0)["ActTool"] = 0;
    Area(0)["NotesIndex"] = -1;
    drawer = Paint();
    EXPECT_TRUE(drawer.Coded(0x50003).empty());
    EXPECT_EQ(static_cast<int32_t>(Area(0)["NotesIndex"]), 1);

    // Hidden: nothing drawn, nothing written.
    Area(0)["NotesShow"] = 2;
    Area(0)["NotesIndex"] = 7;
    drawer = Paint();
    EXPECT_TRUE(drawer.boxes.empty());
    EXPECT_EQ(static_cast<int32_t>(Area(0)["NotesIndex"]), 7);
}

// Each part of a note takes its own style: the note's colours or their
// defaults, the border width for the border alone, the margin frame dotted
// in the default border colour whatever the note's; the attach mark shows
// for an attached note with an offset, and a paint that asks for no
// selection draws none of the current note's marks.
TEST_F(NotesTest, EachPartOfANoteTakesItsOwnStyle) {
    using Style = RecordingDrawer::Style;
    AddNote(0, u"Peak", 0, 20, 100, 80);
    const CVQVar note = Notes()[0];
    note["Mode"] = VQN_ATTACH_X;
    note["x"] = 50.0;  // pixel 100
    note["OffsetX"] = 5;
    note["Border"] = 0x123456;
    note["BorderSize"] = 3;
    note["Size"] = 14;
    RecordingDrawer drawer = Paint();
    EXPECT_EQ(drawer.styles, (std::vector<Style>{{0x64FFFF, 0, 0, VQST_BRUSH},
                                                 {0x123456, 3, 0, VQST_PEN},
                                                 {0xFF1E0A, 14, 0, VQST_FONT},
                                                 {0xEC371E, 0, 0, VQST_PEN},
                                                 {0x123456, 0, 0, VQST_PEN},
                                                 {0xFF9B19, 0, 0, VQST_DOTTED}}));
    EXPECT_EQ(drawer.Coded(0x50003), (std::vector<Drawn>{{105, 20, 205, 80, 0x50003}}));
    EXPECT_EQ(drawer.Coded(0x10000),
              (std::vector<Drawn>{{100, 20, 106, 20, 0x10000}, {100, 20, 100, 26, 0x10000}}));
    EXPECT_EQ(drawer.Coded(0x10003),
              (std::vector<Drawn>{{105, 20, 205, 80, 0x10003}, {115, 30, 195, 70, 0x10003}}));

    RecordingDrawer unmarked;
    unmarked.m_Area = Area(0);
    unmarked.m_nPaint = 1;
    CVQVar data = Data()["Datas"][1];
    world->Root().Host().CallHooks("Paint", 0, 0, Gui(), reinterpret_cast<intptr_t>(&data),
                                   reinterpret_cast<intptr_t>(&unmarked), 0);
    EXPECT_EQ(unmarked.styles.size(), 3u);
    EXPECT_TRUE(unmarked.Coded(0x50003).empty());
    EXPECT_TRUE(unmarked.Coded(0x10000).empty());
    EXPECT_EQ(unmarked.selected, unmarked.restored);
}

// The mode bits leave out the background, the border and the text each by
// itself; without margins the text fills the box and no margin frame is
// drawn; an attached note whose box sits on its attach point has no mark.
TEST_F(NotesTest, TheModeBitsLeaveOutTheirPartsAndTheMargins) {
    struct Case {
        int32_t mode;
        size_t backgrounds, frames, labels;  // frames: border and margin frame (0x10003)
        Drawn text;                          // the text rectangle, when drawn
        size_t attachStrokes;
    } cases[] = {
        {0, 1, 2, 1, {20, 30, 100, 70, 0}, 0},
        {VQN_NO_BACK, 0, 2, 1, {20, 30, 100, 70, 0}, 0},
        {VQN_NO_BORDER, 1, 1, 1, {20, 30, 100, 70, 0}, 0},
        {VQN_NO_TEXT, 1, 2, 0, {}, 0},
        {VQN_NO_MARGINS, 1, 1, 1, {10, 20, 110, 80, 0}, 0},
        // Attached in X with both offsets 0: the box sits on its point, unmarked.
        {VQN_ATTACH_X, 1, 2, 1, {20, 30, 100, 70, 0}, 0},
        {VQN_ATTACH_X | VQN_ATTACH_Y, 1, 2, 1, {20, 30, 100, 70, 0}, 0},
    };
    AddNote(0, u"Peak", 10, 20, 110, 80);
    const CVQVar note = Notes()[0];
    note["x"] = 5.0;   // pixel 10
    note["y"] = 10.0;  // pixel 20
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        note["Mode"] = c.mode;
        const RecordingDrawer drawer = Paint();
        EXPECT_EQ(drawer.Coded(0x10008).size(), c.backgrounds);
        EXPECT_EQ(drawer.Coded(0x10003).size(), c.frames);
        EXPECT_EQ(drawer.labels.size(), c.labels);
        if (c.labels) {
            ASSERT_EQ(drawer.labelRects.size(), 1u);
            EXPECT_EQ(drawer.labelRects[0], c.text);
            EXPECT_EQ(drawer.labelAt[0], (Drawn{c.text.x1, c.text.y1, 0, 0, 0}));
        }
        EXPECT_EQ(drawer.Coded(0x10000).size(), c.attachStrokes);
        EXPECT_EQ(drawer.Coded(0x50003).size(), 1u);
        EXPECT_EQ(drawer.selected, drawer.restored);
    }
}

// Choosing the notes tool on the area painted last opens the notes frame on
// the display tab and closes the display panel's other frames, once; an area
// painted for the first time with the tool already chosen switches nothing.
TEST_F(NotesTest, ChoosingTheNotesToolOnTheLastPaintedAreaOpensTheNotesFrameOnce) {
    AddNote(0, u"First", 10, 20, 110, 80);
    const CVQVar widgets = Data()["Widgets"];
    const CVQVar frame = widgets["VQNotes"]["Notes"];
    const CVQVar tab = widgets["VQPlayer"]["RightTab"];
    const char* others[] = {"Scales", "Axes", "Spectra", "Images", "Color & Text", "Superposition",
                            "Kestrola options"};
    const auto closed = [&] {
        int32_t count = 0;
        for (const char* name : others)
            count += (static_cast<int32_t>(widgets["VQApplicator"][name]) & 0x400) != 0;
        return count;
    };
    Area(0)["ActTool"] = 0;
    Paint();
    frame = 0x401;
    tab = 1;
    Area(0)["ActTool"] = static_cast<int32_t>(GetHash("Notes"));
    Paint();
    EXPECT_EQ(static_cast<int32_t>(tab), 5);
    EXPECT_EQ(static_cast<int32_t>(frame), 0x1);
    EXPECT_EQ(closed(), 7);

    tab = 1;
    frame = 0x401;
    Paint();  // the same tool again: nothing switches
    EXPECT_EQ(static_cast<int32_t>(tab), 1);
    Area(1)["ActTool"] = static_cast<int32_t>(GetHash("Notes"));
    Paint(1);  // another area than the one painted last
    EXPECT_EQ(static_cast<int32_t>(tab), 1);
    EXPECT_EQ(static_cast<int32_t>(frame), 0x401);
}

// The tab strip counts only the tabs it shows: the tool turns it to the
// display tab wherever that stands, and leaves it while that tab is hidden.
TEST_F(NotesTest, TheNotesToolTurnsTheRightTabsToTheDisplayTabWhereverItStands) {
    AddNote(0, u"First", 10, 20, 110, 80);
    const CVQVar tab = Data()["Widgets"]["VQPlayer"]["RightTab"];
    const CVQVar hidden = Data()["Info"]["Modules"];
    const struct {
        bool noAcquisition;
        int32_t hidden;
        int32_t tab;
    } cases[] = {
        {false, 0, 5},
        {true, 0, 4},           // no acquisition tab before it
        {false, 0x20, 4},       // the acquisition tab hidden
        {true, 0x20, 4},        // hidden and not there: counted once
        {false, 0x10 | 0x80, 3},
        {false, 0x400 | 0x800, 5},  // tabs after it do not count
        {false, 0x3f0, -7},     // display hidden too: the strip stays
        {true, 0x1f0, 0},       // every tab before it hidden
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.noAcquisition << " " << c.hidden);
        const int32_t noAcquisition = VQAF_NO_ACQUISITION;
        world->Root().RootCall(VQR_APP_FLAGS, Gui(), c.noAcquisition ? noAcquisition : 0,
                               c.noAcquisition ? 0 : noAcquisition, nullptr, nullptr, nullptr, nullptr);
        hidden = c.hidden;
        Area(0)["ActTool"] = 0;
        Paint();
        tab = -7;
        Area(0)["ActTool"] = static_cast<int32_t>(GetHash("Notes"));
        Paint();
        EXPECT_EQ(static_cast<int32_t>(tab), c.tab);
    }
}

TEST_F(NotesTest, ConnectorsSpreadOverTheLeftSideAndEndsStayOnTheOutline) {
    AddNote(0, u"Peak", 100, 100, 200, 190);
    const CVQVar note = Notes()[0];
    note["Mode"] = VQN_CONNECTORS | VQN_NO_MARGINS | VQN_ATTACH_X;
    note["x"] = 50.0;  // pixel 100: the box keeps its place
    note["Connectors"] = 2;
    RecordingDrawer drawer = Paint();
    EXPECT_EQ(drawer.Coded(0x10000),
              (std::vector<Drawn>{{70, 130, 100, 130, 0x10000}, {70, 160, 100, 160, 0x10000}}));
    EXPECT_FALSE(note["Links"].Exists()) << "defaults are not written";
    EXPECT_EQ(drawer.labelAt[0], (Drawn{100, 100, 0, 0, 0}));
    EXPECT_EQ(drawer.Coded(0x10003).size(), 1u) << "border only: no margin frame";
    EXPECT_TRUE(drawer.Coded(0x10000).size() == 2u) << "offsets 0: no attach mark";

    // A tip dragged into the box goes to its top-left corner; an attach point
    // on the top side facing a tip below the box moves to the bottom side.
    note["Links"][0][0] = 50;
    note["Links"][0][1] = 40;
    note["Links"][1][0] = 50;
    note["Links"][1][1] = 150;
    note["Links"][1][2] = 30;
    note["Links"][1][3] = 0;
    drawer = Paint();
    EXPECT_EQ(static_cast<int32_t>(note["Links"][0][0]), 0);
    EXPECT_EQ(static_cast<int32_t>(note["Links"][0][1]), 0);
    EXPECT_EQ(static_cast<int32_t>(note["Links"][1][3]), 90) << "attach point on the bottom side";
    EXPECT_EQ(static_cast<int32_t>(note["Links"][1][2]), 30);
}

// The attach point goes to the side of the box that faces the tip; in the
// corner regions it stays on the side it is on when that side faces the tip
// too. An attach point off the box is first brought onto its outline. Only
// the ends that moved are written back; the current note shows handle marks
// on both ends.
TEST_F(NotesTest, TheAttachPointTakesTheSideThatFacesTheTip) {
    // Box 100,100 - 200,190: 100 wide, 90 high. Ends relative to its corner.
    struct Case {
        const char* where;
        int32_t tx, ty, ax, ay;  // tip and attach point as stored
        int32_t wantX, wantY;    // attach point after the paint
    };
    const std::vector<Case> cases = {
        {"upper left, on the left side", -30, -20, 0, 45, 0, 45},
        {"upper left, on the bottom side", -30, -20, 50, 90, 50, 0},
        {"upper left corner itself", 0, 0, 50, 90, 50, 0},
        {"left", -30, 45, 50, 0, 0, 0},
        {"lower left, on the left side", -30, 120, 0, 45, 0, 45},
        {"lower left, on the top side", -30, 120, 50, 0, 50, 90},
        {"below the left edge", 0, 120, 0, 45, 0, 90},
        {"lower left corner itself", 0, 90, 50, 0, 50, 90},
        {"above", 50, -20, 0, 45, 0, 0},
        {"above the right edge", 100, 0, 0, 45, 0, 0},
        {"below", 50, 120, 0, 45, 0, 90},
        {"right", 130, 45, 50, 0, 100, 0},
        {"lower right corner itself", 100, 90, 50, 0, 100, 0},
        {"upper right, on the right side", 130, -20, 100, 45, 100, 45},
        {"upper right, on the bottom side", 130, -20, 50, 90, 50, 0},
        {"lower right, on the right side", 130, 120, 100, 45, 100, 45},
        {"lower right, on the top side", 130, 120, 50, 0, 50, 90},
        {"right, attach point off the box", 130, 45, 150, 200, 100, 90},
        {"upper left, attach point off the box", -30, -20, -50, -50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Notes().Remove(1);
        AddNote(0, u"Peak", 100, 100, 200, 190);
        const CVQVar note = Notes()[0];
        note["Mode"] = VQN_CONNECTORS | VQN_NO_MARGINS | VQN_NO_TEXT;
        note["Connectors"] = 1;
        const CVQVar link = note["Links"][0];
        link[0] = c.tx;
        link[1] = c.ty;
        link[2] = c.ax;
        link[3] = c.ay;
        const RecordingDrawer drawer = Paint();
        EXPECT_EQ(drawer.Coded(0x10000),
                  (std::vector<Drawn>{{100 + c.tx, 100 + c.ty, 100 + c.wantX, 100 + c.wantY, 0x10000}}));
        EXPECT_EQ(drawer.Coded(0x10005), (std::vector<Drawn>{{100 + c.tx, 100 + c.ty, 0, 0, 0x10005},
                                                             {100 + c.wantX, 100 + c.wantY, 0, 0, 0x10005}}));
        EXPECT_EQ(static_cast<int32_t>(link[0]), c.tx);
        EXPECT_EQ(static_cast<int32_t>(link[1]), c.ty);
        EXPECT_EQ(static_cast<int32_t>(link[2]), c.wantX);
        EXPECT_EQ(static_cast<int32_t>(link[3]), c.wantY);
    }
}

TEST_F(NotesTest, ConnectorsFromAFileKeepTheirLimitsAndSpreadWithoutOverflow) {
    // Data-specific notes come with the data's file: a count no panel let
    // through, and a box as wide as the pixel range.
    struct Case {
        int32_t y1, y2, connectors;
        std::vector<int32_t> tipHeights;
    };
    for (const Case& c : {Case{100, 170, 100000, {110, 120, 130, 140, 150, 160}},
                          Case{-2000000000, 2000000000, 3, {-1000000000, 0, 1000000000}},
                          Case{100, 170, -5, {}}}) {
        Notes().Remove(1);
        AddNote(0, u"Peak", 100, c.y1, 200, c.y2);
        const CVQVar note = Notes()[0];
        note["Mode"] = VQN_CONNECTORS | VQN_NO_MARGINS | VQN_NO_TEXT;
        note["Connectors"] = c.connectors;
        const RecordingDrawer drawer = Paint();
        std::vector<int32_t> heights;
        for (const Drawn& line : drawer.Coded(0x10000)) heights.push_back(line.y1);
        EXPECT_EQ(heights, c.tipHeights) << c.connectors;
        EXPECT_FALSE(note["Links"].Exists());
        Mouse(512, 150, 135);  // hovering looks at the same connectors
    }
}

TEST_F(NotesTest, ABoxAsWideAsThePixelRangeKeepsItsWidthAndItsConnectorsOnItsOutline) {
    // A box from a file spanning the whole pixel range: its width is past
    // the integer range, so it is taken wide wherever it is worked out.
    AddNote(0, u"Wide", -2000000000, 100, 2000000000, 170);
    const CVQVar note = Notes()[0];
    note["Connectors"] = 1;
    const CVQVar link = note["Links"][0];
    link[0] = -30;
    link[1] = 35;
    link[2] = 2000000000;  // the attach point on the top side, at pixel 0
    link[3] = 0;
    Mouse(513, 0, 100);
    Mouse(512, 10, 100);
    Mouse(514, 10, 100);
    EXPECT_EQ(static_cast<int32_t>(link[2]), 2000000010) << "it slides along the top side";
    EXPECT_EQ(static_cast<int32_t>(link[3]), 0);

    // Attached in X at pixel 0, the box keeps its width as far as pixels go.
    note["Mode"] = VQN_ATTACH_X | VQN_NO_TEXT;
    note["x"] = 0.0;
    note["Links"].Remove(1);
    const RecordingDrawer drawer = Paint();
    ASSERT_FALSE(drawer.Coded(0x10003).empty());
    EXPECT_EQ(drawer.Coded(0x10003)[0], (Drawn{0, 100, INT32_MAX, 170, 0x10003}));
}

TEST_F(NotesTest, CopyAndPasteBetweenAreas) {
    AddNote(0, u"A", 0, 0, 10, 10);
    AddNote(0, u"B", 0, 0, 10, 10);
    AddNote(1, u"C", 0, 0, 10, 10);
    Area(1)["NotesIndex"] = 0;
    (*Gui()->m_pParamVars)["Params"]["VQNotes"]["Mode"] = 0x100;  // apply to all
    Press("Copy");
    active = 1;
    Press("Paste");
    EXPECT_EQ(Texts(1), (std::vector<std::u16string>{u"C", u"A", u"B"}));
    EXPECT_EQ(static_cast<int32_t>(Area(1)["NotesIndex"]), 0) << "the current note stays";

    (*Gui()->m_pParamVars)["Params"]["VQNotes"]["Mode"] = 0;
    active = 0;
    Area(0)["NotesIndex"] = 1;
    Press("Copy");
    active = 1;
    Press("Paste");
    EXPECT_EQ(Texts(1), (std::vector<std::u16string>{u"C", u"A", u"B", u"B"}));
    EXPECT_EQ(static_cast<int32_t>(Area(1)["NotesIndex"]), 3) << "the pasted note is current";
    Press("Rem");
    EXPECT_EQ(Texts(1), (std::vector<std::u16string>{u"C", u"A", u"B"}));
}

// On an area without notes, copy takes nothing: a paste after it adds no
// empty note, and a paste over notes moves neither them nor the current note.
TEST_F(NotesTest, CopyWithoutANoteLeavesNothingToPaste) {
    // The panel greys these buttons without notes; a script's or a second
    // caller's command still reaches them.
    const auto run = [&](const char* image) {
        Data()["ActArea"] = AreaKey(active);
        CommandRecorder panel = BuildHook(*world, Gui(), "RightDisplay", 0);
        const CommandRecorder::Widget* w = panel.Find(VQW_KIND_IMAGE, image);
        ASSERT_NE(w, nullptr) << image;
        w->method(w->object, w->p1, w->p2, Gui());
    };
    for (const int32_t mode : {0, 0x100}) {
        SCOPED_TRACE(mode);
        (*Gui()->m_pParamVars)["Params"]["VQNotes"]["Mode"] = mode;
        active = 0;
        run("Copy");
        EXPECT_FALSE(Data()["Locals"]["VQNotes"]["NotesSingle"].Exists());
        EXPECT_FALSE(Data()["Locals"]["VQNotes"]["NotesCopy"].Exists());
        run("Paste");
        EXPECT_FALSE(Notes(0).Exists());
        EXPECT_FALSE(Area(0)["NotesIndex"].Exists());
    }
    AddNote(1, u"C", 0, 0, 10, 10);
    AddNote(1, u"D", 0, 0, 10, 10);
    Area(1)["NotesIndex"] = 0;
    active = 1;
    run("Paste");
    EXPECT_EQ(Texts(1), (std::vector<std::u16string>{u"C", u"D"}));
    EXPECT_EQ(static_cast<int32_t>(Area(1)["NotesIndex"]), 0);
}

TEST_F(NotesTest, UndoAndRedoFollowTheHistory) {
    AddNote(0, u"start", 0, 0, 10, 10);
    Paint();  // the history starts here
    for (const char16_t* edit : {u"edit 1", u"edit 2", u"edit 3"}) {
        Notes()[0]["Text"] = edit;
        clock.advance(std::chrono::seconds(4));
        Paint();
    }
    const CVQVar history = Data()["Locals"]["VQNotes"]["Temp"]["Backup"][Area(0).GetID()];
    EXPECT_EQ(history["Value"].GetSize(), 3);
    EXPECT_EQ(static_cast<int32_t>(history["Index"]), 3);
    const auto undoText = [&](const char* image) {
        Press(image);
        return std::u16string(Notes()[0]["Text"].GetWString().c_str());
    };
    EXPECT_EQ(undoText("Undo"), u"edit 3");
    EXPECT_EQ(history["Value"].GetSize(), 4) << "the present state is kept for redo";
    EXPECT_EQ(undoText("Undo"), u"edit 2");
    EXPECT_EQ(undoText("Undo"), u"edit 1");
    CommandRecorder panel = BuildHook(*world, Gui(), "RightDisplay", 0);
    EXPECT_TRUE(panel.Find(VQW_KIND_IMAGE, "Undo")->flags & VQWF_DISABLED) << "at entry 0";
    EXPECT_EQ(undoText("Redo"), u"edit 2");
    EXPECT_EQ(undoText("Redo"), u"edit 3");
    EXPECT_EQ(undoText("Redo"), u"edit 3") << "entry 3 is the present state";

    // Two edits within three seconds: only the first is stored by itself.
    Notes()[0]["Text"] = u"quick 1";
    clock.advance(std::chrono::seconds(4));
    Paint();
    const int32_t stored = history["Value"].GetSize();
    Notes()[0]["Text"] = u"quick 2";
    clock.advance(std::chrono::seconds(1));
    Paint();
    EXPECT_EQ(history["Value"].GetSize(), stored);
}

// A restore replaces the whole branch: notes added or removed since the
// restored state go or come back. A quick second edit is not stored by
// itself, but the first undo keeps it as the present state, so redo brings
// it back.
TEST_F(NotesTest, UndoRestoresTheNotesCountAndKeepsAnUnstoredEditForRedo) {
    AddNote(0, u"one", 0, 0, 10, 10);
    Paint();  // the history starts here
    AddNote(0, u"two", 0, 0, 10, 10);
    clock.advance(std::chrono::seconds(4));
    Paint();  // entry 0: one, two
    AddNote(0, u"three", 0, 0, 10, 10);
    clock.advance(std::chrono::seconds(4));
    Paint();  // entry 1: one, two, three
    Notes().Remove(1);
    AddNote(0, u"only", 0, 0, 10, 10);
    clock.advance(std::chrono::seconds(1));
    Paint();  // within three seconds: not stored by itself
    const CVQVar history = Data()["Locals"]["VQNotes"]["Temp"]["Backup"][Area(0).GetID()];
    ASSERT_EQ(history["Value"].GetSize(), 2);
    ASSERT_EQ(static_cast<int32_t>(history["Index"]), 2);

    Press("Undo");
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"one", u"two", u"three"}));
    EXPECT_EQ(history["Value"].GetSize(), 3);
    Press("Undo");
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"one", u"two"})) << "the third note goes";
    EXPECT_EQ(static_cast<int32_t>(history["Index"]), 0);
    Press("Redo");
    Press("Redo");
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"only"})) << "the unstored edit comes back";
    EXPECT_EQ(static_cast<int32_t>(history["Index"]), 2);
    EXPECT_EQ(static_cast<int32_t>(history["Dirty"]), Notes().GetStamp()) << "a restore is no new edit";
    clock.advance(std::chrono::seconds(4));
    Paint();
    EXPECT_EQ(history["Value"].GetSize(), 3) << "the paint after a restore stores nothing";
}

// Paints while a note is dragged feed no history: the move is one edit,
// stored by the first paint after the release.
TEST_F(NotesTest, PaintsDuringADragStoreNoHistory) {
    AddNote(0, u"start", 100, 100, 200, 160);
    Paint();
    const CVQVar history = Data()["Locals"]["VQNotes"]["Temp"]["Backup"][Area(0).GetID()];
    const int32_t stored = history["Value"].GetSize();
    clock.advance(std::chrono::seconds(4));
    Mouse(513, 150, 130);
    for (int32_t x : {160, 170, 180}) {
        Mouse(512, x, 130);
        clock.advance(std::chrono::seconds(4));
        Paint();
    }
    ASSERT_EQ(Points(0), (std::vector<int32_t>{130, 100, 230, 160})) << "the note follows the drag";
    EXPECT_EQ(history["Value"].GetSize(), stored);
    Mouse(514, 180, 130);
    Paint();
    EXPECT_EQ(history["Value"].GetSize(), stored + 1);
}

TEST_F(NotesTest, TheNotesToolMakesMovesAndSizesNotesByMouse) {
    // Press on empty space, drag, release: a note spanning the two points
    // with the data values of its top-left corner.
    Mouse(513, 100, 50);
    Mouse(512, 130, 70);
    Mouse(514, 160, 90);
    ASSERT_EQ(Notes().GetSize(), 1);
    EXPECT_EQ(Points(0), (std::vector<int32_t>{100, 50, 160, 90}));
    EXPECT_DOUBLE_EQ(static_cast<double>(Notes()[0]["x"]), 50.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Notes()[0]["y"]), 25.0);

    // Hovering shows the cursor of what is under the mouse.
    struct Hover {
        int32_t x, y, cursor;
    };
    for (const Hover& h : {Hover{100, 70, 5}, Hover{130, 50, 4}, Hover{100, 50, 3},
                           Hover{130, 70, 0}, Hover{300, 300, 1}})
        EXPECT_EQ(Mouse(32, h.x, h.y), h.cursor) << h.x << "," << h.y;

    // A dragged side moves alone; the inside moves the whole box.
    Mouse(513, 160, 70);
    Mouse(514, 180, 75);
    EXPECT_EQ(Points(0), (std::vector<int32_t>{100, 50, 180, 90}));
    Mouse(513, 130, 70);
    Mouse(514, 140, 80);
    EXPECT_EQ(Points(0), (std::vector<int32_t>{110, 60, 190, 100}));
    EXPECT_DOUBLE_EQ(static_cast<double>(Notes()[0]["x"]), 55.0);
    EXPECT_EQ(Notes().GetSize(), 1) << "no new note was made";

    // A hidden connector's tip is grabbed 30 pixels left of the box and cannot enter it.
    Notes()[0]["Connectors"] = 1;
    Mouse(513, 80, 80);
    Mouse(512, 60, 70);
    Mouse(514, 150, 80);
    EXPECT_EQ(static_cast<int32_t>(Notes()[0]["Links"][0][0]), -50);
    EXPECT_EQ(static_cast<int32_t>(Notes()[0]["Links"][0][1]), 10);

    Area(0)["NotesShow"] = 2;
    Mouse(513, 400, 400);
    Mouse(514, 420, 420);
    EXPECT_EQ(Notes().GetSize(), 1) << "hidden notes are not edited";
}

TEST_F(NotesTest, AttachPointsSlideAlongTheOutlineAndAnAttachedNoteIsDroppedWhereItWasLet) {
    AddNote(0, u"a", 100, 50, 160, 90);  // 60 x 40
    Notes()[0]["Connectors"] = 1;
    Paint();  // the history starts here
    const CVQVar history = Data()["Locals"]["VQNotes"]["Temp"]["Backup"][Area(0).GetID()];
    const int32_t stored = history["Value"].GetSize();

    // The attach point (left side, half way down) follows the left side
    // down to the corner, then the bottom side; the tip's defaults are stored.
    Mouse(513, 100, 70);
    Mouse(512, 98, 85);
    const CVQVar link = Notes()[0]["Links"][0];
    EXPECT_EQ(static_cast<int32_t>(link[2]), 0);
    EXPECT_EQ(static_cast<int32_t>(link[3]), 35);
    Mouse(512, 100, 120);
    EXPECT_EQ(static_cast<int32_t>(link[3]), 40) << "held at the corner";
    Mouse(512, 130, 130);
    Mouse(514, 130, 130);
    std::vector<int32_t> ends;
    for (int32_t k = 0; k < 4; ++k) ends.push_back(link[k]);
    EXPECT_EQ(ends, (std::vector<int32_t>{-30, 20, 30, 40}));
    // The release stores the edit at once, within three seconds of the last.
    EXPECT_EQ(history["Value"].GetSize(), stored + 1);

    // A note attached in X moves with its inside; its new data value keeps
    // it where it was dropped, so its left side is found there.
    Notes()[0]["Mode"] = VQN_ATTACH_X;
    Notes()[0]["x"] = 50.0;
    Mouse(513, 130, 60);
    Mouse(514, 150, 60);
    EXPECT_DOUBLE_EQ(static_cast<double>(Notes()[0]["x"]), 60.0);
    EXPECT_EQ(Mouse(32, 120, 70), 5);
    EXPECT_EQ(Mouse(32, 100, 70), 1);
}

// Each corner and side of a box: the cursor while hovering over it, and a
// drag by (5, 7) that moves only its own coordinates. A box stored with its
// corners the other way round is put in order by the press.
TEST_F(NotesTest, CornersAndSidesShowTheirCursorsAndMoveOnlyTheirOwnCoordinates) {
    struct Case {
        int32_t x, y, cursor;
        std::vector<int32_t> after;
    } cases[] = {
        {100, 50, 3, {105, 57, 160, 90}},  {160, 50, 2, {100, 57, 165, 90}},
        {100, 90, 2, {105, 50, 160, 97}},  {160, 90, 3, {100, 50, 165, 97}},
        {130, 50, 4, {100, 57, 160, 90}},  {130, 90, 4, {100, 50, 160, 97}},
        {100, 70, 5, {105, 50, 160, 90}},  {160, 70, 5, {100, 50, 165, 90}},
    };
    for (const bool reversed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << (reversed ? " reversed" : ""));
            Notes().Remove(1);
            if (reversed) AddNote(0, u"n", 160, 90, 100, 50);
            else AddNote(0, u"n", 100, 50, 160, 90);
            EXPECT_EQ(Mouse(32, c.x, c.y), c.cursor);
            EXPECT_EQ(Mouse(513, c.x, c.y), c.cursor);
            // While the drag runs the cursor stays that of the grabbed part.
            EXPECT_EQ(Mouse(32, 400, 400), c.cursor);
            Mouse(512, c.x + 2, c.y + 3);
            Mouse(514, c.x + 5, c.y + 7);
            EXPECT_EQ(Points(0), c.after);
            EXPECT_EQ(Notes().GetSize(), 1);
            EXPECT_DOUBLE_EQ(static_cast<double>(Notes()[0]["x"]), c.after[0] / 2.0);
            EXPECT_DOUBLE_EQ(static_cast<double>(Notes()[0]["y"]), c.after[1] / 2.0);
        }
    }
}

// The first note under the press is the one taken, and becomes the current
// note; with data-specific notes ("NotesShow" 1) the data's notes are edited
// and the area's stay as they are.
TEST_F(NotesTest, APressTakesTheFirstNoteUnderItAndMakesItTheCurrentOne) {
    AddNote(0, u"a", 100, 50, 160, 90);
    AddNote(0, u"b", 300, 50, 360, 90);
    AddNote(0, u"c", 320, 60, 340, 80);  // inside b
    Area(0)["NotesIndex"] = 0;
    Mouse(513, 330, 70);
    Mouse(514, 335, 70);
    EXPECT_EQ(static_cast<int32_t>(Area(0)["NotesIndex"]), 1);
    EXPECT_EQ(Points(1), (std::vector<int32_t>{305, 50, 365, 90}));
    EXPECT_EQ(Points(2), (std::vector<int32_t>{320, 60, 340, 80}));

    Area(0)["NotesShow"] = 1;
    int32_t id = -1;
    world->Root().DataOperation(VQD_NEW_ID, 0, Gui(), nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar own = Data()["Datas"][id]["Notes"];
    Mouse(513, 10, 10, id);
    Mouse(514, 20, 30, id);
    ASSERT_EQ(own.GetSize(), 1);
    std::vector<int32_t> p;
    for (int32_t k = 0; k < 4; ++k) p.push_back(own[0]["Point"][k]);
    EXPECT_EQ(p, (std::vector<int32_t>{10, 10, 20, 30}));
    EXPECT_EQ(Notes().GetSize(), 3) << "the area's notes are left alone";
    Data()["Datas"][id]["NotesIndex"] = 5;
    Mouse(513, 15, 20, id);
    Mouse(514, 15, 20, id);
    EXPECT_EQ(static_cast<int32_t>(Data()["Datas"][id]["NotesIndex"]), 0);
    EXPECT_EQ(own.GetSize(), 1) << "a press inside moves the note, it makes none";
}

TEST_F(NotesTest, TheToolButtonGivesAnAreaWithoutAToolTheNotesToolUnlessItsStyleHidesIt) {
    const auto notesKey = static_cast<int32_t>(GetHash("Notes"));
    Area(0)["ActTool"] = 0;
    CommandRecorder tools = BuildHook(*world, Gui(), "MouseTool", 0);
    const CommandRecorder::Widget* button = tools.Find(VQW_KIND_IMAGE_BUTTON, "Notes");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->a, -1);
    EXPECT_EQ(button->tip, "Edit window notes");
    EXPECT_EQ(button->method, nullptr);
    EXPECT_EQ(static_cast<int32_t>(Area(0)["ActTool"]), notesKey);

    Area(0)["ActTool"] = 5;  // another tool stays
    tools = BuildHook(*world, Gui(), "MouseTool", 0);
    EXPECT_NE(tools.Find(VQW_KIND_IMAGE_BUTTON, "Notes"), nullptr);
    EXPECT_EQ(static_cast<int32_t>(Area(0)["ActTool"]), 5);

    Area(0)["Style"] = 0x8000;
    Area(0)["ActTool"] = 0;
    tools = BuildHook(*world, Gui(), "MouseTool", 0);
    EXPECT_EQ(tools.Find(VQW_KIND_IMAGE_BUTTON, "Notes"), nullptr);
    EXPECT_EQ(static_cast<int32_t>(Area(0)["ActTool"]), 0);
}

TEST_F(NotesTest, ThePanelFollowsTheCurrentNoteAndKeepsItsLimits) {
    const auto flagsOf = [&](int32_t kind, const char* text) {
        CommandRecorder panel = BuildHook(*world, Gui(), "RightDisplay", 0);
        const CommandRecorder::Widget* w = panel.Find(kind, text);
        EXPECT_NE(w, nullptr) << text;
        return w ? static_cast<uint32_t>(w->flags) : 0u;
    };
    // No note: the note's widgets and the actions but Paste are off.
    EXPECT_TRUE(flagsOf(VQW_KIND_LABEL, "Active") & VQWF_DISABLED);
    EXPECT_TRUE(flagsOf(VQW_KIND_IMAGE, "Copy") & VQWF_DISABLED);
    EXPECT_TRUE(flagsOf(VQW_KIND_IMAGE, "Paste") & VQWF_DISABLED);
    Data()["Locals"]["VQNotes"]["NotesSingle"]["Text"] = u"kept";
    EXPECT_FALSE(flagsOf(VQW_KIND_IMAGE, "Paste") & VQWF_DISABLED);

    AddNote(0, u"A", 0, 0, 10, 10);
    const CVQVar note = Notes()[0];
    struct Case {
        int32_t mode;
        const char* label;
        bool off;
    };
    const Case cases[] = {
        {VQN_NO_BORDER, "Border", true},
        {VQN_NO_BORDER | VQN_CONNECTORS, "Border", false},  // the border pen draws the connectors
        {0, "Pointers", true},
        {VQN_CONNECTORS, "Pointers", false},
        {VQN_NO_TEXT, "Text", true},
        {VQN_NO_BACK, "Background", true},
        {VQN_ATTACH_X, "X attach offset(px)", false},
        {0, "Y attach offset(px)", true},
    };
    for (const Case& c : cases) {
        note["Mode"] = c.mode;
        EXPECT_EQ((flagsOf(VQW_KIND_LABEL, c.label) & VQWF_DISABLED) != 0, c.off)
            << c.label << " with mode " << c.mode;
    }
    for (const auto& [typed, kept] : {std::pair{9, 6}, std::pair{-1, 0}, std::pair{3, 3}}) {
        note["Connectors"] = typed;
        flagsOf(VQW_KIND_LABEL, "Pointers");
        EXPECT_EQ(static_cast<int32_t>(note["Connectors"]), kept) << typed;
    }
    EXPECT_EQ(static_cast<int32_t>(note["BorderSize"]), 1) << "first stored by the panel";
    const CVQVar history = Data()["Locals"]["VQNotes"]["Temp"]["Backup"][Area(0).GetID()];
    EXPECT_TRUE(history["Dirty"].Exists()) << "the panel starts the history";

    Area(0)["Show"] = 2;
    EXPECT_TRUE(flagsOf(VQW_KIND_LABEL, "Active") & VQWF_DISABLED);
    // Hidden notes: no field, spinner or switch of the panel can change one.
    const CommandRecorder hidden = BuildHook(*world, Gui(), "RightDisplay", 0);
    int fields = 0;
    for (const auto& w : hidden.widgets) {
        if (w.kind != VQW_KIND_EDIT && w.kind != VQW_KIND_SPINNER && w.kind != VQW_KIND_CHECK)
            continue;
        ++fields;
        EXPECT_TRUE(w.flags & VQWF_DISABLED) << "widget " << fields << " of kind " << w.kind;
    }
    EXPECT_EQ(fields, 23) << "8 edits, 7 spinners, 8 switches";
}

}  // namespace

TEST_F(NotesTest, TheFrameHeaderFollowsTheSkinsLayout) {
    struct Case {
        int32_t skinMode;
        uint32_t plus;
        int32_t cutb;  // -1: no "Cutb" picture
    };
    const CVQVar custom = (*Gui()->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    for (const Case& c : {Case{0, 0x80004, 0x80005}, Case{VQ_SKIN_LEFT_EXPANDERS, 0x80000, 0x80000},
                          Case{VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, 0x80005, -1},
                          Case{VQ_SKIN_NO_HEADER_PICTURE, 0x80004, -1}}) {
        custom["SkinMode"][1] = c.skinMode;
        CommandRecorder panel = BuildHook(*world, Gui(), "RightDisplay", 0);
        const CommandRecorder::Widget* plus = panel.Find(VQW_KIND_COLLAPSE, "Plus");
        ASSERT_NE(plus, nullptr) << c.skinMode;
        EXPECT_EQ(static_cast<uint32_t>(plus->flags), c.plus) << c.skinMode;
        const CommandRecorder::Widget* cutb = panel.Find(VQW_KIND_FOLD_IMAGE, "Cutb");
        if (c.cutb < 0) {
            EXPECT_EQ(cutb, nullptr) << c.skinMode;
        } else {
            ASSERT_NE(cutb, nullptr) << c.skinMode;
            EXPECT_EQ(static_cast<uint32_t>(cutb->flags), static_cast<uint32_t>(c.cutb)) << c.skinMode;
        }
        EXPECT_NE(panel.Find(VQW_KIND_LABEL, "Show mode"), nullptr) << "the body follows the header";
    }
    // The frame takes over the folded, hidden and restricted bits of its
    // state; a left-expander skin's header row has its own identity.
    using kestrola::acquisition_testing::RowRecorder;
    custom["SkinMode"][1] = VQ_SKIN_LEFT_EXPANDERS;
    Data()["Widgets"]["VQNotes"]["Notes"] = 0x10010400;
    const std::vector<std::string> lines = BuildHook<RowRecorder>(*world, Gui(), "RightDisplay", 0)
                                               .Lines(static_cast<int32_t>(GetHash("VQNotes")));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
              (std::vector<std::string>{"7 0x10118400 1 Notes", "(", "6 0x40000005 100 +119", "(",
                                        "18 0x80000 0 Plus", "44 0x80000 0 Cutb", ")", ")"}));
}

namespace {

// The action row runs the manager's operations by their numbers, each with
// its tip; the margin fields follow the background bit while their label
// follows the margins bit.
TEST_F(NotesTest, TheActionRowAndTheMarginFieldsOfThePanel) {
    AddNote(0, u"A", 0, 0, 10, 10);
    const CVQVar note = Notes()[0];
    const auto build = [&] { return BuildHook(*world, Gui(), "RightDisplay", 0); };
    {
        const CommandRecorder panel = build();
        const struct {
            const char* image;
            const char* tip;
            int32_t p1, p2;
        } actions[] = {{"Undo", "Undo notes", 3, -1},
                       {"Redo", "Redo notes", 3, 1},
                       {"Copy", "Copy notes", 0, 0},
                       {"Paste", "Paste notes", 1, 0},
                       {"Rem", "Remove notes", 2, 0}};
        for (const auto& a : actions) {
            const CommandRecorder::Widget* w = panel.Find(VQW_KIND_IMAGE, a.image);
            ASSERT_NE(w, nullptr) << a.image;
            EXPECT_NE(w->method, nullptr) << a.image;
            EXPECT_EQ(std::pair(w->p1, w->p2), std::pair(a.p1, a.p2)) << a.image;
            EXPECT_EQ(w->tip, a.tip);
        }
        EXPECT_FALSE(panel.Find(VQW_KIND_IMAGE, "Copy")->flags & VQWF_DISABLED);
        EXPECT_FALSE(panel.Find(VQW_KIND_IMAGE, "Rem")->flags & VQWF_DISABLED);
    }
    // Edits in order: text, current note, border size, text size,
    // connectors, margins, X and Y offsets.
    const auto marginEdit = [](const CommandRecorder& panel) {
        int n = 0;
        for (const auto& w : panel.widgets)
            if (w.kind == VQW_KIND_EDIT && n++ == 5) return static_cast<uint32_t>(w.flags);
        ADD_FAILURE() << "no margin edit";
        return 0u;
    };
    const struct {
        int32_t mode;
        bool labelOff, editOff;
    } cases[] = {{0, false, false},
                 {VQN_NO_BACK, false, true},
                 {VQN_NO_MARGINS, true, false},
                 {VQN_NO_BACK | VQN_NO_MARGINS, true, true}};
    for (const auto& c : cases) {
        note["Mode"] = c.mode;
        const CommandRecorder panel = build();
        const CommandRecorder::Widget* label = panel.Find(VQW_KIND_LABEL, "Text margins (px)");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ((label->flags & VQWF_DISABLED) != 0, c.labelOff) << c.mode;
        EXPECT_EQ((marginEdit(panel) & VQWF_DISABLED) != 0, c.editOff) << c.mode;
    }
    EXPECT_EQ(static_cast<int32_t>(note["Margins"]), 10) << "first stored by the panel";
}

}  // namespace

namespace {

// "Data specific" notes belong to the active data, or to the data the call
// names: the commands address that data's notes, "Apply to all" removes the
// whole branch, and an undo with no history yet keeps the present notes as
// its first entry and restores nothing.
TEST_F(NotesTest, DataSpecificNotesAreTheDatasAndAnEmptyHistoryRestoresNothing) {
    const auto newData = [&] {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, Gui(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        return id;
    };
    const int32_t kData = newData(), kOther = newData();
    ASSERT_NE(kData, kOther);
    Area(0)["NotesShow"] = 1;
    Data()["ActData"] = kData;
    const CVQVar notes = Data()["Datas"][kData]["Notes"];
    const CVQVar other = Data()["Datas"][kOther]["Notes"];
    for (const char16_t* text : {u"one", u"two"}) notes[notes.GetSize()]["Text"] = text;
    other[0]["Text"] = u"nine";
    Data()["Datas"][kData]["NotesIndex"] = 1;
    CommandRecorder panel = BuildHook(*world, Gui(), "RightDisplay", 0);
    const auto run = [&](const char* image, CVQStatus* ctx) {
        const CommandRecorder::Widget* w = panel.Find(VQW_KIND_IMAGE, image);
        ASSERT_NE(w, nullptr) << image;
        w->method(w->object, w->p1, w->p2, ctx);
    };
    const auto texts = [](const CVQVar& branch) {
        std::vector<std::u16string> t;
        for (int32_t i = 0; i < branch.GetSize(); ++i) t.emplace_back(branch[i]["Text"].GetWString().c_str());
        return t;
    };

    run("Undo", Gui());
    const CVQVar history = Data()["Locals"]["VQNotes"]["Temp"]["Backup"][Data()["Datas"][kData].GetID()];
    EXPECT_EQ(history["Value"].GetSize(), 1);
    EXPECT_EQ(texts(history["Value"][0]), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(static_cast<int32_t>(history["Index"]), 0);
    EXPECT_EQ(texts(notes), (std::vector<std::u16string>{u"one", u"two"}));
    run("Undo", Gui());  // at entry 0: nothing more
    EXPECT_EQ(history["Value"].GetSize(), 1);
    EXPECT_EQ(texts(notes), (std::vector<std::u16string>{u"one", u"two"}));

    run("Copy", Gui());
    run("Paste", Gui());
    EXPECT_EQ(texts(notes), (std::vector<std::u16string>{u"one", u"two", u"two"}));
    EXPECT_TRUE(Notes(0).GetSize() == 0) << "the area's own notes are untouched";

    // The call's own data comes before the active one.
    CVQStatus call = *Gui();
    call.m_nCurrData = kOther;
    run("Paste", &call);
    EXPECT_EQ(texts(other), (std::vector<std::u16string>{u"nine", u"two"}));
    EXPECT_EQ(texts(notes), (std::vector<std::u16string>{u"one", u"two", u"two"}));

    (*Gui()->m_pParamVars)["Params"]["VQNotes"]["Mode"] = 0x100;  // apply to all
    run("Rem", Gui());
    EXPECT_FALSE(notes.Exists());
    EXPECT_EQ(texts(other), (std::vector<std::u16string>{u"nine", u"two"}));
}

}  // namespace
// The switches of the note are masks over its "Mode" (negative: checked
// while the bit is clear), the colour selectors start from the painter's
// defaults, and each row of the body has its own identity.
TEST_F(NotesTest, TheNoteSwitchesColoursAndRowsOfThePanel) {
    AddNote(0, u"A", 0, 0, 10, 10);
    using kestrola::acquisition_testing::RowRecorder;
    const RowRecorder panel = BuildHook<RowRecorder>(*world, Gui(), "RightDisplay", 0);
    const uint32_t mk = GetHash("VQNotes");
    std::vector<int32_t> masks, colours, rows;
    for (size_t i = 0; i < panel.widgets.size(); ++i) {
        const auto& w = panel.widgets[i];
        if (w.kind == VQW_KIND_CHECK) masks.push_back(w.a);
        if (w.kind == VQW_KIND_COLOUR_LIST) colours.push_back(w.a);
        if (w.kind == VQW_KIND_GRID && panel.identities[i])
            rows.push_back(static_cast<int32_t>(static_cast<uint32_t>(panel.identities[i]) - mk));
    }
    EXPECT_EQ(masks, (std::vector<int32_t>{-3, -5, -2, 8, -17, 32, 64, 256}));
    EXPECT_EQ(colours, (std::vector<int32_t>{0xFF9B19, 0xFF1E0A, 0x64FFFF}));
    EXPECT_EQ(rows, (std::vector<int32_t>{122, 129, 137, 140, 145, 148, 159, 161, 172, 176, 180, 184}));
}
// The action row is not greyed as a whole when the owner has no note: a
// note copied elsewhere can be pasted, and the removal of the last note
// undone. Only a hidden area greys the row.
// The painter stores no state of an owner without notes: removing the last
// note, or all of them, stores the notes removed first, so Undo brings them
// back and Redo removes them again, even before any edit was stored.
TEST_F(NotesTest, RemovingTheLastOrEveryNoteCanBeUndone) {
    const CVQVar history = Data()["Locals"]["VQNotes"]["Temp"]["Backup"][Area(0).GetID()];
    const CVQVar mode = (*Gui()->m_pParamVars)["Params"]["VQNotes"]["Mode"];
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "the last");
        Notes().Remove(1);
        history.Remove(1);
        mode = all ? 0x100 : 0;
        AddNote(0, u"A", 0, 0, 10, 10);
        if (all) AddNote(0, u"B", 0, 0, 10, 10);
        const std::vector<std::u16string> before = Texts();
        clock.advance(std::chrono::seconds(4));
        Paint();  // the history starts here: nothing is stored yet
        Press("Rem");
        ASSERT_EQ(Notes().GetSize(), 0);
        Paint();
        Press("Undo");
        EXPECT_EQ(Texts(), before);
        Press("Redo");
        EXPECT_EQ(Notes().GetSize(), 0);
        Press("Undo");
        EXPECT_EQ(Texts(), before);
    }
}

TEST_F(NotesTest, PasteAndUndoStayReachableWithoutANote) {
    using kestrola::acquisition_testing::RowRecorder;
    const auto actionRow = [&] {
        const RowRecorder panel = BuildHook<RowRecorder>(*world, Gui(), "RightDisplay", 0);
        const uint32_t mk = GetHash("VQNotes");
        for (size_t i = 0; i < panel.widgets.size(); ++i)
            if (panel.widgets[i].kind == VQW_KIND_GRID &&
                static_cast<uint32_t>(panel.identities[i]) == mk + 184u)
                return static_cast<uint32_t>(panel.widgets[i].flags);
        ADD_FAILURE() << "no action row";
        return 0u;
    };
    AddNote(0, u"A", 0, 0, 10, 10);
    Press("Copy");
    Press("Rem");
    ASSERT_EQ(Notes().GetSize(), 0);
    EXPECT_FALSE(actionRow() & VQWF_DISABLED) << "the row greyed its Paste and Undo";
    Press("Paste");
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"A"}));
    Area(0)["Show"] = 2;
    EXPECT_TRUE(actionRow() & VQWF_DISABLED);
}
