// The power-supply and TE board fixture controller on the emulated fixture:
// the fixture's main program brought up, the board selection and its
// lists, the power-supply board tests with a healthy unit and with faults,
// and the fixture's port, LM75, tachometer and SRAM tools, on the test
// clock.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "hardware/QVHardware/diagnostics/noctane_fixture_ctrlr.h"
#include "hardware/QVHardware/tests/diagnostics/diagnostic_events.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/support/component_dialog.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/ps_te_fixture.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::PsTeFixture;

// The operator at the fixture: picks a unit (and types a code), answers
// the message boxes and gives verdicts, each from a queue; logs what was
// asked.
class FixtureOperator final : public IQVErrorPrompt {
public:
    struct Pick {
        int32_t selection;
        std::u16string code;
    };
    int32_t Ask(const QVPromptRequest& request) override {
        std::lock_guard hold(lock_);
        asked.push_back(kestrola::os::utf16ToUtf8(request.text));
        if (answers.empty()) return request.boxType == 4 ? 6 : 1;  // Yes, OK
        const int32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    int32_t AskOperator(const QVOperatorInputRequest&) override { return next(); }
    // A verdict of kQVVerdictClosed is the close box: it answers only when
    // the question asks so, else it hides the window without an answer.
    void ShowOperatorInput(uint64_t, const QVOperatorInputRequest& request,
                           std::function<void(int32_t)> answer) override {
        {
            std::lock_guard hold(lock_);
            instructions.push_back(kestrola::os::utf16ToUtf8(request.instruction));
        }
        const int32_t verdict = next();
        if (verdict != kQVVerdictClosed || request.closeAnswers) {
            answer(verdict);
        } else {
            std::lock_guard hold(lock_);
            ++unansweredCloses;
            if (onUnansweredClose) unanswered.emplace_back(onUnansweredClose);
        }
    }
    int32_t RunComponentDialog(const QVComponentDialogRequest& request) override {
        std::lock_guard hold(lock_);
        dialogs.push_back(kestrola::os::utf16ToUtf8(request.name));
        if (picks.empty()) return kQVDialogSkipped;
        const Pick pick = picks.front();
        picks.pop_front();
        if (request.act) request.act(u"AccessCode", pick.code);
        return pick.selection;
    }
    int32_t next() {
        std::lock_guard hold(lock_);
        if (verdicts.empty()) return kQVVerdictPassed;
        const int32_t v = verdicts.front();
        verdicts.pop_front();
        return v;
    }

    ~FixtureOperator() {
        for (std::thread& t : unanswered) t.join();
    }

    std::mutex lock_;
    std::deque<Pick> picks;
    std::deque<int32_t> answers, verdicts;
    std::vector<std::string> dialogs, asked, instructions;
    int32_t unansweredCloses = 0;
    // Run on a thread of its own after a close that answered nothing (the
    // operator then has only the abort left).
    std::function<void()> onUnansweredClose;
    std::vector<std::thread> unanswered;
};

class NoctaneFixtureTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        QVSetErrorPrompt(&operator_);
        std::filesystem::create_directories(CQVNoctane::DownloadFolder());
        // A small main program: two records, the reset vector first.
        std::ofstream(CQVNoctane::DownloadFolder() + "NoctaneFixture.hex")
            << ":03000000020100FA\n:0401000012345678E7\n:00000001FF\n";
    }
    void TearDown() override {
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }
    CQVNoctaneFixtureCtrlr& bench(bool blank = false, uint8_t unitLm80 = 0x28) {
        fixture_ = std::make_unique<PsTeFixture>(usb_, blank, unitLm80);
        // A blank fixture is reached through its boot loader.
        auto& c = connect<CQVNoctaneFixtureCtrlr>(blank ? PsTeFixture::kLoaderProduct
                                                        : CQVNoctaneFixtureCtrlr::kProductId);
        c.SetDiagnosticEventSink(
            diagnostics_testing::recordingSink(lock_, lines_, completions_, changed_));
        return c;
    }
    CQVNoctaneFixtureCtrlr& fixtureCtrlr() {
        return static_cast<CQVNoctaneFixtureCtrlr&>(*controller_);
    }
    void pick(int32_t selection, std::u16string code = u"") {
        operator_.picks.push_back({selection, std::move(code)});
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(fixtureCtrlr().InitializeDiagnostics(&ok), S_OK);
    }
    // Boards with their tests, as a client enumerates them.
    diagnostics_testing::BoardCatalogue catalogue() {
        return diagnostics_testing::boardCatalogue(fixtureCtrlr());
    }
    std::u16string boardName(int32_t token) {
        kestrola::com::BSTR board = nullptr, test = nullptr;
        auto& c = fixtureCtrlr();
        int32_t first = -1;
        c.GetFirstTest(token, &first, &test);
        kestrola::com::SysFreeString(test);
        test = nullptr;
        c.GetBoardAndTestDescription(token, first, &board, &test);
        std::u16string name = board ? board : u"";
        kestrola::com::SysFreeString(board);
        kestrola::com::SysFreeString(test);
        return name;
    }
    // Runs the tests one after the other; their completions.
    std::vector<std::pair<int32_t, std::string>> runAll(
        std::initializer_list<std::pair<int32_t, int32_t>> tests) {
        {
            std::lock_guard hold(lock_);
            completions_.clear();
            lines_.clear();
        }
        for (auto [board, test] : tests) EXPECT_EQ(fixtureCtrlr().StartTest(board, test), S_OK);
        std::unique_lock hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(120),
                          [&] { return completions_.size() >= tests.size(); });
        return completions_;
    }
    bool anyLine(const std::string& part) {
        return diagnostics_testing::anyLineWith(lock_, lines_, part);
    }
    // A line is a blank (" ") exactly, any other part within the line.
    static bool holds(const std::string& line, const std::string& part) {
        return part == " " ? line == part : line.find(part) != std::string::npos;
    }
    // Each part in a later line than the one before.
    bool linesInOrder(const std::vector<std::string>& parts) {
        std::lock_guard hold(lock_);
        size_t at = 0;
        for (const auto& part : parts) {
            while (at < lines_.size() && !holds(lines_[at], part)) ++at;
            if (at == lines_.size()) return false;
            ++at;
        }
        return true;
    }
    // The last lines hold the parts, one each.
    bool linesEndWith(const std::vector<std::string>& parts) {
        std::lock_guard hold(lock_);
        if (lines_.size() < parts.size()) return false;
        const size_t first = lines_.size() - parts.size();
        for (size_t i = 0; i < parts.size(); ++i)
            if (!holds(lines_[first + i], parts[i])) return false;
        return true;
    }
    std::string allLines() {
        std::lock_guard hold(lock_);
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }
    std::string lastLine() {
        std::lock_guard hold(lock_);
        return lines_.empty() ? std::string() : lines_.back();
    }
    std::vector<std::string> failedLines() {
        std::lock_guard hold(lock_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.find("FAILED") != std::string::npos) out.push_back(l);
        return out;
    }
    // The temperature controller test leaves the force DAC at its last value.
    void outputsAtRestButForce() {
        EXPECT_EQ(fixture_->port(0x90) & 0x0F, 0);
        EXPECT_EQ(fixture_->port(0xB0) & 0x07, 0);
        EXPECT_EQ(fixture_->port(0xB1) & 0x20, 0);
    }
    void outputsAtRest() {
        EXPECT_EQ(fixture_->port(0x90) & 0x0F, 0);
        EXPECT_EQ(fixture_->port(0xB0) & 0x1F, 0);
        EXPECT_EQ(fixture_->port(0xB1) & 0xF1, 0);
        EXPECT_FALSE(fixture_->tachometerHz());
        EXPECT_EQ(fixture_->forceDac(), 0);
    }

    FixtureOperator operator_;
    std::unique_ptr<PsTeFixture> fixture_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::pair<int32_t, std::string>> completions_;
};

// --- connection, selection and lists ---------------------------------------------------

TEST_F(NoctaneFixtureTest, ABlankFixtureGetsItsMainProgramAndThenRunsIt) {
    auto& c = bench(true);
    EXPECT_EQ(fixture_->productId(), PsTeFixture::kLoaderProduct);
    EXPECT_EQ(c.ConnectToFixture(), S_OK);
    EXPECT_EQ(fixture_->productId(), PsTeFixture::kMainProduct);
    EXPECT_EQ(fixture_->hexDownloads(), 1);
    // Its RAM and boot EEPROM checked before the program goes in.
    EXPECT_TRUE(linesInOrder({"Board Detected with Missing EEPROM ID", "Attempting to Download the BootLoader",
                              "BootLoader Download Succeeded", "Testing RAM", "....RAM Test Passed",
                              "Testing EEPROM", "....EEPROM Test Passed", "Attempting to Download the Main Program",
                              "Main Program Download Successful", "Main Program is Running"}))
        << allLines();
    for (unsigned n = 0; n < 16; ++n) EXPECT_EQ(fixture_->eeprom().at(1u << n), n);
    // Running: found, and nothing is downloaded again.
    EXPECT_EQ(c.ConnectToFixture(), S_OK);
    EXPECT_EQ(fixture_->hexDownloads(), 1);
    EXPECT_EQ(lastLine(), "Found Noctane PSU Test Fixture Device ID");
    EXPECT_FALSE(anyLine("Failed to Download Test Software"));
}

// A failed RAM test does not keep the EEPROM test from running: a board
// failing both says so for each, and gets no program.
TEST_F(NoctaneFixtureTest, ABlankFixtureFailingBothMemoryTestsReportsEachFailure) {
    auto& c = bench(true);
    fixture_->sram().stickBits(0x4002, 0x01, 0x00);
    fixture_->eeprom().stickBits(0x0004, 0x02, 0x00);  // read back 0 where 2 was written
    EXPECT_EQ(c.ConnectToFixture(), E_FAIL);
    EXPECT_EQ(fixture_->hexDownloads(), 0);
    EXPECT_TRUE(linesInOrder({"Board Detected with Missing EEPROM ID", "Testing RAM", "....+++ FAILED RAM Test",
                              "Testing EEPROM", "+++ EEPROM Failure at 0x4 Expected 0x2",
                              "....+++ FAILED EEPROM Test", "Main Program Not Running",
                              "Failed to Download Test Software"}))
        << allLines();
    EXPECT_FALSE(anyLine("Passed"));
}

// A blank fixture that cannot be brought to its program, and no fixture.
struct ConnectionFault {
    const char* name;
    void (*fault)(PsTeFixture&);
    std::vector<std::string> tail;  // the last lines reported
};
void PrintTo(const ConnectionFault& fault, std::ostream* out) { *out << fault.name; }

class FixtureConnectionTest : public NoctaneFixtureTest,
                              public ::testing::WithParamInterface<ConnectionFault> {};

TEST_P(FixtureConnectionTest, FailsAndLoadsNothing) {
    auto& c = bench(true);
    GetParam().fault(*fixture_);
    EXPECT_EQ(c.ConnectToFixture(), E_FAIL);
    EXPECT_EQ(fixture_->hexDownloads(), 0);
    EXPECT_NE(fixture_->productId(), PsTeFixture::kMainProduct);
    EXPECT_TRUE(linesEndWith(GetParam().tail)) << allLines();
}

