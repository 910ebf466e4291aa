#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/mono/minivex_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/tests/mono/usb_board_fixture.h"
#include "hardware/QVHardware/tests/support/usb_reconnect.h"
#include "hardware/support/qv_status.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/mono/minivex_persona.h"

namespace qvhardware_mono_testing {
namespace {

using kestrola::hw::testing::MinivexPersona;
using Indexes = std::vector<uint16_t>;

// A Minivex board with a monochromator: nanometres, base grating 600,
// current 1200, limits 0 to 100000.
class MinivexTest : public MinivexBoardTest {
protected:
    MinivexTest() : MinivexBoardTest(256, u"MV1", u"uKT 1.23") {}
    void make() {
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<CQVMinivexCtrlr>(stream);
        mono_ = kestrola::com::makeObject<StandInMono>(0);
        mono_->SetHardware(qvpMonoBaseUnits, int32_t(qvuNanometers));
        mono_->SetHardware(qvpMonoStepsPerUnit, 1.0);
        mono_->SetHardware(qvpMonoBaseGrating, 600.0);
        mono_->SetHardware(qvpMonoCurrentGrating, 1200.0);
        mono_->SetHardware(qvpMonoMinLimit, 0.0);
        mono_->SetHardware(qvpMonoMaxLimit, 100000.0);
        mono_->SetHardware(qvpCurrentTurretPosition, int32_t(0));
        mono_->SetCurrentGrating(1200.0);
        ASSERT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
    }
    template <class Body>
    Indexes sent(Body body) {
        const size_t from = persona_->CommandCount();
        body();
        return persona_->CommandIndexes(from);
    }
    HRESULT init(bool force) {
        return run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_force_init, Variant(force)},
                                 {qv_pid_component_interface_ptr,
                                  Variant(static_cast<kestrola::com::IUnknown*>(
                                      static_cast<IQVSystemReqd*>(mono_.get())))}});
    }
};

TEST_F(MinivexTest, AnInitialisedBoardIsAnOldConnectAndForceRestartsIt) {
    make();
    EXPECT_EQ(persona_->CommandIndexes(), Indexes{1});  // the status read at construction
    const Indexes unforced = sent([&] { ASSERT_EQ(init(false), S_OK); });
    EXPECT_EQ(controller_->GetConnectStatus(), 3);
    EXPECT_EQ(std::count(unforced.begin(), unforced.end(), 0), 0);
    EXPECT_EQ(controller_->GetFirmwareVersion(), 1.23);
    EXPECT_EQ(controller_->GetFirmwareVersionText(), u"uKT 1.23");

    persona_->SetInitPolls(3);
    const Indexes forced = sent([&] { ASSERT_EQ(init(true), S_OK); });
    EXPECT_EQ(controller_->GetConnectStatus(), 2);
    // The start, then status reads until the board is ready.
    const Indexes head(forced.begin(), forced.begin() + 5);
    EXPECT_EQ(head, (Indexes{1, 0, 1, 1, 1}));
}

// The firmware version is the number after the identity's leading letters
// and blanks; a character the single-byte text cannot hold is no digit.
class MinivexIdentityTest : public MinivexBoardTest,
                            public ::testing::WithParamInterface<std::pair<const char16_t*, double>> {
protected:
    MinivexIdentityTest() : MinivexBoardTest(256, u"MV1", GetParam().first) {}
};

