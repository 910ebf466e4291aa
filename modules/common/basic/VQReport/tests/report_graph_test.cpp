// Graph frames: the painter draws the area into the frame; with white space
// excluded an image is measured first and tells the page how much of the
// frame it fills.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/tests/quiet_areas.h"
#include "report_fixture.h"

namespace reporttest {
namespace {

class GraphTest : public ReportTest {
protected:
    // A 32 x 32 map shown as an image in the area "Map".
    void NewImageArea() {
        const int32_t id = kDataId + 1;
        const CVQVar d = Data()["Datas"][id];
        d = 0;
        d["Type"] = "Map";
        std::vector<float> values(32 * 32), axis(32);
        for (int32_t i = 0; i < 32 * 32; ++i) values[i] = static_cast<float>((i * 7) % 31);
        for (int32_t i = 0; i < 32; ++i) axis[i] = static_cast<float>(i);
        SetValues(d["Matrix"]["Axis"][0]["Values"], values);
        SetValues(d["Matrix"]["Axis"][1]["Values"], axis);
        SetValues(d["Matrix"]["Axis"][2]["Values"], axis);
        d["Matrix"]["Axis"][1]["Type"] = "X";
        d["Matrix"]["Axis"][2]["Type"] = "Y";
        const CVQVar area = Data()["Areas"]["Map"];
        area["Type"] = "Map";
        area["Style"] = 2;
        area["Datas"][id] = 0;
        area["Datas"][id]["ID"] = id;
        area["ActData"] = 0;
    }
    CVQVar NewFrame(int32_t type) {
        const CVQVar frame = Module()["Scratch"][0];
        frame["Type"] = type;
        return frame;
    }
    // The rows and columns of the frame that hold anything but white.
    static RECT Ink(Picture& picture, int32_t w, int32_t h) {
        RECT ink{w, h, -1, -1};
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y)
                if ((ui::GetPixel(picture.dc, x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    ink.left = std::min<int32_t>(ink.left, x);
                    ink.right = std::max<int32_t>(ink.right, x);
                    ink.top = std::min<int32_t>(ink.top, y);
                    ink.bottom = std::max<int32_t>(ink.bottom, y);
                }
        return ink;
    }
};

TEST_F(GraphTest, ACurveAreaWithoutEqualScalesFillsItsFrame) {
    NewSpectrum();
    const CVQVar frame = NewFrame(VQI_FRAME_GRAPH);
    Picture picture(600, 300);
    double h = 0, v = 0;
    DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, VQI_FRAME_GRAPH,
                     RECT{0, 0, 600, 300}, 0, &h, &v, nullptr, -1, 0, 0, Ctx(), 1.0);
    EXPECT_EQ(static_cast<int32_t>(frame["DrawMode"]), 80);  // written when missing
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(v, 0.0);
    // The painter drew the curve (dark pixels) into the frame.
    int32_t dark = 0;
    for (int32_t x = 0; x < 600; x += 3)
        for (int32_t y = 0; y < 300; y += 3) dark += (ui::GetPixel(picture.dc, x, y) & 0xFF) < 128;
    EXPECT_GT(dark, 10);
}

// The measuring pass runs for a 3-D view only when white space is excluded:
// it measures the white bands above and below the view, the page drawing
// gets the share of the frame the view fills, and the view is drawn into the
// rectangle narrowed by those bands.
TEST_F(GraphTest, AnImageIsMeasuredOnlyWhenWhiteSpaceIsExcluded) {
    NewSpectrum();
    NewImageArea();
    const CVQVar frame = NewFrame(VQI_FRAME_MAP);
    double h = 0, v = 0;
    Picture picture(800, 300);
    DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, VQI_FRAME_MAP,
                     RECT{0, 0, 800, 300}, 0, &h, &v, nullptr, -1, 0, 0, Ctx(), 1.0);
    EXPECT_EQ(static_cast<int32_t>(frame["DrawMode"]), 80);
    EXPECT_DOUBLE_EQ(h, 1.0);  // the view spans the frame's width
    EXPECT_GT(v, 0.5);
    EXPECT_LT(v, 0.95);  // white above and below it was measured
    const RECT fitted = Ink(picture, 800, 300);
    ui::SaveBitmapFile(picture.bitmap, (OutputFolder() / "image_frame.png").string());
    // Without the exclusion bit the ratios are left alone and the view keeps
    // its white bands.
    frame["DrawMode"] = 16;
    h = v = 0;
    Picture plain(800, 300);
    DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, plain.dc, 0, VQI_FRAME_MAP,
                     RECT{0, 0, 800, 300}, 0, &h, &v, nullptr, -1, 0, 0, Ctx(), 1.0);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(v, 0.0);
    const RECT loose = Ink(plain, 800, 300);
    EXPECT_GT(fitted.top, loose.top);
    EXPECT_LT(fitted.bottom, loose.bottom);
}

