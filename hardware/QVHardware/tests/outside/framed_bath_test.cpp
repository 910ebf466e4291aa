#include <gtest/gtest.h>

#include <cmath>

#include "hardware/QVHardware/outside/neslab_frame.h"
#include "hardware/QVHardware/outside/neslab_rte7_controller.h"
#include "hardware/QVHardware/outside/peltier_controller.h"
#include "hardware/QVHardware/outside/thermo_neslab_controller.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/testing/outside/bath_personas.h"

namespace qvhardware_outside_testing {
namespace {

using namespace kestrola::hw::testing;

// A framed bath on COM7, connected before each test.
template <class Controller, class Persona>
class FramedBathTest : public BathTest<Controller, Persona> {
protected:
    void SetUp() override {
        BathTest<Controller, Persona>::SetUp();
        this->connect();
    }
};

// --- the "!101" Peltier controller ---------------------------------------------------------

TEST(PeltierFrameTest, FramesArePaddedToFifteenAndCheckedByXor) {
    const struct {
        int operation, reg;
        double value;
        const char* frame;
    } cases[] = {
        {1, 3, 0.0, "!101103+000.00026"},   {2, 3, 25.5, "!101203+025.50027"},
        {2, 3, -5.25, "!101203-005.25021"}, {2, 51, 0.001, "!101251+000.00123"},
        {1, 56, 0.0, "!101156+000.00026"},  {2, 9, 1.0, "!101209+001.000"},
    };
    for (const auto& c : cases) {
        const std::string frame = CQVPeltierDevice::Frame(c.operation, c.reg, c.value);
        if (std::string(c.frame).size() == 15)
            EXPECT_EQ(frame.substr(0, 15), c.frame) << c.value;
        else
            EXPECT_EQ(frame, c.frame) << c.value;
    }
}

// A value of more than three decimals (a Fahrenheit or Kelvin setting
// converted to degrees Celsius) still fills the fifteen characters, rounded to
// three decimals, its integer digits counted after the rounding.
TEST(PeltierFrameTest, AValueOfManyDecimalsIsRoundedAndKeepsTheFrameFifteenCharacters) {
    const struct {
        double value;
        const char* frame;
    } cases[] = {
        {-20.0 / 3.0, "!101203-006.667"},
        {-5.1234, "!101203-005.123"},
        {-123.45678, "!101203-123.457"},
        {-0.00001, "!101203-000.000"},
        // Rounding that carries into another integer digit.
        {9.9996, "!101203+010.000"},
        {99.9996, "!101203+100.000"},
        {-9.9996, "!101203-010.000"},
    };
    for (const auto& c : cases) {
        const std::string frame = CQVPeltierDevice::Frame(2, 3, c.value);
        EXPECT_EQ(frame.substr(0, 15), c.frame) << c.value;
        EXPECT_EQ(frame.substr(15), CQVPeltierDevice::CheckText(c.frame)) << c.value;
    }
}

TEST(PeltierFrameTest, AnAnswerIsTwentyCharactersFromTheAtSignWithStatusZero) {
    const std::string good = "@10110300+025.50017\r";
    ASSERT_TRUE(CQVPeltierDevice::IsAnswer(good));
    EXPECT_EQ(CQVPeltierDevice::AnswerValue(good), "+025.500");
    // What follows the value is the controller's own: any three characters.
    std::string otherTail = good;
    otherTail.replace(17, 3, "x9\n");
    EXPECT_TRUE(CQVPeltierDevice::IsAnswer(otherTail));
    std::string notAt = good;
    notAt[0] = '#';
    std::string status7 = good, status8 = good;
    status7[7] = '1';
    status8[8] = '1';
    std::string noNumber = good;
    noNumber[10] = 'x';
    for (const std::string& bad : {good.substr(1), good + "x", notAt, status7, status8, noNumber})
        EXPECT_FALSE(CQVPeltierDevice::IsAnswer(bad)) << bad;
}

using PeltierTest = FramedBathTest<CQVPeltierDevice, PeltierPersona>;

TEST_F(PeltierTest, SetPointAndReadBackThroughAFahrenheitDevice) {
    attach(qvuDegreesFahrenheit);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(
        sent([&] {
            ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 77.9}}), S_OK);
        }),
        Strings{CQVPeltierDevice::Frame(2, 3, 25.5)});
    EXPECT_NEAR(persona_->Register(3), 25.5, 1e-9);
    ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 77.9, 1e-9);
    EXPECT_FALSE(controller_->Traces().Contains("failed"));
}

