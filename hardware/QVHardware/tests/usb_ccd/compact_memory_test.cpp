// The compact CCD board's tests on the emulated board, with its fixture (a
// CCD board, product id 7) beside it, on the test clock: the connection,
// RAM and EEPROM tests, and the external I2C / RS232 wrap test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "hardware/QVHardware/tests/diagnostics/diagnostic_events.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/compact_board.h"
#include "hardware/testing/usb_ccd/compact_fixture.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::CompactBoard;
using kestrola::hw::testing::CompactFixture;

// Answers every message box OK and logs its text.
class BoxOperator final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest& request) override {
        std::lock_guard hold(lock);
        boxes.push_back(kestrola::os::utf16ToUtf8(request.text));
        return 1;
    }
    std::mutex lock;
    std::vector<std::string> boxes;
};
using kestrola::hw::testing::NoctanePersona;

class CompactMemoryTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        writeCompactDiagImage();
    }
    void TearDown() override {
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }
    // The fixture and the board (blank: the boot loader only), or the
    // fixture alone with the controller on it; `fault` is given to the board
    // before the initialisation connects it, and that connection fails.
    CQVCompactCCDCtrlr& bench(bool blank = false, bool withBoard = true,
                              const std::function<void(CompactBoard&)>& fault = {}) {
        fixture_ = std::make_unique<NoctanePersona>(usb_, 7, "V1.05");
        if (withBoard) {
            board_ = std::make_unique<CompactBoard>(usb_, blank);
            bench_ = std::make_unique<CompactFixture>(*fixture_, *board_);
            if (fault) fault(*board_);
        }
        auto& c = connect<CQVCompactCCDCtrlr>(!withBoard ? 7 : blank ? CompactBoard::kLoaderProduct : 8);
        c.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            std::lock_guard hold(lock_);
            if (event == QVDiagnosticEvent::TestComplete) {
                completions_.push_back(info.GetStatusToken());
                changed_.notify_all();
            } else {
                lines_.push_back(kestrola::os::utf16ToUtf8(info.GetStatusText()));
            }
        });
        VARIANT_BOOL request = 314;
        EXPECT_EQ(c.InitializeDiagnostics(&request), S_OK);
        // The initialisation connects the board under test: without one it
        // fails (the board list and the fixture port stand).
        request = -1;
        EXPECT_EQ(c.InitializeDiagnostics(&request), withBoard && !fault ? S_OK : E_FAIL);
        return c;
    }
    bool anyLine(const std::string& part) { return diagnostics_testing::anyLineWith(lock_, lines_, part); }
    size_t linesWith(const std::string& part) {
        return diagnostics_testing::countLinesWith(lock_, lines_, part);
    }

    std::unique_ptr<NoctanePersona> fixture_;
    std::unique_ptr<CompactBoard> board_;
    std::unique_ptr<CompactFixture> bench_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<int32_t> completions_;
};

TEST_F(CompactMemoryTest, AHealthyRamPassesEveryPatternAndTheDiagnosticProgramComesBack) {
    auto& c = bench();
    board_->eeprom(1).write(0x2000, std::vector<uint8_t>{0x5A});
    EXPECT_EQ(c.TestRAM(), S_OK);
    for (const char* line : {"SRAM Test 0x4000-0xCFFF [0x0000]", "SRAM Test 0x4000-0xCFFF [0x00AA]",
                             "Increment Pattern 1", "Increment Pattern 2"})
        EXPECT_TRUE(anyLine(line)) << line;
    EXPECT_FALSE(anyLine("ERROR!"));
    EXPECT_GE(board_->ram().bytesWritten(), 6u * (0xD000 - 0x4000));
    // The program image stays invalidated; the diagnostic program runs again
    // and the access object is back on the fixture.
    EXPECT_EQ(board_->eeprom(1).at(0x2000), 0xFF);
    EXPECT_EQ(board_->productId(), CompactBoard::kDiagnosticProduct);
    EXPECT_EQ(board_->hexDownloads(), 1);
    EXPECT_TRUE(c.FixtureSelected());
}

TEST_F(CompactMemoryTest, TheRevisionByteChoosesWhereTheRamTestStarts) {
    struct Case {
        uint8_t revision;
        bool follows;
        const char* heading;
    } cases[] = {{4, true, "SRAM Test 0x4000-0xCFFF [0x0000]"},
                 {3, false, "SRAM Test 0x4000-0xCFFF [0x0000]"},
                 {4, false, "SRAM Test 0x2000-0xCFFF [0x0000]"}};
    auto& c = bench();
    for (const Case& k : cases) {
        board_->ram().fill(0xFF);
        board_->setRevision(k.revision, k.follows);
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        // The revision-test byte stuck low is outside the RAM proper, so the
        // test itself passes.
        EXPECT_EQ(c.TestRAM(), S_OK) << int(k.revision);
        EXPECT_TRUE(anyLine(k.heading)) << int(k.revision) << k.follows;
    }
}

TEST_F(CompactMemoryTest, AStuckBitInPattern55FailsItSkipsAAAndStillRunsTheIncrements) {
    auto& c = bench();
    // Bit 0 lost only under 0x55: 0x00 and 0xFF pass, 0x55 reads 0x54.
    board_->setPatternFault(0x5123, 0x01, 0x55);
    EXPECT_EQ(c.TestRAM(), E_FAIL);
    EXPECT_TRUE(anyLine("SRAM Test 0x4000-0xCFFF [0x0055]"));
    EXPECT_FALSE(anyLine("[0x00AA]"));
    EXPECT_TRUE(anyLine("ERROR! SRAM@0x5123, Set to 0x55, Read 0x54 "));
    EXPECT_TRUE(anyLine("SRAM_READ={ADDRESS:0x5123;ReadVal:0x54;ExpVal:0x55}"));
    EXPECT_TRUE(anyLine("Increment Pattern 1"));
    EXPECT_TRUE(anyLine("Increment Pattern 2"));
    // The increments put 0x51 and 0x23 there, which the fault leaves alone.
    EXPECT_EQ(linesWith("ERROR! SRAM@"), 1u);
    EXPECT_EQ(board_->productId(), CompactBoard::kDiagnosticProduct);
}

