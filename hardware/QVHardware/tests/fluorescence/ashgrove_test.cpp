#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/ashgrove_controller.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"
#include "hardware/QVHardware/tests/mono/stand_in_wheel.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_status.h"
#include "hardware/testing/outside/acq_controller_persona.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "platform/com/safe_array.h"

namespace qvhardware_mono_testing {
namespace {

using kestrola::hw::testing::AcqControllerPersona;
using Strings = std::vector<std::string>;

class AshgroveTest : public SerialMonoTest<CQVAshgroveCtrlr, AcqControllerPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
    }
    HRESULT moveTo(double nm, int32_t device = 0) {
        return run(qv_std_mono_move_abs_position,
                   {{qv_pid_device_number, Variant(device)},
                    {qv_pid_mono_abs_position, Variant(nm)},
                    {qv_pid_units_default, Variant(int32_t(qvuNanometers))}});
    }
    // A detector of channel 0 whose converter turns seconds into milliseconds.
    void attachDetector() {
        detector_ = kestrola::com::makeObject<StandInMono>(0, qvDevClassDetector, qvDevTypeSCD);
        ASSERT_EQ(controller_->AddControlledDevice(detector_.get()), S_OK);
    }
    void setTimes(double integration, double interval, double total) {
        ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                      {{qv_pid_device_number, Variant(int32_t(0))},
                       {qv_pid_integration_time, Variant(integration)},
                       {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval,
                      {{qv_pid_parameter_value, Variant(interval)},
                       {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
        ASSERT_EQ(run(qv_std_detector_set_multiacq_time_total,
                      {{qv_pid_parameter_value, Variant(total)},
                       {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                  S_OK);
    }

    // A get-data request for device 0 whose results hold one double channel "scd".
    void prepareScdRequest() {
        results_ = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
        auto data = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
        int32_t one = 1;
        ASSERT_EQ(data->Initialize(qvDFDouble, 1, &one, Variant::missing(), Variant::missing()),
                  S_OK);
        results_->AppendDataObject(data.get(), Variant(u"scd"));
        scdRequest_ = {{qv_pid_device_number, Variant(int32_t(0))},
                       {qv_pid_detector_result,
                        Variant(static_cast<kestrola::com::IDispatch*>(results_.get()))}};
    }

    ComPtr<StandInMono> detector_;
    ComPtr<QVCOMMONOBJECTSLib::CQVResultsInterface> results_;
    Params scdRequest_;
};

TEST_F(AshgroveTest, TheIdentityKindsSelectTheAshgroveController) {
    QVResetControllerCatalogForTests();
    QVRegisterFluorescenceControllers();
    for (const char* reply : {"zASHV 4.1", "z3.1", "zHARLUNE 2.0"}) {
        auto made = MadeForReply(reply, port_.get());
        ASSERT_NE(made, nullptr) << reply;
        EXPECT_NE(dynamic_cast<CQVAshgroveCtrlr*>(made.get()), nullptr) << reply;
        EXPECT_EQ(made->GetControllerName(), u"Ashgrove");
    }
    EXPECT_EQ(MadeForReply("z3.2", port_.get()), nullptr);
    QVResetControllerCatalogForTests();
}

TEST_F(AshgroveTest, ADownwardMoveOvershootsByTheBacklashAndTheIdleCheckSendsTheReturn) {
    attachMono();
    persona_->SetPosition(0, 5000);
    // 4899.8 nm is 100.2 steps down; the backlash is 20 steps.
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(4899.8), S_OK); }), (Strings{"H0", "F0,-119"}));
    EXPECT_TRUE(controller_->HasPendingMonoMove());
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }),
              (Strings{"E", "F0,20"}));
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), (Strings{"E"}));
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_EQ(persona_->Position(0), 4901);
    // An upward move rounds half steps; no distance sends nothing.
    persona_->SetPosition(0, 5000);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(5099.5), S_OK); }), (Strings{"H0", "F0,100"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(5100.0), S_OK); }), (Strings{"H0"}));
}

TEST_F(AshgroveTest, TheMoveRefreshReadsTheCommandsOwnMonochromator) {
    attachMono(1);
    persona_->SetPosition(1, 300);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(400.0, 1), S_OK); }), (Strings{"H1", "F1,100"}));
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(CQVAshgroveCtrlr::kItemsPerDevice), 400.0);
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(0), 0.0);
}

TEST_F(AshgroveTest, MotorCommandsForDevicesOutsideTheTablesAreRefused) {
    attachMono();
    for (qvStdCmdSet cmd : {qv_std_mono_move_abs_position, qv_std_acc_shutter_open,
                            qv_std_acc_mirror_move, qv_std_slit_read_position}) {
        EXPECT_EQ(sent([&] {
                      EXPECT_EQ(run(cmd, {{qv_pid_device_number, Variant(int32_t(3))}}),
                                E_INVALIDARG);
                  }),
                  Strings{})
            << cmd;
    }
    // A detector command names its channel as given: the device context of
    // the largest number holds (its table base is past every table).
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_detector_set_gain,
                                {{qv_pid_device_number, Variant(int32_t(2147483647))},
                                 {qv_pid_gain, Variant(int32_t(1))}}),
                            S_OK);
              }),
              (Strings{"R2147483647,1"}));
}

TEST_F(AshgroveTest, TheManualSlitFollowsItsStepTable) {
    const struct {
        double mm;
        double steps;
    } cases[] = {{0.0, 0.0}, {-1.0, 0.0}, {0.22, 203.28}, {0.3, 222.5448}, {20.0, 714.7628}};
    for (const auto& c : cases)
        EXPECT_NEAR(CQVAshgroveCtrlr::SlitMillimetresToSteps(c.mm), c.steps, 1e-3) << c.mm;
    EXPECT_NEAR(CQVAshgroveCtrlr::SlitStepsToMillimetres(203), 0.2197, 1e-3);
    EXPECT_NEAR(CQVAshgroveCtrlr::SlitStepsToMillimetres(250), 0.22 + 46 * 0.004152619, 1e-3);

    auto mono = attachMono();
    mono->SetProperty(qvDevConfigMonoSlitTypeFEn, Variant(int32_t(15)));
    auto slitTo = [&](double mm) {
        return run(qv_std_slit_move_abs_position,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_slit_number, Variant(int32_t(0))},
                    {qv_pid_slit_position, Variant(mm)},
                    {qv_pid_units_default, Variant(int32_t(qvuMillimeters))}});
    };
    EXPECT_EQ(sent([&] { ASSERT_EQ(slitTo(0.22), S_OK); }), (Strings{"k0,0,203"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(slitTo(0.3), S_OK); }), (Strings{"k0,0,19"}));
    EXPECT_EQ(sent([&] { ASSERT_EQ(slitTo(0.3), S_OK); }), Strings{});
}

// Connected before the hardware is ready: only traced, no error is recorded.
TEST_F(AshgroveTest, ASlitOfAMissingMonochromatorFailsWithoutTouchingTheTables) {
    EXPECT_EQ(run(qv_std_slit_move_abs_position,
                  {{qv_pid_slit_number, Variant(int32_t(0))}, {qv_pid_slit_position, Variant(1.0)}}),
              E_POINTER);
    EXPECT_EQ(controller_->TargetSteps(1), 0.0);
    EXPECT_EQ(controller_->ErrorDescription().find(u"CQVAshgroveCtrlr::PreCommandEx"),
              std::u16string::npos);
}

// Targets and times that are missing or do not convert into the
// controller's units are refused: they are not taken for 0 or sent as given.
TEST_F(AshgroveTest, TargetsAndTimesThatDoNotConvertAreRefused) {
    auto mono = attachMono();
    attachDetector();
    persona_->SetPosition(0, 5000);
    const Variant dev(int32_t(0));
    // A Raman shift without a laser line has no wavelength; pixels no time.
    const Variant shift{int32_t(qvuDeltaWavenumbers)}, pixels{int32_t(qvuPixels)};
    const Params slit = {{qv_pid_device_number, dev}, {qv_pid_slit_number, dev},
                         {qv_pid_slit_position, Variant(100.0)}, {qv_pid_units_default, shift}};
    const struct {
        const char* what;
        qvStdCmdSet cmd;
        Params params;
        Strings sent;
    } cases[] = {
        {"grating units", qv_std_mono_move_abs_position,
         {{qv_pid_device_number, dev}, {qv_pid_mono_abs_position, Variant(4900.0)},
          {qv_pid_units_default, shift}},
         {"H0"}},
        {"no grating target", qv_std_mono_move_abs_position,
         {{qv_pid_device_number, dev}, {qv_pid_units_default, Variant(int32_t(qvuNanometers))}},
         {"H0"}},
        {"slit units", qv_std_slit_move_abs_position, slit, {}},
        {"no slit width", qv_std_slit_move_abs_position,
         {{qv_pid_device_number, dev}, {qv_pid_slit_number, dev},
          {qv_pid_units_default, Variant(int32_t(qvuMicrons))}},
         {}},
        {"integration time", qv_std_detector_set_exposure_time,
         {{qv_pid_device_number, dev}, {qv_pid_integration_time, Variant(2.0)},
          {qv_pid_units_default, pixels}},
         {}},
        {"no integration time", qv_std_detector_set_exposure_time,
         {{qv_pid_device_number, dev}, {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}},
         {}},
        {"interval", qv_std_detector_set_multiacq_time_interval,
         {{qv_pid_parameter_value, Variant(2.0)}, {qv_pid_units_default, pixels}},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), E_INVALIDARG) << c.what; }), c.sent)
            << c.what;
        EXPECT_DOUBLE_EQ(controller_->TargetSteps(0), 0.0) << c.what;
        EXPECT_DOUBLE_EQ(controller_->TargetSteps(1), 0.0) << c.what;
    }
    // The manual slit takes its width in millimetres: a shift does not give one.
    mono->SetProperty(qvDevConfigMonoSlitTypeFEn, Variant(int32_t(15)));
    EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_slit_move_abs_position, slit), E_INVALIDARG); }),
              Strings{});
    EXPECT_EQ(controller_->Scan().integrationTime(), 0);
}

