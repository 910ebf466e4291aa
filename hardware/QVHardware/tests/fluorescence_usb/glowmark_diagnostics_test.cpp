#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/tests/fluorescence_usb/board_test_fixture.h"
#include "hardware/QVHardware/tests/support/held_operator.h"
#include "hardware/QVHardware/tests/support/lock_watched_record.h"
#include "hardware/testing/fluorescence/glowmark_persona.h"
#include "platform/os/win_constants.h"

namespace {

using qvhardware_testing::HeldOperator;

using fluorescence_testing::BoardTest;
using fluorescence_testing::HexRecords;
using kestrola::hw::testing::Fx2LogEntry;
using kestrola::hw::testing::GlowmarkPersona;

class GlowmarkDiagnosticsTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        writeFirmware("Glowmark4.hex", HexRecords(0x0000, {0x02, 0x01, 0x00, 0x12, 0x34}) +
                                           HexRecords(0x3000, {0xAA, 0xBB}) + ":00000001FF\n");
    }
    template <class Controller = CQVGlowmarkUSB>
    Controller& board(bool programmed) {
        state_ = usb_.addLibraryBoard(programmed ? 0x0404 : 0x8613, u"GM1234");
        persona_ = std::make_unique<GlowmarkPersona>(state_, u"Glowmark 3.2 Plus", u"GM1234", programmed);
        return make<Controller>(programmed ? 0x0404 : 0x8613);
    }
    CQVGlowmarkUSB& glowmark() { return static_cast<CQVGlowmarkUSB&>(*controller_); }
    void TearDown() override {
        controller_.reset();
        persona_.reset();
        BoardTest::TearDown();
    }
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> state_;
    std::unique_ptr<GlowmarkPersona> persona_;
};

TEST_F(GlowmarkDiagnosticsTest, TheBoardListsItsElevenTests) {
    auto& g = board(true);
    int32_t token = 0;
    kestrola::com::BSTR name = nullptr;
    ASSERT_EQ(g.GetFirstBoard(&token, &name), S_OK);
    EXPECT_EQ(kestrola::com::bstrView(name), u"Glowmark4 Board");
    kestrola::com::SysFreeString(name);
    std::vector<std::pair<int32_t, std::u16string>> tests;
    for (HRESULT hr = g.GetFirstTest(0, &token, &name); hr == S_OK && token != -1;
         hr = g.GetNextTest(0, &token, &name)) {
        tests.emplace_back(token, kestrola::com::bstrView(name));
        kestrola::com::SysFreeString(name);
    }
    kestrola::com::SysFreeString(name);  // the end's text
    EXPECT_EQ(tests, (std::vector<std::pair<int32_t, std::u16string>>{
                         {0, u"Voltage Checks"},
                         {1, u"RAM Test"},
                         {2, u"EEPROM Test"},
                         {3, u"Wrap Test"},
                         {5, u"Mono Motor Tests"},
                         {6, u"Slit Motor Tests"},
                         {7, u"Polarizer Motor Tests"},
                         {9, u"Sample Changer Motor Tests"},
                         {10, u"Shutter Tests"},
                         {11, u"Source Mirror Tests"},
                         {13, u"Program FX2 Firmware"}}));
    // Asked again, the list is rebuilt, not doubled.
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(g.InitializeDiagnostics(&done), S_OK);
    ASSERT_EQ(g.GetFirstBoard(&token, &name), S_OK);
    kestrola::com::SysFreeString(name);
    g.GetNextBoard(&token, &name);
    kestrola::com::SysFreeString(name);
    EXPECT_EQ(token, -1);
}

// The controller whose board record is watched.
class WatchedGlowmark final : public CQVGlowmarkUSB {
public:
    using CQVGlowmarkUSB::CQVGlowmarkUSB;
    ~WatchedGlowmark() override { m_Boards.clear(); }  // while the lock is still there
    // Puts a watched copy of the board record in its place.
    void WatchTheBoardRecord() {
        m_Boards[0] = qvhardware_testing::WatchedCopy(*m_Boards.at(0), LockDiagnostics().mutex(), &deletes,
                                                      &unlockedDeletes);
    }
    std::atomic<int> deletes{0}, unlockedDeletes{0};
};


// The list asked for again while a test runs is kept (the worker reads its
// board's record then); once the test has ended it is rebuilt, its old
// record deleted under the diagnostics lock.
TEST_F(GlowmarkDiagnosticsTest, TheBoardListIsKeptWhileATestRunsAndRebuiltUnderTheLock) {
    auto& g = board<WatchedGlowmark>(true);
    g.WatchTheBoardRecord();
    HeldOperator op;
    QVSetErrorPrompt(&op);
    ASSERT_EQ(g.StartTest(0, 10), S_OK);
    ASSERT_TRUE(op.WaitAsked());
    ASSERT_TRUE(g.IsTestRunning());
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(g.InitializeDiagnostics(&done), S_OK);
    EXPECT_EQ(g.deletes.load(), 0);
    op.Release();
    EXPECT_TRUE(g.WaitForTestEnd(std::chrono::seconds(20)));
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(g.InitializeDiagnostics(&done), S_OK);
    EXPECT_EQ(g.deletes.load(), 1);
    EXPECT_EQ(g.unlockedDeletes.load(), 0);
    int32_t token = -1;
    kestrola::com::BSTR name = nullptr;
    ASSERT_EQ(g.GetFirstBoard(&token, &name), S_OK);
    EXPECT_EQ(token, 0);
    EXPECT_EQ(kestrola::com::bstrView(name), u"Glowmark4 Board");
    kestrola::com::SysFreeString(name);
}

// The list rebuilt while a client stands on its board: the board it stood on
// is gone, so the next board asked for is the list's end, and a fresh walk
// finds the one new board.
TEST_F(GlowmarkDiagnosticsTest, ARebuiltListRestartsAClientsWalkOverTheBoards) {
    auto& g = board(true);
    int32_t token = -1;
    kestrola::com::BSTR name = nullptr;
    ASSERT_EQ(g.GetFirstBoard(&token, &name), S_OK);
    kestrola::com::SysFreeString(name);
    ASSERT_EQ(token, 0);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(g.InitializeDiagnostics(&done), S_OK);
    ASSERT_EQ(g.GetNextBoard(&token, &name), S_OK);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(kestrola::com::bstrView(name), u"No Boards Available for Test");
    kestrola::com::SysFreeString(name);
    ASSERT_EQ(g.GetFirstBoard(&token, &name), S_OK);
    EXPECT_EQ(token, 0);
    EXPECT_EQ(kestrola::com::bstrView(name), u"Glowmark4 Board");
    kestrola::com::SysFreeString(name);
}

