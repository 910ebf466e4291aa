#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "hardware/QVHardware/boards/usb_pad_controller.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/testing/outside/emulated_daq.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/log.h"

namespace qvhardware_outside_testing {
namespace {

using kestrola::hw::testing::EmulatedDAQ;

class PadTest : public OutsideTest {
protected:
    void SetUp() override {
        OutsideTest::SetUp();
        QVSetDAQComponentFactory([state = state_] { return std::make_unique<EmulatedDAQ>(state); });
    }
    void TearDown() override {
        controller_.reset();
        QVSetDAQComponentFactory(nullptr);
        OutsideTest::TearDown();
    }
    void connect() {
        controller_ = std::make_unique<CQVUSBPADCtrlr>(qvstream());
        ASSERT_EQ(controller_->CheckDevicePresent(), S_OK);
        ASSERT_TRUE(controller_->IsHardwarePresent());
    }
    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        return OutsideTest::run(*controller_, cmd, params);
    }
    // Connected, channels 1 and 2 enabled, a point acquisition of 4 started.
    void startPointAcquisition() {
        connect();
        for (int32_t channel : {1, 2})
            run(qv_std_zrw_pad_set_enable_channel,
                {{qv_pid_channel_num, channel}, {qv_pid_lifetime_enabled, true}});
        ASSERT_EQ(run(qv_std_zrw_pad_start_acq, {{qv_pid_acq_type, int32_t{1}},
                                                 {qv_pid_acq_count, int32_t{4}},
                                                 {qv_pid_parameter_value, int32_t{0}}}),
                  S_OK);
    }
    std::shared_ptr<EmulatedDAQ::State> state_ = std::make_shared<EmulatedDAQ::State>();
    std::unique_ptr<CQVUSBPADCtrlr> controller_;
};

TEST_F(PadTest, AFrameAcquisitionCollectsItsValuesFromTheEvents) {
    connect();
    ASSERT_EQ(run(qv_std_zrw_pad_set_enable_channel,
                  {{qv_pid_channel_num, int32_t{2}}, {qv_pid_lifetime_enabled, true}}),
              S_OK);
    ASSERT_EQ(run(qv_std_zrw_pad_start_acq, {{qv_pid_acq_type, int32_t{2}},
                                             {qv_pid_acq_count, int32_t{200}},
                                             {qv_pid_parameter_value, int32_t{100}}}),
              S_OK);
    ASSERT_EQ(state_->commands.size(), 1u);
    EXPECT_EQ(state_->commands[0].first, 100);
    EXPECT_EQ(state_->commands[0].second.size(), 13u);
    EXPECT_EQ(state_->commands[0].second[7], 100);
    std::vector<int32_t> values(60, -32767);
    auto busy = [&] {
        run(qv_std_zrw_pad_acq_busy, {{qv_pid_channel_num, int32_t{2}}});
        int32_t b = 0;
        output(qv_pid_acq_failed).toInt32(&b);
        return b != 0;
    };
    state_->sink->OnData(2, 100, values.data(), 60);
    EXPECT_TRUE(busy());
    state_->sink->OnData(2, 100, values.data(), 60);
    EXPECT_FALSE(busy());
    ASSERT_EQ(run(qv_std_zrw_pad_get_data,
                  {{qv_pid_acq_type, int32_t{2}}, {qv_pid_channel_num, int32_t{2}}}),
              S_OK);
    EXPECT_EQ(outputCount(), 2u);
    int32_t count = 0;
    output(qv_pid_acq_count).toInt32(&count);
    EXPECT_EQ(count, 100);
    const Variant data = output(qv_pid_parameter_value);
    ASSERT_EQ(data.vt, VT_ARRAY | VT_R8);
    ASSERT_EQ(kestrola::com::safeArrayElementCount(data.parray), 100u);
    // 2 v / (-32767 * amount / frame): -32767 gives 1.
    EXPECT_DOUBLE_EQ(static_cast<const double*>(data.parray->pvData)[99], 1.0);
}

// A start asking for more samples per channel than the four buffers can hold,
// or a frame acquisition without frames or acquisitions, is refused: nothing
// goes to the component and the running acquisition keeps its buffers and
// counters.
TEST_F(PadTest, AStartBeyondWhatTheBuffersHoldIsRefusedAndKeepsTheRunningOne) {
    connect();
    ASSERT_EQ(run(qv_std_zrw_pad_set_enable_channel,
                  {{qv_pid_channel_num, int32_t{2}}, {qv_pid_lifetime_enabled, true}}),
              S_OK);
    auto start = [&](int32_t type, int32_t amount, int32_t frame) {
        return run(qv_std_zrw_pad_start_acq, {{qv_pid_acq_type, type},
                                              {qv_pid_acq_count, amount},
                                              {qv_pid_parameter_value, frame}});
    };
    ASSERT_EQ(start(2, 200, 100), S_OK);
    std::vector<int32_t> values(60, -32767);
    state_->sink->OnData(2, 100, values.data(), 60);
    constexpr int32_t kBeyond = CQVAnalogInputDAQ::kMaxSamplesPerChannel + 1;
    const struct {
        int32_t type, amount, frame;
    } refused[] = {{2, 200, kBeyond}, {1, kBeyond, 0}, {2, 1, INT32_MAX}, {1, INT32_MAX, 5},
                   // A frame acquisition of no frame would stay busy for ever; one
                   // of no acquisitions would scale its values to infinity.
                   {2, 200, 0}, {2, 200, -4}, {2, 0, 100}, {2, -200, 100}};
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << "mode " << c.type << ", amount " << c.amount
                                        << ", frame " << c.frame);
        EXPECT_EQ(start(c.type, c.amount, c.frame), E_INVALIDARG);
        // The refusal is the send step's error, posted for the caller.
        EXPECT_NE(qvhardware_testing::PostedErrorText().find(u"CQVUSBPADCtrlr::SendCommandEx"),
                  std::u16string::npos);
    }
    EXPECT_EQ(state_->commands.size(), 1u);
    state_->sink->OnData(2, 100, values.data(), 40);
    run(qv_std_zrw_pad_acq_busy, {{qv_pid_channel_num, int32_t{2}}});
    int32_t busy = 1;
    output(qv_pid_acq_failed).toInt32(&busy);
    EXPECT_EQ(busy, 0);
    ASSERT_EQ(run(qv_std_zrw_pad_get_data,
                  {{qv_pid_acq_type, int32_t{2}}, {qv_pid_channel_num, int32_t{2}}}),
              S_OK);
    int32_t count = 0;
    output(qv_pid_acq_count).toInt32(&count);
    EXPECT_EQ(count, 100);
}

