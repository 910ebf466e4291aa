// The assembled program as a user works with it, driven through its real
// windows on an X display of its own with a window manager: quitting with a
// changed document, saving, undo and redo of a treatment, the rows of the
// graph area's menu and of the tool bar's drop-downs, printing to a PDF file
// and the open dialog accepted with Enter, saving in each format and opening
// again. Each step keeps a screenshot under the build folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

class UserSessionWorkTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
        StartDisplay("kestrola-work", 260);
        if (IsSkipped()) return;
        ASSERT_TRUE(StartWindowManager());
    }

    // A copy of a test file in the scratch folder, which the session may change.
    fs::path Copy(const std::string& name) {
        const fs::path copy = scratch / name;
        fs::copy_file(Data(name), copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    // Starts with a file and waits until its curve is drawn in the area.
    ShownWindow StartWith(const fs::path& file) {
        EXPECT_TRUE(StartSession({file.string()}, "program.log"));
        const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
        EXPECT_TRUE(WaitFor([&] { return Curve(area) > 200; }, 30)) << "no curve is drawn";
        return area;
    }
    size_t Curve(const ShownWindow& area) {
        return CountPixels(area, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; });
    }
    // Waits until the area shows something other than `before`; its new pixels.
    std::string WaitForChange(const ShownWindow& area, const std::string& before,
                              const std::string& what) {
        std::string now;
        EXPECT_TRUE(WaitFor([&] { return (now = Pixels(area)) != before; }, 30)) << what;
        return now;
    }
    void WaitForPicture(const ShownWindow& area, const std::string& picture,
                        const std::string& what) {
        EXPECT_TRUE(WaitFor([&] { return Pixels(area) == picture; }, 30)) << what;
    }
    void Smooth() {
        Click(WaitForWindow(Tab("Treat"), "of the Treat tab"));
        Click(WaitForWindow(TipHas("Smooth data"), "of the Smooth data button"));
    }
    // The longest horizontal run of dark pixels inside a button's face.
    int DarkRun(const ShownWindow& button) {
        const std::string rgb = Pixels(button);
        int longest = 0;
        for (int y = 3; y < button.height - 3; ++y) {
            int run = 0;
            for (int x = 4; x < button.width - 4; ++x) {
                const size_t at = static_cast<size_t>((y * button.width + x) * 3);
                const bool dark = at + 2 < rgb.size() &&
                                  static_cast<unsigned char>(rgb[at]) < 110 &&
                                  static_cast<unsigned char>(rgb[at + 1]) < 110;
                run = dark ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The pages pdfinfo counts in a file, 0 when it is no PDF.
    static int PdfPages(const fs::path& pdf) {
        std::istringstream info(Output("pdfinfo '" + pdf.string() + "' 2>/dev/null"));
        for (std::string line; std::getline(info, line);)
            if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
        return 0;
    }
    // The top-left corner of a split picture button opens its drop-down.
    void OpenDropDown(const ShownWindow& button) {
        ClickAt(button.x + button.width - 3, button.y + 3);
    }
    // The rows (menu entries) shown inside a pop-up's rectangle.
    std::vector<ShownWindow> RowsIn(const ShownWindow& popup) {
        std::vector<ShownWindow> rows;
        for (const ShownWindow& w : Windows())
            if (w.kind == "button" && w.x >= popup.x && w.y >= popup.y &&
                w.x + w.width <= popup.x + popup.width && w.y + w.height <= popup.y + popup.height)
                rows.push_back(w);
        return rows;
    }

    // The top-level window (a pop-up) that holds a shown window.
    std::optional<ShownWindow> TopAround(const ShownWindow& inner) {
        for (const ShownWindow& w : Windows())
            if (w.top && w.text != kTitle && inner.x >= w.x && inner.y >= w.y &&
                inner.x + inner.width <= w.x + w.width && inner.y + inner.height <= w.y + w.height)
                return w;
        return std::nullopt;
    }
    // A pop-up of picture buttons (a palette such as the display modes) is shown.
    bool PicturePopupShown() {
        for (const ShownWindow& w : Windows()) {
            if (!w.top || w.text == kTitle) continue;
            int pictures = 0;
            for (const ShownWindow& row : RowsIn(w))
                pictures += row.text.empty() && !row.tip.empty();
            if (pictures >= 4) return true;
        }
        return false;
    }
    static bool IsTop(const ShownWindow& w) { return w.top; }
    // Whether the X server shows a window where the program placed this
    // pop-up: a loaded server maps it well after, and a click before would
    // land on what lies under it.
    bool MappedAt(const ShownWindow& popup) {
        const std::string place = std::to_string(popup.width) + "x" + std::to_string(popup.height) +
                                  "+" + std::to_string(popup.x) + "+" + std::to_string(popup.y);
        std::istringstream tree(X("xwininfo -root -children"));
        for (std::string line; std::getline(tree, line);) {
            const size_t id = line.find("0x");
            if (id == std::string::npos || line.find(" " + place + " ") == std::string::npos) continue;
            if (Viewable(line.substr(id, line.find(' ', id) - id))) return true;
        }
        return false;
    }
    // A click beside the pop-ups, on the end of the right-hand tab strip,
    // closes them; where a pop-up lies over that place (a sub-menu opened
    // to the right), the left end of the status bar instead: a click into a
    // pop-up would run one of its rows (a save dialog over the menus).
    void ClickBesideMenus() {
        const std::optional<ShownWindow> main = MainShown();
        if (!main) return;
        const auto covered = [&](int x, int y) {
            for (const ShownWindow& w : Windows())
                if (w.top && w.text != kTitle && x >= w.x && x < w.x + w.width && y >= w.y &&
                    y < w.y + w.height)
                    return true;
            return false;
        };
        const int x = main->x + main->width - 12, y = main->y + 20;
        if (!covered(x, y))
            ClickAt(x, y);
        else
            ClickAt(main->x + 8, main->y + main->height - 12);
    }
    // The next menu is opened only once these are gone: a right click
    // while they close would only close them, and the rows found then
    // would be theirs, at places where nothing is shown any more. On a
    // loaded X server a click can arrive before a pop-up just opened is
    // mapped and close nothing: the click is then given again.
    void CloseMenus() {
        const auto closed = [&] {
            for (const ShownWindow& w : Windows())
                if (w.top && w.text != kTitle && !RowsIn(w).empty()) return false;
            return true;
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            ClickBesideMenus();
            if (WaitFor(closed, 10)) return;
        }
        ADD_FAILURE() << "the pop-ups did not close";
    }
    // Chooses the open or save dialog's file type by typing its first letters
    // into the type list, until the list shows a text that has `shows`. On a
    // loaded machine the letters can reach the list before its drop-down is
    // open, or far enough apart that its type-ahead starts again: then it is
    // opened and typed into again.
    void ChooseFileType(const std::string& letters, const std::string& shows) {
        const auto types = Both(Kind("QComboBox"), TextHas("(*."));
        const auto chosen = Both(Kind("QComboBox"), TextHas(shows));
        for (int attempt = 0; attempt < 3; ++attempt) {
            Click(WaitForWindow(types, "of the file types"));
            Type(letters);
            Key("Return");
            if (WaitFor([&] { return Find(chosen).has_value(); }, 10)) return;
        }
        WaitForWindow(chosen, "of the file type showing " + shows);
    }
    // Saves the active data through the save dialog, in a file type chosen by
    // its first letters (none: the type the dialog starts with).
    void SaveThroughTheDialog(const std::string& typeLetters, const fs::path& file) {
        Click(WaitForWindow(TipHas("Save as data"), "of the save button"));
        WaitForWindow(Both(IsTop, TextIs("Save As")), "of the save dialog");
        if (!typeLetters.empty()) {
            ChooseFileType(typeLetters, typeLetters);
            Key("alt+n");  // the file name field
        }
        TypeIntoField(file.string());
        Key("Return");
        EXPECT_TRUE(WaitFor([&] { return fs::exists(file); }, 30)) << file;
    }
    // Closes the active data with the close button: it goes without the save question.
    void CloseAskingNothing(const ShownWindow& area, const std::string& what) {
        Click(WaitForWindow(TipHas("Close active data"), "of the close button"));
        EXPECT_TRUE(WaitFor([&] { return Curve(area) == 0; }, 30)) << what << " was not closed";
        EXPECT_FALSE(Find(TextIs("Save changes to <")).has_value()) << what << " was asked about";
    }
    // The area's pixels below its title and legend: the curve and the axes.
    std::string CurvePart(const ShownWindow& area) {
        const int top = area.height * 3 / 10;
        return Pixels(
            {area.handle, area.kind, area.x, area.y + top, area.width, area.height - top});
    }
};

}  // namespace

// Quitting (Alt+F4, the title bar's close) with a changed document: the save
// question comes, its buttons draw their mnemonics; Cancel keeps the program
// and the document; Save writes the file and the program ends cleanly.
TEST_F(UserSessionWorkTest, QuitWithAChangedDocumentAsksCancelKeepsAndSaveWritesAndEnds) {
    const fs::path file = Copy("bands.xml");
    const std::string original = Read(file);
    const ShownWindow area = StartWith(file);
    const pid_t program = started.front();
    const std::string before = Pixels(area);
    Smooth();
    WaitForChange(area, before, "smoothing did not change the curve");

    // Alt+F4 belongs to the window manager, which closes the window it holds
    // active: the main window is made active first (a click inside a window
    // need not make it so).
    const std::string mainId = MainWindow();
    const auto active = [&] {
        return std::strtoul(X("xdotool getactivewindow").c_str(), nullptr, 10) ==
               std::strtoul(mainId.c_str(), nullptr, 16);
    };
    ASSERT_TRUE(
        WaitFor([&] { return active() || (X("xdotool windowactivate " + mainId), false); }, 30))
        << "the main window never became active";
    // The press is lost now and then on a loaded machine before it reaches
    // the program (traced: the program never got the close, a second press
    // was handled at once); it is sent again once when no question came.
    const kestrola::testing::WindowTest question = TextIs("Save changes to <");
    Key("alt+F4");
    if (!WaitFor([&] { return Find(question).has_value(); }, 15)) Key("alt+F4");
    WaitForWindow(question, "of the save question after Alt+F4");
    Shot("work_quit_question");
    const ShownWindow no = WaitForWindow(TextIs("&No"), "of the No button");
    const ShownWindow cancel = WaitForWindow(TextIs("Cancel"), "of the Cancel button");
    for (const char* caption : {"&Save", "Save &As"}) WaitForWindow(TextIs(caption), caption);
    // "&No" shows an underlined N (a long dark run), no ampersand; Cancel has
    // no underline. The probe lists the buttons before the box is painted.
    EXPECT_TRUE(WaitFor([&] { return DarkRun(no) >= 6; }, 30)) << "no underlined N";
    EXPECT_GT(DarkRun(no), DarkRun(cancel));

    Click(cancel);
    EXPECT_TRUE(Gone(TextIs("Save changes to <"))) << "the question stays after Cancel";
    EXPECT_EQ(::kill(program, 0), 0) << "Cancel ended the program";
    // The area under the box is painted again after the box goes.
    EXPECT_TRUE(WaitFor([&] { return Curve(area) > 200; }, 30)) << "the document was closed";
    Shot("work_quit_cancelled");

    // The title bar's close button, at the right end of the bar above the window.
    CloseByTitleBar();
    Click(WaitForWindow(TextIs("&Save"), "of the save question after the title bar's close"));
    EXPECT_EQ(WaitForEnd(program, 60), 0) << Log("program.log");
    const std::string saved = Read(file);
    EXPECT_NE(saved, original) << "Save did not write the smoothed document";
    EXPECT_NE(saved.find("<KRX_Data>"), std::string::npos);
}

// A map opened from a file and looked at makes its cursor spectrum and its
// colour maps; none of them was read from a file, and the map itself is
// unchanged: the title bar's close ends the program without a question.
TEST_F(UserSessionWorkTest, QuittingAfterLookingAtAMapAsksNothing) {
    EXPECT_TRUE(StartSession({Copy("map12x10.xml").string()}, "program.log"));
    const pid_t program = started.front();
    Click(WaitForWindow(Tab("Maps"), "of the Maps tab"));
    const auto red = [&](const ShownWindow& w) {
        return CountPixels(w, [](int r, int g, int b) { return r > 150 && g < 60 && b < 60; });
    };
    WaitForWindow([&](const ShownWindow& w) { return w.kind == "VQArea" && red(w) > 500; },
                  "of the map's image area");
    // The cursor spectrum's area shows its curve, drawn in brown.
    const auto brown = [&](const ShownWindow& w) {
        return CountPixels(w, [](int r, int g, int b) {
            return r >= 80 && r < 200 && g >= 30 && g < 110 && b < 70 && r - g > 30;
        });
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const ShownWindow& w : Windows())
                if (w.kind == "VQArea" && brown(w) > 100) return true;
            return false;
        },
        30))
        << "no cursor spectrum is drawn";
    Shot("work_map_before_quit");
    CloseByTitleBar();
    bool asked = false;
    int status = 0;
    const bool ended = WaitFor(
        [&] {
            asked = asked || Find(TextIs("Save changes to <")).has_value();
            return asked || ::waitpid(program, &status, WNOHANG) == program;
        },
        60);
    if (asked) Shot("work_map_quit_question");
    EXPECT_FALSE(asked) << "the quit asked to save a data made from the map";
    ASSERT_TRUE(ended && !asked) << Log("program.log");
    started.erase(std::remove(started.begin(), started.end(), program), started.end());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log("program.log");
}

