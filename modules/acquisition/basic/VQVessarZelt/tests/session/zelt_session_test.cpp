// The program with the second microscope driver as a person runs it: the
// stand-in sequencer shows its configuration page on the Acquisition tab,
// the board persona answers on "COM3", and the debug frame's step target
// typed and entered moves the filter wheel on the board.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/acquisition/testing/session/board_driver_session.h"

using kestrola::testing::ShownWindow;
using kestrola::testing::TextIs;

namespace {

class ZeltSession : public kestrola::acquisition_testing::BoardDriverSession {
protected:
    void SetUp() override { Prepare("kestrola-zelt", 580, "VQVessarZelt"); }
};

TEST_F(ZeltSession, TheDebugFrameMovesAMotorOnTheBoard) {
    board.SetMotor(3, 1, 19);  // the filter wheel
    ASSERT_TRUE(StartOnAcqTab()) << Probe("windows");
    const std::vector<ShownWindow> row = EnterDebugTarget("Filter", "134");
    ASSERT_EQ(row.size(), 3u) << Probe("windows");
    EXPECT_TRUE(WaitFor([&] { return board.Position(3) == 134; }, 60))
        << "the filter wheel on the board";
    EXPECT_TRUE(WaitForEditText(row[1], "134")) << "the position edit follows the board";
    Unfold("Boards");
    EXPECT_TRUE(WaitFor([&] { return Find(TextIs("COM3")).has_value(); }, 60)) << Probe("windows");
    Shot("zelt_session_debug_move");
}

}  // namespace
