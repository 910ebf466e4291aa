#include <dlfcn.h>
#include <cstring>
#include <vector>
#include <gtest/gtest.h>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/fluorescence/mca3_card_controller.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/QVHardware/tests/support/refusing_list.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/outside/mca3_control.h"

namespace qvhardware_outside_testing {
namespace {

// Holds the device and the controller for one test. The controller is not built in SetUp, so a
// test can first change the card type or take the library away and then see how the probe copes.
class Mca3Test : public StandInLibraryTest {
protected:
    void SetUp() override {
        StandInLibraryTest::SetUp();
        ASSERT_TRUE(openStandIn("MCA3LIB.so"));
        control<decltype(&Mca3StandInReset)>("Mca3StandInReset")();
        // The prompt log is shared by the whole process. Tests read its last entry, which without
        // this could be a message from an earlier test.
        QVHeadlessErrorPrompt().ClearLog();
        device_ =
            kestrola::com::makeObject<StandInMono>(0, qvDevClassTCSPCdata, qvDevTypeTCSPCdata);
        // Baseline settings: a 10 s run time, 16 channels, no sweep preset, a 2 ns dwell, a TTL
        // start input and a NIM stop input. The two input types differ so that a test can tell
        // which threshold field each one sets.
        device_->SetProperty(qvDevConfigRunTimePreset, Variant(10.0));
        device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{16}));
        device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(0.0));
        device_->SetProperty(qvDevConfigDwellTime, Variant(2e-9));
        device_->SetProperty(qvDevConfigStartSignalType, Variant(int32_t{qvSignalIsTTLcompatible}));
        device_->SetProperty(qvDevConfigStopSignalType, Variant(int32_t{qvSignalIsNIM}));
    }
    void TearDown() override {
        // The controller goes first, while the library opened by the base fixture is still there
        // for it to use.
        controller_.reset();
        StandInLibraryTest::TearDown();
    }
    // Returns void because the ASSERT macros need it. Probing comes before the device is added,
    // and the device must be added before a start, which takes its settings from there.
    void connect() {
        controller_ = std::make_unique<CQVMCA3cardCtrlr>(qvstream());
        ASSERT_TRUE(controller_->IsHardwarePresent());
        ASSERT_EQ(controller_->AddControlledDevice(device_.get()), S_OK);
    }
    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        return OutsideTest::run(*controller_, cmd, params);
    }
    // Reads the answer of the latest command only, so call it before the next run(). The -1 start
    // value differs from the counts the tests expect and shows up if no number was written.
    int32_t count() {
        int32_t v = -1;
        output(qv_pid_parameter_value).toInt32(&v);
        return v;
    }
    // A field of a record as the card holds it, by its byte offset.
    int32_t field(Mca3Record record, int32_t offset) {
        return control<decltype(&Mca3StandInInt)>("Mca3StandInInt")(record, offset);
    }
    double number(Mca3Record record, int32_t offset) {
        return control<decltype(&Mca3StandInDouble)>("Mca3StandInDouble")(record, offset);
    }
    // Takes a snapshot of a record as 32-bit words, so two can be compared whole. The size is in
    // bytes: 52 gives 13 words, at offsets 0 to 48. A double in the record simply appears as two
    // words.
    std::vector<int32_t> words(Mca3Record record, int32_t size) {
        std::vector<int32_t> all;
        for (int32_t offset = 0; offset < size; offset += 4) all.push_back(field(record, offset));
        return all;
    }

    ComPtr<StandInMono> device_;
    std::unique_ptr<CQVMCA3cardCtrlr> controller_;
};

// Separates two outcomes of creating a controller: the type is registered, yet no controller comes
// back because its driver cannot be loaded. The user is told why through the error prompt.
TEST_F(Mca3Test, WithoutTheLibraryTheCardIsNotKept) {
    ::dlclose(handle_);
    // The handle was just closed, so it must not stay behind for a second close during tear-down.
    handle_ = nullptr;
    pointDriverFolder("/nonexistent");
    // Starts from an empty catalog and registers the fluorescence controllers again, so that the
    // result does not depend on registrations made elsewhere. The reset at the end keeps these
    // from reaching later tests.
    QVResetControllerCatalogForTests();
    QVRegisterFluorescenceControllers();
    const qvstream stream;
    const std::string connection;
    // Starts as false so that the later check proves the call itself set it.
    bool registered = false;
    EXPECT_EQ(QVCreateFixedController({stream, qvCTMCA3, 0, connection}, &registered), nullptr);
    EXPECT_TRUE(registered);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    // Fatal on purpose: back() on an empty list is undefined.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, u"Cannot find driver for MCA3 card.");
    QVResetControllerCatalogForTests();
}

