// The report of the active area, the default layout and its repair at the
// first drawing, the page services and the sheets that long tables need.

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/core/general_call.h"
#include "app/core/modules/module_library.h"
#include "app/core/root_services.h"
#include "platform/os/text.h"
#include "report_fixture.h"
#include "sdk/tests/quiet_drawer.h"
#include "sdk/vq_general_call.h"

namespace reporttest {
namespace {

TEST_F(ReportTest, EntryAnswersPrintOnlyAndRefusesOtherCommands) {
    EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("Close")), nullptr, Ctx()),
              E_NOTIMPL);
    EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("PreClose")), nullptr, Ctx()),
              E_NOTIMPL);
    // Without a printer or a PDF file a print at once fails and prints nothing.
    CVQParList none;
    EXPECT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("Print")), &none, Ctx()), E_FAIL);
}

// A root's first call registers the report panel as the builder of the
// layout place "Report": sub key 0, the report object, the module's key as owner.
TEST_F(ReportTest, FirstCallRegistersTheReportPanelBuilder) {
    struct Registration {
        std::string name;
        int32_t subKey, kind, owner;
        void* object;
        VQHookProc proc;
    };
    std::vector<Registration> seen;
    const int32_t key = static_cast<int32_t>(GetHash("VQReport"));
    root->Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    root->Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked,
                           [&](VQGeneralCall& c, int32_t& r) {
                               seen.push_back({static_cast<const char*>(c.p1), c.i1, c.i2,
                                               c.p4 ? *static_cast<const int32_t*>(c.p4) : 0,
                                               c.p3, VQPointerAsProc<VQHookProc>(c.p2)});
                               r = 0;
                               return true;
                           });
    // The root's first call again (a new root in the same process).
    EXPECT_EQ(VQEntryPoint(root, key, nullptr, Ctx()), 0);
    root->Calls().Register(VQR_REGISTER_HOOK, VQCallLock::Locked, {});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "Report");
    EXPECT_EQ(seen[0].subKey, 0);
    EXPECT_EQ(seen[0].kind, VQH_BUILDER);
    EXPECT_EQ(seen[0].owner, key);
    EXPECT_EQ(seen[0].object, static_cast<void*>(&Reporter()));
    EXPECT_EQ(seen[0].proc, &CVQReporter::BuildReportPanel);
}

TEST_F(ReportTest, SpectrumAreaGetsItsOwnTitledReport) {
    NewSpectrum();
    EXPECT_EQ(GetReportKey(Ctx()), static_cast<int32_t>(GetHash("Spectrum")));
    EXPECT_STREQ(Report()["Title"].GetString(), "Spectra");
    EXPECT_EQ(Report()["State"].Get(0) & 2, 0);
    EXPECT_STREQ(Data()["Locals"]["VQReport"]["ActTab"].GetString(), "Spectra");
    // A title already set is never overwritten.
    Report()["Title"] = "Wafer layout";
    GetReportKey(Ctx());
    EXPECT_STREQ(Report()["Title"].GetString(), "Wafer layout");
}

TEST_F(ReportTest, MapKindsShareOneReportUnlessModeSeparatesThem) {
    for (const char* kind : {"Score", "Band"}) Data()["Areas"][kind]["Type"] = kind;
    Data()["ActArea"] = static_cast<int32_t>(GetHash("Score"));
    EXPECT_EQ(GetReportKey(Ctx()), static_cast<int32_t>(GetHash("Common")));
    EXPECT_STREQ(Module()["Common"]["Title"].GetString(), "Maps");
    EXPECT_EQ(Module()["Common"]["State"].Get(0) & 2, 2);
    Module()["Mode"] = 2;
    EXPECT_EQ(GetReportKey(Ctx()), static_cast<int32_t>(GetHash("Score")));
    EXPECT_STREQ(Report("Score")["Title"].GetString(), "Scores image");
    Data()["ActArea"] = static_cast<int32_t>(GetHash("Band"));
    GetReportKey(Ctx());
    EXPECT_STREQ(Report("Band")["Title"].GetString(), "Peak fit image");
}

TEST_F(ReportTest, AreaPlacedByAnotherModuleWinsAndTitlesItsReport) {
    NewSpectrum();
    const CVQVar placed = Data()["Locals"]["VQReport"]["Temp"]["Area"]["ProbeP"];
    placed["Type"] = "Particle Table";
    EXPECT_EQ(GetReportKey(Ctx()), static_cast<int32_t>(GetHash("ProbeP")));
    EXPECT_STREQ(Report("ProbeP")["Title"].GetString(), "Particle Table");
    EXPECT_STREQ(Data()["Locals"]["VQReport"]["ActTab"].GetString(), "Particle Table");
}

// An observer of event 35 may hand the report to another key, which then
// gets the title; with no active area there is no report and nothing is
// stored.
TEST_F(ReportTest, AnObserverMayReplaceTheKeyAndNoAreaHasNoReport) {
    struct Observer {
        static int32_t Answer(void* object, int32_t event, int32_t, void* p1, void*, void*, void*, CVQStatus*) {
            if (event == VQEV_REPORT_AREA && p1) {
                *static_cast<int32_t*>(p1) = *static_cast<int32_t*>(object);
                return 1;
            }
            return 0;
        }
    };
    int32_t replacement = static_cast<int32_t>(GetHash("Spectrum"));
    ASSERT_EQ(VQRegisterEventObserver(root, &Observer::Answer, &replacement, Ctx()), 0);
    Data()["Areas"]["Score"]["Type"] = "Score";
    Module()["Mode"] = 2;  // separate map reports
    Data()["ActArea"] = static_cast<int32_t>(GetHash("Score"));
    // The kind is the area's (a map kind), the report the observer's.
    EXPECT_EQ(GetReportKey(Ctx()), replacement);
    EXPECT_STREQ(Report()["Title"].GetString(), "Scores image");
    EXPECT_EQ(Report()["State"].Get(0) & 2, 2);
    EXPECT_FALSE(Report("Score").Exists());
    VQRegisterEventObserver(root, nullptr, nullptr, Ctx());

    Module().Remove(1);
    Data()["ActArea"].Remove(1);
    EXPECT_EQ(GetReportKey(Ctx()), -1);
    EXPECT_FALSE(Module()[-1].Exists());
    EXPECT_EQ(Module().GetSize(), 0);
}

TEST_F(ReportTest, FirstDrawingWritesTheDefaultLayoutWithMargins) {
    NewSpectrum();
    Picture picture(400, 300);
    DrawScreen(picture, 400, 300);
    ASSERT_EQ(Frames().GetSize(), 5);
    struct Expected {
        int32_t type;
        double x1, y1, x2, y2;
    };
    const Expected expected[] = {{4, 0.05, 0.05, 0.95, 0.075},
                                 {5, 0.05, 0.925, 0.95, 0.95},
                                 {0, 0.05, 0.05, 0.95, 0.725},
                                 {2, 0.05, 0.775, 0.475, 0.95},
                                 {1, 0.525, 0.775, 0.95, 0.95}};
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const CVQVar f = Frames()[i];
        EXPECT_EQ(static_cast<int32_t>(f["Type"]), expected[i].type);
        EXPECT_NEAR(static_cast<double>(f["X1"]), expected[i].x1, 1e-12);
        EXPECT_NEAR(static_cast<double>(f["Y1"]), expected[i].y1, 1e-12);
        EXPECT_NEAR(static_cast<double>(f["X2"]), expected[i].x2, 1e-12);
        EXPECT_NEAR(static_cast<double>(f["Y2"]), expected[i].y2, 1e-12);
    }
    EXPECT_EQ(static_cast<int32_t>(Report()["Skip"]), 48);
    EXPECT_EQ(Report()["State"].Get(0) & 1, 1);
    ui::SaveBitmapFile(picture.bitmap, (OutputFolder() / "default_layout_screen.png").string());
}

// A report not initialised yet that holds more than five frames (a report
// file without its "State") gets the default layout over its first five;
// the frames behind them stay and are on paper already at that first
// drawing, so a first print leaves none of them out.
TEST_F(ReportTest, FramesBeyondTheDefaultFiveStayAndAreDrawnAtTheFirstDrawing) {
    NewSpectrum();
    for (int32_t i = 0; i < 5; ++i) AddFrame(9, 0.1, 0.1, 0.2, 0.2, 7);
    const CVQVar beyond = AddFrame(9, 0.25, 0.3, 0.75, 0.6, 0);
    beyond["Mode"] = 1;
    beyond["FrameColor"] = 0x0000FF;
    ASSERT_FALSE(Report()["State"].Get(0) & 1);
    Picture picture(400, 300);
    uint8_t more = 0;
    PageRequest request{&Reporter(), 400, 300, 1, 0, 1, &more, 0, 0, 0, Ctx(), 0.0};
    EXPECT_EQ(DrawReportPage(picture.dc, picture.dc, request), 0);
    EXPECT_EQ(Frames().GetSize(), 6);
    EXPECT_EQ(static_cast<int32_t>(Frames()[0]["Type"]), VQI_FRAME_HEADER);
    EXPECT_DOUBLE_EQ(static_cast<double>(beyond["X1"]), 0.25);
    int32_t red = 0;
    for (int32_t y = 95; y <= 175; ++y)
        for (int32_t x = 99; x <= 101; ++x) red += ui::GetPixel(picture.dc, x, y) == 0x0000FFu;
    EXPECT_GT(red, 0) << "the sixth frame's border";
}

