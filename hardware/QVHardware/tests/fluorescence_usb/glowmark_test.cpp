#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>

#include "hardware/PortLink/communications.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "hardware/QVDeviceConfig/tests/not_implemented_kinds.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/QVHardware/tests/support/results_helpers.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/fluorescence/glowmark_persona.h"
#include "hardware/testing/scratch_settings.h"
#include "platform/com/class_registry.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace {

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using kestrola::hw::testing::Fx2LogEntry;
using kestrola::hw::testing::GlowmarkPersona;
using namespace QVSYSTEMLIBLib;
using Params = std::initializer_list<std::pair<qvParamId, Variant>>;

// A sample-changer component that knows only its largest position.
class FakeSampleChanger final
    : public kestrola::com::Object<qvhardware_testing::NoLateBinding<
          wizard_testing::NotImplementedDevice<IQVSampleChangerReqd>>> {
public:
    explicit FakeSampleChanger(int32_t largest) : largest_(largest) {}
    HRESULT GetIndexMaxPosition(int32_t* value, VARIANT) override {
        *value = largest_;
        return S_OK;
    }

private:
    int32_t largest_;
};

class GlowmarkTest : public kestrola::hw::testing::ScratchSettingsTest,
                     public qvhardware_testing::CommandLists {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        qvhardware_testing::RegisterDataAndResultsClasses();
        kestrola::os::installClockForTests(&clock_);
        board_ = usb_.addLibraryBoard(CQVGlowmarkUSB::kProductId, u"GM1234");
        persona_ = std::make_unique<GlowmarkPersona>(board_);
        kestrola::hw::installUsbBackend(usb_.backend());
        QVHeadlessErrorPrompt().ClearLog();
    }
    void TearDown() override {
        controller_.reset();
        port_.reset();
        persona_.reset();
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }
    template <class Controller = CQVGlowmarkUSB>
    Controller& connect() {
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        EXPECT_EQ(port_->Create(Variant(u"USB:,1028,")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        auto made = std::make_unique<Controller>(stream);
        Controller& controller = *made;
        controller_ = std::move(made);
        controller_->SetDeviceName("USB:,1028,");
        return controller;
    }
    HRESULT run(qvStdCmdSet cmd, Params params = {}) {
        freshLists(params);
        return qvhardware_testing::RunCommandPhases(*controller_, cmd, in_.get(), out_.get());
    }
    HRESULT init() {
        return run(qv_std_init, {{qv_pid_device_number, Variant(uint8_t(0))},
                                 {qv_pid_force_init, Variant(true)}});
    }
    // The detector of channel 0 with a converter between microseconds,
    // milliseconds and seconds: the acquisition times pass through it.
    void addTimedDetector() {
        timeConverter_ = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
        timeConverter_->sizes = {{qvuMicroseconds, 1.0}, {qvuMilliseconds, 1000.0}, {qvuSeconds, 1e6}};
        timedDetector_ =
            kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector, qvDevTypeSCD);
        timedDetector_->SetConverter(timeConverter_.get());
        ASSERT_EQ(controller_->AddControlledDevice(timedDetector_.get()), S_OK);
    }
    // Monochromator 0 in nanometres, its slits in micrometres through its converter.
    void addMonochromator() {
        monoConverter_ = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
        monoConverter_->sizes = {{qvuNanometers, 1.0}, {qvuMicrons, 1000.0}};
        monoConverter_->slitBaseUnits = qvuMicrons;
        mono_ = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassMono, qvDevTypeMono, 0, 0);
        mono_->SetDefaultUnit(qvutWavelength, qvuNanometers);
        mono_->SetConverter(monoConverter_.get());
        ASSERT_EQ(controller_->AddControlledDevice(mono_.get()), S_OK);
    }
    bool failed(const std::string& part) {
        for (const std::string& m : controller_->FailureMessages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    // A read of the board: its command, the request made to fail, its
    // parameters, the output it gives and its failure's message.
    struct BoardRead {
        qvStdCmdSet cmd;
        uint8_t group, index;
        Params params;
        qvParamId answer;
        const char* message;
    };
    // Each read answered gives its value; once its request fails it answers
    // 1 with its message and no value.
    void expectFailedReadsAnswerTheirFailure(std::span<const BoardRead> rows) {
        for (const BoardRead& row : rows) {
            SCOPED_TRACE(GetStdCommandName(row.cmd));
            EXPECT_EQ(run(row.cmd, row.params), S_OK);
            EXPECT_NE(output(row.answer).vt, VT_EMPTY);
            controller_->ClearRecords();
            persona_->Fail(row.group, row.index);
            EXPECT_EQ(run(row.cmd, row.params), 1);
            EXPECT_EQ(output(row.answer).vt, VT_EMPTY);
            EXPECT_TRUE(failed(row.message));
            persona_->Unfail(row.group, row.index);
        }
    }
    // A write of the board: its command, the request made to fail, its
    // parameters and its failure's message.
    struct BoardWrite {
        qvStdCmdSet cmd;
        uint8_t group, index;
        Params params;
        const char* message;
    };
    // Each write answered succeeds without its message; once its request
    // fails it answers 1 after its message.
    void expectFailedWritesAnswerTheirFailure(std::span<const BoardWrite> rows) {
        for (const BoardWrite& row : rows) {
            SCOPED_TRACE(GetStdCommandName(row.cmd));
            controller_->ClearRecords();
            EXPECT_EQ(run(row.cmd, row.params), S_OK);
            EXPECT_FALSE(failed(row.message));
            persona_->Fail(row.group, row.index);
            EXPECT_EQ(run(row.cmd, row.params), 1);
            EXPECT_TRUE(failed(row.message));
            persona_->Unfail(row.group, row.index);
        }
    }
    std::vector<Fx2LogEntry> requests(uint8_t request, uint16_t index) {
        return persona_->board().requests(request, index);
    }
    ComPtr<IQVResultsProvider> results() {
        ComPtr<IQVResultsProvider> r = qvhardware_testing::NewResultsObject();
        int32_t dims[1] = {1};
        r->MakeFakeResult(qvDFDouble, 1, 1, dims);
        return r;
    }
    // One sample of `channel` into `r`: the command's result.
    HRESULT getData(int32_t channel, IQVResultsProvider* r) {
        return run(qv_std_detector_get_data,
                   {{qv_pid_device_number, Variant(uint8_t(channel))},
                    {qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(r))}});
    }
    // Waits on the data thread's stores until `frames` frames are in; the
    // limit only catches a series that hangs.
    bool waitFrames(int32_t frames) {
        return controller_->AcqState()->WaitForReceived(frames, std::chrono::seconds(20));
    }

    kestrola::os::TestClock clock_;
    kestrola::hw::testing::FakeUsb usb_;
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> board_;
    std::unique_ptr<GlowmarkPersona> persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVGlowmarkUSB> controller_;
    ComPtr<qvhardware_testing::FakeConverter> timeConverter_;
    ComPtr<qvhardware_testing::FakeSystemDevice> timedDetector_;
    ComPtr<qvhardware_testing::FakeConverter> monoConverter_;
    ComPtr<qvhardware_testing::FakeSystemDevice> mono_;
};

// --- identity, error list and initialisation ---------------------------------------------------

// A reader takes the records out in pieces: the counts still include what
// a piece holds, each channel reads the whole series in order across
// pieces, and a clear leaves nothing of an old piece for the next series.
TEST(GlowmarkQueues, ChannelsReadTheirSeriesAcrossPiecesAndAClearEmptiesThem) {
    CQVGlowmarkAcqState state;
    const auto store = [&](uint32_t first, uint32_t n) {
        state.SetTransferCount(n);
        state.SetTotalFrames(int32_t(n));
        state.MarkStarted();
        uint8_t* buffer = state.TransferBuffer();
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = first + i;
            uint8_t* record = buffer + i * kGlowmarkRecordBytes;
            std::memset(record, 0, kGlowmarkRecordBytes);
            for (int32_t c = 0; c < 3; ++c) std::memcpy(record + 4 * c, &v, 4);
        }
        state.StoreRecords(n * uint32_t(kGlowmarkRecordBytes));
    };
    store(0, 600);
    CQVGlowmarkSample sample;
    for (uint32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(state.PopSample(0, &sample), 0);
        ASSERT_EQ(sample.value, i);
    }
    EXPECT_EQ(state.QueuedValues(0), 300u);
    EXPECT_EQ(state.QueuedValues(1), 600u);
    ASSERT_EQ(state.PopSample(1, &sample), 0);
    EXPECT_EQ(sample.value, 0u);
    for (uint32_t i = 300; i < 600; ++i) {
        ASSERT_EQ(state.PopSample(0, &sample), 0);
        ASSERT_EQ(sample.value, i);
    }
    EXPECT_EQ(state.PopSample(0, &sample), 1);
    EXPECT_FALSE(state.HasData(0));
    EXPECT_TRUE(state.HasData(2));
    // Channel 1 holds a piece; the clear drops it with the rest.
    state.ClearQueues();
    EXPECT_EQ(state.QueuedValues(1), 0u);
    EXPECT_EQ(state.PopSample(1, &sample), 1);
    store(1000, 5);
    for (int32_t c = 0; c < 3; ++c) {
        ASSERT_EQ(state.PopSample(c, &sample), 0) << c;
        EXPECT_EQ(sample.value, 1000u) << c;
    }
}

// A wait for frames is woken by the store that brings them in from another
// thread; a wait for more frames than the series holds, or one left when
// the data thread ends, answers false as soon as that is known, so a test
// awaiting frames that never come fails instead of passing.
TEST(GlowmarkQueues, AWaitForFramesEndsWithTheStoreOrWhenTheyCanNoLongerCome) {
    constexpr auto kHang = std::chrono::seconds(20);  // catches a hang only
    CQVGlowmarkAcqState state;
    state.SetTransferCount(4);
    state.SetTotalFrames(6);
    state.MarkStarted();
    std::memset(state.TransferBuffer(), 0, state.TransferBytes());
    std::thread data([&] {
        state.StoreRecords(4 * uint32_t(kGlowmarkRecordBytes));
        state.StoreRecords(4 * uint32_t(kGlowmarkRecordBytes));
    });
    EXPECT_TRUE(state.WaitForReceived(6, kHang));
    data.join();
    EXPECT_EQ(state.GetReceived(), 6);
    EXPECT_FALSE(state.WaitForReceived(7, kHang)) << "the series is complete at 6";

    state.MarkStarted();
    EXPECT_EQ(state.GetReceived(), 0);
    EXPECT_FALSE(state.WaitForReceived(1, std::chrono::milliseconds(0))) << "nothing stored yet";
    std::thread end([&] { state.SignalTerminate(); });
    EXPECT_FALSE(state.WaitForReceived(1, kHang));
    end.join();
}

// The frames of a time-based series: whole intervals of the total time and
// the first frame; a total time that is no number or past the integers
// gives a defined count.
TEST(GlowmarkQueues, TheFramesOfATotalTimeCountItsIntervalsAndTheStart) {
    const struct {
        double total;
        uint32_t interval;
        int32_t frames;
    } cases[] = {{1000000.0, 100000, 11},
                 {0.0, 100000, 0},
                 {50000.0, 100000, 0},
                 {1e300, 1, INT32_MAX},
                 {std::nan(""), 100000, 0},
                 {-1e300, 1, -2147483646}};
    for (const auto& c : cases) {
        CQVGlowmarkAcqState state;
        ASSERT_TRUE(state.SetTotalTime(0, c.total));
        state.SetInterval(c.interval);
        EXPECT_EQ(state.FramesFromTotalTime(), c.frames) << c.total;
    }
}

// What one transfer stores: whole records among the bytes read, never more
// than the frames still expected, nothing while aborting or for an empty
// read; an overflow record ends the series with zero frames.
TEST(GlowmarkQueues, ATransferStoresWholeRecordsUpToTheFramesExpected) {
    const struct {
        const char* what;
        int32_t total;
        uint32_t transfer, bytes;
        bool aborting;
        int32_t overflowAt;
        std::vector<uint32_t> values;  // channel 0 after the first transfer, in order
        int32_t received;              // after a second, equal transfer
    } cases[] = {
        {"three of eight", 3, 8, 8 * 16, false, -1, {0, 1, 2}, 3},
        {"a short read", 5, 8, 2 * 16 + 8, false, -1, {0, 1}, 4},
        {"more bytes than the buffer", 9, 2, 1000, false, -1, {0, 1}, 4},
        {"aborting", 5, 8, 8 * 16, true, -1, {}, 0},
        {"nothing read", 5, 8, 0, false, -1, {}, 0},
        {"overflow in the second", 5, 8, 8 * 16, false, 1, {0, 1, 0, 0, 0}, 5},
    };
    for (const auto& c : cases) {
        CQVGlowmarkAcqState state;
        state.SetTransferCount(c.transfer);
        state.SetTotalFrames(c.total);
        state.MarkStarted();
        state.SetAborting(c.aborting);
        uint8_t* buffer = state.TransferBuffer();
        for (uint32_t i = 0; i < c.transfer; ++i) {
            uint8_t* record = buffer + i * kGlowmarkRecordBytes;
            std::memset(record, 0, kGlowmarkRecordBytes);
            std::memcpy(record, &i, 4);
            record[13] = 0x01;
            if (int32_t(i) == c.overflowAt) record[12] = 0x20;
        }
        EXPECT_EQ(state.StoreRecords(c.bytes), c.overflowAt >= 0) << c.what;
        EXPECT_EQ(state.QueuedValues(0), c.values.size()) << c.what;
        std::vector<uint32_t> values;
        CQVGlowmarkSample sample;
        while (state.PopSample(0, &sample) == 0) values.push_back(sample.value);
        EXPECT_EQ(values, c.values) << c.what;
        state.StoreRecords(c.bytes);
        EXPECT_EQ(state.GetReceived(), c.received) << c.what;
    }
}

// The range byte of each channel: gain in bits 0-3 held to 10 for channels
// 0 and 1, bits 0-1 with 3 read as 2 for channel 2, bit 7 over range; the
// phosphorescence form gives channel 0 the gain 0.
TEST(GlowmarkQueues, RangeBytesGiveEachChannelsGainAndThePhosphorescenceFormZeroesChannelZero) {
    const struct {
        uint8_t ranges[3];
        int32_t gains[3];
        bool over[3];
    } cases[] = {
        {{0x8F, 0x8F, 0x83}, {10, 10, 2}, {true, true, true}},
        {{0x05, 0x0C, 0x01}, {5, 10, 1}, {false, false, false}},
        {{0x0A, 0x80, 0x7E}, {10, 0, 2}, {false, true, false}},
    };
    for (const auto& c : cases) {
        for (const bool phosphorescence : {false, true}) {
            CQVGlowmarkAcqState state;
            state.SetTransferCount(1);
            state.SetTotalFrames(1);
            state.MarkStarted();
            uint8_t* record = state.TransferBuffer();
            std::memset(record, 0, kGlowmarkRecordBytes);
            std::memcpy(record + 13, c.ranges, 3);
            state.StoreRecords(uint32_t(kGlowmarkRecordBytes));
            for (int32_t ch = 0; ch < 3; ++ch) {
                CQVGlowmarkSample sample;
                ASSERT_EQ(state.PopSample(ch, &sample, phosphorescence), 0);
                EXPECT_EQ(sample.gain, phosphorescence && ch == 0 ? 0 : c.gains[ch])
                    << "range " << int(c.ranges[ch]) << " channel " << ch << " phos " << phosphorescence;
                EXPECT_EQ(sample.overRange, c.over[ch]) << "range " << int(c.ranges[ch]);
            }
        }
    }
}

// A long time-based series in transfers of 32, read by the three channels at
// their own pace: every channel gets every record in order with its own
// value, range and the frame status (records dropped from the front once all
// channels took them, the rest kept), and the series is drained only with
// the last sample of the last channel.
TEST(GlowmarkQueues, ALongSeriesReadAtDifferentPacesKeepsEveryRecordAndDrainsAtTheEnd) {
    CQVGlowmarkAcqState state;
    constexpr uint32_t frames = 10000, transfer = 32;
    state.SetTransferCount(transfer);
    state.SetTotalFrames(int32_t(frames));
    state.SetTimeBased(true);
    state.MarkStarted();
    ASSERT_TRUE(state.GetRunning());
    uint32_t next = 0;
    const auto feed = [&](uint32_t upTo) {
        for (; next < upTo; next += transfer) {
            uint8_t* buffer = state.TransferBuffer();
            for (uint32_t i = 0; i < transfer; ++i) {
                const uint32_t v = next + i;
                uint8_t* record = buffer + i * kGlowmarkRecordBytes;
                for (uint32_t c = 0; c < 3; ++c) {
                    const uint32_t value = v * 4 + c;
                    std::memcpy(record + 4 * c, &value, 4);
                }
                record[12] = uint8_t(v & 0x80);             // the hardware trigger now and then
                record[13] = uint8_t(v % 11);               // channel 0's gain
                record[14] = uint8_t(0x80 | (v % 7));       // channel 1 over range
                record[15] = uint8_t(v % 4);                // channel 2's gain, 3 read as 2
            }
            ASSERT_FALSE(state.StoreRecords(transfer * uint32_t(kGlowmarkRecordBytes)));
        }
    };
    uint32_t read[3] = {0, 0, 0};
    const auto pop = [&](int32_t c, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            CQVGlowmarkSample sample;
            ASSERT_EQ(state.PopSample(c, &sample), 0) << "channel " << c << " sample " << read[c];
            const uint32_t v = read[c]++;
            ASSERT_EQ(sample.value, v * 4 + uint32_t(c)) << "channel " << c;
            ASSERT_EQ(sample.status, uint8_t(v & 0x80)) << "channel " << c << " sample " << v;
            const int32_t gains[3] = {int32_t(v % 11 > 10 ? 10 : v % 11), int32_t(v % 7),
                                      int32_t(v % 4 == 3 ? 2 : v % 4)};
            ASSERT_EQ(sample.gain, gains[c]) << "channel " << c << " sample " << v;
            ASSERT_EQ(sample.overRange, c == 1) << "channel " << c;
        }
    };
    feed(6400);
    pop(0, 6400);
    pop(1, 5000);
    pop(2, 4500);
    feed(frames);
    pop(1, frames - 5000);
    pop(0, frames - 6400);
    EXPECT_TRUE(state.GetRunning()) << "channel 2 still holds its records";
    pop(2, frames - 4500 - 1);
    EXPECT_TRUE(state.GetRunning());
    pop(2, 1);
    EXPECT_FALSE(state.GetRunning()) << "drained with the last sample";
    for (int32_t c = 0; c < 3; ++c) {
        CQVGlowmarkSample sample;
        EXPECT_EQ(state.PopSample(c, &sample), 1) << c;
        EXPECT_EQ(state.QueuedValues(c), 0u) << c;
    }
}

