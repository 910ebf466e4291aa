// The staged program on an X display of its own (Xvfb): the File tab of the
// right-hand column shows the browser tree of the data folder below the
// folder field, filling the tab. A screenshot is written for a person to
// look at; the test reads the tab's lower part, where the tree's white page
// lies over the panel's grey.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "app/assembly/testing/xvfb_program.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FileTabWindowTest : public kestrola::testing::XvfbProgramFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-filetab", 60); }
    // The mean brightness (0 to 1) of a part of the picture given in
    // hundredths of its width and height.
    static double Brightness(const fs::path& png, int left, int top, int right, int bottom) {
        const std::string size = Output("identify -format '%w %h' '" + png.string() + "'");
        int width = 0, height = 0;
        std::istringstream(size) >> width >> height;
        if (width <= 0 || height <= 0) return -1;
        const int x = width * left / 100, y = height * top / 100;
        const int w = width * (right - left) / 100, h = height * (bottom - top) / 100;
        const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
        return std::stod("0" + Output("convert '" + png.string() + "' -crop " + crop +
                                      " -colorspace Gray -format '%[fx:mean]' info:"));
    }
};

}  // namespace

TEST_F(FileTabWindowTest, BrowserTreeFillsTheFileTabBelowTheFolderField) {
    // The default data folder, with folders for the tree to show.
    const fs::path data = scratch / "home" / "Documents" / "My Spectra";
    for (const char* name : {"Alpha", "Beta", "Gamma"}) fs::create_directories(data / name);
    StartProgram({}, "program.log");
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = MainWindow()).empty() && Viewable(window); }, 90))
        << Log("program.log");
    // The splash closes, then the passes build and fill the tab.
    std::this_thread::sleep_for(6s);
    const fs::path shot = fs::path(FILER_TEST_OUTPUT) / "file_tab_window.png";
    X("import -window " + window + " '" + shot.string() + "'");
    ASSERT_TRUE(fs::exists(shot));
    // The right-hand column's lower part: the tree's white page, not the
    // panel's grey (0.96 and darker).
    const double tree = Brightness(shot, 58, 25, 96, 88);
    EXPECT_GT(tree, 0.985) << "the File tab shows no browser tree below the folder field; see "
                           << shot;
}
