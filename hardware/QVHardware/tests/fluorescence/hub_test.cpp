/*
 * Drives the hub controller against a simulated hub on a serial port and compares the frames it
 * sends, byte for byte in hex, with what each command should produce. A test calls connect,
 * usually lets IsHardwarePresent run the identification, attaches accessories whose configuration
 * lives in a HubDevice, and then runs commands through run. The helper sent collects the frames
 * one step caused, while the persona supplies replies, registers and silence. Positions, traces,
 * prompts and saved configuration are checked next to the frames, because many refused moves still
 * answer S_OK and show only there. Whatever a test changes on the persona or a device stays in
 * force for its later steps, so the order inside a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/fluorescence/hub_controller.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/QVHardware/tests/support/no_late_binding.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/not_implemented_system.h"
#include "hardware/testing/outside/fluorescence_personas.h"
#include "platform/com/object.h"

namespace qvhardware_outside_testing {
namespace {

using namespace kestrola::hw::testing;

// An attached accessory: class, type, number, name and configuration
// properties from members.
class HubDevice final
    : public kestrola::com::Object<
          qvhardware_testing::NoLateBinding<NotImplementedSystem<IQVSystemReqd>>> {
public:
    HubDevice(qvDeviceClass cls, qvDeviceType type, int32_t number, std::u16string name = {})
        : m_Class(cls), m_Type(type), m_nNumber(number), m_strName(std::move(name)) {
        // The number is also a configuration property, so the device answers the same number here
        // and through get_ControllerChannelIndex.
        m_Properties[qvDevConfigDeviceNum] = Variant(number);
    }
    // Tests call this after attaching and even between two moves, so the controller has to read
    // the configuration when a command runs, not once at attachment.
    void Set(qvDeviceConfigProperty property, Variant value) {
        m_Properties[property] = std::move(value);
    }
    // The lookup inserts an empty value for a property that was not there, after which
    // GetDeviceConfigProperty finds it and no longer answers E_INVALIDARG. Tests therefore read
    // back only properties they have set.
    Variant Get(qvDeviceConfigProperty property) { return m_Properties[property]; }
    // Counts Save calls, so a test can tell that a written direction was also stored, and that a
    // refused move stored nothing.
    int saves = 0;

    HRESULT get_DeviceClass(qvDeviceClass* value) override {
        *value = m_Class;
        return S_OK;
    }
    HRESULT get_DeviceType(qvDeviceType* value) override {
        *value = m_Type;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override {
        *name = kestrola::com::allocBstr(m_strName);
        return S_OK;
    }
    HRESULT get_ControllerChannelIndex(VARIANT* value) override {
        const Variant number(m_nNumber);
        return kestrola::com::VariantCopy(value, &number);
    }
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) override {
        const auto it = m_Properties.find(property);
        // A property no test has set is an error rather than an empty value, and the caller's
        // variant is left untouched.
        if (it == m_Properties.end()) return E_INVALIDARG;
        return kestrola::com::VariantCopy(value, &it->second);
    }
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT value, VARIANT,
                                    VARIANT, VARIANT) override {
        // The subscript creates a missing entry, so the controller may write back a property that
        // the test never set. The three further arguments are ignored.
        kestrola::com::VariantCopy(&m_Properties[property], &value);
        return S_OK;
    }
    HRESULT Save() override {
        ++saves;
        return S_OK;
    }

private:
    qvDeviceClass m_Class;
    qvDeviceType m_Type;
    int32_t m_nNumber;
    std::u16string m_strName;
    std::map<int32_t, Variant> m_Properties;
};

// Owns one simulated hub, the port mapped to it and the controller under test, and turns "which
// frames did this step send" into a plain list comparison.
class HubTest : public OutsideTest {
protected:
    // The two bytes are the identification the hub answers with. A test may connect several times
    // to start from a fresh hub and controller, and resets controller_ first, because the old
    // controller still works on a stream over the port that is replaced here.
    void connect(uint8_t id0 = 0x00, uint8_t id1 = 0x00) {
        persona_ = std::make_unique<HubPersona>(id0, id1);
        persona_->mapToPort(7);
        port_ = serialPort();
        controller_ = std::make_unique<CQVHubCtrlr>(streamOn(port_.get()));
    }
    void TearDown() override {
        // The controller goes before the base class tears down, while the port and the hub it
        // talks to still exist.
        controller_.reset();
        OutsideTest::TearDown();
    }
    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        return OutsideTest::run(*controller_, cmd, params);
    }
    // The frames the hub received while `body` ran: a "<" check after it
    // (answered, so every frame before it has arrived) marks the end.
    Strings sent(const std::function<void()>& body) {
        // The closing check is sent inside the recorded span, so it arrives as the last frame,
        // "3C", the code of "<".
        Strings frames = SentTo(*persona_, [&] {
            body();
            controller_->CheckHub();
        });
        // Only the last frame is dropped. A check the command itself sent earlier stays in the
        // list, which the external calibration test relies on when it looks for "3C" before the
        // first search.
        if (!frames.empty() && frames.back() == "3C") frames.pop_back();
        return frames;
    }
    ComPtr<HubDevice> attach(qvDeviceClass cls, qvDeviceType type, int32_t number,
                             std::u16string name = {}) {
        auto device = kestrola::com::makeObject<HubDevice>(cls, type, number, std::move(name));
        // A refused attachment is reported but does not end the test, and the device is returned
        // either way so that the caller can configure it.
        EXPECT_EQ(controller_->AddControlledDevice(device.get()), S_OK);
        return device;
    }

    // The declaration order is also a lifetime order: members are destroyed from the last to the
    // first, so the controller goes before the port and the port before the hub.
    std::unique_ptr<HubPersona> persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVHubCtrlr> controller_;
};

// The two identification bytes switch optional device types on and off: 06 00 gives timing and
// monochromators without a light source, 18 01 a light source alone, 00 01 timing and light
// source. A polarizer is supported exactly where a monochromator is, while stirrer, focus mount
// and changer do not depend on the bytes.
TEST_F(HubTest, TheIdentificationDecidesWhichDevicesAttach) {
    const struct {
        uint8_t first, second;
        bool timing, light, mono;
    } cases[] = {
        {0x06, 0x00, true, false, true},
        {0x18, 0x01, false, true, false},
        {0x00, 0x01, true, true, false},
    };
    for (const auto& c : cases) {
        connect(c.first, c.second);
        ASSERT_TRUE(controller_->IsHardwarePresent());
        EXPECT_EQ(controller_->IsSupportedDeviceType(qvDevTypeTCSPC), c.timing);
        EXPECT_EQ(controller_->IsSupportedDeviceType(qvDevTypeLightSource), c.light);
        EXPECT_EQ(controller_->IsSupportedDeviceType(qvDevTypeMono), c.mono);
        EXPECT_EQ(controller_->IsSupportedDeviceType(qvDevTypePolarizer), c.mono);
        for (qvDeviceType always : {qvDevTypeStirrer, qvDevTypeFocusMount, qvDevTypeSC})
            EXPECT_TRUE(controller_->IsSupportedDeviceType(always));
        // Detection itself leaves this text on the hub's display and has read the firmware digits,
        // which the hub answers as 1.2 unless a test sets others.
        EXPECT_EQ(persona_->Display(), "PC communication initialised");
        EXPECT_DOUBLE_EQ(controller_->FirmwareVersion(), 1.2);
        controller_.reset();
    }
}

// The firmware version is its two digits joined by a point; a hub that does
// not answer the question has version 0 and is still detected.
TEST_F(HubTest, TheFirmwareVersionIsItsTwoDigitsOrZeroWithoutAnAnswer) {
    // Worked through for "31": 3 + 1 / 10.0 = 3.1. The digits are set before IsHardwarePresent so
    // that the detection meets them.
    for (const char* digits : {"20", "31"}) {
        connect();
        persona_->SetFirmware(digits);
        ASSERT_TRUE(controller_->IsHardwarePresent());
        EXPECT_DOUBLE_EQ(controller_->FirmwareVersion(), (digits[0] - '0') + (digits[1] - '0') / 10.0) << digits;
        // The command has to report the same number as the accessor, and as its only output.
        ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
        EXPECT_EQ(outputCount(), 1u);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_firmware_version), controller_->FirmwareVersion());
        controller_.reset();
    }
    connect();
    // The shorter timeout keeps the wait for the missing answer brief. It and the ignored question
    // have to be in place before detection starts.
    EXPECT_EQ(port_->put_TimeOut(Variant(int32_t{250})), S_OK);
    persona_->Ignore('3');
    ASSERT_TRUE(controller_->IsHardwarePresent());
    EXPECT_DOUBLE_EQ(controller_->FirmwareVersion(), 0.0);
    EXPECT_TRUE(controller_->IsSupportedDeviceType(qvDevTypeSC)) << "detection goes on";
}

// Covers how a value becomes the argument byte of a lamp, delay or display command, and what a
// rate outside the table causes.
TEST_F(HubTest, LampDisplayAndTimingFrames) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    // The delay byte is the value itself up to 63 (3F), but 64 goes out as 64 + 32 = 96 (60). At
    // 2147483647 the low byte FF plus 20 gives 11F, of which 1F is sent, so the sum has to wrap
    // without harm at the top of the range.
    const struct {
        qvStdCmdSet cmd;
        Variant value;
        const char* frame;
    } cases[] = {
        // The 1 MHz code is zero: the frame's closing zero is the argument.
        {qv_std_lamp_set_frequency, Variant(int32_t{1000000}), "27 00"},
        {qv_std_lamp_set_frequency, Variant(int32_t{500000}), "27 02"},
        {qv_std_turn_on_lamp, Variant(false), "2D 00"},
        {qv_std_turn_on_lamp, Variant(true), "2D 01"},
        {qv_std_set_ns_delay, Variant(int32_t{63}), "24 3F"},
        {qv_std_set_ns_delay, Variant(int32_t{64}), "24 60"},
        // The low byte of value + 32, also at the end of the 32-bit range.
        {qv_std_set_ns_delay, Variant(int32_t{2147483647}), "24 1F"},
    };
    for (const auto& c : cases) {
        // An ASSERT inside the lambda leaves only the lambda, not the test. The frame comparison
        // still runs after a failed command and reports the table row.
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(c.cmd, {{qv_pid_parameter_value, c.value}}), S_OK);
                  }),
                  Strings{c.frame})
            << c.frame;
    }
    // Fifty characters go in and forty come out on the display, so a longer text is cut rather
    // than refused.
    const std::u16string fifty(50, u'x');
    sent([&] {
        run(qv_std_set_display_text,
            {{qv_pid_parameter_value, Variant(std::u16string_view(fifty))}});
    });
    EXPECT_EQ(persona_->Display(), std::string(40, 'x'));
    // A rate the lamp does not have: refused, shown, traced, nothing sent.
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_TRUE(sent([&] {
                    EXPECT_EQ(
                        run(qv_std_lamp_set_frequency, {{qv_pid_parameter_value, int32_t{20000}}}),
                        E_INVALIDARG);
                }).empty());
    EXPECT_TRUE(controller_->Traces().Contains("The tivolux rate is not valid"));
    // The log was cleared just before, so exactly one entry means that the refused rate of 20000
    // was shown once. The text carries the name of the sending routine in front of the traced
    // message.
    const std::vector<QVPromptRequest> shown = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"CQVHubCtrl::SendCommandEx:The tivolux rate is not valid");
    EXPECT_EQ(shown[0].boxType, static_cast<uint32_t>(MB_OK));
}

// The rest of the lamp and timing frames, each rate code of the table, an
// empty display text, which clears the display with its own command, and a
// text after its length byte.
TEST_F(HubTest, EveryRateCodeAndTheOtherTimingFramesGoOutAsTheirBytes) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    // The rate codes do not follow the order of the rates (50000 is 22, 25000 is 21), so each one
    // is listed. The lamp delay 1A5 is sent as its low byte A5 alone. The last text shows that the
    // length counts converted bytes: three characters, length 03, with the accented letter as the
    // single byte E9.
    const struct {
        qvStdCmdSet cmd;
        Variant value;
        const char* frame;
    } cases[] = {
        {qv_std_lamp_set_frequency, Variant(int32_t{250000}), "27 01"},
        {qv_std_lamp_set_frequency, Variant(int32_t{100000}), "27 20"},
        {qv_std_lamp_set_frequency, Variant(int32_t{50000}), "27 22"},
        {qv_std_lamp_set_frequency, Variant(int32_t{25000}), "27 21"},
        {qv_std_lamp_set_frequency, Variant(int32_t{10000}), "27 10"},
        {qv_std_lamp_set_delay, Variant(int32_t{0x1A5}), "28 A5"},
        {qv_std_lamp_sync_internal, Variant(true), "2E 01"},
        {qv_std_lamp_sync_internal, Variant(false), "2E 00"},
        {qv_std_set_tac_range, Variant(int32_t{4}), "2F 04"},
        {qv_std_set_tac_mul, Variant(int32_t{16}), "30 10"},
        {qv_std_set_display_text, Variant(std::u16string_view(u"")), "21"},
        // The length byte before the text, in the single-byte character set.
        {qv_std_set_display_text, Variant(std::u16string_view(u"AB\u00e9")), "22 03 41 42 E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(c.cmd, {{qv_pid_parameter_value, c.value}}), S_OK);
                  }),
                  Strings{c.frame})
            << c.frame;
    }
    // The text row is the last one of the table, after the row that clears the display, so the
    // display must hold this text at the end.
    EXPECT_EQ(persona_->Display(), "AB\xE9");
}

// Once the external port passed its check, each stirrer command is its frame
// (the direction as two raw bytes) and the queries read their one byte.
TEST_F(HubTest, AValidatedStirrerSendsItsFramesAndReadsItsReplies) {
    connect();
    // The external port's check needs a device answering at this address. Without one it stops
    // before the configuration query, as a later test shows.
    persona_->AddDevice(0x50, 0x00);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    auto stirrer = attach(qvDevClassAccessory, qvDevTypeStirrer, 0);
    stirrer->Set(qvDevConfigStirrerExternalAddress, Variant(int32_t{0x150}));  // its low byte
    // The first stirrer command triggers the port check, and its own frame comes last. The check
    // selects the external port (32 01), addresses the device (3B 50), switches back (32 00) and
    // asks for the configuration (4B). The address 150 is sent as 50.
    const Strings validated = sent([&] {
        ASSERT_EQ(run(qv_std_stirrer_stop, {{qv_pid_device_number, int32_t{0}},
                                            {qv_pid_stirrer_number, 3.0}}),
                  S_OK);
    });
    ASSERT_EQ(validated, (Strings{"32 01", "3B 50", "32 00", "4B", "44 03"}));
    // A stirrer number of -1 means no particular stirrer: start goes out as the bare "40" and
    // stop, tested elsewhere, as "41", while number 3 adds a byte, "44 03". The marker for "no
    // answer" is -2 because -1 is a real result here, the numeric value of a true flag.
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* frame;
        qvParamId answer;
        double value;  // -2: no answer; a true flag reads -1 (VARIANT_TRUE)
    } cases[] = {
        {qv_std_stirrer_set_dir, {{qv_pid_stirrer_dir, true}}, "42 01", qv_pid_stirrer_dir, -2},
        {qv_std_stirrer_set_dir, {{qv_pid_stirrer_dir, false}}, "42 00", qv_pid_stirrer_dir, -2},
        {qv_std_stirrer_set_speed, {{qv_pid_stirrer_speed, int32_t{0x7F}}}, "43 7F", qv_pid_stirrer_speed, -2},
        {qv_std_stirrer_stop, {{qv_pid_stirrer_number, 3.0}}, "44 03", qv_pid_stirrer_number, -2},
        {qv_std_stirrer_start, {{qv_pid_stirrer_number, -1.0}}, "40", qv_pid_stirrer_number, -2},
        {qv_std_stirrer_get_status, {{qv_pid_stirrer_number, int32_t{2}}}, "48 02", qv_pid_stirrer_status, -1},
        {qv_std_stirrer_get_dir, {}, "4A", qv_pid_stirrer_dir, -1},
        {qv_std_stirrer_get_speed, {}, "49", qv_pid_stirrer_speed, 1},
        {qv_std_stirrer_get_config, {}, "4B", qv_pid_stirrer_config, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        Params params = c.params;
        params.push_back({qv_pid_device_number, int32_t{0}});
        // The port is already validated, so each command must give its own frame alone, without
        // another check in front of it.
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(c.cmd, params), S_OK); }), Strings{c.frame});
        if (c.value != -2) {
            EXPECT_EQ(outputCount(), 1u);
            EXPECT_DOUBLE_EQ(outputDouble(c.answer), c.value);
        }
    }
    // A query the hub does not answer: the stand-ins, and still S_OK.
    EXPECT_EQ(port_->put_TimeOut(Variant(int32_t{250})), S_OK);
    // "K" and "I" are the codes 4B and 49, the configuration and speed queries of the table above.
    // An unanswered configuration reads 99, which differs from the valid answer 0, and an
    // unanswered speed reads 0.
    persona_->Ignore('K');
    ASSERT_EQ(run(qv_std_stirrer_get_config, {{qv_pid_device_number, int32_t{0}}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_stirrer_config), 99);
    persona_->Ignore('I');
    ASSERT_EQ(run(qv_std_stirrer_get_speed, {{qv_pid_device_number, int32_t{0}}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_stirrer_speed), 0);
}

// Without a sensor the temperature is 0 and nothing is asked; a sensor that
// gives no reading reads 25 degrees.
TEST_F(HubTest, TheTemperatureWithoutASensorOrAReply) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_FALSE(controller_->HasTemperatureSensor());
    EXPECT_TRUE(sent([&] { ASSERT_EQ(run(qv_std_temp_get), S_OK); }).empty());
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 0.0);
    controller_.reset();
    // A new hub and controller are needed because the sensor is looked for during detection. The
    // device at 9E therefore has to be there before IsHardwarePresent runs.
    connect();
    persona_->AddDevice(0x9E, 0x00);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_TRUE(controller_->HasTemperatureSensor());
    // Silencing the reading only after detection leaves the sensor known but without an answer,
    // which is the case that yields 25 and not 0.
    persona_->Ignore('>');
    ASSERT_EQ(run(qv_std_temp_get), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 25.0);
}

// Both functions use registers on the external bus. The amplifier is switched by reading its
// register, changing one bit and writing it back, so a failed read must prevent the write.
TEST_F(HubTest, TheBiasedAmplifierAndTheTemperatureGoOverTheExternalBus) {
    connect();
    persona_->AddDevice(0x4A, 0x01);
    persona_->AddDevice(0x9E, 0x00);
    // The first byte is a signed whole number and the second its fraction in 256ths: E7 is -25 and
    // C0 is 192 / 256 = 0.75, which gives -24.25.
    persona_->SetTemperature(0xE7, 0xC0);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    EXPECT_TRUE(controller_->HasTemperatureSensor());
    ASSERT_EQ(run(qv_std_set_biased_amp, {{qv_pid_parameter_value, true}}), S_OK);
    // The register starts at 01. Switching on sets the bit 02 and keeps the rest, giving 03, and
    // switching off returns it to 01.
    EXPECT_EQ(persona_->Register(0x4A), 0x03);
    ASSERT_EQ(run(qv_std_set_biased_amp, {{qv_pid_parameter_value, false}}), S_OK);
    EXPECT_EQ(persona_->Register(0x4A), 0x01);
    ASSERT_EQ(run(qv_std_temp_get), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), -24.25);
    // A register that does not answer its read is not rewritten, and the
    // command's send step fails.
    persona_->Ignore('*');
    // SendCommandEx is called directly so that the status of the send step itself is seen.
    auto in = kestrola::com::makeObject<CQVParameterList>();
    in->AddParameter(Variant(true), qv_pid_parameter_value);
    HRESULT status = S_OK;
    // The read goes to the address plus one, 4B for 4A. It is the only frame, since no write may
    // follow a read without an answer.
    EXPECT_EQ(sent([&] { status = controller_->SendCommandEx(qv_std_set_biased_amp, in.get()); }),
              Strings{"2A 4B"});
    EXPECT_EQ(status, qvoutside::kNoReply);
    // Nor is an external accessory's register rewritten from a made-up 0
    // when it is released.
    persona_->AddDevice(0x40, 0x04);
    // The same rule holds when an accessory is released. The external port is still switched back
    // with 32 00 after the failed read, and the register keeps its 04.
    EXPECT_EQ(sent([&] { controller_->ReleaseExternal(0x40); }),
              (Strings{"32 01", "2A 41", "32 00"}));
    EXPECT_EQ(persona_->Register(0x40), 0x04);
}

// Each frame carries the potentiometer's number after the command code, and a write adds the value
// byte. These commands work here without a prior IsHardwarePresent.
TEST_F(HubTest, PotentiometersOfTheDetectionModule) {
    connect();
    persona_->SetPot(0, 0x80);
    EXPECT_EQ(sent([&] {
                  run(qv_std_zp03_get_WCR, {{qv_pid_zpd_bpot, int32_t{0}}});
              }),
              Strings{"50 00"});
    int32_t value = 0;
    // The type matters for readings from 80 up: as a signed byte this one would come out as -128
    // instead of 128.
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_UI1) << "an unsigned byte";
    output(qv_pid_parameter_value).toInt32(&value);
    EXPECT_EQ(value, 128);
    // A value of 0 still goes out as its own byte, so the frame keeps its three bytes.
    EXPECT_EQ(sent([&] {
                  run(qv_std_zpd_set_WCR,
                      {{qv_pid_zpd_bpot, int32_t{2}}, {qv_pid_parameter_value, int32_t{0}}});
              }),
              Strings{"37 02 00"});
    // A potentiometer that does not answer fails the read: no made-up 0.
    persona_->Ignore(':');
    // The failure is reported in three places that have to agree: the status, the output that
    // stays empty, and the trace.
    EXPECT_EQ(run(qv_std_zpd_get_default, {{qv_pid_zpd_bpot, int32_t{1}}}), qvoutside::kNoReply);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_EMPTY);
    EXPECT_TRUE(controller_->Traces().Contains("Incomplete ZPD GetDefault command"));
}

// Upward moves go straight to the target. A downward move overshoots by the backlash and comes
// back up, so the final approach is always from the same side.
TEST_F(HubTest, PolarizersFinishUpwardsByTheirBacklash) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    auto polarizer = attach(qvDevClassAccessory, qvDevTypePolarizer, 1);
    // The frames count twice the configured steps. 45 degrees is 400 x 45 / 360 = 50 configured
    // steps and 100 in the frame, and a backlash of 10 becomes 20. Going down from 90 to 45 is
    // therefore 100 + 20 = 120 (78), then 20 (14) back up, while going up again is a plain 100
    // (64).
    polarizer->Set(qvDevConfigPolStepsPerRev, Variant(int32_t{400}));
    polarizer->Set(qvDevConfigPolBacklashSteps, Variant(int32_t{10}));
    auto move = [&](double degrees) {
        return run(qv_std_move_polarizer, {{qv_pid_index_device_number, int32_t{1}},
                                           {qv_pid_index_device_position, degrees}});
    };
    // The first move gives the polarizer a stored position of 90, from which the following counts
    // are taken.
    ASSERT_EQ(move(90.0), S_OK);
    // 5, axis 5, 0, 120, 2 then 5, axis 5, 0, 20, 3.
    EXPECT_EQ(sent([&] { ASSERT_EQ(move(45.0), S_OK); }),
              (Strings{"35 05 00 78 02", "35 05 00 14 03"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(move(90.0), S_OK); }), Strings{"35 05 00 64 03"});
    // The answer is the stored target. It does not include the overshoot.
    ASSERT_EQ(run(qv_std_read_polarizer, {{qv_pid_index_device_number, int32_t{1}}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_index_device_position), 90.0);
}

// The changer built into the hub starts at position 3 and has a quarter turn between neighbouring
// positions, so two positions at 200 steps per revolution are 100 steps. With the backlash of 8
// that is 108 (6C) in one direction, then 8 in the other.
TEST_F(HubTest, TheHubsChangerTakesOutItsBacklashAndWritesTheDirectionBack) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    auto changer = attach(qvDevClassAccessory, qvDevTypeSC, 0);
    changer->Set(qvDevConfigSCIsExternal, Variant(false));
    changer->Set(qvDevConfigSCStepsPerRev, Variant(int32_t{200}));
    changer->Set(qvDevConfigSCBacklashSteps, Variant(int32_t{8}));
    auto move = [&](int32_t position) {
        return run(qv_std_move_samplechanger, {{qv_pid_index_device_number, int32_t{0}},
                                               {qv_pid_index_device_position, position}});
    };
    // From 3 to 1: ",", 6, 0, 108, 0, then ",", 6, 0, 8, 1.
    EXPECT_EQ(sent([&] { ASSERT_EQ(move(1), S_OK); }),
              (Strings{"2C 06 00 6C 00", "2C 06 00 08 01"}));
    EXPECT_DOUBLE_EQ(controller_->SampleChangerPosition(), 1.0);
    // Both frames belong to one move, so the configuration is saved once, not once per frame.
    EXPECT_EQ(changer->saves, 1);
    // 0 and 5 lie outside the changer's positions, and 1 is where it already stands. All three
    // answer S_OK, so the missing frame is the only sign that nothing moved.
    for (int32_t refused : {0, 5, 1})
        EXPECT_TRUE(sent([&] { ASSERT_EQ(move(refused), S_OK); }).empty()) << refused;
}

// The operator's answer to the calibration question becomes the drive's
// position: a refused entry keeps the question open for the next one, and
// any end without OK gives 0.
TEST_F(HubTest, TheCalibrationQuestionsAnswerBecomesTheMonochromatorPosition) {
    // Plays the person at the dialog by submitting the prepared entries one after the other. An
    // empty result from act means the dialog accepted the entry and closes with OK. Any other
    // result keeps it open for the next entry, and running out of entries counts as Escape.
    class Operator final : public IQVErrorPrompt {
    public:
        int32_t Ask(const QVPromptRequest&) override { return IDOK; }
        int32_t RunComponentDialog(const QVComponentDialogRequest& request) override {
            asked.push_back(request.texts.at(u"title"));
            for (const std::u16string& entry : typed)
                if (request.act(u"ok", u"value\t" + entry + u"\n").empty()) return IDOK;
            return IDCANCEL;  // Escape
        }
        std::vector<std::u16string> typed;
        std::vector<std::u16string> asked;
    } op;
    // The prompt is a global setting and op is local to this test, so the pointer is taken back at
    // the end, before op goes away.
    QVSetErrorPrompt(&op);
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    const auto emission = attach(qvDevClassMono, qvDevTypeMono, 0, u"Emission 1");
    const auto excitation = attach(qvDevClassMono, qvDevTypeMono, 1, u"Excitation 1");
    // 2000 is the highest accepted entry: 2001 and text that is no number are refused. The last
    // two rows reuse drives that already hold 532 and 2000, so their 0 proves that a cancelled
    // dialog replaces the old position and does not leave it standing.
    const struct {
        int32_t device;
        std::vector<std::u16string> typed;
        double position;
    } kCases[] = {
        {1, {u"532"}, 532.0},
        {0, {u"2001", u"abc", u"2000"}, 2000.0},
        {1, {u"2001"}, 0.0},
        {0, {}, 0.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.position);
        op.typed = c.typed;
        // The record of titles is emptied for each row, so a single title means that the dialog
        // opened once, however many entries were tried in it.
        op.asked.clear();
        ASSERT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, c.device}}), S_OK);
        EXPECT_EQ(op.asked, std::vector<std::u16string>{u"Monochromator calibration"});
        EXPECT_DOUBLE_EQ(controller_->MonoPosition(c.device), c.position);
    }
    EXPECT_DOUBLE_EQ(controller_->MonoPosition(0), 0.0);
    EXPECT_DOUBLE_EQ(controller_->MonoPosition(1), 0.0);
    QVSetErrorPrompt(nullptr);
}

// A step is half a nanometre and fractions of a step are dropped. From 500 to 510.4 the distance
// gives 10.4 x 2 = 20.8, sent as 20 (14) on axis 2.
TEST_F(HubTest, MonochromatorsMoveInHalfNanometreStepsAndCalibrateThroughTheDialog) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    attach(qvDevClassMono, qvDevTypeMono, 0, u"Emission 1");
    auto move = [&](double nm) {
        return run(qv_std_mono_move_abs_position,
                   {{qv_pid_device_number, int32_t{0}}, {qv_pid_mono_abs_position, nm}});
    };
    ASSERT_EQ(move(500.0), S_OK);
    EXPECT_EQ(sent([&] { move(510.4); }), (Strings{"3F", "2C 02 00 14 01"}));
    // This small distance gives no whole step, so neither the question nor a move is sent, yet the
    // new target is stored as the position.
    EXPECT_TRUE(sent([&] { move(510.9); }).empty());
    EXPECT_NEAR(controller_->MonoPosition(0), 510.9, 1e-4);
    // Nobody answers the dialog: the position becomes 0.
    ASSERT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, int32_t{0}}}), S_OK);
    EXPECT_DOUBLE_EQ(controller_->MonoPosition(0), 0.0);
    // Starts as false, so the test passes only if the answer really delivers a true flag.
    bool done = false;
    ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK);
    output(qv_pid_mono_busy_status).toBool(&done);
    EXPECT_TRUE(done);
}

// Firmware 1.2 asks the hub "?" before a monochromator moves or calibrates,
// and a move whose question is answered otherwise fails and keeps its position;
// 1.1 goes straight to the move. From 2.0 the home search carries its count.
TEST_F(HubTest, TheFirmwareDecidesTheReadyQuestionAndTheHomeSearchFrame) {
    // The 1.1 row has no "3F" in front, the 1.2 row has one before the move and one before the
    // calibration, and the last row stops after the question. The command answers S_OK even then,
    // so the kept position of 500 is what reveals the move that was not made.
    const struct {
        const char* firmware;
        bool notReady;
        Strings move, calibrate;
        double kept;
    } cases[] = {
        {"11", false, {"2C 02 00 14 01"}, {"23 02"}, 510.4},
        {"12", false, {"3F", "2C 02 00 14 01"}, {"3F", "23 02"}, 510.4},
        {"12", true, {"3F"}, {"3F"}, 500.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + (c.notReady ? " not ready" : ""));
        connect();
        persona_->SetFirmware(c.firmware);
        ASSERT_TRUE(controller_->IsHardwarePresent());
        attach(qvDevClassMono, qvDevTypeMono, 0, u"Emission 1");
        auto move = [&](double nm) {
            return run(qv_std_mono_move_abs_position,
                       {{qv_pid_device_number, int32_t{0}}, {qv_pid_mono_abs_position, nm}});
        };
        // This move must succeed before the hub is told to answer otherwise, as it stores the 500
        // that the last row expects to find unchanged.
        ASSERT_EQ(move(500.0), S_OK);
        if (c.notReady) persona_->SetReadyAnswer('!');
        EXPECT_EQ(sent([&] { ASSERT_EQ(move(510.4), S_OK); }), c.move);
        EXPECT_NEAR(controller_->MonoPosition(0), c.kept, 1e-4);
        // CalibrateAxis, unlike the move command, returns whether the question was answered as
        // expected.
        EXPECT_EQ(sent([&] { EXPECT_EQ(controller_->CalibrateAxis(2), !c.notReady); }),
                  c.calibrate);
        controller_.reset();
    }
    connect();
    // The digits have to be set before detection, since the search frame takes its longer form
    // with two count bytes only from 2.0 on.
    persona_->SetFirmware("20");
    ASSERT_TRUE(controller_->IsHardwarePresent());
    persona_->AddDevice(0x40, 0x00);
    const Strings search = sent([&] { EXPECT_TRUE(controller_->HomeSearch(0x40, 400, true, 0, 1)); });
    // 0.75 x 400 = 300 steps; the back-off, the check, then the search that finds home.
    ASSERT_GE(search.size(), 4u);
    // 300 is 01 2C in two bytes, high byte first. The back-off that follows is 100 steps (64). The
    // frame at index 2 is the check and is not compared.
    EXPECT_EQ(search[0], "34 40 01 2C");
    EXPECT_EQ(search[1], "35 40 00 64 03");
    EXPECT_EQ(search[3], "34 40 01 2C");
}

// A move whose step count the frame's two bytes cannot hold is refused: it
// sends nothing and keeps the stored position (before, a target of 10^12 nm
// came out as 0 steps, "done", and was stored).
TEST_F(HubTest, MovesBeyondTheFramesStepCountAreRefused) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    attach(qvDevClassMono, qvDevTypeMono, 0, u"Emission 1");
    auto polarizer = attach(qvDevClassAccessory, qvDevTypePolarizer, 1);
    polarizer->Set(qvDevConfigPolStepsPerRev, Variant(int32_t{400}));
    polarizer->Set(qvDevConfigPolBacklashSteps, Variant(int32_t{10}));
    auto mono = [&](double nm) {
        return run(qv_std_mono_move_abs_position,
                   {{qv_pid_device_number, int32_t{0}}, {qv_pid_mono_abs_position, nm}});
    };
    ASSERT_EQ(mono(500.0), S_OK);
    // The limit applies to the distance, not the target: from 500 to 40500 is 40000 x 2 = 80000
    // steps, more than the 65535 that two bytes hold.
    for (double nm : {1e12, -1e12, 40500.0})
        EXPECT_TRUE(sent([&] { ASSERT_EQ(mono(nm), S_OK); }).empty()) << nm;
    EXPECT_NEAR(controller_->MonoPosition(0), 500.0, 1e-9);
    // The largest even count goes through: 33267 - 500 = 32767, times 2 gives 65534 (FF FE). That
    // it comes out right also shows that the refused moves left the start at 500.
    EXPECT_EQ(sent([&] { mono(33267.0); }), (Strings{"3F", "2C 02 FF FE 01"}));  // 65534 steps still go
    // This ordinary move stores 90, which the two refused moves below must leave in place.
    ASSERT_EQ(run(qv_std_move_polarizer, {{qv_pid_index_device_number, int32_t{1}},
                                          {qv_pid_index_device_position, 90.0}}), S_OK);
    EXPECT_TRUE(sent([&] {
                    ASSERT_EQ(run(qv_std_move_polarizer, {{qv_pid_index_device_number, int32_t{1}},
                                                          {qv_pid_index_device_position, 1e12}}),
                              S_OK);
                }).empty());
    // A negative backlash cannot go out as the upward return's two bytes.
    polarizer->Set(qvDevConfigPolBacklashSteps, Variant(int32_t{-5}));
    EXPECT_TRUE(sent([&] {
                    ASSERT_EQ(run(qv_std_move_polarizer, {{qv_pid_index_device_number, int32_t{1}},
                                                          {qv_pid_index_device_position, 45.0}}),
                              S_OK);
                }).empty());
    // The stored 90 is asked for only after both refusals, the target too far away and the
    // negative backlash, so it covers them together.
    ASSERT_EQ(run(qv_std_read_polarizer, {{qv_pid_index_device_number, int32_t{1}}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_index_device_position), 90.0);
}

// A stirrer behind the external port: nothing is sent while the port's check
// fails, the check runs again until one passes and never after; a stirrer
// number that is no integer is refused before anything is sent.
TEST_F(HubTest, StirrersWaitForTheExternalPortAndRefuseANumberThatIsNoInteger) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    auto stirrer = attach(qvDevClassAccessory, qvDevTypeStirrer, 0);
    stirrer->Set(qvDevConfigStirrerExternalAddress, Variant(int32_t{0x50}));
    const Params start = {{qv_pid_device_number, int32_t{0}}, {qv_pid_stirrer_number, 2.0}};
    // With nothing at address 50 the check ends after three frames. The configuration query 4B is
    // added only when the device answers.
    const Strings check = {"32 01", "3B 50", "32 00"};
    EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_stirrer_start, start), S_OK); }), check);
    // While the port is not validated the speed reads 1, a value the hub did not supply. This
    // differs from the 0 given when a validated hub stays silent.
    ASSERT_EQ(run(qv_std_stirrer_get_speed, {{qv_pid_device_number, int32_t{0}}}), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_stirrer_speed), 1.0);  // no reply read
    // The device appears only now, so the next command repeats the check, passes it and can send
    // its own frame in the same call.
    persona_->AddDevice(0x50, 0x00);
    Strings first = check;
    first.insert(first.end(), {"4B", "45 02"});
    EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_stirrer_start, start), S_OK); }), first);
    // No check precedes the frame any more, and the number -1 again gives the form without a
    // number byte.
    EXPECT_EQ(sent([&] {
                  EXPECT_EQ(run(qv_std_stirrer_stop, {{qv_pid_device_number, int32_t{0}},
                                                      {qv_pid_stirrer_number, -1.0}}),
                            S_OK);
              }),
              Strings{"41"});
    // 3e9 lies above 2147483647 and -1e300 far below the smallest 32-bit integer, so neither can
    // be converted, and a NaN has no integer value at all. The refusal has to come before the
    // conversion.
    for (double number : {std::nan(""), 3e9, -1e300}) {
        EXPECT_TRUE(sent([&] {
                        EXPECT_EQ(run(qv_std_stirrer_start, {{qv_pid_device_number, int32_t{0}},
                                                             {qv_pid_stirrer_number, number}}),
                                  E_INVALIDARG);
                    }).empty())
            << number;
    }
}

// The external port's configuration bits: 0 validates the port for good;
// 1 to 3 name an application the hub does not have, shown in a box, and any
// other value is refused silently; a refused port sends no stirrer frame,
// answers S_OK and is checked again by the next command.
TEST_F(HubTest, TheExternalPortsConfigurationBitsDecideWhetherItIsValidated) {
    connect();
    persona_->AddDevice(0x50, 0x00);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    auto stirrer = attach(qvDevClassAccessory, qvDevTypeStirrer, 0);
    stirrer->Set(qvDevConfigStirrerExternalAddress, Variant(int32_t{0x50}));
    const Params speed = {{qv_pid_device_number, int32_t{0}}, {qv_pid_stirrer_speed, int32_t{9}}};
    const Strings check = {"32 01", "3B 50", "32 00", "4B"};
    // The rows walk over both edges of the range that shows a box: 1 to 3 are inside it, and 4 and
    // FF are outside.
    const struct {
        uint8_t bits;
        bool shown;
    } refused[] = {{1, true}, {2, true}, {3, true}, {4, false}, {0xFF, false}};
    for (const auto& c : refused) {
        SCOPED_TRACE(int(c.bits));
        persona_->SetExternalConfig(c.bits);
        // The prompt log is shared by all rows, so it is cleared here to count only the boxes of
        // this row.
        QVHeadlessErrorPrompt().ClearLog();
        // The list ends with the configuration query 4B and has no "43 09", so the speed was not
        // sent even though the command answers S_OK.
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_stirrer_set_speed, speed), S_OK); }), check)
            << "checked again, no stirrer frame";
        const std::vector<QVPromptRequest> shown = QVHeadlessErrorPrompt().Asked();
        ASSERT_EQ(shown.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(shown[0].text, u"The configuration bits on external port (sample turret) indicate an "
                                     u"unimplemented application!");
            EXPECT_EQ(shown[0].boxType, static_cast<uint32_t>(MB_OK));
        }
    }
    persona_->SetExternalConfig(0);
    Strings passed = check;
    passed.push_back("43 09");
    EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_stirrer_set_speed, speed), S_OK); }), passed);
    // Bits that would have been refused before no longer matter. The validation is remembered by
    // the controller and is not derived from the hub again.
    persona_->SetExternalConfig(2);
    EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_stirrer_set_speed, speed), S_OK); }), Strings{"43 09"})
        << "a validated port is not checked again";
}

// The range check stands apart from attachment. No accessory is attached here, yet a number past
// the table gives E_INVALIDARG, while the in-range focus mount 4 gives S_OK. Number 3 is already
// too high for a shutter or a polarizer.
TEST_F(HubTest, DeviceNumbersOutsideTheTablesAreRefused) {
    connect();
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;
        int32_t number;
    } cases[] = {
        {qv_std_acc_shutter_open, qv_pid_device_number, 3},
        {qv_std_mono_read_position, qv_pid_device_number, -1},
        {qv_std_read_polarizer, qv_pid_index_device_number, 3},
        {qv_std_read_focus, qv_pid_index_device_number, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.cmd, {{c.id, c.number}}), E_INVALIDARG) << c.cmd;
    EXPECT_EQ(run(qv_std_read_focus, {{qv_pid_index_device_number, int32_t{4}}}), S_OK);
}

// Covers both ends of the search: home found after a few passes, and home never found. The second
// must return false after a bounded number of passes and not keep searching.
TEST_F(HubTest, AnExternalHomeSearchEndsAtItsPassBound) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    persona_->AddDevice(0x40, 0x00);
    auto changer = attach(qvDevClassAccessory, qvDevTypeSC, 0);
    changer->Set(qvDevConfigSCIsExternal, Variant(true));
    changer->Set(qvDevConfigSCExternalAddress, Variant(int32_t{0x40}));
    changer->Set(qvDevConfigSCStepsPerRev, Variant(int32_t{400}));
    changer->Set(qvDevConfigSCExternalCalOffset, Variant(int32_t{0}));
    changer->Set(qvDevConfigSCExternalDirection, Variant(int32_t{1}));
    // Two further passes are needed before the hub reports home, which stays within the bound.
    persona_->SetHomeAfter(2);
    ASSERT_EQ(run(qv_std_SC_calibrate, {{qv_pid_index_device_number, int32_t{0}}}), S_OK);
    EXPECT_DOUBLE_EQ(controller_->SampleChangerPosition(), 1.0);
    EXPECT_EQ(changer->saves, 1);
    // 21 is the value a release leaves in a register that started at 0. The changer is let go once
    // the calibration is over.
    EXPECT_EQ(persona_->Register(0x40), 0x21);  // released
    // From here on the hub never reports home. HomeSearch is called directly so that its false
    // result can be seen.
    persona_->SetHomeAfter(-1);
    EXPECT_TRUE(controller_->HomeSearch(0x40, 400, true, 0, 1) == false);
    EXPECT_TRUE(controller_->Traces().Contains("No home after"));
}

// An external changer's calibration: the first search, then back-off and
// search until home answers (the step between them in the direction its
// configuration gives), then the step by its calibration offset, whose sign
// decides the direction written back; without an offset the direction is 1.
TEST_F(HubTest, AnExternalCalibrationFindsHomeThenStepsByItsOffset) {
    // A positive offset of 50 is a final move of 50 (32) with step byte 03 and writes direction 0.
    // An offset of -50 has the same count with step byte 02 and writes 1. The configured direction
    // affects only the 200-step move between the passes, in the column for the search's step byte.
    const struct {
        int32_t direction, offset;
        const char* step;  // the search's step byte
        const char* last;  // the offset frame, or none
        int32_t written;
    } cases[] = {
        {1, 50, "03", "35 40 00 32 03", 0},
        {0, -50, "02", "35 40 00 32 02", 1},
        {1, 0, "03", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        connect();
        // From this version on the search frames carry their step count, so the counts 300 and 200
        // can be compared.
        persona_->SetFirmware("20");
        ASSERT_TRUE(controller_->IsHardwarePresent());
        persona_->AddDevice(0x40, 0x00);
        auto changer = attach(qvDevClassAccessory, qvDevTypeSC, 0);
        changer->Set(qvDevConfigSCIsExternal, Variant(true));
        changer->Set(qvDevConfigSCExternalAddress, Variant(int32_t{0x40}));
        changer->Set(qvDevConfigSCStepsPerRev, Variant(int32_t{400}));
        changer->Set(qvDevConfigSCExternalCalOffset, Variant(c.offset));
        changer->Set(qvDevConfigSCExternalDirection, Variant(c.direction));
        persona_->SetHomeAfter(1);  // the second search after a back-off finds home
        const Strings frames = sent([&] {
            ASSERT_EQ(run(qv_std_SC_calibrate, {{qv_pid_index_device_number, int32_t{0}}}), S_OK);
        });
        // Only searches (34) and step moves (35) are kept. Port switching, register access and
        // checks would otherwise have to be listed between them.
        Strings moves;
        for (const auto& f : frames)
            if (f.substr(0, 2) == "34" || f.substr(0, 2) == "35") moves.push_back(f);
        // 0.75 x 400 = 300 (01 2C) steps, then 300 - 100 = 200 (00 C8).
        Strings expected{"34 40 01 2C", "35 40 00 64 03", "34 40 01 2C",
                         std::string("35 40 00 C8 ") + c.step, "34 40 00 C8", "35 40 00 64 03",
                         "34 40 00 C8"};
        if (c.last) expected.push_back(c.last);
        EXPECT_EQ(moves, expected);
        // The search range ends at the first search frame, so a "3C" sent later does not count.
        const auto search = std::find(frames.begin(), frames.end(), "34 40 01 2C");
        EXPECT_EQ(std::find(frames.begin(), search, "3C") != search, c.direction == 0)
            << "the hub is asked before the search for direction 0 only";
        EXPECT_DOUBLE_EQ(controller_->SampleChangerPosition(), 1.0);
        // A start value that is no direction keeps a failed conversion from passing as 0 or 1.
        int32_t written = -1;
        changer->Get(qvDevConfigSCExternalDirection).toInt32(&written);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(changer->saves, 1);
        EXPECT_EQ(persona_->Register(0x40), 0x21);  // released
        controller_.reset();
    }
}

// A polarizer, sample changer or focus mount that is not attached has no
// steps to move by: its commands send nothing and store no position.
TEST_F(HubTest, MovesOfAPartThatIsNotAttachedSendNothingAndKeepThePosition) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    const struct {
        qvStdCmdSet cmd;
        int32_t position;
    } cases[] = {{qv_std_move_polarizer, 45},     {qv_std_move_samplechanger, 1},
                 {qv_std_SC_calibrate, 0},        {qv_std_move_focus, 30},
                 {qv_std_calibrate_focus, 0}};
    // Polarizer positions are passed as double and the others as integers. The two calibrations,
    // marked by position 0, get no position parameter at all.
    for (const auto& c : cases) {
        Params params = {{qv_pid_index_device_number, int32_t{1}}};
        if (c.cmd == qv_std_move_polarizer)
            params.push_back({qv_pid_index_device_position, double(c.position)});
        else if (c.position)
            params.push_back({qv_pid_index_device_position, c.position});
        EXPECT_TRUE(sent([&] { ASSERT_EQ(run(c.cmd, params), S_OK); }).empty()) << c.cmd;
    }
    // These are the positions a new controller starts with: 0 for polarizer and focus mount, 3 for
    // the changer. The refused commands must not have touched them.
    EXPECT_DOUBLE_EQ(controller_->PolarizerPosition(1), 0.0);
    EXPECT_DOUBLE_EQ(controller_->SampleChangerPosition(), 3.0);
    EXPECT_EQ(controller_->FocusPosition(1), 0);
    EXPECT_TRUE(controller_->Traces().Contains("No polarizer attached as device 1"));
    EXPECT_TRUE(controller_->Traces().Contains("No focus mount attached as device 1"));
}

// Enabling a monochromator or setting its shutter goes to the hub only for a
// monochromator that is attached; without one nothing is sent and the shutter
// keeps its mode.
TEST_F(HubTest, AMonochromatorsEnableAndShutterActOnlyWhenItIsAttached) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    // Reads the shutter mode back through the command interface. In this test 2 is the mode before
    // any shutter command took effect and 0 the mode after closing.
    auto shutterMode = [&](int32_t device) {
        EXPECT_EQ(run(qv_std_acc_get_shutter_position, {{qv_pid_device_number, device}}), S_OK);
        int32_t mode = -1;
        output(qv_pid_index_device_position).toInt32(&mode);
        return mode;
    };
    // Both devices are within the table but not attached, so the commands answer S_OK and the
    // refusal shows only in the missing frames, the unchanged mode and the trace.
    for (int32_t device : {0, 2}) {
        EXPECT_TRUE(sent([&] {
                        ASSERT_EQ(run(qv_std_mono_enable, {{qv_pid_device_number, device},
                                                           {qv_pid_mono_enabled, int32_t{1}}}),
                                  S_OK);
                        for (auto cmd : {qv_std_acc_shutter_open, qv_std_acc_shutter_close})
                            ASSERT_EQ(run(cmd, {{qv_pid_device_number, device}}), S_OK);
                    }).empty())
            << device;
        EXPECT_EQ(shutterMode(device), 2) << device;
    }
    EXPECT_EQ(persona_->Register(0x76), 0x00);
    EXPECT_TRUE(controller_->Traces().Contains("No monochromator attached as device 2"));

    attach(qvDevClassMono, qvDevTypeMono, 2, u"Emission 1");
    const Strings frames = sent([&] {
        ASSERT_EQ(run(qv_std_mono_enable,
                      {{qv_pid_device_number, int32_t{2}}, {qv_pid_mono_enabled, int32_t{1}}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_acc_shutter_close, {{qv_pid_device_number, int32_t{2}}}), S_OK);
    });
    // Enabling reaches a register and closing the shutter goes out as a frame of its own, which is
    // why only the last frame is compared.
    EXPECT_EQ(persona_->Register(0x74), 0x11);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "26 02 03");
    EXPECT_EQ(shutterMode(2), 0);
    // Closing the shutter of device 2 must not change the mode of its neighbour.
    EXPECT_EQ(shutterMode(0), 2);
}

// An external changer's home search whose counts or final offset its frames'
// two bytes cannot carry (too few or too many steps per revolution, a large
// offset) is refused before anything moves: position and configuration stay.
TEST_F(HubTest, AnExternalHomeSearchBeyondTheFramesCountsIsRefused) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    persona_->AddDevice(0x40, 0x00);
    auto changer = attach(qvDevClassAccessory, qvDevTypeSC, 0);
    changer->Set(qvDevConfigSCIsExternal, Variant(true));
    changer->Set(qvDevConfigSCExternalAddress, Variant(int32_t{0x40}));
    changer->Set(qvDevConfigSCExternalDirection, Variant(int32_t{1}));
    // Needed for the last calibration of this test, which really searches and has to find home.
    persona_->SetHomeAfter(2);
    // The first search takes three quarters of a revolution and the later ones 100 steps less: 100
    // gives 75 and then -25, 200000 gives 150000, and -400 is negative from the start. The offsets
    // fail on their size, where the smallest 32-bit integer has no positive counterpart. It is
    // written as a subtraction because its digits alone do not fit an int.
    const struct {
        int32_t stepsPerRev, offset;
    } cases[] = {{100, 0}, {200000, 0}, {-400, 0}, {400, 70000}, {400, -2147483647 - 1}};
    for (const auto& c : cases) {
        changer->Set(qvDevConfigSCStepsPerRev, Variant(c.stepsPerRev));
        changer->Set(qvDevConfigSCExternalCalOffset, Variant(c.offset));
        const Strings frames = sent([&] {
            ASSERT_EQ(run(qv_std_SC_calibrate, {{qv_pid_index_device_number, int32_t{0}}}), S_OK);
        });
        // Other frames may still be sent, so the test forbids only the two kinds that move the
        // changer.
        for (const auto& frame : frames) {
            EXPECT_NE(frame.substr(0, 2), "34") << c.stepsPerRev << " " << c.offset;
            EXPECT_NE(frame.substr(0, 2), "35") << c.stepsPerRev << " " << c.offset;
        }
        EXPECT_DOUBLE_EQ(controller_->SampleChangerPosition(), 3.0);
        EXPECT_EQ(changer->saves, 0);
    }
    changer->Set(qvDevConfigSCStepsPerRev, Variant(int32_t{400}));
    // 65535 is FF FF, the most two bytes hold. The sign is not part of the count, as it only
    // selects the direction.
    changer->Set(qvDevConfigSCExternalCalOffset, Variant(int32_t{-65535}));
    ASSERT_EQ(run(qv_std_SC_calibrate, {{qv_pid_index_device_number, int32_t{0}}}), S_OK);
    EXPECT_DOUBLE_EQ(controller_->SampleChangerPosition(), 1.0);  // the largest offset still goes
}

// Focus and sample changer moves whose step count the frame's two bytes
// cannot hold (a large step count in the device's configuration, a percent
// far out of range) send nothing and keep the stored position.
TEST_F(HubTest, FocusAndChangerMovesBeyondTheFramesStepCountAreRefused) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    auto focus = attach(qvDevClassAccessory, qvDevTypeFocusMount, 1);
    focus->Set(qvDevConfigFocusMaxSteps, Variant(int32_t{100000}));
    focus->Set(qvDevConfigFocusAddress, Variant(int32_t{0x48}));
    auto moveFocus = [&](int32_t percent) {
        return run(qv_std_move_focus, {{qv_pid_index_device_number, int32_t{1}},
                                       {qv_pid_index_device_position, percent}});
    };
    // The position is a percentage of the configured maximum: 100 percent of 100000 steps is too
    // many for two bytes. The extreme percentages also check that the multiplication does not wrap
    // round to a count that would fit.
    for (int32_t percent : {100, 2147483647, -2147483647 - 1}) {
        const Strings frames = sent([&] { ASSERT_EQ(moveFocus(percent), S_OK); });
        for (const auto& frame : frames) EXPECT_NE(frame.substr(0, 2), "35") << percent;
        EXPECT_EQ(controller_->FocusPosition(1), 0) << percent;
    }
    const Strings frames = sent([&] { ASSERT_EQ(moveFocus(50), S_OK); });  // 50000 steps still go
    ASSERT_FALSE(frames.empty());
    // 50 percent is 50000 steps, C3 50 in two bytes, sent to the configured address 48.
    EXPECT_EQ(frames.front(), "35 48 C3 50 00");
    EXPECT_EQ(controller_->FocusPosition(1), 50);

    auto changer = attach(qvDevClassAccessory, qvDevTypeSC, 0);
    changer->Set(qvDevConfigSCIsExternal, Variant(false));
    // From 3 to 1 is half a revolution, here 100000 steps before the backlash is added, so the
    // move is refused.
    changer->Set(qvDevConfigSCStepsPerRev, Variant(int32_t{200000}));
    changer->Set(qvDevConfigSCBacklashSteps, Variant(int32_t{8}));
    EXPECT_TRUE(sent([&] {
                    ASSERT_EQ(run(qv_std_move_samplechanger,
                                  {{qv_pid_index_device_number, int32_t{0}},
                                   {qv_pid_index_device_position, int32_t{1}}}),
                              S_OK);
                }).empty());
    EXPECT_DOUBLE_EQ(controller_->SampleChangerPosition(), 3.0);
    EXPECT_EQ(changer->saves, 0);
}

// An external changer moves with "5" frames to its address and is released
// afterwards; the direction goes back into its configuration. A focus
// mount's calibration runs two home searches, each of which puts it at 0.
TEST_F(HubTest, AnExternalChangerAndAFocusMountMoveOverTheExternalPort) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    persona_->AddDevice(0x40, 0x00);
    auto changer = attach(qvDevClassAccessory, qvDevTypeSC, 0);
    changer->Set(qvDevConfigSCIsExternal, Variant(true));
    changer->Set(qvDevConfigSCExternalAddress, Variant(int32_t{0x40}));
    changer->Set(qvDevConfigSCStepsPerRev, Variant(int32_t{400}));
    changer->Set(qvDevConfigSCBacklashSteps, Variant(int32_t{6}));
    changer->Set(qvDevConfigSCExternalDirection, Variant(int32_t{0}));
    // From 3 to 2: 100 + 6 steps backward (3), then the 6 forward (2).
    const Strings frames = sent([&] {
        ASSERT_EQ(run(qv_std_move_samplechanger, {{qv_pid_index_device_number, int32_t{0}},
                                                  {qv_pid_index_device_position, int32_t{2}}}),
                  S_OK);
    });
    const Strings moves = [&] {
        // The register and port frames around the moves are left out, so the comparison covers the
        // order and the counts of the two steps alone.
        Strings out;
        for (const auto& f : frames)
            if (f.substr(0, 2) == "35") out.push_back(f);
        return out;
    }();
    EXPECT_EQ(moves, (Strings{"35 40 00 6A 03", "35 40 00 06 02"}));
    EXPECT_DOUBLE_EQ(controller_->SampleChangerPosition(), 2.0);
    EXPECT_EQ(persona_->Register(0x40), 0x21);  // released
    int32_t direction = -1;
    changer->Get(qvDevConfigSCExternalDirection).toInt32(&direction);
    // The configuration began with direction 0, so 1 can only come from the write after the move.
    EXPECT_EQ(direction, 1);
    EXPECT_EQ(changer->saves, 1);

    auto focus = attach(qvDevClassAccessory, qvDevTypeFocusMount, 2);
    focus->Set(qvDevConfigFocusMaxSteps, Variant(int32_t{1000}));
    // The focus mount uses the address the changer had, which works because the changer released
    // it after its move.
    focus->Set(qvDevConfigFocusAddress, Variant(int32_t{0x40}));
    ASSERT_EQ(run(qv_std_move_focus, {{qv_pid_index_device_number, int32_t{2}},
                                      {qv_pid_index_device_position, int32_t{30}}}),
              S_OK);
    EXPECT_EQ(controller_->FocusPosition(2), 30);
    const Strings calibration = sent([&] {
        ASSERT_EQ(run(qv_std_calibrate_focus, {{qv_pid_index_device_number, int32_t{2}}}), S_OK);
    });
    // With firmware 1.2 the search frame has no count bytes, so it is the bare "34 40" and can be
    // counted by equality.
    EXPECT_EQ(std::count(calibration.begin(), calibration.end(), "34 40"), 2);
    EXPECT_EQ(controller_->FocusPosition(2), 0);
    bool done = false;
    ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK);
    output(qv_pid_mono_busy_status).toBool(&done);
    EXPECT_TRUE(done);
}

// While a move waits for the hub's answer the all-done check says "not
// done", for each of the four kinds of move; once it answered, "done".
TEST_F(HubTest, TheAllDoneCheckIsFalseWhileAnyMoveWaitsForTheHub) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    persona_->AddDevice(0x40, 0x00);
    attach(qvDevClassMono, qvDevTypeMono, 0, u"Emission 1");
    auto polarizer = attach(qvDevClassAccessory, qvDevTypePolarizer, 1);
    polarizer->Set(qvDevConfigPolStepsPerRev, Variant(int32_t{400}));
    // Without a backlash this move and the changer's below need no second, correcting step.
    polarizer->Set(qvDevConfigPolBacklashSteps, Variant(int32_t{0}));
    auto changer = attach(qvDevClassAccessory, qvDevTypeSC, 0);
    changer->Set(qvDevConfigSCIsExternal, Variant(false));
    changer->Set(qvDevConfigSCStepsPerRev, Variant(int32_t{200}));
    changer->Set(qvDevConfigSCBacklashSteps, Variant(int32_t{0}));
    auto focus = attach(qvDevClassAccessory, qvDevTypeFocusMount, 2);
    focus->Set(qvDevConfigFocusMaxSteps, Variant(int32_t{1000}));
    focus->Set(qvDevConfigFocusAddress, Variant(int32_t{0x40}));
    // The all-done answer, asked on the hub's side while its reply goes out.
    auto allDone = [&] {
        auto in = kestrola::com::makeObject<CQVParameterList>();
        auto out = kestrola::com::makeObject<CQVParameterList>();
        EXPECT_EQ(controller_->PostCommandEx(qv_std_moves_all_done_check, in.get(), out.get()),
                  S_OK);
        Variant value;
        out->GetParameterById(qv_pid_mono_busy_status, value.put());
        bool done = false;
        value.toBool(&done);
        return done;
    };
    struct Case {
        const char* name;
        qvStdCmdSet cmd;
        Params params;
    } cases[] = {
        {"monochromator", qv_std_mono_move_abs_position,
         {{qv_pid_device_number, int32_t{0}}, {qv_pid_mono_abs_position, 510.0}}},
        {"polarizer", qv_std_move_polarizer,
         {{qv_pid_index_device_number, int32_t{1}}, {qv_pid_index_device_position, 45.0}}},
        {"sample changer", qv_std_move_samplechanger,
         {{qv_pid_index_device_number, int32_t{0}}, {qv_pid_index_device_position, int32_t{2}}}},
        {"focus mount", qv_std_move_focus,
         {{qv_pid_index_device_number, int32_t{2}}, {qv_pid_index_device_position, int32_t{30}}}},
    };
    for (const Case& c : cases) {
        // The counters are atomic because the callback raises them on the hub's side while run is
        // waiting for the reply.
        std::atomic<int> asked{0}, busy{0};
        // The callback is set for one reply only, so it is set again for each kind of move.
        persona_->DribbleNextReply([&] {
            ++asked;
            if (!allDone()) ++busy;
        });
        ASSERT_EQ(run(c.cmd, c.params), S_OK) << c.name;
        // Without this check the comparison below would also hold if the callback had never run,
        // with 0 equal to 0.
        EXPECT_GT(asked.load(), 0) << c.name;
        EXPECT_EQ(busy.load(), asked.load()) << c.name;
        EXPECT_TRUE(allDone()) << c.name;
    }
}

// A controller is created for a port only if a hub answers there. The same context gives a
// controller while the hub replies and a null pointer once it is silent.
TEST_F(HubTest, OnlyAnAnsweringHubIsKept) {
    // The catalog is global, so it is emptied before the registration and again at the end, to
    // keep these entries out of other tests.
    QVResetControllerCatalogForTests();
    QVRegisterFluorescenceControllers();
    connect();
    const qvstream stream = streamOn(port_.get());
    const std::string connection = "SERIAL:COM7";
    // The context only refers to the port under test. Its stream and connection text stay in place
    // for both attempts, so the silence is the only difference between them.
    const QVControllerContext context{stream, qvCTHub, 0, connection};
    bool registered = false;
    EXPECT_NE(QVCreateFixedController(context, &registered), nullptr);
    persona_->goSilent();
    EXPECT_EQ(QVCreateFixedController(context, &registered), nullptr);
    QVResetControllerCatalogForTests();
}

}  // namespace
}  // namespace qvhardware_outside_testing
