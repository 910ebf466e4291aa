// The staged program on an X display of its own: the notes frame in the
// display panel and the methods frame in the information panel, unfolded
// with the mouse (notes_panel.png, methods_panel.png), and a note drawn by
// a mouse drag on a spectrum (notes_area.png).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "app/program/tests/user_session_support.h"

using namespace kestrola::testing;

namespace {

class NotesWindowTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-notes-window", 471); }
    // The area's picture once it differs from `unlike` and stays the same in
    // two looks (the area has drawn what it was given); "" when it did not
    // within 60 s.
    std::string SteadyPixels(const ShownWindow& area, const std::string& unlike) {
        std::string last, now;
        const bool steady = WaitFor(
            [&] {
                now = Pixels(area);
                const bool same = !now.empty() && now != unlike && now == last;
                last = now;
                return same;
            },
            60);
        return steady ? now : std::string();
    }
    // Records a method of one step, the smoothing of the shown spectrum, through the
    // "Methods" frame's buttons; the smoothing is the method's step before the recording stops.
    void RecordSmoothingMethod() {
        Click(WaitForWindow(Tab("Info"), "of the Info tab"));
        Unfold("Methods");
        Click(WaitForWindow(TipHas("Record method"), "of the record button"));
        Click(WaitForWindow(Tab("Treat"), "of the Treat tab"));
        Unfold("Filtering");
        Click(WaitForWindow(TipHas("Smooth data"), "of the smoothing's run button"));
        Click(WaitForWindow(Tab("Info"), "of the Info tab"));
        WaitForWindow(TextIs("Smooth data"), "of the recorded smoothing in the method", 60);
        Click(WaitForWindow(TipHas("Stop method recording"), "of the stop button"));
    }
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

TEST_F(NotesWindowTest, TheNotesToolMakesANoteByDraggingOnASpectrum) {
    ASSERT_TRUE(StartSession({KESTROLA_BANDS_FILE}, "program.log"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    Click(WaitForWindow(Tab("View"), "of the View tab"));
    Unfold("Notes");
    Click(WaitForWindow(TipHas("Edit window notes"), "of the notes tool"));
    const std::string before = SteadyPixels(area, "");
    ASSERT_FALSE(before.empty()) << "the area never settled";
    const int x = area.x + area.width / 3, y = area.y + area.height / 3;
    Drag(x, y, x + 160, y + 90);
    // The new note is drawn: its box changes the area's picture.
    EXPECT_FALSE(SteadyPixels(area, before).empty()) << "no note was drawn";
    Shot("notes_area");
}

// The action row of the notes frame, clicked: copy and remove take a note,
// paste brings a copied one back.
TEST_F(NotesWindowTest, TheActionButtonsCopyRemoveAndPasteANote) {
    ASSERT_TRUE(StartSession({KESTROLA_BANDS_FILE}, "program.log"));
    ASSERT_TRUE(ResizeMainWindow(1200, 880)) << "the action row must be on the screen";
    WaitForWindow(TipHas("bands"), "of the spectrum's legend", 60);
    // Choosing the notes tool turns the right-hand tabs to the View tab
    // (on this install without acquisition it is the fifth) and opens the
    // notes frame there.
    Click(WaitForWindow(TipHas("Edit window notes"), "of the notes tool"));
    WaitForWindow(TextIs("Show mode"), "of the notes' show mode");
    const auto enabled = [&](const char* tip, bool on) {
        return WaitFor(
            [&] {
                const auto w = Find(TipHas(tip));
                return w && w->enabled == on;
            },
            20);
    };
    const auto press = [&](const char* tip) {
        Click(WaitForWindow(TipHas(tip), std::string("of the button \"") + tip + "\""));
    };
    EXPECT_TRUE(enabled("Copy notes", false)) << "no note yet";
    EXPECT_TRUE(enabled("Remove notes", false));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    const int x = area.x + area.width / 3, y = area.y + area.height / 3;
    Drag(x, y, x + 160, y + 90);
    ASSERT_TRUE(enabled("Copy notes", true)) << "the dragged note made none";
    EXPECT_TRUE(enabled("Remove notes", true));
    EXPECT_TRUE(enabled("Paste notes", false)) << "nothing copied yet";
    press("Copy notes");
    ASSERT_TRUE(enabled("Paste notes", true));
    press("Remove notes");
    EXPECT_TRUE(enabled("Copy notes", false)) << "the note was not removed";
    EXPECT_TRUE(enabled("Remove notes", false));
    EXPECT_TRUE(enabled("Paste notes", true)) << "the copy went with the note";
    press("Paste notes");
    EXPECT_TRUE(enabled("Copy notes", true)) << "the copied note did not come back";
    EXPECT_TRUE(enabled("Undo notes", true));
    Shot("notes_actions");
}

// The Info tab's methods record a smoothing of the Treat tab; a second
// spectrum handed to the running program is smoothed by running the method
// (methods_run.png).
TEST_F(NotesWindowTest, AMethodRecordsASmoothingAndRunsItOnAnotherSpectrum) {
    ASSERT_TRUE(StartSession({KESTROLA_BANDS_FILE}, "program.log"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    RecordSmoothingMethod();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("methods_recorded");
    // A second copy of the spectrum, handed to the running program, is shown raw.
    const std::filesystem::path copy = scratch / "second.xml";
    std::filesystem::copy_file(KESTROLA_BANDS_FILE, copy);
    const std::string smoothed = SteadyPixels(area, {});
    ASSERT_TRUE(HandOn({copy.string()}));
    const std::string raw = SteadyPixels(area, smoothed);
    ASSERT_FALSE(raw.empty()) << "the copy was not shown";
    Shot("methods_before_run");
    Click(WaitForWindow(TipHas("Run method"), "of the run button"));
    EXPECT_TRUE(WaitFor([&] { return Pixels(area) != raw; }, 30)) << "the method changed nothing";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("methods_run");
}

// A recorded method saved to a file through the "Methods" frame's menu is
// loaded from that file by a program started afresh.
TEST_F(NotesWindowTest, AMethodFileIsLoadedByAFreshProgram) {
    const std::filesystem::path file = scratch / "smoothing.ini";
    auto tool = [](const char* tip) {
        return [tip](const ShownWindow& w) { return w.tip == tip; };
    };
    ASSERT_TRUE(StartSession({KESTROLA_BANDS_FILE}, "program.log"));
    WaitForWindow(Kind("VQArea"), "of the spectrum area");
    RecordSmoothingMethod();
    Click(WaitForWindow(tool("Save"), "of the methods' save button"));
    Click(WaitForWindow(TextIs("Save to file..."), "of the frame's file entry"));
    const ShownWindow save = WaitForWindow(Kind("QFileDialog"), "of the save dialog");
    Click(WaitForWindow(Both(Kind("QLineEdit"), Inside(save)), "of the dialog's file name"));
    TypeIntoField(file.string());
    Shot("methods_save_dialog");
    Click(WaitForWindow(Both(TextIs("&Save"), Inside(save)), "of the dialog's Save button"));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(file); }, 20)) << "no method file\n" << Log("program.log");

    // A fresh program: no method until the file is loaded. The recorded
    // method lasts from one run to the next in the user's kept settings, so
    // the fresh program starts without them, as a new user's would.
    for (pid_t pid : started) ::kill(pid, SIGTERM);
    for (pid_t pid : started) Reap(pid);
    started.clear();
    std::error_code ignored;
    std::filesystem::remove_all(scratch / "home" / "data" / "kestrola" / "PARAMETERS", ignored);
    ASSERT_TRUE(StartSession({KESTROLA_BANDS_FILE}, "fresh.log"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the fresh program's spectrum area");
    Click(WaitForWindow(Tab("Info"), "of the Info tab"));
    Unfold("Methods");
    EXPECT_FALSE(Find(TextIs("Smooth data")).has_value()) << "the method is there before the load";
    Click(WaitForWindow(tool("Load"), "of the methods' load button"));
    Click(WaitForWindow(TextIs("Load from file..."), "of the frame's file entry"));
    const ShownWindow open = WaitForWindow(Kind("QFileDialog"), "of the open dialog");
    Click(WaitForWindow(Both(Kind("QLineEdit"), Inside(open)), "of the dialog's file name"));
    TypeIntoField(file.string());
    Key("Return");
    WaitForWindow(TextIs("Smooth data"), "of the loaded method's item", 30);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("methods_loaded");
    // The loaded method smooths the fresh program's spectrum.
    const std::string raw = Pixels(area);
    Click(WaitForWindow(TipHas("Run method"), "of the run button"));
    EXPECT_TRUE(WaitFor([&] { return Pixels(area) != raw; }, 30)) << "the loaded method changed nothing";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("methods_loaded_run");
}

// With the quick tiles loaded, the data manager's panel shows the "Data
// range" tile with a row per axis of the spectrum.
TEST_F(NotesWindowTest, TheDataRangeTileStandsInTheInformationPanel) {
    ASSERT_TRUE(StartSession({KESTROLA_BANDS_FILE}, "program.log"));
    WaitForWindow(Kind("VQArea"), "of the spectrum area");
    Click(WaitForWindow(Tab("Info"), "of the Info tab"));
    Unfold("Data range");
    WaitForWindow(TextIs("From"), "of the tile's column heads");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("data_range_tile");
}

}  // namespace
