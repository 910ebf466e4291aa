// The layers drawn over the data: cursors with their read-out, titles,
// legends and the scale bar. Two scenes are written under the build folder
// for a person to look at; the spectrum scene is compared with its stored
// reference.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/core/root.h"
#include "app/view/painter/painter_data.h"
#include "app/view/painter/tests/painter_test_support.h"
#include "sdk/vq_cursor_codes.h"

using namespace painter_test;

namespace {

constexpr int32_t kAxesAndTitles = 0x30307F7;
constexpr int32_t kTitleShown = 0x2000000;
constexpr int32_t kScaleBarShown = 0x1000000;
constexpr uint32_t kLegendShown = 0x10000;

int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

double Band(double x, double centre, double width, double height) {
    const double d = (x - centre) / width;
    return height / (1 + d * d);
}

std::vector<float> Spectrum(const std::vector<float>& x, double shift) {
    std::vector<float> y;
    for (float v : x)
        y.push_back(static_cast<float>(Band(v, 520 + shift, 10, 800) +
                                       Band(v, 1000 + shift, 20, 400) + 80));
    return y;
}

}  // namespace

class PainterOverlays : public PainterFixture {
protected:
    // Two titled spectra with a legend box, a title and an active double-line cursor.
    CVQVar SpectraWithCursor() {
        const std::vector<float> x = Ramp(300, 200, 4);
        NewSpectrum(5000, x, Spectrum(x, 0));
        NewSpectrum(5001, x, Spectrum(x, 60));
        Item(5000)["Title"] = u"Silicon wafer";
        Item(5001)["Title"] = u"Strained layer";
        CVQVar area =
            NewArea("Spectrum", VQAS_SEVERAL | kLegendShown, {5000, 5001}, {0xB04010, 0x1060C0});
        area["Axis"]["Style"] = kAxesAndTitles | kTitleShown | 0x80000;
        area["ActTool"] = "Double";
        area["CursorTool"] = "Double";
        area["Cursor"] = Key("Spectr");
        Data()["ActArea"] = area.GetID();
        CVQVar cursor = Data()["Cursors"]["Spectr"];
        cursor["ActIndex"] = VQI_CURSOR_DOUBLE;
        CVQVar x0 = cursor["Values"][VQI_CURSOR_DOUBLE][Key("Spectr")];
        x0[0] = 480.0;
        x0[1] = 560.0;
        return area;
    }
    CVQVar MapWithScaleBar() {
        NewMap(6000, 60, 40, [](int32_t c, int32_t r) {
            return static_cast<float>(
                std::exp(-((c - 20) * (c - 20) + (r - 15) * (r - 15)) / 80.0) * 900 + 5 * c);
        });
        CVQVar d = Item(6000);
        d["Matrix"]["Axis"][1]["Unit"] = "";
        d["Title"] = u"Map of the band at 520";
        CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
        area["Axis"]["Style"] = kAxesAndTitles | kScaleBarShown | kTitleShown;
        CVQVar w = EditedCursor(area, "Probe", VQI_CURSOR_RECT, "Rect")["Values"][VQI_CURSOR_RECT];
        w[Key("X")][0] = 10.0, w[Key("X")][1] = 30.0;
        w[Key("Y")][0] = 8.0, w[Key("Y")][1] = 22.0;
        w["Acq"][Key("X")]["Size"] = 6;
        w["Acq"][Key("Y")]["Size"] = 4;
        return area;
    }
    // The sample's image, 100 x 80 micrometres, as data 7000 in an area that
    // receives overlays, and data 7001, a map acquired over 20 .. 60 by
    // 30 .. 50 on the same stage axes; the image's area.
    CVQVar VideoAndAMapOverIt() {
        NewMap(7000, 100, 80,
               [](int32_t c, int32_t r) { return static_cast<float>((c + r) % 40); });
        CVQVar video = NewArea("Video", VQAS_RASTER | VQAS_RECEIVES_OVERLAYS, {7000});
        NewMap(7001, 9, 5, [](int32_t c, int32_t) { return static_cast<float>(c); });
        CVQVar map = Item(7001);
        SetFloats(map["Matrix"]["Axis"][1]["Values"], Ramp(9, 20, 5));
        SetFloats(map["Matrix"]["Axis"][2]["Values"], Ramp(5, 30, 5));
        return video;
    }
};

TEST_F(PainterOverlays, SpectraWithCursorTitleAndLegendMatchTheReference) {
    CVQVar area = SpectraWithCursor();
    Picture picture(360, 240);
    Paint(area, picture);
    // The interval's band is the cursor colour lightened: 0x260CB2 gives 0xD0CAEE.
    const int32_t band = picture.Count([](uint32_t p) { return (p & 0xFFFFFF) == 0xEECAD0; });
    EXPECT_GT(band, 100);
    ExpectMatchesReference(picture, "spectra_cursor_legend");
}

TEST_F(PainterOverlays, MapWithRectangleCursorAndScaleBarIsWrittenForALook) {
    CVQVar area = MapWithScaleBar();
    Picture picture(360, 260);
    Paint(area, picture);
    ui::SaveBitmapFile(picture.bitmap,
                       (OutputFolder() / "painter_map_cursor_scalebar.png").string());
    // The bar's default colour.
    EXPECT_GT(picture.Count([](uint32_t p) { return (p & 0xFFFFFF) == 0x0AC8FF; }), 20);
    // The rectangle's read-out in the status panes: width, height and area.
    CVQVar info = Data()["Info"];
    EXPECT_DOUBLE_EQ(static_cast<double>(info["Pane"][1]), 20.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(info["Pane"][2]), 14.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(info["Pane"][3]), 280.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(area["CursorPos"][2]), 280.0);
}

TEST_F(PainterOverlays, ScaleBarLengthIsTheCandidateClosestToFourTextHalfHeights) {
    struct Case {
        double perPixel;
        int32_t target;
        double value;
        int32_t pixels;
    };
    const Case cases[] = {
        {0.5, 40, 20.0, 40},  // 20 µm exactly
        {1.0, 37, 40.0, 40},  // 20, 40 and 50: 40 is closest
        {1.0, 45, 40.0, 40},  // 40 and 50 equally close: the first wins
    };
    for (const Case& c : cases) {
        const auto bar = CVQPainter::ScaleBarLength(c.perPixel, c.target);
        EXPECT_NEAR(bar.value, c.value, 1e-12) << c.perPixel << " " << c.target;
        EXPECT_EQ(bar.pixels, c.pixels) << c.perPixel << " " << c.target;
    }
    EXPECT_EQ(CVQPainter::ScaleBarLength(0.0, 40).pixels, 0);
}

// The limits scan of a picture being painted shows its progress in the
// picture's, and ends at once for a picture that is already stale.
TEST_F(PainterOverlays, LimitsScanOfAPictureShowsProgressAndStopsWhenStale) {
    NewMap(6000, 20, 50, [](int32_t c, int32_t r) { return static_cast<float>(c + r); });
    CVQVar data = Item(6000);
    IVQDocumentService* documents = root->Services().pDocuments;
    ASSERT_NE(documents, nullptr);
    for (bool stale : {true, false}) {
        CVQDrawer drawer;
        if (stale) drawer.m_nPaint |= VQPF_STALE;
        areas->m_nPercent = -1;
        double lo = 0, hi = 0;
        documents->GetLimits(&data, 0, &lo, &hi, nullptr, 0, Ctx(), 0, 0,
                             static_cast<IVQDrawer*>(&drawer));
        EXPECT_EQ(areas->m_nPercent.load(), stale ? -1 : 49 * 100 / 50) << stale;
        if (!stale) {
            EXPECT_EQ(hi, 19.0 + 49.0);
        }
    }
}

TEST_F(PainterOverlays, ScaleBarOfANonFiniteUnitPerPixelHasNoLength) {
    for (double perPixel : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300})  // 1e300 x 40 is no float
        EXPECT_EQ(CVQPainter::ScaleBarLength(perPixel, 40).pixels, 0) << perPixel;
}

namespace {

// The scale bar in a picture: the rows of the longest run of its colour (the
// label's strokes are shorter); right is past the run, bottom its last row.
RECT BarBox(const Picture& picture, uint32_t colour) {
    int32_t longest = 0;
    RECT box{0, picture.h, 0, -1};
    for (int32_t y = 0; y < picture.h; ++y)
        for (int32_t x = 0, run = 0; x < picture.w; ++x) {
            run = picture.At(x, y) == colour ? run + 1 : 0;
            if (run > longest)
                longest = run, box.left = x - run + 1, box.top = box.bottom = y;
            else if (run == longest && run > 0 && x - run + 1 == box.left)
                box.bottom = y;
        }
    box.right = box.left + longest;
    return box;
}

}  // namespace

