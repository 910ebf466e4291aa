// The peak tool and the peak drawing's hot spots through a stand-in drawer
// with a plain linear mapping, the peak commands of the table and the menu,
// and the peak table's copy text.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "modules/common/basic/VQBander/peaker.h"
#include "modules/common/basic/VQBander/tests/bander_fixture.h"
#include "modules/common/basic/VQBander/tests/commands/allocation_limit.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/testing/module_dialog_answers.h"
#include "platform/ui/testing/offscreen_application.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

// Values 200 ... 360 across pixels 50 ... 690, intensities 0 ... 150 up pixels 320 ... 20.
class StandInDrawer final : public IVQDrawer {
public:
    StandInDrawer() {
        m_rcPlot = {50, 20, 690, 320};
        m_nItem = VQIF_ACTIVE_DATA | VQIF_ACTIVE_AREA;
    }
    // Pixels past the 32-bit range stop at its ends, as the program's drawer does.
    int32_t ValueToPixel(double value, int32_t axis) override {
        const double pixel = axis == VQ_AXIS_X ? 50 + (value - 200) * 4 : 320 - value * 2;
        return static_cast<int32_t>(std::lround(std::clamp(pixel, -2147483648.0, 2147483647.0)));
    }
    double PixelToValue(int32_t pixel, int32_t axis) override {
        return axis == VQ_AXIS_X ? 200 + (pixel - 50) / 4.0 : (320 - pixel) / 2.0;
    }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        boxes.push_back({x1, y1, flags, x2, y2});
    }
    int32_t DrawCurve(POINT* points, float*, int32_t count, double, uint32_t) override {
        curves.emplace_back(points, points + count);
        return 0;
    }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t defColour, int32_t, int32_t, uint32_t,
                        void**) override {
        colours.push_back(defColour);
        return 0;
    }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override {}
    int32_t AxisSpan(CVQVar*, POINT** points, int32_t* count) override {
        span.clear();
        for (int32_t x = 50; x <= 690; x += 2) span.push_back({x, 0});
        *points = span.data();
        *count = static_cast<int32_t>(span.size());
        return *count;
    }
    int32_t DrawShape(int32_t kind, int32_t c, double x1, double y1, double x2,
                      double y2) override {
        bool hit = true;
        if ((kind & 0xFFFF) == VQDS_BOX_MOVE)
            hit = m_ptMouse.x >= x1 - 3 && m_ptMouse.x <= x2 + 3 && m_ptMouse.y >= y1 - 3 &&
                  m_ptMouse.y <= y2 + 3;
        if ((kind & 0xFFFF) == VQDS_POINT) {
            const double dx = m_ptMouse.x - ValueToPixel(x1, 0),
                         dy = m_ptMouse.y - ValueToPixel(y1, 1);
            hit = dx * dx + dy * dy <= 9;
        }
        if (hit && (kind & 0xFFFF) == VQDS_ANY) cursor = c;
        return hit ? 1 : 0;
    }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    // A vertical label of 6 pixels per character standing on (x, y).
    void DrawLabel(int32_t x, int32_t y, const char* text, uint32_t flags, const char*, double,
                   RECT* rect) override {
        labels.push_back({text, flags});
        labelRows.push_back(y);
        const auto w = static_cast<int32_t>(std::string(text).size()) * 6;
        if (rect) *rect = {x - 5, y - w, x + 5, y};
    }
    void TextExtent(const char* text, SIZE* size, uint32_t) override {
        *size = {static_cast<int32_t>(std::string(text).size()) * 6, 12};
    }
    void Event(uint32_t message, int32_t x, int32_t y) {
        m_nMouseMsg = message;
        m_ptMouse = {x, y};
    }

    struct Box {
        double x, y;
        uint32_t flags;
        double x2 = 0, y2 = 0;
    };
    std::vector<POINT> span;
    std::vector<Box> boxes;
    std::vector<std::vector<POINT>> curves;
    std::vector<int32_t> colours;
    std::vector<std::pair<std::string, uint32_t>> labels;
    std::vector<int32_t> labelRows;
    int32_t cursor = -1;
};

class PeakTool : public Bander {
protected:
    PeakTool() {
        VQEntryPoint(&root, static_cast<int32_t>(GetHash("VQBander")), nullptr, gui);
        VQRegisterEventObserver(&root, Observe, this, gui);
        id = NewSpectrum();
        area = Data()["Areas"]["A"];
        area["ActTool"] = static_cast<int32_t>(GetHash("Peak"));
        drawer.m_Area = area;
        // Heights and widths stay as placed: a click gives the peak the mouse's
        // height and the initial width.
        Params()["FitMode"] = 0x104;
    }
    static int32_t Observe(void* object, int32_t event, int32_t, void* answer, void*, void* p3,
                           void* p4, CVQStatus*) {
        auto* self = static_cast<PeakTool*>(object);
        if (event == 32 && self->refuse && answer) *static_cast<int32_t*>(answer) = -1;
        if (event == 32)
            self->events.push_back(std::string(static_cast<const char*>(p3)) + ":" +
                                   static_cast<const char*>(p4));
        return 0;
    }
    CVQVar Table() { return Data()["Datas"][id]["Peaks"]["Table"]; }
    CVQVar Path() { return Data()["Datas"][id]; }
    void Draw() {
        CVQVar path = Path();
        drawer.curves.clear();
        drawer.labels.clear();
        drawer.labelRows.clear();
        ASSERT_EQ(DrawPeaks(&Peaker(), reinterpret_cast<intptr_t>(&path),
                            reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui),
                  0);
    }
    int32_t Mouse(uint32_t message, int32_t x, int32_t y) {
        drawer.Event(message, x, y);
        CVQVar path = Path();
        return EditPeakWithMouse(&Peaker(), reinterpret_cast<intptr_t>(&path),
                                 reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui);
    }
    // A press, moves through the given points and the release at the last.
    void Drag(int32_t x, int32_t y, std::initializer_list<POINT> moves) {
        ASSERT_EQ(Mouse(0x201, x, y), 0);
        for (const POINT& p : moves) ASSERT_EQ(Mouse(0x200, p.x, p.y), 0);
        const POINT last = moves.size() ? *(moves.end() - 1) : POINT{x, y};
        ASSERT_EQ(Mouse(0x202, last.x, last.y), 0);
    }
    int32_t EditSteps() {
        int32_t n = 0;
        for (const std::string& e : events) n += e == "Peaks:Edit:Start";
        return n;
    }

    int32_t id = 0;
    CVQVar area;
    StandInDrawer drawer;
    std::vector<std::string> events;
    bool refuse = false;
};

TEST_F(PeakTool, ClicksAddPeaksAtTheMouseWithOneUndoStepEach) {
    Draw();  // no peaks: nothing drawn, no labels
    Drag(250, 120, {});
    ASSERT_EQ(Table().GetSize(), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["p"]), 250.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["a"]), 100.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["w"]), 10.0);  // "InitW"
    EXPECT_EQ(Table()[0]["Formula"].GetString().c_str(),
              std::string("Gauss()"));  // the starting shape
    EXPECT_EQ(EditSteps(), 1);

    Params()["PeakShape"] = 1;
    Draw();  // records the first peak's label
    ASSERT_EQ(Peaker().m_nLabels, 1);
    Drag(450, 220, {});  // x 300, y 50, away from the first label
    ASSERT_EQ(Table().GetSize(), 2);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[1]["p"]), 300.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[1]["a"]), 50.0);
    EXPECT_EQ(Table()[1]["Formula"].GetString().c_str(), std::string("Gauss()"));
    EXPECT_EQ(EditSteps(), 2);
    EXPECT_EQ(static_cast<int32_t>(Path()["AppoxPeaks"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["Active"]), 1);

    // With the labels hidden every press places a new peak, even on a label.
    area["Peaks"]["Mode"] = 0x1;
    Peaker().m_nLabels = 2;
    const RECT label = Peaker().m_Labels[0];
    Drag((label.left + label.right) / 2, (label.top + label.bottom) / 2, {});
    EXPECT_EQ(Table().GetSize(), 3);
    EXPECT_EQ(EditSteps(), 3);
}

