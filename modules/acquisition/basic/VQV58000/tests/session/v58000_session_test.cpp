// The program with the triple spectrometer driver as a person runs it: the
// stand-in sequencer shows the driver's panels on the Acquisition tab, the
// board persona answers on "COM3" (the program's serial-port map points
// there), and a switching motor's ">" button drives the board's output.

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

class V58000Session : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        StartDisplay("kestrola-v58000", 560);
        if (IsSkipped()) return;
        tree = MirrorStageWithStandIn(fs::path(KESTROLA_ACQUISITION_STAND_IN_TREE) /
                                      "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
        // The program's registry: its serial-port map names the persona for COM3.
        kestrola::os::resetRegistryForTests(scratch / "home/config/kestrola/registry", tree / "REGISTRY");
        for (int port = 1; port <= 9; ++port)
            kestrola::hw::testing::mapSerialPort(port, port == 3 ? board.devicePath()
                                                                 : "/nonexistent/tty" + std::to_string(port));
        environment.push_back("KESTROLA_STAND_IN_DRIVERS=VQV58000");
    }
    fs::path tree;
    SorvexPersona board;
};

TEST_F(V58000Session, TheMotorsPanelDrivesTheBoardAndShowsThePortItFound) {
    StartProgramFrom(tree / "Kestrola", {}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 60)) << Probe("windows");
    X("xdotool windowsize " + MainWindow() + " 1260 980");
    ASSERT_TRUE(WaitFor([&] { const auto main = MainShown(); return main && main->width == 1260; }, 30));
    Click(WaitForWindow(Tab("Acq"), "of the Acq tab"));
    const ShownWindow motors = Unfold("Motors config");
    Shot("v58000_session_panels");
    // The row "Video" is the eleventh: its ">" button.
    std::vector<ShownWindow> high;
    for (const ShownWindow& w : Windows())
        if (w.text == ">" && w.y > motors.y) high.push_back(w);
    ASSERT_EQ(high.size(), 12u) << Probe("windows");
    std::sort(high.begin(), high.end(), [](const ShownWindow& a, const ShownWindow& b) { return a.y < b.y; });
    Click(high[10]);
    EXPECT_TRUE(WaitFor([&] { return board.Output(8) == 2; }, 60)) << "the video switch on the board";
    // Folded again, the frame leaves room for the boards section below it.
    ClickAt(motors.x + 8, motors.y + 9);
    Unfold("Boards");
    EXPECT_TRUE(WaitFor([&] { return Find(TextIs("COM3")).has_value(); }, 60)) << Probe("windows");
    EXPECT_TRUE(Find(TextIs("Board 0 :")).has_value());
    Shot("v58000_session_board_found");
}

}  // namespace
