// Frame editing with synthetic mouse messages, the report commands, report
// files and templates, and the drawing thread's queue.

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "report_fixture.h"

namespace reporttest {
namespace {

constexpr int32_t kW = 1000, kH = 800;

class EditTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        NewSpectrum(3);
        WriteDefaultLayout(Report());
        Report()["Active"] = 2;  // the graph: 50, 40 - 950, 580 on a 1000 x 800 page
    }
    void Mouse(int32_t message, int32_t x, int32_t y) {
        Reporter().OnPageMouse(message, x, y, kW, kH, Ctx());
    }
    // Button-up: the end of a drag asks for a page drawing, which repairs
    // the report (edges kept on the page) on the drawing thread. The test
    // goes on once that drawing is done, so that nothing it writes next
    // meets a drawing still under way.
    void Release(int32_t x, int32_t y) {
        Mouse(514, x, y);
        Reporter().WaitDrawn();
    }
    void Drag(int32_t fromX, int32_t fromY, int32_t dx, int32_t dy) {
        Mouse(32, fromX, fromY);
        Mouse(513, fromX, fromY);
        Mouse(512, fromX + dx / 2, fromY + dy / 2);
        Mouse(512, fromX + dx, fromY + dy);
        Release(fromX + dx, fromY + dy);
    }
    double Edge(const char* name, int32_t frame = 2) { return Frames()[frame][name]; }
};

TEST_F(EditTest, EachDragModeMovesOrSizesTheFrame) {
    // The outline lies 3 pixels outside the frame: (47, 37) - (953, 583).
    struct Case {
        const char* what;
        int32_t x, y;
        double x1, y1, x2, y2;  // expected edges in pixels after a drag of (+20, +10)
    };
    const Case cases[] = {
        {"top-left", 47, 37, 70, 50, 950, 580},     {"top-right", 953, 37, 50, 50, 970, 580},
        {"bottom-left", 47, 583, 70, 40, 950, 590}, {"bottom-right", 953, 583, 50, 40, 970, 590},
        {"top edge", 500, 37, 50, 50, 950, 580},    {"bottom edge", 500, 583, 50, 40, 950, 590},
        {"left edge", 47, 300, 70, 40, 950, 580},   {"right edge", 953, 300, 50, 40, 970, 580},
        {"move", 500, 300, 70, 50, 970, 590},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteDefaultLayout(Report());
        Report()["Active"] = 2;
        Drag(c.x, c.y, 20, 10);
        EXPECT_NEAR(Edge("X1") * kW, c.x1, 1.0);
        EXPECT_NEAR(Edge("Y1") * kH, c.y1, 1.0);
        EXPECT_NEAR(Edge("X2") * kW, c.x2, 1.0);
        EXPECT_NEAR(Edge("Y2") * kH, c.y2, 1.0);
        EXPECT_EQ(Reporter().m_nDragMode.load(), 0);
    }
}

TEST_F(EditTest, PointingShowsTheCursorWithoutMovingAnything) {
    Mouse(32, 47, 37);
    EXPECT_EQ(Reporter().m_hCursor, 3);  // north-west / south-east
    Mouse(32, 500, 37);
    EXPECT_EQ(Reporter().m_hCursor, 4);
    Mouse(32, 500, 300);
    EXPECT_EQ(Reporter().m_hCursor, 0);
    EXPECT_NEAR(Edge("X1"), 0.05, 1e-12);
    EXPECT_EQ(Reporter().m_nDragMode.load(), 0);
}

TEST_F(EditTest, ADragStopsAtThePageEdgeAndFollowsAgainFromThere) {
    Mouse(513, 500, 300);
    Mouse(512, 400, 300);  // left edge at -50: written nothing
    EXPECT_NEAR(Edge("X1"), 0.05, 1e-12);
    Mouse(512, 420, 300);  // 20 right of the restart point
    Release( 420, 300);
    EXPECT_NEAR(Edge("X1") * kW, 70, 1.0);
    // A right edge dragged to the left of the left edge writes nothing.
    WriteDefaultLayout(Report());
    Report()["Active"] = 2;
    Mouse(513, 953, 300);
    Mouse(512, 3, 300);
    Release( 3, 300);
    EXPECT_NEAR(Edge("X2"), 0.95, 1e-12);
}

