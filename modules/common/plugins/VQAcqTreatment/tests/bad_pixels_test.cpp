// Bad pixels: the repair of runs, binning and edges, and the list editor.

#include <cstdio>
#include <string>
#include <vector>

#include "modules/common/plugins/testing/plugin_world.h"
#include "sdk/vq_panel.h"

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

// A pixel number is counted from the zone's first pixel plus the caller's
// shift: zone from pixel 5, shift 3, pixel 10 is position 2; a negative
// shift counts as 0 and a first pixel of 0 as 1.
TEST_F(BadPixels, TheZonesFirstPixelAndTheShiftPlaceAPixelInTheSpectrum) {
    const struct {
        int32_t first, shift, pixel, position;
    } kCases[] = {{5, 3, 10, 2}, {5, -4, 10, 5}, {0, 0, 4, 3}, {5, 3, 8, 0},
                  // a zone and shift summing past 32 bits put every pixel before the spectrum
                  {INT32_MAX, INT32_MAX, 3, -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.shift));
        std::vector<float> v = Ramp();
        List({c.pixel});
        SetZone({c.first, 16, 0, 0, 1});
        CVQParList params("Shift", CVQPar(c.shift), "Size", CVQPar(16), "Buff",
                          CVQPar::ByPointer(VQ_FLOAT, v.data()));
        ASSERT_EQ(root.CallModule("VQAcqTreatment", "BadPixels", &params, gui, 0), 0);
        const std::vector<float> r = Ramp();
        for (int32_t i = 0; i < 16; ++i) {
            const float expected =
                i != c.position ? r[i] : (i == 0 ? r[1] : (r[i - 1] + r[i + 1]) / 2);
            EXPECT_FLOAT_EQ(v[i], expected) << i;
        }
    }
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

// The "Acq Treatment" panel in its declared order: the frame (keeping its
// folded bit), the fold box, the switch, "+" and the number field in one row
// of three, then a "-" and the number of each listed pixel in rows of eight.
// Without the panel bit of "Info"/"Modules" nothing is declared.
TEST_F(BadPixels, ThePanelDeclaresTheSwitchTheAdderAndOneRemoverAPixel) {
    Current()["Info"]["Modules"] = 0;
    CVQParList none;
    root.CallModule("VQAcqTreatment", "Load", &none, gui, 0);
    EXPECT_TRUE(Build("RightService").widgets.empty());
    Current()["Info"]["Modules"] = 2;
    List({4, 12});
    const int32_t key = static_cast<int32_t>(GetHash("VQAcqTreatment"));
    // Of its stored word the frame keeps the folded and hidden bits only.
    Current()["Widgets"][key]["Acq Treatment"] = 0x10000000 | 0x10400 | 0x2;
    auto declared = [&] {
        std::vector<std::string> lines;
        for (const auto& w : Build("RightService").widgets) {
            char flags[16];
            std::snprintf(flags, sizeof flags, "%#x", w.flags);
            lines.push_back(std::to_string(w.kind) + " " + flags + " " + std::to_string(w.a) +
                            (w.text.empty() ? "" : " " + w.text));
        }
        return lines;
    };
    EXPECT_EQ(declared(), (std::vector<std::string>{
                              "7 0x18400 1 Acq Treatment", "1 0 0", "18 0x80004 0", "2 0 0", "1 0 0",
                              "6 0 3", "1 0 0", "9 0 1 Remove bad pixels ", "4 0 0 +", "8 0x8000000 4",
                              "2 0 0", "6 0 8", "1 0 0", "4 0 0 -", "5 0 0 4", "4 0 0 -", "5 0 0 12",
                              "2 0 0", "2 0 0"}));
    // A skin with its expanders on the left leaves the fold box out.
    Config()["Setup"]["Custom"]["Skin"] = 1;
    Config()["Setup"]["Custom"]["SkinMode"][1] = VQ_SKIN_LEFT_EXPANDERS;
    const std::vector<std::string> left = declared();
    ASSERT_GE(left.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(left.begin(), left.begin() + 3),
              (std::vector<std::string>{"7 0x18400 1 Acq Treatment", "1 0 0", "2 0 0"}));
}

}  // namespace
