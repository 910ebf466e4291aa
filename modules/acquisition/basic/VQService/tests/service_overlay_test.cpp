// The service overlay on a video image, the "Laser" mouse tool and the
// objective turret settings.

#include <algorithm>
#include <array>
#include <ostream>

#include "platform/os/win_constants.h"
#include "platform/ui/application.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "sdk/vq_block.h"
#include "sdk/vq_data_codes.h"
#include "service_test_support.h"

namespace service_testing {
namespace {

class OverlayTest : public ServiceTest {
protected:
    OverlayTest() {
        const CVQVar objective = w.Config()["Hardware"]["Motors"]["Objective"]["VQSim"];
        objective["Mode"] = VQMM_SIMULATED;
        objective["Values"][0] = 10.0;
        objective["Steps"][0] = 0;
        Load();
        w.Root().DataOperation(VQD_NEW_ID, 0, Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        data = w.Data()["Datas"][id];
        for (int32_t axis = 1; axis <= 2; ++axis) {
            float* block = nullptr;
            data["Matrix"]["Axis"][axis]["Values"].Call(VQ_FLOAT, &block, 2, VQT_NEW_BLOCK);
            block[0] = -100.0f;
            block[1] = 100.0f;
            data["Matrix"]["Axis"][axis]["Values"].Release(block, VQT_NEW_BLOCK);
        }
        drawer.m_nStyle = 0x8000001;
        drawer.m_Area = w.Data()["Areas"]["Video"];
        drawer.m_Data = data;
    }
    CVQVar Objective() { return w.Config()["Hardware"]["Motors"]["Objective"]["VQSim"]; }
    int32_t Paint() { return Hook("Paint", 0, &data, &drawer); }

    int32_t id = -1;
    CVQVar data;
    RecordingDrawer drawer;
};

TEST_F(OverlayTest, TheStageLimitsAreDrawnAroundTheLaserOrigin) {
    const int32_t stage = static_cast<int32_t>(w.Position("StageXY"));
    const CVQVar limits = Objective()["Limits"][stage][0];
    const double l[4] = {-10, 10, -5, 5};
    for (int32_t i = 0; i < 4; ++i) limits[i] = l[i];
    data["LasOrigin"][0] = 3.0;
    data["LasOrigin"][1] = 4.0;
    ASSERT_EQ(Paint(), 0);
    const auto outline = std::find_if(drawer.boxes.begin(), drawer.boxes.end(),
                                      [](const auto& b) { return (b.flags & VQDB_KIND_MASK) == VQDB_OUTLINE; });
    ASSERT_NE(outline, drawer.boxes.end());
    EXPECT_EQ(outline->x1, -13.0);
    EXPECT_EQ(outline->y1, -9.0);
    EXPECT_EQ(outline->x2, 7.0);
    EXPECT_EQ(outline->y2, 1.0);
    // With the core's state bit 0 the origin is where the laser motors "XL"
    // and "YL" stand, not the image's.
    w.SetLinear("XL", 1.0, 5.0);
    w.SetLinear("YL", 1.0, 6.0);
    w.world->Root().Runner().m_StateFlags = 1;
    drawer.boxes.clear();
    ASSERT_EQ(Paint(), 0);
    w.world->Root().Runner().m_StateFlags = 0;
    const auto fromMotors = std::find_if(drawer.boxes.begin(), drawer.boxes.end(),
                                         [](const auto& b) { return (b.flags & VQDB_KIND_MASK) == VQDB_OUTLINE; });
    ASSERT_NE(fromMotors, drawer.boxes.end());
    EXPECT_EQ(fromMotors->x1, -15.0);
    EXPECT_EQ(fromMotors->y1, -11.0);
    EXPECT_EQ(fromMotors->x2, 5.0);
    EXPECT_EQ(fromMotors->y2, -1.0);
    // An image that asks for no overlay gets none.
    data["Temp"]["PaintSkip"] = 1;
    RecordingDrawer skipped;
    skipped.m_nStyle = 0x8000001;
    skipped.m_Area = drawer.m_Area;
    Hook("Paint", 0, &data, &skipped);
    EXPECT_TRUE(skipped.boxes.empty());
}

TEST_F(OverlayTest, TheScaleCursorPublishesItsDistancesOnce) {
    drawer.m_Area["Cursor"] = Key("Scale");
    const CVQVar ends = w.Data()["Cursors"]["Scale"]["Values"][1];
    ends["X"][0] = 1.0;
    ends["X"][1] = 4.0;
    ends["Y"][0] = 2.0;
    ends["Y"][1] = 7.0;
    ASSERT_EQ(Paint(), 0);
    EXPECT_EQ(static_cast<double>(OwnParams()["ScaleX"]), 3.0);
    EXPECT_EQ(static_cast<double>(OwnParams()["ScaleY"]), 5.0);
    const int32_t stamp = OwnParams()["ScaleX"].GetStamp();
    Paint();
    EXPECT_EQ(OwnParams()["ScaleX"].GetStamp(), stamp) << "written again without a change";
    // A mirrored image (negative scale) gives that axis a negative distance.
    Objective()["ScalesY"][0] = -1.0;
    Paint();
    EXPECT_EQ(static_cast<double>(OwnParams()["ScaleX"]), 3.0);
    EXPECT_EQ(static_cast<double>(OwnParams()["ScaleY"]), -5.0);
}

// With the scale cursor the scanner's range is drawn as two lines across the
// plot, each labelled, along the scanner's axis; a scanner whose Mode is
// missing or has bit 0 draws none.
TEST_F(OverlayTest, TheScannerRangeIsDrawnAcrossThePlotAlongItsAxis) {
    drawer.m_Area["Cursor"] = Key("Scale");
    const CVQVar scanner = SelectedRecordOf("Scanner");
    scanner["ScaleFrom"][0] = -2.0;  // scale 1, laser at (0, 0): from -2 to 3
    scanner["ScaleTo"][0] = 3.0;
    using Place = RecordingDrawer::LabelPlace;
    const struct Case {
        int32_t mode, flag;  // mode -1: no Mode node
        std::vector<std::array<double, 4>> lines;
        std::vector<Place> labels;
    } cases[] = {
        {0, 0, {{-20, 0, -20, 480}, {30, 0, 30, 480}}, {{-20, 10, 0x30}, {30, 10, 0x130}}},
        {0, 1, {{0, -20, 640, -20}, {0, 30, 640, 30}}, {{630, -20, 0x120}, {630, 30, 0x140}}},
        {-1, 0, {}, {}},
        {1, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", flag " << c.flag);
        if (c.mode < 0)
            scanner["Mode"].Remove(1);
        else
            scanner["Mode"] = c.mode;
        scanner["Flag"] = c.flag;
        RecordingDrawer d;
        d.m_nStyle = 0x8000001;
        d.m_Area = drawer.m_Area;
        d.m_Data = data;
        ASSERT_EQ(Hook("Paint", 0, &data, &d), 0);
        std::vector<std::array<double, 4>> lines;
        for (const auto& b : d.boxes)
            if (b.flags == (VQDB_LINE | VQDB_PIXELS)) lines.push_back({b.x1, b.y1, b.x2, b.y2});
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(d.labelPlaces, c.labels);
        for (const std::string& label : d.labels) EXPECT_EQ(label, "Scanner");
    }
}

TEST_F(OverlayTest, TheLaserSpotIsDraggedWithinHalfTheImageAndStoredOnRelease) {
    drawer.m_Area["ActTool"] = Key("Laser");
    drawer.hitRow = 0;  // the spot at (0, 0) lies under the pointer
    drawer.m_nMouseMsg = WM_LBUTTONDOWN;
    Hook("Mouse", Key("Laser"), &data, &drawer);
    drawer.m_nMouseMsg = WM_MOUSEMOVE;
    drawer.m_ptMouse = {900, 300};  // (90, 30): beyond half the X range
    Hook("Mouse", Key("Laser"), &data, &drawer);
    EXPECT_EQ(static_cast<double>(data["Temp"]["LaserX"]), 50.0);
    EXPECT_EQ(static_cast<double>(data["Temp"]["LaserY"]), 30.0);
    drawer.m_nMouseMsg = WM_LBUTTONUP;
    Hook("Mouse", Key("Laser"), &data, &drawer);
    EXPECT_FALSE(data["Temp"]["LaserX"].Exists());
    EXPECT_FALSE(data["Temp"]["OffsetY"].Exists());
    const VQPoint stored = Objective()["LaserPos"][0][0].GetPoint();
    EXPECT_EQ(stored.x, 50.0f);
    EXPECT_EQ(stored.y, 30.0f);
    // The release lets the spot go, and a press beside it grabs nothing:
    // the pointer moves on without dragging it.
    for (const uint32_t press : {0u, static_cast<uint32_t>(WM_LBUTTONDOWN)}) {
        if (press) {
            drawer.hitRow = -1;
            drawer.m_nMouseMsg = press;
            Hook("Mouse", Key("Laser"), &data, &drawer);
        }
        drawer.m_nMouseMsg = WM_MOUSEMOVE;
        drawer.m_ptMouse = {100, 100};
        Hook("Mouse", Key("Laser"), &data, &drawer);
        EXPECT_FALSE(data["Temp"]["LaserX"].Exists()) << press;
    }
}

// The overlay is drawn only for the area's active data on an area whose
// style has bits 0 and 27, and only while the accessory selector shows its
// video choice.
TEST_F(OverlayTest, TheOverlayNeedsTheActiveDataTheVideoStyleAndTheVideoChoice) {
    const CVQVar accessorySkip = SelectedRecordOf("Accessory")["Skip"];
    const int32_t shown = static_cast<int32_t>(accessorySkip) & ~4;
    const struct {
        uint32_t item, style;
        int32_t skip;
        bool drawn;
    } cases[] = {
        {1, 0x8000001, shown, true},         {0, 0x8000001, shown, false},
        {1, 0x8000000, shown, false},        {1, 0x0000001, shown, false},
        {1, 0x8000001, shown | 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " " << std::hex << c.style << " " << c.skip);
        accessorySkip = c.skip;
        RecordingDrawer d;
        d.m_nItem = c.item;
        d.m_nStyle = c.style;
        d.m_Area = drawer.m_Area;
        d.m_Data = data;
        ASSERT_EQ(Hook("Paint", 0, &data, &d), 0);
        EXPECT_EQ(!d.boxes.empty(), c.drawn);
    }
}

// With the laser tool and no drag the painter publishes the stored spot and
// offset for the laser panel, each only when it changed since it last wrote
// it: an edit of the published value stays until the stored one changes.
TEST_F(OverlayTest, TheLaserToolPublishesTheStoredSpotAndOffsetWhenTheyChange) {
    drawer.m_Area["ActTool"] = Key("Laser");
    Objective()["LaserPos"][0][0].SetPoint({1.0f, 2.0f});
    const CVQVar temp = w.Data()["Locals"][Key("VQService")]["Temp"];
    const auto published = [&] {
        return std::vector<double>{temp["LaserX"], temp["LaserY"], temp["OffsetX"], temp["OffsetY"]};
    };
    ASSERT_EQ(Paint(), 0);
    EXPECT_EQ(published(), (std::vector<double>{1, 2, 0, 0}));
    EXPECT_TRUE(temp["OffsetY"].Exists()) << "a first 0 differs from the start value";
    temp["LaserX"] = 9.0;  // typed into the panel
    Objective()["LaserOffset"][0][0].SetPoint({0.5f, -1.0f});
    ASSERT_EQ(Paint(), 0);
    EXPECT_EQ(published(), (std::vector<double>{9, 2, 0.5, -1}));
    // While the spot is dragged nothing is published.
    data["Temp"]["LaserX"] = 4.0;
    data["Temp"]["LaserY"] = 6.0;
    Objective()["LaserPos"][0][0].SetPoint({3.0f, 2.0f});
    ASSERT_EQ(Paint(), 0);
    EXPECT_EQ(published(), (std::vector<double>{9, 2, 0.5, -1}));
    data["Temp"]["LaserX"].Remove(1);
    ASSERT_EQ(Paint(), 0);
    EXPECT_EQ(published(), (std::vector<double>{3, 2, 0.5, -1}));
}

// A spot drawn: its centre and the colour of its brush.
struct Spot {
    double x, y;
    int32_t colour;
    bool operator==(const Spot&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Spot& s) {
        return out << "(" << s.x << ", " << s.y << ") " << std::hex << s.colour << std::dec;
    }
};

// The spots as the paint-pass flags and the laser tool have them: the dragged
// spot in the spot colour, the stored one marked while dragged, the offset
// marker beside the spot in use only with the tool; flags 3 leave out the
// stage limits alone, 0x10 the spots alone.
TEST_F(OverlayTest, TheSpotsFollowTheDragTheToolAndThePaintPassFlags) {
    const int32_t stage = static_cast<int32_t>(w.Position("StageXY"));
    const double limits[4] = {-10, 10, -5, 5};
    for (int32_t i = 0; i < 4; ++i) Objective()["Limits"][stage][0][i] = limits[i];
    Objective()["LaserPos"][0][0].SetPoint({1.0f, 2.0f});
    Objective()["LaserOffset"][0][0].SetPoint({0.5f, -1.0f});
    const struct Case {
        uint32_t paint;
        bool dragging, laserTool, outline;
        std::vector<Spot> spots;
    } cases[] = {
        {0, false, false, true, {{1, 2, 0x0FFF0F}}},
        {0, false, true, true, {{1, 2, 0x0FFF0F}, {0.5, 3, 0xFF9608}}},
        {0, true, true, true, {{4, 6, 0x0FFF0F}, {1, 2, 0x510FFF}, {3.5, 7, 0xFF9608}}},
        {3, true, false, false, {{4, 6, 0x0FFF0F}, {1, 2, 0x510FFF}}},
        {0x10, false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paint << (c.dragging ? " dragging" : "") << (c.laserTool ? " tool" : ""));
        RecordingDrawer d;
        d.m_nStyle = 0x8000001;
        d.m_nPaint = c.paint;
        d.m_Area = drawer.m_Area;
        d.m_Data = data;
        d.m_Area["ActTool"] = c.laserTool ? Key("Laser") : 0;
        data["Temp"]["LaserX"].Remove(1);
        data["Temp"]["LaserY"].Remove(1);
        if (c.dragging) {
            data["Temp"]["LaserX"] = 4.0;
            data["Temp"]["LaserY"] = 6.0;
        }
        ASSERT_EQ(Hook("Paint", 0, &data, &d), 0);
        std::vector<Spot> spots;
        bool outline = false;
        // Each spot selects a brush and a pen of its colour; the outline one pen.
        size_t colour = 0;
        for (const auto& b : d.boxes) {
            if ((b.flags & VQDB_KIND_MASK) == VQDB_OUTLINE) {
                outline = true;
                ++colour;
                continue;
            }
            ASSERT_EQ(b.flags, VQDB_ELLIPSE | VQDB_HALF_SIZES);
            EXPECT_EQ(b.x2, 3.0);
            EXPECT_EQ(b.y2, 3.0);
            ASSERT_LT(colour + 1, d.colours.size());
            EXPECT_EQ(d.colours[colour], d.colours[colour + 1]);
            spots.push_back({b.x1, b.y1, d.colours[colour]});
            colour += 2;
        }
        EXPECT_EQ(outline, c.outline);
        EXPECT_EQ(spots, c.spots);
    }
}

// The floating panels over the image painted last with the scale cursor.
class OverlayPanelTest : public OverlayTest {
protected:
    OverlayPanelTest() {
        const CVQVar info = w.Data()["Info"];
        info["Modules"] = static_cast<int32_t>(info["Modules"]) | 2;
        kestrola::ui::ensureApplication();
        kestrola::ui::RegisterWindowClass(u"ServiceOverlayTestArea", kestrola::ui::DefWindowProcW,
                                          -1, 0);
        host = kestrola::ui::CreateWindowExW(0, u"ServiceOverlayTestArea", u"video",
                                             WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0);
        kestrola::ui::ShowWindow(host, SW_SHOWNORMAL);
        kestrola::ui::FlushWindowEvents();
        drawer.m_Area["Temp"]["HWND"] = static_cast<int32_t>(host);
        drawer.m_Area["Datas"][0]["ID"] = id;
        drawer.m_Area["Cursor"] = Key("Scale");
        const CVQVar ends = Ends();
        ends["X"][0] = 10.0;
        ends["X"][1] = 40.0;
        ends["Y"][0] = 20.0;
        ends["Y"][1] = 70.0;
    }
    ~OverlayPanelTest() override {
        w.prompt.SetFixedAnswer(0);
        if (kestrola::ui::IsWindow(host)) kestrola::ui::DestroyWindow(host);
        kestrola::ui::FlushWindowEvents();
    }
    CVQVar Ends() { return w.Data()["Cursors"]["Scale"]["Values"][1]; }
    // The "StageXY" selector moved to the entry of a stage module.
    void SelectStage(const char* module) {
        const CVQVar stage = SelectedRecordOf("StageXY");
        for (int32_t e = 0; e < stage["Values"].GetSize(); ++e)
            if (static_cast<int32_t>(static_cast<double>(stage["Values"][e])) == Key(module))
                w.Config()["Common"]["MotorPos"]["StageXY"][stage.GetID()] =
                    static_cast<double>(stage["Steps"][e]);
        ASSERT_EQ(static_cast<int32_t>(w.Position("StageXY")), Key(module));
    }
    RecordingWidger Panels() {
        EXPECT_EQ(Paint(), 0);
        return Build("MainOverlay");
    }
    static const RecordingWidger::Widget* ByTip(const RecordingWidger& panels, const char* tip) {
        for (const auto& widget : panels.widgets)
            if (widget.tip == tip) return &widget;
        return nullptr;
    }
    std::vector<float> AxisValues(int32_t axis) {
        float* block = nullptr;
        const CVQVar node = data["Matrix"]["Axis"][axis]["Values"];
        const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::vector<float> out(block, block + (n > 0 ? n : 0));
        if (block) node.Release(block, VQT_GET_BLOCK);
        return out;
    }