// A damaged report's edge that is no number counts as the page's start, as
// in the page drawing, and an edge far off the page as lying beyond it: the
// frame is still edited from its other edges, and nothing else is written.
TEST_F(EditTest, DamagedEdgesOfTheActiveFrameAreEditedFromThePageStart) {
    Frames()[2]["X1"] = std::numeric_limits<double>::quiet_NaN();
    Drag(500, 37, 0, 10);  // the top edge, 10 down
    EXPECT_NEAR(Edge("Y1") * kH, 50, 1.0);
    EXPECT_NEAR(Edge("X1"), 0.0, 1e-12);
    EXPECT_NEAR(Edge("X2"), 0.95, 1e-12);
    // Edges far beyond the page: the frame reaches past it and no drag writes.
    WriteDefaultLayout(Report());
    Report()["Active"] = 2;
    Frames()[2]["X2"] = 1e300;
    Frames()[2]["Y2"] = -1e300;
    Drag(500, 300, 20, 10);
    EXPECT_NEAR(Edge("X1"), 0.05, 1e-12);
    EXPECT_EQ(Edge("X2"), 1e300);
    EXPECT_EQ(Reporter().m_nDragMode.load(), 0);
}

// The drawing a drag asks for keeps the frames on the page: edges written
// after the drag but before that drawing are repaired by it, so a drag's
// button-up is waited for before the next step writes the report.
TEST_F(EditTest, TheDrawingADragAsksForRepairsEdgesWrittenBeforeItRuns) {
    {
        CVQLock hold(&Reporter().m_DrawLock);  // the drawing thread is held up
        Mouse(32, 500, 37);
        Mouse(513, 500, 37);
        Mouse(512, 500, 47);
        Mouse(514, 500, 47);
        Frames()[2]["X2"] = 1e300;
    }
    Reporter().WaitDrawn();
    EXPECT_EQ(Edge("X2"), 1.0);
    EXPECT_NEAR(Edge("Y1") * kH, 50, 1.0);
}

// A selection that names no frame (a damaged report) offers no handles: a
// drag from the page's corner creates no frame.
TEST_F(EditTest, ASelectionOfNoFrameOffersNoHandles) {
    const int32_t count = Frames().GetSize();
    for (const int32_t active : {count, 50}) {
        SCOPED_TRACE(active);
        Report()["Active"] = active;
        Drag(1, 1, 20, 20);
        EXPECT_EQ(Frames().GetSize(), count);
        EXPECT_FALSE(Frames()[active].Exists());
        EXPECT_EQ(Reporter().m_nDragMode.load(), 0);
    }
}

TEST_F(EditTest, ClickSelectsFromTheActiveFrameOnwardsAndDeleteRemovesIt) {
    Report()["Active"] = 3;
    // Inside the hidden header, which the graph also covers: the search from
    // frame 3 reaches frame 0 before frame 2.
    Mouse(513, 500, 50);
    Mouse(514, 500, 50);
    EXPECT_EQ(Report()["Active"].Get(-1), 0);
    // On a header only the bottom edge reacts; inside it selection keeps it.
    Mouse(513, 500, 45);
    Mouse(514, 500, 45);
    EXPECT_EQ(Report()["Active"].Get(-1), 0);
    EXPECT_EQ(Reporter().m_nDragMode.load(), 0);
    // Frames of another page are not found.
    AddFrame(VQI_FRAME_TEXT, 0.6, 0.8, 0.7, 0.85, 1);
    Report()["Active"] = 2;
    Mouse(513, 650, 660);
    EXPECT_NE(Report()["Active"].Get(-1), 5);
    // Delete removes the selected frame; the frames behind move down.
    Report()["Active"] = 3;
    Reporter().OnPageKey(46, Ctx());
    EXPECT_EQ(Frames().GetSize(), 5);
    EXPECT_EQ(static_cast<int32_t>(Frames()[3]["Type"]), VQI_FRAME_LOGO);
    EXPECT_EQ(Report()["Active"].Get(0), -1);
    Reporter().OnPageKey(46, Ctx());  // nothing selected: nothing removed
    EXPECT_EQ(Frames().GetSize(), 5);
    // A header is hidden, never removed.
    Report()["Active"] = 0;
    Reporter().OnPageKey(46, Ctx());
    EXPECT_EQ(Frames().GetSize(), 5);
    EXPECT_EQ(Report()["Skip"].Get(0) & 16, 16);
}

