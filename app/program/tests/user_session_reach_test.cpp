// The assembled program as a user meets it, driven through its real windows
// on an X display of its own: start files and failed opens, what the main
// window's tabs reach (the script editor, the multivariate tools, the File
// tab's browser), fitting with the default peak shape, the status bar and
// the settings kept from one run to the next, web access in a real browser.
// Each step keeps a screenshot under the build folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

class UserSessionReachTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-reach", 200); }

    // The error box that names the file and says why, then closed with OK.
    void ExpectErrorBoxAndClose(const fs::path& file, const std::string& why,
                                const std::string& shot, int seconds = 30) {
        const ShownWindow message =
            WaitForWindow(Both(TextHas(file.string()), TextHas(why)),
                          "saying \"" + why + "\" about " + file.string(), seconds);
        Shot(shot);
        const ShownWindow ok = WaitForWindow(TextIs("OK"), "OK of the message box");
        Click(ok);
        EXPECT_TRUE(Gone(TextHas(file.string()))) << "the message box stays after OK";
        EXPECT_FALSE(message.text.empty());
    }
};

}  // namespace

// Started with a spectrum, the main window shows it in the spectrum area with
// its axes: the curve's blue and the dark text of the scales.
TEST_F(UserSessionReachTest, StartWithASpectrumShowsItWithItsAxes) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    WaitForWindow(Kind("VQArea"), "of the spectrum area");
    // The areas are found afresh on each look: on a loaded machine the first
    // one listed can still be at the place of an earlier layout.
    size_t curve = 0, text = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const ShownWindow& area : Windows()) {
                if (area.kind != "VQArea") continue;
                curve = CountPixels(area, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; });
                text = CountPixels(area, [](int r, int g, int b) { return r < 70 && g < 70 && b < 70; });
                if (curve > 300 && text > 300) return true;
            }
            return false;
        },
        30))
        << "curve pixels " << curve << ", scale text pixels " << text << "; shown:\n"
        << Probe("windows");
    Shot("reach_start_spectrum");
}

// A start file that cannot be opened, and files handed on by later starts,
// each give a message naming the file and the reason, and the log names it.
TEST_F(UserSessionReachTest, FailedOpensSayWhichFileAndWhy) {
    const fs::path damaged = WriteFile("damaged.k6s", RandomBytes(3000, 7));
    // The message comes before the main window is shown.
    StartProgram({damaged.string()}, "program.log");
    ExpectErrorBoxAndClose(damaged, "not a data file", "reach_damaged_start", 90);
    ASSERT_TRUE(WaitFor([&] { return MainShown().has_value(); }, 30)) << Log("program.log");
    const struct {
        fs::path file;
        const char* why;
    } handedOn[] = {
        {WriteFile("empty.k6s", ""), "empty"},
        {scratch / "missing.k6s", "no such file"},
    };
    for (const auto& each : handedOn) {
        SCOPED_TRACE(each.file.string());
        ASSERT_TRUE(HandOn({each.file.string()}));
        ExpectErrorBoxAndClose(each.file, each.why, "reach_damaged_" + each.file.stem().string());
    }
    // A damaged XML file gives the same box and goes to the error list too,
    // which names it and the reason.
    const fs::path xml = WriteFile("broken.xml", "<?xml version=\"1.0\"?><KRX_Data><KRX_Tree");
    ASSERT_TRUE(HandOn({xml.string()}));
    ExpectErrorBoxAndClose(xml, "well-formed", "reach_damaged_xml");
    WaitForWindow(TextHas("XML Reader"), "of the error in the status bar");
    Click(WaitForWindow(TipHas("Error and warning list"), "of the error list button"));
    WaitForWindow(Both(Kind("listbox"), Both(TextHas(xml.string()), TextHas("well-formed"))),
                  "of the error list naming the XML file and the reason");
    Shot("reach_damaged_xml_error_list");
    const std::string log = Log("program.log");
    for (const char* name : {"damaged.k6s", "empty.k6s", "missing.k6s", "broken.xml"})
        EXPECT_NE(log.find(name), std::string::npos) << "the log does not name " << name << ":\n"
                                                    << log;
}

