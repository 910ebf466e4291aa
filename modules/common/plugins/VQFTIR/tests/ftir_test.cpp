// The FTIR conversions through the panel's buttons, their unit texts, and the
// Kramers-Kronig transform against the same formula computed with FFTW.

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <numbers>

#include "modules/common/plugins/testing/plugin_world.h"
#include "modules/common/plugins/VQFTIR/ftir.h"
#include "sdk/vq_panel.h"

namespace {

using plugin_testing::RecordingWidger;

class Ftir : public plugin_testing::World {
protected:
    Ftir() {
        CVQParList none;
        root.CallModule("VQFTIR", "Load", &none, gui, 0);
    }
    // Presses the button of that caption on the panel built for the active data.
    int32_t Press(const char* caption) {
        RecordingWidger panel = Build("RightTreat");
        return Run(panel.Find(caption, VQW_KIND_BUTTON), panel.Find(caption, VQW_KIND_BUTTON)
                                                             ? panel.Find(caption, VQW_KIND_BUTTON)->p1
                                                             : 0);
    }
    bool Marked(const char* caption) {
        RecordingWidger panel = Build("RightTreat");
        const auto* button = panel.Find(caption, VQW_KIND_BUTTON);
        return button && (button->flags & 0x100) != 0;
    }
    int32_t Spectrum(const std::vector<float>& x, const std::vector<float>& y, const char* unit = nullptr) {
        const int32_t id = NewSpectrum(x, y);
        if (unit) Current()["Datas"][id]["Matrix"]["Axis"][0]["Unit"] = unit;
        Current()["ActData"] = id;
        return id;
    }
    std::vector<float> Intensities(int32_t id) { return Values(Current()["Datas"][id]["Matrix"]["Axis"][0]["Values"]); }
    std::string Unit(int32_t id) {
        return Current()["Datas"][id]["Matrix"]["Axis"][0]["Unit"].GetString().c_str();
    }
};

TEST_F(Ftir, ScalesOfSinglePoints) {
    struct Case {
        const char* button;
        const char* unit;
        std::vector<float> in, out;
        const char* unitAfter;
    };
    const Case cases[] = {
        {"Absorbance", nullptr, {10, 100, 0}, {1, 0, 22}, "Abs"},
        {"Transmission", "Abs", {1, 0}, {10, 100}, "Trans"},
        {"Kubelka-Munk", nullptr, {50}, {0.25f}, "KMonk"},
        {"Kubelka-Munk", "Abs", {2}, {49.005f}, "KMonk"},
        {"Kubelka-Munk", nullptr, {0}, {0}, "KMonk"},  // R = 0 is left alone
    };
    for (const Case& c : cases) {
        std::vector<float> x(c.in.size());
        for (size_t i = 0; i < x.size(); ++i) x[i] = 1000.f + static_cast<float>(i);
        const int32_t id = Spectrum(x, c.in, c.unit);
        ASSERT_EQ(Press(c.button), 0) << c.button;
        const std::vector<float> out = Intensities(id);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-4 * std::max(1.f, c.out[i])) << c.button << " " << i;
        EXPECT_EQ(Unit(id), c.unitAfter) << c.button;
    }
}

TEST_F(Ftir, AtrScalesByTheAxisAboveTheLowestLevel) {
    // x0 = 1000, A0 = 0.1 (the lowest value), A = 0.5 at 2000: 0.1 + 0.4 x 2 = 0.9.
    const int32_t id = Spectrum({1000, 1500, 2000}, {0.1f, 0.3f, 0.5f}, "Abs");
    ASSERT_EQ(Press("ATR"), 0);
    const std::vector<float> out = Intensities(id);
    EXPECT_NEAR(out[0], 0.1f, 1e-6);
    EXPECT_NEAR(out[2], 0.9f, 1e-6);
    EXPECT_EQ(Unit(id), "Abs");  // ATR writes no unit
    // An axis starting at 0 leaves the lines unchanged, and the command succeeds.
    const int32_t zero = Spectrum({0, 1, 2}, {0.2f, 0.3f, 0.4f}, "Abs");
    ASSERT_EQ(Press("ATR"), 0);
    EXPECT_EQ(Intensities(zero), (std::vector<float>{0.2f, 0.3f, 0.4f}));
}

