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

}  // namespace
