#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/outside/generic_laser_controller.h"
#include "hardware/QVHardware/outside/microlab_titrator.h"
#include "hardware/QVHardware/outside/newport_peltier_controller.h"
#include "hardware/QVHardware/outside/nkt_laser_controller.h"
#include "hardware/QVHardware/outside/outside_registration.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/testing/outside/bath_personas.h"
#include "hardware/testing/outside/m530_control.h"

namespace qvhardware_outside_testing {
namespace {

using namespace kestrola::hw::testing;

// --- Microlab titrator ------------------------------------------------------------------

class TitratorTest : public BathTest<CQVMicrolabTitrator, MicrolabPersona> {
protected:
    void connect(std::string firmware = "DV02.03") { BathTest::connect(std::move(firmware)); }
};

TEST_F(TitratorTest, StrokesBecomeStepsOnTheSelectedUnit) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(controller_->StepsPerStroke(), 1000);
    EXPECT_EQ(sent([&] {
                  run(qv_std_ttr_pickup,
                      {{qv_pid_parameter_value, 0.25}, {qv_pid_select_ttr_line, int32_t{2}}});
                  run(qv_std_ttr_dispense,
                      {{qv_pid_parameter_value, 0.1}, {qv_pid_select_ttr_line, int32_t{1}}});
              }),
              (Strings{"aCP250R", "aBD100R"}));
    ASSERT_EQ(run(qv_std_ttr_get_syringe_position, {{qv_pid_select_ttr_line, int32_t{2}}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 0.25);
    // Every command waits its half second on the clock.
    EXPECT_GE(clock_.elapsed().count(), 5 * CQVMicrolabTitrator::kCommandPauseMs);
}

// A volume whose steps no 32-bit count holds goes out as the largest count
// (the pump refuses it), and one that is no number as 0 steps: never as an
// undefined conversion.
TEST_F(TitratorTest, StepsBeyondA32BitCountAreHeldAtItsEnds) {
    connect();
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(sent([&] {
                  for (double strokes : {1e7, -1e7, std::nan("")})
                      run(qv_std_ttr_pickup, {{qv_pid_parameter_value, strokes},
                                              {qv_pid_select_ttr_line, int32_t{1}}});
              }),
              (Strings{"aBP2147483647R", "aBP-2147483648R", "aBP0R"}));
}

// The initialisation resets the pump and asks its firmware; every other
// command of the table has its text on the unit its line selects (2: "C",
// any other: "B"), a speed change on a standard pump sends its line alone,
// and the valve position is the answer's number.
TEST_F(TitratorTest, EachCommandHasItsTextOnItsUnit) {
    connect("Ynv01.02");
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_init), S_OK); }), (Strings{"aXR", "aU"}));
    // The model is compared without regard to letter case.
    EXPECT_EQ(controller_->StepsPerStroke(), 48000);
    EXPECT_TRUE(controller_->IsHighResolution());
    EXPECT_EQ(controller_->GetFirmwareVersionText(), u"Ynv01.02");
    connect();
    ASSERT_EQ(run(qv_std_init), S_OK);
    ASSERT_FALSE(controller_->IsHighResolution());
    auto line = [](int32_t n) { return std::pair{qv_pid_select_ttr_line, Variant(n)}; };
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* text;
    } cases[] = {
        {qv_std_ttr_valve_input, {line(2)}, "aCIR"},
        {qv_std_ttr_valve_output, {line(1)}, "aBOR"},
        {qv_std_ttr_valve_wash, {line(3)}, "aBWR"},
        {qv_std_ttr_halt, {line(2)}, "aKR"},
        {qv_std_ttr_set_speed,
         {line(2), {qv_pid_parameter_value, Variant(int32_t{15})}},
         "aCYSS15"},
        {qv_std_ttr_set_resolution,
         {line(0), {qv_pid_parameter_value, Variant(int32_t{1})}},
         "aBYSM1"},
        {qv_std_ttr_get_status, {}, "aF"},
        {qv_std_ttr_get_syringe_position, {line(2)}, "aCYQP"},
        {qv_std_ttr_get_valve_position, {line(2)}, "aCLQP"},
        {qv_std_pass_thru_set_send_tc, {}, "aLST18R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), S_OK); }), Strings{c.text});
    }
    EXPECT_EQ(outputCount(), 0u);
    ASSERT_EQ(run(qv_std_ttr_get_valve_position, {line(1)}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 2.0);
}

// Unit 2 is the line's integer field holding 2, whichever integer type a
// client sends it in; a real or a text has no integer field and means unit 1.
TEST(TitratorUnitTest, TheLineIsReadFromItsIntegerField) {
    const struct {
        Variant line;
        bool second;
    } cases[] = {
        {Variant(int32_t{2}), true},          {Variant(int16_t{2}), true},
        {Variant(uint32_t{2}), true},         {Variant(uint8_t{2}), true},
        {Variant(uint16_t{2}), true},         {Variant(int64_t{2}), true},
        {Variant(int32_t{1}), false},         {Variant(int32_t{3}), false},
        {Variant(int32_t{-2}), false},        {Variant(2.0), false},
        {qvoutside::TextVariant("2"), false}, {Variant(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.vt);
        EXPECT_EQ(CQVMicrolabTitrator::IsSecondUnit(c.line), c.second);
    }
}

TEST_F(TitratorTest, AHighResolutionPumpCounts48000StepsAndResendsTheSpeedTable) {
    // Its characters two to five name the model.
    connect("YNV01.02");
    ASSERT_EQ(run(qv_std_init), S_OK);
    EXPECT_EQ(controller_->StepsPerStroke(), 48000);
    EXPECT_EQ(sent([&] {
                  run(qv_std_ttr_pickup,
                      {{qv_pid_parameter_value, 0.25}, {qv_pid_select_ttr_line, int32_t{2}}});
                  run(qv_std_ttr_set_speed, {{qv_pid_parameter_value, int32_t{12}},
                                             {qv_pid_select_ttr_line, int32_t{1}}});
              }),
              (Strings{"aCP12000R", "aBYSS12", "aLST18R"}));
}

TEST_F(TitratorTest, TheStatusAnswerYMeansReady) {
    connect();
    for (auto [ready, status] : {std::pair{true, 0}, {false, 1}}) {
        persona_->SetReady(ready);
        ASSERT_EQ(run(qv_std_ttr_get_status), S_OK);
        int32_t value = -1;
        output(qv_pid_parameter_value).toInt32(&value);
        EXPECT_EQ(value, status);
    }
    // An empty answer, or none after the acknowledgement, is not ready
    // (even right after a ready answer).
    persona_->SetReady(true);
    for (const char* answer : {"\x06\r", "\x06", "\x06y\r"}) {
        ASSERT_EQ(run(qv_std_ttr_get_status), S_OK);
        persona_->ReplaceNext(answer);
        ASSERT_EQ(run(qv_std_ttr_get_status), S_OK);
        int32_t value = -1;
        output(qv_pid_parameter_value).toInt32(&value);
        EXPECT_EQ(value, 1) << answer;
    }
}

// A command whose text cannot go out fails with the port's status, and
// does not wait its pause.
TEST_F(TitratorTest, ACommandThatCannotBeSentFails) {
    CQVMicrolabTitrator controller{qvstream()};
    const auto before = clock_.elapsed();
    EXPECT_EQ(OutsideTest::run(controller, qv_std_ttr_halt), E_POINTER);
    EXPECT_EQ(clock_.elapsed(), before);
}

// A query acknowledged but left without its answer fails and reports
// nothing: never the number of the answer before it, nor a firmware text
// made of the acknowledgement.
TEST_F(TitratorTest, AnAcknowledgedQueryWithoutItsAnswerFails) {
    connect("YNV01.02");
    ASSERT_EQ(run(qv_std_ttr_pickup, {{qv_pid_parameter_value, 0.25}, {qv_pid_select_ttr_line, int32_t{1}}}),
              S_OK);
    ASSERT_EQ(run(qv_std_ttr_get_syringe_position, {{qv_pid_select_ttr_line, int32_t{1}}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 0.25);
    for (qvStdCmdSet query : {qv_std_ttr_get_syringe_position, qv_std_ttr_get_valve_position}) {
        persona_->ReplaceNext("\x06");
        EXPECT_EQ(run(query, {{qv_pid_select_ttr_line, int32_t{1}}}), qvoutside::kNoReply) << query;
        EXPECT_TRUE(output(qv_pid_parameter_value).vt == VT_EMPTY) << query;
    }
    persona_->ReplaceNext("\x06");
    EXPECT_EQ(run(qv_std_get_firmware_version), qvoutside::kNoReply);
    EXPECT_EQ(controller_->StepsPerStroke(), 1000);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    EXPECT_EQ(controller_->StepsPerStroke(), 48000);
}

// A command the pump has no text for sends nothing and waits for no
// acknowledgement: it succeeds. A command that went out still needs the
// pump's acknowledgement: a silent pump fails it.
TEST_F(TitratorTest, CommandsWithoutATextSucceedWithoutAnExchange) {
    connect();
    for (qvStdCmdSet untabled : {qv_std_ttr_resume, qv_std_ttr_clear}) {
        EXPECT_TRUE(sent([&] { EXPECT_EQ(run(untabled), S_OK) << untabled; }).empty()) << untabled;
    }
    // The resolution has no query of its own: its answer never comes, and
    // no number is made up for it.
    EXPECT_TRUE(sent([&] {
                    EXPECT_EQ(run(qv_std_ttr_get_resolution, {{qv_pid_select_ttr_line, int32_t{1}}}),
                              qvoutside::kNoReply);
                }).empty());
    EXPECT_TRUE(output(qv_pid_parameter_value).vt == VT_EMPTY);
    persona_->goSilent();
    EXPECT_TRUE(FAILED(run(qv_std_ttr_valve_input, {{qv_pid_select_ttr_line, int32_t{1}}})));
}

TEST_F(TitratorTest, TheProbeWantsOneOfItsThreeAnswers) {
    connect();
    for (auto [answer, present] : {std::pair{"1b\r", true},
                                   {"1a\r", true},
                                   {"1\r", true},
                                   {"1c\r", false},
                                   {"1b", false},
                                   {"x1b\r", false}}) {
        persona_->ReplaceNext(answer);
        EXPECT_EQ(controller_->IsHardwarePresent(), present) << answer;
    }
}

// --- NKT laser --------------------------------------------------------------------------

TEST(NktFrameTest, TheCheckValueIsCrc16XmodemAndControlBytesAreEscaped) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CNKTLaserCtrlr::Crc16(digits, 9), 0x31C3);
    using Bytes = std::vector<uint8_t>;
    // The reference check values come from python3-crcmod's "xmodem".
    const struct {
        Bytes message, frame;
    } cases[] = {
        {{0x0F, 0x42, 0x04, 0x64}, {0x0D, 0x0F, 0x42, 0x04, 0x64, 0x47, 0xC5, 0x0A}},
        {{0x0F, 0x42, 0x05, 0x37, 0x26, 0x02},
         {0x0D, 0x0F, 0x42, 0x05, 0x37, 0x26, 0x02, 0xE0, 0x9A, 0x0A}},
        // A data byte 0x5E, and a check value holding 0x0A.
        {{0x0F, 0x42, 0x05, 0x37, 0x5E, 0x01},
         {0x0D, 0x0F, 0x42, 0x05, 0x37, 0x5E, 0x9E, 0x01, 0x51, 0x09, 0x0A}},
        {{0x0F, 0x42, 0x05, 0x37, 0x1C, 0x02},
         {0x0D, 0x0F, 0x42, 0x05, 0x37, 0x1C, 0x02, 0x5E, 0x4A, 0xC4, 0x0A}},
        {{0x0F, 0x42, 0x05, 0x37, 0xA8, 0x02},
         {0x0D, 0x0F, 0x42, 0x05, 0x37, 0xA8, 0x02, 0xD8, 0x5E, 0x4D, 0x0A}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CNKTLaserCtrlr::Encode(c.message), c.frame);
        const auto decoded = CNKTLaserCtrlr::Decode(c.frame);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(Bytes(decoded->begin(), decoded->end() - 2), c.message);
    }
}

TEST(NktFrameTest, MalformedFramesAreRefused) {
    using Bytes = std::vector<uint8_t>;
    const Bytes good = CNKTLaserCtrlr::Encode({0x42, 0x0F, 0x08, 0x37, 0xE7, 0x03});
    Bytes badEscape = good;
    badEscape.insert(badEscape.begin() + 5, {0x5E, 0x41});
    Bytes trailingEscape = good;
    trailingEscape.insert(trailingEscape.end() - 1, 0x5E);
    Bytes badCrc = good;
    badCrc[badCrc.size() - 2] ^= 0x01;
    for (const Bytes& bad : {badEscape, trailingEscape, badCrc, Bytes(good.begin() + 1, good.end()),
                             Bytes{0x0D, 0x0A}, Bytes{}})
        EXPECT_FALSE(CNKTLaserCtrlr::Decode(bad));
    EXPECT_TRUE(CNKTLaserCtrlr::Decode(good));
}

class NktTest : public BathTest<CNKTLaserCtrlr, NktPersona> {
protected:
    void SetUp() override {
        BathTest::SetUp();
        connect();
    }
};

TEST_F(NktTest, EmissionPowerAndVersionOverTheRegisters) {
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(qv_std_laser_version), S_OK);
    std::u16string version;
    output(qv_pid_parameter_value).toText(&version);
    EXPECT_EQ(version, u"SuperK 1.2");
    ASSERT_EQ(run(qv_std_laser_power_emission, {{qv_pid_parameter_value, true}}), S_OK);
    EXPECT_EQ(persona_->Emission(), 3);
    ASSERT_EQ(run(qv_std_laser_set_power_rate, {{qv_pid_parameter_value, int16_t{55}}}), S_OK);
    EXPECT_EQ(persona_->PowerTenths(), 550);
    persona_->SetPowerTenths(999);
    ASSERT_EQ(run(qv_std_laser_get_power_rate), S_OK);
    int32_t power = 0;
    output(qv_pid_parameter_value).toInt32(&power);
    EXPECT_EQ(power, 99);
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    EXPECT_EQ(outputCount(), 0u);
}

// Emission is one data byte, 3 on and 0 off, whichever way the caller writes
// its truth value: VARIANT_TRUE, a C-style 1, false or 0.
TEST_F(NktTest, EmissionTakesEveryFormOfTruthValue) {
    const struct {
        Variant value;
        int want;
    } cases[] = {{Variant(true), 3}, {Variant(false), 0}, {Variant(int32_t{1}), 3},
                 {Variant(int32_t{0}), 0}, {Variant(int16_t{-1}), 3}, {Variant(int16_t{0}), 0}};
    for (const auto& c : cases) {
        persona_->SetEmission(c.want == 3 ? 0 : 3);
        ASSERT_EQ(run(qv_std_laser_power_emission, {{qv_pid_parameter_value, c.value}}), S_OK)
            << c.value.vt;
        EXPECT_EQ(persona_->Emission(), c.want) << c.value.vt;
        EXPECT_EQ(outputCount(), 0u);
    }
}

// The laser base on its own: the firmware question goes nowhere (the base
// controller would send "z") and answers nothing; a frame written after it
// is the first thing the laser sees.
TEST_F(NktTest, TheLaserBaseAnswersTheFirmwareQuestionWithoutAnExchange) {
    CQVGenericLaserCtrlr laser(streamOn(port_.get()));
    EXPECT_EQ(laser.Version(), u"Generic Laser Control V1.0");
    const size_t from = persona_->commandCount();
    ASSERT_EQ(OutsideTest::run(laser, qv_std_get_firmware_version), S_OK);
    EXPECT_EQ(outputCount(), 0u);
    const uint8_t marker[] = {0x0D, 0x41, 0x0A};
    streamOn(port_.get()).WriteBinary(marker, sizeof marker);
    ASSERT_TRUE(persona_->waitForCommand("41"));
    EXPECT_EQ(persona_->commandsSince(from), std::vector<std::string>{"41"});
}

// Every other command reaches the controller base unchanged: the enable
// commands and the laser commands themselves are unknown there, so nothing
// goes to the laser and nothing is answered, and the base's answer stands.
// Only laser devices may be attached.
TEST_F(NktTest, TheLaserBaseLeavesEveryOtherCommandToTheControllerBase) {
    CQVGenericLaserCtrlr laser(streamOn(port_.get()));
    const size_t from = persona_->commandCount();
    for (qvStdCmdSet cmd : {qv_std_laser_set_enable, qv_std_laser_get_enable, qv_std_laser_version,
                            qv_std_laser_power_emission, qv_std_laser_set_power_rate,
                            qv_std_laser_get_power_rate}) {
        EXPECT_EQ(OutsideTest::run(laser, cmd, {{qv_pid_parameter_value, int16_t{50}}}), S_OK) << cmd;
        EXPECT_EQ(outputCount(), 0u) << cmd;
    }
    const uint8_t marker[] = {0x0D, 0x41, 0x0A};
    streamOn(port_.get()).WriteBinary(marker, sizeof marker);
    ASSERT_TRUE(persona_->waitForCommand("41"));
    EXPECT_EQ(persona_->commandsSince(from), std::vector<std::string>{"41"});
    EXPECT_TRUE(laser.IsSupportedDeviceType(qvDevTypeLaser));
    EXPECT_FALSE(laser.IsSupportedDeviceType(qvDevTypeSCD));
}

// The power register holds tenths of a percent: a rate outside 0 to 100 %
// is refused and nothing goes to the laser (6554 % went out as 0.4 %, a
// negative rate as 6,543 %).
TEST_F(NktTest, APowerRateOutsideTheRegistersRangeIsRefused) {
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(qv_std_laser_set_power_rate, {{qv_pid_parameter_value, int16_t{40}}}), S_OK);
    for (int32_t rate : {6554, 101, -1}) {
        EXPECT_EQ(run(qv_std_laser_set_power_rate, {{qv_pid_parameter_value, rate}}), E_INVALIDARG)
            << rate;
        EXPECT_EQ(persona_->PowerTenths(), 400) << rate;
    }
    ASSERT_EQ(run(qv_std_laser_set_power_rate, {{qv_pid_parameter_value, int16_t{100}}}), S_OK);
    EXPECT_EQ(persona_->PowerTenths(), 1000);
}

