// The line-scan fixture controller on the emulated fixture: the board list
// by board id with the head-board question, the configuration byte, the
// prepared requests and their lock, the dispatcher's refusal of a test of
// another board, the rest state and the abort, on the test clock.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/lscan_fixture_persona.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "platform/os/text.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::LScanFixturePersona;
using kestrola::hw::testing::ScriptedOperator;
using Catalogue = std::vector<std::pair<int32_t, std::vector<int32_t>>>;

// Joins the emulated fixture, the port and the controller on the fake USB bus. The event sink
// fills completions_ under lock_ and wakes changed_, on which completions() waits; operator_
// answers the questions the controller asks.
class LScanFixtureTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        // The prompt is kept outside this object as a plain pointer to a member, so TearDown has
        // to take it back before operator_ is destroyed.
        QVSetErrorPrompt(&operator_);
        fixture_ = std::make_unique<LScanFixturePersona>(usb_);
        // The fixture controls no device of its own: no detector is added.
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port_->Create(Variant(u"U:,505,")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<CQVUSBLScanFixture>(stream);
        auto& c = fixture();
        // Only completions are kept; the report lines of the tests are dropped. The lock is needed
        // because a started test may report from another thread than the one waiting.
        c.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            std::lock_guard hold(lock_);
            if (event == QVDiagnosticEvent::TestComplete) {
                completions_.emplace_back(info.GetStatusToken(),
                                          kestrola::os::utf16ToUtf8(info.GetStatusText()));
                changed_.notify_all();
            }
        });
    }
    void TearDown() override {
        // The sink captures this, and the controller is held by the base class, whose members
        // outlive the lock and the list declared here. Detaching it first keeps a late event from
        // reaching destroyed members.
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }
    // The cast holds because SetUp puts no other type into controller_.
    CQVUSBLScanFixture& fixture() { return static_cast<CQVUSBLScanFixture&>(*controller_); }
    Catalogue catalogue() {
        Catalogue out;
        auto& c = fixture();
        int32_t board = -1;
        kestrola::com::BSTR text = nullptr;
        // A token of -1 ends both enumerations, not the returned code, so a controller with no
        // board gives an empty catalogue. Each description is freed as soon as the step that
        // produced it is over.
        for (c.GetFirstBoard(&board, &text); board != -1; c.GetNextBoard(&board, &text)) {
            kestrola::com::SysFreeString(text);
            std::vector<int32_t> tests;
            int32_t test = -1;
            for (c.GetFirstTest(board, &test, &text); test != -1; c.GetNextTest(board, &test, &text)) {
                kestrola::com::SysFreeString(text);
                tests.push_back(test);
            }
            kestrola::com::SysFreeString(text);
            out.emplace_back(board, tests);
        }
        kestrola::com::SysFreeString(text);
        return out;
    }
    // Lets the tests compare which numbers are listed without depending on their order.
    static std::vector<int32_t> sorted(std::vector<int32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // Waits in real time until n completions have arrived in total. After 30 seconds it returns
    // what is there, so a caller checks the size before it indexes.
    std::vector<std::pair<int32_t, std::string>> completions(size_t n) {
        std::unique_lock hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(30), [&] { return completions_.size() >= n; });
        return completions_;
    }

    ScriptedOperator operator_;
    std::unique_ptr<LScanFixturePersona> fixture_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<int32_t, std::string>> completions_;
};

TEST_F(LScanFixtureTest, TheBoardListFollowsTheBoardIdAndAsksTheHeadOnce) {
    struct Case {
        uint8_t id;
        int32_t answer;  // the head-board question's, for id 0
        Catalogue expected;
        uint8_t config;
    };
    // Each row gives the board id, the operator's answer, the boards with their tests, and the
    // byte left in register 0xA0. Starting from 0xFF, 0xD7 has bits 3 and 5 cleared and 0xCF bits
    // 4 and 5. Answer 1 drops test 23, and answer 3 lists 16 in place of 33. Ids 4 and 6 list the
    // same tests and differ only in IsI2CVariant.
    const Case cases[] = {
        {7, 0, {}, 0xFF},
        {0, 1, {{1, sorted({9, 11, 24, 22, 17, 26, 27, 33})}}, 0xD7},
        {0, kQVDialogSkipped, {{1, sorted({9, 11, 24, 22, 23, 17, 26, 27, 33})}}, 0xCF},
        {0, 3, {{1, sorted({9, 11, 24, 22, 23, 17, 26, 27, 16})}}, 0xCF},
        {5, 0, {{9, {17, 18, 19, 20}}}, 0xFF},
        {6, 0, {{8, {17, 18, 20, 21}}}, 0xFF},
        {4, 0, {{8, {17, 18, 20, 21}}}, 0xFF},
    };
    for (const Case& k : cases) {
        // A main board keeps its list until nothing is plugged in.
        fixture_->setBoardId(7);
        VARIANT_BOOL ok = VARIANT_FALSE;
        fixture().InitializeDiagnostics(&ok);
        // Set after the emptying build, so that the byte checked below can come only from the
        // build under test.
        fixture_->setReg(0xA0, 0xFF);
        fixture_->setBoardId(k.id);
        // An answer is queued only where a question is due; an unused one would be taken by a
        // later row's question.
        if (k.id == 0) operator_.queueAnswers({k.answer});
        const size_t asked = operator_.questionCount();
        ASSERT_EQ(fixture().InitializeDiagnostics(&ok), S_OK);
        Catalogue got = catalogue();
        for (auto& [b, t] : got) t = sorted(t);
        EXPECT_EQ(got, k.expected) << int(k.id) << " " << k.answer;
        EXPECT_EQ(fixture_->reg(0xA0), k.config) << int(k.id);
        EXPECT_EQ(operator_.questionCount() - asked, k.id == 0 ? 1u : 0u);
        EXPECT_EQ(fixture().IsI2CVariant(), (k.id == 0 && k.answer == 3) || k.id == 4);
    }
    // With a main board listed a forced build asks nothing again and keeps it.
    fixture_->setBoardId(7);
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    fixture_->setBoardId(0);
    operator_.queueAnswers({1});
    fixture().InitializeDiagnostics(&ok);
    // Counted after the build that asked, so the next one has to add nothing.
    const size_t asked = operator_.questionCount();
    fixture_->setBoardId(6);  // another id while the main board is in: kept
    fixture().InitializeDiagnostics(&ok);
    EXPECT_EQ(operator_.questionCount(), asked);
    ASSERT_EQ(catalogue().size(), 1u);
    // Id 6 on its own would list board 8, as the table above shows; token 1 means the main board
    // was kept.
    EXPECT_EQ(catalogue()[0].first, 1);
    EXPECT_EQ(fixture().GetTableFilePath(), CQVNoctane::DownloadFolder() + "LineScan_Toshiba.txt");
}

