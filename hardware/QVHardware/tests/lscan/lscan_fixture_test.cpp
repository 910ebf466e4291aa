// The line-scan fixture controller on the emulated fixture: the board list
// by board id with the head-board question, the configuration byte, the
// prepared requests and their lock, the dispatcher's refusal of a test of
// another board, the rest state and the abort, on the test clock.

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/diagnostics/select_head_board_dlg.h"
#include "hardware/QVHardware/tests/diagnostics/diagnostic_events.h"
#include "hardware/QVHardware/tests/support/lock_watched_record.h"
#include "hardware/QVHardware/tests/support/usb_reconnect.h"
#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/usb_ccd/lscan_fixture_persona.h"
#include "hardware/testing/usb_ccd/lscan_head_board.h"
#include "hardware/testing/usb_ccd/lscan_main_board.h"
#include "hardware/testing/usb_ccd/noctane_fixture.h"
#include "hardware/testing/usb_ccd/pda_persona.h"
#include "platform/com/class_registry.h"
#include "platform/os/text.h"

// The I2C main board's hex file and the binary the build's objcopy made of
// it (hardware/QVHardware/CMakeLists.txt).
extern const char kLScanI2CHex[], kLScanI2CBin[];

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::LScanFixturePersona;
std::vector<std::string> takeLines(std::mutex& lock, std::vector<std::string>& lines);

using kestrola::hw::testing::ScriptedOperator;
using Catalogue = diagnostics_testing::BoardCatalogue;
using kestrola::hw::testing::LScanMainBoard;

// The built-in images as the emulated chip tells them apart: the loader and
// the RAM-test program by their first byte, the main program by anything else.
void installFirmware() {
    auto image = [](uint8_t first) {
        CQVFirmwareRecord record;
        record.length = 3;
        record.address = 0;
        record.data[0] = first;
        record.data[1] = 0x12;
        record.data[2] = 0x34;
        CQVFirmwareRecord end;
        end.type = 1;
        return std::vector<CQVFirmwareRecord>{record, end};
    };
    CQVEzUsbDevice::SetBuiltInFirmware(0, image(LScanMainBoard::kLoaderMarker));
    CQVEzUsbDevice::SetBuiltInFirmware(1, image(LScanMainBoard::kTestProgramMarker));
    CQVEzUsbDevice::SetBuiltInFirmware(2, image(0x02));
}

class LScanFixtureTest : public UsbCcdTest {
protected:
    void SetUp() override {
        UsbCcdTest::SetUp();
        installFirmware();
        QVSetErrorPrompt(&operator_);
        makeRig();
    }
    // The fixture on the bus and its controller on a port to it, its status
    // lines and completions recorded. The fixture controls no device of its
    // own: no detector is added.
    void makeRig() {
        fixture_ = std::make_unique<LScanFixturePersona>(usb_);
        kestrola::hw::installUsbBackend(usb_.backend());
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        ASSERT_EQ(port_->Create(Variant(u"U:,505,")), S_OK);
        qvstream stream;
        stream.SetCommInterface(port_.get());
        controller_ = std::make_unique<CQVUSBLScanFixture>(stream);
        controller_->SetDiagnosticEventSink(
            [this](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
                std::lock_guard hold(lock_);
                if (event == QVDiagnosticEvent::TestStatus) {
                    statuses_.push_back(kestrola::os::utf16ToUtf8(info.GetStatusText()));
                    changed_.notify_all();
                }
                if (event == QVDiagnosticEvent::TestComplete) {
                    if (onComplete_) onComplete_();
                    completions_.emplace_back(info.GetStatusToken(),
                                              kestrola::os::utf16ToUtf8(info.GetStatusText()));
                    changed_.notify_all();
                }
            });
    }
    void TearDown() override {
        if (controller_) controller_->SetDiagnosticEventSink(nullptr);
        UsbCcdTest::TearDown();
        QVSetErrorPrompt(nullptr);
    }
    CQVUSBLScanFixture& fixture() { return static_cast<CQVUSBLScanFixture&>(*controller_); }
    Catalogue catalogue() { return diagnostics_testing::boardCatalogue(fixture()); }
    static std::vector<int32_t> sorted(std::vector<int32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The worker done with its queue: a test's completion goes out before
    // the fixture is put back at rest. The worker says when its queue has
    // ended; the limit only catches a worker that hangs.
    void idle() {
        EXPECT_TRUE(fixture().WaitForTestEnd(std::chrono::seconds(30)))
            << "the worker never ended its queue";
    }
    // The readout lines of a supply check so far, by name: "F" failed, "P" passed.
    std::vector<std::string> supplyVerdicts() {
        std::vector<std::string> got;
        for (const std::string& l : takeLines(lock_, statuses_)) {
            const size_t at = l.find("\t");
            const size_t brace = l.find("={RO:", at);
            if (at == std::string::npos || brace == std::string::npos) continue;
            got.push_back(l.substr(at + 1, brace - at - 1) +
                          (l.find(";++:FAILED}") != std::string::npos ? " F" : " P"));
        }
        return got;
    }
    // The board list made again for a board id 0 whose head-board question
    // is answered `head` (3: the I2C variant).
    void listWithHead(int32_t head) {
        fixture_->setBoardId(7);
        VARIANT_BOOL ok = VARIANT_FALSE;
        fixture().InitializeDiagnostics(&ok);
        fixture_->setBoardId(0);
        operator_.queueAnswers({head});
        fixture().InitializeDiagnostics(&ok);
    }
    std::vector<std::pair<int32_t, std::string>> completions(size_t n) {
        std::unique_lock hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(30), [&] { return completions_.size() >= n; });
        return completions_;
    }

    ScriptedOperator operator_;
    std::unique_ptr<LScanFixturePersona> fixture_;
    // Run on the worker as each test completes, before the end of its queue
    // switches the board off: what the test itself left.
    std::function<void()> onComplete_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<int32_t, std::string>> completions_;
    std::vector<std::string> statuses_;
};

TEST_F(LScanFixtureTest, TheBoardListFollowsTheBoardIdAndAsksTheHeadOnce) {
    struct Case {
        uint8_t id;
        int32_t answer;  // the head-board question's, for id 0
        Catalogue expected;
        uint8_t config;
    };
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
        fixture_->setReg(0xA0, 0xFF);
        fixture_->setBoardId(k.id);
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
    const size_t asked = operator_.questionCount();
    fixture_->setBoardId(6);  // another id while the main board is in: kept
    fixture().InitializeDiagnostics(&ok);
    EXPECT_EQ(operator_.questionCount(), asked);
    ASSERT_EQ(catalogue().size(), 1u);
    EXPECT_EQ(catalogue()[0].first, 1);
    EXPECT_EQ(fixture().GetTableFilePath(), CQVNoctane::DownloadFolder() + "LineScan_Toshiba.txt");
}

// Regression: a board id read that the fixture answered with no bytes was
// taken for id 7, nothing plugged in: the main board's list and its head
// answer were dropped and the board switched off. The list now stays as it
// was, and the build says it failed.
TEST_F(LScanFixtureTest, ABoardIdTheFixtureDoesNotAnswerKeepsTheList) {
    listWithHead(1);
    ASSERT_EQ(catalogue().size(), 1u);
    fixture_->setReg(0xB1, 0xC0);
    fixture_->setSilentBoardId(true);
    const size_t asked = operator_.questionCount();
    for (bool forced : {true, false}) {
        SCOPED_TRACE(forced);
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_TRUE(FAILED(fixture().BuildBoardList(forced, &ok)));
        EXPECT_EQ(ok, VARIANT_FALSE);
        ASSERT_EQ(catalogue().size(), 1u);
        EXPECT_EQ(catalogue()[0].first, 1);
        EXPECT_EQ(fixture().LastBoardId(), 0);
        EXPECT_EQ(fixture().HeadBoardType(), CQVUSBLScanFixture::kToshiba);
        EXPECT_EQ(fixture_->reg(0xB1), 0xC0) << "the board stays powered";
    }
    fixture_->setSilentBoardId(false);
    fixture_->setBoardId(7);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(fixture().BuildBoardList(false, &ok), S_OK);
    EXPECT_TRUE(catalogue().empty());
    EXPECT_EQ(operator_.questionCount(), asked);
}

// The head-board question as the dialog gets it: its size in dialog units,
// its three part numbers with their buttons' places, the first the
// default; a window closed without a choice is the Hamamatsu head.
TEST(LScanHeadBoardQuestionTest, AsksWithItsSizeAndButtonsAndTheCloseBoxIsHamamatsu) {
    struct Recorder final : IQVErrorPrompt {
        int32_t Ask(const QVPromptRequest&) override { return 0; }
        int32_t RunComponentDialog(const QVComponentDialogRequest& request) override {
            asked = request;
            return kQVDialogSkipped;
        }
        QVComponentDialogRequest asked;
    } recorder;
    QVSetErrorPrompt(&recorder);
    const int32_t answer = CSelectHeadBoardDlg(nullptr).DoModal();
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(answer, CSelectHeadBoardDlg::kHamamatsu);
    EXPECT_EQ(recorder.asked.texts[u"Caption"], u"Select Head Board Type");
    EXPECT_EQ(recorder.asked.texts[u"width"], u"186");
    EXPECT_EQ(recorder.asked.texts[u"height"], u"95");
    const QVDialogTable& buttons = recorder.asked.tables[u"buttons"];
    ASSERT_EQ(buttons.size(), 3u);
    // Each row: value, caption and where the button stands (x, y, width, height).
    EXPECT_EQ(buttons[0], (std::vector<std::u16string>{u"1", u"P/N 582906 (Toshiba)", u"37", u"17",
                                                       u"104", u"14"}));
    EXPECT_EQ(buttons[1], (std::vector<std::u16string>{u"2", u"P/N 583714 (Hamamatsu)", u"37",
                                                       u"39", u"104", u"14"}));
    EXPECT_EQ(buttons[2], (std::vector<std::u16string>{u"3", u"P/N 584259 (I2C Hamamatsu)", u"37",
                                                       u"61", u"104", u"14"}));
    EXPECT_EQ(recorder.asked.texts[u"default"], u"1");
}