// A step run after a refused preparation (as an asynchronous command or a
// local one does) has nothing to send: not the move prepared before.
TEST_F(AshgroveTest, ARefusedMoveLeavesNothingToSend) {
    attachMono();
    persona_->SetPosition(0, 5000);
    EXPECT_EQ(sent([&] { ASSERT_EQ(moveTo(4899.8), S_OK); }), (Strings{"H0", "F0,-119"}));
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);  // sends the return move
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    auto refusedThenSent = [&](qvStdCmdSet cmd, const Params& params, HRESULT expected) {
        return sent([&] {
            auto in = kestrola::com::makeObject<CQVParameterList>();
            for (const auto& [id, value] : params) in->AddParameter(value, id);
            HRESULT hr = S_OK;
            try {
                hr = controller_->PreCommandEx(cmd, in.get());
            } catch (const _com_error& error) {
                hr = error.Error();  // the error record is posted as a throw
            }
            EXPECT_EQ(hr, expected) << cmd;
            EXPECT_EQ(controller_->SendCommandEx(cmd, in.get()), S_OK) << cmd;
        });
    };
    // Beyond the grating's limit.
    EXPECT_EQ(refusedThenSent(qv_std_mono_move_abs_position,
                              {{qv_pid_device_number, Variant(int32_t(0))},
                               {qv_pid_mono_abs_position, Variant(200000.0)},
                               {qv_pid_units_default, Variant(int32_t(qvuNanometers))}},
                              QV_S_WAVELENGTH_OUT_OF_RANGE),
              (Strings{"H0"}));
    EXPECT_FALSE(controller_->HasPendingMonoMove());
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_slit_move_abs_position,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_slit_number, Variant(int32_t(0))},
                                 {qv_pid_slit_position, Variant(100.0)},
                                 {qv_pid_units_default, Variant(int32_t(qvuMicrons))}}),
                            S_OK);
              }),
              (Strings{"k0,0,100"}));
    // A slit command without its width.
    EXPECT_EQ(refusedThenSent(qv_std_slit_move_abs_position,
                              {{qv_pid_device_number, Variant(int32_t(0))},
                               {qv_pid_slit_number, Variant(int32_t(0))},
                               {qv_pid_units_default, Variant(int32_t(qvuMicrons))}},
                              E_INVALIDARG),
              Strings{});
    // Slit moves of more steps than 32 bits hold, either way.
    for (const double microns : {3e9, -3e9}) {
        EXPECT_EQ(refusedThenSent(qv_std_slit_move_abs_position,
                                  {{qv_pid_device_number, Variant(int32_t(0))},
                                   {qv_pid_slit_number, Variant(int32_t(0))},
                                   {qv_pid_slit_position, Variant(microns)},
                                   {qv_pid_units_default, Variant(int32_t(qvuMicrons))}},
                                  DISP_E_OVERFLOW),
                  Strings{})
            << microns;
    }
}

TEST_F(AshgroveTest, TheScanBlockCarriesTheTimesGainsAndAToggle) {
    attachDetector();
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 1000.0);
    ASSERT_EQ(run(qv_std_detector_set_gain,
                  {{qv_pid_device_number, Variant(int32_t(0))}, {qv_pid_gain, Variant(int32_t(1))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_gain,
                  {{qv_pid_device_number, Variant(int32_t(1))}, {qv_pid_gain, Variant(int32_t(2))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_gain,
                  {{qv_pid_device_number, Variant(int32_t(3))}, {qv_pid_gain, Variant(int32_t(4))}}),
              S_OK);
    auto ready = [&] {
        return run(qv_std_detector_ready_for_acquisition,
                   {{qv_pid_device_number, Variant(int32_t(0))}});
    };
    EXPECT_EQ(sent([&] { ASSERT_EQ(ready(), S_OK); }),
              (Strings{"p3,0,0,0,100,1,0,0,0,0,0,100,1100,0,1,2,1,0,0"}));
    EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).lVal, -1);
    EXPECT_EQ(sent([&] { ASSERT_EQ(ready(), S_OK); }),
              (Strings{"p3,0,0,0,100,1,0,0,0,0,0,100,1100,0,1,2,0,0,0"}));
    // A refused block answers not ready.
    persona_->SetScanError(4);
    ASSERT_EQ(ready(), S_OK);
    EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).lVal, 0);
    EXPECT_EQ(controller_->Scan().pointCount, 11);
}

// The 13th field (total time + interval) stays within the 32-bit field
// when the total time is at its end.
TEST_F(AshgroveTest, TheTotalTimeFieldIsHeldAtTheEndOfItsRange) {
    attachDetector();
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 2147483647.0);
    const Strings sent_ = sent([&] { ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK); });
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].substr(0, 36), "p3,0,0,0,100,1,0,0,0,0,0,100,2147483");
    EXPECT_NE(sent_[0].find(",2147483647,"), std::string::npos) << sent_[0];
}

TEST_F(AshgroveTest, NormalisingRaisesTheIntervalAndNeverDividesByZero) {
    const struct {
        int32_t integration;
        double interval;
        int32_t total;
        int32_t points;
        int32_t field12;
    } cases[] = {
        {100, 50.0, 1000, 11, 100},
        {10, 100.0, 0, 1, 100},
        {0, 0.0, 1000, 1, 0},
        {10, 30.0, 100, 4, 30},
    };
    for (const auto& c : cases) {
        CQVChannelDataCursor block;
        block.integrationTime() = c.integration;
        block.intervalDouble = c.interval;
        block.totalTime() = c.total;
        block.Normalize();
        EXPECT_EQ(block.pointCount, c.points) << c.integration << " " << c.interval;
        EXPECT_EQ(block.interval(), c.field12);
    }
    // A reset keeps the block's settings and empties the lists.
    CQVChannelDataCursor block;
    block.gain(0) = 2;
    block.channelMask() = 5;
    block.channels[1].values = {1.0, 2.0};
    block.active = true;
    block.Reset();
    EXPECT_EQ(block.gain(0), 2);
    EXPECT_EQ(block.channelMask(), 5);
    EXPECT_TRUE(block.channels[1].values.empty());
    EXPECT_FALSE(block.active);
}

// The read positions start at the lists' end and go to the first entry,
// then on one by one; a shorter code list stays on its last entry. The
// defaults bring back every field; a reset puts the positions back at the
// end and keeps the channel-finished flags.
TEST_F(AshgroveTest, TheCursorWalksItsListsAndItsDefaultsAndResetKeepWhatTheyShould) {
    CQVChannelDataCursor cursor;
    EXPECT_EQ(cursor.ints[0], 3);
    EXPECT_EQ(cursor.cycleCount(), 1);
    EXPECT_EQ(cursor.shutterMode, 1);
    auto& c = cursor.channels[2];
    EXPECT_EQ(c.finished, 1);
    EXPECT_FALSE(cursor.Advance(2));  // nothing collected yet
    c.values = {1.5, 2.5, 3.5};
    c.codes = {0, 9};
    EXPECT_TRUE(cursor.Advance(2));
    EXPECT_EQ(c.valuePos, 0);
    EXPECT_EQ(c.codePos, 0);
    EXPECT_TRUE(cursor.Advance(2));
    EXPECT_TRUE(cursor.Advance(2));
    EXPECT_EQ(c.valuePos, 2);
    EXPECT_EQ(c.codePos, 1);
    EXPECT_FALSE(cursor.Advance(2));  // no point after the last one read
    EXPECT_EQ(c.valuePos, 2);
    c.finished = 0;
    c.pointsRead = 3;
    cursor.lastPointAvailable = 3;
    cursor.Reset();
    EXPECT_EQ(c.finished, 0);
    EXPECT_TRUE(c.values.empty());
    EXPECT_EQ(c.valuePos, -1);
    EXPECT_EQ(c.pointsRead, 0);
    EXPECT_EQ(cursor.lastPointAvailable, 0);
    c.values = {7.0};
    EXPECT_TRUE(cursor.Advance(2));
    EXPECT_EQ(c.valuePos, 0);
    cursor.ints.fill(9);
    cursor.shutterMode = 0;
    cursor.intervalDouble = 5.0;
    cursor.SetDefaults();
    CQVChannelDataCursor fresh;
    EXPECT_EQ(cursor.ints, fresh.ints);
    EXPECT_EQ(cursor.shutterMode, 1);
    EXPECT_EQ(cursor.intervalDouble, 0.0);
    EXPECT_EQ(c.finished, 1);
    EXPECT_TRUE(c.values.empty());
}

