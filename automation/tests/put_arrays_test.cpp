// PutValue's array names: a script's flat array of values into the lines,
// axes and axis texts of a data item, the caller's array left in place.

#include <algorithm>
#include <string>
#include <vector>

#include "automation/tests/automation_fixture.h"

namespace automation_test {
namespace {

std::vector<float> Line(const std::vector<float>& all, int32_t points, int32_t i) {
    return {all.begin() + i * points, all.begin() + (i + 1) * points};
}

std::vector<float> Counting(float first, int32_t n) {
    std::vector<float> out;
    for (int32_t k = 0; k < n; ++k) out.push_back(first + static_cast<float>(k));
    return out;
}

// "XYData" takes x, y pairs into the shared x axis and the first line only;
// the caller's array is still its own array afterwards.
TEST_F(AutomationTest, XYDataFillsTheAxisAndTheFirstLineOfAMap) {
    const int32_t map = NewData(3, 4);
    Variant pairs = Doubles({1, 10, 2, 20, 3, 30, 4, 40});
    EXPECT_EQ(Put(map, "XYData", &pairs), 0);
    const CVQVar axes = DataNode(map)["Matrix"]["Axis"];
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{1, 2, 3, 4}));
    const std::vector<float> values = FloatsOf(axes[0]["Values"]);
    ASSERT_EQ(values.size(), 12u);
    EXPECT_EQ(Line(values, 4, 0), (std::vector<float>{10, 20, 30, 40}));
    EXPECT_EQ(Line(values, 4, 1), Counting(10000, 4));
    EXPECT_EQ(Line(values, 4, 2), Counting(20000, 4));
    EXPECT_EQ(pairs.vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(DoublesOf(pairs), (std::vector<double>{1, 10, 2, 20, 3, 30, 4, 40}));
}

// "Data" fills line after line as far as the array reaches and no further
// than the last line in use; what it does not reach stays as it was.
TEST_F(AutomationTest, DataFillsTheLinesItReachesWithinTheLastLineInUse) {
    struct Case {
        const char* what;
        int32_t lines, maxRow, given;  // given: values in the array
        int32_t fullLines;             // lines written whole
    } cases[] = {
        {"two and a half lines", 4, 0, 10, 2},
        {"last line in use 4 of 10", 10, 4, 40, 5},
        // No line number: every line, as "Data" reads them back.
        {"last line in use -5", 3, -5, 12, 3},
        {"last line in use past the lines", 3, 0x7fffffff, 12, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int32_t id = NewData(k.lines, 4);
        if (k.maxRow) DataNode(id)["Temp"]["MaxRow"] = k.maxRow;
        std::vector<double> given;
        for (int32_t j = 0; j < k.given; ++j) given.push_back(-1.0 - j);
        Variant array = Doubles(given);
        EXPECT_EQ(Put(id, "Data", &array), 0);
        const std::vector<float> values = FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(values.size(), static_cast<size_t>(k.lines * 4));
        for (int32_t p = 0; p < k.lines * 4; ++p) {
            const bool written = p < k.fullLines * 4 || (k.maxRow == 0 && p < k.given);
            const float old = static_cast<float>((p / 4) * 10000 + p % 4);
            EXPECT_EQ(values[p], written ? static_cast<float>(-1 - p) : old) << p;
        }
    }
}

// On a spectrum the axis texts come values-axis last: element 0 names the x
// axis; "AxisLimits" spreads its start and end evenly over the axis.
TEST_F(AutomationTest, AxisTextsAndLimitsOfASpectrum) {
    const int32_t spectrum = NewData(1, 101);
    Variant labels;
    {
        VQAUTOMATIONLib::CVQSafeArray array(&labels, 2);
        VQAUTOMATIONLib::SetText(array[0], "Raman shift");
        VQAUTOMATIONLib::SetText(array[1], "Counts");
    }
    EXPECT_EQ(Put(spectrum, "AxisLabels", &labels), 0);
    const CVQVar axes = DataNode(spectrum)["Matrix"]["Axis"];
    EXPECT_STREQ(axes[1]["Label"].GetString().c_str(), "Raman shift");
    EXPECT_STREQ(axes[0]["Label"].GetString().c_str(), "Counts");
    Variant limits = Doubles({100, 200});
    EXPECT_EQ(Put(spectrum, "AxisLimits", &limits), 0);
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), Counting(100, 101));
}

