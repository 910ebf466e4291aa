// The piezo stage's configuration page through the real widget system under
// the offscreen platform: every declared row shown and the fields editable,
// the expert rows only in service mode; the pictures go to "pictures" beside
// the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class PiSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Device() { return (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQPI"]; }
    void Show(int32_t modules) {
        (*Context(0)->m_pCurrVars)["Info"]["Modules"] = modules;
        Device()["Axes"] = 1;  // Z only: the X and Y fields show disabled
        Unfold("VQPI", "PI");
        LoadAcquisitionModule("BASIC", "VQPI", "ConfigTree", "PI");
        Passes(4);
    }
    bool Shown(int32_t kind, const char16_t* text) const { return FindShown(kind, text) >= 0; }
};

TEST_F(PiSheet, TheServicePageShowsEveryRowAndTakesWhatIsTyped) {
    Show(2);
    Shoot("pi_config_page.png", 420, 260);
    for (const char16_t* text : {u"Type  ", u"    Port ", u"\u00B5m", u"Invert"})
        EXPECT_TRUE(Shown(VQW_KIND_LABEL, text)) << kestrola::os::utf16ToUtf8(text);
    for (const char16_t* text : {u"Support KESTO  ", u"Calibration", u"Debug", u"X", u"Z", u"Range"})
        EXPECT_TRUE(Shown(VQW_KIND_CHECK, text)) << kestrola::os::utf16ToUtf8(text);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 2) << "type and port";
    EXPECT_EQ(Count(VQW_KIND_EDIT), 3) << "the three ranges";
    const int32_t key = static_cast<int32_t>(GetHash("VQPI"));
    const auto init = static_cast<int32_t>(GetHash("&CVQStage::Oper,GetParam_(),0") + static_cast<uint32_t>(key));
    EXPECT_GE(FindShown(VQW_KIND_IMAGE, nullptr, -1, init), 0) << "the \"Initialise stage\" button";

    const int32_t rangeZ = FindShown(VQW_KIND_EDIT, nullptr, -1, 0, 2);
    ASSERT_GE(rangeZ, 0);
    TypeInto(rangeZ, u"5");
    EXPECT_DOUBLE_EQ(Device()["RangeZ"].Get(0.0), 2005.0) << "typed after the shown 200";
    const int32_t calibration = FindShown(VQW_KIND_CHECK, u"Calibration");
    ASSERT_GE(calibration, 0);
    Click(calibration);
    EXPECT_EQ(static_cast<int32_t>(Device()["Mode"]) & 2, 2) << "the box toggles bit 1";
}

TEST_F(PiSheet, OutsideServiceModeTheExpertRowsAreLeftOut) {
    Show(0);
    Shoot("pi_config_user.png", 420, 260);
    EXPECT_FALSE(Shown(VQW_KIND_CHECK, u"Calibration"));
    EXPECT_FALSE(Shown(VQW_KIND_CHECK, u"Debug"));
    EXPECT_FALSE(Shown(VQW_KIND_CHECK, u"Range"));
    EXPECT_TRUE(Shown(VQW_KIND_LABEL, u"Range"));
    EXPECT_TRUE(Shown(VQW_KIND_CHECK, u"Support KESTO  "));
    EXPECT_EQ(Count(VQW_KIND_EDIT), 3);
}

}  // namespace