// An image smaller than its plot gets the bar in the image's corner that
// "SBPos" names: the bar's thickness t, its label's height 2t, margins of
// 1.5 label heights across and one label height down or up, and above a bar
// at the top the room of its label as well.
TEST_F(PainterOverlays, ScaleBarSitsInTheCornerOfTheImageThatItsPositionNames) {
    NewMap(6000, 40, 30, [](int32_t c, int32_t r) { return static_cast<float>(c + r); });
    CVQVar data = Item(6000);
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Axis"]["Style"] = kScaleBarShown;
    area["Axis"]["Mode"] = 7;  // every limit as set: the plot runs well past the image
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 70.0;
    area["Limits"][1][0] = -30.0, area["Limits"][1][1] = 70.0;
    area["Limits"][2][0] = -25.0, area["Limits"][2][1] = 55.0;
    for (int32_t position = 0; position < 4; ++position) {
        SCOPED_TRACE(position);
        area["SBPos"] = position;
        Picture picture(400, 320);
        auto drawer = LaidOut(area, picture);
        ASSERT_EQ(painter->PaintScaleBar(&data, drawer.get(), Ctx()), S_OK);
        const RECT bar = BarBox(picture, 0x0AC8FF);
        ASSERT_GT(bar.right - bar.left, 4);
        const int32_t left = bar.left, right = bar.right, top = bar.top, bottom = bar.bottom;
        const int32_t t = bottom - top + 1;
        int32_t il = drawer->ValueToPixel(-0.5, 0), ir = drawer->ValueToPixel(39.5, 0);
        int32_t it = drawer->ValueToPixel(-0.5, 1), ib = drawer->ValueToPixel(29.5, 1);
        if (il > ir) std::swap(il, ir);
        if (it > ib) std::swap(it, ib);
        const RECT& plot = drawer->m_rcPlot;
        ASSERT_GT(il - plot.left, 3 * t);  // the image's corners are not the plot's
        ASSERT_GT(plot.bottom - ib, 3 * t);
        const int32_t across = position & 1 ? left - il : ir - right;
        const int32_t down = position & 2 ? top - it : ib - bottom - 1;
        EXPECT_NEAR(across, 2 * t * 3 / 2, 2);
        EXPECT_NEAR(down, position & 2 ? 3 * t : 2 * t, 2);
    }
}

// The bar is drawn once: in the unclipped pass, near-black, when the axis
// style asks for it there, else in the other passes in its light blue; a
// point set, an image with every bit of 0xF000, a data not the last painted
// or an axis style without the bar draw nothing.
TEST_F(PainterOverlays, ScaleBarIsDrawnInTheOnePassItsAxisStyleNames) {
    NewMap(6000, 40, 30, [](int32_t c, int32_t r) { return static_cast<float>(c + r); });
    CVQVar data = Item(6000);
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    constexpr int32_t kOutside = 67108864;
    struct Case {
        int32_t axisStyle;
        bool fullPass;
        uint32_t extraStyle;
        int32_t pointsMode;
        bool last;
        uint32_t colour;  // 0: nothing drawn
    };
    const Case cases[] = {
        {kScaleBarShown, false, 0, 0, true, 0x0AC8FF},
        {kScaleBarShown, true, 0, 0, true, 0},
        {kScaleBarShown | kOutside, true, 0, 0, true, 0x000001},
        {kScaleBarShown | kOutside, false, 0, 0, true, 0},
        {kOutside, true, 0, 0, true, 0},
        {kScaleBarShown, false, 0, 1, true, 0},
        {kScaleBarShown, false, 0xF000, 0, true, 0},
        {kScaleBarShown, false, 0x7000, 0, true, 0x0AC8FF},
        {kScaleBarShown, false, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.axisStyle << " full " << c.fullPass << " style "
                     << c.extraStyle << " points " << c.pointsMode << " last " << c.last);
        area["Axis"]["Style"] = c.axisStyle;
        area["PointsMode"] = c.pointsMode;
        Picture picture(400, 320);
        auto drawer = LaidOut(area, picture);
        drawer->m_nStyle |= c.extraStyle;
        if (c.fullPass) drawer->m_nItem |= VQIF_FULL_PASS;
        if (!c.last) drawer->m_nItem &= ~VQIF_LAST;
        EXPECT_EQ(painter->PaintScaleBar(&data, drawer.get(), Ctx()), S_OK);
        const int32_t blue = picture.Count([](uint32_t p) { return p == 0x0AC8FF; });
        const int32_t black = picture.Count([](uint32_t p) { return p == 0x000001; });
        EXPECT_EQ(blue > 0, c.colour == 0x0AC8FF);
        EXPECT_EQ(black > 0, c.colour == 0x000001);
        if (c.colour) {
            const RECT bar = BarBox(picture, c.colour);
            EXPECT_GT(bar.right - bar.left, 4);
        }
    }
}

// An image narrower than the bar and its margins pushes the bar's box out
// to B + 2 mx from the image's side it is placed against.
TEST_F(PainterOverlays, ScaleBarNextToANarrowImageKeepsItsMargins) {
    NewMap(6000, 40, 30, [](int32_t c, int32_t r) { return static_cast<float>(c + r); });
    CVQVar data = Item(6000);
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Axis"]["Style"] = kScaleBarShown;
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 70.0;
    area["Limits"][1][0] = -500.0, area["Limits"][1][1] = 500.0;
    area["Limits"][2][0] = -25.0, area["Limits"][2][1] = 55.0;
    for (int32_t position : {0, 1}) {
        SCOPED_TRACE(position);
        area["SBPos"] = position;
        Picture picture(400, 320);
        auto drawer = LaidOut(area, picture);
        ASSERT_EQ(painter->PaintScaleBar(&data, drawer.get(), Ctx()), S_OK);
        const RECT bar = BarBox(picture, 0x0AC8FF);
        const int32_t B = bar.right - bar.left, t = bar.bottom - bar.top + 1;
        ASSERT_GT(B, 4);
        int32_t il = drawer->ValueToPixel(-0.5, 0), ir = drawer->ValueToPixel(39.5, 0);
        if (il > ir) std::swap(il, ir);
        ASSERT_LT(ir - il, B + 2 * 3 * t);  // the image is narrower than the bar's box
        if (position == 0)
            EXPECT_NEAR(bar.left - il, 3 * t, 2);
        else
            EXPECT_NEAR(ir - bar.right, 3 * t, 2);
    }
}

// An axis without width in data units gives no bar and E_FAIL.
TEST_F(PainterOverlays, ScaleBarOfAnAxisWithoutWidthFails) {
    NewMap(6000, 40, 30, [](int32_t c, int32_t r) { return static_cast<float>(c + r); });
    CVQVar data = Item(6000);
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Axis"]["Style"] = kScaleBarShown;
    Picture picture(400, 320);
    auto drawer = LaidOut(area, picture);
    drawer->m_rcPlot.right = drawer->m_rcPlot.left;  // no width: PixelToValue gives one value
    EXPECT_EQ(painter->PaintScaleBar(&data, drawer.get(), Ctx()), E_FAIL);
    EXPECT_EQ(picture.Count([](uint32_t p) { return p == 0x0AC8FF; }), 0);
}

// The bar's label names micrometres for an image without a unit, and for
// the unit written in Latin-1 or in the Shift-JIS bytes, case ignored; any
// other unit stands as it is. The labels are compared by their widths.
TEST_F(PainterOverlays, ScaleBarLabelsWriteMicrometresForEverySpellingOfThem) {
    NewMap(6000, 40, 30, [](int32_t c, int32_t r) { return static_cast<float>(c + r); });
    CVQVar data = Item(6000);
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Axis"]["Style"] = kScaleBarShown;
    std::vector<int32_t> widths;
    VQViewLinks links = areas->Links();
    links.trackText = [&widths](CVQDrawer*, int32_t kind, int32_t x1, int32_t, int32_t x2,
                                int32_t, uint32_t, void*) {
        if (kind == static_cast<int32_t>(VQDB_TRACK)) widths.push_back(x2 - x1);
        return false;
    };
    areas->SetLinks(links);
    auto labelWidth = [&](const char* unit) {
        if (unit)
            data["Matrix"]["Axis"][1]["Unit"] = unit;
        else
            data["Matrix"]["Axis"][1]["Unit"].Remove(1);
        Picture picture(400, 320);
        auto drawer = LaidOut(area, picture);
        widths.clear();
        EXPECT_EQ(painter->PaintScaleBar(&data, drawer.get(), Ctx()), S_OK);
        EXPECT_EQ(widths.size(), 1u) << (unit ? unit : "none");
        return widths.empty() ? -1 : widths.back();
    };
    const int32_t micrometres = labelWidth("\xB5m");
    ASSERT_GT(micrometres, 0);
    for (const char* unit : {static_cast<const char*>(nullptr), "", "\xB5M", "\x83\xCA\x6D"})
        EXPECT_EQ(labelWidth(unit), micrometres) << (unit ? unit : "none");
    EXPECT_GT(labelWidth("wavenumbers"), micrometres);
    // A long unit is written whole.
    const std::string longer(100, 'u'), longest(150, 'u');
    EXPECT_GT(labelWidth(longest.c_str()), labelWidth(longer.c_str()));
}

TEST_F(PainterOverlays, ColourCursorsArePlacedOnTheirIntervals) {
    const std::vector<float> x = Ramp(101, 0, 1);
    NewSpectrum(5000, x, Spectrum(x, 0));
    CVQVar area = NewArea("Spectrum", 0, {5000});
    area["Cursor"] = Key("Map");
    area["Limits"][1][0] = 0.0;
    area["Limits"][1][1] = 100.0;
    area["Axis"]["Mode"] = 2;
    Data()["Cursors"]["Map"]["ActIndex"] = 64;
    Picture picture(300, 200);
    Paint(area, picture);
    CVQVar values = Data()["Cursors"]["Map"]["Values"];
    const double third = 100.0 / 18;
    for (int32_t i = 0; i < 3; ++i) {
        const double centre = i < 2 ? 25.0 : 50.0;
        EXPECT_NEAR(static_cast<double>(values[i][Key("Spectr")][0]), centre - third, 1e-9) << i;
        EXPECT_NEAR(static_cast<double>(values[i][Key("Spectr")][1]), centre + third, 1e-9) << i;
    }
}