// Regression: an answer was refused unless its last characters held the XOR
// of the first seventeen, which the controller's answer format does not promise.
TEST_F(PeltierTest, AnAnswerIsTakenWhateverFollowsItsValue) {
    attach(qvuDegreesCelcius);
    persona_->SetWrongCheck(true);
    EXPECT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 20.0, 1e-9);
}

// Regression: an answer that failed the frame check was traced and the read
// still answered S_OK with no value.
TEST_F(PeltierTest, AnAnswerThatIsNoAnswerFrameFailsTheCommand) {
    using Fault = std::function<void(PeltierPersona&)>;
    // A frame whose check value holds and whose value is no number.
    std::string otherValue = "@10110300+0x5.500";
    const std::string check = CQVPeltierDevice::CheckText(otherValue);
    otherValue += (check.size() == 1 ? "0" : "") + check;
    const struct {
        const char* name;
        Fault fault;
        HRESULT failure;
    } cases[] = {
        {"a status other than 00", [](PeltierPersona& p) { p.ReplaceNext("@101103010+025.50017\r"); },
         qvoutside::kBadReply},
        {"garbage", [](PeltierPersona& p) { p.ReplaceNext("@#~!\x01garbage\r"); },
         qvoutside::kBadReply},
        {"no number", [&](PeltierPersona& p) { p.ReplaceNext(otherValue + "\r"); },
         qvoutside::kBadReply},
        {"a 1 MiB line",
         [](PeltierPersona& p) { p.ReplaceNext(std::string(size_t{1} << 20, '@') + "\r"); },
         qvoutside::kNoReply},
        {"a line without end", [](PeltierPersona& p) { p.StreamNextReply("@1011"); },
         qvoutside::kNoReply},
    };
    for (const auto& c : cases) {
        for (qvStdCmdSet cmd : {qv_std_tc_get_temp_set_point, qv_std_tc_get_current_temperature,
                                qv_std_tc_set_temp_set_point}) {
            this->connect();
            attach(qvuDegreesCelcius);
            c.fault(*persona_);
            EXPECT_EQ(run(cmd, {{qv_pid_parameter_value, 25.0}}), c.failure) << c.name << cmd;
            EXPECT_EQ(outputCount(), 0u) << c.name;
            controller_.reset();
        }
    }
    this->connect();
    attach(qvuDegreesCelcius);
    persona_->ReplaceNext("#10110300+025.50017\r");
    EXPECT_EQ(run(qv_std_tc_get_temp_set_point), qvoutside::kBadReply);
    EXPECT_TRUE(controller_->Traces().Contains(
        "Peltier Device failed to get the target temperature (setpoint)"));
    persona_->ReplaceNext("#10110300+025.50017\r");
    EXPECT_FALSE(controller_->IsHardwarePresent());
}

TEST_F(PeltierTest, WithoutATemperatureDeviceASetCommandIsRefusedAndNothingSent) {
    for (qvStdCmdSet cmd :
         {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit}) {
        const Strings exchanged = sent([&] {
            EXPECT_EQ(run(cmd, {{qv_pid_parameter_value, 25.0}}), E_POINTER) << cmd;
        });
        EXPECT_TRUE(exchanged.empty()) << cmd;
    }
    EXPECT_TRUE(controller_->Traces().Contains("Converter NULL"));
}

