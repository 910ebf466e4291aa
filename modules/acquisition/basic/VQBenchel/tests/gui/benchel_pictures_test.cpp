// VQBenchel's instrument page and its "Slits limits" page through the real
// widget system under the offscreen platform; the pictures go to "pictures"
// beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class BenchelSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Config() { return *Context(0)->m_pConfigVars; }
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"]["VQBenchel"]; }
};

TEST_F(BenchelSheet, TheInstrumentPageShowsTheDevicesSpeedsAndSwitches) {
    Config()["Hardware"]["Devices"]["VQBenchel"]["DevConfigDBId"] = 77;
    Params()["UseCustomSpeeds"] = 1;
    Params()["FrequencyMin"] = 100.0;
    Params()["FrequencyMax"] = 1000.0;
    Params()["RampTime"] = 200.0;
    LoadAcquisitionModule("BASIC", "VQBenchel", "InstrGratings", "Spectrometer");
    Shoot("benchel_instrgratings_page.png", 640, 300);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 8) << "Add, Edit, Delete and Import for each device";
    EXPECT_EQ(Count(VQW_KIND_COMBO), 2);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 3 + 1) << "three speeds and the laser stabilization time";
    EXPECT_EQ(Count(VQW_KIND_CHECK), 5);
}

TEST_F(BenchelSheet, TheSlitsLimitsPageHasARowPerSlitInUse) {
    Unfold("VQBenchel", "Slits limits");
    LoadAcquisitionModule("BASIC", "VQBenchel", "ConfigTree", "Slits");
    // One slit taken out of use after the start-up wrote the records.
    Config()["Hardware"]["Motors"]["SideExit"][static_cast<int32_t>(GetHash("VQBenchel"))]
            ["Mode"] |= 1;
    Shoot("benchel_slits_limits.png", 360, 260);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 5);
}

}  // namespace
