// The TE cooler and shutter control board's tests on the emulated fixture:
// the board link's bytes, the run framework, the six sequences on a healthy
// board and with faults, aborts and the controller's end, on the test clock.

#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"
#include "hardware/QVHardware/diagnostics/te_board_sequence.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/testing/usb_ccd/cooler_fixture.h"
#include "platform/os/text.h"

float QVTELM75Temperature(uint8_t first, uint8_t second);
std::vector<CQVTEChannelRow> QVTEPowerUpVoltageTable(bool skipShutterSupply);

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::CoolerFixture;

struct Event {
    bool complete = false;
    int32_t token = 0;
    std::string text;
};

// A sequence whose tests and hooks the test gives.
class ProbeSequence final : public CQVTEBoardTestSequence {
public:
    ProbeSequence() : CQVTEBoardTestSequence("Probe") {}
    void AfterTests() override { ++afterCalls; }
    int afterCalls = 0;
};

class TEBoardTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        fixture_ = std::make_unique<CoolerFixture>(usb_);
        auto& c = connect<CQVTEBoardTestCtrlr>(CoolerFixture::kDefaultProduct);
        c.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            Event e{event == QVDiagnosticEvent::TestComplete, info.GetStatusToken(),
                    kestrola::os::utf16ToUtf8(info.GetStatusText())};
            std::function<void(const Event&)> hook;
            {
                std::lock_guard hold(lock_);
                events_.push_back(e);
                hook = hook_;
            }
            if (hook) hook(e);
            changed_.notify_all();
        });
    }
    void TearDown() override {
        if (controller_) {
            ctrlr().JoinRuns();
            controller_->SetDiagnosticEventSink(nullptr);
        }
        UsbCcdTest::TearDown();
    }
    CQVTEBoardTestCtrlr& ctrlr() { return static_cast<CQVTEBoardTestCtrlr&>(*controller_); }

    // Starts the tests through the start command; waits for their completions.
    std::vector<Event> runTests(std::initializer_list<int32_t> tests) {
        {
            std::lock_guard hold(lock_);
            events_.clear();
        }
        for (int32_t test : tests)
            EXPECT_EQ(run(qv_std_diag_start_test, {{qv_pid_diag_board_token, Variant(int32_t{5})},
                                                   {qv_pid_diag_test_token, Variant(test)}}),
                      S_OK);
        waitCompletions(tests.size());
        // AfterTests follows the closing line: the runs are over once joined.
        ctrlr().JoinRuns();
        std::lock_guard hold(lock_);
        return events_;
    }
    void waitCompletions(size_t n) {
        std::unique_lock hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(120), [&] { return completions() >= n; });
    }
    size_t completions() const {
        size_t n = 0;
        for (const auto& e : events_) n += e.complete;
        return n;
    }
    static std::vector<std::string> headers(const std::vector<Event>& events) {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (!e.complete && e.text.rfind("\t<", 0) == 0)
                out.push_back(e.text.substr(2, e.text.size() - 3));
        return out;
    }
    static std::vector<Event> closings(const std::vector<Event>& events) {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.complete) out.push_back(e);
        return out;
    }
    static bool anyLine(const std::vector<Event>& events, const std::string& part) {
        for (const auto& e : events)
            if (e.text.find(part) != std::string::npos) return true;
        return false;
    }
    // The reading of the line that holds `prefix` and then `suffix`; NaN for none.
    static double reading(const std::vector<Event>& events, const std::string& prefix,
                          const std::string& suffix) {
        for (const auto& e : events) {
            const size_t at = e.text.find(prefix);
            if (at == std::string::npos || e.text.find(suffix, at) == std::string::npos) continue;
            return std::stod(e.text.substr(at + prefix.size()));
        }
        return std::nan("");
    }
    static size_t countLines(const std::vector<Event>& events, const std::string& part) {
        size_t n = 0;
        for (const auto& e : events) n += e.text.find(part) != std::string::npos;
        return n;
    }
    void setVariable(int32_t token, const Variant& value) {
        EXPECT_EQ(ctrlr().SetVariable(token, value), S_OK);
    }
    void expectSafeState() {
        EXPECT_EQ(fixture_->fpgaRegister(2), 0);
        EXPECT_EQ(fixture_->fpgaRegister(3), 0);
        EXPECT_EQ(fixture_->fpgaRegister(4), 0);
        EXPECT_EQ(fixture_->expander(0x22), std::make_pair(uint8_t{0xFF}, uint8_t{0xFF}));
        EXPECT_EQ(fixture_->expander(0x23), std::make_pair(uint8_t{0xFF}, uint8_t{0xFF}));
        EXPECT_EQ(fixture_->forceCode(0x0C), 1);    // imager at -273
        EXPECT_EQ(fixture_->forceCode(0x0D), 230);  // heat sink at -250
        EXPECT_EQ(fixture_->setPointCode(), 1);
    }
    // Runs `sequence` on this thread with the controller.
    void runHere(CQVTEBoardTestSequence& sequence, int32_t test = 1) {
        {
            std::lock_guard hold(lock_);
            events_.clear();
        }
        if (!ctrlrInitialised_) {
            VARIANT_BOOL ok = VARIANT_FALSE;
            ctrlr().InitializeDiagnostics(&ok);
            ctrlrInitialised_ = true;
        }
        sequence.Run(5, test, &ctrlr());
    }
    std::vector<Event> events() {
        std::lock_guard hold(lock_);
        return events_;
    }
    void onEvent(std::function<void(const Event&)> hook) {
        std::lock_guard hold(lock_);
        hook_ = std::move(hook);
    }

    std::unique_ptr<CoolerFixture> fixture_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::function<void(const Event&)> hook_;
    bool ctrlrInitialised_ = false;
};

// --- the controller's board, tests and variables -----------------------------------------

TEST_F(TEBoardTest, TheEnumerationListsOneBoardWithItsSixTestsAndTheVariablesAreInTheirRange) {
    auto& c = ctrlr();
    EXPECT_EQ(run(qv_std_diag_get_first_board), S_OK);
    int32_t board = -1;
    kestrola::com::BSTR text = nullptr;
    std::vector<int32_t> boards;
    for (c.GetFirstBoard(&board, &text); board != -1; c.GetNextBoard(&board, &text)) {
        boards.push_back(board);
        EXPECT_EQ(std::u16string(text), CQVTEBoardTestCtrlr::kBoardDescription);
        kestrola::com::SysFreeString(text);
    }
    kestrola::com::SysFreeString(text);
    EXPECT_EQ(boards, std::vector<int32_t>{5});
    std::vector<std::u16string> tests;
    int32_t test = -1;
    for (c.GetFirstTest(5, &test, &text); test != -1; c.GetNextTest(5, &test, &text)) {
        tests.push_back(text);
        kestrola::com::SysFreeString(text);
    }
    kestrola::com::SysFreeString(text);
    EXPECT_EQ(tests, (std::vector<std::u16string>{u"Power Up Test", u"Cooler 1", u"Cooler 2",
                                                  u"Front Panel LED", u"Shutter", u"LM75"}));

    struct Expected {
        int32_t token;
        const char16_t* description;
        VARTYPE type;
    };
    for (const Expected& e : {Expected{c.R5Variable(), u"R5 (Ohm)", VT_R4},
                              Expected{c.R6Variable(), u"R6 (Ohm)", VT_R4},
                              Expected{c.RevisionVariable(), u"Board Revison", VT_I4},
                              Expected{c.SkipShutterSupplyVariable(), u"Skip Shutter Supply Tests",
                                       VT_BOOL}}) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(e.description));
        EXPECT_EQ(e.token & 0xFFFF0000, 0x20000);
        Variant value;
        kestrola::com::BSTR description = nullptr;
        ASSERT_EQ(c.GetVariable(e.token, &value, &description, nullptr), S_OK);
        EXPECT_EQ(std::u16string(description), e.description);
        kestrola::com::SysFreeString(description);
        EXPECT_EQ(value.vt, e.type);
    }
    Variant r5;
    c.GetVariable(c.R5Variable(), &r5, nullptr, nullptr);
    EXPECT_FLOAT_EQ(r5.fltVal, 2.2f);
}

