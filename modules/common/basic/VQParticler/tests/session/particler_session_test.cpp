// The staged program as a new user meets the particle analysis: a picture of
// particles opened from its file, "Send to Grainseek" from its area's menu,
// the particle page among the main tabs with its views, the finder's
// automatic threshold from the histogram panel, and the particles counted in
// the distribution view. Screenshots go to the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <set>
#include <sstream>

#include "app/program/tests/document_session_support.h"
#include "modules/common/custom/VQGrainseek/tests/session/particle_picture.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

// The particle picture, titled "Picture" and of no type.
void PutPicture(const CVQVar& data) {
    grainseek_testing::PutParticlePicture(data);
    data["Title"] = u"Picture";
}

class ParticlerSession : public DocumentSessionFixture {
protected:
    void SetUp() override {
        StartDisplay("kestrola-particler", 640);
        // The area menus' steps in the log a failure prints.
        environment.push_back("KESTROLA_LOG=debug");
    }
    // The area's menu entry: a loaded machine may drop the first right click.
    ShownWindow MenuEntry(const ShownWindow& area, const std::string& text) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Click(area, 3);
            if (WaitFor([&] { return Find(TextIs(text)).has_value(); }, 20)) break;
            X("xdotool key Escape");
        }
        if (!Find(TextIs(text))) ADD_FAILURE() << "no \"" << text << "\"; log:\n" << Log("program.log");
        return WaitForWindow(TextIs(text), "of the menu entry", 10);
    }
};