// The supply checks: a main-board row out of range ends the check there with
// the board off; an imager board's rows are all read and, after the first
// failure, all reported failed.
TEST_F(LScanFixtureTest, TheSupplyChecksStopAtAMainBoardFaultAndMarkEveryLaterHeadRow) {
    struct Case {
        int32_t head;  // the head-board answer: 3 is the I2C variant
        uint8_t adc;
        int channel;
        double volts;
        int32_t result;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {1, 72, 0, 2.04, 0,
         {"TestFixture Plus 7.5 (V) P", "TestFixture Plus 5 (V) P", "MAIN POWER_IN (V) P",
          "MN_AP_REG_AVCC (V) F"}},
        {3, 73, 1, 1.9, 0,
         {"TestFixture Plus 7.5 (V) P", "TestFixture Plus 5 (V) P", "MAIN POWER_IN (V) F"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        listWithHead(k.head);
        ASSERT_EQ(fixture().IsI2CVariant(), k.head == 3);
        fixture_->setHealthySupplies(k.head == 3);
        fixture_->setAdcVolts(k.adc, k.channel, k.volts);
        takeLines(lock_, statuses_);
        EXPECT_EQ(fixture().TestStep().CheckMainBoardPowerOn(), k.result);
        EXPECT_EQ(supplyVerdicts(), k.expected);
        EXPECT_EQ(fixture_->reg(0xB1) & 0x80, 0);
        if (k.head == 3) {
            EXPECT_EQ(fixture_->expander()[0], 0xFF);
        }
    }
    // The I2C variant's own low input passes.
    fixture_->setHealthySupplies(true);
    fixture_->setAdcVolts(73, 1, 0.02);
    fixture_->setAdcVolts(72, 0, 2.04);
    takeLines(lock_, statuses_);
    EXPECT_EQ(fixture().TestStep().CheckMainBoardPowerOn(), 0);
    EXPECT_EQ(supplyVerdicts(), (std::vector<std::string>{"TestFixture Plus 7.5 (V) P", "TestFixture Plus 5 (V) P",
                                                    "MAIN POWER_IN (V) P", "MN_AP_REG_AVCC (V) F"}));
    // A head board whose second row is high: every row read, the rest marked.
    fixture_->setHealthySupplies(false);
    fixture_->setAdcVolts(73, 4, 2.5);
    takeLines(lock_, statuses_);
    EXPECT_EQ(fixture().TestStep().CheckImagerBoardPowerOn(), 0);
    EXPECT_EQ(supplyVerdicts(), (std::vector<std::string>{"TestFixture Plus 7.5 (V) P", "TestFixture Plus 5 (V) F",
                                                    "IB_P3.3V_DIG (V) F", "IB_AP_REG_AVCC (V) F",
                                                    "IB_PWR_FILT (V) F"}));
    EXPECT_EQ(fixture_->reg(0xB1) & 0x40, 0);
}

// A supply reading the converter did not answer fails its row whatever its
// volts: the I2C variant's main input, which should read near 0 V, is not
// passed on a silent channel, and an imager row whose one missing sample
// pulled 2.5 V into its window (four 2.5 V samples and a 0 average 2.0 V)
// fails as well.
TEST_F(LScanFixtureTest, ASupplyReadingTheConverterDidNotAnswerFailsItsRow) {
    // ADC 73 at 2.0 V on every channel but `silent`, which answers its
    // `failing`-th read (0: none) with nothing and `volts` otherwise.
    const auto converter = [](int silent, int failing, double volts) {
        auto command = std::make_shared<uint8_t>(0);
        auto reads = std::make_shared<int>(0);
        return [=](bool read, std::span<uint8_t> data) {
            if (!read) {
                if (!data.empty()) *command = data[0];
                return true;
            }
            if (data.size() < 2) return false;
            int counts = 2482;  // 2.0 V
            if (((*command >> 4) & 7) == silent) {
                ++*reads;
                if (failing == 0 || *reads == failing) return false;
                counts = static_cast<int>(volts * 4096 / 3.3);
            }
            data[0] = static_cast<uint8_t>(counts >> 8);
            data[1] = static_cast<uint8_t>(counts & 0xFF);
            return true;
        };
    };
    listWithHead(3);
    ASSERT_TRUE(fixture().IsI2CVariant());
    fixture_->setHealthySupplies(true);
    fixture_->attachI2c(73, converter(1, 0, 0.0));  // MAIN POWER_IN never answers
    takeLines(lock_, statuses_);
    EXPECT_EQ(fixture().TestStep().CheckMainBoardPowerOn(), 0);
    EXPECT_EQ(supplyVerdicts(), (std::vector<std::string>{"TestFixture Plus 7.5 (V) P", "TestFixture Plus 5 (V) P",
                                                    "MAIN POWER_IN (V) F"}));
    EXPECT_EQ(fixture_->expander()[0], 0xFF);  // switched off again

    fixture_->attachI2c(73, converter(5, 3, 2.5));  // IB_P3.3V_DIG misses a sample
    takeLines(lock_, statuses_);
    EXPECT_EQ(fixture().TestStep().CheckImagerBoardPowerOn(), 0);
    EXPECT_EQ(supplyVerdicts(), (std::vector<std::string>{"TestFixture Plus 7.5 (V) P", "TestFixture Plus 5 (V) P",
                                                    "IB_P3.3V_DIG (V) F", "IB_AP_REG_AVCC (V) F",
                                                    "IB_PWR_FILT (V) F"}));
    EXPECT_EQ(fixture_->reg(0xB1) & 0x40, 0);
}

// The main board's line preset clears the low bits of the configuration
// byte and keeps the head-board type in bits 3 to 5; a configuration byte
// that does not answer is left as it is, never overwritten with a guess.
TEST_F(LScanFixtureTest, TheMainBoardPresetKeepsTheHeadTypeAndASilentConfigurationByte) {
    struct Case {
        bool silent;
        uint8_t before, after;
        bool succeeded;
    };
    for (const Case& k : {Case{false, 0x0F, 0x08, true}, Case{false, 0xD7, 0xD0, true},
                          Case{true, 0x0F, 0x0F, false}}) {
        SCOPED_TRACE(int(k.before) * 2 + k.silent);
        fixture_->setReg(0xA0, k.before);
        fixture_->setSilentRegister(0xA0, k.silent);
        EXPECT_EQ(SUCCEEDED(fixture().TestStep().SetMainBoardLines()), k.succeeded);
        EXPECT_EQ(fixture_->reg(0xA0), k.after);
        const std::array<int, 16> lines = fixture_->lines();
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(lines[i], i < 6 ? 1 : 0) << i;
    }
    fixture_->setSilentRegister(0xA0, false);
}

// A supply switch whose register does not answer arms nothing: no supply is
// read, and the check fails with the board off.
TEST_F(LScanFixtureTest, ASilentSupplySwitchReadsNoSupplyAndFailsTheMainBoardCheck) {
    fixture_->setBoardId(7);
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    fixture_->setBoardId(0);
    operator_.queueAnswers({1});
    fixture().InitializeDiagnostics(&ok);
    ASSERT_FALSE(fixture().IsI2CVariant());
    fixture_->setHealthySupplies(false);
    fixture_->setSilentRegister(0xB1, true);
    takeLines(lock_, statuses_);
    EXPECT_EQ(fixture().TestStep().CheckMainBoardPowerOn(), 0);
    fixture_->setSilentRegister(0xB1, false);
    const std::vector<std::string> got = takeLines(lock_, statuses_);
    const auto has = [&](const std::string& part) {
        return std::any_of(got.begin(), got.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("Checking Main Board Voltages"));
    EXPECT_FALSE(has("={RO:")) << "no supply is read";
    EXPECT_TRUE(has("Main Board Voltage Checks Failed"));
    EXPECT_FALSE(has("Main Board Voltage Checks Passed"));
    EXPECT_EQ(fixture_->reg(0xB1) & 0x80, 0);
}

// A supply expander that answers one byte of its two is no reading: the
// check is not armed, nothing is written back to it and no supply is read.
TEST_F(LScanFixtureTest, AShortSupplyExpanderReplyArmsNothingAndFailsTheMainBoardCheck) {
    listWithHead(3);
    ASSERT_TRUE(fixture().IsI2CVariant());
    uint8_t kept[2] = {0xFF, 0x5A};
    ASSERT_EQ(fixture().I2CWrite(0x24, kept, 2), S_OK);
    fixture_->setShortExpanderReply(true);
    uint8_t bytes[2] = {0, 0};
    EXPECT_TRUE(FAILED(fixture().I2CRead(0x24, bytes, 2)));
    const size_t writes = fixture_->i2cWrites().size();
    takeLines(lock_, statuses_);
    EXPECT_EQ(fixture().TestStep().CheckMainBoardPowerOn(), 0);
    fixture_->setShortExpanderReply(false);
    const std::vector<std::string> got = takeLines(lock_, statuses_);
    const auto has = [&](const std::string& part) {
        return std::any_of(got.begin(), got.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_FALSE(has("={RO:")) << "no supply is read";
    EXPECT_TRUE(has("Main Board Voltage Checks Failed"));
    // Only the power-down's own write reached the expander: no 0xFE with a
    // second byte made up.
    std::vector<uint8_t> after = fixture_->i2cWrites();
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(writes));
    EXPECT_EQ(std::count(after.begin(), after.end(), uint8_t(0x24)), 1);
    EXPECT_EQ(fixture_->expander(), (std::array<uint8_t, 2>{0xFF, 0xFF}));
}

// A register read back-and-written whose read does not answer is left as it
// is and the failure is the result: the configuration byte of a new main
// board's list, and the main-board supply switch.
TEST_F(LScanFixtureTest, ARegisterThatDoesNotAnswerIsNotWrittenBack) {
    struct Case {
        uint8_t reg;
        std::function<HRESULT()> run;
    };
    VARIANT_BOOL ok = VARIANT_FALSE;
    const Case cases[] = {
        {0xB1, [&] { return fixture().SetBoardPower(false); }},
        {0xB1, [&] { return fixture().SetBoardPower(true); }},
        {0xA0,
         [&] {
             fixture_->setBoardId(0);
             operator_.queueAnswers({1});
             return fixture().BuildBoardList(true, &ok);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(&k - cases);
        fixture_->setBoardId(7);
        fixture().InitializeDiagnostics(&ok);
        fixture_->setReg(k.reg, 0x4A);
        fixture_->setSilentRegister(k.reg, true);
        EXPECT_TRUE(FAILED(k.run()));
        fixture_->setSilentRegister(k.reg, false);
        EXPECT_EQ(fixture_->reg(k.reg), 0x4A);
    }
    // The main board is listed all the same.
    ASSERT_EQ(catalogue().size(), 1u);
    EXPECT_EQ(catalogue()[0].first, 1);
}

TEST_F(LScanFixtureTest, AFirmwarePathThatIsNoTextLeavesTheTablePathEmpty) {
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
    fixture_->setReg(0xB1, 0xC0);  // both supplies on
    EXPECT_EQ(fixture().RunTest(1, 18), CQVUSBLScanFixture::kNotThisBoard);
    EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    EXPECT_EQ(fixture_->lines(),
              (std::array<int, 16>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fixture().RunTest(1, 23), CQVUSBLScanFixture::kNotThisBoard);  // a Toshiba head
    // A token no board has runs nothing and is no refusal.
    const size_t lines = statuses_.size(), done = completions_.size();
    EXPECT_EQ(fixture().RunTest(1, 99), 0);
    EXPECT_EQ(statuses_.size(), lines);
    EXPECT_EQ(completions_.size(), done);
}

// The signal-processor test has the frame of every main-board test: with no
// board's controller nothing is measured, and it ends not run.
TEST_F(LScanFixtureTest, TheSignalProcessorTestMeasuresNothingWithoutTheBoardsController) {
    fixture_->setBoardId(0);
    operator_.queueAnswers({1});  // a Toshiba head
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    takeLines(lock_, statuses_);
    EXPECT_EQ(fixture().TestStep().TestSignalProcessor(), 3);
    for (const std::string& l : takeLines(lock_, statuses_)) {
        EXPECT_EQ(l.find("Offset DAC Balance"), std::string::npos) << l;
        EXPECT_EQ(l.find("Gain/Linearity"), std::string::npos) << l;
    }
}

// The range test is inclusive at both ends and a NaN reading is never in
// range; no tries acquire nothing and answer 0, even with no controller.
TEST_F(LScanFixtureTest, TheRangeTestIsInclusiveAndNoTriesAcquireNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value, lower, upper;
        int32_t in;
    } cases[] = {
        {2.0, 2.0, 2.0, 1}, {1.95, 1.95, 2.25, 1}, {2.25, 1.95, 2.25, 1}, {1.9499, 1.95, 2.25, 0},
        {2.2501, 1.95, 2.25, 0}, {nan, 1.95, 2.25, 0}, {nan, -1e300, 1e300, 0}, {2.0, 2.1, 1.9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CQVLScanBoardTest::InRange(c.value, c.lower, c.upper), c.in)
            << c.value << " in " << c.lower << ".." << c.upper;
    double mean = 7, sd = 7;
    EXPECT_EQ(fixture().TestStep().AcquireUntilQuiet(&mean, &sd, 1.0, 0), 0);
    EXPECT_EQ(mean, 7.0);
    EXPECT_EQ(sd, 7.0);
    EXPECT_EQ(fixture().TestStep().AcquireUntilQuiet(&mean, &sd, 1.0, 3), E_POINTER)
        << "without the board's controller each try fails";
    EXPECT_EQ(mean, 0.0);
}

using qvhardware_testing::LockWatchedRecord;

class WatchedFixture final : public CQVUSBLScanFixture {
public:
    using CQVUSBLScanFixture::CQVUSBLScanFixture;
    ~WatchedFixture() override { ClearBoardList(); }  // while the lock is still there
    void WatchTheBoardRecord(int32_t token) {
        auto watched = std::make_unique<LockWatchedRecord>(LockDiagnostics().mutex(), &deletes,
                                                           &unlockedDeletes);
        watched->SetBoardToken(token);
        watched->SetBoardDescription(m_Boards.at(token)->GetBoardDescription());
        m_Boards[token] = std::move(watched);
    }
    std::atomic<int> deletes{0}, unlockedDeletes{0};
};

// The board list changes under the diagnostics lock, so that no test starts
// on it and no client's walk reads it meanwhile.
TEST_F(LScanFixtureTest, TheBoardListIsRebuiltUnderTheDiagnosticsLock) {
    controller_->SetDiagnosticEventSink(nullptr);
    controller_.reset();
    qvstream stream;
    stream.SetCommInterface(port_.get());
    controller_ = std::make_unique<WatchedFixture>(stream);
    auto& watched = static_cast<WatchedFixture&>(*controller_);
    fixture_->setBoardId(5);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(watched.InitializeDiagnostics(&ok), S_OK);
    watched.WatchTheBoardRecord(9);
    fixture_->setBoardId(6);
    ASSERT_EQ(watched.InitializeDiagnostics(&ok), S_OK);
    EXPECT_EQ(watched.deletes.load(), 1);
    EXPECT_EQ(watched.unlockedDeletes.load(), 0);
    const Catalogue got = catalogue();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 8);
}

// Regression: the board walk by command read the fixture's board id only
// the first time, so a head board swapped for another was still offered
// (and its tests run on the new board). Each first-board command now reads
// the id again; a main board keeps its list and its head answer.
TEST_F(LScanFixtureTest, TheBoardWalkByCommandFollowsTheBoardPluggedIn) {
    const auto firstBoard = [&] {
        EXPECT_EQ(run(qv_std_diag_get_first_board), S_OK);
        return static_cast<int32_t>(outputDouble(qv_pid_diag_board_token));
    };
    fixture_->setBoardId(6);
    EXPECT_EQ(firstBoard(), 8);
    fixture_->setBoardId(5);
    EXPECT_EQ(firstBoard(), 9);
    fixture_->setBoardId(7);
    EXPECT_EQ(firstBoard(), -1);
    fixture_->setBoardId(0);
    operator_.queueAnswers({1});
    const size_t asked = operator_.questionCount();
    EXPECT_EQ(firstBoard(), 1);
    EXPECT_EQ(firstBoard(), 1);
    EXPECT_EQ(operator_.questionCount() - asked, 1u) << "the head is asked once";
    EXPECT_EQ(fixture().HeadBoardType(), CQVUSBLScanFixture::kToshiba);
}

TEST_F(LScanFixtureTest, AnAbortSwitchesTheBoardOffAndTheNextStartRuns) {
    fixture_->setBoardId(5);
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    fixture_->setReg(0xB1, 0xC0);
    ASSERT_EQ(fixture().Abort(), S_OK);
    EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    ASSERT_EQ(fixture().StartTest(9, 17), S_OK);
    const auto done = completions(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);  // it ran: no head board's supplies answer
}

TEST_F(LScanFixtureTest, APreparedRequestHoldsTheLockUntilItRunsAndARefusedOneDoesNot) {
    auto& c = fixture();
    auto otherThreadGetsLock = [&] {
        bool got = false;
        std::thread([&] {
            got = c.CommandLock().try_lock();
            if (got) c.CommandLock().unlock();
        }).join();
        return got;
    };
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
    c.PrepareReadRequest(1, 9, 0xA0);
    EXPECT_EQ(c.ExecuteRequest(&value), S_OK);
    EXPECT_EQ(value, 0x5A);
}

// A request run with nothing prepared by its own thread (a refused prepare,
// or none) is refused and leaves the command lock as it found it: a caller
// that holds the lock for a longer sequence keeps it.
TEST_F(LScanFixtureTest, ARequestRunWithoutItsPrepareFailsAndLeavesTheLockAlone) {
    auto& c = fixture();
    auto otherThreadGetsLock = [&] {
        bool got = false;
        std::thread([&] {
            got = c.CommandLock().try_lock();
            if (got) c.CommandLock().unlock();
        }).join();
        return got;
    };
    const uint8_t before = fixture_->reg(0xA0);
    {
        std::lock_guard sequence(c.CommandLock());
        EXPECT_EQ(c.PrepareWriteRequest(0, 10, 0xA0, kestrola::com::Variant(3.5)), E_INVALIDARG);
        EXPECT_EQ(c.ExecuteRequest(nullptr), E_FAIL);
        EXPECT_FALSE(otherThreadGetsLock()) << "the caller's own hold on the lock was released";
        int32_t value = 0;
        EXPECT_EQ(c.ExecuteLongRequest(&value), E_FAIL);
        EXPECT_FALSE(otherThreadGetsLock());
    }
    EXPECT_TRUE(otherThreadGetsLock());
    EXPECT_EQ(fixture_->reg(0xA0), before) << "a refused request was sent";
    // A request prepared on one thread is not run by another.
    ASSERT_EQ(c.PrepareWriteRequest(0, 10, 0xA0, kestrola::com::Variant(uint8_t(0x33))), S_OK);
    HRESULT other = S_OK;
    // It waits for the lock the prepare holds; the request is not its own.
    std::thread stranger([&] { other = c.ExecuteRequest(nullptr); });
    EXPECT_EQ(c.ExecuteRequest(nullptr), S_OK);
    stranger.join();
    EXPECT_EQ(other, E_FAIL);
    EXPECT_EQ(fixture_->reg(0xA0), 0x33);
    EXPECT_TRUE(otherThreadGetsLock());
}

TEST_F(LScanFixtureTest, TheConvertersReadInVoltsAtTheirOwnScale) {
    auto& step = fixture().TestStep();
    struct Case {
        uint8_t address;
        int channel;
        double volts;
    };
    for (const Case k :
         {Case{72, 4, 2.5}, Case{72, 0, 4.99}, Case{73, 1, 1.65}, Case{73, 6, 0.2}}) {
        fixture_->setAdcVolts(k.address, k.channel, k.volts);
        float volts = -1.0f;
        EXPECT_EQ(step.ReadVolts(k.address, k.channel, &volts, 4, 5), S_OK);
        const double count = k.address == 72 ? 5.0 / 4096 : 3.3 / 4096;
        EXPECT_NEAR(volts, k.volts, count) << int(k.address) << " " << k.channel;
    }
}

// The count is worked out in single precision: a quarter, a half and three
// quarters of the range land on their round counts.
TEST_F(LScanFixtureTest, AFixtureDacWordIsClippedAtTwelveBits) {
    auto& step = fixture().TestStep();
    const std::pair<float, int> cases[] = {{3.3f, 4095}, {1.0f, 1241}, {0.0f, 0},    {4.0f, 4095},
                                           {0.825f, 1024}, {1.65f, 2048}, {2.475f, 3072}};
    for (const auto& [volts, count] : cases) {
        EXPECT_EQ(step.SetFixtureDacVolts(13, volts), S_OK);
        EXPECT_EQ(fixture_->dacCount(13), count) << volts;
    }
}

// Regression: after a reconnection the fixture's requests still went to the
// closed port it was made with.
TEST_F(LScanFixtureTest, AfterAReconnectionTheRequestsGoToTheNewPort) {
    qvhardware_testing::ReconnectUsb(fixture(), CQVUSBLScanFixture::kProductId, &port_);
    EXPECT_EQ(fixture().TestStep().SetFixtureDacVolts(13, 1.0f), S_OK);
    EXPECT_EQ(fixture_->dacCount(13), 1241);
}

TEST_F(LScanFixtureTest, TrackingAFixtureDacCorrectsItsErrorAndOpensTheReadBackPath) {
    auto& step = fixture().TestStep();
    struct Case {
        uint8_t dac;
        double gain, offset;
        float volts;
    };
    for (const Case k :
         {Case{12, 0.97, 0.02, 1.5f}, Case{13, 1.04, -0.03, 2.0f}, Case{12, 1.0, 0.0, 0.5f}}) {
        fixture_->setDacError(k.dac, k.gain, k.offset);
        EXPECT_EQ(step.TrackFixtureDacVolts(k.dac, k.volts, 3, 1), 1);
        const double out = fixture_->dacCount(k.dac) * 3.3 / 4096 * k.gain + k.offset;
        EXPECT_NEAR(out, k.volts, 3.3 / 4096) << int(k.dac);
        const auto lines = fixture_->lines();
        EXPECT_EQ(lines[13], 0);
        EXPECT_EQ(lines[14], 0);
    }
    // 0 V on a DAC whose output sits a little high: the corrections go below
    // zero, which the 12-bit word cannot hold; the DAC stays at 0, never
    // wrapped round to near full scale.
    fixture_->setDacError(12, 1.0, 0.01);
    EXPECT_EQ(step.TrackFixtureDacVolts(12, 0.0f, 3, 1), 1);
    EXPECT_EQ(fixture_->dacCount(12), 0);
    EXPECT_EQ(step.SetFixtureDacVolts(13, -0.5f), S_OK);
    EXPECT_EQ(fixture_->dacCount(13), 0);
    fixture_->setDacError(12, 1.0, 0.0);
    // Another DAC: 0 at once, the path left as it is.
    const int writes = fixture_->dacWrites(12) + fixture_->dacWrites(13);
    EXPECT_EQ(step.TrackFixtureDacVolts(14, 1.0f, 1, 0), 0);
    EXPECT_EQ(fixture_->lines()[13], 1);
    EXPECT_EQ(fixture_->lines()[14], 1);
    EXPECT_EQ(fixture_->dacWrites(12) + fixture_->dacWrites(13), writes);
}

TEST_F(LScanFixtureTest, TheHeadSupplyKeepsTheMainBoardsBit) {
    auto& step = fixture().TestStep();
    for (const uint8_t start : {uint8_t(0x80), uint8_t(0x00), uint8_t(0xC1)}) {
        fixture_->setReg(0xB1, start);
        EXPECT_EQ(step.SetImagerBoardPower(true), S_OK);
        EXPECT_EQ(fixture_->reg(0xB1), start | 0x40);
        EXPECT_EQ(step.SetImagerBoardPower(false), S_OK);
        EXPECT_EQ(fixture_->reg(0xB1), start & ~0x40);
    }
}

TEST_F(LScanFixtureTest, ReportLinesAndVerdictsGoOutUnderTheirHeading) {
    auto& step = fixture().TestStep();
    step.ReportLine("Offset", "1.250 V", 1, 2);
    const std::vector<std::string> framed = {"Offset  \t ", "Offset  \t ", "Offset  \t1.250 V",
                                             "Offset  \t "};
    std::vector<std::string> got;
    {
        std::lock_guard hold(lock_);
        got.swap(statuses_);
    }
    EXPECT_EQ(got, framed);
    EXPECT_EQ(step.ReportHeading(), "Offset");

    struct Case {
        std::array<int32_t, 4> flags;
        HRESULT result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{1, 0, 1, 0},
         E_FAIL,
         {"FAILED STDDEV  \tFAILED STDDEV", "FAILED CHANGE IN COUNTS  \tFAILED CHANGE IN COUNTS",
          "FAILED CHANGE IN COUNTS  \t "}},
        {{1, 1, 1, 1}, S_OK, {"PASSED  \tPASSED", "PASSED  \t "}},
        {{0, 1, 1, 1}, E_FAIL, {"FAILED COUNTS  \tFAILED COUNTS", "FAILED COUNTS  \t "}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(step.ReportVerdict(k.flags[0], k.flags[1], k.flags[2], k.flags[3]), k.result);
        std::lock_guard hold(lock_);
        EXPECT_EQ(statuses_, k.lines);
        statuses_.clear();
    }
}

// A reading against its limits: the reading line and the limit line under
// the heading of the last report line, the limit line followed by its blank
// lines; the limits are inclusive and "NULL" stands for the voltage words.
TEST_F(LScanFixtureTest, ACheckedValueReportsUnderTheLastHeadingWithInclusiveLimits) {
    auto& step = fixture().TestStep();
    step.ReportLine("Gain", "checking", 0, 0);
    struct Case {
        double reading;
        const char* label;
        const char* quantity;
        int32_t after, format;
        HRESULT result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {4.2, "Actual Board Gain", "Gain", 2, 2, S_OK,
         {"Gain  \tActual Board Gain 4.20    - PASSED",
          "Gain  \tExpected Gain: 4.00   Lower Limit: 3.80  Upper Limit: 4.20", "Gain  \t ", "Gain  \t "}},
        {4.21, "NULL", "NULL", 0, 2, E_FAIL,
         {"Gain  \tCounts Convert to a Voltage of 4.21   +++ FAILED",
          "Gain  \tExpected Voltage: 4.00   Lower Limit: 3.80  Upper Limit: 4.20"}},
        {3.8, "Offset", "Offset", 1, 'X', S_OK,
         {"Gain  \tOffset 0x3    - PASSED", "Gain  \tExpected Offset: 0x4   Lower Limit: 0x3  Upper Limit: 0x4",
          "Gain  \t "}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reading);
        {
            std::lock_guard hold(lock_);
            statuses_.clear();
        }
        EXPECT_EQ(step.CheckValue(k.reading, 4.0, 3.8, 4.2, k.label, k.quantity, k.after, k.format, k.format),
                  k.result);
        std::lock_guard hold(lock_);
        EXPECT_EQ(statuses_, k.lines);
    }
    EXPECT_EQ(step.ReportHeading(), "Gain");
}

TEST_F(LScanFixtureTest, TheBootLoaderChecksFindAFaultyRamOrEepromCell) {
    using kestrola::hw::testing::LScanMainBoard;
    struct Case {
        const char* name;
        char memory;  // 'r' RAM, 'e' EEPROM, 0 none
        uint32_t address;
        uint8_t mask, value;
        HRESULT ram, eeprom;
        std::vector<std::string> failures;  // every failure line, in order
    };
    const Case cases[] = {
        {"healthy", 0, 0, 0, 0, S_OK, S_OK, {}},
        {"address line",
         'r',
         0x4004,
         0x01,
         0x01,
         E_FAIL,
         S_OK,
         {"+++ RAM Failure at 0x4004 Expected 0x4"}},
        {"data bit",
         'r',
         0x1E00,
         0x01,
         0x00,
         E_FAIL,
         S_OK,
         {"+++ RAM Failure at 0x1E00 Expected 0x1", "Data Error   EXPECTED: 0xFF  RECEIVED: 0xFE",
          "Data Error   EXPECTED: 0x55  RECEIVED: 0x54"}},
        {"eeprom cell",
         'e',
         0x0100,
         0x08,
         0x00,
         S_OK,
         E_FAIL,
         {"+++ EEPROM Failure at 0x100 Expected 0x8"}},
    };
    for (const Case& k : cases) {
        kestrola::hw::testing::FakeUsb usb;
        LScanMainBoard board(usb);
        if (k.memory == 'r') board.ram().stickBits(k.address, k.mask, k.value);
        if (k.memory == 'e') board.eeprom().stickBits(k.address, k.mask, k.value);
        kestrola::hw::installUsbBackend(usb.backend());
        {
            auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
            ASSERT_EQ(port->Create(Variant(u"U:,34323,")), S_OK);
            qvstream stream;
            stream.SetCommInterface(port.get());
            CQVEzUsbDevice ezusb;
            ezusb.Attach(stream);
            auto& step = fixture().TestStep();
            {
                std::lock_guard hold(lock_);
                statuses_.clear();
            }
            EXPECT_EQ(step.TestBootLoaderRAM(&ezusb), k.ram) << k.name;
            EXPECT_EQ(step.TestBootLoaderEEPROM(&ezusb), k.eeprom) << k.name;
        }
        kestrola::hw::installUsbBackend(usb_.backend());
        std::vector<std::string> lines;
        {
            std::lock_guard hold(lock_);
            lines = statuses_;
        }
        std::vector<std::string> failures;
        size_t ramReads = 0, eepromReads = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("Read RAM address", 0) == 0) ++ramReads;
            if (line.rfind("Read EEPROM address", 0) == 0) ++eepromReads;
            if (line.rfind("+++", 0) == 0 || line.rfind("Data Error", 0) == 0) {
                failures.push_back(line);
                // A failure line follows the read line of its own address.
                if (line.rfind("+++", 0) == 0) {
                    ASSERT_GT(i, 0u);
                    const std::string at = line.substr(
                        line.find("0x"), line.find(' ', line.find("0x")) - line.find("0x"));
                    EXPECT_NE(lines[i - 1].find("address " + at + " "), std::string::npos)
                        << lines[i - 1];
                }
            }
        }
        EXPECT_EQ(failures, k.failures) << k.name;
        EXPECT_EQ(ramReads, 18u) << k.name;
        // The EEPROM's lines are written only when it fails.
        EXPECT_EQ(eepromReads, k.eeprom == S_OK ? 0u : 16u) << k.name;
        EXPECT_EQ(lines.front(), "Testing RAM");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Testing EEPROM"), lines.end());
    }
}

std::vector<std::string> takeLines(std::mutex& lock, std::vector<std::string>& lines) {
    std::lock_guard hold(lock);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
}

bool hasLine(const std::vector<std::string>& v, const std::string& line) {
    return std::find(v.begin(), v.end(), line) != v.end();
}

TEST_F(LScanFixtureTest, WithTheTablesLoadedTheSupplyOnlySwitchesAndNoBoardMeansOff) {
    auto& step = fixture().TestStep();
    fixture_->setBoardId(0);
    operator_.queueAnswers({1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    takeLines(lock_, statuses_);
    fixture_->setReg(0xB1, 0x40);
    step.SetDeviceTablesLoaded(true);
    EXPECT_EQ(step.SetBoardPower(true), S_OK);
    EXPECT_EQ(fixture_->reg(0xB1), 0xC0);
    EXPECT_TRUE(takeLines(lock_, statuses_).empty());
    EXPECT_EQ(step.SetBoardPower(false), S_OK);
    EXPECT_EQ(fixture_->reg(0xB1), 0x40);
    EXPECT_FALSE(step.DeviceTablesLoaded());
    EXPECT_EQ(fixture_->expander()[0], 0xFF);
    EXPECT_EQ(step.PowerDownTable(), CQVNoctane::DownloadFolder() + "ToshibaTheWorks.txt");

    // No board answers at all: both searches fail and the board goes off.
    EXPECT_NE(step.SetBoardPower(true), S_OK);
    const auto got = takeLines(lock_, statuses_);
    EXPECT_TRUE(hasLine(got, "Missing EEPROM Device ID not Found"));
    EXPECT_TRUE(hasLine(got, "Line Scan Device ID not Found"));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "Failed to Download Test Software");
    EXPECT_EQ(fixture_->reg(0xB1) & 0x80, 0);
}

// A blank main board plugged in beside the fixture.
class LScanBlankBoardTest : public LScanFixtureTest {
protected:
    void SetUp() override {
        board_ = std::make_unique<kestrola::hw::testing::LScanMainBoard>(usb_);
        LScanFixtureTest::SetUp();
    }
    std::unique_ptr<kestrola::hw::testing::LScanMainBoard> board_;
};

TEST_F(LScanBlankBoardTest, AFailingEepromCellEndsTheBootstrapWithTheBoardOff) {
    auto& step = fixture().TestStep();
    fixture_->setBoardId(0);
    operator_.queueAnswers({1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    takeLines(lock_, statuses_);
    board_->eeprom().stickBits(0x0800, 0x0B, 0x00);
    EXPECT_EQ(step.SetBoardPower(true), E_FAIL);
    const auto got = takeLines(lock_, statuses_);
    for (const char* line :
         {"Looking for the Missing EEPROM Device ID", "Board Detected with Missing EEPROM ID",
          "BootLoader Download Succeeded", "....RAM Test Passed",
          "+++ EEPROM Failure at 0x800 Expected 0xB", "....+++ FAILED EEPROM Test",
          "Failed to Download Test Software"})
        EXPECT_TRUE(hasLine(got, line)) << line;
    EXPECT_FALSE(hasLine(got, "Attempting to Download the Main Program"));
    EXPECT_EQ(got.back(), "Failed to Download Test Software");
    EXPECT_EQ(fixture_->reg(0xB1) & 0x80, 0);
    EXPECT_FALSE(step.DeviceTablesLoaded());
    // The loader went into the chip before the checks.
    EXPECT_FALSE(board_->board().requests(0xA0).empty());
}

// A failed RAM check does not skip the EEPROM check: both are reported,
// then the bring-up fails with the board off and no main program sent.
TEST_F(LScanBlankBoardTest, AFailingRamCellStillHasTheEepromCheckedAndEndsWithTheBoardOff) {
    auto& step = fixture().TestStep();
    fixture_->setBoardId(0);
    operator_.queueAnswers({1});
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    takeLines(lock_, statuses_);
    board_->ram().stickBits(0x4004, 0x01, 0x01);  // 4 written there reads back 5
    EXPECT_EQ(step.SetBoardPower(true), E_FAIL);
    const auto got = takeLines(lock_, statuses_);
    const auto at = [&](const char* line) {
        return std::find(got.begin(), got.end(), line) - got.begin();
    };
    const char* const order[] = {"Testing RAM", "Read RAM address 0x4004 Value 0x5",
                                 "+++ RAM Failure at 0x4004 Expected 0x4", "Testing EEPROM",
                                 "....EEPROM Test Passed", "Failed to Download Test Software"};
    for (size_t i = 0; i < std::size(order); ++i) {
        ASSERT_LT(at(order[i]), static_cast<long>(got.size())) << order[i];
        if (i) {
            EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
        }
    }
    EXPECT_FALSE(hasLine(got, "....RAM Test Passed"));
    EXPECT_FALSE(hasLine(got, "Attempting to Download the Main Program"));
    EXPECT_EQ(got.back(), "Failed to Download Test Software");
    EXPECT_EQ(fixture_->reg(0xB1) & 0x80, 0);
    EXPECT_FALSE(step.DeviceTablesLoaded());
}

TEST_F(LScanFixtureTest, TheI2CVariantsSupplyIsTheExpanderAndItsPowerDownTableIsItsOwn) {
    auto& step = fixture().TestStep();
    fixture_->setBoardId(0);
    operator_.queueAnswers({3});
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    ASSERT_TRUE(fixture().IsI2CVariant());
    fixture_->setReg(0xB1, 0x80);
    step.SetDeviceTablesLoaded(true);
    EXPECT_EQ(step.SetBoardPower(true), S_OK);
    EXPECT_EQ(fixture_->expander()[0], 0xFE);
    EXPECT_EQ(fixture_->reg(0xB1), 0x00);  // bit 7 is not this board's supply
    EXPECT_EQ(step.SetBoardPower(false), S_OK);
    EXPECT_EQ(fixture_->expander()[0], 0xFF);
    EXPECT_EQ(step.PowerDownTable(), CQVNoctane::DownloadFolder() + "S8380TheWorks.txt");
}

// Regression: the end of a queue, an abort and a new board id switched only
// the register bit 7 off, so an I2C main board stayed on its expander supply
// and its device tables counted as loaded, and its next power-up skipped the
// bring-up. Each goes through the test step's switch.
TEST_F(LScanFixtureTest, EveryWayOffSwitchesTheI2CSupplyAndForgetsTheTables) {
    auto& step = fixture().TestStep();
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"end of queue", [&] { fixture().RunTest(1, 18); }},
        {"abort", [&] { fixture().Abort(); }},
        {"new board id",
         [&] {
             fixture_->setBoardId(7);
             VARIANT_BOOL ok = VARIANT_FALSE;
             fixture().InitializeDiagnostics(&ok);
         }},
    };
    for (const auto& [name, off] : ways) {
        SCOPED_TRACE(name);
        listWithHead(3);
        ASSERT_TRUE(fixture().IsI2CVariant());
        fixture_->setReg(0xB1, 0x40);
        step.SetDeviceTablesLoaded(true);
        ASSERT_EQ(step.SetBoardPower(true), S_OK);
        ASSERT_EQ(fixture_->expander()[0], 0xFE);
        off();
        EXPECT_EQ(fixture_->expander()[0], 0xFF);
        EXPECT_FALSE(step.DeviceTablesLoaded());
        EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    }
}

// The board under test's own controller, without the fixture.
class LScanDeviceTest : public UsbCcdTest {};

TEST_F(LScanDeviceTest, TheAcquisitionSetUpTakesTheChipsOwnSizeAtTenMilliseconds) {
    kestrola::hw::testing::PdaPersona persona(usb_, 5, "PDA VER 1.00", 512);
    auto& pda = connect<CQVUSBPDACtrlr>(5);
    ASSERT_EQ(run(qv_std_init, {}), S_OK);  // identified when it was connected
    CQVLScanBoardTest step;
    step.ConfigureDeviceAcquisition();  // no device: nothing to do
    step.SetDeviceController(&pda);
    step.ConfigureDeviceAcquisition();
    auto in = [&](qvParamId id) {
        Variant value;
        int32_t number = -1;
        if (SUCCEEDED(step.InList()->GetParameterById(id, &value))) value.toInt32(&number);
        return number;
    };
    EXPECT_EQ(in(qv_pid_ccd_area_x_size), 512);
    EXPECT_EQ(in(qv_pid_ccd_area_y_size), 1);
    EXPECT_EQ(in(qv_pid_integration_time), 10);
    EXPECT_EQ(in(qv_pid_units_default), 13);
    EXPECT_EQ(in(qv_pid_gain), 0);
    EXPECT_EQ(in(qv_pid_device_number), 0);  // the earlier parameters stay
    // Attaching to a fixture starts the commands' inputs afresh.
    step.AttachFixture(nullptr, nullptr);
    Variant first;
    EXPECT_EQ(step.InList()->GetFirstParameter(&first), S_FALSE);
}

// A main board in any state on the fixture, with its supplies healthy and
// its head's table files in the download folder.
class LScanBoardTest : public LScanFixtureTest {
protected:
    void SetUp() override {
        LScanFixtureTest::SetUp();
        const std::string folder = CQVLScanBoardTest::DownloadFolder();
        std::filesystem::create_directories(folder);
        for (const char* name :
             {"LineScan_Toshiba1.txt", "LineScan_Toshiba2.txt", "ToshibaTheWorks.txt",
              "LineScan_Hamamatsu1.txt", "LineScan_Hamamatsu2.txt", "S3903-1024TheWorks.txt",
              "S8380TheWorks.txt", "LineScan_Toshiba.txt", "LineScan_Hamamatsu.txt"})
            std::ofstream(folder + name) << "// table\n";
    }
    void plug(uint16_t product = LScanMainBoard::kBlankProduct, int32_t head = 1) {
        board_ = std::make_unique<LScanMainBoard>(usb_, fixture_.get(), product, 256);
        kestrola::hw::installUsbBackend(usb_.backend());  // the new board in the list
        board_->setHead(head == 1 ? LScanMainBoard::Head::toshiba
                                  : LScanMainBoard::Head::hamamatsu);
        fixture_->setHealthySupplies(head == 3);
        fixture_->setBoardId(0);
        operator_.queueAnswers({head});
        VARIANT_BOOL ok = VARIANT_FALSE;
        fixture().InitializeDiagnostics(&ok);
    }
    // Runs the tests in order; their completions (status, text).
    std::vector<std::pair<int32_t, std::string>> run(int32_t board,
                                                     const std::vector<int32_t>& tests) {
        const size_t before = completions(0).size();
        for (int32_t t : tests) EXPECT_EQ(fixture().StartTest(board, t), S_OK);
        auto done = completions(before + tests.size());
        idle();
        return {done.begin() + static_cast<long>(before), done.end()};
    }
    std::vector<std::string> lines() { return takeLines(lock_, statuses_); }
    // A new bus with a new fixture on it (a board of an earlier case stays
    // on the old one).
    void freshRig() {
        controller_.reset();
        board_.reset();
        port_.reset();
        fixture_.reset();
        usb_ = {};
        makeRig();
    }

    std::unique_ptr<LScanMainBoard> board_;
};

TEST_F(LScanBoardTest, ABlankBoardBootstrapsToItsMainProgramAndTables) {
    struct Case {
        uint16_t product;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {LScanMainBoard::kBlankProduct,
         {"Looking for the Missing EEPROM Device ID", "Board Detected with Missing EEPROM ID",
          "Attempting to Download the BootLoader", "BootLoader Download Succeeded", "Testing RAM",
          "....RAM Test Passed", "Testing EEPROM", "....EEPROM Test Passed",
          "Attempting to Download the Main Program", "Main Program Download Successful",
          "Main Program is Running", "Testing FPGA", "....FPGA Test Passed",
          "Loading Device Tables", "....Device Tables Loaded"}},
        {LScanMainBoard::kRunningProduct,
         {"Looking for the Missing EEPROM Device ID", "Missing EEPROM Device ID not Found",
          "Looking for the Line Scan Device ID", "Found Line Scan Device ID",
          "Main Program Download Succeeded", "Testing FPGA", "....FPGA Test Passed",
          "Loading Device Tables", "....Device Tables Loaded"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.product);
        freshRig();
        plug(k.product);
        lines();
        auto& step = fixture().TestStep();
        const HRESULT powered = step.SetBoardPower(true);
        std::vector<std::string> got = lines();
        ASSERT_EQ(powered, S_OK);
        // The bootstrap's own lines, in order (the checks' detail lines between).
        std::vector<std::string> own;
        for (const std::string& l : got)
            if (std::find_if(k.expected.begin(), k.expected.end(),
                             [&](const char* e) { return l == e; }) != k.expected.end())
                own.push_back(l);
        EXPECT_EQ(own, std::vector<std::string>(k.expected.begin(), k.expected.end()));
        EXPECT_TRUE(board_->running());
        EXPECT_TRUE(step.DeviceTablesLoaded());
        ASSERT_NE(fixture().DeviceController(), nullptr);
        EXPECT_EQ(fixture_->reg(0xB1) & 0x80, 0x80);
        // On again with the tables in: nothing is searched or downloaded.
        const int starts = board_->programStarts();
        ASSERT_EQ(step.SetBoardPower(true), S_OK);
        EXPECT_TRUE(lines().empty());
        EXPECT_EQ(board_->programStarts(), starts);
    }
}

// Each head's tables go into the board: its first and second table at the
// bring-up, its own power-down table when the board is switched off (the
// I2C Hamamatsu board's is not the plain one's). Every table file makes one
// vendor write whose index names the file.
TEST_F(LScanBoardTest, EachHeadLoadsItsOwnTablesAtPowerUpAndItsOwnTableAtPowerDown) {
    constexpr uint8_t kMark = 0xB2;  // a parameter write the board takes at any index
    const std::pair<const char*, uint16_t> files[] = {
        {"LineScan_Toshiba1.txt", 901},   {"LineScan_Toshiba2.txt", 902},
        {"ToshibaTheWorks.txt", 903},     {"LineScan_Hamamatsu1.txt", 904},
        {"LineScan_Hamamatsu2.txt", 905}, {"S3903-1024TheWorks.txt", 906},
        {"S8380TheWorks.txt", 907}};
    struct Case {
        int32_t head;  // the operator's answer: 1 Toshiba, 2 Hamamatsu, 3 Hamamatsu with I2C
        std::vector<uint16_t> up, down;
    };
    const Case cases[] = {{1, {901, 902}, {901, 902, 903}},
                          {2, {904, 905}, {904, 905, 906}},
                          {3, {904, 905}, {904, 905, 907}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        freshRig();
        const std::string folder = CQVLScanBoardTest::DownloadFolder();
        for (const auto& [name, index] : files)
            std::ofstream(folder + name) << "VR " << int(kMark) << " " << index << " 0 0 0\n";
        plug(LScanMainBoard::kRunningProduct, k.head);
        if (k.head == 3) operator_.queueFiles({kestrola::os::utf8ToUtf16(kLScanI2CHex)});
        const auto marks = [&] {
            std::vector<uint16_t> loaded;
            for (const auto& e : board_->board().requests(kMark))
                if (e.index > 900) loaded.push_back(e.index);
            return loaded;
        };
        auto& step = fixture().TestStep();
        ASSERT_EQ(step.SetBoardPower(true), S_OK);
        EXPECT_EQ(marks(), k.up);
        ASSERT_EQ(step.SetBoardPower(false), S_OK);
        EXPECT_EQ(marks(), k.down);
        EXPECT_FALSE(step.DeviceTablesLoaded());
    }
}

TEST_F(LScanBoardTest, AFailingFpgaRegisterEndsTheBootstrapWithoutALine) {
    plug(LScanMainBoard::kRunningProduct);
    board_->setStuckRegister(true);
    lines();
    EXPECT_EQ(fixture().TestStep().SetBoardPower(true), E_FAIL);
    const auto got = lines();
    EXPECT_TRUE(hasLine(got, "Testing FPGA"));
    EXPECT_FALSE(hasLine(got, "....+++ FAILED FPGA Test"));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "Failed to Download Test Software");
    EXPECT_EQ(fixture_->reg(0xB1) & 0x80, 0);
}

// A first device table that is not there and that the operator does not
// pick ends the bring-up with the board switched off; one the operator picks
// in its place is loaded like the missing one would have been.
TEST_F(LScanBoardTest, AFirstDeviceTableNobodyFindsEndsTheBringUpSwitchedOff) {
    const std::string folder = CQVLScanBoardTest::DownloadFolder();
    const std::string other = folder + "Elsewhere.txt";
    std::ofstream(other) << "// table\n";
    struct Case {
        std::u16string pick;  // empty: Cancel
        HRESULT result;
        bool loaded;
    };
    const Case cases[] = {{u"", E_FAIL, false}, {kestrola::os::utf8ToUtf16(other), S_OK, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.loaded);
        freshRig();
        std::filesystem::remove(folder + "LineScan_Toshiba1.txt");
        plug(LScanMainBoard::kRunningProduct);
        operator_.queueFiles({k.pick});
        lines();
        auto& step = fixture().TestStep();
        EXPECT_EQ(step.SetBoardPower(true), k.result);
        const auto got = lines();
        EXPECT_TRUE(hasLine(got, "Loading Device Tables"));
        EXPECT_EQ(hasLine(got, "Couldn't Load Device Tables"), !k.loaded);
        EXPECT_EQ(hasLine(got, "....Possible EEPROM Failure"), !k.loaded);
        EXPECT_EQ(hasLine(got, "....Device Tables Loaded"), k.loaded);
        EXPECT_EQ(step.DeviceTablesLoaded(), k.loaded);
        EXPECT_EQ(fixture_->reg(0xB1) & 0x80, k.loaded ? 0x80 : 0);
    }
}

// The red-channel offset walk on a Toshiba board (16 counts per offset
// step): inside the first tolerance nothing is written; within 250 counts it
// steps by 1, farther by 2; a negative offset goes out as its magnitude with
// the sign bit 0x100.
TEST_F(LScanBoardTest, TheRedOffsetWalkStepsByTheDistanceToItsTarget) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    // References that put the chain mid-range: 16384 x (2.405 x 2.0 - 1.6 x 2.0).
    int32_t offset = 99;
    ASSERT_EQ(step.AdjustRedChannelOffset(2.0, 3.0, 2.0, 26378, &offset, 1000, 1000, 1), S_OK);
    EXPECT_EQ(offset, 0);
    double mean = 0, sd = 0;
    const auto offsets = [this] {
        std::vector<int> seen;
        for (const std::string& l : lines())
            if (const size_t at = l.find("ADC Offset: "); at != std::string::npos)
                seen.push_back(std::atoi(l.c_str() + at + 12));
        return seen;
    };
    struct Case {
        int32_t distance;  // target - mean
        std::vector<int> expected;  // the offsets reported, the first before any write
        int red;  // the register's offset at the end
    };
    const Case cases[] = {
        {40, {0}, 0},
        {60, {0, 1}, 1},
        {-60, {0, -1}, -1},
        {-90, {0, -1, -2, -3}, -3},
        {300, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.distance);
        board_->setRedOffset(0);
        ASSERT_EQ(step.AcquireCounts(&mean, &sd), S_OK);
        lines();
        offset = 99;
        EXPECT_EQ(step.AdjustRedChannelOffset(3.0, 3.0, 2.0, static_cast<int32_t>(mean) + k.distance,
                                              &offset, 50, 50, 0),
                  S_OK);
        EXPECT_EQ(offsets(), k.expected);
        EXPECT_EQ(offset, k.red);
        EXPECT_EQ(board_->redOffset(), k.red);
    }
}

// An acquisition whose spectrum never arrives fails with both outputs 0, and
// the data of the acquisition before it is not taken for its own: the
// results object is emptied after every acquisition.
TEST_F(LScanBoardTest, AnAcquisitionWithoutItsSpectrumFailsWithZerosAndNoEarlierData) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    double mean = 0, sd = 0;
    ASSERT_EQ(step.AcquireCounts(&mean, &sd), S_OK);
    EXPECT_GT(mean, 0.0);
    EXPECT_GT(sd, 0.0);
    board_->setFramesLost(true);
    mean = sd = 7.0;
    EXPECT_TRUE(FAILED(step.AcquireCounts(&mean, &sd)));
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(sd, 0.0);
    board_->setFramesLost(false);
    ASSERT_EQ(step.AcquireCounts(&mean, &sd), S_OK);
    EXPECT_GT(mean, 0.0) << "the next acquisition reads its own spectrum";
}

// Acquisitions repeat while the deviation is above the limit, at most the
// tries asked, and stop at the first quiet one.
TEST_F(LScanBoardTest, AcquiringUntilQuietRetriesOnlyANoisyBoard) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    board_->setNoise(5.0);
    struct Case {
        double limit;
        int32_t tries;
        int acquisitions;
    } cases[] = {{1.0, 3, 3}, {10.0, 3, 1}, {1.0, 1, 1}, {1.0, -2, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.limit);
        SCOPED_TRACE(k.tries);
        const int before = board_->acquisitions();
        double mean = 0, sd = 0;
        EXPECT_EQ(step.AcquireUntilQuiet(&mean, &sd, k.limit, k.tries), S_OK);
        EXPECT_EQ(board_->acquisitions() - before, k.acquisitions);
        if (k.acquisitions > 0) {
            EXPECT_GT(sd, 1.0);
        }
    }
}

// Healthy main-board supplies pass every row: the board is powered, its
// test software downloaded, and the check answers 1.
TEST_F(LScanBoardTest, HealthyMainBoardSuppliesPassAndTheTestSoftwareIsDownloaded) {
    plug(LScanMainBoard::kRunningProduct);
    lines();
    EXPECT_EQ(fixture().TestStep().CheckMainBoardPowerOn(), 1);
    const std::vector<std::string> got = lines();
    const auto has = [&](const std::string& part) {
        return std::any_of(got.begin(), got.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    std::vector<std::string> verdicts;
    for (const std::string& l : got) {
        const size_t at = l.find("\t");
        const size_t brace = l.find("={RO:", at);
        if (at == std::string::npos || brace == std::string::npos) continue;
        verdicts.push_back(l.substr(at + 1, brace - at - 1) +
                           (l.find(";++:FAILED}") != std::string::npos ? " F" : " P"));
    }
    EXPECT_EQ(verdicts,
              (std::vector<std::string>{"TestFixture Plus 7.5 (V) P", "TestFixture Plus 5 (V) P",
                                        "MAIN POWER_IN (V) P", "MN_AP_REG_AVCC (V) P", "MN_+3.3V (V) P",
                                        "MN_PWER_FILT (V) P"}));
    EXPECT_TRUE(has("Main Board Voltage Checks Passed"));
    EXPECT_TRUE(has("Downloading Software Required for the Test"));
    EXPECT_FALSE(has("Main Board Voltage Checks Failed"));
    EXPECT_NE(fixture_->reg(0xB1) & 0x80, 0) << "the main board stays powered";
    EXPECT_TRUE(board_->running());
}

// A target the red offset cannot reach ends the walk at the register's
// limit with its failure line; the target is taken as a 16-bit count.
TEST_F(LScanBoardTest, ARedOffsetWalkGivesUpAtTheRegistersLimitAndReadsItsTargetAsSixteenBits) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    double mean = 0, sd = 0;
    struct Case {
        const char* what;
        int32_t distance;  // target - mean, before the 16-bit cut
        HRESULT result;
        int32_t offset;
        size_t reports;  // "ADC Offset" lines: the first before any write
        size_t failures;
    };
    const Case cases[] = {
        {"far above", 10000, E_FAIL, 256, 1 + 128, 1},
        {"far below", -10000, E_FAIL, -256, 1 + 128, 1},
        {"40 above, past 16 bits", 65536 + 40, S_OK, 0, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        board_->setRedOffset(0);
        // The references set for a mid-range count, the count then taken as it is.
        ASSERT_EQ(step.AdjustRedChannelOffset(2.0, 3.0, 2.0, 0, nullptr, 65536, 65536, 1), S_OK);
        board_->setRedOffset(0);
        ASSERT_EQ(step.AcquireCounts(&mean, &sd), S_OK);
        lines();
        int32_t offset = 99;
        EXPECT_EQ(step.AdjustRedChannelOffset(2.0, 3.0, 2.0, static_cast<int32_t>(mean) + k.distance, &offset,
                                              50, 50, 0),
                  k.result);
        EXPECT_EQ(offset, k.offset);
        const auto got = lines();
        const auto with = [&](const std::string& part) {
            return static_cast<size_t>(std::count_if(got.begin(), got.end(), [&](const std::string& l) {
                return l.find(part) != std::string::npos;
            }));
        };
        EXPECT_EQ(with("ADC Offset: "), k.reports);
        EXPECT_EQ(with("+++ Failed to Ajust the AD9826 Red Channel Offset within Limits"), k.failures);
    }
}

// The analog tests of head type 1: the balance walks six offset levels
// (1.6 to 2.6 V) after its gain check, the linearity eleven RO_DAC1 levels
// (2.8 down to 0.8 V). A noisy converter fails every standard deviation the
// tests judge: the baseline and each balance level, and each linearity
// level but the first, whose spread is not judged.
TEST_F(LScanBoardTest, OffsetBalanceAndLinearityWalkTheirLevelsAndJudgeTheirSpreads) {
    struct Case {
        double noise;
        int32_t balance, linearity;                    // the tests' results
        long balanceSpreadFails, linearitySpreadFails;  // "FAILED STDDEV" lines
    };
    const Case cases[] = {{5.0, 1, 1, 0, 0}, {9.0, 0, 0, 7, 10}};
    // Lines whose text (after the heading and its tab) holds the part.
    const auto count = [](const std::vector<std::string>& got, const std::string& part) {
        return std::count_if(got.begin(), got.end(), [&](const std::string& l) {
            const size_t tab = l.find('\t');
            return l.find(part, tab == std::string::npos ? 0 : tab + 1) != std::string::npos;
        });
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.noise);
        freshRig();
        plug(LScanMainBoard::kRunningProduct);
        auto& step = fixture().TestStep();
        ASSERT_EQ(step.SetBoardPower(true), S_OK);
        board_->setNoise(k.noise);
        lines();

        EXPECT_EQ(step.TestOffsetDacBalance(), k.balance);
        auto got = lines();
        // One banner closes the gain check, one opens each level.
        EXPECT_EQ(count(got, "*** Offset DAC Balance ***"), 7);
        EXPECT_EQ(count(got, "Main Board Offset DAC: "), 2 + 6);
        EXPECT_EQ(count(got, "FAILED GAIN"), 0);
        EXPECT_EQ(count(got, "FAILED COUNTS"), 0);
        EXPECT_EQ(count(got, "FAILED STDDEV"), k.balanceSpreadFails);

        EXPECT_EQ(step.TestGainLinearity(), k.linearity);
        got = lines();
        EXPECT_EQ(count(got, "Gain For This Reading: "), 11);
        EXPECT_EQ(count(got, "Average Board Gain: "), 1);
        EXPECT_EQ(count(got, "+++ Failed to Ajust"), 0);
        EXPECT_EQ(count(got, "FAILED GAIN"), 0);
        EXPECT_EQ(count(got, "FAILED COUNTS"), 0);
        EXPECT_EQ(count(got, "FAILED STDDEV"), k.linearitySpreadFails);
    }
}

// The balance's gain check begins with the red offset put back to 0 and
// its two levels named, each under the heading "Gain Verification" with its
// blank lines; the test ends with two star lines headed by the same stars.
TEST_F(LScanBoardTest, TheBalanceOpensWithTheRedOffsetAtZeroAndClosesWithItsStars) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    board_->setNoise(5.0);
    board_->setRedOffset(-7);
    lines();
    EXPECT_EQ(step.TestOffsetDacBalance(), 1);
    EXPECT_EQ(board_->redOffset(), 0);
    const auto got = lines();
    const auto first = std::find(got.begin(), got.end(), "\t<Offset DAC Balance> ");
    ASSERT_GE(std::distance(first, got.end()), 11) << ::testing::PrintToString(got);
    const std::vector<std::string> opening(first + 1, first + 11);
    EXPECT_EQ(opening, (std::vector<std::string>{
                           "Gain Verification  \t ", "Gain Verification  \tGain Verification",
                           "Gain Verification  \t ", "Gain Verification  \tSet Red Offset to 0",
                           "Gain Verification  \t ", "Gain Verification  \tGain Test Set Levels",
                           "Gain Verification  \tSet Level 1: 1.680",
                           "Gain Verification  \tSet Level 2: 2.520", "Gain Verification  \t ",
                           "Gain Verification  \tTest Conditions:"}))
        << ::testing::PrintToString(got);
    const std::string stars(48, '*');
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
              (std::vector<std::string>{stars + "  \t" + stars, stars + "  \t" + stars,
                                        stars + "  \t "}));
}

// The baseline's expectation is (offset x gain - RO_DAC1 x 1.6) x 16384
// with the measured gain: on a quiet board whose gain is 2.405 and whose
// read-backs are 1.4 V and 1.9 V it is 5357.568 counts, limits -+3500.
TEST_F(LScanBoardTest, TheBaselineExpectsTheCountOfTheMeasuredGainAndReadBacks) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    board_->setNoise(0.0);
    lines();
    step.TestOffsetDacBalance();
    const auto got = lines();
    double gain = 0, expected = 0, lower = 0, upper = 0;
    bool found = false;
    for (const std::string& l : got) {
        if (const size_t at = l.find("\tGain: "); at != std::string::npos && gain == 0)
            gain = std::atof(l.c_str() + at + 7);
        if (l.rfind("Base Line Acqusition", 0) == 0 &&
            std::sscanf(l.c_str() + l.find('\t') + 1,
                        "Expected Counts: %lf  Lower Limit: %lf  Upper Limit: %lf", &expected,
                        &lower, &upper) == 3)
            found = true;
    }
    ASSERT_TRUE(found) << ::testing::PrintToString(got);
    EXPECT_NEAR(gain, 2.405, 0.005);
    EXPECT_NEAR(expected, (1.4 * gain - 1.9 * 1.6) * 16384, 20.0);
    EXPECT_NEAR(expected, 5357.568, 200.0);
    EXPECT_NEAR(expected - lower, 3500.0, 0.002);
    EXPECT_NEAR(upper - expected, 3500.0, 0.002);
}

// Stopped before their levels, the balance and the linearity have judged
// only their gain checks: neither is passed, though no judged value failed.
TEST_F(LScanBoardTest, AStoppedBalanceOrLinearityIsNotPassed) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    board_->setNoise(5.0);  // a board that passes both when they run whole
    step.SetStop(true);
    EXPECT_EQ(step.TestOffsetDacBalance(), 0);
    EXPECT_EQ(step.TestGainLinearity(), 0);
    const auto got = lines();
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const std::string& l) { return l.find("Gain For This Reading: ") != std::string::npos; }),
              0)
        << "no level was walked";
    step.SetStop(false);
}

