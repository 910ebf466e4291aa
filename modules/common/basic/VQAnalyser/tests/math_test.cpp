// Arithmetic on one and two data objects through the treatment panel's
// commands, against values computed here.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "panel_commands.h"
#include "sdk/vq_general_call.h"

namespace {

constexpr const char* kMathA = "&CVQTreater::MathA,GetParam_(0),0";
constexpr const char* kApplyB = "&CVQTreater::MathB,GetParam_(VQI_MATH_FUNC2),0";
constexpr const char* kSetB = "&CVQTreater::MathB,GetParam_(VQI_MATH_ADD2),0";
constexpr const char* kClearB = "&CVQTreater::MathB,GetParam_(VQI_MATH_DEL2),0";

std::vector<float> Line(int n, float from, float step) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(from + step * static_cast<float>(i));
    return v;
}

// Linear interpolation of (x, y) at t, the end values outside.
double At(const std::vector<float>& x, const std::vector<float>& y, double t) {
    if (t <= x.front()) return y.front();
    if (t >= x.back()) return y.back();
    size_t i = 1;
    while (x[i] < t) ++i;
    const double f = (t - x[i - 1]) / (x[i] - x[i - 1]);
    return y[i - 1] + f * (y[i] - y[i - 1]);
}

class MathTest : public PanelTest {};

TEST_F(MathTest, OneObjectFormulasOverEveryRowSeriallyAndInParallel) {
    const auto x = Line(20, 100, 2);
    const auto y = Line(20, 10, 3);
    struct Case {
        const char* formula;  // nullptr: the default
        double (*want)(double x, double y);
    };
    const Case cases[] = {
        {nullptr, [](double, double v) { return v / 5; }},
        {"x*2", [](double t, double) { return t * 2; }},
        {"y-x/4", [](double t, double v) { return v - t / 4; }},
    };
    for (bool serial : {true, false}) {
        SerialOnly(serial);
        for (const Case& c : cases) {
            const int32_t id = NewData(x, y, 6);
            ShowInArea({id});
            Params()["MathFunc1"].Remove(1);
            if (c.formula) Params()["MathFunc1"] = c.formula;
            ASSERT_EQ(Press(kMathA), 0) << (c.formula ? c.formula : "default");
            const auto got = Values(id);
            ASSERT_EQ(got.size(), 120u);
            for (int r = 0; r < 6; ++r)
                for (int i = 0; i < 20; ++i)
                    ASSERT_NEAR(got[r * 20 + i], c.want(x[i], y[i] + r), 1e-3)
                        << (c.formula ? c.formula : "default") << " row " << r << " point " << i;
            ASSERT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 1);
            EXPECT_EQ(DataNode(id)["Tables"]["History"][0]["Params"].GetString().c_str(),
                      std::string("Formula=") + (c.formula ? c.formula : "Y/5"));
        }
    }
    EXPECT_STREQ(Params()["MathFunc1"].GetString().c_str(), "y-x/4");
    SerialOnly(false);
}

TEST_F(MathTest, RejectedFormulaReturnsItsFailureAndLeavesTheDataAsBefore) {
    for (bool serial : {true, false}) {
        SerialOnly(serial);
        const int32_t id = NewData(Line(10, 0, 1), Line(10, 5, 1), 3);
        ShowInArea({id});
        const auto before = Values(id);
        Params()["MathFunc1"] = "nofunc(y)";
        EXPECT_TRUE(FAILED(Press(kMathA)));
        EXPECT_EQ(Values(id), before);
        EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0);

        const int32_t b = NewData(Line(10, 0, 1), Line(10, 1, 0));
        ShowInArea({id, b});
        Params()["MathFunc2"] = "a-nofunc(b)";
        EXPECT_TRUE(FAILED(Press(kApplyB)));
        EXPECT_EQ(Values(id), before);
        EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0);
    }
    SerialOnly(false);
}

