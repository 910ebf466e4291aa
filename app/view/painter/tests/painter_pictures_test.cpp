// Off-screen renders of fixture scenes through the graph areas and the
// painter's layers, compared with the reference pictures in tests/data, and
// one sheet of all of them under the build folder for a person to look at.
#include <cmath>
#include <cstring>

#include "app/view/painter/tests/painter_test_support.h"
#include "platform/os/text.h"

using namespace painter_test;

namespace {

// Axes with their numbers and titles, grids of both axes.
constexpr int32_t kAxesAndTitles = 0x30307F7;

double Peak(double x, double centre, double width, double height) {
    const double d = (x - centre) / width;
    return height / (1 + d * d);
}

// A Raman-like spectrum: a few Lorentzian bands on a sloping background.
std::vector<float> RamanBands(const std::vector<float>& x, double scale, double shift) {
    std::vector<float> y;
    for (float v : x)
        y.push_back(static_cast<float>(
            scale * (Peak(v, 520 + shift, 8, 900) + Peak(v, 1001 + shift, 12, 420) +
                     Peak(v, 1450 + shift, 30, 260) + 60 + 0.03 * (1800 - v))));
    return y;
}

float Bumps(int32_t c, int32_t r, int32_t nx, int32_t ny) {
    const double x = c / double(nx - 1), y = r / double(ny - 1);
    const double a = std::exp(-(std::pow(x - 0.3, 2) + std::pow(y - 0.35, 2)) / 0.02);
    const double b = std::exp(-(std::pow(x - 0.7, 2) + std::pow(y - 0.65, 2)) / 0.05);
    return static_cast<float>(1000 * a + 600 * b + 100 * x);
}

}  // namespace

class PainterPictures : public PainterFixture {
public:
    struct Scene {
        const char* name;
        int32_t width, height;
        void (PainterPictures::*build)(Picture&);
    };
    static const std::vector<Scene>& Scenes();

    void SpectrumWithAxes(Picture& picture) {
        const std::vector<float> x = Ramp(400, 100, 4.25f);
        NewSpectrum(5000, x, RamanBands(x, 1, 0));
        CVQVar area = NewArea("Spectrum", 0, {5000}, {0xB04010});
        area["Axis"]["Style"] = kAxesAndTitles;
        area["Datas"][0]["Pen"]["Width"] = 2;
        Paint(area, picture);
    }

    void StackedCurves(Picture& picture) {
        const std::vector<float> x = Ramp(300, 200, 5);
        for (int32_t i = 0; i < 4; ++i)
            NewSpectrum(5000 + i, x, RamanBands(x, 1 + 0.3 * i, 15 * i));
        CVQVar area = NewArea("Stack", VQAS_SEVERAL, {5000, 5001, 5002, 5003},
                              {0x0000C0, 0x008000, 0xC00000, 0x008080});
        area["Axis"]["Style"] = kAxesAndTitles;
        area["StackMode"] = 1;
        area["Stack"] = 30;
        Paint(area, picture);
    }

    void MapOfPalette(Picture& picture, uint32_t kind) {
        NewMap(5000, 40, 30, [](int32_t c, int32_t r) { return Bumps(c, r, 40, 30); });
        CVQVar area = NewArea("Map", VQAS_RASTER | kind, {5000}, {0x30A0FF});
        area["Axis"]["Style"] = 0x3000FFF;  // axes, numbers, titles, colour bar with its ticks
        Paint(area, picture);
    }
    void MapColour(Picture& p) { MapOfPalette(p, VQ_PALETTE_COLOUR); }
    void MapCube(Picture& p) { MapOfPalette(p, VQ_PALETTE_CUBE); }
    void MapHeat(Picture& p) { MapOfPalette(p, VQ_PALETTE_HEAT); }
    void MapHue(Picture& p) { MapOfPalette(p, VQ_PALETTE_HUE); }
    void MapGrey(Picture& p) { MapOfPalette(p, VQ_PALETTE_GREY); }
    void MapJet(Picture& p) { MapOfPalette(p, VQ_PALETTE_JET); }
    void MapCopper(Picture& p) { MapOfPalette(p, VQ_PALETTE_COPPER); }
    void MapFire(Picture& p) { MapOfPalette(p, VQ_PALETTE_FIRE); }

