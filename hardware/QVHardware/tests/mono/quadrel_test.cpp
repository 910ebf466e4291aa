#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/mono/quadrel_controller.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/QVHardware/tests/mono/stand_in_wheel.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_status.h"

namespace qvhardware_mono_testing {
namespace {

using Strings = std::vector<std::string>;

class QuadrelTest : public SerialMonoTest<CQVQuadrelCtrlr, AshfrondPersona> {
protected:
    // Base grating 1200, current 600, a backlash of 5 drive units.
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect(std::string("v1.9 QUADREL"), std::string("1.9"));
        mono_ = attachMono();
        mono_->SetHardware(qvpMonoCurrentGrating, 600.0);
        mono_->SetHardware(qvpMonoBacklashAmount, 5.0);
    }
    HRESULT moveTo(double nm) {
        return run(qv_std_mono_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_mono_abs_position, Variant(nm)},
                    {qv_pid_units_default, Variant(int32_t(qvuNanometers))}});
    }
    HRESULT readPosition() {
        return run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}});
    }
    HRESULT moveSlit(double microns, int32_t slit = 1) {
        return run(qv_std_slit_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_slit_number, Variant(slit)},
                    {qv_pid_units_default, Variant(int32_t(qvuMicrons))},
                    {qv_pid_slit_position, Variant(microns)}});
    }
    ComPtr<StandInMono> mono_;
};

TEST_F(QuadrelTest, TheDriveCarriesTheWavelengthForTheBaseGrating) {
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(500.0), S_OK); }), Strings{"Z61,0,250"});
    ASSERT_EQ(readPosition(), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_mono_abs_position), 500.0);
}

// A grating, slit or turret position whose reply never comes fails its read
// instead of answering the numbers of the reply before.
TEST_F(QuadrelTest, APositionReplyThatNeverComesFailsInsteadOfAnsweringTheLastOne) {
    const Variant dev(int32_t(0));
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* word;
        qvParamId id;
    } cases[] = {
        {qv_std_mono_read_position, {{qv_pid_device_number, dev}}, "Z62", qv_pid_mono_abs_position},
        {qv_std_slit_read_position,
         {{qv_pid_device_number, dev}, {qv_pid_slit_number, Variant(int32_t(1))}},
         "j0,1",
         qv_pid_slit_position},
        {qv_std_acc_get_turret_position,
         {{qv_pid_device_number, dev},
          {qv_pid_index_device_type, Variant(int32_t(2))},
          {qv_pid_index_device_number, Variant(int32_t(0))}},
         "Z452",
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

// A position reply that holds no number (a garbled line) fails the read, and
// the next move still starts from the position known before it.
TEST_F(QuadrelTest, APositionReplyWithoutANumberFailsAndKeepsTheKnownPosition) {
    ASSERT_EQ(moveSlit(1000.0), S_OK);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    persona_->setReply("j0,1", "?\r");
    EXPECT_TRUE(FAILED(run(qv_std_slit_read_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                                       {qv_pid_slit_number, Variant(int32_t(1))}})));
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(1200.0), S_OK); }), Strings{"k0,1,200"});
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);

    persona_->SetDrive(0, 300.0);
    ASSERT_EQ(readPosition(), S_OK);
    persona_->setReply("Z62", "?\r");
    EXPECT_TRUE(FAILED(readPosition()));
    // still known at 300 (600 nm): a move to 500 nm comes from above
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(500.0), S_OK); }), Strings{"Z61,0,245"});
}

TEST_F(QuadrelTest, ADownwardMoveApproachesFromBelowAfterTheNextIdleCheck) {
    persona_->SetDrive(0, 300.0);
    ASSERT_EQ(readPosition(), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(500.0), S_OK); }), Strings{"Z61,0,245"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "Z61,0,250"}));
    EXPECT_EQ(output(qv_pid_mono_busy_status).iVal, -1);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_DOUBLE_EQ(persona_->Drive(0), 250.0);
    // Upwards: one move.
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(600.0), S_OK); }), Strings{"Z61,0,300"});
}

// "All done" answers false while the drive is still moving and true only
// once the drive, the accessories and the wheel all answered idle.
TEST_F(QuadrelTest, AllMovesAreDoneOnlyWhenEveryCheckAnswersIdle) {
    persona_->SetBusyPolls(2);
    ASSERT_EQ(moveTo(600.0), S_OK);
    for (bool done : {false, false, true}) {
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK); }),
                  (Strings{"E", "l", "Z5"}));
        EXPECT_EQ(output(qv_pid_mono_busy_status).vt, VT_BOOL);
        EXPECT_EQ(outputFlag(qv_pid_mono_busy_status), done);
    }
}

// A busy check whose status is neither 'q' nor 'z' ends "all done" with
// that failure, the question's own name in the error's trail, and the
// checks after it are not sent.
TEST_F(QuadrelTest, AGarbledBusyStatusFailsAllDoneUnderItsOwnName) {
    persona_->setRefusal("l", "ox");
    EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_moves_all_done_check), E_INVALIDARG); }),
              (Strings{"E", "l"}));
    const std::u16string text = qvhardware_testing::PostedErrorText();
    EXPECT_NE(text.find(u"return is not q or z"), std::u16string::npos) << text.size();
    EXPECT_NE(text.find(u"CQVQuadrelCtrlr::AreMovesAllDone"), std::u16string::npos);
    persona_->liftRefusals();
    ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK);
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
}

// A downward move whose first leg the board refuses (a bad command, an
// error, no answer) fails, and leaves no final approach behind: the next
// idle check does not move the drive to the target after all.
TEST_F(QuadrelTest, ARefusedDownwardMoveLeavesNoFinalApproach) {
    const struct {
        const char* answer;
    } cases[] = {{"b"}, {"e12\r"}, {""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        persona_->SetDrive(0, 300.0);
        ASSERT_EQ(readPosition(), S_OK);
        persona_->setRefusal("Z61", c.answer);
        EXPECT_TRUE(FAILED(moveTo(500.0)));
        persona_->liftRefusals();
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), Strings{"E"});
        EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
        EXPECT_DOUBLE_EQ(persona_->Drive(0), 300.0);
        // The drive is still where it was: the move is made whole again.
        EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(500.0), S_OK); }), Strings{"Z61,0,245"});
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
                  (Strings{"E", "Z61,0,250"}));
    }
}

