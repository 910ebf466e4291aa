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

// Numbers typed into the configuration's fields are stored: the custom size
// of a slot that has none yet, and the rows to skip in the camera's menu.
TEST_F(VideoSheet, TheCustomSizeAndTheRowsToSkipTypedInAreStored) {
    OneFakeCamera();
    Data()["Info"]["Modules"] = 2;
    Unfold("VQVideo", "Video");
    LoadAcquisitionModule("BASIC", "VQVideo", "ConfigTree", "Video");
    Passes(4);
    const CVQVar device = (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQVideo"];
    const CVQVar cameras = (*Context(0)->m_pConfigVars)["Hardware"]["Motors"]["Camera"]["VQVideo"];
    ASSERT_FALSE(device["width"][0].Exists());
    const int32_t label = FindShown(VQW_KIND_LABEL, u"Custom size");
    ASSERT_GT(label, 0);
    const int32_t width = widger->Wid(label).m_nNext;
    const int32_t height = widger->Wid(width).m_nNext;
    ASSERT_EQ(widger->Wid(height).m_nKind, VQW_KIND_EDIT);
    TypeInto(width, u"320");
    TypeInto(height, u"240");
    EXPECT_EQ(device["width"][0].Get(0), 320);
    EXPECT_EQ(device["height"][0].Get(0), 240);

    const int32_t menu = FindShown(VQW_KIND_LINK, nullptr);
    ASSERT_GT(menu, 0);
    Click(menu);
    const int32_t skip = FindShown(VQW_KIND_LABEL, u"Skip");
    ASSERT_GT(skip, 0) << "the camera's menu is open";
    const int32_t rows = widger->Wid(skip).m_nNext;
    ASSERT_EQ(widger->Wid(rows).m_nKind, VQW_KIND_EDIT);
    TypeInto(rows, u"3");
    EXPECT_EQ(cameras["Rows"][0].Get(0), 3);
}

}  // namespace
