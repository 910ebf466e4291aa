#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "hardware/QVHardware/fluorescence/fluorescence_settings.h"
#include "hardware/QVHardware/fluorescence/tdc_board_controller.h"
#include "hardware/QVHardware/tests/fluorescence_usb/board_test_fixture.h"
#include "hardware/QVHardware/tests/support/held_operator.h"
#include "hardware/QVHardware/tests/support/lock_watched_record.h"
#include "hardware/QVHardware/tests/support/results_helpers.h"
#include "hardware/testing/fluorescence/counting_device_control.h"
#include "hardware/testing/fluorescence/tdc_persona.h"

namespace {

using fluorescence_testing::BoardTest;
using fluorescence_testing::HexRecords;
using kestrola::hw::testing::TdcPersona;

// The stand-in library's control exports.
struct StandIn {
    StandIn() {
        handle = ::dlopen(KESTROLA_COUNTING_DEVICE_STAND_IN, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << ::dlerror();
        reset = reinterpret_cast<decltype(reset)>(::dlsym(handle, "CountingStandInReset"));
        calls = reinterpret_cast<decltype(calls)>(::dlsym(handle, "CountingStandInCalls"));
        spike = reinterpret_cast<decltype(spike)>(::dlsym(handle, "CountingStandInSetSpike"));
        analog = reinterpret_cast<decltype(analog)>(::dlsym(handle, "CountingStandInSetAnalog"));
        ratemeter = reinterpret_cast<decltype(ratemeter)>(::dlsym(handle, "CountingStandInSetRatemeter"));
        faults = reinterpret_cast<decltype(faults)>(::dlsym(handle, "CountingStandInFaults"));
        logText = reinterpret_cast<decltype(logText)>(::dlsym(handle, "CountingStandInLog"));
        clearLog = reinterpret_cast<decltype(clearLog)>(::dlsym(handle, "CountingStandInClearLog"));
        wrapLength = reinterpret_cast<decltype(wrapLength)>(::dlsym(handle, "CountingStandInSetWrapLength"));
        wrapType = reinterpret_cast<decltype(wrapType)>(::dlsym(handle, "CountingStandInSetWrapType"));
        present = reinterpret_cast<decltype(present)>(::dlsym(handle, "CountingStandInSetPresent"));
        failing = reinterpret_cast<decltype(failing)>(::dlsym(handle, "CountingStandInSetFailing"));
        serialAnswer = reinterpret_cast<decltype(serialAnswer)>(::dlsym(handle, "CountingStandInSetSerialAnswer"));
        registerBits = reinterpret_cast<decltype(registerBits)>(::dlsym(handle, "CountingStandInSetRegisterBits"));
        reset();
    }
    // The device's log since the last clear, one entry per call.
    std::vector<std::string> log() const {
        std::string text(size_t(logText(nullptr, 0)) + 1, '\0');
        logText(text.data(), int32_t(text.size()));
        std::vector<std::string> lines;
        size_t from = 0;
        for (size_t at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from))
            lines.push_back(text.substr(from, at - from));
        return lines;
    }
    ~StandIn() { ::dlclose(handle); }
    void* handle = nullptr;
    decltype(&CountingStandInReset) reset = nullptr;
    decltype(&CountingStandInCalls) calls = nullptr;
    decltype(&CountingStandInSetSpike) spike = nullptr;
    decltype(&CountingStandInSetAnalog) analog = nullptr;
    decltype(&CountingStandInSetRatemeter) ratemeter = nullptr;
    decltype(&CountingStandInFaults) faults = nullptr;
    decltype(&CountingStandInLog) logText = nullptr;
    decltype(&CountingStandInClearLog) clearLog = nullptr;
    decltype(&CountingStandInSetWrapLength) wrapLength = nullptr;
    decltype(&CountingStandInSetWrapType) wrapType = nullptr;
    decltype(&CountingStandInSetPresent) present = nullptr;
    decltype(&CountingStandInSetFailing) failing = nullptr;
    decltype(&CountingStandInSetSerialAnswer) serialAnswer = nullptr;
    decltype(&CountingStandInSetRegisterBits) registerBits = nullptr;
};

class TdcTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        writeFirmware("TessalyB.hex", HexRecords(0x0000, {0x02, 0x00, 0x30}) + ":00000001FF\n");
        QVSetFluorescenceSetting(u"CountingDeviceLibrary", KESTROLA_COUNTING_DEVICE_STAND_IN_U);
    }
    template <class Controller = CQVTDCBoardCtrlr>
    Controller& board(bool programmed = true) {
        state_ = usb_.addLibraryBoard(programmed ? 0x0403 : 0x8613, u"TDC1");
        persona_ = std::make_unique<TdcPersona>(state_, programmed);
        auto& tdc = make<Controller>(programmed ? 0x0403 : 0x8613);
        tdc.SetDeviceName("USB:,1027,");  // as the selection names it (the read thread's port)
        return tdc;
    }
    void TearDown() override {
        controller_.reset();
        persona_.reset();
        BoardTest::TearDown();
    }
    StandIn standIn_;
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> state_;
    std::unique_ptr<TdcPersona> persona_;
};