// A press beside the labels places a new peak even when the last drawing
// recorded fewer labels than the data has peaks (a peak found since then):
// the peaks already there keep their place and height.
TEST_F(PeakTool, APressBesideTheLabelsOfAnOlderDrawingPlacesANewPeak) {
    Params()["PeakShape"] = 1;
    Drag(250, 120, {});  // p 250, a 100
    Draw();
    ASSERT_EQ(Peaker().m_nLabels, 1);
    Drag(450, 220, {});  // p 300, a 50, not drawn yet
    ASSERT_EQ(Table().GetSize(), 2);
    const int32_t steps = EditSteps();
    Drag(570, 160, {});  // x 330, y 80, away from the recorded label
    ASSERT_EQ(Table().GetSize(), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[1]["p"]), 300.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[1]["a"]), 50.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[2]["p"]), 330.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[2]["a"]), 80.0);
    EXPECT_EQ(EditSteps(), steps + 1);
    EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["Active"]), 2);
}

TEST_F(PeakTool, DragsMoveAPeakByItsLabelAndChangeItsWidthOnItsCurve) {
    Params()["PeakShape"] = 1;
    Drag(250, 120, {});  // p 250, a 100, w 10
    Table()[0]["w"] = 16.0;
    Draw();
    ASSERT_EQ(Peaker().m_nLabels, 1);
    ASSERT_GT(Peaker().m_nCurve, 100);  // the active peak's curve is kept for the hit test

    // Move: press on the label, drag 25 pixels right (6.25 units) and 20 up (10 units).
    const RECT label = Peaker().m_Labels[0];
    const POINT on{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
    Drag(on.x, on.y, {{on.x + 10, on.y - 5}, {on.x + 25, on.y - 20}});
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["p"]), 256.25);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["a"]), 110.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["w"]), 16.0);
    EXPECT_EQ(Table().GetSize(), 1);
    EXPECT_EQ(EditSteps(), 1);  // moving an existing peak makes no undo step

    // Width: press on the curve's flank (a point of the drawn curve away from its top).
    Draw();
    const int32_t nearest = Peaker().m_nCurveNearest;
    const POINT flank = Peaker().m_Curve[nearest + 6];  // 12 pixels right of the top
    Drag(flank.x, flank.y, {{flank.x + 25, flank.y}});
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["w"]), 22.25);  // 16 + 6.25
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["p"]), 256.25);
    EXPECT_EQ(drawer.cursor, 5);
    // Dragging left of the press by more than the width ends at the smallest width.
    Draw();
    const POINT again = Peaker().m_Curve[Peaker().m_nCurveNearest + 6];
    Drag(again.x, again.y, {{again.x - 200, again.y}});
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["w"]), 0.01);
    EXPECT_EQ(Table().GetSize(), 1);
}

// A press on the active peak's curve beside its top: "FitMode" bit 0x100
// keeps the height (no move by the top), bit 0x4 allows width changes on the
// whole curve; with neither the press places a new peak.
TEST_F(PeakTool, TheFitModeBitsDecideWhatAPressOnTheCurveGrabs) {
    Params()["PeakShape"] = 1;
    enum Grab { kMoves, kWidens, kPlacesNew };
    const struct {
        int32_t mode;
        Grab grab;
    } cases[] = {{0x4, kMoves}, {0x104, kWidens}, {0x100, kPlacesNew}, {0, kPlacesNew}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Path()["Peaks"].Remove(1);
        Params()["FitMode"] = 0x104;
        Drag(250, 120, {});  // p 250, a 100, w 10
        Table()[0]["w"] = 16.0;
        Params()["FitMode"] = c.mode;
        Draw();
        ASSERT_GT(Peaker().m_nCurve, 100);
        const POINT top = Peaker().m_Curve[Peaker().m_nCurveNearest];
        const POINT press{top.x + 9, top.y};  // beside the label, within the label's width
        Drag(press.x, press.y, {{press.x + 25, press.y - 20}});
        const CVQVar peak = Table()[0];
        switch (c.grab) {
            case kMoves:
                EXPECT_EQ(Table().GetSize(), 1);
                EXPECT_DOUBLE_EQ(static_cast<double>(peak["p"]), 256.25);
                EXPECT_DOUBLE_EQ(static_cast<double>(peak["w"]), 16.0);
                break;
            case kWidens:
                EXPECT_EQ(Table().GetSize(), 1);
                EXPECT_DOUBLE_EQ(static_cast<double>(peak["p"]), 250.0);
                EXPECT_DOUBLE_EQ(static_cast<double>(peak["w"]), 22.25);
                break;
            case kPlacesNew:
                EXPECT_EQ(Table().GetSize(), 2);
                EXPECT_DOUBLE_EQ(static_cast<double>(peak["p"]), 250.0);
                EXPECT_DOUBLE_EQ(static_cast<double>(Table()[1]["p"]),
                                 drawer.PixelToValue(press.x + 25, 0));
                break;
        }
    }
}

// "FitMode" bit 0x20 initialises the edited peaks at once, only on a single
// spectrum: the table is then marked initialised; otherwise it waits for the
// next initialisation (marked 0).
TEST_F(PeakTool, AnEditReinitialisesTheTableAtOnceOnlyOnASingleSpectrumWithBit0x20) {
    Params()["PeakShape"] = 1;
    const std::vector<float> x = {200, 250, 300, 350};
    const struct {
        bool map;
        int32_t mode;
        int32_t appox;
    } cases[] = {{false, 0x124, 1}, {false, 0x104, 0}, {true, 0x124, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.map) + " " + std::to_string(c.mode));
        id = c.map ? NewData(x, {{1, 2, 3, 4}, {4, 3, 2, 1}}) : NewSpectrum();
        Params()["FitMode"] = c.mode;
        Drag(250, 120, {{254, 120}});
        ASSERT_EQ(Table().GetSize(), 1);
        EXPECT_EQ(static_cast<int32_t>(Path()["AppoxPeaks"]), c.appox);
    }
}

// The undo step of a placement is taken before the peak is there: undoing
// it takes the new peak away and keeps the ones before it.
TEST_F(PeakTool, UndoingAPlacementTakesOnlyTheNewPeakAway) {
    Params()["PeakShape"] = 1;
    Drag(250, 120, {});
    Draw();
    Drag(450, 220, {{460, 220}});  // placed, then dragged on
    ASSERT_EQ(Table().GetSize(), 2);
    const CVQVar history = Path()["Tables"]["History"];
    ASSERT_EQ(history.GetSize(), 2);
    EXPECT_EQ(ReadNarrowText(history[1]["Name"]), "Peaks:Edit");
    ASSERT_EQ(root.DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(Table().GetSize(), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["p"]), 250.0);
    EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["Active"]), 0) << "the active peak before it";
}

TEST_F(PeakTool, ARefusedPlacementChangesNothing) {
    refuse = true;
    ASSERT_EQ(Mouse(0x201, 250, 120), 0);
    EXPECT_EQ(Mouse(0x202, 250, 120), E_FAIL);
    EXPECT_FALSE(Table().Exists());
    EXPECT_FALSE(Path()["Peaks"].Exists()) << "no active peak is set for a peak never placed";
}

// A new peak the table cannot take (all 176 places used, or a negative
// "PeakShape") is refused: no undo step, no history entry, the active peak
// stays.
TEST_F(PeakTool, APlacementTheTableRefusesMakesNoUndoStep) {
    area["Peaks"]["Mode"] = 0x1;  // labels hidden: every press places a new peak
    struct Case {
        int32_t peaks;
        int32_t shape;
    };
    for (const Case c : {Case{kMaxPeaks, 1}, Case{1, -1}}) {
        Path()["Peaks"].Remove(1);
        Path()["Tables"].Remove(1);
        events.clear();
        Params()["PeakShape"] = c.shape;
        for (int32_t i = 0; i < c.peaks; ++i) {
            Table()[i]["p"] = 100.0 + i;
            Table()[i]["a"] = 10.0;
            Table()[i]["w"] = 5.0;
        }
        Path()["Peaks"]["Active"] = 0;
        Drag(250, 120, {{260, 120}});
        EXPECT_EQ(Table().GetSize(), c.peaks) << c.peaks;
        EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["Active"]), 0) << c.peaks;
        EXPECT_EQ(EditSteps(), 0) << c.peaks;
        EXPECT_FALSE(Path()["Tables"]["History"].Exists()) << c.peaks;
        EXPECT_FALSE(Data()["BackUp"][id]["Copy"].Exists()) << c.peaks;
    }
}

