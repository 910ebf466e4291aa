#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <tuple>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/scratch_settings.h"
#include "hardware/QVHardware/usb_board_controller.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace {

using kestrola::com::ComPtr;
using kestrola::com::makeObject;
using kestrola::com::Variant;

class QuickBoard : public CQVUSBBoardCtrlr {
public:
    using CQVUSBBoardCtrlr::CQVUSBBoardCtrlr;
    // Pauses on the process clock, as the product does.
    bool realPauses = false;
    std::vector<int32_t> pauses;
    std::vector<std::u16string> lines;
    void watch() {
        SetDiagnosticEventSink([this](QVDiagnosticEvent, const CQVDiagnosticEventInfo& info) {
            lines.push_back(info.GetStatusText());
        });
    }

protected:
    void Pause(int32_t ms) override {
        pauses.push_back(ms);
        if (realPauses) CQVUSBBoardCtrlr::Pause(ms);
    }
};

class UsbBoardTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        board_ = usb_.addLibraryBoard(7, u"SN1");
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port_->Create(Variant(u"U:,7,")), S_OK);
        stream_.SetCommInterface(port_.get());
        controller_ = std::make_unique<QuickBoard>(stream_);
        controller_->EzUsb().Attach(stream_);
        controller_->watch();
    }
    std::vector<std::vector<uint8_t>> i2cWrites() {
        std::vector<std::vector<uint8_t>> writes;
        for (const auto& t : board_->transfers)
            if (t.setup.request == 0xD2 && t.setup.direction == 0) writes.push_back(t.data);
        return writes;
    }

    kestrola::hw::testing::FakeUsb usb_;
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> board_;
    ComPtr<kestrola::hw::CICommunications> port_;
    qvstream stream_;
    std::unique_ptr<QuickBoard> controller_;
};

TEST_F(UsbBoardTest, MultiplexerChannels) {
    EXPECT_TRUE(controller_->SelectI2CChannel(0x70, -1, 0));
    EXPECT_TRUE(controller_->SelectI2CChannel(0x70, 2, 0));
    EXPECT_FALSE(controller_->SelectI2CChannel(0x70, 4, 0));
    EXPECT_EQ(i2cWrites(), (std::vector<std::vector<uint8_t>>{{0}, {6}}));
}

// The board's I2C request carries the device address as its value and index
// 0, host to board for writes and board to host for reads.
TEST_F(UsbBoardTest, I2CTransfersNameTheDeviceInTheRequestValue) {
    uint8_t reg = 0x20, value = 0xAB;
    board_->inReplies[0xD2] = {0x5A};
    EXPECT_TRUE(controller_->ReadI2CRegister(0x28, reg, &value));
    EXPECT_EQ(value, 0x5A);
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t, std::vector<uint8_t>>> seen;
    for (const auto& t : board_->transfers)
        if (t.setup.request == 0xD2)
            seen.emplace_back(t.setup.direction, t.setup.value, t.setup.index,
                              t.setup.direction == 0 ? t.data : std::vector<uint8_t>{});
    EXPECT_EQ(seen, (decltype(seen){{0, 0x28, 0, {0x20}}, {1, 0x28, 0, {}}}));

    board_->failures[0xD2] = E_FAIL;
    EXPECT_FALSE(controller_->ReadI2CRegister(0x28, reg, &value));
    uint8_t first = 0, second = 0;
    EXPECT_FALSE(controller_->ReadI2CPair(0x48, &first, &second));
    EXPECT_FALSE(controller_->SelectI2CChannel(0x70, 1, 0));
}

// The system monitor is set up with its five register/value pairs, each a
// two-byte write settled 10 ms, then given 2 s; a write the board refuses
// makes the set-up false, and the other pairs still go out.
TEST_F(UsbBoardTest, TheMonitorGetsItsFivePairsAndItsSettlingTime) {
    const std::vector<std::vector<uint8_t>> pairs{
        {0, 0x08}, {0, 0x03}, {3, 0xFF}, {4, 0xFB}, {5, 0x14}};
    EXPECT_TRUE(controller_->InitI2CDevice(0x28));
    EXPECT_EQ(i2cWrites(), pairs);
    for (const auto& t : board_->transfers) {
        EXPECT_EQ(t.setup.value, 0x28);
        EXPECT_EQ(t.setup.index, 0);
    }
    EXPECT_EQ(controller_->pauses, (std::vector<int32_t>{10, 10, 10, 10, 10, 2000}));

    board_->transfers.clear();
    board_->failures[0xD2] = E_FAIL;
    EXPECT_FALSE(controller_->InitI2CDevice(0x28));
    EXPECT_EQ(board_->transfers.size(), pairs.size());
}

