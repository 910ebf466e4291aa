// The painter's pure helpers: nice tick steps and labels, thousands groups,
// colour-bar limits, axis titles by unit, tick names, and the raster and
// geometry routines.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/view/painter/painter_geometry.h"
#include "app/view/painter/painter_scale.h"
#include "app/view/painter/tests/painter_test_support.h"

using namespace painter_test;

namespace {

struct ScaleCase {
    const char* what;
    double from, to, length;
    int32_t spacing;
    bool log;
    double step;
    int32_t power;
    std::vector<std::string> labels;  // main ticks in order
    bool raised;                      // the labels after the first carry the power
};

std::vector<std::string> LabelsOf(const vqpaint::VQScaleLayout& scale) {
    std::vector<std::string> labels;
    for (const auto& tick : scale.ticks)
        if (!tick.half) labels.push_back(tick.label);
    return labels;
}

}  // namespace

TEST(PainterScale, NiceStepsAndLabels) {
    const std::string dot =
        "\xB7"
        "10";
    const ScaleCase cases[] = {
        {"hundreds",
         0,
         1000,
         400,
         80,
         false,
         200,
         0,
         {"0", "200", "400", "600", "800", "1 000"},
         false},
        {"three decimals",
         0,
         0.006,
         300,
         100,
         false,
         0.002,
         0,
         {"0.000", "0.002", "0.004", "0.006"},
         false},
        {"millions",
         0,
         5e7,
         500,
         100,
         false,
         1e7,
         6,
         {"0", "10" + dot, "20" + dot, "30" + dot, "40" + dot, "50" + dot},
         true},
        {"decades", 1, 10000, 400, 100, true, 1, 0, {"1", "10", "100", "1 000", "10 000"}, false},
        {"tenths of micro",
         0,
         3e-7,
         300,
         100,
         false,
         1e-7,
         -6,
         {"0.00" + dot, "0.10" + dot, "0.20" + dot, "0.30" + dot},
         true},
        {"falling axis", 10, 0, 200, 100, false, 5, 0, {"0", "5", "10"}, false},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        vqpaint::VQScaleLayout scale;
        ASSERT_TRUE(vqpaint::LayOutScale(c.from, c.to, c.length, c.spacing, c.log, &scale));
        EXPECT_NEAR(scale.step, c.step, c.step * 1e-9);
        EXPECT_EQ(scale.power, c.power);
        EXPECT_EQ(LabelsOf(scale), c.labels);
        for (const auto& tick : scale.ticks) {
            EXPECT_GE(tick.position, 0);
            EXPECT_LE(tick.position, c.length);
            if (!tick.half && tick.label != c.labels.front()) {
                EXPECT_EQ(tick.raised, c.raised);
            }
        }
    }
}

TEST(PainterScale, HalfTicksLieBetweenMainTicks) {
    vqpaint::VQScaleLayout scale;
    ASSERT_TRUE(vqpaint::LayOutScale(0, 1000, 400, 80, false, &scale));
    std::vector<double> halves;
    for (const auto& tick : scale.ticks)
        if (tick.half) halves.push_back(tick.value);
    EXPECT_EQ(halves, (std::vector<double>{100, 300, 500, 700, 900}));

    ASSERT_TRUE(vqpaint::LayOutScale(1, 10000, 400, 100, true, &scale));
    halves.clear();
    for (const auto& tick : scale.ticks)
        if (tick.half) halves.push_back(tick.value);
    EXPECT_EQ(halves, (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
}

// A decade label is written whole, however many digits it takes, and grouped
// in threes.
TEST(PainterScale, DecadeLabelsOfAnyLengthAreWhole) {
    vqpaint::VQScaleLayout scale;
    ASSERT_TRUE(vqpaint::LayOutScale(1, 1e100, 400, 40, true, &scale));
    EXPECT_DOUBLE_EQ(scale.step, 10);
    size_t labels = 0;
    for (const auto& tick : scale.ticks) {
        if (tick.half) continue;
        ++labels;
        SCOPED_TRACE(tick.value);
        std::string digits = tick.label;
        digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
        // The label reads back as its decade.
        const double decade = std::pow(10.0, tick.value);
        EXPECT_NEAR(std::strtod(digits.c_str(), nullptr), decade, decade * 1e-12);
        EXPECT_EQ(tick.label.size(), digits.size() + (digits.size() - 1) / 3);
    }
    EXPECT_EQ(labels, 11u);
}

TEST(PainterScale, NothingForEqualValuesOrNoLength) {
    vqpaint::VQScaleLayout scale;
    EXPECT_FALSE(vqpaint::LayOutScale(5, 5, 300, 80, false, &scale));
    EXPECT_FALSE(vqpaint::LayOutScale(0, 10, 0, 80, false, &scale));
    EXPECT_FALSE(vqpaint::LayOutScale(0.5, 1, 300, 80, true, &scale));  // both read as 1
    // A range of one unit in the last place of 2^63 over 10 000 pixels: the
    // ticks would be 2^64 steps from zero, where a double holds no half step.
    EXPECT_FALSE(vqpaint::LayOutScale(0x1p63, 0x1p63 + 2048, 1e4, 1, false, &scale));
    // A narrow range far from zero that a double still resolves is laid out.
    ASSERT_TRUE(vqpaint::LayOutScale(1e15, 1e15 + 1000, 400, 80, false, &scale));
    EXPECT_EQ(LabelsOf(scale).front(), "1 000 000 000 000 000");
}

// "-123" once came out as "- 123": a sign never takes a blank after it.
TEST(PainterScale, GroupThousandsBetweenDigitsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"1234567", "1 234 567"}, {"-1234", "-1 234"},     {"-123", "-123"}, {"123", "123"},
        {"1000", "1 000"},        {"-123456", "-123 456"}, {"0", "0"},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        CVQPainter::GroupThousands(&text);
        EXPECT_EQ(text, out) << in;
    }
}

