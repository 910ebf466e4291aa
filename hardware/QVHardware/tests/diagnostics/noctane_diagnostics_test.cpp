// The CCD controller's board diagnostics on the emulated pre-amp and 20 kHz
// fixture: report lines, converter and DAC bytes, the fixture's power
// sequence, the board list, the dispatcher with its guard and latch, the
// operator's verdicts and the device wait, all on the test clock.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "hardware/QVHardware/diagnostics/select_head_board_dlg.h"
#include "hardware/QVHardware/tests/diagnostics/diagnostic_events.h"
#include "hardware/QVHardware/tests/support/lock_watched_record.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::NoctaneFixture;
using kestrola::hw::testing::NoctanePersona;
using kestrola::hw::testing::ScriptedOperator;
using qvhardware_testing::LockWatchedRecord;
using Unit = NoctaneFixture::Unit;
using Bytes = std::vector<uint8_t>;

class NoctaneDiagnosticsTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        QVSetErrorPrompt(&operator_);
    }
    void TearDown() override {
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }

    // Every bench on its own product id: a board once attached stays on the
    // fake bus.
    // The two integrator pattern folders in the user's download folder.
    static void writePatternTables() {
        const std::filesystem::path root =
            std::filesystem::path(CQVNoctane::DownloadFolder()) / "20 KHz Test Pattern Tables";
        for (auto [folder, word] : {std::pair{"Negative Integrator", "00000000"},
                                    std::pair{"Positive Integrator", "00000001"}}) {
            std::filesystem::create_directories(root / folder);
            std::ofstream(root / folder / "INTG0001.ST") << "Table Block 15\n" << word << "\n";
        }
    }
    template <class Controller = CQVNoctane>
    Controller& bench(Unit unit, const std::string& name = "Pre Amp/20 KHz Fixture") {
        writePatternTables();
        const uint16_t product = nextProduct_++;
        persona_ = std::make_unique<NoctanePersona>(usb_, product);
        fixture_ = std::make_unique<NoctaneFixture>(*persona_, unit);
        auto& noctane = connect<Controller>(product);
        // The connection text for the controller's ports, the user's device
        // name for the board list.
        noctane.SetDeviceName("U:," + std::to_string(product) + ",");
        noctane.RememberDeviceName(name);
        noctane.SetReadTimeout(std::chrono::seconds(20));
        noctane.SetDiagnosticEventSink(diagnostics_testing::recordingSink(lock_, lines_, completions_, changed_));
        return noctane;
    }
    CQVNoctane& noctane() { return static_cast<CQVNoctane&>(*controller_); }

    std::vector<std::string> lines() {
        std::lock_guard hold(lock_);
        return lines_;
    }
    void clearLines() {
        std::lock_guard hold(lock_);
        lines_.clear();
        completions_.clear();
    }
    size_t count(const std::string& part) { return diagnostics_testing::countLinesWith(lock_, lines_, part); }
    bool anyLine(const std::string& part) { return diagnostics_testing::anyLineWith(lock_, lines_, part); }
    // Waits (real time, bounded) for `n` TestComplete events.
    std::vector<std::pair<int32_t, std::string>> completions(size_t n) {
        std::unique_lock hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(60), [&] { return completions_.size() >= n; });
        return completions_;
    }
    // From now on each new modeless question is noted; awaitShown waits
    // (real time, bounded) until one whose instruction holds `part` is up.
    void noteShownQuestions() {
        operator_.setShowHook([this](const std::string& instruction) {
            std::lock_guard hold(lock_);
            shown_.push_back(instruction);
            changed_.notify_all();
        });
    }
    bool awaitShown(const std::string& part) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(60), [&] {
            return std::any_of(shown_.begin(), shown_.end(),
                               [&](const std::string& s) { return s.find(part) != std::string::npos; });
        });
    }
    void start(std::initializer_list<std::pair<int32_t, int32_t>> tests) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(noctane().InitializeDiagnostics(&ok), S_OK);
        for (auto [board, test] : tests) ASSERT_EQ(noctane().StartTest(board, test), S_OK);
    }
    std::vector<Bytes> writesTo(uint8_t address) {
        std::vector<Bytes> out;
        for (const auto& e : fixture_->i2cLog(address))
            if (!e.read) out.push_back(e.bytes);
        return out;
    }

    // A frame of one row of `width` points, each `first` + its number, and
    // its one area, set up through the diagnostic commands `exec` sends.
    template <class Exec>
    void oneRowFrame(Exec& exec, uint16_t width, uint16_t first) {
        persona_->chip().activeX = width;
        persona_->chip().activeY = 1;
        persona_->setGeometry(width, width);
        persona_->setPoints([first](uint32_t, uint32_t point) { return uint16_t(first + point); });
        exec(qv_std_mcd_read_chip_info, {{qv_pid_device_number, Variant(int32_t(0))}});
        exec(qv_std_init);
        exec(qv_std_mcd_define_acq_format, {{qv_pid_ccd_num_areas, Variant(int32_t(1))},
                                            {qv_pid_acq_format, Variant(int32_t(0))}});
        exec(qv_std_mcd_define_area,
             {{qv_pid_ccd_area_number, Variant(int32_t(1))}, {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
              {qv_pid_ccd_area_y_origin, Variant(int32_t(1))}, {qv_pid_ccd_area_x_size, Variant(int32_t(width))},
              {qv_pid_ccd_area_y_size, Variant(int32_t(1))}, {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
              {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}});
    }

    ScriptedOperator operator_;
    uint16_t nextProduct_ = 700;
    std::unique_ptr<NoctanePersona> persona_;
    std::unique_ptr<NoctaneFixture> fixture_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::pair<int32_t, std::string>> completions_;
    std::vector<std::string> shown_;
};

// --- report and limit lines ---------------------------------------------------------

TEST_F(NoctaneDiagnosticsTest, MeasurementLinesWordTheVerdictByTheLimits) {
    auto& c = bench(Unit::preAmp);
    struct Case {
        double reading, lower, upper;
        const char* label;
        int32_t readingFormat, limitFormat;
        HRESULT result;
        const char* readingLine;
        const char* limitLine;
    } cases[] = {
        {2.4987, 2.435, 2.565, "NULL", 3, 3, S_OK,
         "Counts Convert to a Voltage of 2.499    - PASSED",
         "Expected Voltage: 2.500   Lower Limit: 2.435  Upper Limit: 2.565"},
        {2.435, 2.435, 2.565, "Edge", 3, 3, S_OK, "Edge 2.435    - PASSED", nullptr},
        {2.434, 2.435, 2.565, "Edge", 3, 3, E_FAIL, "Edge 2.434   +++ FAILED", nullptr},
        {4095.9, 0, 70000, "Hex", 120, 'X', S_OK, "Hex 0xfff    - PASSED",
         "Expected Voltage: 0x2   Lower Limit: 0  Upper Limit: 0x1170"},
        {-1, -2, 0, "Hex", 'x', 7, S_OK, "Hex 0xffff    - PASSED",
         "Expected Voltage: 2.500000   Lower Limit: -2.000000  Upper Limit: 0.000000"},
        {std::nan(""), -1, 1, "Nan", 1, 1, E_FAIL, nullptr, nullptr},
        // Past the range of a 64-bit count the low 16 bits still print.
        {std::ldexp(1.0, 64) + 4096.0, 0, std::ldexp(1.0, 70), "Hex", 'x', 'x', S_OK,
         "Hex 0x1000    - PASSED", "Expected Voltage: 0x2   Lower Limit: 0  Upper Limit: 0"},
    };
    for (const Case& k : cases) {
        clearLines();
        const double expected = 2.5;
        EXPECT_EQ(c.ReportMeasurement(k.reading, expected, k.lower, k.upper, k.label, "NULL", 1,
                                      k.readingFormat, k.limitFormat),
                  k.result)
            << k.label;
        const auto l = lines();
        ASSERT_EQ(l.size(), 3u);  // reading, limits, one blank line
        if (k.readingLine) {
            EXPECT_EQ(l[0], "  \t" + std::string(k.readingLine));
        }
        if (k.limitLine) {
            EXPECT_EQ(l[1], "  \t" + std::string(k.limitLine));
        }
        EXPECT_EQ(l[2], "  \t ");
    }
}

TEST_F(NoctaneDiagnosticsTest, AModalVerdictReportsTheInstructionLineByLine) {
    auto& c = bench(Unit::preAmp);
    operator_.queueVerdicts({kQVVerdictNone, kQVVerdictFailed});  // Redo first, then Failed
    EXPECT_EQ(c.AskOperatorPassFail("Board", "Ripple", "Look at the scope\nIs the ripple low?"),
              E_FAIL);
    EXPECT_EQ(operator_.questionCount(), 2u);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Ripple  \tLook at the scope",
                                                 "Ripple  \tIs the ripple low?  -  +++ Failed",
                                                 "Ripple  \t "}));
}

TEST_F(NoctaneDiagnosticsTest, AModelessVerdictEndsOnAnAnswerAClosedDialogOrAnAbort) {
    auto& c = bench(Unit::preAmp);
    operator_.queueVerdicts({kQVVerdictPassed});
    EXPECT_EQ(c.WaitForOperatorVerdict("B", "T", "Is the LED on?"), S_OK);
    operator_.queueVerdicts({-2});  // closed with its close box
    EXPECT_EQ(c.WaitForOperatorVerdict("B", "T", "Is the LED on?"), E_FAIL);

    // Nobody answers: the abort ends the wait as Failed.
    noteShownQuestions();
    HRESULT waited = S_OK;
    std::thread test([&] { waited = c.WaitForOperatorVerdict("B", "T", "POT1?"); });
    EXPECT_TRUE(awaitShown("POT1?"));
    c.Abort();
    test.join();
    EXPECT_EQ(waited, E_FAIL);
}

TEST_F(NoctaneDiagnosticsTest, AMissingFirmwareFileIsAskedForOnceAndCopiedWhole) {
    auto& c = bench(Unit::fixtureOnly);
    const std::string expected = CQVNoctane::DownloadFolder() + "PreAmp20KHzFixture.hex";
    EXPECT_EQ(c.LocateFirmwareFile(expected), E_FAIL);  // Cancel
    // The expected path is offered as the file's name.
    EXPECT_EQ(operator_.questions(), (std::vector<std::string>{"file: " + expected}));
    EXPECT_FALSE(std::filesystem::exists(expected));

    operator_.queueFiles({kestrola::os::cp1252ToUtf16((scratch_ / "missing.hex").string())});
    EXPECT_EQ(c.LocateFirmwareFile(expected), E_FAIL);  // the copy fails
    EXPECT_FALSE(std::filesystem::exists(expected));

    std::ofstream(scratch_ / "chosen.hex") << ":00000001FF\n";
    operator_.queueFiles({kestrola::os::cp1252ToUtf16((scratch_ / "chosen.hex").string())});
    EXPECT_EQ(c.LocateFirmwareFile(expected), S_OK);
    EXPECT_TRUE(std::filesystem::exists(expected));
    EXPECT_EQ(c.LocateFirmwareFile(expected), S_OK);  // present: no question
    EXPECT_EQ(operator_.questionCount(), 3u);
}

// The whole path is looked for and copied to, however long: a deep folder
// is no missing file, and a chosen file goes where the download opens it.
TEST_F(NoctaneDiagnosticsTest, AFirmwarePathBeyond255CharactersIsLookedForWhole) {
    auto& c = bench(Unit::fixtureOnly);
    std::filesystem::path folder = scratch_.path();
    while (folder.string().size() < 300) folder /= std::string(40, 'd');
    std::filesystem::create_directories(folder);
    const std::string present = (folder / "present.hex").string();
    std::ofstream(present) << ":00000001FF\n";
    EXPECT_EQ(c.LocateFirmwareFile(present), S_OK);
    EXPECT_EQ(operator_.questionCount(), 0u);
    std::ofstream(scratch_ / "chosen.hex") << ":00000001FF\n";
    operator_.queueFiles({kestrola::os::cp1252ToUtf16((scratch_ / "chosen.hex").string())});
    const std::string missing = (folder / "missing.hex").string();
    EXPECT_EQ(c.LocateFirmwareFile(missing), S_OK);
    EXPECT_TRUE(std::filesystem::exists(missing));
}

TEST_F(NoctaneDiagnosticsTest, TheHeadBoardQuestionAnswersTheCloseBoxWithNobodyThere) {
    operator_.queueAnswers({3, 7});
    EXPECT_EQ(CSelectHeadBoardDlg().DoModal(), CSelectHeadBoardDlg::kHamamatsuI2C);
    EXPECT_EQ(CSelectHeadBoardDlg().DoModal(), CSelectHeadBoardDlg::kHamamatsu);  // not a button
    EXPECT_EQ(CSelectHeadBoardDlg().DoModal(), CSelectHeadBoardDlg::kHamamatsu);  // skipped
    EXPECT_EQ(operator_.questions().back(), "dialog: QVHardware.SelectHeadBoardType");
    operator_.queueAnswers({315});
    EXPECT_EQ(QVAskCompactBoardType(106), 315);
    EXPECT_EQ(QVAskCompactBoardType(106), 106);
    EXPECT_EQ(QVAskOEMPowerSupply(321), 321);
}

TEST_F(NoctaneDiagnosticsTest, BoardRecordsConnectStatusAndACompletionWithNobodyListening) {
    auto& c = bench(Unit::preAmp);
    EXPECT_EQ(c.GetConnectStatus(), 2);  // never connected
    EXPECT_FALSE(c.IsOldConnect());
    CQVBoardDiagnostic board;
    board.SetBoardToken(7);
    std::u16string text = u"COMPACT CCD PS Board";
    board.SetBoardDescription(text);
    text.clear();  // the record keeps its own copy
    EXPECT_EQ(board.GetBoardToken(), 7);
    EXPECT_EQ(board.GetBoardDescription(), u"COMPACT CCD PS Board");
    // No client: the completion goes nowhere and nothing breaks.
    c.SetDiagnosticEventSink(nullptr);
    EXPECT_EQ(c.ReportTestResult(1, 1, 0), S_OK);
}

// --- converters, DACs and readouts --------------------------------------------------

TEST_F(NoctaneDiagnosticsTest, TheConverterIsAskedInItsOwnChannelOrder) {
    auto& c = bench(Unit::preAmp);
    c.SelectI2CMuxChannel(0x71, 0, 0);
    c.SelectI2CMuxChannel(0x74, 1, 0);
    const uint8_t expected[8] = {0x8C, 0xCC, 0x9C, 0xDC, 0xAC, 0xEC, 0xBC, 0xFC};
    for (int32_t channel = 0; channel < 8; ++channel) {
        fixture_->clearLog();
        double counts = 0;
        EXPECT_TRUE(c.ReadADS7828(0x49, channel, &counts, 1, false, 0));
        const auto writes = writesTo(0x49);
        ASSERT_EQ(writes.size(), 3u);  // count + 2 conversions
        EXPECT_EQ(writes[0], Bytes{expected[channel]});
    }
    // The mean leaves out one smallest and one largest of the count + 2
    // samples: with a count of 1 the middle one is the value.
    const struct {
        std::vector<uint16_t> words;
        int32_t count;
        double value;
    } trims[] = {
        {{0x300, 0x100, 0x200}, 1, 0x200},
        {{10, 50, 20, 30, 40}, 3, 30},
        {{5, 5, 5, 9}, 2, 5},  // a repeated smallest is left out once
        {{7, 7, 7}, 1, 7},
    };
    for (const auto& t : trims) {
        fixture_->queueAdcWords(0x49, 2, t.words);
        double counts = -1;
        EXPECT_TRUE(c.ReadADS7828(0x49, 2, &counts, t.count, false, 0));
        EXPECT_EQ(counts, t.value) << t.words.front();
    }
    fixture_->setAdcWord(0x49, 3, 0xF123);
    double counts = 0;
    EXPECT_FALSE(c.ReadADS7828(0x49, 3, &counts, 5, false, 0));
    EXPECT_EQ(counts, 0x123);
}

TEST_F(NoctaneDiagnosticsTest, DacWritesSendTheirBytesOrNothingWhenOutOfRange) {
    auto& c = bench(Unit::preAmp);
    c.SelectI2CMuxChannel(0x71, 0, 0);
    c.SelectI2CMuxChannel(0x74, 0, 0);
    fixture_->clearLog();
    EXPECT_TRUE(c.WriteDAC12(0x0C, 4095));
    EXPECT_FALSE(c.WriteDAC12(0x0C, 4096));
    EXPECT_TRUE(c.WriteDAC8(0x0D, 255));
    EXPECT_FALSE(c.WriteDAC8(0x0D, 256));
    EXPECT_EQ(writesTo(0x0C), (std::vector<Bytes>{{0x0F, 0xFF}}));
    EXPECT_EQ(writesTo(0x0D), (std::vector<Bytes>{{0x0F, 0xF0}}));

    int32_t counts = -1;
    EXPECT_TRUE(CQVNoctane::VoltsToCounts(4095, 12.542, 6.271, &counts));
    EXPECT_EQ(counts, 2047);
    EXPECT_FALSE(CQVNoctane::VoltsToCounts(4095, 12.542, -1, &counts));
    EXPECT_TRUE(CQVNoctane::VoltsToCounts(4095, 12.542, 0, &counts));
    EXPECT_EQ(counts, 0);
    // Voltages no DAC count stands for fail and leave the count as it was.
    for (double volts : {std::nan(""), HUGE_VAL, 1e12}) {
        counts = 7;
        EXPECT_FALSE(CQVNoctane::VoltsToCounts(4095, 12.542, volts, &counts)) << volts;
        EXPECT_EQ(counts, 7) << volts;
    }
    EXPECT_FALSE(CQVNoctane::VoltsToCounts(4095, std::nan(""), 1.0, &counts));

    c.SetReadoutCode112(5);
    c.SetReadoutCode178(0);
    EXPECT_EQ(fixture_->readout(112), 0.0f);
    EXPECT_EQ(fixture_->readout(178), 1.0f);
    c.SetReadoutCode112(2);
    c.SetReadoutCode178(3);
    EXPECT_EQ(fixture_->readout(112), 2.0f);
    EXPECT_EQ(fixture_->readout(178), 3.0f);
    // A value that is no number is outside the range as well.
    c.SetReadoutCode112(std::nanf(""));
    c.SetReadoutCode178(std::nanf(""));
    EXPECT_EQ(fixture_->readout(112), 0.0f);
    EXPECT_EQ(fixture_->readout(178), 1.0f);
    double v = 0;
    EXPECT_FALSE(c.ReadPowerSupplyChannel(8, &v, 1, false, 0));

    // A readout reply without its value is a failed read, never the value
    // of an earlier reply; a rejected request the same.
    c.SetReadoutValue(171, 3.0f);
    float value = -1;
    EXPECT_TRUE(c.GetReadoutValue(178, &value));
    EXPECT_EQ(value, 1.0f);
    fixture_->setShortReadouts(true);
    EXPECT_THROW(c.GetReadoutValue(178, &value), _com_error);
    fixture_->setShortReadouts(false);
    fixture_->rejectReadouts(true);
    EXPECT_THROW(c.GetReadoutValue(178, &value), _com_error);
}

// Each signal operation selects its fixture branch, reaches its DAC or its
// converter channel there and puts the bus back: the bus traffic in order,
// a multiplexer as "mux:control byte", a device written as "address:first
// byte", read as "address?" (repeats folded).
TEST_F(NoctaneDiagnosticsTest, EachSignalOperationTakesItsRouteAndRestoresTheBus) {
    auto& c = bench(Unit::both);
    const auto traffic = [&] {
        std::vector<std::string> out;
        char text[16];
        for (const auto& e : fixture_->i2cLog()) {
            if (e.read)
                std::snprintf(text, sizeof text, "%02X?", e.address);
            else
                std::snprintf(text, sizeof text, "%02X:%X", e.address, e.bytes.empty() ? 0 : e.bytes[0]);
            if (out.empty() || out.back() != text) out.push_back(text);
        }
        return out;
    };
    using Steps = std::vector<std::string>;
    double v = 0;
    const struct Case {
        const char* name;
        std::function<void()> run;
        Steps route;
        Steps access;
        Steps after = {"71:4", "74:7"};  // the restore state
    } cases[] = {
        {"SetPreAmpDac1", [&] { c.SetPreAmpDac1(4095, 0); }, {"71:4", "74:4"}, {"0C:F"}},
        {"SetPreAmpDac2", [&] { c.SetPreAmpDac2(4095, 0); }, {"71:4", "74:4"}, {"0D:F"}},
        {"SetTwentyKHzDac1", [&] { c.SetTwentyKHzDac1(4095, 0); }, {"71:4", "76:4", "74:4"}, {"0E:F"}},
        {"SetTwentyKHzDac2", [&] { c.SetTwentyKHzDac2(4095, 0); }, {"71:4", "74:4"}, {"0F:F"}},
        {"SetAuxDac", [&] { c.SetAuxDac(4095, 0); }, {"71:4", "74:5"}, {"0F:F"}},
        {"SetAuxDacNoWait", [&] { c.SetAuxDacNoWait(4095); }, {"71:4", "74:5"}, {"0F:F"}},
        {"ReadPreAmpDac1Counts", [&] { c.ReadPreAmpDac1Counts(&v, 1, false, 0); }, {"71:4", "74:5"},
         {"4A:8C", "4A?", "4A:8C", "4A?", "4A:8C", "4A?"}},
        {"ReadPreAmpTestSignalCounts", [&] { c.ReadPreAmpTestSignalCounts(&v, 1, false, 0); },
         {"71:4", "76:4", "74:5"}, {"4A:9C", "4A?", "4A:9C", "4A?", "4A:9C", "4A?"}},
        {"ReadTwentyKHzDac1", [&] { c.ReadTwentyKHzDac1(&v, 1, false, 0); }, {"71:4", "76:4", "74:5"},
         {"4A:DC", "4A?", "4A:DC", "4A?", "4A:DC", "4A?"}},
        {"ReadTwentyKHzTestSignal", [&] { c.ReadTwentyKHzTestSignal(&v, 1, false, 0); },
         {"71:4", "76:4", "74:5"}, {"4A:EC", "4A?", "4A:EC", "4A?", "4A:EC", "4A?"}},
        {"ReadAuxTestSignal", [&] { c.ReadAuxTestSignal(&v, 1, false, 0); }, {"71:4", "76:4", "74:5"},
         {"4A:FC", "4A?", "4A:FC", "4A?", "4A:FC", "4A?"}},
        {"ReadAuxTestSignalQuick", [&] { c.ReadAuxTestSignalQuick(&v, 1); }, {"71:4", "74:5"},
         {"4A:FC", "4A?", "4A:FC", "4A?", "4A:FC", "4A?"}},
        // These leave their route for the next operation to override.
        {"ReadCCDVoltageChannelA", [&] { c.ReadCCDVoltageChannelA(1, &v, 1, false, 0); },
         {"71:4", "74:7", "76:6"}, {"49:CC", "49?", "49:CC", "49?", "49:CC", "49?"}, {}},
        {"ReadCCDVoltageChannelB", [&] { c.ReadCCDVoltageChannelB(2, &v, 1, false, 0); },
         {"71:4", "74:7", "76:7"}, {"4A:9C", "4A?", "4A:9C", "4A?", "4A:9C", "4A?"}, {}},
        {"SetFanSpeedDac", [&] { c.SetFanSpeedDac(255); }, {"71:4", "76:4", "74:7"}, {"0C:F"}, {}},
        // The CCD fixture's branch behind 0x70: 0x70 is released after it.
        {"SetCCDFixtureDac1", [&] { c.SetCCDFixtureDac1(4095, 0); }, {"71:4", "74:7", "70:5"},
         {"0C:F"}, {"70:0"}},
        {"SetCCDFixtureDac2", [&] { c.SetCCDFixtureDac2(4095, 0); }, {"71:4", "74:7", "70:4"},
         {"0D:F"}, {"70:0"}},
        {"SetCCDFixtureTestSignal", [&] { c.SetCCDFixtureTestSignal(12.542, 0); },
         {"71:4", "74:7", "70:5"}, {"0C:F"}, {"70:0"}},
        {"ReadCCDFixtureDac1Counts", [&] { c.ReadCCDFixtureDac1Counts(&v, 1, false, 0); },
         {"71:4", "74:7", "70:5"}, {"4A:8C", "4A?", "4A:8C", "4A?", "4A:8C", "4A?"}, {"70:0"}},
        {"ReadCCDFixtureDac2Counts", [&] { c.ReadCCDFixtureDac2Counts(&v, 1, false, 0); },
         {"71:4", "74:7", "70:5"}, {"4A:CC", "4A?", "4A:CC", "4A?", "4A:CC", "4A?"}, {"70:0"}},
        {"ReadCCDFixtureTestSignal", [&] { c.ReadCCDFixtureTestSignal(&v, 1, false, 0); },
         {"71:4", "74:7", "70:5"}, {"4A:9C", "4A?", "4A:9C", "4A?", "4A:9C", "4A?"}, {"70:0"}},
        {"ReadLaserPowerVoltage", [&] { c.ReadLaserPowerVoltage(&v, 1, false, 0); },
         {"71:4", "74:7", "70:5"}, {"4A:DC", "4A?", "4A:DC", "4A?", "4A:DC", "4A?"}, {"70:0"}},
        {"ReadBatteryTestVoltage", [&] { c.ReadBatteryTestVoltage(&v, 1, false, 0); },
         {"71:4", "74:7", "70:5"}, {"4A:AC", "4A?", "4A:AC", "4A?", "4A:AC", "4A?"}, {"70:0"}},
        {"ReadExtI2CDacVoltage", [&] { c.ReadExtI2CDacVoltage(&v, 1, false, 0); },
         {"71:4", "74:7", "70:5"}, {"4A:EC", "4A?", "4A:EC", "4A?", "4A:EC", "4A?"}, {"70:0"}},
        {"ReadTranslatorRegulator", [&] { c.ReadTranslatorRegulator(&v, 1, false, 0); },
         {"71:4", "74:7", "70:5"}, {"4A:BC", "4A?", "4A:BC", "4A?", "4A:BC", "4A?"}, {"70:0"}},
    };
    fixture_->setTranslatorFitted(true);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.SelectI2CMuxChannel(0x76, -1, 0);
        fixture_->clearLog();
        k.run();
        Steps expected = k.route;
        expected.insert(expected.end(), k.access.begin(), k.access.end());
        expected.insert(expected.end(), k.after.begin(), k.after.end());
        EXPECT_EQ(traffic(), expected);
    }
}