// Regression: after a reconnection the frames still went to the closed port
// taken at construction, so every command failed.
TEST_F(NktTest, AfterAReconnectionTheFramesGoToTheNewPort) {
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(port_->CloseComm(), S_OK);
    port_ = serialPort();
    controller_->ReplaceStream(streamOn(port_.get()));
    ASSERT_EQ(run(qv_std_laser_set_power_rate, {{qv_pid_parameter_value, int16_t{25}}}), S_OK);
    EXPECT_EQ(persona_->PowerTenths(), 250);
}

// Regression: a reply with a bad check value, another request's reply, or
// none at all answered S_OK with no value.
TEST_F(NktTest, ACommandWhoseReplyIsMissingOrRefusedFails) {
    using Fault = std::function<void(NktPersona&, qvStdCmdSet)>;
    const struct {
        const char* name;
        Fault fault;
        HRESULT failure;
        bool pausedReadsToo = true;  // a dribble is all there after the 500 ms pause
    } cases[] = {
        {"silence", [](NktPersona& p, qvStdCmdSet) { p.goSilent(); }, qvoutside::kNoReply},
        {"a bad check value", [](NktPersona& p, qvStdCmdSet) { p.SetBadCrc(true); },
         qvoutside::kBadReply},
        {"a malformed escape", [](NktPersona& p, qvStdCmdSet) { p.SetMalformedEscape(true); },
         qvoutside::kBadReply},
        // The reply to a read of another register, come late.
        {"another request's reply",
         [this](NktPersona& p, qvStdCmdSet cmd) {
             p.AnswerLate();
             const bool version = cmd == qv_std_laser_version || cmd == qv_std_init;
             EXPECT_NE(run(version ? qv_std_laser_get_power_rate : qv_std_laser_version), S_OK);
         },
         qvoutside::kBadReply},
        {"a reply without end", [](NktPersona& p, qvStdCmdSet) { p.StreamNextReply("\x07"); },
         qvoutside::kBadReply},
        {"a reply that dribbles",
         [this](NktPersona& p, qvStdCmdSet) {
             p.DribbleNextReply([this] { clock_.advance(std::chrono::milliseconds(300)); });
         },
         qvoutside::kBadReply, false},
    };
    const std::pair<qvStdCmdSet, Params> commands[] = {
        {qv_std_laser_get_power_rate, {}},
        {qv_std_laser_version, {}},
        {qv_std_init, {}},
        {qv_std_laser_power_emission, {{qv_pid_parameter_value, true}}},
        {qv_std_laser_set_power_rate, {{qv_pid_parameter_value, int16_t{55}}}},
    };
    for (const auto& c : cases) {
        for (const auto& [cmd, params] : commands) {
            const bool paused = cmd == qv_std_laser_version || cmd == qv_std_init;
            if (paused && !c.pausedReadsToo) continue;
            connect();
            c.fault(*persona_, cmd);
            EXPECT_EQ(run(cmd, params), c.failure) << c.name << " " << cmd;
            EXPECT_EQ(outputCount(), 0u) << c.name << " " << cmd;
        }
    }
    connect();
    persona_->goSilent();
    EXPECT_FALSE(controller_->IsHardwarePresent());
}

