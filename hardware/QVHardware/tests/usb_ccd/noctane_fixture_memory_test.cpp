// The memory tests of the pre-amp/20 kHz fixture's own processor (board ID
// 192) on the emulated fixture with external RAM, EEPROMs, CPU reset and
// re-enumeration, on the test clock: the board connected and its FPGA
// register checked, the RAM under the RAM-test program, the EEPROMs, the
// program downloaded again after; a stuck RAM bit; a missing program file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "hardware/QVHardware/tests/diagnostics/diagnostic_events.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::NoctaneFixture;
using kestrola::hw::testing::NoctanePersona;
using kestrola::hw::testing::ScriptedOperator;

class NoctaneFixtureMemoryTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        std::filesystem::create_directories(CQVNoctane::DownloadFolder());
        for (const char* name : {"PreAmp20KHzFixture.hex", "Noctane.hex"})
            std::ofstream(CQVNoctane::DownloadFolder() + name)
                << ":03000000020100FA\n:0401000012345678E7\n:00000001FF\n";
        QVSetErrorPrompt(&operator_);
    }
    void TearDown() override {
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }
    template <class Controller = CQVNoctane>
    Controller& bench() {
        persona_ = std::make_unique<NoctanePersona>(usb_, 7);
        fixture_ = std::make_unique<NoctaneFixture>(*persona_, NoctaneFixture::Unit::fixtureOnly);
        fixture_->memory();
        auto& c = connect<Controller>(7);
        c.SetDeviceName("U:,7,");
        c.RememberDeviceName("Pre Amp/20 KHz Fixture");
        c.SetDiagnosticEventSink(diagnostics_testing::lineSink(lock_, lines_));
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(c.InitializeDiagnostics(&ok), S_OK);
        EXPECT_EQ(c.BoardId(), 192);
        return c;
    }
    size_t linesWith(const std::string& part) {
        return diagnostics_testing::countLinesWith(lock_, lines_, part);
    }

    ScriptedOperator operator_;
    std::unique_ptr<NoctanePersona> persona_;
    std::unique_ptr<NoctaneFixture> fixture_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST_F(NoctaneFixtureMemoryTest, TheFixturesRamTestPassesAndItsProgramComesBack) {
    auto& c = bench();
    fixture_->memory().eeprom(1).write(0x2000, std::vector<uint8_t>{0x5A});
    EXPECT_EQ(c.RunTestOperation(2), S_OK);
    for (const char* line : {"Found Noctane Device ID", "....Preliminary FPGA Test Passed",
                             "SRAM Test 0x4000-0xCFFF [0x0000]", "SRAM Test 0x4000-0xCFFF [0x00AA]",
                             "Increment Pattern 1", "Increment Pattern 2"})
        EXPECT_EQ(linesWith(line), 1u) << line;
    EXPECT_EQ(linesWith("ERROR!"), 0u);
    // The program image's byte kept (only board ID 7 is invalidated), the
    // fixture's program loaded again and running as 7.
    EXPECT_EQ(fixture_->memory().eeprom(1).at(0x2000), 0x5A);
    EXPECT_EQ(fixture_->memory().hexDownloads(), 1);
    EXPECT_EQ(persona_->board().state().productId, 7);
    EXPECT_EQ(fixture_->memory().fpgaRegister(0x8000), 0);  // the FPGA check restored it
}

TEST_F(NoctaneFixtureMemoryTest, AStuckRamBitFailsTheRamTestAndTheEepromsPass) {
    auto& c = bench();
    fixture_->memory().stickRamBits(0x5123, 0x04, 0x04);
    EXPECT_EQ(c.RunTestOperation(2), E_FAIL);
    EXPECT_GE(linesWith("ERROR! SRAM@0x5123, Set to 0x00, Read 0x04"), 1u);
    EXPECT_EQ(linesWith("SRAM Test 0x4000-0xCFFF [0x00FF]"), 0u);  // the next pattern not run
    EXPECT_EQ(linesWith("Increment Pattern 2"), 1u);
    EXPECT_EQ(c.RunTestOperation(4), S_OK);
    EXPECT_EQ(linesWith("*** TESTING EEPROM 2 at I2C ADDRESS 0x56"), 1u);
    EXPECT_EQ(linesWith("ERROR! EEPROM"), 0u);
    EXPECT_EQ(fixture_->memory().eeprom(2).at(0x1234), 0xFF);
    EXPECT_EQ(persona_->board().state().productId, 7);
}