// A move issued while an earlier downward move still waits for its final
// approach replaces it: the drive ends at the new target.
TEST_F(QuadrelTest, ANewMoveReplacesAFinalApproachStillPending) {
    persona_->SetDrive(0, 300.0);
    ASSERT_EQ(readPosition(), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(500.0), S_OK); }), Strings{"Z61,0,245"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(700.0), S_OK); }), Strings{"Z61,0,350"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), Strings{"E"});
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_DOUBLE_EQ(persona_->Drive(0), 350.0);
}

TEST_F(QuadrelTest, AClosingSlitOvershootsByTheBacklashAndAnOpeningOneDoesNot) {
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(1000.0), S_OK); }), Strings{"k0,1,1000"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(800.0), S_OK); }), Strings{"k0,1,-220"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "k0,1,20"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(800.0), S_OK); }), Strings{});
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(1000.0), S_OK); }), Strings{"k0,1,200"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), Strings{"E"});
    EXPECT_EQ(persona_->Position(1), 1000);
}

// Slit widths travel as steps: the width times the slit's steps per unit,
// the backlash (in the slit's units) too; a read gives the steps back as a
// width in the units asked for.
TEST_F(QuadrelTest, SlitStepsFollowTheStepsPerUnitBothWays) {
    mono_->SetSlit(qvpSlitStepsPerUnit, 1, 4.0);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(1000.0), S_OK); }), Strings{"k0,1,4000"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(800.0), S_OK); }), Strings{"k0,1,-880"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "k0,1,80"}));
    EXPECT_EQ(persona_->Position(1), 3200);
    ASSERT_EQ(run(qv_std_slit_read_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_slit_number, Variant(int32_t(1))},
                   {qv_pid_units_default, Variant(int32_t(qvuMillimeters))}}),
              S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_slit_position), 0.8);
}

// Two closing moves before the idle check: each overshoots by the backlash
// and each return leg goes out at the check, so both slits end at their
// targets, the second closing of slit 1 included.
TEST_F(QuadrelTest, ClosingMovesBeforeTheIdleCheckKeepEveryReturnLeg) {
    for (int32_t slit : {1, 2}) ASSERT_EQ(moveSlit(1000.0, slit), S_OK);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(moveSlit(800.0, 1), S_OK);
                  ASSERT_EQ(moveSlit(600.0, 2), S_OK);
                  ASSERT_EQ(moveSlit(500.0, 1), S_OK);
              }),
              (Strings{"k0,1,-220", "k0,2,-420", "k0,1,-320"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "k0,1,20", "k0,2,20", "k0,1,20"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), Strings{"E"});
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_EQ(persona_->Position(1), 500);
    EXPECT_EQ(persona_->Position(2), 600);
}

// A move the board refuses (a bad command, an error, no answer at all) fails
// the command, and the slit is not taken to be where the move would have
// put it: the next move starts from the last width reached.
TEST_F(QuadrelTest, AMoveTheBoardRefusesFailsAndLeavesTheSlitWhereItWas) {
    const struct {
        const char* answer;
        HRESULT hr;
    } cases[] = {{"b", QV_E_INSTRUMENT_BAD_COMMAND}, {"e12\r", QV_E_INSTRUMENT_ERROR}, {"", 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(moveSlit(1000.0), S_OK) << c.answer;
        ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
        persona_->setRefusal("k0", c.answer);
        const HRESULT hr = moveSlit(1500.0);
        if (c.hr) {
            EXPECT_EQ(hr, c.hr) << c.answer;
        }
        EXPECT_TRUE(FAILED(hr)) << c.answer;
        persona_->liftRefusals();
        EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(1500.0), S_OK); }), Strings{"k0,1,500"})
            << c.answer;
        ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    }
}

TEST_F(QuadrelTest, SlitNumbersOutsideTheTablesAndBadMirrorsAreRefusedUnsent) {
    for (int32_t slit : {-1, 6, 90})
        EXPECT_EQ(sent([&] { EXPECT_EQ(moveSlit(100.0, slit), E_INVALIDARG); }), Strings{}) << slit;
    EXPECT_EQ(sent([&] {
                  EXPECT_EQ(run(qv_std_acc_mirror_move,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_index_device_number, Variant(int32_t(1))},
                                 {qv_pid_index_device_position, Variant(int32_t(3))}}),
                            S_OK);
                  EXPECT_EQ(run(qv_std_acc_mirror_move,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_index_device_number, Variant(int32_t(1))},
                                 {qv_pid_index_device_position, Variant(int32_t(1))}}),
                            E_INVALIDARG);
              }),
              Strings{"e0"});
}

TEST_F(QuadrelTest, AZeroGratingDensityIsRefusedAfterTheRangeCheck) {
    mono_->SetHardware(qvpMonoBaseGrating, 0.0);
    EXPECT_EQ(sent([&] { EXPECT_EQ(moveTo(500.0), E_FAIL); }), Strings{});
    EXPECT_NE(qvhardware_testing::PostedErrorText().find(u"Zero grating density"),
              std::u16string::npos);
    ASSERT_EQ(readPosition(), S_OK);
    EXPECT_EQ(output(qv_pid_mono_abs_position).vt, VT_I4);
    // A drive value outside the limits is told as such first.
    mono_->SetHardware(qvpMonoMinLimit, 100.0);
    EXPECT_EQ(sent([&] { EXPECT_EQ(moveTo(500.0), QV_S_WAVELENGTH_OUT_OF_RANGE); }), Strings{});
    EXPECT_NE(qvhardware_testing::PostedErrorText().find(u"Wavelength target is out of range."),
              std::u16string::npos);
}

