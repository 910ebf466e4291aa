// The panels of VQKTV, VQVessar and VQMyInstrument through the real widget system under the
// offscreen platform, each module loaded alone and its panel declared on the
// hook of its own key in a main window; the pictures go to "pictures"
// beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

// Each test writes the settings a panel depends on, loads a single module, takes a picture and
// then counts the widgets by kind. The counts are exact, so adding or removing a control in a
// panel means changing the numbers here too.
class KtvSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    void Load(const char* module, const char* hook, const char* title) {
        LoadAcquisitionModule("BASIC", module, hook, title);
    }
    // The result refers to the entry in the configuration tree and is no copy: the tests assign
    // through a const CVQVar and the values land in the tree.
    CVQVar Config(const char* module) {
        return (*Context(0)->m_pConfigVars)["Hardware"]["Devices"][module];
    }
};

TEST_F(KtvSheet, TheImagingPanelShowsTheGridSpeedPassesAndTime) {
    Unfold("VQKTV", "Fast Confocal Image");
    const CVQVar usage = Config("VQKTV")["Usage"];
    usage["channels"] = 1;
    usage["Det"] = 3;
    usage["Name"][0] = "PMT";
    usage["Name"][1] = "Diode";
    usage["Expr"][1] = "ai1";
    (*Context(0)->m_pParamVars)["Params"]["VQKTV"]["Axes"] = 3;
    // Load comes after the settings, so the module finds them in place when it starts.
    Load("VQKTV", "GuiAcq", "KTV");
    Shoot("ktv_imaging.png", 460, 300);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 2) << "X and Y: no Z motor";
    EXPECT_EQ(Count(VQW_KIND_EDIT), 8);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 3) << "channel, speed, passes";
    EXPECT_EQ(Count(VQW_KIND_IMAGE), 2);
}

TEST_F(KtvSheet, TheConfigurationPageShowsTheBoardAndTheChannelTable) {
    Unfold("VQKTV", "Analog inputs");
    const CVQVar usage = Config("VQKTV")["Usage"];
    // Counts from zero: 2 gives the three rows 0, 1 and 2, hence a name for each index.
    usage["channels"] = 2;
    usage["Name"][0] = "PMT";
    usage["Name"][1] = "Laser";
    usage["Name"][2] = "Ref";
    usage["Expr"][1] = "ai1*2";
    usage["Expr"][2] = "1e3";  // does not compile: shown marked
    usage["Extra"] = 6;
    usage["Norm"] = 2;
    Load("VQKTV", "ConfigTree", "Analog inputs");
    Shoot("ktv_config.png", 560, 360);
    // 3 rows * 3 fields = 9; the row whose expression fails to compile keeps its fields.
    EXPECT_EQ(Count(VQW_KIND_EDIT), 9) << "three channel rows of name, expression and unit";
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1);
}

TEST_F(KtvSheet, TheFlipselPanelShowsTheSwitchBoxOptionsAndLaserRows) {
    Unfold("VQVessar", "Flipsel");
    (*Context(0)->m_pConfigVars)["Hardware"]["Devices"][0]["Flipsel"] = 7;
    Load("VQVessar", "ConfigTree", "Flipsel");
    Shoot("vessar_flipsel.png", 360, 300);
    // Four fixed boxes and two for each of three lasers make 10.
    EXPECT_EQ(Count(VQW_KIND_CHECK), 4 + 2 * 3) << "Laser, Notch, Video, Uv-Vis and two per laser";
}

TEST_F(KtvSheet, TheFtirPanelShowsItsHostWindowModeAndAperture) {
    (*Context(0)->m_pParamVars)["Params"]["VQMyInstrument"]["Mode"] = 1;
    Load("VQMyInstrument", "GuiAcq", "FTIR");
    Shoot("ftir_panel.png", 360, 200);
    EXPECT_EQ(Count(VQW_KIND_HOST), 1) << "the control's window, empty without the control";
    EXPECT_EQ(Count(VQW_KIND_COMBO), 1);
    EXPECT_EQ(Count(VQW_KIND_IMAGE), 2);
}

}  // namespace
