// The staged program on an X display of its own: the notes frame in the
// display panel and the methods frame in the information panel, unfolded
// with the mouse (notes_panel.png, methods_panel.png).
#include <gtest/gtest.h>

#include "app/program/tests/user_session_support.h"

using kestrola::testing::Tab;
using kestrola::testing::TextIs;

namespace {

class NotesWindowTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-notes-window", 471); }
};

TEST_F(NotesWindowTest, TheNotesAndMethodsFramesShowTheirSettings) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    Click(WaitForWindow(Tab("View"), "of the View tab"));
    Unfold("Notes");
    WaitForWindow(TextIs("Show mode"), "of the notes' show mode");
    Shot("notes_panel");
    Click(WaitForWindow(Tab("Info"), "of the Info tab"));
    Unfold("Methods");
    WaitForWindow(TextIs("Use current parameters"), "of the methods' options");
    Shot("methods_panel");
}

}  // namespace