// The data read-out answers with exactly its two parameters, whatever the
// output list held before; a caller that gives no output list gets the
// read-out done and nothing written.
TEST_F(PadTest, TheDataReadOutReplacesTheOutputListAndNeedsNone) {
    ASSERT_NO_FATAL_FAILURE(startPointAcquisition());
    const Params read = {{qv_pid_acq_type, int32_t{1}}, {qv_pid_channel_num, int32_t{1}}};
    out_ = kestrola::com::makeObject<CQVParameterList>();
    for (qvParamId id : {qv_pid_channel_num, qv_pid_force_init, qv_pid_acq_type})
        out_->AddParameter(Variant(int32_t{7}), id);
    ASSERT_EQ(RunCommand(*controller_, qv_std_zrw_pad_get_data, read, &in_, &out_), S_OK);
    EXPECT_EQ(outputCount(), 2u);
    EXPECT_TRUE(output(qv_pid_parameter_value).vt & VT_ARRAY);

    EXPECT_EQ(controller_->PreCommandEx(qv_std_zrw_pad_get_data, in_.get()), S_OK);
    EXPECT_EQ(controller_->SendCommandEx(qv_std_zrw_pad_get_data, in_.get()), S_OK);
    EXPECT_EQ(controller_->PostCommandEx(qv_std_zrw_pad_get_data, in_.get(), nullptr), S_OK);
}

