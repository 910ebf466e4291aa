// VQIlluminator's configuration page and its channel panel through the real
// widget system under the offscreen platform; pictures go to "pictures".

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

// The helpers reach the trees of context 0 directly, so a test can store its settings before the
// module is loaded and builds its widgets.
class IlluminatorSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    int32_t Key() const { return static_cast<int32_t>(GetHash("VQIlluminator")); }
    CVQVar Config() { return *Context(0)->m_pConfigVars; }
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"][Key()]; }
};

TEST_F(IlluminatorSheet, TheBxUcbPageShowsTheSerialSettingsAndThePositions) {
    Config()["Hardware"]["Devices"]["VQIlluminator"]["Electronics"] = 2;
    Unfold("VQIlluminator", "IlluminatorConfig");
    LoadAcquisitionModule("BASIC", "VQIlluminator", "ConfigTree", "Illuminator");
    Shoot("illuminator_config_page.png", 420, 420);
    EXPECT_EQ(Count(VQW_KIND_RADIO), 2);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 1);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 2 + 7);
    // The test never sets "PortParam", so this value can only come from the default the page
    // writes on its first showing. The nine edits above are the two line settings and the seven
    // position names.
    EXPECT_STREQ(Config()["Hardware"]["Devices"]["VQIlluminator"]["PortParam"].GetString().c_str(),
                 "19200,e,8,2");
}

TEST_F(IlluminatorSheet, TheChannelPanelShowsThreeChannels) {
    Params()["EnableMultiChannelVideo"] = 1;
    const int32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int32_t i = 0; i < 3; ++i) {
        Params()["Imaging"]["IlluminatorIDs"][i] = i;
        Params()["Imaging"]["Color"][i] = colours[i];
    }
    // Bit 0 must be clear here: a missing mode reads as 1 and the panel would stay empty.
    Config()["Hardware"]["Motors"]["VideoIlluminator"][Key()]["Mode"] = 0x100090;
    (*Context(0)->m_pCurrVars)["Locals"][Key()]["ShowMainTab"] = 1;  // the images have a tab
    // This stored word has none of the bits the panel keeps, so the frame is declared with
    // 0x188000.
    Frame("VQIlluminator", "Illuminator", 0x180000);
    Load("BASIC", "VQIlluminator", "VideoA", "VideoA", 0);
    Shoot("multichannel_video_panel.png", 360, 220);
    // One combo and one colour list belong to each channel row.
    EXPECT_EQ(Count(VQW_KIND_COMBO), 3);
    EXPECT_EQ(Count(VQW_KIND_COLOUR_LIST), 3);
}

}  // namespace
