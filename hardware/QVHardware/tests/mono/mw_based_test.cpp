// The serial motor-controller base on its own: the start of the board's main
// program at initialisation, the software step offset around it and around
// a turret change, the step calibration and the busy poll, with a
// controller that adds nothing but an empty read-back of its sub-items.
#include <gtest/gtest.h>

#include <algorithm>

#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/support/qv_status.h"

namespace qvhardware_mono_testing {
namespace {

using Strings = std::vector<std::string>;

class BareMWBasedCtrl : public CQVMWBasedCtrl {
public:
    explicit BareMWBasedCtrl(const qvstream& stream) : CQVMWBasedCtrl(stream) {
        AddSupportedDeviceType(qvDevTypeMono);
    }
    HRESULT InitializeComponentStates(IQVParameterList*) override { return S_OK; }
    int32_t StreamTimeout() {
        Variant ms;
        m_Stream.GetTimeout(ms.put());
        int32_t value = 0;
        ms.toInt32(&value);
        return value;
    }
};

class MWBasedTest : public SerialMonoTest<BareMWBasedCtrl, AshfrondPersona> {
protected:
    // A monochromator at 5000 steps asking for software offsets of 10, 20
    // and 30 steps for its three gratings.
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
        mono_ = attachMono();
        mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
        mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
        mono_->SetProperty(qvDevConfigGrating2SWStepOffset, Variant(int32_t(20)));
        mono_->SetProperty(qvDevConfigGrating3SWStepOffset, Variant(int32_t(30)));
        persona_->SetPosition(0, 5000);
    }
    HRESULT init(bool force) {
        return run(qv_std_init, {{qv_pid_force_init, Variant(force)},
                                 {qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_component_interface_ptr,
                                  Variant(static_cast<kestrola::com::IUnknown*>(
                                      static_cast<IQVSystemReqd*>(mono_.get())))}});
    }
    // The step-counter settings among `commands`.
    static Strings counterSets(const Strings& commands) {
        Strings sets;
        for (const std::string& c : commands)
            if (c.rfind("G0,", 0) == 0) sets.push_back(c);
        return sets;
    }

    ComPtr<StandInMono> mono_;
};

// How the connection was found decides whether "A" restarts the program and
// whether the offset goes onto the counter: a program found running (old
// connect) keeps the offset it has, a forced init restarts and puts it on.
TEST_F(MWBasedTest, InitStartsTheProgramAndPutsTheOffsetOnAsTheConnectionRequires) {
    const struct {
        const char* what;
        int32_t status;
        bool oldConnect;
        bool force;
        bool restarts;
        Strings counter;
    } cases[] = {
        {"new connect", 2, false, false, true, {"G0,5010"}},
        {"uninitialised connect", 4, false, false, true, {"G0,5010"}},
        {"program found running", 3, false, false, false, {}},
        {"running, forced", 3, false, true, true, {"G0,5010"}},
        {"initialised before, forced", 2, true, true, true, {"G0,5010"}},
    };
    for (const auto& c : cases) {
        connect();
        mono_ = attachMono();
        mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
        mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
        persona_->SetPosition(0, 5000);
        controller_->SetConnectStatus(c.status);
        controller_->SetOldConnect(c.oldConnect);
        const Strings commands = sent([&] { ASSERT_EQ(init(c.force), S_OK) << c.what; });
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "A"), c.restarts ? 1 : 0) << c.what;
        EXPECT_EQ(counterSets(commands), c.counter) << c.what;
        EXPECT_TRUE(controller_->IsOffsetApplied(0)) << c.what;
        EXPECT_TRUE(controller_->IsOldConnect()) << c.what;
        // The firmware version is read by every init.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "z"), 1) << c.what;
    }
}

// The restart answered with a refusal fails the init with the command named;
// the long wait allowed for the restart ends with it, so later commands wait
// no longer than usual.
TEST_F(MWBasedTest, ARefusedRestartFailsTheInitWithItsCommand) {
    persona_->setRefusal("A", "b");
    EXPECT_EQ(init(false), QV_E_INSTRUMENT_BAD_COMMAND);
    EXPECT_NE(qvhardware_testing::PostedErrorText().find(
                  u"CQVMWBasedCtrl::SendCommandEx Command [A] failed."),
              std::u16string::npos);
    EXPECT_FALSE(controller_->IsOffsetApplied(0));
    EXPECT_EQ(controller_->StreamTimeout(), 5000);
    persona_->liftRefusals();
    ASSERT_EQ(init(false), S_OK);
    EXPECT_EQ(controller_->StreamTimeout(), 5000);
}