// The fixture's expanders: the CCD fixture's 0x20 behind 0x70/1, reached
// with 5 ms selections and 0x70 released after, its bits 1-2 and 5 set and
// cleared by the flag; the 0x21 bits 0 and 3 cleared for "on". Each keeps
// the other bits of both bytes.
TEST_F(NoctaneDiagnosticsTest, TheFixtureExpandersChangeOnlyTheirOwnBits) {
    auto& c = bench(Unit::both);
    fixture_->setTranslatorFitted(true);
    ASSERT_TRUE(c.WriteCCDFixtureExpander(0x5A, 0x99, 0));
    EXPECT_EQ(fixture_->expander(0x20), (std::array<uint8_t, 2>{0x5A, 0x99}));
    EXPECT_EQ(fixture_->muxControl(0x70), 0);
    uint8_t first = 0, second = 0;
    fixture_->clearLog();
    ASSERT_TRUE(c.ReadCCDFixtureExpander(&first, &second));
    EXPECT_EQ(first, 0x5A);
    EXPECT_EQ(second, 0x99);
    std::vector<std::string> route;
    for (const auto& e : fixture_->i2cLog()) {
        char text[16];
        std::snprintf(text, sizeof text, e.read ? "%02X?" : "%02X:%X", e.address,
                      e.bytes.empty() ? 0 : e.bytes[0]);
        route.push_back(text);
    }
    EXPECT_EQ(route, (std::vector<std::string>{"71:4", "70:5", "74:7", "20?", "70:0"}));
    const struct {
        const char* what;
        std::function<void()> run;
        uint8_t second;
    } cases[] = {
        {"bits 1-2 cleared", [&] { c.SetCCDFixtureExpanderBits12(1); }, 0x99},
        {"bits 1-2 set", [&] { c.SetCCDFixtureExpanderBits12(0); }, 0x9F},
        {"bits 1-2 cleared again", [&] { c.SetCCDFixtureExpanderBits12(1); }, 0x99},
        {"bit 5 set", [&] { c.SetCCDFixtureExpanderBit5(1); }, 0xB9},
        {"bit 5 cleared", [&] { c.SetCCDFixtureExpanderBit5(0); }, 0x99},
        {"bit 5 cleared by another flag", [&] { c.SetCCDFixtureExpanderBit5(2); }, 0x99},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        k.run();
        EXPECT_EQ(fixture_->expander(0x20), (std::array<uint8_t, 2>{0x5A, k.second}));
        EXPECT_EQ(fixture_->muxControl(0x70), 0);
    }
    ASSERT_TRUE(c.WriteFixtureI2C(0x21, 0x3C, 0xF6, 0));
    ASSERT_TRUE(c.SetExpander21Bits(true));
    EXPECT_EQ(fixture_->expander(0x21), (std::array<uint8_t, 2>{0x3C, 0xF6}));
    ASSERT_TRUE(c.SetExpander21Bits(false));
    EXPECT_EQ(fixture_->expander(0x21), (std::array<uint8_t, 2>{0x3C, 0xFF}));
    ASSERT_TRUE(c.SetExpander21Bits(true));
    EXPECT_EQ(fixture_->expander(0x21), (std::array<uint8_t, 2>{0x3C, 0xF6}));
}

// Each two-byte access takes its own branch with its own selection waits:
// the fixture's (0x71/0, 0x74/1), the CCD board's (0x71/0, 0x70/1, 0x74/3,
// then 0x70 released) and the power-supply board's (0x71/0, 0x74 released);
// a write then sleeps the wait it was given.
TEST_F(NoctaneDiagnosticsTest, EachTwoByteAccessTakesItsBranchWithItsWaits) {
    auto& c = bench(Unit::powerSupply, "Compact CCD PS Fixture");
    fixture_->setTranslatorFitted(true);
    uint8_t first = 0, second = 0;
    const struct {
        const char* what;
        std::function<bool()> run;
        std::vector<std::string> route;
        int64_t ms;
    } cases[] = {
        {"fixture read", [&] { return c.ReadFixtureI2C(0x21, &first, &second); }, {"71:4", "74:5", "21?"}, 10},
        {"fixture write", [&] { return c.WriteFixtureI2C(0x21, 0xFF, 0xFF, 150); },
         {"71:4", "74:5", "21:FF"}, 50 + 150},
        {"CCD board read", [&] { return c.ReadCCDBoardI2C(0x20, &first, &second); },
         {"71:4", "70:5", "74:7", "20?", "70:0"}, 20},
        {"CCD board write", [&] { return c.WriteCCDBoardI2C(0x20, 0x5A, 0x99, 150); },
         {"71:4", "70:5", "74:7", "20:5A", "70:0"}, 20 + 150},
        {"power-supply read", [&] { return c.ReadPowerSupplyI2C(0x20, &first, &second); },
         {"71:4", "74:0", "20?"}, 10},
        {"power-supply write", [&] { return c.WritePowerSupplyI2C(0x20, 0xF0, 0x0F, 150); },
         {"71:4", "74:0", "20:F0"}, 10 + 150},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fixture_->clearLog();
        const auto before = clock_.elapsed();
        EXPECT_TRUE(k.run());
        EXPECT_EQ((clock_.elapsed() - before).count(), k.ms);
        std::vector<std::string> route;
        for (const auto& e : fixture_->i2cLog()) {
            char text[16];
            std::snprintf(text, sizeof text, e.read ? "%02X?" : "%02X:%X", e.address,
                          e.bytes.empty() ? 0 : e.bytes[0]);
            route.push_back(text);
        }
        EXPECT_EQ(route, k.route);
    }
    // Each write reached its own device.
    EXPECT_EQ(fixture_->expander(0x20), (std::array<uint8_t, 2>{0x5A, 0x99}));
    EXPECT_EQ(fixture_->supplyExpander(), (std::array<uint8_t, 2>{0xF0, 0x0F}));
}

// Each reader turns the converter's counts into volts by its own row's
// scale; the AUX input is shifted from 0-2.5 V to -2.5-+2.5 V.
TEST_F(NoctaneDiagnosticsTest, EachReaderScalesItsCountsByItsOwnRow) {
    auto& c = bench(Unit::both);
    fixture_->setTranslatorFitted(true);
    using Reader = bool (CQVNoctane::*)(double*, int32_t, bool, double);
    const struct {
        const char* name;
        Reader read;
        int32_t channel;
        double perCount;
        double offset;
    } cases[] = {
        {"ReadPreAmpDac1Counts", &CQVNoctane::ReadPreAmpDac1Counts, 0, 1, 0},
        {"ReadPreAmpDac2Counts", &CQVNoctane::ReadPreAmpDac2Counts, 1, 1, 0},
        {"ReadPreAmpTestSignalCounts", &CQVNoctane::ReadPreAmpTestSignalCounts, 2, 1, 0},
        {"ReadTwentyKHzDac1", &CQVNoctane::ReadTwentyKHzDac1, 3, 0.001221, 0},
        {"ReadTwentyKHzDac2Counts", &CQVNoctane::ReadTwentyKHzDac2Counts, 4, 1, 0},
        {"ReadTwentyKHzTestSignal", &CQVNoctane::ReadTwentyKHzTestSignal, 5, 0.002981, 0},
        {"ReadAuxTestSignal", &CQVNoctane::ReadAuxTestSignal, 7, 0.00061035 * 2, -2.5},
        {"ReadCCDFixtureDac1Counts", &CQVNoctane::ReadCCDFixtureDac1Counts, 0, 1, 0},
        {"ReadCCDFixtureDac2Counts", &CQVNoctane::ReadCCDFixtureDac2Counts, 1, 1, 0},
        {"ReadCCDFixtureTestSignal", &CQVNoctane::ReadCCDFixtureTestSignal, 2, 0.003062, 0},
        {"ReadLaserPowerVoltage", &CQVNoctane::ReadLaserPowerVoltage, 3, 0.001221, 0},
        {"ReadBatteryTestVoltage", &CQVNoctane::ReadBatteryTestVoltage, 4, 0.001221, 0},
        {"ReadExtI2CDacVoltage", &CQVNoctane::ReadExtI2CDacVoltage, 5, 0.000807, 0},
        {"ReadTranslatorRegulator", &CQVNoctane::ReadTranslatorRegulator, 6, 0.00061, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c.SelectI2CMuxChannel(0x76, -1, 0);  // as the route test: 0x76 stays as left
        const uint16_t word = static_cast<uint16_t>(1000 + 37 * k.channel);
        fixture_->setAdcWord(0x4A, k.channel, word);
        double v = -99;
        EXPECT_TRUE((c.*k.read)(&v, 3, false, 0));
        EXPECT_NEAR(v, word * k.perCount + k.offset, 1e-9);
    }
    double v = -99;
    fixture_->setAdcWord(0x4A, 7, 2048);
    EXPECT_TRUE(c.ReadAuxTestSignalQuick(&v, 3));
    EXPECT_NEAR(v, (2048 * 0.00061035 - 1.25) * 2, 1e-9);
}

// The translator's rails 0-2 carry the load ground, read on channel 3 and
// scaled by the rail's own scale; its size comes off the reading. The other
// channels read as they are. The converter is 0x48 with 0x74 released.
TEST_F(NoctaneDiagnosticsTest, ThePowerSupplyRailsReadWithTheLoadGroundTakenOff) {
    auto& c = bench(Unit::powerSupply, "Compact CCD Fixture");
    c.SelectI2CMuxChannel(0x71, 0, 0);
    c.SelectI2CMuxChannel(0x74, -1, 0);
    const uint8_t on[2] = {0xFE, 0xFF};
    ASSERT_TRUE(c.I2CWriteTwoBytes(0x20, on));
    fixture_->setAdcWord(0x48, 0, 1000);
    fixture_->setAdcWord(0x48, 2, 2000);
    fixture_->setAdcWord(0x48, 3, 40);
    fixture_->setAdcWord(0x48, 4, 3000);
    const struct {
        int32_t channel;
        double volts;
    } cases[] = {{0, 0.001528 * 1000 - 0.001528 * 40},
                 {2, -0.005513 * 2000 - 0.005513 * 40},
                 {3, 0.00061035 * 40},
                 {4, 0.007355 * 3000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.channel);
        fixture_->clearLog();
        double volts = 0;
        EXPECT_TRUE(c.ReadPowerSupplyChannel(k.channel, &volts, 1, false, 0));
        EXPECT_NEAR(volts, k.volts, 1e-9);
        // The ground is read first, and only for the rails that carry it.
        size_t grounds = 0;
        for (const auto& e : fixture_->i2cLog(0x48))
            if (!e.read && e.bytes == Bytes{0xDC}) ++grounds;
        EXPECT_EQ(grounds, k.channel <= 2 || k.channel == 3 ? 3u : 0u);
    }
}

// Switching on drives the supplies of the board the fixture carries: the
// pre-amp board's (and its two readouts), or every other board's.
TEST_F(NoctaneDiagnosticsTest, SwitchingTheFixtureOnDrivesTheSuppliesOfTheBoardItCarries) {
    struct Case {
        Unit unit;
        int32_t boardId;
        uint8_t expander21;
        std::vector<std::pair<uint16_t, float>> readouts;
    } cases[] = {{Unit::preAmp, 0x40, 0xC1, {{157, -1.0f}, {178, 1.0f}}},
                 {Unit::twentyKHz, 0x80, 0xE0, {}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.boardId);
        auto& c = bench(k.unit);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
        ASSERT_EQ(c.BoardId(), k.boardId);
        fixture_->clearLog();
        ASSERT_EQ(c.SetFixturePower(1), 1);
        EXPECT_EQ(fixture_->expander(0x21), (std::array<uint8_t, 2>{k.expander21, 0xFF}));
        EXPECT_EQ(fixture_->expander(0x22), (std::array<uint8_t, 2>{0x00, 0xFE}));
        std::vector<std::pair<uint16_t, float>> readouts;
        for (const auto& setting : fixture_->readoutsSet())
            if (setting.first == 157 || setting.first == 178) readouts.push_back(setting);
        EXPECT_EQ(readouts, k.readouts);
        EXPECT_EQ(fixture_->muxControl(0x71), 4);
        EXPECT_EQ(fixture_->muxControl(0x74), 7);
        c.SetFixturePower(0);
    }
}

TEST_F(NoctaneDiagnosticsTest, SwitchingTheFixtureOffFollowsItsSequenceAndRestoresTheBus) {
    auto& c = bench(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    ASSERT_EQ(c.BoardId(), 0x40);
    ASSERT_EQ(c.SetFixturePower(1), 1);
    EXPECT_EQ(fixture_->expander(0x21)[0], 0xC1);
    EXPECT_EQ(fixture_->expander(0x22), (std::array<uint8_t, 2>{0x00, 0xFE}));
    EXPECT_EQ(fixture_->readout(157), -1.0f);
    EXPECT_TRUE(fixture_->suppliesOn());

    fixture_->clearLog();
    const auto before = clock_.elapsed();
    ASSERT_EQ(c.SetFixturePower(0), 1);
    std::vector<std::pair<uint8_t, Bytes>> switches;
    for (const auto& e : fixture_->i2cLog())
        if (!e.read && (e.address == 0x21 || e.address == 0x22)) switches.emplace_back(e.address, e.bytes);
    // The first write to 0x21 is the bit set of 0x21 (read-modify-write).
    ASSERT_GE(switches.size(), 6u);
    EXPECT_EQ(std::vector(switches.end() - 5, switches.end()),
              (std::vector<std::pair<uint8_t, Bytes>>{{0x22, {0xFF, 0xFF}},
                                                     {0x21, {0xFF, 0xFF}},
                                                     {0x21, {0xFF, 0xFF}},
                                                     {0x21, {0xFF, 0x3F}},
                                                     {0x21, {0xFF, 0xFF}}}));
    EXPECT_GE(clock_.elapsed() - before, std::chrono::milliseconds(2000 + 5 * 150));
    EXPECT_EQ(fixture_->muxControl(0x71), 4);
    EXPECT_EQ(fixture_->muxControl(0x74), 7);
    EXPECT_FALSE(fixture_->suppliesOn());

    // Any other mode parks the DACs (the AUX DAC at mid-scale), switches
    // neither supply expander and leaves the bus in its restore state.
    c.SelectI2CMuxChannel(0x74, 0, 0);
    fixture_->clearLog();
    EXPECT_EQ(c.SetFixturePower(2), 0);
    EXPECT_TRUE(writesTo(0x22).empty());
    ASSERT_EQ(writesTo(0x21).size(), 1u) << "only the bit set of 0x21";
    EXPECT_EQ(writesTo(0x21)[0][1] & 0x09, 0x09);
    for (uint8_t dac : {0x0C, 0x0D, 0x0E}) EXPECT_EQ(writesTo(dac), (std::vector<Bytes>{{0, 0}}));
    EXPECT_EQ(writesTo(0x0F), (std::vector<Bytes>{{0x08, 0x00}, {0, 0}}));  // AUX, then 20 kHz DAC 2
    EXPECT_EQ(fixture_->dac(1, 0x0F), 2048);
    EXPECT_EQ(fixture_->muxControl(0x71), 4);
    EXPECT_EQ(fixture_->muxControl(0x74), 7);
}

// --- board list and dispatcher ------------------------------------------------------

TEST_F(NoctaneDiagnosticsTest, TheBoardListFollowsTheIdLatch) {
    struct Case {
        Unit unit;
        int32_t token;
        const char16_t* board;
        std::vector<int32_t> tests;
    } cases[] = {
        {Unit::preAmp, 1, u"Noctane Pre Amp Board", {27, 41, 42, 43}},
        {Unit::twentyKHz, 0, u"Noctane 20 KHz DCS Board", {28, 30, 32, 34, 36, 37, 38, 39}},
        {Unit::both, 4, nullptr, {}},
        {Unit::fixtureOnly, 2, u"Noctane PreAmp 20KHz Fixture Diagnostics", {2, 3, 6, 11, 23, 25, 26}},
    };
    for (const Case& k : cases) {
        auto& c = bench(k.unit);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        int32_t token = -9;
        kestrola::com::BSTR text = nullptr;
        ASSERT_EQ(c.GetFirstBoard(&token, &text), S_OK);
        EXPECT_EQ(token, k.token);
        if (k.board) {
            EXPECT_EQ(std::u16string(text), k.board);
        }
        kestrola::com::SysFreeString(text);
        std::vector<int32_t> tests;
        int32_t test = 0;
        kestrola::com::BSTR description = nullptr;
        for (HRESULT hr = c.GetFirstTest(token, &test, &description); SUCCEEDED(hr) && test != -1;
             hr = c.GetNextTest(token, &test, &description)) {
            tests.push_back(test);
            kestrola::com::SysFreeString(description);
            description = nullptr;
        }
        kestrola::com::SysFreeString(description);
        std::sort(tests.begin(), tests.end());
        EXPECT_EQ(tests, k.tests);
        controller_.reset();
    }
}

// A fixture that stops answering lists no board, though the list it gave
// before is kept for when it answers again.
TEST_F(NoctaneDiagnosticsTest, ASilentFixtureOffersNoFirstBoard) {
    auto& c = bench(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    int32_t token = -9;
    kestrola::com::BSTR text = nullptr;
    ASSERT_EQ(c.GetFirstBoard(&token, &text), S_OK);
    kestrola::com::SysFreeString(text);
    fixture_->setSilent(0x21, true);
    text = nullptr;
    EXPECT_EQ(c.GetFirstBoard(&token, &text), E_FAIL);
    kestrola::com::SysFreeString(text);
    fixture_->setSilent(0x21, false);
    text = nullptr;
    ASSERT_EQ(c.GetFirstBoard(&token, &text), S_OK);
    EXPECT_EQ(token, 1);
    kestrola::com::SysFreeString(text);
}

// The compact family's ID latch going silent keeps the list it gave before,
// as the pre-amp family's does.
TEST_F(NoctaneDiagnosticsTest, ASilentCompactLatchKeepsTheMainBoardFixturesList) {
    auto& c = bench(Unit::fixtureOnly, "Compact CCD Fixture");
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    const auto listed = [&c] {
        int32_t token = -9;
        kestrola::com::BSTR text = nullptr;
        c.GetFirstBoard(&token, &text);
        const std::u16string board = text ? std::u16string(text) : u"";
        kestrola::com::SysFreeString(text);
        return std::pair{token, board};
    };
    ASSERT_EQ(listed(), (std::pair<int32_t, std::u16string>{9, u"USB Compact CCD Main Board Fixture Diagnostics"}));
    fixture_->setSilent(0x21, true);
    c.InitializeDiagnostics(&ok);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // Still silent: the board's tests are there to be listed.
    int32_t test = -1;
    kestrola::com::BSTR description = nullptr;
    EXPECT_EQ(c.GetFirstTest(9, &test, &description), S_OK);
    EXPECT_EQ(test, 2);
    kestrola::com::SysFreeString(description);
    fixture_->setSilent(0x21, false);
    EXPECT_EQ(listed(), (std::pair<int32_t, std::u16string>{9, u"USB Compact CCD Main Board Fixture Diagnostics"}));
}

// The controller whose board record is watched: the worker reads the list
// when it takes a test, so the list is made anew only under the lock.
class WatchedListNoctane final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    ~WatchedListNoctane() override { m_Boards.clear(); }  // while the lock is still there
    void WatchTheBoardRecord(int32_t token) {
        std::mutex* lock = LockDiagnostics().mutex();
        auto watched = std::make_unique<LockWatchedRecord>(lock, &deletes, &unlockedDeletes);
        const CQVBoardDiagnostic& record = *m_Boards.at(token);
        watched->SetBoardToken(record.GetBoardToken());
        watched->SetBoardDescription(record.GetBoardDescription());
        m_Boards[token] = std::move(watched);
    }
    std::atomic<int> deletes{0}, unlockedDeletes{0};
};

TEST_F(NoctaneDiagnosticsTest, TheBoardListIsMadeAnewUnderTheDiagnosticsLock) {
    auto& c = bench<WatchedListNoctane>(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    c.WatchTheBoardRecord(1);
    int32_t token = -9;
    kestrola::com::BSTR text = nullptr;
    ASSERT_EQ(c.GetFirstBoard(&token, &text), S_OK);
    kestrola::com::SysFreeString(text);
    EXPECT_EQ(token, 1);
    EXPECT_EQ(c.deletes.load(), 1);
    EXPECT_EQ(c.unlockedDeletes.load(), 0);
}

// A controller whose test operations answer the result codes asked for
// (test numbers 1003 to 1006), the others its own.
class ScriptedCodesNoctane final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    HRESULT RunTestOperation(int32_t test) override {
        return test >= 1003 && test <= 1006 ? test : CQVNoctane::RunTestOperation(test);
    }
};

// The result of a test is reported by its code: 0 passes with status 1,
// 1004 and 1005 pass with their own status, 1003 and 1006 fail with theirs,
// and a test number the table does not list fails with status 0.
TEST_F(NoctaneDiagnosticsTest, ResultCodesArePassedOrFailedWithTheirStatus) {
    auto& c = bench<ScriptedCodesNoctane>(Unit::fixtureOnly, "USB Noctane Test Board");
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    struct Case {
        int32_t test;
        HRESULT returned;
        int32_t status;
        const char* verdict;
    } const cases[] = {{33, S_OK, 1, "Passed"},       {7, E_FAIL, 0, "Failed"},
                       {1004, S_OK, 1004, "Passed"},  {1005, S_OK, 1005, "Passed"},
                       {1003, E_FAIL, 1003, "Failed"}, {1006, E_FAIL, 1006, "Failed"}};
    size_t seen = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.test);
        EXPECT_EQ(c.RunTest(3, k.test), k.returned);
        const auto done = completions(++seen);
        ASSERT_EQ(done.size(), seen);
        EXPECT_EQ(done.back().first, k.status);
        EXPECT_EQ(done.back().second.rfind(k.verdict, 0), 0u) << done.back().second;
    }
}