TEST_F(GlowmarkDiagnosticsTest, AnUnprogrammedBoardGetsItsMainProgramAndComesBackAsItsOwnId) {
    board(false);
    EXPECT_EQ(run(0, 0), "Passed");
    EXPECT_TRUE(saw("Board Detected with Missing EEPROM ID"));
    EXPECT_TRUE(saw("....RAM Test Passed"));
    EXPECT_TRUE(saw("....EEPROM Test Passed"));
    EXPECT_TRUE(saw("Main Program is Running"));
    EXPECT_EQ(persona_->emulator().productId(), 0x0404);
    // The main program's download, as it went to the CPU: hold, the bytes
    // below 0x2000, release.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> cpu;
    for (const Fx2LogEntry& e : persona_->board().requests(0xA0)) cpu.emplace_back(e.value, e.data);
    ASSERT_GE(cpu.size(), 3u);
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tail(cpu.end() - 3, cpu.end());
    EXPECT_EQ(tail, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{
                        {0xE600, {1}}, {0x0000, {0x02, 0x01, 0x00, 0x12, 0x34}}, {0xE600, {0}}}));
    EXPECT_EQ(persona_->emulator().externalRam().bytes(0x3000, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(glowmark().FailureMemory(), S_OK);
}

// A board whose port cannot be opened again once its main program came up
// (downloaded to an unprogrammed board, loaded again for a batch's first
// test, or loaded again after the RAM test) fails there: the program is not
// said to run, and no test goes to a port that reaches no board.
TEST_F(GlowmarkDiagnosticsTest, ABoardThePortCannotReopenAfterItsMainProgramDownloadFails) {
    enum class Path { Unprogrammed, LoadedAgain, AfterRamTest };
    for (Path path : {Path::Unprogrammed, Path::LoadedAgain, Path::AfterRamTest}) {
        SCOPED_TRACE(static_cast<int>(path));
        if (path != Path::Unprogrammed) {
            TearDown();
            SetUp();
        }
        auto& g = board(path != Path::Unprogrammed);
        // The CPU: a release after the memory-test image's mark enumerates as
        // that image, after the main program's bytes as the main program
        // (from then on the board, once let go, stays closed), else as the
        // boot loader.
        struct Written {
            std::atomic<bool> program{false}, memoryTest{false};
        };
        auto written = std::make_shared<Written>();
        persona_->board().on(0xA0, 0, [this, written](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
            if (r.direction == 1) {
                r.answered = uint32_t(r.data.size());
                return S_OK;
            }
            if (r.value != 0xE600 || r.data.empty()) {
                if (r.value == 0x0000) written->program = true;
                if (r.value == 0x1F00 && !r.data.empty() && r.data[0] == 'M') written->memoryTest = true;
                return S_OK;
            }
            if (r.data[0] & 1) {
                written->program = written->memoryTest = false;
                return S_OK;
            }
            if (written->program) state_->refuseReopen = true;
            persona_->emulator().setProductId(written->memoryTest ? 0x01F0 : written->program ? 0x0404 : 0x8613);
            return S_OK;
        });
        if (path == Path::AfterRamTest) {
            EXPECT_EQ(g.TestSRAM(), E_FAIL);
        } else {
            EXPECT_EQ(run(0, 0), "Failed");
            EXPECT_FALSE(saw("Main Program is Running"));
            EXPECT_FALSE(saw("LM80"));
        }
        EXPECT_EQ(persona_->emulator().productId(), 0x0404) << "the program was downloaded";
    }
}

// An unprogrammed board whose RAM fails the boot loader's check still gets
// its EEPROM check; the batch's test then fails without the main program.
TEST_F(GlowmarkDiagnosticsTest, AnUnprogrammedBoardWithABadRamStillGetsItsEepromCheckAndNoProgram) {
    board(false);
    persona_->emulator().externalRam().stickBits(0x4004, 0x80, 0x80);
    const int32_t before = persona_->emulator().downloads();
    EXPECT_EQ(run(0, 0), "Failed");
    for (const char* line : {"Board Detected with Missing EEPROM ID", "+++ RAM Failure at 0x4004 Expected 0x2",
                             "....+++ FAILED RAM Test", "Testing EEPROM", "....EEPROM Test Passed",
                             "Failed to Download Test Software"})
        EXPECT_TRUE(saw(line)) << line;
    // Only that address fails; its line is the status text of the sixteen
    // read-out lines of the addresses after it.
    EXPECT_EQ(count("+++ RAM Failure at"), 17u);
    EXPECT_EQ(count("+++ RAM Failure at 0x4004 Expected 0x2"), 17u);
    EXPECT_FALSE(saw("Attempting to Download the Main Program"));
    EXPECT_FALSE(saw("LM80"));
    EXPECT_EQ(persona_->emulator().downloads() - before, 1) << "the boot loader only";
    EXPECT_NE(persona_->emulator().productId(), 0x0404);
}

// The boot loader's data-line test writes 0x00, 0xFF, 0x55 and 0xAA to the
// first address of the table; a bit stuck there fails the patterns it
// changes. A boot-EEPROM cell that does not keep its index fails the EEPROM
// check with its read-out lines under "Testing EEPROM", and every byte the
// check wrote is given back.
TEST_F(GlowmarkDiagnosticsTest, TheBootLoaderDataLinesAndEepromCellsReportEachMismatch) {
    board(false);
    auto& emulator = persona_->emulator();
    emulator.externalRam().stickBits(0x4001, 0x01, 0x01);
    std::vector<uint8_t> before;
    for (int i = 0; i < 16; ++i) before.push_back(emulator.eeprom(0).bytes(1u << i, 1)[0]);
    emulator.eeprom(0).stickBits(0x0004, 0x80, 0x80);
    EXPECT_EQ(run(0, 0), "Failed");
    for (const char* line : {"Data Error   EXPECTED: 0x0  RECEIVED: 0x1", "Data Error   EXPECTED: 0xAA  RECEIVED: 0xAB",
                             "....+++ FAILED RAM Test", "Read EEPROM address 0x4 Value 0x82",
                             "+++ EEPROM Failure at 0x4 Expected 0x2", "Read EEPROM address 0x8000 Value 0xF",
                             "....+++ FAILED EEPROM Test", "Failed to Download Test Software"})
        EXPECT_TRUE(saw(line)) << line;
    EXPECT_EQ(count("Data Error"), 2u) << "0xFF and 0x55 keep the stuck bit's value";
    EXPECT_EQ(count("Read EEPROM address"), 16u);
    EXPECT_EQ(count("+++ EEPROM Failure at"), 1u);
    for (const std::string& line : lines()) {
        if (line.find("Read EEPROM address") != std::string::npos) {
            EXPECT_NE(line.find("Testing EEPROM"), std::string::npos) << line;
        }
    }
    for (int i = 0; i < 16; ++i) {
        if (i != 2) {
            EXPECT_EQ(emulator.eeprom(0).bytes(1u << i, 1)[0], before[size_t(i)]) << i;
        }
    }
}

// The diagnostic EEPROM test: both boot EEPROMs (selects 0 and 1) set to
// 0x00, then 0xFF, in 2048-byte blocks over 64 KB and read back; a passed
// test leaves both full of 0xFF and the main program running again. A stuck
// bit in the first EEPROM fails it there: the reading stops at that block,
// and neither the next pattern nor the second EEPROM is tested.
TEST_F(GlowmarkDiagnosticsTest, TheEepromTestFillsBothEepromsAndStopsAtTheFirstMismatch) {
    board(true);
    auto& emulator = persona_->emulator();
    for (int select : {0, 1}) emulator.eeprom(select).write(0x1234, std::array<uint8_t, 1>{0x5A});
    EXPECT_EQ(run(0, 2), "Passed");
    for (const char* line :
         {"Diagnostic EEPROM Tests", "EEPROM 1 Test 0x0000-0xFFFF [0x00]", "EEPROM 1 Test 0x0000-0xFFFF [0xFF]",
          "EEPROM 2 Test 0x0000-0xFFFF [0x00]", "Setting EEPROM 1 0x0000-0x07FF to 0x00",
          "Setting EEPROM 2 0xF800-0xFFFF to 0xFF", "Reading EEPROM 2 from 0x0000 to 0xFFFF"})
        EXPECT_TRUE(saw(line)) << line;
    EXPECT_EQ(count("Setting EEPROM 1 "), 64u) << "32 blocks a pattern";
    EXPECT_FALSE(saw("TESTING EEPROM")) << "no line announces an EEPROM";
    for (int select : {0, 1})
        EXPECT_EQ(emulator.eeprom(select).bytes(0, 0x10000), std::vector<uint8_t>(0x10000, 0xFF)) << select;
    EXPECT_EQ(emulator.productId(), 0x0404);

    emulator.eeprom(0).stickBits(0x0823, 0x01, 0x01);
    EXPECT_EQ(run(0, 2), "Failed");
    EXPECT_TRUE(saw("ERROR! EEPROM 1 @0x0823, Set to 0x00, Read 0x01 "));
    EXPECT_EQ(count("ERROR! EEPROM"), 1u);
    EXPECT_FALSE(saw("EEPROM 1 Test 0x0000-0xFFFF [0xFF]"));
    EXPECT_FALSE(saw("EEPROM 2 Test"));
    EXPECT_EQ(emulator.productId(), 0x0404) << "the main program loaded again";
}

// A block of the diagnostic EEPROM test that the board does not give back is
// named as unread and fails the test there: its empty buffer would pass the
// 0x00 pattern, and under 0xFF it would be reported as 2048 bytes read as 0.
TEST_F(GlowmarkDiagnosticsTest, AnEepromBlockTheBoardDoesNotGiveBackFailsTheTestAsUnread) {
    auto& g = board(true);
    auto& eeprom = persona_->emulator().eeprom(0);
    persona_->board().on(0xA2, 0, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 1 && r.value == 0x0800) return E_FAIL;
        return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
    });
    EXPECT_EQ(g.TestEEPROM(), E_FAIL);
    EXPECT_TRUE(saw("+++ Couldn't Read EEPROM 1 0x0800-0x0FFF"));
    EXPECT_EQ(count("Couldn't Read EEPROM"), 1u);
    EXPECT_FALSE(saw("ERROR! EEPROM")) << "no byte was read, none is reported as read";
    EXPECT_FALSE(saw("EEPROM 1 Test 0x0000-0xFFFF [0xFF]"));
    EXPECT_FALSE(saw("EEPROM 2 Test"));
    EXPECT_EQ(persona_->emulator().productId(), 0x0404) << "the main program loaded again";
}

