// The README's first session, step by step, with the example files of
// docs/examples: a new user's spectrum is opened, smoothed, its baseline
// fitted and taken off, its bands found and fitted, and it is saved; the map
// opens as a map with "Open as spectral data". The screenshots are the
// pictures of the README and of docs/.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;

namespace {

using namespace kestrola::testing;

class UserSessionFirstSessionTest : public UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-first", 520); }

    static fs::path Example(const std::string& name) {
        return fs::path(KESTROLA_EXAMPLES_DIR) / name;
    }
    size_t Curve(const ShownWindow& area) {
        return CountPixels(area, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; });
    }
    // The baseline frame's Fit, its green curve drawn (the screenshot `shot`
    // kept), then its Sub, the spectrum changed and still drawn.
    void FitAndSubtractBaseline(const ShownWindow& area, const ShownWindow& baseline,
                                const std::string& shot) {
        Click(WaitForWindow(Both(Kind("button"), Both(TextIs("Fit"), Inside(baseline))),
                            "of the baseline's Fit button"));
        EXPECT_TRUE(WaitFor(
            [&] {
                return CountPixels(area, [](int r, int g, int b) {
                           return g > 100 && r < 60 && b < 60;
                       }) > 100;
            },
            30))
            << "no baseline is drawn";
        Shot(shot);
        const std::string before = Pixels(area);
        Click(WaitForWindow(Both(Kind("button"), Both(TextIs("Sub"), Inside(baseline))),
                            "of the baseline's Sub button"));
        EXPECT_TRUE(WaitFor([&] { return Pixels(area) != before && Curve(area) > 300; }, 30))
            << "subtracting the baseline changed nothing";
    }
    void Larger() {
        X("xdotool windowsize " + MainWindow() + " 1270 880");
        ASSERT_TRUE(WaitFor([&] { return MainShown() && MainShown()->width >= 1200; }, 30));
        WaitForWindow([](const ShownWindow& w) { return w.kind == "tab" && w.x > 800; },
                      "of the right tabs at their new place");
    }
};

}  // namespace

TEST_F(UserSessionFirstSessionTest, TheExampleSpectrumIsTreatedFittedAndSaved) {
    ASSERT_TRUE(StartSession({Example("raman_spectrum.txt").string()}, "program.log"));
    Larger();
    ShownWindow area = WaitForWindow(
        [](const ShownWindow& w) { return w.kind == "VQArea" && w.width > 400; },
        "of the spectrum area");
    ASSERT_TRUE(WaitFor([&] { return Curve(area) > 300; }, 30)) << "no curve is drawn";
    Shot("first_session_opened");

    Click(WaitForWindow(Tab("Treat"), "of the Treat tab"));
    std::string before = Pixels(area);
    Click(WaitForWindow(TipHas("Smooth data"), "of the Smooth data button"));
    EXPECT_TRUE(WaitFor([&] { return Pixels(area) != before; }, 30)) << "smoothing changed nothing";

    // A straight sloped baseline: "Poly" of degree 1, fitted and taken off.
    const ShownWindow baseline = Unfold("Baseline correction");
    const ShownWindow poly =
        WaitForWindow(Both(TextIs("Poly"), Inside(baseline)), "of the baseline's Poly type");
    ClickAt(poly.x + 7, poly.CentreY());
    const ShownWindow degreeLabel =
        WaitForWindow(Both(TextIs("Degree"), Inside(baseline)), "of the label \"Degree\"");
    const ShownWindow degree = WaitForWindow(
        [&](const ShownWindow& w) {
            return w.kind == "edit" && w.x > degreeLabel.x + degreeLabel.width &&
                   std::abs(w.CentreY() - degreeLabel.CentreY()) < 6;
        },
        "of the baseline's degree");
    DoubleClickAt(degree.CentreX(), degree.CentreY());
    Key("ctrl+a");
    Type("1");
    Key("Return");
    WaitForWindow(Both(Kind("edit"), Both(TextIs("1"), Inside(baseline))), "of the degree 1");
    FitAndSubtractBaseline(area, baseline, "first_session_baseline");

    const ShownWindow peaks = Unfold("Peaks");
    Click(WaitForWindow(Both(TextIs("Find"), Inside(peaks)), "of the Find button"));
    Click(WaitForWindow(Both(TextIs("Fit"), Inside(peaks)), "of the Fit button"));
    const ShownWindow table = Unfold("Peak table", peaks.y + 1);
    Shot("first_session_table");
    // The example's four bands, each found and fitted to within 0.5 cm-1.
    for (const double band : {520.0, 1001.0, 1350.0, 1585.0}) {
        SCOPED_TRACE(band);
        WaitForNumberIn(table, band, 0.5, "of the fitted band in the peak table");
    }
    // Fitted over the whole spectrum to the noise: a reduced chi-square near 1.
    WaitForWindow(
        [](const ShownWindow& w) {
            return w.kind == "edit" && w.tip == "Reduced \u03c7\u00b2 value" && !w.text.empty() &&
                   std::atof(w.text.c_str()) > 0 && std::atof(w.text.c_str()) < 3;
        },
        "of a reduced chi-square below 3", 60);
    area = WaitForWindow([](const ShownWindow& w) { return w.kind == "VQArea" && w.width > 400; },
                         "of the spectrum area");
    const std::string fitted = Pixels(area);
    EXPECT_TRUE(WaitFor([&] { return Pixels(area) == fitted; }, 30)) << "the area never settles";
    Shot("first_session_fitted");

    const fs::path saved = scratch / "raman_spectrum.k6s";
    Click(WaitForWindow(TipHas("Save as data"), "of the save button"));
    WaitForWindow(Both(Kind("QFileDialog"), TextIs("Save As")), "of the save dialog");
    TypeIntoField(saved.string());
    Key("Return");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 30)) << saved;
}