TEST_F(CompactMemoryTest, EepromsPassOrTheFirstFailureLeavesTheSecondUntested) {
    auto& c = bench();
    EXPECT_EQ(c.TestEEPROM(), S_OK);
    EXPECT_TRUE(anyLine("*** TESTING EEPROM 2 at I2C ADDRESS 0x56"));
    EXPECT_TRUE(anyLine("EEPROM 2 Test 0x0000-0xFFFF [0xFF]"));
    EXPECT_TRUE(anyLine("Setting EEPROM 1 0xF800-0xFFFF to 0x00"));
    EXPECT_EQ(board_->eeprom(2).at(0x1234), 0xFF);
    EXPECT_TRUE(c.FixtureSelected());

    board_->eeprom(1).stickBits(0x0800, 0x80, 0x80);
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    EXPECT_EQ(c.TestEEPROM(), E_FAIL);
    EXPECT_TRUE(anyLine("ERROR! EEPROM 1 @0x0800, Set to 0x00, Read 0x80 "));
    EXPECT_TRUE(anyLine("EEPROM_1_READ={ADDRESS:0x800;ReadVal:0x80;ExpVal:0x0}"));
    EXPECT_FALSE(anyLine("EEPROM 1 Test 0x0000-0xFFFF [0xFF]"));
    EXPECT_TRUE(anyLine("*** TESTING EEPROM 2 at I2C ADDRESS 0x56"));
    EXPECT_FALSE(anyLine("EEPROM 2 Test"));
}

TEST_F(CompactMemoryTest, ABlankBoardGetsItsDiagnosticProgramAndPassesTheFpgaCheck) {
    auto& c = bench(true);
    EXPECT_EQ(c.ConnectBoardUnderTest(), S_OK);
    EXPECT_EQ(board_->productId(), CompactBoard::kDiagnosticProduct);
    EXPECT_EQ(board_->hexDownloads(), 1);
    for (const char* line : {"Board Detected with Missing EEPROM ID", "BootLoader Download Succeeded",
                             "....RAM Test Passed", "Testing EEPROM", "....EEPROM Test Passed",
                             "Attempting to Download the Main Program", "Main Program is Running",
                             "Compact CCD Diagnostics", "....Preliminary FPGA Test Passed"})
        EXPECT_TRUE(anyLine(line)) << line;
    // The register's old value is written back.
    EXPECT_EQ(board_->fpgaRegister(0x8000), 0);
    // A running board is connected without a download.
    EXPECT_EQ(c.ConnectBoardUnderTest(), S_OK);
    EXPECT_EQ(board_->hexDownloads(), 1);
}

// The product string is reported as the narrow text every report line is:
// a letter past ASCII arrives as itself, not as the bytes of another encoding.
TEST_F(CompactMemoryTest, TheProductStringReachesTheReportAsItsOwnLetters) {
    auto& c = bench();
    board_->board().on(6, [](kestrola::hw::testing::Fx2Request& r) {
        if (uint8_t(r.value) == 0)
            r.reply(std::vector<uint8_t>{4, 3, 0x09, 0x04});
        else
            r.reply(kestrola::hw::testing::UsbStringDescriptor(u"Compact CCD \u00B5-Diagnostics"));
        return S_OK;
    });
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    EXPECT_EQ(c.ConnectBoardUnderTest(), S_OK);
    EXPECT_TRUE(anyLine("Compact CCD \xC2\xB5-Diagnostics"));
    EXPECT_EQ(c.GetProductString(), "Compact CCD \xB5-Diagnostics");
}

// A blank board's RAM and EEPROM are checked under the boot loader before
// its program goes in: a stuck RAM bit fails the connection, the EEPROM is
// still checked, and nothing is downloaded.
TEST_F(CompactMemoryTest, ABlankBoardWithAStuckRamBitGetsNoProgram) {
    bench(true, true, [](CompactBoard& board) {
        board.ram().stickBits(0x4004, 0x01, 0x01);
        board.ram().stickBits(0x2004, 0x01, 0x01);
    });
    for (const char* line : {"Board Detected with Missing EEPROM ID", "....+++ FAILED RAM Test",
                             "....EEPROM Test Passed", "Main Program Not Running"})
        EXPECT_TRUE(anyLine(line)) << line;
    EXPECT_FALSE(anyLine("Attempting to Download the Main Program"));
    EXPECT_EQ(board_->hexDownloads(), 0);
}

// A RAM the boot loader cannot write fails the RAM test like a stuck bit:
// the EEPROM is still checked and both verdicts stand in the report.
TEST_F(CompactMemoryTest, ABlankBoardWhoseRamRefusesWritesStillHasItsEepromChecked) {
    bench(true, true, [](CompactBoard& board) {
        board.board().on(0xA3, [](kestrola::hw::testing::Fx2Request& r) {
            return r.direction == 0 ? E_FAIL : S_OK;
        });
    });
    for (const char* line : {"Board Detected with Missing EEPROM ID", "....+++ FAILED RAM Test",
                             "....EEPROM Test Passed", "Main Program Not Running"})
        EXPECT_TRUE(anyLine(line)) << line;
    EXPECT_EQ(board_->hexDownloads(), 0);
}

TEST_F(CompactMemoryTest, ARegisterThatDoesNotHoldOrNoBoardFailsTheConnection) {
    auto& c = bench();
    board_->board().on(0xB2, 0xCB, [](kestrola::hw::testing::Fx2Request&) { return S_OK; });  // writes lost
    EXPECT_EQ(c.ConnectBoardUnderTest(), E_FAIL);
    EXPECT_TRUE(anyLine("+++ Failure: Set FPGA Address 0x8000 to 170  Read back 0"));
    EXPECT_TRUE(anyLine("....+++ FAILED Preliminary FPGA Test"));
}

TEST_F(CompactMemoryTest, NoBoardOnTheBusIsReported) {
    auto& c = bench(false, false);
    EXPECT_EQ(c.ConnectBoardUnderTest(), E_FAIL);
    EXPECT_TRUE(anyLine("Couldn't Connect to a USB Device"));
}