TEST_F(GlowmarkDiagnosticsTest, ABoardThatNeverAnswersFailsEveryTestUnrun) {
    board(true);
    persona_->emulator().setProductId(0x1234);
    EXPECT_EQ(run(0, 0), "Failed");
    EXPECT_TRUE(saw("Couldn't Connect to a USB Device"));
    EXPECT_TRUE(saw("Failed to Download Test Software"));
    EXPECT_FALSE(saw("LM80"));
}

TEST_F(GlowmarkDiagnosticsTest, VoltageChecksFollowTheRails) {
    board(true);
    struct Case {
        double five;
        const char* result;
    } cases[] = {{5.1, "Passed"}, {4.6, "Failed"}};
    for (const Case& c : cases) {
        persona_->emulator().setFiveVolts(c.five);
        EXPECT_EQ(run(0, 0), c.result) << c.five;
        EXPECT_EQ(saw("  +++ FAILED"), c.five < 4.7) << c.five;
    }
    // The LM80 limits are widened by 2.5 counts: +5 V passes from 4.7647 V
    // to 5.2353 V (the -15 V rail, read against it, follows).
    struct Edge {
        double five;
        HRESULT result;
    } edges[] = {{4.6, E_FAIL}, {4.72, E_FAIL}, {4.78, S_OK}, {5.22, S_OK}, {5.25, E_FAIL}};
    for (const Edge& e : edges) {
        persona_->emulator().setFiveVolts(e.five);
        EXPECT_EQ(glowmark().TestVoltages(), e.result) << e.five;
    }
    // A board of revision 1 reads the same +24 V counts about 9 % higher.
    persona_->emulator().setFiveVolts(5.0);
    persona_->emulator().setRevision(1);
    EXPECT_EQ(glowmark().TestVoltages(), E_FAIL);
}

// The converter is addressed by the single-ended command bytes, seven
// samples each; the read-out names every rail and channel. A converter that
// does not answer fails every channel, the ones whose limits hold 0 V too.
TEST_F(GlowmarkDiagnosticsTest, TheConverterChannelsAreReadByTheirCommandBytesAndASilentOneFails) {
    auto& g = board(true);
    persona_->board().clearLog();
    EXPECT_EQ(g.TestVoltages(), S_OK);
    std::vector<uint8_t> commands, mux;
    for (const Fx2LogEntry& e : persona_->board().requests(0xD2)) {
        if (e.direction != 0 || e.data.empty()) continue;
        if (e.value == 0x48) commands.push_back(e.data[0]);
        if (e.value == 0x70) mux.push_back(e.data[0]);
    }
    std::vector<uint8_t> expected;
    for (uint8_t command : {0x8C, 0xCC, 0x9C, 0xDC, 0xAC, 0xEC, 0xBC, 0xFC}) expected.insert(expected.end(), 7, command);
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(mux, (std::vector<uint8_t>{0x04}));
    for (const char* line : {"Select I2C Mux Channel 0", "Intialize the LM80", "-15.0 VDC",
                             "Select ADS7828 - IN6:  REF I/O (ADS7828 Pin 10 Internal 2.5V Readout)",
                             "Select ADS7828 - IN7:  D Gnd"})
        EXPECT_TRUE(saw(line)) << line;
    EXPECT_EQ(count(std::string(58, '*')), 1u);
    EXPECT_EQ(count("   - PASSED"), 15u);

    persona_->emulator().setAdsSilent(true);
    {
        std::lock_guard guard(lock_);
        lines_.clear();
    }
    EXPECT_EQ(g.TestVoltages(), E_FAIL);
    EXPECT_EQ(count("   - PASSED"), 7u);
    EXPECT_EQ(count("  +++ FAILED"), 8u);
    EXPECT_EQ(count("Counts Convert to a Voltage of nan"), 8u);
}

// The system monitor takes its start-up writes 10 ms apart, the first 10 ms
// after the multiplexer's own wait, and its configuration 2 s after the last.
TEST_F(GlowmarkDiagnosticsTest, TheSystemMonitorIsStartedWithItsWaitsBeforeEachWrite) {
    struct Monitor final : kestrola::hw::testing::Fx2I2cDevice {
        explicit Monitor(kestrola::os::TestClock& clock) : clock(clock) {}
        bool write(std::span<const uint8_t> bytes) override {
            if (bytes.size() == 2) at.push_back(clock.elapsed().count());
            return true;
        }
        bool read(std::span<uint8_t>) override { return true; }
        kestrola::os::TestClock& clock;
        std::vector<int64_t> at;
    };
    auto& g = board(true);
    auto monitor = std::make_shared<Monitor>(clock_);
    persona_->emulator().i2c().attach(0x28, monitor);
    const int64_t start = clock_.elapsed().count();
    g.TestVoltages();
    ASSERT_EQ(monitor->at.size(), 6u);  // five start-up writes, then the configuration
    std::vector<int64_t> waits{monitor->at[0] - start};
    for (size_t i = 1; i < monitor->at.size(); ++i)
        waits.push_back(monitor->at[i] - monitor->at[i - 1]);
    EXPECT_EQ(waits, (std::vector<int64_t>{20, 10, 10, 10, 10, 2000}));
}

TEST_F(GlowmarkDiagnosticsTest, TheWrapTestChecksTheCountingPatternAndStopsAfterTwentyOneErrors) {
    board(true);
    EXPECT_EQ(run(0, 3), "Passed");
    EXPECT_FALSE(persona_->InWrapMode());
    // The pattern counts on through 255 to 0: from 250, offsets 4 and 8 hold
    // 253 and 0, and the next transfer starts at 3.
    persona_->board().clearLog();
    persona_->SetWrapStart(250);
    EXPECT_EQ(run(0, 3), "Passed");
    EXPECT_EQ(count("Error - Expected"), 0u);
    EXPECT_EQ(persona_->board().requests(0xBA, 1).size(), 256u);
    persona_->board().clearLog();
    persona_->SetWrapStart(0);
    persona_->SetWrapFault(0x01, 0);  // data line 0 stuck high
    EXPECT_EQ(run(0, 3), "Failed");
    EXPECT_EQ(count("Error - Expected"), 21u);
    EXPECT_EQ(count("Check FIFO Data lines"), 21u);
    EXPECT_LT(persona_->board().requests(0xBA, 1).size(), 256u);
    EXPECT_EQ(persona_->board().requests(0xBA, 39).size(), 1u);
    // The count is looked at after each transfer, not at each mismatch: with
    // data line 7 stuck high the 21st mismatch comes first of three in the
    // 22nd transfer, whose other two are still reported.
    persona_->board().clearLog();
    persona_->SetWrapStart(0);
    persona_->SetWrapFault(0x80, 0);
    EXPECT_EQ(run(0, 3), "Failed");
    EXPECT_EQ(count("Error - Expected"), 23u);
    EXPECT_EQ(persona_->board().requests(0xBA, 1).size(), 22u);
    EXPECT_TRUE(saw("Error - Expected:   1   Received: 129   +++Failed"));
    EXPECT_TRUE(saw("Error - Expected:  67   Received: 195   +++Failed"))
        << "the last of the 22nd transfer";
    EXPECT_EQ(persona_->board().requests(0xBA, 39).size(), 1u);
    persona_->SetWrapFault(0, 0);
    // A FIFO that never empties: no transfer, but wrap mode is left.
    persona_->SetWrapStatus(1);
    persona_->board().clearLog();
    EXPECT_EQ(run(0, 3), "Failed");
    EXPECT_TRUE(persona_->board().requests(0xBA, 1).empty());
    EXPECT_EQ(persona_->board().requests(0xBA, 39).size(), 1u);
    // A status the board does not give is no empty FIFO: the same failure.
    persona_->SetWrapStatus(0);
    persona_->Fail(0xBA, 26);
    persona_->board().clearLog();
    EXPECT_EQ(run(0, 3), "Failed");
    EXPECT_TRUE(persona_->board().requests(0xBA, 1).empty());
    EXPECT_EQ(persona_->board().requests(0xBA, 39).size(), 1u);
    EXPECT_FALSE(persona_->InWrapMode());
}