TEST_F(NoctaneDiagnosticsTest, TheHealthyPreAmpPassesItsPowerOnTest) {
    bench(Unit::preAmp);
    start({{1, 27}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
    EXPECT_EQ(done[0].second.rfind("Passed", 0), 0u) << done[0].second;
    EXPECT_TRUE(anyLine("[Noctane Pre Amp Board:Pre Amp Power On Test]"));
    EXPECT_TRUE(anyLine(CQVNoctane::kDiagnosticsVersion));
    EXPECT_FALSE(anyLine("  +++ FAILED"));
    EXPECT_TRUE(anyLine("Counts Convert to a Voltage of 2.49870    - PASSED"));
    // Off at the end, on the test clock: the duration counts its waits.
    EXPECT_EQ(fixture_->expander(0x21), (std::array<uint8_t, 2>{0xFF, 0xFF}));
    EXPECT_EQ(fixture_->expander(0x22), (std::array<uint8_t, 2>{0xFF, 0xFF}));
    EXPECT_NE(done[0].second.find("DURATION={TIME(Sec):"), std::string::npos);
    EXPECT_EQ(done[0].second.find("TIME(Sec):0}"), std::string::npos);
}

// Each power-on test measures its own supply rows in table order, the
// pre-amp one after its reference checks when asked; the first argument
// decides whether the fixture goes off at the end, and an over-current
// ends the rows at the supply that drew it.
TEST_F(NoctaneDiagnosticsTest, ThePowerOnTestsMeasureTheirOwnSupplyRowsAndAnOverCurrentEndsTheRest) {
    auto& c = bench(Unit::preAmp);
    const std::vector<std::string> named = {"2.5 V Reference",
                                            "Pre Amp RO +/-15V",
                                            "Pre Amp RO +/-15V - DAC Reference Off",
                                            "+5 VDC On/Off Control For The 20 KHz Board Only",
                                            "+24 VDC On/Off Control",
                                            "+3.3 VDC On/Off Control",
                                            "+15 VDC On/Off Control",
                                            "-15 VDC On/Off Control",
                                            "+5 VDC On/Off Control For The Pre Amp Board Only"};
    // The named rows reported, in order ("<heading>  \t<text>").
    const auto rows = [&](const std::string& title) {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            for (const std::string& n : named)
                if (l == title + "  \t" + n) out.push_back(n);
        return out;
    };
    const std::vector<std::string> preAmpSupplies = {"+24 VDC On/Off Control", "+3.3 VDC On/Off Control",
                                                     "+15 VDC On/Off Control", "-15 VDC On/Off Control",
                                                     "+5 VDC On/Off Control For The Pre Amp Board Only"};
    std::vector<std::string> expected = {"2.5 V Reference", "Pre Amp RO +/-15V",
                                         "Pre Amp RO +/-15V - DAC Reference Off", "2.5 V Reference",
                                         "Pre Amp RO +/-15V"};
    expected.insert(expected.end(), preAmpSupplies.begin(), preAmpSupplies.end());
    clearLines();
    EXPECT_EQ(c.PreAmpPowerOn(1, 1), S_OK);
    EXPECT_EQ(rows("Pre-Amp Power On"), expected);
    EXPECT_FALSE(fixture_->suppliesOn());
    // The readouts' limits with three decimals, the supplies' with five.
    EXPECT_EQ(count("Expected Voltage: 2.500   Lower Limit: 2.435  Upper Limit: 2.565"), 2u);
    EXPECT_EQ(count("Expected Voltage: 23.000   Lower Limit: 22.000  Upper Limit: 25.000"), 1u);
    EXPECT_EQ(count("Expected Voltage: 25.24500   Lower Limit: 24.24000  Upper Limit: 26.25000"), 1u);
    EXPECT_EQ(count("Expected Current: 0.07750   Lower Limit: 0.06500  Upper Limit: 0.09000"), 1u);
    clearLines();
    EXPECT_EQ(c.PreAmpPowerOn(0, 0), S_OK);
    EXPECT_EQ(rows("Pre-Amp Power On"), preAmpSupplies) << "no reference checks";
    EXPECT_TRUE(fixture_->suppliesOn());

    clearLines();
    c.TwentyKHzPowerOn(1);  // a pre-amp board on the bench: its own limits fail
    EXPECT_EQ(count("Expected Voltage: 25.255   Lower Limit: 24.250  Upper Limit: 26.260"), 1u);
    EXPECT_EQ(count("Expected Current: 0.085   Lower Limit: 0.070  Upper Limit: 0.100"), 1u);
    EXPECT_EQ(rows("20KHz Power On"),
              (std::vector<std::string>{"+5 VDC On/Off Control For The 20 KHz Board Only", "+24 VDC On/Off Control",
                                        "+3.3 VDC On/Off Control", "+15 VDC On/Off Control",
                                        "-15 VDC On/Off Control"}));
    EXPECT_FALSE(fixture_->suppliesOn());

    fixture_->setSupplyCurrent(1, 0.3);  // +15 V
    clearLines();
    EXPECT_EQ(c.PreAmpPowerOn(0, 0), E_ABORT);
    EXPECT_EQ(rows("Pre-Amp Power On"),
              (std::vector<std::string>{"+24 VDC On/Off Control", "+3.3 VDC On/Off Control",
                                        "+15 VDC On/Off Control"}));
    clearLines();
    EXPECT_EQ(c.TwentyKHzPowerOn(1), E_ABORT);
    EXPECT_EQ(rows("20KHz Power On"),
              (std::vector<std::string>{"+5 VDC On/Off Control For The 20 KHz Board Only", "+24 VDC On/Off Control",
                                        "+3.3 VDC On/Off Control", "+15 VDC On/Off Control"}));
    EXPECT_FALSE(fixture_->suppliesOn());
}

TEST_F(NoctaneDiagnosticsTest, TheHealthyTwentyKHzBoardPassesItsBuiltInAndExternalI2CTests) {
    bench(Unit::twentyKHz);
    operator_.queueVerdicts({kQVVerdictPassed});  // POT1 trimmed
    start({{0, 28}, {0, 30}, {0, 32}, {0, 34}, {0, 36}, {0, 37}, {0, 38}, {0, 39}});
    const auto done = completions(8);
    ASSERT_EQ(done.size(), 8u);
    for (const auto& d : done) EXPECT_EQ(d.first, 1) << d.second;
    for (const auto& l : lines())
        if (l.find("FAILED") != std::string::npos) ADD_FAILURE() << l;
    EXPECT_TRUE(anyLine("[Noctane 20 KHz DCS Board:20KHz Power On Test]"));
    EXPECT_TRUE(anyLine("Measured Gain:  -1.00"));
    // The integrator test's title line once, its input check under it.
    EXPECT_EQ(count("Integrator DCGainTests  \tIntegrator DCGainTests"), 1u);
    EXPECT_TRUE(anyLine("[Noctane 20 KHz DCS Board:20KHz External I2C Test]"));
    EXPECT_TRUE(anyLine("RO_2_5VR"));
    EXPECT_TRUE(anyLine("Hot Side Temperature"));
    EXPECT_FALSE(anyLine("  +++ FAILED"));
    EXPECT_FALSE(fixture_->suppliesOn());
    // The latch: the default FDFCH word as sent, DC_GAIN_EN made active, then
    // AUX_TEST_SIG_EN and bit 2 cleared for the measurements.
    const auto latch = writesTo(0x26);
    ASSERT_GE(latch.size(), 3u);
    EXPECT_EQ(latch[0], (Bytes{0xFC, 0xF9}));
    EXPECT_EQ(latch[1], (Bytes{0xFC, 0xF8}));
    EXPECT_EQ(latch[2], (Bytes{0xF4, 0xF8}));
    EXPECT_TRUE(anyLine("Set the Fan Speed DAC to 0x7e"));
    EXPECT_TRUE(anyLine("HS_TEMP_FAULT  Fault Bit State:  1    - PASSED"));
}

// The fan test's DAC steps: the line shows i x 63 while the DAC receives
// i x 63.75 truncated, and the test ends with the DAC back at 0.
TEST_F(NoctaneDiagnosticsTest, TheFanDacStepsReachFullScaleWhileTheirLinesShowSixtyThreeSteps) {
    bench(Unit::twentyKHz);
    start({{0, 38}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1) << done[0].second;
    for (const char* line : {"Set the Fan Speed DAC to    0", "Set the Fan Speed DAC to 0x3f",
                             "Set the Fan Speed DAC to 0x7e", "Set the Fan Speed DAC to 0xbd",
                             "Set the Fan Speed DAC to 0xfc"})
        EXPECT_TRUE(anyLine(line)) << line;
    // The fan DAC: 0x0C behind channel 3 of multiplexer 0x74 (control byte 7);
    // the 8-bit part's value spans both bytes.
    std::vector<int> sent;
    uint8_t branch = 0;
    for (const auto& e : fixture_->i2cLog()) {
        if (e.read || e.bytes.empty()) continue;
        if (e.address == 0x74) branch = e.bytes.back();
        if (e.address == 0x0C && branch == 7 && e.bytes.size() == 2)
            sent.push_back(e.bytes[0] << 4 | e.bytes[1] >> 4);
    }
    EXPECT_EQ(sent, (std::vector<int>{0, 0, 63, 127, 191, 255, 0}));
}

TEST_F(NoctaneDiagnosticsTest, AnAbortEndsThePot1WaitAsFailedWithTheSuppliesOff) {
    bench(Unit::twentyKHz);
    noteShownQuestions();
    start({{0, 32}});  // nobody answers POT1
    ASSERT_TRUE(awaitShown("Adjust POT1"));
    EXPECT_TRUE(fixture_->suppliesOn());
    noctane().Abort();
    // An aborted test sends no completion: the worker's own end is waited on.
    ASSERT_TRUE(noctane().WaitForTestEnd(std::chrono::seconds(60)));
    EXPECT_FALSE(fixture_->suppliesOn());
    EXPECT_TRUE(anyLine("POT1 Adjustment  \tFailed"));
    // The trim's close box answers (the wait would otherwise outlast a closed
    // dialog), for that question only.
    ASSERT_FALSE(operator_.closeAnswers().empty());
    EXPECT_TRUE(operator_.closeAnswers().back());
    // A closed dialog fails the trim.
    operator_.queueVerdicts({kQVVerdictClosed});
    clearLines();
    ASSERT_EQ(noctane().StartTest(0, 32), S_OK);
    const auto closed = completions(1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].first, 0);
    EXPECT_TRUE(anyLine("POT1 Adjustment  \tFailed"));
    // The next start runs and passes.
    operator_.queueVerdicts({kQVVerdictPassed});
    clearLines();
    ASSERT_EQ(noctane().StartTest(0, 32), S_OK);
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
}

// The integrator test shows the POT1 readouts live in the dialog under the
// instruction until the operator answers, then measures the gains and
// sweeps the test signal in ten steps from 0.5 V, each step judging both
// integrator readouts and the ADC input.
TEST_F(NoctaneDiagnosticsTest, TheIntegratorTestShowsThePot1ReadoutsLiveAndSweepsTenSteps) {
    bench(Unit::twentyKHz);
    noteShownQuestions();
    start({{0, 32}});  // nobody answers POT1 yet
    ASSERT_TRUE(awaitShown("Adjust POT1"));
    operator_.queueVerdicts({kQVVerdictPassed});  // answered when the dialog is next brought up
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1) << done[0].second;
    std::string live;
    for (const auto& q : operator_.questions())
        if (q.find("SIGNAL DIFFERENCE:  ") != std::string::npos) live = q;
    ASSERT_FALSE(live.empty()) << ::testing::PrintToString(operator_.questions());
    EXPECT_EQ(live.rfind("modeless: Adjust POT1 Until the Integrator Readouts are Within 0.005Vdc\n"
                         "RO_INTEGRATOR_INPUT_INV_OUT: ", 0), 0u) << live;
    EXPECT_NE(live.find("\nRO_INTEGRATOR_OUT: "), std::string::npos) << live;
    EXPECT_TRUE(anyLine("POT1 Adjustment  \tPassed"));
    EXPECT_FALSE(anyLine("Failed Tweak"));
    EXPECT_TRUE(anyLine("Gain Calculations"));
    EXPECT_TRUE(anyLine("Verify Signals"));
    EXPECT_EQ(count("Adjusting Test Fixture 20K Test Signal 20KHZ_TEST_SIG"), 11u);  // the trim, then ten steps
    EXPECT_EQ(count("RO_ADCIN   Read a Voltage of "), 10u);
    EXPECT_EQ(count("RO_INTEGRATOR_OUT   Read a Voltage of "), 10u);
    EXPECT_FALSE(anyLine("FAILED"));
    EXPECT_FALSE(fixture_->suppliesOn());
}

TEST_F(NoctaneDiagnosticsTest, AStuckConverterBitFailsTheAdcTestOnly) {
    bench(Unit::twentyKHz);
    fixture_->setAdcBitStuck(7, true);
    operator_.queueVerdicts({kQVVerdictPassed});
    start({{0, 28}, {0, 30}, {0, 32}, {0, 34}, {0, 37}, {0, 38}, {0, 39}});
    const auto done = completions(7);
    ASSERT_EQ(done.size(), 7u);
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].first, i == 3 ? 0 : 1) << i;
    EXPECT_TRUE(anyLine("Bit 7 is Always ON   +++ FAILED"));
    EXPECT_FALSE(anyLine("Bit 6 is Always ON"));
}

TEST_F(NoctaneDiagnosticsTest, AnOpenRtdFailsTheRtdAndExternalI2CTestsOnly) {
    bench(Unit::twentyKHz);
    fixture_->setOpenRtd(true);
    operator_.queueVerdicts({kQVVerdictPassed});  // POT1 trimmed
    start({{0, 28}, {0, 30}, {0, 32}, {0, 37}, {0, 38}, {0, 39}});
    const auto done = completions(6);
    ASSERT_EQ(done.size(), 6u);
    EXPECT_EQ(done[0].first, 1) << "28";
    EXPECT_EQ(done[1].first, 0) << "30";
    EXPECT_EQ(done[2].first, 1) << "32";
    EXPECT_EQ(done[3].first, 1) << "37";
    EXPECT_EQ(done[4].first, 1) << "38";
    EXPECT_EQ(done[5].first, 0) << "39";
}

// A board test voltage that swings 2.30 V fails its range check (-2.525 to
// -2.325 V); the nine-point walk is judged against the range measured, so
// it passes: one failed line in the auxiliary input test.
// A conditioning stage the fixture cannot null fails the test and skips the
// two checks at the null; the POT1 and PGA steps still run, the first in
// voltage mode and the second block in the fixture's current mode.
TEST_F(NoctaneDiagnosticsTest, AnAuxInputThatCannotBeNulledFailsAndSkipsTheNullChecks) {
    auto& c = bench(Unit::twentyKHz);
    fixture_->setTwentyKHzReadoutShift(107, 5.0f);
    clearLines();
    EXPECT_EQ(c.TestTwentyKHzAuxInput(), E_FAIL);
    const auto l = lines();
    const auto null = std::find_if(l.begin(), l.end(), [](const std::string& line) {
        return line.find("Null the RO_COND_AUXIN Using the Fixture AUX_TEST_SIG") != std::string::npos;
    });
    ASSERT_NE(null, l.end());
    // The null's own trace lines, its blank line, then the POT1 set-up.
    const auto next = std::find_if(null + 1, l.end(), [](const std::string& line) {
        return line.find("TargetRO:") == std::string::npos && line.substr(line.size() - 2) != "\t ";
    });
    ASSERT_NE(next, l.end());
    EXPECT_NE(next->find("Set Up for Digital Pot, POT1, Test"), std::string::npos) << *next;
    EXPECT_TRUE(anyLine("Adjust POT1 From Minimum to Maximum and Verify Read Outs"));
    EXPECT_EQ(count("Set the AUXIN_PGA Gain to"), 6u);
    EXPECT_FALSE(fixture_->suppliesOn());
}