TEST_P(MinivexIdentityTest, TheFirmwareVersionIsTheNumberAfterTheLeadingLetters) {
    qvstream stream;
    stream.SetCommInterface(port_.get());
    controller_ = std::make_unique<CQVMinivexCtrlr>(stream);
    ASSERT_EQ(run(qv_std_init, {{qv_pid_device_number, Variant(int32_t(0))},
                                {qv_pid_force_init, Variant(false)}}),
              S_OK);
    EXPECT_EQ(controller_->GetFirmwareVersionText(), GetParam().first);
    EXPECT_EQ(controller_->GetFirmwareVersion(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Identities, MinivexIdentityTest,
                         ::testing::Values(std::pair{u"ABC 1.23", 1.23}, std::pair{u"Minivex", 0.0},
                                           std::pair{u"M\u0131nivex 2.5", 2.5},
                                           std::pair{u"eKT\u0130 3", 3.0}));

// The version keeps its point on a desktop whose decimal mark is a comma.
TEST_F(MinivexTest, TheVersionIsReadWithItsPointInAnyLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{previous};
    make();
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(controller_->GetFirmwareVersion(), 1.23);
}

TEST_F(MinivexTest, ABoardBusyForEverEndsTheInitialisationAtTheLimit) {
    make();
    persona_->SetStatus(1);
    persona_->SetInitPolls(1000000);
    EXPECT_EQ(init(false), CQVMWBasedCtrl::kBusyTimeout);
    EXPECT_GE(clock_.elapsed().count(), CQVMinivexCtrlr::kBusyDeadlineMs);
}

TEST_F(MinivexTest, MovesGoForTheBaseGratingAndReadBackToFourDecimals) {
    make();
    ASSERT_EQ(run(qv_std_mono_move_abs_position,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_mono_abs_position, Variant(500.12345)},
                   {qv_pid_units_default, Variant(int32_t(qvuNanometers))}}),
              S_OK);
    const auto commands = persona_->Commands();
    ASSERT_EQ(commands.back().index, 4);
    float target = 0;
    std::memcpy(&target, commands.back().payload.data(), 4);
    EXPECT_FLOAT_EQ(target, 1000.2469f);
    ASSERT_EQ(
        run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                        {qv_pid_units_default, Variant(int32_t(qvuNanometers))}}),
        S_OK);
    EXPECT_DOUBLE_EQ(output(qv_pid_mono_abs_position).dblVal, 500.1234);

    mono_->SetHardware(qvpMonoBaseGrating, 0.0);
    EXPECT_EQ(sent([&] {
                  EXPECT_EQ(run(qv_std_mono_move_abs_position,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_mono_abs_position, Variant(500.0)},
                                 {qv_pid_units_default, Variant(int32_t(qvuNanometers))}}),
                            E_FAIL);
              }),
              Indexes{});
}

// A target or calibration position that is no number, or that the converter
// cannot place, is refused before anything goes to the board: the drive is
// neither moved nor calibrated to 0.
TEST_F(MinivexTest, TargetsThatAreNoNumberOrCannotBeConvertedAreRefusedUnsent) {
    make();
    const Variant dev(int32_t(0));
    std::vector<UnusableTarget> cases = UnusableTargets();
    cases.push_back({"calibration text",
                     qv_std_mono_calibrate,
                     {{qv_pid_device_number, dev},
                      {qv_pid_parameter_value, Variant(false)},
                      {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                      {qv_pid_mono_abs_position, Variant(u"here")}}});
    cases.push_back({"calibration units",
                     qv_std_mono_calibrate,
                     {{qv_pid_device_number, dev},
                      {qv_pid_parameter_value, Variant(false)},
                      {qv_pid_units_default, Variant(int32_t(999))},
                      {qv_pid_mono_abs_position, Variant(500.0)}}});
    for (const auto& c : cases)
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), E_INVALIDARG) << c.what; }), Indexes{})
            << c.what;
    EXPECT_EQ(mono_->saves, 0);
}

// After a reconnection (the old port closed, a new one opened on the same
// board) the controller talks over the new stream's port.
TEST_F(MinivexTest, AReplacedStreamCarriesTheBoardRequests) {
    make();
    qvhardware_testing::ReconnectUsb(*controller_, 256, &port_);
    const Indexes moved = sent([&] {
        ASSERT_EQ(run(qv_std_mono_move_abs_position,
                      {{qv_pid_device_number, Variant(int32_t(0))},
                       {qv_pid_mono_abs_position, Variant(500.0)},
                       {qv_pid_units_default, Variant(int32_t(qvuNanometers))}}),
                  S_OK);
    });
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back(), 4);
    controller_.reset();
}

