/*
 * Drives a CQVOrdavex2Ctrlr through its commands against a scripted serial persona and checks
 * three things: the lines sent, the parameters handed back and the values stored in the caller's
 * data object. The fixture connects before each test body. From there a test scripts replies or
 * refusals on persona_, issues commands with run, and wraps them in sent where the exact text on
 * the wire matters. Tests that need a detector attach a StandInScd and then run the init command,
 * which reads its gains. Scan tests follow a fixed order: trigger or timing settings, operating
 * mode, ready, and, where points are read, start, status and data.
 */
#include <gtest/gtest.h>

#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/boards/ordavex2_controller.h"
#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/testing/not_implemented_scd.h"
#include "hardware/testing/outside/acq_controller_persona.h"
#include "platform/com/object.h"
#include "platform/com/safe_array.h"

namespace qvhardware_mono_testing {
namespace {

using kestrola::hw::testing::AcqControllerPersona;
using Strings = std::vector<std::string>;

// A single-channel detector as the controller sees it: its gains, its
// channel on the controller and its detector type; the rest is not used.
class StandInScd final : public kestrola::com::Object<kestrola::hw::testing::NotImplementedScd> {
public:
    // The pairs are token and name, kept in the order given. A token is not a position: with {0,
    // Low} and {3, High} the enumeration yields tokens 0, 3 and then -1.
    StandInScd(int16_t channel, int32_t type, std::vector<std::pair<int32_t, std::u16string>> gains)
        : m_nChannel(channel), m_nType(type), m_Gains(std::move(gains)) {}

    HRESULT get_DeviceClass(qvDeviceClass* value) override {
        *value = qvDevClassDetector;
        return S_OK;
    }
    HRESULT get_DeviceType(qvDeviceType* value) override {
        *value = qvDevTypeSCD;
        return S_OK;
    }
    // The 16-bit channel is widened to int32_t so that the variant carries a 32-bit integer, the
    // same width GetDeviceConfigProperty answers with.
    HRESULT get_ControllerChannelIndex(VARIANT* value) override {
        const Variant number{int32_t(m_nChannel)};
        return kestrola::com::VariantCopy(value, &number);
    }
    // Two properties are answered and any other fails with E_INVALIDARG, leaving the caller's
    // variant untouched. The device number is the channel again, so this method, get_ChannelNumber
    // and get_ControllerChannelIndex all agree on one number whichever of them is asked.
    HRESULT GetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT* value) override {
        if (property != qvDevConfigDetectorSCDType && property != qvDevConfigDeviceNum)
            return E_INVALIDARG;
        const Variant answer{property == qvDevConfigDeviceNum ? int32_t(m_nChannel) : m_nType};
        return kestrola::com::VariantCopy(value, &answer);
    }
    HRESULT GetConverterReference(IQVConverter** out) override { return m_pConverter.copyTo(out); }
    HRESULT get_ChannelNumber(int16_t* value) override {
        *value = m_nChannel;
        return S_OK;
    }
    // The gains in their order, then a token of -1.
    HRESULT GetFirstGain(BSTR* name, int32_t* token) override {
        // Rewinds the shared cursor and lets GetNextGain do the work, so an empty list gives the
        // end token on the very first call.
        m_nNext = 0;
        return GetNextGain(name, token);
    }
    // The end of the list is not an error: the result is S_OK with a null name and token -1, so a
    // caller has to test the token and not the HRESULT. By COM convention the returned name
    // belongs to the caller. The cursor moves only after both name and token were taken from the
    // same entry, and stays put once the end is reached.
    HRESULT GetNextGain(BSTR* name, int32_t* token) override {
        if (m_nNext >= m_Gains.size()) {
            *name = nullptr;
            *token = -1;
            return S_OK;
        }
        *name = kestrola::com::allocBstr(m_Gains[m_nNext].second);
        *token = m_Gains[m_nNext++].first;
        return S_OK;
    }

private:
    int16_t m_nChannel;
    int32_t m_nType;
    std::vector<std::pair<int32_t, std::u16string>> m_Gains;
    // One cursor serves the whole object, so two enumerations running at once would disturb each
    // other.
    size_t m_nNext = 0;
    ComPtr<IQVConverter> m_pConverter =
        kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
};

// Binds the shared serial fixture to this controller and its persona. The base SetUp has to run
// before connect, and a test that needs a fresh start calls connect again itself.
class Ordavex2Test : public SerialMonoTest<CQVOrdavex2Ctrlr, AcqControllerPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
    }
};