TEST_F(ReportTest, DrawingKeepsFramesOnThePageAndWritesTheCorrection) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    struct Case {
        double x1, x2;
        double wantX1, wantX2;
    };
    const Case cases[] = {{-0.2, 0.5, 0.0, 0.5},
                          {0.97, 0.99, 0.95, 0.99},
                          {0.4, 0.3, 0.4, 0.41},
                          {0.2, 1.3, 0.2, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1);
        const CVQVar f = Frames()[2];
        f["X1"] = c.x1;
        f["X2"] = c.x2;
        Picture picture(200, 150);
        DrawScreen(picture, 200, 150);
        EXPECT_NEAR(static_cast<double>(f["X1"]), c.wantX1, 1e-12);
        EXPECT_NEAR(static_cast<double>(f["X2"]), c.wantX2, 1e-12);
    }
}

// A damaged report (a template file may hold "nan" or "inf") is repaired
// like any other frame off the page: every edge ends on the page.
TEST_F(ReportTest, DrawingRepairsEdgesThatAreNoNumber) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Skip"] = 0;  // header and footer shown
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x1, x2;
        double wantX1, wantX2;
    };
    const Case cases[] = {{nan, 0.5, 0.0, 0.5},   {0.3, nan, 0.3, 0.31}, {nan, nan, 0.0, 0.01},
                          {-inf, inf, 0.0, 1.0},  {inf, -inf, 0.95, 0.96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << " " << c.x2);
        const CVQVar f = Frames()[2];
        f["X1"] = c.x1;
        f["X2"] = c.x2;
        f["Y1"] = c.x1;
        f["Y2"] = c.x2;
        Frames()[1]["Y1"] = -inf;  // the footer's top bounds the content area
        Picture picture(200, 150);
        DrawScreen(picture, 200, 150);
        for (const char* edge : {"X1", "Y1"})
            EXPECT_NEAR(static_cast<double>(f[edge]), c.wantX1, 1e-12) << edge;
        for (const char* edge : {"X2", "Y2"})
            EXPECT_NEAR(static_cast<double>(f[edge]), c.wantX2, 1e-12) << edge;
        EXPECT_DOUBLE_EQ(static_cast<double>(Frames()[1]["Y1"]), 0.0);
    }
}

// The errors the module reports.
class ErrorList final : public IVQMessageService {
public:
    int32_t ReportError(const char*, int32_t, const char* message, CVQStatus*, uint32_t) override {
        errors.emplace_back(message ? message : "");
        return 0;
    }
    int32_t ShowMessage(const void*, CVQStatus*, const void*, uint32_t, int32_t, int32_t, uint32_t,
                        int32_t) override {
        return 0;
    }
    std::vector<std::string> errors;
};

// A paper size on screen whose page could not be one page bitmap (a damaged
// report or template file) is refused with a message, said once for that
// size, and nothing is drawn; a size that fits is drawn as before.
TEST_F(ReportTest, AScreenPageBeyondAPageBitmapIsRefusedAndSaidOnce) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    ErrorList list;
    VQServices services = root->Services();
    IVQMessageService* saved = services.pMessages;
    services.pMessages = &list;
    root->SetServices(services);
    const auto inked = [](const Picture& picture, int32_t w, int32_t h) {
        int32_t n = 0;
        for (int32_t i = 0; i < w * h; ++i) n += (picture.bits[i] & 0xFFFFFF) != 0xFFFFFF;
        return n;
    };
    struct Case {
        int32_t x, y;
        bool drawn;
    } cases[] = {{2000000000, 8267, false}, {1000000, 1000000, false}, {11692, 8267, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
        Report()["X"] = c.x;
        Report()["Y"] = c.y;
        list.errors.clear();
        for (int32_t pass = 0; pass < 2; ++pass) {
            Picture picture(200, 150);
            uint8_t more = 0;
            PageRequest request{&Reporter(), 200, 150, 0, -1, 0, &more, -1, 0, 0, Ctx(), 1.0};
            EXPECT_EQ(DrawReportPage(picture.dc, 0, request), c.drawn ? 0 : E_FAIL);
            EXPECT_EQ(inked(picture, 200, 150) > 0, c.drawn);
        }
        if (c.drawn) {
            EXPECT_TRUE(list.errors.empty());
        } else {
            const std::string said = "The report's paper size of " + std::to_string(c.x) + " x " +
                                     std::to_string(c.y) +
                                     " thousandths of an inch is too large to show on the screen";
            EXPECT_EQ(list.errors, std::vector<std::string>{said});
        }
    }
    services.pMessages = saved;
    root->SetServices(services);
}

// A frame is drawn on its own page only. On paper it gets its border (in its
// "FrameColor", near-black without one) only when its "Mode" asks for one; on
// screen every frame is outlined, the active one in strong blue and the
// others in light blue unless they have a "FrameColor". A frame kind
// without content still gets its border.
TEST_F(ReportTest, BordersFollowTheOutputTheFrameModeAndPage) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    for (int32_t i = 0; i < Frames().GetSize(); ++i) Frames()[i]["Page"] = 7;
    const int32_t hereIndex = Frames().GetSize();
    const CVQVar here = AddFrame(9, 0.25, 0.25, 0.75, 0.5, 0);
    const CVQVar elsewhere = AddFrame(9, 0.25, 0.6, 0.75, 0.9, 1);
    elsewhere["Mode"] = 1;
    for (const CVQVar& f : {here, elsewhere}) f["FrameColor"] = 0x0000FF;
    // Pixels of one colour on a frame's left edge (x0 - 1 ... x0 + 1) from row y0 to y1.
    const auto onEdge = [](Picture& picture, int32_t x0, int32_t y0, int32_t y1, COLORREF c) {
        int32_t found = 0;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0 - 1; x <= x0 + 1; ++x)
                if (ui::GetPixel(picture.dc, x, y) == c) ++found;
        return found;
    };
    struct Case {
        const char* what;
        bool paper, active, ownColour;
        int32_t mode;
        COLORREF want;  // 0: no border
    };
    const Case cases[] = {
        {"paper, no border asked", true, false, true, 0, 0},
        {"paper, own colour", true, false, true, 1, 0x0000FF},
        {"paper, default ink", true, true, false, 1, 0x010101},
        {"screen, active", false, true, false, 0, 0xCD230F},
        {"screen, not active", false, false, false, 0, 0xFFC89B},
        {"screen, own colour", false, false, true, 0, 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        here["Mode"] = c.mode;
        if (c.ownColour)
            here["FrameColor"] = 0x0000FF;
        else
            here["FrameColor"].Remove(1);
        Report()["Active"] = c.active ? hereIndex : 0;
        Picture picture(400, 300);
        uint8_t more = 0;
        // The screen maps the border onto the window, 3 pixels out.
        PageRequest request{&Reporter(), 400, 300, 0, 0, 1, &more, -1, 0, 0, Ctx(), 1.0};
        if (c.paper) request = {&Reporter(), 400, 300, 1, 0, 1, &more, 0, 0, 0, Ctx(), 0.0};
        EXPECT_EQ(DrawReportPage(picture.dc, picture.dc, request), 0);
        const int32_t x = c.paper ? 100 : 97;
        for (COLORREF colour : {COLORREF(0x0000FF), COLORREF(0x010101), COLORREF(0xCD230F),
                                COLORREF(0xFFC89B)}) {
            if (colour == c.want)
                EXPECT_GT(onEdge(picture, x, 80, 145, colour), 0) << std::hex << colour;
            else
                EXPECT_EQ(onEdge(picture, x, 80, 145, colour), 0) << std::hex << colour;
        }
        EXPECT_EQ(onEdge(picture, x, 185, 265, 0x0000FF), 0) << "the frame of page 1";
    }
}

