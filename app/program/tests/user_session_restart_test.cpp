// The staged program keeps what a user set from one run to the next: an
// option of the View tab and a value of a treatment panel, changed through
// the windows with real mouse and key events, are there again after a
// restart over the same home folder. Each step keeps a screenshot under the
// build folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "app/program/tests/user_session_support.h"

using namespace kestrola::testing;

namespace {

class UserSessionRestartTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-restart", 140); }

    // The peak shape box of the unfolded "Peaks" frame of the Treat tab.
    ShownWindow ShapeBox() {
        Click(WaitForWindow(Tab("Treat"), "of the Treat tab"));
        const ShownWindow peaks = Unfold("Peaks");
        return WaitForWindow(Both(Kind("combobox"), Inside(peaks)), "of the Shape box");
    }
    std::optional<ShownWindow> ShapeBoxShowing(const std::string& shape) {
        return Find(Both(Kind("combobox"), TextIs(shape)));
    }
    // Ends the program as the desktop does at a log-out, and waits for it.
    void EndProgram() {
        ::kill(started.back(), SIGTERM);
        Reap(started.back());
        started.pop_back();
    }
};

}  // namespace

// "Use script customization" and the peak shape were forgotten at every
// restart: only the window's place and its frames came back.
TEST_F(UserSessionRestartTest, OptionsAndPanelValuesAreForgottenAtARestart) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "first.log"));
    // Wide enough for the whole right panel: a new window is 800 pixels wide.
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    X("xdotool windowsize " + window + " 1240 860 windowmove " + window + " 0 0");
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto main = MainShown();
            return main && main->width == 1240 && main->height == 860;
        },
        30))
        << Probe("windows");
    Click(WaitForWindow(Tab("View"), "of the View tab"));
    const ShownWindow options = Unfold("Kestrola options");
    Unfold("Options", options.y + 1);
    const ShownWindow check =
        WaitForWindow(TextIs("Use script customization"), "of \"Use script customization\"");
    ClickAt(check.x + 8, check.CentreY());
    WaitForWindow(Tab("Script"), "of the Script tab after the setting");

    const ShownWindow box = ShapeBox();
    ASSERT_EQ(box.text, "Gauss()") << "a new user starts with another shape";
    // The list opens with the current shape over the box, the next one below it.
    Click(box);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto highlight = [](int r, int g, int b) { return b > 150 && r < 100 && g > 90; };
            return CountPixels(box, highlight) * 2 > static_cast<size_t>(box.width * box.height);
        },
        30))
        << "the Shape box's list did not open";
    ClickAt(box.x + 30, box.CentreY() + box.height);
    std::string chosen;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto now = Find(Both(Kind("combobox"), Inside(box)));
            if (now && now->text != "Gauss()" && !now->text.empty()) chosen = now->text;
            return !chosen.empty();
        },
        30))
        << "the Shape box kept its shape; shown:\n"
        << Probe("windows");
    Shot("restart_before");
    EndProgram();

    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "second.log"));
    WaitForWindow(Tab("Script"), "of the Script tab at the next start", 60);
    ShapeBox();
    EXPECT_TRUE(WaitFor([&] { return ShapeBoxShowing(chosen).has_value(); }, 30))
        << "the Shape box does not show " << chosen << " again; shown:\n"
        << Probe("windows");
    Shot("restart_after");
}