TEST_F(MinivexTest, ACalibrationFoldsTheCounterChangeIntoTheTurretsOffset) {
    make();
    mono_->SetHardware(qvpCurrentTurretPosition, int32_t(1));
    mono_->SetHardware(qvpMonoBaseGrating, 1200.0);
    mono_->SetProperty(qvDevConfigGrating2SWStepOffset, Variant(int32_t(10)));
    persona_->SetStepCounter(5000);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_mono_calibrate,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_mono_abs_position, Variant(5012.0)},
                                 {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                 {qv_pid_parameter_value, Variant(false)}}),
                            S_OK);
              }),
              (Indexes{7, 3, 7}));
    EXPECT_EQ(mono_->Property(qvDevConfigGrating2SWStepOffset).lVal, 22);
    EXPECT_EQ(mono_->Property(qvDevConfigUseSoftwareOffset).lVal, 1);
    EXPECT_EQ(mono_->saves, 1);
    // An offset at the end of the 32-bit range stays there.
    mono_->SetProperty(qvDevConfigGrating2SWStepOffset, Variant(int32_t(2147483647)));
    persona_->SetStepCounter(5000);
    ASSERT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                          {qv_pid_mono_abs_position, Variant(5012.0)},
                                          {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                          {qv_pid_parameter_value, Variant(false)}}),
              S_OK);
    EXPECT_EQ(mono_->Property(qvDevConfigGrating2SWStepOffset).lVal, 2147483647);
    // A turret the board has no third grating for beyond: the first's offset.
    mono_->SetHardware(qvpCurrentTurretPosition, int32_t(3));
    mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(5)));
    persona_->SetStepCounter(5000);
    ASSERT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                          {qv_pid_mono_abs_position, Variant(5012.0)},
                                          {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                          {qv_pid_parameter_value, Variant(false)}}),
              S_OK);
    EXPECT_EQ(mono_->Property(qvDevConfigGrating1SWStepOffset).lVal, 17);
    EXPECT_EQ(mono_->Property(qvDevConfigGrating2SWStepOffset).lVal, 2147483647);
}

TEST_F(MinivexTest, ATurretMoveTakesTheOffsetOffBeforeAndPutsTheNewOneOnAfterBusyClears) {
    make();
    mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
    mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
    mono_->SetProperty(qvDevConfigGrating2SWStepOffset, Variant(int32_t(30)));
    ASSERT_EQ(init(false), S_OK);
    persona_->SetStepCounter(5000);
    persona_->SetMovePolls(1);
    ASSERT_EQ(
        run(qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(1))}}),
        S_OK);
    EXPECT_EQ(persona_->StepCounter(), 4990);
    EXPECT_TRUE(controller_->IsTurretMovePending());
    // The drive is idle but the turret still moves: busy, nothing applied.
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_EQ(output(qv_pid_mono_busy_status).boolVal, VARIANT_TRUE);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_EQ(output(qv_pid_mono_busy_status).boolVal, VARIANT_FALSE);
    EXPECT_FALSE(controller_->IsTurretMovePending());
    // The board's turret went to the converter, its offset onto the counter.
    EXPECT_EQ(persona_->StepCounter(), 4990 + 30);
}

// A turret move asked for while the turret still moves waits for it, reading
// its busy bit every 50 ms, before the old offset comes off the counter.
TEST_F(MinivexTest, ATurretMoveWhileTheTurretMovesWaitsInFiftyMillisecondSteps) {
    make();
    mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
    mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(30)));
    ASSERT_EQ(init(false), S_OK);
    persona_->SetMovePolls(3);
    const Params toSecond = {{qv_pid_index_device_position, Variant(int32_t(1))}};
    ASSERT_EQ(run(qv_std_acc_move_turret_position, toSecond), S_OK);
    persona_->SetStepCounter(5000);
    const auto before = clock_.elapsed();
    ASSERT_EQ(run(qv_std_acc_move_turret_position, toSecond), S_OK);
    EXPECT_EQ(clock_.elapsed() - before, std::chrono::milliseconds(3 * 50));
    EXPECT_EQ(persona_->StepCounter(), 5000 - 30);
}

