// Views of maps beyond the flat picture: cursor profiles in place of the
// axes, iso-lines and the kept raster of a turning 3-D view, and the export
// of a raster picture into a caller's record.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/view/painter/tests/painter_test_support.h"
#include "platform/os/testing/address_space_limit.h"

using namespace painter_test;

class PainterViews : public PainterFixture {
protected:
    // A raster area of map 5000 with its profile cursor at (x, y).
    CVQVar ProfileArea(double x, double y) {
        CVQVar area = NewArea("Profiles", VQAS_RASTER, {5000});
        area["Axis"]["Style"] = 0x30307F7;
        area["Cursor"] = 5555;
        area["CursorTool"] = "Cursor";
        area["ActTool"] = "Cursor";
        const CVQVar cursor = Data()["Cursors"][5555];
        cursor["ActIndex"] = 12;
        const CVQVar values = cursor["Values"][12];
        values[static_cast<int32_t>(GetHash("X"))][0] = x;
        values[static_cast<int32_t>(GetHash("Y"))][0] = y;
        return area;
    }
};

TEST_F(PainterViews, ProfileCursorDrawsTheRowAndColumnThroughItsPoint) {
    NewMap(5000, 4, 3, [](int32_t c, int32_t r) { return float(10 * r + c); });
    CVQVar area = ProfileArea(1.2, 0.9);
    Picture picture(240, 180);
    Paint(area, picture);
    EXPECT_EQ(painter->m_ProfileRow, (std::vector<float>{10, 11, 12, 13}));
    EXPECT_EQ(painter->m_ProfileColumn, (std::vector<float>{1, 11, 21}));

    const CVQVar point = Data()["Cursors"][5555]["Values"][12];
    point[static_cast<int32_t>(GetHash("X"))][0] = 2.6;  // another column
    Picture moved(240, 180);
    Paint(area, moved);
    EXPECT_EQ(painter->m_ProfileColumn, (std::vector<float>{3, 13, 23}));

    // The row grows up from the cell's bottom below the plot; no axis numbers are drawn.
    auto drawer = LaidOut(area, moved);
    const RECT plot = drawer->m_rcPlot, tile = drawer->m_rcTile;
    int32_t below = 0;
    for (int32_t y = plot.bottom + 3; y < tile.bottom; ++y)
        for (int32_t x = plot.left; x < plot.right; ++x) below += moved.At(x, y) != 0xFFFFFF;
    EXPECT_GT(below, 10);
}

// A pixel that is no number is left out of a profile; the other points of
// its row are still drawn, scaled on their own range.
TEST_F(PainterViews, AProfileThroughAPixelThatIsNoNumberDrawsTheOtherPoints) {
    NewMap(5000, 8, 3, [](int32_t c, int32_t r) {
        return r == 1 && c == 0 ? std::numeric_limits<float>::quiet_NaN() : float(10 * r + c);
    });
    CVQVar area = ProfileArea(4.0, 1.0);
    Picture picture(240, 180);
    Paint(area, picture);
    ASSERT_EQ(painter->m_ProfileRow.size(), 8u);
    EXPECT_TRUE(std::isnan(painter->m_ProfileRow[0]));
    auto drawer = LaidOut(area, picture);
    const RECT plot = drawer->m_rcPlot, tile = drawer->m_rcTile;
    // The row's points 1 to 7 rise from the cell's bottom to the plot's.
    int32_t lowest = plot.bottom, highest = tile.bottom, below = 0;
    for (int32_t y = plot.bottom + 1; y < tile.bottom; ++y)
        for (int32_t x = plot.left; x < plot.right; ++x)
            if (picture.At(x, y) != 0xFFFFFF) {
                ++below;
                lowest = std::max(lowest, y);
                highest = std::min(highest, y);
            }
    EXPECT_GT(below, 10);
    EXPECT_GE(lowest, tile.bottom - 4);
    EXPECT_LE(highest, plot.bottom + 4);
}