// "Use script customization" on the View tab puts the Script tab in the main
// window; in its editor a typed line with Kestrola.GetValue runs (after the
// save the run asks for) and the script's MsgBox is a real message box.
TEST_F(UserSessionReachTest, ScriptCustomizationReachesTheEditorWhoseScriptRuns) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    EXPECT_FALSE(Find(Tab("Script")).has_value()) << "a Script tab before the setting";
    const ShownWindow editor = OpenScriptEditor();
    Type("r = Kestrola.GetValue(0, \"KestrolaPath\", p)");
    Key("Return");
    Type("MsgBox \"Path: \" & p");
    Shot("reach_script_editor");
    const fs::path script = scratch / "first.vbs";
    RunNewScript(editor, script);
    const std::string stage = fs::path(KESTROLA_STAGE_DIR).string();
    WaitForWindow(TextHas("Path: " + stage), "of the script's MsgBox with the program's folder");
    Shot("reach_script_msgbox");
    EXPECT_TRUE(fs::exists(script));
    Click(WaitForWindow(TextIs("OK"), "of the MsgBox's OK"));
    EXPECT_TRUE(Gone(TextHas("Path: " + stage)));
}

// The configuration browser is reached from a script of the running program:
// its current-configuration display shows the Installed Components dialog
// with the staged components, and OK closes it.
TEST_F(UserSessionReachTest, AScriptShowsTheInstalledComponentsOfTheConfigurationBrowser) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const ShownWindow editor = OpenScriptEditor();
    Type("Set b = CreateObject(\"QVConfigBrowserComponent.QVConfigBrowerInterface\")");
    Key("Return");
    Type("b.DisplayCurrentConfiguration");
    RunNewScript(editor, scratch / "browser.vbs");
    const ShownWindow components =
        WaitForWindow(TextIs("Installed Components"), "of the Installed Components dialog");
    WaitForWindow(Both(TextIs("QV Components"), Inside(components)), "of its component list");
    Shot("reach_installed_components");
    Click(WaitForWindow(Both(TextIs("OK"), Inside(components)), "of the dialog's OK"));
    EXPECT_TRUE(Gone(TextIs("Installed Components")));
}

// The CCD detector's configuration dialog, reached from a script: the
// component created by ProgID, emulated, then asked to configure itself.
TEST_F(UserSessionReachTest, AScriptShowsTheConfigurationDialogOfAnEmulatedCcd) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const ShownWindow editor = OpenScriptEditor();
    Type("Set c = CreateObject(\"QVCCD.QVMCD\")");
    Key("Return");
    Type("c.Initialize , True");
    Key("Return");
    Type("c.Configure");
    RunNewScript(editor, scratch / "ccd.vbs");
    const ShownWindow dialog =
        WaitForWindow(TextHas("CCD Configuration Dialog"), "of the CCD configuration dialog");
    WaitForWindow(Both(TextIs("***Emulating Hardware***"), Inside(dialog)), "of its emulation notice");
    Shot("reach_ccd_configuration");
    Click(WaitForWindow(Both(TextIs("Cancel"), Inside(dialog)), "of the dialog's Cancel"));
    EXPECT_TRUE(Gone(TextHas("CCD Configuration Dialog")));
}

// A script reaches the monochromator component by its ProgID and opens its
// configuration dialog; Cancel closes it.
TEST_F(UserSessionReachTest, AScriptShowsTheMonochromatorConfiguration) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const ShownWindow editor = OpenScriptEditor();
    Type("Set m = CreateObject(\"QVMono.Monochromator\")");
    Key("Return");
    Type("m.Configure");
    RunNewScript(editor, scratch / "mono.vbs");
    const ShownWindow config =
        WaitForWindow(TextIs("Configure [A Mono]"), "of the monochromator's configuration");
    WaitForWindow(Both(TextIs("Parity:"), Inside(config)), "of its serial settings");
    Shot("reach_mono_configuration");
    Click(WaitForWindow(Both(TextIs("Cancel"), Inside(config)), "of the dialog's Cancel"));
    EXPECT_TRUE(Gone(TextIs("Configure [A Mono]")));
}

