// The second microscope's configuration page (its seven frames unfolded)
// and its alignment page through the real widget system under the offscreen
// platform; the pictures go to "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class ZeltSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Motor(const char* name) {
        return (*Context(0)->m_pConfigVars)["Hardware"]["Motors"][name]["VQVessarZelt"];
    }
};

TEST_F(ZeltSheet, TheConfigurationPageShowsItsSevenFramesAndTheBoards) {
    for (const char* frame : {"Edge & Bench & Injection", "Detectors", "Delays (ms)", "Temperature",
                              "Polarization", "Beam Expander", "Debug", "Boards"})
        Frame("VQVessarZelt", frame, 0x180000);
    Load("BASIC", "VQVessarZelt", "ConfigTree", "Vessar",
         static_cast<int32_t>(GetHash("VQVessarZelt")));
    for (const char* fitted : {"BeamExp", "Edge41", "EdgeCut", "Measurement", "Pol1", "Pol2"})
        Motor(fitted)["Mode"] &= ~1;
    Shoot("vessarzelt_config.png", 900, 900);
    EXPECT_EQ(Count(VQW_KIND_EDIT_COMBO), 5) << "a beam-splitter type per laser";
    EXPECT_EQ(Count(VQW_KIND_FRAME), 8);
}

TEST_F(ZeltSheet, TheAlignmentPageShowsTheWhiteLampRunAndShift) {
    Load("BASIC", "VQVessarZelt", "Align", "Vessar", static_cast<int32_t>(GetHash("VQVessarZelt")));
    (*Context(0)->m_pConfigVars)["Common"]["MotorPos"]["Measurement"]["VQVessarZelt"] = 2;
    Shoot("vessarzelt_align.png", 320, 160, 500);
    EXPECT_EQ(Count(VQW_KIND_SPINNER), 1);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 1);
}

}  // namespace
