#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/outside/dravik3_controller.h"
#include "hardware/QVHardware/outside/egg_lockin.h"
#include "hardware/QVHardware/outside/outside_registration.h"
#include "hardware/QVHardware/outside/sr8xx_lockin.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/testing/outside/bath_personas.h"
#include "hardware/testing/outside/gpib_personas.h"
#include "hardware/testing/outside/lockin_serial_persona.h"
#include "platform/com/safe_array.h"

namespace qvhardware_outside_testing {
namespace {

using namespace kestrola::hw::testing;
using QVCOMMONOBJECTSLib::CQVDataInterface;
using QVCOMMONOBJECTSLib::CQVResultsInterface;

constexpr int32_t kAddress = 8;

// A lock-in on the GPIB simulator with a single-channel detector on channel
// 0 (its converter turns seconds into milliseconds) and a results object
// with one data object for the readings.
template <class Controller, class Persona>
class LockinTest : public OutsideTest {
protected:
    // A persona on a pseudo-terminal is reached over the serial line.
    static constexpr bool kSerial = requires(Persona& p) { p.mapToPort(7); };
    template <class... Args>
    void connect(Args&&... args) {
        // The bus answers at once: no wait needs real time.
        clock_.setRealPause(std::chrono::milliseconds(0));
        persona_ = std::make_unique<Persona>(std::forward<Args>(args)...);
        if constexpr (kSerial) {
            persona_->mapToPort(7);
            port_ = serialPort();
        } else {
            persona_->Attach(*bus_, kAddress);
            port_ = gpibPort(kAddress);
        }
        controller_ = std::make_unique<Controller>(
            streamOn(port_.get()), kSerial ? CQVGenericLockinCtrlr::kSerial : CQVGenericLockinCtrlr::kGpib);
        detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
        detector_->SetProperty(qvDevConfigDisplayName, Variant(u"SCD1"));
        results_ = kestrola::com::makeObject<CQVResultsInterface>();
        data_ = kestrola::com::makeObject<CQVDataInterface>();
        int32_t one = 1;
        data_->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing());
        results_->AppendDataObject(data_.get(), Variant(u"lockin"));
    }
    void TearDown() override {
        controller_.reset();
        OutsideTest::TearDown();
    }
    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        return OutsideTest::run(*controller_, cmd, params);
    }
    HRESULT integrate(double seconds) {
        EXPECT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
        return run(qv_std_detector_set_exposure_time, {{qv_pid_integration_time, seconds},
                                                       {qv_pid_units_default, int32_t{qvuSeconds}},
                                                       {qv_pid_device_number, int32_t{0}}});
    }
    // One reading of the selected channel.
    HRESULT read(int32_t device = 0) {
        return run(
            qv_std_detector_get_data,
            {{qv_pid_detector_result,
              Variant(static_cast<kestrola::com::IDispatch*>(results_.get()))},
             {qv_pid_device_number, device},
             {qv_pid_component_interface_ptr, Variant(static_cast<kestrola::com::IUnknown*>(
                                                  static_cast<IQVSystemReqd*>(detector_.get())))}});
    }
    HRESULT select(int32_t channel) {
        return run(qv_std_detector_set_display_parameter, {{qv_pid_parameter_value, channel}});
    }
    // The one point the last reading put into the data object.
    double delivered() {
        Variant array;
        if (FAILED(data_->GetDataAsArray(array.put(), Variant::missing(), Variant::missing())) ||
            !(array.vt & VT_ARRAY) || kestrola::com::safeArrayElementCount(array.parray) != 1)
            return -999.0;
        return static_cast<const double*>(array.parray->pvData)[0];
    }
    std::u16string label() {
        Variant value;
        data_->GetPropertyValue(qvDIPSCDDataLabel, value.put());
        std::u16string text;
        value.toText(&text);
        return text;
    }
    Strings sent(const std::function<void()>& body) {
        if constexpr (kSerial) {
            return SentTo(*persona_, body);
        } else {
            const size_t from = persona_->CommandCount();
            body();
            return persona_->CommandsSince(from);
        }
    }

    std::unique_ptr<Persona> persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<Controller> controller_;
    ComPtr<StandInMono> detector_;
    ComPtr<CQVResultsInterface> results_;
    ComPtr<CQVDataInterface> data_;
};

using Sr830Test = LockinTest<CSRLockin8xx, Sr8xxLockinPersona>;

TEST_F(Sr830Test, OneSnapshotServesAllFiveChannelsOnce) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(integrate(1.0), S_OK);
    const double expected[] = {0.1, 0.2, 0.3, 0.4, 0.5};
    const std::u16string names[] = {u"X", u"Y", u"R", u"Theta", u"Aux In 1"};
    const Strings all = sent([&] {
        for (int32_t channel = 1; channel <= 5; ++channel) {
            ASSERT_EQ(select(channel), S_OK);
            ASSERT_EQ(read(), S_OK);
            EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), expected[channel - 1]);
            EXPECT_DOUBLE_EQ(delivered(), expected[channel - 1]);
            EXPECT_EQ(label(), u"SCD1_" + names[channel - 1]);
        }
    });
    EXPECT_EQ(std::count(all.begin(), all.end(), "SNAP?1,2,3,4,5"), 1);
    // X again: a new snapshot.
    select(1);
    EXPECT_EQ(sent([&] { read(); }), Strings{"SNAP?1,2,3,4,5"});
}