// A board that never ends an acquisition: every count reads 0, both tests
// still walk all their levels and fail, and the red offset walk gives up.
TEST_F(LScanBoardTest, ABoardThatNeverAcquiresFailsBalanceAndLinearityAfterAllTheirLevels) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    board_->setBusy(true);
    lines();
    // Lines whose text (after the heading and its tab) holds the part.
    const auto count = [](const std::vector<std::string>& got, const std::string& part) {
        return std::count_if(got.begin(), got.end(), [&](const std::string& l) {
            const size_t tab = l.find('\t');
            return l.find(part, tab == std::string::npos ? 0 : tab + 1) != std::string::npos;
        });
    };
    EXPECT_EQ(step.TestOffsetDacBalance(), 0);
    auto got = lines();
    EXPECT_EQ(count(got, "Aquisition Failed"), 2 + 1 + 6);
    EXPECT_EQ(count(got, "Main Board Offset DAC: "), 2 + 6);
    EXPECT_EQ(count(got, "FAILED GAIN"), 1);
    EXPECT_EQ(count(got, "PASSED"), 0);
    EXPECT_EQ(step.TestGainLinearity(), 0);
    got = lines();
    EXPECT_EQ(count(got, "Gain For This Reading: "), 11);
    EXPECT_EQ(count(got, "Average Board Gain: "), 1);
    EXPECT_EQ(count(got, "+++ Failed to Ajust the AD9826 Red Channel Offset within Limits"), 1);
    EXPECT_EQ(count(got, "FAILED GAIN"), 1);
    board_->setBusy(false);
}

