// The detector base: its acquisition settings as controller commands, the
// busy test and its trigger-wait events, gains, units and the integration
// time that follows them, operating modes and experiment actions.

#include <gtest/gtest.h>

#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/support/qv_status.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using kestrola::com::BStr;

constexpr kestrola::com::DISPID kOperationStatus = 2;

class DetectorTest : public ::testing::Test {
protected:
    void Connect() {
        ASSERT_EQ(detector->OpenCommunications(), S_OK);
        detector->SetDeviceNumber(2);
    }
    std::vector<std::pair<int32_t, std::u16string>> Modes() {
        std::vector<std::pair<int32_t, std::u16string>> modes;
        BStr name;
        int32_t token = 0;
        if (FAILED(detector->GetFirstOperatingMode(name.put(), &token))) return modes;
        while (token != -1) {
            modes.emplace_back(token, name.str());
            detector->GetNextOperatingMode(name.put(), &token);
        }
        EXPECT_EQ(name, u"END OF LIST");
        return modes;
    }

    DeviceWorld world;
    DeviceHarness<TestDetector> harness;
    TestDetector* detector = harness.engine.get();
    StandInController& controller = world.Controller();
};

TEST_F(DetectorTest, ANewDetectorAnswersFromItsMembersWithoutController) {
    double time = 0, interval = 0;
    ASSERT_EQ(detector->GetIntegrationTime(&time), S_OK);
    EXPECT_EQ(time, -1.0);
    ASSERT_EQ(detector->SetIntegrationTime(1.5), S_OK);
    detector->GetIntegrationTime(&time);
    EXPECT_EQ(time, -1.0);  // not stored without a controller
    ASSERT_EQ(detector->SetTimeInterval(0.5), S_OK);
    detector->GetTimeInterval(&interval);
    EXPECT_EQ(interval, 0.5);
    VARIANT_BOOL ready = 0;
    ASSERT_EQ(detector->get_ReadyForAcquisition(&ready), S_OK);
    EXPECT_EQ(ready, -1);
    EXPECT_EQ(detector->get_ReadyForAcquisition(nullptr), E_POINTER);
    EXPECT_EQ(detector->IsBusy(), 0);
    EXPECT_EQ(detector->PauseDetector(), S_OK);
    double delay = 7;
    EXPECT_EQ(detector->GetMultiAcqDelay(0, nullptr), S_OK);  // the controller test comes first
    EXPECT_EQ(detector->GetMultiAcqDelay(0, &delay), S_OK);
    EXPECT_EQ(delay, 7);
    EXPECT_EQ(detector->ChannelType(), 1);
    EXPECT_EQ(detector->Lateral(), 0);
    EXPECT_THROW(detector->GetIntegrationTime(nullptr), _com_error);
}