INSTANTIATE_TEST_SUITE_P(
    NoctaneFixture, FixtureConnectionTest,
    ::testing::Values(
        ConnectionFault{"NoProgramFile",
                        [](PsTeFixture&) {
                            std::filesystem::remove(CQVNoctane::DownloadFolder() + "NoctaneFixture.hex");
                        },
                        {"Attempting to Download the Main Program", "Main Program Not Running",
                         "Failed to Download Test Software"}},
        ConnectionFault{"StuckRamBit", [](PsTeFixture& f) { f.sram().stickBits(0x4002, 0x01, 0x00); },
                        {"....EEPROM Test Passed", "Main Program Not Running",
                         "Failed to Download Test Software"}},
        ConnectionFault{"NothingOnUsb", [](PsTeFixture& f) { f.unplug(); },
                        {" ", "Couldn't Connect to the Fixture", " ", "Failed to Download Test Software"}}),
    [](const ::testing::TestParamInfo<ConnectionFault>& fault) { return std::string(fault.param.name); });

TEST_F(NoctaneFixtureTest, TheFirstEnumerationAsksForTheUnitOnce) {
    auto& c = bench();
    operator_.picks.push_back({220, u""});
    ASSERT_EQ(run(qv_std_diag_get_first_board), S_OK);
    ASSERT_EQ(run(qv_std_diag_get_next_board), S_OK);
    ASSERT_EQ(run(qv_std_diag_get_first_test, {{qv_pid_diag_board_token, Variant(int32_t(5))}}),
              S_OK);
    EXPECT_EQ(operator_.dialogs, std::vector<std::string>{"QVHardware.SelectFixtureBoard"});
    EXPECT_EQ(c.BoardSelection(), 220);
    // The two folder variables carry the fixture's variable base.
    EXPECT_EQ(c.FirmwarePathVariable() & 0x20000, 0x20000);
    EXPECT_EQ(c.TablePathVariable() & 0x20000, 0x20000);
    kestrola::com::Variant path;
    ASSERT_EQ(c.GetVariable(c.FirmwarePathVariable(), &path, nullptr, nullptr), S_OK);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(path.bstrVal), CQVNoctane::DownloadFolder());
}

TEST_F(NoctaneFixtureTest, EachSelectionListsItsBoardsAndTests) {
    using Catalogue = std::vector<std::pair<int32_t, std::vector<int32_t>>>;
    kestrola::os::regSetString(HKEY_CURRENT_USER, CQVNoctaneFixtureCtrlr::kSettingsKey,
                               u"ServiceAccessCode", u"qVx");
    const std::vector<int32_t> te = {47, 48, 53, 54, 55};
    std::vector<int32_t> teWith46 = te;
    teWith46.push_back(46);
    struct Case {
        int32_t selection;
        std::u16string code;
        Catalogue expected;
        uint16_t lm80;
    };
    const Case cases[] = {
        {220, u"", {{5, {0, 6, 7}}}, 0x28},
        {221, u"", {{5, {0, 6, 7, 8}}}, 0x29},
        {221, u"QVX", {{5, {0, 6, 7, 8, 46}}}, 0x29},
        {221, u"qvy", {{5, {0, 6, 7, 8}}}, 0x29},
        {222, u"", {{0, {0}}, {1, {6}}, {5, te}}, 0x28},
        {223, u"Qvx", {{0, {0}}, {1, {6, 8}}, {5, teWith46}}, 0x29},
        {224, u"", {{0, {0, 6}}, {5, te}}, 0x28},
    };
    auto& c = bench();
    for (const Case& k : cases) {
        pick(k.selection, k.code);
        // Tests are listed in token order by the board record.
        Catalogue sorted = k.expected;
        for (auto& [b, t] : sorted) std::sort(t.begin(), t.end());
        Catalogue got = catalogue();
        for (auto& [b, t] : got) std::sort(t.begin(), t.end());
        EXPECT_EQ(got, sorted) << k.selection;
        EXPECT_EQ(c.UnitLM80Address(), k.lm80) << k.selection;
    }
    pick(220);
    EXPECT_EQ(boardName(5), u"Noctane Power Supply Without Shutter");
    pick(222);
    EXPECT_EQ(boardName(1), u"Power Supply Board Diaignostics");
    EXPECT_EQ(boardName(5), u"TE Board Diagnostics");
}

// A client queues a test with the start command: the board and test tokens
// are read from the list as 32-bit integers whatever type they came in, and
// the worker runs the test the token names.
TEST_F(NoctaneFixtureTest, TheStartCommandQueuesTheTestItsTokensName) {
    const auto anyLineLocked = [this](const std::string& part) {
        for (const auto& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    };
    bench();
    pick(220);
    {
        std::lock_guard hold(lock_);
        completions_.clear();
    }
    ASSERT_EQ(run(qv_std_diag_start_test, {{qv_pid_diag_board_token, Variant(int16_t(5))},
                                           {qv_pid_diag_test_token, Variant(u"7")}}),
              S_OK);
    ASSERT_EQ(run(qv_std_diag_start_test, {{qv_pid_diag_board_token, Variant(5.0)},
                                           {qv_pid_diag_test_token, Variant(int32_t(6))}}),
              S_OK);
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(120), [&] { return completions_.size() >= 2; });
    ASSERT_EQ(completions_.size(), 2u);
    EXPECT_EQ(completions_[0].first, 1) << "the fan tachometer test of a healthy unit";
    EXPECT_EQ(completions_[1].first, 1) << "the voltage checks of a healthy unit";
    EXPECT_TRUE(anyLineLocked("2.4.1) Turn on the FAN TACH LED"));
}

TEST_F(NoctaneFixtureTest, TheTEBoardAsksForItsKnownGoodSupplyUntilYesAndACancelListsNothing) {
    bench();
    operator_.picks = {{224, u""}, {224, u""}};
    operator_.answers = {7, 6};  // No, then Yes
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(fixtureCtrlr().InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(operator_.dialogs.size(), 2u);
    ASSERT_EQ(operator_.asked.size(), 2u);
    EXPECT_NE(
        operator_.asked[0].find("Known Good Power Supply Board Without Shutter (731862)\t\t\t\t\n"),
        std::string::npos);
    const auto boards = catalogue();
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].first, 0);
    EXPECT_EQ(boards[1].first, 5);
    // Closed without a choice: only the empty unit record.
    ASSERT_EQ(fixtureCtrlr().InitializeDiagnostics(&ok), S_OK);
    const auto none = catalogue();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], (std::pair<int32_t, std::vector<int32_t>>{5, {}}));
}

// --- the power-supply board tests -----------------------------------------------------

TEST_F(NoctaneFixtureTest, AHealthyUnitPassesEveryTestOfItsSelection) {
    struct Case {
        int32_t selection;
        uint8_t lm80;
        std::vector<std::pair<int32_t, int32_t>> tests;
    };
    const Case cases[] = {
        {220, 0x28, {{5, 0}, {5, 6}, {5, 7}}},
        {221, 0x29, {{5, 6}, {5, 7}, {5, 8}}},
        {222, 0x28, {{0, 0}, {1, 6}}},
        {223, 0x29, {{1, 6}, {1, 8}}},
        {224, 0x28, {{0, 6}}},
    };
    bench();
    for (const Case& k : cases) {
        fixture_->plugUnit(k.lm80);
        pick(k.selection);
        std::vector<std::pair<int32_t, std::string>> done;
        {
            std::lock_guard hold(lock_);
            completions_.clear();
            lines_.clear();
        }
        for (auto [board, test] : k.tests) ASSERT_EQ(fixtureCtrlr().StartTest(board, test), S_OK);
        {
            std::unique_lock hold(lock_);
            changed_.wait_for(hold, std::chrono::seconds(120),
                              [&] { return completions_.size() >= k.tests.size(); });
            done = completions_;
        }
        ASSERT_EQ(done.size(), k.tests.size()) << k.selection;
        for (const auto& d : done) {
            EXPECT_EQ(d.first, 1) << k.selection << " " << d.second;
            EXPECT_EQ(d.second.rfind("Passed \t DURATION={TIME(Sec):", 0), 0u) << d.second;
        }
        EXPECT_EQ(failedLines(), std::vector<std::string>{}) << k.selection;
        outputsAtRest();
    }
}

TEST_F(NoctaneFixtureTest, TheSelfDiagnosticsWalkTheLedsAndForceEachPoint) {
    bench();
    pick(220);
    const auto done = runAll({{5, 0}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
    // The lamp test: 0xB1 walks 0x10 to 0x80 three times, 0xA0 three
    // patterns four times, then both at rest.
    const auto b1 = fixture_->portWrites(0xB1);
    ASSERT_GE(b1.size(), 13u);
    const std::vector<uint8_t> walk(b1.begin(), b1.begin() + 13);
    EXPECT_EQ(walk, (std::vector<uint8_t>{0x10, 0x20, 0x40, 0x80, 0x10, 0x20, 0x40, 0x80, 0x10,
                                          0x20, 0x40, 0x80, 0x00}));
    const auto a0 = fixture_->portWrites(0xA0);
    ASSERT_GE(a0.size(), 13u);
    EXPECT_EQ(a0[0], 0xDF);
    EXPECT_EQ(a0[1], 0xBE);
    EXPECT_EQ(a0[2], 0x7C);
    EXPECT_EQ(a0[3], 0xDF);
    EXPECT_EQ(a0[12], 0xFF);
    for (int t : {-60, 0, 25, 50})
        EXPECT_TRUE(anyLine("Set the Imager Temperature Force DAC to " + std::to_string(t)));
    EXPECT_TRUE(anyLine("Fan 2 count 129"));
    // The RAM test ran with its own program and left the main one running.
    EXPECT_TRUE(anyLine("SRAM Test 0x2000-0xCFFF Increment Pattern 2"));
    EXPECT_EQ(fixture_->productId(), PsTeFixture::kMainProduct);
}

TEST_F(NoctaneFixtureTest, FaultsFailOnlyTheTestThatSeesThem) {
    bench();
    pick(220);
    fixture_->setRegister4Readback(0xF2);
    fixture_->setFanCountAt(118, 160);
    const auto done = runAll({{5, 6}, {5, 7}, {5, 0}});
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(done[1].first, 0);
    EXPECT_EQ(done[2].first, 1);
    EXPECT_TRUE(anyLine("LM80 register 0x4 contained data 0xf2   +++ FAILED"));
    EXPECT_TRUE(anyLine("Fan 1 Count 160   +++ FAILED"));
    outputsAtRest();
}

TEST_F(NoctaneFixtureTest, ARippleVerdictOfFailedAloneFailsTheVoltageTest) {
    bench();
    pick(220);
    operator_.verdicts = {kQVVerdictFailed};
    const auto done = runAll({{5, 6}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("Failed Ripple Test"));
    EXPECT_EQ(failedLines(), std::vector<std::string>{});
    EXPECT_EQ(operator_.instructions, std::vector<std::string>{"Perform Power Supply Ripple Test"});
}

// Selection 222 reads no second fixture LM80 channel and asks for no ripple
// verdict; 221 and 223 share their limits, 222 has its own, and the TE
// board (224) is measured on its known-good supply with those of 220.
TEST_F(NoctaneFixtureTest, EachSelectionMeasuresItsOwnChannelsWithItsOwnLimits) {
    const std::string a220 = "Expected Voltage: 25.3198   Lower Limit: 24.5883  Upper Limit: 26.0590",
                      a221 = "Expected Voltage: 24.4400   Lower Limit: 23.7329  Upper Limit: 25.1717",
                      a222 = "Expected Voltage: 24.5714   Lower Limit: 23.8714  Upper Limit: 25.2714",
                      b220 = "Expected Voltage: 24.780   Lower Limit: 24.058  Upper Limit: 25.509",
                      b222 = "Expected Voltage: 24.368   Lower Limit: 23.668  Upper Limit: 25.068",
                      u220 = "Expected Voltage: 25.320   Lower Limit: 24.550  Upper Limit: 26.091",
                      u221 = "Expected Voltage: 24.440   Lower Limit: 23.780  Upper Limit: 25.210",
                      u222 = "Expected Voltage: 24.420   Lower Limit: 23.720  Upper Limit: 25.120";
    struct Case {
        int32_t selection, board;
        uint8_t lm80;
        bool supplyBoard;
        std::string unloaded, loaded, unit;
    };
    const Case cases[] = {
        {220, 5, 0x28, true, a220, b220, u220},  {221, 5, 0x29, true, a221, b220, u221},
        {222, 1, 0x28, false, a222, b222, u222}, {223, 1, 0x29, false, a221, b220, u221},
        {224, 0, 0x28, true, a220, b220, u220},
    };
    bench();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.selection);
        fixture_->plugUnit(k.lm80);
        pick(k.selection);
        operator_.instructions.clear();
        const auto done = runAll({{k.board, 6}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 1);
        EXPECT_TRUE(linesInOrder({"Test Fixture ADS7828", k.unloaded, "Reading Back the Value",
                                  "Board's LM80", k.unit, "Test Fixture ADS7828", k.loaded}));
        // The link check writes under the heading of the converter readings.
        const std::string adc = "UUT Voltage Monitor Reading From Test Fixture ADS7828  \t";
        EXPECT_TRUE(linesInOrder({adc + "Writing 0xf3  to LM80 register 0x4",
                                  adc + "Reading Back the Value",
                                  adc + "LM80 register 0x4 contained data 0xf3   PASSED"}))
            << allLines();
        EXPECT_EQ(anyLine("Select LM80 register 0x25"), k.supplyBoard);
        EXPECT_EQ(anyLine("Passed Ripple Test"), k.supplyBoard);
        EXPECT_EQ(operator_.instructions,
                  k.supplyBoard ? std::vector<std::string>{"Perform Power Supply Ripple Test"}
                                : std::vector<std::string>{});
        outputsAtRest();
    }
}

// The case fans pass from 122 to 136 counts, each fan on its own.
TEST_F(NoctaneFixtureTest, TheCaseFansPassOnlyInsideTheirCountLimits) {
    struct Case {
        uint8_t fan1, fan2;
        int32_t passed;
        const char* failure;
    };
    const Case cases[] = {
        {122, 136, 1, nullptr},
        {121, 129, 0, "Fan 1 count 121   +++ FAILED"},
        {129, 137, 0, "Fan 2 count 137   +++ FAILED"},
    };
    bench();
    pick(220);
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.fan1) * 1000 + k.fan2);
        fixture_->setCaseFanCounts(k.fan1, k.fan2);
        const auto done = runAll({{5, 0}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.passed);
        EXPECT_EQ(failedLines().size(), k.failure ? 1u : 0u);
        if (k.failure) {
            EXPECT_TRUE(anyLine(k.failure)) << allLines();
        }
        EXPECT_EQ(fixture_->port(0xB1) & 0xF0, 0);
    }
}

