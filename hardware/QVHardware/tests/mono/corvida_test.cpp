#include <gtest/gtest.h>

#include <cmath>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/mono/corvida_controller.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"

namespace qvhardware_mono_testing {
namespace {

using Strings = std::vector<std::string>;

// A plate stage in steps, 1000 steps per inch, origin 0.5 in and home 0.2 in
// on both axes, 4 in wide with 5 columns and 3 rows.
class CorvidaTest : public SerialMonoTest<CQVCorvidaCtrlr, AshfrondPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
        stage_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassAccessory, qvDevTypeXY);
        stage_->SetHardware(qvpXYBaseUnits, int32_t(qvuSteps));
        stage_->SetHardware(qvpXYStepsPerInch, 1000.0);
        for (auto p : {qvpXYOriginX, qvpXYOriginY}) stage_->SetHardware(p, 0.5);
        for (auto p : {qvpXYHomeX, qvpXYHomeY}) stage_->SetHardware(p, 0.2);
        for (auto p : {qvpXYSizeX, qvpXYSizeY}) stage_->SetHardware(p, 4.0);
        stage_->SetHardware(qvpXYCols, int32_t(5));
        stage_->SetHardware(qvpXYRows, int32_t(3));
        ASSERT_EQ(controller_->AddControlledDevice(stage_.get()), S_OK);
    }
    HRESULT moveX(Variant position, int32_t units = qvuSteps) {
        return run(qv_std_stage_move_x_abs_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                                      {qv_pid_stage_position, position},
                                                      {qv_pid_units_default, Variant(units)}});
    }

    ComPtr<StandInMono> stage_;
};

TEST_F(CorvidaTest, DistancesGoAsTheNearestIntegerWithHalvesToEven) {
    const struct {
        double steps;
        const char* sent;
    } cases[] = {{100.4, "k0,21,100"},
                 {100.5, "k0,21,100"},
                 {1e12, "k0,21,2147483647"},  // beyond 32 bits: the nearest 32-bit integer
                 {-1e12, "k0,21,-2147483648"},
                 {101.5, "k0,21,102"}};
    for (const auto& c : cases) {
        ASSERT_EQ(run(qv_std_stage_calibrate_x_position), S_OK);
        EXPECT_EQ(sent([&] { ASSERT_EQ(moveX(Variant(c.steps)), S_OK); }), Strings{c.sent});
    }
    // A move to where the stage stands sends nothing.
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveX(Variant(101.5)), S_OK); }), Strings{});
}

// A target that cannot be a position (a cell text without a column, a
// position that is no number) is refused, and the stage does not move again
// by the distance of the move before. A character past ASCII is no digit,
// whatever its low byte ("\u0133" ends in 0x33, the byte of "3").
TEST_F(CorvidaTest, ARefusedTargetSendsNoMoveAndKeepsThePosition) {
    ASSERT_EQ(run(qv_std_stage_calibrate_x_position), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveX(Variant(100.0)), S_OK); }), Strings{"k0,21,100"});
    for (const Variant& target :
         {Variant(std::u16string_view(u"Z")), Variant(std::u16string_view(u"no number")),
          Variant(std::u16string_view(u"B\u0133"))}) {
        EXPECT_EQ(sent([&] { EXPECT_NE(moveX(target), S_OK); }), Strings{});
        EXPECT_DOUBLE_EQ(controller_->StagePosition(false), 100.0);
    }
    // Nor is it a row letter ("\u0142" ends in 0x42, the byte of "B").
    EXPECT_EQ(sent([&] {
                  EXPECT_NE(run(qv_std_stage_move_y_abs_position,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_stage_position, Variant(std::u16string_view(u"\u01423"))},
                                 {qv_pid_units_default, Variant(int32_t(qvuSteps))}}),
                            S_OK);
              }),
              Strings{});
}