// Placing keeps what a record already has (its shape, a fitted share) and
// picks a user formula by the set bits of "ShapeUse"; widths are limited by
// the absolute values of the limits.
TEST_F(PeakTool, PlacingKeepsTheRecordsShapeAndWidthsStayWithinTheLimits) {
    CVQPeaker& peaker = Peaker();
    Params()["FitMode"] = 0;
    EXPECT_EQ(SetPeak(peaker, Path(), 175, false, false, gui, true, 10.0, 0.0), 0);
    EXPECT_EQ(SetPeak(peaker, Path(), 176, false, false, gui, true, 10.0, 0.0), E_FAIL);
    EXPECT_FALSE(Table()[176].Exists());
    Params()["PeakShape"] = -1;
    EXPECT_EQ(SetPeak(peaker, Path(), 2, false, false, gui, true, 10.0, 0.0), E_FAIL);
    EXPECT_FALSE(Table()[2]["p"].Exists());

    Params()["PeakShape"] = 3;
    ASSERT_EQ(SetPeak(peaker, Path(), 0, false, false, gui, true, 100.0, 0.0), 0);
    EXPECT_STREQ(Table()[0]["Formula"].GetString().c_str(), "GaussLor()");
    EXPECT_EQ(Table()[0]["g"].Get(0.0), 0.5);
    EXPECT_FALSE(Table()[0]["t"].Exists());
    Table()[0]["g"] = 0.8;
    Params()["PeakShape"] = 4;
    ASSERT_EQ(SetPeak(peaker, Path(), 0, false, false, gui, true, 120.0, 0.0), 0);
    EXPECT_EQ(Table()[0]["p"].Get(0.0), 120.0);
    EXPECT_EQ(Table()[0]["Origin"]["p"].Get(0.0), 120.0);
    EXPECT_STREQ(Table()[0]["Formula"].GetString().c_str(), "GaussLor()");
    EXPECT_EQ(Table()[0]["g"].Get(0.0), 0.8);
    EXPECT_EQ(Table()[0]["t"].Get(0.0), 0.5);

    for (int32_t slot = 0; slot < 5; ++slot)
        Params()["ShapeForm"][slot] = ("k" + std::to_string(slot) + "*x").c_str();
    const struct {
        int32_t use;
        const char* formula;
    } slots[] = {{0b10100, "k4*x"}, {0b00100, ""}};
    Params()["PeakShape"] = 8;
    int32_t n = 3;
    for (const auto& c : slots) {
        Params()["ShapeUse"] = c.use;
        ASSERT_EQ(SetPeak(peaker, Path(), n, false, false, gui, true, 50.0, 0.0), 0);
        EXPECT_STREQ(Table()[n]["Formula"].GetString().c_str(), c.formula) << c.use;
        ++n;
    }

    const struct {
        double minW, width, stored;
    } widths[] = {{0.01, 0.001, 0.01}, {-0.5, -3.0, 0.5}, {0.01, 500.0, 200.0}, {0.01, 7.0, 7.0}};
    const CVQVar record = Table()[0];
    record["w"] = 1.0;
    for (const auto& c : widths) {
        Params()["RelUnit"]["MinW"] = c.minW;
        double w = c.width;
        ASSERT_EQ(ClampWidth(record, &w, gui), 0) << c.width;
        EXPECT_EQ(w, c.stored) << c.width;
        EXPECT_EQ(record["w"].Get(0.0), c.stored) << c.width;
    }
    double w = 3.0;
    EXPECT_EQ(ClampWidth(Table()[175], &w, gui), E_FAIL);
    EXPECT_FALSE(Table()[175]["w"].Exists());
}

// A user formula's own parameters start at their "Init" value once; the height
// and width requests count only for a formula that has "a" and "w".
TEST_F(PeakTool, UserFormulaPeaksStartTheirOwnParametersAndTakeOnlyRequestsTheyName) {
    CVQPeaker& peaker = Peaker();
    Params()["FitMode"] = 0x104;
    Params()["RelUnit"]["InitW"] = 6.0;
    Params()["ShapeUse"] = 0b00011;
    Params()["ShapeForm"][0] = "a*gauss((x-p)/w)+k*x";
    Params()["ShapeForm"][1] = "h*loren((x-p)/b)";
    Params()["FitLim"]["k"]["Init"] = 3.0;
    Params()["FitLim"]["h"]["Init"] = 40.0;
    const struct {
        int32_t shape;
        const char* formula;
        const char* own;  // the formula's own parameter
        double init;
        bool takesRequests;
    } cases[] = {{7, "a*gauss((x-p)/w)+k*x", "k", 3.0, true},
                 {8, "h*loren((x-p)/b)", "h", 40.0, false}};
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        Params()["PeakShape"] = c.shape;
        ASSERT_EQ(SetPeak(peaker, Path(), n, true, true, gui, true, 250.0, 77.0), 0);
        const CVQVar record = Table()[n];
        EXPECT_STREQ(record["Formula"].GetString().c_str(), c.formula);
        EXPECT_EQ(record[c.own].Get(-1.0), c.init);
        EXPECT_FALSE(record["x"].Exists());
        EXPECT_FALSE(record["g"].Exists());
        EXPECT_FALSE(record["t"].Exists());
        EXPECT_EQ(record["a"].Exists(), c.takesRequests);
        EXPECT_EQ(record["w"].Exists(), c.takesRequests);
        if (c.takesRequests) {
            EXPECT_EQ(record["a"].Get(0.0), 77.0);
            EXPECT_EQ(record["w"].Get(0.0), 6.0);
        }
        // Placed again: a fitted value of its own parameter stays.
        record[c.own] = 9.5;
        ASSERT_EQ(SetPeak(peaker, Path(), n, false, false, gui, true, 260.0, 0.0), 0);
        EXPECT_EQ(record[c.own].Get(0.0), 9.5);
        EXPECT_EQ(record["p"].Get(0.0), 260.0);
        ++n;
    }
}

// A built-in shape takes the height and width requests only while the mode
// keeps heights (0x100) or widths (0x4); the width is "InitW", 10 until set.
TEST_F(PeakTool, PlacingTakesTheHeightAndWidthRequestsOnlyInTheModesThatKeepThem) {
    CVQPeaker& peaker = Peaker();
    Params()["PeakShape"] = 2;
    const struct {
        int32_t mode;
        bool height, width;
        bool takesA, takesW;
    } cases[] = {
        {0x000, true, true, false, false}, {0x100, true, true, true, false},
        {0x004, true, true, false, true},  {0x104, true, true, true, true},
        {0x104, false, true, false, true}, {0x104, true, false, true, false},
    };
    int32_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << " height " << c.height
                                        << " width " << c.width);
        Params()["FitMode"] = c.mode;
        ASSERT_EQ(SetPeak(peaker, Path(), n, c.height, c.width, gui, true, 300.0, 42.0), 0);
        const CVQVar record = Table()[n];
        EXPECT_STREQ(record["Formula"].GetString().c_str(), "Loren()");
        EXPECT_EQ(record["a"].Exists(), c.takesA);
        EXPECT_EQ(record["w"].Exists(), c.takesW);
        if (c.takesA) {
            EXPECT_EQ(record["a"].Get(0.0), 42.0);
        }
        if (c.takesW) {
            EXPECT_EQ(record["w"].Get(0.0), 10.0);
        }
        ++n;
    }
    EXPECT_EQ(Params()["RelUnit"]["InitW"].Get(0.0), 10.0);  // the default, written for the panel
}

