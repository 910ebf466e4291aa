// The scan mirror's panels through the real widget system under the
// offscreen platform; the pictures go to "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class TandrelSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"]["VQTandrel"]; }
};

TEST_F(TandrelSheet, TheMacroSpotPanelShowsModeShapeAndSizes) {
    (*Context(0)->m_pCurrVars)["Info"]["Modules"] = 2;  // the service view adds the scales
    Data()["Widgets"]["VQTandrel"]["Tandrel macro spot"] = 0;
    LoadAcquisitionModule("BASIC", "VQTandrel", "AcqTab", "Tandrel");
    keyed.subKey = 0;  // the acquisition places are hooks of no module's key
    Params()["MacroShape"] = 3;  // a circle: the height follows the width
    Shoot("tandrel_panels.png", 460, 300);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 2);
    EXPECT_EQ(Count(VQW_KIND_SLIDER), 4);
}

TEST_F(TandrelSheet, TheConfigurationPageShowsSpeedFlagsAndKesto) {
    Unfold("VQTandrel", "Tandrel");
    LoadAcquisitionModule("BASIC", "VQTandrel", "ConfigTree", "Tandrel");
    Shoot("tandrel_config.png", 420, 200);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 4);
}

}  // namespace