// An integration time longer than a 32-bit count of milliseconds waits the
// longest count before the reading, not a wrapped or undefined one.
TEST_F(Sr830Test, AnIntegrationBeyondA32BitCountWaitsTheLongestCount) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(integrate(1e7), S_OK);  // 1e10 ms
    const auto before = clock_.elapsed();
    ASSERT_EQ(read(), S_OK);
    EXPECT_GE((clock_.elapsed() - before).count(), INT32_MAX);
}

TEST_F(Sr830Test, AutoGainPrecedesEverySnapshotAndItsPollIsBounded) {
    connect();
    ASSERT_EQ(integrate(1.0), S_OK);
    ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_gain, int32_t{0}}}), S_OK);
    persona_->autoGainPolls = 2;
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }),
              (Strings{"AGAN", "STB?1", "STB?1", "STB?1", "SNAP?1,2,3,4,5"}));
    persona_->stuckAutoGain = true;
    select(2);
    const auto cached = clock_.elapsed();
    // Served from the cache: no snapshot, no auto-gain, no integration wait.
    EXPECT_TRUE(sent([&] { ASSERT_EQ(read(), S_OK); }).empty());
    EXPECT_EQ((clock_.elapsed() - cached).count(), 0);
    const auto before = clock_.elapsed();
    EXPECT_EQ(read(), qvoutside::kNoReply);
    EXPECT_GE((clock_.elapsed() - before).count(), CSRLockin8xx::kAutoGainDeadlineMs);
}

// On GPIB the commands go as they are, the end of the write marks them;
// only the status poll carries a carriage return.
TEST_F(Sr830Test, OnGpibOnlyTheStatusPollCarriesAReturn) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(integrate(1.0), S_OK);
    ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_gain, int32_t{0}}}), S_OK);
    persona_->autoGainPolls = 1;
    const size_t from = bus_->written(kAddress).size();
    ASSERT_EQ(read(), S_OK);
    EXPECT_EQ(bus_->written(kAddress).substr(from), "AGANSTB?1\rSTB?1\rSNAP?1,2,3,4,5");
    EXPECT_EQ(bus_->written(kAddress).substr(0, 5), "*IDN?");
}

TEST_F(Sr830Test, TheGainListEndsWithEOL) {
    connect();
    const struct {
        qvStdCmdSet cmd;
        int32_t token;
        const char16_t* name;
    } steps[] = {{qv_std_detector_get_first_available_gain, 0, u"Autogain"},
                 {qv_std_detector_get_next_available_gain, 1, u"None"},
                 {qv_std_detector_get_next_available_gain, -1, u"EOL"},
                 {qv_std_detector_get_next_available_gain, -1, u"EOL"}};
    for (const auto& step : steps) {
        ASSERT_EQ(run(step.cmd), S_OK);
        int32_t token = 99;
        output(qv_pid_value_token).toInt32(&token);
        std::u16string name;
        output(qv_pid_short_description).toText(&name);
        EXPECT_EQ(token, step.token);
        EXPECT_EQ(name, step.name);
    }
}

// A new integration time makes the cached snapshot stale: the next channel
// read takes a new one, scaled by the new time. Initialisation and the
// status ask nothing of the instrument; the gain read is the one chosen.
TEST_F(Sr830Test, ANewIntegrationTimeTakesANewSnapshot) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    const Strings quiet = sent([&] {
        ASSERT_EQ(run(qv_std_init), S_OK);
        ASSERT_EQ(run(qv_std_detector_status), S_OK);
        EXPECT_EQ(output(qv_pid_status).vt, VT_BOOL);
        EXPECT_EQ(output(qv_pid_status).boolVal, 0);
        ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_gain, int32_t{0x10000}}}), S_OK);
        ASSERT_EQ(run(qv_std_detector_read_gain), S_OK);
        EXPECT_EQ(output(qv_pid_gain).vt, VT_I2);
        EXPECT_EQ(output(qv_pid_gain).iVal, 0) << "the gain is kept in 16 bits";
        ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_gain, int32_t{1}}}), S_OK);
    });
    EXPECT_TRUE(quiet.empty());
    ASSERT_EQ(integrate(1.0), S_OK);
    ASSERT_EQ(read(), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 0.1);
    ASSERT_EQ(integrate(2.0), S_OK);
    ASSERT_EQ(select(2), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }), Strings{"SNAP?1,2,3,4,5"});
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 0.4);
    ASSERT_EQ(run(qv_std_detector_get_display_parameter), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I2);
    EXPECT_EQ(output(qv_pid_parameter_value).iVal, 2);
}

TEST_F(Sr830Test, ASilentInstrumentFailsTheReadingAndTheIdentityDecidesTheProbe) {
    connect();
    ASSERT_EQ(integrate(1.0), S_OK);
    persona_->SetSilent(true);
    EXPECT_EQ(read(), qvoutside::kNoReply);
    EXPECT_EQ(outputCount(), 0u);
    EXPECT_FALSE(controller_->IsHardwarePresent());
    for (auto [identity, present] :
         {std::pair{"Stanford_Research_Systems,SR850,s/n2", true}, {"SR530", false}}) {
        controller_.reset();
        connect(identity);
        EXPECT_EQ(controller_->IsHardwarePresent(), present) << identity;
    }
}