TEST_F(CompactMemoryTest, TheWrapTestLoopsTheSerialPortAndMeasuresTheExternalDac) {
    struct Case {
        const char* name;
        std::function<void(CompactBoard&)> fault;
        HRESULT result;
        size_t serialWrites;
        std::vector<std::string> lines;
        size_t errorLines;
    } cases[] = {
        {"healthy", [](CompactBoard&) {}, S_OK, 4, {" - PASSED", "External I2C Test"}, 0},
        {"0x55 corrupted", [](CompactBoard& b) { b.setSerialCorruption(0x55); }, E_FAIL, 3,
         {"ERROR! SerailPort 0, Set to 0x55, Read 0x54 ", "SERIAL_PORT_LOOPBACK={PORT:0x0;ReadVal:0x54;ExpVal:0x55}"},
         48},
        {"no jumper", [](CompactBoard& b) { b.setJumper(false); }, E_FAIL, 1,
         {"ERROR! SerailPort 0, Sent 48 bytes, Read 0 bytes ",
          "SERIAL_PORT_LOOPBACK={PORT:0x0;TxBYTES:48;RxBYTES:0}  +++ Failed", "External I2C Test"},
         1},
    };
    // One board, the faults added in turn (no jumper hides the corruption).
    auto& c = bench();
    for (const Case& k : cases) {
        k.fault(*board_);
        board_->board().clearLog();
        BoxOperator boxes;
        QVSetErrorPrompt(&boxes);
        EXPECT_EQ(c.TestExternalI2CAndRS232Wrap(), k.result) << k.name;
        QVSetErrorPrompt(nullptr);
        EXPECT_EQ(boxes.boxes, std::vector<std::string>{"Place a Jumper on Connector P2\n\rBetween Pins 1 and 2"});
        EXPECT_EQ(board_->board().requests(0xB2, 0x79).size(), k.serialWrites) << k.name;
        for (const auto& line : k.lines) EXPECT_TRUE(anyLine(line)) << k.name << ": " << line;
        EXPECT_EQ(linesWith("SERIAL_PORT_LOOPBACK="), k.errorLines) << k.name;
        // The I2C part always runs: five steps, all in limits, the DAC back at 0.
        EXPECT_EQ(linesWith("   - PASSED"), 5u) << k.name;
        EXPECT_FALSE(anyLine("+++ FAILED")) << k.name;
        EXPECT_EQ(board_->externalDacCode(), 0) << k.name;
        EXPECT_TRUE(c.FixtureSelected());
        std::lock_guard hold(lock_);
        lines_.clear();
    }
}

TEST_F(CompactMemoryTest, AnExternalDacTenPercentLowFailsTheTopSteps) {
    auto& c = bench();
    board_->setExternalDacGainError(-0.1);
    EXPECT_EQ(c.TestExternalI2CAndRS232Wrap(), E_FAIL);
    // 3.305 V reads 2.97 V: outside 0.25 V; 2.47875 V reads 2.23 V: inside.
    EXPECT_EQ(linesWith("+++ FAILED"), 1u);
    EXPECT_EQ(linesWith("   - PASSED"), 4u);
}

// A converter that answers no sample fails every step of the I2C part: the
// 0 V step is not passed on the 0 it leaves.
TEST_F(CompactMemoryTest, AnExternalDacReadThatFailsFailsItsStep) {
    auto& c = bench();
    bench_->setConverterGarbled(true);
    EXPECT_EQ(c.TestExternalI2CAndRS232Wrap(), E_FAIL);
    EXPECT_EQ(linesWith("7828 Read Failure on Channel 5"), 5u);
    EXPECT_EQ(linesWith("   - PASSED"), 0u);
    EXPECT_EQ(board_->externalDacCode(), 0);
}

