// A spectrum with two fitted peaks, their sum, the residual and a baseline
// of two points, painted by the graph areas with this module's paint hooks,
// compared with the reference picture kept beside the test and written
// under the build folder for a person to look at.

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/math/parser.h"
#include "app/view/painter/tests/painter_test_support.h"
#include "modules/common/basic/VQBander/peaker.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

using namespace painter_test;

namespace {

constexpr int32_t kWidth = 480, kHeight = 300;

double Gauss(double x, double a, double p, double w) {
    const double u = (x - p) / w;
    return a * std::exp(-4 * std::log(2.0) * u * u);
}
double Loren(double x, double a, double p, double w) {
    const double u = (x - p) / w;
    return a / (1 + 4 * u * u);
}
double Base(double x) {
    return 5 + 0.02 * (x - 200);
}

class PeakPictures : public PainterFixture {
protected:
    void SetUp() override {
        CVQParser::ResetProcessState();
        PainterFixture::SetUp();
        // The peak shapes are the formula parser's presets.
        root->SetFormulaFactory(math->FormulaFactory());
        ASSERT_TRUE(CVQParser::ProcessParser());
        ASSERT_EQ(CVQParser::ProcessParser()->InitPresets(Data()), S_OK);
        VQEntryPoint(root, static_cast<int32_t>(GetHash("VQBander")), nullptr, Ctx());
    }
    void TearDown() override {
        root->SetFormulaFactory({});
        PainterFixture::TearDown();
        CVQParser::ResetProcessState();
    }
    // Written beside the test, compared with the module's own reference.
    void ExpectMatchesReference(const Picture& picture, const std::string& name) {
        const std::filesystem::path out =
            std::filesystem::path(KESTROLA_PICTURE_DIR) / (name + ".png");
        std::filesystem::create_directories(out.parent_path());
        ui::SaveBitmapFile(picture.bitmap, out.string());
        const std::filesystem::path reference =
            std::filesystem::path(KESTROLA_TEST_DATA_DIR) / (name + ".png");
        ExpectLikeReference(picture, reference, name);
    }
    static int32_t Count(const Picture& picture, uint32_t rgb) {
        return picture.Count([rgb](uint32_t p) { return p == rgb; });
    }
};

TEST_F(PeakPictures, PeaksSumResidualAndBaselineMatchTheReference) {
    std::vector<float> x, y;
    for (int i = 0; i < 160; ++i) {
        const double v = 200 + i;
        x.push_back(static_cast<float>(v));
        y.push_back(static_cast<float>(Base(v) + Gauss(v, 100, 250, 12) + Loren(v, 60, 300, 8) +
                                       1.5 * std::sin(i * 2.3)));
    }
    const int32_t id = NewSpectrum(7000, x, y);
    const CVQVar data = Data()["Datas"][id];
    const CVQVar table = data["Peaks"]["Table"];
    table[0]["p"] = 250.0;
    table[0]["a"] = 100.0;
    table[0]["w"] = 12.0;
    table[0]["Formula"] = "Gauss()";
    table[1]["p"] = 300.0;
    table[1]["a"] = 55.0;  // a little low, so that the residual shows the misfit
    table[1]["w"] = 8.0;
    table[1]["Formula"] = "Loren()";
    data["Peaks"]["Active"] = 1;
    data["Base"]["Points"][0].SetPoint({200, static_cast<float>(Base(200))});
    data["Base"]["Points"][1].SetPoint({359, static_cast<float>(Base(359))});

    CVQVar area = NewArea("Peaks", 0, {id}, {0x404040});
    area["Peaks"]["Mode"] = 0x20 | 0x40;  // sum and residual
    area["ActTool"] = static_cast<int32_t>(GetHash("Peak"));
    Data()["ActArea"] = static_cast<int32_t>(GetHash("Peaks"));
    {
        // The first picture measures the labels; the area keeps their room free above the plot.
        Picture first(kWidth, kHeight);
        Paint(area, first);
        EXPECT_GT(static_cast<int32_t>(area["TopShift"]), 30);
    }
    Picture picture(kWidth, kHeight);
    Paint(area, picture);
    ExpectMatchesReference(picture, "bander_peaks_sum_residual_baseline");

    // Each curve is there in its own default colour (0xRRGGBB words of the picture).
    EXPECT_GT(Count(picture, 0x0035FF), 60);  // peak 0
    EXPECT_GT(Count(picture, 0x006700), 40);  // peak 1
    EXPECT_GT(Count(picture, 0xFFC896), 60);  // sum
    EXPECT_GT(Count(picture, 0x37FFFA), 60);  // residual
    EXPECT_GT(Count(picture, 0x11960E), 60);  // baseline
}

}  // namespace