TEST_F(PeakTool, CursorQueryOnALabelOffersTheMenuWithoutChangingTheActivePeak) {
    Drag(250, 120, {});
    Drag(450, 220, {});
    Draw();
    Path()["Peaks"]["Active"] = 1;
    const RECT label = Peaker().m_Labels[0];
    Peaker().m_nMenuMarker = 0;
    // The post's words are read through their addresses, as the main window reads them.
    std::vector<std::array<int32_t, 4>> posts;
    root.Calls().Register(VQR_POST_COMMAND, VQCallLock::Locked, {});
    root.Calls().Register(
        VQR_POST_COMMAND, VQCallLock::Locked, [&posts](VQGeneralCall& c, int32_t&) {
            auto word = [](const void* p) { return p ? *static_cast<const int32_t*>(p) : 0; };
            posts.push_back({c.i1, c.i2, word(c.p1), word(c.p2)});
            return true;
        });
    ASSERT_EQ(Mouse(0x20, label.left + 2, label.bottom - 2), 0);
    const int32_t key = static_cast<int32_t>(GetHash("VQBander"));
    EXPECT_EQ(posts, (std::vector<std::array<int32_t, 4>>{{0, key, 0, 750}}));
    EXPECT_EQ(Peaker().m_nMenuMarker, 9);
    EXPECT_EQ(Peaker().m_nMenuIndex, 0);
    EXPECT_EQ(Peaker().m_nMenuKind, 0);
    EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["Active"]), 1);
    ASSERT_EQ(Mouse(0x201, label.left + 2, label.bottom - 2), 0);
    EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["Active"]), 0);
}

TEST_F(PeakTool, DrawingRecordsLabelsOnlyInTheInteractiveAreaAndColoursByPeak) {
    for (int32_t j = 0; j < 44; ++j) {
        Table()[j]["p"] = 205.0 + 3 * j;
        Table()[j]["a"] = 20.0;
        Table()[j]["w"] = 4.0;
        Table()[j]["Formula"] = "Gauss()";
    }
    drawer.colours.clear();
    Draw();
    EXPECT_EQ(Peaker().m_nLabels, 44);
    EXPECT_EQ(drawer.labels.size(), 44u);
    EXPECT_EQ(drawer.labels[0].first, "205.00");
    // Scope, arrows, font, then one pen per peak: peak 43 takes peak 0's colour.
    ASSERT_EQ(drawer.colours.size(), 3u + 44u);
    EXPECT_EQ(drawer.colours[3], 0xFF3500);
    EXPECT_EQ(drawer.colours[3 + 43], drawer.colours[3]);
    // Sum and residual are off by default: 44 curves.
    EXPECT_EQ(drawer.curves.size(), 44u);

    area["Peaks"]["Prec"] = 14;
    drawer.m_nItem = VQIF_ACTIVE_DATA;  // not the active area: no hot spots
    Peaker().m_nLabels = 0;
    Draw();
    EXPECT_EQ(Peaker().m_nLabels, 0);
    EXPECT_EQ(static_cast<int32_t>(area["Peaks"]["Prec"]), 10);
    EXPECT_EQ(drawer.labels[0].first, "205.0000000000");

    // Markers without a shape draw labels only, with neither sum nor residual.
    area["Peaks"]["Mode"] = 0x60;
    for (int32_t j = 0; j < 44; ++j) Table()[j]["Formula"] = " ";
    Draw();
    EXPECT_EQ(drawer.labels.size(), 44u);
    EXPECT_TRUE(drawer.curves.empty());
}

// Each peak's curve comes from its own formula alone: a marker without a
// shape (" ") or a formula that does not compile draws no curve of its own,
// over a baseline as without one, and keeps none of the peaks after it from
// being drawn.
TEST_F(PeakTool, EachPeaksCurveComesFromItsOwnFormula) {
    const struct { const char* before; } cases[] = {{" "}, {"a*("}, {""}};
    for (const bool baseline : {false, true}) {
        Path()["Base"].Remove(1);
        if (baseline) {
            Path()["Base"]["Points"][0].SetPoint({200, 5});
            Path()["Base"]["Points"][1].SetPoint({359, 8.18f});
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(baseline ? "over a baseline, " : "") +
                         "first formula \"" + c.before + "\"");
            Table().Remove(1);
            Table()[0]["p"] = 230.0, Table()[0]["a"] = 50.0, Table()[0]["w"] = 5.0;
            Table()[0]["Formula"] = c.before;
            Table()[1]["p"] = 300.0, Table()[1]["a"] = 60.0, Table()[1]["w"] = 8.0;
            Table()[1]["Formula"] = "Gauss()";
            area["Peaks"]["Mode"] = 0;
            Draw();
            ASSERT_EQ(drawer.curves.size(), 1u) << "the Gaussian alone";
            // Its top stands at the peak's position and height, over the baseline.
            const auto& curve = drawer.curves[0];
            const auto top = std::min_element(
                curve.begin(), curve.end(), [](const POINT& a, const POINT& b) { return a.y < b.y; });
            EXPECT_NEAR(drawer.PixelToValue(top->x, VQ_AXIS_X), 300.0, 0.5);
            EXPECT_NEAR(drawer.PixelToValue(top->y, VQ_AXIS_Y), baseline ? 67.0 : 60.0, 1.0);
        }
    }
}

// Past the module's 176 label slots a label is still drawn but no longer
// recorded for the mouse; a precision below 0 is stored back as 0.
TEST_F(PeakTool, LabelsPastTheSlotsAreDrawnButNotRecordedAndANegativePrecisionBecomesZero) {
    area["Peaks"]["Mode"] = 0x4;  // labels only
    area["Peaks"]["Prec"] = -1;
    for (int32_t j = 0; j < 180; ++j) {
        Table()[j]["p"] = 201.0 + 0.5 * j;
        Table()[j]["Formula"] = " ";
    }
    Peaker().m_nLabels = 0;
    Draw();
    EXPECT_EQ(drawer.labels.size(), 180u);
    EXPECT_EQ(Peaker().m_nLabels, kMaxPeaks);
    EXPECT_EQ(static_cast<int32_t>(area["Peaks"]["Prec"]), 0);
    EXPECT_EQ(drawer.labels[0].first, "201");
}

// Zoomed far in, a peak lies millions of pixels beside the plot: its arrow
// still stands as an arrow (legs a sixth of a text beside the shaft) at a
// column just past the plot, and its curve, nowhere in view, is not kept.
TEST_F(PeakTool, APeakFarOutsideTheViewKeepsItsArrowWhole) {
    const CVQVar t = Table();
    for (const double side : {1.0, -1.0}) {
        SCOPED_TRACE(side);
        t.Remove(1);
        t[0]["p"] = 280.0 + side * 6e8, t[0]["a"] = 50.0, t[0]["w"] = 5.0;
        t[0]["Formula"] = "Gauss()";
        Path()["Peaks"]["Active"] = 0;
        area["Peaks"]["Mode"] = 0;
        drawer.boxes.clear();
        Draw();
        ASSERT_EQ(drawer.boxes.size(), 3u);
        for (const auto& box : drawer.boxes) {
            EXPECT_LE(std::abs(box.x2 - box.x), 2.0) << box.x << " to " << box.x2;
            EXPECT_LT(std::abs(box.x), 1e5) << box.x;
        }
        EXPECT_EQ(Peaker().m_nCurve, 0) << "no curve in view";
    }
}

TEST_F(PeakTool, TheResidualIsDrawnOverTheBaseline) {
    // Peaks and a baseline that match the fixture's model: what is left is its ripple.
    const CVQVar t = Table();
    t[0]["p"] = 250.0, t[0]["a"] = 100.0, t[0]["w"] = 12.0, t[0]["Formula"] = "Gauss()";
    t[1]["p"] = 300.0, t[1]["a"] = 60.0, t[1]["w"] = 8.0, t[1]["Formula"] = "Loren()";
    Path()["Base"]["Points"][0].SetPoint({200, 5});
    Path()["Base"]["Points"][1].SetPoint({359, 8.18f});
    area["Peaks"]["Mode"] = 0x40 | 0x4;  // the residual alone
    Draw();
    ASSERT_EQ(drawer.curves.size(), 1u);
    const auto& residual = drawer.curves[0];
    for (const POINT& p : residual) {
        const double x = drawer.PixelToValue(p.x, VQ_AXIS_X);
        if (x < 200 || x > 359) continue;
        const double baseline = 5 + 0.02 * (x - 200);
        // The presets stop three widths from the position, which leaves the Lorentz
        // tail (up to 1.6 here); counting the baseline twice would be 5 ... 8 off.
        EXPECT_NEAR(drawer.PixelToValue(p.y, VQ_AXIS_Y), baseline, 2.0) << x;
    }
}

