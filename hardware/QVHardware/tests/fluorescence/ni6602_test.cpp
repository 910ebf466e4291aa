#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <thread>

#include "hardware/QVHardware/boards/ni6602_controller.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/outside/emulated_ni6602.h"

namespace qvhardware_outside_testing {
namespace {

using kestrola::hw::testing::EmulatedNI6602;

class NI6602Test : public OutsideTest {
protected:
    void SetUp() override {
        OutsideTest::SetUp();
        QVSetNI6602CounterFactory(
            [state = state_] { return std::make_unique<EmulatedNI6602>(state); });
        device_ =
            kestrola::com::makeObject<StandInMono>(0, qvDevClassTCSPCdata, qvDevTypeTCSPCdata);
        device_->SetProperty(qvDevConfigDwellTime, Variant(1e-6));
        device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{100}));
        device_->SetProperty(qvDevConfigRunTimePreset, Variant(0.0));
        device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(int32_t{5}));
        device_->SetProperty(qvDevConfigRateMeterIntegrationTime, Variant(0.5));
        controller_ = std::make_unique<CQVNI6602>(qvstream());
    }
    void TearDown() override {
        controller_.reset();
        QVSetNI6602CounterFactory(nullptr);
        OutsideTest::TearDown();
    }
    void connect() {
        ASSERT_TRUE(controller_->IsHardwarePresent());
        ASSERT_EQ(controller_->AddControlledDevice(device_.get()), S_OK);
    }
    HRESULT start(int32_t mode) {
        return run(*controller_, qv_std_detector_start,
                   {{qv_pid_mode, mode},
                    {qv_pid_index_device_number, int32_t{0}},
                    {qv_pid_submode, int32_t{2}},
                    {qv_pid_Reverse, false}});
    }
    // Waits (bounded) until the run has ended.
    bool ended() {
        return controller_->WaitUntilEnded(std::chrono::seconds(5)) && !controller_->IsRunning();
    }
    // Waits (bounded) until the rate meter has asked for `count` gates
    // since the call: the rates of every gate before the last are stored.
    bool gatesAsked(int count) {
        std::unique_lock lock(state_->lock);
        const int target = state_->gatesAsked + count;
        return state_->changed.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return state_->gatesAsked >= target; });
    }

    std::shared_ptr<EmulatedNI6602::State> state_ = std::make_shared<EmulatedNI6602::State>();
    ComPtr<StandInMono> device_;
    std::unique_ptr<CQVNI6602> controller_;
};

TEST_F(NI6602Test, TheCardIsFoundAmongTheBoardsAndNotWithoutTheLibrary) {
    connect();
    EXPECT_EQ(controller_->DeviceNumber(), 4);
    QVSetNI6602CounterFactory(nullptr);
    QVHeadlessErrorPrompt().ClearLog();
    CQVNI6602 missing{qvstream()};
    EXPECT_FALSE(missing.IsHardwarePresent());
    ASSERT_FALSE(QVHeadlessErrorPrompt().Asked().empty());
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text,
              u"Error: The NIdaq library cannot be found.");
}

TEST_F(NI6602Test, ASweepPresetOf5EndsAfterTheFifthSweep) {
    connect();
    ASSERT_EQ(start(1), S_OK);
    ASSERT_TRUE(ended());
    EXPECT_EQ(controller_->Sweeps(), 5);
    for (int32_t channel : {0, 50, 99})
        EXPECT_DOUBLE_EQ(controller_->Data(channel), 5.0 * (channel + 1));
    ASSERT_EQ(run(*controller_, qv_std_get_nbofsweeps), S_OK);
    int32_t sweeps = 0;
    output(qv_pid_parameter_value).toInt32(&sweeps);
    EXPECT_EQ(sweeps, 5);
    EXPECT_EQ(state_->last.counter, 13320);  // not reversed: counter 2
    EXPECT_EQ(state_->last.dwellTicks, 40);
}