// Regression: with a temperature device whose converter cannot take a
// temperature (left in its wavelength units) a setting went out as 0.000 and a
// reading came back empty as a success.
TEST_F(PeltierTest, ATemperatureTheConverterCannotTakeIsRefusedOrFailsTheRead) {
    attach(qvuNanometers);
    ASSERT_EQ(run(qv_std_init), S_OK);
    expectRefusedUnsent(
        {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
        25.5);
    EXPECT_TRUE(controller_->Traces().Contains("cannot be converted"));
    expectReadingsRefused({qv_std_tc_get_current_temperature, qv_std_tc_get_temp_set_point,
                           qv_std_tc_get_temp_hi_limit, qv_std_tc_get_temp_lo_limit});
}

// A setting that is no number, or whose degrees need more than the frame's three
// integer digits, is refused before a frame goes out.
TEST_F(PeltierTest, ASettingThatIsNoNumberOrTooWideForTheFrameIsRefusedUnsent) {
    attach(qvuDegreesCelcius);
    ASSERT_EQ(run(qv_std_init), S_OK);
    for (qvStdCmdSet cmd :
         {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit}) {
        for (double refused : {std::nan(""), 1000.0, -1000.0, 999.9996, 1e300}) {
            const Strings exchanged = sent([&] {
                EXPECT_EQ(run(cmd, {{qv_pid_parameter_value, refused}}), E_INVALIDARG)
                    << cmd << " " << refused;
            });
            EXPECT_TRUE(exchanged.empty()) << cmd << " " << refused;
        }
    }
    for (double kept : {999.9, -999.9}) {
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, kept}}),
                                S_OK);
                  }),
                  Strings{CQVPeltierDevice::Frame(2, 31, kept)});
        EXPECT_NEAR(persona_->Register(31), kept, 1e-9);
    }
}

// The commands without a conversion: the sensor choice goes to register 9 for
// sensor 1 and to register 1 for any other, as does the temperature read; the
// run switch is 0.001 or 0; the enable query sends nothing and answers nothing.
// A sensor number wider than the frame's three integer digits is refused unsent.
TEST_F(PeltierTest, TheSensorRunSwitchAndEnableFrames) {
    attach(qvuDegreesCelcius);
    ASSERT_EQ(run(qv_std_init), S_OK);
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* frame;  // the first fifteen characters, or nothing sent
        HRESULT result;
    } cases[] = {
        {qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, int32_t{1}}}, "!101209+001.000", S_OK},
        {qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, int32_t{0}}}, "!101201+000.000", S_OK},
        {qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, int32_t{2}}}, "!101201+002.000", S_OK},
        {qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, int32_t{1000}}}, "", E_INVALIDARG},
        {qv_std_tc_set_active_sensor, {{qv_pid_parameter_value, int32_t{-1000}}}, "", E_INVALIDARG},
        {qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}, "!101251+000.001", S_OK},
        {qv_std_tc_set_enable, {{qv_pid_parameter_value, false}}, "!101251+000.000", S_OK},
        {qv_std_tc_get_enable, {}, "", S_OK},
        {qv_std_tc_get_current_temperature, {{qv_pid_index_device_position, int32_t{1}}}, "!101109+000.000",
         S_OK},
        {qv_std_tc_get_current_temperature, {{qv_pid_index_device_position, int32_t{2}}}, "!101101+000.000",
         S_OK},
        {qv_std_tc_get_temp_hi_limit, {}, "!101131+000.000", S_OK},
        {qv_std_tc_get_temp_lo_limit, {}, "!101132+000.000", S_OK},
    };
    for (const auto& c : cases) {
        const Strings exchanged = sent([&] { EXPECT_EQ(run(c.cmd, c.params), c.result) << c.frame; });
        if (*c.frame) {
            EXPECT_EQ(exchanged, Strings{c.frame + CQVPeltierDevice::CheckText(c.frame)}) << c.cmd;
        } else {
            EXPECT_TRUE(exchanged.empty()) << c.cmd;
        }
        if (c.cmd == qv_std_tc_get_enable) {
            EXPECT_EQ(outputCount(), 0u);
        }
    }
    EXPECT_NEAR(persona_->Register(9), 1.0, 1e-9);
    EXPECT_NEAR(persona_->Register(1), 2.0, 1e-9);
    EXPECT_TRUE(controller_->Traces().Contains("The sensor number is outside the controller's range"));
}

