// The program's end as a user meets it, under a window manager: the main
// window closed by its title bar after the session changed the main window's
// tab strip at run time.

#include <filesystem>
#include <string>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;

namespace {

using kestrola::testing::ShownWindow;
using kestrola::testing::Tab;
using kestrola::testing::UserSessionFixture;

class UserSessionTeardownTest : public UserSessionFixture {
protected:
    void SetUp() override {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
        StartDisplay("kestrola-teardown", 420);
        if (IsSkipped()) return;
        ASSERT_TRUE(StartWindowManager());
    }
};

// The Script tab added by "Use script customization" gives the main tab
// strip a page made at run time, with the script editor's view in it:
// closing the window afterwards freed that view both with its window and
// with its owner ("double free or corruption", status 134, nothing kept).
TEST_F(UserSessionTeardownTest, ClosingAfterTheScriptTabWasAddedEndsCleanly) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const pid_t program = started.front();
    OpenScriptEditor();
    Shot("teardown_script_tab");
    // The window's placement and its frames are kept at the end of the run.
    const fs::path kept =
        scratch / "home" / "data" / "kestrola" / "PARAMETERS" / "COMMON" / "VQWidgets.bin";
    ASSERT_FALSE(fs::exists(kept));
    CloseByTitleBar();
    EXPECT_EQ(WaitForEnd(program, 60), 0) << Log("program.log");
    EXPECT_TRUE(fs::exists(kept)) << "the end of the run kept no settings";
}

}  // namespace