TEST_F(CompactMemoryTest, TheWorkerRunsTheWrapTestAndReportsItPassed) {
    auto& c = bench();
    BoxOperator boxes;
    QVSetErrorPrompt(&boxes);
    ASSERT_EQ(c.StartTest(CQVCompactCCDCtrlr::kBoardToken, 49), S_OK);
    {
        std::unique_lock hold(lock_);
        ASSERT_TRUE(changed_.wait_for(hold, std::chrono::seconds(60), [&] { return !completions_.empty(); }));
        EXPECT_EQ(completions_.front(), 1);
    }
    // The worker ends with its controller, before the operator goes.
    controller_.reset();
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(CompactMemoryTest, RegisterAccessReachesTheBoardAndReportsWhenAsked) {
    auto& c = bench();
    // Reported before the write is sent, and only for a flag of exactly 1.
    EXPECT_EQ(c.WriteFX2Port(0xA0, 0x05, 1), 1);
    EXPECT_EQ(board_->fx2Port(0xA0), 0x05);
    EXPECT_TRUE(anyLine("Write FX2 PORT: 0xa0   Data: 0x5"));
    uint8_t byte = 0;
    EXPECT_EQ(c.ReadFX2Port(0xA0, &byte, 2), 1);
    EXPECT_EQ(byte, 0x05);
    EXPECT_EQ(linesWith("PORT: 0xa0"), 1u);
    EXPECT_EQ(c.WriteFPGARegister(0x8010, 0x3C, 1), S_OK);
    EXPECT_EQ(board_->ram().at(0x8010), 0x3C);
    EXPECT_EQ(c.ReadFPGARegister(0x8010, &byte, 1), S_OK);
    EXPECT_EQ(byte, 0x3C);
    EXPECT_TRUE(anyLine("FPGA REG: 0x8010   Data: 0x3c"));
    // A board that does not answer: 0, the byte as it was.
    board_->board().on(0xB2, 9, [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; });
    byte = 0x77;
    EXPECT_EQ(c.ReadFX2Port(0xB1, &byte, 0), 0);
    EXPECT_EQ(byte, 0x77);
    // A refused write is still reported, before it was sent.
    board_->board().on(0xB2, 10, [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; });
    EXPECT_EQ(c.WriteFX2Port(0xA0, 0x06, 1), 0);
    EXPECT_TRUE(anyLine("Write FX2 PORT: 0xa0   Data: 0x6"));
    // An FPGA register read that is refused, or answered without its byte,
    // fails and leaves the byte as it was.
    struct Silent {
        HRESULT answer;
        uint32_t bytes;
    } silent[] = {{E_FAIL, 0}, {S_OK, 0}};
    for (const Silent& k : silent) {
        board_->board().on(0xA3, [k](kestrola::hw::testing::Fx2Request& r) {
            r.answered = k.bytes;
            return k.answer;
        });
        byte = 0x77;
        EXPECT_TRUE(FAILED(c.ReadFPGARegister(0x8010, &byte, 0))) << k.answer;
        EXPECT_EQ(byte, 0x77) << k.answer;
    }
    // The fixture's switches: the complement of channel | state << 7, twice.
    struct Switch {
        uint8_t channel;
        int32_t state;
        uint8_t written;
    } switches[] = {{1, 1, 0x7E}, {1, 0, 0xFE}, {0, 1, 0x7F}};
    for (const Switch& k : switches) {
        EXPECT_TRUE(c.SetFixtureSwitch(k.channel, k.state));
        EXPECT_EQ(bench_->switches(), (std::array<uint8_t, 2>{k.written, k.written})) << int(k.channel) << k.state;
    }
    // Both switches: channel 0 first, then channel 1, each in both bytes.
    struct Pair {
        bool both;
        int32_t state;
        std::vector<uint8_t> written;
    } pairs[] = {{true, 0, {0xFF, 0xFF, 0xFE, 0xFE}}, {false, 1, {0x7F, 0x7F}}, {true, 1, {0x7F, 0x7F, 0x7E, 0x7E}}};
    for (const Pair& k : pairs) {
        SCOPED_TRACE(k.both * 10 + k.state);
        fixture_->board().clearLog();
        EXPECT_TRUE(c.SetFixtureSwitches(k.both, k.state));
        std::vector<uint8_t> written;
        for (const auto& e : fixture_->board().requests(0xB2, 201))
            if (e.value == 0x38) written.insert(written.end(), e.data.begin(), e.data.end());
        EXPECT_EQ(written, k.written);
    }
}

TEST_F(CompactMemoryTest, BoardChannelsAreReadOnTheBoardAndAveragedLessTheGround) {
    auto& c = bench();
    EXPECT_TRUE(c.SetBoardDAC(173, 1.0f));
    EXPECT_FLOAT_EQ(board_->channelSet(173), 1.0f);
    EXPECT_TRUE(c.FixtureSelected());
    float value = 0;
    EXPECT_TRUE(c.ReadBoardChannel(173, &value));
    EXPECT_FLOAT_EQ(value, 1.0f);
    board_->setChannelReading(128, 0.25f);  // the ground channel
    board_->setChannelReading(40, 2.0f);
    board_->setChannelReading(124, 2.5f);   // a reference channel
    struct Case {
        uint16_t channel;
        int32_t subtract;
        double mean;
    } cases[] = {{40, 1, 1.75}, {40, 0, 2.0}, {124, 1, 2.5}};
    for (const Case& k : cases) {
        double mean = 0;
        EXPECT_EQ(c.ReadAveragedChannel(k.channel, &mean, 4, k.subtract), 1);
        EXPECT_DOUBLE_EQ(mean, k.mean) << k.channel << " " << k.subtract;
    }
    // A reading the board answers short fails the average, which still
    // counts it (as 0) among the four and leaves the fixture selected.
    int32_t reads = 0;
    board_->board().on(0xB4, 3, [&reads](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        const float reading = r.value == 128 ? 0.25f : 2.0f;
        if (r.value == 40 && reads++ == 1) {
            r.answered = 2;
            return S_OK;
        }
        uint8_t bytes[4];
        std::memcpy(bytes, &reading, 4);
        r.reply(bytes);
        return S_OK;
    });
    double mean = -1;
    EXPECT_EQ(c.ReadAveragedChannel(40, &mean, 4, 1), 0);
    EXPECT_DOUBLE_EQ(mean, 6.0 / 4 - 0.25);
    EXPECT_EQ(reads, 4);
    EXPECT_TRUE(c.FixtureSelected());
}

TEST_F(CompactMemoryTest, TestTablesAreListedDownloadedWhenAskedAndSetUpAnAcquisition) {
    auto& c = bench();
    const std::string folder = (scratch_ / "Alternate Pattern").string() + "/";
    c.BuildTestTableList(folder);
    ASSERT_EQ(c.TableFiles().size(), 36u);
    EXPECT_EQ(c.TableFiles().front(), folder + "bcon0001.st");
    EXPECT_EQ(c.TableFiles().back(), folder + "spxn0003.st");

    std::filesystem::create_directories(folder);
    std::ofstream(folder + "pars0003.st") << "Block 2\n0000000A\n000000FF\n";
    std::ofstream(folder + "bcon0001.st") << "Block 0\n";  // no words
    board_->board().clearLog();
    EXPECT_EQ(c.DownloadTestTables(folder), 1);
    auto tables = board_->board().requests(0xB5);
    ASSERT_EQ(tables.size(), 2u);  // the missing files send nothing
    EXPECT_EQ(tables[0].value, 16);
    EXPECT_TRUE(tables[0].data.empty());
    EXPECT_EQ(tables[1].value, 3 * 16 + 2);
    EXPECT_EQ(tables[1].index, 1);
    EXPECT_EQ(tables[1].data, (std::vector<uint8_t>{0x0A, 0, 0, 0, 0xFF, 0, 0, 0}));
    EXPECT_FLOAT_EQ(board_->persona().parameter(0x74), 0.0f);

    // The set-up: the test chip record, then the acquisition requests; the
    // fixture selected after.
    board_->board().clearLog();
    EXPECT_EQ(c.LoadTestTable(1, 64, 32, folder), 1);
    auto record = board_->board().requests(0xB0, 0x1C);
    ASSERT_EQ(record.size(), 1u);
    ASSERT_EQ(record[0].data.size(), 44u);
    EXPECT_EQ(record[0].data[0], 151);
    EXPECT_EQ(record[0].data[2], 64);
    EXPECT_EQ(record[0].data[4], 32);
    auto shifts = board_->board().requests(0xB0, 0x27);
    ASSERT_EQ(shifts.size(), 2u);
    EXPECT_EQ(shifts[0].data, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(shifts[1].data, (std::vector<uint8_t>{2, 0}));
    EXPECT_EQ(board_->board().requests(0xB5).size(), 2u);
    EXPECT_TRUE(c.FixtureSelected());

    // A board that keeps 0x74 at 0 gets no tables.
    board_->board().on(0xB4, 4, [](kestrola::hw::testing::Fx2Request&) { return S_OK; });
    board_->board().clearLog();
    EXPECT_EQ(c.DownloadTestTables(folder), 1);
    EXPECT_TRUE(board_->board().requests(0xB5).empty());
}

// The download opens with the switch 0x74 set to all ones; the set-up arms
// the read-out with its eight requests in their order, straight after each
// other: two reads of 1024 bytes, the two shift words, the two zeroed
// words, then the two bare commands.
TEST_F(CompactMemoryTest, TheTestAcquisitionArmsTheReadoutInItsOrder) {
    auto& c = bench();
    const std::string folder = (scratch_ / "Armed").string() + "/";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "pars0003.st") << "Block 2\n0000000A\n";
    board_->board().clearLog();
    EXPECT_EQ(c.LoadTestTable(0, 64, 32, folder), 1);
    const auto log = board_->board().log();
    const auto first = std::find_if(log.begin(), log.end(), [](const auto& e) {
        return e.kind == kestrola::hw::testing::Fx2LogEntry::Kind::request && e.request == 0xB4;
    });
    ASSERT_NE(first, log.end());
    EXPECT_EQ(first->value, 0x74);
    EXPECT_EQ(first->index, 4);
    EXPECT_EQ(first->data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    struct Step {
        uint8_t direction;
        uint16_t value, index;
        std::vector<uint8_t> data;
    };
    const Step expected[] = {{1, 0, 0x5B, {}},         {1, 0, 0x65, {}},
                             {0, 0, 0x27, {1, 0}},     {0, 0, 0x27, {2, 0}},
                             {0, 1, 0x17, {0, 0, 0, 0}}, {0, 2, 0x17, {0, 0, 0, 0}},
                             {0, 1, 0x21, {}},         {0, 1, 0x0F, {}}};
    auto at = std::find_if(log.begin(), log.end(), [](const auto& e) {
        return e.request == 0xB0 && e.index == 0x5B && e.direction == 1;
    });
    ASSERT_NE(at, log.end());
    for (const Step& step : expected) {
        ASSERT_NE(at, log.end());
        SCOPED_TRACE(step.index);
        EXPECT_EQ(at->request, 0xB0);
        EXPECT_EQ(at->direction, step.direction);
        EXPECT_EQ(at->value, step.value);
        EXPECT_EQ(at->index, step.index);
        if (step.direction == 0) {
            EXPECT_EQ(at->data, step.data);
        }
        ++at;
    }
    EXPECT_TRUE(c.FixtureSelected());
}

// A test table's request value is its number times 16 with the block ORed
// in: a block of 16 or more shares bits with the number instead of carrying
// into it, and a block too large for a word neither wraps nor overflows.
TEST_F(CompactMemoryTest, ATestTablesBlockIsORedIntoItsNumber) {
    auto& c = bench();
    const std::string folder = (scratch_ / "Blocks").string() + "/";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "eofr0001.st") << "Block 17\n00000001\n";
    std::ofstream(folder + "pars0003.st") << "Block 2\n00000002\n";
    std::ofstream(folder + "sert0003.st") << "Block\t19\n00000003\n";
    std::ofstream(folder + "spix0002.st") << "Block 2147483647\n00000004\n";
    board_->board().clearLog();
    EXPECT_EQ(c.DownloadTestTables(folder), 1);
    const auto tables = board_->board().requests(0xB5);
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[0].value, 16 | 17);
    EXPECT_EQ(tables[1].value, 3 * 16 + 2);
    EXPECT_EQ(tables[2].value, 48 | 19);
    EXPECT_EQ(tables[3].value, 0xFFFF);
    for (const auto& table : tables) EXPECT_EQ(table.index, 1);
}

