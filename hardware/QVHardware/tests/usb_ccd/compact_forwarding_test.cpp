// The compact CCD board seen from its fixture's controller: identified on
// the translator, its board-type question, its supplies, and each of its
// tests handed to a compact controller the controller factory makes, on the
// emulated fixture, translator and board, on the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

#include "hardware/QVHardware/controller_factory.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/compact_board.h"
#include "hardware/testing/usb_ccd/compact_fixture.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "hardware/testing/usb_ccd/noctane_persona.h"
#include "platform/os/text.h"

void QVRegisterUSBCCDControllers();

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::CompactBoard;
using kestrola::hw::testing::CompactFixture;
using kestrola::hw::testing::NoctanePersona;
using kestrola::hw::testing::ScriptedOperator;

// A compact board whose noise test leaves the jumper in the noise position.
class JumperLeftCompact : public CQVCompactCCDCtrlr {
public:
    using CQVCompactCCDCtrlr::CQVCompactCCDCtrlr;
    HRESULT RunTestOperation(int32_t test) override {
        return test == 52 ? 1005 : CQVCompactCCDCtrlr::RunTestOperation(test);
    }
};

// The fixture's controller, able to forget the board set it identified.
class Fixture : public CQVNoctane {
public:
    using CQVNoctane::CQVNoctane;
    void ForgetBoard() { m_boardId = 0; }
};

class CompactForwardingTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        kestrola::os::installClockForTests(&inTime_);
        ASSERT_EQ(RegisterQVHardwareClasses(), S_OK);
        ASSERT_EQ(kestrola::hw::registerPortLinkClass(), S_OK);
        // The factory first: its first making registers the real classes.
        CQVControllerFactory::CreateSingleton(IQVControllerFactory::iid, factory_.putVoid());
        static_cast<CQVControllerFactory*>(factory_.get())->ResetForTests();
        QVResetControllerCatalogForTests();
        QVRegisterUSBCCDControllers();
        QVSetErrorPrompt(&operator_);
        writeCompactDiagImage();
    }
    void TearDown() override {
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        controller_.reset();
        static_cast<CQVControllerFactory*>(factory_.get())->ResetForTests();
        QVResetControllerCatalogForTests();
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }

    // The fixture (product 7) with the translator and a compact board,
    // blank (the boot loader) unless told; the fixture's controller on it.
    Fixture& bench(bool blank = true) {
        fixturePersona_ = std::make_unique<NoctanePersona>(usb_, 7, "V1.05");
        board_ = std::make_unique<CompactBoard>(usb_, blank);
        fixture_ = std::make_unique<CompactFixture>(*fixturePersona_, *board_);
        auto& noctane = connect<Fixture>(7);
        noctane.SetDeviceName("U:,7,");
        noctane.RememberDeviceName("USB Compact CCD Board Fixture");
        noctane.SetDiagnosticEventSink([this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
            if (onLine_ && event != QVDiagnosticEvent::TestComplete) onLine_(text);
            std::lock_guard hold(lock_);
            if (event == QVDiagnosticEvent::TestComplete) {
                completions_.emplace_back(info.GetStatusToken(), text);
                changed_.notify_all();
            } else {
                lines_.push_back(text);
            }
        });
        return noctane;
    }
    Fixture& noctane() { return static_cast<Fixture&>(*controller_); }
    void identify(int32_t type) {
        operator_.queueAnswers({type});
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(noctane().InitializeDiagnostics(&ok), S_OK);
    }
    std::vector<std::pair<int32_t, std::string>> completions(size_t n) {
        std::unique_lock hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(30), [&] { return completions_.size() >= n; });
        return completions_;
    }
    size_t linesWith(const std::string& part) {
        std::lock_guard hold(lock_);
        size_t n = 0;
        for (const auto& l : lines_) n += l.find(part) != std::string::npos;
        return n;
    }
    // Queues the tests as one queue: the worker takes the command lock
    // before each test, so none starts before all are queued.
    void startAll(std::initializer_list<int32_t> tests) {
        std::lock_guard hold(noctane().CommandLock());
        for (int32_t test : tests) ASSERT_EQ(noctane().StartTest(8, test), S_OK);
    }
    std::string dump() {
        std::lock_guard hold(lock_);
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        for (const auto& q : operator_.questions()) all += "? " + q + "\n";
        return all;
    }
    bool asked(const std::string& part) {
        for (const auto& q : operator_.questions())
            if (q.find(part) != std::string::npos) return true;
        return false;
    }
    // Waits (real time, bounded) until the fixture's worker is idle.
    void waitIdle() {
        for (int i = 0; i < 2000 && (noctane().IsTestRunning() || !noctane().IsTestQueueEmpty()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<int32_t> listedTests() {
        std::vector<int32_t> tests;
        int32_t token = 0;
        kestrola::com::BSTR description = nullptr;
        for (HRESULT hr = noctane().GetFirstTest(8, &token, &description); hr == S_OK && token != -1;
             hr = noctane().GetNextTest(8, &token, &description)) {
            tests.push_back(token);
            kestrola::com::SysFreeString(description);
            description = nullptr;
        }
        kestrola::com::SysFreeString(description);
        return tests;
    }

    // The whole catalogue of a board of `type`, forwarded.
    void catalogue(int32_t type, const std::vector<int32_t>& tests, size_t clockQuestions) {
        auto write = [](const std::string& name, const std::vector<uint8_t>& bytes) {
            std::ofstream(CQVNoctane::DownloadFolder() + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
        write("usb_bootldr.iic", {0xC2, 0x47, 0x05});
        write("CompactCCD.iic", std::vector<uint8_t>(1500, 0x3C));
        const std::string tables = CQVNoctane::DownloadFolder() + "CompactCCD/";
        std::filesystem::create_directories(tables + "Test Table 1");
        std::filesystem::create_directories(tables + "Test Table 2");
        std::ofstream(tables + "Test Table 1/bcon0001.st") << "Block 0\n000007D0\n";
        std::ofstream(tables + "Test Table 2/bcon0001.st") << "Block 0\nFFFFD0EE\n";
        bench();
        board_->setVersion(type);
        operator_.setBoxHook([this](const std::string& text) -> std::optional<int32_t> {
            // The jumper goes on while the program watches the read-out.
            if (text.find("Setup For Noise Test") != std::string::npos) {
                board_->awaitReads(144, 30);
                board_->setNoiseJumper(true);
            }
            if (text.find("Move Noise Test Jumper") != std::string::npos) board_->setNoiseJumper(false);
            return 1;
        });
        identify(type);
        operator_.queueVerdicts({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
        {
            std::lock_guard hold(noctane().CommandLock());
            for (int32_t test : tests) ASSERT_EQ(noctane().StartTest(8, test), S_OK);
        }
        const auto done = completions(tests.size());
        ASSERT_EQ(done.size(), tests.size()) << dump();
        for (size_t i = 0; i < done.size(); ++i) {
            // 1004 and 1005 come back from the compact controller as passed.
            EXPECT_EQ(done[i].first, 1) << tests[i] << " " << done[i].second;
            EXPECT_EQ(done[i].second.rfind("Passed", 0), 0u) << tests[i] << " " << done[i].second;
        }
        EXPECT_EQ(linesWith("+++ FAILED"), 0u) << dump();
        EXPECT_EQ(linesWith("Pass Count 256, Last Address Wrapped 0xff00"), 1u);
        size_t clocks = 0;
        for (const auto& q : operator_.questions())
            clocks += q.find("Signal Output") != std::string::npos;
        EXPECT_EQ(clocks, clockQuestions);
        EXPECT_TRUE(asked("Please Move Noise Test Jumper to Normal Operating Position"));
        // Programmed and reset through the fixture, the board is back as 8.
        EXPECT_EQ(board_->eeprom(1).at(0), 0xC2);
        EXPECT_EQ(board_->productId(), CompactBoard::kDiagnosticProduct);
        EXPECT_FALSE(fixture_->boardPowered());
    }

    ComPtr<IQVControllerFactory> factory_;
    ScriptedOperator operator_;
    std::unique_ptr<NoctanePersona> fixturePersona_;
    std::unique_ptr<CompactBoard> board_;
    std::unique_ptr<CompactFixture> fixture_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::pair<int32_t, std::string>> completions_;
    // Sees each status line as the worker reports it.
    std::function<void(const std::string&)> onLine_;
};

TEST_F(CompactForwardingTest, TheBoardOnTheTranslatorIsAskedForAndListedByItsType) {
    auto& n = bench();
    struct Case {
        int32_t type;
        std::vector<int32_t> tests;
    } cases[] = {{314, {1, 29, 12, 13, 11, 14, 49, 50, 51, 52, 56}},
                 {315, {1, 29, 12, 13, 11, 14, 49, 50, 52, 56}},
                 {316, {1, 29, 12, 13, 11, 14, 52, 56}},
                 {106, {1, 29, 12, 13, 11, 14, 49, 52, 56}}};
    for (Case& c : cases) {
        n.ForgetBoard();
        identify(c.type);
        EXPECT_EQ(n.BoardId(), 8320) << c.type;
        EXPECT_EQ(n.CompactBoardType(), c.type);
        int32_t token = 0;
        kestrola::com::BSTR description = nullptr;
        ASSERT_EQ(n.GetFirstBoard(&token, &description), S_OK);
        EXPECT_EQ(token, 8);
        EXPECT_EQ(kestrola::com::bstrView(description), u"COMPACT CCD Board");
        kestrola::com::SysFreeString(description);
        // The record keeps its tests by number.
        std::sort(c.tests.begin(), c.tests.end());
        EXPECT_EQ(listedTests(), c.tests) << c.type;
    }
    // Known, the board is not asked for again.
    const size_t questions = operator_.questionCount();
    identify(314);
    EXPECT_EQ(operator_.questionCount(), questions);
    EXPECT_EQ(n.CompactBoardType(), 106);
    EXPECT_TRUE(asked("dialog: QVHardware.CompactBoardType"));
    // The translator alone: the fixture ID voltage stays positive.
    n.ForgetBoard();
    fixture_->setBoardSeated(false);
    identify(314);
    EXPECT_EQ(n.BoardId(), 4224);
    int32_t token = 0;
    kestrola::com::BSTR description = nullptr;
    ASSERT_EQ(n.GetFirstBoard(&token, &description), S_OK);
    EXPECT_EQ(token, 5);
    EXPECT_EQ(kestrola::com::bstrView(description), u"TRANSLATOR Board");
    kestrola::com::SysFreeString(description);
}

// The main board's fixture found first, then the translator put on: the
// operator is asked to seat it before the fixture is powered, and only an
// OK goes on to find the board on it.
TEST_F(CompactForwardingTest, ATranslatorPutOnAfterTheMainBoardFixtureIsSeatedFirst) {
    auto& n = bench();
    fixture_->setTranslatorAttached(false);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(n.InitializeDiagnostics(&ok), S_OK);
    ASSERT_EQ(n.BoardId(), 4288);
    EXPECT_EQ(operator_.questionCount(), 0u);
    fixture_->setTranslatorAttached(true);
    operator_.setBoxHook([](const std::string& text) -> std::optional<int32_t> {
        if (text == "Press OK When The Translator Board is Fully Seated") return 1;  // OK
        return std::nullopt;
    });
    identify(314);
    EXPECT_EQ(n.BoardId(), 8320);
    const auto questions = operator_.questions();
    ASSERT_EQ(questions.size(), 2u) << dump();
    EXPECT_EQ(questions[0], "box: Press OK When The Translator Board is Fully Seated");
    EXPECT_EQ(questions[1].rfind("dialog: QVHardware.CompactBoardType", 0), 0u);
    // Coming from another board set, only the board type is asked again.
    n.ForgetBoard();
    identify(314);
    EXPECT_EQ(operator_.questionCount(), 3u) << dump();
}

// The main board's fixture alone lists its own three tests; a translator
// the latch reports but whose boards do not answer is asked for again:
// Cancel leaves nothing identified and an empty list, Retry looks again.
TEST_F(CompactForwardingTest, ATranslatorThatDoesNotAnswerIsAskedForUntilRetriedOrCancelled) {
    auto& n = bench();
    fixture_->setTranslatorAttached(false);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(n.InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(n.BoardId(), 4288);
    int32_t token = 0;
    kestrola::com::BSTR description = nullptr;
    ASSERT_EQ(n.GetFirstBoard(&token, &description), S_OK);
    EXPECT_EQ(token, 9);
    EXPECT_EQ(kestrola::com::bstrView(description), u"USB Compact CCD Main Board Fixture Diagnostics");
    kestrola::com::SysFreeString(description);
    std::vector<int32_t> tests;
    int32_t test = 0;
    for (HRESULT hr = n.GetFirstTest(9, &test, &description); hr == S_OK && test != -1;
         hr = n.GetNextTest(9, &test, &description)) {
        tests.push_back(test);
        kestrola::com::SysFreeString(description);
        description = nullptr;
    }
    kestrola::com::SysFreeString(description);
    EXPECT_EQ(tests, (std::vector<int32_t>{2, 3, 6}));

    const std::string retry =
        "Make Sure the Translator Board is Attached\n\r                   Retry?\n\r                        ";
    n.ForgetBoard();
    fixture_->setTranslatorAttached(true);
    fixture_->setTranslatorSilent(true);
    operator_.setBoxHook([&](const std::string& text) -> std::optional<int32_t> {
        if (text == retry) {
            EXPECT_FALSE(fixture_->boardPowered());
            return 2;  // Cancel
        }
        return std::nullopt;
    });
    ok = VARIANT_TRUE;
    ASSERT_EQ(n.InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(n.BoardId(), 4096);
    EXPECT_EQ(operator_.questions(), (std::vector<std::string>{"box: " + retry})) << dump();
    description = nullptr;
    EXPECT_NE(n.GetFirstBoard(&token, &description), S_OK);
    kestrola::com::SysFreeString(description);

    // Retry once the connector is made: the board on it is found and asked for.
    n.ForgetBoard();
    int retries = 0;
    operator_.setBoxHook([&](const std::string& text) -> std::optional<int32_t> {
        if (text != retry) return std::nullopt;
        ++retries;
        fixture_->setTranslatorSilent(false);
        return 4;  // Retry
    });
    identify(315);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(n.BoardId(), 8320);
    EXPECT_EQ(n.CompactBoardType(), 315);

    // The operator decides how often to look again: twenty Retries, then Cancel.
    n.ForgetBoard();
    fixture_->setTranslatorSilent(true);
    retries = 0;
    operator_.setBoxHook([&](const std::string& text) -> std::optional<int32_t> {
        if (text != retry) return std::nullopt;
        return ++retries <= 20 ? 4 : 2;  // Retry, then Cancel
    });
    ok = VARIANT_TRUE;
    ASSERT_EQ(n.InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(retries, 21);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(n.BoardId(), 4096);
}

// Nobody answers the board-type question; the fixture ID is watched every
// 500 ms and the question ends when the board is taken off the translator.
TEST_F(CompactForwardingTest, TheBoardTypeQuestionEndsWhenTheBoardIsTakenOff) {
    auto& n = bench();
    operator_.setDialogWaits([this](int poll) {
        if (poll == 3) fixture_->setBoardSeated(false);
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    n.InitializeDiagnostics(&ok);
    EXPECT_TRUE(asked("dialog: QVHardware.CompactBoardType"));
    EXPECT_EQ(operator_.dialogPolls(), 3);
    EXPECT_EQ(n.CompactBoardType(), 0);  // the type known so far
    // The translator expander's sense bit is left released.
    EXPECT_TRUE(fixture_->translatorExpander()[0] & 0x01);
}

// The identification holds the command lock the worker takes before each
// test, also when a client's enumeration starts it: no queued test runs on
// a board set half identified while the board-type question is up.
TEST_F(CompactForwardingTest, TheIdentificationHoldsTheCommandLockWhileItAsks) {
    auto& n = bench();
    std::vector<bool> othersCouldLock;
    operator_.setDialogWaits([&](int) {
        std::thread other([&] {
            const bool locked = n.CommandLock().try_lock();
            if (locked) n.CommandLock().unlock();
            othersCouldLock.push_back(locked);
        });
        other.join();
        fixture_->setBoardSeated(false);  // ends the question
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(n.InitializeDiagnostics(&ok), S_OK);
    n.ForgetBoard();
    fixture_->setBoardSeated(true);
    int32_t token = 0;
    kestrola::com::BSTR description = nullptr;
    n.GetFirstBoard(&token, &description);
    kestrola::com::SysFreeString(description);
    EXPECT_EQ(othersCouldLock, (std::vector<bool>{false, false}));
    EXPECT_TRUE(n.CommandLock().try_lock());
    n.CommandLock().unlock();
}

TEST_F(CompactForwardingTest, ForwardedTestsLoadTheDiagnosticProgramOnceAndSwitchTheBoardOffAtTheEnd) {
    auto& n = bench();
    identify(314);
    startAll({49, 49});
    const auto done = completions(2);
    ASSERT_EQ(done.size(), 2u);
    for (const auto& [token, text] : done) {
        EXPECT_EQ(token, 1) << text;
        EXPECT_EQ(text.rfind("Passed", 0), 0u) << text;
    }
    // The boot loader got the diagnostic program and came back as 8; the
    // board stayed on between the two tests and went off after the second.
    EXPECT_EQ(board_->hexDownloads(), 1);
    EXPECT_EQ(board_->productId(), CompactBoard::kDiagnosticProduct);
    EXPECT_TRUE(n.CompactDiagnosticsMade());
    EXPECT_EQ(linesWith("Connected to USB Device - Product ID: 0x8613"), 1u);
    EXPECT_EQ(linesWith("Connected to USB Device - Product ID: 0x0008"), 1u);
    EXPECT_EQ(linesWith("Compact CCD Board Type A Selected"), 2u);
    // The compact controller's own lines reached the client.
    EXPECT_GE(linesWith("RS232 Wrap Tests"), 2u);
    EXPECT_GE(linesWith("Compact CCD Power On"), 1u);
    EXPECT_EQ(fixture_->powerOns(), 1);
    EXPECT_FALSE(fixture_->boardPowered());
    EXPECT_EQ(linesWith("+++ FAILED"), 0u);
}

// The whole catalogue of a board, forwarded: the operator answers Passed,
// fits the noise-test jumper when asked and takes it off again when told.
TEST_F(CompactForwardingTest, EveryTestOfAHealthyVersionABoardPassesForwarded) {
    catalogue(314, {1, 29, 12, 13, 11, 14, 49, 50, 51, 52, 56}, 14);
}

TEST_F(CompactForwardingTest, EveryTestOfAHealthyVersionCBoardPassesForwarded) {
    catalogue(316, {1, 29, 12, 13, 11, 14, 52, 56}, 12);
}

TEST_F(CompactForwardingTest, AFailedTestInTheQueueKeepsTheBoardFromBeingProgrammed) {
    auto write = [](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(CQVNoctane::DownloadFolder() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("usb_bootldr.iic", {0xC2, 0x47, 0x05});
    write("CompactCCD.iic", std::vector<uint8_t>(1500, 0x3C));
    auto& n = bench(false);
    identify(314);
    // A RAM bit that reads wrong while its byte holds 0x55.
    board_->setPatternFault(0x5123, 0x01, 0x55);
    operator_.queueVerdicts({1});
    startAll({1, 56});
    const auto done = completions(2);
    ASSERT_EQ(done.size(), 2u) << dump();
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(done[1].first, 0);
    EXPECT_GE(linesWith("ERROR! SRAM@0x5123"), 1u);
    EXPECT_TRUE(asked("box: Please Resolve Failures Before Programming"));
    EXPECT_EQ(board_->eeprom(1).at(0), 0xFF);
    EXPECT_EQ(board_->eeprom(1).at(8192), 0xFF);
    // The queue done, the compact failures are forgotten: alone, 56 programs.
    ASSERT_EQ(n.StartTest(8, 56), S_OK);
    const auto again = completions(3);
    ASSERT_EQ(again.size(), 3u) << dump();
    EXPECT_EQ(again[2].first, 1);
    EXPECT_EQ(board_->eeprom(1).at(0), 0xC2);
}

// The power-on judges the currents by the state it found the board in: a
// board switched on from off by the wide limits, one already on by the
// narrow ones, which for a version C board hold +15 V to 0.09 - 0.14 A. A
// failed reading shows the box and leaves the board on.
TEST_F(CompactForwardingTest, ThePowerOnJudgesTheCurrentsByTheStateItFoundAndTheBoardVersion) {
    auto& n = bench(false);
    identify(316);
    for (auto [channel, amperes] : {std::pair{0, 0.04}, {2, 0.08}, {4, 0.35}})
        fixture_->setSupplyCurrent(channel, amperes);
    const struct {
        bool foundOn;
        double plus15;
        HRESULT result;
    } cases[] = {{false, 0.145, S_OK}, {true, 0.145, E_FAIL}, {true, 0.12, S_OK}};
    std::vector<std::chrono::milliseconds> took;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.plus15);
        ASSERT_EQ(fixture_->boardPowered(), k.foundOn);
        fixture_->setSupplyCurrent(1, k.plus15);
        const size_t failedBefore = linesWith("+++ FAILED");
        const size_t boxesBefore = operator_.questions().size();
        const auto before = clock_.elapsed();
        EXPECT_EQ(n.CompactCCDPowerOn(1), k.result) << dump();
        took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock_.elapsed() - before));
        EXPECT_EQ(linesWith("+++ FAILED") - failedBefore, k.result == S_OK ? 0u : 1u) << dump();
        const auto questions = operator_.questions();
        EXPECT_EQ(std::vector<std::string>(questions.begin() + std::ptrdiff_t(boxesBefore), questions.end()),
                  k.result == S_OK ? std::vector<std::string>{}
                                   : std::vector<std::string>{"box: Voltage/Current Failure"});
        EXPECT_EQ(linesWith("Turn Off the Compact CCD"), 0u);
        EXPECT_TRUE(fixture_->boardPowered());
    }
    // A board switched on from off is given five seconds more to settle.
    EXPECT_EQ(took[0] - took[2], std::chrono::milliseconds(5000));
}

// A supply reading whose converter answers bad words is reported as a read
// failure in place of its measurement; the power-on goes on to the last
// supply, fails with the box and leaves the board on. Switched off alone,
// the board gets its off bits and no line but the one that says so.
TEST_F(CompactForwardingTest, APowerOnReadFailureFailsAfterEverySupplyAndTheSwitchOffSaysOnlySo) {
    auto& n = bench(false);
    identify(314);
    fixture_->setSupplyChannelGarbled(0x49, 1, true);  // +15 V volts
    fixture_->setSupplyChannelGarbled(0x48, 2, true);  // -15 V current
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    const size_t boxesBefore = operator_.questions().size();
    EXPECT_EQ(n.CompactCCDPowerOn(1), E_FAIL) << dump();
    EXPECT_EQ(linesWith("**** Voltage ADC Read Failure  ! ! ! "), 1u) << dump();
    EXPECT_EQ(linesWith("**** Current ADC Read Failure  ! ! ! "), 1u) << dump();
    EXPECT_EQ(linesWith("+++ FAILED"), 0u) << "the other readings are good\n" << dump();
    EXPECT_EQ(linesWith("Counts Convert to a Current of"), 3u) << dump();
    EXPECT_EQ(linesWith("-15 VDC On/Off Control"), 1u);
    const auto questions = operator_.questions();
    EXPECT_EQ(std::vector<std::string>(questions.begin() + std::ptrdiff_t(boxesBefore), questions.end()),
              std::vector<std::string>{"box: Voltage/Current Failure"});
    EXPECT_TRUE(fixture_->boardPowered());

    fixture_->setSupplyChannelGarbled(0x49, 1, false);
    fixture_->setSupplyChannelGarbled(0x48, 2, false);
    std::vector<std::string> reported;
    {
        std::lock_guard hold(lock_);
        lines_.clear();
    }
    EXPECT_EQ(n.CompactCCDPowerOn(0), S_OK);
    {
        std::lock_guard hold(lock_);
        for (const std::string& l : lines_)
            if (l.size() < 2 || l.substr(l.size() - 2) != "\t ") reported.push_back(l);  // no blank lines
    }
    ASSERT_EQ(reported.size(), 1u) << dump();
    EXPECT_NE(reported[0].find("Turn Off the Compact CCD"), std::string::npos) << reported[0];
    EXPECT_EQ(fixture_->supplyExpander()[0] & 0x1D, 0x1D);
    EXPECT_EQ(fixture_->supplyExpander()[1] & 0x1D, 0x1D);
    EXPECT_EQ(fixture_->translatorExpander()[0] & 0x08, 0x08);
    EXPECT_FALSE(fixture_->boardPowered());
}

TEST_F(CompactForwardingTest, ABoardFailingItsPowerOnFailsItsQueueUnrunWithTheBoardOff) {
    // An over-current on +5 V: the power-on ends E_ABORT with the box, and
    // the test queued behind fails unrun.
    auto& n = bench();
    identify(314);
    fixture_->setSupplyCurrent(4, 0.6);
    startAll({49, 49});
    const auto done = completions(2);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(done[1].first, 0);
    EXPECT_TRUE(asked("box: Power On Failure - Check Board"));
    EXPECT_EQ(linesWith("Turn Off the Compact CCD"), 1u);
    EXPECT_EQ(linesWith("Connected to USB Device"), 0u);
    EXPECT_FALSE(fixture_->boardPowered());
    EXPECT_FALSE(n.CompactDiagnosticsMade());
}

TEST_F(CompactForwardingTest, ASilentBoardFailsWithTheBoardOff) {
    auto& n = bench();
    identify(314);
    board_->setSilent(true);
    ASSERT_EQ(n.StartTest(8, 49), S_OK);
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(linesWith("Couldn't Connect to a USB Device"), 1u);
    EXPECT_EQ(fixture_->powerOns(), 1);
    EXPECT_FALSE(fixture_->boardPowered());
    EXPECT_FALSE(n.CompactDiagnosticsMade());
}

TEST_F(CompactForwardingTest, ATestTheCompactBoardDoesNotListFailsInsteadOfWaiting) {
    // The compact controller's worker would drop test 3 unreported.
    auto& n = bench(false);
    identify(314);
    EXPECT_EQ(n.RunTest(8, 3), E_FAIL);
    EXPECT_EQ(linesWith("This Test is Not Available on the Compact CCD Board   +++ FAILED"), 1u);
    EXPECT_FALSE(fixture_->boardPowered());
}

TEST_F(CompactForwardingTest, ANoiseTestLeavingItsJumperPassesAndAsksForTheJumperBack) {
    QVRegisterUSBProductController(8, [] {
        QVControllerClass cls;
        cls.setsDeviceName = cls.addsDeviceNameParameter = true;
        cls.make = [](const QVControllerContext& context) {
            return std::unique_ptr<CQVControllerBase>(new JumperLeftCompact(context.stream));
        };
        return cls;
    }());
    bench(false);
    identify(106);
    startAll({52, 49});
    const auto done = completions(2);
    ASSERT_EQ(done.size(), 2u) << dump();
    EXPECT_EQ(done[0].first, 1) << done[0].second;
    EXPECT_EQ(done[1].first, 1) << done[1].second;
    EXPECT_TRUE(asked("box: Please Move Noise Test Jumper to Normal Operating Position"));
    // Off after the noise test though a test was still queued, so on again
    // for the second.
    EXPECT_EQ(fixture_->powerOns(), 2);
    EXPECT_FALSE(fixture_->boardPowered());
    EXPECT_EQ(linesWith("Compact CCD Board Type D Selected"), 2u);
    // Switched off, the board lost its program: the loader was given it
    // again.
    EXPECT_EQ(board_->hexDownloads(), 1);
}

TEST_F(CompactForwardingTest, AnAbortWhileTheLedQuestionWaitsEndsTheTestWithTheBoardOffAndTheNextRuns) {
    auto& n = bench(false);
    identify(314);
    // Nobody answers the LED question.
    ASSERT_EQ(n.StartTest(8, 1), S_OK);
    for (int i = 0; i < 4000 && !asked("modeless:"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(asked("modeless:"));
    ASSERT_EQ(n.Abort(), S_OK);
    waitIdle();
    EXPECT_FALSE(fixture_->boardPowered());
    EXPECT_TRUE(completions(0).empty());
    ASSERT_EQ(n.StartTest(8, 49), S_OK);
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1) << done[0].second << "\n" << dump();
    EXPECT_FALSE(fixture_->boardPowered());
}

TEST_F(CompactForwardingTest, TheTranslatorDacTestJudgesItsDacsRangesAndLeavesThemAtZero) {
    auto& n = bench();
    fixture_->setBoardSeated(false);
    identify(314);
    ASSERT_EQ(n.BoardId(), 4224);
    struct Case {
        const char* what;
        double gain1, gain2;
        HRESULT result;
        size_t failures, maximumFailures;
    } cases[] = {
        {"healthy", 1, 1, S_OK, 0, 0},
        // Short of its range: the maximum fails on the DAC and on the test
        // signal it drives; the walk follows the measured gain.
        {"DAC 0x0C at 90 %", 0.9, 1, E_FAIL, 2, 2},
        // The video level DAC accepts any maximum above 0.000605 V.
        {"DAC 0x0D at 50 %", 1, 0.5, S_OK, 0, 0},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        fixture_->setTranslatorDacGain(1, c.gain1);
        fixture_->setTranslatorDacGain(2, c.gain2);
        EXPECT_EQ(n.RunTest(5, 15), c.result == S_OK ? S_OK : E_FAIL) << c.what << "\n" << dump();
        EXPECT_EQ(linesWith("+++ FAILED"), c.failures) << c.what;
        EXPECT_EQ(linesWith("Maximum Voltage"), 3u) << c.what;
        size_t maximumFailures = 0;
        {
            std::lock_guard hold(lock_);
            for (const auto& l : lines_)
                maximumFailures += l.find("Maximum Voltage") != std::string::npos &&
                                   l.find("+++ FAILED") != std::string::npos;
        }
        EXPECT_EQ(maximumFailures, c.maximumFailures) << c.what;
        // Three channels, five walk steps each, besides the three checks.
        EXPECT_EQ(linesWith("Counts Convert to a Voltage of"), 15u) << c.what;
        EXPECT_EQ(fixture_->signalDac(1), 0) << c.what;
        EXPECT_EQ(fixture_->signalDac(2), 0) << c.what;
    }
}

TEST_F(CompactForwardingTest, TheTranslatorSquareWaveRunsWhileTheOperatorLooksAndIsOffAfterEitherAnswer) {
    auto& n = bench();
    fixture_->setBoardSeated(false);
    identify(314);
    ASSERT_EQ(n.BoardId(), 4224);
    const std::string instruction = "Verify a 55KHz - 65KHz, 0.1 Vpp Square Wave at 1Vdc";
    for (int32_t verdict : {1, 0}) {
        // While the question waits: the generator's bits low, its level set.
        std::array<uint8_t, 2> asking{0xFF, 0xFF};
        uint16_t level = 0;
        onLine_ = [&](const std::string& line) {
            if (line.find(instruction) == std::string::npos) return;
            asking = fixture_->translatorExpander();
            level = fixture_->signalDac(1);
        };
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        operator_.queueVerdicts({verdict});
        EXPECT_EQ(n.RunTest(5, 24), verdict == 1 ? S_OK : E_FAIL) << dump();
        onLine_ = nullptr;
        EXPECT_EQ(asking[0] & 0x06, 0) << verdict;
        EXPECT_EQ(level, 327) << verdict;
        EXPECT_EQ(linesWith(verdict == 1 ? "Passed" : "Failed"), 1u) << dump();
        // Off after the answer; the two bits high though they were low before.
        EXPECT_EQ(fixture_->translatorExpander()[0] & 0x06, 0x06) << verdict;
        EXPECT_EQ(fixture_->signalDac(1), 0) << verdict;
        EXPECT_EQ(fixture_->signalDac(2), 0) << verdict;
    }
    EXPECT_TRUE(asked(instruction)) << dump();
}

TEST_F(CompactForwardingTest, TheTranslatorRegulatorIsJudgedAgainstItsLimits) {
    auto& n = bench();
    fixture_->setBoardSeated(false);
    identify(314);
    ASSERT_EQ(n.BoardId(), 4224);
    const struct {
        double volts;
        HRESULT result;
    } cases[] = {{1.666, S_OK}, {1.551, S_OK}, {1.749, S_OK}, {1.5, E_FAIL}, {1.8, E_FAIL}, {0.0, E_FAIL}};
    for (const auto& c : cases) {
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        fixture_->setRegulatorVolts(c.volts);
        EXPECT_EQ(n.RunTest(5, 17), c.result) << c.volts << "\n" << dump();
        EXPECT_EQ(linesWith("+++ FAILED"), c.result == S_OK ? 0u : 1u) << c.volts;
        EXPECT_EQ(fixture_->muxControl(0x70), 0) << c.volts;  // released after the reading
    }
}

// The I2C transfers on the fixture's bus since the log was cleared: the
// address and, for a write, the bytes sent (a read has none).
struct BusStep {
    bool read;
    uint8_t address;
    std::vector<uint8_t> bytes;
    bool operator==(const BusStep&) const = default;
};
std::ostream& operator<<(std::ostream& out, const BusStep& s) {
    out << (s.read ? "R" : "W") << std::hex << " 0x" << int(s.address);
    for (uint8_t b : s.bytes) out << " " << int(b);
    return out << std::dec;
}
std::vector<BusStep> busSteps(NoctanePersona& persona) {
    std::vector<BusStep> out;
    for (const auto& e : persona.board().requests(0xB2))
        out.push_back({e.direction == 1, static_cast<uint8_t>(e.value), e.direction == 1 ? std::vector<uint8_t>{} : e.data});
    return out;
}

// The CCD fixture's signal DACs: the route, the two bytes, 0x70 released;
// a value past the DAC sends nothing; the test signal by volts (4095 counts
// for 12.542 V), a voltage no count stands for writing 0.
TEST_F(CompactForwardingTest, TheCCDFixtureDacsWriteTheirBytesBehindTheirOwnRoutes) {
    auto& n = bench();
    const struct {
        int dac;
        uint16_t value;
        std::vector<BusStep> steps;
    } writes[] = {{1,
                   0x123,
                   {{false, 0x71, {0x04}},
                    {false, 0x74, {0x07}},
                    {false, 0x70, {0x05}},
                    {false, 0x0C, {0x01, 0x23}},
                    {false, 0x70, {0x00}}}},
                  {2,
                   0x456,
                   {{false, 0x71, {0x04}},
                    {false, 0x74, {0x07}},
                    {false, 0x70, {0x04}},
                    {false, 0x0D, {0x04, 0x56}},
                    {false, 0x70, {0x00}}}}};
    for (const auto& w : writes) {
        SCOPED_TRACE(w.dac);
        fixturePersona_->board().clearLog();
        EXPECT_TRUE(w.dac == 1 ? n.SetCCDFixtureDac1(w.value, 0) : n.SetCCDFixtureDac2(w.value, 0));
        EXPECT_EQ(busSteps(*fixturePersona_), w.steps);
        EXPECT_EQ(fixture_->signalDac(w.dac), w.value);
    }
    EXPECT_FALSE(n.SetCCDFixtureDac1(4096, 0));
    EXPECT_EQ(fixture_->signalDac(1), 0x123);
    EXPECT_EQ(fixture_->muxControl(0x70), 0);

    const struct {
        double volts;
        bool written;
        uint16_t code;
    } cases[] = {{6.271, true, 2047}, {12.542, true, 4095}, {-1.0, true, 0}, {0.5, true, 163},
                 {13.0, false, 163}, {1e6, false, 163}, {std::nan(""), true, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(n.SetCCDFixtureTestSignal(c.volts, 0), c.written) << c.volts;
        EXPECT_EQ(fixture_->signalDac(1), c.code) << c.volts;
    }
}

// The CCD fixture's converter 0x4A behind 0x70/1: each reader its own
// channel (command byte) and its row's scale, 0x70 released after.
TEST_F(CompactForwardingTest, TheCCDFixtureReadersAnswerTheirChannelsInTheirRowsScales) {
    auto& n = bench();
    ASSERT_TRUE(n.SetCCDFixtureDac1(2047, 0));
    ASSERT_TRUE(n.SetCCDFixtureDac2(2047, 0));
    fixture_->setBatteryVolts(2.5);
    fixture_->setRegulatorVolts(1.666);
    using Reader = bool (CQVNoctane::*)(double*, int32_t, bool, double);
    const struct {
        Reader read;
        uint8_t command;
        double expected, tolerance;
    } cases[] = {
        {&CQVNoctane::ReadCCDFixtureDac1Counts, 0x8C, 2047, 1},
        {&CQVNoctane::ReadCCDFixtureDac2Counts, 0xCC, std::round(2047 * 0.625 / 4095 / 0.000153), 1},
        {&CQVNoctane::ReadCCDFixtureTestSignal, 0x9C, 2047 * 12.542 / 4095, 0.003},
        {&CQVNoctane::ReadLaserPowerVoltage, 0xDC, board_->laserVolts(), 0.0013},
        {&CQVNoctane::ReadBatteryTestVoltage, 0xAC, 2.5, 0.0013},
        {&CQVNoctane::ReadExtI2CDacVoltage, 0xEC, board_->externalDacVolts(), 0.0009},
        {&CQVNoctane::ReadTranslatorRegulator, 0xBC, 1.666, 0.0007},
    };
    for (const auto& c : cases) {
        fixturePersona_->board().clearLog();
        double value = -99;
        EXPECT_TRUE((n.*c.read)(&value, 3, false, 0)) << int(c.command);
        EXPECT_NEAR(value, c.expected, c.tolerance) << int(c.command);
        const auto steps = busSteps(*fixturePersona_);
        ASSERT_EQ(steps.size(), 3u + 2 * 5 + 1) << int(c.command);
        EXPECT_EQ(steps[2], (BusStep{false, 0x70, {0x05}}));
        EXPECT_EQ(steps[3], (BusStep{false, 0x4A, {c.command}}));
        EXPECT_EQ(steps.back(), (BusStep{false, 0x70, {0x00}}));
    }
}

// The CCD fixture's expander 0x20 on the CCD-board route, 0x70 released
// after; the bytes read back as written.
TEST_F(CompactForwardingTest, TheCCDFixtureExpanderIsWrittenAndReadOnTheCCDBoardRoute) {
    auto& n = bench();
    fixturePersona_->board().clearLog();
    EXPECT_TRUE(n.WriteCCDFixtureExpander(0xA5, 0x0F, 0));
    EXPECT_EQ(busSteps(*fixturePersona_), (std::vector<BusStep>{{false, 0x71, {0x04}},
                                                                {false, 0x70, {0x05}},
                                                                {false, 0x74, {0x07}},
                                                                {false, 0x20, {0xA5, 0x0F}},
                                                                {false, 0x70, {0x00}}}));
    EXPECT_EQ(fixture_->translatorExpander(), (std::array<uint8_t, 2>{0xA5, 0x0F}));
    fixturePersona_->board().clearLog();
    uint8_t first = 0, second = 0;
    EXPECT_TRUE(n.ReadCCDFixtureExpander(&first, &second));
    EXPECT_EQ(first, 0xA5);
    EXPECT_EQ(second, 0x0F);
    EXPECT_EQ(busSteps(*fixturePersona_), (std::vector<BusStep>{{false, 0x71, {0x04}},
                                                                {false, 0x70, {0x05}},
                                                                {false, 0x74, {0x07}},
                                                                {true, 0x20, {}},
                                                                {false, 0x70, {0x00}}}));
}

// The translator's expander 0x20: the second byte's bits 1-2 and bit 5 each
// edited on what it reads back, the first byte kept.
TEST_F(CompactForwardingTest, TheTranslatorExpanderBitsChangeOnlyTheirOwnBits) {
    auto& n = bench();
    ASSERT_TRUE(n.WriteCCDBoardI2C(0x20, 0xA5, 0x0F, 0));  // reads back as 0x0F
    EXPECT_TRUE(n.SetCCDFixtureExpanderBits12(1));
    EXPECT_EQ(fixture_->translatorExpander(), (std::array<uint8_t, 2>{0xA5, 0x09}));
    EXPECT_TRUE(n.SetCCDFixtureExpanderBits12(0));
    EXPECT_EQ(fixture_->translatorExpander(), (std::array<uint8_t, 2>{0xA5, 0x0F}));
    EXPECT_TRUE(n.SetCCDFixtureExpanderBit5(1));
    EXPECT_EQ(fixture_->translatorExpander(), (std::array<uint8_t, 2>{0xA5, 0x2F}));
    EXPECT_TRUE(n.SetCCDFixtureExpanderBit5(0));
    // Bit 5 read back also as bit 7.
    EXPECT_EQ(fixture_->translatorExpander(), (std::array<uint8_t, 2>{0xA5, 0x8F}));
    EXPECT_EQ(fixture_->muxControl(0x70), 0);
}

// The main board's fixture alone (no translator): its own processor's RAM
// test, under the RAM-test program, its program loaded again after, and its
// FPGA wrap.
TEST_F(CompactForwardingTest, TheMainBoardFixturesRamTestRunsOnItsOwnProcessor) {
    auto& n = bench(false);
    fixture_->setTranslatorAttached(false);
    fixture_->memory();
    std::ofstream(CQVNoctane::DownloadFolder() + "PreAmp20KHzFixture.hex")
        << ":03000000020100FA\n:0401000012345678E7\n:00000001FF\n";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(n.InitializeDiagnostics(&ok), S_OK);
    ASSERT_EQ(n.BoardId(), 4288);
    fixture_->memory().eeprom(1).write(0x2000, std::vector<uint8_t>{0x5A});
    EXPECT_EQ(n.RunTest(9, 2), S_OK) << dump();
    EXPECT_EQ(linesWith("SRAM Test 0x4000-0xCFFF Increment Pattern 2"), 1u);
    EXPECT_EQ(linesWith("ERROR!"), 0u);
    EXPECT_EQ(fixture_->memory().eeprom(1).at(0x2000), 0x5A);  // kept for 4288
    EXPECT_EQ(fixture_->memory().hexDownloads(), 1);
    EXPECT_EQ(fixturePersona_->board().state().productId, 7);
    // Its FPGA wrap (one ADC on its list).
    fixturePersona_->setReply(72, {0xFF});
    EXPECT_EQ(n.RunTest(9, 3), S_OK) << dump();
    EXPECT_EQ(linesWith("Pass Count 256, Last Address Wrapped 0xff00"), 1u);
    EXPECT_EQ(linesWith("!! Wrap Error !!"), 0u);
}

TEST_F(CompactForwardingTest, TheMainBoardFixtureJudgesEachOfItsSuppliesSwitchedOnAlone) {
    auto& n = bench();
    fixture_->setTranslatorAttached(false);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(n.InitializeDiagnostics(&ok), S_OK);
    ASSERT_EQ(n.BoardId(), 4288);
    ASSERT_EQ(n.FixtureNumber(), 1);
    const struct {
        const char* what;
        int dead;  // switch bit of the supply that stays off
        std::vector<std::string> failing;
    } cases[] = {
        {"healthy", -1, {}},
        {"+3.3 V dead", 2, {"+3.3 VDC On/Off Control"}},
        // The 15 V supplies go on together: a dead -15 V fails its own step
        // and leaves the +15 V step whole.
        {"-15 V dead", 4, {"-15 VDC On/Off Control"}},
        {"20 kHz +5 V dead", 0, {"+5 VDC On/Off Control For The 20 KHz Board Only"}},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        fixture_->setFixtureSupplyDead(c.dead);
        EXPECT_EQ(n.RunTest(9, 6), c.failing.empty() ? S_OK : E_FAIL) << c.what << "\n" << dump();
        // Each failing step fails its voltage and its current, nothing else.
        std::vector<std::string> failing;
        {
            std::lock_guard hold(lock_);
            std::string step;
            for (const auto& l : lines_) {
                if (l.find("On/Off Control") != std::string::npos) step = l.substr(l.find('\t') + 1);
                if (l.find("+++ FAILED") != std::string::npos) failing.push_back(step);
            }
        }
        std::vector<std::string> expected;
        for (const auto& f : c.failing) expected.insert(expected.end(), 2, f);
        EXPECT_EQ(failing, expected) << c.what << "\n" << dump();
        EXPECT_EQ(linesWith("Counts Convert to a Current of"), 6u) << c.what;
        // Everything off again, the load too, the bus back on 0x74/3.
        EXPECT_EQ(fixture_->fixtureSwitches(), (std::array<uint8_t, 2>{0xFF, 0xFF})) << c.what;
        EXPECT_EQ(fixture_->muxControl(0x74), 7) << c.what;
    }
}

TEST_F(CompactForwardingTest, ABatteryOutOfItsLimitsFailsAndClearsBitSixOfTheSupplyExpander) {
    auto& n = bench();
    identify(314);
    const struct {
        double volts;
        HRESULT result;
    } cases[] = {{3.0, S_OK}, {2.001, S_OK}, {3.999, S_OK}, {1.5, E_FAIL}, {4.5, E_FAIL}};
    for (const auto& c : cases) {
        {
            std::lock_guard hold(lock_);
            lines_.clear();
        }
        fixture_->setBatteryVolts(c.volts);
        const auto before = fixture_->supplyExpander();
        EXPECT_EQ(n.RunTestOperation(16), c.result) << c.volts << "\n" << dump();
        EXPECT_EQ(linesWith("Battery Votage Check: "), 1u) << c.volts;
        EXPECT_EQ(fixture_->muxControl(0x70), 0) << c.volts;  // released after the reading
        const auto after = fixture_->supplyExpander();
        if (c.result == S_OK) {
            EXPECT_EQ(after, before) << c.volts;
        } else {
            const uint8_t byte = static_cast<uint8_t>(before[1] & ~0x40);
            EXPECT_EQ(after, (std::array<uint8_t, 2>{byte, byte})) << c.volts;
        }
    }
}

}  // namespace
}  // namespace usb_ccd_testing
