/*
 * Checks the board test step's three jobs: turning measurements into report lines, moving bytes
 * over the I2C link, and collecting the operator's verdict. Reports leave the step as diagnostic
 * events of its controller, transfers go to a USB device that logs them, and questions go to a
 * recording prompt. Prompt and clock are installed globally as plain pointers to objects the tests
 * own, so a test that installs one takes it out again with nullptr. A step with no controller or
 * device attached is covered as well.
 */
#include <gtest/gtest.h>

#include <functional>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/diagnostics/board_test_base.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace {

// Stands in for the operator along two routes. AskOperator answers at once from a queue, as a
// modal dialog would; ShowOperatorInput just stores the callback, and the question stays open
// until the test calls it.
class RecordingPrompt final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override { return 1; }
    // Answers are used up front first. An empty queue yields kQVVerdictNone, which makes
    // PollOperatorInput ask again, so a test that polls until it gets 1 must queue a real verdict
    // or it never ends.
    int32_t AskOperator(const QVOperatorInputRequest& request) override {
        modal.push_back(request);
        const int32_t answer = answers.empty() ? kQVVerdictNone : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        return answer;
    }
    void HideOperatorInput(uint64_t) override { ++hidden; }
    std::vector<QVOperatorInputRequest> modal;
    std::vector<int32_t> answers;  // the modal dialog's buttons; none: Redo Test
    int hidden = 0;
    // A second question replaces the stored callback, so pending answers the latest one, while
    // shown keeps them all in order.
    void ShowOperatorInput(uint64_t, const QVOperatorInputRequest& request,
                           std::function<void(int32_t)> answer) override {
        shown.push_back(request);
        pending = std::move(answer);
    }
    std::vector<QVOperatorInputRequest> shown;
    std::function<void(int32_t)> pending;
};

TEST(BoardTestBaseTest, StartsClearedAndKeepsWhatItIsAttachedTo) {
    CQVBoardTestBase tests;
    EXPECT_EQ(tests.Passed() + tests.Failed(), 0);
    EXPECT_EQ(tests.Controller(), nullptr);
    EXPECT_FALSE(tests.OperatorDialog().IsShown());
    const qvstream stream;
    CQVNullController controller(stream);
    CQVEzUsbDevice usb;
    tests.Attach(&controller, &usb);
    EXPECT_EQ(tests.Controller(), &controller);
    EXPECT_EQ(tests.UsbDevice(), &usb);
    tests.CountResult(true);
    tests.CountResult(false);
    tests.CountResult(false);
    EXPECT_EQ(tests.Passed(), 1);
    EXPECT_EQ(tests.Failed(), 2);
}

TEST(BoardTestBaseTest, TheOperatorAnswersLaterThroughThePrompt) {
    RecordingPrompt prompt;
    QVSetErrorPrompt(&prompt);
    {
        // The inner block destroys the step, and the question it asked, while the prompt is still
        // installed.
        CQVBoardTestBase tests;
        tests.AskOperator(u"Motor Board", u"Limit Switch", u"Press the limit switch");
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].test, u"Limit Switch");
        EXPECT_EQ(tests.OperatorVerdict(), kQVVerdictNone);
        // Plays the operator pressing a button: the verdict reaches the step through the stored
        // callback, not through a return value.
        prompt.pending(kQVVerdictPassed);
        EXPECT_EQ(tests.OperatorVerdict(), kQVVerdictPassed);
    }
    // Must come before the local prompt goes out of scope, since the global pointer would
    // otherwise outlive it. It also sets up the headless case below.
    QVSetErrorPrompt(nullptr);
    // Headless, a question is answered "Failed" at once.
    CQVBoardTestBase tests;
    tests.AskOperator(u"Motor Board", u"Limit Switch", u"Press the limit switch");
    EXPECT_EQ(tests.OperatorVerdict(), kQVVerdictFailed);
}