// A document opened from a CSV file and saved natively counts as unchanged:
// closing it asks nothing.
TEST_F(UserSessionWorkTest, ASaveMarksTheDocumentClean) {
    const fs::path csv = scratch / "bands.csv";
    {
        std::ofstream out(csv);
        for (int i = 0; i < 400; ++i) {
            const double x = 100 + 2.5 * i;
            out << x << "," << 100 + 1000 * std::exp(-std::pow((x - 520) / 8, 2)) << "\n";
        }
    }
    const ShownWindow area = StartWith(csv);
    SaveThroughTheDialog("", scratch / "bands_native.k6s");
    Shot("work_saved");
    CloseAskingNothing(area, "the saved document");
    Shot("work_saved_closed");
}

// A document just read from its XML file is what the file holds: closing it
// asks nothing.
TEST_F(UserSessionWorkTest, AFileJustOpenedClosesWithoutAQuestion) {
    CloseAskingNothing(StartWith(Copy("bands.xml")), "the document just opened");
}

// Smoothing is undone by the Undo button and by Ctrl+Z and redone by Ctrl+Y:
// the area shows the data as it was before and after.
TEST_F(UserSessionWorkTest, SmoothingIsUndoneAndRedone) {
    const ShownWindow area = StartWith(Copy("bands.xml"));
    const std::string before = Pixels(area);
    Smooth();
    const std::string smoothed = WaitForChange(area, before, "smoothing did not change the curve");
    Shot("work_smoothed");
    Click(WaitForWindow(TipHas("Undo (Ctrl+Z)"), "of the Undo button"));
    WaitForPicture(area, before, "the Undo button did not bring the data back");
    Shot("work_undone");
    Key("ctrl+y");
    WaitForPicture(area, smoothed, "Ctrl+Y did not redo the smoothing");
    Key("ctrl+z");
    WaitForPicture(area, before, "Ctrl+Z did not undo the smoothing");
}

