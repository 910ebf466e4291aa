// The stage's configuration page through the real widget system under the
// offscreen platform, in service mode and outside it; the pictures go to
// "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class MarzSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Device() { return (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQMarz"]; }
};

TEST_F(MarzSheet, TheServicePageShowsEveryRow) {
    (*Context(0)->m_pCurrVars)["Info"]["Modules"] = 2;
    Unfold("VQMarz", "M\xE4rzhauser");
    Device()["Mode"] = 4;  // encoders: the closed-loop row is shown
    LoadAcquisitionModule("BASIC", "VQMarz", "ConfigTree", "M\xE4rzhauser");
    Shoot("marz_config_page.png", 520, 560);
    EXPECT_GE(Count(VQW_KIND_EDIT), 12);
    EXPECT_GE(Count(VQW_KIND_COMBO), 3) << "type, port and the extra pixels";
    EXPECT_DOUBLE_EQ(Device()["SpeedX"].Get(0.0), 100.0) << "the page's initial value";
}

TEST_F(MarzSheet, OutsideServiceModeTheZAxisCanBeSwitchedOff) {
    Unfold("VQMarz", "M\xE4rzhauser");
    Device()["Z"] = 1;
    LoadAcquisitionModule("BASIC", "VQMarz", "ConfigTree", "M\xE4rzhauser");
    Shoot("marz_config_user.png", 520, 480);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 2) << "no extra pixels outside service mode";
}

}  // namespace
