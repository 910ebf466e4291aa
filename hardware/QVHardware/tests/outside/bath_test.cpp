#include <gtest/gtest.h>

#include <cmath>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/outside/generic_temp_controller.h"
#include "hardware/QVHardware/outside/julabo_controller.h"
#include "hardware/QVHardware/outside/neslab_ac200_controller.h"
#include "hardware/QVHardware/outside/neslab_rte111_controller.h"
#include "hardware/QVHardware/outside/outside_registration.h"
#include "hardware/QVHardware/outside/oxford_itc_controller.h"
#include "hardware/QVHardware/outside/qnw_sample_changer.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/testing/outside/bath_personas.h"

namespace qvhardware_outside_testing {
namespace {

using namespace kestrola::hw::testing;

// A text bath on COM7 with its controller.
template <class Controller, class Persona>
using TextBathTest = BathTest<Controller, Persona>;

// --- The family base ----------------------------------------------------------------

using GenericTempTest = TextBathTest<CQVGenericTempCtrlr, JulaboPersona>;

// A plain family controller is always present, answers the firmware version
// with the family text alone and without an exchange, and leaves the rest to
// the controller base.
TEST_F(GenericTempTest, APlainControllerIsPresentAndAnswersWithTheFamilyText) {
    connect();
    EXPECT_TRUE(controller_->IsHardwarePresent());
    const Strings exchanged = sent([&] { ASSERT_EQ(run(qv_std_get_firmware_version), S_OK); });
    EXPECT_TRUE(exchanged.empty());
    EXPECT_EQ(outputCount(), 1u);
    std::u16string text;
    output(qv_pid_firmware_version).toText(&text);
    EXPECT_EQ(text, u"Generic Temperature Control V1.0");
    // Whatever the output list held before is gone.
    out_->AddParameter(Variant(int32_t{7}), qv_pid_temperature);
    ASSERT_EQ(controller_->PostCommandEx(qv_std_get_firmware_version, in_.get(), out_.get()), S_OK);
    EXPECT_EQ(outputCount(), 1u);
    EXPECT_TRUE(output(qv_pid_temperature).isEmpty());
}

// The family base talks to no instrument: each temperature command goes to
// the controller base, which sends nothing, calls the identifier unknown in
// SendCommandEx and leaves the output alone in PostCommandEx.
TEST_F(GenericTempTest, APlainControllerLeavesTheTemperatureCommandsToTheBase) {
    connect();
    attach(qvuDegreesCelcius);
    for (int cmd = qv_std_tc_get_current_temperature; cmd <= qv_std_tc_get_temp_lo_limit; ++cmd) {
        const auto command = static_cast<qvStdCmdSet>(cmd);
        freshLists({{qv_pid_parameter_value, 25.0}});
        out_->AddParameter(Variant(int32_t{7}), qv_pid_status);
        const Strings exchanged = sent([&] {
            EXPECT_EQ(controller_->PreCommandEx(command, in_.get()), S_OK) << cmd;
            EXPECT_EQ(controller_->SendCommandEx(command, in_.get()), E_FAIL) << cmd;
            EXPECT_EQ(controller_->PostCommandEx(command, in_.get(), out_.get()), S_OK) << cmd;
        });
        EXPECT_TRUE(exchanged.empty()) << cmd;
        EXPECT_EQ(outputCount(), 1u) << cmd;
    }
}

// Only a temperature device can be attached.
TEST_F(GenericTempTest, OnlyATemperatureDeviceIsAttached) {
    connect();
    auto mono = kestrola::com::makeObject<StandInMono>(0, qvDevClassMono, qvDevTypeMono);
    try {
        controller_->AddControlledDevice(mono.get());
        FAIL() << "a monochromator was attached to a temperature controller";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
        EXPECT_NE(std::u16string(error.Description()).find(u"Invalid Controller"),
                  std::u16string::npos);
    }
    EXPECT_FALSE(controller_->HasTemperatureDevice());
    attach(qvuDegreesCelcius);
    EXPECT_TRUE(controller_->HasTemperatureDevice());
}

// --- Julabo ---------------------------------------------------------------------------

using JulaboTest = TextBathTest<CJulaboHD4, JulaboPersona>;

TEST_F(JulaboTest, TheProbeWantsTheUpperCaseMakerAtTheStart) {
    for (auto [identity, present] : {std::pair{"JULABO FP50", true},
                                     {"JULABO", true},
                                     {"Julabo FP50", false},
                                     {"A JULABO", false}}) {
        connect(identity);
        EXPECT_EQ(controller_->IsHardwarePresent(), present) << identity;
        controller_.reset();
    }
}

TEST_F(JulaboTest, SetPointAndReadBackGoThroughTheDevicesUnits) {
    connect();
    attach(qvuDegreesFahrenheit);
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(
        sent([&] {
            ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 77.0}}), S_OK);
        }),
        Strings{"out_sp_00 25"});
    EXPECT_DOUBLE_EQ(persona_->SetPoint(), 25.0);
    ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 77.0, 1e-9);
    // Sensor 1 is the external one.
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_tc_get_current_temperature,
                                {{qv_pid_index_device_position, int32_t{1}}}),
                            S_OK);
              }),
              Strings{"in_pv_02"});
    EXPECT_NEAR(outputDouble(qv_pid_temperature), 86.0, 1e-9);
}

// Each setting goes out as its own line in the bath's Celsius, each limit is
// read back from its own register in the device's units, and the run switch
// takes any form of truth.
TEST_F(JulaboTest, EachSettingHasItsLineAndItsReadBack) {
    connect();
    attach(qvuDegreesFahrenheit);
    ASSERT_EQ(run(qv_std_init), S_OK);
    const struct {
        qvStdCmdSet cmd;
        Variant value;
        const char* line;
    } settings[] = {{qv_std_tc_set_temp_hi_limit, Variant(212.0), "out_sp_03 100"},
                    {qv_std_tc_set_temp_lo_limit, Variant(u"32"), "out_sp_04 0"},
                    {qv_std_tc_set_temp_set_point, Variant(int32_t{50}), "out_sp_00 10"},
                    {qv_std_tc_set_enable, Variant(int32_t{1}), "out_mode_05 1"},
                    {qv_std_tc_set_enable, Variant(false), "out_mode_05 0"},
                    {qv_std_tc_set_enable, Variant(true), "out_mode_05 1"}};
    for (const auto& row : settings) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(run(row.cmd, {{qv_pid_parameter_value, row.value}}), S_OK);
                  }),
                  Strings{row.line});
    }
    const struct {
        qvStdCmdSet cmd;
        const char* line;
        double fahrenheit;
    } readings[] = {{qv_std_tc_get_temp_hi_limit, "in_sp_03", 212.0},
                    {qv_std_tc_get_temp_lo_limit, "in_sp_04", 32.0},
                    {qv_std_tc_get_temp_set_point, "in_sp_00", 50.0}};
    for (const auto& row : readings) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(row.cmd), S_OK); }), Strings{row.line});
        EXPECT_NEAR(outputDouble(qv_pid_parameter_value), row.fahrenheit, 1e-9);
    }
}