TEST_F(NoctaneDiagnosticsTest, AShortAuxTestVoltageRangeFailsOnlyItsRangeCheck) {
    bench(Unit::twentyKHz);
    fixture_->setAuxTestVoltageSpan(2.30);
    start({{0, 37}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    std::vector<std::string> failed;
    size_t walked = 0;
    for (const auto& l : lines()) {
        if (l.find("FAILED") != std::string::npos) failed.push_back(l);
        walked += l.find("Set AUXIN_TEST_VOLTAGE DAC to: ") != std::string::npos;
    }
    ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(failed);
    EXPECT_NE(
        failed[0].find("AUXIN_TEST_VOLTAGE Range Detemined by Reading RO_COND_AUXIN -2.30000"),
        std::string::npos)
        << failed[0];
    EXPECT_EQ(walked, 9u);
    EXPECT_TRUE(anyLine("Set AUXIN_TEST_VOLTAGE DAC to:   2.55000 Volts"));
    EXPECT_FALSE(fixture_->suppliesOn());
}

// A fault byte that never comes is no fault bit of 0: every step fails.
TEST_F(NoctaneDiagnosticsTest, AFaultByteThatDoesNotAnswerFailsEveryRtdStep) {
    bench(Unit::twentyKHz);
    fixture_->setSilentFaultByte(true);
    start({{0, 39}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_FALSE(anyLine("HS_TEMP_FAULT  Fault Bit State:"));
    size_t failures = 0;
    for (const auto& l : lines()) failures += l.find("**** HS_TEMP_FAULT Read Failure") != std::string::npos;
    EXPECT_EQ(failures, 3u);
    EXPECT_TRUE(anyLine("Hot Side Temperature"));  // the voltage is still read
}

TEST_F(NoctaneDiagnosticsTest, AFailedConversionOnTheExtenderFailsTheExternalI2CTest) {
    bench(Unit::twentyKHz);
    // Channel 2 of table A: the converter behind 0x76/2 answers a bad word.
    fixture_->setAdcWord(0x49, 2, 0xF800);
    start({{0, 30}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("7828 Read Failure on Channel 2  +3.3 Vdc Voltage"));
    EXPECT_EQ(count("7828 Read Failure"), 1u);
    // Channels 1 to 5 of the pre-amp extender (its +24 V channel 0 is not
    // read), then 0 to 5 of the clock extender, each row named once.
    const std::string prefix = "20KHz External I2C Test  \t";
    std::vector<std::string> rows;
    for (const std::string& l : lines())
        if (l.rfind(prefix, 0) == 0 && l.find("Vdc") != std::string::npos)
            rows.push_back(l.substr(prefix.size()));
    EXPECT_EQ(rows, (std::vector<std::string>{"+15 Vdc Voltage", "+3.3 Vdc Voltage",
                                              "7828 Read Failure on Channel 2  +3.3 Vdc Voltage",
                                              "+5 Vdc Voltage", "-15 Vdc Voltage", "+15 Vdc Voltage",
                                              "+3.3 Vdc Voltage", "+5 Vdc Voltage"}));
    EXPECT_EQ(count(prefix + "Analog Ground"), 2u);
    EXPECT_EQ(count(prefix + "Hot Side Temperature"), 1u);
    EXPECT_FALSE(fixture_->suppliesOn());
}

// The built-in test's limits are those of the board's channel table, edges
// included: a 2.5 V reference of 2.44 V passes and one of 2.43 V fails the
// test, each line with the default label and five decimals for the reading
// and the limits; every test point is read above ground in the table's order.
TEST_F(NoctaneDiagnosticsTest, TheTwentyKHzBuiltInTestHoldsEachTestPointToItsTableLimits) {
    bench(Unit::twentyKHz);
    const struct {
        float shift;
        int32_t passed;
        const char* line;
    } cases[] = {
        {-0.06f, 1, "2.44000    - PASSED"},
        {-0.07f, 0, "2.43000   +++ FAILED"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        clearLines();
        fixture_->setTwentyKHzReadoutShift(106, k.shift);
        start({{0, 28}});
        const auto done = completions(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.passed) << done[0].second;
        EXPECT_TRUE(anyLine(k.line));
        EXPECT_TRUE(anyLine("Expected Voltage: 2.50000   Lower Limit: 2.43750  Upper Limit: 2.56250"));
        EXPECT_EQ(count("+++ FAILED"), k.passed ? 0u : 1u);
        // The eight test points, each under its name, in the table's order.
        std::vector<std::string> names;
        for (const std::string& l : lines())
            for (const char* name : {"RO_INTEGRATOR_IN_INV", "RO_INTEGRATOR_OUT", "RO_RANGE_COARSE",
                                     "RO_ADCIN", "RO_AGND", "RO_AMP_AUXIN", "RO_2_5VR",
                                     "R0_COND_AUXIN"})
                if (l == std::string(name) + "  \t" + name) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"RO_INTEGRATOR_IN_INV", "RO_INTEGRATOR_OUT",
                                                   "RO_RANGE_COARSE", "RO_ADCIN", "RO_AGND",
                                                   "RO_AMP_AUXIN", "RO_2_5VR", "R0_COND_AUXIN"}));
        EXPECT_FALSE(fixture_->suppliesOn());
    }
    fixture_->setTwentyKHzReadoutShift(106, 0.0f);
}

// The 20 kHz board's latch (0x26) whose reads are refused: the built-in and
// auxiliary input tests end failed with the transfer line and the fixture
// off, and no latch word made from an unread one is ever written.
TEST_F(NoctaneDiagnosticsTest, ALatchThatCannotBeReadEndsTheTwentyKHzTestsFailedWithTheFixtureOff) {
    bench(Unit::twentyKHz);
    fixture_->setReadsRefused(0x26, true);
    for (const int32_t token : {28, 36, 37}) {
        SCOPED_TRACE(token);
        clearLines();
        fixture_->clearLog();
        start({{0, token}});
        const auto done = completions(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0) << done[0].second;
        EXPECT_TRUE(anyLine("USB/I2C Transfer Failed   +++ FAILED"));
        EXPECT_FALSE(fixture_->suppliesOn());
        for (const Bytes& written : writesTo(0x26))
            EXPECT_TRUE(written == (Bytes{0xFC, 0xF9}) || written == (Bytes{0xFC, 0xF8}))
                << int(written.at(0)) << " " << int(written.at(1));
    }
}

// A fixture latch (0x22) that cannot be read fails the identification: the
// board list and the fixture number stay as last read, never one made from
// unread bytes (which would name fixture 4).
TEST_F(NoctaneDiagnosticsTest, AFixtureLatchThatCannotBeReadKeepsTheFixtureLastRead) {
    auto& noctane = bench(Unit::twentyKHz);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(noctane.InitializeDiagnostics(&ok), S_OK);
    ASSERT_EQ(noctane.FixtureNumber(), 1);
    fixture_->setReadsRefused(0x22, true);
    EXPECT_TRUE(FAILED(noctane.BuildBoardList(&ok)));
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(noctane.FixtureNumber(), 1);
}

// A controller whose test-pattern set-up answers a failure.
class RefusedSetUpNoctane : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    int32_t PrepareTestPatternAcquisition(int32_t adc, int32_t activeX, int32_t activeY,
                                          const std::string& tableFolder) override {
        CQVNoctane::PrepareTestPatternAcquisition(adc, activeX, activeY, tableFolder);
        ++setUps;
        if (!refuseOnly.empty()) return tableFolder.find(refuseOnly) == std::string::npos ? 1 : 0;
        return refuse ? 0 : 1;
    }
    bool refuse = false;
    std::string refuseOnly;  // refuses only the set-ups from folders with this in their name
    int32_t setUps = 0;
};

// The 20 kHz defaults send the same DAC values and latch words whether they
// report or not; only a reported set-up failure counts, and the built-in
// test fails on it with its own line.
TEST_F(NoctaneDiagnosticsTest, TheTwentyKHzDefaultsActAlikeSilentOrReportedAndCountOnlyReportedFailures) {
    auto& c = bench<RefusedSetUpNoctane>(Unit::twentyKHz);
    struct Case {
        int32_t report;
        bool refuse;
        int32_t result;
        bool lines;
    } cases[] = {
        {0, false, 0, false}, {0, true, 0, false}, {2, true, 0, false},
        {1, false, 0, true},  {1, true, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.report) + (k.refuse ? " refused" : " accepted"));
        c.refuse = k.refuse;
        c.setUps = 0;
        clearLines();
        const size_t latchBefore = writesTo(0x26).size();
        EXPECT_EQ(c.SetTwentyKHzBoardDefaults(k.report), k.result);
        EXPECT_EQ(c.setUps, 2) << "the 1 MHz and the 20 kHz converter";
        const auto latch = writesTo(0x26);
        ASSERT_EQ(latch.size(), latchBefore + 2);
        EXPECT_EQ(latch[latchBefore], (Bytes{0xFC, 0xF9}));
        EXPECT_EQ(latch[latchBefore + 1], (Bytes{0xFC, 0xF8}));
        EXPECT_EQ(anyLine("Set the 20KHz Board DACs to 0"), k.lines);
        EXPECT_EQ(anyLine("Make DC_GAIN_EN Active"), k.lines);
        EXPECT_EQ(anyLine("Setup For Acquisition 1 MHz Failed"), k.lines && k.refuse);
        EXPECT_EQ(anyLine("Setup For Acquisition 20 KHz Failed"), k.lines && k.refuse);
    }

    c.refuse = true;
    clearLines();
    start({{0, 28}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("Set Board Defaults Failure"));
    EXPECT_FALSE(fixture_->suppliesOn());
}

// The integrator test stops before its gain calculation when the operator
// finds POT1 failed (no positive-integrator set-up follows) or when the
// positive-integrator set-up is refused (even with the ADC input trimmed);
// either way with its own line, failed, and the fixture off.
TEST_F(NoctaneDiagnosticsTest, TheIntegratorTestStopsBeforeItsGainsOnAFailedPot1OrARefusedSetUp) {
    auto& c = bench<RefusedSetUpNoctane>(Unit::twentyKHz);
    struct Case {
        const char* what;
        int32_t verdict;
        const char* refuse;
        HRESULT status;
        const char* line;
        int32_t setUps;  // the defaults' two, then the positive integrator's two
    } cases[] = {
        {"POT1 failed", kQVVerdictFailed, "", E_FAIL, "POT1 Adjustment  \tFailed", 2},
        {"positive set-up refused", kQVVerdictPassed, "Positive Integrator", 1,
         "Failed Tweak +++FAILED", 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.refuseOnly = k.refuse;
        c.setUps = 0;
        clearLines();
        operator_.queueVerdicts({k.verdict});
        EXPECT_EQ(c.TestTwentyKHzIntegratorGain(), k.status);
        EXPECT_TRUE(anyLine(k.line));
        EXPECT_EQ(c.setUps, k.setUps);
        EXPECT_FALSE(anyLine("Gain Calculations"));
        EXPECT_FALSE(anyLine("Verify Signals"));
        EXPECT_FALSE(fixture_->suppliesOn());
    }
}

// A range coarse DAC that fails its gain ends the integrator test at once:
// E_FAIL, the fixture off, neither the test's own title line nor its
// defaults, and no question to the operator.
TEST_F(NoctaneDiagnosticsTest, AFailedRangeCoarseDacEndsTheIntegratorTestBeforeItsTitleLine) {
    auto& c = bench<RefusedSetUpNoctane>(Unit::twentyKHz);
    fixture_->setCoarseReadoutGain(0.5);  // the gain adjust reads 2: far outside 0.97 ... 1.03
    clearLines();
    const size_t asked = operator_.questionCount();
    EXPECT_EQ(c.TestTwentyKHzIntegratorGain(), E_FAIL);
    EXPECT_TRUE(anyLine("Calculated an Gain Adjust of "));
    EXPECT_TRUE(anyLine("  +++ FAILED"));
    EXPECT_FALSE(anyLine("Integrator DCGainTests  \tIntegrator DCGainTests"));
    EXPECT_FALSE(anyLine("Adjusting Test Fixture 20K Test Signal"));
    EXPECT_EQ(c.setUps, 0) << "the defaults were not set";
    EXPECT_EQ(operator_.questionCount(), asked);
    EXPECT_FALSE(fixture_->suppliesOn());
}

// An over-current found by the power-on test ends the built-in and the
// external I2C test before either reports a line of its own.
TEST_F(NoctaneDiagnosticsTest, AnOverCurrentEndsTheTwentyKHzTestsBeforeTheirOwnLines) {
    auto& c = bench(Unit::twentyKHz);
    fixture_->setSupplyCurrent(1, 0.3);  // +15 V
    struct Case {
        const char* title;
        std::function<HRESULT()> run;
        const char* firstLine;
    } cases[] = {
        {"20KHz Initial Bit Test", [&] { return c.TestTwentyKHzInitialBIT(); }, "Set 20KHz Board Defaults"},
        {"20KHz External I2C Test", [&] { return c.TestTwentyKHzExternalI2C(); },
         "Read the test A/D on the Preamp Extender"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        clearLines();
        EXPECT_EQ(k.run(), E_ABORT);
        EXPECT_FALSE(fixture_->suppliesOn());
        EXPECT_FALSE(anyLine(k.title));
        EXPECT_FALSE(anyLine(k.firstLine));
    }
}

// The range coarse DAC's offset search stops at the first setting whose
// reading rises more than 9 mV above the base; a reading that never rises
// takes the eleven single-precision steps below 0.1 and fails the gain.
TEST_F(NoctaneDiagnosticsTest, TheRangeCoarseOffsetSearchStopsAtTheFirstRiseOrAfterElevenSteps) {
    auto& c = bench(Unit::twentyKHz);
    std::vector<float> rising = {0.0f, 0.0f, 0.01f}, flat = {0.0f};
    for (float v = 0.0f; v < 0.1f; v += 0.01f) flat.push_back(v);
    for (std::vector<float>* list : {&rising, &flat})
        for (float v : {2.5f, 0.625f, 1.25f, 1.875f, 2.5f}) list->push_back(v);
    ASSERT_EQ(flat.size(), 1u + 11u + 5u);
    struct Case {
        const char* what;
        int32_t power;  // the board's readouts follow the DAC only while powered
        const std::vector<float>& settings;
        HRESULT result;
    } cases[] = {
        {"the reading follows the DAC", 1, rising, S_OK},
        {"the reading never rises", 0, flat, E_FAIL},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.SetFixturePower(k.power);
        fixture_->clearLog();
        EXPECT_EQ(c.TestTwentyKHzRangeCoarseDac(), k.result);
        std::vector<float> dac;
        for (const auto& [code, value] : fixture_->readoutsSet())
            if (code == 108) dac.push_back(value);
        EXPECT_EQ(dac, k.settings);
    }
    c.SetFixturePower(0);
}

// The offset is the DAC setting less its reading: a range coarse readout
// that reads 20 mV high everywhere gives an offset of -0.02 V, which then
// corrects every reading of the walk back onto its setting.
TEST_F(NoctaneDiagnosticsTest, TheRangeCoarseOffsetIsTheDacSettingLessItsReading) {
    auto& c = bench(Unit::twentyKHz);
    fixture_->setTwentyKHzReadoutShift(102, 0.02f);
    c.SetFixturePower(1);
    clearLines();
    EXPECT_EQ(c.TestTwentyKHzRangeCoarseDac(), S_OK);
    EXPECT_TRUE(anyLine("Calculated an Offset of  -0.02000    - PASSED"));
    EXPECT_TRUE(anyLine("Calculated an Gain Adjust of  1.00000    - PASSED"));
    for (const char* line : {"Voltage of 0.62500    - PASSED", "Voltage of 1.25000    - PASSED",
                             "Voltage of 1.87500    - PASSED", "Voltage of 2.50000    - PASSED"})
        EXPECT_TRUE(anyLine(line)) << line;
    EXPECT_EQ(count("FAILED"), 0u);
    c.SetFixturePower(0);
    fixture_->setTwentyKHzReadoutShift(102, 0.0f);
}

// A 20 kHz board whose frame mean is a function of the fixture's DAC
// 20KHZ_DAC2_OUT code (12-bit DAC 0x0F behind 0x74/0); every frame's noise
// is `noise`. The DAC codes of the frames taken are kept.
class ModelledAdcNoctane : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    HRESULT AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t*, int32_t*, int32_t*,
                                        int32_t*) override {
        const uint16_t code = fixture->dac(0, 0x0F);
        frames.push_back(code);
        *mean = adc(code);
        *deviation = noise;
        return S_OK;
    }
    int32_t PrepareTestPatternAcquisition(int32_t adc, int32_t activeX, int32_t activeY,
                                          const std::string& folder) override {
        setUps.push_back(std::to_string(adc) + " " + std::to_string(activeX) + "x" + std::to_string(activeY) +
                         " " + folder);
        return 1;
    }
    NoctaneFixture* fixture = nullptr;
    std::function<double(uint16_t)> adc;
    double noise = 1.0;
    std::vector<uint16_t> frames;
    std::vector<std::string> setUps;
};

// The linearity test finds the first code from the bottom that raises the
// mean by more than 500 and the first from the top that leaves saturation,
// then walks eight equal steps that never reach the end code, comparing
// each mean with the straight line (plus 50 on steps 3 to 5). A board that
// does not follow the DAC ends early with E_FAIL; a failed 2000-count check
// fails the test even when the walk passes.
TEST_F(NoctaneDiagnosticsTest, TheTwentyKHzLinearityTestFindsTheSpanAndWalksItInEightSteps) {
    auto& c = bench<ModelledAdcNoctane>(Unit::twentyKHz);
    c.fixture = fixture_.get();
    // `rest` below code 120 (the trimmed set point), 2000 + `rise` at 120,
    // then 15 counts a code up to code 4000, saturated above.
    auto linear = [](double rest, double rise) {
        return [rest, rise](uint16_t code) -> double {
            if (code < 120) return rest;
            if (code == 120) return 2000 + rise;
            if (code > 4000) return 65535;
            return 2550 + (code - 120) * 15.0;
        };
    };
    struct Case {
        const char* what;
        std::function<double(uint16_t)> adc;
        HRESULT result;
        int32_t start, end;
        const char* line;
    } cases[] = {
        {"a linear board", linear(2000, 550), S_OK, 120, 4000, nullptr},
        {"a rise of exactly 500 is no rise", linear(2000, 500), S_OK, 130, 4000, nullptr},
        {"a set point of 2005", linear(2005, 550), E_FAIL, 120, 4000, nullptr},
        {"a silent ADC", [](uint16_t) { return 2000.0; }, E_FAIL, -1, -1,
         "On Board 20KHZ ADC is not Responding to the Fixture DAC 20KHZ_DAC2_OUT"},
        {"an ADC that never leaves saturation",
         [](uint16_t code) { return code < 120 ? 2000.0 : 65535.0; }, E_FAIL, 120, -1,
         "On Board 20KHZ ADC is not Responding to the Fixture DAC 20KHZ_DAC2_OUT Decrements"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.adc = k.adc;
        c.frames.clear();
        c.setUps.clear();
        fixture_->clearLog();
        clearLines();
        const HRESULT status = c.TestTwentyKHzAcquisition();
        EXPECT_EQ(status, k.result) << std::hex << status;
        EXPECT_FALSE(fixture_->suppliesOn());
        EXPECT_EQ(fixture_->dac(0, 0x0F), 0);
        const std::string tables = CQVNoctane::DownloadFolder() + "Default Test Pattern Tables/";
        EXPECT_EQ(c.setUps, (std::vector<std::string>{"1 64x64 " + tables, "0 64x64 " + tables}));
        // The latch as read, with the test signal off and DC_GAIN_EN inactive
        // (bit 2 of its second byte clear, bit 0 set).
        const auto latch = writesTo(0x26);
        ASSERT_EQ(latch.size(), 1u);
        EXPECT_EQ(latch[0].at(0) & 0x08, 0);
        EXPECT_EQ(latch[0].at(1) & 0x05, 0x01);
        if (k.line) {
            EXPECT_TRUE(anyLine(k.line));
            EXPECT_FALSE(anyLine("Adjust the 20KHZ_DAC2_OUT from Minimum to Maximum"));
        }
        if (k.start < 0) {
            // Fifty tries from the bottom, nothing from the top (each try's
            // line is its own heading, so its blank line carries it too).
            EXPECT_EQ(count("On Board ADC Average:"), 2u * 50u);
            EXPECT_TRUE(anyLine("On Board ADC Average:  2000.0  Try#:490"));
            continue;
        }
        std::vector<uint16_t> bottom;
        for (int32_t code = 0; code <= k.start; code += 10) bottom.push_back(uint16_t(code));
        // The frames after the trim: the base, the bottom search, two at the
        // start, then the top search.
        const auto at = std::find(c.frames.begin(), c.frames.end(), uint16_t(k.start));
        ASSERT_NE(at, c.frames.end());
        EXPECT_EQ(std::vector<uint16_t>(at - bottom.size() + 1, at + 1), bottom);
        EXPECT_EQ(at[1], k.start);
        EXPECT_EQ(at[2], k.start);
        if (k.end < 0) {
            EXPECT_EQ(count("On Board ADC Average: 65535.0"), 2u * (1u + 100u));
            EXPECT_EQ(c.frames.back(), 3996);
            continue;
        }
        EXPECT_EQ(at[3], 4095);
        EXPECT_TRUE(anyLine("On Board ADC Average: 60750.0  Try#:95"));
        const int32_t step = (k.end - k.start) / 8;
        std::vector<uint16_t> walk(c.frames.end() - 8, c.frames.end());
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(walk[size_t(i)], k.start + step * i) << i;
            EXPECT_TRUE(anyLine("Set the 20KHZ_DAC2_OUT to Counts: " + std::to_string(k.start + step * i)));
        }
        EXPECT_EQ(count("Count + 50 "), 3u);
        EXPECT_EQ(count("+++ FAILED"), k.result == S_OK ? 0u : 1u);
        if (k.start == 120) {
            // The line from 2550 at 120 to 60750 at 4000: 7275 counts a
            // step, 50 more in the middle three.
            EXPECT_EQ(count("Expected Count: : 9825   Lower Limit: 9700  Upper Limit: 9950"), 1u);
            EXPECT_EQ(count("Expected Count + 50 : 24425   Lower Limit: 24300  Upper Limit: 24550"), 1u);
            EXPECT_EQ(count("Expected Count: : 53475   Lower Limit: 53350  Upper Limit: 53600"), 1u);
        }
    }
}

// The auxiliary input test passes a healthy board and fails one whose own
// test-voltage DAC moves the conditioned input too little; either way the
// walk runs on and the board is left at rest: POT1 at mid-range, the DAC at
// 0, gain 1, out of current mode, AUX_TEST_SIG_EN clear, the fixture in
// current test mode and switched off.
TEST_F(NoctaneDiagnosticsTest, TheAuxInputTestChecksTheTestVoltageRangeAndLeavesTheBoardAtRest) {
    auto& c = bench(Unit::twentyKHz);
    struct Case {
        double span;
        bool passes;
    } cases[] = {{2.425, true}, {2.30, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.span);
        fixture_->setAuxTestVoltageSpan(k.span);
        fixture_->clearLog();
        clearLines();
        const HRESULT status = c.TestTwentyKHzAuxInput();
        EXPECT_EQ(status == S_OK, k.passes) << std::hex << status;
        EXPECT_TRUE(anyLine("AUXIN_TEST_VOLTAGE Range Detemined by Reading RO_COND_AUXIN"));
        EXPECT_EQ(count("Set AUXIN_TEST_VOLTAGE DAC to:"), 9u);
        EXPECT_EQ(count("Set the AUXIN_PGA Gain to"), 6u);  // gains 10, 100, 1000, twice
        // Gain 1000 is held to fixed limits, whatever the conditioned input.
        EXPECT_EQ(count("Lower Limit: 7.00000  Upper Limit: 10.50000"), 2u);
        EXPECT_EQ(count("Set the AUXIN_PGA Gain to 1000 and Measure RO_AMP_AUXIN"), 2u);
        std::vector<float> dac;
        for (const auto& [code, value] : fixture_->readoutsSet())
            if (code == 111) dac.push_back(value);
        ASSERT_GE(dac.size(), 11u);
        EXPECT_EQ(dac[dac.size() - 2], 2.55f);  // the walk's last point
        // POT1: mid-range, its end points, eight steps of 127/8 from the
        // bottom, and back to mid-range (twice: after the walk and before
        // the test-voltage DAC is read).
        std::vector<float> pot1;
        for (const auto& [code, value] : fixture_->readoutsSet())
            if (code == 113) pot1.push_back(value);
        EXPECT_EQ(pot1, (std::vector<float>{64, 0, 127, 0, 15.875f, 31.75f, 47.625f, 63.5f, 79.375f,
                                            95.25f, 111.125f, 64, 64}));
        EXPECT_EQ(fixture_->readout(113), 64.0f);
        EXPECT_EQ(fixture_->readout(114), 64.0f);
        EXPECT_EQ(fixture_->readout(111), 0.0f);
        EXPECT_EQ(fixture_->readout(112), 0.0f);
        EXPECT_EQ(fixture_->readout(217), 0.0f);
        EXPECT_EQ(fixture_->expander(0x26)[0] & 0x08, 0);
        EXPECT_NE(fixture_->expander(0x21)[1] & 0x10, 0);
        EXPECT_FALSE(fixture_->suppliesOn());
    }
}

TEST_F(NoctaneDiagnosticsTest, APatternSetUpTellsTheBoardOfATestChip) {
    auto& c = bench(Unit::twentyKHz);
    const std::filesystem::path folder = scratch_ / "patterns";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "TPAT0002.ST") << "Table Block 1\n00000001\n";
    std::ofstream(folder / "notes.txt") << "not a table\n";
    // The temperature, shutter, gain and spacing fields (bytes 16 to 39) go
    // back as the board reported them.
    const Bytes reported = persona_->chip().bytes();
    ASSERT_EQ(reported.size(), 44u);
    EXPECT_EQ(c.PrepareTestPatternAcquisition(1, 256, 256, folder.string() + "/"), 1);
    const auto tables = persona_->board().requests(0xB5);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].value, 2 * 16 + 1);
    const auto record = persona_->board().requests(0xB0, 28);
    ASSERT_FALSE(record.empty());
    const Bytes& r = record.back().data;
    ASSERT_EQ(r.size(), 44u);
    EXPECT_EQ(r[0] | r[1] << 8, 151);
    EXPECT_EQ(r[2] | r[3] << 8, 256);
    EXPECT_EQ(r[40] | r[41] << 8, 264);
    EXPECT_EQ(r[42] | r[43] << 8, 264);
    EXPECT_EQ(Bytes(r.begin() + 16, r.begin() + 40), Bytes(reported.begin() + 16, reported.begin() + 40));
    const auto index39 = persona_->board().requests(0xB0, 39);
    ASSERT_EQ(index39.size(), 2u);
    EXPECT_EQ(index39[0].data, (Bytes{0x01, 0x00}));
    EXPECT_EQ(index39[1].data, (Bytes{0x02, 0x00}));
    EXPECT_EQ(persona_->board().requests(0xB0, 23).at(0).data, (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(persona_->board().requests(0xB0, 15).at(0).data.empty());
    // The controller's own initialisation (board command 1) runs between the
    // chip record and the set-up writes.
    const auto commands = persona_->board().requests(0xB0);
    size_t record28 = commands.size(), init = commands.size(), setUp39 = commands.size();
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].index == 28) record28 = i;
        if (record28 < commands.size() && i > record28 && commands[i].index == 1 &&
            init == commands.size())
            init = i;
        if (commands[i].index == 39 && setUp39 == commands.size()) setUp39 = i;
    }
    ASSERT_LT(record28, commands.size());
    EXPECT_GT(init, record28);
    EXPECT_LT(init, setUp39);
    // The area is the chip the board reports after the record: the asked
    // size from a board that keeps the record it is sent, its own from one
    // that ignores it.
    struct Reported {
        bool ignores;
        int32_t x, y;
    };
    for (const Reported& k : {Reported{false, 256, 256}, Reported{true, 200, 100}}) {
        SCOPED_TRACE(k.ignores ? "ignores the record" : "keeps the record");
        persona_->chip().activeX = 200;
        persona_->chip().activeY = 100;
        persona_->setIgnoresChipRecordWrites(k.ignores);
        EXPECT_EQ(c.PrepareTestPatternAcquisition(0, 256, 256, folder.string() + "/"), 1);
        const CQVAreaInfo* area = c.GetAreaInfo(1, 1);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->xSize, k.x);
        EXPECT_EQ(area->ySize, k.y);
        EXPECT_EQ(area->xOrigin, 1);
        EXPECT_EQ(area->yOrigin, 1);
        EXPECT_EQ(area->xBin, 1);
        EXPECT_EQ(area->yBin, 1);
    }
    persona_->setIgnoresChipRecordWrites(false);
}

// Each set-up selects the converter it is given (the last one stays), tells
// the board a chip whose totals are its size plus eight, reads the board's
// two blocks once each and leaves one acquisition to be made.
TEST_F(NoctaneDiagnosticsTest, APatternSetUpSelectsItsConverterSizesItsChipAndReadsTwoBlocks) {
    auto& c = bench(Unit::twentyKHz);
    const std::filesystem::path folder = scratch_ / "patterns";
    std::filesystem::create_directories(folder);
    struct Case {
        int32_t adc, size;
    };
    for (const Case& k : {Case{0, 64}, Case{1, 64}, Case{1, 256}, Case{0, 256}}) {
        SCOPED_TRACE(k.adc * 1000 + k.size);
        persona_->board().clearLog();
        EXPECT_EQ(c.PrepareTestPatternAcquisition(k.adc, k.size, k.size, folder.string() + "/"), 1);
        const auto select = persona_->board().requests(0xB0, 73);
        ASSERT_FALSE(select.empty());
        EXPECT_EQ(select.back().value, k.adc);
        const auto record = persona_->board().requests(0xB0, 28);
        ASSERT_FALSE(record.empty());
        const Bytes& r = record.back().data;
        ASSERT_EQ(r.size(), 44u);
        EXPECT_EQ(r[2] | r[3] << 8, k.size);
        EXPECT_EQ(r[4] | r[5] << 8, k.size);
        for (int at : {6, 8}) EXPECT_EQ(r[at] | r[at + 1] << 8, 8) << at;
        for (int at : {10, 12}) EXPECT_EQ(r[at] | r[at + 1] << 8, 0) << at;
        EXPECT_EQ(r[14] | r[15] << 8, 5);
        EXPECT_EQ(r[40] | r[41] << 8, k.size + 8);
        EXPECT_EQ(r[42] | r[43] << 8, k.size + 8);
        for (uint16_t index : {91, 101}) {
            const auto reads = persona_->board().requests(0xB0, index);
            ASSERT_EQ(reads.size(), 1u) << index;
            EXPECT_EQ(reads[0].direction, 1) << index;
        }
        EXPECT_EQ(persona_->board().requests(0xB0, 33).size(), 1u);
        EXPECT_EQ(persona_->multiAcqCount(), 1);
    }
}

// The set-up, exposure, start, status and result commands of the board
// tests are requests of their own: an exposure in whole milliseconds held
// to the board's 16 bits, a start written to 0x52, the status's first
// byte as a flag, and a result of one 512-byte block read into the data
// object the set-up sized, divided, and cut to area 1.
TEST_F(NoctaneDiagnosticsTest, TheDiagnosticCommandsSendTheirOwnRequestsAndReadTheirBlock) {
    auto& c = bench(Unit::twentyKHz);
    auto exec = [&](qvStdCmdSet cmd, Params params = {}) {
        freshLists(params);
        c.ExecuteDiagnosticCommand(cmd, in_.get(), out_.get());
    };
    struct Exposure {
        double value;
        int32_t unit;
        uint16_t field;
        uint32_t data;
    } exposures[] = {
        {2, 14, 2000, 2000},           // seconds
        {70, 14, 65535, 65535},        // over the 16 bits
        {1.5, 15, 65535, 65535},       // 90,000 ms
        {1, 15, 60000, 60000},         // minutes
        {2.6, 13, 2, 3},               // truncated field, rounded data
        {2600000, 11, 2, 3},           // nanoseconds
        {70000, 99, 65535, 65535},     // an unknown unit: milliseconds
        {std::nan(""), 13, 0, 0},      // no number
    };
    for (const Exposure& e : exposures) {
        SCOPED_TRACE(::testing::Message() << e.value << " in unit " << e.unit);
        exec(qv_std_detector_set_exposure_time,
             {{qv_pid_integration_time, Variant(e.value)}, {qv_pid_units_default, Variant(e.unit)}});
        const auto sent = persona_->board().requests(0xB0, 0x15);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().direction, 0);
        EXPECT_EQ(sent.back().value, e.field);
        const Bytes& d = sent.back().data;
        ASSERT_EQ(d.size(), 4u);
        EXPECT_EQ(uint32_t(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24), e.data);
    }

    // The board's frame: 300 points, 1000 + the point's number.
    oneRowFrame(exec, 300, 1000);
    ASSERT_NE(c.DiagnosticRecord(), nullptr);
    EXPECT_EQ(c.DiagnosticRecord()->width, 300);
    EXPECT_EQ(c.DiagnosticRecord()->height, 1);
    EXPECT_TRUE(persona_->board().requests(0xB0, 1).empty());  // the set-up sends nothing

    exec(qv_std_detector_start);
    const auto starts = persona_->board().requests(0xB0, 0x52);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].direction, 0);
    EXPECT_EQ(starts[0].value, 0);
    EXPECT_TRUE(starts[0].data.empty());
    EXPECT_TRUE(persona_->board().requests(0xB0, 13).empty());
    EXPECT_EQ(persona_->framesSent(), 1);

    for (auto [first, running] : {std::pair{uint8_t(0), false}, std::pair{uint8_t(7), true}}) {
        persona_->setReply(2, {first, 0});
        exec(qv_std_detector_status);
        const Variant status = output(qv_pid_status);
        EXPECT_EQ(status.vt, VT_BOOL);
        EXPECT_EQ(status.boolVal == VARIANT_TRUE, running);
    }

    c.SetDataDivisor(2);
    auto results = newResults();
    exec(qv_std_detector_get_result,
         {{qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}});
    EXPECT_EQ(persona_->board().requests(0xB1).size(), 1u);
    size_t blocks = 0;
    for (const auto& e : persona_->board().log())
        blocks += e.kind == kestrola::hw::testing::Fx2LogEntry::Kind::bulkDone && e.length == 512;
    EXPECT_EQ(blocks, 1u);
    ASSERT_EQ(dataObjectCount(results.get()), 1);
    ComPtr<IQVDataObject> object;
    ASSERT_EQ(results->GetFirstDataObject(object.put()), S_OK);
    int32_t dims = 0, width = 0;
    object->get_NumberOfDimensions(&dims);
    object->GetDimension(1, &width);
    EXPECT_EQ(dims, 1);
    ASSERT_EQ(width, 300);
    Variant array;
    ASSERT_EQ(object->GetDataAsArray(array.put(), Variant::missing(), Variant::missing()), S_OK);
    std::vector<int32_t> values(300);
    for (int32_t i = 0; i < 300; ++i) kestrola::com::SafeArrayGetElement(array.parray, &i, &values[size_t(i)]);
    // The block holds samples 0-255; the rest of the object keeps its 0.
    EXPECT_EQ(values[0], 500);
    EXPECT_EQ(values[255], 627);
    EXPECT_EQ(values[256], 0);
    EXPECT_EQ(values[299], 0);
}


// A chip of 16 rows of 16: the record's object has two dimensions, the
// block fills all 256 elements, and the divisor scales only the first row.
TEST_F(NoctaneDiagnosticsTest, ATwoDimensionalResultTakesTheBlockAndScalesOnlyItsFirstRow) {
    auto& c = bench(Unit::twentyKHz);
    auto exec = [&](qvStdCmdSet cmd, Params params = {}) {
        freshLists(params);
        c.ExecuteDiagnosticCommand(cmd, in_.get(), out_.get());
    };
    persona_->chip().activeX = 16;
    persona_->chip().activeY = 16;
    persona_->setGeometry(256, 256);
    persona_->setPoints([](uint32_t, uint32_t point) { return uint16_t(100 + point); });
    exec(qv_std_mcd_read_chip_info, {{qv_pid_device_number, Variant(int32_t(0))}});
    exec(qv_std_init);
    ASSERT_NE(c.DiagnosticRecord(), nullptr);
    EXPECT_EQ(c.DiagnosticRecord()->width, 16);
    EXPECT_EQ(c.DiagnosticRecord()->height, 16);
    exec(qv_std_mcd_define_acq_format,
         {{qv_pid_ccd_num_areas, Variant(int32_t(1))}, {qv_pid_acq_format, Variant(int32_t(0))}});
    exec(qv_std_mcd_define_area,
         {{qv_pid_ccd_area_number, Variant(int32_t(1))}, {qv_pid_ccd_area_x_origin, Variant(int32_t(1))},
          {qv_pid_ccd_area_y_origin, Variant(int32_t(1))}, {qv_pid_ccd_area_x_size, Variant(int32_t(16))},
          {qv_pid_ccd_area_y_size, Variant(int32_t(16))}, {qv_pid_ccd_area_x_bin, Variant(int32_t(1))},
          {qv_pid_ccd_area_y_bin, Variant(int32_t(1))}});
    exec(qv_std_detector_start);
    c.SetDataDivisor(4);
    auto results = newResults();
    exec(qv_std_detector_get_result,
         {{qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}});
    ASSERT_EQ(dataObjectCount(results.get()), 1);
    ComPtr<IQVDataObject> object;
    ASSERT_EQ(results->GetFirstDataObject(object.put()), S_OK);
    int32_t dims = 0, width = 0, height = 0;
    object->get_NumberOfDimensions(&dims);
    object->GetDimension(1, &width);
    object->GetDimension(2, &height);
    EXPECT_EQ(dims, 2);
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 16);
    Variant array;
    ASSERT_EQ(object->GetDataAsArray(array.put(), Variant::missing(), Variant::missing()), S_OK);
    const auto at = [&](int32_t x, int32_t y) {
        int32_t index[2] = {x, y}, value = -1;
        kestrola::com::SafeArrayGetElement(array.parray, index, &value);
        return value;
    };
    EXPECT_EQ(at(0, 0), 25);
    EXPECT_EQ(at(15, 0), 28) << "(100 + 15) / 4";
    EXPECT_EQ(at(0, 1), 116) << "the second row is not scaled";
    EXPECT_EQ(at(15, 15), 355);
}

// The controller with its results object in view, a read-out that can be
// told to hand back no frame, and a port that can be swapped for one that
// was never given a device.
class ProbedNoctane : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override {
        return noFrame ? S_OK : CQVNoctane::ReadAndFillResultsObject(in, out);
    }
    int32_t resultCount() {
        int32_t n = 0;
        m_diagnosticResults->get_DataObjectCount(&n);
        return n;
    }
    void takeDevicelessPort() { m_pPort = kestrola::com::makeObject<kestrola::hw::CICommunications>(); }
    bool noFrame = false;
};