// Each setting is one command with the device number and the setting's own
// inputs, and reads its answer from the output list.
TEST_F(DetectorTest, EachSettingIsOneCommandWithItsInputsAndItsAnswer) {
    Connect();
    controller.Answer(qv_std_detector_get_exposure_time,
                      {{qv_pid_integration_time, Variant(u"2.5")}});
    controller.Answer(qv_std_detector_read_current_temperature,
                      {{qv_pid_temperature, Variant(float{-70.5f})}});
    controller.Answer(qv_std_detector_get_multiacq_mode,
                      {{qv_pid_parameter_value, Variant(int16_t{2})}});
    controller.Answer(qv_std_detector_get_multiacq_count,
                      {{qv_pid_parameter_value, Variant(int32_t{8})}});
    controller.Answer(qv_std_detector_get_multiacq_time_interval,
                      {{qv_pid_parameter_value, Variant(0.5)}});
    controller.Answer(qv_std_detector_ready_for_acquisition,
                      {{qv_pid_detector_ready_for_acquisition, Variant(int32_t{0})}});
    controller.Answer(qv_std_detector_get_multiacq_shutter_mode,
                      {{qv_pid_detector_multiacq_shutter_mode, Variant(int32_t{1})}});
    controller.Answer(qv_std_detector_get_multiacq_delay,
                      {{qv_pid_detector_multiacq_delay, Variant(0.25)}});
    controller.Answer(qv_std_mcd_get_multiacq_clean_count,
                      {{qv_pid_ccd_multiacq_clean_count, Variant(int32_t{4})}});
    controller.Answer(qv_std_detector_get_multiacq_time_total,
                      {{qv_pid_parameter_value, Variant(60.0)}});
    controller.Answer(qv_std_detector_get_data, {{qv_pid_binary_data, Variant(u"counts")}});

    double time = 0, temperature = 0, interval = 0, delay = 0, total = 0;
    int32_t mode = 0, count = 0, shutter = 0, clean = 0;
    VARIANT_BOOL ready = -1;
    Variant data;
    ASSERT_EQ(detector->GetIntegrationTime(&time), S_OK);
    EXPECT_EQ(time, 2.5);
    ASSERT_EQ(detector->ReadTemperature(&temperature), S_OK);
    EXPECT_EQ(temperature, -70.5);
    ASSERT_EQ(detector->GetAccumulationMode(&mode), S_OK);
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(detector->GetNumberOfAccumulations(&count), S_OK);
    EXPECT_EQ(count, 8);
    ASSERT_EQ(detector->GetTimeInterval(&interval), S_OK);
    EXPECT_EQ(interval, 0.0);  // the controller's 0.5 taken as a whole number
    ASSERT_EQ(detector->get_ReadyForAcquisition(&ready), S_OK);
    EXPECT_EQ(ready, 0);
    ASSERT_EQ(detector->GetMultiAcqShutterMode(&shutter), S_OK);
    EXPECT_EQ(shutter, 1);
    ASSERT_EQ(detector->GetMultiAcqDelay(3, &delay), S_OK);
    EXPECT_EQ(delay, 0.25);
    ASSERT_EQ(detector->GetMultiAcqCleanCount(1, &clean), S_OK);
    EXPECT_EQ(clean, 4);
    ASSERT_EQ(detector->GetMultiAcqTotalTime(&total), S_OK);
    EXPECT_EQ(total, 60.0);
    ASSERT_EQ(detector->GetData(&data), S_OK);
    EXPECT_EQ(TextOf(data), u"counts");

    ASSERT_EQ(detector->SetIntegrationTime(1.5), S_OK);
    ASSERT_EQ(detector->SetAccumulationMode(1), S_OK);
    ASSERT_EQ(detector->SetNumberOfAccumulations(5), S_OK);
    ASSERT_EQ(detector->SetTimeInterval(2.0), S_OK);
    ASSERT_EQ(detector->SetMultiAcqShutterMode(2), S_OK);
    ASSERT_EQ(detector->SetMultiAcqDelay(qvMultiAcqStateBetweenOnly, 0.75), S_OK);
    ASSERT_EQ(detector->SetMultiAcqCleanCount(qvMultiAcqStateBeforeEach, 6), S_OK);
    ASSERT_EQ(detector->SetMultiAcqTotalTime(30.0), S_OK);
    ASSERT_EQ(detector->StopDetector(), S_OK);
    ASSERT_EQ(detector->ContinueDetector(), S_OK);

    struct Expect {
        qvStdCmdSet command;
        Values inputs;  // besides the device number
    };
    const Expect expected[] = {
        {qv_std_detector_get_exposure_time, {{qv_pid_units_default, Variant(int32_t{qvuSeconds})}}},
        {qv_std_detector_get_multiacq_delay,
         {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t{3})}}},
        {qv_std_mcd_get_multiacq_clean_count,
         {{qv_pid_ccd_multiacq_clean_mode, Variant(int32_t{1})}}},
        {qv_std_detector_set_exposure_time,
         {{qv_pid_integration_time, Variant(1.5)},
          {qv_pid_units_default, Variant(int32_t{qvuSeconds})}}},
        {qv_std_detector_set_multiacq_mode, {{qv_pid_parameter_value, Variant(int32_t{1})}}},
        {qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t{5})}}},
        {qv_std_detector_set_multiacq_time_interval,
         {{qv_pid_parameter_value, Variant(2.0)},
          {qv_pid_units_default, Variant(int32_t{qvuSeconds})}}},
        {qv_std_detector_set_multiacq_shutter_mode,
         {{qv_pid_detector_multiacq_shutter_mode, Variant(int32_t{2})}}},
        {qv_std_detector_set_multiacq_delay,
         {{qv_pid_detector_multiacq_delay_mode, Variant(int32_t{2})},
          {qv_pid_detector_multiacq_delay, Variant(0.75)}}},
        {qv_std_mcd_set_multiacq_clean_count,
         {{qv_pid_ccd_multiacq_clean_mode, Variant(int32_t{3})},
          {qv_pid_ccd_multiacq_clean_count, Variant(int32_t{6})}}},
        {qv_std_detector_set_multiacq_time_total,
         {{qv_pid_parameter_value, Variant(30.0)},
          {qv_pid_units_default, Variant(int32_t{qvuSeconds})}}},
        {qv_std_detector_stop, {}},
        {qv_std_detector_continue, {}},
    };
    for (const Expect& e : expected) {
        const std::optional<RecordedCommand> sent = controller.Last(e.command);
        ASSERT_TRUE(sent) << GetStdCommandName(e.command);
        Values inputs = e.inputs;
        inputs.emplace(qv_pid_device_number, Variant(int32_t{2}));
        ASSERT_EQ(sent->inputs.size(), inputs.size()) << GetStdCommandName(e.command);
        for (const auto& [id, value] : inputs)
            EXPECT_EQ(TextOf(sent->inputs.at(id)), TextOf(value))
                << GetStdCommandName(e.command) << " " << id;
    }
    // What the setters store once the command went through.
    EXPECT_EQ(detector->StoredIntegrationTime(), 1.5);
    EXPECT_EQ(detector->StoredAccumulations(), 5);
    detector->DropController();
    detector->GetTimeInterval(&interval);
    EXPECT_EQ(interval, 2.0);
}