// A busy read whose reply is too short for its value fails the command with
// no answer: a silent board is neither taken as initialised nor as idle, and
// a pending turret move is not completed on a turret that never answered.
TEST_F(MinivexTest, ABusyReplyTooShortForItsValueFailsTheCommand) {
    struct Case {
        const char* what;
        uint16_t index, value;
        std::vector<uint8_t> reply;
        bool turretMove;
        qvStdCmdSet cmd;
        Params params;
        qvParamId answer;
    };
    const Params wheel1 = {{qv_pid_device_number, Variant(int32_t(1))}};
    // The fixed replies stay for the later cases: the turret move, which
    // initialises first, comes first.
    const std::vector<Case> cases = {
        {"turret busy", 18, 0, {}, true, qv_std_mono_busy_check, {}, qv_pid_mono_busy_status},
        {"initialisation status", 1, 0, {}, false, qv_std_init,
         {{qv_pid_device_number, Variant(int32_t(0))}}, qv_pid_mono_busy_status},
        {"drive busy", 5, 0, {0, 0, 0}, false, qv_std_mono_busy_check, {}, qv_pid_mono_busy_status},
        {"accessories busy", 21, 0, {}, false, qv_std_acc_busy_check, {}, qv_pid_status},
        {"filter wheel busy", 21, 1, {0, 0, 0}, false, qv_std_filterwheel_busy_check, wheel1,
         qv_pid_status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        if (c.turretMove) {
            ASSERT_EQ(init(false), S_OK);
            ASSERT_EQ(run(qv_std_acc_move_turret_position,
                          {{qv_pid_index_device_position, Variant(int32_t(1))}}),
                      S_OK);
        }
        persona_->SetReply(0xB3, c.index, c.value, c.reply);
        EXPECT_TRUE(FAILED(run(c.cmd, c.params)));
        EXPECT_EQ(output(c.answer).vt, VT_EMPTY);
        if (c.turretMove) {
            EXPECT_TRUE(controller_->IsTurretMovePending());
        }
    }
}

// A step-counter, turret, filter-wheel or position read whose reply is too short for
// its value fails the command: the offset is not moved onto a counter taken
// as 0 (the drive's position would be lost), and no position is answered.
TEST_F(MinivexTest, ACounterOrPositionReplyTooShortFailsAndChangesNothing) {
    make();
    mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
    mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
    ASSERT_EQ(init(false), S_OK);
    persona_->SetStepCounter(5000);
    persona_->SetReply(0xB3, 7, 0, {1, 2, 3});
    EXPECT_TRUE(FAILED(
        run(qv_std_acc_move_turret_position, {{qv_pid_index_device_position, Variant(int32_t(1))}})));
    EXPECT_EQ(persona_->StepCounter(), 5000);

    mono_->SetHardware(qvpCurrentTurretPosition, int32_t(2));
    persona_->SetReply(0xB3, 16, 0, {});
    EXPECT_TRUE(FAILED(run(qv_std_acc_get_turret_position,
                           {{qv_pid_device_number, Variant(int32_t(0))}})));
    EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_EMPTY);
    Variant turret;
    ASSERT_EQ(mono_->Converter()->GetHardwareProperty(qvpCurrentTurretPosition, turret.put()), S_OK);
    ASSERT_EQ(turret.changeType(VT_I4), S_OK);
    EXPECT_EQ(turret.lVal, 2);

    persona_->SetReply(0xB3, 19, 1, {0, 0, 0});
    EXPECT_TRUE(FAILED(run(qv_std_read_filterwheel, {{qv_pid_device_number, Variant(int32_t(1))}})));
    EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_EMPTY);

    persona_->SetReply(0xB3, 2, 0, {0, 0, 0x80});
    EXPECT_TRUE(FAILED(run(qv_std_mono_read_position,
                           {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_units_default, Variant(int32_t(3))}})));
    EXPECT_EQ(output(qv_pid_mono_abs_position).vt, VT_EMPTY);
}

// The software offset goes onto the counter at the first initialisation only
// when the board came up in its power-up state (0xE0) or the start is forced.
TEST_F(MinivexTest, TheFirstInitialisationAppliesTheOffsetAfterPowerUpOrWhenForced) {
    struct Case {
        int32_t powerUp;
        bool force;
        int32_t counter;
    };
    for (const Case c : {Case{0xE0, false, 5010}, Case{0, false, 5000}, Case{0, true, 5010}}) {
        persona_->SetStatus(c.powerUp);
        make();
        EXPECT_EQ(controller_->PowerUpStatus(), static_cast<uint32_t>(c.powerUp));
        mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
        mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
        persona_->SetStepCounter(5000);
        ASSERT_EQ(init(c.force), S_OK) << c.powerUp << " " << c.force;
        EXPECT_EQ(persona_->StepCounter(), c.counter) << c.powerUp << " " << c.force;
        // Once settled, a second unforced initialisation leaves the counter.
        ASSERT_EQ(init(false), S_OK);
        EXPECT_EQ(persona_->StepCounter(), c.counter) << c.powerUp << " " << c.force;
    }
}

// The initialisation reads the board's filter-wheel parameter (set 3, number
// 0) into the monochromator's configuration: an indexed wheel when it is not 0.
TEST_F(MinivexTest, TheInitialisationTellsTheMonochromatorWhetherAWheelIsFitted) {
    for (const uint8_t wheel : {uint8_t(0), uint8_t(1), uint8_t(7)}) {
        SCOPED_TRACE(int(wheel));
        make();
        persona_->SetFilterWheelParameter(wheel);
        mono_->SetProperty(qvDevConfigFWCurrentIndex, Variant(int32_t(4)));
        ASSERT_EQ(init(false), S_OK);
        EXPECT_EQ(mono_->Property(qvDevConfigFWCurrentIndex).lVal, 0);
        EXPECT_EQ(mono_->Property(qvDevConfigIndexedFWInst).vt, VT_I4);
        EXPECT_EQ(mono_->Property(qvDevConfigIndexedFWInst).lVal, wheel ? 1 : 0);
    }
}