// Every row of the graph area's menu and of the Print and Copy drop-downs
// shows its text, and each runs its command ("Show in new Tab" adds a tab);
// resting the mouse on a row with a sub-menu opens the sub-menu.
TEST_F(UserSessionWorkTest, MenuRowsShowTheirTextAndRunTheirCommands) {
    const ShownWindow area = StartWith(Copy("bands.xml"));
    const auto openAreaMenu = [&] {
        ClickAt(area.CentreX(), area.CentreY(), 3);
        const ShownWindow first = WaitForWindow(TextIs("Show in new Tab"), "of the area's menu");
        // The place asked of the server is the latest the program gives: it
        // may still move or size the menu after it first lists it.
        ShownWindow popup = TopAround(first).value_or(first);
        const bool mapped = WaitFor(
            [&] {
                if (const auto row = Find(TextIs("Show in new Tab"))) popup = TopAround(*row).value_or(*row);
                return MappedAt(popup);
            },
            30);
        EXPECT_TRUE(mapped) << "the area's menu was not shown where it was placed (" << popup.width << "x"
                            << popup.height << "+" << popup.x << "+" << popup.y << "); the server shows:\n"
                            << X("xwininfo -root -children");
        return popup;
    };
    const ShownWindow menu = openAreaMenu();
    Shot("work_area_menu");
    std::vector<std::string> texts;
    const std::vector<ShownWindow> rows = RowsIn(menu);
    for (const ShownWindow& row : rows) {
        texts.push_back(row.text);
        if (row.width * 10 < menu.width * 6) continue;  // a part of a row
        // The colour row holds the colour list instead of a text.
        const bool colourRow =
            Find([&](const ShownWindow& w) {
                return w.kind == "combobox" && w.y >= row.y && w.y < row.y + row.height;
            }).has_value();
        if (row.text.empty() && row.tip.empty() && !colourRow)
            ADD_FAILURE() << "a row without a label at " << row.y;
    }
    for (const char* expected : {"Show in new Tab", "Rescale", "Initialize cursor", "Cursor",
                                 "Display mode", "Style", "Legend"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    CloseMenus();
    EXPECT_TRUE(Gone(TextIs("Show in new Tab")));

    // The cursor moved with the arrow keys comes back with "Initialize cursor".
    {
        const std::string resting = Pixels(area);
        ClickAt(area.CentreX(), area.CentreY());
        Key("Right Right Right Right Right Right Right Right");
        WaitForChange(area, resting, "the arrow keys did not move the cursor");
        openAreaMenu();
        Click(WaitForWindow(TextIs("Initialize cursor"), "Initialize cursor"));
        WaitForPicture(area, resting, "\"Initialize cursor\" did not bring the cursor back");
        CloseMenus();
    }

    // Zoomed into with the zoom tool, the area is shown whole again by "Rescale".
    {
        const std::string solid = Pixels(area);
        Click(WaitForWindow([](const ShownWindow& w) { return w.tip == "Zoom"; }, "of the zoom tool"));
        // The zoom tool draws the cursor dashed: the whole view with that tool.
        const std::string whole = WaitForChange(area, solid, "the zoom tool was not taken");
        const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
        // Inside the plot, a rectangle around the middle band.
        X("xdotool mousemove " + at(area.x + area.width * 45 / 100, area.CentreY() - 60) +
          " sleep 0.3 mousedown 1 sleep 0.3 mousemove " +
          at(area.x + area.width * 55 / 100, area.CentreY() - 20) + " sleep 0.3 mousemove " +
          at(area.x + area.width * 70 / 100, area.CentreY() + 40) + " sleep 0.3 mouseup 1");
        WaitForChange(area, whole, "a drag with the zoom tool did not zoom");
        Shot("work_area_zoomed");
        openAreaMenu();
        Click(WaitForWindow(TextIs("Rescale"), "Rescale"));
        WaitForPicture(area, whole, "\"Rescale\" did not show the whole spectrum again");
        CloseMenus();
    }

    // Row, and what running it must change.
    struct Row {
        const char* text;
        std::function<bool()> done;
    };
    const std::string shown = Pixels(area);
    // The data tabs, in the strip over the graph areas: the side panel's
    // tabs (whose shown page a click beside the pop-ups may change) do not
    // count.
    const auto tabs = [&] {
        size_t count = 0;
        for (const ShownWindow& w : Windows())
            count += w.kind == "tab" && w.x < area.x + area.width && w.y < area.y;
        return count;
    };
    const size_t tabsBefore = tabs();
    const Row table[] = {
        {"Legend", [&] { return Pixels(area) != shown; }},
        {"Display mode", [&] { return PicturePopupShown(); }},
        {"Style", [&] { return PicturePopupShown(); }},
        {"Cursor", [&] { return PicturePopupShown(); }},
        {"Show in new Tab", [&] { return tabs() > tabsBefore; }},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.text);
        openAreaMenu();
        Click(WaitForWindow(TextIs(row.text), row.text));
        EXPECT_TRUE(WaitFor(row.done, 30))
            << "\"" << row.text << "\" changed nothing; shown:\n" << Probe("windows");
        CloseMenus();
    }
    Shot("work_area_menu_ran");
    // Resting the mouse on a row with a sub-menu opens it (the cursor kinds).
    {
        openAreaMenu();
        const ShownWindow cursor = WaitForWindow(TextIs("Cursor"), "of the Cursor row");
        X("xdotool mousemove " + std::to_string(cursor.CentreX()) + " " +
          std::to_string(cursor.CentreY()));
        X("xdotool mousemove " + std::to_string(cursor.CentreX() + 2) + " " +
          std::to_string(cursor.CentreY()));
        EXPECT_TRUE(WaitFor([&] { return PicturePopupShown(); }, 30))
            << "hovering \"Cursor\" did not open its sub-menu";
        Shot("work_area_menu_hover");
        CloseMenus();
    }

    // The tool bar's drop-downs: each row is run in turn; a row with a mark
    // changes it (a choice among several marks the one run), a row with a
    // sub-menu opens it. "Print..." opens the print dialog (its own test).
    struct DropDown {
        const char* tip;
        std::vector<std::string> rows;
        std::vector<std::string> run;
        const char* picture;
    };
    const DropDown dropDowns[] = {
        {"Print active data", {"Report page", "Print..."}, {"Report page"}, "print"},
        {"Copy (Ctrl+C)",
         {"Data", "Picture", "Text with axis", "Text intensities", "Order x axis",
          "Comma decimal separator"},
         {"Text with axis", "Comma decimal separator", "Text intensities", "Order x axis", "Data",
          "Picture"},
         "copy"},
    };
    for (const DropDown& drop : dropDowns) {
        SCOPED_TRACE(drop.tip);
        const ShownWindow button = WaitForWindow(TipHas(drop.tip), drop.tip);
        OpenDropDown(button);
        for (const std::string& text : drop.rows) WaitForWindow(TextIs(text), text);
        Shot(std::string("work_drop_down_") + drop.picture);
        for (const std::string& text : drop.run) {
            SCOPED_TRACE(text);
            // Each row from a freshly opened drop-down: running a row rebuilds it.
            CloseMenus();
            OpenDropDown(button);
            const ShownWindow row = WaitForWindow(TextIs(text), text);
            if (text == "Picture") {
                Click(row);
                EXPECT_TRUE(WaitFor([&] { return Find(TextIs("Copy to file")).has_value(); }, 30))
                    << "\"Picture\" did not open its options";
                continue;
            }
            const auto markOf = [](const ShownWindow& w) {
                return ShownWindow{w.handle, w.kind, w.x, w.y, 20, w.height};
            };
            const std::string before = Pixels(markOf(row));
            Click(row);
            // Running it may close the drop-down: opened again once it is gone.
            auto opened = std::chrono::steady_clock::now();
            EXPECT_TRUE(WaitFor(
                [&] {
                    const std::optional<ShownWindow> now = Find(TextIs(text));
                    if (!now && std::chrono::steady_clock::now() - opened > std::chrono::seconds(1)) {
                        OpenDropDown(button);
                        opened = std::chrono::steady_clock::now();
                    }
                    return now && Pixels(markOf(*now)) != before;
                },
                30))
                << "\"" << text << "\" did not change its mark";
        }
        Shot(std::string("work_drop_down_") + drop.picture + "_ran");
        CloseMenus();
    }
}

// The save dialog keeps the file type last chosen: the next save offers it
// first. (The choice is kept with the file module's parameters, which are
// part of the user's settings tree: a new start begins with the native type.)
TEST_F(UserSessionWorkTest, TheSaveDialogOffersTheFileTypeLastChosen) {
    StartWith(Copy("bands.xml"));
    const auto offeredType = [&] {
        Click(WaitForWindow(TipHas("Save as data"), "of the save button"));
        WaitForWindow(Both(IsTop, TextIs("Save As")), "of the save dialog");
        const ShownWindow types =
            WaitForWindow(Both(Kind("QComboBox"), TextHas("(*.")), "of the file types");
        Key("Escape");
        EXPECT_TRUE(Gone(Both(IsTop, TextIs("Save As"))));
        return types.text;
    };
    EXPECT_EQ(offeredType().rfind("Kestrola", 0), 0u) << "a first save offers the native type";
    SaveThroughTheDialog("Text", scratch / "typed.txt");
    const std::string kept = offeredType();
    EXPECT_EQ(kept.rfind("Text", 0), 0u) << kept;
    SaveThroughTheDialog("XML", scratch / "typed.xml");
    EXPECT_EQ(offeredType().rfind("XML", 0), 0u);
}

// "Print..." in the Print button's drop-down shows the print dialog, which
// offers a PDF file; the graph and the report page print into it.
TEST_F(UserSessionWorkTest, TheGraphAndTheReportPagePrintToAPdfFileWithoutAPrinter) {
    if (!OnPath("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
    StartWith(Copy("bands.xml"));
    const ShownWindow print = WaitForWindow(TipHas("Print active data"), "of the Print button");
    const auto printTo = [&](const fs::path& pdf, const std::string& shot) {
        OpenDropDown(print);
        // The row's window spans the menu's width, beside the entries that
        // other modules add to it: its caption is at its left.
        const ShownWindow row = WaitForWindow(TextIs("Print..."), "of the Print... row");
        ClickAt(row.x + 30, row.y + row.height / 2);
        WaitForWindow(Both(IsTop, TextIs("Print")), "of the print dialog");
        WaitForWindow(TextHas("PDF"), "of the PDF choice in the print dialog");
        Shot(shot);
        // The field that holds the dialog's PDF file name: the report page
        // below has fields of its own.
        const ShownWindow output =
            WaitForWindow(Both(Kind("QLineEdit"), TextHas(".pdf")), "of the output file field");
        TypeIntoField(pdf.string(), &output, "Print");
        const auto printButton = [&] {
            return WaitForWindow(Both(Kind("QPushButton"), TextHas("Print")),
                                 "of the dialog's Print button");
        };
        Click(printButton());
        // A slow (sanitizer) build can take the click before the dialog
        // listens: click again while the dialog stays.
        for (int i = 0; i < 3 && !Gone(Both(IsTop, TextIs("Print")), 10); ++i) Click(printButton());
        EXPECT_TRUE(WaitFor([&] { return PdfPages(pdf) >= 1; }, 60)) << pdf << Log("program.log");
        // The drop-down closes once the print command returns, which a slow
        // (sanitizer) build does well after the file is written; a click
        // while it is still up would only close it.
        EXPECT_TRUE(Gone(TextIs("Print..."), 60)) << "the drop-down stayed up after the print";
    };
    printTo(scratch / "graph.pdf", "work_print_dialog");
    // With "Report page" ticked in the drop-down, the report page prints.
    OpenDropDown(print);
    Click(WaitForWindow(TextIs("Report page"), "of the Report page row"));
    WaitForWindow(Tab("Report"), "of the report page's tab");
    CloseMenus();
    printTo(scratch / "report.pdf", "work_print_report_dialog");
}

// The open dialog starts in the data folder, offers CSV files among the text
// files, and accepted with Enter answers once, also while Enter is held.
TEST_F(UserSessionWorkTest, TheOpenDialogStartsInTheDataFolderListsCsvAndAnswersEnterOnce) {
    StartWith(Copy("bands.xml"));
    const fs::path second = scratch / "second.xml";
    fs::copy_file(Data("bands.xml"), second);
    const size_t before = Windows().size();
    const auto openDialog = Both(IsTop, TextIs("Open"));
    Click(WaitForWindow(TipHas("Open file"), "of the open button"));
    WaitForWindow(openDialog, "of the open dialog");
    // A first start opens the dialog in the data folder; its text type lists CSV files.
    WaitForWindow(Both(Kind("QComboBox"), TextHas("My Spectra")), "of the data folder in Look in");
    ChooseFileType("Text", "*.csv");  // CSV files among the text files
    Shot("work_open_dialog");
    Key("alt+n");
    TypeIntoField(second.string());
    // Enter held as a hand holds it: past the server's repeat delay, so that
    // its repeats reach the main window once the dialog has closed.
    X("xdotool keydown Return sleep 1.5 keyup Return");
    EXPECT_TRUE(Gone(openDialog));
    // The second spectrum gets its button in the area's column of data.
    EXPECT_TRUE(WaitFor([&] { return Windows().size() > before; }, 30))
        << "the chosen file was not opened";
    EXPECT_FALSE(Find(openDialog).has_value()) << "the dialog came again";
    Shot("work_opened");
}

// Saved as native, XML and text files and opened again, the spectrum's
// values are those it had.
TEST_F(UserSessionWorkTest, SavedInEachFormatAndOpenedAgainTheValuesAreEqual) {
    const std::string shown = CurvePart(StartWith(Copy("bands.xml")));
    struct Format {
        const char* type;  // the first letters of the dialog's file type
        const char* file;
    };
    // The dialog starts with the native type, then with the one used last.
    const Format formats[] = {
        {"", "as_native.k6s"}, {"XML", "as_xml.xml"}, {"Text", "as_text.txt"}};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.file);
        SaveThroughTheDialog(format.type, scratch / format.file);
    }
    // Each opened alone in a program of its own: the same curve in the same place.
    for (const Format& format : formats) {
        SCOPED_TRACE(format.file);
        for (pid_t pid : started) ::kill(pid, SIGTERM);
        for (pid_t pid : started) Reap(pid);
        started.clear();
        const ShownWindow again = StartWith(scratch / format.file);
        EXPECT_TRUE(WaitFor([&] { return CurvePart(again) == shown; }, 30))
            << "opened again, " << format.file << " shows another curve";
        Shot(std::string("work_reopened_") + fs::path(format.file).stem().string());
    }
}