// Profiles are read from a float matrix only: a grey or colour picture has
// no profile, and the profiles kept from the float map stay as they were.
TEST_F(PainterViews, ProfilesOfAPictureThatIsNoFloatMatrixFail) {
    NewMap(5000, 4, 3, [](int32_t c, int32_t r) { return float(10 * r + c); });
    CVQVar area = ProfileArea(1.2, 0.9);
    Picture picture(240, 180);
    Paint(area, picture);
    ASSERT_EQ(painter->m_ProfileRow, (std::vector<float>{10, 11, 12, 13}));
    const CVQVar values = Item(5000)["Matrix"]["Axis"][0]["Values"];
    struct Case {
        int32_t kind;
        int32_t bytesPerPixel;
    };
    for (const Case c : {Case{VQ_GRAY, 1}, Case{VQ_RGB, 3}}) {
        SetPixels(values, c.kind, 12, std::vector<uint8_t>(12 * c.bytesPerPixel, 200));
        auto drawer = LaidOut(area, picture);
        CVQVar data = Item(5000);
        CVQVar cursor = Data()["Cursors"][5555];
        EXPECT_EQ(painter->PaintProfiles(&data, drawer.get(), &cursor, Ctx()), E_FAIL) << c.kind;
        EXPECT_EQ(painter->m_ProfileRow, (std::vector<float>{10, 11, 12, 13})) << c.kind;
    }
}

TEST_F(PainterViews, IsoLinesKeepTheBoundariesBetweenBands) {
    NewMap(5000, 8, 8, [](int32_t c, int32_t) { return c < 4 ? 40.0f : 200.0f; });
    CVQVar area = NewArea("Iso", VQAS_3D, {5000});
    area["3D"]["Mode"] = 5;
    area["Axis"]["Mode"] = 1;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    Picture picture(120, 120);
    auto drawer = LaidOut(area, picture);
    const RECT plot = drawer->m_rcPlot;
    const int32_t W = plot.right - plot.left, H = plot.bottom - plot.top;
    std::vector<float> raster(static_cast<size_t>(W) * H, 0.0f);
    CVQVar data = Item(5000);
    ASSERT_EQ(painter->RasterizeRelief(&data, drawer.get(), 0, plot, raster.data(), 1, W, H, W, 0,
                                       false, Ctx()),
              S_OK);
    int32_t boundary = -1;  // the first column that shows the upper band
    for (int32_t x = 0; x < W && boundary < 0; ++x)
        if (raster[static_cast<size_t>(H / 2) * W + x] == 192) boundary = x;
    ASSERT_GT(boundary, 2);
    const float* middle = &raster[static_cast<size_t>(H / 2) * W];
    EXPECT_EQ(middle[boundary - 1], 32);  // both sides of the boundary survive
    EXPECT_EQ(middle[boundary], 192);
    EXPECT_EQ(middle[boundary / 2], 0);  // inside a band nothing is left
    EXPECT_EQ(middle[(boundary + W) / 2], 0);
    int32_t left = 0;  // the data's first column: its neighbours outside are empty
    while (left < W && middle[left] == 0) ++left;
    ASSERT_LT(left, boundary / 2);
    EXPECT_EQ(middle[left], 32);
}

