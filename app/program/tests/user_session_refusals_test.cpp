// What the program says where it cannot do what it is asked, as a user meets
// it on an X display of its own: a file that is no text table, and the
// instrument side without its acquisition sequencer or video module.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;

namespace {

using namespace kestrola::testing;

class UserSessionRefusalsTest : public UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-refusals", 460); }
};

// Random bytes named .txt opened as a "map" of points made of the digits
// found among them, while the error list said the file could not be opened.
TEST_F(UserSessionRefusalsTest, RandomBytesNamedTxtAreRefusedAndNothingOpens) {
    const fs::path random = WriteFile("random.txt", RandomBytes(4000, 11));
    // A start file's message comes before the main window is shown.
    ASSERT_GT(StartProgram({random.string()}, "program.log"), 0);
    const ShownWindow message =
        WaitForWindow(Both(TextHas(random.string()), TextHas("not a text table")),
                      "of the message naming the file", 90);
    Shot("refusals_random_text");
    Click(WaitForWindow(TextIs("OK"), "of the message's OK"));
    EXPECT_TRUE(Gone(TextHas(random.string()))) << "the message stays after OK";
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 30)) << Log("program.log");
    // The spectrum area stays empty: no curve, no title.
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    EXPECT_EQ(CountPixels(area, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; }),
              0u);
    Shot("refusals_random_text_after");
    EXPECT_NE(Log("program.log").find("random.txt"), std::string::npos) << Log("program.log");
    EXPECT_FALSE(message.text.empty());
}

// Files that cannot be opened, handed on to the running program, came in
// three kinds of box (the toolkit's with an icon and quotes, the program's
// with angle brackets, none at all for XML), some of them not logged: each
// is now the program's box "Cannot open <file>: why." and a line of the log.
TEST_F(UserSessionRefusalsTest, EveryFailedOpenIsOneKindOfBoxAndLogged) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    const struct {
        fs::path file;
        const char* why;
    } cases[] = {
        {WriteFile("noise.k6s", RandomBytes(3000, 7)), "not a data file"},
        {WriteFile("noise.spc", RandomBytes(3000, 8)), "not of a format"},
        {WriteFile("broken.xml", "<?xml version=\"1.0\"?><KRX_Data><KRX_Tree"), "well-formed"},
        {WriteFile("noise.txt", RandomBytes(3000, 9)), "not a text table"},
    };
    std::string firstKind;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.file.string());
        ASSERT_TRUE(HandOn({each.file.string()}));
        const std::string named = "<" + each.file.string() + ">: ";
        const ShownWindow message =
            WaitForWindow(Both(TextHas("Cannot open"), TextHas(named)), "of the box naming the file");
        EXPECT_NE(message.text.find(each.why), std::string::npos) << message.text;
        Shot("refusals_open_" + each.file.extension().string().substr(1));
        // The box's own window: the one its OK button lies in.
        const ShownWindow ok = WaitForWindow(TextIs("OK"), "of the box's OK");
        const auto box = Find([&](const ShownWindow& w) {
            return w.top && ok.x >= w.x && ok.y >= w.y && ok.x + ok.width <= w.x + w.width &&
                   ok.y + ok.height <= w.y + w.height;
        });
        ASSERT_TRUE(box.has_value()) << Probe("windows");
        EXPECT_EQ(box->text, "Error");
        if (firstKind.empty()) firstKind = box->kind;
        EXPECT_EQ(box->kind, firstKind) << "another kind of box";
        Click(ok);
        EXPECT_TRUE(Gone(TextHas(named))) << "the box stays after OK";
        EXPECT_TRUE(WaitFor([&] { return Log("program.log").find("Cannot open" + std::string(
                                          each.file.extension() == ".xml" ? " XML file " : " ") +
                                          named) != std::string::npos; },
                            30))
            << "the log does not say it:\n"
            << Log("program.log");
    }
}