TEST_F(Ftir, ThePanelMarksTheCurrentScale) {
    Spectrum({1, 2}, {10, 20});
    EXPECT_FALSE(Marked("Absorbance"));
    ASSERT_EQ(Press("Absorbance"), 0);
    EXPECT_TRUE(Marked("Absorbance"));
    EXPECT_FALSE(Marked("Transmission"));
    ASSERT_EQ(Press("Transmission"), 0);
    EXPECT_TRUE(Marked("Transmission"));
    EXPECT_TRUE(Marked("ATR"));  // marked together with transmission
    ASSERT_EQ(Press("Kramers-Kronig"), 0);
    EXPECT_TRUE(Marked("Absorbance"));  // the transform leaves absorbance units
}

// Of its stored word the frame keeps the folded and hidden bits only.
TEST_F(Ftir, TheFrameKeepsItsFoldedAndHiddenBits) {
    Spectrum({1, 2}, {10, 20});
    const int32_t key = static_cast<int32_t>(GetHash("VQFTIR"));
    Current()["Widgets"][key]["FTIR"] = 0x10000000 | 0x10400 | 0x2;
    RecordingWidger panel = Build("RightTreat");
    const auto* frame = panel.Find("FTIR", VQW_KIND_FRAME);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags, 0x18400u);
}

TEST_F(Ftir, DataWithoutASpectralAxisFailsUnchanged) {
    int32_t id = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = Current()["Datas"][id];
    {
        BlockAccess ys(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 3);
        for (int i = 0; i < 3; ++i) ys.floats()[i] = 10.f;
    }
    data["Matrix"]["Axis"][0]["Unit"] = "Trans";
    Current()["ActData"] = id;
    EXPECT_EQ(Press("Absorbance"), E_FAIL);
    EXPECT_EQ(Intensities(id), (std::vector<float>{10, 10, 10}));
    EXPECT_EQ(Unit(id), "Trans");
}

// An active data of 0 (an area entry without a data ID makes it so) names
// no data: the data first in the list is neither converted nor marked.
TEST_F(Ftir, AnActiveDataOfZeroConvertsNothing) {
    const int32_t first = Spectrum({1, 2}, {10, 100}, "Trans");
    Current()["ActData"] = 0;
    EXPECT_FALSE(Marked("Transmission"));
    EXPECT_EQ(Press("Absorbance"), E_FAIL);
    EXPECT_EQ(Intensities(first), (std::vector<float>{10, 100}));
    EXPECT_EQ(Unit(first), "Trans");
}

TEST_F(Ftir, EveryLineOfAMapIsConverted) {
    const std::vector<float> x = {1, 2, 3};
    int32_t id = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar axes = Current()["Datas"][id]["Matrix"]["Axis"];
    {
        BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 3);
        std::copy(x.begin(), x.end(), xs.floats());
        BlockAccess a2(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 4);
        for (int i = 0; i < 4; ++i) a2.floats()[i] = static_cast<float>(i);
        BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 12);
        for (int i = 0; i < 12; ++i) ys.floats()[i] = 10.f;
    }
    Current()["ActData"] = id;
    ASSERT_EQ(Press("Absorbance"), 0);
    for (float v : Intensities(id)) EXPECT_NEAR(v, 1.f, 1e-6);
}

// A map whose "LookUp" table names four spectra held in three stored rows
// (one spectrum not measured): every stored row is converted, also the one
// only the table's last entry names.
TEST_F(Ftir, EveryStoredRowOfAMapWithALookUpTableIsConverted) {
    int32_t id = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar axes = Current()["Datas"][id]["Matrix"]["Axis"];
    const float stored[] = {10.f, 100.f, 1.f};  // percent transmission of the three rows
    {
        BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 2);
        xs.floats()[0] = 1.f;
        xs.floats()[1] = 2.f;
        BlockAccess lines(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 4);
        for (int i = 0; i < 4; ++i) lines.floats()[i] = static_cast<float>(i);
        BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 6);
        for (int i = 0; i < 6; ++i) ys.floats()[i] = stored[i / 2];
        BlockAccess table(axes[0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, 4);
        const int32_t rows[] = {3, 1, 0, 2};  // stored row + 1; 0 not measured
        std::copy(std::begin(rows), std::end(rows), static_cast<int32_t*>(table.data()));
    }
    Current()["ActData"] = id;
    ASSERT_EQ(Press("Absorbance"), 0);
    const std::vector<float> out = Intensities(id);
    ASSERT_EQ(out.size(), 6u);
    const float expected[] = {1.f, 0.f, 2.f};
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i / 2], 1e-6) << "stored row " << i / 2;
}

