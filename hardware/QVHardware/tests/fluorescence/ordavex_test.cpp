#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVHardware/boards/ordavex_controller.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/QVHardware/tests/trigger_line_texts.h"
#include "hardware/testing/outside/acq_controller_persona.h"
#include "hardware/testing/outside/file_store_persona.h"
#include "platform/os/text.h"

namespace qvhardware_mono_testing {
namespace {

using kestrola::hw::testing::AcqControllerPersona;
using Strings = std::vector<std::string>;

template <class Controller>
class OrdavexFamilyTest : public SerialMonoTest<Controller, AcqControllerPersona> {
protected:
    using Base = SerialMonoTest<Controller, AcqControllerPersona>;
    void SetUp() override {
        Base::SetUp();
        this->connect();
    }
    // A results object with one data object, as the detector hands it in.
    Variant newResults() {
        results_ = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
        data_ = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
        int32_t one = 1;
        EXPECT_EQ(data_->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing()),
                  S_OK);
        results_->AppendDataObject(data_.get(), Variant(u"scd"));
        return Variant(static_cast<kestrola::com::IDispatch*>(results_.get()));
    }

    ComPtr<QVCOMMONOBJECTSLib::CQVResultsInterface> results_;
    ComPtr<QVCOMMONOBJECTSLib::CQVDataInterface> data_;
    ComPtr<StandInMono> detector_;
};

using OrdavexTest = OrdavexFamilyTest<CQVOrdavexCtrlr>;
using LumeqTest = OrdavexFamilyTest<CQVLumeqCtrlr>;

TEST_F(OrdavexTest, TheOrdavexIdentityKeepsTheOrdavexController) {
    QVResetControllerCatalogForTests();
    QVRegisterFluorescenceControllers();
    auto made = MadeForReply("zORDAVEX 5.21", port_.get());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CQVOrdavexCtrlr*>(made.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CQVLumeqCtrlr*>(made.get()), nullptr);
    EXPECT_FALSE(made->IsHardwarePresent());
    EXPECT_EQ(made->GetControllerName(), u"OrdavexController");
    for (const int32_t type : {qvDevTypePolarizer, qvDevTypePhos, qvDevTypeLightSource, qvDevTypeSC, qvDevTypeSCD,
                               qvDevTypeMono, qvDevTypeFW})
        EXPECT_TRUE(made->IsSupportedDeviceType(static_cast<qvDeviceType>(type))) << type;
    QVResetControllerCatalogForTests();
    EXPECT_TRUE(persona_->commands().empty());
}

// A software-offset calibration whose position the converter cannot bring
// to the base grating sends nothing, sets no counter and stores no offset.
TEST_F(OrdavexTest, AnOffsetCalibrationTheConverterCannotPlaceChangesNothing) {
    ComPtr<StandInMono> mono = attachMono();
    mono->SetProperty(qvDevConfigUseSoftwareOffset, Variant(true));
    mono->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
    mono->SetHardware(qvpMonoStepsPerUnit, 2.0);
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
    EXPECT_EQ(mono->Property(qvDevConfigGrating1SWStepOffset).lVal, 10);
    EXPECT_EQ(mono->saves, 0);
}

// A software-offset calibration reads the grating counter, sends the new
// position, reads the counter again and stores the offset moved by the
// difference, switches the software offset on and saves the
// monochromator; its send step sends nothing more.
TEST_F(OrdavexTest, AnOffsetCalibrationStoresTheCounterDifferenceAndSaves) {
    ComPtr<StandInMono> mono = attachMono();
    mono->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
    mono->SetProperty(qvDevConfigUseSoftwareOffset, Variant(int32_t(0)));
    const Strings commands = sent([&] {
        EXPECT_EQ(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_parameter_value, Variant(false)},
                                              {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                              {qv_pid_mono_abs_position, Variant(2600.0)}}),
                  S_OK);
    });
    EXPECT_EQ(commands, (Strings{"H0", "Z60,0,2600", "H0"}));
    EXPECT_EQ(mono->Property(qvDevConfigGrating1SWStepOffset).lVal, 10);
    int32_t useOffset = 0;
    mono->Property(qvDevConfigUseSoftwareOffset).toInt32(&useOffset);
    EXPECT_EQ(useOffset, 1);
    EXPECT_EQ(mono->saves, 1);
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(0), 2600.0);
}

// A turret move takes the grating's software offset off the counter before
// the move and puts it back after it, so the new grating stands where its
// offset places it.
TEST_F(OrdavexTest, ATurretMovePutsTheSoftwareOffsetBackAfterTheMove) {
    ComPtr<StandInMono> mono = attachMono();
    mono->SetProperty(qvDevConfigNumberOfGratings, Variant(int32_t(2)));
    mono->SetProperty(qvDevConfigUseSoftwareOffset, Variant(int32_t(1)));
    mono->SetProperty(qvDevConfigGrating1SWStepOffset, Variant(int32_t(10)));
    const Strings commands = sent([&] {
        EXPECT_EQ(run(qv_std_acc_move_turret_position,
                      {{qv_pid_device_number, Variant(int32_t(0))},
                       {qv_pid_index_device_type, Variant(int32_t(2))},
                       {qv_pid_index_device_number, Variant(int32_t(0))},
                       {qv_pid_index_device_position, Variant(int32_t(1))}}),
                  S_OK);
    });
    // The counter is read ("H0") and set ("G0") once each way, around the move.
    EXPECT_EQ(commands, (Strings{"E", "H0", "G0,-10", "Z451,0,2,0,1", "E", "H0", "G0,10"}));
}

TEST_F(OrdavexTest, AccessoryTypeCodes) {
    const std::pair<int32_t, std::string> cases[] = {
        {qvDevTypePolarizer, "3"}, {qvDevTypeSC, "5"}, {qvDevTypeFW, "4"}, {qvDevTypeMono, ""}};
    for (const auto& [type, code] : cases)
        EXPECT_EQ(CQVOrdavexCtrlr::GetControllerTypeFromQVType(type), code) << type;
    // A type with no code goes out with an empty field.
    for (const auto& [type, code] : cases)
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_move_polarizer,
                                    {{qv_pid_mono_number, Variant(int32_t(1))},
                                     {qv_pid_index_device_type, Variant(type)},
                                     {qv_pid_index_device_number, Variant(int32_t(0))},
                                     {qv_pid_index_device_position, Variant(int32_t(3))}}),
                                S_OK);
                  }),
                  (Strings{"Z451,1," + code + ",0,3"}))
            << type;
}

TEST_F(OrdavexTest, AFailedConfirmationAsksTheLastErrorAndAnswers0x80040202) {
    attachMono();
    persona_->SetConfirm("Z61", 'b');
    const Strings commands = sent([&] {
        EXPECT_EQ(run(qv_std_mono_move_abs_position,
                      {{qv_pid_mono_abs_position, Variant(500.0)},
                       {qv_pid_units_default, Variant(int32_t(qvuNanometers))}}),
                  CQVOrdavexCtrlr::kConfirmFailed);
    });
    EXPECT_EQ(commands, (Strings{"Z61,0,500", "Z23"}));
    // The error record names the step and the controller.
    const std::u16string record = qvhardware_testing::PostedErrorText();
    EXPECT_NE(record.find(u"CQVOrdavexCtrlr::SendCommandEx"), std::u16string::npos) << "no function";
    EXPECT_NE(record.find(u"OrdavexController"), std::u16string::npos) << "no controller";
}

