// The microscope spectrometer's configuration page (its two boards) through
// the real widget system under the offscreen platform; the picture goes to
// "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class TricenSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {};

TEST_F(TricenSheet, TheBoardsPageShowsBothBoards) {
    Frame("VQVessarTricen", "Boards", 0x180000);
    Load("BASIC", "VQVessarTricen", "ConfigTree", "Vessar", static_cast<int32_t>(GetHash("VQVessarTricen")));
    Shoot("vessartricen_config.png", 420, 200);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 11);
}

}  // namespace