// A request when no new point has come hands none out: the last point is
// not given again, nor counted, so the status goes on answering busy.
TEST_F(AshgroveTest, ARequestWithoutANewPointHandsNoneOut) {
    attachDetector();
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 400.0);  // 5 points
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    persona_->SetScanAvailable(2, 1);
    persona_->SetPoint(0, 0, 2, 22.5, 11);
    ASSERT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    ASSERT_NO_FATAL_FAILURE(prepareScdRequest());
    const Params& request = scdRequest_;
    for (const double value : {1.0, 22.5}) {
        ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), value);
    }
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK); }), Strings{});
    EXPECT_NE(outputDouble(qv_pid_binary_data), 22.5);
    EXPECT_EQ(controller_->Scan().channels[0].handedOut, 2);
    ASSERT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_TRUE(outputFlag(qv_pid_status)) << "busy until the next point comes";
    EXPECT_TRUE(controller_->Scan().active);
}

// Outside the intelligent scan a data point ("value,over range,gain") is
// answered and replaces what the results' data object held, which is marked
// over range or not with it.
TEST_F(AshgroveTest, ADataPointReplacesTheDataObjectsContentAndMarksItsOverRange) {
    attachDetector();
    auto results = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVResultsInterface>();
    auto data = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVDataInterface>();
    int32_t three = 3;
    ASSERT_EQ(data->Initialize(qvDFDouble, 1, &three, Variant::missing(), Variant::missing()),
              S_OK);
    data->AppendDataPoint(Variant(-5.0));
    data->AppendDataPoint(Variant(-6.0));
    results->AppendDataObject(data.get(), Variant(u"scd"));
    const Params request = {
        {qv_pid_device_number, Variant(int32_t(0))},
        {qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}};
    struct Case {
        const char* reply;
        double value;
        int16_t over;
        int32_t gain;
    };
    for (const Case c : {Case{"12.5,1,3\r", 12.5, -1, 3}, Case{"7,0,4\r", 7.0, 0, 4},
                         Case{"-3.25,2,0\r", -3.25, -1, 0}}) {
        SCOPED_TRACE(c.reply);
        persona_->SetReply("T", c.reply);
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK); }),
                  Strings{"T0"});
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), c.value);
        EXPECT_EQ(output(qv_pid_acq_over_range_status).iVal, c.over);
        EXPECT_EQ(output(qv_pid_gain).lVal, c.gain);
        Variant pointer;
        ASSERT_EQ(data->GetDataPtr(pointer.put()), S_OK);
        ASSERT_NE(pointer.byref, nullptr);
        const double* held = static_cast<const double*>(pointer.byref);
        EXPECT_EQ(std::vector<double>(held, held + 3), (std::vector<double>{c.value, 0.0, 0.0}))
            << "the point replaces what the data held";
        Variant flag;
        ASSERT_EQ(data->GetPropertyValue(qvDIPDataOverrange, flag.put()), S_OK);
        ASSERT_EQ(flag.changeType(VT_I4), S_OK);
        EXPECT_EQ(flag.lVal, c.over);
    }
}

// The multi-acquisition settings are answered from the block, never asked
// of the controller: the times and counts as set, and after the readiness
// check the interval raised to the integration time, reported as the
// second delay too, with the point count it gives.
TEST_F(AshgroveTest, MultiAcquisitionSettingsAreAnsweredFromTheBlock) {
    attachDetector();
    setTimes(100.0, 50.0, 1000.0);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_shutter_mode,
                  {{qv_pid_detector_multiacq_shutter_mode, Variant(int32_t(0))}}),
              S_OK);
    struct Answer {
        qvStdCmdSet cmd;
        bool isDouble;
        double value;
    };
    const auto expectAnswers = [&](const std::vector<Answer>& answers) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(a.cmd);
            EXPECT_EQ(sent([&] { ASSERT_EQ(run(a.cmd), S_OK); }), Strings{});
            const Variant answer = output(qv_pid_parameter_value);
            EXPECT_EQ(answer.vt, a.isDouble ? VT_R8 : VT_I4);
            EXPECT_DOUBLE_EQ(a.isDouble ? answer.dblVal : answer.lVal, a.value);
        }
    };
    expectAnswers({{qv_std_detector_get_multiacq_shutter_mode, false, 0},
                   {qv_std_detector_get_multiacq_delay, true, 50.0},
                   {qv_std_detector_get_multiacq_time_interval, false, 50},
                   {qv_std_detector_get_multiacq_time_total, false, 1000},
                   {qv_std_detector_get_multiacq_count, false, 0}});
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    expectAnswers({{qv_std_detector_get_multiacq_delay, true, 100.0},
                   {qv_std_detector_get_multiacq_time_interval, false, 100},
                   {qv_std_detector_get_multiacq_time_total, false, 1000},
                   {qv_std_detector_get_multiacq_count, false, 11}});
    ASSERT_EQ(
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(7))}}),
        S_OK);
    expectAnswers({{qv_std_detector_get_multiacq_count, false, 7}});
}

TEST_F(AshgroveTest, TheIntelligentScanHandsOutEveryPointWithItsGainAndOverRange) {
    attachDetector();
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 400.0);  // 5 points
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_start), S_OK); }), (Strings{"q"}));
    EXPECT_TRUE(controller_->Scan().active);
    // A second start while active sends nothing.
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_start), S_OK); }), Strings{});

    persona_->SetScanAvailable(0, 1);
    ASSERT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_TRUE(outputFlag(qv_pid_status));
    persona_->SetScanAvailable(5, 1);
    persona_->SetPoint(0, 0, 2, 22.5, 11);
    persona_->SetPoint(0, 0, 3, 33.0, 4);
    ASSERT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_status));

    ASSERT_NO_FATAL_FAILURE(prepareScdRequest());
    const Params& request = scdRequest_;
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK); }),
              (Strings{"u1", "u2", "u3", "u4", "u5"}));
    const struct {
        double value;
        int32_t gain;
        int16_t over;
    } expected[] = {{1.0, 0, 0}, {22.5, 3, -1}, {33.0, 4, 0}, {4.0, 0, 0}, {5.0, 0, 0}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        if (i) {
            ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK);
        }
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), expected[i].value) << i;
        EXPECT_EQ(output(qv_pid_gain).lVal, expected[i].gain) << i;
        EXPECT_EQ(output(qv_pid_acq_over_range_status).iVal, expected[i].over) << i;
    }
    // The last point ends the scan.
    EXPECT_FALSE(controller_->Scan().active);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_stop), S_OK); }), (Strings{"N"}));
}

// The one-character status replies: detector, monochromator, accessory and
// filter wheel; an unknown character is flushed.
TEST_F(AshgroveTest, StatusCharactersGiveTheirBusyAnswers) {
    const struct {
        char reply;
        bool busy;
        int16_t value;
    } detector[] = {{'q', true, 0}, {'w', true, -1}, {'z', false, 0}, {'x', true, 0}};
    for (const auto& c : detector) {
        persona_->SetReply("Q", std::string(1, c.reply));
        ASSERT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(0))}}),
                  S_OK);
        EXPECT_EQ(outputFlag(qv_pid_status), c.busy) << c.reply;
        EXPECT_EQ(output(qv_pid_parameter_value).iVal, c.value) << c.reply;
    }
    const struct {
        qvStdCmdSet cmd;
        const char* word;
    } accessories[] = {{qv_std_acc_busy_check, "l"}, {qv_std_filterwheel_busy_check, "Z5"}};
    for (const auto& a : accessories)
        for (const auto& [reply, busy] : {std::pair{'q', true}, {'z', false}, {'x', true}}) {
            persona_->SetReply(a.word, std::string(1, reply));
            ASSERT_EQ(run(a.cmd, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
            EXPECT_EQ(outputFlag(qv_pid_status), busy) << a.word << " " << reply;
        }
    // The monochromator: an unknown character reports nothing and counts as busy.
    persona_->SetReply("E", "x");
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_TRUE(output(qv_pid_mono_busy_status).isEmpty());
    EXPECT_EQ(controller_->MonoBusyWord(), -1);
    // A flushed reply leaves the line clean for the next command.
    persona_->SetReply("E", "z");
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_EQ(controller_->MonoBusyWord(), 0);
}

// The scan status "<points>,<cycle>": busy while every available point of
// the channel has been handed out, or while no point is there yet.
TEST_F(AshgroveTest, TheScanStatusIsBusyOnceTheAvailablePointsAreHandedOut) {
    attachDetector();
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 2000.0);  // 21 points
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto status = [&] {
        EXPECT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(0))}}),
                  S_OK);
        return outputFlag(qv_pid_status);
    };
    persona_->SetScanAvailable(0, 1);
    EXPECT_TRUE(status());
    persona_->SetScanAvailable(12, 1);
    EXPECT_FALSE(status());
    EXPECT_EQ(controller_->Scan().lastPointAvailable, 12);
    EXPECT_EQ(controller_->Scan().lastCycleAvailable, 0);
    ASSERT_NO_FATAL_FAILURE(prepareScdRequest());
    const Params& request = scdRequest_;
    for (int i = 1; i <= 12; ++i) {
        ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK);
        // Point j of cycle 0 on channel 0 is j.
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), i);
        EXPECT_EQ(status(), i == 12) << i;
    }
    EXPECT_TRUE(controller_->Scan().active);
}