TEST_F(Ordavex2Test, ThePxn2IdentitySelectsTheSecondGenerationController) {
    // The catalog is process-wide state. Resetting it first means the match can only come from the
    // registration that follows, and resetting it at the end keeps that registration from reaching
    // later tests.
    QVResetControllerCatalogForTests();
    QVRegisterFluorescenceControllers();
    auto made = MadeForReply("zPXN2 1.3", port_.get());
    ASSERT_NE(made, nullptr);
    // The factory's result is checked by its dynamic type, because another controller accepting
    // the same identity reply would also give a non-null pointer.
    EXPECT_NE(dynamic_cast<CQVOrdavex2Ctrlr*>(made.get()), nullptr);
    QVResetControllerCatalogForTests();
}

TEST_F(Ordavex2Test, TheBiasAlwaysGoesToChannelZero) {
    // ASSERT macros return from the enclosing void function, here only the lambda. The outer
    // comparison of sent lines therefore still runs after a failed command.
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_bias_set, {{qv_pid_bias_channel, Variant(int32_t(2))},
                                                  {qv_pid_bias_level, Variant(int32_t(900))}}),
                            S_OK);
              }),
              (Strings{"U0,900"}));
    // The channel is also written back into the caller's own parameters: 2 went in and 0 is read
    // afterwards.
    EXPECT_EQ(QVParamLong(in_.get(), qv_pid_bias_channel, -1), 0);
    // The shutter command succeeds without putting anything on the line.
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_set_shutter), S_OK); }), Strings{});
}

// The bias read asks channel 0 whatever the caller named and hands out the
// level read; a bias or trigger line the controller refuses is only traced:
// the command still answers 0.
TEST_F(Ordavex2Test, TheBiasReadAsksChannelZeroAndARefusedConfirmationIsOnlyTraced) {
    persona_->SetReply("V", "750\r");
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_bias_read, {{qv_pid_bias_channel, Variant(int32_t(3))}}), S_OK); }),
              (Strings{"V0"}));
    EXPECT_EQ(QVParamLong(in_.get(), qv_pid_bias_channel, -1), 0);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_bias_level), 750.0);
    persona_->SetConfirm("U", 'b');
    persona_->SetConfirm("m", 'e');
    EXPECT_EQ(sent([&] {
                  EXPECT_EQ(run(qv_std_bias_set, {{qv_pid_bias_level, Variant(int32_t(10))}}), S_OK);
                  // Address 11 gives m2, the one address that the table in
                  // TriggersSetTheScanBlockAndTheOutputLines leaves out.
                  EXPECT_EQ(run(qv_std_enable_output_trigger,
                                {{qv_pid_trig_event_token, Variant(int32_t(qvTrigEventScanStart))},
                                 {qv_pid_trig_address_token, Variant(int32_t(11))}}),
                            S_OK);
              }),
              (Strings{"U0,10", "m2"}));
    // An output trigger for another event sends a lone line.
    persona_->SetConfirm("m", 'o');
    // Address 9 would give m0 for the scan start event, so the empty line here comes from the
    // event and not from the address.
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_enable_output_trigger,
                                {{qv_pid_trig_event_token, Variant(int32_t(qvTrigEventOnStart))},
                                 {qv_pid_trig_address_token, Variant(int32_t(9))}}),
                            S_OK);
              }),
              (Strings{""}));
}

// The input trigger's event gives the scan block's mode: "On Start" 1, per
// acquisition 3, any other 0 (the armed flag is only ever set).
TEST_F(Ordavex2Test, TheInputTriggersEventGivesTheBlocksMode) {
    EXPECT_FALSE(controller_->InputTriggerArmed());
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    // The order of the rows matters. Scan start comes first to show that it does not arm, and
    // again after "On Start" to show that the mode falls back to 0 while the flag stays true.
    const struct {
        int32_t event;
        std::string mode;
        bool armed;
    } cases[] = {{qvTrigEventScanStart, "0", false}, {qvTrigEventOnStart, "1", true}, {qvTrigEventScanStart, "0", true}};
    for (const auto& c : cases) {
        // Enabling the input trigger sends nothing by itself; its effect reaches the wire later,
        // in the block sent by the ready command.
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_enable_input_trigger, {{qv_pid_trig_event_token, Variant(c.event)}}), S_OK);
                  }),
                  Strings{})
            << c.event;
        EXPECT_EQ(controller_->InputTriggerArmed(), c.armed) << c.event;
        const Strings block = sent([&] { ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK); });
        ASSERT_EQ(block.size(), 1u);
        std::vector<std::string> fields;
        // Splits the block at its commas. For the last field find gives npos, substr then takes
        // the rest, and the loop condition ends the loop before the wrapped value of from is used.
        for (size_t from = 0, at = 0; at != std::string::npos; from = at + 1) {
            at = block[0].find(',', from);
            fields.push_back(block[0].substr(from, at == std::string::npos ? at : at - from));
        }
        // The count is asserted before field 17 is indexed, since a shorter block would be read
        // out of bounds. The first field still carries the leading command letter.
        ASSERT_EQ(fields.size(), 19u) << block[0];
        EXPECT_EQ(fields[17], c.mode) << c.event;
    }
}