// Type 32 offers both photon counting and multichannel scaling, type 48 photon counting only. For
// each type a second controller is tried while the first is alive, and it must find no hardware.
TEST_F(Mca3Test, TheCardTypeDecidesTheModesAndOnlyOneControllerHoldsTheLibrary) {
    for (auto [type, mcs] : {std::pair{32, true}, {48, false}}) {
        control<decltype(&Mca3StandInSetCardType)>("Mca3StandInSetCardType")(type);
        connect();
        EXPECT_TRUE(controller_->SupportsTCSPC());
        EXPECT_EQ(controller_->SupportsMCS(), mcs);
        ASSERT_EQ(run(qv_std_controller_specific_parameter_supported, {{qv_pid_mode, int32_t{1}}}),
                  S_OK);
        // Starts as the opposite of the expected answer, so a command that writes nothing fails
        // the check.
        bool supported = !mcs;
        output(qv_pid_parameter_value).toBool(&supported);
        EXPECT_EQ(supported, mcs);
        CQVMCA3cardCtrlr second{qvstream()};
        EXPECT_FALSE(second.IsHardwarePresent());
        // Needed before the next pass: connect() builds the new controller before the assignment
        // destroys the old one, so the new one would find the library still held and report no
        // hardware.
        controller_.reset();
    }
    // No other controller is alive at this point, so the missing hardware comes from the refused
    // set call and not from the library being held.
    control<decltype(&Mca3StandInFailSet)>("Mca3StandInFailSet")(1);
    CQVMCA3cardCtrlr refused{qvstream()};
    EXPECT_FALSE(refused.IsHardwarePresent());
}

// The probe says which card it found; a start in a mode other than simple
// counting (0) or multichannel scaling (1) writes nothing and starts nothing.
TEST_F(Mca3Test, TheProbeNamesTheCardAndAStartInAnotherModeLeavesItAlone) {
    // Set before connect(), because the probe runs there and its message reports the type.
    control<decltype(&Mca3StandInSetCardType)>("Mca3StandInSetCardType")(48);
    connect();
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, u"MCA-3 type: 48\n serial no.: 17\n");
    // Taken after the probe has written its defaults, so any later difference could only come from
    // the starts below.
    const std::vector<int32_t> before = words(kMca3Settings, 52), presetBefore = words(kMca3Preset, 56);
    for (int32_t mode : {2, -1}) {
        // The command answers S_OK even though nothing starts, so the return code alone proves
        // nothing. The acquiring flag and the unchanged records do.
        ASSERT_EQ(run(qv_std_detector_start,
                      {{qv_pid_mode, mode}, {qv_pid_index_device_number, int32_t{0}}}),
                  S_OK);
        EXPECT_FALSE(controller_->IsAcquiring()) << mode;
    }
    EXPECT_EQ(words(kMca3Settings, 52), before);
    EXPECT_EQ(words(kMca3Preset, 56), presetBefore);
    // The device asks for 16 channels, but the count is taken over only by a start that goes
    // through, so it is still 0.
    EXPECT_EQ(controller_->ChannelCount(), 0);
}