// The offset of the converter's turret comes off the counter before a
// turret change and goes on after it; a turret position other than 0, 1, 2
// uses the first grating's offset.
TEST_F(MWBasedTest, ATurretChangeMovesTheOffsetOfTheConvertersTurret) {
    const struct {
        int32_t turret;
        Strings counter;
    } cases[] = {
        {0, {"G0,4990", "G0,5000"}}, {1, {"G0,4980", "G0,5000"}},  {2, {"G0,4970", "G0,5000"}},
        {3, {"G0,4990", "G0,5000"}}, {-1, {"G0,4990", "G0,5000"}},
    };
    for (const auto& c : cases) {
        mono_->SetHardware(qvpCurrentTurretPosition, c.turret);
        persona_->SetPosition(0, 5000);
        const Strings commands = sent([&] {
            ASSERT_EQ(run(qv_std_acc_move_turret_position,
                          {{qv_pid_index_device_position, Variant(int32_t(1))}}),
                      S_OK);
        });
        EXPECT_EQ(counterSets(commands), c.counter) << c.turret;
        EXPECT_EQ(controller_->CurrentState(CQVMWBasedCtrl::kTurretItem), 1);
    }
    // After a forced init the offset is not taken off before the change.
    persona_->SetPosition(0, 5000);
    mono_->SetHardware(qvpCurrentTurretPosition, int32_t(0));
    ASSERT_EQ(init(true), S_OK);
    const Strings commands = sent([&] {
        ASSERT_EQ(run(qv_std_acc_move_turret_position,
                      {{qv_pid_index_device_position, Variant(int32_t(0))}}),
                  S_OK);
    });
    EXPECT_EQ(counterSets(commands), Strings{"G0,5020"});
}

// A step calibration sends the position in motor steps, unrounded, in the
// send step and takes it as the drive's position.
TEST_F(MWBasedTest, AStepCalibrationSendsThePositionInSteps) {
    mono_->SetHardware(qvpMonoStepsPerUnit, 2.0);
    const Strings commands = sent([&] {
        ASSERT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_parameter_value, Variant(true)},
                                              {qv_pid_mono_abs_position, Variant(250.25)}}),
                  S_OK);
    });
    EXPECT_EQ(commands, Strings{"G0,500.5"});
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(CQVMWBasedCtrl::kGratingItem), 500.5);
    EXPECT_EQ(mono_->saves, 0);
}

// An offset calibration takes the position on the base grating as the
// counter's new value in the pre step, adds the change to the turret's
// stored offset, turns the offset on and saves; the send step sends nothing.
TEST_F(MWBasedTest, AnOffsetCalibrationMovesTheCounterAndStoresTheChangedOffset) {
    mono_->SetHardware(qvpMonoStepsPerUnit, 2.0);
    mono_->SetHardware(qvpCurrentTurretPosition, int32_t(1));
    mono_->SetProperty(qvDevConfigUseSoftwareOffset, Variant(false));
    const Strings commands = sent([&] {
        ASSERT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_parameter_value, Variant(false)},
                                              {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                              {qv_pid_mono_abs_position, Variant(2600.25)}}),
                  S_OK);
    });
    // 2600.25 nm at 2 steps a nanometre: step 5200 (truncated), 200 past 5000.
    EXPECT_EQ(commands, (Strings{"H0", "G0,5200"}));
    EXPECT_EQ(persona_->Position(0), 5200);
    EXPECT_EQ(mono_->Property(qvDevConfigGrating2SWStepOffset).lVal, 220);
    EXPECT_EQ(mono_->Property(qvDevConfigGrating1SWStepOffset).lVal, 10);
    EXPECT_EQ(qvmono::ConfigLong(mono_.get(), qvDevConfigUseSoftwareOffset), 1);
    EXPECT_EQ(mono_->saves, 1);
    EXPECT_TRUE(controller_->IsOffsetApplied(0));
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(CQVMWBasedCtrl::kGratingItem), 5200.5);
}