TEST_F(DetectorTest, FailuresAreReportedRaisedOrTurnedIntoAnAnswerAsEachOperationDoes) {
    Connect();
    struct Case {
        qvStdCmdSet command;
        const char16_t* reportedFrom;  // null: raised as it is
        std::function<void()> call;
    };
    double value = 0;
    int32_t number = 0;
    VARIANT_BOOL flag = 0;
    Variant data;
    const Case cases[] = {
        {qv_std_detector_set_exposure_time, u"CQVDetector::SetIntegrationTime",
         [&] { detector->SetIntegrationTime(3); }},
        {qv_std_detector_read_current_temperature, u"CQVDetector::ReadTemperature",
         [&] { detector->ReadTemperature(&value); }},
        {qv_std_detector_get_data, u" CQVDetector::GetData", [&] { detector->GetData(&data); }},
        {qv_std_detector_set_multiacq_count, u"CQVDetector::SetNumberOfAccumulations",
         [&] { detector->SetNumberOfAccumulations(9); }},
        {qv_std_detector_get_multiacq_time_interval, u"CQVDetector::GetTimeInterval",
         [&] { detector->GetTimeInterval(&value); }},
        {qv_std_detector_ready_for_acquisition, nullptr,
         [&] { detector->get_ReadyForAcquisition(&flag); }},
        {qv_std_detector_stop, nullptr, [&] { detector->StopDetector(); }},
        {qv_std_mcd_get_multiacq_clean_count, nullptr,
         [&] { detector->GetMultiAcqCleanCount(0, &number); }},
        {qv_std_detector_pause, nullptr, [&] { detector->PauseDetector(); }},
    };
    for (const Case& c : cases) {
        controller.Answer(c.command, {}, QV_E_INSTRUMENT_BAD_COMMAND);
        try {
            c.call();
            ADD_FAILURE() << GetStdCommandName(c.command) << " did not raise";
        } catch (const _com_error& error) {
            EXPECT_EQ(error.Error(), QV_E_INSTRUMENT_BAD_COMMAND);
            const bool reported = error.Description().find(u"Functions:") != std::u16string::npos;
            EXPECT_EQ(reported, c.reportedFrom != nullptr) << GetStdCommandName(c.command);
            if (c.reportedFrom) {
                EXPECT_NE(error.Description().find(c.reportedFrom), std::u16string::npos)
                    << GetStdCommandName(c.command);
            }
        }
    }
    // Nothing of a failed setter is stored.
    EXPECT_EQ(detector->StoredIntegrationTime(), -1.0);
    EXPECT_EQ(detector->StoredAccumulations(), -1);
    // GetIntegrationTime answers E_FAIL without a report; a busy test that
    // fails says busy.
    controller.Answer(qv_std_detector_get_exposure_time, {}, E_FAIL);
    EXPECT_EQ(detector->GetIntegrationTime(&value), E_FAIL);
    controller.Answer(qv_std_detector_status, {}, E_FAIL);
    EXPECT_EQ(detector->IsBusy(), 1);
}

TEST_F(DetectorTest, SkipUnchangedSendsAnUnchangedIntegrationTimeOnce) {
    Connect();
    for (const bool skip : {true, false}) {
        controller.ClearRecord();
        detector->SetSkipUnchanged(skip);
        detector->SetStoredIntegrationTime(-1.0);
        detector->SetIntegrationTime(1.5);
        detector->SetIntegrationTime(1.5);
        EXPECT_EQ(controller.CountOf(qv_std_detector_set_exposure_time), skip ? 1u : 2u);
    }
}

TEST_F(DetectorTest, IsBusyReturnsTheStatusAndTellsTheClientsAboutTriggerWaits) {
    Connect();
    controller.Answer(qv_std_detector_status, {{qv_pid_status, Variant(int32_t{1})},
                                               {qv_pid_parameter_value, Variant(true)}});
    EXPECT_EQ(detector->IsBusy(), 1);
    ASSERT_TRUE(harness.PumpUntil([&] { return harness.sink->CountOf(kOperationStatus) == 1; }));
    const ReceivedEvent event = harness.sink->Events().back();
    EXPECT_EQ(event.status, qvSUTriggerWait);
    EXPECT_EQ(event.description, u"WAITING FOR TRIGGER");
    EXPECT_EQ(event.val.lVal, 0);
    EXPECT_EQ(controller.Last(qv_std_detector_status)->inputs.at(qv_pid_device_number).lVal, 2);

    controller.Answer(qv_std_detector_status,
                      {{qv_pid_status, Variant(true)}, {qv_pid_parameter_value, Variant(false)}});
    EXPECT_EQ(detector->IsBusy(), -1);  // a VARIANT_TRUE status, sign-extended
    ASSERT_TRUE(harness.PumpUntil([&] { return harness.sink->CountOf(kOperationStatus) == 2; }));
    EXPECT_EQ(harness.sink->Events().back().description, u"");
    controller.Answer(qv_std_detector_status, {{qv_pid_status, Variant(int32_t{0})}});
    EXPECT_EQ(detector->IsBusy(), 0);
}

