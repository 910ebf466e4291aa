#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/mono/ashfrond_controller.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_status.h"

namespace qvhardware_mono_testing {
namespace {

using Strings = std::vector<std::string>;

class AshfrondTest : public SerialMonoTest<CQVAshfrondCtrlr, AshfrondPersona> {
protected:
    // A controller at 5000 steps with a monochromator attached.
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
        mono_ = attachMono();
        persona_->SetPosition(0, 5000);
    }
    HRESULT moveTo(double nm) {
        return run(qv_std_mono_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_mono_abs_position, Variant(nm)},
                    {qv_pid_units_default, Variant(int32_t(qvuNanometers))}});
    }
    HRESULT busyCheck() { return run(qv_std_mono_busy_check); }

    ComPtr<StandInMono> mono_;
};

TEST_F(AshfrondTest, MovesRoundHalfStepsUpAndSendNothingForNoDistance) {
    const struct {
        double target;
        Strings moves;
    } cases[] = {
        {5099.5, {"F0,100"}},
        {5099.4, {"F0,99"}},
        {5000.0, {}},
    };
    for (const auto& c : cases) {
        persona_->SetPosition(0, 5000);
        Strings moves;
        for (const std::string& command : sent([&] { ASSERT_EQ(moveTo(c.target), S_OK); }))
            if (command[0] == 'F') moves.push_back(command);
        EXPECT_EQ(moves, c.moves) << c.target;
    }
}

// A step count beyond every number (constants so large the product
// overflows, upwards, downwards or in the backlash) is no step count: the
// move fails and nothing is sent, the grating's with E_FAIL, the slit's
// with E_INVALIDARG, no second move is stored and the stored target stays.
TEST_F(AshfrondTest, AStepCountBeyondEveryNumberIsRefusedAndNothingIsSent) {
    const auto grating = [&](double nm) {
        return run(qv_std_mono_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_mono_abs_position, Variant(nm)},
                    {qv_pid_units_default, Variant(int32_t(qvuNanometers))}});
    };
    const auto slit = [&](double microns) {
        return run(qv_std_slit_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_slit_number, Variant(int32_t(0))},
                    {qv_pid_units_default, Variant(int32_t(qvuMicrons))},
                    {qv_pid_slit_position, Variant(microns)}});
    };
    struct Case {
        const char* name;
        std::function<void(StandInMono&)> constants;
        std::function<HRESULT()> move;
        HRESULT hr;
        int32_t item;  // the grating (0) or the first slit (1)
    };
    const Case cases[] = {
        {"grating up", [](StandInMono& m) { m.SetHardware(qvpMonoStepsPerUnit, 1e308); },
         [&] { return grating(5100.0); }, E_FAIL, 0},
        {"grating backlash",
         [](StandInMono& m) {
             m.SetHardware(qvpMonoBacklashAmount, 1e308);
             m.SetHardware(qvpMonoStepsPerUnit, 10.0);
         },
         [&] { return grating(400.0); }, E_FAIL, 0},
        {"slit up", [](StandInMono& m) { m.SetSlit(qvpSlitStepsPerUnit, 0, 1e308); },
         [&] { return slit(1000.0); }, E_INVALIDARG, 1},
        {"slit backlash",
         [](StandInMono& m) {
             m.SetSlit(qvpSlitBackLashAmount, 0, 1e308);
             m.SetSlit(qvpSlitStepsPerUnit, 0, 10.0);
         },
         [&] { return slit(0.05); }, E_INVALIDARG, 1},
    };
    for (const Case& c : cases) {
        controller_.reset();
        persona_.reset();
        connect();
        ComPtr<StandInMono> mono = attachMono();
        persona_->SetPosition(0, 5000);
        ASSERT_EQ(slit(1.0), S_OK) << c.name;  // the slit at 1 step
        c.constants(*mono);
        const double target = controller_->TargetSteps(c.item);
        Strings moves;
        for (const std::string& command : sent([&] { EXPECT_EQ(c.move(), c.hr) << c.name; }))
            if (command[0] == 'F' || command[0] == 'k') moves.push_back(command);
        EXPECT_EQ(moves, Strings{}) << c.name;
        EXPECT_FALSE(controller_->HasPendingMonoMove()) << c.name;
        EXPECT_FALSE(controller_->HasPendingSlitMove()) << c.name;
        // The refused move leaves the stored target as it was.
        EXPECT_EQ(controller_->TargetSteps(c.item), target) << c.name;
    }
}