TEST_F(LScanFixtureTest, AFirmwarePathThatIsNoTextLeavesTheTablePathEmpty) {
    // The variable holds the integer 5 instead of a string, and the path must come out empty
    // rather than as "5".
    fixture().SetVariable(fixture().FirmwarePathVariable(), kestrola::com::Variant(int32_t(5)));
    fixture_->setBoardId(0);
    operator_.queueAnswers({2});
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    EXPECT_EQ(fixture().HeadBoardType(), CQVUSBLScanFixture::kHamamatsu);
    EXPECT_EQ(fixture().GetTableFilePath(), "");
    EXPECT_EQ(fixture().FirmwarePathVariable() & 0x100000, 0x100000);
}

TEST_F(LScanFixtureTest, ATestOfAnotherBoardIsRefusedAndTheQueueEndsAtRest) {
    fixture_->setBoardId(0);
    operator_.queueAnswers({1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    // Switched on by hand, so that finding bits 6 and 7 clear afterwards shows the refused run
    // still put the board to rest.
    fixture_->setReg(0xB1, 0xC0);  // both supplies on
    // Test 18 is listed for boards 8 and 9 but not for board 1.
    EXPECT_EQ(fixture().RunTest(1, 18), CQVUSBLScanFixture::kNotThisBoard);
    EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    // At rest the first six lines are high and the other ten low.
    EXPECT_EQ(fixture_->lines(), (std::array<int, 16>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Board 1 lists test 23 with other heads, so the refusal depends on the head chosen as well as
    // on the board.
    EXPECT_EQ(fixture().RunTest(1, 23), CQVUSBLScanFixture::kNotThisBoard);  // a Toshiba head
}

TEST_F(LScanFixtureTest, AnAbortSwitchesTheBoardOffAndTheNextStartRuns) {
    fixture_->setBoardId(5);
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    fixture_->setReg(0xB1, 0xC0);
    // No test is running here: the abort itself must clear the supply bits, and it must not linger
    // and swallow the start that follows.
    ASSERT_EQ(fixture().Abort(), S_OK);
    EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    ASSERT_EQ(fixture().StartTest(9, 17), S_OK);
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 3);  // not run here
}

// An accepted prepare takes the command lock and the matching execute releases it, whether it
// succeeds or fails. A prepare that is never executed would shut other threads out, while a
// refused one needs no execute.
TEST_F(LScanFixtureTest, APreparedRequestHoldsTheLockUntilItRunsAndARefusedOneDoesNot) {
    auto& c = fixture();
    // The lock is tried from a second thread because the preparing thread may already own it, and
    // a try there would prove nothing. The thread is joined before got is read.
    auto otherThreadGetsLock = [&] {
        bool got = false;
        std::thread([&] {
            got = c.CommandLock().try_lock();
            if (got) c.CommandLock().unlock();
        }).join();
        return got;
    };
    // A value of type double is refused for a register write; the uint8_t below is accepted.
    EXPECT_EQ(c.PrepareWriteRequest(0, 10, 0xA0, kestrola::com::Variant(3.5)), E_INVALIDARG);
    EXPECT_TRUE(otherThreadGetsLock());
    ASSERT_EQ(c.PrepareWriteRequest(0, 10, 0xA0, kestrola::com::Variant(uint8_t(0x5A))), S_OK);
    EXPECT_FALSE(otherThreadGetsLock());
    EXPECT_EQ(c.ExecuteRequest(nullptr), S_OK);
    EXPECT_TRUE(otherThreadGetsLock());
    EXPECT_EQ(fixture_->reg(0xA0), 0x5A);
    // A long read of a one-byte answer fails, and lets the lock go.
    c.PrepareReadRequest(1, 9, 0xA0);
    int32_t value = 0;
    EXPECT_EQ(c.ExecuteLongRequest(&value), E_FAIL);
    EXPECT_TRUE(otherThreadGetsLock());
    // The failed execute used up its request, so the read is prepared anew; it then returns the
    // 0x5A written earlier.
    c.PrepareReadRequest(1, 9, 0xA0);
    EXPECT_EQ(c.ExecuteRequest(&value), S_OK);
    EXPECT_EQ(value, 0x5A);
}

}  // namespace
}  // namespace usb_ccd_testing