// The board's offset DAC walked onto its read-back (ADC 72 channel 4), and
// the board told the result in millivolts; only DAC 12 is walked.
TEST_F(LScanBoardTest, TheBoardsOffsetDacIsWalkedOntoItsReadBackAndReported) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    for (const float volts : {1.0f, 2.2f, 1.875f}) {
        SCOPED_TRACE(volts);
        EXPECT_EQ(step.TrackDeviceOffsetDac(12, volts, 3, 1), 1);
        EXPECT_NEAR(board_->dacVolts(12), volts, 5.0 / 4096);
        EXPECT_NEAR(board_->offsetMillivolts(), volts * 1000, 3);
        EXPECT_EQ(fixture_->lines()[13], 0);
        EXPECT_EQ(fixture_->lines()[14], 0);
    }
    const int millivolts = board_->offsetMillivolts();
    EXPECT_EQ(step.TrackDeviceOffsetDac(14, 0.5f, 3, 1), 0);
    EXPECT_EQ(board_->offsetMillivolts(), millivolts);
    EXPECT_EQ(fixture_->lines()[13], 1);
    EXPECT_EQ(fixture_->lines()[14], 1);
}

// A DAC walked until the board's counts stay on a target: on the board's
// own offset DAC (about 31.7 counts per DAC step on a Toshiba chain) it
// settles within one step of the gain; a target the chain cannot reach ends
// after 200 writes with 0.
TEST_F(LScanBoardTest, ADacWalkSettlesOnItsTargetCountsOrGivesUpAfterTwoHundredWrites) {
    plug(LScanMainBoard::kRunningProduct);
    auto& step = fixture().TestStep();
    ASSERT_EQ(step.SetBoardPower(true), S_OK);
    ASSERT_EQ(step.TrackFixtureDacVolts(12, 2.0f, 3, 1), 1);
    const double gain = 4096 / (16384 * 2.405 * 3.3);
    for (const int32_t target : {30000, 20000}) {
        SCOPED_TRACE(target);
        int32_t count = 2482;  // 2.0 V
        EXPECT_EQ(step.TrackDacToCounts(0, 1, 12, &count, target, gain), 1);
        EXPECT_NEAR(board_->dacVolts(12), count * 3.3 / 4096, 1e-9);
        double mean = 0, sd = 0;
        ASSERT_EQ(step.AcquireCounts(&mean, &sd), S_OK);
        EXPECT_LE(std::fabs(mean - target) * gain, 1.0);
    }
    int32_t count = 2482;
    EXPECT_EQ(step.TrackDacToCounts(0, 1, 12, &count, 70000, gain), 0);
    // Any direction flag but 1 walks the other way: from 20000's settling
    // count the walk runs off and gives up.
    int32_t up = 2482, down = 2482;
    step.DeviceController()->WriteDACCounts(12, 2482);
    ASSERT_EQ(step.TrackDacToCounts(0, 1, 12, &up, 20000, gain), 1);
    step.DeviceController()->WriteDACCounts(12, 2482);
    EXPECT_EQ(step.TrackDacToCounts(0, 0, 12, &down, 20000, gain), 0);
    EXPECT_LT((up - 2482) * (down - 2482), 0) << up << " " << down;
    // With the fixture-DAC flag the walk writes the fixture's DAC, 200 times
    // at most, and leaves the board's alone.
    const double boardDac = board_->dacVolts(12);
    const int fixtureWrites = fixture_->dacWrites(13);
    count = 1000;
    EXPECT_EQ(step.TrackDacToCounts(1, 1, 13, &count, 70000, gain), 0);
    EXPECT_EQ(fixture_->dacWrites(13) - fixtureWrites, 200);
    EXPECT_GT(count, 1000);
    EXPECT_EQ(board_->dacVolts(12), boardDac);
    // A stopped run settles nothing: the walk is not done.
    step.SetStop(true);
    count = 2482;
    EXPECT_EQ(step.TrackDacToCounts(0, 1, 12, &count, 30000, gain), 0);
    EXPECT_EQ(count, 2482);
    step.SetStop(false);
}