// A start for a device number the controller does not serve has no
// settings to take: it is refused, and the card keeps its settings, its
// array and its counts, where it would have been set up with nothing.
TEST_F(Mca3Test, AStartForADeviceTheControllerDoesNotServeIsRefusedAndChangesNothing) {
    connect();
    // A good start and stop come first so there is something to lose: a channel count of 16,
    // configured records and a filled array.
    ASSERT_EQ(run(qv_std_detector_start,
                  {{qv_pid_mode, int32_t{0}}, {qv_pid_index_device_number, int32_t{0}}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_stop, {{qv_pid_mode, int32_t{0}}}), S_OK);
    const std::vector<int32_t> settings = words(kMca3Settings, 52), preset = words(kMca3Preset, 56),
                               threshold = words(kMca3Threshold, 56);
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Only device 0 was added, so number 3 has no settings. Both modes are tried because each
        // configures the card differently.
        EXPECT_EQ(run(qv_std_detector_start, {{qv_pid_mode, mode}, {qv_pid_index_device_number, int32_t{3}}}),
                  E_INVALIDARG);
        EXPECT_FALSE(controller_->IsAcquiring());
        EXPECT_EQ(words(kMca3Settings, 52), settings);
        EXPECT_EQ(words(kMca3Preset, 56), preset);
        EXPECT_EQ(words(kMca3Threshold, 56), threshold);
        EXPECT_EQ(controller_->ChannelCount(), 16);
        ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_mode, int32_t{0}}, {qv_pid_RMnumber, int32_t{0}}}), S_OK);
        ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_mode, int32_t{0}}, {qv_pid_RMnumber, int32_t{5}}}), S_OK);
        EXPECT_EQ(count(), 11) << "the counts stay";
    }
}

// A start or a stop the library refuses is traced; the command still
// answers S_OK (the card's status words tell what it does).
TEST_F(Mca3Test, AStartOrStopTheLibraryRefusesIsTraced) {
    connect();
    auto failRuns = control<decltype(&Mca3StandInFailRuns)>("Mca3StandInFailRuns");
    const Params start = {{qv_pid_mode, int32_t{0}}, {qv_pid_index_device_number, int32_t{0}}};
    // With the library refusing, S_OK does not mean that the card runs. Callers have to look at
    // IsAcquiring() or the status; the trace is the only record of the refusal.
    failRuns(1);
    EXPECT_EQ(run(qv_std_detector_start, start), S_OK);
    EXPECT_FALSE(controller_->IsAcquiring());
    EXPECT_TRUE(controller_->Traces().Contains("The card did not start"));
    // The refusal is lifted for one real start and then set again, so that the stop has a running
    // card to fail on. The controller must go on reporting it as acquiring.
    failRuns(0);
    ASSERT_EQ(run(qv_std_detector_start, start), S_OK);
    failRuns(1);
    EXPECT_EQ(run(qv_std_detector_stop, {{qv_pid_mode, int32_t{0}}}), S_OK);
    EXPECT_TRUE(controller_->IsAcquiring());
    EXPECT_TRUE(controller_->Traces().Contains("The card did not stop"));
}

// The records the probe hands the card, read at the card's own offsets.
TEST_F(Mca3Test, TheProbeWritesTheDefaultRecords) {
    // No start follows, so the values below are the probe's own and not the device's: 8192
    // channels, for instance, where the device asks for 16.
    connect();
    // Each row is a record, a byte offset and the 32-bit value expected there. Offsets that are
    // left out, such as 24, 28 and 40 of kMca3Settings, are not checked.
    const struct {
        Mca3Record record;
        int32_t offset, value;
    } fields[] = {
        {kMca3Board, 0, 5},           {kMca3Board, 4, 25},           {kMca3Board, 8, 100},
        {kMca3Settings, 0, 8192},     {kMca3Settings, 4, 4},         {kMca3Settings, 8, 1},
        {kMca3Settings, 12, 8192},    {kMca3Settings, 16, 0},        {kMca3Settings, 20, 0},
        {kMca3Settings, 32, 0},       {kMca3Settings, 36, 7},        {kMca3Settings, 44, 153},
        {kMca3Settings, 48, 1},       {kMca3Preset, 0, 0},           {kMca3Preset, 8, 1},
        {kMca3Preset, 12, 8192},      {kMca3Threshold, 0, 1720},     {kMca3Threshold, 4, 1720},
        {kMca3Threshold, 8, 1720},    {kMca3Threshold, 12, 2457},    {kMca3Threshold, 16, 0},
        {kMca3Threshold, 20, 2048},   {kMca3Threshold, 24, 0},       {kMca3Threshold, 28, 0},
        {kMca3Threshold, 52, 15},     {kMca3Analog, 0, 4095},        {kMca3Analog, 4, 32},
        {kMca3Analog, 8, 98},         {kMca3Analog, 12, 0},          {kMca3Analog, 16, 0},
        {kMca3Analog, 20, 1},         {kMca3Analog, 24, 0},          {kMca3Analog, 28, 1024},
    };
    for (const auto& f : fields) EXPECT_EQ(field(f.record, f.offset), f.value) << f.record << " at " << f.offset;
    // Covers the doubles at 16, 24, 32 and 40. The run-time preset sits at 24 and the sweep preset
    // at 40, as the start tests show.
    for (int32_t offset = 16; offset < 48; offset += 8) EXPECT_EQ(number(kMca3Preset, offset), 0.0) << offset;
}