// An abort stops the memory passes between blocks: the test ends E_ABORT
// with no later pattern run, and the unit's own program is loaded again.
class NoctaneAbortedMemoryTest : public NoctaneFixtureMemoryTest {
protected:
    // Runs the test, the diagnostics' abort set when a line holding `abortAt`
    // is reported; the number of lines holding each of `parts`.
    std::vector<long> runAbortedAt(int32_t test, const char* abortAt,
                                   const std::vector<const char*>& parts) {
        auto& c = bench();
        std::vector<std::string> seen;
        c.SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            if (event == QVDiagnosticEvent::TestComplete) return;
            const std::string line = kestrola::os::utf16ToUtf8(info.GetStatusText());
            seen.push_back(line);
            if (line.find(abortAt) != std::string::npos) c.CQVControllerBase::Abort();
        });
        EXPECT_EQ(c.RunTestOperation(test), E_ABORT);
        c.SetDiagnosticEventSink(nullptr);
        EXPECT_EQ(fixture_->memory().hexDownloads(), 1);
        EXPECT_EQ(persona_->board().state().productId, 7);
        std::vector<long> counts;
        for (const char* part : parts)
            counts.push_back(std::count_if(seen.begin(), seen.end(), [&](const std::string& line) {
                return line.find(part) != std::string::npos;
            }));
        return counts;
    }
};

TEST_F(NoctaneAbortedMemoryTest, AnAbortDuringARamPatternRunsNoLaterPattern) {
    // Pattern 0xFF is announced, then no block of it is written or read.
    EXPECT_EQ(runAbortedAt(2, "SRAM Test 0x4000-0xCFFF [0x00FF]",
                           {"SRAM Test 0x4000-0xCFFF [0x00FF]", "Reading RAM 0x4000-0xCFFF",
                            "[0x0055]", "[0x00AA]", "Increment Pattern", "ERROR!"}),
              (std::vector<long>{1, 2, 0, 0, 0, 0}));
}

TEST_F(NoctaneAbortedMemoryTest, AnAbortDuringAnEepromPatternWritesNoBlock) {
    EXPECT_EQ(runAbortedAt(4, "EEPROM 1 Test 0x0000-0xFFFF [0x00]",
                           {"EEPROM 1 Test 0x0000-0xFFFF [0x00]", "Setting EEPROM",
                            "Reading EEPROM 1 from 0x0000 to 0xFFFF", "[0xFF]",
                            "*** TESTING EEPROM 2", "EEPROM 2 Test", "ERROR!"}),
              (std::vector<long>{1, 0, 1, 0, 1, 0, 0}));
}

TEST_F(NoctaneFixtureMemoryTest, AMissingProgramFileIsAskedForOnceAndNothingIsDownloaded) {
    auto& c = bench();
    std::filesystem::remove(CQVNoctane::DownloadFolder() + "PreAmp20KHzFixture.hex");
    EXPECT_EQ(c.RunTestOperation(2), E_FAIL);
    size_t files = 0;
    for (const auto& q : operator_.questions()) files += q.rfind("file:", 0) == 0;
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(fixture_->memory().hexDownloads(), 0);
}

TEST_F(NoctaneFixtureMemoryTest, TheFixturesFpgaWrapReadsEveryAddressAndCountsItsAdcs) {
    auto& c = bench();
    // The first ADC counts whatever token it has, the list's end (-1) included.
    for (const uint8_t first : {0x00, 0xFF}) {
        persona_->board().clearLog();
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        persona_->setReply(71, {first});  // the first ADC's token
        persona_->setReply(72, {0xFF});   // then the end of the list
        EXPECT_EQ(c.RunTestOperation(3), S_OK) << int(first);
        EXPECT_EQ(linesWith("\t<FPGA WRAP Test> "), 1u);
        EXPECT_EQ(linesWith("Pass Count 256, Last Address Wrapped 0xff00"), 1u);
        EXPECT_EQ(linesWith("Last Address Wrapped 0xffff"), 1u);
        EXPECT_EQ(linesWith("!! Wrap Error !!"), 0u);
        // The ADC count as a float on parameter 0xC9.
        auto counts = persona_->board().requests(0xB4, 4);
        const auto it =
            std::find_if(counts.begin(), counts.end(), [](const auto& r) { return r.value == 0xC9; });
        ASSERT_NE(it, counts.end());
        float count = 0;
        std::memcpy(&count, it->data.data(), 4);
        EXPECT_EQ(count, 1.0f) << int(first);
    }
    // A board that cannot be connected ends the test with the connection's
    // result before the title.
    fixture_->memory().holdFpgaBitsSet(0x8000);
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    EXPECT_EQ(c.RunTestOperation(3), E_FAIL);
    EXPECT_EQ(linesWith("FPGA WRAP"), 0u);
    EXPECT_EQ(linesWith("Pass Count"), 0u);
}