TEST_F(Ordavex2Test, TriggersSetTheScanBlockAndTheOutputLines) {
    ASSERT_EQ(run(qv_std_enable_input_trigger,
                  {{qv_pid_trig_event_token, Variant(int32_t(qvTrigEventPerAcquisition))}}),
              S_OK);
    EXPECT_TRUE(controller_->InputTriggerArmed());
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    const Strings block =
        sent([&] { ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK); });
    ASSERT_EQ(block.size(), 1u);
    // The 3 in the last field but one is the per-acquisition mode, at index 17 when counted from
    // 0.
    EXPECT_EQ(block[0], "p3,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,1,3,0");

    // For scan start the digit is the address less 9, so 12 gives m3. Address 13 lies past that
    // range and sends an empty line, yet the command still answers S_OK.
    const struct {
        int32_t address;
        std::string text;
    } lines[] = {{9, "m0"}, {10, "m1"}, {12, "m3"}, {13, ""}};
    for (const auto& line : lines)
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_enable_output_trigger,
                                    {{qv_pid_trig_event_token, Variant(int32_t(qvTrigEventScanStart))},
                                     {qv_pid_trig_address_token, Variant(line.address)}}),
                                S_OK);
                  }),
                  (Strings{line.text}))
            << line.address;
}

TEST_F(Ordavex2Test, APhotomultiplierOnChannelZeroReadsInCountsPerSecond) {
    // The first row drops the sign and scales to a second: 40 * 1000 / 500 = 80. The next two
    // change only the channel or only the type and get the value back with its sign. The last has
    // an integration time of 0, which cannot be divided by, so the value passes through unchanged.
    const struct {
        double value;
        int32_t channel, type, integration;
        double out;
    } cases[] = {{-40.0, 0, qvSCDPMT, 500, 80.0},
                 {-40.0, 1, qvSCDPMT, 500, -40.0},
                 {-40.0, 0, 2, 500, -40.0},
                 {5.0, 0, qvSCDPMT, 0, 5.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(
            CQVOrdavex2Ctrlr::ScaledValue(c.value, c.channel, c.type, c.integration), c.out)
            << c.channel << " " << c.type << " " << c.integration;
}

TEST_F(Ordavex2Test, WithoutADetectorInitialisationKeepsNoGains) {
    EXPECT_EQ(controller_->PostCommandEx(qv_std_init, nullptr, nullptr), S_OK);
    EXPECT_TRUE(controller_->IsOldConnect());
    EXPECT_TRUE(controller_->GainNames().empty());
    ASSERT_EQ(run(qv_std_detector_get_first_available_gain), S_OK);
    // With no gains stored, even the first request answers the end token -1, the same convention
    // StandInScd uses.
    EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
}

// Initialisation takes the attached detector's gains by their tokens; a
// photomultiplier on channel 0 then hands out counts per second of its
// integration time, and the caller still gets the value as read, with the
// reply's gain and its over-range as -1 on both the output and the data.
TEST_F(Ordavex2Test, InitialisationTakesTheDetectorsGainsAndAPhotomultiplierReadsPerSecond) {
    const struct {
        int16_t channel;
        int32_t type;
        double handedOut;
    } cases[] = {{0, qvSCDPMT, 80.0}, {1, qvSCDPMT, -40.0}, {0, 2, -40.0}};
    for (const auto& c : cases) {
        // Labels failures with one number per case, the channel in the tens: channel 0 with type 2
        // shows as 2.
        SCOPED_TRACE(c.channel * 10 + c.type);
        connect();
        auto detector = kestrola::com::makeObject<StandInScd>(
            c.channel, c.type, std::vector<std::pair<int32_t, std::u16string>>{{0, u"Low"}, {3, u"High"}});
        ASSERT_EQ(controller_->AddControlledDevice(detector.get()), S_OK);
        ASSERT_EQ(controller_->PostCommandEx(qv_std_init, nullptr, nullptr), S_OK);
        EXPECT_EQ(controller_->GainNames(),
                  (std::map<int32_t, std::u16string>{{0, u"Low"}, {3, u"High"}}));
        const Variant ms{int32_t(qvuMilliseconds)};
        // This 500 ms is the integration time behind the 80.0 expected in the first case.
        ASSERT_EQ(run(qv_std_detector_set_exposure_time, {{qv_pid_device_number, Variant(int32_t(c.channel))},
                                                          {qv_pid_integration_time, Variant(500.0)},
                                                          {qv_pid_units_default, ms}}),
                  S_OK);
        // The first field is the value and the third comes back as the gain, which is why 3 is
        // expected below.
        persona_->SetReply("T", "-40,2,3\r");
        auto results = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
        auto data = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
        int32_t one = 1;
        ASSERT_EQ(data->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing()), S_OK);
        results->AppendDataObject(data.get(), Variant(u"scd"));
        ASSERT_EQ(run(qv_std_detector_get_data,
                      {{qv_pid_device_number, Variant(int32_t(c.channel))},
                       {qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}}),
                  S_OK);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), -40.0);
        EXPECT_EQ(output(qv_pid_gain).lVal, 3);
        EXPECT_EQ(output(qv_pid_acq_over_range_status).iVal, -1);
        Variant flag;
        ASSERT_EQ(data->GetPropertyValue(qvDIPDataOverrange, flag.put()), S_OK);
        // Converting to a 32-bit integer first lets the check hold whatever variant type the
        // property is kept in.
        ASSERT_EQ(flag.changeType(VT_I4), S_OK);
        EXPECT_EQ(flag.lVal, -1);
        Variant array;
        ASSERT_EQ(data->GetDataAsArray(array.put(), Variant::missing(), Variant::missing()), S_OK);
        // The array bit is checked before parray is touched, and the element count before pvData
        // is read as a double, because the variant's union gives no protection of its own.
        ASSERT_TRUE(array.vt & VT_ARRAY);
        ASSERT_EQ(kestrola::com::safeArrayElementCount(array.parray), 1u);
        EXPECT_DOUBLE_EQ(static_cast<const double*>(array.parray->pvData)[0], c.handedOut);
    }
}