// A port that cannot be asked at all raises its error out of the five
// diagnostic forms, so that the running test ends with it; the ordinary
// path answers the command's code as before.
TEST_F(NoctaneDiagnosticsTest, APortErrorOfADiagnosticFormIsRaisedAndTheOrdinaryPathReturns) {
    auto& c = bench<ProbedNoctane>(Unit::twentyKHz);
    auto results = newResults();
    c.takeDevicelessPort();
    for (qvStdCmdSet cmd : {qv_std_detector_set_exposure_time, qv_std_detector_start, qv_std_detector_status,
                            qv_std_detector_get_result}) {
        SCOPED_TRACE(int(cmd));
        freshLists({{qv_pid_integration_time, Variant(10.0)},
                    {qv_pid_units_default, Variant(int32_t(13))},
                    {qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}});
        EXPECT_THROW(c.ExecuteDiagnosticCommand(cmd, in_.get(), out_.get()), _com_error);
    }
    freshLists({{qv_pid_device_number, Variant(int32_t(0))}});
    EXPECT_EQ(c.ExecuteDiagnosticCommand(qv_std_mcd_read_chip_info, in_.get(), out_.get()), S_OK);
    EXPECT_EQ(c.ExecuteDiagnosticCommand(qv_std_init, in_.get(), out_.get()), S_OK) << "sends nothing";
}

// The result's block read: a transfer the board does not answer leaves the
// data object's values and still hands area 1 to the results; a port that
// cannot be asked raises its error.
TEST_F(NoctaneDiagnosticsTest, AFailedResultReadKeepsTheValuesAndAPortErrorIsRaised) {
    auto& c = bench<ProbedNoctane>(Unit::twentyKHz);
    auto exec = [&](qvStdCmdSet cmd, Params params = {}) {
        freshLists(params);
        c.ExecuteDiagnosticCommand(cmd, in_.get(), out_.get());
    };
    oneRowFrame(exec, 256, 7);
    exec(qv_std_detector_start);
    auto results = newResults();
    const Params withResults = {
        {qv_pid_detector_result, Variant(static_cast<kestrola::com::IDispatch*>(results.get()))}};
    exec(qv_std_detector_get_result, withResults);
    auto first = [&] {
        ComPtr<IQVDataObject> object;
        if (results->GetFirstDataObject(object.put()) != S_OK || !object) return std::vector<int32_t>{};
        Variant array;
        object->GetDataAsArray(array.put(), Variant::missing(), Variant::missing());
        std::vector<int32_t> values(256);
        for (int32_t i = 0; i < 256; ++i)
            kestrola::com::SafeArrayGetElement(array.parray, &i, &values[size_t(i)]);
        return values;
    };
    const std::vector<int32_t> read = first();
    ASSERT_EQ(read.size(), 256u);
    EXPECT_EQ(read[0], 7);
    EXPECT_EQ(read[255], 262);

    persona_->board().setSilent(true);
    freshLists(withResults);
    EXPECT_NO_THROW(c.DiagnosticPostCommand(qv_std_detector_get_result, in_.get(), out_.get()));
    EXPECT_EQ(dataObjectCount(results.get()), 1);
    EXPECT_EQ(first(), read) << "the object keeps its values";
    persona_->board().setSilent(false);

    c.takeDevicelessPort();
    freshLists(withResults);
    EXPECT_THROW(c.DiagnosticPostCommand(qv_std_detector_get_result, in_.get(), out_.get()), _com_error);
}

// One frame's mean, sample deviation, extremes and bit counts added to the
// caller's; the results object is emptied after every call, and without a
// frame the code of the failed look-up comes back with the mean and
// deviation 0 and the other outputs untouched.
TEST_F(NoctaneDiagnosticsTest, TheFrameStatisticsEmptyTheResultsAndAFrameMissingFailsWithItsCode) {
    auto& c = bench<ProbedNoctane>(Unit::twentyKHz);
    const std::filesystem::path folder = scratch_ / "patterns";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(c.PrepareTestPatternAcquisition(1, 4, 2, folder.string() + "/"), 1);
    persona_->setPoints([](uint32_t, uint32_t point) { return uint16_t(point + 1); });
    double mean = -1, deviation = -1;
    int32_t low = -1, high = -1;
    int32_t on[16] = {}, off[16] = {};
    on[0] = 100;  // counted on, never cleared
    const size_t before = persona_->board().requests().size();
    ASSERT_EQ(c.AcquireDiagnosticStatistics(&mean, &deviation, &low, &high, on, off), S_OK);
    {
        // The board is only started: the set-up left it ready, and the
        // frame's read asks nothing before the start.
        const auto sent = persona_->board().requests();
        ASSERT_GT(sent.size(), before);
        EXPECT_EQ(sent[before].index, 0x52);
        EXPECT_EQ(sent[before].direction, 0);
        size_t writes = 0;
        for (size_t i = before; i < sent.size(); ++i) writes += sent[i].direction == 0;
        EXPECT_EQ(writes, 1u);
    }
    EXPECT_DOUBLE_EQ(mean, 4.5);
    EXPECT_NEAR(deviation, std::sqrt(6.0), 1e-12);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 8);
    EXPECT_EQ(on[0], 104);
    EXPECT_EQ(off[0], 4);
    EXPECT_EQ(on[3], 1);
    EXPECT_EQ(off[3], 7);
    EXPECT_EQ(c.resultCount(), 0) << "the results object is emptied";
    // Counters given but one missing: nothing is counted.
    ASSERT_EQ(c.AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, on, nullptr), S_OK);
    EXPECT_EQ(on[0], 104);

    c.noFrame = true;
    mean = deviation = -1;
    low = high = -1;
    const HRESULT hr = c.AcquireDiagnosticStatistics(&mean, &deviation, &low, &high, on, off);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(deviation, 0.0);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);
    EXPECT_EQ(on[0], 104);
    EXPECT_EQ(c.resultCount(), 0);
}