// A snapshot reply cut short holds no reading of the channels it lacks:
// the request fails (nothing delivered, no neighbour's value in their
// place) and the next request takes a new snapshot.
TEST_F(Sr830Test, AShortSnapshotReplyDeliversNothing) {
    connect();
    ASSERT_EQ(integrate(1.0), S_OK);
    for (const char* reply : {"0.1,0.2\r", "0.1,0.2,0.3,0.4\r"}) {
        SCOPED_TRACE(reply);
        persona_->snapshotReply = reply;
        ASSERT_EQ(select(5), S_OK);
        EXPECT_EQ(read(), qvoutside::kBadReply);
        EXPECT_EQ(outputCount(), 0u);
        ASSERT_EQ(select(3), S_OK);
        EXPECT_EQ(sent([&] { EXPECT_EQ(read(), qvoutside::kBadReply); }),
                  Strings{"SNAP?1,2,3,4,5"});
    }
    persona_->snapshotReply.clear();
    ASSERT_EQ(read(), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 0.3);
}

TEST_F(Sr830Test, WithoutADetectorConverterTheIntegrationTimeIsRefused) {
    connect();
    EXPECT_EQ(run(qv_std_detector_set_exposure_time, {{qv_pid_integration_time, 1.5},
                                                      {qv_pid_units_default, int32_t{qvuSeconds}},
                                                      {qv_pid_device_number, int32_t{0}}}),
              E_POINTER);
    EXPECT_DOUBLE_EQ(controller_->IntegrationMs(), 0.0);
}

// An integration time that does not convert to a number of milliseconds is
// refused and the time before it kept: readings go on being scaled by it.
TEST_F(Sr830Test, AnIntegrationTimeThatDoesNotConvertIsRefusedAndTheOldOneKept) {
    connect();
    ASSERT_EQ(integrate(1.5), S_OK);
    const struct {
        Variant time;
        int32_t units;
    } refused[] = {{Variant(u"soon"), int32_t{qvuSeconds}},
                   {Variant(std::numeric_limits<double>::quiet_NaN()), int32_t{qvuSeconds}},
                   {Variant(std::numeric_limits<double>::infinity()), int32_t{qvuSeconds}}};
    for (const auto& c : refused) {
        EXPECT_EQ(run(qv_std_detector_set_exposure_time, {{qv_pid_integration_time, c.time},
                                                          {qv_pid_units_default, c.units},
                                                          {qv_pid_device_number, int32_t{0}}}),
                  E_INVALIDARG);
        EXPECT_DOUBLE_EQ(controller_->IntegrationMs(), 1500.0);
    }
}

// The family base on its own: present without an exchange, its own version
// text, no channels of its own (the display list holds the controller
// base's one entry), the integration time
// kept in milliseconds and answered in the asked units.
using GenericLockinTest = LockinTest<CQVGenericLockinCtrlr, EggLockinPersona>;

TEST_F(GenericLockinTest, TheBaseAnswersFromItsOwnData) {
    connect();
    const Strings quiet = sent([&] {
        EXPECT_TRUE(controller_->IsHardwarePresent());
        ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
        std::u16string text;
        output(qv_pid_firmware_version).toText(&text);
        EXPECT_EQ(text, u"Generic Lockin V1.0");
        // Only the controller base's own entry.
        int32_t id = 0;
        ASSERT_EQ(run(qv_std_detector_get_first_display_parameter), S_OK);
        output(qv_pid_short_description).toText(&text);
        output(qv_pid_parameter_value).toInt32(&id);
        EXPECT_EQ(text, u"Intensity");
        EXPECT_EQ(id, 1);
        ASSERT_EQ(run(qv_std_detector_get_next_display_parameter), S_OK);
        output(qv_pid_short_description).toText(&text);
        output(qv_pid_parameter_value).toInt32(&id);
        EXPECT_EQ(text, u"End Of List");
        EXPECT_EQ(id, -1);
        ASSERT_EQ(integrate(0.25), S_OK);
        EXPECT_DOUBLE_EQ(controller_->IntegrationMs(), 250.0);
        ASSERT_EQ(
            run(qv_std_detector_get_exposure_time,
                {{qv_pid_units_default, int32_t{qvuSeconds}}, {qv_pid_device_number, int32_t{0}}}),
            S_OK);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_integration_time), 0.25);
    });
    EXPECT_TRUE(quiet.empty());
    EXPECT_EQ(controller_->CommMode(), CQVGenericLockinCtrlr::kGpib);
}

using EggTest = LockinTest<CEGGLockin, EggLockinPersona>;

TEST_F(EggTest, XYAndMagnitudePhaseEachServeTheirPair) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    // 1500 ms: a reading of 0.2 delivers 0.3.
    ASSERT_EQ(integrate(1.5), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }), Strings{"XY."});
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 0.3);
    select(2);
    EXPECT_TRUE(sent([&] { ASSERT_EQ(read(), S_OK); }).empty());
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), -0.15);
    EXPECT_EQ(sent([&] { read(); }), Strings{"XY."});
    select(3);
    EXPECT_EQ(sent([&] { read(); }), Strings{"MP."});
    EXPECT_EQ(label(), u"SCD1_Magnitude (R)");
    EXPECT_EQ(select(5), E_INVALIDARG);
}