TEST_F(AshfrondTest, ADownwardMoveOvershootsByTheBacklashAndReturnsAtTheNextIdleCheck) {
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(4900.0), S_OK); }), (Strings{"H0", "F0,-120"}));
    EXPECT_TRUE(controller_->HasPendingMonoMove());

    // The first idle answer sends the stored return move and still reports busy.
    EXPECT_EQ(sent([&] { ASSERT_EQ(busyCheck(), S_OK); }), (Strings{"E", "F0,20"}));
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_EQ(sent([&] { ASSERT_EQ(busyCheck(), S_OK); }), (Strings{"E"}));
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_EQ(persona_->Position(0), 4900);
}

TEST_F(AshfrondTest, TheBusyCheckReportsTheBoardWhileItMoves) {
    persona_->SetBusyPolls(2);
    ASSERT_EQ(moveTo(5100.0), S_OK);
    for (bool expected : {true, true, false}) {
        ASSERT_EQ(busyCheck(), S_OK);
        EXPECT_EQ(outputFlag(qv_pid_mono_busy_status), expected);
    }
}

// The controller while it reads back its component states after the start.
class ReadingBackAshfrond : public CQVAshfrondCtrlr {
public:
    using CQVAshfrondCtrlr::CQVAshfrondCtrlr;
    void SetReadingBack(bool on) { m_bInitializingStates = on; }
};

class AshfrondReadingBackTest : public SerialMonoTest<ReadingBackAshfrond, AshfrondPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
        attachMono();
        persona_->SetPosition(0, 5000);
    }
};

// While the states are read back an idle board answers no busy state at all
// and the stored return move waits; afterwards the check reports as usual.
TEST_F(AshfrondReadingBackTest, AnIdleBoardAnswersNoBusyStateWhileTheStatesAreReadBack) {
    ASSERT_EQ(run(qv_std_mono_move_abs_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_mono_abs_position, Variant(4900.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuNanometers))}}),
              S_OK);
    controller_->SetReadingBack(true);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), (Strings{"E"}));
    EXPECT_TRUE(output(qv_pid_mono_busy_status).isEmpty());
    EXPECT_TRUE(controller_->HasPendingMonoMove());
    controller_->SetReadingBack(false);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "F0,20"}));
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
}

TEST_F(AshfrondTest, TheGratingReadsBackInTheMonochromatorsUnits) {
    ASSERT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_mono_abs_position), 5000.0);
    mono_->SetHardware(qvpMonoCurrentGrating, 600.0);
    ASSERT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_mono_abs_position), 10000.0);
}

// A slit reads back as its steps over the slit's steps per unit, in the
// caller's units, and the read steps become the slit's position: a move to
// where it stands sends nothing.
TEST_F(AshfrondTest, ASlitReadsBackInTheCallersUnitsAndStandsThere) {
    persona_->SetPosition(2, 1500);
    mono_->SetSlit(qvpSlitStepsPerUnit, 2, 2.0);
    const auto slit = [&](qvStdCmdSet cmd, qvUnits units, double position) {
        return run(cmd, {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_slit_number, Variant(int32_t(2))},
                         {qv_pid_units_default, Variant(int32_t(units))},
                         {qv_pid_slit_position, Variant(position)}});
    };
    EXPECT_EQ(sent([&] { ASSERT_EQ(slit(qv_std_slit_read_position, qvuMillimeters, 0), S_OK); }),
              Strings{"j0,2"});
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_slit_position), 0.75);
    EXPECT_EQ(sent([&] { ASSERT_EQ(slit(qv_std_slit_move_abs_position, qvuMicrons, 750.0), S_OK); }),
              Strings{});
    EXPECT_EQ(sent([&] { ASSERT_EQ(slit(qv_std_slit_move_abs_position, qvuMicrons, 800.0), S_OK); }),
              Strings{"k0,2,100"});
    // Without steps per unit the slit reads as 0.
    mono_->SetSlit(qvpSlitStepsPerUnit, 2, 0.0);
    ASSERT_EQ(slit(qv_std_slit_read_position, qvuMicrons, 0), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_slit_position), 0.0);
}