// A controller whose status answer holds no trigger-wait flag is not
// waiting for a trigger: the status is the answer, not busy for ever.
TEST_F(DetectorTest, AStatusAnswerWithoutTheTriggerFlagIsTheStatus) {
    Connect();
    for (const int32_t status : {0, 1}) {
        SCOPED_TRACE(status);
        controller.Answer(qv_std_detector_status, {{qv_pid_status, Variant(status)}});
        EXPECT_EQ(detector->IsBusy(), status);
    }
    ASSERT_TRUE(harness.PumpUntil([&] { return harness.sink->CountOf(kOperationStatus) >= 1; }));
    EXPECT_EQ(harness.sink->Events().back().description, u"");
}

// The status answer is read alone: what an earlier command left in the
// output list (an accumulation count, under the id of the trigger-wait flag)
// is not taken for the flag.
TEST_F(DetectorTest, IsBusyReadsOnlyTheStatusAnswer) {
    Connect();
    controller.Answer(qv_std_detector_get_multiacq_count,
                      {{qv_pid_parameter_value, Variant(int32_t{8})}});
    int32_t count = 0;
    ASSERT_EQ(detector->GetNumberOfAccumulations(&count), S_OK);
    ASSERT_EQ(count, 8);
    controller.Answer(qv_std_detector_status, {{qv_pid_status, Variant(int32_t{0})}});
    EXPECT_EQ(detector->IsBusy(), 0);
    harness.Pump();
    const auto events = harness.sink->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].description, u"");
    EXPECT_EQ(events[0].status, qvSUTriggerWait);
}

// A status of another kind than a whole number or a flag is its value, not
// the low bits of its storage; one that is no number at all says busy.
TEST_F(DetectorTest, AStatusOfAnotherKindIsReadAsItsValue) {
    Connect();
    const struct {
        Variant status;
        int32_t busy;
    } cases[] = {
        {Variant(1.0), 1},          {Variant(0.0), 0},
        {Variant(2.0f), 2},         {Variant(int64_t{1}), 1},
        {Variant(uint8_t{3}), 3},   {Variant(u"1"), 1},
        {Variant(u"0"), 0},         {Variant(u"ready?"), 1},
        {Variant(int32_t{0x10001}), 1},  // the low 16 bits, as before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        controller.Answer(qv_std_detector_status, {{qv_pid_status, c.status}});
        EXPECT_EQ(detector->IsBusy(), c.busy);
    }
}

// Polling from the component's thread, which pumps only afterwards: the
// queue holds one event per change of state, not one per call.
TEST_F(DetectorTest, PollingIsBusyDoesNotFloodTheOwnersThread) {
    Connect();
    controller.AnswerInTurn(
        qv_std_detector_status,
        {{{qv_pid_status, Variant(int32_t{1})}, {qv_pid_parameter_value, Variant(false)}},
         {{qv_pid_status, Variant(int32_t{1})}, {qv_pid_parameter_value, Variant(false)}},
         {{qv_pid_status, Variant(int32_t{1})}, {qv_pid_parameter_value, Variant(true)}}});
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(detector->IsBusy(), 1);
    EXPECT_EQ(controller.CountOf(qv_std_detector_status), 1000u);
    harness.Pump();
    const auto events = harness.sink->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].description, u"");
    EXPECT_EQ(events[1].description, u"WAITING FOR TRIGGER");
    // Once delivered, the next poll tells the state again.
    detector->IsBusy();
    harness.Pump();
    EXPECT_EQ(harness.sink->Events().size(), 3u);
}

TEST_F(DetectorTest, WithoutTheEventRecordClassIsBusySaysBusy) {
    DeviceWorld bare({.eventInfo = false});
    DeviceHarness<TestDetector> plain;
    ASSERT_EQ(plain.engine->OpenCommunications(), S_OK);
    EXPECT_EQ(plain.engine->IsBusy(), 1);
}

TEST_F(DetectorTest, GainsAreWalkedWithOneCursorThatStaysPastTheEnd) {
    BStr name(u"untouched");
    int32_t value = 0;
    ASSERT_EQ(detector->GetFirstGain(name.put(), &value), S_OK);
    EXPECT_EQ(value, -1);
    detector->FillDefaultGains();
    std::vector<std::pair<int32_t, std::u16string>> gains;
    for (detector->GetFirstGain(name.put(), &value); value != -1;
         detector->GetNextGain(name.put(), &value))
        gains.emplace_back(value, name.str());
    EXPECT_EQ(gains, (std::vector<std::pair<int32_t, std::u16string>>{
                         {1, u"Gain 1"}, {2, u"Gain 2"}, {3, u"Gain 3"}}));
    BStr kept(u"kept");
    value = 0;
    detector->GetNextGain(kept.inout(), &value);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(kept, u"kept");
}