TEST_F(PeltierTest, ASilentControllerFailsTheRead) {
    attach(qvuDegreesCelcius);
    persona_->goSilent();
    EXPECT_EQ(run(qv_std_tc_get_current_temperature), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
}

// --- the NESLAB frame ---------------------------------------------------------------------

TEST(NeslabFrameTest, ValuesAreSixteenBitTwosComplementRoundedToTheTenth) {
    const struct {
        double value;
        uint8_t high, low;
    } cases[] = {
        {25.0, 0x00, 0xFA}, {-5.0, 0xFF, 0xCE}, {37.5, 0x01, 0x77},  {-30.0, 0xFE, 0xD4},
        {2.3, 0x00, 0x17},  {1.2, 0x00, 0x0C},  {-25.0, 0xFF, 0x06}, {12.8, 0x00, 0x80},
    };
    for (const auto& c : cases) {
        uint8_t high = 0, low = 0;
        qvneslab::Encode(c.value, 10, &high, &low);
        EXPECT_EQ(high, c.high) << c.value;
        EXPECT_EQ(low, c.low) << c.value;
        EXPECT_DOUBLE_EQ(qvneslab::Decode(c.high, c.low, 10), std::round(c.value * 10) / 10);
    }
    EXPECT_DOUBLE_EQ(qvneslab::Decode(0x01, 0x2C, 10), 30.0);
    EXPECT_EQ(qvneslab::Frame(0x20), (std::vector<uint8_t>{0xCA, 0x00, 0x01, 0x20, 0x00, 0xDE}));
    EXPECT_EQ(qvneslab::Frame(0x09), (std::vector<uint8_t>{0xCA, 0x00, 0x01, 0x09, 0x00, 0xF5}));
}

using Rte7Test = FramedBathTest<CNESLABRTE7, NeslabFramePersona>;

TEST_F(Rte7Test, SetPointsGoOutAsFramesFollowedByCR) {
    ASSERT_TRUE(controller_->IsHardwarePresent());
    const struct {
        double value;
        const char* frame;
    } cases[] = {
        {25.0, "CA 00 01 F0 02 00 FA 12"},
        {-30.0, "CA 00 01 F0 02 FE D4 3A"},
        {1.2, "CA 00 01 F0 02 00 0C 00"},
        {37.5, "CA 00 01 F0 02 01 77 94"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(
                          run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, c.value}}),
                          S_OK);
                  }),
                  Strings{c.frame})
            << c.value;
        EXPECT_DOUBLE_EQ(persona_->Value(0x70), c.value);
    }
    ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 37.5);
}

// Each read and each limit write as its frame, the reply's value handed back
// as the bath gives it (no unit conversion); the initialisation and the
// firmware version exchange nothing.
TEST_F(Rte7Test, EachReadAndLimitWriteGoesOutAsItsFrame) {
    persona_->SetValue(0x20, 21.5);
    persona_->SetValue(0x70, -5.0);
    persona_->SetValue(0x40, -25.0);
    persona_->SetValue(0x60, 12.8);
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;
        const char* frame;
        double value;
    } reads[] = {
        {qv_std_tc_get_current_temperature, qv_pid_temperature, "CA 00 01 20 00 DE", 21.5},
        {qv_std_tc_get_temp_set_point, qv_pid_parameter_value, "CA 00 01 70 00 8E", -5.0},
        {qv_std_tc_get_temp_lo_limit, qv_pid_parameter_value, "CA 00 01 40 00 BE", -25.0},
        {qv_std_tc_get_temp_hi_limit, qv_pid_parameter_value, "CA 00 01 60 00 9E", 12.8},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(r.cmd), S_OK); }), Strings{r.frame}) << r.frame;
        EXPECT_EQ(outputCount(), 1u) << r.frame;
        EXPECT_DOUBLE_EQ(outputDouble(r.id), r.value) << r.frame;
    }
    EXPECT_EQ(
        sent([&] {
            ASSERT_EQ(run(qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 50.0}}), S_OK);
            ASSERT_EQ(run(qv_std_tc_set_temp_lo_limit, {{qv_pid_parameter_value, -10.0}}), S_OK);
        }),
        (Strings{"CA 00 01 E0 02 01 F4 27", "CA 00 01 C0 02 FF 9C A1"}));
    EXPECT_DOUBLE_EQ(persona_->Value(0x60), 50.0);
    EXPECT_DOUBLE_EQ(persona_->Value(0x40), -10.0);
    EXPECT_TRUE(sent([&] {
                    ASSERT_EQ(run(qv_std_init), S_OK);
                    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
                }).empty());
    std::u16string text;
    output(qv_pid_firmware_version).toText(&text);
    EXPECT_EQ(text, u"Generic Temperature Control V1.0");
}

