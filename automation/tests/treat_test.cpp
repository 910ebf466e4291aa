// Treatments by function name through the control: filters of the
// treatment module, peak fitting through the fitting module, resizing
// through the data manager, and the nodes the steps set themselves.

#include <cmath>
#include <numeric>
#include <string>

#include "automation_fixture.h"

namespace automation_test {
namespace {

class TreatTest : public AutomationTest {
protected:
    // A peak at 800 of height 1000 and width 10 on a level of 10, with an
    // alternating ripple of 30 on it; x runs 500, 501, ...
    int32_t PeakSpectrum(double ripple) {
        const int32_t id = NewData(1, 1024);
        std::vector<float> y(1024);
        for (int32_t k = 0; k < 1024; ++k) {
            const double x = 500.0 + k;
            y[size_t(k)] = static_cast<float>(10 + 1000 * std::exp(-std::pow((x - 800) / 10, 2)) +
                                              ((k % 2) ? ripple : -ripple));
        }
        DataNode(id)["Matrix"]["Axis"][0]["Values"].Remove(1);
        SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], y);
        return id;
    }
    static double Roughness(const std::vector<float>& y) {
        double sum = 0;
        for (size_t i = 1; i < y.size(); ++i) sum += std::abs(y[i] - y[i - 1]);
        return sum;
    }
    int32_t Treat(int32_t id, const char* name, int32_t mode, std::vector<Variant>& p) {
        p.resize(6);
        int32_t r = -1;
        EXPECT_EQ(control->Treat(id, Text(name), mode, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &r),
                  S_OK);
        return r;
    }
    static std::vector<Variant> Args(std::initializer_list<double> values) {
        std::vector<Variant> out;
        for (double v : values) {
            Variant x;
            VQAUTOMATIONLib::SetDouble(x, v);
            out.push_back(x);
        }
        return out;
    }
};

TEST_F(TreatTest, FiltersRunThroughTheTreatmentModuleBySelector) {
    struct Case {
        const char* name;
        int32_t mode;
        double selector;
        bool smooths;
    } cases[] = {{"filter", 0, 7, true},  {"FILTER", 0, -1, true}, {"Filter", 0, 0, true},
                 {"Filter", 1, 0, false}, {"Filter", 0, 11, false}, {"Filtre", 0, 0, false}};
    for (const Case& c : cases) {
        const int32_t id = PeakSpectrum(30);
        const double before = Roughness(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]));
        std::vector<Variant> p = Args({c.selector, 2, 7, 0, 0, 0});
        EXPECT_EQ(Treat(id, c.name, c.mode, p), 0);
        const double after = Roughness(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]));
        if (c.smooths)
            EXPECT_LT(after, before / 3) << c.name << " " << c.selector;
        else
            EXPECT_EQ(after, before) << c.name << " " << c.mode << " " << c.selector;
    }
}

TEST_F(TreatTest, ResizeGivesTheDataManagerTheNewNumberOfPoints) {
    const int32_t id = PeakSpectrum(0);
    std::vector<Variant> p = Args({10, 0, 256, 0, 0, 0});
    Treat(id, "Filter", 0, p);
    EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][1]["Values"]).size(), 256u);
}

// A map of 4 x 3 spectra resized along axis 1: the data manager is given a
// size for each of its axes, the map's own for X and Y, so it reads no size
// past the list and keeps every spectrum.
TEST_F(TreatTest, ResizingAMapKeepsItsSpatialAxes) {
    const int32_t id = NewData(12, 64);
    const CVQVar axes = DataNode(id)["Matrix"]["Axis"];
    axes[2]["Values"].Remove(1);
    SetFloats(axes[2]["Values"], {0, 1, 2, 3});
    SetFloats(axes[3]["Values"], {0, 1, 2});
    std::vector<Variant> p = Args({10, 0, 32, 0, 0, 0});
    Treat(id, "Filter", 0, p);
    EXPECT_EQ(FloatsOf(axes[1]["Values"]).size(), 32u);
    EXPECT_EQ(FloatsOf(axes[2]["Values"]).size(), 4u);
    EXPECT_EQ(FloatsOf(axes[3]["Values"]).size(), 3u);
    EXPECT_EQ(FloatsOf(axes[0]["Values"]).size(), 12u * 32u);
}