// A header (40 - 60 on the page, outline 37 - 63) is sized only at its bottom
// edge and a footer (740 - 760) only at its top edge; neither moves, their
// corners and outer edges fall through to selection, which keeps them.
TEST_F(EditTest, HeaderAndFooterResizeOnlyAtTheirInnerEdge) {
    const struct {
        const char* what;
        int32_t frame, x, y, dy;
        double y1, y2;  // pixels after the drag
        int32_t cursor;
    } cases[] = {
        {"header bottom edge", 0, 500, 63, 20, 40, 80, 4},
        {"header top edge", 0, 500, 37, 20, 40, 60, -1},
        {"header corner", 0, 47, 37, 20, 40, 60, -1},
        {"header inside", 0, 500, 50, 5, 40, 60, -1},
        {"footer top edge", 1, 500, 737, -20, 720, 760, 4},
        {"footer bottom edge", 1, 500, 763, -20, 740, 760, -1},
        {"footer corner", 1, 953, 763, -20, 740, 760, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteDefaultLayout(Report());
        Report()["Active"] = c.frame;
        Mouse(32, c.x, c.y);
        EXPECT_EQ(Reporter().m_hCursor, c.cursor);
        Drag(c.x, c.y, 0, c.dy);
        EXPECT_NEAR(Edge("Y1", c.frame) * kH, c.y1, 1.0);
        EXPECT_NEAR(Edge("Y2", c.frame) * kH, c.y2, 1.0);
        EXPECT_NEAR(Edge("X1", c.frame), 0.05, 1e-9);
        EXPECT_NEAR(Edge("X2", c.frame), 0.95, 1e-9);
        EXPECT_EQ(Report()["Active"].Get(-1), c.frame);
        EXPECT_EQ(Reporter().m_nDragMode.load(), 0);
    }
}

// Set-cursor messages during a drag keep the cursor chosen when it began and
// the drag goes on; the state object shows the drag mode until button-up.
TEST_F(EditTest, PointingDuringADragKeepsItsCursorAndMode) {
    Mouse(32, 47, 37);
    Mouse(513, 47, 37);
    EXPECT_EQ(Reporter().m_nDragMode.load(), 1);
    Mouse(512, 57, 42);
    Mouse(32, 500, 300);  // over the frame's inside: the move cursor, were it not dragging
    EXPECT_EQ(Reporter().m_hCursor, 3);
    EXPECT_EQ(Reporter().m_nDragMode.load(), 1);
    Mouse(512, 67, 47);
    EXPECT_EQ(Reporter().m_nDragMode.load(), 1);
    Release( 67, 47);
    EXPECT_EQ(Reporter().m_nDragMode.load(), 0);
    EXPECT_NEAR(Edge("X1") * kW, 70, 1.0);
    EXPECT_NEAR(Edge("Y1") * kH, 50, 1.0);
    EXPECT_NEAR(Edge("X2"), 0.95, 1e-9);
    EXPECT_NEAR(Edge("Y2") * kH, 580, 1.0);
}

TEST_F(EditTest, CommandsAddStepAndChangePages) {
    CVQReporter::Oper(&Reporter(), VQI_REPORT_ADD, VQI_FRAME_SPECTRUM, Ctx());
    ASSERT_EQ(Frames().GetSize(), 6);
    EXPECT_EQ(static_cast<int32_t>(Frames()[5]["Type"]), VQI_FRAME_SPECTRUM);
    EXPECT_DOUBLE_EQ(Edge("X1", 5), 0.25);
    EXPECT_DOUBLE_EQ(Edge("Y2", 5), 0.75);
    EXPECT_EQ(Report()["Active"].Get(-1), 5);
    CVQReporter::Oper(&Reporter(), VQI_REPORT_ADD, VQI_FRAME_HEADER, Ctx());
    EXPECT_EQ(Report()["Skip"].Get(0) & 16, 0);
    EXPECT_EQ(Report()["Active"].Get(-1), 0);
    // Stepping wraps past the header and footer.
    Report()["Active"] = 5;
    Module()["Temp"]["Move"] = 1;
    CVQReporter::Oper(&Reporter(), VQI_REPORT_ACTIVATE, 0, Ctx());
    EXPECT_EQ(Report()["Active"].Get(-1), 2);
    EXPECT_EQ(Module()["Temp"]["Move"].Get(9), 0);
    Module()["Temp"]["Move"] = -1;
    CVQReporter::Oper(&Reporter(), VQI_REPORT_ACTIVATE, 0, Ctx());
    EXPECT_EQ(Report()["Active"].Get(-1), 5);
    // Three pages, page 1 shown: insert after, then remove the page shown.
    Report()["SizePage"] = 3;
    Report()["ActPage"] = 1;
    Frames()[3]["Page"] = 1;
    Frames()[4]["Page"] = 2;
    CVQReporter::Oper(&Reporter(), VQI_REPORT_PAGE, 1, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Report()["SizePage"]), 4);
    EXPECT_EQ(static_cast<int32_t>(Report()["ActPage"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Frames()[4]["Page"]), 3);
    Report()["ActPage"] = 1;
    CVQReporter::Oper(&Reporter(), VQI_REPORT_PAGE, 2, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Report()["SizePage"]), 3);
    EXPECT_EQ(Frames().GetSize(), 5);  // the frame of page 1 went
    EXPECT_EQ(static_cast<int32_t>(Frames()[3]["Page"]), 2);
}