// The LED test answered without an operator, its calls counted.
class QuietLeds : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    HRESULT TestLEDs() override {
        ++leds;
        return S_OK;
    }
    int leds = 0;
};

// Test 1 runs the RAM, FPGA wrap, EEPROM and LED tests, every one of them
// even after a failure, and fails when any of them fails.
TEST_F(NoctaneFixtureMemoryTest, TheMainProcessorTestRunsAllFourAndFailsWithAny) {
    auto& c = bench<QuietLeds>();
    persona_->setReply(71, {0});
    persona_->setReply(72, {0xFF});
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck);
        if (stuck) fixture_->memory().stickRamBits(0x5123, 0x04, 0x04);
        const size_t n = stuck ? 2 : 1;
        EXPECT_EQ(c.RunTestOperation(1), stuck ? E_FAIL : S_OK);
        EXPECT_EQ(linesWith("Increment Pattern 2"), n);
        EXPECT_EQ(linesWith("Pass Count 256, Last Address Wrapped 0xff00"), n);
        EXPECT_EQ(linesWith("*** TESTING EEPROM 2 at I2C ADDRESS 0x56"), n);
        EXPECT_EQ(c.leds, static_cast<int>(n));
    }
    EXPECT_GE(linesWith("ERROR! SRAM@0x5123"), 1u);
}

TEST_F(NoctaneFixtureMemoryTest, TheBoardPortOpensWithinItsTimeOut) {
    bench();
    auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
    EXPECT_EQ(CQVNoctane::OpenBoardPort(port.get()), S_OK);
    EXPECT_EQ(CQVNoctane::OpenBoardPort(nullptr), E_POINTER);
}

}  // namespace
}  // namespace usb_ccd_testing