// A time-based series whose total time is shorter than one interval asks
// for no frame: it is complete at once, and the first read of a channel
// (which finds nothing) ends it, so that the next start is not refused.
TEST(GlowmarkQueues, ASeriesOfNoFrameEndsAtTheFirstRead) {
    CQVGlowmarkAcqState state;
    state.SetTransferCount(8);
    ASSERT_TRUE(state.SetTotalTime(0, 50000.0));
    state.SetInterval(100000);
    state.SetTotalFrames(state.FramesFromTotalTime());
    ASSERT_EQ(state.GetTotalFrames(), 0);
    state.SetTimeBased(true);
    state.MarkStarted();
    ASSERT_TRUE(state.GetRunning());
    std::memset(state.TransferBuffer(), 0, state.TransferBytes());
    EXPECT_FALSE(state.StoreRecords(uint32_t(state.TransferBytes())));
    EXPECT_EQ(state.GetReceived(), 0);
    CQVGlowmarkSample sample;
    EXPECT_EQ(state.PopSample(1, &sample), 1);
    EXPECT_FALSE(state.GetRunning());
}

TEST(GlowmarkIdentity, TheFirmwareVersionStartsAtTheFirstDigitAndAStringWithoutOneKeepsItsValue) {
    struct Case {
        const char16_t* product;
        bool found;
        double version;
    } cases[] = {
        {u"Glowmark 3.2 Plus", true, 3.2},
        {u"Glowmark USB 10.15", true, 10.15},
        {u"Glowmark", false, 0},
        {u"", false, 0},
    };
    for (const Case& c : cases) {
        double version = -1;
        EXPECT_EQ(CQVGlowmarkUSB::ParseFirmwareVersion(c.product, &version), c.found);
        if (c.found) EXPECT_DOUBLE_EQ(version, c.version);
        else EXPECT_EQ(version, -1);
    }
}

TEST(GlowmarkIdentity, AGainListStopsAtANegativeTokenARepeatOrItsEnd) {
    std::vector<uint8_t> list = {1, 0, 10, 0, 0, 0, 'L', 'o', 0, 2, 0, 100, 0, 0, 0, 'H', 'i', 0,
                                 1, 0, 5, 0, 0, 0, 'X', 0};
    std::map<int16_t, std::u16string> names;
    std::map<int16_t, double> values;
    CQVGlowmarkUSB::ParseGainList(list.data(), list.size(), &names, &values);
    EXPECT_EQ(names, (std::map<int16_t, std::u16string>{{1, u"Lo"}, {2, u"Hi"}}));
    EXPECT_EQ(values[2], 100.0);
    names.clear();
    values.clear();
    const uint8_t none[] = {0xFF, 0xFF, 1, 0, 0, 0, 'A', 0};
    CQVGlowmarkUSB::ParseGainList(none, sizeof none, &names, &values);
    EXPECT_TRUE(names.empty());
    // A name running off the buffer is not taken.
    const uint8_t cut[] = {3, 0, 1, 0, 0, 0, 'A', 'B'};
    CQVGlowmarkUSB::ParseGainList(cut, sizeof cut, &names, &values);
    EXPECT_TRUE(names.empty());
}

TEST_F(GlowmarkTest, TheErrorListIsDecodedByCountAndHeader) {
    auto& glowmark = connect();
    struct Case {
        std::vector<uint8_t> list;
        int32_t count;
        std::string expected;
    };
    std::vector<uint8_t> full = {0xAA, 31};
    for (int i = 0; i < 31; ++i) full.insert(full.end(), {uint8_t(i == 0 ? 99 : 39), uint8_t(i)});
    const Case cases[] = {
        {full, 31, "Dev 0: Unknown Error Code - 0x63.\n"},
        {{0xAA, 32}, 32, "Error count (0x20) exceeds maximum error count (0x1F).\n"},
        {{0x55, 1, 1, 0}, 1, "Expected 0xAA, Received 0x55."},
        {{0xAA, 0}, 0, "No Errors have occurred.\n"},
        {{0xAA, 2, 30, 1, 9, 2}, 2, "Dev 2: Slit failed to detect Home position.\n"},
    };
    for (const Case& c : cases) {
        persona_->SetErrorList(c.list);
        int32_t count = -1;
        const std::string text = glowmark.DecodeErrorList(&count);
        EXPECT_EQ(count, c.count);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    EXPECT_TRUE(glowmark.HomeFailure());
}

TEST_F(GlowmarkTest, InitialisationRunsTheSequenceAndReadsTheIdentity) {
    auto& glowmark = connect();
    // The port's pass-through calls keep a bounded time-out.
    Variant timeout;
    ASSERT_EQ(port_->get_TimeOut(timeout.put()), S_OK);
    EXPECT_EQ(timeout.ulVal, uint32_t(CQVGlowmarkUSB::kPortTimeoutMs));
    persona_->SetSourceMode(8);
    ASSERT_EQ(init(), S_OK);
    EXPECT_TRUE(glowmark.DataThreadRunning());
    EXPECT_TRUE(glowmark.PlusModel());
    EXPECT_EQ(glowmark.ProductString(), u"Glowmark 3.2 Plus");
    EXPECT_DOUBLE_EQ(glowmark.GetFirmwareVersion(), 3.2);
    EXPECT_EQ(glowmark.GetConnectStatus(), 2);
    // The order of the instrument's own initialisation.
    std::vector<uint16_t> system;
    for (const Fx2LogEntry& e : persona_->board().requests())
        if (e.request == 0xB1 && (system.empty() || system.back() != e.index)) system.push_back(e.index);
    EXPECT_EQ(system, (std::vector<uint16_t>{0x81, 0x84, 0x80, 0x82}));
    // A host other than the one numbering its sources 7-9 gets mode 2 for 8.
    EXPECT_EQ(persona_->SourceMode(), 2);
    // Already initialised, not forced: no new start.
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_init, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    EXPECT_TRUE(requests(0xB1, 0x80).empty());
    EXPECT_EQ(glowmark.GetConnectStatus(), 3);
    // A force given as a C-style 1 (or a VARIANT_TRUE of another type) runs it again.
    for (const Variant& force : {Variant(int32_t(1)), Variant(int16_t(-1))}) {
        persona_->board().clearLog();
        ASSERT_EQ(run(qv_std_init, {{qv_pid_device_number, Variant(uint8_t(0))},
                                    {qv_pid_force_init, force}}),
                  S_OK);
        EXPECT_FALSE(requests(0xB1, 0x80).empty()) << force.vt;
        EXPECT_EQ(glowmark.GetConnectStatus(), 2);
    }
    ASSERT_EQ(run(qv_std_device_get_serial_number), S_OK);
    std::u16string serial;
    output(qv_pid_parameter_value).toText(&serial);
    EXPECT_EQ(serial, u"GM1234");
}

// A controller whose first data thread the system refuses.
class ThreadRefusingGlowmark final : public CQVGlowmarkUSB {
public:
    using CQVGlowmarkUSB::CQVGlowmarkUSB;
    int refusals = 1;

protected:
    void LaunchDataThread(std::function<void()> body) override {
        if (refusals > 0) {
            --refusals;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        CQVGlowmarkUSB::LaunchDataThread(std::move(body));
    }
};

// A data thread the system refuses fails the initialisation with its
// message and leaves no acquisition state, so the next initialisation
// starts the thread.
TEST_F(GlowmarkTest, ARefusedDataThreadFailsTheInitialisationAndTheNextOneStartsIt) {
    auto& glowmark = connect<ThreadRefusingGlowmark>();
    EXPECT_EQ(init(), HRESULT(1));
    EXPECT_TRUE(failed("Failed to Initialization and Start Data Acquisition Thread"));
    EXPECT_FALSE(glowmark.DataThreadRunning());
    EXPECT_EQ(glowmark.AcqState(), nullptr);
    ASSERT_EQ(init(), S_OK);
    EXPECT_TRUE(glowmark.DataThreadRunning());
    EXPECT_NE(glowmark.AcqState(), nullptr);
}

// The initialisation hands the controller's serial number to the calling
// component: stored and saved where the component holds another (or none),
// left alone where it already holds the same text.
TEST_F(GlowmarkTest, InitialisationStoresTheSerialNumberInTheComponentOnlyWhereItDiffers) {
    auto& glowmark = connect();
    glowmark.SetSerialNumber(u"GM1234");
    const struct {
        const char16_t* held;  // nullptr: the component answers none
        bool saved;
    } cases[] = {{nullptr, true}, {u"GM0001", true}, {u"GM1234", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held ? "held" : "none");
        auto component = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector,
                                                                                       qvDevTypeSCD);
        if (c.held) component->config[qvDevConfigSerialNum] = Variant(std::u16string(c.held));
        ASSERT_EQ(run(qv_std_init, {{qv_pid_device_number, Variant(uint8_t(0))},
                                    {qv_pid_force_init, Variant(true)},
                                    {qv_pid_component_interface_ptr,
                                     Variant(static_cast<kestrola::com::IDispatch*>(component.get()))}}),
                  S_OK);
        EXPECT_EQ(component->saves, c.saved ? 1 : 0);
        EXPECT_EQ(component->storedSerial, c.saved ? u"GM1234" : u"");
    }
}

TEST_F(GlowmarkTest, LoggedInitialisationErrorsAreShownAndFailTheInitialisation) {
    connect();
    persona_->SetErrorList({0xAA, 2, 30, 0, 35, 0});
    EXPECT_EQ(init(), E_FAIL);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, u"Initialization Errors");
    EXPECT_NE(asked[0].text.find(u"Dev 0: The 24V supply is too low."), std::u16string::npos);
    // Only the sample changer's home failure: nothing shown, the sequence goes on.
    QVHeadlessErrorPrompt().ClearLog();
    persona_->SetErrorList({0xAA, 1, 30, 0});
    persona_->SetBusyPolls(1);
    EXPECT_EQ(init(), S_OK);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
}

// A step of the initialisation whose request fails is reported under its
// text; the status and start requests and the busy poll end the command
// with a failure (nothing after them is sent), as does a start the
// instrument does not take; a log that cannot be cleared does not.
TEST_F(GlowmarkTest, AFailedInitialisationRequestIsReportedAndEndsOnlyItsOwnSteps) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const struct {
        uint8_t index;
        const char* message;
        bool succeeds;
        uint16_t lastSent;  // the last 0xB1 request of the command
    } kCases[] = {
        {0x81, "Command Failed: System Get Initialization Status", false, 0x81},
        {0x80, "Command Failed: System Start Initialization", false, 0x80},
        {0x82, "Command Failed: System Get Initialization Busy", false, 0x82},
        {0x84, "Command Failed: Clear Initialization Error Log", true, 0x82},
        {0, "Command Failed: System Start Initialization", false, 0x80},  // the start refused
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        persona_->board().clearLog();
        controller_->ClearRecords();
        persona_->SetBusyPolls(1);
        if (c.index)
            persona_->Fail(0xB1, c.index);
        else
            persona_->SetStartAnswer(0);
        const HRESULT hr = init();
        persona_->Unfail(0xB1, c.index);
        persona_->SetStartAnswer(1);
        EXPECT_EQ(hr == S_OK, c.succeeds) << std::hex << hr;
        // A start the instrument did not take fails, although its request succeeded.
        if (c.index == 0) {
            EXPECT_EQ(hr, E_FAIL);
        }
        EXPECT_TRUE(failed(c.message));
        std::vector<uint16_t> system;
        for (const Fx2LogEntry& e : persona_->board().requests())
            if (e.request == 0xB1 && (system.empty() || system.back() != e.index))
                system.push_back(e.index);
        ASSERT_FALSE(system.empty());
        EXPECT_EQ(system.back(), c.lastSent) << ::testing::PrintToString(system);
        // The firmware's product string is read again only by a finished initialisation.
        EXPECT_EQ(!requests(0xBA, 0x1A).empty(), c.succeeds);
    }
}

// Each configured polarizer the instrument does not report present is named
// in one "Polarizer Hardware Detection Error" box; the initialisation still
// succeeds. A polarizer that is not configured is not asked for.
TEST_F(GlowmarkTest, TheInitialisationNamesTheConfiguredPolarizersTheInstrumentLacks) {
    connect();
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    const struct {
        std::vector<int32_t> configured;
        uint8_t present0, present1;
        const char16_t* text;  // nullptr: no box
    } kCases[] = {
        {{0, 1}, 1, 1, nullptr},
        {{0, 1}, 0, 1, u"Excitation Polarizer was not detected in instrument.\n"},
        {{0, 1},
         0,
         2,
         u"Excitation Polarizer was not detected in instrument.\n"
         u"Emission Polarizer was not detected in instrument.\n"},
        {{1}, 0, 0, u"Emission Polarizer was not detected in instrument.\n"},
    };
    std::vector<ComPtr<qvhardware_testing::FakeSystemDevice>> added;
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.configured));
        for (const auto& device : added) controller_->RemoveControlledDevice(device.get());
        added.clear();
        for (int32_t channel : c.configured) {
            auto polarizer = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
                qvDevClassAccessory, qvDevTypePolarizer, channel, channel);
            polarizer->SetConverter(converter.get());
            ASSERT_EQ(controller_->AddControlledDevice(polarizer.get()), S_OK);
            added.push_back(polarizer);
        }
        persona_->SetPresent(0xB4, 0, c.present0);
        persona_->SetPresent(0xB4, 1, c.present1);
        persona_->SetBusyPolls(1);
        persona_->board().clearLog();
        QVHeadlessErrorPrompt().ClearLog();
        EXPECT_EQ(init(), S_OK);
        const auto asked = QVHeadlessErrorPrompt().Asked();
        if (!c.text) {
            EXPECT_TRUE(asked.empty());
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].caption, u"Polarizer Hardware Detection Error");
            EXPECT_EQ(asked[0].text, c.text);
        }
        std::vector<uint16_t> asks;
        for (const Fx2LogEntry& e : requests(0xB4, 0x0B)) asks.push_back(e.value);
        std::vector<uint16_t> expected(c.configured.begin(), c.configured.end());
        EXPECT_EQ(asks, expected);
    }
}

TEST_F(GlowmarkTest, TheSampleChangersOwnInitialisationClearsTheLogAndReportsItsErrors) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const Params changer = {{qv_pid_device_number, Variant(uint8_t(0))}};
    // Just after the system's initialisation: nothing is sent.
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_init_samplechanger, changer), S_OK);
    EXPECT_TRUE(requests(0xB8, 0x80).empty());
    // Its own run: the instrument's log is cleared before the start ...
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_init_samplechanger, changer), S_OK);
    std::vector<std::pair<uint8_t, uint16_t>> order;
    for (const Fx2LogEntry& e : persona_->board().requests())
        if ((e.request == 0xB1 && e.index == 0x84) || (e.request == 0xB8 && e.index == 0x80))
            order.push_back({e.request, e.index});
    EXPECT_EQ(order, (std::vector<std::pair<uint8_t, uint16_t>>{{0xB1, 0x84}, {0xB8, 0x80}}));
    // ... and the errors it logged are reported in the failure.
    persona_->SetErrorList({0xAA, 1, 35, 0});
    persona_->SetAccessoryInitDone(0xB8, 0x10);
    EXPECT_EQ(run(qv_std_init_samplechanger, changer), E_FAIL);
    EXPECT_TRUE(failed("Dev 0: The 24V supply is too low."));
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty()) << "no home failure, no box";
    // A run of its own whose log holds the changer's home failure fails and
    // says so in the changer's box (the decoded text has no line for it).
    persona_->SetErrorList({0xAA, 1, 30, 0});
    EXPECT_EQ(run(qv_std_init_samplechanger, changer), E_FAIL);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Sample Changer failed to detect Home position.");
    EXPECT_EQ(asked[0].caption, u"Sample Changer Initialization Error");
}