TEST_F(EggTest, TheProbeAcceptsTheThreeModelsOnly) {
    for (auto [model, present] : {std::pair{"7265", true}, {"7225", true}, {"SR830", false}}) {
        connect(model);
        EXPECT_EQ(controller_->IsHardwarePresent(), present) << model;
        controller_.reset();
    }
}

// What every lock-in answers without asking the instrument: its version,
// the integration time in the asked units (an empty value without the
// detector), "not busy", the selected channel as a 16-bit number and a gain
// list that only ends.
TEST_F(EggTest, TheGenericAnswersNeedNoInstrument) {
    connect();
    ASSERT_EQ(integrate(1.5), S_OK);
    const Strings quiet = sent([&] {
        ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
        std::u16string version;
        output(qv_pid_firmware_version).toText(&version);
        EXPECT_EQ(version, u"EG&G Lockin V1.0");
        ASSERT_EQ(run(qv_std_detector_get_exposure_time,
                      {{qv_pid_units_default, int32_t{qvuMilliseconds}}, {qv_pid_device_number, int32_t{0}}}),
                  S_OK);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_integration_time), 1500.0);
        ASSERT_EQ(run(qv_std_detector_get_exposure_time,
                      {{qv_pid_units_default, int32_t{qvuSeconds}}, {qv_pid_device_number, int32_t{3}}}),
                  S_OK);
        EXPECT_EQ(outputCount(), 1u);
        EXPECT_EQ(output(qv_pid_integration_time).vt, VT_EMPTY);
        ASSERT_EQ(run(qv_std_detector_status), S_OK);
        EXPECT_EQ(output(qv_pid_status).vt, VT_BOOL);
        EXPECT_EQ(output(qv_pid_status).boolVal, VARIANT_FALSE);
        ASSERT_EQ(select(4), S_OK);
        ASSERT_EQ(run(qv_std_detector_get_display_parameter), S_OK);
        EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I2);
        EXPECT_EQ(output(qv_pid_parameter_value).iVal, 4);
        // The gain list's end is added to what the list held.
        out_ = kestrola::com::makeObject<CQVParameterList>();
        out_->AddParameter(Variant(u"kept"), qv_pid_long_description);
        ASSERT_EQ(RunCommand(*controller_, qv_std_detector_get_first_available_gain, {}, &in_, &out_), S_OK);
        EXPECT_EQ(outputCount(), 3u);
        int32_t token = 0;
        output(qv_pid_value_token).toInt32(&token);
        EXPECT_EQ(token, -1);
        std::u16string name;
        output(qv_pid_short_description).toText(&name);
        EXPECT_EQ(name, u"EOL");
    });
    EXPECT_TRUE(quiet.empty());
}

// Every reading request waits the integration time, also one served from
// the cache; a request without a results object delivers nothing; a reply
// of one number without a comma gives both values of the pair that number.
TEST_F(EggTest, EveryRequestWaitsTheIntegrationTimeAndOneNumberFillsThePair) {
    connect();
    ASSERT_EQ(integrate(1.5), S_OK);
    for (int32_t channel : {1, 2}) {
        ASSERT_EQ(select(channel), S_OK);
        const auto before = clock_.elapsed();
        ASSERT_EQ(read(), S_OK);
        EXPECT_GE((clock_.elapsed() - before).count(), 1500) << channel;
    }
    ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_device_number, int32_t{0}}}), S_OK);
    EXPECT_EQ(outputCount(), 0u);
    EXPECT_DOUBLE_EQ(delivered(), -0.15);
    double pair[2] = {-1.0, -1.0};
    controller_->ParseValues("0.4\r", pair, 2);
    EXPECT_DOUBLE_EQ(pair[0], 0.6);
    EXPECT_DOUBLE_EQ(pair[1], 0.6);
    controller_->ParseValues("0.4,x", pair, 2);
    EXPECT_DOUBLE_EQ(pair[0], 0.6);
    EXPECT_DOUBLE_EQ(pair[1], 0.0);
}

// A new integration time drops the cached pair: the next reading of the
// other channel of the pair asks the instrument again, scaled by the new time.
TEST_F(EggTest, ANewIntegrationTimeDropsTheCachedPair) {
    connect();
    ASSERT_EQ(integrate(1.0), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }), Strings{"XY."});
    ASSERT_EQ(integrate(2.0), S_OK);
    ASSERT_EQ(select(2), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }), Strings{"XY."});
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), -0.2);
    // After X, the magnitude: the Y not yet delivered is gone.
    select(1);
    read();
    select(3);
    EXPECT_EQ(sent([&] { read(); }), Strings{"MP."});
    select(2);
    EXPECT_EQ(sent([&] { read(); }), Strings{"XY."});
}