// Font and border go back to their defaults one at a time; an index that
// names no frame, or a command outside the list, changes nothing.
TEST_F(EditTest, FontAndBorderResetAndUnknownFramesOrCommandsChangeNothing) {
    Frames()[2]["Font"]["Width"] = 12;
    Frames()[2]["FrameColor"] = 0x3366CC;
    CVQReporter::Oper(&Reporter(), VQI_REPORT_INIT_FONT, 2, Ctx());
    EXPECT_FALSE(Frames()[2]["Font"].Exists());
    EXPECT_EQ(static_cast<int32_t>(Frames()[2]["FrameColor"]), 0x3366CC);
    CVQReporter::Oper(&Reporter(), VQI_REPORT_INIT_FRAME, 2, Ctx());
    EXPECT_FALSE(Frames()[2]["FrameColor"].Exists());
    Report()["Active"] = 3;
    for (const int32_t p1 :
         {int32_t{VQI_REPORT_INIT_FONT}, int32_t{VQI_REPORT_INIT_FRAME}, -1, 8}) {
        for (const int32_t p2 : {-1, 5, 99}) {
            CVQReporter::Oper(&Reporter(), p1, p2, Ctx());
            EXPECT_EQ(Frames().GetSize(), 5) << p1 << " " << p2;
        }
    }
    EXPECT_EQ(Report()["Active"].Get(-1), 3);
}

