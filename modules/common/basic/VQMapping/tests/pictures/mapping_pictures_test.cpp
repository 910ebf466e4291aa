// A colour map, a CLS score image and a dendrogram view of synthetic data,
// drawn by the painter and written for a person to look at.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/view/painter/tests/painter_test_support.h"
#include "modules/common/basic/VQMapping/mapper.h"

using namespace painter_test;

namespace {

// The spectral axis runs from 100 to 299 in kS steps of 1, so the bands centred between 130 and
// 240 lie inside it.
constexpr int kNx = 60, kNy = 40, kS = 200;

// A Gaussian of height 1 at p whose full width at half height is w: at x = p + w/2, u is 0.5 and
// the result is exp(-ln 2) = 0.5.
double Band(double x, double p, double w) {
    const double u = (x - p) / w;
    return std::exp(-4 * std::log(2.0) * u * u);
}
float A(int x, int y) {
    return static_cast<float>(50 + 45 * std::sin(x / 7.0) * std::cos(y / 6.0));
}
// Stays within 5 and 75 and comes close to both ends on the 60 by 40 grid; the score check in the
// test relies on these limits.
float B(int x, int y) {
    return static_cast<float>(40 + 35 * std::cos((x - y) / 9.0));
}

std::filesystem::path Pictures() {
    std::filesystem::create_directories(KESTROLA_PICTURE_DIR);
    return KESTROLA_PICTURE_DIR;
}

class MappingPictures : public PainterFixture {
protected:
    void SetUp() override {
        PainterFixture::SetUp();
        mapper.Attach(root, static_cast<int32_t>(GetHash("VQMapping")));
    }
    CVQVar Params() { return (*Ctx()->m_pParamVars)["Params"][GetHash("VQMapping")]; }
    // Spectra lie one after another, x running faster than y: with nx = 60, pixel (1, 2) starts at
    // (2 * 60 + 1) * 200 = 24200. Point i sits at 100 + i on the axis, which is why the callers
    // evaluate their bands there.
    void Image(int32_t id, int nx, int ny, const std::function<float(int, int, int)>& value) {
        const CVQVar d = Item(id);
        d["Type"] = "SpIm";
        SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(kS, 100, 1));
        SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(nx, 0, 1));
        SetFloats(d["Matrix"]["Axis"][3]["Values"], Ramp(ny, 0, 1));
        d["Matrix"]["Axis"][2]["Type"] = "X";
        d["Matrix"]["Axis"][3]["Type"] = "Y";
        std::vector<float> v(static_cast<size_t>(nx) * ny * kS);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                for (int i = 0; i < kS; ++i)
                    v[(static_cast<size_t>(y) * nx + x) * kS + i] = value(x, y, i);
        SetFloats(d["Matrix"]["Axis"][0]["Values"], v);
        // A later call takes over as the active image, while the earlier id stays listed under
        // Areas.
        Data()["ActDataType"]["SpIm"] = id;
        Data()["Areas"]["SpIm"]["Datas"][id]["ID"] = id;
    }
    void Save(const char* name, int32_t item, uint32_t style, int32_t pointsMode = 0) {
        CVQVar area = NewArea(name, style, {item}, {0xFFFFFF});
        if (pointsMode) area["PointsMode"] = pointsMode;
        Picture picture(360, 260);
        Paint(area, picture);
        const std::string path = (Pictures() / (std::string(name) + ".png")).string();
        // A failed assertion leaves only this function; the test goes on to its next picture.
        ASSERT_TRUE(ui::SaveBitmapFile(picture.bitmap, path)) << path;
        // Something besides the white background was drawn.
        EXPECT_GT(picture.Count([](uint32_t p) { return p != 0xFFFFFF; }), 1000) << name;
    }
    CVQMapper mapper;
};

TEST_F(MappingPictures, ColourMapScoreImageAndDendrogram) {
    Image(5000, kNx, kNy, [](int x, int y, int i) {
        return static_cast<float>(A(x, y) * Band(100 + i, 150, 12) +
                                  B(x, y) * Band(100 + i, 240, 15));
    });
    Params()["Mode"] = (1 << 4) | (1 << 7);
    // The pair brackets the band at 150, where the band at 240 adds practically nothing, so the
    // signal between them follows A.
    Data()["Cursors"]["Map"]["Values"][0]["Spectr"][0] = 140.0;
    Data()["Cursors"]["Map"]["Values"][0]["Spectr"][1] = 160.0;
    const CVQVar model = Item(5100);
    SetFloats(model["Matrix"]["Axis"][1]["Values"], Ramp(kS, 100, 1));
    std::vector<float> band(kS);
    // The model is the image's second band at unit height, so the coefficient that fits each pixel
    // is B(x, y), hence the expected score range of 5 to 75.
    for (int i = 0; i < kS; ++i) band[i] = static_cast<float>(Band(100 + i, 240, 15));
    SetFloats(model["Matrix"]["Axis"][0]["Values"], band);
    model["Type"] = "Model";
    model["Title"] = u"A";
    Data()["Depends"][5000]["Model"][5100] = 5100;
    CVQMapper::Background(&mapper, 0, 0, Ctx());
    CVQMapper::Background(&mapper, 0, 0, Ctx());
    const int32_t map = Data()["Children"][5000]["Maps"][0];
    const int32_t score = Data()["Depends"][5000]["Score"][0];
    ASSERT_TRUE(Data()["Datas"][map].Exists());
    ASSERT_TRUE(Data()["Datas"][score].Exists());
    {
        BlockAccess v(Data()["Datas"][score]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_TRUE(v.isFloats());
        const auto [lo, hi] = std::minmax_element(v.floats(), v.floats() + v.count());
        EXPECT_NEAR(*lo, 5.0f, 1.0f);
        EXPECT_NEAR(*hi, 75.0f, 1.0f);
    }
    Save("mapping_colour_map", map, VQAS_RASTER | 0x100);
    Save("mapping_score_image", score, VQAS_RASTER | 0x200);

    // Three groups of spectra clustered by Ward's method, drawn as a dendrogram.
    Image(6000, 6, 4, [](int x, int y, int i) {
        // As 6 * y is divisible by 3, the group depends on x alone, giving eight of the 24 spectra
        // to each. The shift varies heights within a group by up to 20 percent: pixel (4, 1) has
        // group 1, a band at 180 and height 1.05.
        const int group = (x + 6 * y) % 3;
        const double shift = 0.05 * ((x * 7 + y * 3) % 5);
        return static_cast<float>((1 + shift) * Band(100 + i, 130 + 50 * group, 10));
    });
    ASSERT_EQ(mapper.BuildModels(0.0, 3, 0x500, true, Ctx()), 0);
    const CVQVar view = Item(6100);
    ASSERT_EQ(mapper.Classes().BuildDendrogramView(Data()["Datas"][6000], view, 0, Ctx()), 0);
    Save("mapping_dendrogram", 6100, VQAS_RASTER, 3);
}

}  // namespace
