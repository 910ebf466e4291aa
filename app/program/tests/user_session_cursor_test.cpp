// A cursor range on the example map's cursor spectrum, dragged with the real
// mouse under a window manager: the line grabbed at the press follows the
// pointer past the other line, which stays where it was. The window asks for
// the pointer's shape before every move, and an answer that ran the cursor
// hit test again once moved the other, nearer line instead.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program/tests/user_session_support.h"

namespace fs = std::filesystem;

namespace {

using namespace kestrola::testing;

class UserSessionCursorTest : public UserSessionFixture {
protected:
    void SetUp() override {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
        StartDisplay("kestrola-cursor", 540);
        if (IsSkipped()) return;
        ASSERT_TRUE(StartWindowManager());
    }

    // The columns of an area that show a vertical line of the range in its
    // green, counted from the area's left edge, left to right; neighbouring
    // columns count as one line (their middle).
    std::vector<int> GreenLines(const ShownWindow& area) {
        const std::string rgb = Pixels(area);
        std::vector<int> counts(static_cast<size_t>(area.width), 0);
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const int r = static_cast<unsigned char>(rgb[i]),
                      g = static_cast<unsigned char>(rgb[i + 1]),
                      b = static_cast<unsigned char>(rgb[i + 2]);
            if (g > 220 && r < 110 && b < 110) ++counts[(i / 3) % static_cast<size_t>(area.width)];
        }
        std::vector<int> lines;
        for (int x = 0; x < area.width;) {
            if (counts[static_cast<size_t>(x)] < 20) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < area.width && counts[static_cast<size_t>(x)] >= 20) ++x;
            lines.push_back((start + x - 1) / 2);
        }
        return lines;
    }
    // The status bar's two cursor read-outs (the line values, left to right;
    // the range's width follows them): edits in the bottom row of the main
    // window, at its right, holding numbers.
    std::vector<ShownWindow> ReadOuts() {
        std::vector<ShownWindow> fields;
        const std::optional<ShownWindow> main = MainShown();
        if (!main) return fields;
        for (const ShownWindow& w : Windows()) {
            char* end = nullptr;
            if (w.kind != "edit" || w.text.empty() || w.y < main->y + main->height - 30 ||
                w.x < main->x + main->width / 2)
                continue;
            std::strtod(w.text.c_str(), &end);
            if (*end == '\0') fields.push_back(w);
        }
        std::sort(fields.begin(), fields.end(),
                  [](const ShownWindow& a, const ShownWindow& b) { return a.x < b.x; });
        if (fields.size() > 2) fields.resize(2);
        return fields;
    }
    static double Number(const ShownWindow& w) { return std::atof(w.text.c_str()); }
    void MoveTo(int x, int y) {
        X("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    }
};

}  // namespace