// The index accessories' long commands and the lamp-mode switch give the
// line five minutes for their wait; one the controller refuses gives it its
// ordinary 10 s back, so later commands do not wait five minutes for a
// silent line.
TEST_F(OrdavexTest, ARefusedAccessoryCommandGivesTheLineItsOrdinaryTimeOutBack) {
    controller_->SetOldConnect(true);
    const Params polarizer = {{qv_pid_device_number, Variant(int32_t(0))},
                              {qv_pid_mono_number, Variant(int32_t(1))},
                              {qv_pid_index_device_type, Variant(int32_t(qvDevTypePolarizer))},
                              {qv_pid_index_device_number, Variant(int32_t(2))}};
    persona_->SetReply("Z31", "0\r");
    const Params pulsedLamp = {{qv_pid_phos_num, Variant(int32_t(0))},
                               {qv_pid_phos_enable, Variant(int32_t(1))}};
    const struct {
        qvStdCmdSet cmd;
        const char* word;
        const Params& params;
    } commands[] = {{qv_std_init_polarizer, "Z450", polarizer},
                    {qv_std_init_samplechanger, "Z450", polarizer},
                    {qv_std_polarizer_disable, "Z465", polarizer},
                    {qv_std_phos_enable, "Z30", pulsedLamp}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.cmd);
        ASSERT_EQ(port_->put_TimeOut(Variant(int32_t(2000))), S_OK);
        persona_->SetConfirm(c.word, 'b');
        EXPECT_EQ(run(c.cmd, c.params), CQVOrdavexCtrlr::kConfirmFailed);
        Variant timeout;
        ASSERT_EQ(port_->get_TimeOut(timeout.put()), S_OK);
        int32_t ms = 0;
        timeout.toInt32(&ms);
        EXPECT_EQ(ms, 10000);
        persona_->SetConfirm(c.word, 'o');
    }
}

// A port that fails while a command is sent answers its own error, not the
// refused confirmation's, and the record names the step and the controller.
TEST_F(OrdavexTest, ALostPortAnswersThePortsErrorWithARecord) {
    attachMono();
    ASSERT_EQ(port_->CloseComm(), S_OK);
    const HRESULT hr = run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}});
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr, CQVOrdavexCtrlr::kConfirmFailed);
    const std::u16string record = qvhardware_testing::PostedErrorText();
    EXPECT_NE(record.find(u"CQVOrdavexCtrlr::SendCommandEx"), std::u16string::npos) << "no function";
    EXPECT_NE(record.find(u"OrdavexController"), std::u16string::npos) << "no controller";
}