// The main window's size and place and the frames a user unfolded are as
// they were after a restart: written at shutdown because they changed, and
// read at the next start.
TEST_F(UserSessionReachTest, ARestartKeepsTheWindowsPlaceAndTheUnfoldedFrames) {
    ASSERT_TRUE(StartSession({}, "first.log"));
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    // As a window manager would on a drag of the border and the title bar.
    X("xdotool windowsize " + window + " 900 650 windowmove " + window + " 60 40");
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto main = MainShown();
            return main && main->x == 60 && main->y == 40 && main->width == 900;
        },
        30))
        << Probe("windows");
    Click(WaitForWindow(Tab("View"), "of the View tab"));
    Unfold("Kestrola options");
    Shot("reach_restart_before");
    ASSERT_TRUE(Quit(started.back()));

    ASSERT_TRUE(StartSession({}, "second.log"));
    std::optional<ShownWindow> main;
    EXPECT_TRUE(WaitFor(
        [&] {
            main = MainShown();
            return main && main->x == 60 && main->y == 40 && main->width == 900 &&
                   main->height == 650;
        },
        30))
        << "the main window is at " << (main ? main->x : -1) << "," << (main ? main->y : -1)
        << " size " << (main ? main->width : -1) << "x" << (main ? main->height : -1);
    Click(WaitForWindow(Tab("View"), "of the View tab"));
    const ShownWindow options = WaitForWindow(
        Both(Kind("VQFrame"), TextIs("Kestrola options")), "of the frame \"Kestrola options\"");
    EXPECT_GT(options.height, kFoldedHeight) << "the unfolded frame is folded again";
    Shot("reach_restart_after");
}

// One version everywhere: the title's "Kestrola 6" and the help button's tip
// come from the staged Version.txt, a version after the 6.2 and 6.3 whose
// settings the program takes over (the tip said 6.0.0). Help without help
// pages installed says so in its window instead of showing an empty one.
TEST_F(UserSessionReachTest, OneVersionAndHelpWithoutPagesSaysSo) {
    std::ifstream versionFile(fs::path(KESTROLA_STAGE_DIR) / "Version.txt");
    int major = 0, minor = 0, build = 0;
    ASSERT_TRUE(versionFile >> major >> minor >> build) << "no Version.txt is staged";
    EXPECT_EQ(major, 6);
    EXPECT_GT(minor, 3) << "the program would be older than the settings it updates";
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    EXPECT_NE(std::string(kTitle).find("Kestrola " + std::to_string(major) + " "),
              std::string::npos);
    const ShownWindow help = WaitForWindow(TipHas("Version "), "of the help button");
    EXPECT_EQ(help.tip, "Version " + std::to_string(major) + "." + std::to_string(minor) + "." +
                            std::to_string(build));
    Click(help);
    WaitForWindow(TextHas("is not installed"), "of the help window saying it has no page");
    Shot("reach_help_without_pages");
}

// The fold box at the left of a frame's title row leaves the title's first
// letter clear: no title text in the few pixels right of the box.
TEST_F(UserSessionReachTest, FoldBoxesLeaveTheFrameTitlesClear) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    Click(WaitForWindow(Tab("View"), "of the View tab"));
    WaitForWindow(Both(Kind("VQFrame"), TextIs("Scales")), "of the frame \"Scales\"");
    Shot("reach_fold_boxes");
    const std::vector<ShownWindow> shown = Windows();
    int checked = 0;
    for (const ShownWindow& frame : shown) {
        if (frame.kind != "VQFrame" || frame.text.empty()) continue;
        for (const ShownWindow& box : shown) {
            const bool fold = box.kind == "button" && box.width == box.height &&
                              box.width < 20 && box.x >= frame.x && box.x < frame.x + 8 &&
                              box.y >= frame.y && box.y < frame.y + 10;
            if (!fold) continue;
            ShownWindow strip = box;
            strip.x = box.x + box.width;
            strip.width = 2;
            const size_t text = CountPixels(
                strip, [](int r, int g, int b) { return r < 120 && g < 150 && b < 180; });
            EXPECT_EQ(text, 0u) << "the fold box covers the start of \"" << frame.text << "\"";
            ++checked;
        }
    }
    EXPECT_GE(checked, 5) << "too few folded frames were found to look at";
}