TEST_F(GlowmarkDiagnosticsTest, AnAbortedRamTestRestoresTheBootBytes) {
    auto& g = board(true);
    auto& eeprom = persona_->emulator().eeprom(0);
    for (uint16_t a : {0x0000, 0x2000, 0x2100, 0x2600, 0x4000}) eeprom.write(a, std::array<uint8_t, 1>{uint8_t(a >> 8 | 1)});
    persona_->emulator().setExternalWriteHook([&](uint16_t address) {
        if (address >= 0x8100) g.Abort();
    });
    EXPECT_EQ(g.TestSRAM(), E_ABORT);
    for (uint16_t a : {0x0000, 0x2000, 0x2100, 0x2600, 0x4000}) EXPECT_EQ(eeprom.at(a), uint8_t(a >> 8 | 1)) << a;
    EXPECT_EQ(persona_->emulator().productId(), 0x0404);
}

// A token without a test fails once the main program is up; a test cut
// short by an abort reports no result line and leaves the failure memory.
TEST_F(GlowmarkDiagnosticsTest, AnUnknownTokenFailsAndAnAbortedTestReportsNoResult) {
    auto& g = board(true);
    for (int32_t token : {4, 14}) {
        {
            std::lock_guard guard(lock_);
            results_.clear();
            lines_.clear();
        }
        EXPECT_EQ(g.RunTest(0, token), E_FAIL) << token;
        EXPECT_FALSE(saw("Failed to Download Test Software")) << token;
        std::lock_guard guard(lock_);
        ASSERT_EQ(results_.size(), 1u) << token;
        EXPECT_EQ(results_[0].substr(0, 6), "Failed") << token;
    }
    EXPECT_EQ(g.FailureMemory(), S_OK);  // nothing queued after them
    {
        std::lock_guard guard(lock_);
        results_.clear();
    }
    persona_->emulator().setExternalWriteHook([&](uint16_t address) {
        if (address >= 0x8100) g.Abort();
    });
    EXPECT_EQ(g.RunTest(0, 1), E_ABORT);
    std::lock_guard guard(lock_);
    EXPECT_TRUE(results_.empty());
    EXPECT_EQ(g.FailureMemory(), S_OK);
}

// A test that fails in any way, its own stop code too, is a failed test:
// reported as failed and answered E_FAIL.
TEST_F(GlowmarkDiagnosticsTest, AFailedTestAnswersEFailWhateverItReturned) {
    auto& g = board(true);
    for (HRESULT own : {E_ABORT, E_POINTER, E_FAIL}) {
        {
            std::lock_guard guard(lock_);
            results_.clear();
        }
        EXPECT_EQ(g.RunBoardTest([own] { return own; }), E_FAIL) << own;
        std::lock_guard guard(lock_);
        ASSERT_EQ(results_.size(), 1u) << own;
        EXPECT_EQ(results_[0].substr(0, 6), "Failed") << own;
    }
}

TEST_F(GlowmarkDiagnosticsTest, ARamFaultIsReportedAndTheMemoryTestImageIsLeft) {
    board(true);
    persona_->emulator().externalRam().stickBits(0x4010, 0x01, 0x01);
    EXPECT_EQ(run(0, 1), "Failed");
    EXPECT_TRUE(saw("ERROR! SRAM@0x4010, Set to 0x00, Read 0x01 "));
    // The mismatch in the first region skips every later fixed pattern, in
    // both regions; both increment patterns still run in both.
    EXPECT_EQ(count("SRAM Test 0x4000-0x8000 [0x0000]"), 1u);
    EXPECT_EQ(count("SRAM Test 0x4000-0x8000 [0x00FF]"), 0u);
    EXPECT_EQ(count("SRAM Test 0x8100-0xDFFF ["), 0u);
    for (const char* line : {"SRAM Test 0x4000-0x8000 Increment Pattern 1", "SRAM Test 0x4000-0x8000 Increment Pattern 2",
                             "SRAM Test 0x8100-0xDFFF Increment Pattern 1", "SRAM Test 0x8100-0xDFFF Increment Pattern 2"})
        EXPECT_EQ(count(line), 1u) << line;
    EXPECT_EQ(persona_->emulator().productId(), 0x0404);
}

// The main program is loaded again for the first test of a batch only; a
// board brought up from its unprogrammed state gets it once more for the
// batch's next test, as one that already ran it would.
TEST_F(GlowmarkDiagnosticsTest, TheMainProgramIsLoadedAgainForTheFirstTestOnTheBoardsOwnId) {
    board(false);
    int32_t before = persona_->emulator().downloads();
    EXPECT_EQ(runBatch(0, {0, 0, 0}), (std::vector<std::string>{"Passed", "Passed", "Passed"}));
    const int32_t firstBatch = persona_->emulator().downloads() - before;
    EXPECT_EQ(count("Main Program is Running"), 1u);
    // A new batch on the running board loads the main program once, for its first test.
    before = persona_->emulator().downloads();
    EXPECT_EQ(runBatch(0, {0, 0}), (std::vector<std::string>{"Passed", "Passed"}));
    const int32_t oneLoad = persona_->emulator().downloads() - before;
    EXPECT_GT(oneLoad, 0);
    // The boot loader (one download), then the main program twice.
    EXPECT_EQ(firstBatch, 1 + 2 * oneLoad);
}

TEST_F(GlowmarkDiagnosticsTest, ProgrammingIsRefusedAfterAFailureInItsBatchAndWritesTheImageOtherwise) {
    board(true);
    writeFirmware("usb_bootldr.iic", std::string(100, '\x11'));
    std::string image(3000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 7);
    writeFirmware("Glowmark4.iic", image);
    persona_->emulator().setFiveVolts(4.6);
    EXPECT_EQ(runBatch(0, {0, 13}), (std::vector<std::string>{"Failed", "Failed"}));
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, u"Please Resolve Failures Before Programming");
    EXPECT_EQ(asked.back().caption, u"FYI");
    EXPECT_EQ(asked.back().boxType, MB_OK | MB_SETFOREGROUND) << "an OK box brought to the front";
    EXPECT_EQ(persona_->emulator().eeprom(0).at(0x2000), 0xFF);
    // Alone in a later batch it programs: boot loader at 0, image at 0x2000,
    // the header before it.
    EXPECT_EQ(run(0, 13), "Passed");
    auto& eeprom = persona_->emulator().eeprom(0);
    EXPECT_EQ(eeprom.bytes(0, 100), std::vector<uint8_t>(100, 0x11));
    EXPECT_EQ(eeprom.bytes(0x2000, 3000), std::vector<uint8_t>(image.begin(), image.end()));
    const uint16_t crc = CQVUSBBoardSelfTest::Crc16(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    EXPECT_EQ(eeprom.bytes(0x1FF0, 16),
              (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, uint8_t(3000 >> 8),
                                    uint8_t(3000 & 0xFF), uint8_t(crc >> 8), uint8_t(crc), 0, 0, 0, 0}));
    EXPECT_TRUE(saw("Programming succeeded"));
}