// Values whose tenths do not fit the two bytes, and values that are no number,
// are refused before a frame goes out (they went out as the nearest end, 3276.7).
TEST_F(Rte7Test, ASettingOutsideTheTwoBytesOrNoNumberIsRefusedUnsent) {
    for (double refused : {std::nan(""), 3276.8, -3276.9, 1e300})
        this->expectRefusedUnsent({qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit,
                                   qv_std_tc_set_temp_lo_limit},
                                  refused);
    EXPECT_EQ(
        sent([&] {
            ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 3276.7}}), S_OK);
        }),
        Strings{"CA 00 01 F0 02 7F FF 8E"});
}

TEST_F(Rte7Test, TheCirculatorIsSwitchedOnlyWhenItIsNotAlreadyInThatState) {
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_enable, {{qv_pid_parameter_value, false}});
              }),
              Strings{"CA 00 01 09 00 F5"});
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}});
              }),
              (Strings{"CA 00 01 09 00 F5", "CA 00 01 81 08 01 02 02 02 02 02 02 02 66"}));
    EXPECT_TRUE(persona_->Running());
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    bool on = false;
    output(qv_pid_parameter_value).toBool(&on);
    EXPECT_TRUE(on);
}

// The on/off frame sets the circulator absolutely: a status reply that
// cannot be read does not keep the frame from going out (nothing was sent).
// Its own reply is as unreadable, so the switch is not confirmed.
TEST_F(Rte7Test, ACirculatorWhoseStateCannotBeReadIsStillSwitched) {
    for (const bool on : {true, false}) {
        ASSERT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, !on}}), S_OK);
        ASSERT_EQ(persona_->Running(), !on);
        persona_->SetBadChecksum(true);
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, on}}),
                                qvoutside::kNoReply);
                  }),
                  (Strings{"CA 00 01 09 00 F5", on ? "CA 00 01 81 08 01 02 02 02 02 02 02 02 66"
                                                   : "CA 00 01 81 08 00 02 02 02 02 02 02 02 67"}))
            << on;
        EXPECT_EQ(persona_->Running(), on);
        persona_->SetBadChecksum(false);
    }
}

// A write whose reply is bad or missing may not have been made: each set
// command fails (the frame still went out) instead of answering S_OK.
TEST_F(Rte7Test, AWriteTheBathDoesNotConfirmFailsTheCommand) {
    const struct {
        qvStdCmdSet cmd;
        uint8_t readBack;
    } writes[] = {{qv_std_tc_set_temp_set_point, 0x70},
                  {qv_std_tc_set_temp_hi_limit, 0x60},
                  {qv_std_tc_set_temp_lo_limit, 0x40}};
    persona_->SetBadChecksum(true);
    for (const auto& w : writes) {
        EXPECT_EQ(run(w.cmd, {{qv_pid_parameter_value, 12.0}}), qvoutside::kNoReply) << w.cmd;
        EXPECT_DOUBLE_EQ(persona_->Value(w.readBack), 12.0) << w.cmd;
    }
    persona_->SetBadChecksum(false);
    persona_->goSilent();
    for (const auto& w : writes)
        EXPECT_EQ(run(w.cmd, {{qv_pid_parameter_value, 15.0}}), qvoutside::kNoReply) << w.cmd;
    EXPECT_EQ(run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}), qvoutside::kNoReply);
}

