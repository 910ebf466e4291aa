// The calibration frame and its commands: shifts of the spectral and the
// position axes with their History, and the calibration of a map on a
// reference band fitted by the peak module.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/core/messages/user_prompt.h"
#include "modules/common/plugins/testing/plugin_world.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_panel.h"

namespace {

using plugin_testing::RecordingWidger;

class Calibration : public plugin_testing::World {
protected:
    Calibration() {
        CVQParList none;
        root.CallModule("VQDataCalibration", "Load", &none, gui, 0);
    }
    CVQVar Own() const { return ParamsRoot()["Params"][static_cast<int32_t>(GetHash("VQDataCalibration"))]; }
    CVQVar RelUnit() const { return ParamsRoot()["Params"][static_cast<int32_t>(GetHash("VQBander"))]["RelUnit"]; }
    RecordingWidger Panel() { return Build("ExtraCalibr"); }
    int32_t Press(const char* caption, int32_t p1, int32_t p2) {
        RecordingWidger panel = Panel();
        return Run(panel.Button(caption, p1, p2));
    }
    std::string History(int32_t id, int32_t i, const char* field) {
        return Current()["Datas"][id]["Tables"]["History"][i][field].GetString().c_str();
    }
    // A map of `count` spectra over x whose band lies at 520.7 + offset(r).
    int32_t BandMap(const std::vector<float>& x, int32_t count, const std::function<double(int)>& offset) {
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 1.0);
        const int32_t n = static_cast<int32_t>(x.size());
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Current()["Datas"][id];
        data["Type"] = "SpIm";
        const CVQVar axes = data["Matrix"]["Axis"];
        BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n);
        std::copy(x.begin(), x.end(), xs.floats());
        BlockAccess a2(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, count);
        for (int i = 0; i < count; ++i) a2.floats()[i] = static_cast<float>(i);
        BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n * count);
        for (int r = 0; r < count; ++r) {
            const double p = 520.7 + offset(r);
            for (int i = 0; i < n; ++i) {
                const double u = (x[i] - p) / 3.0;  // Lorentzian of width 3
                ys.floats()[r * n + i] = static_cast<float>(100.0 / (1 + 4 * u * u) + 1.0 * noise(rng));
            }
        }
        axes[1]["Type"] = "Spectr";
        axes[2]["Type"] = "X";
        return id;
    }
    static std::vector<float> Axis(double from, double step, int n) {
        std::vector<float> x(n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(from + step * i);
        return x;
    }
    // The band position of every spectrum: a least-squares Lorentzian of width 3
    // whose centre is searched on a 0.001 grid (the amplitude solved at each).
    std::vector<float> FittedPositions(int32_t id) {
        const CVQVar data = Current()["Datas"][id];
        const std::vector<float> x = Values(data["Matrix"]["Axis"][1]["Values"]);
        const std::vector<float> y = Values(data["Matrix"]["Axis"][0]["Values"]);
        const size_t n = x.size();
        std::vector<float> out;
        for (size_t r = 0; r < y.size() / n; ++r) {
            double best = 1e300, at = 0;
            for (int k = 0; k <= 2000; ++k) {
                const double p = 519.7 + 0.001 * k;
                double sym = 0, smm = 0, syy = 0;
                for (size_t i = 0; i < n; ++i) {
                    const double u = (x[i] - p) / 3.0, m = 1 / (1 + 4 * u * u), v = y[r * n + i];
                    sym += v * m;
                    smm += m * m;
                    syy += v * v;
                }
                const double residual = syy - sym * sym / smm;
                if (residual < best) best = residual, at = p;
            }
            out.push_back(static_cast<float>(at));
        }
        return out;
    }
};

TEST_F(Calibration, ThePanelShowsItsDefaults) {
    RecordingWidger panel = Panel();
    ASSERT_NE(panel.Find("Data calibration", VQW_KIND_FRAME), nullptr);
    EXPECT_EQ(Own()["ShiftVal"].Get(0.0), 1.0);
    EXPECT_EQ(Own()["ReferencePosition"].Get(0.0), 520.7);
    EXPECT_EQ(static_cast<int32_t>(Own()["MaxShift"]), 10);
    EXPECT_EQ(static_cast<int32_t>(Own()["NbIterations"]), 10);
    EXPECT_EQ(Own()["ImageShift"].Get(0.0), 1.0);
    EXPECT_EQ(static_cast<int32_t>(Own()["BaselinePolyDegree"]), 2);
    for (const char* box : {"Baseline fit region", "Approx before fit", "Stop after peak fitting"}) {
        const auto* check = panel.Find(box, VQW_KIND_CHECK);
        ASSERT_NE(check, nullptr) << box;
        EXPECT_EQ(static_cast<int32_t>(check->node) & 1, 0) << box;
    }
    const CVQVar states = Current()["Widgets"][static_cast<int32_t>(GetHash("VQDataCalibration"))];
    EXPECT_EQ(static_cast<int32_t>(states["Data Calibration"]), 0x400);
    for (const char* frame : {"SpectrumCalibration", "CalibrateToReferencePeak", "ImagePosition"})
        EXPECT_EQ(static_cast<int32_t>(states[frame]), 0x180400) << frame;
    const auto* calibrate = panel.Find("Calibrate", VQW_KIND_BUTTON);
    ASSERT_NE(calibrate, nullptr);
    EXPECT_EQ(calibrate->flags & 0x100, 0u);
    Own()["CalibrationInProgress"] = 1;
    EXPECT_NE(Panel().Find("Calibrate", VQW_KIND_BUTTON)->flags & 0x100, 0u);
    // The unit name of the label comes from the current unit.
    Current()["Info"]["NameUnits"][0] = "1/cm";
    Current()["Info"]["IndexUnit"] = 0;
    EXPECT_NE(Panel().Find("Shift Data (1/cm)", VQW_KIND_LABEL), nullptr);
    // The frame also appears at the end of the fitting module's panel.
    CVQParList none;
    root.CallModule("VQBander", "Load", &none, gui, 0);
    bool inFittingPanel = false;
    for (const char* hook : {"RightTreat", "RightFit", "RightPeak"})
        inFittingPanel |= Build(hook).Find("Data calibration", VQW_KIND_FRAME) != nullptr;
    EXPECT_TRUE(inFittingPanel);
}