TEST_F(GlowmarkDiagnosticsTest, AnImageTooLargeForTheEepromIsRefusedBeforeAnyByteIsWritten) {
    board(true);
    auto& eeprom = persona_->emulator().eeprom(0);
    for (uint32_t a = 0; a < 0x100; ++a) {
        const uint8_t loader = 0x11;
        eeprom.write(a, {&loader, 1});
    }
    eeprom.clearWrites();
    // 0xE000 bytes fit above 0x2000; one chunk more would wrap to address 0,
    // over the boot loader.
    std::string image(0xE000 + 100, '\x5A');
    writeFirmware("Glowmark4.iic", image);
    EXPECT_NE(glowmark().ProgramFirmwareImage(CQVUSBBoardSelfTest::FirmwareFolder() + "Glowmark4.iic",
                                              0x2000, 1024),
              0);
    EXPECT_EQ(eeprom.bytesWritten(), 0u);
    EXPECT_EQ(eeprom.bytes(0, 0x100), std::vector<uint8_t>(0x100, 0x11));
    // Exactly the room above the base is programmed whole.
    image.resize(0xE000);
    writeFirmware("Glowmark4.iic", image);
    EXPECT_EQ(glowmark().ProgramFirmwareImage(CQVUSBBoardSelfTest::FirmwareFolder() + "Glowmark4.iic",
                                              0x2000, 1024),
              0);
    EXPECT_EQ(eeprom.at(0xFFFF), 0x5A);
    EXPECT_EQ(eeprom.bytes(0, 0x100), std::vector<uint8_t>(0x100, 0x11));
}

// An image programmed at address 0 carries no header; its first byte goes
// to address 0 last, once every other byte is written (0xFF stands there
// until then), so a board cut off halfway does not boot half an image.
TEST_F(GlowmarkDiagnosticsTest, AnImageAtAddressZeroGetsItsFirstByteLastAndNoHeader) {
    board(true);
    auto& eeprom = persona_->emulator().eeprom(0);
    eeprom.write(0, std::array<uint8_t, 1>{0x11});
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> writes;
    persona_->board().on(0xA2, 0, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 0) writes.emplace_back(r.value, std::vector<uint8_t>(r.data.begin(), r.data.end()));
        return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
    });
    std::string image(2500, '\x22');
    image[0] = '\xC2';
    writeFirmware("usb_bootldr.iic", image);
    ASSERT_EQ(glowmark().ProgramFirmwareImage(CQVUSBBoardSelfTest::FirmwareFolder() + "usb_bootldr.iic", 0, 1024),
              0);
    std::vector<std::pair<uint16_t, size_t>> shape;
    for (const auto& [at, data] : writes) shape.emplace_back(at, data.size());
    EXPECT_EQ(shape, (std::vector<std::pair<uint16_t, size_t>>{{0, 1}, {0, 1024}, {1024, 1024}, {2048, 452}, {0, 1}}));
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0].second[0], 0xFF);
    EXPECT_EQ(writes[1].second[0], 0xFF) << "the first chunk carries 0xFF in the boot byte";
    EXPECT_EQ(writes[4].second[0], 0xC2);
    EXPECT_EQ(eeprom.bytes(0, 2500), std::vector<uint8_t>(image.begin(), image.end()));
}

TEST_F(GlowmarkDiagnosticsTest, AnImageAtAddressZeroWhoseWriteFailsLeavesTheBootByteBlank) {
    board(true);
    auto& eeprom = persona_->emulator().eeprom(0);
    const std::vector<uint8_t> old(0x1000, 0x11);
    eeprom.write(0, old);
    // The EEPROM refuses the chunk at 0x0400.
    persona_->board().on(0xA2, 0, [&eeprom](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 0 && r.value == 0x0400) return E_FAIL;
        return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
    });
    std::string image(3000, '\x22');
    image[0] = '\xC2';
    writeFirmware("usb_bootldr.iic", image);
    EXPECT_NE(glowmark().ProgramFirmwareImage(CQVUSBBoardSelfTest::FirmwareFolder() + "usb_bootldr.iic",
                                              0, 1024),
              0);
    // Half an image: the board must not boot it.
    EXPECT_EQ(eeprom.at(0), 0xFF);
    EXPECT_EQ(eeprom.at(1), 0x22);
}

// A boot EEPROM byte the board does not give back is never overwritten:
// the RAM test and the programming stop before they clear it.
TEST_F(GlowmarkDiagnosticsTest, ABootByteThatCannotBeReadIsLeftAsItWas) {
    auto& g = board(true);
    auto& eeprom = persona_->emulator().eeprom(0);
    const uint16_t bytes[] = {0x0000, 0x2000, 0x2100, 0x2600, 0x4000};
    for (uint16_t a : bytes) eeprom.write(a, std::array<uint8_t, 1>{uint8_t(a >> 8 | 1)});
    uint16_t unreadable = 0x2100;
    persona_->board().on(0xA2, 0, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 1 && r.value == unreadable) return E_FAIL;
        return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
    });
    EXPECT_EQ(g.TestSRAM(), E_FAIL);
    for (uint16_t a : bytes) EXPECT_EQ(eeprom.at(a), uint8_t(a >> 8 | 1)) << a;
    EXPECT_FALSE(saw("SRAM Test 0x"));
    EXPECT_EQ(persona_->emulator().productId(), 0x0404);

    unreadable = 0x0000;
    eeprom.clearWrites();
    writeFirmware("Glowmark4.iic", std::string(100, '\x33'));
    EXPECT_NE(g.ProgramFirmwareImage(CQVUSBBoardSelfTest::FirmwareFolder() + "Glowmark4.iic", 0x2000, 1024), 0);
    EXPECT_EQ(eeprom.bytesWritten(), 0u);
    EXPECT_EQ(eeprom.at(0), 0x01);
}

// The boot-loader EEPROM test of an unprogrammed board writes a byte back
// only where it read one: at an address that gives no byte it stops, writes
// back what it saved before, and the boot EEPROM keeps every byte it had.
TEST_F(GlowmarkDiagnosticsTest, TheBootLoaderEepromTestNeverWritesBackAByteItCouldNotRead) {
    board(false);
    auto& eeprom = persona_->emulator().eeprom(0);
    for (int i = 0; i < 16; ++i)
        eeprom.write(uint16_t(1u << i), std::array<uint8_t, 1>{uint8_t(0xC0 + i)});
    persona_->board().on(0xA2, 0, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 1 && r.value == 0x0010) return E_FAIL;
        return kestrola::hw::testing::Fx2MemoryRequest(eeprom, r);
    });
    EXPECT_EQ(run(0, 0), "Failed");
    EXPECT_TRUE(saw("+++ Couldn't Read EEPROM address 0x0010"));
    EXPECT_TRUE(saw("....+++ FAILED EEPROM Test"));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(eeprom.at(uint16_t(1u << i)), 0xC0 + i) << (1u << i);
}

// A memory or EEPROM read the board answers with a stall gives no byte:
// the check it belongs to fails, even where the byte expected is the 0 the
// buffer held before the read.
struct StalledRead {
    const char* name;
    bool programmed;
    uint8_t request;
    uint16_t address;
    int32_t stalledRead;  // which read of that address stalls (1: the first)
    std::vector<const char*> lines;
};

class GlowmarkStalledReadTest : public GlowmarkDiagnosticsTest,
                                public ::testing::WithParamInterface<StalledRead> {};