// The cell-by-cell relief in its display modes, counted per pixel row of
// the raster: a surface fills every row of the data; points keep the middle
// row of each data line and in it the middle column of each data column;
// columns keep the middle columns in every row; rows keep the middle rows
// whole; a grid keeps the middle rows whole and the middle columns elsewhere.
TEST_F(PainterViews, ReliefDisplayModesKeepTheirRowsAndColumnsOfEachCell) {
    constexpr int32_t nx = 4, ny = 4;
    NewMap(5000, nx, ny, [](int32_t c, int32_t r) { return float(10 + 20 * c + 50 * r); });
    CVQVar area = NewArea("Modes", VQAS_3D, {5000});
    area["Axis"]["Mode"] = 1;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 255.0;
    Picture picture(160, 160);
    auto drawer = LaidOut(area, picture);
    const RECT plot = drawer->m_rcPlot;
    const int32_t W = plot.right - plot.left, H = plot.bottom - plot.top;
    CVQVar data = Item(5000);
    // Per mode: rows written whole (wider than one pixel per data column),
    // rows with one pixel per data column, rows with any pixel.
    struct Rows {
        int32_t whole = 0, middles = 0, any = 0;
    };
    auto rowsOf = [&](int32_t mode) {
        area["3D"]["Mode"] = mode;
        std::vector<float> raster(static_cast<size_t>(W) * H, 0.0f);
        EXPECT_EQ(painter->RasterizeRelief(&data, drawer.get(), 0, plot, raster.data(), 1, W, H, W,
                                           0, false, Ctx()),
                  S_OK);
        Rows rows;
        int32_t span = 0;  // the columns the data covers
        for (int32_t y = 0; y < H; ++y) {
            int32_t n = 0;
            for (int32_t x = 0; x < W; ++x) n += raster[static_cast<size_t>(y) * W + x] != 0;
            span = std::max(span, n);
            rows.any += n > 0;
            rows.middles += n == nx;
        }
        for (int32_t y = 0; y < H; ++y) {
            int32_t n = 0;
            for (int32_t x = 0; x < W; ++x) n += raster[static_cast<size_t>(y) * W + x] != 0;
            rows.whole += n == span && span > nx;
        }
        return rows;
    };
    const Rows surface = rowsOf(0);
    ASSERT_GT(surface.any, 4 * ny);
    EXPECT_EQ(surface.whole, surface.any);
    const struct {
        int32_t mode;
        int32_t whole, middles, any;
    } cases[] = {
        {1, 0, ny, ny},
        {2, 0, surface.any, surface.any},
        {3, ny, 0, ny},
        {4, ny, surface.any - ny, surface.any},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const Rows got = rowsOf(c.mode);
        EXPECT_EQ(got.any, c.any);
        EXPECT_EQ(got.middles, c.middles);
        EXPECT_EQ(got.whole, c.whole);
    }
}

// A map with holes (values that are not numbers) once left such values in
// the interpolated relief and its slopes, from which the heights and the
// shade were converted to integers without a defined result.
TEST_F(PainterViews, AShadedReliefOfAMapWithHolesKeepsItsHeightsAndShadesInRange) {
    const float hole = std::numeric_limits<float>::quiet_NaN();
    NewMap(5000, 12, 10, [&](int32_t c, int32_t r) {
        return (c == 5 && r == 4) || (c == 8 && r == 7) ? hole : float(c * 10 + r * 5);
    });
    CVQVar area = NewArea("Holes", VQAS_3D, {5000});
    area["ImageMode"] = 3;
    area["3D"]["Mask"] = 8;
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 170.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 11.0;
    area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 9.0;
    Picture picture(160, 140);
    auto drawer = LaidOut(area, picture);
    const RECT plot = drawer->m_rcPlot;
    const int32_t W = plot.right - plot.left, H = plot.bottom - plot.top;
    const size_t pixels = static_cast<size_t>(W) * H;
    std::vector<float> raster(3 * pixels, 0.0f);
    CVQVar data = Item(5000);
    ASSERT_EQ(painter->RasterizeRelief(&data, drawer.get(), 3, plot, raster.data(), 1, W, H, W, 0,
                                       true, Ctx()),
              S_OK);
    int32_t heights = 0;
    for (size_t i = 0; i < pixels; ++i) {
        ASSERT_TRUE(raster[i] == 0 || (raster[i] >= 1 && raster[i] <= 255))
            << i << " " << raster[i];
        heights += raster[i] != 0;
    }
    ASSERT_GT(heights, static_cast<int32_t>(pixels / 2));

    std::vector<uint8_t> index(pixels, 0), shade(pixels, 0);
    painter->ProjectRelief(&data, drawer.get(), plot, index.data(), W, H, W, raster.data(),
                           shade.data(), nullptr, nullptr, 0, false);
    int32_t drawn = 0;
    for (size_t q = 0; q < pixels; ++q) {
        if (!index[q]) continue;
        ++drawn;
        ASSERT_GE(shade[q], 1) << "a drawn pixel of a shaded relief has a shade, " << q;
    }
    EXPECT_GT(drawn, 100);
}