class WatchedTdc final : public CQVTDCBoardCtrlr {
public:
    using CQVTDCBoardCtrlr::CQVTDCBoardCtrlr;
    ~WatchedTdc() override { ClearBoardList(); }  // while the lock is still there
    // Puts a watched copy of the board record in its place.
    void WatchTheBoardRecord() {
        const int32_t token = m_Boards.begin()->first;
        m_Boards[token] = qvhardware_testing::WatchedCopy(*m_Boards.at(token), LockDiagnostics().mutex(),
                                                          &deletes, &unlockedDeletes);
    }
    std::atomic<int> deletes{0}, unlockedDeletes{0};
};

// The list asked for while a test runs (a client's walk over the boards, a
// new diagnostics start) is kept, as the worker reads its board's record
// then; once the test has ended it is made anew under the diagnostics lock.
TEST_F(TdcTest, TheBoardListIsKeptWhileATestRunsAndRebuiltUnderTheLock) {
    auto& tdc = board<WatchedTdc>();
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(tdc.InitializeDiagnostics(&done), S_OK);
    tdc.WatchTheBoardRecord();
    qvhardware_testing::HeldOperator op;
    QVSetErrorPrompt(&op);
    ASSERT_EQ(tdc.StartTest(CQVTDCBoardCtrlr::kBoardToken, 20), S_OK);  // the LED test asks
    ASSERT_TRUE(op.WaitAsked());
    int32_t token = -1;
    kestrola::com::BSTR name = nullptr;
    EXPECT_EQ(tdc.GetFirstBoard(&token, &name), S_OK);
    kestrola::com::SysFreeString(name);
    EXPECT_EQ(tdc.InitializeDiagnostics(&done), S_OK);
    EXPECT_EQ(tdc.deletes.load(), 0);
    op.Release();
    EXPECT_TRUE(tdc.WaitForTestEnd(std::chrono::seconds(20)));
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(tdc.InitializeDiagnostics(&done), S_OK);
    EXPECT_EQ(tdc.deletes.load(), 1);
    EXPECT_EQ(tdc.unlockedDeletes.load(), 0);
}

TEST_F(TdcTest, AnUnprogrammedBoardIsBroughtUpOnTheClockAndTheDeviceOpened) {
    board(false);
    const auto before = clock_.elapsed();
    EXPECT_EQ(run(1, 60), "Passed");
    EXPECT_EQ(persona_->emulator().productId(), 0x0403);
    EXPECT_LT(clock_.elapsed() - before, std::chrono::seconds(60));
    EXPECT_TRUE(saw("Main Program is Running"));
    EXPECT_TRUE(saw("TDC Main Board 1.4"));
    EXPECT_TRUE(saw("....Preliminary FPGA Test Passed"));
    EXPECT_GT(standIn_.calls(), 10);
    // Running its program, the board is neither downloaded again nor checked.
    EXPECT_EQ(run(1, 60), "Passed");
    EXPECT_FALSE(saw("Main Program is Running"));
}

// An unprogrammed board whose loader RAM test fails is not given its main
// program: its EEPROM is still checked, the bring-up fails with its closing
// text and the device is never opened.
TEST_F(TdcTest, AnUnprogrammedBoardThatFailsItsLoaderTestsIsNotDownloaded) {
    board(false);
    persona_->emulator().externalRam().stickBits(0x4002, 0x80, 0x80);
    EXPECT_EQ(run(1, 60), "Failed");
    EXPECT_TRUE(saw("Board Detected with Missing EEPROM ID"));
    EXPECT_TRUE(saw("....+++ FAILED RAM Test"));
    EXPECT_TRUE(saw("....EEPROM Test Passed"));
    EXPECT_TRUE(saw("Failed to Download Test Software"));
    EXPECT_FALSE(saw("Attempting to Download the Main Program"));
    EXPECT_FALSE(saw("Main Program is Running"));
    EXPECT_EQ(persona_->emulator().productId(), 0x8613);
    EXPECT_EQ(standIn_.calls(), 0);
}

TEST_F(TdcTest, WithoutTheDeviceLibraryTheBringUpFailsAndCallsNothing) {
    QVSetFluorescenceSetting(u"CountingDeviceLibrary", u"");
    board();
    EXPECT_EQ(run(1, 60), "Failed");
    EXPECT_TRUE(saw("Tallimer Device Initialization Failure"));
    EXPECT_EQ(standIn_.calls(), 0);
}

// A device that says it is not there is asked nothing more: the bring-up
// passes without a word of the device.
TEST_F(TdcTest, ADeviceThatIsNotThereIsOnlyAsked) {
    auto& tdc = board();
    standIn_.present(0);
    standIn_.clearLog();
    EXPECT_EQ(tdc.DownloadTestSoftware(), S_OK);
    EXPECT_EQ(standIn_.log(), (std::vector<std::string>{"7"}));
    EXPECT_FALSE(saw("Tallimer Device Initialization Failure"));
    EXPECT_FALSE(saw("Failed to Download Test Software"));
}