// A grating, slit, stage or filter wheel position whose reply never comes
// fails its read: the numbers of the reply before are not answered as the
// position.
TEST_F(AshfrondTest, APositionReplyThatNeverComesFailsInsteadOfAnsweringTheLastOne) {
    const Variant dev(int32_t(0));
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* word;
        qvParamId id;
    } cases[] = {
        {qv_std_mono_read_position, {{qv_pid_device_number, dev}}, "H", qv_pid_mono_abs_position},
        {qv_std_stage_read_x_position,
         {{qv_pid_device_number, dev}},
         "j0,21",
         qv_pid_stage_position},
        {qv_std_slit_read_position,
         {{qv_pid_device_number, dev}, {qv_pid_slit_number, Variant(int32_t(1))}},
         "j",
         qv_pid_slit_position},
        {qv_std_read_filterwheel,
         {{qv_pid_device_number, dev}},
         "Z4",
         qv_pid_index_device_position},
    };
    for (const auto& c : cases) {
        persona_->setReply(c.word, "1\r");
        ASSERT_EQ(run(c.cmd, c.params), S_OK) << c.word;
        EXPECT_NE(outputDouble(c.id), -12345.0) << c.word;
        persona_->setReply(c.word, "");
        EXPECT_TRUE(FAILED(run(c.cmd, c.params))) << c.word;
    }
}

// A grating move goes the distance from the position read at its start: a
// read that gets no reply fails the move, which sends nothing.
TEST_F(AshfrondTest, AGratingMoveWhosePositionReadFailsSendsNoMove) {
    persona_->setReply("H", "");
    HRESULT hr = S_OK;
    const Strings commands = sent([&] { hr = moveTo(5100.0); });
    EXPECT_TRUE(FAILED(hr));
    for (const std::string& command : commands) EXPECT_NE(command[0], 'F') << command;
}

TEST_F(AshfrondTest, BadTargetsAndConstantsAreRefusedBeforeAnyMove) {
    mono_->SetHardware(qvpMonoMaxLimit, 6000.0);
    EXPECT_EQ(moveTo(7000.0), QV_S_WAVELENGTH_OUT_OF_RANGE);
    mono_->SetHardware(qvpMonoCurrentGrating, 0.0);
    EXPECT_EQ(moveTo(5100.0), E_INVALIDARG);
    for (const std::string& command : persona_->commands()) EXPECT_NE(command[0], 'F');
}

// A target that is no number, or that the converter cannot bring into the
// drive's units, is refused before anything goes to the board (never a move
// to 0); so is a calibration position that is no number.
TEST_F(AshfrondTest, TargetsThatAreNoNumberOrCannotBeConvertedAreRefusedUnsent) {
    const Variant dev(int32_t(0));
    std::vector<UnusableTarget> cases = UnusableTargets(1);
    cases.push_back({"stage text",
                     qv_std_stage_move_x_abs_position,
                     {{qv_pid_device_number, dev}, {qv_pid_stage_position, Variant(u"left")}}});
    cases.push_back({"calibration text",
                     qv_std_mono_calibrate,
                     {{qv_pid_device_number, dev},
                      {qv_pid_parameter_value, Variant(true)},
                      {qv_pid_mono_abs_position, Variant(u"here")}}});
    // A grating move reads the drive's position first; nothing else goes.
    for (const auto& c : cases) {
        for (const std::string& command :
             sent([&] { EXPECT_EQ(run(c.cmd, c.params), E_INVALIDARG) << c.what; }))
            EXPECT_EQ(command, "H0") << c.what;
    }
    EXPECT_EQ(persona_->Position(0), 5000);
    EXPECT_EQ(mono_->saves, 0);
}