// The example map opened as the README says: the text type, "Open as
// spectral data" ticked in the open dialog; the Maps tab shows it in colour.
TEST_F(UserSessionFirstSessionTest, TheExampleMapOpensAsAMapWithOpenAsSpectralData) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    Larger();
    const auto openDialog = [](const ShownWindow& w) { return w.top && w.text == "Open"; };
    Click(WaitForWindow(TipHas("Open file"), "of the open button"));
    WaitForWindow(openDialog, "of the open dialog");
    const auto types = Both(Kind("QComboBox"), TextHas("(*."));
    const auto text = Both(Kind("QComboBox"), TextHas("*.txt"));
    for (int attempt = 0; attempt < 3 && !Find(text); ++attempt) {
        Click(WaitForWindow(types, "of the file types"));
        Type("Text");
        Key("Return");
        WaitFor([&] { return Find(text).has_value(); }, 10);
    }
    WaitForWindow(text, "of the text type");
    const ShownWindow spectral =
        WaitForWindow(TextIs("Open as spectral data"), "of the import option");
    ClickAt(spectral.x + 8, spectral.CentreY());
    Shot("first_session_map_open_dialog");
    Key("alt+n");
    TypeIntoField(Example("raman_map.txt").string());
    Key("Return");
    EXPECT_TRUE(Gone(openDialog));
    Click(WaitForWindow(Tab("Maps"), "of the Maps tab"));
    // A colour map: an area with many pixels that are neither grey nor white.
    const bool coloured = WaitFor(
        [&] {
            for (const ShownWindow& w : Windows())
                if (w.kind == "VQArea" && w.width > 100 &&
                    CountPixels(w, [](int r, int g, int b) {
                        return std::max({r, g, b}) - std::min({r, g, b}) > 80;
                    }) > 2000)
                    return true;
            return false;
        },
        60);
    EXPECT_TRUE(coloured) << "no area shows the map in colour";
    Shot("first_session_map");
}

// The baseline as a first start offers it, on the sloped example spectrum:
// "Line" of degree 1, fitted and taken off, leaves a flat curve, in which
// Find finds the four bands and nothing else. (A degree of 0 kept only the
// lowest points, all at the left end, and the line through them, carried on
// to the right, left the curve falling far below zero, where Find then
// found bands that are not there.)
TEST_F(UserSessionFirstSessionTest, TheFirstBaselineOffersDegreeOneAndLeavesOnlyTheBands) {
    ASSERT_TRUE(StartSession({Example("raman_spectrum.txt").string()}, "program.log"));
    Larger();
    const ShownWindow area =
        WaitForWindow([](const ShownWindow& w) { return w.kind == "VQArea" && w.width > 400; },
                      "of the spectrum area");
    ASSERT_TRUE(WaitFor([&] { return Curve(area) > 300; }, 30)) << "no curve is drawn";
    Click(WaitForWindow(Tab("Treat"), "of the Treat tab"));
    const ShownWindow baseline = Unfold("Baseline correction");
    const ShownWindow degreeLabel =
        WaitForWindow(Both(TextIs("Degree"), Inside(baseline)), "of the label \"Degree\"");
    WaitForWindow(
        [&](const ShownWindow& w) {
            return w.kind == "edit" && w.x > degreeLabel.x + degreeLabel.width &&
                   std::abs(w.CentreY() - degreeLabel.CentreY()) < 6 && w.text == "1";
        },
        "of the baseline's degree showing 1");
    FitAndSubtractBaseline(area, baseline, "first_session_default_baseline");

    const ShownWindow peaks = Unfold("Peaks");
    Click(WaitForWindow(Both(TextIs("Find"), Inside(peaks)), "of the Find button"));
    const ShownWindow table = Unfold("Peak table", peaks.y + 1);
    // The table's position column: the fields below its "p" heading.
    const ShownWindow heading =
        WaitForWindow(Both(TextIs("p"), Inside(table)), "of the position column's heading");
    std::vector<double> found;
    const bool bands = WaitFor(
        [&] {
            found.clear();
            for (const ShownWindow& w : Windows())
                if (w.kind == "edit" && w.x == heading.x && w.y > heading.y && !w.text.empty())
                    found.push_back(std::atof(w.text.c_str()));
            std::sort(found.begin(), found.end());
            const double expected[] = {520.0, 1001.0, 1350.0, 1585.0};
            if (found.size() != std::size(expected)) return false;
            for (size_t i = 0; i < found.size(); ++i)
                if (std::abs(found[i] - expected[i]) > 3) return false;
            return true;
        },
        60);
    Shot("first_session_default_found");
    std::string listed;
    for (const double p : found) listed += " " + std::to_string(p);
    EXPECT_TRUE(bands) << "Find found" << listed << " instead of the four bands";
}