// The map tab's "CLS" frame has its fold box: a click unfolds it and shows
// its sections. With the map opened from the command line (its tab never
// shown), "Creation" works on it: PCA and k-means each make their loadings,
// drawn in the frame's model area. The Analysis tab says what fills it.
TEST_F(UserSessionReachTest, TheMapTabsClsFrameMakesPcaAndKMeansModelsOfAStartMap) {
    ASSERT_TRUE(StartSession({Data("map12x10.xml").string()}, "program.log"));
    Click(WaitForWindow(Tab("Analysis"), "of the Analysis tab"));
    WaitForWindow(TextHas("multivariate analysis module"), "of the Analysis tab's note");
    Shot("reach_analysis_tab");
    Click(WaitForWindow(Tab("Map"), "of the Map tab"));
    const ShownWindow cls = Unfold("CLS");
    WaitForWindow(Both(Kind("VQFrame"), Both(TextIs("Creation"), Inside(cls))),
                  "of the CLS frame's \"Creation\" section");
    Unfold("Creation", cls.y + 1);
    const ShownWindow models = WaitForWindow(
        [](const ShownWindow& w) { return w.kind == "VQArea" && w.x > 400; }, "of the model area");
    const auto coloured = [&] {
        return CountPixels(models, [](int r, int g, int b) {
            return std::max({r, g, b}) - std::min({r, g, b}) > 120;
        });
    };
    EXPECT_LT(coloured(), 20u) << "loadings before any were made";
    // Method rows in list order: 1 PCA, 4 K-means clustering.
    const struct {
        int row;
        const char* method;
    } methods[] = {{1, "PCA"}, {4, "K-means clustering"}};
    std::string before = Pixels(models);
    for (const auto& each : methods) {
        SCOPED_TRACE(each.method);
        const ShownWindow method = WaitForWindow(
            [&](const ShownWindow& w) { return w.kind == "combobox" && w.y > cls.y; },
            "of the method box");
        Click(method);
        const ShownWindow list =
            WaitForWindow(Both(Kind("QComboBoxPrivateContainer"), [](const ShownWindow& w) {
                              return w.top;
                          }), "of the open method list");
        ClickAt(list.CentreX(), list.y + list.height * (2 * each.row + 1) / 12);
        WaitForWindow(Both(Kind("combobox"), TextIs(each.method)), each.method);
        Click(WaitForWindow(TipHas("Create new loadings"), "of the Create button"));
        std::string now;
        EXPECT_TRUE(WaitFor([&] { return coloured() > 100 && (now = Pixels(models)) != before; }, 60))
            << "no new loadings are drawn; log:\n" << Log("program.log");
        before = now;
        Shot(std::string("reach_map_cls_") + (each.row == 1 ? "pca" : "kmeans"));
    }
}

