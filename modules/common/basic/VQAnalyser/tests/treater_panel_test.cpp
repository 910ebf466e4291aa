// The treatment panel's declarations, recorded widget by widget: what is
// greyed without a corrector or with a single spectrum, the nodes the panel
// initialises or forces, the filter controls by type, and the nesting.

#include <string>
#include <vector>

#include "analyser_fixture.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/root_services.h"
#include "sdk/name_key.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using Declared = kestrola::testing::RecordingWidger::Widget;

class Recorder final : public kestrola::testing::RecordingWidger,
                       public kestrola::testing::TestWidgetService {
public:
    Recorder() { current = this; }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The `n`th widget whose tip is `tip`.
    const Declared* ByTip(const std::string& tip, int n = 0) const {
        for (const Declared& d : widgets)
            if (d.tip == tip && n-- == 0) return &d;
        return nullptr;
    }
};

class TreaterPanel : public AnalyserTest {
protected:
    TreaterPanel() {
        VQServices services = world->Root().Services();
        services.pWidgets = &recorder;
        world->Root().SetServices(services);
        CVQParList none("DataID", CVQPar(0));
        module->CallModule("VQAnalyser", "Spike", &none, gui, 0);
    }
    ~TreaterPanel() override {
        VQServices services = world->Root().Services();
        services.pWidgets = nullptr;
        world->Root().SetServices(services);
    }
    CVQVar Params() const {
        return (*gui->m_pParamVars)["Params"][static_cast<int32_t>(GetHash("VQAnalyser"))];
    }
    void Build() {
        recorder.widgets.clear();
        recorder.properties.clear();
        world->Root().Runner().m_Host.CallHooks("RightTreat", 0, 0, gui, 0, 0, 0);
    }
    static bool Off(const Declared* d) { return d && (d->flags & VQWF_DISABLED); }
    Recorder recorder;
};

TEST_F(TreaterPanel, WithoutCorrectorOrMapTheirControlsAreGreyed) {
    const int32_t id = NewData({0, 1, 2, 3}, {1, 2, 3, 4});
    (*gui->m_pCurrVars)["ActData"] = id;
    Build();
    EXPECT_TRUE(recorder.Balanced());
    EXPECT_TRUE(Off(recorder.ByTip("Remove corrector spectrum")));
    EXPECT_TRUE(Off(recorder.ByTip("Add corrector spectrum")));  // no second active data
    EXPECT_TRUE(Off(recorder.Find(VQW_KIND_LINK, "Correction")));
    EXPECT_TRUE(Off(recorder.ByTip("Correction")));
    // A single spectrum has no spectra to hide.
    EXPECT_TRUE(Off(recorder.Find(VQW_KIND_LINK, "Threshold")));
    EXPECT_TRUE(Off(recorder.ByTip("Threshold")));
    // The nodes the panel gives their first values, and the forced hiding bit.
    EXPECT_DOUBLE_EQ(static_cast<double>(Params()["CorrectThr"]), 50.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Params()["CorrMax"]), 5.0);
    EXPECT_EQ(static_cast<int32_t>(Params()["CorrDespike"]), 3);
    EXPECT_EQ(static_cast<int32_t>(Params()["CorrectMode"]) & 0x200, 0x200);
    EXPECT_DOUBLE_EQ(
        static_cast<double>((*gui->m_pCurrVars)["Cursors"]["Corrector"]["Values"][3]["Spectr"][1]),
        800.0);
    EXPECT_EQ(std::string((*gui->m_pCurrVars)["Areas"]["Corrector1"]["Type"].GetString().c_str()),
              "Corrector");

    const int32_t map = NewData({0, 1, 2, 3}, {1, 2, 3, 4}, 3);
    SetFloats(DataNode(map)["Matrix"]["Axis"][2]["Values"], {0, 1, 2});
    (*gui->m_pCurrVars)["ActData"] = map;
    (*gui->m_pCurrVars)["ActData1"] = map;
    Params()["CorrID"] = id;
    Build();
    EXPECT_FALSE(Off(recorder.ByTip("Threshold")));
    EXPECT_FALSE(Off(recorder.ByTip("Correction")));
    EXPECT_FALSE(Off(recorder.ByTip("Remove corrector spectrum")));
    EXPECT_FALSE(Off(recorder.ByTip("Add corrector spectrum")));
}

