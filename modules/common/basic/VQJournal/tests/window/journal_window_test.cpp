// The staged program on an X display of its own: the journal's frame in the
// information panel, unfolded with the mouse (journal_panel.png).
#include <gtest/gtest.h>

#include "app/program/tests/user_session_support.h"

using namespace kestrola::testing;

namespace {

class JournalWindowTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-journal-window", 470); }
};

TEST_F(JournalWindowTest, TheJournalFrameShowsItsFolderAndSwitch) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    Click(WaitForWindow(Tab("Info"), "of the Info tab"));
    Unfold("Journal");
    WaitForWindow(TextIs("Use for acquired data"), "of the journal's switch");
    WaitForWindow(Both(Kind("edit"), TextIs("My Journal")), "of the journal's folder");
    Shot("journal_panel");
}

}  // namespace
