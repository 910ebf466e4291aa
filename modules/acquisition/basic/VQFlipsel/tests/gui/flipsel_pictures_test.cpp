// VQFlipsel's page through the real widget system under the offscreen
// platform; the picture goes to "pictures".

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class FlipselSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Device() { return (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQFlipsel"]; }
};

TEST_F(FlipselSheet, ThePageShowsFourChannels) {
    Device()["Use"] = 5;
    Device()["Names"][0] = "Shutter";
    Device()["Names"][2] = "Mirror";
    Device()["Sleeps"][2] = 250;
    Unfold("VQFlipsel", "Flipsel");
    LoadAcquisitionModule("BASIC", "VQFlipsel", "ConfigTree", "Flipsel");
    Shoot("flipsel_page.png", 360, 200, 1000);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 8);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 8);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1);
}

}  // namespace