// A step attached to nothing: every report answers E_POINTER and says
// nothing, every board access answers 0, leaves its outputs as they were
// and waits for nothing.
TEST(BoardTestBaseTest, WithoutControllerOrDeviceNothingIsReportedOrTransferred) {
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    {
        CQVBoardTestBase step;
        kestrola::com::Variant value;
        // Each call is wrapped with its name, so a failing row says which report it was.
        const std::vector<std::pair<const char*, std::function<HRESULT()>>> reports = {
            {"GetVariable", [&] { return step.GetVariable(0x10001, &value); }},
            {"ReportTestStatus", [&] { return step.ReportTestStatus("line", 1); }},
            {"ReportDuration", [&] { return step.ReportDuration(1, "Passed \t ", 3); }},
            {"ReportComplete", [&] { return step.ReportComplete(1, "done"); }},
            {"ReportTestResult", [&] { return step.ReportTestResult(1, 1, 3); }},
            {"ReportOperatorInput", [&] { return step.ReportOperatorInput(1); }},
            {"ReportTestLine", [&] { return step.ReportTestLine("a", "b"); }},
            {"ReportText", [&] { return step.ReportText("text"); }},
            {"ReportTaggedText", [&] { return step.ReportTaggedText("heading"); }},
            {"ReportReadout", [&] { return step.ReportReadout("R", "r", 1, 0, 2, 1); }},
            {"ReportReadHex", [&] { return step.ReportReadHex("R", "r", 7, 1); }},
        };
        for (const auto& [name, run] : reports) EXPECT_EQ(run(), E_POINTER) << name;
        // Poll answers 1, meaning finished, even with no controller, so a loop waiting on it ends.
        EXPECT_EQ(step.PollOperatorInput(), 1);
        // Recognisable non-zero values: a stray write, even of 0, would show in the checks below.
        uint8_t first = 0x5A, second = 0xA5;
        int32_t count = -7;
        const auto before = clock.now();
        // 0 is also the value of S_OK, so the return value alone does not tell that nothing was
        // transferred.
        EXPECT_EQ(step.WriteI2CBytes(0x20, 1, 2), 0);
        EXPECT_EQ(step.ReadI2CBytes(0x20, &first, &second), 0);
        // Asks for a 250 ms wait, which would show on the test clock if it were carried out.
        EXPECT_EQ(step.ReadADC(0x48, 3, &count, 250), 0);
        EXPECT_EQ(step.WriteDAC(0x0C, 0x123), 0);
        EXPECT_EQ(first, 0x5A);
        EXPECT_EQ(second, 0xA5);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(clock.now(), before) << "no device: no wait";
    }
    kestrola::os::installClockForTests(nullptr);
}

// An I2C link that logs what goes out and answers reads from a queue.
class LoggedLink final : public CQVEzUsbDevice {
public:
    struct Transfer {
        bool read;
        uint16_t address;
        std::vector<uint8_t> bytes;
    };
    // Direction 1 is a read with index 200, direction 0 a write with index 201; the value argument
    // carries the I2C address. The transfer is logged before the result is returned, so a refused
    // write still appears in the log.
    HRESULT VendorRequest(uint8_t direction, uint8_t request, uint16_t index, uint16_t value,
                          uint8_t* buffer, uint32_t length) override {
        EXPECT_EQ(request, 0xB2);
        Transfer t{direction == 1, value, {}};
        if (direction == 1) {
            for (uint32_t i = 0; i < length; ++i) {
                // One queued reply goes into each byte read; once the queue is empty the rest read
                // as 0.
                buffer[i] = replies.empty() ? 0 : replies.front();
                if (!replies.empty()) replies.erase(replies.begin());
            }
        }
        // Copied after the buffer is filled, so a read is logged with the bytes it was given and a
        // write with the bytes sent.
        t.bytes.assign(buffer, buffer + length);
        EXPECT_EQ(index, direction == 1 ? 200 : 201);
        log.push_back(t);
        return direction == 0 ? writeResult : S_OK;
    }
    std::vector<Transfer> log;
    std::vector<uint8_t> replies;
    HRESULT writeResult = S_OK;  // what the board answers to a write
};