TEST_F(TreaterPanel, FilterControlsFollowTheFilterType) {
    const int32_t id = NewData({0, 1, 2, 3}, {1, 2, 3, 4}, 2);
    (*gui->m_pCurrVars)["ActData"] = id;
    auto slider = [&](int n) {
        int seen = 0;
        for (const Declared& d : recorder.widgets)
            if (d.kind == VQW_KIND_SLIDER && d.method &&
                d.key == static_cast<int32_t>(GetHash("&CVQTreater::Smooth,GetParam_(1),0") +
                                              GetHash("VQAnalyser")) &&
                seen++ == n)
                return d;
        return Declared{};
    };
    Params()["FilterType"] = 2;  // FFT: no size; the factor counts
    Build();
    EXPECT_TRUE(Off(recorder.Find("Size")));
    EXPECT_TRUE(slider(0).flags & VQWF_DISABLED);
    EXPECT_FALSE(slider(2).flags & VQWF_DISABLED);
    Params()["FilterType"] = 6;  // despike: size 3 ... 5, neither degree nor factor
    Build();
    EXPECT_EQ(slider(0).a, 3000);
    EXPECT_EQ(slider(0).b, 5000);
    EXPECT_TRUE(slider(1).flags & VQWF_DISABLED);
    EXPECT_TRUE(slider(2).flags & VQWF_DISABLED);
    EXPECT_EQ(static_cast<int32_t>(Params()["FilterSize"][6]), 3);
    EXPECT_TRUE(recorder.Balanced());
}

TEST_F(TreaterPanel, AnInstrumentNormalisingByItsCommonModeOffersThreeWays) {
    (*gui->m_pConfigVars)["Hardware"]["Devices"]["Device0"]["CommonMode"] = 0x200;
    Params()["NormaMode"] = 4;
    Build();
    EXPECT_EQ(static_cast<int32_t>(Params()["NormaMode"]), 0);
    EXPECT_EQ(recorder.Find("Sum"), nullptr);
    EXPECT_NE(recorder.Find("Normal variate"), nullptr);
}

// A damaged stored value of the instrument selector names no device: the
// first device's mode does not stand for it and the five ways are offered.
TEST_F(TreaterPanel, ADamagedInstrumentValueOffersTheFiveWays) {
    const CVQVar config = *gui->m_pConfigVars;
    config["Hardware"]["Devices"]["Device0"]["CommonMode"] = 0x200;
    const CVQVar entry = config["Hardware"]["Motors"]["Instrument"]["VQSim"];
    entry["Mode"] = 0;
    for (int32_t k = 0; k < 2; ++k) entry["Steps"][k] = k;
    entry["Values"][0] = 0.0;
    entry["Values"][1] = 1e20;
    config["Common"]["MotorPos"]["Instrument"]["VQSim"] = 1;
    Params()["NormaMode"] = 4;
    Build();
    EXPECT_EQ(static_cast<int32_t>(Params()["NormaMode"]), 4);
    EXPECT_NE(recorder.Find("Sum"), nullptr);
    EXPECT_NE(recorder.Find("Unit vector"), nullptr);
}

// Slider limits go out in thousandths: limits past the 32-bit range of
// thousandths stop at its ends instead of wrapping round.
TEST_F(TreaterPanel, SliderLimitsPastTheThousandthsRangeStopAtItsEnds) {
    (*gui->m_pCurrVars)["ActData"] = NewData({0, 1, 2, 3}, {1, 2, 3, 4}, 3);
    const int32_t corrector = NewData({0, 1, 2, 3}, {1, 1, 1, 1});
    Params()["CorrID"] = corrector;
    auto slider = [&](const char* command) {
        const int32_t key = static_cast<int32_t>(GetHash(command) + GetHash("VQAnalyser"));
        for (const Declared& d : recorder.widgets)
            if (d.kind == VQW_KIND_SLIDER && d.method && d.key == key) return d;
        return Declared{};
    };
    constexpr int32_t kTop = 2147483647, kBottom = -2147483647 - 1;
    struct Case {
        double low, high;
        int32_t lowMilli, highMilli;
    };
    for (const Case& c : {Case{-2.5, 4e5, -2500, 400000000}, Case{-5e6, 3e6, kBottom, kTop},
                          Case{1e300, -1e300, kTop, kBottom}}) {
        Params()["CorrectMode"] = 0x40;
        Params()["ThrMin"] = c.low;
        Params()["ThrMax"] = c.high;
        Params()["CorrMin"] = c.low;
        Params()["CorrMax"] = c.high;
        Build();
        const Declared threshold = slider("&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_THRS),0");
        const Declared coefficient = slider("&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_CORRS),0");
        for (const Declared& d : {threshold, coefficient}) {
            EXPECT_EQ(d.kind, VQW_KIND_SLIDER) << c.high;
            EXPECT_EQ(d.a, c.lowMilli) << c.low;
            EXPECT_EQ(d.b, c.highMilli) << c.high;
        }
    }
}

