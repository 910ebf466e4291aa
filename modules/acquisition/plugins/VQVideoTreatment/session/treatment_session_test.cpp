// The program with the video treatment module under live video, as a person
// runs it: the stand-in sequencer starts live video from a desk camera of
// the fake V4L2 library, a "Z" and a
// "WhiteLamp" of the simulated stage are configured, the camera area's bar
// shows the lamp and the Wayline and Focura buttons over the moving picture,
// and a press on Focura runs the scan through focus.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/assembly/testing/module_test_world.h"
#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/configuration_writer.h"
#include "modules/acquisition/testing/session/stand_in_session_tree.h"
#include "sdk/vq_codes.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

// "Z" and "WhiteLamp" driven by the simulated stage.
void WriteConfiguration(const fs::path& scratch) {
    kestrola::acquisition_testing::WriteAcquisitionConfiguration(scratch, [](const CVQVar& cfg) {
        for (const char* motor : {"Z", "WhiteLamp"}) {
            const CVQVar entry = cfg["Hardware"]["Motors"][motor]["VQStageSim"];
            entry["Mode"] = 0;
            entry["Af"] = 0.001;
            cfg["Common"]["MotorPos"][motor]["VQStageSim"] = motor[0] == 'Z' ? 0 : 35000;
            cfg["Common"]["MotorState"][motor]["VQStageSim"] = 1;
        }
    });
}

class TreatmentSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        kestrola::acquisition_testing::MakeStandInSessionTree();
        // The simulated stage is loaded at start with the plug-ins.
        fs::copy_file(fs::path(KESTROLA_STAGE_SIM_TREE) / "MODULES/ACQUISITION/BASIC/VQStageSim.so",
                      fs::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS/VQStageSim.so");
        StartDisplay("kestrola-treatment", 700);
        if (IsSkipped()) return;
        WriteConfiguration(scratch);
    }
    void TearDown() override {
        kestrola::testing::UserSessionFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(KESTROLA_STAGE_DIR, ignored);
    }
};

TEST_F(TreatmentSession, TheCameraBarStandsOverLiveVideo) {
    if (IsSkipped()) return;
    // A desk camera of the fake V4L2 library: the treatment takes the
    // camera's frames (simulated video does not pass through it).
    environment.push_back(std::string("KESTROLA_VIDEO_SYSTEM_CALLS=") + KESTROLA_FAKE_V4L2_LIBRARY);
    environment.push_back("KESTROLA_FAKE_V4L2_CAMERAS=Desk camera");
    environment.push_back("KESTROLA_STAND_IN_LIVE_VIEW=1");
    ASSERT_TRUE(StartSession({}, "program.log"));
    ASSERT_TRUE(ResizeMainWindow(1260, 900));
    WaitForWindow(TextIs("PMT scan"), "of the stand-in's status bar button", 60);
    Click(WaitForWindow(Tab("Video"), "of the video tab", 60));
    const ShownWindow focura = WaitForWindow(TipHas("Focura"), "of the Focura button", 60);
    WaitForWindow(TipHas("Wayline"), "of the Wayline button");
    WaitForWindow(TipHas("White lamp"), "of the lamp slider");
    const ShownWindow area =
        WaitForWindow([](const ShownWindow& w) { return w.kind == "VQArea" && w.width > 600; },
                      "of the camera area");
    if (HasFailure()) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("treatment_session_live");
    // Live video: the picture moves.
    const std::string before = Pixels(area);
    EXPECT_TRUE(WaitFor([&] { return Pixels(area) != before; }, 30)) << "no live video";
    // The bar is the camera area's: its buttons lie along the area's top.
    EXPECT_TRUE(Inside(area)(focura)) << focura.x << " " << focura.y;
    EXPECT_LT(focura.y, area.y + 40);
    if (HasFailure()) return;

    // A press on Focura starts the scan through focus: its button animates
    // while the stage steps, then shows the finished scan's picture.
    const ShownWindow away = *MainShown();
    const auto pointAway = [&] {
        X("xdotool mousemove " + std::to_string(away.x + 5) + " " +
          std::to_string(away.y + away.height - 5));
    };
    pointAway();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Where the button is now: the bar is laid out again as the video runs,
    // and a click at the place found seconds ago can miss it.
    const ShownWindow button = WaitForWindow(
        kestrola::testing::Both(TipHas("Focura"), Inside(area)), "of the Focura button in the bar");
    const std::string idle = Pixels(button);
    Click(button);
    pointAway();
    // The button leaves its idle picture once the scan runs: while the stage
    // steps it animates, at the end it shows the finished scan. A loaded
    // machine takes a picture of the screen more slowly than the animation
    // moves, so the frames seen are not counted, only the change.
    ASSERT_TRUE(WaitFor([&] { return Pixels(button) != idle; }, 30))
        << "the Focura button does not animate: the scan did not start";
    std::string settled;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string now = Pixels(button);
            for (int look = 0; look < 2; ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                if (Pixels(button) != now) return false;
            }
            settled = now;
            return true;
        },
        90))
        << "the scan does not end";
    EXPECT_NE(settled, idle) << "the button went back to its idle picture: no finished scan";
    Shot("treatment_session_focura_done");
}

}  // namespace