// On a map the arrays name the last axis first: "Axis" takes the row axis's
// values and then the x axis's, "AxisLimits" a start and an end for each in
// that order, the axis texts one per axis down to the values. An element
// that is no number ends the call with the values before it stored.
TEST_F(AutomationTest, AxisArraysOfAMapGoFromTheLastAxisDown) {
    const int32_t map = NewData(3, 4);
    const CVQVar axes = DataNode(map)["Matrix"]["Axis"];
    Variant values = Doubles({10, 11, 12, 20, 21, 22, 23});
    EXPECT_EQ(Put(map, "Axis", &values), 0);
    EXPECT_EQ(FloatsOf(axes[2]["Values"]), (std::vector<float>{10, 11, 12}));
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{20, 21, 22, 23}));
    Variant limits = Doubles({0, 1, 100, 130});
    EXPECT_EQ(Put(map, "AxisLimits", &limits), 0);
    EXPECT_EQ(FloatsOf(axes[2]["Values"]), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{100, 110, 120, 130}));
    Variant types;
    {
        VQAUTOMATIONLib::CVQSafeArray array(&types, 3);
        VQAUTOMATIONLib::SetText(array[0], "Y");
        VQAUTOMATIONLib::SetText(array[1], "X");
        VQAUTOMATIONLib::SetDouble(array[2], 2.5);
    }
    EXPECT_EQ(Put(map, "AxisType", &types), 0);
    EXPECT_STREQ(axes[2]["Type"].GetString().c_str(), "Y");
    EXPECT_STREQ(axes[1]["Type"].GetString().c_str(), "X");
    EXPECT_STREQ(axes[0]["Type"].GetString().c_str(), "2.5");

    Variant broken = Doubles({7, 8, 9, 30, 0, 0, 0});
    {
        VQAUTOMATIONLib::CVQArrayElements elements(broken.parray);
        VQAUTOMATIONLib::SetText(*const_cast<kestrola::com::VARIANT*>(elements.At(4)), "abc");
    }
    int32_t result = 0;
    EXPECT_NE(control->PutValue(map, Text("Axis"), &broken, &result), S_OK);
    EXPECT_EQ(FloatsOf(axes[2]["Values"]), (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{30, 110, 120, 130}));
}

// Arrays of plain doubles (not of VARIANTs, as scripts build them) are
// refused with an error rather than answered 0 with nothing written: the
// caller learns that its values did not arrive, and the data and the
// caller's array stay as they were.
TEST_F(AutomationTest, LineNamesRefuseAnArrayOfPlainDoubles) {
    for (const char* name : {"XYData", "Data"}) {
        SCOPED_TRACE(name);
        const int32_t map = NewData(2, 3);
        SAFEARRAY* doubles = SafeArrayCreateVector(VT_R8, 0, 6);
        ASSERT_NE(doubles, nullptr);
        for (int32_t i = 0; i < 6; ++i) static_cast<double*>(doubles->pvData)[i] = -1.0 - i;
        Variant array = Variant::adoptArray(doubles, VT_R8);
        int32_t result = 0;
        EXPECT_NE(control->PutValue(map, Text(name), &array, &result), S_OK);
        const CVQVar axes = DataNode(map)["Matrix"]["Axis"];
        EXPECT_EQ(FloatsOf(axes[1]["Values"]), Counting(500, 3));
        EXPECT_EQ(FloatsOf(axes[0]["Values"]), (std::vector<float>{0, 1, 2, 10000, 10001, 10002}));
        EXPECT_EQ(array.vt, VT_ARRAY | VT_R8);
        EXPECT_EQ(static_cast<double*>(array.parray->pvData)[5], -6.0);
    }
}

// An x axis that does not hold floats cannot take the values: the name
// fails and nothing is written, neither the axis nor the line.
TEST_F(AutomationTest, AxisNamesRefuseAnXAxisThatDoesNotHoldFloats) {
    for (const char* name : {"XYData", "AxisLimits", "Axis"}) {
        SCOPED_TRACE(name);
        const int32_t id = NewData(1, 3);
        const CVQVar x = DataNode(id)["Matrix"]["Axis"][1]["Values"];
        void* block = nullptr;
        ASSERT_EQ(x.Call(VQ_DOUBLE, &block, 3, VQT_NEW_BLOCK), 3);
        std::fill_n(static_cast<double*>(block), 3, 7.0);
        x.Release(block, VQT_NEW_BLOCK);
        Variant array = Doubles({1, 10, 2, 20, 3, 30});
        EXPECT_EQ(Put(id, name, &array), -1);
        EXPECT_EQ(FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]), Counting(0, 3));
        void* kept = nullptr;
        ASSERT_EQ(x.Call(VQ_DOUBLE, &kept, 0, VQT_GET_BLOCK), 3);
        const auto* doubles = static_cast<const double*>(kept);
        EXPECT_EQ(std::vector<double>(doubles, doubles + 3), (std::vector<double>{7, 7, 7}));
        x.Release(kept, VQT_GET_BLOCK);
    }
}