// A curve area is measured only with equal scales on both axes and the
// exclusion bit; otherwise its ratios stay as the caller set them.
TEST_F(GraphTest, ACurveAreaIsMeasuredOnlyAtEqualScales) {
    NewSpectrum();
    const CVQVar frame = NewFrame(VQI_FRAME_GRAPH);
    const struct {
        int32_t axisStyle, drawMode;
        bool measured;
    } cases[] = {{0x10000000, 80, true}, {0x10000000, 16, false}, {0, 80, false}};
    for (const auto& c : cases) {
        Data()["Info"]["Areas"]["AxisStylem"][1] = c.axisStyle;
        frame["DrawMode"] = c.drawMode;
        double h = 0, v = 0;
        Picture picture(800, 300);
        DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, VQI_FRAME_GRAPH,
                         RECT{0, 0, 800, 300}, 0, &h, &v, nullptr, -1, 0, 0, Ctx(), 1.0);
        const std::string what =
            std::to_string(c.axisStyle) + " / " + std::to_string(c.drawMode);
        if (c.measured) {
            EXPECT_GT(h, 0.5) << what;
            EXPECT_LE(h, 1.0) << what;
            EXPECT_GT(v, 0.5) << what;
            EXPECT_LE(v, 1.0) << what;
        } else {
            EXPECT_EQ(h, 0.0) << what;
            EXPECT_EQ(v, 0.0) << what;
        }
        EXPECT_GT(Ink(picture, 800, 300).right, 400) << what;  // drawn either way
    }
}

// On paper the border of a frame that excludes white space hugs the view:
// it is drawn around the share of the frame the view fills.
TEST_F(GraphTest, OnPaperTheBorderHugsAViewWithoutWhiteSpace) {
    NewSpectrum();
    NewImageArea();
    WriteDefaultLayout(Report());
    for (int32_t i = 0; i < Frames().GetSize(); ++i) Frames()[i]["Page"] = 7;
    Report()["Skip"] = 48;
    const CVQVar frame = AddFrame(VQI_FRAME_MAP, 0.1, 0.2, 0.9, 0.8, 0);
    frame["Mode"] = 1;
    frame["FrameColor"] = 0xFF0000;
    // The rows of the sheet that carry the border's colour across the frame.
    const auto borderRows = [](Picture& picture) {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < 600; ++y) {
            int32_t found = 0;
            for (int32_t x = 100; x < 700; ++x) found += ui::GetPixel(picture.dc, x, y) == 0xFF0000u;
            if (found > 100) rows.push_back(y);
        }
        return rows;
    };
    const struct {
        int32_t drawMode;
        bool hugs;
    } cases[] = {{80, true}, {16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawMode);
        frame["DrawMode"] = c.drawMode;
        Picture picture(800, 600);
        uint8_t more = 0;
        PageRequest request{&Reporter(), 800, 600, 1, 0, 1, &more, 0, 0, 0, Ctx(), 0.0};
        DrawReportPage(picture.dc, picture.dc, request);
        const std::vector<int32_t> rows = borderRows(picture);
        ASSERT_GE(rows.size(), 2u);
        if (c.hugs) {
            EXPECT_GT(rows.front(), 125);
            EXPECT_LT(rows.back(), 475);
        } else {
            EXPECT_LE(rows.front(), 121);
            EXPECT_GE(rows.back(), 479);
        }
        // The stored frame keeps its place.
        EXPECT_DOUBLE_EQ(static_cast<double>(frame["Y1"]), 0.2);
        EXPECT_DOUBLE_EQ(static_cast<double>(frame["Y2"]), 0.8);
    }
}

