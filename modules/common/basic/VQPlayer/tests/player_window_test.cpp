// The staged program on an X display of its own (Xvfb): its main window is
// mapped and viewable with a spectrum and a map opened from the command line
// (the second through the running instance, which brings the map's tab to
// the front), a screenshot is written for a
// person to look at, and the window, scaled down, matches a small reference
// picture within a stated tolerance.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
// A sanitizer build on a loaded machine takes well over a minute to show its
// first window; the session tests give it as long.
constexpr int kStartSeconds = 90;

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
    // The window's data area: the part of a look below the tab row and left
    // of the side panel, at the reference's size. A tab that is only added
    // (its header in the row) leaves it as it was; a tab brought to the
    // front changes it.
    std::vector<unsigned char> DataArea(const fs::path& png, const std::string& window) {
        const auto at = [&](const std::string& field) {
            const std::string info = X("xwininfo -id " + window);
            const size_t found = info.find(field);
            return found == std::string::npos ? 0 : std::atoi(info.c_str() + found + field.size());
        };
        const int x = at("Absolute upper-left X:") + 40, y = at("Absolute upper-left Y:") + 75;
        const std::string raw = kestrola::testing::XvfbProgramFixture::Output(
            "convert '" + png.string() + "' -crop 390x490+" + std::to_string(x) + "+" +
            std::to_string(y) + " +repage -resize " + std::to_string(kRefWidth) + "x" +
            std::to_string(kRefHeight) + "! -depth 8 rgb:-");
        return {raw.begin(), raw.end()};
    }
    // Waits until the window's data area differs from `unlike` (none: any)
    // and the screen's picture then stays the same in two looks, the last of
    // them kept in `shot`: the window has painted what it was asked to.
    bool SteadyShot(const fs::path& shot, const std::string& window,
                    const std::vector<unsigned char>& unlike) {
        std::vector<unsigned char> last;
        return WaitFor(
            [&] {
                X("import -window root '" + shot.string() + "'");
                std::vector<unsigned char> now = Pixels(shot);
                const bool steady = !now.empty() && now == last &&
                                    (unlike.empty() || DataArea(shot, window) != unlike);
                last = std::move(now);
                return steady;
            },
            60);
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
    ASSERT_TRUE(WaitFor([&] { return !(window = MainWindow()).empty(); }, kStartSeconds))
        << "no main window; log:\n"
        << Output("cat '" + (scratch / "first.log").string() + "'");
    ASSERT_TRUE(WaitFor([&] { return Viewable(window); }, 30));
    // The spectrum painted: the window's picture stays the same for a while.
    const fs::path spectrumShot = fs::path(KESTROLA_BUILD_DIR) / "player_main_window_spectrum.png";
    ASSERT_TRUE(SteadyShot(spectrumShot, window, {})) << "the spectrum's window never came to rest";
    // The second start hands its file to the running instance and ends.
    ASSERT_TRUE(HandOn({(scratch / "map.xml").string()}));
    // The map, handed on while the spectra were shown, comes to the front in
    // a data tab of its own, for the person too.
    const fs::path mapShot = fs::path(KESTROLA_BUILD_DIR) / "player_main_window_map.png";
    ASSERT_TRUE(SteadyShot(mapShot, window, DataArea(spectrumShot, window)))
        << "the map's tab did not come to the front";
    const std::string info = X("xwininfo -id " + window);
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    // The spectra tab, clicked where its header lies (the tab row lies below
    // the tool row at the window's top), shows the spectrum again.
    X("xdotool mousemove --window " + window + " 75 58 click 1");
    const fs::path shot = fs::path(KESTROLA_BUILD_DIR) / "player_main_window.png";
    ASSERT_TRUE(SteadyShot(shot, window, DataArea(mapShot, window)))
        << "the spectra tab did not come back";
    const fs::path reference = kData / "main_window_ref.png";
    const fs::path windowShot = scratch / "window.png";
    if (std::getenv("KESTROLA_RENEW_REFERENCE")) {
        X("import -window " + window + " '" + windowShot.string() + "'");
        Output("convert '" + windowShot.string() + "' -resize " + std::to_string(kRefWidth) + "x" +
               std::to_string(kRefHeight) + "! '" + reference.string() + "'");
    }
    const std::vector<unsigned char> want = Pixels(reference);
    ASSERT_EQ(want.size(), static_cast<size_t>(kRefWidth * kRefHeight * 3)) << reference;
    // A loaded machine can hold a half-painted picture still for two looks:
    // the window is looked at until it matches, or the deadline passes.
    double mean = 0, outlierShare = 0;
    WaitFor(
        [&] {
            X("import -window " + window + " '" + windowShot.string() + "'");
            const std::vector<unsigned char> got = Pixels(windowShot);
            if (got.size() != want.size()) return false;
            double sum = 0;
            size_t outliers = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i]));
                sum += d;
                outliers += d > 64;
            }
            mean = sum / static_cast<double>(got.size());
            outlierShare = static_cast<double>(outliers) / static_cast<double>(got.size());
            return mean < kMeanTolerance && outlierShare < kOutlierShare;
        },
        30);
    const fs::path kept = fs::path(KESTROLA_BUILD_DIR) / "player_main_window_unlike.png";
    if (mean >= kMeanTolerance || outlierShare >= kOutlierShare)
        fs::copy_file(windowShot, kept, fs::copy_options::overwrite_existing);
    EXPECT_LT(mean, kMeanTolerance) << "the window's last look: " << kept;
    EXPECT_LT(outlierShare, kOutlierShare) << "the window's last look: " << kept;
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
        kStartSeconds))
        << "no main window; log:\n"
        << Output("cat '" + (scratch / "splash.log").string() + "'");
    EXPECT_TRUE(splashWhileHidden);
    EXPECT_TRUE(WaitFor([&] { return OtherViewableWindow().empty(); }, 30));
    EXPECT_TRUE(Viewable(window));
}