// The sweep takes the device's sync settings; the handshake submode takes
// its sync-out delay as 0, Reverse counts on counter 1. Modes 0, 2 and 4
// start nothing.
TEST_F(NI6602Test, TheSweepCarriesTheSyncSettingsAndOtherModesStartNothing) {
    connect();
    device_->SetProperty(qvDevConfigMCSSyncIn, Variant(int32_t{3}));
    device_->SetProperty(qvDevConfigMCSSyncOutWidth, Variant(int32_t{7}));
    device_->SetProperty(qvDevConfigMCSSyncOutDelay, Variant(int32_t{11}));
    device_->SetProperty(qvDevConfigMCSSyncOutBetween, Variant(int32_t{13}));
    const struct {
        int32_t submode;
        bool reverse;
        int32_t counter, delay;
    } cases[] = {{0, true, 13310, 0}, {1, false, 13320, 11}, {2, true, 13310, 11}};
    for (const auto& c : cases) {
        ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
        ASSERT_EQ(run(*controller_, qv_std_detector_start,
                      {{qv_pid_mode, int32_t{1}},
                       {qv_pid_index_device_number, int32_t{0}},
                       {qv_pid_submode, c.submode},
                       {qv_pid_Reverse, c.reverse}}),
                  S_OK);
        ASSERT_TRUE(ended()) << c.submode;
        EXPECT_EQ(state_->last.counter, c.counter) << c.submode;
        EXPECT_EQ(state_->last.syncIn, 3) << c.submode;
        EXPECT_EQ(state_->last.syncOutWidth, 7) << c.submode;
        EXPECT_EQ(state_->last.syncOutDelay, c.delay) << c.submode;
        EXPECT_EQ(state_->last.syncOutBetween, 13) << c.submode;
        EXPECT_EQ(state_->last.channels, 100) << c.submode;
    }
    ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
    for (int32_t mode : {0, 2, 4}) {
        EXPECT_EQ(start(mode), S_OK) << mode;
        EXPECT_FALSE(controller_->IsRunning()) << mode;
    }
    EXPECT_EQ(controller_->Sweeps(), 0);
}

// A run-time preset of 10 s with 3 s already run ends the run 7 s later:
// each pass of the loop takes its two 10 ms pauses, and a limit frequency
// of 10 Hz stretches each sweep to 100 ms, except in the slave submode.
TEST_F(NI6602Test, ARunTimePresetCountsTheTimeAlreadyRun) {
    connect();
    clock_.setRealPause(std::chrono::milliseconds(0));  // the card has no peer to wait for
    device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(int32_t{0}));
    device_->SetProperty(qvDevConfigRunTimePreset, Variant(10.0));
    const struct {
        int32_t submode;
        double limit;
        int32_t sweeps;
    } cases[] = {{2, 0.0, 350}, {2, 10.0, 59}, {1, 10.0, 350}};
    for (const auto& c : cases) {
        device_->SetProperty(qvDevConfigMCSLimitFrequency, Variant(c.limit));
        ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
        ASSERT_EQ(run(*controller_, qv_std_set_runtime, {{qv_pid_parameter_value, 3.0}}), S_OK);
        const auto began = clock_.elapsed();
        ASSERT_EQ(run(*controller_, qv_std_detector_start,
                      {{qv_pid_mode, int32_t{1}},
                       {qv_pid_index_device_number, int32_t{0}},
                       {qv_pid_submode, c.submode},
                       {qv_pid_Reverse, true}}),
                  S_OK);
        ASSERT_TRUE(ended());
        // The clock's whole milliseconds may leave the last pass a hair short.
        EXPECT_GE(controller_->Sweeps(), c.sweeps) << c.limit << " " << c.submode;
        EXPECT_LE(controller_->Sweeps(), c.sweeps + 1) << c.limit << " " << c.submode;
        const double ran = static_cast<double>((clock_.elapsed() - began).count()) / 1000.0;
        EXPECT_NEAR(ran, 7.0, 0.15) << c.limit;
        ASSERT_EQ(run(*controller_, qv_std_get_runtime), S_OK);
        EXPECT_NEAR(outputDouble(qv_pid_parameter_value), 3.0 + ran, 0.002) << c.limit;
        EXPECT_EQ(state_->last.counter, 13310);  // reversed: counter 1
    }
}