// Follows a scaling start from the device's properties into the card's records, then checks reads
// and writes at both edges of the 16-channel array.
TEST_F(Mca3Test, AStartConfiguresTheCardAndChannelsReadWithinTheArray) {
    connect();
    ASSERT_EQ(run(qv_std_detector_start,
                  {{qv_pid_mode, int32_t{1}}, {qv_pid_index_device_number, int32_t{0}}}),
              S_OK);
    EXPECT_EQ(controller_->ChannelCount(), 16);
    // The channel count goes into two fields of the settings, at 0 and 12, and both have to follow
    // the device.
    EXPECT_EQ(field(kMca3Settings, 0), 16);
    EXPECT_EQ(field(kMca3Settings, 12), 16);
    EXPECT_EQ(field(kMca3Settings, 4), 1);
    // The dwell field counts 25 ns ticks: 2 ns would be 0.08 of one, and the result is raised to 1
    // so that it never becomes 0.
    EXPECT_EQ(field(kMca3Settings, 36), 1);  // 2 ns is less than one tick
    // The TTL start input gets 3686 in place of the default 1720, while the NIM stop input next to
    // it keeps 1720. The field at 52 gains 32 on top of its default 15, giving 47.
    EXPECT_EQ(field(kMca3Threshold, 0), 3686);
    EXPECT_EQ(field(kMca3Threshold, 4), 1720);
    EXPECT_EQ(field(kMca3Threshold, 52), 15 + 32);
    // The low bits of this field switch the presets on: 1 for the run time, 4 for the sweeps. Here
    // the run time is 10 s and the sweep preset 0, so only the first is set.
    EXPECT_EQ(field(kMca3Preset, 0) & 1, 1);
    EXPECT_EQ(field(kMca3Preset, 0) & 4, 0);  // a zero sweep preset
    EXPECT_DOUBLE_EQ(number(kMca3Preset, 24), 10.0);
    // Channel n holds 2n + 1. Reverse mirrors the index within the array, so channel 0 becomes 16
    // - 1 - 0 = 15 and reads 31, the same as channel 15 read forwards.
    const struct {
        int32_t channel;
        bool reverse;
        int32_t expected;
    } reads[] = {{0, false, 1}, {5, false, 11}, {0, true, 31}, {15, false, 31}};
    for (const auto& r : reads) {
        ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_mode, int32_t{1}},
                                                 {qv_pid_RMnumber, r.channel},
                                                 {qv_pid_Reverse, r.reverse}}),
                  S_OK);
        EXPECT_EQ(count(), r.expected) << r.channel;
    }
    // 16 is the first index past the end, and -1 below is the last one before the start. Both must
    // be refused before the array is touched.
    EXPECT_EQ(
        run(qv_std_detector_get_data, {{qv_pid_mode, int32_t{1}}, {qv_pid_RMnumber, int32_t{16}}}),
        E_INVALIDARG);
    EXPECT_EQ(run(qv_std_detector_set_data, {{qv_pid_mode, int32_t{1}},
                                             {qv_pid_RMnumber, int32_t{-1}},
                                             {qv_pid_parameter_value, int32_t{7}}}),
              E_INVALIDARG);
    ASSERT_EQ(run(qv_std_detector_set_data, {{qv_pid_mode, int32_t{1}},
                                             {qv_pid_RMnumber, int32_t{3}},
                                             {qv_pid_parameter_value, int32_t{99}}}),
              S_OK);
    EXPECT_EQ(control<decltype(&Mca3StandInChannel)>("Mca3StandInChannel")(3), 99);
    // One write in total: the refused write to channel -1 never reached the library.
    EXPECT_EQ(control<decltype(&Mca3StandInWrites)>("Mca3StandInWrites")(), 1);
}

