// Maps a script assembles from its spectra through the control and the
// mapping module: the new map's shape, rows put in and taken out.

#include <cmath>

#include "automation_fixture.h"

namespace automation_test {
namespace {

using VQAUTOMATIONLib::SetText;

class MapExTest : public AutomationTest {
protected:
    // A script's array variable: a reference to a VARIANT holding the array.
    struct ScriptArray {
        Variant held;
        VARIANT ref{};
        explicit ScriptArray(Variant array) : held(std::move(array)) {
            ref.vt = VT_BYREF | VT_VARIANT;
            ref.pvarVal = &held;
        }
    };
    static Variant Texts(std::initializer_list<const char*> texts) {
        Variant v;
        VQAUTOMATIONLib::CVQSafeArray array(&v, static_cast<uint32_t>(texts.size()));
        size_t i = 0;
        for (const char* t : texts) SetText(array[i++], t);
        return v;
    }
    int32_t MapEx(int32_t mode, int32_t map, int32_t spectrum, int32_t index) {
        ScriptArray x(Doubles({0, 10, 20})), y(Doubles({5, 15})), labels(Texts({"X", "Y"})),
            units(Texts({"um", "um"}));
        int32_t r = 0;
        EXPECT_EQ(control->MapEx(mode, map, spectrum, index, x.ref, y.ref, labels.ref, units.ref, &r),
                  S_OK);
        return r;
    }
};

TEST_F(MapExTest, AMapIsShapedFromTheScriptsAxesAndFilledRowByRow) {
    const int32_t first = NewData(1, 1024);
    const int32_t map = MapEx(0, 0, first, 0);
    ASSERT_GE(map, 4096);
    ASSERT_NE(map, first);
    const CVQVar m = DataNode(map);
    const std::vector<float> values = FloatsOf(m["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(values.size(), 6144u);
    const std::vector<float> spectrum = FloatsOf(DataNode(first)["Matrix"]["Axis"][0]["Values"]);
    EXPECT_TRUE(std::equal(spectrum.begin(), spectrum.end(), values.begin()));
    EXPECT_TRUE(std::all_of(values.begin() + 1024, values.end(), [](float v) { return v == 0; }));
    EXPECT_EQ(FloatsOf(m["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{0, 10, 20}));
    EXPECT_EQ(FloatsOf(m["Matrix"]["Axis"][3]["Values"]), (std::vector<float>{5, 15}));
    EXPECT_STREQ(m["Matrix"]["Axis"][3]["Type"].GetString().c_str(), "Y");
    EXPECT_STREQ(m["Matrix"]["Axis"][2]["Unit"].GetString().c_str(), "um");

    // Row 5 from another spectrum; rows outside the map and spectra of
    // another length change nothing.
    const int32_t other = NewData(1, 1024);
    DataNode(other)["Matrix"]["Axis"][0]["Values"].Remove(1);
    SetFloats(DataNode(other)["Matrix"]["Axis"][0]["Values"], std::vector<float>(1024, 7.0f));
    EXPECT_EQ(MapEx(1, map, other, 5), map);
    EXPECT_EQ(MapEx(1, map, other, -1), map);
    EXPECT_EQ(MapEx(1, map, other, 6), map);
    EXPECT_EQ(MapEx(1, map, NewData(1, 16), 1), map);
    const std::vector<float> after = FloatsOf(m["Matrix"]["Axis"][0]["Values"]);
    EXPECT_TRUE(std::all_of(after.begin() + 5 * 1024, after.end(), [](float v) { return v == 7; }));
    EXPECT_TRUE(std::all_of(after.begin() + 1024, after.begin() + 5 * 1024,
                            [](float v) { return v == 0; }));
    m["Temp"]["MaxRow"] = 3;
    EXPECT_EQ(MapEx(1, map, first, 4), map);
    EXPECT_EQ(FloatsOf(m["Matrix"]["Axis"][0]["Values"])[4 * 1024], 0.0f);

    // A row taken out is a new spectrum with the map's spectral axis.
    m["Temp"]["MaxRow"] = -1;
    m["Matrix"]["Axis"][1]["Type"] = "Raman shift";
    m["Matrix"]["Axis"][1]["Unit"] = "1/cm";
    const int32_t taken = MapEx(2, map, 0, 5);
    ASSERT_NE(taken, map);
    ASSERT_GE(taken, 4096);
    EXPECT_EQ(FloatsOf(DataNode(taken)["Matrix"]["Axis"][0]["Values"]),
              std::vector<float>(1024, 7.0f));
    EXPECT_EQ(FloatsOf(DataNode(taken)["Matrix"]["Axis"][1]["Values"]),
              FloatsOf(m["Matrix"]["Axis"][1]["Values"]));
    EXPECT_STREQ(DataNode(taken)["Matrix"]["Axis"][1]["Type"].GetString().c_str(), "Raman shift");
    EXPECT_STREQ(DataNode(taken)["Matrix"]["Axis"][1]["Unit"].GetString().c_str(), "1/cm");
    EXPECT_EQ(MapEx(2, map, 0, 6), map);
    EXPECT_EQ(MapEx(3, map, 0, 0), map);
    int32_t r = 0;
    Variant none;
    control->Map(0, &none, &none, 0, none, none, none, none, 0, 0, &r);
    EXPECT_EQ(r, static_cast<int32_t>(E_FAIL));
}


// A label or unit that is no text stops the call with a conversion error;
// the values of its axis, and of every axis before it, are written first.
TEST_F(MapExTest, ALabelThatIsNoTextStopsTheCallAfterItsAxisValues) {
    const struct {
        size_t bad;                      // the element of Labels that is no text
        std::vector<float> y;            // axis 3 afterwards
        const char* xLabel;
    } cases[] = {
        {0, {}, "Points"},  // the label the module gave
        {1, {7, 8}, "Across"},
    };
    for (const auto& c : cases) {
        Variant labels;
        {
            VQAUTOMATIONLib::CVQSafeArray array(&labels, 2);
            const char* const texts[] = {"Across", "Down"};
            for (size_t i = 0; i < 2; ++i) {
                if (i == c.bad)
                    array[i].vt = VT_NULL;
                else
                    SetText(array[i], texts[i]);
            }
        }
        ScriptArray x(Doubles({1, 2, 3})), y(Doubles({7, 8})), l(std::move(labels)),
            u(Texts({"mm", "mm"}));
        int32_t r = 0;
        const int32_t spectrum = NewData(1, 16);
        EXPECT_TRUE(FAILED(control->MapEx(0, 0, spectrum, 0, x.ref, y.ref, l.ref, u.ref, &r))) << c.bad;
        // The new map is the item the mapping module added last.
        const CVQVar datas = Data()["Datas"];
        const CVQVar axes = datas[datas.GetSize() - 1]["Matrix"]["Axis"];
        EXPECT_EQ(FloatsOf(axes[2]["Values"]), (std::vector<float>{1, 2, 3})) << c.bad;
        EXPECT_EQ(FloatsOf(axes[3]["Values"]), c.y) << c.bad;
        EXPECT_STREQ(axes[2]["Type"].GetString().c_str(), c.xLabel) << c.bad;
        EXPECT_EQ(FloatsOf(axes[0]["Values"]).size(), 16u) << c.bad;
    }
}

// A spectrum the mapping module refuses (a map is no single spectrum) makes
// no map and is told to the script: neither the caller's item nor the first
// item in the tree (ID 0 names it by place) is given new axes or rows.
TEST_F(MapExTest, ASpectrumTheModuleRefusesReshapesNoItem) {
    const int32_t map = NewData(3, 8);
    const CVQVar axes = DataNode(map)["Matrix"]["Axis"];
    const std::vector<float> rows = FloatsOf(axes[0]["Values"]), positions = FloatsOf(axes[2]["Values"]);
    for (const int32_t caller : {0, map}) {
        EXPECT_EQ(MapEx(0, caller, map, 0), static_cast<int32_t>(E_FAIL)) << caller;
        EXPECT_EQ(FloatsOf(axes[0]["Values"]), rows) << caller;
        EXPECT_EQ(FloatsOf(axes[2]["Values"]), positions) << caller;
        EXPECT_FALSE(axes[3].Exists()) << caller;
        EXPECT_FALSE(axes[2]["Unit"].Exists()) << caller;
    }
}

// Rows of any length arrive whole and in order, the last few values past
// the blocks of sixteen included, and only in their own row.
TEST_F(MapExTest, RowsOfEveryLengthArriveWholeInTheirPlace) {
    for (const int32_t points : {16, 300, 1003}) {
        const int32_t first = NewData(1, points);
        const int32_t map = MapEx(0, 0, first, 0);
        const int32_t ramp = NewData(1, points);
        std::vector<float> values(static_cast<size_t>(points));
        for (int32_t i = 0; i < points; ++i) values[static_cast<size_t>(i)] = 1.0f + static_cast<float>(i);
        DataNode(ramp)["Matrix"]["Axis"][0]["Values"].Remove(1);
        SetFloats(DataNode(ramp)["Matrix"]["Axis"][0]["Values"], values);
        EXPECT_EQ(MapEx(1, map, ramp, 3), map);
        const std::vector<float> after = FloatsOf(DataNode(map)["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(after.size(), static_cast<size_t>(6 * points)) << points;
        EXPECT_TRUE(std::equal(values.begin(), values.end(), after.begin() + 3 * points)) << points;
        EXPECT_TRUE(std::all_of(after.begin() + points, after.begin() + 3 * points, [](float v) { return v == 0; }))
            << points;
        EXPECT_TRUE(std::all_of(after.begin() + 4 * points, after.end(), [](float v) { return v == 0; })) << points;
    }
}

}  // namespace
}  // namespace automation_test

namespace automation_test {
namespace {

class ProfileTest : public AutomationTest {
protected:
    int32_t Profile(int32_t mode, int32_t profile, int32_t spectrum, double value,
                    const char* unit = "", const char* label = "") {
        int32_t r = 0;
        EXPECT_EQ(control->Profile(mode, profile, spectrum, value, Text(unit), Text(label), &r),
                  S_OK);
        return r;
    }
    // A spectrum of 8 points all holding v.
    int32_t Flat(float v) {
        const int32_t id = NewData(1, 8);
        DataNode(id)["Matrix"]["Axis"][0]["Values"].Remove(1);
        SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], std::vector<float>(8, v));
        return id;
    }
    std::vector<float> Positions(int32_t profile) {
        return FloatsOf(DataNode(profile)["Matrix"]["Axis"][2]["Values"]);
    }
    std::vector<float> Rows(int32_t profile) {
        std::vector<float> values = FloatsOf(DataNode(profile)["Matrix"]["Axis"][0]["Values"]);
        std::vector<float> firsts;
        for (size_t i = 0; i < values.size(); i += 8) firsts.push_back(values[i]);
        return firsts;
    }
};

TEST_F(ProfileTest, SpectraGoInOrderOfTheirPositions) {
    const int32_t first = Flat(1);
    const int32_t p = Profile(0, 0, first, 25.5, "K", "Temperature");
    ASSERT_GE(p, 4096);
    EXPECT_EQ(Positions(p), (std::vector<float>{25.5f}));
    EXPECT_STREQ(DataNode(p)["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "Temperature");
    EXPECT_EQ(Profile(4, p, 0, 0), 0);

    // The spectra are marked 1, 2, 4 in the order they were added; 9 goes in
    // at position 30.
    struct Case {
        std::vector<float> start;
        std::vector<float> after;
        std::vector<float> rows;
    } cases[] = {
        {{10, 20, 40}, {10, 20, 30, 40}, {1, 2, 9, 4}},
        {{40, 20, 10}, {40, 30, 20, 10}, {1, 9, 2, 4}},
        {{10}, {10, 30}, {1, 9}},
        {{30, 40}, {30, 30, 40}, {9, 1, 2}},
    };
    for (const Case& c : cases) {
        const int32_t profile = Profile(0, 0, Flat(1), c.start[0], "K", "T");
        const float marks[] = {2, 4};
        for (size_t i = 1; i < c.start.size(); ++i)
            Profile(1, profile, Flat(marks[i - 1]), c.start[i]);
        ASSERT_EQ(Positions(profile), c.start);
        EXPECT_EQ(Profile(1, profile, Flat(9), 30), profile);
        EXPECT_EQ(Positions(profile), c.after);
        EXPECT_EQ(Rows(profile), c.rows);
        EXPECT_STREQ(DataNode(profile)["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "T");
        EXPECT_EQ(Profile(4, profile, 0, 0), static_cast<int32_t>(c.after.size()));
    }

    const int32_t two = Profile(0, 0, Flat(1), 1);
    Profile(1, two, Flat(2), 2);
    ASSERT_EQ(Rows(two), (std::vector<float>{1, 2}));
    const int32_t taken = Profile(3, two, 0, 1.9);
    ASSERT_NE(taken, two);
    EXPECT_EQ(FloatsOf(DataNode(taken)["Matrix"]["Axis"][0]["Values"]), std::vector<float>(8, 2));
    EXPECT_EQ(FloatsOf(DataNode(taken)["Matrix"]["Axis"][1]["Values"]),
              FloatsOf(DataNode(two)["Matrix"]["Axis"][1]["Values"]));
    EXPECT_EQ(Profile(3, two, 0, -1), two);
    EXPECT_EQ(Profile(3, two, 0, 2), two);
    EXPECT_EQ(Profile(5, two, Flat(6), 1), two);
    EXPECT_EQ(Rows(two), (std::vector<float>{1, 6}));
    EXPECT_EQ(Profile(5, two, Flat(5), 0), two);
    EXPECT_EQ(Rows(two), (std::vector<float>{5, 5}));
    // A spectrum shorter than the profile's spectral axis is refused, and
    // the script is told so.
    EXPECT_EQ(Profile(5, two, NewData(1, 4), 0), static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(Rows(two), (std::vector<float>{5, 5}));
    // Row numbers beyond the profile (no integer holds some) do nothing,
    // whatever the spectrum: it is not even looked at.
    for (const double beyond : {2.0, 3e9, -3e9, 1e300, std::nan("")}) {
        EXPECT_EQ(Profile(3, two, 0, beyond), two) << beyond;
        EXPECT_EQ(Profile(5, two, Flat(7), beyond), two) << beyond;
        EXPECT_EQ(Profile(5, two, 0x7fff0000, beyond), two) << beyond;
    }
    EXPECT_EQ(Profile(5, two, Flat(7), -0.5), two);  // cut towards zero: row 0 on
    EXPECT_EQ(Rows(two), (std::vector<float>{7, 7}));
    Profile(2, two, 0, 0, "s", "Time");
    EXPECT_STREQ(DataNode(two)["Matrix"]["Axis"][2]["Unit"].GetString().c_str(), "s");
}

// A spectrum the mapping module refuses (a map is no single spectrum)
// changes no data item and is told to the script: a new profile neither
// resets the positions of the caller's item nor those of the first item in
// the tree (ID 0 names it by place), and an add writes no position
// without its row.
TEST_F(ProfileTest, ASpectrumTheModuleRefusesChangesNoItem) {
    const int32_t map = NewData(3, 8);
    const std::vector<float> positions = Positions(map);
    ASSERT_EQ(positions.size(), 3u);
    for (const int32_t caller : {0, map}) {
        EXPECT_EQ(Profile(0, caller, map, 25.5, "K", "T"), static_cast<int32_t>(E_FAIL)) << caller;
        EXPECT_EQ(Positions(map), positions) << caller;
        EXPECT_FALSE(DataNode(map)["Matrix"]["Axis"][2]["Unit"].Exists()) << caller;
    }
    const int32_t profile = Profile(0, 0, Flat(1), 10, "K", "T");
    EXPECT_EQ(Profile(1, profile, map, 30, "s", "Time"), static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(Positions(profile), (std::vector<float>{10}));
    EXPECT_EQ(Rows(profile), (std::vector<float>{1}));
    EXPECT_STREQ(DataNode(profile)["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "T");
}

// The count is the number of positions once the item extends beyond its
// spectral axis along any axis: a single position of an item that extends
// along a further axis still counts, a single spectrum counts none.
TEST_F(ProfileTest, TheCountIsThePositionsOfAnItemThatExtendsBeyondItsSpectra) {
    const int32_t p = Profile(0, 0, Flat(1), 10, "K", "T");
    EXPECT_EQ(Profile(4, p, 0, 0), 0) << "one spectrum";
    SetFloats(DataNode(p)["Matrix"]["Axis"][3]["Values"], {0, 1, 2});
    EXPECT_EQ(Profile(4, p, 0, 0), 1) << "one position along an item of three lines";
    DataNode(p)["Matrix"]["Axis"][3].Remove(1);
    ASSERT_EQ(Profile(1, p, Flat(2), 20), p);
    EXPECT_EQ(Profile(4, p, 0, 0), 2);
    EXPECT_EQ(Profile(4, 999999, 0, 0), 0) << "no item";
}

TEST_F(ProfileTest, ADamagedRowLimitKeepsRowsInsideTheProfile) {
    // "Temp" / "MaxRow" of a damaged item: a limit below -1 means no rows,
    // the largest integer means every row; neither reaches past the block.
    struct Case {
        int32_t maxRow;
        std::vector<float> rowsAfterOverwrite;
    } cases[] = {{-5, {1, 2}}, {INT32_MAX, {3, 3}}};
    for (const Case& c : cases) {
        const int32_t two = Profile(0, 0, Flat(1), 1);
        Profile(1, two, Flat(2), 2);
        DataNode(two)["Temp"]["MaxRow"] = c.maxRow;
        for (const double row : {0.0, 1.0, 100.0, 1e6}) {
            if (c.maxRow < 0 || row >= 2) {
                EXPECT_EQ(Profile(3, two, 0, row), two) << row;
            }
        }
        EXPECT_EQ(Profile(5, two, Flat(3), 0), two) << c.maxRow;
        EXPECT_EQ(Rows(two), c.rowsAfterOverwrite) << c.maxRow;
    }
}

}  // namespace
}  // namespace automation_test