// A dwell longer than the counter's 32-bit gate can hold (53.7 s of 25 ns
// ticks) gates for the longest it can, not for a wrapped, negative count.
TEST_F(NI6602Test, ADwellBeyondTheGateIsHeldAtTheLongestGate) {
    connect();
    device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(int32_t{1}));
    for (auto [dwell, ticks] : {std::pair{100.0, INT32_MAX}, {std::nan(""), 0}}) {
        device_->SetProperty(qvDevConfigDwellTime, Variant(dwell));
        ASSERT_EQ(start(1), S_OK);
        ASSERT_TRUE(ended());
        EXPECT_EQ(state_->last.dwellTicks, ticks) << dwell;
    }
}

// A single point only marks the card running: an MCS start after it still
// runs its sweeps. A channel count below zero sweeps no channel.
TEST_F(NI6602Test, AnMcsStartRunsAfterASinglePointStartAndBoundsItsChannels) {
    connect();
    ASSERT_EQ(start(3), S_OK);
    ASSERT_EQ(start(1), S_OK);
    ASSERT_TRUE(ended());
    EXPECT_EQ(controller_->Sweeps(), 5);
    device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{-5}));
    ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
    ASSERT_EQ(start(1), S_OK);
    ASSERT_TRUE(ended());
    EXPECT_EQ(state_->last.channels, 0);
    EXPECT_EQ(controller_->Sweeps(), 5);
}

// The settings of a run come from the counting device: a start, a pulse
// train or a single point for a device number that is not attached fails
// and starts nothing.
TEST_F(NI6602Test, WithoutItsCountingDeviceNothingStarts) {
    connect();
    auto other = [](qvStdCmdSet cmd, int32_t mode) {
        return std::make_pair(cmd, Params{{qv_pid_mode, mode},
                                          {qv_pid_index_device_number, int32_t{3}},
                                          {qv_pid_RMnumber, int32_t{1}}});
    };
    for (auto [cmd, params] : {other(qv_std_detector_start, 1), other(qv_std_detector_start, 5),
                               other(qv_std_enable_output_trigger, 0),
                               other(qv_std_detector_get_data, 3)}) {
        EXPECT_EQ(run(*controller_, cmd, params), E_POINTER) << cmd;
        EXPECT_FALSE(controller_->IsRunning()) << cmd;
    }
    EXPECT_EQ(state_->sweepsStarted, 0);
    EXPECT_EQ(state_->gates, 0);
}

// A single point counts the asked counter for the device's dwell time; a
// stop while nothing runs does not end the next count.
TEST_F(NI6602Test, ASinglePointCountsAlsoAfterAStopWhileIdle) {
    connect();
    ASSERT_EQ(run(*controller_, qv_std_detector_stop, {{qv_pid_mode, int32_t{3}}}), S_OK);
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data,
                  {{qv_pid_mode, int32_t{3}},
                   {qv_pid_index_device_number, int32_t{0}},
                   {qv_pid_RMnumber, int32_t{3}}}),
              S_OK);
    int32_t count = 0;
    output(qv_pid_parameter_value).toInt32(&count);
    EXPECT_EQ(count, 300);
}

// A stop ends the run it was for: a single point read afterwards (the next
// measurement) still counts, whichever mode the stop ended.
TEST_F(NI6602Test, ASinglePointCountsAfterAStopEndedARun) {
    connect();
    for (const int32_t mode : {3, 5}) {
        ASSERT_EQ(start(mode), S_OK) << mode;
        ASSERT_EQ(run(*controller_, qv_std_detector_stop, {{qv_pid_mode, mode}}), S_OK) << mode;
        ASSERT_TRUE(ended()) << mode;
        ASSERT_EQ(run(*controller_, qv_std_detector_get_data,
                      {{qv_pid_mode, int32_t{3}},
                       {qv_pid_index_device_number, int32_t{0}},
                       {qv_pid_RMnumber, int32_t{2}}}),
                  S_OK)
            << mode;
        int32_t count = 0;
        output(qv_pid_parameter_value).toInt32(&count);
        EXPECT_EQ(count, 200) << mode;
    }
}