// The header of each frame follows the skin's header layout (the mode
// bits 0x8000 and 0x10000 of the current skin): the fold and cut buttons
// alone, in a row of their own, or the fold button only. "Filtering"
// repeats the row form beside its "Smooth data" button.
TEST_F(TreaterPanel, FrameHeadersFollowTheSkinsHeaderLayout) {
    struct Header {
        int32_t kind;
        uint32_t flags;
    };
    constexpr int32_t kGrid = VQW_KIND_GRID, kPlus = VQW_KIND_COLLAPSE,
                      kCut = VQW_KIND_FOLD_IMAGE, kOpen = VQW_KIND_OPEN_GROUP,
                      kClose = VQW_KIND_CLOSE_GROUP;
    constexpr uint32_t kSmall = 0x40000000u;
    struct Case {
        int32_t skinMode;
        std::vector<Header> correction;  // after the frame's own open group
        std::vector<Header> filtering;   // after "Smooth data", up to its row's close
    };
    const Case cases[] = {
        {0,
         {{kPlus, 0x80004}, {kCut, 0x80005}, {kClose, 0}, {kOpen, 0}},
         {{kCut, 0x80000}, {kClose, 0}}},
        {0x8000,
         {{kGrid, kSmall | 5}, {kOpen, 0}, {kPlus, 0x80000}, {kCut, 0x80001}, {kClose, 0},
          {kClose, 0}, {kOpen, 0}},
         {{kGrid, kSmall}, {kOpen, 0}, {kPlus, 0x80000}, {kCut, 0x80000}, {kClose, 0},
          {kClose, 0}}},
        {0x18000, {{kPlus, 0x80005}, {kClose, 0}, {kOpen, 0}}, {{kPlus, 0x80000}, {kClose, 0}}},
        {0x10000, {{kPlus, 0x80004}, {kClose, 0}, {kOpen, 0}}, {{kClose, 0}}},
    };
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 2;
    (*gui->m_pCurrVars)["ActData"] = NewData({0, 1, 2, 3}, {1, 2, 3, 4});
    const auto expect = [&](size_t from, const std::vector<Header>& want, const char* what) {
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_LT(from + i, recorder.widgets.size()) << what;
            const Declared& d = recorder.widgets[from + i];
            EXPECT_EQ(d.kind, want[i].kind) << what << " " << i;
            EXPECT_EQ(d.flags, want[i].flags) << what << " " << i;
            if (d.kind == kPlus || d.kind == kCut) {
                EXPECT_EQ(d.image, d.kind == kPlus ? "Plus" : "Cutb") << what;
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skinMode);
        custom["SkinMode"][2] = c.skinMode;
        Build();
        EXPECT_TRUE(recorder.Balanced());
        const Declared* frame = recorder.Find(VQW_KIND_FRAME, "Correction");
        ASSERT_NE(frame, nullptr);
        const size_t at = static_cast<size_t>(frame - recorder.widgets.data());
        expect(at + 2, c.correction, "Correction");
        if (c.skinMode == 0x8000) {
            EXPECT_EQ(static_cast<int32_t>(recorder.widgets[at + 2].layout),
                      static_cast<int32_t>(GetHash("VQAnalyser") + 0x460));
        }
        const Declared* smooth = recorder.ByTip("Smooth data");
        ASSERT_NE(smooth, nullptr);
        expect(static_cast<size_t>(smooth - recorder.widgets.data()) + 1, c.filtering,
               "Filtering");
    }
}