TEST_F(LScanBoardTest, EveryListedTestOfAHealthyBoardPasses) {
    struct Case {
        int32_t head;  // the head-board answer
        std::vector<int32_t> tests;
    };
    const Case cases[] = {{1, {9, 11, 24, 22, 17, 26, 27, 33}},
                          {2, {9, 11, 24, 22, 23, 17, 26, 27, 33}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        freshRig();
        plug(LScanMainBoard::kBlankProduct, k.head);
        operator_.queueVerdicts({1, 1, 1, 1, 1, 1, 1, 1});
        const auto done = run(1, k.tests);
        ASSERT_EQ(done.size(), k.tests.size());
        for (size_t i = 0; i < done.size(); ++i)
            EXPECT_EQ(done[i].first, 1) << "test " << k.tests[i];
        // The queue ran empty: the board is off and the lines at rest.
        EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    }
}

TEST_F(LScanBoardTest, BoardFaultsFailTheirOwnTests) {
    struct Case {
        const char* name;
        int32_t head;
        std::function<void(LScanMainBoard&)> fault;
        std::vector<std::pair<int32_t, int32_t>> expected;  // test, status
        const char* line;
    };
    const Case cases[] = {
        {"non-linear converter",
         1,
         [](LScanMainBoard& b) { b.setNonLinearity(0.3); },
         {{9, 1}, {11, 1}, {24, 1}, {22, 1}, {26, 0}},
         "FAILED COUNTS"},
        {"board gain 4.5",
         2,
         [](LScanMainBoard& b) { b.setGain(4.5); },
         {{23, 0}},
         "Actual Board Gain"},
        // 16384 x 5 x 0.4 + 400 = 33168 counts at the start signal, past
        // 26250 + 6250: both Hamamatsu tests stop at their calibration.
        {"board gain 5",
         2,
         [](LScanMainBoard& b) { b.setGain(5.0); },
         {{23, 0}, {26, 0}},
         "Error - Check Board Gain"},
        // 16384 x 2.5 x (0.4 + 0.2) + 400 = 24976 counts at the start
        // signal, within its window, but the 0.1 V step adds about 4096
        // where 6553.5 are expected: both calibrations stop after it.
        {"board gain 2.5 on a head input 0.2 V high",
         2,
         [](LScanMainBoard& b) {
             b.setGain(2.5);
             b.setInputOffset(0.2);
         },
         {{23, 0}, {26, 0}},
         "Diff: 2461.500"},
        {"47 of 48 serial bytes",
         1,
         [](LScanMainBoard& b) { b.setSerialShortBy(1); },
         {{27, 0}},
         "ERROR! SerailPort 0, Sent 48 bytes, Read 47 bytes "},
        // Address bit 2 stuck high: words 0-3, 8-11 and 16-18 are wrong; the
        // count stops after the eleventh error, past its address.
        {"wrap address bit 2 stuck",
         1,
         [](LScanMainBoard& b) { b.setWrapStuckBits(4); },
         {{24, 0}},
         "FPGA Wrap Test  \tLast Address Wrapped 19"},
        {"busy board",
         1,
         [](LScanMainBoard& b) { b.setBusy(true); },
         {{24, 3}},
         "Aquisition Failure. The Device is still reporting busy"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        freshRig();
        plug(LScanMainBoard::kBlankProduct, k.head);
        k.fault(*board_);
        lines();
        std::vector<int32_t> tests;
        for (const auto& [t, s] : k.expected) tests.push_back(t);
        const auto done = run(1, tests);
        ASSERT_EQ(done.size(), tests.size());
        for (size_t i = 0; i < done.size(); ++i)
            EXPECT_EQ(done[i].first, k.expected[i].second) << tests[i];
        const auto got = lines();
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const std::string& l) {
            return l.find(k.line) != std::string::npos;
        })) << k.line;
        if (std::string(k.name) == "board gain 5" ||
            std::string(k.name) == "board gain 2.5 on a head input 0.2 V high") {
            EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                    [](const std::string& l) {
                                        return l.find("Error - Check Board Gain") != std::string::npos;
                                    }),
                      2);
            EXPECT_FALSE(std::any_of(got.begin(), got.end(), [](const std::string& l) {
                return l.find("*** DAC Offset Test ***") != std::string::npos;
            }));
        }
        if (std::string(k.name) == "busy board") {
            // One acquisition gives up 5 s after its start on the clock.
            double mean = 1, sd = 1;
            const auto start = clock_.elapsed();
            EXPECT_EQ(fixture().TestStep().AcquireCounts(&mean, &sd), E_FAIL);
            const auto waited = clock_.elapsed() - start;
            EXPECT_GE(waited, std::chrono::seconds(5));
            EXPECT_LT(waited, std::chrono::milliseconds(5100));
            EXPECT_EQ(mean, 0.0);
            EXPECT_TRUE(hasLine(got, "Aquisition Failed"));
            EXPECT_TRUE(hasLine(got, "FPGA Wrap Test  \tLast Address Wrapped 0"));
        }
        if (std::string(k.name) == "wrap address bit 2 stuck") {
            const auto errors = std::count_if(got.begin(), got.end(), [](const std::string& l) {
                return l.find("!! Wrap Error !!") != std::string::npos;
            });
            EXPECT_EQ(errors, 11);
            EXPECT_TRUE(hasLine(
                got, "FPGA Wrap Test  \t!! Wrap Error !! Expected Address 18, Actual Address 22"));
        }
    }
}

// Without a results object the wrap test cannot read a single address: it
// fails instead of passing over nothing checked.
TEST_F(LScanBoardTest, AWrapTestWithoutItsResultsObjectFails) {
    kestrola::com::ClassRegistry::instance().resetForTests();
    freshRig();
    plug(LScanMainBoard::kBlankProduct, 1);
    lines();
    const auto done = run(1, {24});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(hasLine(lines(), "FPGA Wrap Test  \tLast Address Wrapped 0"));
}

// A shadow DAC that reads back 0.2 V high: its offset (about -0.2 V) is
// out of its window, the test goes on through all six levels, which the
// measured offset corrects, and ends failed.
TEST_F(LScanBoardTest, AShadowDacOffsetOutOfItsWindowFailsAfterAllSixLevels) {
    plug();
    fixture_->setAdcSource(72, 7, [this] { return board_->dacVolts(14) + 0.2; });
    lines();
    const auto done = run(1, {22});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    const auto got = lines();
    auto having = [&got](const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : got)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    };
    const auto main = having("     Main board DAC Offset     ={RO:");
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].find(";++:FAILED}"), std::string::npos) << main[0];
    EXPECT_EQ(having("       Shadow DAC Offset       ={RO:-0.200;LO:-0.100;HI:0.100;++:FAILED}")
                  .size(),
              1u)
        << ::testing::PrintToString(having("DAC"));
    const auto levels = having("    Main board I2C shadow DAC  ={RO:");
    ASSERT_EQ(levels.size(), 6u);
    for (const auto& l : levels) EXPECT_EQ(l.find(";++:FAILED}"), std::string::npos) << l;
    EXPECT_EQ(having("        Main board DAC         ={RO:").size(), 6u);
    // The last level, 3 V, after the other five.
    EXPECT_NE(levels.back().find(";LO:2.850;HI:3.150}"), std::string::npos) << levels.back();
}

// The main DAC's offset walk: a DAC that reads back 50 mV low (clipped at
// 0 V) is walked up until its read-back leaves the base and its offset
// corrects every level; one stuck at 2 V is never walked (offset = the
// base reading) and one stuck at 0 V is walked to 1 V: both fail, and every
// level is still measured.
TEST_F(LScanBoardTest, TheMainDacOffsetIsWalkedFromItsBaseReading) {
    const struct {
        const char* name;
        std::function<double(double)> readBack;  // of the DAC's output
        bool offsetPasses;
        double offset;
        size_t failedLevels;
    } cases[] = {
        {"50 mV low", [](double v) { return std::max(0.0, v - 0.05); }, true, 0.05, 0},
        {"stuck at 2 V", [](double) { return 2.0; }, false, 2.0, 5},
        {"stuck at 0 V", [](double) { return 0.0; }, false, 1.0, 6},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        freshRig();
        plug();
        fixture_->setAdcSource(72, 4, [this, &k] { return k.readBack(board_->dacVolts(12)); });
        lines();
        const auto done = run(1, {22});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.offsetPasses && k.failedLevels == 0 ? 1 : 0);
        const auto got = lines();
        auto having = [&got](const std::string& part) {
            std::vector<std::string> out;
            for (const auto& l : got)
                if (l.find(part) != std::string::npos) out.push_back(l);
            return out;
        };
        const auto offset = having("     Main board DAC Offset     ={RO:");
        ASSERT_EQ(offset.size(), 1u);
        EXPECT_EQ(offset[0].find(";++:FAILED}") == std::string::npos, k.offsetPasses) << offset[0];
        const size_t at = offset[0].find("={RO:") + 5;
        EXPECT_NEAR(std::stod(offset[0].substr(at)), k.offset, 0.003) << offset[0];
        const auto levels = having("        Main board DAC         ={RO:");
        ASSERT_EQ(levels.size(), 6u);
        EXPECT_EQ(
            static_cast<size_t>(std::count_if(
                levels.begin(), levels.end(),
                [](const std::string& l) { return l.find(";++:FAILED}") != std::string::npos; })),
            k.failedLevels);
        EXPECT_EQ(having("    Main board I2C shadow DAC  ={RO:").size(), 6u);
    }
}

// The Hamamatsu gain/linearity test: where its linearity saturates decides
// the span check (points 9 and 10 pass, 8 does not), and its fixture-offset
// search takes at most 15 steps. A head input 0.12 V below the fixture's
// signal keeps the board at 0 counts for that many steps, 0.13 V for one
// more (the first then stops at its calibration, its start signal reading
// low); a fixture DAC 13 stuck at 1.5 V never moves the signal.
TEST_F(LScanBoardTest, HamamatsuLinearitySpanAndFixtureOffsetSearch) {
    struct Case {
        const char* name;
        double gain;
        double inputOffset;   // volts the head's input adds to the signal
        bool dacStuck;        // fixture DAC 13 puts out 1.5 V whatever it is set to
        int32_t status;
        long points;          // linearity points run; -1 none
        long searchSteps;
        const char* line;     // in the report
        const char* absent;   // not in the report
    };
    const Case cases[] = {
        {"gain 4, saturates at point 9", 4.0, 0.0, false, 1, 10, 1, nullptr, "Span Error"},
        {"gain 3.3, saturates at point 10", 3.3, 0.0, false, 1, 11, 1, nullptr, "Span Error"},
        {"gain 4.4, saturates at point 8", 4.4, 0.0, false, 0, 9, 1, "Span Error", nullptr},
        {"a search of 15 steps", 4.0, -0.12, false, 0, -1, 15, "Detected signal level change",
         "Failed to find Fixture Offset"},
        {"a 16th step", 4.0, -0.13, false, E_FAIL, 0, 15, "Failed to find Fixture Offset",
         "Detected signal level change"},
        {"a stuck fixture DAC", 4.0, 0.0, true, E_FAIL, 0, 15, "Failed to find Fixture Offset",
         "Detected signal level change"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        freshRig();
        plug(LScanMainBoard::kBlankProduct, 2);
        board_->setGain(k.gain);
        board_->setInputOffset(k.inputOffset);
        if (k.dacStuck) fixture_->setDacError(13, 0.0, 1.5);
        lines();
        const auto done = run(1, {26});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.status);
        const auto got = lines();
        const auto contains = [&got](const std::string& part) {
            return std::any_of(got.begin(), got.end(),
                               [&](const std::string& l) { return l.find(part) != std::string::npos; });
        };
        if (k.line) {
            EXPECT_TRUE(contains(k.line)) << k.line;
        }
        if (k.absent) {
            EXPECT_FALSE(contains(k.absent)) << k.absent;
        }
        if (k.points >= 0) {
            EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                    [](const std::string& l) {
                                        return l.find(std::string(52, '-')) != std::string::npos;
                                    }),
                      k.points);
        }
        // The search's acquisitions: the counts lines after the baseline's.
        const auto base = std::find_if(got.begin(), got.end(), [](const std::string& l) {
            return l.find("Base Line Acquisition Level") != std::string::npos;
        });
        ASSERT_NE(base, got.end());
        long steps = 0;
        for (auto it = base; it != got.end(); ++it) {
            if (it->find("Detected signal level change") != std::string::npos ||
                it->find("Failed to find Fixture Offset") != std::string::npos)
                break;
            if (it->find("Counts: ") != std::string::npos) ++steps;
        }
        EXPECT_EQ(steps, k.searchSteps);
    }
}

// Each linearity point sets the fixture's signal 0.1 V above the level read
// back at the point before: 124.12 codes above a whole code, truncated, so
// every point lies 124 codes above the one before (stepping from the level
// set last would give 125 now and then).
TEST_F(LScanBoardTest, HamamatsuLinearityStepsFromTheLevelReadBack) {
    plug(LScanMainBoard::kBlankProduct, 2);
    board_->setGain(4.0);
    lines();
    const auto done = run(1, {26});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
    const auto got = lines();
    std::vector<long> codes;
    bool inPoint = false;
    for (const auto& l : got) {
        if (l.find(std::string(52, '-')) != std::string::npos) inPoint = true;
        const size_t at = l.find("RO_DAC2: ");
        if (!inPoint || at == std::string::npos) continue;
        codes.push_back(std::lround(std::stod(l.substr(at + 9)) / 0.00080566406));
        inPoint = false;
    }
    ASSERT_EQ(codes.size(), 10u);
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i] - codes[i - 1], 124) << "point " << i;
}

