// The program with the stage modules, as a person runs it: the stand-in
// sequencer's stage panel on the Acquisition side holds the scan mirror's
// macro-spot panel and the stages' configuration pages, and its buttons move
// the XY stage, here a Tango persona on a pseudo-terminal.

#include <gtest/gtest.h>

#include "modules/acquisition/testing/session/instrument_drivers.h"

#include <filesystem>

#include "app/program/tests/user_session_support.h"
#include "hardware/testing/marz/marz_persona.h"

using kestrola::hw::testing::MarzPersona;
using kestrola::testing::TextIs;

namespace {

class StageSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-stages", 560); }
};

TEST_F(StageSession, TheStagePanelsAreShownAndMoveTheStage) {
    if (HasFatalFailure() || IsSkipped()) return;
    MarzPersona tango(MarzPersona::Kind::tango, kestrola::os::currentClock());
    const std::filesystem::path tree = MirrorStageWithStandIn(
        std::filesystem::path(KESTROLA_ACQUISITION_STAND_IN_TREE) / "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
    kestrola::acquisition_testing::KeepInstrumentDrivers(tree, "");
    // The stage alone, as an installation without the service module has it:
    // the service module's stage records would take the axes over.
    std::filesystem::remove(tree / "MODULES/ACQUISITION/BASIC/VQService.so");
    environment.push_back("KESTROLA_STAND_IN_MARZ_PORT=" + tango.devicePath());
    StartProgramFrom(tree / "Kestrola", {}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << Log("program.log");
    ASSERT_TRUE(ResizeMainWindow(1260, 880));
    Click(WaitForWindow(kestrola::testing::Tab("Acq"), "of the acquisition tab"));
    const auto step = WaitForWindow(TextIs("Stage X +100"), "of the stand-in's stage buttons");
    if (HasFailure()) return;
    Shot("stages_panel");
    // The first move opens and initialises the controller, then moves X.
    Click(step);
    ASSERT_TRUE(tango.waitForCommand("moa 100.00 0.00", 30000)) << "the controller got no move";
    Unfold("M\xC3\xA4rzhauser");
    Unfold("Tandrel macro spot");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("stages_panels_open");
    EXPECT_TRUE(Find(TextIs("Initialise stage")).has_value() || Find(TextIs("Tango")).has_value())
        << Probe("windows");
}

}  // namespace