// The range, threshold and coefficient controls: the "Limits" check box
// greys the range, the unit and its caption (the range keeps its values);
// the threshold combos store their choice under their own bits; "Absolute"
// gives the threshold slider the limits of its two edits and enables them.
TEST_F(TreaterPanel, RangeAndThresholdControlsFollowTheCorrectionMode) {
    (*gui->m_pCurrVars)["ActData"] = NewData({0, 1, 2, 3}, {1, 2, 3, 4}, 3);
    const CVQVar range = (*gui->m_pCurrVars)["Cursors"]["Corrector"]["Values"][3]["Spectr"];
    const auto index = [&](const Declared* d) {
        return static_cast<size_t>(d - recorder.widgets.data());
    };
    for (const int32_t mode : {0, 0x1}) {
        SCOPED_TRACE(mode);
        Params()["CorrectMode"] = mode;
        Build();
        const Declared* limits = recorder.Find(VQW_KIND_LINK, "Limits");
        ASSERT_NE(limits, nullptr);
        EXPECT_EQ(Off(limits), mode == 0);
        std::vector<const Declared*> after;
        for (size_t i = index(limits); i < recorder.widgets.size() && after.size() < 4; ++i) {
            const Declared& d = recorder.widgets[i];
            if (d.kind == VQW_KIND_EDIT || (d.kind == VQW_KIND_LABEL && !after.empty()) ||
                (d.kind == VQW_KIND_CHECK && after.size() == 3))
                after.push_back(&d);
        }
        ASSERT_EQ(after.size(), 4u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Off(after[static_cast<size_t>(i)]), mode == 0) << i;
        EXPECT_EQ(after[3]->kind, VQW_KIND_CHECK);
        EXPECT_EQ(after[3]->a, 0x1);
        EXPECT_FALSE(Off(after[3]));
        EXPECT_DOUBLE_EQ(static_cast<double>(range[0]), 600.0);
        EXPECT_DOUBLE_EQ(static_cast<double>(range[1]), 800.0);
    }

    // The combos on "CorrectMode": their bits, their entries and the width of "Mode".
    Build();
    struct Combo {
        int32_t mask;
        std::vector<std::string> items;
        double width;
    };
    const Combo combos[] = {{0x2, {"Below", "Above"}, 0},
                            {0x10, {"Maximum intensity", "Average intensity"}, 12},
                            {0x40, {"Relative(%)", "Absolute"}, 0},
                            {0x100, {"Relative(%)", "Absolute"}, 0}};
    std::vector<const Declared*> onMode;
    for (const Declared* d : recorder.Of(VQW_KIND_COMBO))
        if (d->a != -1) onMode.push_back(d);
    ASSERT_EQ(onMode.size(), std::size(combos));
    for (size_t c = 0; c < onMode.size(); ++c) {
        SCOPED_TRACE(combos[c].mask);
        const size_t at = index(onMode[c]);
        EXPECT_EQ(onMode[c]->a, combos[c].mask);
        ASSERT_EQ(recorder.widgets[at + 1].kind, VQW_KIND_OPEN_GROUP);
        for (size_t i = 0; i < combos[c].items.size(); ++i)
            EXPECT_EQ(recorder.widgets[at + 2 + i].text, combos[c].items[i]);
        EXPECT_EQ(recorder.widgets[at + 2 + combos[c].items.size()].kind, VQW_KIND_CLOSE_GROUP);
        double width = 0;
        for (const auto& property : recorder.properties)
            if (property.code == VQWP_SIZE && property.after == at + 1) width = property.a;
        EXPECT_EQ(width, combos[c].width);
    }

    const auto thresholdSlider = [&] {
        const int32_t key = static_cast<int32_t>(
            GetHash("&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_THRS),0") + GetHash("VQAnalyser"));
        for (const Declared& d : recorder.widgets)
            if (d.kind == VQW_KIND_SLIDER && d.key == key) return d;
        return Declared{};
    };
    // The row of "ThrMin" and "ThrMax" comes right after the "Slider" label.
    const auto limitsRow = [&] {
        const Declared* slider = nullptr;
        for (const Declared& d : recorder.widgets)
            if (d.kind == VQW_KIND_LABEL && d.text == "Slider") {
                slider = &d;
                break;
            }
        return slider ? recorder.widgets[index(slider) + 1] : Declared{};
    };
    Params()["ThrMin"] = 2.0;
    Params()["ThrMax"] = 40.0;
    for (const bool absolute : {false, true}) {
        SCOPED_TRACE(absolute);
        Params()["CorrectMode"] = absolute ? 0x40 : 0;
        Build();
        EXPECT_EQ(thresholdSlider().a, absolute ? 2000 : 0);
        EXPECT_EQ(thresholdSlider().b, absolute ? 40000 : 100000);
        const Declared row = limitsRow();
        EXPECT_EQ(row.kind, VQW_KIND_GRID);
        EXPECT_EQ(Off(&row), !absolute);
        EXPECT_EQ(static_cast<int32_t>(Params()["CorrectMode"]) & 0x200, 0x200);
    }
}