// Without the monochromator's steps per unit a calibration has no step
// position: it is refused and the counter and the stored offsets stay.
TEST_F(MWBasedTest, ACalibrationWithoutStepsPerUnitIsRefusedUnsent) {
    const struct {
        const char* what;
        bool steps;
        bool attached;
        HRESULT expected;
        const char16_t* text;
    } cases[] = {
        {"step, no steps per unit", true, true, E_INVALIDARG,
         u"Invalid Mono constants - possibly DBID"},
        {"offset, no steps per unit", false, true, E_INVALIDARG,
         u"Invalid Mono constants - possibly DBID"},
        {"step, no monochromator", true, false, E_POINTER, u"Converter NULL"},
    };
    for (const auto& c : cases) {
        connect();
        if (c.attached) {
            mono_ = attachMono();
            mono_->SetHardware(qvpMonoStepsPerUnit, 0.0);
            mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
        }
        persona_->SetPosition(0, 5000);
        const Strings commands = sent([&] {
            EXPECT_EQ(
                run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                            {qv_pid_parameter_value, Variant(c.steps)},
                                            {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                            {qv_pid_mono_abs_position, Variant(5012.0)}}),
                c.expected)
                << c.what;
        });
        EXPECT_NE(qvhardware_testing::PostedErrorText().find(c.text), std::u16string::npos)
            << c.what;
        EXPECT_EQ(counterSets(commands), Strings{}) << c.what;
        EXPECT_EQ(persona_->Position(0), 5000) << c.what;
        if (c.attached) {
            EXPECT_EQ(mono_->Property(qvDevConfigGrating1SWStepOffset).lVal, 10) << c.what;
            EXPECT_EQ(mono_->saves, 0) << c.what;
        }
    }
}

// A counter reply that holds no number (a garbled "?" or an empty line) is
// no counter: an offset calibration fails and neither stores an offset nor
// sets the counter from it.
TEST_F(MWBasedTest, AnOffsetCalibrationWhoseCounterReplyHoldsNoNumberChangesNothing) {
    mono_->SetHardware(qvpMonoStepsPerUnit, 2.0);
    for (const char* reply : {"?\r", "\r"}) {
        mono_->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
        const int saves = mono_->saves;
        persona_->setReply("H0", reply);
        const Strings commands = sent([&] {
            EXPECT_TRUE(FAILED(run(qv_std_mono_calibrate,
                                   {{qv_pid_device_number, Variant(int32_t(0))},
                                    {qv_pid_parameter_value, Variant(false)},
                                    {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                    {qv_pid_mono_abs_position, Variant(2600.0)}})));
        });
        EXPECT_EQ(counterSets(commands), Strings{}) << reply;
        EXPECT_EQ(mono_->Property(qvDevConfigGrating1SWStepOffset).lVal, 10) << reply;
        EXPECT_EQ(mono_->saves, saves) << reply;
    }
}

// A position the converter cannot bring to the base grating (here: units it
// does not know) is refused before the counter is read or set: no offset is
// reckoned from the unconverted number.
TEST_F(MWBasedTest, AnOffsetCalibrationTheConverterCannotPlaceChangesNothing) {
    mono_->SetHardware(qvpMonoStepsPerUnit, 2.0);
    const Strings commands = sent([&] {
        EXPECT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_parameter_value, Variant(false)},
                                              {qv_pid_units_default, Variant(int32_t(999))},
                                              {qv_pid_mono_abs_position, Variant(2600.0)}}),
                  E_INVALIDARG);
    });
    EXPECT_NE(qvhardware_testing::PostedErrorText().find(u"cannot be converted"),
              std::u16string::npos);
    EXPECT_EQ(commands, Strings{});
    EXPECT_EQ(persona_->Position(0), 5000);
    EXPECT_EQ(mono_->Property(qvDevConfigGrating1SWStepOffset).lVal, 10);
    EXPECT_EQ(mono_->saves, 0);
}

// A board that cannot be reached ends the busy poll after its sixth failed
// pass with -1; every pass waits its 50 ms.
TEST_F(MWBasedTest, TheBusyPollEndsAfterSixFailedPasses) {
    BareMWBasedCtrl unreachable{qvstream()};
    const auto before = clock_.elapsed();
    EXPECT_EQ(unreachable.WaitForMotorNotBusy(), -1);
    EXPECT_EQ((clock_.elapsed() - before).count(), 6 * CQVMWBasedCtrl::kBusyPollMs);
    // An idle board ends it after one pass.
    EXPECT_EQ(sent([&] { EXPECT_EQ(controller_->WaitForMotorNotBusy(), 0); }), Strings{"E"});
}

}  // namespace
}  // namespace qvhardware_mono_testing