// A board whose identity or wheel parameter cannot be read fails the
// initialisation: no empty identity, and no "no wheel" written for a
// parameter that was never read.
TEST_F(MinivexTest, AnIdentityOrWheelParameterTheBoardRefusesFailsTheInitialisation) {
    for (const uint8_t request : {uint8_t(6), uint8_t(0xB2)}) {
        SCOPED_TRACE(int(request));
        make();
        mono_->SetProperty(qvDevConfigIndexedFWInst, Variant(int32_t(1)));
        persona_->Refuse(request);
        EXPECT_TRUE(FAILED(init(false)));
        EXPECT_EQ(mono_->Property(qvDevConfigIndexedFWInst).lVal, 1);
        persona_->Refuse(std::nullopt);
    }
}

// The filter wheel and the accessory commands carry the wheel's device
// number in wValue and the position as a 32-bit payload.
TEST_F(MinivexTest, FilterWheelCommandsCarryTheDeviceNumberAndPosition) {
    make();
    const size_t from = persona_->CommandCount();
    ASSERT_EQ(run(qv_std_move_filterwheel, {{qv_pid_device_number, Variant(int32_t(2))},
                                            {qv_pid_index_device_position, Variant(int32_t(5))}}),
              S_OK);
    persona_->SetReply(0xB3, 19, 2, {3});
    ASSERT_EQ(run(qv_std_read_filterwheel, {{qv_pid_device_number, Variant(int32_t(2))}}), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 3);
    persona_->SetReply(0xB3, 21, 2, {1});
    ASSERT_EQ(run(qv_std_filterwheel_busy_check, {{qv_pid_device_number, Variant(int32_t(2))}}), S_OK);
    EXPECT_EQ(output(qv_pid_status).boolVal, VARIANT_TRUE);
    persona_->SetReply(0xB3, 21, 0, {0});
    ASSERT_EQ(run(qv_std_acc_busy_check, {{qv_pid_device_number, Variant(int32_t(2))}}), S_OK);
    EXPECT_EQ(output(qv_pid_status).boolVal, VARIANT_FALSE);
    ASSERT_EQ(run(qv_std_mono_stop), S_OK);
    const auto commands = persona_->Commands();
    ASSERT_EQ(commands.size(), from + 5);
    struct Expected {
        uint8_t direction;
        uint16_t index, value;
        std::vector<uint8_t> payload;
    };
    const Expected expected[] = {{0, 20, 2, {5, 0, 0, 0}}, {1, 19, 2, {}}, {1, 21, 2, {}},
                                 {1, 21, 0, {}},           {0, 6, 0, {}}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& c = commands[from + i];
        EXPECT_EQ(c.direction, expected[i].direction);
        EXPECT_EQ(c.index, expected[i].index);
        EXPECT_EQ(c.value, expected[i].value);
        EXPECT_EQ(c.payload, expected[i].payload);
    }
}

// A client may list the tests before it lists the boards: whichever of the
// four list commands comes first sets the board and its tests up.
TEST_F(MinivexTest, EveryDiagnosticListCommandSetsTheBoardUpFirst) {
    for (const qvStdCmdSet cmd : {qv_std_diag_get_first_board, qv_std_diag_get_next_board,
                                  qv_std_diag_get_first_test, qv_std_diag_get_next_test}) {
        make();
        ASSERT_EQ(run(cmd, {{qv_pid_diag_board_token,
                             Variant(int32_t(CQVMinivexCtrlr::kBoardToken))}}),
                  S_OK)
            << cmd;
        int32_t token = 0;
        kestrola::com::BSTR text = nullptr;
        ASSERT_EQ(controller_->GetFirstBoard(&token, &text), S_OK);
        kestrola::com::SysFreeString(text);
        EXPECT_EQ(token, CQVMinivexCtrlr::kBoardToken) << cmd;
        text = nullptr;
        ASSERT_EQ(controller_->GetFirstTest(CQVMinivexCtrlr::kBoardToken, &token, &text), S_OK);
        kestrola::com::SysFreeString(text);
        EXPECT_EQ(token, 9) << cmd;
    }
}

}  // namespace
}  // namespace qvhardware_mono_testing