TEST_P(GlowmarkStalledReadTest, FailsTheMemoryCheckItBelongsTo) {
    const StalledRead& c = GetParam();
    auto& g = board(c.programmed);
    auto& memory = c.request == 0xA3 ? persona_->emulator().externalRam() : persona_->emulator().eeprom(0);
    auto reads = std::make_shared<std::atomic<int32_t>>(0);
    persona_->board().on(c.request, 0, [&memory, reads, c](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        if (r.direction == 1 && r.value == c.address && ++*reads == c.stalledRead) return E_FAIL;
        return kestrola::hw::testing::Fx2MemoryRequest(memory, r);
    });
    if (c.programmed)
        EXPECT_EQ(g.TestSRAM(), E_FAIL);
    else
        EXPECT_EQ(run(0, 0), "Failed");
    for (const char* line : c.lines) EXPECT_TRUE(saw(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, GlowmarkStalledReadTest,
    ::testing::Values(
        StalledRead{"BootLoaderAddressLines", false, 0xA3, 0x4001, 1,
                    {"+++ Couldn't Read RAM address 0x4001", "+++ RAM Failure at 0x4001 Expected 0x0",
                     "....+++ FAILED RAM Test"}},
        StalledRead{"BootLoaderDataLines", false, 0xA3, 0x4001, 2,
                    {"+++ Couldn't Read RAM address 0x4001", "....+++ FAILED RAM Test"}},
        StalledRead{"BootLoaderEeprom", false, 0xA2, 0x0001, 2,
                    {"+++ Couldn't Read EEPROM address 0x1", "+++ EEPROM Failure at 0x1 Expected 0x0",
                     "....+++ FAILED EEPROM Test"}},
        StalledRead{"DiagnosticRam", true, 0xA3, 0x4000, 1, {"+++ Couldn't Read RAM 0x4000-0x40FF"}}),
    [](const ::testing::TestParamInfo<StalledRead>& param) { return std::string(param.param.name); });

TEST(BoardCrc, IsTheXmodemVariant) {
    const std::string check = "123456789";
    EXPECT_EQ(CQVUSBBoardSelfTest::Crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
    EXPECT_EQ(CQVUSBBoardSelfTest::Crc16(nullptr, 0), 0);
}

// Answers No to every question about an open shutter, Yes to the rest.
class ShutterOperator final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest& request) override {
        asked.push_back(request.text);
        return request.text.find(u"Open") != std::u16string::npos ? IDNO : IDYES;
    }
    std::vector<std::u16string> asked;
};

TEST_F(GlowmarkDiagnosticsTest, TheShutterTestAsksTheOperatorAboutEachShutter) {
    board(true);
    // Headless: each question gets its default, Yes.
    EXPECT_EQ(run(0, 10), "Passed");
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].text, u"Is the Excitation Shutter Open");
    EXPECT_EQ(asked[3].text, u"Is the Emission Shutter Closed");
    EXPECT_EQ(asked[0].caption, u"Diagnostics Shutter Message");
    ShutterOperator scripted;
    QVSetErrorPrompt(&scripted);
    EXPECT_EQ(run(0, 10), "Failed");
    QVSetErrorPrompt(nullptr);
    // A No still closes the shutter and asks about it.
    EXPECT_EQ(scripted.asked.size(), 4u);
    EXPECT_TRUE(saw("Shutter Did Not Open  +++ Failed"));
    EXPECT_FALSE(saw("Shutter is Open  - Passed"));
    EXPECT_TRUE(saw("Shutter is Closed  - Passed"));
    EXPECT_EQ(persona_->board().requests(0xB9, 4).size(), 4u);
}

TEST_F(GlowmarkDiagnosticsTest, TheSourceMirrorPassesOnlyOnOneSensorBitNoErrorAndAClearStatus) {
    board(true);
    auto& sensors = persona_->emulator().externalRam();
    EXPECT_EQ(run(0, 11), "Passed");
    EXPECT_TRUE(saw("Found Flash Lamp Mirror Position - PASSED"));
    EXPECT_TRUE(saw("Xenon Lamp Mirror Position - PASSED"));
    EXPECT_EQ(persona_->board().requests(0xB1, 132).size(), 1u);  // the error list cleared once
    // Both sensor bits, or none, fail even though the board reports no error.
    for (uint8_t bits : {uint8_t(3), uint8_t(0)}) {
        sensors.write(0x8088, std::array<uint8_t, 1>{bits});
        EXPECT_EQ(run(0, 11), "Failed") << int(bits);
        EXPECT_TRUE(saw("Flash Lamp Mirror Position not Found   +++ FAILED"));
        EXPECT_TRUE(saw("Xenon Lamp Mirror Position not Found   +++ FAILED"));
    }
    sensors.write(0x8088, std::array<uint8_t, 1>{2});
    // The flash lamp's error entry fails that position only.
    persona_->SetErrorList({32, 0});
    EXPECT_EQ(run(0, 11), "Failed");
    EXPECT_TRUE(saw("Flash Lamp Mirror Position not Found   +++ FAILED"));
    EXPECT_TRUE(saw("Xenon Lamp Mirror Position - PASSED"));
    persona_->SetErrorList({0xAA, 0});
    // A mirror status byte that reports an error, or a move the board refuses.
    persona_->board().on(0xCF, [](kestrola::hw::testing::Fx2Request& r) {
        r.reply(std::vector<uint8_t>(r.data.size(), 1));
        return S_OK;
    });
    EXPECT_EQ(run(0, 11), "Failed");
    EXPECT_FALSE(saw("PASSED"));
}

TEST_F(GlowmarkDiagnosticsTest, ASourceMirrorMoveTheBoardRefusesFailsThatPosition) {
    board(true);
    persona_->Fail(0xBA, 28);
    EXPECT_EQ(run(0, 11), "Failed");
    EXPECT_TRUE(saw("Found Flash Lamp Mirror Position - PASSED"));
    EXPECT_TRUE(saw("Xenon Lamp Mirror Position not Found   +++ FAILED"));
}

TEST_F(GlowmarkDiagnosticsTest, ASourceMirrorThatStaysBusyFailsBothPositions) {
    board(true);
    persona_->board().on(0xB1, 6, [](kestrola::hw::testing::Fx2Request& r) {
        r.reply(std::vector<uint8_t>(r.data.size(), 1));
        return S_OK;
    });
    EXPECT_EQ(run(0, 11), "Failed");
    EXPECT_TRUE(saw("Flash Lamp Mirror Position not Found   +++ FAILED"));
    EXPECT_TRUE(saw("Xenon Lamp Mirror Position not Found   +++ FAILED"));
    EXPECT_FALSE(saw("PASSED"));
}

}  // namespace

namespace {

TEST_F(GlowmarkDiagnosticsTest, TheMotorTestsFindTheirHomesAndASenseThatNeverChangesFails) {
    board(true);
    EXPECT_EQ(run(0, 5), "Passed");
    EXPECT_EQ(count("Sequence"), 32u);  // eight homing sequences per grating, each with its verdict
    EXPECT_EQ(count("+++"), 0u);
    // Each grating opens its own test phase; the test closes it once.
    EXPECT_EQ(persona_->board().requests(0xB1, 254).size(), 2u);
    EXPECT_EQ(persona_->board().requests(0xB1, 255).size(), 1u);
    for (int32_t test : {6, 7, 8, 9}) {
        EXPECT_EQ(run(0, test), "Passed") << test;
    }
    persona_->SetPresent(0xB4, 1, 0);
    EXPECT_EQ(run(0, 7), "Failed");
    EXPECT_TRUE(saw("EMISSION  Polarizer Not Detected  +++ Failed"));
    EXPECT_TRUE(saw("**************** EXCITATION POLARIZER ***************"));
    persona_->SetSenseStuck(0xB6, 0);
    EXPECT_EQ(run(0, 8), "Failed");
    EXPECT_TRUE(saw("Driver Homing  +++ Failed"));
}

}  // namespace

namespace {

// A grating whose home comes back 9 steps away fails that sequence only: the
// later sequences and the other grating's still run, and the failure keeps
// both gratings from their closing initialisation.
TEST_F(GlowmarkDiagnosticsTest, AGratingHomeNineStepsAwayFailsItsSequenceOnly) {
    board(true);
    persona_->SlipFineMarksAt(0, 4, 9);  // the third sequence's set-position request
    EXPECT_EQ(run(0, 5), "Failed");
    EXPECT_EQ(count("Steps to Find Home Position: 9"), 1u);
    EXPECT_EQ(count("Exceeds Max Steps ( 8 )"), 1u);
    EXPECT_TRUE(saw("Sequence 3 +++ Failed"));
    EXPECT_EQ(count("+++ Failed"), 1u);
    EXPECT_EQ(count(" - PASSED"), 15u) << "seven sequences of the excitation grating, eight of the emission's";
    EXPECT_TRUE(saw("**************** EMISSION MONO ***************"));
    EXPECT_EQ(count("Initialize Grating Motor"), 0u);
}

// A coarse transition the board logs for the excitation grating ends that
// grating's test before its homing; the emission grating's homing still runs.
TEST_F(GlowmarkDiagnosticsTest, ALoggedCoarseTransitionEndsThatGratingsTestBeforeItsHoming) {
    board(true);
    persona_->SetErrorList({1, 0, 0xAA, 0});
    EXPECT_EQ(run(0, 5), "Failed");
    EXPECT_TRUE(saw("Failed to Find the Motor Coarse Transition"));
    EXPECT_FALSE(saw("Failed to Find the Motor Fine Position"));
    EXPECT_EQ(count("Grating Motor Homing Sequence: "), 8u) << "the emission grating's only";
    EXPECT_EQ(count("Initialize Grating Motor"), 0u);
}

// A fine sense the search never finds ends the test for both gratings; the
// test phase is still closed.
TEST_F(GlowmarkDiagnosticsTest, AFineSenseNeverFoundEndsTheTestForBothGratings) {
    board(true);
    persona_->SetPositionSenseStuck(0xB2, 0);
    EXPECT_EQ(run(0, 5), "Failed");
    EXPECT_TRUE(saw("Fine Sense Not Found +++ Failed"));
    EXPECT_FALSE(saw("EMISSION MONO"));
    EXPECT_EQ(count("Grating Motor Homing Sequence: "), 0u);
    EXPECT_EQ(persona_->board().requests(0xB1, 255).size(), 1u) << "the test phase still closes";
}

TEST_F(GlowmarkDiagnosticsTest, TheUnlistedAnalogTestRunsItsThreeChannelsAndRestoresItsSettings) {
    board(true);
    // The emulated board has no analog front end: every channel fails, none hangs.
    EXPECT_EQ(run(0, 12), "Failed");
    EXPECT_TRUE(saw("Testing R Channel"));
    EXPECT_TRUE(saw("Testing A Channel"));
    EXPECT_TRUE(saw("Restore Original Descriminator Value"));
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), 4u);  // the four set-up questions
}

