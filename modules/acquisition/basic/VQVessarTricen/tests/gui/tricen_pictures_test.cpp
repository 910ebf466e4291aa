// The microscope spectrometer's configuration page (its two boards) through
// the real widget system under the offscreen platform; the picture goes to
// "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class TricenSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {};

TEST_F(TricenSheet, TheConfigurationPagesShowTheEdgeTableDelaysFansDebugAndBoards) {
    for (const char* frame : {"Edge & Bench & Injection", "Detectors", "Delays (ms)", "Temperature", "Debug", "Boards"})
        Frame("VQVessarTricen", frame, 0x180000);
    Load("BASIC", "VQVessarTricen", "ConfigTree", "Vessar", static_cast<int32_t>(GetHash("VQVessarTricen")));
    Shoot("vessartricen_config.png", 700, 640);
    EXPECT_EQ(Count(VQW_KIND_RADIO), 2 * 5 + 2) << "the edge sides of five lasers and the injection motor";
    EXPECT_EQ(Count(VQW_KIND_SPINNER), 1);
}

}  // namespace