// The point and cycle counts of a scan status come from the controller: a
// data request reads at most ten points and walks at most ten cycles, and
// the next request goes on from where it stopped.
TEST_F(AshgroveTest, AScanReadOutTakesAtMostTenPointsOrCyclesPerRequest) {
    struct Case {
        int32_t points, cycles;
        const char* command;  // each request sends ten of these
        int32_t step;         // the cycle index moves by this per request
    };
    attachDetector();
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 2000.0);
    ASSERT_NO_FATAL_FAILURE(prepareScdRequest());
    for (const Case& c : {Case{25, 1, "u", 0}, Case{0, 5001, "s", 10}}) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
        ASSERT_EQ(run(qv_std_detector_start), S_OK);
        persona_->SetScanAvailable(c.points, c.cycles);
        ASSERT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(int32_t(0))}}),
                  S_OK);
        for (int32_t request = 1; request <= 2; ++request) {
            Strings expected;
            for (int32_t k = 1; k <= 10; ++k)
                expected.push_back(c.command + std::to_string((request - 1) * 10 + k));
            EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_get_data, scdRequest_), S_OK); }),
                      expected);
            EXPECT_EQ(controller_->Scan().cycleIndex, request * c.step);
        }
    }
}

// The grating position answer: steps / ((steps per unit / base grating) x
// current grating) in the caller's units; 0 with no current grating; no
// monochromator gives "Converter NULL".
TEST_F(AshgroveTest, TheGratingPositionIsConvertedFromTheStepsRead) {
    const Params request = {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    persona_->SetPosition(0, 4800);
    EXPECT_EQ(run(qv_std_mono_read_position, request), E_POINTER);
    EXPECT_NE(controller_->ErrorDescription().find(u"Converter NULL"), std::u16string::npos);
    auto mono = attachMono();
    const struct {
        double grating;
        double nm;
    } cases[] = {{1200.0, 4800.0}, {600.0, 9600.0}, {2400.0, 2400.0}, {0.0, 0.0}};
    for (const auto& c : cases) {
        mono->SetHardware(qvpMonoCurrentGrating, c.grating);
        ASSERT_EQ(run(qv_std_mono_read_position, request), S_OK);
        EXPECT_DOUBLE_EQ(outputDouble(qv_pid_mono_abs_position), c.nm) << c.grating;
        EXPECT_DOUBLE_EQ(controller_->CurrentSteps(0), 4800.0);
    }
}

// A scan status or point whose numbers never come (only the confirmation
// does) fails the command: the numbers of an earlier reply are not taken
// for them.
TEST_F(AshgroveTest, AScanReplyWithoutItsNumbersFailsAndKeepsTheCounts) {
    attachDetector();
    // Outside a scan: a reading without its numbers is no reading.
    const Params reading = {{qv_pid_device_number, Variant(int32_t(0))}};
    persona_->SetReply("T", "1.5,0,2\r");
    ASSERT_EQ(run(qv_std_detector_get_data, reading), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_binary_data), 1.5);
    persona_->SetReply("T", "");
    EXPECT_TRUE(FAILED(run(qv_std_detector_get_data, reading)));
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 2000.0);  // 21 points
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    const Params status = {{qv_pid_device_number, Variant(int32_t(0))}};
    ASSERT_NO_FATAL_FAILURE(prepareScdRequest());
    const Params& request = scdRequest_;
    persona_->SetScanAvailable(2, 1);
    persona_->SetPoint(0, 0, 2, 1500.0, 0);
    ASSERT_EQ(run(qv_std_detector_status, status), S_OK);
    ASSERT_EQ(run(qv_std_detector_get_data, request), S_OK);
    ASSERT_EQ(controller_->Scan().channels[0].values.size(), 2u);
    // The status: the last point's value (1500) must not become the count.
    persona_->SetReply("t", "");
    EXPECT_TRUE(FAILED(run(qv_std_detector_status, status)));
    EXPECT_EQ(controller_->Scan().lastPointAvailable, 2);
    // A point without its numbers is not stored.
    persona_->SetReply("t", "3,1\r");
    ASSERT_EQ(run(qv_std_detector_status, status), S_OK);
    persona_->SetReply("u3", "");
    EXPECT_TRUE(FAILED(run(qv_std_detector_get_data, request)));
    EXPECT_EQ(controller_->Scan().channels[0].values.size(), 2u);
    EXPECT_EQ(controller_->Scan().channels[0].pointsRead, 2);
}

// A data point, scan status or offset reply that comes short of its numbers
// (a line cut off) fails the command: the missing over-range flag and gain are not read
// as over range and gain -1, nor a missing cycle as cycle -2.
TEST_F(AshgroveTest, AReplyShortOfItsNumbersFailsAndIsNotTaken) {
    attachDetector();
    const Params reading = {{qv_pid_device_number, Variant(int32_t(0))}};
    for (const char* reply : {"1.5\r", "1.5,0\r"}) {
        SCOPED_TRACE(reply);
        persona_->SetReply("T", reply);
        EXPECT_TRUE(FAILED(run(qv_std_detector_get_data, reading)));
    }
    persona_->SetReply("T", "1.5,0,2\r");
    ASSERT_EQ(run(qv_std_detector_get_data, reading), S_OK);
    EXPECT_EQ(output(qv_pid_acq_over_range_status).iVal, 0);
    EXPECT_EQ(output(qv_pid_gain).lVal, 2);
    // Two measured offsets, not one and -1.
    persona_->SetReply("w", "7\r");
    EXPECT_TRUE(FAILED(run(qv_std_acq_measure_offsets, reading)));

    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 2000.0);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    const Params status = {{qv_pid_device_number, Variant(int32_t(0))}};
    ASSERT_NO_FATAL_FAILURE(prepareScdRequest());
    persona_->SetReply("t", "2,1\r");
    ASSERT_EQ(run(qv_std_detector_status, status), S_OK);
    persona_->SetReply("t", "3\r");
    EXPECT_TRUE(FAILED(run(qv_std_detector_status, status)));
    EXPECT_EQ(controller_->Scan().lastPointAvailable, 2);
    EXPECT_EQ(controller_->Scan().lastCycleAvailable, 0);
    persona_->SetReply("u1", "1500\r");
    EXPECT_TRUE(FAILED(run(qv_std_detector_get_data, scdRequest_)));
    EXPECT_TRUE(controller_->Scan().channels[0].values.empty());
    EXPECT_EQ(controller_->Scan().channels[0].pointsRead, 0);
}

// Position and offset replies that never come fail their commands and
// leave the stored positions and offsets as they were.
TEST_F(AshgroveTest, APositionOrOffsetReplyThatNeverComesChangesNothing) {
    attachMono();
    const Params mono = {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    const Params slit = {{qv_pid_device_number, Variant(int32_t(0))},
                         {qv_pid_slit_number, Variant(int32_t(1))},
                         {qv_pid_units_default, Variant(int32_t(qvuMicrons))}};
    persona_->SetPosition(0, 4800);
    ASSERT_EQ(run(qv_std_mono_read_position, mono), S_OK);
    ASSERT_EQ(run(qv_std_slit_read_position, slit), S_OK);
    persona_->SetReply("w", "12,34\r");
    ASSERT_EQ(run(qv_std_acq_measure_offsets, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    const double grating = controller_->CurrentSteps(0), slitSteps = controller_->CurrentSteps(2);
    EXPECT_DOUBLE_EQ(grating, 4800.0);
    persona_->SetReply("H", "");
    EXPECT_TRUE(FAILED(run(qv_std_mono_read_position, mono)));
    persona_->SetReply("j", "");
    EXPECT_TRUE(FAILED(run(qv_std_slit_read_position, slit)));
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(0), grating);
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(2), slitSteps);
    persona_->SetReply("w", "");
    EXPECT_TRUE(FAILED(run(qv_std_acq_measure_offsets, {{qv_pid_device_number, Variant(int32_t(0))}})));
    // Nor do an integration time and the answer to the scan parameters.
    attachDetector();
    persona_->SetReply("P", "");
    EXPECT_TRUE(FAILED(run(qv_std_detector_get_exposure_time,
                           {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}})));
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    persona_->SetReply("p", "");
    EXPECT_TRUE(FAILED(run(qv_std_detector_ready_for_acquisition)));
}

// Gain, speeds, filter wheel, bias and TTL replies that never come fail their
// commands: the numbers of the reply before are not answered in their place.
TEST_F(AshgroveTest, ANumberReplyThatNeverComesFailsInsteadOfAnsweringTheLastOne) {
    attachMono();
    attachDetector();
    const Variant dev(int32_t(0));
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* word;
        qvParamId first;
    } cases[] = {
        {qv_std_detector_read_gain, {{qv_pid_device_number, dev}}, "S", qv_pid_gain},
        {qv_std_mono_read_speed, {{qv_pid_device_number, dev}}, "C", qv_pid_mono_min_frequency},
        {qv_std_slit_read_speed,
         {{qv_pid_device_number, dev}, {qv_pid_slit_number, Variant(int32_t(1))}},
         "h",
         qv_pid_slit_frequency},
        {qv_std_read_filterwheel, {{qv_pid_device_number, dev}}, "Z4",
         qv_pid_index_device_position},
        {qv_std_bias_read, {{qv_pid_bias_channel, dev}}, "V", qv_pid_bias_level},
        {qv_std_ttl_read_input, {}, "o", qv_pid_ttl_input_port_values},
    };
    for (const auto& c : cases) {
        persona_->SetReply(c.word, "7,8,9\r");
        ASSERT_EQ(run(c.cmd, c.params), S_OK) << c.word;
        EXPECT_DOUBLE_EQ(outputDouble(c.first), 7.0) << c.word;
        persona_->SetReply(c.word, "");
        EXPECT_TRUE(FAILED(run(c.cmd, c.params))) << c.word;
        EXPECT_NE(controller_->ErrorDescription().find(u"No reply from the controller."),
                  std::u16string::npos)
            << c.word;
    }
}