TEST_F(NI6602Test, AStopFromAnotherThreadEndsTheRunAfterTheCurrentSweep) {
    connect();
    device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(int32_t{0}));
    state_->hold = true;
    ASSERT_EQ(start(1), S_OK);
    {
        std::unique_lock lock(state_->lock);
        ASSERT_TRUE(state_->changed.wait_for(lock, std::chrono::seconds(60),
                                             [&] { return state_->sweepsStarted >= 1; }));
    }
    ASSERT_EQ(run(*controller_, qv_std_detector_status), S_OK);
    bool running = false;
    output(qv_pid_parameter_value).toBool(&running);
    EXPECT_TRUE(running);
    std::thread stopper([&] {
        ComPtr<CQVParameterList> in, out;
        RunCommand(*controller_, qv_std_detector_stop, {}, &in, &out);
    });
    {
        std::lock_guard lock(state_->lock);
        state_->released = 1;
        state_->changed.notify_all();
    }
    stopper.join();
    EXPECT_FALSE(controller_->IsRunning());
    EXPECT_EQ(controller_->Sweeps(), 1);
}

// A reset during a run starts its run time again from the reset: the run
// goes on under its run-time preset instead of counting from the clock's
// origin and ending at once.
TEST_F(NI6602Test, AResetDuringARunCountsTheRunTimeFromTheReset) {
    connect();
    device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(int32_t{0}));
    device_->SetProperty(qvDevConfigRunTimePreset, Variant(10.0));
    state_->hold = true;
    auto sweepsStarted = [&](int count) {
        std::unique_lock lock(state_->lock);
        return state_->changed.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return state_->sweepsStarted >= count; });
    };
    auto release = [&](int count) {
        std::lock_guard lock(state_->lock);
        state_->released = count;
        state_->changed.notify_all();
    };
    ASSERT_EQ(start(1), S_OK);
    ASSERT_TRUE(sweepsStarted(1));
    ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
    release(1);
    EXPECT_TRUE(sweepsStarted(2)) << "the run ended at the reset";
    std::thread stopper([&] {
        ComPtr<CQVParameterList> in, out;
        RunCommand(*controller_, qv_std_detector_stop, {}, &in, &out);
    });
    release(2);
    stopper.join();
    ASSERT_EQ(run(*controller_, qv_std_get_runtime), S_OK);
    EXPECT_LT(outputDouble(qv_pid_parameter_value), 10.0);
}

// The single point and the rate meter count their run time from their
// start too, not from the clock's origin.
TEST_F(NI6602Test, ASinglePointOrRateMeterRunCountsItsRunTimeFromItsStart) {
    connect();
    for (int32_t mode : {3, 5}) {
        ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
        ASSERT_EQ(start(mode), S_OK);
        ASSERT_EQ(run(*controller_, qv_std_detector_get_data,
                      {{qv_pid_mode, mode}, {qv_pid_RMnumber, int32_t{2}}}),
                  S_OK);
        ASSERT_EQ(run(*controller_, qv_std_get_runtime), S_OK);
        EXPECT_LT(outputDouble(qv_pid_parameter_value), 10.0) << mode;
        ASSERT_EQ(run(*controller_, qv_std_detector_stop, {{qv_pid_mode, mode}}), S_OK);
    }
}

// A card that stops answering, or answers a sweep with too few snapshots,
// ends the run without counting the sweep, and the next status reports the
// failure (once); a run ended by its preset reports none.
TEST_F(NI6602Test, ASweepTheCardDoesNotCompleteIsReportedByTheNextStatus) {
    connect();
    auto status = [&] {
        const HRESULT hr = run(*controller_, qv_std_detector_status);
        bool running = true;
        output(qv_pid_parameter_value).toBool(&running);
        EXPECT_FALSE(running);
        return hr;
    };
    ASSERT_EQ(start(1), S_OK);
    ASSERT_TRUE(ended());
    EXPECT_EQ(status(), S_OK) << "ended by the sweep preset";
    for (bool silent : {true, false}) {
        ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
        {
            std::lock_guard lock(state_->lock);
            state_->silentSweeps = silent;
            state_->shortSweeps = !silent;
        }
        ASSERT_EQ(start(1), S_OK);
        ASSERT_TRUE(ended());
        EXPECT_EQ(controller_->Sweeps(), 0) << silent;
        EXPECT_DOUBLE_EQ(controller_->Data(0), 0.0) << silent;
        EXPECT_EQ(status(), qvoutside::kNoReply) << silent;
        EXPECT_EQ(status(), S_OK) << silent;
    }
}