TEST_F(Rte7Test, BadRepliesAreRefused) {
    persona_->SetValue(0x20, -40.0);
    ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), -40.0);
    persona_->SetBadChecksum(true);
    EXPECT_EQ(run(qv_std_tc_get_current_temperature), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
    EXPECT_FALSE(controller_->IsHardwarePresent());
    persona_->SetBadChecksum(false);
    persona_->SetWrongCommand(true);
    EXPECT_EQ(run(qv_std_tc_get_temp_hi_limit), qvoutside::kNoReply);
    persona_->SetWrongCommand(false);
    persona_->goSilent();
    EXPECT_EQ(run(qv_std_tc_get_enable), qvoutside::kNoReply);
}

// --- Thermo NESLAB -------------------------------------------------------------------------

using ThermoTest = FramedBathTest<CThermoNESLabBath, NeslabFramePersona>;

// Each request as the bath's frame table gives it: the sensor chosen by the
// device position (1: external), settings in tenths as 16-bit counts, high
// byte first, negatives in two's complement.
TEST_F(ThermoTest, EachRequestGoesOutAsItsFrame) {
    attach(qvuDegreesCelcius);
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* frame;
    } cases[] = {
        {qv_std_tc_get_current_temperature, {{qv_pid_index_device_position, int32_t{0}}},
         "CA 00 01 20 00 DE"},
        {qv_std_tc_get_current_temperature, {{qv_pid_index_device_position, int32_t{1}}},
         "CA 00 01 21 00 DD"},
        {qv_std_tc_get_current_temperature, {{qv_pid_index_device_position, int32_t{2}}},
         "CA 00 01 20 00 DE"},
        {qv_std_tc_set_active_sensor, {}, "CA 00 01 00 00 FE"},
        {qv_std_tc_get_temp_set_point, {}, "CA 00 01 70 00 8E"},
        {qv_std_tc_get_temp_hi_limit, {}, "CA 00 01 60 00 9E"},
        {qv_std_tc_get_temp_lo_limit, {}, "CA 00 01 40 00 BE"},
        {qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, -5.0}}, "CA 00 01 F0 02 FF CE 3F"},
        {qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 80.0}}, "CA 00 01 E0 02 03 20 F9"},
        {qv_std_tc_set_temp_lo_limit, {{qv_pid_parameter_value, -10.0}}, "CA 00 01 C0 02 FF 9C A1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), S_OK); }), Strings{c.frame});
    }
}

// The initialisation reads the internal sensor once (which sets the
// precision); settings and readings cross between the device's Fahrenheit
// and the bath's Celsius; the firmware version is the bath's own text.
TEST_F(ThermoTest, InitReadsTheInternalSensorAndValuesCrossInTheDevicesUnits) {
    attach(qvuDegreesFahrenheit);
    persona_->SetQualifier(0x21);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); }), Strings{"CA 00 01 20 00 DE"});
    EXPECT_EQ(controller_->PrecisionFactor(), 100);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 77.0}}),
                            S_OK);
              }),
              Strings{"CA 00 01 F0 02 09 C4 3F"});
    EXPECT_DOUBLE_EQ(persona_->Value(0x70), 25.0);
    ASSERT_EQ(run(qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 77.0, 1e-9);
    ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK);
    EXPECT_NEAR(outputDouble(qv_pid_temperature), 70.7, 1e-9);
    EXPECT_TRUE(sent([&] { ASSERT_EQ(run(qv_std_get_firmware_version), S_OK); }).empty());
    std::u16string text;
    output(qv_pid_firmware_version).toText(&text);
    EXPECT_EQ(text, u"Thermo NES Labs Temperature Control Ver 1.0");
}