// Resizing with a number of lines as well: the data manager is given it
// for axis 2 and the map's own size for axis 3.
TEST_F(TreatTest, ResizingWithANumberOfLinesResizesAxisTwoAsWell) {
    const int32_t id = NewData(12, 64);
    const CVQVar axes = DataNode(id)["Matrix"]["Axis"];
    axes[2]["Values"].Remove(1);
    SetFloats(axes[2]["Values"], {0, 1, 2, 3});
    SetFloats(axes[3]["Values"], {0, 1, 2});
    std::vector<Variant> p = Args({10, 0, 32, 0, 2, 0});
    EXPECT_EQ(Treat(id, "filter", 0, p), 0);
    EXPECT_EQ(FloatsOf(axes[1]["Values"]).size(), 32u);
    EXPECT_EQ(FloatsOf(axes[2]["Values"]).size(), 2u);
    EXPECT_EQ(FloatsOf(axes[3]["Values"]).size(), 3u);
    EXPECT_EQ(FloatsOf(axes[0]["Values"]).size(), 2u * 3u * 32u);
}

// "RemoveBaseline", in any case, fits a baseline of the given degree and
// takes it off the data; a name that differs in a letter does nothing.
TEST_F(TreatTest, RemoveBaselineTakesAFittedBaselineOffTheData) {
    for (const char* name : {"RemoveBaseline", "removebaseline", "RemoveBaselines"}) {
        const int32_t id = PeakSpectrum(0);
        std::vector<Variant> p = Args({1, 0, 0, 0, 0, 0});
        EXPECT_EQ(Treat(id, name, 0, p), 0) << name;
        const std::vector<float> y = FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(y.size(), 1024u) << name;
        if (std::string(name) == "RemoveBaselines") {
            EXPECT_FLOAT_EQ(y.front(), 10.0f) << name;
        } else {
            EXPECT_NEAR(y.front(), 0.0, 2.0) << name;
            EXPECT_NEAR(y.back(), 0.0, 2.0) << name;
            EXPECT_NEAR(y[300], 1000.0, 20.0) << name << ": the band stays";
        }
    }
}

// The fit's baseline choice: 1 with a formula puts the formula in place of
// the anchor points; any value but 0 and 1 keeps the points. A step that is
// not in the list writes nothing.
TEST_F(TreatTest, TheFitsBaselineChoiceAndAnUnknownStep) {
    const int32_t id = PeakSpectrum(0);
    const CVQVar base = DataNode(id)["Base"];
    const CVQVar points = base["Points"];
    auto seed = [&] { points[0]["X"] = 600.0; };
    seed();
    std::vector<Variant> keep = Args({2, 0, 0, 0, 0, 0});
    Treat(id, "PeakFitting", 1, keep);
    EXPECT_EQ(points[0]["X"].Get(0.0), 600.0);
    std::vector<Variant> formula = Args({1, 0, 0, 0, 0, 0});
    VQAUTOMATIONLib::SetText(formula[5], "a+b*x");
    Treat(id, "PeakFitting", 1, formula);
    EXPECT_FALSE(points[0]["X"].Exists());
    EXPECT_STREQ(base["Table"][0]["Formula"].GetString().c_str(), "a+b*x");

    const int32_t other = PeakSpectrum(0);
    std::vector<Variant> unknown = Args({0, 797, 900, 5, 1, 0});
    EXPECT_EQ(Treat(other, "PeakFitting", 5, unknown), 0);
    EXPECT_FALSE(DataNode(other)["Peaks"]["Table"].Exists());
    EXPECT_EQ(unknown[1].vt, VT_R8);
    EXPECT_EQ(unknown[1].dblVal, 797.0);
}