TEST_F(UserSessionCursorTest, ADraggedRangeLineFollowsThePointerPastTheOtherLine) {
    ASSERT_TRUE(StartSession({(fs::path(KESTROLA_EXAMPLES_DIR) / "raman_map.txt").string()},
                             "program.log"));
    X("xdotool windowsize " + MainWindow() + " 1270 880");
    ASSERT_TRUE(WaitFor([&] { return MainShown() && MainShown()->width >= 1200; }, 30));
    WaitForWindow([](const ShownWindow& w) { return w.kind == "tab" && w.x > 800; },
                  "of the right tabs at their new place");
    Click(WaitForWindow(Tab("Maps"), "of the Maps tab"));
    // The green range's tool, taken once its button shows the sunken frame
    // of the chosen tool.
    const ShownWindow tool = WaitForWindow(TipHas("Green map cursor"), "of the green range's tool");
    Click(tool);
    EXPECT_TRUE(WaitFor(
        [&] {
            return CountPixels(tool, [](int r, int g, int b) {
                       return r == g && g == b && r > 90 && r < 120;
                   }) > 30;
        },
        30))
        << "the green range's tool was not taken";

    // The cursor spectrum's area (top right) with the two lines of the range.
    std::vector<int> lines;
    const ShownWindow area = WaitForWindow(
        [&](const ShownWindow& w) {
            return w.kind == "VQArea" && w.width > 300 && w.x > 300 && w.y < 300 &&
                   (lines = GreenLines(w)).size() == 2;
        },
        "of the cursor spectrum with the two lines of its range", 60);
    std::vector<ShownWindow> readOuts;
    ASSERT_TRUE(WaitFor([&] { return (readOuts = ReadOuts()).size() == 2; }, 30))
        << "no cursor read-outs; shown:\n"
        << Probe("windows");
    // The values of the two lines, left and right, and the axis' scale from them.
    const double leftValue = std::min(Number(readOuts[0]), Number(readOuts[1]));
    const double rightValue = std::max(Number(readOuts[0]), Number(readOuts[1]));
    const std::string leftText =
        Number(readOuts[0]) < Number(readOuts[1]) ? readOuts[0].text : readOuts[1].text;
    const int left = area.x + lines[0], right = area.x + lines[1];
    ASSERT_GT(right - left, 10) << "the lines lie too close to tell them apart";
    const double perPixel = (rightValue - leftValue) / (right - left);
    const auto valueAt = [&](int x) { return leftValue + (x - left) * perPixel; };
    Shot("cursor_drag_before");

    // The right line grabbed at the plot's middle height (the strip at the
    // top grabs both), and moved in steps past the middle between the two,
    // over the left line and beyond it. Each step waits for the paint that
    // shows the grabbed line under the pointer and the other in its place.
    const int y = area.CentreY();
    X("xdotool mousemove " + std::to_string(right) + " " + std::to_string(y) + " mousedown 1");
    Windows();
    const int gap = right - left;
    const std::vector<int> steps{right - gap / 4, left + gap / 2 - 2, left + gap / 4,
                                 left - gap / 4, left - 3 * gap / 4};
    for (const int x : steps) {
        SCOPED_TRACE("pointer at " + std::to_string(x));
        MoveTo(x, y);
        std::vector<int> now;
        const bool shown = WaitFor(
            [&] {
                now = GreenLines(area);
                const auto near = [&](int at) {
                    return std::any_of(now.begin(), now.end(),
                                       [&](int line) { return std::abs(area.x + line - at) <= 2; });
                };
                return near(x) && near(left);
            },
            30);
        EXPECT_TRUE(shown) << "the lines are at " << (now.empty() ? -1 : area.x + now.front())
                           << (now.size() > 1 ? " and " + std::to_string(area.x + now.back()) : "")
                           << ", not at the pointer and at " << left;
        if (!shown) break;
    }
    Shot("cursor_drag_moving");
    X("xdotool mouseup 1");

    // The read-outs: the grabbed line's value at the pointer, the other's as it was.
    const int end = steps.back();
    const bool readOut = WaitFor(
        [&] {
            readOuts = ReadOuts();
            if (readOuts.size() != 2) return false;
            const bool leftKept = readOuts[0].text == leftText || readOuts[1].text == leftText;
            const bool moved =
                std::abs(Number(readOuts[0]) - valueAt(end)) < 3 * std::abs(perPixel) ||
                std::abs(Number(readOuts[1]) - valueAt(end)) < 3 * std::abs(perPixel);
            return leftKept && moved;
        },
        30);
    Shot("cursor_drag_after");
    EXPECT_TRUE(readOut) << "the read-outs show " << (readOuts.size() > 0 ? readOuts[0].text : "")
                         << " and " << (readOuts.size() > 1 ? readOuts[1].text : "") << ", not "
                         << leftText << " kept and about " << valueAt(end)
                         << " for the dragged line";
    // The paint after the release: the other line still at its place.
    const std::vector<int> after = GreenLines(area);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](int line) {
        return std::abs(area.x + line - left) <= 2;
    })) << "the line that was not grabbed moved";
}