// Targets outside the converter's limits and slit constants left at 0 are
// refused with their codes and texts before anything goes to the board; the
// wavelength check is made on the drive value, for the base grating.
TEST_F(QuadrelTest, TargetsOutsideTheLimitsAndZeroSlitConstantsAreRefusedUnsent) {
    mono_->SetHardware(qvpMonoMaxLimit, 400.0);
    EXPECT_EQ(sent([&] { EXPECT_EQ(moveTo(800.0), S_OK); }), Strings{"Z61,0,400"});
    const struct {
        const char* name;
        std::function<HRESULT()> act;
        HRESULT hr;
        const char16_t* text;
    } cases[] = {
        {"wavelength", [&] { return moveTo(820.0); }, QV_S_WAVELENGTH_OUT_OF_RANGE,
         u"Wavelength target is out of range."},
        {"slit width", [&] { return moveSlit(5000.0); }, static_cast<HRESULT>(0x00040605),
         u"Slit target width is out of range."},
        {"slit steps per unit",
         [&] {
             mono_->SetSlit(qvpSlitStepsPerUnit, 1, 0.0);
             return moveSlit(500.0);
         },
         E_INVALIDARG, u"Invalid slit constants - possibly DBID"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sent([&] { EXPECT_EQ(c.act(), c.hr) << c.name; }), Strings{}) << c.name;
        EXPECT_NE(qvhardware_testing::PostedErrorText().find(c.text), std::u16string::npos)
            << c.name;
    }
}

// A target that is no number, or one the converter cannot bring into the
// drive's or slit's units, is refused before anything goes to the board
// (never a move to 0); a raw calibration sends the position as a number.
TEST_F(QuadrelTest, TargetsThatAreNoNumberOrCannotBeConvertedAreRefusedUnsent) {
    const Variant dev(int32_t(0));
    const Variant nm{int32_t(qvuNanometers)};
    const Variant unknownUnits(int32_t(999));
    std::vector<UnusableTarget> cases = UnusableTargets(1);
    cases.push_back({"raw calibration text",
                     qv_std_mono_calibrate,
                     {{qv_pid_device_number, dev},
                      {qv_pid_parameter_value, Variant(true)},
                      {qv_pid_mono_abs_position, Variant(u"1\rZ61,0,0")}}});
    cases.push_back({"offset calibration text",
                     qv_std_mono_calibrate,
                     {{qv_pid_device_number, dev},
                      {qv_pid_parameter_value, Variant(false)},
                      {qv_pid_units_default, nm},
                      {qv_pid_mono_abs_position, Variant(u"here")}}});
    cases.push_back({"offset calibration units",
                     qv_std_mono_calibrate,
                     {{qv_pid_device_number, dev},
                      {qv_pid_parameter_value, Variant(false)},
                      {qv_pid_units_default, unknownUnits},
                      {qv_pid_mono_abs_position, Variant(500.0)}}});
    for (const auto& c : cases) {
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), E_INVALIDARG) << c.what; }), Strings{})
            << c.what;
    }
    EXPECT_TRUE(mono_->written.empty());
    EXPECT_EQ(mono_->saves, 0);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(
                      run(qv_std_mono_calibrate, {{qv_pid_device_number, dev},
                                                  {qv_pid_parameter_value, Variant(true)},
                                                  {qv_pid_mono_abs_position, Variant(512.5)}}),
                      S_OK);
              }),
              Strings{"Z60,0,512.5"});
}

// A software-offset calibration sets the drive to the position for the base
// grating and folds the counter's change into the turret position's offset.
TEST_F(QuadrelTest, ASoftwareOffsetCalibrationSetsTheDriveAndStoresTheOffset) {
    mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(7)));
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_mono_calibrate,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_parameter_value, Variant(false)},
                                 {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                 {qv_pid_mono_abs_position, Variant(500.0)}}),
                            S_OK);
              }),
              (Strings{"H0", "Z60,0,250", "H0"}));
    EXPECT_DOUBLE_EQ(persona_->Drive(0), 250.0);
    EXPECT_EQ(mono_->Property(qvDevConfigUseSoftwareOffset).lVal, 1);
    EXPECT_EQ(mono_->Property(qvDevConfigGrating1SWStepOffset).lVal, 7);
    EXPECT_EQ(mono_->saves, 1);
}

// A counter reply without a number is no counter: the calibration fails and
// stores no offset reckoned from it.
TEST_F(QuadrelTest, ACalibrationWhoseCounterReplyHoldsNoNumberStoresNoOffset) {
    mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(7)));
    persona_->setReply("H0", "?\r");
    EXPECT_TRUE(FAILED(run(qv_std_mono_calibrate,
                           {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_parameter_value, Variant(false)},
                            {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                            {qv_pid_mono_abs_position, Variant(500.0)}})));
    EXPECT_EQ(mono_->Property(qvDevConfigGrating1SWStepOffset).lVal, 7);
    EXPECT_EQ(mono_->saves, 0);
}

// A monochromator that is not device 0 leaves the grating read of the init
// without a converter: that read fails (where the slit reads of the init pass
// over a missing converter) and ends the init's reads.
class QuadrelOtherMonoTest : public SerialMonoTest<CQVQuadrelCtrlr, AshfrondPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect(std::string("v1.9 QUADREL"), std::string("1.9"));
        mono_ = attachMono(1);
    }
    ComPtr<StandInMono> mono_;
};

TEST_F(QuadrelOtherMonoTest, TheInitsGratingReadWithoutAConverterFails) {
    // The init's own failures are not the command's; the reads after it are left out.
    const Strings commands = sent([&] { EXPECT_EQ(run(qv_std_init), S_OK); });
    EXPECT_EQ(commands, (Strings{"A", "Z62,0", "z"}));
    EXPECT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}),
              E_POINTER);
}

// A controller without a monochromator brings no sub-item to a known state:
// its init starts the program and reads nothing back.
class QuadrelBareTest : public SerialMonoTest<CQVQuadrelCtrlr, AshfrondPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect(std::string("v1.9 QUADREL"), std::string("1.9"));
    }
};

TEST_F(QuadrelBareTest, WithoutAMonochromatorInitReadsNothingBack) {
    EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_init), S_OK); }), (Strings{"A", "z"}));
}

// A final grating approach and a slit's return leg pending together both go
// out at the same idle check, the slit's first, which answers busy as a
// 16-bit -1; the check after it is idle.
TEST_F(QuadrelTest, BothPendingSecondMovesGoOutAtOneIdleCheckSlitFirst) {
    persona_->SetDrive(0, 300.0);
    ASSERT_EQ(readPosition(), S_OK);
    ASSERT_EQ(moveTo(500.0), S_OK);
    ASSERT_EQ(moveSlit(1000.0), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveSlit(800.0), S_OK); }), Strings{"k0,1,-220"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "k0,1,20", "Z61,0,250"}));
    EXPECT_EQ(output(qv_pid_mono_busy_status).vt, VT_I2);
    EXPECT_EQ(output(qv_pid_mono_busy_status).iVal, -1);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), Strings{"E"});
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_DOUBLE_EQ(persona_->Drive(0), 250.0);
    EXPECT_EQ(persona_->Position(1), 800);
}