// Removing hides a header or footer and takes any other frame out of the
// list; stepping passes over frames of other pages; a sixth page or the
// removal of the only page changes nothing.
TEST_F(EditTest, RemoveHidesEdgesStepsSkipOtherPagesAndPagesStayWithinTheirLimits) {
    ASSERT_EQ(Frames().GetSize(), 5);
    const int32_t fourth = Frames()[4]["Type"];
    CVQReporter::Oper(&Reporter(), VQI_REPORT_REMOVE, 3, Ctx());
    EXPECT_EQ(Frames().GetSize(), 4);
    EXPECT_EQ(static_cast<int32_t>(Frames()[3]["Type"]), fourth);
    EXPECT_EQ(Report()["Active"].Get(0), -1);
    CVQReporter::Oper(&Reporter(), VQI_REPORT_ADD, VQI_FRAME_HEADER, Ctx());
    CVQReporter::Oper(&Reporter(), VQI_REPORT_REMOVE, 0, Ctx());
    EXPECT_EQ(Report()["Skip"].Get(0) & 16, 16);
    EXPECT_EQ(Frames().GetSize(), 4) << "the header stays, hidden";
    EXPECT_EQ(Report()["Active"].Get(0), -1);

    // Frames 2 and 4 on page 0, frame 3 on page 1: stepping from 2 reaches 4.
    Report()["SizePage"] = 2;
    AddFrame(VQI_FRAME_TEXT, 0.2, 0.2, 0.4, 0.4, 0);
    Frames()[3]["Page"] = 1;
    Report()["Active"] = 2;
    Module()["Temp"]["Move"] = 1;
    CVQReporter::Oper(&Reporter(), VQI_REPORT_ACTIVATE, 0, Ctx());
    EXPECT_EQ(Report()["Active"].Get(-1), 4);
    EXPECT_EQ(Module()["Temp"]["Move"].Get(9), 0);

    // Inserting before the page shown moves it and what follows one page on.
    Report()["ActPage"] = 1;
    CVQReporter::Oper(&Reporter(), VQI_REPORT_PAGE, 0, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Report()["SizePage"]), 3);
    EXPECT_EQ(static_cast<int32_t>(Report()["ActPage"]), 1) << "now the new page";
    EXPECT_EQ(static_cast<int32_t>(Frames()[3]["Page"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Frames()[4]["Page"]), 0);
    Report()["SizePage"] = 5;
    for (int32_t how : {0, 1}) {
        CVQReporter::Oper(&Reporter(), VQI_REPORT_PAGE, how, Ctx());
        EXPECT_EQ(static_cast<int32_t>(Report()["SizePage"]), 5) << how;
        EXPECT_EQ(static_cast<int32_t>(Frames()[3]["Page"]), 2) << how;
    }
    Report()["SizePage"] = 1;
    Report()["ActPage"] = 0;
    CVQReporter::Oper(&Reporter(), VQI_REPORT_PAGE, 2, Ctx());
    EXPECT_EQ(static_cast<int32_t>(Report()["SizePage"]), 1);
    EXPECT_EQ(Frames().GetSize(), 5) << "the only page keeps its frames";
}

// A step or a page command from a script is any integer: the step wraps as
// a step of one would, and a page command that names none of the three
// changes no page and no frame.
TEST_F(EditTest, StepsOfAnySizeWrapAndUnknownPageCommandsChangeNothing) {
    ASSERT_EQ(Frames().GetSize(), 5);
    const struct {
        int32_t from, step, want;
    } steps[] = {{4, std::numeric_limits<int32_t>::max(), 2},
                 {2, std::numeric_limits<int32_t>::min(), 4},
                 {3, 1, 4}};
    for (const auto& c : steps) {
        Report()["Active"] = c.from;
        Module()["Temp"]["Move"] = c.step;
        CVQReporter::Oper(&Reporter(), VQI_REPORT_ACTIVATE, 0, Ctx());
        EXPECT_EQ(Report()["Active"].Get(-1), c.want) << c.from << " " << c.step;
    }
    Report()["SizePage"] = 2;
    for (const int32_t how : {-1, 3, 99}) {
        CVQReporter::Oper(&Reporter(), VQI_REPORT_PAGE, how, Ctx());
        EXPECT_EQ(static_cast<int32_t>(Report()["SizePage"]), 2) << how;
        EXPECT_EQ(Frames().GetSize(), 5) << how;
    }
}

// The parameter list's spinner moves an entry by minus its step, clamped to
// the list, whatever step was written; "Clear" drops the unticked entries
// with their labels.
TEST_F(EditTest, ParameterListEntriesMoveWithinTheListAndClearDropsUnticked) {
    const int32_t key = GetReportKey(Ctx());
    ASSERT_NE(key, -1);
    CollectReportParameters(key, Ctx());
    const CVQVar ids = Report()["TableIDs"];
    ASSERT_EQ(ids.GetSize(), 16);
    const int32_t instrument = static_cast<int32_t>(GetHash("Instrument"));
    const auto at = [&] {
        for (int32_t i = 0; i < ids.GetSize(); ++i)
            if (ids[i].GetID() == instrument) return i;
        return -1;
    };
    ASSERT_EQ(at(), 2);
    const CVQVar move = Module()["Temp"]["Move"];
    const struct {
        int32_t step, want;
    } steps[] = {{1, 1},  {-1, 2}, {std::numeric_limits<int32_t>::min(), 15},
                 {1, 14}, {std::numeric_limits<int32_t>::max(), 0}, {-100, 15}};
    for (const auto& c : steps) {
        move = c.step;
        CVQTabler::Oper(nullptr, 0, instrument, Ctx());
        EXPECT_EQ(at(), c.want) << c.step;
        EXPECT_EQ(move.Get(9), 0);
    }
    Report()["Use"][instrument] = 0;
    Report()["Names"][instrument] = u"Device";
    CVQTabler::Clear(nullptr, 0, key, Ctx());
    EXPECT_EQ(ids.GetSize(), 15);
    EXPECT_EQ(at(), -1);
    EXPECT_FALSE(Report()["Names"][instrument].Exists());
    EXPECT_FALSE(Report()["Use"][instrument].Exists());
    // The next collection lists it again, ticked, at the end.
    CollectReportParameters(key, Ctx());
    EXPECT_EQ(at(), 15);
    EXPECT_EQ(Report()["Use"][instrument].Get(0), 1);
}