// The frame's header follows bits 0 (expanders on the left) and 1 (no header
// picture) of the skin's layout word, and so do the sub-frames' expanders.
TEST_F(Calibration, TheHeaderFollowsTheSkinsLayoutBits) {
    const uint32_t own = GetHash("VQDataCalibration");
    auto shape = [&](const RecordingWidger& panel) {
        std::vector<std::string> out;
        for (const auto& widget : panel.widgets) {
            if (widget.kind == VQW_KIND_FRAME && widget.text == "Shift spectrum") break;
            char line[96];
            std::snprintf(line, sizeof line, "%d %#x %d %s", widget.kind, widget.flags, widget.a,
                          widget.text.empty() ? widget.image.c_str() : widget.text.c_str());
            std::string text = widget.kind == 1 ? "(" : widget.kind == 2 ? ")" : line;
            if (widget.layout) text += " +" + std::to_string(static_cast<uint32_t>(widget.layout) - own);
            out.push_back(text);
        }
        return out;
    };
    const struct {
        int32_t mode;
        std::vector<std::string> header;
        uint32_t expander;
    } skins[] = {
        {0, {"7 0x8400 1 Data calibration", "(", "18 0x80004 0 Plus", "44 0x80005 0 Cutb", ")", "("}, 0x80004},
        {VQ_SKIN_NO_HEADER_PICTURE, {"7 0x8400 1 Data calibration", "(", "18 0x80004 0 Plus", ")", "("}, 0x80004},
        {VQ_SKIN_LEFT_EXPANDERS,
         {"7 0x8400 1 Data calibration", "(", "6 0x40000005 100  +54", "(", "18 0x80000 0 Plus", "44 0x80000 0 Cutb",
          ")", ")", "("},
         0x80005},
        {VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE,
         {"7 0x8400 1 Data calibration", "(", "18 0x80005 0 Plus", ")", "("}, 0x80005},
    };
    for (const auto& skin : skins) {
        SCOPED_TRACE(skin.mode);
        Config()["Setup"]["Custom"]["Skin"] = 1;
        Config()["Setup"]["Custom"]["SkinMode"][1] = skin.mode;
        const RecordingWidger panel = Panel();
        EXPECT_EQ(shape(panel), skin.header);
        std::vector<uint32_t> expanders;
        bool inBody = false;
        for (const auto& widget : panel.widgets) {
            inBody |= widget.kind == VQW_KIND_FRAME && widget.text == "Shift spectrum";
            if (inBody && widget.kind == VQW_KIND_COLLAPSE) expanders.push_back(widget.flags);
        }
        EXPECT_EQ(expanders, std::vector<uint32_t>(3, skin.expander));
    }
    // The frame takes only the bits 0x10400 of its stored word.
    const CVQVar state = Current()["Widgets"][static_cast<int32_t>(own)]["Data calibration"];
    for (const uint32_t word : {0x10000400u, 0x10400u, 0x7u, 0x1fffffffu}) {
        SCOPED_TRACE(word);
        state = static_cast<int32_t>(word);
        const RecordingWidger panel = Panel();
        const auto* frame = panel.Find("Data calibration", VQW_KIND_FRAME);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->flags, (word & 0x10400u) | 0x8000u);
    }
}

// The one-column grid holds the baseline box alone; the other two boxes and
// the button follow in the frame's body.
TEST_F(Calibration, TheFitOptionsSitInTheCalibrationFramesBody) {
    const RecordingWidger panel = Panel();
    std::vector<std::string> shape;
    for (const auto& widget : panel.widgets) {
        if (widget.kind == 1) shape.push_back("(");
        else if (widget.kind == 2) shape.push_back(")");
        else if (widget.kind == 6) shape.push_back("G" + std::to_string(widget.a));
        else if (widget.kind == VQW_KIND_CHECK || widget.kind == VQW_KIND_BUTTON) shape.push_back(widget.text);
    }
    const auto at = std::find(shape.begin(), shape.end(), "Baseline fit region");
    ASSERT_NE(at, shape.end());
    ASSERT_GE(at - shape.begin(), 2);
    const std::vector<std::string> around(at - 2, std::min(at + 6, shape.end()));
    EXPECT_EQ(around, (std::vector<std::string>{"G1", "(", "Baseline fit region", ")", "Approx before fit",
                                                "Stop after peak fitting", "Calibrate", ")"}));
}

TEST_F(Calibration, ShiftDataStepsTheSpectralAxisWithItsHistory) {
    std::vector<float> x = Axis(100, 1, 101), y(101, 1.f);
    const int32_t id = NewSpectrum(x, y);
    Current()["Datas"][id]["Matrix"]["Axis"][1]["Type"] = "Spectr";
    Current()["ActData"] = id;
    ASSERT_EQ(Press(">", 1, 0), 0);
    std::vector<float> shifted = Values(Current()["Datas"][id]["Matrix"]["Axis"][1]["Values"]);
    EXPECT_EQ(shifted.front(), 101.f);
    EXPECT_EQ(shifted.back(), 201.f);
    EXPECT_EQ(History(id, 0, "Name"), "ShiftData");
    EXPECT_EQ(History(id, 0, "Params"), "Offset=1");
    ASSERT_EQ(Press("<", 0, 0), 0);
    EXPECT_EQ(Values(Current()["Datas"][id]["Matrix"]["Axis"][1]["Values"]), x);
    // A data whose axis 1 is not spectral is left alone.
    const int32_t other = NewSpectrum(x, y);
    Current()["ActData"] = other;
    ASSERT_EQ(Press(">", 1, 0), 0);
    EXPECT_EQ(Values(Current()["Datas"][other]["Matrix"]["Axis"][1]["Values"]), x);
}