// The sensor of a reading is converted to an integer: 1 (of any form) is the
// external one, every other number the internal one.
TEST_F(JulaboTest, OnlySensorOneReadsTheExternalProbe) {
    connect();
    attach(qvuDegreesCelcius);
    const struct {
        Variant sensor;
        const char* line;
        const char* trace;
    } rows[] = {{Variant(int32_t{0}), "in_pv_00", "Sensor [0]"},
                {Variant(int32_t{1}), "in_pv_02", "Sensor [1]"},
                {Variant(u"1"), "in_pv_02", "Sensor [1]"},
                {Variant(1.0), "in_pv_02", "Sensor [1]"},
                {Variant(int32_t{2}), "in_pv_00", "Sensor [2]"},
                {Variant(int32_t{-1}), "in_pv_00", "Sensor [-1]"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(run(qv_std_tc_get_current_temperature,
                                    {{qv_pid_index_device_position, row.sensor}}),
                                S_OK);
                  }),
                  Strings{row.line});
        EXPECT_TRUE(controller_->Traces().Contains(
            std::string("Received Current Temperature Read Command for ") + row.trace))
            << row.trace;
    }
}

// The sensor mode is the value's integer field as it is: an integer 1 of any
// width selects mode 1; a boolean true, a real 1.0, a text "1" and 2 do not.
TEST_F(JulaboTest, TheSensorModeIsOneOnlyForAnIntegerOne) {
    connect();
    attach(qvuDegreesCelcius);
    const struct {
        Variant value;
        const char* line;
    } rows[] = {{Variant(int32_t{1}), "out_mode_04 1"}, {Variant(int16_t{1}), "out_mode_04 1"},
                {Variant(uint8_t{1}), "out_mode_04 1"}, {Variant(uint32_t{1}), "out_mode_04 1"},
                {Variant(int64_t{1}), "out_mode_04 1"}, {Variant(true), "out_mode_04 0"},
                {Variant(1.0), "out_mode_04 0"},        {Variant(u"1"), "out_mode_04 0"},
                {Variant(int32_t{2}), "out_mode_04 0"}, {Variant(int32_t{0}), "out_mode_04 0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(
                          run(qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, row.value}}),
                          S_OK);
                  }),
                  Strings{row.line});
    }
}

TEST_F(JulaboTest, ASettingThatIsNoNumberIsRefusedUnsent) {
    connect();
    attach(qvuDegreesCelcius);
    expectRefusedUnsent(
        {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
        std::nan(""));
}

// A setting whose value is missing, or a text that is no number, is no
// temperature: refused before anything is sent, never sent as 0. A number
// given as text still goes out.
TEST_F(JulaboTest, ASettingWithoutANumberIsRefusedUnsentAndNotSentAsZero) {
    connect();
    attach(qvuDegreesCelcius);
    const Params missing{}, garbled{{qv_pid_parameter_value, Variant(u"warm")}};
    for (qvStdCmdSet cmd :
         {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit}) {
        for (const Params& params : {missing, garbled}) {
            const Strings exchanged =
                sent([&] { EXPECT_EQ(run(cmd, params), E_INVALIDARG) << cmd; });
            EXPECT_TRUE(exchanged.empty()) << cmd;
        }
    }
    const Strings exchanged = sent([&] {
        EXPECT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, Variant(u"25")}}), S_OK);
    });
    EXPECT_EQ(exchanged, Strings{"out_sp_00 25"});
}

TEST_F(JulaboTest, TheFirmwareVersionIsTheDescriptionWithoutAnExchange) {
    connect();
    const Strings exchanged = sent([&] { ASSERT_EQ(run(qv_std_get_firmware_version), S_OK); });
    EXPECT_TRUE(exchanged.empty());
    EXPECT_EQ(outputCount(), 1u);
    std::u16string text;
    output(qv_pid_firmware_version).toText(&text);
    EXPECT_EQ(text, u"Julabo Temperature Control Ver 1.0");
}

TEST_F(JulaboTest, ASilentBathFailsTheReadInsteadOfRepeatingItsLastValue) {
    connect();
    attach(qvuDegreesCelcius);
    ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK);
    EXPECT_GT(outputCount(), 0u);
    persona_->goSilent();
    EXPECT_EQ(run(qv_std_tc_get_current_temperature), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
}

// Regression: the bath's line was taken as its reading whatever it held, and
// a line that never ended held the read for ever: another request's answer
// ("JULABO ..."), garbage or a 1 MiB line of digits came back as the
// temperature with S_OK.
TEST_F(JulaboTest, AReplyThatIsNoReadingFailsTheRead) {
    using Fault = std::function<void(JulaboPersona&)>;
    const struct {
        const char* name;
        Fault fault;
        HRESULT failure;
    } cases[] = {
        // The probe gets no answer in time; its answer comes to the next request.
        {"the version's answer, late",
         [this](JulaboPersona& p) {
             p.AnswerLate();
             EXPECT_FALSE(controller_->IsHardwarePresent());
         },
         qvoutside::kBadReply},
        {"garbage", [](JulaboPersona& p) { p.ReplaceNext("#?\x01 25.5 deg\r"); },
         qvoutside::kBadReply},
        {"100 digits", [](JulaboPersona& p) { p.ReplaceNext(std::string(100, '7') + "\r"); },
         qvoutside::kBadReply},
        {"a 1 MiB line of digits",
         [](JulaboPersona& p) { p.ReplaceNext(std::string(size_t{1} << 20, '7') + "\r"); },
         qvoutside::kNoReply},
        {"a line without end", [](JulaboPersona& p) { p.StreamNextReply("25.50"); },
         qvoutside::kNoReply},
    };
    for (const auto& c : cases) {
        connect();
        attach(qvuDegreesCelcius);
        ASSERT_TRUE(controller_->IsHardwarePresent()) << c.name;
        c.fault(*persona_);
        EXPECT_EQ(run(qv_std_tc_get_current_temperature), c.failure) << c.name;
        EXPECT_EQ(outputCount(), 0u) << c.name;
        controller_.reset();
    }
    connect();
    persona_->AnswerLate();
    EXPECT_FALSE(controller_->IsHardwarePresent());
    EXPECT_EQ(run(qv_std_tc_get_enable), qvoutside::kBadReply);
    for (const char* reading : {"25.50\r", "-5.2\r\n", " +100\r", "0\r"})
        EXPECT_TRUE(CJulaboHD4::IsReading(reading)) << reading;
    for (const char* other : {"", "\r", "JULABO FP50\r", "25.5.0\r", "1e3\r", "-\r", ".\r",
                              "25,50\r", "12345678901234567\r"})
        EXPECT_FALSE(CJulaboHD4::IsReading(other)) << other;
}

// The enabled state is the bath's reply text as it stands, without the line's
// end: "1" after switching on, not "1\r" and not a boolean.
TEST_F(JulaboTest, TheEnabledStateIsTheBathsReplyText) {
    connect();
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}), S_OK);
              }),
              Strings{"out_mode_05 1"});
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    const Variant enabled = output(qv_pid_parameter_value);
    ASSERT_EQ(enabled.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(kestrola::com::bstrView(enabled.bstrVal)), u"1");
}