// A map opened from the command line names its image's axes in micrometres.
// A click into the image sets the cursor there; the status bar's cursor panes
// then take the image area's axis titles as their tips, composed as the area
// draws them beside its axes.
TEST_F(UserSessionReachTest, AStartMapsImageAxesAreInMicrometres) {
    ASSERT_TRUE(StartSession({Data("map12x10.xml").string()}, "program.log"));
    Click(WaitForWindow(Tab("Maps"), "of the Maps tab"));
    const auto red = [&](const ShownWindow& w) {
        return CountPixels(w, [](int r, int g, int b) { return r > 150 && g < 60 && b < 60; });
    };
    const ShownWindow image =
        WaitForWindow([&](const ShownWindow& w) { return w.kind == "VQArea" && red(w) > 500; },
                      "of the map's image area");
    // The image lies in the area's right half, above the X axis.
    ClickAt(image.x + image.width * 3 / 4, image.y + image.height / 3);
    const auto paneTips = [&] {
        std::string tips;
        for (const ShownWindow& w : Windows())
            if (w.kind == "edit" && w.y > image.y + image.height) tips += "[" + w.tip + "]";
        return tips;
    };
    std::string tips;
    EXPECT_TRUE(WaitFor(
        [&] {
            tips = paneTips();
            return tips.find("[X (") != std::string::npos && tips.find("[Y (") != std::string::npos;
        },
        30))
        << "the cursor panes show no image axes: " << tips;
    EXPECT_TRUE(tips.find("[X (µm)]") != std::string::npos) << "the cursor panes' tips: " << tips;
    EXPECT_TRUE(tips.find("[Y (µm)]") != std::string::npos) << "the cursor panes' tips: " << tips;
    Shot("reach_map_axis_units");
}

// The Baseline frame's "Color" box shows the baseline's green when closed,
// and its open list shows the palette's colours, one row each.
TEST_F(UserSessionReachTest, TheBaselineColourBoxShowsItsColours) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    Click(WaitForWindow(Tab("Treat"), "of the Treat tab"));
    const ShownWindow frame = Unfold("Baseline correction");
    const ShownWindow label =
        WaitForWindow(Both(TextIs("Color"), Inside(frame)), "of the label \"Color\"");
    const ShownWindow box = WaitForWindow(
        [label](const ShownWindow& w) {
            return w.kind == "combobox" && w.x > label.x &&
                   std::abs(w.CentreY() - label.CentreY()) < 12;
        },
        "of the colour box right of \"Color\"");
    size_t green = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            green =
                CountPixels(box, [](int r, int g, int b) { return g > 120 && r < 60 && b < 60; });
            return green > 30;
        },
        30))
        << "the closed box shows " << green << " pixels of the baseline's green";
    Shot("reach_baseline_colour_box");
    Click(box);
    // The list opens below the box, or above it near the screen's foot.
    ShownWindow list = box;
    list.y = std::max(0, box.y - 260);
    list.height = 520;
    const struct {
        const char* name;
        bool (*test)(int, int, int);
    } colours[] = {
        {"red", [](int r, int g, int b) { return r > 220 && g < 40 && b < 40; }},
        {"green", [](int r, int g, int b) { return g > 220 && r < 40 && b < 40; }},
        {"blue", [](int r, int g, int b) { return b > 220 && r < 40 && g < 40; }},
    };
    for (const auto& colour : colours) {
        size_t count = 0;
        EXPECT_TRUE(WaitFor([&] { return (count = CountPixels(list, colour.test)) > 40; }, 30))
            << "the open list shows " << count << " " << colour.name << " pixels";
    }
    Shot("reach_baseline_colour_list");
    Key("Escape");
}

// The Baseline frame's "Fit" draws the fitted baseline in the area in its
// green, and "Sub" takes it off the curve: the spectrum is drawn anew, lower.
TEST_F(UserSessionReachTest, TheBaselineIsFittedAndSubtracted) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    const auto curve = [&] {
        return CountPixels(area, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; });
    };
    const auto green = [&] {
        return CountPixels(area, [](int r, int g, int b) { return g > 100 && r < 60 && b < 60; });
    };
    ASSERT_TRUE(WaitFor([&] { return curve() > 200; }, 30)) << "no curve is drawn";
    const size_t greenBefore = green();
    Click(WaitForWindow(Tab("Treat"), "of the Treat tab"));
    const ShownWindow frame = Unfold("Baseline correction");
    Click(WaitForWindow(Both(Kind("button"), Both(TextIs("Fit"), Inside(frame))),
                        "of the baseline's Fit button"));
    size_t fitted = 0;
    EXPECT_TRUE(WaitFor([&] { return (fitted = green()) > greenBefore + 100; }, 30))
        << "no baseline is drawn: " << fitted << " green pixels, " << greenBefore << " before";
    Shot("reach_baseline_fitted");
    const std::string before = Pixels(area);
    Click(WaitForWindow(Both(Kind("button"), Both(TextIs("Sub"), Inside(frame))),
                        "of the baseline's Sub button"));
    EXPECT_TRUE(WaitFor([&] { return Pixels(area) != before && curve() > 200; }, 30))
        << "subtracting the baseline changed nothing; log:\n"
        << Log("program.log");
    Shot("reach_baseline_subtracted");
}

