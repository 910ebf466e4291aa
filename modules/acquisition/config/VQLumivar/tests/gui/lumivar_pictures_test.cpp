// VQLumivar's configuration page and status entry through the real widget
// system under the offscreen platform; the pictures go to "pictures".

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class LumivarSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Config() { return *Context(0)->m_pConfigVars; }
};

TEST_F(LumivarSheet, ThePageShowsPortLimitsAndSettlingTime) {
    Unfold("VQLumivar", "Lumivar");
    LoadAcquisitionModule("CONFIG", "VQLumivar", "ConfigTree", "Lumivar");
    Shoot("lumivar_config_page.png", 360, 160, 1000);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 1);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 3);
}

TEST_F(LumivarSheet, TheStatusEntryShowsTheSwitch) {
    // The last power set before the program started is shown in the tip.
    Config()["Common"]["MotorPos"]["LaserPower"][static_cast<int32_t>(GetHash("VQLumivar"))] = 120;
    Load("CONFIG", "VQLumivar", "StatusBar", "Laser", 0);
    Shoot("lumivar_status.png", 160, 60, 300);
    EXPECT_EQ(Count(VQW_KIND_FRAMED_LABEL), 1);
}

}  // namespace
