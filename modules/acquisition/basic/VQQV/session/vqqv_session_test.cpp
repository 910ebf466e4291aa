// The program with the stand-in sequencer showing VQQV's acquisition panel
// for its first detector instance, as a person runs it on an X display of
// its own: the settings and, with multiple zones allowed, the zone editor.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/stand_in_session_tree.h"

namespace fs = std::filesystem;
using kestrola::testing::ShownWindow;
using kestrola::testing::Tab;
using kestrola::testing::TextIs;

namespace {

class VqqvSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        kestrola::acquisition_testing::MakeStandInSessionTree();
        StartDisplay("kestrola-vqqv", 560);
        environment.push_back("KESTROLA_STAND_IN_DETECTORS=VQQV/VQQV0");
    }
    void TearDown() override {
        kestrola::testing::UserSessionFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(KESTROLA_STAGE_DIR, ignored);
    }
};

TEST_F(VqqvSession, TheAcquisitionTabShowsTheDetectorsSettingsPanel) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    ASSERT_TRUE(ResizeMainWindow(1260, 900));
    Click(WaitForWindow(Tab("Acq"), "of the acquisition tab"));
    WaitForWindow(TextIs("Default"), "of the panel's settings list", 60);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("vqqv_session_acquisition_panel");
}

}  // namespace