// The colour row of the area's right-click menu shows the active curve's colour.
TEST_F(UserSessionReachTest, TheAreaMenusColourRowShowsTheCurvesColour) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    Click(area, 3);
    const ShownWindow box = WaitForWindow(Kind("combobox"), "of the menu's colour row");
    size_t blue = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            blue =
                CountPixels(box, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; });
            return blue > 30;
        },
        30))
        << "the colour row shows " << blue << " pixels of the curve's blue";
    Shot("reach_area_menu_colour_row");
    Key("Escape");
}

// Find and Fit with the shape the panel starts with: the Shape box names
// it, and the peak table shows each band's position, height and width, the
// positions within 0.1 cm-1 of the data's bands.
TEST_F(UserSessionReachTest, AFitWithTheStartingShapeShowsItAndThePeakTable) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    Click(WaitForWindow(Tab("Treat"), "of the Treat tab"));
    const ShownWindow peaks = Unfold("Peaks");
    WaitForWindow(Both(Kind("combobox"), Both(TextIs("Gauss()"), Inside(peaks))),
                  "of the Shape box naming the starting shape");
    Click(WaitForWindow(Both(TextIs("Find"), Inside(peaks)), "of the Find button"));
    Click(WaitForWindow(Both(TextIs("Fit"), Inside(peaks)), "of the Fit button"));
    const ShownWindow table = Unfold("Peak table", peaks.y + 1);
    for (const char* column : {"p", "a", "w"})
        WaitForWindow(Both(TextIs(column), Inside(table)), std::string("of the column ") + column);
    for (const double band : {520.0, 960.0, 1350.0, 1580.0}) {
        SCOPED_TRACE(band);
        WaitForNumberIn(table, band, 0.1, "of the fitted position in the peak table");
    }
    Shot("reach_fit_peak_table");
}