TEST_F(TEBoardTest, AStartWithAnUnknownTestOrBoardIsAcceptedAndGivesNoEvents) {
    EXPECT_EQ(ctrlr().RunTest(5, 7), -1);
    EXPECT_EQ(ctrlr().RunTest(4, 1), -2);
    EXPECT_EQ(run(qv_std_diag_start_test, {{qv_pid_diag_board_token, Variant(int32_t{5})},
                                           {qv_pid_diag_test_token, Variant(int32_t{7})}}),
              S_OK);
    ctrlr().JoinRuns();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(ctrlr().RunCount(), 0u);
}

// --- the board link --------------------------------------------------------------------------

TEST_F(TEBoardTest, TheBoardLinkSendsEachWriteToTheCopyAddressFirstAndFramesTheFpga) {
    ProbeSequence probe;
    struct Case {
        const char* what;
        std::function<void(CQVTEBoardTestSequence&)> act;
        // The writes after the 0x40 copies are taken out: segment, device, bytes.
        std::vector<CoolerFixture::Write> expected;
    };
    const std::vector<Case> cases = {
        {"WriteFPGA(4, 10)",
         [](CQVTEBoardTestSequence& s) { s.WriteFPGA(4, 10); },
         {{0, 0x71, {5}}, {5, 0x24, {0x0A, 0x84}}, {5, 0x24, {0xFF, 0xFF}}}},
        {"heat-sink force 25 on cooler 0",
         [](CQVTEBoardTestSequence& s) { s.SetHeatSinkForce(0, 25); },
         {{0, 0x71, {7}}, {7, 0x0D, {0x0B, 0x96}}, {7, 0x71, {0}}}},
        {"imager force -273 on cooler 1",
         [](CQVTEBoardTestSequence& s) { s.SetImagerForce(1, -273); },
         {{0, 0x71, {7}}, {7, 0x0E, {0x00, 0x01}}, {7, 0x71, {0}}}},
        {"heat-sink force on a cooler that does not exist",
         [](CQVTEBoardTestSequence& s) { EXPECT_EQ(s.SetHeatSinkForce(2, 25), 0); },
         {}},
        {"expander write",
         [](CQVTEBoardTestSequence& s) { s.WriteExpander(6, 0x23, 0xFF, 0xFA); },
         {{0, 0x71, {6}}, {6, 0x23, {0xFF, 0xFA}}, {6, 0x71, {0}}}},
        {"FPGA read of register 7",
         [](CQVTEBoardTestSequence& s) {
             uint8_t byte = 0;
             s.ReadFPGA(7, &byte);
         },
         {{0, 0x71, {5}}, {5, 0x24, {0xFF, 0x47}}, {5, 0x24, {0xFF, 0xFF}}, {5, 0x71, {0}}}},
        {"heater set point of cooler 2: expander 0x22 and DAC 0x0E",
         [](CQVTEBoardTestSequence& s) { s.SetHeaterSetPoint(1, 0x9BFF, -273); },
         {{0, 0x71, {6}},
          {6, 0x22, {0xFF, 0x9B}},
          {6, 0x71, {0}},
          {0, 0x71, {6}},
          {6, 0x0E, {0x00, 0x01}},
          {6, 0x71, {0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe.AddTest(c.what, [&c, this](CQVTEBoardTest& t) {
            fixture_->clearWrites();
            c.act(t.Sequence());
            const auto all = fixture_->writes();
            std::vector<CoolerFixture::Write> real;
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].device == 0x40) {
                    // The copy goes ahead of the same bytes to the target.
                    EXPECT_LT(i + 1, all.size());
                    if (i + 1 < all.size()) {
                        EXPECT_EQ(all[i + 1].bytes, all[i].bytes);
                    }
                    continue;
                }
                real.push_back(all[i]);
            }
            EXPECT_EQ(all.size(), real.size() * 2);
            EXPECT_EQ(real.size(), c.expected.size());
            for (size_t i = 0; i < std::min(real.size(), c.expected.size()); ++i) {
                // A selection's own segment is the one before it.
                if (real[i].device != 0x71) {
                    EXPECT_EQ(real[i].segment, c.expected[i].segment) << i;
                }
                EXPECT_EQ(real[i].device, c.expected[i].device) << i;
                EXPECT_EQ(real[i].bytes, c.expected[i].bytes) << i;
            }
            return 1;
        });
    }
    runHere(probe);
    EXPECT_EQ(closings(events()).at(0).token, 1);
}

TEST_F(TEBoardTest, ReadChannelAveragesFiveSamplesTruncatingTowardZeroAndConverts) {
    ProbeSequence probe;
    int16_t raw = 0;
    float value = 0, untouched = 7;
    int32_t otherSource = -1;
    probe.AddTest("read", [&](CQVTEBoardTest& t) {
        auto& s = t.Sequence();
        fixture_->queueSamples({-3, -1, -1, -1, -1});
        s.ReadChannel(1, 95, &raw, &value);
        otherSource = s.ReadChannel(2, 95, nullptr, &untouched);
        return 1;
    });
    runHere(probe);
    EXPECT_EQ(raw, -1);
    EXPECT_FLOAT_EQ(value, static_cast<float>(-1 * 305.1851 / 1000000));
    EXPECT_EQ(otherSource, 0);
    EXPECT_EQ(untouched, 7);
    // Codes 0 to 15 and 0x1F plus multiples of 16.
    EXPECT_EQ(CQVTEBoardTestSequence::FixtureConversionCount(), 16u + 15u);
    // Codes of the DACs and the conversions of the two temperature tables.
    EXPECT_EQ(CQVTEBoardTestSequence::ImagerForceCode(-273), 1);
    EXPECT_EQ(CQVTEBoardTestSequence::HeatSinkForceCode(-250), 230);
    EXPECT_EQ(CQVTEBoardTestSequence::HeatSinkForceCode(25), 2966);
    float degrees = 0;
    ASSERT_TRUE(CQVTEBoardTestSequence::ConvertBoard(2, 10000, &degrees));
    EXPECT_NEAR(degrees, 10000 * 0.003072692 + 242.3 - 273.15, 1e-4);
    EXPECT_FALSE(CQVTEBoardTestSequence::ConvertFixture(16, 1, &degrees));
}

// Every conversion of the two tables, worked in double precision in the
// order multiply, divide, add, subtract, on a positive and a negative raw.
TEST_F(TEBoardTest, EveryChannelConvertsByItsOwnScale) {
    struct Case {
        std::vector<int32_t> keys;
        double mul, div, add, sub;
    };
    const Case fixture[] = {
        {{0, 3, 12, 79}, 915.527, 1000000, 0, 0},
        {{4, 5, 8, 13, 14, 15, 95, 143, 159, 175, 239, 255}, 305.1851, 1000000, 0, 0},
        {{9}, 610.3515, 1000000, 0, 0},
        {{6, 7, 31, 47, 207, 223}, 1.5283252, 1000, 0, 0},
        {{63, 127}, 2.148438, 1000, 0, 0},
        {{111}, 3.35693358, 1000, 0, 0},
        {{191}, 3.36029085, 1000, 0, 0},
        {{1, 10}, 0.02532579, 1, 0, 273.15},
        {{2, 11}, 0.02774325, 1, 0, 273.15},
    };
    const Case board[] = {
        {{0, 1, 4, 9}, 0.001091609, 1, 0, 0},   {{2, 7}, 0.003072692, 1, 242.3, 273.15},
        {{3, 8}, 0.031018559, 1, 0, 273.15},    {{5, 6}, 0.000664083, 1, 0, 0},
        {{10}, 0.004206023, 1, 0, 0},           {{11}, 0.002640996, 1, 0, 0},
        {{12}, 0.000313768, 1, 0, 0},           {{13}, 305.1851, 1000000, 0, 0},
        {{14}, 0.003823779, 1, 0, 0},           {{15}, 0.001006729, 1, 0, 0},
    };
    const auto expected = [](const Case& c, int16_t raw) {
        double v = raw * c.mul;
        v = v / c.div;
        v = v + c.add;
        v = v - c.sub;
        return static_cast<float>(v);
    };
    size_t fixtureKeys = 0;
    for (const Case& c : fixture)
        for (const int32_t key : c.keys) {
            ++fixtureKeys;
            for (const int16_t raw : {int16_t{12345}, int16_t{-321}}) {
                float value = 0;
                ASSERT_TRUE(CQVTEBoardTestSequence::ConvertFixture(key, raw, &value)) << key;
                EXPECT_EQ(value, expected(c, raw)) << "fixture " << key << " raw " << raw;
            }
        }
    EXPECT_EQ(fixtureKeys, CQVTEBoardTestSequence::FixtureConversionCount());
    for (const Case& c : board)
        for (const int32_t key : c.keys)
            for (const int16_t raw : {int16_t{12345}, int16_t{-321}}) {
                float value = 0;
                ASSERT_TRUE(CQVTEBoardTestSequence::ConvertBoard(key, raw, &value)) << key;
                EXPECT_EQ(value, expected(c, raw)) << "board " << key << " raw " << raw;
            }
    float value = 0;
    for (const int32_t missing : {16, 30, 32, 256, -1})
        EXPECT_FALSE(CQVTEBoardTestSequence::ConvertFixture(missing, 1, &value)) << missing;
}

// --- the run framework ---------------------------------------------------------------------

TEST_F(TEBoardTest, ARunStopsAtTheFirstFailureCallsAfterTestsAndClosesFailed) {
    {
        ProbeSequence empty;
        runHere(empty);
        const auto done = closings(events());
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].token, 1);
        EXPECT_EQ(done[0].text, "Passed \t DURATION={TIME(Sec):0}");
        EXPECT_EQ(empty.afterCalls, 1);
    }
    ProbeSequence probe;
    probe.AddTest("First", [](CQVTEBoardTest& t) {
        t.ReportRange("Tag", "Label", 1.5f, 1, 2);
        return 0;
    });
    probe.AddTest("Second", [](CQVTEBoardTest&) { return 1; });
    runHere(probe);
    const auto all = events();
    EXPECT_EQ(headers(all), std::vector<std::string>{"First"});
    EXPECT_TRUE(anyLine(all, " Label 1.500  \tTag={RO:1.500;LO:1.000;HI:2.000}"));
    ASSERT_EQ(closings(all).size(), 1u);
    EXPECT_EQ(closings(all)[0].token, 0);
    EXPECT_EQ(closings(all)[0].text.rfind("Failed \t DURATION={TIME(Sec):", 0), 0u);
    EXPECT_EQ(probe.afterCalls, 1);
}