TEST_F(GlowmarkTest, TriggerLinesAreBuiltWithPlaceholdersWhereReadsFailOrListsAreEmpty) {
    connect();
    persona_->SetList(0x28, 0, {3, 0, 5, 0, 0xFF, 0xFF});
    persona_->Fail(0xBA, 0x29);  // no line names
    persona_->SetList(0x2A, 3, {1, 0, 0xFF, 0xFF});
    persona_->SetList(0x2B, 1, {'R', 'i', 's', 'e', 0});
    persona_->Fail(0xBA, 0x2C);  // no signal lists
    ASSERT_EQ(init(), S_OK);
    EXPECT_TRUE(failed("Command Failed: Get Trigger Token String"));
    EXPECT_TRUE(failed("Command Failed: Get Trigger Signal Token List"));
    auto answer = [&](qvStdCmdSet cmd, qvParamId token, qvParamId name) {
        EXPECT_EQ(run(cmd), S_OK);
        std::u16string text;
        output(name).toText(&text);
        return std::make_pair(output(token).lVal, text);
    };
    using A = std::pair<int32_t, std::u16string>;
    const qvParamId line = qv_pid_trig_address_token, lineName = qv_pid_trig_address_string;
    const qvParamId event = qv_pid_trig_event_token, eventName = qv_pid_trig_event_string;
    const qvParamId signal = qv_pid_trig_signal_token, signalName = qv_pid_trig_signal_string;
    // Line 3: its name unread, its event read, the event's signals unread
    // (the placeholder signal belongs to event -1, which this line lacks).
    EXPECT_EQ(answer(qv_std_get_first_supported_input_trigger, line, lineName), A(3, u"Undefined"));
    EXPECT_EQ(answer(qv_std_get_first_supported_input_trigger_event, event, eventName), A(1, u"Rise"));
    EXPECT_EQ(answer(qv_std_get_first_supported_input_trigger_signal, signal, signalName),
              A(-1, u"No Trigger Signal"));
    // Line 5: no events.
    EXPECT_EQ(answer(qv_std_get_next_supported_input_trigger, line, lineName), A(5, u"Undefined"));
    EXPECT_EQ(answer(qv_std_get_first_supported_input_trigger_event, event, eventName),
              A(-1, u"Undefined"));
    EXPECT_EQ(answer(qv_std_get_first_supported_input_trigger_signal, signal, signalName),
              A(-1, u"Undefined"));
    // An output list that ends at once: no output line.
    EXPECT_EQ(answer(qv_std_get_first_supported_output_trigger, line, lineName).first, -1);
}

// Line, event and signal names are the instrument's 8-bit text, read as
// the narrow texts of the system are (the dash is 0x96).
TEST_F(GlowmarkTest, TriggerNamesAreReadAsNarrowText) {
    connect();
    persona_->SetList(0x28, 0, {3, 0, 0xFF, 0xFF});
    persona_->SetList(0x29, 3, {'T', 'T', 'L', 0x96, 'A', 0});
    persona_->SetList(0x2A, 3, {1, 0, 0xFF, 0xFF});
    persona_->SetList(0x2B, 1, {'R', 'i', 's', 'e', 0x80, 0});
    persona_->SetList(0x2C, 1, {2, 0, 0xFF, 0xFF});
    persona_->SetList(0x2D, 2, {0xB5, 's', 0});
    ASSERT_EQ(init(), S_OK);
    const struct {
        qvStdCmdSet cmd;
        qvParamId name;
        std::u16string text;
    } cases[] = {{qv_std_get_first_supported_input_trigger, qv_pid_trig_address_string, u"TTL\u2013A"},
                 {qv_std_get_first_supported_input_trigger_event, qv_pid_trig_event_string, u"Rise\u20AC"},
                 {qv_std_get_first_supported_input_trigger_signal, qv_pid_trig_signal_string, u"\u00B5s"}};
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.cmd), S_OK);
        std::u16string text;
        output(c.name).toText(&text);
        EXPECT_EQ(text, c.text);
    }
}

// Each trigger command is one request of the acquisition group: the line,
// event and signal tokens as three little-endian words, or nothing for the
// "all" forms; a failed request is the command's answer.
TEST_F(GlowmarkTest, TriggerCommandsSendTheirTokensWithTheirRequest) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const Params tokens = {{qv_pid_trig_address_token, Variant(int32_t(0x0102))},
                           {qv_pid_trig_event_token, Variant(int32_t(7))},
                           {qv_pid_trig_signal_token, Variant(int32_t(0xFFFF))}};
    const std::vector<uint8_t> six = {0x02, 0x01, 7, 0, 0xFF, 0xFF};
    const struct {
        qvStdCmdSet cmd;
        uint16_t index, value;
        bool withTokens;
    } cases[] = {{qv_std_enable_input_trigger, 0x2E, 1, true},
                 {qv_std_disable_input_trigger, 0x2E, 0, true},
                 {qv_std_disable_all_input_triggers, 0x15, 0, false},
                 {qv_std_enable_output_trigger, 0x36, 1, true},
                 {qv_std_disable_output_trigger, 0x36, 0, true},
                 {qv_std_disable_all_output_triggers, 0x16, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(GetStdCommandName(c.cmd));
        persona_->board().clearLog();
        controller_->ClearRecords();
        EXPECT_EQ(run(c.cmd, tokens), S_OK);
        const auto sent = requests(0xBA, c.index);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].direction, 0);
        EXPECT_EQ(sent[0].value, c.value);
        if (c.withTokens) {
            EXPECT_EQ(sent[0].data, six);
        }
        persona_->Fail(0xBA, uint8_t(c.index));
        EXPECT_EQ(run(c.cmd, tokens), 1);
        EXPECT_TRUE(controller_->FailureMessages().empty());
        persona_->Unfail(0xBA, uint8_t(c.index));
    }
}

// The output lines' reads are reported under their own " (Output)" steps,
// and a failed event name leaves that event "Undefined" with its signals read.
TEST_F(GlowmarkTest, OutputTriggerReadsReportUnderTheirOutputSteps) {
    connect();
    persona_->SetList(0x28, 0, {0xFF, 0xFF});
    persona_->SetList(0x30, 0, {4, 0, 0xFF, 0xFF});
    persona_->SetList(0x31, 4, {'O', 'u', 't', 0});
    persona_->SetList(0x32, 4, {2, 0, 0xFF, 0xFF});
    persona_->Fail(0xBA, 0x33);
    persona_->SetList(0x34, 2, {6, 0, 0xFF, 0xFF});
    persona_->SetList(0x35, 6, {'T', 'T', 'L', 0});
    ASSERT_EQ(init(), S_OK);
    const auto messages = controller_->FailureMessages();
    const auto functions = controller_->FailureFunctions();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Command Failed: Get Event Token String");
    EXPECT_EQ(functions[0], "CQVGlowmarkUSB::BuildEventList (Output)");
    EXPECT_EQ(run(qv_std_get_first_supported_input_trigger), S_OK);
    EXPECT_EQ(output(qv_pid_trig_address_token).lVal, -1);
    auto text = [&](qvParamId id) {
        std::u16string t;
        output(id).toText(&t);
        return t;
    };
    ASSERT_EQ(run(qv_std_get_first_supported_output_trigger), S_OK);
    EXPECT_EQ(output(qv_pid_trig_address_token).lVal, 4);
    EXPECT_EQ(text(qv_pid_trig_address_string), u"Out");
    ASSERT_EQ(run(qv_std_get_first_supported_output_trigger_event), S_OK);
    EXPECT_EQ(output(qv_pid_trig_event_token).lVal, 2);
    EXPECT_EQ(text(qv_pid_trig_event_string), u"Undefined");
    ASSERT_EQ(run(qv_std_get_first_supported_output_trigger_signal), S_OK);
    EXPECT_EQ(output(qv_pid_trig_signal_token).lVal, 6);
    EXPECT_EQ(text(qv_pid_trig_signal_string), u"TTL");
}

// A failed line list builds no line of that kind and the other kind is
// still built; a failed event list leaves its line with the placeholder
// event and signal.
TEST_F(GlowmarkTest, FailedTriggerListReadsLeaveTheOtherLinesBuilt) {
    connect();
    persona_->Fail(0xBA, 0x28);
    persona_->SetList(0x30, 0, {4, 0, 0xFF, 0xFF});
    persona_->SetList(0x31, 4, {'O', 'u', 't', 0});
    persona_->Fail(0xBA, 0x32);
    ASSERT_EQ(init(), S_OK);
    const auto messages = controller_->FailureMessages();
    const auto functions = controller_->FailureFunctions();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Command Failed: Get Trigger Token List");
    EXPECT_EQ(functions[0], "CQVGlowmarkUSB::BuildTriggerList (Input)");
    EXPECT_EQ(messages[1], "Command Failed: Get Trigger Event Token List");
    EXPECT_EQ(functions[1], "CQVGlowmarkUSB::BuildEventList (Output)");
    auto text = [&](qvParamId id) {
        std::u16string t;
        output(id).toText(&t);
        return t;
    };
    ASSERT_EQ(run(qv_std_get_first_supported_input_trigger), S_OK);
    EXPECT_EQ(output(qv_pid_trig_address_token).lVal, -1);
    ASSERT_EQ(run(qv_std_get_first_supported_output_trigger), S_OK);
    EXPECT_EQ(output(qv_pid_trig_address_token).lVal, 4);
    EXPECT_EQ(text(qv_pid_trig_address_string), u"Out");
    ASSERT_EQ(run(qv_std_get_first_supported_output_trigger_event), S_OK);
    EXPECT_EQ(output(qv_pid_trig_event_token).lVal, -1);
    EXPECT_EQ(text(qv_pid_trig_event_string), u"Undefined");
    ASSERT_EQ(run(qv_std_get_first_supported_output_trigger_signal), S_OK);
    EXPECT_EQ(output(qv_pid_trig_signal_token).lVal, -1);
    EXPECT_EQ(text(qv_pid_trig_signal_string), u"Undefined");
}

TEST_F(GlowmarkTest, ABoardThatNeverEndsItsInitialisationTimesOut) {
    auto& glowmark = connect();
    glowmark.SetWaitLimits(std::chrono::seconds(30), std::chrono::seconds(5));
    persona_->SetBusyPolls(-1);
    const auto before = clock_.elapsed();
    EXPECT_EQ(init(), kQVWaitTimedOut);
    EXPECT_TRUE(failed("Command Failed: System Get Initialization Busy - Time Out"));
    // The polls paused on the clock up to the limit.
    EXPECT_GE(clock_.elapsed() - before, std::chrono::seconds(30));
}

// The error record of a controller, read through a derived class's member
// pointer (the record is the base's protected member).
struct ErrorRecordAccess : CQVGlowmarkUSB {
    static std::u16string Description(CQVGlowmarkUSB& controller) {
        return (controller.*(&ErrorRecordAccess::m_ErrHandler)).GetDescription();
    }
};

// A string descriptor that cannot be read is reported under the step that
// read it; the step still succeeds and the model stays the plain one.
TEST_F(GlowmarkTest, AFailedDescriptorReadIsReportedUnderItsStepWhichStillSucceeds) {
    auto& glowmark = connect();
    auto serve = board_->onControl;
    board_->onControl = [serve](const kestrola::hw::UsbControlSetup& setup, uint8_t* data,
                                uint32_t* length) -> HRESULT {
        if (setup.request == 6 && (setup.value & 0xFF) != 0) return E_FAIL;
        return serve(setup, data, length);
    };
    freshLists({{qv_pid_device_number, Variant(uint8_t(0))}});
    EXPECT_EQ(glowmark.PreCommandEx(qv_std_init, in_.get()), S_OK);
    EXPECT_TRUE(failed("Command Failed: Get USB String Desciptor"));
    EXPECT_NE(ErrorRecordAccess::Description(glowmark).find(u"CQVGlowmarkUSB::PreCommandEx"),
              std::u16string::npos);
    EXPECT_FALSE(glowmark.PlusModel());
    EXPECT_EQ(glowmark.SendCommandEx(qv_std_init, in_.get()), S_OK);
    EXPECT_EQ(glowmark.SendCommandEx(qv_std_detector_pause, in_.get()), S_OK);
    // Read again for the firmware version, the failure is the command's own.
    glowmark.ClearRecords();
    EXPECT_EQ(run(qv_std_get_firmware_version), S_OK);
    EXPECT_TRUE(failed("Command Failed: Get USB String Desciptor"));
    EXPECT_NE(ErrorRecordAccess::Description(glowmark).find(u"CQVGlowmarkUSB::PostCommandEx"),
              std::u16string::npos);
}

// The product and serial-number strings are asked for in the language 0x001B
// the instrument answers, each straight by its index: no language table is
// read first.
TEST_F(GlowmarkTest, TheIdentityStringsAreAskedForInLanguage27ByTheirIndex) {
    auto& glowmark = connect();
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    ASSERT_EQ(run(qv_std_device_get_serial_number), S_OK);
    EXPECT_EQ(glowmark.ProductString(), u"Glowmark 3.2 Plus");
    EXPECT_EQ(glowmark.CQVControllerBase::GetSerialNumber(), u"GM1234");
    const auto asked = persona_->board().requests(6);
    ASSERT_EQ(asked.size(), 2u);
    for (const auto& request : asked) {
        EXPECT_EQ(request.index, 0x001B);
        EXPECT_NE(request.value & 0xFF, 0) << "the language table was read";
    }
}

// A device descriptor that names no product or serial-number string (index
// 0, where the device keeps its language table) gives no text: the read is
// reported, answers nothing, and the identity read before is kept.
TEST_F(GlowmarkTest, ADescriptorNamingNoStringKeepsTheIdentityReadBefore) {
    auto& glowmark = connect();
    ASSERT_EQ(run(qv_std_get_firmware_version), S_OK);
    ASSERT_EQ(glowmark.ProductString(), u"Glowmark 3.2 Plus");
    ASSERT_EQ(run(qv_std_device_get_serial_number), S_OK);
    ASSERT_EQ(glowmark.CQVControllerBase::GetSerialNumber(), u"GM1234");
    board_->productIndex = 0;
    board_->serial.clear();
    for (const qvStdCmdSet cmd : {qv_std_get_firmware_version, qv_std_device_get_serial_number}) {
        SCOPED_TRACE(cmd);
        glowmark.ClearRecords();
        EXPECT_EQ(run(cmd), S_OK);
        EXPECT_TRUE(failed("Command Failed: Get USB String Desciptor"));
        EXPECT_EQ(output(cmd == qv_std_get_firmware_version ? qv_pid_firmware_version : qv_pid_parameter_value).vt,
                  VT_EMPTY);
    }
    EXPECT_EQ(glowmark.ProductString(), u"Glowmark 3.2 Plus");
    EXPECT_DOUBLE_EQ(glowmark.GetFirmwareVersion(), 3.2);
    EXPECT_EQ(glowmark.CQVControllerBase::GetSerialNumber(), u"GM1234");
}

// A controller whose initialisation never ran has no data thread to end:
// going, it sends the stop request and nothing else.
TEST_F(GlowmarkTest, AControllerNeverInitialisedSendsOnlyTheStopRequestWhenItGoes) {
    connect();
    persona_->board().clearLog();
    controller_.reset();
    const auto sent = persona_->board().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request, 0xBA);
    EXPECT_EQ(sent[0].index, 0x02);
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_EQ(sent[0].direction, 0);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0}));
}

// Each initialisation sets one frame to complete and a frame transfer count
// by the acquisition interval; a refused write is reported and the
// initialisation goes on, the count it could not send left as it was.
TEST_F(GlowmarkTest, TheInitialisationSetsTheTransferCountByTheInterval) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    const struct {
        uint32_t interval, transfer;
    } bands[] = {{100000, 1}, {5000000, 1}, {99999, 8}, {10000, 8}, {9999, 16}, {1000, 16}, {999, 1}, {0, 1}};
    for (const auto& b : bands) {
        SCOPED_TRACE(b.interval);
        glowmark.AcqState()->SetInterval(b.interval);
        glowmark.AcqState()->SetTotalFrames(5);
        ASSERT_EQ(init(), S_OK);
        EXPECT_EQ(persona_->TransferCount(), b.transfer);
        EXPECT_EQ(glowmark.AcqState()->GetTransferCount(), b.transfer);
        EXPECT_EQ(glowmark.AcqState()->GetTotalFrames(), 1);
    }
    glowmark.AcqState()->SetInterval(5000);
    persona_->Fail(0xBA, 0x07);
    glowmark.ClearRecords();
    EXPECT_EQ(init(), S_OK);
    EXPECT_TRUE(failed("Command Failed: Acquisition Set Frame Transfer Count"));
    EXPECT_EQ(glowmark.AcqState()->GetTransferCount(), 1u);
}