TEST_F(AshfrondTest, ADownwardSlitMoveStoresItsReturnMove) {
    auto moveSlit = [&](double microns) {
        return run(qv_std_slit_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_slit_number, Variant(int32_t(1))},
                    {qv_pid_units_default, Variant(int32_t(qvuMicrons))},
                    {qv_pid_slit_position, Variant(microns)}});
    };
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(1000.0), S_OK); }), (Strings{"k0,1,1000"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(800.0), S_OK); }), (Strings{"k0,1,-220"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(busyCheck(), S_OK); }), (Strings{"E", "k0,1,20"}));
    EXPECT_EQ(persona_->Position(1), 800);
}

// A slit and a grating return move both stored go out at the same idle
// check, the slit's first; the check after them reports idle.
TEST_F(AshfrondTest, BothStoredReturnMovesGoOutAtOneIdleCheck) {
    ASSERT_EQ(run(qv_std_slit_move_abs_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_slit_number, Variant(int32_t(1))},
                   {qv_pid_units_default, Variant(int32_t(qvuMicrons))},
                   {qv_pid_slit_position, Variant(1000.0)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_slit_move_abs_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_slit_number, Variant(int32_t(1))},
                   {qv_pid_units_default, Variant(int32_t(qvuMicrons))},
                   {qv_pid_slit_position, Variant(800.0)}}),
              S_OK);
    ASSERT_EQ(moveTo(4900.0), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(busyCheck(), S_OK); }), (Strings{"E", "k0,1,20", "F0,20"}));
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_FALSE(controller_->HasPendingSlitMove());
    EXPECT_FALSE(controller_->HasPendingMonoMove());
    EXPECT_EQ(sent([&] { ASSERT_EQ(busyCheck(), S_OK); }), (Strings{"E"}));
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_EQ(persona_->Position(0), 4900);
    EXPECT_EQ(persona_->Position(1), 800);
}

// The all-done check that sends a stored return move answers not done: the
// grating is moving again.
TEST_F(AshfrondTest, TheAllDoneCheckThatSendsAReturnMoveIsNotDone) {
    ASSERT_EQ(moveTo(4900.0), S_OK);
    Strings commands = sent([&] { ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK); });
    EXPECT_NE(std::find(commands.begin(), commands.end(), "F0,20"), commands.end());
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    commands = sent([&] { ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK); });
    for (const std::string& command : commands) EXPECT_NE(command[0], 'F') << command;
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
}

TEST_F(AshfrondTest, TheTurretTakesOnlyItsTwoPositionsAndMovesTheOffsetAroundTheMove) {
    mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
    mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
    mono_->SetProperty(qvDevConfigGrating2SWStepOffset, Variant(int32_t(30)));
    auto turret = [&](int32_t position) {
        return run(qv_std_acc_move_turret_position,
                   {{qv_pid_index_device_position, Variant(position)}});
    };
    EXPECT_EQ(sent([&] { EXPECT_EQ(turret(2), E_INVALIDARG); }), Strings{});

    // The offset of the converter's turret comes off before the move and
    // goes on again after it (the component moves the converter's turret).
    const Strings commands = sent([&] { ASSERT_EQ(turret(1), S_OK); });
    EXPECT_EQ(commands, (Strings{"E", "H0", "G0,4990", "a0", "E", "H0", "G0,5000"}));
    mono_->SetHardware(qvpCurrentTurretPosition, int32_t(1));
    EXPECT_EQ(sent([&] { ASSERT_EQ(turret(0), S_OK); }),
              (Strings{"E", "H0", "G0,4970", "b0", "E", "H0", "G0,5000"}));
    ASSERT_EQ(run(qv_std_acc_get_turret_position), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 0);
}

TEST_F(AshfrondTest, AMotorBusyForEverEndsAtTheDeadlineAndTheNextCommandWorks) {
    mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
    persona_->SetStuck(true);
    EXPECT_EQ(
        run(qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(1))}}),
        CQVMWBasedCtrl::kBusyTimeout);
    // Polled through the clock, 50 ms apart, for the whole time limit.
    EXPECT_GE(clock_.elapsed().count(), CQVMWBasedCtrl::kBusyDeadlineMs);
    EXPECT_LE(persona_->PollCount(),
              CQVMWBasedCtrl::kBusyDeadlineMs / CQVMWBasedCtrl::kBusyPollMs + 1);
    persona_->SetStuck(false);
    ASSERT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_mono_abs_position), 5000.0);
}