// A channel count from the configuration that the card's memory cannot hold
// is refused by the library, which keeps its array: channels are then read
// and written within that array, never at the count that was asked for.
TEST_F(Mca3Test, AChannelCountTheCardRefusesKeepsReadsWithinItsArray) {
    connect();
    control<decltype(&Mca3StandInSetMaxChannels)>("Mca3StandInSetMaxChannels")(8192);
    // Far above the 8192 channels the card was just limited to, so the library turns the new
    // settings down while the start command still answers S_OK.
    device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{1000000}));
    ASSERT_EQ(run(qv_std_detector_start,
                  {{qv_pid_mode, int32_t{0}}, {qv_pid_index_device_number, int32_t{0}}}),
              S_OK);
    EXPECT_EQ(controller_->ChannelCount(), 0) << "no count was taken";
    ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_mode, int32_t{0}}, {qv_pid_RMnumber, int32_t{0}}}),
              S_OK);
    EXPECT_EQ(count(), 1);
    // The bound is the array the card kept from the probe, 8192 channels. The last one, 8191,
    // holds 16383, and so does channel 0 reversed. Channel 500000 lies below the million asked
    // for, so its refusal shows that the request is not used as the bound. The 0 in the refused
    // rows is a filler.
    const struct {
        int32_t channel;
        bool reverse;
        HRESULT result;
        int32_t expected;
    } reads[] = {{8191, false, S_OK, 2 * 8191 + 1}, {0, true, S_OK, 2 * 8191 + 1},
                 {8192, false, E_INVALIDARG, 0},     {500000, false, E_INVALIDARG, 0}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.channel);
        EXPECT_EQ(run(qv_std_detector_get_result, {{qv_pid_RMnumber, r.channel}, {qv_pid_Reverse, r.reverse}}),
                  r.result);
        if (r.result == S_OK) {
            EXPECT_EQ(count(), r.expected);
        }
    }
    // Writes keep the same bound as reads: 900000 is also below the count asked for, yet outside
    // the array.
    EXPECT_EQ(run(qv_std_detector_set_result, {{qv_pid_mode, int32_t{0}},
                                               {qv_pid_RMnumber, int32_t{900000}},
                                               {qv_pid_parameter_value, int32_t{7}}}),
              E_INVALIDARG);
}