// An amplifier that does not answer gives no reading of 0: the probe asks
// "ID" twice and fails, a reading fails with nothing delivered, and the next
// request asks the instrument again. In network mode nothing is exchanged:
// the probe fails and so does every reading.
TEST_F(EggTest, ASilentOrUnreachableAmplifierDeliversNoReading) {
    connect();
    ASSERT_EQ(integrate(1.0), S_OK);
    persona_->SetSilent(true);
    EXPECT_EQ(sent([&] { EXPECT_FALSE(controller_->IsHardwarePresent()); }),
              (Strings{"ID", "ID"}));
    EXPECT_EQ(sent([&] { EXPECT_EQ(read(), qvoutside::kNoReply); }), Strings{"XY."});
    EXPECT_EQ(outputCount(), 0u);
    persona_->SetSilent(false);
    ASSERT_EQ(select(2), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }), Strings{"XY."});
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), -0.1);

    controller_ = std::make_unique<CEGGLockin>(streamOn(port_.get()), CQVGenericLockinCtrlr::kNetwork);
    ASSERT_EQ(integrate(1.0), S_OK);
    EXPECT_TRUE(sent([&] {
        EXPECT_FALSE(controller_->IsHardwarePresent());
        for (int32_t channel : {1, 3}) {
            ASSERT_EQ(select(channel), S_OK);
            EXPECT_EQ(read(), qvoutside::kNoReply) << channel;
        }
    }).empty());
}

// The serial line: each character echoed and checked, the command ended by
// CR, the reply read up to its CR.
using EggSerialTest = LockinTest<CEGGLockin, EggSerialLockinPersona>;

TEST_F(EggSerialTest, TheSerialLineEchoesEveryCharacterAndEndsTheReplyAtItsReturn) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(integrate(1.5), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }), Strings{"XY."});
    EXPECT_DOUBLE_EQ(delivered(), 0.3);
    select(2);
    EXPECT_TRUE(sent([&] { ASSERT_EQ(read(), S_OK); }).empty());
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), -0.15);
    select(4);
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }), Strings{"MP."});
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 67.5);
    EXPECT_EQ(persona_->received(), "ID\rXY.\rMP.\r");
}

TEST_F(EggSerialTest, ABrokenEchoAbandonsTheCommandBeforeItsReturn) {
    for (auto [model, present] : {std::pair{"7260", true}, {"SR830", false}}) {
        connect(model);
        EXPECT_EQ(controller_->IsHardwarePresent(), present) << model;
        controller_.reset();
    }
    connect();
    persona_->GarbleEcho();
    EXPECT_FALSE(controller_->IsHardwarePresent());
    // The first character's echo differs: no more characters, no CR; once more.
    EXPECT_EQ(persona_->received(), "II");
    EXPECT_TRUE(persona_->commands().empty());
}

// The SR8xx on its serial line: every command ends with its CR, the reply
// is read up to its CR; one snapshot still serves all five channels.
using Sr830SerialTest = LockinTest<CSRLockin8xx, Sr8xxSerialLockinPersona>;

TEST_F(Sr830SerialTest, EveryCommandEndsWithItsReturnAndOneSnapshotServesAllChannels) {
    for (auto [identity, present] : {std::pair{"Stanford_Research_Systems,SR810,s/n3", true},
                                     {"Stanford_Research_Systems,SR530,s/n3", false}}) {
        connect(identity);
        EXPECT_EQ(controller_->IsHardwarePresent(), present) << identity;
        controller_.reset();
    }
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(integrate(2.0), S_OK);
    const double expected[] = {3.0, -5.0, 6.0, 90.0, 0.5};
    const Strings snapshot = sent([&] {
        for (int32_t channel = 1; channel <= 5; ++channel) {
            ASSERT_EQ(select(channel), S_OK);
            ASSERT_EQ(read(), S_OK);
            EXPECT_DOUBLE_EQ(delivered(), expected[channel - 1]) << channel;
        }
    });
    EXPECT_EQ(snapshot, Strings{"SNAP?1,2,3,4,5"});
    ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_gain, int32_t{0}}}), S_OK);
    ASSERT_EQ(select(3), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(read(), S_OK); }),
              (Strings{"AGAN", "STB?1", "STB?1", "SNAP?1,2,3,4,5"}));
    EXPECT_DOUBLE_EQ(delivered(), 6.0);
    EXPECT_EQ(persona_->received(), "*IDN?\rSNAP?1,2,3,4,5\rAGAN\rSTB?1\rSTB?1\rSNAP?1,2,3,4,5\r");
}

using Sr530Test = LockinTest<CSRLockin, SrLockinPersona>;

TEST_F(Sr530Test, TheDeviceNumberPicksTheOutput) {
    connect();
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(integrate(1.0), S_OK);
    // Every reading waits the integration time before it asks: no cache.
    for (int repeat = 0; repeat < 2; ++repeat) {
        const auto before = clock_.elapsed();
        EXPECT_EQ(sent([&] { ASSERT_EQ(read(2), S_OK); }), Strings{"Q2"});
        EXPECT_GE((clock_.elapsed() - before).count(), 1000) << repeat;
    }
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 2.5);
    EXPECT_EQ(sent([&] { read(0); }), Strings{"Q"});
    controller_.reset();
    connect("Stanford_Research_Systems,SR830,s/n1");
    EXPECT_FALSE(controller_->IsHardwarePresent());
}

// The probe names the model family it found; a controller set up for the
// network is reached as a GPIB instrument from its first exchange on.
TEST_F(Sr530Test, TheProbeNamesTheFamilyAndANetworkControllerSpeaksGpib) {
    connect();
    controller_ = std::make_unique<CSRLockin>(streamOn(port_.get()),
                                              CQVGenericLockinCtrlr::kNetwork);
    ASSERT_TRUE(controller_->IsHardwarePresent());
    EXPECT_EQ(controller_->CommMode(), CQVGenericLockinCtrlr::kGpib);
    EXPECT_EQ(controller_->GetFirmwareVersionText(), u"Stanford Research SR510/530");
    controller_.reset();
    connect("Stanford_Research_Systems,SR850,s/n1");
    EXPECT_FALSE(controller_->IsHardwarePresent());
    EXPECT_EQ(controller_->GetFirmwareVersionText(), u"Stanford Research SR810/830/850");
}