// A formula the user emptied is its default again: "Y/5" for one object,
// "A-B" for two.
TEST_F(MathTest, AnEmptiedFormulaIsItsDefaultAgain) {
    const auto x = Line(8, 0, 1);
    const auto y = Line(8, 10, 5);
    const int32_t a = NewData(x, y);
    ShowInArea({a});
    Params()["MathFunc1"] = "";
    ASSERT_EQ(Press(kMathA), 0);
    EXPECT_STREQ(Params()["MathFunc1"].GetString().c_str(), "Y/5");
    auto got = Values(a);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], y[i] / 5, 1e-5) << i;

    const auto z = Line(8, 1, 0.5f);
    const int32_t b = NewData(x, z);
    ShowInArea({a, b});
    Params()["MathFunc2"] = "";
    ASSERT_EQ(Press(kApplyB), 0);
    EXPECT_STREQ(Params()["MathFunc2"].GetString().c_str(), "A-B");
    got = Values(a);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], y[i] / 5 - z[i], 1e-5) << i;
}

TEST_F(MathTest, SecondObjectFromTheAreaIsInterpolatedOverItsRangePlusOnePoint) {
    const auto xa = Line(30, 100, 1);  // 100 ... 129
    const auto ya = Line(30, 50, 2);
    const auto xb = Line(7, 110.5f, 1.5f);  // 110.5 ... 119.5
    const auto yb = Line(7, 1, 0.5f);
    const int32_t a = NewData(xa, ya);
    const int32_t b = NewData(xb, yb);
    ShowInArea({a, b});
    ASSERT_EQ(Press(kApplyB), 0);  // the default "A-B"
    const auto got = Values(a);
    // B covers A's points 111 ... 119 (nearest of 110.5 and 119.5 may fall on
    // either side); one more point on each side changes too, nothing beyond.
    for (int i = 0; i < 30; ++i) {
        if (i < 9 || i > 21) {
            EXPECT_EQ(got[i], ya[i]) << i;
        } else if (i >= 11 && i <= 19) {
            EXPECT_NEAR(got[i], ya[i] - At(xb, yb, xa[i]), 1e-4) << i;
        }
    }
    EXPECT_EQ(DataNode(a)["Tables"]["History"].GetSize(), 1);
    EXPECT_EQ(Values(b), yb);
}