// A conversion is undone as a whole, stops at the rows an acquisition has
// written, and does nothing when the operation is refused.
TEST_F(Ftir, AConversionIsUndoneStopsAtTheLastRowAndCanBeRefused) {
    int32_t id = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = Current()["Datas"][id];
    const CVQVar axes = data["Matrix"]["Axis"];
    {
        BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 2);
        xs.floats()[0] = 1.f;
        xs.floats()[1] = 2.f;
        BlockAccess a2(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 4);
        for (int i = 0; i < 4; ++i) a2.floats()[i] = static_cast<float>(i);
        BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 8);
        for (int i = 0; i < 8; ++i) ys.floats()[i] = 10.f;
    }
    axes[0]["Unit"] = "Trans";
    data["Temp"]["MaxRow"] = 1;  // rows 0 and 1 acquired so far
    Current()["ActData"] = id;
    ASSERT_EQ(Press("Absorbance"), 0);
    const std::vector<float> out = Intensities(id);
    ASSERT_EQ(out.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(out[i], i < 4 ? 1.f : 10.f, 1e-6) << i;
    EXPECT_EQ(Unit(id), "Abs");
    ASSERT_EQ(root.DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Intensities(id), std::vector<float>(8, 10.f));
    EXPECT_EQ(Unit(id), "Trans");
    data["Temp"]["MaxRow"] = -5;  // no row acquired yet
    ASSERT_EQ(Press("Absorbance"), 0);
    EXPECT_EQ(Intensities(id), std::vector<float>(8, 10.f));
    ASSERT_EQ(root.DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    data["Temp"]["MaxRow"] = 1;

    // The operation observer refuses (its answer -1).
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t&) {
        if (c.i1 == 32 && c.p1) *static_cast<int32_t*>(c.p1) = -1;
        return true;
    });
    EXPECT_EQ(Press("Absorbance"), E_FAIL);
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    EXPECT_EQ(Intensities(id), std::vector<float>(8, 10.f));
    EXPECT_EQ(Unit(id), "Trans");
}

// A line whose length would pass 2^30 has none (0), where the doubling
// overflowed into a length of 4 that the line is written past.
TEST(FtirKernel, TransformLengths) {
    for (auto [n, size] : {std::pair{800, 1024}, {1000, 2048}, {1024, 2048}, {5, 8},
                           {858993459, 1 << 30}, {858993460, 0}, {INT32_MAX, 0}})
        EXPECT_EQ(ftir::TransformLength(n), size) << n;
    std::vector<float> line = {0.5f, 0.5f};
    CVQFourierTables tables;
    EXPECT_FALSE(ftir::KramersKronig(line.data(), 900000000, VQI_FTIR_KK, VQ_FTIR_UNIT_OTHER, true,
                                     tables));
    EXPECT_EQ(line, (std::vector<float>{0.5f, 0.5f}));
}

TEST(FtirKernel, FourierTransformMatchesFftw) {
    constexpr int n = 256;
    CVQFourierTables tables;
    ASSERT_TRUE(tables.Init(n));
    std::vector<float> re(n), im(n);
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_complex* out = fftw_alloc_complex(n);
    for (int i = 0; i < n; ++i) {
        re[i] = static_cast<float>(std::sin(0.3 * i) + 0.1 * i);
        im[i] = static_cast<float>(std::cos(0.05 * i * i));
        in[i][0] = re[i];
        in[i][1] = im[i];
    }
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    tables.Transform(false, re.data(), im.data());
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(re[k], out[k][0], 2e-3 * (1 + std::abs(out[k][0]))) << k;
        EXPECT_NEAR(im[k], out[k][1], 2e-3 * (1 + std::abs(out[k][1]))) << k;
    }
    // The inverse brings the line back.
    tables.Transform(true, re.data(), im.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(re[i], in[i][0], 1e-3) << i;
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    EXPECT_FALSE(tables.Init(6));  // not a power of two: no tables
    EXPECT_EQ(tables.Size(), 0);
}

