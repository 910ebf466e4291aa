// The program with the triple spectrometer driver as a person runs it: the
// stand-in sequencer shows the driver's panels on the Acquisition tab, the
// board persona answers on "COM3", and a switching motor's ">" button drives
// the board's output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "modules/acquisition/testing/session/board_driver_session.h"

using kestrola::testing::ShownWindow;
using kestrola::testing::TextIs;

namespace {

class V58000Session : public kestrola::acquisition_testing::BoardDriverSession {
protected:
    void SetUp() override { Prepare("kestrola-v58000", 560, "VQV58000"); }
};

TEST_F(V58000Session, TheMotorsPanelDrivesTheBoardAndShowsThePortItFound) {
    ASSERT_TRUE(StartOnAcqTab()) << Probe("windows");
    const ShownWindow motors = Unfold("Motors config");
    Shot("v58000_session_panels");
    // The row "Video": its ">" button. The panel scrolls: the wheel over it
    // brings the row onto the screen (900 pixels high) when the panels above
    // push it below.
    std::optional<ShownWindow> high;
    for (int turns = 0; turns < 30 && !high; ++turns) {
        const auto label = Find([&](const ShownWindow& w) {
            return w.kind != "tab" && w.text == "Video" && w.x >= motors.x - 40 && w.y > 80 && w.y < 870;
        });
        if (label)
            high = Find([&](const ShownWindow& w) { return w.text == ">" && std::abs(w.y - label->y) < 8; });
        if (high) break;
        // Over the motor names, not a field of the panels above: a field
        // takes the wheel for itself.
        ClickAt(motors.x + 20, 780, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(high.has_value()) << Probe("windows");
    Click(*high);
    EXPECT_TRUE(WaitFor([&] { return board.Output(8) == 2; }, 60)) << "the video switch on the board";
    // Folded again, the frame leaves room for the boards section below it.
    // Where the motors frame is now (the panel may have moved since), then
    // folded: the boards section moves up once it has.
    const auto motorsFrame = [](const ShownWindow& w) {
        return w.kind == "VQFrame" && w.text == "Motors config";
    };
    const auto folded = [&] {
        const auto frame = Find(motorsFrame);
        return frame && frame->height <= kFoldedHeight;
    };
    // The panel may still be moving from the wheel turns above: the frame is
    // clicked where it stands still, and clicked again only when a click
    // landed during a move and left it unfolded.
    bool done = false;
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
        ShownWindow now = WaitForWindow(motorsFrame, "of the motors frame");
        for (int look = 0; look < 20; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const auto again = Find(motorsFrame);
            if (!again) continue;
            if (again->x == now.x && again->y == now.y) break;
            now = *again;
        }
        if (folded()) break;
        ClickAt(now.x + 8, now.y + 9);
        done = WaitFor(folded, 15);
    }
    EXPECT_TRUE(WaitFor(folded, 15)) << Probe("windows");
    Unfold("Boards");
    EXPECT_TRUE(WaitFor([&] { return Find(TextIs("COM3")).has_value(); }, 60)) << Probe("windows");
    EXPECT_TRUE(Find(TextIs("Board 0 :")).has_value());
    Shot("v58000_session_board_found");
}

}  // namespace