TEST_F(ThermoTest, TheQualifierSetsThePrecisionOfLaterWrites) {
    attach(qvuDegreesCelcius);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.0}});
              }),
              Strings{"CA 00 01 F0 02 00 FA 12"});
    persona_->SetQualifier(0x21);
    ASSERT_EQ(run(qv_std_tc_get_current_temperature, {{qv_pid_index_device_position, int32_t{1}}}),
              S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), 24.0);
    EXPECT_EQ(controller_->PrecisionFactor(), 100);
    const Strings exchanged = sent([&] {
        run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.0}});
    });
    ASSERT_EQ(exchanged.size(), 1u);
    EXPECT_EQ(exchanged[0].substr(0, 20), "CA 00 01 F0 02 09 C4");
    for (auto [qualifier, factor] : {std::pair{0x10, 10}, {0x11, 10}, {0x20, 100}, {0x12, 1}})
        EXPECT_EQ(CThermoNESLabBath::FactorOf(static_cast<uint8_t>(qualifier)), factor);
}

// A reply whose check value is wrong is no answer: reads and writes,
// the on/off frame included, fail with nothing added and the precision
// factor kept.
TEST_F(ThermoTest, ABadChecksumFailsTheCommandAndASilentBathFails) {
    attach(qvuDegreesCelcius);
    persona_->SetQualifier(0x21);
    persona_->SetBadChecksum(true);
    for (const auto& [cmd, value] : {std::pair{qv_std_tc_get_temp_set_point, Variant(0.0)},
                                     {qv_std_tc_set_temp_set_point, Variant(25.0)},
                                     {qv_std_tc_get_current_temperature, Variant(0.0)},
                                     {qv_std_tc_get_enable, Variant(0.0)},
                                     {qv_std_tc_set_enable, Variant(true)}}) {
        EXPECT_EQ(run(cmd, {{qv_pid_parameter_value, value}}), qvoutside::kNoReply) << cmd;
        EXPECT_EQ(outputCount(), 0u) << cmd;
    }
    EXPECT_EQ(controller_->PrecisionFactor(), 10);
    persona_->SetBadChecksum(false);
    persona_->SetQualifier(0x11);
    // A count above 3 would put the checksum past the nine bytes read.
    persona_->SetValueCount(5);
    EXPECT_EQ(run(qv_std_tc_get_temp_set_point), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
    EXPECT_TRUE(controller_->Traces().Contains("Bad reply frame"));
    persona_->SetValueCount(3);
    persona_->goSilent();
    EXPECT_EQ(run(qv_std_tc_get_temp_set_point), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
}

// A reply that answers another command: each command says which failed and
// fails, reads with no value rather than a reading of 0. A temperature read
// takes the answer of either sensor (the persona answers 0x20 with 0x21).
TEST_F(ThermoTest, AReplyToAnotherCommandIsTracedAndFailsTheCommand) {
    attach(qvuDegreesCelcius);
    persona_->SetWrongCommand(true);
    struct Case {
        qvStdCmdSet cmd;
        const char* trace;
    };
    const Case cases[] = {
        {qv_std_tc_get_temp_set_point, "Temperature Contoller failed to get set point."},
        {qv_std_tc_get_temp_hi_limit, "Temperature Contoller failed to get temp hi limit."},
        {qv_std_tc_get_temp_lo_limit, "Temperature Contoller failed to get temp lo limit."},
        {qv_std_tc_set_temp_set_point, "Temperature Contoller failed to set the set point."},
        {qv_std_tc_set_temp_hi_limit, "Temperature Contoller failed to set the temp hi limit."},
        {qv_std_tc_set_temp_lo_limit, "Temperature Contoller failed to set the temp lo limit."},
        {qv_std_tc_set_enable, "Temperature Contoller failed to set the power status."},
        {qv_std_tc_get_enable, "Temperature Contoller failed to get power status."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        const Variant value = c.cmd == qv_std_tc_set_enable ? Variant(true) : Variant(25.0);
        EXPECT_EQ(run(c.cmd, {{qv_pid_parameter_value, value}}), qvoutside::kNoReply);
        EXPECT_TRUE(controller_->Traces().Contains(c.trace));
        EXPECT_EQ(outputCount(), 0u);
    }
    ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), 21.5);
    EXPECT_FALSE(controller_->Traces().Contains("failed to get current temp."));
    // A temperature read answered as the set point's is neither sensor's.
    persona_->SetWrongCommand(false);
    persona_->SetReplyCommand(0x70);
    EXPECT_EQ(run(qv_std_tc_get_current_temperature), qvoutside::kNoReply);
    EXPECT_TRUE(
        controller_->Traces().Contains("Temperature Contoller failed to get current temp."));
    EXPECT_EQ(outputCount(), 0u);
}

TEST_F(ThermoTest, ThePowerStateIsAnUnsignedByteOnlyWhenItIsZeroOrOne) {
    attach(qvuDegreesCelcius);
    EXPECT_EQ(sent([&] {
                  run(qv_std_tc_set_enable, {{qv_pid_parameter_value, true}});
              }),
              Strings{"CA 00 01 81 08 01 02 02 02 02 02 02 02 66"});
    EXPECT_TRUE(persona_->Running());
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_tc_get_enable), S_OK); }),
              Strings{"CA 00 01 81 08 02 02 02 02 02 02 02 02 65"});
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_UI1);
    EXPECT_EQ(output(qv_pid_parameter_value).bVal, 1);
    run(qv_std_tc_set_enable, {{qv_pid_parameter_value, false}});
    EXPECT_FALSE(persona_->Running());
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).bVal, 0);
    persona_->SetSwitchByte(0x02);
    ASSERT_EQ(run(qv_std_tc_get_enable), S_OK);
    EXPECT_EQ(outputCount(), 0u);
}

