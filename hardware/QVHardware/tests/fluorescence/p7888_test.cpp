#include <dlfcn.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hardware/QVHardware/boards/p7888_card_controller.h"
#include "hardware/QVHardware/fluorescence/mca3_card_controller.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/QVHardware/tests/support/refusing_list.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "hardware/testing/outside/mca3_control.h"
#include "hardware/testing/outside/p7888_control.h"

namespace qvhardware_outside_testing {
namespace {

TEST(P7888BinWidthTest, TheExponentIsThePowerOfTwoOfNanoseconds) {
    for (auto [dwell, exponent] :
         {std::pair{1e-9, 0},
          {2e-9, 1},
          {3e-9, 1},
          {8e-9, 3},
          {0.0, 0},
          {-1.0, 0},
          {5e-10, 0},
          // A dwell that is no number, or infinite, gives the narrowest bins.
          {std::nan(""), 0},
          {HUGE_VAL, 0}})
        EXPECT_EQ(qvp7888::BinWidthExponent(dwell), exponent) << dwell;
}

class P7888Test : public StandInLibraryTest {
protected:
    void SetUp() override {
        StandInLibraryTest::SetUp();
        ASSERT_TRUE(openStandIn("P8881ELB.so"));
        control<decltype(&P7888StandInReset)>("P7888StandInReset")();
        device_ =
            kestrola::com::makeObject<StandInMono>(0, qvDevClassTCSPCdata, qvDevTypeTCSPCdata);
        device_->SetProperty(qvDevConfigDwellTime, Variant(2e-9));
        device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{32}));
        device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(int32_t{5}));
        device_->SetProperty(qvDevConfigRunTimePreset, Variant(int32_t{0}));
        controller_ = std::make_unique<CQVP7888cardCtrlr>(qvstream());
        ASSERT_TRUE(controller_->IsHardwarePresent());
        ASSERT_EQ(controller_->AddControlledDevice(device_.get()), S_OK);
    }
    void TearDown() override {
        controller_.reset();
        StandInLibraryTest::TearDown();
    }
    void state(qvp7888::SettingsRecord* s, qvp7888::PresetRecord* p, int32_t* erases,
               int32_t* start) {
        control<decltype(&P7888StandInState)>("P7888StandInState")(s, p, erases, start);
    }
    HRESULT start(int32_t mode) {
        return run(*controller_, qv_std_detector_start,
                   {{qv_pid_mode, mode}, {qv_pid_index_device_number, int32_t{0}}});
    }
    ComPtr<StandInMono> device_;
    std::unique_ptr<CQVP7888cardCtrlr> controller_;
};

TEST_F(P7888Test, OnlyFastMcsStartsAndAccumulatingSkipsTheErase) {
    qvp7888::SettingsRecord s;
    qvp7888::PresetRecord p;
    int32_t erases = 0, started = -1;
    ASSERT_EQ(start(1), S_OK);
    state(&s, &p, &erases, &started);
    EXPECT_EQ(started, -1);
    const int32_t probeErases = erases;
    ASSERT_EQ(start(2), S_OK);
    state(&s, &p, &erases, &started);
    EXPECT_EQ(s.exponent, 1);
    EXPECT_EQ(s.range, 32);
    EXPECT_EQ(p.sweeps, 5);
    EXPECT_EQ(p.flags & 4, 4);
    EXPECT_EQ(p.flags & 1, 0);
    EXPECT_EQ(erases, probeErases + 1);
    EXPECT_EQ(started, 0);
    ASSERT_EQ(run(*controller_, qv_std_set_nbofsweeps, {{qv_pid_parameter_value, int32_t{1}}}),
              S_OK);
    ASSERT_EQ(start(2), S_OK);
    state(&s, &p, &erases, &started);
    EXPECT_EQ(erases, probeErases + 1);
    EXPECT_EQ(started, 1);
}

// A fast MCS start for a device number the controller does not serve has
// no settings to take: it is refused, and the card is neither set up with
// nothing nor started.
TEST_F(P7888Test, AStartForADeviceTheControllerDoesNotServeIsRefusedAndChangesNothing) {
    ASSERT_EQ(start(2), S_OK);
    qvp7888::SettingsRecord before, after;
    qvp7888::PresetRecord presetBefore, presetAfter;
    int32_t erases = 0, started = -1, erasesAfter = 0, startedAfter = -1;
    state(&before, &presetBefore, &erases, &started);
    EXPECT_EQ(run(*controller_, qv_std_detector_start,
                  {{qv_pid_mode, int32_t{2}}, {qv_pid_index_device_number, int32_t{3}}}),
              E_INVALIDARG);
    state(&after, &presetAfter, &erasesAfter, &startedAfter);
    EXPECT_EQ(after.range, before.range);
    EXPECT_EQ(after.exponent, before.exponent);
    EXPECT_EQ(presetAfter.sweeps, presetBefore.sweeps);
    EXPECT_EQ(erasesAfter, erases);
    EXPECT_EQ(startedAfter, started);
}