// A front end with the test signals set up passes all three channels and gets
// its offset DAC and discriminator back; a channel whose conversion never
// answers fails the test even though its missing reading would lie within
// its limits.
TEST_F(GlowmarkDiagnosticsTest, TheAnalogTestPassesAGoodFrontEndAndFailsOnAConversionThatNeverAnswers) {
    board(true);
    persona_->SetAnalogWord(2, 1234);  // R offset DAC
    persona_->SetAnalogWord(0, 777);   // discriminator
    // Counts of 0.01 V / 32768: S2 and S3 0.017 V, S4 0.025 V, S5 and S6 4.096 V; grounds and S9 0 V.
    for (auto [channel, count] : {std::pair<uint16_t, uint32_t>{1, 55706}, {2, 55706}, {3, 81920},
                                  {4, 13421773}, {5, 13421773}})
        persona_->SetMuxCount(channel, count);
    // Every frame: A 600240 counts, R 0, S 20,000,000 pulses.
    persona_->SetRecordMaker([](int32_t) { return GlowmarkPersona::Record(600240, 0, 20000000, 0, 0, 0, 0); });
    EXPECT_EQ(run(0, 12), "Passed");
    EXPECT_EQ(persona_->AnalogWord(2), 1234);
    EXPECT_EQ(persona_->AnalogWord(0), 777);
    // The two 4.096 V levels are the gain checks, under their own labels.
    EXPECT_EQ(count("Expected Measured Gain: 4.09600"), 2u);
    EXPECT_EQ(count("Limits 4.09600"), 2u);
    // A data status that never clears fails every A and S acquisition
    // before its trigger.
    persona_->SetWrapStatus(1);
    const size_t triggers = persona_->board().requests(0xBA, 1).size();
    EXPECT_EQ(run(0, 12), "Failed");
    EXPECT_EQ(persona_->board().requests(0xBA, 1).size(), triggers);
    EXPECT_EQ(count("Counts Detected"), 0u);
    EXPECT_EQ(persona_->AnalogWord(0), 777);
    persona_->SetWrapStatus(0);
    persona_->FailMuxChannel(8);  // S9: expected 0 V
    EXPECT_EQ(run(0, 12), "Failed");
    EXPECT_EQ(persona_->AnalogWord(2), 1234);
}


// An R offset of 0.03 V on S1 starts the offset DAC search; a reading the DAC
// never moves ends it past 4095 with its error, and the kept DAC value is
// written back at the end of the R section.
TEST_F(GlowmarkDiagnosticsTest, AnOffsetTheDacNeverMovesEndsItsSearchAndTheDacIsRestored) {
    board(true);
    persona_->SetAnalogWord(2, 1234);
    persona_->SetMuxCount(0, 98304);  // S1: 0.03 V
    EXPECT_EQ(run(0, 12), "Failed");
    EXPECT_TRUE(saw("Testing R Offset DAC"));
    EXPECT_EQ(count("R Offset DAC Error"), 1u);
    std::vector<uint16_t> written;
    for (const Fx2LogEntry& e : persona_->board().requests(0xBB, 2))
        if (e.direction == 0 && e.data.size() == 2) written.push_back(uint16_t(e.data[0] | (e.data[1] << 8)));
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(written.front(), 0);
    EXPECT_EQ(written.back(), 1234);
    for (size_t i = 1; i + 1 < written.size(); ++i) EXPECT_LE(written[i], 4095) << i;
    EXPECT_EQ(count("Ch: 1   Offset: "), written.size() - 2);
    EXPECT_EQ(persona_->AnalogWord(2), 1234);
}

// The dynamic R test reports every one of its thousand frames; ranges 11 to
// 15 have no factor and give a negative current, which lies under the limit,
// while a current above 8 uA fails the test.
TEST_F(GlowmarkDiagnosticsTest, TheDynamicRTestReportsEachFrameAndFailsAboveItsLimit) {
    board(true);
    const struct {
        uint32_t count;
        uint8_t range;
        bool passed;
        const char* line;
    } cases[] = {{4000000, 12, true, "RVoltage: -400000000000000.00000 uA"},
                 {4000, 0, false, "RVoltage:  10.00000 uA"},
                 {2000, 0, true, "RVoltage:   5.00000 uA"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        persona_->SetRecordMaker([&](int32_t) { return GlowmarkPersona::Record(0, c.count, 0, 0, 0, c.range, 0); });
        run(0, 12);
        EXPECT_EQ(count("RVoltage:"), 1000u);
        EXPECT_EQ(count(c.line), 1000u);
        EXPECT_TRUE(saw(c.passed ? "R Channel Dynamic Test  - Passed" : "R Channel Dynamic Test  +++ Failed"));
    }
}

}  // namespace

namespace {

// An accessory's initialisation passes only when it ran and the error list
// was read and holds no entry for it; a changer that fails it is not moved
// through its homing tests, and a missing polarizer is never moved.
TEST_F(GlowmarkDiagnosticsTest, AccessoryInitialisationFailsOnAnErrorEntryOrAnUnreadList) {
    board(true);
    // An entry (30, 0) fails the changer's initialisation: no homing tests follow.
    persona_->SetErrorList({30, 0});
    EXPECT_EQ(run(0, 9), "Failed");
    EXPECT_TRUE(saw("Initialization  +++ Failed"));
    EXPECT_EQ(count("Homing Test"), 0u);
    persona_->SetErrorList({});
    // A changer that is not detected still has its driver homing checked
    // and its initialisation run; the homing tests need every step passed.
    persona_->board().clearLog();
    persona_->SetPresent(0xB8, 0, 0);
    EXPECT_EQ(run(0, 9), "Failed");
    EXPECT_TRUE(saw("Sample Changer Not Detected  +++ Failed"));
    EXPECT_TRUE(saw("Verify Motor Driver Homing"));
    EXPECT_TRUE(saw("Initialize the Sample Changer"));
    EXPECT_EQ(count("Homing Test"), 0u);
    EXPECT_EQ(persona_->board().requests(0xB1, 255).size(), 1u);
    persona_->SetPresent(0xB8, 0, 1);

    // A missing emission polarizer is not moved; the excitation side is tested in full.
    persona_->SetPresent(0xB4, 1, 0);
    persona_->board().clearLog();
    EXPECT_EQ(run(0, 7), "Failed");
    size_t excitationMoves = 0;
    for (const auto& r : persona_->board().requests(0xB4)) {
        if (r.index == 8 || r.index == 9 || r.index == 20 || r.index == 128) {
            EXPECT_EQ(r.value, 0) << "the missing polarizer was moved (index " << r.index << ")";
            ++excitationMoves;
        }
    }
    EXPECT_GT(excitationMoves, 0u);
    persona_->SetPresent(0xB4, 1, 1);
    ASSERT_EQ(run(0, 7), "Passed");

    // A filter-wheel initialisation that never starts is no pass.
    persona_->Fail(0xB6, 0x80);
    EXPECT_EQ(run(0, 8), "Failed");
    EXPECT_EQ(count("Initialization  +++ Failed"), 2u);

    // An error list that cannot be read is no pass either.
    persona_->Fail(0xB1, 0x83);
    EXPECT_EQ(run(0, 7), "Failed");
    EXPECT_EQ(count("Initialization  +++ Failed"), 2u);
    persona_->board().clearLog();
    EXPECT_EQ(run(0, 9), "Failed");
    EXPECT_EQ(count("Homing Test"), 0u) << "the changer went on to its homing tests";
    EXPECT_EQ(persona_->board().requests(0xB1, 255).size(), 1u) << "the test phase was not closed";
}

}  // namespace