// A refused request writes one debugger line naming the command that sent
// it and the packet's request, index, value and direction.
TEST_F(GlowmarkTest, ARefusedRequestNamesItsCommandAndPacketOnce) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    persona_->Fail(0xBA, 0x05);
    glowmark.ClearRecords();
    EXPECT_EQ(
        run(qv_std_detector_ready_for_acquisition, {{qv_pid_device_number, Variant(uint8_t(0))}}),
        S_OK);
    EXPECT_TRUE(failed("Command Failed: Acquisition Set Total Frames to Complete"));
    const std::string name = GetStdCommandName(qv_std_detector_ready_for_acquisition);
    int usbLines = 0;
    for (const std::string& line : glowmark.DebugLines()) {
        if (line.rfind("USB Cmd Error (0x", 0) != 0) continue;
        ++usbLines;
        EXPECT_NE(line.find("during [" + name + "] - "), std::string::npos) << line;
        EXPECT_NE(line.find("[Request=0xBA][Index=0x0005][Value=0x0000][Dir=0x00]"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(usbLines, 1);
}

// A reported failure is posted as the thread's error record, which the
// device that sent the command takes over when the command fails; posting
// never ends the command, so a step that reports and goes on still does.
TEST_F(GlowmarkTest, AReportedFailureIsPostedForTheCallerWithoutEndingTheCommand) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const Params device0 = {{qv_pid_device_number, Variant(uint8_t(0))}};
    const Params forced = {{qv_pid_device_number, Variant(uint8_t(0))},
                           {qv_pid_force_init, Variant(true)}};
    const struct {
        qvStdCmdSet cmd;
        Params params;
        uint8_t group, index;
        HRESULT result;
        const char16_t *message, *function;
    } cases[] = {
        {qv_std_read_filterwheel, device0, 0xB6, 0x02, 1,
         u"Command Failed: Filter Wheel Read Position", u"CQVGlowmarkUSB::PostCommandEx"},
        {qv_std_init, forced, 0xBA, 0x07, S_OK,
         u"Command Failed: Acquisition Set Frame Transfer Count",
         u"CQVGlowmarkUSB::SetStdInitValues"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetStdCommandName(c.cmd));
        kestrola::com::SetErrorInfo(0, nullptr);
        persona_->Fail(c.group, c.index);
        EXPECT_EQ(run(c.cmd, c.params), c.result);
        persona_->Unfail(c.group, c.index);
        const std::u16string posted = qvhardware_testing::PostedErrorText();
        EXPECT_NE(posted.find(c.message), std::u16string::npos)
            << kestrola::os::utf16ToUtf8(posted);
        EXPECT_NE(posted.find(c.function), std::u16string::npos)
            << kestrola::os::utf16ToUtf8(posted);
    }
}

// Every command the controller serves reaches its handler; one it does not
// serve writes one "UNHANDLED COMMAND: " line and succeeds.
TEST_F(GlowmarkTest, EveryServedCommandReachesItsHandlerAndAnotherIsPassedOnOnce) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    const qvStdCmdSet served[] = {qv_std_get_firmware_version,
                                  qv_std_device_get_serial_number,
                                  qv_std_detector_set_exposure_time,
                                  qv_std_detector_get_exposure_time,
                                  qv_std_detector_set_gain,
                                  qv_std_detector_read_gain,
                                  qv_std_detector_status,
                                  qv_std_detector_stop,
                                  qv_std_detector_get_first_available_gain,
                                  qv_std_detector_get_next_available_gain,
                                  qv_std_detector_ready_for_acquisition,
                                  qv_std_detector_set_multiacq_shutter_mode,
                                  qv_std_detector_get_multiacq_shutter_mode,
                                  qv_std_detector_set_multiacq_time_interval,
                                  qv_std_detector_get_multiacq_time_interval,
                                  qv_std_detector_set_multiacq_time_total,
                                  qv_std_detector_get_multiacq_time_total,
                                  qv_std_detector_set_multiacq_count,
                                  qv_std_detector_get_multiacq_count,
                                  qv_std_set_operating_mode_value,
                                  qv_std_detector_pause,
                                  qv_std_detector_continue,
                                  qv_std_software_assert_hardware_trigger,
                                  qv_std_acc_get_mirror_position,
                                  qv_std_phos_enable,
                                  qv_std_phos_state,
                                  qv_std_phos_set_device_num,
                                  qv_std_phos_set_flash_delay,
                                  qv_std_phos_set_time_per_flash,
                                  qv_std_phos_set_flash_count,
                                  qv_std_phos_set_sample_window,
                                  qv_std_phos_set_acq_params,
                                  qv_std_phos_get_acq_params,
                                  qv_std_phos_stop_acq,
                                  qv_std_phos_status,
                                  qv_std_read_lamp,
                                  qv_std_select_lamp,
                                  qv_std_turn_on_lamp,
                                  qv_std_is_lamp_type_on,
                                  qv_std_mono_busy_check,
                                  qv_std_mono_move_abs_position,
                                  qv_std_mono_read_position,
                                  qv_std_mono_calibrate,
                                  qv_std_mono_stop,
                                  qv_std_slit_move_abs_position,
                                  qv_std_slit_read_position,
                                  qv_std_mono_backlash_enable_set,
                                  qv_std_mono_set_layout,
                                  qv_std_mono_get_layout,
                                  qv_std_acc_shutter_open,
                                  qv_std_acc_shutter_close,
                                  qv_std_acc_get_shutter_position,
                                  qv_std_acc_busy_check,
                                  qv_std_move_filterwheel,
                                  qv_std_read_filterwheel,
                                  qv_std_define_filterwheel_position,
                                  qv_std_init_polarizer,
                                  qv_std_polarizer_disable,
                                  qv_std_move_polarizer,
                                  qv_std_read_polarizer,
                                  qv_std_define_polarizer_position,
                                  qv_std_polarizer_busy_check,
                                  qv_std_bias_set,
                                  qv_std_bias_read,
                                  qv_std_init_samplechanger,
                                  qv_std_move_samplechanger,
                                  qv_std_read_samplechanger,
                                  qv_std_define_samplechanger_position,
                                  qv_std_samplechanger_busy_check,
                                  qv_std_moves_all_done_check,
                                  qv_std_enable_input_trigger,
                                  qv_std_disable_input_trigger,
                                  qv_std_disable_all_input_triggers,
                                  qv_std_enable_output_trigger,
                                  qv_std_disable_output_trigger,
                                  qv_std_disable_all_output_triggers};
    auto unhandled = [&] {
        int n = 0;
        for (const std::string& line : glowmark.DebugLines())
            n += line.rfind("UNHANDLED COMMAND: ", 0) == 0;
        return n;
    };
    for (qvStdCmdSet cmd : served) {
        glowmark.ClearRecords();
        run(cmd, {{qv_pid_device_number, Variant(uint8_t(0))}});
        EXPECT_EQ(unhandled(), 0) << GetStdCommandName(cmd);
    }
    glowmark.ClearRecords();
    EXPECT_EQ(run(qv_std_mcd_get_current_parallel_speed), S_OK);
    EXPECT_EQ(unhandled(), 1);
    EXPECT_EQ(glowmark.DebugLines().back(),
              std::string("UNHANDLED COMMAND: ") +
                  GetStdCommandName(qv_std_mcd_get_current_parallel_speed));
}
TEST_F(GlowmarkTest, TheSelectionPicksTheControllerForItsProductId) {
    QVResetControllerCatalogForTests();
    QVRegisterUSBFluorescenceControllers();
    port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
    ASSERT_EQ(port_->Create(Variant(u"USB:,1028,")), S_OK);
    qvstream stream;
    stream.SetCommInterface(port_.get());
    const std::string connection = "USB:,1028,";
    QVControllerContext context{stream, 0, 0, connection};
    QVControllerClass used;
    auto made = QVCreateUSBController(1, 0x0404, context, &used);
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<CQVGlowmarkUSB*>(made.get()), nullptr);
    EXPECT_TRUE(used.setsDeviceName);
    QVResetControllerCatalogForTests();
}

// --- acquisition -----------------------------------------------------------------------------------

TEST_F(GlowmarkTest, ATimeBasedSeriesArrivesWholeAndInOrder) {
    connect();
    addTimedDetector();
    ASSERT_EQ(init(), S_OK);
    ASSERT_EQ(run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(1))},
                                                    {qv_pid_parameter_value, Variant(true)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval,
                  {{qv_pid_device_number, Variant(uint8_t(0))},
                   {qv_pid_parameter_value, Variant(1000.0)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_total,
                  {{qv_pid_device_number, Variant(uint8_t(0))},
                   {qv_pid_parameter_value, Variant(10000000.0)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).boolVal, VARIANT_TRUE);
    EXPECT_EQ(persona_->TotalFrames(), 10001);
    EXPECT_EQ(persona_->TransferCount(), 32u);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(waitFrames(10001));
    // A second start while the series is not drained sends nothing.
    const int32_t starts = persona_->Starts();
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    EXPECT_EQ(persona_->Starts(), starts);
    auto r = results();
    for (int32_t frame = 0; frame < 10001; ++frame) {
        ASSERT_EQ(getData(1, r.get()), S_OK) << frame;
        ASSERT_EQ(output(qv_pid_binary_data).ulVal, uint32_t(frame * 10 + 1));
    }
    EXPECT_EQ(getData(1, r.get()), 1);
    EXPECT_FALSE(controller_->AcqState()->GetRunning());
}

TEST_F(GlowmarkTest, RangeBytesGiveGainAndOverRangeAndShortTransfersStoreOnlyWantedFrames) {
    connect();
    ASSERT_EQ(init(), S_OK);
    persona_->SetRecordMaker([](int32_t frame) {
        return GlowmarkPersona::Record(uint32_t(frame), 0, 7, 0, 0x8F, 0x03, 0x83);
    });
    CQVGlowmarkAcqState& state = *controller_->AcqState();
    // Three frames wanted, eight per transfer.
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    state.SetTransferCount(8);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(3))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(waitFrames(3));
    EXPECT_EQ(state.QueuedValues(0), 3u);
    auto r = results();
    struct Case {
        int32_t channel, gain;
        bool overRange;
    } cases[] = {{0, 10, true}, {1, 3, false}, {2, 2, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(getData(c.channel, r.get()), S_OK);
        EXPECT_EQ(output(qv_pid_gain).bVal, c.gain) << c.channel;
        EXPECT_EQ(output(qv_pid_acq_over_range_status).boolVal != VARIANT_FALSE, c.overRange);
    }
    // No detector result: a clean failure, nothing taken.
    EXPECT_EQ(run(qv_std_detector_get_data, {{qv_pid_device_number, Variant(uint8_t(0))}}),
              E_INVALIDARG);
    EXPECT_EQ(state.QueuedValues(0), 2u);
}

// Each sample sets the detector result's over-range property and its event
// markers from its own frame, none left over from the sample before; the
// trigger is marked before the pause, so at one point the pause is what
// stays. A drained channel answers 1 and no value; a
// request without a detector result fails and takes no sample.
TEST_F(GlowmarkTest, EachSampleMarksItsResultWithItsOwnFrameStatusAndRange) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const struct {
        uint8_t status, range;
        std::vector<std::u16string> markers;
        bool overRange;
    } kFrames[] = {
        {0xC0, 0x83, {u"HW Data Paused"}, true},
        {0x00, 0x02, {}, false},
        {0x80, 0x8F, {u"HW Trigger Event"}, true},
    };
    persona_->SetRecordMaker([&](int32_t frame) {
        const auto& f = kFrames[frame];
        return GlowmarkPersona::Record(uint32_t(100 + frame), 0, 0, f.status, f.range, 0, 0);
    });
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(3))}}),
        S_OK);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(waitFrames(3));
    // No detector result: refused, and the first sample stays queued.
    EXPECT_TRUE(
        FAILED(run(qv_std_detector_get_data, {{qv_pid_device_number, Variant(uint8_t(0))}})));
    auto r = results();
    for (int32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(getData(0, r.get()), S_OK);
        EXPECT_EQ(output(qv_pid_binary_data).ulVal, uint32_t(100 + frame));
        ComPtr<IQVDataObject> first;
        ASSERT_EQ(r->GetFirstDataObject(first.put()), S_OK);
        ComPtr<IQVDataProvider> provider;
        ASSERT_EQ(
            first->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(provider.put())),
            S_OK);
        std::vector<std::u16string> markers;
        Variant info;
        int32_t index = 0, accumulation = 0;
        // The walk ends on index -1.
        for (HRESULT hr = provider->GetFirstEventMarker(info.put(), &index, &accumulation);
             hr == S_OK && index != -1 && markers.size() < 8;
             hr = provider->GetNextEventMarker(info.put(), &index, &accumulation)) {
            std::u16string text;
            info.toText(&text);
            markers.push_back(text);
        }
        EXPECT_EQ(markers, kFrames[frame].markers);
        Variant over;
        ASSERT_EQ(provider->GetPropertyValue(qvDIPDataOverrange, over.put()), S_OK);
        ASSERT_TRUE(SUCCEEDED(over.changeType(VT_BOOL)));
        EXPECT_EQ(over.boolVal != VARIANT_FALSE, kFrames[frame].overRange);
        EXPECT_EQ(output(qv_pid_acq_over_range_status).boolVal != VARIANT_FALSE,
                  kFrames[frame].overRange);
    }
    EXPECT_EQ(getData(0, r.get()), 1) << "the channel is drained";
}

TEST_F(GlowmarkTest, AFifoOverflowFillsTheSeriesWithZerosAndStopsOnce) {
    connect();
    ASSERT_EQ(init(), S_OK);
    persona_->SetOverflowFrame(1);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(5))}}),
              S_OK);
    controller_->AcqState()->SetTransferCount(1);
    const int32_t stops = persona_->Stops();
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(waitFrames(5));
    ASSERT_TRUE(persona_->board().waitForLog([&](const std::vector<Fx2LogEntry>&) {
        return persona_->Stops() > stops;
    }));
    EXPECT_EQ(persona_->FramesSent(), 2);
    auto r = results();
    std::vector<uint32_t> values;
    std::u16string marker;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(getData(0, r.get()), S_OK);
        values.push_back(output(qv_pid_binary_data).ulVal);
        if (i == 1) {
            ComPtr<IQVDataObject> first;
            r->GetFirstDataObject(first.put());
            ComPtr<IQVDataProvider> provider;
            first->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(provider.put()));
            Variant info;
            int32_t index = 0, accumulation = 0;
            ASSERT_EQ(provider->GetFirstEventMarker(info.put(), &index, &accumulation), S_OK);
            info.toText(&marker);
        }
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 10, 0, 0, 0}));
    EXPECT_EQ(marker, u"HW Fifo Overflow");
    EXPECT_EQ(persona_->Stops(), stops + 1);
}

TEST_F(GlowmarkTest, ABulkReadFailingMidAcquisitionStopsItAndGetDataFails) {
    connect();
    ASSERT_EQ(init(), S_OK);
    persona_->FailBulkAfter(2);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(6))}}),
              S_OK);
    controller_->AcqState()->SetTransferCount(1);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(controller_->WaitForFailure("Command Failed: Acquisition Bulk Read",
                                            std::chrono::seconds(20)));
    EXPECT_EQ(controller_->AcqState()->GetReceived(), 2);
    auto r = results();
    EXPECT_EQ(getData(0, r.get()), S_OK);
    EXPECT_EQ(getData(0, r.get()), S_OK);
    EXPECT_EQ(getData(0, r.get()), 1);
}

// A frame slower than the port's wait (a long integration or interval): the
// reads that time out bring nothing and are read again, the acquisition goes
// on and takes the frames when they come; no failure is told.
TEST_F(GlowmarkTest, AFrameSlowerThanThePortsWaitIsWaitedFor) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(2))}}),
              S_OK);
    glowmark.AcqState()->SetTransferCount(1);
    persona_->HoldFrames(3);
    glowmark.ClearRecords();
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(waitFrames(2));
    int32_t empty = 0;
    for (const std::string& line : glowmark.DebugLines())
        empty += line == "ReadDeviceWithResult() Returned: BytesRead = 0\n";
    EXPECT_EQ(empty, 3);
    EXPECT_FALSE(failed("Command Failed: Acquisition Bulk Read"));
    auto r = results();
    std::vector<uint32_t> values;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(getData(0, r.get()), S_OK);
        values.push_back(output(qv_pid_binary_data).ulVal);
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 10}));
}

// The data thread tells a failed bulk read through a record of its own: the
// controller's record, which the thread running commands fills and posts,
// keeps the command's failure.
TEST_F(GlowmarkTest, ABulkReadFailureLeavesTheCommandsErrorRecordAlone) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    persona_->Fail(0xB6, 0x02);
    ASSERT_EQ(run(qv_std_read_filterwheel, {{qv_pid_device_number, Variant(uint8_t(0))}}), 1);
    persona_->Unfail(0xB6, 0x02);
    persona_->FailBulkAfter(1);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(
        run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(4))}}),
        S_OK);
    glowmark.AcqState()->SetTransferCount(1);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(
        glowmark.WaitForFailure("Command Failed: Acquisition Bulk Read", std::chrono::seconds(20)));
    const std::u16string record = ErrorRecordAccess::Description(glowmark);
    EXPECT_NE(record.find(u"Command Failed: Filter Wheel Read Position"), std::u16string::npos);
    EXPECT_EQ(record.find(u"DataThreadProc"), std::u16string::npos);
}

TEST_F(GlowmarkTest, DestroyingAControllerMidAcquisitionJoinsItsThread) {
    connect();
    ASSERT_EQ(init(), S_OK);
    // Frames that come slowly: the thread is inside a read when the
    // controller goes.
    persona_->FailBulkAfter(0);
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(50))}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    controller_.reset();
    SUCCEED();
}

// --- commands --------------------------------------------------------------------------------------