// The reply check on its own: type, register and data of the request.
TEST(NktFrameTest, AReplyMustBeOfTheRequestsTypeAndRegister) {
    const auto power = CNKTLaserCtrlr::Encode({0x42, 0x0F, 0x08, 0x37, 0xE7, 0x03});
    EXPECT_TRUE(CNKTLaserCtrlr::ReplyOf(power, 8, 0x37, 2));
    EXPECT_FALSE(CNKTLaserCtrlr::ReplyOf(power, 3, 0x37, 0));  // not an acknowledgement
    EXPECT_FALSE(CNKTLaserCtrlr::ReplyOf(power, 8, 0x64, 1));  // another register
    EXPECT_FALSE(CNKTLaserCtrlr::ReplyOf(power, 8, 0x37, 3));  // too short
    const auto ack = CNKTLaserCtrlr::Encode({0x42, 0x0F, 0x03, 0x30});
    EXPECT_TRUE(CNKTLaserCtrlr::ReplyOf(ack, 3, 0x30, 0));
    EXPECT_FALSE(CNKTLaserCtrlr::ReplyOf({0x0D, 0x0A}, 3, 0x30, 0));
}

// --- Newport Peltier on the USB library stand-in ------------------------------------------

class NewportTest : public StandInLibraryTest {
protected:
    void SetUp() override {
        StandInLibraryTest::SetUp();
        ASSERT_TRUE(openStandIn("M530DLL.so"));
        control<decltype(&M530StandInReset)>("M530StandInReset")();
    }
    void TearDown() override {
        controller_.reset();
        StandInLibraryTest::TearDown();
    }
    std::string written() {
        auto get = control<decltype(&M530StandInWritten)>("M530StandInWritten");
        std::string text(static_cast<size_t>(get(nullptr, 0)) + 1, '\0');
        get(text.data(), static_cast<int32_t>(text.size()));
        text.pop_back();
        return text;
    }
    std::unique_ptr<CNewportPeltierCtrlr> controller_;
};

