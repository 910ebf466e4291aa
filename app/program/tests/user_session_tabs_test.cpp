// The right-hand tab strip as a user meets it: the staged program with the
// acquisition sequencer's stand-in added, so that the strip carries all its
// tabs, under Xvfb. Tabs that do not fit on one line go on more rows, each
// inside the strip, and clicking one shows its page.

#include <filesystem>
#include <string>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;

namespace {

using namespace kestrola::testing;

class UserSessionTabsTest : public UserSessionFixture {};

TEST_F(UserSessionTabsTest, EveryRightTabLiesInsideItsStripAndOpensItsPage) {
    StartDisplay("kestrola-tabs-session", 640);
    if (IsSkipped()) return;
    const fs::path tree = MirrorStageWithStandIn(KESTROLA_ACQUISITION_STAND_IN);
    ASSERT_GT(StartProgramFrom(tree / "Kestrola", {}, "program.log"), 0);
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 90)) << "no main window; log:\n"
                                                                      << Log("program.log");
    X("xdotool windowsize " + MainWindow() + " 1270 880");

    // The strip holding "File" and "Acq", and every one of its tabs within it.
    const ShownWindow file = WaitForWindow(Tab("File"), "of the File tab");
    const ShownWindow acq = WaitForWindow(Tab("Acq"), "of the Acq tab");
    Shot("tabs_right_strip");
    // Each tab line carries its strip's handle.
    const auto strip =
        Find([&](const ShownWindow& w) { return w.kind != "tab" && w.handle == file.handle; });
    ASSERT_TRUE(strip.has_value()) << Probe("windows");
    int inStrip = 0;
    for (const ShownWindow& w : Windows()) {
        if (w.kind != "tab" || w.handle != file.handle) continue;
        ++inStrip;
        EXPECT_TRUE(w.x >= strip->x && w.x + w.width <= strip->x + strip->width && w.y >= strip->y)
            << "the tab \"" << w.text << "\" at " << w.x << " leaves its strip at " << strip->x
            << ".." << strip->x + strip->width;
    }
    EXPECT_GE(inStrip, 8) << Probe("windows");

    // The Acq tab shows the sequencer's panel.
    Click(acq);
    WaitForWindow(TextIs("PMT live"), "of the Acq page's \"PMT live\" button");
    Shot("tabs_acq_page");
}

}  // namespace