// A scan whose points per cycle no 32-bit count holds (24 days of 1 ms
// points) asks for the largest count, not for a wrapped or undefined one.
TEST_F(OrdavexTest, PointsPerCycleBeyondA32BitCountAreHeldAtItsEnd) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    const Variant ms{int32_t(qvuMilliseconds)};
    ASSERT_EQ(run(qv_std_detector_set_exposure_time, {{qv_pid_device_number, Variant(int32_t(0))},
                                                      {qv_pid_integration_time, Variant(1.0)},
                                                      {qv_pid_units_default, ms}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval,
                  {{qv_pid_parameter_value, Variant(1.0)}, {qv_pid_units_default, ms}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_total,
                  {{qv_pid_parameter_value, Variant(2147483647.0)}, {qv_pid_units_default, ms}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(controller_->PointsPerCycle(), INT32_MAX);
}

// A command for the largest device number: its context's table base lies
// past every table and is held to 32 bits (the sanitizer pass sees a wrap).
TEST_F(OrdavexTest, TheLargestDeviceNumberGetsAContextPastTheTables) {
    run(qv_std_detector_set_gain,
        {{qv_pid_device_number, Variant(int32_t(2147483647))}, {qv_pid_gain, Variant(int32_t(1))}});
    EXPECT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK)
        << "the next command is served as before";
}

TEST_F(OrdavexTest, TheControllerBasedScanFetchesAtMostTenPointsPerRequest) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    const Params ms = {{qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}};
    ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_integration_time, Variant(100.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval,
                  {{qv_pid_parameter_value, Variant(100.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_total,
                  {{qv_pid_parameter_value, Variant(1000.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
              S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK); }),
              (Strings{"Z551", "Z500", "Z406,1", "Z502,1,100,100,11,0,1,0,0"}));
    EXPECT_EQ(controller_->PointsPerCycle(), 11);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_start), S_OK); }), (Strings{"Z550"}));
    ASSERT_TRUE(controller_->Scan().active);

    persona_->SetScanAvailable(11, 1);
    persona_->SetPoint(0, 0, 2, 42.0, 27);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_status));

    const Variant results = newResults();
    const Params request = {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_detector_result, results}};
    std::vector<size_t> fetched;
    std::vector<double> values;
    for (int point = 0; point < 11; ++point) {
        const Strings commands =
            sent([&] { ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK); });
        fetched.push_back(commands.size());
        values.push_back(outputDouble(qv_pid_binary_data));
        if (point == 1) {
            // Flag word 27: gain 3, over range, a trigger event marked.
            EXPECT_EQ(output(qv_pid_gain).lVal, 3);
            EXPECT_TRUE(outputFlag(qv_pid_acq_over_range_status));
            Variant info;
            int32_t index = -1, accumulation = -1;
            ASSERT_EQ(data_->GetFirstEventMarker(info.put(), &index, &accumulation), S_OK);
            std::u16string text;
            info.toText(&text);
            EXPECT_EQ(text, u"HW Trigger Event");
        } else {
            EXPECT_FALSE(outputFlag(qv_pid_acq_over_range_status)) << point;
        }
    }
    EXPECT_EQ(fetched, (std::vector<size_t>{10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(values, (std::vector<double>{1, 42, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Every point handed out ends the scan.
    EXPECT_FALSE(controller_->Scan().active);
}

// A request that stops at its ten points in a later cycle keeps that cycle:
// the next request goes on reading it and asks for no cycle again.
TEST_F(OrdavexTest, ARequestCutAtTenPointsInALaterCycleGoesOnInThatCycle) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    for (const auto& [cmd, value] : {std::pair{qv_std_detector_set_multiacq_time_interval, 100.0},
                                     {qv_std_detector_set_multiacq_time_total, 1000.0}})
        ASSERT_EQ(run(cmd, {{qv_pid_parameter_value, Variant(value)},
                            {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    // Eight points in each cycle; cycles 0 and 1 are there to be read.
    persona_->SetScanAvailable(8, 3);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    const Params request = {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_detector_result, newResults()}};
    std::vector<Strings> commands;
    for (int call = 0; call < 2; ++call)
        commands.push_back(sent([&] { ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK); }));
    auto cycleRequests = [&](const Strings& sent) {
        return std::count_if(sent.begin(), sent.end(),
                             [](const std::string& s) { return s.rfind("Z553", 0) == 0; });
    };
    EXPECT_EQ(cycleRequests(commands[0]), 1);
    EXPECT_EQ(cycleRequests(commands[1]), 0);
    EXPECT_EQ(commands[1].size(), 6u);
    std::vector<double> expected;
    for (const double cycle : {0.0, 100.0})
        for (int point = 1; point <= 8; ++point) expected.push_back(cycle + point);
    EXPECT_EQ(controller_->Scan().channels[0].values, expected);
}

// A status reply of many cycles without a point in them moves through at
// most ten cycles per data request; the next request goes on from there.
TEST_F(OrdavexTest, CyclesWithoutPointsAreWalkedTenPerRequest) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    for (const auto& [cmd, value] : {std::pair{qv_std_detector_set_multiacq_time_interval, 100.0},
                                     {qv_std_detector_set_multiacq_time_total, 1000.0}})
        ASSERT_EQ(run(cmd, {{qv_pid_parameter_value, Variant(value)},
                            {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    persona_->SetScanAvailable(0, 5001);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    const Params request = {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_detector_result, newResults()}};
    for (const int32_t reached : {10, 20}) {
        const Strings commands =
            sent([&] { ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK); });
        EXPECT_EQ(commands.size(), 10u);
        EXPECT_TRUE(std::all_of(commands.begin(), commands.end(),
                                [](const std::string& s) { return s.rfind("Z553", 0) == 0; }));
        EXPECT_EQ(controller_->Scan().cycleIndex, reached);
    }
}

// A point request answered without its numbers fails the read-out; the
// numbers of the point before are not stored for it.
TEST_F(OrdavexTest, AScanPointWithoutItsNumbersIsNotStored) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_integration_time, Variant(100.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
              S_OK);
    for (const auto& [cmd, value] : {std::pair{qv_std_detector_set_multiacq_time_interval, 100.0},
                                     {qv_std_detector_set_multiacq_time_total, 1000.0}})
        ASSERT_EQ(run(cmd, {{qv_pid_parameter_value, Variant(value)},
                            {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    persona_->SetScanAvailable(3, 1);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    persona_->SetReply("Z555,0,2", "");
    const Params request = {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_detector_result, newResults()}};
    EXPECT_TRUE(FAILED(run(qv_std_detector_get_data, request)));
    const auto& channel = controller_->Scan().channels[0];
    EXPECT_EQ(channel.values, (std::vector<double>{1.0}));
    EXPECT_EQ(channel.pointsRead, 1);
}

// The software trigger is sent with its carriage return and gets no answer:
// the command after it reads its own confirmation and reply.
TEST_F(OrdavexTest, TheSoftwareTriggerLeavesNoAnswerForTheNextCommand) {
    attachMono();
    const Params mono = {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    persona_->SetReply("Z62", "4800\r");
    // Looked at once the read is answered: the trigger itself awaits nothing.
    const Strings commands = sent([&] {
        ASSERT_EQ(run(qv_std_software_assert_hardware_trigger), S_OK);
        ASSERT_EQ(run(qv_std_mono_read_position, mono), S_OK);
    });
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(0), 4800.0);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands.front(), "@");
}

// A grating position or lamp reply that never comes fails its command and
// stores nothing: the numbers of an earlier reply do not stand in for it.
TEST_F(OrdavexTest, APositionOrLampReplyThatNeverComesFails) {
    attachMono();
    const Params mono = {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    persona_->SetReply("Z62", "4800\r");
    ASSERT_EQ(run(qv_std_mono_read_position, mono), S_OK);
    ASSERT_DOUBLE_EQ(controller_->CurrentSteps(0), 4800.0);
    persona_->SetReply("Z31", "1\r");
    ASSERT_EQ(run(qv_std_read_lamp, {{qv_pid_index_device_number, Variant(int32_t(0))}}), S_OK);
    persona_->SetReply("Z62", "");
    EXPECT_TRUE(FAILED(run(qv_std_mono_read_position, mono)));
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(0), 4800.0);
    persona_->SetReply("Z31", "");
    EXPECT_TRUE(FAILED(run(qv_std_read_lamp, {{qv_pid_index_device_number, Variant(int32_t(0))}})));
}

// A phosphorescence or lifetime reply that never comes fails its command
// rather than answering the numbers of the reply before.
TEST_F(OrdavexTest, APhosphorescenceReplyThatNeverComesFails) {
    const Params phos = {{qv_pid_phos_num, Variant(int32_t(0))}};
    persona_->SetReply("Z33", "5,2,10,100\r");
    ASSERT_EQ(run(qv_std_phos_get_acq_params, phos), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_flash_count), 100.0);
    persona_->SetReply("Z33", "");
    EXPECT_TRUE(FAILED(run(qv_std_phos_get_acq_params, phos)));
    persona_->SetReply("Z31", "1\r");
    ASSERT_EQ(run(qv_std_phos_state, phos), S_OK);
    persona_->SetReply("Z31", "");
    EXPECT_TRUE(FAILED(run(qv_std_phos_state, phos)));
}

TEST_F(LumeqTest, ALifetimeReplyThatNeverComesFails) {
    persona_->SetReply("Z40", "1\r");
    ASSERT_EQ(run(qv_std_lifetime_get_state), S_OK);
    persona_->SetReply("Z40", "");
    EXPECT_TRUE(FAILED(run(qv_std_lifetime_get_state)));
}

TEST_F(OrdavexTest, PhosphorimeterParametersGoOutOnceAllFiveAreSet) {
    const std::pair<qvStdCmdSet, qvParamId> setters[] = {
        {qv_std_phos_set_device_num, qv_pid_phos_num},
        {qv_std_phos_set_flash_delay, qv_pid_flash_delay},
        {qv_std_phos_set_time_per_flash, qv_pid_time_per_flash},
        {qv_std_phos_set_flash_count, qv_pid_flash_count},
        {qv_std_phos_set_sample_window, qv_pid_sample_window}};
    Strings all;
    int32_t value = 1;
    for (const auto& [cmd, id] : setters) {
        const Strings commands = sent([&] { ASSERT_EQ(run(cmd, {{id, Variant(value++)}}), S_OK); });
        all.insert(all.end(), commands.begin(), commands.end());
    }
    EXPECT_EQ(all, (Strings{"Z32,1,5,2,3,4"}));
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_phos_set_flash_count, {{qv_pid_flash_count, Variant(4)}}),
                            S_OK);
              }),
              Strings{});
    // The device number keeps its low 16 bits: 65537 is the 1 already sent.
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_phos_set_device_num, {{qv_pid_phos_num, Variant(65537)}}),
                            S_OK);
              }),
              Strings{});
    // A changed value sends all five again.
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_phos_set_flash_delay, {{qv_pid_flash_delay, Variant(7)}}),
                            S_OK);
              }),
              (Strings{"Z32,1,5,7,3,4"}));
}

TEST_F(OrdavexTest, FirmwareGatesTheBacklashSwitchAndAnOldConnectionSkipsInit) {
    const Params on = {{qv_pid_device_number, Variant(int32_t(0))},
                       {qv_pid_parameter_value, Variant(true)}};
    controller_->SetFirmwareVersion(5.2);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_backlash_enable_set, on), S_OK); }), Strings{});
    controller_->SetFirmwareVersion(5.21);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_backlash_enable_set, on), S_OK); }),
              (Strings{"Z64,0,1"}));
    controller_->SetOldConnect(true);
    EXPECT_EQ(controller_->SendCommandEx(qv_std_init, nullptr), S_OK);
    EXPECT_TRUE(persona_->commandsSince(1).empty());
}

