// The staged program with the AFM link as an AFM user meets it: the link
// listens on the port of the instrument's configuration (written into the
// scratch home by the program's own configuration-file service), the AFM's
// controller (a client on the loopback) measures a grid point by point
// through the stand-in sequencer, the Raman map is shown in the program and
// exported as a WSxM file from the save button's drop-down.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/configuration_writer.h"
#include "modules/acquisition/testing/session/instrument_drivers.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/testing/free_port.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

// Request lines out, reply lines back, as the AFM's controller talks.
class ControllerClient {
public:
    bool Connect(uint16_t port, int seconds) {
        for (int tries = 0; tries < seconds * 10; ++tries) {
            if (m_socket.connect("127.0.0.1", port, {.timeoutMs = 2000}) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string Ask(const std::string& line) {
        const std::string request = line + "\r\n";
        m_socket.sendAll(request.data(), request.size(), 5000);
        return Line();
    }
    std::string Line() {
        for (;;) {
            const size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            char chunk[4096];
            size_t got = 0;
            if (m_socket.receive(chunk, sizeof chunk, &got, 60000) != 0 || got == 0) return "<none>";
            m_buffer.append(chunk, got);
        }
    }

private:
    kestrola::os::TcpSocket m_socket;
    std::string m_buffer;
};

class AfmSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        StartDisplay("kestrola-afm", 680);
        if (IsSkipped()) return;
        tree = MirrorStageWithStandIn(fs::path(KESTROLA_ACQUISITION_STAND_IN_TREE) /
                                      "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
        kestrola::acquisition_testing::KeepInstrumentDrivers(tree, "");
        port = kestrola::testing::FreeLoopbackPort();
        const fs::path file =
            kestrola::acquisition_testing::WriteAcquisitionConfiguration(scratch, [&](const CVQVar& cfg) {
                cfg["Hardware"]["RunMode"] = 1;
                cfg["Hardware"]["Devices"]["VQVEVIrezuv"]["Port"] = static_cast<int32_t>(port);
                // the type that reads WSxM files
                cfg["Hardware"]["Devices"]["VQVEVIrezuv"]["AFMType"] = 5;
                cfg["Hardware"]["Selectors"]["StageXY"] = static_cast<int32_t>(GetHash("StageXY"));
                cfg["Hardware"]["Motors"]["StageXY"][0]["Mode"] = VQMM_SIMULATED;
                // The AFM among the accessories the service module's Devices
                // page shows (the sixth choice; the video, the third, is shown
                // too): modules of hidden choices are released and build no pages.
                const int32_t service = static_cast<int32_t>(GetHash("VQService"));
                cfg["Hardware"]["Motors"]["Accessory"][service]["Skip"] = ~((1 << 2) | (1 << 5));
            });
        ASSERT_TRUE(fs::exists(file));
        // The sequencer loads the link and shows its page on the Acq tab.
        environment.push_back("KESTROLA_STAND_IN_DRIVERS=VQVEVIrezuv");
    }
    // The graph windows of the central pane (the Maps tab's when it is
    // shown), by rows from the top, each row from the left.
    std::vector<ShownWindow> MapWindows() {
        std::vector<ShownWindow> areas;
        for (const ShownWindow& w : Windows())
            if (w.kind == "VQArea" && w.x < 880 && w.width > 0) areas.push_back(w);
        std::sort(areas.begin(), areas.end(), [](const ShownWindow& a, const ShownWindow& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        return areas;
    }
    ShownWindow ExtraMapWindow() {
        const std::vector<ShownWindow> areas = MapWindows();
        EXPECT_EQ(areas.size(), 5u) << Probe("windows");
        return areas.empty() ? ShownWindow{} : areas.back();
    }
    fs::path tree;
    uint16_t port = 0;
};

TEST_F(AfmSession, AGridMeasuredByTheControllerIsShownAsAMap) {
    StartProgramFrom(tree / "Kestrola", {}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << Log("program.log");
    ASSERT_TRUE(ResizeMainWindow(1260, 900));

    // The Maps tab's windows are declared when the tab is first built: shown
    // before the grid, both maps the grid makes land in its windows. (Left
    // unbuilt, the first map's display builds it on the GUI thread while the
    // link's server thread goes on to show the extra map, which then lands
    // in the tab's window or in a data tab of its own, whichever came first.)
    Click(WaitForWindow(Tab("Maps"), "of the Maps tab"));
    ASSERT_TRUE(WaitFor([&] { return MapWindows().size() == 4; }, 60)) << Probe("windows");

    ControllerClient controller;
    ASSERT_TRUE(controller.Connect(port, 20)) << "the link does not listen on " << port << Log("program.log");
    EXPECT_EQ(controller.Line().rfind("* OK", 0), 0u);
    EXPECT_EQ(controller.Ask("2 SetPointGrid 0 0 1 1 4 3 0 BACKANDFORTH um"), "2 OK 1");
    EXPECT_EQ(controller.Ask("3 SetExtraMap Height[nm]"), "3 OK");
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(controller.Ask(std::to_string(10 + i) + " StartRamanMeasurement " + std::to_string(i) + " 1.5"),
                  std::to_string(10 + i) + " OK")
            << "point " << i;
    // The grid's spectral image is shown in the tab's first window; the
    // extra map's window, shown only while it holds a map, comes last in
    // the lower row.
    ASSERT_TRUE(WaitFor([&] { return MapWindows().size() == 5; }, 60)) << Probe("windows");
    EXPECT_FALSE(Find([](const ShownWindow& w) { return w.kind == "tab" && w.text.rfind("ExtraIm", 0) == 0; }))
        << "the extra map has a data tab of its own besides its window in the Maps tab";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Shot("afm_session_map");
    Click(ExtraMapWindow());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("afm_session_extra_map");
    // The link's pages on the Acq tab: its configuration (the server
    // listens) and the acquisition side's image offset.
    Click(WaitForWindow(Tab("Acq"), "of the acquisition tab"));
    // Both frames come with the tab's panel: the acquisition side's and
    // the configuration page the sequencer shows below it.
    const auto frames = [&] {
        int n = 0;
        for (const ShownWindow& w : Windows()) n += w.kind == "VQFrame" && w.text == "AFM Server";
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return frames() == 2; }, 60)) << Probe("windows");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The two frames share their title, and so the word that keeps a
    // frame folded or open: one click opens both.
    Unfold("AFM Server");
    WaitForWindow(TextIs("Stop Server"), "of the server's button");
    WaitForWindow(TextIs(std::to_string(port)), "of the port field");
    Unfold("Image Offset");
    WaitForWindow(TextIs("Get current image offsets"), "of the offset button");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("afm_session_server_page");

    // The save button's drop-down offers the active map image's WSxM
    // export (the extra map's, its window clicked); the file chosen in the save dialog holds the
    // header and the 4 x 3 samples.
    Click(WaitForWindow(Tab("Maps"), "of the Maps tab"));
    ASSERT_TRUE(WaitFor([&] { return MapWindows().size() == 5; }, 30)) << Probe("windows");
    Click(ExtraMapWindow());
    const ShownWindow save = WaitForWindow(TipHas("Save as data"), "of the save button");
    ClickAt(save.x + save.width - 3, save.y + 3);
    const ShownWindow entry = WaitForWindow(TextIs("WSxM export"), "of the export entry");
    Shot("afm_session_save_menu");
    Click(entry);
    WaitForWindow([](const ShownWindow& w) { return w.top && w.text == "Save As"; }, "of the save dialog");
    const fs::path file = scratch / "afm_map.stp";
    TypeIntoField(file.string());
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }, 30)) << file;
    std::ifstream written(file, std::ios::binary);
    std::string first;
    std::getline(written, first);
    EXPECT_EQ(first, "WSxM file copyright Nanotec Electronica\r");
    std::string header((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_NE(header.find("Number of columns: 4"), std::string::npos);
    EXPECT_NE(header.find("Number of rows: 3"), std::string::npos);
}

}  // namespace