TEST_F(PeakTool, OnAMapLabelsStandOnTheUpperBoundAndNoSumOrResidualIsDrawn) {
    std::vector<float> x, low, high;
    for (int i = 0; i < kPoints; ++i) {
        x.push_back(200.0f + i);
        low.push_back(static_cast<float>(Model(200 + i)));
        high.push_back(1.1f * low.back());
    }
    id = NewData(x, {low, high});
    WriteBounds(id);
    const CVQVar t = Table();
    t[0]["p"] = 250.0, t[0]["a"] = 100.0, t[0]["w"] = 12.0, t[0]["Formula"] = "Gauss()";
    t[1]["p"] = 300.0, t[1]["a"] = 60.0, t[1]["w"] = 8.0, t[1]["Formula"] = "Loren()";
    area["Peaks"]["Mode"] = 0x60;
    Draw();
    EXPECT_EQ(drawer.curves.size(), 2u);  // the two peaks, no sum, no residual
    ASSERT_EQ(drawer.labelRows.size(), 2u);
    // Text 12 high, "250.00" 36 wide: the tip is half a text above the bound's
    // pixel, the label a sixth of a text above the tip and a text high.
    const int32_t bound = drawer.ValueToPixel(high[50], VQ_AXIS_Y);
    EXPECT_EQ(drawer.labelRows[0], bound - 6 - 2 - 12);
}

// A picture out of date draws nothing; a data without its x axis or without
// its values answers the error and draws no label.
TEST_F(PeakTool, AStalePictureDrawsNothingAndAMissingAxisOrValuesFail) {
    const auto draw = [&](int32_t dataId) {
        CVQVar path = Data()["Datas"][dataId];
        path["Peaks"]["Table"][0]["p"] = 250.0;
        path["Peaks"]["Table"][0]["Formula"] = " ";
        drawer.labels.clear();
        drawer.curves.clear();
        return DrawPeaks(&Peaker(), reinterpret_cast<intptr_t>(&path),
                         reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui);
    };
    drawer.m_nPaint |= VQPF_STALE;
    EXPECT_EQ(draw(id), 0);
    EXPECT_TRUE(drawer.labels.empty());
    drawer.m_nPaint &= ~VQPF_STALE;
    EXPECT_EQ(draw(id), 0);
    EXPECT_EQ(drawer.labels.size(), 1u);

    struct Case {
        const char* name;
        bool axis, values;
    };
    for (const Case& c : {Case{"no x axis", false, true}, Case{"no values", true, false}}) {
        SCOPED_TRACE(c.name);
        int32_t other = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &other, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][other];
        data["Type"] = "Spectrum";
        if (c.axis) {
            BlockAccess xs(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
            for (int i = 0; i < kPoints; ++i) xs.floats()[i] = static_cast<float>(200 + i);
        }
        if (c.values) {
            BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
            for (int i = 0; i < kPoints; ++i) ys.floats()[i] = 1.0f;
        }
        EXPECT_EQ(draw(other), E_FAIL);
        EXPECT_TRUE(drawer.labels.empty());
    }
}

// A data whose values do not fill one line of its x axis has no curve: its
// baseline is drawn flat at intensity 0, and a press on a point picks nothing.
TEST_F(PeakTool, WithoutAWholeLineTheBaselineIsFlatAndNoPointCanBePicked) {
    int32_t other = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &other, 0, nullptr, nullptr, nullptr);
    CVQVar data = Data()["Datas"][other];
    data["Type"] = "Spectrum";
    {
        BlockAccess xs(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
        for (int i = 0; i < kPoints; ++i) xs.floats()[i] = static_cast<float>(200 + i);
        BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints / 2);
        for (int i = 0; i < kPoints / 2; ++i) ys.floats()[i] = 40.0f;
    }
    data["Base"]["Points"][0].SetPoint({250, 30});
    drawer.curves.clear();
    ASSERT_EQ(DrawBaseline(&Peaker(), reinterpret_cast<intptr_t>(&data),
                           reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui),
              0);
    ASSERT_EQ(drawer.curves.size(), 1u);
    for (const POINT& p : drawer.curves[0]) EXPECT_EQ(p.y, 320) << "at pixel " << p.x;

    Peaker().m_nMenuKind = 0;
    drawer.Event(0x201, 250, 260);  // on the stored point (250, 30)
    ASSERT_EQ(EditBaselinePoint(&Peaker(), reinterpret_cast<intptr_t>(&data),
                                reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui),
              0);
    EXPECT_EQ(Peaker().m_nMenuKind, 0) << "nothing was picked";
    drawer.Event(0x200, 300, 200);
    ASSERT_EQ(EditBaselinePoint(&Peaker(), reinterpret_cast<intptr_t>(&data),
                                reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui),
              0);
    EXPECT_EQ(data["Base"]["Points"].GetSize(), 1);
    EXPECT_EQ(data["Base"]["Points"][0].GetPoint().x, 250.0f);
}

// The tool "Base": a press beside every point and a drag add exactly one
// point, as the last, with one undo step made before it that undo takes back;
// a press on a point picks it and the drags that follow move it without an
// undo step and drop the fit range; a refused step adds nothing.
TEST_F(PeakTool, BaselinePointsAreAddedWithOneUndoStepAndMovedByTheirPress) {
    const CVQVar data = Path();
    data["Base"]["Points"][0].SetPoint({250, 30});
    data["Base"]["FitNorma"] = 1.0;
    const auto mouse = [&](uint32_t message, int32_t x, int32_t y) {
        drawer.Event(message, x, y);
        CVQVar path = Path();
        return EditBaselinePoint(&Peaker(), reinterpret_cast<intptr_t>(&path),
                                 reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui);
    };
    const auto steps = [&] {
        int32_t n = 0;
        for (const std::string& e : events) n += e == "Base:Edit:Start";
        return n;
    };
    // Beside the point: a new one at the drag's place, then moved on by the next drag.
    ASSERT_EQ(mouse(0x201, 450, 220), 0);  // x 300, y 50
    EXPECT_EQ(Peaker().m_nMenuKind, 1);
    EXPECT_EQ(Peaker().m_nMenuIndex, 1);
    ASSERT_EQ(mouse(0x200, 450, 220), 0);
    ASSERT_EQ(mouse(0x200, 490, 200), 0);  // x 310, y 60
    ASSERT_EQ(mouse(0x202, 490, 200), 0);
    ASSERT_EQ(data["Base"]["Points"].GetSize(), 2);
    EXPECT_EQ(data["Base"]["Points"][1].GetPoint().x, 310.0f);
    EXPECT_EQ(data["Base"]["Points"][1].GetPoint().y, 60.0f);
    EXPECT_EQ(steps(), 1);
    EXPECT_FALSE(data["Base"]["FitNorma"].Exists()) << "an edited baseline has no fit range";

    // On the first point: it is picked and moved, with no undo step.
    ASSERT_EQ(mouse(0x201, 250, 260), 0);  // on (250, 30)
    EXPECT_EQ(Peaker().m_nMenuIndex, 0);
    EXPECT_EQ(Peaker().m_nMenuMarker, 9);
    ASSERT_EQ(mouse(0x200, 270, 240), 0);  // x 255, y 40
    EXPECT_EQ(data["Base"]["Points"].GetSize(), 2);
    EXPECT_EQ(data["Base"]["Points"][0].GetPoint().x, 255.0f);
    EXPECT_EQ(data["Base"]["Points"][0].GetPoint().y, 40.0f);
    EXPECT_EQ(steps(), 1);

    // Undo takes the added point away again.
    ASSERT_EQ(root.DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Path()["Base"]["Points"].GetSize(), 1);

    // A refused step adds nothing and says so.
    refuse = true;
    const int32_t before = Path()["Base"]["Points"].GetSize();
    ASSERT_EQ(mouse(0x201, 600, 100), 0);
    EXPECT_EQ(mouse(0x200, 600, 100), E_FAIL);
    EXPECT_EQ(Path()["Base"]["Points"].GetSize(), before);

    // Attached to the curve of a single spectrum, a point is hit where it is
    // drawn, on the curve, and no longer at its stored height.
    refuse = false;
    Path()["Base"]["Points"][0].SetPoint({250, 30});
    Path()["Base"]["Mode"] = 0x2;
    const int32_t onCurve = drawer.ValueToPixel(Model(250) + 0.05 * std::sin(50 * 2.3), VQ_AXIS_Y);
    ASSERT_EQ(mouse(0x201, 250, onCurve), 0);
    EXPECT_EQ(Peaker().m_nMenuIndex, 0);
    ASSERT_EQ(mouse(0x201, 250, 260), 0);
    EXPECT_EQ(Peaker().m_nMenuIndex, Path()["Base"]["Points"].GetSize())
        << "nothing at the stored y";
}