// Bringing the component states in line after a connection: a new or an
// uninitialised connection, or a forced initialisation, moves the grating
// turret; any other connection only reads where it stands. The mirrors are
// never moved.
TEST_F(OrdavexTest, ComponentStatesMoveTheTurretOnlyOnANewConnectionOrAForcedInit) {
    const ComPtr<StandInMono> mono = attachMono();
    mono->SetProperty(qvDevConfigNumberOfGratings, Variant(int32_t(2)));
    const struct {
        int32_t status;
        bool withForce, force;
        const char* turret;
    } cases[] = {{2, false, false, "Z451,0,2,0,0"}, {4, false, false, "Z451,0,2,0,0"},
                 {3, false, false, "Z452,0,2,0"},   {3, true, false, "Z452,0,2,0"},
                 {3, true, true, "Z451,0,2,0,0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "connect status " << c.status << ", force " << c.withForce
                                        << "/" << c.force);
        controller_->SetConnectStatus(c.status);
        auto in = kestrola::com::makeObject<CQVParameterList>();
        if (c.withForce) in->AddParameter(Variant(c.force), qv_pid_force_init);
        const Strings commands = sent([&] { EXPECT_EQ(controller_->InitializeComponentStates(in.get()), S_OK); });
        size_t turret = 0;
        for (const std::string& command : commands) {
            if (command.rfind("Z451,0,", 0) == 0 || command.rfind("Z452,0,", 0) == 0) {
                EXPECT_EQ(command, c.turret);
                ++turret;
            }
        }
        EXPECT_EQ(turret, 1u) << "only the monochromator with gratings has a turret";
        EXPECT_NE(std::find(commands.begin(), commands.end(), "Z62,0"), commands.end());
    }
    // A port lost on the way: the failure is the answer, recorded under this step.
    ASSERT_EQ(port_->CloseComm(), S_OK);
    auto in = kestrola::com::makeObject<CQVParameterList>();
    EXPECT_TRUE(FAILED(ComErrorStatus([&] { return controller_->InitializeComponentStates(in.get()); })));
    EXPECT_NE(controller_->ErrorDescription().find(u"CQVOrdavexCtrlr::InitializeComponentStates"),
              std::u16string::npos);
}

TEST_F(OrdavexTest, TheHighVoltageSettleWaitEndsAtItsDeadline) {
    persona_->SetReply("Z405", "q");
    const Strings commands = sent([&] {
        EXPECT_EQ(run(qv_std_bias_set, {{qv_pid_bias_channel, Variant(int32_t(1))},
                                        {qv_pid_bias_level, Variant(int32_t(900))}}),
                  CQVMWBasedCtrl::kBusyTimeout);
    });
    EXPECT_GT(commands.size(), 10u);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "U1,900"), 0);
    persona_->SetReply("Z405", "z");
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_bias_set, {{qv_pid_bias_channel, Variant(int32_t(1))},
                                                  {qv_pid_bias_level, Variant(int32_t(900))}}),
                            S_OK);
              }),
              (Strings{"Z405,1", "U1,900", "Z405,1"}));
    // A settle query the controller refuses ends the wait with its error
    // record; the bias itself still goes out and is confirmed.
    persona_->SetConfirm("Z405", 'b');
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_bias_set, {{qv_pid_bias_channel, Variant(int32_t(1))},
                                                  {qv_pid_bias_level, Variant(int32_t(900))}}),
                            S_OK);
              }),
              (Strings{"Z405,1", "Z23", "U1,900", "Z405,1", "Z23"}));
}

TEST_F(OrdavexTest, SwitchingThePulsedLampClosesTheShutterAndWaitsForTheDetectorBoundedly) {
    attachMono();
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    ASSERT_EQ(run(qv_std_acc_shutter_open), S_OK);
    // The lamp reports continuous mode, so enabling the pulsed one changes it.
    persona_->SetReply("Z31", "0\r");
    const auto before = clock_.elapsed();
    const Strings commands = sent([&] {
        ASSERT_EQ(run(qv_std_phos_enable, {{qv_pid_phos_num, Variant(int32_t(0))},
                                           {qv_pid_phos_enable, Variant(int32_t(1))}}),
                  S_OK);
    });
    EXPECT_EQ(commands, (Strings{"Z31,0", "Z30,0,1", "E", "X0", "E", "W0"}));
    // 121 passes of 500 ms, then the controller gives up waiting.
    const auto waited = clock_.elapsed() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(121 * 500));
    EXPECT_LT(waited, std::chrono::milliseconds(122 * 500)) << waited.count();
    // The detector never cleared its delay flag: the controller did, at the bound.
    int32_t delaying = -1;
    detector_->Property(qvDevConfigDelayingPhosExit).toInt32(&delaying);
    EXPECT_EQ(delaying, 0);
    bool state = false;
    EXPECT_TRUE(SUCCEEDED(detector_->Property(qvDevConfigPhosState).toBool(&state)));
    EXPECT_TRUE(state);
    // Already pulsed: no shutter handling.
    persona_->SetReply("Z31", "1\r");
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_phos_enable, {{qv_pid_phos_num, Variant(int32_t(0))},
                                                     {qv_pid_phos_enable, Variant(int32_t(1))}}),
                            S_OK);
              }),
              (Strings{"Z31,0", "Z30,0,1"}));
}

// Without a single-channel detector the lamp change still closes and reopens
// the open shutter, and nothing waits.
TEST_F(OrdavexTest, ALampChangeWithoutADetectorStillTurnsTheShutterAndDoesNotWait) {
    attachMono();
    ASSERT_EQ(run(qv_std_acc_shutter_open), S_OK);
    persona_->SetReply("Z31", "0\r");
    const auto before = clock_.elapsed();
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_phos_enable, {{qv_pid_phos_num, Variant(int32_t(0))},
                                                     {qv_pid_phos_enable, Variant(int32_t(1))}}),
                            S_OK);
              }),
              (Strings{"Z31,0", "Z30,0,1", "E", "X0", "E", "W0"}));
    EXPECT_LT(clock_.elapsed() - before, std::chrono::milliseconds(500));
}

// Leaving the pulsed lamp tells the first detector it no longer waits, then
// closes the open shutter for the change delay and reopens it after.
TEST_F(OrdavexTest, LeavingThePulsedLampClosesAndReopensTheShutter) {
    attachMono();
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    ASSERT_EQ(run(qv_std_acc_shutter_open), S_OK);
    persona_->SetReply("Z31", "1\r");
    const Params off = {{qv_pid_phos_num, Variant(int32_t(0))},
                        {qv_pid_phos_enable, Variant(int32_t(0))}};
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_phos_enable, off), S_OK); }),
              (Strings{"Z31,0", "Z30,0,0", "E", "X0", "E", "W0"}));
    bool state = true;
    EXPECT_TRUE(SUCCEEDED(detector_->Property(qvDevConfigPhosState).toBool(&state)));
    EXPECT_FALSE(state);
    // Already continuous: the lamp command alone.
    persona_->SetReply("Z31", "0\r");
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_phos_enable, off), S_OK); }),
              (Strings{"Z31,0", "Z30,0,0"}));
}

