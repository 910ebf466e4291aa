// The program with the video module, a desk camera of the fake V4L2 library
// and the stand-in sequencer, as a person configures the camera: the main
// menu's "Configuration" brings the configuration tab, whose "Devices" frame
// holds the video module's camera page; its "Format" and "Source" buttons
// open the camera's property pages.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/stand_in_session_tree.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

class VideoSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        kestrola::acquisition_testing::MakeStandInSessionTree();
        StartDisplay("kestrola-video", 690);
    }
    void TearDown() override {
        kestrola::testing::UserSessionFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(KESTROLA_STAGE_DIR, ignored);
    }
};

TEST_F(VideoSession, TheCameraPageAndItsPropertyPagesAreReachable) {
    if (IsSkipped()) return;
    environment.push_back(std::string("KESTROLA_VIDEO_SYSTEM_CALLS=") + KESTROLA_FAKE_V4L2_LIBRARY);
    environment.push_back("KESTROLA_FAKE_V4L2_CAMERAS=Desk camera");
    ASSERT_TRUE(StartSession({"/Config", "/SuperUser"}, "program.log"));
    ASSERT_TRUE(ResizeMainWindow(1260, 900));
    WaitForWindow(TextIs("PMT scan"), "of the stand-in's status bar button", 60);

    // The main menu (a right click on the window's frame) turns the
    // configuration mode on.
    ClickAt(620, 700, 3);
    Click(WaitForWindow(TextIs("Configuration"), "of the main menu's entry"));
    Click(WaitForWindow(Tab("Config"), "of the configuration tab"));
    Unfold("Devices");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    WaitForWindow(TextIs("Desk camera"), "of the camera's row on the camera page");
    Shot("video_session_devices");

    // "Format": the camera's frame sizes; the third one is chosen.
    Click(WaitForWindow(TextIs("Format"), "of the camera page's Format button"));
    const ShownWindow sizes = WaitForWindow(Kind("QComboBox"), "of the frame sizes");
    EXPECT_EQ(sizes.text, "640 x 480");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("video_session_format");
    Click(sizes);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Key("Down Down Return");
    EXPECT_TRUE(WaitFor([&] { const auto now = Find(Kind("QComboBox")); return now && now->text == "320 x 240"; }, 10))
        << Probe("windows");
    Click(WaitForWindow(TextIs("OK"), "of the pages' OK button"));
    EXPECT_TRUE(Gone(Kind("QComboBox"))) << "the pages stayed open";
    const fs::path ini = scratch / "home/data/kestrola/PARAMETERS/ACQUISITION/VQVideo.ini";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(ini); }, 10)) << "no stored format";
    EXPECT_NE(Output("grep -c 'Format\\[0\\]' '" + ini.string() + "'"), "0\n") << Output("cat '" + ini.string() + "'");

    // "Source": the camera's controls, acting on it at once.
    Click(WaitForWindow(TextIs("Source"), "of the camera page's Source button"));
    WaitForWindow(TextIs("Brightness"), "of the brightness control");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("video_session_source");
    // Brightness 200, typed into its number field; the camera keeps it.
    const auto field = [&](const std::string& label) {
        return Find([&, label](const ShownWindow& w) {
            const auto name = Find(Both(Kind("QLabel"), TextIs(label)));
            return name && w.kind == "QLineEdit" && std::abs(w.CentreY() - name->CentreY()) < 8;
        });
    };
    const auto brightness = field("Brightness");
    ASSERT_TRUE(brightness.has_value()) << Probe("windows");
    EXPECT_EQ(brightness->text, "128");
    Click(*brightness);
    Key("ctrl+a");
    Type("200");
    Key("Tab");
    Click(WaitForWindow(TextIs("OK"), "of the pages' OK button"));
    EXPECT_TRUE(Gone(TextIs("Brightness"))) << "the pages stayed open";
    Click(WaitForWindow(TextIs("Source"), "of the camera page's Source button"));
    WaitForWindow(TextIs("Brightness"), "of the brightness control");
    EXPECT_TRUE(WaitFor([&] { const auto now = field("Brightness"); return now && now->text == "200"; }, 10))
        << "the camera did not keep its brightness\n" << Probe("windows");
    Click(WaitForWindow(TextIs("Cancel"), "of the pages' Cancel button"));
    EXPECT_TRUE(Gone(TextIs("Brightness"))) << "the pages stayed open";

    // The chosen size is the camera's format now.
    Click(WaitForWindow(TextIs("Format"), "of the camera page's Format button"));
    EXPECT_EQ(WaitForWindow(Kind("QComboBox"), "of the frame sizes").text, "320 x 240");
    Click(WaitForWindow(TextIs("Cancel"), "of the pages' Cancel button"));
    EXPECT_TRUE(Gone(Kind("QComboBox"))) << "the pages stayed open";
}

}  // namespace