// A colour image as B: its row is one colour plane of L points, read as L
// points (it was asked for 3 L points, which no line holds, and B came back
// as zeros), so A - B takes the image's first plane.
TEST_F(MathTest, AColourImageAsSecondDataGivesItsFirstPlane) {
    const auto x = Line(10, 0, 1);
    const int32_t a = NewData(x, Line(10, 100, 0));
    int32_t b = -1;
    module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &b, 0, nullptr, nullptr, nullptr);
    const CVQVar image = DataNode(b);
    image["Type"] = "Image";
    SetFloats(image["Matrix"]["Axis"][1]["Values"], x);
    SetFloats(image["Matrix"]["Axis"][2]["Values"], {0, 1});
    {
        BlockAccess pixels(image["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_RGB, 20);
        auto* bytes = static_cast<uint8_t*>(pixels.data());
        for (int i = 0; i < 20; ++i) {
            bytes[3 * i] = static_cast<uint8_t>(i + 1);
            bytes[3 * i + 1] = 200;
            bytes[3 * i + 2] = 250;
        }
    }
    ShowInArea({a, b});
    ASSERT_EQ(Press(kApplyB), 0);
    const auto got = Values(a);
    ASSERT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(got[i], 100.0f - static_cast<float>(i + 1)) << i;
}

TEST_F(MathTest, StaleSecondDataIsNotUsedAndClearTakesTheAreaAgain) {
    const auto x = Line(10, 0, 1);
    const int32_t a = NewData(x, Line(10, 100, 0));
    const int32_t b = NewData(x, Line(10, 1, 0));
    const int32_t other = NewData(x, Line(10, 40, 0));
    DataNode(other)["Title"] = u"other";
    ShowInArea({other});
    ASSERT_EQ(Press(kSetB), 0);
    EXPECT_EQ(Params()["Math2ID"].Get(0), other);
    EXPECT_EQ(WideText(Params()["Math2Name"]), u"other");

    // The kept ID names another document now (as after a workspace reload).
    DataNode(other)["Title"] = u"unrelated";
    ShowInArea({a, b});
    ASSERT_EQ(Press(kApplyB), 0);
    auto got = Values(a);
    for (float v : got) EXPECT_FLOAT_EQ(v, 99.0f);  // 100 - B, not 100 - 40

    DataNode(other)["Title"] = u"other";
    ASSERT_EQ(Press(kApplyB), 0);
    got = Values(a);
    for (float v : got) EXPECT_FLOAT_EQ(v, 59.0f);  // the kept one is good again

    ASSERT_EQ(Press(kClearB), 0);
    EXPECT_FALSE(Params()["Math2ID"].Exists());
    EXPECT_FALSE(Params()["Math2Name"].Exists());
    ASSERT_EQ(Press(kApplyB), 0);
    for (float v : Values(a)) EXPECT_FLOAT_EQ(v, 58.0f);

    // No second data and no area to take one from.
    (*gui->m_pCurrVars)["Areas"].Remove(1);
    EXPECT_EQ(Press(kApplyB), E_FAIL);
    for (float v : Values(a)) EXPECT_FLOAT_EQ(v, 58.0f);
}

TEST_F(MathTest, MapPositionsMatchByAxisType) {
    // A: 4 x 3 map over x 0..3 (axis 2, type 7) and y 10..12 (axis 3, type 8).
    // B: 2 x 1 map over x 1..2 (type 7); y has no match, so B's index 0.
    const auto spectral = Line(5, 0, 1);
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "parallel");
        SerialOnly(serial);
        const int32_t a = NewData(spectral, Line(5, 0, 0), 12);
        SetAxis(a, 2, Line(4, 0, 1), 7);
        SetAxis(a, 3, Line(3, 10, 1), 8);
        DataNode(a)["Type"] = "Map";
        std::vector<float> bValues;
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 5; ++i) bValues.push_back(100.0f * (p + 1));
        const int32_t b = NewData(spectral, Line(5, 0, 0), 2);
        SetFloats(DataNode(b)["Matrix"]["Axis"][0]["Values"], bValues);
        SetAxis(b, 2, Line(2, 1, 1), 7);
        SetAxis(b, 3, {5.0f});
        ShowInArea({a, b});
        Params()["MathFunc2"] = "a+b";
        ASSERT_EQ(Press(kApplyB), 0);
        const auto got = Values(a);
        for (int row = 0; row < 12; ++row) {
            const int xi = row % 4;
            const float base = static_cast<float>(row);  // NewData adds the row number
            const float want = xi == 1   ? base + 100
                               : xi == 2 ? base + 200
                                         : base;  // x 0 and 3 lie outside B
            for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(got[row * 5 + i], want) << row << " " << i;
        }

        // No axis type in common: every spectrum of A takes B's first one.
        DataNode(b)["Matrix"]["Axis"][2]["Type"] = 9;
        ASSERT_EQ(Press(kApplyB), 0);
        const auto unmatched = Values(a);
        for (size_t i = 0; i < unmatched.size(); ++i)
            EXPECT_FLOAT_EQ(unmatched[i], got[i] + 100) << i;

        // A single spectrum B goes with every spectrum of A.
        const int32_t single = NewData(spectral, Line(5, 1000, 0));
        ShowInArea({a, single});
        ASSERT_EQ(Press(kApplyB), 0);
        const auto again = Values(a);
        for (size_t i = 0; i < again.size(); ++i)
            EXPECT_FLOAT_EQ(again[i], unmatched[i] + 1000) << i;
    }
    SerialOnly(false);
}