// The axis names and "PointerLimits" need a fixed number of elements (the
// axis texts one per axis, the limits two per axis, "Axis" every axis
// value, the cursors twelve): an array that holds fewer is refused and
// nothing of the data or the cursors changes.
TEST_F(AutomationTest, ArrayNamesRefuseAnArrayTooShort) {
    struct Case {
        const char* name;
        int32_t given;  // elements: one too few for a map of 3 lines of 4 points
    } cases[] = {{"AxisLabels", 2}, {"AxisUnits", 2}, {"AxisLimits", 3}, {"Axis", 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int32_t map = NewData(3, 4);
        const CVQVar axes = DataNode(map)["Matrix"]["Axis"];
        std::vector<double> given;
        for (int32_t j = 0; j < k.given; ++j) given.push_back(900.0 + j);
        Variant array = Doubles(given);
        EXPECT_EQ(Put(map, k.name, &array), -1);
        EXPECT_EQ(FloatsOf(axes[1]["Values"]), Counting(500, 4));
        EXPECT_EQ(FloatsOf(axes[2]["Values"]), Counting(0, 3));
        for (int32_t a = 0; a < 3; ++a) {
            EXPECT_FALSE(axes[a]["Label"].Exists()) << a;
            EXPECT_FALSE(axes[a]["Unit"].Exists()) << a;
        }
        EXPECT_EQ(DoublesOf(array), given);
    }
    const CVQVar cursors = Data()["Cursors"]["Map"]["Values"];
    Variant eleven = Doubles(std::vector<double>(11, 3.0));
    int32_t result = 0;
    EXPECT_NE(control->PutValue(0, Text("PointerLimits"), &eleven, &result), S_OK);
    EXPECT_FALSE(cursors[0]["Spectr"][0].Exists());
    Variant twelve = Doubles(std::vector<double>(12, 3.0));
    EXPECT_EQ(Put(0, "PointerLimits", &twelve), 0);
    EXPECT_EQ(cursors[2]["Spectr"][3].Get(0.0), 3.0);
}

// A script's two-dimensional array (2, N) is read in memory order, x and y
// of each point next to each other, whatever its lower bounds.
TEST_F(AutomationTest, ATwoDimensionalArrayIsReadInMemoryOrder) {
    const int32_t spectrum = NewData(1, 3);
    kestrola::com::SAFEARRAYBOUND bounds[2];
    bounds[0].cElements = 2, bounds[0].lLbound = 1;  // the pair's two values
    bounds[1].cElements = 3, bounds[1].lLbound = 1;  // one pair a point
    SAFEARRAY* grid = kestrola::com::SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(grid, nullptr);
    {
        VQAUTOMATIONLib::CVQArrayElements elements(grid);
        ASSERT_EQ(elements.Count(), 6u);
        const double flat[6] = {1, 10, 2, 20, 3, 30};
        for (uint64_t i = 0; i < 6; ++i)
            VQAUTOMATIONLib::SetDouble(*const_cast<kestrola::com::VARIANT*>(elements.At(i)), flat[i]);
    }
    Variant pairs = Variant::adoptArray(grid, VT_VARIANT);
    EXPECT_EQ(Put(spectrum, "XYData", &pairs), 0);
    const CVQVar axes = DataNode(spectrum)["Matrix"]["Axis"];
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(FloatsOf(axes[0]["Values"]), (std::vector<float>{10, 20, 30}));
}

// Without the values or the x axis there is nowhere to write: "XYData" and
// "Data" answer -1 and leave what the item holds.
TEST_F(AutomationTest, LineNamesFailWithoutTheirBlocks) {
    for (const char* name : {"XYData", "Data"})
        for (const int32_t axis : {0, 1}) {
            SCOPED_TRACE(std::string(name) + " without axis " + std::to_string(axis));
            const int32_t id = NewData(2, 3);
            const CVQVar axes = DataNode(id)["Matrix"]["Axis"];
            axes[axis]["Values"].Remove(1);
            Variant array = Doubles({1, 2, 3, 4, 5, 6});
            EXPECT_EQ(Put(id, name, &array), -1);
            EXPECT_EQ(FloatsOf(axes[1 - axis]["Values"]),
                      axis == 0 ? Counting(500, 3) : (std::vector<float>{0, 1, 2, 10000, 10001, 10002}));
        }
}

}  // namespace
}  // namespace automation_test
