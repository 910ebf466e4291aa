// The main window on a desktop with a window manager (openbox): where it
// first opens, and the program's end when it is closed by its title bar
// after the session changed the main window's tab strip at run time.

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;

namespace {

using kestrola::testing::ShownWindow;
using kestrola::testing::UserSessionFixture;

class UserSessionDesktopTest : public UserSessionFixture {
protected:
    void SetUp() override {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
        StartDisplay("kestrola-desktop", 420);
        if (IsSkipped()) return;
        ASSERT_TRUE(StartWindowManager());
    }
};

// The Script tab added by "Use script customization" gives the main tab
// strip a page made at run time, with the script editor's view in it:
// closing the window afterwards freed that view both with its window and
// with its owner ("double free or corruption", status 134, nothing kept).
TEST_F(UserSessionDesktopTest, ClosingAfterTheScriptTabWasAddedEndsCleanly) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const pid_t program = started.front();
    OpenScriptEditor();
    Shot("desktop_script_tab");
    // The window's placement and its frames are kept at the end of the run
    // (and within a second of a change while it runs: the file goes first).
    const fs::path kept =
        scratch / "home" / "data" / "kestrola" / "PARAMETERS" / "COMMON" / "VQWidgets.bin";
    std::error_code ignored;
    fs::remove(kept, ignored);
    CloseByTitleBar();
    EXPECT_EQ(WaitForEnd(program, 60), 0) << Log("program.log");
    EXPECT_TRUE(fs::exists(kept)) << "the end of the run kept no settings";
}

// A first start (no stored placement) put the 800 x 600 window's client area
// at (0, 0), its title bar above the screen: it opens whole on the screen,
// its frame at the top-left corner.
TEST_F(UserSessionDesktopTest, TheFirstWindowOpensWholeOnTheScreen) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    // The frame's borders as the window manager reports them: left, right, top, bottom.
    int left = -1, right = -1, top = -1, bottom = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string extents = X("xprop -id " + MainWindow() + " _NET_FRAME_EXTENTS");
            const size_t at = extents.find('=');
            return at != std::string::npos &&
                   std::sscanf(extents.c_str() + at + 1, " %d, %d, %d, %d", &left, &right, &top,
                               &bottom) == 4 &&
                   top > 0;
        },
        30))
        << "the window manager put no frame round the main window";
    ShownWindow main;
    ASSERT_TRUE(WaitFor([&] { return MainShown() && (main = *MainShown(), true); }, 30));
    Shot("desktop_first_window");
    EXPECT_GE(main.y - top, 0) << "the title bar lies above the screen";
    EXPECT_GE(main.x - left, 0);
    EXPECT_LE(main.x + main.width + right, 1280);
    EXPECT_LE(main.y + main.height + bottom, 900);
    EXPECT_EQ(main.x - left, 0) << "the frame is not at the top-left corner";
    EXPECT_EQ(main.y - top, 0) << "the frame is not at the top-left corner";
}

}  // namespace