// In the intelligent scan the points come from the channel-data cursor as
// in the base, and a photomultiplier on channel 0 hands each one to the data
// object in counts per second (here 100 ms: ten times the value), with its
// over-range; the caller gets the value as read.
TEST_F(Ordavex2Test, TheIntelligentScanHandsOutEveryPointPerSecond) {
    auto detector = kestrola::com::makeObject<StandInScd>(
        int16_t(0), int32_t(qvSCDPMT), std::vector<std::pair<int32_t, std::u16string>>{});
    ASSERT_EQ(controller_->AddControlledDevice(detector.get()), S_OK);
    ASSERT_EQ(controller_->PostCommandEx(qv_std_init, nullptr, nullptr), S_OK);
    const Variant ms{int32_t(qvuMilliseconds)};
    ASSERT_EQ(run(qv_std_detector_set_exposure_time, {{qv_pid_device_number, Variant(int32_t(0))},
                                                      {qv_pid_integration_time, Variant(100.0)},
                                                      {qv_pid_units_default, ms}}),
              S_OK);
    // The interval and the total fix the number of points: 400 / 100 = 4 intervals, plus the point
    // at the start, makes 5.
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval,
                  {{qv_pid_parameter_value, Variant(100.0)}, {qv_pid_units_default, ms}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_total,
                  {{qv_pid_parameter_value, Variant(400.0)}, {qv_pid_units_default, ms}}),
              S_OK);  // 5 points
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    persona_->SetScanAvailable(5, 1);
    // Overrides one of the five points: the second read gives -22.5 with over-range, while the
    // others keep the persona's own 1, 3, 4 and 5.
    persona_->SetPoint(0, 0, 2, -22.5, 11);
    ASSERT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);

    auto results = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
    auto data = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
    int32_t one = 1;
    ASSERT_EQ(data->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing()), S_OK);
    results->AppendDataObject(data.get(), Variant(u"scd"));
    // The same request and data object serve all five reads, so the loop also shows that an
    // over-range of -1 is cleared again by the next point.
    const Params request = {
        {qv_pid_device_number, Variant(int32_t(0))},
        {qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}};
    // At 100 ms the factor is 1000 / 100 = 10 and the sign is dropped, so -22.5 is stored as 225
    // while the caller's output keeps -22.5.
    const struct {
        double read, handedOut;
        int16_t over;
    } expected[] = {{1.0, 10.0, 0}, {-22.5, 225.0, -1}, {3.0, 30.0, 0}, {4.0, 40.0, 0}, {5.0, 50.0, 0}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), expected[i].read);
        EXPECT_EQ(output(qv_pid_acq_over_range_status).iVal, expected[i].over);
        Variant array;
        ASSERT_EQ(data->GetDataAsArray(array.put(), Variant::missing(), Variant::missing()), S_OK);
        ASSERT_TRUE(array.vt & VT_ARRAY);
        ASSERT_EQ(kestrola::com::safeArrayElementCount(array.parray), 1u) << "the point replaces the last";
        EXPECT_DOUBLE_EQ(static_cast<const double*>(array.parray->pvData)[0], expected[i].handedOut);
        Variant flag;
        ASSERT_EQ(data->GetPropertyValue(qvDIPDataOverrange, flag.put()), S_OK);
        ASSERT_EQ(flag.changeType(VT_I4), S_OK);
        EXPECT_EQ(flag.lVal, expected[i].over);
    }
}

}  // namespace
}  // namespace qvhardware_mono_testing