TEST_F(PainterOverlays, CursorReadOutsByKind) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t r) { return static_cast<float>(c + 100 * r); });
    struct Case {
        int32_t kind;
        double x0, x1, y0, y1;
        double pane1, pane2, pane3;
    };
    const double pi = 3.14159265358979323846;
    const Case cases[] = {
        {VQI_CURSOR_CYCLE, 2, 4, 3, 4, 2, 1, pi / 2},
        {VQI_CURSOR_ANGLE, 2, 5, 3, 7, 3.5, 5, 5},
        {VQI_CURSOR_HORZ, 2, 9, 6, 6, 2, 9, 6},
        {VQI_CURSOR_POINT, 4, 4, 7, 7, 4, 7, 704},  // the image value under the cross-hair
    };
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Cursor"] = Key("Probe");
    area["ActTool"] = "Rect";
    area["CursorTool"] = "Rect";
    Data()["ActArea"] = area.GetID();
    for (const Case& c : cases) {
        CVQVar cursor = Data()["Cursors"]["Probe"];
        cursor["ActIndex"] = c.kind;
        CVQVar w = cursor["Values"][c.kind];
        w[Key("X")][0] = c.x0, w[Key("X")][1] = c.x1;
        w[Key("Y")][0] = c.y0, w[Key("Y")][1] = c.y1;
        Picture picture(300, 240);
        Paint(area, picture);
        CVQVar panes = Data()["Info"]["Pane"];
        EXPECT_NEAR(static_cast<double>(panes[1]), c.pane1, 1e-9) << c.kind;
        EXPECT_NEAR(static_cast<double>(panes[2]), c.pane2, 1e-9) << c.kind;
        EXPECT_NEAR(static_cast<double>(panes[3]), c.pane3, 1e-6) << c.kind;
    }
}

// Each status pane's label names the axis of the value shown in it: the
// intensity read under a vertical line is labelled as an intensity, both
// ends of a vertical segment as vertical positions.
TEST_F(PainterOverlays, CursorReadOutLabelsNameTheAxisOfEachValue) {
    const std::vector<float> x = Ramp(300, 200, 4);
    NewSpectrum(5000, x, Spectrum(x, 0));
    NewMap(6000, 20, 20, [](int32_t c, int32_t r) { return static_cast<float>(c + 100 * r); });
    const std::string shift = "Raman shift (cm-\xB9)", intensity = "Intensity (counts)";
    const std::string across = "X (\xB5m)", down = "Y (\xB5m)";
    struct Case {
        int32_t kind;
        bool map;
        std::string pane1, pane2, pane3;  // the labels; pane 3 is not checked when empty
    };
    const Case cases[] = {
        {VQI_CURSOR_LINE, false, shift, intensity, ""},
        {VQI_CURSOR_CENTER, false, shift, intensity, ""},
        {VQI_CURSOR_DOUBLE, false, shift, shift, ""},
        {VQI_CURSOR_VERT, true, across, down, down},
        {VQI_CURSOR_HORZ, true, across, across, down},
        {VQI_CURSOR_POINT, true, across, down, intensity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CVQVar area =
            NewArea(c.map ? "Map" : "Spectrum", c.map ? VQAS_RASTER : 0, {c.map ? 6000 : 5000});
        CVQVar w = EditedCursor(area, "Probe", c.kind, "Rect")["Values"][c.kind];
        const int32_t X = Key(c.map ? "X" : "Spectr"), Y = Key(c.map ? "Y" : "Intens");
        w[X][0] = c.map ? 4.0 : 500.0, w[X][1] = c.map ? 9.0 : 700.0;
        w[Y][0] = c.map ? 3.0 : 200.0, w[Y][1] = c.map ? 12.0 : 400.0;
        Picture picture(300, 240);
        Paint(area, picture);
        const CVQVar labels = Data()["Info"]["ToolTip"];
        EXPECT_EQ(vqpaint::NodeText(labels[1]), c.pane1);
        EXPECT_EQ(vqpaint::NodeText(labels[2]), c.pane2);
        if (!c.pane3.empty()) {
            EXPECT_EQ(vqpaint::NodeText(labels[3]), c.pane3);
        }
    }
}

// The measuring line keeps both ends in screen pixels, as the length panel
// beside it reads them: the first end is where the area records the cursor.
TEST_F(PainterOverlays, LengthCursorEndsAreInScreenPixels) {
    const HWND window = ShownWindow(30, 40, 300, 240);
    ASSERT_NE(window, 0u);
    RECT screen{};
    ASSERT_TRUE(ui::GetWindowRect(window, &screen));
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Temp"]["HWND"] = static_cast<int32_t>(window);
    CVQVar v =
        EditedCursor(area, "Length", VQI_CURSOR_LENGTH, "Length")["Values"][VQI_CURSOR_LENGTH];
    v[Key("X")][0] = 2.0, v[Key("X")][1] = 14.0;
    v[Key("Y")][0] = 3.0, v[Key("Y")][1] = 8.0;
    Picture picture(300, 240);
    RECT rect{0, 0, picture.w, picture.h};
    areas->DrawArea(&area, window, picture.dc, 0, &rect, 0, 1.0, nullptr, nullptr, Ctx());
    EXPECT_EQ(static_cast<int32_t>(v["AreaID"]), area.GetID());
    EXPECT_DOUBLE_EQ(static_cast<double>(v["Length"]), 13.0);
    const VQPoint recorded = area["ScrPoint"].GetPoint();
    const VQPoint first = v["ScrPoint"][0].GetPoint(), second = v["ScrPoint"][1].GetPoint();
    EXPECT_GE(recorded.x, screen.left);
    EXPECT_GE(recorded.y, screen.top);
    EXPECT_FLOAT_EQ(first.x, recorded.x);
    EXPECT_FLOAT_EQ(first.y, recorded.y);
    // 12 units across and 5 down of a 20 x 20 map lie inside the window too.
    EXPECT_GT(second.x, first.x);
    EXPECT_LT(second.x, static_cast<float>(screen.right));
    EXPECT_GE(second.y, static_cast<float>(screen.top));
    ui::DestroyWindow(window);
}

TEST_F(PainterOverlays, PointSetsTakeTheirBoundsAndAnInactiveLengthIsInvisible) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Cursor"] = Key("Acq");
    CVQVar cursor = Data()["Cursors"]["Acq"];
    cursor["ActIndex"] = VQI_CURSOR_POINTS;
    CVQVar set = cursor["Values"][VQI_CURSOR_POINTS];
    set[Key("X")][0] = 0.0;  // a position exists: no placement
    const float points[][2] = {{3, 4}, {12, 2}, {8, 15}};
    for (int32_t i = 0; i < 3; ++i) set["Points"][i].SetPoint(VQPoint{points[i][0], points[i][1]});
    Picture picture(300, 240);
    Paint(area, picture);
    EXPECT_DOUBLE_EQ(static_cast<double>(set[Key("X")][0]), 3.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(set[Key("X")][1]), 12.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(set[Key("Y")][0]), 2.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(set[Key("Y")][1]), 15.0);

    // A LENGTH cursor that is not being edited draws nothing.
    area["ActTool"] = "Zoom";
    area["CursorTool"] = "Length";
    cursor["ActIndex"] = VQI_CURSOR_LENGTH;
    CVQVar line = cursor["Values"][VQI_CURSOR_LENGTH];
    line[Key("X")][0] = 2.0, line[Key("X")][1] = 18.0;
    line[Key("Y")][0] = 2.0, line[Key("Y")][1] = 18.0;
    Picture without(300, 240), with(300, 240);
    area["Cursor"] = 0;
    Paint(area, without);
    area["Cursor"] = Key("Acq");
    Paint(area, with);
    int32_t differing = 0;
    for (int32_t y = 0; y < with.h; ++y)
        for (int32_t x = 0; x < with.w; ++x) differing += with.At(x, y) != without.At(x, y);
    EXPECT_EQ(differing, 0);
}

// A reset request places every cursor anew, except an interval that has its
// place and is not being edited: that one only on the request with bit 1.
TEST_F(PainterOverlays, ResetRequestsPlaceCursorsAnewButKeepAPlacedInterval) {
    const std::vector<float> x = Ramp(101, 0, 1);
    NewSpectrum(5000, x, Spectrum(x, 0));
    CVQVar area = NewArea("Spectrum", 0, {5000});
    area["Limits"][1][0] = 0.0;
    area["Limits"][1][1] = 100.0;
    area["Axis"]["Mode"] = 2;
    struct Case {
        int32_t kind;
        bool edited;
        int32_t mode;
        double x0;  // the first coordinate after the paint
    };
    const double interval = 50.0 - 100.0 / 6;
    const Case cases[] = {
        {VQI_CURSOR_LINE, false, 0, 10.0},       {VQI_CURSOR_LINE, false, 1, 50.0},
        {VQI_CURSOR_DOUBLE, false, 0, 10.0},     {VQI_CURSOR_DOUBLE, false, 1, 10.0},
        {VQI_CURSOR_DOUBLE, false, 3, interval}, {VQI_CURSOR_DOUBLE, true, 1, interval},
        {VQI_CURSOR_INT, false, 1, interval},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " mode " + std::to_string(c.mode));
        CVQVar w = EditedCursor(area, "Spectr", c.kind, "Double")["Values"][c.kind][Key("Spectr")];
        if (!c.edited) area["ActTool"] = "Zoom";
        w[0] = 10.0, w[1] = 20.0;
        area["CursorMode"] = c.mode;
        Picture picture(300, 200);
        Paint(area, picture);
        EXPECT_NEAR(static_cast<double>(w[0]), c.x0, 1e-9);
    }
}

