// The layers and their parts: registration order, curve sampling, the band
// cache, palette bars, models, rasters, the fast image path, colour
// adjustments, data shares, integrals, dendrograms, point sets and image
// limits, with the faults of earlier versions guarded.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "app/view/painter/painter_data.h"
#include "app/view/painter/painter_scale.h"
#include "app/view/painter/tests/painter_test_support.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"
#include "sdk/vq_cursor_codes.h"

using namespace painter_test;

namespace {

struct Drawn {
    int32_t kind, x1, y1, x2, y2;
    uint32_t flags = 0;
};

}  // namespace

class PainterLayers : public PainterFixture {
protected:
    // Every item a drawer draws (the hover tracker's view of it) from now on.
    void RecordItems() {
        items.clear();
        VQViewLinks links = areas->Links();
        links.trackText = [this](CVQDrawer*, int32_t kind, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2, uint32_t flags, void*) {
            items.push_back({kind, x1, y1, x2, y2, flags});
            return false;
        };
        areas->SetLinks(links);
    }
    // The cursor layer run for the area's first item, recording what it draws;
    // the drawer it drew with.
    std::unique_ptr<CVQDrawer> PaintedCursors(CVQVar area, int32_t id, Picture& picture) {
        auto drawer = LaidOut(area, picture);
        RecordItems();
        CVQVar data = Item(id);
        painter->PaintCursors(&data, drawer.get(), Ctx());
        return drawer;
    }
    // A point set already placed, holding the points given.
    static void SetPoints(CVQVar set, const std::vector<VQPoint>& points) {
        set[static_cast<int32_t>(GetHash("X"))][0] = 0.0;
        set["Points"].Remove(1);
        for (size_t i = 0; i < points.size(); ++i)
            set["Points"][static_cast<int32_t>(i)].SetPoint(points[i]);
    }
    std::vector<Drawn> Lines() const {
        std::vector<Drawn> lines;
        for (const Drawn& i : items)
            if (i.kind == VQDB_LINE) lines.push_back(i);
        return lines;
    }

    // One pixel after the drawer's area takes the hue, light and saturation.
    std::vector<uint8_t> Adjusted(CVQDrawer& drawer, double hue, double light, double sat,
                                  std::vector<uint8_t> pixel) {
        drawer.m_Area["Hue"] = hue;
        drawer.m_Area["Light"] = light;
        drawer.m_Area["Satur"] = sat;
        painter->ApplyHueLightSaturation(&drawer, pixel.data(), 1, 1, 3, 3);
        return pixel;
    }

    // The palette indexes the image of a data is rasterised to, one byte a
    // pixel of the plot its area lays out in a 120 x 100 picture.
    struct Indexes {
        int32_t result = E_FAIL;
        int32_t width = 0, height = 0;
        std::vector<uint8_t> at;
    };
    // `paint` bits are added to the drawer's before the image is rasterised.
    Indexes Rasterized(CVQVar area, int32_t id, uint32_t paint = 0, int32_t imageMode = 0) {
        Picture picture(120, 100);
        auto drawer = LaidOut(area, picture);
        drawer->m_nPaint |= paint;
        const RECT& plot = drawer->m_rcPlot;
        Indexes out;
        out.width = plot.right - plot.left, out.height = plot.bottom - plot.top;
        out.at.assign(static_cast<size_t>(out.width) * out.height, 0);
        CVQVar data = Item(id);
        out.result = painter->RasterizeImage(&data, drawer.get(), imageMode, plot, out.at.data(), 1,
                                             out.width, out.height, out.width, 0, Ctx());
        return out;
    }

    std::vector<Drawn> items;
};

// ---- registration ----

namespace {

class RecordingPainter : public CVQPainter {
public:
    explicit RecordingPainter(std::vector<std::string>* log) : m_pLog(log) {}
    int32_t PaintCursors(CVQVar*, CVQDrawer* d, CVQStatus*) override { return Note(d, "cursors"); }
    int32_t PaintLegends(CVQVar*, CVQDrawer* d, CVQStatus*) override { return Note(d, "legends"); }
    int32_t PaintScaleBar(CVQVar*, CVQDrawer* d, CVQStatus*) override {
        return Note(d, "scale bar");
    }
    int32_t PaintImpositions(CVQVar*, CVQDrawer* d, CVQStatus*) override {
        return Note(d, "overlay");
    }
    int32_t PaintTitle(CVQVar*, CVQDrawer* d, CVQStatus*) override { return Note(d, "title"); }

private:
    int32_t Note(CVQDrawer* d, const char* what) {
        m_pLog->push_back(std::string(what) + ((d->m_nItem & VQIF_FULL_PASS) ? " full" : ""));
        return S_OK;
    }
    std::vector<std::string>* m_pLog;
};

}  // namespace

TEST_F(PainterLayers, LayersRunInTheirOrderBeforeModuleHooksAndPastFailures) {
    std::vector<std::string> log;
    RecordingPainter recorder(&log);
    const size_t before = root->Host().HookCount();
    recorder.RegisterPaintHooks(root, Ctx());
    EXPECT_EQ(root->Host().HookCount(), before + 12);
    static std::vector<std::string>* moduleLog = nullptr;
    moduleLog = &log;
    root->Host().RegisterHook(
        "Paint",
        [](void*, intptr_t, intptr_t, CVQStatus*) {
            moduleLog->push_back("module");
            return 0;
        },
        nullptr, 0, VQH_PAINT, nullptr);

    // A spectrum without its spectral axis: the curves fail, the rest goes on.
    SetFloats(Item(5000)["Matrix"]["Axis"][0]["Values"], Ramp(20, 1, 1));
    CVQVar area = NewArea("Broken", 0, {5000});
    Picture picture(160, 120);
    Paint(area, picture);
    EXPECT_EQ(log,
              (std::vector<std::string>{"cursors full", "title full", "scale bar full", "cursors",
                                        "legends", "scale bar", "overlay", "module"}));
}

// ---- curves ----

TEST_F(PainterLayers, CurvesSampleTheSpectraOfAnItem) {
    struct Case {
        int32_t lines, option, maxRow;
        std::vector<int32_t> drawn;  // empty: every step-th from 0 as described by `every`
        int32_t every;
    };
    const Case cases[] = {
        {150, 0x00, 0, {}, 2},    {1000, 0x00, 0, {}, 11}, {1, 0x00, 0, {0}, 0},
        {10, 0x00, 3, {0, 2}, 0}, {150, 0x10, 0, {}, 0},   {120, 0x20, 0, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, option " + std::to_string(c.option));
        TearDown();
        SetUp();
        RecordItems();
        std::vector<float> values;
        for (int32_t L = 0; L < c.lines; ++L)
            for (int32_t k = 0; k < 8; ++k) values.push_back(static_cast<float>(L));
        SetFloats(Item(5000)["Matrix"]["Axis"][0]["Values"], values);
        SetFloats(Item(5000)["Matrix"]["Axis"][1]["Values"], Ramp(8, 0, 1));
        SetFloats(Item(5000)["Matrix"]["Axis"][2]["Values"], Ramp(c.lines, 0, 1));
        if (c.maxRow) Item(5000)["Temp"]["MaxRow"] = c.maxRow;
        CVQVar area = NewArea("Lines", 0, {5000});
        area["Datas"][0]["LineOption"] = c.option;
        area["Axis"]["Style"] = 0;
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = -0.5, area["Limits"][0][1] = c.lines - 0.5;
        area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 7.0;
        Picture picture(60, 1300);
        auto drawer = LaidOut(area, picture);
        CVQVar data = Item(5000);
        painter->PaintCurves(&data, drawer.get(), Ctx());

        std::set<int32_t> drawn;
        for (const Drawn& i : Lines())
            drawn.insert(static_cast<int32_t>(std::lround(drawer->PixelToValue(i.y1, 1))));
        std::set<int32_t> expected(c.drawn.begin(), c.drawn.end());
        if (c.drawn.empty() && c.every)
            for (int32_t L = 0; L < c.lines; L += c.every) expected.insert(L);
        EXPECT_EQ(drawn, expected);
    }
}

// A stitched axis draws each piece as a curve of its own, never joining the
// last point of one piece to the first of the next, and the sample step is
// taken once per piece: 150 spectra (step 1) in two pieces draw lines 0, 3,
// 6, ...
TEST_F(PainterLayers, StitchedPiecesAreSeparateCurvesAndEachAdvancesTheSample) {
    RecordItems();
    std::vector<float> values;
    for (int32_t L = 0; L < 150; ++L)
        for (int32_t k = 0; k < 8; ++k) values.push_back(static_cast<float>(L));
    SetFloats(Item(5000)["Matrix"]["Axis"][0]["Values"], values);
    SetFloats(Item(5000)["Matrix"]["Axis"][1]["Values"], Ramp(8, 0, 1));
    SetFloats(Item(5000)["Matrix"]["Axis"][2]["Values"], Ramp(150, 0, 1));
    Item(5000)["Matrix"]["Axis"][1]["Pieces"][0] = 4;
    CVQVar area = NewArea("Pieces", 0, {5000});
    area["Axis"]["Style"] = 0;
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = -0.5, area["Limits"][0][1] = 149.5;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 7.0;
    Picture picture(60, 1300);
    auto drawer = LaidOut(area, picture);
    CVQVar data = Item(5000);
    ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);

    std::set<int32_t> drawn, expected;
    const int32_t split = drawer->ValueToPixel(3.5, 0);
    for (const Drawn& i : Lines()) {
        drawn.insert(static_cast<int32_t>(std::lround(drawer->PixelToValue(i.y1, 1))));
        EXPECT_FALSE(std::min(i.x1, i.x2) < split && std::max(i.x1, i.x2) > split)
            << "a segment joins the two pieces";
    }
    for (int32_t L = 0; L < 150; L += 3) expected.insert(L);
    EXPECT_EQ(drawn, expected);
}

// Points only draw a marker of "Point"/"Width" + 1 pixels around each point
// and no line; line and points draw both; sticks draw one box from zero to
// each value and nothing else.
TEST_F(PainterLayers, OptionWordChoosesLinesMarkersOrSticks) {
    struct Case {
        int32_t option;
        size_t lines, ellipses, outlines;
    };
    const Case cases[] = {{0x0, 4, 0, 0}, {0x2, 0, 5, 0}, {0x4, 4, 5, 0},
                          {0x7, 4, 5, 0}, {0x8, 0, 0, 5}, {0xE, 0, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option));
        TearDown();
        SetUp();
        NewSpectrum(5000, {0, 1, 2, 3, 4}, {1, 3, 2, 4, 2});
        CVQVar area = NewArea("Modes", 0, {5000});
        area["Datas"][0]["LineOption"] = c.option;
        area["Datas"][0]["Point"]["Width"] = 6;
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = -1.0, area["Limits"][0][1] = 5.0;
        area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 5.0;
        Picture picture(200, 140);
        auto drawer = LaidOut(area, picture);
        RecordItems();
        CVQVar data = Item(5000);
        ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);
        std::vector<Drawn> ellipses, outlines;
        for (const Drawn& i : items) {
            if (i.kind == VQDB_ELLIPSE) ellipses.push_back(i);
            if (i.kind == VQDB_OUTLINE) outlines.push_back(i);
        }
        EXPECT_EQ(Lines().size(), c.lines);
        ASSERT_EQ(ellipses.size(), c.ellipses);
        ASSERT_EQ(outlines.size(), c.outlines);
        const float y[] = {1, 3, 2, 4, 2};
        for (size_t j = 0; j < ellipses.size(); ++j) {
            const int32_t cx = drawer->ValueToPixel(static_cast<double>(j), 0);
            const int32_t cy = drawer->ValueToPixel(y[j], 1);
            EXPECT_EQ(ellipses[j].x1, cx - 3);
            EXPECT_EQ(ellipses[j].y1, cy - 3);
            EXPECT_EQ(ellipses[j].x2 - ellipses[j].x1, 7);
            EXPECT_EQ(ellipses[j].y2 - ellipses[j].y1, 7);
        }
        const int32_t zero = drawer->ValueToPixel(0.0, 1);
        for (size_t j = 0; j < outlines.size(); ++j) {
            EXPECT_EQ(outlines[j].y1, zero);
            EXPECT_EQ(outlines[j].y2, drawer->ValueToPixel(y[j], 1));
            EXPECT_EQ(outlines[j].x1, drawer->ValueToPixel(j - 0.5, 0));
            EXPECT_EQ(outlines[j].x2, drawer->ValueToPixel(j + 0.5, 0));
        }
    }
}

// Markers are filled with the item's colour, or with "Point"/"Color" (by
// default red 255, green 231, blue 15) when the option word's bit 0 is set.
TEST_F(PainterLayers, MarkersTakeTheItemsColourOrTheirOwn) {
    struct Case {
        int32_t option;
        bool own;
        int32_t stored;  // "Point"/"Color", or -1 for none
    };
    for (const Case c : {Case{0x2, false, -1}, Case{0x3, true, -1}, Case{0x3, true, 0x00FF00}}) {
        SCOPED_TRACE("option " + std::to_string(c.option) + " colour " + std::to_string(c.stored));
        TearDown();
        SetUp();
        NewSpectrum(5000, {0, 1, 2, 3, 4}, {1, 3, 2, 4, 2});
        CVQVar area = NewArea("Marks", 0, {5000});
        area["Datas"][0]["LineOption"] = c.option;
        area["Datas"][0]["Point"]["Width"] = 8;
        if (c.stored >= 0) area["Datas"][0]["Point"]["Color"] = c.stored;
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = -1.0, area["Limits"][0][1] = 5.0;
        area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 5.0;
        Picture picture(200, 140);
        auto drawer = LaidOut(area, picture);
        CVQVar data = Item(5000);
        ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);
        const uint32_t expected = !c.own ? static_cast<uint32_t>(drawer->m_nColor) & 0xFFFFFF
                                  : c.stored >= 0 ? static_cast<uint32_t>(c.stored)
                                                  : 0x0FE7FFu;
        EXPECT_EQ(picture.Colour(drawer->ValueToPixel(2.0, 0), drawer->ValueToPixel(2.0, 1)),
                  expected);
    }
}

// The options changed while the spectra are drawn: the drawer's picture is
// marked stale so the area paints again, and the rest of this picture is
// not drawn.
TEST_F(PainterLayers, OptionsChangedDuringTheCurvesMarkThePictureStale) {
    std::vector<float> values;
    for (int32_t L = 0; L < 20; ++L)
        for (int32_t k = 0; k < 8; ++k) values.push_back(static_cast<float>(L));
    SetFloats(Item(5000)["Matrix"]["Axis"][0]["Values"], values);
    SetFloats(Item(5000)["Matrix"]["Axis"][1]["Values"], Ramp(8, 0, 1));
    SetFloats(Item(5000)["Matrix"]["Axis"][2]["Values"], Ramp(20, 0, 1));
    CVQVar area = NewArea("Stale", 0, {5000});
    area["Axis"]["Style"] = 0;
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = -0.5, area["Limits"][0][1] = 19.5;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 7.0;
    Picture picture(60, 400);
    auto drawer = LaidOut(area, picture);
    CVQVar options = area["Datas"][0];
    std::set<int32_t> drawn;
    VQViewLinks links = areas->Links();
    links.trackText = [&](CVQDrawer* d, int32_t kind, int32_t, int32_t y1, int32_t, int32_t,
                          uint32_t, void*) {
        if (kind != VQDB_LINE) return false;
        drawn.insert(static_cast<int32_t>(std::lround(d->PixelToValue(y1, 1))));
        options["LineOption"] = 4;  // the user picks "line and points" meanwhile
        return false;
    };
    areas->SetLinks(links);
    CVQVar data = Item(5000);
    ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);
    EXPECT_TRUE(drawer->m_nPaint & VQPF_STALE);
    EXPECT_EQ(drawn, (std::set<int32_t>{0}));
}

// A scale of 0 to 1000 along 400 pixels: main ticks every 200 with their
// full length, half ticks between them half as long, then a grid line from
// every tick the other way, unless the sub-grid colour switches grids off.
TEST_F(PainterLayers, ScaleTicksHalfTicksAndGridLines) {
    CVQVar area = NewArea("Scale", 0, {});
    for (const int32_t subGrid : {0x808080, -1}) {
        SCOPED_TRACE(subGrid);
        Picture picture(500, 200);
        auto drawer = LaidOut(area, picture);
        RecordItems();
        painter->DrawScale(drawer.get(), 50, 150, 450, 150, 0, 6, 100, 0, 0.0, 1000.0, 80, subGrid,
                           0x404040, true, false, false, -1);
        std::vector<int32_t> mains, halves, grids;
        for (const Drawn& line : Lines()) {
            const int32_t low = std::max(line.y1, line.y2), high = std::min(line.y1, line.y2);
            const int32_t x = line.x1;
            EXPECT_EQ(line.x1, line.x2);
            if (high == 150 && low == 156)
                mains.push_back(x);
            else if (high == 150 && low == 153)
                halves.push_back(x);
            else if (high == 50 && low == 150)
                grids.push_back(x);
            else
                ADD_FAILURE() << "a line from " << line.y1 << " to " << line.y2;
        }
        EXPECT_EQ(mains, (std::vector<int32_t>{50, 130, 210, 290, 370, 450}));
        EXPECT_EQ(halves, (std::vector<int32_t>{90, 170, 250, 330, 410}));
        if (subGrid == -1)
            EXPECT_TRUE(grids.empty());
        else
            EXPECT_EQ(grids.size(), 11u);
    }
}

// A scale without given values takes them from the drawer's axis along its
// line (the vertical axis here, which spans other values than the
// horizontal one); each main tick gets its label beyond the tick's end,
// with the caller's flags, the label rules' own and the vertical mark.
TEST_F(PainterLayers, AScaleTakesItsValuesAlongItsLineAndLabelsEachMainTick) {
    NewSpectrum(5000, {0, 1000}, {0, 50});
    CVQVar area = NewArea("Scale", 0, {5000});
    Picture picture(300, 300);
    auto drawer = LaidOut(area, picture);
    const RECT plot = drawer->m_rcPlot;
    const double v0 = drawer->PixelToValue(plot.bottom, 1), v1 = drawer->PixelToValue(plot.top, 1);
    ASSERT_LT(std::max(v0, v1), 100) << "the intensities, not the positions";
    const int32_t len = plot.bottom - plot.top;
    vqpaint::VQScaleLayout expected;
    ASSERT_TRUE(vqpaint::LayOutScale(v0, v1, len, 40, false, &expected));
    std::vector<int32_t> wanted;
    for (const auto& tick : expected.ticks)
        if (!tick.half) wanted.push_back(static_cast<int32_t>(plot.bottom - tick.position));
    ASSERT_GE(wanted.size(), 3u);

    RecordItems();
    painter->DrawScale(drawer.get(), 60, plot.bottom, 60, plot.top, -6, 0, 0,
                       VQDL_RIGHT | VQDL_MIDDLE, 0, 0, 40, -1, -1, false, true, false, -1);
    std::vector<int32_t> mains;
    for (const Drawn& line : Lines())
        if (std::min(line.x1, line.x2) == 54 && std::max(line.x1, line.x2) == 60)
            mains.push_back(line.y2);
    EXPECT_EQ(mains, wanted);
    std::vector<int32_t> labelled;
    for (const Drawn& label : items) {
        if (label.kind != VQDB_TRACK) continue;
        EXPECT_EQ(label.flags, VQDL_RIGHT | VQDL_MIDDLE | VQDL_NO_OVERLAP | VQDL_INSIDE | 0x8000u);
        EXPECT_EQ(label.x2, 60 - 6 - 3) << "right-aligned a tick and a half from the line";
        labelled.push_back((label.y1 + label.y2) / 2);
    }
    ASSERT_EQ(labelled.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) EXPECT_NEAR(labelled[i], wanted[i], 1) << i;
}