TEST_F(GlowmarkTest, CommandsCheckTheirArgumentsAndSendTheirBytes) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    persona_->board().clearLog();
    // The frame count: the largest that fits, then one past it.
    EXPECT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(65535))}}),
              S_OK);
    auto writes = requests(0xBA, 0x05);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(65536))}}),
              1);
    EXPECT_TRUE(failed("Command Failed: Acquisition Set Total Frames to Complete - Invalid Value"));
    EXPECT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(std::nan(""))}}),
              1);
    EXPECT_EQ(requests(0xBA, 0x05).size(), 1u);
    // A slit that does not exist: refused before any request.
    const size_t before = persona_->board().requests().size();
    EXPECT_EQ(run(qv_std_slit_read_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                              {qv_pid_slit_number, Variant(int32_t(1))}}),
              E_INVALIDARG);
    EXPECT_TRUE(failed("Invalid slit location"));
    EXPECT_EQ(persona_->board().requests().size(), before);
    // The output trigger's tokens, disabled.
    EXPECT_EQ(run(qv_std_disable_output_trigger, {{qv_pid_trig_address_token, Variant(int32_t(9))},
                                                  {qv_pid_trig_event_token, Variant(int32_t(1))},
                                                  {qv_pid_trig_signal_token, Variant(int32_t(0))}}),
              S_OK);
    auto trigger = requests(0xBA, 0x36);
    ASSERT_EQ(trigger.size(), 1u);
    EXPECT_EQ(trigger[0].value, 0);
    EXPECT_EQ(trigger[0].data, (std::vector<uint8_t>{9, 0, 1, 0, 0, 0}));
    // Shutter modes map onto the instrument's three.
    EXPECT_EQ(run(qv_std_detector_set_multiacq_shutter_mode,
                  {{qv_pid_device_number, Variant(uint8_t(0))},
                   {qv_pid_detector_multiacq_shutter_mode, Variant(int32_t(7))}}),
              S_OK);
    EXPECT_EQ(requests(0xB9, 0x07).back().data, (std::vector<uint8_t>{1}));
    EXPECT_EQ(run(qv_std_detector_set_multiacq_shutter_mode,
                  {{qv_pid_device_number, Variant(uint8_t(2))}}),
              1);
    // A filter-wheel position past 32 bits goes out as the largest one.
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_move_filterwheel, {{qv_pid_device_number, Variant(uint8_t(0))},
                                            {qv_pid_index_device_position, Variant(1e20)}}),
              S_OK);
    ASSERT_EQ(requests(0xB6, 0x04).size(), 1u);
    EXPECT_EQ(requests(0xB6, 0x04)[0].data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // A filter wheel that is not fitted: nothing but the presence question.
    persona_->SetPresent(0xB6, 0, 0);
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_move_filterwheel, {{qv_pid_device_number, Variant(uint8_t(0))},
                                            {qv_pid_index_device_position, Variant(uint32_t(3))}}),
              S_OK);
    EXPECT_EQ(persona_->board().requests().size(), 1u);
    // A failed request fails its command; an unknown one is passed on.
    persona_->Fail(0xBA, 0x03);
    EXPECT_EQ(run(qv_std_detector_pause), 1);
    EXPECT_TRUE(failed("Command Failed: Detector/Acquistion Pause"));
    const auto lines = glowmark.DebugLines();
    EXPECT_NE(lines.back().find("[Request=0xBA][Index=0x0003][Value=0x0000][Dir=0x00]"),
              std::string::npos);
    EXPECT_EQ(run(qv_std_mcd_get_current_parallel_speed), S_OK);
    EXPECT_EQ(glowmark.DebugLines().back().rfind("UNHANDLED COMMAND: ", 0), 0u);
}

// Every acquisition time passes through the detector's converter: without
// one each time command fails with E_POINTER and "Converter NULL" and
// writes nothing, also when its units are already the instrument's own.
TEST_F(GlowmarkTest, AcquisitionTimesNeedTheDetectorsConverter) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const Variant micro{int32_t(qvuMicroseconds)}, milli{int32_t(qvuMilliseconds)};
    const struct {
        qvStdCmdSet cmd;
        qvParamId value;
        uint8_t index;  // the request a converted time goes to; 0: none
    } commands[] = {{qv_std_detector_set_exposure_time, qv_pid_integration_time, 0x0F},
                    {qv_std_detector_set_multiacq_time_interval, qv_pid_parameter_value, 0x13},
                    {qv_std_detector_set_multiacq_time_total, qv_pid_parameter_value, 0}};
    for (const auto& c : commands) {
        SCOPED_TRACE(GetStdCommandName(c.cmd));
        controller_->ClearRecords();
        persona_->board().clearLog();
        EXPECT_EQ(run(c.cmd, {{qv_pid_device_number, Variant(uint8_t(0))},
                              {c.value, Variant(2000.0)},
                              {qv_pid_units_default, micro}}),
                  E_POINTER);
        EXPECT_TRUE(failed("Converter NULL"));
        EXPECT_TRUE(persona_->board().requests().empty());
    }
    EXPECT_FALSE(controller_->AcqState()->GetTimeBased());
    // With the converter: milliseconds go out as microseconds and come back.
    addTimedDetector();
    for (const auto& c : commands) {
        SCOPED_TRACE(GetStdCommandName(c.cmd));
        persona_->board().clearLog();
        ASSERT_EQ(run(c.cmd, {{qv_pid_device_number, Variant(uint8_t(0))},
                              {c.value, Variant(2.0)},
                              {qv_pid_units_default, milli}}),
                  S_OK);
        if (c.index == 0) continue;
        const auto writes = requests(0xBA, c.index);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0xD0, 0x07, 0, 0}));
    }
    EXPECT_EQ(controller_->AcqState()->GetTotalTime(), 2000.0);
    ASSERT_EQ(run(qv_std_detector_get_exposure_time,
                  {{qv_pid_device_number, Variant(uint8_t(0))}, {qv_pid_units_default, milli}}),
              S_OK);
    EXPECT_EQ(output(qv_pid_integration_time).dblVal, 2.0);
}

// A series too long for the frame counter is refused with one frame set; a
// start for another channel than the one set up sends nothing; a second
// stop sends nothing.
TEST_F(GlowmarkTest, StartsStopsAndSeriesStayWithinWhatTheInstrumentTakes) {
    connect();
    addTimedDetector();
    ASSERT_EQ(init(), S_OK);
    ASSERT_EQ(run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(1))},
                                                    {qv_pid_parameter_value, Variant(true)}}),
              S_OK);
    const Variant micro{int32_t(qvuMicroseconds)};
    for (const auto& [cmd, value] : {std::pair{qv_std_detector_set_multiacq_time_interval, 1000.0},
                                     {qv_std_detector_set_multiacq_time_total, 1e8}})
        ASSERT_EQ(run(cmd, {{qv_pid_device_number, Variant(uint8_t(0))},
                            {qv_pid_parameter_value, Variant(value)},
                            {qv_pid_units_default, micro}}),
                  S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).boolVal, VARIANT_FALSE);
    EXPECT_EQ(persona_->TotalFrames(), 1);
    EXPECT_EQ(controller_->AcqState()->GetTotalFrames(), 1);
    // A total time below zero is no series either: it does not wrap to a
    // count near the counter's top.
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_total, {{qv_pid_device_number, Variant(uint8_t(0))},
                                                            {qv_pid_parameter_value, Variant(-5000.0)},
                                                            {qv_pid_units_default, micro}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(output(qv_pid_detector_ready_for_acquisition).boolVal, VARIANT_FALSE);
    EXPECT_EQ(persona_->TotalFrames(), 1);
    // The total time asked in a unit the interval overflows in holds at the
    // 32-bit top per frame instead of wrapping.
    timeConverter_->sizes[qvuNanoseconds] = 0.001;
    ASSERT_EQ(run(qv_std_detector_set_multiacq_time_interval, {{qv_pid_device_number, Variant(uint8_t(0))},
                                                               {qv_pid_parameter_value, Variant(1e7)},
                                                               {qv_pid_units_default, micro}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_get_multiacq_time_total,
                  {{qv_pid_device_number, Variant(uint8_t(0))}, {qv_pid_units_default, Variant(int32_t(qvuNanoseconds))}}),
              S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).dblVal, double(persona_->TotalFrames()) * 4294967295.0);
    // Back to one frame per start: channel 0 starts, channel 1 then sends nothing.
    ASSERT_EQ(run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(1))},
                                                    {qv_pid_parameter_value, Variant(false)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(waitFrames(1));
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(1))}}), S_OK);
    EXPECT_TRUE(persona_->board().requests().empty());
    const int32_t stops = persona_->Stops();
    EXPECT_EQ(run(qv_std_detector_stop), S_OK);
    EXPECT_EQ(run(qv_std_detector_stop), S_OK);
    EXPECT_EQ(persona_->Stops(), stops + 1);
}

// Reading the interval back leaves the ready byte that the readiness check
// read: the start that follows does not ask for it again. Reading the total
// time back does.
TEST_F(GlowmarkTest, ReadingTheIntervalBackKeepsTheReadyByteOfTheReadinessCheck) {
    connect();
    addTimedDetector();
    ASSERT_EQ(init(), S_OK);
    const Variant micro{int32_t(qvuMicroseconds)};
    for (const auto& [cmd, again] : {std::pair{qv_std_detector_get_multiacq_time_interval, 0u},
                                     {qv_std_detector_get_multiacq_time_total, 1u}}) {
        SCOPED_TRACE(cmd);
        ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
        ASSERT_EQ(run(cmd, {{qv_pid_device_number, Variant(uint8_t(0))}, {qv_pid_units_default, micro}}),
                  S_OK);
        persona_->board().clearLog();
        ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
        EXPECT_EQ(requests(0xBA, 0x1A).size(), again);
        EXPECT_EQ(requests(0xBA, 0x01).size(), 1u);
        ASSERT_TRUE(waitFrames(1));
        ASSERT_EQ(run(qv_std_detector_stop), S_OK);
    }
}

// A detector or acquisition read that fails answers its failure with its
// message and no value, and a write that fails answers its failure: a caller
// never takes the 0 of an unanswered read for a time, a gain or a frame
// count, nor a setting the instrument refused for one it took.
TEST_F(GlowmarkTest, AFailedDetectorReadOrWriteAnswersItsFailure) {
    connect();
    addTimedDetector();
    ASSERT_EQ(init(), S_OK);
    const Params timed = {{qv_pid_device_number, Variant(uint8_t(0))},
                          {qv_pid_units_default, Variant(int32_t(qvuMicroseconds))}};
    const Params device0 = {{qv_pid_device_number, Variant(uint8_t(0))}};
    const BoardRead reads[] = {
        {qv_std_detector_get_exposure_time, 0xBA, 0x10, timed, qv_pid_integration_time,
         "Command Failed: Acquisition Get Integration Time"},
        {qv_std_detector_read_gain, 0xBA, 0x0E, device0, qv_pid_gain,
         "Command Failed: Acquisition Get Detector Gain"},
        {qv_std_detector_get_multiacq_time_interval, 0xBA, 0x14, timed, qv_pid_integration_time,
         "Command Failed: Acquisition Get Interval Time"},
        {qv_std_detector_get_multiacq_time_total, 0xBA, 0x14, timed, qv_pid_parameter_value,
         "Command Failed: Acquisition Get Interval Time"},
        {qv_std_detector_get_multiacq_time_total, 0xBA, 0x06, timed, qv_pid_parameter_value,
         "Command Failed: Acquisition Get Total Frames to Complete"},
        {qv_std_detector_get_multiacq_count, 0xBA, 0x06, {}, qv_pid_parameter_value,
         "Command Failed: Acquisition Get Total Frames to Complete"},
    };
    expectFailedReadsAnswerTheirFailure(reads);

    const BoardWrite writes[] = {
        {qv_std_detector_set_exposure_time, 0xBA, 0x0F,
         {{qv_pid_device_number, Variant(uint8_t(0))},
          {qv_pid_integration_time, Variant(100.0)},
          {qv_pid_units_default, Variant(int32_t(qvuMicroseconds))}},
         "Command Failed: Acquisition Set Integration Time"},
        {qv_std_detector_set_gain, 0xBA, 0x0D,
         {{qv_pid_device_number, Variant(uint8_t(0))}, {qv_pid_gain, Variant(uint16_t(2))}},
         "Command Failed: Acquisition Set Detector Gain"},
        {qv_std_detector_set_multiacq_shutter_mode, 0xB9, 0x07,
         {{qv_pid_device_number, Variant(uint8_t(1))},
          {qv_pid_detector_multiacq_shutter_mode, Variant(int32_t(2))}},
         "Command Failed: Shutter Set Multiacq Shutter Mode"},
        {qv_std_detector_set_multiacq_time_interval, 0xBA, 0x13,
         {{qv_pid_device_number, Variant(uint8_t(0))},
          {qv_pid_parameter_value, Variant(1000.0)},
          {qv_pid_units_default, Variant(int32_t(qvuMicroseconds))}},
         "Command Failed: Acquisition Set Inverval"},
    };
    expectFailedWritesAnswerTheirFailure(writes);
    // A refused interval does not make the acquisition time based.
    EXPECT_TRUE(controller_->AcqState()->GetTimeBased());
    controller_->AcqState()->SetTimeBased(false);
    persona_->Fail(0xBA, 0x13);
    EXPECT_EQ(run(qv_std_detector_set_multiacq_time_interval, writes[3].params), 1);
    EXPECT_FALSE(controller_->AcqState()->GetTimeBased());
    persona_->Unfail(0xBA, 0x13);

    // A stop the instrument refuses is told and answered as a failure.
    persona_->Fail(0xBA, 0x02);
    EXPECT_EQ(run(qv_std_detector_stop), 1);
    EXPECT_TRUE(failed("Command Failed: Detector/Acquistion Stop"));
}

