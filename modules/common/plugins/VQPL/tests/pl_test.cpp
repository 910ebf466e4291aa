// The dominant wavelength: single lines, mixes, the purple region, a Raman
// axis, and the "Dominant" map type through the mapping module.

#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "modules/common/plugins/VQPL/dominant.h"
#include "modules/common/plugins/testing/plugin_world.h"
#include "sdk/vq_general_call.h"

namespace {

TEST(Dominant, SingleLinesAndMixes) {
    auto one = [](float nm) {
        const float i = 1;
        return pl::DominantWavelength(1, &i, &nm);
    };
    EXPECT_NEAR(one(520.f), 520.f, 1e-3f);
    // On the blue-green side the crossing lands on the locus point itself; on
    // the other side the search starts at 575 nm, so a line from 555 nm on is
    // read off a neighbouring locus segment, within half a nanometre.
    for (float nm : {450.f, 470.f, 500.f, 540.f}) EXPECT_NEAR(one(nm), nm, 1e-2f) << nm;
    for (float nm : {555.f, 600.f, 650.f}) EXPECT_NEAR(one(nm), nm, 0.5f) << nm;
    const float between = one(522.5f);
    EXPECT_GT(between, 520.f);
    EXPECT_LT(between, 525.f);
    // An equal mix of 450 and 650 nm lies in the purple region.
    const float x[2] = {450, 650}, y[2] = {1, 1};
    EXPECT_EQ(pl::DominantWavelength(2, y, x), 0.f);
    // Nothing usable: zeros, out of range (775 nm is bin 79), empty.
    const float zero[2] = {0, 0};
    EXPECT_EQ(pl::DominantWavelength(2, zero, x), 0.f);
    EXPECT_EQ(one(775.f), 0.f);
    EXPECT_EQ(one(900.f), 0.f);
    EXPECT_EQ(pl::DominantWavelength(0, y, x), 0.f);
    EXPECT_EQ(pl::DominantWavelength(2, nullptr, x), 0.f);
}

// Wavelengths outside the bins, infinite or not a number (a Raman shift of
// 0 converts to an infinite wavelength) are left out like any other point
// out of range.
TEST(Dominant, WavelengthsBeyondTheBinsAreLeftOut) {
    const float line[] = {540.0f};
    const float one[] = {1.0f};
    const float expected = pl::DominantWavelength(1, one, line);
    const float axis[] = {std::numeric_limits<float>::infinity(), std::nanf(""), 1e30f, -1e30f, 540.0f};
    const float values[] = {1, 1, 1, 1, 1};
    EXPECT_FLOAT_EQ(pl::DominantWavelength(5, values, axis), expected);
    pl::AxisWeights weights;
    weights.Build(5, axis);
    EXPECT_FLOAT_EQ(static_cast<float>(weights.Dominant(values)), expected);
    // What a left-out point holds does not count either, not even a value
    // that is no number.
    const float damaged[] = {std::nanf(""), std::numeric_limits<float>::infinity(), std::nanf(""),
                             -std::numeric_limits<float>::infinity(), 1};
    EXPECT_FLOAT_EQ(pl::DominantWavelength(5, damaged, axis), expected);
    EXPECT_FLOAT_EQ(static_cast<float>(weights.Dominant(damaged)), expected);
}

// The binning against bin sums written by hand: a point below 380 nm is
// truncated into bin 0 with a negative fraction, a bin counted twice is
// averaged, a point between two bins is shared.
TEST(Dominant, TheBinningSharesAndAveragesAsTheBinsAreCounted) {
    struct Case {
        const char* what;
        std::vector<float> nm, intensity;
        std::vector<std::pair<int, double>> bins;  // the expected sums
    };
    const Case cases[] = {
        {"377.5 nm truncates into bin 0", {377.5f, 600.f}, {1, 1}, {{0, 1.5}, {1, -0.5}, {44, 1}}},
        {"two points of bin 28 are averaged", {520.f, 520.f, 600.f}, {1, 3, 1}, {{28, 2}, {44, 1}}},
        {"522.5 nm is shared", {522.5f, 600.f}, {2, 1}, {{28, 1}, {29, 1}, {44, 1}}},
    };
    for (const Case& c : cases) {
        double bins[pl::kBins] = {};
        for (const auto& [k, sum] : c.bins) bins[k] = sum;
        double x = 0, y = 0;
        ASSERT_TRUE(pl::Chromaticity(bins, x, y)) << c.what;
        const float expected = pl::DominantOfChromaticity(x, y);
        ASSERT_GT(expected, 0.f) << c.what;
        EXPECT_FLOAT_EQ(pl::DominantWavelength(static_cast<int32_t>(c.nm.size()), c.intensity.data(), c.nm.data()),
                        expected)
            << c.what;
        pl::AxisWeights weights;
        weights.Build(static_cast<int32_t>(c.nm.size()), c.nm.data());
        EXPECT_NEAR(weights.Dominant(c.intensity.data()), expected, 1e-3) << c.what;
    }
}

// A colour straight above the white point crosses the locus between 550 and
// 555 nm, as one a hair to either side does; the white point itself has no
// direction and so no dominant wavelength.
TEST(Dominant, TheVerticalLineThroughTheWhitePoint) {
    const double w = 1.0 / 3;
    const float above = pl::DominantOfChromaticity(w, 0.6);
    EXPECT_GT(above, 550.f);
    EXPECT_LT(above, 555.f);
    EXPECT_NEAR(above, pl::DominantOfChromaticity(w + 1e-9, 0.6), 0.5f);
    EXPECT_NEAR(above, pl::DominantOfChromaticity(w - 1e-9, 0.6), 0.5f);
    EXPECT_EQ(pl::DominantOfChromaticity(w, w), 0.f);
    EXPECT_EQ(pl::DominantOfChromaticity(w, 0.2), 0.f) << "purple region";
}

TEST(Dominant, TheTableIsTheStandardObserver) {
    // Spot values of the four-decimal table, and its 80 rows.
    EXPECT_EQ(pl::kCie1931[0].x, 0.0014);
    EXPECT_EQ(pl::kCie1931[0].z, 0.0065);
    EXPECT_EQ(pl::kCie1931[(555 - 380) / 5].y, 1.0);
    EXPECT_EQ(pl::kCie1931[(600 - 380) / 5].x, 1.0622);
    EXPECT_EQ(pl::kCie1931[pl::kBins - 1].x, 0.0);
    // The equal-energy spectrum sums to the white point within the table's rounding.
    double ones[pl::kBins];
    std::fill(ones, ones + pl::kBins, 1.0);
    double x = 0, y = 0;
    ASSERT_TRUE(pl::Chromaticity(ones, x, y));
    EXPECT_NEAR(x, 1.0 / 3, 2e-4);
    EXPECT_NEAR(y, 1.0 / 3, 2e-4);
}

TEST(Dominant, TheLocusIsComputedOnceAcrossThreads) {
    std::vector<std::thread> threads;
    std::vector<float> results(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const float i = 1, nm = 500.f + 10.f * static_cast<float>(t);
            results[t] = pl::DominantWavelength(1, &i, &nm);
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_NEAR(results[t], 500.f + 10.f * t, 0.5f);
}

class PlModule : public plugin_testing::World {
protected:
    PlModule() {
        CVQParList none;
        root.CallModule("VQPL", "Load", &none, gui, 0);
    }
    double GetMap(int32_t id, std::vector<float> x, std::vector<float> y, int32_t mode = 0) {
        double value = -1;
        CVQParList params("Size", CVQPar(static_cast<int32_t>(x.size())), "Y",
                          CVQPar::ByPointer(VQ_FLOAT, y.data()), "X", CVQPar::ByPointer(VQ_FLOAT, x.data()),
                          "Map", CVQPar::ByPointer(VQ_DOUBLE, &value), "DataID", CVQPar(id), "Mode",
                          CVQPar(mode));
        EXPECT_EQ(root.CallModule("VQPL", "GetMap", &params, gui, 0), 0);
        return value;
    }
};

TEST_F(PlModule, RegistersTheMapTypeAndAnswersGetMap) {
    const CVQVar entry = Config()["Common"]["Temp"][0xECE9DC39u][static_cast<int32_t>(GetHash("VQPL"))];
    EXPECT_STREQ(entry["Name"].GetString().c_str(), "Dominant");
    const int32_t id = NewSpectrum({520}, {1});
    Current()["Datas"][id]["Matrix"]["Axis"][1]["Unit"] = "nm";
    EXPECT_NEAR(GetMap(id, {520}, {1}), 520.0, 1e-3);
    // DataID 0: nothing is written.
    EXPECT_EQ(GetMap(0, {520}, {1}), -1.0);
    // A "Map" entry that holds its value itself gets the result there.
    {
        float x = 520, y = 1;
        CVQParList params("Size", CVQPar(1), "Y", CVQPar::ByPointer(VQ_FLOAT, &y), "X",
                          CVQPar::ByPointer(VQ_FLOAT, &x), "Map", CVQPar(-1.0), "DataID",
                          CVQPar(id));
        EXPECT_EQ(root.CallModule("VQPL", "GetMap", &params, gui, 0), 0);
        EXPECT_NEAR(params.FindParam("Map")->m_dValue, 520.0, 1e-3);
    }
    // Labelling writes the axis texts and computes nothing.
    EXPECT_EQ(GetMap(id, {520}, {1}, 1), -1.0);
    const CVQVar axis = Current()["Datas"][id]["Matrix"]["Axis"][0];
    EXPECT_STREQ(axis["Type"].GetString().c_str(), "Dominant");
    EXPECT_STREQ(axis["Unit"].GetString().c_str(), "nm");
    EXPECT_STREQ(axis["Label"].GetString().c_str(), "Dominant wavelength");
}

TEST_F(PlModule, ARamanAxisIsConvertedWithTheLaserFirst) {
    // 600 nm excited at 532 nm: a shift of 1e7 / 532 - 1e7 / 600 cm-1.
    const float shift = static_cast<float>(1e7 / 532 - 1e7 / 600);
    for (int form = 0; form < 2; ++form) {
        const int32_t id = NewSpectrum({shift}, {1});
        const CVQVar data = Current()["Datas"][id];
        data["Matrix"]["Axis"][1]["Unit"] = "1/cm";
        if (form == 0) {
            data["Tables"]["Acq"]["Laser"]["Pos"] = 532.0;
        } else {
            data["Tables"]["Acq"]["Laser"]["Pos"] = 0.0;
            data["Tables"]["Acq"]["Laser"]["Value"] = "532.0";
        }
        EXPECT_NEAR(GetMap(id, {shift}, {1}), 600.0, 0.05) << form;
    }
    // Without a laser wavelength (none, a "Value" that is no number, a "Pos"
    // of 10 nm or less) nothing converts and the zeroed axis lies outside the
    // bins: the map value is 0, never one read off the shift itself, which
    // here lies inside them.
    struct Case {
        const char* what;
        double pos;
        const char* value;
    } const cases[] = {{"no laser", 0.0, nullptr}, {"not a number", 0.0, "green"}, {"10 nm", 10.0, nullptr}};
    for (const Case& c : cases) {
        const int32_t id = NewSpectrum({520}, {1});
        const CVQVar data = Current()["Datas"][id];
        data["Matrix"]["Axis"][1]["Unit"] = "1/cm";
        data["Tables"]["Acq"]["Laser"]["Pos"] = c.pos;
        if (c.value) data["Tables"]["Acq"]["Laser"]["Value"] = c.value;
        EXPECT_EQ(GetMap(id, {520}, {1}), 0.0) << c.what;
    }
}

TEST_F(PlModule, TheMappingModuleMapsDominantWavelengths) {
    CVQParList none;
    root.CallModule("VQMapping", "Nothing", &none, gui, 0);
    // 50 x 50 spectra over 400 .. 700 nm, each one line at 450 + 0.1 r nm.
    constexpr int kSide = 50, kPoints = 301;
    int32_t id = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar data = Current()["Datas"][id];
    data["Type"] = "SpIm";
    {
        const CVQVar axes = data["Matrix"]["Axis"];
        BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
        for (int i = 0; i < kPoints; ++i) x.floats()[i] = static_cast<float>(400 + i);
        BlockAccess ax(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSide);
        BlockAccess ay(axes[3]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSide);
        for (int i = 0; i < kSide; ++i) ax.floats()[i] = ay.floats()[i] = static_cast<float>(i);
        BlockAccess v(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSide * kSide * kPoints);
        std::fill(v.floats(), v.floats() + kSide * kSide * kPoints, 0.f);
        for (int r = 0; r < kSide * kSide; ++r) {
            // A line between two points splits between them by its position.
            const double nm = 450 + 0.1 * r;
            const int i = static_cast<int>(nm) - 400;
            const float f = static_cast<float>(nm - std::floor(nm));
            v.floats()[r * kPoints + i] = 1 - f;
            v.floats()[r * kPoints + i + 1] = f;
        }
        axes[2]["Type"] = "X";
        axes[3]["Type"] = "Y";
        axes[1]["Unit"] = "nm";
    }
    Current()["ActDataType"]["SpIm"] = id;
    Current()["Areas"]["SpIm"]["Datas"][0] = id;
    // The registered kinds follow the four built-in ones: "Dominant" is kind 4.
    const CVQVar mapping = ParamsRoot()["Params"][static_cast<int32_t>(GetHash("VQMapping"))];
    mapping["Mode"] = (1 << 4) | (1 << 7);
    mapping["MapType"][0] = 4;
    Current()["Cursors"]["Map"]["Values"][0]["Spectr"][0] = 400.0;
    Current()["Cursors"]["Map"]["Values"][0]["Spectr"][1] = 700.0;
    for (int pass = 0; pass < 3; ++pass) VQCallHooks(&root, "Background", 0, 0, gui);
    const int32_t map = Current()["Children"][id]["Maps"][0].Get(0);
    const std::vector<float> values = Values(Current()["Datas"][map]["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(values.size(), static_cast<size_t>(kSide * kSide));
    for (int r = 0; r < kSide * kSide; r += 7) EXPECT_NEAR(values[r], 450 + 0.1 * r, 1.0) << r;
    EXPECT_LT(values[0], values[kSide * kSide - 1] - 200);
    EXPECT_STREQ(Current()["Datas"][map]["Matrix"]["Axis"][0]["Type"].GetString().c_str(), "Dominant");
}

}  // namespace

namespace {

// The per-axis weights give the binned result for every spectrum of an axis.
TEST(Dominant, AxisWeightsAgreeWithTheBinning) {
    std::vector<float> axis(301);
    for (int i = 0; i < 301; ++i) axis[i] = 375.f + 1.37f * static_cast<float>(i);
    pl::AxisWeights weights;
    weights.Build(301, axis.data());
    ASSERT_TRUE(weights.Matches(301, axis.data()));
    for (int line = 0; line < 40; ++line) {
        std::vector<float> y(301);
        for (int i = 0; i < 301; ++i) {
            const double u = (axis[i] - (420 + 7 * line)) / (5 + line % 7);
            y[i] = static_cast<float>(std::exp(-u * u) + 0.02 * (i % 3));
        }
        EXPECT_NEAR(weights.Dominant(y.data()), pl::DominantWavelength(301, y.data(), axis.data()), 1e-3) << line;
    }
    axis[7] += 1;
    EXPECT_FALSE(weights.Matches(301, axis.data()));
}

}  // namespace
