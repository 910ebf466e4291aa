// The hot spots of graph areas and the two general calls modules ask before
// they build the quick-format pop-up and the line profile: 35 (the start
// word, with the version number) and 36 (the element last pressed).
#include <vector>

#include "app/gui/tests/widger_test_support.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

namespace {

class HotSpotsFixture : public WidgerFixture {
protected:
    int32_t Call(int32_t code, int32_t* p1 = nullptr) {
        return root->RootCall(code, Context(0), 0, 0, p1, nullptr, nullptr, nullptr);
    }
    CVQAreaHotSpots::PaintContext Paint(bool quickFormat = false) {
        CVQAreaHotSpots::PaintContext paint;
        paint.area = kArea;
        paint.paintFlags = 1 | 8;
        paint.quickFormat = quickFormat;
        return paint;
    }
    // Presses at p; whether the quick-format pop-up is to open.
    bool Press(POINT p, bool quickFormat = false) {
        bool open = false;
        widger->HotSpots().OnMouseMove(kArea, 0, quickFormat, 0, p, WM_LBUTTONDOWN, &open);
        return open;
    }
    static constexpr HWND kArea = 7;
};

}  // namespace

TEST_F(HotSpotsFixture, VersionCallAnswersTheStartWordAndWritesTheNumber) {
    int32_t number = 0;
    EXPECT_EQ(Call(VQR_VERSION, &number), 0);  // start-up has not run
    EXPECT_EQ(number, 73);
    widger->Pass().MarkStarted();
    EXPECT_EQ(Call(VQR_VERSION), 1);
}

TEST_F(HotSpotsFixture, PressedElementIsWhatTheHelperStateCallAnswers) {
    CVQAreaHotSpots& spots = widger->HotSpots();
    EXPECT_EQ(Call(VQR_WIDGET_HELPER_STATE), -1);  // nothing pressed yet
    spots.Reset(0);
    const CVQAreaHotSpots::PaintContext paint = Paint(true);
    // Spectral title, intensity title, first scale, a legend entry.
    spots.TrackText(paint, 6, RECT{10, 200, 90, 215}, 0x1000);
    spots.TrackText(paint, 6, RECT{0, 20, 12, 180}, 0x2000);
    spots.TrackText(paint, 6, RECT{20, 185, 300, 198}, 0x4000);
    spots.TrackText(paint, 6, RECT{250, 5, 300, 15}, 0x40000);
    struct Case {
        POINT at;
        int32_t spot;  // what call 36 answers after the press
        bool opens;
    };
    const std::vector<Case> cases = {
        {{20, 205}, 0, true}, {{5, 100}, 1, true},     {{100, 190}, 2, true},
        {{260, 10}, 8, true}, {{150, 100}, 38, false},  // no spot: the count looked at
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Press(c.at, true), c.opens) << c.at.x << "," << c.at.y;
        EXPECT_EQ(Call(VQR_WIDGET_HELPER_STATE), c.spot) << c.at.x << "," << c.at.y;
    }
    // Without the quick-format option legend items are not recorded, and
    // only the eight plain spots are looked at.
    spots.Reset(0);
    spots.TrackText(Paint(false), 6, RECT{400, 5, 450, 15}, 0x40000);
    EXPECT_FALSE(Press({410, 10}));
    EXPECT_EQ(Call(VQR_WIDGET_HELPER_STATE), 8);
}

TEST_F(HotSpotsFixture, HoveredTitleIsUnderlinedOnlyInTheRecordedArea) {
    CVQAreaHotSpots& spots = widger->HotSpots();
    const CVQAreaHotSpots::PaintContext paint = Paint();
    const RECT title{10, 200, 90, 215};
    EXPECT_FALSE(spots.TrackText(paint, 6, title, 0x1000));
    bool open = true;
    EXPECT_TRUE(spots.OnMouseMove(kArea, 0, false, 0, {20, 205}, WM_MOUSEMOVE, &open));
    EXPECT_FALSE(open);  // hovering opens nothing
    EXPECT_EQ(spots.HoverSpot(), 0);
    EXPECT_TRUE(spots.TrackText(paint, 6, title, 0x1000));
    // Another area's mouse does not touch these spots; a curve item is no text.
    EXPECT_FALSE(spots.OnMouseMove(kArea + 1, 0, false, 0, {20, 205}, WM_LBUTTONDOWN, &open));
    EXPECT_EQ(Call(VQR_WIDGET_HELPER_STATE), -1);
    EXPECT_FALSE(spots.TrackText(paint, 2, title, 0x1000));
    // Core state bit 1 without bit 2 keeps the titles plain.
    EXPECT_FALSE(spots.OnMouseMove(kArea, 0, false, 2, {20, 205}, WM_LBUTTONDOWN, &open));
    EXPECT_FALSE(open);
}

