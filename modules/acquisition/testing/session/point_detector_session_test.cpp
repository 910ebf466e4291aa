// The program with the acquisition modules, as a person runs it: the
// acquisition side needs its sequencer, which is not part of the system, so
// the session runs on a copy of the stage (hard links; small files copied
// so that nothing the program writes reaches the stage) with the stand-in
// sequencer beside the staged modules. Its button in the status bar starts
// a PMT scan with the emulator; the thermocouple's temperature
// stands in the status bar (-1 without NI-DAQmx).

#include <gtest/gtest.h>

#include <filesystem>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/stand_in_session_tree.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

class PointDetectorSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        kestrola::acquisition_testing::MakeStandInSessionTree();
        StartDisplay("kestrola-pointdet", 520);
    }
    void TearDown() override {
        kestrola::testing::UserSessionFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(KESTROLA_STAGE_DIR, ignored);
    }
};

TEST_F(PointDetectorSession, APmtScanWithTheEmulatorShowsItsSpectrum) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    // Wide enough for the eight right tabs of the acquisition side.
    ASSERT_TRUE(ResizeMainWindow(1260, 860));
    const ShownWindow scan = WaitForWindow(TextIs("PMT scan"), "of the stand-in's scan button");
    Shot("pointdet_before_scan");
    Click(scan);
    // The new document's title in the data browser, its curve in the area.
    // The scan's document is shown: its title stands above the area's plot
    // (seen in the picture); the probe sees the point cursor's position.
    EXPECT_TRUE(WaitFor([&] { return Find(TipHas("Wavelength (nm)")).has_value(); }, 60));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Shot("pointdet_pmt_scan");
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto now = Find(TipHas("Sample temperature"));
            return now && now->text == "-1";
        },
        60))
        << "the idle pass did not show -1; shown:\n" << Probe("windows");
    Shot("pointdet_status_bar");
}

}  // namespace
