// Conversions between values and pixels, the drawer's construction and the
// layout of an area's data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "app/view/drawer/gdi_extras.h"
#include "app/view/tests/view_test_support.h"

namespace {

using viewtest::Key;
using viewtest::Ramp;
using viewtest::ViewTest;

class DrawerMapping : public ViewTest {
protected:
    // A drawer for the area on a white picture of the given size.
    std::unique_ptr<CVQDrawer> Make(CVQVar area, RECT rect, uint32_t paint = 0) {
        CVQVar a = area;
        return std::make_unique<CVQDrawer>(Context(0), &a, picture.dc(), 0, &rect, paint, 0, 0, 1.0,
                                           nullptr);
    }
    // The bands of the area's two stacked data, laid out in turn on a plot of
    // 400 x 200 without margins.
    std::pair<RECT, RECT> StackedBands(CVQVar area, int32_t first, int32_t second) {
        auto d = Make(area, {0, 0, 400, 200}, VQPF_NO_MARGINS);
        CVQVar a = Doc(first), b = Doc(second);
        d->Layout(&a, 0, Context(0));
        const RECT band0 = d->m_rcBand;
        d->Layout(&b, 1, Context(0));
        return {band0, d->m_rcBand};
    }
    viewtest::Picture picture{400, 200};
};

TEST_F(DrawerMapping, ValuesToPixelsAndBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        int32_t axis;
        uint32_t axisStyle, style;
        double value;
        int32_t pixel;
    } cases[] = {
        // x = 2v + 10, halves away from zero
        {0, 0, 0, 3.2, 16},
        {0, 0, 0, -1.25, 8},
        {0, 0, 0, -5.75, -2},
        // logarithmic x: log10(max(v, 1)), so values up to 1 and NaN fall on the pixel of 1
        {0, VQAX_LOG_X, 0, 100, 14},
        {0, VQAX_LOG_X, 0, 0.5, 10},
        {0, VQAX_LOG_X, 0, -3, 10},
        {0, VQAX_LOG_X, 0, nan, 10},
        // y = -v + 200; the vertical axis of an image is never logarithmic
        {1, VQAX_LOG_Y, 0, 100, 100},
        {1, VQAX_LOG_Y, VQAS_CURVES, 1000, 197},
        {1, 0, VQAS_CURVES, 1000, -800},
        // colour index = 25.5 v: the colour map follows the logarithm bit alone
        {2, 0, 0, 4, 102},
        {2, VQAX_LOG_Y, 0, 100, 51},
        {7, VQAX_LOG_Y, 0, 100, 51},
    };
    for (const auto& c : cases) {
        CVQDrawer d;
        d.m_fX0 = 10, d.m_fKx = 2;
        d.m_fY0 = 200, d.m_fKy = -1;
        d.m_fC0 = 0, d.m_fKc = 25.5;
        d.m_nAxisStyle = c.axisStyle;
        d.m_nStyle = c.style;
        EXPECT_EQ(d.ValueToPixel(c.value, c.axis), c.pixel) << c.axis << " " << c.value;
        // Back again, within one pixel's worth of data (or the pixel of 1 on a log axis).
        if (!std::isnan(c.value) && c.value > 1.0) {
            const double back = d.PixelToValue(c.pixel, c.axis);
            const bool log =
                (c.axis == 0 && (c.axisStyle & VQAX_LOG_X)) ||
                (c.axis == 1 && (c.axisStyle & VQAX_LOG_Y) && (c.style & VQAS_CURVES)) ||
                (c.axis >= 2 && (c.axisStyle & VQAX_LOG_Y));
            if (log)
                EXPECT_NEAR(std::log10(back), std::log10(c.value), 1.0) << c.value;
            else
                EXPECT_NEAR(back, c.value, 1.0) << c.value;
        }
    }
}

// Pixels are rounded halves away from zero and saturated, as std::round
// followed by a clamp to the 32-bit range does, for every double.
TEST(PixelRounding, MatchesRoundingThenSaturating) {
    auto reference = [](double v) -> int32_t {
        if (std::isnan(v)) return 0;
        const double r = std::round(v);
        if (r >= 2147483647.0) return 2147483647;
        if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(r);
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  std::nextafter(0.5, 1.0),
                                  std::nextafter(1.5, 1.0),
                                  4503599627370495.5,
                                  2147483646.4999998,
                                  2147483646.5,
                                  2147483647.0,
                                  2147483647.7,
                                  -2147483647.4999998,
                                  -2147483647.5,
                                  -2147483648.0,
                                  -2147483649.0,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min()};
    uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
        values.push_back((unit - 0.5) * std::pow(10.0, i % 12));
        values.push_back(std::floor(values.back()) + 0.5);  // exact halves
    }
    for (double v : values) EXPECT_EQ(vqdraw::RoundToInt(v), reference(v)) << v;
}