TEST_F(PainterLayers, BandCacheHoldsMinimaThenMaximaAndFollowsTheData) {
    const CVQVar d = Item(5000);
    SetFloats(d["Matrix"]["Axis"][0]["Values"], {1, 5, 3, 4, 2, 6, 0, 9, 3});
    SetFloats(d["Matrix"]["Axis"][1]["Values"], {10, 20, 30});
    CVQVar area = NewArea("Band", 0, {5000});
    Picture picture(160, 120);
    auto drawer = LaidOut(area, picture);
    CVQVar data = d;
    ASSERT_EQ(painter->PaintLimitsBand(&data, drawer.get(), 0, Ctx()), S_OK);
    const CVQVar cache = d["Matrix"]["Axis"][0]["Stamp"]["Bounds"];
    auto bounds = [&] {
        BlockAccess block(cache, VQT_GET_BLOCK);
        return std::vector<float>(block.floats(), block.floats() + block.count());
    };
    EXPECT_EQ(bounds(), (std::vector<float>{0, 2, 3, 4, 9, 6}));
    const int32_t stamp = cache.GetStamp();
    painter->PaintLimitsBand(&data, drawer.get(), 0, Ctx());
    EXPECT_EQ(cache.GetStamp(), stamp);  // unchanged intensities: the cache is kept

    SetFloats(d["Matrix"]["Axis"][0]["Values"], {1, 1, 1, 7, 7, 7});
    painter->PaintLimitsBand(&data, drawer.get(), 0, Ctx());
    EXPECT_EQ(bounds(), (std::vector<float>{1, 1, 1, 7, 7, 7}));

    d["Matrix"]["Axis"][1]["Values"].Remove(1);  // no spectral axis: nothing to draw over
    EXPECT_EQ(painter->PaintLimitsBand(&data, drawer.get(), 0, Ctx()), E_FAIL);
}