// While the card does not answer the rate meter's gate, reading a rate
// fails instead of answering the last rates; the rates come back once it
// answers again.
TEST_F(NI6602Test, ARateMeterGateTheCardDoesNotCompleteFailsTheRead) {
    connect();
    {
        std::lock_guard lock(state_->lock);
        state_->silentGates = true;
    }
    ASSERT_EQ(start(5), S_OK);
    auto read = [&](int32_t* rate) {
        const HRESULT hr = run(*controller_, qv_std_detector_get_data,
                               {{qv_pid_mode, int32_t{5}}, {qv_pid_RMnumber, int32_t{3}}});
        output(qv_pid_parameter_value).toInt32(rate);
        return hr;
    };
    int32_t rate = 0;
    ASSERT_TRUE(gatesAsked(2));
    EXPECT_EQ(read(&rate), qvoutside::kNoReply);
    {
        std::lock_guard lock(state_->lock);
        state_->silentGates = false;
    }
    ASSERT_TRUE(gatesAsked(2));
    EXPECT_EQ(read(&rate), S_OK);
    EXPECT_EQ(rate, 600);
    ASSERT_EQ(run(*controller_, qv_std_detector_stop), S_OK);
}

// The output trigger's pulse train in ticks of the 100 kHz timebase from
// the device's frequency and duty cycle; the lamp line in the hardware-control
// mode only, read back as 0 when on; the commands the card implements.
TEST_F(NI6602Test, ThePulseTrainTheLampLineAndTheImplementedCommands) {
    connect();
    const struct {
        int32_t frequency;
        double duty;
        int32_t period, high;
    } trains[] = {{1000, 0.25, 100, 25}, {3, 0.5, 33333, 16667}, {0, 0.5, 0, 0}};
    for (const auto& t : trains) {
        device_->SetProperty(qvDevConfigMCSSyncOutBetweenPulseFrequency, Variant(t.frequency));
        device_->SetProperty(qvDevConfigMCSSyncOutBetweenDutyCycle, Variant(t.duty));
        ASSERT_EQ(run(*controller_, qv_std_enable_output_trigger,
                      {{qv_pid_index_device_number, int32_t{0}}}),
                  S_OK);
        std::lock_guard lock(state_->lock);
        EXPECT_EQ(state_->period, t.period) << t.frequency;
        EXPECT_EQ(state_->high, t.high) << t.frequency;
    }
    auto lamp = [&](int32_t mode, int32_t what, int32_t token) {
        return run(*controller_, qv_std_control_hardware,
                   {{qv_pid_mode, mode}, {qv_pid_device_type, what}, {qv_pid_value_token, token}});
    };
    auto lampReads = [&] {
        int32_t value = -1;
        EXPECT_EQ(lamp(6, qvTCSPCHardwareControl_GetPhosphorimeterLamp, 0), S_OK);
        output(qv_pid_parameter_value).toInt32(&value);
        return value;
    };
    ASSERT_EQ(lamp(5, qvTCSPCHardwareControl_LetPhosphorimeterLamp, 1), S_OK);
    EXPECT_EQ(lampReads(), 1) << "only mode 6 switches the line";
    ASSERT_EQ(lamp(6, qvTCSPCHardwareControl_LetPhosphorimeterLamp, 1), S_OK);
    EXPECT_EQ(lampReads(), 0);
    ASSERT_EQ(lamp(6, qvTCSPCHardwareControl_LetPhosphorimeterLamp, 2), S_OK);
    EXPECT_EQ(lampReads(), 1) << "only token 1 lets the lamp on";
    ASSERT_EQ(lamp(6, qvTCSPCHardwareControl_LetPhosphorimeterLamp, 1), S_OK);
    ASSERT_EQ(lamp(6, qvTCSPCHardwareControl_DisconnectPhosphorimeterLamp, 0), S_OK);
    EXPECT_EQ(lampReads(), 1);
    const struct {
        qvStdCmdSet cmd;
        bool implemented;
    } commands[] = {{qv_std_detector_start, true},      {qv_std_get_runtime, true},
                    {qv_std_set_runtime, true},         {qv_std_detector_set_result, false},
                    {qv_std_detector_set_data, true},   {qv_std_get_nbofsweeps, true},
                    {qv_std_control_hardware, true},    {qv_std_hv_get_adc, false},
                    {qv_std_get_livetime, false}};
    for (const auto& c : commands) {
        ASSERT_EQ(run(*controller_, qv_std_get_command_implementation,
                      {{qv_pid_device_type, static_cast<int32_t>(c.cmd)}}),
                  S_OK);
        bool implemented = !c.implemented;
        output(qv_pid_parameter_value).toBool(&implemented);
        EXPECT_EQ(implemented, c.implemented) << c.cmd;
    }
}

