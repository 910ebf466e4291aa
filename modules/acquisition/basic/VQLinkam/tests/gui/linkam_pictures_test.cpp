// VQLinkam's panel with three ramp rows and its configuration page through
// the real widget system under the offscreen platform.

#include <fstream>

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "platform/os/text.h"

namespace {

class LinkamSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"]["VQLinkam"]; }
};

TEST_F(LinkamSheet, ThePanelShowsThreeRampRows) {
    const std::filesystem::path script = modulesOnly.path() / "LinkamScript.vbs";
    std::ofstream(script) << "' ramps";
    Params()["LinkamScript"] = kestrola::os::utf8ToUtf16(script.string()).c_str();
    Params()["RampSize"] = 3;
    for (int32_t r = 0; r < 3; ++r) {
        Params()["RampFrom"][r] = 20.0 + 10 * r;
        Params()["RampTo"][r] = 30.0 + 10 * r;
        Params()["RampActive"][r] = 1;
    }
    Frame("VQLinkam", "LinkamGUI", 0x100000);
    Frame("VQLinkam", "LinkamRamps", 0x100000);
    Load("BASIC", "VQLinkam", "AcqTab", "Linkam", 0);
    Shoot("linkam_panel.png", 460, 760);
    EXPECT_EQ(Count(VQW_KIND_FRAME), 2);
}

TEST_F(LinkamSheet, TheConfigurationPage) {
    Unfold("VQLinkam", "Linkam");
    LoadAcquisitionModule("BASIC", "VQLinkam", "ConfigTree", "Linkam");
    Shoot("linkam_config_page.png", 360, 260, 1000);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 5);
}

}  // namespace