// The detector commands' requests as the instrument takes them: gains by
// channel, the status byte read into busy and the detector's flag, the
// multi-acquisition shutter modes mapped onto the instrument's three, a
// shuttered start that sets one frame and reads the ready byte once, and
// pause, continue and the software trigger.
TEST_F(GlowmarkTest, DetectorCommandsSendTheirRequestsAndReadTheInstrumentsAnswers) {
    connect();
    addTimedDetector();
    ASSERT_EQ(init(), S_OK);
    // The two operating modes, with their names and first values.
    {
        CQVOperatingModeInfo* timeBased = controller_->GetLocalOperatingMode(qvDevOpModeAcqHWTimeBased);
        CQVOperatingModeInfo* intermediate =
            controller_->GetLocalOperatingMode(qvDevOpModeAcqAllowIntermediateRead);
        ASSERT_TRUE(timeBased && intermediate);
        EXPECT_EQ(timeBased->name, u"HW Time Based");
        EXPECT_EQ(intermediate->name, u"HW Allow Intermediate Read");
        EXPECT_EQ(timeBased->value.vt, VT_BOOL);
        EXPECT_EQ(timeBased->value.boolVal, VARIANT_FALSE);
        EXPECT_EQ(intermediate->value.boolVal, VARIANT_TRUE);
    }
    persona_->board().clearLog();
    // Gains go to and come from the channel the device number names.
    ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_device_number, Variant(uint8_t(2))},
                                             {qv_pid_gain, Variant(uint16_t(0x1234))}}),
              S_OK);
    ASSERT_EQ(requests(0xBA, 0x0D).size(), 1u);
    EXPECT_EQ(requests(0xBA, 0x0D)[0].value, 2);
    EXPECT_EQ(requests(0xBA, 0x0D)[0].data, (std::vector<uint8_t>{0x34, 0x12}));
    ASSERT_EQ(run(qv_std_detector_read_gain, {{qv_pid_device_number, Variant(uint8_t(2))}}), S_OK);
    EXPECT_EQ(requests(0xBA, 0x0E).back().value, 2);
    Variant gain = output(qv_pid_gain);
    ASSERT_TRUE(SUCCEEDED(gain.changeType(VT_I4)));
    EXPECT_EQ(gain.lVal, 0x1234);
    // The integration time goes out in microseconds to its channel.
    ASSERT_EQ(run(qv_std_detector_set_exposure_time,
                  {{qv_pid_device_number, Variant(uint8_t(0))},
                   {qv_pid_integration_time, Variant(0.25)},
                   {qv_pid_units_default, Variant(int32_t(qvuSeconds))}}),
              S_OK);
    ASSERT_EQ(requests(0xBA, 0x0F).size(), 1u);
    EXPECT_EQ(requests(0xBA, 0x0F)[0].value, 0);
    EXPECT_EQ(requests(0xBA, 0x0F)[0].data, (std::vector<uint8_t>{0x90, 0xD0, 0x03, 0}));
    EXPECT_EQ(controller_->AcqState()->GetIntegrationTime(), 250000u);

    // Status: bit 7 is busy while no series runs; otherwise busy is an empty
    // queue of the channel; bit 0 is answered as the detector's flag.
    auto status = [&](uint8_t byte) {
        persona_->SetAcqStatus(byte);
        EXPECT_EQ(run(qv_std_detector_status, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
        EXPECT_EQ(requests(0xBA, 0x09).back().value, 0);
        return std::pair{output(qv_pid_status).boolVal != VARIANT_FALSE,
                         output(qv_pid_parameter_value).boolVal != VARIANT_FALSE};
    };
    EXPECT_EQ(status(0x80), std::pair(true, false));
    EXPECT_EQ(status(0x01), std::pair(true, true));
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(status(0x80), std::pair(true, false));
    EXPECT_EQ(status(0x00), std::pair(false, false));
    persona_->SetAcqStatus(0);
    ASSERT_EQ(run(qv_std_detector_stop), S_OK);

    // Shutter modes: 3 is the instrument's 2 and is kept as 3; one the
    // instrument has no mode for goes out as 1 and is kept as 0. The mode is
    // added to what the reply list holds.
    const struct {
        int32_t mode;
        uint8_t sent;
        int32_t kept;
    } modes[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 2, 3}, {7, 1, 0}, {-1, 1, 0}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        ASSERT_EQ(run(qv_std_detector_set_multiacq_shutter_mode,
                      {{qv_pid_device_number, Variant(uint8_t(1))},
                       {qv_pid_detector_multiacq_shutter_mode, Variant(m.mode)}}),
                  S_OK);
        ASSERT_FALSE(requests(0xB9, 0x07).empty());
        EXPECT_EQ(requests(0xB9, 0x07).back().value, 2);
        EXPECT_EQ(requests(0xB9, 0x07).back().data, (std::vector<uint8_t>{m.sent}));
        freshLists({{qv_pid_device_number, Variant(uint8_t(1))}});
        out_->AddParameter(Variant(int32_t(99)), qv_pid_gain);
        ASSERT_EQ(qvhardware_testing::RunCommandPhases(*controller_, qv_std_detector_get_multiacq_shutter_mode,
                                                       in_.get(), out_.get()),
                  S_OK);
        EXPECT_EQ(output(qv_pid_parameter_value).lVal, m.kept);
        EXPECT_EQ(output(qv_pid_gain).lVal, 99);
    }
    EXPECT_EQ(run(qv_std_detector_get_multiacq_shutter_mode, {{qv_pid_device_number, Variant(uint8_t(2))}}), 1);
    EXPECT_TRUE(failed("Command Failed: Shutter Get Multiacq Shutter Mode - Invalid Device Number"));
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_EMPTY);

    // The frame count read back is the instrument's, added to the reply list.
    ASSERT_EQ(run(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(uint32_t(300))}}), S_OK);
    freshLists({});
    out_->AddParameter(Variant(int32_t(99)), qv_pid_gain);
    ASSERT_EQ(qvhardware_testing::RunCommandPhases(*controller_, qv_std_detector_get_multiacq_count, in_.get(),
                                                   out_.get()),
              S_OK);
    EXPECT_EQ(output(qv_pid_parameter_value).ulVal, 300u);
    EXPECT_EQ(output(qv_pid_gain).lVal, 99);

    // A shuttered start of a time-based setup goes back to one frame, reads
    // the ready byte there and not again before it starts.
    controller_->AcqState()->SetTimeBased(true);
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))},
                                          {qv_pid_shutter_flag, Variant(true)}}),
              S_OK);
    EXPECT_FALSE(controller_->AcqState()->GetTimeBased());
    ASSERT_EQ(requests(0xBA, 0x05).size(), 1u);
    EXPECT_EQ(requests(0xBA, 0x05)[0].data, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(requests(0xBA, 0x1A).size(), 1u);
    ASSERT_EQ(requests(0xBA, 0x01).size(), 1u);
    EXPECT_EQ(requests(0xBA, 0x01)[0].value, 0);
    ASSERT_TRUE(waitFrames(1));
    ASSERT_EQ(run(qv_std_detector_stop), S_OK);

    // Pause, continue and the software trigger: one request each, no data.
    for (const auto& [cmd, index] : {std::pair{qv_std_detector_pause, uint16_t(0x03)},
                                     {qv_std_detector_continue, uint16_t(0x04)},
                                     {qv_std_software_assert_hardware_trigger, uint16_t(0x19)}}) {
        SCOPED_TRACE(GetStdCommandName(cmd));
        persona_->board().clearLog();
        ASSERT_EQ(run(cmd), S_OK);
        ASSERT_EQ(requests(0xBA, index).size(), 1u);
        EXPECT_EQ(requests(0xBA, index)[0].value, 0);
        EXPECT_TRUE(requests(0xBA, index)[0].data.empty());
    }

    // While a time-based series runs, busy is only the channel's empty queue:
    // bit 7 of the status does not hold back frames already in.
    ASSERT_EQ(run(qv_std_set_operating_mode_value, {{qv_pid_value_token, Variant(int32_t(1))},
                                                    {qv_pid_parameter_value, Variant(true)}}),
              S_OK);
    for (const auto& [cmd, value] : {std::pair{qv_std_detector_set_multiacq_time_interval, 1000.0},
                                     {qv_std_detector_set_multiacq_time_total, 3000.0}})
        ASSERT_EQ(run(cmd, {{qv_pid_device_number, Variant(uint8_t(0))},
                            {qv_pid_parameter_value, Variant(value)},
                            {qv_pid_units_default, Variant(int32_t(qvuMicroseconds))}}),
                  S_OK);
    ASSERT_EQ(run(qv_std_detector_ready_for_acquisition), S_OK);
    EXPECT_EQ(persona_->TotalFrames(), 4);
    ASSERT_EQ(run(qv_std_detector_start, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    ASSERT_TRUE(waitFrames(4));
    ASSERT_TRUE(controller_->AcqState()->GetRunning());
    EXPECT_EQ(status(0x81), std::pair(false, true));
    persona_->SetAcqStatus(0);
    ASSERT_EQ(run(qv_std_detector_stop), S_OK);
}

// The accessories send only what their device and their arguments allow:
// a changer position past its size (or past any number) goes nowhere, a
// polarizer definition without its action sends nothing, a polarizer out
// of the light path fails its read, and each shutter reads its own half of
// the state byte.
TEST_F(GlowmarkTest, AccessoriesSendOnlyWhatTheirSizeAndArgumentsAllow) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const struct {
        int32_t size;  // 0: no component, the size stays unknown
        double position;
        std::vector<uint8_t> sent;  // the move's byte; none: no move
    } moves[] = {{2, 2, {3}},   {2, 1, {1}},       {4, 4, {4}},   {4, 5, {}}, {4, 1e20, {}},
                 {0, 1e20, {}}, {300, 255, {255}}, {300, 260, {}}};  // one byte: 255 at most
    for (const auto& m : moves) {
        SCOPED_TRACE(::testing::Message() << m.size << " " << m.position);
        auto changer = kestrola::com::makeObject<FakeSampleChanger>(m.size);
        if (m.size > 0)
            ASSERT_EQ(run(qv_std_init_samplechanger,
                          {{qv_pid_device_number, Variant(uint8_t(0))},
                           {qv_pid_component_interface_ptr,
                            Variant(static_cast<kestrola::com::IDispatch*>(changer.get()))}}),
                      S_OK);
        else
            ASSERT_EQ(run(qv_std_init_samplechanger, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
        persona_->board().clearLog();
        EXPECT_EQ(run(qv_std_move_samplechanger, {{qv_pid_device_number, Variant(uint8_t(0))},
                                                  {qv_pid_index_device_position, Variant(m.position)}}),
                  S_OK);
        const auto sent = requests(0xB8, 0x04);
        if (m.sent.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data, m.sent);
        }
    }
    // A polarizer definition: nothing without the action, the position with 99,
    // out of the light path with any other action.
    const float position = 12.5f;
    uint8_t bytes[4];
    std::memcpy(bytes, &position, 4);
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_define_polarizer_position, {{qv_pid_index_device_number, Variant(int32_t(1))},
                                                     {qv_pid_index_device_position, Variant(12.5)}}),
              S_OK);
    EXPECT_TRUE(persona_->board().requests().empty());
    EXPECT_EQ(run(qv_std_define_polarizer_position, {{qv_pid_index_device_number, Variant(int32_t(1))},
                                                     {qv_pid_force_init, Variant(uint8_t(99))},
                                                     {qv_pid_index_device_position, Variant(12.5)}}),
              S_OK);
    ASSERT_EQ(requests(0xB4, 0x03).size(), 1u);
    EXPECT_EQ(requests(0xB4, 0x03)[0].value, 1);
    EXPECT_EQ(requests(0xB4, 0x03)[0].data, (std::vector<uint8_t>(bytes, bytes + 4)));
    EXPECT_TRUE(requests(0xB4, 0x08).empty());
    EXPECT_EQ(run(qv_std_define_polarizer_position, {{qv_pid_index_device_number, Variant(int32_t(1))},
                                                     {qv_pid_force_init, Variant(uint8_t(0))}}),
              S_OK);
    EXPECT_EQ(requests(0xB4, 0x08).size(), 1u);
    EXPECT_EQ(requests(0xB4, 0x03).size(), 1u);
    // A polarizer out of the light path answers its position and fails.
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_move_polarizer, {{qv_pid_index_device_number, Variant(int32_t(0))},
                                          {qv_pid_index_device_position, Variant(45.0)}}),
              S_OK);
    for (const auto& [path, result] : {std::pair{uint8_t(2), S_OK}, std::pair{uint8_t(1), E_FAIL}}) {
        persona_->SetLightPath(path);
        EXPECT_EQ(run(qv_std_read_polarizer, {{qv_pid_index_device_number, Variant(int32_t(0))}}), result);
        Variant read = output(qv_pid_index_device_position);
        ASSERT_EQ(read.vt, VT_R4);
        EXPECT_EQ(read.fltVal, 45.0f);
    }
    // The excitation shutter is the low half of the state byte, the emission one the high half.
    const struct {
        uint8_t state;
        uint8_t shutter, open;
    } shutters[] = {{0x0F, 1, 0}, {0x10, 1, 1}, {0x0F, 0, 1}, {0x10, 0, 0}};
    for (const auto& s : shutters) {
        SCOPED_TRACE(::testing::Message() << int(s.state) << " " << int(s.shutter));
        persona_->SetShutterState(s.state);
        ASSERT_EQ(run(qv_std_acc_get_shutter_position, {{qv_pid_device_number, Variant(s.shutter)}}), S_OK);
        Variant open = output(qv_pid_index_device_position);
        ASSERT_EQ(open.vt, VT_UI1);
        EXPECT_EQ(open.bVal, s.open);
    }
}

// A polarizer number past the emission one is refused by every polarizer
// command before any request; the bias supply writes its level and waits for
// the channel, and a failed level read still answers (0) with its result;
// the changer's home failure found by the system's initialisation is shown
// once, and the next call runs the changer's own initialisation.
TEST_F(GlowmarkTest, PolarizerNumbersBiasLevelsAndTheChangersHomeFailure) {
    connect();
    persona_->SetErrorList({0xAA, 1, 30, 0});
    persona_->SetBusyPolls(1);
    ASSERT_EQ(init(), S_OK);
    ASSERT_TRUE(QVHeadlessErrorPrompt().Asked().empty());

    const Params polarizer2 = {{qv_pid_index_device_number, Variant(int32_t(2))},
                               {qv_pid_index_device_position, Variant(1.0)},
                               {qv_pid_force_init, Variant(uint8_t(99))}};
    for (qvStdCmdSet cmd : {qv_std_init_polarizer, qv_std_polarizer_disable, qv_std_move_polarizer,
                            qv_std_read_polarizer, qv_std_polarizer_busy_check,
                            qv_std_define_polarizer_position}) {
        SCOPED_TRACE(int(cmd));
        persona_->board().clearLog();
        controller_->ClearRecords();
        EXPECT_EQ(run(cmd, polarizer2), E_INVALIDARG);
        EXPECT_TRUE(persona_->board().requests().empty());
        EXPECT_TRUE(failed("Invalid Argument for Polarizer Number"));
    }

    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_bias_set, {{qv_pid_device_number, Variant(uint8_t(0))},
                                    {qv_pid_bias_channel, Variant(uint8_t(1))},
                                    {qv_pid_bias_level, Variant(950.0)}}),
              S_OK);
    const float level = 950.0f;
    uint8_t bytes[4];
    std::memcpy(bytes, &level, 4);
    ASSERT_EQ(requests(0xB7, 0x01).size(), 1u);
    EXPECT_EQ(requests(0xB7, 0x01)[0].value, 1);
    EXPECT_EQ(requests(0xB7, 0x01)[0].data, (std::vector<uint8_t>(bytes, bytes + 4)));
    ASSERT_FALSE(requests(0xB7, 0x06).empty());
    EXPECT_EQ(requests(0xB7, 0x06)[0].value, 1);
    ASSERT_EQ(run(qv_std_bias_read, {{qv_pid_bias_channel, Variant(uint8_t(1))}}), S_OK);
    EXPECT_EQ(output(qv_pid_bias_level).fltVal, 950.0f);
    persona_->Fail(0xB7, 0x02);
    controller_->ClearRecords();
    EXPECT_EQ(run(qv_std_bias_read, {{qv_pid_bias_channel, Variant(uint8_t(1))}}), 1);
    Variant failedLevel = output(qv_pid_bias_level);
    ASSERT_EQ(failedLevel.vt, VT_R4);
    EXPECT_EQ(failedLevel.fltVal, 0.0f);
    EXPECT_TRUE(controller_->FailureMessages().empty());

    const Params changer = {{qv_pid_device_number, Variant(uint8_t(0))}};
    persona_->SetErrorList({0xAA, 0});
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_init_samplechanger, changer), S_OK);
    auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Sample Changer failed to detect Home position.");
    EXPECT_EQ(asked[0].caption, u"Sample Changer Initialization Error");
    EXPECT_TRUE(requests(0xB8, 0x80).empty());
    EXPECT_EQ(run(qv_std_init_samplechanger, changer), S_OK);
    EXPECT_EQ(requests(0xB8, 0x80).size(), 1u);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), 1u);
}

// A polarizer definition whose action is there but is not 99 moves the
// polarizer out of the light path, whatever the number (one no byte holds
// included, which sent nothing and answered S_OK); 99 defines the position.
TEST_F(GlowmarkTest, EveryPolarizerDefinitionActionButNinetyNineTakesItOutOfTheLightPath) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const struct {
        Variant action;
        uint8_t index;  // the request sent: 0x03 define, 0x08 out of the light path
    } rows[] = {{Variant(int32_t(99)), 0x03}, {Variant(99.0), 0x03},
                {Variant(int32_t(0)), 0x08},  {Variant(int32_t(300)), 0x08},
                {Variant(int32_t(-1)), 0x08}, {Variant(355.0), 0x08}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << int(row.index) << " vt " << row.action.vt);
        persona_->board().clearLog();
        EXPECT_EQ(run(qv_std_define_polarizer_position,
                      {{qv_pid_index_device_number, Variant(int32_t(0))},
                       {qv_pid_force_init, row.action},
                       {qv_pid_index_device_position, Variant(10.0)}}),
                  S_OK);
        EXPECT_EQ(requests(0xB4, row.index).size(), 1u);
        EXPECT_EQ(requests(0xB4, row.index == 0x03 ? 0x08 : 0x03).size(), 0u);
    }
}

// The polarizer's own initialisation: its status, start and busy requests
// for its number, without clearing the instrument's log; errors it logged
// are read from the list and fail it, with no message of its own.
TEST_F(GlowmarkTest, APolarizersInitialisationRunsItsSequenceAndFailsOnLoggedErrors) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const Params polarizer1 = {{qv_pid_index_device_number, Variant(int32_t(1))}};
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_init_polarizer, polarizer1), S_OK);
    std::vector<std::pair<uint8_t, uint16_t>> order;
    for (const Fx2LogEntry& e : persona_->board().requests()) {
        if (e.request != 0xB1 && e.request != 0xB4) continue;
        if (e.request == 0xB4) {
            EXPECT_EQ(e.value, 1);
        }
        order.push_back({e.request, e.index});
    }
    EXPECT_EQ(order, (std::vector<std::pair<uint8_t, uint16_t>>{
                         {0xB4, 0x81}, {0xB4, 0x80}, {0xB4, 0x82}}));
    persona_->SetErrorList({0xAA, 1, 35, 0});
    persona_->SetAccessoryInitDone(0xB4, 0x10);
    persona_->board().clearLog();
    controller_->ClearRecords();
    EXPECT_EQ(run(qv_std_init_polarizer, polarizer1), E_FAIL);
    EXPECT_EQ(requests(0xB1, 0x83).size(), 1u) << "the error list is read";
    EXPECT_TRUE(controller_->FailureMessages().empty());
}

// Every move and definition of the filter wheel, the polarizers and the
// sample changer first asks whether the device is fitted (an absent one:
// S_OK and nothing more), then waits for it to be ready; a ready read that
// fails names its group's step, returns 1 and sends no move.
TEST_F(GlowmarkTest, AccessoryMovesNeedTheDeviceFittedAndReady) {
    connect();
    ASSERT_EQ(init(), S_OK);
    auto changer = kestrola::com::makeObject<FakeSampleChanger>(4);
    ASSERT_EQ(run(qv_std_init_samplechanger,
                  {{qv_pid_device_number, Variant(uint8_t(0))},
                   {qv_pid_component_interface_ptr,
                    Variant(static_cast<kestrola::com::IDispatch*>(changer.get()))}}),
              S_OK);
    const struct {
        qvStdCmdSet cmd;
        uint8_t group, index;
        Params params;
        const char* notReady;
    } rows[] = {
        {qv_std_move_filterwheel, 0xB6, 0x04,
         {{qv_pid_device_number, Variant(uint8_t(0))}, {qv_pid_index_device_position, Variant(uint32_t(2))}},
         "Command Failed: Filter Wheel Get Ready to Move"},
        {qv_std_define_filterwheel_position, 0xB6, 0x03,
         {{qv_pid_device_number, Variant(uint8_t(0))}, {qv_pid_index_device_position, Variant(uint32_t(2))}},
         "Command Failed: Filter Wheel Get Ready to Move"},
        {qv_std_move_polarizer, 0xB4, 0x04,
         {{qv_pid_index_device_number, Variant(int32_t(1))}, {qv_pid_index_device_position, Variant(30.0)}},
         "Command Failed: Polarizer Get Ready to Move"},
        {qv_std_polarizer_disable, 0xB4, 0x09, {{qv_pid_index_device_number, Variant(int32_t(1))}},
         "Command Failed: Polarizer Get Ready to Move"},
        {qv_std_move_samplechanger, 0xB8, 0x04,
         {{qv_pid_device_number, Variant(uint8_t(0))}, {qv_pid_index_device_position, Variant(uint32_t(3))}},
         "Command Failed: Sample Changer Get Ready to Move"},
        {qv_std_define_samplechanger_position, 0xB8, 0x03,
         {{qv_pid_device_number, Variant(uint8_t(0))}, {qv_pid_index_device_position, Variant(uint32_t(3))}},
         "Command Failed: Sample Changer Get Ready to Move"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(GetStdCommandName(row.cmd));
        const uint16_t device = row.group == 0xB4 ? 1 : 0;
        // Fitted and ready: the move is sent to its device.
        persona_->board().clearLog();
        EXPECT_EQ(run(row.cmd, row.params), S_OK);
        ASSERT_EQ(requests(row.group, row.index).size(), 1u);
        EXPECT_EQ(requests(row.group, row.index)[0].value, device);
        // Not fitted: the presence question only.
        persona_->SetPresent(row.group, device, 0);
        persona_->board().clearLog();
        EXPECT_EQ(run(row.cmd, row.params), S_OK);
        EXPECT_EQ(persona_->board().requests().size(), 1u);
        EXPECT_EQ(requests(row.group, 0x0B).size(), 1u);
        persona_->SetPresent(row.group, device, 1);
        // A ready read that fails: reported, 1, no move.
        persona_->board().clearLog();
        controller_->ClearRecords();
        persona_->Fail(row.group, 0x05);
        EXPECT_EQ(run(row.cmd, row.params), 1);
        EXPECT_TRUE(failed(row.notReady));
        EXPECT_TRUE(requests(row.group, row.index).empty());
        persona_->Unfail(row.group, 0x05);
    }
}

// A read of an accessory that fails answers its failure with its message and
// no value: a caller never takes the 0 of an unanswered read for a position,
// a closed shutter or an idle device.
TEST_F(GlowmarkTest, AFailedAccessoryReadAnswersItsFailureAndNoValue) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const Params device0 = {{qv_pid_device_number, Variant(uint8_t(0))}};
    const Params polarizer1 = {{qv_pid_index_device_number, Variant(int32_t(1))}};
    const BoardRead rows[] = {
        {qv_std_acc_get_shutter_position, 0xB9, 0x02, device0, qv_pid_index_device_position,
         "Command Failed: Shutter Get Position"},
        {qv_std_acc_busy_check, 0xB1, 0x06, {}, qv_pid_status, "Command Failed: Accessory Busy Check"},
        {qv_std_moves_all_done_check, 0xB1, 0x06, {}, qv_pid_mono_busy_status,
         "Command Failed: Is Any Accessory Busy"},
        {qv_std_read_filterwheel, 0xB6, 0x02, device0, qv_pid_index_device_position,
         "Command Failed: Filter Wheel Read Position"},
        {qv_std_polarizer_busy_check, 0xB4, 0x06, polarizer1, qv_pid_status,
         "Command Failed: Polarizer Get Busy"},
        {qv_std_samplechanger_busy_check, 0xB8, 0x06, device0, qv_pid_status,
         "Command Failed: Sample Changer Get Busy"},
        {qv_std_read_samplechanger, 0xB8, 0x02, device0, qv_pid_index_device_position,
         "Command Failed: Sample Changer Read Position"},
    };
    expectFailedReadsAnswerTheirFailure(rows);
}