// The force read-back's temperature is cut toward zero before it is judged:
// word 1150 reads 7.9 degrees (7, inside 0's window of 7), 1082 reads -7.9
// (-7, inside), 1151 reads 8.1 (8, outside every window).
TEST_F(NoctaneFixtureTest, AForcedTemperatureIsCutTowardZeroBeforeItsWindowJudgesIt) {
    struct Case {
        uint16_t word;
        const char* reading;
        bool passesAtZero;
    };
    const Case cases[] = {
        {1150, "7828 ADC is 7 ", true},
        {1082, "7828 ADC is -7 ", true},
        {1151, "7828 ADC is 8 ", false},
    };
    bench();
    pick(220);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.word);
        fixture_->setForceReadbackStuck(k.word);
        const auto done = runAll({{5, 0}});
        fixture_->setForceReadbackStuck(std::nullopt);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0);
        const std::string verdict = k.passesAtZero ? "   - PASSED" : "  +++ FAILED";
        EXPECT_TRUE(linesInOrder({"Set the Imager Temperature Force DAC to 0",
                                  std::string(k.reading) + verdict,
                                  "Expected Temperature: 0   Lower Limit: -7  Upper Limit: 7",
                                  "Set the Imager Temperature Force DAC to 25"}))
            << allLines();
        // The other three points fail whatever the zero point gave.
        size_t failed = 0;
        for (const auto& l : failedLines())
            if (l.find("7828 ADC is") != std::string::npos) ++failed;
        EXPECT_EQ(failed, k.passesAtZero ? 3u : 4u);
        EXPECT_EQ(fixture_->port(0xB1) & 0xF0, 0);
    }
}

// A device that does not answer ends the test at that step, failed; a
// fixture that is not there ends it before its first step. Either way the
// fixture's LEDs and loads are left off.
TEST_F(NoctaneFixtureTest, ASilentDeviceOrAMissingFixtureEndsTheSupplyTestsWhereTheyStand) {
    struct Case {
        int32_t test;
        uint8_t silent;        // 0: the fixture is unplugged
        const char* lastStep;  // null: no step at all
        const char* neverReached;
    };
    // The unplugged cases come last.
    const Case cases[] = {
        {6, 0x28, "Writing 0xf3  to LM80 register 0x4", "2.3.3)"},
        {0, 0x2B, "1.2.2)", "1.2.3)"},
        {6, 0, nullptr, "2.1)"},
        {0, 0, nullptr, "1.2.1)"},
    };
    bench();
    pick(220);
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.silent) * 100 + k.test);
        if (k.silent)
            fixture_->setSilent(k.silent, true);
        else
            fixture_->unplug();
        const auto done = runAll({{5, k.test}});
        if (k.silent) fixture_->setSilent(k.silent, false);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0);
        if (k.lastStep) {
            EXPECT_TRUE(anyLine(k.lastStep)) << allLines();
            EXPECT_EQ(fixture_->port(0x90) & 0x0F, 0);
            EXPECT_EQ(fixture_->port(0xB1) & 0xF0, 0);
        }
        EXPECT_FALSE(anyLine(k.neverReached)) << allLines();
        EXPECT_FALSE(anyLine("Ripple"));
    }
}

