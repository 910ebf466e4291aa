// The program with the microscope Raman spectrometer driver as a person runs it: the
// stand-in sequencer shows its configuration pages on the Acquisition tab,
// the board persona answers on "COM3", and the debug frame's step target
// typed and entered moves the filter wheel on the board.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules/acquisition/testing/session/board_driver_session.h"

using kestrola::testing::ShownWindow;
using kestrola::testing::TextIs;

namespace {

class TricenSession : public kestrola::acquisition_testing::BoardDriverSession {
protected:
    void SetUp() override { Prepare("kestrola-tricen", 560, "VQVessarTricen"); }
};

TEST_F(TricenSession, TheDebugFrameMovesAMotorOnTheBoard) {
    board.SetMotor(3, 1, 19);  // the filter wheel
    ASSERT_TRUE(StartOnAcqTab()) << Probe("windows");
    const ShownWindow debug = Unfold("Debug");
    std::vector<ShownWindow> edits;
    for (const ShownWindow& w : Windows())
        if (w.kind == "edit" && w.y > debug.y && w.y < debug.y + debug.height) edits.push_back(w);
    // The first row of the frame: the motor, its position and the target.
    const auto motor = std::find_if(edits.begin(), edits.end(), [](const ShownWindow& e) { return e.text == "Filter"; });
    ASSERT_NE(motor, edits.end()) << Probe("windows");
    const int row = motor->y;
    edits.erase(std::remove_if(edits.begin(), edits.end(), [row](const ShownWindow& e) { return e.y != row; }),
                edits.end());
    std::sort(edits.begin(), edits.end(), [](const ShownWindow& a, const ShownWindow& b) { return a.x < b.x; });
    ASSERT_EQ(edits.size(), 3u) << Probe("windows");
    EXPECT_EQ(edits[0].text, "Filter");
    DoubleClickAt(edits[2].CentreX(), edits[2].CentreY());
    Key("ctrl+a");
    Type("135");
    Key("Return");
    EXPECT_TRUE(WaitFor([&] { return board.Position(3) == 135; }, 60)) << "the filter wheel on the board";
    // The position edit (left of the typed target) follows the board.
    const ShownWindow shown = edits[1];
    EXPECT_TRUE(WaitFor(
        [&] {
            return Find([&](const ShownWindow& e) { return e.kind == "edit" && e.x == shown.x && e.y == shown.y && e.text == "135"; })
                .has_value();
        },
        60))
        << Probe("windows");
    Unfold("Boards");
    EXPECT_TRUE(WaitFor([&] { return Find(TextIs("COM3")).has_value(); }, 60)) << Probe("windows");
    Shot("tricen_session_debug_move");
}

}  // namespace