// Runs of floats mapped four and two at a time give what RoundToInt gives
// value by value: halves either side of zero, NaN, infinities, values past
// the 32-bit range, a factor or none, and lengths that leave a tail.
TEST(PixelRounding, RunsOfFloatsMapAsEachValueDoes) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -2.5f, 2.5f, 3e9f, -3e9f, 1e38f,
                                 -1e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                                 2147483520.0f, -2147483648.0f, 1e-40f, 7.25f, -7.75f};
    uint32_t state = 2463534242u;
    for (int i = 0; i < 3000; ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        values.push_back(static_cast<float>(int32_t(state % 20001) - 10000) / 4.0f);  // quarters
    }
    const struct {
        double f, k, o;
    } maps[] = {{1.0, 1.0, 0.0},     {1.0, 1.0, 0.5},   {2.0, -1.0, 300.0}, {1.0, -2.0, -0.5},
                {0.001, 3.7, 12.25}, {1e10, 1e10, 0.0}, {1.0, 0.0, 0.5}};
    for (const auto& m : maps)
        for (int32_t n : {0, 1, 3, 4, 5, 8, 11, int32_t(values.size())}) {
            SCOPED_TRACE(testing::Message() << m.f << " " << m.k << " " << m.o << " n " << n);
            std::vector<int32_t> plain(size_t(n) + 1, -7), scaled(size_t(n) + 1, -7);
            vqdraw::MapToPixels(values.data(), n, m.k, m.o, plain.data());
            vqdraw::MapScaledToPixels(values.data(), n, m.f, m.k, m.o, scaled.data());
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(plain[size_t(i)], vqdraw::RoundToInt(values[size_t(i)] * m.k + m.o))
                    << values[size_t(i)];
                ASSERT_EQ(scaled[size_t(i)],
                          vqdraw::RoundToInt(values[size_t(i)] * m.f * m.k + m.o))
                    << values[size_t(i)];
            }
            EXPECT_EQ(plain[size_t(n)], -7);  // nothing written past the run
            EXPECT_EQ(scaled[size_t(n)], -7);
        }
}

TEST_F(DrawerMapping, RoundTripsWithinOnePixel) {
    CVQDrawer d;
    d.m_fX0 = -37.5, d.m_fKx = 3.7;
    d.m_fY0 = 410, d.m_fKy = -0.42;
    for (double v = -500; v <= 500; v += 13.37) {
        EXPECT_NEAR(d.PixelToValue(d.ValueToPixel(v, 0), 0), v, 1 / 3.7);
        EXPECT_NEAR(d.PixelToValue(d.ValueToPixel(v, 1), 1), v, 1 / 0.42);
    }
    // A logarithmic pixel that reads as NaN or huge gives 10^1e10 (infinity), not NaN.
    d.m_nAxisStyle = VQAX_LOG_X;
    d.m_fKx = 0.0;
    EXPECT_FALSE(std::isnan(d.PixelToValue(5, 0)));
}