// A library that answers each read with the next scripted bytes.
class ScriptedNewportLibrary final : public INewportUSBLibrary {
public:
    explicit ScriptedNewportLibrary(int* inits) : inits_(inits) {}
    int32_t InitSystem() override {
        ++*inits_;
        return 0;
    }
    int32_t GetDeviceInfo(char* buffer) override {
        std::snprintf(buffer, 1024, "1,TEC;");
        return 0;
    }
    int32_t SendAscii(int32_t, const char*, uint32_t) override { return 0; }
    int32_t GetAscii(int32_t, char* buffer, uint32_t length, uint32_t* count) override {
        const size_t n = std::min<size_t>(next.size(), length);
        std::memcpy(buffer, next.data(), n);
        *count = static_cast<uint32_t>(n);
        return 0;
    }
    void UninitSystem() override {}
    std::string next;

private:
    int* inits_;
};

TEST(NewportUsbTest, AnAnswerEndsAtItsLastLineEndAndWithinTheBytesReceived) {
    int inits = 0;
    auto owned = std::make_unique<ScriptedNewportLibrary>(&inits);
    ScriptedNewportLibrary* library = owned.get();
    CNewportUSB usb(std::move(owned));
    ASSERT_TRUE(usb.Open());
    ASSERT_TRUE(usb.Open());
    EXPECT_EQ(inits, 1);  // an open system is not opened again
    const struct {
        std::string received;
        uint32_t length;
        std::string text;
    } cases[] = {
        {"12.5\r\n", 64, "12.5"},
        {"12.5", 64, "12.5"},
        {"1\r\n2\r\n", 64, "1\r\n2"},
        {"\r\n", 64, ""},
        // A buffer filled to its end: the text ends within it.
        {"12345678", 8, "1234567"},
        {"12345678\r\n", 8, "1234567"},
    };
    for (const auto& c : cases) {
        library->next = c.received;
        std::vector<char> buffer(c.length, 'x');
        uint32_t count = 99;
        ASSERT_EQ(usb.ReadLine(1, buffer.data(), c.length, &count), 0) << c.received;
        EXPECT_EQ(std::string(buffer.data(), count), c.text) << c.received;
        EXPECT_EQ(std::strlen(buffer.data()), count) << c.received;
    }
}