// A failing initialisation step neither stops the sequence nor drops the
// device: the bring-up fails with "Tallimer Device Initialization Failure",
// and the next one asks the same device again and passes.
TEST_F(TdcTest, AFailingInitialisationStepFailsTheBringUpAndKeepsTheDevice) {
    auto& tdc = board();
    const std::vector<std::string> sequence{"7",    "8 2",  "51",   "42",   "25 0",     "26 0", "28 0", "29 0",
                                            "30 1", "31 1", "32 0", "33 1", "27 1 0 1", "22 0", "21 0", "18"};
    standIn_.failing(42);
    standIn_.clearLog();
    EXPECT_NE(tdc.DownloadTestSoftware(), S_OK);
    EXPECT_EQ(standIn_.log(), sequence);
    EXPECT_TRUE(saw("Tallimer Device Initialization Failure"));
    EXPECT_FALSE(saw("Failed to Download Test Software"));
    ICountingDevice* const held = tdc.CountingDevice();
    ASSERT_NE(held, nullptr);
    standIn_.failing(0);
    standIn_.clearLog();
    EXPECT_EQ(tdc.DownloadTestSoftware(), S_OK);
    EXPECT_EQ(standIn_.log(), sequence);
    EXPECT_EQ(tdc.CountingDevice(), held);
}

// A board whose main program does not come up after its download, and no
// board at all: the bring-up fails with what stopped it, and the device is
// never opened.
TEST_F(TdcTest, ABringUpThatFindsNoRunningBoardSaysWhyAndOpensNoDevice) {
    // A program that leaves the board in its boot loader (the loader's mark).
    writeFirmware("TessalyB.hex", HexRecords(0x1F00, {'L'}) + ":00000001FF\n");
    board(false);
    EXPECT_EQ(run(1, 60), "Failed");
    EXPECT_TRUE(saw("Main Program Download Successful"));
    EXPECT_TRUE(saw("Couldn't Connect to USB Device - Product ID: 0x0403"));
    EXPECT_TRUE(saw("Main Program Not Running"));
    EXPECT_TRUE(saw("Failed to Download Test Software"));
    EXPECT_FALSE(saw("Main Program is Running"));
    EXPECT_EQ(standIn_.calls(), 0);

    persona_->emulator().setProductId(0x1234);
    EXPECT_EQ(run(1, 60), "Failed");
    EXPECT_TRUE(saw("Couldn't Connect to a USB Device"));
    EXPECT_TRUE(saw("Failed to Download Test Software"));
    EXPECT_FALSE(saw("Attempting to Download the Main Program"));
    EXPECT_EQ(standIn_.calls(), 0);
}

// Regression: a main program the board could not be given (a damaged file)
// was reported downloaded, and the memory tests that reload it passed.
TEST_F(TdcTest, AMainProgramThatCannotBeDownloadedFailsTheBringUp) {
    writeFirmware("TessalyB.hex", "not a hex record\n");
    board(false);
    EXPECT_EQ(run(1, 60), "Failed");
    EXPECT_FALSE(saw("Main Program Download Successful"));
    EXPECT_TRUE(saw("Failed to Download Test Software"));
    EXPECT_EQ(standIn_.calls(), 0);
}

TEST_F(TdcTest, AMemoryTestWhoseMainProgramCannotBeReloadedFails) {
    writeFirmware("TessalyB.hex", "not a hex record\n");
    board();
    for (const int32_t test : {2, 4}) {
        SCOPED_TRACE(test);
        EXPECT_EQ(run(1, test), "Failed");
    }
}

// The CCD board's fixture-voltage and LED tests have no counterpart on
// this board: each fails at once, with nothing reported or sent.
TEST_F(TdcTest, TheCcdBoardsFixtureAndLedTestsFailUnrun) {
    auto& tdc = board();
    persona_->board().clearLog();
    EXPECT_EQ(tdc.TestFixtureSupplies(), E_FAIL);
    EXPECT_EQ(tdc.TestLEDs(), E_FAIL);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(persona_->board().requests().empty());
}

TEST_F(TdcTest, TheSpikePeakMustLieStrictlyInsideItsWindow) {
    auto& tdc = board();
    ASSERT_EQ(tdc.DownloadTestSoftware(), S_OK);
    struct Case {
        int32_t channel, height;
        HRESULT result;
        size_t reads;
    } cases[] = {{1800, 1000, E_FAIL, 1}, {1801, 1000, S_OK, 1}, {1999, 1000, S_OK, 1}, {2000, 1000, E_FAIL, 1},
                 {1900, 0, E_FAIL, 20}, {1900, 400, S_OK, 20}, {1900, 500, S_OK, 1}};
    for (const Case& c : cases) {
        standIn_.spike(c.channel, c.height);
        standIn_.clearLog();
        EXPECT_EQ(tdc.TestZHKInternalSpike(), c.result) << c.channel << " " << c.height;
        // Reads stop at the first peak of 500 or more; a lower one after
        // twenty reads stands.
        const auto log = standIn_.log();
        EXPECT_EQ(size_t(std::count(log.begin(), log.end(), "9")), c.reads) << c.height;
    }
    EXPECT_TRUE(saw("Int. Spike Test, peak at: 0 Limits- Min: 1800, Max: 2000"));
}

// The wrap test judges all 4096 channels: a device that hands back an array
// of its own is read from it, and one that hands back no array, or too few
// channels, fails with a line for each channel missing instead of passing
// on nothing read.
TEST_F(TdcTest, TheWrapTestFailsOnChannelsTheDeviceDidNotHandBack) {
    auto& tdc = board();
    ASSERT_EQ(tdc.DownloadTestSoftware(), S_OK);
    struct Case {
        int32_t length;
        HRESULT result;
        size_t errors;
    } cases[] = {{4096, S_OK, 0}, {5000, S_OK, 0}, {0, E_FAIL, 4096}, {16, E_FAIL, 4080}};
    for (const Case& c : cases) {
        standIn_.wrapLength(c.length);
        {
            std::lock_guard guard(lock_);
            lines_.clear();
        }
        EXPECT_EQ(tdc.TestZHKFPGAWrap(), c.result) << c.length;
        EXPECT_EQ(count("Wrap error at channel"), c.errors) << c.length;
        EXPECT_EQ(saw("Wrap error at channel 16"), c.errors > 0) << c.length;
    }
    EXPECT_EQ(standIn_.faults(), 0);
}