TEST_F(DrawerMapping, ConstructionClampsTheActiveItemAndDefaultsTheAxisMode) {
    CVQVar area = NewArea("A", {NewSpectrum(), NewSpectrum()});
    area["ActData"] = 5;
    area["Axis"]["Style"] = 0x1234F00;
    auto d = Make(area, {0, 0, 400, 200});
    EXPECT_EQ(d->m_nActData, 1);
    EXPECT_EQ(static_cast<int32_t>(area["ActData"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Areas"]["AxisMode"]), 2);
    EXPECT_EQ(d->m_nAxisStyle, 0x1234F00u);  // mode 2: the area's own style

    CVQVar empty = NewArea("E", {});
    empty["ActData"] = 3;
    auto e = Make(empty, {0, 0, 400, 200});
    EXPECT_EQ(static_cast<int32_t>(empty["ActData"]), 3);
}

// A negative active item is held to the first data as one past the last is
// held to the last; the active data is then that data, and an area whose
// entry has no data names none (not the data tree's first).
TEST_F(DrawerMapping, ANegativeActiveItemIsTheFirstAndAnEmptyAreaNamesNoData) {
    const int32_t first = NewSpectrum(), second = NewSpectrum();
    for (int32_t act : {-1, -4096, INT32_MIN}) {
        SCOPED_TRACE(act);
        CVQVar area = NewArea("A", {first, second});
        area["ActData"] = act;
        auto d = Make(area, {0, 0, 400, 200});
        EXPECT_EQ(d->m_nActData, 0);
        EXPECT_EQ(static_cast<int32_t>(area["ActData"]), 0);
        EXPECT_EQ(d->m_ActData.GetID(), first);
        EXPECT_FALSE(d->NeedsRepaint(Context(0)));
    }
    for (int32_t act : {-1, 0, 3}) {
        SCOPED_TRACE(act);
        CVQVar empty = NewArea("E", {});
        empty["ActData"] = act;
        auto e = Make(empty, {0, 0, 400, 200});
        EXPECT_FALSE(e->m_ActData.Exists());
        EXPECT_EQ(static_cast<int32_t>(empty["ActData"]), act);
    }
}

TEST_F(DrawerMapping, SharedAxisStylesKeepTheAreasLogarithmBits) {
    Data()["Info"]["Areas"]["AxisMode"] = 0;
    CVQVar area = NewArea("A", {NewSpectrum()});
    area["Axis"]["Style"] = static_cast<int32_t>(0x80040000u | 0x3000);
    auto d = Make(area, {0, 0, 400, 200});
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Areas"]["AxisStylem"][0]), 0x0A030333);
    EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Areas"]["AxisStyleDef"][0]), 0x0A030333);
    EXPECT_EQ(d->m_nAxisStyle, (0x0A030333u & ~0xF000u) | 0x80040000u | 0x3000u);
    EXPECT_TRUE(d->m_nStyle & VQAS_LEGEND);  // bit 27 of the shared style
}

// A hand-edited axis mode at the bottom of the integers names its shared
// style without the index 3 x mode + class overflowing (the sanitizer pass
// reports the overflow).
TEST_F(DrawerMapping, AnAxisModeAtTheBottomOfTheIntegersBuildsTheDrawer) {
    for (int32_t mode : {-715827883, INT32_MIN}) {
        SCOPED_TRACE(mode);
        Data()["Info"]["Areas"]["AxisMode"] = mode;
        CVQVar area = NewArea("A", {NewSpectrum()});
        auto d = Make(area, {0, 0, 400, 200});
        EXPECT_EQ(d->m_nActData, 0);
        EXPECT_EQ(static_cast<int32_t>(Data()["Info"]["Areas"]["AxisMode"]), mode);
    }
}

// Axis modes 0 and 1 take a shared style per display class from
// "AxisStylem"/(3 x mode + class), creating it with the class's default and
// rewriting "AxisStyleDef" every time; they move the legend and equal-scale
// bits of the shared style into the area's style word. Above 1 the area's
// own style holds and the style word stays as stored.
TEST_F(DrawerMapping, TheAxisModeChoosesTheSharedStyleOfTheDisplayClass) {
    constexpr int32_t kNone = -1;
    const struct {
        int32_t mode;
        uint32_t style;
        int32_t preset, presetDef;  // "AxisStylem" and "AxisStyleDef" at the index, or kNone
        uint32_t own;               // the area's "Axis"/"Style"
        int32_t index;              // where the shared style lives (kNone: none is written)
        int32_t shared, def;        // the shared style and its default after construction
        uint32_t axisStyle, adjusted;
    } cases[] = {
        // class 1 in mode 1: the image default; the logarithm bits and 0xF000 from the area
        {1, 1, kNone, kNone, 0x80042000u, 4, 50333567, 50333567, 0x8304277Fu, 1},
        // kind 2 shown as spectra is class 0: bit 27 of its default sets 0x10000
        {0, 0x200002, kNone, kNone, 0, 0, 0x0A030333, 0x0A030333, 0x0A030333u, 0x210002},
        // class 2 keeps a stored shared style (bit 28: equal scale); the default is rewritten
        {0, 2, 0x1000000F, 7, 0, 2, 0x1000000F, 50333455, 0x1000000Fu, 0x4000002},
        // bits 0x04010000 of the area are cleared; 0xF000 in the style word keeps 0x10000 off
        {1, 0x04011000, 0x08000000, kNone, 0x5000, 3, 0x08000000, 0x0A030333, 0x08005000u, 0x1000},
        // mode 3: the area's own style, the style word as stored
        {3, 0x04010001, kNone, kNone, 0x1234F00, kNone, 0, 0, 0x1234F00u, 0x04010001},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " style " << std::hex << c.style);
        CVQVar info = Data()["Info"]["Areas"];
        info.Remove(1);
        info["AxisMode"] = c.mode;
        if (c.preset != kNone) info["AxisStylem"][c.index] = c.preset;
        if (c.presetDef != kNone) info["AxisStyleDef"][c.index] = c.presetDef;
        const std::string name = "C" + std::to_string(n++);
        CVQVar area = NewArea(name.c_str(), {NewSpectrum()}, static_cast<int32_t>(c.style));
        area["Axis"]["Style"] = static_cast<int32_t>(c.own);
        auto d = Make(area, {0, 0, 400, 200});
        EXPECT_EQ(d->m_nAxisStyle, c.axisStyle);
        EXPECT_EQ(d->m_nStyle, c.adjusted);
        if (c.index == kNone) {
            EXPECT_FALSE(info["AxisStylem"].Exists());
            EXPECT_FALSE(info["AxisStyleDef"].Exists());
            continue;
        }
        for (int32_t j = 0; j < 6; ++j)  // no other class's style is touched
            if (j != c.index) {
                EXPECT_EQ(static_cast<int32_t>(info["AxisStylem"][j]), 0) << j;
                EXPECT_EQ(static_cast<int32_t>(info["AxisStyleDef"][j]), 0) << j;
            }
        EXPECT_EQ(static_cast<int32_t>(info["AxisStylem"][c.index]), c.shared);
        EXPECT_EQ(static_cast<int32_t>(info["AxisStyleDef"][c.index]), c.def);
    }
}

TEST_F(DrawerMapping, LayoutMapsTheLimitsOntoTheInsetPlot) {
    const int32_t id = NewSpectrum(Ramp(50, 100, 2), Ramp(50, -10, 1));
    CVQVar area = NewArea("A", {id});
    auto d = Make(area, {0, 0, 400, 200}, VQPF_NO_MARGINS);
    d->AutoLimits(Context(0));
    CVQVar data = Doc(id);
    d->Layout(&data, 0, Context(0));
    const double h0 = area["Limits"][1][0], h1 = area["Limits"][1][1];
    const double v0 = area["Limits"][0][0], v1 = area["Limits"][0][1];
    EXPECT_LE(h0, 100.0);
    EXPECT_GE(h1, 198.0);
    EXPECT_LE(v0, -10.0);
    EXPECT_GE(v1, 39.0);
    // No margins: the plot is the rectangle less one pixel, the map one pixel further in.
    EXPECT_EQ(d->m_rcPlot.left, 1);
    EXPECT_EQ(d->m_rcPlot.right, 399);
    EXPECT_EQ(d->ValueToPixel(h0, 0), 2);
    EXPECT_EQ(d->ValueToPixel(h1, 0), 397);
    EXPECT_EQ(d->ValueToPixel(v0, 1), 197);
    EXPECT_EQ(d->ValueToPixel(v1, 1), 2);
    EXPECT_EQ(d->m_nVAxis, 0);
    // Paint flag 0x2000 counts every data as two-dimensional; without it a
    // single spectrum sets the one-dimensional bit, also in the area.
    EXPECT_FALSE(d->m_nStyle & VQAS_ONE_DIM);
    auto plain = Make(area, {0, 0, 400, 200});
    plain->Layout(&data, 0, Context(0));
    EXPECT_TRUE(plain->m_nStyle & VQAS_ONE_DIM);
    EXPECT_TRUE(static_cast<int32_t>(area["Style"]) & static_cast<int32_t>(VQAS_ONE_DIM));
}

// A layout-only pass hands back where the data's limits fall inside the
// plot (the offsets of each edge) and the number of tile columns.
TEST_F(DrawerMapping, ALayoutOnlyPassReportsTheExtentOfTheDataInThePlot) {
    const int32_t id = NewSpectrum(Ramp(50, 100, 2), Ramp(50, -10, 1));
    CVQVar area = NewArea("A", {id});
    RECT bounds[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    RECT rect{0, 0, 400, 200};
    CVQVar a = area;
    CVQDrawer d(Context(0), &a, picture.dc(), 0, &rect, VQPF_NO_MARGINS | VQPF_LAYOUT_ONLY, 0, 0,
                1.0, bounds);
    d.AutoLimits(Context(0));
    CVQVar data = Doc(id);
    d.Layout(&data, 0, Context(0));
    // Plot 1 .. 399 x 1 .. 199; the limits map onto 2 .. 397 and 2 .. 197.
    EXPECT_EQ(bounds[0].left, 1);
    EXPECT_EQ(bounds[0].top, 1);
    EXPECT_EQ(bounds[0].right, -2);
    EXPECT_EQ(bounds[0].bottom, -2);
    EXPECT_EQ(bounds[1].left, 1);
}

// A data of one point is a spectrum: laid out in a spectrum area it sets the
// one-dimensional bit, in the drawer and in the area; a data without any
// axis values is none.
TEST_F(DrawerMapping, AOnePointDataIsOneDimensional) {
    struct Case {
        std::vector<float> x, y;
        bool oneDim;
    };
    for (const Case& c : {Case{{500}, {3}, true}, Case{Ramp(2, 0, 1), {1, 2}, true}, Case{{500}, {3}, false}}) {
        SCOPED_TRACE(c.oneDim ? c.x.size() : 0);
        const int32_t id = NewSpectrum(c.x, c.y);
        if (!c.oneDim) Doc(id)["Matrix"]["Axis"][1]["Values"].Remove(1);
        CVQVar area = NewArea("A", {id});
        area["Style"] = static_cast<int32_t>(VQAS_ONE_DIM) ^ (c.oneDim ? static_cast<int32_t>(VQAS_ONE_DIM) : 0);
        auto d = Make(area, {0, 0, 400, 200});
        CVQVar data = Doc(id);
        d->Layout(&data, 0, Context(0));
        EXPECT_EQ((d->m_nStyle & VQAS_ONE_DIM) != 0, c.oneDim);
        EXPECT_EQ((static_cast<int32_t>(area["Style"]) & static_cast<int32_t>(VQAS_ONE_DIM)) != 0, c.oneDim);
    }
}

TEST_F(DrawerMapping, ReversedLimitsStayReversed) {
    const int32_t id = NewSpectrum(Ramp(50, 100, 2), Ramp(50, 0, 1));
    CVQVar area = NewArea("A", {id});
    area["Limits"][1][0] = 500.0;
    area["Limits"][1][1] = 10.0;
    auto d = Make(area, {0, 0, 400, 200});
    d->AutoLimits(Context(0));
    EXPECT_GT(static_cast<double>(area["Limits"][1][0]), static_cast<double>(area["Limits"][1][1]));
    EXPECT_GT(static_cast<double>(area["FullLimits"][1][0]),
              static_cast<double>(area["FullLimits"][1][1]));
    // A fixed axis with valid limits is left alone.
    area["Axis"]["Mode"] = 2;
    area["Limits"][1][0] = 7.0;
    area["Limits"][1][1] = 9.0;
    d->AutoLimits(Context(0));
    EXPECT_EQ(static_cast<double>(area["Limits"][1][0]), 7.0);
}

TEST_F(DrawerMapping, LiveCopiesKeepValidLimitsUnlessTheStateFlagAsksForNewOnes) {
    const int32_t id = NewSpectrum(Ramp(50, 100, 2), Ramp(50, 0, 1));
    const struct {
        bool live, stateFlag, recomputed;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        CVQVar area = NewArea("A", {id});
        area["Limits"][1][0] = 7.0;
        area["Limits"][1][1] = 9.0;
        Data()["Info"]["AppMode"] = c.stateFlag ? 0x20000 : 0;
        CVQStatus* ctx = Context(0);
        const uint32_t flags = ctx->m_nFlags;
        ctx->m_nFlags = c.live ? (flags | 1) : (flags & ~1u);
        Make(area, {0, 0, 400, 200})->AutoLimits(ctx);
        ctx->m_nFlags = flags;
        EXPECT_EQ(static_cast<double>(area["Limits"][1][0]) != 7.0, c.recomputed)
            << c.live << c.stateFlag;
    }
    Data()["Info"]["AppMode"] = 0;
}

TEST_F(DrawerMapping, FiveTilesTakeThreeColumnsAndAClickPicksTheTile) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(NewSpectrum());
    CVQVar area = NewArea("T", ids, VQAS_SEVERAL | VQAS_TILES);
    auto d = Make(area, {0, 0, 400, 200}, VQPF_NO_MARGINS);
    d->m_nMouseMsg = 0x201;
    d->m_ptMouse = {300, 50};
    CVQVar data = Doc(ids[0]);
    d->Layout(&data, 0, Context(0));
    EXPECT_EQ(d->m_nColumns, 3);
    EXPECT_EQ(d->m_nData, 2);
    EXPECT_EQ(static_cast<int32_t>(area["ActData"]), 2);
    // The tools that the press reaches work on the clicked data, not on the one laid out first.
    EXPECT_EQ(d->m_Data.GetID(), ids[2]);
    EXPECT_EQ(d->m_rcTile.left, 267);
    EXPECT_EQ(d->m_rcTile.right, 400);
    EXPECT_EQ(d->m_rcTile.bottom, 99);
}

TEST_F(DrawerMapping, StackingCreatesTheOverlapAndPlacesTheFirstHighest) {
    const int32_t a = NewSpectrum(), b = NewSpectrum();
    CVQVar area = NewArea("S", {a, b}, VQAS_SEVERAL);
    area["StackMode"] = 1;
    const auto [band0, band1] = StackedBands(area, a, b);
    EXPECT_EQ(static_cast<int32_t>(area["Stack"]), 50);
    EXPECT_LT(band0.bottom, band1.bottom);
    EXPECT_LT(band0.top, band1.top);
}

// Zoomed far into the values, the bands of the other stacked data move out
// of the plot on their own side and never wrap round to the other.
TEST_F(DrawerMapping, ADeepZoomPushesStackedBandsOutWithoutWrapping) {
    const int32_t a = NewSpectrum(), b = NewSpectrum();
    CVQVar area = NewArea("Z", {a, b}, VQAS_SEVERAL);
    area["Axis"]["Mode"] = 7;  // keep the limits given here
    area["StackMode"] = 1;
    area["FullLimits"][0][0] = 0.0;
    area["FullLimits"][0][1] = 1e6;
    area["Limits"][0][0] = 0.0;
    area["Limits"][0][1] = 1e-6;
    area["ActData"] = 0;
    const auto [band0, band1] = StackedBands(area, a, b);
    EXPECT_LT(band1.top, band1.bottom);
    EXPECT_GT(band1.top, band0.bottom);  // below the plot, far out
    EXPECT_GT(band1.top, 200);
}

// An image with equal scale: the axis whose values per pixel are fewer is
// widened about its centre to the other's, and image rows run downward.
// Plot 400 x 200 without margins, inset to 397 x 197 pixels from (1, 1).
TEST_F(DrawerMapping, EqualScaleWidensTheFinerAxisAndImageRowsRunDownward) {
    const struct {
        double h1, v1;              // limits 0 .. h1 across, 0 .. v1 down
        double hFrom, hTo, vFrom, vTo;
    } cases[] = {
        // 100/397 per pixel across, 50/197 down: across is widened to 100 * 19850/19700
        {100, 50, 50 - 50 * 19850.0 / 19700, 50 + 50 * 19850.0 / 19700, 0, 50},
        // 100/397 across, 10/197 down: down is widened to 10 * 100/397 * 197/10
        {100, 10, 0, 100, 5 - 50 * 197.0 / 397, 5 + 50 * 197.0 / 397},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v1);
        const int32_t id = NewMapDoc();
        CVQVar area = NewArea("E", {id}, VQAS_RASTER | VQAS_EQUAL_SCALE);
        area["Axis"]["Mode"] = 7;  // keep the limits given here
        area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 40.0;
        area["Limits"][1][0] = 0.0, area["Limits"][1][1] = c.h1;
        area["Limits"][2][0] = 0.0, area["Limits"][2][1] = c.v1;
        auto d = Make(area, {0, 0, 400, 200}, VQPF_NO_MARGINS);
        CVQVar data = Doc(id);
        d->Layout(&data, 0, Context(0));
        EXPECT_EQ(d->m_nVAxis, 2);
        EXPECT_NEAR(d->m_fHFrom, c.hFrom, 1e-9);
        EXPECT_NEAR(d->m_fHTo, c.hTo, 1e-9);
        EXPECT_NEAR(d->m_fVFrom, c.vFrom, 1e-9);
        EXPECT_NEAR(d->m_fVTo, c.vTo, 1e-9);
        // The limits before equal scaling are kept apart.
        EXPECT_EQ(d->m_fRawHTo, c.h1);
        EXPECT_EQ(d->m_fRawVTo, c.v1);
        EXPECT_EQ(d->ValueToPixel(c.hFrom, 0), 1);
        EXPECT_EQ(d->ValueToPixel(c.hTo, 0), 398);
        EXPECT_EQ(d->ValueToPixel(c.vFrom, 1), 1);  // the first row at the top
        EXPECT_EQ(d->ValueToPixel(c.vTo, 1), 198);
    }
}

// Horizontal stacking: StackH half-percent of the width, the first data
// shifted furthest right, the last not at all.
TEST_F(DrawerMapping, HorizontalStackingShiftsTheBandsByTheirShareOfTheWidth) {
    const int32_t a = NewSpectrum(), b = NewSpectrum();
    CVQVar area = NewArea("H", {a, b}, VQAS_SEVERAL);
    area["StackMode"] = 2;
    area["StackH"] = 50.0;  // a quarter of the width
    const auto [band0, band1] = StackedBands(area, a, b);
    // Plot 1 .. 399 (no margins): width 398, w2 = 99; then the one-pixel inset.
    EXPECT_EQ(band0.left, 1 + 99 + 1);
    EXPECT_EQ(band0.right, 399 - 2);
    EXPECT_EQ(band1.left, 1 + 1);
    EXPECT_EQ(band1.right, 399 - 99 - 2);
    EXPECT_EQ(band0.top, band1.top);  // no vertical stacking asked for
}

// Shifts typed far out of their range move the bands as far as the formula
// says, held inside the pixel range, and never wrap round to the other side.
TEST_F(DrawerMapping, StackShiftsFarOutOfRangeMoveTheBandsWithoutWrapping) {
    const int32_t a = NewSpectrum(), b = NewSpectrum();
    const struct {
        double stack, stackH;
    } cases[] = {{2e9, 0}, {-2e9, 0}, {50, 1e300}, {50, -1e12}, {2e9, 1e12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stack + c.stackH);
        CVQVar area = NewArea("W", {a, b}, VQAS_SEVERAL);
        area["StackMode"] = 3;
        area["Stack"] = c.stack;
        area["StackH"] = c.stackH;
        const auto [band0, band1] = StackedBands(area, a, b);
        // The first band's bottom moves up by avail - w, the second's top
        // down by it (avail - w is negative for a negative overlap); the
        // first band's left moves right by the horizontal share, the
        // second's right left by it.
        if (c.stack > 100) {
            EXPECT_LT(band0.bottom, -1000000);
            EXPECT_GT(band1.top, 1000000);
        }
        if (c.stack < 0) {
            EXPECT_GT(band0.bottom, 1000000);
            EXPECT_LT(band1.top, -1000000);
        }
        if (c.stackH > 1e6) {
            EXPECT_GT(band0.left, 1000000);
            EXPECT_LT(band1.right, -1000000);
        }
        if (c.stackH < -1e6) {
            EXPECT_LT(band0.left, -1000000);
            EXPECT_GT(band1.right, 1000000);
        }
    }
}

TEST_F(DrawerMapping, LargeAxisNumbersWidenTheLeftMargin) {
    CVQVar area = NewArea("M", {NewSpectrum()});
    area["Axis"]["Mode"] = 3;  // keep the limits given here
    area["Limits"][1][0] = 0.0;
    area["Limits"][1][1] = 10.0;
    auto leftFor = [&](double limit) {
        area["Limits"][0][0] = 0.0;
        area["Limits"][0][1] = limit;
        auto d = Make(area, {0, 0, 400, 200});
        d->m_nAxisStyle = 0x0A030333;
        CVQVar data = Doc(static_cast<int32_t>(area["Datas"][0]["ID"]));
        d->Layout(&data, 0, Context(0));
        return d->m_rcPlot.left;
    };
    const int32_t four = leftFor(4999), five = leftFor(5000), six = leftFor(50000);
    EXPECT_LT(four, five);
    EXPECT_LT(five, six);
    // Below 100 x 60 there are no margins at all.
    auto small = Make(area, {0, 0, 99, 200});
    CVQVar data = Doc(static_cast<int32_t>(area["Datas"][0]["ID"]));
    small->Layout(&data, 0, Context(0));
    EXPECT_EQ(small->m_rcPlot.left, 1);
}

// Margins that leave a plot lower than 10 pixels are given up: the plot is
// the whole tile again and the style says it has no margins; with the usual
// fonts and room for them the margins stay.
TEST_F(DrawerMapping, MarginsLeavingLessThanTenPixelsFallBackToTheTile) {
    CVQVar area = NewArea("M", {NewSpectrum()});
    CVQVar data = Doc(static_cast<int32_t>(area["Datas"][0]["ID"]));
    for (const int32_t fontWidth : {30, 0}) {
        SCOPED_TRACE(fontWidth);
        const RECT rect{0, 0, 400, fontWidth ? 70 : 200};
        for (const char* font : {"TitleFont", "LabelFont", "AxisFont"}) {
            if (fontWidth)
                area[font]["Width"] = fontWidth;
            else
                area[font].Remove(1);
        }
        auto d = Make(area, rect);
        d->m_nAxisStyle = 0x0A030333;
        d->Layout(&data, 0, Context(0));
        const RECT& p = d->m_rcPlot;
        if (fontWidth) {
            EXPECT_TRUE(d->m_nStyle & VQAS_NO_MARGINS);
            EXPECT_EQ(std::make_tuple(p.left, p.top, p.right, p.bottom), std::make_tuple(0, 0, 400, 70));
        } else {
            EXPECT_FALSE(d->m_nStyle & VQAS_NO_MARGINS);
            EXPECT_GT(p.top, 0);
            EXPECT_GT(p.left, 0);
            EXPECT_GE(p.bottom - p.top, 10);
        }
    }
}

TEST_F(DrawerMapping, AxisSpanGivesPointsTwoPixelsApart) {
    const int32_t id = NewSpectrum(Ramp(50, 100, 2), Ramp(50, 0, 1));
    CVQVar area = NewArea("A", {id});
    auto d = Make(area, {0, 0, 400, 200});
    d->m_rcPlot = {10, 0, 110, 100};
    d->m_fX0 = -90, d->m_fKx = 1;  // x = 100 .. 198 on pixels 10 .. 108
    CVQVar data = Doc(id);
    POINT* points = nullptr;
    int32_t count = 0;
    EXPECT_EQ(d->AxisSpan(&data, &points, &count), count);
    ASSERT_GT(count, 10);
    EXPECT_EQ(points[0].x, 10);
    for (int32_t i = 1; i < count; ++i) EXPECT_EQ(points[i].x - points[i - 1].x, 2);
    d->m_fX0 = 1000;  // the data lies right of the plot
    EXPECT_LE(d->AxisSpan(&data, nullptr, nullptr), 1);
}

TEST_F(DrawerMapping, AxisSpanOfADataFarOutsideThePlotHasAtMostOnePoint) {
    const int32_t id = NewSpectrum(Ramp(50, 100, 2), Ramp(50, 0, 1));
    CVQVar area = NewArea("A", {id});
    auto d = Make(area, {0, 0, 400, 200});
    CVQVar data = Doc(id);
    d->m_fKx = 1;
    // Far left and far right of the plot, the data's pixels saturate; the
    // span from there to the plot's far edge must not wrap into a count.
    struct Case {
        RECT plot;
        double x0;
    } cases[] = {{{2147483000, 0, 2147483100, 100}, -1e12},
                 {{-2147483100, 0, -2147483000, 100}, 1e12},
                 {{10, 0, 110, 100}, -1e12}};
    for (const Case& c : cases) {
        d->m_rcPlot = c.plot;
        d->m_fX0 = c.x0;
        EXPECT_LE(d->AxisSpan(&data, nullptr, nullptr), 1) << c.plot.left;
    }
}

TEST_F(DrawerMapping, NeedsRepaintMarksStalePicturesUnlessPrinting) {
    CVQVar area = NewArea("A", {NewSpectrum(), NewSpectrum()});
    const HWND hidden = Show(area);
    kestrola::ui::ShowWindow(hidden, SW_HIDE);
    for (uint32_t paint : {1u, 2u, 4u}) {
        CVQVar a = area;
        RECT r{0, 0, 400, 200};
        CVQDrawer d(Context(0), &a, picture.dc(), 0, &r, paint, hidden, 0, 1.0, nullptr);
        EXPECT_FALSE(d.NeedsRepaint(Context(0))) << paint;
    }
    CVQVar a = area;
    RECT r{0, 0, 400, 200};
    CVQDrawer shown(Context(0), &a, picture.dc(), 0, &r, 0, 0, 0, 1.0, nullptr);
    EXPECT_FALSE(shown.NeedsRepaint(Context(0)));
    area["ActData"] = 1;  // the user picked another item meanwhile
    EXPECT_TRUE(shown.NeedsRepaint(Context(0)));
    area["ActData"] = 0;
    EXPECT_TRUE(shown.NeedsRepaint(Context(0)));  // the mark stays
    CVQDrawer onHidden(Context(0), &a, picture.dc(), 0, &r, 0, hidden, 0, 1.0, nullptr);
    // While the colour map reads its limits the check is off and marks nothing.
    onHidden.m_bRepaintCheck = 0;
    EXPECT_FALSE(onHidden.NeedsRepaint(Context(0)));
    EXPECT_FALSE(onHidden.m_nPaint & VQPF_STALE);
    onHidden.m_bRepaintCheck = 1;
    EXPECT_TRUE(onHidden.NeedsRepaint(Context(0)));
}

}  // namespace