TEST_F(AshgroveTest, ABadCommandConfirmationIsReportedWithTheSendStep) {
    persona_->SetConfirm("R", 'b');
    EXPECT_EQ(run(qv_std_detector_set_gain,
                  {{qv_pid_device_number, Variant(int32_t(0))}, {qv_pid_gain, Variant(int32_t(1))}}),
              QV_E_INSTRUMENT_BAD_COMMAND);
    EXPECT_NE(controller_->ErrorDescription().find(u"CQVAshgroveCtrlr::SendCommandEx"),
              std::u16string::npos);
}

// A controller whose error record asks the user (display mode 2), so each
// report of a failure shows one "Error Information" box.
class AskingAshgrove final : public CQVAshgroveCtrlr {
public:
    explicit AskingAshgrove(qvstream stream) : CQVAshgroveCtrlr(stream) {
        m_ErrHandler.SetDisplayMode(2);
    }
};

class AshgroveReportTest : public SerialMonoTest<AskingAshgrove, AcqControllerPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
    }
    size_t reportsShown() const {
        size_t count = 0;
        for (const auto& request : QVHeadlessErrorPrompt().Asked())
            if (request.caption == u"Error Information") ++count;
        return count;
    }
};

// A failure while sending a command is told to the user once, whether the
// port itself fails or the controller refuses the command, and whether the
// command comes from outside or from the controller's own command path.
TEST_F(AshgroveReportTest, ASendFailureIsToldOnce) {
    const struct {
        const char* name;
        bool portLost;  // else the controller refuses the command
        bool local;     // through the controller's own command path
    } cases[] = {{"lost port", true, false},
                 {"refused confirmation", false, false},
                 {"lost port, own path", true, true},
                 {"refused confirmation, own path", false, true}};
    for (const auto& c : cases) {
        controller_.reset();
        persona_.reset();
        connect();
        if (c.portLost)
            ASSERT_EQ(port_->CloseComm(), S_OK);
        else
            persona_->SetConfirm("W", 'b');
        QVHeadlessErrorPrompt().ClearLog();
        if (c.local) {
            in_ = kestrola::com::makeObject<CQVParameterList>();
            out_ = kestrola::com::makeObject<CQVParameterList>();
            in_->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
            EXPECT_TRUE(FAILED(ComErrorStatus([&] {
                return controller_->ExecuteCommandExLocal(qv_std_acc_shutter_open, in_.get(),
                                                          out_.get());
            })))
                << c.name;
        } else {
            EXPECT_TRUE(FAILED(run(qv_std_acc_shutter_open,
                                   {{qv_pid_device_number, Variant(int32_t(0))}})))
                << c.name;
        }
        EXPECT_EQ(reportsShown(), 1u) << c.name;
        EXPECT_NE(controller_->ErrorDescription().find(u"CQVAshgroveCtrlr::SendCommandEx"),
                  std::u16string::npos)
            << c.name;
    }
}

// The slit position answer: the steps read are kept as the slit's current
// steps; a manual slit (type 15) answers its step table in millimetres, a
// stepping slit steps / steps per unit in its base units, both in the
// caller's units.
TEST_F(AshgroveTest, TheSlitPositionIsConvertedFromTheStepsRead) {
    auto mono = attachMono();
    mono->SetProperty(qvDevConfigMonoSlitTypeFEn, Variant(int32_t(15)));
    mono->SetSlit(qvpSlitStepsPerUnit, 1, 4.0);
    const struct {
        int32_t slit;
        const char* reply;
        int32_t units;
        double steps, answer;
    } cases[] = {
        {0, "250.7\r", qvuMillimeters, 250.7, CQVAshgroveCtrlr::SlitStepsToMillimetres(250)},
        {0, "203\r", qvuMicrons, 203.0, CQVAshgroveCtrlr::SlitStepsToMillimetres(203) * 1000.0},
        {1, "500\r", qvuMicrons, 500.0, 125.0},
        {1, "500\r", qvuMillimeters, 500.0, 0.125},
    };
    for (const auto& c : cases) {
        persona_->SetReply("j", c.reply);
        ASSERT_EQ(run(qv_std_slit_read_position,
                      {{qv_pid_device_number, Variant(int32_t(0))},
                       {qv_pid_slit_number, Variant(c.slit)},
                       {qv_pid_units_default, Variant(c.units)}}),
                  S_OK)
            << c.slit << " " << c.units;
        EXPECT_NEAR(outputDouble(qv_pid_slit_position), c.answer, 1e-9) << c.slit << " " << c.units;
        EXPECT_DOUBLE_EQ(controller_->CurrentSteps(1 + c.slit), c.steps) << c.slit;
    }
}

TEST_F(AshgroveTest, TheGainsAreEnumeratedAndEndWithE) {
    std::vector<std::pair<int32_t, std::u16string>> seen;
    ASSERT_EQ(run(qv_std_detector_get_first_available_gain), S_OK);
    for (int i = 0; i < 7; ++i) {
        std::u16string name;
        output(qv_pid_short_description).toText(&name);
        seen.emplace_back(output(qv_pid_value_token).lVal, name);
        ASSERT_EQ(run(qv_std_detector_get_next_available_gain), S_OK);
    }
    const std::vector<std::pair<int32_t, std::u16string>> want = {
        {0, u"x 1"}, {1, u"x 10"}, {2, u"x 100"}, {3, u"x 1000"}, {4, u"Autogain"}, {-1, u"E"},
        {-1, u"E"}};
    EXPECT_EQ(seen, want);
}

// A mirror move records the mirror's new state once sent; the positions of
// the mirrors and the shutter are then answered from those states, each
// mirror its own, without asking the controller.
TEST_F(AshgroveTest, MirrorAndShutterPositionsAreAnsweredFromTheStatesMoved) {
    attachMono();
    const auto mirror = [](int32_t which, int32_t position) {
        return Params{{qv_pid_device_number, Variant(int32_t(0))},
                      {qv_pid_index_device_number, Variant(which)},
                      {qv_pid_index_device_position, Variant(position)}};
    };
    const auto mirrorAt = [&](int32_t which) {
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_acc_get_mirror_position,
                                    {{qv_pid_device_number, Variant(int32_t(0))},
                                     {qv_pid_index_device_number, Variant(which)}}),
                                S_OK);
                  }),
                  Strings{});
        return output(qv_pid_index_device_position).lVal;
    };
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_acc_mirror_move, mirror(1, 3)), S_OK); }),
              Strings{"e0"});
    EXPECT_EQ(mirrorAt(1), 3);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_acc_mirror_move, mirror(0, 2)), S_OK); }),
              Strings{"d0"});
    EXPECT_EQ(mirrorAt(0), 2);
    EXPECT_EQ(mirrorAt(1), 3) << "the other mirror keeps its state";
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_acc_mirror_move, mirror(1, 2)), S_OK); }),
              Strings{"f0"});
    EXPECT_EQ(mirrorAt(1), 2);
    for (const auto& [cmd, state] :
         {std::pair{qv_std_acc_shutter_open, 1}, std::pair{qv_std_acc_shutter_close, 0}}) {
        ASSERT_EQ(run(cmd, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_acc_get_shutter_position,
                                    {{qv_pid_device_number, Variant(int32_t(0))}}),
                                S_OK);
                  }),
                  Strings{});
        EXPECT_EQ(output(qv_pid_index_device_position).lVal, state) << cmd;
    }
}

TEST_F(AshgroveTest, InitialisingMovesTheMirrorsFrontAndClosesTheShutters) {
    attachMono();
    const Strings commands = sent([&] { ASSERT_EQ(controller_->InitializeComponentStates(nullptr), S_OK); });
    const Strings want = {"H0", "j0,0", "j0,1", "j0,2", "j0,3", "d0", "f0", "X0", "b0",
                          "H1", "j1,0", "j1,1", "j1,2", "j1,3", "d1", "f1", "X1", "b1"};
    EXPECT_EQ(commands, want);
    EXPECT_EQ(controller_->CurrentState(CQVAshgroveCtrlr::kEntranceMirrorItem), 2);
}

// The controllers built on this one carry their own names; under either
// of two of them the initialisation leaves the mirrors where they are.
class NamedAshgrove final : public CQVAshgroveCtrlr {
public:
    using CQVAshgroveCtrlr::CQVAshgroveCtrlr;
    void Rename(const char16_t* name) { m_strControllerName = name; }
};

class NamedAshgroveTest : public SerialMonoTest<NamedAshgrove, AcqControllerPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
    }
};

// While the component states are read back at initialisation, an idle
// monochromator is not yet reported (its word stays busy) and a position
// without a converter is stored without an answer or an error.
class InitialisingAshgrove final : public CQVAshgroveCtrlr {
public:
    using CQVAshgroveCtrlr::CQVAshgroveCtrlr;
    void SetInitialising(bool on) { m_bInitializingStates = on; }
};