// Setting the live time is ignored while the card acquires and goes through after the stop. The
// library call takes two times at once, so the test watches both arguments.
TEST_F(Mca3Test, TimesChangeOnlyWhileTheCardIsIdle) {
    connect();
    ASSERT_EQ(run(qv_std_detector_start,
                  {{qv_pid_mode, int32_t{0}}, {qv_pid_index_device_number, int32_t{0}}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    bool busy = false;
    output(qv_pid_parameter_value).toBool(&busy);
    EXPECT_TRUE(busy);
    int32_t first = -1, second = -1;
    auto last = control<decltype(&Mca3StandInLastNewtime)>("Mca3StandInLastNewtime");
    // The card is still running, so the second argument stays 0 instead of becoming 2500.
    run(qv_std_set_livetime, {{qv_pid_parameter_value, 2.5}});
    last(&first, &second);
    EXPECT_EQ(second, 0);
    ASSERT_EQ(run(qv_std_detector_stop, {{qv_pid_mode, int32_t{0}}}), S_OK);
    // Seconds go to the card as milliseconds, 2.5 becoming 2500. The first argument is the run
    // time, passed along as the card reports it: 1500, matching the 1.5 s that the run-time
    // command answers below.
    run(qv_std_set_livetime, {{qv_pid_parameter_value, 2.5}});
    last(&first, &second);
    EXPECT_EQ(first, 1500);
    EXPECT_EQ(second, 2500);
    ASSERT_EQ(run(qv_std_get_runtime), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 1.5);
    ASSERT_EQ(run(qv_std_get_command_implementation,
                  {{qv_pid_device_type, int32_t{qv_std_enable_output_trigger}}}),
              S_OK);
    // Starts as true, so false can only come from the answer.
    bool implemented = true;
    output(qv_pid_parameter_value).toBool(&implemented);
    EXPECT_FALSE(implemented);
}

// The commands the card answers for, and the modes its type supports: a
// card of neither known type (32, 48) supports no mode.
TEST_F(Mca3Test, ItAnswersForItsOwnCommandsAndItsCardTypesModes) {
    // Neither 32 nor 48. The card still counts as present and connect() succeeds, but modes 0, 1
    // and 2 are all answered with false below.
    control<decltype(&Mca3StandInSetCardType)>("Mca3StandInSetCardType")(16);
    connect();
    const struct {
        qvStdCmdSet asked;
        bool implemented;
    } commands[] = {
        {qv_std_detector_start, true},         {qv_std_detector_status, true},
        {qv_std_detector_stop, true},          {qv_std_detector_get_data, true},
        {qv_std_detector_reset_data, true},    {qv_std_detector_get_result, true},
        {qv_std_controller_specific_parameter_supported, true},
        {qv_std_set_livetime, true},           {qv_std_get_livetime, true},
        {qv_std_get_runtime, true},            {qv_std_set_runtime, true},
        {qv_std_detector_set_result, true},    {qv_std_detector_set_data, true},
        {qv_std_get_nbofsweeps, true},         {qv_std_set_nbofsweeps, true},
        {qv_std_get_command_implementation, true},
        {qv_std_enable_output_trigger, false}, {qv_std_disable_output_trigger, false},
        {qv_std_control_hardware, false},      {qv_std_init, false},
    };
    for (const auto& c : commands) {
        ASSERT_EQ(run(qv_std_get_command_implementation,
                      {{qv_pid_device_type, static_cast<int32_t>(c.asked)}}),
                  S_OK);
        const Variant answer = output(qv_pid_parameter_value);
        // The type is checked before boolVal is read, since the value is a union member that means
        // something only for VT_BOOL. VARIANT_TRUE is -1, so the comparison uses the constants and
        // not 1.
        ASSERT_EQ(answer.vt, VT_BOOL) << c.asked;
        EXPECT_EQ(answer.boolVal, c.implemented ? VARIANT_TRUE : VARIANT_FALSE) << c.asked;
    }
    for (int32_t mode : {0, 1, 2}) {
        ASSERT_EQ(run(qv_std_controller_specific_parameter_supported, {{qv_pid_mode, mode}}), S_OK);
        const Variant answer = output(qv_pid_parameter_value);
        ASSERT_EQ(answer.vt, VT_BOOL) << mode;
        EXPECT_EQ(answer.boolVal, VARIANT_FALSE) << mode;
    }
    EXPECT_FALSE(controller_->SupportsTCSPC());
    EXPECT_FALSE(controller_->SupportsMCS());
    // Reported as not implemented in the table above, yet running it is answered with S_OK and not
    // with an error.
    EXPECT_EQ(run(qv_std_control_hardware), S_OK);
}

// Each start rewrites the presets from its device: a preset set to 0 clears
// its flag bit, and a simple-counting start after a scaling one puts back
// the counting input mode and NIM levels on both inputs.
TEST_F(Mca3Test, EachStartSetsThePresetFlagsAndInputsFromItsDevice) {
    connect();
    const Params stop = {{qv_pid_mode, int32_t{0}}};
    // Turns both presets on: the run time of 10 s from SetUp and 5 sweeps, so the flags are 1 + 4
    // = 5.
    device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(5.0));
    device_->SetProperty(qvDevConfigDwellTime, Variant(1e-6));
    ASSERT_EQ(run(qv_std_detector_start,
                  {{qv_pid_mode, int32_t{1}}, {qv_pid_index_device_number, int32_t{0}}}),
              S_OK);
    EXPECT_EQ(field(kMca3Preset, 0), 1 | 4);
    EXPECT_DOUBLE_EQ(number(kMca3Preset, 40), 5.0);
    EXPECT_EQ(field(kMca3Settings, 4), 1);
    EXPECT_EQ(field(kMca3Settings, 36), 40);  // 1 us in 25 ns ticks
    ASSERT_EQ(run(qv_std_detector_stop, stop), S_OK);

    // Each row leaves one preset at 0 or uses the other mode, and the flags must not carry over
    // from the start before. In the last row the 5 sweeps are ignored because simple counting has
    // no sweep preset, so the flags end at 0.
    const struct {
        int32_t mode;
        double runTime, sweeps;
        int32_t flags;
    } starts[] = {{1, 0.0, 5.0, 4}, {1, 10.0, 0.0, 1}, {0, 0.0, 5.0, 0}};
    for (const auto& s : starts) {
        // Makes one number that tells the rows apart in a failure message: 104, 101 and 0.
        SCOPED_TRACE(s.mode * 100 + s.flags);
        device_->SetProperty(qvDevConfigRunTimePreset, Variant(s.runTime));
        device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(s.sweeps));
        ASSERT_EQ(run(qv_std_detector_start,
                      {{qv_pid_mode, s.mode}, {qv_pid_index_device_number, int32_t{0}}}),
                  S_OK);
        EXPECT_TRUE(controller_->IsAcquiring());
        EXPECT_EQ(field(kMca3Preset, 0), s.flags);
        // The value is written even when it is 0, so an old preset does not linger behind a
        // cleared flag.
        EXPECT_DOUBLE_EQ(number(kMca3Preset, 24), s.runTime);
        ASSERT_EQ(run(qv_std_detector_stop, stop), S_OK);
    }
    // The last start was simple counting: sweeps 0, dwell 0, NIM inputs.
    EXPECT_DOUBLE_EQ(number(kMca3Preset, 40), 0.0);
    EXPECT_EQ(field(kMca3Settings, 4), 4);
    // The device still asks for 1 us, which gave 40 ticks above. Simple counting takes a dwell of
    // 0 instead, which is raised to one tick.
    EXPECT_EQ(field(kMca3Settings, 36), 1);
    // The device still names a TTL start input, so 1720 here shows that simple counting does not
    // take the input types from it.
    EXPECT_EQ(field(kMca3Threshold, 0), 1720);
    EXPECT_EQ(field(kMca3Threshold, 4), 1720);
    EXPECT_EQ(field(kMca3Threshold, 52), 15);
}

// The card's status, times and sweeps as it counts them, the erase of its
// array, and a result read from the array without a status read.
TEST_F(Mca3Test, StatusTimesSweepsAndTheArrayAsTheCardHoldsThem) {
    connect();
    auto last = control<decltype(&Mca3StandInLastNewtime)>("Mca3StandInLastNewtime");
    int32_t first = -1, second = -1;
    ASSERT_EQ(run(qv_std_detector_start,
                  {{qv_pid_mode, int32_t{0}}, {qv_pid_index_device_number, int32_t{0}}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_BOOL);
    EXPECT_EQ(output(qv_pid_parameter_value).boolVal, VARIANT_TRUE);
    // While the card acquires its run time may change, its live time not.
    ASSERT_EQ(run(qv_std_set_runtime, {{qv_pid_parameter_value, 2.25}}), S_OK);
    // Both times go out in one call. Only the run time was set, 2.25 s as 2250 ms, so the live
    // time is the card's own 1.0 s, sent as 1000.
    last(&first, &second);
    EXPECT_EQ(first, 2250);
    EXPECT_EQ(second, 1000);
    ASSERT_EQ(run(qv_std_detector_stop, {{qv_pid_mode, int32_t{0}}}), S_OK);
    ASSERT_EQ(run(qv_std_detector_status), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).boolVal, VARIANT_FALSE);

    ASSERT_EQ(run(qv_std_get_livetime), S_OK);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 1.0);
    ASSERT_EQ(run(qv_std_get_nbofsweeps), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I4);
    EXPECT_EQ(count(), 1);
    ASSERT_EQ(run(qv_std_set_nbofsweeps, {{qv_pid_parameter_value, int32_t{250}}}), S_OK);
    // The sweeps travel in the same second argument as the live time. The first is 1500 and not
    // the 2250 set earlier, because it is taken from the run time the card reports.
    last(&first, &second);
    EXPECT_EQ(first, 1500);
    EXPECT_EQ(second, 250) << "sweeps go unscaled";

    ASSERT_EQ(run(qv_std_detector_get_data, {{qv_pid_mode, int32_t{0}}, {qv_pid_RMnumber, int32_t{0}}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_get_result, {{qv_pid_RMnumber, int32_t{7}}}), S_OK);
    EXPECT_EQ(count(), 15);
    ASSERT_EQ(run(qv_std_detector_reset_data), S_OK);
    ASSERT_EQ(run(qv_std_detector_get_result, {{qv_pid_RMnumber, int32_t{7}}, {qv_pid_Reverse, true}}),
              S_OK);
    EXPECT_EQ(count(), 0) << "the array was erased";
    // The reversed read of channel 7 in 16 channels looks at 16 - 1 - 7 = 8, so that is the
    // channel checked in the card itself. It held 17 before the erase.
    EXPECT_EQ(control<decltype(&Mca3StandInChannel)>("Mca3StandInChannel")(8), 0);
}

// A COM error inside the answer step, whatever its code, is caught and
// posted (the controller's error record raises it to the caller) under the
// post step's name and the controller's.
TEST_F(Mca3Test, AComErrorOfTheAnswerStepIsPostedWithItsStep) {
    connect();
    // The post step is called directly instead of through run(), so that it can be given an output
    // list that fails with a chosen code when the answer is written.
    auto in = kestrola::com::makeObject<CQVParameterList>();
    auto out = kestrola::com::makeObject<qvhardware_testing::RefusingList>();
    for (const HRESULT refusal : {E_INVALIDARG, E_OUTOFMEMORY}) {
        SCOPED_TRACE(refusal);
        // Clears the thread's COM error record, so the text read further down belongs to this pass
        // and not to the one before.
        kestrola::com::SetErrorInfo(0, nullptr);
        out->refusal = refusal;
        const HRESULT hr = ComErrorStatus([&] {
            return controller_->PostCommandEx(qv_std_detector_status, in.get(), out.get());
        });
        EXPECT_EQ(hr, refusal);
        const std::string posted = kestrola::os::utf16ToUtf8(qvhardware_testing::PostedErrorText());
        EXPECT_NE(posted.find("CQVMCA3cardCtrlr::PostCommandEx"), std::string::npos) << posted;
        EXPECT_NE(posted.find("MCA3"), std::string::npos) << posted;
    }
    // A channel the array does not hold is refused with its own error,
    // which the post step passes on as posted (its name once).
    kestrola::com::SetErrorInfo(0, nullptr);
    // No start has run, so the array still has the probe's 8192 channels, and 100000 is outside
    // it.
    EXPECT_EQ(run(qv_std_detector_get_result, {{qv_pid_RMnumber, int32_t{100000}}}), E_INVALIDARG);
    const std::string posted = kestrola::os::utf16ToUtf8(qvhardware_testing::PostedErrorText());
    EXPECT_NE(posted.find("No such channel"), std::string::npos) << posted;
    const size_t at = posted.find("CQVMCA3cardCtrlr::PostCommandEx");
    // Must be fatal: if the name were missing, at + 1 would wrap from npos to 0 and the search
    // below would begin at the start again.
    ASSERT_NE(at, std::string::npos) << posted;
    EXPECT_EQ(posted.find("CQVMCA3cardCtrlr::PostCommandEx", at + 1), std::string::npos) << posted;
}

}  // namespace
// Times and dwell beyond what the card's 32-bit fields hold are held at
// their ends (a plain conversion of them is undefined): a live and a run time
// of 1e7 s, a dwell of 100 s.
TEST_F(Mca3Test, TimesAndDwellBeyondThe32BitFieldsAreHeldAtTheirEnds) {
    connect();
    // 100 s in 25 ns ticks is 4,000,000,000, above the 2,147,483,647 a signed 32-bit field can
    // hold.
    device_->SetProperty(qvDevConfigDwellTime, Variant(100.0));
    ASSERT_EQ(run(qv_std_detector_start,
                  {{qv_pid_mode, int32_t{1}}, {qv_pid_index_device_number, int32_t{0}}}),
              S_OK);
    EXPECT_EQ(field(kMca3Settings, 36), INT32_MAX);
    // The stop is needed before the live time below, which is not taken while the card acquires.
    ASSERT_EQ(run(qv_std_detector_stop, {{qv_pid_mode, int32_t{1}}}), S_OK);
    auto last = control<decltype(&Mca3StandInLastNewtime)>("Mca3StandInLastNewtime");
    int32_t first = 0, second = 0;
    // 1e7 s is 10,000,000,000 ms, again too large, so the largest value is sent in its place. The
    // run time below is held the same way, in the first argument.
    run(qv_std_set_livetime, {{qv_pid_parameter_value, 1e7}});
    last(&first, &second);
    EXPECT_EQ(second, INT32_MAX);
    run(qv_std_set_runtime, {{qv_pid_parameter_value, 1e7}});
    last(&first, &second);
    EXPECT_EQ(first, INT32_MAX);
}

}  // namespace qvhardware_outside_testing