namespace usb_ccd_testing {
namespace {

// The register check writes its old value back and reads it: a register
// whose bits cannot be cleared again fails it, with the old value named.
TEST_F(NoctaneFixtureMemoryTest, AnFpgaRegisterThatDoesNotTakeItsOldValueBackFailsItsCheck) {
    auto& c = bench();
    EXPECT_EQ(c.TestFPGARegister(), S_OK);
    EXPECT_EQ(linesWith("+++ Failure: Set FPGA Address"), 0u);
    fixture_->memory().holdFpgaBitsSet(0x8000);
    EXPECT_EQ(c.ConnectBoardUnderTest(), E_FAIL);
    EXPECT_EQ(linesWith("+++ Failure: Set FPGA Address 0x8000 to 170  Read back"), 0u);
    EXPECT_EQ(linesWith("+++ Failure: Set FPGA Address 0x8000 to 0  Read back 170"), 1u);
    EXPECT_EQ(linesWith("....+++ FAILED Preliminary FPGA Test"), 1u);
    EXPECT_EQ(linesWith("Failed to Download Test Software"), 1u);
}

// The pre-amp/20 kHz fixture's own program names itself "0.65.4.3": it is
// the board checked on the fixture itself (board ID 192) and refused,
// untouched, as any other board under test.
class BoardIdNoctane final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    void SetBoardId(int32_t id) { m_boardId = id; }
};

TEST_F(NoctaneFixtureMemoryTest, TheFixturesOwnProgramIsCheckedOnlyOnTheFixture) {
    auto& c = bench<BoardIdNoctane>();
    persona_->board().state().productIndex = 2;
    persona_->board().serveStrings([] { return std::u16string(u"PreAmp 20KHz Fixture 0.65.4.3"); });
    EXPECT_EQ(c.ConnectBoardUnderTest(), S_OK);
    EXPECT_EQ(linesWith("Found Noctane Device ID"), 1u);
    EXPECT_EQ(linesWith("....Preliminary FPGA Test Passed"), 1u);
    EXPECT_EQ(linesWith("THESE TESTS CAN NOT BE RUN ON THIS BOARD"), 0u);
    const size_t writes = persona_->board().requests(0xB2, 0xCB).size();
    for (int32_t other : {7, 64, 128}) {
        SCOPED_TRACE(other);
        c.SetBoardId(other);
        const size_t refused = linesWith("THESE TESTS CAN NOT BE RUN ON THIS BOARD");
        EXPECT_EQ(c.ConnectBoardUnderTest(), E_FAIL);
        EXPECT_EQ(linesWith("THESE TESTS CAN NOT BE RUN ON THIS BOARD"), refused + 1);
        EXPECT_EQ(persona_->board().requests(0xB2, 0xCB).size(), writes);
    }
    EXPECT_EQ(linesWith("Found Noctane PreAmp 20KHz Device ID"), 3u);
    EXPECT_EQ(linesWith("Found Noctane Device ID"), 1u);
    EXPECT_EQ(linesWith("Failed to Download Test Software"), 3u);
}

// A USB CCD board (board ID 7) that passed its FPGA check has its EEPROM
// images invalidated, so that it comes up blank and is loaded again next
// time; another board, or one whose check failed, keeps its EEPROM.
TEST_F(NoctaneFixtureMemoryTest, OnlyAUsbCcdBoardThatPassedItsFpgaCheckHasItsImagesErased) {
    auto& c = bench<BoardIdNoctane>();
    auto& eeprom = fixture_->memory().eeprom(1);
    constexpr uint16_t kErased[] = {0x0000, 0x2000, 0x2100, 0x2200, 0x2400, 0x4000};
    auto erasedBytes = [&] {
        std::vector<uint16_t> at;
        for (uint32_t a = 0; a < 0x10000; ++a)
            if (eeprom.at(a) == 0xFF) at.push_back(uint16_t(a));
        return at;
    };
    const struct {
        int32_t boardId;
        bool fpgaHolds;
        HRESULT result;
        bool erased;
    } cases[] = {{192, true, S_OK, false}, {7, true, S_OK, true}, {7, false, E_FAIL, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.boardId);
        SCOPED_TRACE(k.fpgaHolds);
        eeprom.fill(0x11);
        c.SetBoardId(k.boardId);
        if (!k.fpgaHolds) fixture_->memory().holdFpgaBitsSet(0x8000);
        EXPECT_EQ(c.ConnectBoardUnderTest(), k.result);
        EXPECT_EQ(erasedBytes(), k.erased ? std::vector<uint16_t>(std::begin(kErased), std::end(kErased))
                                          : std::vector<uint16_t>{});
    }
}

// A register write the board refuses is a port error, not a register that
// took its value: a board whose reads answer 0xAA but whose writes stall
// fails the check with the port's code and is never reported as passed.
TEST_F(NoctaneFixtureMemoryTest, AnFpgaRegisterWriteTheBoardRefusesFailsTheConnection) {
    auto& c = bench();
    persona_->board().on(0xB2, 0xCA, [](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        r.reply(std::vector<uint8_t>{0xAA});
        return S_OK;
    });
    persona_->board().on(0xB2, 0xCB, [](kestrola::hw::testing::Fx2Request&) -> HRESULT { return E_FAIL; });
    const HRESULT result = c.ConnectBoardUnderTest();
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    EXPECT_EQ(linesWith("....Preliminary FPGA Test Passed"), 0u);
    EXPECT_EQ(linesWith("Failed to Download Test Software"), 1u);
}

// A USB CCD board whose EEPROM holds no id enumerates as the boot loader:
// its RAM and EEPROM address lines are checked under the loader, its
// program downloaded, and it is found again as 7.
TEST_F(NoctaneFixtureMemoryTest, ABlankUsbCcdBoardIsCheckedProgrammedAndFoundAgain) {
    persona_ = std::make_unique<NoctanePersona>(usb_, kestrola::hw::testing::Fx2BoardMemory::kLoaderProduct);
    kestrola::hw::testing::Fx2BoardMemory memory(persona_->board(), 7);
    auto& c = connect<CQVNoctane>(kestrola::hw::testing::Fx2BoardMemory::kLoaderProduct);
    c.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        if (event == QVDiagnosticEvent::TestComplete) return;
        std::lock_guard hold(lock_);
        lines_.push_back(kestrola::os::utf16ToUtf8(info.GetStatusText()));
    });
    EXPECT_EQ(c.ConnectBoardUnderTest(), S_OK);
    for (const char* line : {"Board Detected with Missing EEPROM ID", "....RAM Test Passed",
                             "....EEPROM Test Passed", "Main Program Download Successful",
                             "Main Program is Running", "....Preliminary FPGA Test Passed"})
        EXPECT_EQ(linesWith(line), 1u) << line;
    EXPECT_EQ(memory.hexDownloads(), 1);
    EXPECT_EQ(persona_->board().state().productId, 7);
    EXPECT_EQ(linesWith("Failed to Download Test Software"), 0u);
    c.SetDiagnosticEventSink(nullptr);
}

