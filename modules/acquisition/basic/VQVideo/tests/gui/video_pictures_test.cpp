// The video settings panel through the real widget system under the
// offscreen platform; the picture goes to "pictures" beside the stage.

#include <cstdlib>

#include "hardware/testing/video/fake_v4l2.h"
#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

using VideoSheet = kestrola::acquisition_testing::AcquisitionModuleSheet;

// One fake camera present, as the module lists it when it is loaded.
void OneFakeCamera() {
    ::setenv("KESTROLA_VIDEO_SYSTEM_CALLS", kestrola::testing::kFakeV4L2Library, 1);
    kestrola::testing::FakeV4L2Reset();
    kestrola::testing::FakeV4L2Add({"sheet camera", V4L2_PIX_FMT_GREY, 64, 48, {}});
}

// With a (fake) camera present the settings are enabled.
TEST_F(VideoSheet, TheCameraSettingsShowOneSliderPerPictureProperty) {
    OneFakeCamera();
    const CVQVar params = (*Context(0)->m_pParamVars)["Params"]["VQVideo"];
    params["SetControl"] = 1;
    params["Setup"][0]["Mode"] = 1;
    params["Setup"][0]["Flags"] = 1;  // exposure manual: its slider alone is enabled
    params["Setup"][0]["Exposure"] = 40;
    Unfold("VQVideo", "VideoSettings");
    Load("BASIC", "VQVideo", "Video", "Video settings", 0);
    Shoot("video_settings.png", 420, 260);
    EXPECT_EQ(Count(VQW_KIND_SLIDER), 5);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 5);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 1);
}

TEST_F(VideoSheet, WithoutSettingsControlThePanelHoldsNoCameraSettings) {
    Load("BASIC", "VQVideo", "Video", "Video settings", 0);
    Passes(2);
    EXPECT_EQ(Count(VQW_KIND_SLIDER), 0);
}

TEST_F(VideoSheet, InServiceModeTheConfigurationChoosesTheSettingsControl) {
    OneFakeCamera();
    Data()["Info"]["Modules"] = 2;
    Unfold("VQVideo", "Video");
    LoadAcquisitionModule("BASIC", "VQVideo", "ConfigTree", "Video");
    Shoot("video_config.png", 520, 320);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 6)
        << "the two flips, the binning, the exposure ratio, the settings control and the white-balance control";
    EXPECT_EQ(Count(VQW_KIND_CHECK), 2) << "the camera's skip box and the RTD conversion";
    EXPECT_EQ(Count(VQW_KIND_LINK), 1) << "the camera's menu";
}

}  // namespace