// The report's grey-scale mode ("Mode" bit 0 of the module's parameters)
// switches the drawer to black-and-white output for the borders, and back.
TEST_F(ReportTest, TheGreyScaleModeSetsAndClearsTheDrawersMonoBit) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    // On paper only a frame that asks for a border draws one.
    for (int32_t i = 0; i < Frames().GetSize(); ++i) Frames()[i]["Mode"] = 1;
    Picture picture(400, 300);
    uint8_t more = 0;
    for (const bool paper : {false, true})
        for (const int32_t mode : {1, 0, 3, 2}) {
            SCOPED_TRACE(std::to_string(mode) + (paper ? " paper" : " screen"));
            ModuleParams(Ctx())["Mode"] = mode;
            PageRequest request{&Reporter(), 400, 300, 0, 0, 1, &more, -1, 0, 0, Ctx(), 1.0};
            if (paper) request = {&Reporter(), 400, 300, 1, 0, 1, &more, 0, 0, 0, Ctx(), 0.0};
            ASSERT_EQ(DrawReportPage(picture.dc, picture.dc, request), 0);
            IVQDrawer* drawer = RequestDrawer(Ctx(), picture.dc, picture.dc);
            ASSERT_NE(drawer, nullptr);
            EXPECT_EQ((drawer->m_nPaint & VQPF_MONO) != 0, (mode & 1) != 0);
        }
}

// Header and footer are on every page whatever their "Page", every other
// frame only on its own; a bit of "Skip" hides every frame of its type.
TEST_F(ReportTest, HeaderAndFooterShowOnEveryPageAndSkipHidesEveryFrameOfItsType) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["SizePage"] = 3;
    for (int32_t i = 0; i < Frames().GetSize(); ++i) Frames()[i]["Page"] = 7;
    Frames()[0]["Page"] = 2;
    Frames()[1]["Page"] = 2;
    const CVQVar graphA = AddFrame(VQI_FRAME_GRAPH, 0.1, 0.2, 0.45, 0.5, 1);
    const CVQVar graphB = AddFrame(VQI_FRAME_GRAPH, 0.55, 0.2, 0.9, 0.5, 1);
    const CVQVar other = AddFrame(VQI_FRAME_SPIM, 0.25, 0.6, 0.75, 0.8, 1);
    // Each border in a colour of its own, with its left edge and rows on a 400 x 300 sheet.
    const struct Border {
        CVQVar frame;
        int32_t colour, x, y0, y1;
    } borders[] = {{Frames()[0], 0x123456, 20, 16, 21},
                   {Frames()[1], 0x224466, 20, 279, 283},
                   {graphA, 0x325476, 40, 70, 140},
                   {graphB, 0x426486, 220, 70, 140},
                   {other, 0x527496, 100, 190, 230}};
    for (const Border& b : borders) {
        b.frame["Mode"] = 1;
        b.frame["FrameColor"] = b.colour;
    }
    const struct {
        int32_t page, skip;
        bool shown[5];  // header, footer, both graphs, the other frame
    } cases[] = {
        {0, 0, {true, true, false, false, false}},
        {1, 0, {true, true, true, true, true}},
        {2, 0, {true, true, false, false, false}},
        {1, 1 << VQI_FRAME_GRAPH, {true, true, false, false, true}},
        {1, 16, {false, true, true, true, true}},
        {1, 48 | 1 << VQI_FRAME_SPIM, {false, false, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << ", skip " << c.skip);
        Report()["Skip"] = c.skip;
        Picture picture(400, 300);
        uint8_t more = 0;
        PageRequest request{&Reporter(), 400, 300, 1, c.page, 3, &more, 0, 0, 0, Ctx(), 0.0};
        ASSERT_EQ(DrawReportPage(picture.dc, picture.dc, request), 0);
        for (size_t i = 0; i < std::size(borders); ++i) {
            const Border& b = borders[i];
            int32_t found = 0;
            for (int32_t y = b.y0; y <= b.y1; ++y)
                for (int32_t x = b.x - 1; x <= b.x + 1; ++x)
                    found += ui::GetPixel(picture.dc, x, y) == static_cast<COLORREF>(b.colour);
            EXPECT_EQ(found > 0, c.shown[i]) << "frame " << i;
        }
    }
}

// The active frame on screen is outlined solid with handles on its corners,
// unless it is the header or footer; every other border, and on paper every
// border, is dotted and has no handles.
TEST_F(ReportTest, OnlyTheActiveFrameOnScreenIsSolidAndOnlyABodyFrameHasHandles) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    Report()["Skip"] = 0;  // the header is drawn: 0.05 ... 0.95 by 0.05 ... 0.075
    for (int32_t i = 2; i < Frames().GetSize(); ++i) Frames()[i]["Page"] = 7;
    const int32_t hereIndex = Frames().GetSize();
    AddFrame(9, 0.25, 0.25, 0.75, 0.5, 0)["Mode"] = 1;
    // Pixels of the colour on the straight edge from (x0, y0) to (x1, y1),
    // and in the three pixels square outside the corner (cx, cy) toward
    // the page's top left, where only a corner handle reaches.
    const auto onLine = [](Picture& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           COLORREF c) {
        int32_t found = 0;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) found += ui::GetPixel(picture.dc, x, y) == c;
        return found;
    };
    const auto beyondCorner = [&](Picture& picture, int32_t cx, int32_t cy, COLORREF c) {
        return onLine(picture, cx - 3, cy - 3, cx - 1, cy - 1, c) > 0;
    };
    struct Case {
        const char* what;
        bool paper;
        int32_t active;
        bool hereSolid, hereHandles, headerSolid;
        COLORREF hereColour, headerColour;
    };
    const COLORREF strong = 0xCD230F, light = 0xFFC89B, ink = 0x010101;
    const Case cases[] = {
        {"screen, the frame active", false, hereIndex, true, true, false, strong, light},
        {"screen, the header active", false, 0, false, false, true, light, strong},
        {"paper", true, hereIndex, false, false, false, ink, ink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report()["Active"] = c.active;
        Frames()[0]["Mode"] = 1;
        Picture picture(400, 300);
        uint8_t more = 0;
        PageRequest request{&Reporter(), 400, 300, 0, 0, 1, &more, -1, 0, 0, Ctx(), 1.0};
        if (c.paper) request = {&Reporter(), 400, 300, 1, 0, 1, &more, 0, 0, 0, Ctx(), 0.0};
        ASSERT_EQ(DrawReportPage(picture.dc, picture.dc, request), 0);
        // The frame's left edge, rows 80 ... 145 away from its corners.
        const int32_t x = c.paper ? 100 : 97, top = c.paper ? 75 : 72;
        const int32_t left = onLine(picture, x, 80, x, 145, c.hereColour);
        if (c.hereSolid)
            EXPECT_EQ(left, 66);
        else
            EXPECT_TRUE(left > 10 && left < 60) << left << " pixels of 66: dotted";
        EXPECT_EQ(beyondCorner(picture, x, top, c.hereColour), c.hereHandles);
        // The header's top edge, columns 40 ... 360.
        const int32_t hx = c.paper ? 20 : 17, hy = c.paper ? 15 : 12;
        const int32_t header = onLine(picture, 40, hy, 360, hy, c.headerColour);
        if (c.headerSolid)
            EXPECT_EQ(header, 321);
        else
            EXPECT_TRUE(header > 50 && header < 290) << header << " pixels of 321: dotted";
        EXPECT_FALSE(beyondCorner(picture, hx, hy, c.headerColour)) << "the header has no handles";
    }
}

// While the active frame is dragged, the screen shows guide lines through
// the whole page along the edges that move.
TEST_F(ReportTest, DragGuidesRunThroughThePageAlongTheMovingEdges) {
    NewSpectrum();
    WriteDefaultLayout(Report());
    for (int32_t i = 0; i < Frames().GetSize(); ++i) Frames()[i]["Page"] = 7;
    Report()["Active"] = Frames().GetSize();
    AddFrame(9, 0.25, 0.25, 0.75, 0.5, 0);  // border 97, 72 ... 303, 153 in a 400 x 300 window
    // Strong blue pixels on the guide of each edge, outside the frame.
    const auto guide = [](Picture& picture, int32_t edge) {
        int32_t found = 0;
        for (int32_t t = 0; t <= 60; ++t) {
            const int32_t x = edge == 0 ? 97 : edge == 2 ? 303 : t;
            const int32_t y = edge == 1 ? 72 : edge == 3 ? 153 : t;
            if (ui::GetPixel(picture.dc, x, y) == 0xCD230Fu) ++found;
        }
        return found > 0;
    };
    struct Case {
        int32_t drag;
        bool left, top, right, bottom;
    };
    const Case cases[] = {{0, false, false, false, false}, {1, true, true, false, false},
                          {4, false, false, true, true},   {5, false, true, false, false},
                          {8, false, false, true, false},  {3, true, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag);
        Reporter().m_nDragMode = c.drag;
        Picture picture(400, 300);
        DrawScreen(picture, 400, 300);
        EXPECT_EQ(guide(picture, 0), c.left);
        EXPECT_EQ(guide(picture, 1), c.top);
        EXPECT_EQ(guide(picture, 2), c.right);
        EXPECT_EQ(guide(picture, 3), c.bottom);
    }
    Reporter().m_nDragMode = 0;
}

