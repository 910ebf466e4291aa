// The baseline's values from its stored forms: anchor points joined by lines
// or fitted by a polynomial, points attached to the curve, the formula of a
// fitted baseline, and the noise estimate.

#include <cmath>
#include <string>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "modules/common/basic/VQBander/tests/bander_fixture.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

class BaselineValues : public Bander {
protected:
    BaselineValues() {
        VQEntryPoint(&root, static_cast<int32_t>(GetHash("VQBander")), nullptr, gui);
    }
    CVQVar NewBase(int32_t mode, int32_t degree, const std::vector<VQPoint>& points) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        data["Base"]["Mode"] = mode;
        data["Base"]["Degree"] = degree;
        for (size_t i = 0; i < points.size(); ++i)
            data["Base"]["Points"][static_cast<int32_t>(i)].SetPoint(points[i]);
        return data;
    }
    std::vector<float> Values(const CVQVar& data, const std::vector<float>& xs,
                              const std::vector<float>* curve = nullptr,
                              const std::vector<float>* curveX = nullptr) {
        std::vector<float> out(xs.size(), -99.0f);
        EvaluateBaseline(out.data(), curveX ? curveX->data() : nullptr, data, xs.data(),
                         static_cast<int32_t>(xs.size()), curve ? curve->data() : nullptr,
                         curve ? static_cast<int32_t>(curve->size()) : 0, curve != nullptr, gui,
                         nullptr, 0, nullptr);
        return out;
    }
};

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tol) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

