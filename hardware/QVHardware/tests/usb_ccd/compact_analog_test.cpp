// The compact CCD board's analog tests on the emulated board and fixture
// (the read-out chain of each version, the fixture's signal DACs), on the
// test clock: the built-in test, pre-amp gains, bias DAC ranges, the
// acquisition and noise tests, the servo loops, and the control lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/compact_board.h"
#include "hardware/testing/usb_ccd/compact_fixture.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::CompactBoard;
using kestrola::hw::testing::CompactFixture;
using kestrola::hw::testing::NoctanePersona;

// Answers each Operator Input as JudgingOperator does and every box OK;
// fits the noise-test jumper when asked to set the noise test up.
class BenchOperator final : public JudgingOperator {
public:
    int32_t Ask(const QVPromptRequest& request) override {
        const std::string text = kestrola::os::utf16ToUtf8(request.text);
        std::function<void()> hook;
        {
            std::lock_guard hold(lock);
            boxes.push_back(text);
            if (text.find("Setup For Noise Test") != std::string::npos) hook = onNoiseSetup;
        }
        if (hook) hook();
        return 1;
    }
    std::vector<std::string> boxes;
    std::function<void()> onNoiseSetup;
};

class CompactAnalogTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        kestrola::os::installClockForTests(&inTime_);
        const std::string folder = CQVNoctane::DownloadFolder();
        std::filesystem::create_directories(folder + "CompactCCD/Test Table 1");
        std::filesystem::create_directories(folder + "CompactCCD/Test Table 2");
        // The clock level of each table (block 0 of table 1, millivolts).
        std::ofstream(folder + "CompactCCD/Test Table 1/bcon0001.st") << "Block 0\n000007D0\n";
        std::ofstream(folder + "CompactCCD/Test Table 2/bcon0001.st") << "Block 0\nFFFFD0EE\n";
        QVSetErrorPrompt(&operator_);
    }
    void TearDown() override {
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }
    CQVCompactCCDCtrlr& bench(int32_t type) {
        fixture_ = std::make_unique<NoctanePersona>(usb_, 7, "V1.05");
        board_ = std::make_unique<CompactBoard>(usb_, false);
        board_->setVersion(type);
        bench_ = std::make_unique<CompactFixture>(*fixture_, *board_);
        // The jumper goes on while the program watches the read-out.
        operator_.onNoiseSetup = [this] {
            board_->awaitReads(144, 30);
            board_->setNoiseJumper(true);
        };
        auto& c = connect<CQVCompactCCDCtrlr>(8);
        c.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            if (event == QVDiagnosticEvent::TestComplete) return;
            std::lock_guard hold(lock_);
            lines_.push_back(kestrola::os::utf16ToUtf8(info.GetStatusText()));
        });
        VARIANT_BOOL request = static_cast<VARIANT_BOOL>(type);
        EXPECT_EQ(c.InitializeDiagnostics(&request), S_OK);
        request = -1;
        EXPECT_EQ(c.InitializeDiagnostics(&request), S_OK);
        return c;
    }
    size_t linesWith(const std::string& part) {
        std::lock_guard hold(lock_);
        return size_t(std::count_if(lines_.begin(), lines_.end(),
                                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::string failures() {
        std::lock_guard hold(lock_);
        std::string all;
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].find("FAILED") != std::string::npos)
                all += (i > 0 ? lines_[i - 1] + " / " : "") + lines_[i] + "\n";
        return all;
    }
    void clearLines() {
        std::lock_guard hold(lock_);
        lines_.clear();
    }

    BenchOperator operator_;
    std::unique_ptr<NoctanePersona> fixture_;
    std::unique_ptr<CompactBoard> board_;
    std::unique_ptr<CompactFixture> bench_;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST_F(CompactAnalogTest, LimitsFromAToleranceOrAPercentageWithItsFloor) {
    struct Case {
        double nominal, tolerance, minimum, lower, upper;
    } cases[] = {{18, -2.5, 0.1, 17.55, 18.45}, {0, -2.5, 0.1, -0.1, 0.1}, {-12, -2.5, 0.1, -12.3, -11.7},
                 {18, 0.5, 0.1, 17.5, 18.5}};
    for (const Case& k : cases) {
        double lower = 0, upper = 0;
        CQVCompactCCDCtrlr::LimitsFromTolerance(k.nominal, k.tolerance, &lower, &upper, k.minimum);
        EXPECT_NEAR(lower, k.lower, 1e-9) << k.nominal << " " << k.tolerance;
        EXPECT_NEAR(upper, k.upper, 1e-9) << k.nominal << " " << k.tolerance;
    }
}

TEST_F(CompactAnalogTest, TheBitTableHoldsItsRowsAndTheSecondTablesClocks) {
    const auto table = CQVCompactCCDCtrlr::BitTable();
    EXPECT_EQ(CQVCompactCCDCtrlr::FindChannelRow(table, 117), 0);
    EXPECT_EQ(CQVCompactCCDCtrlr::FindChannelRow(table, 146), 29);  // the first of its two rows
    EXPECT_EQ(CQVCompactCCDCtrlr::FindChannelRow(table, 148), 32);
    EXPECT_EQ(CQVCompactCCDCtrlr::FindChannelRow(table, 149), -1);
    const auto clock = CQVCompactCCDCtrlr::BitTableRow(3);
    EXPECT_EQ(clock.limits[0], 2);
    EXPECT_EQ(clock.limits[3], -12.05);
    EXPECT_EQ(clock.limits[4], -12.35);
    EXPECT_EQ(CQVCompactCCDCtrlr::BitTableRow(7).limits[3], 4.35);  // the rest as table 1
    EXPECT_EQ(CQVCompactCCDCtrlr::BitTableRow(30).flag, 0);
    EXPECT_EQ(CQVCompactCCDCtrlr::BitTableRow(30).name, "RO +2.5V Ref (OFF)");
}

// Every version's analog tests on a healthy board, the operator answering
// Passed.
struct VersionCase {
    int32_t type;
    std::vector<int32_t> tests;
    double diffAmpGain;
};

class CompactVersionTest : public CompactAnalogTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(CompactVersionTest, AHealthyBoardPassesItsAnalogTests) {
    const VersionCase& k = GetParam();
    auto& c = bench(k.type);
    for (int32_t test : k.tests) {
        clearLines();
        board_->setNoiseJumper(false);
        const HRESULT code = c.RunTestOperation(test);
        const HRESULT expected = test == 13 ? 1004 : test == 52 ? 1005 : S_OK;
        EXPECT_EQ(code, expected) << "test " << test << "\n" << failures();
    }
    // The measured gains are the version's.
    EXPECT_NEAR(c.DiffAmpGain(), k.diffAmpGain, 0.02);
    EXPECT_TRUE(c.FixtureSelected());
}

INSTANTIATE_TEST_SUITE_P(Versions, CompactVersionTest,
                         ::testing::Values(VersionCase{314, {29, 12, 11, 13, 52, 50, 51}, 7.65},
                                           VersionCase{315, {29, 12, 13, 52, 50}, 3.825},
                                           VersionCase{316, {29, 12, 13, 52}, 3.825},
                                           VersionCase{106, {29, 12, 11, 13, 52}, 2.47}));

// The acquisition test runs the channels a version has, asks for the rise
// times that version's board shows, and a failed rise time fails it.
struct AcquisitionCase {
    int32_t type, verdict;
    HRESULT code;
    size_t red, blue, green;
    const char* instruction;
};

class CompactAcquisitionTest : public CompactAnalogTest, public ::testing::WithParamInterface<AcquisitionCase> {};

TEST_P(CompactAcquisitionTest, TheVersionsChannelsRunAndTheOperatorsVerdictCounts) {
    const AcquisitionCase& k = GetParam();
    auto& c = bench(k.type);
    for (int32_t test : {29, 12}) c.RunTestOperation(test);
    clearLines();
    {
        std::lock_guard hold(operator_.lock);
        operator_.asked.clear();
        operator_.verdicts = {k.verdict};
    }
    EXPECT_EQ(c.RunTestOperation(13), k.code) << failures();
    EXPECT_EQ(linesWith("Red Channel Acquisition Test"), k.red);
    EXPECT_EQ(linesWith("Blue Channel Acquisition Test"), k.blue);
    EXPECT_EQ(linesWith("Green Channel Acquisition Test"), k.green);
    std::lock_guard hold(operator_.lock);
    ASSERT_FALSE(operator_.asked.empty());
    EXPECT_EQ(operator_.asked.front().rfind(k.instruction, 0), 0u) << operator_.asked.front();
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CompactAcquisitionTest,
    ::testing::Values(AcquisitionCase{315, kQVVerdictFailed, 1003, 1, 0, 0,
                                      "Verify Waveform Rise Time at R219:\n \nMeasure both sides of R219:\n"
                                      "Top of R219 < 275ns;  Bottom of R219 < 200ns"},
                      AcquisitionCase{314, kQVVerdictPassed, 1004, 1, 1, 1,
                                      "Verify Waveform Rise Times at R175, R199, R219:"}));

// The operator closes the rise-time question with its close box: a window
// closed without a verdict ends the wait as a failed step, and the test
// goes on to its end (a window that closed unanswered would leave the test
// waiting until an abort).
class ClosingOperator final : public IQVErrorPrompt {
public:
    explicit ClosingOperator(CQVCompactCCDCtrlr*& controller) : controller_(controller) {}
    int32_t Ask(const QVPromptRequest&) override { return 1; }
    void ShowOperatorInput(uint64_t, const QVOperatorInputRequest& request, std::function<void(int32_t)> answer) override {
        if (request.test != u"Square Wave Verification") {
            answer(kQVVerdictPassed);
            return;
        }
        ++closed;
        if (request.closeAnswers)
            answer(kQVVerdictClosed);
        else if (controller_)
            controller_->Abort();  // nobody answers: only an abort ends the wait
    }
    int closed = 0;

private:
    CQVCompactCCDCtrlr*& controller_;
};

TEST_F(CompactAnalogTest, ClosingTheRiseTimeQuestionFailsThatStepAndTheTestGoesOn) {
    auto& c = bench(315);
    for (int32_t test : {29, 12}) c.RunTestOperation(test);
    CQVCompactCCDCtrlr* controller = &c;
    ClosingOperator closing(controller);
    QVSetErrorPrompt(&closing);
    clearLines();
    EXPECT_EQ(c.RunTestOperation(13), 1003) << failures();
    EXPECT_EQ(closing.closed, 1);
    EXPECT_EQ(linesWith("Red Channel Acquisition Test"), 1u);
    EXPECT_EQ(linesWith("  +++ FAILED"), 0u) << failures();
    QVSetErrorPrompt(&operator_);
}

TEST_F(CompactAnalogTest, TheBuiltInTestReadsBothTablesAndSkipsTheDuplicateRow) {
    auto& c = bench(316);
    EXPECT_EQ(c.TestBuiltIn(), S_OK) << failures();
    // Version C: the second clock, the laser DAC and both scaling amplifiers
    // without limits, in both passes.
    {
        std::lock_guard hold(lock_);
        const auto unlimited = std::count_if(lines_.begin(), lines_.end(), [](const std::string& l) {
            return l.find("Counts Convert to a Voltage of") != std::string::npos && l.find("PASSED") == std::string::npos &&
                   l.find("FAILED") == std::string::npos;
        });
        EXPECT_EQ(unlimited, 8);
    }
    EXPECT_EQ(linesWith("RO +2.5V Ref (OFF)"), 0u);
    EXPECT_EQ(linesWith("RO +/-5V"), 0u);  // the passes stop before it
    EXPECT_GE(linesWith("RO Img Clk1"), 2u);
    // Each row marks the board's port 0x38 and puts it back.
    auto writes = board_->board().requests(0xB2, 201);
    size_t marks = std::count_if(writes.begin(), writes.end(), [](const auto& r) { return r.value == 0x38; });
    EXPECT_EQ(marks, 2u * 31 * 2);
}


// The version rules of the B.I.T. passes, read from the limit line after each
// row title: version A scales its scaling amplifiers by the diff-amp reading
// of the first pass, B halves the diff-amp row and drops the scaling limits,
// D has fixed limits of its own.
class CompactBitLimitsTest : public CompactAnalogTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CompactBitLimitsTest, TheBuiltInRowsTakeTheirVersionsLimits) {
    // Each row of `name`: the reading and the limit line that follow its
    // title (a line "<heading>\t<text>" whose text is the name).
    auto rows = [&](const std::string& name) {
        std::lock_guard hold(lock_);
        std::vector<std::pair<std::string, std::string>> found;
        for (size_t i = 0; i + 2 < lines_.size(); ++i)
            if (lines_[i].ends_with("\t" + name)) found.emplace_back(lines_[i + 1], lines_[i + 2]);
        return found;
    };
    auto limits = [](double e, double l, double u) {
        char text[128];
        std::snprintf(text, sizeof text, "\tExpected Voltage: %0.5f   Lower Limit: %0.5f  Upper Limit: %0.5f", e, l,
                      u);
        return std::string(text);
    };
    auto reading = [](const std::string& line) {
        const std::string lead = "Counts Convert to a Voltage of ";
        return std::stod(line.substr(line.find(lead) + lead.size()));
    };
    auto unlimited = [](const std::string& line) {
        return line.find("Counts Convert") != std::string::npos && line.find("PASSED") == std::string::npos &&
               line.find("FAILED") == std::string::npos;
    };
    auto& c = bench(GetParam());
    clearLines();
    c.TestBuiltIn();
    const auto diff = rows("RO Diff Amp"), g = rows("RO Scaling Amp G"), b = rows("RO Scaling Amp B"),
               laser = rows("RO Laser DAC");
    ASSERT_EQ(diff.size(), 2u);
    ASSERT_EQ(g.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(laser.size(), 2u);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        switch (GetParam()) {
            case 314: {
                // The reading shows 5 digits: the scaled limits agree to the last one.
                const double d = reading(diff[0].first);
                EXPECT_TRUE(diff[pass].second.ends_with(limits(1, 0.5, 1.5))) << diff[pass].second;
                const auto near = [](const std::string& line, double e, double width) {
                    double x = 0, l = 0, u = 0;
                    const size_t at = line.find("Expected Voltage: ");
                    return at != std::string::npos &&
                           std::sscanf(line.c_str() + at, "Expected Voltage: %lf   Lower Limit: %lf  Upper Limit: %lf",
                                       &x, &l, &u) == 3 &&
                           std::fabs(x - e) < 2e-5 && std::fabs(l - (x - width)) < 2e-5 &&
                           std::fabs(u - (x + width)) < 2e-5;
                };
                EXPECT_TRUE(near(g[pass].second, 3.525 * d, 0.1)) << g[pass].second;
                EXPECT_TRUE(near(b[pass].second, 1.7625 * d, 0.05)) << b[pass].second;
                break;
            }
            case 315:
                EXPECT_TRUE(diff[pass].second.ends_with(limits(0.5, 0.25, 0.75))) << diff[pass].second;
                EXPECT_TRUE(unlimited(g[pass].first)) << g[pass].first;
                EXPECT_TRUE(unlimited(b[pass].first)) << b[pass].first;
                EXPECT_TRUE(laser[pass].second.ends_with(limits(0.02, -0.1, 0.1))) << laser[pass].second;
                break;
            case 106:
                EXPECT_TRUE(diff[pass].second.ends_with(limits(0.333, 0.1, 0.6))) << diff[pass].second;
                EXPECT_TRUE(g[pass].second.ends_with(limits(0.667, 0.2, 1.2))) << g[pass].second;
                EXPECT_TRUE(b[pass].second.ends_with(limits(0.15, 0.05, 0.3))) << b[pass].second;
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, CompactBitLimitsTest, ::testing::Values(314, 315, 106));

// The reference check before the row passes: the +5 V digital rail with
// the DAC reference on against row 7's first-table limits, then with the
// reference off against 25 (15 to 35).
TEST_F(CompactAnalogTest, TheBuiltInTestChecksTheDigitalRailWithTheReferenceOnAndOff) {
    auto& c = bench(314);
    clearLines();
    EXPECT_EQ(c.TestBuiltIn(), S_OK) << failures();
    std::vector<std::string> after;
    {
        std::lock_guard hold(lock_);
        const auto title = std::find_if(lines_.begin(), lines_.end(),
                                        [](const std::string& l) { return l.ends_with("\tRO +5V Digital"); });
        ASSERT_NE(title, lines_.end());
        // The lines that say something (blank lines between them aside).
        for (auto l = title + 1; l != lines_.end() && after.size() < 5; ++l)
            if (!l->ends_with("\t ")) after.push_back(*l);
    }
    ASSERT_EQ(after.size(), 5u);
    EXPECT_NE(after[1].find("Expected Voltage: 4.35000   Lower Limit: 4.20000  Upper Limit: 4.50000"),
              std::string::npos)
        << after[1];
    EXPECT_NE(after[2].find("Reference OFF"), std::string::npos) << after[2];
    EXPECT_NE(after[4].find("Expected Voltage: 25.00000   Lower Limit: 15.00000  Upper Limit: 35.00000"),
              std::string::npos)
        << after[4];
}

// The pre-amp gains by version: each gain follows the title of its channel
// and is checked against that version's limits; versions B and C only
// report their scaling gains.
class CompactPreAmpGainTest : public CompactAnalogTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CompactPreAmpGainTest, EachGainIsCheckedAgainstItsVersionsLimits) {
    struct Gain {
        const char* channel;
        const char* label;
        const char* limits;  // nullptr: reported only
    };
    const std::map<int32_t, std::vector<Gain>> versions = {
        {314,
         {{"RO Diff Amp", "Measured Diff Amp Gain: ", "Expected Gain: 7.65000   Lower Limit: 7.45000  Upper Limit: 7.85000"},
          {"RO Scaling Amp B", "Measured Scale B Gain: ", "Expected Gain: 1.75000   Lower Limit: 1.70000  Upper Limit: 1.80000"},
          {"RO Scaling Amp G", "Measured Scale G Gain: ", "Expected Gain: 3.50000   Lower Limit: 3.40000  Upper Limit: 3.60000"}}},
        {315,
         {{"RO Diff Amp", "Measured Diff Amp Gain: ", "Expected Gain: 3.82500   Lower Limit: 3.67500  Upper Limit: 3.97500"},
          {"RO Scaling Amp B", "Measured Scale B Gain: ", nullptr},
          {"RO Scaling Amp G", "Measured Scale G Gain: ", nullptr}}},
        {106,
         {{"RO Diff Amp", "Measured Diff Amp Gain: ", "Expected Gain: 2.47000   Lower Limit: 2.42000  Upper Limit: 2.52000"},
          {"RO Scaling Amp B", "Measured Scale B Gain: ", "Expected Gain: 0.40000   Lower Limit: 0.35000  Upper Limit: 0.45000"},
          {"RO Scaling Amp G", "Measured Scale G Gain: ", "Expected Gain: 2.00000   Lower Limit: 1.95000  Upper Limit: 2.05000"}}},
    };
    auto& c = bench(GetParam());
    clearLines();
    c.TestPreAmpGain();
    std::vector<std::string> lines;
    {
        std::lock_guard hold(lock_);
        lines = lines_;
    }
    // From the last title of the channel on: the gains come after the two points.
    for (const Gain& g : versions.at(GetParam())) {
        SCOPED_TRACE(g.label);
        const auto title = std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& l) {
            return l.ends_with(std::string("\t") + g.channel);
        });
        ASSERT_NE(title, lines.rend());
        const auto at = title.base();  // the line after the title
        ASSERT_NE(at, lines.end());
        EXPECT_NE(at->find(g.label), std::string::npos) << *at;
        if (g.limits) {
            ASSERT_NE(at + 1, lines.end());
            EXPECT_NE((at + 1)->find(g.limits), std::string::npos) << *(at + 1);
        } else {
            EXPECT_EQ(at->find("PASSED"), std::string::npos) << *at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, CompactPreAmpGainTest, ::testing::Values(314, 315, 106));

// A test signal that never reaches the board (its DAC dead) leaves no
// difference between the two points: the gains are no number and the
// diff-amp gain fails; a version B board only reports its scaling gains,
// so that is its one failure, and the DACs are zeroed at the end.
TEST_F(CompactAnalogTest, ADeadTestSignalFailsThePreAmpGainOnTheDiffAmpGainAlone) {
    auto& c = bench(315);
    bench_->setTranslatorDacGain(1, 0.0);
    clearLines();
    EXPECT_NE(c.TestPreAmpGain(), S_OK);
    EXPECT_EQ(linesWith("+++ FAILED"), 1u) << failures();
    EXPECT_FALSE(std::isfinite(c.DiffAmpGain()));
    EXPECT_EQ(linesWith("Measured Scale B Gain: "), 1u);
    EXPECT_EQ(linesWith("Measured Scale G Gain: "), 1u);
    EXPECT_EQ(bench_->signalDac(1), 0);
    EXPECT_EQ(bench_->signalDac(2), 0);
}

// A dead test signal leaves gains that are no number; a servo whose code
// comes from them sends no level and gives up at once.
TEST_F(CompactAnalogTest, AServoCodeThatIsNoNumberSendsNothingAndFails) {
    auto& c = bench(315);
    bench_->setTranslatorDacGain(1, 0.0);
    c.TestPreAmpGain();
    ASSERT_TRUE(std::isnan(c.DiffAmpGain()));
    c.SetCCDFixtureDac1(1234, 0);
    clearLines();
    double value = 0;
    EXPECT_EQ(c.ServoScaleBWithTestSignal(1.0, 0.01, &value, 1, 10), 0);
    EXPECT_EQ(linesWith("RO_SCALE_B_OUT_ID"), 0u);
    EXPECT_EQ(bench_->signalDac(1), 1234);
    EXPECT_TRUE(c.FixtureSelected());
}

TEST_F(CompactAnalogTest, AClockLevelOffTheSecondTableFailsTheBuiltInTest) {
    auto& c = bench(314);
    std::ofstream(CQVNoctane::DownloadFolder() + "CompactCCD/Test Table 2/bcon0001.st") << "Block 0\n000007D0\n";
    EXPECT_NE(c.TestBuiltIn(), S_OK);
    EXPECT_EQ(linesWith("+++ FAILED"), 7u) << failures();  // the seven clocks of the second pass
}

TEST_F(CompactAnalogTest, ABiasDacFivePercentLowFailsItsRangeCheck) {
    auto& c = bench(314);
    board_->setBiasGainError(101, -0.05);
    EXPECT_EQ(c.TestDACRanges(), 1);
    const std::string failed = failures();
    EXPECT_NE(failed.find("RO Vod Maximum Voltage RO"), std::string::npos) << failed;
    EXPECT_EQ(failed.find("RO Vabd"), std::string::npos) << failed;
    // Every check leaves its DAC at 0 V.
    for (uint16_t dac = 100; dac <= 107; ++dac) EXPECT_FLOAT_EQ(board_->channelSet(dac), 0.0f) << dac;
}

TEST_F(CompactAnalogTest, TheRangeCheckOfANegativeGeneratorRaisesItsUpperLimit) {
    auto& c = bench(314);
    // -11 V at the minimum: outside 2.5 % of -12 V but under the -10 V cap.
    board_->setBiasGainError(105, -1.0 / 12);
    EXPECT_EQ(c.CheckDACRange(CQVCompactCCDCtrlr::BitTable(), 105, 136, -12, 0, -2.5, 0.09, 0.5, 0.1, 6, 0, 0), 1)
        << failures();
    EXPECT_GE(linesWith("-10.0"), 1u);
    // Descending: the first interior point is near 0 V.
    auto sets = board_->board().requests(0xB4, 4);
    std::vector<float> values;
    for (const auto& r : sets)
        if (r.value == 105 && r.data.size() >= 4) values.push_back(*reinterpret_cast<const float*>(r.data.data()));
    ASSERT_GE(values.size(), 7u);
    EXPECT_NEAR(values[5], -11.0 / 6 * 1, 0.01);  // after max, min and the three fit settings
}

// The end points' limits of the bias generators' range checks: a positive
// generator's 18 V within 0.5 V (not 2.5 %), a negative one's -12 V down to
// -12.3 V, and its 0 V maximum within the 0.09 V given for a zero end.
TEST_F(CompactAnalogTest, TheRangeChecksEndPointsTakeTheirOwnTolerances) {
    auto& c = bench(314);
    struct Case {
        const char* name;
        uint16_t dac, channel;
        double gainError;
        float fixedReading;  // NaN: the generator's own output
        bool maximumPasses, minimumPasses;
    };
    const float own = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"17.53 V", 100, 134, -0.47 / 18, own, true, true},
        {"17.47 V", 100, 134, -0.53 / 18, own, false, true},
        {"18.47 V", 100, 134, 0.47 / 18, own, true, true},
        {"18.53 V", 100, 134, 0.53 / 18, own, false, true},
        {"-12.28 V", 105, 136, 0.28 / 12, own, true, true},
        {"-12.32 V", 105, 136, 0.32 / 12, own, true, false},
        // A read-out stuck near 0 V: the zero end's own tolerance.
        {"stuck at 0.08 V", 105, 136, 0, 0.08f, true, false},
        {"stuck at 0.1 V", 105, 136, 0, 0.1f, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        board_->setBiasGainError(k.dac, k.gainError);
        if (!std::isnan(k.fixedReading)) board_->setChannelReading(k.channel, k.fixedReading);
        clearLines();
        const int32_t passed =
            k.dac == 100 ? c.CheckDACRange(CQVCompactCCDCtrlr::BitTable(), 100, 134, 0, 18.0, -2.5, 0.18, 0.5, 0.1, 9, 1, 0)
                         : c.CheckDACRange(CQVCompactCCDCtrlr::BitTable(), 105, 136, -12.0, 0, -2.5, 0.09, 0.5, 0.1, 6, 0, 0);
        const std::string failed = failures();
        EXPECT_EQ(failed.find("Maximum Voltage RO") == std::string::npos, k.maximumPasses) << failed;
        EXPECT_EQ(failed.find("Minimum Voltage RO") == std::string::npos, k.minimumPasses) << failed;
        EXPECT_EQ(passed, k.maximumPasses && k.minimumPasses ? 1 : 0) << failed;
        board_->setBiasGainError(k.dac, 0);
    }
}