// The File tab's browser lists the data folder: a saved spectrum's check box
// closes its data (and the status bar's cursor numbers go with it) and opens
// it again, and the file dragged from the browser onto the graph area opens
// there.
TEST_F(UserSessionReachTest, TheBrowsersCheckBoxesAndDraggingOpenAndCloseFiles) {
    ASSERT_TRUE(StartSession({Data("bands.xml").string()}, "program.log"));
    const ShownWindow area = WaitForWindow(Kind("VQArea"), "of the spectrum area");
    const auto curve = [&] {
        return CountPixels(area, [](int r, int g, int b) { return b > 180 && r < 80 && g < 120; });
    };
    ASSERT_TRUE(WaitFor([&] { return curve() > 200; }, 30)) << "no curve is drawn";
    const fs::path saved = scratch / "home" / "Documents" / "My Spectra" / "bands.k6s";
    Click(WaitForWindow(TipHas("Save as data"), "of the save button"));
    WaitForWindow(Both(Kind("QFileDialog"), TextIs("Save As")), "of the save dialog");
    TypeIntoField(saved.string());
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved); }, 30)) << saved;
    Click(WaitForWindow(Tab("File"), "of the File tab"));
    const ShownWindow tree = WaitForWindow(Kind("QTreeWidget"), "of the browser tree");
    // The file is the folder's only entry: the tree's first row, its check
    // box after the tree's indentation, then its icon and label. The tree's
    // rows are no windows: the row is found by its label's dark pixels.
    const int boxX = tree.x + 30, rowY = tree.y + 9;
    const ShownWindow label{tree.handle, tree.kind, tree.x + 50, tree.y + 2, 60, 14};
    ASSERT_TRUE(WaitFor(
        [&] { return CountPixels(label, [](int r, int g, int b) { return r + g + b < 200; }) > 20; },
        30))
        << "the saved file is not listed";
    Shot("reach_browser_listed");
    // The status bar's cursor panes: the edits right of the error picture.
    const auto paneTexts = [&] {
        std::string texts;
        for (const ShownWindow& w : Windows())
            if (w.kind == "edit" && w.x > tree.x + tree.width / 2 && w.y > tree.y + tree.height)
                texts += w.text;
        return texts;
    };
    EXPECT_TRUE(WaitFor([&] { return !paneTexts().empty(); }, 30)) << "no cursor read-out";
    ClickAt(boxX, rowY);
    EXPECT_TRUE(WaitFor([&] { return curve() == 0; }, 30)) << "the check box did not close the data";
    EXPECT_TRUE(WaitFor([&] { return paneTexts().empty(); }, 30))
        << "the status bar keeps \"" << paneTexts() << "\" of the closed data";
    Shot("reach_browser_closed");
    ClickAt(boxX, rowY);
    EXPECT_TRUE(WaitFor([&] { return curve() > 200; }, 30)) << "the check box did not open the file";
    ClickAt(boxX, rowY);
    ASSERT_TRUE(WaitFor([&] { return curve() == 0; }, 30));
    // A drag as a hand makes it: pressed on the label, moved in steps.
    // Each move is a command of its own, so that the moves are not merged,
    // and the program answers the probe before the next one: a hand is
    // slower than a loaded program, and a release handled before the drag
    // began would drop nothing.
    const int fromX = label.x + 20;
    X("xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(rowY) + " mousedown 1");
    Windows();
    for (int step = 1; step <= 8; ++step) {
        const int x = fromX + (area.CentreX() - fromX) * step / 8;
        const int y = rowY + (area.CentreY() - rowY) * step / 8;
        X("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
        Windows();
    }
    X("xdotool mouseup 1");
    EXPECT_TRUE(WaitFor([&] { return curve() > 200; }, 30))
        << "the file dragged onto the area did not open";
    Shot("reach_browser_dragged");
}

// A script reaches the filter wheel and the laser by their ProgIDs in the
// program: the emulated wheel at position 3 shows its setup window with the
// filter there, and the script goes on while it is up, here until a step of
// the window's position moved the wheel to 4. The wheel's configure dialog
// and the laser's setup dialog are modal over it: Cancel closes each, and
// the setup window goes with the wheel at the script's end.
TEST_F(UserSessionReachTest, AScriptShowsTheFilterWheelAndLaserDialogs) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    const ShownWindow editor = OpenScriptEditor();
    for (const char* line :
         {"Set w = CreateObject(\"QVFilterWheel.QVFilterWheelInterface\")",
          "w.Initialize False, True, False", "w.SetFilterInfo 3, \"Green 532\", 532.6, 545",
          "w.SetIndexPosition 3", "w.Setup", "p = 3", "Do While p <> 4",
          "w.GetIndexPosition p", "Loop", "w.Configure",
          "Set l = CreateObject(\"QVLaser.QVLaserInterface\")", "l.Initialize False, True, False",
          "l.Setup"}) {
        Type(line);
        Key("Return");
    }
    RunNewScript(editor, scratch / "accessories.vbs");

    const ShownWindow setup = WaitForWindow(TextIs("Filter Wheel Setup"), "of the setup window");
    WaitForWindow(Both(TextIs("Max Wavelength"), Inside(setup)), "of its filter fields");
    Shot("filter_wheel_setup_dialog");
    // One step up on the position moves the wheel to 4, which has no filter;
    // the script goes on to the configure dialog then.
    Click(WaitForWindow(Both(Kind("QSpinBox"), Inside(setup)), "of its position"));
    Key("Up");

    // The modal dialogs lie over the setup window, which has fields and a
    // Cancel of its own: a dialog's own are those outside the window.
    const auto outsideSetup = [setup](const ShownWindow& w) { return !Inside(setup)(w); };
    const auto cancelOf = [&](const ShownWindow& dialog, const std::string& what) {
        return WaitForWindow(Both(Both(TextIs("Cancel"), Inside(dialog)), outsideSetup), what);
    };
    const ShownWindow configure =
        WaitForWindow(TextIs("Filter Wheel Configure"), "of the configure dialog");
    WaitForWindow(Both(TextIs("Extended Info:"), Inside(configure)), "of its filter settings");
    WaitForWindow(Both(Both(TextIs("None"), Inside(configure)), outsideSetup),
                  "of position 4's filter in the configure dialog");
    EXPECT_TRUE(Find(TextIs("Filter Wheel Setup")).has_value()) << "the setup window stays up";
    Shot("filter_wheel_configure_dialog");
    Click(cancelOf(configure, "of the configure dialog's Cancel"));

    const ShownWindow laser = WaitForWindow(TextIs("Laser"), "of the laser dialog");
    WaitForWindow(Both(TextIs("BaudRate:"), Inside(laser)), "of its serial settings");
    Shot("laser_setup_dialog");
    Click(cancelOf(laser, "of the laser dialog's Cancel"));
    EXPECT_TRUE(Gone(TextIs("Laser")));
    EXPECT_TRUE(Gone(TextIs("Filter Wheel Setup"))) << "the script's end closes the setup window";
}

