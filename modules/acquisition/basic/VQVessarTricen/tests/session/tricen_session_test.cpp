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
    const std::vector<ShownWindow> row = EnterDebugTarget("Filter", "135");
    ASSERT_EQ(row.size(), 3u) << Probe("windows");
    EXPECT_TRUE(WaitFor([&] { return board.Position(3) == 135; }, 60)) << "the filter wheel on the board";
    EXPECT_TRUE(WaitForEditText(row[1], "135")) << "the position edit follows the board";
    Unfold("Boards");
    EXPECT_TRUE(WaitFor([&] { return Find(TextIs("COM3")).has_value(); }, 60)) << Probe("windows");
    Shot("tricen_session_debug_move");
}

}  // namespace