// The closing line carries the run's whole seconds, from its start to the
// end of its last test, on the clock the waits pass on.
TEST_F(TEBoardTest, TheClosingLineCarriesTheRunsWholeSeconds) {
    ProbeSequence probe;
    probe.AddTest("Twelve seconds", [](CQVTEBoardTest& t) {
        return t.Sequence().Wait(12000) ? 1 : 0;
    });
    runHere(probe);
    const auto done = closings(events());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].token, 1);
    EXPECT_EQ(done[0].text, "Passed \t DURATION={TIME(Sec):12}");
}

// A board link that stops answering in the middle of a test ends the run
// failed: the closing line still comes and AfterTests still runs, although
// the safe-state writes cannot reach the board either; the sequence's end,
// whose teardown write meets the same dead link, passes quietly.
TEST_F(TEBoardTest, ALinkThatStopsAnsweringStillClosesTheRunFailed) {
    ProbeSequence probe;
    probe.AddTest("Dead link", [this](CQVTEBoardTest& t) {
        const auto dead = [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; };
        fixture_->board().on(0xB3, 1, dead);
        fixture_->board().on(0xB3, 2, dead);
        t.Sequence().WriteFPGA(2, 1);
        return 1;
    });
    probe.AddTest("Never", [](CQVTEBoardTest&) { return 1; });
    runHere(probe);
    const auto all = events();
    EXPECT_EQ(headers(all), std::vector<std::string>{"Dead link"});
    const auto done = closings(all);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].token, 0);
    EXPECT_EQ(done[0].text.rfind("Failed \t DURATION={TIME(Sec):", 0), 0u) << done[0].text;
    EXPECT_EQ(probe.afterCalls, 1);
}

// Each formatter's display line (label first) and tagged line (tag first),
// joined by two spaces and a tab; bytes are masked to 8 bits. The run's
// event record names the board and the test it started with.
TEST_F(TEBoardTest, EachMeasurementFormatterPutsItsLabelAndTagLinesInOneStatusLine) {
    struct Case {
        std::function<void(CQVTEBoardTest&)> report;
        const char* line;
    };
    const std::vector<Case> cases = {
        {[](CQVTEBoardTest& t) { t.ReportRange("tg", "lb", 1.25f, -1, 2); },
         " lb 1.250  \ttg={RO:1.250;LO:-1.000;HI:2.000}"},
        {[](CQVTEBoardTest& t) { t.ReportLow("tg", "lb", 3, 2.5f); },
         " lb 3.000  \ttg={RO:3.000;LO:2.500}"},
        {[](CQVTEBoardTest& t) { t.ReportHigh("tg", "lb", 3, 4.5f); },
         " lb 3.000  \ttg={RO:3.000;HI:4.500}"},
        {[](CQVTEBoardTest& t) { t.ReportTarget("tg", "lb", -20.3f, -19.5f, -21, -19); },
         " lb@-20.3: -19.500  \ttg={Target Temp:-20.3;RO:-19.500;LO:-21.000;HI:-19.000}"},
        {[](CQVTEBoardTest& t) { t.ReportExpected("tg", "lb", 0x1AB, 0x0C); },
         " lb Read 0xab Expecting 0xc  \ttg={ReadVal:0xab;ExpectedVal:0xc}"},
        {[](CQVTEBoardTest& t) { t.ReportMasked("tg", "lb", 0xF3, 0x30F, 0x103); },
         " lb Read 0xf3 Mask 0xf Expecting 0x3  \ttg={ReadVal:0xf3;Mask:0xf;ExpVal:0x3}"},
        {[](CQVTEBoardTest& t) { t.ReportSetInt("tg", "lb", 26); }, "lb: 26  \ttg={SET_VAL:0x1a}"},
        {[](CQVTEBoardTest& t) { t.ReportSetFloat("tg", "lb", -0.5f); },
         "lb: -0.500  \ttg={SET_VAL:-0.500}"},
        {[](CQVTEBoardTest& t) { t.ReportReadInt("tg", "lb", 0x2C4); },
         " lb Read 0xc4   \ttg={ReadVal:0xc4}"},
        {[](CQVTEBoardTest& t) { t.ReportReadFloat("tg", "lb", 7.0626f); },
         " lb Read 7.063   \ttg={ReadVal:7.063}"},
    };
    ProbeSequence probe;
    probe.AddTest("Formats", [&cases](CQVTEBoardTest& t) {
        for (const Case& c : cases) c.report(t);
        return 1;
    });
    int32_t boardToken = 0, testToken = 0;
    std::string boardText, testText;
    onEvent([&](const Event&) {
        const auto& record = ctrlr().EventRecord();
        boardToken = record.GetBoardToken();
        testToken = record.GetTestToken();
        boardText = kestrola::os::utf16ToUtf8(record.GetBoardDescription());
        testText = kestrola::os::utf16ToUtf8(record.GetTestDescription());
    });
    runHere(probe, 3);
    onEvent(nullptr);
    const auto all = events();
    ASSERT_EQ(all.size(), cases.size() + 2);
    EXPECT_EQ(all.front().text, "\t<Formats>");
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(all[i + 1].text, cases[i].line) << i;
        EXPECT_EQ(all[i + 1].token, 0) << i;
    }
    EXPECT_EQ(boardToken, 5);
    EXPECT_EQ(testToken, 3);
    EXPECT_EQ(boardText, "TE Cooler/Shutter Control Board (QV ASSY# 580417)");
    EXPECT_EQ(testText, "Cooler 2");
}

