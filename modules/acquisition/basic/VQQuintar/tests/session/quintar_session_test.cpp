// The program with the compact microscope driver as a person runs it: the
// stand-in sequencer shows its configuration pages on the Acquisition tab,
// the board persona answers on "COM3", and the debug frame's step target
// typed and entered moves the filter wheel on the board.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/program/tests/user_session_support.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/sorvex/sorvex_persona.h"
#include "platform/os/registry.h"

namespace fs = std::filesystem;
using kestrola::hw::testing::SorvexPersona;
using kestrola::testing::ShownWindow;
using kestrola::testing::Tab;
using kestrola::testing::TextIs;

namespace {

class QuintarSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        StartDisplay("kestrola-quintar", 560);
        if (IsSkipped()) return;
        tree = MirrorStageWithStandIn(fs::path(KESTROLA_ACQUISITION_STAND_IN_TREE) /
                                      "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
        // The program's registry: its serial-port map names the persona for COM3.
        kestrola::os::resetRegistryForTests(scratch / "home/config/kestrola/registry", tree / "REGISTRY");
        for (int port = 1; port <= 9; ++port)
            kestrola::hw::testing::mapSerialPort(port, port == 3 ? board.devicePath()
                                                                 : "/nonexistent/tty" + std::to_string(port));
        environment.push_back("KESTROLA_STAND_IN_DRIVERS=VQQuintar");
    }
    fs::path tree;
    SorvexPersona board;
};

TEST_F(QuintarSession, TheDebugFrameMovesAMotorOnTheBoard) {
    board.SetMotor(2, 1, 7);  // the filter wheel
    StartProgramFrom(tree / "Kestrola", {}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 60)) << Probe("windows");
    X("xdotool windowsize " + MainWindow() + " 1260 980");
    ASSERT_TRUE(WaitFor([&] { const auto main = MainShown(); return main && main->width == 1260; }, 30));
    Click(WaitForWindow(Tab("Acq"), "of the Acq tab"));
    const ShownWindow debug = Unfold("Debug");
    std::vector<ShownWindow> edits;
    for (const ShownWindow& w : Windows())
        if (w.kind == "edit" && w.y > debug.y && w.y < debug.y + debug.height) edits.push_back(w);
    std::sort(edits.begin(), edits.end(), [](const ShownWindow& a, const ShownWindow& b) { return a.x < b.x; });
    ASSERT_EQ(edits.size(), 3u) << Probe("windows");
    EXPECT_EQ(edits[0].text, "Filter");
    DoubleClickAt(edits[2].CentreX(), edits[2].CentreY());
    Key("ctrl+a");
    Type("135");
    Key("Return");
    EXPECT_TRUE(WaitFor([&] { return board.Position(2) == 135; }, 60)) << "the filter wheel on the board";
    EXPECT_TRUE(WaitFor([&] { return Find(TextIs("135")).has_value(); }, 60)) << "the position edit";
    Unfold("Boards");
    EXPECT_TRUE(WaitFor([&] { return Find(TextIs("COM3")).has_value(); }, 60)) << Probe("windows");
    Shot("quintar_session_debug_move");
}

}  // namespace
