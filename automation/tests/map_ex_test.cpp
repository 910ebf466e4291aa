// Maps a script assembles from its spectra through the control and the
// mapping module: the new map's shape, rows put in and taken out.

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
    const int32_t taken = MapEx(2, map, 0, 5);
    ASSERT_NE(taken, map);
    ASSERT_GE(taken, 4096);
    EXPECT_EQ(FloatsOf(DataNode(taken)["Matrix"]["Axis"][0]["Values"]),
              std::vector<float>(1024, 7.0f));
    EXPECT_EQ(FloatsOf(DataNode(taken)["Matrix"]["Axis"][1]["Values"]),
              FloatsOf(m["Matrix"]["Axis"][1]["Values"]));
    EXPECT_EQ(MapEx(2, map, 0, 6), map);
    EXPECT_EQ(MapEx(3, map, 0, 0), map);
    int32_t r = 0;
    Variant none;
    control->Map(0, &none, &none, 0, none, none, none, none, 0, 0, &r);
    EXPECT_EQ(r, static_cast<int32_t>(E_FAIL));
}

}  // namespace
}  // namespace automation_test