// A press in an inactive area: a click activates it, a move of less than two
// pixels (|dx| + |dy|) is swallowed, a longer one replays the press where the
// button went down; an active area and a replayed press are left alone.
TEST_F(HotSpotsFixture, AClickActivatesAnInactiveAreaAndADragStartsWhereThePressWas) {
    CVQAreaHotSpots& spots = widger->HotSpots();
    const POINT at{10, 10};
    auto track = [&](uint32_t message, POINT p, bool inactive = true) {
        return spots.TrackDrag(kArea, inactive, message, p);
    };
    EXPECT_TRUE(track(WM_LBUTTONDOWN, at).consumed);
    const auto small = track(WM_MOUSEMOVE, {11, 10});
    EXPECT_TRUE(small.consumed);
    EXPECT_FALSE(small.activate || small.replayPress);
    EXPECT_TRUE(track(WM_LBUTTONUP, {11, 10}).activate) << "a click";

    track(WM_LBUTTONDOWN, at);
    const auto drag = track(WM_MOUSEMOVE, {11, 11});  // |dx| + |dy| = 2
    EXPECT_TRUE(drag.replayPress);
    EXPECT_EQ(drag.pressPoint.x, at.x);
    EXPECT_EQ(drag.pressPoint.y, at.y);
    const auto later = track(WM_MOUSEMOVE, {30, 30});
    EXPECT_FALSE(later.consumed || later.replayPress) << "the tool has the mouse now";
    EXPECT_FALSE(track(WM_LBUTTONUP, {30, 30}).activate) << "a drag is no click";

    // A move over an inactive area without a press there does nothing.
    EXPECT_FALSE(track(WM_MOUSEMOVE, {40, 40}).consumed);
    // The active area, the cursor message and a replayed press pass through.
    EXPECT_FALSE(track(WM_LBUTTONDOWN, at, false).consumed);
    EXPECT_FALSE(track(WM_SETCURSOR, at).consumed);
    spots.BeginReplay();
    EXPECT_FALSE(track(WM_LBUTTONDOWN, at).consumed);
    spots.EndReplay();
}

// Shift puts the active area on the "Graph" tool while it is held; the key's
// repeats keep the tools saved first, the release asks the area to refresh,
// and the area check hands the saved tools back once. An area already on
// "Graph", or one whose window is hidden, is left as it is.
TEST_F(HotSpotsFixture, ShiftLendsTheGraphToolAndTheAreaCheckGivesTheToolsBack) {
    CVQAreaHotSpots& spots = widger->HotSpots();
    const int32_t graph = static_cast<int32_t>(GetHash("Graph"));
    const int32_t zoom = static_cast<int32_t>(GetHash("Zoom"));
    const CVQVar area = Data()["Areas"]["Left"];
    const auto tools = [&] {
        return std::vector<int32_t>{area["ActTool"], area["Cursor"], area["CursorTool"]};
    };
    const auto setTools = [&](int32_t act, int32_t cursor, int32_t tool) {
        area["ActTool"] = act;
        area["Cursor"] = cursor;
        area["CursorTool"] = tool;
    };
    setTools(zoom, 5, 6);
    spots.ShiftDown(area, true);
    EXPECT_EQ(spots.KeyMode(), 16);
    EXPECT_EQ(tools(), (std::vector<int32_t>{graph, graph, graph}));
    spots.ShiftDown(area, true);  // the key repeats
    EXPECT_FALSE(spots.RestoreSwitched(area)) << "still held";
    spots.ShiftUp();
    EXPECT_EQ(spots.KeyMode(), 0);
    EXPECT_EQ(static_cast<int32_t>(area["Refresh"]), 1);
    EXPECT_FALSE(spots.RestoreSwitched(Data()["Areas"]["Right"])) << "another area";
    EXPECT_TRUE(spots.RestoreSwitched(area));
    EXPECT_EQ(tools(), (std::vector<int32_t>{zoom, 5, 6}));
    EXPECT_FALSE(spots.RestoreSwitched(area)) << "given back once";

    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "on Graph" : "hidden");
        area["Refresh"].Remove(1);
        setTools(visible ? graph : zoom, 5, 6);
        const std::vector<int32_t> before = tools();
        spots.ShiftDown(area, visible);
        EXPECT_EQ(spots.KeyMode(), 16);
        EXPECT_EQ(tools(), before);
        spots.ShiftUp();
        EXPECT_FALSE(area["Refresh"].Exists());
        EXPECT_FALSE(spots.RestoreSwitched(area));
        EXPECT_EQ(tools(), before);
    }
}