TEST_F(QuadrelTest, InitReadsTheSubItemsAndTheTurret) {
    const Strings commands = sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); });
    const Strings expected = {"A",  "Z62,0", "j0,0", "j0,1",       "j0,2", "j0,3",
                              "d0", "f0",    "X0",   "Z452,0,2,0", "z"};
    EXPECT_EQ(commands, expected);
}

// With a software offset, the first init (which starts the program) puts the
// offset on the counter; an init of a running program does not put it on a
// second time; a forced init restarts the program and puts it on again.
TEST_F(QuadrelTest, InitPutsTheSoftwareOffsetOnOnceUntilTheProgramIsRestarted) {
    mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
    mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
    persona_->SetPosition(0, 5000);
    const auto init = [&](bool force) {
        return run(qv_std_init, {{qv_pid_force_init, Variant(force)},
                                 {qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_component_interface_ptr,
                                  Variant(static_cast<kestrola::com::IUnknown*>(
                                      static_cast<IQVSystemReqd*>(mono_.get())))}});
    };
    const auto offsetWrites = [](const Strings& commands) {
        Strings writes;
        for (const std::string& c : commands)
            if (c.rfind("G0,", 0) == 0) writes.push_back(c);
        return writes;
    };
    Strings first = sent([&] { ASSERT_EQ(init(false), S_OK); });
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "A");
    EXPECT_EQ(offsetWrites(first), Strings{"G0,5010"});
    EXPECT_TRUE(controller_->IsOffsetApplied(0));

    const Strings again = sent([&] { ASSERT_EQ(init(false), S_OK); });
    EXPECT_EQ(std::count(again.begin(), again.end(), "A"), 0);
    EXPECT_EQ(offsetWrites(again), Strings{});
    EXPECT_TRUE(controller_->IsOffsetApplied(0));

    persona_->SetPosition(0, 5000);
    const Strings forced = sent([&] { ASSERT_EQ(init(true), S_OK); });
    EXPECT_EQ(std::count(forced.begin(), forced.end(), "A"), 1);
    EXPECT_EQ(offsetWrites(forced), Strings{"G0,5010"});
    EXPECT_TRUE(controller_->IsOffsetApplied(0));
}

// A turret move names the turret to the monochromator's converter as it
// goes out; a turret read takes the controller's number and tells the
// converter too.
TEST_F(QuadrelTest, TheTurretMoveAndReadKeepTheConvertersTurret) {
    const auto turretOfConverter = [&] {
        Variant turret;
        EXPECT_EQ(mono_->Converter()->GetHardwareProperty(qvpCurrentTurretPosition, turret.put()),
                  S_OK);
        EXPECT_EQ(turret.changeType(VT_I4), S_OK);
        return turret.lVal;
    };
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_acc_move_turret_position,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_index_device_type, Variant(int32_t(2))},
                                 {qv_pid_index_device_number, Variant(int32_t(0))},
                                 {qv_pid_index_device_position, Variant(int32_t(2))}}),
                            S_OK);
              }),
              Strings{"Z451,0,2,0,2"});
    EXPECT_EQ(turretOfConverter(), 2);
    mono_->SetHardware(qvpCurrentTurretPosition, int32_t(0));
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_acc_get_turret_position,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_index_device_type, Variant(int32_t(2))},
                                 {qv_pid_index_device_number, Variant(int32_t(0))}}),
                            S_OK);
              }),
              Strings{"Z452,0,2,0"});
    EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 2);
    EXPECT_EQ(turretOfConverter(), 2);
}

// The mirrors and the shutter are answered from the states their moves
// left; a mirror other than the entrance (0) and exit (1) one is refused.
TEST_F(QuadrelTest, MirrorAndShutterReadsAnswerWhatTheirMovesLeft) {
    const auto mirror = [&](int32_t number, int32_t position) {
        return run(qv_std_acc_mirror_move, {{qv_pid_device_number, Variant(int32_t(0))},
                                            {qv_pid_index_device_number, Variant(number)},
                                            {qv_pid_index_device_position, Variant(position)}});
    };
    const auto mirrorAt = [&](int32_t number) {
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(run(qv_std_acc_get_mirror_position,
                                    {{qv_pid_index_device_number, Variant(number)}}),
                                S_OK);
                  }),
                  Strings{});
        return output(qv_pid_index_device_position).lVal;
    };
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(mirror(0, 3), S_OK);
                  ASSERT_EQ(mirror(1, 2), S_OK);
              }),
              (Strings{"c0", "f0"}));
    EXPECT_EQ(mirrorAt(0), 3);
    EXPECT_EQ(mirrorAt(1), 2);
    // No number given reads as 0: the entrance mirror.
    ASSERT_EQ(run(qv_std_acc_get_mirror_position), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 3);
    EXPECT_EQ(sent([&] { ASSERT_EQ(mirror(0, 2), S_OK); }), Strings{"d0"});
    EXPECT_EQ(mirrorAt(0), 2);
    for (const int32_t number : {2, 5, -1}) {
        EXPECT_EQ(run(qv_std_acc_get_mirror_position, {{qv_pid_index_device_number, Variant(number)}}),
                  E_INVALIDARG)
            << number;
        EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_EMPTY) << number;
    }
    for (const bool open : {true, false}) {
        ASSERT_EQ(run(open ? qv_std_acc_shutter_open : qv_std_acc_shutter_close,
                      {{qv_pid_device_number, Variant(int32_t(0))}}),
                  S_OK);
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_acc_get_shutter_position), S_OK); }), Strings{});
        EXPECT_EQ(output(qv_pid_index_device_position).lVal, open ? 1 : 0);
    }
}

