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
    // What the card holds, read at its own offsets.
    struct Card {
        int32_t range, exponent, rangeCopy;  // settings 0, 4, 12
        int32_t flags, sweeps;               // preset 0, 8
        double runTime;                      // preset 24
        int32_t erases, lastStart;
    };
    Card card() {
        return {field(kP7888Settings, 0), field(kP7888Settings, 4), field(kP7888Settings, 12),
                field(kP7888Preset, 0),   field(kP7888Preset, 8),   number(kP7888Preset, 24),
                control<decltype(&P7888StandInErases)>("P7888StandInErases")(),
                control<decltype(&P7888StandInLastStart)>("P7888StandInLastStart")()};
    }
    int32_t field(P7888Record record, int32_t offset) {
        return control<decltype(&P7888StandInInt)>("P7888StandInInt")(record, offset);
    }
    double number(P7888Record record, int32_t offset) {
        return control<decltype(&P7888StandInDouble)>("P7888StandInDouble")(record, offset);
    }
    HRESULT start(int32_t mode) {
        return run(*controller_, qv_std_detector_start,
                   {{qv_pid_mode, mode}, {qv_pid_index_device_number, int32_t{0}}});
    }
    ComPtr<StandInMono> device_;
    std::unique_ptr<CQVP7888cardCtrlr> controller_;
};

TEST_F(P7888Test, OnlyFastMcsStartsAndAccumulatingSkipsTheErase) {
    ASSERT_EQ(start(1), S_OK);
    EXPECT_EQ(card().lastStart, -1);
    const int32_t probeErases = card().erases;
    ASSERT_EQ(start(2), S_OK);
    Card c = card();
    EXPECT_EQ(c.exponent, 1);
    EXPECT_EQ(c.range, 32);
    EXPECT_EQ(c.rangeCopy, 32);
    EXPECT_EQ(c.sweeps, 5);
    EXPECT_EQ(c.flags & 4, 4);
    EXPECT_EQ(c.flags & 1, 0);
    EXPECT_EQ(c.erases, probeErases + 1);
    EXPECT_EQ(c.lastStart, 0);
    ASSERT_EQ(run(*controller_, qv_std_set_nbofsweeps, {{qv_pid_parameter_value, int32_t{1}}}),
              S_OK);
    ASSERT_EQ(start(2), S_OK);
    c = card();
    EXPECT_EQ(c.erases, probeErases + 1);
    EXPECT_EQ(c.lastStart, 1);
}

// A fast MCS start for a device number the controller does not serve has
// no settings to take: it is refused, and the card is neither set up with
// nothing nor started.
TEST_F(P7888Test, AStartForADeviceTheControllerDoesNotServeIsRefusedAndChangesNothing) {
    ASSERT_EQ(start(2), S_OK);
    const Card before = card();
    EXPECT_EQ(run(*controller_, qv_std_detector_start,
                  {{qv_pid_mode, int32_t{2}}, {qv_pid_index_device_number, int32_t{3}}}),
              E_INVALIDARG);
    const Card after = card();
    EXPECT_EQ(after.range, before.range);
    EXPECT_EQ(after.exponent, before.exponent);
    EXPECT_EQ(after.sweeps, before.sweeps);
    EXPECT_EQ(after.erases, before.erases);
    EXPECT_EQ(after.lastStart, before.lastStart);
}

// The preset flags are the low byte of the record's first field: a start
// changes its two bits and keeps what the card holds in the other bytes.
TEST_F(P7888Test, AStartRewritesOnlyTheFlagByteOfThePreset) {
    control<decltype(&P7888StandInPutInt)>("P7888StandInPutInt")(kP7888Preset, 0, 0x00030104);
    device_->SetProperty(qvDevConfigMCSSweepPreset, Variant(int32_t{0}));
    device_->SetProperty(qvDevConfigRunTimePreset, Variant(int32_t{7}));
    ASSERT_EQ(start(2), S_OK);
    EXPECT_EQ(card().flags, 0x00030101);
    EXPECT_EQ(card().runTime, 7.0);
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
    const int32_t erasedBefore = card().erases;
    controller_ = std::make_unique<CQVP7888cardCtrlr>(qvstream());
    EXPECT_TRUE(controller_->IsHardwarePresent());
    EXPECT_EQ(card().erases, erasedBefore + 1);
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

// The records the probe hands the card, read at the card's own offsets.
TEST_F(P7888Test, TheProbeWritesTheDefaultRecords) {
    const struct {
        P7888Record record;
        int32_t offset, value;
    } fields[] = {
        {kP7888Board, 16, 3},        {kP7888Board, 20, 16384},    {kP7888Board, 24, 2},
        {kP7888Board, 28, 0},        {kP7888Board, 32, 0},        {kP7888Settings, 0, 4096},
        {kP7888Settings, 4, 0},      {kP7888Settings, 8, 0},      {kP7888Settings, 12, 4096},
        {kP7888Settings, 16, 128},   {kP7888Settings, 20, 0},     {kP7888Settings, 28, 1},
        {kP7888Settings, 32, 0},     {kP7888Settings, 36, 0},     {kP7888Settings, 48, 0},
        {kP7888Preset, 0, 4},        {kP7888Preset, 4, 0},        {kP7888Preset, 8, 0},
        {kP7888Preset, 12, 0},       {kP7888Preset, 16, 0},       {kP7888Preset, 20, 0},
        {kP7888Extra, 0, 0},         {kP7888Extra, 4, 0},
    };
    for (const auto& f : fields)
        EXPECT_EQ(field(f.record, f.offset), f.value) << f.record << " at " << f.offset;
    EXPECT_EQ(number(kP7888Board, 0), 500000000.0);
    EXPECT_EQ(number(kP7888Preset, 24), 0.0);
    const auto code = control<decltype(&P7888StandInShort)>("P7888StandInShort");
    for (int32_t offset = 0; offset < 8; offset += 2)
        EXPECT_EQ(code(kP7888Threshold, offset), 1720) << "threshold at " << offset;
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
    const Card c = card();
    EXPECT_EQ(c.range, 0);
    EXPECT_EQ(c.rangeCopy, 0);
    EXPECT_EQ(c.sweeps, 0);
    EXPECT_EQ(c.runTime, 0.0);
    EXPECT_EQ(c.flags & 5, 0);
}

// A sweep longer than the card holds is refused by the card: the channels
// read and written are those of the array it kept, and the bin width,
// written on its own before them, is the new one.
TEST_F(P7888Test, ARefusedSweepLengthKeepsTheChannelsOfTheCard) {
    ASSERT_EQ(start(2), S_OK);
    device_->SetProperty(qvDevConfigNbChannelsPerSweep, Variant(int32_t{1 << 24}));
    device_->SetProperty(qvDevConfigDwellTime, Variant(8e-9));
    ASSERT_EQ(start(2), S_OK);
    ASSERT_EQ(card().range, 32);
    EXPECT_EQ(card().exponent, 3) << "the bin width is written before the channels";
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
    const int32_t before = card().erases;
    ASSERT_EQ(run(*controller_, qv_std_detector_reset_data), S_OK);
    EXPECT_EQ(card().erases, before + 1);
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