TEST_F(GlowmarkTest, NextGainStaysAtTheEndOfAList) {
    connect();
    persona_->SetGainList(0, {1, 0, 10, 0, 0, 0, 'L', 'o', 0, 0xFF, 0xFF});
    ASSERT_EQ(init(), S_OK);
    auto gain = [&](qvStdCmdSet cmd) {
        run(cmd, {{qv_pid_device_number, Variant(uint8_t(0))}});
        return output(qv_pid_value_token).lVal;
    };
    EXPECT_EQ(gain(qv_std_detector_get_next_available_gain), -1);
    EXPECT_EQ(gain(qv_std_detector_get_first_available_gain), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gain(qv_std_detector_get_next_available_gain), -1);
    run(qv_std_detector_get_first_available_gain, {{qv_pid_device_number, Variant(uint8_t(5))}});
    EXPECT_EQ(output(qv_pid_value_token).lVal, -1);
}

// A channel's gain list walked from its first entry: each answer is the
// token, its name and its value; past the end, and for a channel above 2,
// the answer is -1, "" and 1.
TEST_F(GlowmarkTest, AvailableGainsWalkTheChannelsListWithNamesAndValues) {
    connect();
    persona_->SetGainList(1, {1, 0, 10, 0, 0, 0, 'L', 'o', 0, 2, 0, 100, 0, 0, 0, 'H', 'i', 0, 0xFF, 0xFF});
    ASSERT_EQ(init(), S_OK);
    const struct {
        qvStdCmdSet cmd;
        uint8_t channel;
        int32_t token;
        std::u16string name;
        double value;
    } steps[] = {{qv_std_detector_get_first_available_gain, 1, 1, u"Lo", 10},
                 {qv_std_detector_get_next_available_gain, 1, 2, u"Hi", 100},
                 {qv_std_detector_get_next_available_gain, 1, -1, u"", 1},
                 {qv_std_detector_get_first_available_gain, 1, 1, u"Lo", 10},
                 {qv_std_detector_get_first_available_gain, 3, -1, u"", 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.token);
        ASSERT_EQ(run(step.cmd, {{qv_pid_device_number, Variant(step.channel)}}), S_OK);
        EXPECT_EQ(output(qv_pid_value_token).lVal, step.token);
        const Variant name = output(qv_pid_short_description);
        ASSERT_EQ(name.vt, VT_BSTR);
        EXPECT_EQ(std::u16string(name.bstrVal ? name.bstrVal : u""), step.name);
        EXPECT_EQ(output(qv_pid_parameter_value).dblVal, step.value);
    }
}

// --- monochromators, gratings and layout --------------------------------------------------------

// The layout of the Plus model is derived from the detector's channel type
// at initialisation: type 24 writes layout 1 and grating 2, and the
// grating record of the table (whose count 5 is taken as 2) goes to the
// second monochromator's component; a layout read back above 1 leaves the
// grating and the component alone. A read position keeps four decimals.
TEST_F(GlowmarkTest, TheLayoutFollowsTheDetectorsChannelTypeAndTheGratingTable) {
    auto& glowmark = connect();
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector,
                                                                                    qvDevTypeSCD);
    detector->config[qvDevConfigChannelType] = Variant(int32_t(24));
    auto mono = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassMono, qvDevTypeMono,
                                                                                1, 1);
    mono->config[qvDevConfigMonoGratingDensity] = Variant(int32_t(0));
    ASSERT_EQ(glowmark.AddControlledDevice(detector.get()), S_OK);
    ASSERT_EQ(glowmark.AddControlledDevice(mono.get()), S_OK);
    std::vector<uint8_t> table(100, 0);
    table[0] = 5;
    const int32_t densities[2] = {1200, 600};
    for (int i = 0; i < 2; ++i) {
        uint8_t* record = table.data() + 1 + 33 * i;
        std::memcpy(record, &densities[i], 4);
        record[4] = uint8_t(10 + i);
        const char* name = i == 0 ? "Visible" : "Infrared";
        std::memcpy(record + 8, name, std::strlen(name) + 1);
    }
    persona_->SetGratingTable(1, table);
    persona_->SetGratingPosition(2);
    ASSERT_EQ(init(), S_OK);
    ASSERT_TRUE(glowmark.PlusModel());
    auto layouts = requests(0xBA, 0x44);
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].value, 1);
    EXPECT_EQ(layouts[0].data, (std::vector<uint8_t>{1, 0}));
    auto gratings = requests(0xB2, 0x0A);
    ASSERT_EQ(gratings.size(), 1u);
    EXPECT_EQ(gratings[0].value, 1);
    EXPECT_EQ(gratings[0].data, (std::vector<uint8_t>{2}));
    ASSERT_EQ(mono->configSets.size(), 1u);
    const auto& [property, values] = mono->configSets[0];
    EXPECT_EQ(property, qvDevConfigMonoGratingDensity);
    int32_t density = 0, second = 0;
    values[1].toInt32(&density);
    values[2].toInt32(&second);
    std::u16string name;
    values[3].toText(&name);
    EXPECT_EQ(std::tuple(density, second, name), std::tuple(600, 11, std::u16string(u"Infrared")));
    EXPECT_EQ(mono->saves, 1);
    ASSERT_EQ(run(qv_std_mono_get_layout, {{qv_pid_device_number, Variant(int32_t(1))}}), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 1);

    // A layout answer of 2 (its write failed): nothing after it changes.
    persona_->SetLayout(2);
    persona_->Fail(0xBA, 0x44);
    persona_->board().clearLog();
    mono->configSets.clear();
    ASSERT_EQ(run(qv_std_mono_set_layout, {{qv_pid_index_device_position, Variant(int32_t(5))}}), S_OK);
    EXPECT_TRUE(persona_->board().requests().empty()) << "a layout other than 0 and 1 sends nothing";
    glowmark.SetMonoLayout(-1);
    EXPECT_TRUE(mono->configSets.empty());
    EXPECT_EQ(mono->saves, 1);

    // A position read back with four decimals, in nanometres.
    auto first = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassMono,
                                                                                 qvDevTypeMono, 0, 0);
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    first->SetConverter(converter.get());
    ASSERT_EQ(glowmark.AddControlledDevice(first.get()), S_OK);
    ASSERT_EQ(run(qv_std_mono_move_abs_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                                 {qv_pid_mono_abs_position, Variant(500.123456)}}),
              S_OK);
    ASSERT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.4f", double(float(500.123456)));
    EXPECT_DOUBLE_EQ(output(qv_pid_mono_abs_position).dblVal, std::strtod(expected, nullptr));
}

// Each failure on the way to the derived layout is told under the layout's
// own name, the busy waits' included, and the sequence goes on.
TEST_F(GlowmarkTest, TheLayoutsFailuresAreToldUnderItsOwnName) {
    auto& glowmark = connect();
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassDetector, qvDevTypeSCD);
    auto mono = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(
        qvDevClassMono, qvDevTypeMono, 1, 1);
    ASSERT_EQ(glowmark.AddControlledDevice(detector.get()), S_OK);
    ASSERT_EQ(glowmark.AddControlledDevice(mono.get()), S_OK);
    ASSERT_EQ(init(), S_OK);
    const std::pair<uint8_t, uint16_t> failing[] = {{0xBA, 0x44}, {0xB2, 0x0A}, {0xB1, 0x06},
                                                    {0xB2, 0x06}, {0xBA, 0x43}, {0xB2, 0x09}};
    for (const auto& [request, index] : failing) persona_->Fail(request, index);
    glowmark.ClearRecords();
    glowmark.SetMonoLayout(-1);
    const std::vector<std::string> messages = glowmark.FailureMessages();
    const std::vector<std::string> functions = glowmark.FailureFunctions();
    ASSERT_EQ(messages.size(), std::size(failing));
    for (size_t i = 0; i < functions.size(); ++i)
        EXPECT_EQ(functions[i], "CQVGlowmarkUSB::SetMonoLayout") << messages[i];
}

// A Plus model whose layout could not be derived (no detector to read the
// channel type from) answers -1 without asking the board; once a layout is
// set, the board's own answer is read and kept.
TEST_F(GlowmarkTest, AnUnderivedLayoutOfThePlusModelAnswersMinusOne) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    ASSERT_TRUE(glowmark.PlusModel());
    EXPECT_TRUE(requests(0xBA, 0x44).empty());
    const Params mono1 = {{qv_pid_device_number, Variant(int32_t(1))}};
    ASSERT_EQ(run(qv_std_mono_get_layout, mono1), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, -1);
    EXPECT_TRUE(requests(0xBA, 0x43).empty());
    ASSERT_EQ(run(qv_std_mono_set_layout, {{qv_pid_index_device_position, Variant(int32_t(1))}}), S_OK);
    ASSERT_EQ(requests(0xBA, 0x44).size(), 1u);
    ASSERT_EQ(run(qv_std_mono_get_layout, mono1), S_OK);
    EXPECT_EQ(output(qv_pid_index_device_position).lVal, 1);
    EXPECT_EQ(requests(0xBA, 0x43).size(), 1u);
}

// Every monochromator position passes through its converter: without one
// a move, a read and a calibration fail before anything is written, also
// for a component that works in nanometres; with one, the component's own
// units go out in nanometres and come back rounded to four decimals.
TEST_F(GlowmarkTest, MonochromatorPositionsPassThroughTheConverterOrFail) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    auto mono = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassMono,
                                                                                qvDevTypeMono, 0, 0);
    mono->SetDefaultUnit(qvutWavelength, qvuNanometers);
    ASSERT_EQ(glowmark.AddControlledDevice(mono.get()), S_OK);
    const Params at = {{qv_pid_device_number, Variant(int32_t(0))},
                       {qv_pid_mono_abs_position, Variant(500.0)}};
    for (qvStdCmdSet cmd : {qv_std_mono_move_abs_position, qv_std_mono_read_position,
                            qv_std_mono_calibrate}) {
        SCOPED_TRACE(int(cmd));
        glowmark.ClearRecords();
        persona_->board().clearLog();
        EXPECT_EQ(run(cmd, at), E_POINTER);
        EXPECT_TRUE(failed("Mono Converter is NULL"));
        EXPECT_TRUE(requests(0xB2, 0x04).empty());
        EXPECT_TRUE(requests(0xB2, 0x03).empty());
        EXPECT_EQ(output(qv_pid_mono_abs_position).vt, VT_EMPTY);
    }
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuNanometers, 1.0}, {qvuAngstroms, 0.1}};
    mono->SetConverter(converter.get());
    mono->SetDefaultUnit(qvutWavelength, qvuAngstroms);
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_mono_move_abs_position, {{qv_pid_device_number, Variant(int32_t(0))},
                                                 {qv_pid_mono_abs_position, Variant(5001.23456)}}),
              S_OK);
    const auto moves = requests(0xB2, 0x04);
    ASSERT_EQ(moves.size(), 1u);
    float sent = 0;
    ASSERT_EQ(moves[0].data.size(), 4u);
    std::memcpy(&sent, moves[0].data.data(), 4);
    EXPECT_FLOAT_EQ(sent, 500.123456f);
    ASSERT_EQ(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.4f", double(500.123456f) * 10.0);
    EXPECT_DOUBLE_EQ(output(qv_pid_mono_abs_position).dblVal, std::strtod(expected, nullptr));
}

// A read of a monochromator or a slit that fails answers its failure with
// its message and no value: a caller never takes the 0 of an unanswered read
// for a position or an idle monochromator.
TEST_F(GlowmarkTest, AFailedMonochromatorOrSlitReadAnswersItsFailureAndNoValue) {
    connect();
    ASSERT_EQ(init(), S_OK);
    ASSERT_NO_FATAL_FAILURE(addMonochromator());
    const Params mono0 = {{qv_pid_device_number, Variant(int32_t(0))}};
    const Params slit0 = {{qv_pid_device_number, Variant(int32_t(0))},
                          {qv_pid_slit_number, Variant(int32_t(0))},
                          {qv_pid_units_default, Variant(int32_t(qvuMicrons))}};
    const BoardRead rows[] = {
        {qv_std_mono_busy_check, 0xB2, 0x06, mono0, qv_pid_mono_busy_status,
         "Command Failed: Mono Get Busy"},
        {qv_std_mono_read_position, 0xB2, 0x02, mono0, qv_pid_mono_abs_position,
         "Command Failed: Mono Read Wavelength Position"},
        {qv_std_slit_read_position, 0xB3, 0x02, slit0, qv_pid_slit_position,
         "Command Failed: Slit Read Position"},
    };
    expectFailedReadsAnswerTheirFailure(rows);
}

// A position the converter cannot turn into the requested units is a
// failure: a slit is not driven to 0 and no read answers a value in units
// other than the ones asked for.
TEST_F(GlowmarkTest, APositionTheConverterRefusesFailsTheCommand) {
    connect();
    ASSERT_EQ(init(), S_OK);
    ASSERT_NO_FATAL_FAILURE(addMonochromator());
    const Params slitInSteps = {{qv_pid_device_number, Variant(int32_t(0))},
                                {qv_pid_slit_number, Variant(int32_t(0))},
                                {qv_pid_units_default, Variant(int32_t(qvuSteps))},
                                {qv_pid_slit_position, Variant(1.5)}};
    const size_t writes = requests(0xB3, 0x04).size();
    EXPECT_NE(run(qv_std_slit_move_abs_position, slitInSteps), S_OK);
    EXPECT_EQ(requests(0xB3, 0x04).size(), writes);
    EXPECT_TRUE(failed("Command Failed: Slit Write Position"));
    controller_->ClearRecords();
    EXPECT_NE(run(qv_std_slit_read_position, slitInSteps), S_OK);
    EXPECT_EQ(output(qv_pid_slit_position).vt, VT_EMPTY);
    EXPECT_TRUE(failed("Command Failed: Slit Read Position"));
    controller_->ClearRecords();
    mono_->SetDefaultUnit(qvutWavelength, qvuWavenumbers);
    EXPECT_NE(run(qv_std_mono_read_position, {{qv_pid_device_number, Variant(int32_t(0))}}), S_OK);
    EXPECT_EQ(output(qv_pid_mono_abs_position).vt, VT_EMPTY);
    EXPECT_TRUE(failed("Command Failed: Mono Read Wavelength Position"));
    controller_->ClearRecords();
    const size_t calibrations = requests(0xB2, 0x03).size();
    EXPECT_NE(run(qv_std_mono_calibrate, {{qv_pid_device_number, Variant(int32_t(0))},
                                          {qv_pid_mono_abs_position, Variant(20000.0)}}),
              S_OK);
    EXPECT_EQ(requests(0xB2, 0x03).size(), calibrations);
    EXPECT_TRUE(failed("Command Failed: Mono Set Wavelength Position"));
}