// Without a temperature device no command that carries a temperature is
// answered as done: a setting would go out without its value ("out_sp_00 ")
// and a reading come back empty. Both are refused before anything is sent;
// the enabled state needs no units and still works.
TEST_F(JulaboTest, WithoutATemperatureDeviceTemperaturesAreRefusedUnsent) {
    connect();
    ASSERT_EQ(run(qv_std_init), S_OK);
    for (qvStdCmdSet cmd :
         {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit,
          qv_std_tc_get_current_temperature, qv_std_tc_get_temp_set_point,
          qv_std_tc_get_temp_hi_limit, qv_std_tc_get_temp_lo_limit}) {
        const Strings exchanged =
            sent([&] { EXPECT_EQ(run(cmd, {{qv_pid_parameter_value, 25.0}}), E_POINTER) << cmd; });
        EXPECT_TRUE(exchanged.empty()) << cmd;
        EXPECT_EQ(outputCount(), 0u) << cmd;
    }
    EXPECT_TRUE(controller_->Traces().Contains("Converter NULL"));
    EXPECT_EQ(run(qv_std_tc_get_enable), S_OK);
}

// Regression: with a temperature device whose converter cannot take a
// temperature (left in its wavelength units) a setting went out with an empty
// value and a reading came back empty as a success.
TEST_F(JulaboTest, ATemperatureTheConverterCannotTakeIsRefusedOrFailsTheRead) {
    connect();
    attach(qvuNanometers);
    ASSERT_EQ(run(qv_std_init), S_OK);
    expectRefusedUnsent(
        {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
        25.5);
    EXPECT_TRUE(controller_->Traces().Contains("cannot be converted"));
    expectReadingsRefused({qv_std_tc_get_current_temperature, qv_std_tc_get_temp_set_point});
}

// A command the port does not take fails; it is never answered as sent.
TEST_F(JulaboTest, ACommandThePortDoesNotTakeFails) {
    connect();
    attach(qvuDegreesCelcius);
    persona_.reset();  // the line is gone: every write to the port fails
    for (qvStdCmdSet cmd : {qv_std_tc_set_temp_set_point, qv_std_tc_set_enable})
        EXPECT_TRUE(FAILED(run(cmd, {{qv_pid_parameter_value, 25.0}}))) << cmd;
    EXPECT_TRUE(controller_->Traces().Contains("Send failed"));
}

// --- Oxford ITC -------------------------------------------------------------------------

using Itc502Test = TextBathTest<CQVOxfordTempControl_ITC502, ItcPersona>;
using Itc503Test = TextBathTest<CQVOxfordTempControl_ITC503, ItcPersona>;

TEST_F(Itc502Test, SetPointsGoOutInTenthsOfAKelvinWithinTheBounds) {
    connect(502);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    EXPECT_EQ(persona_->Control(), 3);  // remote and unlocked
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 20.35}});
              }),
              Strings{"T2935"});
    EXPECT_DOUBLE_EQ(persona_->SetPointKelvin(), 293.5);
    // Outside the bounds the set point is dropped; one that is no number is an error.
    for (auto [refused, answer] :
         {std::pair{26.86, S_OK}, {-196.15, S_OK}, {std::nan(""), E_INVALIDARG}}) {
        const Strings exchanged = sent([&] {
            ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, refused}}),
                      answer);
        });
        EXPECT_TRUE(exchanged.empty()) << refused;
    }
    for (double accepted : {26.85, -196.14}) {
        const Strings exchanged = sent([&] {
            run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, accepted}});
        });
        ASSERT_FALSE(exchanged.empty()) << accepted;
        EXPECT_EQ(exchanged.back()[0], 'T') << accepted;
    }
}

TEST_F(Itc502Test, AReadingOf02935Is2035Celsius) {
    connect(502);
    persona_->kelvin = 293.5;
    ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_temperature), 20.35, 1e-9);
    // The limits stay in the controller.
    const Strings exchanged = sent([&] {
        run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 30.0}});
        run(qv_std_tc_get_temp_hi_limit);
    });
    EXPECT_TRUE(exchanged.empty());
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 30.0);
}

TEST_F(Itc502Test, ALocalInstrumentIsPutInRemoteBeforeTheSetPoint) {
    connect(502);
    const Strings exchanged = sent([&] {
        run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 20.35}});
    });
    // Local and locked ("C0"): remote on while locked is "C1".
    EXPECT_EQ(exchanged, (Strings{"X", "C1", "X", "T2935"}));
}

TEST_F(Itc503Test, ReadingsCarryTheirDecimalPoint) {
    connect(503);
    persona_->kelvin = 293.5;
    ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_temperature), 20.35, 1e-9);
}

// The enabled state is what the instrument's status says after the switch,
// not what was asked for.
TEST_F(Itc502Test, TheEnabledStateIsReadBackFromTheInstrumentsStatus) {
    connect(502);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}), S_OK);
              }),
              (Strings{"X", "A1", "X"}));
    EXPECT_EQ(persona_->Auto(), 1);
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    bool enabled = false;
    ASSERT_EQ(output(qv_pid_parameter_value).toBool(&enabled), S_OK);
    EXPECT_TRUE(enabled);
    // Gas under automatic control: heater off is "A2"; an instrument that
    // stays in manual reads back as not enabled.
    persona_->ReplaceNext("X0A2C3S00H1L0\r", 2);
    persona_->ReplaceNext("X0A0C3S00H1L0\r");
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}), S_OK);
              }),
              (Strings{"X", "A3", "X"}));
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    ASSERT_EQ(output(qv_pid_parameter_value).toBool(&enabled), S_OK);
    EXPECT_FALSE(enabled);
}

TEST_F(Itc502Test, ASilentInstrumentIsNotDetectedAndIsNotLeftInRemote) {
    connect(502);
    persona_->goSilent();
    EXPECT_FALSE(controller_->IsHardwarePresent());
    const Strings probe = persona_->commands();
    EXPECT_EQ(probe, Strings{"X"});  // no "C3" without a status reply
    EXPECT_EQ(run(qv_std_tc_get_current_temperature), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
}

// Regression: a set point or a heater switch the port did not take was
// answered as done. Such a command fails under the class's own name; the
// limits, which stay in the controller, still work, and a set point the
// instrument refuses or the bounds drop is traced and succeeds.
TEST_F(Itc503Test, ASwitchOrSetPointThePortDoesNotTakeFails) {
    connect(503);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    persona_->ReplaceNext("?T\r");
    EXPECT_EQ(
        sent([&] {
            EXPECT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 20.35}}), S_OK);
        }),
        Strings{"T293.50"});
    EXPECT_TRUE(controller_->Traces().Contains("Set point refused"));
    persona_.reset();  // the line is gone: every write to the port fails
    for (qvStdCmdSet cmd : {qv_std_tc_set_temp_set_point, qv_std_tc_set_enable}) {
        try {
            (void)controller_->SendCommandEx(cmd, [&] {
                freshLists({{qv_pid_parameter_value, 20.0}});
                return in_.get();
            }());
            ADD_FAILURE() << cmd << " was answered as sent";
        } catch (const _com_error& error) {
            EXPECT_TRUE(FAILED(error.Error())) << cmd;
            EXPECT_NE(std::u16string(error.Description())
                          .find(u"CQVOxfordTempControl_ITC503::SendCommandEx"),
                      std::u16string::npos)
                << cmd;
        }
    }
    EXPECT_EQ(run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 30.0}}), S_OK);
    EXPECT_EQ(run(qv_std_tc_get_temp_hi_limit), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 30.0);
}