// The phosphorimeter status is one character: 'z' idle, 'q' busy, and
// anything else is taken as busy.
TEST_F(OrdavexTest, PhosphorimeterStatusAnswersBusyUnlessIdle) {
    const struct {
        const char* reply;
        bool busy;
    } cases[] = {{"z", false}, {"q", true}, {"x", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        persona_->SetReply("Z37", c.reply);
        ASSERT_EQ(run(qv_std_phos_status, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
        EXPECT_EQ(outputFlag(qv_pid_status), c.busy);
    }
}

TEST_F(OrdavexTest, OrdinaryStartsCoverTheChannelsInUseAndShutteredOnesAutoScaleFirst) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    auto second = kestrola::com::makeObject<StandInMono>(1, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(second.get()), S_OK);
    for (int32_t channel : {0, 1})
        ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                      {{qv_pid_device_number, Variant(channel)},
                       {qv_pid_integration_time, Variant(250.0)},
                       {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    auto start = [&](int32_t channel, bool shutter = false) {
        return sent([&] {
            ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(channel)},
                                                  {qv_pid_shutter_flag, Variant(shutter)}}),
                      S_OK);
        });
    };
    EXPECT_EQ(start(0), (Strings{"M0"}));
    EXPECT_EQ(start(1), Strings{});
    EXPECT_EQ(start(0), (Strings{"M0"}));
    // Firmware 5.1 ignores the armed input trigger; 5.2 adds its field.
    ASSERT_EQ(run(qv_std_enable_input_trigger,
                  {{qv_pid_trig_event_token, Variant(int32_t(qvTrigEventPerAcquisition))}}),
              S_OK);
    controller_->SetFirmwareVersion(5.1);
    EXPECT_EQ(start(0), (Strings{"M0"}));
    controller_->SetFirmwareVersion(5.2);
    EXPECT_EQ(start(0), (Strings{"M0,1"}));
    // A shuttered first start measures once at 100 ms and restores the time.
    ASSERT_EQ(run(qv_std_detector_stop), S_OK);
    EXPECT_EQ(start(1, true), (Strings{"O1,100", "M1", "Q", "T1", "O1,250", "M1,1"}));
}

// The input trigger as the ordinary starts see it (firmware 5.2, one
// channel): an "on start" trigger waits for the first measurement only, a
// "per data point" one for every measurement; another event sets no mode
// and leaves the arming, a disable ends it.
TEST_F(OrdavexTest, TheInputTriggerArmsTheStartsItsEventSays) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetFirmwareVersion(5.2);
    const auto start = [&] {
        return sent([&] {
            ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
        });
    };
    const auto token = [&](int32_t event) {
        const Strings words = sent([&] {
            ASSERT_EQ(run(qv_std_enable_input_trigger, {{qv_pid_trig_event_token, Variant(event)}}), S_OK);
        });
        EXPECT_EQ(words, Strings{}) << "the trigger goes out with the start";
    };
    const auto disable = [&] { ASSERT_EQ(run(qv_std_disable_input_trigger), S_OK); };
    struct Case {
        const char* what;
        std::function<void()> arm;
        int32_t mode;
        Strings first, second;
    } cases[] = {
        {"on start", [&] { token(qvTrigEventOnStart); }, 1, {"M0,1"}, {"M0"}},
        {"per data point", [&] { token(qvTrigEventPerAcquisition); }, 3, {"M0,1"}, {"M0,1"}},
        {"another event after per data point",
         [&] {
             token(qvTrigEventPerAcquisition);
             token(qvTrigEventPerCycle);
         },
         0, {"M0,1"}, {"M0,1"}},
        {"disabled", [&] { token(qvTrigEventPerAcquisition), disable(); }, 0, {"M0"}, {"M0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disable();
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
        c.arm();
        EXPECT_EQ(controller_->Scan().inputTriggerMode(), c.mode);
        EXPECT_EQ(start(), c.first);
        EXPECT_EQ(start(), c.second);
    }
}

// The controller-based scan: every start names its channel in the mask and
// the first one starts the scan; a channel number outside 0 to 3 names none
// but still starts it. A shuttered request is no controller-based scan.
TEST_F(OrdavexTest, ControllerBasedStartsNameTheirChannelsAndAShutterKeepsTheOrdinaryWay) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    const auto start = [&](int32_t channel, bool shutter = false) {
        return sent([&] {
            ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(channel)},
                                                  {qv_pid_shutter_flag, Variant(shutter)}}),
                      S_OK);
        });
    };
    struct Case {
        std::vector<int32_t> channels;
        int32_t mask;
    } cases[] = {{{0, 2}, 5}, {{7}, 0}, {{3, -1, 1}, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first channel " << c.channels.front());
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
        controller_->Scan().channelMask() = 0;
        for (size_t i = 0; i < c.channels.size(); ++i)
            EXPECT_EQ(start(c.channels[i]), i == 0 ? Strings{"Z550"} : Strings{}) << c.channels[i];
        EXPECT_TRUE(controller_->Scan().active);
        EXPECT_EQ(controller_->Scan().channelMask(), c.mask);
        ASSERT_EQ(run(qv_std_detector_stop), S_OK);
    }
    // With the shutter flag the request takes the ordinary way: "M".
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition, {{qv_pid_shutter_flag, Variant(true)}}), S_OK);
    const Strings shuttered = start(0, true);
    ASSERT_FALSE(shuttered.empty());
    EXPECT_EQ(shuttered.back(), "M0");
    EXPECT_FALSE(controller_->Scan().active);
}

// An ordinary reading: the value and gain word go to the outputs, the
// over-range number counts by its whole part, bit 4 of the gain word marks
// the point; the data object gets the marks and keeps its own values.
TEST_F(OrdavexTest, AnOrdinaryReadingMarksTheResultsAndLeavesTheirValues) {
    const struct {
        const char* reply;
        double value;
        int32_t gain;
        bool overRange, marker;
    } cases[] = {{"5.5,0.5,19", 5.5, 19, false, true},
                 {"7,1,2", 7.0, 2, true, false},
                 {"8,-1.5,16", 8.0, 16, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        persona_->SetReply("T0", std::string(c.reply) + "\r");
        const Variant results = newResults();
        int32_t first = 1;
        ASSERT_EQ(data_->AppendDataPoint(Variant(77.0)), S_OK);
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_detector_get_data,
                                    {{qv_pid_device_number, Variant(int32_t(0))},
                                     {qv_pid_detector_result, results}}),
                                S_OK);
                  }),
                  (Strings{"T0"}));
        EXPECT_EQ(outputDouble(qv_pid_binary_data), c.value);
        EXPECT_EQ(output(qv_pid_gain).lVal, c.gain);
        EXPECT_EQ(outputFlag(qv_pid_acq_over_range_status), c.overRange);
        Variant kept;
        ASSERT_EQ(data_->GetElement(1, &first, kept.put()), S_OK);
        ASSERT_EQ(kept.changeType(VT_R8), S_OK);
        EXPECT_EQ(kept.dblVal, 77.0);
        Variant over;
        ASSERT_EQ(data_->GetPropertyValue(qvDIPDataOverrange, over.put()), S_OK);
        ASSERT_EQ(over.changeType(VT_BOOL), S_OK);
        EXPECT_EQ(over.boolVal != VARIANT_FALSE, c.overRange);
        Variant info;
        int32_t index = -1, accumulation = -1;
        ASSERT_EQ(data_->GetFirstEventMarker(info.put(), &index, &accumulation), S_OK);
        std::u16string text;
        if (!info.isEmpty()) info.toText(&text);
        EXPECT_EQ(text, c.marker ? u"HW Trigger Event" : u"");
    }
}