// The board tests reach the set-up through the controller's virtual
// operation: on the compact board that is its own form (its 36-file list,
// its chip record, the fixture selected after), and the plain board's list
// holds the twelve kinds twice.
TEST_F(CompactMemoryTest, TheVirtualTestPatternSetUpIsTheCompactForm) {
    auto& c = bench();
    const std::string folder = (scratch_ / "Pattern").string() + "/";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "pars0003.st") << "Block 2\n0000000A\n";
    board_->board().clearLog();
    CQVNoctane& board = c;
    EXPECT_EQ(board.PrepareTestPatternAcquisition(0, 64, 32, folder), 1);
    const auto tables = board_->board().requests(0xB5);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].value, 3 * 16 + 2);
    const auto record = board_->board().requests(0xB0, 0x1C);
    ASSERT_EQ(record.size(), 1u);
    const std::vector<uint8_t>& r = record[0].data;
    ASSERT_EQ(r.size(), 44u);
    EXPECT_EQ(r[40] | r[41] << 8, 32);
    EXPECT_EQ(r[42] | r[43] << 8, 64 + 16);
    EXPECT_TRUE(c.FixtureSelected());

    board.CQVNoctane::BuildTestTableList(folder);
    ASSERT_EQ(c.TableFiles().size(), 24u);
    EXPECT_EQ(c.TableFiles()[1], folder + "bcon0002.st");
    EXPECT_EQ(c.TableFiles().back(), folder + "spxn0002.st");
}

// The test acquisition's area is the chip the board reports once it has the
// test chip's record: the asked size from a board that keeps the record,
// its own from one that does not take it.
TEST_F(CompactMemoryTest, ATestTableAcquisitionTakesTheChipTheBoardReportsAfterItsRecord) {
    auto& c = bench();
    const std::string folder = (scratch_ / "Pattern").string() + "/";
    struct Case {
        bool ignores;
        int32_t x, y;
    } cases[] = {{false, 64, 32}, {true, 200, 100}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ignores ? "ignores the record" : "keeps the record");
        board_->persona().chip().activeX = 200;
        board_->persona().chip().activeY = 100;
        board_->setIgnoresChipRecord(k.ignores);
        board_->board().clearLog();
        EXPECT_EQ(c.LoadTestTable(0, 64, 32, folder), 1);
        // The board is asked again after the record.
        const auto log = board_->board().log();
        const auto at = [&log](uint16_t index, uint8_t direction, size_t from) {
            for (size_t i = from; i < log.size(); ++i)
                if (log[i].request == 0xB0 && log[i].index == index && log[i].direction == direction) return i;
            return log.size();
        };
        const size_t record = at(0x1C, 0, 0);
        ASSERT_LT(record, log.size());
        EXPECT_LT(at(27, 1, record), log.size());
        const CQVAreaInfo* area = c.GetAreaInfo(1, 1);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->xSize, k.x);
        EXPECT_EQ(area->ySize, k.y);
        EXPECT_EQ(area->xOrigin, 1);
        EXPECT_EQ(area->yOrigin, 1);
    }
    board_->setIgnoresChipRecord(false);
}