// A read-out of a kind the board does not know (not 1 or 2) hands out no
// samples and a count of 0, never the samples of the read before it.
TEST_F(PadTest, AReadOutOfAnotherKindHandsOutNothingOfTheReadBefore) {
    ASSERT_NO_FATAL_FAILURE(startPointAcquisition());
    ASSERT_EQ(run(qv_std_zrw_pad_get_data, {{qv_pid_acq_type, int32_t{1}}, {qv_pid_channel_num, int32_t{1}}}),
              S_OK);
    ASSERT_TRUE(output(qv_pid_parameter_value).vt & VT_ARRAY);
    ASSERT_EQ(run(qv_std_zrw_pad_get_data, {{qv_pid_acq_type, int32_t{3}}, {qv_pid_channel_num, int32_t{1}}}),
              S_OK);
    EXPECT_TRUE(output(qv_pid_parameter_value).isEmpty());
    EXPECT_EQ(output(qv_pid_acq_count).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_acq_count).lVal, 0);
}

TEST_F(PadTest, APointAcquisitionSplitsTheWordsIntoChannelPairs) {
    ASSERT_NO_FATAL_FAILURE(startPointAcquisition());
    const int32_t words[] = {0x0001FFFF, 0x0001FFFF, 0x0001FFFF, 0x0001FFFF};
    state_->sink->OnData(0, 100, words, 4);
    for (auto [channel, expected] : {std::pair{1, 2.0 / 32767}, {2, -2.0 / 32767}}) {
        ASSERT_EQ(run(qv_std_zrw_pad_get_data,
                      {{qv_pid_acq_type, int32_t{1}}, {qv_pid_channel_num, int32_t(channel)}}),
                  S_OK);
        const Variant data = output(qv_pid_parameter_value);
        ASSERT_EQ(kestrola::com::safeArrayElementCount(data.parray), 4u);
        EXPECT_DOUBLE_EQ(static_cast<const double*>(data.parray->pvData)[0], expected);
    }
    ASSERT_EQ(run(qv_std_zrw_pad_stop_acq), S_OK);
    EXPECT_EQ(state_->commands.back().first, 109);
    EXPECT_EQ(state_->commands.back().second, (std::vector<int32_t>{0, 4}));
}

// A data event with a count below 1 (or no values) carries no samples: it
// leaves the counters alone, and the acquisition still ends with its data.
TEST_F(PadTest, AnEventWithoutSamplesChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(startPointAcquisition());
    const int32_t words[] = {0x0001FFFF, 0x0001FFFF, 0x0001FFFF, 0x0001FFFF};
    state_->sink->OnData(0, 100, words, -8);
    state_->sink->OnData(0, 100, nullptr, 4);
    state_->sink->OnData(0, 100, words, 4);
    run(qv_std_zrw_pad_acq_busy, {{qv_pid_channel_num, int32_t{1}}});
    int32_t busy = 1;
    output(qv_pid_acq_failed).toInt32(&busy);
    EXPECT_EQ(busy, 0);
}