// The whole 3-D paint of a map with holes, shaded with lights that are no
// number or past any range, and interpolated or cell by cell: every pixel of
// the picture comes from defined values.
TEST_F(PainterViews, AShadedReliefWithHolesAndNonsenseLightsPaintsInRange) {
    const float hole = std::numeric_limits<float>::quiet_NaN();
    NewMap(5000, 12, 10, [&](int32_t c, int32_t r) {
        return (c == 5 && r == 4) || (c == 8 && r == 7) ? hole : float(c * 10 + r * 5);
    });
    CVQVar area = NewArea("Lights", VQAS_3D, {5000}, {0xFFFFFF});
    area["3D"]["Mask"] = 8 | 4;
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 170.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 11.0;
    area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 9.0;
    for (const double light : {std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 40.0})
        for (const int32_t imageMode : {0, 3}) {
            area["3D"]["Light"] = light;
            area["ImageMode"] = imageMode;
            Picture picture(160, 140);
            auto drawer = LaidOut(area, picture);
            CVQVar data = Item(5000);
            EXPECT_EQ(painter->PaintMaps(&data, drawer.get(), Ctx()), S_OK);
            EXPECT_GT(picture.Count([](uint32_t p) { return p != 0xFFFFFF; }), 100)
                << light << " " << imageMode;
        }
}