TEST_F(CompactMemoryTest, TheClockTestAsksForEveryClockOnAndOff) {
    struct Case {
        int16_t boardType;
        std::deque<int32_t> verdicts;
        HRESULT result;
        size_t questions;
    } cases[] = {{314, {}, S_OK, 14}, {316, {}, S_OK, 12}, {106, {1, 1, 1, 0}, E_FAIL, 14}};
    auto& c = bench();
    const std::string table4 = CQVNoctane::DownloadFolder() + "CompactCCD/Test Table 4/";
    std::filesystem::create_directories(table4);
    std::ofstream(table4 + "pars0003.st") << "Block 2\n0000000A\n";
    for (const Case& k : cases) {
        VARIANT_BOOL type = k.boardType;
        c.InitializeDiagnostics(&type);
        JudgingOperator judge;
        judge.verdicts = k.verdicts;
        // Each question: the reference DAC as it stands, and the time since
        // the question before.
        std::vector<std::pair<float, int64_t>> seen;
        auto last = clock_.elapsed();
        judge.onAsk = [&](const std::string&) {
            const auto now = clock_.elapsed();
            seen.emplace_back(board_->channelSet(173),
                              std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
            last = now;
        };
        QVSetErrorPrompt(&judge);
        fixture_->board().clearLog();
        board_->board().clearLog();
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        EXPECT_EQ(c.TestClocks(), k.result) << k.boardType;
        // Test Table 4 goes to the board twice, each load with its chip record.
        EXPECT_EQ(board_->board().requests(0xB5).size(), 2u) << "one table file, loaded twice";
        EXPECT_EQ(board_->board().requests(0xB0, 0x1C).size(), 2u);
        // The clocks shown are the clocks announced.
        for (const char* line : {"Set All Test Fixture Signal DACs to 0", "Loading UUT With Firmware Test Table 4.",
                                 "This Sets Up Test Patterns for Visual I.D. of Clocks Via the Oscilloscope",
                                 "Select IM_CLK0 For Output to Oscilloscope",
                                 "Select RESET_CLK For Output to Oscilloscope"})
            EXPECT_TRUE(anyLine(line)) << line;
        EXPECT_EQ(anyLine("Select IM_CLK2 For Output to Oscilloscope"), k.boardType != 316);
        // The waveform is judged with the reference on, its absence with the
        // reference off, the second question 100 ms or more after the first.
        ASSERT_EQ(seen.size(), k.questions);
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_FLOAT_EQ(seen[i].first, i % 2 ? 0.0f : 1.0f) << judge.asked[i];
            if (i % 2) {
                EXPECT_GE(seen[i].second, 100) << judge.asked[i];
            }
        }
        QVSetErrorPrompt(nullptr);
        ASSERT_EQ(judge.asked.size(), k.questions) << k.boardType;
        EXPECT_EQ(judge.asked[0], "Verify the IM_CLK0 Signal Output");
        EXPECT_EQ(judge.asked[1], "Verify the IM_CLK0 Signal Output is OFF");
        EXPECT_EQ(judge.asked.back(), "Verify the RESET_CLK Signal Output is OFF");
        const bool hasClk2 = std::find(judge.asked.begin(), judge.asked.end(),
                                       "Verify the IM_CLK2 Signal Output") != judge.asked.end();
        EXPECT_EQ(hasClk2, k.boardType != 316);
        // The switch: channel 0 first, then the clock; none at the end.
        std::vector<uint8_t> switched;
        for (const auto& e : fixture_->board().requests(0xB2, 201))
            if (e.value == 0x38 && !e.data.empty()) {
                switched.push_back(e.data[0]);
                EXPECT_EQ(e.data, std::vector<uint8_t>(2, e.data[0])) << "both bytes of the expander";
            }
        ASSERT_GE(switched.size(), 3u);
        EXPECT_EQ(switched[0], 0x7F);
        EXPECT_EQ(switched[1], 0x7E);
        EXPECT_EQ(switched[switched.size() - 2], 0x3F);
        EXPECT_EQ(switched.back(), 0xFF);
        EXPECT_FLOAT_EQ(board_->channelSet(173), 1.0f);  // the reference on again
        EXPECT_EQ(bench_->signalDac(1), 0);
        EXPECT_EQ(bench_->signalDac(2), 0);
    }
}