// An interior point of a range check is held to 2.5 % of the value the
// fitted line expects, and to no less than the minimum half-width: a bend
// of the output at 8 V of a positive generator (band 0.2 V), and at 0 V of
// a negative-to-positive one (band 0.125 V, 2.5 % of 0 being 0).
TEST_F(CompactAnalogTest, ARangeChecksInteriorPointsKeepTheirBandAroundTheFittedLine) {
    auto& c = bench(314);
    struct Case {
        uint16_t dac;
        double at, bend;
        bool passes;
    };
    for (const Case& k : {Case{100, 8.0, 0.18, true}, Case{100, 8.0, 0.22, false}, Case{107, 0.0, 0.11, true},
                          Case{107, 0.0, 0.14, false}}) {
        SCOPED_TRACE(testing::Message() << k.dac << " " << k.bend);
        board_->setBiasKink(k.dac, k.at, k.bend);
        clearLines();
        const int32_t passed =
            k.dac == 100 ? c.CheckDACRange(CQVCompactCCDCtrlr::BitTable(), 100, 134, 0, 18.0, -2.5, 0.18, 0.5, 0.1, 9, 1, 0)
                         : c.CheckDACRange(CQVCompactCCDCtrlr::BitTable(), 107, 138, -12.0, 10.0, -2.5, 0.1, 0.5, 0.125, 11, 1, 0);
        EXPECT_EQ(passed, k.passes ? 1 : 0) << failures();
        EXPECT_EQ(linesWith("+++ FAILED"), k.passes ? 0u : 1u) << failures();
        if (!k.passes) {
            EXPECT_NE(failures().find(" Voltage RO: "), std::string::npos);
        }
        EXPECT_EQ(failures().find("imum Voltage RO"), std::string::npos) << failures();
        board_->setBiasKink(k.dac, k.at, 0);
    }
}