TEST_F(EditTest, SavedReportLoadsBackIdentical) {
    Frames()[2]["FrameColor"] = 0x3366CC;
    Frames()[2]["Font"]["Width"] = 12;
    AddFrame(VQI_FRAME_TEXT, 0.2, 0.3, 0.4, 0.5)["Text"] = u"Wafer \u00b5-Raman, 532 nm";
    Report()["TableIDs"]["Expo"] = "Expo";
    Report()["X"] = 8267;
    Report()["Y"] = 11692;
    Report()["PaperSize"] = 9;
    const std::u16string file = kestrola::os::utf8ToUtf16((folder / "wafer.ini").string());
    const int32_t key = GetReportKey(Ctx());
    ASSERT_EQ(LoadSaveReport(1, key, file, Ctx()), 0);
    const CVQVar kept = Module()["Kept"];
    kept.CopyFrom(Report());
    Report().Remove(1);
    ASSERT_EQ(LoadSaveReport(0, key, file, Ctx()), 0);
    // Same ini form, same tree: written again, the two files are equal.
    const std::u16string again = kestrola::os::utf8ToUtf16((folder / "again.ini").string());
    LoadSaveReport(1, key, again, Ctx());
    std::ifstream a(folder / "wafer.ini"), b(folder / "again.ini");
    const std::string first((std::istreambuf_iterator<char>(a)), {});
    const std::string second((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(Frames().GetSize(), 6);
    EXPECT_EQ(static_cast<int32_t>(Frames()[2]["FrameColor"]), 0x3366CC);
    EXPECT_EQ(std::u16string(Frames()[5]["Text"].GetWString()), u"Wafer \u00b5-Raman, 532 nm");
    EXPECT_DOUBLE_EQ(Edge("Y2", 5), 0.5);
    EXPECT_EQ(static_cast<int32_t>(Report()["PaperSize"]), 9);
    EXPECT_FALSE(Module()["Temp"]["File"].Exists());
}

TEST_F(EditTest, AFileWithoutAReportLeavesTheReportAlone) {
    std::ofstream(folder / "notes.ini") << "[Other]\nkey=1\n";
    const int32_t key = GetReportKey(Ctx());
    EXPECT_EQ(
        LoadSaveReport(0, key, kestrola::os::utf8ToUtf16((folder / "notes.ini").string()), Ctx()),
        E_FAIL);
    EXPECT_EQ(
        LoadSaveReport(0, key, kestrola::os::utf8ToUtf16((folder / "absent.ini").string()), Ctx()),
        E_FAIL);
    EXPECT_EQ(Frames().GetSize(), 5);
}

TEST_F(EditTest, TemplateNamedByTheTitlePlacesItsFrames) {
    // A template: the report saved under the title's name in INTERFACE/REPORT.
    Frames().Remove(1);
    AddFrame(VQI_FRAME_HEADER, 0.0, 0.0, 1.0, 0.08);
    AddFrame(VQI_FRAME_FOOTER, 0.0, 0.92, 1.0, 1.0);
    AddFrame(VQI_FRAME_HISTORY, 0.1, 0.2, 0.6, 0.8)["History"]["Y"] = 5;
    Report()["Skip"] = 0;
    Report()["File"] = u"/somewhere/else.ini";
    const int32_t key = GetReportKey(Ctx());
    LoadSaveReport(
        1, key,
        kestrola::os::utf8ToUtf16((folder / "INTERFACE" / "REPORT" / "Spectra.ini").string()),
        Ctx());
    Report().Remove(1);
    Picture picture(500, 350);
    DrawScreen(picture, 500, 350);
    ASSERT_EQ(Frames().GetSize(), 3);
    EXPECT_EQ(static_cast<int32_t>(Frames()[2]["Type"]), VQI_FRAME_HISTORY);
    EXPECT_DOUBLE_EQ(Edge("X1"), 0.1);
    EXPECT_DOUBLE_EQ(Edge("Y2"), 0.8);
    EXPECT_EQ(static_cast<int32_t>(Frames()[2]["History"]["Y"]), 5);
    EXPECT_FALSE(Report()["File"].Exists());
    EXPECT_STREQ(Report()["Title"].GetString(), "Spectra");
    EXPECT_EQ(Report()["State"].Get(0) & 1, 1);
    ui::SaveBitmapFile(picture.bitmap, (OutputFolder() / "template_screen.png").string());
}

// The operation observer of the user rights may send the template to its
// sub-folder and, when that holds none of the report's name, to its own
// template: the report then takes that file and its name as its title.
TEST_F(EditTest, TheObserversSubFolderAndNameChooseTheTemplate) {
    struct Rights {
        static int32_t Template(void*, int32_t event, int32_t, void* p1, void* p2, void*, void*,
                                CVQStatus*) {
            if (event != 36 || !p1 || !p2) return 0;
            std::char_traits<char16_t>::copy(static_cast<char16_t*>(p1), u"QX\\", 4);
            std::strcpy(static_cast<char*>(p2), "Protector");  // none of the title's name there
            return 0;
        }
    };
    const std::filesystem::path sub = folder / "INTERFACE" / "REPORT" / "QX";
    std::filesystem::create_directories(sub);
    const int32_t key = GetReportKey(Ctx());
    Frames().Remove(1);
    AddFrame(VQI_FRAME_HEADER, 0.0, 0.0, 1.0, 0.1);
    AddFrame(VQI_FRAME_FOOTER, 0.0, 0.9, 1.0, 1.0);
    AddFrame(VQI_FRAME_HISTORY, 0.2, 0.3, 0.7, 0.6);
    LoadSaveReport(1, key, kestrola::os::utf8ToUtf16((sub / "Protector.ini").string()), Ctx());
    static int32_t rights = 0;
    ASSERT_EQ(VQRegisterEventObserver(root, &Rights::Template, &rights, Ctx()), 0);
    Report().Remove(1);
    Report()["Title"] = "Spectra";
    ApplyReportTemplate(Ctx(), "Spectra", key);
    ASSERT_EQ(Frames().GetSize(), 3);
    EXPECT_DOUBLE_EQ(Edge("X1"), 0.2);
    EXPECT_STREQ(Report()["Title"].GetString(), "Protector");
    EXPECT_EQ(Report()["State"].Get(0) & 1, 1);
    EXPECT_FALSE(Report()["File"].Exists());
}

// A header dragged below the footer leaves no content area (its top lies
// below its bottom): the other frames are drawn and found on its bottom line,
// their stored edges unchanged.
TEST_F(EditTest, AHeaderBelowTheFooterPutsTheContentOnTheFootersLine) {
    Report()["Skip"] = 0;
    Frames()[0]["Y2"] = 0.9;  // content top 0.95
    Frames()[1]["Y1"] = 0.3;  // content bottom 0.25: 200 on an 800-pixel page
    const double y1 = Edge("Y1"), y2 = Edge("Y2");
    Picture picture(500, 400);
    DrawScreen(picture, 500, 400);
    EXPECT_DOUBLE_EQ(Edge("Y1"), y1);
    EXPECT_DOUBLE_EQ(Edge("Y2"), y2);
    // Searching from the footer, the graph is found on that line before the
    // header that covers the point.
    Report()["Active"] = 1;
    Mouse(513, 500, 200);
    Mouse(514, 500, 200);
    EXPECT_EQ(Report()["Active"].Get(-1), 2);
}

// The colour of the frame border at (x, y) in the finished page bitmap.
COLORREF PagePixel(int32_t x, int32_t y) {
    const HBITMAP bitmap = Reporter().PageBitmap();
    const HDC dc = ui::CreateCompatibleDC(0);
    const HGDIOBJ old = ui::SelectObject(dc, bitmap);
    const COLORREF c = ui::GetPixel(dc, x, y);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    return c;
}

TEST_F(EditTest, RapidEditsQueueTwoJobsAndTheLastStateIsShown) {
    Reporter().m_fScreenDpi = 96;
    Module()["Scale"] = 2;
    Report()["X"] = 10417;  // 1000 pixels at 96 dpi
    Report()["Y"] = 8333;   // 800 pixels
    Picture window(kW, kH);
    const RECT client{0, 0, kW, kH};
    Reporter().RenderPage(window.dc, client, Ctx());  // first paint: white page, one request
    Reporter().WaitDrawn();
    {
        // While a drawing is held up, every further request beyond two is dropped.
        CVQLock hold(&Reporter().m_DrawLock);
        for (int32_t i = 0; i < 6; ++i) {
            Frames()[2]["X1"] = 0.05 + 0.01 * i;
            Reporter().QueuePageDrawing(Ctx());
            EXPECT_LE(Reporter().QueuedJobs(), 2);
        }
        Frames()[2]["FrameColor"] = 0x0000FF;  // the last state: a red border at x = 200 - 3
        Frames()[2]["X1"] = 0.2;
        Reporter().QueuePageDrawing(Ctx());
        EXPECT_EQ(Reporter().QueuedJobs(), 2);
    }
    Reporter().WaitDrawn();
    EXPECT_EQ(PagePixel(197, 300), 0x0000FFu);
    Reporter().RenderPage(window.dc, client, Ctx());
    ui::SaveBitmapFile(window.bitmap, (OutputFolder() / "page_window.png").string());
}

// Button-up after a drag asks for one last drawing of the page; a button-up
// that ends no drag, a set-cursor or a press asks for none.
TEST_F(EditTest, OnlyTheEndOfADragAsksForAPageDrawing) {
    Reporter().m_fScreenDpi = 96;
    Report()["X"] = 10417;
    Report()["Y"] = 8333;
    Picture window(kW, kH);
    const RECT client{0, 0, kW, kH};
    Reporter().RenderPage(window.dc, client, Ctx());
    Reporter().WaitDrawn();
    CVQLock hold(&Reporter().m_DrawLock);
    Mouse(32, 500, 300);
    Mouse(514, 500, 300);
    Mouse(513, 500, 700);  // a click on no handle
    Mouse(514, 500, 700);
    EXPECT_EQ(Reporter().QueuedJobs(), 0);
    Report()["Active"] = 2;
    Mouse(513, 500, 300);
    Mouse(512, 510, 300);
    EXPECT_EQ(Reporter().QueuedJobs(), 0);
    Mouse(514, 510, 300);
    EXPECT_EQ(Reporter().QueuedJobs(), 1);
}

TEST_F(EditTest, AJobDrawsWithTheContextItWasQueuedWith) {
    Reporter().m_fScreenDpi = 96;
    Module()["Scale"] = 2;
    Report()["X"] = 10417;
    Report()["Y"] = 8333;
    Frames()[2]["FrameColor"] = 0x0000FF;
    Picture window(kW, kH);
    const RECT client{0, 0, kW, kH};
    CVQStatus panel = *Ctx();
    Reporter().RenderPage(window.dc, client, &panel);
    Reporter().WaitDrawn();
    {
        CVQLock hold(&Reporter().m_DrawLock);
        Frames()[2]["X1"] = 0.3;
        Reporter().QueuePageDrawing(&panel);
        // The panel rewrites its context while the job waits.
        CVQVar elsewhere;
        panel.m_pCurrVars = &elsewhere;
        panel.m_pParamVars = &elsewhere;
    }
    Reporter().WaitDrawn();
    EXPECT_EQ(PagePixel(297, 300), 0x0000FFu);
}

}  // namespace
}  // namespace reporttest