// A line that cannot be read (its look-up entry points past the stored
// lines) leaves no band cache behind, so the next paint reads them again.
TEST_F(PainterLayers, ABandWalkThatCouldNotReadEveryLineIsNotCached) {
    const CVQVar d = Item(5000);
    SetFloats(d["Matrix"]["Axis"][0]["Values"], {1, 5, 3, 4, 2, 6, 0, 9, 3});
    SetFloats(d["Matrix"]["Axis"][1]["Values"], {10, 20, 30});
    SetInts(d["Matrix"]["Axis"][0]["LookUp"], {1, 2, 7});
    CVQVar area = NewArea("Band", 0, {5000});
    Picture picture(160, 120);
    auto drawer = LaidOut(area, picture);
    CVQVar data = d;
    painter->PaintLimitsBand(&data, drawer.get(), 0, Ctx());
    EXPECT_FALSE(d["Matrix"]["Axis"][0]["Stamp"]["Bounds"].Exists());

    // Mended, the look-up reaches every line and the band is cached.
    SetInts(d["Matrix"]["Axis"][0]["LookUp"], {1, 2, 3});
    ASSERT_EQ(painter->PaintLimitsBand(&data, drawer.get(), 0, Ctx()), S_OK);
    BlockAccess block(d["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_GET_BLOCK);
    ASSERT_EQ(block.count(), 6);
    EXPECT_EQ(std::vector<float>(block.floats(), block.floats() + 6),
              (std::vector<float>{0, 2, 3, 4, 9, 6}));
}

TEST_F(PainterLayers, PaletteBarsTakeTheInsideColourOverTheReorderedRange) {
    const CVQVar d = Item(5000);
    SetFloats(d["Matrix"]["Axis"][0]["Values"], std::vector<float>(20, 10.0f));
    SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(20, 0, 1));
    NewArea("Palette", VQAS_RASTER, {});
    d["PalID"] = static_cast<int32_t>(GetHash("Palette"));
    d["PalColor"][0] = 0x0000FF;  // red
    d["PalColor"][1] = 0xFF0000;  // blue
    d["PalColor"][2] = -10;       // a negative end: the range is 5 .. 10 and the colours swap
    d["PalColor"][3] = 5;
    CVQVar area = NewArea("Bars", 0, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 20.0;
    area["Limits"][1][0] = -0.5, area["Limits"][1][1] = 19.5;
    Picture picture(220, 120);
    auto drawer = LaidOut(area, picture);
    CVQVar data = d;
    ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);
    const int32_t y = drawer->ValueToPixel(5, 1);
    for (int32_t j = 0; j < 20; ++j) {
        const COLORREF expected = j >= 5 && j <= 10 ? 0xFF0000 : 0x0000FF;
        EXPECT_EQ(picture.Colour(drawer->ValueToPixel(j, 0), y), expected) << j;
    }
}

// The residual of the models was once written over the item's first
// spectrum while painting: the picture shows it, the data stay as they are.
TEST_F(PainterLayers, ModelResidualIsPaintedWithoutChangingTheData) {
    std::vector<float> x = Ramp(60, 0, 1), y, component;
    for (float v : x) {
        component.push_back(static_cast<float>(std::exp(-std::pow((v - 30) / 6, 2))));
        y.push_back(10 + 2 * component.back() + 0.5f * std::sin(v));
    }
    NewSpectrum(5000, x, y);
    NewSpectrum(5001, x, component);
    Item(5001)["Type"] = "Models";
    CVQVar typeArea = Data()["Areas"]["Models"];
    typeArea["Datas"][0]["Color"] = 0x00C000;
    Data()["Links"][5000]["Models"][0] = 5001;
    const CVQVar d = Item(5000);
    d["Conc"][0] = 2.0;
    d["ConcDraw"]["Mode"] = 8 | 2;  // the residual, no sum
    d["ConcDraw"]["ResColor"] = 0xFF00FF;
    d["Temp"]["ConvRes"] = 1;

    CVQVar area = NewArea("Fit", 0, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = -2.0, area["Limits"][0][1] = 14.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 59.0;
    Picture picture(200, 140);
    auto drawer = LaidOut(area, picture);
    CVQVar data = d;
    ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);

    BlockAccess first(d["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    ASSERT_EQ(first.count(), 60);
    EXPECT_TRUE(std::equal(y.begin(), y.end(), first.floats()));
    EXPECT_EQ(static_cast<int32_t>(d["Temp"]["ConvRes"]), 1);
    EXPECT_GT(picture.Count([](uint32_t p) { return p == 0xFF00FF; }), 40);  // the residual
    EXPECT_GT(picture.Count([](uint32_t p) { return p == 0x00C000; }), 20);  // the component
}

// A model without a colour, in its area or its own, ends the model loop:
// the models after it are not drawn, the sum of those before it is.
TEST_F(PainterLayers, AModelWithoutAColourEndsTheModelsButTheSumIsDrawn) {
    std::vector<float> x = Ramp(60, 0, 1), y(60, 1.0f);
    auto peak = [&](float at) {
        std::vector<float> p;
        for (float v : x) p.push_back(static_cast<float>(std::exp(-std::pow((v - at) / 4, 2))));
        return p;
    };
    NewSpectrum(5000, x, y);
    NewSpectrum(5001, x, peak(15));
    NewSpectrum(5002, x, peak(30));
    NewSpectrum(5003, x, peak(45));
    for (int32_t id : {5001, 5002, 5003}) Item(id)["Type"] = "Models";
    CVQVar typeArea = Data()["Areas"]["Models"];
    typeArea["Datas"][0]["Color"] = 0x00C000;
    Item(5003)["Color"] = 0x800080;  // its own colour, never reached
    for (int32_t k = 0; k < 3; ++k) Data()["Links"][5000]["Models"][k] = 5001 + k;
    const CVQVar d = Item(5000);
    for (int32_t k = 0; k < 3; ++k) d["Conc"][k] = 8.0;
    d["ConcDraw"]["Mode"] = 0;  // the sum
    d["ConcDraw"]["SumColor"] = 0xFF00FF;

    CVQVar area = NewArea("Fit", 0, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = -1.0, area["Limits"][0][1] = 10.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 59.0;
    Picture picture(200, 140);
    auto drawer = LaidOut(area, picture);
    CVQVar data = d;
    ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);
    EXPECT_GT(picture.Count([](uint32_t p) { return p == 0xFF00FF; }), 40);  // the sum
    EXPECT_EQ(picture.Count([](uint32_t p) { return p == 0x800080; }), 0);   // the third model
    // The sum holds the first model alone: near 0 where the second peaks at 8.
    const int32_t column = drawer->ValueToPixel(30.0, 0);
    for (int32_t row = drawer->ValueToPixel(9.0, 1); row <= drawer->ValueToPixel(7.0, 1); ++row)
        EXPECT_NE(picture.Colour(column, row), 0xFF00FFu) << row;
}

// Models with a baseline: each component is drawn over the baseline, the sum
// holds the baseline once, and the baseline curve is drawn last unless its
// bit in "ConcDraw"/"Mode" turns it off; a baseline shorter than the
// spectral axis ends the layer.
TEST_F(PainterLayers, ModelsOverABaselineAddItToTheSumOnce) {
    std::vector<float> x = Ramp(60, 0, 1), y(60, 1.0f);
    auto peak = [&](float at) {
        std::vector<float> p;
        for (float v : x) p.push_back(static_cast<float>(std::exp(-std::pow((v - at) / 3, 2))));
        return p;
    };
    NewSpectrum(5000, x, y);
    NewSpectrum(5001, x, peak(15));
    NewSpectrum(5002, x, peak(45));
    for (int32_t id : {5001, 5002}) Item(id)["Type"] = "Models";
    CVQVar typeArea = Data()["Areas"]["Models"];
    typeArea["Datas"][0]["Color"] = 0x00C000;
    typeArea["Datas"][1]["Color"] = 0x0000C0;
    for (int32_t k = 0; k < 2; ++k) Data()["Links"][5000]["Models"][k] = 5001 + k;
    const CVQVar d = Item(5000);
    d["Conc"][0] = 2.0;
    d["Conc"][1] = 1.0;
    d["ModelBase"][0] = 1;
    SetFloats(d["ModelBaseArr"], std::vector<float>(60, 3.0f));
    d["ConcDraw"]["SumColor"] = 0xFF00FF;
    d["ConcDraw"]["BaseColor"] = 0x00FFFF;

    CVQVar area = NewArea("Fit", 0, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 10.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 59.0;
    // The rows of one column that hold a colour.
    const auto rows = [](const Picture& picture, int32_t column, uint32_t colour) {
        std::vector<int32_t> found;
        for (int32_t row = 0; row < 140; ++row)
            if (picture.Colour(column, row) == colour) found.push_back(row);
        return found;
    };
    const auto near = [](const std::vector<int32_t>& found, int32_t row) {
        return std::any_of(found.begin(), found.end(),
                           [row](int32_t r) { return std::abs(r - row) <= 1; });
    };
    for (const int32_t mode : {0, 4}) {
        SCOPED_TRACE(mode);
        d["ConcDraw"]["Mode"] = mode;
        Picture picture(200, 140);
        auto drawer = LaidOut(area, picture);
        CVQVar data = d;
        ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);
        // The sum at the first peak: 2 + the baseline 3, not 2 + 3 + 3.
        const std::vector<int32_t> sum = rows(picture, drawer->ValueToPixel(15.0, 0), 0xFF00FF);
        EXPECT_TRUE(near(sum, drawer->ValueToPixel(5.0, 1)));
        EXPECT_FALSE(near(sum, drawer->ValueToPixel(8.0, 1)));
        // The second component over the baseline at its own peak: 1 + 3.
        const int32_t second = drawer->ValueToPixel(45.0, 0);
        EXPECT_TRUE(near(rows(picture, second, 0xFF00FF), drawer->ValueToPixel(4.0, 1)));
        // Between the peaks everything lies on the baseline, drawn last when on.
        const std::vector<int32_t> base = rows(picture, drawer->ValueToPixel(30.0, 0), 0x00FFFF);
        EXPECT_EQ(near(base, drawer->ValueToPixel(3.0, 1)), mode == 0);
    }
    // Shown without a sum, each component lies over the baseline.
    d["ConcDraw"]["Mode"] = 2 | 4;
    {
        Picture picture(200, 140);
        auto drawer = LaidOut(area, picture);
        CVQVar data = d;
        ASSERT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), S_OK);
        EXPECT_EQ(picture.Count([](uint32_t p) { return p == 0xFF00FF; }), 0);
        EXPECT_TRUE(near(rows(picture, drawer->ValueToPixel(15.0, 0), 0x00C000),
                         drawer->ValueToPixel(5.0, 1)));
    }
    SetFloats(d["ModelBaseArr"], std::vector<float>(59, 3.0f));
    Picture picture(200, 140);
    auto drawer = LaidOut(area, picture);
    CVQVar data = d;
    EXPECT_EQ(painter->PaintCurves(&data, drawer.get(), Ctx()), E_FAIL);
}

// Spread bounds of a position far past the axis' span once came out of a
// conversion of a value beyond the 32-bit range: a point far to the right
// got a border at the far left.
TEST_F(PainterLayers, SpreadPointBoundsOfAPositionFarOutsideTheAxisStayOnItsSide) {
    NewSpectrum(5000, {0, 1, 1e12f, 3, 4}, {1, 2, 3, 2, 1});
    CVQVar area = NewArea("Bounds", 0, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 4.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 4.0;
    Picture picture(200, 140);
    auto drawer = LaidOut(area, picture);
    CVQVar data = Item(5000);
    int32_t bounds[6] = {};
    ASSERT_EQ(painter->GetPointBounds(&data, drawer.get(), bounds, 1, 5, 0, true), S_OK);
    EXPECT_LT(bounds[0], bounds[1]);
    EXPECT_GT(bounds[2], bounds[4]) << "the far position lies right of every other";
    EXPECT_LT(bounds[3], bounds[4]);
}

// ---- cursor grids ----

// The counts of an acquisition grid and its hole come from the data's file:
// a negative count drew a mask of an impossible size, a hole that is no
// number or far past 100 % went through conversions without a defined result.
TEST_F(PainterLayers, CursorGridsOfNonsenseCountsAndHolesDrawWhatTheyMean) {
    NewMap(5000, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("Grid", VQAS_RASTER, {5000});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    auto dots = [&] {
        int32_t n = 0;
        for (const Drawn& i : items) n += i.kind == VQDB_ELLIPSE;
        return n;
    };
    const CVQVar set = Data()["Cursors"][6000]["Values"][VQI_CURSOR_CUSTOM];
    set["Points"][0].SetPoint(VQPoint{0, 0});
    set["Points"][1].SetPoint(VQPoint{3, 0});
    set["Points"][2].SetPoint(VQPoint{3, 3});
    CVQVar cursor = set;
    for (const int32_t kind : {VQI_CURSOR_CUSTOM, VQI_CURSOR_RECT}) {
        for (const auto& [nx, ny] : {std::pair{-3, 4}, std::pair{4, -3}, std::pair{-2, -2}}) {
            items.clear();
            int32_t result = S_OK;
            EXPECT_NO_THROW(result = painter->DrawCursorPoints(drawer.get(), 20, 20, 180, 140, kind,
                                                               nx, ny, 0, 0, &cursor, 4, 0.0));
            EXPECT_EQ(result, S_OK) << kind << " " << nx << " x " << ny;
            EXPECT_EQ(dots(), 0) << kind << " " << nx << " x " << ny;
        }
    }

    // A grid of more points than any mask block can hold (50 000 x 50 000,
    // past the 32-bit range) has no mask: nothing is drawn and the grid fails.
    items.clear();
    int32_t huge = S_OK;
    EXPECT_NO_THROW(huge =
                        painter->DrawCursorPoints(drawer.get(), 20, 20, 180, 140, VQI_CURSOR_CUSTOM,
                                                  50000, 50000, 0, 0, &cursor, 4, 0.0));
    EXPECT_EQ(huge, E_FAIL);
    EXPECT_EQ(dots(), 0);

    const CVQVar circle = Data()["Cursors"][6001]["Values"][VQI_CURSOR_CYCLE];
    circle["PointsMode"] = 1;
    CVQVar round = circle;
    const struct {
        double hole;
        bool some;  // points are drawn
    } holes[] = {{0.0, true}, {50.0, true}, {std::nan(""), true}, {1e12, false}, {-1e12, false}};
    int32_t full = -1;
    for (const auto& h : holes) {
        circle["Hole"] = h.hole;
        items.clear();
        ASSERT_EQ(painter->DrawCursorPoints(drawer.get(), 20, 20, 180, 140, VQI_CURSOR_CYCLE, 9, 9,
                                            0, 0, &round, 0, 0.0),
                  S_OK);
        if (full < 0) full = dots();
        EXPECT_EQ(dots() > 0, h.some) << h.hole;
        if (h.hole != h.hole) {
            EXPECT_EQ(dots(), full) << "a hole that is no number is no hole";
        }
    }
}

// An elliptic grid keeps the points whose cell touches the ellipse in its
// box; a hole of 50 % drops those whose cell of the same grid laid over the
// hole's box lies wholly inside the ellipse of half the size. The kept points are checked against
// the geometry worked out here on its own.
TEST_F(PainterLayers, EllipticGridsKeepTheCellsTouchingTheEllipseOutsideTheHole) {
    NewMap(5000, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("Round", VQAS_RASTER, {5000});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    const CVQVar circle = Data()["Cursors"][6010]["Values"][VQI_CURSOR_CYCLE];
    CVQVar set = circle;
    const int32_t x0 = 20, y0 = 20, x1 = 180, y1 = 140, n = 9;
    for (const double hole : {0.0, 50.0}) {
        circle["PointsMode"] = hole != 0 ? 1 : 0;
        circle["Hole"] = hole;
        items.clear();
        ASSERT_EQ(painter->DrawCursorPoints(drawer.get(), x0, y0, x1, y1, VQI_CURSOR_CYCLE, n, n,
                                            0, 0, &set, 0, 0.0),
                  S_OK);
        std::set<std::pair<int32_t, int32_t>> got, want;
        for (const Drawn& i : items)
            if (i.kind == VQDB_ELLIPSE) got.insert({i.x1 + 1, i.y1 + 1});  // the box of a one-pixel half size
        const double cx = 100, cy = 80, hx = 160.0 / (2 * n), hy = 120.0 / (2 * n);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t k = 0; k < n; ++k) {
                const int32_t x = x0 + (x1 - x0) * k / (n - 1), y = y0 + (y1 - y0) * j / (n - 1);
                // the cell's corner nearest to the centre, and the one farthest from it
                const double nx = x > cx ? x - hx : x + hx, ny = y > cy ? y - hy : y + hy;
                // the hole is tested with the cells of the same grid over the hole's box
                const double gx = hx * hole / 100, gy = hy * hole / 100;
                const double fx = x > cx ? x + gx : x - gx, fy = y > cy ? y + gy : y - gy;
                auto in = [&](double px, double py, double rx, double ry) {
                    return (px - cx) * (px - cx) / (rx * rx) + (py - cy) * (py - cy) / (ry * ry) <
                           1;
                };
                if (!in(nx, ny, 80, 60)) continue;
                const double hrx = 80 * hole / 100, hry = 60 * hole / 100;
                if (hole != 0 && in(fx, fy, hrx, hry)) continue;
                want.insert({x, y});
            }
        EXPECT_EQ(got, want) << hole;
        EXPECT_GT(want.size(), 20u);
    }
}

// Unlabelled grid points keep 5 pixels apart: a crowded grid is thinned to
// what fits, a side too short for one spacing shows no point, and labelled
// grids keep every point.
TEST_F(PainterLayers, UnlabelledGridsAreThinnedToFivePixelSpacing) {
    NewMap(5000, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("Thin", VQAS_RASTER, {5000});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    CVQVar cursor = Data()["Cursors"][6002]["Values"][VQI_CURSOR_RECT];
    const struct {
        int32_t x1, y1, labels;
        int32_t dots;
    } cases[] = {
        {59, 59, 0, 8 * 8},      // 40 pixels for 20 points: 40 / 5 = 8 each way
        {59, 59, 4, 20 * 20},    // labelled: never thinned
        {59, 22, 0, 0},          // 3 pixels high: no room for a row
        {119, 119, 0, 20 * 20},  // 100 pixels for 20 points: 5 apart already
    };
    for (const auto& c : cases) {
        items.clear();
        ASSERT_EQ(painter->DrawCursorPoints(drawer.get(), 20, 20, c.x1, c.y1, VQI_CURSOR_RECT, 20,
                                            20, 0, 0, &cursor, c.labels, 0.0),
                  S_OK);
        const auto dots = std::count_if(items.begin(), items.end(),
                                        [](const Drawn& i) { return i.kind == VQDB_ELLIPSE; });
        EXPECT_EQ(dots, c.dots) << c.x1 << " x " << c.y1 << " labels " << c.labels;
    }
}

// An edited set of points has its box, and the stem above the box ends in
// the handle; a single point has neither.
TEST_F(PainterLayers, AnActivePointSetHasItsHandleAboveItsBox) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    for (const int32_t kind : {VQI_CURSOR_POINTS, VQI_CURSOR_POLY, VQI_CURSOR_CUSTOM}) {
        for (const int32_t n : {1, 3}) {
            SCOPED_TRACE(std::to_string(kind) + ", " + std::to_string(n) + " points");
            const std::vector<VQPoint> points{{3, 4}, {12, 2}, {8, 15}};
            SetPoints(EditedCursor(area, "Acq", kind, "Rect")["Values"][kind],
                      std::vector<VQPoint>(points.begin(), points.begin() + n));
            Picture picture(300, 240);
            PaintedCursors(area, 6000, picture);
            int32_t stems = 0, handles = 0;
            for (const Drawn& stem : items) {
                if (stem.kind != VQDB_LINE || stem.x1 != stem.x2 || stem.y1 - stem.y2 != 19) continue;
                ++stems;
                for (const Drawn& mark : items)
                    handles += mark.kind == VQDB_MARK && mark.x1 == stem.x2 && mark.y1 == stem.y2;
            }
            EXPECT_EQ(stems, n > 1 ? 1 : 0);
            EXPECT_EQ(handles, n > 1 ? 1 : 0);
        }
    }
}

// A polygon of more than three points is walked round its centroid, so points
// given in crossing order still give a simple outline; three points keep
// their order. Numbered points are marks with their numbers beside them and
// no line joins them.
TEST_F(PainterLayers, PointSetsAreWalkedAsTheirKindSays) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    CVQVar area = NewArea("Map", VQAS_RASTER, {6000});
    struct Case {
        int32_t kind;
        std::vector<VQPoint> points, outline;  // the outline as it is walked, closed
        int32_t numbers;
    };
    const Case cases[] = {
        {VQI_CURSOR_POLY,
         {{2, 2}, {12, 12}, {12, 2}, {2, 12}},
         {{2, 2}, {2, 12}, {12, 12}, {12, 2}, {2, 2}},
         0},
        {VQI_CURSOR_POLY, {{2, 2}, {12, 12}, {12, 2}}, {{2, 2}, {12, 12}, {12, 2}, {2, 2}}, 0},
        {VQI_CURSOR_POINTS, {{2, 2}, {12, 12}, {12, 2}}, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + ", " + std::to_string(c.points.size()) + " points");
        CVQVar set = EditedCursor(area, "Acq", c.kind, "Rect")["Values"][c.kind];
        SetPoints(set, c.points);
        set["ShowMode"] = c.numbers ? 1 : 0;
        Picture picture(300, 240);
        const auto drawer = PaintedCursors(area, 6000, picture);
        std::vector<POINT> walked;
        int32_t marks = 0, numbers = 0;
        for (const Drawn& i : items) {
            if (i.kind == VQDB_MOVE || i.kind == VQDB_LINE_TO) walked.push_back({i.x1, i.y1});
            marks += i.kind == VQDB_MARK;
            numbers += i.kind == VQDB_TRACK;
        }
        ASSERT_EQ(walked.size(), c.outline.size());
        for (size_t k = 0; k < walked.size(); ++k) {
            EXPECT_EQ(walked[k].x, drawer->ValueToPixel(c.outline[k].x, 0)) << k;
            EXPECT_EQ(walked[k].y, drawer->ValueToPixel(c.outline[k].y, 1)) << k;
        }
        EXPECT_EQ(numbers, c.numbers);
        // One mark per point and the handle above the box.
        EXPECT_EQ(marks, static_cast<int32_t>(c.points.size()) + 1);
    }
}

// On a curve area a cross-hair is its vertical line alone and a rectangle
// its two vertical lines, from the plot's top to its bottom.
TEST_F(PainterLayers, CursorsOfImagesDrawnOverSpectraAreVerticalLines) {
    NewSpectrum(5000, Ramp(101, 0, 1), std::vector<float>(101, 1.0f));
    CVQVar area = NewArea("Spectrum", 0, {5000});
    const int32_t X = static_cast<int32_t>(GetHash("Spectr"));
    const int32_t Y = static_cast<int32_t>(GetHash("Intens"));
    for (const int32_t kind : {VQI_CURSOR_POINT, VQI_CURSOR_RECT}) {
        SCOPED_TRACE(kind);
        CVQVar w = EditedCursor(area, "Probe", kind, "Rect")["Values"][kind];
        w[X][0] = 30.0, w[X][1] = 60.0;
        w[Y][0] = 0.5, w[Y][1] = 0.8;
        Picture picture(300, 200);
        const auto drawer = PaintedCursors(area, 5000, picture);
        std::vector<int32_t> columns;
        for (const Drawn& i : items) {
            ASSERT_EQ(i.kind, static_cast<int32_t>(VQDB_LINE));
            ASSERT_EQ(i.x1, i.x2);
            EXPECT_EQ(std::min(i.y1, i.y2), drawer->m_rcPlot.top);
            EXPECT_EQ(std::max(i.y1, i.y2), drawer->m_rcPlot.bottom);
            columns.push_back(i.x1);
        }
        std::vector<int32_t> expected{drawer->ValueToPixel(30.0, 0)};
        if (kind == VQI_CURSOR_RECT) expected.push_back(drawer->ValueToPixel(60.0, 0));
        EXPECT_EQ(columns, expected);
    }
}

// The points of a cursor whose corners lie two thousand million pixels
// either side of the plot are placed without overflow: its middle point is
// where it belongs.
TEST_F(PainterLayers, AGridReachingFarBeyondThePlotKeepsItsMiddlePoint) {
    NewMap(5000, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("Far", VQAS_RASTER, {5000});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    CVQVar cursor = Data()["Cursors"][6003]["Values"][VQI_CURSOR_RECT];
    items.clear();
    ASSERT_EQ(painter->DrawCursorPoints(drawer.get(), 100 - 2000000000, 50, 100 + 2000000000, 50,
                                        VQI_CURSOR_RECT, 3, 1, 0, 0, &cursor, 4, 0.0),
              S_OK);
    const auto middle = std::count_if(items.begin(), items.end(), [](const Drawn& i) {
        return i.kind == VQDB_ELLIPSE && i.x1 <= 100 && i.x2 >= 100 && i.y1 <= 50 && i.y2 >= 50;
    });
    EXPECT_EQ(middle, 1);
}

// An unlabelled grid whose corners lie at the two ends of the 32-bit pixel
// range measures its width without overflow: it is wide enough for every
// point, where the wrapped width left no room for one.
TEST_F(PainterLayers, AnUnlabelledGridSpanningThePixelRangeKeepsItsPoints) {
    NewMap(5000, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("Widest", VQAS_RASTER, {5000});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    CVQVar cursor = Data()["Cursors"][6005]["Values"][VQI_CURSOR_RECT];
    const int32_t lo = std::numeric_limits<int32_t>::min(),
                  hi = std::numeric_limits<int32_t>::max();
    const struct {
        int32_t x0, y0, x1, y1, nx, ny;
    } cases[] = {{lo, 50, hi, 60, 3, 1}, {50, lo, 60, hi, 1, 3}};
    for (const auto& c : cases) {
        items.clear();
        ASSERT_EQ(painter->DrawCursorPoints(drawer.get(), c.x0, c.y0, c.x1, c.y1, VQI_CURSOR_RECT,
                                            c.nx, c.ny, 0, 0, &cursor, 0, 0.0),
                  S_OK);
        const auto dots = std::count_if(items.begin(), items.end(),
                                        [](const Drawn& i) { return i.kind == VQDB_ELLIPSE; });
        EXPECT_EQ(dots, 3) << c.nx << " x " << c.ny;
    }
}

// The labels of a turned cursor whose corners both lie far right of the plot
// turn about the cursor's middle without overflow.
TEST_F(PainterLayers, TurnedLabelsOfACursorFarBeyondThePlotAreDrawn) {
    NewMap(5001, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("FarTurned", VQAS_RASTER, {5001});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    CVQVar cursor = Data()["Cursors"][6004]["Values"][VQI_CURSOR_RECT];
    items.clear();
    ASSERT_EQ(painter->DrawCursorPoints(drawer.get(), 2000000000, 50, 2100000000, 60,
                                        VQI_CURSOR_RECT, 2, 2, 0, 0, &cursor, 4, 30.0),
              S_OK);
    const auto dots = std::count_if(items.begin(), items.end(),
                                    [](const Drawn& i) { return i.kind == VQDB_ELLIPSE; });
    EXPECT_EQ(dots, 4);
}

// A paint made while the mouse moves over the area leaves the grids of free
// polygons out: the paint's drawer carries that message in its limits word.
TEST_F(PainterLayers, FreePolygonGridsWaitWhileTheMouseMoves) {
    NewMap(5000, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("Polygon", VQAS_RASTER, {5000});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    const CVQVar set = Data()["Cursors"][6000]["Values"][VQI_CURSOR_CUSTOM];
    set["Points"][0].SetPoint(VQPoint{0, 0});
    set["Points"][1].SetPoint(VQPoint{3, 0});
    set["Points"][2].SetPoint(VQPoint{3, 3});
    CVQVar cursor = set;
    for (const uint32_t message : {0u, static_cast<uint32_t>(WM_MOUSEMOVE), 0u}) {
        drawer->m_nLimitsMsg = message;
        items.clear();
        ASSERT_EQ(painter->DrawCursorPoints(drawer.get(), 20, 20, 180, 140, VQI_CURSOR_CUSTOM, 6, 6,
                                            3, 0, &cursor, 0, 0.0),
                  S_OK);
        const auto dots =
            std::count_if(items.begin(), items.end(), [](const Drawn& i) { return i.kind == 4; });
        if (message == WM_MOUSEMOVE)
            EXPECT_EQ(dots, 0);
        else
            EXPECT_GT(dots, 3);
    }
}

// Grid labels: a horizontal cursor's numbers sit centred below their points,
// a vertical one's beside them to the right, centred on them; a rectangle's
// points are named by row and column, row by row.
TEST_F(PainterLayers, GridLabelsSitWhereTheCursorsKindPutsThem) {
    NewMap(5000, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("GridLabels", VQAS_RASTER, {5000});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    const auto width = [&](const char* text) {
        SIZE size{0, 0};
        drawer->TextExtent(text, &size, 0);
        return static_cast<int32_t>(size.cx);
    };
    SIZE line{0, 0};
    drawer->TextExtent("", &line, 0);
    const int32_t h = line.cy;
    ASSERT_GT(h, 0);
    struct Case {
        int32_t kind, x0, y0, x1, y1, nx, ny;
        std::vector<POINT> points;
        std::vector<const char*> texts;
        bool below;  // centred below the point, else to its right
    };
    const Case cases[] = {
        {VQI_CURSOR_HORZ,
         20,
         80,
         180,
         80,
         3,
         5,
         {{20, 80}, {100, 80}, {180, 80}},
         {"1", "2", "3"},
         true},
        {VQI_CURSOR_VERT,
         100,
         20,
         100,
         140,
         5,
         3,
         {{100, 20}, {100, 80}, {100, 140}},
         {"1", "2", "3"},
         false},
        {VQI_CURSOR_RECT,
         20,
         20,
         180,
         140,
         2,
         2,
         {{20, 20}, {180, 20}, {20, 140}, {180, 140}},
         {"1:1", "1:2", "2:1", "2:2"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CVQVar set = Data()["Cursors"][6010]["Values"][c.kind];
        items.clear();
        ASSERT_EQ(painter->DrawCursorPoints(drawer.get(), c.x0, c.y0, c.x1, c.y1, c.kind, c.nx,
                                            c.ny, 0, 0, &set, 4, 0.0),
                  S_OK);
        std::vector<Drawn> dots, labels;
        for (const Drawn& i : items) {
            if (i.kind == VQDB_ELLIPSE) dots.push_back(i);
            if (i.kind == VQDB_TRACK) labels.push_back(i);
        }
        ASSERT_EQ(dots.size(), c.points.size());
        ASSERT_EQ(labels.size(), c.points.size());
        for (size_t k = 0; k < c.points.size(); ++k) {
            const POINT p = c.points[k];
            // A dot is recorded as the box round its centre.
            EXPECT_EQ((dots[k].x1 + dots[k].x2) / 2, p.x) << k;
            EXPECT_EQ((dots[k].y1 + dots[k].y2) / 2, p.y) << k;
            const Drawn& l = labels[k];
            EXPECT_EQ(l.x2 - l.x1, width(c.texts[k])) << c.texts[k];
            if (c.below) {
                EXPECT_NEAR((l.x1 + l.x2) / 2.0, p.x, 1.0) << k;
                EXPECT_EQ(l.y1, p.y + h / 4) << k;
            } else {
                EXPECT_EQ(l.x1, p.x + 1 + h / 4) << k;
                EXPECT_NEAR((l.y1 + l.y2) / 2.0, p.y, 1.0) << k;
            }
        }
    }
}

// The outline of a point set: a free polygon's path closes on its first
// vertex and has no marks, a polygon's path is marked and numbered at each
// vertex, a plain set of points is marked and numbered without a path; the
// box flag draws the box of the kinds other than the free polygon; the box
// handed back holds the vertices' pixels, low before high.
TEST_F(PainterLayers, PointSetOutlinesWalkTheirVerticesAsTheirKindSays) {
    NewMap(6000, 20, 20, [](int32_t c, int32_t) { return static_cast<float>(c); });
    CVQVar area = NewArea("Outlines", VQAS_RASTER, {6000});
    Picture picture(300, 240);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    CVQVar points = Data()["Cursors"][6011]["Values"][VQI_CURSOR_POLY]["Points"];
    const std::vector<VQPoint> vertices{{2, 2}, {12, 12}, {12, 3}};
    for (size_t i = 0; i < vertices.size(); ++i)
        points[static_cast<int32_t>(i)].SetPoint(vertices[i]);
    SIZE line{0, 0};
    drawer->TextExtent("", &line, 0);
    const int32_t h = line.cy;
    struct Case {
        int32_t kind;
        uint32_t flags;
        size_t path, marks, numbers, boxes;
    };
    const Case cases[] = {
        {VQI_CURSOR_CUSTOM, 0x8, 4, 0, 0, 0},     {VQI_CURSOR_CUSTOM, 0x2 | 0x4, 4, 0, 0, 0},
        {VQI_CURSOR_POLY, 0x2 | 0x4, 4, 3, 3, 0}, {VQI_CURSOR_POLY, 0x2, 4, 3, 0, 0},
        {VQI_CURSOR_POLY, 0x8, 0, 0, 0, 1},       {VQI_CURSOR_POINTS, 0x2 | 0x4 | 0x8, 0, 3, 3, 1},
    };
    const int32_t px[2] = {drawer->ValueToPixel(2, 0), drawer->ValueToPixel(12, 0)};
    const int32_t py[2] = {drawer->ValueToPixel(2, 1), drawer->ValueToPixel(12, 1)};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " flags " + std::to_string(c.flags));
        items.clear();
        double x0 = 40, y0 = 30, x1 = 90, y1 = 70;
        ASSERT_EQ(
            painter->DrawCursorOutline(drawer.get(), c.kind, x0, y0, x1, y1, &points, c.flags),
            S_OK);
        std::vector<Drawn> path, marks, numbers;
        size_t boxes = 0;
        for (const Drawn& i : items) {
            if (i.kind == VQDB_MOVE || i.kind == VQDB_LINE_TO) path.push_back(i);
            if (i.kind == VQDB_ELLIPSE) marks.push_back(i);
            if (i.kind == VQDB_TRACK) numbers.push_back(i);
            boxes += i.kind == VQDB_OUTLINE;
        }
        ASSERT_EQ(path.size(), c.path);
        ASSERT_EQ(marks.size(), c.marks);
        ASSERT_EQ(numbers.size(), c.numbers);
        EXPECT_EQ(boxes, c.boxes);
        if (!path.empty()) {
            EXPECT_EQ(path.front().kind, static_cast<int32_t>(VQDB_MOVE));
            EXPECT_EQ(path.back().x1, path.front().x1);
            EXPECT_EQ(path.back().y1, path.front().y1);
        }
        for (size_t k = 0; k < marks.size(); ++k) {
            // A mark is recorded as the box round its centre.
            EXPECT_EQ((marks[k].x1 + marks[k].x2) / 2, drawer->ValueToPixel(vertices[k].x, 0)) << k;
            EXPECT_EQ((marks[k].y1 + marks[k].y2) / 2, drawer->ValueToPixel(vertices[k].y, 1)) << k;
        }
        for (size_t k = 0; k < numbers.size(); ++k)
            EXPECT_EQ(numbers[k].x1, drawer->ValueToPixel(vertices[k].x, 0) + 1 + h / 4) << k;
        if (c.path || c.marks) {
            EXPECT_EQ(x0, std::min(px[0], px[1]));
            EXPECT_EQ(x1, std::max(px[0], px[1]));
            EXPECT_EQ(y0, std::min(py[0], py[1]));
            EXPECT_EQ(y1, std::max(py[0], py[1]));
        } else {
            EXPECT_EQ(x0, 40);  // nothing walked: the box stays
            EXPECT_EQ(y1, 70);
        }
    }
}

// A spectrum with points that are not numbers, the first among them, once
// made every point of its profile beside a line cursor such a number, and
// the path went through conversions without a defined result.
TEST_F(PainterLayers, LineProfileOfASpectrumWithHolesStaysBesideTheCursor) {
    const float hole = std::numeric_limits<float>::quiet_NaN();
    NewSpectrum(5000, Ramp(6, 0, 1), {hole, 2, 5, hole, 3, 1});
    NewMap(5001, 4, 4, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("Profile", VQAS_RASTER, {5001});
    Picture picture(200, 160);
    auto drawer = LaidOut(area, picture);
    RecordItems();
    CVQVar data = Item(5000);
    ASSERT_EQ(
        painter->DrawLineProfile(drawer.get(), &data, VQI_CURSOR_HORZ, 20, 80, 180, 80, 1, 0.0),
        S_OK);
    int32_t points = 0;
    for (const Drawn& i : items) {
        if (i.kind != VQDB_MOVE && i.kind != VQDB_LINE_TO) continue;
        ++points;
        EXPECT_TRUE(i.x1 >= 20 && i.x1 <= 180) << i.x1;
        EXPECT_TRUE(i.y1 >= 0 && i.y1 <= 80) << i.y1;  // above a horizontal cursor
    }
    EXPECT_GE(points, 4);
}

// ---- rasters ----

// Byte images once kept only the low 8 bits of values beyond 0 .. 255.
TEST_F(PainterLayers, ByteImageIndexesSaturate) {
    const std::vector<float> values = {300, -5, 0, 100, 255, 256, 1000, 12};
    NewMap(5000, 4, 2,
           [&](int32_t c, int32_t r) { return values[static_cast<size_t>(r * 4 + c)]; });
    CVQVar area = NewArea("Bytes", VQAS_RASTER, {5000});
    area["Axis"]["Mode"] = 1;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    const Indexes raster = Rasterized(area, 5000, 0x1000);  // one pixel per data point
    ASSERT_EQ(raster.result, S_OK);
    const std::vector<uint8_t>& index = raster.at;
    const int32_t W = raster.width;
    const uint8_t expected[8] = {255, 1, 1, 100, 255, 255, 255, 12};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(index[static_cast<size_t>(r) * W + c], expected[r * 4 + c]) << r << "," << c;
    EXPECT_EQ(index[static_cast<size_t>(2) * W], 0);  // below the data nothing is written
}

// Lines whose cells lie wholly above the plot write no row: on a falling
// vertical axis they come after the visible lines and would otherwise
// overwrite the top row with data that is not shown.
TEST_F(PainterLayers, CellsAboveThePlotLeaveTheTopRowToTheLineShownThere) {
    NewMap(5000, 4, 10, [](int32_t, int32_t r) { return 10.0f * (r + 1); });
    CVQVar area = NewArea("Falling", VQAS_RASTER, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;  // the values are the indexes
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 3.0;
    area["Limits"][2][0] = 4.0, area["Limits"][2][1] = 0.0;  // position 4 at the top
    const Indexes raster = Rasterized(area, 5000);
    ASSERT_EQ(raster.result, S_OK);
    const std::vector<uint8_t>& index = raster.at;
    const int32_t W = raster.width, H = raster.height;
    EXPECT_EQ(index[static_cast<size_t>(W / 2)], 50);              // line 4
    EXPECT_EQ(index[static_cast<size_t>(H - 1) * W + W / 2], 10);  // line 0
}

TEST_F(PainterLayers, SmoothingNeedsAtLeastFourPercent) {
    NewMap(5000, 6, 3, [](int32_t c, int32_t r) { return float(c * 10 + r); });
    CVQVar data = Item(5000);
    const float line[6] = {0, 10, 20, 30, 40, 50};
    const float* result = nullptr;
    painter->SmoothLine(&data, line, &result, 6, 1, 3, 3.9, 3, Ctx());
    EXPECT_EQ(result, line);
    // 5 points across, weighted 1 .. 6 .. 1, over the data's own line 1.
    painter->SmoothLine(&data, line, &result, 6, 1, 1, 20, 3, Ctx());
    ASSERT_NE(result, line);
    EXPECT_NEAR(result[2], (4 * 1 + 5 * 11 + 6 * 21 + 5 * 31 + 4 * 41 + 3 * 51) / 27.0, 1e-4);
    painter->SmoothLine(&data, line, &result, 6, 1, 1, 1000, 3, Ctx());  // capped at 25
    ASSERT_NE(result, line);
    // Factors far beyond the integers are capped the same; nonsense smooths nothing.
    painter->SmoothLine(&data, line, &result, 6, 1, 3, 100, 3, Ctx());
    ASSERT_NE(result, line);
    const std::vector<float> capped(result, result + 6);
    painter->SmoothLine(&data, line, &result, 6, 1, 3, 1e12, 3, Ctx());
    ASSERT_NE(result, line);
    EXPECT_EQ(std::vector<float>(result, result + 6), capped);
    painter->SmoothLine(&data, line, &result, 6, 1, 3, std::nan(""), 3, Ctx());
    EXPECT_EQ(result, line);
    // Nor does a negative factor or nonsense smooth along the line alone.
    for (const double factor : {std::nan(""), -50.0, -1e12}) {
        painter->SmoothLine(&data, line, &result, 6, 1, 1, factor, 3, Ctx());
        EXPECT_EQ(result, line) << factor;
    }
}

// "Depth" picks the plane of a matrix with more spatial axes, clamped into
// the planes there are; "PointsMode" 0x20 leaves the layer out, even for a
// point set.
TEST_F(PainterLayers, DepthPicksAPlaneWithinTheMatrixAndPointsModeCanSuppressTheMap) {
    const int32_t nx = 4, ny = 3, planes = 3;
    std::vector<float> values;
    for (int32_t p = 0; p < planes; ++p)
        for (int32_t i = 0; i < nx * ny; ++i) values.push_back(60.0f * (p + 1));
    const CVQVar d = Item(5000);
    SetFloats(d["Matrix"]["Axis"][0]["Values"], values);
    SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(nx, 0, 1));
    SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(ny, 0, 1));
    SetFloats(d["Matrix"]["Axis"][3]["Values"], Ramp(planes, 0, 1));
    CVQVar area = NewArea("Planes", VQAS_RASTER, {5000});
    area["Axis"]["Style"] = 0;
    area["Axis"]["Mode"] = 1;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    auto centre = [&](int32_t depth, int32_t pointsMode) {
        area["Depth"] = depth;
        area["PointsMode"] = pointsMode;
        Picture picture(120, 100);
        Paint(area, picture);
        return picture.At(60, 50);
    };
    const uint32_t first = centre(0, 0), last = centre(2, 0);
    EXPECT_NE(first, 0xFFFFFFu);
    EXPECT_NE(first, last);
    EXPECT_NE(centre(1, 0), first);
    EXPECT_EQ(centre(-4, 0), first);
    EXPECT_EQ(centre(99, 0), last);
    EXPECT_EQ(centre(0, 0x21), 0xFFFFFFu);  // nothing drawn over the white picture
}

// Items of one area are composed per colour component: the brighter wins,
// so a darker item never darkens a painted pixel; with the minimum
// composition the darker wins, and an empty pixel takes the item's colour.
TEST_F(PainterLayers, ItemsComposeByTheBrighterOrTheDarkerComponent) {
    NewMap(5000, 8, 8, [](int32_t c, int32_t) { return 20.0f + 30.0f * c; });
    NewMap(5001, 8, 8, [](int32_t, int32_t r) { return 230.0f - 30.0f * r; });
    for (const uint32_t paint : {0u, VQPF_COLOUR_RAMP}) {
        SCOPED_TRACE(paint);
        auto painted = [&](const char* name, const std::vector<int32_t>& items) {
            CVQVar area = NewArea(name, VQAS_RASTER | VQAS_SEVERAL | VQ_PALETTE_JET, items);
            area["Axis"]["Style"] = 0;
            area["Axis"]["Mode"] = 7;
            area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
            area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 7.0;
            area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 7.0;
            auto picture = std::make_unique<Picture>(160, 160);
            Paint(area, *picture, paint);
            RECT plot = LaidOut(area, *picture)->m_rcPlot;
            return std::make_pair(std::move(picture), plot);
        };
        const auto [a, plot] = painted(paint ? "A1" : "A0", {5000});
        const auto b = painted(paint ? "B1" : "B0", {5001});
        const auto both = painted(paint ? "AB1" : "AB0", {5000, 5001});
        int32_t checked = 0, mixed = 0;
        for (int32_t y = plot.top + 3; y < plot.bottom - 3; y += 5)
            for (int32_t x = plot.left + 3; x < plot.right - 3; x += 5) {
                const uint32_t pa = a->At(x, y), pb = b.first->At(x, y);
                const uint32_t pc = both.first->At(x, y);
                uint32_t expected = 0;
                for (int32_t shift = 0; shift < 24; shift += 8) {
                    const uint32_t ca = pa >> shift & 0xFF, cb = pb >> shift & 0xFF;
                    expected |= (paint ? std::min(ca, cb) : std::max(ca, cb)) << shift;
                }
                EXPECT_EQ(pc, expected) << x << "," << y;
                ++checked;
                mixed += pc != pa && pc != pb;
            }
        EXPECT_GT(checked, 100);
        EXPECT_GT(mixed, 0);  // some pixels take components of both items
    }
}

// On an empty picture the darker composition takes the item's colour too,
// with every component at least 1, so that a colour with a zero component
// stays apart from "no data"; the brighter one takes the colour as it is.
TEST_F(PainterLayers, TheDarkerCompositionKeepsEveryComponentOfAnItemAtLeastOne) {
    NewMap(5000, 8, 8, [](int32_t c, int32_t r) { return 10.0f + 30.0f * c + 2.0f * r; });
    auto painted = [&](const char* name, uint32_t paint) {
        CVQVar area = NewArea(name, VQAS_RASTER | VQ_PALETTE_JET, {5000});
        area["Axis"]["Style"] = 0;
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
        area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 7.0;
        area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 7.0;
        auto picture = std::make_unique<Picture>(160, 160);
        Paint(area, *picture, paint);
        RECT plot = LaidOut(area, *picture)->m_rcPlot;
        return std::make_pair(std::move(picture), plot);
    };
    const auto [brighter, plot] = painted("Max", 0);
    const auto darker = painted("Min", VQPF_COLOUR_RAMP);
    int32_t zeros = 0, checked = 0;
    for (int32_t y = plot.top + 3; y < plot.bottom - 3; y += 5)
        for (int32_t x = plot.left + 3; x < plot.right - 3; x += 5) {
            const uint32_t a = brighter->At(x, y), b = darker.first->At(x, y);
            for (int32_t shift = 0; shift < 24; shift += 8) {
                const uint32_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
                zeros += ca == 0;
                EXPECT_EQ(cb, std::max(ca, 1u)) << x << "," << y << " component " << shift / 8;
            }
            ++checked;
        }
    EXPECT_GT(checked, 100);
    EXPECT_GT(zeros, 0);  // the palette has colours with a zero component
}

TEST_F(PainterLayers, HighestIndexPerPixelGoesToTheLaterItemAndSharesAreCounted) {
    NewMap(5000, 4, 4, [](int32_t c, int32_t) { return c < 2 ? 200.0f : 50.0f; });
    NewMap(5001, 4, 4, [](int32_t c, int32_t) { return c < 2 ? 200.0f : 100.0f; });
    CVQVar area = NewArea("Shares", VQAS_RASTER | VQAS_SEVERAL, {5000, 5001});
    area["ImageMode"] = 4;
    area["Axis"]["Style"] = 0;
    area["Axis"]["Mode"] = 1;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    Picture picture(120, 120);
    Paint(area, picture);
    // The active item is painted last: it takes the left half, where the
    // indices are equal; the other item's higher values take the right half.
    const double first = area["Static"]["Colors"][0], second = area["Static"]["Colors"][1];
    EXPECT_NEAR(first + second, 100, 1e-9);
    EXPECT_NEAR(first, 50, 2);  // the halves are whole pixels
    EXPECT_EQ(vqpaint::NodeText(area["Static"]["Unit"]), "(\xB5m\xB2)");
}

// Each item's share of the pixels with data and its area in data units; the
// unit is the two axes' units, squared when they are one unit in any case.
TEST_F(PainterLayers, SharesCountTheWinningItemsAndNameTheirUnit) {
    NewMap(5000, 4, 4, [](int32_t, int32_t) { return 1.0f; });
    NewMap(5001, 4, 4, [](int32_t, int32_t) { return 1.0f; });
    CVQVar area = NewArea("Shares", VQAS_RASTER | VQAS_SEVERAL, {5000, 5001});
    Picture picture(120, 120);
    auto drawer = LaidOut(area, picture);
    // Two rows of four pixels: item 1 wins three, item 2 one, a pixel of
    // index 3 (no such item) and three of no data count for none.
    constexpr int32_t kW = 4, kH = 2;
    std::vector<uint8_t> planes(2 * kW * kH, 0);
    const uint8_t owners[kW * kH] = {1, 1, 2, 3, 1, 0, 0, 0};
    std::copy(owners, owners + kW * kH, planes.begin() + kW * kH);
    const RECT& plot = drawer->m_rcPlot;
    const double perPixel =
        std::fabs((drawer->PixelToValue(plot.left, 0) - drawer->PixelToValue(plot.right, 0)) /
                  (plot.right - plot.left) *
                  (drawer->PixelToValue(plot.top, 1) - drawer->PixelToValue(plot.bottom, 1)) /
                  (plot.bottom - plot.top));
    struct Case {
        const char *across, *down, *unit;
        bool custom;  // the area's own titles stand for the axes'
    };
    const Case cases[] = {{"Position (mm)", "Height (MM)", "(mm\xB2)", false},
                          {"Position (mm)", "Time (s)", "(mmxs)", false},
                          {"Position (mm", "", "(\xB2)", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        drawer->m_Data["Matrix"]["Axis"][1]["Label"] = c.across;
        drawer->m_Data["Matrix"]["Axis"][2]["Label"] = c.down;
        area["Axis"]["Custom"][0] = c.across;
        area["Axis"]["Custom"][1] = c.down;
        drawer->m_nAxisStyle = c.custom ? (1 << 12) | (1 << 13) : 0;
        painter->CountDataShares(drawer.get(), planes.data(), kW, kH, Ctx());
        const CVQVar shares = area["Static"];
        EXPECT_DOUBLE_EQ(static_cast<double>(shares["Colors"][0]), 75.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(shares["Colors"][1]), 25.0);
        EXPECT_NEAR(static_cast<double>(shares["Areas"][0]), 3 * perPixel, 1e-9);
        EXPECT_NEAR(static_cast<double>(shares["Areas"][1]), perPixel, 1e-9);
        EXPECT_EQ(vqpaint::NodeText(shares["Unit"]), c.unit);
    }
}

// ---- fast image path ----

TEST_F(PainterLayers, FastPathTakesPlainImagesOnly) {
    struct Case {
        const char* what;
        int32_t width;
        int32_t imageMode;
        double smooth;
        const char* node;  // an area switch set to 1, or null
        bool fast;
    };
    const Case cases[] = {
        {"640 wide", 640, 0, 0, nullptr, true},
        {"638 wide", 638, 0, 0, nullptr, false},
        {"horizontal interpolation", 640, 1, 0, nullptr, false},
        {"vertical interpolation", 640, 2, 0, nullptr, false},
        {"halftone", 640, 3, 0, nullptr, true},
        {"halftone with smoothing", 640, 3, 5, nullptr, false},
        {"slow images", 640, 0, 0, "SlowIm", false},
        {"white background", 640, 0, 0, "BackWhite", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const int32_t h = 6;
        const CVQVar d = Item(5000);
        SetPixels(d["Matrix"]["Axis"][0]["Values"], VQ_RGB, c.width * h,
                  std::vector<uint8_t>(static_cast<size_t>(c.width) * h * 3, 90));
        SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(c.width, 0, 1));
        SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(h, 0, 1));
        CVQVar area = NewArea("Fast", VQAS_RASTER, {5000}, {0xFFFFFF});
        area["ImageMode"] = c.imageMode;
        area["SmoothFact"] = c.smooth;
        if (c.node) area[c.node] = 1;
        Picture picture(200, 100);
        auto drawer = LaidOut(area, picture);
        CVQVar data = d;
        EXPECT_EQ(SUCCEEDED(painter->PaintImageFast(&data, drawer.get(), Ctx())), c.fast);
    }
}

TEST_F(PainterLayers, FastPathDrawsStraightFromTheBlockOrThroughThePalette) {
    const int32_t w = 8, h = 4;
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < w * h; ++i)
        for (int32_t k = 0; k < 3; ++k) bytes.push_back(static_cast<uint8_t>(20 + 7 * i + 50 * k));
    const CVQVar d = Item(5000);
    SetPixels(d["Matrix"]["Axis"][0]["Values"], VQ_RGB, w * h, bytes);
    SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(w, 0, 1));
    SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(h, 0, 1));
    CVQVar area = NewArea("Plain", VQAS_RASTER, {5000}, {0xFFFFFF});
    area["Axis"]["Style"] = 0;
    area["Axis"]["Mode"] = 1;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    Picture picture(160, 80);
    Paint(area, picture);
    EXPECT_TRUE(painter->m_FastCopy.empty());  // identity palette, limits 0 .. 255: no copy
    auto drawer = LaidOut(area, picture);
    auto pixelOf = [&](int32_t i) {
        return picture.At(drawer->ValueToPixel(i % w, 0), drawer->ValueToPixel(i / w, 1));
    };
    for (int32_t i = 0; i < w * h; ++i) {
        const uint8_t* b = &bytes[static_cast<size_t>(3 * i)];
        EXPECT_EQ(pixelOf(i), (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0]) << i;
    }

    area["Style"] = static_cast<int32_t>(VQAS_RASTER | VQ_PALETTE_HEAT);
    Picture recoloured(160, 80);
    Paint(area, recoloured);
    EXPECT_FALSE(painter->m_FastCopy.empty());
    EXPECT_NE(recoloured.At(drawer->ValueToPixel(3, 0), drawer->ValueToPixel(1, 1)), pixelOf(11));

    area["Axis"]["Mode"] = 7;
    area["Limits"][1][0] = 100.0, area["Limits"][1][1] = 200.0;  // wholly beside the plot
    Picture beside(160, 80);
    auto far = LaidOut(area, beside);
    CVQVar data = d;
    EXPECT_EQ(painter->PaintImageFast(&data, far.get(), Ctx()), S_OK);
    EXPECT_EQ(beside.Count([](uint32_t p) { return p != 0xFFFFFF; }), 0);
    // Beside the plot across, the item is handled before the rows are looked at.
    SetInts(d["Matrix"]["Axis"][2]["Values"], {0, 1, 2, 3});
    EXPECT_EQ(painter->PaintImageFast(&data, far.get(), Ctx()), S_OK);
}

// An RGB image the fast path declines is rasterised one channel at a time,
// each through its own component of a palette ramped to white, whatever
// colour the area gives its data.
TEST_F(PainterLayers, GeneralPathComposesAnRgbImageChannelByChannel) {
    const int32_t w = 8, h = 4;
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < w * h; ++i)
        for (int32_t k = 0; k < 3; ++k) bytes.push_back(static_cast<uint8_t>(20 + 7 * i + 50 * k));
    const CVQVar d = Item(5000);
    SetPixels(d["Matrix"]["Axis"][0]["Values"], VQ_RGB, w * h, bytes);
    SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(w, 0, 1));
    SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(h, 0, 1));
    CVQVar area = NewArea("Slow", VQAS_RASTER, {5000}, {0x0000FF});
    area["Axis"]["Style"] = 0;
    area["Axis"]["Mode"] = 1;
    area["SlowIm"] = 1;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    Picture picture(160, 80);
    Paint(area, picture);
    auto drawer = LaidOut(area, picture);
    for (int32_t i = 0; i < w * h; ++i) {
        const uint8_t* b = &bytes[static_cast<size_t>(3 * i)];
        const uint32_t got =
            picture.At(drawer->ValueToPixel(i % w, 0), drawer->ValueToPixel(i / w, 1));
        EXPECT_EQ(got, (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0]) << i;
    }
}

namespace {

int32_t CountImageHooks(void* counter, intptr_t, intptr_t, CVQStatus*) {
    ++*static_cast<int32_t*>(counter);
    return 0;
}

// An RGB image of w x h pixels whose bytes tell column, row and channel
// apart, on positions 0, 1, 2 ... of both axes.
std::vector<uint8_t> PlainImage(const CVQVar& d, int32_t w, int32_t h, int32_t kind = VQ_RGB) {
    const int32_t bpp = kind == VQ_PIXEL ? 4 : kind == VQ_RGB ? 3 : 1;
    std::vector<uint8_t> bytes;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            for (int32_t k = 0; k < bpp; ++k)
                bytes.push_back(static_cast<uint8_t>(10 + 20 * c + 7 * r + 60 * k));
    SetPixels(d["Matrix"]["Axis"][0]["Values"], kind, w * h, bytes);
    SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(w, 0, 1));
    SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(h, 0, 1));
    return bytes;
}

}  // namespace