TEST_F(AshfrondTest, ASoftwareOffsetCalibrationFoldsTheCounterChangeIntoTheOffset) {
    mono_->SetHardware(qvpCurrentTurretPosition, int32_t(1));
    mono_->SetProperty(qvDevConfigGrating2SWStepOffset, Variant(int32_t(10)));
    const Strings commands = sent([&] {
        ASSERT_EQ(
            run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                        {qv_pid_mono_abs_position, Variant(5012.0)},
                                        {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                        {qv_pid_parameter_value, Variant(false)}}),
            S_OK);
    });
    EXPECT_EQ(commands, (Strings{"H0", "G0,5012"}));
    EXPECT_EQ(mono_->Property(qvDevConfigGrating2SWStepOffset).lVal, 22);
    EXPECT_EQ(mono_->Property(qvDevConfigUseSoftwareOffset).lVal, 1);
    EXPECT_EQ(mono_->saves, 1);
    EXPECT_TRUE(controller_->IsOffsetApplied(0));
}

// A counter reply that never comes, or one that holds no number, fails the
// calibration: no offset is derived from a counter of 0, and the counter is
// not set.
TEST_F(AshfrondTest, ACalibrationWhoseCounterReplyNeverComesChangesNothing) {
    for (const char* reply : {"", "?\r"}) {
        mono_->SetHardware(qvpCurrentTurretPosition, int32_t(1));
        mono_->SetProperty(qvDevConfigGrating2SWStepOffset, Variant(int32_t(10)));
        persona_->setReply("H", reply);
        const Strings commands = sent([&] {
            EXPECT_TRUE(FAILED(
                run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                            {qv_pid_mono_abs_position, Variant(5012.0)},
                                            {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                            {qv_pid_parameter_value, Variant(false)}})));
        });
        EXPECT_EQ(commands, Strings{"H0"}) << reply;
        EXPECT_EQ(mono_->Property(qvDevConfigGrating2SWStepOffset).lVal, 10) << reply;
        EXPECT_EQ(mono_->saves, 0) << reply;
        EXPECT_EQ(persona_->Position(0), 5000) << reply;
    }
}

TEST_F(AshfrondTest, InitStartsTheProgramAndBringsTheSubItemsToKnownStates) {
    const Strings commands = sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); });
    const Strings perDevice[2] = {{"H0", "j0,0", "j0,1", "j0,2", "j0,3", "d0", "f0", "X0", "b0"},
                                  {"H1", "j1,0", "j1,1", "j1,2", "j1,3", "d1", "f1", "X1", "b1"}};
    Strings expected = {"A"};
    for (const auto& device : perDevice)
        expected.insert(expected.end(), device.begin(), device.end());
    EXPECT_EQ(commands, expected);
    EXPECT_TRUE(controller_->IsOldConnect());
    // Once connected, a second init without force does not restart the program.
    const Strings again = sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); });
    EXPECT_EQ(again, Strings(expected.begin() + 1, expected.end()));
}

// A board with no device attached: init starts the program and reads nothing
// back, and the all-done check asks nothing, answering from the busy states
// the last checks stored.
class AshfrondBareTest : public SerialMonoTest<CQVAshfrondCtrlr, AshfrondPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
    }
};

TEST_F(AshfrondBareTest, WithoutDevicesInitReadsNothingBackAndAllDoneAnswersFromTheStoredStates) {
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); }), Strings{"A"});
    persona_->SetBusyPolls(1);
    ASSERT_EQ(run(qv_std_stage_move_x_abs_position, {{qv_pid_stage_position, Variant(250.0)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_stage_busy_check), S_OK);
    ASSERT_TRUE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_TRUE(sent([&] { ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK); }).empty());
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status)) << "the stage was busy when last asked";
    ASSERT_EQ(run(qv_std_stage_busy_check), S_OK);
    ASSERT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_TRUE(sent([&] { ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK); }).empty());
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
}

