// Maps drawn cell by cell, pixel for pixel as their stored pictures: maps
// smaller and larger than the plot, zoomed into, beside it and reversed, on
// a linear and a logarithmic colour axis, and a byte image. The pictures in
// data/cells are kept to catch any change in a single pixel; a wanted change
// renews them with KESTROLA_RENEW_PICTURES.
#include <cmath>
#include <string>

#include "app/view/painter/tests/painter_test_support.h"

namespace {

using namespace painter_test;

class MapCells : public PainterFixture {};

TEST_F(MapCells, CellPicturesArePixelForPixelTheStoredOnes) {
    struct Case {
        const char* name;
        int32_t nx, ny, width, height;
        double x0, x1, y0, y1;  // shown positions; x0 == x1: the whole map
        bool logColours = false;
        bool bytes = false;
    };
    const Case cases[] = {
        {"tiny", 7, 5, 160, 120, 0, 0, 0, 0},
        {"small", 64, 48, 230, 170, 0, 0, 0, 0},
        {"larger_than_plot", 512, 512, 230, 170, 0, 0, 0, 0},
        {"wide", 2000, 40, 230, 170, 0, 0, 0, 0},
        {"zoomed_in", 512, 512, 230, 170, 100.3, 141.7, 200.2, 231.9},
        {"beside_the_map", 64, 48, 230, 170, -10, 80, -5, 30},
        {"reversed", 64, 48, 230, 170, 63, 0, 47, 0},
        {"log_colours", 64, 48, 230, 170, 0, 0, 0, 0, true},
        {"byte_image", 64, 48, 230, 170, 0, 0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        NewMap(5000, c.nx, c.ny, [&c](int32_t col, int32_t row) {
            const float v = static_cast<float>(std::sin(col * 9.0 / c.nx) *
                                                   std::cos(row * 7.0 / c.ny) * 400 +
                                               500 + (col * 13 + row * 7) % 17);
            return c.bytes ? std::fmod(v, 300.0f) : v;
        });
        CVQVar area = NewArea("Map", VQAS_RASTER | VQ_PALETTE_JET, {5000}, {0x30A0FF});
        area["Axis"]["Style"] = 0;
        if (c.logColours) area["Axis"]["Style"] = static_cast<int32_t>(VQAX_LOG_Y);
        if (c.bytes || c.x0 != c.x1) {
            area["Axis"]["Mode"] = 7;  // every limit as set
            area["Limits"][0][0] = c.bytes ? 0.0 : 90.0;
            area["Limits"][0][1] = c.bytes ? 255.0 : 930.0;
            const bool whole = c.x0 == c.x1;
            area["Limits"][1][0] = whole ? 0.0 : c.x0;
            area["Limits"][1][1] = whole ? c.nx - 1.0 : c.x1;
            area["Limits"][2][0] = whole ? 0.0 : c.y0;
            area["Limits"][2][1] = whole ? c.ny - 1.0 : c.y1;
        }
        Picture picture(c.width, c.height);
        Paint(area, picture);
        const std::string name = std::string("cells_") + c.name;
        ui::SaveBitmapFile(picture.bitmap, (OutputFolder() / ("painter_" + name + ".png")).string());
        const std::filesystem::path reference = ReferenceFolder() / "cells" / (name + ".png");
        if (std::getenv("KESTROLA_RENEW_PICTURES")) {
            std::filesystem::create_directories(reference.parent_path());
            ASSERT_TRUE(ui::SaveBitmapFile(picture.bitmap, reference.string()));
            continue;
        }
        const HBITMAP stored = ui::LoadBitmapFile(reference.string());
        ASSERT_NE(stored, 0u) << "no reference picture " << reference;
        Picture expected(c.width, c.height);
        expected.CopyFrom(stored);
        ui::DeleteObject(stored);
        int32_t differing = 0, coloured = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                differing += (picture.At(x, y) & 0xFFFFFF) != (expected.At(x, y) & 0xFFFFFF);
                coloured += (picture.At(x, y) & 0xFFFFFF) != 0xFFFFFF;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(coloured, c.width * c.height / 4);  // the map is there
    }
}

}  // namespace