// A library whose opening and instrument report are set per case.
class ReportingNewportLibrary final : public INewportUSBLibrary {
public:
    int32_t InitSystem() override {
        ++inits;
        return initResult;
    }
    int32_t GetDeviceInfo(char* buffer) override {
        ++reports;
        if (throwOnReport) throw std::runtime_error("fault inside the library");
        std::snprintf(buffer, 1024, "%s", report.c_str());
        return reportResult;
    }
    int32_t SendAscii(int32_t, const char*, uint32_t) override { return 0; }
    int32_t GetAscii(int32_t, char*, uint32_t, uint32_t* count) override {
        *count = 0;
        return -1;
    }
    void UninitSystem() override { ++uninits; }
    int32_t initResult = 0, reportResult = 0;
    bool throwOnReport = false;
    std::string report = "1,TEC;";
    int inits = 0, reports = 0, uninits = 0;
};

// An open system is not opened again: the second Open asks the library nothing
// and keeps the instruments of the first report.
TEST(NewportUsbTest, ASecondOpenAsksTheLibraryNothing) {
    auto owned = std::make_unique<ReportingNewportLibrary>();
    ReportingNewportLibrary* library = owned.get();
    CNewportUSB usb(std::move(owned));
    ASSERT_TRUE(usb.Open());
    library->report = "5,Other;";
    EXPECT_TRUE(usb.Open());
    EXPECT_EQ(library->inits, 1);
    EXPECT_EQ(library->reports, 1);
    ASSERT_EQ(usb.GetDevices().size(), 1u);
    EXPECT_EQ(usb.GetDevices()[0].description, "TEC");
    usb.Close();
}