// The preset flags are the low byte of the record's first field: a start
// changes its two bits and keeps what the card holds in the other bytes.
TEST_F(P7888Test, AStartRewritesOnlyTheFlagByteOfThePreset) {
    qvp7888::PresetRecord held;
    held.flags = 0x00030104;
    control<qvp7888::SetFn>("SetP88")(0, nullptr, nullptr, &held, nullptr, nullptr);
    device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(int32_t{0}));
    device_->SetProperty(qvDevConfigRunTimePreset, Variant(int32_t{7}));
    ASSERT_EQ(start(2), S_OK);
    qvp7888::SettingsRecord s;
    qvp7888::PresetRecord p;
    int32_t erases = 0, started = -1;
    state(&s, &p, &erases, &started);
    EXPECT_EQ(p.flags, 0x00030101);
    EXPECT_EQ(p.runTime, 7.0);
}

// The probe tells the card's serial number, and erases the card once; a
// driver folder without the library is said so and the probe fails.
TEST_F(P7888Test, TheProbeShowsTheSerialNumberOrThatTheLibraryIsMissing) {
    class Boxes final : public IQVErrorPrompt {
    public:
        int32_t Ask(const QVPromptRequest& request) override {
            texts.push_back(kestrola::os::utf16ToUtf8(request.text));
            return 1;
        }
        std::vector<std::string> texts;
    } boxes;
    controller_.reset();
    QVSetErrorPrompt(&boxes);
    qvp7888::SettingsRecord s;
    qvp7888::PresetRecord p;
    int32_t erases = 0, erasedBefore = 0, started = 0;
    state(&s, &p, &erasedBefore, &started);
    controller_ = std::make_unique<CQVP7888cardCtrlr>(qvstream());
    EXPECT_TRUE(controller_->IsHardwarePresent());
    state(&s, &p, &erases, &started);
    EXPECT_EQ(erases, erasedBefore + 1);
    EXPECT_EQ(s.range, 4096);
    EXPECT_EQ(p.flags, 4);
    controller_.reset();
    const std::filesystem::path empty = std::filesystem::path(std::getenv("HOME")) / "no-driver";
    std::filesystem::create_directories(empty);
    pointDriverFolder(empty.string().c_str());
    auto missing = std::make_unique<CQVP7888cardCtrlr>(qvstream());
    EXPECT_FALSE(missing->IsHardwarePresent());
    missing.reset();
    pointDriverFolder(KESTROLA_M530_STAND_IN_DIR);
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{"P7888-1E serial no: 42\n", "Cannot find P8881ELB.DLL for P7888 card."}));
    controller_ = std::make_unique<CQVP7888cardCtrlr>(qvstream());
    ASSERT_TRUE(controller_->IsHardwarePresent());
    ASSERT_EQ(controller_->AddControlledDevice(device_.get()), S_OK);
}

// The card publishes its channel array in the data cell itself: a start
// publishes nothing, and the channels read follow the count it set.
TEST_F(P7888Test, AStartReadsTheArrayTheCardPublishedForItsChannels) {
    const auto publications = control<decltype(&P7888StandInPublications)>("P7888StandInPublications");
    const int32_t before = publications();
    device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{8192}));
    ASSERT_EQ(start(2), S_OK);
    EXPECT_EQ(publications(), before);
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data, {{qv_pid_RMnumber, int32_t{8000}}}), S_OK);
    int32_t value = 0;
    output(qv_pid_parameter_value).toInt32(&value);
    EXPECT_EQ(value, 3 * 8000);
    // A write after a start that gave the card a new array goes to that one.
    device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{16}));
    ASSERT_EQ(start(2), S_OK);
    ASSERT_EQ(run(*controller_, qv_std_detector_set_data,
                  {{qv_pid_RMnumber, int32_t{3}}, {qv_pid_parameter_value, int32_t{7}}}),
              S_OK);
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data, {{qv_pid_RMnumber, int32_t{3}}}), S_OK);
    output(qv_pid_parameter_value).toInt32(&value);
    EXPECT_EQ(value, 7);
}