TEST_F(PadTest, ProgramInitialisationAndTheUnimplementedCommands) {
    connect();
    // No program text: none given, or a null text. Another kind is taken as
    // its text.
    Variant nullText;
    nullText.vt = VT_BSTR;
    EXPECT_EQ(run(qv_std_zrw_pad_set_program), E_POINTER);
    EXPECT_EQ(run(qv_std_zrw_pad_set_program, {{qv_pid_parameter_value, nullText}}), E_POINTER);
    const std::u16string posted = qvhardware_testing::PostedErrorText();
    EXPECT_NE(posted.find(u"Converter NULL"), std::u16string::npos);
    // The refusal is posted once, its step named once.
    const size_t named = posted.find(u"CQVUSBPADCtrlr::PreCommandEx");
    ASSERT_NE(named, std::u16string::npos);
    EXPECT_EQ(posted.find(u"CQVUSBPADCtrlr::PreCommandEx", named + 1), std::u16string::npos)
        << kestrola::os::utf16ToUtf8(posted);
    EXPECT_EQ(state_->program, u"");
    ASSERT_EQ(run(qv_std_zrw_pad_set_program, {{qv_pid_parameter_value, Variant(int32_t{12})}}),
              S_OK);
    EXPECT_EQ(state_->program, u"12");
    ASSERT_EQ(run(qv_std_zrw_pad_set_program, {{qv_pid_parameter_value, Variant(u"scan 4")}}),
              S_OK);
    EXPECT_EQ(state_->program, u"scan 4");
    ASSERT_EQ(run(qv_std_zrw_pad_set_init, {{qv_pid_force_init, int32_t{1}}}), S_OK);
    ASSERT_EQ(run(qv_std_zrw_pad_get_init), S_OK);
    int32_t initialised = 0;
    output(qv_pid_parameter_value).toInt32(&initialised);
    EXPECT_NE(initialised, 0);
    ASSERT_EQ(run(qv_std_zrw_pad_set_sample_count, {{qv_pid_parameter_value, int32_t{77}}}), S_OK);
    ASSERT_EQ(run(qv_std_zrw_pad_get_sample_count), S_OK);
    int32_t samples = -1;
    output(qv_pid_parameter_value).toInt32(&samples);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(run(qv_std_zrw_pad_set_enable_channel,
                  {{qv_pid_channel_num, int32_t{5}}, {qv_pid_lifetime_enabled, true}}),
              S_OK);
}

// A channel is enabled by any true flag (VARIANT_TRUE or a client's 1) and
// reads back as a 16-bit flag; a channel outside 1 to 4 is refused by the
// acquisition object, the command still answers S_OK and no channel changes.
TEST_F(PadTest, ChannelFlagsReadBackAsSixteenBitFlagsAndChannelFiveChangesNothing) {
    connect();
    auto enabled = [&](int32_t channel) {
        EXPECT_EQ(run(qv_std_zrw_pad_get_enable_channel, {{qv_pid_channel_num, channel}}), S_OK);
        const Variant flag = output(qv_pid_lifetime_enabled);
        EXPECT_EQ(flag.vt, VT_I2) << channel;
        return flag.iVal;
    };
    ASSERT_EQ(run(qv_std_zrw_pad_set_enable_channel,
                  {{qv_pid_channel_num, int32_t{1}}, {qv_pid_lifetime_enabled, true}}),
              S_OK);
    ASSERT_EQ(run(qv_std_zrw_pad_set_enable_channel,
                  {{qv_pid_channel_num, int32_t{3}}, {qv_pid_lifetime_enabled, int32_t{1}}}),
              S_OK);
    const std::vector<int16_t> before{enabled(1), enabled(2), enabled(3), enabled(4)};
    EXPECT_EQ(before, (std::vector<int16_t>{-1, 0, -1, 0}));
    for (const bool flag : {true, false}) {
        EXPECT_EQ(run(qv_std_zrw_pad_set_enable_channel,
                      {{qv_pid_channel_num, int32_t{5}}, {qv_pid_lifetime_enabled, flag}}),
                  S_OK);
        EXPECT_EQ(enabled(5), 0);
        EXPECT_EQ((std::vector<int16_t>{enabled(1), enabled(2), enabled(3), enabled(4)}), before);
    }
    ASSERT_EQ(run(qv_std_zrw_pad_set_enable_channel,
                  {{qv_pid_channel_num, int32_t{1}}, {qv_pid_lifetime_enabled, int32_t{0}}}),
              S_OK);
    EXPECT_EQ(enabled(1), 0);
}

struct PadErrorRecord : CQVUSBPADCtrlr {
    static std::u16string Description(CQVUSBPADCtrlr& controller) {
        return (controller.*(&PadErrorRecord::m_ErrHandler)).GetDescription();
    }
};

