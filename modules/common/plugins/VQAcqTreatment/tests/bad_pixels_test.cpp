// Bad pixels: the repair of runs, binning and edges, and the list editor.

#include "modules/common/plugins/testing/plugin_world.h"

namespace {

using plugin_testing::RecordingWidger;

class BadPixels : public plugin_testing::World {
protected:
    CVQVar Device() const { return DetectorConfig(); }
    void List(std::initializer_list<int32_t> pixels) {
        int32_t i = 0;
        Device()["BadPixel"].Remove(Device()["BadPixel"].GetSize());
        for (int32_t p : pixels) Device()["BadPixel"][i++] = p;
        Device()["BadPixelCount"] = i;
    }
    std::vector<int32_t> ListNow() const {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < static_cast<int32_t>(Device()["BadPixelCount"]); ++i)
            out.push_back(Device()["BadPixel"][i]);
        return out;
    }
    std::vector<float> Repair(std::vector<float> v, int32_t bin = 1) {
        SetZone({1, 16, 0, 0, bin});
        CVQParList params("Shift", CVQPar(0), "Size", CVQPar(static_cast<int32_t>(v.size())), "Buff",
                          CVQPar::ByPointer(VQ_FLOAT, v.data()));
        EXPECT_EQ(root.CallModule("VQAcqTreatment", "BadPixels", &params, gui, 0), 0);
        return v;
    }
    static std::vector<float> Ramp() {
        std::vector<float> v(16);
        for (int i = 0; i < 16; ++i) v[i] = static_cast<float>(i * i);
        return v;
    }
};

TEST_F(BadPixels, RunsBecomeStraightLinesBetweenGoodNeighbours) {
    const std::vector<float> v = Ramp();
    List({10, 11});  // positions 9 and 10
    std::vector<float> r = Repair(v);
    const float left = v[8], step = (v[11] - v[8]) / 3;
    EXPECT_FLOAT_EQ(r[9], left + step);
    EXPECT_FLOAT_EQ(r[10], left + 2 * step);
    for (int i : {8, 11, 12}) EXPECT_EQ(r[i], v[i]);

    List({5});  // one position: the mean of its neighbours
    r = Repair(v);
    EXPECT_FLOAT_EQ(r[4], (v[3] + v[5]) / 2);

    List({1, 2});  // from position 0: the first good value
    r = Repair(v);
    EXPECT_EQ(r[0], v[2]);
    EXPECT_EQ(r[1], v[2]);

    List({15, 16});  // a run reaching the end takes the left value
    r = Repair(v);
    EXPECT_EQ(r[14], v[13]);
    EXPECT_EQ(r[15], v[13]);
}

TEST_F(BadPixels, BinnedPixelsShareAPosition) {
    const std::vector<float> v = Ramp();
    List({5, 6});  // both at position 2 with binning 2: one run of 1
    const std::vector<float> r = Repair(v, 2);
    EXPECT_FLOAT_EQ(r[2], (v[1] + v[3]) / 2);
    EXPECT_EQ(r[3], v[3]);
}

TEST_F(BadPixels, SwitchedOffOrEmptyLeavesTheSpectrum) {
    const std::vector<float> v = Ramp();
    List({5});
    Device()["RemoveBadPixels"] = 0;
    EXPECT_EQ(Repair(v), v);
    Device()["RemoveBadPixels"] = 1;
    List({});
    EXPECT_EQ(Repair(v), v);
    List({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});  // the whole spectrum
    EXPECT_EQ(Repair(v), v);
}

TEST_F(BadPixels, TheListEditorKeepsAnOrderedSetWithinTheZone) {
    Device()["Zonesd"][0] = 1024;
    ASSERT_EQ(static_cast<int32_t>(Device()["Zonesd"][0]), 1024);
    const int32_t key = static_cast<int32_t>(GetHash("VQAcqTreatment"));
    // Through the panel: "+" and "-" run the one editor, told apart by the row.
    Current()["Info"]["Modules"] = 2;
    List({3, 9});
    CVQParList none;
    root.CallModule("VQAcqTreatment", "Load", &none, gui, 0);
    RecordingWidger panel = Build("RightService");
    const auto* plus = panel.Find("+", VQW_KIND_BUTTON);
    ASSERT_NE(plus, nullptr);
    std::vector<int32_t> removers;
    for (const auto& w : panel.widgets)
        if (w.kind == VQW_KIND_BUTTON && w.text == "-") removers.push_back(w.p1);
    EXPECT_EQ(removers, (std::vector<int32_t>{0, 1}));
    ASSERT_NE(panel.Find("9", VQW_KIND_LABEL), nullptr);
    const CVQVar added = ParamsRoot()["Params"][key]["NewBadPixel"];
    for (int32_t n : {7, 7, 0, -3, 1025}) {
        added = n;
        Run(plus, -1);
    }
    EXPECT_EQ(ListNow(), (std::vector<int32_t>{3, 7, 9}));
    Run(plus, 0);  // remove entry 0
    EXPECT_EQ(ListNow(), (std::vector<int32_t>{7, 9}));
    Run(plus, 5);  // beyond the end: nothing
    EXPECT_EQ(ListNow(), (std::vector<int32_t>{7, 9}));
}

// A "BadPixelCount" beyond the list (a configuration written elsewhere)
// counts the entries there are: the repair, the panel's rows and the editor
// see the same two pixels.
TEST_F(BadPixels, ACountBeyondTheListCountsTheEntriesThereAre) {
    Device()["Zonesd"][0] = 1024;
    List({3, 9});
    const std::vector<float> expected = Repair(Ramp());
    Device()["BadPixelCount"] = 100000;
    EXPECT_EQ(Repair(Ramp()), expected);
    Current()["Info"]["Modules"] = 2;
    CVQParList none;
    root.CallModule("VQAcqTreatment", "Load", &none, gui, 0);
    RecordingWidger panel = Build("RightService");
    size_t removers = 0;
    for (const auto& w : panel.widgets) removers += w.kind == VQW_KIND_BUTTON && w.text == "-";
    EXPECT_EQ(removers, 2u);
    const auto* plus = panel.Find("+", VQW_KIND_BUTTON);
    ASSERT_NE(plus, nullptr);
    ParamsRoot()["Params"][static_cast<int32_t>(GetHash("VQAcqTreatment"))]["NewBadPixel"] = 7;
    Run(plus, -1);
    EXPECT_EQ(ListNow(), (std::vector<int32_t>{3, 7, 9}));
}

}  // namespace