    HWND host = 0;
};

TEST_F(OverlayPanelTest, SetImageScaleAsksThenRescalesTheImageAndTheCursorOnce) {
    const RecordingWidger panels = Panels();
    const auto* set = ByTip(panels, "Set image scale");
    ASSERT_NE(set, nullptr);
    // Nothing typed: nothing happens and nothing is asked.
    OwnParams()["ScaleX"] = 0.0;
    EXPECT_EQ(Run(set), 0);
    EXPECT_TRUE(w.Messages().empty());
    // The cursor spans 30 x 50; the stage moved 60 x 100: factors 2 and 2.
    OwnParams()["ScaleX"] = 60.0;
    OwnParams()["ScaleY"] = 100.0;
    w.prompt.SetFixedAnswer(IDNO);
    EXPECT_EQ(Run(set), E_FAIL);
    ASSERT_EQ(w.Messages().size(), 1u);
    EXPECT_NE(w.Messages()[0].find("Main video camera"), std::string::npos) << w.Messages()[0];
    EXPECT_EQ(AxisValues(1), (std::vector<float>{-100.0f, 100.0f}));
    w.prompt.SetFixedAnswer(IDYES);
    EXPECT_EQ(Run(set), 0);
    EXPECT_EQ(AxisValues(1), (std::vector<float>{-200.0f, 200.0f}));
    EXPECT_EQ(AxisValues(2), (std::vector<float>{-200.0f, 200.0f}));
    EXPECT_EQ(static_cast<double>(Ends()["X"][1]), 80.0);
    EXPECT_EQ(static_cast<double>(Ends()["Y"][0]), 40.0);
    // A second "Set image scale" without a new cursor does nothing.
    EXPECT_EQ(Run(set), 0);
    EXPECT_EQ(AxisValues(1), (std::vector<float>{-200.0f, 200.0f}));
    EXPECT_EQ(w.Messages().size(), 2u);
}

// Axis values are scaled as the kind they are stored in; an axis that holds
// no numbers to scale fails the command and leaves the cursor as it was.
TEST_F(OverlayPanelTest, SetImageScaleScalesEachAxisAsItsKind) {
    const CVQVar axis1 = data["Matrix"]["Axis"][1]["Values"];
    double* doubles = nullptr;
    ASSERT_EQ(axis1.Call(VQ_DOUBLE, &doubles, 2, VQT_NEW_BLOCK), 2);
    doubles[0] = -100.0;
    doubles[1] = 100.0;
    axis1.Release(doubles, VQT_NEW_BLOCK);
    const RecordingWidger panels = Panels();
    const auto* set = ByTip(panels, "Set image scale");
    ASSERT_NE(set, nullptr);
    OwnParams()["ScaleX"] = 60.0;
    OwnParams()["ScaleY"] = 100.0;
    w.prompt.SetFixedAnswer(IDYES);
    EXPECT_EQ(Run(set), 0);
    const CVQBlock scaled(axis1, VQT_GET_BLOCK);
    ASSERT_EQ(scaled.Kind(), VQ_DOUBLE);
    ASSERT_EQ(scaled.Count(), 2);
    EXPECT_EQ(static_cast<const double*>(scaled.Data())[0], -200.0);
    EXPECT_EQ(static_cast<const double*>(scaled.Data())[1], 200.0);
    EXPECT_EQ(AxisValues(2), (std::vector<float>{-200.0f, 200.0f}));

    // Axis 2 as bytes: nothing of the image or the cursor is scaled.
    const CVQVar axis2 = data["Matrix"]["Axis"][2]["Values"];
    uint8_t* bytes = nullptr;
    ASSERT_EQ(axis2.Call(VQ_BYTES, &bytes, 2, VQT_NEW_BLOCK), 2);
    bytes[0] = 1;
    bytes[1] = 2;
    axis2.Release(bytes, VQT_NEW_BLOCK);
    const RecordingWidger again = Panels();
    OwnParams()["ScaleX"] = 120.0;
    OwnParams()["ScaleY"] = 200.0;
    EXPECT_EQ(Run(ByTip(again, "Set image scale")), E_FAIL);
    EXPECT_EQ(static_cast<const double*>(CVQBlock(axis1, VQT_GET_BLOCK).Data())[1], 200.0);
    EXPECT_EQ(static_cast<double>(Ends()["X"][1]), 80.0);
}

// A scale cursor end or a laser spot far off the image still places the
// floating panels on its side of the window: the screen point stops short of
// the integer range, where adding the window's place would overflow.
TEST_F(OverlayPanelTest, APointFarOffTheImagePlacesThePanelsOnItsSide) {
    kestrola::ui::MoveWindow(host, 100, 50, 640, 480, 1);
    kestrola::ui::FlushWindowEvents();
    RECT window{};
    ASSERT_TRUE(kestrola::ui::GetWindowRect(host, &window));
    ASSERT_EQ(window.left, 100);
    drawer.m_hWnd = host;
    const auto position = [](const RecordingWidger& panels) {
        const auto at = std::find_if(panels.properties.begin(), panels.properties.end(),
                                     [](const auto& p) { return p.code == VQWP_POSITION; });
        return at == panels.properties.end() ? std::pair<double, double>{0, 0}
                                             : std::pair<double, double>{at->a, at->b};
    };
    Ends()["X"][0] = 1e300;
    Ends()["X"][1] = 0.0;
    const auto scale = position(Panels());
    EXPECT_GT(scale.first, window.right) << "the panel stands right of the window";
    EXPECT_EQ(scale.second, window.top + 200 - 4);

    drawer.m_Area["ActTool"] = Key("Laser");
    drawer.m_Area["Cursor"] = 0;
    Objective()["LaserPos"][0][0].SetPoint({1e30f, 0.0f});
    const auto laser = position(Panels());
    EXPECT_EQ(laser.first, window.right + 4) << "held at the window's right edge";
}

// With the laser tool the panel stands at the right of the spot or its
// offset marker, whichever is further right, and at the top of the higher
// one: the dragged spot replaces the stored one.
TEST_F(OverlayPanelTest, TheLaserPanelStandsRightOfAndAboveTheSpotAndItsMarker) {
    kestrola::ui::MoveWindow(host, 100, 50, 640, 480, 1);
    kestrola::ui::FlushWindowEvents();
    drawer.m_hWnd = host;
    drawer.m_Area["ActTool"] = Key("Laser");
    drawer.m_Area["Cursor"] = 0;
    Objective()["LaserPos"][0][0].SetPoint({20.0f, 30.0f});
    Objective()["LaserOffset"][0][0].SetPoint({-5.0f, 10.0f});
    const struct Case {
        bool dragging;
        double x, y;  // the panel's place: the anchor moved by (4, -4)
    } cases[] = {
        {false, 100 + 250 + 4, 50 + 200 - 4},  // spot (20, 30), marker (25, 20)
        {true, 100 + 150 + 4, 50 + 300 - 4},   // spot (10, 40), marker (15, 30)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragging ? "dragging" : "stored");
        data["Temp"]["LaserX"].Remove(1);
        data["Temp"]["LaserY"].Remove(1);
        if (c.dragging) {
            data["Temp"]["LaserX"] = 10.0;
            data["Temp"]["LaserY"] = 40.0;
        }
        const RecordingWidger panels = Panels();
        const auto at = std::find_if(panels.properties.begin(), panels.properties.end(),
                                     [](const auto& p) { return p.code == VQWP_POSITION; });
        ASSERT_NE(at, panels.properties.end());
        EXPECT_EQ(at->a, c.x);
        EXPECT_EQ(at->b, c.y);
    }
}

// The stage module decides the "X=" menu: the measurement with the
// encoder stages, the stage limits with the Tandrel stage.
TEST_F(OverlayPanelTest, AnEncoderStageOffersTheMeasurementAndNoLimits) {
    SelectStage("VQMarz");
    const RecordingWidger panels = Panels();
    EXPECT_NE(panels.Find(VQW_KIND_MENU_ENTRY, "Start XY measurement"), nullptr);
    EXPECT_EQ(panels.Find(VQW_KIND_MENU_ENTRY, "Set stage limits"), nullptr);
    EXPECT_EQ(panels.Find(VQW_KIND_MENU_ENTRY, "Clear stage limits"), nullptr);
}

// While the XY measurement runs, each idle pass publishes how far the stage
// went from where the measurement started, signed by the image scale of the
// axis; once it ends the distances stay as they were.
TEST_F(OverlayPanelTest, TheXYMeasurementPublishesTheStageDistancesSignedByTheScale) {
    SelectStage("VQMarz");
    Objective()["ScalesX"][0] = -2.0;  // a mirrored image along X
    w.SetLinear("XT", 1.0, 100.0);
    w.SetLinear("YT", 1.0, 50.0);
    const RecordingWidger panels = Panels();
    ASSERT_EQ(Run(panels.Find(VQW_KIND_MENU_ENTRY, "Start XY measurement")), 0);
    EXPECT_EQ(static_cast<double>(OwnParams()["ScaleX"]), 0.0);
    w.SetLinear("XT", 1.0, 130.0);
    w.SetLinear("YT", 1.0, 10.0);
    ASSERT_EQ(Idle(), 0);
    EXPECT_EQ(static_cast<double>(OwnParams()["ScaleX"]), -30.0);
    EXPECT_EQ(static_cast<double>(OwnParams()["ScaleY"]), 40.0);
    // Ended ("Set image scale" with the answer No): no later pass writes.
    w.prompt.SetFixedAnswer(IDNO);
    Run(ByTip(Panels(), "Set image scale"));
    w.SetLinear("XT", 1.0, 200.0);
    ASSERT_EQ(Idle(), 0);
    EXPECT_EQ(static_cast<double>(OwnParams()["ScaleX"]), -30.0);
}

// With the Tandrel stage the cursor's ends, taken relative to the laser spot
// and the laser origin of the active video image, become the stage limits;
// "Clear" sets them to 0.
TEST_F(OverlayPanelTest, TheTandrelStageTakesItsLimitsFromTheCursor) {
    SelectStage("VQTandrel");
    w.Data()["ActDataType"]["Video"] = id;
    data["LasOrigin"][0] = 3.0;
    data["LasOrigin"][1] = 4.0;
    const RecordingWidger panels = Panels();
    EXPECT_EQ(panels.Find(VQW_KIND_MENU_ENTRY, "Start XY measurement"), nullptr);
    ASSERT_EQ(Run(panels.Find(VQW_KIND_MENU_ENTRY, "Set stage limits")), 0);
    const int32_t stage = static_cast<int32_t>(w.Position("StageXY"));
    const CVQVar limits = Objective()["Limits"][stage][0];
    // Drawn around the laser origin, the limits stand where the cursor was.
    drawer.boxes.clear();
    ASSERT_EQ(Paint(), 0);
    const auto outline = std::find_if(drawer.boxes.begin(), drawer.boxes.end(), [](const auto& b) {
        return (b.flags & VQDB_KIND_MASK) == VQDB_OUTLINE;
    });
    ASSERT_NE(outline, drawer.boxes.end());
    EXPECT_EQ(outline->x1, 10.0);
    EXPECT_EQ(outline->x2, 40.0);
    EXPECT_EQ(outline->y1, 20.0);
    EXPECT_EQ(outline->y2, 70.0);
    ASSERT_EQ(Run(panels.Find(VQW_KIND_MENU_ENTRY, "Clear stage limits")), 0);
    for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(static_cast<double>(limits[n]), 0.0) << n;
}

// The stage limit commands know two codes: another one neither sets nor
// clears the limits of the current objective.
TEST_F(OverlayPanelTest, AStageLimitCommandOfAnotherCodeLeavesTheLimits) {
    SelectStage("VQTandrel");
    const RecordingWidger panels = Panels();
    const auto* set = panels.Find(VQW_KIND_MENU_ENTRY, "Set stage limits");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(Run(set), 0);
    const int32_t stage = static_cast<int32_t>(w.Position("StageXY"));
    const CVQVar limits = Objective()["Limits"][stage][0];
    ASSERT_EQ(limits.GetSize(), 4);
    const double first = limits[0];
    ASSERT_NE(first, 0.0);
    EXPECT_EQ(set->method(set->object, 2, 0, Ctx()), 0);
    EXPECT_EQ(static_cast<double>(limits[0]), first);
    EXPECT_EQ(set->method(set->object, -1, 0, Ctx()), 0);
    EXPECT_EQ(static_cast<double>(limits[0]), first);
}

// With a camera other than the first chosen, the scale question is the
// secondary camera's, and the laser panel names the current camera entry.
TEST_F(OverlayPanelTest, ASecondaryCameraIsAskedForAndNamedOnTheLaserPanel) {
    const CVQVar camera = w.Config()["Hardware"]["Motors"]["Camera"]["VQSim"];
    camera["Mode"] = VQMM_SIMULATED;
    for (int32_t e = 0; e < 2; ++e) {
        camera["Values"][e] = static_cast<double>(e);
        camera["Steps"][e] = e;
        camera["Names"][e] = e == 0 ? "Main" : "Side";
    }
    w.Config()["Common"]["MotorPos"]["Camera"]["VQSim"] = 1;
    ASSERT_EQ(w.Position("Camera"), 1.0);
    const RecordingWidger panels = Panels();  // kept while its widget is run
    const auto* set = ByTip(panels, "Set image scale");
    ASSERT_NE(set, nullptr);
    OwnParams()["ScaleX"] = 60.0;
    OwnParams()["ScaleY"] = 100.0;
    w.prompt.SetFixedAnswer(IDNO);
    EXPECT_EQ(Run(set), E_FAIL);
    ASSERT_EQ(w.Messages().size(), 1u);
    EXPECT_NE(w.Messages()[0].find("Do you want to change the scale of this Secondary video camera ?\n"
                                   "A Secondary camera should only be calibrated after the Main camera.\n"
                                   "Only one objective needs to be calibrated for a Secondary camera."),
              std::string::npos) << w.Messages()[0];
    EXPECT_EQ(AxisValues(1), (std::vector<float>{-100.0f, 100.0f})) << "nothing changed";

    drawer.m_Area["ActTool"] = Key("Laser");
    data["Temp"]["LaserX"] = 5.0;  // a spot being dragged anchors the panel
    data["Temp"]["LaserY"] = 5.0;
    drawer.m_hWnd = host;
    const RecordingWidger laser = Panels();
    std::vector<const RecordingWidger::Widget*> edits;
    for (const auto& widget : laser.widgets)
        if (widget.kind == VQW_KIND_EDIT) edits.push_back(&widget);
    ASSERT_EQ(edits.size(), 4u);  // spot X and Y, camera name, video delay
    EXPECT_STREQ(edits[2]->node.GetString().c_str(), "Side");
    EXPECT_EQ(edits[2]->flags, 0x8000001u);
    EXPECT_EQ(edits[3]->node.GetID(), static_cast<int32_t>(GetHash("Delay")));
}

// The kind of the widget whose group holds widget `at` (0 at the top).
int32_t OwnerKind(const RecordingWidger& panels, const RecordingWidger::Widget* at) {
    std::vector<int32_t> owners;
    for (size_t i = 0; i < panels.widgets.size() && &panels.widgets[i] != at; ++i) {
        if (panels.widgets[i].kind == VQW_KIND_OPEN_GROUP)
            owners.push_back(i > 0 ? panels.widgets[i - 1].kind : 0);
        else if (panels.widgets[i].kind == VQW_KIND_CLOSE_GROUP && !owners.empty())
            owners.pop_back();
    }
    return owners.empty() ? 0 : owners.back();
}

// With the "Laser" tool the one panel edits the spot; its button pulls a
// spot typed outside the image back to half the axis limits, stores it and
// has the area redrawn.
TEST_F(OverlayPanelTest, TheLaserPanelSetsTheSpotWithinHalfTheImage) {
    drawer.m_Area["ActTool"] = Key("Laser");
    // A spot being dragged at (5, 5): the panel stands beside it, off the
    // window's corner, and edits the dragged values.
    data["Temp"]["LaserX"] = 5.0;
    data["Temp"]["LaserY"] = 5.0;
    drawer.m_hWnd = host;  // the panel's place is held inside the window
    const RecordingWidger panels = Panels();
    EXPECT_EQ(panels.Find("Set image scale"), nullptr);
    const auto* x = panels.Find(VQW_KIND_EDIT, "");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->node.GetID(), static_cast<int32_t>(GetHash("LaserX")));
    EXPECT_NE(panels.Find(VQW_KIND_LABEL, "XY="), nullptr);
    EXPECT_NE(panels.Find(VQW_KIND_LABEL, "Camera"), nullptr);
    const auto* set = ByTip(panels, "Set laser spot");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->kind, VQW_KIND_IMAGE);
    EXPECT_EQ(OwnerKind(panels, set), VQW_KIND_GRID);
    const CVQVar temp = w.Data()["Locals"][Key("VQService")]["Temp"];
    temp["LaserX"] = 500.0;
    temp["LaserY"] = -30.0;
    const CVQVar refresh = drawer.m_Area["Refresh"];
    const int32_t before = refresh;
    EXPECT_EQ(Run(set), 0);
    const VQPoint stored = Objective()["LaserPos"][0][0].GetPoint();
    EXPECT_EQ(stored.x, 50.0f);
    EXPECT_EQ(stored.y, -30.0f);
    EXPECT_EQ(static_cast<int32_t>(refresh), before + 1);
    // The offset goes with it, written only when it differs from the stored one.
    EXPECT_FALSE(Objective()["LaserOffset"].Exists()) << "an offset of (0, 0) as read is not written";
    temp["OffsetX"] = 2.0;
    EXPECT_EQ(Run(set), 0);
    const VQPoint offset = Objective()["LaserOffset"][0][0].GetPoint();
    EXPECT_EQ(offset.x, 2.0f);
    EXPECT_EQ(offset.y, 0.0f);
}

// A scanner record without Mode bit 1 offers "Set scanner limits" on the
// panel of its axis, inside that panel's menu; with the bit, on neither.
TEST_F(OverlayPanelTest, TheScannerLimitsEntryFollowsTheScannersAxis) {
    const CVQVar scanner = SelectedRecordOf("Scanner");
    struct Case {
        int32_t mode, flag;
        const char* menuButton;  // the button whose menu holds the entry, or null
    } cases[] = {{0, 0, "X="}, {0, 1, "Y="}, {1, 0, nullptr}};
    for (const Case& c : cases) {
        scanner["Mode"] = c.mode;
        scanner["Flag"] = c.flag;
        const RecordingWidger panels = Panels();
        const auto* entry = panels.Find(VQW_KIND_MENU_ENTRY, "Set scanner limits");
        EXPECT_EQ(panels.Find(VQW_KIND_LINK, "Y=") != nullptr, c.flag == 1 && c.mode == 0);
        if (!c.menuButton) {
            EXPECT_EQ(entry, nullptr) << c.mode;
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.flag;
        EXPECT_EQ(OwnerKind(panels, entry), VQW_KIND_COMMAND_POPUP);
        EXPECT_EQ(entry->p1, c.flag);
        // The entry comes after its panel's menu button and before the other panel's.
        const auto* button = panels.Find(VQW_KIND_LINK, c.menuButton);
        ASSERT_NE(button, nullptr);
        EXPECT_LT(button, entry);
    }
}

// No panel without service mode, with the area's window hidden or without
// data in the area.
TEST_F(OverlayPanelTest, ThePanelsNeedServiceModeAShownWindowAndData) {
    ASSERT_FALSE(Panels().widgets.empty());
    const CVQVar info = w.Data()["Info"];
    info["Modules"] = static_cast<int32_t>(info["Modules"]) & ~2;
    EXPECT_TRUE(Panels().widgets.empty()) << "service mode off";
    info["Modules"] = static_cast<int32_t>(info["Modules"]) | 2;
    kestrola::ui::ShowWindow(host, SW_HIDE);
    kestrola::ui::FlushWindowEvents();
    EXPECT_TRUE(Panels().widgets.empty()) << "window hidden";
    kestrola::ui::ShowWindow(host, SW_SHOWNORMAL);
    kestrola::ui::FlushWindowEvents();
    ASSERT_FALSE(Panels().widgets.empty());
    drawer.m_Area["Datas"].Remove(1);
    EXPECT_TRUE(Panels().widgets.empty()) << "no data in the area";
}

// Factors of exactly 1 still ask, change nothing and leave the cursor's
// distance, so that the next "Set image scale" asks again.
TEST_F(OverlayPanelTest, SetImageScaleWithFactorsOfOneAsksAndChangesNothing) {
    const RecordingWidger panels = Panels();
    const auto* set = ByTip(panels, "Set image scale");
    ASSERT_NE(set, nullptr);
    OwnParams()["ScaleX"] = 30.0;  // the cursor spans 30 x 50
    OwnParams()["ScaleY"] = 50.0;
    const double scaleX = Objective()["ScalesX"][0];
    w.prompt.SetFixedAnswer(IDYES);
    EXPECT_EQ(Run(set), 0);
    EXPECT_EQ(w.Messages().size(), 1u);
    EXPECT_EQ(AxisValues(1), (std::vector<float>{-100.0f, 100.0f}));
    EXPECT_EQ(static_cast<double>(Ends()["X"][1]), 40.0);
    EXPECT_EQ(static_cast<double>(Objective()["ScalesX"][0]), scaleX);
    EXPECT_EQ(Run(set), 0);
    EXPECT_EQ(w.Messages().size(), 2u);
}

// "Set scanner limits" takes the cursor's two ends along the scanner's axis,
// relative to the laser spot and in units of the image scale, as the range
// of the current camera.
TEST_F(OverlayPanelTest, TheScannerLimitsAreTheCursorsEndsAlongTheScannersAxis) {
    const CVQVar scanner = SelectedRecordOf("Scanner");
    Objective()["ScalesX"][0] = 2.0;
    Objective()["ScalesY"][0] = 4.0;
    Objective()["LaserPos"][0][0].SetPoint({1.0f, 2.0f});
    const int32_t camera = static_cast<int32_t>(w.Position("Camera"));
    const struct {
        int32_t flag;
        double from, to;
    } cases[] = {{0, (10.0 - 1.0) / 2.0, (40.0 - 1.0) / 2.0}, {1, (20.0 - 2.0) / 4.0, (70.0 - 2.0) / 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        scanner["Mode"] = 0;
        scanner["Flag"] = c.flag;
        const RecordingWidger panels = Panels();
        ASSERT_EQ(Run(panels.Find(VQW_KIND_MENU_ENTRY, "Set scanner limits")), 0);
        EXPECT_EQ(static_cast<double>(scanner["ScaleFrom"][camera]), c.from);
        EXPECT_EQ(static_cast<double>(scanner["ScaleTo"][camera]), c.to);
        EXPECT_EQ(static_cast<int32_t>(scanner["Flag"]), c.flag) << "the axis stays";
    }
}

TEST_F(ServiceTest, TheTurretPortIsGreyedForAManualTurret) {
    Load();
    // The turret settings hang below the objective's position table.
    const CVQVar own = Own("Objective");
    const auto build = [&] {
        RecordingWidger widger;
        widgets.current = &widger;
        w.Root().RootCall(VQR_CALL_HOOKS, Ctx(), Key("Objective"), 0, const_cast<char*>("MotorParam"),
                          nullptr, nullptr, nullptr);
        widgets.current = nullptr;
        EXPECT_TRUE(widger.Balanced());
        return widger;
    };
    // The two lists in declaration order: interface, then port.
    const auto lists = [](const RecordingWidger& widger) {
        std::vector<RecordingWidger::Widget> found;
        for (const auto& widget : widger.widgets)
            if (widget.kind == VQW_KIND_COMBO) found.push_back(widget);
        return found;
    };
    own["Interf"].Remove(1);
    own["InterfModules"][1] = "VQOther";
    for (const auto& [interf, greyed] : {std::pair{-1, true}, {0, true}, {1, false}}) {
        if (interf == 0) own["InterfModules"][1] = "VQOther";
        RecordingWidger widger = build();
        const auto* port = widger.Find(VQW_KIND_LABEL, "Port");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ((port->flags & VQWF_DISABLED) != 0, greyed) << interf;
        const auto combos = lists(widger);
        ASSERT_EQ(combos.size(), 2u);
        EXPECT_EQ(combos[0].flags, 0x8000000u) << interf;  // the interface list is never greyed
        EXPECT_EQ(combos[1].flags, (greyed ? VQWF_DISABLED : 0u) | 0x8000000u) << interf;
        for (const auto& combo : combos) {
            EXPECT_EQ(combo.a, -1);  // the node holds the index of the item
            EXPECT_TRUE(combo.bound && !combo.method);
            EXPECT_EQ(combo.key, Key("VQService"));
        }
        ASSERT_TRUE(combos[0].hasNode && combos[1].hasNode);
        // A two-column grid of its own identity: the interface list, 20 wide,
        // then the port list, each with its items in a level of their own.
        std::string layout;
        for (const auto& widget : widger.widgets)
            layout += std::to_string(widget.kind) + (widget.text.empty() ? "" : ":" + widget.text) + " ";
        EXPECT_EQ(layout, "6 1 5:Turret 14 1 5:Manual 5:Olympus Motorized 2 5:Port 14 1 5:COM1 5:COM2 "
                          "5:COM3 5:COM4 2 2 ") << interf;
        const auto grid = std::find_if(widger.widgets.begin(), widger.widgets.end(),
                                       [](const auto& widget) { return widget.kind == VQW_KIND_GRID; });
        ASSERT_NE(grid, widger.widgets.end());
        EXPECT_EQ(grid->layout, int64_t{Key("VQService")} + 2085);
        EXPECT_EQ(grid->a, 2);
        std::vector<double> widths;
        for (const auto& property : widger.properties)
            if (property.code == VQWP_SIZE) widths.push_back(property.a);
        EXPECT_EQ(widths, std::vector<double>{20}) << interf;  // the interface list only
        EXPECT_STREQ(own["InterfModules"][1].GetString().c_str(), "VQTurret") << interf;
        // Choosing "Olympus Motorized" stores its index; the next build enables the port.
        if (interf == 0) combos[0].node = 1;
        if (interf == 1) {
            combos[1].node = 2;
            EXPECT_EQ(static_cast<int32_t>(own["Port"]), 2);
        }
    }
    EXPECT_EQ(static_cast<int32_t>(own["Interf"]), 1);
    // A record without the list gets it: the turret module is the second entry.
    own["InterfModules"].Remove(1);
    build();
    EXPECT_EQ(own["InterfModules"].GetSize(), 2);
    EXPECT_STREQ(own["InterfModules"][1].GetString().c_str(), "VQTurret");
}

}  // namespace
}  // namespace service_testing

namespace service_testing {
namespace {

// The mouse tools an area's style word offers, the first one its default.
TEST_F(ServiceTest, TheAreaStyleChoosesTheMouseTools) {
    Load();
    w.Data()["Info"]["Modules"] = 2;  // service mode: the instrument is not asked
    // The active area is named by its position among the areas.
    const CVQVar areas = w.Data()["Areas"];
    areas["Video"]["Type"] = "Video";
    for (int32_t a = 0; a < areas.GetSize(); ++a)
        if (areas[a].GetID() == Key("Video")) w.Data()["ActArea"] = a;
    const struct {
        int32_t style;
        std::vector<std::string> tools;
        const char* first;
    } cases[] = {
        {0x9800001, {"CCD", "Laser"}, "CCD"},
        {0x800001, {"Scale"}, "Scale"},
        {0x1008001, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const CVQVar area = areas["Video"];
        area["Style"] = c.style;
        area["ActTool"] = 0;
        std::vector<std::string> tools;
        for (const auto& widget : Build("MouseTool").widgets)
            if (widget.kind == VQW_KIND_IMAGE_BUTTON) tools.push_back(widget.image);
        EXPECT_EQ(tools, c.tools);
        EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), c.first ? Key(c.first) : 0);
    }
    EXPECT_EQ(static_cast<int32_t>(areas["Video"]["Cursor"]), Key("Scale")) << "the scale tool's cursor";
}

// Each tool is a button on the area's active tool with its own key; the scale
// tool's command selects the rectangle cursor. Without an active area there
// is no style word and no tool.
TEST_F(ServiceTest, MouseToolButtonsCarryTheirKeysTipsAndTheScaleCommand) {
    Load();
    w.Data()["Info"]["Modules"] = 2;
    const CVQVar areas = w.Data()["Areas"];
    areas["Video"]["Type"] = "Video";
    areas["Video"]["Style"] = 0x8800001 | 0x1000000;
    w.Data()["ActArea"].Remove(1);
    for (const auto& widget : Build("MouseTool").widgets)
        EXPECT_NE(widget.kind, VQW_KIND_IMAGE_BUTTON) << "no active area, no tool";

    for (int32_t a = 0; a < areas.GetSize(); ++a)
        if (areas[a].GetID() == Key("Video")) w.Data()["ActArea"] = a;
    const CVQVar area = areas["Video"];
    area["Style"] = 0x8800001;  // the laser and the scale tool
    area["ActTool"] = 0;
    const RecordingWidger built = Build("MouseTool");
    std::vector<const RecordingWidger::Widget*> tools;
    for (const auto& widget : built.widgets)
        if (widget.kind == VQW_KIND_IMAGE_BUTTON) tools.push_back(&widget);
    ASSERT_EQ(tools.size(), 2u);
    const struct {
        const char* name;
        const char* tip;
    } want[] = {{"Laser", "Laser position"}, {"Scale", "Image scale"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(tools[i]->image, want[i].name);
        EXPECT_EQ(tools[i]->tip, want[i].tip);
        EXPECT_TRUE(tools[i]->text.empty());
        EXPECT_EQ(tools[i]->a, -1);
        EXPECT_EQ(tools[i]->b, Key(want[i].name));
        ASSERT_TRUE(tools[i]->hasNode);
        EXPECT_EQ(tools[i]->node.GetID(), area["ActTool"].GetID());
    }
    // The laser tool came first and became the default: the scale cursor is not chosen.
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), Key("Laser"));
    EXPECT_FALSE(area["Cursor"].Exists());
    EXPECT_EQ(tools[0]->method, nullptr);
    // Choosing the scale tool's command selects its cursor, remembering the tool it belongs to.
    area["ActTool"] = Key("Scale");
    EXPECT_EQ(Run(tools[1]), 0);
    EXPECT_EQ(tools[1]->p1, Key("Scale"));
    EXPECT_EQ(tools[1]->p2, 1) << "the rectangle cursor";
    EXPECT_EQ(static_cast<int32_t>(area["Cursor"]), Key("Scale"));
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), Key("Scale"));
    EXPECT_EQ(static_cast<int32_t>(w.Data()["Cursors"][Key("Scale")]["ActIndex"]), 1);
}