TEST_F(TEBoardTest, TheLM75BytesAreANineBitValueInHalfDegrees) {
    struct Case {
        uint8_t first, second;
        float degrees;
    };
    for (const Case& c : {Case{0xFF, 0x80, -0.5f}, Case{0x19, 0x00, 25.0f},
                          Case{0x19, 0x80, 25.5f}, Case{0xE7, 0x00, -25.0f}})
        EXPECT_FLOAT_EQ(QVTELM75Temperature(c.first, c.second), c.degrees);
    EXPECT_EQ(QVTEPowerUpVoltageTable(true).size(), 17u);
    EXPECT_EQ(QVTEPowerUpVoltageTable(false).size(), 18u);
}

// --- the six sequences on the emulated board ------------------------------------------------

TEST_F(TEBoardTest, AHealthyBoardPassesAllSixTests) {
    const auto all = runTests({1, 2, 3, 4, 5, 6});
    const auto done = closings(all);
    ASSERT_EQ(done.size(), 6u);
    for (const auto& e : done) {
        EXPECT_EQ(e.token, 1) << e.text;
        EXPECT_EQ(e.text.rfind("Passed \t DURATION={TIME(Sec):", 0), 0u) << e.text;
    }
    const auto names = headers(all);
    // Power-up 3, cooler 1 32, cooler 2 23, LEDs 5, shutter 3, LM75 1.
    EXPECT_EQ(names.size(), 3u + 32 + 23 + 5 + 3 + 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Basic"), 2);
    // In the order of the starts.
    size_t cooler1 = 0, cooler2 = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].text.find("vpelt_te_Cooler1_2Stage") != std::string::npos && !cooler1) cooler1 = i;
        if (all[i].text.find("vpelt_te_Cooler2_2Stage") != std::string::npos && !cooler2) cooler2 = i;
    }
    EXPECT_LT(cooler1, cooler2);
    EXPECT_EQ(names.front(), "FPGA I2C");
    EXPECT_EQ(names.back(), "Temperature RO");
    EXPECT_EQ(countLines(all, "FPGA_OUTPUT_P2={ReadVal:"), 32u);
    EXPECT_TRUE(anyLine(all, "FPGA_OUTPUT_P2={ReadVal:0x4;ExpectedVal:0x4}"));
    // The skipped 52 V row: 17 rows in the voltage table.
    EXPECT_EQ(countLines(all, "TestFixture Plus 5 Digital (V)={RO:"), 1u);
    EXPECT_FALSE(anyLine(all, "52 Volt Supply Output"));
    EXPECT_TRUE(anyLine(all, "vpelt_te_Cooler1_4Stage (V)={RO:8.4"));
    EXPECT_TRUE(anyLine(all, "LO:7.640;HI:9.340}"));
    EXPECT_TRUE(anyLine(all, "Average Temperature (C)={RO:25.000;LO:18.000;HI:33.000}"));
    // Each run ended with the mode lines cleared.
    EXPECT_EQ(fixture_->fpgaRegister(4), 0);
}

TEST_F(TEBoardTest, WithTheShutterSupplyMeasuredAndNoResistorsTheTablesAndWindowsChange) {
    setVariable(ctrlr().SkipShutterSupplyVariable(), Variant(false));
    setVariable(ctrlr().R5Variable(), Variant(0.0f));
    setVariable(ctrlr().R6Variable(), Variant(0.0));  // a double counts by its value too
    fixture_->setResistors(0, 0);
    auto all = runTests({1, 5});
    for (const auto& e : closings(all)) EXPECT_EQ(e.token, 1) << e.text;
    EXPECT_TRUE(anyLine(all, "TE Board 52 Volt Supply Output (V)={RO:"));
    EXPECT_EQ(countLines(all, "SHUT_CHRG_RO={RO:"), 3u);

    all = runTests({2});
    EXPECT_EQ(closings(all).at(0).token, 1);
    EXPECT_TRUE(anyLine(all, "vpelt_te_Cooler1_4Stage (V)={RO:23.6"));
    EXPECT_TRUE(anyLine(all, "LO:22.953;HI:24.653}"));

    // Without the 52 V supply the power-up test stops at that row.
    fixture_->setBoardVolts(10, 0.0);
    all = runTests({1});
    EXPECT_EQ(closings(all).at(0).token, 0);
    EXPECT_TRUE(anyLine(all, "TE Board 52 Volt Supply Output (V)={RO:0.000"));
    EXPECT_FALSE(anyLine(all, "COOLER1_FAN_PLUS"));
}

// Only a true skip variable leaves the shutter supply out: one that is no
// boolean measures it, in the power-up voltages and the shutter tests.
TEST_F(TEBoardTest, ASkipVariableThatIsNoBooleanMeasuresTheShutterSupply) {
    setVariable(ctrlr().SkipShutterSupplyVariable(), Variant(u"not a flag"));
    const auto all = runTests({1, 5});
    for (const auto& e : closings(all)) EXPECT_EQ(e.token, 1) << e.text;
    EXPECT_TRUE(anyLine(all, "TE Board 52 Volt Supply Output (V)={RO:"));
    EXPECT_EQ(countLines(all, "SHUT_CHRG_RO={RO:"), 3u);
}

TEST_F(TEBoardTest, FaultsFailTheTestThatLooksForThem) {
    struct Case {
        const char* what;
        std::function<void(CoolerFixture&)> inject;
        int32_t test;
        const char* lastHeader;
    };
    const std::vector<Case> cases = {
        {"Peltier gain halved", [](CoolerFixture& f) { f.setPeltierGain(0.5); }, 2,
         "Peltier:2 Stage:Nominal Temperature"},
        {"dead red LED of cooler 1", [](CoolerFixture& f) { f.setDeadLed(5); }, 4,
         "Cooler 1:2 Stage"},
        {"silent LM75", [](CoolerFixture& f) { f.setLM75Silent(true); }, 6, "Temperature RO"},
        // The wake-up read, then the second of the five readings unanswered.
        {"LM75 silent for one reading", [](CoolerFixture& f) { f.setLM75SilentRead(3); }, 6,
         "Temperature RO"},
        {"hot LM75", [](CoolerFixture& f) { f.setLM75(0x23, 0x00); }, 6, "Temperature RO"},
        {"no 25 V on the board", [](CoolerFixture& f) { f.setBoardVolts(14, 12.0); }, 1,
         "Voltages Test"},
        {"shutter peak detector dead",
         [](CoolerFixture& f) { f.setFixtureVolts(111, 0.0); }, 5, "Single Shutter:Voltage On"},
    };
    uint16_t product = 0x300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board and controller for each fault.
        ++product;
        controller_->SetDiagnosticEventSink(nullptr);
        ctrlr().JoinRuns();
        controller_.reset();
        fixture_ = std::make_unique<CoolerFixture>(usb_, product);
        auto& ctl = connect<CQVTEBoardTestCtrlr>(product);
        ctl.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            std::lock_guard hold(lock_);
            events_.push_back({event == QVDiagnosticEvent::TestComplete, info.GetStatusToken(),
                               kestrola::os::utf16ToUtf8(info.GetStatusText())});
            changed_.notify_all();
        });
        c.inject(*fixture_);
        const auto all = runTests({c.test});
        ASSERT_EQ(closings(all).size(), 1u);
        EXPECT_EQ(closings(all)[0].token, 0);
        ASSERT_FALSE(headers(all).empty());
        EXPECT_EQ(headers(all).back(), c.lastHeader);
    }
}