TEST_F(Calibration, ImageShiftsKeepTheirTotal) {
    const int32_t id = BandMap(Axis(500, 1, 41), 20, [](int) { return 0.0; });
    Current()["ActData"] = id;
    const std::vector<float> x = Values(Current()["Datas"][id]["Matrix"]["Axis"][2]["Values"]);
    ASSERT_EQ(Press("<", 3, 1), 0);
    ASSERT_EQ(Press("<", 3, 1), 0);
    EXPECT_EQ(Current()["Datas"][id]["PostAcquisitionShift"]["X"].Get(0.0), -2.0);
    EXPECT_EQ(Values(Current()["Datas"][id]["Matrix"]["Axis"][2]["Values"])[5], x[5] - 2);
    EXPECT_EQ(static_cast<int32_t>(Current()["Datas"][id]["Stamp"]["Model"]["DirtyParent"]),
              Current()["Datas"][id]["Matrix"].GetStamp());
    RecordingWidger panel = Panel();
    EXPECT_NE(panel.Find("-2", VQW_KIND_SMALL_LABEL), nullptr);
    EXPECT_NE(panel.Find("0", VQW_KIND_SMALL_LABEL), nullptr);
    // "Y" on a data without a Y axis changes nothing and writes no History.
    const int32_t histories = Current()["Datas"][id]["Tables"]["History"].GetSize();
    ASSERT_EQ(Press("^", 3, 2), 0);
    EXPECT_EQ(Current()["Datas"][id]["Tables"]["History"].GetSize(), histories);
    EXPECT_FALSE(Current()["Datas"][id]["PostAcquisitionShift"]["Y"].Exists());
}

// Answers each operation announcement with `answer` and keeps them as
// "title:detail:phase", with the data each names.
struct Announcements {
    int32_t answer = 0;
    std::vector<std::string> seen;
    std::vector<int32_t> data;
    static int32_t Seen(void* object, int32_t event, int32_t id, void* answer, void* title,
                        void* detail, void* phase, CVQStatus*) {
        auto* self = static_cast<Announcements*>(object);
        if (event != 32 || !title || !detail || !phase) return 0;
        self->data.push_back(id);
        self->seen.push_back(std::string(static_cast<const char*>(title)) + ":" +
                             static_cast<const char*>(detail) + ":" +
                             static_cast<const char*>(phase));
        if (answer) *static_cast<int32_t*>(answer) = self->answer;
        return 0;
    }
};

// An image view derived from a map: the map's axis moves and keeps the
// total, its peak record goes; the History and the report name the view.
TEST_F(Calibration, AnImageShiftOnAViewMovesItsMapAndDropsTheMapsPeaks) {
    const int32_t map = BandMap(Axis(500, 1, 41), 20, [](int) { return 0.0; });
    const std::vector<float> x = Values(Current()["Datas"][map]["Matrix"]["Axis"][2]["Values"]);
    Current()["Datas"][map]["Temp"]["Stamp"]["Peaks"]["Matrix"] = 7;
    int32_t view = -1;
    root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &view, 0, nullptr, nullptr, nullptr);
    ASSERT_GT(view, 0);
    Current()["Datas"][view]["Parent"] = map;
    Current()["ActData"] = view;
    Own()["ImageShift"] = 0.25;
    Announcements announcements;
    VQRegisterEventObserver(&root, &Announcements::Seen, &announcements, gui);
    ASSERT_EQ(Press(">", 4, 1), 0);
    VQRegisterEventObserver(&root, nullptr, nullptr, gui);
    EXPECT_EQ(announcements.seen,
              (std::vector<std::string>{"Treatment:ImagePosition:Start", "Treatment:ImagePosition:OK"}));
    EXPECT_EQ(announcements.data, (std::vector<int32_t>{view, view})) << "the report names the view";
    EXPECT_EQ(Values(Current()["Datas"][map]["Matrix"]["Axis"][2]["Values"])[5], x[5] + 0.25f);
    EXPECT_EQ(Current()["Datas"][map]["PostAcquisitionShift"]["X"].Get(0.0), 0.25);
    EXPECT_FALSE(Current()["Datas"][view]["PostAcquisitionShift"].Exists());
    EXPECT_FALSE(Current()["Datas"][map]["Temp"]["Stamp"]["Peaks"].Exists());
    EXPECT_EQ(History(view, 0, "Name"), "ImagePosition");
    EXPECT_EQ(History(view, 0, "Params"), "Offset=0.25");
}