// A system that does not open, a failed or faulting instrument report: Open
// answers false with no instruments, and an opened system is closed again.
TEST(NewportUsbTest, AFailedOpeningOrReportLeavesTheSystemClosedAndNoInstruments) {
    const struct {
        const char* name;
        int32_t initResult, reportResult;
        bool throwOnReport;
        bool open;
        int uninits;
    } cases[] = {
        {"opened", 0, 0, false, true, 0},
        {"system not opened", 1, 0, false, false, 0},
        {"report failed", 0, -3, false, false, 1},
        {"fault in the report", 0, 0, true, false, 1},
    };
    for (const auto& c : cases) {
        auto owned = std::make_unique<ReportingNewportLibrary>();
        ReportingNewportLibrary* library = owned.get();
        library->initResult = c.initResult;
        library->reportResult = c.reportResult;
        library->throwOnReport = c.throwOnReport;
        CNewportUSB usb(std::move(owned));
        EXPECT_EQ(usb.Open(), c.open) << c.name;
        EXPECT_EQ(usb.IsOpen(), c.open) << c.name;
        EXPECT_EQ(usb.GetDevices().size(), c.open ? 1u : 0u) << c.name;
        EXPECT_EQ(library->uninits, c.uninits) << c.name;
        usb.Close();
        EXPECT_TRUE(usb.GetDevices().empty()) << c.name;
    }
}

// A device number the report garbles beyond 32 bits is held to the range,
// never taken past it.
TEST(NewportUsbTest, AnOutOfRangeDeviceNumberIsHeldToTheRange) {
    const struct {
        const char* report;
        int32_t number;
    } cases[] = {
        {"99999999999,A;", INT32_MAX},
        {"-99999999999,A;", INT32_MIN},
        {"12,A;", 12},
        {" 7,A;", 7},
        {"x,A;", 0},
    };
    for (const auto& c : cases) {
        const auto devices = CNewportUSB::ParseDeviceList(c.report);
        ASSERT_EQ(devices.size(), 1u) << c.report;
        EXPECT_EQ(devices[0].number, c.number) << c.report;
    }
}

TEST_F(NewportTest, TheDeviceListNamesTheInstrumentsInOrder) {
    const auto devices = CNewportUSB::ParseDeviceList("1,A;2,B;");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].number, 1);
    EXPECT_EQ(devices[1].description, "B");
    EXPECT_EQ(CNewportUSB::ParseDeviceList("3,,C;4").size(), 1u);
    control<decltype(&M530StandInSetDevices)>("M530StandInSetDevices")("7,TEC A;8,TEC B;");
    controller_ = std::make_unique<CNewportPeltierCtrlr>(qvstream());
    ASSERT_TRUE(controller_->IsHardwarePresent());
    EXPECT_EQ(controller_->DeviceNumber(), 7);
}