TEST_F(DetectorTest, SupportedUnitsAreEnumeratedPerTypeAndTheDefaultMovesTheCursor) {
    int32_t units = 0;
    Variant text;
    ASSERT_EQ(detector->GetFirstSupportedUnits(qvutTime, &units, &text), S_OK);
    std::vector<int32_t> listed = {units};
    EXPECT_EQ(TextOf(text), u"ns");
    for (int i = 0; i < 5; ++i) {
        detector->GetNextSupportedUnits(qvutTime, &units, &text);
        listed.push_back(units);
    }
    EXPECT_EQ(listed, (std::vector<int32_t>{11, 12, 13, 14, 15, 16}));
    ASSERT_EQ(detector->GetNextSupportedUnits(qvutTime, &units, &text), S_OK);
    EXPECT_EQ(units, 0);
    EXPECT_EQ(TextOf(text), u"");
    detector->GetNextSupportedUnits(qvutTime, &units, nullptr);
    EXPECT_EQ(units, 0);

    ASSERT_EQ(detector->GetDefaultUnits(qvutTime, &units, &text), S_OK);
    EXPECT_EQ(units, qvuSeconds);
    EXPECT_EQ(TextOf(text), u"s");
    detector->GetNextSupportedUnits(qvutTime, &units, nullptr);
    EXPECT_EQ(units, qvuMinutes);

    EXPECT_EQ(detector->SetDefaultUnits(qvutTime, qvuVolts), S_OK);
    detector->GetDefaultUnits(qvutTime, &units, nullptr);
    EXPECT_EQ(units, qvuSeconds);
    ASSERT_EQ(detector->GetDefaultUnits(qvutWavelength, &units, &text), S_OK);
    EXPECT_EQ(units, 0);
    EXPECT_EQ(TextOf(text), u"");
    EXPECT_TRUE(detector->IsUnitSupportedByType(qvutTemperature, qvuDegreesCelcius));
    EXPECT_FALSE(detector->IsUnitSupportedByType(qvutTemperature, qvuSeconds));

    // A second call lists each unit twice (the first record of a type answers).
    detector->SetSupportedUnits();
    EXPECT_EQ(detector->SupportedUnitsRecords(), 4u);
}

TEST_F(DetectorTest, TheControllerChannelIndexIsTheDeviceNumber) {
    ASSERT_EQ(detector->SetControllerChannelIndex(Variant(u"3")), S_OK);
    int32_t number = 0;
    detector->GetDeviceNumber(&number);
    EXPECT_EQ(number, 3);
    Variant index;
    ASSERT_EQ(detector->GetControllerChannelIndex(&index), S_OK);
    EXPECT_EQ(index.vt, VT_I4);
    EXPECT_EQ(index.lVal, 3);
    // A value that is no number is refused and the number kept.
    try {
        detector->SetControllerChannelIndex(Variant(u"three"));
        ADD_FAILURE() << "a text that is no number is refused";
    } catch (const _com_error& error) {
        EXPECT_TRUE(FAILED(error.Error()));
    }
    detector->GetDeviceNumber(&number);
    EXPECT_EQ(number, 3);
    EXPECT_THROW(detector->GetControllerChannelIndex(nullptr), _com_error);
}

TEST_F(DetectorTest, TheIntegrationTimeFollowsAChangeOfTheTimeUnits) {
    detector->SetStoredIntegrationTime(1.5);
    ASSERT_EQ(detector->SetDefaultUnits(qvutTime, qvuMilliseconds), S_OK);
    EXPECT_DOUBLE_EQ(detector->StoredIntegrationTime(), 1500.0);
    // Unsupported units change neither the default nor the time.
    ASSERT_EQ(detector->SetDefaultUnits(qvutTime, qvuVolts), S_OK);
    EXPECT_DOUBLE_EQ(detector->StoredIntegrationTime(), 1500.0);
    ASSERT_EQ(detector->SetDefaultUnits(qvutTemperature, qvuDegreesCelcius), S_OK);
    EXPECT_DOUBLE_EQ(detector->StoredIntegrationTime(), 1500.0);
    // A time that was never set stays "not set".
    detector->SetStoredIntegrationTime(-1.0);
    ASSERT_EQ(detector->SetDefaultUnits(qvutTime, qvuSeconds), S_OK);
    EXPECT_EQ(detector->StoredIntegrationTime(), -1.0);
    // The time then goes out in the new units.
    Connect();
    detector->SetDefaultUnits(qvutTime, qvuMicroseconds);
    detector->SetIntegrationTime(20);
    EXPECT_EQ(
        controller.Last(qv_std_detector_set_exposure_time)->inputs.at(qv_pid_units_default).lVal,
        qvuMicroseconds);

    ComPtr<IQVConverter> converter;
    ASSERT_EQ(detector->GetConverterReference(converter.put()), S_OK);
    EXPECT_TRUE(converter);
}