class InitialisingAshgroveTest
    : public SerialMonoTest<InitialisingAshgrove, AcqControllerPersona> {
protected:
    void SetUp() override {
        SerialMonoTest::SetUp();
        connect();
    }
};

TEST_F(InitialisingAshgroveTest, AnIdleReplyOrAMissingConverterReportsNothingWhileInitialising) {
    const Params request = {{qv_pid_device_number, Variant(int32_t(0))},
                            {qv_pid_units_default, Variant(int32_t(qvuNanometers))}};
    persona_->SetPosition(0, 4800);
    persona_->SetReply("E", "z");
    controller_->SetInitialising(true);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_TRUE(output(qv_pid_mono_busy_status).isEmpty());
    EXPECT_TRUE(output(qv_pid_status).isEmpty());
    EXPECT_EQ(controller_->MonoBusyWord(), -1);
    EXPECT_EQ(run(qv_std_mono_read_position, request), S_OK);
    EXPECT_TRUE(output(qv_pid_mono_abs_position).isEmpty());
    EXPECT_DOUBLE_EQ(controller_->CurrentSteps(0), 4800.0);
    // Outside the initialisation the same replies answer.
    controller_->SetInitialising(false);
    ASSERT_EQ(run(qv_std_mono_busy_check), S_OK);
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    EXPECT_EQ(controller_->MonoBusyWord(), 0);
    EXPECT_EQ(run(qv_std_mono_read_position, request), E_POINTER);
}

TEST_F(NamedAshgroveTest, TheOrdavexAndLifetimeNamesSkipTheMirrorsAtInitialisation) {
    attachMono();
    for (const char16_t* name : {u"OrdavexController", u"LifetimeController", u"Ashgrove"}) {
        controller_->Rename(name);
        const Strings commands =
            sent([&] { ASSERT_EQ(controller_->InitializeComponentStates(nullptr), S_OK); });
        const bool mirrors = std::u16string_view(name) == u"Ashgrove";
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "d0"), mirrors ? 1 : 0);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "f1"), mirrors ? 1 : 0);
        EXPECT_EQ(commands.size(), mirrors ? 18u : 14u);
    }
}

TEST_F(AshgroveTest, AShutterWaitsForTheMonochromatorButNotForever) {
    attachMono();
    persona_->SetPosition(0, 5000);
    persona_->SetBusyPolls(2);
    ASSERT_EQ(moveTo(5100.0), S_OK);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_acc_shutter_open), S_OK); }),
              (Strings{"E", "E", "E", "W0"}));
    ASSERT_EQ(run(qv_std_acc_get_shutter_position), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 1);

    persona_->SetBusyPolls(1000000);
    ASSERT_EQ(moveTo(5200.0), S_OK);
    const Strings commands = sent([&] {
        EXPECT_EQ(run(qv_std_acc_shutter_close), CQVMWBasedCtrl::kBusyTimeout);
    });
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "X0"), 0);
    EXPECT_GT(commands.size(), 10u);
}

// The shutter waits ask every monochromator 0 to 3 that is attached; the
// busy check names no device, so a fourth monochromator is asked too and
// the shutter still moves.
TEST_F(AshgroveTest, AShutterWaitsForAFourthMonochromatorToo) {
    attachMono();
    attachMono(3);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_acc_shutter_open), S_OK); }),
              (Strings{"E", "E", "W0"}));
    ASSERT_EQ(run(qv_std_acc_get_shutter_position), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 1);
}

// A grating or slit constant of 0 (a database entry without it) refuses
// the move with its message; the position refresh is all that goes out.
// A grating step count beyond every number (constants so large that the
// product overflows, in the move or in its backlash) is no count the board
// can take: the move fails with E_FAIL, only the position refresh is sent
// and no return move is left due.
TEST_F(AshgroveTest, AGratingStepCountBeyondEveryNumberIsRefusedUnsent) {
    struct Case {
        const char* name;
        double stepsPerUnit;
        double backlash;
        double nm;
    };
    const Case cases[] = {
        {"upward", 1e308, 2.0, 5100.0},
        {"downward", 1e308, 2.0, 400.0},
        {"backlash", 10.0, 1e308, 400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mono = attachMono();
        persona_->SetPosition(0, 5000);
        mono->SetHardware(qvpMonoStepsPerUnit, c.stepsPerUnit);
        mono->SetHardware(qvpMonoBacklashAmount, c.backlash);
        EXPECT_EQ(sent([&] { EXPECT_EQ(moveTo(c.nm), E_FAIL); }), (Strings{"H0"}));
        EXPECT_FALSE(controller_->HasPendingMonoMove());
        EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_mono_busy_check), S_OK); }), (Strings{"E"}));
        controller_->RemoveControlledDevice(mono.get());
    }
}

TEST_F(AshgroveTest, MonochromatorConstantsOfZeroRefuseTheMoveWithTheirMessage) {
    const Params slitMove = {{qv_pid_device_number, Variant(int32_t(0))},
                             {qv_pid_slit_number, Variant(int32_t(1))},
                             {qv_pid_slit_position, Variant(100.0)},
                             {qv_pid_units_default, Variant(int32_t(qvuMicrons))}};
    for (const qvHardwareProperty constant :
         {qvpMonoBaseUnits, qvpMonoStepsPerUnit, qvpMonoCurrentGrating, qvpMonoBaseGrating}) {
        SCOPED_TRACE(constant);
        auto mono = attachMono();
        if (constant == qvpMonoBaseUnits)
            mono->SetHardware(constant, int32_t(0));
        else
            mono->SetHardware(constant, 0.0);
        EXPECT_EQ(sent([&] { EXPECT_EQ(moveTo(5100.0), E_INVALIDARG); }), (Strings{"H0"}));
        EXPECT_NE(controller_->ErrorDescription().find(u"Invalid Mono constants - possibly DBID"),
                  std::u16string::npos);
        EXPECT_FALSE(controller_->HasPendingMonoMove());
        controller_->RemoveControlledDevice(mono.get());
    }
    for (const qvHardwareProperty constant : {qvpSlitBaseUnits, qvpSlitStepsPerUnit}) {
        SCOPED_TRACE(constant);
        auto mono = attachMono();
        mono->SetSlit(constant, 1, 0.0);
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(qv_std_slit_move_abs_position, slitMove), E_INVALIDARG); }),
                  Strings{});
        EXPECT_NE(controller_->ErrorDescription().find(u"Invalid slit constants - possibly DBID"),
                  std::u16string::npos);
        controller_->RemoveControlledDevice(mono.get());
    }
}

// The controller's two operating modes, in the list once however often it
// is built: the time-based scan off, intermediate reads allowed; the first
// switches the intelligent scan.
TEST_F(AshgroveTest, TheOperatingModesAreTheTimeBasedScanAndIntermediateReads) {
    controller_->BuildOperatingModeList();
    controller_->BuildOperatingModeList();
    struct Mode {
        int32_t token;
        std::u16string name;
        bool value;
    };
    std::vector<Mode> modes;
    for (qvStdCmdSet cmd = qv_std_get_first_op_mode;; cmd = qv_std_get_next_op_mode) {
        ASSERT_EQ(run(cmd), S_OK);
        const int32_t token = output(qv_pid_value_token).lVal;
        if (token == -1) break;
        std::u16string name;
        output(qv_pid_short_description).toText(&name);
        modes.push_back({token, name, outputFlag(qv_pid_parameter_value)});
        ASSERT_LT(modes.size(), 10u);
    }
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].token, int32_t(qvDevOpModeAcqHWTimeBased));
    EXPECT_EQ(modes[0].name, u"HW Time Based");
    EXPECT_FALSE(modes[0].value);
    EXPECT_EQ(modes[1].token, int32_t(qvDevOpModeAcqAllowIntermediateRead));
    EXPECT_EQ(modes[1].name, u"HW Allow Intermediate Read");
    EXPECT_TRUE(modes[1].value);
    EXPECT_FALSE(controller_->IsIntelligentScanMode());
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    EXPECT_TRUE(controller_->IsIntelligentScanMode());
}

// A busy check the controller refuses leaves the monochromator's motion
// unknown: the shutter command fails with it and sends no shutter word.
TEST_F(AshgroveTest, AShutterWhoseBusyCheckIsRefusedFailsUnsent) {
    attachMono();
    persona_->SetPosition(0, 5000);
    persona_->SetBusyPolls(2);
    ASSERT_EQ(moveTo(5100.0), S_OK);
    persona_->SetConfirm("E", 'b');
    const Strings commands =
        sent([&] { EXPECT_EQ(run(qv_std_acc_shutter_open), QV_E_INSTRUMENT_BAD_COMMAND); });
    EXPECT_EQ(commands, (Strings{"E"}));
    persona_->SetConfirm("E", 'o');
}

