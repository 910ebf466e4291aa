// The program with the camera modules, as a person runs it on an X display
// of its own: the stand-in sequencer shows the camera's settings panel and
// the emulator's panel on the Acquisition tab and the camera's configuration
// page beside them; the camera SDK stand-in sits in the driver folder of the
// settings with one camera, and writes every call it answers to a file the
// test reads. Its "Detector frame" button takes a frame through the camera
// module; a set point typed into the configuration page reaches the camera.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/stand_in_session_tree.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

class CameraSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        kestrola::acquisition_testing::MakeStandInSessionTree();
        StartDisplay("kestrola-camera", 600);
        if (IsSkipped()) return;
        kestrola::os::resetRegistryForTests(scratch / "home/config/kestrola/registry",
                                            fs::path(KESTROLA_STAGE_DIR) / "REGISTRY");
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink", u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(KESTROLA_CAMERA_SDK_DIR));
        sdkLog = scratch / "camera_sdk.log";
        environment.push_back("KESTROLA_STAND_IN_DETECTORS=VQAndor,VQEmulator");
        environment.push_back("KESTROLA_STAND_IN_DEVICE_MODULES=VQAndor");
        environment.push_back("KESTROLA_CAMERA_SDK_CAMERAS=4321");
        environment.push_back("KESTROLA_CAMERA_SDK_LOG=" + sdkLog.string());
    }
    void TearDown() override {
        kestrola::testing::UserSessionFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(KESTROLA_STAGE_DIR, ignored);
    }
    // How many calls of the SDK stand-in begin with `prefix`.
    int Calls(const std::string& prefix) {
        std::ifstream in(sdkLog);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    fs::path sdkLog;
};

TEST_F(CameraSession, TheCameraTakesAFrameAndFollowsItsConfigurationPage) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    ASSERT_TRUE(ResizeMainWindow(1260, 980));
    Click(WaitForWindow(Tab("Acq"), "of the acquisition tab"));
    WaitForWindow(TextIs("CCD model"), "of the camera's configuration page");
    Unfold("Emulator");
    WaitForWindow(TextIs("White noise"), "of the emulator's panel");
    // Found after the unfolded frame has pushed it down.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const ShownWindow frame = WaitForWindow(TextIs("Detector frame"), "of the stand-in's frame button");
    Shot("camera_session_panels");

    // The frame: the camera is initialised through the SDK, cooled, set up
    // and read once; the frame is a new spectrum in the area.
    Click(frame);
    ASSERT_TRUE(WaitFor([&] { return Calls("GetAcquiredData") + Calls("GetMostRecentImage") > 0; }, 60))
        << "no frame was read; the SDK saw " << Calls("") << " calls\n"
        << Log("program.log");
    EXPECT_EQ(Calls("Initialize"), 1);
    EXPECT_GE(Calls("CoolerON"), 1);
    EXPECT_GE(Calls("StartAcquisition"), 1);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("camera_session_frame");

    // The set point typed into the configuration page goes to the camera.
    // The label and its edit looked for together until both stand in one
    // row: a slow build may still be laying the page out.
    std::optional<ShownWindow> edit;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto label =
                Find([](const ShownWindow& w) { return w.text.rfind("Temperature (", 0) == 0; });
            if (!label) return false;
            edit = Find([&](const ShownWindow& w) {
                return w.kind == "edit" && w.CentreY() > label->y &&
                       w.CentreY() < label->y + label->height && w.x > label->x;
            });
            return edit.has_value();
        },
        60))
        << Probe("windows");
    DoubleClickAt(edit->CentreX(), edit->CentreY());
    Key("ctrl+a");
    Key("minus 5 5 Return");  // typed as keys: a text starting with "-" reads as an option
    EXPECT_TRUE(WaitFor([&] { return Calls("SetTemperature(-55)") > 0; }, 60))
        << "the set point did not reach the camera; shown:\n" << Probe("windows");
    Shot("camera_session_set_point");
}

}  // namespace