// Where the baseline is drawn: views without data overlays draw nothing; a
// map's points stand at their stored height even when attached to the curve
// (a map has no single curve), a single spectrum's on its curve, each with
// its marker; a formula alone is drawn as its curve.
TEST_F(PeakTool, TheBaselineIsDrawnWhereTheViewAndTheDataPutIt) {
    std::vector<float> xs(kPoints);
    for (int i = 0; i < kPoints; ++i) xs[i] = static_cast<float>(200 + i);
    const int32_t map =
        NewData(xs, {std::vector<float>(kPoints, 40.0f), std::vector<float>(kPoints, 60.0f)});
    const float onCurve = static_cast<float>(Model(250) + 0.05 * std::sin(50 * 2.3));
    enum Form { kPoint, kFormula };
    const struct Case {
        const char* name;
        bool onMap;
        Form form;
        uint32_t style;
        bool drawn;
        float y;  // the baseline's value at x 250
    } cases[] = {
        {"spectrum, attached", false, kPoint, 0, true, onCurve},
        {"map, attached", true, kPoint, 0, true, 30.0f},
        {"raster view", false, kPoint, VQAS_RASTER, false, 0},
        {"3D view", false, kPoint, VQAS_3D, false, 0},
        {"raster view with curves", false, kPoint, VQAS_RASTER | VQAS_CURVES, true, onCurve},
        {"formula alone", false, kFormula, 0, true, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVQVar data = Data()["Datas"][c.onMap ? map : id];
        data["Base"].Remove(1);
        data["Base"]["Mode"] = 0x2;
        if (c.form == kPoint) {
            data["Base"]["Points"][0].SetPoint({250, 30});
        } else {
            data["Base"]["Table"][0]["Formula"] = "A0";
            data["Base"]["Table"][0]["A0"] = 20.0;
        }
        drawer.m_nStyle = c.style;
        drawer.curves.clear();
        drawer.boxes.clear();
        drawer.colours.clear();
        ASSERT_EQ(DrawBaseline(&Peaker(), reinterpret_cast<intptr_t>(&data),
                               reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui),
                  0);
        if (!c.drawn) {
            EXPECT_TRUE(drawer.curves.empty());
            EXPECT_TRUE(drawer.boxes.empty());
            continue;
        }
        EXPECT_EQ(drawer.colours, std::vector<int32_t>{0x0E9611}) << "the default green";
        ASSERT_EQ(drawer.curves.size(), 1u);
        ASSERT_EQ(drawer.curves[0].size(), drawer.span.size());
        const POINT at = drawer.curves[0][(250 - 200) * 4 / 2];  // pixel 250: x 250
        ASSERT_EQ(at.x, 250);
        EXPECT_NEAR(at.y, drawer.ValueToPixel(c.y, VQ_AXIS_Y), 1);
        if (c.form == kFormula) {
            EXPECT_TRUE(drawer.boxes.empty());
            continue;
        }
        ASSERT_EQ(drawer.boxes.size(), 1u);
        EXPECT_EQ(drawer.boxes[0].flags, VQDB_MARK);
        EXPECT_FLOAT_EQ(static_cast<float>(drawer.boxes[0].x), 250.0f);
        EXPECT_NEAR(drawer.boxes[0].y, c.y, 1e-4);
    }
    drawer.m_nStyle = 0;
}

// The cursor request over the tool "Base": over a point it offers that
// point's menu through one post to the main loop and leaves the pointer
// alone; beside every point it shows the cross, where a press shows the arrow.
TEST_F(PeakTool, TheCursorRequestOverABaselinePointOffersItsMenu) {
    const CVQVar data = Path();
    data["Base"]["Points"][0].SetPoint({250, 30});
    data["Base"]["Points"][1].SetPoint({300, 50});
    std::vector<std::array<int32_t, 2>> posts;
    root.Calls().Register(VQR_POST_COMMAND, VQCallLock::Locked, {});
    root.Calls().Register(VQR_POST_COMMAND, VQCallLock::Locked,
                          [&posts](VQGeneralCall& c, int32_t&) {
                              posts.push_back({c.i1, c.i2});
                              return true;
                          });
    const int32_t key = static_cast<int32_t>(GetHash("VQBander"));
    const struct Case {
        const char* name;
        uint32_t event;
        int32_t x, y;
        int32_t index, marker, cursor;
        size_t posts;
    } cases[] = {
        {"request on the second point", 0x20, 450, 220, 1, 9, -1, 1},
        {"press on the first point", 0x201, 250, 260, 0, 9, -1, 0},
        {"request beside the points", 0x20, 600, 100, 2, 0, 1, 0},
        {"press beside the points", 0x201, 600, 100, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posts.clear();
        Peaker().m_nMenuMarker = 0;
        Peaker().m_nMenuKind = 0;
        drawer.cursor = -1;
        drawer.Event(c.event, c.x, c.y);
        CVQVar path = Path();
        ASSERT_EQ(
            EditBaselinePoint(&Peaker(), reinterpret_cast<intptr_t>(&path),
                              reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), gui),
            0);
        EXPECT_EQ(Peaker().m_nMenuIndex, c.index);
        EXPECT_EQ(Peaker().m_nMenuKind, 1);
        EXPECT_EQ(Peaker().m_nMenuMarker, c.marker);
        EXPECT_EQ(drawer.cursor, c.cursor);
        ASSERT_EQ(posts.size(), c.posts);
        if (c.posts) {
            EXPECT_EQ(posts[0], (std::array<int32_t, 2>{0, key}));
        }
    }
    EXPECT_EQ(data["Base"]["Points"].GetSize(), 2) << "a request changes no point";
}

TEST(BandFiles, TakenNamesMoveOnToTheNextFreeOne) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("kestrola-bands-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::u16string stem = kestrola::os::utf8ToUtf16((folder / "B").string());
    auto name = [&](int32_t z) { return kestrola::os::utf16ToUtf8(FreeBandName(stem, z, u".E")); };
    EXPECT_EQ(name(1), (folder / "B_1.E").string());
    std::ofstream(folder / "B_1.E") << "kept";
    std::ofstream(folder / "B_1-2.E") << "kept";
    EXPECT_EQ(name(1), (folder / "B_1-3.E").string());
    EXPECT_EQ(name(2), (folder / "B_2.E").string());
    std::filesystem::remove_all(folder);
}

class PeakCopy : public PeakTool {
protected:
    void TwoPeaks() {
        const CVQVar t = Table();
        t[0]["p"] = 250.0;
        t[0]["a"] = 100.0;
        t[0]["w"] = 12.0;
        t[0]["Formula"] = "Gauss()";
        t[1]["p"] = 300.0;
        t[1]["a"] = 60.5;
        t[1]["w"] = 8.25;
        t[1]["ar"] = 531.125;
        t[1]["Formula"] = "Gauss()";
    }
    std::string Copy() {
        std::string text;
        EXPECT_EQ(CopyPeakTable(Peaker(), Path(), gui, &text), 0);
        return text;
    }
};

TEST_F(PeakCopy, TheTableIsTabSeparatedTextEndingWithAnEmptyLine) {
    TwoPeaks();
    Params()["FitMode"] = 0;
    EXPECT_EQ(Copy(), "\tp\ta\tw\tar\n1\t250\t100\t12\t0\n2\t300\t60.5\t8.25\t531.125\n\n");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(kestrola::ui::GetClipboardText()),
              "\tp\ta\tw\tar\n1\t250\t100\t12\t0\n2\t300\t60.5\t8.25\t531.125\n\n");

    // Display decimals of the active area, and the active peak alone.
    Data()["ActArea"] = static_cast<int32_t>(GetHash("A"));
    area["Peaks"]["Prec"] = 3;
    Path()["Peaks"]["Active"] = 1;
    Params()["FitMode"] = 0x1000 | 0x8;
    EXPECT_EQ(Copy(), "\tp\ta\tw\tar\n2\t300.000\t60.500\t8.250\t531.125\n\n");

    // The shortest form has six significant digits.
    Table()[0]["p"] = 1234.56789;
    Params()["FitMode"] = 0;
    EXPECT_EQ(Copy().substr(0, 28), "\tp\ta\tw\tar\n1\t1234.57\t100\t12\t0");

    // Without peaks: the lone tab of the header and the closing line feed.
    Table().Remove(1);
    EXPECT_EQ(Copy(), "\t\n");
}