// The device configuration wizard is reached from a script of the running
// program through its COM class: a preset accessory session shows the
// sub-type dialog and the filter wheel's sheet, whose Finish stores the
// wheel; a second session's type dialog ends with Cancel and Yes.
TEST_F(UserSessionReachTest, AScriptRunsTheDeviceConfigurationWizard) {
    ASSERT_TRUE(StartSession({}, "program.log"));
    const ShownWindow editor = OpenScriptEditor();
    for (const char* line : {"Set w = CreateObject(\"QVDeviceConfig.QVDevConfigInterface\")",
                             "w.WhichDevice = 3", "w.QA", "w.QA"}) {
        Type(line);
        Key("Return");
    }
    RunNewScript(editor, scratch / "wizard.vbs");

    const ShownWindow subType =
        WaitForWindow(Both(Kind("QListWidget"), [](const ShownWindow& w) { return w.width > 100; }),
                      "of the sub-type list");
    WaitForWindow(TextHas("Choose device sub-type"), "of the sub-type dialog's header");
    Shot("wizard_dev_subtype_dialog");
    (void)subType;
    Click(WaitForWindow(TextHas("Next >"), "of the sub-type dialog's Next"));
    // A new wheel has no stored key yet, which is no configuration error:
    // the communication page comes without a "Device Not found" box.
    WaitForWindow(TextIs("Special Types"), "of the communication page");
    EXPECT_FALSE(Find(TextHas("Device Not found in configuration")).has_value())
        << Probe("windows");
    Shot("wizard_comm_params_page");
    for (const char* page : {"Device Display Name", "Filter Wheel Type"}) {
        Click(WaitForWindow(TextHas("Next >"), "of the sheet's Next"));
        WaitForWindow(TextIs(page), std::string("of the page with \"") + page + "\"");
    }
    Shot("wizard_fw_info_page");
    Click(WaitForWindow(TextHas("Next >"), "of the sheet's Next"));
    WaitForWindow(TextIs("Validate Hardware"), "of the summary page");
    Shot("wizard_summary_page");
    Click(WaitForWindow(TextHas("Finish"), "of the sheet's Finish"));

    WaitForWindow(TextHas("Choose device type"), "of the second session's type dialog");
    Shot("wizard_dev_type_dialog");
    Click(WaitForWindow(TextIs("Cancel"), "of the type dialog's Cancel"));
    WaitForWindow(TextHas("This will end the device configuration session."), "of the question");
    Click(WaitForWindow(TextIs("Yes"), "of Yes"));
    EXPECT_TRUE(Gone(TextHas("Choose device type")));
}