// Numbers from the controller beyond 32 bits become the nearest 32-bit
// integer: the measured offsets and the gain of a data point.
TEST_F(AshgroveTest, ControllerNumbersBeyondThirtyTwoBitsAreHeldToTheRange) {
    for (const auto& c : kHeldReplies) {
        persona_->SetReply("w", std::string(c.reply) + ",-3\r");
        ASSERT_EQ(run(qv_std_acq_measure_offsets, {{qv_pid_device_number, Variant(int32_t(0))}}),
                  S_OK);
        const Variant offsets = output(qv_pid_acq_offsets);
        ASSERT_TRUE(offsets.vt & VT_ARRAY) << c.reply;
        const auto* got = static_cast<const int32_t*>(offsets.parray->pvData);
        EXPECT_EQ(got[0], c.value) << c.reply;
        EXPECT_EQ(got[1], -3) << c.reply;
        persona_->SetReply("T", std::string("1.5,0,") + c.reply + "\r");
        ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_device_number, Variant(int32_t(0))}}),
                  S_OK);
        EXPECT_EQ(output(qv_pid_gain).lVal, c.value) << c.reply;
    }
}

// After a reconnection the configuration component reads the block over
// the controller's new stream, not over the copy of the old one.
TEST_F(AshgroveTest, TheConfigurationComponentFollowsAReplacedStream) {
    auto fresh = std::make_unique<kestrola::hw::testing::AshfrondPersona>();
    fresh->setBlock(std::vector<uint8_t>(57, 0));  // the controller's whole block
    fresh->mapToPort(8);
    reconnectTo(8);
    const size_t before = persona_->commandCount();
    ASSERT_EQ(controller_->Config()->ReadFromController(), S_OK);
    EXPECT_EQ(persona_->commandCount(), before) << "the old port was used";
    const Strings got = fresh->commands();
    EXPECT_NE(std::find(got.begin(), got.end(), "I"), got.end());
    controller_.reset();
}

// A configuration read takes the controller's whole 57-byte block and turns
// the 16-bit fields to host order; the write sends all of it back, the
// edited fields big-endian again and the address byte with 101 in its top
// bits, before and from firmware 4.0.
TEST_F(AshgroveTest, TheConfigurationWriteSendsTheEditedBlock) {
    const struct {
        const char *identity, *main;
        int32_t format;
    } firmwares[] = {{"v2.4 ASHK", "2.4", 1}, {"v4.1 ASHK", "4.1", 2}};
    for (const auto& f : firmwares) {
        auto board = std::make_unique<kestrola::hw::testing::AshfrondPersona>(f.identity, f.main);
        std::vector<uint8_t> stored(57, 0);
        for (size_t i = 32; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i);
        stored[22] = 0x01;  // high voltage 1 installed
        stored[23] = 0x03;  // limit of supply 0: 1000, big-endian
        stored[24] = 0xE8;
        stored[31] = 0xA4;  // address 4
        board->setBlock(stored);
        board->mapToPort(8);
        reconnectTo(8);
        CQVAshgroveConfig& config = *controller_->Config();
        ASSERT_EQ(config.ReadFromController(), S_OK) << f.main;
        EXPECT_EQ(config.Format(), f.format);
        Variant limit;
        ASSERT_EQ(config.GetItem(qvDevConfigHighVoltageLimit, 0, 0, limit.put()), S_OK);
        EXPECT_EQ(limit.lVal, 1000) << f.main;
        ASSERT_EQ(config.SetItem(qvDevConfigHighVoltageLimit, 0, 0, Variant(int32_t(1500))), S_OK);
        ASSERT_EQ(config.SetItem(qvDevConfigIEEE488Addr, 0, 0, Variant(int32_t(7))), S_OK);
        ASSERT_EQ(config.SetItem(qvDevConfigAcqModuleInst, 0, 0, Variant(true)), S_OK);
        ASSERT_EQ(config.WriteToController(), S_OK) << f.main;
        std::vector<uint8_t> expected = stored;
        expected[22] = 0x05;
        expected[23] = 0x05;  // 1500 = 0x05DC
        expected[24] = 0xDC;
        expected[31] = 0xA7;
        EXPECT_EQ(board->block(), expected) << f.main;
        // The component keeps its block in host order after the write.
        ASSERT_EQ(config.GetItem(qvDevConfigHighVoltageLimit, 0, 0, limit.put()), S_OK);
        EXPECT_EQ(limit.lVal, 1500) << f.main;
    }
    controller_.reset();
}

// The configuration sheet reads the block first and, however it ends (here
// cancelled, without a screen), restarts the controller's main program with
// "O2000"; the block stays as the controller holds it.
TEST_F(AshgroveTest, TheConfigurationSheetReadsFirstAndRestartsTheMainProgram) {
    auto board = std::make_unique<kestrola::hw::testing::AshfrondPersona>("v4.1 ASHK", "4.1");
    std::vector<uint8_t> stored(57, 0);
    stored[31] = 0xA4;
    board->setBlock(stored);
    board->mapToPort(8);
    reconnectTo(8);
    CQVAshgroveConfig& config = *controller_->Config();
    const size_t from = board->commands().size();
    EXPECT_EQ(config.ShowConfigurationDialog(), S_OK);
    // The board takes the bytes on its own thread: wait for the last one.
    EXPECT_TRUE(board->waitForLastCommand("O2000"));
    const Strings got = board->commandsSince(from);
    EXPECT_NE(std::find(got.begin(), got.end(), "I"), got.end()) << "the block is read for the sheet";
    EXPECT_EQ(board->block(), stored);
    EXPECT_EQ(config.Format(), 2);
    controller_.reset();
}

// Apply writes only a block the controller gave whole: before any read, and
// after a read that got 20 of the 57 bytes (the rest cleared), the write is
// refused and the controller keeps its block; a complete read allows it again.
TEST_F(AshgroveTest, ABlockNotReadWholeIsNotWrittenBack) {
    auto board = std::make_unique<kestrola::hw::testing::AshfrondPersona>("v4.1 ASHK", "4.1");
    std::vector<uint8_t> stored(57, 0);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i + 1);
    stored[31] = 0xA4;
    board->setBlock(stored);
    board->mapToPort(8);
    reconnectTo(8);
    CQVAshgroveConfig& config = *controller_->Config();
    auto writeSends = [&] {
        const size_t before = board->commands().size();
        EXPECT_EQ(config.WriteToController(), E_UNEXPECTED);
        return board->commands().size() - before;
    };
    EXPECT_EQ(writeSends(), 0u);
    ASSERT_EQ(config.ReadFromController(), S_OK);
    board->cutBlockReply(20);
    EXPECT_TRUE(FAILED(config.ReadFromController()));
    EXPECT_EQ(writeSends(), 0u);
    EXPECT_EQ(board->block(), stored);

    board->cutBlockReply(std::string::npos);
    ASSERT_EQ(config.ReadFromController(), S_OK);
    ASSERT_EQ(config.SetItem(qvDevConfigIEEE488Addr, 0, 0, Variant(int32_t(9))), S_OK);
    EXPECT_EQ(config.WriteToController(), S_OK);
    std::vector<uint8_t> expected = stored;
    expected[31] = 0xA9;
    EXPECT_EQ(board->block(), expected);
    controller_.reset();
}

// A busy check the controller refuses leaves the motors' state unknown: the
// moves-done check fails with it instead of answering from the words of an
// earlier check.
TEST_F(AshgroveTest, AMovesDoneCheckWhoseBusyCheckFailsFails) {
    auto mono = attachMono();
    persona_->SetReply("l", "z");
    ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK);
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
    for (const char* word : {"E", "l"}) {
        persona_->SetConfirm(word, 'b');
        EXPECT_EQ(run(qv_std_moves_all_done_check), QV_E_INSTRUMENT_BAD_COMMAND) << word;
        EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status)) << word;
        persona_->SetConfirm(word, 'o');
    }
    ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK);
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
}

TEST_F(AshgroveTest, WithNothingAttachedTheMovesDoneCheckSendsNothing) {
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK); }), Strings{});
    EXPECT_TRUE(outputFlag(qv_pid_mono_busy_status));
}

// A filter wheel alone is asked only its own busy check; once nothing is
// attached the check asks nothing and answers from the words of the last
// one, here the wheel still turning.
TEST_F(AshgroveTest, TheMovesDoneCheckAsksOnlyWhatIsAttachedAndKeepsTheLastWords) {
    auto wheel = kestrola::com::makeObject<StandInWheel>(0, 4, 3, 4, std::vector<int32_t>{100, 400, 250, 50});
    ASSERT_EQ(controller_->AddControlledDevice(wheel.get()), S_OK);
    persona_->SetReply("Z5", "q");
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK); }), Strings{"Z5"});
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
    controller_->RemoveControlledDevice(wheel.get());
    persona_->SetReply("Z5", "z");
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_moves_all_done_check), S_OK); }), Strings{});
    EXPECT_FALSE(outputFlag(qv_pid_mono_busy_status));
}

// The controller's own command path runs all three steps and answers 0 when
// a step only answers a failure: here the send step of a command this
// controller does not know.
TEST_F(AshgroveTest, ItsOwnCommandPathAnswersZeroOverAStepsFailureStatus) {
    ASSERT_EQ(controller_->SendCommandEx(qv_std_zrw_mb_get_status, nullptr), E_FAIL);
    EXPECT_EQ(controller_->ExecuteCommandExLocal(qv_std_zrw_mb_get_status, nullptr, nullptr), S_OK);
}

}  // namespace
}  // namespace qvhardware_mono_testing