// The bath's precision sets the widest value: at hundredths 327.67 is the end.
TEST_F(ThermoTest, ASettingOutsideTheTwoBytesOrNoNumberIsRefusedUnsent) {
    attach(qvuDegreesCelcius);
    ASSERT_EQ(run(qv_std_init), S_OK);
    persona_->SetQualifier(0x21);
    ASSERT_EQ(run(qv_std_tc_get_current_temperature), S_OK);
    ASSERT_EQ(controller_->PrecisionFactor(), 100);
    for (double refused : {std::nan(""), 327.68, -327.69, 1e300})
        this->expectRefusedUnsent(
            {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
            refused);
    const Strings kept = sent([&] {
        ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 327.67}}), S_OK);
    });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].substr(0, 20), "CA 00 01 F0 02 7F FF");
}

// Regression: a setting the device's converter could not take into degrees
// went out as a frame of 0.0.
TEST_F(ThermoTest, ASettingTheConverterCannotTakeIsRefusedUnsent) {
    attach(qvuNanometers);
    expectRefusedUnsent(
        {qv_std_tc_set_temp_set_point, qv_std_tc_set_temp_hi_limit, qv_std_tc_set_temp_lo_limit},
        25.0);
    EXPECT_TRUE(controller_->Traces().Contains("cannot be converted"));
}

// Regression: a reading the device's converter could not take answered S_OK
// with an empty value.
TEST_F(ThermoTest, AReadingTheConverterCannotTakeFailsTheRead) {
    attach(qvuNanometers);
    expectReadingsRefused({qv_std_tc_get_current_temperature, qv_std_tc_get_temp_set_point,
                           qv_std_tc_get_temp_hi_limit, qv_std_tc_get_temp_lo_limit});
    // A set command reads its reply without converting it.
    device_->UseDefaultUnits(qvuDegreesCelcius);
    ASSERT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.0}}), S_OK);
}

// The initialisation's read of the internal sensor is its only exchange:
// without an answer the bath is not there to work with, and the command says
// so; the bath's units are set either way and the precision stays at tenths.
TEST_F(ThermoTest, InitOnASilentBathFailsAndKeepsThePrecision) {
    attach(qvuDegreesCelcius);
    persona_->SetQualifier(0x21);
    persona_->goSilent();
    EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_init), qvoutside::kNoReply); }),
              Strings{"CA 00 01 20 00 DE"});
    EXPECT_EQ(controller_->PrecisionFactor(), 10);
    EXPECT_EQ(outputCount(), 0u);
}

TEST_F(ThermoTest, WithoutATemperatureDeviceTheSetPointIsRefused) {
    const Strings exchanged = sent([&] {
        EXPECT_EQ(run(qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.0}}), E_POINTER);
    });
    EXPECT_TRUE(exchanged.empty());
}

}  // namespace
}  // namespace qvhardware_outside_testing