// The status reply's digits after the first "C" and the first "A" set the
// flag pairs; a missing letter takes the reply's first character, a
// character that is no digit reads as 0, a digit above 3 leaves its pair.
TEST_F(Itc502Test, TheStatusDigitsSetTheFlagPairs) {
    connect(502);
    const struct {
        const char* reply;
        bool remote, locked, gasAuto, heaterAuto;
    } rows[] = {{"X0A1C3S00H1L0\r", true, false, false, true},
                {"X0A2C0S00H1L0\r", false, true, true, false},
                {"X0A9C7S00H1L0\r", false, true, true, false},
                {"X0A3C1\r", true, true, true, true},
                {"2\r", false, false, true, false},
                {"X0AxC\r", false, true, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        persona_->ReplaceNext(row.reply);
        controller_->ReadStatus();
        EXPECT_EQ(controller_->IsRemote(), row.remote);
        EXPECT_EQ(controller_->IsLocked(), row.locked);
        EXPECT_EQ(controller_->IsGasAuto(), row.gasAuto);
        EXPECT_EQ(controller_->IsHeaterAuto(), row.heaterAuto);
    }
}

// The probe leaves the instrument in remote and unlocked ("C3"); the end of
// the controller gives it back local and unlocked ("C2"). A high limit of
// 30 is only kept: the set point of 30 is still out of the instrument's
// range and goes nowhere.
TEST_F(Itc502Test, TheEndOfTheControllerLeavesTheInstrumentLocalAndUnlocked) {
    connect(502);
    EXPECT_EQ(sent([&] { ASSERT_TRUE(controller_->IsHardwarePresent()); }),
              (Strings{"X", "X", "C1", "X", "X", "C3", "X"}));
    EXPECT_TRUE(controller_->IsRemote());
    EXPECT_FALSE(controller_->IsLocked());
    EXPECT_EQ(
        sent([&] {
            EXPECT_EQ(run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 30.0}}), S_OK);
            EXPECT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 30.0}}), S_OK);
        }),
        Strings{});
    EXPECT_EQ(sent([&] { controller_.reset(); }), (Strings{"X", "C2", "X", "X", "C2", "X"}));
    EXPECT_EQ(persona_->Control(), 2);
}

// --- NESLAB AC200 and RTE-111 -------------------------------------------------------------

using Ac200Test = TextBathTest<NESLabAC200, Ac200Persona>;

TEST_F(Ac200Test, TheSetPointIsWrittenInTheCLocaleAndAcknowledged) {
    connect();
    attach(qvuDegreesCelcius);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    EXPECT_EQ(
        sent([&] {
            ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.5}}), S_OK);
        }),
        Strings{"W SP 25.5"});
    EXPECT_FALSE(controller_->Traces().Contains("failed to set the SetPoint"));
    EXPECT_DOUBLE_EQ(persona_->SetPoint(), 25.5);
    ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 25.5, 1e-9);
    persona_->ReplaceNext("?\r");
    ASSERT_EQ(run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 60.0}}), S_OK);
    EXPECT_TRUE(controller_->Traces().Contains("Temperature Controller failed to set the HiLimit"));
}

// Each write goes out as its own line in degrees Celsius and is
// acknowledged; the initialisation only asks the version; the firmware
// version is the family's text; a line the port does not take fails.
TEST_F(Ac200Test, EachWriteHasItsLineInTheBathsUnits) {
    connect();
    attach(qvuDegreesFahrenheit);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); }), Strings{"R VE"});
    const struct {
        qvStdCmdSet cmd;
        Variant value;
        const char* line;
    } rows[] = {{qv_std_tc_set_temp_set_point, Variant(77.0), "W SP 25"},
                {qv_std_tc_set_temp_hi_limit, Variant(176.0), "W HA 0 80"},
                {qv_std_tc_set_temp_lo_limit, Variant(int32_t{23}), "W LA 0 -5"},
                {qv_std_tc_set_enable, Variant(int32_t{1}), "W GO 1"},
                {qv_std_tc_set_enable, Variant(false), "W RR -1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(run(row.cmd, {{qv_pid_parameter_value, row.value}}), S_OK);
                  }),
                  Strings{row.line});
    }
    EXPECT_FALSE(controller_->Traces().Contains("Temperature Controller failed"));
    EXPECT_FALSE(persona_->Running());
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).lVal, 0);
    ASSERT_EQ(run(qv_std_tc_get_temp_hi_limit), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 176.0, 1e-9);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    std::u16string text;
    output(qv_pid_firmware_version).toText(&text);
    EXPECT_EQ(text, u"Generic Temperature Control V1.0");
    persona_.reset();  // the line is gone: every write to the port fails
    for (qvStdCmdSet cmd : {qv_std_tc_set_temp_set_point, qv_std_tc_set_enable})
        EXPECT_TRUE(FAILED(run(cmd, {{qv_pid_parameter_value, 25.0}}))) << cmd;
    EXPECT_TRUE(controller_->Traces().Contains("Send failed"));
}

TEST_F(Ac200Test, ATemperatureReplyWithoutTIsAskedAgainTwiceAtMost) {
    connect();
    attach(qvuDegreesCelcius);
    persona_->ReplaceNext("X1 0\r");
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK); }),
              (Strings{"R T1", "R T1"}));
    EXPECT_GT(outputDouble(qv_pid_temperature), 15.0);
    persona_->ReplaceNext("X1 0\r", 3);
    EXPECT_EQ(run(qv_std_tc_get_current_temperature), E_FAIL);
    EXPECT_EQ(outputCount(), 0u);
    persona_->goSilent();
    EXPECT_EQ(run(qv_std_tc_get_temp_set_point), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
}

// A value is the reply from its fourth character up to its terminator: the
// last digit before the CR belongs to it.
TEST_F(Ac200Test, AValueIsTheReplyPastItsFirstThreeCharactersUpToItsTerminator) {
    connect();
    attach(qvuDegreesCelcius);
    struct Case {
        qvStdCmdSet cmd;
        qvParamId output;
        const char* reply;
        double value;
    } cases[] = {{qv_std_tc_get_current_temperature, qv_pid_temperature, "T1 24.37\r", 24.37},
                 {qv_std_tc_get_temp_set_point, qv_pid_parameter_value, "SP 25.57\r", 25.57},
                 {qv_std_tc_get_temp_hi_limit, qv_pid_parameter_value, "HA 81.5\r", 81.5},
                 {qv_std_tc_get_temp_lo_limit, qv_pid_parameter_value, "LA -7.25\r", -7.25}};
    for (const Case& c : cases) {
        persona_->ReplaceNext(c.reply);
        ASSERT_EQ(run(c.cmd), S_OK) << c.reply;
        EXPECT_NEAR(outputDouble(c.output), c.value, 1e-9) << c.reply;
    }
}

// A read answered with another register's reply (or an empty value) is no
// reading of this one: it fails with no output instead of passing the
// other register's number on.
TEST_F(Ac200Test, AReplyOfAnotherRegisterOrWithoutAValueFailsTheRead) {
    connect();
    attach(qvuDegreesCelcius);
    const struct {
        qvStdCmdSet cmd;
        const char* reply;
    } cases[] = {{qv_std_tc_get_temp_set_point, "HA 81.5\r"},
                 {qv_std_tc_get_temp_hi_limit, "LA -7.25\r"},
                 {qv_std_tc_get_temp_lo_limit, "SP 25.57\r"},
                 {qv_std_tc_get_temp_set_point, "SP \r"}};
    for (const auto& c : cases) {
        persona_->ReplaceNext(c.reply);
        EXPECT_TRUE(FAILED(run(c.cmd))) << c.reply;
        EXPECT_EQ(outputCount(), 0u) << c.reply;
    }
}

