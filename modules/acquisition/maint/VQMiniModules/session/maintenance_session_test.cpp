// The staged program's Maintenance tab as a service engineer meets it, on a
// copy of the install tree with the stand-in sequencer: the "Instrument
// calibration" frame outside the service mode, the service panels in full
// once the main menu's "Service mode" is on.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/program/tests/user_session_support.h"
#include "modules/acquisition/testing/session/stand_in_session_tree.h"

namespace fs = std::filesystem;
using kestrola::testing::Both;
using kestrola::testing::Kind;
using kestrola::testing::ShownWindow;
using kestrola::testing::Tab;
using kestrola::testing::TextIs;

namespace {

class MaintenanceSession : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        kestrola::acquisition_testing::MakeStandInSessionTree();
        StartDisplay("kestrola-maintenance", 530);
    }
    void TearDown() override {
        kestrola::testing::UserSessionFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(KESTROLA_STAGE_DIR, ignored);
    }
};

TEST_F(MaintenanceSession, CalibrationFrameAndTheServicePanels) {
    ASSERT_TRUE(StartSession({"/SuperUser"}, "program.log"));
    ASSERT_TRUE(ResizeMainWindow(1260, 900));
    Click(WaitForWindow(Tab("Maintenance"), "of the Maintenance tab", 60));
    WaitForWindow(TextIs("Instrument calibration"), "of the launcher's frame", 60);
    Unfold("Instrument calibration");
    WaitForWindow(TextIs("Offset shift"), "of the calibration rows");
    WaitForWindow(TextIs("Apply"), "of the coefficient row");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("maintenance_calibration");
    EXPECT_FALSE(Find(TextIs("Motor Scan")).has_value()) << "service panels outside the service mode";

    // The main menu (right click on the window's frame) turns the service mode on.
    ClickAt(620, 700, 3);
    Click(WaitForWindow(TextIs("Service mode"), "of the main menu's entry"));
    WaitForWindow(TextIs("Motor Scan"), "of the motor-scan panel", 60);
    WaitForWindow(TextIs("ICS motors"), "of the ICS-motors panel");
    for (const char* frame : {"ICS motors", "Spectrum intensities", "Shutter", "Motor Scan"}) Unfold(frame);
    WaitForWindow(TextIs(">>"), "of the motor-scan buttons");
    // Every row of the motor-scan panel inside its frame: the motor and unit
    // selectors, the increment and position fields, the four step buttons.
    {
        const ShownWindow frame =
            WaitForWindow(Both(Kind("VQFrame"), TextIs("Motor Scan")), "of the motor-scan frame");
        const auto inFrame = Inside(frame);
        for (const char* control : {"Incr.", "<<", "<", ">", ">>", "Value"})
            EXPECT_TRUE(Find(Both(TextIs(control), inFrame)).has_value()) << control;
        size_t combos = 0, edits = 0;
        for (const ShownWindow& w : Windows()) {
            if (!inFrame(w)) continue;
            combos += w.kind == "combobox";
            edits += w.kind == "edit";
        }
        EXPECT_EQ(combos, 2u) << "the motor and the unit selectors";
        EXPECT_EQ(edits, 2u) << "the increment and the position";
    }
    WaitForWindow(TextIs("Shutter opened"), "of the shutter switches");
    WaitForWindow(TextIs("2nd spectrum"), "of the intensity rows");
    // In the service mode the calibration frame is the service panel's own,
    // with its offset row and, in this mode, its coefficient row.
    Unfold("Instrument calibration");
    WaitForWindow(TextIs("Coeff"), "of the service mode's coefficient row");
    for (const char* control : {"Offset shift", "<", ">", "Zero"})
        EXPECT_TRUE(Find(TextIs(control)).has_value()) << control;
    EXPECT_FALSE(Find(TextIs("Apply")).has_value()) << "the launcher's row outside the service mode";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("service_panels");
}

}  // namespace