// The one-letter commands this controller shares with the other motor
// boards (a missing device number stays empty), and the all-moves-done
// answer after its three busy checks.
TEST_F(QuadrelTest, TheSharedLetterCommandsGoOutWithTheDeviceNumber) {
    const std::pair<qvParamId, Variant> dev{qv_pid_device_number, Variant(int32_t(0))};
    const std::pair<qvParamId, Variant> slit{qv_pid_slit_number, Variant(int32_t(1))};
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
        {qv_std_mono_limit_status, {dev}, {"K"}},
        {qv_std_mono_stop, {dev}, {"L"}},
        {qv_std_slit_set_speed,
         {dev, slit, {qv_pid_slit_frequency, Variant(int32_t(500))}},
         {"g0,1,500"}},
        {qv_std_slit_read_speed, {dev, slit}, {"h0,1"}},
        {qv_std_acc_shutter_open, {dev}, {"W0"}},
        {qv_std_acc_shutter_close, {dev}, {"X0"}},
        {qv_std_move_filterwheel,
         {dev, {qv_pid_index_device_position, Variant(int32_t(2))}},
         {"Z3,0,2"}},
        {qv_std_read_filterwheel, {dev}, {"Z4,0"}},
        {qv_std_read_filterwheel, {}, {"Z4,"}},
        {qv_std_moves_all_done_check, {}, {"E", "l", "Z5"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), S_OK); }), c.expected) << c.cmd;
    // The answer is "all done": true with every part idle.
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
}

// The configuration block: 51 bytes below firmware 2.0, 57 from it on.
class QuadrelConfigTest : public QuadrelTest {
protected:
    void SetUp() override { SerialMonoTest::SetUp(); }
    void load(const char* version, size_t length) {
        connect(std::string("v") + version + " QUADREL", std::string(version));
        std::vector<uint8_t> block(length, 0);
        block[12] = 0x5A, block[13] = 0x5A;
        const float density = 1199.9f;
        std::memcpy(block.data() + (length == 57 ? 45 : 39), &density, 4);
        persona_->setBlock(block);
        ASSERT_EQ(controller_->Config().ReadFromController(), S_OK);
    }
    HRESULT setItem(int32_t item, int32_t sub, Variant value) {
        return controller_->Config().SetItem(item, 0, sub, value);
    }
};

TEST_F(QuadrelConfigTest, TheFirmwareChoosesTheBlockLength) {
    load("1.9", 51);
    EXPECT_EQ(controller_->Config().BlockLength(), 51);
    load("2.0", 57);
    EXPECT_EQ(controller_->Config().BlockLength(), 57);
}

TEST_F(QuadrelConfigTest, DensitiesAreWrittenAsTheirIntegerPartAndOffsetsKeepTheirWidth) {
    load("1.9", 51);
    Variant value;
    EXPECT_EQ(controller_->Config().GetItem(qvDevConfigMonoOffset, 0, 3, value.put()),
              E_INVALIDARG);
    EXPECT_EQ(setItem(qvDevConfigMonoOffset, 2, Variant(int32_t(70000))), S_OK);
    ASSERT_EQ(controller_->Config().GetItem(qvDevConfigMonoOffset, 0, 2, value.put()), S_OK);
    EXPECT_EQ(value.lVal, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(setItem(qvDevConfigMonoGratingDensity, 1, Variant(600.0)), S_OK);
    ASSERT_EQ(controller_->Config().WriteToController(), S_OK);
    const std::vector<uint8_t> block = persona_->block();
    EXPECT_EQ(block[2] << 8 | block[3], 1199);
    EXPECT_EQ(block[4] << 8 | block[5], 0);  // the VT_R8 density was ignored
    EXPECT_EQ(block[21] & 0x02, 0x02);
}

// A load takes the offsets from the block's big-endian words of their
// format's width and clears the motor and binary-device type bytes; the
// save writes them back big-endian, the offset field at 27 as 0 and the
// untouched bytes as they came.
TEST_F(QuadrelConfigTest, ALoadClearsTheTypeBytesAndTheOffsetsRoundTripBigEndian) {
    connect("v2.0 QUADREL", "2.0");
    std::vector<uint8_t> block(57, 0);
    block[0] = 3, block[9] = 'A', block[31] = 5, block[14] = 9;
    for (int at : {1, 6, 7, 8, 18, 19, 20, 22, 23, 24, 25, 26, 29, 30}) block[size_t(at)] = 7;
    block[12] = 0x5A, block[13] = 0x5A;
    block[27] = 0x01, block[28] = 0x02;
    const uint8_t minusFive[4] = {0xFF, 0xFF, 0xFF, 0xFB}, big[4] = {0x00, 0x01, 0x23, 0x45};
    std::memcpy(block.data() + 33, minusFive, 4);
    std::memcpy(block.data() + 41, big, 4);
    persona_->setBlock(block);
    ASSERT_EQ(controller_->Config().ReadFromController(), S_OK);
    Variant value;
    ASSERT_EQ(controller_->Config().GetItem(qvDevConfigMonoOffset, 0, 0, value.put()), S_OK);
    EXPECT_EQ(value.lVal, -5);
    ASSERT_EQ(controller_->Config().GetItem(qvDevConfigMonoOffset, 0, 2, value.put()), S_OK);
    EXPECT_EQ(value.lVal, 0x12345);
    ASSERT_EQ(controller_->Config().WriteToController(), S_OK);
    const std::vector<uint8_t> written = persona_->block();
    ASSERT_EQ(written.size(), 57u);
    for (int at : {1, 6, 7, 8, 18, 19, 20, 22, 23, 24, 25, 26, 29, 30})
        EXPECT_EQ(written[size_t(at)], 0) << at;
    EXPECT_EQ(written[0], 3);
    EXPECT_EQ(written[9], 'A');
    EXPECT_EQ(written[14], 9);
    EXPECT_EQ(written[31], 5);
    EXPECT_EQ(written[27] << 8 | written[28], 0);
    EXPECT_EQ(written[12] << 8 | written[13], 0x5A5A);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 33, written.begin() + 37),
              std::vector<uint8_t>(minusFive, minusFive + 4));
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 41, written.begin() + 45),
              std::vector<uint8_t>(big, big + 4));
}