// The DAC range tests check the eight bias generators in their groups'
// order, each on its own read-out channel, with the dividing line after
// every check but the last of the last group; the ascending checks set
// their interior points up from the minimum.
TEST_F(CompactAnalogTest, TheRangeTestsCheckTheBiasGeneratorsGroupByGroup) {
    auto& c = bench(314);
    clearLines();
    EXPECT_EQ(c.TestDACRanges(), 0) << failures();
    std::vector<std::string> headers;
    size_t dividers = 0;
    {
        std::lock_guard hold(lock_);
        for (const std::string& l : lines_) {
            // "<heading>  \t<text>": a header is its own heading and text.
            const size_t tab = l.find('\t');
            const std::string text = tab == std::string::npos ? l : l.substr(tab + 1);
            if (text.size() > 16 && text.substr(text.size() - 16) == " DAC Range Check") headers.push_back(text);
            if (l.find("------------------------------------------------------------") != std::string::npos)
                ++dividers;
        }
    }
    const std::vector<std::string> expected = {"RO Vabd", "RO Vod", "RO Vrd", "RO Spare 0",
                                               "RO Vabg", "RO Vss", "RO Vog", "RO Spare 1"};
    ASSERT_EQ(headers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(headers[i], expected[i] + " DAC Range Check");
    EXPECT_EQ(dividers, 7u);
    for (const char* group : {"Positive Bias Generators", "Negative Bias Generators",
                              "Negative to Positive Bias Generators", "Voltage Bias Tests"})
        EXPECT_GE(linesWith(group), 1u) << group;
    // Bias DAC 100: maximum, minimum, the three settings of the line fit,
    // then 2, 4 ... 16 V; at last 0 V.
    std::vector<float> values;
    for (const auto& r : board_->board().requests(0xB4, 4))
        if (r.value == 100 && r.data.size() >= 4) values.push_back(*reinterpret_cast<const float*>(r.data.data()));
    ASSERT_EQ(values.size(), 2u + 3u + 8u + 1u);
    EXPECT_FLOAT_EQ(values[0], 18.0f);
    EXPECT_FLOAT_EQ(values[1], 0.0f);
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(values[5 + i], 2.0 * double(i + 1), 0.01) << i;
    EXPECT_FLOAT_EQ(values.back(), 0.0f);
}

// The clamp diodes hold the difference amplifier at -3.25 V and +7.05 V;
// a board whose positive clamp lets it rise to 11 V (version D) fails that
// check alone. Either way the test signal and the input offset are set back.
struct ClampCase {
    int32_t type, passed;
    size_t failures;
};

class CompactClampTest : public CompactAnalogTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(CompactClampTest, AClampDiodeThatHoldsTooHighFailsItsCheckAndTheSignalIsSetBack) {
    const ClampCase& k = GetParam();
    auto& c = bench(k.type);
    ASSERT_TRUE(c.SetCCDFixtureTestSignal(0.5, 5));
    c.SelectBoardDevice();
    ASSERT_TRUE(c.SetBoardDAC(165, 0.4f));
    const uint16_t signal = bench_->signalDac(1);
    clearLines();
    EXPECT_EQ(c.CheckClampDiodes(), k.passed) << failures();
    EXPECT_EQ(linesWith("+++ FAILED"), k.failures) << failures();
    EXPECT_EQ(linesWith("Check the Negative Clamp Diodes"), 1u);
    EXPECT_EQ(linesWith("Check the Positive Clamp Diodes"), 1u);
    EXPECT_NEAR(bench_->signalDac(1), signal, 2);
    // Set back to what the input offset read-out measured.
    EXPECT_NEAR(board_->channelSet(165), 0.396, 0.002);
}

INSTANTIATE_TEST_SUITE_P(Versions, CompactClampTest,
                         ::testing::Values(ClampCase{314, 1, 0}, ClampCase{106, 0, 1}));

TEST_F(CompactAnalogTest, ServoLoopsConvergeOrStopAtTheirLimits) {
    auto& c = bench(314);
    double value = 0;
    // In range: converged after at least its exit count of passes.
    clearLines();
    EXPECT_EQ(c.ServoTestSignal(0.515, 0.005, &value, 1, 100), 1);
    EXPECT_NEAR(value, 0.515, 0.005);
    EXPECT_GE(linesWith("PAMP_TEST_SIG_RO"), 3u);
    // Above the DAC's range: clamped every pass, failed at the pass limit.
    clearLines();
    EXPECT_EQ(c.ServoTestSignal(13.0, 0.005, &value, 1, 100), 0);
    EXPECT_EQ(linesWith("PAMP_TEST_SIG_RO"), 16u);
    EXPECT_EQ(bench_->signalDac(1), 4095);
    // Below 0: three passes at code 0, then its final check fails.
    clearLines();
    EXPECT_EQ(c.ServoTestSignal(-1.0, 0.005, &value, 1, 100), 0);
    EXPECT_EQ(linesWith("PAMP_TEST_SIG_RO"), 3u);
    EXPECT_EQ(bench_->signalDac(1), 0);
    // A last read-out on the limit itself (0 V against -0.005 + 0.005) passes
    // the final check: only a read-out beyond a limit fails it.
    EXPECT_EQ(c.ServoTestSignal(-0.005, 0.005, &value, 0, 100), 1);
    EXPECT_EQ(value, 0.0);
    // The input offset servo follows the read-out's 4 mV offset.
    double offset = 0.4;
    EXPECT_EQ(c.ServoInputOffset(0.4, 0.002, &offset, 0), 1);
    EXPECT_NEAR(offset, 0.4, 0.002);
    EXPECT_NEAR(board_->channelSet(165), 0.404, 0.002);
    EXPECT_TRUE(c.FixtureSelected());
}

// The input offset servo's lines: one per pass while it has fewer than its
// three hits, then one more; a target the read-out never reaches reports its
// 41 passes and that last line, and fails with the last read-out (here the
// battery's 3 V, which the noise-test jumper puts on the read-out).
TEST_F(CompactAnalogTest, TheInputOffsetServoReportsEachPassBeforeItsHitsAndOneLineMore) {
    auto& c = bench(314);
    clearLines();
    double offset = 0.4;
    EXPECT_EQ(c.ServoInputOffset(0.4, 0.002, &offset, 1), 1);
    const size_t converged = linesWith("RO_INPUT_OFFSET:");
    EXPECT_GE(converged, 3u);
    EXPECT_LE(converged, 41u);
    bench_->setBatteryVolts(3.0);
    board_->setNoiseJumper(true);
    clearLines();
    offset = 0.4;
    EXPECT_EQ(c.ServoInputOffset(5.0, 0.002, &offset, 1), 0);
    EXPECT_EQ(linesWith("TargetV:   5.00000  RO_INPUT_OFFSET:   3.00000"), 42u);
    EXPECT_NEAR(offset, 3.0, 1e-6) << "the last read-out, not the value set";
    board_->setNoiseJumper(false);
    clearLines();
    EXPECT_EQ(c.ServoInputOffset(0.4, 0.002, &offset, 0), 1);
    EXPECT_EQ(linesWith("RO_INPUT_OFFSET:"), 0u);
    EXPECT_TRUE(c.FixtureSelected());
}

// The read-out servos with the measured gains: a reachable target converges
// after at least its exit count of passes and hands back its kind of value
// (the offset DAC, the test-signal volts or the read-out); a target the
// read-out chain cannot give (beyond its clamp diodes or the scaling
// amplifiers' rails) reports every pass up to its pass limit and fails.
TEST_F(CompactAnalogTest, TheReadOutServosKeepTheirExitCountsPassLimitsAndValues) {
    auto& c = bench(314);
    ASSERT_EQ(c.TestPreAmpGain(), S_OK) << failures();
    enum class Out { offsetDac, signalVolts, reading };
    struct Case {
        const char* name;
        double signal;  // the test signal set before (volts)
        double target, tolerance, start;
        int32_t converged;
        size_t exitCount, lines;  // lines: every pass reported (0: not counted)
        const char* line;
        Out out;
        std::function<int32_t(double*)> run;
    };
    const auto run = [&](auto loop, double target, double tolerance, auto... settle) {
        return [&c, loop, target, tolerance, settle...](double* value) {
            return (c.*loop)(target, tolerance, value, 1, settle...);
        };
    };
    const Case cases[] = {
        {"diff amp by offset", 0.5, 0, 0.01, 0.3, 1, 2, 0, "RO_IO:", Out::offsetDac,
         run(&CQVCompactCCDCtrlr::NullDiffAmpWithOffset, 0.0, 0.01)},
        {"diff amp by offset, below the clamp", 0.5, -4, 0.01, 0.3, 0, 2, 16, "RO_IO:", Out::offsetDac,
         run(&CQVCompactCCDCtrlr::NullDiffAmpWithOffset, -4.0, 0.01)},
        // A test-signal code moves the difference amplifier by 23 mV.
        {"diff amp by signal", 0, 1.0, 0.03, 0.1, 1, 2, 0, "Pre-Amp Test Signal:", Out::signalVolts,
         run(&CQVCompactCCDCtrlr::NullDiffAmpWithTestSignal, 1.0, 0.03)},
        {"diff amp by signal, above the clamp", 0, 8.0, 0.01, 0.1, 0, 2, 16, "Pre-Amp Test Signal:",
         Out::signalVolts, run(&CQVCompactCCDCtrlr::NullDiffAmpWithTestSignal, 8.0, 0.01)},
        {"scale G by signal", 0, 4.0, 0.1, 0, 1, 0, 0, "Target RO:", Out::reading,
         run(&CQVCompactCCDCtrlr::ServoScaleGWithTestSignal, 4.0, 0.1, 100)},
        {"scale G by signal, past the rail", 0, 13.0, 0.1, 0, 0, 0, 51, "Target RO:", Out::reading,
         run(&CQVCompactCCDCtrlr::ServoScaleGWithTestSignal, 13.0, 0.1, 100)},
        {"scale G by offset", 1.0, 3.75, 0.1, 0, 1, 3, 0, "RO_SCALE_G_OUT_ID:", Out::offsetDac,
         run(&CQVCompactCCDCtrlr::ServoScaleGWithOffset, 3.75, 0.1, 100)},
        {"scale G by offset, past the rail", 1.0, -13.0, 0.1, 0, 0, 3, 51, "RO_SCALE_G_OUT_ID:",
         Out::offsetDac, run(&CQVCompactCCDCtrlr::ServoScaleGWithOffset, -13.0, 0.1, 100)},
        {"scale B by signal", 0, 2.0, 0.1, 0, 1, 3, 0, "RO_SCALE_B_OUT_ID", Out::reading,
         run(&CQVCompactCCDCtrlr::ServoScaleBWithTestSignal, 2.0, 0.1, 100)},
        {"scale B by signal, past the rail", 0, 13.0, 0.1, 0, 0, 3, 26, "RO_SCALE_B_OUT_ID", Out::reading,
         run(&CQVCompactCCDCtrlr::ServoScaleBWithTestSignal, 13.0, 0.1, 100)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.ZeroDACs();
        c.SetBoardDAC(165, 0.0f);
        c.SetCCDFixtureTestSignal(k.signal, 0);
        clearLines();
        double value = k.start;
        EXPECT_EQ(k.run(&value), k.converged);
        const size_t lines = linesWith(k.line);
        if (k.lines) {
            EXPECT_EQ(lines, k.lines);
        }
        EXPECT_GE(lines, k.exitCount);
        if (k.converged) {
            switch (k.out) {
                case Out::offsetDac: EXPECT_NEAR(value, board_->channelSet(165), 1e-5); break;
                case Out::signalVolts: EXPECT_NEAR(value * 4095 / 12.542, bench_->signalDac(1), 1.0); break;
                case Out::reading: EXPECT_NEAR(value, k.target, k.tolerance); break;
            }
        }
        EXPECT_TRUE(c.FixtureSelected());
    }
}

// The second fixture DAC's servo: in range it converges and reports the
// reading against its limits; above the DAC's full scale (4095 x 0.153 mV)
// the clamp's hit is undone by the following miss every pass, so it gives up
// after its 50 passes.
TEST_F(CompactAnalogTest, TheSecondFixtureDacServoConvergesOrGivesUpAtFullScale) {
    auto& c = bench(314);
    c.ZeroDACs();
    struct Case {
        double target;
        int32_t converged;
        size_t lines;
    };
    for (const Case& k : {Case{0.3, 1, 0}, Case{0.7, 0, 51}}) {
        SCOPED_TRACE(k.target);
        clearLines();
        double value = 0;
        EXPECT_EQ(c.ServoPampDac2(k.target, 0.002, &value, 1, 10), k.converged);
        const size_t passes = linesWith("PAMP_DAC2_OUT");
        if (k.converged) {
            EXPECT_NEAR(value, k.target, 0.002);
            EXPECT_GE(passes, 3u);
            EXPECT_LE(passes, 50u);
        } else {
            EXPECT_EQ(passes, k.lines);
            EXPECT_EQ(bench_->signalDac(2), 4095);
        }
        EXPECT_GE(linesWith("Counts Convert to a Voltage of"), 1u);
        EXPECT_TRUE(c.FixtureSelected());
    }
}

TEST_F(CompactAnalogTest, TheClampDiodesAndTheLaserDacAgreeWithTheFixture) {
    auto& c = bench(314);
    EXPECT_EQ(c.CheckClampDiodes(), 1) << failures();
    EXPECT_EQ(c.CheckLaserDAC(), 1) << failures();
    EXPECT_EQ(linesWith("Found an Absolute Read Out Difference of"), 3u);
    EXPECT_FLOAT_EQ(board_->channelSet(111), 0.0f);
}

TEST_F(CompactAnalogTest, ALaserDacTheFixtureMeasuresApartFailsThoughBothReadingsAreInTheirLimits) {
    auto& c = bench(314);
    // 60 mV between the read-out and the fixture: inside each point's
    // limits (at least 0.1 V), outside the 0.05 V the two may differ.
    board_->setLaserLineOffset(0.06);
    clearLines();
    EXPECT_EQ(c.CheckLaserDAC(), 0);
    EXPECT_EQ(linesWith("FAILED"), 3u) << failures();
    {
        std::lock_guard hold(lock_);
        for (const auto& l : lines_) {
            if (l.find("FAILED") == std::string::npos) continue;
            EXPECT_NE(l.find("Found an Absolute Read Out Difference of"), std::string::npos) << l;
        }
    }
    EXPECT_FLOAT_EQ(board_->channelSet(111), 0.0f);
    EXPECT_TRUE(c.FixtureSelected());
}

// A read-out that does not answer is no measurement. With the ground
// channel silent every reading still lies where it should (the ground reads
// 0 V either way), yet each check fails; the DACs are still set back.
TEST_F(CompactAnalogTest, AChecksReadOutThatDoesNotAnswerFailsTheCheck) {
    auto& c = bench(314);
    const struct {
        const char* name;
        std::function<int32_t()> check;
        uint16_t dac;
    } checks[] = {
        {"negative generator",
         [&] { return c.CheckDACRange(CQVCompactCCDCtrlr::BitTable(), 105, 136, -12, 0, -2.5, 0.09, 0.5, 0.1, 6, 0, 0); },
         105},
        {"laser DAC", [&] { return c.CheckLaserDAC(); }, 111},
        {"clamp diodes", [&] { return c.CheckClampDiodes(); }, 0},
    };
    for (const auto& k : checks) {
        SCOPED_TRACE(k.name);
        board_->setChannelSilent(128, false);
        ASSERT_EQ(k.check(), 1) << failures();
        board_->setChannelSilent(128, true);
        EXPECT_EQ(k.check(), 0);
        if (k.dac != 0) {
            EXPECT_FLOAT_EQ(board_->channelSet(k.dac), 0.0f);
        }
    }
    board_->setChannelSilent(128, true);
    EXPECT_EQ(c.TestDACRanges(), 1);
}

// The row marker on the board's own port 0x38: both bytes are the first
// byte's kept bits with the row index (and 0x10 in the second table's
// pass), and the port gets back what it held after every row.
TEST_F(CompactAnalogTest, TheBuiltInTestMarksEachRowInBothBytesFromTheFirstByte) {
    auto& c = bench(314);
    board_->setMarkerPort(0x3C, 0xA5);
    c.TestBuiltIn();
    const auto writes = board_->markerWrites();
    // Rows 0 to 31 less the skipped duplicate (row 30) in each pass, two
    // writes a row.
    ASSERT_EQ(writes.size(), 2u * 31 * 2);
    for (size_t k = 0; k < writes.size(); k += 2) {
        EXPECT_EQ(writes[k][0], writes[k][1]) << "row write " << k / 2;
        EXPECT_EQ(writes[k + 1], (std::array<uint8_t, 2>{0x3C, 0xA5})) << "restore " << k / 2;
    }
    EXPECT_EQ(writes[0][0], 0x30);                // table 1, row 0: 0x3C & 0xF0
    EXPECT_EQ(writes[2 * 30][0], 0x30 | 31);      // row 31 follows row 29
    EXPECT_EQ(writes[2 * 31][0], 0x20 | 0x10);    // table 2, row 0: 0x3C & 0xE0, 0x10
    EXPECT_EQ(writes[2 * 32][0], 0x20 | 0x10 | 1);
}

// A marker port whose read goes unanswered is left as it is: nothing is
// written over bytes that were never read.
TEST_F(CompactAnalogTest, TheBuiltInTestLeavesAMarkerPortItCannotReadUntouched) {
    auto& c = bench(314);
    board_->setMarkerPort(0x3C, 0xA5);
    board_->setMarkerReadsFail(true);
    EXPECT_EQ(c.TestBuiltIn(), S_OK) << failures();
    EXPECT_TRUE(board_->markerWrites().empty());
}

// PAMP_TEST_SIG by volts: a voltage the DAC cannot give writes code 0
// instead of leaving the last level on the pre-amplifier's input; the
// PAMP_DAC2_OUT volts that are no code write nothing.
TEST_F(CompactAnalogTest, ATestSignalVoltageTheDacCannotGiveWritesCodeZero) {
    auto& c = bench(314);
    const struct {
        double volts;
        uint16_t code;
    } cases[] = {{6.271, 2047}, {-0.5, 0}, {std::nan(""), 0}, {-HUGE_VAL, 0}, {1e12, 0}};
    for (const auto& k : cases) {
        ASSERT_TRUE(c.SetCCDFixtureDac1(1000, 0));
        c.SetCCDFixtureTestSignal(k.volts, 0);
        EXPECT_EQ(bench_->signalDac(1), k.code) << k.volts;
        EXPECT_TRUE(c.FixtureSelected());
    }
    ASSERT_TRUE(c.SetPampDac2Volts(0.1, 0));
    const uint16_t dac2 = bench_->signalDac(2);
    EXPECT_EQ(dac2, 653);
    for (double volts : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_FALSE(c.SetPampDac2Volts(volts, 0)) << volts;
        EXPECT_EQ(bench_->signalDac(2), dac2) << volts;
    }
}

// The fixture operations make the fixture current first, also right after
// the one that leaves the board under test selected; the battery reading
// releases multiplexer 0x70 behind it.
TEST_F(CompactAnalogTest, TheBatteryCheckAndTheBitPairWorkOnTheFixtureAfterTheBoardsExternalDac) {
    auto& c = bench(314);
    bench_->setBatteryVolts(3.0);
    ASSERT_TRUE(c.SetExternalDACVoltage(1.0, 0));
    ASSERT_FALSE(c.FixtureSelected());
    EXPECT_EQ(c.CheckBatteryVoltage(), S_OK) << failures();
    EXPECT_TRUE(c.FixtureSelected());
    EXPECT_EQ(bench_->muxControl(0x70), 0);

    ASSERT_TRUE(c.SetExternalDACVoltage(1.0, 0));
    const uint8_t before = bench_->supplyExpander()[0];
    EXPECT_TRUE(c.SetCCDBoardBitPair(0));
    const uint8_t after = static_cast<uint8_t>((before & ~0x03) | 0x02);
    EXPECT_EQ(bench_->supplyExpander(), (std::array<uint8_t, 2>{after, after}));
    EXPECT_TRUE(c.FixtureSelected());
    // The pair is complementary either way; the first byte goes out twice,
    // the second byte read is dropped.
    const struct {
        uint8_t read, flag, written;
    } pairs[] = {{0x02, 1, 0x01}, {0x01, 0, 0x02}, {0xF3, 1, 0xF1}, {0xF0, 0, 0xF2}};
    for (const auto& k : pairs) {
        SCOPED_TRACE(int(k.read));
        ASSERT_TRUE(c.WriteCCDBoardI2C(0x39, k.read, 0x77, 0));
        EXPECT_TRUE(c.SetCCDBoardBitPair(k.flag));
        EXPECT_EQ(bench_->supplyExpander(), (std::array<uint8_t, 2>{k.written, k.written}));
    }

    // The translator's channels, also 0 and 4, are read on the fixture.
    for (auto read : {&CQVCompactCCDCtrlr::ReadFixtureChannel0, &CQVCompactCCDCtrlr::ReadFixtureChannel4}) {
        ASSERT_TRUE(c.SetExternalDACVoltage(1.0, 0));
        double value = -1;
        EXPECT_EQ((c.*read)(&value, 1, false, 0), 1);
        EXPECT_TRUE(c.FixtureSelected());
    }

    // Switching the board off goes through the fixture's supply controls.
    ASSERT_TRUE(c.SetExternalDACVoltage(1.0, 0));
    c.CompactCCDPowerOn(0);
    EXPECT_EQ(bench_->supplyExpander()[0] & 0x1D, 0x1D);
    EXPECT_TRUE(c.FixtureSelected());
}

// Each fixture supply alone: its voltage and its current judged, then the
// ground reference, the relay supply and the fixture's +5 V; a dead supply
// fails its own two readings and the rest still run and report.
TEST_F(CompactAnalogTest, TheFixtureSuppliesAreJudgedOneByOneAndEndSwitchedOff) {
    auto& c = bench(314);
    c.CompactCCDPowerOn(0);
    struct Case {
        int dead;  // switch bit of 0x21, -1 none
        HRESULT result;
        size_t failed;
    } cases[] = {{-1, S_OK, 0}, {1, E_FAIL, 2}, {3, E_FAIL, 2}};
    for (const Case& k : cases) {
        bench_->setFixtureSupplyDead(k.dead);
        clearLines();
        EXPECT_EQ(c.TestFixtureSupplies(), k.result) << k.dead << "\n" << failures();
        EXPECT_EQ(linesWith("FAILED"), k.failed) << k.dead << "\n" << failures();
        // Six supplies of two readings, the ground, relay and fixture +5 V.
        EXPECT_EQ(linesWith("PASSED") + linesWith("FAILED"), 15u) << k.dead;
        EXPECT_EQ(linesWith("Test Fixture +5 VDC"), 1u) << k.dead;
        EXPECT_EQ(bench_->fixtureSwitches(), (std::array<uint8_t, 2>{0xFF, 0xFF})) << k.dead;
        // The bus is left on the translator's branch, 0x71/0 and 0x74/3.
        EXPECT_EQ(bench_->muxControl(0x71), 4) << k.dead;
        EXPECT_EQ(bench_->muxControl(0x74), 7) << k.dead;
    }
}

// The supply switches as the expander 0x21 receives them: the test load on
// first, then for each supply all off and that supply alone on (both 15 V
// supplies together for either of their steps), and everything off at the end.
TEST_F(CompactAnalogTest, EachFixtureSupplyIsSwitchedOnAloneThroughItsOwnByte) {
    auto& c = bench(314);
    c.CompactCCDPowerOn(0);
    fixture_->board().clearLog();
    EXPECT_EQ(c.TestFixtureSupplies(), S_OK) << failures();
    std::vector<std::vector<uint8_t>> written;
    for (const auto& e : fixture_->board().requests(0xB2, 201))
        if (e.value == 0x21) written.push_back(e.data);
    std::vector<std::vector<uint8_t>> expected{{0xFF, 0xDF}};
    for (uint8_t first : {0xFE, 0xFD, 0xFB, 0xE7, 0xE7, 0xDF}) {
        expected.push_back({0xFF, 0xDF});
        expected.push_back({first, 0xDF});
    }
    expected.push_back({0xFF, 0xFF});
    EXPECT_EQ(written, expected);
}

// A low battery clears bit 6 of the board's expander 0x39 and keeps the
// rest; an expander whose bytes cannot be read ends the check unwritten.
TEST_F(CompactAnalogTest, ALowBatteryClearsBitSixOfTheBoardsExpanderOnlyWhenItWasRead) {
    auto& c = bench(314);
    c.CompactCCDPowerOn(0);
    const std::array<uint8_t, 2> before = bench_->supplyExpander();
    bench_->setBatteryVolts(2.01);
    EXPECT_EQ(c.CheckBatteryVoltage(), S_OK) << failures();
    EXPECT_EQ(bench_->supplyExpander(), before);

    bench_->setBatteryVolts(1.5);
    bench_->setSupplyExpanderReadsRefused(true);
    // The refused read is a transfer error: the check ends there.
    EXPECT_ANY_THROW(c.CheckBatteryVoltage());
    EXPECT_EQ(bench_->supplyExpander(), before) << "written though never read";

    bench_->setSupplyExpanderReadsRefused(false);
    EXPECT_EQ(c.CheckBatteryVoltage(), E_FAIL);
    const uint8_t cleared = static_cast<uint8_t>(before[1] & ~0x40);
    EXPECT_EQ(bench_->supplyExpander(), (std::array<uint8_t, 2>{cleared, cleared}));
}

TEST_F(CompactAnalogTest, TheLaserAndLampTestChecksEveryLineAndAsksFiveTimes) {
    auto& c = bench(314);
    EXPECT_EQ(c.TestLaserLampControl(), S_OK) << failures();
    EXPECT_EQ(linesWith("Expected Bit Pattern"), 8u);
    EXPECT_EQ(linesWith("PASSED"), 8u + 11u) << failures();  // the patterns and the laser DAC's checks
    EXPECT_EQ(operator_.asked.size(), 5u);
    EXPECT_EQ(operator_.asked.back(), "Verify Fixture LED1 is OFF");
    // Left: the expander idle, port bit 2 cleared, register 0x8005 bit 1 set.
    EXPECT_EQ(bench_->translatorExpander()[1], 0xFF);
    EXPECT_TRUE(bench_->translatorExpander()[0] & 0x80);
    EXPECT_EQ(board_->fx2Port(0xA0) & 0x04, 0);
    EXPECT_EQ(board_->ram().at(0x8005) & 0x02, 0x02);
    // The lamp off.
    auto lamp = board_->board().requests(0xB0, 0x8D);
    ASSERT_FALSE(lamp.empty());
    EXPECT_EQ(lamp.back().value, 0);
    // An operator failing one LED fails the test.
    operator_.verdicts = {kQVVerdictPassed, kQVVerdictFailed};
    EXPECT_EQ(c.TestLaserLampControl(), E_FAIL);
    // A failed laser DAC check with every LED Passed gives 1.
    board_->setLaserLineOffset(0.06);
    EXPECT_EQ(c.TestLaserLampControl(), 1);
}

// Lines that reach the board wrong fail every bit pattern, each reported,
// while only the operator's answers and the laser DAC decide the result;
// the fifth pattern is read from the FPGA register under the fourth's label.
TEST_F(CompactAnalogTest, WrongLinesFailEveryPatternButOnlyTheOperatorAndTheLaserDacDecide) {
    auto& c = bench(314);
    board_->setInvertedLines(0x40, 0x01);
    EXPECT_EQ(c.TestLaserLampControl(), S_OK);
    EXPECT_EQ(linesWith("Expected Bit Pattern"), 8u);
    EXPECT_EQ(linesWith("   +++ FAILED"), 8u);
    EXPECT_EQ(linesWith("Expected Bit Pattern: x11100xx      +++ FAILED"), 2u);
    EXPECT_EQ(linesWith("Expected Bit Pattern: xxxxx10      +++ FAILED"), 1u);
    EXPECT_EQ(operator_.asked.size(), 5u);
}

// A port whose reads the board refuses does not stop the test: every check
// reports from the byte as it was left (0 before any read), the operator is
// still asked five times, and the register checks and the lamp go on.
TEST_F(CompactAnalogTest, RefusedPortReadsAreReportedFromTheByteLeftAndTheTestGoesOn) {
    auto& c = bench(314);
    board_->board().on(0xB2, 9, [](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        return r.value == 0xA0 ? E_FAIL : S_OK;
    });
    EXPECT_EQ(c.TestLaserLampControl(), S_OK) << failures();
    EXPECT_EQ(linesWith("Expected Bit Pattern: x00000xx   PASSED"), 1u) << "0 read as nothing was";
    for (const char* label : {"x00100xx", "x01100xx", "x11111xx"})
        EXPECT_EQ(linesWith(std::string("Expected Bit Pattern: ") + label + "      +++ FAILED"), 1u) << label;
    EXPECT_EQ(linesWith("Expected Bit Pattern: xxxxx11   PASSED"), 1u) << failures();
    EXPECT_EQ(operator_.asked.size(), 5u);
    EXPECT_TRUE(board_->board().requests(0xB2, 9).size() >= 5u);
    auto lamp = board_->board().requests(0xB0, 0x8D);
    ASSERT_FALSE(lamp.empty());
    EXPECT_EQ(lamp.back().value, 0);
}

// The operator answers while the shutter is open: the test still closes it.
TEST_F(CompactAnalogTest, AnAnswerWhileTheShutterIsOpenStillLeavesItClosed) {
    class LateOperator final : public JudgingOperator {
    public:
        void ShowOperatorInput(uint64_t, const QVOperatorInputRequest&,
                               std::function<void(int32_t)> a) override {
            std::lock_guard hold(lock);
            answer = std::move(a);
        }
        std::function<void(int32_t)> answer;
    };
    auto& c = bench(314);
    LateOperator late;
    QVSetErrorPrompt(&late);
    std::vector<uint16_t> shutter;
    board_->board().on(0xB0, 8, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        shutter.push_back(r.value);
        std::function<void(int32_t)> answer;
        {
            std::lock_guard hold(late.lock);
            if (r.value == 1) answer = std::move(late.answer);
        }
        if (answer) answer(kQVVerdictPassed);
        return S_OK;
    });
    EXPECT_EQ(c.TestLampShutterOutput(), S_OK);
    QVSetErrorPrompt(&operator_);
    EXPECT_EQ(shutter, (std::vector<uint16_t>{1, 0})) << "opened once, closed after the answer";
    EXPECT_EQ(linesWith("Digital Lamp/Shutter Output Test   Passed"), 1u);
}

// An operator who answers as soon as the question shows still sees the
// shutter open once before it closes.
TEST_F(CompactAnalogTest, AnAnswerAtOnceStillSeesTheShutterOpenOnce) {
    auto& c = bench(314);
    std::vector<uint16_t> shutter;
    board_->board().on(0xB0, 8, [&](kestrola::hw::testing::Fx2Request& r) -> HRESULT {
        shutter.push_back(r.value);
        return S_OK;
    });
    EXPECT_EQ(c.TestLampShutterOutput(), S_OK);
    EXPECT_EQ(shutter, (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(linesWith("Digital Lamp/Shutter Output Test   Passed"), 1u);
}

TEST_F(CompactAnalogTest, TheShutterTogglesAndTheTriggerPulseReachesTheBoard) {
    auto& c = bench(314);
    EXPECT_EQ(c.RunTestOperation(50), S_OK) << failures();
    EXPECT_EQ(linesWith("Digital Lamp/Shutter Output Test   Passed"), 1u);
    EXPECT_EQ(board_->triggersSeen(), 1);
    EXPECT_FALSE(board_->triggerEnabled());
    EXPECT_TRUE(bench_->supplyExpander()[0] & 0x20);  // the trigger line at rest
    // An operator answering Failed fails the shutter half.
    operator_.verdicts = {kQVVerdictFailed};
    clearLines();
    EXPECT_EQ(c.RunTestOperation(50), E_FAIL);
    EXPECT_EQ(linesWith("   +++ Failed"), 1u);
    // Its Cancel (no verdict): not run, and no failure.
    operator_.verdicts = {-2};
    clearLines();
    EXPECT_EQ(c.TestLampShutterOutput(), S_OK);
    EXPECT_EQ(linesWith("Digital Lamp/Shutter Output Test   *** Test Not Run"), 1u);
}

// A fixture that cannot be reached fails the trigger pulse and so the
// triggered acquisition; what its transfers throw stays in their thread.
TEST_F(CompactAnalogTest, ATriggerPulseWithNoFixtureToReachFailsTheTriggeredAcquisition) {
    auto& c = bench(314);
    c.SetReadTimeout(std::chrono::seconds(1));  // no trigger, so no frame comes
    CQVEzUsbDevice nowhere;
    EXPECT_NE(c.RunTriggeredAcquisition(nowhere), 0);
    EXPECT_EQ(board_->triggersSeen(), 0);
    EXPECT_FALSE(board_->triggerEnabled());
}

// A board whose acquisition outlasts the wait: on the test clock the wait
// ends at its 2000 ms with E_FAIL while the acquisition still runs; that
// one ends later into the controller, which closes after it.
TEST_F(CompactAnalogTest, AnAcquisitionOutlastingItsWaitFailsAtOnceAndTheControllerStillCloses) {
    auto& c = bench(314);
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, released = false, stuck = false;
    board_->board().on(0xB0, 0x52, [&](kestrola::hw::testing::Fx2Request&) -> HRESULT {
        std::unique_lock hold(lock);
        started = true;
        changed.notify_all();
        // Bounded only so that a controller waiting for it fails the test
        // rather than hanging it.
        stuck = !changed.wait_for(hold, std::chrono::seconds(10), [&] { return released; });
        return S_OK;
    });
    kestrola::os::installClockForTests(&clock_);
    const auto before = clock_.elapsed();
    EXPECT_EQ(c.RunTimedAcquisition(2000), E_FAIL);
    EXPECT_EQ(clock_.elapsed() - before, std::chrono::milliseconds(2000));
    board_->board().setSilent(true);  // no frame: the released read ends at once
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return started; });
        EXPECT_FALSE(stuck) << "the wait waited for the acquisition";
        released = true;
    }
    changed.notify_all();
    controller_.reset();
    std::lock_guard hold(lock);
    EXPECT_FALSE(stuck);
}