// Each line is followed by 70 ms; the set point and the low-limit read wait
// 100 ms before theirs, and a temperature asked again waits 100 ms instead.
TEST_F(Ac200Test, TheSetPointAndTheLowLimitWaitBeforeTheirLineAndARetryLonger) {
    connect();
    attach(qvuDegreesCelcius);
    const auto took = [&](qvStdCmdSet cmd, Params params) {
        const auto before = clock_.elapsed();
        EXPECT_EQ(run(cmd, params), S_OK) << cmd;
        return (clock_.elapsed() - before).count();
    };
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* retry;  // a first reply that is no temperature
        int64_t ms;
    } cases[] = {{qv_std_tc_get_current_temperature, {}, nullptr, 70},
                 {qv_std_tc_get_current_temperature, {}, "X1 0\r", 170},
                 {qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.5}}, nullptr, 170},
                 {qv_std_tc_get_temp_lo_limit, {}, nullptr, 170},
                 {qv_std_tc_set_temp_lo_limit, {{qv_pid_parameter_value, 5.0}}, nullptr, 70},
                 {qv_std_tc_get_temp_hi_limit, {}, nullptr, 70}};
    for (const auto& c : cases) {
        if (c.retry) persona_->ReplaceNext(c.retry);
        EXPECT_EQ(took(c.cmd, c.params), c.ms) << c.cmd << (c.retry ? " retried" : "");
    }
}

// The sensor choice and the enabled state live in the controller: the bath
// gets an empty line for each, and the next reading asks the chosen sensor.
TEST_F(Ac200Test, TheSensorAndTheEnabledStateAreTheControllersOwn) {
    connect();
    attach(qvuDegreesCelcius);
    EXPECT_EQ(sentUnanswered(1, [&] { ASSERT_EQ(run(qv_std_tc_get_enable), S_OK); }), Strings{""});
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_parameter_value).lVal, 0);
    struct Case {
        int32_t sensor;
        const char* line;
    } cases[] = {{1, "R T2"}, {0, "R T1"}, {2, "R T2"}};
    for (const Case& c : cases) {
        EXPECT_EQ(sentUnanswered(1, [&] {
                      ASSERT_EQ(run(qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, c.sensor}}), S_OK);
                  }),
                  Strings{""});
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK); }), Strings{c.line})
            << c.sensor;
    }
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}), S_OK); }),
              Strings{"W GO 1"});
    EXPECT_TRUE(persona_->Running());
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).lVal, 1);
}

// A set point or limit that is no number is refused before anything reaches
// the bath (the text form would be "nan").
TEST_F(Ac200Test, ASettingThatIsNoNumberIsRefusedUnsent) {
    connect();
    attach(qvuDegreesCelcius);
    expectRefusedUnsent(
        {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
        std::nan(""));
}

using Rte111Test = TextBathTest<NESLabRTE111, Rte111Persona>;

TEST_F(Rte111Test, AFahrenheitBathGetsItsSetPointInFahrenheit) {
    connect('F');
    attach(qvuDegreesCelcius);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(controller_->BathUnits(), qvuDegreesFahrenheit);
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 100.0}});
              }),
              Strings{"SS212"});
    // Two seconds before "SW0", on the clock.
    const auto before = clock_.elapsed();
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_enable, {{qv_pid_parameter_value, false}});
              }),
              (Strings{"SO0", "SW0"}));
    EXPECT_GE((clock_.elapsed() - before).count(), NESLabRTE111::kPowerOffMs);
}

// The rest of the command table on a Fahrenheit bath with a Celsius device:
// the power switch (a C-style 1 and VARIANT_TRUE both switch on, 500 ms
// before "SW1"), the enabled state as the bath's reply text, the sensor
// lines, the limits both ways through the units, and an error reply to a
// read that becomes the converted value of 0.
TEST_F(Rte111Test, EachCommandHasItsLineAndReadingsComeBackInTheDevicesUnits) {
    connect('F');
    attach(qvuDegreesCelcius);
    ASSERT_EQ(run(qv_std_init), S_OK);
    for (const Variant& on : {Variant(int32_t{1}), Variant(true)}) {
        const auto before = clock_.elapsed();
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, on}}), S_OK);
                  }),
                  (Strings{"SO1", "SW1"}));
        const auto waited = (clock_.elapsed() - before).count();
        EXPECT_GE(waited, NESLabRTE111::kPowerOnMs);
        EXPECT_LT(waited, NESLabRTE111::kPowerOffMs);
    }
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_enable), S_OK); }), Strings{"RW"});
    std::u16string enabled;
    output(qv_pid_parameter_value).toText(&enabled);
    EXPECT_EQ(enabled, u"1\r");
    for (auto [sensor, line] : {std::pair{2, "Sr1"}, {1, "Sr0"}, {0, "Sr0"}}) {
        EXPECT_EQ(sent([&] {
                      run(qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, int32_t{sensor}}});
                  }),
                  Strings{line})
            << sensor;
    }
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 50.0}});
              }),
              Strings{"SH122"});
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_temp_lo_limit, {{qv_pid_parameter_value, -10.0}});
              }),
              Strings{"SL14"});
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_temp_hi_limit), S_OK); }), Strings{"RH"});
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 50.0, 1e-9);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_temp_lo_limit), S_OK); }), Strings{"RL"});
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), -10.0, 1e-9);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_current_temperature,
                                       {{qv_pid_index_device_position, int32_t{1}}}), S_OK); }),
              Strings{"RT"});
    EXPECT_EQ(outputCount(), 1u);
    persona_->ReplaceNext("!\r");
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK); }), Strings{"RS"});
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), -160.0 / 9.0, 1e-9);
    EXPECT_TRUE(sent([&] { ASSERT_EQ(run(qv_std_get_firmware_version), S_OK); }).empty());
    std::u16string version;
    output(qv_pid_firmware_version).toText(&version);
    EXPECT_EQ(version, u"NES Labs Temperature Control Ver 1.0");
}

TEST_F(Rte111Test, ErrorRepliesToAReadAreRetriedWithRTAndEndAsZero) {
    connect('C');
    attach(qvuDegreesCelcius);
    persona_->ReplaceNext("!\r", 3);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_tc_get_current_temperature,
                                {{qv_pid_index_device_position, int32_t{2}}}),
                            S_OK);
              }),
              (Strings{"RR", "RT", "RT"}));
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), 0.0);
    persona_->goSilent();
    EXPECT_EQ(run(qv_std_tc_get_current_temperature), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
}