// A refused announcement or an axis held in another kind than floats ends
// either shift and leaves the axis, the History and the image's total as
// they were; only an announcement that was accepted gets its end report.
TEST_F(Calibration, ARefusedOrUnreadableShiftFailsAndChangesNothing) {
    const std::vector<float> x = Axis(100, 1, 11);
    struct Case {
        const char* what;
        int32_t answer;
        bool intAxis;
        const char* button;
        int32_t p1, p2;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"spectrum refused", -1, false, ">", 1, 0, {"Treatment:ShiftData:Start"}},
        {"spectral axis of integers", 0, true, ">", 1, 0,
         {"Treatment:ShiftData:Start", "Treatment:ShiftData:OK"}},
        {"image refused", -1, false, ">", 4, 1, {"Treatment:ImagePosition:Start"}},
        {"position axis of integers", 0, true, ">", 4, 1,
         {"Treatment:ImagePosition:Start", "Treatment:ImagePosition:OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool image = c.p1 == 4;
        const int32_t id = image ? BandMap(x, 3, [](int) { return 0.0; })
                                 : NewSpectrum(x, std::vector<float>(x.size(), 1.f));
        const CVQVar data = Current()["Datas"][id];
        if (!image) data["Matrix"]["Axis"][1]["Type"] = "Spectr";
        const CVQVar axis = data["Matrix"]["Axis"][image ? 2 : 1]["Values"];
        if (c.intAxis) {
            BlockAccess ints(axis, VQT_NEW_BLOCK, VQ_INT, 3);
            for (int i = 0; i < 3; ++i) static_cast<int32_t*>(ints.data())[i] = i;
        }
        const std::vector<float> before = c.intAxis ? std::vector<float>{} : Values(axis);
        Current()["ActData"] = id;
        Announcements announcements;
        announcements.answer = c.answer;
        VQRegisterEventObserver(&root, &Announcements::Seen, &announcements, gui);
        EXPECT_EQ(Press(c.button, c.p1, c.p2), 0) << "the panel's command drops what the shift answers";
        VQRegisterEventObserver(&root, nullptr, nullptr, gui);
        EXPECT_EQ(announcements.seen, c.seen);
        EXPECT_EQ(axis.GetKind() & VQ_KIND_MASK, c.intAxis ? VQ_INT : VQ_FLOAT);
        if (!c.intAxis) {
            EXPECT_EQ(Values(axis), before);
        }
        EXPECT_EQ(data["Tables"]["History"].GetSize(), 0);
        EXPECT_FALSE(data["PostAcquisitionShift"].Exists());
    }
}

// A step of 0.1 is the float nearest to 0.1, added in float precision; a
// stop requested while the shift runs still shifts, then the backup scope
// puts the axis back and the end report says "Stop".
TEST_F(Calibration, AShiftStepsInFloatsAndAStopPutsTheAxisBack) {
    const std::vector<float> x = Axis(100, 1, 11);
    const int32_t id = NewSpectrum(x, std::vector<float>(x.size(), 1.f));
    const CVQVar data = Current()["Datas"][id];
    data["Matrix"]["Axis"][1]["Type"] = "SPECTR";
    Current()["ActData"] = id;
    Own()["ShiftVal"] = 0.1;
    ASSERT_EQ(Press(">", 1, 0), 0);
    std::vector<float> expected = x;
    for (float& v : expected) v += 0.1f;
    EXPECT_EQ(Values(data["Matrix"]["Axis"][1]["Values"]), expected);
    EXPECT_EQ(History(id, 0, "Name"), "ShiftData");

    struct Stopper : Announcements {
        static int32_t Seen(void* object, int32_t event, int32_t a, void* answer, void* title, void* detail,
                            void* phase, CVQStatus* ctx) {
            Announcements::Seen(object, event, a, answer, title, detail, phase, ctx);
            if (event == 32 && phase && std::string(static_cast<const char*>(phase)) == "Start" && ctx &&
                ctx->m_pStopWord)
                ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
            return 0;
        }
    } stopper;
    VQRegisterEventObserver(&root, &Stopper::Seen, &stopper, gui);
    Press(">", 1, 0);
    VQRegisterEventObserver(&root, nullptr, nullptr, gui);
    EXPECT_EQ(stopper.seen, (std::vector<std::string>{"Treatment:ShiftData:Start", "Treatment:ShiftData:Stop"}));
    EXPECT_EQ(Values(data["Matrix"]["Axis"][1]["Values"]), expected) << "the stopped shift is undone";
}

TEST_F(Calibration, AMapIsCalibratedOnItsReferenceBand) {
    const std::vector<float> x = Axis(490, 0.25, 241);  // 490 .. 550
    const int32_t id = BandMap(x, 20, [](int r) { return -0.4 + r / 19.0; });
    Current()["ActData"] = id;
    RelUnit()["CenterP"] = 7.0;
    RelUnit()["MinW"] = 0.2;
    RelUnit()["MaxW"] = 100.0;
    ASSERT_EQ(Press("Calibrate", 2, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(Own()["CalibrationInProgress"]), 0);
    EXPECT_STREQ(Own()["CurrentAction"].GetString().c_str(), "Ready.");
    // One evenly spaced axis over the range all spectra share.
    const std::vector<float> axis = Values(Current()["Datas"][id]["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(axis.size(), x.size());
    EXPECT_NEAR(axis.front(), x.front() + 0.4, 0.03);
    EXPECT_NEAR(axis.back(), x.back() - 0.6, 0.03);
    const float step = (axis.back() - axis.front()) / 240;
    for (size_t i = 1; i < axis.size(); ++i) EXPECT_NEAR(axis[i] - axis[i - 1], step, 1e-4) << i;
    // Every band at the reference now.
    const std::vector<float> positions = FittedPositions(id);
    for (size_t r = 0; r < positions.size(); ++r) EXPECT_NEAR(positions[r], 520.7, 0.02) << r;
    // The peak module's bounds are as they were.
    EXPECT_EQ(RelUnit()["CenterP"].Get(0.0), 7.0);
    EXPECT_EQ(RelUnit()["MinW"].Get(0.0), 0.2);
    EXPECT_EQ(RelUnit()["MaxW"].Get(0.0), 100.0);
    EXPECT_FALSE(Current()["Datas"][id]["Peaks"]["Table"].Exists());
}

// A map whose "LookUp" table names four spectra held in three stored rows,
// one spectrum not measured: the offsets come from the three measured ones
// (the fit leaves the record of the fourth empty), and every stored row is
// resampled, also the one only the table's last entry names.
TEST_F(Calibration, AMapWithAnUnmeasuredSpectrumIsCalibratedOnTheMeasuredOnes) {
    const std::vector<float> x = Axis(490, 0.25, 241);
    const double offsets[] = {-0.4, 0.6, 0.1};  // of the stored rows
    const int32_t id = BandMap(x, 3, [&](int r) { return offsets[r]; });
    const CVQVar axes = Current()["Datas"][id]["Matrix"]["Axis"];
    {
        BlockAccess lines(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 4);
        for (int i = 0; i < 4; ++i) lines.floats()[i] = static_cast<float>(i);
        BlockAccess table(axes[0]["LookUp"], VQT_NEW_BLOCK, VQ_INT, 4);
        const int32_t stored[] = {3, 1, 0, 2};  // stored row + 1; 0 not measured
        std::copy(std::begin(stored), std::end(stored), static_cast<int32_t*>(table.data()));
    }
    Current()["ActData"] = id;
    ASSERT_EQ(Press("Calibrate", 2, 0), 0);
    EXPECT_STREQ(Own()["CurrentAction"].GetString().c_str(), "Ready.");
    const std::vector<float> axis = Values(axes[1]["Values"]);
    ASSERT_EQ(axis.size(), x.size());
    EXPECT_NEAR(axis.front(), x.front() + 0.4, 0.03);
    EXPECT_NEAR(axis.back(), x.back() - 0.6, 0.03);
    const std::vector<float> positions = FittedPositions(id);
    ASSERT_EQ(positions.size(), 3u);
    for (size_t r = 0; r < positions.size(); ++r) EXPECT_NEAR(positions[r], 520.7, 0.02) << r;
}

// A map still being acquired ("Temp"/"MaxRow" 9 of 20 rows) gets no peak
// fit (the fit takes only data whose rows are all filled), so nothing moves:
// its axis and values stay as they were. A single spectrum moves by its one
// fitted offset: the axis keeps its spacing and runs from x[0] - d to x[n-1] - d.
TEST_F(Calibration, AMapStillAcquiredStaysAndASingleSpectrumMovesByItsOffset) {
    const std::vector<float> x = Axis(490, 0.25, 241);
    const int32_t id = BandMap(x, 20, [](int r) { return -0.4 + r / 19.0; });
    const CVQVar data = Current()["Datas"][id];
    data["Temp"]["MaxRow"] = 9;
    const std::vector<float> before = Values(data["Matrix"]["Axis"][0]["Values"]);
    Current()["ActData"] = id;
    Press("Calibrate", 2, 0);
    EXPECT_EQ(Values(data["Matrix"]["Axis"][0]["Values"]), before);
    EXPECT_EQ(Values(data["Matrix"]["Axis"][1]["Values"]), x);

    const int32_t single = BandMap(x, 1, [](int) { return 0.3; });
    Current()["ActData"] = single;
    ASSERT_EQ(Press("Calibrate", 2, 0), 0);
    const std::vector<float> axis = Values(Current()["Datas"][single]["Matrix"]["Axis"][1]["Values"]);
    ASSERT_EQ(axis.size(), x.size());
    EXPECT_NEAR(axis.front(), x.front() - 0.3, 0.03);
    EXPECT_NEAR(axis.back(), x.back() - 0.3, 0.03);
    EXPECT_NEAR(FittedPositions(single)[0], 520.7, 0.02);
}

TEST_F(Calibration, StoppingAfterThePeakFitMovesNothingAndRestoresTheBounds) {
    const std::vector<float> x = Axis(490, 0.25, 241);
    const int32_t id = BandMap(x, 20, [](int r) { return -0.4 + r / 19.0; });
    Current()["ActData"] = id;
    RelUnit()["CenterP"] = 7.0;
    Own()["DebugFitting"] = 1;
    ASSERT_EQ(Press("Calibrate", 2, 0), 0);
    EXPECT_EQ(Values(Current()["Datas"][id]["Matrix"]["Axis"][1]["Values"]), x);
    EXPECT_TRUE(Current()["Datas"][id]["Peaks"]["Table"].Exists());  // left for inspection
    // The peak the calibration set up: a Gauss-Lorentz mix at the reference.
    const CVQVar peak = Current()["Datas"][id]["Peaks"]["Table"][0];
    EXPECT_STREQ(peak["Formula"].GetString().c_str(), "GaussLoren()");
    EXPECT_DOUBLE_EQ(peak["Origin"]["P"].Get(0.0), 520.7);
    EXPECT_EQ(RelUnit()["CenterP"].Get(0.0), 7.0);
    EXPECT_FALSE(RelUnit()["MinW"].Exists());
}

// A warning answered with Cancel ("RetMessage" 2) abandons the data once
// its new axis is computed: its axis and values stay, only the fit's peak
// table and baseline go, and the peak module's bounds are put back.
TEST_F(Calibration, ACancelledWarningLeavesTheDataAsItWasButForItsFit) {
    const std::vector<float> x = Axis(490, 0.25, 241);
    const int32_t id = BandMap(x, 20, [](int r) { return -0.4 + r / 19.0; });
    const CVQVar data = Current()["Datas"][id];
    const std::vector<float> before = Values(data["Matrix"]["Axis"][0]["Values"]);
    Current()["ActData"] = id;
    RelUnit()["CenterP"] = 7.0;
    Own()["RetMessage"] = 2;
    Own()["FittingBaseline"] = 1;
    ASSERT_EQ(Press("Calibrate", 2, 0), 0);
    EXPECT_EQ(Values(data["Matrix"]["Axis"][1]["Values"]), x);
    EXPECT_EQ(Values(data["Matrix"]["Axis"][0]["Values"]), before);
    EXPECT_FALSE(data["Peaks"]["Table"].Exists());
    EXPECT_FALSE(data["Base"].Exists());
    EXPECT_STRNE(Own()["CurrentAction"].GetString().c_str(), "Ready.");
    EXPECT_EQ(static_cast<int32_t>(Own()["CalibrationInProgress"]), 0);
    EXPECT_EQ(RelUnit()["CenterP"].Get(0.0), 7.0);

    // Answered OK, the same data is calibrated.
    Own()["RetMessage"] = 1;
    ASSERT_EQ(Press("Calibrate", 2, 0), 0);
    EXPECT_STREQ(Own()["CurrentAction"].GetString().c_str(), "Ready.");
    EXPECT_NEAR(Values(data["Matrix"]["Axis"][1]["Values"]).front(), x.front() + 0.4, 0.03);
}

// A warning asked with -1 is shown once, as an OK/Cancel box of the
// module's title, at the next panel pass; the answer stays for the asker.
TEST_F(Calibration, AWarningRequestIsShownOnceAndLeavesItsAnswer) {
    CVQHeadlessPrompt prompt;
    VQSetUserPrompt(&prompt);
    for (const int32_t answer : {2, 1}) {
        SCOPED_TRACE(answer);
        prompt.SetFixedAnswer(answer);
        prompt.ClearLog();
        Own()["WarningMessage"] = "The new axis is far from the old one";
        Own()["RetMessage"] = -1;
        Panel();
        Panel();
        const std::vector<VQPromptRequest> asked = prompt.Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, u"Data Calibration");
        EXPECT_EQ(asked[0].text, u"The new axis is far from the old one");
        EXPECT_EQ(asked[0].boxType & 0xF, 1u);
        EXPECT_EQ(static_cast<int32_t>(Own()["RetMessage"]), answer);
    }
    VQSetUserPrompt(nullptr);
}

// In whole-area mode every data of the area is treated once, a derived
// data through its parent, and a parent shown with its children only once.
TEST_F(Calibration, AWholeAreaShiftTreatsEachParentOnce) {
    const std::vector<float> x = Axis(100, 1, 11), y(11, 1.f);
    const int32_t parent = NewSpectrum(x, y), other = NewSpectrum(x, y);
    const int32_t first = NewSpectrum(x, y), second = NewSpectrum(x, y);
    for (const int32_t id : {parent, other, first, second})
        Current()["Datas"][id]["Matrix"]["Axis"][1]["Type"] = "Spectr";
    Current()["Datas"][first]["Parent"] = parent;
    Current()["Datas"][second]["Parent"] = parent;
    const CVQVar shown = Current()["Areas"]["Main"]["Datas"];
    int32_t i = 0;
    for (const int32_t id : {first, parent, second, other}) shown[i++]["ID"] = id;
    Current()["ActArea"] = 0;
    Current()["Info"]["Mode"] = 4;
    ASSERT_EQ(Press(">", 1, 0), 0);
    for (const int32_t id : {parent, other}) {
        EXPECT_EQ(Values(Current()["Datas"][id]["Matrix"]["Axis"][1]["Values"]).front(), 101.f) << id;
        EXPECT_EQ(Current()["Datas"][id]["Tables"]["History"].GetSize(), 1) << id;
    }
    for (const int32_t id : {first, second})
        EXPECT_EQ(Values(Current()["Datas"][id]["Matrix"]["Axis"][1]["Values"]), x) << "treated through its parent";
}

// An area entry without a data ID (one holding only drawing options) and an
// active data of 0 name no data: the data first in the list is not taken
// for them, neither shifted nor calibrated, and the current-shift grid is
// left out.
TEST_F(Calibration, AnEntryOrActiveDataWithoutAnIdTreatsNoData) {
    const std::vector<float> x = Axis(100, 1, 11), y(11, 1.f);
    const int32_t first = NewSpectrum(x, y), shown = NewSpectrum(x, y);
    for (const int32_t id : {first, shown}) Current()["Datas"][id]["Matrix"]["Axis"][1]["Type"] = "Spectr";
    Current()["Datas"][first]["PostAcquisitionShift"]["X"] = 7.0;
    const CVQVar entries = Current()["Areas"]["Main"]["Datas"];
    entries[0]["Color"] = 0xFF;  // no "ID"
    entries[1]["ID"] = shown;
    Current()["ActArea"] = 0;
    Current()["Info"]["Mode"] = 4;
    ASSERT_EQ(Press(">", 1, 0), 0);
    EXPECT_EQ(Values(Current()["Datas"][first]["Matrix"]["Axis"][1]["Values"]), x);
    EXPECT_EQ(Current()["Datas"][first]["Tables"]["History"].GetSize(), 0);
    EXPECT_EQ(Values(Current()["Datas"][shown]["Matrix"]["Axis"][1]["Values"]).front(), 101.f);

    Current()["Info"]["Mode"] = 0;
    Current()["ActData"] = 0;
    ASSERT_EQ(Press(">", 1, 0), 0);
    ASSERT_EQ(Press("<", 3, 1), 0);
    ASSERT_EQ(Press("Calibrate", 2, 0), 0);
    EXPECT_EQ(Values(Current()["Datas"][first]["Matrix"]["Axis"][1]["Values"]), x);
    EXPECT_EQ(Current()["Datas"][first]["Tables"]["History"].GetSize(), 0);
    EXPECT_EQ(Current()["Datas"][first]["PostAcquisitionShift"]["X"].Get(0.0), 7.0);
    EXPECT_EQ(Panel().Find("Current Shift", VQW_KIND_LABEL), nullptr);
}

// An axis whose values are not floats cannot be shifted: that data keeps
// its axis and gets no History, and the shift ends there (a whole-area
// shift leaves the data after it alone; an image shift records no total).
TEST_F(Calibration, AnAxisThatIsNotFloatsEndsTheShiftWithNothingChanged) {
    const std::vector<float> x = Axis(100, 1, 11), y(11, 1.f);
    const int32_t broken = NewSpectrum(x, y), after = NewSpectrum(x, y);
    for (const int32_t id : {broken, after}) Current()["Datas"][id]["Matrix"]["Axis"][1]["Type"] = "Spectr";
    {
        BlockAccess doubles(Current()["Datas"][broken]["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_DOUBLE, 11);
        ASSERT_NE(doubles.data(), nullptr);
        std::fill_n(static_cast<double*>(doubles.data()), 11, 100.0);
    }
    const CVQVar shown = Current()["Areas"]["Main"]["Datas"];
    shown[0]["ID"] = broken;
    shown[1]["ID"] = after;
    Current()["ActArea"] = 0;
    Current()["Info"]["Mode"] = 4;
    ASSERT_EQ(Press(">", 1, 0), 0);
    {
        BlockAccess kept(Current()["Datas"][broken]["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        ASSERT_EQ(kept.count(), 11);
        EXPECT_EQ(static_cast<const double*>(kept.data())[0], 100.0);
    }
    EXPECT_EQ(Values(Current()["Datas"][after]["Matrix"]["Axis"][1]["Values"]), x);
    for (const int32_t id : {broken, after}) EXPECT_EQ(Current()["Datas"][id]["Tables"]["History"].GetSize(), 0) << id;

    Current()["Info"]["Mode"] = 0;
    const int32_t map = BandMap(Axis(500, 1, 41), 20, [](int) { return 0.0; });
    {
        BlockAccess doubles(Current()["Datas"][map]["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_DOUBLE, 20);
        ASSERT_NE(doubles.data(), nullptr);
    }
    Current()["Datas"][map]["Temp"]["Stamp"]["Peaks"]["Matrix"] = 7;
    Current()["ActData"] = map;
    ASSERT_EQ(Press("<", 3, 1), 0);
    EXPECT_FALSE(Current()["Datas"][map]["PostAcquisitionShift"].Exists());
    EXPECT_TRUE(Current()["Datas"][map]["Temp"]["Stamp"]["Peaks"].Exists());
    EXPECT_EQ(Current()["Datas"][map]["Tables"]["History"].GetSize(), 0);
}

TEST_F(Calibration, OnlyCloseIsAnsweredAfterTheStart) {
    CVQParList none;
    EXPECT_EQ(root.CallModule("VQDataCalibration", "Close", &none, gui, 0), 0);
    EXPECT_EQ(root.CallModule("VQDataCalibration", "PreClose", &none, gui, 0), E_NOTIMPL);
    // A request under the module's own key does not start it again.
    Own()["CalibrationInProgress"] = 1;
    Own()["BaselinePolyDegree"] = 5;
    EXPECT_EQ(root.CallModule("VQDataCalibration", "VQDataCalibration", &none, gui, 0), E_NOTIMPL);
    EXPECT_EQ(static_cast<int32_t>(Own()["CalibrationInProgress"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Own()["BaselinePolyDegree"]), 5);
}

// Every button carries its command's key (scripts replay them by it), and
// the dispatcher reads any second value other than 1 as the "Y" axis and
// ignores codes past the last command.
TEST_F(Calibration, TheButtonsCarryTheirCommandKeysAndOperReadsItsAxisFromTheSecondValue) {
    const struct {
        const char* caption;
        int32_t p1, p2;
        const char* command;
    } buttons[] = {
        {"<", 0, 0, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_BW),GetParam_()"},
        {">", 1, 0, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_FW),GetParam_()"},
        {"Calibrate", 2, 0, "&CVQPostAcquisition::Oper,GetParam_(START_CALIBRATION),GetParam_()"},
        {"^", 3, 2, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_MAP_BW),GetParam_(2)"},
        {"<", 3, 1, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_MAP_BW),GetParam_(1)"},
        {">", 4, 1, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_MAP_FW),GetParam_(1)"},
        {"v", 4, 2, "&CVQPostAcquisition::Oper,GetParam_(VQI_SHIFT_MAP_FW),GetParam_(2)"},
    };
    const RecordingWidger panel = Panel();
    const uint32_t own = GetHash("VQDataCalibration");
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.command);
        const auto* button = panel.Button(b.caption, b.p1, b.p2);
        ASSERT_NE(button, nullptr);
        EXPECT_NE(button->method, nullptr);
        EXPECT_EQ(button->key, static_cast<int32_t>(GetHash(b.command) + own));
    }

    const int32_t id = BandMap(Axis(500, 1, 41), 20, [](int) { return 0.0; });
    const CVQVar axes = Current()["Datas"][id]["Matrix"]["Axis"];
    {
        BlockAccess ys(axes[3]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 2);
        ys.floats()[0] = 10.f;
        ys.floats()[1] = 11.f;
    }
    axes[3]["Type"] = "Y";
    Current()["ActData"] = id;
    const std::vector<float> x = Values(axes[2]["Values"]);
    const auto* up = panel.Button("^", 3, 2);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->method(up->object, 3, 5, gui), 0);
    EXPECT_EQ(Values(axes[3]["Values"]), (std::vector<float>{9.f, 10.f}));
    EXPECT_EQ(Current()["Datas"][id]["PostAcquisitionShift"]["Y"].Get(0.0), -1.0);
    EXPECT_EQ(Values(axes[2]["Values"]), x);
    EXPECT_FALSE(Current()["Datas"][id]["PostAcquisitionShift"]["X"].Exists());
    const int32_t histories = Current()["Datas"][id]["Tables"]["History"].GetSize();
    EXPECT_EQ(up->method(up->object, 5, 1, gui), 0);
    EXPECT_EQ(up->method(up->object, -1, 1, gui), 0);
    EXPECT_EQ(Values(axes[3]["Values"]), (std::vector<float>{9.f, 10.f}));
    EXPECT_EQ(Values(axes[2]["Values"]), x);
    EXPECT_EQ(Current()["Datas"][id]["Tables"]["History"].GetSize(), histories);
}

// The current-shift grid follows the shown data's parent, shows "0" for an
// axis never shifted and is left out when there is no data; a unit that is
// not named leaves the parentheses of the label empty.
TEST_F(Calibration, TheCurrentShiftGridShowsTheParentsTotalsOrIsLeftOut) {
    auto shifts = [&]() {
        const RecordingWidger panel = Panel();
        std::vector<std::string> cells;
        bool after = false;
        for (const auto& widget : panel.widgets) {
            if (widget.kind == VQW_KIND_LABEL && widget.text == "Current Shift") after = true;
            else if (after && widget.kind == VQW_KIND_SMALL_LABEL) cells.push_back(widget.text);
        }
        return cells;
    };
    const std::vector<float> x = Axis(100, 1, 11), y(11, 1.f);
    const int32_t parent = NewSpectrum(x, y), child = NewSpectrum(x, y);
    Current()["Datas"][child]["Parent"] = parent;
    Current()["Datas"][child]["PostAcquisitionShift"]["X"] = 7.0;
    Current()["ActData"] = parent;
    EXPECT_EQ(shifts(), (std::vector<std::string>{"0", "0"}));
    Current()["Datas"][parent]["PostAcquisitionShift"]["X"] = 1.5;
    Current()["Datas"][parent]["PostAcquisitionShift"]["Y"] = 0.1;
    Current()["ActData"] = child;
    EXPECT_EQ(shifts(), (std::vector<std::string>{"1.5", "0.1"}));
    Current()["ActData"] = 9999;
    EXPECT_TRUE(shifts().empty());
    EXPECT_EQ(Panel().Find("Current Shift", VQW_KIND_LABEL), nullptr);
    Current()["Info"]["IndexUnit"] = 7;  // no name stored for it
    EXPECT_NE(Panel().Find("Shift Data ()", VQW_KIND_LABEL), nullptr);
}

// The frame's body, widget by widget as it is declared: the three sub-frames
// with their state words and expanders, the grids with their identities
// and columns, every edit's value kind and node, every size, and each
// button's flags and command.
TEST_F(Calibration, TheBodyDeclaresEveryRowOfItsThreeFrames) {
    const uint32_t own = GetHash("VQDataCalibration");
    Current()["Info"]["NameUnits"][1] = "nm";
    Current()["Info"]["IndexUnit"] = 1;
    const std::vector<float> x = Axis(100, 1, 11), y(11, 1.f);
    Current()["ActData"] = NewSpectrum(x, y);
    const RecordingWidger panel = Panel();
    std::vector<std::string> body;
    std::vector<CVQVar> edits;
    bool in = false;
    for (size_t i = 0; i < panel.widgets.size(); ++i) {
        const auto& w = panel.widgets[i];
        in |= w.kind == VQW_KIND_FRAME && w.text == "Shift spectrum";
        if (!in) continue;
        std::string line;
        if (w.kind == VQW_KIND_OPEN_GROUP) line = "(";
        else if (w.kind == VQW_KIND_CLOSE_GROUP) line = ")";
        else {
            char text[64];
            std::snprintf(text, sizeof text, "%d %#x %d", w.kind, w.flags, w.a);
            line = text;
            const std::string& shown = w.text.empty() ? w.image : w.text;
            if (!shown.empty()) line += " " + shown;
        }
        if (w.layout) line += " +" + std::to_string(static_cast<uint32_t>(w.layout) - own);
        if (w.bound && w.method) line += " p" + std::to_string(w.p1) + "," + std::to_string(w.p2);
        if (w.bound && !w.method) line += " store";
        for (const auto& p : panel.properties)
            if (p.code == VQWP_SIZE && p.after == i + 1) line += " size " + std::to_string(static_cast<int>(p.a));
        if (w.kind == VQW_KIND_EDIT) edits.push_back(w.node);
        body.push_back(line);
    }
    const std::vector<std::string> want = {
        "7 0x188400 1 Shift spectrum", "(", "18 0x80004 0 Plus", ")", "(",
        "6 0 4 +58", "(",
        "5 0 0 Shift Data (nm)", "4 0x31 0 < p0,0", "8 0x8000001 5 store", "4 0x31 0 > p1,0",
        ")", ")",
        "7 0x188400 1 Calibrate spectrum", "(", "18 0x80004 0 Plus", ")", "(",
        "6 0 3 +72", "(",
        "5 0 0 Ref. position", "8 0x8000001 5 store size 4", "5 0 0 nm",
        "5 0 0 Fit region width", "8 0x8000001 5 store size 4", "5 0 0 nm",
        "5 0 0 No. of iterations", "8 0x8000001 4 store size 4", "5 0 0",
        ")",
        "6 0 1 +87", "(", "9 0 1 Baseline fit region store", ")",
        "9 0 1 Approx before fit store", "9 0 1 Stop after peak fitting store",
        "4 0x30 0 Calibrate p2,0", ")",
        "7 0x188400 1 Shift image", "(", "18 0x80004 0 Plus", ")", "(",
        "6 0 4 +102", "(",
        "5 0 0", "5 0 0", "4 0x30 0 ^ p3,2 size 5", "5 0 0",
        "5 0 0 Shift image   ", "4 0x30 0 < p3,1 size 5", "8 0x8000000 5 store size 5",
        "4 0x30 0 > p4,1 size 5",
        "5 0 0", "5 0 0", "4 0x30 0 v p4,2 size 5", "5 0 0",
        ")",
        "6 0 3 +135", "(", "5 0 0", "21 0x1 0 X", "21 0x1 0 Y", "5 0 0 Current Shift",
        "21 0 0 0", "21 0 0 0", ")",
        ")", ")"};
    EXPECT_EQ(body, want);
    // The edits write the nodes the operations read.
    const char* nodes[] = {"ShiftVal", "ReferencePosition", "MaxShift", "NbIterations", "ImageShift"};
    ASSERT_EQ(edits.size(), std::size(nodes));
    for (size_t i = 0; i < edits.size(); ++i) {
        edits[i] = 40.0 + static_cast<double>(i);
        EXPECT_EQ(Own()[nodes[i]].Get(0.0), 40.0 + static_cast<double>(i)) << nodes[i];
    }
}

}  // namespace
