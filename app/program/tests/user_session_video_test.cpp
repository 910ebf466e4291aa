// Live video as a user meets it: the staged program in a tree of its own with
// the acquisition sequencer's stand-in added (without it the program has no
// acquisition side), under Xvfb. The stand-in starts a live view of the video
// module, simulated from the staged pictures as this machine has no camera;
// the picture moves in the video data's view.

#include <filesystem>
#include <string>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;

namespace {

using kestrola::testing::ShownWindow;
using kestrola::testing::UserSessionFixture;

class UserSessionVideoTest : public UserSessionFixture {
protected:
    // The screen as PNG bytes (two screens differ when their files do).
    std::string Screen() {
        const fs::path shot = scratch / "screen.png";
        X("import -window root '" + shot.string() + "'");
        return Output("cat '" + shot.string() + "'");
    }
};

TEST_F(UserSessionVideoTest, ALiveViewShowsSimulatedVideoThatMoves) {
    StartDisplay("kestrola-video-session", 620);
    if (IsSkipped()) return;
    const fs::path tree = MirrorStageWithStandIn(KESTROLA_ACQUISITION_STAND_IN);
    // No camera of this machine is opened: the fake device library has none.
    environment.push_back(std::string("KESTROLA_VIDEO_SYSTEM_CALLS=") + KESTROLA_FAKE_V4L2_LIBRARY);
    environment.push_back("KESTROLA_STAND_IN_LIVE_VIEW=1");
    ASSERT_GT(StartProgramFrom(tree / "Kestrola", {}, "program.log"), 0);
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90))
        << "no main window; log:\n" << Log("program.log");

    // The whole screen for the window: the right-hand tabs and the camera
    // area side by side.
    X("xdotool windowsize " + MainWindow() + " 1270 880");
    // The stand-in starts the live view at once, as the Acq tab's "Live
    // video" button does.
    // The video data is shown in the camera place, the main "Video" tab.
    Click(WaitForWindow([](const ShownWindow& w) { return w.kind == "tab" && w.text == "Video"; },
                        "of the camera place's tab"));
    const std::string before = Screen();
    // The picture arrives in an area, then changes from frame to frame.
    std::string first, second;
    EXPECT_TRUE(WaitFor([&] { return (first = Screen()) != before; }, 30))
        << "no video picture; log:\n" << Log("program.log");
    Shot("video_live_1");
    EXPECT_TRUE(WaitFor([&] { return (second = Screen()) != first; }, 30))
        << "the live picture does not change";
    Shot("video_live_2");
}

}  // namespace