// A cursor kept with its data: its coordinates are placed in the data's copy,
// a reset request makes what depends on it recompute, and the active area
// takes the cursor's own tool and records its style and depth in the cursor.
TEST_F(PainterOverlays, ACursorKeptWithItsDataIsPlacedThereAndAsksForARefresh) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t r) { return static_cast<float>(c + 100 * r); });
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Depth"] = 2;
    CVQVar cursor = EditedCursor(area, "Probe", VQI_CURSOR_POINT, "Rect");
    cursor["DataMode"] = 0x10000000;
    cursor["DataID"] = 6000;
    cursor["ActTool"] = Key("Point");
    cursor["Refresh"] = 4;
    area["CursorMode"] = 1;
    Picture picture(300, 240);
    Paint(area, picture);
    const CVQVar own = Item(6000)["Cursor"][Key("Probe")]["Values"][VQI_CURSOR_POINT];
    EXPECT_TRUE(own[Key("X")][0].Exists()) << "placed in the data's copy";
    EXPECT_TRUE(own[Key("Y")][0].Exists());
    EXPECT_FALSE(cursor["Values"][VQI_CURSOR_POINT][Key("X")][0].Exists());
    // Once in each of the two passes that draw cursors.
    const int32_t refreshed = cursor["Refresh"];
    EXPECT_EQ(refreshed, 6);
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), Key("Point"));
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), Key("Point"));
    EXPECT_EQ(static_cast<int32_t>(cursor["AreaStyle"]) & VQAS_RASTER, VQAS_RASTER);
    EXPECT_EQ(static_cast<int32_t>(cursor["Depth"]), 2);
    // Without a reset request the cursor keeps its place and asks for nothing.
    area["CursorMode"] = 0;
    own[Key("X")][0] = 3.0;
    Paint(area, picture);
    EXPECT_DOUBLE_EQ(static_cast<double>(own[Key("X")][0]), 3.0);
    EXPECT_EQ(static_cast<int32_t>(cursor["Refresh"]), refreshed);
}

// The measuring line is claimed by one area at a time: the area named keeps
// it while its window shows and its tool stays "Length"; another area in the
// same tool draws the line without measuring it.
TEST_F(PainterOverlays, OneAreaAtATimeMeasuresTheLengthCursor) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    const HWND first = ShownWindow(0, 0, 300, 240), second = ShownWindow(320, 0, 300, 240);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    CVQVar a = NewArea("A", VQAS_RASTER, {6000}), b = NewArea("B", VQAS_RASTER, {6000});
    a["Temp"]["HWND"] = static_cast<int32_t>(first);
    b["Temp"]["HWND"] = static_cast<int32_t>(second);
    CVQVar v;
    auto paint = [&](CVQVar area, HWND window) {
        v = EditedCursor(area, "Length", VQI_CURSOR_LENGTH, "Length")["Values"][VQI_CURSOR_LENGTH];
        v[Key("X")][0] = 2.0, v[Key("Y")][0] = 2.0;
        v[Key("Y")][1] = 2.0;
        Picture picture(300, 240);
        RECT rect{0, 0, picture.w, picture.h};
        areas->DrawArea(&area, window, picture.dc, 0, &rect, 0, 1.0, nullptr, nullptr, Ctx());
    };
    v = Data()["Cursors"]["Length"]["Values"][VQI_CURSOR_LENGTH];
    v[Key("X")][1] = 7.0;
    paint(a, first);
    EXPECT_EQ(static_cast<int32_t>(v["AreaID"]), a.GetID());
    EXPECT_DOUBLE_EQ(static_cast<double>(v["Length"]), 5.0);
    // B draws the line; A keeps it and its length.
    v[Key("X")][1] = 12.0;
    paint(b, second);
    EXPECT_EQ(static_cast<int32_t>(v["AreaID"]), a.GetID());
    EXPECT_DOUBLE_EQ(static_cast<double>(v["Length"]), 5.0);
    // A leaves the tool: the next area that paints takes the line over.
    a["ActTool"] = "Zoom";
    paint(b, second);
    EXPECT_EQ(static_cast<int32_t>(v["AreaID"]), b.GetID());
    EXPECT_DOUBLE_EQ(static_cast<double>(v["Length"]), 10.0);
    ui::DestroyWindow(first);
    ui::DestroyWindow(second);
}

// Where the cursor stands on the screen is recorded when the area paints
// its own window, never when it is printed or exported.
TEST_F(PainterOverlays, OnlyTheAreasOwnWindowRecordsTheCursorOnTheScreen) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    const HWND window = ShownWindow(10, 10, 300, 240);
    ASSERT_NE(window, 0u);
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Temp"]["HWND"] = static_cast<int32_t>(window);
    CVQVar w = EditedCursor(area, "Probe", VQI_CURSOR_POINT, "Rect")["Values"][VQI_CURSOR_POINT];
    w[Key("X")][0] = 5.0, w[Key("Y")][0] = 5.0;
    for (const uint32_t flags : {VQPF_PRINT_MARGINS, VQPF_OTHER_DEVICE, 0u}) {
        SCOPED_TRACE(flags);
        area["ScrPoint"].Remove(1);
        Picture picture(300, 240);
        RECT rect{0, 0, picture.w, picture.h};
        areas->DrawArea(&area, window, picture.dc, 0, &rect, flags, 1.0, nullptr, nullptr, Ctx());
        EXPECT_EQ(area["ScrPoint"].Exists() != 0, flags == 0);
    }
    ui::DestroyWindow(window);
}

TEST_F(PainterOverlays, TitlesTakeTheAreaTypePrefix) {
    NewSpectrum(5000, Ramp(10, 0, 1), std::vector<float>(10, 1.0f));
    Item(5000)["Title"] = u"Sample 7";
    Item(5000)["Type"] = "Spectrum";
    CVQVar area = NewArea("Probe", 0, {5000});
    Picture picture(100, 100);
    auto drawer = LaidOut(area, picture);
    CVQVar data = Item(5000);
    std::u16string title;
    area["Type"] = "Probe";
    EXPECT_EQ(painter->FormatTitle(&data, drawer.get(), &title), u"Cursor spectrum : Sample 7");
    area["Type"] = "Custom view";
    EXPECT_EQ(painter->FormatTitle(&data, drawer.get(), &title), u"Custom view : Sample 7");
    area["Type"].Remove(1);
    EXPECT_EQ(painter->FormatTitle(&data, drawer.get(), &title), u"Spectrum : Sample 7");
}

TEST_F(PainterOverlays, AcquisitionOverlayShowsWhereAnotherAreasMapWasTaken) {
    CVQVar video = VideoAndAMapOverIt();
    video["Axis"]["Style"] = kAxesAndTitles;
    CVQVar map = Item(7001);
    map["Title"] = u"Line scan 12";
    CVQVar other = NewArea("Map", VQAS_RASTER, {7001}, {0x00D0FF});
    other["Imposition"] = 0x20 | 0x10 | 0x08 | 0x02;
    Picture picture(360, 300);
    Paint(video, picture);
    ui::SaveBitmapFile(picture.bitmap,
                       (OutputFolder() / "painter_acquisition_overlay.png").string());
    CVQVar cursor = map["AcqCursor"];
    EXPECT_DOUBLE_EQ(static_cast<double>(cursor["X"][0]), 20.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cursor["X"][1]), 60.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cursor["Y"][1]), 50.0);
    EXPECT_EQ(static_cast<int32_t>(cursor["Acq"]["X"]["Size"]), 9);
    EXPECT_EQ(static_cast<int32_t>(cursor["Acq"]["Y"]["Size"]), 5);
    // The region is drawn in the entry's colour (0x00D0FF: red 255, green 208).
    const int32_t outline = picture.Count([](uint32_t p) { return (p & 0xFFFFFF) == 0xFFD000; });
    EXPECT_GT(outline, 100);

    // An area never imposes on itself.
    video["Imposition"] = 0x20 | 0x08;
    other["Imposition"] = 0;
    Picture alone(360, 300);
    Paint(video, alone);
    EXPECT_EQ(alone.Count([](uint32_t p) { return (p & 0xFFFFFF) == 0xFFD000; }), 0);
}

// A data without an acquisition type shows its parent's region, filled into
// the parent's cursor; an ellipse keeps its stored region and sizes. Neither
// write counts as a change of the data.
TEST_F(PainterOverlays, AnOverlayTakesTheParentsRegionAndLeavesAnEllipseAsStored) {
    CVQVar video = VideoAndAMapOverIt();
    CVQVar parent = Item(7001);
    // The derived data: one spectrum of the map, on no stage axis of its own.
    NewSpectrum(7002, Ramp(10, 0, 1), std::vector<float>(10, 1.0f));
    CVQVar derived = Item(7002);
    derived["Parent"] = 7001;
    CVQVar other = NewArea("Map", VQAS_RASTER, {7002}, {0x00D0FF});
    other["Imposition"] = 0x20 | 0x08;
    struct Case {
        int32_t type;
        double x0, x1;
        int32_t sizeX;
    };
    const Case cases[] = {{VQI_CURSOR_RECT, 20.0, 60.0, 9}, {VQI_CURSOR_CYCLE, 1.0, 2.0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        parent["AcqType"] = c.type;
        CVQVar cursor = parent["AcqCursor"];
        cursor["X"][0] = 1.0, cursor["X"][1] = 2.0;
        cursor["Y"][0] = 1.0, cursor["Y"][1] = 2.0;
        cursor["Acq"]["X"]["Size"] = 3;
        cursor["Acq"]["Y"]["Size"] = 3;
        const int32_t stamp = parent.GetStamp();
        Picture picture(360, 300);
        Paint(video, picture);
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor["X"][0]), c.x0);
        EXPECT_DOUBLE_EQ(static_cast<double>(cursor["X"][1]), c.x1);
        EXPECT_EQ(static_cast<int32_t>(cursor["Acq"]["X"]["Size"]), c.sizeX);
        EXPECT_FALSE(derived["AcqCursor"].Exists());
        EXPECT_EQ(parent.GetStamp(), stamp);
        // Drawn in the colour of the derived data's entry.
        EXPECT_GT(picture.Count([](uint32_t p) { return (p & 0xFFFFFF) == 0xFFD000; }), 0);
    }
}