// A text is written as the number it holds (a density as a real, an offset
// as an integer); one that holds no number is refused and changes nothing.
TEST_F(QuadrelConfigTest, ATextIsWrittenAsItsNumberAndOneThatIsNoNumberIsRefused) {
    load("2.0", 57);
    ASSERT_EQ(setItem(qvDevConfigIEEE488Addr, 0, Variant(int32_t(9))), S_OK);
    EXPECT_EQ(setItem(qvDevConfigIEEE488Addr, 0, Variant(u"abc")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(setItem(qvDevConfigMonoGratingDensity, 1, Variant(u"x")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(setItem(qvDevConfigMonoOffset, 2, Variant(u"")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(setItem(qvDevConfigMonoGratingDensity, 1, Variant(u"900.5")), S_OK);
    EXPECT_EQ(setItem(qvDevConfigMonoOffset, 2, Variant(u"-12")), S_OK);
    Variant value;
    ASSERT_EQ(controller_->Config().GetItem(qvDevConfigIEEE488Addr, 0, 0, value.put()), S_OK);
    EXPECT_EQ(value.lVal, 9);
    ASSERT_EQ(controller_->Config().GetItem(qvDevConfigMonoGratingDensity, 0, 1, value.put()), S_OK);
    double density = 0;
    ASSERT_EQ(value.toDouble(&density), S_OK);
    EXPECT_DOUBLE_EQ(density, 900.5);
    ASSERT_EQ(controller_->Config().GetItem(qvDevConfigMonoOffset, 0, 2, value.put()), S_OK);
    EXPECT_EQ(value.lVal, -12);
}

// The items of the option layout sit at the one position there is: an index
// of 0 or below names it, one above 0 is refused.
TEST_F(QuadrelConfigTest, OptionItemsTakeAnyIndexUpToZero) {
    load("2.0", 57);
    for (const int32_t index : {0, -1}) {
        EXPECT_EQ(controller_->Config().SetItem(qvDevConfigIEEE488Addr, index, 0,
                                                Variant(int32_t(9 - index))),
                  S_OK)
            << index;
        Variant address;
        ASSERT_EQ(controller_->Config().GetItem(qvDevConfigIEEE488Addr, index, 0, address.put()),
                  S_OK)
            << index;
        EXPECT_EQ(address.lVal, 9 - index) << index;
    }
    Variant ignored;
    EXPECT_EQ(controller_->Config().GetItem(qvDevConfigIEEE488Addr, 1, 0, ignored.put()),
              E_INVALIDARG);
}

// The prompt of a person who edits the first grating's density on the
// "Mono" page, applies and then cancels.
class DensityEditingPrompt : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override { return IDOK; }
    int32_t RunControllerConfiguration(const QVControllerConfigRequest& request) override {
        for (const auto& page : request.pages) titles.push_back(page.title);
        if (!request.pages.empty())
            for (const auto& control : request.pages.front().controls)
                if (control.kind == QVConfigControlKind::Label) versions.push_back(control.text);
        shown = request.editDone(1, 227, u"1800.5");
        request.changed(1, 222, 1);  // "Turret"
        request.apply();
        return IDCANCEL;
    }
    std::vector<std::u16string> titles, versions;
    std::u16string shown;
};

// The dialog offers the "General" page with the two version texts and the
// "Mono" page; a density typed there is stored as the number it is (it went
// as an integer, which the component put into the 16-bit word only, and the
// save then wrote the old density back), and a ticked box is stored (its
// VT_BOOL was dropped as if stored); "O2000" follows even a Cancel.
TEST_F(QuadrelConfigTest, TheDialogStoresATypedDensityAndATickedBoxAndRestartsAfterCancel) {
    load("1.9", 51);
    DensityEditingPrompt prompt;
    QVSetErrorPrompt(&prompt);
    const size_t from = persona_->commandCount();
    const HRESULT hr = controller_->ControllerConfigure();
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(prompt.titles, (std::vector<std::u16string>{u"General", u"Mono"}));
    EXPECT_EQ(prompt.versions, (std::vector<std::u16string>{u"v1.9 QUADREL", u"1.9"}));
    EXPECT_EQ(prompt.shown, u"1800.5");
    const std::vector<uint8_t> block = persona_->block();
    ASSERT_EQ(block.size(), 51u);
    EXPECT_EQ(block[2] << 8 | block[3], 1800);
    float density = 0;
    std::memcpy(&density, block.data() + 39, 4);
    EXPECT_EQ(density, 1800.5f);
    EXPECT_EQ((block[10] << 8 | block[11]) & 0x0200, 0x0200) << "the turret flag";
    // The restart is sent last, without an answer awaited.
    EXPECT_TRUE(persona_->waitForLastCommand("O2000"));
    const Strings commands = persona_->commandsSince(from);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "I"), commands.end());
}

// Numbers from the board beyond 32 bits become the nearest 32-bit integer:
// step counts and the turret position.
TEST_F(QuadrelTest, BoardNumbersBeyondThirtyTwoBitsAreHeldToTheRange) {
    for (const auto& c : kHeldReplies) {
        persona_->setReply("H0", std::string(c.reply) + "\r");
        int32_t steps = 0;
        ASSERT_EQ(controller_->ReadMotorPosition(0, &steps), S_OK);
        EXPECT_EQ(steps, c.value) << c.reply;
        persona_->setReply("Z452", std::string(c.reply) + "\r");
        ASSERT_EQ(run(qv_std_acc_get_turret_position,
                      {{qv_pid_device_number, Variant(int32_t(0))},
                       {qv_pid_index_device_type, Variant(int32_t(2))},
                       {qv_pid_index_device_number, Variant(int32_t(0))}}),
                  S_OK);
        EXPECT_EQ(output(qv_pid_index_device_position).lVal, c.value) << c.reply;
    }
}

// A wheel on a plain motor of the controller (manufacturer code 4): the
// first move homes it by the largest step count of its table, every move
// after that is relative to the last commanded step count, a read answers
// the last commanded position without asking the board, and the busy check
// polls the motors.
TEST_F(QuadrelTest, AMotorDrivenWheelIsHomedThenMovedByItsStepTable) {
    auto wheel = com::makeObject<StandInWheel>(0, 4, 3, 4, std::vector<int32_t>{100, 400, 250, 50});
    ASSERT_EQ(controller_->AddControlledDevice(wheel.get()), S_OK);
    const std::pair<qvParamId, Variant> dev{qv_pid_device_number, Variant(int32_t(0))};
    auto moveWheel = [&](int32_t position) {
        return run(qv_std_move_filterwheel,
                   {dev, {qv_pid_index_device_position, Variant(position)}});
    };
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveWheel(3), S_OK); }),
              (Strings{"k0,3,400", "E", "k0,3,-150"}));
    EXPECT_EQ(persona_->Position(3), 250);
    EXPECT_TRUE(controller_->FilterWheel().m_bMotorDriven);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveWheel(1), S_OK); }), Strings{"k0,3,-150"});
    // A position the table does not hold is step 0.
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveWheel(7), S_OK); }), Strings{"k0,3,-100"});
    EXPECT_EQ(persona_->Position(3), 0);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_read_filterwheel, {dev}), S_OK); }), Strings{});
    EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 7);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_filterwheel_busy_check), S_OK); }),
              Strings{"E"});
    EXPECT_FALSE(outputFlag(qv_pid_status));
}