// A relief whose columns reach far past the picture (a height zoom past any
// range, as a damaged area may hold) draws the part inside it, the rows
// outside neither walked one by one nor overflowing the column arithmetic.
TEST_F(PainterViews, AReliefWithColumnsFarPastThePictureDrawsThePartInside) {
    NewMap(5000, 12, 10, [](int32_t c, int32_t r) { return float(c * 10 + r * 5 + 20); });
    CVQVar area = NewArea("Tall", VQAS_3D, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 170.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 11.0;
    area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 9.0;
    area["3D"]["Mask"] = 2 | 8;
    for (const double zoom : {1e12, -1e12}) {
        area["3D"]["ZoomZ"] = zoom;
        Picture picture(160, 140);
        auto drawer = LaidOut(area, picture);
        const RECT plot = drawer->m_rcPlot;
        const int32_t W = plot.right - plot.left, H = plot.bottom - plot.top;
        const size_t pixels = static_cast<size_t>(W) * H;
        std::vector<float> raster(3 * pixels, 0.0f);
        CVQVar data = Item(5000);
        ASSERT_EQ(painter->RasterizeRelief(&data, drawer.get(), 0, plot, raster.data(), 1, W, H, W,
                                           0, true, Ctx()),
                  S_OK);
        std::vector<uint8_t> index(pixels, 0), shade(pixels, 0);
        EXPECT_EQ(painter->ProjectRelief(&data, drawer.get(), plot, index.data(), W, H, W,
                                         raster.data(), shade.data(), nullptr, nullptr, 0, false),
                  S_OK);
        const auto drawn = std::count_if(index.begin(), index.end(), [](uint8_t v) { return v; });
        EXPECT_GT(drawn, static_cast<long>(pixels / 4)) << zoom;
    }
}

// Zoomed so far into the rows that most cells lie billions of pixels past the
// picture on either side: the points and rows modes find each cell's middle
// without overflowing, and leave out every row whose middle is not inside.
TEST_F(PainterViews, ReliefRowsWhoseMiddlesLieFarPastThePictureAreLeftOut) {
    NewMap(5000, 12, 10, [](int32_t c, int32_t r) { return float(c * 10 + r * 5 + 20); });
    CVQVar area = NewArea("Rows", VQAS_3D, {5000});
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 170.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 11.0;
    for (const int32_t mode : {1, 3})
        for (const double low : {4.5, 4.5 - 3e-7}) {
            area["3D"]["Mode"] = mode;
            area["Limits"][2][0] = low, area["Limits"][2][1] = low + 3e-7;
            Picture picture(160, 140);
            auto drawer = LaidOut(area, picture);
            const RECT plot = drawer->m_rcPlot;
            const int32_t W = plot.right - plot.left, H = plot.bottom - plot.top;
            std::vector<float> raster(3 * static_cast<size_t>(W) * H, 0.0f);
            CVQVar data = Item(5000);
            EXPECT_EQ(painter->RasterizeRelief(&data, drawer.get(), 0, plot, raster.data(), 1, W,
                                               H, W, 0, true, Ctx()),
                      S_OK)
                << mode << " " << low;
            const auto drawn = std::count_if(raster.begin(), raster.begin() + W * H,
                                             [](float v) { return v != 0.0f; });
            EXPECT_EQ(drawn, 0) << mode << " " << low;
        }
}

// Zoomed far into a map, one data line's cell spans many times the plot's
// height: the interpolated raster fills the rows inside the plot and walks
// no others.
TEST_F(PainterViews, AnInterpolatedReliefZoomedFarInFillsThePlot) {
    NewMap(5000, 200, 10, [](int32_t c, int32_t r) { return float(c + r * 5 + 20); });
    CVQVar area = NewArea("Near", VQAS_3D, {5000});
    area["ImageMode"] = 3;
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 170.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 199.0;
    area["Limits"][2][0] = 4.2, area["Limits"][2][1] = 4.2 + 3e-7;
    Picture picture(160, 140);
    auto drawer = LaidOut(area, picture);
    const RECT plot = drawer->m_rcPlot;
    const int32_t W = plot.right - plot.left, H = plot.bottom - plot.top;
    const size_t pixels = static_cast<size_t>(W) * H;
    std::vector<float> raster(3 * pixels, 0.0f);
    CVQVar data = Item(5000);
    ASSERT_EQ(painter->RasterizeRelief(&data, drawer.get(), 3, plot, raster.data(), 1, W, H, W, 0,
                                       true, Ctx()),
              S_OK);
    int32_t heights = 0;
    for (size_t i = 0; i < pixels; ++i) {
        ASSERT_TRUE(raster[i] == 0 || (raster[i] >= 1 && raster[i] <= 255)) << i;
        heights += raster[i] != 0;
    }
    EXPECT_GT(heights, static_cast<int32_t>(pixels / 2));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A shaded, interpolated relief needs a raster of three planes (heights and
// both slopes). When that raster cannot be had, the map is left undrawn:
// neither the one-plane raster of the paint before nor memory past its end
// is projected.
TEST_F(PainterViews, AReliefWhoseRasterCannotGrowIsLeftUndrawn) {
    NewMap(5000, 40, 40, [](int32_t c, int32_t r) { return float((c - 20) * (c - 20) + r * r); });
    CVQVar area = NewArea("Grow", VQAS_3D, {5000}, {0xFFFFFF});
    area["3D"]["Mask"] = 8;  // shaded
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 2000.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 39.0;
    area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 39.0;
    auto drawn = [](const Picture& p) { return p.Count([](uint32_t v) { return v != 0xFFFFFF; }); };
    auto paint = [&](Picture& picture, bool tight) {
        auto drawer = LaidOut(area, picture);
        CVQVar data = Item(5000);
        if (!tight) {
            painter->PaintMaps(&data, drawer.get(), Ctx());
            return true;
        }
        // room for the paint's own small buffers, not for three planes
        const kestrola::testing::AddressSpaceLimit limit(24u << 20);
        painter->PaintMaps(&data, drawer.get(), Ctx());
        return limit.ok();
    };
    Picture first(2400, 2000);
    ASSERT_TRUE(paint(first, false));  // heights only: a one-plane raster
    ASSERT_GT(drawn(first), 1000);
    const size_t pixels = painter->m_Relief.size();
    area["ImageMode"] = 3;  // interpolated: three planes
    Picture second(2400, 2000);
    if (!paint(second, true)) GTEST_SKIP() << "the address space cannot be limited here";
    ASSERT_EQ(painter->m_Relief.size(), pixels) << "the raster grew after all";
    EXPECT_EQ(drawn(second), 0);
}
#endif

TEST_F(PainterViews, TurningTheViewProjectsTheKeptRasterAgain) {
    NewMap(5000, 20, 20, [](int32_t c, int32_t r) { return float((c - 10) * (c - 10) + r * r); });
    CVQVar area = NewArea("Turn", VQAS_3D, {5000}, {0xFFFFFF});
    area["ActTool"] = "3D";
    area["Axis"]["Mode"] = 7;
    area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 500.0;
    area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 19.0;
    area["Limits"][2][0] = 0.0, area["Limits"][2][1] = 19.0;
    auto paint = [&](bool turning) {
        auto picture = std::make_unique<Picture>(200, 160);
        auto drawer = LaidOut(area, *picture);
        if (turning) drawer->m_nLimitsMsg = WM_MOUSEMOVE;
        CVQVar data = Item(5000);
        painter->PaintMaps(&data, drawer.get(), Ctx());
        return picture;
    };
    auto drawn = [](const Picture& p) { return p.Count([](uint32_t v) { return v != 0xFFFFFF; }); };
    paint(false);                    // the picture size is known from here on
    const auto first = paint(true);  // the first paint of a turn computes everything
    ASSERT_GT(drawn(*first), 500);
    EXPECT_EQ(painter->m_nReuse, 1);
    Item(5000)["Matrix"]["Axis"][0]["Values"].Remove(1);  // the map goes away
    const auto turned = paint(true);  // ... the kept raster is projected again, coarsely
    EXPECT_GT(drawn(*turned), 100);
    EXPECT_EQ(painter->m_nReuse, 2);
    const auto still = paint(false);  // a paint that is no turn computes afresh
    EXPECT_EQ(painter->m_nReuse, 0);
    EXPECT_EQ(drawn(*still), 0);
}

namespace {

int32_t CountCalls(void* counter, intptr_t, intptr_t, CVQStatus*) {
    ++*static_cast<int32_t*>(counter);
    return 0;
}

}  // namespace

TEST_F(PainterViews, ExportCopiesAtMostTheRecordsCapacityAndCallsNoImageHooks) {
    int32_t imageHooks = 0;
    root->Host().RegisterHook("PaintImage", &CountCalls, &imageHooks, 0, VQH_PAINT, nullptr);
    NewMap(5000, 16, 12, [](int32_t c, int32_t r) { return float(c * r); });
    CVQVar area = NewArea("Export", VQAS_RASTER, {5000});
    Picture picture(120, 90);
    Paint(area, picture);
    EXPECT_EQ(imageHooks, 1);

    std::vector<uint8_t> bits(4000, 0xEE);
    VQBitmapRecord record;
    record.bmHeight = 10, record.bmWidthBytes = 300;  // room for 3,000 bytes
    record.bmBits = bits.data();
    RECT rect{0, 0, 120, 90};
    areas->PaintArea(&area, picture.dc, 0, &rect, Ctx(), VQPF_NO_MARGINS, 1.0,
                     reinterpret_cast<RECT*>(&record));
    EXPECT_EQ(imageHooks, 1);
    EXPECT_EQ(record.bmBitsPixel, 24);
    EXPECT_GT(record.bmWidth, 100);
    EXPECT_EQ(record.bmWidthBytes, (record.bmWidth * 3 + 3) & ~3);
    EXPECT_GT(record.bmHeight * record.bmWidthBytes, 3000);
    // The picture came in up to the capacity, and no further.
    EXPECT_LT(std::count(bits.begin(), bits.begin() + 3000, 0xEE), 3000);
    for (size_t i = 3000; i < bits.size(); ++i) ASSERT_EQ(bits[i], 0xEE) << i;
}

// The projection on a raster of its own: points on the outermost rows and
// columns are never drawn, a point of the points mode (no interpolation) is
// a plus sign of five pixels, and a light of -100 shades every drawn pixel
// with the neutral 128.
TEST_F(PainterViews, ProjectedPointsSkipTheBorderDrawPlusSignsAndNeutralLightShadesEvenly) {
    NewMap(5000, 12, 10, [](int32_t c, int32_t r) { return float(c + r); });
    CVQVar area = NewArea("Own", VQAS_3D, {5000});
    area["Axis"]["Mode"] = 7;
    Picture picture(160, 140);
    auto drawer = LaidOut(area, picture);
    const RECT plot = drawer->m_rcPlot;
    const int32_t W = plot.right - plot.left, H = plot.bottom - plot.top;
    const size_t pixels = static_cast<size_t>(W) * H;
    CVQVar data = Item(5000);
    auto count = [](const std::vector<uint8_t>& v) {
        return std::count_if(v.begin(), v.end(), [](uint8_t b) { return b != 0; });
    };

    area["3D"]["Mode"] = 1;
    std::vector<float> border(3 * pixels, 0.0f);
    for (int32_t x = 0; x < W; ++x) border[x] = border[static_cast<size_t>(H - 1) * W + x] = 200;
    for (int32_t y = 0; y < H; ++y)
        border[static_cast<size_t>(y) * W] = border[static_cast<size_t>(y) * W + W - 1] = 200;
    std::vector<uint8_t> index(pixels, 0);
    painter->ProjectRelief(&data, drawer.get(), plot, index.data(), W, H, W, border.data(),
                           nullptr, nullptr, nullptr, 0, false);
    EXPECT_EQ(count(index), 0);

    std::vector<float> one(3 * pixels, 0.0f);
    const int32_t row = H / 2, col = W / 2;
    one[static_cast<size_t>(row) * W + col] = 200;
    std::fill(index.begin(), index.end(), 0);
    painter->ProjectRelief(&data, drawer.get(), plot, index.data(), W, H, W, one.data(), nullptr,
                           nullptr, nullptr, 0, false);
    int32_t tx = 0, ty = 0;
    drawer->Project3D(double(col) / (W - 1), double(row) / (H - 1), 200 / 255.0, &tx, &ty, nullptr,
                      0);
    tx -= plot.left, ty -= plot.top;
    ASSERT_TRUE(tx > 1 && tx < W - 2 && ty > 1 && ty < H - 2);
    const size_t top = static_cast<size_t>(ty) * W + tx;
    EXPECT_EQ(index[top], 200);
    for (const size_t q : {top - 1, top + 1, top - W, top + W}) EXPECT_EQ(index[q], 200) << q;

    area["3D"]["Mode"] = 0;
    area["3D"]["Light"] = -100.0;
    std::vector<float> slope(3 * pixels, 0.0f);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            slope[static_cast<size_t>(y) * W + x] = 1.0f + float(x + y) * 250.0f / float(W + H);
    std::fill(index.begin(), index.end(), 0);
    std::vector<uint8_t> shade(pixels, 0);
    painter->ProjectRelief(&data, drawer.get(), plot, index.data(), W, H, W, slope.data(),
                           shade.data(), nullptr, nullptr, 0, false);
    EXPECT_GT(count(shade), 500);
    for (size_t q = 0; q < pixels; ++q)
        if (shade[q]) {
            ASSERT_EQ(shade[q], 128) << q;
        }
}