TEST_F(AshfrondTest, StateQueriesNeverTouchThePortAndBadMirrorsAreRefused) {
    ASSERT_EQ(run(qv_std_acc_mirror_move, {{qv_pid_index_device_number, Variant(u"1")},
                                           {qv_pid_index_device_position, Variant(u"3")}}),
              S_OK);
    EXPECT_EQ(sent([&] {
                  for (auto cmd : {qv_std_acc_get_shutter_position, qv_std_acc_get_turret_position,
                                   qv_std_acc_get_mirror_position})
                      ASSERT_EQ(run(cmd), S_OK);
              }),
              Strings{});
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 3);
    EXPECT_EQ(sent([&] {
                  EXPECT_EQ(
                      run(qv_std_acc_mirror_move, {{qv_pid_index_device_number, Variant(u"2")},
                                                   {qv_pid_index_device_position, Variant(u"3")}}),
                      E_INVALIDARG);
              }),
              Strings{});
}

// The second configuration hook used to store the 57-byte editing image of
// the configuration component; it keeps the detection object's block of 87
// integers, read from the board in its boot program.
TEST_F(AshfrondTest, TheConfigurationHookKeepsTheDetectedBlock) {
    connect(std::string("v2.5 Ashfrond"));
    persona_->setProm(0xFF40, "v2.5  Ashfrond");
    // Monochromator type 5, gratings 1200 and 600, flags drive and turret
    // (big-endian words), address 4.
    std::vector<uint8_t> image(32, 0);
    image[0] = 5;
    image[2] = 0x04, image[3] = 0xB0;
    image[4] = 0x02, image[5] = 0x58;
    image[10] = 0x02, image[11] = 0x01;
    image[12] = 0x5A, image[13] = 0x5A;
    image[31] = 4;
    persona_->setBlock(image);
    ASSERT_EQ(controller_->HardwareConfigStep2(), 0);
    EXPECT_FALSE(controller_->IsOldConnect());
    EXPECT_EQ(persona_->state(), AshfrondPersona::State::Main);

    std::array<int32_t, 87> block{};
    std::memcpy(block.data(), controller_->HardwareConfigBlock().data(), sizeof block);
    const std::pair<size_t, int32_t> expected[] = {{0, 1},     {9, 1},    {16, 5},
                                                   {21, 1200}, {22, 600}, {58, 4}};
    for (const auto& [index, value] : expected) EXPECT_EQ(block[index], value) << index;
}

// After a reconnection the configuration component reads the block over
// the controller's new stream, not over the copy of the old one.
TEST_F(AshfrondTest, TheConfigurationComponentFollowsAReplacedStream) {
    auto fresh = std::make_unique<AshfrondPersona>();
    fresh->mapToPort(8);
    reconnectTo(8);
    const size_t before = persona_->commandCount();
    ASSERT_EQ(controller_->Config().ReadFromController(), S_OK);
    EXPECT_EQ(persona_->commandCount(), before) << "the old port was used";
    const std::vector<std::string> got = fresh->commands();
    EXPECT_NE(std::find(got.begin(), got.end(), "I"), got.end());
    controller_.reset();
}