// The wait for a board after a download or a power cycle: a board that is
// there is counted after the first second's pause and its 100 ms settling;
// none ends the wait at its time-out on the process clock, a time-out of 0
// after one minute (the next match of the starting second).
TEST_F(NoctaneFixtureMemoryTest, TheWaitForABoardEndsWhenItIsFoundOrAtItsTimeOut) {
    persona_ = std::make_unique<NoctanePersona>(usb_, 7);
    auto& c = connect<CQVNoctane>(7);
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    const struct {
        uint16_t product;
        int16_t timeout;
        int32_t count;
        int64_t fromMs, toMs;
    } cases[] = {{7, 30, 1, 1100, 1100}, {0x1234, 90, 0, 90000, 90100}, {0x1234, 0, 0, 60000, 60100}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.timeout);
        const auto before = clock.elapsed();
        EXPECT_EQ(c.WaitForDevice(k.product, k.timeout), k.count);
        const int64_t took = (clock.elapsed() - before).count();
        EXPECT_GE(took, k.fromMs);
        EXPECT_LE(took, k.toMs);
    }
    kestrola::os::installClockForTests(nullptr);
}

// The board is looked for as 7 and the port opened on it: a port the
// controller holds on another board (one left running the RAM-test
// program) is not the board checked.
TEST_F(NoctaneFixtureMemoryTest, TheBoardFoundAsSevenIsTheOneChecked) {
    using kestrola::hw::testing::Fx2BoardMemory;
    NoctanePersona left(usb_, Fx2BoardMemory::kRamTestProduct);
    Fx2BoardMemory leftMemory(left.board(), 7);
    persona_ = std::make_unique<NoctanePersona>(usb_, 7);
    Fx2BoardMemory memory(persona_->board(), 7);
    auto& c = connect<CQVNoctane>(Fx2BoardMemory::kRamTestProduct);
    c.SetDiagnosticEventSink(diagnostics_testing::lineSink(lock_, lines_));
    EXPECT_EQ(c.ConnectBoardUnderTest(), S_OK);
    EXPECT_EQ(linesWith("Found Noctane Device ID"), 1u);
    EXPECT_EQ(linesWith("....Preliminary FPGA Test Passed"), 1u);
    EXPECT_EQ(persona_->board().requests(0xB2, 0xCB).size(), 2u);
    EXPECT_TRUE(left.board().requests(0xB2).empty());
    c.SetDiagnosticEventSink(nullptr);
}

// The USB CCD board's LED states the board refuses to set were never shown:
// each fails although the operator passed it, and so does the test.
TEST_F(NoctaneFixtureMemoryTest, LedStatesTheBoardRefusesToSetFailTheLedTest) {
    auto& c = bench();
    for (bool refused : {false, true}) {
        if (refused) persona_->board().on(0xB2, 10, [](auto&) -> HRESULT { return E_FAIL; });
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        operator_.queueVerdicts({kQVVerdictPassed, kQVVerdictPassed, kQVVerdictPassed,
                                 kQVVerdictPassed, kQVVerdictPassed});
        EXPECT_EQ(c.TestLEDs(), refused ? E_FAIL : S_OK) << refused;
        EXPECT_EQ(linesWith("Noctane USB_CCD_BOARD LED Tests"), 1u) << refused;
        EXPECT_EQ(linesWith("Failed"), refused ? 5u : 0u) << refused;
    }
}

