// VQMarzB's configuration page through the real widget system under the
// offscreen platform, in service mode; the picture goes to "pictures".

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class MarzBSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Device() { return (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQMarzB"]; }
};

TEST_F(MarzBSheet, TheServicePageShowsEveryRow) {
    (*Context(0)->m_pCurrVars)["Info"]["Modules"] = 2;
    Unfold("VQMarzB", "M\xE4rzhauser B");
    Device()["Mode"] = 4;  // encoders: the closed-loop row is shown
    LoadAcquisitionModule("BASIC", "VQMarzB", "ConfigTree", "M\xE4rzhauser B");
    Shoot("marzb_config_page.png", 520, 560);
    EXPECT_GE(Count(VQW_KIND_EDIT), 12);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 3) << "type, port and the extra pixels";
    EXPECT_EQ(static_cast<int32_t>(Device()["JoyStick"]), 5) << "the page's initial value";
}

TEST_F(MarzBSheet, OutsideServiceModeTheExtraPixelsStay) {
    Unfold("VQMarzB", "M\xE4rzhauser B");
    LoadAcquisitionModule("BASIC", "VQMarzB", "ConfigTree", "M\xE4rzhauser B");
    Passes(4);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 3);
}

}  // namespace