// An entry names its data, and a data its parent, by ID: a missing "Parent"
// or "ID" (read as 0) names no data, never the first data of the list.
TEST_F(PainterOverlays, AnOverlayWithoutParentOrIdNamesNoOtherData) {
    CVQVar video = VideoAndAMapOverIt();
    CVQVar image = Item(7000);  // the first data of the list, with a region of its own
    image["AcqType"] = VQI_CURSOR_CYCLE;
    image["AcqCursor"]["X"][0] = 1.0, image["AcqCursor"]["X"][1] = 2.0;
    CVQVar map = Item(7001);
    CVQVar other = NewArea("Map", VQAS_RASTER, {7001}, {0x00D0FF});
    other["Imposition"] = 0x20 | 0x08;
    CVQVar empty = NewArea("Empty", VQAS_RASTER, {});
    empty["Imposition"] = 0x20 | 0x08;
    Picture picture(360, 300);
    Paint(video, picture);
    // The map shows its own region from its axes, not the image's ellipse.
    EXPECT_DOUBLE_EQ(static_cast<double>(map["AcqCursor"]["X"][0]), 20.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(map["AcqCursor"]["X"][1]), 60.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(image["AcqCursor"]["X"][1]), 2.0);
    // The area without data imposes nothing: the image's ellipse is not drawn over itself.
    image["AcqCursor"]["X"][0] = 10.0, image["AcqCursor"]["X"][1] = 50.0;
    image["AcqCursor"]["Y"][0] = 10.0, image["AcqCursor"]["Y"][1] = 40.0;
    other["Imposition"] = 0;
    Picture withEmpty(360, 300), without(360, 300);
    Paint(video, withEmpty);
    empty["Imposition"] = 0;
    Paint(video, without);
    int32_t differing = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 360; ++x) differing += withEmpty.At(x, y) != without.At(x, y);
    EXPECT_EQ(differing, 0);
}

// A stored region far past the image has its pixels at the range's end: its
// title is placed without overflowing (the sanitizer pass checks) and
// nothing of it shows on the image.
TEST_F(PainterOverlays, AnOverlayTitleFarPastTheImageStaysAtThePixelRangesEnd) {
    CVQVar video = VideoAndAMapOverIt();
    CVQVar map = Item(7001);
    map["Title"] = u"Far away";
    map["AcqType"] = VQI_CURSOR_CYCLE;
    CVQVar cursor = map["AcqCursor"];
    cursor["X"][0] = 1e300, cursor["X"][1] = 2e300;
    cursor["Y"][0] = 10.0, cursor["Y"][1] = 20.0;
    CVQVar other = NewArea("Map", VQAS_RASTER, {7001}, {0x00D0FF});
    other["Imposition"] = 0x20 | 0x10 | 0x08;
    Picture picture(360, 300);
    Paint(video, picture);
    EXPECT_EQ(picture.Count([](uint32_t p) { return (p & 0xFFFFFF) == 0xFFD000; }), 0);
}

TEST_F(PainterOverlays, AFreePolygonsMaskFollowsTheThinnedGridAndItsVertexCount) {
    NewMap(6000, 50, 50, [](int32_t c, int32_t) { return static_cast<float>(c); });
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    Picture picture(300, 300);
    auto drawer = LaidOut(area, picture);
    CVQVar set = Data()["Cursors"]["Acq"]["Values"][VQI_CURSOR_CUSTOM];
    // A polygon around the whole pixel box (10, 10)-(50, 30), given in data values.
    const int32_t px[] = {0, 80, 80, 0}, py[] = {0, 0, 60, 60};
    for (int32_t i = 0; i < 4; ++i)
        set["Points"][i].SetPoint(VQPoint{static_cast<float>(drawer->PixelToValue(px[i], 0)),
                                          static_cast<float>(drawer->PixelToValue(py[i], 1))});
    // 20 x 20 points in 41 x 21 pixels are thinned to 8 x 4 (5 pixels apart at least).
    EXPECT_EQ(painter->DrawCursorPoints(drawer.get(), 10, 10, 50, 30, VQI_CURSOR_CUSTOM, 20, 20, 0,
                                        0, &set, 0, 0.0),
              0);
    EXPECT_EQ(static_cast<int32_t>(set["Stamp"]["Points"]), 4);
    {
        BlockAccess mask(set["Mask"], VQT_GET_BLOCK);
        ASSERT_EQ(mask.count(), 32);
        const auto* bytes = static_cast<const uint8_t*>(mask.data());
        EXPECT_EQ(std::count(bytes, bytes + 32, 1), 32);
    }
    // A triangle over the left half: the mask is made again though the grid kept its size.
    set["Points"][3].Remove(1);
    set["Points"][1].SetPoint(VQPoint{static_cast<float>(drawer->PixelToValue(30, 0)),
                                      static_cast<float>(drawer->PixelToValue(0, 1))});
    set["Points"][2].SetPoint(VQPoint{static_cast<float>(drawer->PixelToValue(0, 0)),
                                      static_cast<float>(drawer->PixelToValue(60, 1))});
    painter->DrawCursorPoints(drawer.get(), 10, 10, 50, 30, VQI_CURSOR_CUSTOM, 20, 20, 0, 0, &set,
                              0, 0.0);
    EXPECT_EQ(static_cast<int32_t>(set["Stamp"]["Points"]), 3);
    BlockAccess mask(set["Mask"], VQT_GET_BLOCK);
    const auto* bytes = static_cast<const uint8_t*>(mask.data());
    const auto inside = std::count(bytes, bytes + mask.count(), 1);
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, 32);
    EXPECT_EQ(bytes[7], 0);  // the first row's right-most point lies outside

    // A mask of another kind (32 integers, as a file may bring) is no mask of
    // bytes: it is made again from the polygon, not read byte by byte.
    {
        BlockAccess ints(set["Mask"], VQT_NEW_BLOCK, VQ_INT, 32);
        ASSERT_EQ(ints.count(), 32);
        std::fill_n(static_cast<int32_t*>(ints.data()), 32, 0);
    }
    painter->DrawCursorPoints(drawer.get(), 10, 10, 50, 30, VQI_CURSOR_CUSTOM, 20, 20, 0, 0, &set,
                              0, 0.0);
    BlockAccess remade(set["Mask"], VQT_GET_BLOCK);
    EXPECT_EQ(remade.kind(), VQ_BYTES);
    ASSERT_EQ(remade.count(), 32);
    const auto* again = static_cast<const uint8_t*>(remade.data());
    EXPECT_EQ(std::count(again, again + 32, 1), inside);
}