TEST_F(Rte111Test, ASettingThatIsNoNumberIsRefusedUnsent) {
    connect('C');
    attach(qvuDegreesCelcius);
    expectRefusedUnsent(
        {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
        std::nan(""));
}

// Presence: the AC200 answers its version query with a text holding "Ver";
// the RTE-111 its units query with exactly "C" or "F" and the carriage
// return. Anything else, or silence, is no bath.
TEST_F(Ac200Test, OnlyAVersionReplyIsABath) {
    struct Case {
        const char* reply;
        bool present;
    };
    for (const Case c : {Case{"Ver 2.1\r", true}, Case{"AC200 Ver\r", true}, Case{"ver 2.1\r", false},
                         Case{"?\r", false}}) {
        connect();
        persona_->ReplaceNext(c.reply);
        EXPECT_EQ(controller_->IsHardwarePresent(), c.present) << c.reply;
    }
    connect();
    persona_->goSilent();
    EXPECT_FALSE(controller_->IsHardwarePresent());
}

// An error reply to a setting is traced with the command's own line and the
// command still succeeds; the bath's other replies leave no trace.
TEST_F(Rte111Test, AnErrorReplyToASettingIsTracedAndTheCommandSucceeds) {
    connect('C');
    attach(qvuDegreesCelcius);
    struct Case {
        qvStdCmdSet command;
        Params params;
        const char* trace;
    };
    const Case cases[] = {
        {qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 30.0}}, "Temperature Controller failed to set the SetPoint"},
        {qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 80.0}}, "Temperature Controller failed to set the HiLimit"},
        {qv_std_tc_set_temp_lo_limit, {{qv_pid_parameter_value, -5.0}}, "Temperature Controller failed to set the LoLimit"},
        {qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, int32_t{2}}}, "Temperature Controller failed to enable/disable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.command, c.params), S_OK) << c.trace;
        EXPECT_FALSE(controller_->Traces().Contains(c.trace)) << c.trace;
        persona_->ReplaceNext("!\r");
        EXPECT_EQ(run(c.command, c.params), S_OK) << c.trace;
        EXPECT_TRUE(controller_->Traces().Contains(c.trace)) << c.trace;
    }
}

TEST_F(Rte111Test, OnlyAUnitsReplyIsABath) {
    struct Case {
        const char* reply;
        bool present;
    };
    for (const Case c : {Case{"C\r", true}, Case{"F\r", true}, Case{"C", false}, Case{"!\r", false},
                         Case{"CF\r", false}}) {
        connect('C');
        persona_->ReplaceNext(c.reply);
        EXPECT_EQ(controller_->IsHardwarePresent(), c.present) << c.reply;
    }
    connect('C');
    persona_->goSilent();
    EXPECT_FALSE(controller_->IsHardwarePresent());
}

TEST_F(Ac200Test, ASettingWithoutATemperatureDeviceIsRefusedUnsent) {
    connect();
    const Strings exchanged = sent([&] {
        EXPECT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.5}}), E_POINTER);
        EXPECT_EQ(run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 60.0}}), E_POINTER);
        EXPECT_EQ(run(qv_std_tc_set_temp_lo_limit, {{qv_pid_parameter_value, -5.0}}), E_POINTER);
    });
    EXPECT_TRUE(exchanged.empty()) << (exchanged.empty() ? "" : exchanged.front());
    EXPECT_EQ(sent([&] { run(qv_std_tc_get_temp_set_point); }), Strings{"R SP"});
}

// Regression: a setting the device's converter could not take into degrees
// went out as "W SP " with no value.
TEST_F(Ac200Test, ASettingTheConverterCannotTakeIsRefusedUnsent) {
    connect();
    attach(qvuNanometers);
    expectRefusedUnsent(
        {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
        25.5);
    EXPECT_TRUE(controller_->Traces().Contains("cannot be converted"));
    device_->UseDefaultUnits(qvuDegreesCelcius);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.5}}),
                            S_OK);
              }),
              Strings{"W SP 25.5"});
}

// Regression: a reading the device's converter could not take answered S_OK
// with an empty value.
TEST_F(Ac200Test, AReadingTheConverterCannotTakeFailsTheRead) {
    connect();
    attach(qvuNanometers);
    expectReadingsRefused({qv_std_tc_get_current_temperature, qv_std_tc_get_temp_set_point,
                           qv_std_tc_get_temp_hi_limit, qv_std_tc_get_temp_lo_limit});
    device_->UseDefaultUnits(qvuDegreesCelcius);
    EXPECT_EQ(run(qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_EQ(outputCount(), 1u);
}

TEST_F(Rte111Test, ASettingWithoutATemperatureDeviceIsRefusedUnsent) {
    connect('C');
    const Strings exchanged = sent([&] {
        EXPECT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.5}}), E_POINTER);
        EXPECT_EQ(run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 60.0}}), E_POINTER);
        EXPECT_EQ(run(qv_std_tc_set_temp_lo_limit, {{qv_pid_parameter_value, -5.0}}), E_POINTER);
    });
    EXPECT_TRUE(exchanged.empty()) << (exchanged.empty() ? "" : exchanged.front());
    EXPECT_EQ(sent([&] { run(qv_std_tc_get_temp_set_point); }), Strings{"RS"});
}

// Regression: a setting the device's converter could not take into the
// bath's units went out as a bare "SS".
TEST_F(Rte111Test, ASettingTheConverterCannotTakeIsRefusedUnsent) {
    connect('C');
    attach(qvuNanometers);
    ASSERT_EQ(run(qv_std_init), S_OK);
    expectRefusedUnsent(
        {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
        37.5);
    EXPECT_TRUE(controller_->Traces().Contains("cannot be converted"));
}

TEST_F(Rte111Test, AReadingTheConverterCannotTakeFailsTheRead) {
    connect('C');
    attach(qvuNanometers);
    ASSERT_EQ(run(qv_std_init), S_OK);
    expectReadingsRefused({qv_std_tc_get_current_temperature, qv_std_tc_get_temp_set_point,
                           qv_std_tc_get_temp_hi_limit, qv_std_tc_get_temp_lo_limit});
}

// A reply whose value is no number (garbled, cut short, an echo) is no
// reading: the read fails with no output instead of reporting an empty value.
TEST_F(Ac200Test, AReplyWhoseValueIsNoNumberIsNoReading) {
    connect();
    attach(qvuDegreesCelcius);
    struct Case {
        qvStdCmdSet command;
        const char* reply;
    };
    for (const Case c : {Case{qv_std_tc_get_current_temperature, "T1 2#.x\r"},
                         Case{qv_std_tc_get_current_temperature, "T1\r"},
                         Case{qv_std_tc_get_temp_set_point, "SP \r"},
                         Case{qv_std_tc_get_temp_hi_limit, "HA 9O.00\r"},
                         Case{qv_std_tc_get_temp_lo_limit, "LA -\r"}}) {
        SCOPED_TRACE(c.reply);
        persona_->ReplaceNext(c.reply);
        EXPECT_EQ(run(c.command), qvoutside::kBadReply);
        EXPECT_EQ(outputCount(), 0u);
    }
    ASSERT_EQ(run(qv_std_tc_get_temp_lo_limit), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), -20.0, 1e-9);
}

TEST_F(Rte111Test, AReplyWhoseValueIsNoNumberIsNoReading) {
    connect('C');
    attach(qvuDegreesCelcius);
    struct Case {
        qvStdCmdSet command;
        const char* reply;
    };
    for (const Case c : {Case{qv_std_tc_get_current_temperature, "2#.x\r"},
                         Case{qv_std_tc_get_current_temperature, "RT\r"},
                         Case{qv_std_tc_get_temp_set_point, "?\r"},
                         Case{qv_std_tc_get_temp_hi_limit, "9O.0\r"}}) {
        SCOPED_TRACE(c.reply);
        persona_->ReplaceNext(c.reply);
        EXPECT_EQ(run(c.command), qvoutside::kBadReply);
        EXPECT_EQ(outputCount(), 0u);
    }
    ASSERT_EQ(run(qv_std_tc_get_temp_lo_limit), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), -20.0, 1e-9);
}