// The DAC offset test's points run from the highest to the lowest, each
// reporting the table's set values (DAC 13 without the calibrated offset),
// and a board of gain 4.5 is judged by the gain closest to 4.
TEST_F(LScanBoardTest, HamamatsuDacOffsetPointsRunFromTheHighestDown) {
    plug(LScanMainBoard::kBlankProduct, 2);
    board_->setGain(4.5);
    lines();
    const auto done = run(1, {23});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    const auto got = lines();
    std::vector<std::string> set;
    for (const auto& l : got)
        if (const size_t at = l.find("={SET_VAL:"); at != std::string::npos) set.push_back(l.substr(l.find('\t') + 1));
    const std::vector<std::string> expected = {
        "DAC1={SET_VAL:2.750}", "DAC2={SET_VAL:3.250}", "OffsetDAC={SET_VAL:3.025}",
        "DAC1={SET_VAL:2.250}", "DAC2={SET_VAL:2.750}", "OffsetDAC={SET_VAL:2.600}",
        "DAC1={SET_VAL:1.750}", "DAC2={SET_VAL:2.250}", "OffsetDAC={SET_VAL:2.150}",
        "DAC1={SET_VAL:1.250}", "DAC2={SET_VAL:1.750}", "OffsetDAC={SET_VAL:1.725}",
        "DAC1={SET_VAL:0.750}", "DAC2={SET_VAL:1.250}", "OffsetDAC={SET_VAL:1.300}",
        "DAC1={SET_VAL:0.250}", "DAC2={SET_VAL:0.750}", "OffsetDAC={SET_VAL:0.865}"};
    EXPECT_EQ(set, expected);
    // The first point measured is logged; the gain check fails on it.
    const auto logged = std::find_if(got.begin(), got.end(), [](const std::string& l) {
        return l.find("Gain Logged for Testing") != std::string::npos;
    });
    const auto first = std::find_if(got.begin(), got.end(), [](const std::string& l) {
        return l.find("Board Gain: ") != std::string::npos;
    });
    EXPECT_LT(logged, first);
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string& l) {
        return l.find("Actual Board Gain 4.5") != std::string::npos && l.find("+++ FAILED") != std::string::npos;
    }));
}

// The DAC offset test on a board of the nominal gain: it passes with the
// offset table of its variant; with a main-board supply out of range the
// board is left unpowered, the calibration still runs, reads no counts and
// ends the test failed before any point.
TEST_F(LScanBoardTest, HamamatsuDacOffsetTakesItsVariantsTableAndSkipsThePointsOnAPowerFault) {
    struct Case {
        const char* name;
        int32_t head;  // 3: the I2C variant
        bool supplyFault;
        int32_t status;
        std::vector<std::string> offsets;  // the OffsetDAC set values in order
        bool gainError;                    // the calibration ends the test
    };
    const Case cases[] = {
        {"standard", 2, false, 1,
         {"OffsetDAC={SET_VAL:3.025}", "OffsetDAC={SET_VAL:2.600}", "OffsetDAC={SET_VAL:2.150}",
          "OffsetDAC={SET_VAL:1.725}", "OffsetDAC={SET_VAL:1.300}", "OffsetDAC={SET_VAL:0.865}"},
         false},
        {"I2C variant", 3, false, 1,
         {"OffsetDAC={SET_VAL:2.525}", "OffsetDAC={SET_VAL:2.200}", "OffsetDAC={SET_VAL:1.825}",
          "OffsetDAC={SET_VAL:1.465}", "OffsetDAC={SET_VAL:1.100}", "OffsetDAC={SET_VAL:0.735}"},
         false},
        {"main-board supply out of range", 2, true, 0, {}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        freshRig();
        plug(LScanMainBoard::kBlankProduct, k.head);
        ASSERT_EQ(fixture().IsI2CVariant(), k.head == 3);
        board_->setGain(4.0);
        if (k.supplyFault) fixture_->setAdcVolts(72, 0, 2.04);
        // The I2C board's main program: the operator picks its hex file.
        if (k.head == 3) operator_.queueFiles({kestrola::os::utf8ToUtf16(kLScanI2CHex)});
        lines();
        const auto done = run(1, {23});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.status) << done[0].second;
        const auto got = lines();
        std::vector<std::string> offsets;
        for (const auto& l : got)
            if (l.find("OffsetDAC={SET_VAL:") != std::string::npos) offsets.push_back(l.substr(l.find('\t') + 1));
        EXPECT_EQ(offsets, k.offsets);
        const auto has = [&got](const char* part) {
            return std::any_of(got.begin(), got.end(),
                               [part](const std::string& l) { return l.find(part) != std::string::npos; });
        };
        EXPECT_TRUE(has("Signal Increment Calibration"));
        EXPECT_EQ(has("Offset: "), !k.gainError);
        EXPECT_EQ(has("Error - Check Board Gain"), k.gainError);
        EXPECT_EQ(has("Actual Board Gain"), !k.gainError);
    }
}

// An abort ends either Hamamatsu test early: the points it did not measure
// are not passed, and neither is the test. The DAC offset test is aborted
// after its first point (a pass on its own), the gain/linearity test of a
// board that saturates only at point 11 as its tenth point begins.
TEST_F(LScanBoardTest, AnAbortedHamamatsuTestDoesNotPass) {
    struct Case {
        int32_t test;
        const char* trigger;  // the report line the abort follows
        int trigger_count;
        double gain;
    };
    const Case cases[] = {{23, "Board Gain: ", 1, 4.0},
                          {26, "----------------------------------------------------", 10, 3.3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.test);
        freshRig();
        plug(LScanMainBoard::kBlankProduct, 2);
        board_->setGain(k.gain);
        bool aborted = false;
        int seen = 0;
        controller_->SetDiagnosticEventSink(
            [this, &aborted, &seen, k](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
                std::lock_guard hold(lock_);
                const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
                if (event == QVDiagnosticEvent::TestStatus && !aborted &&
                    text.find(k.trigger) != std::string::npos && ++seen == k.trigger_count) {
                    aborted = true;
                    fixture().Abort();
                }
                if (event == QVDiagnosticEvent::TestComplete) {
                    completions_.emplace_back(info.GetStatusToken(), text);
                    changed_.notify_all();
                }
            });
        const size_t before = completions(0).size();
        ASSERT_EQ(fixture().StartTest(1, k.test), S_OK);
        const auto done = completions(before + 1);
        idle();
        ASSERT_TRUE(aborted);
        ASSERT_EQ(done.size(), before + 1);
        EXPECT_NE(done.back().first, 1) << done.back().second;
    }
}

TEST_F(LScanBoardTest, BypassedOperatorInputSkipsAndRedoAsksAgain) {
    plug();
    const int32_t bypass = fixture().GetBypassOperatorInputToken();
    ASSERT_EQ(fixture().SetVariable(bypass, Variant(true)), S_OK);
    lines();
    auto done = run(1, {17});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 2);
    const auto skipped = lines();
    EXPECT_TRUE(hasLine(skipped, "\tOPERATOR INPUT={VAL:OP Input Skipped}"));
    // Redo Test: the same clock is shown once more before its answer.
    ASSERT_EQ(fixture().SetVariable(bypass, Variant(false)), S_OK);
    operator_.queueVerdicts({kQVVerdictNone, 1, 1, 1, 1});
    done = run(1, {17});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
    const auto got = lines();
    EXPECT_EQ(std::count(got.begin(), got.end(), "Frequency/Duty Cycle  \tBUSEXP={PORT:1;PIN:0x3}"),
              2);
    EXPECT_EQ(std::count(got.begin(), got.end(), "Frequency/Duty Cycle  \tBUSEXP={PORT:1;PIN:0x2}"),
              1);
}

// The main board's clock tests: the fixture's port 1 lines 3, 2, 1 and 0 in
// turn, each asked with the period and the frequency of the fitted head and
// lowered again after its answer; a clock the operator fails ends the test
// with his verdict and asks no more.
TEST_F(LScanBoardTest, EachClockIsAskedWithItsHeadsPeriodAndAFailedClockEndsTheTest) {
    struct Case {
        int32_t head;
        const char* frequency;
        int32_t periods[4];
    };
    const Case cases[] = {{1, "2.1KHz", {55, 100, 140, 180}}, {2, "3.7KHz", {35, 55, 75, 100}}};
    const auto portOne = [this] {
        const std::array<int, 16> now = fixture_->lines();
        return std::array<int, 4>{now[8], now[9], now[10], now[11]};
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        freshRig();
        plug(LScanMainBoard::kBlankProduct, k.head);
        lines();
        const size_t asked = operator_.questionCount();
        operator_.queueVerdicts({1, 1, 1, 1});
        const auto done = run(1, {17});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 1);
        const std::vector<std::string> questions = operator_.questions();
        ASSERT_EQ(questions.size(), asked + 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(questions[asked + static_cast<size_t>(i)],
                      "modal: Clock Test " + std::to_string(i + 1) + "\n Expect " +
                          std::to_string(k.periods[i]) + " usec +/- 5 usec\nExpect " + k.frequency +
                          " +/- 0.1 KHz")
                << i;
        const auto got = lines();
        for (const char* pin : {"0x3", "0x2", "0x1", "0x0"})
            EXPECT_TRUE(hasLine(
                got, std::string("Frequency/Duty Cycle  \tBUSEXP={PORT:1;PIN:") + pin + "}"))
                << pin;
        EXPECT_EQ(portOne(), (std::array<int, 4>{}));
    }
    // The second clock failed: no third question, its line low again.
    const size_t asked = operator_.questionCount();
    operator_.queueVerdicts({1, kQVVerdictFailed});
    const auto done = run(1, {17});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(operator_.questionCount(), asked + 2);
    EXPECT_EQ(portOne(), (std::array<int, 4>{}));
    const auto got = lines();
    EXPECT_TRUE(hasLine(got, "Frequency/Duty Cycle  \tBUSEXP={PORT:1;PIN:0x2}"));
    EXPECT_FALSE(hasLine(got, "Frequency/Duty Cycle  \tBUSEXP={PORT:1;PIN:0x1}"));
}

TEST_F(LScanBoardTest, ABypassedShutterTestRunsItsAcquisitionsAndEndsSkipped) {
    plug();
    ASSERT_EQ(fixture().SetVariable(fixture().GetBypassOperatorInputToken(), Variant(true)), S_OK);
    lines();
    const size_t asked = operator_.questionCount();
    const auto done = run(1, {33});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 2);
    const auto got = lines();
    EXPECT_TRUE(hasLine(got, "\tOPERATOR INPUT={VAL:OP Input Skipped}"));
    EXPECT_TRUE(hasLine(got, "Shutter Test In Progress....   Use an Oscilloscope to Verify the Signal   "
                             "\tFailed Shutter Test"));
    EXPECT_EQ(operator_.questionCount(), asked);  // nobody was asked
}

// The operator watches 2000 shutter acquisitions and answers; Redo Test
// runs another 2000 before asking again. An acquisition that fails ends the
// test failed without asking.
TEST_F(LScanBoardTest, TheShutterTestTakesTheOperatorsVerdictAfterItsAcquisitions) {
    struct Case {
        const char* name;
        std::vector<int32_t> verdicts;
        bool busy;
        int32_t status;
        int acquisitions;
        size_t asked;
        const char* last;
    };
    const Case cases[] = {
        {"passed", {kQVVerdictPassed}, false, 1, 2000, 1, "Passed Shutter Test"},
        {"failed", {kQVVerdictFailed}, false, 0, 2000, 1, "Failed Shutter Test"},
        {"redo, then passed", {kQVVerdictNone, kQVVerdictPassed}, false, 1, 4000, 2, "Passed Shutter Test"},
        {"busy board", {}, true, 0, 0, 0, "Failed Shutter Test"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        freshRig();
        plug();
        board_->setBusy(k.busy);
        lines();
        const int before = board_->acquisitions();
        const size_t asked = operator_.questionCount();
        for (const int32_t v : k.verdicts) operator_.queueVerdicts({v});
        const auto done = run(1, {33});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.status);
        if (!k.busy) {
            EXPECT_EQ(board_->acquisitions() - before, k.acquisitions);
        }
        EXPECT_EQ(operator_.questionCount() - asked, k.asked);
        const auto got = lines();
        EXPECT_EQ(std::count(got.begin(), got.end(),
                             "Shutter Test In Progress....   Use an Oscilloscope to Verify the Signal   "
                             "\tShutter Test In Progress"),
                  static_cast<long>(std::max<size_t>(k.asked, 1)));
        EXPECT_TRUE(hasLine(got, std::string("Shutter Test In Progress....   Use an Oscilloscope to Verify the "
                                             "Signal   \t") + k.last));
    }
}

// The power-off test switches the board off itself, before it reports: the
// supply at each completion, not only after the queue ran empty (which
// switches the board off in any case).
TEST_F(LScanBoardTest, ThePowerOffTestSwitchesTheBoardOffAndPasses) {
    plug();
    std::vector<int> supplyAtCompletion;
    controller_->SetDiagnosticEventSink([this, &supplyAtCompletion](QVDiagnosticEvent event,
                                                                    const CQVDiagnosticEventInfo& info) {
        const int supply = fixture_->reg(0xB1) & 0x80;
        std::lock_guard hold(lock_);
        if (event == QVDiagnosticEvent::TestStatus)
            statuses_.push_back(kestrola::os::utf16ToUtf8(info.GetStatusText()));
        if (event == QVDiagnosticEvent::TestComplete) {
            supplyAtCompletion.push_back(supply);
            completions_.emplace_back(info.GetStatusToken(),
                                      kestrola::os::utf16ToUtf8(info.GetStatusText()));
            changed_.notify_all();
        }
    });
    const auto done = run(1, {27, 29});
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].first, 1);
    EXPECT_EQ(done[1].first, 1);
    {
        std::lock_guard hold(lock_);
        EXPECT_EQ(supplyAtCompletion, (std::vector<int>{0x80, 0})) << "on after the serial test, off after power-off";
    }
    EXPECT_NE(fixture_->expander()[0], 0xFE);
}

TEST_F(LScanBoardTest, AnAbortDuringTheEepromTestDropsTheQueueAndSwitchesOff) {
    plug();
    bool aborted = false;
    controller_->SetDiagnosticEventSink(
        [this, &aborted](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            std::lock_guard hold(lock_);
            const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
            if (event == QVDiagnosticEvent::TestStatus && !aborted &&
                text.find("EEPROM Test 0x8000") != std::string::npos) {
                aborted = true;
                fixture().Abort();
            }
            if (event == QVDiagnosticEvent::TestComplete) {
                completions_.emplace_back(info.GetStatusToken(), text);
                changed_.notify_all();
            }
        });
    {
        // Both queued before the first can reach its abort: a test runs
        // under the command lock.
        std::lock_guard queued(fixture().CommandLock());
        ASSERT_EQ(fixture().StartTest(1, 11), S_OK);
        ASSERT_EQ(fixture().StartTest(1, 9), S_OK);
    }
    ASSERT_EQ(completions(1).size(), 1u);
    // The worker has left the first test: the second never runs.
    idle();
    EXPECT_TRUE(aborted);
    EXPECT_EQ(completions(1).size(), 1u);
    EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    EXPECT_EQ(fixture_->lines(),
              (std::array<int, 16>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The next start runs.
    const auto done = run(1, {9});
    std::string seen;
    for (const auto& [token, text] : done) seen += std::to_string(token) + " " + text + "\n";
    ASSERT_EQ(done.size(), 1u) << seen;
    EXPECT_EQ(done[0].first, 1);
}

// What the board's own controller answers for a memory test or the
// programming decides the test's status: S_OK passed (1), E_ABORT not run
// (3), any other failure failed (0); only 1 is sent as passed. The board's
// controller is replaced, once the test's heading is out, by one that
// answers as told, and put back when the test completes.
TEST_F(LScanBoardTest, TheBoardControllersAnswerToADeviceTestIsItsStatus) {
    class Answering : public CQVUSBPDACtrlr {
    public:
        Answering() : CQVUSBPDACtrlr(qvstream()) {}
        HRESULT TestSram() override { return answer; }
        HRESULT TestEeprom(const std::filesystem::path&) override { return answer; }
        HRESULT DownloadFirmware(const std::filesystem::path&) override { return answer; }
        std::atomic<HRESULT> answer{S_OK};
    };
    plug();
    Answering device;
    CQVUSBPDACtrlr* real = nullptr;  // the worker's alone
    int swapped = 0;
    controller_->SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
        CQVLScanBoardTest& step = fixture().TestStep();
        const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
        if (event == QVDiagnosticEvent::TestStatus && !real &&
            (text.find("<Main Board SRAM Memory Test>") != std::string::npos ||
             text.find("<Main EEPROM Test>") != std::string::npos ||
             text.find("<Program Main Board>") != std::string::npos)) {
            real = step.DeviceController();
            step.SetDeviceController(&device);
        }
        if (event != QVDiagnosticEvent::TestComplete) return;
        if (real) {
            step.SetDeviceController(real);
            real = nullptr;
            ++swapped;
        }
        std::lock_guard hold(lock_);
        completions_.emplace_back(info.GetStatusToken(), text);
        changed_.notify_all();
    });
    const struct {
        HRESULT answer;
        int32_t status;
    } cases[] = {{S_OK, 1}, {E_ABORT, 3}, {E_FAIL, 0}, {static_cast<HRESULT>(0x80070005), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        device.answer = c.answer;
        const auto done = run(1, {9, 11, 16});
        ASSERT_EQ(done.size(), 3u);
        for (const auto& [status, text] : done) {
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(text.rfind(c.status == 1 ? "Passed" : "Failed", 0), 0u) << text;
        }
    }
    EXPECT_EQ(swapped, 12) << "every test asked the controller put in its place";
}

// Programming the main board with a "Firmware Path" that is no folder runs
// nothing, but the test still ends with its completion: not run.
TEST_F(LScanBoardTest, ProgrammingWithAFirmwarePathThatIsNoTextEndsNotRun) {
    plug(LScanMainBoard::kRunningProduct, 3);
    ASSERT_EQ(fixture().SetVariable(fixture().FirmwarePathVariable(), Variant(int32_t(5))), S_OK);
    const int starts = board_->programStarts();
    const auto done = run(1, {16});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 3);
    EXPECT_EQ(done[0].second.rfind("Failed", 0), 0u) << done[0].second;
    EXPECT_EQ(board_->programStarts(), starts);
    EXPECT_FALSE(fixture().TestStep().DeviceTablesLoaded());
}