// An acquisition that fails within its wait answers its own code, ORed
// with the trigger pulse's outcome (0 for a pulse made); the board's input
// trigger is disabled after it all the same.
TEST_F(CompactAnalogTest, AnAcquisitionThatFailsInTimeGivesItsOwnCodeWithThePulsesOutcome) {
    auto& c = bench(314);
    board_->board().on(0xB0, 0x52, [](kestrola::hw::testing::Fx2Request&) -> HRESULT { return E_HANDLE; });
    EXPECT_EQ(c.RunTimedAcquisition(2000), E_HANDLE);

    // The fixture reached through a port of its own, as the test's pulse is.
    auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
    ASSERT_EQ(port->Create(kestrola::com::Variant(u"USB:,7")), S_OK);
    qvstream stream;
    stream.SetCommInterface(port.get());
    CQVEzUsbDevice fixture;
    fixture.Attach(stream);
    EXPECT_EQ(c.RunTriggeredAcquisition(fixture), E_HANDLE) << "a pulse made adds nothing";
    EXPECT_TRUE(bench_->supplyExpander()[0] & 0x20) << "the trigger line back at rest";
    EXPECT_FALSE(board_->triggerEnabled());
    CQVEzUsbDevice nowhere;
    EXPECT_EQ(c.RunTriggeredAcquisition(nowhere), E_HANDLE | 1) << "a pulse not made adds 1";
    port->CloseComm();
}