// A sign drops the zeros after it, in the exponent and in the number itself;
// a lone zero keeps its digit.
TEST(PainterScale, ColourBarLimits) {
    struct Case {
        double value, other;
        bool scientific;
        const char* text;
    };
    const Case cases[] = {
        {0, 4, false, "0.0"},
        {4, 0, false, "4.0"},
        {0, 300, false, "0"},
        {300, 0, false, "300"},
        {2.5, -10, false, "3"},
        {-2.5, 10, false, "-3"},
        {0, 2e5, true, "0"},
        {2e5, 0, true, "2e+5"},
        {1e5, 0, true, "1e+5"},
        {1e-7, 0, false, "1e-7"},
        {-0.05, 0, false, "-.05"},
        {-0.5, -0.45, false, "-.5"},
        {-0.5, 0, true, "-.5"},
        {-0.0, 0, false, "-0"},
        {0.05, 0.02, false, "0.05"},
        {-12345.0, 0, true, "-1.2e+4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVQPainter::FormatBarLimit(c.value, c.other, c.scientific), c.text) << c.value;
}

class PainterTitles : public PainterFixture {};

TEST_F(PainterTitles, AxisTitlesByUnit) {
    struct Case {
        const char *type, *label, *unit;
        int32_t axis;
        const char* title;
    };
    const Case cases[] = {
        {"Spectr", "", "nm", 1, "Wavelength (nm)"},
        {"Spectr", "", "1/cm", 1, "Raman shift (cm-\xB9)"},
        {"Spectr", "", "cm-1", 1, "Wavenumber (cm-\xB9)"},
        {"Spectr", "", "1/cm abs", 1, "Wavenumber (cm-\xB9)"},
        {"Spectr", "", "eV", 1, "Energy (eV)"},
        {"SPECTR", "", "NM", 1, "Wavelength (nm)"},
        {"Intens", "Intens", "Cnt", 0, "Intensity (counts)"},
        {"Intens", "Intens", "Counts", 0, "Intensity (counts)"},
        {"Intens", "Intens", "Cnt/sec", 0, "Intensity (counts/s)"},
        {"Intens", "Intens", "Abs", 0, "Intensity (Abs)"},
        {"", "", "", 0, "Intensity (counts)"},
        {"", "Signal", "Cnt/sec", 0, "Signal (counts/s)"},
        {"X", "", "", 1, "X (\xB5m)"},
        {"Y", "", "\x83\xCAm", 2, "Y (\xB5m)"},
        {"", "Time (s)", "ms", 1, "Time (s)"},
        {"", "Shift %s", "1/cm", 1, "Shift cm-\xB9"},
        {"", "Power", "au", 1, "Power (a.u.)"},
        {"", "Power", "", 1, "Power (a.u.)"},
        {"", "Ratio", "1/cm per 1/cm", 1, "Ratio (cm-\xB9 per cm-\xB9)"},
    };
    CVQDrawer drawer;
    CVQVar area = Data()["Areas"]["Titles"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Data()["Datas"][5000].Remove(1);
        CVQVar data = Item(5000);
        const CVQVar axis = data["Matrix"]["Axis"][c.axis];
        axis["Type"] = c.type;
        axis["Label"] = c.label;
        axis["Unit"] = c.unit;
        std::string title;
        painter->GetAxisTitle(&drawer, &area, Ctx(), c.axis == 0 ? 1 : 0, &data, &title, c.axis,
                              nullptr);
        EXPECT_EQ(title, c.title);
    }
}

TEST_F(PainterTitles, CustomTitlesAndGivenNames) {
    CVQDrawer drawer;
    CVQVar area = Data()["Areas"]["Titles"];
    CVQVar data = Item(5000);
    data["Matrix"]["Axis"][1]["Type"] = "Spectr";
    data["Matrix"]["Axis"][1]["Unit"] = "nm";
    std::string title;
    painter->GetAxisTitle(&drawer, &area, Ctx(), 0, &data, &title, 1, "Position");
    EXPECT_EQ(title, "Position (nm)");

    drawer.m_nAxisStyle = 1u << 12;  // custom title of slot 0
    painter->GetAxisTitle(&drawer, &area, Ctx(), 0, &data, &title, 1, nullptr);
    EXPECT_EQ(title, "");
    area["Axis"]["Custom"][0] = "Mine";
    painter->GetAxisTitle(&drawer, &area, Ctx(), 0, &data, &title, 1, nullptr);
    EXPECT_EQ(title, "Mine");
    painter->GetAxisTitle(&drawer, &area, Ctx(), 1, &data, &title, 1, nullptr);
    EXPECT_EQ(title, "Wavelength (nm)");  // slot 1 has no custom bit
}

TEST_F(PainterTitles, TickNamesReplaceWholeValues) {
    CVQDrawer drawer;
    drawer.m_Data = Item(5000);
    const CVQVar names = drawer.m_Data["Matrix"]["Axis"][1]["Names"];
    names[0] = "alpha";
    names[1] = "beta";
    const std::pair<const char*, const char*> cases[] = {
        {"1", "alpha"}, {"2", "beta"}, {"2.00", "beta"}, {"1.50", ""}, {"3", ""}, {"0", ""},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        painter->GetTickName(&drawer, &text, 1);
        EXPECT_EQ(text, out) << in;
    }
    std::string untouched = "1.5";
    painter->GetTickName(&drawer, &untouched, 0);  // axis 0 has no names
    EXPECT_EQ(untouched, "1.5");
    painter->GetTickName(&drawer, &untouched, -1);
    EXPECT_EQ(untouched, "1.5");
    // A names list without entries names no value.
    const CVQVar emptied = drawer.m_Data["Matrix"]["Axis"][2]["Names"];
    emptied[0] = "gone";
    emptied[0].Remove(1);
    ASSERT_TRUE(emptied.Exists());
    ASSERT_EQ(emptied.GetSize(), 0);
    std::string unnamed = "1";
    painter->GetTickName(&drawer, &unnamed, 2);
    EXPECT_EQ(unnamed, "");
}

// Tick labels reach the names with their thousands grouped: "1 000" is the
// value 1000, not 1.
TEST_F(PainterTitles, TickNamesOfGroupedValues) {
    CVQDrawer drawer;
    drawer.m_Data = Item(5000);
    const CVQVar names = drawer.m_Data["Matrix"]["Axis"][1]["Names"];
    for (int32_t i = 0; i < 1200; ++i) names[i] = ("sample " + std::to_string(i + 1)).c_str();
    const std::pair<const char*, const char*> cases[] = {
        {"1 000", "sample 1000"}, {"1 200", "sample 1200"}, {"1 201", ""}, {"999", "sample 999"},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        painter->GetTickName(&drawer, &text, 1);
        EXPECT_EQ(text, out) << in;
    }
}

TEST(PainterGeometry, PowersAndMixing) {
    EXPECT_DOUBLE_EQ(PowInt(10, -3), 0.001);
    EXPECT_DOUBLE_EQ(PowInt(2, 0), 1);
    EXPECT_DOUBLE_EQ(PowInt(2, 10), 1024);
    EXPECT_DOUBLE_EQ(PowInt(-3, 3), -27);
    EXPECT_FLOAT_EQ(Log10f(1000.0f), 3.0f);

    // mode 0: the second line's right-hand value; 1: mixed across; 3: both ways.
    EXPECT_DOUBLE_EQ(InterpolateQuad(0, 1, 1, 10, 20, 30, 40, 0, 0, 2, 2), 40);
    EXPECT_DOUBLE_EQ(InterpolateQuad(1, 1, 1, 10, 20, 30, 40, 0, 0, 2, 2), 30);
    EXPECT_DOUBLE_EQ(InterpolateQuad(2, 1, 1, 10, 20, 30, 40, 0, 0, 2, 2), 35);
    EXPECT_DOUBLE_EQ(InterpolateQuad(3, 1, 1, 10, 20, 30, 40, 0, 0, 2, 2), 25);
    EXPECT_EQ(InterpolateQuadInt(1, 1, 0, 0, 0, 3, 3, 0, 0, 2, 1), 2);      // 1.5 rounds up
    EXPECT_EQ(InterpolateQuadInt(1, 1, 0, 0, 0, -3, -3, 0, 0, 2, 1), -2);   // -1.5 rounds down
    EXPECT_DOUBLE_EQ(InterpolateQuad(3, 4, 4, 1, 2, 3, 4, 4, 4, 4, 4), 1);  // no width, no height

    float values[] = {3, -1, 2};
    std::qsort(values, 3, sizeof(float), CompareFloats);
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(values[2], 3);
}

TEST(PainterGeometry, CellsAgainstAnEllipse) {
    // A 10 x 10 grid over the ellipse's box: the centre cell touches the
    // inside but does not reach out, a corner cell the other way round.
    EXPECT_EQ(CellInEllipse(4.5, 4.5, 0, 0, 10, 10, 10, 10, true), 1);
    EXPECT_EQ(CellInEllipse(4.5, 4.5, 0, 0, 10, 10, 10, 10, false), 0);
    EXPECT_EQ(CellInEllipse(0.5, 0.5, 0, 0, 10, 10, 10, 10, true), 0);
    EXPECT_EQ(CellInEllipse(0.5, 0.5, 0, 0, 10, 10, 10, 10, false), 1);
    EXPECT_EQ(CellInEllipse(5, 5, 0, 0, 0, 10, 10, 10, true), 0);  // a box of no width
}

TEST(PainterGeometry, CrossingsAndOutlines) {
    int32_t n = 0;
    CountCrossing(-5, 0, 0, 0, 0, 10, &n);  // at the lower end's height
    EXPECT_EQ(n, 1);
    CountCrossing(-5, 10, 0, 0, 0, 10, &n);  // at the upper end's height
    EXPECT_EQ(n, 1);
    CountCrossing(5, 5, 0, 0, 0, 10, &n);   // right of the edge
    CountCrossing(-5, 5, 0, 5, 10, 5, &n);  // horizontal edges never count
    EXPECT_EQ(n, 1);

    n = 0;
    EXPECT_EQ(PointNearSegment(5, 5.2, 0, 0, 10, 10, 0.5, 0.5, &n), 1);
    EXPECT_EQ(PointNearSegment(5, 8, 0, 0, 10, 10, 0.5, 0.5, &n), 0);
    EXPECT_EQ(PointNearSegment(20, 20, 0, 0, 10, 10, 0.5, 0.5, &n), 0);
}

class PainterOutline : public PainterFixture {};

TEST_F(PainterOutline, PointsOnInsideAndOutsideAnOutline) {
    const CVQVar outline = Data()["Temp"]["Outline"];  // positions are made below level 1
    const float corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int32_t i = 0; i < 4; ++i) outline[i].SetPoint(VQPoint{corners[i][0], corners[i][1]});
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside);
        EXPECT_EQ(PointInOutline(5, 0.2, outline, 4, -0.5, 0.5, inside), 1);  // on an edge
        EXPECT_EQ(PointInOutline(5, 5, outline, 4, 0.5, 0.5, inside), inside ? 1 : 0);
        EXPECT_EQ(PointInOutline(20, 5, outline, 4, 0.5, 0.5, inside), inside ? 0 : 1);
    }
}