TEST_F(PeakCopy, LongFixedDecimalValuesKeepEveryTabAndLine) {
    TwoPeaks();
    Data()["ActArea"] = static_cast<int32_t>(GetHash("A"));
    Params()["FitMode"] = 0x1000;
    for (int32_t decimals : {2, 130}) {
        area["Peaks"]["Prec"] = decimals;
        Table()[0]["a"] = 1e150;
        const std::string text = Copy();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 12) << decimals;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << decimals;
        char expected[512];
        std::snprintf(expected, sizeof expected, "\t%.*f\t", static_cast<int>(decimals), 1e150);
        EXPECT_NE(text.find(expected), std::string::npos) << decimals;
    }
}

// Short of memory while the second line grows (its values are hundreds of
// digits long), the first line is copied with the closing empty line, and
// the error list says that the copy was cut.
TEST_F(PeakCopy, ShortOfMemoryTheLinesBuiltSoFarAreCopiedAndTheCutIsTold) {
    TwoPeaks();
    for (const char* name : {"p", "a", "w", "ar"}) Table()[1][name] = 1e300;
    Data()["ActArea"] = static_cast<int32_t>(GetHash("A"));
    area["Peaks"]["Prec"] = 0;
    Params()["FitMode"] = 0x1000;
    std::string text;
    {
        const CScopedAllocationLimit limit(1024);
        EXPECT_EQ(CopyPeakTable(Peaker(), Path(), gui, &text), 0);
    }
    EXPECT_EQ(text, "\tp\ta\tw\tar\n1\t250\t100\t12\t0\n\n");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(kestrola::ui::GetClipboardText()), text);
    const CVQVar errors = Data()["Info"]["Temp"]["ErrFull"];
    ASSERT_GT(errors.GetSize(), 0);
    EXPECT_NE(std::string(errors[errors.GetSize() - 1].GetString().c_str()).find("Copy peaks"),
              std::string::npos);
}

// A map copies one block per spectrum, each from that spectrum's row of the
// fit, and leaves the table's last name out; without rows it copies the
// table once. The data's own table keeps its values.
TEST_F(PeakCopy, AMapCopiesEachSpectrumFromItsOwnRowOfTheFit) {
    const int32_t map =
        NewData({200, 201, 202, 203}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    const CVQVar data = Data()["Datas"][map];
    CVQVar table = data["Peaks"]["Table"];
    const auto peak = [&](int32_t j, double p, double a, double w) {
        table[j]["p"] = p;
        table[j]["a"] = a;
        table[j]["w"] = w;
        table[j]["Formula"] = "Gauss()";
    };
    peak(0, 201, 50, 1);
    peak(1, 202, 20, 2);
    Params()["FitMode"] = 0x10000 | 0x8;
    data["Peaks"]["Active"] = 1;
    const auto copy = [&] {
        std::string text;
        EXPECT_EQ(CopyPeakTable(Peaker(), data, gui, &text), 0);
        return text;
    };
    EXPECT_EQ(copy(), "\tp\ta\tw\n2\t202\t20\t2\n\n") << "the active peak alone";

    // Each spectrum's row as the fit leaves it: the table's values of that
    // spectrum, read out by the parameter exchange.
    int32_t length = 0;
    root.ExchangeParameters(&table, nullptr, 0, &length, 0, 0, 0, nullptr, nullptr);
    ASSERT_GT(length, 0);
    std::vector<float> rows;
    for (int32_t s = 0; s < 3; ++s) {
        peak(0, 201 + s, 50 + s, 1);
        peak(1, 202 + s, 20, 2 + s);
        std::vector<float> row(static_cast<size_t>(length));
        root.ExchangeParameters(&table, row.data(), length, nullptr, 0, 0, 0, nullptr, nullptr);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    {
        BlockAccess block(data["PeaksArray"], VQT_NEW_BLOCK, VQ_FLOAT,
                          static_cast<int32_t>(rows.size()));
        std::copy(rows.begin(), rows.end(), block.floats());
    }
    peak(0, 201, 50, 1);
    peak(1, 202, 20, 2);
    EXPECT_EQ(copy(),
              "\tp\ta\tw\n"
              "1\t201\t50\t1\n2\t202\t20\t2\n"
              "1\t202\t51\t1\n2\t203\t20\t3\n"
              "1\t203\t52\t1\n2\t204\t20\t4\n\n");
    EXPECT_DOUBLE_EQ(static_cast<double>(table[1]["p"]), 202.0) << "the data's table";
    EXPECT_DOUBLE_EQ(static_cast<double>(table[1]["w"]), 2.0) << "the data's table";
}

TEST_F(PeakCopy, CopyCommandKeepsTheActivePeakInTheBufferAndPasteBringsItBack) {
    TwoPeaks();
    Params()["FitMode"] = 0x8;
    Path()["Peaks"]["Active"] = 1;
    Data()["ActData"] = id;
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_COPY, 0, gui), 0);
    const CVQVar copy = Params()["PeaksCopy"]["Table"];
    ASSERT_EQ(copy.GetSize(), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(copy[0]["p"]), 300.0);
    EXPECT_TRUE(events.empty());  // copying is no user operation

    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_CLEAR, 0, gui), 0);
    EXPECT_FALSE(Path()["Peaks"].Exists());
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_PASTE, 0, gui), 0);
    ASSERT_EQ(Table().GetSize(), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["p"]), 300.0);
    EXPECT_EQ(events, (std::vector<std::string>{"Peaks:Clear:Start", "Peaks:Clear:OK",
                                                "Peaks:Paste:Start", "Peaks:Paste:OK"}));
}

TEST_F(PeakCopy, MenuCommandsActOnWhatWasPicked) {
    TwoPeaks();
    Data()["ActData"] = id;
    Path()["Base"]["Points"][0].SetPoint({210, 5});
    Path()["Base"]["Points"][1].SetPoint({350, 8});
    // A picked baseline point: "Remove All" takes the baseline, not the peaks.
    Peaker().m_nMenuKind = 1;
    Peaker().m_nMenuIndex = 0;
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_REMOVE, 0, gui), 0);
    EXPECT_EQ(Path()["Base"]["Points"].GetSize(), 1);
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_REMOVE_ALL, 0, gui), 0);
    EXPECT_FALSE(Path()["Base"].Exists());
    EXPECT_EQ(Table().GetSize(), 2);
    // The row button selects a peak and marks it as the menu's target.
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_SELECT, 1, gui), 0);
    EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["Active"]), 1);
    EXPECT_EQ(Peaker().m_nMenuKind, 0);
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_REMOVE, 0, gui), 0);
    ASSERT_EQ(Table().GetSize(), 1);
    EXPECT_DOUBLE_EQ(static_cast<double>(Table()[0]["p"]), 250.0);
    // A user formula shape counts as the last built-in one.
    Params()["PeakShape"] = 7;
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_CHANGE, 0, gui), 0);
    EXPECT_EQ(Table()[0]["Formula"].GetString().c_str(), std::string("AGaussLor()"));
}

TEST_F(PeakCopy, ConversionReplacesTheSpectrumByItsModel) {
    TwoPeaks();
    Data()["ActData"] = id;
    Path()["Base"]["Points"][0].SetPoint({200, 5});
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_CONV, 0, gui), 0);
    const std::vector<float> v = Values(Path());
    ASSERT_EQ(v.size(), static_cast<size_t>(kPoints));
    EXPECT_NEAR(v[0], 5.0, 1e-3);    // x = 200: the baseline alone
    EXPECT_NEAR(v[50], 105.0, 0.5);  // the first peak's top on the baseline
    EXPECT_FALSE(Path()["Peaks"].Exists());
    EXPECT_FALSE(Path()["Base"].Exists());
}

}  // namespace