// An array handed back with elements other than 32-bit integers (here
// doubles counting up) holds no wrap data: every channel is an error, none
// is read from the bytes of another type.
TEST_F(TdcTest, AWrapArrayOfAnotherElementTypeIsNoWrapData) {
    auto& tdc = board();
    ASSERT_EQ(tdc.DownloadTestSoftware(), S_OK);
    standIn_.wrapLength(4096);
    standIn_.wrapType(VT_R8);
    EXPECT_EQ(tdc.TestZHKFPGAWrap(), E_FAIL);
    EXPECT_EQ(count("Wrap error at channel"), 4096u);
    EXPECT_TRUE(saw("Wrap error at channel 0"));
}

TEST_F(TdcTest, TheDeviceTestsJudgeTheirReadings) {
    auto& tdc = board();
    ASSERT_EQ(tdc.DownloadTestSoftware(), S_OK);
    EXPECT_EQ(tdc.TestZHKFPGAWrap(), S_OK);
    EXPECT_EQ(tdc.TestZHKSerialPort(), S_OK);
    EXPECT_EQ(tdc.TestZHKRegister(), S_OK);
    EXPECT_EQ(tdc.TestZHKADCDAC(), S_OK);
    EXPECT_EQ(tdc.TestZHKTemperature(), S_OK);
    EXPECT_EQ(tdc.TestZHKLED(), S_OK);  // headless: the default answer, Yes
    struct Case {
        int32_t channel;
        float volts;
        HRESULT (CQVTDCBoardCtrlr::*test)();
        HRESULT result;
    } cases[] = {{5, 2.4f, &CQVTDCBoardCtrlr::TestZHKCore, S_OK},
                 {5, 3.61f, &CQVTDCBoardCtrlr::TestZHKCore, E_FAIL},
                 {7, 0.64f, &CQVTDCBoardCtrlr::TestZHKTemperature, S_OK},
                 {7, 0.5f, &CQVTDCBoardCtrlr::TestZHKTemperature, E_FAIL},
                 {2, 0.5f, &CQVTDCBoardCtrlr::TestZHKADCDAC, E_FAIL}};
    for (const Case& c : cases) {
        standIn_.reset();
        standIn_.analog(c.channel, c.volts);
        EXPECT_EQ((tdc.*c.test)(), c.result) << c.channel << " " << c.volts;
    }
    standIn_.reset();
    standIn_.ratemeter(2, 1100001);
    EXPECT_EQ(tdc.TestZHKRatemeter(), E_FAIL);
    standIn_.ratemeter(2, 999999);
    EXPECT_EQ(tdc.TestZHKRatemeter(), S_OK);
    // Both ends of the ratemeter's window pass, on either ratemeter.
    for (const int32_t r : {0, 2})
        for (const auto& [count, result] :
             {std::pair{899999, E_FAIL}, {900000, S_OK}, {1100000, S_OK}, {1100001, E_FAIL}}) {
            standIn_.reset();
            standIn_.ratemeter(r, count);
            EXPECT_EQ(tdc.TestZHKRatemeter(), result) << r << " " << count;
        }
}

