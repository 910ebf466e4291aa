// The program with the stand-in sequencer showing the acquisition panels of
// VQKTV and VQMyInstrument, as a person runs it on an X display of its own:
// without the board library the imaging panel acquires an image of
// synthetic values; without the FTIR control its panel keeps an empty host
// window.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/stand_in_session_tree.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

class KtvSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        kestrola::acquisition_testing::MakeStandInSessionTree();
        StartDisplay("kestrola-ktv", 530);
        environment.push_back("KESTROLA_STAND_IN_DETECTORS=VQKTV,VQMyInstrument");
    }
    void TearDown() override {
        kestrola::testing::UserSessionFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(KESTROLA_STAGE_DIR, ignored);
    }
};

TEST_F(KtvSession, TheImagingPanelAcquiresAnImageAndTheFtirPanelIsShown) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    ASSERT_TRUE(ResizeMainWindow(1260, 900));
    Click(WaitForWindow(Tab("Acq"), "of the acquisition tab"));
    const ShownWindow frame = WaitForWindow(TextIs("Fast Confocal Image"), "of the imaging panel's frame");
    WaitForWindow(TextIs("Signal"), "of the FTIR panel's mode list", 10);
    // The frame starts folded: its fold button opens it.
    ClickAt(frame.x + 9, frame.y + 10);
    const ShownWindow start = WaitForWindow(
        [](const ShownWindow& w) { return w.tip == "Start image acquisition" && w.width > 8; },
        "of the image button");
    // Both axes ticked: a 21 x 21 grid.
    for (const char* axis : {"X", "Y"}) Click(WaitForWindow(TextIs(axis), "of an axis box"));
    WaitFor([&] { return Find(TextIs("Estimated time: 20 ms per image")).has_value(); }, 20);
    Shot("ktv_session_panels");
    Click(start);
    // The image of synthetic values is a new document, shown on a tab of its
    // own; the missing board library is reported in the status bar.
    const auto imageTab = [](const ShownWindow& w) { return w.text.rfind("KTV", 0) == 0; };
    ASSERT_TRUE(WaitFor([&] { return Find(imageTab).has_value(); }, 60)) << Probe("windows");
    Click(*Find(imageTab));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Shot("ktv_session_image");
}

}  // namespace