// The test clock whose condition waits are answered in turn: in time (the
// wait ends when its condition holds) or not (it ends at its deadline, and
// then `onLate` runs).
class ScriptedWaitClock final : public kestrola::os::Clock {
public:
    explicit ScriptedWaitClock(kestrola::os::TestClock& clock) : clock_(clock) {}
    time_point now() override { return clock_.now(); }
    bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel = nullptr) override {
        return clock_.sleepUntil(deadline, cancel);
    }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                   const std::function<bool()>& done) override {
        bool inTime = false;
        {
            std::lock_guard hold(script_);
            if (!answers.empty()) inTime = answers.front(), answers.pop_front();
        }
        if (inTime) {
            wake.wait(lock, done);
            return true;
        }
        const bool ended = clock_.waitUntil(lock, wake, deadline, done);
        if (!ended && onLate) {
            lock.unlock();
            onLate();
            lock.lock();
        }
        return ended;
    }
    void interrupt() override { clock_.interrupt(); }

    std::deque<bool> answers;
    std::function<void()> onLate;

private:
    kestrola::os::TestClock& clock_;
    std::mutex script_;
};

// A trigger pulse still being made 3 s after the acquisition's wait fails
// the triggered acquisition, though the acquisition itself ended in time.
TEST_F(CompactAnalogTest, ATriggerPulseNotMadeWithinItsWaitFailsTheTriggeredAcquisition) {
    auto& c = bench(314);
    std::mutex lock;
    std::condition_variable changed;
    bool released = false, stuck = false;
    const auto tester = std::this_thread::get_id();
    // The fixture's first multiplexer write from the trigger's thread waits
    // for the test; the fixture's I2C writes after it only succeed.
    fixture_->board().on(0xB2, 201, [&](kestrola::hw::testing::Fx2Request&) -> HRESULT {
        if (std::this_thread::get_id() == tester) return S_OK;
        std::unique_lock hold(lock);
        // Bounded only so that a controller waiting for it fails the test
        // rather than hanging it.
        if (!changed.wait_for(hold, std::chrono::seconds(10), [&] { return released; })) stuck = true;
        return S_OK;
    });
    ScriptedWaitClock clock(clock_);
    clock.answers = {true, false};  // the acquisition in time, the pulse late
    clock.onLate = [&] {
        {
            std::lock_guard hold(lock);
            released = true;
        }
        changed.notify_all();
    };
    kestrola::os::installClockForTests(&clock);
    const auto before = clock_.elapsed();
    EXPECT_EQ(c.TestTriggeredAcquisition(), 1003);
    EXPECT_GE(clock_.elapsed() - before, std::chrono::milliseconds(3000));
    kestrola::os::installClockForTests(&inTime_);
    std::lock_guard hold(lock);
    EXPECT_FALSE(stuck) << "the trigger's thread was waited for without a bound";
    EXPECT_FALSE(board_->triggerEnabled());
}