// Keeps what the report hands the painter, and answers a measuring pass with
// the insets and tiles per row the test sets.
class PaintRecorder final : public CVQQuietAreas {
public:
    struct Call {
        HDC dc;
        RECT rect;
        uint32_t flags;
        bool measuring;
        RECT given[2];
    };
    std::vector<Call> calls;
    RECT insets{0, 0, 0, 0};
    int32_t tiles = 1;
    int32_t PaintArea(CVQVar*, HDC dc, HDC, RECT* rect, CVQStatus*, uint32_t flags, double,
                      RECT* bounds) override {
        Call call{dc, *rect, flags, bounds != nullptr, {}};
        if (bounds) {
            call.given[0] = bounds[0];
            call.given[1] = bounds[1];
            bounds[0] = insets;
            bounds[1].left = tiles;
        }
        calls.push_back(call);
        return 0;
    }
};

// What the painter is handed for a graph frame: the measuring pass only for
// a view drawn at equal scales, the flags of the frame and of the report's
// options, the rectangle narrowed by the measured insets (times the tiles),
// and the bitmap route for images and for anything plotted on paper.
TEST_F(GraphTest, ThePainterGetsTheFramesFlagsRectangleAndRoute) {
    const struct {
        const char* what;
        int32_t style, mode, drawMode, flags, datas, tiles;
        RECT insets;
        bool measured;
        uint32_t measureFlags, drawFlags;
        bool offscreen;
        RECT drawn;
        double h, v;
    } cases[] = {
        // clang-format off
        {"curve on screen", 1, 0, 80, 0, 1, 1, {}, false, 0, 0x217, false, {0, 0, 800, 300}, 0, 0},
        {"curve on paper", 1, 0, 80, 1, 1, 1, {}, false, 0, 0x217, true, {0, 0, 800, 300}, 0, 0},
        {"image, grey and inverse", 2, 5, 80, 0, 1, 1, {10, 0, -30, 0}, true, 0x102D7, 0x10277,
         true, {0, 0, 760, 300}, 0.95, 1.0},
        {"five items in tiles of two", 0x42, 0, 80, 0, 5, 2, {0, 5, 0, -4}, true, 0x2D7, 0x257,
         true, {0, 0, 800, 274}, 1.0, 291.0 / 300},
        {"image without the exclusion bit", 2, 0, 16, 0, 1, 1, {10, 0, -30, 0}, false, 0, 0x217,
         true, {0, 0, 800, 300}, 0, 0},
        {"cancelled style on paper", 0x200002, 0, 80, 1, 1, 1, {}, false, 0, 0x217, false,
         {0, 0, 800, 300}, 0, 0},
        // clang-format on
    };
    PaintRecorder recorder;
    const VQServices real = root->Services();
    VQServices recording = real;
    recording.pAreas = &recorder;
    root->SetServices(recording);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CVQVar area = Data()["Areas"]["Map"];
        area["Style"] = c.style;
        area["Datas"].Remove(1);
        for (int32_t i = 0; i < c.datas; ++i) area["Datas"][i] = 0;
        Module()["Mode"] = c.mode;
        const CVQVar frame = NewFrame(VQI_FRAME_MAP);
        frame["DrawMode"] = c.drawMode;
        recorder.calls.clear();
        recorder.insets = c.insets;
        recorder.tiles = c.tiles;
        Picture picture(800, 300);
        double h = 0, v = 0;
        DrawFrameContent(-1, frame, 0, 1, picture.dc, 0, VQI_FRAME_MAP, RECT{0, 0, 800, 300},
                         c.flags, &h, &v, nullptr, -1, 0, 0, Ctx(), 1.0);
        ASSERT_EQ(recorder.calls.size(), c.measured ? 2u : 1u);
        if (c.measured) {
            const auto& m = recorder.calls[0];
            EXPECT_EQ(m.flags, c.measureFlags);
            EXPECT_EQ(m.dc, picture.dc);
            EXPECT_TRUE(m.measuring);
            const RECT start[2] = {{0, 0, 0, 0}, {1, 0, 0, 0}};
            EXPECT_EQ(std::memcmp(m.given, start, sizeof start), 0);
        }
        const auto& d = recorder.calls.back();
        EXPECT_FALSE(d.measuring);
        EXPECT_EQ(d.flags, c.drawFlags);
        EXPECT_EQ(d.dc != picture.dc, c.offscreen);
        EXPECT_EQ(d.rect.left, c.drawn.left);
        EXPECT_EQ(d.rect.top, c.drawn.top);
        EXPECT_EQ(d.rect.right, c.drawn.right);
        EXPECT_EQ(d.rect.bottom, c.drawn.bottom);
        EXPECT_DOUBLE_EQ(h, c.h);
        EXPECT_DOUBLE_EQ(v, c.v);
    }
    root->SetServices(real);
}