TEST_F(ParticlerSession, APictureSentToTheFinderFillsTheParticlePage) {
    ASSERT_TRUE(StartSessionOnDocument("picture.k6gs", PutPicture));
    Click(WaitForWindow(Both(Kind("tab"), TextHas("ictur")), "of the picture's tab", 60));
    const ShownWindow area = DarkImageArea();
    const ShownWindow entry = MenuEntry(area, "Send to Grainseek");
    Shot("particler_menu");
    Click(entry);
    const WindowTest pageTab = [](const ShownWindow& w) { return w.text.rfind("Grains", 0) == 0; };
    Click(StripTab(pageTab, false, "of the particle page", 60));
    // The page's views: the particle image, the spectra, the distribution with its statistics.
    for (const char* title : {"Image", "All spectra", "Particle spectrum", "Count", "Median"})
        WaitForWindow(TextIs(title), std::string("of \"") + title + "\"", 30);
    WaitForWindow(TextHas("Differential Distribution"), "of the distribution view", 30);
    Shot("particler_page");
    // The finder's automatic threshold takes the valley of the histogram panel: particles.
    Click(SidePanelTab("Grainseek", 30));
    Unfold("Thresholds");
    const ShownWindow automatic = WaitForWindow(TextIs("Auto threshold"), "of the automatic threshold", 30);
    ClickAt(automatic.x + 6, automatic.CentreY());
    WaitFor([&] { return false; }, 3);  // the finder segments on its background pass
    Shot("particler_finder");
    Click(StripTab(pageTab, false, "of the particle page", 30));
    // The distribution view counts the particles the finder found.
    EXPECT_TRUE(WaitFor([&] {
        for (const ShownWindow& w : Windows())
            if (w.kind == "edit" && !w.text.empty() && w.text != "0" && w.text != "10" && w.y > 400 && w.y < 470 && w.x < 160)
                return true;
        return false;
    }, 60)) << "no particle count";
    Shot("particler_counted");
    // On a larger window the whole page: the marked particles, the
    // distribution chart and the "Results" section's commands.
    ASSERT_TRUE(ResizeMainWindow(1270, 880));
    WaitFor([&] { return false; }, 3);  // the page lays itself out again
    Shot("particler_wide");
    // The "Results" table shows its first rows: "row(particle)" labels
    // numbered from 1, each naming one of the 12 particles.
    const auto rowsShown = [&](std::set<int>* particles = nullptr) {
        std::set<int> out;
        for (const ShownWindow& w : Windows()) {
            int row = 0, particle = 0;
            if (w.kind == "static" && !w.text.empty() && w.text.back() == ')' &&
                std::sscanf(w.text.c_str(), "%d(%d)", &row, &particle) == 2) {
                out.insert(row);
                if (particles) particles->insert(particle);
            }
        }
        return out;
    };
    std::set<int> shownParticles;
    const std::set<int> shownRows = rowsShown(&shownParticles);
    EXPECT_GE(shownRows.size(), 3u) << "no result rows shown";
    if (!shownRows.empty()) {
        EXPECT_EQ(*shownRows.begin(), 1);
        EXPECT_EQ(*shownRows.rbegin(), static_cast<int>(shownRows.size()));
        EXPECT_LE(*shownRows.rbegin(), 12);
        EXPECT_EQ(shownParticles.size(), shownRows.size());
        EXPECT_GE(*shownParticles.begin(), 1);
        EXPECT_LE(*shownParticles.rbegin(), 12);
    }
    // A column border dragged 40 px to the right from the gap between two
    // header cells (the table's own window): a guide line over the table
    // follows the mouse, and on the release the column is 40 px wider.
    const auto header = [&](const char* text) {
        std::optional<ShownWindow> found;
        for (const ShownWindow& w : Windows())
            if (w.kind == "static" && w.text == text && w.y > 400) found = w;
        return found;
    };
    const auto guide = [&] {
        std::optional<ShownWindow> found;
        for (const ShownWindow& w : Windows())
            if (w.kind == "VQParticlerGuide") found = w;
        return found;
    };
    const std::optional<ShownWindow> yPos = header("Y pos");
    ASSERT_TRUE(yPos.has_value());
    const int borderY = yPos->CentreY();
    const int pressX = yPos->x - 1;
    X("xdotool mousemove " + std::to_string(pressX) + " " + std::to_string(borderY) + " mousedown 1");
    for (int step = 10; step <= 40; step += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        X("xdotool mousemove " + std::to_string(pressX + step) + " " + std::to_string(borderY));
    }
    EXPECT_TRUE(WaitFor([&] {
        const std::optional<ShownWindow> line = guide();
        return line && std::abs(line->x - (pressX + 40)) <= 2 && line->width <= 2 && line->height > 100;
    }, 20)) << "no guide line at the mouse";
    Shot("particler_column_drag");
    X("xdotool mouseup 1");
    EXPECT_TRUE(WaitFor([&] {
        const std::optional<ShownWindow> now = header("Y pos");
        return !guide() && now && std::abs(now->x - (yPos->x + 40)) <= 3;
    }, 30)) << "the \"Y pos\" column at " << (header("Y pos") ? header("Y pos")->x : -1) << ", was at " << yPos->x;
    // The scroll column beside the table: each press on its down arrow
    // moves the rows by one until the last particle is in the last row (the
    // bar then stands at its end); the rows past the first visible ones come
    // into the table.
    const auto tableBar = [&](bool vertical) {
        std::optional<ShownWindow> found;
        for (const ShownWindow& w : Windows())
            if (w.kind == "QScrollBar" && w.x > 440 && w.y > 400 && (vertical ? w.height > 4 * w.width : w.width > 4 * w.height))
                found = w;
        return found;
    };
    const std::optional<ShownWindow> rowsBar = tableBar(true);
    ASSERT_TRUE(rowsBar.has_value()) << "no scroll column beside the table";
    const auto firstRow = [&] {
        const std::set<int> rows = rowsShown();
        return rows.empty() ? 0 : *rows.begin();
    };
    ClickAt(rowsBar->CentreX(), rowsBar->y + rowsBar->height - rowsBar->width / 2);
    EXPECT_TRUE(WaitFor([&] { return firstRow() == 2; }, 30)) << "first row " << firstRow() << " after a line down";
    Shot("particler_table_scrolled");
    // One press at a time, each after the rows answered the last (presses
    // faster than the passes that read them would merge).
    const int visible = static_cast<int>(shownRows.size());
    for (int press = 0; press < 12 && firstRow() < 13 - visible; ++press) {
        const int before = firstRow();
        ClickAt(rowsBar->CentreX(), rowsBar->y + rowsBar->height - rowsBar->width / 2);
        EXPECT_TRUE(WaitFor([&] { return firstRow() == before + 1; }, 30)) << "first row " << firstRow() << " after " << before;
    }
    EXPECT_EQ(firstRow(), 13 - visible);
    // A press with the last particle in the last row moves nothing.
    ClickAt(rowsBar->CentreX(), rowsBar->y + rowsBar->height - rowsBar->width / 2);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(firstRow(), 13 - visible);
    EXPECT_EQ(*rowsShown().rbegin(), 12);
    Shot("particler_table_end");
    ClickAt(rowsBar->CentreX(), rowsBar->y + rowsBar->width / 2);
    EXPECT_TRUE(WaitFor([&] { return firstRow() == 12 - visible; }, 30)) << "first row " << firstRow() << " after a line up";
    // The table frame's horizontal bar: its right arrow moves the table by
    // one whole column, the next column then starts at the frame's edge.
    const std::optional<ShownWindow> columnsBar = tableBar(false), include = header("Include"), cls = header("Class");
    ASSERT_TRUE(columnsBar && include && cls) << "no table frame bar or headers";
    ClickAt(columnsBar->x + columnsBar->width - columnsBar->height / 2, columnsBar->CentreY());
    EXPECT_TRUE(WaitFor([&] {
        const std::optional<ShownWindow> now = header("Class");
        return now && std::abs(now->x - include->x) <= 2;
    }, 30)) << "the \"Class\" column at " << (header("Class") ? header("Class")->x : -1) << ", \"Include\" was at " << include->x;
    Shot("particler_table_snapped");
    // "Save" writes the table through the file dialog; opened back (in the
    // order it was shown, so the particles renumbered) and saved again it
    // gives the same values.
    const auto through = [&](const char* tip, const fs::path& target) {
        Click(WaitForWindow(TipHas(tip), std::string("of \"") + tip + "\"", 30));
        const ShownWindow dialog = WaitForWindow(Kind("QFileDialog"), "of the file dialog", 30);
        Click(WaitForWindow(Both(Kind("QLineEdit"), Inside(dialog)), "of the dialog's file name"));
        TypeIntoField(target.string());
        Key("Return");
    };
    const fs::path saved = scratch / "particles.txt", again = scratch / "again.txt";
    through("Save statistics", saved);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 30)) << "no saved table";
    std::ifstream lines(saved);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) rows += !line.empty() && line != "\r";
    EXPECT_EQ(rows, 1 + 12);  // the header and one line per particle
    through("Open statistics", saved);
    WaitFor([&] { return false; }, 2);
    through("Save statistics", again);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(again) && fs::file_size(again) > 0; }, 30)) << "no second table";
    const auto values = [](const fs::path& table) {
        std::ifstream in(table, std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find('\t') + 1));
        return out;
    };
    EXPECT_EQ(values(again), values(saved));

    // The distribution view's statistics block, every row of it.
    for (const char* text : {"Correction for clipped particles", "Bin", "Mean", "StDev", "Corrected count"})
        WaitForWindow(TextIs(text), std::string("of \"") + text + "\"", 30);
    const auto countOf = [&](const WindowTest& test) {
        int n = 0;
        for (const ShownWindow& w : Windows()) n += test(w) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(countOf(TextIs("percentile")), 3);
    // (The particle spectrum's area, with its correction button, stays hidden:
    // the picture has no spectra for the selected particle.)
    // Each of the five views can be maximised; the one maximised shows alone
    // until it is restored.
    EXPECT_EQ(countOf(TipHas("Maximize window")), 5);
    Click(WaitForWindow(TipHas("Maximize window"), "of a view's maximise button", 30));
    EXPECT_TRUE(WaitFor([&] { return countOf(TipHas("Restore window")) == 1 && countOf(TipHas("Maximize window")) == 0; }, 30))
        << "no single view after the maximise";
    Shot("particler_maximised");
    Click(WaitForWindow(TipHas("Restore window"), "of the restore button", 30));
    EXPECT_TRUE(WaitFor([&] { return countOf(TipHas("Maximize window")) == 5; }, 30)) << "the views not back";

    std::ofstream(fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "particler_windows.txt") << Probe("windows");
}