TEST_F(CompactAnalogTest, TheNoiseTestNeedsTheJumperAndAGoodBattery) {
    auto& c = bench(314);
    // A battery too high: the set-up is seen, its check fails.
    bench_->setBatteryVolts(4.5);
    EXPECT_EQ(c.TestNoise(1, 1, 1), 1006) << failures();
    EXPECT_NE(failures().find("Battery Voltage"), std::string::npos);
    EXPECT_EQ(bench_->supplyExpander()[0] & 0x40, 0);  // the battery switch left off
    // A good battery: passed, the switch left on, three passes of three colours.
    board_->setNoiseJumper(false);
    bench_->setBatteryVolts(3.0);
    clearLines();
    EXPECT_EQ(c.TestNoise(1, 1, 1), 1005) << failures();
    EXPECT_EQ(linesWith("Channel Acquisition Standard Deviation"), 9u);
    EXPECT_TRUE(bench_->supplyExpander()[0] & 0x40);
}

// The noise passes by version: red on every board; blue and green only on
// versions A and D, A with limits and labels of their own, D with red's.
// Three passes in the order red, blue, green.
class CompactNoiseVersionTest : public CompactAnalogTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CompactNoiseVersionTest, EachVersionMeasuresItsColoursAgainstItsLimits) {
    const std::string red = "Red Channel Acquisition Standard Deviation: ",
                      blue = "Blue Channel Acquisition Standard Deviation: ",
                      green = "Green Channel Acquisition Standard Deviation: ";
    const std::string redLimits = "Expected Standard Deviation: 3.750   Lower Limit: 3.000  Upper Limit: 4.500";
    const std::map<int32_t, std::vector<std::pair<std::string, std::string>>> passes = {
        {314,
         {{red, redLimits},
          {blue, "Expected Standard Deviation: 4.500   Lower Limit: 3.750  Upper Limit: 5.250"},
          {green, "Expected Standard Deviation: 5.500   Lower Limit: 4.750  Upper Limit: 6.250"}}},
        {106, {{red, redLimits}, {red, redLimits}, {red, redLimits}}},
        {315, {{red, redLimits}}},
        {316, {{red, redLimits}}},
    };
    auto& c = bench(GetParam());
    bench_->setBatteryVolts(3.0);
    clearLines();
    EXPECT_EQ(c.TestNoise(1, 1, 1), 1005) << failures();
    std::vector<std::pair<std::string, std::string>> seen;
    {
        std::lock_guard hold(lock_);
        for (size_t i = 0; i + 1 < lines_.size(); ++i) {
            const size_t at = lines_[i].find("Channel Acquisition Standard Deviation: ");
            if (at == std::string::npos) continue;
            const size_t tab = lines_[i].find('\t');
            const std::string text = lines_[i].substr(tab + 1);
            const std::string label = text.substr(0, text.find(": ") + 2);
            const std::string next = lines_[i + 1].substr(lines_[i + 1].find('\t') + 1);
            seen.emplace_back(label, next);
        }
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& row : passes.at(GetParam())) expected.push_back(row);
    EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, CompactNoiseVersionTest, ::testing::Values(314, 106, 315, 316));