TEST_F(Sr530Test, TheLockinTypeChoosesTheModelByManufacturer) {
    QVResetControllerCatalogForTests();
    QVRegisterOutsideControllers();
    connect();
    const qvstream stream = streamOn(port_.get());
    const std::string connection = "GPIB:8";
    bool registered = false;
    for (auto [maker, kept] : {std::pair{int32_t{qvKMStanfordResearch500}, true},
                               {int32_t{qvKMStanfordResearch}, false},
                               {int32_t{qvKMEG_AND_G}, false},
                               {int32_t{99}, false}}) {
        const QVControllerContext context{stream, qvCTLockin, maker, connection};
        const auto made = QVCreateFixedController(context, &registered);
        EXPECT_EQ(made != nullptr, kept) << maker;
        // The way it talks comes from the connection string: GPIB.
        if (const auto* lockin = dynamic_cast<const CQVGenericLockinCtrlr*>(made.get())) {
            EXPECT_EQ(lockin->CommMode(), 1);
        }
    }
    QVResetControllerCatalogForTests();
}

// An SR510/SR530 on its serial line, from its manual: a command is a line
// ended by CR; "I" answers the status byte, "Q" the output, "Q1" and "Q2"
// those outputs, each as a decimal text ended by CR; an old instrument
// does not know "*IDN?" and stays silent.
class Sr5xxSerialPersona : public LinePersona {
public:
    ~Sr5xxSerialPersona() override { stop(); }

protected:
    std::string Answer(const std::string& line) override {
        if (line == "I") return "0\r";
        if (line == "Q") return "0.5\r";
        if (line == "Q1") return "1.5\r";
        if (line == "Q2") return "-2.25\r";
        return {};
    }
};

using Sr530SerialTest = LockinTest<CSRLockin, Sr5xxSerialPersona>;

// On the serial line every command carries its CR and the mode stays
// serial; a reading has no label, no cache and no channel selection; a
// missing device number reads "Q"; a silent "I" is no instrument.
TEST_F(Sr530SerialTest, EveryCommandEndsWithItsReturnAndEachReadingAsksAgain) {
    connect();
    EXPECT_EQ(sent([&] { ASSERT_TRUE(controller_->IsHardwarePresent()); }),
              (Strings{"I", "*IDN?"}));
    EXPECT_EQ(controller_->CommMode(), CQVGenericLockinCtrlr::kSerial);
    ASSERT_EQ(integrate(2.0), S_OK);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(read(2), S_OK);
                  EXPECT_DOUBLE_EQ(delivered(), -4.5);
                  ASSERT_EQ(read(2), S_OK);
                  ASSERT_EQ(read(1), S_OK);
              }),
              (Strings{"Q2", "Q2", "Q1"}));
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 3.0);
    EXPECT_EQ(label(), u"");
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(
                      run(qv_std_detector_get_data,
                          {{qv_pid_detector_result,
                            Variant(static_cast<kestrola::com::IDispatch*>(results_.get()))}}),
                      S_OK);
              }),
              Strings{"Q"});
    EXPECT_DOUBLE_EQ(delivered(), 1.0);
    EXPECT_TRUE(sent([&] {
                    ASSERT_EQ(run(qv_std_detector_status), S_OK);
                    EXPECT_EQ(output(qv_pid_status).vt, VT_BOOL);
                    EXPECT_EQ(output(qv_pid_status).boolVal, VARIANT_FALSE);
                    ASSERT_EQ(select(3), S_OK);
                    ASSERT_EQ(run(qv_std_detector_get_display_parameter), S_OK);
                    EXPECT_EQ(outputCount(), 0u);
                    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
                }).empty());
    std::u16string version;
    output(qv_pid_firmware_version).toText(&version);
    EXPECT_EQ(version, u"Stanford Research V1.0");
    persona_->ReplaceNext("");
    EXPECT_FALSE(controller_->IsHardwarePresent());
    EXPECT_TRUE(controller_->Traces().Contains("Controller didn't respond to 'I' command"));
}

// --- Dravik III ----------------------------------------------------------------------------

class DravikTest : public OutsideTest {
protected:
    void SetUp() override {
        OutsideTest::SetUp();
        clock_.setRealPause(std::chrono::milliseconds(0));
        persona_.Attach(*bus_, kAddress);
        port_ = gpibPort(kAddress);
        controller_ = std::make_unique<CQVDravik3Ctrlr>(streamOn(port_.get()));
        mono_ = kestrola::com::makeObject<StandInMono>(0);
        mono_->SetHardware(qvpMonoBaseUnits, int32_t(qvuNanometers));
        mono_->SetHardware(qvpMonoStepsPerUnit, 1.0);
        mono_->SetHardware(qvpMonoBaseGrating, 1200.0);
        mono_->SetHardware(qvpMonoCurrentGrating, 1200.0);
        mono_->SetHardware(qvpMonoBacklashAmount, 50.0);
        ASSERT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
    }
    void TearDown() override {
        controller_.reset();
        OutsideTest::TearDown();
    }
    HRESULT moveTo(double nm) {
        return run(*controller_, qv_std_mono_move_abs_position,
                   {{qv_pid_mono_abs_position, nm},
                    {qv_pid_units_default, int32_t{qvuNanometers}},
                    {qv_pid_device_number, int32_t{0}}});
    }
    int16_t busy() {
        EXPECT_EQ(run(*controller_, qv_std_mono_busy_check), S_OK);
        int32_t value = 99;
        output(qv_pid_mono_busy_status).toInt32(&value);
        return static_cast<int16_t>(value);
    }
    Strings sent(const std::function<void()>& body) {
        const size_t from = persona_.CommandCount();
        body();
        return persona_.CommandsSince(from);
    }