// The legend box lists one line per titled data, each with a swatch of the
// data's colour; a data without a title takes no line, in the filled
// background as in the drawn list, and the list runs on while a line starts
// above the plot's bottom margin.
TEST_F(PainterOverlays, LegendBoxLinesFollowTheTitlesAndThePlotsHeight) {
    const std::vector<int32_t> colours = {0x0000C0, 0x00A000, 0xA00000};
    struct Case {
        const char* name;
        std::u16string titles[3];
        int32_t bottomLines;  // plot bottom = top + h/4 + bottomLines * h + h/4 (+ h/2 when > 0)
        int32_t swatches;     // colours seen
        int32_t fillRows;     // lines the filled background covers
    };
    const Case cases[] = {
        {"three titled data in a tall plot", {u"One", u"Two", u"Three"}, 0, 3, 3},
        {"an untitled data keeps its line in the filled box", {u"One", u"", u"Three"}, 0, 2, 3},
        {"a line starting above the margin is listed", {u"One", u"Two", u"Three"}, 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTreeStateForTests();
        painted.reset();
        SetUp();
        const std::vector<float> x = Ramp(50, 0, 1);
        for (int32_t k = 0; k < 3; ++k) {
            NewSpectrum(5000 + k, x, std::vector<float>(50, 1.0f));
            Item(5000 + k)["Title"] = c.titles[k].c_str();
        }
        CVQVar area = NewArea("Spectrum", VQAS_SEVERAL | kLegendShown, {5000, 5001, 5002}, colours);
        area["Axis"]["Style"] = 0x80000;  // a filled background
        Picture picture(300, 300);
        auto drawer = LaidOut(area, picture);
        SIZE size{0, 0};
        drawer->TextExtent("A", &size, 0);
        const int32_t h = size.cy;
        ASSERT_GT(h, 4);
        drawer->m_nStyle = VQAS_SEVERAL | kLegendShown;
        drawer->m_rcPlot = RECT{20, 20, 280, 280};
        if (c.bottomLines > 0)
            drawer->m_rcPlot.bottom = 20 + h / 4 + c.bottomLines * h + h / 2 + h / 4;
        CVQVar data = Item(5000);
        EXPECT_EQ(painter->PaintLegends(&data, drawer.get(), Ctx()), S_OK);
        int32_t swatches = 0;
        for (int32_t colour : colours) {
            const uint32_t rgb =
                ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
            swatches += picture.Count([rgb](uint32_t p) { return p == rgb; }) > 0 ? 1 : 0;
        }
        EXPECT_EQ(swatches, c.swatches);
        int32_t rows = 0;
        for (int32_t y = 0; y < picture.h; ++y) {
            bool fill = false;
            for (int32_t px = 0; px < picture.w && !fill; ++px)
                fill = picture.At(px, y) == 0xE6F0FF;
            rows += fill ? 1 : 0;
        }
        EXPECT_GE(rows, c.fillRows * h - 2);
        EXPECT_LE(rows, c.fillRows * h);
    }
}

// A data linked to a model (or a PLS model) has no legend box while it is
// the active data; the same data painted as another item keeps its box.
TEST_F(PainterOverlays, ALegendBoxIsLeftOutForTheActiveDataOfAModel) {
    NewSpectrum(5000, Ramp(50, 0, 1), std::vector<float>(50, 1.0f));
    Item(5000)["Title"] = u"Calibrated";
    CVQVar area = NewArea("Spectrum", kLegendShown, {5000}, {0x0000C0});
    for (const char* link : {"", "Models", "PLS"})
        for (const bool active : {true, false}) {
            SCOPED_TRACE(std::string(link) + (active ? " active" : " not active"));
            Data()["Links"].Remove(1);
            if (*link) Data()["Links"][5000][link][0] = 17;
            Picture picture(300, 300);
            auto drawer = LaidOut(area, picture);
            drawer->m_nStyle = kLegendShown;
            drawer->m_nItem = VQIF_LAST | (active ? VQIF_ACTIVE_DATA : 0u);
            CVQVar data = Item(5000);
            EXPECT_EQ(painter->PaintLegends(&data, drawer.get(), Ctx()), S_OK);
            const bool swatch = picture.Count([](uint32_t p) { return p == 0xC00000; }) > 0;
            EXPECT_EQ(swatch, !*link || !active);
        }
}

// The title sits 1.18 text heights above the plot on the screen, 1.55 when
// printing.
TEST_F(PainterOverlays, APrintedTitleSitsHigherAboveThePlot) {
    NewSpectrum(5000, Ramp(50, 0, 1), std::vector<float>(50, 1.0f));
    Item(5000)["Title"] = u"Sample 7";
    CVQVar area = NewArea("Spectrum", 0, {5000});
    area["TitleFont"]["Width"] = 30;
    auto titleBottom = [&](uint32_t paint, int32_t* h) {
        Picture picture(400, 300);
        auto drawer = LaidOut(area, picture);
        drawer->m_nAxisStyle |= 0x2000000;
        drawer->m_nItem |= VQIF_ACTIVE_DATA;
        drawer->m_nPaint = paint;
        drawer->m_rcTile = RECT{0, 0, 400, 300};
        drawer->m_rcPlot = RECT{40, 150, 360, 280};
        CVQVar data = Item(5000);
        EXPECT_EQ(painter->PaintTitle(&data, drawer.get(), Ctx()), S_OK);
        CVQVar font = area["TitleFont"], colour = area["TitleColor"];
        CVQDrawScope scope(drawer.get(), VQST_FONT, &colour, &font, 0, 0, 0);
        SIZE size{0, 0};
        drawer->TextExtent("", &size, 0);
        *h = size.cy;
        int32_t bottom = -1;
        for (int32_t py = 0; py < 150; ++py)  // the text, in whatever colour
            for (int32_t px = 0; px < picture.w; ++px)
                if (picture.At(px, py) != picture.At(0, 0)) bottom = std::max(bottom, py);
        return bottom;
    };
    int32_t h = 0;
    const int32_t screen = titleBottom(0, &h), printed = titleBottom(4, &h);
    ASSERT_GT(screen, 0);
    ASSERT_GT(h, 10);
    EXPECT_LT(screen, 150);
    // (1.55 - 1.18) / 2 text heights higher, to a pixel
    EXPECT_NEAR(screen - printed, 0.185 * h, 1.5);
}

// The plane legend names the shown plane of a 4-D image by the values of its
// higher axes, highest first; a stage axis without a unit is in micrometres.
// A plane axis whose values are not floats fails the layer, which then
// writes nothing.
TEST_F(PainterOverlays, PlaneLegendNamesTheShownPlaneByItsHigherAxes) {
    struct Case {
        const char* name;
        int32_t depth;
        bool intAxis;
        int32_t result;
        const char* text;  // nullptr: nothing drawn
        std::string zType = "Z";
    };
    // A long axis type is written whole, its value and unit after it.
    const std::string longType(300, 'Q');
    const std::string longText = "T=2 s " + longType + "=20  ";
    const Case cases[] = {
        {"plane 4 of 6", 4, false, S_OK, "T=2 s Z=20 \xB5m "},
        {"depth past the end is the last plane", 99, false, S_OK, "T=2 s Z=30 \xB5m "},
        {"negative depth is the first plane", -3, false, S_OK, "T=1 s Z=10 \xB5m "},
        {"plane axis of integers", 4, true, E_FAIL, nullptr},
        {"a long axis type", 4, false, S_OK, longText.c_str(), longType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTreeStateForTests();
        painted.reset();
        SetUp();
        NewMap(8000, 4, 3, [](int32_t col, int32_t row) { return static_cast<float>(col + row); });
        CVQVar d = Item(8000);
        SetFloats(d["Matrix"]["Axis"][0]["Values"], std::vector<float>(4 * 3 * 3 * 2, 1.0f));
        if (c.intAxis)
            SetInts(d["Matrix"]["Axis"][3]["Values"], {10, 20, 30});
        else
            SetFloats(d["Matrix"]["Axis"][3]["Values"], {10, 20, 30});
        d["Matrix"]["Axis"][3]["Type"] = c.zType.c_str();
        SetFloats(d["Matrix"]["Axis"][4]["Values"], {1, 2});
        d["Matrix"]["Axis"][4]["Type"] = "T";
        d["Matrix"]["Axis"][4]["Unit"] = "s";
        CVQVar area = NewArea("Map", VQAS_RASTER, {8000});
        area["Depth"] = c.depth;
        Picture picture(300, 200), expected(300, 200);
        auto drawer = LaidOut(area, picture);
        drawer->m_nStyle = VQAS_RASTER;
        EXPECT_EQ(painter->PaintPlaneLegend(&d, drawer.get(), Ctx()), c.result);
        if (c.text) {
            auto other = LaidOut(area, expected);
            CVQVar colour = area["Legende"]["Color"], pen = area["Legende"]["Pen"];
            CVQDrawScope scope(other.get(), VQST_TEXT_COLOUR, &colour, &pen, 0xFFC837, 0, 0);
            SIZE size{0, 0};
            other->TextExtent("", &size, 0);
            ui::SetBkMode(other->m_hDC, TRANSPARENT);
            const RECT& plot = other->m_rcPlot;
            other->DrawLabel(plot.right - size.cy / 2, plot.top + size.cy / 4, c.text, VQDL_RIGHT,
                             nullptr, 0.0, nullptr);
        }
        int32_t differing = 0, written = 0;
        for (int32_t y = 0; y < picture.h; ++y)
            for (int32_t x = 0; x < picture.w; ++x) {
                differing += picture.At(x, y) != expected.At(x, y) ? 1 : 0;
                written += picture.At(x, y) != 0xFFFFFF ? 1 : 0;
            }
        EXPECT_EQ(differing, 0);
        if (c.text) {
            EXPECT_GT(written, 20);
        }
    }
}

// A label of a stacked curve sits just above the highest point of the curve
// under the label itself, at the side its alignment asks for: a peak at the
// left lifts a left label but not a right one.
TEST_F(PainterOverlays, CurveLabelsSitAboveTheCurveUnderThem) {
    std::vector<float> y(100, 10.0f);
    y[4] = y[5] = y[6] = 60.0f;  // a peak at the left end
    y[50] = 100.0f;              // the top of the plot, far from both labels
    NewSpectrum(5000, Ramp(100, 0, 1), y);
    CVQVar area = NewArea("Spectrum", 0, {5000});
    CVQVar data = Item(5000);
    struct Case {
        const char* name;
        uint32_t align;
        bool abovePeak;
    };
    const Case cases[] = {{"left", 1u << 21, true}, {"right", 3u << 21, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(400, 300);
        auto drawer = LaidOut(area, picture);
        CVQVar colour = area["LabelColour"];
        colour = 0x0000FF;
        CVQDrawScope text(drawer.get(), VQST_TEXT_COLOUR, &colour, nullptr, 0x0000FF, 0, 0);
        ui::SetBkMode(drawer->m_hDC, TRANSPARENT);
        ASSERT_EQ(painter->PlaceCurveLabel(u"Sample", c.align, &data, drawer.get(), Ctx()), S_OK);
        const int32_t peak = drawer->ValueToPixel(60.0, 1), base = drawer->ValueToPixel(10.0, 1);
        int32_t top = picture.h, bottom = -1, left = picture.w;
        for (int32_t py = 0; py < picture.h; ++py)
            for (int32_t px = 0; px < picture.w; ++px)
                if (picture.At(px, py) == 0xFF0000) {
                    top = std::min(top, py), bottom = std::max(bottom, py);
                    left = std::min(left, px);
                }
        ASSERT_GE(bottom, 0);
        const RECT& plot = drawer->m_rcPlot;
        if (c.abovePeak) {
            EXPECT_LT(bottom, peak);
            EXPECT_LT(left, (plot.left + plot.right) / 2);
        } else {
            EXPECT_GT(top, peak);
            EXPECT_LT(bottom, base);
            EXPECT_GT(left, (plot.left + plot.right) / 2);
        }
    }
    // Without the spectral axis the label has nothing to sit on.
    data["Matrix"]["Axis"][1]["Values"].Remove(1);
    Picture picture(400, 300);
    auto drawer = LaidOut(area, picture);
    EXPECT_EQ(painter->PlaceCurveLabel(u"Sample", 0, &data, drawer.get(), Ctx()), E_FAIL);
}

// Vertically stacked spectra each carry their label, in the colour of the
// data drawn and with its legend text where its info mode asks for it, and
// no legend box. Only vertical stacking labels the curves; the active data
// of a PLS model is not labelled.
TEST_F(PainterOverlays, StackedCurvesCarryTheirLabelsInsteadOfABox) {
    const std::vector<float> x = Ramp(50, 0, 1);
    NewSpectrum(5000, x, std::vector<float>(50, 1.0f));
    NewSpectrum(5001, x, std::vector<float>(50, 2.0f));
    Item(5000)["Title"] = u"First";
    Item(5001)["Title"] = u"Second";
    Item(5001)["Legende"] = u"Second legend";
    Item(5001)["InfoMode"] = 1;
    const std::vector<int32_t> colours = {0x0000C0, 0x00A000};
    CVQVar area = NewArea("Spectrum", VQAS_SEVERAL | kLegendShown, {5000, 5001}, colours);
    area["Axis"]["Style"] = 0x800000 | 0x80000 | (1 << 21);  // labels, left; a filled box
    auto rgb = [](int32_t c) {
        return static_cast<uint32_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    };
    struct Case {
        const char* name;
        int32_t stackMode;
        const char* link;
        bool active;
        bool labelled;
    };
    const Case cases[] = {
        {"stacked vertically", 1, "", true, true},
        {"stacked horizontally only", 2, "", false, false},
        {"the active data of a PLS model", 1, "PLS", true, false},
        {"a PLS model's data drawn as another item", 1, "PLS", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        area["StackMode"] = c.stackMode;
        Data()["Links"].Remove(1);
        if (*c.link) Data()["Links"][5001][c.link][0] = 17;
        Picture picture(300, 300);
        auto drawer = LaidOut(area, picture, 1);
        drawer->m_nStyle = VQAS_SEVERAL | kLegendShown | VQAS_ONE_DIM;
        drawer->m_nItem = VQIF_LAST | (c.active ? VQIF_ACTIVE_DATA : 0u);
        CVQVar data = Item(5001);
        EXPECT_EQ(painter->PaintLegends(&data, drawer.get(), Ctx()), S_OK);
        const int32_t own = picture.Count([&](uint32_t p) { return p == rgb(colours[1]); });
        const int32_t other = picture.Count([&](uint32_t p) { return p == rgb(colours[0]); });
        const int32_t fill = picture.Count([](uint32_t p) { return p == 0xE6F0FF; });
        if (c.labelled) {
            EXPECT_GT(own, 0);
            EXPECT_EQ(other, 0) << "only the drawn data's label";
            EXPECT_EQ(fill, 0) << "labels take the place of the box";
        } else if (c.stackMode == 2) {
            EXPECT_GT(fill, 0) << "without vertical stacking the box is drawn";
            EXPECT_GT(other, 0) << "with a swatch for each data";
        } else {
            EXPECT_EQ(own + other + fill, 0) << "nothing";
        }
    }
    // The label's text is the data's legend: as wide as that text.
    area["StackMode"] = 1;
    Data()["Links"].Remove(1);
    int32_t widths[2] = {};
    for (int32_t mode = 0; mode < 2; ++mode) {
        Item(5001)["InfoMode"] = mode;
        Picture picture(300, 300);
        auto drawer = LaidOut(area, picture, 1);
        drawer->m_nStyle = VQAS_SEVERAL | kLegendShown | VQAS_ONE_DIM;
        drawer->m_nItem = VQIF_ACTIVE_DATA;
        CVQVar data = Item(5001);
        painter->PaintLegends(&data, drawer.get(), Ctx());
        int32_t left = picture.w, right = -1;
        for (int32_t py = 0; py < picture.h; ++py)
            for (int32_t px = 0; px < picture.w; ++px)
                if (picture.At(px, py) == rgb(colours[1])) left = std::min(left, px), right = std::max(right, px);
        widths[mode] = right - left;
    }
    EXPECT_GT(widths[1], widths[0]) << "\"Second legend\" is wider than \"Second\"";
}

// The title of an imposed region goes with its outline or grid only.
TEST_F(PainterOverlays, AnOverlayTitleNeedsAnOutlineOrAGrid) {
    CVQVar video = VideoAndAMapOverIt();
    CVQVar map = Item(7001);
    map["Title"] = u"Line scan 12";
    CVQVar other = NewArea("Map", VQAS_RASTER, {7001}, {0x00D0FF});
    auto coloured = [&](int32_t imposition) {
        other["Imposition"] = imposition;
        Picture picture(360, 300);
        Paint(video, picture);
        return picture.Count([](uint32_t p) { return (p & 0xFFFFFF) == 0xFFD000; });
    };
    const int32_t outline = coloured(0x20 | 0x08);
    EXPECT_GT(outline, 0);
    EXPECT_GT(coloured(0x20 | 0x08 | 0x10), outline);  // the title beside the outline
    EXPECT_EQ(coloured(0x20 | 0x10), 0);               // a title alone is not written
}

// Where an overlay writes its title: beside a region, halfway down it;
// beside a line, level with its right-hand end; over a turned rectangle,
// centred above its highest corner. A turned rectangle is drawn turned.
TEST_F(PainterOverlays, AnOverlayTitleSitsBesideTheRegionOrAboveATurnedRectanglesTopCorner) {
    CVQVar video = VideoAndAMapOverIt();
    CVQVar map = Item(7001);
    map["Title"] = u"Line scan 12";
    CVQVar other = NewArea("Map", VQAS_RASTER, {7001}, {0x00D0FF});
    struct Box {
        int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        void Add(int32_t x, int32_t y) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    };
    auto paint = [&](int32_t imposition) {
        other["Imposition"] = imposition;
        auto picture = std::make_unique<Picture>(360, 300);
        Paint(video, *picture);
        return picture;
    };
    enum Place { kBeside, kBesideRightEnd, kAboveTopCorner };
    const struct {
        int32_t type;
        double angle;
        Place place;
    } cases[] = {{VQI_CURSOR_RECT, 0.0, kBeside},
                 {VQI_CURSOR_LENGTH, 0.0, kBesideRightEnd},
                 {VQI_CURSOR_RECT, 0.5, kAboveTopCorner}};
    int32_t plainHeight = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type * 10 + static_cast<int32_t>(c.angle * 10));
        map["AcqType"] = c.type;
        map["Angle"][0] = c.angle;
        const auto outline = paint(0x20 | 0x08);
        const auto titled = paint(0x20 | 0x10 | 0x08);
        Box region, title;
        POINT highest{0, 1 << 30}, rightmost{-1, 0};
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 360; ++x) {
                if (outline->At(x, y) == 0xFFD000) {
                    region.Add(x, y);
                    if (y < highest.y) highest = POINT{x, y};
                    if (x > rightmost.x) rightmost = POINT{x, y};
                }
                if (outline->At(x, y) != titled->At(x, y)) title.Add(x, y);
            }
        ASSERT_GE(region.right, 0);
        ASSERT_GE(title.right, 0) << "no title";
        const int32_t middle = (title.top + title.bottom) / 2;
        switch (c.place) {
            case kBeside:
                plainHeight = region.bottom - region.top;
                EXPECT_GT(title.left, region.right);
                EXPECT_NEAR(middle, (region.top + region.bottom) / 2, 3);
                break;
            case kBesideRightEnd:
                EXPECT_GT(title.left, region.right);
                EXPECT_NEAR(middle, rightmost.y, 3);
                EXPECT_GT(std::abs(rightmost.y - (region.top + region.bottom) / 2), 6);
                break;
            case kAboveTopCorner:
                // Turned by half a radian the rectangle's outline reaches higher and lower.
                EXPECT_GT(region.bottom - region.top, plainHeight + 10);
                EXPECT_LT(title.bottom, highest.y);
                EXPECT_NEAR((title.left + title.right) / 2, highest.x, 3);
                break;
        }
    }
}

// An area that names a cursor the tree does not hold draws none and makes
// none: no cross-hair of a cursor of kind 0 placed into a new entry.
TEST_F(PainterOverlays, ACursorNamedButNotStoredDrawsNothing) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["ActTool"] = "Rect";
    area["CursorTool"] = "Rect";
    Data()["ActArea"] = area.GetID();
    Picture without(300, 240), with(300, 240);
    area["Cursor"] = 0;
    Paint(area, without);
    area["Cursor"] = Key("Gone");
    Paint(area, with);
    EXPECT_FALSE(Data()["Cursors"][Key("Gone")].Exists());
    int32_t differing = 0;
    for (int32_t y = 0; y < with.h; ++y)
        for (int32_t x = 0; x < with.w; ++x) differing += with.At(x, y) != without.At(x, y);
    EXPECT_EQ(differing, 0);
}