// The set-up watch waits for a rise of the diff-amp read-out: a fall that
// persists moves the reference down instead of ending the watch (ended
// there, the low level would fail the battery check).
TEST_F(CompactAnalogTest, AFallingReadOutMovesTheSetUpReferenceAndOnlyARiseEndsTheWatch) {
    auto& c = bench(315);
    board_->setChannelReading(144, 0.5f);
    operator_.onNoiseSetup = [this] {
        board_->awaitReads(144, 5);
        board_->setChannelReading(144, 0.05f);  // the level falls and stays
        board_->awaitReads(144, 40);
        board_->setChannelReading(144, 0.5f);  // the jumper fitted: it rises
    };
    EXPECT_EQ(c.WaitForNoiseSetup("Title", "Text"), S_OK);
    std::lock_guard hold(operator_.lock);
    EXPECT_EQ(operator_.boxes, (std::vector<std::string>{"Setup For Noise Test\n\rRefer to the Test Procedure for Details"}));
    EXPECT_TRUE(bench_->supplyExpander()[0] & 0x40);  // the battery switch on
}

// An expander that stops answering while the set-up message is still up is a
// transfer error like any other: it ends the test once the message is gone,
// and nothing is written from the read that never came.
TEST_F(CompactAnalogTest, AnExpanderReadRefusedDuringTheNoiseSetupEndsTheTestAfterItsMessage) {
    auto& c = bench(314);
    const auto before = bench_->supplyExpander();
    operator_.onNoiseSetup = [this] {
        board_->awaitReads(144, 30);
        bench_->setSupplyExpanderReadsRefused(true);
        board_->setNoiseJumper(true);
    };
    EXPECT_ANY_THROW(c.TestNoise(1, 1, 1));
    EXPECT_EQ(bench_->supplyExpander(), before) << "written though never read";
    std::lock_guard hold(operator_.lock);
    EXPECT_EQ(std::count(operator_.boxes.begin(), operator_.boxes.end(),
                         "Setup For Noise Test\n\rRefer to the Test Procedure for Details"),
              1);
}