// The auto-scale's 100 ms exposure does not outlive it: the integration
// time goes back, in the block and on the controller, also when it fails.
TEST_F(OrdavexTest, AQuickAutoScaleOnADetectorThatStaysBusyEndsAtItsDeadline) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_integration_time, Variant(250.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
              S_OK);
    persona_->SetReply("Q", "q");
    const Strings commands = sent([&] {
        EXPECT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_shutter_flag, Variant(true)}}),
                  CQVMWBasedCtrl::kBusyTimeout);
    });
    EXPECT_GT(std::count(commands.begin(), commands.end(), "Q"), 10);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "T0"), 0);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "O0,250");
    EXPECT_EQ(controller_->Scan().integrationTime(), 250);
}

// The lamp-mode query of a lamp switch, the error query after
// initialisation and the auto-scale reading: a reply that never comes fails
// the command, where the numbers of the reply before used to stand in for it
// (a position of 1 passed for "pulsed lamp on" and started a lamp change).
TEST_F(OrdavexTest, ALampModeErrorStateOrAutoScaleReplyThatNeverComesFails) {
    attachMono();
    persona_->SetReply("Z62", "1\r");
    const Params mono = {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    ASSERT_EQ(run(qv_std_mono_read_position, mono), S_OK);
    // The send step alone (its error leaves as an exception): the lamp
    // switch's first step would give the reply five minutes.
    persona_->SetReply("Z31", "");
    auto off = kestrola::com::makeObject<CQVParameterList>();
    off->AddParameter(Variant(int32_t(0)), qv_pid_phos_num);
    off->AddParameter(Variant(int32_t(0)), qv_pid_phos_enable);
    EXPECT_EQ(sent([&] {
                  EXPECT_THROW(controller_->SendCommandEx(qv_std_phos_enable, off.get()),
                               _com_error);
              }),
              (Strings{"Z31,0"}));

    persona_->SetReply("Z23", "");
    EXPECT_THROW(controller_->PostCommandEx(qv_std_init, nullptr, nullptr), _com_error);

    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                  {{qv_pid_device_number, Variant(int32_t(0))},
                   {qv_pid_integration_time, Variant(250.0)},
                   {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
              S_OK);
    persona_->SetReply("T", "");
    EXPECT_EQ(sent([&] {
                  EXPECT_TRUE(FAILED(
                      run(qv_std_detector_start, {{qv_pid_device_number, Variant(int32_t(0))},
                                                  {qv_pid_shutter_flag, Variant(true)}})));
              }),
              (Strings{"O0,100", "M0", "Q", "T0", "O0,250"}));
    EXPECT_EQ(controller_->Scan().integrationTime(), 250);
}

TEST_F(OrdavexTest, InitialisationSetsSteadyStateAndStopsAnyScan) {
    const Strings commands =
        sent([&] { EXPECT_EQ(controller_->PostCommandEx(qv_std_init, nullptr, nullptr), S_OK); });
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(Strings(commands.begin(), commands.begin() + 3), (Strings{"Z41,0", "Z23", "Z551"}));
    EXPECT_EQ(commands.back(), "z");
    EXPECT_DOUBLE_EQ(controller_->GetFirmwareVersion(), 5.21);
    EXPECT_TRUE(controller_->IsOldConnect());
}

// Numbers from the controller beyond 32 bits become the nearest 32-bit
// integer: the flags word of a data point.
TEST_F(OrdavexTest, ControllerNumbersBeyondThirtyTwoBitsAreHeldToTheRange) {
    for (const auto& c : kHeldReplies) {
        persona_->SetReply("T", std::string("1.5,0,") + c.reply + "\r");
        ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_device_number, Variant(int32_t(0))},
                                                 {qv_pid_detector_result, newResults()}}),
                  S_OK);
        EXPECT_EQ(output(qv_pid_gain).lVal, c.value) << c.reply;
    }
}

// After a reconnection the HARDWARE.INI transfer runs over the
// controller's new stream, not over the copy of the old one.
TEST_F(OrdavexTest, TheHardwareIniTransferFollowsAReplacedStream) {
    kestrola::hw::testing::FileStorePersona store;
    store.SetFile("hardware.ini", "model RK8-12\n");
    store.mapToPort(8);
    reconnectTo(8);
    const size_t before = persona_->commandCount();
    ASSERT_EQ(controller_->HardwareIni()->ReceiveFile({}, "hardware.ini"), S_OK);
    EXPECT_EQ(controller_->HardwareIni()->Received(), "model RK8-12\n");
    EXPECT_EQ(persona_->commandCount(), before) << "the old port was used";
    controller_.reset();
}

TEST_F(LumeqTest, LifetimeCommandsCarryTheirValuesAndFailWithoutTheErrorQuery) {
    EXPECT_EQ(controller_->GetControllerName(), u"LifetimeController");
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_lifetime_set_frequency,
                                {{qv_pid_parameter_value, Variant(int32_t(80))}}),
                            S_OK);
              }),
              (Strings{"Z42,80,80"}));
    persona_->SetReply("Z40", "1\r");
    ASSERT_EQ(run(qv_std_lifetime_get_state), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_lifetime_enabled), 1.0);
    EXPECT_EQ(controller_->SetLifetimeState(0), S_OK);
    EXPECT_EQ(persona_->commands().back(), "Z41,0");
    persona_->SetConfirm("Z42", 'b');
    EXPECT_EQ(sent([&] {
                  EXPECT_EQ(run(qv_std_lifetime_set_frequency,
                                {{qv_pid_parameter_value, Variant(int32_t(80))}}),
                            CQVOrdavexCtrlr::kConfirmFailed);
              }),
              (Strings{"Z42,80,80"}));
    // The error record names this controller's send step and its name.
    const std::u16string record = qvhardware_testing::PostedErrorText();
    EXPECT_NE(record.find(u"CQVLumeqCtrlr::SendCommandEx"), std::u16string::npos) << "no function";
    EXPECT_NE(record.find(u"LifetimeController"), std::u16string::npos) << "no controller";
}

// Initialisation sets the steady state through this controller's own send
// step: a refused "Z41" is not followed by the error query of the controller
// it is made from, and its record names this controller's step.
TEST_F(LumeqTest, InitialisationSendsTheSteadyStateThroughItsOwnSendStep) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        if (refused) persona_->SetConfirm("Z41", 'b');
        const Strings commands =
            sent([&] { EXPECT_EQ(controller_->PostCommandEx(qv_std_init, nullptr, nullptr), S_OK); });
        ASSERT_GE(commands.size(), 3u);
        EXPECT_EQ(Strings(commands.begin(), commands.begin() + 3), (Strings{"Z41,0", "Z23", "Z551"}));
        if (refused) {
            const std::u16string record = qvhardware_testing::PostedErrorText();
            EXPECT_NE(record.find(u"CQVLumeqCtrlr::SendCommandEx"), std::u16string::npos) << "no function";
        }
    }
}

TEST_F(LumeqTest, TheFrequencyQueryCarriesItsValueTwiceAndAnswersTheReplyAsADouble) {
    persona_->SetReply("Z43", "2.5\r");
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_lifetime_get_frequency,
                                {{qv_pid_parameter_value, Variant(int32_t(7))}}),
                            S_OK);
              }),
              (Strings{"Z43,7,7"}));
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_R8);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 2.5);
}

}  // namespace
}  // namespace qvhardware_mono_testing

