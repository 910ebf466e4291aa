// The program with the device modules, as a person runs it: the stand-in
// sequencer's stage panel on the Acquisition side holds the pages of the
// illuminator, the laser power controller and the second stage module, and
// the laser power's entry stands in the status bar.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/instrument_drivers.h"

using kestrola::testing::TextIs;

namespace {

class DevicesSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-devices", 561); }
};

TEST_F(DevicesSession, TheDevicePagesAndTheLaserPowerEntryAreShown) {
    if (HasFatalFailure() || IsSkipped()) return;
    const std::filesystem::path tree = MirrorStageWithStandIn(
        std::filesystem::path(KESTROLA_ACQUISITION_STAND_IN_TREE) / "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
    kestrola::acquisition_testing::KeepInstrumentDrivers(tree, "");
    std::filesystem::remove(tree / "MODULES/ACQUISITION/BASIC/VQService.so");
    environment.push_back("KESTROLA_STAND_IN_DEVICE_MODULES=VQIlluminator,VQLumivar,VQMarzB");
    StartProgramFrom(tree / "Kestrola", {}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << Log("program.log");
    ASSERT_TRUE(ResizeMainWindow(1260, 880));
    Click(WaitForWindow(kestrola::testing::Tab("Acq"), "of the acquisition tab"));
    WaitForWindow(TextIs("Stage X +100"), "of the stand-in's stage buttons");
    if (HasFailure()) return;
    Unfold("Illuminator");
    Unfold("Lumivar");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("devices_panels");
    EXPECT_TRUE(Find(TextIs("BX-UCB")).has_value()) << Probe("windows");
    EXPECT_TRUE(Find(TextIs("Timeout(ms)")).has_value()) << Probe("windows");
    EXPECT_TRUE(Find(TextIs("Power Off")).has_value()) << Probe("windows");
}

}  // namespace