// Without a position count the wheel has five; entries of the table past
// the count are not positions; a read right after the start answers the
// position the homing move left (the last one).
TEST_F(QuadrelTest, AMotorWheelTakesOnlyTheTableEntriesOfItsPositions) {
    const struct {
        int32_t positions;
        std::vector<int32_t> steps;
        Strings homing;
        int32_t answer;
    } cases[] = {
        {0, {10, 20, 30, 40, 50, 60}, {"k0,2,50", "E"}, 5},
        {2, {100, 300, 900}, {"k0,2,300", "E"}, 2},
        {3, {}, {"k0,2,0", "E"}, 3},
    };
    for (const auto& c : cases) {
        connect(std::string("v1.9 QUADREL"), std::string("1.9"));
        auto wheel = com::makeObject<StandInWheel>(0, 4, 2, c.positions, c.steps);
        ASSERT_EQ(controller_->AddControlledDevice(wheel.get()), S_OK);
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_read_filterwheel,
                                    {{qv_pid_device_number, Variant(int32_t(0))}}),
                                S_OK);
                  }),
                  c.homing)
            << c.positions;
        EXPECT_EQ(output(qv_pid_index_device_position).lVal, c.answer) << c.positions;
    }
}

// A wheel of another maker, or of another device number, stays on the
// firmware's commands.
TEST_F(QuadrelTest, OtherWheelsKeepTheFirmwareCommands) {
    for (const auto& [number, maker] : {std::pair{0, 1}, std::pair{1, 4}}) {
        connect(std::string("v1.9 QUADREL"), std::string("1.9"));
        auto wheel = com::makeObject<StandInWheel>(number, maker, 3, 4,
                                                   std::vector<int32_t>{100, 200});
        ASSERT_EQ(controller_->AddControlledDevice(wheel.get()), S_OK);
        const std::pair<qvParamId, Variant> dev{qv_pid_device_number, Variant(int32_t(0))};
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_move_filterwheel,
                                    {dev, {qv_pid_index_device_position, Variant(int32_t(2))}}),
                                S_OK);
                      ASSERT_EQ(run(qv_std_read_filterwheel, {dev}), S_OK);
                      ASSERT_EQ(run(qv_std_filterwheel_busy_check), S_OK);
                  }),
                  (Strings{"Z3,0,2", "Z4,0", "Z5"}))
            << number << " " << maker;
        EXPECT_EQ(output(qv_pid_status).vt, VT_BOOL);
        EXPECT_FALSE(controller_->FilterWheel().m_bMotorDriven);
    }
}

// Apply writes only a block the board gave whole: before any load, and
// after a load that got 32 of the 57 bytes (the rest cleared), the write is
// refused and the board keeps its block; a complete load allows it again.
TEST_F(QuadrelConfigTest, ABlockNotReadWholeIsNotWrittenBack) {
    connect(std::string("v2.0 QUADREL"), std::string("2.0"));
    EXPECT_EQ(sent([&] { EXPECT_EQ(controller_->Config().WriteToController(), E_UNEXPECTED); }),
              Strings{});
    load("2.0", 57);
    const std::vector<uint8_t> stored = persona_->block();
    persona_->cutBlockReply(32);
    EXPECT_TRUE(FAILED(controller_->Config().ReadFromController()));
    EXPECT_EQ(sent([&] { EXPECT_EQ(controller_->Config().WriteToController(), E_UNEXPECTED); }),
              Strings{});
    EXPECT_EQ(persona_->block(), stored);

    persona_->cutBlockReply(std::string::npos);
    ASSERT_EQ(controller_->Config().ReadFromController(), S_OK);
    EXPECT_EQ(controller_->Config().WriteToController(), S_OK);
    float density = 0;
    std::memcpy(&density, persona_->block().data() + 45, 4);
    EXPECT_EQ(density, 1199.9f);
}

// The hardware-configuration hooks on a Quadrel board with firmware 2.0:
// the detection object reads the 57-byte image in the boot program, the
// controller keeps the block of 87 integers, the densities and the offsets,
// the main program runs again and the old-connect flag is cleared; the
// write hook stores the kept blocks back.
class QuadrelHardwareConfigTest : public QuadrelTest {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect(std::string("v2.0 QUADREL"), std::string("2.0"));
        persona_->setProm(0xFF40, "v2.0   QUADREL");
        std::vector<uint8_t> image(57, 0);
        image[0] = 5;
        image[2] = 0x04, image[3] = 0xB0;  // 1200
        image[4] = 0x02, image[5] = 0x58;  // 600
        image[10] = 0x02, image[11] = 0x01;
        image[12] = 0x5A, image[13] = 0x5A;
        image[21] = 0x02;
        image[31] = 4;
        image[32] = 1;
        putWord(image, 33, 1234);
        putWord(image, 37, -5);
        putWord(image, 41, 20000000);
        const float densities[2] = {1200.0f, 600.0f};
        std::memcpy(image.data() + 45, densities, sizeof densities);
        std::memset(image.data() + 53, 0xFF, 4);  // erased
        persona_->setBlock(image);
        controller_->SetOldConnect(true);
    }
    static void putWord(std::vector<uint8_t>& image, size_t at, int32_t value) {
        const auto v = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    static int32_t word(const std::vector<uint8_t>& image, size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | image[at + i];
        return static_cast<int32_t>(v);
    }
    std::array<int32_t, 87> block() const {
        std::array<int32_t, 87> out{};
        std::memcpy(out.data(), controller_->ControllerConfig().data(), sizeof out);
        return out;
    }
};