TEST_F(DetectorTest, OperatingModesComeFromTheControllerWithTheDetectorsOwn) {
    using Modes = std::vector<std::pair<int32_t, std::u16string>>;
    EXPECT_TRUE(this->Modes().empty());  // nothing before initialisation
    BStr name;
    int32_t token = 0;
    EXPECT_EQ(detector->GetFirstOperatingMode(name.put(), &token), E_FAIL);

    detector->AddSupportedOperatingModes();
    detector->AddSupportedOperatingModes();
    EXPECT_EQ(this->Modes(), (Modes{{0, u"Normal"}, {2, u"SW Time Based"}}));

    const auto mode = [](int32_t t, const char16_t* n) {
        return Values{{qv_pid_value_token, Variant(t)},
                      {qv_pid_short_description, Variant(n)},
                      {qv_pid_parameter_value, Variant(int32_t{t * 10})}};
    };
    struct Case {
        std::vector<Values> listed;
        Modes expected;
    };
    const Case cases[] = {
        {{mode(0, u"Plain"), mode(5, u"ICCD"), mode(-1, u"")},
         {{0, u"Plain"}, {2, u"SW Time Based"}, {5, u"ICCD"}}},
        {{mode(1, u"HW Time"), mode(-1, u"")},
         {{0, u"Default"}, {1, u"HW Time"}, {2, u"SW Time Based"}}},
        {{mode(2, u"Theirs"), mode(2, u"Theirs"), mode(2, u"Theirs")},
         {{0, u"Default"}, {2, u"SW Time Based"}}},
    };
    for (const Case& c : cases) {
        DeviceWorld fresh;
        DeviceHarness<TestDetector> other;
        ASSERT_EQ(other.engine->OpenCommunications(), S_OK);
        fresh.Controller().Answer(qv_std_get_first_op_mode, c.listed.front());
        fresh.Controller().AnswerInTurn(qv_std_get_next_op_mode,
                                        std::vector<Values>(c.listed.begin() + 1, c.listed.end()));
        other.engine->AddSupportedOperatingModes();
        Modes modes;
        ASSERT_EQ(other.engine->GetFirstOperatingMode(name.put(), &token), S_OK);
        for (; token != -1; other.engine->GetNextOperatingMode(name.put(), &token))
            modes.emplace_back(token, name.str());
        EXPECT_EQ(modes, c.expected);
    }
}

TEST_F(DetectorTest, OperatingModeValuesAreKeptAndPassedToTheController) {
    detector->AddSupportedOperatingModes();
    Variant value;
    ASSERT_EQ(detector->SetOperatingModeValue(qvDevOpModeAcqSWTimeBased, Variant(true)), S_OK);
    ASSERT_EQ(detector->GetOperatingModeValue(qvDevOpModeAcqSWTimeBased, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(detector->GetOperatingModeValue(7, &value), E_INVALIDARG);
    EXPECT_EQ(value.vt, VT_EMPTY);
    VARIANT_BOOL supported = -1;
    EXPECT_EQ(detector->IsOperatingModeSupported(7, &supported), S_OK);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(detector->IsOperatingModeSupported(2, &supported), S_OK);
    EXPECT_EQ(supported, -1);

    Connect();
    EXPECT_EQ(detector->SetOperatingModeValue(7, Variant(true)), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_set_operating_mode_value), 0u);
    ASSERT_EQ(detector->SetOperatingModeValue(2, Variant(int32_t{4})), S_OK);
    const Values sent = controller.Last(qv_std_set_operating_mode_value)->inputs;
    EXPECT_EQ(sent.at(qv_pid_value_token).lVal, 2);
    EXPECT_EQ(sent.at(qv_pid_parameter_value).lVal, 4);
    EXPECT_EQ(sent.at(qv_pid_device_number).lVal, 2);

    // The hardware mode is stored even when no such mode is listed.
    detector->DropController();
    ASSERT_EQ(detector->SetMultiAcqHardwareMode(VARIANT_FALSE), S_OK);
    VARIANT_BOOL hardware = -1;
    detector->GetMultiAcqHardwareMode(&hardware);
    EXPECT_EQ(hardware, 0);
}

// The multi-acquisition hardware mode is kept whatever the device lists, and
// with a listed hardware time-based mode it goes to the controller as that
// mode's 16-bit value.
TEST_F(DetectorTest, TheHardwareModeIsKeptAndSentAsTheHardwareTimeBasedMode) {
    VARIANT_BOOL hardware = 0;
    for (const VARIANT_BOOL mode : {VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}) {
        ASSERT_EQ(detector->SetMultiAcqHardwareMode(mode), S_OK);
        ASSERT_EQ(detector->GetMultiAcqHardwareMode(&hardware), S_OK);
        EXPECT_EQ(hardware, mode);
    }

    Connect();
    controller.Answer(qv_std_get_first_op_mode,
                      {{qv_pid_value_token, Variant(int32_t{qvDevOpModeAcqHWTimeBased})},
                       {qv_pid_short_description, Variant(u"HW Time")},
                       {qv_pid_parameter_value, Variant(int16_t{0})}});
    controller.Answer(qv_std_get_next_op_mode, {{qv_pid_value_token, Variant(int32_t{-1})}});
    detector->AddSupportedOperatingModes();
    for (const VARIANT_BOOL mode : {VARIANT_TRUE, VARIANT_FALSE}) {
        controller.ClearRecord();
        ASSERT_EQ(detector->SetMultiAcqHardwareMode(mode), S_OK);
        const std::optional<RecordedCommand> sent =
            controller.Last(qv_std_set_operating_mode_value);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->inputs.at(qv_pid_value_token).lVal, qvDevOpModeAcqHWTimeBased);
        EXPECT_EQ(sent->inputs.at(qv_pid_parameter_value).vt, VT_I2);
        EXPECT_EQ(sent->inputs.at(qv_pid_parameter_value).iVal, mode);
        Variant value;
        ASSERT_EQ(detector->GetOperatingModeValue(qvDevOpModeAcqHWTimeBased, &value), S_OK);
        EXPECT_EQ(value.vt, VT_I2);
        EXPECT_EQ(value.iVal, mode);
    }
    // A refused mode command raises and the stored mode stays what was asked.
    controller.Answer(qv_std_set_operating_mode_value, {}, QV_E_INSTRUMENT_BAD_COMMAND);
    EXPECT_THROW(detector->SetMultiAcqHardwareMode(VARIANT_TRUE), _com_error);
    detector->GetMultiAcqHardwareMode(&hardware);
    EXPECT_EQ(hardware, VARIANT_TRUE);
}