// Frames other than header and footer are drawn within the content area
// between them (header end + 0.05 ... footer start - 0.05) without their
// stored edges changing; a skipped header or footer leaves the page edge.
TEST_F(ReportTest, FramesLieBetweenHeaderAndFooter) {
    NewSpectrum();
    WriteDefaultLayout(Report());  // header ends at 0.075, footer starts at 0.925
    for (int32_t i = 2; i < Frames().GetSize(); ++i) Frames()[i]["Page"] = 7;
    const CVQVar frame = AddFrame(9, 0.25, 0.0, 0.75, 0.9, 0);
    frame["Mode"] = 1;
    frame["FrameColor"] = 0x0000FF;
    const auto redRow = [](Picture& picture, int32_t y) {
        int32_t found = 0;
        for (int32_t x = 150; x <= 250; ++x)
            if (ui::GetPixel(picture.dc, x, y) == 0x0000FFu) ++found;
        return found > 0;
    };
    struct Case {
        int32_t skip;
        int32_t top, bottom;  // border rows on a 400 x 300 sheet
    };
    const Case cases[] = {{0, 37, 262}, {48, 0, 270}, {16, 0, 262}, {32, 37, 270}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        Report()["Skip"] = c.skip;
        Picture picture(400, 300);
        uint8_t more = 0;
        PageRequest request{&Reporter(), 400, 300, 1, 0, 1, &more, 0, 0, 0, Ctx(), 0.0};
        DrawReportPage(picture.dc, picture.dc, request);
        EXPECT_TRUE(redRow(picture, c.top));
        EXPECT_TRUE(redRow(picture, c.bottom));
        EXPECT_FALSE(redRow(picture, c.top == 0 ? 20 : 10)) << "nothing above the area";
        EXPECT_DOUBLE_EQ(static_cast<double>(frame["Y1"]), 0.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(frame["Y2"]), 0.9);
    }
}

TEST_F(ReportTest, PageServices) {
    NewSpectrum();
    CVQReporter& r = Reporter();
    r.m_fScreenDpi = 96;
    EXPECT_EQ(r.MilsToScreenPixels(11692), 1122);
    EXPECT_EQ(r.MilsToScreenPixels(8267), 794);
    EXPECT_EQ(r.MilsToScreenPixels(-8267), -794);
    // Not yet measured, the resolution is measured at the first use, which
    // the panel and the drawing thread may make at once; both get one answer.
    r.m_fScreenDpi = 0.0;
    int32_t inch[2] = {};
    std::thread other([&] { inch[1] = r.MilsToScreenPixels(1000); });
    inch[0] = r.MilsToScreenPixels(1000);
    other.join();
    EXPECT_GT(r.m_fScreenDpi.load(), 0.0);
    EXPECT_EQ(inch[0], static_cast<int32_t>(r.m_fScreenDpi.load() + 0.5));
    EXPECT_EQ(inch[1], inch[0]);
    r.m_fScreenDpi = 96;
    const int32_t key = GetReportKey(Ctx());
    Report()["X"] = 11692;
    struct Zoom {
        int32_t scale, key, width;
        double want;
    };
    const Zoom zooms[] = {{1, key, 600, 0.5},          {0, key, 600, 0.25}, {2, key, 0, 1.0},
                          {3, key, 600, 600.0 / 1122}, {3, 0, 600, 1.0},    {-1, 0, 0, 0.25}};
    for (const Zoom& z : zooms) {
        Module()["Scale"] = z.scale;
        EXPECT_DOUBLE_EQ(r.PageZoom(Ctx(), z.key, z.width), z.want) << z.scale;
    }
    int32_t count = 0;
    EXPECT_EQ(GetShownPage(key, Ctx(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(Report()["SizePage"].Exists());
    Report()["SizePage"] = 7;
    Report()["ActPage"] = 6;
    EXPECT_EQ(GetShownPage(key, Ctx(), &count), 4);
    EXPECT_EQ(static_cast<int32_t>(Report()["SizePage"]), 5);
    Report()["SizePage"] = 3;
    EXPECT_EQ(GetShownPage(key, Ctx(), &count), 2);
    EXPECT_EQ(static_cast<int32_t>(Report()["ActPage"]), 2);
}

// Counts and pages out of range, as a damaged report file may hold them, are
// brought into range and written back; values in range are left alone.
TEST_F(ReportTest, ShownPageAndPageCountAreKeptInRange) {
    NewSpectrum();
    const int32_t key = GetReportKey(Ctx());
    const struct {
        int32_t size, page;
        int32_t wantCount, wantPage;
        bool sizeWritten, pageWritten;
    } cases[] = {
        {0, 0, 1, 0, true, false},         {-3, 2, 1, 0, true, true},
        {5, -1, 5, 0, false, true},        {3, 3, 3, 2, false, true},
        {2, 1, 2, 1, false, false},        {INT32_MAX, INT32_MIN, 5, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " pages, page " + std::to_string(c.page));
        Report()["SizePage"] = c.size;
        Report()["ActPage"] = c.page;
        const int32_t sizeStamp = Report()["SizePage"].GetStamp();
        const int32_t pageStamp = Report()["ActPage"].GetStamp();
        int32_t count = -1;
        EXPECT_EQ(GetShownPage(key, Ctx(), &count), c.wantPage);
        EXPECT_EQ(count, c.wantCount);
        EXPECT_EQ(GetShownPage(key, Ctx(), nullptr), c.wantPage) << "without a count asked for";
        EXPECT_EQ(static_cast<int32_t>(Report()["SizePage"]), c.sizeWritten ? c.wantCount : c.size);
        EXPECT_EQ(static_cast<int32_t>(Report()["ActPage"]), c.pageWritten ? c.wantPage : c.page);
        EXPECT_EQ(Report()["SizePage"].GetStamp() != sizeStamp, c.sizeWritten);
        EXPECT_EQ(Report()["ActPage"].GetStamp() != pageStamp, c.pageWritten);
    }
    // A report without either node has one page, shows page 0, and keeps
    // both nodes unwritten.
    Report()["SizePage"].Remove(1);
    Report()["ActPage"].Remove(1);
    int32_t pages = -1;
    EXPECT_EQ(GetShownPage(key, Ctx(), &pages), 0);
    EXPECT_EQ(pages, 1);
    EXPECT_FALSE(Report()["SizePage"].Exists());
    EXPECT_FALSE(Report()["ActPage"].Exists());
    // Any scale beyond the table fits the width when a report and a window are given.
    CVQReporter& r = Reporter();
    r.m_fScreenDpi = 96;
    Report()["X"] = 8267;
    Module()["Scale"] = 7;
    EXPECT_DOUBLE_EQ(r.PageZoom(Ctx(), key, 397), 397.0 / 794);
    EXPECT_DOUBLE_EQ(r.PageZoom(Ctx(), key, -5), 1.0 / 794) << "a width below one counts as one";
}

TEST_F(ReportTest, ExtraSheetsFollowTheLongestTableOfEachPage) {
    struct Case {
        int32_t records, groups, rows;
        int32_t want;
    };
    // -1: the frame has no "History" node.
    const Case cases[] = {{45, 2, 10, 2}, {20, 1, 10, 1}, {10, -1, -1, 0},
                          {0, 1, 10, 0},  {25, 0, 0, 24}, {250, 1, 500, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        Data()["Datas"][kDataId].Remove(1);
        NewSpectrum(c.records);
        Frames().Remove(1);
        const CVQVar f = AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9);
        if (c.groups >= 0) {
            f["History"]["X"] = c.groups;
            f["History"]["Y"] = c.rows;
        }
        EXPECT_EQ(CountInformationSheets(f, Ctx()), c.want);
    }
    // Two tables on one page add the sheets of the longer; another page adds its own.
    Data()["Datas"][kDataId].Remove(1);
    NewSpectrum(40);
    Frames().Remove(1);
    AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.5, 0.5)["History"]["Y"] = 20;    // 1 extra
    AddFrame(VQI_FRAME_HISTORY, 0.5, 0.1, 0.9, 0.5);                         // 3 extra
    AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9, 1)["History"]["X"] = 2;  // 1 extra
    AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9, 3);  // beyond the page count
    EXPECT_EQ(CountExtraSheets(1, Ctx()), 3);
    EXPECT_EQ(CountExtraSheets(2, Ctx()), 4);
}