// A frame with nothing to show leaves its rectangle as it was: a graph frame
// without an active area, a particle table without the particle module, a
// type beyond the known ones; the more-sheets byte stays as it was.
TEST_F(GraphTest, FramesWithNothingToShowLeaveTheirRectangleWhite) {
    NewSpectrum();
    Data()["ActArea"].Remove(1);
    const CVQVar frame = NewFrame(VQI_FRAME_GRAPH);
    for (const int32_t type :
         {int32_t{VQI_FRAME_GRAPH}, int32_t{VQI_FRAME_PARTICLER}, int32_t{20}, int32_t{-1}}) {
        Picture picture(200, 100);
        double h = 0, v = 0;
        uint8_t more = 7;
        DrawFrameContent(GetReportKey(Ctx()), frame, 0, 1, picture.dc, 0, type,
                         RECT{0, 0, 200, 100}, 1, &h, &v, &more, -1, 0, 0, Ctx(), 1.0);
        EXPECT_EQ(more, 7) << type;
        int32_t marked = 0;
        for (int32_t x = 0; x < 200; x += 2)
            for (int32_t y = 0; y < 100; y += 2)
                marked += (ui::GetPixel(picture.dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_EQ(marked, 0) << type;
    }
    EXPECT_FALSE(Data()["ActArea"].Exists());
}

// Paints the whole rectangle it is given in one colour.
class FillingPainter final : public CVQQuietAreas {
public:
    int32_t PaintArea(CVQVar*, HDC dc, HDC, RECT* rect, CVQStatus*, uint32_t, double,
                      RECT*) override {
        const HBRUSH brush = ui::CreateSolidBrush(0x204080);
        ui::FillRect(dc, rect, brush);
        ui::DeleteObject(brush);
        return 0;
    }
};

// The zoom of the screen page scales what a frame draws: its rectangle is in
// page units and lands at zoom times its place; a zoom of 0 (device units, on
// paper) or of 1 draws it where it is, and an empty frame draws nothing.
TEST_F(GraphTest, AZoomedFrameIsDrawnAtItsScaledPlace) {
    FillingPainter painter;
    const VQServices real = root->Services();
    VQServices filling = real;
    filling.pAreas = &painter;
    root->SetServices(filling);
    Data()["Areas"]["Spectrum"]["Style"] = 1;
    const struct {
        double zoom;
        RECT rect, ink;  // ink right and bottom: the last painted column and row
    } cases[] = {
        {0.0, {100, 50, 500, 250}, {100, 50, 499, 249}},
        {1.0, {100, 50, 500, 250}, {100, 50, 499, 249}},
        {0.5, {100, 50, 500, 250}, {50, 25, 249, 124}},
        {0.25, {100, 40, 500, 240}, {25, 10, 124, 59}},
        {0.5, {100, 50, 100, 250}, {600, 300, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", width "
                                        << c.rect.right - c.rect.left);
        const CVQVar frame = NewFrame(VQI_FRAME_SPECTRUM);
        frame["DrawMode"] = 16;
        Picture picture(600, 300);
        double h = 0, v = 0;
        DrawFrameContent(-1, frame, 0, 1, picture.dc, 0, VQI_FRAME_SPECTRUM, c.rect, 0, &h, &v,
                         nullptr, -1, 0, 0, Ctx(), c.zoom);
        const RECT ink = Ink(picture, 600, 300);
        EXPECT_EQ(ink.left, c.ink.left);
        EXPECT_EQ(ink.top, c.ink.top);
        EXPECT_EQ(ink.right, c.ink.right);
        EXPECT_EQ(ink.bottom, c.ink.bottom);
    }
    root->SetServices(real);
}

}  // namespace
}  // namespace reporttest
