// The program with the motor-library spectrometer driver as a person runs
// it: the stand-in sequencer shows its configuration page on the Acquisition
// tab, the "KVMOTR" stand-in sits in the driver folder of the settings, and
// the debug frame's step target typed and entered moves the filter wheel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/acquisition/testing/session/board_driver_session.h"
#include "platform/os/text.h"

using kestrola::testing::ShownWindow;

namespace {

class BelcourSession : public kestrola::acquisition_testing::BoardDriverSession {
protected:
    void SetUp() override {
        Prepare("kestrola-belcour", 590, "VQBelcour");
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink",
                                   u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(KESTROLA_KVMOTR_STAND_IN_DIR));
    }
};

TEST_F(BelcourSession, TheDebugFrameMovesTheFilterWheelThroughTheLibrary) {
    ASSERT_TRUE(StartOnAcqTab()) << Probe("windows");
    const std::vector<ShownWindow> row = EnterDebugTarget("Filter", "25");
    ASSERT_EQ(row.size(), 3u) << Probe("windows");
    EXPECT_TRUE(WaitForEditText(row[1], "25")) << "the position the library's wait wrote";
    Shot("belcour_session_debug_move");
}

}  // namespace