    // An RGB image drawn straight from its block: limits 0 .. 255, identity palette.
    void RgbImageFast(Picture& picture) {
        const int32_t w = 64, h = 48;
        std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 3);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 3];
                p[0] = static_cast<uint8_t>(255 * y / (h - 1));            // blue grows downwards
                p[1] = static_cast<uint8_t>(((x / 8 + y / 8) & 1) * 160);  // a checker in green
                p[2] = static_cast<uint8_t>(255 * x / (w - 1));            // red grows to the right
            }
        const CVQVar d = Item(5000);
        SetPixels(d["Matrix"]["Axis"][0]["Values"], VQ_RGB, w * h, bytes);
        SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(w, 0, 0.5f));
        SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(h, 0, 0.5f));
        CVQVar area = NewArea("Image", VQAS_RASTER | VQAS_EQUAL_SCALE, {5000}, {0xFFFFFF});
        area["Axis"]["Style"] = kAxesAndTitles;
        area["Axis"]["Mode"] = 1;  // the value limits stay as set
        area["Limits"][0][0] = 0.0;
        area["Limits"][0][1] = 255.0;
        Paint(area, picture);
    }

    void ShadedRelief(Picture& picture) {
        NewMap(5000, 40, 30, [](int32_t c, int32_t r) { return Bumps(c, r, 40, 30); });
        CVQVar area = NewArea("Relief", VQAS_3D | VQ_PALETTE_JET, {5000}, {0xFFFFFF});
        area["Axis"]["Style"] = kAxesAndTitles;
        area["3D"]["Mask"] = 8;  // shading
        area["3D"]["Light"] = -70;
        area["ImageMode"] = 3;
        Paint(area, picture);
    }

    // A map laid at half transparency over a grey image of the same field.
    void ImposedBlend(Picture& picture) {
        const int32_t w = 64, h = 48;
        std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                grey[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>(60 + 120 * (((x / 6) ^ (y / 6)) & 1));
        const CVQVar video = Item(5000);
        SetPixels(video["Matrix"]["Axis"][0]["Values"], VQ_GRAY, w * h, grey);
        SetFloats(video["Matrix"]["Axis"][1]["Values"], Ramp(w, 0, 1));
        SetFloats(video["Matrix"]["Axis"][2]["Values"], Ramp(h, 0, 1));
        CVQVar receiving = NewArea("Video", VQAS_RASTER | VQAS_RECEIVES_OVERLAYS | VQ_PALETTE_GREY,
                                   {5000}, {0xFFFFFF});
        receiving["Axis"]["Style"] = 0x3000333;
        receiving["Axis"]["Mode"] = 7;
        receiving["Limits"][0][0] = 0.0, receiving["Limits"][0][1] = 255.0;
        receiving["Limits"][1][0] = 0.0, receiving["Limits"][1][1] = 63.0;
        receiving["Limits"][2][0] = 0.0, receiving["Limits"][2][1] = 47.0;

        NewMap(5001, 16, 12, [](int32_t c, int32_t r) { return Bumps(c, r, 16, 12); });
        SetFloats(Item(5001)["Matrix"]["Axis"][1]["Values"], Ramp(16, 16, 2));
        SetFloats(Item(5001)["Matrix"]["Axis"][2]["Values"], Ramp(12, 12, 2));
        CVQVar overlay = NewArea("Overlay", VQAS_RASTER | VQ_PALETTE_HEAT, {5001}, {0x0000FF});
        overlay["Imposition"] = 0x21;
        overlay["ImpoIm"] = 0;
        overlay["ImpoTransp"] = 128;
        overlay["Axis"]["Mode"] = 1;
        overlay["Limits"][0][0] = 0.0, overlay["Limits"][0][1] = 1000.0;
        Paint(receiving, picture);
    }

    // Three stitched spectral windows: no line joins two pieces.
    void PiecedAxis(Picture& picture) {
        std::vector<float> x;
        for (int32_t i = 0; i < 100; ++i) x.push_back(100 + 1.0f * i);
        for (int32_t i = 0; i < 150; ++i) x.push_back(300 + 1.0f * i);
        for (int32_t i = 0; i < 150; ++i) x.push_back(600 + 1.0f * i);
        std::vector<float> y;
        for (size_t i = 0; i < x.size(); ++i)
            y.push_back(static_cast<float>(200 + 150 * std::sin(x[i] / 15.0) +
                                           (i < 100   ? 0
                                            : i < 250 ? 250
                                                      : 500)));
        NewSpectrum(5000, x, y, "nm");
        Item(5000)["Matrix"]["Axis"][1]["Pieces"][0] = 100;
        Item(5000)["Matrix"]["Axis"][1]["Pieces"][1] = 250;
        CVQVar area = NewArea("Pieces", 0, {5000}, {0x600060});
        area["Axis"]["Style"] = kAxesAndTitles;
        Paint(area, picture);
    }

    // Eight end nodes in three clusters, labelled beside the vertical axis.
    void Dendrogram(Picture& picture) {
        const CVQVar d = Item(5000);
        SetInts(d["DendoTree"], {1, 2, 0, 3, 3, 2, 0, 1, 4, 5, 0, 3, 0, 1,
                                 0, 0, 3, 4, 0, 0, 5, 6, 0, 2, 6, 7, 0, 0});
        SetFloats(d["DendoDist"], {3.0f, 1.2f, 2.0f, 0.5f, 0.7f, 1.0f, 0.4f});
        SetInts(d["DendoColors"], {1, 1, 1, 2, 2, 3, 3, 3});
        SetInts(d["DendoIndex"], {11, 12, 13, 14, 15, 16, 17, 18});
        d["Colors"][0] = 0x808080;
        d["Colors"][1] = 0x0000D0;
        d["Colors"][2] = 0x00A000;
        d["Colors"][3] = 0xD00000;
        SetFloats(d["Matrix"]["Axis"][0]["Values"], std::vector<float>(16, 0.0f));
        SetFloats(d["Matrix"]["Axis"][1]["Values"], {0, 7});
        SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(8, 1, 1));
        CVQVar area = NewArea("Tree", VQAS_RASTER, {5000}, {0x000000});
        area["PointsMode"] = 3;
        area["Axis"]["Style"] = 0x3000333;
        area["Axis"]["Mode"] = 7;
        area["Limits"][0][0] = 0.0, area["Limits"][0][1] = 1.0;
        area["Limits"][1][0] = 0.0, area["Limits"][1][1] = 7.0;
        area["Limits"][2][0] = 0.5, area["Limits"][2][1] = 8.5;
        Paint(area, picture);
    }
};