namespace qvhardware_mono_testing {
namespace {

// The detector texts: a time goes as whole milliseconds rounded half to
// even, a gain for any channel is sent (only channels 0 and 1 are kept for
// the scan block), and get-data asks "T" only outside an intelligent scan.
TEST_F(AshgroveTest, DetectorCommandsSendTheirTexts) {
    attachDetector();
    struct Time {
        double ms;
        const char* text;
    };
    for (const Time t : {Time{2.5, "O0,2"}, Time{3.5, "O0,4"}, Time{200.0, "O0,200"}}) {
        EXPECT_EQ(sent([&] {
                      ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                                    {{qv_pid_device_number, Variant(int32_t(0))},
                                     {qv_pid_integration_time, Variant(t.ms)},
                                     {qv_pid_units_default, Variant(int32_t(qvuMilliseconds))}}),
                                S_OK);
                  }),
                  (Strings{t.text}))
            << t.ms;
    }
    const int32_t kept = controller_->Scan().gain(0);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_device_number, Variant(int32_t(2))},
                                                           {qv_pid_gain, Variant(int32_t(4))}}),
                            S_OK);
              }),
              (Strings{"R2,4"}));
    EXPECT_EQ(controller_->Scan().gain(0), kept);
    EXPECT_EQ(sent([&] {
                  run(qv_std_detector_get_data, {{qv_pid_device_number, Variant(int32_t(0))}});
              }),
              (Strings{"T0"}));
}

// The texts of the motor, accessory, bias and line commands: the letters
// that go raw go without a carriage return (a raw letter sent with one would
// reach the controller as a second, empty command), the others with their
// arguments separated by ",".
TEST_F(AshgroveTest, EachCommandSendsItsText) {
    attachMono();
    attachDetector();
    auto offsets = [](int32_t a, int32_t b, int32_t c, int32_t d) {
        kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_I4, 0, 4);
        const int32_t values[4] = {a, b, c, d};
        std::memcpy(array->pvData, values, sizeof values);
        return Variant::adoptArray(array, VT_I4);
    };
    const Variant dev(int32_t(0)), slit(int32_t(1));
    const struct {
        qvStdCmdSet cmd;
        Params params;
        const char* text;
        const char* reply;  // answered after the confirmation, when the command reads one
    } cases[] = {
        {qv_std_mono_set_speed,
         {{qv_pid_device_number, dev},
          {qv_pid_mono_min_frequency, Variant(int32_t(100))},
          {qv_pid_mono_max_frequency, Variant(int32_t(1000))},
          {qv_pid_mono_ramp_time, Variant(int32_t(50))}},
         "B0,100,1000,50", nullptr},
        {qv_std_mono_read_speed, {{qv_pid_device_number, dev}}, "C0", "7,8,9\r"},
        {qv_std_mono_busy_check, {}, "E", "z"},
        {qv_std_mono_stop, {}, "L", nullptr},
        {qv_std_slit_set_speed,
         {{qv_pid_device_number, dev}, {qv_pid_slit_number, slit}, {qv_pid_slit_frequency, Variant(int32_t(300))}},
         "g0,1,300", nullptr},
        {qv_std_slit_read_speed, {{qv_pid_device_number, dev}, {qv_pid_slit_number, slit}}, "h0,1", "7\r"},
        {qv_std_slit_calibrate, {{qv_pid_device_number, dev}, {qv_pid_slit_number, slit}}, "i0,1,0", nullptr},
        {qv_std_acc_busy_check, {}, "l", "z"},
        {qv_std_read_filterwheel, {{qv_pid_device_number, dev}}, "Z4,0", "2\r"},
        {qv_std_filterwheel_busy_check, {}, "Z5", "z"},
        {qv_std_bias_set, {{qv_pid_bias_channel, slit}, {qv_pid_bias_level, Variant(int32_t(10))}}, "U1,10",
         nullptr},
        {qv_std_bias_read, {{qv_pid_bias_channel, slit}}, "V1", "7\r"},
        {qv_std_ttl_write_output, {{qv_pid_ttl_input_port_values, Variant(int32_t(5))}}, "m5", nullptr},
        {qv_std_ttl_read_output, {}, "o", "5\r"},
        {qv_std_detector_read_gain, {{qv_pid_device_number, dev}}, "S0", "2\r"},
        {qv_std_detector_status, {{qv_pid_device_number, dev}}, "Q", "z"},
        {qv_std_detector_stop, {{qv_pid_device_number, dev}}, "N", nullptr},
        {qv_std_mono_limit_status, {}, "K", "0\r"},
        {qv_std_move_filterwheel, {{qv_pid_device_number, dev}, {qv_pid_index_device_position, Variant(int32_t(3))}},
         "Z3,0,3", nullptr},
        {qv_std_acq_measure_offsets, {{qv_pid_device_number, dev}}, "w0", "12,34\r"},
        {qv_std_acq_set_offsets, {{qv_pid_device_number, dev}, {qv_pid_acq_offsets, offsets(5, -6, 7, 8)}},
         "x0,5,-6,7,8", nullptr},
        {qv_std_ttl_read_input, {}, "o", "5\r"},
    };
    for (const auto& c : cases) {
        if (c.reply) persona_->SetReply(c.text, c.reply);
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(c.cmd, c.params), S_OK) << c.text; }), (Strings{c.text}));
    }
    // The turret's requested state and the mirrors' number and position
    // choose the letter; anything else is refused unsent.
    const struct {
        qvStdCmdSet cmd;
        int32_t number, position;
        HRESULT result;
        Strings text;
    } moves[] = {
        {qv_std_acc_move_turret_position, 0, 1, S_OK, {"a0"}},
        {qv_std_acc_move_turret_position, 0, 0, S_OK, {"b0"}},
        {qv_std_acc_move_turret_position, 0, 2, S_OK, {}},  // the refusal below
        {qv_std_acc_mirror_move, 0, 3, S_OK, {"c0"}},
        {qv_std_acc_mirror_move, 2, 2, E_INVALIDARG, {}},
        {qv_std_acc_mirror_move, 1, 4, E_INVALIDARG, {}},
    };
    for (const auto& m : moves) {
        const Params params{{qv_pid_device_number, dev},
                            {qv_pid_index_device_type, Variant(int32_t(2))},
                            {qv_pid_index_device_number, Variant(m.number)},
                            {qv_pid_index_device_position, Variant(m.position)}};
        EXPECT_EQ(sent([&] { EXPECT_EQ(run(m.cmd, params), m.result) << m.cmd << " " << m.position; }), m.text)
            << m.cmd << " " << m.number << " " << m.position;
    }
    // The send step itself refuses the turret state the last move stored (2),
    // without a record: the command path answers over it.
    EXPECT_EQ(sent([&] { EXPECT_EQ(controller_->SendCommandEx(qv_std_acc_move_turret_position, nullptr), E_INVALIDARG); }),
              Strings{});
}

// During an intelligent scan the status and stop are the scan's letters and
// get-data asks the controller nothing of its own ("T"): the points come
// from the scan's read-out.
TEST_F(AshgroveTest, AScanAsksItsOwnStatusAndStopAndNoReading) {
    attachDetector();
    controller_->SetOperatingMode(qvDevOpModeAcqHWTimeBased, true);
    setTimes(100.0, 100.0, 2000.0);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    const Params channel = {{qv_pid_device_number, Variant(int32_t(0))}};
    persona_->SetScanAvailable(0, 1);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_status, channel), S_OK); }), Strings{"t"});
    const Strings reading = sent([&] { run(qv_std_detector_get_data, channel); });
    EXPECT_EQ(std::count(reading.begin(), reading.end(), "T0"), 0) << ::testing::PrintToString(reading);
    EXPECT_EQ(sent([&] { ASSERT_EQ(run(qv_std_detector_stop, channel), S_OK); }), Strings{"v"});
}

// A time whose milliseconds no 32-bit integer holds overflows, as the
// conversion to an integer does: nothing is sent and the block keeps its
// times (before, 3e9 ms went out as 2147483647 and was answered S_OK).
TEST_F(AshgroveTest, TimesBeyondThirtyTwoBitMillisecondsOverflowUnsent) {
    attachDetector();
    setTimes(200.0, 300.0, 900.0);
    const Variant ms{int32_t(qvuMilliseconds)};
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;
        double value;
    } cases[] = {
        {qv_std_detector_set_exposure_time, qv_pid_integration_time, 3e9},
        {qv_std_detector_set_exposure_time, qv_pid_integration_time, -3e9},
        {qv_std_detector_set_exposure_time, qv_pid_integration_time, 2147483647.6},
        {qv_std_detector_set_multiacq_time_interval, qv_pid_parameter_value, 1e300},
        {qv_std_detector_set_multiacq_time_total, qv_pid_parameter_value, 5e9},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sent([&] {
                        EXPECT_EQ(run(c.cmd, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {c.id, Variant(c.value)},
                                              {qv_pid_units_default, ms}}),
                                  DISP_E_OVERFLOW)
                            << c.value;
                    }).empty())
            << c.value;
    }
    EXPECT_EQ(controller_->Scan().integrationTime(), 200);
    EXPECT_EQ(controller_->Scan().interval(), 300);
    EXPECT_EQ(controller_->Scan().totalTime(), 900);
    EXPECT_EQ(sent([&] {
                  ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                                {{qv_pid_device_number, Variant(int32_t(0))},
                                 {qv_pid_integration_time, Variant(2147483647.0)},
                                 {qv_pid_units_default, ms}}),
                            S_OK);
              }),
              (Strings{"O0,2147483647"}));
}

}  // namespace
}  // namespace qvhardware_fluorescence_testing