// Settings no 32-bit count can hold start the card with none of them
// instead of an undefined conversion.
TEST_F(P7888Test, SettingsBeyondAnyCountStartWithNone) {
    device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(1e300));
    device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(-1e12));
    device_->SetProperty(qvDevConfigRunTimePreset, Variant(std::nan("")));
    ASSERT_EQ(start(2), S_OK);
    qvp7888::SettingsRecord s;
    qvp7888::PresetRecord p;
    int32_t erases = 0, started = -1;
    state(&s, &p, &erases, &started);
    EXPECT_EQ(s.range, 0);
    EXPECT_EQ(s.rangeCopy, 0);
    EXPECT_EQ(p.sweeps, 0);
    EXPECT_EQ(p.runTime, 0.0);
    EXPECT_EQ(p.flags & 5, 0);
}

// A sweep longer than the card holds is refused by the card: the channels
// read and written are those of the array it kept.
TEST_F(P7888Test, ARefusedSweepLengthKeepsTheChannelsOfTheCard) {
    ASSERT_EQ(start(2), S_OK);
    device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{1 << 24}));
    ASSERT_EQ(start(2), S_OK);
    qvp7888::SettingsRecord s;
    qvp7888::PresetRecord p;
    int32_t erases = 0, started = -1;
    state(&s, &p, &erases, &started);
    ASSERT_EQ(s.range, 32);
    EXPECT_EQ(controller_->ChannelCount(), 32);
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data, {{qv_pid_RMnumber, int32_t{31}}}), S_OK);
    EXPECT_EQ(run(*controller_, qv_std_detector_get_data, {{qv_pid_RMnumber, int32_t{4096}}}),
              E_INVALIDARG);
    EXPECT_EQ(run(*controller_, qv_std_detector_set_data,
                  {{qv_pid_RMnumber, int32_t{100000}}, {qv_pid_parameter_value, int32_t{1}}}),
              E_INVALIDARG);
}

TEST_F(P7888Test, ChannelsReadAndWriteWithinTheArray) {
    ASSERT_EQ(start(2), S_OK);
    ASSERT_EQ(run(*controller_, qv_std_detector_get_data,
                  {{qv_pid_RMnumber, int32_t{4}}, {qv_pid_Reverse, true}}),
              S_OK);
    int32_t value = 0;
    output(qv_pid_parameter_value).toInt32(&value);
    EXPECT_EQ(value, 3 * 27);
    EXPECT_EQ(run(*controller_, qv_std_detector_get_data, {{qv_pid_RMnumber, int32_t{32}}}),
              E_INVALIDARG);
    EXPECT_EQ(run(*controller_, qv_std_detector_set_data,
                  {{qv_pid_RMnumber, int32_t{40}}, {qv_pid_parameter_value, int32_t{1}}}),
              E_INVALIDARG);
    for (auto [mode, supported] : {std::pair{0, false}, {1, false}, {2, true}}) {
        ASSERT_EQ(run(*controller_, qv_std_controller_specific_parameter_supported,
                      {{qv_pid_mode, int32_t(mode)}}),
                  S_OK);
        bool answer = !supported;
        output(qv_pid_parameter_value).toBool(&answer);
        EXPECT_EQ(answer, supported) << mode;
    }
    CQVP7888cardCtrlr second{qvstream()};
    EXPECT_FALSE(second.IsHardwarePresent());
}

// The status side: acquiring until halted, an erase on reset, the run
// time, the sweeps as a whole count (one past the 32-bit range stops at its
// end, no number is 0), and which commands the card answers itself.
TEST_F(P7888Test, StatusRunTimeSweepsAndTheCommandsImplemented) {
    auto acquiring = [&] {
        EXPECT_EQ(run(*controller_, qv_std_detector_status), S_OK);
        EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_BOOL);
        bool on = false;
        output(qv_pid_parameter_value).toBool(&on);
        return on;
    };
    EXPECT_FALSE(acquiring());
    ASSERT_EQ(start(2), S_OK);
    EXPECT_TRUE(acquiring());
    ASSERT_EQ(run(*controller_, qv_std_detector_stop), S_OK);
    EXPECT_FALSE(acquiring());
    ASSERT_EQ(run(*controller_, qv_std_detector_stop), S_OK);  // halting an idle card
    EXPECT_FALSE(acquiring());
    qvp7888::SettingsRecord s;
    qvp7888::PresetRecord p;
    int32_t erases = 0, before = 0, started = -1;
    state(&s, &p, &before, &started);
    ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
    state(&s, &p, &erases, &started);
    EXPECT_EQ(erases, before + 1);
    ASSERT_EQ(run(*controller_, qv_std_get_runtime), S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_R8);
    EXPECT_DOUBLE_EQ(outputDouble(qv_pid_parameter_value), 2.5);

    const auto setSweeps = control<decltype(&P7888StandInSetSweeps)>("P7888StandInSetSweeps");
    for (auto [sweeps, reported] : {std::pair{7.9, int32_t{7}},
                                    {0.0, int32_t{0}},
                                    {1e12, INT32_MAX},
                                    {-1e12, INT32_MIN},
                                    {std::nan(""), int32_t{0}}}) {
        setSweeps(sweeps);
        ASSERT_EQ(run(*controller_, qv_std_get_nbofsweeps), S_OK);
        int32_t count = -1;
        output(qv_pid_parameter_value).toInt32(&count);
        EXPECT_EQ(count, reported) << sweeps;
    }

    const struct {
        qvStdCmdSet asked;
        bool implemented;
    } commands[] = {{qv_std_detector_start, true},
                    {qv_std_detector_status, true},
                    {qv_std_detector_stop, true},
                    {qv_std_detector_get_data, true},
                    {qv_std_detector_reset_data, true},
                    {qv_std_controller_specific_parameter_supported, true},
                    {qv_std_get_runtime, true},
                    {qv_std_detector_set_data, true},
                    {qv_std_get_nbofsweeps, true},
                    {qv_std_set_nbofsweeps, true},
                    {qv_std_get_command_implementation, true},
                    {qv_std_control_hardware, false},
                    {qv_std_init, false}};
    for (const auto& c : commands) {
        ASSERT_EQ(run(*controller_, qv_std_get_command_implementation,
                      {{qv_pid_device_type, int32_t(c.asked)}}),
                  S_OK);
        bool answer = !c.implemented;
        output(qv_pid_parameter_value).toBool(&answer);
        EXPECT_EQ(answer, c.implemented) << c.asked;
    }
}

