// A host with a window of its own on an X display embeds the program: the
// host hands its window to the control, the control's first call starts the
// program inside it, and the program's main window, "Kestrola - Embedded",
// lives in the host's window with its "Controls" line and its one graph
// area. A spectrum the host makes through the control is shown there; a
// live-video start through the control empties the area for the video.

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
    // The size of the named window, as X reports it ("W x H"; "" when none).
    std::string SizeOf(const std::string& name) {
        std::stringstream info(X("xwininfo -name '" + name + "'"));
        std::string width, height;
        for (std::string line; std::getline(info, line);) {
            if (line.find("  Width: ") == 0) width = line.substr(9);
            if (line.find("  Height: ") == 0) height = line.substr(10);
        }
        return width.empty() || height.empty() ? std::string() : width + " x " + height;
    }
    // Its indentation: a child is listed deeper than its parent.
    static size_t Depth(const std::string& line) { return line.find_first_not_of(' '); }
    bool LogHas(const std::string& text) { return Log("host.log").find(text) != std::string::npos; }
    // A digest of what the graph area shows ("" while the probe shows none).
    std::string AreaPicture() {
        std::istringstream lines(Probe("windows"));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\tVQArea\t") == std::string::npos) continue;
            std::istringstream fields(line.substr(line.find("VQArea\t") + 7));
            int x = 0, y = 0, width = 0, height = 0;
            if (!(fields >> x >> y >> width >> height) || width <= 0 || height <= 0) return {};
            return X("import -window root -crop " + std::to_string(width) + "x" +
                     std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                     " rgb:- | md5sum");
        }
        return {};
    }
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
    // The main window fills the host's window, and follows it when the host
    // makes it smaller.
    std::string size;
    EXPECT_TRUE(WaitFor([&] { return (size = SizeOf("Kestrola - Embedded")) == "1000 x 720"; }, 30))
        << size;
    std::ofstream(commands / "resize").put('\n');
    ASSERT_TRUE(WaitFor([&] { return LogHas("resized"); }, 30)) << Log("host.log");
    EXPECT_TRUE(WaitFor([&] { return (size = SizeOf("Kestrola - Embedded")) == "760 x 540"; }, 30))
        << size;
    const fs::path pictures = KESTROLA_AUTOMATION_PICTURES;
    fs::create_directories(pictures);
    X("import -window root '" + (pictures / "embedded_window_resized.png").string() + "'");

    // A new spectrum made through the control is shown in the area.
    const std::string empty = AreaPicture();
    ASSERT_FALSE(empty.empty()) << Probe("windows");
    std::ofstream(commands / "data").put('\n');
    std::string withData;
    EXPECT_TRUE(WaitFor(
        [&] {
            withData = AreaPicture();
            return LogHas("data 4") && !withData.empty() && withData != empty;
        },
        60))
        << "the new spectrum is not shown; " << Log("host.log");
    X("import -window root '" + (pictures / "embedded_window.png").string() + "'");
    EXPECT_TRUE(fs::exists(pictures / "embedded_window.png"));

    // Live video through the control: the request answers 0 after its pause,
    // and the area is emptied for the video display.
    std::ofstream(commands / "video").put('\n');
    EXPECT_TRUE(WaitFor([&] { return LogHas("video 0"); }, 60)) << Log("host.log");
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string now = AreaPicture();
            return !now.empty() && now != withData;
        },
        30))
        << "the video start left the spectrum in the area";
    X("import -window root '" + (pictures / "embedded_window_video.png").string() + "'");
    std::ofstream(commands / "quit").put('\n');
}

}  // namespace