// The frame's mode picks the table it counts: the acquisition table before
// the custom table before the history; without a current data nothing counts.
TEST_F(ReportTest, InformationSheetsCountTheTableTheFrameShows) {
    NewSpectrum(5);
    const CVQVar tables = Data()["Datas"][kDataId]["Tables"];
    for (int32_t i = 0; i < 35; ++i) tables["Acq"][i]["Name"] = "Exposure";
    for (int32_t i = 0; i < 15; ++i) tables["Custom"][i]["Name"] = "Sample";
    Frames().Remove(1);
    const CVQVar f = AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9);
    const struct {
        int32_t mode, want;
    } cases[] = {{0, 0}, {0x1000, 3}, {0x2000, 1}, {0x3000, 3}, {0x0FFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        f["History"]["Mode"] = c.mode;
        EXPECT_EQ(CountInformationSheets(f, Ctx()), c.want);
        EXPECT_EQ(CountExtraSheets(1, Ctx()), c.want);
    }
    f["History"]["Mode"] = 0x1000;
    Data()["ActData"] = -1;
    EXPECT_EQ(CountExtraSheets(1, Ctx()), 0);
    Data()["ActData"].Remove(1);
    EXPECT_EQ(CountExtraSheets(1, Ctx()), 0);
}

// A particle table without the particle analysis module adds no sheets; the
// information table beside it still counts its own.
TEST_F(ReportTest, AParticleTableWithoutItsModuleAddsNoSheets) {
    NewSpectrum(25);
    Frames().Remove(1);
    AddFrame(VQI_FRAME_PARTICLER, 0.1, 0.1, 0.5, 0.5);
    EXPECT_EQ(CountExtraSheets(1, Ctx()), 0);
    AddFrame(VQI_FRAME_HISTORY, 0.5, 0.1, 0.9, 0.5);  // 25 records at 10 a sheet
    EXPECT_EQ(CountExtraSheets(1, Ctx()), 2);
}

// The particle analysis module as the report finds it: it answers
// "GetPrintExtra" with the word the test sets and the result the test sets,
// and notes what the report handed it.
struct ParticleModule final : IVQLibraryLoader {
    static inline int32_t answer = 0, result = 0, preset = -1, kind = 0, calls = 0;
    // What "PrintTable" was handed, and the "next" word it answers.
    static inline int32_t printMode = -1, printPage = -2, printNext = 0, printCalls = 0;
    static inline RECT printRect{};
    static inline bool printDrawer = false;
    static int32_t PrintTable(CVQParList* params) {
        ++printCalls;
        CVQPar* mode = params ? params->FindParam("Mode") : nullptr;
        CVQPar* page = params ? params->FindParam("Page") : nullptr;
        CVQPar* next = params ? params->FindParam("Next") : nullptr;
        CVQPar* rect = params ? params->FindParam("Rect") : nullptr;
        CVQPar* drawer = params ? params->FindParam("Drawer") : nullptr;
        if (!mode || !page || !next || !next->m_pValue || !rect || !rect->m_pValue || !drawer)
            return E_INVALIDARG;
        printMode = mode->m_nValue;
        printPage = page->m_nValue;
        const auto* r = static_cast<const int32_t*>(rect->m_pValue);
        printRect = RECT{r[0], r[1], r[2], r[3]};
        printDrawer = drawer->m_pValue != nullptr;
        *static_cast<int32_t*>(next->m_pValue) = printNext;
        return 0;
    }
    static int32_t Entry(IVQRoot*, int32_t key, CVQParList* params, CVQStatus*) {
        if (key == static_cast<int32_t>(GetHash("PrintTable"))) return PrintTable(params);
        if (key != static_cast<int32_t>(GetHash("GetPrintExtra"))) return 0;
        ++calls;
        CVQPar* extra = params ? params->FindParam("Extra") : nullptr;
        if (!extra || !extra->m_pValue) return E_INVALIDARG;
        kind = extra->m_nKind;
        auto* word = static_cast<int32_t*>(extra->m_pValue);
        preset = *word;
        *word = answer;
        return result;
    }
    void* Open(const std::filesystem::path& file, std::string* error) override {
        if (file.stem() == "VQParticler") return &entry;
        if (error) *error = "no such module here";
        return nullptr;
    }
    void* Symbol(void* library, const char* name) override {
        if (library != &entry || std::string(name) != "VQEntryPoint") return nullptr;
        return reinterpret_cast<void*>(entry);
    }
    VQEntryPointProc entry = &Entry;
};

// A report whose root finds the particle module above.
class ReportWithParticlesTest : public ReportTest {
protected:
    void SetUp() override {
        ui::ensureApplication();
        ResetTreeStateForTests();
        std::filesystem::remove_all(folder);
        const std::filesystem::path modules = folder / "Modules" / "Common" / "Basic";
        std::filesystem::create_directories(modules);
        std::ofstream(modules / "VQParticler.so") << "";
        own.emplace(&loader);
        world = &*own;
        root = &world->Root();
        root->Host().SetBaseFolder(folder);
        ASSERT_EQ(VQEntryPoint(root, static_cast<int32_t>(GetHash("VQReport")), nullptr, Ctx()), 0);
        ParticleModule::answer = ParticleModule::result = ParticleModule::calls = 0;
        ParticleModule::preset = -1;
        ParticleModule::kind = 0;
    }
    ParticleModule loader;
    std::optional<CVQAreaWorld> own;
};

// A particle table adds the sheets its module names, within 0 ... 64, whatever
// the call answers; on a page with an information table the longer decides,
// and each page adds its own.
TEST_F(ReportWithParticlesTest, AParticleTableAddsTheSheetsItsModuleNames) {
    NewSpectrum(25);  // an information table of 10 rows needs 2 extra sheets
    Frames().Remove(1);
    AddFrame(VQI_FRAME_PARTICLER, 0.1, 0.1, 0.5, 0.5);
    const struct {
        int32_t answer, result, want;
    } alone[] = {{5, 0, 5}, {64, 0, 64}, {100, 0, 64}, {-3, 0, 0}, {2, E_FAIL, 2}, {0, 0, 0}};
    for (const auto& c : alone) {
        SCOPED_TRACE(c.answer);
        ParticleModule::answer = c.answer;
        ParticleModule::result = c.result;
        ParticleModule::preset = -1;
        EXPECT_EQ(CountExtraSheets(1, Ctx()), c.want);
        EXPECT_EQ(ParticleModule::preset, 0) << "the word is preset to 0";
        EXPECT_TRUE(ParticleModule::kind & 0x1000) << "the word is passed by address";
    }
    AddFrame(VQI_FRAME_HISTORY, 0.5, 0.1, 0.9, 0.5);
    const struct {
        int32_t answer, particlePage, pages, want;
    } beside[] = {{1, 0, 1, 2}, {4, 0, 1, 4}, {4, 1, 2, 6}, {4, 1, 1, 2}, {4, 2, 2, 2}};
    for (const auto& c : beside) {
        SCOPED_TRACE(testing::Message() << c.answer << " on page " << c.particlePage);
        ParticleModule::answer = c.answer;
        ParticleModule::result = 0;
        Frames()[0]["Page"] = c.particlePage;
        EXPECT_EQ(CountExtraSheets(c.pages, Ctx()), c.want);
    }
    // A frame beyond the page count asks its module nothing.
    ParticleModule::calls = 0;
    Frames()[0]["Page"] = 3;
    EXPECT_EQ(CountExtraSheets(2, Ctx()), 2);
    EXPECT_EQ(ParticleModule::calls, 0);
}

// A particle-table frame hands its module the drawing flags with the
// report's grey-scale bit as bit 1, the frame's rectangle, a drawing
// service and the sheet (-1 on screen); a "next" word set by the module
// asks for another sheet.
TEST_F(ReportWithParticlesTest, AParticleTableIsDrawnByItsModuleSheetBySheet) {
    NewSpectrum();
    const CVQVar frame = Frames()[0];
    frame["Type"] = VQI_FRAME_PARTICLER;
    const struct {
        int32_t mode, flags, sheet, next;
        int32_t wantMode;
        uint8_t wantMore;
    } cases[] = {{0, 0, -1, 0, 0, 7}, {1, 0, -1, 0, 2, 7}, {1, 1, 0, 1, 3, 1}, {4, 1, 2, 0, 1, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " / " << c.flags << " / sheet " << c.sheet);
        Module()["Mode"] = c.mode;
        ParticleModule::printCalls = 0;
        ParticleModule::printNext = c.next;
        Picture picture(400, 300);
        double h = 0, v = 0;
        uint8_t more = 7;
        DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, VQI_FRAME_PARTICLER,
                         RECT{10, 20, 390, 280}, c.flags, &h, &v, &more, c.sheet, 0, 0, Ctx(),
                         c.sheet < 0 ? 1.0 : 0.0);
        ASSERT_EQ(ParticleModule::printCalls, 1);
        EXPECT_EQ(ParticleModule::printMode, c.wantMode);
        EXPECT_EQ(ParticleModule::printPage, c.sheet);
        EXPECT_TRUE(ParticleModule::printDrawer);
        EXPECT_EQ(ParticleModule::printRect.left, 10);
        EXPECT_EQ(ParticleModule::printRect.top, 20);
        EXPECT_EQ(ParticleModule::printRect.right, 390);
        EXPECT_EQ(ParticleModule::printRect.bottom, 280);
        EXPECT_EQ(more, c.wantMore);
    }
}