// Each card's library keeps its own card state: the hold of one card
// neither keeps the other out nor is given back by it.
TEST_F(P7888Test, AHeldP7888LeavesTheMca3FreeAndKeepsItsOwnHold) {
    void* mca3Library = ::dlopen(KESTROLA_M530_STAND_IN_DIR "/MCA3LIB.so", RTLD_NOW);
    ASSERT_NE(mca3Library, nullptr);
    reinterpret_cast<decltype(&Mca3StandInReset)>(::dlsym(mca3Library, "Mca3StandInReset"))();
    {
        CQVMCA3cardCtrlr mca3{qvstream()};
        EXPECT_TRUE(mca3.IsHardwarePresent());
    }
    CQVP7888cardCtrlr second{qvstream()};
    EXPECT_FALSE(second.IsHardwarePresent());
    ::dlclose(mca3Library);
}

// A COM error inside a step is caught by the step and posted under its
// name, the answer step's with the controller's name too; a channel the
// array does not hold is refused with its own error, posted once.
TEST_F(P7888Test, AComErrorOfAStepIsPostedUnderTheStepsName) {
    auto in = kestrola::com::makeObject<CQVParameterList>();
    auto refusing = kestrola::com::makeObject<qvhardware_testing::RefusingList>();
    refusing->refusal = E_OUTOFMEMORY;
    // Read once: the posted error is taken off the thread by the reading.
    auto posted = [] { return kestrola::os::utf16ToUtf8(qvhardware_testing::PostedErrorText()); };
    // The answer step, whose list refuses the answer.
    kestrola::com::SetErrorInfo(0, nullptr);
    EXPECT_EQ(ComErrorStatus([&] {
                  return controller_->PostCommandEx(qv_std_detector_status, in.get(),
                                                    refusing.get());
              }),
              E_OUTOFMEMORY);
    const std::string answered = posted();
    EXPECT_NE(answered.find("CQVP7888cardCtrlr::PostCommandEx"), std::string::npos) << answered;
    EXPECT_NE(answered.find("Controller: P7888"), std::string::npos) << answered;
    // The send step, whose input list refuses its value.
    refusing->refuseAdds = false;
    refusing->refuseReads = true;
    kestrola::com::SetErrorInfo(0, nullptr);
    EXPECT_EQ(ComErrorStatus([&] {
                  return controller_->SendCommandEx(qv_std_set_nbofsweeps, refusing.get());
              }),
              E_OUTOFMEMORY);
    const std::string sent = posted();
    EXPECT_NE(sent.find("CQVP7888cardCtrlr::::SendCommandEx"), std::string::npos) << sent;

    kestrola::com::SetErrorInfo(0, nullptr);
    EXPECT_EQ(run(*controller_, qv_std_detector_get_data, {{qv_pid_RMnumber, int32_t{100000}}}),
              E_INVALIDARG);
    const std::string refused = posted();
    EXPECT_NE(refused.find("No such channel"), std::string::npos) << refused;
    const size_t at = refused.find("CQVP7888cardCtrlr::PostCommandEx");
    ASSERT_NE(at, std::string::npos) << refused;
    EXPECT_EQ(refused.find("CQVP7888cardCtrlr::PostCommandEx", at + 1), std::string::npos)
        << refused;
}

}  // namespace
}  // namespace qvhardware_outside_testing
