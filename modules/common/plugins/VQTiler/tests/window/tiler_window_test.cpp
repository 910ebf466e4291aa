// The staged program on an X display of its own, started with the "Log"
// switch: Ctrl+W writes "Widgets.html" and a picture per shown widget into
// "Widgets" of the user's data folder (widgets_main.png, and the page and
// the first picture of each widget kind copied beside it as widget_<kind>.jpg).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/program/tests/user_session_support.h"

using kestrola::testing::Tab;

namespace fs = std::filesystem;

namespace {

class TilerWindowTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-tiler-window", 531); }
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(TilerWindowTest, CtrlWWritesAPageLineAndAPictureForEveryShownWidget) {
    const fs::path widgets = scratch / "home" / "data" / "kestrola" / "Widgets";
    fs::create_directories(widgets);
    ASSERT_TRUE(StartSession({"/Log"}, "program.log"));
    Click(WaitForWindow(Tab("View"), "of the View tab"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Key("ctrl+w");
    const fs::path page = widgets / "Widgets.html";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(page) && fs::file_size(page) > 0; }, 30))
        << "no widget page\n"
        << Log("program.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot("widgets_main");

    // Every line names a picture that is there; the tab widget's own line is left out.
    const std::string html = ReadAll(page);
    fs::copy_file(page, fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "Widgets.html",
                  fs::copy_options::overwrite_existing);
    const std::regex line(
        R"re(<p[^>]*>ID="(\d+)" Info="[^"]*" Text="[^"]*" Type="(\w+)" <img src="(\d+)\.jpg"></p>)re");
    int lines = 0;
    std::set<std::string> kinds;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), line);
         it != std::sregex_iterator(); ++it) {
        ++lines;
        EXPECT_EQ((*it)[1], (*it)[3]);
        EXPECT_NE((*it)[2], "TAB");
        EXPECT_TRUE(fs::exists(widgets / ((*it)[1].str() + ".jpg"))) << (*it)[0];
        // The first picture of each kind, beside the screenshot.
        if (kinds.insert((*it)[2].str()).second)
            fs::copy_file(
                widgets / ((*it)[1].str() + ".jpg"),
                fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / ("widget_" + (*it)[2].str() + ".jpg"),
                fs::copy_options::overwrite_existing);
    }
    EXPECT_GT(lines, 10) << html;
    EXPECT_EQ(static_cast<size_t>(std::count(html.begin(), html.end(), '\n')),
              static_cast<size_t>(lines))
        << html;
}

}  // namespace
