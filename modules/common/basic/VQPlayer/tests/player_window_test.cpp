// The staged program on an X display of its own (Xvfb): its main window is
// mapped and viewable with a spectrum and a map opened from the command line
// (the second through the running instance, which brings the map's tab to
// the front), a screenshot is written for a
// person to look at, and the window, scaled down, matches a small reference
// picture within a stated tolerance.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/xvfb_program.h"
#include "window_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kData = fs::path(KESTROLA_TEST_DATA_DIR);
// The reference is compared at this size, pixel by pixel.
constexpr int kRefWidth = 160;
constexpr int kRefHeight = 120;
// Tolerance: mean absolute difference per channel, and the share of pixels
// that may differ by more than a quarter of the range.
constexpr double kMeanTolerance = 6.0;
constexpr double kOutlierShare = 0.03;

std::vector<unsigned char> Pixels(const fs::path& png) {
    const std::string raw = kestrola::testing::XvfbProgramFixture::Output(
        "convert '" + png.string() + "' -resize " + std::to_string(kRefWidth) + "x" +
        std::to_string(kRefHeight) + "! -depth 8 rgb:-");
    return {raw.begin(), raw.end()};
}

class PlayerWindowTest : public kestrola::testing::XvfbProgramFixture {
protected:
    void SetUp() override {
        StartDisplay("kestrola-window", 40);
        if (IsSkipped()) return;
        player_files::WriteWindowFiles(scratch);
    }
    pid_t StartProgram(const fs::path& file, const std::string& log) {
        return XvfbProgramFixture::StartProgram(
            file.empty() ? std::vector<std::string>{} : std::vector<std::string>{file.string()},
            log);
    }
    // A viewable top-level window of the program other than the main window
    // (the start-up splash), "" while there is none.
    std::string OtherViewableWindow() {
        std::stringstream tree(X("xwininfo -root -children"));
        for (std::string line; std::getline(tree, line);) {
            const size_t at = line.find("0x");
            if (at == std::string::npos || line.find("\"Kestrola\": (") == std::string::npos)
                continue;
            const std::string id = line.substr(at, line.find(' ', at) - at);
            if (Viewable(id)) return id;
        }
        return {};
    }
};

}  // namespace

TEST_F(PlayerWindowTest, MainWindowIsMappedWithASpectrumAndAMap) {
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    StartProgram(scratch / "spectrum.xml", "first.log");
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = MainWindow()).empty(); }, 60))
        << "no main window; log:\n"
        << Output("cat '" + (scratch / "first.log").string() + "'");
    ASSERT_TRUE(WaitFor([&] { return Viewable(window); }, 30));
    // The second start hands its file to the running instance and ends.
    const pid_t second = StartProgram(scratch / "map.xml", "second.log");
    Reap(second);
    started.pop_back();
    // Both documents are shown: the map in a data tab of its own, the
    // spectrum on the first tab. Give the check thread time to paint.
    std::this_thread::sleep_for(4s);
    const std::string info = X("xwininfo -id " + window);
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;

    // The map, handed on while the spectra were shown, comes to the front in
    // the maps tab, for the person too.
    const fs::path mapShot = fs::path(KESTROLA_BUILD_DIR) / "player_main_window_map.png";
    X("import -window root '" + mapShot.string() + "'");
    ASSERT_TRUE(fs::exists(mapShot));
    // The spectra tab, clicked where its header lies (the tab row lies below
    // the tool row at the window's top), shows the spectrum again.
    X("xdotool mousemove --window " + window + " 75 58 click 1");
    std::this_thread::sleep_for(2s);
    const fs::path shot = fs::path(KESTROLA_BUILD_DIR) / "player_main_window.png";
    X("import -window root '" + shot.string() + "'");
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_NE(Pixels(mapShot), Pixels(shot)) << "the map's tab did not come to the front";
    const fs::path windowShot = scratch / "window.png";
    X("import -window " + window + " '" + windowShot.string() + "'");
    const std::vector<unsigned char> got = Pixels(windowShot);
    ASSERT_EQ(got.size(), static_cast<size_t>(kRefWidth * kRefHeight * 3));

    const fs::path reference = kData / "main_window_ref.png";
    if (std::getenv("KESTROLA_RENEW_REFERENCE")) {
        Output("convert '" + windowShot.string() + "' -resize " + std::to_string(kRefWidth) + "x" +
               std::to_string(kRefHeight) + "! '" + reference.string() + "'");
    }
    const std::vector<unsigned char> want = Pixels(reference);
    ASSERT_EQ(want.size(), got.size()) << "reference " << reference;
    double sum = 0;
    size_t outliers = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i]));
        sum += d;
        outliers += d > 64;
    }
    const double mean = sum / static_cast<double>(got.size());
    EXPECT_LT(mean, kMeanTolerance);
    EXPECT_LT(static_cast<double>(outliers) / static_cast<double>(got.size()), kOutlierShare);
}

// Started without a file, the program shows its splash first: a window of
// its own is viewable while the main window waits, then the splash closes by
// itself and the main window is viewable.
TEST_F(PlayerWindowTest, SplashIsOnScreenBeforeTheMainWindow) {
    StartProgram({}, "splash.log");
    bool splashWhileHidden = false;
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = MainWindow();
            if (!window.empty() && Viewable(window)) return true;
            if (!OtherViewableWindow().empty()) splashWhileHidden = true;
            return false;
        },
        60))
        << "no main window; log:\n"
        << Output("cat '" + (scratch / "splash.log").string() + "'");
    EXPECT_TRUE(splashWhileHidden);
    EXPECT_TRUE(WaitFor([&] { return OtherViewableWindow().empty(); }, 30));
    EXPECT_TRUE(Viewable(window));
}