TEST_F(TreatTest, APlacedPeakIsFittedAndItsValuesRead) {
    const int32_t id = PeakSpectrum(0);
    // Place peak 0 near the band; a negative width asks the module to estimate.
    std::vector<Variant> place = Args({0, 797, 900, -1, -1, 0});
    VQAUTOMATIONLib::SetText(place[5], "Gauss()");
    Treat(id, "PeakFitting", 0, place);
    const CVQVar peak = DataNode(id)["Peaks"]["Table"][0];
    EXPECT_EQ(peak["Origin"]["P"].Get(0.0), 797.0);
    EXPECT_STREQ(peak["Formula"].GetString().c_str(), "Gauss()");
    EXPECT_GT(peak["w"].Get(0.0), 0.0) << "the module estimated the width";
    // All shape values given: no estimate, the values stand.
    std::vector<Variant> given = Args({1, 1200, 0, 5, 1, 0});
    VQAUTOMATIONLib::SetText(given[5], "Gauss()");
    Treat(id, "PeakFitting", 0, given);
    EXPECT_EQ(DataNode(id)["Peaks"]["Table"][1]["a"].Get(-1.0), 0.0);
    EXPECT_EQ(DataNode(id)["Peaks"]["Table"][1]["w"].Get(-1.0), 5.0);
    DataNode(id)["Peaks"]["Table"][1].Remove(1);

    const CVQVar window = control->Parameters()["Params"][VQAUTOMATIONLib::AutomationModuleKey()]
                                                ["RelUnit"];
    window["MinW"] = 0.5;
    std::vector<Variant> fit = Args({0, 50, 0, 3, 0, 0});
    Treat(id, "PeakFitting", 1, fit);
    EXPECT_EQ(window["MinW"].Get(0.0), 0.5) << "the width window is given back";

    std::vector<Variant> read = Args({0, 0, 0, 0, 0, 0});
    VQAUTOMATIONLib::SetText(read[1], "replaced");
    Treat(id, "PeakFitting", 2, read);
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(read[i].vt, VT_R8) << i;
    EXPECT_NEAR(read[1].dblVal, 800.0, 0.5);
    EXPECT_NEAR(read[2].dblVal, 1000.0, 50.0);

    std::vector<Variant> fix = Args({0, 0, 1, 0, 0, 0});
    VQAUTOMATIONLib::SetText(fix[1], "w");
    Treat(id, "PeakFitting", 3, fix);
    EXPECT_EQ(static_cast<int32_t>(peak["Fix"]["W"]), 1);

    // A maximum of baseline points given as a double is not taken.
    const CVQVar maxPoints = control->Parameters()["Params"]["VQBander"]["MaxBasePoints"];
    maxPoints = 12;
    std::vector<Variant> base = Args({1, 40, 0, 0, 0, 0});
    Treat(id, "PeakFitting", 4, base);
    EXPECT_EQ(static_cast<int32_t>(maxPoints), 12);
    std::vector<Variant> baseInt = Args({1, 0, 0, 0, 0, 0});
    VQAUTOMATIONLib::SetLong(baseInt[1], 40);
    Treat(id, "PeakFitting", 4, baseInt);
    EXPECT_EQ(static_cast<int32_t>(maxPoints), 40);
}

// A peak's values read into a variable passed by a reference that refers to
// nothing are written in the argument itself, not followed to nowhere.
TEST_F(TreatTest, APeakReadIntoAReferenceToNothingIsWrittenInPlace) {
    const int32_t id = PeakSpectrum(0);
    std::vector<Variant> place = Args({0, 797, 900, -1, -1, 0});
    VQAUTOMATIONLib::SetText(place[5], "Gauss()");
    Treat(id, "PeakFitting", 0, place);
    std::vector<Variant> read = Args({0, 0, 0, 0, 0, 0});
    read[1].vt = VT_BYREF | VT_VARIANT;
    read[1].pvarVal = nullptr;
    Treat(id, "PeakFitting", 2, read);
    ASSERT_EQ(read[1].vt, VT_R8);
    EXPECT_NEAR(read[1].dblVal, 797.0, 5.0);
}

// Placing a peak writes its shape values in the order width, height, shape,
// each once read: a height that cannot be read leaves the width set.
TEST_F(TreatTest, APeakWhoseHeightCannotBeReadKeepsItsWidth) {
    const int32_t id = PeakSpectrum(0);
    std::vector<Variant> place = Args({0, 797, 0, 6, 1, 0});
    VQAUTOMATIONLib::SetText(place[2], "tall");  // the height
    int32_t r = -1;
    EXPECT_EQ(control->Treat(id, Text("PeakFitting"), 0, &place[0], &place[1], &place[2],
                             &place[3], &place[4], &place[5], &r),
              DISP_E_TYPEMISMATCH);
    const CVQVar peak = DataNode(id)["Peaks"]["Table"][0];
    EXPECT_EQ(peak["P"].Get(0.0), 797.0);
    EXPECT_EQ(peak["w"].Get(-1.0), 6.0);
    EXPECT_FALSE(peak["a"].Exists());
    EXPECT_FALSE(peak["g"].Exists());
}

// A fit whose iteration count could not be read ended with the caller's
// width window still holding the values given for that one fit.
TEST_F(TreatTest, AFitThatCannotReadItsArgumentsGivesTheWidthWindowBack) {
    const int32_t id = PeakSpectrum(0);
    const CVQVar window = control->Parameters()["Params"][VQAUTOMATIONLib::AutomationModuleKey()]
                                                ["RelUnit"];
    window["CenterP"] = 800.0;
    window["MinW"] = 0.5;
    window["MaxW"] = 40.0;
    std::vector<Variant> fit = Args({2, 0, 790, 3, 20, 0});
    VQAUTOMATIONLib::SetText(fit[1], "many");  // the iteration count
    int32_t r = -1;
    EXPECT_EQ(control->Treat(id, Text("PeakFitting"), 1, &fit[0], &fit[1], &fit[2], &fit[3],
                             &fit[4], &fit[5], &r),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(window["CenterP"].Get(0.0), 800.0);
    EXPECT_EQ(window["MinW"].Get(0.0), 0.5);
    EXPECT_EQ(window["MaxW"].Get(0.0), 40.0);
}

}  // namespace
}  // namespace automation_test