// The LED tests of a cooler stage release its expander also after a failed
// row: the release is the last line before the closing one. The run's
// AfterTests releases only cooler 1's expander, so cooler 2's is the test's own.
TEST_F(TEBoardTest, AFailedLedStageStillReleasesItsExpander) {
    struct Case {
        int deadLed;
        const char* at;  // the header at which the LED dies ("" from the start)
        const char* lastHeader;
        const char* failed;
        const char* released;
        uint16_t expander;
    };
    const Case cases[] = {
        {5, "\t<Cooler 1:4 Stage>", "Cooler 1:4 Stage", "TE_RED_LED_COOLER1_NOT={RO:0.000",
         "COOLER1 IO Exp={SET_VAL:0xffff}", 0x22},
        {14, "", "Cooler 2:2 Stage", "TE_RED_LED_COOLER2_NOT={RO:0.000",
         "COOLER2 IO Exp={SET_VAL:0xffff}", 0x23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastHeader);
        if (*c.at == '\0') fixture_->setDeadLed(c.deadLed);
        onEvent([this, c](const Event& e) {
            if (e.text == c.at) fixture_->setDeadLed(c.deadLed);
        });
        const auto all = runTests({4});
        onEvent(nullptr);
        fixture_->setDeadLed(-1);
        ASSERT_GE(all.size(), 3u);
        ASSERT_EQ(closings(all).size(), 1u);
        EXPECT_EQ(closings(all)[0].token, 0);
        EXPECT_EQ(headers(all).back(), c.lastHeader);
        const Event& last = all[all.size() - 2];
        EXPECT_NE(last.text.find(c.released), std::string::npos) << last.text;
        EXPECT_NE(all[all.size() - 3].text.find(c.failed), std::string::npos)
            << all[all.size() - 3].text;
        EXPECT_EQ(fixture_->expander(c.expander), std::make_pair(uint8_t{0xFF}, uint8_t{0xFF}));
    }
}

// With the shutter supply tests skipped, the peak-reset test makes its four
// register writes, holds 2 s and passes without a measurement.
TEST_F(TEBoardTest, ASkippedShutterSupplyPassesThePeakResetTestUnmeasured) {
    setVariable(ctrlr().SkipShutterSupplyVariable(), Variant(true));
    std::chrono::steady_clock::time_point written{}, closed{};
    onEvent([&](const Event& e) {
        if (e.text.find("FPGA OUTPUT Port 1={SET_VAL:0xc0}") != std::string::npos)
            written = kestrola::os::currentClock().now();
        if (e.complete) closed = kestrola::os::currentClock().now();
    });
    const auto all = runTests({5});
    onEvent(nullptr);
    ASSERT_EQ(closings(all).size(), 1u);
    EXPECT_EQ(closings(all)[0].token, 1);
    EXPECT_EQ(headers(all).back(), "Multiple Shutter:Peak Voltage Reset Enabled");
    EXPECT_EQ(countLines(all, "SHUTTER_POWER_RO"), 0u);
    EXPECT_EQ(countLines(all, "SHUT_CHRG_RO"), 0u);
    for (const char* line : {"FPGA OUTPUT Port 2={SET_VAL:0x9}", "FPGA OUTPUT Port 0={SET_VAL:0x10}",
                             "FPGA_SHUTTER_CFG={SET_VAL:0x80}"})
        EXPECT_TRUE(anyLine(all, line)) << line;
    // The peak-reset test's lines come after the header: its last write, then the close.
    const auto& tail = all[all.size() - 2];
    EXPECT_NE(tail.text.find("FPGA OUTPUT Port 1={SET_VAL:0xc0}"), std::string::npos) << tail.text;
    ASSERT_NE(written, std::chrono::steady_clock::time_point{});
    EXPECT_GE(closed - written, std::chrono::seconds(2));
    EXPECT_EQ(fixture_->fpgaRegister(19), 0);
}

// A data line of the FPGA's output port 2 stuck low: the walking bit
// fails at its first value on that line, reported with the byte read, and
// the power-up sequence stops there with the port cleared after.
TEST_F(TEBoardTest, AStuckFpgaDataLineEndsThePowerUpTestAtItsWalkingBit) {
    fixture_->setFpgaBitsStuckLow(4, 0x08);
    const auto all = runTests({1});
    ASSERT_EQ(closings(all).size(), 1u);
    EXPECT_EQ(closings(all)[0].token, 0);
    EXPECT_EQ(headers(all), (std::vector<std::string>{"FPGA I2C"}));
    // i = 1, 2 pass (2, 4); i = 3 reads 0 for 8.
    EXPECT_EQ(countLines(all, "FPGA_OUTPUT_P2={ReadVal:"), 3u);
    EXPECT_TRUE(anyLine(all, "FPGA_OUTPUT_P2={ReadVal:0x0;ExpectedVal:0x8}"));
    EXPECT_FALSE(anyLine(all, "COOLER1 IO Exp"));
    EXPECT_EQ(fixture_->fpgaRegister(4), 0);
}

TEST_F(TEBoardTest, AColdThresholdOutOfItsWindowStopsCooler1AndCooler2StillPasses) {
    CoolerFixture::Thresholds late;
    late.coldClear = 20;
    fixture_->setThresholds(0, late);
    auto all = runTests({2});
    const auto names = headers(all);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "Peltier:2 Stage:Fault Detection:From Too Cold to OK");
    EXPECT_EQ(names.size(), 7u);
    // The search ended at its end value (not a step past it), which the
    // strict window refuses.
    EXPECT_TRUE(anyLine(all, "C1_2S_T_HS_COLD_To_OK (C)={RO:18.000;"));
    EXPECT_EQ(closings(all).at(0).token, 0);
    EXPECT_EQ(closings(all).at(0).text.rfind("Failed", 0), 0u);
    EXPECT_EQ(fixture_->expander(0x22), std::make_pair(uint8_t{0xFF}, uint8_t{0xFF}));
    EXPECT_EQ(fixture_->fpgaRegister(2), 0);
    EXPECT_EQ(fixture_->fpgaRegister(4), 0);

    all = runTests({3});
    EXPECT_EQ(closings(all).at(0).token, 1) << closings(all).at(0).text;
}

