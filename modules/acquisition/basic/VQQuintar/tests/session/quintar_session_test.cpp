// The program with the compact microscope driver as a person runs it: the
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

class QuintarSession : public kestrola::acquisition_testing::BoardDriverSession {
protected:
    void SetUp() override { Prepare("kestrola-quintar", 560, "VQQuintar"); }
};

TEST_F(QuintarSession, TheDebugFrameMovesAMotorOnTheBoard) {
    board.SetMotor(2, 1, 7);  // the filter wheel
    ASSERT_TRUE(StartOnAcqTab()) << Probe("windows");
    const ShownWindow debug = Unfold("Debug");
    std::vector<ShownWindow> edits;
    for (const ShownWindow& w : Windows())
        if (w.kind == "edit" && w.y > debug.y && w.y < debug.y + debug.height) edits.push_back(w);
    std::sort(edits.begin(), edits.end(), [](const ShownWindow& a, const ShownWindow& b) { return a.x < b.x; });
    ASSERT_EQ(edits.size(), 3u) << Probe("windows");
    EXPECT_EQ(edits[0].text, "Filter");
    DoubleClickAt(edits[2].CentreX(), edits[2].CentreY());
    Key("ctrl+a");
    Type("135");
    Key("Return");
    EXPECT_TRUE(WaitFor([&] { return board.Position(2) == 135; }, 60)) << "the filter wheel on the board";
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
    Shot("quintar_session_debug_move");
}

}  // namespace