// Every control that runs a command carries the number of what it stands
// for and the key of its command text (text hash + module key): a button
// bound to a neighbour's command would run another correction.
TEST_F(TreaterPanel, EachControlRunsItsOwnCommand) {
    const int32_t id = NewData({0, 1, 2, 3}, {1, 2, 3, 4}, 3);
    SetFloats(DataNode(id)["Matrix"]["Axis"][2]["Values"], {0, 1, 2});
    (*gui->m_pCurrVars)["ActData"] = id;
    Build();
    const struct {
        int32_t kind;
        const char* tipOrText;  // null: every control of the kind with this command
        const char* command;
        int32_t p1, count;
    } cases[] = {
        {VQW_KIND_IMAGE, "Add corrector spectrum", "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_ADD_SP),0", 10, 1},
        {VQW_KIND_IMAGE, "Remove corrector spectrum", "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DEL_SP),0", 11, 1},
        {VQW_KIND_MENU_ENTRY, "Initialize", "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_INIT),0", 15, 1},
        {VQW_KIND_SLIDER, nullptr, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_THRS),0", 12, 1},
        {VQW_KIND_IMAGE, "Threshold", "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_THR),0", 5, 1},
        {VQW_KIND_EDIT, nullptr, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_LIM),0", 14, 1},
        {VQW_KIND_SLIDER, nullptr, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_CORRS),0", 13, 1},
        {VQW_KIND_IMAGE, "Correction", "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_CORR),0", 9, 1},
        {VQW_KIND_EDIT, nullptr, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DESPIKE),0", 17, 1},
        {VQW_KIND_SLIDER, nullptr, "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DESPIKES),0", 18, 1},
        {VQW_KIND_IMAGE, "Despike", "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DESPIKE),0", 17, 1},
        {VQW_KIND_IMAGE, "Normalize", "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_NORMA),0", 0, 1},
        {VQW_KIND_IMAGE, "Shift", "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_ZERO),0", 6, 1},
        {VQW_KIND_IMAGE, "Smooth data", "&CVQTreater::Smooth,GetParam_(0),0", 0, 1},
        {VQW_KIND_EDIT, nullptr, "&CVQTreater::Smooth,GetParam_(1),0", 1, 3},
        {VQW_KIND_SLIDER, nullptr, "&CVQTreater::Smooth,GetParam_(1),0", 1, 3},
        {VQW_KIND_IMAGE, "Apply equation", "&CVQTreater::MathA,GetParam_(0),0", 0, 1},
        {VQW_KIND_IMAGE, "Apply equation", "&CVQTreater::MathB,GetParam_(VQI_MATH_FUNC2),0", 0, 1},
        {VQW_KIND_IMAGE, "Set second data", "&CVQTreater::MathB,GetParam_(VQI_MATH_ADD2),0", 5, 1},
        {VQW_KIND_IMAGE, "Clear second data", "&CVQTreater::MathB,GetParam_(VQI_MATH_DEL2),0", 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto key = static_cast<int32_t>(GetHash(c.command) + GetHash("VQAnalyser"));
        int32_t found = 0;
        for (const Declared& d : recorder.widgets) {
            if (d.kind != c.kind || d.key != key) continue;
            ++found;
            if (c.tipOrText) {
                EXPECT_EQ(c.kind == VQW_KIND_IMAGE ? d.tip : d.text, c.tipOrText);
            }
            EXPECT_NE(d.method, nullptr);
            EXPECT_EQ(d.p1, c.p1);
            EXPECT_EQ(d.p2, 0);
        }
        EXPECT_EQ(found, c.count);
    }
    // The range, the threshold value, the slider limits and the equations
    // only write their nodes.
    int32_t plain = 0;
    for (const Declared& d : recorder.widgets) {
        if (d.kind != VQW_KIND_EDIT || d.method) continue;
        ++plain;
        EXPECT_TRUE(d.bound);
        EXPECT_EQ(d.key, static_cast<int32_t>(GetHash("VQAnalyser")));
    }
    EXPECT_GE(plain, 10);
}

// A data without a spectral axis is not a single spectrum: its threshold
// controls stay enabled.
TEST_F(TreaterPanel, OnlyASingleSpectrumGreysTheThresholdControls) {
    const int32_t id = NewData({0, 1, 2, 3}, {1, 2, 3, 4});
    (*gui->m_pCurrVars)["ActData"] = id;
    Build();
    EXPECT_TRUE(Off(recorder.ByTip("Threshold")));
    DataNode(id)["Matrix"]["Axis"][1].Remove(1);
    Build();
    EXPECT_FALSE(Off(recorder.ByTip("Threshold")));
    EXPECT_FALSE(Off(recorder.Find(VQW_KIND_LINK, "Threshold")));
}

}  // namespace

