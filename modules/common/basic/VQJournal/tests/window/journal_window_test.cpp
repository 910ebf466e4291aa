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

// "..." opens the folder dialog "Folder"; the folder chosen there becomes
// the journal's folder, shown in the frame's field.
TEST_F(JournalWindowTest, TheFolderChosenInTheDialogBecomesTheJournalsFolder) {
    const std::filesystem::path chosen = scratch / "chosen-journal";
    std::filesystem::create_directories(chosen);
    ASSERT_TRUE(StartSession({}, "program.log"));
    Click(WaitForWindow(Tab("Info"), "of the Info tab"));
    Unfold("Journal");
    Click(WaitForWindow(Both(Kind("button"), TextIs("...")), "of the journal's folder button"));
    const ShownWindow dialog =
        WaitForWindow(Both(Kind("QFileDialog"), TextIs("Folder")), "of the folder dialog");
    const ShownWindow name =
        WaitForWindow(Both(Kind("QLineEdit"), Inside(dialog)), "of the dialog's folder name");
    TypeIntoField(chosen.string(), &name, "Folder");
    Key("Return");
    WaitForWindow(Both(Kind("edit"), TextIs(chosen.string())), "of the journal's new folder");
}

// "Restore default" lies in the pop-up of the "Data folder" link: a click on
// the link opens it, and the entry brings the default folder back.
TEST_F(JournalWindowTest, TheDataFolderLinkOpensRestoreDefault) {
    const std::filesystem::path chosen = scratch / "chosen-journal";
    std::filesystem::create_directories(chosen);
    ASSERT_TRUE(StartSession({}, "program.log"));
    Click(WaitForWindow(Tab("Info"), "of the Info tab"));
    Unfold("Journal");
    Click(WaitForWindow(Both(Kind("button"), TextIs("...")), "of the journal's folder button"));
    const ShownWindow dialog =
        WaitForWindow(Both(Kind("QFileDialog"), TextIs("Folder")), "of the folder dialog");
    const ShownWindow name =
        WaitForWindow(Both(Kind("QLineEdit"), Inside(dialog)), "of the dialog's folder name");
    TypeIntoField(chosen.string(), &name, "Folder");
    Key("Return");
    WaitForWindow(Both(Kind("edit"), TextIs(chosen.string())), "of the journal's new folder");
    Click(WaitForWindow(TextIs("Data folder"), "of the journal's folder link"));
    Click(WaitForWindow(TextIs("Restore default"), "of the link's pop-up entry"));
    WaitForWindow(Both(Kind("edit"), TextIs("My Journal")), "of the default folder again");
}

}  // namespace