namespace qvhardware_mono_testing {
namespace {

// The Pockels-cell commands are not the lifetime controller's: they go down
// the chain of the controller it is made from, which sends nothing for them
// and answers S_OK; no lifetime request goes out.
TEST_F(LumeqTest, PockelsCellCommandsGoDownTheControllerChain) {
    for (const qvStdCmdSet cmd :
         {qv_std_lifetime_pockelcell_set_enable, qv_std_lifetime_pockelcell_get_enable}) {
        SCOPED_TRACE(static_cast<int>(cmd));
        HRESULT result = E_FAIL;
        EXPECT_EQ(sent([&] {
                      result = run(cmd, {{qv_pid_parameter_value, Variant(int32_t(1))},
                                         {qv_pid_lifetime_enabled, Variant(int32_t(1))}});
                  }),
                  Strings{});
        EXPECT_EQ(result, S_OK);
    }
}

// The lamp, backlash and accessory words as the controller reads them: the
// lamp types 1 and 2 select "0" and "1", any other an empty field; a lamp
// reply other than 0 or 1 reports nothing; a backlash reply of 48 is off.
TEST_F(OrdavexTest, LampAndBacklashWordsAndTheirReplies) {
    const Params lamp0 = {{qv_pid_index_device_number, Variant(int32_t(0))}};
    const std::pair<int32_t, const char*> selects[] = {
        {qvLampXeCW, "Z30,0,0"}, {qvLampXePulsed, "Z30,0,1"}, {3, "Z30,0,"}};
    for (const auto& [type, text] : selects) {
        Params in = lamp0;
        in.emplace_back(qv_pid_lamp_type, Variant(type));
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_select_lamp, in), S_OK); }), Strings{text});
    }
    const std::pair<const char*, int32_t> lamps[] = {
        {"0\r", qvLampXeCW}, {"1\r", qvLampXePulsed}, {"2\r", -1}};
    for (const auto& [reply, type] : lamps) {
        persona_->SetReply("Z31", reply);
        ASSERT_EQ(run(qv_std_read_lamp, lamp0), S_OK);
        const Variant read = output(qv_pid_lamp_type);
        if (type < 0) {
            EXPECT_TRUE(read.isEmpty()) << reply;
        } else {
            EXPECT_EQ(read.vt, VT_I4) << reply;
            EXPECT_EQ(read.lVal, type) << reply;
        }
    }
    controller_->SetFirmwareVersion(5.21);
    const Params dev0 = {{qv_pid_device_number, Variant(int32_t(0))}};
    const std::pair<const char*, bool> backlash[] = {{"48\r", false}, {"49\r", true}};
    for (const auto& [reply, on] : backlash) {
        persona_->SetReply("Z65", reply);
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_backlash_enable_get, dev0), S_OK); }),
                  Strings{"Z65,0"});
        EXPECT_EQ(outputFlag(qv_pid_parameter_value), on) << reply;
    }
    controller_->SetFirmwareVersion(5.2);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_backlash_enable_get, dev0), S_OK); }),
              Strings{});
}

// An index accessory's busy character: "z" idle, "q" busy, anything else
// busy with the port's input flushed. A single-grating monochromator has no
// turret: nothing is sent and the position is 0.
TEST_F(OrdavexTest, AccessoryBusyCharactersAndASingleGratingTurret) {
    const Params polarizer = {{qv_pid_mono_number, Variant(int32_t(0))},
                              {qv_pid_index_device_type, Variant(int32_t(qvDevTypePolarizer))},
                              {qv_pid_index_device_number, Variant(int32_t(1))}};
    const std::pair<const char*, bool> replies[] = {{"z", false}, {"q", true}, {"x", true}};
    for (const auto& [reply, busy] : replies) {
        persona_->SetReply("Z453", reply);
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_polarizer_busy_check, polarizer), S_OK); }),
                  Strings{"Z453,0,3,1"});
        EXPECT_EQ(outputFlag(qv_pid_status), busy) << reply;
    }
    persona_->SetReply("Z452", "2\r");
    ASSERT_EQ(run(qv_std_read_polarizer, polarizer), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_R8);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_index_device_position), 2.0);

    attachMono();
    const Params turret = {{qv_pid_device_number, Variant(int32_t(0))},
                           {qv_pid_index_device_type, Variant(int32_t(2))},
                           {qv_pid_index_device_number, Variant(int32_t(0))}};
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_acc_get_turret_position, turret), S_OK); }),
              Strings{});
    EXPECT_EQ(output(qv_pid_index_device_position).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 0);
}

// An index accessory's first initialisation on a fresh connection brings the
// controller up through its own command path first and marks it running, so
// the next one sends only "Z450"; the disable and define words carry the
// accessory's fields, the bias read waits for the high voltage and the lamp
// counts as on.
TEST_F(OrdavexTest, IndexAccessoryWordsTheFirstAccessoryInitialisationAndTheBiasRead) {
    const Params polarizer = {{qv_pid_device_number, Variant(int32_t(0))},
                              {qv_pid_mono_number, Variant(int32_t(1))},
                              {qv_pid_index_device_type, Variant(int32_t(qvDevTypePolarizer))},
                              {qv_pid_index_device_number, Variant(int32_t(2))},
                              {qv_pid_index_device_position, Variant(int32_t(4))}};
    ASSERT_FALSE(controller_->IsOldConnect());
    controller_->SetConnectStatus(3);  // running already: no main program start
    const Strings first = sent([&] { ASSERT_EQ(run(qv_std_init_polarizer, polarizer), S_OK); });
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(first.back(), "Z450,1,3,2");
    const auto z23 = std::find(first.begin(), first.end(), "Z23");
    ASSERT_NE(z23, first.end()) << "no initialisation before the accessory's";
    EXPECT_EQ(*(z23 + 1), "Z551");
    EXPECT_TRUE(controller_->IsOldConnect());
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_init_samplechanger, polarizer), S_OK); }),
              Strings{"Z450,1,3,2"});
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_polarizer_disable, polarizer), S_OK);
                  ASSERT_EQ(run(qv_std_define_samplechanger_position, polarizer), S_OK);
              }),
              (Strings{"Z465,1,3,2", "Z464,1,3,2,4"}));

    persona_->SetReply("Z405", "z");
    persona_->SetReply("V2", "650\r");
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_bias_read, {{qv_pid_bias_channel, Variant(int32_t(2))}}), S_OK); }),
              (Strings{"Z405,2", "V2"}));
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_bias_level), 650.0);
    ASSERT_EQ(run(qv_std_is_lamp_type_on, {{qv_pid_index_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_EQ(output(qv_pid_lamp_status).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_lamp_status).lVal, 1);
}

// A grating whose base or current groove density is not known has no drive
// position: the move fails and nothing goes out, where a target of 0 sent
// the grating to the end of its travel.
TEST_F(OrdavexTest, AMoveWithoutTheGratingDensitiesFailsAndSendsNothing) {
    const Params move = {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_mono_abs_position, Variant(500.0)},
                         {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    for (const qvHardwareProperty unknown : {qvpMonoBaseGrating, qvpMonoCurrentGrating}) {
        ComPtr<StandInMono> mono = attachMono();
        mono->SetHardware(unknown, 0.0);
        HRESULT hr = S_OK;
        EXPECT_EQ(sent([&] { hr = run(qv_std_mono_move_abs_position, move); }), Strings{})
            << unknown;
        EXPECT_TRUE(FAILED(hr)) << unknown;
        controller_->RemoveControlledDevice(mono.get());
    }
}

// A move to where the grating already stands still goes out; a calibration
// that sets the position sends it as given.
TEST_F(OrdavexTest, AMoveToTheCurrentPositionAndADirectCalibrationAreSent) {
    attachMono();
    const Params move = {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_mono_abs_position, Variant(500.0)},
                         {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_move_abs_position, move), S_OK); }),
                  Strings{"Z61,0,500"});
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_mono_calibrate,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_parameter_value, Variant(true)},
                                 {qv_pid_units_default, Variant(int32_t(qvuNanometers))},
                                 {qv_pid_mono_abs_position, Variant(612.5)}}),
                            S_OK);
              }),
              Strings{"Z60,0,612.5"});
}

}  // namespace
}  // namespace qvhardware_mono_testing

