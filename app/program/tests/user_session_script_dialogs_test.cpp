// A script of the Script tab asks the user: a message box, an input box and
// a dialog of its own appear over the main window, are answered with real
// mouse clicks and keys, and the script shows what it was answered.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

// Types one script into the program's editor, runs it, then answers its windows in the order in
// which the script opens them. The script halts at each window until it is answered, so the steps
// below must keep the order of its lines. The three answers land in r, t and d, which the closing
// MsgBox joins into one text to check.
class UserSessionScriptDialogsTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-script-dialogs", 230); }
};

TEST_F(UserSessionScriptDialogsTest, AScriptsMessageInputBoxAndDialogAreAnsweredWithTheMouse) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const ShownWindow editor = OpenScriptEditor();
    // Type wraps its text in single quotes for the shell, so a script line here must contain none.
    for (const char* line :
         {"r = Kestrola.Message(\"Go on?#Check\", 22)",
          "t = Kestrola.MessageEx(\"Name?#Sample#Input\", 0)",
          "Kestrola.Dialog 0, \"Dialog\", \"Sample entry\", \"\", \"Version:1\"",
          "Kestrola.Dialog 0, \"Label\", \"Hint\", \"Sample name:\", \"\"",
          "Kestrola.Dialog 0, \"Edit\", \"Sample\", \"A1\", \"Width:120\"",
          "Kestrola.Dialog 0, \"Button\", \"Go\", \"Go on\", \"ReturnValue:5\"",
          "d = Kestrola.Dialog(1, \"\", \"\", \"\", \"\")",
          "MsgBox \"Answers \" & r & \" \" & t & \" \" & d"}) {
        Type(line);
        Key("Return");
    }
    // The editor's place is passed on because the Run button is looked for just above that frame.
    RunNewScript(editor, scratch / "ask.vbs");

    WaitForWindow(TextIs("Go on?"), "of the script's message box");
    Shot("script_message_box");
    Click(WaitForWindow(TextIs("Yes"), "of the box's Yes button"));
    EXPECT_TRUE(Gone(TextIs("Go on?")));

    WaitForWindow(Both(Kind("VQGui"), TextIs("Input")), "of the input box");
    // The field is recognised by its preset text, the middle part of "Name?#Sample#Input".
    const ShownWindow field = WaitForWindow(Both(Kind("edit"), TextIs("Sample")), "of its field");
    Click(field);
    // Selects the preset, so that B7 replaces it instead of joining it.
    Key("ctrl+a");
    Type("B7");
    // Keys arrive asynchronously; an OK clicked too early could return the old text.
    WaitForWindow(Both(Kind("edit"), TextIs("B7")), "of the typed name in the field");
    Click(WaitForWindow(Both(Kind("button"), TextIs("OK")), "of the input box's OK"));

    WaitForWindow(Both(Kind("VQGui"), TextIs("Sample entry")), "of the script's own dialog");
    WaitForWindow(TextIs("Sample name:"), "of its label");
    Shot("script_custom_dialog");
    // TextIs compares whole texts, so the first box's "Go on?" could not match here.
    Click(WaitForWindow(Both(Kind("button"), TextIs("Go on")), "of its button"));

    // 1 comes from Yes, B7 from the field, 5 from the button's "ReturnValue:5".
    WaitForWindow(TextHas("Answers 1 B7 5"), "of the script's answers");
    Shot("script_dialog_answers");
    Click(WaitForWindow(TextIs("OK"), "of the answers' OK"));
}

}  // namespace