namespace {

// The filtering section's commands filter the context's current data (else
// "ActData") with the settings the panel keeps for the chosen code: a
// parameter widget makes a preview that replaces its last backup, "Smooth
// data" a logged step titled by the filter.
TEST_F(TreaterPanel, SmoothRunsTheChosenCodesOwnSettingsOnTheCurrentData) {
    std::vector<float> x, y;
    for (int i = 0; i < 40; ++i) {
        x.push_back(static_cast<float>(i));
        y.push_back(static_cast<float>(0.05 * i * i * i + 3.0 * (i % 3)));
    }
    const int32_t active = NewData(x, y), current = NewData(x, y), reference = NewData(x, y);
    (*gui->m_pCurrVars)["ActData"] = active;
    Params()["FilterType"] = 5;
    Params()["FilterSize"][0] = 11;  // another code's settings play no part
    Params()["FilterDegree"][0] = 4;
    Params()["FilterSize"][5].Remove(1);
    Params()["FilterDegree"][5].Remove(1);
    Build();
    auto press = [&](const char* command) {
        const Declared* bound = recorder.BoundTo(
            static_cast<int32_t>(GetHash(command) + GetHash("VQAnalyser")));
        if (!bound || !bound->method) return static_cast<int32_t>(E_NOTIMPL);
        const Declared b = *bound;
        return b.method(b.object, b.p1, b.p2, gui);
    };
    // Empty nodes read the code's defaults: size 3, degree 2 for the second
    // derivative, factor 10.
    ASSERT_EQ(Filter(reference, 5, 3, 2, 10.0), 0);
    ASSERT_NE(Values(reference), y);
    const CVQVar history = DataNode(active)["Tables"]["History"];
    ASSERT_EQ(press("&CVQTreater::Smooth,GetParam_(1),0"), 0);
    EXPECT_EQ(Values(active), Values(reference));
    EXPECT_EQ(Values(current), y);
    // A preview is one undo step, which the next preview replaces.
    ASSERT_EQ(history.GetSize(), 1);
    EXPECT_STREQ(history[0]["Name"].GetString().c_str(), "Filter:2nd der.");
    EXPECT_EQ(static_cast<int32_t>(Params()["FilterSize"][5]), 3);
    EXPECT_EQ(static_cast<int32_t>(Params()["FilterDegree"][5]), 2);
    EXPECT_EQ(static_cast<double>(Params()["FilterCutOff"][5]), 10.0);
    const int32_t previews = (*gui->m_pCurrVars)["BackUp"][active]["Copy"].GetSize();
    EXPECT_GT(previews, 0);
    ASSERT_EQ(press("&CVQTreater::Smooth,GetParam_(1),0"), 0);
    EXPECT_EQ((*gui->m_pCurrVars)["BackUp"][active]["Copy"].GetSize(), previews);
    EXPECT_EQ(history.GetSize(), 1);

    // The context's current data wins over "ActData"; the button logs.
    Params()["FilterSize"][5] = 7;
    gui->m_nCurrData = current;
    const int32_t pressed = press("&CVQTreater::Smooth,GetParam_(0),0");
    gui->m_nCurrData = 0;
    ASSERT_EQ(pressed, 0);
    const int32_t seven = NewData(x, y);
    ASSERT_EQ(Filter(seven, 5, 7, 2, 10.0), 0);
    EXPECT_EQ(Values(current), Values(seven));
    EXPECT_NE(Values(seven), Values(reference));
    const CVQVar logged = DataNode(current)["Tables"]["History"];
    ASSERT_EQ(logged.GetSize(), 1);
    EXPECT_STREQ(logged[0]["Name"].GetString().c_str(), "Filter:2nd der.");
    EXPECT_STREQ(logged[0]["Params"].GetString().c_str(), "Size=7,Degree=2");
    EXPECT_EQ(history.GetSize(), 1);
}

}  // namespace