    DravikPersona persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVDravik3Ctrlr> controller_;
    ComPtr<StandInMono> mono_;
};

TEST_F(DravikTest, DownwardMovesApproachFromBelowByTheBacklash) {
    ASSERT_TRUE(controller_->IsHardwarePresent());
    persona_.busyPolls = 0;
    ASSERT_EQ(moveTo(1000.0), S_OK);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(800.0), S_OK); }), Strings{"L,750"});
    int16_t answer = 0;
    EXPECT_EQ(sent([&] { answer = busy(); }), Strings{"L,800"});
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(sent([&] { moveTo(900.0); }), Strings{"L,900"});
    EXPECT_EQ(busy(), 0);
    EXPECT_DOUBLE_EQ(persona_.Position(), 900.0);
}

TEST_F(DravikTest, ALowStatusIsBusyAndAMoveThatNeverEndsTimesOut) {
    EXPECT_EQ(busy(), 0);  // no move yet: the status is not read
    persona_.busyPolls = 2;
    ASSERT_EQ(moveTo(500.0), S_OK);
    const auto before = clock_.elapsed();
    EXPECT_EQ(busy(), -1);
    EXPECT_EQ(busy(), -1);
    EXPECT_EQ(busy(), 0);
    EXPECT_GE((clock_.elapsed() - before).count(), 2 * CQVDravik3Ctrlr::kBusyPauseMs);
    persona_.stuck = true;
    ASSERT_EQ(moveTo(600.0), S_OK);
    HRESULT hr = S_OK;
    for (int poll = 0; poll < 100000 && hr == S_OK; ++poll)
        hr = run(*controller_, qv_std_mono_busy_check);
    EXPECT_EQ(hr, qvoutside::kNoReply);
    EXPECT_FALSE(controller_->IsMoving());
}

TEST_F(DravikTest, PositionAndVersion) {
    persona_.busyPolls = 0;
    ASSERT_EQ(moveTo(1200.0), S_OK);
    ASSERT_EQ(
        run(*controller_, qv_std_mono_read_position,
            {{qv_pid_units_default, int32_t{qvuNanometers}}, {qv_pid_device_number, int32_t{0}}}),
        S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_mono_abs_position), 1200.0);
    const Strings exchanged =
        sent([&] { ASSERT_EQ(run(*controller_, qv_std_get_firmware_version), S_OK); });
    EXPECT_TRUE(exchanged.empty());
    std::u16string text;
    output(qv_pid_firmware_version).toText(&text);
    EXPECT_EQ(text, u"Vantrel Dravik III Controller - Pellwin Support");
    persona_.SetSilent(true);
    EXPECT_FALSE(controller_->IsHardwarePresent());
}

// A reading that does not convert to the units asked for is an error, not a
// position of 0; the drive's position is still the reference of the next
// move's backlash decision.
TEST_F(DravikTest, APositionThatDoesNotConvertIsAnErrorNotZero) {
    persona_.busyPolls = 0;
    ASSERT_EQ(moveTo(1200.0), S_OK);
    EXPECT_EQ(busy(), 0);
    EXPECT_TRUE(FAILED(run(*controller_, qv_std_mono_read_position,
                           {{qv_pid_units_default, int32_t{qvuDegreesCelcius}},
                            {qv_pid_device_number, int32_t{0}}})));
    EXPECT_EQ(output(qv_pid_mono_abs_position).vt, VT_EMPTY);
    EXPECT_EQ(sent([&] { moveTo(1100.0); }), Strings{"L,1050"});
}

// A target that does not convert to the drive's units sends nothing and is
// answered as a failure, not as a move begun; the next good move is unaffected.
TEST_F(DravikTest, ATargetThatDoesNotConvertIsRefusedNotAnsweredAsDone) {
    persona_.busyPolls = 0;
    ASSERT_EQ(moveTo(1200.0), S_OK);
    EXPECT_EQ(busy(), 0);
    HRESULT hr = S_OK;
    EXPECT_TRUE(sent([&] {
                    hr = run(*controller_, qv_std_mono_move_abs_position,
                             {{qv_pid_mono_abs_position, 900.0},
                              {qv_pid_units_default, int32_t{qvuDegreesCelcius}},
                              {qv_pid_device_number, int32_t{0}}});
                }).empty());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(controller_->IsMoving());
    EXPECT_DOUBLE_EQ(controller_->CurrentPosition(), 1200.0);
    // A target that is no number never goes out as "L,nan".
    EXPECT_TRUE(sent([&] { EXPECT_EQ(moveTo(std::nan("")), E_INVALIDARG); }).empty());
    EXPECT_FALSE(controller_->IsMoving());
    EXPECT_EQ(sent([&] { EXPECT_EQ(moveTo(1300.0), S_OK); }), Strings{"L,1300"});
}