// Joins a step to a real null controller and the logged link, with a clock that moves under the
// test's control.
class BoardTestStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::os::installClockForTests(&clock_);
        QVSetErrorPrompt(&prompt_);
        // Sorts events by kind: TestComplete texts go to completions_, all others to lines_, each
        // in order of arrival.
        controller_.SetDiagnosticEventSink(
            [this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
                const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
                (event == QVDiagnosticEvent::TestComplete ? completions_ : lines_)
                    .push_back(text);
            });
        step_.Attach(&controller_, &link_);
    }
    void TearDown() override {
        QVSetErrorPrompt(nullptr);
        kestrola::os::installClockForTests(nullptr);
    }
    // A failed ASSERT here leaves this helper but not the calling test, which runs on with the
    // variable unset.
    void setVariable(int32_t token, kestrola::com::Variant value) {
        ASSERT_EQ(controller_.SetVariable(token, value), S_OK);
    }

    // Members are destroyed in reverse order. The step is attached to the controller and the link
    // by pointer, so both are declared before it, and the stream before the controller built on
    // it.
    kestrola::os::TestClock clock_;
    RecordingPrompt prompt_;
    const qvstream stream_;
    CQVNullController controller_{stream_};
    LoggedLink link_;
    CQVBoardTestBase step_;
    std::vector<std::string> lines_, completions_;
};