namespace {

// Every transfer of a grating or slit step counts: an initialisation the
// board does not take, or an error list it does not give, fails the step
// instead of passing it. A grating's home is looked for from a position read
// after the move and again after the search; a failed last initialisation
// fails the test and keeps the emission grating from its own, not from its
// homing sequences.
TEST_F(GlowmarkDiagnosticsTest, GratingAndSlitStepsFailOnTransfersTheBoardRefuses) {
    board(true);
    ASSERT_EQ(run(0, 5), "Passed");
    EXPECT_EQ(persona_->board().requests(0xB2, 17).size(), 2u * 8 * 2) << "two position reads per sequence";

    // A slit initialisation the board refuses: the homing passes, the initialisation does not.
    persona_->FailAfter(0xB3, 0x80, 2, 0);
    EXPECT_EQ(run(0, 6), "Failed");
    EXPECT_FALSE(saw("Driver Homing  +++ Failed"));
    EXPECT_EQ(count("Initialization  +++ Failed"), 1u);
    EXPECT_EQ(count("Initialization  - Passed"), 3u);

    // The excitation grating's second initialisation (the last step) fails.
    persona_->FailAfter(0xB2, 0x80, 0, 1);
    EXPECT_EQ(run(0, 5), "Failed");
    EXPECT_EQ(count("Initialization +++ Failed"), 1u);
    EXPECT_EQ(count("Initialize Grating Motor"), 1u)
        << "the excitation grating's only: after its failure the emission grating is not initialised";
    EXPECT_EQ(count("Sequence"), 32u) << "both gratings ran their homing sequences";

    // An error list that cannot be read finds no home for either grating.
    persona_->Fail(0xB1, 0x83);
    EXPECT_EQ(run(0, 5), "Failed");
    EXPECT_EQ(count("Sequence"), 0u);
    EXPECT_EQ(count("Initialize Grating Motor"), 0u);
    EXPECT_EQ(run(0, 6), "Failed");
    EXPECT_EQ(count("Initialization  - Passed"), 0u);
}

// The driver home outputs are read from the I/O expander: an expander that
// stops answering after the first read is no changed output, so the driver
// homing check fails instead of passing on the zeros of its failed reads.
TEST_F(GlowmarkDiagnosticsTest, AnExpanderThatStopsAnsweringFailsTheDriverHoming) {
    board(true);
    // Every driver home output set, so the first read keeps a set bit.
    persona_->emulator().setLatchProvider([] { return uint16_t(0x0FFF); });
    persona_->emulator().setLatchAnswers(1);
    EXPECT_EQ(run(0, 6), "Failed");
    EXPECT_EQ(count("Driver Homing  - Passed"), 0u);
    EXPECT_EQ(count("Driver Homing  +++ Failed"), 4u);
    // Each slit is still initialised, and passes that step while the test fails.
    EXPECT_EQ(count("Initialization  - Passed"), 4u);
}

// A grating's initialisation ends with a coarse-sense read-out: a sampling
// window the board refuses leaves the initialisation unfinished, so no
// grating goes on to its homing sequences.
TEST_F(GlowmarkDiagnosticsTest, AGratingInitialisationWhoseSenseWindowIsRefusedFindsNoHome) {
    board(true);
    persona_->Fail(0xB1, 252);
    EXPECT_EQ(run(0, 5), "Failed");
    EXPECT_EQ(count("Sequence"), 0u);
}

}  // namespace

namespace {

// Every transfer of an accessory step counts: a polarizer move the board
// refuses finds neither position, and a sense the board does not sample
// fails the homing checks instead of reading as a sense that changed.
TEST_F(GlowmarkDiagnosticsTest, AccessoryStepsFailOnMovesAndSensesTheBoardRefuses) {
    board(true);
    persona_->Fail(0xB4, 8);
    persona_->Fail(0xB4, 9);
    EXPECT_EQ(run(0, 7), "Failed");
    EXPECT_EQ(count("IN Position NOT Found  +++ Failed"), 2u);
    EXPECT_EQ(count("IN Position Found  - Passed"), 0u);
    EXPECT_EQ(count("Looking For the OUT Position"), 0u) << "a failed step skips the later ones";

    // The sense sampling window is refused: the homing checks cannot pass.
    persona_->Fail(0xB1, 252);
    EXPECT_EQ(run(0, 8), "Failed");
    EXPECT_EQ(count("Initialization  - Passed"), 2u);
    EXPECT_EQ(count("Homing Tests  - Failed"), 2u);
    EXPECT_EQ(count("Homing Tests  - Passed"), 0u);
    EXPECT_EQ(run(0, 9), "Failed");
    for (int32_t i : {1, 3, 5}) EXPECT_TRUE(saw("Homing Tests " + std::to_string(i) + " - Failed")) << i;
    EXPECT_EQ(count("Homing Test "), 0u) << "a homing test passed on senses never sampled";
}

}  // namespace

namespace {

// A position sense that never changes over the homing moves fails the homing
// check of that accessory alone; the changer runs all three of its tests.
TEST_F(GlowmarkDiagnosticsTest, AnAccessorySenseThatNeverChangesFailsItsHomingChecks) {
    board(true);
    persona_->SetPositionSenseStuck(0xB6, 1);
    EXPECT_EQ(run(0, 8), "Failed");
    // A pass is reported with one line after it.
    EXPECT_EQ(count("Driver Homing  - Passed"), 4u);
    EXPECT_EQ(count("Initialization  - Passed"), 2u);
    EXPECT_EQ(count("Homing Tests  - Passed"), 2u) << "the excitation wheel";
    EXPECT_EQ(count("Homing Tests  - Failed"), 1u) << "the emission wheel";

    persona_->SetPositionSenseStuck(0xB4, 0);
    EXPECT_EQ(run(0, 7), "Failed");
    EXPECT_EQ(count("Homing Tests  - Failed"), 1u) << "the excitation polarizer";
    EXPECT_EQ(count("Homing Tests  - Passed"), 2u) << "the emission polarizer is still tested";

    persona_->SetPositionSenseStuck(0xB8, 0);
    persona_->board().clearLog();
    EXPECT_EQ(run(0, 9), "Failed");
    for (int32_t i : {1, 3, 5}) EXPECT_TRUE(saw("Homing Tests " + std::to_string(i) + " - Failed")) << i;
    EXPECT_EQ(persona_->board().requests(0xB1, 255).size(), 1u) << "the test phase was not closed";
}

}  // namespace

namespace {

// A polarizer's IN / OUT move is over once its busy byte no longer reads 1;
// one that stays 1 past the move time limit finds no position.
TEST_F(GlowmarkDiagnosticsTest, APolarizerPositionIsLookedForOnceItsBusyByteIsNoLongerOne) {
    const struct {
        uint8_t busy;
        bool found;
    } cases[] = {{2, true}, {0x10, true}, {1, false}};
    board(true);
    glowmark().SetWaitLimits(std::chrono::milliseconds(500), std::chrono::milliseconds(100));
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.busy));
        persona_->SetBusyByte(0xB4, c.busy);
        EXPECT_EQ(run(0, 7), "Failed");  // the one-step moves of the driver homing wait for 0
        EXPECT_EQ(count("IN Position Found  - Passed"), c.found ? 2u : 0u);
        EXPECT_EQ(count("OUT Position Found  - Passed"), c.found ? 2u : 0u);
        EXPECT_EQ(count("IN Position NOT Found  +++ Failed"), c.found ? 0u : 2u);
    }
}

}  // namespace