// A growing map whose stored lines fall short of its spectra cannot be
// converted: the command fails and the fit tables and values stay as they were.
TEST_F(PeakCopy, AConversionThatCannotTakeEverySpectrumKeepsTheFitTables) {
    const std::vector<float> x = {200, 201, 202, 203};
    const int32_t map = NewData(x, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    const CVQVar data = Data()["Datas"][map];
    data["Temp"]["MaxRow"] = 1;  // two of the three lines written so far
    data["Peaks"]["Table"][0]["p"] = 201.0;
    data["Peaks"]["Table"][0]["a"] = 50.0;
    data["Peaks"]["Table"][0]["w"] = 1.0;
    data["Peaks"]["Table"][0]["Formula"] = "Gauss()";
    data["Base"]["Points"][0].SetPoint({200, 5});
    Data()["ActData"] = map;
    EXPECT_EQ(ConvertToModel(map, 0, -1, gui), E_FAIL);
    EXPECT_TRUE(data["Peaks"].Exists());
    EXPECT_TRUE(data["Base"].Exists());
    EXPECT_NE(OperPeak(&Peaker(), VQI_PEAK_CONV, 0, gui), 0);
    EXPECT_EQ(data["Peaks"]["Table"].GetSize(), 1);
    EXPECT_TRUE(data["Base"].Exists());
    EXPECT_EQ(Values(data), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// A map conversion that fails before it converts anything (an axis that cannot
// be read, lines short of the spectra) leaves no per-spectrum rows behind:
// zeroed rows would stand in for the shared peak table from then on.
TEST_F(PeakCopy, AFailedMapConversionLeavesNoParameterRows) {
    const struct {
        const char* name;
        bool shortLines;
        bool badAxis;
    } cases[] = {{"lines short of the spectra", true, false}, {"unreadable axis", false, true}};
    for (const auto& c : cases) {
        const std::vector<float> x = {200, 201, 202, 203};
        const int32_t map = NewData(x, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
        const CVQVar data = Data()["Datas"][map];
        if (c.shortLines) data["Temp"]["MaxRow"] = 1;
        if (c.badAxis) {
            BlockAccess table(data["Matrix"]["Axis"][1]["LookUp"], VQT_NEW_BLOCK, VQ_INT, 1);
            static_cast<int32_t*>(table.data())[0] = 2;  // names a line the axis lacks
        }
        data["Peaks"]["Table"][0]["p"] = 201.0;
        data["Peaks"]["Table"][0]["a"] = 50.0;
        data["Peaks"]["Table"][0]["w"] = 1.0;
        data["Peaks"]["Table"][0]["Formula"] = "Gauss()";
        EXPECT_EQ(ConvertToModel(map, 0, -1, gui), E_FAIL) << c.name;
        EXPECT_FALSE(data["PeaksArray"].Exists()) << c.name;
        EXPECT_EQ(data["Peaks"]["Table"].GetSize(), 1) << c.name;
    }
}

namespace {

// The threshold command takes the module's mode and threshold into the data
// without an operation or undo step, and renews the threshold's stamp even
// when its value stays.
TEST_F(PeakCopy, TheThresholdCommandRenewsTheStampWithoutAnUndoStep) {
    TwoPeaks();
    Data()["ActData"] = id;
    Params()["FitMode"] = 0x800 | 0x10;
    Params()["FitIntens"] = 4.0;
    const CVQVar applied = Path()["Peaks"]["FitIntens"];
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_INTENS, 0, gui), 0);
    EXPECT_EQ(static_cast<double>(applied), 4.0);
    EXPECT_EQ(static_cast<int32_t>(Path()["Peaks"]["FitMode"]), 0x810);
    const int32_t stamp = applied.GetStamp();
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_INTENS, 0, gui), 0);
    EXPECT_NE(applied.GetStamp(), stamp);
    EXPECT_EQ(static_cast<double>(applied), 4.0);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(Path()["Tables"]["History"].Exists());
}

}  // namespace

namespace {

// A band copy that cannot be converted is no band: it is closed again rather
// than offered for saving, and the command fails.
TEST_F(PeakCopy, ABandThatCannotBeConvertedIsClosedAndNotSaved) {
    const std::vector<float> x = {200, 201, 202, 203};
    const int32_t map = NewData(x, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    const CVQVar data = Data()["Datas"][map];
    data["Temp"]["MaxRow"] = 1;
    data["Peaks"]["Table"][0]["p"] = 201.0;
    data["Peaks"]["Table"][0]["a"] = 50.0;
    data["Peaks"]["Table"][0]["w"] = 1.0;
    data["Peaks"]["Table"][0]["Formula"] = "Gauss()";
    Data()["ActData"] = map;
    Params()["FitMode"] = 0x10;
    Peaker().m_nMenuIndex = 0;
    Peaker().m_nMenuKind = 0;
    const int32_t open = Data()["Datas"].GetSize();
    for (const int32_t code : {VQI_PEAK_SCONV, VQI_PEAK_CONV}) {
        SCOPED_TRACE(code);
        EXPECT_NE(OperPeak(&Peaker(), code, 0, gui), 0);
        EXPECT_EQ(Data()["Datas"].GetSize(), open);
        EXPECT_EQ(data["Peaks"]["Table"].GetSize(), 1);
    }
}

}  // namespace

namespace {

// Band export: the whole model goes through the save dialog, then each peak
// alone on the baseline beside it as <base>_<k><ext>; every copy is closed
// again and the data keeps its fit. A cancelled dialog saves nothing.
TEST_F(PeakCopy, BandsAreSavedBesideTheModelOnePeakEach) {
    TwoPeaks();
    Data()["ActData"] = id;
    Path()["Base"]["Points"][0].SetPoint({200, 5});
    Params()["FitMode"] = 0x10;
    // The file module is loaded on its first call: before it, its dialogs cannot be answered.
    ASSERT_NE(root.Host().LoadModule("VQFiler", gui, 0, false), nullptr);
    const std::filesystem::path filer =
        std::filesystem::path(KESTROLA_MODULE_TREE) / "MODULES/COMMON/BASIC/VQFiler.so";
    auto answer = [&](const std::optional<std::u16string>& path) {
        ASSERT_TRUE(
            kestrola::testing::AnswerModuleDialog(filer, kestrola::ui::ScriptedDialog::file, path));
    };
    auto files = [](const std::filesystem::path& at) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(at))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::filesystem::path bands = folder / "bands";
    std::filesystem::create_directories(bands);
    const int32_t open = Data()["Datas"].GetSize();

    answer(std::u16string());
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_CONV, 0, gui), 0);
    EXPECT_TRUE(files(bands).empty());
    EXPECT_EQ(Data()["Datas"].GetSize(), open);

    answer(kestrola::os::utf8ToUtf16((bands / "B.k6s").string()));
    ASSERT_EQ(OperPeak(&Peaker(), VQI_PEAK_CONV, 0, gui), 0);
    answer(std::nullopt);
    EXPECT_EQ(files(bands), (std::vector<std::string>{"B.k6s", "B_1.k6s", "B_2.k6s"}));
    EXPECT_EQ(Data()["Datas"].GetSize(), open);
    EXPECT_EQ(Table().GetSize(), 2);

    // x = 250 is the first peak's top, x = 300 the second's, both on the
    // baseline 5, with the heights the export's initialisation gave them.
    const double top1 = 5 + static_cast<double>(Table()[0]["a"]);
    const double top2 = 5 + static_cast<double>(Table()[1]["a"]);
    ASSERT_GT(top1 - top2, 30.0);
    const struct {
        const char* file;
        double at250, at300;
    } expected[] = {{"B.k6s", top1, top2}, {"B_1.k6s", top1, 5.0}, {"B_2.k6s", 5.0, top2}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        std::u16string name = kestrola::os::utf8ToUtf16((bands / e.file).string());
        int32_t loaded = 0;
        CVQParList request("Mode", CVQPar(0), "DataID", CVQPar::ByPointer(VQ_INT, &loaded),
                           "FileName", CVQPar::ByPointer(VQ_WTEXT, name.data()));
        ASSERT_EQ(root.CallModule("VQFiler", "LoadSave", &request, gui, 0), 0);
        const std::vector<float> v = Values(Data()["Datas"][loaded]);
        ASSERT_EQ(v.size(), static_cast<size_t>(kPoints));
        EXPECT_NEAR(v[50], e.at250, 0.01);
        EXPECT_NEAR(v[100], e.at300, 0.01);
        EXPECT_FALSE(Data()["Datas"][loaded]["Peaks"].Exists());
    }
}

}  // namespace