// A monochromator or slit write whose request fails answers that failure
// after its message: the caller never takes an unsent calibration, stop,
// backlash setting, slit move or layout for one done.
TEST_F(GlowmarkTest, AFailedMonochromatorOrSlitWriteAnswersItsFailure) {
    connect();
    ASSERT_EQ(init(), S_OK);
    ASSERT_NO_FATAL_FAILURE(addMonochromator());
    const Params mono0 = {{qv_pid_device_number, Variant(int32_t(0))},
                          {qv_pid_mono_abs_position, Variant(500.0)}};
    const BoardWrite rows[] = {
        {qv_std_mono_calibrate, 0xB2, 0x03, mono0, "Command Failed: Mono Set Wavelength Position"},
        {qv_std_mono_stop, 0xB2, 0x07, mono0, "Command Failed: Mono Stop"},
        {qv_std_mono_backlash_enable_set, 0xB2, 0x0C,
         {{qv_pid_device_number, Variant(int32_t(0))}, {qv_pid_parameter_value, Variant(true)}},
         "Command Failed: Mono Backlash Enable"},
        {qv_std_mono_backlash_enable_set, 0xB2, 0x0D,
         {{qv_pid_device_number, Variant(int32_t(0))}, {qv_pid_parameter_value, Variant(false)}},
         "Command Failed: Mono Backlash Disable"},
        {qv_std_slit_move_abs_position, 0xB3, 0x04,
         {{qv_pid_device_number, Variant(int32_t(0))},
          {qv_pid_slit_number, Variant(int32_t(0))},
          {qv_pid_units_default, Variant(int32_t(qvuMicrons))},
          {qv_pid_slit_position, Variant(1.5)}},
         "Command Failed: Slit Write Position"},
        {qv_std_mono_set_layout, 0xBA, 0x44, {{qv_pid_index_device_position, Variant(int32_t(1))}},
         "Command Failed: Monochromator Set Layout Position"},
    };
    expectFailedWritesAnswerTheirFailure(rows);
}

// A shutter open or close whose request fails answers that failure after
// its message: the caller never takes a shutter left as it was for one moved.
TEST_F(GlowmarkTest, AFailedShutterOpenOrCloseAnswersItsFailure) {
    connect();
    ASSERT_EQ(init(), S_OK);
    const Params shutter0 = {{qv_pid_device_number, Variant(int32_t(0))}};
    const BoardWrite rows[] = {
        {qv_std_acc_shutter_open, 0xB9, 0x03, shutter0, "Command Failed: Shutter Open"},
        {qv_std_acc_shutter_close, 0xB9, 0x04, shutter0, "Command Failed: Shutter Close"},
    };
    expectFailedWritesAnswerTheirFailure(rows);
}

// --- phosphorescence, lamps and source mode ----------------------------------------------------

// The four flash parameters are stored by their setters and come back in
// milliseconds through the detector's converter; one that is no number is
// refused and keeps the stored value. They go out in the order of the
// instrument's frames when the parameters are sent.
TEST_F(GlowmarkTest, PhosphorescenceParametersAreStoredReadBackAndSentInOrder) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    auto converter = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    converter->sizes = {{qvuMicroseconds, 1.0}, {qvuMilliseconds, 1000.0}};
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector,
                                                                                    qvDevTypeSCD);
    detector->SetConverter(converter.get());
    ASSERT_EQ(glowmark.AddControlledDevice(detector.get()), S_OK);
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;
        uint32_t value;
    } setters[] = {{qv_std_phos_set_flash_delay, qv_pid_flash_delay, 2000},
                   {qv_std_phos_set_time_per_flash, qv_pid_time_per_flash, 10000},
                   {qv_std_phos_set_flash_count, qv_pid_flash_count, 100},
                   {qv_std_phos_set_sample_window, qv_pid_sample_window, 5000}};
    for (const auto& s : setters) {
        ASSERT_EQ(run(s.cmd, {{qv_pid_phos_num, Variant(int32_t(0))}, {s.id, Variant(s.value)}}), S_OK);
        EXPECT_EQ(run(s.cmd, {{qv_pid_phos_num, Variant(int32_t(0))}, {s.id, Variant(std::nan(""))}}),
                  E_INVALIDARG);
    }
    ASSERT_EQ(run(qv_std_phos_get_acq_params, {{qv_pid_phos_num, Variant(int32_t(0))}}), S_OK);
    const std::pair<qvParamId, uint32_t> expected[] = {{qv_pid_integration_time, 5},
                                                      {qv_pid_flash_delay, 2},
                                                      {qv_pid_time_per_flash, 10},
                                                      {qv_pid_flash_count, 100}};
    for (const auto& [id, value] : expected) {
        Variant v = output(id);
        ASSERT_EQ(v.changeType(VT_UI4), S_OK) << id;
        EXPECT_EQ(v.ulVal, value) << id;
    }
    // A detector whose converter knows neither unit: no answer of 0 ms.
    auto bare = kestrola::com::makeObject<qvhardware_testing::FakeConverter>();
    auto second = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector,
                                                                                  qvDevTypeSCD, 1, 1);
    second->SetConverter(bare.get());
    ASSERT_EQ(glowmark.AddControlledDevice(second.get()), S_OK);
    EXPECT_EQ(run(qv_std_phos_get_acq_params, {{qv_pid_phos_num, Variant(int32_t(1))}}), E_POINTER);
    EXPECT_TRUE(output(qv_pid_flash_delay).isEmpty());
    // A detector gain that is no number, or that no 16-bit word holds, is
    // refused unsent as well (70000 is not sent as 4464).
    persona_->board().clearLog();
    for (const double gain : {std::nan(""), 70000.0, 65536.0, -1.0}) {
        SCOPED_TRACE(gain);
        EXPECT_EQ(run(qv_std_detector_set_gain, {{qv_pid_device_number, Variant(uint8_t(0))},
                                                 {qv_pid_gain, Variant(gain)}}),
                  E_INVALIDARG);
    }
    EXPECT_TRUE(requests(0xBA, 0x0D).empty());
    ASSERT_EQ(run(qv_std_detector_set_gain, {{qv_pid_device_number, Variant(uint8_t(0))},
                                             {qv_pid_gain, Variant(65535.0)}}),
              S_OK);
    ASSERT_EQ(requests(0xBA, 0x0D).size(), 1u);
    EXPECT_EQ(requests(0xBA, 0x0D)[0].data, (std::vector<uint8_t>{0xFF, 0xFF}));
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_phos_set_acq_params), S_OK);
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> sent;
    for (const Fx2LogEntry& e : persona_->board().requests())
        if (e.request == 0xBA && e.direction == 0) sent.push_back({e.index, e.data});
    EXPECT_EQ(sent, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{
                        {0x20, {0xD0, 0x07, 0, 0}},
                        {0x22, {0x10, 0x27, 0, 0}},
                        {0x24, {100, 0, 0, 0}},
                        {0x1E, {0x88, 0x13, 0, 0}}}));
}

// A real change of the phosphorescence state holds the detector in its
// delaying-exit state until it reads back false, then tells every detector
// the new state; entering it again, or a change with the skip flag, only
// tells the detectors.
TEST_F(GlowmarkTest, APhosphorescenceChangeHoldsTheDetectorUntilItsExitIsDone) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector,
                                                                                    qvDevTypeSCD);
    detector->config[qvDevConfigDelayingPhosExit] = Variant(false);
    detector->config[qvDevConfigPhosState] = Variant(false);
    ASSERT_EQ(glowmark.AddControlledDevice(detector.get()), S_OK);
    auto properties = [&] {
        std::vector<std::pair<int32_t, int32_t>> set;
        for (const auto& [property, values] : detector->configSets) {
            int32_t first = 0;
            Variant v = values[0];
            v.changeType(VT_I4);
            first = v.lVal;
            set.emplace_back(int32_t(property), first);
        }
        detector->configSets.clear();
        return set;
    };
    const struct {
        uint8_t mode;
        bool enable, skip;
        std::vector<std::pair<int32_t, int32_t>> expected;
    } cases[] = {
        {0, true, false,
         {{qvDevConfigDelayingPhosExit, 1}, {qvDevConfigDelayingPhosExit, 0}, {qvDevConfigPhosState, -1}}},
        {1, true, false, {{qvDevConfigPhosState, -1}}},
        {1, false, true, {{qvDevConfigPhosState, 0}}},
    };
    for (const auto& c : cases) {
        persona_->SetPhosMode(c.mode);
        ASSERT_EQ(run(qv_std_phos_enable, {{qv_pid_phos_enable, Variant(c.enable)},
                                           {qv_pid_phos_num, Variant(int32_t(0))},
                                           {qv_pid_value_token, Variant(int32_t(c.skip ? 1 : 0))}}),
                  S_OK);
        EXPECT_EQ(properties(), c.expected) << int(c.mode) << c.enable << c.skip;
    }
}

// Entering the phosphorescence state when already in it sends the enter
// request again; the lamp answers follow the instrument's mode; a host that
// numbers its sources 7-9 gets mode 2 rewritten as 8, mode 5 never; and the
// xenon lamp is not switched while the flash lamp is in use.
TEST_F(GlowmarkTest, PhosphorescenceStateLampsAndSourceMode) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    persona_->SetPhosMode(1);
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_phos_enable, {{qv_pid_phos_enable, Variant(true)},
                                       {qv_pid_phos_num, Variant(int32_t(0))}}),
              S_OK);
    EXPECT_EQ(requests(0xBA, 0x1B).size(), 1u);
    EXPECT_TRUE(requests(0xBA, 0x1C).empty());
    ASSERT_EQ(run(qv_std_read_lamp), S_OK);
    EXPECT_EQ(output(qv_pid_lamp_type).lVal, 2);
    ASSERT_EQ(run(qv_std_acc_get_mirror_position), S_OK);
    EXPECT_EQ(output(qv_pid_phos_enable).iVal, 0);
    // A host other than the 7-9 one: the flash lamp is in, nothing is sent.
    persona_->board().clearLog();
    ASSERT_EQ(run(qv_std_turn_on_lamp, {{qv_pid_parameter_value, Variant(true)}}), S_OK);
    EXPECT_TRUE(requests(0xBA, 0x38).empty());
    EXPECT_TRUE(requests(0xBA, 0x39).empty());
    // Leaving it: the xenon lamp's answers.
    ASSERT_EQ(run(qv_std_select_lamp, {{qv_pid_lamp_type, Variant(int32_t(1))}}), S_OK);
    ASSERT_EQ(run(qv_std_read_lamp), S_OK);
    EXPECT_EQ(output(qv_pid_lamp_type).lVal, 1);
    ASSERT_EQ(run(qv_std_acc_get_mirror_position), S_OK);
    EXPECT_EQ(output(qv_pid_phos_enable).iVal, -1);
    ASSERT_EQ(run(qv_std_turn_on_lamp, {{qv_pid_parameter_value, Variant(true)}}), S_OK);
    EXPECT_EQ(requests(0xBA, 0x38).size(), 1u);
    // The source numbering of the 7-9 host.
    glowmark.SetFerrowinHost(true);
    for (auto [stored, rewritten] : {std::pair{2, 8}, {5, 5}, {8, 8}}) {
        persona_->SetSourceMode(uint8_t(stored));
        ASSERT_EQ(init(), S_OK);
        EXPECT_EQ(persona_->SourceMode(), rewritten) << stored;
    }
    // Any other host numbers them 1-3.
    glowmark.SetFerrowinHost(false);
    for (auto [stored, rewritten] : {std::pair{8, 2}, {5, 5}, {2, 2}}) {
        persona_->SetSourceMode(uint8_t(stored));
        ASSERT_EQ(init(), S_OK);
        EXPECT_EQ(persona_->SourceMode(), rewritten) << stored;
    }
}

// Switching the lamp: the 7-9 host moves the source mirror (leaving or
// entering the flash lamp) and turns the xenon lamp off when asked; any other
// host switches the xenon lamp only while the flash lamp is out.
TEST_F(GlowmarkTest, TheLampCommandsOfEitherHost) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    const struct {
        bool ferrowin;
        uint8_t mode;
        bool on;
        std::vector<uint16_t> sent;  // 0x1B enter, 0x1C exit, 0x38 xenon on, 0x39 xenon off
        int lampOn;                  // is_lamp_type_on afterwards; -1 not asked
        int32_t lampType;            // read_lamp afterwards
    } cases[] = {
        {false, 0, false, {0x39}, 0, 1},
        {false, 0, true, {0x38}, 1, 1},
        {false, 1, false, {}, 1, 2},  // the flash lamp is in: the xenon lamp is left alone
        {true, 0, false, {0x1B, 0x39}, 0, 2},
        {true, 1, true, {0x1C}, -1, 1},
    };
    for (const auto& c : cases) {
        glowmark.SetFerrowinHost(c.ferrowin);
        persona_->SetPhosMode(c.mode);
        persona_->board().clearLog();
        ASSERT_EQ(run(qv_std_turn_on_lamp, {{qv_pid_parameter_value, Variant(c.on)}}), S_OK);
        std::vector<uint16_t> sent;
        for (const Fx2LogEntry& e : persona_->board().requests())
            if (e.request == 0xBA && e.direction == 0 &&
                (e.index == 0x1B || e.index == 0x1C || e.index == 0x38 || e.index == 0x39))
                sent.push_back(e.index);
        EXPECT_EQ(sent, c.sent) << c.ferrowin << int(c.mode) << c.on;
        if (c.lampOn >= 0) {
            ASSERT_EQ(run(qv_std_is_lamp_type_on), S_OK);
            EXPECT_EQ(output(qv_pid_lamp_status).boolVal != VARIANT_FALSE, c.lampOn == 1)
                << c.ferrowin << int(c.mode) << c.on;
        }
        ASSERT_EQ(run(qv_std_read_lamp), S_OK);
        EXPECT_EQ(output(qv_pid_lamp_type).lVal, c.lampType) << c.ferrowin << int(c.mode) << c.on;
    }
}

// A mode read that fails is told by each command; the state, the mirror
// position and the state change give up with it (no enter or exit sent), the
// lamp type answers the xenon lamp and the lamp switch of a host other than
// the 7-9 one sends nothing, both succeeding.
TEST_F(GlowmarkTest, AFailedPhosphorescenceModeReadIsToldAndEndsOnlyTheCommandsThatNeedIt) {
    auto& glowmark = connect();
    ASSERT_EQ(init(), S_OK);
    glowmark.SetFerrowinHost(false);
    persona_->SetPhosMode(1);
    const Params number = {{qv_pid_phos_num, Variant(int32_t(0))}};
    const struct {
        qvStdCmdSet cmd;
        Params params;
        HRESULT result;
        qvParamId answer;
        int32_t value;  // the answer as a 32-bit number; INT32_MIN: none
    } cases[] = {
        {qv_std_phos_state, number, 1, qv_pid_phos_enable, INT32_MIN},
        {qv_std_acc_get_mirror_position, {}, 1, qv_pid_phos_enable, INT32_MIN},
        {qv_std_read_lamp, {}, S_OK, qv_pid_lamp_type, 1},
        {qv_std_phos_enable, {{qv_pid_phos_enable, Variant(false)}, {qv_pid_phos_num, Variant(int32_t(0))}}, 1,
         qv_pid_phos_enable, INT32_MIN},
        {qv_std_turn_on_lamp, {{qv_pid_parameter_value, Variant(true)}}, S_OK, qv_pid_lamp_status, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetStdCommandName(c.cmd));
        controller_->ClearRecords();
        persona_->Fail(0xBA, 0x1D);
        persona_->board().clearLog();
        EXPECT_EQ(run(c.cmd, c.params), c.result);
        persona_->Unfail(0xBA, 0x1D);
        EXPECT_TRUE(failed("Command Failed: Detector/Acquistion Get Phos Mode"));
        for (const uint16_t index : {0x1B, 0x1C, 0x38, 0x39}) EXPECT_TRUE(requests(0xBA, index).empty()) << index;
        Variant answer = output(c.answer);
        if (c.value == INT32_MIN) {
            EXPECT_TRUE(answer.isEmpty());
        } else {
            ASSERT_EQ(answer.changeType(VT_I4), S_OK);
            EXPECT_EQ(answer.lVal, c.value);
        }
    }
    // The instrument kept its state.
    ASSERT_EQ(run(qv_std_phos_state, number), S_OK);
    EXPECT_EQ(output(qv_pid_phos_enable).iVal, 1);
}

// A channel is busy while its phosphorescence queue is empty; a channel past
// the instrument's three is always busy.
TEST_F(GlowmarkTest, APhosphorescenceChannelIsBusyUntilItHasData) {
    connect();
    ASSERT_EQ(init(), S_OK);
    for (const int32_t channel : {0, 2, 3, 200}) {
        ASSERT_EQ(run(qv_std_phos_status, {{qv_pid_device_number, Variant(uint8_t(channel))}}), S_OK);
        EXPECT_NE(output(qv_pid_status).boolVal, VARIANT_FALSE) << channel;
    }
}

// A phosphorescence acquisition sends the flash settings before it starts;
// a status read that fails ends the wait for the idle instrument without
// ending the start. The stop request ends it.
TEST_F(GlowmarkTest, APhosphorescenceAcquisitionStartsPastAFailedStatusRead) {
    connect();
    ASSERT_EQ(init(), S_OK);
    ASSERT_EQ(run(qv_std_phos_set_flash_delay,
                  {{qv_pid_phos_num, Variant(int32_t(0))}, {qv_pid_flash_delay, Variant(uint32_t(2000))}}),
              S_OK);
    persona_->Fail(0xBA, 0x09);
    persona_->board().clearLog();
    EXPECT_EQ(run(qv_std_phos_start_acq, {{qv_pid_device_number, Variant(uint8_t(0))}}), S_OK);
    EXPECT_TRUE(failed("Command Failed: Get Acquisition Status"));
    ASSERT_EQ(requests(0xBA, 0x20).size(), 1u);
    EXPECT_EQ(requests(0xBA, 0x20)[0].data, (std::vector<uint8_t>{0xD0, 0x07, 0, 0}));
    EXPECT_EQ(requests(0xBA, 0x1A).size(), 1u);
    EXPECT_EQ(requests(0xBA, 0x01).size(), 1u);
    const int32_t stops = persona_->Stops();
    EXPECT_EQ(run(qv_std_phos_stop_acq), S_OK);
    EXPECT_EQ(persona_->Stops(), stops + 1);
}

}  // namespace