TEST_F(ReportTest, InformationTableAsksForSheetsUntilTheRecordsEnd) {
    NewSpectrum(25);
    const CVQVar f = AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9);
    Picture picture(600, 400);
    IVQDrawer* drawer = RequestDrawer(Ctx(), picture.dc, 0);
    ASSERT_NE(drawer, nullptr);
    const RECT rect{10, 10, 590, 390};
    for (int32_t sheet : {0, 1, 2}) {
        uint8_t more = 0;
        DrawInformationTable(&more, f, drawer, sheet, Ctx(), rect);
        EXPECT_EQ(more, sheet < 2 ? 1 : 0) << sheet;
    }
    uint8_t more = 0;
    DrawInformationTable(&more, f, drawer, -1, Ctx(), rect);
    EXPECT_EQ(more, 0);
    ui::SaveBitmapFile(picture.bitmap, (OutputFolder() / "information_table_screen.png").string());
}

// Keeps the texts of the table's cells in the order they are drawn: column
// by column, each from its header down.
class LabelRecorder final : public CVQQuietDrawer {
public:
    std::vector<std::string> labels;
    void DrawLabel(int32_t, int32_t, const char* text, uint32_t flags, const char*, double,
                   RECT*) override {
        labels.push_back(flags & VQDL_WIDE
                             ? kestrola::os::utf16ToCp1252(reinterpret_cast<const char16_t*>(text))
                             : std::string(text));
    }
    void TextExtent(const char*, SIZE* size, uint32_t) override {
        if (size) *size = {8, 12};
    }
};

// The cells under the column-th header named header, up to the next header.
std::vector<std::string> Column(const std::vector<std::string>& labels, const std::string& header,
                                int32_t nth = 0) {
    const std::vector<std::string> headers{"Name", "Time", "Value", "User", "Level", "Reason",
                                           "Params"};
    std::vector<std::string> cells;
    bool inside = false;
    for (const std::string& label : labels) {
        const bool isHeader = std::find(headers.begin(), headers.end(), label) != headers.end();
        if (isHeader && inside) break;
        if (inside) cells.push_back(label);
        if (label == header && nth-- == 0) inside = true;
    }
    return cells;
}

std::vector<std::string> Steps(int32_t from, int32_t to) {
    std::vector<std::string> steps;
    char name[32];
    for (int32_t r = from; r <= to; ++r) {
        std::snprintf(name, sizeof name, "Step %02i", r);
        steps.push_back(name);
    }
    return steps;
}

// On screen the newest records, the older ones standing as "..." in the first
// row; on paper sheet after sheet of them, a second group going on where the
// first ends; the acquisition table shows exactly its names and values.
TEST_F(ReportTest, InformationTableShowsTheRecordsOfEachSheet) {
    NewSpectrum(25);
    const CVQVar f = AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9);
    const RECT rect{10, 10, 590, 390};
    const auto draw = [&](int32_t sheet, uint8_t* more = nullptr) {
        LabelRecorder drawer;
        DrawInformationTable(more, f, &drawer, sheet, Ctx(), rect);
        return drawer.labels;
    };
    std::vector<std::string> screen = draw(-1);
    std::vector<std::string> want{"..."};
    for (const std::string& s : Steps(16, 24)) want.push_back(s);
    EXPECT_EQ(Column(screen, "Name"), want);
    EXPECT_EQ(Column(screen, "Params").back(), "24");
    EXPECT_EQ(Column(screen, "Time").size(), 10u);
    EXPECT_TRUE(Column(screen, "User").empty());
    const struct {
        int32_t sheet, from, to;
        uint8_t more;
    } sheets[] = {{0, 0, 9, 1}, {1, 10, 19, 1}, {2, 20, 24, 0}};
    for (const auto& c : sheets) {
        uint8_t more = 0;
        EXPECT_EQ(Column(draw(c.sheet, &more), "Name"), Steps(c.from, c.to)) << c.sheet;
        EXPECT_EQ(more, c.more) << c.sheet;
    }
    f["History"]["X"] = 2;
    f["History"]["Y"] = 5;
    f["History"]["Mode"] = 4 | 32;  // the user shown, the parameters not
    uint8_t more = 0;
    const std::vector<std::string> two = draw(1, &more);
    EXPECT_EQ(Column(two, "Name", 0), Steps(10, 14));
    EXPECT_EQ(Column(two, "Name", 1), Steps(15, 19));
    EXPECT_EQ(Column(two, "User", 1).size(), 0u) << "no user recorded";
    EXPECT_TRUE(Column(two, "Params").empty());
    EXPECT_EQ(more, 1);

    const CVQVar acq = Data()["Datas"][kDataId]["Tables"]["Acq"];
    acq["Expo"]["Name"] = "Exposure";
    acq["Expo"]["Value"] = 2.5;
    acq["Expo"]["Params"] = "never shown";
    f["History"]["X"] = 1;
    f["History"]["Mode"] = 0x1000 | 4;
    const std::vector<std::string> table = draw(-1);
    EXPECT_EQ(table, (std::vector<std::string>{"Name", "Exposure", "Value", "2.5"}));
}

TEST_F(ReportTest, ParameterListCollectsStandardNamesAndDataEntries) {
    const int32_t id = NewSpectrum();
    const CVQVar acq = Data()["Datas"][id]["Tables"]["Acq"];
    acq["Expo"]["Name"] = "Exposure (s)";
    acq["Expo"]["Value"] = 2.5;
    Data()["Datas"][id]["Tables"]["Custom"]["Wafer"]["Name"] = "Wafer";
    Data()["Datas"][id]["Tables"]["Custom"]["Wafer"]["Value"] = 7;
    const int32_t key = GetReportKey(Ctx());
    CollectReportParameters(key, Ctx());
    const CVQVar ids = Report()["TableIDs"];
    ASSERT_EQ(ids.GetSize(), 17);
    EXPECT_STREQ(ids[0].GetString(), "Title");
    EXPECT_STREQ(ids["Expo"].GetString(), "Exposure (s)");
    EXPECT_STREQ(ids[16].GetString(), "Wafer");
    EXPECT_EQ(Report()["Use"]["Expo"].Get(0), 1);
    EXPECT_EQ(Report()["Use"]["Wafer"].Get(0), 0);
    EXPECT_EQ(static_cast<int32_t>(Report()["TableSize"][0]), 2);
    EXPECT_EQ(static_cast<int32_t>(Report()["TableSize"][1]), 5);
    // Labels compare by name key: one that differs only in letter case is
    // not copied again, another one is.
    acq["Expo"]["Name"] = "EXPOSURE (S)";
    const int32_t stamp = ids["Expo"].GetStamp();
    CollectReportParameters(key, Ctx());
    EXPECT_STREQ(ids["Expo"].GetString(), "Exposure (s)");
    EXPECT_EQ(ids["Expo"].GetStamp(), stamp);
    acq["Expo"]["Name"] = "Exposure (ms)";
    CollectReportParameters(key, Ctx());
    EXPECT_STREQ(ids["Expo"].GetString(), "Exposure (ms)");
    EXPECT_EQ(ids[3].GetID(), static_cast<int32_t>(GetHash("Expo"))) << "copied in its place";
}

