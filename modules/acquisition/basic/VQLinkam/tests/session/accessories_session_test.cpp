// The program with the accessory modules, as a person runs it: the Linkam
// panel on the acquisition tab, the Linkam and switch-box pages on the
// stand-in sequencer's stage panel.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/instrument_drivers.h"

using kestrola::testing::ShownWindow;
using kestrola::testing::TextIs;

namespace {

class AccessoriesSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-accessories", 562); }
};

TEST_F(AccessoriesSession, TheLinkamPanelAndTheSwitchBoxPageAreShown) {
    if (HasFatalFailure() || IsSkipped()) return;
    const std::filesystem::path tree = MirrorStageWithStandIn(
        std::filesystem::path(KESTROLA_ACQUISITION_STAND_IN_TREE) / "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
    kestrola::acquisition_testing::KeepInstrumentDrivers(tree, "");
    std::filesystem::remove(tree / "MODULES/ACQUISITION/BASIC/VQService.so");
    environment.push_back("KESTROLA_STAND_IN_DEVICE_MODULES=VQLinkam,VQFlipsel");
    StartProgramFrom(tree / "Kestrola", {}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << Log("program.log");
    ASSERT_TRUE(ResizeMainWindow(1260, 980));
    Click(WaitForWindow(kestrola::testing::Tab("Acq"), "of the acquisition tab"));
    const ShownWindow stage = WaitForWindow(TextIs("Stage X +100"), "of the stand-in's stage buttons");
    if (HasFailure()) return;
    // The pages lie below the stand-in's stage buttons; the acquisition
    // tab's own Linkam panel, above them, has the same title.
    Unfold("Flipsel", stage.y);
    Unfold("Linkam", stage.y);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("accessories_panels");
    EXPECT_TRUE(Find(TextIs("Temperature ramps")).has_value()) << Probe("windows");
    EXPECT_TRUE(Find(TextIs("Trace debug")).has_value()) << Probe("windows");
    EXPECT_TRUE(Find(TextIs("Apply")).has_value()) << Probe("windows");
}

}  // namespace