TEST_F(LScanBoardTest, TheI2CBoardsMainProgramIsItsHexFile) {
    const std::string bin = kLScanI2CBin, hex = kLScanI2CHex;
    std::ifstream in(bin, std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    plug(LScanMainBoard::kBlankProduct, 3);
    ASSERT_TRUE(fixture().IsI2CVariant());
    // The hex file is not in the download folder yet: the operator picks it.
    const std::string copied = CQVLScanBoardTest::DownloadFolder() + "pda_usb_I2C.hex";
    std::filesystem::remove(copied);
    operator_.queueFiles({kestrola::os::utf8ToUtf16(hex)});
    ASSERT_EQ(fixture().TestStep().SetBoardPower(true), S_OK);
    EXPECT_TRUE(std::filesystem::exists(copied));
    EXPECT_TRUE(board_->running());
    EXPECT_EQ(board_->lastProgram(), expected);
    EXPECT_EQ(fixture_->expander()[0], 0xFE);
}

TEST_F(LScanBoardTest, TheI2CBoardWithoutItsHexFileStaysOnAndSlaveI2CIsChecked) {
    plug(LScanMainBoard::kBlankProduct, 3);
    std::filesystem::remove(CQVLScanBoardTest::DownloadFolder() + "pda_usb_I2C.hex");
    operator_.queueFiles({u""});  // Cancel
    lines();
    EXPECT_EQ(fixture().TestStep().SetBoardPower(true), E_FAIL);
    EXPECT_EQ(fixture_->expander()[0], 0xFE);  // left on
    EXPECT_FALSE(hasLine(lines(), "Failed to Download Test Software"));

    // With its file the slave port is checked before the loop-back; one
    // wrong byte fails the test and skips the loop-back.
    const std::string hexFile = CQVLScanBoardTest::DownloadFolder() + "pda_usb_I2C.hex";
    std::ofstream(hexFile) << ":0300000002010BEF\n:00000001FF\n";
    for (const uint8_t corrupt : {uint8_t(0), uint8_t(0x01)}) {
        SCOPED_TRACE(int(corrupt));
        board_->setSlaveCorruption(corrupt);
        const auto done = run(1, {27});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, corrupt ? 0 : 1);
        const auto got = lines();
        EXPECT_TRUE(hasLine(got, "Verify Results Match  \tVerify Results Match"));
        EXPECT_EQ(
            hasLine(got, "ERROR! Sent: 33H  Received: 32H  \tERROR! Sent: 33H  Received: 32H"),
            corrupt != 0);
        EXPECT_EQ(hasLine(got, "\t<Serial Port 0 Loop Back> "), corrupt == 0);
    }
}

// Regression: an I2C board whose main program file could not be downloaded
// (a damaged file) was reported downloaded.
TEST_F(LScanBoardTest, AMainProgramThatCannotBeDownloadedFailsTheBringUp) {
    plug(LScanMainBoard::kBlankProduct, 3);
    ASSERT_TRUE(fixture().IsI2CVariant());
    std::ofstream(CQVLScanBoardTest::DownloadFolder() + "pda_usb_I2C.hex") << "not a hex record\n";
    lines();
    EXPECT_TRUE(FAILED(fixture().TestStep().SetBoardPower(true)));
    const auto got = lines();
    EXPECT_TRUE(hasLine(got, "Attempting to Download the Main Program"));
    EXPECT_FALSE(hasLine(got, "Main Program Download Successful"));
    EXPECT_TRUE(hasLine(got, "Failed to Download Test Software"));
}

// A programmed I2C board runs its own main program; the download of the
// hex file after the first table is no search for it: a file that cannot
// be downloaded then leaves the board as it was, and the board found
// running decides the bring-up, which goes on to the second table.
TEST_F(LScanBoardTest, AProgrammedBoardRunningItsProgramIsBroughtUpWhenTheHexFileCannotBeDownloaded) {
    plug(LScanMainBoard::kRunningProduct, 3);
    ASSERT_TRUE(fixture().IsI2CVariant());
    std::ofstream(CQVLScanBoardTest::DownloadFolder() + "pda_usb_I2C.hex") << "not a hex record\n";
    lines();
    auto& step = fixture().TestStep();
    EXPECT_EQ(step.SetBoardPower(true), S_OK);
    const auto got = lines();
    EXPECT_TRUE(hasLine(got, "....FPGA Test Passed"));
    EXPECT_FALSE(hasLine(got, "Failed to Download Test Software"));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "....Device Tables Loaded");
    EXPECT_TRUE(step.DeviceTablesLoaded());
    EXPECT_TRUE(board_->running());
    EXPECT_EQ(fixture_->expander()[0], 0xFE);
}

// A slave port that answers six bytes of the eight read back gave no
// reading: its integration time is not taken from the rest of the buffer,
// every byte is an error and the loop-back is skipped.
TEST_F(LScanBoardTest, AShortSlaveI2CReplyFailsTheCheck) {
    plug(LScanMainBoard::kBlankProduct, 3);
    ASSERT_TRUE(fixture().IsI2CVariant());
    std::ofstream(CQVLScanBoardTest::DownloadFolder() + "pda_usb_I2C.hex")
        << ":0300000002010BEF\n:00000001FF\n";
    fixture_->setShortDeviceReply(16, 6);
    lines();
    const auto done = run(1, {27});
    fixture_->setShortDeviceReply(16, 0);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    const auto got = lines();
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const std::string& l) { return l.rfind("ERROR! Sent:", 0) == 0; }),
              4);
    EXPECT_FALSE(hasLine(got, "\t<Serial Port 0 Loop Back> "));
}

// The I2C board's serial test as its slave port sees it, written here from
// the message layout: the set message twice and the read once, each with its
// check byte, all while the expander holds the slave supply (0xFC); board
// request 123 with 0 and 1 around that switch and 0 before the loop-back; the
// expander back at 0xFE; the four patterns of 48 bytes in their order, and no
// box for the operator.
TEST_F(LScanBoardTest, TheI2CBoardsSerialTestSendsItsSlaveMessagesAndPatternsInOrder) {
    plug(LScanMainBoard::kBlankProduct, 3);
    ASSERT_TRUE(fixture().IsI2CVariant());
    std::ofstream(CQVLScanBoardTest::DownloadFolder() + "pda_usb_I2C.hex")
        << ":0300000002010BEF\n:00000001FF\n";
    std::mutex seen;
    std::vector<std::vector<uint8_t>> messages;
    std::vector<uint8_t> supplies;
    uint8_t command = 0;
    fixture_->attachI2c(16, [&](bool read, std::span<uint8_t> data) {
        const uint8_t supply = fixture_->expander()[0];
        std::lock_guard hold(seen);
        supplies.push_back(supply);
        if (!read) {
            messages.emplace_back(data.begin(), data.end());
            command = data.empty() ? 0 : data[0];
            return true;
        }
        std::fill(data.begin(), data.end(), 0);
        if (data.size() == 8 && command == 0x03) {
            const uint8_t reply[8] = {0x03, 0x00, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00};
            std::copy(std::begin(reply), std::end(reply), data.begin());
        }
        return true;
    });
    board_->board().clearLog();
    const size_t asked = operator_.questionCount();
    lines();
    uint8_t leftSupply = 0;
    onComplete_ = [&] { leftSupply = fixture_->expander()[0]; };
    const auto done = run(1, {27});
    onComplete_ = nullptr;
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 1);
    const std::vector<uint8_t> set = {0x02, 0x00, 0x44, 0x33, 0x22, 0x11, 0x00, 0x53};
    const std::vector<uint8_t> get = {0x03, 0, 0, 0, 0, 0, 0, 0xFC};
    {
        std::lock_guard hold(seen);
        EXPECT_EQ(messages, (std::vector<std::vector<uint8_t>>{set, set, get}));
        EXPECT_EQ(supplies.size(), 6u);
        EXPECT_TRUE(std::all_of(supplies.begin(), supplies.end(), [](uint8_t b) { return b == 0xFC; }));
    }
    std::vector<uint16_t> switched;
    for (const auto& r : board_->board().requests(0xB2, 123)) switched.push_back(r.value);
    EXPECT_EQ(switched, (std::vector<uint16_t>{0, 1, 0}));
    EXPECT_EQ(leftSupply, 0xFE);
    EXPECT_EQ(fixture_->expander()[0], 0xFF) << "off at the end of the queue";
    const auto sent = board_->board().requests(0xB2, 121);
    ASSERT_EQ(sent.size(), 4u);
    const uint8_t patterns[4] = {0x00, 0xFF, 0x55, 0xAA};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(sent[i].data, std::vector<uint8_t>(48, patterns[i])) << i;
    const auto questions = operator_.questions();
    EXPECT_EQ(std::count(questions.begin() + static_cast<long>(asked), questions.end(),
                         "box: Make sure serial Port 0 is shorted"),
              0);
    const auto got = lines();
    for (const char* pair : {"Testing Slave I2C", "Set Integration time", "Read Back Integration time",
                             "Verify Results Match"})
        EXPECT_TRUE(hasLine(got, std::string(pair) + "  \t" + pair)) << pair;
    EXPECT_TRUE(hasLine(got, "\t<Serial Port 0 Loop Back> "));
    // The port's recorder goes before what it records into.
    fixture_->attachI2c(16, [](bool, std::span<uint8_t> data) {
        std::fill(data.begin(), data.end(), 0);
        return true;
    });
}

// A main board whose supply check fails runs neither the serial nor the
// shutter test: both end failed, the serial test with 3 (the board's
// controller never came up), the shutter test with the check's 0; nothing
// goes to the board and nobody is asked.
TEST_F(LScanBoardTest, AFailedPowerOnCheckEndsTheSerialAndShutterTestsFailed) {
    plug();
    fixture_->setAdcVolts(72, 0, 2.04);  // MN_AP_REG_AVCC out of its range
    board_->board().clearLog();
    const int before = board_->acquisitions();
    const size_t asked = operator_.questionCount();
    lines();
    const auto done = run(1, {27, 33});
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].first, 3);
    EXPECT_EQ(done[1].first, 0);
    EXPECT_TRUE(board_->board().requests(0xB2, 120).empty());
    EXPECT_TRUE(board_->board().requests(0xB2, 121).empty());
    EXPECT_TRUE(board_->board().requests(0xB2, 123).empty());
    EXPECT_EQ(board_->acquisitions(), before);
    EXPECT_EQ(operator_.questionCount(), asked);
    const auto got = lines();
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string& l) {
        return l.find("MN_AP_REG_AVCC (V)") != std::string::npos;
    }));
    for (const char* part : {"Main Board RS232 Test", "Serial Port 0 Loop Back", "Main Board Shutter Test",
                             "Shutter Test In Progress"})
        EXPECT_FALSE(std::any_of(got.begin(), got.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        })) << part;
}

TEST_F(LScanBoardTest, TheSerialLoopBackStopsAtTheFirstPatternWithWrongBytes) {
    struct Case {
        const char* name;
        std::vector<size_t> stuckAt;  // loop-back bytes with bit 0 stuck high
        int32_t status;
        size_t patternsSent;
        size_t errorLines;
    };
    const Case cases[] = {{"healthy line", {}, 1, 4, 0},
                          {"two bytes stuck", {10, 30}, 0, 1, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        freshRig();
        plug();
        board_->setSerialStuckBits(k.stuckAt, 0x01);
        board_->board().clearLog();
        lines();
        const size_t asked = operator_.questionCount();
        const auto done = run(1, {27});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, k.status);
        const auto got = lines();
        // Every wrong byte of the failing pattern has its line; the next
        // pattern is not sent.
        EXPECT_EQ(std::count(got.begin(), got.end(),
                             "ERROR! SerailPort 0, Set to 0x00, Read 0x01   "
                             "\tSERIAL_PORT_LOOPBACK={PORT:0x0;ReadVal:0x1;ExpVal:0x0}"),
                  static_cast<long>(k.errorLines));
        EXPECT_EQ(board_->board().requests(0xB2, 121).size(), k.patternsSent);
        // Only port 0 is selected, after the operator was told to short it.
        const auto selected = board_->board().requests(0xB2, 120);
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(selected[0].value, 0);
        const auto questions = operator_.questions();
        ASSERT_GT(questions.size(), asked);
        EXPECT_TRUE(std::count(questions.begin() + static_cast<long>(asked), questions.end(),
                               "box: Make sure serial Port 0 is shorted") == 1);
    }
}

// A supply expander that answers one byte of its two is no reading: the
// serial test writes nothing back to it, sends no loop-back and fails.
TEST_F(LScanBoardTest, TheSerialTestWritesNoExpanderByteAfterAShortReply) {
    plug();
    ASSERT_FALSE(fixture().IsI2CVariant());
    uint8_t kept[2] = {0xFF, 0x5A};
    ASSERT_EQ(fixture().I2CWrite(0x24, kept, 2), S_OK);
    fixture_->setShortExpanderReply(true);
    board_->board().clearLog();
    lines();
    const size_t writes = fixture_->i2cWrites().size();
    std::vector<uint8_t> after;
    std::array<uint8_t, 2> left{};
    onComplete_ = [&] {
        after = fixture_->i2cWrites();
        left = fixture_->expander();
    };
    const auto done = run(1, {27});
    onComplete_ = nullptr;
    fixture_->setShortExpanderReply(false);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(writes));
    EXPECT_EQ(std::count(after.begin(), after.end(), uint8_t(0x24)), 0);
    EXPECT_EQ(left, (std::array<uint8_t, 2>{0xFF, 0x5A}));
    EXPECT_TRUE(board_->board().requests(0xB2, 121).empty());
    const auto got = lines();
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string& l) {
        return l.find("ERROR! Supply expander did not answer") != std::string::npos;
    }));
}

TEST_F(LScanBoardTest, ATransferErrorMidTestEndsItFailedWithTheBoardOff) {
    plug();
    // The board stalls the wrap-mode request: the transfer fails inside the
    // test, which ends failed, and the board is switched off.
    board_->board().on(0xB2, 21, [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; });
    lines();
    const auto done = run(1, {24});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_TRUE(hasLine(lines(), "Test Aborted: Communication Error"));
    EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    EXPECT_FALSE(fixture().TestStep().DeviceTablesLoaded());
}

TEST_F(LScanBoardTest, TheFixtureGoingAwayMidQueueEndsItsWorkerWithEverythingOff) {
    plug();
    lines();
    for (int32_t t : {11, 9, 24, 22}) ASSERT_EQ(fixture().StartTest(1, t), S_OK);
    // Destroyed while the first test runs (its heading is out): the abort
    // cuts its waits short, the rest of the queue is dropped and the
    // fixture is left switched off.
    {
        std::unique_lock hold(lock_);
        ASSERT_TRUE(changed_.wait_for(hold, std::chrono::seconds(30),
                                      [&] { return !statuses_.empty(); }));
    }
    controller_->SetDiagnosticEventSink(nullptr);
    controller_.reset();
    EXPECT_EQ(fixture_->reg(0xB1) & 0xC0, 0);
    EXPECT_EQ(fixture_->reg(0xA0), 0);
}

// A head board alone on the fixture.
class LScanHeadTest : public LScanFixtureTest {
protected:
    void plug(kestrola::hw::testing::LScanHeadBoard::Kind kind) {
        head_ = std::make_unique<kestrola::hw::testing::LScanHeadBoard>(*fixture_, kind);
        VARIANT_BOOL ok = VARIANT_FALSE;
        fixture().InitializeDiagnostics(&ok);
        ASSERT_EQ(fixture().LastBoardId(),
                  kind == kestrola::hw::testing::LScanHeadBoard::Kind::toshiba ? 5 : 6);
    }
    std::vector<std::pair<int32_t, std::string>> run(int32_t board,
                                                     const std::vector<int32_t>& tests) {
        const size_t before = completions(0).size();
        for (int32_t t : tests) EXPECT_EQ(fixture().StartTest(board, t), S_OK);
        auto done = completions(before + tests.size());
        idle();
        return {done.begin() + static_cast<long>(before), done.end()};
    }
    std::unique_ptr<kestrola::hw::testing::LScanHeadBoard> head_;
};

TEST_F(LScanHeadTest, HealthyHeadBoardsPassAndAHighStaticLevelFails) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    plug(Kind::toshiba);
    operator_.queueVerdicts({1, 1, 1});
    auto done = run(9, {17, 18, 19, 20});
    ASSERT_EQ(done.size(), 4u);
    for (const auto& d : done) EXPECT_EQ(d.first, 1);
    EXPECT_FALSE(fixture_->clockRunning());
    EXPECT_EQ(fixture_->clockStarts().size(), 3u);
    head_->setStaticLevel(3.51);
    done = run(9, {19});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    head_->setStaticLevel(3.5);
    EXPECT_EQ(run(9, {19}).at(0).first, 1);

    fixture_->setBoardId(7);
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    plug(Kind::hamamatsu);
    operator_.queueVerdicts({1, 1, 1, 1});
    done = run(8, {17, 18, 20, 21});
    ASSERT_EQ(done.size(), 4u);
    for (const auto& d : done) EXPECT_EQ(d.first, 1);
    EXPECT_EQ(fixture_->reg(0xB1) & 0x40, 0);
    // An output 6 % off fails the dynamic test, 4 % off passes.
    head_->setOutputFactor(1.06);
    EXPECT_EQ(run(8, {20}).at(0).first, 0);
    head_->setOutputFactor(1.04);
    EXPECT_EQ(run(8, {20}).at(0).first, 1);
    // Port E right and Port A wrong fail the logic levels.
    fixture_->setReg(0x80, 0x00);
    EXPECT_EQ(run(8, {18}).at(0).first, 0);
    // An operator failing the 40 % clock fails the test; all three are asked.
    const size_t asked = operator_.questionCount();
    operator_.queueVerdicts({1, 0, 1});
    EXPECT_EQ(run(8, {17}).at(0).first, 0);
    EXPECT_EQ(operator_.questionCount() - asked, 3u);
}