// A data's table entry without a label of its own takes nothing from the
// list: a standard row keeps its label and place, an unlisted entry is not
// added (it would have no label to show).
TEST_F(ReportTest, ATableEntryWithoutANameKeepsTheListedLabel) {
    const int32_t id = NewSpectrum();
    const CVQVar tables = Data()["Datas"][id]["Tables"];
    tables["Acq"]["Expo"]["Value"] = 2.5;
    tables["Acq"]["Laser"]["Name"] = "Laser (nm)";
    tables["Custom"]["Wafer"]["Value"] = 7;
    const int32_t key = GetReportKey(Ctx());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        CollectReportParameters(key, Ctx());
        const CVQVar ids = Report()["TableIDs"];
        ASSERT_EQ(ids.GetSize(), 16);
        EXPECT_STREQ(ids[3].GetString(), "Expo");
        EXPECT_EQ(ids[3].GetID(), static_cast<int32_t>(GetHash("Expo")));
        EXPECT_STREQ(ids[5].GetString(), "Laser (nm)");
        EXPECT_FALSE(ids["Wafer"].Exists());
        EXPECT_EQ(Report()["Use"]["Expo"].Get(0), 1);
    }
}

// Counts the cells a table draws and whether each lies in the frame.
class CellCounter final : public CVQQuietDrawer {
public:
    explicit CellCounter(const RECT& frame) : m_Frame(frame) {}
    int64_t cells = 0, outside = 0;
    int32_t ValueToPixel(double, int32_t) override { return 0; }
    double PixelToValue(int32_t, int32_t) override { return 0; }
    void DrawBox(double l, double t, double r, double b, uint32_t) override {
        ++cells;
        if (l < m_Frame.left || r > m_Frame.right || t < m_Frame.top || b > m_Frame.bottom ||
            l > r || t > b)
            ++outside;
    }
    void TextExtent(const char*, SIZE* size, uint32_t) override {
        if (size) *size = {8, 12};
    }

private:
    RECT m_Frame;
};

// The grid's sizes are the user's numbers: any of them draws a grid inside
// the frame, in bounded time. 2 x 5 is 20 cells; a grid finer than the frame's
// pixels has a column per pixel across and a row per pixel down; huge counts
// overflowed the cell positions and drew far outside the frame.
TEST_F(ReportTest, ParameterTableSizesOfAnyValueDrawInsideTheFrame) {
    NewSpectrum();
    const CVQVar f = AddFrame(VQI_FRAME_PARAMS, 0.1, 0.1, 0.9, 0.9);
    const int32_t key = GetReportKey(Ctx());
    const struct {
        int32_t pairs, rows;
        int64_t cells;
    } cases[] = {{2, 5, 20},
                 {0, 5, 0},
                 {3, -1, 0},
                 {40, 7, 80 * 7},
                 {5000000, 1, 1000},
                 {1, 2000000000, 2 * 400},
                 {2147483647, 2147483647, 1000 * 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pairs << " x " << c.rows);
        Report()["TableSize"][0] = c.pairs;
        Report()["TableSize"][1] = c.rows;
        const RECT rect{100, 50, 1100, 450};
        CellCounter drawer(rect);
        DrawParameterTable(Ctx(), key, f, &drawer, rect);
        EXPECT_EQ(drawer.cells, c.cells);
        EXPECT_EQ(drawer.outside, 0);
    }
}

}  // namespace
}  // namespace reporttest

namespace reporttest {
namespace {

// Grid sizes read from a report file are held to what the frame can show,
// a cell at least a pixel: a table of a billion pairs and rows draws its
// grid over the frame at once instead of a billion billion cells.
TEST_F(ReportTest, AParameterTableFinerThanItsFrameDrawsOnePixelCells) {
    NewSpectrum();
    const CVQVar f = AddFrame(VQI_FRAME_PARAMS, 0.1, 0.1, 0.9, 0.9);
    Report()["TableSize"][0] = 1000000000;
    Report()["TableSize"][1] = 1000000000;
    Picture picture(80, 60);
    IVQDrawer* drawer = RequestDrawer(Ctx(), picture.dc, 0);
    ASSERT_NE(drawer, nullptr);
    const RECT rect{10, 10, 70, 50};
    DrawParameterTable(Ctx(), GetReportKey(Ctx()), f, drawer, rect);
    int32_t inked = 0;
    for (int32_t y = rect.top + 1; y < rect.bottom - 1; ++y)
        for (int32_t x = rect.left + 1; x < rect.right - 1; ++x)
            inked += (ui::GetPixel(picture.dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(inked, (rect.right - rect.left - 2) * (rect.bottom - rect.top - 2) / 2);
}

}  // namespace
}  // namespace reporttest

namespace reporttest {
namespace {

// Everything an information table draws: its cells, its labels with their
// places and flags, and the styles it selects and restores.
class TableRecorder final : public CVQQuietDrawer {
public:
    struct Label {
        int32_t x, y;
        std::string text;
        uint32_t flags;
    };
    std::vector<RECT> boxes;
    std::vector<Label> labels;
    std::vector<std::string> styles;  // "select <kind> <default>" / "restore <kind>"
    void DrawBox(double l, double t, double r, double b, uint32_t flags) override {
        EXPECT_EQ(flags, 0x10003u);
        boxes.push_back(RECT{static_cast<int32_t>(l), static_cast<int32_t>(t),
                             static_cast<int32_t>(r), static_cast<int32_t>(b)});
    }
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags, const char*, double,
                   RECT*) override {
        labels.push_back({x, y,
                          flags & VQDL_WIDE ? kestrola::os::utf16ToCp1252(
                                                  reinterpret_cast<const char16_t*>(text))
                                            : std::string(text),
                          flags});
    }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t colour, int32_t, int32_t, uint32_t kind,
                        void**) override {
        styles.push_back("select " + std::to_string(kind) + " " + std::to_string(colour));
        return 0;
    }
    void RestoreStyle(uint32_t kind, HGDIOBJ, void*) override {
        styles.push_back("restore " + std::to_string(kind));
    }
    void TextExtent(const char*, SIZE* size, uint32_t) override {
        if (size) *size = {8, 12};  // indent 3
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Label& l : labels) texts.push_back(l.text);
        return texts;
    }
};

// The grid: the default three history columns of a header and ten rows, the
// sizes held to 1 ... 10 groups and 1 ... 100 rows, no grid at all when no
// field is shown, cells placed in integer steps of the frame, headers centred
// and values from the cell's left edge.
TEST_F(ReportTest, InformationTableGridFollowsItsSettings) {
    NewSpectrum(3);
    const CVQVar f = AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9);
    const RECT rect{10, 10, 590, 390};
    const auto draw = [&]() {
        TableRecorder drawer;
        DrawInformationTable(nullptr, f, &drawer, -1, Ctx(), rect);
        return drawer;
    };
    TableRecorder plain = draw();
    ASSERT_EQ(plain.boxes.size(), 3u * 11u);
    const std::vector<std::string> texts = plain.Texts();
    EXPECT_EQ(texts, (std::vector<std::string>{"Name", "Step 00", "Step 01", "Step 02", "Time",
                                               "12.05.2026 10:00", "12.05.2026 10:00",
                                               "12.05.2026 10:00", "Params", "0", "1", "2"}));
    // Column 1, row 1: (10 + 580 / 3, 10 + 380 / 11) - (10 + 1160 / 3, 10 + 760 / 11).
    const RECT cell = plain.boxes[11 + 1];
    EXPECT_EQ(cell.left, 203);
    EXPECT_EQ(cell.top, 44);
    EXPECT_EQ(cell.right, 396);
    EXPECT_EQ(cell.bottom, 79);
    const TableRecorder::Label& header = plain.labels[4];  // "Time"
    EXPECT_EQ(header.x, (203 + 396) / 2);
    EXPECT_EQ(header.flags & ~VQDL_WIDE, VQDL_CENTRE | VQDL_MIDDLE);
    const TableRecorder::Label& value = plain.labels[5];
    EXPECT_EQ(value.x, 203 + 3);
    EXPECT_EQ(value.y, (44 + 79) / 2);
    EXPECT_EQ(value.flags & ~VQDL_WIDE, VQDL_FIT | VQDL_MIDDLE);
    EXPECT_EQ(plain.styles, (std::vector<std::string>{"select 0 65793", "select 2 65793",
                                                      "restore 2", "restore 0"}));

    const struct {
        int32_t x, y, mode;
        size_t boxes;
    } cases[] = {
        {0, 500, 0, 3u * 101u},       // held to 1 group of 100 rows
        {11, 0, 0, 10u * 3u * 2u},    // 10 groups of 1 row
        {2, 5, 0x23, 0u},             // no field shown: nothing drawn
        {2, 5, 0x23 | 0x1000, 4u * 6u},  // the acquisition table: name and value
        {1, 4, 4 | 8 | 16, 6u * 5u},  // all six fields
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " mode " << c.mode);
        f["History"]["X"] = c.x;
        f["History"]["Y"] = c.y;
        f["History"]["Mode"] = c.mode;
        const TableRecorder drawn = draw();
        EXPECT_EQ(drawn.boxes.size(), c.boxes);
        if (c.boxes == 0) {
            EXPECT_TRUE(drawn.labels.empty());
            EXPECT_TRUE(drawn.styles.empty());
        }
    }
}

