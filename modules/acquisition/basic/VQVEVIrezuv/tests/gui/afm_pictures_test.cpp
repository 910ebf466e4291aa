// The AFM link's configuration page and its image-offset panel through the
// real widget system under the offscreen platform; the pictures go to
// "pictures" beside the stage.

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "platform/os/testing/free_port.h"

namespace {

// Fixture for the link's pages: each test sets the nodes it needs first, then loads the page,
// waits where the server thread has to report something, and takes the picture before counting
// widgets.
class AfmSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Device() { return (*Context(0)->m_pConfigVars)["Hardware"]["Devices"]["VQVEVIrezuv"]; }
    // The server thread ends before the world it writes into.
    void TearDown() override {
        CVQParList none;
        // Root is tested because TearDown also runs when the set-up stopped early, and then there
        // may be no tree to call into.
        if (root) root->CallModule("VQVEVIrezuv", "PreClose", &none, Context(0), 0);
        AcquisitionModuleSheet::TearDown();
    }
};

TEST_F(AfmSheet, TheConfigurationPageShowsTypePortAndTheRunningServer) {
    // A port that is free at this moment, so a server already running on the machine does not get
    // in the way.
    Device()["Port"] = static_cast<int32_t>(kestrola::testing::FreeLoopbackPort());
    Device()["AFMType"] = 5;
    (*Context(0)->m_pParamVars)["Params"]["VQVEVIrezuv"]["tracedebug"] = 1;
    Frame("VQVEVIrezuv", "AFM Server", 0x180000);
    Load("BASIC", "VQVEVIrezuv", "ConfigTree", "AFM link", static_cast<int32_t>(GetHash("VQVEVIrezuv")));
    // The server thread reports its state on its own time, so this looks every 10 ms, at most 500
    // times: about 5 seconds, then the test goes on regardless.
    for (int i = 0; i < 500 && static_cast<int32_t>(Device()["ServerState"]) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Shoot("afm_config_page.png", 420, 260);
    EXPECT_EQ(Count(VQW_KIND_COMBO), 1);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 2) << "port and line delay";
    EXPECT_EQ(Count(VQW_KIND_CHECK), 2) << "trace and full debug";
}

TEST_F(AfmSheet, APortThatCannotBeOpenedShowsTheStoppedServerAndWhy) {
    kestrola::os::TcpListener taken;
    const uint16_t port = kestrola::testing::FreeLoopbackPort();
    // The listener is a local, so it holds the port until the test body ends, through the load and
    // the picture. Without it the link could open the port and no error would appear.
    ASSERT_EQ(taken.listen("", port, 1), 0);
    Device()["Port"] = static_cast<int32_t>(port);
    Frame("VQVEVIrezuv", "AFM Server", 0x180000);
    Load("BASIC", "VQVEVIrezuv", "ConfigTree", "AFM link", static_cast<int32_t>(GetHash("VQVEVIrezuv")));
    // An empty text means no error has been reported yet; the picture must wait for it to show the
    // reason.
    for (int i = 0; i < 500 && std::string(Device()["ServerError"].GetString().c_str()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Shoot("afm_config_port_taken.png", 420, 260);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1);
}

TEST_F(AfmSheet, TheAcquisitionPanelShowsTheImageOffsets) {
    Frame("VQVEVIrezuv", "AFM Server", 0x180000);
    Frame("VQVEVIrezuv", "Image Offset", 0x180000);
    (*Context(0)->m_pParamVars)["Params"]["VQVEVIrezuv"]["AFMImageOffset"]["X"] = 1.25;
    Load("BASIC", "VQVEVIrezuv", "RightAcq", "AFM link", 0);
    Shoot("afm_image_offset.png", 420, 200, 500);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 2);
    EXPECT_EQ(Count(VQW_KIND_EDIT), 2);
}

}  // namespace