// Axes the run cannot use fail it before anything changes: no History entry,
// A's values as they were.
TEST_F(MathTest, UnusableAxesFailTheRunAndChangeNothing) {
    struct Case {
        const char* what;
        int aPoints, aRows;
        bool aIntegerMapAxis, bDoubleAxis, bNoAxis;
    };
    const Case cases[] = {
        {"A of one point", 1, 1, false, false, false},
        {"A's map axis of integers", 4, 3, true, false, false},
        {"B's spectral axis of doubles", 4, 1, false, true, false},
        {"B without a spectral axis", 4, 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t a = NewData(Line(c.aPoints, 0, 1), Line(c.aPoints, 10, 1), c.aRows);
        if (c.aRows > 1) {
            if (c.aIntegerMapAxis)
                kestrola::testing::SetNumbers(DataNode(a)["Matrix"]["Axis"][2]["Values"], VQ_INT,
                                              {0, 1, 2});
            else
                SetAxis(a, 2, Line(c.aRows, 0, 1));
        }
        const int32_t b = NewData(Line(4, 0, 1), Line(4, 1, 0));
        const CVQVar bAxis = DataNode(b)["Matrix"]["Axis"][1]["Values"];
        if (c.bDoubleAxis) kestrola::testing::SetNumbers(bAxis, VQ_DOUBLE, {0, 1, 2, 3});
        if (c.bNoAxis) bAxis.Remove(1);
        const auto before = Values(a);
        ShowInArea({a, b});
        EXPECT_EQ(Press(kApplyB), E_FAIL);
        EXPECT_EQ(Values(a), before);
        EXPECT_EQ(DataNode(a)["Tables"]["History"].GetSize(), 0);
    }
}

// A map position that B's axis names but B holds no spectrum for (its axis
// longer than its values) is computed with b = 0, never read past B's end.
TEST_F(MathTest, APositionWithoutASpectrumOfBTakesZero) {
    const auto spectral = Line(4, 0, 1);
    const int32_t a = NewData(spectral, Line(4, 0, 0), 3);
    SetAxis(a, 2, Line(3, 0, 1), 7);
    const int32_t b = NewData(spectral, Line(4, 100, 0), 2);  // rows 100 and 101
    SetAxis(b, 2, Line(3, 0, 1), 7);                          // three positions
    ShowInArea({a, b});
    Params()["MathFunc2"] = "a+b";
    ASSERT_EQ(Press(kApplyB), 0);
    const auto got = Values(a);
    ASSERT_EQ(got.size(), 12u);
    const float want[] = {100, 102, 2};  // row r of A is r; B's row 2 is missing
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[row * 4 + i], want[row]) << row;
}

// "Set second data" on A itself: every map spectrum of A less itself.
TEST_F(MathTest, ASecondDataThatIsAItselfGivesZeros) {
    const auto spectral = Line(6, 0, 1);
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "parallel");
        SerialOnly(serial);
        const int32_t a = NewData(spectral, Line(6, 3, 2), 4);
        SetAxis(a, 2, Line(4, 0, 1), 7);
        ShowInArea({a});
        ASSERT_EQ(Press(kSetB), 0);
        ASSERT_EQ(Press(kApplyB), 0);  // "A-B"
        for (float v : Values(a)) EXPECT_FLOAT_EQ(v, 0.0f);
        ASSERT_EQ(Press(kClearB), 0);
    }
    SerialOnly(false);
}

TEST_F(MathTest, FormulaWithoutBUsesAItself) {
    const auto x = Line(8, 0, 1);
    const int32_t a = NewData(x, Line(8, 1, 1));
    const int32_t b = NewData(Line(3, 2, 1), Line(3, 0, 0));
    ShowInArea({a, b});
    Params()["MathFunc2"] = "a*2";
    ASSERT_EQ(Press(kApplyB), 0);
    const auto got = Values(a);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], 2.0f * (1 + i)) << i;
}

// "Apply equation" of one object on damaged data fails and changes nothing;
// a refused announcement fails before any backup; a run is announced as
// "Treatment" "Math:XY".
TEST_F(MathTest, OneObjectOnDamagedOrRefusedDataFailsAndChangesNothing) {
    const auto x = Line(12, 0, 1);
    const auto y = Line(12, 10, 1);
    Params()["MathFunc1"] = "y*2";
    for (bool serial : {true, false}) {
        SerialOnly(serial);
        for (const auto& c : TwelvePointDamages()) {
            const int32_t id = NewData(x, y, 3);
            c.damage(DataNode(id));
            ShowInArea({id});
            const auto before = Values(id);
            EXPECT_EQ(Press(kMathA), E_FAIL) << c.name;
            EXPECT_EQ(Values(id), before) << c.name;
        }
    }
    SerialOnly(false);

    OperationObserver observer;
    VQRegisterEventObserver(module, &OperationObserver::Seen, &observer, gui);
    observer.answer = -1;
    const int32_t refused = NewData(x, y);
    ShowInArea({refused});
    EXPECT_EQ(Press(kMathA), E_FAIL);
    EXPECT_EQ(Values(refused), y);
    EXPECT_EQ(DataNode(refused)["Tables"]["History"].GetSize(), 0);
    observer.answer = 0;
    observer.events.clear();
    ASSERT_EQ(Press(kMathA), 0);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"Treatment:Math:XY:Start", "Treatment:Math:XY:OK"}));
    const auto got = Values(refused);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(got[i], y[i] * 2, 1e-5) << i;
    VQRegisterEventObserver(module, nullptr, nullptr, gui);
}

}  // namespace

