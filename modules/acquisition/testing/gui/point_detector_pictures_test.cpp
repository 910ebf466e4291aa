// The panels of the lock-in, controller and meter modules through the real
// widget system under the offscreen platform, each module loaded alone from
// a scratch module folder and its panel declared in a main window of its
// own; the pictures go to "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

using PointDetectorSheet = kestrola::acquisition_testing::AcquisitionModuleSheet;

TEST_F(PointDetectorSheet, TheLockInDevicePageShowsBoardDeviceModelAndSave) {
    Unfold("VQStanford830", "Stanford Lock-in SR-830");
    LoadAcquisitionModule("BASIC", "VQStanford830", "ConfigTree", "Stanford Lock-in SR-830");
    Shoot("sr830_config.png", 380, 240);
    EXPECT_EQ(Count(VQW_KIND_RADIO), 2);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1);
    const CVQVar device = (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQStanford830"];
    EXPECT_EQ(static_cast<int32_t>(device["DeviceNum"]), 8) << "the page's default";
}

TEST_F(PointDetectorSheet, TheAutoRangePanelShowsItsBandAndMethods) {
    Unfold("VQStanford830", "Auto Range");
    LoadAcquisitionModule("BASIC", "VQStanford830", "GuiAcq", "Auto Range");
    Shoot("sr830_autorange.png", 380, 260);
    EXPECT_EQ(Count(VQW_KIND_RADIO), 2);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 3);
}

TEST_F(PointDetectorSheet, TheControllerAcquisitionPanelShowsChannelGainAndHighVoltage) {
    LoadAcquisitionModule("CONFIG", "VQOrdavex", "GuiAcq", "Ordavex2");
    (*Context(0)->m_pParamVars)["Params"]["VQOrdavex"]["Channel"] = 1;
    (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQOrdavex"]["HVmax"] = 1250;
    Shoot("ordavex_acq.png", 420, 260);
    EXPECT_GE(Count(VQW_KIND_COMBO), 3);
    EXPECT_EQ(Count(VQW_KIND_SLIDER), 1);
}

TEST_F(PointDetectorSheet, TheMeterConfigurationShowsItsChannelAndCommands) {
    (*Context(0)->m_pCurrVars)["Info"]["Modules"] = 2;  // the service mode shows the command texts
    Unfold("VQKeithley", "Keithley");
    LoadAcquisitionModule("CONFIG", "VQKeithley", "ConfigTree", "Keithley");
    Shoot("keithley_config.png", 460, 520);
    EXPECT_GE(Count(VQW_KIND_EDIT), 7);
}

}  // namespace