// --- Quantum Northwest ------------------------------------------------------------------

using QnwTest = TextBathTest<QNWSampleChanger, QnwPersona>;

TEST_F(QnwTest, BracketedCommandsAndAnswersEndAtTheClosingBracket) {
    connect();
    attach(qvuDegreesCelcius);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    EXPECT_EQ(
        sent([&] {
            ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.5}}), S_OK);
        }),
        Strings{"[F1 TT S 25.5]"});
    EXPECT_DOUBLE_EQ(persona_->SetPoint(), 25.5);
    ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 25.5, 1e-9);
    ASSERT_EQ(run(qv_std_tc_get_temp_hi_limit), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 105.0, 1e-9);
    // The sensor switch changes the query.
    run(qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, int32_t{1}}});
    // The switch expects no answer: the bath may read it after the call returns.
    ASSERT_TRUE(persona_->waitForCommand("[F1 PS -]"));
    EXPECT_EQ(sent([&] { run(qv_std_tc_get_current_temperature); }), Strings{"[F1 PT ?]"});
    persona_->ReplaceNext("[F1 PT NA]");
    ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), 0.0);
}

// A reading the bath does not answer fails rather than reporting a made-up
// temperature; an answer that belongs to another command gives the limit's
// default.
TEST_F(QnwTest, AnUnansweredReadingFailsAndAForeignAnswerGivesTheLimitsDefault) {
    connect();
    attach(qvuDegreesCelcius);
    persona_->ReplaceNext("");
    EXPECT_TRUE(FAILED(run(qv_std_tc_get_current_temperature)));
    struct Limit {
        qvStdCmdSet command;
        double fallback;
    };
    for (const Limit l : {Limit{qv_std_tc_get_temp_hi_limit, 105.0},
                          Limit{qv_std_tc_get_temp_lo_limit, -20.0}}) {
        persona_->ReplaceNext("[F1 TT +20.0]");
        ASSERT_EQ(run(l.command), S_OK);
        EXPECT_NEAR(outputDouble(qv_pid_parameter_value), l.fallback, 1e-9);
    }
}

// An answer of the right command whose value is no number (garbled, cut
// short, or the acknowledgement of a setting) is no reading: the read fails
// with no output rather than handing the text on as the value.
TEST_F(QnwTest, AnAnswerWhoseValueIsNoNumberIsNoReading) {
    connect();
    attach(qvuDegreesCelcius);
    struct Case {
        qvStdCmdSet command;
        const char* answer;
        qvParamId output;
    };
    for (const Case c : {Case{qv_std_tc_get_current_temperature, "[F1 CT 2#.x]", qv_pid_temperature},
                         Case{qv_std_tc_get_current_temperature, "[F1 CT ]", qv_pid_temperature},
                         Case{qv_std_tc_get_temp_set_point, "[F1 TT S]", qv_pid_parameter_value},
                         Case{qv_std_tc_get_temp_set_point, "[F1 TT]", qv_pid_parameter_value},
                         Case{qv_std_tc_get_temp_hi_limit, "[F1 MT +1O5.00]", qv_pid_parameter_value},
                         Case{qv_std_tc_get_temp_lo_limit, "[F1 LT -20.0", qv_pid_parameter_value}}) {
        SCOPED_TRACE(c.answer);
        persona_->ReplaceNext(c.answer);
        EXPECT_EQ(run(c.command), qvoutside::kBadReply);
        EXPECT_EQ(outputCount(), 0u);
    }
    // A well-formed value still reads, signs and all.
    persona_->ReplaceNext("[F1 LT -20.50]");
    ASSERT_EQ(run(qv_std_tc_get_temp_lo_limit), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), -20.5, 1e-9);
}

// The initialisation asks the identity; the switch goes out as "[F1 TC +]"
// or "[F1 TC -]" and its state is the controller's own; the set point waits
// 100 ms before its line. A write the instrument refuses is traced and still
// succeeds.
TEST_F(QnwTest, TheSwitchIsTheControllersOwnAndARefusedSwitchOrSetPointFails) {
    connect();
    attach(qvuDegreesCelcius);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); }), Strings{"[F1 ID ?]"});
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, on}}), S_OK); }),
                  Strings{on ? "[F1 TC +]" : "[F1 TC -]"});
    }
    const auto before = clock_.elapsed();
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 37.5}}), S_OK); }),
              Strings{"[F1 TT S 37.5]"});
    EXPECT_EQ((clock_.elapsed() - before).count(), 170) << "100 ms before the line, 70 after";
    EXPECT_FALSE(controller_->Traces().Contains("Temperature Controller failed"));

    // A switch or set point the controller refuses is told to the caller; the
    // limits are never written (an empty line), so their answer is only traced.
    const struct {
        qvStdCmdSet cmd;
        Variant value;
        const char* line;
        const char* trace;
        bool fails;
    } refused[] = {
        {qv_std_tc_set_enable, Variant(false), "[F1 TC -]", "Temperature Controller failed to enable/disable", true},
        {qv_std_tc_set_temp_set_point, Variant(20.0), "[F1 TT S 20]", "Temperature Controller failed to set the SetPoint", true},
        {qv_std_tc_set_temp_hi_limit, Variant(90.0), "", "Temperature Controller failed to set the HiLimit", false},
        {qv_std_tc_set_temp_lo_limit, Variant(5.0), "", "Temperature Controller failed to set the LoLimit", false}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.trace);
        persona_->ReplaceNext("?]");
        EXPECT_EQ(sent([&] { EXPECT_EQ(FAILED(run(r.cmd, {{qv_pid_parameter_value, r.value}})), r.fails); }),
                  Strings{r.line})
            << "a limit is not written";
        EXPECT_TRUE(controller_->Traces().Contains(r.trace));
    }
    // A refused switch leaves the state asked as it was before it.
    ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}), S_OK);
    persona_->ReplaceNext("?]");
    EXPECT_TRUE(FAILED(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, false}})));
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).lVal, 1);
    ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, false}}), S_OK);
    // The state asked is the one last switched. The question's empty line
    // gets no answer; nothing is sent after it here.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        if (on) {
            ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}), S_OK);
        }
        ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
        EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I4);
        EXPECT_EQ(output(qv_pid_parameter_value).lVal, on ? 1 : 0);
    }
}

// Without a temperature device the set point has no value text: it is
// refused before anything goes out rather than sent empty and reported set.
TEST_F(QnwTest, ASetPointWithoutATemperatureDeviceIsRefusedUnsent) {
    connect();
    const Strings exchanged = sent([&] {
        EXPECT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.5}}), E_POINTER);
    });
    EXPECT_TRUE(exchanged.empty()) << (exchanged.empty() ? "" : exchanged.front());
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK); }),
              Strings{"[F1 TT ?]"});
}

TEST_F(QnwTest, ASetPointThatIsNoNumberIsRefusedUnsent) {
    connect();
    attach(qvuDegreesCelcius);
    expectRefusedUnsent({qv_std_tc_set_temp_set_point}, std::nan(""));
}