// Map axes far longer than the data's rows (a damaged file): each row's map
// position still comes out of its index, with no product of the axis sizes
// running past what an index holds.
TEST_F(MathTest, MapAxesLongerThanTheRowsStillPlaceEveryRow) {
    const auto spectral = Line(4, 0, 1);
    const int32_t a = NewData(spectral, Line(4, 0, 0), 3);
    SetAxis(a, 2, Line(65536, 0, 1), 7);
    SetAxis(a, 3, Line(65536, 0, 1), 8);
    SetAxis(a, 4, Line(3, 0, 1), 9);
    const int32_t b = NewData(spectral, Line(4, 100, 0), 3);
    SetAxis(b, 2, Line(3, 0, 1), 7);
    ShowInArea({a, b});
    Params()["MathFunc2"] = "a+b";
    ASSERT_EQ(Press(kApplyB), 0);
    const auto got = Values(a);
    ASSERT_EQ(got.size(), 12u);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[row * 4 + i], 100.0f + 2 * row) << row;
}

namespace {

// Maps whose "Real" table stores only some of their lines: each stored row
// of A takes B's spectrum at the map position of its own line, not at that
// of its place in the block, and each line of a sparse B is read from its
// own stored row, serially and on the worker pool.
TEST_F(MathTest, SparseMapsMatchTheirSpectraByTheirOwnLines) {
    const auto spectral = Line(4, 0, 1);
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "serial" : "parallel");
        SerialOnly(serial);
        // A: positions 0 ... 3 on axis 2, lines 0 and 2 stored as rows 0 and 1.
        const int32_t a = NewData(spectral, Line(4, 0, 0), 2);
        SetAxis(a, 2, Line(4, 0, 1), 7);
        DataNode(a)["Type"] = "Map";
        {
            BlockAccess real(DataNode(a)["Matrix"]["Axis"][0]["Real"], VQT_NEW_BLOCK, VQ_BYTES, 1);
            static_cast<uint8_t*>(real.data())[0] = 0x05;
        }
        std::vector<float> bValues;
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 4; ++i) bValues.push_back(100.0f * (p + 1));
        const int32_t b = NewData(spectral, Line(4, 0, 0), 4);
        SetFloats(DataNode(b)["Matrix"]["Axis"][0]["Values"], bValues);
        SetAxis(b, 2, Line(4, 0, 1), 7);
        ShowInArea({a, b});
        Params()["MathFunc2"] = "a+b";
        ASSERT_EQ(Press(kApplyB), 0);
        const auto got = Values(a);
        ASSERT_EQ(got.size(), 8u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(got[i], 100.0f) << "line 0 at " << i;
            EXPECT_FLOAT_EQ(got[4 + i], 1.0f + 300.0f) << "line 2 at " << i;
        }

        // B sparse in turn: lines 2 and 3 of four stored as its rows 0 and 1;
        // its absent lines read as zeros.
        const int32_t full = NewData(spectral, Line(4, 0, 0), 4);
        SetAxis(full, 2, Line(4, 0, 1), 7);
        DataNode(full)["Type"] = "Map";
        const int32_t sparse = NewData(spectral, Line(4, 0, 0), 2);
        SetFloats(DataNode(sparse)["Matrix"]["Axis"][0]["Values"],
                  {300, 300, 300, 300, 400, 400, 400, 400});
        SetAxis(sparse, 2, Line(4, 0, 1), 7);
        DataNode(sparse)["Type"] = "Map";
        {
            BlockAccess real(DataNode(sparse)["Matrix"]["Axis"][0]["Real"], VQT_NEW_BLOCK,
                             VQ_BYTES, 1);
            static_cast<uint8_t*>(real.data())[0] = 0x0C;
        }
        ShowInArea({full, sparse});
        ASSERT_EQ(Press(kApplyB), 0);
        const auto combined = Values(full);
        ASSERT_EQ(combined.size(), 16u);
        const float want[] = {0, 1, 2 + 300, 3 + 400};
        for (int row = 0; row < 4; ++row)
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(combined[row * 4 + i], want[row]) << "line " << row << " at " << i;
    }
    SerialOnly(false);
}

}  // namespace