// Each LED state takes its own verdict: a Failed power LED "on" and a
// Passed power LED "off" fail the test, each state reported as judged.
TEST_F(NoctaneFixtureMemoryTest, EachLedStateIsReportedWithItsOwnVerdict) {
    auto& c = bench();
    operator_.queueVerdicts(
        {kQVVerdictPassed, kQVVerdictPassed, kQVVerdictPassed, kQVVerdictFailed, kQVVerdictPassed});
    persona_->board().clearLog();
    EXPECT_EQ(c.TestLEDs(), E_FAIL);
    std::vector<std::string> verdicts;
    {
        std::lock_guard hold(lock_);
        for (const std::string& line : lines_)
            if (line.find("\tPassed") != std::string::npos ||
                line.find("\tFailed") != std::string::npos)
                verdicts.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    }
    EXPECT_EQ(verdicts,
              (std::vector<std::string>{"BICOLOR LED4  \tPassed", "BICOLOR LED4  \tPassed",
                                        "BICOLOR LED4  \tPassed", "POWER LED2  \tFailed",
                                        "POWER LED2  \tPassed"}));
    // The five states went to the port in their order.
    std::vector<uint8_t> shown;
    for (const auto& r : persona_->board().requests(0xB2, 10))
        if (r.value == 0xA0 && (shown.empty() || shown.back() != r.data.at(0)))
            shown.push_back(r.data.at(0));
    EXPECT_EQ(shown, (std::vector<uint8_t>{0x00, 0x02, 0x10, 0x04, 0x00}));
}

// A blank board whose RAM check fails, or whose program does not reach its
// RAM whole (the board refuses the external-RAM writes of the download),
// is not connected: no download said successful, the closing line said.
class NoctaneBlankBoardTest : public NoctaneFixtureMemoryTest {
protected:
    void connectBlank(bool refusedDownload) {
        // A program in the external RAM only.
        std::ofstream(CQVNoctane::DownloadFolder() + "Noctane.hex") << ":04300000DEADBEEF94\n:00000001FF\n";
        persona_ = std::make_unique<NoctanePersona>(usb_, kestrola::hw::testing::Fx2BoardMemory::kLoaderProduct);
        memory_ = std::make_unique<kestrola::hw::testing::Fx2BoardMemory>(persona_->board(), 7);
        // The external RAM as single bytes only: a longer write is refused,
        // as a board whose RAM does not take the download's blocks.
        if (refusedDownload)
            persona_->board().on(0xA3, [this](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
                if (r.data.size() != 1) return E_FAIL;
                if (r.direction == 0)
                    ram_[r.value] = r.data[0];
                else
                    r.reply(std::vector<uint8_t>{ram_.count(r.value) ? ram_[r.value] : uint8_t(0)});
                return S_OK;
            });
        else
            memory_->stickRamBits(0x4010, 0x04, 0x00);
        auto& c = connect<CQVNoctane>(kestrola::hw::testing::Fx2BoardMemory::kLoaderProduct);
        c.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            if (event == QVDiagnosticEvent::TestComplete) return;
            std::lock_guard hold(lock_);
            lines_.push_back(kestrola::os::utf16ToUtf8(info.GetStatusText()));
        });
        EXPECT_TRUE(FAILED(c.ConnectBoardUnderTest()));
        EXPECT_EQ(linesWith("....RAM Test Passed"), refusedDownload ? 1u : 0u);
        EXPECT_EQ(linesWith("Main Program Download Successful"), 0u);
        EXPECT_EQ(linesWith("Main Program is Running"), 0u);
        EXPECT_EQ(linesWith("Failed to Download Test Software"), 1u);
        c.SetDiagnosticEventSink(nullptr);
    }
    std::unique_ptr<kestrola::hw::testing::Fx2BoardMemory> memory_;
    std::map<uint16_t, uint8_t> ram_;
};

TEST_F(NoctaneBlankBoardTest, AFailedRamCheckIsNotConnected) {
    connectBlank(false);
}

TEST_F(NoctaneBlankBoardTest, ADownloadTheBoardRefusesIsNotConnected) {
    connectBlank(true);
}

}  // namespace
}  // namespace usb_ccd_testing