// The walk sets its start, then one step after the other, and the end
// level last however short the last step; downwards it takes the down step.
TEST_F(CompactAnalogTest, TheDacWalkStepsToItsEndLevelAndSetsItLast) {
    auto& c = bench(314);
    auto levels = [&] {
        std::vector<double> out;
        std::lock_guard hold(lock_);
        for (const std::string& l : lines_) {
            // The line's text (after the tab), not a blank line's heading.
            const size_t at = l.find("\tVoltage Step ");
            if (at != std::string::npos) out.push_back(std::stod(l.substr(at + 14)));
        }
        return out;
    };
    const struct {
        double end, up, down, step;
    } walks[] = {{2.7, 0.5, 2.5, 0.5}, {0.2, 0.5, 1.0, -1.0}};
    for (const auto& w : walks) {
        SCOPED_TRACE(w.end);
        clearLines();
        double offset = 0;
        ASSERT_TRUE(c.WalkTestSignal(w.end, w.up, 3.5, &offset, 0.0, w.down, 0, 1));
        const std::vector<double> set = levels();
        ASSERT_GE(set.size(), 2u);
        EXPECT_NEAR(set.back(), w.end, 1e-9);
        for (size_t i = 1; i + 1 < set.size(); ++i) EXPECT_NEAR(set[i] - set[i - 1], w.step, 1e-4) << i;
        const double last = set.back() - set[set.size() - 2];
        EXPECT_TRUE(w.step > 0 ? last > 0 && last <= w.step + 1e-4 : last < 0 && last >= w.step - 1e-4) << last;
    }
}

// The levels a walk sets from a given test signal, the first null run only
// when the diff amp reads more than 0.25 V off zero at the start.
TEST_F(CompactAnalogTest, TheDacWalkSetsTheLevelsOfItsStartAndStepsAndNullsOnlyAnOffDiffAmp) {
    const struct {
        const char* name;
        double start, end, up, down;
        float diffAmp;
        bool firstNull;
        std::vector<double> levels;
    } walks[] = {
        {"up", 0.3, 2.7, 0.5, 2.5, 0.0f, false, {0.3, 0.8, 1.3, 1.8, 2.3, 2.7}},
        {"down", 10.0, 2.7, 0.5, 2.5, 0.2f, false, {10.0, 7.5, 5.0, 2.7}},
        {"off diff amp", 0.3, 2.7, 0.5, 2.5, 0.5f, true, {0.3, 0.8, 1.3, 1.8, 2.3, 2.7}},
    };
    auto& c = bench(314);
    for (const auto& w : walks) {
        SCOPED_TRACE(w.name);
        board_->setChannelReading(144, w.diffAmp);
        ASSERT_TRUE(c.SetCCDFixtureTestSignal(w.start, 0));
        clearLines();
        double offset = 0;
        ASSERT_TRUE(c.WalkTestSignal(w.end, w.up, 3.5, &offset, 0.0, w.down, 0, 1));
        std::vector<double> set;
        size_t nullsBefore = 0;
        {
            std::lock_guard hold(lock_);
            for (const std::string& l : lines_) {
                const size_t at = l.find("\tVoltage Step ");
                if (at != std::string::npos) set.push_back(std::stod(l.substr(at + 14)));
                if (set.empty() && l.find("RO_DIFF_AMP: ") != std::string::npos) ++nullsBefore;
            }
        }
        ASSERT_EQ(set.size(), w.levels.size());
        // The start is the fixture's read-back, within a converter step.
        for (size_t i = 0; i < set.size(); ++i) EXPECT_NEAR(set[i], w.levels[i], 0.01) << i;
        EXPECT_EQ(set.back(), w.end);
        EXPECT_EQ(nullsBefore > 0, w.firstNull);
    }
}

// A walk whose end is the level the test signal already has sets no step:
// it goes from its start straight to the closing null.
TEST_F(CompactAnalogTest, AWalkAlreadyAtItsEndLevelSetsNoStep) {
    auto& c = bench(314);
    double level = 0;
    ASSERT_TRUE(c.ReadFixtureChannel2(&level, 25, false, 20));
    clearLines();
    double offset = -1;
    EXPECT_TRUE(c.WalkTestSignal(level, 0.5, 3.5, &offset, 0.0, 2.5, 0, 1));
    EXPECT_EQ(linesWith("\tDAC Walk Up/Down"), 1u);
    EXPECT_EQ(linesWith("Voltage Step"), 0u);
    EXPECT_EQ(linesWith("RO_DIFF_AMP_ID:"), 0u);
    EXPECT_NE(offset, -1);
}

// A start level whose whole volts lie past 25, or that is no number at all,
// refuses the walk before a level is set, however far off it is.
TEST_F(CompactAnalogTest, AWalkFromAStartPastTwentyFiveVoltsIsRefused) {
    auto& c = bench(314);
    for (const double start : {25.9, -25.9, 26.0, -26.0, 3.0e9, -1.0e12, std::nan("")}) {
        SCOPED_TRACE(start);
        clearLines();
        double offset = -1;
        EXPECT_EQ(c.WalkTestSignal(2.7, 0.5, 3.5, &offset, start, 2.5, 0, 1), std::fabs(start) < 26);
        if (!(std::fabs(start) < 26)) {
            EXPECT_EQ(linesWith("Voltage Step"), 0u);
            EXPECT_EQ(offset, -1);
        }
    }
}

TEST_F(CompactAnalogTest, AnOffsetAdjustmentFindsItsTargetOrGivesUp) {
    auto& c = bench(314);
    // The first mean (1300 counts at 75) inside the coarse band: no correction.
    clearLines();
    EXPECT_EQ(c.AdjustADCOffset(0, 1250, 500, 50), S_OK);
    EXPECT_EQ(linesWith("ADC Offset:"), 0u);
    EXPECT_EQ(c.AdjustADCOffset(0, 1250, 20, 20), S_OK);
    EXPECT_NEAR(board_->frameMean(), 1250, 20);
    // A target the offset cannot reach.
    EXPECT_EQ(c.AdjustADCOffset(4, 60000, 20, 20), E_FAIL);
    EXPECT_GE(linesWith("Failure Detected."), 1u);
}

// The linearity points stop before a mean the converter cannot hold: a
// version D board at 50000 counts, the others past 60000; the point that
// reaches it is not checked. A raised ADC offset (20 counts a step) lifts the
// base line so that the points get there: on D about 1219 counts a point
// from 44527 (PAMP_DAC2_OUT tops out near 54250), on A red about 2341 from
// 28507.
struct LinearityStopCase {
    int32_t type;
    float offsetDac;
    size_t checked;
};

class CompactLinearityStopTest : public CompactAnalogTest, public ::testing::WithParamInterface<LinearityStopCase> {};

TEST_P(CompactLinearityStopTest, TheLinearityPointsStopAtTheVersionsHighestMeanUnchecked) {
    const LinearityStopCase& k = GetParam();
    auto& c = bench(k.type);
    clearLines();
    ASSERT_TRUE(c.SetBoardDAC(159, k.offsetDac));
    EXPECT_EQ(c.TestChannelAcquisition(0), S_OK) << failures();
    EXPECT_EQ(linesWith("Acquisition Average: "), k.checked);
    EXPECT_EQ(linesWith("\tStdDev: "), k.checked);
}

INSTANTIATE_TEST_SUITE_P(Versions, CompactLinearityStopTest,
                         ::testing::Values(LinearityStopCase{106, 2236.0f, 4}, LinearityStopCase{314, 1435.0f, 13}));

// A channel test ends with a failure when it cannot run: a version and
// colour outside its set-up, or a fixture whose PAMP_DAC2_OUT never moves
// the frame (the offset search gives up after 15 raises, the gain DAC back
// at 0). On a healthy board the first raise already shows, the offset is
// taken off and the 20 linearity points pass.
TEST_F(CompactAnalogTest, AChannelTestFailsWhenItsSetUpOrTheFixtureOffsetIsMissing) {
    struct Case {
        const char* name;
        int32_t colour;
        double dac2Gain;
        HRESULT result;
        size_t titles, averages, failedSearches;
    };
    const Case cases[] = {
        {"healthy", 0, 1.0, S_OK, 1, 20, 0},
        {"no blue on B", 2, 1.0, E_FAIL, 0, 0, 0},
        {"dead DAC2", 0, 0.0, E_FAIL, 1, 0, 1},
    };
    auto& c = bench(315);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bench_->setTranslatorDacGain(2, k.dac2Gain);
        clearLines();
        EXPECT_EQ(c.TestChannelAcquisition(k.colour), k.result);
        EXPECT_EQ(linesWith("Channel Acquisition Test"), k.titles);
        EXPECT_EQ(linesWith("Failed to find Fixture Offset"), k.failedSearches);
        EXPECT_EQ(linesWith("Acquisition Average: "), k.averages);
        EXPECT_EQ(linesWith("  +++ FAILED"), 0u) << failures();
        EXPECT_EQ(board_->channelSet(174), 0.0f) << "the gain DAC set back";
        // The search's raises: each a statistics line, between the base line
        // and the offset found or given up.
        size_t raises = 0;
        {
            std::lock_guard hold(lock_);
            bool searching = false;
            for (const std::string& line : lines_) {
                if (line.find("Base Line Acquisition Level") != std::string::npos) searching = true;
                if (line.find("Offset Detected") != std::string::npos || line.find("Failed to find") != std::string::npos)
                    searching = false;
                if (searching && line.find("dAvg:") != std::string::npos) ++raises;
            }
        }
        if (k.failedSearches) {
            EXPECT_EQ(raises, 15u);
        }
        if (k.result == S_OK) {
            EXPECT_GE(raises, 1u);
            EXPECT_EQ(linesWith("Negative Offset Detected - In Counts: "), 1u);
        }
    }
}

}  // namespace
}  // namespace usb_ccd_testing