// The same Kramers-Kronig formula in double precision through FFTW.
std::vector<double> ReferenceKramersKronig(const std::vector<float>& r, bool increasing) {
    const int n = static_cast<int>(r.size());
    const int size = ftir::TransformLength(n), off = (size - n) / 2;
    fftw_complex* buffer = fftw_alloc_complex(size);
    std::vector<double> clipped(n);
    for (int i = 0; i < n; ++i) clipped[i] = std::max(static_cast<double>(r[i]), 1e-5);
    for (int i = 0; i < size; ++i) {
        const int j = std::clamp(i - off, 0, n - 1);
        buffer[i][0] = std::log(clipped[j]);
        buffer[i][1] = 0;
    }
    fftw_plan forward = fftw_plan_dft_1d(size, buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan backward = fftw_plan_dft_1d(size, buffer, buffer, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(forward);
    for (int i = size / 2; i < size; ++i) buffer[i][0] = buffer[i][1] = 0;
    fftw_execute(backward);
    std::vector<double> k(n);
    for (int i = 0; i < n; ++i) {
        const double theta = buffer[off + i][1] / size, R = clipped[i];
        k[i] = std::sqrt(R) * (-2 * std::sin(theta)) / (R + 1 - 2 * std::cos(theta) * std::sqrt(R));
        if (increasing) k[i] = -k[i];
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(buffer);
    return k;
}

// The reflectance of a damped oscillator at normal incidence.
std::vector<float> OscillatorReflectance(int n) {
    std::vector<float> r(n);
    for (int i = 0; i < n; ++i) {
        const double w = 400 + 1200.0 * i / (n - 1);
        const std::complex<double> eps = 2.5 + 1.8 * 1000.0 * 1000.0 / (1000.0 * 1000.0 - w * w - std::complex<double>(0, 40 * w));
        const std::complex<double> nn = std::sqrt(eps);
        r[i] = static_cast<float>(std::norm((nn - 1.0) / (nn + 1.0)));
    }
    return r;
}

TEST(FtirKernel, KramersKronigMatchesTheFftwFormula) {
    for (int n : {800, 1000, 1024}) {
        const std::vector<float> r = OscillatorReflectance(n);
        const std::vector<double> reference = ReferenceKramersKronig(r, true);
        std::vector<float> v = r;
        std::vector<float> axis(n);
        for (int i = 0; i < n; ++i) axis[i] = static_cast<float>(400 + 1200.0 * i / (n - 1));
        CVQFourierTables tables;
        ftir::TransformLine(v.data(), axis.data(), n, 0, VQI_FTIR_KK, VQ_FTIR_UNIT_OTHER, tables);
        double worst = 0, peak = 0;
        for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(reference[i]));
        for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(v[i] - reference[i]) / peak);
        EXPECT_LT(worst, 1e-4) << n;
        EXPECT_GT(peak, 0.1) << n;  // the oscillator gives a real absorption band
    }
}

TEST(FtirKernel, ConstantReflectanceHasNoExtinction) {
    std::vector<float> v(100, 0.25f), axis(100);
    for (int i = 0; i < 100; ++i) axis[i] = static_cast<float>(i + 1);
    CVQFourierTables tables;
    ftir::TransformLine(v.data(), axis.data(), 100, 0, VQI_FTIR_KK, VQ_FTIR_UNIT_OTHER, tables);
    for (float k : v) EXPECT_NEAR(k, 0.f, 1e-6);
    // The percent form divides by 100 first: 25 % is the same reflectance.
    std::vector<float> percent(100, 25.f);
    ftir::TransformLine(percent.data(), axis.data(), 100, 0, VQI_FTIR_KK_PR, VQ_FTIR_UNIT_OTHER, tables);
    for (float k : percent) EXPECT_NEAR(k, 0.f, 1e-6);
}

}  // namespace

namespace {

// The sign follows the axis direction, and absorbance data enters as the
// transmission it stands for: the percent form of A = -log10 R is R itself.
TEST(FtirKernel, KramersKronigFollowsTheAxisDirectionAndAbsorbanceInput) {
    const int n = 800;
    const std::vector<float> r = OscillatorReflectance(n);
    const struct {
        const char* what;
        bool increasing;
        int32_t code, unit;
        bool absorbance;
    } cases[] = {
        {"decreasing axis", false, VQI_FTIR_KK, VQ_FTIR_UNIT_OTHER, false},
        {"absorbance, percent form", true, VQI_FTIR_KK_PR, VQ_FTIR_UNIT_ABS, true},
        {"absorbance, decreasing axis", false, VQI_FTIR_KK_PR, VQ_FTIR_UNIT_ABS, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> reference = ReferenceKramersKronig(r, c.increasing);
        std::vector<float> v(n), axis(n);
        for (int i = 0; i < n; ++i) {
            const double w = 400 + 1200.0 * i / (n - 1);
            axis[i] = static_cast<float>(c.increasing ? w : 2000 - w);
            v[i] = c.absorbance ? static_cast<float>(-std::log10(static_cast<double>(r[i]))) : r[i];
        }
        CVQFourierTables tables;
        ASSERT_TRUE(ftir::TransformLine(v.data(), axis.data(), n, 0, c.code, c.unit, tables));
        double worst = 0, peak = 0;
        for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(reference[i]));
        for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(v[i] - reference[i]) / peak);
        EXPECT_LT(worst, 1e-4);
        EXPECT_GT(peak, 0.1);
    }
}