TEST_F(QuadrelHardwareConfigTest, TheFirstHookIdentifiesAndKeepsTheDetectedBlocks) {
    const Strings commands = sent([&] { ASSERT_EQ(controller_->HardwareConfigStep1(), 0); });
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "z");
    EXPECT_EQ(commands[1], "y");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "I"), commands.end());
    EXPECT_EQ(commands.back(), "O2000");
    EXPECT_FALSE(controller_->IsOldConnect());
    EXPECT_EQ(persona_->state(), AshfrondPersona::State::Main);

    const std::array<int32_t, 87> b = block();
    const std::pair<size_t, int32_t> expected[] = {{0, 1},  {9, 1},     {16, 5}, {21, 1200},
                                                   {22, 600}, {58, 4}, {75, 2}, {83, 1}};
    for (const auto& [index, value] : expected) EXPECT_EQ(b[index], value) << index;
    int32_t offsets[3];
    std::memcpy(offsets, controller_->ConfigBlockB().data(), sizeof offsets);
    EXPECT_EQ(offsets[0], 1234);
    EXPECT_EQ(offsets[1], -5);
    EXPECT_EQ(offsets[2], 9999999);  // held to the offsets' range
    EXPECT_EQ(controller_->ConfigBlockA(), (std::array<float, 3>{1200.0f, 600.0f, 0.0f}));
}

// The second hook alone knows no configuration block until the identity
// was read: it sends nothing and still clears the flag; after the first
// hook it reads the block again.
TEST_F(QuadrelHardwareConfigTest, TheSecondHookReadsTheBlockOnceTheControllerIsKnown) {
    EXPECT_EQ(sent([&] { ASSERT_EQ(controller_->HardwareConfigStep2(), 0); }), Strings{});
    EXPECT_FALSE(controller_->IsOldConnect());
    ASSERT_EQ(controller_->HardwareConfigStep1(), 0);
    controller_->SetOldConnect(true);
    const Strings again = sent([&] { ASSERT_EQ(controller_->HardwareConfigStep2(), 0); });
    EXPECT_NE(std::find(again.begin(), again.end(), "I"), again.end());
    EXPECT_EQ(again.back(), "O2000");
    EXPECT_FALSE(controller_->IsOldConnect());
    EXPECT_EQ(block()[16], 5);
}

TEST_F(QuadrelHardwareConfigTest, TheWriteHookStoresTheKeptBlocksBack) {
    ASSERT_EQ(controller_->HardwareConfigStep1(), 0);
    std::vector<uint8_t> cleared(57, 0);
    persona_->setBlock(cleared);
    const Strings commands = sent([&] { ASSERT_EQ(controller_->HardwareConfigStep3(), 0); });
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c[0] == 'D'; }),
              57);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "K"), commands.end());
    EXPECT_EQ(persona_->state(), AshfrondPersona::State::Main);
    const std::vector<uint8_t> image = persona_->block();
    EXPECT_EQ(image[0], 5);
    EXPECT_EQ(image[2] << 8 | image[3], 1200);
    EXPECT_EQ(image[4] << 8 | image[5], 600);
    EXPECT_EQ(image[12] << 8 | image[13], 0x5A5A);
    EXPECT_EQ(image[31] & 0x1F, 4);
    EXPECT_EQ(word(image, 33), 1234);
    EXPECT_EQ(word(image, 37), -5);
    EXPECT_EQ(word(image, 41), 9999999);
    float densities[2];
    std::memcpy(densities, image.data() + 45, sizeof densities);
    EXPECT_EQ(densities[0], 1200.0f);
    EXPECT_EQ(densities[1], 600.0f);
    // The densities handed over were the ones read; the kept copy is then
    // set to 600.
    EXPECT_EQ(controller_->ConfigBlockA(), (std::array<float, 3>{600.0f, 600.0f, 600.0f}));
}

// The densities' integer parts in 16 bits: an erased density (all bits
// set, not a number) is written as 0, one above 32767 keeps its low bits.
TEST_F(QuadrelConfigTest, ErasedAndLargeDensitiesAreWrittenAsDefinedWords) {
    load("2.0", 57);
    const uint32_t erased = 0xFFFFFFFFu;
    float nan = 0;
    std::memcpy(&nan, &erased, 4);
    EXPECT_EQ(setItem(qvDevConfigMonoGratingDensity, 0, Variant(nan)), S_OK);
    EXPECT_EQ(setItem(qvDevConfigMonoGratingDensity, 1, Variant(40000.5f)), S_OK);
    ASSERT_EQ(controller_->Config().WriteToController(), S_OK);
    const std::vector<uint8_t> block = persona_->block();
    EXPECT_EQ(block[2] << 8 | block[3], 0);
    EXPECT_EQ(block[4] << 8 | block[5], 40000);
}

// After a reconnection (a forced initialisation opens the port again) the
// detection object and the configuration component talk over the
// controller's new stream, not over the copies of the old one they took.
TEST_F(QuadrelHardwareConfigTest, TheHooksAndTheComponentFollowAReplacedStream) {
    auto fresh = std::make_unique<AshfrondPersona>(std::string("v2.0 QUADREL"), std::string("2.0"));
    fresh->mapToPort(8);
    fresh->setProm(0xFF40, "v2.0   QUADREL");
    fresh->setBlock(persona_->block());
    reconnectTo(8);
    const size_t before = persona_->commandCount();
    ASSERT_EQ(controller_->HardwareConfigStep1(), 0);
    ASSERT_EQ(controller_->Config().ReadFromController(), S_OK);
    EXPECT_EQ(persona_->commandCount(), before) << "the old port was used";
    const Strings got = fresh->commands();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "z");
    EXPECT_EQ(std::count(got.begin(), got.end(), "I"), 3) << "two reads of the hook, one of the component";
    EXPECT_EQ(block()[16], 5);
    controller_.reset();
}

TEST_F(QuadrelTest, TheSelectionMakesAQuadrelControllerForKind5) {
    QVResetControllerCatalogForTests();
    QVRegisterMonoControllers();
    EXPECT_EQ(QVControllerKindOf("oQUADREL v2.0"), 5);
    auto made = MadeForReply("oQUADREL v2.0");
    EXPECT_NE(dynamic_cast<CQVQuadrelCtrlr*>(made.get()), nullptr);
}

}  // namespace
}  // namespace qvhardware_mono_testing
