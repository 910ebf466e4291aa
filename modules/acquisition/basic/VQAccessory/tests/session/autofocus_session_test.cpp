// The program with the autofocus, as a person runs it: the autofocus panel
// on the acquisition tab, its start button, the focus curve in the panel's
// graph. The focus controller is the "GPIB-32" stand-in beside the program;
// Z is the piezo focus driven through it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/instrument_drivers.h"

using kestrola::testing::TextIs;
using kestrola::testing::TipHas;

namespace {

class AutofocusSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-autofocus", 563); }
};

TEST_F(AutofocusSession, StartingTheAutofocusShowsItsCurve) {
    if (HasFatalFailure() || IsSkipped()) return;
    const std::filesystem::path tree = MirrorStageWithStandIn(
        std::filesystem::path(KESTROLA_ACQUISITION_STAND_IN_TREE) / "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
    kestrola::acquisition_testing::KeepInstrumentDrivers(tree, "");
    std::filesystem::remove(tree / "MODULES/ACQUISITION/BASIC/VQService.so");
    // With the multi-well and instant processing frames above it, the
    // autofocus frame is the last line of the acquisition pane (128 pixels
    // at this window size) and the pane scrolls no further than its title:
    // the curve's frame below it never comes into view. The set-up panel
    // closes every group it opens (the multi-well panel tests); the session
    // has neither plate nor instant processing, so its tree leaves both
    // plug-ins out.
    for (const char* plugIn : {"VQMultiWell", "VQInstant"})
        std::filesystem::remove(tree / "MODULES/ACQUISITION/PLUGINS" / (std::string(plugIn) + ".so"));
    std::filesystem::copy_file(std::filesystem::path(KESTROLA_FOCUS_GPIB_STAND_IN_DIR) / "GPIB-32.so",
                               tree / "GPIB-32.so", std::filesystem::copy_options::overwrite_existing);
    environment.push_back("KESTROLA_STAND_IN_DEVICE_MODULES=VQAccessory,VQPifoc");
    environment.push_back("KESTROLA_STAND_IN_ACQ_TAB_OPT=1");
    StartProgramFrom(tree / "Kestrola", {}, "program.log");
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << Log("program.log");
    ASSERT_TRUE(ResizeMainWindow(1260, 980));
    Click(WaitForWindow(kestrola::testing::Tab("Acq"), "of the acquisition tab"));
    using kestrola::testing::Both;
    using kestrola::testing::Kind;
    // The autofocus frame comes last on the tab: the wheel, turned over the
    // acquisition pane beside its "Live video" button, brings it up.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const kestrola::testing::ShownWindow live = WaitForWindow(TextIs("Live video"), "of the live video button");
    const auto shown = ScrollUntil(Both(Kind("VQFrame"), TextIs("AutoFocus")), 1150, live.CentreY());
    ASSERT_TRUE(shown.has_value()) << Probe("windows");
    const kestrola::testing::ShownWindow frame = *shown;
    EXPECT_TRUE(Find(TipHas("Start autofocus")).has_value()) << Probe("windows");
    if (HasFailure()) return;
    // The curve's frame lies in the autofocus frame's body: that one is
    // opened, the pane turned until the curve's frame shows, and it is
    // opened too (a fresh one records nothing).
    Unfold("AutoFocus");
    ASSERT_TRUE(ScrollUntil(Both(Kind("VQFrame"), TextIs("Profile")), 1150, live.CentreY()).has_value())
        << Probe("windows");
    Unfold("Profile");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Click(WaitForWindow(TipHas("Start autofocus"), "of the start button"));
    std::this_thread::sleep_for(std::chrono::seconds(8));
    // The curve's graph scrolled into view.
    for (int i = 0; i < 3; ++i) ClickAt(frame.CentreX(), frame.y + 30, 5);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("autofocus_panel");
    const auto graph = Find(Both(Kind("VQFrame"), TextIs("Profile")));
    ASSERT_TRUE(graph.has_value()) << Probe("windows");
    EXPECT_GT(graph->height, 20) << "the curve's frame is open";
}

}  // namespace