TEST_F(NoctaneFixtureTest, TheShutterTestChecksBothDrivesAndACancelledSwitchEndsIt) {
    bench(false, 0x29);
    pick(221);
    auto done = runAll({{5, 8}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
    for (const char* step :
         {"2.5.3 Enable Shutter", "2.5.4 Verify Voltages", "2.5.5 Turn Off Shutter",
          "2.5.6 Enable Shutter", "2.5.7 Verify Voltages", "2.5.8 Turn Off Shutter"})
        EXPECT_TRUE(anyLine(step)) << step;
    EXPECT_EQ(operator_.instructions,
              (std::vector<std::string>{"Verify the Shutter Signal - Test 1",
                                        "Verify the Shutter Signal - Test 2"}));
    outputsAtRest();
    operator_.answers = {2};  // Cancel at the switches
    done = runAll({{5, 8}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_FALSE(anyLine("2.5.3 Enable Shutter"));
    EXPECT_EQ(fixture_->port(0xB1) & 0x10, 0);
}

// The peak detector passes from its threshold up (33 V into the internal
// load, 40 V into the shutter); a failed internal drive skips the shutter's
// drive, and a failed drive skips the operator's look.
TEST_F(NoctaneFixtureTest, AShutterPeakBelowItsThresholdFailsItsDriveAndSkipsWhatFollows) {
    constexpr double kVoltsPerCount = 0.220002;
    const struct {
        int internalCount, realCount;
        bool passed, realDriven;
        size_t looks;
    } cases[] = {
        {150, 182, true, true, 2}, {149, 182, false, false, 0}, {150, 181, false, true, 1}};
    bench(false, 0x29);
    pick(221);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.internalCount) + "/" + std::to_string(c.realCount));
        fixture_->setShutterPeaks(c.internalCount * kVoltsPerCount, c.realCount * kVoltsPerCount);
        operator_.instructions.clear();
        const auto done = runAll({{5, 8}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, c.passed ? 1 : 0);
        EXPECT_EQ(anyLine("2.5.6 Enable Shutter"), c.realDriven);
        EXPECT_EQ(anyLine("Counts Convert to a Voltage of 32.78030 - +++ FAILED"),
                  c.internalCount == 149);
        EXPECT_EQ(anyLine("Counts Convert to a Voltage of 39.82036 - +++ FAILED"),
                  c.realCount == 181);
        EXPECT_EQ(operator_.instructions.size(), c.looks);
        outputsAtRest();
    }
}

TEST_F(NoctaneFixtureTest, TheRepetitiveShutterTestEndsWithNobodyThereAndLeavesTheLoadOff) {
    kestrola::os::regSetString(HKEY_CURRENT_USER, CQVNoctaneFixtureCtrlr::kSettingsKey,
                               u"ServiceAccessCode", u"qvx");
    bench(false, 0x29);
    pick(221, u"QVX");
    operator_.verdicts = {kQVVerdictFailed};
    const auto done = runAll({{5, 46}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(fixture_->port(0xB0) & 0x08, 0);
    ASSERT_EQ(operator_.asked.size(), 2u);
    EXPECT_EQ(operator_.asked[1], "Put Switches 1 and 2 into the Down Position");
    // Passed, the test passes and the load is off again; a cancel at the last
    // prompt fails it after the load was switched off.
    for (const auto& c : {std::pair<int32_t, int32_t>{1, 1}, {2, 0}}) {
        SCOPED_TRACE(c.first);
        operator_.asked.clear();
        operator_.verdicts = {kQVVerdictPassed};
        operator_.answers = {1, c.first};
        const auto again = runAll({{5, 46}});
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].first, c.second);
        EXPECT_EQ(fixture_->port(0xB0) & 0x08, 0);
        EXPECT_EQ(operator_.asked.size(), 2u);
    }
}

TEST_F(NoctaneFixtureTest, AnUnknownTokenFailsAndAnAbortOnlyDropsWhatWasQueued) {
    bench();
    pick(220);
    EXPECT_EQ(fixtureCtrlr().RunTest(5, 9), E_FAIL);
    {
        std::lock_guard hold(lock_);
        ASSERT_EQ(completions_.size(), 1u);
        EXPECT_EQ(completions_[0].first, 0);
        EXPECT_EQ(completions_[0].second.rfind("Failed", 0), 0u);
    }
    fixtureCtrlr().Abort();
    const auto done = runAll({{5, 7}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
}

// Every run opens its report with the software's version between two blank
// lines and ends with the verdict and the whole seconds it took on the
// clock; a run that finds the abort flag set says no verdict and hands back
// the test's own status.
TEST_F(NoctaneFixtureTest, ARunIsHeadedByTheVersionAndTimedAndAnAbortedRunGivesNoVerdict) {
    bench();
    pick(220);
    {
        std::lock_guard hold(lock_);
        completions_.clear();
        lines_.clear();
    }
    const auto before = clock_.now();
    EXPECT_EQ(fixtureCtrlr().RunTest(5, 7), S_OK) << allLines();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - before).count();
    EXPECT_GT(seconds, 0) << "the fan test waits on the clock";
    {
        std::lock_guard hold(lock_);
        ASSERT_GE(lines_.size(), 3u);
        const std::string version = "Diagnostics Version 1.10 2009-11-16";
        EXPECT_EQ(lines_[0], version + "  \t ");
        EXPECT_EQ(lines_[1], version + "  \t" + version);
        EXPECT_EQ(lines_[2], version + "  \t ");
        ASSERT_EQ(completions_.size(), 1u);
        EXPECT_EQ(completions_[0].first, 1);
        EXPECT_EQ(completions_[0].second,
                  "Passed \t DURATION={TIME(Sec):" + std::to_string(seconds) + "}");
        completions_.clear();
    }
    fixtureCtrlr().Abort();
    EXPECT_EQ(fixtureCtrlr().RunTest(5, 9), E_FAIL);
    std::lock_guard hold(lock_);
    EXPECT_TRUE(completions_.empty()) << completions_.front().second;
}

// The LED ramp on channel 1: seven codes a cycle (0x480 to 0xA80) ten
// times, then dark; the multiplexer read back on channel 3, whose DAC gets
// 0x980. A DAC that does not answer
// ends the ramp at its first write, and a fixture that cannot be reached
// is the result before anything is written.
TEST_F(NoctaneFixtureTest, TheFixtureLedRampsTenTimesThroughItsDacBehindMultiplexer71) {
    bench();
    ASSERT_EQ(fixtureCtrlr().CycleFixtureLED(), S_OK) << allLines();
    std::vector<uint16_t> expected;
    for (int cycle = 0; cycle < 10; ++cycle)
        for (uint16_t high = 4; high <= 10; ++high) expected.push_back(uint16_t(high << 8 | 0x80));
    expected.push_back(0);
    EXPECT_EQ(fixture_->ledDacWrites(1), expected);
    EXPECT_EQ(fixture_->ledDacWrites(3), std::vector<uint16_t>{0x980});
    EXPECT_TRUE(linesInOrder({"DAC at Address 0x0F through Channel 1 of I2CMUX@71",
                              "Cycle LED Dark to Bright 10 Times", "1 Cycle Completed",
                              "2 Cycles Completed", "10 Cycles Completed", "Read I2CMUX@71  7"}))
        << allLines();
    EXPECT_FALSE(anyLine("1 Cycles Completed"));

    fixture_->setSilent(0x0F, true);
    const size_t before = fixture_->ledDacWrites(1).size();
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    EXPECT_TRUE(FAILED(fixtureCtrlr().CycleFixtureLED()));
    EXPECT_EQ(fixture_->ledDacWrites(1).size(), before);
    EXPECT_FALSE(anyLine("Completed")) << "the ramp goes on after a failed write";

    fixture_->setSilent(0x0F, false);
    fixture_->unplug();
    EXPECT_EQ(fixtureCtrlr().CycleFixtureLED(), E_FAIL);
    EXPECT_EQ(fixture_->ledDacWrites(1).size(), before);
}

// Test 1 of the fixture's dispatcher is that ramp; a token it has no test
// for fails.
TEST_F(NoctaneFixtureTest, TestOneRampsTheFixtureLedAndAnUnknownTokenFails) {
    bench();
    EXPECT_EQ(fixtureCtrlr().RunTest(5, 1), S_OK) << allLines();
    EXPECT_EQ(fixture_->ledDacWrites(1).size(), 10u * 7 + 1);
    EXPECT_TRUE(anyLine("10 Cycles Completed"));
    EXPECT_EQ(fixtureCtrlr().RunTest(5, 9), E_FAIL);
}

// --- the TE board tests -----------------------------------------------------------

TEST_F(NoctaneFixtureTest, AHealthyTEBoardPassesItsTestsAndEndsDisabled) {
    bench();
    for (int32_t selection : {224, 222}) {
        pick(selection);
        const auto done = runAll({{5, 47}, {5, 48}, {5, 53}, {5, 55}});
        ASSERT_EQ(done.size(), 4u) << selection;
        for (const auto& d : done) EXPECT_EQ(d.first, 1) << selection << " " << d.second;
        EXPECT_EQ(failedLines(), std::vector<std::string>{}) << selection;
        EXPECT_EQ(fixture_->teExpander(), (std::array<uint8_t, 2>{0xFF, 0xFF}));
        outputsAtRest();
    }
    // The searches found the fixture's offsets: the force DAC's near 0.1 V.
    EXPECT_NEAR(fixtureCtrlr().ForceDacOffsetVolts(), 0.1006, 0.05);
    EXPECT_TRUE(anyLine("Fault Detected at "));
    EXPECT_TRUE(anyLine("Fault Generated at "));
    // Only the bare board asks to see its LED.
    EXPECT_EQ(operator_.instructions, std::vector<std::string>{"Verify LED 2 is On"});
}

TEST_F(NoctaneFixtureTest, AFaultThatClearsTooSoonOrTooLateFailsTheHysteresisTest) {
    bench();
    pick(222);
    const struct {
        double hot, cold;
        const char* line;
    } cases[] = {
        {1.0, 3.0, "Fault Reset Too Close to the High Temp Set Point. Fault Reset at "},
        {9.0, 3.0, "Fault Condition didn't recover at "},
        {5.0, 0.5, "Fault Reset Too Close to the Low Temp Set Point. Fault Reset at "},
        {5.0, 6.0, "Fault Condition didn't recover at "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fixture_->setFaultHysteresis(c.hot, c.cold);
        const auto done = runAll({{5, 55}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0);
        EXPECT_TRUE(anyLine(c.line));
    }
}

TEST_F(NoctaneFixtureTest, TEBoardFaultsFailTheirTests) {
    bench();
    pick(222);
    fixture_->setFaultThresholds(66.0, -95.0);
    auto done = runAll({{5, 55}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("No Fault Generated by Out of limit Temperature +++ FAILED"));
    // The hot side's failure heads the cold side's lines, which pass.
    EXPECT_TRUE(anyLine("No Fault Generated by Out of limit Temperature  \tFault Generated at"));
    fixture_->setFaultThresholds(60.0, -95.0);
    fixture_->setAmplifierGain(11.5);
    done = runAll({{5, 53}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    // Every step warns; the mean is out of its limits.
    EXPECT_TRUE(anyLine("+++ DAC: "));
    bool meanFailed = false;
    for (const auto& l : failedLines())
        meanFailed |= l.find("Average Gain of  11.") != std::string::npos;
    EXPECT_TRUE(meanFailed) << ::testing::PrintToString(failedLines());
    fixture_->setAmplifierGain(10.06);
    fixture_->setExpanderStuckHigh(0x01);
    done = runAll({{5, 47}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(
        anyLine("Read 0xa455 from the TE Board IO Expander.  Expected 0xa454     +++ FAILED"));
    EXPECT_EQ(fixture_->teExpander(), (std::array<uint8_t, 2>{0xFF, 0xFF}));
}

// At 118 Hz the fan count passes from 165 to 224 counts, both included.
TEST_F(NoctaneFixtureTest, TheFanCountAtTheSimulatorsFrequencyPassesOnlyInsideItsLimits) {
    bench();
    pick(220);
    const struct {
        uint8_t count;
        int32_t passed;
    } cases[] = {{165, 1}, {224, 1}, {164, 0}, {225, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.count));
        fixture_->setFanCountAt(118, c.count);
        const auto done = runAll({{5, 7}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, c.passed);
        EXPECT_EQ(anyLine("Fan 1 Count " + std::to_string(c.count) + "   +++ FAILED"), c.passed == 0);
        outputsAtRest();
    }
}

// With the simulator stopped the unit's LM80 must count no fan: 255 passes,
// 254 fails.
TEST_F(NoctaneFixtureTest, TheFanCountWithTheSimulatorStoppedPassesOnlyAt255) {
    bench();
    pick(220);
    for (const auto& c : {std::pair<uint8_t, int32_t>{255, 1}, {254, 0}}) {
        SCOPED_TRACE(int(c.first));
        fixture_->setFanCountAt(0, c.first);
        const auto done = runAll({{5, 7}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, c.second);
        EXPECT_EQ(anyLine("Fan 1 Count " + std::to_string(c.first) + "   +++ FAILED"), c.second == 0);
        EXPECT_EQ(fixture_->port(0xB1) & 0x40, 0) << "the FAN TACH LED is off again";
    }
}

// The operator's look at the internal load's shutter signal decides its
// drive check: Failed fails the test and skips the real shutter's drive.
TEST_F(NoctaneFixtureTest, AFailedLookAtTheShutterSignalFailsTheTestAndSkipsTheRealShutter) {
    bench(false, 0x29);
    pick(221);
    operator_.verdicts = {kQVVerdictFailed};
    const auto done = runAll({{5, 8}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("Shutter Test Visual Inspection   +++FAILED"));
    EXPECT_FALSE(anyLine("Shutter Test Visual Inspection   - PASSED"));
    EXPECT_TRUE(anyLine("2.5.5 Turn Off Shutter and Reset the Shutter Peak Detect Circuit"));
    EXPECT_FALSE(anyLine("2.5.6 Enable Shutter"));
    EXPECT_EQ(operator_.instructions, std::vector<std::string>{"Verify the Shutter Signal - Test 1"});
    outputsAtRest();
}

// A fault inside the other window's near end, or none before its far end,
// fails that side under its own title; the other side still runs and passes.
// Lines carry the heading in force: none while the test passes, the title
// of the last failure after one (the hot side's failure heads the cold
// side's lines).
TEST_F(NoctaneFixtureTest, AHotSideFailureHeadsTheColdSidesLines) {
    bench();
    pick(222);
    auto done = runAll({{5, 55}});
    ASSERT_EQ(done.size(), 1u);
    ASSERT_EQ(done[0].first, 1);
    EXPECT_TRUE(anyLine("  \tLook For the Imager Temp Fault When Too Hot"));
    EXPECT_TRUE(linesInOrder({"  \tLook For the Imager Temp Fault When Too Cold"}));
    fixture_->setFaultThresholds(50.0, -95.0);
    done = runAll({{5, 55}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(linesInOrder({"Fault Generated by in limit Temperature  \tFault Generated by in limit "
                              "Temperature +++ FAILED",
                              "Fault Generated by in limit Temperature  \tLook For the Imager Temp "
                              "Fault When Too Cold",
                              "Fault Generated by in limit Temperature  \tFault Generated at "}))
        << allLines();
}

// A TE reading that stays in the window while no fault ever comes: the walk
// stops at its pass limit and says so, never failing without a line.
TEST_F(NoctaneFixtureTest, AFaultWalkThatRunsOutOfStepsSaysSo) {
    bench();
    pick(222);
    fixture_->setFaultThresholds(1000.0, -1000.0);
    // The hot offset search and then every probe read the target count.
    fixture_->queueTeWords(0, std::vector<uint16_t>(20000, 1354));
    const auto done = runAll({{5, 55}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("No Fault Generated within 400 Steps +++ FAILED")) << allLines();
    EXPECT_TRUE(linesInOrder({"No Fault Generated within 400 Steps +++ FAILED",
                              "Expected Fault Temp: 60   Minimum: 55.00   Maximum: 65.0"}));
    EXPECT_FALSE(anyLine("High Temerature Fault Response Hysteresis Test"));
}

TEST_F(NoctaneFixtureTest, AFaultOutsideItsWindowFailsItsSideAndTheOtherSideStillRuns) {
    bench();
    pick(222);
    const struct {
        double hot, cold;
        const char* failure;
    } cases[] = {
        {50.0, -95.0, "Fault Generated by in limit Temperature +++ FAILED"},
        {60.0, -90.0, "Fault Generated by in limit Temperature +++ FAILED"},
        {60.0, -100.0, "No Fault Generated by Out of limit Temperature +++ FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure + std::to_string(c.hot) + "/" + std::to_string(c.cold));
        fixture_->setFaultThresholds(c.hot, c.cold);
        const auto done = runAll({{5, 55}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0);
        EXPECT_TRUE(anyLine(c.failure));
        EXPECT_EQ(failedLines().size(), 1u) << ::testing::PrintToString(failedLines());
        EXPECT_TRUE(anyLine("Fault Reset at ")) << "the other side's recovery";
        EXPECT_TRUE(anyLine("Temperature: ")) << "the LM75 test";
    }
}

// The expected-fault line is followed by a blank line, except after a cold
// fault that comes too early (above -92 degrees).
TEST_F(NoctaneFixtureTest, TheExpectedFaultLineIsFollowedByABlankLineButAfterAnEarlyColdFault) {
    bench();
    pick(222);
    const struct {
        double hot, cold;
        const char* expected;
        bool blankAfter;
    } cases[] = {
        {60.0, -95.0, "Expected Fault Temp: -94   Minimum: -98.00   Maximum: -92", true},
        {50.0, -95.0, "Expected Fault Temp: 60   Minimum: 55.00   Maximum: 65.0", true},
        {60.0, -100.0, "Expected Fault Temp: -94   Minimum: -98.00   Maximum: -92", true},
        {60.0, -90.0, "Expected Fault Temp: -94   Minimum: -98.00   Maximum: -92", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hot) + "/" + std::to_string(c.cold));
        fixture_->setFaultThresholds(c.hot, c.cold);
        ASSERT_EQ(runAll({{5, 55}}).size(), 1u);
        std::vector<std::string> lines;
        std::istringstream all(allLines());
        for (std::string l; std::getline(all, l);) lines.push_back(l);
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(c.expected) != std::string::npos;
        });
        ASSERT_NE(at, lines.end());
        ASSERT_NE(at + 1, lines.end());
        const std::string& next = *(at + 1);
        EXPECT_EQ(next.size() >= 2 && next.compare(next.size() - 2, 2, "\t ") == 0, c.blankAfter)
            << next;
    }
}

// An imager channel that never rises: the start search gives up at count
// 100, the gain steps start at 126 (101 + 25), each fails by its gain of
// 0, and "Gain Test Failed" takes the place of the mean's check.
TEST_F(NoctaneFixtureTest, AnImagerChannelThatNeverRisesFailsEveryGainStepAndTheMean) {
    bench();
    pick(224);
    fixture_->setAmplifierGain(0.0);
    const auto done = runAll({{5, 53}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(linesInOrder({"Offset Adjust Failed", "DAC: 0x7e  V/9.1: ", "Gain 0.0000  +++ FAILED",
                              "Average Gain: 0.000  \tAverage Gain: 0.000",
                              "Average Gain: 0.000  \tGain Test Failed"}));
    EXPECT_FALSE(anyLine("+++ DAC: "));
    EXPECT_FALSE(anyLine("Average Gain of"));
}

// The start search runs the force DAC from 1 to 100 and stops at the first
// count whose reading exceeds the base by more than one count. An amplifier
// whose input offset keeps it at rest up to count 97 first reads two counts
// up at 100: found, and the test passes. One more count of offset and the
// search gives up: "Offset Adjust Failed" fails the test, whose gain steps
// (from 126 on) are still measured and their mean checked.
TEST_F(NoctaneFixtureTest, TheGainTestsStartSearchEndsAtForceCountOneHundred) {
    bench();
    pick(224);
    const struct {
        uint16_t offset;
        int32_t passed;
    } cases[] = {{97, 1}, {98, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        fixture_->setAmplifierInputOffset(c.offset);
        const auto done = runAll({{5, 53}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, c.passed) << allLines();
        EXPECT_EQ(anyLine("Offset Adjust Failed"), c.passed == 0);
        EXPECT_TRUE(anyLine("Average Gain of")) << "the mean is checked either way";
        EXPECT_FALSE(anyLine("Gain Test Failed"));
    }
}

// A step whose input voltage did not move gives no finite gain: with the
// force read-back stuck, a working amplifier's steps divide by zero and a
// dead one's are 0 / 0. Each such step fails like one outside 2.0 of 10.06,
// and the test fails without the mean's check.
TEST_F(NoctaneFixtureTest, AGainStepWhoseInputDidNotMoveFails) {
    bench();
    pick(224);
    for (const double gain : {10.06, 0.0}) {
        SCOPED_TRACE(gain);
        fixture_->setAmplifierGain(gain);
        fixture_->setForceReadbackStuck(0x200);
        const auto done = runAll({{5, 53}});
        fixture_->setForceReadbackStuck(std::nullopt);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0);
        EXPECT_TRUE(linesInOrder({"DAC: ", "  +++ FAILED", "Gain Test Failed"})) << allLines();
        EXPECT_FALSE(anyLine("Average Gain of"));
    }
}

// The lines of a measurement: the number after `label` in the first line
// that holds it.
double numberAfter(const std::vector<std::string>& lines, const std::string& label) {
    for (const auto& l : lines) {
        const auto at = l.find(label);
        if (at != std::string::npos) return std::atof(l.c_str() + at + label.size());
    }
    return std::nan("");
}

TEST_F(NoctaneFixtureTest,
       TheTemperatureControllerLocksWithItsTimesAndTemperaturesInsideTheLimits) {
    bench();
    for (int32_t selection : {224, 222}) {
        pick(selection);
        const auto done = runAll({{5, 54}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 1) << selection << " " << ::testing::PrintToString(failedLines());
        std::vector<std::string> lines;
        {
            std::lock_guard hold(lock_);
            lines = lines_;
        }
        size_t passes = 0;
        for (const auto& l : lines) passes += l.find("Time Elapsed this Loop") != std::string::npos;
        // Locked well before the 750-pass limit.
        EXPECT_LT(passes, 650u);
        const double minimum = numberAfter(lines, "Lock Minimum Temperature: ");
        const double maximum = numberAfter(lines, "Lock Maximum Temperature: ");
        // With margin inside the windows (-40 to -37, -30.5 to -27.5).
        EXPECT_GT(minimum, -39.7);
        EXPECT_LT(minimum, -37.3);
        EXPECT_GT(maximum, -30.2);
        EXPECT_LT(maximum, -27.8);
        EXPECT_TRUE(anyLine("Getting Second Integration Voltage and Time"));
        EXPECT_FALSE(anyLine("Unable to Lock"));
        EXPECT_EQ(fixture_->teExpander(), (std::array<uint8_t, 2>{0xFF, 0xFF}));
        outputsAtRestButForce();
    }
}

TEST_F(NoctaneFixtureTest, AWeakPeltierDriveFailsTheIntegrationTime) {
    bench();
    pick(224);
    fixture_->setPeltierGain(0.5);
    const auto done = runAll({{5, 54}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    bool integrationFailed = false;
    for (const auto& l : failedLines())
        integrationFailed |= l.find("1 Volt Integration Time:") != std::string::npos;
    EXPECT_TRUE(integrationFailed) << ::testing::PrintToString(failedLines());
}

// A controller whose lock never comes: the 751st pass fails the test
// with "Unable to Lock", no result checks follow, and the load goes off.
TEST_F(NoctaneFixtureTest, AControllerThatNeverLocksFailsAtThe751stPass) {
    bench();
    pick(224);
    fixture_->setLockStuckHigh(true);
    const auto done = runAll({{5, 54}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(diagnostics_testing::countLinesWith(lock_, lines_, "Time Elapsed this Loop"), 751u);
    EXPECT_EQ(failedLines(),
              (std::vector<std::string>{"Unable to Lock  \tUnable to Lock   +++ FAILED"}))
        << allLines();
    EXPECT_FALSE(anyLine("1 Volt Integration Time:"));
    EXPECT_TRUE(linesEndWith({"Unable to Lock  \tTurn the Peltier Load Off"})) << allLines();
    EXPECT_EQ(fixture_->teExpander(), (std::array<uint8_t, 2>{0xFF, 0xFF}));
    outputsAtRestButForce();
}

// A rise of TE_PLUS while the integration is measured restarts it once:
// four passes later (three without a point) its first point is taken again,
// and a second rise is only read. The rises are converter readings of
// 2130 counts (5.499 V) queued after the third and after the second first
// point.
TEST_F(NoctaneFixtureTest, ARiseOfTePlusRestartsTheIntegrationOnlyOnce) {
    auto& c = bench();
    pick(224);
    auto record = diagnostics_testing::recordingSink(lock_, lines_, completions_, changed_);
    int32_t firstPoints = 0;
    bool queued = false;
    c.SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
        const auto endsWith = [&](const std::string& tail) {
            return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
        };
        const bool rise = (!queued && endsWith("\tLoop Count: 3")) ||
                          (endsWith("Getting First Integration Voltage and Time") && ++firstPoints == 2);
        if (rise) {
            queued = true;
            fixture_->queueTeWords(2, std::vector<uint16_t>(17, 2130));
        }
        record(event, info);
    });
    const auto done = runAll({{5, 54}});
    ASSERT_EQ(done.size(), 1u);
    std::vector<std::string> lines;
    {
        std::lock_guard hold(lock_);
        lines = lines_;
    }
    const auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("TE Plus Rise Detected - Restart Integration Timing"), 1) << allLines();
    EXPECT_EQ(count("Getting First Integration Voltage and Time"), 2);
    EXPECT_EQ(count("Getting Second Integration Voltage and Time"), 1);
    const auto at = [&](const std::string& part, size_t from) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos) return i;
        return lines.size();
    };
    const size_t restart = at("TE Plus Rise Detected", 0);
    const size_t again = at("Getting First Integration Voltage and Time", restart);
    ASSERT_LT(again, lines.size());
    EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(restart), lines.begin() + static_cast<std::ptrdiff_t>(again),
                            [](const std::string& l) { return l.find("Time Elapsed this Loop") != std::string::npos; }),
              4);
    EXPECT_EQ(fixture_->teExpander(), (std::array<uint8_t, 2>{0xFF, 0xFF}));
}

// The loop ends at the 31st consecutive pass with the lock bit low: one
// pass with the bit high after 20 of them starts the count again from 0.
TEST_F(NoctaneFixtureTest, OnePassOutOfLockStartsTheLockCountAgain) {
    auto& c = bench();
    pick(224);
    auto record = diagnostics_testing::recordingSink(lock_, lines_, completions_, changed_);
    std::vector<int32_t> counts;  // the lock count at the start of each pass
    c.SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
        const std::string label = "Lock Count: ";
        if (const auto at = text.find(label); at != std::string::npos &&
                                              text.find("Time Elapsed this Loop") != std::string::npos) {
            counts.push_back(std::atoi(text.c_str() + at + label.size()));
            // The lock bit reads high in the pass that starts at 20 only.
            fixture_->setLockStuckHigh(counts.back() == 20 &&
                                       std::count(counts.begin(), counts.end(), 20) == 1);
        }
        record(event, info);
    });
    const auto done = runAll({{5, 54}});
    ASSERT_EQ(done.size(), 1u);
    ASSERT_GE(counts.size(), 52u);
    const auto twenty = std::find(counts.begin(), counts.end(), 20);
    ASSERT_NE(twenty, counts.end());
    std::vector<int32_t> after(twenty, counts.end());
    std::vector<int32_t> expected = {20};
    for (int32_t n = 0; n <= 30; ++n) expected.push_back(n);
    EXPECT_EQ(after, expected) << "the pass that starts at 30 ends the loop";
    EXPECT_FALSE(anyLine("Unable to Lock"));
    EXPECT_TRUE(anyLine("1 Volt Integration Time:"));
    EXPECT_TRUE(linesEndWith({"Turn the Peltier Load Off"})) << allLines();
}

// An imager reading out of range ends the loop in the pass that reads it:
// 0 degrees (1098 counts) above a minimum near -15 is a maximum above -15,
// -50 degrees (878 counts) before the first step a minimum below -45. The
// readings are queued after the second pass, before the fast sampling.
TEST_F(NoctaneFixtureTest, AnImagerTemperatureOutOfRangeEndsTheLoopInItsPass) {
    const struct {
        uint16_t count;
        const char* failed;
    } cases[] = {
        {1098, "Lock Minimum Temperature Above -15"},
        {878, "Lock Minimum Temperature Below -45"},
    };
    auto& c = bench();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.failed);
        pick(224);
        auto record = diagnostics_testing::recordingSink(lock_, lines_, completions_, changed_);
        int32_t passes = 0;
        c.SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
            if (text.find("Time Elapsed this Loop") != std::string::npos && ++passes == 2)
                fixture_->queueTeWords(0, std::vector<uint16_t>(7, k.count));
            record(event, info);
        });
        const auto done = runAll({{5, 54}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0);
        EXPECT_EQ(failedLines(), (std::vector<std::string>{std::string(k.failed) + "  \t" + k.failed +
                                                           "   +++ FAILED"}))
            << allLines();
        EXPECT_EQ(passes, 3) << "the loop ends in the pass that read it";
        EXPECT_FALSE(anyLine("1 Volt Integration Time:"));
        EXPECT_TRUE(linesEndWith({std::string(k.failed) + "  \tTurn the Peltier Load Off"})) << allLines();
        EXPECT_EQ(fixture_->teExpander(), (std::array<uint8_t, 2>{0xFF, 0xFF}));
        outputsAtRestButForce();
    }
}

// The one-volt integration time is judged against the board selection's
// window: a drive that integrates a volt in about five seconds passes a
// completed assembly (4.5 to 7.5 s) and fails a bare TE board (6 to 8 s).
TEST_F(NoctaneFixtureTest, TheIntegrationTimeWindowFollowsTheBoardSelection) {
    bench();
    fixture_->setPeltierGain(1.4);
    for (const auto& [selection, passes] : {std::pair{222, true}, std::pair{224, false}}) {
        SCOPED_TRACE(selection);
        pick(selection);
        const auto done = runAll({{5, 54}});
        ASSERT_EQ(done.size(), 1u);
        bool integrationFailed = false;
        for (const auto& l : failedLines())
            integrationFailed |= l.find("1 Volt Integration Time:") != std::string::npos;
        EXPECT_EQ(integrationFailed, !passes) << allLines();
        std::vector<std::string> lines;
        {
            std::lock_guard hold(lock_);
            lines = lines_;
        }
        const double seconds = numberAfter(lines, "1 Volt Integration Time: ");
        EXPECT_GT(seconds, 4.6);
        EXPECT_LT(seconds, 5.9);
    }
}

// The drive checks judge the converter's mean in volts, not its whole
// count: a mean of 3176.4 counts is 8.20035 V (inside, 8.2 to 8.8) where
// 3176 counts would be outside, and 40.8 counts is 0.10533 V (outside,
// 0.085 to 0.105) where 40 counts would pass. A failed check skips the
// control loop and still turns the load off.
TEST_F(NoctaneFixtureTest, TheDriveChecksJudgeTheConverterMeanInVolts) {
    struct Case {
        int32_t channel;
        std::vector<uint16_t> words;  // the seven conversions of the check
        const char* line;
        int32_t passed;
    };
    const Case cases[] = {
        {2, {3176, 3177, 3176, 3177, 3176, 3177, 3176}, "TE_PLUS Voltage: 8.20035    - PASSED", 1},
        {3, {40, 41, 41, 41, 41, 40, 41}, "TE_MINUS Voltage: 0.10533   +++ FAILED", 0},
    };
    bench();
    pick(224);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        fixture_->queueTeWords(k.channel, k.words);
        const auto done = runAll({{5, 54}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.passed) << ::testing::PrintToString(failedLines());
        EXPECT_TRUE(anyLine(k.line)) << allLines();
        EXPECT_EQ(anyLine("Time Elapsed this Loop"), k.passed == 1);
        EXPECT_TRUE(anyLine("Turn the Peltier Load Off"));
        outputsAtRestButForce();
    }
}

// A drive check whose converter answers words with its bad bits set is a
// failed reading, even when the words' low twelve bits lie inside the
// limits (3322 counts are 8.576 V, 39 counts 0.1007 V): the read failure is
// said, the control loop is skipped and the load goes off.
TEST_F(NoctaneFixtureTest, ADriveCheckOnBadConverterWordsFails) {
    bench();
    pick(224);
    for (const auto& [channel, count] :
         {std::pair{2, uint16_t{3322}}, std::pair{3, uint16_t{39}}}) {
        SCOPED_TRACE(channel);
        fixture_->queueTeWords(channel,
                               std::vector<uint16_t>(7, static_cast<uint16_t>(0x8000 | count)));
        const auto done = runAll({{5, 54}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0) << allLines();
        EXPECT_TRUE(anyLine("*** TE Board ADS7828 Read Failure")) << allLines();
        EXPECT_FALSE(anyLine("Time Elapsed this Loop"));
        EXPECT_TRUE(anyLine("Turn the Peltier Load Off"));
        outputsAtRestButForce();
    }
}

// The TE I2C test stops at a LED the operator does not see, and after a
// failed voltage check (the fixture's own reading still taken), before it
// enables the controller.
TEST_F(NoctaneFixtureTest, TheTEI2CTestEndsAtAnUnseenLedOrAFailedVoltageCheck) {
    bench();
    pick(224);
    operator_.verdicts = {kQVVerdictFailed};
    auto done = runAll({{5, 47}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(linesEndWith({"LED Doesn't Come On +++ FAILURE", "Possible I2C Failure"}))
        << allLines();
    EXPECT_FALSE(anyLine("Reset the TE Board Set Point DAC"));

    // The assembly asks nobody. Its +/-15 V monitor reads 0 V; or the heat
    // sink channel answers words with the converter's bad bits, whose 0 V
    // lies inside that channel's limits: the read failure alone fails it.
    struct Case {
        int32_t channel;
        uint16_t word;  // each of the channel's seven conversions
        size_t failedLines;
        bool readFailure;
    };
    const Case cases[] = {{5, 0x0000, 1, false}, {1, 0xF000, 0, true}};
    pick(222);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channel);
        fixture_->queueTeWords(k.channel, std::vector<uint16_t>(7, k.word));
        done = runAll({{5, 47}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0);
        EXPECT_EQ(failedLines().size(), k.failedLines) << allLines();
        EXPECT_EQ(anyLine("*** TE Board ADS7828 Read Failure"), k.readFailure);
        EXPECT_TRUE(
            linesInOrder({"CH5 - Plus/Minus 15 Volts Monitor", "CH7 - TE Circuit Plus Five Volt",
                          "Read Test Fixture ADS7828", "Test Fixture Read of the 3.3V Temp"}));
        EXPECT_FALSE(anyLine("Enable the TE - Write 0xFFFE"));
        EXPECT_EQ(fixture_->teExpander(), (std::array<uint8_t, 2>{0x7F, 0xFF}));
    }
}

// The LED question closed with the close box fails the test as an answer
// of Failed does.
TEST_F(NoctaneFixtureTest, TheTEI2CTestFailsWhenTheLedQuestionIsClosed) {
    bench();
    pick(224);
    operator_.onUnansweredClose = [this] { fixtureCtrlr().Abort(); };
    operator_.verdicts = {kQVVerdictClosed};
    const auto done = runAll({{5, 47}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(operator_.unansweredCloses, 0) << "the close box left the test waiting";
    EXPECT_TRUE(linesEndWith({"LED Doesn't Come On +++ FAILURE", "Possible I2C Failure"}))
        << allLines();
    EXPECT_FALSE(anyLine("Reset the TE Board Set Point DAC"));
}

// At 75 % force the simulated imager is too hot: an imager temperature fault
// that does not come fails the I2C test, and the test goes on to its lock
// search. A lock comparator that never signals lets the search run out of
// its fine steps and fails the lock bit's check; the board ends disabled.
TEST_F(NoctaneFixtureTest, TheTEI2CTestFailsAMissingHotFaultAndALockThatNeverComes) {
    bench();
    pick(222);
    fixture_->setFaultThresholds(1000.0, -95.0);  // beyond what 75 % force gives
    auto done = runAll({{5, 47}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(linesInOrder({"The Thermal Fault Bit is High - PASSED",
                              "Imager Temp Fault Bit is High +++ FAILURE",
                              "Set the Fixture Temperature Force DAC to 25% full scale",
                              "DACTemperature Lock Bit Detection Count: 10"}))
        << allLines();
    EXPECT_FALSE(anyLine("Imager Temp Fault Bit Low - PASSED"));

    fixture_->setFaultThresholds(60.0, -95.0);
    fixture_->setLockStuckHigh(true);
    done = runAll({{5, 47}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("Imager Temp Fault Bit Low - PASSED")) << allLines();
    EXPECT_FALSE(anyLine("Lock Bit Detection Count"));
    EXPECT_TRUE(linesInOrder({"Read Temperature Lock Bit", "Write 0x5BAB to the TE Board IO expander",
                              "Temperature Lock Bit is High - PASSED"}))
        << allLines();
    bool lockFailed = false;
    for (const auto& l : failedLines()) lockFailed |= l.find("Read Temperature Lock Bit") != std::string::npos;
    EXPECT_TRUE(lockFailed) << ::testing::PrintToString(failedLines());
    EXPECT_EQ(fixture_->teExpander(), (std::array<uint8_t, 2>{0xFF, 0xFF}));
}

// The lock search starts the force DAC at 0x250, steps it by 20 while the
// imager is far from the set point and by one near it, and ends at the
// eleventh lock detection (count 10), followed by a blank line.
TEST_F(NoctaneFixtureTest, TheTEI2CLockSearchStepsOntoTheSetPointAndEndsAtTheEleventhDetection) {
    bench();
    pick(222);
    fixture_->clearLog();
    const auto done = runAll({{5, 47}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1) << allLines();
    std::vector<uint16_t> force;
    for (const auto& e : fixture_->i2cLog(0x0C))
        if (!e.read && e.bytes.size() == 2) force.push_back(uint16_t(e.bytes[0] << 8 | e.bytes[1]));
    // 0 (reset), 0x200, 0xC00, then the search from 0x250.
    ASSERT_GT(force.size(), 5u);
    EXPECT_EQ(std::vector<uint16_t>(force.begin(), force.begin() + 4),
              (std::vector<uint16_t>{0, 0x200, 0xC00, 0x250}));
    for (size_t i = 4; i + 1 < force.size(); ++i) {
        const int step = std::abs(int(force[i]) - int(force[i - 1]));
        EXPECT_TRUE(step == 20 || step <= 1) << i << " " << step;
    }
    EXPECT_TRUE(linesInOrder({"DACTemperature Lock Bit Detection Count: 0",
                              "DACTemperature Lock Bit Detection Count: 9",
                              "DACTemperature Lock Bit Detection Count: 10",
                              "Read Temperature Lock Bit", "Write 0x5BAB to the TE Board IO expander"}))
        << allLines();
    {
        std::lock_guard hold(lock_);
        const auto tenth = std::find_if(lines_.begin(), lines_.end(), [](const std::string& l) {
            return l.find("Detection Count: 10") != std::string::npos;
        });
        ASSERT_NE(tenth, lines_.end());
        ASSERT_NE(tenth + 1, lines_.end());
        EXPECT_EQ(*(tenth + 1), "I2C Test  \t ");
    }
    EXPECT_FALSE(anyLine("Detection Count: 11"));
}

// A force search whose imager channel never moves gives up after 26
// passes of seven conversions, zeroes the two offsets it was to measure and
// leaves the set-point search its own passes.
TEST_F(NoctaneFixtureTest, AForceSearchOutOfReachGivesUpAfterTwentySixPassesAndZeroesItsOffsets) {
    bench();
    pick(224);
    auto done = runAll({{5, 48}});
    ASSERT_EQ(done.size(), 1u);
    ASSERT_EQ(done[0].first, 1);
    ASSERT_NE(fixtureCtrlr().ForceDacOffsetVolts(), 0.0);
    fixture_->setAmplifierGain(0.0);  // the imager channel stays at 290 counts
    fixture_->clearLog();
    done = runAll({{5, 48}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(anyLine("Couldn't Tweak to 0.000 degrees Celsius   +++FAILED"));
    EXPECT_EQ(fixtureCtrlr().ForceDacOffsetVolts(), 0.0);
    EXPECT_EQ(fixtureCtrlr().ImagerTempOffset(), 0.0);
    EXPECT_TRUE(anyLine("Found TE Set Temp DAC Voltage Offset of"));
    // Conversions of channel 0 (command 0x8C) before the first of channel 4 (0xAC).
    size_t imagerConversions = 0;
    for (const auto& e : fixture_->i2cLog(0x48)) {
        if (e.read || e.bytes.size() != 1) continue;
        if (e.bytes[0] == 0xAC) break;
        imagerConversions += e.bytes[0] == 0x8C;
    }
    EXPECT_EQ(imagerConversions, 26u * 7u);
}

// The force search from its start count (0.1 V of offset assumed): 11
// counts above the target lower the count by 5, 7 above by 3, 2 above by 1
// with 20 samples from then on, and a reading within one count ends it with
// the offset of the count it found; both DACs are then set to 0.
TEST_F(NoctaneFixtureTest, TheOffsetSearchHalvesLargeErrorsThenStepsByOneOnTwentySamples) {
    bench();
    pick(224);
    for (auto [word, conversions] : {std::pair{1109, 7}, {1105, 7}, {1100, 7}, {1098, 22}})
        fixture_->queueTeWords(0, std::vector<uint16_t>(conversions, static_cast<uint16_t>(word)));
    fixture_->clearLog();
    const auto done = runAll({{5, 48}});
    ASSERT_EQ(done.size(), 1u);
    std::vector<uint16_t> force;
    for (const auto& e : fixture_->i2cLog(0x0C))
        if (!e.read && e.channel == 0 && e.bytes.size() == 2)
            force.push_back(static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]));
    ASSERT_GE(force.size(), 5u);
    EXPECT_EQ(std::vector<uint16_t>(force.begin(), force.begin() + 5),
              (std::vector<uint16_t>{1129, 1124, 1121, 1120, 0}));
    size_t imagerConversions = 0;
    for (const auto& e : fixture_->i2cLog(0x48)) {
        if (e.read || e.bytes.size() != 1) continue;
        if (e.bytes[0] == 0xAC) break;
        imagerConversions += e.bytes[0] == 0x8C;
    }
    EXPECT_EQ(imagerConversions, 7u + 7u + 7u + 22u);
    EXPECT_DOUBLE_EQ(fixtureCtrlr().ForceDacOffsetVolts(), 1120 * 3.3 / 4096 / 9.1);
    EXPECT_TRUE(anyLine("Found Test Fixture Force DAC Voltage Offset of -0.00144    - PASSED"))
        << allLines();
}

// The set-point search alone (the controller test's call at -30 degrees):
// the force DAC is never written, no DAC is reset, and a found count above
// the polynomial's gives a negative offset that later set points add back,
// the count taken as 16 bits.
TEST_F(NoctaneFixtureTest, ASetPointSearchAloneLeavesTheForceDacAndAddsBackANegativeOffset) {
    auto& c = bench();
    const double setPoint[6] = {1267.395871, 4.881431286, -0.000758396,
                                8.48233e-07, 9.13558e-09, -1.39079e-10};
    const uint16_t nominal = CQVNoctaneFixtureCtrlr::TemperatureToCounts(-30, setPoint, 0);
    ASSERT_EQ(nominal, 1120);
    // Three counts low on 5 samples (7 conversions), then on target with 20.
    fixture_->queueTeWords(4, std::vector<uint16_t>(7, 966));
    fixture_->queueTeWords(4, std::vector<uint16_t>(22, 969));
    fixture_->clearLog();
    EXPECT_EQ(c.FindDACOffsets(969, -30.0, 1, 0, 0), S_OK) << allLines();
    EXPECT_TRUE(fixture_->i2cLog(0x0C).empty()) << "no force search, no reset";
    std::vector<uint16_t> setPoints;
    for (const auto& e : fixture_->i2cLog(0x0F))
        if (!e.read && e.channel == 1 && e.bytes.size() == 2)
            setPoints.push_back(static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]));
    EXPECT_EQ(setPoints, (std::vector<uint16_t>{1120, 1121}));
    EXPECT_EQ(c.SetPointDacOffset(), -1);
    EXPECT_EQ(c.ForceDacOffsetVolts(), 0.0);
    EXPECT_EQ(c.ImagerTempOffset(), 0.0);
    const double readout[6] = {-292.1490118, 0.402759224, -0.000321495,
                               2.86129e-07,  -1.23154e-10, 2.10267e-14};
    EXPECT_DOUBLE_EQ(c.SetTempReadoutOffset(),
                     CQVNoctaneFixtureCtrlr::CountsToTemperature(969, readout, 0) + 30.0);
    EXPECT_TRUE(anyLine("Found TE Set Temp DAC Voltage Offset of")) << allLines();
    EXPECT_FALSE(anyLine("Reset the"));
    EXPECT_EQ(c.SetPointDacCount(-30.0), 1121);
    EXPECT_EQ(c.SetPointDacCount(-30.9), 1121) << "whole degrees";
}

// The thermistor test's lines: the set points and forced temperatures in
// whole degrees; the set-point readings under the heading the offset search
// left, each forced temperature's under its own setting line.
TEST_F(NoctaneFixtureTest, TheThermistorTestReadsEachTemperatureUnderItsHeading) {
    bench();
    pick(224);
    const auto done = runAll({{5, 48}});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1) << allLines();
    const std::string search = "Finding DAC Offsets at 0.000\u00b0C   \t";
    const std::string title = "Verify Imager Temperature Thermistor Circuit  \t";
    std::vector<std::string> order;
    for (const char* t : {"-60", "0", "25", "50"}) {
        order.push_back(title + "Set the Imager Temperature Set Point to " + t);
        order.push_back(title + "TE Imager Temperature Set Point Voltage RO ");
        order.push_back(search + "TE ADS7828 Count Converts to a TE Temperature(celsius) of ");
        order.push_back(search + "Expected Temperature: ");
    }
    for (const char* t : {"-60", "0", "25", "50"}) {
        const std::string heading = std::string("Set the Imager Temperature to ") + t + "  \t";
        order.push_back(heading + "Set the Imager Temperature to " + t);
        order.push_back(title + "TE Imager Temperature Voltage RO ");
        order.push_back(heading + "Count Converts to a TE Temperature(celsius) of ");
        order.push_back(heading + "Expected Temperature: ");
    }
    EXPECT_TRUE(linesInOrder(order)) << allLines();
}

// The forced temperatures are judged against the table's limits: with the
// RTD amplifier's gain off its nominal 10.06, the readings far from the 0
// degrees of the offset search drift out. -61.93 at the -60 row passes and
// -62.16 fails, -58.05 passes and -57.82 fails; 52.22 fails the 50 row.
TEST_F(NoctaneFixtureTest, TheThermistorTestJudgesEachForcedTemperatureByItsRowsLimits) {
    bench();
    pick(224);
    const struct {
        double gain;
        std::vector<std::string> failedRows;
    } cases[] = {{9.55, {"-60"}}, {9.58, {}}, {10.22, {}}, {10.27, {"-60", "50"}}};
    const std::string heading = "Set the Imager Temperature to ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        fixture_->setAmplifierGain(c.gain);
        const auto done = runAll({{5, 48}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, c.failedRows.empty() ? 1 : 0);
        std::vector<std::string> rows;
        for (const std::string& line : failedLines()) {
            const size_t end = line.find("  \t");
            if (line.rfind(heading, 0) == 0 && end != std::string::npos)
                rows.push_back(line.substr(heading.size(), end - heading.size()));
            else
                rows.push_back(line);
        }
        EXPECT_EQ(rows, c.failedRows);
    }
}

// The set points are judged by the same table: with the set-point
// read-back's gain off its 0.88 about the 0 degrees count (1267, which the
// offset search calibrates), the colder and warmer rows drift. -61.70 at the
// -60 row passes and -62.16 fails; -57.59 fails it from above, and 23.79
// and 47.74 fail the 25 and 50 rows.
TEST_F(NoctaneFixtureTest, TheThermistorTestJudgesEachSetPointByItsRowsLimits) {
    bench();
    pick(224);
    const struct {
        double gain;
        std::vector<std::string> failedReadings;
    } cases[] = {
        {0.905, {}}, {0.91, {"-62.16134"}}, {0.845, {"-57.58755", "23.78675", "47.73760"}}};
    const std::string label = "TE ADS7828 Count Converts to a TE Temperature(celsius) of  ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        fixture_->setSetPointReadbackGain(c.gain, 1267);
        const auto done = runAll({{5, 48}});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, c.failedReadings.empty() ? 1 : 0);
        std::vector<std::string> readings;
        for (const std::string& line : failedLines()) {
            const size_t at = line.find(label);
            if (at == std::string::npos) {
                readings.push_back(line);
                continue;
            }
            const size_t from = at + label.size();
            readings.push_back(line.substr(from, line.find(' ', from) - from));
        }
        EXPECT_EQ(readings, c.failedReadings);
    }
    fixture_->setSetPointReadbackGain(0.88, 0);
}

// --- fixture tools ----------------------------------------------------------------------

TEST_F(NoctaneFixtureTest, PortBitsChangeAsAskedAndTheSlowFormWritesEveryPosition) {
    auto& c = bench();
    c.WritePortRegister(0xB0, 0xF0);
    c.SetControlPortBits(0xB0, 0x30, 2);  // any flag but 1 clears
    EXPECT_EQ(fixture_->port(0xB0), 0xC0);
    fixture_->clearLog();
    const auto before = clock_.now();
    c.SetControlPortBitsSlowly(0xB0, 0x01, 2, 50);  // any flag but 0 sets
    EXPECT_EQ(fixture_->port(0xB0), 0xC1);
    EXPECT_EQ(fixture_->portWrites(0xB0).size(), 8u);
    EXPECT_EQ(clock_.now() - before, std::chrono::milliseconds(50));
    // 118 Hz from the 4 MHz timer clock.
    c.SetTachometerSimulator(118.0);
    ASSERT_TRUE(fixture_->tachometerHz());
    EXPECT_NEAR(*fixture_->tachometerHz(), 4e6 / (2 * (65536 - 48586)), 1e-9);
    c.StopTachometerSimulator();
    EXPECT_FALSE(fixture_->tachometerHz());
    // A reload past the integers keeps its low 16 bits; no frequency above 0
    // sends nothing.
    c.SetTachometerSimulator(1e-4);  // 65536 - 2e10, low bits 14336
    ASSERT_TRUE(fixture_->tachometerHz());
    EXPECT_NEAR(*fixture_->tachometerHz(), 4e6 / (2 * (65536 - 14336)), 1e-9);
    c.StopTachometerSimulator();
    for (double hertz : {0.0, -5.0, std::nan("")}) {
        EXPECT_EQ(c.SetTachometerSimulator(hertz), E_INVALIDARG) << hertz;
        EXPECT_FALSE(fixture_->tachometerHz()) << hertz;
    }
}

// A port read that brings no byte fails: the tools that change some bits of
// a register write nothing rather than the other bits cleared.
TEST_F(NoctaneFixtureTest, APortReadWithoutItsByteFailsAndNothingIsWritten) {
    auto& c = bench();
    c.WritePortRegister(0xB0, 0xF0);
    c.WritePortRegister(0xB1, 0x30);
    fixture_->clearLog();
    fixture_->setPortReadsMute(true);
    uint8_t value = 0x5A;
    const std::function<void()> tools[] = {
        [&] { c.ReadPortRegister(0xB0, &value); },
        [&] { c.SetControlPortBits(0xB0, 0x01, 1); },
        [&] { c.SetControlPortBitsSlowly(0xB0, 0x01, 1, 10); },
        [&] { c.SetTachometerSimulator(118.0); },
    };
    for (size_t i = 0; i < std::size(tools); ++i) {
        EXPECT_THROW(tools[i](), _com_error) << i;
        EXPECT_EQ(fixture_->port(0xB0), 0xF0) << i;
        EXPECT_TRUE(fixture_->portWrites(0xB0).empty()) << i;
        EXPECT_FALSE(fixture_->tachometerHz()) << i;
    }
    EXPECT_EQ(value, 0x5A);
}

TEST_F(NoctaneFixtureTest, TheLm75ReadsNineBitsOfHalfDegrees) {
    auto& c = bench();
    struct Case {
        uint8_t first, second;
        HRESULT result;
        const char* line;
    };
    const Case cases[] = {
        {0x19, 0x00, S_OK, "Temperature: 25.00"},   {0x0F, 0x00, S_OK, "Temperature: 15.00"},
        {0x28, 0x00, S_OK, "Temperature: 40.00"},   {0x28, 0x80, E_FAIL, "Temperature: 40.50"},
        {0xFF, 0x80, E_FAIL, "Temperature: -0.50"},
    };
    for (const Case& k : cases) {
        fixture_->setLm75(k.first, k.second);
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        EXPECT_EQ(c.RunLM75Test(), k.result) << k.line;
        EXPECT_TRUE(anyLine(k.line)) << k.line;
    }
}

TEST_F(NoctaneFixtureTest, ConversionsKeepTheLowSixteenBitsAndSubtractTheOffset) {
    const double constant[6] = {70000.9, 0, 0, 0, 0, 0};
    EXPECT_EQ(CQVNoctaneFixtureCtrlr::TemperatureToCounts(12, constant, 0), 4464);
    EXPECT_EQ(CQVNoctaneFixtureCtrlr::TemperatureToCounts(12, constant, 5), 4459);
    // Past the 64-bit integers and below 0 the low bits are those of the
    // truncated value (two's complement).
    const double huge[6] = {9223372036854781952.0, 0, 0, 0, 0, 0};  // 2^63 + 6144
    EXPECT_EQ(CQVNoctaneFixtureCtrlr::TemperatureToCounts(0, huge, 0), 6144);
    const double negative[6] = {-70000.9, 0, 0, 0, 0, 0};
    EXPECT_EQ(CQVNoctaneFixtureCtrlr::TemperatureToCounts(0, negative, 0), 61072);
    const double line[6] = {-10, 0.5, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(CQVNoctaneFixtureCtrlr::CountsToTemperature(100, line, 2.5), 37.5);
}

// A healthy RAM passes: four fixed patterns and two increment patterns over
// 0x2000 ... 0xCFFF, each written once, the last one left in the RAM (each
// even byte its own address's low byte, each odd byte its block's high byte).
TEST_F(NoctaneFixtureTest, AHealthySramPassesAndKeepsTheSecondIncrementPattern) {
    auto& c = bench();
    fixture_->sram().clearWrites();
    EXPECT_EQ(c.TestSRAM(), S_OK);
    for (unsigned pattern : {0x00u, 0xFFu, 0x55u, 0xAAu}) {
        char title[48];
        std::snprintf(title, sizeof title, "SRAM Test 0x2000-0xCFFF [0x%04X]", pattern);
        EXPECT_TRUE(anyLine(title)) << title;
    }
    EXPECT_EQ(fixture_->sram().bytesWritten(), 6u * (0xD000 - 0x2000));
    const struct {
        uint32_t address;
        uint8_t value;
    } cells[] = {{0x2000, 0x00}, {0x2001, 0x20}, {0x3456, 0x56}, {0x3457, 0x34},
                 {0xCFFE, 0xFE}, {0xCFFF, 0xCF}};
    for (const auto& k : cells) EXPECT_EQ(fixture_->sram().at(k.address), k.value) << std::hex << k.address;
    EXPECT_FALSE(anyLine("ERROR! SRAM@"));
    EXPECT_EQ(fixture_->productId(), PsTeFixture::kMainProduct);
}

TEST_F(NoctaneFixtureTest, AStuckSramBitFailsItsPatternSkipsTheRestAndStillRunsTheIncrements) {
    auto& c = bench();
    fixture_->sram().stickBits(0x3456, 0x04, 0x00);
    EXPECT_EQ(c.TestSRAM(), E_FAIL);
    // Bit 2 stuck low: the 0x00 pass holds, the 0xFF pass fails, 0x55 and
    // 0xAA do not run.
    EXPECT_TRUE(anyLine("SRAM Test 0x2000-0xCFFF [0x00FF]"));
    EXPECT_FALSE(anyLine("SRAM Test 0x2000-0xCFFF [0x0055]"));
    EXPECT_TRUE(anyLine("ERROR! SRAM@0x3456, Set to 0xFF, Read 0xFB "));
    EXPECT_TRUE(anyLine("SRAM_READ={ADDRESS:0x3456;ReadVal:0xfb;ExpVal:0xff}"));
    EXPECT_TRUE(anyLine("Increment Pattern 1"));
    EXPECT_TRUE(anyLine("Increment Pattern 2"));
    EXPECT_EQ(fixture_->productId(), PsTeFixture::kMainProduct);
}

// A memory request the fixture refuses is a transfer failure that ends the
// test, never compared as read data; the main program still comes back.
TEST_F(NoctaneFixtureTest, AnSramRequestTheFixtureRefusesEndsTheTestAndTheMainProgramComesBack) {
    auto& c = bench();
    fixture_->setSramSilent(true);
    EXPECT_THROW(c.TestSRAM(), _com_error);
    EXPECT_FALSE(anyLine("ERROR! SRAM@")) << "no byte was read";
    EXPECT_FALSE(anyLine("Increment Pattern 1"));
    EXPECT_EQ(fixture_->productId(), PsTeFixture::kMainProduct);
}

// An abort before the first block writes and reads nothing and answers
// E_ABORT; the fixture still gets its main program back.
TEST_F(NoctaneFixtureTest, AnAbortedSramTestTouchesNoBlockAndAnswersAbort) {
    auto& c = bench();
    fixture_->sram().clearWrites();
    c.Abort();
    EXPECT_EQ(c.TestSRAM(), E_ABORT);
    EXPECT_EQ(fixture_->sram().bytesWritten(), 0u);
    EXPECT_FALSE(anyLine("Increment Pattern 1"));
    EXPECT_EQ(fixture_->productId(), PsTeFixture::kMainProduct);
}

// The LM80 set-up: five register writes in their order, then two seconds;
// a register read selects the register, reads one byte and, traced, says
// both under the report's heading.
TEST_F(NoctaneFixtureTest, TheLm80IsSetUpInOrderAndARegisterReadSaysWhatItRead) {
    auto& c = bench();
    ASSERT_TRUE(c.SelectI2CMuxChannel(0x73, 0, 25));  // the fixture's own LM80
    fixture_->clearLog();
    const auto before = clock_.now();
    EXPECT_TRUE(c.InitializeLM80(0x2B));
    EXPECT_EQ(clock_.now() - before, std::chrono::milliseconds(2000));
    std::vector<std::vector<uint8_t>> writes;
    for (const auto& e : fixture_->i2cLog(0x2B))
        if (!e.read) writes.push_back(e.bytes);
    EXPECT_EQ(writes, (std::vector<std::vector<uint8_t>>{{0x00, 0x08}, {0x00, 0x03}, {0x03, 0xFF}, {0x04, 0xFB},
                                                         {0x05, 0x14}}));
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    uint8_t value = 0;
    EXPECT_TRUE(c.ReadLM80Register(0x2B, 0x04, &value, true));
    EXPECT_EQ(value, 0xFB) << "the second interrupt mask as set up";
    EXPECT_TRUE(anyLine("Select LM80 register 0x4"));
    EXPECT_TRUE(anyLine("LM80 register 0x4 contained data 0xfb"));
}

// Regression: a healthy SRAM passed although the fixture's main program
// could not be given back to it (a damaged file).
TEST_F(NoctaneFixtureTest, AnSramTestWhoseMainProgramCannotBeReloadedFails) {
    auto& c = bench();
    std::ofstream(CQVNoctane::DownloadFolder() + "NoctaneFixture.hex") << "not a hex record\n";
    EXPECT_TRUE(FAILED(c.TestSRAM()));
    EXPECT_TRUE(anyLine("Increment Pattern 2")) << "the memory was tested";
}

// With the main program's file gone the operator is asked for it; a cancel
// fails the test, although the memory was tested and found good, and no
// program is downloaded.
TEST_F(NoctaneFixtureTest, AnSramTestWhoseMainProgramPromptIsCancelledFails) {
    auto& c = bench();
    const int downloads = fixture_->hexDownloads();
    std::filesystem::remove(CQVNoctane::DownloadFolder() + "NoctaneFixture.hex");
    EXPECT_EQ(c.TestSRAM(), E_FAIL);
    EXPECT_TRUE(anyLine("Increment Pattern 2")) << "the memory was tested";
    EXPECT_FALSE(anyLine("ERROR! SRAM@"));
    EXPECT_EQ(fixture_->hexDownloads(), downloads);
    EXPECT_EQ(fixture_->productId(), PsTeFixture::kRamTestProduct);
}

TEST_F(NoctaneFixtureTest, CameraCommandsTheFixtureCannotCarryAreRefusedNotAnsweredDone) {
    bench();
    // The fixture speaks no camera protocol: each of these comes back failed.
    const struct {
        qvStdCmdSet cmd;
        HRESULT expected;
    } cases[] = {
        {qv_std_init, E_FAIL},
        {qv_std_detector_stop, E_FAIL},
        {qv_std_detector_status, E_FAIL},
        {qv_std_get_firmware_version, E_FAIL},
        {qv_std_detector_set_temperature_set_point, E_INVALIDARG},  // no number given
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.cmd, {{qv_pid_temperature, Variant(std::nan(""))}}), c.expected)
            << static_cast<int>(c.cmd);
}

}  // namespace
}  // namespace usb_ccd_testing