// Null outputs with a controller: refused before any command is sent, the
// integration time's through the error report.
TEST_F(DetectorTest, NullOutputsAreRefusedBeforeAnyCommand) {
    Connect();
    try {
        detector->GetIntegrationTime(nullptr);
        ADD_FAILURE() << "GetIntegrationTime(nullptr) did not raise";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_POINTER);
        EXPECT_NE(error.Description().find(u"CQVDetector::GetIntegrationTime"),
                  std::u16string::npos);
    }
    EXPECT_EQ(detector->get_ReadyForAcquisition(nullptr), E_POINTER);
    EXPECT_EQ(detector->GetMultiAcqDelay(1, nullptr), E_POINTER);
    EXPECT_TRUE(controller.Commands().empty());
}

// Pause and continue answer the controller's own status, a success code
// other than S_OK included.
TEST_F(DetectorTest, PauseAndContinueAnswerTheCommandsOwnResult) {
    Connect();
    for (const qvStdCmdSet command : {qv_std_detector_pause, qv_std_detector_continue}) {
        controller.Answer(command, {}, S_FALSE);
        const HRESULT hr = command == qv_std_detector_pause ? detector->PauseDetector()
                                                            : detector->ContinueDetector();
        EXPECT_EQ(hr, S_FALSE) << GetStdCommandName(command);
        const std::optional<RecordedCommand> sent = controller.Last(command);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->inputs.size(), 1u);
        EXPECT_EQ(sent->inputs.at(qv_pid_device_number).lVal, 2);
    }
}