// Reflectances under 1e-5, zero and negative ones included, are taken as
// 1e-5: the line stays finite, the same as a line of 1e-5 there.
TEST(FtirKernel, KramersKronigRaisesTinyReflectances) {
    const int n = 64;
    std::vector<float> axis(n), low(n, 0.3f), raised(n, 0.3f);
    for (int i = 0; i < n; ++i) axis[i] = static_cast<float>(i + 1);
    for (const int i : {10, 11, 12}) raised[i] = 1e-5f;
    low[10] = 0.f;
    low[11] = -0.2f;
    low[12] = 1e-9f;
    CVQFourierTables tables;
    ASSERT_TRUE(ftir::TransformLine(low.data(), axis.data(), n, 0, VQI_FTIR_KK, VQ_FTIR_UNIT_OTHER, tables));
    ASSERT_TRUE(ftir::TransformLine(raised.data(), axis.data(), n, 0, VQI_FTIR_KK, VQ_FTIR_UNIT_OTHER, tables));
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isfinite(low[i])) << i;
        EXPECT_FLOAT_EQ(low[i], raised[i]) << i;
    }
}

}  // namespace

namespace {

// The frame's head in each of the skin's layouts, up to the first button:
// kind and flags of each widget, the row's key and columns where it has one.
TEST_F(Ftir, TheFramesHeadFollowsTheSkinsLayout) {
    Spectrum({1, 2}, {10, 20});
    const int64_t row = static_cast<int64_t>(GetHash("VQFTIR")) + 35;
    const std::string rowText = "6:40000005:" + std::to_string(row) + ":100";
    const struct {
        int32_t mode;
        std::vector<std::string> head;
    } skins[] = {
        {0, {"7:8400:a2", "1", "18:80004", "44:80005", "2", "1"}},
        {VQ_SKIN_LEFT_EXPANDERS, {"7:8400:a2", "1", rowText, "1", "18:80000", "44:80000", "2", "2", "1"}},
        {VQ_SKIN_NO_HEADER_PICTURE, {"7:8400:a2", "1", "18:80004", "2", "1"}},
        {VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, {"7:8400:a2", "1", "18:80005", "2", "1"}},
    };
    const CVQVar custom = Config()["Setup"]["Custom"];
    custom["Skin"] = 1;
    for (const auto& skin : skins) {
        SCOPED_TRACE(skin.mode);
        custom["SkinMode"][1] = skin.mode;
        RecordingWidger panel = Build("RightTreat");
        std::vector<std::string> head;
        bool inFrame = false;
        for (const auto& w : panel.widgets) {
            if (w.kind == VQW_KIND_FRAME && w.text == "FTIR") inFrame = true;
            if (!inFrame) continue;
            if (w.kind == VQW_KIND_BUTTON) break;
            char text[64];
            if (w.kind == VQW_KIND_OPEN_GROUP || w.kind == VQW_KIND_CLOSE_GROUP)
                std::snprintf(text, sizeof text, "%d", w.kind);
            else if (w.kind == VQW_KIND_FRAME)
                std::snprintf(text, sizeof text, "%d:%X:a%d", w.kind, w.flags, w.a);
            else if (w.kind == VQW_KIND_GRID)
                std::snprintf(text, sizeof text, "%d:%X:%lld:%d", w.kind, w.flags, static_cast<long long>(w.layout), w.a);
            else
                std::snprintf(text, sizeof text, "%d:%X", w.kind, w.flags);
            head.push_back(text);
        }
        EXPECT_EQ(head, skin.head);
    }
    custom.Remove(1);
}

}  // namespace