// Each command word with its arguments, separators and device number as the
// board reads them; the stage axes are motors 21 and 23 of the slit words.
TEST_F(AshfrondTest, EachCommandGoesOutAsItsWordWithItsArguments) {
    const std::pair<qvParamId, Variant> dev{qv_pid_device_number, Variant(int32_t(0))};
    const std::pair<qvParamId, Variant> slit{qv_pid_slit_number, Variant(int32_t(1))};
    const std::pair<qvParamId, Variant> minF{qv_pid_stage_min_frequency, Variant(int32_t(100))};
    const std::pair<qvParamId, Variant> maxF{qv_pid_stage_max_frequency, Variant(int32_t(900))};
    const std::pair<qvParamId, Variant> ramp{qv_pid_stage_ramp_time, Variant(int32_t(30))};
    const struct {
        qvStdCmdSet cmd;
        Params params;
        Strings expected;
    } cases[] = {
        {qv_std_mono_set_speed,
         {dev,
          {qv_pid_mono_min_frequency, Variant(int32_t(1000))},
          {qv_pid_mono_max_frequency, Variant(int32_t(8000))},
          {qv_pid_mono_ramp_time, Variant(int32_t(200))}},
         {"B0,1000,8000,200"}},
        {qv_std_mono_read_speed, {dev}, {"C0"}},
        {qv_std_mono_read_position, {dev}, {"H0"}},
        {qv_std_mono_limit_status, {dev}, {"K"}},
        {qv_std_mono_stop, {dev}, {"L"}},
        {qv_std_stage_stop, {dev}, {"L"}},
        {qv_std_stage_busy_check, {dev}, {"E"}},
        {qv_std_slit_set_speed,
         {dev, slit, {qv_pid_slit_frequency, Variant(int32_t(500))}},
         {"g0,1,500"}},
        {qv_std_slit_read_speed, {dev, slit}, {"h0,1"}},
        {qv_std_slit_calibrate, {dev, slit}, {"i0,1,0"}},
        {qv_std_slit_read_position, {dev, slit}, {"j0,1"}},
        {qv_std_stage_set_x_speed, {dev, minF, maxF, ramp}, {"g0,21,100,900,30"}},
        {qv_std_stage_set_y_speed, {dev, minF, maxF, ramp}, {"g0,23,100,900,30"}},
        {qv_std_stage_read_x_speed, {dev}, {"h0,21"}},
        {qv_std_stage_read_y_speed, {dev}, {"h0,23"}},
        {qv_std_stage_calibrate_x_position, {dev}, {"i0,21,0"}},
        {qv_std_stage_calibrate_y_position, {dev}, {"i0,23,0"}},
        {qv_std_stage_read_x_position, {dev}, {"j0,21"}},
        {qv_std_stage_read_y_position, {dev}, {"j0,23"}},
        {qv_std_acc_shutter_open, {dev}, {"W0"}},
        {qv_std_acc_shutter_close, {dev}, {"X0"}},
        {qv_std_acc_busy_check, {dev}, {"l"}},
        {qv_std_move_filterwheel,
         {dev, {qv_pid_index_device_position, Variant(int32_t(2))}},
         {"Z3,0,2"}},
        {qv_std_read_filterwheel, {dev}, {"Z4,0"}},
        {qv_std_filterwheel_busy_check, {dev}, {"Z5"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), S_OK) << c.cmd; }), c.expected)
            << c.cmd;
}

