// The motor-library spectrometer's configuration page, its four frames
// unfolded, through the real widget system under the offscreen platform;
// the picture goes to "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class BelcourSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {};

TEST_F(BelcourSheet, TheConfigurationPageShowsCalibrationTrinoNotchAndDebug) {
    for (const char* frame : {"Calibration", "Trino camera", "Notch and Flipsel", "Debug"})
        Frame("VQBelcour", frame, 0x180000);
    Load("BASIC", "VQBelcour", "ConfigTree", "Belcour", static_cast<int32_t>(GetHash("VQBelcour")));
    Shoot("belcour_config.png", 640, 520);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 2);
    EXPECT_EQ(Count(VQW_KIND_FRAME), 4);
}

}  // namespace