// A point set is recorded on the screen at the corner of the box around its
// points (5 pixels out), not where its coordinates stood before the points
// were taken.
TEST_F(PainterOverlays, APointSetIsRecordedAtTheCornerOfItsBox) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    const HWND window = ShownWindow(10, 10, 300, 240);
    ASSERT_NE(window, 0u);
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Temp"]["HWND"] = static_cast<int32_t>(window);
    auto recorded = [&] {
        Picture picture(300, 240);
        RECT rect{0, 0, picture.w, picture.h};
        areas->DrawArea(&area, window, picture.dc, 0, &rect, 0, 1.0, nullptr, nullptr, Ctx());
        return area["ScrPoint"].GetPoint();
    };
    CVQVar set = EditedCursor(area, "Acq", VQI_CURSOR_POINTS, "Rect")["Values"][VQI_CURSOR_POINTS];
    set[Key("X")][0] = 1.0, set[Key("X")][1] = 2.0;  // a stale position: no placement
    set[Key("Y")][0] = 1.0, set[Key("Y")][1] = 2.0;
    const float points[][2] = {{3, 4}, {12, 2}, {8, 15}};
    for (int32_t i = 0; i < 3; ++i) set["Points"][i].SetPoint(VQPoint{points[i][0], points[i][1]});
    const VQPoint box = recorded();
    // The two corners of the box, where a cross-hair stands.
    CVQVar probe =
        EditedCursor(area, "Probe", VQI_CURSOR_POINT, "Rect")["Values"][VQI_CURSOR_POINT];
    probe[Key("X")][0] = 3.0, probe[Key("Y")][0] = 2.0;
    const VQPoint low = recorded();
    probe[Key("Y")][0] = 15.0;
    const VQPoint high = recorded();
    EXPECT_FLOAT_EQ(box.x, low.x - 5);
    EXPECT_FLOAT_EQ(box.y, std::min(low.y, high.y) - 5);
    ui::DestroyWindow(window);
}