// The board keeps the grating drive's speeds it is given: reading them
// back answers the three values as numbers.
TEST_F(AshfrondTest, TheDriveSpeedsReadBackAsTheyWereSet) {
    const std::pair<qvParamId, Variant> dev{qv_pid_device_number, Variant(int32_t(0))};
    ASSERT_EQ(run(qv_std_mono_set_speed, {dev,
                                          {qv_pid_mono_min_frequency, Variant(150.0)},
                                          {qv_pid_mono_max_frequency, Variant(2500.0)},
                                          {qv_pid_mono_ramp_time, Variant(80.0)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_mono_read_speed, {dev}), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_mono_min_frequency), 150.0);
    EXPECT_EQ(outputDouble(qv_pid_mono_max_frequency), 2500.0);
    EXPECT_EQ(outputDouble(qv_pid_mono_ramp_time), 80.0);
}

// A refused command fails with the confirmation's status and names itself.
TEST_F(AshfrondTest, ARefusedCommandFailsWithItsConfirmationAndItsText) {
    const std::pair<qvParamId, Variant> dev{qv_pid_device_number, Variant(int32_t(0))};
    const struct {
        const char* reply;
        HRESULT hr;
    } cases[] = {{"b", static_cast<HRESULT>(0x80040203)}, {"e7\r", static_cast<HRESULT>(0x80040204)}};
    for (const auto& c : cases) {
        persona_->setRefusal("W", c.reply);
        EXPECT_EQ(run(qv_std_acc_shutter_open, {dev}), c.hr) << c.reply;
        EXPECT_NE(qvhardware_testing::PostedErrorText().find(
                      u"CQVAshfrondCtrlr::SendCommandEx Command [W0] failed."),
                  std::u16string::npos)
            << c.reply;
    }
}

TEST_F(AshfrondTest, AStatusOtherThanQOrZFailsTheBusyCheck) {
    persona_->setReply("Z5", "x");
    EXPECT_EQ(run(qv_std_filterwheel_busy_check), E_INVALIDARG);
}

TEST_F(AshfrondTest, TheSelectionMakesAnAshfrondControllerForKind4) {
    QVResetControllerCatalogForTests();
    QVRegisterMonoControllers();
    EXPECT_EQ(QVControllerKindOf("ov2.4 ASHK"), 4);
    auto made = MadeForReply("ov2.4 ASHK");
    EXPECT_NE(dynamic_cast<CQVAshfrondCtrlr*>(made.get()), nullptr);
}

// A controller whose error record asks the user (display mode 2): each
// report of a failure shows one "Error Information" box.
class AskingAshfrond final : public CQVAshfrondCtrlr {
public:
    explicit AskingAshfrond(const qvstream& stream) : CQVAshfrondCtrlr(stream) {
        m_ErrHandler.SetDisplayMode(2);
    }
};

class AshfrondReportTest : public SerialMonoTest<AskingAshfrond, AshfrondPersona> {
protected:
    size_t reportsShown() const {
        size_t count = 0;
        for (const auto& request : QVHeadlessErrorPrompt().Asked())
            if (request.caption == u"Error Information") ++count;
        return count;
    }
    HRESULT moveSlit(int32_t device, double microns) {
        return run(qv_std_slit_move_abs_position,
                   {{qv_pid_device_number, Variant(device)},
                    {qv_pid_slit_number, Variant(int32_t(1))},
                    {qv_pid_units_default, Variant(int32_t(qvuMicrons))},
                    {qv_pid_slit_position, Variant(microns)}});
    }
};

// A target outside the limits, constants the database left at 0 and a
// device without a converter are refused with their text in the error
// record, which the caller reads; none of them shows the user a box. A busy
// reply that is neither 'q' nor 'z' is told.
TEST_F(AshfrondReportTest, RefusedTargetsAndMissingConstantsAreRecordedUntold) {
    const struct {
        const char* name;
        std::function<HRESULT(StandInMono&)> act;
        HRESULT hr;
        const char16_t* text;
        size_t reports;
    } cases[] = {
        {"grating out of range",
         [this](StandInMono& mono) {
             mono.SetHardware(qvpMonoMaxLimit, 6000.0);
             return run(qv_std_mono_move_abs_position,
                        {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_mono_abs_position, Variant(7000.0)},
                         {qv_pid_units_default, Variant(int32_t(qvuNanometers))}});
         },
         QV_S_WAVELENGTH_OUT_OF_RANGE, u"Wavelength target is out of range.", 0},
        {"grating constants",
         [this](StandInMono& mono) {
             mono.SetHardware(qvpMonoCurrentGrating, 0.0);
             return run(qv_std_mono_move_abs_position,
                        {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_mono_abs_position, Variant(5100.0)},
                         {qv_pid_units_default, Variant(int32_t(qvuNanometers))}});
         },
         E_INVALIDARG, u"Invalid Mono constants - possibly DBID", 0},
        {"slit out of range", [this](StandInMono&) { return moveSlit(0, 5000.0); },
         static_cast<HRESULT>(0x00040605), u"Slit target is out of range.", 0},
        {"slit constants",
         [this](StandInMono& mono) {
             mono.SetSlit(qvpSlitStepsPerUnit, 1, 0.0);
             return moveSlit(0, 1000.0);
         },
         E_INVALIDARG, u"Invalid slit constants - possibly DBID", 0},
        {"no converter", [this](StandInMono&) { return moveSlit(1, 1000.0); }, E_POINTER,
         u"Converter NULL", 0},
        {"busy reply",
         [this](StandInMono&) {
             persona_->setReply("Z5", "x");
             return run(qv_std_filterwheel_busy_check);
         },
         E_INVALIDARG, u"return is not q or z", 1},
    };
    for (const auto& c : cases) {
        controller_.reset();
        persona_.reset();
        connect();
        ComPtr<StandInMono> mono = attachMono();
        persona_->SetPosition(0, 5000);
        QVHeadlessErrorPrompt().ClearLog();
        EXPECT_EQ(c.act(*mono), c.hr) << c.name;
        EXPECT_NE(qvhardware_testing::PostedErrorText().find(c.text), std::u16string::npos)
            << c.name;
        EXPECT_EQ(reportsShown(), c.reports) << c.name;
    }
}

}  // namespace
}  // namespace qvhardware_mono_testing