const std::vector<PainterPictures::Scene>& PainterPictures::Scenes() {
    static const std::vector<Scene> scenes = {
        {"spectrum_axes", 320, 200, &PainterPictures::SpectrumWithAxes},
        {"stacked_curves", 320, 220, &PainterPictures::StackedCurves},
        {"map_colour", 200, 150, &PainterPictures::MapColour},
        {"map_cube", 200, 150, &PainterPictures::MapCube},
        {"map_heat", 200, 150, &PainterPictures::MapHeat},
        {"map_hue", 200, 150, &PainterPictures::MapHue},
        {"map_grey", 200, 150, &PainterPictures::MapGrey},
        {"map_jet", 200, 150, &PainterPictures::MapJet},
        {"map_copper", 200, 150, &PainterPictures::MapCopper},
        {"map_fire", 200, 150, &PainterPictures::MapFire},
        {"rgb_fast_path", 200, 150, &PainterPictures::RgbImageFast},
        {"shaded_relief", 260, 200, &PainterPictures::ShadedRelief},
        {"imposed_blend", 220, 170, &PainterPictures::ImposedBlend},
        {"pieced_axis", 320, 200, &PainterPictures::PiecedAxis},
        {"dendrogram", 220, 200, &PainterPictures::Dendrogram},
    };
    return scenes;
}

TEST_F(PainterPictures, ScenesMatchTheirReferences) {
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.name);
        TearDown();
        SetUp();
        Picture picture(scene.width, scene.height);
        (this->*scene.build)(picture);
        ExpectMatchesReference(picture, scene.name);
    }
}

// The sheet of every scene, labelled, for a person to look at.
TEST_F(PainterPictures, SheetOfAllScenes) {
    const int32_t columns = 4, cell = 330, rowHeight = 250;
    const auto rows = static_cast<int32_t>((Scenes().size() + columns - 1) / columns);
    Picture sheet(columns * cell, rows * rowHeight);
    vqdraw::FillSolid(sheet.dc, RECT{0, 0, sheet.w, sheet.h}, 0xE8E8E8);
    for (size_t i = 0; i < Scenes().size(); ++i) {
        const Scene& scene = Scenes()[i];
        TearDown();
        SetUp();
        Picture picture(scene.width, scene.height);
        (this->*scene.build)(picture);
        const int32_t x = static_cast<int32_t>(i % columns) * cell + 5;
        const int32_t y = static_cast<int32_t>(i / columns) * rowHeight + 22;
        ui::BitBlt(sheet.dc, x, y, scene.width, scene.height, picture.dc, 0, 0, SRCCOPY);
        const std::u16string label = kestrola::os::utf8ToUtf16(scene.name);
        ui::SetBkMode(sheet.dc, TRANSPARENT);
        ui::TextOutW(sheet.dc, x, y - 18, label.c_str(), static_cast<int32_t>(label.size()));
    }
    const std::filesystem::path file = OutputFolder() / "painter_sheet.png";
    ASSERT_TRUE(ui::SaveBitmapFile(sheet.bitmap, file.string()));
    EXPECT_TRUE(std::filesystem::exists(file));
}