TEST_F(UsbBoardTest, ConverterReadingsDropTheExtremes) {
    board_->inReplies[0xD2] = {0x01, 0x23};
    double value = 0;
    EXPECT_EQ(controller_->ReadADS7828Channel(0x48, 1, &value, 4, false, 0), 1);
    EXPECT_DOUBLE_EQ(value, 0x123);
    const auto writes = i2cWrites();
    ASSERT_EQ(writes.size(), 6u);  // samples + 2
    EXPECT_EQ(writes[0], std::vector<uint8_t>{0xCC});
    // A reading with its top bits set spoils the result but still counts.
    board_->inReplies[0xD2] = {0x12, 0x34};
    EXPECT_EQ(controller_->ReadADS7828Channel(0x48, 7, &value, 4, true, 0), 0);
    EXPECT_DOUBLE_EQ(value, 0x234);
    ASSERT_EQ(controller_->lines.size(), 2u);
    EXPECT_NE(controller_->lines[0].find(u"Select ADS7828 register 0xfc"), std::u16string::npos);
    EXPECT_NE(controller_->lines[1].find(u"contained data 0x1234"), std::u16string::npos);
}

// The settling delay is paused in whole milliseconds: one that is no number
// or negative pauses none, one beyond any pause the longest there is.
TEST_F(UsbBoardTest, ConverterDelaysBecomeWholeMillisecondsInRange) {
    board_->inReplies[0xD2] = {0x01, 0x23};
    const struct {
        double delay;
        int32_t pause;
    } cases[] = {{2.7, 2},
                 {-5.0, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {1e12, std::numeric_limits<int32_t>::max()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        controller_->pauses.clear();
        double value = 0;
        EXPECT_EQ(controller_->ReadADS7828Channel(0x48, 0, &value, 1, false, c.delay), 1);
        EXPECT_EQ(controller_->pauses, std::vector<int32_t>(3, c.pause));
    }
}

TEST_F(UsbBoardTest, MeasuredValuesAgainstTheirLimits) {
    const struct {
        double measured;
        HRESULT status;
        const char16_t* first;
    } cases[] = {
        {2.5, S_OK, u"Voltage Read 2.5    - PASSED"},
        {3.0, S_OK, u"Voltage Read 3.0    - PASSED"},  // a limit itself passes
        {3.5, E_FAIL, u"Voltage Read 3.5   +++ FAILED"},
        {std::nan(""), E_FAIL, u"Voltage Read nan   +++ FAILED"},
    };
    for (const auto& c : cases) {
        controller_->lines.clear();
        EXPECT_EQ(
            controller_->CheckMeasuredValue(c.measured, 2, 1, 3, "Voltage Read", "NULL", 1, 1, 1),
            c.status);
        ASSERT_EQ(controller_->lines.size(), 3u);
        EXPECT_NE(controller_->lines[0].find(c.first), std::u16string::npos) << c.measured;
        EXPECT_NE(controller_->lines[1].find(
                      u"Expected Voltage: 2.0   Lower Limit: 1.0  Upper Limit: 3.0"),
                  std::u16string::npos);
    }
}

// A report line goes under its title, which becomes the status text of the
// lines after it, between the blank lines asked for before and after; a
// measured value then goes under that title, below its lower limit failing,
// with the converter's label and quantity for "NULL".
TEST_F(UsbBoardTest, ReportLinesCarryTheirTitleAndBlankLines) {
    controller_->ReportStatusText("Rail", "first", 1, 2);
    EXPECT_EQ(controller_->lines, (std::vector<std::u16string>{u"Rail  \t ", u"Rail  \t ",
                                                               u"Rail  \tfirst", u"Rail  \t "}));
    controller_->lines.clear();
    EXPECT_EQ(controller_->CheckMeasuredValue(0.5, 2, 1, 3, "NULL", "NULL", 2, 0, 2), E_FAIL);
    EXPECT_EQ(controller_->lines,
              (std::vector<std::u16string>{
                  u"Rail  \tCounts Convert to a Voltage of 0   +++ FAILED",
                  u"Rail  \tExpected Voltage: 2.00   Lower Limit: 1.00  Upper Limit: 3.00",
                  u"Rail  \t ", u"Rail  \t "}));
    controller_->lines.clear();
    EXPECT_EQ(controller_->CheckMeasuredValue(1.0, 2, 1, 3, "Rail 5V", "Volts", 0, 7, 9), S_OK);
    EXPECT_EQ(controller_->lines,
              (std::vector<std::u16string>{
                  u"Rail  \tRail 5V 1.000000    - PASSED",
                  u"Rail  \tExpected Volts: 2.000000   Lower Limit: 1.000000  Upper Limit: 3.000000"}));
}

// The hexadecimal forms keep the truncated value's low 16 bits; a value that
// is no number or beyond any integer shows as 0 instead of an undefined
// conversion.
TEST_F(UsbBoardTest, MeasuredValuesInHexKeepTheirLow16Bits) {
    const struct {
        double measured;
        const char16_t* first;
    } cases[] = {
        {4660.9, u"Count 0x1234   +++ FAILED"},
        {65536.0 * 3 + 0x10, u"Count 0x10   +++ FAILED"},
        {-1.0, u"Count 0xffff   +++ FAILED"},
        {1e30, u"Count 0   +++ FAILED"},
        {std::nan(""), u"Count 0   +++ FAILED"},
        {-HUGE_VAL, u"Count 0   +++ FAILED"},
    };
    for (const auto& c : cases) {
        controller_->lines.clear();
        EXPECT_EQ(controller_->CheckMeasuredValue(c.measured, 2, 1, 3, "Count", "NULL", 0, 'x', 'X'),
                  E_FAIL);
        ASSERT_EQ(controller_->lines.size(), 2u);
        EXPECT_NE(controller_->lines[0].find(c.first), std::u16string::npos)
            << std::string(controller_->lines[0].begin(), controller_->lines[0].end());
        EXPECT_NE(controller_->lines[1].find(u"Expected Voltage: 0x2   Lower Limit: 0x1  Upper "
                                             u"Limit: 0x3"),
                  std::u16string::npos);
    }
}

// Regression: the wait counted wall-clock seconds modulo 60, so a time-out of
// 0 polled for about a minute.
TEST_F(UsbBoardTest, WaitingForABoardEndsAtItsDeadline) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(controller_->WaitForDevice(0x1234, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(controller_->WaitForDevice(7, 30), 1);
}

// The wait's deadline is kept on the process clock that its pauses take:
// under a clock of its own (a test's, a time-scaled emulator's) it ends
// when that clock has passed the time-out, not after as many real seconds.
TEST_F(UsbBoardTest, WaitingForABoardKeepsItsDeadlineOnTheProcessClock) {
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    controller_->realPauses = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(controller_->WaitForDevice(0x1234, 2), 0);
    const auto real = std::chrono::steady_clock::now() - start;
    const auto waited = clock.elapsed();
    EXPECT_EQ(controller_->WaitForDevice(7, 30), 1);
    const auto found = clock.elapsed() - waited;
    kestrola::os::installClockForTests(nullptr);
    EXPECT_GE(waited.count(), 2000);
    EXPECT_LE(waited.count(), 2100);
    EXPECT_LT(real, std::chrono::seconds(1));
    EXPECT_EQ(found.count(), 1000);  // the first pause, then the board is there
}

TEST_F(UsbBoardTest, AMissingFirmwareFileIsAskedForAndCopiedChecked) {
    const auto expected = scratch_ / "fw" / "board.hex";
    std::filesystem::create_directories(expected.parent_path());
    EXPECT_EQ(controller_->LocateFirmwareFile(expected.string()), E_FAIL);  // unattended: Cancel

    const auto chosen = scratch_ / "picked.hex";
    std::ofstream(chosen) << ":00000001FF\n";
    struct Picker : IQVErrorPrompt {
        std::u16string path, expectedName;
        int32_t Ask(const QVPromptRequest&) override { return IDOK; }
        bool AskOpenFile(const QVOpenFileRequest& request, std::u16string* out) override {
            EXPECT_EQ(request.title, u"Firmware Download");
            EXPECT_EQ(request.filter, u"Hex Files (*.hex)|*.hex|AllFiles (*.*)|*.*||");
            EXPECT_EQ(request.initialFolder, u".");
            EXPECT_EQ(request.fileName, expectedName);
            *out = path;
            return true;
        }
    } picker;
    picker.path = kestrola::os::cp1252ToUtf16(chosen.string());
    picker.expectedName = kestrola::os::cp1252ToUtf16(expected.string());
    QVSetErrorPrompt(&picker);
    EXPECT_EQ(controller_->LocateFirmwareFile(expected.string()), S_OK);
    QVSetErrorPrompt(nullptr);
    std::ifstream copy(expected);
    std::string text((std::istreambuf_iterator<char>(copy)), {});
    EXPECT_EQ(text, ":00000001FF\n");
    EXPECT_EQ(controller_->LocateFirmwareFile(expected.string()), S_OK);  // now present
}

}  // namespace