// Outside service mode the tools need the instrument's common mode (bit
// 0x100), and the video tools also the video choice of the accessory
// selector (Skip bit 0x4 clear).
TEST_F(ServiceTest, TheInstrumentsCommonModeAndTheVideoChoiceGateTheMouseTools) {
    Load();
    w.Data()["Info"]["Modules"] = 0;
    const CVQVar areas = w.Data()["Areas"];
    areas["Video"]["Type"] = "Video";
    for (int32_t a = 0; a < areas.GetSize(); ++a)
        if (areas[a].GetID() == Key("Video")) w.Data()["ActArea"] = a;
    const CVQVar commonMode =
        w.Config()["Hardware"]["Devices"][Key("VQSimSpectro")]["CommonMode"];
    const struct {
        int32_t commonMode, accessorySkip;
        std::vector<std::string> tools;
    } cases[] = {
        {0, 0, {}},
        {0x100, 0, {"CCD", "Laser"}},
        {0x100, 0x4, {"CCD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commonMode + c.accessorySkip);
        commonMode = c.commonMode;
        SelectedRecordOf("Accessory")["Skip"] = c.accessorySkip;
        areas["Video"]["Style"] = 0x9800001;
        areas["Video"]["ActTool"] = 0;
        std::vector<std::string> tools;
        for (const auto& widget : Build("MouseTool").widgets)
            if (widget.kind == VQW_KIND_IMAGE_BUTTON) tools.push_back(widget.image);
        EXPECT_EQ(tools, c.tools);
    }
}

// An instrument position below the first key (0 from a motor with no
// module, a small number) names no device: the tools never take the common
// mode of the device that stands at that place in the list.
TEST_F(ServiceTest, AnInstrumentPositionBelowTheFirstKeyDeclaresNoMouseTool) {
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    devices[Key("VQSpareOne")]["S/N"] = "spare";
    devices[Key("VQSpareTwo")]["S/N"] = "spare";
    Load();
    w.Data()["Info"]["Modules"] = 0;
    const CVQVar areas = w.Data()["Areas"];
    areas["Video"]["Type"] = "Video";
    for (int32_t a = 0; a < areas.GetSize(); ++a)
        if (areas[a].GetID() == Key("Video")) w.Data()["ActArea"] = a;
    ASSERT_GE(devices.GetSize(), 3);
    for (int32_t i = 0; i < devices.GetSize(); ++i) devices[i]["CommonMode"] = 0x100;
    const auto tools = [&] {
        areas["Video"]["Style"] = 0x9800001;
        areas["Video"]["ActTool"] = 0;
        int32_t n = 0;
        for (const auto& widget : Build("MouseTool").widgets) n += widget.kind == VQW_KIND_IMAGE_BUTTON;
        return n;
    };
    ASSERT_GT(tools(), 0) << "the instrument's own bit declares them";
    const CVQVar position = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0];
    for (const double at : {0.0, 2.0, 4095.5}) {
        position = at;
        EXPECT_EQ(tools(), 0) << at;
    }
}

TEST_F(ServiceTest, TheSelectedXYStagesRecordsComeFirst) {
    const CVQVar stage = w.Config()["Hardware"]["Motors"]["StageXY"]["VQSim"];
    stage["Mode"] = VQMM_SIMULATED;
    stage["Values"][0] = static_cast<double>(Key("VQMarz"));
    stage["Steps"][0] = 0;
    for (const char* axis : {"XT", "YT"})
        for (const char* module : {"VQPI", "VQTandrel", "VQMarz"})
            w.Config()["Hardware"]["Motors"][axis][module]["Mode"] = VQMM_SIMULATED;
    Load();
    Idle();
    for (const char* axis : {"XT", "YT"}) {
        const CVQVar records = w.Config()["Hardware"]["Motors"][axis];
        EXPECT_EQ(records[0].GetID(), Key("VQMarz")) << axis;
        EXPECT_EQ(records[2].GetID(), Key("VQPI")) << axis << ": the first took its place";
    }
}

}  // namespace
}  // namespace service_testing