// The lines the tests give with their readings, as the operator reads them:
// a core supply out of range, a temperature below 10, one ADC off at every
// level (its three lines only), and both ratemeters, passed or not, in
// whole MHz. Core supplies at exactly 2.4 V and 3.6 V pass without a line.
TEST_F(TdcTest, TheTestsTellTheirReadingsInTheirLines) {
    auto& tdc = board();
    ASSERT_EQ(tdc.DownloadTestSoftware(), S_OK);
    const std::string note =
        " MHz. Limits- Min: 0.900000MHz, Max: 1.100000 MHz //////Note- a positive 100ns wide pulse should "
        "be supplied to start and stop inputs when running this test";
    const struct {
        const char* name;
        std::function<void()> setUp;
        HRESULT (CQVTDCBoardCtrlr::*test)();
        HRESULT result;
        std::vector<std::string> lines;
    } cases[] = {
        {"core", [&] { standIn_.analog(5, 3.7f); }, &CQVTDCBoardCtrlr::TestZHKCore, E_FAIL,
         {"VDDC is 3.700000 VDDC_HO is 3.300000 Limits- Min: 2.400000, Max: 3.600000"}},
        {"core at its limits", [&] { standIn_.analog(5, 2.4f), standIn_.analog(6, 3.6f); },
         &CQVTDCBoardCtrlr::TestZHKCore, S_OK, {}},
        {"temperature", [&] { standIn_.analog(7, 0.5f); }, &CQVTDCBoardCtrlr::TestZHKTemperature, E_FAIL,
         {"Temperature read is 1.282051 Limits-  Min: 10, Max: 50"}},
        {"ADC", [&] { standIn_.analog(2, 0.5f); }, &CQVTDCBoardCtrlr::TestZHKADCDAC, E_FAIL,
         {"ADC No. 2 reads: 0.500000 Limits-  Min: -2.200000, Max: -1.800000",
          "ADC No. 2 reads: 0.500000 Limits-  Min: -0.200000, Max: 0.200000",
          "ADC No. 2 reads: 0.500000 Limits-  Min: 1.800000, Max: 2.200000"}},
        {"ratemeters", [&] { standIn_.ratemeter(2, 999999); }, &CQVTDCBoardCtrlr::TestZHKRatemeter, S_OK,
         {"Ratemeter No. 0 reads 1" + note, "Ratemeter No. 2 reads 0" + note}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn_.reset();
        c.setUp();
        {
            std::lock_guard guard(lock_);
            lines_.clear();
        }
        EXPECT_EQ((tdc.*c.test)(), c.result);
        std::vector<std::string> told;
        for (const std::string& line : lines())  // the detail, after the empty text
            if (line.find("VDDC") != std::string::npos || line.find("read") != std::string::npos)
                told.push_back(line.substr(line.find('\t') + 1));
        EXPECT_EQ(told, c.lines);
    }
}

// Each test reaches the device at the positions, with the arguments and in
// the order of the device's description; the device refuses nothing.
TEST_F(TdcTest, EveryTestCallsTheDevicesPositionsInOrder) {
    auto& tdc = board();
    standIn_.clearLog();
    ASSERT_EQ(tdc.DownloadTestSoftware(), S_OK);
    EXPECT_EQ(standIn_.log(), (std::vector<std::string>{"7", "8 2", "51", "42", "25 0", "26 0", "28 0", "29 0", "30 1",
                                                        "31 1", "32 0", "33 1", "27 1 0 1", "22 0", "21 0", "18"}));
    std::vector<std::string> serial(40, "56 1");
    serial.insert(serial.end(), {"55 171 0", "56 1"});
    struct Case {
        const char* name;
        HRESULT (CQVTDCBoardCtrlr::*test)();
        std::vector<std::string> calls;
    } cases[] = {
        {"wrap", &CQVTDCBoardCtrlr::TestZHKFPGAWrap, {"8 3", "9", "8 3"}},
        {"LED", &CQVTDCBoardCtrlr::TestZHKLED, {"40", "41"}},
        {"serial", &CQVTDCBoardCtrlr::TestZHKSerialPort, serial},
        {"core", &CQVTDCBoardCtrlr::TestZHKCore, {"52 5", "52 6"}},
        {"temperature", &CQVTDCBoardCtrlr::TestZHKTemperature, {"52 7"}},
        {"register", &CQVTDCBoardCtrlr::TestZHKRegister, {"12 1 123", "11 1"}},
        {"spike", &CQVTDCBoardCtrlr::TestZHKInternalSpike,
         {"12 3 4160749568", "8 1", "15 1", "16", "9", "12 3 4026531840", "8 2"}},
        {"ratemeter", &CQVTDCBoardCtrlr::TestZHKRatemeter,
         {"48 1", "34 0", "34 0", "35 1 0", "14 1 1.00", "14 2 1.00", "14 3 1.00", "50 1", "17 1 1", "17 2 1",
          "17 3 1", "17 4 1", "19 0", "19 2"}},
        {"Orbisque", &CQVTDCBoardCtrlr::TestOrbisqueLED,
         {"66 0", "61 1 0 300000000 1 0 11", "9", "16", "61 0 0 0 0 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn_.clearLog();
        EXPECT_EQ((tdc.*c.test)(), S_OK);
        EXPECT_EQ(standIn_.log(), c.calls);
    }
    // The ADC-DAC test: each level on DACs 1 to 4, then per ADC the four
    // channels and the one judged.
    standIn_.clearLog();
    EXPECT_EQ(tdc.TestZHKADCDAC(), S_OK);
    std::vector<std::string> levels;
    for (const char* level : {"-2.00", "0.00", "2.00"}) {
        for (int dac = 1; dac <= 4; ++dac) levels.push_back("14 " + std::to_string(dac) + " " + level);
        for (int adc = 0; adc < 4; ++adc) {
            for (int channel = 0; channel < 4; ++channel) levels.push_back("52 " + std::to_string(channel));
            levels.push_back("52 " + std::to_string(adc));
        }
    }
    EXPECT_EQ(standIn_.log(), levels);
    EXPECT_EQ(standIn_.faults(), 0);
}

// A board whose serial loop hands back another byte, or whose register 1
// loses a bit of what is written, fails its test: the serial test without a
// line (whatever the other elements hold, only the byte judges), the
// register test with its line. Upper bits set on the read-back are ignored.
TEST_F(TdcTest, ASerialLoopOrRegisterThatDoesNotHoldItsValueFailsItsTest) {
    auto& tdc = board();
    ASSERT_EQ(tdc.DownloadTestSoftware(), S_OK);
    const struct {
        const char* name;
        std::function<void()> setUp;
        HRESULT (CQVTDCBoardCtrlr::*test)();
        HRESULT result;
        std::vector<std::string> lines;
    } cases[] = {
        {"serial echo", [] {}, &CQVTDCBoardCtrlr::TestZHKSerialPort, S_OK, {}},
        {"serial other byte", [&] { standIn_.serialAnswer(170); }, &CQVTDCBoardCtrlr::TestZHKSerialPort, E_FAIL, {}},
        {"register", [] {}, &CQVTDCBoardCtrlr::TestZHKRegister, S_OK, {}},
        {"register bit lost", [&] { standIn_.registerBits(~1); }, &CQVTDCBoardCtrlr::TestZHKRegister, E_FAIL,
         {"Failed while trying to verify TDC register No. 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn_.reset();
        c.setUp();
        {
            std::lock_guard guard(lock_);
            lines_.clear();
        }
        EXPECT_EQ((tdc.*c.test)(), c.result);
        std::vector<std::string> told;  // the details, after the empty text
        for (const std::string& line : lines()) told.push_back(line.substr(line.find('\t') + 1));
        EXPECT_EQ(told, c.lines);
    }
    EXPECT_EQ(standIn_.faults(), 0);
}

// Answers every question with one button and keeps what was asked.
class ScriptedOperator final : public IQVErrorPrompt {
public:
    explicit ScriptedOperator(int32_t answer) : answer_(answer) {}
    int32_t Ask(const QVPromptRequest& request) override {
        asked.push_back(request);
        return answer_;
    }
    std::vector<QVPromptRequest> asked;

private:
    int32_t answer_;
};

// The two looking tests ask a Yes/No question captioned "Test Running...";
// only No fails them, and either answer switches the output back off.
TEST_F(TdcTest, TheLookingTestsFailOnlyOnNoAndSwitchTheirOutputOffEitherWay) {
    auto& tdc = board();
    ASSERT_EQ(tdc.DownloadTestSoftware(), S_OK);
    const struct {
        HRESULT (CQVTDCBoardCtrlr::*test)();
        const char16_t* question;
        const char* off;
    } tests[] = {{&CQVTDCBoardCtrlr::TestZHKLED, u"Is the on-board LED labeled 'STATUS' lit?", "41"},
                 {&CQVTDCBoardCtrlr::TestOrbisqueLED, u"Is the Orbisque output visible", "61 0 0 0 0 0 0"}};
    for (const auto& t : tests)
        for (const auto& [answer, result] : {std::pair{IDNO, E_FAIL}, {IDYES, S_OK}, {IDCANCEL, S_OK}}) {
            SCOPED_TRACE(std::to_string(answer));
            ScriptedOperator person(answer);
            QVSetErrorPrompt(&person);
            standIn_.clearLog();
            EXPECT_EQ((tdc.*t.test)(), result);
            QVSetErrorPrompt(nullptr);
            ASSERT_EQ(person.asked.size(), 1u);
            EXPECT_EQ(person.asked[0].text, t.question);
            EXPECT_EQ(person.asked[0].caption, u"Test Running...");
            EXPECT_EQ(person.asked[0].boxType & 0x0F, uint32_t(MB_YESNO));
            const auto log = standIn_.log();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), t.off);
        }
    EXPECT_EQ(standIn_.faults(), 0);
}

TEST(TdcPeak, TheFirstLargestPositiveElementWins) {
    const int32_t values[] = {0, 5, 9, 9, -20};
    int32_t peak = -1, channel = -1;
    CQVTDCBoardCtrlr::FindPeak(values, 5, &peak, &channel);
    EXPECT_EQ(peak, 9);
    EXPECT_EQ(channel, 2);
    const int32_t none[] = {-1, -2};
    CQVTDCBoardCtrlr::FindPeak(none, 2, &peak, &channel);
    EXPECT_EQ(peak, 0);
    EXPECT_EQ(channel, 0);
}

TEST_F(TdcTest, UnlistedTokensAndTheProgrammingRefusal) {
    board();
    writeFirmware("usb_bootldr.iic", std::string(64, '\x22'));
    writeFirmware("Tessaly_B.iic", std::string(1500, '\x33'));
    EXPECT_EQ(run(1, 49), "Passed");
    EXPECT_EQ(runBatch(1, {40, 110}).size(), 2u);
    standIn_.analog(5, 1.0f);
    EXPECT_EQ(runBatch(1, {40, 110}), (std::vector<std::string>{"Failed", "Failed"}));
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text, u"Please Resolve Failures Before Programming");
    standIn_.reset();
    EXPECT_EQ(run(1, 110), "Passed");
    auto& eeprom = persona_->emulator().eeprom(0);
    EXPECT_EQ(eeprom.bytes(8176, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(eeprom.bytes(8192, 3), (std::vector<uint8_t>{0x33, 0x33, 0x33}));
}

// The dispatcher: tokens 5 and 6 fail, 49 passes and 90 and 100 run though
// the list announces none of them; each answers with one result line.
TEST_F(TdcTest, TheDispatcherAnswersTokensTheListDoesNotAnnounce) {
    board();
    struct Case {
        int32_t test;
        const char* result;
        const char* call;  // the test's first device call, "" for none
    } cases[] = {
        {5, "Failed", ""}, {6, "Failed", ""}, {49, "Passed", ""}, {90, "Passed", "66 0"}, {100, "Passed", "48 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        standIn_.clearLog();
        EXPECT_EQ(runBatch(1, {c.test}), (std::vector<std::string>{c.result}));
        const auto log = standIn_.log();
        // The bring-up's own calls come first.
        EXPECT_FALSE(log.empty());
        const bool called = std::find(log.begin(), log.end(), std::string(c.call)) != log.end();
        EXPECT_EQ(called, *c.call != 0) << ::testing::PrintToString(log);
    }
}

// A board other than 1 (the worker drops a request whose board has no
// description, so only a direct run reaches it) fails with a failed result
// line and brings nothing up.
TEST_F(TdcTest, ATestOfAnotherBoardFailsWithItsResultLineAndBringsNothingUp) {
    auto& tdc = board();
    for (const int32_t other : {0, 2}) {
        SCOPED_TRACE(other);
        standIn_.clearLog();
        {
            std::lock_guard guard(lock_);
            results_.clear();
        }
        const size_t traffic = persona_->board().log().size();
        EXPECT_EQ(tdc.RunTest(other, 49), E_FAIL);
        {
            std::lock_guard guard(lock_);
            ASSERT_EQ(results_.size(), 1u);
            EXPECT_EQ(results_[0].substr(0, 6), "Failed");
        }
        EXPECT_TRUE(standIn_.log().empty()) << ::testing::PrintToString(standIn_.log());
        EXPECT_EQ(persona_->board().log().size(), traffic) << "no USB traffic";
    }
}

// An abort while a test runs: the test ends, the dispatcher reports no
// result for it, and the test queued behind it never runs.
TEST_F(TdcTest, AnAbortedTestReportsNoResultAndTheQueueIsDropped) {
    auto& tdc = board();
    qvhardware_testing::HeldOperator op;
    QVSetErrorPrompt(&op);
    {
        std::lock_guard guard(lock_);
        results_.clear();
    }
    {
        std::lock_guard hold(tdc.CommandLock());
        ASSERT_EQ(tdc.StartTest(CQVTDCBoardCtrlr::kBoardToken, 20), S_OK);  // the LED test asks
        ASSERT_EQ(tdc.StartTest(CQVTDCBoardCtrlr::kBoardToken, 49), S_OK);
    }
    ASSERT_TRUE(op.WaitAsked());
    EXPECT_EQ(tdc.Abort(), S_OK);
    op.Release();
    EXPECT_TRUE(tdc.WaitForTestEnd(std::chrono::hours(1)));
    QVSetErrorPrompt(nullptr);
    std::lock_guard guard(lock_);
    EXPECT_TRUE(results_.empty()) << ::testing::PrintToString(results_);
}

// Without the results object of the read-out nothing is read or checked:
// the wrap test fails rather than passes over no data.
TEST_F(TdcTest, AWrapTestThatReadsNothingFails) {
    board();
    EXPECT_EQ(run(1, 3), "Failed");
}

// The FPGA wrap: after one start the board's FPGA sends its address
// counter on the bulk pipe, read 512 bytes (256 samples) a result; 65,536
// addresses make 256 clean passes. A counter that skips an address fails
// the pass that holds the gap, with its index.
TEST_F(TdcTest, TheFpgaWrapReadsTheCounterInResultsOf256Samples) {
    qvhardware_testing::RegisterDataAndResultsClasses();  // the controller's results object
    board();
    // The test ends by erasing the second EEPROM (0x56) up to, not
    // including, its last byte; the boot EEPROM is left alone.
    auto& second = persona_->emulator().eeprom(1);
    auto& boot = persona_->emulator().eeprom(0);
    const uint8_t marks[] = {0x12, 0x34, 0x56};
    second.write(0x0000, std::span<const uint8_t>(&marks[0], 1));
    second.write(0xFFFE, std::span<const uint8_t>(&marks[1], 1));
    second.write(0xFFFF, std::span<const uint8_t>(&marks[2], 1));
    boot.write(0x0000, std::span<const uint8_t>(&marks[0], 1));
    ASSERT_EQ(run(1, 3), "Passed");
    EXPECT_EQ(second.at(0x0000), 0xFF);
    EXPECT_EQ(second.at(0xFFFE), 0xFF);
    EXPECT_EQ(second.at(0xFFFF), 0x56);
    EXPECT_EQ(boot.at(0x0000), 0x12);
    EXPECT_EQ(persona_->emulator().productId(), 0x0403);  // its main program reloaded
    EXPECT_EQ(count("Pass Count "), 257u);  // the first with its leading repeat
    EXPECT_TRUE(saw("Pass Count 256, Last Address Wrapped 0xff00"));
    EXPECT_TRUE(saw("Last Address Wrapped 0xffff"));
    EXPECT_FALSE(saw("Wrap Error"));
    // One bulk read of 512 bytes a pass.
    size_t reads = 0;
    for (const auto& e : persona_->board().log())
        reads += e.kind == kestrola::hw::testing::Fx2LogEntry::Kind::bulkDone && e.length == 512;
    EXPECT_EQ(reads, 256u);

    persona_->SetWrapGap(1000);
    ASSERT_EQ(run(1, 3), "Failed");
    EXPECT_TRUE(
        saw("!! Wrap Error !! Result Index 232 Expected Address 0x3e8, Actual Address 0x3e9"));
}

}  // namespace

namespace {

// The RAM test probes the chip's memory map: a chip of revision 4 whose
// test bit does not follow a write has the small map, tested from 0x2000.
TEST_F(TdcTest, TheRamTestStartsWhereTheChipsMemoryMapDoes) {
    board();
    EXPECT_EQ(run(1, 2), "Passed");
    EXPECT_TRUE(saw("SRAM Test 0x4000-0xCFFF [0x0000]"));
    persona_->emulator().externalRam().stickBits(0xE628, 0x01, 0x00);
    EXPECT_EQ(run(1, 2), "Passed");
    EXPECT_TRUE(saw("SRAM Test 0x2000-0xCFFF [0x0000]"));
    EXPECT_TRUE(saw("SRAM Test 0x2000-0xCFFF Increment Pattern 2"));
}

// The EEPROM test selects the EEPROMs at 0x51 and 0x56 in turn, each once
// before both its patterns; when the board refuses a selection the EEPROM
// goes untested and the test fails.
TEST_F(TdcTest, TheEepromTestSelectsBothEepromsAndFailsWhenASelectionIsRefused) {
    board();
    std::vector<uint16_t> selected;
    auto serve = state_->onControl;
    ASSERT_TRUE(serve);
    bool refuse = false;
    state_->onControl = [serve, &selected, &refuse](const kestrola::hw::UsbControlSetup& s, uint8_t* data,
                                                    uint32_t* length) {
        if (s.request == 0xA4) {
            selected.push_back(s.value);
            if (refuse) return E_FAIL;
        }
        return serve(s, data, length);
    };
    EXPECT_EQ(run(1, 4), "Passed");
    EXPECT_TRUE(saw("Setting EEPROM 2 0xF800-0xFFFF to 0xFF"));
    EXPECT_EQ(selected, (std::vector<uint16_t>{0x51, 0x56}));
    refuse = true;
    EXPECT_EQ(run(1, 4), "Failed");
}

// A stuck bit: the RAM test's mismatch and the EEPROM test's (EEPROM 2 is
// the one at 0x56) each give one line, text and record, with no failure
// mark; the EEPROM test announces no pattern and has no opening line.
TEST_F(TdcTest, MemoryAndEepromMismatchesGiveTheirTextAndRecord) {
    board();
    struct Case {
        int32_t test;
        bool eeprom;  // else the external RAM
        uint16_t address;
        const char* line;
        const char* absent;
    } const cases[] = {
        {2, false, 0x4010,
         "ERROR! SRAM@0x4010, Set to 0x00, Read 0x01   \tSRAM_READ={ADDRESS:0x4010;ReadVal:0x1;ExpVal:0x0}",
         "+++"},
        {4, true, 0x0100,
         "ERROR! EEPROM 2 @0x0100, Set to 0x00, Read 0x01   \tEEPROM_2_READ={ADDRESS:0x100;ReadVal:0x1;ExpVal:0x0}",
         "EEPROM 1 Test 0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        auto& emulator = persona_->emulator();
        auto& memory = c.eeprom ? emulator.eeprom(1) : emulator.externalRam();
        memory.stickBits(c.address, 0x01, 0x01);
        EXPECT_EQ(run(1, c.test), "Failed");
        memory.stickBits(c.address, 0x00, 0x00);
        EXPECT_EQ(count(c.line), 1u) << ::testing::PrintToString(lines());
        EXPECT_FALSE(saw("+++ Failed"));
        EXPECT_FALSE(saw(c.absent));
        EXPECT_FALSE(saw("Diagnostic EEPROM Tests"));
    }
}

// The RAM test clears the boot EEPROM's header bytes only after it has saved
// them: a byte that cannot be read fails the test with a line saying so and
// neither byte is overwritten (restoring 0xFF would leave a board that no
// longer boots its image); a byte that cannot be written back fails the test
// with its saved value shown, the other byte restored.
struct BootHeaderCase {
    const char* name;
    uint8_t direction;  // of the refused requests at 0x2000
    const char* line;
    bool tested;   // the memory patterns ran
    uint8_t left;  // at 0x2000 afterwards
};
class TdcBootHeaderTest : public TdcTest, public ::testing::WithParamInterface<BootHeaderCase> {};

TEST_P(TdcBootHeaderTest, ARamTestThatCannotSaveOrRestoreTheBootHeaderSaysSo) {
    const BootHeaderCase& c = GetParam();
    board();
    auto& boot = persona_->emulator().eeprom(0);
    const uint8_t header = 0xC2, image = 0x5A;
    boot.write(0x0000, std::span<const uint8_t>(&header, 1));
    boot.write(0x2000, std::span<const uint8_t>(&image, 1));
    auto serve = state_->onControl;
    ASSERT_TRUE(serve);
    // A refused write is one of the saved byte, not the clearing 0xFF.
    state_->onControl = [serve, c](const kestrola::hw::UsbControlSetup& s, uint8_t* data, uint32_t* length) {
        if (s.request == 0xA2 && s.index == 0 && s.value == 0x2000 && s.direction == c.direction &&
            (c.direction == 1 || (*length == 1 && data[0] != 0xFF))) {
            *length = 0;
            return E_FAIL;
        }
        return serve(s, data, length);
    };
    EXPECT_EQ(run(1, 2), "Failed");
    EXPECT_TRUE(saw(c.line)) << ::testing::PrintToString(lines());
    EXPECT_EQ(saw("SRAM Test 0x4000-0xCFFF [0x0000]"), c.tested);
    EXPECT_EQ(boot.at(0x0000), header);
    EXPECT_EQ(boot.at(0x2000), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TdcBootHeaderTest,
    ::testing::Values(BootHeaderCase{"unread", 1, "Couldn't Read the Boot EEPROM at 0x2000", false, 0x5A},
                      BootHeaderCase{"unrestored", 0, "Couldn't Restore the Boot EEPROM at 0x2000 to 0x5A", true,
                                     0xFF}),
    [](const ::testing::TestParamInfo<BootHeaderCase>& param) { return std::string(param.param.name); });

}  // namespace