TEST_F(NewportTest, SetPointAndReadingsAsTextLines) {
    controller_ = std::make_unique<CNewportPeltierCtrlr>(qvstream());
    auto device = temperatureDevice(qvuDegreesCelcius);
    ASSERT_EQ(controller_->AddControlledDevice(device.get()), S_OK);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(*controller_, qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.46}}),
              S_OK);
    EXPECT_EQ(written(), "TEC:T 25.5\n");
    // A set point that is no number is refused before anything is written.
    EXPECT_EQ(run(*controller_, qv_std_tc_set_temp_set_point,
                  {{qv_pid_parameter_value, std::nan("")}}),
              E_INVALIDARG);
    EXPECT_EQ(written(), "TEC:T 25.5\n");
    control<decltype(&M530StandInSetTemperature)>("M530StandInSetTemperature")(23.75);
    ASSERT_EQ(run(*controller_, qv_std_tc_get_current_temperature), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_temperature), 23.75);
    ASSERT_EQ(run(*controller_, qv_std_tc_get_temp_hi_limit), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 150.0);
    // The limits are fixed: nothing goes to the instrument for them.
    const std::string before = written();
    ASSERT_EQ(run(*controller_, qv_std_tc_get_temp_lo_limit), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), -50.0);
    ASSERT_EQ(run(*controller_, qv_std_tc_set_temp_hi_limit, {{qv_pid_parameter_value, 80.0}}),
              S_OK);
    ASSERT_EQ(run(*controller_, qv_std_tc_set_temp_lo_limit, {{qv_pid_parameter_value, 0.0}}),
              S_OK);
    ASSERT_EQ(run(*controller_, qv_std_tc_get_temp_hi_limit), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 150.0);
    EXPECT_EQ(written(), before);
}

// The output switch takes any form of truth and reads back as the
// instrument's text; the set point is read with its own query; every
// command's answer starts from an empty output list, the firmware version's
// and an unknown command's too.
TEST_F(NewportTest, EachCommandWritesItsLineAndStartsFromAnEmptyOutput) {
    controller_ = std::make_unique<CNewportPeltierCtrlr>(qvstream());
    auto device = temperatureDevice(qvuDegreesFahrenheit);
    ASSERT_EQ(controller_->AddControlledDevice(device.get()), S_OK);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(run(*controller_, qv_std_init), S_OK);
    const struct {
        Variant value;
        const char* line;
    } switches[] = {{Variant(true), "TEC:OUTput 1\n"},
                    {Variant(int32_t{1}), "TEC:OUTput 1\n"},
                    {Variant(false), "TEC:OUTput 0\n"}};
    for (const auto& row : switches) {
        const std::string before = written();
        ASSERT_EQ(run(*controller_, qv_std_tc_set_enable, {{qv_pid_parameter_value, row.value}}),
                  S_OK);
        EXPECT_EQ(written(), before + row.line);
    }
    ASSERT_EQ(run(*controller_, qv_std_tc_set_enable, {{qv_pid_parameter_value, true}}), S_OK);
    ASSERT_EQ(run(*controller_, qv_std_tc_get_enable), S_OK);
    std::u16string text;
    ASSERT_EQ(output(qv_pid_parameter_value).toText(&text), S_OK);
    EXPECT_EQ(text, u"1");
    // 77 F is the instrument's 25.0 C, read back in the device's units.
    std::string before = written();
    ASSERT_EQ(run(*controller_, qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 77.0}}),
              S_OK);
    ASSERT_EQ(run(*controller_, qv_std_tc_get_temp_set_point), S_OK);
    EXPECT_EQ(written(), before + "TEC:T 25.0\nTEC:SET:T?\n");
    EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 77.0, 1e-9);
    // A list that held something is emptied before the answer goes in.
    for (auto [cmd, outputs] : {std::pair{qv_std_tc_set_temp_hi_limit, size_t{0}},
                                {qv_std_tc_get_temp_lo_limit, size_t{1}},
                                {static_cast<qvStdCmdSet>(9999), size_t{0}},
                                {qv_std_get_firmware_version, size_t{1}}}) {
        out_->AddParameter(Variant(int32_t{7}), qv_pid_status);
        ASSERT_EQ(controller_->PostCommandEx(cmd, in_.get(), out_.get()), S_OK) << cmd;
        EXPECT_EQ(outputCount(), outputs) << cmd;
        EXPECT_TRUE(output(qv_pid_status).isEmpty()) << cmd;
    }
    ASSERT_EQ(output(qv_pid_firmware_version).toText(&text), S_OK);
    EXPECT_EQ(text, u"Generic Temperature Control V1.0");
}

// Regression: a set point the attached device's converter could not turn
// into degrees Celsius went out as "TEC:T 0.0", a set point the user never gave.
TEST_F(NewportTest, ASetPointTheConverterCannotTakeIsRefusedUnsent) {
    controller_ = std::make_unique<CNewportPeltierCtrlr>(qvstream());
    // A temperature device left in its wavelength units converts no temperature.
    auto device = temperatureDevice(qvuNanometers);
    ASSERT_EQ(controller_->AddControlledDevice(device.get()), S_OK);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    EXPECT_EQ(run(*controller_, qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.0}}),
              E_INVALIDARG);
    EXPECT_EQ(written(), "");
    // Nor is a reading given back empty as a success.
    EXPECT_EQ(run(*controller_, qv_std_tc_get_temp_hi_limit, {}), E_INVALIDARG);
    EXPECT_EQ(run(*controller_, qv_std_tc_get_temp_lo_limit, {}), E_INVALIDARG);
    device->UseDefaultUnits(qvuDegreesCelcius);
    ASSERT_EQ(run(*controller_, qv_std_tc_set_temp_set_point, {{qv_pid_parameter_value, 25.0}}),
              S_OK);
    EXPECT_EQ(written(), "TEC:T 25.0\n");
    EXPECT_EQ(run(*controller_, qv_std_tc_get_temp_hi_limit, {}), S_OK);
}