// An input that does not convert to the command's type (a text that is no
// number, a 16-bit value past its range) fails the command in its first step
// under that step's name; nothing reaches the board and no 0 stands in for
// it. A missing input is still 0.
TEST_F(PadTest, AnInputThatDoesNotConvertFailsItsCommandAndReachesNothing) {
    connect();
    const struct {
        qvStdCmdSet cmd;
        Params params;
        HRESULT expected;
    } cases[] = {
        {qv_std_zrw_pad_start_acq,
         {{qv_pid_acq_type, Variant(u"point")}, {qv_pid_acq_count, int32_t{4}}},
         DISP_E_TYPEMISMATCH},
        {qv_std_zrw_pad_start_acq,
         {{qv_pid_acq_type, int32_t{70001}}, {qv_pid_acq_count, int32_t{4}}},
         DISP_E_OVERFLOW},
        {qv_std_zrw_pad_start_acq,
         {{qv_pid_acq_type, int32_t{1}}, {qv_pid_acq_count, Variant(u"4x")}},
         DISP_E_TYPEMISMATCH},
        {qv_std_zrw_pad_set_enable_channel,
         {{qv_pid_channel_num, int32_t{1}}, {qv_pid_lifetime_enabled, Variant(u"maybe")}},
         DISP_E_TYPEMISMATCH},
        {qv_std_zrw_pad_set_init, {{qv_pid_force_init, Variant(u"yes")}}, DISP_E_TYPEMISMATCH},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.cmd, c.params), c.expected) << c.cmd;
        EXPECT_NE(PadErrorRecord::Description(*controller_).find(u"CQVUSBPADCtrlr::PreCommandEx"),
                  std::u16string::npos)
            << c.cmd;
    }
    EXPECT_TRUE(state_->commands.empty());
    EXPECT_EQ(state_->initializations, 0);
    ASSERT_EQ(run(qv_std_zrw_pad_get_enable_channel, {{qv_pid_channel_num, int32_t{1}}}), S_OK);
    int32_t enabled = -1;
    output(qv_pid_lifetime_enabled).toInt32(&enabled);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(run(qv_std_zrw_pad_start_acq, {{qv_pid_acq_type, int32_t{1}}}), S_OK);
}

// Every start, whatever its mode, writes its tick count to the debug log
// before the block goes to the component.
TEST_F(PadTest, EachStartWritesItsStartTimeToTheDebugLog) {
    std::vector<std::string> lines;
    kestrola::os::setLogSinkForTests(
        [&](kestrola::os::LogLevel, const std::string&, const std::string& text) {
            lines.push_back(text);
        });
    kestrola::os::setLogLevel(kestrola::os::LogLevel::debug);
    kestrola::os::holdTickCountForTests(4321);
    CQVAnalogInputDAQ daq;
    for (int32_t mode : {1, 2, 3}) EXPECT_EQ(daq.StartAcquisition(mode, 4, 4), S_OK);
    kestrola::os::resetTickCountForTests();
    kestrola::os::resetLogForTests();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Real Start Time - 4321\t"), 3);
    EXPECT_EQ(state_->commands.size(), 3u);
}