TEST_F(QnwTest, TheSampleChangerMovesReportsBusyAndItsPosition) {
    connect();
    // Both a temperature device and a sample changer can be attached.
    EXPECT_TRUE(controller_->IsSupportedDeviceType(qvDevTypeTempControl));
    EXPECT_TRUE(controller_->IsSupportedDeviceType(qvDevTypeSC));
    persona_->SetBusyPolls(1);
    EXPECT_EQ(sentUnanswered(1, [&] {
                  run(qv_std_move_samplechanger, {{qv_pid_index_device_position, int32_t{3}}});
              }),
              Strings{"[F2 DL 3]"});
    for (bool busy : {true, false}) {
        ASSERT_EQ(run(qv_std_samplechanger_busy_check), S_OK);
        bool value = !busy;
        output(qv_pid_status).toBool(&value);
        EXPECT_EQ(value, busy);
    }
    ASSERT_EQ(run(qv_std_read_samplechanger), S_OK);
    int32_t position = 0;
    output(qv_pid_index_device_position).toInt32(&position);
    EXPECT_EQ(position, 3);
    persona_->goSilent();
    EXPECT_EQ(run(qv_std_samplechanger_busy_check), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
}

// A move goes out only to a whole-numbered position: a missing one, a
// fraction or a text that is no number is refused before anything is sent.
TEST_F(QnwTest, AMoveToNoWholePositionIsRefusedUnsent) {
    connect();
    const Strings missing = sent([&] { EXPECT_EQ(run(qv_std_move_samplechanger), E_INVALIDARG); });
    EXPECT_TRUE(missing.empty());
    for (const Variant& position : {Variant(2.5), Variant(std::nan("")), qvoutside::TextVariant("two")}) {
        const Strings exchanged = sent([&] {
            EXPECT_EQ(run(qv_std_move_samplechanger, {{qv_pid_index_device_position, position}}),
                      E_INVALIDARG);
        });
        EXPECT_TRUE(exchanged.empty()) << (exchanged.empty() ? "" : exchanged.front());
    }
    for (const Variant& position : {Variant(int32_t{4}), Variant(5.0), qvoutside::TextVariant("6")}) {
        const Strings exchanged = sentUnanswered(1, [&] {
            EXPECT_EQ(run(qv_std_move_samplechanger, {{qv_pid_index_device_position, position}}),
                      S_OK);
        });
        ASSERT_EQ(exchanged.size(), 1u);
        EXPECT_EQ(exchanged.front().substr(0, 7), "[F2 DL ");
    }
}

// A move waits 100 ms before its line goes out and 70 ms after it, as
// every line does; it awaits no answer.
TEST_F(QnwTest, AMoveWaitsBeforeItsLine) {
    connect();
    const auto before = clock_.elapsed();
    ASSERT_EQ(run(qv_std_move_samplechanger, {{qv_pid_index_device_position, int32_t{3}}}), S_OK);
    EXPECT_EQ((clock_.elapsed() - before).count(),
              QNW::kSetPointPauseMs + QNW::kLinePauseMs);
}

// A move the port does not take has not been made: the command fails
// instead of answering that it was done.
TEST_F(QnwTest, AMoveThePortDoesNotTakeFails) {
    connect();
    ASSERT_EQ(port_->CloseComm(), S_OK);
    const Strings exchanged = sent([&] {
        EXPECT_TRUE(FAILED(
            run(qv_std_move_samplechanger, {{qv_pid_index_device_position, int32_t{3}}})));
    });
    EXPECT_TRUE(exchanged.empty()) << (exchanged.empty() ? "" : exchanged.front());
}

// The position and busy answers: only a "[F2 DL" answer reports a position;
// busy only where "[F2 BUSY]" appears, anything else reads as not busy.
TEST_F(QnwTest, SampleChangerAnswersAreTakenOnlyInTheirOwnForm) {
    connect();
    struct Position {
        qvStdCmdSet command;
        const char* answer;
        bool reported;
        int32_t position;
    };
    for (const Position c : {Position{qv_std_read_samplechanger, "[F2 DL 4]", true, 4},
                             Position{qv_std_define_samplechanger_position, "[F2 DL 12]", true, 12},
                             Position{qv_std_read_samplechanger, "[F1 DL 4]", false, 0},
                             Position{qv_std_read_samplechanger, "[F2 PL 4]", false, 0}}) {
        SCOPED_TRACE(c.answer);
        persona_->ReplaceNext(c.answer);
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(c.command), S_OK); }), Strings{"[F2 PL ?]"});
        EXPECT_EQ(outputCount(), c.reported ? 1u : 0u);
        if (!c.reported) continue;
        int32_t position = 0;
        ASSERT_EQ(output(qv_pid_index_device_position).toInt32(&position), S_OK);
        EXPECT_EQ(position, c.position);
    }
    for (const auto& [answer, busy] : {std::pair{"[F2 BUSY]", true}, std::pair{"[F2 OK]", false},
                                       std::pair{"[F2 ER]", false}}) {
        SCOPED_TRACE(answer);
        persona_->ReplaceNext(answer);
        ASSERT_EQ(run(qv_std_samplechanger_busy_check), S_OK);
        ASSERT_EQ(outputCount(), 1u);
        bool value = !busy;
        ASSERT_EQ(output(qv_pid_status).toBool(&value), S_OK);
        EXPECT_EQ(value, busy);
    }
    // The initialisation asks the temperature function's identity afterwards.
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_init_samplechanger), S_OK); }),
              (Strings{"[F2 DI]", "[F1 ID ?]"}));
}

// A "[F2 DL" answer whose value is no whole number is a garbled answer, not
// position 0: the read fails as a bad answer and reports no position.
TEST_F(QnwTest, APositionAnswerThatIsNoWholeNumberReportsNoPosition) {
    connect();
    for (const char* answer : {"[F2 DL ]", "[F2 DL x]", "[F2 DL 4", "[F2 DL 2.5]", "[F2 DL 99999999999]"}) {
        SCOPED_TRACE(answer);
        persona_->ReplaceNext(answer);
        EXPECT_EQ(run(qv_std_read_samplechanger), qvoutside::kBadReply);
        EXPECT_EQ(outputCount(), 0u);
    }
    persona_->ReplaceNext("[F2 DL -3]");
    ASSERT_EQ(run(qv_std_define_samplechanger_position), S_OK);
    int32_t position = 0;
    ASSERT_EQ(output(qv_pid_index_device_position).toInt32(&position), S_OK);
    EXPECT_EQ(position, -3);
}

// --- the selection ---------------------------------------------------------------------

TEST_F(JulaboTest, OnlyAnAnsweringInstrumentIsKeptByItsControllerType) {
    QVResetControllerCatalogForTests();
    QVRegisterOutsideControllers();
    connect();
    const std::string connection = "SERIAL:COM7";
    const qvstream stream = streamOn(port_.get());
    const QVControllerContext context{stream, qvCTJulaboBath, 0, connection};
    bool registered = false;
    EXPECT_NE(QVCreateFixedController(context, &registered), nullptr);
    EXPECT_TRUE(registered);
    persona_->goSilent();
    EXPECT_EQ(QVCreateFixedController(context, &registered), nullptr);
    QVResetControllerCatalogForTests();
}

// A set point the line does not take fails on a bath that sends through the
// generic send, as on the Julabo; it is never answered as sent.
TEST_F(QnwTest, ACommandThePortDoesNotTakeFails) {
    connect();
    attach(qvuDegreesCelcius);
    persona_.reset();
    EXPECT_TRUE(FAILED(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.0}})));
}

}  // namespace
}  // namespace qvhardware_outside_testing