// A controller that refuses a mode command: the error reaches the caller, a
// stored value stays stored and a refused list adds none of the own modes.
TEST_F(DetectorTest, ARefusedModeCommandRaisesItsError) {
    detector->AddSupportedOperatingModes();
    Connect();
    controller.Answer(qv_std_set_operating_mode_value, {}, E_FAIL);
    EXPECT_THROW(detector->SetOperatingModeValue(qvDevOpModeAcqSWTimeBased, Variant(int32_t{9})),
                 _com_error);
    Variant value;
    ASSERT_EQ(detector->GetOperatingModeValue(qvDevOpModeAcqSWTimeBased, &value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 9);

    DeviceWorld fresh;
    DeviceHarness<TestDetector> other;
    ASSERT_EQ(other.engine->OpenCommunications(), S_OK);
    fresh.Controller().Answer(qv_std_get_first_op_mode, {}, E_FAIL);
    EXPECT_THROW(other.engine->AddSupportedOperatingModes(), _com_error);
    BStr name;
    int32_t token = 0;
    EXPECT_EQ(other.engine->GetFirstOperatingMode(name.put(), &token), E_FAIL);
}

TEST_F(DetectorTest, ExperimentActionsReadTheirParametersAndCallTheSettings) {
    auto params = kestrola::com::makeObject<StandInExpParamList>();
    ASSERT_EQ(detector->ActionGet(qvExpCmdReadyForAcquisition, params.get()), S_OK);
    EXPECT_EQ(params->Get(qvEOPValue).iVal, -1);
    EXPECT_EQ(TextOf(params->Get(qvEOPString)), u"Ready");
    params->Clear();
    ASSERT_EQ(detector->ActionGet(qvExpCmdTemperature, params.get()), S_OK);
    EXPECT_EQ(params->Size(), 0u);  // nothing to read without a controller

    Connect();
    controller.Answer(qv_std_detector_read_current_temperature,
                      {{qv_pid_temperature, Variant(-60.0)}});
    ASSERT_EQ(detector->ActionGet(qvExpCmdTemperature, params.get()), S_OK);
    EXPECT_EQ(params->Get(qvEOPValue).dblVal, -60.0);

    params->AddParameter(qvEOPValue, Variant(u"0.5"));
    params->AddParameter(qvEOPMultiAcqDelayType, Variant(int32_t{1}));
    ASSERT_EQ(detector->ActionSet(qvExpCmdMultiAcqDelay, params.get()), S_OK);
    EXPECT_EQ(controller.Last(qv_std_detector_set_multiacq_delay)
                  ->inputs.at(qv_pid_detector_multiacq_delay)
                  .dblVal,
              0.5);
    params->AddParameter(qvEOPValue, Variant(int32_t{3}));
    ASSERT_EQ(detector->ActionSet(qvExpCmdMultiAcqHWCount, params.get()), S_OK);
    EXPECT_EQ(detector->StoredAccumulations(), 3);
    ASSERT_EQ(detector->ActionSet(qvExpCmdDetectorStop, params.get()), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_detector_stop), 1u);
    ASSERT_EQ(detector->ActionSet(qvExpCmdDetectorPause, params.get()), S_OK);
    EXPECT_EQ(controller.CountOf(qv_std_detector_pause), 1u);

    // Data units: accepted by ActionSet, set by ValidateSet.
    auto units = kestrola::com::makeObject<StandInExpParamList>();
    units->AddParameter(qvEOPValue, Variant(int32_t{qvuCounts}));
    const size_t sent = controller.Commands().size();
    ASSERT_EQ(detector->ActionSet(qvExpCmdSetDataUnits, units.get()), S_OK);
    EXPECT_EQ(controller.Commands().size(), sent);
    ASSERT_EQ(detector->ValidateSet(qvExpCmdSetDataUnits, units.get()), S_OK);
    // Working units go to the device base.
    units->AddParameter(qvEOPIndex, Variant(int32_t{qvutTime}));
    units->AddParameter(qvEOPValue, Variant(int32_t{qvuHours}));
    ASSERT_EQ(detector->ValidateSet(qvExpCmdSetWorkingUnits, units.get()), S_OK);
    int32_t defaultUnits = 0;
    detector->GetDefaultUnits(qvutTime, &defaultUnits, nullptr);
    EXPECT_EQ(defaultUnits, qvuHours);
    // ActionSet passes the working units to the device base too, the units
    // type given as text ("3": time) converted to a number.
    units->AddParameter(qvEOPIndex, Variant(u"3"));
    units->AddParameter(qvEOPValue, Variant(int32_t{qvuMinutes}));
    ASSERT_EQ(detector->ActionSet(qvExpCmdSetWorkingUnits, units.get()), S_OK);
    detector->GetDefaultUnits(qvutTime, &defaultUnits, nullptr);
    EXPECT_EQ(defaultUnits, qvuMinutes);
    // A parameter that is no number raises the conversion's error.
    params->AddParameter(qvEOPValue, Variant(u"soon"));
    EXPECT_THROW(detector->ActionSet(qvExpCmdMultiAcqInterval, params.get()), _com_error);
}

TEST_F(DetectorTest, DetectorPropertiesComeFirstAndTheOthersGoToTheDeviceBase) {
    Variant value;
    for (const auto& [type, text] :
         {std::pair{qvDevTypeMCD, u"CCD"}, std::pair{qvDevTypeSCD, u"PMT"}}) {
        detector->SetDeviceType(type);
        ASSERT_EQ(detector->GetDeviceConfigProperty(qvDevConfigToString, &value), S_OK);
        EXPECT_EQ(TextOf(value), text);
    }
    detector->SetDeviceType(qvDevTypeMono);
    detector->SetName(u"Spectro");
    ASSERT_EQ(detector->GetDeviceConfigProperty(qvDevConfigToString, &value), S_OK);
    EXPECT_EQ(TextOf(value), u"Spectro");

    ASSERT_EQ(detector->SetDeviceConfigProperty(qvDevConfigDetectorIsLateral, Variant(int32_t{5}),
                                                Missing(), Missing(), Missing()),
              S_OK);
    EXPECT_EQ(detector->Lateral(), 1);
    ASSERT_EQ(detector->GetDeviceConfigProperty(qvDevConfigDetectorIsLateral, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    ASSERT_EQ(detector->SetDeviceConfigProperty(qvDevConfigChannelType, Variant(u"4"), Missing(),
                                                Missing(), Missing()),
              S_OK);
    ASSERT_EQ(detector->GetDeviceConfigProperty(qvDevConfigChannelType, &value), S_OK);
    EXPECT_EQ(value.lVal, 4);
    ASSERT_EQ(detector->SetDeviceConfigProperty(qvDevConfigDetectorAddtlIntegrationTime,
                                                Variant(2.5), Missing(), Missing(), Missing()),
              S_OK);
    EXPECT_EQ(detector->AddtlIntegrationTime(), 2.5);
    ASSERT_EQ(detector->GetDeviceConfigProperty(qvDevConfigDetectorAddtlIntegrationTime, &value),
              S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_THROW(detector->SetDeviceConfigProperty(qvDevConfigChannelType, Variant(u"x"), Missing(),
                                                   Missing(), Missing()),
                 _com_error);
    EXPECT_EQ(detector->ChannelType(), 4);
}

}  // namespace
