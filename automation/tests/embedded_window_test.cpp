// A host with a window of its own on an X display embeds the program: the
// host hands its window to the control, the control's first call starts the
// program inside it, and the program's main window, "Kestrola - Embedded",
// lives in the host's window with its "Controls" line and its one graph
// area. Then the host starts live video through the control.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/assembly/testing/xvfb_program.h"

namespace {

namespace fs = std::filesystem;

class EmbeddedWindowTest : public kestrola::testing::XvfbProgramFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-embedded-window", 640); }

    // The line of `xwininfo -tree` naming a window, "" when there is none.
    std::string TreeLine(const std::string& name) {
        std::stringstream tree(X("xwininfo -root -tree"));
        for (std::string line; std::getline(tree, line);)
            if (line.find("\"" + name + "\"") != std::string::npos) return line;
        return {};
    }
    // Its indentation: a child is listed deeper than its parent.
    static size_t Depth(const std::string& line) { return line.find_first_not_of(' '); }
    bool LogHas(const std::string& text) { return Log("host.log").find(text) != std::string::npos; }
};

TEST_F(EmbeddedWindowTest, AHostWindowShowsTheEmbeddedProgramAndStartsVideo) {
    const fs::path commands = scratch / "commands";
    fs::create_directories(commands);
    StartProgramFrom(KESTROLA_AUTOMATION_CLIENT, {"--host", commands.string()}, "host.log");
    ASSERT_TRUE(WaitFor([&] { return LogHas("embedded 1"); }, 90)) << Log("host.log");

    // The program's main window inside the host's, its controls and area shown.
    ASSERT_TRUE(WaitFor([&] { return !TreeLine("Kestrola - Embedded").empty(); }, 60))
        << X("xwininfo -root -tree");
    const std::string host = TreeLine("Embedding host"), embedded = TreeLine("Kestrola - Embedded");
    ASSERT_FALSE(host.empty());
    EXPECT_GT(Depth(embedded), Depth(host)) << X("xwininfo -root -tree");
    std::string windows;
    EXPECT_TRUE(WaitFor(
        [&] {
            windows = Probe("windows");
            return windows.find("\ttop\tKestrola - Embedded") != std::string::npos &&
                   windows.find("\tstatic\t") != std::string::npos &&
                   windows.find("\tchild\tControls") != std::string::npos &&
                   windows.find("VQArea\t") != std::string::npos;
        },
        60))
        << windows;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const fs::path picture = fs::path(KESTROLA_AUTOMATION_PICTURES) / "embedded_window.png";
    fs::create_directories(picture.parent_path());
    X("import -window root '" + picture.string() + "'");
    EXPECT_TRUE(fs::exists(picture));

    // Live video through the control: the request answers 0 after its pause,
    // and the area stays in the host's window.
    std::ofstream(commands / "video").put('\n');
    EXPECT_TRUE(WaitFor([&] { return LogHas("video 0"); }, 60)) << Log("host.log");
    EXPECT_NE(Probe("windows").find("VQArea\t"), std::string::npos);
    std::ofstream(commands / "quit").put('\n');
}

}  // namespace