// Without the outside component every call that needs it fails with
// E_POINTER and changes nothing; the channel flags and the (empty) data
// still answer as usual.
TEST_F(PadTest, WithoutTheComponentItsCallsFailWithEPointer) {
    QVSetDAQComponentFactory([] { return std::unique_ptr<IQVDAQComponent>(); });
    CQVAnalogInputDAQ daq;
    ASSERT_FALSE(daq.HasComponent());
    EXPECT_FALSE(daq.IsPresent());
    EXPECT_EQ(daq.EnableChannel(1, true), S_OK);
    bool enabled = false;
    EXPECT_EQ(daq.IsChannelEnabled(1, &enabled), S_OK);
    EXPECT_TRUE(enabled);
    kestrola::com::BStr program(u"scan 4");
    EXPECT_EQ(daq.SetProgram(program.get()), E_POINTER);
    kestrola::com::BSTR back = nullptr;
    EXPECT_EQ(daq.GetProgram(&back), E_POINTER);
    EXPECT_EQ(kestrola::com::bstrView(back), u"");
    kestrola::com::SysFreeString(back);
    EXPECT_EQ(daq.StartAcquisition(1, 4, 0), E_POINTER);
    EXPECT_EQ(daq.StopAcquisition(), E_POINTER);
    EXPECT_EQ(daq.Initialize(1, 0), E_POINTER);
    bool initialised = true;
    EXPECT_EQ(daq.IsInitialized(&initialised), S_OK);
    EXPECT_FALSE(initialised);
    bool busy = true;
    EXPECT_EQ(daq.AcquisitionBusy(1, &busy), S_OK);
    EXPECT_FALSE(busy);
    Variant data;
    int32_t count = -1;
    ASSERT_EQ(daq.GetData(1, 1, data.put(), &count), S_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(data.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(kestrola::com::safeArrayElementCount(data.parray), 0u);
}

// With channel 3 or 4 enabled a point acquisition takes two words a sample:
// channels 1 and 2 from the first, 3 and 4 from the second; each pair's
// counter grows by the samples of the event and what falls beyond the
// amount is dropped.
TEST_F(PadTest, APointAcquisitionOfFourChannelsTakesTwoWordsASample) {
    CQVAnalogInputDAQ daq;
    for (int32_t channel : {1, 2, 3, 4}) ASSERT_EQ(daq.EnableChannel(channel, true), S_OK);
    ASSERT_EQ(daq.StartAcquisition(1, 3, 0), S_OK);
    ASSERT_EQ(state_->commands.size(), 1u);
    const std::vector<int32_t>& block = state_->commands[0].second;
    ASSERT_EQ(block.size(), 13u);
    EXPECT_EQ(block[1], 3);
    EXPECT_EQ(block[2], 4);  // channel 3 or 4 on
    EXPECT_EQ(block[6], 1);
    EXPECT_EQ(block[7], 3);
    // Sample s: word 2s (1 low, 2 high), word 2s+1 (3 low, 4 high).
    const auto word = [](int16_t low, int16_t high) {
        return static_cast<int32_t>(static_cast<uint16_t>(low) |
                                    (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
    };
    const int32_t first[] = {word(-1, 1), word(2, -2), word(3, 4), word(-3, -4)};
    state_->sink->OnData(0, 100, first, 4);
    // A fifth word has no partner: only count / 2 samples are taken.
    const int32_t second[] = {word(5, 6), word(7, 8), word(9, 10), word(11, 12), word(13, 14)};
    state_->sink->OnData(0, 100, second, 5);
    const double k = 2.0 / -32767.0;
    const std::vector<double> want[4] = {
        {-1 * k, 3 * k, 5 * k}, {1 * k, 4 * k, 6 * k}, {2 * k, -3 * k, 7 * k}, {-2 * k, -4 * k, 8 * k}};
    for (int32_t channel = 1; channel <= 4; ++channel) {
        SCOPED_TRACE(channel);
        bool busy = true;
        EXPECT_EQ(daq.AcquisitionBusy(channel, &busy), S_OK);
        EXPECT_FALSE(busy);
        Variant data;
        int32_t count = 0;
        ASSERT_EQ(daq.GetData(1, channel, data.put(), &count), S_OK);
        // The counter ran to 4, the buffer holds the amount.
        ASSERT_EQ(count, 3);
        const auto* values = static_cast<const double*>(data.parray->pvData);
        EXPECT_EQ(std::vector<double>(values, values + 3), want[channel - 1]);
    }
}

// The acquisition's events and calls over its life: an unknown code and
// the status codes leave the flags alone, code 110 with status 2 ends every
// channel, a read-out of another mode leaves the caller's value untouched,
// and a failed initialisation answers E_FAIL until the next Initialize.
TEST_F(PadTest, EventsEndTheAcquisitionAndReportTheInitialisation) {
    CQVAnalogInputDAQ daq;
    ASSERT_EQ(daq.EnableChannel(2, true), S_OK);
    ASSERT_EQ(daq.StartAcquisition(2, 10, 8), S_OK);
    const auto busy = [&] {
        bool b = false;
        EXPECT_EQ(daq.AcquisitionBusy(2, &b), S_OK);
        return b;
    };
    ASSERT_TRUE(busy());
    const int32_t one[] = {1}, two[] = {2};
    for (int32_t code : {101, 104, 109, 111, 99}) state_->sink->OnData(2, code, two, 1);
    state_->sink->OnData(2, 110, one, 1);
    EXPECT_TRUE(busy());
    state_->sink->OnData(0, 110, two, 1);
    EXPECT_FALSE(busy());
    // Code 106 stores for channel 2 whatever the first argument says.
    state_->sink->OnData(4, 106, two, 1);
    Variant data;
    int32_t count = 0;
    ASSERT_EQ(daq.GetData(2, 2, data.put(), &count), S_OK);
    EXPECT_EQ(count, 1);
    Variant untouched(int32_t{7});
    count = 5;
    EXPECT_EQ(daq.GetData(3, 2, &untouched, &count), S_OK);
    EXPECT_EQ(untouched.vt, VT_I4);
    EXPECT_EQ(untouched.lVal, 7);
    EXPECT_EQ(count, 5);

    bool initialised = true;
    EXPECT_EQ(daq.IsInitialized(&initialised), S_OK);
    EXPECT_FALSE(initialised);
    state_->sink->OnStatus(5);
    EXPECT_EQ(daq.IsInitialized(&initialised), E_FAIL);
    ASSERT_EQ(daq.Initialize(0, 0), S_OK);  // the emulation reports success at once
    EXPECT_EQ(daq.IsInitialized(&initialised), S_OK);
    EXPECT_TRUE(initialised);
    state_->canStart = false;
    EXPECT_EQ(daq.Initialize(0, 0), E_FAIL);
    EXPECT_EQ(daq.IsInitialized(&initialised), S_OK);
    EXPECT_FALSE(initialised);
}

// The block each start sends, word by word: the rate 2500.0 as a float's
// bits, the amount, the words of a sample (4 with channel 3 or 4 on), the
// mode and its sample count, then the channel flags and 1. A mode other than
// 1 and 2 sends the block of the start before it.
TEST_F(PadTest, EachStartSendsItsModesBlock) {
    CQVAnalogInputDAQ daq;
    EXPECT_EQ(state_->settings, (std::vector<int32_t>{14, 1, 1, 1}));
    // Channels are 1 to 4: another index is refused and reads as off.
    EXPECT_EQ(daq.EnableChannel(5, true), E_FAIL);
    EXPECT_EQ(daq.EnableChannel(0, true), E_FAIL);
    bool enabled = true;
    EXPECT_EQ(daq.IsChannelEnabled(0, &enabled), S_OK);
    EXPECT_FALSE(enabled);
    for (int32_t channel : {1, 2, 3, 4}) {
        EXPECT_EQ(daq.IsChannelEnabled(channel, &enabled), S_OK);
        EXPECT_FALSE(enabled) << channel;
    }
    constexpr int32_t kRate = 0x451C4000;  // 2500.0f
    ASSERT_EQ(daq.EnableChannel(2, true), S_OK);
    ASSERT_EQ(daq.StartAcquisition(2, 200, 100), S_OK);
    ASSERT_EQ(daq.EnableChannel(4, true), S_OK);
    ASSERT_EQ(daq.StartAcquisition(1, 7, 100), S_OK);
    ASSERT_EQ(daq.StartAcquisition(3, 9, 9), S_OK);
    ASSERT_EQ(state_->commands.size(), 3u);
    const std::vector<int32_t> frame{kRate, 200, 2, 5, 0, 1, 2, 100, 0, 1, 0, 0, 1};
    const std::vector<int32_t> points{kRate, 7, 4, 5, 0, 1, 1, 7, 0, 1, 0, 1, 1};
    EXPECT_EQ(state_->commands[0], std::pair(int32_t{100}, frame));
    EXPECT_EQ(state_->commands[1], std::pair(int32_t{100}, points));
    EXPECT_EQ(state_->commands[2], std::pair(int32_t{100}, points));
    // That start still waits on the enabled channels' point samples.
    bool busy = false;
    EXPECT_EQ(daq.AcquisitionBusy(4, &busy), S_OK);
    EXPECT_TRUE(busy);
    EXPECT_EQ(daq.AcquisitionBusy(1, &busy), S_OK);
    EXPECT_FALSE(busy);
    EXPECT_EQ(daq.AcquisitionBusy(5, &busy), S_OK);
    EXPECT_FALSE(busy);
}

// The board's presence is the component's answer at construction: an
// initialisation asks the component again but keeps that answer.
TEST_F(PadTest, ThePresenceReadAtConstructionStandsAfterAnInitialisation) {
    CQVAnalogInputDAQ daq;
    ASSERT_TRUE(daq.IsPresent());
    state_->present = false;
    EXPECT_EQ(daq.Initialize(0, 0), S_OK);
    EXPECT_EQ(state_->initializations, 1);
    EXPECT_TRUE(daq.IsPresent());
    state_->present = false;
    CQVAnalogInputDAQ absent;
    state_->present = true;
    EXPECT_EQ(absent.Initialize(0, 0), S_OK);
    EXPECT_FALSE(absent.IsPresent());
}

TEST_F(PadTest, WithoutTheComponentOrABoardTheControllerIsNotKept) {
    QVResetControllerCatalogForTests();
    QVRegisterFluorescenceControllers();
    const qvstream stream;
    const std::string connection;
    bool registered = false;
    EXPECT_NE(QVCreateFixedController({stream, qvCTDSP, 0, connection}, &registered), nullptr);
    state_->present = false;
    EXPECT_EQ(QVCreateFixedController({stream, qvCTDSP, 0, connection}, &registered), nullptr);
    QVSetDAQComponentFactory(nullptr);
    CQVUSBPADCtrlr none{qvstream()};
    EXPECT_EQ(none.CheckDevicePresent(), E_FAIL);
    EXPECT_FALSE(none.IsHardwarePresent());
    QVResetControllerCatalogForTests();
}

}  // namespace
}  // namespace qvhardware_outside_testing

namespace qvhardware_outside_testing {
namespace {

// The board test interface passes on what the acquisition object answers: a
// board that cannot start, or whose initialisation failed, is not answered
// as initialised with success.
TEST_F(PadTest, TheBoardTestInterfaceAnswersWhatTheAcquisitionObjectAnswers) {
    auto controller = kestrola::com::makeObject<CQVControllerInterface>();
    kestrola::com::ComPtr<IQVZRWTest> test;
    ASSERT_EQ(controller->QueryInterface(IQVZRWTest::iid, test.putVoid()), S_OK);
    kestrola::com::BStr program(u"scan 4");
    ASSERT_EQ(test->PADSetProgram(program.get()), S_OK);
    EXPECT_EQ(state_->program, u"scan 4");
    BSTR back = nullptr;
    ASSERT_EQ(test->PADGetProgram(&back), S_OK);
    EXPECT_EQ(kestrola::com::bstrView(back), u"scan 4");
    kestrola::com::SysFreeString(back);

    kestrola::com::VariantBool on;
    ASSERT_EQ(test->PADInitialize(1, 0), S_OK);
    ASSERT_EQ(test->PADIsInitialized(&on), S_OK);
    EXPECT_EQ(on.value, VARIANT_TRUE);
    state_->canStart = false;
    EXPECT_EQ(test->PADInitialize(1, 0), E_FAIL);
    ASSERT_EQ(test->PADIsInitialized(&on), S_OK);
    EXPECT_EQ(on.value, VARIANT_FALSE);
    // The component reports a failed initialisation.
    state_->sink->OnStatus(5);
    EXPECT_EQ(test->PADIsInitialized(&on), E_FAIL);
    EXPECT_EQ(on.value, VARIANT_FALSE);
}

}  // namespace
}  // namespace qvhardware_outside_testing