TEST_F(BoardTestStepTest, ResultLinesCarryTheirKeysAndMarkAnyFlagButOneFailed) {
    struct Case {
        std::function<void(CQVBoardTestBase&)> report;
        const char* display;
        const char* result;
    };
    // The flag decides, not the numbers: 5.0 lies within 4.9 to 5.1, yet flag 2 marks the line
    // FAILED and flag 1 does not. Floats print with three decimals, target temperatures with one.
    // ReportSetValue shows 255 in decimal to the reader but as 0xff in the result.
    const Case cases[] = {
        {[](auto& s) { s.ReportReadout("V5", "+5 V", 5.0f, 4.9f, 5.1f, 2); }, " +5 V 5.000",
         "V5={RO:5.000;LO:4.900;HI:5.100;++:FAILED}"},
        {[](auto& s) { s.ReportReadout("V5", "+5 V", 5.0f, 4.9f, 5.1f, 1); }, " +5 V 5.000",
         "V5={RO:5.000;LO:4.900;HI:5.100}"},
        {[](auto& s) { s.ReportReadoutLow("R", "r", 1.5f, 1.0f, 0); }, " r 1.500",
         "R={RO:1.500;LO:1.000;++:FAILED}"},
        {[](auto& s) { s.ReportReadoutHigh("R", "r", 1.5f, 2.0f, 1); }, " r 1.500",
         "R={RO:1.500;HI:2.000}"},
        {[](auto& s) { s.ReportTemperatureReadout("T", "t", -30.0f, -29.5f, -31.0f, -29.0f, 1); },
         " t@-30.0: -29.500", "T={Target Temp:-30.0;RO:-29.500;LO:-31.000;HI:-29.000}"},
        {[](auto& s) { s.ReportReadValue("ID", "id", 0xC3, 0xC0, 0); },
         " id Read 0xc3 Expecting 0xc0", "ID={ReadVal:0xc3;ExpectedVal:0xc0;++:FAILED}"},
        {[](auto& s) { s.ReportMaskedReadValue("ID", "id", 0xC3, 0xF0, 0xC0, 1); },
         " id Read 0xc3 Mask 0xf0 Expecting 0xc0", "ID={ReadVal:0xc3;Mask:0xf0;ExpVal:0xc0}"},
        {[](auto& s) { s.ReportSetValueFloat("S", "s", 2.5f, 1); }, "s: 2.500",
         "S={SET_VAL:2.500}"},
        {[](auto& s) { s.ReportSetValue("DAC", "dac", 255, 1); }, "dac: 255", "DAC={SET_VAL:0xff}"},
        {[](auto& s) { s.ReportReadFloat("F", "f", 0.25f, 3); }, " f Read 0.250 ",
         "F={ReadVal:0.250;++:FAILED}"},
        {[](auto& s) { s.ReportReadHex("H", "h", 0x1F, 1); }, " h Read 0x1f ", "H={ReadVal:0x1f}"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the size check below proves that one report sends exactly one
        // event.
        lines_.clear();
        c.report(step_);
        EXPECT_EQ(step_.DisplayText(), c.display);
        EXPECT_EQ(step_.ResultText(), c.result);
        ASSERT_EQ(lines_.size(), 1u);
        EXPECT_EQ(lines_[0], std::string(c.display) + "  \t" + c.result);
    }
}

TEST_F(BoardTestStepTest, TheBoardLinkSendsTheConverterCommandAndTheTwelveBitWord) {
    // The high byte comes first: 0x0A then 0xBC make 0x0ABC, or 2748.
    link_.replies = {0x0A, 0xBC};
    int32_t count = -1;
    const auto before = clock_.now();
    EXPECT_EQ(step_.ReadADC(0x48, 9, &count, 40), S_OK);
    // The last argument of ReadADC is a wait in milliseconds, taken from the installed clock, so
    // the test itself does not sleep.
    EXPECT_EQ(clock_.now() - before, std::chrono::milliseconds(40));
    EXPECT_EQ(count, 0x0ABC);
    ASSERT_EQ(link_.log.size(), 2u);
    EXPECT_FALSE(link_.log[0].read);
    EXPECT_EQ(link_.log[0].address, 0x48);
    // For channel 9 the command byte is 0x91, with the channel in the upper four bits.
    EXPECT_EQ(link_.log[0].bytes, std::vector<uint8_t>{0x91});
    EXPECT_TRUE(link_.log[1].read);
    link_.log.clear();
    // Just the low twelve bits go out: 0x1ABC loses its leading 1 and is sent as 0x0A, 0xBC.
    step_.WriteDAC(0x0C, 0x1ABC);
    ASSERT_EQ(link_.log.size(), 1u);
    EXPECT_EQ(link_.log[0].bytes, (std::vector<uint8_t>{0x0A, 0xBC}));
    // Without a link nothing goes out and the outputs stay as they were.
    CQVBoardTestBase bare;
    uint8_t first = 7, second = 9;
    EXPECT_EQ(bare.ReadI2CBytes(0x20, &first, &second), 0);
    EXPECT_EQ(bare.ReadADC(0x48, 1, &count, 1000), 0);
    EXPECT_EQ(first + second, 16);
    // Still the count from the attached read above, as the bare step did not touch it.
    EXPECT_EQ(count, 0x0ABC);
    EXPECT_EQ(bare.ReportText("x"), E_POINTER);
    EXPECT_EQ(bare.ReportDuration(1, "Passed \t ", 3), E_POINTER);
}

// A converter that never got its channel command still holds the last
// conversion, of whatever channel that was: the read is a failed one and
// the count stays as it was, never another channel's value taken as good.
TEST_F(BoardTestStepTest, AChannelCommandTheBoardRefusedFailsTheConverterRead) {
    link_.writeResult = E_FAIL;
    // Replies are waiting, so a read that went ahead anyway would turn the count into 0x0ABC
    // instead of leaving -1.
    link_.replies = {0x0A, 0xBC};
    int32_t count = -1;
    EXPECT_EQ(step_.ReadADC(0x48, 3, &count, 0), E_FAIL);
    EXPECT_EQ(count, -1);
    // The refused command is the whole traffic: no read follows it.
    ASSERT_EQ(link_.log.size(), 1u);
    EXPECT_FALSE(link_.log[0].read);
}

TEST_F(BoardTestStepTest, CompletionLinesAndTheOperatorAnswerLine) {
    step_.BeginTest(5, 2);
    clock_.advance(std::chrono::milliseconds(3500));
    // Elapsed time is cut to whole seconds, so 3.5 s counts as 3.
    EXPECT_EQ(step_.ElapsedSeconds(), 3);
    step_.ReportDuration(1, "Passed \t ", step_.ElapsedSeconds());
    // The duration is the caller's argument: 4 is printed although the clock stands at 3.5 s.
    step_.ReportTestResult(0, 0, 4);
    ASSERT_EQ(completions_.size(), 2u);
    EXPECT_EQ(completions_[0], "Passed \t DURATION={TIME(Sec):3}");
    EXPECT_EQ(completions_[1], "Failed \t DURATION={TIME(Sec):4}");
    // Answer codes are 0 for failed, 1 for passed and 2 for skipped, the same codes OperatorResult
    // gives.
    for (int32_t answer : {0, 1, 2}) step_.ReportOperatorInput(answer);
    EXPECT_EQ(lines_, (std::vector<std::string>{"\tOPERATOR INPUT={VAL:OPERATOR FAILED}",
                                                 "\tOPERATOR INPUT={VAL:OPERATOR PASSED}",
                                                 "\tOPERATOR INPUT={VAL:OP Input Skipped}"}));
    step_.ReportTaggedText("Main Board SRAM Memory Test");
    EXPECT_EQ(lines_.back(), "\t<Main Board SRAM Memory Test> ");
}

TEST_F(BoardTestStepTest, BypassAnswersSkippedAtOnceAndTheModalDialogAsksAgainOnRedo) {
    setVariable(controller_.GetBypassOperatorInputToken(), kestrola::com::Variant(true));
    EXPECT_EQ(step_.PollOperatorInput(), 1);
    EXPECT_EQ(step_.OperatorResult(), 2);
    EXPECT_TRUE(prompt_.modal.empty());
    step_.ReportOperatorInput(step_.OperatorResult());
    EXPECT_EQ(lines_.back(), "\tOPERATOR INPUT={VAL:OP Input Skipped}");
    // A bypass variable of another type is neither true nor false: skipped.
    setVariable(controller_.GetBypassOperatorInputToken(), kestrola::com::Variant(int32_t(0)));
    EXPECT_EQ(step_.PollOperatorInput(), 1);
    EXPECT_EQ(step_.OperatorResult(), 2);
    EXPECT_TRUE(prompt_.modal.empty());

    setVariable(controller_.GetBypassOperatorInputToken(), kestrola::com::Variant(false));
    step_.OperatorDialog().SetBoardDescription(u"Main Processor Board");
    step_.OperatorDialog().SetTestDescription(u"Clock Test");
    step_.OperatorDialog().SetInstruction(u"Check the 10 MHz clock");
    prompt_.answers = {kQVVerdictNone, kQVVerdictPassed};  // Redo Test, then Passed
    // Redo ends the first poll without a 1, and the second poll asks again and gets Passed. That
    // makes one unfinished poll but two modal questions, the second with the same texts.
    int32_t polls = 0;
    while (step_.PollOperatorInput() != 1) ++polls;
    EXPECT_EQ(polls, 1);
    ASSERT_EQ(prompt_.modal.size(), 2u);
    EXPECT_EQ(prompt_.modal[1].instruction, u"Check the 10 MHz clock");
    EXPECT_EQ(prompt_.modal[1].board, u"Main Processor Board");
    EXPECT_EQ(step_.OperatorResult(), 1);
}

// In continuous operation the poll must not hold up the run: it shows the instruction without a
// modal question, returns 1 at once and records the answer as skipped (2).
TEST_F(BoardTestStepTest, ContinuousOperationShowsTheDialogDisabledUntilCleanup) {
    setVariable(controller_.GetBypassOperatorInputToken(), kestrola::com::Variant(false));
    setVariable(CQVBoardTestBase::kContinuousOperationToken, kestrola::com::Variant(true));
    step_.OperatorDialog().SetInstruction(u"Watch the LED");
    EXPECT_EQ(step_.PollOperatorInput(), 1);
    EXPECT_EQ(step_.OperatorInputState(), CQVBoardTestBase::kShownContinuous);
    EXPECT_EQ(step_.OperatorResult(), 2);
    ASSERT_FALSE(prompt_.shown.empty());
    EXPECT_FALSE(prompt_.shown.back().buttonsEnabled);
    EXPECT_EQ(prompt_.shown.back().instruction, u"Watch the LED");
    EXPECT_TRUE(prompt_.modal.empty());
    // Still continuous: the dialog stays up.
    EXPECT_EQ(step_.PollOperatorInput(), 1);
    EXPECT_TRUE(step_.OperatorDialog().IsShown());
    EXPECT_EQ(prompt_.hidden, 0);
    // The continuous variable is still true here, so cleanup takes precedence over it: the next
    // poll hides the dialog once and returns the state to kIdle.
    setVariable(CQVBoardTestBase::kTestCleanupToken, kestrola::com::Variant(true));
    EXPECT_EQ(step_.PollOperatorInput(), 1);
    EXPECT_FALSE(step_.OperatorDialog().IsShown());
    EXPECT_EQ(prompt_.hidden, 1);
    EXPECT_EQ(step_.OperatorInputState(), CQVBoardTestBase::kIdle);
}

}  // namespace
