#include <gtest/gtest.h>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/diagnostics/board_test_base.h"
#include "hardware/QVHardware/ezusb_board.h"

namespace {

class RecordingPrompt final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override { return 1; }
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
        CQVBoardTestBase tests;
        tests.AskOperator(u"Motor Board", u"Limit Switch", u"Press the limit switch");
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].test, u"Limit Switch");
        EXPECT_EQ(tests.OperatorVerdict(), kQVVerdictNone);
        prompt.pending(kQVVerdictPassed);
        EXPECT_EQ(tests.OperatorVerdict(), kQVVerdictPassed);
    }
    QVSetErrorPrompt(nullptr);
    // Headless, a question is answered "Failed" at once.
    CQVBoardTestBase tests;
    tests.AskOperator(u"Motor Board", u"Limit Switch", u"Press the limit switch");
    EXPECT_EQ(tests.OperatorVerdict(), kQVVerdictFailed);
}

}  // namespace