namespace qvhardware_mono_testing {
namespace {

// Pause and continue go out only inside a scan and from firmware 5.2 on, each
// once; a status without a point asks the scan state, and 6 is "running";
// a stop ends the scan with "Z551", and a start while stopping sends nothing
// until the next preparation; outside a scan a stop is the raw "N".
TEST_F(OrdavexTest, TheScansPauseContinueStatusAndStopWords) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    for (const auto& [cmd, value] : {std::pair{qv_std_detector_set_multiacq_time_interval, 100.0},
                                     {qv_std_detector_set_multiacq_time_total, 1000.0}})
        ASSERT_EQ(run(cmd, {{qv_pid_parameter_value, Variant(value)},
                            {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
    auto words = [&](qvStdCmdSet cmd) { return sent([&] { EXPECT_EQ(run(cmd), S_OK); }); };
    controller_->SetFirmwareVersion(5.2);
    EXPECT_EQ(words(qv_std_detector_pause), Strings{});
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    const struct {
        double firmware;
        qvStdCmdSet cmd;
        Strings sent;
    } steps[] = {{5.1, qv_std_detector_pause, {}},
                 {5.2, qv_std_detector_continue, {}},
                 {5.2, qv_std_detector_pause, {"Z556"}},
                 {5.2, qv_std_detector_pause, {}},
                 {5.1, qv_std_detector_continue, {}},
                 {5.2, qv_std_detector_continue, {"Z557"}},
                 {5.2, qv_std_detector_continue, {}}};
    for (const auto& step : steps) {
        controller_->SetFirmwareVersion(step.firmware);
        EXPECT_EQ(words(step.cmd), step.sent) << step.firmware << " " << int(step.cmd);
    }
    persona_->SetScanAvailable(0, 1);
    persona_->SetReply("Z552", "6,0\r");
    EXPECT_EQ(words(qv_std_detector_status), (Strings{"Z554", "Z552"}));
    EXPECT_TRUE(outputFlag(qv_pid_parameter_value));
    persona_->SetReply("Z552", "2,0\r");
    EXPECT_EQ(words(qv_std_detector_status), (Strings{"Z554", "Z552"}));
    EXPECT_FALSE(outputFlag(qv_pid_parameter_value));
    EXPECT_EQ(words(qv_std_detector_stop), Strings{"Z551"});
    EXPECT_FALSE(controller_->Scan().active);
    EXPECT_EQ(words(qv_std_detector_start), Strings{});
    EXPECT_EQ(words(qv_std_detector_stop), Strings{"N"});
}

}  // namespace
}  // namespace qvhardware_mono_testing

namespace qvhardware_mono_testing {
namespace {

// The controller's trigger lines as texts: "address name:" and per event
// " id name [signal name, ...]".
class OrdavexTriggerProbe final : public CQVOrdavexCtrlr {
public:
    using CQVOrdavexCtrlr::CQVOrdavexCtrlr;
    std::vector<std::string> Input() {
        return qvhardware_testing::TriggerLineTexts(m_InputTriggers);
    }
    std::vector<std::string> Output() {
        return qvhardware_testing::TriggerLineTexts(m_OutputTriggers);
    }
};

// One input line that starts on a rising edge or takes one per data point,
// and eight output bits that each mark a scan's start, a data point, an
// accumulation or a cycle (events by their numbers: 0 on start, 2 per
// accumulation, 3 per cycle, 4 per acquisition, 6 scan start; signal 0 TTL high).
TEST(OrdavexTriggerTest, OneInputLineAndEightOutputBits) {
    qvstream stream;
    OrdavexTriggerProbe probe(stream);
    EXPECT_EQ(probe.Input(),
              (Strings{"0 Input 1: 0 On Start [0 Rising Edge] 4 Per Datapoint [0 Rising Edge]"}));
    Strings bits;
    for (int32_t bit = 1; bit <= 8; ++bit)
        bits.push_back(std::to_string(8 + bit) + " Bit " + std::to_string(bit) +
                       ": 2 Per Accumulation [0 Active] 3 Per Cycle [0 Active] 4 Per Datapoint "
                       "[0 Active] 6 Scan Start [0 Active]");
    EXPECT_EQ(probe.Output(), bits);
    // Built once: a second build adds no line.
    probe.BuildInputTriggerList();
    probe.BuildOutputTriggerList();
    EXPECT_EQ(probe.Input().size(), 1u);
    EXPECT_EQ(probe.Output().size(), 8u);
}

}  // namespace
}  // namespace qvhardware_mono_testing

namespace qvhardware_mono_testing {
namespace {

// Inside a controller-based scan the monochromator and accessory busy checks
// ask the scan state ("Z552") and answer busy by its second number; a reply
// without that number is a failure, not "idle".
TEST_F(OrdavexTest, TheBusyChecksOfAScanReadTheSecondNumberOfTheScanState) {
    detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
    ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    for (const auto& [cmd, value] : {std::pair{qv_std_detector_set_multiacq_time_interval, 100.0},
                                     {qv_std_detector_set_multiacq_time_total, 1000.0}})
        ASSERT_EQ(run(cmd, {{qv_pid_parameter_value, Variant(value)},
                            {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    ASSERT_TRUE(controller_->Scan().active);
    const struct {
        const char* reply;
        bool busy;
    } cases[] = {{"6,1\r", true}, {"6,0\r", false}, {"2,3\r", true}};
    for (const qvStdCmdSet cmd : {qv_std_mono_busy_check, qv_std_acc_busy_check}) {
        for (const auto& c : cases) {
            persona_->SetReply("Z552", c.reply);
            EXPECT_EQ(sent([&] { ASSERT_EQ(run(cmd), S_OK) << c.reply; }), Strings{"Z552"}) << c.reply;
            EXPECT_EQ(outputFlag(qv_pid_status), c.busy) << c.reply;
            EXPECT_EQ(outputFlag(qv_pid_mono_busy_status), c.busy) << c.reply;
        }
        persona_->SetReply("Z552", "6\r");
        EXPECT_TRUE(FAILED(run(cmd))) << "a scan state without its busy number";
    }
}

}  // namespace
}  // namespace qvhardware_mono_testing
