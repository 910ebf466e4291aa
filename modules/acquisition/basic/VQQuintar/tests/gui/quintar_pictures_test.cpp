// The compact microscope's configuration pages through the real widget system under the
// offscreen platform, the module loaded alone from a scratch module folder;
// the pictures go to "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class QuintarSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    void Load(const char* hook, const char* title, int32_t subKey) {
        AcquisitionModuleSheet::Load("BASIC", "VQQuintar", hook, title, subKey);
    }
    void Frame(const char* frame, int32_t word) { AcquisitionModuleSheet::Frame("VQQuintar", frame, word); }
    static int32_t Own() { return static_cast<int32_t>(GetHash("VQQuintar")); }
};

TEST_F(QuintarSheet, TheConfigurationPagesShowFansShuttersFilterDebugAndBoards) {
    for (const char* frame : {"Temperature", "Laser Delay and Options", "Specific Modes", "Extra filter",
                              "Debug", "Boards"})
        Frame(frame, 0x180000);
    Load("ConfigTree", "Quintar", Own());
    (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQQuintar"]["TempMode"] = 1;
    Shoot("quintar_config.png", 460, 560);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1) << "Set default values";
    EXPECT_EQ(Count(VQW_KIND_SPINNER), 1);
}

}  // namespace