// A frame the board does not send is no frame to take statistics of: the
// read's code comes back, with the mean and deviation 0, the other outputs
// untouched and the results object empty, and the marks the read leaves in
// place of the missing samples are not measured as if they were data.
TEST_F(NoctaneDiagnosticsTest, AFrameReadThatFailsFailsTheStatisticsWithItsCode) {
    auto& c = bench<ProbedNoctane>(Unit::twentyKHz);
    const std::filesystem::path folder = scratch_ / "patterns";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(c.PrepareTestPatternAcquisition(1, 4, 2, folder.string() + "/"), 1);
    persona_->setPoints([](uint32_t, uint32_t point) { return uint16_t(point + 1); });
    persona_->board().setSilent(true);
    double mean = -1, deviation = -1;
    int32_t low = -1, high = -1;
    int32_t on[16] = {}, off[16] = {};
    const HRESULT hr = c.AcquireDiagnosticStatistics(&mean, &deviation, &low, &high, on, off);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(deviation, 0.0);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);
    EXPECT_EQ(on[0] + off[0], 0) << "nothing counted";
    EXPECT_EQ(c.resultCount(), 0);
    // The next frame the board sends is measured again.
    persona_->board().setSilent(false);
    ASSERT_EQ(c.AcquireDiagnosticStatistics(&mean, &deviation, &low, &high, nullptr, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(mean, 4.5);
    EXPECT_EQ(high, 8);
}

// The pre-amp defaults from any state: DACs 149-160 at 0 V but 157 at
// -1 V, the latch word F6F0H (low byte first), gain code 1; their lines,
// and the reference's, only when reporting.
TEST_F(NoctaneDiagnosticsTest, ThePreAmpDefaultsRestEveryDacAndReportOnlyWhenAsked) {
    auto& c = bench(Unit::preAmp);
    for (int32_t report : {0, 1}) {
        SCOPED_TRACE(report);
        for (uint16_t code : {149, 153, 157, 160}) c.SetReadoutValue(code, 3.5f);
        c.SetReadoutValue(178, 3.0f);
        clearLines();
        EXPECT_EQ(c.SetPreAmpBoardDefaults(report), 0);
        for (uint16_t code = 149; code <= 160; ++code)
            EXPECT_EQ(fixture_->readout(code), code == 157 ? -1.0f : 0.0f) << code;
        EXPECT_EQ(fixture_->readout(178), 1.0f);
        EXPECT_EQ(fixture_->expander(0x20), (std::array<uint8_t, 2>{0xF0, 0xF6}));
        EXPECT_TRUE(fixture_->suppliesOn());
        for (const char* line : {"Set Board Defaults  \tSet All Pre-Amp Board DACs to 0",
                                 "Set Board Defaults  \tSet the I2C Latch to the Default of F6F0H",
                                 "Load Default Test Table (Keeps the Video Test Switches Open)",
                                 "Enable the 2.5 V Reference"})
            EXPECT_EQ(anyLine(line), report == 1) << line;
    }
}

// A refused test-pattern set-up marks the pre-amp defaults failed whether
// they report or not, and every later step still runs.
TEST_F(NoctaneDiagnosticsTest, ARefusedSetUpFailsThePreAmpDefaultsWhichStillFinish) {
    auto& c = bench<RefusedSetUpNoctane>(Unit::preAmp);
    for (int32_t report : {0, 1}) {
        for (bool refuse : {false, true}) {
            SCOPED_TRACE(std::to_string(report) + (refuse ? " refused" : " accepted"));
            c.refuse = refuse;
            c.setUps = 0;
            c.SetReadoutValue(160, 3.5f);
            c.SetReadoutValue(178, 3.0f);
            const size_t latchBefore = writesTo(0x20).size();
            EXPECT_EQ(c.SetPreAmpBoardDefaults(report), refuse ? 1 : 0);
            EXPECT_EQ(c.setUps, 2) << "both converters";
            EXPECT_EQ(fixture_->readout(160), 0.0f);
            EXPECT_EQ(fixture_->readout(178), 1.0f);
            EXPECT_EQ(writesTo(0x20).size(), latchBefore + 1);
        }
    }
}

TEST_F(NoctaneDiagnosticsTest, TheHealthyPreAmpPassesItsBuiltInTestOverSixteenRows) {
    bench(Unit::preAmp);
    start({{1, 41}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1) << done[0].second;
    EXPECT_FALSE(anyLine("  +++ FAILED"));
    size_t rows = 0;
    for (const auto& l : lines())
        if (l.rfind("Pre Amp Initial B.I.T. Test  \tExpected Voltage:", 0) == 0) ++rows;
    EXPECT_EQ(rows, 16u);  // the reference-off row is skipped
    EXPECT_TRUE(anyLine("Pre Amp Initial B.I.T. Test  \tPre Amp Initial B.I.T. Test"));
    EXPECT_TRUE(anyLine("TargetV:   0.20000       RO_INPUT_OFFSET:   0.20000"));
    EXPECT_FALSE(fixture_->suppliesOn());
}

// A reading outside its limits fails the built-in test, which still
// measures every row after it; one just inside passes.
TEST_F(NoctaneDiagnosticsTest, AReadingOutsideItsLimitsFailsTheBuiltInTestWhichMeasuresOn) {
    auto& c = bench(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    const std::string title = "Pre Amp Initial B.I.T. Test  \t";
    const struct {
        uint16_t code;
        const char* name;
        float shift;
        HRESULT result;
    } cases[] = {{161, "Analog Ground", 0.0499f, S_OK},
                 {161, "Analog Ground", 0.0501f, E_FAIL},
                 {161, "Analog Ground", -0.0501f, E_FAIL},
                 {176, "Pre Amp Vog", 0.11f, E_FAIL}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.shift));
        fixture_->setPreAmpReadoutShift(k.code, k.shift);
        clearLines();
        EXPECT_EQ(c.RunTestOperation(41), k.result);
        const std::vector<std::string> all = lines();
        const auto heading = std::find(all.begin(), all.end(), title + k.name);
        ASSERT_NE(heading, all.end());
        ASSERT_NE(heading + 1, all.end());
        EXPECT_EQ((heading + 1)->find("  +++ FAILED") != std::string::npos, k.result == E_FAIL)
            << *(heading + 1);
        EXPECT_EQ(count("  +++ FAILED"), k.result == E_FAIL ? 1u : 0u);
        EXPECT_EQ(count(title + "Expected Voltage:"), 16u);
        EXPECT_FALSE(fixture_->suppliesOn());
        fixture_->setPreAmpReadoutShift(k.code, 0.0f);
    }
}

TEST_F(NoctaneDiagnosticsTest, TheOffsetDacTestsPassAHealthyBoardAndReturnOneForAStuckSweep) {
    auto& c = bench(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(c.RunTestOperation(43), S_OK);
    EXPECT_FALSE(anyLine("  +++ FAILED"));
    EXPECT_EQ(fixture_->readout(157), -1.0f);
    EXPECT_EQ(fixture_->readout(158), 0.0f);
    // Vrd stuck at 0 V: its offset search at 0 V passes, its sweep does not.
    fixture_->setBiasStuck(155);
    EXPECT_EQ(c.RunTestOperation(43), 1);
}

// The offset DAC test heads each generator in table order, the positive
// group first; only the negative group's line is followed by a blank line;
// every DAC is back at its default and the fixture off at the end. A
// power-on reading out of limits is carried into the result, an over-current
// ends the test before any generator.
TEST_F(NoctaneDiagnosticsTest, TheOffsetDacTestHeadsEveryGeneratorAndLeavesTheBoardAtItsDefaults) {
    auto& c = bench(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    for (uint16_t dac = 153; dac <= 160; ++dac) c.SetReadoutValue(dac, 2.5f);
    clearLines();
    EXPECT_EQ(c.RunTestOperation(43), S_OK);
    const std::vector<std::string> all = lines();
    const std::string title = "Pre Amp Board Offset DAC Tests  \t";
    std::vector<std::string> headings;
    for (const auto& l : all) {
        const size_t tab = l.find("  \t");
        if (tab != std::string::npos && l.compare(tab + 3, std::string::npos, l, 0, tab) == 0)
            headings.push_back(l.substr(0, tab));
    }
    EXPECT_EQ(headings, (std::vector<std::string>{
                            "Pre-Amp Power On", "Pre Amp Board Offset DAC Tests", "Pre Amp RO Vod",
                            "Pre Amp RO Vabd", "Pre Amp RO Vrd", "Pre Amp Spare 1", "Pre Amp RO Vss",
                            "Pre Amp RO Vabg", "Pre Amp Vog"}));
    auto after = [&](const std::string& line) {
        const auto at = std::find(all.begin(), all.end(), title + line);
        return at == all.end() || at + 1 == all.end() ? std::string("(none)") : *(at + 1);
    };
    EXPECT_EQ(after("Test The Positive Bias Generators RO_VABD_ID, RO_VRD_ID, RO_VOD_ID"),
              title + "Measure Offset");
    EXPECT_EQ(after("Test The Negative Bias Generators RO_SPARE1_ID, RO_VSS_ID, RO_VABG_ID and "
                    "RO_VOG_ID"),
              title + " ");
    for (uint16_t dac : {153, 154, 155, 157, 158, 159, 160})
        EXPECT_EQ(fixture_->readout(dac), dac == 157 ? -1.0f : 0.0f) << dac;
    EXPECT_FALSE(fixture_->suppliesOn());

    struct Case {
        int32_t supply;
        double amps;
        HRESULT result;
        bool generators;
    } cases[] = {{0, 0.2, E_FAIL, true}, {1, 0.3, E_ABORT, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.amps);
        fixture_->setSupplyCurrent(k.supply, k.amps);
        clearLines();
        EXPECT_EQ(c.RunTestOperation(43), k.result);
        EXPECT_EQ(anyLine("Pre Amp RO Vod  \tPre Amp RO Vod"), k.generators);
        EXPECT_EQ(anyLine(title + "Measure Offset"), k.generators);
        EXPECT_FALSE(fixture_->suppliesOn());
        fixture_->setSupplyCurrent(k.supply, k.supply == 0 ? 0.04 : 0.1);
    }
}

// A power-on reading out of its limits (not an over-current) fails the
// built-in test, which still measures its sixteen rows; a bias generator
// whose offset search fails makes the offset DAC test E_FAIL, not the 1 of
// a failed sweep.
TEST_F(NoctaneDiagnosticsTest, APowerOnOrOffsetSearchFailureFailsThePreAmpTestsThatStillRunToTheEnd) {
    auto& c = bench(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    fixture_->setSupplyCurrent(0, 0.2);  // +24 V: above 0.05 A, below the 0.25 A abort
    EXPECT_EQ(c.RunTestOperation(41), E_FAIL);
    size_t rows = 0;
    for (const auto& l : lines())
        if (l.rfind("Pre Amp Initial B.I.T. Test  \tExpected Voltage:", 0) == 0) ++rows;
    EXPECT_EQ(rows, 16u);
    EXPECT_FALSE(fixture_->suppliesOn());
    fixture_->setSupplyCurrent(0, 0.04);
    // An over-current ends the built-in test before its heading, the fixture off.
    fixture_->setSupplyCurrent(1, 0.3);
    clearLines();
    EXPECT_EQ(c.RunTestOperation(41), E_ABORT);
    EXPECT_FALSE(anyLine("Pre Amp Initial B.I.T. Test  \tPre Amp Initial B.I.T. Test"));
    EXPECT_FALSE(fixture_->suppliesOn());
    fixture_->setSupplyCurrent(1, 0.1);
    fixture_->setBiasStuck(157);  // Spare 1 never reaches its -5 V target
    EXPECT_EQ(c.RunTestOperation(43), E_FAIL);
    EXPECT_EQ(fixture_->readout(158), 0.0f);
    EXPECT_FALSE(fixture_->suppliesOn());
}

// The gain test on the emulated chain: the operator answers Yes to the
// factory gains, fits and removes the input jumper when asked, and passes
// the square wave.
class PreAmpGainTest : public NoctaneDiagnosticsTest {
protected:
    template <class Controller = CQVNoctane>
    Controller& gainBench(int32_t factoryGains = 6) {
        auto& c = bench<Controller>(Unit::preAmp);
        operator_.queueAnswers({factoryGains});  // 6 Yes: the factory gains
        operator_.queueVerdicts({kQVVerdictPassed});
        operator_.setBoxHook([this](const std::string& text) -> std::optional<int32_t> {
            if (text.find("Jumper J3") == std::string::npos) return std::nullopt;
            fixture_->setJumperJ3(text.find("Connect") != std::string::npos);
            return 1;  // OK
        });
        return c;
    }
};

TEST_F(PreAmpGainTest, AHealthyBoardPassesEveryStageWithItsRedOffsetTrimmed) {
    gainBench();
    fixture_->setFramePedestal(700);  // below 750: the red offset is trimmed
    start({{1, 42}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1) << done[0].second;
    EXPECT_EQ(count("  +++ FAILED"), 0u);
    EXPECT_TRUE(anyLine("Diff Amp Gain: 5.0"));
    EXPECT_TRUE(anyLine("2X Gain: 2.0"));
    EXPECT_TRUE(anyLine("2.5 X Gain: 2.52"));
    EXPECT_GT(count("Red Offset: "), 40u);
    EXPECT_EQ(count("\tVoltage Step "), 41u);
    EXPECT_TRUE(anyLine("Group Test - PASSED"));
    EXPECT_TRUE(anyLine("Accumulative Gains - Low: 1.80"));
    EXPECT_TRUE(anyLine("Negative Offset Detected - In Counts: 85.0"));
    EXPECT_TRUE(anyLine("Square Wave Verification  \tPassed"));
    const auto questions = operator_.questions();
    EXPECT_NE(std::find(questions.begin(), questions.end(), "box: Factory Gains?"), questions.end());
    EXPECT_NE(std::find(questions.begin(), questions.end(), "box: Please Remove Jumper J3"),
              questions.end());
    // Walked back down (the input offset following to its first trim), the
    // unit off.
    EXPECT_NEAR(fixture_->readout(204), 0.3227, 0.005);
    EXPECT_FALSE(fixture_->suppliesOn());
}

// A diff amp whose readout wanders by 50 mV from one trim pass to the next
// while its zero is trimmed (until the gain verification reads it): the
// trim gives up at its pass limit.
class WanderingDiffAmpNoctane final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    bool SetReadoutValue(uint16_t code, float value) override {
        if (code == 204 && value == 0.0f && ReportHeading() == "Pre Amp Gain Tests" && !over) armed = true;
        return CQVNoctane::SetReadoutValue(code, value);
    }
    bool GetReadoutValue(uint16_t code, float* value) override {
        const bool ok = CQVNoctane::GetReadoutValue(code, value);
        if (code != 166 || !armed || over) return ok;
        if (ReportHeading() != "Pre Amp Gain Tests") {
            over = true;
            return ok;
        }
        *value += (reads++ / 10) % 2 ? 0.05f : -0.05f;  // ten readings a pass
        return ok;
    }
    bool armed = false, over = false;
    int reads = 0;
};

// A trim that gives up adds 1 to the main status: no early exit (those
// look for a negative status), every stage runs, and the result is 1.
TEST_F(PreAmpGainTest, ADiffAmpZeroTrimThatGivesUpFailsTheTestWithoutEndingIt) {
    auto& c = gainBench<WanderingDiffAmpNoctane>();
    EXPECT_EQ(c.TestPreAmpGains(), 1);
    EXPECT_TRUE(c.over);
    EXPECT_EQ(count("Pre Amp Gain Tests  \tRO_DIFF_AMP: "), 51u) << "the pass limit of 50";
    EXPECT_EQ(count("  +++ FAILED"), 1u) << "the trim's own closing line";
    EXPECT_TRUE(anyLine("PGA Gain: "));
    EXPECT_TRUE(anyLine("2.5 X Gain: 2.52"));
    EXPECT_TRUE(anyLine("Group Test - PASSED"));
    EXPECT_TRUE(anyLine("Returning DACs to Zero ....."));
    EXPECT_FALSE(fixture_->suppliesOn());
}

// A first frame mean inside 750..1750 keeps the red offset as it is. A noisy
// frame in the first low-noise pass (jumper J3 left off) skips the other two
// passes; the test then stops at the first step of the DAC walk, which has
// nothing to walk back, with the unit off.
TEST_F(PreAmpGainTest, ARedOffsetInRangeIsKeptAndALowNoiseFailureStopsAtTheFirstWalkStep) {
    struct Case {
        const char* name;
        bool fitJumper;
        int32_t result;
        std::vector<std::string> seen, notSeen;
        size_t walkSteps;
        // A self-titled line counts twice: once in the gain verification, once
        // per noise pass.
        size_t middleGainLines;
    };
    const Case cases[] = {
        {"quiet",
         true,
         1,
         {"Group Test - PASSED"},
         {"Red Offset: ", "Failed Low Noise Test", "Failure Detected."},
         41,
         4},
        {"noisy",
         false,
         0,
         {"Failed Low Noise Test", "Failure Detected.", "Returning DACs to Zero ......"},
         {"Square Wave Verification", "Red Offset: "},
         1,
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clearLines();
        gainBench();
        operator_.setBoxHook([this, &k](const std::string& text) -> std::optional<int32_t> {
            if (text.find("Jumper J3") == std::string::npos) return std::nullopt;
            fixture_->setJumperJ3(k.fitJumper && text.find("Connect") != std::string::npos);
            return 1;
        });
        fixture_->setFramePedestal(1000);
        start({{1, 42}});
        const auto done = completions(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.result) << done[0].second;
        for (const auto& text : k.seen) EXPECT_TRUE(anyLine(text)) << text;
        for (const auto& text : k.notSeen) EXPECT_FALSE(anyLine(text)) << text;
        EXPECT_EQ(count("\tVoltage Step "), k.walkSteps);
        EXPECT_EQ(count("Set the PGA Gain to 0.85"), k.middleGainLines);
        EXPECT_FALSE(fixture_->suppliesOn());
        noctane().SetDiagnosticEventSink(nullptr);
    }
}

TEST_F(PreAmpGainTest, TheOtherGainSetStepsTheOffsetAgainAndFailsOnlyThePgaGains) {
    gainBench(7);  // No
    start({{1, 42}});
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);  // the PGA gains fail, the test runs to its end
    // The first pass keeps its own window, not 5 % of its gain.
    EXPECT_TRUE(anyLine("Expected Gain: 0.18000   Lower Limit: 0.16000  Upper Limit: 0.20000"));
    EXPECT_TRUE(anyLine("Expected Gain: 1.27000   Lower Limit: 1.20650  Upper Limit: 1.33350"));
    EXPECT_TRUE(anyLine("Expected Gain: 2.54000   Lower Limit: 2.41300  Upper Limit: 2.66700"));
    EXPECT_EQ(count("  +++ FAILED"), 2u);
    // The second offset step of the third pass: 0.2 V above the first reading.
    EXPECT_TRUE(anyLine("TargetV:   0.52"));
    EXPECT_TRUE(anyLine("Expected Standard Deviation: 6.750   Lower Limit: 5.500  Upper Limit: 8.000"));
    EXPECT_TRUE(anyLine("Expected Standard Deviation: 45.000"));
    EXPECT_TRUE(anyLine("Group Test - PASSED"));
    EXPECT_FALSE(fixture_->suppliesOn());
}

TEST_F(PreAmpGainTest, AVideoTargetBeyondTheDacClampsAtFullScaleAndGivesUpAtItsPassLimit) {
    auto& c = bench(Unit::preAmp);
    double reading = 0;
    EXPECT_FALSE(c.AdjustPreAmpDac2(3.0, 0.01, &reading, true, 0));
    EXPECT_EQ(fixture_->dac(0, 0x0D), 4095);
    EXPECT_NEAR(reading, 2.499, 0.002);
    EXPECT_EQ(count("PAMP_DAC2_OUT:"), 51u);
    EXPECT_TRUE(anyLine("Expected Voltage: 3.00000   Lower Limit: 2.99000  Upper Limit: 3.01000"));
}

// A target below the DAC's range is servoed from its bottom rail: every pass
// writes code 0, the first one included.
TEST_F(PreAmpGainTest, AVideoTargetBelowTheDacStartsAtItsBottomRail) {
    auto& c = bench(Unit::preAmp);
    double reading = 0;
    EXPECT_FALSE(c.AdjustPreAmpDac2(-0.5, 0.01, &reading, true, 0));
    const auto writes = writesTo(0x0D);
    EXPECT_EQ(writes.size(), count("PAMP_DAC2_OUT:"));
    for (const auto& w : writes) EXPECT_EQ(w, (Bytes{0x00, 0x00}));
}

// The diff amp's gain is checked against 4.875 .. 5.125: just inside, the
// pass goes on to its PGA gain; just outside, the test ends at once with the
// input offset setting back at 0.25 V and the unit off.
TEST_F(PreAmpGainTest, ADiffAmpGainJustOutsideItsLimitsEndsTheTestBeforeThePgaGain) {
    struct Case {
        double gain;
        int32_t result;
        bool pgaMeasured;
    } cases[] = {{4.9, 1, true}, {4.87, 0, false}, {5.12, 1, true}, {5.13, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.gain);
        clearLines();
        gainBench();
        fixture_->setDiffAmpGain(k.gain);
        start({{1, 42}});
        const auto done = completions(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.result) << done[0].second;
        EXPECT_EQ(anyLine("PGA Gain: "), k.pgaMeasured);
        if (!k.pgaMeasured) {
            EXPECT_EQ(count("Set the PGA Gain to "), 2u);  // a self-titled line counts twice
            EXPECT_NEAR(fixture_->readout(204), 0.25, 1e-6);
        }
        EXPECT_FALSE(fixture_->suppliesOn());
        noctane().SetDiagnosticEventSink(nullptr);
    }
}

TEST_F(PreAmpGainTest, AFaultInTheChainEndsTheTestEarlyWithTheUnitOffAndTheOthersPass) {
    struct Case {
        const char* name;
        std::function<void(NoctaneFixture&)> fault;
        const char* seen;
        const char* notSeen;
    };
    const Case cases[] = {
        {"diff amp gain 4.8", [](NoctaneFixture& f) { f.setDiffAmpGain(4.8); },
         "Measured Gain:  4.80", "PGA Gain: "},
        {"red offset out of reach", [](NoctaneFixture& f) { f.setFramePedestal(5000); },
         "Red Offset: -255.00000", "Voltage Step "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clearLines();
        gainBench();
        k.fault(*fixture_);
        start({{1, 27}, {1, 42}, {1, 43}});
        const auto done = completions(3);
        ASSERT_EQ(done.size(), 3u);
        EXPECT_EQ(done[0].first, 1);
        EXPECT_EQ(done[1].first, 0);
        EXPECT_EQ(done[2].first, 1);
        EXPECT_TRUE(anyLine(k.seen));
        EXPECT_FALSE(anyLine(k.notSeen));
        EXPECT_FALSE(fixture_->suppliesOn());
        noctane().SetDiagnosticEventSink(nullptr);
    }
}

// Two late paths of the gain test. A video DAC whose output reads 0 V: the
// offset search ends at its first frame with the level at exactly 0.0, so the
// baseline becomes that frame's mean; every linearity frame is then
// saturated, the loop ends at its first step and the group test has no
// difference to check. A PGA output off by 0.5 V at its zero point is
// collected, not ended on: the operator's Passed still prints "Failed", and
// the 2X sweep's check ends the test after the walk down.
TEST_F(PreAmpGainTest, ALevelOfExactlyZeroTakesTheLastMeanAndACollectedFailureEndsAtTheSweep) {
    struct Case {
        const char* name;
        std::function<void(NoctaneFixture&)> fault;
        int32_t result;
        std::vector<std::string> seen, notSeen;
    };
    const Case cases[] = {
        {"video reads nothing",
         [](NoctaneFixture& f) { f.setDacGain(0, 0x0D, 0.0); },
         1,
         {"Positive Offset Detected - In Counts: ", "Min: 65536.00    Max: 0.00    Mid: 32768.00",
          "Group Test - PASSED"},
         {"Negative Offset Detected", "Change From the Previous Average: "}},
        {"PGA zero point off",
         [](NoctaneFixture& f) { f.setPreAmpReadoutShift(164, 0.5f); },
         0,
         {"Square Wave Verification  \tFailed", "Failure Detected.", "Returning DACs to Zero......"},
         {"Square Wave Verification  \tPassed", "Slope Calculation"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clearLines();
        gainBench();
        k.fault(*fixture_);
        start({{1, 42}});
        const auto done = completions(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.result) << done[0].second;
        for (const auto& text : k.seen) EXPECT_TRUE(anyLine(text)) << text;
        for (const auto& text : k.notSeen) EXPECT_FALSE(anyLine(text)) << text;
        EXPECT_EQ(count("\tVoltage Step "), 41u);
        // The six noise frames alone: no linearity frame is measured.
        EXPECT_EQ(count("Expected Average: "), 6u);
        // Walked back down from the top, readout 204 following to the first trim.
        EXPECT_NEAR(fixture_->readout(204), 0.3227, 0.005);
        EXPECT_FALSE(fixture_->suppliesOn());
        noctane().SetDiagnosticEventSink(nullptr);
    }
}

// The two late ends of the gain test. A video input that never reaches the
// frames: the fixture offset search gives up at its eleventh pass and the
// test ends there, failed, with the unit off and the test signal left at its
// top (only the power is switched off). A converter that jumps 600 counts
// past 30000: the linearity steps around the jump leave the middle of the
// differences by more than 200 counts and the group test fails.
TEST_F(PreAmpGainTest, AnOffsetNeverFoundEndsTheTestAndAStepOutOfLineFailsTheGroupTest) {
    struct Case {
        const char* name;
        std::function<void(NoctaneFixture&)> fault;
        std::vector<std::string> seen, notSeen;
        size_t offsetPasses;  // frames of the fixture offset search
        bool walkedDown;
    };
    const Case cases[] = {
        {"video not connected",
         [](NoctaneFixture& f) { f.setVideoIntoFrames(0.0); },
         {"Failed to find Fixture Offset"},
         {"Positive Offset Detected", "Negative Offset Detected", "Group Test",
          "Returning DACs to Zero ....."},
         10,
         false},
        {"converter step",
         [](NoctaneFixture& f) { f.setFrameStep(30000, 600); },
         {"Expected Differences Failed the Group Test", "First Avg: "},
         {"Group Test - PASSED", "Failed to find Fixture Offset"},
         1,
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clearLines();
        gainBench();
        k.fault(*fixture_);
        start({{1, 42}});
        const auto done = completions(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0) << done[0].second;
        for (const auto& text : k.seen) EXPECT_TRUE(anyLine(text)) << text;
        for (const auto& text : k.notSeen) EXPECT_FALSE(anyLine(text)) << text;
        EXPECT_EQ(count("Expected Differences Failed the Group Test"),
                  k.walkedDown ? 1u : 0u);
        // The search's frames: one dAvg line each between the slope heading and
        // the first point (or the end).
        size_t searchFrames = 0;
        {
            bool inSearch = false;
            for (const auto& l : lines()) {
                if (l.find("Slope Calculation") != std::string::npos) inSearch = true;
                if (!inSearch) continue;
                if (l.find("Offset Detected") != std::string::npos ||
                    l.find("Failed to find Fixture Offset") != std::string::npos)
                    break;
                searchFrames += l.find("dAvg: ") != std::string::npos;
            }
        }
        EXPECT_EQ(searchFrames, k.offsetPasses);
        if (k.walkedDown) {
            EXPECT_NEAR(fixture_->readout(204), 0.3227, 0.005);
        } else {
            EXPECT_GT(fixture_->readout(204), 10.0f) << "the test signal stays at its top";
        }
        EXPECT_FALSE(fixture_->suppliesOn());
        noctane().SetDiagnosticEventSink(nullptr);
    }
}

// A board whose readouts answer nothing (refused, or a reply without its
// value): the transfer error ends the gain test where it happens, reported
// and failed, before any gain is computed from readings that were not made,
// and the unit is off.
TEST_F(PreAmpGainTest, AReadoutThatAnswersNothingEndsTheTestFailedBeforeAnyGain) {
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "short replies");
        clearLines();
        gainBench();
        if (refused)
            fixture_->rejectReadouts(true);
        else
            fixture_->setShortReadouts(true);
        start({{1, 42}});
        const auto done = completions(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0) << done[0].second;
        EXPECT_TRUE(anyLine("USB/I2C Transfer Failed   +++ FAILED"));
        EXPECT_FALSE(anyLine("Gain Verification"));
        EXPECT_FALSE(anyLine("Measured Gain: "));
        EXPECT_FALSE(fixture_->suppliesOn());
        fixture_->rejectReadouts(false);
        fixture_->setShortReadouts(false);
        noctane().SetDiagnosticEventSink(nullptr);
    }
}

TEST_F(NoctaneDiagnosticsTest, TheFixtureDacTestWalksEveryOutputAndFailsOnlyTheChannelsOfAWeakDac) {
    struct Case {
        const char* name;
        double gain;  // of the 20 kHz reset-level DAC 0x0E
        HRESULT result;
        std::set<std::string> failing;
    };
    const Case cases[] = {
        {"healthy", 1.0, S_OK, {}},
        // 10 % short: its maximum, and the steps the mid-range slope does
        // not predict, fail on both rows it drives.
        {"weak 0x0E", 0.9, E_FAIL,
         {"DAC1_20KHZ_OUT - Sets Test Reset Level", "20KHZ_TEST_SIG - Reset Level to 20 KHz"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clearLines();
        auto& c = bench(Unit::preAmp);
        fixture_->setDacGain(0, 0x0E, k.gain);
        EXPECT_EQ(c.RunTestOperation(11), k.result);
        std::string channel;
        std::set<std::string> failing, seen;
        for (const auto& l : lines()) {
            const size_t tab = l.find('\t');
            const std::string text = tab == std::string::npos ? l : l.substr(tab + 1);
            if (text.find(" - ") != std::string::npos && text.find("_") != std::string::npos &&
                text.find("Voltage") == std::string::npos)
                seen.insert(channel = text);
            if (text.find("+++ FAILED") != std::string::npos) failing.insert(channel);
        }
        EXPECT_EQ(seen.size(), 8u);
        EXPECT_EQ(failing, k.failing);
        EXPECT_EQ(fixture_->dac(0, 0x0C), 0);
        EXPECT_EQ(fixture_->dac(1, 0x0F), 2048);  // the AUX input at mid-scale
        c.SetDiagnosticEventSink(nullptr);
    }
}

// The walk's expectation is held first at the output read at code 0, then
// at the one read at full code: for a DAC whose output falls as its code
// rises (the AUX DAC wired the wrong way round) every step expects the
// full-code reading, and the channel fails.
TEST_F(NoctaneDiagnosticsTest, AFixtureDacThatFallsWithItsCodeIsWalkedAgainstItsFullCodeReading) {
    auto& c = bench(Unit::preAmp);
    fixture_->setDacGain(1, 0x0F, -0.5);
    EXPECT_EQ(c.RunTestOperation(11), E_FAIL);
    const auto number = [](const std::string& line, const std::string& after) {
        return std::stod(line.substr(line.find(after) + after.size()));
    };
    bool inChannel = false;
    std::optional<double> maximum;
    std::vector<double> expected;
    for (const std::string& l : lines()) {
        if (l.find(" - ") != std::string::npos && l.find('_') != std::string::npos &&
            l.find("Voltage") == std::string::npos)
            inChannel = l.find("AUX_TEST_SIG - AUX Input Signal") != std::string::npos;
        if (!inChannel) continue;
        if (l.find("Maximum Voltage ") != std::string::npos)
            maximum = number(l, "Maximum Voltage ");
        if (l.find("Expected Voltage: ") != std::string::npos)
            expected.push_back(number(l, "Expected Voltage: "));
    }
    ASSERT_TRUE(maximum.has_value());
    EXPECT_LT(*maximum, -2.0);  // below the -1.25 V it gives at code 0
    ASSERT_EQ(expected.size(), 6u);
    for (double e : expected) EXPECT_NEAR(e, *maximum, 1e-5);
    c.SetDiagnosticEventSink(nullptr);
}

// The codes written to a DAC, one high and one low byte a write.
std::vector<int32_t> DacCodes(const std::vector<NoctaneFixture::I2cEntry>& log) {
    std::vector<int32_t> codes;
    for (const auto& e : log)
        if (!e.read && e.bytes.size() == 2) codes.push_back(e.bytes[0] << 8 | e.bytes[1]);
    return codes;
}

// The fixture DAC range test loads the default tables on both converters,
// writes the four calibration codes, then walks the range in five equal
// steps whose last code is 4095 (never 4096), and leaves the DAC at 0 (the
// AUX input signal at mid-scale).
TEST_F(NoctaneDiagnosticsTest, TheFixtureDacRangeTestWalksToCode4095AndCompletesEveryChannel) {
    const std::vector<int32_t> calibration = {0, 4095, 2730, 1365};
    // After the preamble's 0.
    auto expected = [&](std::initializer_list<int32_t> walk) {
        std::vector<int32_t> all{0};
        all.insert(all.end(), calibration.begin(), calibration.end());
        all.insert(all.end(), walk);
        all.push_back(0);
        return all;
    };
    auto& c = bench<ModelledAdcNoctane>(Unit::preAmp);
    c.fixture = fixture_.get();
    fixture_->clearLog();
    clearLines();
    EXPECT_EQ(c.TestFixtureDACs(), S_OK);
    // 0x0D is DAC2_PAMP_OUT alone (behind 0x74/0).
    EXPECT_EQ(DacCodes(fixture_->i2cLog(0x0D)), expected({0, 819, 1638, 2457, 3276, 4095}));
    const std::string tables = CQVNoctane::DownloadFolder() + "Default Test Pattern Tables/";
    EXPECT_EQ(c.setUps, (std::vector<std::string>{"0 64x64 " + tables, "1 64x64 " + tables}));
    EXPECT_EQ(count("Maximum Voltage"), 8u);
    EXPECT_EQ(count("Expected Voltage: "), 8u * 6u);
    EXPECT_EQ(fixture_->dac(1, 0x0F), 2048);
    EXPECT_EQ(fixture_->dac(0, 0x0D), 0);
    c.SetDiagnosticEventSink(nullptr);
}

// The walk's limits: 2.5 % either side beyond the 0.05 V band edge, 0.025 V
// within, the first step's lower limit 0; the bipolar AUX input signal
// instead takes 0.05 V either side at its first and last step and 0.025 V
// at the others, its first step not raised to 0.
TEST_F(NoctaneDiagnosticsTest, TheFixtureDacWalkLimitsFollowTheBandAndTheBipolarChannel) {
    auto& c = bench(Unit::preAmp);
    clearLines();
    EXPECT_EQ(c.TestFixtureDACs(), S_OK);
    struct Step {
        double expected, lower, upper;
    };
    std::map<std::string, std::vector<Step>> walks;
    std::string channel;
    for (const std::string& l : lines()) {
        const size_t tab = l.find('\t');
        const std::string text = tab == std::string::npos ? l : l.substr(tab + 1);
        if (text.find(" - ") != std::string::npos && text.find('_') != std::string::npos &&
            text.find("Voltage") == std::string::npos)
            channel = text;
        Step s{};
        if (std::sscanf(text.c_str(), "Expected Voltage: %lf   Lower Limit: %lf  Upper Limit: %lf", &s.expected,
                        &s.lower, &s.upper) == 3)
            walks[channel].push_back(s);
    }
    ASSERT_EQ(walks.size(), 8u);
    for (const auto& [name, steps] : walks) {
        SCOPED_TRACE(name);
        ASSERT_EQ(steps.size(), 6u);
        const bool bipolar = name.find("AUX_TEST_SIG") != std::string::npos;
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = steps[i];
            if (bipolar) {
                const double band = i == 0 || i == 5 ? 0.05 : 0.025;
                EXPECT_NEAR(s.lower, s.expected - band, 2e-5);
                EXPECT_NEAR(s.upper, s.expected + band, 2e-5);
                continue;
            }
            if (s.expected > 0.05) {
                EXPECT_NEAR(s.lower, s.expected * 0.975, 2e-5);
                EXPECT_NEAR(s.upper, s.expected * 1.025, 2e-5);
            } else {
                EXPECT_NEAR(s.upper, s.expected + 0.025, 2e-5);
                EXPECT_NEAR(s.lower, i == 0 ? 0.0 : s.expected - 0.025, 2e-5);
            }
        }
        EXPECT_LT(steps.front().expected, 0.05 + (bipolar ? -1.25 : 0.0)) << "the first step at the bottom";
    }
    c.SetDiagnosticEventSink(nullptr);
}

// The translator DAC range test walks its three rows in four equal steps
// (1023 codes apart, the last one 4095) and leaves both DACs at 0.
TEST_F(NoctaneDiagnosticsTest, TheTranslatorDacRangeTestWalksFourStepsAndLeavesBothDacsAtZero) {
    auto& c = bench(Unit::preAmp);
    fixture_->setTranslatorFitted(true);
    fixture_->clearLog();
    clearLines();
    EXPECT_EQ(c.TestTranslatorDACs(), S_OK);
    EXPECT_EQ(count("+++ FAILED"), 0u);
    EXPECT_TRUE(anyLine("Verify the Translator Board DAC Ranges"));
    // The preamble's 0, the four calibration codes, the walk, the 0 left
    // after it and the 0 at the end.
    EXPECT_EQ(DacCodes(fixture_->i2cLog(0x0D)),
              (std::vector<int32_t>{0, 0, 4095, 2730, 1365, 0, 1023, 2047, 3071, 4095, 0, 0}));
    EXPECT_EQ(count("Maximum Voltage"), 3u);
    EXPECT_EQ(count("Expected Voltage: "), 3u * 5u);
    EXPECT_EQ(fixture_->dac(NoctaneFixture::kTranslatorBranch, 0x0C), 0);
    EXPECT_EQ(fixture_->dac(NoctaneFixture::kTranslatorBranch, 0x0D), 0);
    c.SetDiagnosticEventSink(nullptr);
}

TEST_F(NoctaneDiagnosticsTest, TheLedTestShowsEachStateBeforeItsAnswerAndAFailedOneFailsIt) {
    nextProduct_ = 7;  // the USB CCD board itself
    auto& c = bench(Unit::fixtureOnly);
    fixture_->memory();  // its processor, with the FPGA register
    operator_.queueVerdicts({kQVVerdictPassed, kQVVerdictPassed, kQVVerdictPassed,
                             kQVVerdictFailed, kQVVerdictPassed});
    EXPECT_EQ(c.RunTestOperation(5), E_FAIL);
    std::vector<uint8_t> shown;
    for (const auto& r : persona_->board().requests(0xB2, 10)) {
        EXPECT_EQ(r.value, 0xA0);
        ASSERT_EQ(r.data.size(), 1u);
        if (shown.empty() || shown.back() != r.data[0]) shown.push_back(r.data[0]);
    }
    EXPECT_EQ(shown, (std::vector<uint8_t>{0x00, 0x02, 0x10, 0x04, 0x00}));
    EXPECT_EQ(count("\tPassed"), 4u);
    EXPECT_TRUE(anyLine("POWER LED2  \tFailed"));
    EXPECT_TRUE(anyLine("POWER LED2  \t POWER LED 2 IS ON "));
    EXPECT_FALSE(anyLine("\t POWER LED 2 IS OFF "));  // the last state is asked, not reported
    EXPECT_EQ(operator_.questionCount(), 5u);
}

TEST_F(NoctaneDiagnosticsTest, ThePowerSupplyBoardIsFoundAskedForAndPassesItsTests) {
    bench(Unit::powerSupply, "Compact CCD PS Fixture");
    operator_.queueAnswers({322, 1, 1, 1});  // the model with a fan, then the boxes
    operator_.queueVerdicts({1, 1, 1, 1, 1, 1, 1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(noctane().InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(noctane().BoardId(), 16512);
    EXPECT_EQ(noctane().PowerSupplyType(), 322);
    int32_t token = -1;
    kestrola::com::BSTR text = nullptr;
    ASSERT_EQ(noctane().GetFirstBoard(&token, &text), S_OK);
    EXPECT_EQ(token, 7);
    EXPECT_EQ(std::u16string(text), u"COMPACT CCD PS Board");
    kestrola::com::SysFreeString(text);
    start({{7, 18}, {7, 19}, {7, 22}, {7, 21}});
    const auto done = completions(4);
    ASSERT_EQ(done.size(), 4u);
    for (const auto& d : done) EXPECT_EQ(d.first, 1) << d.second;
    for (const auto& l : lines())
        if (l.find("FAILED") != std::string::npos || l.find("Failed") != std::string::npos)
            ADD_FAILURE() << l;
    EXPECT_TRUE(anyLine("J5 Fan RPM 5000    - PASSED"));
    // Off at the end of the queue.
    EXPECT_FALSE(fixture_->supplyBoardOn());
}

// The maximum load test goes on from the power-on's verdict: a power-on
// reading out of its limits ends the channels of the first load after the
// first one and its current, and no further load is tried.
TEST_F(NoctaneDiagnosticsTest, AFailedPowerOnReadingEndsTheMaximumLoadTestAfterItsFirstChannel) {
    auto& c = bench(Unit::powerSupply, "Compact CCD PS Fixture");
    operator_.queueAnswers({322, 1, 1, 1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    fixture_->setAdcWord(0x48, 7, 0xFFF);  // the analog ground reference far off
    clearLines();
    EXPECT_NE(c.PSUMaximumLoadTest(), S_OK);
    std::vector<std::string> underLoad;
    for (const auto& l : lines())
        if (l.rfind("+5V Max Load Enabled", 0) == 0) underLoad.push_back(l);
    EXPECT_FALSE(anyLine("+13V Max Load Enabled"));
    size_t voltages = 0, currents = 0;
    for (const auto& l : underLoad) {
        voltages += l.find("Vdc Voltage") != std::string::npos;
        currents += l.find("Power Supply Current") != std::string::npos;
    }
    EXPECT_EQ(voltages, 1u) << "only the +5 V rail is read";
    EXPECT_EQ(currents, 1u);
}

// The ripple test asks at minimum and at maximum load of each rail in
// turn, with the limit of 75 mV only for -13 V at minimum load; a Failed
// answer fails the test, which still asks the rest, and the loads and rail
// selects end reset with the board left on (every answer Passed: see below).
TEST_F(NoctaneDiagnosticsTest, TheRippleTestAsksEachRailAtBothLoadsAndAFailedAnswerFailsIt) {
    auto& c = bench(Unit::powerSupply, "Compact CCD PS Fixture");
    operator_.queueAnswers({322, 1, 1, 1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    const size_t before = operator_.questionCount();
    operator_.queueVerdicts({kQVVerdictPassed, kQVVerdictFailed, kQVVerdictPassed, kQVVerdictPassed,
                             kQVVerdictPassed, kQVVerdictPassed});
    EXPECT_NE(c.PSURippleTest(), S_OK);
    const auto asked = operator_.questions();
    ASSERT_EQ(asked.size(), before + 6);
    const std::vector<std::string> expected = {
        "modal: +5V Min Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV",
        "modal: +5V Max Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV",
        "modal: +13V Min Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV",
        "modal: +13V Max Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV",
        "modal: -13V Min Load Enabled\nEnsure that Ripple Voltatge is Less than 75mV",
        "modal: -13V Max Load Enabled\nEnsure that Ripple Voltatge is Less than 10mV",
    };
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end()),
              expected);
    EXPECT_TRUE(fixture_->supplyBoardOn());
    EXPECT_EQ(fixture_->supplyExpander()[0] & 0xEE, 0xEE) << "minimum loads, every rail select idle";
}

TEST_F(NoctaneDiagnosticsTest, ASilentLm80FailsTheFanTestWithTheBoardOffAndAStoppedFanReadsZero) {
    auto& c = bench(Unit::powerSupply, "Compact CCD PS Fixture");
    operator_.queueAnswers({322, 1, 1, 1, 1, 1, 1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    fixture_->setSilent(0x29, true);
    EXPECT_EQ(c.RunTestOperation(22), E_FAIL);
    EXPECT_TRUE(anyLine("I2C Communication with the LM80 Failed"));
    EXPECT_FALSE(fixture_->supplyBoardOn());
    fixture_->setSilent(0x29, false);
    fixture_->setFanCount(0x28, 0);
    clearLines();
    EXPECT_EQ(c.RunTestOperation(22), E_FAIL);
    EXPECT_TRUE(anyLine("J5 Fan RPM 0   +++ FAILED"));
    // 1350000 / 255 = 5294, halved: 2647 RPM, below 4200.
    fixture_->setFanCount(0x28, 255);
    clearLines();
    EXPECT_EQ(c.RunTestOperation(22), E_FAIL);
    EXPECT_TRUE(anyLine("J5 Fan RPM 2647   +++ FAILED"));
    // The load step verdict is asked while the loads toggle; a dialog closed
    // without an answer is a test not run.
    fixture_->setFanCount(0x28, 135);
    clearLines();
    operator_.queueVerdicts({kQVVerdictPassed, -2, kQVVerdictFailed});
    EXPECT_EQ(c.RunTestOperation(20), E_FAIL);
    EXPECT_TRUE(anyLine("Refer to the +5V Load Step Waveform in the Test Procedure   Passed"));
    EXPECT_TRUE(anyLine("Refer to the +13V Load Step Waveform in the Test Procedure   *** Test Not Run"));
    EXPECT_TRUE(anyLine("Refer to the -13V Load Step Waveform in the Test Procedure   +++ Failed"));
    const auto captions = operator_.redoCaptions();
    ASSERT_GE(captions.size(), 3u);
    for (size_t i = captions.size() - 3; i < captions.size(); ++i)
        EXPECT_EQ(captions[i], "Cancel") << "the load step's third button is its cancel";
    // Its close box answers too: a closed dialog ends the load stepping as a
    // test not run instead of leaving it stepping with nobody to answer.
    const auto closes = operator_.closeAnswers();
    ASSERT_EQ(closes.size(), captions.size());
    for (size_t i = closes.size() - 3; i < closes.size(); ++i) EXPECT_TRUE(closes[i]);
    // The next question on the controller's dialog is as it was before.
    operator_.queueVerdicts({kQVVerdictPassed});
    c.ShowVerdictQuestion("Noctane Power Supply Board", "Power Supply Ripple Test",
                          "Perform Power Supply Ripple Test");
    EXPECT_EQ(c.AwaitOperatorVerdict(), S_OK);
    EXPECT_FALSE(operator_.closeAnswers().back());
    EXPECT_EQ(operator_.redoCaptions().back(), "");
    // A verdict question waited on lets its close box answer, for itself only.
    operator_.queueVerdicts({kQVVerdictPassed, kQVVerdictPassed});
    EXPECT_EQ(c.WaitForOperatorVerdict("Noctane Power Supply Board", "Power Supply Ripple Test",
                                       "Perform Power Supply Ripple Test"),
              S_OK);
    EXPECT_TRUE(operator_.closeAnswers().back());
    c.ShowVerdictQuestion("Noctane Power Supply Board", "Power Supply Ripple Test",
                          "Perform Power Supply Ripple Test");
    EXPECT_EQ(c.AwaitOperatorVerdict(), S_OK);
    EXPECT_FALSE(operator_.closeAnswers().back());
    // The load and rail selects refuse what they do not drive.
    fixture_->clearLog();
    EXPECT_FALSE(c.SetPSURailSelect(0x60, 1));
    EXPECT_FALSE(c.SetPSULoadSwitches(0x10, 1));
    EXPECT_TRUE(fixture_->i2cLog(0x20).empty()) << "a refused mask touches nothing";
    // Without clearing, any mask only sets the three selects.
    EXPECT_TRUE(c.SetPSURailSelect(0x60, 0));
    ASSERT_EQ(writesTo(0x20).size(), 1u);
    EXPECT_EQ(writesTo(0x20)[0][0] & 0xE0, 0xE0);
}

// The ripple test tags no line of its own; the synch test does.
TEST_F(NoctaneDiagnosticsTest, TheRippleTestAsksItsSixQuestionsUnderItsTitleLineOnly) {
    auto& c = bench(Unit::powerSupply, "Compact CCD PS Fixture");
    operator_.queueAnswers({322, 1, 1, 1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    clearLines();
    operator_.queueVerdicts({1, 1, 1, 1, 1, 1});
    EXPECT_EQ(c.PSURippleTest(), S_OK);
    EXPECT_FALSE(anyLine("<Ripple Test>"));
    EXPECT_TRUE(anyLine("Ripple Test"));
    EXPECT_EQ(count("Ensure that Ripple Voltatge is Less than"), 6u);
    EXPECT_TRUE(anyLine("-13V Min Load Enabled"));
    operator_.queueVerdicts({1});
    EXPECT_EQ(c.PSUSynchTest(), S_OK);
    EXPECT_TRUE(anyLine("<Synch Test>"));
}

// A supply current above 1 A at power-on switches the board off at once,
// tells the operator and aborts: the channel after it is not read, and a test
// that starts with the power-on aborts before it loads a rail. Just below
// 1 A the power-on goes on and leaves the board on.
TEST_F(NoctaneDiagnosticsTest, APowerSupplyOverCurrentSwitchesTheBoardOffAndAborts) {
    auto& c = bench(Unit::powerSupply, "Compact CCD PS Fixture");
    operator_.queueAnswers({322, 1, 1, 1, 1, 1, 1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    fixture_->setAdcWord(0x48, 5, 1310);  // 0.9995 A
    clearLines();
    EXPECT_NE(c.CompactPSUPowerOn(1), E_ABORT);
    EXPECT_TRUE(fixture_->supplyBoardOn());
    EXPECT_TRUE(anyLine("A_PWR - Analog Ground Reference"));

    fixture_->setAdcWord(0x48, 5, 1320);  // 1.007 A
    for (auto run : {+[](CQVNoctane& n) { return n.CompactPSUPowerOn(1); },
                     +[](CQVNoctane& n) { return n.PSUMaximumLoadTest(); }}) {
        clearLines();
        const size_t asked = operator_.questionCount();
        EXPECT_EQ(run(c), E_ABORT);
        EXPECT_FALSE(fixture_->supplyBoardOn());
        EXPECT_FALSE(anyLine("A_PWR - Analog Ground Reference")) << "the channel after the current";
        EXPECT_FALSE(anyLine("+5V Max Load Enabled"));
        ASSERT_EQ(operator_.questionCount(), asked + 1);
        EXPECT_NE(operator_.questions().back().find("Power On Failure - Check Board"),
                  std::string::npos);
    }
}

// The board's expander bytes are written back as they were read: an expander
// that does not acknowledge its read raises the transfer error before any
// write, and each test of the board fails with it; the board stays off.
TEST_F(NoctaneDiagnosticsTest, AnUnreadablePowerSupplyExpanderIsNeverWrittenAndFailsEveryTest) {
    bench(Unit::powerSupply, "Compact CCD PS Fixture");
    operator_.queueAnswers({322, 1, 1, 1, 1, 1, 1, 1, 1});
    operator_.queueVerdicts({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(noctane().InitializeDiagnostics(&ok), S_OK);
    const auto before = fixture_->supplyExpander();
    fixture_->setReadsRefused(0x20, true);
    fixture_->clearLog();
    start({{7, 18}, {7, 19}, {7, 21}, {7, 22}});
    const auto done = completions(4);
    ASSERT_EQ(done.size(), 4u);
    for (const auto& d : done) EXPECT_EQ(d.first, 0) << d.second;
    EXPECT_EQ(count("USB/I2C Transfer Failed   +++ FAILED"), 4u);
    EXPECT_FALSE(fixture_->i2cLog(0x20).empty()) << "the expander was asked";
    EXPECT_TRUE(writesTo(0x20).empty()) << "an expander read refused, an expander written";
    EXPECT_EQ(fixture_->supplyExpander(), before);
    EXPECT_FALSE(fixture_->supplyBoardOn());
}

// A controller whose power-supply expander read reports a failure (its
// bytes unknown) once `unreadable` is set, without touching the bus.
class UnreadableSupplyNoctane : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    bool ReadPowerSupplyI2C(uint8_t address, uint8_t* first, uint8_t* second) override {
        if (unreadable) return false;
        return CQVNoctane::ReadPowerSupplyI2C(address, first, second);
    }
    bool unreadable = false;
};

// A read reported failed is not a reading: the switches write nothing and
// answer false, and the tests that use them fail without writing either.
TEST_F(NoctaneDiagnosticsTest, AFailedPowerSupplyExpanderReadWritesNothingAndFailsTheTests) {
    auto& c = bench<UnreadableSupplyNoctane>(Unit::powerSupply, "Compact CCD PS Fixture");
    operator_.queueAnswers({322, 1, 1, 1, 1, 1, 1, 1, 1});
    operator_.queueVerdicts({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    const auto before = fixture_->supplyExpander();
    c.unreadable = true;
    fixture_->clearLog();
    EXPECT_FALSE(c.SetPSULoadSwitches(0x0E, 0));
    EXPECT_FALSE(c.SetPSULoadSwitches(0x08, 1));
    EXPECT_FALSE(c.SetPSURailSelect(0x20, 1));
    EXPECT_FALSE(c.SetPSURailSelect(0xE0, 0));
    EXPECT_EQ(c.CompactPSUPowerOn(1), E_FAIL);
    EXPECT_EQ(c.CompactPSUPowerOn(0), E_FAIL);
    for (int32_t test : {18, 19, 20, 21, 22}) EXPECT_NE(c.RunTestOperation(test), S_OK) << test;
    EXPECT_TRUE(writesTo(0x20).empty()) << "bytes never read, written";
    EXPECT_EQ(fixture_->supplyExpander(), before);
    EXPECT_FALSE(fixture_->supplyBoardOn());
}

TEST_F(NoctaneDiagnosticsTest, AnOverCurrentAbortsSwitchesOffAndFailsTheQueueUnrun) {
    bench(Unit::preAmp);
    fixture_->setSupplyCurrent(1, 0.3);  // +15 V
    start({{1, 27}, {1, 41}, {1, 42}, {1, 43}});
    const auto done = completions(4);
    ASSERT_EQ(done.size(), 4u);
    for (const auto& d : done) EXPECT_EQ(d.first, 0) << d.second;
    EXPECT_FALSE(fixture_->suppliesOn());
    EXPECT_EQ(fixture_->expander(0x21), (std::array<uint8_t, 2>{0xFF, 0xFF}));
    // The latch is gone with the queue: the next start runs.
    fixture_->setSupplyCurrent(1, 0.1);
    clearLines();
    ASSERT_EQ(noctane().StartTest(1, 27), S_OK);
    EXPECT_EQ(completions(1).at(0).first, 1);
}

TEST_F(NoctaneDiagnosticsTest, ASilentDeviceFailsThatTestWithTheFixtureOffAndTheNextRuns) {
    bench(Unit::preAmp);
    fixture_->setSilent(0x49, true);
    start({{1, 27}});
    auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("USB/I2C Transfer Failed"));
    EXPECT_FALSE(fixture_->suppliesOn());
    fixture_->setSilent(0x49, false);
    clearLines();
    ASSERT_EQ(noctane().StartTest(1, 27), S_OK);
    done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
}

TEST_F(NoctaneDiagnosticsTest, AnUnlistedTestFailsAndTestThirtyThreePasses) {
    auto& c = bench(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(c.RunTest(1, 33), S_OK);
    EXPECT_EQ(c.RunTest(1, 7), E_FAIL);
    EXPECT_EQ(c.FailureSummary(), E_FAIL);
    const auto done = completions(2);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].first, 1);
    EXPECT_EQ(done[1].first, 0);
}

// A controller whose FPGA wrap and LED tests only count their calls.
class CountingWrapAndLedNoctane final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    HRESULT TestFPGAWrap() override {
        calls.push_back("wrap");
        return S_OK;
    }
    HRESULT TestLEDs() override {
        calls.push_back("led");
        return S_OK;
    }
    std::vector<std::string> calls;
};

// Test 1 runs the RAM, FPGA wrap, EEPROM and LED tests, every one whatever
// the others gave, and their codes together judge it: the RAM and EEPROM
// tests fail here (the fixture's board under test does not connect), the
// other two still run, and the test fails.
TEST_F(NoctaneDiagnosticsTest, TestOneRunsEveryBoardTestAndFailsWithAnyOfThem) {
    auto& c = bench<CountingWrapAndLedNoctane>(Unit::fixtureOnly, "USB Noctane Test Board");
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(c.RunTest(3, 1), E_FAIL);
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done.back().first, 0) << done.back().second;
    EXPECT_EQ(c.calls, (std::vector<std::string>{"wrap", "led"}));
}

// The USB CCD board lists its four tests; the power-supply board lists the
// fan tach test only for the model with a fan (322).
TEST_F(NoctaneDiagnosticsTest, TheUsbBoardAndThePowerSupplyModelsListTheirOwnTests) {
    struct Case {
        Unit unit;
        const char* name;
        int32_t supplyType;  // 0: no question
        int32_t token;
        std::u16string board;
        std::vector<int32_t> tests;
    } cases[] = {
        {Unit::fixtureOnly, "USB Noctane Test Board", 0, 3, u"Noctane USB CCD Board", {2, 3, 4, 5}},
        {Unit::powerSupply, "Compact CCD PS Fixture", 321, 7, u"COMPACT CCD PS Board", {18, 19, 21}},
        {Unit::powerSupply, "Compact CCD PS Fixture", 322, 7, u"COMPACT CCD PS Board", {18, 19, 21, 22}},
        {Unit::powerSupply, "Compact CCD PS Fixture", 323, 7, u"COMPACT CCD PS Board", {18, 19, 21}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.supplyType);
        auto& c = bench(k.unit, k.name);
        if (k.supplyType) operator_.queueAnswers({k.supplyType});
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        int32_t token = -9;
        kestrola::com::BSTR text = nullptr;
        ASSERT_EQ(c.GetFirstBoard(&token, &text), S_OK);
        EXPECT_EQ(token, k.token);
        EXPECT_EQ(std::u16string(text), k.board);
        kestrola::com::SysFreeString(text);
        std::vector<int32_t> tests;
        int32_t test = 0;
        kestrola::com::BSTR description = nullptr;
        for (HRESULT hr = c.GetFirstTest(token, &test, &description); SUCCEEDED(hr) && test != -1;
             hr = c.GetNextTest(token, &test, &description)) {
            tests.push_back(test);
            kestrola::com::SysFreeString(description);
            description = nullptr;
        }
        kestrola::com::SysFreeString(description);
        std::sort(tests.begin(), tests.end());
        EXPECT_EQ(tests, k.tests);
        c.SetDiagnosticEventSink(nullptr);
        controller_.reset();
    }
}

// Test numbers the table does not list run nothing and fail with status 0;
// on the USB CCD board the failure summary is cleared when its queue ends,
// on the other boards it stays.
TEST_F(NoctaneDiagnosticsTest, UnlistedTestNumbersFailAndOnlyTheUsbBoardForgetsItsFailures) {
    struct Case {
        Unit unit;
        const char* name;
        int32_t board;
        HRESULT summary;
    } cases[] = {
        {Unit::fixtureOnly, "USB Noctane Test Board", 3, S_OK},
        {Unit::preAmp, "Pre Amp/20 KHz Fixture", 1, E_FAIL},
    };
    const int32_t unlisted[] = {0, 7, 8, 9, 10, 31, 35, 40, 44, 47, 48, 53, 54, 55, 57, 100, -1};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clearLines();
        auto& c = bench(k.unit, k.name);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
        size_t seen = 0;
        for (const int32_t test : unlisted) {
            EXPECT_EQ(c.RunTest(k.board, test), E_FAIL) << test;
            const auto done = completions(++seen);
            ASSERT_EQ(done.size(), seen);
            EXPECT_EQ(done.back().first, 0) << test;
            EXPECT_EQ(done.back().second.rfind("Failed", 0), 0u) << done.back().second;
        }
        EXPECT_EQ(c.FailureSummary(), k.summary);
        // The version line with a blank line before and after, all three under
        // the version heading, for every test.
        EXPECT_EQ(count("Diagnostics Version 1.10 2009-11-16"), 3 * std::size(unlisted));
        c.SetDiagnosticEventSink(nullptr);
        controller_.reset();
    }
}

// A controller whose pre-amp gain test and board programming only count
// their calls and answer a set code.
class CountingNoctane : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    HRESULT TestPreAmpGains() override {
        ++gains;
        return answer;
    }
    HRESULT ProgramBoard() override {
        ++programs;
        return answer;
    }
    int gains = 0, programs = 0;
    HRESULT answer = S_OK;
};

// The compact board's test numbers: the slots this controller leaves empty
// pass, 12 runs the pre-amp gain test and 56 the programming, each with
// its own result.
TEST_F(NoctaneDiagnosticsTest, TheCompactBoardsTestNumbersRunTheirOperations) {
    auto& c = bench<CountingNoctane>(Unit::preAmp);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(c.InitializeDiagnostics(&ok), S_OK);
    for (int32_t test : {13, 14, 29, 49, 50, 51, 52}) EXPECT_EQ(c.RunTest(1, test), S_OK) << test;
    EXPECT_EQ(c.FailureSummary(), S_OK);
    EXPECT_EQ(c.RunTest(1, 12), S_OK);
    EXPECT_EQ(c.RunTest(1, 56), S_OK);
    EXPECT_EQ(c.gains, 1);
    EXPECT_EQ(c.programs, 1);
    c.answer = 1003;
    EXPECT_EQ(c.RunTest(1, 12), E_FAIL);
    EXPECT_EQ(c.RunTest(1, 56), E_FAIL);
    EXPECT_EQ(c.FailureSummary(), E_FAIL);
    const auto done = completions(11);
    ASSERT_EQ(done.size(), 11u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(done[i].first, 1) << i << " " << done[i].second;
    EXPECT_EQ(done[9].first, 1003);
    EXPECT_EQ(done[10].first, 1003);
}

// The fixture's signal tests: the source on while the operator judges it,
// off again after either answer; the instruction reported once it is shown.
TEST_F(NoctaneDiagnosticsTest, TheSignalTestsSwitchTheirSourceOnForTheOperatorAndOffAfterEitherAnswer) {
    struct Case {
        int32_t test;
        const char* text;
        uint8_t dacBranch, dac;
        uint16_t on;
        uint8_t otherDac;  // the video tests' second source (0: none)
        uint16_t otherOn;
    };
    const Case cases[] = {
        {23, "Internal Square Wave Generator Test", 0, 0x0C, 327, 0, 0},
        {25, "Pre-Amp Video Test Signal Test", 0, 0x0D, 1000, 0x0C, 1000},
        {26, "Fixture Video Test Signal Test", 0, 0x0F, 500, 0x0E, 250},
    };
    // A dialog closed without a verdict (its close box answers while the
    // question waits) fails the test as a Failed does.
    for (const Case& k : cases)
        for (int32_t verdict : {kQVVerdictPassed, kQVVerdictFailed, kQVVerdictClosed}) {
            SCOPED_TRACE(k.test * 10 + verdict);
            clearLines();
            auto& c = bench(Unit::fixtureOnly);
            operator_.queueVerdicts({verdict});
            // The dialog shows its texts before the instruction is reported.
            bool reportedFirst = true;
            operator_.setShowHook([&](const std::string& instruction) {
                reportedFirst = anyLine(instruction);
            });
            fixture_->clearLog();
            EXPECT_EQ(c.RunTestOperation(k.test), verdict == kQVVerdictPassed ? S_OK : E_FAIL);
            operator_.setShowHook(nullptr);
            EXPECT_FALSE(reportedFirst);
            // The DAC's last write before the answer set the source; the
            // last of all switched it off.
            std::vector<Bytes> writes = writesTo(k.dac);
            ASSERT_GE(writes.size(), 2u);
            const Bytes& on = writes[writes.size() - 2];
            EXPECT_EQ(on[0] << 8 | on[1], k.on);
            EXPECT_EQ(fixture_->dac(k.dacBranch, k.dac), 0);
            if (k.otherDac) {
                const std::vector<Bytes> other = writesTo(k.otherDac);
                ASSERT_GE(other.size(), 2u);
                const Bytes& set = other[other.size() - 2];
                EXPECT_EQ(set[0] << 8 | set[1], k.otherOn);
                EXPECT_EQ(other.back(), (Bytes{0, 0})) << "off again";
            }
            if (k.test == 23) {
                const auto e = writesTo(0x21);
                ASSERT_EQ(e.size(), 2u);
                EXPECT_EQ(e[0], (Bytes{0xFF, 0xF6}));  // supplies off, the generator on
                EXPECT_EQ(e[1], (Bytes{0xFF, 0xFF}));
            }
            const std::string answer = std::string(k.text) + "  \t" +
                                       (verdict == kQVVerdictPassed ? "Passed" : "Failed");
            EXPECT_TRUE(anyLine(answer)) << answer;
            ASSERT_FALSE(operator_.closeAnswers().empty());
            EXPECT_TRUE(operator_.closeAnswers().back()) << "the close box answers the question";
            // For that question only: the dialog's next question is as before.
            operator_.queueVerdicts({kQVVerdictPassed});
            c.ShowVerdictQuestion("B", "T", "I");
            EXPECT_EQ(c.AwaitOperatorVerdict(), S_OK);
            EXPECT_FALSE(operator_.closeAnswers().back());
            c.SetDiagnosticEventSink(nullptr);
        }
}

// --- loops and waits -----------------------------------------------------------------

TEST_F(NoctaneDiagnosticsTest, AnOctalDacThatNeverSettlesStopsAtItsPassLimit) {
    auto& c = bench(Unit::preAmp);
    // The reading is the setting itself and the band is empty: without a
    // limit the loop would run for ever.
    double offset = 0;
    bool passed = true;
    c.AdjustOctalDac(153, 153, 5.0, &offset, 0.0, &passed);
    EXPECT_FALSE(passed);
    EXPECT_TRUE(anyLine("did not settle in 100 passes  +++ FAILED"));
    size_t settings = 0;
    for (const auto& [code, value] : fixture_->readoutsSet()) settings += code == 153;
    EXPECT_LE(settings, 100u);

    // A target out of the code's range skips the loop.
    offset = 0;
    c.AdjustOctalDac(157, 168, 5.0, &offset, 0.01, &passed);
    EXPECT_FALSE(passed);
}

// An AUX signal stuck high drives the tweak's setting to its bottom rail,
// where the tweak stops, instead of round the 16-bit setting for every pass
// it has.
TEST_F(NoctaneDiagnosticsTest, AnAuxSignalStuckHighStopsTheTweakAtTheSettingsZero) {
    auto& c = bench(Unit::twentyKHz);
    fixture_->setAdcWord(0x4A, 7, 0x0FFF);  // (4095 x 0.00061035 - 1.25) x 2 V
    clearLines();
    double reading = 0;
    EXPECT_FALSE(c.TweakFixtureAuxDac(0.0, 0.005, &reading));
    EXPECT_NEAR(reading, 2.499, 0.001);
    EXPECT_EQ(count("DAC Count:"), 1u);
    EXPECT_TRUE(anyLine("DAC Count: 0:"));
    EXPECT_FALSE(anyLine("did not settle"));
    EXPECT_EQ(count("  +++ FAILED"), 1u);
}

// The ADC input trim checks its end at the end of a pass: after its fourth
// hit in a row it reads once more, and that reading is its result.
TEST_F(NoctaneDiagnosticsTest, TheAdcInputTrimReadsOnceMoreAfterItsFourthHit) {
    auto& c = bench(Unit::twentyKHz);
    ASSERT_EQ(c.SetFixturePower(1), 1);
    clearLines();
    double reading = 0;
    EXPECT_TRUE(c.AdjustAdcInput(-2.425, 0.001, &reading, true));
    std::vector<double> readings;
    for (const auto& l : lines())
        if (const auto at = l.find("RO_ADCIN:"); at != std::string::npos) readings.push_back(std::stod(l.substr(at + 9)));
    ASSERT_GE(readings.size(), 6u);
    ASSERT_LT(readings.size(), 150u) << "the trim did not settle";
    EXPECT_NEAR(reading, readings.back(), 1e-5);
    const auto inBand = [](double r) { return -0.001 < r + 2.425 && r + 2.425 < 0.001; };
    const size_t n = readings.size();
    EXPECT_FALSE(inBand(readings[n - 6])) << readings[n - 6];
    for (size_t i = n - 5; i < n; ++i) EXPECT_TRUE(inBand(readings[i])) << i << ": " << readings[i];
    c.SetFixturePower(0);
}

// The ADC input trim never fails: a reading that never reaches its band (the
// fixture switched off, so RO_ADCIN stays at 0 V) ends it after 150 passes
// with success and the last reading.
TEST_F(NoctaneDiagnosticsTest, TheAdcInputTrimEndsAfter150PassesWithSuccess) {
    auto& c = bench(Unit::twentyKHz);
    clearLines();
    double reading = 1;
    EXPECT_TRUE(c.AdjustAdcInput(-2.425, 0.001, &reading, true));
    EXPECT_EQ(count("RO_ADCIN:"), 150u);
    EXPECT_EQ(reading, 0.0);
    // The 150th reading is not corrected: the board keeps the setting that
    // gave the reading returned (the coarse value's first write, then one
    // pair a pass before it).
    size_t fine = 0, coarse = 0;
    for (const auto& [code, value] : fixture_->readoutsSet()) {
        fine += code == 109;
        coarse += code == 108;
    }
    EXPECT_EQ(fine, 149u);
    EXPECT_EQ(coarse, 150u);
}

// A video level of 12800 counts a coarse volt and 50 counts a fine volt below
// 2.55 V each, plus `shift`, in whole counts: the frame's mean follows
// readouts 108 and 109.
class VideoLevelNoctane : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    HRESULT AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t*, int32_t*, int32_t*,
                                        int32_t*) override {
        if (FAILED(frameFailure)) return frameFailure;
        const double coarse = fixture->readout(108), fine = fixture->readout(109);
        *mean = level ? *level : std::round((2.55 - coarse) * 12800 + (2.55 - fine) * 50 + shift);
        *deviation = 1.0;
        return S_OK;
    }
    NoctaneFixture* fixture = nullptr;
    double shift = 0;
    std::optional<double> level;  // a level that follows nothing
    HRESULT frameFailure = S_OK;  // every frame fails with it
};

// The video offset starts from the target's coarse and fine parts (2000
// counts: coarse 2.40, fine 0.95), steps the fine value by two thirds of a
// hundredth a count, moves the coarse value when the fine one leaves its
// range, and ends after five hits in a row, when the coarse value reaches
// 3.0 (a success), or when its pass counter, raised twice a pass, passes 500
// (a failure).
TEST_F(NoctaneDiagnosticsTest, TheVideoOffsetSettlesOnTheFrameMeanOrStopsAtItsEnds) {
    auto& c = bench<VideoLevelNoctane>(Unit::twentyKHz);
    c.fixture = fixture_.get();
    c.shift = 30;
    clearLines();
    EXPECT_TRUE(c.AdjustVideoOffset(2000, 1.5));
    auto avg = [this] {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.find("Avg: ") != std::string::npos) out.push_back(l);
        return out;
    };
    std::vector<std::string> passes = avg();
    ASSERT_GE(passes.size(), 6u);
    EXPECT_NE(passes[0].find("Avg:  2030.0  Std:  1.00 dCoarse: 2.40000  dFine: 0.95000"), std::string::npos)
        << passes[0];
    // 30 counts high: fine + 30 x 2 / 300.
    EXPECT_NE(passes[1].find("dCoarse: 2.40000  dFine: 1.15000"), std::string::npos) << passes[1];
    const double last = std::stod(passes.back().substr(passes.back().find("Avg: ") + 5));
    EXPECT_NEAR(last, 2000, 1.5);

    // 300 counts low: the fine value falls below 0, so the coarse one moves
    // by 300 / 128 hundredths and the fine one starts from 0.
    c.shift = -300;
    clearLines();
    EXPECT_TRUE(c.AdjustVideoOffset(2000, 1.5));
    passes = avg();
    ASSERT_GE(passes.size(), 2u);
    EXPECT_NE(passes[1].find("dCoarse: 2.37656  dFine: 0.00000"), std::string::npos) << passes[1];

    struct Case {
        double level;
        bool result;
        size_t passes;
    };
    for (const Case& k : {Case{60000, true, 1}, Case{0, false, 251}}) {
        SCOPED_TRACE(k.level);
        c.level = k.level;
        clearLines();
        EXPECT_EQ(c.AdjustVideoOffset(2000, 1.5), k.result);
        EXPECT_EQ(avg().size(), k.passes);
    }

    // The step counts whole counts of the mean: half a count below the
    // target is one count (2000 - 1999), half a count above none (2000 - 2000).
    for (const auto& [mean, fine] : {std::pair{1999.5, "0.94333"}, std::pair{2000.5, "0.95000"}}) {
        SCOPED_TRACE(mean);
        c.level = mean;
        clearLines();
        EXPECT_FALSE(c.AdjustVideoOffset(2000, 0.4));
        passes = avg();
        ASSERT_GE(passes.size(), 2u);
        EXPECT_NE(passes[1].find(std::string("dCoarse: 2.40000  dFine: ") + fine), std::string::npos)
            << passes[1];
    }

    // A frame that cannot be acquired has no mean: the trim ends failed at
    // once, not after 250 passes trimming on a mean of 0.
    c.level.reset();
    c.frameFailure = E_FAIL;
    clearLines();
    const size_t written = fixture_->readoutsSet().size();
    EXPECT_FALSE(c.AdjustVideoOffset(2000, 1.5));
    EXPECT_EQ(avg().size(), 0u);
    EXPECT_EQ(fixture_->readoutsSet().size(), written + 2);  // the start's coarse and fine values
}

// A readout sweep visits its set points from the end when its direction is
// not 1, sends a set point of exactly 0 on code 157 as -1.0, and takes a
// negative tolerance as a percentage of the set point.
TEST_F(NoctaneDiagnosticsTest, AReadoutSweepStepsItsSetPointsAndLimitsEachReading) {
    auto& c = bench(Unit::preAmp);
    const CQVNoctane::ChannelRecord* table = CQVNoctane::PreAmpChannelTable();
    EXPECT_TRUE(c.SweepReadoutChannel(table, 157, 157, 0.0, 10.0, 0.2, 0.0, 5, 0));
    std::vector<float> sent;
    for (const auto& [code, value] : fixture_->readoutsSet())
        if (code == 157) sent.push_back(value);
    EXPECT_EQ(sent, (std::vector<float>{10, 8, 6, 4, 2, -1}));

    // Every other code is set to the point plus the offset and read back as
    // set: the reading lies the offset away from the point, and the limits
    // at -2 % of -5 V are -5.1 and -4.9.
    struct Case {
        double offset;
        bool passes;
    };
    for (const Case& k : {Case{0.08, true}, Case{0.12, false}, Case{-0.08, true}, Case{-0.12, false}}) {
        SCOPED_TRACE(k.offset);
        EXPECT_EQ(c.SweepReadoutChannel(table, 153, 153, -5.0, -5.0, -2.0, k.offset, 1, 1), k.passes);
    }
}

// The sweep's own limits: on code 151 (read back on 168) a set point below
// 0.6875 V expects 0, within 0.025 V for the first two steps and 0.25 V
// after; on the last step of codes 158-160 the generator is expected at its
// -9.9 V floor (-10.1 to -9.7). The simulated board, its supplies off,
// reads 168 as 0 and every other code as set.
TEST_F(NoctaneDiagnosticsTest, AReadoutSweepHoldsItsLowCurrentBiasAndNegativeFloorLimits) {
    auto& c = bench(Unit::preAmp);
    const CQVNoctane::ChannelRecord* table = CQVNoctane::PreAmpChannelTable();
    struct Case {
        uint16_t setting, reading;
        double start, end, tolerance, offset;
        int32_t steps, direction;
        bool passes;
        size_t failures;
    };
    for (const Case& k : {
             // 0, 0.3125, 0.625 V expect 0; the six points above read 0 and fail.
             Case{151, 168, 0.0, 2.5, 0.1, 0.0, 8, 1, false, 6},
             // -10 V last: read as -9.6, outside the floor's limits only.
             Case{158, 158, -10.0, 0.0, 0.5, 0.4, 5, 0, false, 1},
             Case{160, 160, -10.0, 0.0, 0.5, 0.4, 5, 0, false, 1},
             Case{153, 153, -10.0, 0.0, 0.5, 0.4, 5, 0, true, 0},
             Case{158, 158, -10.0, 0.0, 0.5, 0.25, 5, 0, true, 0},
         }) {
        SCOPED_TRACE(k.setting);
        clearLines();
        EXPECT_EQ(c.SweepReadoutChannel(table, k.setting, k.reading, k.start, k.end, k.tolerance,
                                        k.offset, k.steps, k.direction),
                  k.passes);
        EXPECT_EQ(count("+++ FAILED"), k.failures);
        EXPECT_EQ(count("Voltage RO: "), static_cast<size_t>(k.steps + 1));
    }
}

// The 2.5 V reference is verified on its switch readout; the verdict line
// joins the state and the verdict with a space.
TEST_F(NoctaneDiagnosticsTest, TheReferenceSwitchIsVerifiedOnItsReadout) {
    auto& c = bench(Unit::preAmp);
    clearLines();
    EXPECT_TRUE(c.SetReference2V5(true, true, true, ""));
    EXPECT_TRUE(anyLine("Enable the 2.5 V Reference"));
    EXPECT_TRUE(anyLine("Reference Verification: Reference is ON  - PASS"));
    EXPECT_EQ(fixture_->readout(177), 1.0f);
    EXPECT_EQ(fixture_->readout(157), -1.0f);
    clearLines();
    EXPECT_TRUE(c.SetReference2V5(false, true, true, ""));
    EXPECT_TRUE(anyLine("Reference Verification: Reference is OFF  - PASS"));
    // Without verification nothing is read back or reported.
    clearLines();
    EXPECT_TRUE(c.SetReference2V5(true, false, false, ""));
    EXPECT_TRUE(lines().empty());
}

// The reference switch passes only on its exact setting: a read-back a
// hair off is "OFF" and fails, enabled or disabled, traced or not.
TEST_F(NoctaneDiagnosticsTest, AReferenceSwitchReadingOffItsSettingFailsItsVerification) {
    auto& c = bench(Unit::preAmp);
    struct Case {
        bool enable, trace;
        float shift;
        const char* line;  // the verdict line, none without trace
    };
    for (const Case& k : {
             Case{true, true, -0.0001f,
                  "Reference Verification: Reference is OFF  ** REF CONTROL FAILURE"},
             Case{false, true, 0.0001f,
                  "Reference Verification: Reference is OFF  ** REF CONTROL FAILURE"},
             Case{false, true, 1.0f,
                  "Reference Verification: Reference is ON  ** REF CONTROL FAILURE"},
             Case{true, false, -0.0001f, nullptr},
         }) {
        SCOPED_TRACE(testing::Message() << k.enable << " " << k.trace << " " << k.shift);
        fixture_->setReadBackShift(177, k.shift);
        clearLines();
        EXPECT_FALSE(c.SetReference2V5(k.enable, true, k.trace, ""));
        // The switch itself is set as asked.
        EXPECT_EQ(fixture_->readout(177), k.enable ? 1.0f : 0.0f);
        if (k.line) {
            EXPECT_TRUE(anyLine(k.line));
            EXPECT_FALSE(anyLine(" - PASS"));
        } else {
            EXPECT_TRUE(lines().empty());
        }
        // Without verification nothing is read back: the switch is taken as set.
        EXPECT_TRUE(c.SetReference2V5(k.enable, false, false, ""));
    }
    fixture_->setReadBackShift(177, 0.0f);
}

// The integrator input and AUX input loops settle on the board's readouts
// (the simulated board: RO_INTEGRATOR_IN_INV is minus the test signal less
// 25 mV, each AUX offset step moves RO_COND_AUXIN by 0.05 / 64 V), and the
// offset steps give up at their rail.
// A controller whose readouts are scripted: each read gives `reading(code)`
// and every setting written is noted.
class ScriptedReadoutNoctane final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    bool SetReadoutValue(uint16_t code, float value) override {
        written.emplace_back(code, value);
        return true;
    }
    bool GetReadoutValue(uint16_t code, float* value) override {
        *value = reading ? reading(code) : 0.0f;
        return true;
    }
    float lastWritten(uint16_t code) const {
        for (auto it = written.rbegin(); it != written.rend(); ++it)
            if (it->first == code) return it->second;
        return NAN;
    }
    std::function<float(uint16_t)> reading;
    std::vector<std::pair<uint16_t, float>> written;
};

// A reading that never moves holds each setting servo to its pass limit N:
// N + 1 passes, each with its trace line, then false, with the last setting
// left applied (or the last reading given back where the servo returns it).
TEST_F(NoctaneDiagnosticsTest, ASettingServoOnAStuckReadingEndsAfterItsPassLimit) {
    using Servo = bool (CQVNoctane::*)(double, double, double*, bool);
    struct Case {
        const char* name;
        Servo servo;
        double target;
        uint16_t written;
        const char* traceLine;
        size_t passes;
        double returned;  // in the in/out after the loop
    } cases[] = {
        // Reading 5 above the target: the corrections step by 0.5, -5, -2.5, +5/7.
        {"diff amp", &CQVNoctane::AdjustDiffAmpOffset, 0, 204, "RO_DIFF_AMP:", 51, 50 * 0.5},
        {"pga", &CQVNoctane::AdjustPgaOffset, 0, 204, "RO_PGA_ID:", 51, 50 * -5.0},
        {"input offset", &CQVNoctane::AdjustInputOffset, 0, 204, "RO_INPUT_OFFSET:", 41, 5},
        {"2x null", &CQVNoctane::Null2xAmpOutput, 0, 204, "RO_PAB_2X_AMP_ID:", 51, 50 * 5.0 / 7},
        // Reading 5 below the target: the setting rises by 2.5 a pass.
        {"2x target", &CQVNoctane::Adjust2xAmpTarget, 10, 152, "TargetV:", 21, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto& c = bench<ScriptedReadoutNoctane>(Unit::preAmp);
        c.reading = [](uint16_t) { return 5.0f; };
        clearLines();
        double inOut = 0;
        EXPECT_FALSE((c.*k.servo)(k.target, 0.01, &inOut, true));
        EXPECT_EQ(count(k.traceLine), k.passes);
        EXPECT_NEAR(inOut, k.returned, 1e-6);
        if (k.written == 204 && k.returned != 5) {
            EXPECT_NEAR(c.lastWritten(204), k.returned, 1e-4);
        }
        if (k.written == 152) {
            EXPECT_NEAR(c.lastWritten(152), 20 * 2.5, 1e-4);
        }
        c.SetDiagnosticEventSink(nullptr);
        controller_.reset();
    }
}

// A reading that follows its setting settles each servo after its settle
// count of band hits, checked on the reading of the pass before; the 2X
// target servo gives up at once on a setting that turns negative.
TEST_F(NoctaneDiagnosticsTest, ASettingServoSettlesOnItsCountOfHitsAndTheTwoXTargetStopsBelowZero) {
    auto& c = bench<ScriptedReadoutNoctane>(Unit::preAmp);
    // The input offset reads what was written: from 0 towards 1 by halves,
    // inside 0.01 from the eighth reading on, three hits end the ninth to
    // eleventh passes.
    c.reading = [&c](uint16_t code) { return code == 167 ? c.lastWritten(204) : 0.0f; };
    clearLines();
    double inOut = 0;
    EXPECT_TRUE(c.AdjustInputOffset(1.0, 0.01, &inOut, true));
    EXPECT_EQ(count("RO_INPUT_OFFSET:"), 11u);
    EXPECT_NEAR(inOut, 1.0, 0.01);
    // The PGA servo reads its setting less 0.5 and corrects by the whole
    // difference: the second reading is in the band, and the four hits are
    // counted by the third to sixth passes.
    c.reading = [&c](uint16_t code) { return code == 164 ? c.lastWritten(204) - 0.5f : 0.0f; };
    clearLines();
    inOut = 0;
    EXPECT_TRUE(c.AdjustPgaOffset(1.0, 0.01, &inOut, true));
    EXPECT_EQ(count("RO_PGA_ID:"), 6u);
    EXPECT_NEAR(inOut, 1.5, 1e-6);
    EXPECT_EQ(count("  +++ FAILED"), 0u);
    // A reading above its target drives the 2X setting below zero.
    c.reading = [](uint16_t) { return 5.0f; };
    clearLines();
    inOut = 1.0;
    EXPECT_FALSE(c.Adjust2xAmpTarget(0.5, 0.01, &inOut, true));
    EXPECT_EQ(count("TargetV:"), 1u);
    EXPECT_EQ(inOut, 5.0);
    // The null servo first sets the 2X amplifier up: readout 178 to 1, 152 to 0.1.
    c.written.clear();
    c.reading = [](uint16_t) { return 0.0f; };
    inOut = 0;
    EXPECT_TRUE(c.Null2xAmpOutput(0.0, 0.01, &inOut, false));
    ASSERT_GE(c.written.size(), 2u);
    EXPECT_EQ(c.written[0], (std::pair<uint16_t, float>{178, 1.0f}));
    EXPECT_EQ(c.written[1], (std::pair<uint16_t, float>{152, 0.1f}));
}

// The current bias sweep steps readout 151 over 0 to 2.5 V in eight steps,
// reads each on 168 against its own row of limits and leaves 151 at 0.
TEST_F(NoctaneDiagnosticsTest, TheCurrentBiasSweepHoldsEachStepToItsRow) {
    auto& c = bench<ScriptedReadoutNoctane>(Unit::preAmp);
    const CQVNoctane::ChannelRecord table[] = {{168, 0, 0, 0, 0, "RO_BIAS"}, {}};
    const double expected[9] = {0, 0, 0, 0.4, 0.7, 1.0, 1.3, 1.6, 1.9};
    for (const int32_t off : {-1, 2, 4}) {
        SCOPED_TRACE(off);
        // Each step reads its row's expected value; step `off` reads 0.12
        // above it, outside its row's band (0.25 above 0 for step 2).
        c.reading = [&](uint16_t code) {
            if (code != 168) return 0.0f;
            const int32_t i = static_cast<int32_t>(std::lround(c.lastWritten(151) * 8 / 2.5));
            return static_cast<float>(expected[i] + (i == off ? (i == 2 ? 0.26 : 0.12) : 0.0));
        };
        c.written.clear();
        clearLines();
        bool result = off >= 0;
        EXPECT_EQ(c.SweepReadout151(table, &result), off < 0);
        EXPECT_EQ(result, off < 0);
        std::vector<float> steps;
        for (const auto& [code, value] : c.written)
            if (code == 151) steps.push_back(value);
        ASSERT_EQ(steps.size(), 10u);
        for (int32_t i = 0; i <= 8; ++i) EXPECT_FLOAT_EQ(steps[i], static_cast<float>(2.5 * i / 8)) << i;
        EXPECT_EQ(steps.back(), 0.0f);
        EXPECT_EQ(count("RO_BIAS Voltage RO: "), 9u);
        EXPECT_EQ(count("  +++ FAILED"), off < 0 ? 0u : 1u);
    }
}

TEST_F(NoctaneDiagnosticsTest, TheIntegratorAndAuxInputLoopsSettleOnTheirReadouts) {
    auto& c = bench(Unit::twentyKHz);
    ASSERT_EQ(c.SetFixturePower(1), 1);
    clearLines();
    double volts = 0;
    EXPECT_TRUE(c.AdjustIntegratorInput(-2.0, 0.005, &volts, true)) << volts;
    EXPECT_NEAR(volts, 1.975, 0.006);
    EXPECT_TRUE(anyLine("Target Voltage:  -2.00000  RO_INTEGRATOR_IN_INV:"));
    EXPECT_EQ(count("  +++ FAILED"), 0u);
    // A target the DAC cannot give (a negative setting) fails untried.
    clearLines();
    EXPECT_FALSE(c.AdjustIntegratorInput(0.5, 0.005, &volts, true));
    EXPECT_EQ(count("Target Voltage:"), 0u);
    EXPECT_EQ(count("  +++ FAILED"), 1u);

    // AUX_TEST_SIG_EN (latch 0x26, first byte bit 3) off: the input follows
    // the fixture's AUX DAC.
    ASSERT_TRUE(c.SelectDefaultI2CMuxChannels());
    const uint8_t latch[2] = {0xF7, 0xFF};
    ASSERT_TRUE(c.I2CWriteTwoBytes(0x26, latch));
    // The RO_AMP_AUXIN servo writes no start setting: its first reading is
    // of the AUX DAC parked at mid-scale.
    clearLines();
    double reading = 0;
    EXPECT_TRUE(c.AdjustAuxInput105(0.3, 0.005));
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(lines().front().find("TargetRO:   0.30000  R0_COND_AUXIN:   0.00000"), std::string::npos)
        << lines().front();
    c.ReadReadoutAboveGround(105, &reading, 10);
    EXPECT_NEAR(reading, 0.3, 0.005);

    c.ReadReadoutAboveGround(107, &reading, 10);
    clearLines();
    EXPECT_TRUE(c.StepAuxInOffset(reading + 0.0016, 0.0005));
    EXPECT_EQ(count("R0_COND_AUXIN:"), 4u);
    EXPECT_EQ(fixture_->readout(113), 66.0f);
    clearLines();
    EXPECT_FALSE(c.StepAuxInOffset(5.0, 0.0005));
    EXPECT_EQ(count("R0_COND_AUXIN:"), 63u);
    c.SetFixturePower(0);
}

TEST_F(NoctaneDiagnosticsTest, TheDeviceWaitKeepsASteadyDeadline) {
    auto& c = bench(Unit::fixtureOnly);
    struct Case {
        uint16_t product;
        int16_t timeout;
        int32_t count;
        int64_t lowMs, highMs;
    } cases[] = {{0x1234, 0, 0, 60'000, 61'200}, {0x1234, 90, 0, 90'000, 91'200},
                 {static_cast<uint16_t>(nextProduct_ - 1), 90, 1, 1'100, 1'100}};
    for (const Case& k : cases) {
        const auto before = clock_.elapsed();
        EXPECT_EQ(c.WaitForDevice(k.product, k.timeout), k.count);
        const auto took = (clock_.elapsed() - before).count();
        EXPECT_GE(took, k.lowMs) << k.timeout;
        EXPECT_LE(took, k.highMs) << k.timeout;
    }
}


// The converter test walks the range coarse DAC in half-volt steps: a step
// that moves RO_RANGE_COARSE by 0.56 V ends the test at once, the DACs back
// at 0 and the fixture off; a healthy board passes every step, the last one
// (set to 2.5 V, the base lowered by 0.05) included.
TEST_F(NoctaneDiagnosticsTest, ACoarseStepOutsideHalfAVoltEndsTheConverterTest) {
    auto& c = bench(Unit::twentyKHz);
    fixture_->setCoarseReadoutGain(1.12);  // 0.05 -> 0.55 V reads as a rise of 0.56 V
    clearLines();
    fixture_->clearLog();
    EXPECT_EQ(c.TestTwentyKHzADC(), E_FAIL);
    EXPECT_EQ(count("Coarse Adjustment Failure +++FAILED"), 1u);
    EXPECT_TRUE(anyLine("Coarse Set:   0.55000   Read:    0.61600"));
    EXPECT_FALSE(anyLine("Set Coarse: 1.05000"));
    EXPECT_FALSE(anyLine("Total Slope"));
    EXPECT_FALSE(anyLine("Bit Integrity"));
    float coarse = -1, fine = -1;
    for (const auto& [code, value] : fixture_->readoutsSet()) {
        if (code == 108) coarse = value;
        if (code == 109) fine = value;
    }
    EXPECT_EQ(coarse, 0.0f);
    EXPECT_EQ(fine, 0.0f);
    EXPECT_FALSE(fixture_->suppliesOn());

    fixture_->setCoarseReadoutGain(1.0);
    clearLines();
    c.TestTwentyKHzADC();
    EXPECT_FALSE(anyLine("Coarse Adjustment Failure"));
    EXPECT_EQ(count("Set Coarse: "), 6u);
    EXPECT_EQ(count("Set Coarse: 2.05000"), 1u);
    EXPECT_EQ(count("Set Coarse: 2.50000"), 1u) << "the last step, 2.55, is set as 2.5";
    EXPECT_FALSE(anyLine("Set Coarse: 2.55000"));
    EXPECT_EQ(count("dAvg: "), 6u);
    EXPECT_EQ(count("Total Slope: "), 1u);
    EXPECT_TRUE(anyLine("20KHz ADCTLC1604 Bit Integrity Test"));
}

// Frames of the coarse walk (those taken without bit counts) read `skew`
// counts off the board's own.
class SkewedAdcNoctane final : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    HRESULT AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t* smallest, int32_t* largest,
                                        int32_t* onCounts, int32_t* offCounts) override {
        const HRESULT hr =
            CQVNoctane::AcquireDiagnosticStatistics(mean, deviation, smallest, largest, onCounts, offCounts);
        if (!onCounts && walkFrame < skew.size()) *mean += skew[walkFrame++];
        return hr;
    }
    std::vector<double> skew;
    size_t walkFrame = 0;
};

// The walk's slope is the spread of its deviations from the readouts'
// prediction: -40 and +90 counts spread 130, past the 125 allowed; -40 and
// +80 stay within it.
TEST_F(NoctaneDiagnosticsTest, ACoarseWalkWhoseDeviationsSpreadPast125CountsFailsOnItsSlope) {
    auto& c = bench<SkewedAdcNoctane>(Unit::twentyKHz);
    const auto slope = [&] {
        for (const std::string& l : lines()) {
            const std::string tag = "\tTotal Slope: ";
            const size_t at = l.find(tag);
            if (at != std::string::npos) return std::stod(l.substr(at + tag.size()));
        }
        return -1.0;
    };
    c.skew = {0, -40, 0, 80, 0, 0};
    c.walkFrame = 0;
    clearLines();
    c.TestTwentyKHzADC();
    const double within = slope();
    EXPECT_GT(within, 115);
    EXPECT_LT(within, 125);
    EXPECT_FALSE(anyLine("Exceeds Max Slope"));

    c.skew = {0, -40, 0, 90, 0, 0};
    c.walkFrame = 0;
    clearLines();
    EXPECT_EQ(c.TestTwentyKHzADC(), E_FAIL);
    EXPECT_NEAR(slope(), within + 10, 0.01);
    // The slope line heads itself and the failure under it.
    char heading[64];
    std::snprintf(heading, sizeof heading, "Total Slope: %9.5f", slope());
    EXPECT_EQ(count(std::string(heading) + "  \t" + heading), 1u);
    EXPECT_EQ(count(std::string(heading) + "  \tExceeds Max Slope of 125  +++FAILED"), 1u);
    EXPECT_FALSE(fixture_->suppliesOn());
}

// The last coarse step is set as 2.5 and its base lowered by 0.05 V: a
// readout that gives 95 % of each step still rises enough at 2.05 -> 2.5.
TEST_F(NoctaneDiagnosticsTest, TheLastCoarseStepIsJudgedAsAHalfVoltFromItsLoweredBase) {
    auto& c = bench(Unit::twentyKHz);
    fixture_->setCoarseReadoutGain(0.95);
    clearLines();
    c.TestTwentyKHzADC();
    EXPECT_FALSE(anyLine("Coarse Adjustment Failure")) << "2.05 -> 2.5 rose 0.4275 V";
    EXPECT_EQ(count("dAvg: "), 6u);
}

// Two converter bits that never switch on have equal on counts after every
// frame of both sweeps: each is always off, and the pair is tied, reported
// in both orders; no other pair is.
TEST_F(NoctaneDiagnosticsTest, TwoBitsThatNeverSwitchAreReportedOffAndTiedInBothOrders) {
    auto& c = bench(Unit::twentyKHz);
    fixture_->setAdcBitStuck(0, false);
    fixture_->setAdcBitStuck(1, false);
    clearLines();
    EXPECT_EQ(c.TestTwentyKHzADC(), E_FAIL);
    EXPECT_EQ(count("Bit 0 is Always OFF   +++ FAILED"), 1u);
    EXPECT_EQ(count("Bit 1 is Always OFF   +++ FAILED"), 1u);
    EXPECT_FALSE(anyLine("Always ON"));
    EXPECT_EQ(count("Error Detected Between Bits: 0  and  1   +++ FAILED"), 1u);
    EXPECT_EQ(count("Error Detected Between Bits: 1  and  0   +++ FAILED"), 1u);
    EXPECT_EQ(count("Error Detected Between Bits: "), 2u);
    EXPECT_EQ(count("avg: "), 512u) << "256 fine and 256 coarse steps";
    EXPECT_TRUE(anyLine("1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "));
    EXPECT_FALSE(anyLine("Exceeds Max Slope"));
}

}  // namespace
}  // namespace usb_ccd_testing