// A library whose writes or reads fail on demand; a read answers `answer`.
class FaultyNewportLibrary final : public INewportUSBLibrary {
public:
    int32_t InitSystem() override { return 0; }
    int32_t GetDeviceInfo(char* buffer) override {
        std::snprintf(buffer, 1024, "1,TEC;");
        return 0;
    }
    int32_t SendAscii(int32_t, const char*, uint32_t) override { return failWrite ? -1 : 0; }
    int32_t GetAscii(int32_t, char* buffer, uint32_t length, uint32_t* count) override {
        if (failRead) return -1;
        const size_t n = std::min<size_t>(answer.size(), length);
        std::memcpy(buffer, answer.data(), n);
        *count = static_cast<uint32_t>(n);
        return 0;
    }
    void UninitSystem() override {}
    bool failWrite = false, failRead = false;
    std::string answer = "21.50\r\n";
};

// Regression: a line that could not be written, an unanswered read and an
// answer that is no reading all answered S_OK with no value, so a set point
// never sent passed for set.
TEST_F(NewportTest, AnUnsentLineAnUnansweredReadOrAnAnswerThatIsNoReadingFails) {
    const Params setPoint = {{qv_pid_parameter_value, 25.0}};
    const Params enable = {{qv_pid_parameter_value, true}};
    const struct {
        const char* name;
        qvStdCmdSet cmd;
        const Params* params;
        bool failWrite, failRead;
        const char* answer;
        HRESULT expected;
        size_t outputs;
    } cases[] = {
        {"set point unsent", qv_std_tc_set_temp_set_point, &setPoint, true, false, "", E_FAIL, 0},
        {"enable unsent", qv_std_tc_set_enable, &enable, true, false, "", E_FAIL, 0},
        {"temperature unsent", qv_std_tc_get_current_temperature, nullptr, true, false,
         "21.50\r\n", E_FAIL, 0},
        {"temperature unanswered", qv_std_tc_get_current_temperature, nullptr, false, true, "",
         qvoutside::kNoReply, 0},
        {"set point unanswered", qv_std_tc_get_temp_set_point, nullptr, false, true, "",
         qvoutside::kNoReply, 0},
        {"enable unanswered", qv_std_tc_get_enable, nullptr, false, true, "", qvoutside::kNoReply,
         0},
        {"temperature garbled", qv_std_tc_get_current_temperature, nullptr, false, false,
         "TEC\x01\r\n", qvoutside::kBadReply, 0},
        {"set point empty", qv_std_tc_get_temp_set_point, nullptr, false, false, "\r\n",
         qvoutside::kBadReply, 0},
        {"temperature read", qv_std_tc_get_current_temperature, nullptr, false, false,
         "21.50\r\n", S_OK, 1},
        {"temperature in exponent form", qv_std_tc_get_current_temperature, nullptr, false, false,
         "2.150E+01\r\n", S_OK, 1},
        {"set point sent", qv_std_tc_set_temp_set_point, &setPoint, false, false, "", S_OK, 0},
    };
    for (const auto& c : cases) {
        auto owned = std::make_unique<FaultyNewportLibrary>();
        FaultyNewportLibrary* library = owned.get();
        controller_ = std::make_unique<CNewportPeltierCtrlr>(qvstream(), std::move(owned));
        auto device = temperatureDevice(qvuDegreesCelcius);
        ASSERT_EQ(controller_->AddControlledDevice(device.get()), S_OK);
        ASSERT_TRUE(controller_->IsHardwarePresent());
        library->failWrite = c.failWrite;
        library->failRead = c.failRead;
        library->answer = c.answer;
        EXPECT_EQ(run(*controller_, c.cmd, c.params ? *c.params : Params{}), c.expected) << c.name;
        EXPECT_EQ(outputCount(), c.outputs) << c.name;
        controller_.reset();
    }
}

TEST_F(NewportTest, WithoutTheLibraryOrAnInstrumentTheControllerIsNotKept) {
    QVResetControllerCatalogForTests();
    QVRegisterOutsideControllers();
    const qvstream stream;
    const std::string connection;
    const QVControllerContext context{stream, qvCTNewportPeltier, 0, connection};
    bool registered = false;
    EXPECT_NE(QVCreateFixedController(context, &registered), nullptr);
    control<decltype(&M530StandInSetDevices)>("M530StandInSetDevices")(nullptr);
    EXPECT_EQ(QVCreateFixedController(context, &registered), nullptr);
    // No library at all: the test's own handle closed, the folder empty.
    ::dlclose(handle_);
    handle_ = nullptr;
    pointDriverFolder("/nonexistent");
    EXPECT_EQ(QVCreateFixedController(context, &registered), nullptr);
    CNewportUSB usb;
    EXPECT_FALSE(usb.Open());
    QVResetControllerCatalogForTests();
}

}  // namespace
}  // namespace qvhardware_outside_testing