TEST_F(NI6602Test, ResetZeroesEveryChannelAndChannelsAreBounded) {
    connect();
    ASSERT_EQ(run(*controller_, qv_std_detector_set_data,
                  {{qv_pid_RMnumber, int32_t{9999}}, {qv_pid_parameter_value, int32_t{7}}}),
              S_OK);
    EXPECT_DOUBLE_EQ(controller_->Data(9999), 7.0);
    EXPECT_EQ(run(*controller_, qv_std_detector_set_data,
                  {{qv_pid_RMnumber, int32_t{10000}}, {qv_pid_parameter_value, int32_t{7}}}),
              E_INVALIDARG);
    EXPECT_EQ(run(*controller_, qv_std_detector_get_data,
                  {{qv_pid_mode, int32_t{1}}, {qv_pid_RMnumber, int32_t{10000}}}),
              E_INVALIDARG);
    ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
    EXPECT_DOUBLE_EQ(controller_->Data(9999), 0.0);
    EXPECT_EQ(controller_->Sweeps(), 0);
}

// A client may ask for a reading without an output list: each mode's
// reading is still taken, and nothing is written.
TEST_F(NI6602Test, AReadingWithoutAnOutputListIsTakenAndWritesNothing) {
    connect();
    ASSERT_EQ(run(*controller_, qv_std_detector_set_data,
                  {{qv_pid_RMnumber, int32_t{3}}, {qv_pid_parameter_value, int32_t{7}}}),
              S_OK);
    for (const int32_t mode : {1, 3, 5}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(run(*controller_, qv_std_detector_get_data,
                      {{qv_pid_mode, mode},
                       {qv_pid_index_device_number, int32_t{0}},
                       {qv_pid_RMnumber, int32_t{3}}}),
                  S_OK);
        EXPECT_EQ(controller_->PreCommandEx(qv_std_detector_get_data, in_.get()), S_OK);
        // The base's send step: nothing goes out for a reading.
        controller_->SendCommandEx(qv_std_detector_get_data, in_.get());
        EXPECT_EQ(controller_->PostCommandEx(qv_std_detector_get_data, in_.get(), nullptr), S_OK);
    }
}

TEST_F(NI6602Test, TheRateMeterStartsOnceAndCountsPerSecond) {
    connect();
    ASSERT_EQ(start(5), S_OK);
    ASSERT_EQ(start(5), S_OK);  // already on: nothing
    ASSERT_TRUE(gatesAsked(2));
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data,
                  {{qv_pid_mode, int32_t{5}}, {qv_pid_RMnumber, int32_t{3}}}),
              S_OK);
    int32_t rate = 0;
    output(qv_pid_parameter_value).toInt32(&rate);
    EXPECT_EQ(rate, 600);  // 300 counts in half a second
    {
        // The six counters share one gate, each with its source line.
        std::lock_guard lock(state_->lock);
        EXPECT_GE(state_->gates, 1);
        EXPECT_EQ(state_->gateCounters,
                  (std::array<int32_t, 6>{13310, 13320, 13330, 13340, 13350, 13360}));
        EXPECT_EQ(state_->gateSources,
                  (std::array<int32_t, 6>{50490, 50450, 50410, 50370, 50330, 50290}));
    }
    EXPECT_EQ(run(*controller_, qv_std_detector_get_data,
                  {{qv_pid_mode, int32_t{5}}, {qv_pid_RMnumber, int32_t{7}}}),
              E_INVALIDARG);
    ASSERT_EQ(run(*controller_, qv_std_detector_stop), S_OK);
    EXPECT_FALSE(controller_->IsRunning());
}

}  // namespace
}  // namespace qvhardware_outside_testing