// A cursor far beyond the plot has pixels at the ends of the 32-bit range:
// where it is recorded on the screen stays on its side of the window, and
// the box around a point set far off reaches further out, never round to
// the other end of the range.
TEST_F(PainterOverlays, ACursorFarBeyondThePlotIsRecordedOnItsOwnSide) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    HWND window = ShownWindow(10, 10, 300, 240);
    ASSERT_NE(window, 0u);
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    area["Temp"]["HWND"] = static_cast<int32_t>(window);
    auto recorded = [&] {
        Picture picture(300, 240);
        RECT rect{0, 0, picture.w, picture.h};
        areas->DrawArea(&area, window, picture.dc, 0, &rect, 0, 1.0, nullptr, nullptr, Ctx());
        return area["ScrPoint"].GetPoint();
    };
    CVQVar probe =
        EditedCursor(area, "Probe", VQI_CURSOR_POINT, "Rect")["Values"][VQI_CURSOR_POINT];
    probe[Key("X")][0] = 1e30, probe[Key("Y")][0] = 5.0;
    EXPECT_GT(recorded().x, 2e9f);
    ui::DestroyWindow(window);
    // The box's corner 5 pixels beyond the least pixel of the range, on a
    // window at the screen's left edge.
    window = ShownWindow(0, 10, 300, 240);
    ASSERT_NE(window, 0u);
    area["Temp"]["HWND"] = static_cast<int32_t>(window);
    CVQVar set = EditedCursor(area, "Acq", VQI_CURSOR_POINTS, "Rect")["Values"][VQI_CURSOR_POINTS];
    set[Key("X")][0] = 0.0;
    set["Points"][0].SetPoint(VQPoint{-1e30f, 5});
    set["Points"][1].SetPoint(VQPoint{5, 5});
    EXPECT_LT(recorded().x, -2e9f);
    ui::DestroyWindow(window);
}

// What the status panes show of each kind: the intensity under a vertical
// line and no third value, the count of a set of points as a whole number,
// the image value under a cross-hair only within the rows the data has
// filled. The third pane is left as it stands while the core's state word
// has bit 0, and for rectangles and ellipses once the widget system runs.
TEST_F(PainterOverlays, TheStatusPanesFollowTheKindAndTheCoresState) {
    const std::vector<float> x = Ramp(11, 0, 10);
    std::vector<float> y;
    for (size_t i = 0; i < x.size(); ++i) y.push_back(static_cast<float>(5 * i + 1));
    NewSpectrum(5000, x, y);
    NewMap(6000, 20, 20, [](int32_t c, int32_t r) { return static_cast<float>(c + 100 * r); });
    int32_t version = 0;
    root->Calls().Register(VQR_VERSION, VQCallLock::Unlocked,
                           [&version](VQGeneralCall&, int32_t& r) {
                               r = version;
                               return true;
                           });
    enum Third { kLeft, kEmpty, kNumber, kCount };
    struct Case {
        const char* what;
        int32_t kind;
        bool map;
        double x0, x1, y0, y1;
        uint32_t state;
        int32_t version, maxRow;
        double pane1, pane2;
        Third third;
        double pane3;
    };
    const double pi = 3.14159265358979323846;
    const Case cases[] = {
        {"line", VQI_CURSOR_LINE, false, 31, 0, 0, 0, 0, 0, 0, 31, 16, kEmpty, 0},
        {"points", VQI_CURSOR_POINTS, true, 0, 0, 0, 0, 0, 0, 0, 9, 13, kCount, 3},
        {"rectangle", VQI_CURSOR_RECT, true, 2, 6, 3, 8, 0, 0, 0, 4, 5, kNumber, 20},
        {"rectangle, widgets run", VQI_CURSOR_RECT, true, 2, 6, 3, 8, 0, 1, 0, 4, 5, kLeft, 0},
        {"ellipse, widgets run", VQI_CURSOR_CYCLE, true, 2, 4, 3, 4, 0, 1, 0, 2, 1, kLeft, 0},
        {"ellipse", VQI_CURSOR_CYCLE, true, 2, 4, 3, 4, 0, 0, 0, 2, 1, kNumber, pi / 2},
        {"segment, state bit", VQI_CURSOR_HORZ, true, 2, 9, 6, 6, 1, 0, 0, 2, 9, kLeft, 0},
        {"segment, widgets run", VQI_CURSOR_HORZ, true, 2, 9, 6, 6, 0, 1, 0, 2, 9, kNumber, 6},
        {"cross-hair, rows filled", VQI_CURSOR_POINT, true, 4, 4, 7, 7, 0, 0, 9, 4, 7, kNumber,
         704},
        {"cross-hair, rows not filled", VQI_CURSOR_POINT, true, 4, 4, 7, 7, 0, 0, 4, 4, 7, kNumber,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVQVar area =
            NewArea(c.map ? "Map" : "Spectrum", c.map ? VQAS_RASTER : 0, {c.map ? 6000 : 5000});
        CVQVar set = EditedCursor(area, "Probe", c.kind, "Rect")["Values"][c.kind];
        const int32_t X = Key(c.map ? "X" : "Spectr"), Y = Key(c.map ? "Y" : "Intens");
        set[X][0] = c.x0, set[X][1] = c.x1;
        set[Y][0] = c.y0, set[Y][1] = c.y1;
        set["Points"].Remove(1);
        if (c.kind == VQI_CURSOR_POINTS) {
            const float points[][2] = {{3, 4}, {12, 2}, {8, 15}};
            for (int32_t i = 0; i < 3; ++i)
                set["Points"][i].SetPoint(VQPoint{points[i][0], points[i][1]});
        }
        Item(6000)["Temp"]["MaxRow"] = c.maxRow;
        root->Runner().m_StateFlags = c.state;
        version = c.version;
        CVQVar info = Data()["Info"];
        info["Pane"][3] = "before";
        info["ToolTip"][3] = "before";
        Picture picture(300, 240);
        Paint(area, picture);
        EXPECT_NEAR(static_cast<double>(info["Pane"][1]), c.pane1, 1e-9);
        EXPECT_NEAR(static_cast<double>(info["Pane"][2]), c.pane2, 1e-9);
        const CVQVar third = info["Pane"][3];
        switch (c.third) {
            case kLeft:
                EXPECT_EQ(vqpaint::NodeText(third), "before");
                EXPECT_EQ(vqpaint::NodeText(info["ToolTip"][3]), "before");
                break;
            case kEmpty:
                EXPECT_EQ(third.GetKind() & VQ_KIND_MASK, VQ_TEXT);
                EXPECT_EQ(vqpaint::NodeText(third), "");
                EXPECT_EQ(vqpaint::NodeText(info["ToolTip"][3]), "");
                break;
            case kCount:
                EXPECT_EQ(third.GetKind() & VQ_KIND_MASK, VQ_INT);
                EXPECT_EQ(static_cast<int32_t>(third), static_cast<int32_t>(c.pane3));
                EXPECT_EQ(vqpaint::NodeText(info["ToolTip"][3]), "Point count");
                break;
            case kNumber:
                EXPECT_EQ(third.GetKind() & VQ_KIND_MASK, VQ_DOUBLE);
                EXPECT_NEAR(static_cast<double>(third), c.pane3, 1e-6);
                break;
        }
    }
    root->Runner().m_StateFlags = 0;
}
