// The staged program on an X display of its own, started with the "Log"
// switch: Ctrl+W writes "Widgets.html" and a picture per shown widget into
// "Widgets" of the user's data folder (widgets_main.png, and the page and
// the first picture of each widget kind copied beside it as widget_<kind>.jpg).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/program/tests/user_session_support.h"

using kestrola::testing::Both;
using kestrola::testing::Kind;
using kestrola::testing::Tab;
using kestrola::testing::TextIs;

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
    WaitForWindow(Both(Kind("VQFrame"), TextIs("Kestrola options")), "of the View tab's options");
    Key("ctrl+w");
    // The page is written line by line: read it once its last line is whole
    // (every line ends "</p>" and names a picture saved before it).
    const fs::path page = widgets / "Widgets.html";
    std::string html;
    const auto whole = [&] {
        html = fs::exists(page) ? ReadAll(page) : std::string();
        return html.size() > 5 && html.compare(html.size() - 5, 5, "</p>\n") == 0;
    };
    ASSERT_TRUE(WaitFor(whole, 30)) << "no widget page\n" << Log("program.log");
    Shot("widgets_main");

    // Every line names a picture that is there; the tab widget's own line is left out.
    fs::copy_file(page, fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "Widgets.html",
                  fs::copy_options::overwrite_existing);
    // A line is <p ...>ID="n" Info="..." Text="..." Type="KIND" <img src="n.jpg"></p>;
    // the texts are escaped, so a quote always ends a value.
    const auto value = [](const std::string& line, const std::string& key) {
        const size_t at = line.find(key + "=\"");
        if (at == std::string::npos) return std::string();
        const size_t begin = at + key.size() + 2;
        return line.substr(begin, line.find('"', begin) - begin);
    };
    int lines = 0;
    std::set<std::string> kinds;
    std::istringstream in(html);
    for (std::string text; std::getline(in, text);) {
        if (text.rfind("<p", 0) != 0) continue;
        ++lines;
        const std::string id = value(text, ">ID"), kind = value(text, " Type");
        const std::string source = value(text, "<img src");
        EXPECT_EQ(id + ".jpg", source) << text;
        EXPECT_FALSE(id.empty()) << text;
        EXPECT_NE(kind, "TAB");
        EXPECT_TRUE(fs::exists(widgets / source)) << text;
        // The first picture of each kind, beside the screenshot.
        if (!kind.empty() && kinds.insert(kind).second)
            fs::copy_file(widgets / source,
                          fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / ("widget_" + kind + ".jpg"),
                          fs::copy_options::overwrite_existing);
    }
    EXPECT_GT(lines, 10) << html;
    EXPECT_EQ(static_cast<size_t>(std::count(html.begin(), html.end(), '\n')),
              static_cast<size_t>(lines))
        << html;
}

}  // namespace