// Thresholds of the board's heat-sink comparators out of their windows:
// each search stores where the status bits changed (the force DAC's step
// above the threshold), or its bound when they never do (20 degrees below
// the start of the search down to too cold), and the test that judges it
// fails there, on either cooler.
TEST_F(TEBoardTest, HeatSinkThresholdsOutOfTheirWindowsFailTheirOwnTest) {
    using Thresholds = CoolerFixture::Thresholds;
    struct Case {
        const char* what;
        int cooler;
        Thresholds thresholds;
        const char* line;        // the stored threshold or hysteresis in the report
        const char* lastHeader;  // the failing test
    };
    Thresholds noCold, hotLate, hotNarrow, hotEarly, fourStageWide;
    noCold.coldSet = -10.25;  // too cold only at the fault test's force
    noCold.coldClear = 10;
    hotLate.hotSet = 62;
    hotNarrow.hotClear = 49;
    hotEarly.hotSet = 41;  // inside cooler 1's window, not cooler 2's
    hotEarly.hotClear = 35;
    fourStageWide.hotSet4 = 70;
    const Case cases[] = {
        {"too cold never seen again: the search stops at its bound 20 degrees down", 0, noCold,
         "C1_2S_T_HS_OK_To_COLD (C)={ReadVal:-9.800}", "Peltier:2 Stage:Fault Detection:From OK to Too Cold"},
        {"too hot past the window", 0, hotLate, "C1_2S_T_HS_OK_To_HOT (C)={RO:62.200;LO:39.000;HI:61.000}",
         "Peltier:2 Stage:Fault Detection:From OK to Too Hot"},
        {"too hot with a narrow hysteresis", 0, hotNarrow, "Hysteresis (C)={RO:1.200;LO:3.000;HI:12.000}",
         "Peltier:2 Stage:Fault Detection:From Too Hot to OK"},
        {"four stages with a wide hysteresis", 0, fourStageWide, "Hysteresis (C)={RO:18.200;LO:5.000;HI:15.000}",
         "Peltier:4 Stage:Fault Detection:From Too Hot to OK"},
        {"cooler 2 too hot early", 1, hotEarly, "C2_2S_T_HS_OK_To_HOT (C)={RO:41.200;LO:42.000;HI:61.000}",
         "Peltier:2 Stage:Fault Detection:From OK to Too Hot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture_->setThresholds(c.cooler, c.thresholds);
        const auto all = runTests({c.cooler + 2});
        fixture_->setThresholds(c.cooler, Thresholds{});
        ASSERT_EQ(closings(all).size(), 1u);
        EXPECT_EQ(closings(all)[0].token, 0) << closings(all)[0].text;
        EXPECT_TRUE(anyLine(all, c.line)) << c.line;
        ASSERT_FALSE(headers(all).empty());
        EXPECT_EQ(headers(all).back(), c.lastHeader);
    }
    // The board back to its own thresholds passes again.
    EXPECT_EQ(closings(runTests({2})).at(0).token, 1);
}

// A drive that does not shut down on over-current fails the over-current
// test, which still clears its output register and its expander itself,
// before the run's AfterTests touches anything (the force DACs).
TEST_F(TEBoardTest, AnOverCurrentTestThatFailsStillPutsItsDriveBack) {
    struct Case {
        int cooler;
        int peltierChannel;
        uint8_t outReg;
        uint16_t expander;
        const char* line;
    };
    const Case cases[] = {{0, 0, 2, 0x22, "V_COOLER1 (V)={RO:5.000;HI:0.300}"},
                          {1, 9, 3, 0x23, "V_COOLER2 (V)={RO:5.000;HI:0.300}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cooler + 1);
        onEvent([this, c](const Event& e) {
            if (e.text == "\t<Peltier:2 Stage:Fault Detection:Over-Current Shutdown>") {
                fixture_->setFixtureVolts(c.peltierChannel, 5.0);
                fixture_->clearWrites();
            }
        });
        const auto all = runTests({c.cooler + 2});
        onEvent(nullptr);
        fixture_->removeFixtureVolts(c.peltierChannel);
        ASSERT_EQ(closings(all).size(), 1u);
        EXPECT_EQ(closings(all)[0].token, 0);
        EXPECT_EQ(headers(all).back(), "Peltier:2 Stage:Fault Detection:Over-Current Shutdown");
        EXPECT_TRUE(anyLine(all, c.line)) << c.line;
        // The writes after the shutdown's 35: the last FPGA frame before the
        // first write to the cooler's expander clears the output register, and
        // no force DAC was written in between.
        std::vector<CoolerFixture::Write> real;
        for (const auto& w : fixture_->writes())
            if (w.device != 0x40 && w.device != 0x71 &&
                !(w.device == 0x24 && w.bytes == std::vector<uint8_t>{0xFF, 0xFF}))
                real.push_back(w);
        const std::vector<uint8_t> shutdown{35, static_cast<uint8_t>(c.outReg | 0x80)};
        size_t i = 0;
        while (i < real.size() && !(real[i].device == 0x24 && real[i].bytes == shutdown)) ++i;
        ASSERT_LT(i, real.size()) << "no shutdown write";
        std::vector<uint8_t> lastFpga;
        bool forced = false;
        for (++i; i < real.size() && real[i].device != c.expander; ++i) {
            if (real[i].device == 0x24) lastFpga = real[i].bytes;
            if (real[i].device >= 0x0C && real[i].device <= 0x0F) forced = true;
        }
        ASSERT_LT(i, real.size()) << "the expander was never written";
        EXPECT_EQ(real[i].bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
        EXPECT_EQ(lastFpga, (std::vector<uint8_t>{0x00, static_cast<uint8_t>(c.outReg | 0x80)}));
        EXPECT_FALSE(forced);
        expectSafeState();
    }
}

// A too-cold fault that has already cleared at the first step of the search
// up: the search stores its start, which the strict window refuses. Cooler 1
// fails there; on cooler 2 a start inside -11 to 19 is judged by the status
// input alone, which shows the fault cleared, and the run goes on.
TEST_F(TEBoardTest, AColdFaultClearedAtTheFirstStepIsJudgedByEachCoolersRule) {
    struct Case {
        int cooler;
        const char* line;
        const char* lastHeader;
    };
    const Case cases[] = {
        {0, "C1_2S_T_HS_COLD_To_OK (C)={RO:-11.000;LO:-11.000;HI:18.000}",
         "Peltier:2 Stage:Fault Detection:From Too Cold to OK"},
        {1, "C2_2S_T_HS_COLD_To_OK (C)={RO:-5.000;LO:-5.000;HI:25.000}",
         "Peltier:2 Stage:Fault Detection:From OK to Too Cold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cooler + 1);
        CoolerFixture::Thresholds early;
        early.coldSet = -30;
        early.coldClear = -20;
        onEvent([this, c, early](const Event& e) {
            if (e.text == "\t<Peltier:2 Stage:Fault Detection:From Too Cold to OK>")
                fixture_->setThresholds(c.cooler, early);
        });
        const auto all = runTests({c.cooler + 2});
        onEvent(nullptr);
        fixture_->setThresholds(c.cooler, CoolerFixture::Thresholds{});
        ASSERT_EQ(closings(all).size(), 1u);
        EXPECT_EQ(closings(all)[0].token, 0);
        EXPECT_TRUE(anyLine(all, c.line)) << c.line;
        EXPECT_EQ(headers(all).back(), c.lastHeader);
        // Cooler 2's status input looked at for the fault cleared (bit 0 low).
        bool inputCleared = false;
        for (const auto& e : all) {
            const size_t at = e.text.find("FPGA INPUT Port 1={ReadVal:0x");
            if (at == std::string::npos || e.text.find(";Mask:0x1;ExpVal:0x0}", at) == std::string::npos)
                continue;
            inputCleared = (std::stoi(e.text.substr(at + 29), nullptr, 16) & 1) == 0;
        }
        EXPECT_EQ(inputCleared, c.cooler == 1);
    }
}

// The LN tests take their set from the "Board Revison" variable: below 3
// set A (-166 C, window -158 to -147), from 3 set B (-177 C, -168 to
// -156.5). A variable that does not match the board fails the search.
TEST_F(TEBoardTest, TheBoardRevisionVariableChoosesTheLnSet) {
    struct Case {
        int board, variable;
        const char* force;
        const char* window;
        int32_t token;
    };
    const Case cases[] = {
        {2, 2, "Force DAC Imager Temperature (C)={SET_VAL:-166.000}", "LO:-158.000;HI:-147.000", 1},
        {3, 3, "Force DAC Imager Temperature (C)={SET_VAL:-177.000}", "LO:-168.000;HI:-156.500", 1},
        {2, 3, "Force DAC Imager Temperature (C)={SET_VAL:-177.000}", "LO:-168.000;HI:-156.500", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "board " << c.board << ", variable " << c.variable);
        fixture_->setBoardRevision(c.board);
        setVariable(ctrlr().RevisionVariable(), Variant(int32_t{c.variable}));
        const auto all = runTests({2});
        ASSERT_EQ(closings(all).size(), 1u);
        EXPECT_EQ(closings(all)[0].token, c.token) << closings(all)[0].text;
        EXPECT_TRUE(anyLine(all, c.force));
        EXPECT_EQ(countLines(all, "Force DAC Imager Temperature (C)={SET_VAL:-1"), 1u);
        EXPECT_TRUE(anyLine(all, std::string("Cool1_LN_T_IM_Cold_To_OK (C)={RO:")));
        EXPECT_TRUE(anyLine(all, std::string(c.window)));
        if (c.token == 0) {
            EXPECT_EQ(headers(all).back(), "LN:Thresholds:Cold Fault to OK");
        }
    }
}

TEST_F(TEBoardTest, TwoStartsOfOneTestRunOneAfterTheOther) {
    const auto all = runTests({6, 6});
    ASSERT_EQ(closings(all).size(), 2u);
    // The second run's header follows the first run's closing line.
    size_t firstClosing = 0, secondHeader = 0, seen = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].complete && firstClosing == 0) firstClosing = i;
        if (!all[i].complete && all[i].text == "\t<Temperature RO>" && ++seen == 2)
            secondHeader = i;
    }
    EXPECT_GT(secondHeader, firstClosing);
    for (const auto& e : closings(all)) EXPECT_EQ(e.token, 1);
}

// A start made while a run holds its test begins only once that run has
// closed and its AfterTests has cleared the board.
TEST_F(TEBoardTest, AStartDuringARunBeginsAfterTheRunsAfterTests) {
    class MarkedSequence final : public CQVTEBoardTestSequence {
    public:
        MarkedSequence() : CQVTEBoardTestSequence("Marked") {}
        void AfterTests() override { Controller()->ReportTestStatus("after", 0); }
    };
    MarkedSequence sequence;
    std::promise<void> secondStarted;
    std::shared_future<void> started = secondStarted.get_future().share();
    sequence.AddTest("Held", [started](CQVTEBoardTest&) {
        started.wait();
        return 1;
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ctrlr().InitializeDiagnostics(&ok);
    EXPECT_EQ(sequence.Start(5, 1, &ctrlr()), 1);
    EXPECT_EQ(sequence.Start(5, 1, &ctrlr()), 1);
    secondStarted.set_value();
    ctrlr().JoinRuns();
    std::vector<std::string> texts;
    for (const auto& e : events()) texts.push_back(e.text);
    const std::string passed = "Passed \t DURATION={TIME(Sec):0}";
    EXPECT_EQ(texts, (std::vector<std::string>{"\t<Held>", passed, "after", "\t<Held>", passed,
                                               "after"}));
}

TEST_F(TEBoardTest, AStartOnAnotherControllerWaitsAndDoesNotTakeOverTheRunInProgress) {
    // A second controller on the same board link, measuring the shutter
    // supply where the first skips it.
    qvstream stream;
    stream.SetCommInterface(port_.get());
    CQVTEBoardTestCtrlr second(stream);
    std::vector<Event> secondEvents;
    std::mutex secondLock;
    second.SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        std::lock_guard hold(secondLock);
        secondEvents.push_back({event == QVDiagnosticEvent::TestComplete, info.GetStatusToken(),
                                kestrola::os::utf16ToUtf8(info.GetStatusText())});
    });
    EXPECT_EQ(second.SetVariable(second.SkipShutterSupplyVariable(), Variant(false)), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    second.InitializeDiagnostics(&ok);
    {
        std::lock_guard hold(lock_);
        events_.clear();
    }
    // Both start the same (process-wide) sequence, one right after the other.
    EXPECT_EQ(ctrlr().RunTest(5, 1), S_OK);
    EXPECT_EQ(second.RunTest(5, 1), S_OK);
    ctrlr().JoinRuns();
    second.JoinRuns();
    second.SetDiagnosticEventSink(nullptr);
    const auto first = events();
    // Each run used its own controller's variables and reported to its own client.
    EXPECT_EQ(countLines(first, "={RO:"), 17u);
    EXPECT_FALSE(anyLine(first, "52 Volt"));
    EXPECT_EQ(countLines(secondEvents, "={RO:"), 18u);
    EXPECT_TRUE(anyLine(secondEvents, "52 Volt"));
    ASSERT_EQ(closings(first).size(), 1u);
    ASSERT_EQ(closings(secondEvents).size(), 1u);
    EXPECT_EQ(closings(first)[0].token, 1);
    EXPECT_EQ(closings(secondEvents)[0].token, 1);
}

// A heater that never switches off: the heater-off wait gives up after 120
// whole seconds, fails, and still holds the heater 10 s before the run ends.
TEST_F(TEBoardTest, AHeaterThatNeverSwitchesOffFailsAfterTheTimedWaitAndItsPause) {
    fixture_->setHeaterStuckOn(0, true);
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> stamped;
    onEvent([&stamped](const Event& e) {
        stamped.emplace_back(e.text, kestrola::os::currentClock().now());
    });
    const auto all = runTests({2});
    onEvent(nullptr);
    ASSERT_EQ(closings(all).size(), 1u);
    EXPECT_EQ(closings(all)[0].token, 0);
    EXPECT_EQ(headers(all).back(), "Imager:Temperature Fault:Heater Off Voltage");
    EXPECT_TRUE(anyLine(all, "Duration (Sec)={RO:120.000;HI:120.000}"));
    std::chrono::steady_clock::time_point reported{}, closed{};
    for (const auto& [text, at] : stamped) {
        if (text.find("Duration (Sec)={RO:") != std::string::npos) reported = at;
        if (text.rfind("Failed", 0) == 0) closed = at;
    }
    ASSERT_NE(reported, std::chrono::steady_clock::time_point{});
    EXPECT_GE(closed - reported, std::chrono::seconds(10));
    expectSafeState();
}

// --- the imager heater loop -----------------------------------------------------------------

// A healthy board's imager tests, per cooler: the thresholds the fixture's
// comparators give with each cooler's windows, the heater-on delay measured
// by the Full On test and judged by the last one, and the 10 s the heater-off
// test holds after its report when it passed.
TEST_F(TEBoardTest, TheImagerTestsJudgeTheFixturesThresholdsAndDelaysInEachCoolersWindows) {
    struct Case {
        int test;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {2,
         {"FPGA OUTPUT Port 2={SET_VAL:0xa}", "Cool1_2Stage_T_IM_Cold_To_OK (C)={RO:-37.750;",
          "Hysteresis (C)={RO:3.200;LO:0.800;HI:5.000}",
          "Cool1_2Stage_T_IM_OK_To_TooHot (C)={RO:53.200;LO:48.000;HI:58.000}",
          "Hysteresis (C)={RO:5.200;LO:2.000;HI:9.500}",
          "Cool1_4Stage_T_IM_Cold_To_OK (C)={RO:-78.750;LO:-85.000;HI:-74.000}",
          "Hysteresis (C)={RO:2.240;LO:0.050;HI:5.000}",
          "Cool1_LN_T_IM_Cold_To_OK (C)={RO:-161.750;",
          "Hysteresis (C)={RO:3.200;LO:1.000;HI:6.000}"}},
        {3,
         {"FPGA OUTPUT Port 2={SET_VAL:0xfff9}", "Cool2_2Stage_T_IM_Cold_To_OK (C)={RO:-37.750;",
          "Hysteresis (C)={RO:3.200;LO:1.000;HI:5.000}",
          "Cool2_2Stage_T_IM_OK_To_TooHot (C)={RO:53.200;", "FPGA OUTPUT Port 1={SET_VAL:0x8}",
          "COOLER2 IO Exp={ReadVal:0xfd;Mask:0x3;ExpVal:0x1}",
          "Cool2_LN_T_IM_Cold_To_OK (C)={RO:-161.750;",
          "COOLER2 IO Exp={ReadVal:0xfe;Mask:0x3;ExpVal:0x2}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> stamped;
        onEvent([&stamped](const Event& e) {
            stamped.emplace_back(e.text, kestrola::os::currentClock().now());
        });
        const auto all = runTests({c.test});
        onEvent(nullptr);
        ASSERT_EQ(closings(all).size(), 1u);
        EXPECT_EQ(closings(all)[0].token, 1);
        for (const auto& line : c.lines) EXPECT_TRUE(anyLine(all, line)) << line;
        EXPECT_EQ(headers(all).back(), "Imager:Temperature Loop Delay:Resistor Full Off to On");
        // The fixture's loop follows in 6 s to on and 25 s to off; counted
        // in whole seconds of the clock. The delay measured is the one judged.
        const std::string delay =
            c.test == 2 ? "c1_heater_on_delay (Sec)" : "c2_heater_on_delay (Sec)";
        const double measured = reading(all, delay + "={RO:", ";HI:120.000}");
        EXPECT_GE(measured, 6);
        EXPECT_LE(measured, 7);
        EXPECT_EQ(reading(all, delay + "={RO:", ";LO:3.500;HI:14.000}"), measured);
        const double off = reading(all, "Duration (Sec)={RO:", ";LO:16.500;HI:39.000}");
        EXPECT_GE(off, 25);
        EXPECT_LE(off, 26);
        std::chrono::steady_clock::time_point reported{}, next{};
        for (const auto& [text, at] : stamped) {
            if (text.find("Duration (Sec)={RO:") != std::string::npos &&
                text.find(";HI:120.000}") != std::string::npos)
                reported = at;
            if (text == "\t<Imager:Temperature Fault:Heater Resistor Full On>") next = at;
        }
        ASSERT_NE(reported, std::chrono::steady_clock::time_point{});
        EXPECT_GE(next - reported, std::chrono::seconds(10));
    }
}

// Faults the imager tests look for, each made when its test begins: the run
// ends failed at that test with the line that shows why. The downward
// searches give up 20 degrees below their start. Cooler 2's last test is
// decided by its expander check alone, whatever the delay.
TEST_F(TEBoardTest, ImagerLoopFaultsFailTheTestThatLooksForThem) {
    using std::chrono::seconds;
    struct Case {
        const char* what;
        int test;
        const char* header;
        std::function<void(CoolerFixture&)> fault;
        const char* line;
        int32_t token;
    };
    const Case cases[] = {
        {"heater never switches off", 2, "Imager:Temperature Loop Delay:Resistor Full On to Off",
         [](CoolerFixture& f) { f.setHeaterStuckOn(0, true); },
         "Duration (Sec)={RO:120.000;LO:16.500;HI:39.000}", 0},
        {"heater switches off late", 2, "Imager:Temperature Loop Delay:Resistor Full On to Off",
         [](CoolerFixture& f) { f.setLoopDelays(seconds(6), seconds(45)); },
         ";LO:16.500;HI:39.000}", 0},
        {"heater switches on too fast", 2, "Imager:Temperature Fault:Heater Resistor Full On",
         [](CoolerFixture& f) { f.setLoopDelays(seconds(2), seconds(25)); },
         ";LO:3.500;HI:14.000}", 0},
        {"heater switches on too slowly", 2, "Imager:Temperature Fault:Heater Resistor Full On",
         [](CoolerFixture& f) { f.setLoopDelays(seconds(16), seconds(25)); },
         ";LO:3.500;HI:14.000}", 0},
        {"cooler 2 heater switches on too fast", 3,
         "Imager:Temperature Fault:Heater Resistor Full On",
         [](CoolerFixture& f) { f.setLoopDelays(seconds(2), seconds(25)); },
         "COOLER2 IO Exp={ReadVal:0xfe;Mask:0x3;ExpVal:0x2}", 1},
        {"cold fault never returns", 2, "Imager:2 Stage:Thresholds:OK to Cold Fault",
         [](CoolerFixture& f) { f.setFixtureVolts(3, 0.3); }, "LO:0.800;HI:5.000}", 0},
        {"hot fault never clears", 2, "Imager:2 Stage:Thresholds:Hot Fault to OK",
         [](CoolerFixture& f) { f.setFixtureVolts(3, 24.0); }, "LO:2.000;HI:9.500}", 0},
        {"LN cold fault never returns", 2, "LN:Thresholds:OK to Cold Fault",
         [](CoolerFixture& f) { f.setBoardVolts(4, 0.3); }, "LO:1.000;HI:6.000}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string header = std::string("\t<") + c.header + ">";
        onEvent([this, &c, header](const Event& e) {
            if (e.text == header) c.fault(*fixture_);
        });
        const auto all = runTests({c.test});
        onEvent(nullptr);
        fixture_->setHeaterStuckOn(0, false);
        fixture_->setLoopDelays(seconds(6), seconds(25));
        fixture_->removeFixtureVolts(3);
        fixture_->removeBoardVolts(4);
        ASSERT_EQ(closings(all).size(), 1u);
        EXPECT_EQ(closings(all)[0].token, c.token) << closings(all)[0].text;
        EXPECT_TRUE(anyLine(all, c.line)) << c.line;
        if (c.token == 1) continue;
        // The delay is judged at the end; the other faults stop their own test.
        const std::string_view delayed = "Imager:Temperature Fault:Heater Resistor Full On";
        EXPECT_EQ(headers(all).back(), c.header == delayed
                                           ? "Imager:Temperature Loop Delay:Resistor Full Off to On"
                                           : c.header);
        if (std::string_view(c.line).rfind("LO:", 0) == 0) {
            // A search that gave up: its whole span below the threshold.
            EXPECT_TRUE(anyLine(all, "Hysteresis (C)={RO:20."));
        }
    }
}

// --- abort and the controller's end ----------------------------------------------------------

TEST_F(TEBoardTest, AnAbortInATimedWaitEndsTheRunInTheSafeStateAndTheNextStartRuns) {
    fixture_->setHeaterStuckOn(0, true);
    onEvent([this](const Event& e) {
        // The heater-off wait is about to begin.
        if (e.text.find("Imager Temperature (C): 0.000") != std::string::npos) ctrlr().Abort();
    });
    auto all = runTests({2});
    onEvent(nullptr);
    ASSERT_EQ(closings(all).size(), 1u);
    EXPECT_EQ(closings(all)[0].token, 0);
    EXPECT_EQ(headers(all).back(), "Imager:Temperature Fault:Heater Off Voltage");
    EXPECT_FALSE(anyLine(all, "Duration (Sec)"));
    expectSafeState();

    fixture_->setHeaterStuckOn(0, false);
    all = runTests({6});
    EXPECT_EQ(closings(all).at(0).token, 1);
}

TEST_F(TEBoardTest, DestroyingTheControllerMidRunEndsAndJoinsTheRun) {
    fixture_->setHeaterStuckOn(0, true);
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false;
    onEvent([&](const Event& e) {
        if (e.text == "\t<Imager:Temperature Fault:Heater Off Voltage>") {
            std::lock_guard hold(m);
            waiting = true;
            cv.notify_all();
        }
    });
    EXPECT_EQ(ctrlr().RunTest(5, 2), S_OK);
    {
        std::unique_lock hold(m);
        ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(60), [&] { return waiting; }));
    }
    // The destructor aborts the run and joins it; its closing line came first.
    controller_.reset();
    const auto all = events();
    ASSERT_EQ(closings(all).size(), 1u);
    EXPECT_EQ(closings(all)[0].token, 0);
    onEvent(nullptr);
}

}  // namespace
}  // namespace usb_ccd_testing