// Every setting the blit cannot show declines and leaves the picture alone.
TEST_F(PainterLayers, FastPathDeclinesWhatOnlyTheGeneralPathShowsAndDrawsNothing) {
    struct Case {
        const char* what;
        std::function<void(CVQVar& data, CVQVar& area)> before;
        std::function<void(CVQDrawer& drawer)> laidOut;
    };
    const auto none = [](CVQVar&, CVQVar&) {};
    const auto same = [](CVQDrawer&) {};
    const Case cases[] = {
        {"a plain image is drawn", none, same},
        {"several items without tiles",
         [](CVQVar&, CVQVar& area) {
             area["Style"] = static_cast<int32_t>(VQAS_RASTER | VQAS_SEVERAL);
             area["Datas"][5001] = 0;
             area["Datas"][5001]["ID"] = 5001;
         },
         same},
        {"image limits crop", none,
         [](CVQDrawer& d) { d.m_nStyle |= 0x80000000u; }},
        {"logarithmic colour axis", none, [](CVQDrawer& d) { d.m_nAxisStyle |= VQAX_LOG_Y; }},
        {"export", none, [](CVQDrawer& d) { d.m_nPaint |= VQPF_NO_MARGINS; }},
        {"equal indices to the later item", [](CVQVar&, CVQVar& area) { area["ImageMode"] = 4; },
         same},
        {"float values",
         [](CVQVar& data, CVQVar&) {
             SetFloats(data["Matrix"]["Axis"][0]["Values"], std::vector<float>(8 * 4, 1.0f));
         },
         same},
        {"fewer pixels than the axes",
         [](CVQVar& data, CVQVar&) {
             SetPixels(data["Matrix"]["Axis"][0]["Values"], VQ_RGB, 8 * 4 - 1,
                       std::vector<uint8_t>(static_cast<size_t>(8 * 4 - 1) * 3, 90));
         },
         same},
        {"positions stored as integers",
         [](CVQVar& data, CVQVar&) {
             SetInts(data["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3, 4, 5, 6, 7});
         },
         same},
        {"three dimensions",
         [](CVQVar& data, CVQVar&) {
             SetPixels(data["Matrix"]["Axis"][0]["Values"], VQ_RGB, 8 * 4 * 2,
                       std::vector<uint8_t>(static_cast<size_t>(8 * 4 * 2) * 3, 90));
             SetFloats(data["Matrix"]["Axis"][3]["Values"], Ramp(2, 0, 1));
         },
         same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        CVQVar data = Item(5000);
        PlainImage(data, 8, 4);
        CVQVar area = NewArea("Declined", VQAS_RASTER, {5000}, {0xFFFFFF});
        area["Axis"]["Style"] = 0;
        c.before(data, area);
        Picture picture(160, 80);
        auto drawer = LaidOut(area, picture);
        c.laidOut(*drawer);
        const bool plain = &c == &cases[0];
        EXPECT_EQ(painter->PaintImageFast(&data, drawer.get(), Ctx()), plain ? S_OK : E_FAIL);
        EXPECT_EQ(picture.Count([](uint32_t p) { return p != 0xFFFFFF; }) > 0, plain);
    }
}

// A view zoomed into part of the image shows the columns and rows under the
// plot, each at its own position.
TEST_F(PainterLayers, FastPathZoomedInShowsThePixelsUnderThePlot) {
    const int32_t w = 8, h = 8;
    CVQVar data = Item(5000);
    const std::vector<uint8_t> bytes = PlainImage(data, w, h);
    CVQVar area = NewArea("Zoomed", VQAS_RASTER, {5000}, {0xFFFFFF});
    area["Axis"]["Style"] = 0;
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    area["Limits"][1][0] = 2.0, area["Limits"][1][1] = 5.0;
    area["Limits"][2][0] = 1.0, area["Limits"][2][1] = 4.0;
    Picture picture(160, 160);
    auto drawer = LaidOut(area, picture);
    ASSERT_EQ(painter->PaintImageFast(&data, drawer.get(), Ctx()), S_OK);
    EXPECT_TRUE(painter->m_FastCopy.empty());
    for (int32_t r = 1; r <= 4; ++r)
        for (int32_t c = 2; c <= 5; ++c) {
            const uint8_t* b = &bytes[static_cast<size_t>(3 * (r * w + c))];
            EXPECT_EQ(picture.At(drawer->ValueToPixel(c, 0), drawer->ValueToPixel(r, 1)),
                      (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0])
                << c << "," << r;
        }
}

// Grey bytes are shown as three equal bytes; colour limits other than
// 0 .. 255 map every byte of a copy, the fourth of 32-bit pixels included.
TEST_F(PainterLayers, FastPathExpandsGreyImagesAndMapsEveryByteThroughTheLimits) {
    const int32_t w = 8, h = 4;
    CVQVar grey = Item(5000);
    const std::vector<uint8_t> levels = PlainImage(grey, w, h, VQ_GRAY);
    CVQVar area = NewArea("Grey", VQAS_RASTER, {5000}, {0xFFFFFF});
    area["Axis"]["Style"] = 0;
    area["Axis"]["Mode"] = 1;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    Picture picture(160, 80);
    auto drawer = LaidOut(area, picture);
    ASSERT_EQ(painter->PaintImageFast(&grey, drawer.get(), Ctx()), S_OK);
    for (int32_t i = 0; i < w * h; ++i) {
        const uint32_t v = levels[static_cast<size_t>(i)];
        EXPECT_EQ(picture.At(drawer->ValueToPixel(i % w, 0), drawer->ValueToPixel(i / w, 1)),
                  (v << 16) | (v << 8) | v)
            << i;
    }

    CVQVar wide = Item(5001);
    const std::vector<uint8_t> bytes = PlainImage(wide, w, h, VQ_PIXEL);
    CVQVar limited = NewArea("Limited", VQAS_RASTER, {5001}, {0xFFFFFF});
    limited["Axis"]["Style"] = 0;
    limited["Axis"]["Mode"] = 1;
    limited["Limits"][0][0] = 40.0, limited["Limits"][0][1] = 140.0;
    Picture second(160, 80);
    auto mapped = LaidOut(limited, second);
    ASSERT_EQ(painter->PaintImageFast(&wide, mapped.get(), Ctx()), S_OK);
    ASSERT_EQ(painter->m_FastCopy.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(painter->m_FastCopy[i],
                  std::clamp(mapped->ValueToPixel(bytes[i], VQ_AXIS_COLOUR), 0, 255))
            << i;
    EXPECT_EQ(painter->m_FastCopy[0], 0);     // 10: below the low limit
    EXPECT_EQ(painter->m_FastCopy[3], 255);   // the fourth byte, 190: above the high one
    const uint8_t* p = &painter->m_FastCopy[4 * (1 * w + 2)];
    EXPECT_EQ(second.At(mapped->ValueToPixel(2, 0), mapped->ValueToPixel(1, 1)),
              (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
}

// The "PaintImage" hooks see an image drawn by the blit unless the area
// shows no frame strips at all.
TEST_F(PainterLayers, FastPathCallsTheImageHooksUnlessTheAreaHasNoFrame) {
    int32_t calls = 0;
    root->Host().RegisterHook("PaintImage", &CountImageHooks, &calls, 0, VQH_PAINT, nullptr);
    CVQVar data = Item(5000);
    PlainImage(data, 8, 4);
    CVQVar area = NewArea("Hooked", VQAS_RASTER, {5000}, {0xFFFFFF});
    Picture picture(160, 80);
    auto drawer = LaidOut(area, picture);
    ASSERT_EQ(painter->PaintImageFast(&data, drawer.get(), Ctx()), S_OK);
    EXPECT_EQ(calls, 1);
    drawer->m_nStyle |= VQAS_NO_FRAME;
    ASSERT_EQ(painter->PaintImageFast(&data, drawer.get(), Ctx()), S_OK);
    EXPECT_EQ(calls, 1);
    drawer->m_nStyle &= ~0x1000u;  // three strips of four
    ASSERT_EQ(painter->PaintImageFast(&data, drawer.get(), Ctx()), S_OK);
    EXPECT_EQ(calls, 2);
}

// ---- colour adjustments ----

TEST_F(PainterLayers, HueLightAndSaturation) {
    CVQDrawer drawer;
    drawer.m_Area = Data()["Areas"]["Colours"];
    auto adjusted = [&](double hue, double light, double sat, std::vector<uint8_t> pixel) {
        return Adjusted(drawer, hue, light, sat, std::move(pixel));
    };
    const std::vector<uint8_t> orange = {0, 128, 255};  // blue, green, red
    EXPECT_EQ(adjusted(100, 0, 0, orange), orange);     // three whole turns
    EXPECT_EQ(adjusted(50, 0, 0, orange), adjusted(-50, 0, 0, orange));
    EXPECT_NE(adjusted(10, 0, 0, orange), adjusted(-10, 0, 0, orange));
    const auto back = adjusted(-10, 0, 0, adjusted(10, 0, 0, orange));  // -10 undoes 10
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(back[k], orange[k], 1) << k;
    const auto turned = adjusted(50, 0, 0, orange);  // half a turn: orange becomes azure
    EXPECT_EQ(turned[0], 255);
    EXPECT_NEAR(turned[1], 127, 1);
    EXPECT_EQ(turned[2], 0);
    const auto bright = adjusted(0, 100, 0, {10, 20, 40});
    EXPECT_EQ(*std::max_element(bright.begin(), bright.end()), 255);
    const auto grey = adjusted(0, 0, -100, orange);
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_EQ(grey[1], grey[2]);
    EXPECT_EQ(adjusted(30, 50, 50, {0, 0, 0}), (std::vector<uint8_t>{0, 0, 0}));  // empty stays
    EXPECT_EQ(adjusted(0, -100, 0, {10, 20, 40}), (std::vector<uint8_t>{1, 0, 0}));

    drawer.m_Area["Hue"] = 0.0, drawer.m_Area["Light"] = 0.0, drawer.m_Area["Satur"] = 0.0;
    drawer.m_nStyle = VQ_PALETTE_GREY;
    std::vector<uint8_t> dark = {1, 0, 1, 0, 0, 0};
    painter->AdjustColours(&drawer, dark.data(), 2, 1, 6, 3);
    EXPECT_EQ(dark, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0}));
}

// The grey display weighs blue, green and red 11, 59 and 30 in a hundred, in
// whole steps, for grey palettes and black-and-white output alone; empty
// pixels stay empty, and a fourth byte of a pixel is not the picture's.
TEST_F(PainterLayers, GreyDisplayWeighsBlueGreenAndRed) {
    CVQDrawer drawer;
    drawer.m_Area = Data()["Areas"]["Grey"];
    struct Case {
        uint32_t style, paint;
        std::vector<uint8_t> pixel, shown;  // blue, green, red, a fourth byte
    };
    const Case cases[] = {
        {VQ_PALETTE_GREY, 0, {200, 0, 0, 77}, {22, 22, 22, 77}},
        {VQ_PALETTE_GREY, 0, {0, 200, 0, 77}, {118, 118, 118, 77}},
        {VQ_PALETTE_GREY, 0, {0, 0, 200, 77}, {60, 60, 60, 77}},
        {VQ_PALETTE_GREY | 0x10, 0, {10, 20, 30, 5}, {21, 21, 21, 5}},
        {0, VQPF_MONO, {10, 20, 30, 5}, {21, 21, 21, 5}},
        {VQ_PALETTE_GREY, 0, {0, 0, 0, 9}, {0, 0, 0, 9}},
        {0x500, 0, {10, 20, 30, 5}, {10, 20, 30, 5}},
        {0x600, 0, {10, 20, 30, 5}, {10, 20, 30, 5}},
        {0, 0, {10, 20, 30, 5}, {10, 20, 30, 5}},
    };
    for (const Case& c : cases) {
        drawer.m_nStyle = c.style;
        drawer.m_nPaint = c.paint;
        // Two pixels of four bytes in a row of twelve: both take the same grey.
        std::vector<uint8_t> row(12, 0xEE);
        std::copy(c.pixel.begin(), c.pixel.end(), row.begin());
        std::copy(c.pixel.begin(), c.pixel.end(), row.begin() + 4);
        painter->AdjustColours(&drawer, row.data(), 2, 1, 12, 4);
        std::vector<uint8_t> expected = c.shown;
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        expected.insert(expected.end(), 4, 0xEE);
        EXPECT_EQ(row, expected) << std::hex << c.style << " " << c.paint << " " << int(c.pixel[0])
                                 << "," << int(c.pixel[1]) << "," << int(c.pixel[2]);
    }
}

// Settings beyond the sliders' range or that are not numbers (from a stored
// file or a script) still give defined pixels: a hue many turns away is the
// same hue nearer, a setting that is not a number is no setting, and a turn
// about an undefined or far centre leaves every index outside.
TEST_F(PainterLayers, AdjustmentsAndTurnsBeyondTheirRangeStayDefined) {
    CVQDrawer drawer;
    drawer.m_Area = Data()["Areas"]["Colours"];
    auto adjusted = [&](double hue, double light, double sat, std::vector<uint8_t> pixel) {
        return Adjusted(drawer, hue, light, sat, std::move(pixel));
    };
    const std::vector<uint8_t> orange = {0, 128, 255};  // blue, green, red
    const auto half = adjusted(50, 0, 0, orange);
    EXPECT_EQ(adjusted(-250, 0, 0, orange), half);
    EXPECT_EQ(adjusted(350, 0, 0, orange), half);
    const auto far = adjusted(1e300, 0, 0, orange);
    EXPECT_EQ(far.size(), 3u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<uint8_t> muted = {100, 150, 200};
    EXPECT_EQ(adjusted(nan, 0, 0, muted), muted);
    EXPECT_EQ(adjusted(0, nan, 0, muted), muted);
    EXPECT_EQ(adjusted(0, 0, nan, muted), muted);

    drawer.m_rcPlot = RECT{0, 0, 2, 2};
    CVQVar data = Item(5000);
    painter->m_nImpoPass = 2;
    const struct { double angle, cx, cy; } turns[] = {{nan, 1, 1}, {1.0, 1e300, 1}, {1.0, nan, 1}};
    for (const auto& t : turns) {
        data["Angle"][0] = t.angle;
        data["Angle"][1] = t.cx;
        data["Angle"][2] = t.cy;
        std::vector<uint8_t> index = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        painter->RotateIndices(&drawer, &data, index.data(), 3, 3, Ctx());
        EXPECT_EQ(index, std::vector<uint8_t>(9, 0)) << t.angle << " " << t.cx;
    }
    painter->m_nImpoPass = 0;
}

TEST_F(PainterLayers, IndexesTurnOnlyForImposedItems) {
    CVQDrawer drawer;                    // pixel p shows the value p
    drawer.m_rcPlot = RECT{0, 0, 2, 2};  // the pixels' values 0, 1, 2 across and down
    CVQVar data = Item(5000);
    data["Angle"][0] = M_PI / 2;
    data["Angle"][1] = 1.0;
    data["Angle"][2] = 1.0;
    const std::vector<uint8_t> original = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint8_t> index = original;
    painter->RotateIndices(&drawer, &data, index.data(), 3, 3, Ctx());
    EXPECT_EQ(index, original);
    painter->m_nImpoPass = 2;
    painter->RotateIndices(&drawer, &data, index.data(), 3, 3, Ctx());
    EXPECT_EQ(index, (std::vector<uint8_t>{3, 6, 9, 2, 5, 8, 1, 4, 7}));
    painter->m_nImpoPass = 0;
}

TEST_F(PainterLayers, ImposingAreasNeedDataAndAReceivingArea) {
    CVQVar receiving = NewArea("Receiving", VQAS_RASTER | VQAS_RECEIVES_OVERLAYS, {});
    CVQVar overlay = NewArea("Overlay", VQAS_RASTER, {});
    overlay["Imposition"] = 0x21;
    CVQDrawer drawer;
    drawer.m_nStyle = VQAS_RASTER | VQAS_RECEIVES_OVERLAYS;
    EXPECT_FALSE(painter->HasImposingArea(&drawer, Ctx()));  // the overlay has no data
    overlay["Datas"][5001] = 0;
    overlay["Datas"][5001]["ID"] = 5001;
    EXPECT_TRUE(painter->HasImposingArea(&drawer, Ctx()));
    overlay["Imposition"] = 0x1;
    EXPECT_FALSE(painter->HasImposingArea(&drawer, Ctx()));
    overlay["Imposition"] = 0x21;
    drawer.m_nStyle = VQAS_RASTER;  // an area that does not receive
    EXPECT_FALSE(painter->HasImposingArea(&drawer, Ctx()));
    drawer.m_nStyle = VQAS_RASTER | VQAS_RECEIVES_OVERLAYS;
    // Only a 2-D display that shows no curves and receives nothing imposes,
    // and only with both imposition bits: the receiving area, even marked to
    // impose, never imposes on itself.
    receiving["Datas"][5000] = 0;
    receiving["Datas"][5000]["ID"] = 5000;
    receiving["Imposition"] = 0x21;
    const struct {
        int32_t imposition;
        uint32_t style;
        bool imposes;
    } overlays[] = {{0x21, VQAS_RASTER, true},
                    {0x20, VQAS_RASTER, false},
                    {0x21, 0, false},
                    {0x21, VQAS_RASTER | VQAS_CURVES, false},
                    {0x21, VQAS_RASTER | VQAS_RECEIVES_OVERLAYS, false},
                    {0x23, VQAS_RASTER | VQAS_SEVERAL | VQAS_3D, true}};
    for (const auto& o : overlays) {
        overlay["Imposition"] = o.imposition;
        overlay["Style"] = static_cast<int32_t>(o.style);
        EXPECT_EQ(painter->HasImposingArea(&drawer, Ctx()), o.imposes)
            << std::hex << o.imposition << " " << o.style;
    }
}

// Every imposing item is painted with the drawer set to its own area and
// the receiving drawer comes back as it was; the blend takes the mode and
// offset of the last item painted and the largest transparency of the
// transparent items painted after the last offset item, at least 1.
namespace {

struct ImposedCall {
    int32_t area, pass, style;
};

struct ImposedLog {
    CVQPainter* painter = nullptr;
    std::vector<ImposedCall> calls;
};

int32_t RecordImposedItem(void* object, intptr_t, intptr_t drawer, CVQStatus*) {
    auto* log = static_cast<ImposedLog*>(object);
    auto* d = static_cast<CVQDrawer*>(reinterpret_cast<IVQDrawer*>(drawer));
    log->calls.push_back(
        {d->m_Area.GetID(), log->painter->m_nImpoPass, static_cast<int32_t>(d->m_nStyle)});
    return 0;
}

}  // namespace

TEST_F(PainterLayers, ImposedItemsAreDrawnAsTheirAreaAndSetTheBlend) {
    ImposedLog log;
    log.painter = painter;
    std::vector<ImposedCall>& calls = log.calls;
    root->Host().RegisterHook("PaintImage", &RecordImposedItem, &log, 0, VQH_PAINT, nullptr);
    for (int32_t id : {5000, 5001, 5002, 5003}) {
        CVQVar d = Item(id);
        PlainImage(d, 8, 4);
    }
    CVQVar receiving = NewArea("Receiving", VQAS_RASTER | VQAS_RECEIVES_OVERLAYS, {5000});
    CVQVar first = NewArea("First", VQAS_RASTER, {5001});
    CVQVar second = NewArea("Second", VQAS_RASTER | VQAS_SEVERAL, {5002, 5003});
    CVQVar plain = NewArea("NotImposing", VQAS_RASTER, {5001});
    first["Imposition"] = 0x21;
    second["Imposition"] = 0x21;
    plain["Imposition"] = 0x1;
    struct Case {
        int32_t firstMode, firstValue, secondMode, secondValue;
        int32_t transparency, offset, mode;
    };
    const Case cases[] = {
        {0, 30, 2, 50, 50, 0, 2},  // the largest transparency
        {2, 50, 0, 30, 50, 0, 0},
        {1, 7, 0, 30, 30, 0, 0},   // after an offset item the transparency starts again
        {0, 30, 1, 7, 0, 7, 1},    // an offset item last: its offset
        {0, 0, 0, 0, 1, 0, 0},     // never below 1
    };
    for (const Case& c : cases) {
        first["ImpoIm"] = c.firstMode, first["ImpoTransp"] = c.firstValue;
        second["ImpoIm"] = c.secondMode, second["ImpoTransp"] = c.secondValue;
        Picture picture(160, 80);
        auto drawer = LaidOut(receiving, picture);
        drawer->m_nStyle = VQAS_RASTER | VQAS_RECEIVES_OVERLAYS;
        const uint32_t item = drawer->m_nItem;
        const int32_t colour = drawer->m_nColor, index = drawer->m_nData;
        const double from = drawer->m_fCFrom, to = drawer->m_fCTo;
        calls.clear();
        ASSERT_EQ(painter->PaintImposedAreas(drawer.get(), Ctx()), S_OK);
        EXPECT_EQ(painter->m_nImpoTransp, c.transparency) << c.firstMode << " " << c.secondMode;
        EXPECT_EQ(painter->m_nImpoOffset, c.offset) << c.firstMode << " " << c.secondMode;
        EXPECT_EQ(painter->m_nImpoMode, c.mode) << c.firstMode << " " << c.secondMode;
        EXPECT_EQ(painter->m_nImpoPass, 0);
        // One call for the first area's item, two for the second's, none for the rest.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].area, first.GetID());
        EXPECT_EQ(calls[0].pass, 2);
        EXPECT_EQ(calls[1].area, second.GetID());
        EXPECT_EQ(calls[1].pass, 1);  // not the area's last item
        EXPECT_EQ(calls[2].pass, 2);
        EXPECT_EQ(calls[2].style, static_cast<int32_t>(VQAS_RASTER | VQAS_SEVERAL));
        // The receiving item's drawer as before.
        EXPECT_EQ(drawer->m_Area.GetID(), receiving.GetID());
        EXPECT_EQ(drawer->m_nStyle, VQAS_RASTER | VQAS_RECEIVES_OVERLAYS);
        EXPECT_EQ(drawer->m_nItem, item);
        EXPECT_EQ(drawer->m_nColor, colour);
        EXPECT_EQ(drawer->m_nData, index);
        EXPECT_EQ(drawer->m_Data.GetID(), Item(5000).GetID());
        EXPECT_DOUBLE_EQ(drawer->m_fCFrom, from);
        EXPECT_DOUBLE_EQ(drawer->m_fCTo, to);
    }
    // A 3-D view receives nothing.
    Picture picture(160, 80);
    auto drawer = LaidOut(receiving, picture);
    drawer->m_nStyle = VQAS_RASTER | VQAS_RECEIVES_OVERLAYS | VQAS_3D;
    calls.clear();
    painter->PaintImposedAreas(drawer.get(), Ctx());
    EXPECT_TRUE(calls.empty());
}

// Imposition stops while the core state switches it off and on a receiving
// area that keeps its overlay sum; an area of one shown item imposes only its
// active one; after an item naming a data that is gone the receiving drawer
// comes back as it was.
TEST_F(PainterLayers, ImpositionFollowsTheStateAndTheActiveItemAndSurvivesAMissingData) {
    ImposedLog log;
    log.painter = painter;
    std::vector<ImposedCall>& calls = log.calls;
    root->Host().RegisterHook("PaintImage", &RecordImposedItem, &log, 0, VQH_PAINT, nullptr);
    for (int32_t id : {5000, 5001, 5002}) {
        CVQVar d = Item(id);
        PlainImage(d, 8, 4);
    }
    CVQVar receiving = NewArea("Receiving", VQAS_RASTER | VQAS_RECEIVES_OVERLAYS, {5000});
    CVQVar single = NewArea("Single", VQAS_RASTER, {5001, 5002});
    single["Imposition"] = 0x21;
    single["ActData"] = 1;
    const auto paint = [&](uint32_t style) {
        Picture picture(160, 80);
        auto drawer = LaidOut(receiving, picture);
        drawer->m_nStyle = style;
        calls.clear();
        EXPECT_EQ(painter->HasImposingArea(drawer.get(), Ctx()),
                  style == (VQAS_RASTER | VQAS_RECEIVES_OVERLAYS) &&
                      (root->Runner().m_StateFlags.load() & 1) == 0);
        EXPECT_EQ(painter->PaintImposedAreas(drawer.get(), Ctx()), S_OK);
        EXPECT_EQ(drawer->m_Area.GetID(), receiving.GetID());
        EXPECT_EQ(drawer->m_Data.GetID(), Item(5000).GetID());
        EXPECT_EQ(drawer->m_nStyle, style);
    };
    paint(VQAS_RASTER | VQAS_RECEIVES_OVERLAYS);
    ASSERT_EQ(calls.size(), 1u);  // the active item only
    EXPECT_EQ(calls[0].area, single.GetID());
    EXPECT_EQ(calls[0].pass, 2);
    paint(VQAS_RASTER | VQAS_RECEIVES_OVERLAYS | VQAS_KEEP_OVERLAY_SUM);
    EXPECT_TRUE(calls.empty());
    root->Runner().m_StateFlags = 1;
    paint(VQAS_RASTER | VQAS_RECEIVES_OVERLAYS);
    EXPECT_TRUE(calls.empty());
    root->Runner().m_StateFlags = 0;
    // The active item names a data that no longer exists.
    single["Datas"][1]["ID"] = 6999;
    paint(VQAS_RASTER | VQAS_RECEIVES_OVERLAYS);
    EXPECT_LE(calls.size(), 1u);
}

// ---- integral read-out ----

TEST_F(PainterLayers, IntegralResults) {
    NewSpectrum(5000, {0, 1, 2}, {1, 1, 1});
    CVQVar area = NewArea("Integral", 0, {5000}, {0x0000FF});
    Picture picture(200, 120);
    auto drawer = LaidOut(area, picture);
    CVQVar data = Item(5000);
    const CVQVar results = Data()["Info"]["Integral"];
    auto read = [&] {
        std::vector<double> r;
        for (int32_t i = 1; i <= 14; ++i) r.push_back(results[i]);
        return r;
    };
    ASSERT_EQ(painter->PaintIntegral(&data, drawer.get(), 0, 2, Ctx()), S_OK);
    const std::vector<double> r = read();
    const std::vector<double> expected = {
        2, 0, 3, 0, 1, 0, 1, 0.5, double(area.GetID()), double(GetHash("Spectr")), 0, 0, 0, 2};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(r[i], expected[i]) << i + 1;

    ASSERT_EQ(painter->PaintIntegral(&data, drawer.get(), 2.2, -0.1, Ctx()), S_OK);
    const std::vector<double> inverted = read();
    for (size_t i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(inverted[i], expected[i]) << i + 1;
    EXPECT_DOUBLE_EQ(inverted[12], 2.2);  // the positions as passed in
    EXPECT_DOUBLE_EQ(inverted[13], -0.1);
}

// An interval within one point contributes nothing, and a spectrum without
// its positions or its values fails the read-out, which then writes nothing.
TEST_F(PainterLayers, IntegralOfNoIntervalOrOfMissingBlocksWritesNothingOfIt) {
    NewSpectrum(5000, {0, 1, 2, 3}, {1, 2, 3, 4});
    CVQVar area = NewArea("Integral", 0, {5000});
    Picture picture(200, 120);
    auto drawer = LaidOut(area, picture);
    CVQVar data = Item(5000);
    const CVQVar results = Data()["Info"]["Integral"];
    ASSERT_EQ(painter->PaintIntegral(&data, drawer.get(), 1.1, 0.9, Ctx()), S_OK);
    for (int32_t i : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(static_cast<double>(results[i]), 0.0) << i;
    EXPECT_DOUBLE_EQ(static_cast<double>(results[13]), 1.1);

    results[1] = 42.0;
    results[13] = 7.0;
    CVQVar noValues = Item(5001);
    SetFloats(noValues["Matrix"]["Axis"][1]["Values"], {0, 1, 2, 3});
    EXPECT_EQ(painter->PaintIntegral(&noValues, drawer.get(), 0, 3, Ctx()), E_FAIL);
    CVQVar noPositions = Item(5002);
    SetFloats(noPositions["Matrix"]["Axis"][0]["Values"], {1, 2, 3, 4});
    EXPECT_EQ(painter->PaintIntegral(&noPositions, drawer.get(), 0, 3, Ctx()), E_FAIL);
    EXPECT_EQ(static_cast<double>(results[1]), 42.0);
    EXPECT_EQ(static_cast<double>(results[13]), 7.0);
}

TEST_F(PainterLayers, IntegralOfAStitchedAxisTakesEachPieceOnItsOwn) {
    std::vector<float> x = Ramp(200, 0, 1);
    std::vector<float> y(200, 1.0f);
    for (size_t i = 100; i < 200; ++i) y[i] = 3.0f;
    NewSpectrum(5000, x, y);
    Item(5000)["Matrix"]["Axis"][1]["Pieces"][0] = 100;
    CVQVar area = NewArea("Stitched", 0, {5000});
    Picture picture(200, 120);
    auto drawer = LaidOut(area, picture);
    CVQVar data = Item(5000);
    ASSERT_EQ(painter->PaintIntegral(&data, drawer.get(), 0, 199, Ctx()), S_OK);
    const CVQVar results = Data()["Info"]["Integral"];
    // 99 units at 1 and 99 units at 3: no trapezoid joins the pieces.
    EXPECT_DOUBLE_EQ(static_cast<double>(results[1]), 99 + 3 * 99);
    EXPECT_DOUBLE_EQ(static_cast<double>(results[2]), 0);  // each piece is its own baseline
    EXPECT_DOUBLE_EQ(static_cast<double>(results[3]), 100 + 300);
}

TEST_F(PainterLayers, IntegralStaysWithTheAreaThatShowsIt) {
    const HWND window = ShownWindow(0, 0, 100, 80);
    ASSERT_NE(window, 0u);
    NewSpectrum(5000, {0, 1, 2}, {1, 1, 1});
    CVQVar owner = NewArea("Owner", 0, {5000});
    owner["Temp"]["HWND"] = static_cast<int32_t>(window);
    CVQVar other = NewArea("Other", 0, {5000});
    const CVQVar results = Data()["Info"]["Integral"];
    results[9] = owner.GetID();
    results[1] = 42.0;
    ui::FlushWindowEvents();
    areas->SnapshotWindows(Ctx());  // what the painting thread knows of the windows
    Picture picture(200, 120);
    auto drawer = LaidOut(other, picture);
    drawer->m_nItem = VQIF_ACTIVE_DATA;  // not the active area
    CVQVar data = Item(5000);
    painter->PaintIntegral(&data, drawer.get(), 0, 2, Ctx());
    EXPECT_DOUBLE_EQ(static_cast<double>(results[1]), 42.0);
    drawer->m_nItem |= VQIF_ACTIVE_AREA;  // the active area takes the results over
    painter->PaintIntegral(&data, drawer.get(), 0, 2, Ctx());
    EXPECT_DOUBLE_EQ(static_cast<double>(results[1]), 2.0);
    EXPECT_EQ(static_cast<int32_t>(results[9]), other.GetID());
    ui::DestroyWindow(window);
}

// ---- dendrograms, point sets and image limits ----

namespace {

// A root (distance 2) over node 1 (distance 0.5, end nodes 0 and 1) and end node 2.
void SmallTree(const CVQVar& d, int32_t mode) {
    SetInts(d["DendoTree"], {1, 2, 0, 1, 0, 1, 0, 0});
    SetFloats(d["DendoDist"], {2.0f, 0.5f});
    SetInts(d["DendoColors"], {1, 1, 2});
    SetInts(d["DendoIndex"], {7, 8, 9});
    d["DendoMode"] = mode;
}

}  // namespace

TEST_F(PainterLayers, DendrogramJoinsByMode) {
    struct Case {
        int32_t mode;
        double node1, root;
    };
    for (const Case c : {Case{0, 0.5, 2.5}, Case{2, 0.5, 2.0}, Case{1, 1.0, 2.0}}) {
        SCOPED_TRACE(c.mode);
        items.clear();
        RecordItems();
        CVQVar data = Item(5000);
        SmallTree(data, c.mode);
        CVQDrawer drawer;
        drawer.m_fKx = drawer.m_fKy = 100;  // a hundred pixels per unit
        drawer.m_hDC = ui::CreateCompatibleDC(0);
        ASSERT_EQ(painter->PaintDendrogram(&data, &drawer, nullptr), S_OK);
        ui::DeleteDC(drawer.m_hDC);
        std::vector<std::array<double, 4>> lines;
        for (const Drawn& i : Lines())
            lines.push_back({i.x1 / 100.0, i.y1 / 100.0, i.x2 / 100.0, i.y2 / 100.0});
        const std::vector<std::array<double, 4>> expected = {
            {c.node1, 1, c.node1, 2}, {0, 1, c.node1, 1},          {0, 2, c.node1, 2},
            {c.root, 1.5, c.root, 3}, {c.node1, 1.5, c.root, 1.5}, {0, 3, c.root, 3},
        };
        EXPECT_EQ(lines, expected);
    }
}

// Each line takes its cluster's colour: the end nodes' lines their own, a
// join of two children of one cluster that cluster's, any other join the
// colour of cluster 0.
TEST_F(PainterLayers, DendrogramLinesTakeTheirClustersColours) {
    RecordItems();
    CVQVar data = Item(5000);
    SmallTree(data, 0);
    const COLORREF colours[] = {0x00FF00, 0x0000FF, 0xFF0000};
    for (int32_t i = 0; i < 3; ++i) data["Colors"][i] = static_cast<int32_t>(colours[i]);
    Picture picture(400, 400);
    CVQDrawer drawer;
    drawer.m_fKx = drawer.m_fKy = 100;
    drawer.m_hDC = picture.dc;
    ASSERT_EQ(painter->PaintDendrogram(&data, &drawer, nullptr), S_OK);
    const std::vector<Drawn> lines = Lines();
    ASSERT_EQ(lines.size(), 6u);
    // node 1: join, left, right; the root: join, left (node 1), right (end node 3)
    const int32_t cluster[] = {1, 1, 1, 0, 1, 2};
    for (size_t i = 0; i < lines.size(); ++i) {
        const Drawn& l = lines[i];
        EXPECT_EQ(picture.Colour((l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2), colours[cluster[i]]) << i;
    }
}

// End nodes far apart once gave a label step of 0, which was used as a divisor.
TEST_F(PainterLayers, DendrogramLabelsEveryEndNodeWhenTheyLieFarApart) {
    CVQVar data = Item(5000);
    SmallTree(data, 0);
    CVQVar area = NewArea("Labels", VQAS_RASTER, {5000});
    Picture picture(100, 100);
    CVQDrawer drawer;
    drawer.m_hDC = picture.dc;
    drawer.m_Area = area;
    drawer.m_fKy = 500;  // five hundred pixels per end node
    drawer.m_rcFull = RECT{0, 0, 100, 2000};
    ASSERT_EQ(painter->PaintDendrogramLabels(&data, &drawer, 50, 0, 2000, -4), S_OK);
    EXPECT_EQ(drawer.m_Labels.size(), 3u);
}

// Each labelled end node gets a tick from the label's side to the axis line
// at its own row; end nodes on the ends of the pixel range or beyond it get
// neither label nor tick, and the range may come in either order.
TEST_F(PainterLayers, DendrogramLabelsAndTicksStayStrictlyInsideTheirRange) {
    CVQVar data = Item(5000);
    SmallTree(data, 0);
    CVQVar area = NewArea("Ticks", VQAS_RASTER, {5000});
    Picture picture(100, 400);
    CVQDrawer drawer;
    drawer.m_hDC = picture.dc;
    drawer.m_Area = area;
    drawer.m_fKy = 100;  // a hundred pixels per end node: every one may be labelled
    drawer.m_rcFull = RECT{0, 0, 100, 400};
    std::vector<int32_t> rows;
    for (int32_t end = 1; end <= 3; ++end) rows.push_back(drawer.ValueToPixel(end, 1));
    const struct {
        int32_t from, to;
        std::vector<int32_t> labelled;  // end nodes
    } cases[] = {
        {std::min(rows[0], rows[2]) - 1, std::max(rows[0], rows[2]) + 1, {1, 2, 3}},
        {std::max(rows[0], rows[2]) + 1, std::min(rows[0], rows[2]) - 1, {1, 2, 3}},
        {std::min(rows[0], rows[2]), std::max(rows[0], rows[2]), {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.to));
        RecordItems();
        drawer.m_Labels.clear();
        ASSERT_EQ(painter->PaintDendrogramLabels(&data, &drawer, 50, c.from, c.to, -4), S_OK);
        std::vector<std::array<int32_t, 4>> ticks, expected;
        for (const Drawn& i : items)
            if (i.flags == 0x90000u) ticks.push_back({i.x1, i.y1, i.x2, i.y2});
        for (int32_t end : c.labelled) expected.push_back({46, rows[end - 1], 50, rows[end - 1]});
        EXPECT_EQ(ticks, expected);
        EXPECT_EQ(drawer.m_Labels.size(), c.labelled.size());
    }
}

TEST_F(PainterLayers, DendrogramLabelStepCoversOneAndAHalfTextHeights) {
    // A chain of nine end nodes, ten pixels apart.
    std::vector<int32_t> tree;
    for (int32_t n = 0; n < 8; ++n) tree.insert(tree.end(), {n, n + 1, 0, n < 7 ? 2 : 0});
    tree[4 * 7 + 1] = 8;
    CVQVar data = Item(5000);
    SetInts(data["DendoTree"], tree);
    SetInts(data["DendoIndex"], {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CVQVar area = NewArea("Chain", VQAS_RASTER, {5000});
    Picture picture(100, 200);
    CVQDrawer drawer;
    drawer.m_hDC = picture.dc;
    drawer.m_Area = area;
    drawer.m_fKy = 10;
    drawer.m_rcFull = RECT{0, 0, 100, 200};
    SIZE text{0, 0};
    drawer.TextExtent(nullptr, &text, 0);
    const auto step = static_cast<int32_t>(static_cast<int32_t>(1.5 * text.cy) / 10.0 + 0.95);
    ASSERT_GE(step, 2);
    ASSERT_EQ(painter->PaintDendrogramLabels(&data, &drawer, 50, 0, 200, -4), S_OK);
    EXPECT_EQ(static_cast<int32_t>(drawer.m_Labels.size()), (9 + step - 1) / step);
}

TEST_F(PainterLayers, DeepTreesStopAtTheirDepthLimit) {
    std::vector<int32_t> tree;
    std::vector<float> distances;
    for (int32_t n = 0; n < 60; ++n) {
        tree.insert(tree.end(), {n, n + 1, 0, 2});  // always a tree node on the right
        distances.push_back(1.0f);
    }
    CVQVar data = Item(5000);
    SetInts(data["DendoTree"], tree);
    SetFloats(data["DendoDist"], distances);
    SetInts(data["DendoColors"], {1});
    RecordItems();
    CVQDrawer drawer;
    drawer.m_hDC = ui::CreateCompatibleDC(0);
    EXPECT_EQ(painter->PaintDendrogram(&data, &drawer, nullptr), S_OK);
    ui::DeleteDC(drawer.m_hDC);
    EXPECT_EQ(Lines().size(), 3u * 33);
}

// A tree of a file may reach a node along two roads, or reach itself: each
// node is drawn once, not once per road.
TEST_F(PainterLayers, DendrogramNodeReachedTwiceIsDrawnOnce) {
    struct Case {
        std::vector<int32_t> tree;
        size_t lines, ends;
    };
    std::vector<int32_t> shared;  // both children of node n are node n + 1
    for (int32_t n = 0; n < 12; ++n) shared.insert(shared.end(), {n + 1, n + 1, 0, n < 11 ? 3 : 0});
    for (const Case& c : {Case{{0, 0, 0, 3}, 3, 0}, Case{shared, 3 * 12, 2}}) {
        CVQVar data = Item(5000);
        SetInts(data["DendoTree"], c.tree);
        SetFloats(data["DendoDist"], std::vector<float>(c.tree.size() / 4, 1.0f));
        SetInts(data["DendoColors"], {1});
        SetInts(data["DendoIndex"], {1});
        items.clear();
        RecordItems();
        CVQDrawer drawer;
        drawer.m_hDC = ui::CreateCompatibleDC(0);
        EXPECT_EQ(painter->PaintDendrogram(&data, &drawer, nullptr), S_OK);
        EXPECT_EQ(Lines().size(), c.lines) << c.tree.size();
        EXPECT_EQ(painter->PaintDendrogramLabels(&data, &drawer, 50, 0, 2000, -4), S_OK);
        EXPECT_LE(drawer.m_Labels.size(), c.ends) << c.tree.size();
        ui::DeleteDC(drawer.m_hDC);
    }
}

// A block that is missing or of the wrong element type ends the operation
// with E_FAIL before anything is drawn.
TEST_F(PainterLayers, DendrogramsAndPointSetsWithoutTheirBlocksDrawNothing) {
    enum Op { kTree, kLabels, kPoints };
    struct Case {
        Op op;
        const char* broken;
        bool remove;  // else the block is rewritten with the other element type
    };
    const Case cases[] = {
        {kTree, "DendoTree", true},    {kTree, "DendoTree", false},
        {kTree, "DendoDist", true},    {kTree, "DendoDist", false},
        {kTree, "DendoColors", true},  {kTree, "DendoColors", false},
        {kLabels, "DendoTree", true},  {kLabels, "DendoTree", false},
        {kLabels, "DendoIndex", true}, {kLabels, "DendoIndex", false},
        {kPoints, "x", true},          {kPoints, "y", false},
        {kPoints, "classes", true},    {kPoints, "classes", false},
    };
    CVQVar area = NewArea("Broken", VQAS_RASTER, {5000});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.broken) + (c.remove ? " missing" : " of the other type"));
        CVQVar data = Item(5000);
        SmallTree(data, 0);
        const CVQVar axes = data["Matrix"]["Axis"];
        SetFloats(axes[1]["Values"], {1, 2, 3});
        SetFloats(axes[2]["Values"], {1, 2, 1});
        SetFloats(axes[0]["Values"], {1, 1, 2});
        data["PointsMode"] = 3;
        const std::string name = c.broken;
        const CVQVar node = name == "x"         ? axes[1]["Values"]
                            : name == "y"       ? axes[2]["Values"]
                            : name == "classes" ? axes[0]["Values"]
                                                : data[c.broken];
        const bool floats = name == "DendoDist" || c.op == kPoints;
        if (c.remove)
            node.Remove(0);
        else if (floats)
            SetInts(node, {1, 1, 1, 1, 1, 1, 1, 1});
        else
            SetFloats(node, {1, 1, 1, 1, 1, 1, 1, 1});
        Picture picture(120, 100);
        CVQDrawer drawer;
        drawer.m_hDC = picture.dc;
        drawer.m_Area = area;
        drawer.m_fKx = drawer.m_fKy = 15;
        drawer.m_rcFull = RECT{0, 0, 120, 100};
        RecordItems();
        const int32_t result = c.op == kTree     ? painter->PaintDendrogram(&data, &drawer, nullptr)
                               : c.op == kLabels ? painter->PaintDendrogramLabels(&data, &drawer,
                                                                                  50, 0, 100, -4)
                                                 : painter->PaintPointSet(&data, &drawer, nullptr);
        EXPECT_EQ(result, E_FAIL);
        EXPECT_TRUE(items.empty());
        EXPECT_TRUE(drawer.m_Labels.empty());
        EXPECT_EQ(picture.Count([](uint32_t p) { return p != 0xFFFFFF; }), 0);
    }
}

TEST_F(PainterLayers, PointSetSquaresAndRunsOfOneClass) {
    const CVQVar d = Item(5000);
    SetFloats(d["Matrix"]["Axis"][1]["Values"], {1, 2, 3, 4, 5});
    SetFloats(d["Matrix"]["Axis"][2]["Values"], {1, 2, 1, 2, 1});
    SetFloats(d["Matrix"]["Axis"][0]["Values"], {1, 1, 2, 2, 2});
    CVQVar area = NewArea("Points", VQAS_RASTER, {5000});
    CVQVar data = d;
    RecordItems();
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        d["PointsMode"] = mode;
        Picture picture(120, 100);
        CVQDrawer drawer;
        drawer.m_hDC = picture.dc;
        drawer.m_Area = area;
        drawer.m_fKx = drawer.m_fKy = 15;
        items.clear();
        ASSERT_EQ(painter->PaintPointSet(&data, &drawer, nullptr), S_OK);
        const int32_t red = picture.Count([](uint32_t p) { return p == 0xFF0000; });
        const int32_t green = picture.Count([](uint32_t p) { return p == 0x00FF00; });
        if (mode == 1) {
            EXPECT_EQ(red, 2 * 9);  // squares of 3 x 3 pixels: classes 1, 1, 2, 2, 2
            EXPECT_EQ(green, 3 * 9);
            EXPECT_TRUE(Lines().empty());
        } else {
            EXPECT_EQ(Lines().size(), 3u);  // one segment for class 1, two for class 2
            EXPECT_GT(red, 0);
            EXPECT_GT(green, red);
        }
    }
}

// A class value that is no integer (NaN, or past the 32-bit range) is
// saturated: class 0 for NaN, the range's ends past it; never an undefined
// conversion. The same holds for the label step of a vertical axis whose
// scale is degenerate.
TEST_F(PainterLayers, ClassValuesAndLabelStepsOutOfTheIntegerRangeAreSaturated) {
    const CVQVar d = Item(5000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SetFloats(d["Matrix"]["Axis"][1]["Values"], {1, 2, 3, 4});
    SetFloats(d["Matrix"]["Axis"][2]["Values"], {1, 1, 1, 1});
    SetFloats(d["Matrix"]["Axis"][0]["Values"], {nan, 1, 3e9f, -3e9f});
    d["PointColors"][0] = 0x00FF00;
    d["PointColors"][1] = 0xFF0000;
    d["PointColors"][std::numeric_limits<int32_t>::max()] = 0x0000FF;
    d["PointsMode"] = 3;
    CVQVar area = NewArea("Points", VQAS_RASTER, {5000});
    CVQVar data = d;
    Picture picture(120, 100);
    CVQDrawer drawer;
    drawer.m_hDC = picture.dc;
    drawer.m_Area = area;
    drawer.m_fKx = drawer.m_fKy = 15;
    ASSERT_EQ(painter->PaintPointSet(&data, &drawer, nullptr), S_OK);
    // The picture reads 0xRRGGBB, the colours are 0x00BBGGRR.
    EXPECT_EQ(picture.Count([](uint32_t p) { return p == 0x00FF00; }), 9);  // NaN: class 0
    EXPECT_EQ(picture.Count([](uint32_t p) { return p == 0x0000FF; }), 9);  // class 1
    EXPECT_EQ(picture.Count([](uint32_t p) { return p == 0xFF0000; }), 9);  // 3e9: the top

    SmallTree(data, 0);
    for (const double scale : {0.0, 1e-12}) {
        SCOPED_TRACE(scale);
        CVQDrawer labels;
        labels.m_hDC = picture.dc;
        labels.m_Area = area;
        labels.m_fKy = scale;
        labels.m_fY0 = 5;
        labels.m_rcFull = RECT{0, 0, 100, 100};
        EXPECT_EQ(painter->PaintDendrogramLabels(&data, &labels, 50, -10, 100, -4), S_OK);
    }
}

// Clearing image limits with a negative first column once wrote before the row.
TEST_F(PainterLayers, ImageLimitsStayWithinEachRow) {
    const int32_t W = 10, H = 4, stride = 32, guard = 64;
    CVQDrawer drawer;  // pixel p shows the value p
    drawer.m_nStyle = 0x80000000u;
    drawer.m_rcPlot = RECT{0, 0, W, H};
    drawer.m_Area = Data()["Areas"]["Limits"];
    const CVQVar limits = drawer.m_Area["ImLim"];
    auto masked = [&](double x0, double x1, double y0, double y1) {
        limits[0] = x0, limits[1] = x1, limits[2] = y0, limits[3] = y1;
        std::vector<uint8_t> buffer(guard + static_cast<size_t>(stride) * H + guard, 0xAB);
        painter->MaskImageLimits(&drawer, buffer.data() + guard, W, H, stride);
        for (int32_t i = 0; i < guard; ++i) {
            EXPECT_EQ(buffer[static_cast<size_t>(i)], 0xAB) << "before the picture";
            EXPECT_EQ(buffer[buffer.size() - 1 - static_cast<size_t>(i)], 0xAB) << "after it";
        }
        std::vector<int32_t> kept(H, 0);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                kept[y] += buffer[guard + static_cast<size_t>(y) * stride + 3 * x] != 0;
        return kept;
    };
    EXPECT_EQ(masked(0, 9, 0, 3), (std::vector<int32_t>{10, 10, 10, 10}));  // the whole plot
    EXPECT_EQ(masked(-20, -5, 1, 2), (std::vector<int32_t>{0, 0, 0, 0}));   // left of the plot
    EXPECT_EQ(masked(12, 30, 0, 3), (std::vector<int32_t>{0, 0, 0, 0}));    // right of it
    EXPECT_EQ(masked(2, 4, 3, 1), (std::vector<int32_t>{0, 3, 3, 3}));      // rows reordered
}

// ---- axes layer ----

// A map shows its grids only with "PointsMode" bit 0 (main and sub grid in
// their own greys); without axes (style 0x2000) the layer draws neither axes
// nor frame, but the colour bar beside the plot still.
TEST_F(PainterLayers, MapGridsNeedPointsModeAndNoAxesKeepsTheColourBar) {
    NewMap(5000, 8, 6, [](int32_t c, int32_t r) { return static_cast<float>(c + r); });
    struct Case {
        uint32_t style;
        int32_t pointsMode;
        bool grids, axes;
    };
    const Case cases[] = {{VQAS_RASTER, 0, false, true},
                          {VQAS_RASTER, 1, true, true},
                          {VQAS_RASTER | VQAS_NO_MARGINS, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style + c.pointsMode);
        CVQVar area = NewArea("Grids", VQAS_RASTER, {5000});
        area["PointsMode"] = c.pointsMode;
        // x and y axes with ticks, grids and a colour bar with limit labels.
        area["Axis"]["Style"] = 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x10000 | 0x20000;
        Picture picture(320, 240);
        auto drawer = LaidOut(area, picture);
        drawer->m_nStyle |= c.style;  // laid out with margins, so the bar lies on the picture
        CVQVar data = Data()["Datas"][5000];
        ASSERT_EQ(painter->PaintAxes(&data, drawer.get(), Ctx()), S_OK);
        const RECT plot = drawer->m_rcPlot;
        int32_t main = 0, sub = 0, inside = 0, bar = 0;
        for (int32_t y = 0; y < picture.h; ++y)
            for (int32_t x = 0; x < picture.w; ++x) {
                const uint32_t p = picture.At(x, y);
                const bool inPlot = x > plot.left + 2 && x < plot.right - 2 && y > plot.top + 2 &&
                                    y < plot.bottom - 2;
                main += inPlot && p == 0xCCCCCC;
                sub += inPlot && p == 0xF2F2F2;
                inside += inPlot && p != 0xFFFFFF;
                bar += x > plot.right + 3 && y > plot.top && y < plot.bottom && p != 0xFFFFFF;
            }
        EXPECT_EQ(main > 0, c.grids);
        EXPECT_EQ(sub > 0, c.grids);
        if (!c.grids) {
            EXPECT_EQ(inside, 0);
        }
        EXPECT_GT(bar, 0);
        // Axes and frame lie on the plot's edge and beside it.
        int32_t edge = 0;
        for (int32_t y = plot.top; y < plot.bottom; ++y)
            for (int32_t x = 0; x < plot.left - 1; ++x) edge += picture.At(x, y) != 0xFFFFFF;
        EXPECT_EQ(edge > 0, c.axes);
    }
}

// The colour bar shows the table upward (entry 255 at the top); beside
// several items of a plain colour ramp it splits into a blue, a green and a
// red column, each carrying the entry's largest channel; a grey table gives
// one grey column.
TEST_F(PainterLayers, TheColourBarRisesThroughTheTableAndSplitsItsChannelsForSeveralItems) {
    NewMap(5000, 8, 6, [](int32_t c, int32_t r) { return static_cast<float>(c + r); });
    struct Case {
        uint32_t style;
        COLORREF top[3];  // left, middle and right third of the bar's top rows
    };
    const Case cases[] = {
        {VQAS_RASTER | VQAS_SEVERAL, {0xFF0000, 0x00FF00, 0x0000FF}},
        {VQAS_RASTER | VQ_PALETTE_GREY, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CVQVar area = NewArea("Bar", c.style, {5000}, {0x0000FF});
        area["Axis"]["Style"] = 0x8;  // the bar with its limit labels, nothing else
        Picture picture(320, 240);
        auto drawer = LaidOut(area, picture);
        SIZE a{0, 0};
        {
            // measured in the bar's font, as the layer measures it
            CVQVar colour = area["AxisColorA"], font = area["AxisFont"];
            CVQDrawScope scope(drawer.get(), VQST_FONT, &colour, &font,
                               static_cast<int32_t>(0x80010000u), 0, 0);
            drawer->TextExtent(nullptr, &a, 0);
        }
        const int32_t h = a.cy, b = static_cast<int32_t>(2.5 * a.cx - h / 2);
        const RECT& plot = drawer->m_rcPlot;
        const auto left = static_cast<int32_t>(plot.right + 3.15 * h / 2 - b / 2);
        const int32_t top = plot.top + h / 4 + 3 * h / 4, bottom = plot.bottom - h / 4 - 3 * h / 4;
        ASSERT_GE(b, 9);
        CVQVar data = Data()["Datas"][5000];
        ASSERT_EQ(painter->PaintColorBar(&data, drawer.get(), Ctx()), S_OK);
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t x = left + b * (2 * k + 1) / 6;
            // two rows below the top: entry 253, within a few steps of the full colour
            const COLORREF high = picture.Colour(x, top + 2);
            for (int32_t shift : {0, 8, 16}) {
                const int32_t got = (high >> shift) & 0xFF, want = (c.top[k] >> shift) & 0xFF;
                EXPECT_NEAR(got, want, 6) << k << " channel " << shift / 8;
            }
            // Near the bottom the same channels, almost dark.
            const COLORREF low = picture.Colour(x, bottom - 3);
            EXPECT_LT(std::max({GetRValue(low), GetGValue(low), GetBValue(low)}), 16) << k;
        }
    }
}

// The 3-D box: its edges always; the x and y scales along the front bottom
// edges (below the lowest corner), the intensity scale left of the leftmost
// vertical edge, and with style 0x2000 none of them.
TEST_F(PainterLayers, TheBoxAxesLieOnTheFrontEdgesAndTheLeftmostVerticalEdge) {
    NewMap(5000, 8, 6, [](int32_t c, int32_t r) { return static_cast<float>(c * r); });
    struct Case {
        uint32_t axisStyle, extraStyle;
        bool below, left;
    };
    const Case cases[] = {{0x1 | 0x2 | 0x10 | 0x20, 0, true, false},  // x and y ticks
                          {0x4 | 0x40 | 0x400, 0, false, true},       // vertical ticks and title
                          {0x7 | 0x70 | 0x700, VQAS_NO_MARGINS, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axisStyle);
        CVQVar area = NewArea("Box", VQAS_3D, {5000});
        area["Axis"]["Style"] = static_cast<int32_t>(c.axisStyle);
        Picture picture(320, 260);
        auto drawer = LaidOut(area, picture);
        drawer->m_nAxisStyle = c.axisStyle;
        drawer->m_nStyle |= c.extraStyle;
        drawer->Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_ENTER_BOX);
        int32_t minX = picture.w, maxX = 0, minY = picture.h, maxY = 0;
        for (int32_t corner = 0; corner < 8; ++corner) {
            int32_t x = 0, y = 0;
            drawer->Project3D(corner & 1, corner >> 1 & 1, corner >> 2, &x, &y, nullptr,
                              VQ3D_NEARER);
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        drawer->Project3D(0, 0, 0, nullptr, nullptr, nullptr, VQ3D_LEAVE_BOX);
        ASSERT_TRUE(minX > 20 && maxY < picture.h - 20)
            << minX << " " << maxX << " " << minY << " " << maxY;
        CVQVar data = Data()["Datas"][5000];
        ASSERT_EQ(painter->PaintBoxAxes(&data, drawer.get(), Ctx()), S_OK);
        int32_t below = 0, left = 0, inside = 0;
        for (int32_t y = 0; y < picture.h; ++y)
            for (int32_t x = 0; x < picture.w; ++x) {
                if (picture.At(x, y) == 0xFFFFFF) continue;
                below += y > maxY + 2;
                left += x < minX - 2;
                inside += x >= minX && x <= maxX && y >= minY && y <= maxY;
            }
        EXPECT_GT(inside, 0) << "the box";
        EXPECT_EQ(below > 0, c.below);
        EXPECT_EQ(left > 0, c.left);
    }
}

// The axis titles name the spectral and the intensity unit for the quick
// formatting: the x title carries label flag 0x1000 when its axis is
// spectral ("Type" "Spectr" or "QType" bit 0), the y title 0x2000 when its
// axis is of intensities; the y title names data axis 0 of spectra and axis
// 2 of maps. The x title lies below the plot's middle, the y title left of it.
TEST_F(PainterLayers, AxisTitlesMarkTheSpectralAndTheIntensityAxes) {
    struct Case {
        const char* what;
        bool map;
        const char* xType;
        int32_t xQType;
        const char* yType;  // of data axis 0 for spectra, 2 for maps
        int32_t yQType;
        uint32_t xFlags, yFlags;
    };
    const Case cases[] = {
        {"spectrum", false, "Spectr", 0, "Intens", 0, 0x1427, 0x241E},
        {"other types", false, "Time", 0, "Ratio", 0, 0x427, 0x41E},
        {"marked by QType", false, "Time", 1, "Ratio", 1, 0x1427, 0x241E},
        {"map", true, "X", 0, "Intens", 0, 0x427, 0x241E},
        {"map of spectral rows", true, "Spectr", 0, "Y", 0, 0x1427, 0x41E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Data()["Datas"][5000].Remove(1);
        if (c.map)
            NewMap(5000, 8, 6, [](int32_t x, int32_t y) { return static_cast<float>(x + y); });
        else
            NewSpectrum(5000, Ramp(20, 100, 10), Ramp(20, 0, 1));
        CVQVar axes = Item(5000)["Matrix"]["Axis"];
        axes[1]["Type"] = c.xType;
        axes[1]["QType"] = c.xQType;
        axes[c.map ? 2 : 0]["Type"] = c.yType;
        axes[c.map ? 2 : 0]["QType"] = c.yQType;
        // The other candidate for the y title would mark it when it were read.
        axes[c.map ? 0 : 2]["Type"] = "Intens";
        CVQVar area = NewArea("Titles", c.map ? VQAS_RASTER : 0, {5000});
        area["Axis"]["Style"] = 0x1 | 0x2 | 0x100 | 0x200;  // both axes, titles only
        Picture picture(320, 240);
        auto drawer = LaidOut(area, picture);
        RecordItems();
        CVQVar data = Item(5000);
        ASSERT_EQ(painter->PaintAxes(&data, drawer.get(), Ctx()), S_OK);
        const RECT plot = drawer->m_rcPlot;
        std::vector<Drawn> labels;
        for (const Drawn& i : items)
            if (i.kind == static_cast<int32_t>(VQDB_TRACK)) labels.push_back(i);
        ASSERT_EQ(labels.size(), 2u);
        const Drawn& x = labels[0];
        const Drawn& y = labels[1];
        EXPECT_EQ(x.flags, c.xFlags);
        EXPECT_EQ(y.flags, c.yFlags);
        EXPECT_GE(x.y1, plot.bottom);
        EXPECT_NEAR((x.x1 + x.x2) / 2, (plot.left + plot.right) / 2, 2);
        EXPECT_LE(y.x2, plot.left);
        EXPECT_NEAR((y.y1 + y.y2) / 2, (plot.top + plot.bottom) / 2, 2);
    }
}

// The frame of the plot: an etched and a sunken edge two pixels outside it,
// or, for print margins (`m_nPaint` bit 0), axis style bit 29 or
// `m_nPaint` bit 8, four pen lines: around the plot grown by 2 (or the plot
// itself for print margins), shrunk by one with the right edge one further
// in and the bottom line one pixel inside the bottom.
TEST_F(PainterLayers, ThePlotsFrameIsEtchedOrFourPenLines) {
    NewSpectrum(5000, Ramp(20, 100, 10), Ramp(20, 0, 1));
    struct Case {
        uint32_t axisStyle, paint;
        bool pen;
        int32_t left, top, right, bottom;  // the pen lines, from the plot's edges
    };
    const Case cases[] = {
        {0, 0, false, 0, 0, 0, 0},
        {0x20000000, 0, true, -1, -1, 0, 0},
        {0, 0x100, true, -1, -1, 0, 0},
        {0, VQPF_PRINT_MARGINS, true, 1, 1, -2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axisStyle + c.paint);
        CVQVar area = NewArea("Frame", 0, {5000});
        area["Axis"]["Style"] = static_cast<int32_t>(c.axisStyle);  // no scales: the frame alone
        Picture picture(200, 160);
        auto drawer = LaidOut(area, picture);
        drawer->m_nAxisStyle = c.axisStyle;
        drawer->m_nPaint |= c.paint;
        CVQVar data = Item(5000);
        ASSERT_EQ(painter->PaintAxes(&data, drawer.get(), Ctx()), S_OK);
        const RECT plot = drawer->m_rcPlot;
        ASSERT_GE(plot.left, 2);
        ASSERT_GE(plot.top, 2);
        ASSERT_LE(plot.right, picture.w - 3);
        ASSERT_LE(plot.bottom, picture.h - 2);
        const int32_t mx = (plot.left + plot.right) / 2, my = (plot.top + plot.bottom) / 2;
        if (!c.pen) {
            // Two greys across each edge, two pixels outside the plot.
            EXPECT_NE(picture.At(plot.left - 2, my), 0xFFFFFFu);
            EXPECT_NE(picture.At(plot.left - 1, my), picture.At(plot.left - 2, my));
            EXPECT_NE(picture.At(mx, plot.top - 2), 0xFFFFFFu);
            EXPECT_EQ(picture.At(plot.left, my), 0xFFFFFFu);
            continue;
        }
        const int32_t left = plot.left + c.left, top = plot.top + c.top;
        const int32_t right = plot.right + c.right, bottom = plot.bottom + c.bottom;
        const uint32_t ink = picture.At(left, my);
        EXPECT_NE(ink, 0xFFFFFFu);
        EXPECT_EQ(picture.At(right, my), ink);
        EXPECT_EQ(picture.At(mx, top), ink);
        EXPECT_EQ(picture.At(mx, bottom), ink);
        // One pixel wide, nothing beside it.
        EXPECT_EQ(picture.At(left - 1, my), 0xFFFFFFu);
        EXPECT_EQ(picture.At(left + 1, my), 0xFFFFFFu);
        EXPECT_EQ(picture.At(right - 1, my), 0xFFFFFFu);
        EXPECT_EQ(picture.At(right + 1, my), 0xFFFFFFu);
        EXPECT_EQ(picture.At(mx, top - 1), 0xFFFFFFu);
        EXPECT_EQ(picture.At(mx, top + 1), 0xFFFFFFu);
        EXPECT_EQ(picture.At(mx, bottom - 1), 0xFFFFFFu);
        EXPECT_EQ(picture.At(mx, bottom + 1), 0xFFFFFFu);
    }
}

// Cell by cell, the stretch flag maps the column table onto the plot's
// width: a pixel whose column then lies past the data's last point shows
// nothing (it read past the line before).
// What each raster mode draws of a 5 x 4 map whose values change along
// and across the lines, against the cell-by-cell raster: the same pixels
// covered (the mixed points spread between the outer cell borders); mixing
// along the lines gives more shades in a row than there are points, across
// them more in a column than there are lines, and without mixing along the
// lines a cell takes its right-hand point. A data with its own colour table
// is drawn cell by cell whatever the mode; a matrix still being acquired
// draws its lines so far.
TEST_F(PainterLayers, RasterModesMixAlongAndAcrossTheLinesOverTheCellsPixels) {
    const int32_t nx = 5, ny = 4;
    struct Box {
        int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    };
    struct Drawn {
        Indexes raster;
        Box box;
        int32_t holes = 0, rowShades = 0, columnShades = 0;
    };
    auto draw = [&](int32_t imageMode, bool ownColours, int32_t maxRow) {
        Data()["Datas"][5000].Remove(1);
        NewMap(5000, nx, ny, [](int32_t x, int32_t y) { return 40.0f + 20.0f * x + 40.0f * y; });
        if (ownColours)
            for (int32_t i = 0; i < 3; ++i) Item(5000)["Colors"][i] = 0x102030 * (i + 1);
        if (maxRow) Item(5000)["Temp"]["MaxRow"] = maxRow;
        CVQVar area = NewArea("Modes", VQAS_RASTER, {5000});
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
        area["Limits"][1][0] = -0.5, area["Limits"][1][1] = nx - 0.5;
        area["Limits"][2][0] = -0.5, area["Limits"][2][1] = ny - 0.5;
        Drawn d;
        d.raster = Rasterized(area, 5000, 0, imageMode);
        const int32_t W = d.raster.width, H = d.raster.height;
        auto at = [&](int32_t x, int32_t y) { return d.raster.at[static_cast<size_t>(y) * W + x]; };
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (at(x, y)) {
                    d.box.left = std::min(d.box.left, x), d.box.right = std::max(d.box.right, x);
                    d.box.top = std::min(d.box.top, y), d.box.bottom = std::max(d.box.bottom, y);
                }
        if (d.box.right < 0) return d;
        std::set<uint8_t> row, column;
        for (int32_t y = d.box.top; y <= d.box.bottom; ++y)
            for (int32_t x = d.box.left; x <= d.box.right; ++x) d.holes += at(x, y) == 0;
        for (int32_t x = d.box.left; x <= d.box.right; ++x)
            row.insert(at(x, (d.box.top + d.box.bottom) / 2));
        for (int32_t y = d.box.top; y <= d.box.bottom; ++y)
            column.insert(at((d.box.left + d.box.right) / 2, y));
        d.rowShades = static_cast<int32_t>(row.size());
        d.columnShades = static_cast<int32_t>(column.size());
        return d;
    };
    const Drawn cells = draw(0, false, 0);
    ASSERT_EQ(cells.raster.result, S_OK);
    ASSERT_GE(cells.box.right, cells.box.left);
    EXPECT_EQ(cells.holes, 0);
    EXPECT_EQ(cells.rowShades, nx);
    EXPECT_EQ(cells.columnShades, ny);
    const int32_t cellsHeight = cells.box.bottom - cells.box.top + 1;

    struct Case {
        const char* name;
        int32_t imageMode;
        bool ownColours;
        int32_t maxRow;
        bool mixedAlong, mixedAcross;
        double coveredRows;  // of the cell-by-cell raster's height
    };
    const Case cases[] = {
        {"mixed along the lines", 1, false, 0, true, false, 1.0},
        {"mixed across the lines", 2, false, 0, false, true, 1.0},
        {"mixed both ways", 3, false, 0, true, true, 1.0},
        {"lines 0 to 1 acquired", 0, false, 1, false, false, 2.0 / ny},
        {"lines 0 to 1 acquired, mixed", 3, false, 1, true, true, 1.0 / (ny - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn d = draw(c.imageMode, c.ownColours, c.maxRow);
        ASSERT_EQ(d.raster.result, S_OK);
        ASSERT_GE(d.box.right, d.box.left);
        EXPECT_EQ(d.holes, 0);
        EXPECT_NEAR(d.box.left, cells.box.left, 1);
        EXPECT_NEAR(d.box.right, cells.box.right, 1);
        EXPECT_NEAR(d.box.top, cells.box.top, 1);
        EXPECT_NEAR(d.box.bottom - d.box.top + 1, c.coveredRows * cellsHeight, 1.0);
        const int32_t lines = c.maxRow ? c.maxRow + 1 : ny;
        if (c.mixedAlong)
            EXPECT_GT(d.rowShades, nx);
        else
            EXPECT_EQ(d.rowShades, c.imageMode ? nx - 1 : nx);
        if (c.mixedAcross)
            EXPECT_GT(d.columnShades, lines);
        else
            EXPECT_EQ(d.columnShades, lines);
    }
    // Its own colour table: the cells, whatever the mode asks.
    const Drawn ownCells = draw(0, true, 0), ownMixed = draw(3, true, 0);
    ASSERT_EQ(ownMixed.raster.result, S_OK);
    EXPECT_EQ(ownMixed.raster.at, ownCells.raster.at);
    EXPECT_EQ(ownMixed.rowShades, nx);
    EXPECT_EQ(ownMixed.columnShades, ny);
}

// Cell by cell through the colour limits, each pixel takes the colour index
// of its point as the drawer maps it (held to 1 ... 255), on a linear and on
// a logarithmic colour axis, whatever the value: beyond the limits, at
// them, zero, negative, infinite or no number.
TEST_F(PainterLayers, CellIndexesAreTheDrawersColourIndexOfEachPoint) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {-1e30f, -5,     0,   0.5f, 1,    10,  19.9f,  20,
                                       21,     100,    219, 220,  1000, inf, -inf,   std::nanf(""),
                                       3e9f,   1e-30f, 55,  77,   150,  199, 200.5f, 64};
    const int32_t nx = 8, ny = 3;
    for (const bool log : {false, true}) {
        SCOPED_TRACE(log ? "logarithmic" : "linear");
        Data()["Datas"][5000].Remove(1);
        NewMap(5000, nx, ny,
               [&](int32_t c, int32_t r) { return values[static_cast<size_t>(r * nx + c)]; });
        CVQVar area = NewArea("Mapped", VQAS_RASTER, {5000});
        area["Axis"]["Mode"] = 7;
        area["Axis"]["Style"] = log ? static_cast<int32_t>(VQAX_LOG_Y) : 0;
        area["Limits"][0][0] = 20.0, area["Limits"][0][1] = 220.0;
        area["Limits"][1][0] = 0.0, area["Limits"][1][1] = nx - 1.0;
        area["Limits"][2][0] = 0.0, area["Limits"][2][1] = ny - 1.0;
        const Indexes raster = Rasterized(area, 5000, 0x1000);  // one pixel per data point
        ASSERT_EQ(raster.result, S_OK);
        Picture picture(120, 100);
        auto drawer = LaidOut(area, picture);
        drawer->m_nPaint |= 0x1000;
        ASSERT_EQ((drawer->m_nAxisStyle & VQAX_LOG_Y) != 0, log);
        for (int32_t r = 0; r < ny; ++r)
            for (int32_t c = 0; c < nx; ++c) {
                const float v = values[static_cast<size_t>(r * nx + c)];
                const int32_t want = std::clamp(drawer->ValueToPixel(v, VQ_AXIS_COLOUR), 1, 255);
                EXPECT_EQ(raster.at[static_cast<size_t>(r) * raster.width + c], want) << v;
            }
    }
}

// Plot columns beyond the data's horizontal range stay empty, cell by cell
// and mixed: a map of positions 0 ... 4 on an axis shown from -0.5 to 9.5
// fills the left half of the plot only.
TEST_F(PainterLayers, ColumnsBeyondTheDatasRangeStayEmpty) {
    for (const int32_t imageMode : {0, 3}) {
        SCOPED_TRACE(imageMode);
        Data()["Datas"][5000].Remove(1);
        NewMap(5000, 5, 4, [](int32_t x, int32_t y) { return 40.0f + 20.0f * x + 10.0f * y; });
        CVQVar area = NewArea("Beside", VQAS_RASTER, {5000});
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
        area["Limits"][1][0] = -0.5, area["Limits"][1][1] = 9.5;
        area["Limits"][2][0] = -0.5, area["Limits"][2][1] = 3.5;
        const Indexes raster = Rasterized(area, 5000, 0, imageMode);
        ASSERT_EQ(raster.result, S_OK);
        int32_t lastShown = -1;
        for (int32_t x = 0; x < raster.width; ++x)
            for (int32_t y = 0; y < raster.height; ++y)
                if (raster.at[static_cast<size_t>(y) * raster.width + x]) lastShown = x;
        EXPECT_NEAR(lastShown + 1, raster.width / 2.0, 1.5);
    }
}

// Too few points to draw give E_FAIL and write nothing; with the bit that
// draws a single line, a one-line matrix is drawn.
TEST_F(PainterLayers, RastersOfTooFewPointsFail) {
    struct Case {
        int32_t nx, ny;
        uint32_t paint;
        bool drawn;
    };
    for (const Case c : {Case{1, 4, 0, false}, Case{4, 1, 0, false}, Case{1, 1, 0x2000, false},
                         Case{4, 1, 0x2000, true}}) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " paint " << c.paint);
        Data()["Datas"][5000].Remove(1);
        NewMap(5000, c.nx, c.ny, [](int32_t, int32_t) { return 100.0f; });
        CVQVar area = NewArea("Few", VQAS_RASTER, {5000});
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
        area["Limits"][1][0] = -0.5, area["Limits"][1][1] = c.nx - 0.5;
        area["Limits"][2][0] = -0.5, area["Limits"][2][1] = 0.5;
        const Indexes raster = Rasterized(area, 5000, c.paint);
        EXPECT_EQ(raster.result, c.drawn ? S_OK : E_FAIL);
        const auto written =
            std::count_if(raster.at.begin(), raster.at.end(), [](uint8_t v) { return v != 0; });
        if (c.drawn)
            EXPECT_GT(written, 0);
        else
            EXPECT_EQ(written, 0);
    }
}

TEST_F(PainterLayers, StretchedCellsNeverReadPastTheLine) {
    NewMap(5000, 4, 3, [](int32_t c, int32_t r) { return 10.0f * (c + 1) + r; });
    CVQVar area = NewArea("Stretch", VQAS_RASTER, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;  // the values are the indexes
    area["Limits"][1][0] = -0.5, area["Limits"][1][1] = 30.0;  // the data on the left
    area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 2.0;
    const Indexes raster = Rasterized(area, 5000, 0x4000);
    ASSERT_EQ(raster.result, S_OK);
    int32_t shown = 0;
    for (const uint8_t v : raster.at) {
        if (v == 0) continue;
        ++shown;
        EXPECT_TRUE(v % 10 <= 2 && v >= 10 && v <= 42) << int{v};  // 10 (c + 1) + r
    }
    EXPECT_GT(shown, 0);
}

// "BackWhite" turns the near-black pixels of a 2-D picture white, the
// painted dark ones and the empty ones alike; brighter pixels stay.
TEST_F(PainterLayers, WhiteBackgroundTurnsOnlyNearBlackPixelsWhite) {
    NewMap(5000, 8, 8, [](int32_t c, int32_t) { return c < 4 ? 0.0f : 200.0f; });
    for (const int32_t backWhite : {0, 1}) {
        CVQVar area = NewArea(backWhite ? "White" : "Plain", VQAS_RASTER | VQ_PALETTE_GREY, {5000});
        area["Axis"]["Style"] = 0;
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
        area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 7.0;
        area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 7.0;
        area["BackWhite"] = backWhite;
        Picture picture(160, 160);
        Paint(area, picture);
        const RECT plot = LaidOut(area, picture)->m_rcPlot;
        const int32_t y = (plot.top + plot.bottom) / 2;
        // The darkest grey of the palette is 1, 1, 1: painted, yet near black.
        EXPECT_EQ(picture.At(plot.left + 3, y), backWhite ? 0xFFFFFFu : 0x010101u);
        EXPECT_EQ(picture.At(plot.right - 3, y), 0xC8C8C8u);
    }
}