TEST_F(BaselineValues, PointsGiveLinesOrTheirPolynomial) {
    const std::vector<float> xs = {-2, 0, 1, 2, 4, 6, 8};
    const struct {
        const char* name;
        int32_t mode, degree;
        std::vector<VQPoint> points;
        std::vector<float> want;
    } cases[] = {
        {"one point in line form is flat", 0, 1, {{3, 7}}, {7, 7, 7, 7, 7, 7, 7}},
        {"one point fits a constant", 1, 2, {{3, 7}}, {7, 7, 7, 7, 7, 7, 7}},
        // Segments (0,0)-(2,4)-(6,0): the ends continue the first and last ones.
        {"ascending", 0, 1, {{0, 0}, {2, 4}, {6, 0}}, {-4, 0, 2, 4, 2, 0, -2}},
        {"descending", 0, 1, {{6, 0}, {2, 4}, {0, 0}}, {-4, 0, 2, 4, 2, 0, -2}},
        {"equal abscissas divide by 1", 0, 1, {{2, 1}, {2, 3}}, {-7, -3, -1, 1, 5, 9, 13}},
        // Only two coefficients can be fitted to two points: the line y = 1 + x.
        {"degree 3 through two points", 1, 3, {{0, 1}, {4, 5}}, {-1, 1, 2, 3, 5, 7, 9}},
        // y = x^2 - 2x through three points.
        {"a parabola", 1, 2, {{0, 0}, {2, 0}, {4, 8}}, {8, 0, -1, 0, 8, 24, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNear(Values(NewBase(c.mode, c.degree, c.points), xs), c.want, 1e-3f);
    }
}

TEST_F(BaselineValues, AttachedPointsTakeTheCurveOrItsNoiseMean) {
    std::vector<float> axis, curve;
    for (int i = 0; i < 30; ++i) {
        axis.push_back(static_cast<float>(i));
        curve.push_back(static_cast<float>(i * i));
    }
    Params()["NoisePoints"] = 10;
    const std::vector<float> xs = {10};
    // Attached: the value at the nearest axis point (10.2 -> 10).
    EXPECT_FLOAT_EQ(Values(NewBase(0x2, 1, {{10.2f, 1}}), xs, &curve, &axis)[0], 100.0f);
    // Without a curve the stored y stands.
    EXPECT_FLOAT_EQ(Values(NewBase(0x2, 1, {{10.2f, 1}}), xs)[0], 1.0f);
    // With noise correction, 11 values centred on 10: the mean of i^2, i = 5..15.
    double sum = 0;
    for (int i = 5; i <= 15; ++i) sum += i * i;
    EXPECT_FLOAT_EQ(Values(NewBase(0x6, 1, {{10.2f, 1}}), xs, &curve, &axis)[0],
                    static_cast<float>(sum / 11));
    // Near the start fewer: i = 0..6 around 1.
    sum = 0;
    for (int i = 0; i <= 6; ++i) sum += i * i;
    EXPECT_FLOAT_EQ(Values(NewBase(0x6, 1, {{1, 1}}), xs, &curve, &axis)[0],
                    static_cast<float>(sum / 7));
}

TEST_F(BaselineValues, TheFormulaTextNamesItsCoefficients) {
    const CVQVar data = NewBase(1, 1, {});
    const struct {
        int32_t degree;
        const char* text;
    } cases[] = {{-1, ""},
                 {0, "A0"},
                 {1, "A0+A1*xn"},
                 {2, "A0+A1*xn+A2*(xn^2)"},
                 {3, "A0+A1*xn+A2*(xn^2)+A3*(xn^3)"}};
    for (const auto& c : cases) {
        const double coefficients[4] = {1.5, -2, 3, 4};
        WriteBaseFormula(data, c.degree >= 0 ? coefficients : nullptr, c.degree);
        EXPECT_STREQ(data["Base"]["Table"][0]["Formula"].GetString().c_str(), c.text);
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(data["Base"]["Table"][0]["A3"]), 4.0);
}

// A fitted baseline without points is its formula on xn = (x - x0) / span of
// the data's x range, or of the range it was fitted over; a coefficient row
// gives A0, A1, (xn), A2 ... by position, the table the rest.
TEST_F(BaselineValues, TheFittedFormulaTakesTheNormalisedAbscissaAndTheRow) {
    const std::vector<float> axis = {0, 2, 4, 6, 8, 10};
    const int32_t id = NewData(axis, {std::vector<float>(axis.size(), 0.0f)});
    const CVQVar data = Data()["Datas"][id];
    const double coefficients[3] = {1, 2, 3};
    WriteBaseFormula(data, coefficients, 2);
    const std::vector<float> xs = {0, 5, 10};
    const auto values = [&](const std::vector<float>& row) {
        std::vector<float> out(xs.size(), -99.0f);
        EvaluateBaseline(out.data(), axis.data(), data, xs.data(), static_cast<int32_t>(xs.size()),
                         nullptr, 0, false, gui, row.empty() ? nullptr : row.data(),
                         static_cast<int32_t>(row.size()));
        return out;
    };
    ExpectNear(values({}), {1, 2.75f, 6}, 1e-4f);
    // The row's third place is the abscissa's own; A2 comes from the table when the row stops.
    ExpectNear(values({5, 0, 0, 1}), {5, 5.25f, 6}, 1e-4f);
    ExpectNear(values({5, 4}), {5, 7.75f, 12}, 1e-4f);
    data["Base"]["FitNorma"][0] = 0.0;
    data["Base"]["FitNorma"][1] = 5.0;
    ExpectNear(values({}), {1, 6, 17}, 1e-4f);
    // Neither points nor a formula: a zero line, not what the buffer held before.
    ExpectNear(Values(NewBase(0, 1, {}), xs), {0, 0, 0}, 0.0f);
}

// Points come before a formula: the formula is the baseline only once the
// points are gone; a point node holding no pair is the point (0, 0).
TEST_F(BaselineValues, PointsComeBeforeTheFormulaAndAnEmptyPointIsTheOrigin) {
    const std::vector<float> axis = {0, 2, 4, 6, 8, 10};
    const int32_t id = NewData(axis, {std::vector<float>(axis.size(), 0.0f)});
    const CVQVar data = Data()["Datas"][id];
    const double coefficients[1] = {7};
    WriteBaseFormula(data, coefficients, 0);
    data["Base"]["Mode"] = 0;
    data["Base"]["Points"][0].SetPoint({4, 2});
    data["Base"]["Points"][1].SetPoint({10, 11});
    const std::vector<float> xs = {0, 5, 10};
    ExpectNear(Values(data, xs), {-4, 3.5f, 11}, 1e-4f);
    // A second point whose node holds an integer, not a pair: the line from (0, 0) to (4, 2).
    data["Base"]["Points"][1] = 5;
    ExpectNear(Values(data, xs), {0, 2.5f, 5}, 1e-4f);
    data["Base"]["Points"].Remove(1);
    ASSERT_EQ(data["Base"]["Points"].GetSize(), 0);
    ExpectNear(Values(data, xs), {7, 7, 7}, 1e-4f);
}

// The data the panels work on: a spectral data is taken and remembered; a
// single spectrum of another kind is taken as it is; any other data gives way
// to the spectral data last remembered while that one is still open.
TEST_F(BaselineValues, TheModuleWorksOnTheCurrentOrTheLastSpectralData) {
    const std::vector<float> x = {1, 2, 3};
    const std::vector<float> line = {0, 0, 0};
    const int32_t spectral = NewData(x, {line});
    Data()["Datas"][spectral]["Matrix"]["Axis"][1]["Type"] =
        static_cast<int32_t>(GetHash("Spectr"));
    const int32_t single = NewData(x, {line});
    const int32_t picture = NewData(x, {line, line});
    const int32_t closed = 4321;
    const struct {
        const char* name;
        int32_t current, remembered, want, rememberedAfter;
    } cases[] = {
        {"spectral data", spectral, 0, spectral, spectral},
        {"single spectrum", single, spectral, single, spectral},
        {"picture", picture, spectral, spectral, spectral},
        {"picture, nothing remembered", picture, 0, picture, 0},
        {"picture, remembered one closed", picture, closed, picture, closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Params()["ActData"] = c.remembered;
        gui->m_nCurrData = 0;
        Data()["ActData"] = c.current;
        EXPECT_EQ(CurrentSpectralData(gui).GetID(), c.want);
        // The context's own data goes before the active one.
        Data()["ActData"] = closed;
        gui->m_nCurrData = c.current;
        Params()["ActData"] = c.remembered;
        EXPECT_EQ(CurrentSpectralData(gui).GetID(), c.want);
        EXPECT_EQ(static_cast<int32_t>(Params()["ActData"]), c.rememberedAfter);
    }
    gui->m_nCurrData = 0;

    // A spectrum taken from another data works on that data while it is open.
    const CVQVar taken = Data()["Datas"][single];
    taken["Parent"] = picture;
    EXPECT_EQ(ResolveParentData(taken, gui).GetID(), picture);
    taken["Parent"] = closed;
    EXPECT_EQ(ResolveParentData(taken, gui).GetID(), single);
    const CVQVar map = Data()["Datas"][picture];
    map["Parent"] = spectral;
    EXPECT_EQ(ResolveParentData(map, gui).GetID(), picture) << "several spectra stay themselves";
}

// A drawer that keeps the boxes it is asked for and draws nothing else.
class MarkRecorder final : public IVQDrawer {
public:
    struct Box {
        double x, y, x2, y2;
        uint32_t flags;
    };
    int32_t ValueToPixel(double value, int32_t) override { return static_cast<int32_t>(value); }
    double PixelToValue(int32_t pixel, int32_t) override { return pixel; }
    void DrawBox(double x1, double y1, double x2, double y2, uint32_t flags) override {
        boxes.push_back({x1, y1, x2, y2, flags});
    }
    int32_t DrawCurve(POINT*, float*, int32_t, double, uint32_t) override { return 0; }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t, int32_t, int32_t, uint32_t, void**) override {
        return 0;
    }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override {}
    int32_t AxisSpan(CVQVar*, POINT**, int32_t* count) override { return *count = 0; }
    int32_t DrawShape(int32_t, int32_t, double, double, double, double) override { return 0; }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    void DrawLabel(int32_t, int32_t, const char*, uint32_t, const char*, double, RECT*) override {}
    void TextExtent(const char*, SIZE* size, uint32_t) override { *size = {0, 0}; }
    std::vector<Box> boxes;
};

// Each point is marked where the curve puts it: sorted by x for lines, in
// storage order for the polynomial, at its attached y when attached.
TEST_F(BaselineValues, TheDrawingMarksEachPointWhereTheCurvePutsIt) {
    const std::vector<float> axis = {0, 1, 2, 3, 4, 5};
    const std::vector<float> curve = {10, 11, 12, 13, 14, 15};
    const std::vector<float> xs = {0, 5};
    const struct {
        const char* name;
        int32_t mode;
        std::vector<std::pair<double, double>> marks;
    } cases[] = {
        {"lines, sorted", 0, {{1, 7}, {4, 2}}},
        {"polynomial, as stored", 1, {{4, 2}, {1, 7}}},
        {"lines, attached", 2, {{1, 11}, {4, 14}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CVQVar data = NewBase(c.mode, 1, {{4, 2}, {1, 7}});
        MarkRecorder drawer;
        std::vector<float> out(xs.size());
        EvaluateBaseline(out.data(), axis.data(), data, xs.data(), 2, curve.data(), 6, true, gui,
                         nullptr, 0, &drawer);
        ASSERT_EQ(drawer.boxes.size(), c.marks.size());
        for (size_t i = 0; i < c.marks.size(); ++i) {
            const auto& box = drawer.boxes[i];
            EXPECT_EQ(box.x, c.marks[i].first);
            EXPECT_EQ(box.y, c.marks[i].second);
            EXPECT_EQ(box.x2, 0.0);
            EXPECT_EQ(box.y2, 0.0);
            EXPECT_EQ(box.flags, 5u);
        }
    }
}

// A data's baseline settings take the panel's only where the data has none
// yet; a setting the panel lacks becomes 0.
TEST_F(BaselineValues, TheDataTakesThePanelsSettingsItHasNotGot) {
    Params()["Base"]["Degree"] = 3;
    Params()["Base"]["Mode"] = 0x5;
    const CVQVar data = NewBase(0x1, 2, {});
    data["Base"]["Degree"].Remove(1);
    InitBaseFromParams(data, gui);
    EXPECT_EQ(static_cast<int32_t>(data["Base"]["Degree"]), 3);
    EXPECT_EQ(static_cast<int32_t>(data["Base"]["Mode"]), 0x1) << "the data's own mode stays";
    ASSERT_TRUE(data["Base"]["BaseType"].Exists());
    EXPECT_EQ(static_cast<int32_t>(data["Base"]["BaseType"]), 0);
    Params()["Base"]["BaseType"] = 2;
    Params()["Base"]["Degree"] = 5;
    InitBaseFromParams(data, gui);
    EXPECT_EQ(static_cast<int32_t>(data["Base"]["Degree"]), 3);
    EXPECT_EQ(static_cast<int32_t>(data["Base"]["BaseType"]), 0);
}

TEST_F(BaselineValues, NoiseOfFlatAndShortCurvesIsZero) {
    const std::vector<float> flat(20, 3.0f);
    EXPECT_EQ(EstimateNoise(flat.data(), 20), 0.0);
    EXPECT_EQ(EstimateNoise(flat.data(), 1), 0.0);
    // Alternating +-1 differences of 2: all selected, a = 2, s = 0.
    std::vector<float> zigzag;
    for (int i = 0; i < 20; ++i) zigzag.push_back(i % 2 ? 1.0f : -1.0f);
    EXPECT_NEAR(EstimateNoise(zigzag.data(), 20), 4.0, 1e-9);
    // One jump of 100 among steps of 1: A = 10.8 and S = 29.7 over all ten,
    // so the jump lies above A + 2.5 S and the eight steps of 1 give 2 (1 + 0).
    const std::vector<float> jump = {0, 1, 0, 1, 0, 1, 0, 1, 0, 100};
    EXPECT_NEAR(EstimateNoise(jump.data(), 10), 2.0, 1e-9);
}

}  // namespace