// The clock test starts the fixture's clock with each duty cycle's record and
// asks the operator with its own instruction; the charge amplifier test runs
// the clock of its fixture kind. Each report gives the clock's settings.
TEST_F(LScanHeadTest, TheClockTestsStartTheirRecordsAndAskWithTheirInstructions) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    using Bytes = std::vector<uint8_t>;
    fixture_->setBoardId(7);
    VARIANT_BOOL ok = VARIANT_FALSE;
    fixture().InitializeDiagnostics(&ok);
    plug(Kind::hamamatsu);
    const auto since = [this](size_t from) {
        std::lock_guard hold(lock_);
        return std::vector<std::string>(statuses_.begin() + static_cast<long>(from),
                                        statuses_.end());
    };
    const auto has = [](const std::vector<std::string>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    size_t from = 0;
    {
        std::lock_guard hold(lock_);
        from = statuses_.size();
    }
    size_t asked = operator_.questionCount();
    operator_.queueVerdicts({1, 1, 1});
    ASSERT_EQ(run(8, {17}).at(0).first, 1);
    EXPECT_EQ(
        fixture_->clockStarts(),
        (std::vector<Bytes>{{3, 0, 7, 0x01, 5, 4}, {3, 0, 7, 0x02, 5, 3}, {3, 0, 7, 0x04, 5, 1}}));
    EXPECT_FALSE(fixture_->clockRunning());
    std::vector<std::string> questions = operator_.questions();
    ASSERT_EQ(questions.size() - asked, 3u);
    const struct {
        const char *instruction, *heading, *pair;
    } clocks[] = {{"Clock Test 1\nExpect: 50usec +/- 5usec\nExpect: 4.0KHz +/- 0.1KHz",
                   "Imager Brd Clock Test -   20.0% Duty Cycle @ 4KHz",
                   "CLKOUT={PORT:C;BIT_MASK:0x1;DUTYCYCLE:20.0%}"},
                  {"Clock Test 2\nExpect: 100usec +/- 5usec\nExpect: 4.0KHz +/- 0.1KHz",
                   "Imager Brd Clock Test -   40.0% Duty Cycle @ 4KHz",
                   "CLKOUT={PORT:C;BIT_MASK:0x2;DUTYCYCLE:40.0%}"},
                  {"Clock Test 3\nExpect: 200usec +/- 5usec\nExpect: 4.0KHz +/- 0.1KHz",
                   "Imager Brd Clock Test -   80.0% Duty Cycle @ 4KHz",
                   "CLKOUT={PORT:C;BIT_MASK:0x4;DUTYCYCLE:80.0%}"}};
    std::vector<std::string> report = since(from);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(questions[asked + i].find(clocks[i].instruction), std::string::npos)
            << questions[asked + i];
        EXPECT_TRUE(has(report, clocks[i].heading));
        EXPECT_TRUE(has(report, clocks[i].pair));
    }

    const struct {
        bool i2c;
        Bytes record;
        const char* pair;
    } amplifiers[] = {
        {false, {3, 0, 7, 0x80, 5, 4}, "CLKOUT={PORT:C;BIT_MASK:0x80;FREQ:4000;DUTYCYCLE:20.0%}"},
        {true,
         {3, 0, 7, 0x80, 12, 11},
         "CLKOUT={PORT: C  BIT_MASK: 0x80  PERIOD: 600us  On: 550us  Off: 50us}"}};
    for (const auto& a : amplifiers) {
        SCOPED_TRACE(a.i2c);
        if (a.i2c) {
            // The fixture kind is known from the board list; the head board
            // stays on it, its test step is run directly.
            listWithHead(3);
            ASSERT_TRUE(fixture().IsI2CVariant());
            head_ =
                std::make_unique<kestrola::hw::testing::LScanHeadBoard>(*fixture_, Kind::hamamatsu);
        }
        {
            std::lock_guard hold(lock_);
            from = statuses_.size();
        }
        const size_t starts = fixture_->clockStarts().size();
        asked = operator_.questionCount();
        operator_.queueVerdicts({1});
        if (a.i2c)
            ASSERT_EQ(fixture().TestStep().TestImagerChargeAmplifier(), 1);
        else
            ASSERT_EQ(run(8, {21}).at(0).first, 1);
        const std::vector<Bytes> started = fixture_->clockStarts();
        ASSERT_EQ(started.size(), starts + 1);
        EXPECT_EQ(started.back(), a.record);
        EXPECT_FALSE(fixture_->clockRunning());
        questions = operator_.questions();
        ASSERT_EQ(questions.size(), asked + 1);
        EXPECT_NE(questions.back().find("Charge Amplifier Test\nVerify T.P. Waveform"),
                  std::string::npos);
        EXPECT_TRUE(has(since(from), a.pair));
        EXPECT_NEAR(fixture_->dacOutput(12), 2.75, 0.01)
            << "the amplifier test leaves the DAC at 2.75 V";
    }
}

// The logic levels read the power register's port E bits: both low bits on
// the Hamamatsu board, bit 0 alone on the Toshiba board.
TEST_F(LScanHeadTest, ThePortEBitsOfEachImagerBoardDecideItsLogicLevels) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    const struct {
        Kind kind;
        int32_t board;
        uint8_t bits;
        int32_t passed;
    } cases[] = {{Kind::toshiba, 9, 0x2, 1},
                 {Kind::toshiba, 9, 0x1, 0},
                 {Kind::hamamatsu, 8, 0x2, 0},
                 {Kind::hamamatsu, 8, 0x1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.board << " bits " << int(c.bits));
        fixture_->setBoardId(7);
        VARIANT_BOOL ok = VARIANT_FALSE;
        fixture().InitializeDiagnostics(&ok);
        plug(c.kind);
        fixture_->setReg(0xB1, static_cast<uint8_t>((fixture_->reg(0xB1) & ~0x3) | c.bits));
        EXPECT_EQ(run(c.board, {18}).at(0).first, c.passed);
        fixture_->setReg(0xB1, static_cast<uint8_t>(fixture_->reg(0xB1) & ~0x3));
    }
}

// An imager supply out of its range fails every imager test at its power-on
// check: each reports a failed result with the check's status, starts no
// clock, asks the operator nothing and leaves the supply off.
TEST_F(LScanHeadTest, AnImagerSupplyOutOfRangeFailsEachTestBeforeItMeasures) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    const struct {
        Kind kind;
        int32_t board, test;
    } cases[] = {{Kind::hamamatsu, 8, 17},
                 {Kind::hamamatsu, 8, 18},
                 {Kind::toshiba, 9, 19},
                 {Kind::toshiba, 9, 20},
                 {Kind::hamamatsu, 8, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "board " << c.board << " test " << c.test);
        fixture_->setBoardId(7);
        VARIANT_BOOL ok = VARIANT_FALSE;
        fixture().InitializeDiagnostics(&ok);
        plug(c.kind);
        fixture_->setAdcVolts(73, 4, 2.5);  // IB_P3.3V_DIG's converter channel far off
        const size_t starts = fixture_->clockStarts().size(), asked = operator_.questionCount();
        const int dacWrites = fixture_->dacWrites(12);
        const auto done = run(c.board, {c.test});
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, 0);
        EXPECT_EQ(fixture_->clockStarts().size(), starts);
        EXPECT_EQ(operator_.questionCount(), asked);
        EXPECT_EQ(fixture_->dacWrites(12), dacWrites);
        EXPECT_EQ(fixture_->reg(0xB1) & 0x40, 0);
    }
}

// A stop while the first duty cycle is asked, or after the first level was
// measured, leaves the rest unjudged: neither test is passed, and each
// ends with the imager supply off.
TEST_F(LScanHeadTest, AClockOrDynamicTestStoppedPartWayIsNotPassed) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    plug(Kind::toshiba);
    auto& step = fixture().TestStep();
    const struct {
        const char* what;
        const char* trigger;  // the report line the stop follows
        std::function<int32_t()> test;
    } cases[] = {{"clock", "Imager Brd Clock Test -   20.0%", [&] { return step.TestImagerClock(); }},
                 {"dynamic", "IB_AD_CCD_IN", [&] { return step.TestImagerDynamicAnalog(9); }}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        bool stopped = false;
        int levels = 0;
        controller_->SetDiagnosticEventSink([&](QVDiagnosticEvent event, const CQVDiagnosticEventInfo& info) {
            const std::string text = kestrola::os::utf16ToUtf8(info.GetStatusText());
            if (event != QVDiagnosticEvent::TestStatus || text.find(k.trigger) == std::string::npos) return;
            ++levels;
            if (!stopped) step.SetStop(stopped = true);
        });
        operator_.queueVerdicts({1, 1, 1});
        const size_t asked = operator_.questionCount();
        EXPECT_EQ(k.test(), 0);
        step.SetStop(false);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(fixture_->reg(0xB1) & 0x40, 0);
        if (std::string(k.what) == "clock") {
            EXPECT_EQ(operator_.questionCount() - asked, 1u) << "only the first duty cycle was asked";
        } else {
            EXPECT_LT(levels, 6);
        }
        controller_->SetDiagnosticEventSink(nullptr);
    }
}

// A clock the fixture refuses to start ends the clock test as a
// communication error: failed, whatever the operator answered for the duty
// cycles before it, no later duty cycle asked and the imager supply off.
TEST_F(LScanHeadTest, AClockTheFixtureRefusesToStartFailsTheClockTest) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    plug(Kind::toshiba);
    auto starts = std::make_shared<int>(0);
    fixture_->board().on(0xB2, 210, [starts](kestrola::hw::testing::Fx2Request&) {
        return ++*starts == 2 ? E_FAIL : S_OK;
    });
    operator_.queueVerdicts({1, 1, 1});
    const size_t asked = operator_.questionCount();
    const auto done = run(9, {17});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 0);
    EXPECT_EQ(*starts, 2);
    EXPECT_EQ(operator_.questionCount() - asked, 1u);
    {
        std::lock_guard hold(lock_);
        EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), "Test Aborted: Communication Error"),
                  statuses_.end());
    }
    EXPECT_EQ(fixture_->reg(0xB1) & 0x40, 0);  // the imager supply is off again
}

// The dynamic test walks six levels; the Hamamatsu board has its main power
// and its sensor output read at each, the Toshiba board only the output. A
// failed readout fails every later one in the report, in range or not.
TEST_F(LScanHeadTest, TheDynamicTestReadsEachLevelAndAFailureMarksEveryLaterReadout) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    const auto count = [this](const std::string& part, size_t from) {
        std::lock_guard hold(lock_);
        return std::count_if(statuses_.begin() + static_cast<long>(from), statuses_.end(),
                             [&](const std::string& s) { return s.find(part) != std::string::npos; });
    };
    const auto seen = [this] {
        std::lock_guard hold(lock_);
        return statuses_.size();
    };
    const struct {
        Kind kind;
        int32_t board;
        long mainPower;
    } cases[] = {{Kind::toshiba, 9, 0}, {Kind::hamamatsu, 8, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        if (c.kind == Kind::hamamatsu) {
            fixture_->setBoardId(7);
            VARIANT_BOOL ok = VARIANT_FALSE;
            fixture().InitializeDiagnostics(&ok);
        }
        plug(c.kind);
        size_t from = seen();
        EXPECT_EQ(run(c.board, {20}).at(0).first, 1);
        EXPECT_EQ(count(" ADC 2  ={ReadVal:", from), 7);  // the start reading, then one per level
        EXPECT_EQ(count("Hamamatsu Main Power (socket) ={RO:", from), c.mainPower);
        EXPECT_EQ(count("Imager Board CCD Output  ={RO:", from), 6);
        EXPECT_EQ(count(";++:FAILED}", from), 0);
        EXPECT_EQ(fixture_->dacCount(12), 0);
    }
    // The Hamamatsu output 6 % high at the first level only: that readout
    // fails, and so, in the report, does every readout after it.
    fixture_->setAdcSource(72, 5, [this] {
        if (!(fixture_->reg(0xB1) & 0x40)) return 0.0;
        const double v = fixture_->dacOutput(12);
        return v < 0.75 ? v * 1.06 : v;
    });
    const size_t from = seen();
    EXPECT_EQ(run(8, {20}).at(0).first, 0);
    EXPECT_EQ(count("Hamamatsu Main Power (socket) ={RO:", from), 6);
    {
        std::lock_guard hold(lock_);
        std::vector<std::string> readouts;
        for (size_t i = from; i < statuses_.size(); ++i)
            if (statuses_[i].find("Hamamatsu Main Power (socket) ={RO:") != std::string::npos ||
                statuses_[i].find("Imager Board CCD Output  ={RO:") != std::string::npos)
                readouts.push_back(statuses_[i]);
        ASSERT_EQ(readouts.size(), 12u);
        EXPECT_EQ(readouts[0].find(";++:FAILED}"), std::string::npos);  // main power, level 1
        for (size_t i = 1; i < readouts.size(); ++i)
            EXPECT_NE(readouts[i].find(";++:FAILED}"), std::string::npos) << i;
    }
}

// The dynamic test corrects the fixture DAC by what its own converter reads
// back. A read-back stuck at full scale only lowers the DAC, down to 0, never
// sending a count below it (which the DAC would take as a high output); and
// converters that give no reading at all fail the test instead of passing it
// on 0 V measured against limits of 0 V.
TEST_F(LScanHeadTest, TheDynamicTestSurvivesAStuckOrSilentConverter) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    // A converter on the fixture's bus: the supplies read mid-range, the
    // channel under test answers what `channel3` says (no value: nothing).
    const auto converter = [](std::function<std::optional<int>()> channel3) {
        auto command = std::make_shared<uint8_t>(0);
        return [command, channel3](bool read, std::span<uint8_t> data) {
            if (!read) {
                if (!data.empty()) *command = data[0];
                return true;
            }
            std::optional<int> counts = 2482;  // 2.0 V
            if (((*command >> 4) & 7) == 3) counts = channel3();
            if (!counts || data.size() < 2) return false;
            data[0] = static_cast<uint8_t>(*counts >> 8);
            data[1] = static_cast<uint8_t>(*counts & 0xFF);
            return true;
        };
    };
    plug(Kind::toshiba);
    auto seen = std::make_shared<std::vector<int>>();  // the DAC count at each read-back
    fixture_->attachI2c(73, converter([this, seen]() -> std::optional<int> {
        const int count = fixture_->dacCount(12);
        if (seen->empty() || seen->back() != count) seen->push_back(count);
        return 4095;  // full scale
    }));
    EXPECT_EQ(run(9, {20}).at(0).first, 0);
    // Each level starts at its own target count; from there a read-back
    // above the target only ever lowers the DAC.
    std::set<int> targets;
    for (double level = 0.5; level <= 3.2; level += 0.5)
        targets.insert(static_cast<int>(static_cast<float>(level) * 4096 / 3.3));
    ASSERT_FALSE(seen->empty());
    for (size_t i = 1; i < seen->size(); ++i) {
        if ((*seen)[i] > (*seen)[i - 1]) {
            EXPECT_TRUE(targets.count((*seen)[i])) << (*seen)[i - 1] << " then " << (*seen)[i];
        }
    }
    EXPECT_EQ(fixture_->dacCount(12), 0);

    // Neither the read-back nor the board's output answers: no pass.
    fixture_->attachI2c(73, converter([] { return std::optional<int>(); }));
    fixture_->attachI2c(72, [](bool read, std::span<uint8_t>) { return !read; });
    EXPECT_EQ(run(9, {20}).at(0).first, 0);
    EXPECT_EQ(fixture_->reg(0xB1) & 0x40, 0);  // the imager supply is off again
}

// A sample of an averaged reading that the converter does not answer makes
// the whole reading a failed one: the static level is not passed on an
// average that the missing sample pulled into its window (4.0 V read four
// times and once nothing averages 3.2 V).
TEST_F(LScanHeadTest, AReadingWithASampleTheConverterDidNotAnswerFails) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    plug(Kind::toshiba);
    for (int failing : {0, 3}) {  // 0: every sample answered
        SCOPED_TRACE(failing);
        auto reads = std::make_shared<int>(0);
        auto command = std::make_shared<uint8_t>(0);
        fixture_->attachI2c(72, [=](bool read, std::span<uint8_t> data) {
            if (!read) {
                if (!data.empty()) *command = data[0];
                return true;
            }
            if (data.size() < 2) return false;
            int counts = 0;
            if (((*command >> 4) & 7) == 3) {
                if (++*reads == failing) return false;
                counts = failing ? 3277 : 3400;  // 4.0 V; 4.15 V
            }
            data[0] = static_cast<uint8_t>(counts >> 8);
            data[1] = static_cast<uint8_t>(counts & 0xFF);
            return true;
        });
        // All answered, 4.15 V is out of the window; the average with the
        // missing sample would be in it.
        EXPECT_EQ(run(9, {19}).at(0).first, 0);
        EXPECT_GE(*reads, 5);
    }
}

TEST_F(LScanHeadTest, ALogicLevelRegisterThatDoesNotAnswerFailsItsPort) {
    using Kind = kestrola::hw::testing::LScanHeadBoard::Kind;
    struct Case {
        Kind kind;
        int32_t board;
        uint16_t silent;  // the register whose read comes back empty
    };
    const Case cases[] = {{Kind::toshiba, 9, 0xB1}, {Kind::hamamatsu, 8, 0xB1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.board);
        if (k.kind == Kind::hamamatsu) {
            fixture_->setBoardId(7);
            VARIANT_BOOL ok = VARIANT_FALSE;
            fixture().InitializeDiagnostics(&ok);
        }
        plug(k.kind);
        EXPECT_EQ(run(k.board, {18}).at(0).first, 1);  // answered, the levels pass
        // The logic test's own read of the register (the first one with the
        // imager supply on) gets no byte back: the port it decides fails.
        auto silenced = std::make_shared<bool>(false);
        fixture_->board().on(0xB2, 9, [this, k, silenced](kestrola::hw::testing::Fx2Request& r) {
            const uint8_t value = fixture_->reg(static_cast<uint8_t>(r.value & 0xFF));
            if (r.value == k.silent && (fixture_->reg(0xB1) & 0x40) && !*silenced) {
                *silenced = true;
                return S_OK;  // nothing answered
            }
            r.reply({&value, 1});
            return S_OK;
        });
        EXPECT_EQ(run(k.board, {18}).at(0).first, 0);
        EXPECT_TRUE(*silenced);
        EXPECT_EQ(fixture_->reg(0xB1) & 0x40, 0);  // the imager supply is off again
    }
}

}  // namespace
}  // namespace usb_ccd_testing