// With the acquisition side loaded the finder's tab opens with the
// experiment set-up, whose rows follow the image type chosen; the survey
// switch, the sample shape, the measuring mode and the grid's size type
// each bring the rows they call for.
TEST_F(ParticlerSession, TheFinderOffersTheExperimentSetUpWithTheAcquisitionSide) {
    const fs::path file = SaveDocument("picture.k6gs", PutPicture);
    const fs::path tree = MirrorStageWithStandIn(KESTROLA_ACQUISITION_STAND_IN);
    ASSERT_TRUE(StartSessionFrom(tree, {file.string()}));
    Click(WaitForWindow(Both(Kind("tab"), TextHas("ictur")), "of the picture's tab", 60));
    const ShownWindow area = DarkImageArea();
    Click(MenuEntry(area, "Send to Grainseek"));
    Click(SidePanelTab("Grainseek", 60));
    Unfold("Setup");
    WaitForWindow(TextIs("Image type"), "of the image type", 30);
    WaitForWindow(TextIs("Mode"), "of the measuring mode", 30);
    Shot("particler_setup");
    // A mosaic brings its sample, survey and saving rows.
    const ShownWindow chooser = WaitForWindow(Both(Kind("combobox"), TextIs("Single")), "of the image type's chooser", 30);
    Click(chooser);
    const ShownWindow list = WaitForWindow(
        Both(Kind("QComboBoxPrivateContainer"), [](const ShownWindow& w) { return w.top; }),
        "of the open image type list", 30);
    ClickAt(list.CentreX(), list.y + list.height * 3 / 4);  // "Mosaic", the second of two rows
    WaitForWindow(TextIs("Sample shape"), "of the mosaic's sample shape", 30);
    const ShownWindow survey = WaitForWindow(TextIs("Survey scan only"), "of the survey switch", 30);
    Shot("particler_setup_mosaic");
    // Item `row` of `rows` in the list a chooser opens.
    const auto choose = [&](const ShownWindow& combo, int row, int rows) {
        Click(combo);
        const ShownWindow open = WaitForWindow(
            Both(Kind("QComboBoxPrivateContainer"), [](const ShownWindow& w) { return w.top; }), "of an open list", 30);
        ClickAt(open.CentreX(), open.y + open.height * (2 * row + 1) / (2 * rows));
    };
    // The survey switch makes its number of images editable.
    EXPECT_FALSE(WaitForWindow(TextIs("No. of images"), "of the survey's number", 30).enabled);
    Click(survey);
    EXPECT_TRUE(WaitFor([&] {
        const auto images = Find(TextIs("No. of images"));
        return images && images->enabled;
    }, 30)) << "the number of survey images stays disabled";
    // An ellipse offers its full area or a quadrant.
    choose(WaitForWindow(Both(Kind("combobox"), TextIs("Rectangle")), "of the sample shape's chooser", 30), 1, 2);
    Click(WaitForWindow(TextIs("Quadrant"), "of the ellipse's quadrant", 30));
    WaitForWindow(TextIs("Full"), "of the ellipse's full area", 30);
    // Mapping, the last measuring mode, brings the map and its grid.
    choose(WaitForWindow(Both(Kind("combobox"), TextIs("Particle only")), "of the measuring mode's chooser", 30), 3, 4);
    WaitForWindow(TextIs("Map"), "of the map's chooser", 30);
    const ShownWindow sizeType = WaitForWindow(TextIs("Step size(\xC2\xB5m)"), "of the grid's size type", 30);
    Shot("particler_setup_mapping");
    // The size type's caption opens its choices: numbers of points replace the steps.
    Click(sizeType);
    const auto atCaption = [&](const ShownWindow& w) { return w.x == sizeType.x && w.y == sizeType.y; };
    Click(WaitForWindow(Both(TextIs("No. of points"), [&](const ShownWindow& w) { return !atCaption(w); }),
                        "of the size type's choice", 30));
    WaitForWindow(Both(TextIs("No. of points"), atCaption), "of the grid given in points", 30);
    WaitForWindow(Both(Kind("edit"), Both(TipHas("Size Y"), TextIs("32"))), "of the grid's points in y", 30);
    std::ofstream(fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "particler_points_windows.txt") << Probe("windows");
    std::ofstream(fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "particler_setup_windows.txt") << Probe("windows");
}

}  // namespace