// A frame as wide or as high as the page's pixel range allows, or one at
// its very end (a report whose frame lies far off its page), still gets its
// cells in order inside it, the last one ending at its edge, and its texts
// inside their cells.
TEST_F(ReportTest, InformationTableCellsStayInsideAFrameOfAnySize) {
    NewSpectrum(3);
    const CVQVar f = AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9);
    f["History"]["X"] = 10;
    f["History"]["Y"] = 100;
    constexpr int32_t kFar = 1 << 30;
    for (const RECT rect :
         {RECT{-kFar, 0, kFar, 1100}, RECT{0, -kFar, 600, kFar}, RECT{kFar, kFar, kFar, kFar}}) {
        SCOPED_TRACE(testing::Message() << rect.left << ", " << rect.top);
        TableRecorder drawer;
        DrawInformationTable(nullptr, f, &drawer, -1, Ctx(), rect);
        ASSERT_EQ(drawer.boxes.size(), 30u * 101u);
        const auto outside =
            std::find_if(drawer.boxes.begin(), drawer.boxes.end(), [&](const RECT& cell) {
                return cell.left < rect.left || cell.left > cell.right || cell.right > rect.right ||
                       cell.top < rect.top || cell.top > cell.bottom || cell.bottom > rect.bottom;
            });
        EXPECT_EQ(outside - drawer.boxes.begin(), drawer.boxes.end() - drawer.boxes.begin())
            << "the first cell out of place";
        const auto astray =
            std::find_if(drawer.labels.begin(), drawer.labels.end(), [&](const auto& label) {
                // A value starts an indent (3 here) past its cell's left edge.
                return label.x < rect.left || label.x > int64_t{rect.right} + 3 ||
                       label.y < rect.top || label.y > rect.bottom;
            });
        EXPECT_EQ(astray - drawer.labels.begin(), drawer.labels.end() - drawer.labels.begin())
            << "the first text out of its cell";
        EXPECT_EQ(drawer.boxes.back().right, rect.right);
        EXPECT_EQ(drawer.boxes.back().bottom, rect.bottom);
    }
}

// The table read by the mode's bits 12 and 13, the data by the call's data
// override before "ActData", and each value by its node's type; a level is
// shown by its name.
TEST_F(ReportTest, InformationTableShowsTheValuesOfTheChosenTable) {
    NewSpectrum(0);
    const int32_t other = NewSpectrum(0, kDataId + 1);
    const CVQVar tables = Data()["Datas"][other]["Tables"];
    tables["Acq"][0]["Name"] = "Exposure";
    tables["Acq"][0]["Value"] = 2.5;
    tables["Custom"][0]["Name"] = u"Wafer \u00b5";
    tables["Custom"][0]["Value"] = 7;
    const CVQVar record = tables["History"][0];
    record["Name"] = "Fit";
    record["Value"] = "12.05.2026 10:00";
    record["User"] = u"Maria";
    record["Level"] = 2;
    record["Reason"] = 1.25;
    SetValues(record["Params"], {1.0f, 2.0f});  // a block, no text: an empty cell
    Data()["ActData"] = kDataId;
    Ctx()->m_nCurrData = other;
    const CVQVar f = AddFrame(VQI_FRAME_HISTORY, 0.1, 0.1, 0.9, 0.9);
    f["History"]["Y"] = 1;
    const auto texts = [&](int32_t mode) {
        f["History"]["Mode"] = mode;
        TableRecorder drawer;
        DrawInformationTable(nullptr, f, &drawer, -1, Ctx(), RECT{0, 0, 600, 100});
        return drawer.Texts();
    };
    const char16_t* level = nullptr;
    root->RootCall(VQR_LEVEL_NAME, Ctx(), 3, 0, &level, nullptr, nullptr, nullptr);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(texts(4 | 8 | 16),
              (std::vector<std::string>{"Name", "Fit", "Time", "12.05.2026 10:00", "User", "Maria",
                                        "Level", kestrola::os::utf16ToCp1252(level), "Reason",
                                        "1.25", "Params"}));
    // A level at the integer's ends: the lowest has a successor and a name;
    // the highest has none (a damaged record) and leaves its cell empty.
    const char16_t* lowest = nullptr;
    root->RootCall(VQR_LEVEL_NAME, Ctx(), std::numeric_limits<int32_t>::min() + 1, 0, &lowest,
                   nullptr, nullptr, nullptr);
    ASSERT_NE(lowest, nullptr);
    const std::string lowestName = kestrola::os::utf16ToCp1252(lowest);
    record["Level"] = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(texts(1 | 2 | 8 | 32), (std::vector<std::string>{"Level", lowestName}));
    record["Level"] = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(texts(1 | 2 | 8 | 32), (std::vector<std::string>{"Level"}));
    record["Level"] = 2;
    EXPECT_EQ(texts(0x1000 | 0x2000 | 1),
              (std::vector<std::string>{"Name", "Exposure", "Value", "2.5"}));
    EXPECT_EQ(texts(0x2000 | 2 | 4),
              (std::vector<std::string>{"Name", "Wafer \xb5", "Value", "7"}));
    Ctx()->m_nCurrData = 0;
    EXPECT_EQ(texts(0x1000), (std::vector<std::string>{"Name", "Value"}));  // ActData: no records
}

// A parameter table fills its pairs row by row with the shown entries only:
// the user's label over the default one, the acquisition value before the
// custom one, integers without decimals; entries past the grid are left
// out, and cells past the list stay empty outlines.
TEST_F(ReportTest, AParameterTableShowsTheShownEntriesPairByPair) {
    const int32_t id = NewSpectrum();
    const CVQVar tables = Data()["Datas"][id]["Tables"];
    tables["Acq"]["Expo"]["Value"] = 2.5;
    tables["Acq"]["Accum"]["Value"] = 3;
    tables["Acq"]["Laser"]["Value"] = 633;
    tables["Acq"]["Grating"]["Name"] = "Grating";  // no value of its own here
    tables["Custom"]["Grating"]["Value"] = "600 gr/mm";
    tables["Custom"]["Accum"]["Value"] = 99;
    const int32_t key = GetReportKey(Ctx());
    const CVQVar f = AddFrame(VQI_FRAME_PARAMS, 0.1, 0.1, 0.9, 0.9);
    CollectReportParameters(key, Ctx());
    const CVQVar ids = Report()["TableIDs"];
    for (int32_t i = 0; i < ids.GetSize(); ++i) Report()["Use"][ids[i].GetID()] = 0;
    for (const char* shown : {"Expo", "Accum", "Grating", "Sample"}) Report()["Use"][shown] = 1;
    Report()["Use"]["Laser"] = 2;  // bit 0 clear: hidden, leaves no gap
    Report()["Names"]["Accum"] = u"Accumulations";
    const struct {
        int32_t pairs, rows;
        std::vector<std::string> texts;
    } cases[] = {
        {1, 3, {"Expo", "2.5", "Accumulations", "3", "Grating", "600 gr/mm"}},
        {2, 3, {"Expo", "2.5", "Accumulations", "3", "Grating", "600 gr/mm", "Sample"}},
        {2, 1, {"Expo", "2.5", "Accumulations", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pairs << " x " << c.rows);
        Report()["TableSize"][0] = c.pairs;
        Report()["TableSize"][1] = c.rows;
        TableRecorder drawer;
        const RECT rect{0, 0, 400 * c.pairs, 30 * c.rows};
        DrawParameterTable(Ctx(), key, f, &drawer, rect);
        EXPECT_EQ(drawer.Texts(), c.texts);
        EXPECT_EQ(drawer.boxes.size(), static_cast<size_t>(2 * c.pairs * c.rows));
        ASSERT_FALSE(drawer.labels.empty());
        const TableRecorder::Label& first = drawer.labels[0];
        EXPECT_EQ(first.x, 3);  // the inset: a quarter of the height of "A"
        EXPECT_EQ(first.y, 15);
        EXPECT_EQ(first.flags, 0x80808u);
        if (c.rows > 1) {
            EXPECT_EQ(drawer.labels[2 * c.pairs].y, 45);  // the second row
        }
    }
    // Without current data the names stay and every value cell is empty.
    Data()["ActData"] = id + 100;
    Report()["TableSize"][0] = 1;
    Report()["TableSize"][1] = 3;
    TableRecorder drawer;
    DrawParameterTable(Ctx(), key, f, &drawer, RECT{0, 0, 400, 90});
    EXPECT_EQ(drawer.Texts(), (std::vector<std::string>{"Expo", "Accumulations", "Grating"}));
}

}  // namespace
}  // namespace reporttest