TEST_F(CompactMemoryTest, ProgrammingWritesTheBootEepromAndTheResetBringsTheBoardBack) {
    auto write = [](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(CQVNoctane::DownloadFolder() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("usb_bootldr.iic", {0xC2, 0x47, 0x05});
    write("CompactCCD.iic", std::vector<uint8_t>(300, 0x3C));
    auto& c = bench();
    EXPECT_EQ(c.TestEEPROM(), S_OK);  // leaves EEPROM 1 selected again
    c.SelectFixtureDevice();          // programming finds its own devices
    EXPECT_EQ(c.ProgramBoard(), S_OK);
    EXPECT_EQ(board_->eeprom(1).bytes(0, 3), (std::vector<uint8_t>{0xC2, 0x47, 0x05}));
    EXPECT_EQ(board_->eeprom(1).bytes(8176, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(board_->eeprom(1).at(8192), 0x3C);
    EXPECT_EQ(board_->eeprom(2).at(8192), 0xFF);
    EXPECT_EQ(board_->resets(), 1);
    EXPECT_EQ(board_->productId(), CompactBoard::kDiagnosticProduct);
    EXPECT_FALSE(c.FixtureSelected());  // the board under test is the active device again

    // A board that does not come back.
    board_->setComesBackAfterReset(false);
    EXPECT_EQ(c.ProgramBoard(), E_FAIL);
    EXPECT_EQ(board_->resets(), 2);  // the fixture still reached after the first wait
    EXPECT_TRUE(anyLine("+++ Failure Following Programming"));
    EXPECT_TRUE(anyLine("Check Reset Circuit and Associated Circuitry"));
    EXPECT_FALSE(c.FixtureSelected());
}

// The reset and the wait for the board follow whatever the programming
// answered; a board that comes back leaves that answer as it was.
TEST_F(CompactMemoryTest, TheResetFollowsAFailedProgrammingAndKeepsItsCode) {
    auto write = [](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(CQVNoctane::DownloadFolder() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("usb_bootldr.iic", {0xC2, 0x47, 0x05});
    write("CompactCCD.iic", {});
    auto& c = bench();
    // An empty program image fails the programming (1) after the loader,
    // which boots the board again.
    EXPECT_EQ(c.ProgramBoard(), 1);
    EXPECT_EQ(board_->eeprom(1).bytes(0, 3), (std::vector<uint8_t>{0xC2, 0x47, 0x05}));
    EXPECT_EQ(board_->eeprom(1).bytes(8176, 12),
              (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(board_->resets(), 1);
    EXPECT_TRUE(anyLine("Programming Failed"));
    EXPECT_FALSE(c.FixtureSelected());

    // A missing image nobody supplies: nothing written, the board still reset.
    std::filesystem::remove(CQVNoctane::DownloadFolder() + "CompactCCD.iic");
    EXPECT_EQ(c.ProgramBoard(), E_FAIL);
    EXPECT_EQ(board_->resets(), 2);
    EXPECT_EQ(board_->productId(), CompactBoard::kDiagnosticProduct);
    EXPECT_FALSE(anyLine("+++ Failure Following Programming"));
    EXPECT_FALSE(c.FixtureSelected());
}

TEST_F(CompactMemoryTest, AfterTheResetTheBoardIsLookedForASecondLaterAndGivenTimeToSettle) {
    auto write = [](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(CQVNoctane::DownloadFolder() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("usb_bootldr.iic", {0xC2, 0x47, 0x05});
    write("CompactCCD.iic", std::vector<uint8_t>(300, 0x3C));
    auto& c = bench();
    std::atomic<int64_t> programmed{-1};
    c.SetDiagnosticEventSink([&](QVDiagnosticEvent, const CQVDiagnosticEventInfo& info) {
        if (kestrola::os::utf16ToUtf8(info.GetStatusText()).find("Programming succeeded") != std::string::npos)
            programmed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.elapsed()).count();
    });
    EXPECT_EQ(c.ProgramBoard(), S_OK);
    c.SetDiagnosticEventSink(nullptr);
    ASSERT_GE(programmed.load(), 0);
    const int64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.elapsed()).count() - programmed;
    // The reset pulse (150 ms, 1 s held, 150 ms), a second before the first
    // look at the bus, and 100 ms for the board found to settle.
    EXPECT_GE(after, 150 + 1000 + 150 + 1000 + 100);
    EXPECT_EQ(board_->resets(), 1);
}

TEST_F(CompactMemoryTest, AFailedTestStopsProgrammingWithItsBox) {
    auto& c = bench();
    board_->setJumper(false);
    BoxOperator boxes;
    QVSetErrorPrompt(&boxes);
    ASSERT_EQ(c.StartTest(CQVCompactCCDCtrlr::kBoardToken, 49), S_OK);
    {
        std::unique_lock hold(lock_);
        ASSERT_TRUE(changed_.wait_for(hold, std::chrono::seconds(60), [&] { return !completions_.empty(); }));
        EXPECT_EQ(completions_.front(), 0);
    }
    board_->board().clearLog();
    EXPECT_EQ(c.ProgramBoard(), E_FAIL);
    controller_.reset();
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(boxes.boxes.back(), "Please Resolve Failures Before Programming");
    EXPECT_TRUE(board_->board().requests(0xA2).empty());  // the EEPROM unchanged
    EXPECT_EQ(board_->resets(), 0);
}

TEST_F(CompactMemoryTest, ChannelRowsAreFoundByNumberUpToTheEndRow) {
    std::vector<uint8_t> table(5 * 160, 0);
    auto row = [&](size_t i, uint16_t channel, const char* name) {
        table[i * 160] = uint8_t(channel);
        table[i * 160 + 1] = uint8_t(channel >> 8);
        std::memcpy(&table[i * 160 + 56], name, std::strlen(name) + 1);
    };
    row(0, 0x0105, "+5 V Analog");
    row(1, 0xFF01, "Bias Gen");
    row(2, 0x0105, "Duplicate");
    row(4, 0x0200, "After the end");  // row 3 is the end row
    struct Case {
        uint16_t channel;
        int32_t index;
        std::string name;
    } cases[] = {{0x0105, 0, "+5 V Analog"}, {0xFF01, 1, "Bias Gen"}, {0x0200, -1, ""}, {7, -1, ""}};
    for (const Case& k : cases) {
        EXPECT_EQ(CQVCompactCCDCtrlr::FindChannelRow(table, k.channel), k.index) << k.channel;
        std::string name;
        EXPECT_EQ(CQVCompactCCDCtrlr::GetChannelName(table, k.channel, &name), k.index >= 0 ? 1 : 0);
        EXPECT_EQ(name, k.name);
    }
    auto& c = bench();
    EXPECT_EQ(c.ReportChannelName(table, 0xFF01, 0, 0), 1);
    EXPECT_TRUE(anyLine("Bias Gen"));
    EXPECT_EQ(c.ReportChannelName(table, 7, 0, 0), -1);
}

// An operator who looks at the flashing LEDs before answering.
class WatchingOperator final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override { return 1; }
    void ShowOperatorInput(uint64_t, const QVOperatorInputRequest& request, std::function<void(int32_t)> a) override {
        std::lock_guard hold(lock);
        answer = std::move(a);
        instruction = kestrola::os::utf16ToUtf8(request.instruction);
        board = kestrola::os::utf16ToUtf8(request.board);
        redo = request.redoEnabled;
        redoCaption = kestrola::os::utf16ToUtf8(request.redoCaption);
    }
    void HideOperatorInput(uint64_t) override { ++hidden; }
    std::mutex lock;
    std::function<void(int32_t)> answer;
    std::string instruction, board;
    bool redo = true;
    std::string redoCaption;
    std::atomic<int> hidden{0};
};

TEST_F(CompactMemoryTest, TheLedsFlashUntilTheOperatorAnswersOrAnAbortClosesTheQuestion) {
    struct Case {
        int32_t verdict;  // kQVVerdictNone: the test is aborted instead
        int16_t boardType;
        HRESULT result;
    } cases[] = {{kQVVerdictPassed, 314, S_OK},
                 {kQVVerdictFailed, 316, 1},
                 {kQVVerdictClosed, 314, 1},  // the relabelled "Cancel"
                 {kQVVerdictNone, 314, E_ABORT}};
    auto& c = bench();
    for (const Case& k : cases) {
        VARIANT_BOOL type = k.boardType;
        c.InitializeDiagnostics(&type);
        WatchingOperator watcher;
        QVSetErrorPrompt(&watcher);
        board_->board().clearLog();
        std::atomic<HRESULT> result{S_FALSE};
        std::thread testing([&] { result = c.TestLEDs(); });
        // The port has gone 1, 2, 1, 2 before the operator answers.
        ASSERT_TRUE(board_->board().waitForLog([](const auto& log) {
            size_t writes = 0;
            for (const auto& e : log) writes += e.request == 0xB2 && e.index == 10 && e.value == 0xA0;
            return writes >= 4;
        }));
        if (k.verdict == kQVVerdictNone) {
            c.Abort();
        } else {
            std::lock_guard hold(watcher.lock);
            watcher.answer(k.verdict);
        }
        testing.join();
        EXPECT_EQ(result.load(), k.result) << k.boardType;
        auto writes = board_->board().requests(0xB2, 10);
        ASSERT_GE(writes.size(), 5u);
        EXPECT_EQ(writes[0].data, std::vector<uint8_t>{1});
        EXPECT_EQ(writes[1].data, std::vector<uint8_t>{2});
        EXPECT_EQ(board_->fx2Port(0xA0), 1);
        // The third button is "Cancel", answering Failed.
        EXPECT_TRUE(watcher.redo);
        EXPECT_EQ(watcher.redoCaption, "Cancel");
        const bool versionC = k.boardType == 316;
        EXPECT_EQ(watcher.board, versionC ? "Compact CCD (518377) Board" : "Compact CCD (518203) Board");
        EXPECT_EQ(watcher.instruction.find("GREEN LED 2") == std::string::npos, versionC);
        EXPECT_NE(watcher.instruction.find("GREEN LED 3 IS FLASHING"), std::string::npos);
        if (k.verdict == kQVVerdictNone) {
            EXPECT_GE(watcher.hidden.load(), 1);  // the abort case comes last
        }
        QVSetErrorPrompt(nullptr);
    }
}

}  // namespace
}  // namespace usb_ccd_testing

namespace usb_ccd_testing {
namespace {

TEST_F(CompactMemoryTest, TheFpgaWrapChecksEveryAddressAndTellsTenMismatchesAChunk) {
    struct Case {
        const char* name;
        int a, b;
        HRESULT result;
        size_t errorLines;
        const char* firstError;
    } cases[] = {
        {"healthy", -1, -1, S_OK, 0, nullptr},
        // Lines 0 and 1 swapped: 1 reads 2 and 2 reads 1 in every chunk.
        {"address lines 0 and 1 swapped", 0, 1, E_FAIL, 2560,
         "!! Wrap Error !! Result Index 1 Expected Address 0x1, Actual Address 0x2"},
        // Line 8 with 9: chunks whose 256 values carry bits 8 and 9 unequal
        // are off as a whole (the first value sets the expectation), the
        // others pass.
        {"address lines 8 and 9 swapped", 8, 9, S_OK, 0, nullptr},
        // The same wiring again: the board sends the frame it made for it.
        {"address lines 0 and 1 swapped", 0, 1, E_FAIL, 2560,
         "!! Wrap Error !! Result Index 1 Expected Address 0x1, Actual Address 0x2"},
        {"address lines 0 and 1 swapped, again", 0, 1, E_FAIL, 2560,
         "!! Wrap Error !! Result Index 1 Expected Address 0x1, Actual Address 0x2"},
    };
    // One board, its fault changed between runs (each run writes the chip
    // record that starts the wrap afresh).
    auto& ccd = bench();
    for (const Case& c : cases) {
        board_->setSwappedAddressLines(c.a, c.b);
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        EXPECT_EQ(ccd.TestFPGAWrap(), c.result) << c.name;
        EXPECT_TRUE(board_->wrapping()) << c.name;
        EXPECT_EQ(linesWith("\t<FPGA WRAP Tests> "), 1u) << c.name;
        EXPECT_EQ(linesWith("Pass Count"), 256u) << c.name;
        EXPECT_EQ(linesWith("Pass Count 1, Last Address Wrapped 0x0"), 1u) << c.name;
        EXPECT_EQ(linesWith("Pass Count 17, Last Address Wrapped 0x1000"), 1u) << c.name;
        EXPECT_EQ(linesWith("Pass Count 256, Last Address Wrapped 0xff00"), 1u) << c.name;
        EXPECT_EQ(linesWith("Last Address Wrapped 0xffff"), 1u) << c.name;
        EXPECT_EQ(linesWith("!! Wrap Error !!"), c.errorLines) << c.name;
        if (c.firstError) {
            EXPECT_TRUE(anyLine(c.firstError)) << c.name;
        }
    }
}

// A frame that holds no addresses at all (every value 0) fails each chunk
// from its second value on; only the first ten of a chunk's 255 mismatches
// are told, and every pass still runs.
TEST_F(CompactMemoryTest, AFrameOfZerosFailsEveryChunkWithItsFirstTenMismatches) {
    auto& ccd = bench();
    board_->setSwappedAddressLines(-1, -1);
    ASSERT_EQ(ccd.TestFPGAWrap(), S_OK);  // the counting frame made for this wiring
    // The same wiring again keeps the frame it has: make it all zeros.
    board_->persona().setPoints([](uint32_t, uint32_t) -> uint16_t { return 0; });
    board_->persona().setRepeatsFrame(true);
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    EXPECT_EQ(ccd.TestFPGAWrap(), E_FAIL);
    EXPECT_EQ(linesWith("Pass Count"), 256u);
    EXPECT_EQ(linesWith("!! Wrap Error !!"), 2560u);
    for (int i = 1; i <= 10; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "!! Wrap Error !! Result Index %i Expected Address %#x, Actual Address 0", i,
                      unsigned(i));
        EXPECT_EQ(linesWith(text), 256u) << text;
    }
    EXPECT_EQ(linesWith("Result Index 11 "), 0u);
    EXPECT_EQ(linesWith("Last Address Wrapped 0xffff"), 1u);
}

// Only the order inside a chunk matters: chunks that each count on from a
// start of their own pass, also when the count wraps from 0xffff to 0
// inside a chunk; only the first pass has a line before it.
TEST_F(CompactMemoryTest, ChunksThatCountOnFromAnyStartPassAcrossTheWrap) {
    auto& ccd = bench();
    board_->setSwappedAddressLines(-1, -1);
    ASSERT_EQ(ccd.TestFPGAWrap(), S_OK);  // the counting frame made for this wiring
    board_->persona().setRepeatsFrame(true);
    const struct {
        const char* name;
        std::function<uint16_t(uint32_t, uint32_t)> points;
    } frames[] = {
        {"each chunk from a start of its own",
         [](uint32_t, uint32_t p) { return uint16_t((p / 256) * 7919 + p % 256); }},
        {"through 0xffff to 0", [](uint32_t, uint32_t p) { return uint16_t(p + 0xff80); }},
    };
    for (const auto& f : frames) {
        board_->persona().setPoints(f.points);
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        EXPECT_EQ(ccd.TestFPGAWrap(), S_OK) << f.name;
        EXPECT_EQ(linesWith("Pass Count"), 256u) << f.name;
        EXPECT_EQ(linesWith("!! Wrap Error !!"), 0u) << f.name;
    }
}

// A board that goes silent part-way through the read-out: each pass that
// got no chunk fails and says so, instead of checking the chunk before
// again and passing.
TEST_F(CompactMemoryTest, ABoardThatGoesSilentFailsEveryPassItSendsNothingFor) {
    auto& ccd = bench();
    board_->setSwappedAddressLines(-1, -1);
    auto& fx2 = board_->persona().board();
    // Silent from the read of pass 17 on.
    fx2.onBulkPosted([&](uint8_t, uint32_t) {
        if (linesWith("Pass Count") >= 16) fx2.setSilent(true);
    });
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    EXPECT_EQ(ccd.TestFPGAWrap(), E_FAIL);
    fx2.onBulkPosted({});
    fx2.setSilent(false);
    EXPECT_EQ(linesWith("Pass Count"), 256u);
    EXPECT_EQ(linesWith("!! Read Error !!"), 240u);
    EXPECT_EQ(linesWith("!! Read Error !! Pass 16:"), 0u);
    EXPECT_EQ(linesWith("!! Read Error !! Pass 17: no data from the board"), 1u);
    EXPECT_EQ(linesWith("!! Wrap Error !!"), 0u);
    EXPECT_EQ(linesWith("Last Address Wrapped 0xffff"), 1u);
}

}  // namespace
}  // namespace usb_ccd_testing