TEST_F(PainterOutline, PixelIndexesWithinTheDataRangeOnly) {
    const int32_t id = NewMap(5000, 10, 4, [](int32_t c, int32_t) { return float(c); });
    CVQVar data = Item(id);
    CVQDrawer drawer;  // pixel p shows the value p
    std::vector<int32_t> table(12, -7);
    int32_t first = 0, last = 0;
    ASSERT_EQ(GetPixelIndexes(&data, &drawer, table.data(), 1, 10, 100, &first, &last), S_OK);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -10);
    EXPECT_EQ(table[0], -7);

    ASSERT_EQ(GetPixelIndexes(&data, &drawer, table.data(), 1, 10, 5, &first, &last), S_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 4);
    for (int32_t j = 0; j <= 4; ++j) EXPECT_EQ(table[j], 5 + j);
    EXPECT_EQ(table[5], -7);

    drawer.m_nPaint = 0x1000;  // every data point one pixel
    ASSERT_EQ(GetPixelIndexes(&data, &drawer, table.data(), 1, 10, 5, &first, &last), S_OK);
    for (int32_t j = 0; j <= 10; ++j) EXPECT_EQ(table[j], j);

    drawer.m_nPaint = 0;
    CVQVar none = Item(5001);  // no positions
    EXPECT_EQ(GetPixelIndexes(&none, &drawer, table.data(), 1, 10, 5, &first, &last), E_FAIL);
}