// The controller's own runs (initialisation, go-home) go on to the send and
// reply steps after a refused target: those steps must not repeat the move
// before, nor take its target as the stored position.
TEST_F(CorvidaTest, ARefusedTargetInTheControllersOwnRunSendsNoMove) {
    ASSERT_EQ(run(qv_std_stage_calibrate_x_position), S_OK);
    ASSERT_EQ(moveX(Variant(100.0)), S_OK);
    persona_->SetPosition(21, 40);
    ASSERT_EQ(run(qv_std_stage_read_x_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    ASSERT_DOUBLE_EQ(controller_->StagePosition(false), 40.0);
    auto in = kestrola::com::makeObject<CQVParameterList>();
    auto out = kestrola::com::makeObject<CQVParameterList>();
    in->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
    in->AddParameter(Variant(std::u16string_view(u"Z")), qv_pid_stage_position);
    EXPECT_EQ(sent([&] {
                  controller_->ExecuteCommandExLocal(qv_std_stage_move_x_abs_position, in.get(),
                                                     out.get());
              }),
              Strings{});
    EXPECT_DOUBLE_EQ(controller_->StagePosition(false), 40.0);
    // No stage configured: the initialisation and go-home move nothing.
    ASSERT_EQ(moveX(Variant(300.0)), S_OK);
    controller_->RemoveControlledDevice(stage_.get());
    Strings texts = sent([&] { run(qv_std_init, {{qv_pid_force_init, Variant(true)}}); });
    const Strings home = sent([&] { run(qv_std_stage_go_home); });
    texts.insert(texts.end(), home.begin(), home.end());
    for (const std::string& text : texts) EXPECT_NE(text.rfind("k", 0), 0u) << text;
    EXPECT_DOUBLE_EQ(controller_->StagePosition(false), 0.0) << "as calibrated by the init";
}

TEST_F(CorvidaTest, PositionsInOtherUnitsAreShiftedByOriginAndHomeAndCellsAreCounted) {
    ASSERT_EQ(moveX(Variant(1.0), qvuInches), S_OK);
    EXPECT_DOUBLE_EQ(controller_->StagePosition(false), 1300.0);
    EXPECT_EQ(CQVCorvidaCtrlr::ColumnFromText("B3"), 2);
    EXPECT_EQ(CQVCorvidaCtrlr::ColumnFromText("B12x"), 11);
    EXPECT_EQ(CQVCorvidaCtrlr::ColumnFromText("B"), -1);
    // A column past 32 bits is held at the largest.
    EXPECT_EQ(CQVCorvidaCtrlr::ColumnFromText("B2147483648"), 2147483647);
    EXPECT_EQ(CQVCorvidaCtrlr::ColumnFromText("B99999999999"), 2147483647);
    EXPECT_EQ(CQVCorvidaCtrlr::RowFromText("b3"), 1);
    EXPECT_EQ(CQVCorvidaCtrlr::RowFromText("3"), -1);
    // Origin 500, home 200 steps: cell 1 is centred on 300; a pitch is 1000.
    const struct {
        double steps;
        int32_t cell;
    } cells[] = {{300.0 + 1000.0, 2}, {300.0 - 500.0, 1}, {300.0 - 1500.0, -1},
                 {1e30, 2147483647}, {-1e30, -1}, {std::nan(""), -1}};
    for (const auto& c : cells)
        EXPECT_EQ(controller_->StepsToColumn(c.steps, 0), c.cell) << c.steps;
    persona_->SetPosition(21, 1300);
    ASSERT_EQ(run(qv_std_stage_read_x_position, {{qv_pid_device_number, Variant(int32_t(0))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_stage_position), 1300.0);
    EXPECT_EQ(output(qv_pid_stage_position_ss).lVal, 2);
}

TEST_F(CorvidaTest, GoHomeWaitsForXBeforeMovingY) {
    ASSERT_EQ(moveX(Variant(300.0)), S_OK);
    ASSERT_EQ(
        run(qv_std_stage_move_y_abs_position, {{qv_pid_stage_position, Variant(400.0)},
                                               {qv_pid_units_default, Variant(int32_t(qvuSteps))}}),
        S_OK);
    persona_->SetBusyPolls(2);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_stage_go_home), S_OK); }),
              (Strings{"k0,21,-300", "E", "E", "E", "k0,23,-400", "E", "E", "E"}));
}

TEST_F(CorvidaTest, InitRunsTheReferenceSequenceOnceUnlessForced) {
    const Strings commands = sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); });
    EXPECT_EQ(commands, (Strings{"A", "g0,21,1200,1200,300", "g0,23,1200,1200,300", "k0,21,20000",
                                 "E", "k0,23,20000", "E", "k0,23,-320", "E", "i0,21,0", "i0,23,0",
                                 "g0,21,1200,14000,300", "g0,23,1200,14000,300"}));
    EXPECT_DOUBLE_EQ(controller_->StagePosition(true), 0.0);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); }), Strings{});
    // Forced, the sequence runs again from the stage's calibrated zero.
    ASSERT_EQ(moveX(Variant(500.0)), S_OK);
    const Strings forced =
        sent([&] { ASSERT_EQ(run(qv_std_init, {{qv_pid_force_init, Variant(true)}}), S_OK); });
    EXPECT_EQ(forced, (Strings{"A", "g0,21,1200,1200,300", "g0,23,1200,1200,300", "k0,21,19500",
                               "E", "k0,23,20000", "E", "k0,23,-320", "E", "i0,21,0", "i0,23,0",
                               "g0,21,1200,14000,300", "g0,23,1200,14000,300"}));
    EXPECT_DOUBLE_EQ(controller_->StagePosition(false), 0.0);
}

TEST_F(CorvidaTest, AStageBusyForEverEndsTheWaitAtTheDeadline) {
    persona_->SetStuck(true);
    ASSERT_EQ(run(qv_std_stage_go_home), S_OK);
    EXPECT_GE(clock_.elapsed().count(), 2 * CQVMWBasedCtrl::kBusyDeadlineMs);
    persona_->SetStuck(false);
    ASSERT_EQ(run(qv_std_stage_busy_check), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
}

TEST_F(CorvidaTest, TheSelectionMakesACorvidaControllerForControllerType1) {
    QVResetControllerCatalogForTests();
    QVRegisterMonoControllers();
    auto made = MadeForReply("ov3.1 ASHK", nullptr, qvCTCorvida);
    EXPECT_NE(dynamic_cast<CQVCorvidaCtrlr*>(made.get()), nullptr);
}

}  // namespace
}  // namespace qvhardware_mono_testing