// Start-up, shutter and version: "SR1" goes out as it stands (its CR LF
// part of the text, nothing added), the start-up waits a second and marks
// the controller connected; the shutter and the version send nothing; the
// version joins what the output list already holds.
TEST_F(DravikTest, StartUpShutterAndVersionAsTheDriveTakesThem) {
    const auto bytesDuring = [&](const std::function<void()>& body) {
        const size_t from = bus_->written(kAddress).size();
        body();
        return bus_->written(kAddress).substr(from);
    };
    EXPECT_FALSE(controller_->IsOldConnect());
    const auto before = clock_.elapsed();
    EXPECT_EQ(bytesDuring([&] { EXPECT_EQ(run(*controller_, qv_std_init), S_OK); }), "SR1\r\n");
    EXPECT_GE((clock_.elapsed() - before).count(), CQVDravik3Ctrlr::kStartPauseMs);
    EXPECT_TRUE(controller_->IsOldConnect());

    EXPECT_TRUE(
        bytesDuring([&] { EXPECT_EQ(run(*controller_, qv_std_set_shutter), S_OK); }).empty());
    EXPECT_TRUE(controller_->Traces().Contains("No shutter"));

    out_ = kestrola::com::makeObject<CQVParameterList>();
    out_->AddParameter(Variant(int32_t{7}), qv_pid_device_number);
    EXPECT_TRUE(
        bytesDuring([&] {
            EXPECT_EQ(RunCommand(*controller_, qv_std_get_firmware_version, {}, &in_, &out_), S_OK);
        }).empty());
    EXPECT_EQ(outputCount(), 2u) << "the earlier entry stays";
    EXPECT_EQ(output(qv_pid_device_number).vt, VT_I4);

    // Moves go out whole as "L,<position>" CR LF; the busy answer is a 16-bit integer.
    persona_.busyPolls = 0;
    EXPECT_EQ(bytesDuring([&] { ASSERT_EQ(moveTo(1200.0), S_OK); }), "L,1200\r\n");
    ASSERT_EQ(run(*controller_, qv_std_mono_busy_check), S_OK);
    EXPECT_EQ(output(qv_pid_mono_busy_status).vt, VT_I2);
}

// Positions as the backlash rule and the text conversion give them: the
// drive starts at 0, so a first move to a negative target approaches from
// below; fractions keep their decimals.
TEST_F(DravikTest, PositionsTextsAndTheFirstMove) {
    persona_.busyPolls = 0;
    struct Step {
        double target;
        Strings sent;  // the move, then what the next busy check sends
    } steps[] = {{-5.0, {"L,-55", "L,-5"}},
                 {750.25, {"L,750.25"}},
                 {700.5, {"L,650.5", "L,700.5"}},
                 {700.5, {"L,700.5"}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.target);
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(moveTo(s.target), S_OK);
                      for (int poll = 0; poll < 5 && busy() != 0; ++poll) {
                      }
                  }),
                  s.sent);
        EXPECT_DOUBLE_EQ(persona_.Position(), s.target);
        EXPECT_FALSE(controller_->IsMoving());
    }
}

// Without a converter for the channel a move sends nothing and fails (a move
// answered S_OK would then be "not busy", as if the axis had arrived), and a
// position read fails with nothing added. A drive that answers with an
// error, or not at all, gives no position (not one of -1), and the last
// position stays the reference of the next move.
TEST_F(DravikTest, NoConverterErrorReplyAndNoReply) {
    persona_.busyPolls = 0;
    const Params channel1 = {{qv_pid_units_default, int32_t{qvuNanometers}},
                             {qv_pid_device_number, int32_t{1}}};
    Params move = channel1;
    move.push_back({qv_pid_mono_abs_position, 500.0});
    EXPECT_TRUE(sent([&] {
                    EXPECT_EQ(run(*controller_, qv_std_mono_move_abs_position, move), E_POINTER);
                }).empty());
    EXPECT_FALSE(controller_->IsMoving());
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(sent([&] {
                  EXPECT_EQ(run(*controller_, qv_std_mono_read_position, channel1), E_POINTER);
              }),
              Strings{"D"});
    EXPECT_EQ(outputCount(), 0u);

    const Params channel0 = {{qv_pid_units_default, int32_t{qvuNanometers}},
                             {qv_pid_device_number, int32_t{0}}};
    ASSERT_EQ(moveTo(300.0), S_OK);
    EXPECT_EQ(busy(), 0);
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        persona_.positionReply = silent ? "" : "e1\r";
        persona_.SetSilent(silent);
        EXPECT_TRUE(FAILED(run(*controller_, qv_std_mono_read_position, channel0)));
        EXPECT_EQ(output(qv_pid_mono_abs_position).vt, VT_EMPTY);
        EXPECT_DOUBLE_EQ(controller_->CurrentPosition(), 300.0);
    }
    persona_.SetSilent(false);
    EXPECT_EQ(sent([&] { moveTo(280.0); }), Strings{"L,230"}) << "down from 300, not up from -1";
}

}  // namespace
}  // namespace qvhardware_outside_testing
