// The focus drive's page through the real widget system under the offscreen
// platform; the picture goes to "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

using PifocSheet = kestrola::acquisition_testing::AcquisitionModuleSheet;

TEST_F(PifocSheet, ThePifocPageShowsRangeAndDirection) {
    Unfold("VQPifoc", "Pifoc");
    LoadAcquisitionModule("BASIC", "VQPifoc", "ConfigTree", "Pifoc");
    Shoot("pifoc_page.png", 360, 120, 1000);  // one row
    EXPECT_EQ(Count(VQW_KIND_EDIT), 1);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 1);
    const CVQVar device = (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQPifoc"];
    EXPECT_DOUBLE_EQ(device["Range"].Get(0.0), 100.0);
}

}  // namespace