// The newest error's tip above the status bar stays until the user clicks
// it, then keeps away until another error comes; the list keeps the entries.
TEST_F(UserSessionRefusalsTest, TheErrorTipGoesWhenClickedAndComesWithTheNextError) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    const auto handOnBroken = [&](const std::string& name) {
        const fs::path xml = WriteFile(name, "<?xml version=\"1.0\"?><KRX_Data><KRX_Tree");
        ASSERT_TRUE(HandOn({xml.string()}));
        Click(WaitForWindow(TextIs("OK"), "of the box's OK"));
        EXPECT_TRUE(Gone(TextHas(xml.string())));
    };
    handOnBroken("first.xml");
    const ShownWindow tip = WaitForWindow(TextIs("Error : XML Reader"), "of the error tip");
    Shot("refusals_error_tip");
    Click(tip);
    EXPECT_TRUE(Gone(TextIs("Error : XML Reader"), 10)) << "the tip stays after its click";
    Shot("refusals_error_tip_clicked");
    handOnBroken("second.xml");
    WaitForWindow(TextIs("Error : XML Reader"), "of the tip of the next error");
    Click(WaitForWindow(TipHas("Error and warning list"), "of the error list button"));
    WaitForWindow(Both(Kind("listbox"), TextHas("second.xml")), "of the list with both entries");
}

// Without the acquisition sequencer the Video tab was an empty white area:
// it now says why there is no live video.
TEST_F(UserSessionRefusalsTest, TheVideoTabSaysWhyItShowsNoVideo) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    Click(WaitForWindow(Tab("Video"), "of the Video tab"));
    const ShownWindow notice = WaitForWindow(
        TextIs("No live video: the acquisition module is not installed."), "of the notice");
    const ShownWindow tabs = WaitForWindow(Kind("SysTabControl32"), "of the main tab strip");
    EXPECT_GT(notice.y, tabs.y) << "the notice is not on the Video page";
    // The area keeps the page's width below the notice.
    const ShownWindow area =
        WaitForWindow([&](const ShownWindow& w) { return w.kind == "VQArea" && w.y > notice.y; },
                      "of the camera area below the notice");
    EXPECT_GT(area.width, tabs.width * 3 / 4);
    Shot("refusals_video_tab");
}

// A script's acquisition without the sequencer answered 0 and said nothing:
// it answers -1 and the error list names the missing module.
TEST_F(UserSessionRefusalsTest, AnAcquisitionFromAScriptWithoutTheSequencerFailsAloud) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    X("xdotool windowsize " + MainWindow() + " 1270 880");  // the error list button shows
    // The tabs are clicked where the window laid them out at its new size.
    ASSERT_TRUE(WaitFor([&] { return MainShown() && MainShown()->width >= 1200; }, 30));
    WaitForWindow([](const ShownWindow& w) { return w.kind == "tab" && w.x > 800; },
                  "of the right tabs at their new place");
    const ShownWindow editor = OpenScriptEditor();
    Type("r = Kestrola.Acq(0, 1, 1, 0, 0)");
    Key("Return");
    Type("MsgBox \"Acq \" & r & \" ID \" & Kestrola.GetAcqID()");
    RunNewScript(editor, scratch / "acq.vbs");
    WaitForWindow(TextIs("Acq -1 ID -1"), "of the script's MsgBox with the failed answer");
    Shot("refusals_acq_answer");
    Click(WaitForWindow(TextIs("OK"), "of the MsgBox's OK"));
    Click(WaitForWindow(TipHas("Error and warning list"), "of the error list button"));
    WaitForWindow(Both(Kind("listbox"), TextHas("VQAcquisition is not installed")),
                  "of the error list naming the sequencer");
    Shot("refusals_acq_error_list");
}

// The script editor's MsgBox parameter tip stayed on the screen for the rest
// of the session: it goes when the focus leaves the editor.
TEST_F(UserSessionRefusalsTest, TheParameterTipGoesWithTheFocus) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    OpenScriptEditor();
    Type("MsgBox ");
    const ShownWindow tip = WaitForWindow(TextHas("[arg2]"), "of the MsgBox parameter tip");
    Shot("refusals_parameter_tip");
    Click(WaitForWindow(Tab("Spectra"), "of the Spectra tab"));
    Click(WaitForWindow(Tab("Script"), "of the Script tab"));
    WaitForWindow(Both(Kind("VQFrame"), TextHas("Script :")), "of the editor's frame");
    EXPECT_TRUE(Gone(TextHas("[arg2]"), 10)) << "the parameter tip stays";
    Shot("refusals_parameter_tip_gone");
    EXPECT_FALSE(tip.text.empty());
}

}  // namespace
