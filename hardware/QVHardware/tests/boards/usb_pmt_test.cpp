#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVHardware/boards/usb_pmt_controller.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/QVHardware/tests/fluorescence_usb/board_test_fixture.h"
#include "hardware/QVHardware/tests/support/lock_watched_record.h"
#include "hardware/QVHardware/tests/support/results_helpers.h"
#include "hardware/testing/fluorescence/pmt_persona.h"
#include "platform/com/safe_array.h"

namespace {

using fluorescence_testing::BoardTest;
using fluorescence_testing::HexRecords;
using kestrola::com::Variant;
using kestrola::hw::testing::PmtPersona;

// The operator of the modeless LED question: answers by a rule, or never.
class LedOperator final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest&) override { return 1; }
    void ShowOperatorInput(uint64_t, const QVOperatorInputRequest& request,
                           std::function<void(int32_t)> answer) override {
        {
            std::lock_guard hold(lock);
            questions.push_back(request.instruction);
        }
        ++shown;
        if (answers) answer(answers(request.instruction));
    }
    void HideOperatorInput(uint64_t) override { ++hidden; }
    std::function<int32_t(const std::u16string&)> answers;  // none: nobody answers
    std::atomic<int> shown{0}, hidden{0};
    std::mutex lock;
    std::vector<std::u16string> questions;
};


// The PMT controller whose board record is watched.
class WatchedPmt final : public CQVUSBPMTCtrlr {
public:
    using CQVUSBPMTCtrlr::CQVUSBPMTCtrlr;
    ~WatchedPmt() override { m_Boards.clear(); }  // while the lock is still there
    // Puts a watched copy of the board record in its place.
    void WatchTheBoardRecord() {
        m_Boards[0] = qvhardware_testing::WatchedCopy(*m_Boards.at(0), LockDiagnostics().mutex(), &deletes,
                                                      &unlockedDeletes);
    }
    std::atomic<int> deletes{0}, unlockedDeletes{0};
};

class PmtTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        writeFirmware("zrw_pmt.hex", HexRecords(0x0000, {0x02, 0x00, 0x20}) + ":00000001FF\n");
    }
    template <class Controller = CQVUSBPMTCtrlr>
    Controller& board(bool programmed = true) {
        state_ = usb_.addLibraryBoard(programmed ? 0x0400 : 0x8613, u"PMT1");
        persona_ = std::make_unique<PmtPersona>(state_, programmed);
        return make<Controller>(programmed ? 0x0400 : 0x8613);
    }
    CQVUSBPMTCtrlr& pmt() { return static_cast<CQVUSBPMTCtrlr&>(*controller_); }
    void TearDown() override {
        QVSetErrorPrompt(nullptr);
        controller_.reset();
        persona_.reset();
        BoardTest::TearDown();
    }
    std::shared_ptr<kestrola::hw::testing::FakeBoardState> state_;
    std::unique_ptr<PmtPersona> persona_;
};

TEST_F(PmtTest, TheStatusByteAndTheRequestsOfTheCommandTable) {
    board();
    persona_->SetStatus(0x43);
    ASSERT_EQ(command(qv_std_detector_status), S_OK);
    EXPECT_EQ(output(qv_pid_lifetime_enabled).lVal, 1);
    EXPECT_EQ(output(qv_pid_status).lVal, 0x40);
    ASSERT_EQ(command(qv_std_lifetime_get_hv), S_OK);
    EXPECT_EQ(output(qv_pid_status).lVal, 2);
    // The threshold: four bytes, its low 16 bits as wValue, the status as wIndex.
    ASSERT_EQ(command(qv_std_zrw_pmt_set_disc_threshold,
                      {{qv_pid_parameter_value, Variant(int32_t(70000))}, {qv_pid_status, Variant(int32_t(1))}}),
              S_OK);
    auto sent = persona_->board().requests(0xB4);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 4464);
    EXPECT_EQ(sent[0].index, 1);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0x70, 0x11, 0x01, 0x00}));
    persona_->SetReply(0xC6, {0x34, 0x12});
    ASSERT_EQ(command(qv_std_zrw_pmt_optimize), S_OK);
    EXPECT_EQ(output(qv_pid_pmt_dcoffset).iVal, 0x1200);
    EXPECT_EQ(output(qv_pid_gain).iVal, 0x1034);
    EXPECT_EQ(output(qv_pid_status).lVal, 0x234);
    // A refused set fails in its first step.
    persona_->Fail(0xB9);
    EXPECT_TRUE(FAILED(command(qv_std_detector_set_gain, {{qv_pid_gain, Variant(int32_t(3))}})));
}

// A short read answers in one, two or four bytes; any other length is no
// answer: the command fails and its output is 0.
TEST_F(PmtTest, AReplyOfAnotherLengthThanOneTwoOrFourBytesFails) {
    board();
    const struct {
        std::vector<uint8_t> reply;
        HRESULT result;
        int32_t value;
    } cases[] = {{{0x05}, S_OK, 5},
                 {{0x34, 0x12}, S_OK, 0x1234},
                 {{0x01, 0x02, 0x03, 0x04}, S_OK, 0x04030201},
                 {{0x01, 0x02, 0x03}, E_FAIL, 0},
                 {{}, E_FAIL, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.size());
        persona_->SetReply(0xC3, c.reply);
        EXPECT_EQ(command(qv_std_zrw_pmt_get_port), c.result);
        EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I4);
        EXPECT_EQ(output(qv_pid_parameter_value).lVal, c.value);
    }
}

// A set command converts its input to the width it sends: a missing input
// sends 0, one that does not fit or is no number fails the command and
// nothing goes to the board.
TEST_F(PmtTest, AnInputThatDoesNotConvertFailsTheSetAndSendsNothing) {
    board();
    const struct {
        qvStdCmdSet cmd;
        qvParamId id;
        Variant value;
        uint8_t request;
        HRESULT result;
    } cases[] = {
        {qv_std_zrw_pmt_set_ta_filter_freq, qv_pid_parameter_value, Variant(int32_t(100)), 0xB2, S_OK},
        {qv_std_zrw_pmt_set_ta_filter_freq, qv_pid_parameter_value, Variant(int32_t(200)), 0xB2,
         DISP_E_OVERFLOW},
        {qv_std_zrw_pmt_set_port, qv_pid_parameter_value, Variant(int32_t(200)), 0xC3, S_OK},
        {qv_std_zrw_pmt_set_port, qv_pid_parameter_value, Variant(int32_t(-1)), 0xC3, DISP_E_OVERFLOW},
        {qv_std_detector_set_gain, qv_pid_gain, Variant(u"twelve"), 0xB9, DISP_E_TYPEMISMATCH},
        {qv_std_detector_set_gain, qv_pid_gain, Variant(u"12"), 0xB9, S_OK},
        {qv_std_zrw_pmt_set_dcoffset, qv_pid_pmt_dcoffset, Variant(40000.0), 0xBF, DISP_E_OVERFLOW},
        {qv_std_zrw_pmt_startkinetics, qv_pid_integration_time, Variant(int32_t(70000)), 0xC8,
         DISP_E_OVERFLOW},
        // The scales and offsets go as given: a double has no width.
        {qv_std_zrw_pmt_set_ctrlr_board_scales_offsets, qv_pid_parameter_value, Variant(1.5), 0xD0,
         E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << int(c.cmd));
        persona_->board().clearLog();
        EXPECT_EQ(command(c.cmd, {{c.id, c.value}}), c.result);
        EXPECT_EQ(persona_->board().requests(c.request).size(), c.result == S_OK ? 1u : 0u);
    }
    persona_->board().clearLog();
    ASSERT_EQ(command(qv_std_zrw_pmt_set_leds), S_OK);
    const auto sent = persona_->board().requests(0xC2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0);
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0}));
}

// The configuration record gives the text of bytes 1 to 17 up to the first
// zero and hands the identity to the detector the board serves; the
// scale/offset record gives its size and version characters and as many
// characters as the size digit says.
TEST_F(PmtTest, TheConfigurationAndScaleRecordsBecomeTexts) {
    auto& p = board();
    auto detector = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(QVSYSTEMLIBLib::qvDevClassDetector,
                                                                QVSYSTEMLIBLib::qvDevTypeSCD);
    ASSERT_EQ(p.AddControlledDevice(detector.get()), S_OK);
    ASSERT_TRUE(p.IsHardwarePresent());
    std::vector<uint8_t> record(18, 0);
    const std::string text = "PMT-CTL 00042";
    std::copy(text.begin(), text.end(), record.begin() + 1);
    record[0] = 'X';
    persona_->SetReply(0xB1, record);
    ASSERT_EQ(command(qv_std_zrw_pmt_get_socket_configdata), S_OK);
    EXPECT_EQ(kestrola::com::bstrView(output(qv_pid_firmware_version).bstrVal), u"PMT-CTL 00042");
    ASSERT_EQ(detector->configSets.size(), 1u);
    EXPECT_EQ(detector->configSets[0].first, QVSYSTEMLIBLib::qvDevConfigFirmwareVersion);
    EXPECT_EQ(kestrola::com::bstrView(detector->configSets[0].second[0].bstrVal), u"PMT2.3");
    EXPECT_TRUE(detector->configSets[0].second[1].isMissing());

    const struct {
        std::vector<uint8_t> reply;
        std::u16string size, version, value;
    } cases[] = {{{'3', '1', 'a', 'b', 'c', 'd'}, u"3", u"1", u"abc"},
                 {{'0', '2', 'a'}, u"0", u"2", u""},
                 {{'Z', '1', 'a', 'b'}, u"Z", u"1", u""}};
    for (const auto& c : cases) {
        std::vector<uint8_t> reply = c.reply;
        reply.resize(130, 0);
        persona_->SetReply(0xD0, reply);
        persona_->board().clearLog();
        ASSERT_EQ(command(qv_std_zrw_pmt_get_ctrlr_board_scales_offsets,
                          {{qv_pid_value_token, Variant(int32_t(2))},
                           {qv_pid_channel_num, Variant(int32_t(1))}}),
                  S_OK);
        const auto sent = persona_->board().requests(0xD0);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].value, 2);
        EXPECT_EQ(sent[0].index, 1);
        EXPECT_EQ(kestrola::com::bstrView(output(qv_pid_data_size).bstrVal), c.size);
        EXPECT_EQ(kestrola::com::bstrView(output(qv_pid_version).bstrVal), c.version);
        EXPECT_EQ(kestrola::com::bstrView(output(qv_pid_parameter_value).bstrVal), c.value);
    }
}

// The board's own commands end in its first and last steps: the send step
// answers S_OK without a word to the stream; the firmware version, the last
// error and the commands the board does not know go to the common handler.
TEST_F(PmtTest, TheSendStepAnswersForTheBoardsCommandsOnly) {
    auto& p = board();
    for (qvStdCmdSet cmd : {qv_std_zrw_pmt_set_leds, qv_std_detector_status, qv_std_zrw_pmt_optimize,
                            qv_std_zrw_pmt_trigger_kinetics, qv_std_zrw_pmt_set_disc_threshold})
        EXPECT_EQ(p.SendCommandEx(cmd, nullptr), S_OK) << int(cmd);
    for (qvStdCmdSet cmd : {qv_std_zrw_pmt_get_ltgain, qv_std_zrw_pmt_testmode}) {
        SCOPED_TRACE(int(cmd));
        persona_->board().clearLog();
        EXPECT_EQ(p.PreCommandEx(cmd, nullptr), p.CQVUSBBoardSelfTest::PreCommandEx(cmd, nullptr));
        EXPECT_EQ(p.SendCommandEx(cmd, nullptr), p.CQVUSBBoardSelfTest::SendCommandEx(cmd, nullptr));
        EXPECT_TRUE(persona_->board().requests().empty());
    }
}

// A get command whose caller keeps no output list still makes its read and
// answers its result; nothing is written anywhere.
TEST_F(PmtTest, AGetWithoutAnOutputListReadsAndAnswersItsResult) {
    auto& p = board();
    const struct {
        qvStdCmdSet cmd;
        uint8_t request;
        std::vector<uint8_t> reply;
        HRESULT result;
    } cases[] = {{qv_std_zrw_pmt_get_port, 0xC3, {0x05}, S_OK},
                 {qv_std_detector_status, 0xB5, {0x43}, S_OK},
                 {qv_std_zrw_pmt_optimize, 0xC6, {0x01, 0x02, 0x03}, E_FAIL},
                 {qv_std_zrw_pmt_get_socket_configdata, 0xB1, std::vector<uint8_t>(18, 'a'), S_OK},
                 {qv_std_zrw_pmt_get_ctrlr_board_scales_offsets, 0xD0, std::vector<uint8_t>(130, '2'), S_OK},
                 {qv_std_zrw_pmt_get_kinetics_data, 0xCB, {}, S_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cmd));
        persona_->SetReply(c.request, c.reply);
        persona_->board().clearLog();
        ASSERT_EQ(p.PreCommandEx(c.cmd, nullptr), S_OK);
        ASSERT_EQ(p.SendCommandEx(c.cmd, nullptr), S_OK);
        EXPECT_EQ(p.PostCommandEx(c.cmd, nullptr, nullptr), c.result);
        EXPECT_EQ(persona_->board().requests(c.request).size(), c.cmd == qv_std_zrw_pmt_get_kinetics_data ? 0u : 1u);
    }
}

TEST_F(PmtTest, TheLastErrorIsReadFromTheBoard) {
    board();
    persona_->SetReply(0xEE, {0x05, 0x00});
    persona_->board().clearLog();
    ASSERT_EQ(command(qv_std_zrw_pmt_lasterror), S_OK);
    EXPECT_EQ(persona_->board().requests(0xEE).size(), 1u);
    EXPECT_EQ(output(qv_pid_parameter_value).vt, VT_I4);
    EXPECT_EQ(output(qv_pid_parameter_value).lVal, 5);
}

TEST_F(PmtTest, KineticsGiveTwoWordsAPointAndNoPointsAnEmptyArray) {
    board();
    struct Case {
        int32_t points;
        std::vector<uint8_t> reply;
        std::vector<uint16_t> words;
    } cases[] = {{0, {}, {}}, {2, {1, 0, 2, 0, 3, 0, 4, 0}, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        persona_->SetReply(0xCB, c.reply);
        persona_->board().clearLog();
        ASSERT_EQ(command(qv_std_zrw_pmt_get_kinetics_data, {{qv_pid_value_token, Variant(c.points)}}), S_OK);
        Variant array = output(qv_pid_parameter_value);
        ASSERT_EQ(array.vt, VT_ARRAY | VT_UI2);
        EXPECT_EQ(kestrola::com::safeArrayElementCount(array.parray), c.words.size());
        std::vector<uint16_t> words(c.words.size());
        for (int32_t i = 0; i < int32_t(words.size()); ++i)
            kestrola::com::SafeArrayGetElement(array.parray, &i, &words[size_t(i)]);
        EXPECT_EQ(words, c.words);
    }
}

TEST_F(PmtTest, TheIdentityGivesTheFirmwareVersion) {
    auto& p = board();
    EXPECT_TRUE(p.IsHardwarePresent());
    EXPECT_EQ(p.Identity(), u"PMT2.3");
    // The product string is asked for in the language the board's driver
    // has always passed, 0x001B.
    {
        std::lock_guard hold(state_->lock);
        const auto asked =
            std::find_if(state_->transfers.begin(), state_->transfers.end(), [](const auto& t) {
                return t.setup.direction == 1 && t.setup.request == 6 && t.setup.value == 0x0302;
            });
        ASSERT_NE(asked, state_->transfers.end());
        EXPECT_EQ(asked->setup.index, 0x001B);
    }
    ASSERT_EQ(command(qv_std_get_firmware_version), S_OK);
    EXPECT_DOUBLE_EQ(p.GetFirmwareVersion(), 2.3);
    EXPECT_EQ(CQVUSBPMTCtrlr::VersionOf(u"PMT"), 0.0);
    // The scan passes every character that is no digit, a sign among them.
    EXPECT_DOUBLE_EQ(CQVUSBPMTCtrlr::VersionOf(u"V-1.25b"), 1.25);
    EXPECT_EQ(CQVUSBPMTCtrlr::VersionOf(u""), 0.0);
    // A character past ASCII ends the number as it does in narrow text; it
    // is never taken for the digit of its low seven bits.
    EXPECT_DOUBLE_EQ(CQVUSBPMTCtrlr::VersionOf(u"PMT2\u00B3"), 2.0);
    EXPECT_DOUBLE_EQ(CQVUSBPMTCtrlr::VersionOf(u"V1.\u04355"), 1.0);
}

// A bare controller chip (no firmware yet) gives no identity: the text
// stays empty and so does the version, and the board still counts as there.
TEST_F(PmtTest, ABareControllerChipGivesNoIdentity) {
    auto& p = board(false);
    EXPECT_TRUE(p.IsHardwarePresent());
    EXPECT_EQ(p.Identity(), u"");
    ASSERT_EQ(command(qv_std_get_firmware_version), S_OK);
    EXPECT_EQ(p.GetFirmwareVersion(), 0.0);
    EXPECT_EQ(output(qv_pid_firmware_version).vt, VT_BSTR);
    EXPECT_EQ(kestrola::com::bstrView(output(qv_pid_firmware_version).bstrVal), u"");
}

// A board whose product string cannot be read still counts as there, and
// the identity read before stays, with the version it gives.
TEST_F(PmtTest, AProductStringReadThatFailsKeepsTheBoardAndItsIdentity) {
    auto& p = board();
    ASSERT_TRUE(p.IsHardwarePresent());
    ASSERT_EQ(p.Identity(), u"PMT2.3");
    // Every GET_DESCRIPTOR the board itself is asked fails.
    int refused = 0;
    const auto serve = state_->onControl;
    state_->onControl = [&, serve](const kestrola::hw::UsbControlSetup& setup, uint8_t* data, uint32_t* length) {
        if (setup.direction == 1 && setup.request == 6) {
            ++refused;
            *length = 0;
            return E_FAIL;
        }
        return serve(setup, data, length);
    };
    EXPECT_TRUE(p.IsHardwarePresent());
    state_->onControl = serve;
    EXPECT_GT(refused, 0);
    EXPECT_EQ(p.Identity(), u"PMT2.3");
    ASSERT_EQ(command(qv_std_get_firmware_version), S_OK);
    EXPECT_DOUBLE_EQ(p.GetFirmwareVersion(), 2.3);
}

TEST_F(PmtTest, TheLedTestAsksWhileItFlashesAndAnAbortClosesTheQuestion) {
    board();
    LedOperator scripted;
    scripted.answers = [](const std::u16string& text) {
        return text.find(u"RED LED 4") != std::u16string::npos ? kQVVerdictFailed : kQVVerdictPassed;
    };
    QVSetErrorPrompt(&scripted);
    EXPECT_EQ(run(0, 2), "Failed");
    EXPECT_EQ(scripted.shown.load(), 4);
    EXPECT_TRUE(saw("LED 3  - Passed"));
    EXPECT_TRUE(saw("LED 4  +++Failed"));
    EXPECT_EQ(persona_->Leds(), 0xFE);
    // Nobody answers: the LED flashes until the abort, which ends the test.
    scripted.answers = nullptr;
    scripted.shown = 0;
    scripted.hidden = 0;
    {
        std::lock_guard guard(lock_);
        results_.clear();
    }
    persona_->board().clearLog();
    ASSERT_EQ(pmt().StartTest(0, 2), S_OK);
    // The LED is set only once the question is up: ten settings are a
    // question shown and the LED flashing under it.
    ASSERT_TRUE(persona_->board().waitForLog(
        [](const std::vector<kestrola::hw::testing::Fx2LogEntry>& log) {
            return std::count_if(log.begin(), log.end(), [](const auto& e) { return e.request == 0xC3; }) >= 10;
        },
        std::chrono::seconds(20)));
    ASSERT_EQ(scripted.shown.load(), 1);
    ASSERT_EQ(pmt().Abort(), S_OK);
    EXPECT_TRUE(pmt().WaitForTestEnd(std::chrono::seconds(20)));
    EXPECT_GE(scripted.hidden.load(), 1);
    {
        std::lock_guard guard(lock_);
        EXPECT_TRUE(results_.empty());
    }
    // The next start runs.
    scripted.answers = [](const std::u16string&) { return kQVVerdictPassed; };
    EXPECT_EQ(run(0, 2), "Passed");
}

// LEDs the board refuses to set cannot have been seen flashing: the test
// fails although the operator passed every LED.
TEST_F(PmtTest, LedsTheBoardRefusesToSetFailTheLedTest) {
    board();
    LedOperator passing;
    passing.answers = [](const std::u16string&) { return kQVVerdictPassed; };
    QVSetErrorPrompt(&passing);
    EXPECT_EQ(run(0, 2), "Passed");
    persona_->Fail(0xC3);
    EXPECT_EQ(pmt().TestLEDs(), E_FAIL);
    EXPECT_EQ(passing.shown.load(), 8);
}

// Each EEPROM is selected by its I2C address once, before both its
// patterns; one whose selection the board refuses was not tested (the
// patterns went to the EEPROM selected before), so the test fails.
TEST_F(PmtTest, TheEepromTestSelectsEachEepromAndFailsWhenASelectionIsRefused) {
    board();
    EXPECT_EQ(run(0, 1), "Passed");
    EXPECT_EQ(count("*** TESTING EEPROM 1 at I2C ADDRESS 0x51"), 1u);
    EXPECT_EQ(count("*** TESTING EEPROM 2 at I2C ADDRESS 0x55"), 1u);
    std::vector<uint16_t> selected;
    for (const auto& entry : persona_->board().requests(0xA4)) selected.push_back(entry.value);
    EXPECT_EQ(selected, (std::vector<uint16_t>{0x51, 0x55}));
    persona_->board().on(0xA4, [](kestrola::hw::testing::Fx2Request&) { return E_FAIL; });
    EXPECT_EQ(run(0, 1), "Failed");
}

// Every first-board walk rebuilds the board list, deleting its records under
// the diagnostics lock (a test the worker started meanwhile would read a
// record being deleted); while a test runs the list is left as it is.
TEST_F(PmtTest, TheBoardListIsRebuiltUnderTheDiagnosticsLockAndKeptWhileATestRuns) {
    auto& pmt = board<WatchedPmt>();
    const auto firstBoard = [&] {
        int32_t token = -1;
        kestrola::com::BSTR description = nullptr;
        EXPECT_EQ(pmt.GetFirstBoard(&token, &description), S_OK);
        std::u16string text(kestrola::com::bstrView(description));
        kestrola::com::SysFreeString(description);
        EXPECT_EQ(token, 0);
        return text;
    };
    pmt.WatchTheBoardRecord();
    LedOperator nobody;  // the LED test waits for an answer until the abort
    QVSetErrorPrompt(&nobody);
    persona_->board().clearLog();
    ASSERT_EQ(pmt.StartTest(0, 2), S_OK);
    // The first LED setting comes after the question is shown.
    ASSERT_TRUE(persona_->board().waitForLog(
        [](const std::vector<kestrola::hw::testing::Fx2LogEntry>& log) {
            return std::any_of(log.begin(), log.end(), [](const auto& e) { return e.request == 0xC3; });
        },
        std::chrono::seconds(20)));
    ASSERT_EQ(nobody.shown.load(), 1);
    ASSERT_TRUE(pmt.IsTestRunning());
    EXPECT_EQ(firstBoard(), u"ZRW PMT");
    EXPECT_EQ(pmt.deletes.load(), 0);
    ASSERT_EQ(pmt.Abort(), S_OK);
    ASSERT_TRUE(pmt.WaitForTestEnd(std::chrono::seconds(20)));
    EXPECT_EQ(firstBoard(), u"ZRW PMT");
    EXPECT_EQ(pmt.deletes.load(), 1);
    EXPECT_EQ(pmt.unlockedDeletes.load(), 0);
}

// One client walks the boards and tests while another asks for the first
// board, which builds the list anew each time: every walk answers from a
// whole list (its board, or the list's end), never from a record being
// deleted under it.
TEST_F(PmtTest, TheBoardsAreWalkedOnOneThreadWhileAnotherRebuildsTheList) {
    auto& pmt = board();
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    // Whether a walk's answer is (hr, token, text); the text is freed.
    const auto check = [&](HRESULT hr, int32_t token, kestrola::com::BSTR text, int32_t wantToken,
                           std::u16string_view wantText) {
        if (hr != S_OK || token != wantToken || kestrola::com::bstrView(text) != wantText) ++wrong;
        kestrola::com::SysFreeString(text);
    };
    std::thread rebuilder([&] {
        for (int i = 0; i < kRounds; ++i) {
            int32_t token = -2;
            kestrola::com::BSTR text = nullptr;
            const HRESULT hr = pmt.GetFirstBoard(&token, &text);
            check(hr, token, text, 0, u"ZRW PMT");
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        int32_t token = -2;
        kestrola::com::BSTR text = nullptr;
        HRESULT hr = pmt.GetNextBoard(&token, &text);
        check(hr, token, text, token == 0 ? 0 : -1,
              token == 0 ? u"ZRW PMT" : u"No Boards Available for Test");
        hr = pmt.GetFirstTest(0, &token, &text);
        check(hr, token, text, 0, u"Voltage Checks");
        // The same record's next test, or the end of a record built since.
        hr = pmt.GetNextTest(0, &token, &text);
        check(hr, token, text, token == 1 ? 1 : -1, token == 1 ? u"EEPROM Test" : u"No Tests for Board");
        kestrola::com::BSTR boardText = nullptr;
        hr = pmt.GetBoardAndTestDescription(0, 3, &boardText, &text);
        check(hr, 0, boardText, 0, u"ZRW PMT");
        check(hr, 3, text, 3, u"PreAmp 20KHz Filter + Unfiltered Path Test");
    }
    rebuilder.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The voltage checks pass on a healthy board, so that a rail out of its
// limits is what fails them: VREF at 2.048 V and a -5 V channel reading
// 0.8 V give -5.258 V, below -5.25 V; a TAOFFSET away from 1 V at the
// check's DAC count fails too.
TEST_F(PmtTest, VoltagesAndPathsPassOnAHealthyBoard) {
    board();
    EXPECT_EQ(run(0, 0), "Passed");
    EXPECT_EQ(run(0, 3), "Passed");
    EXPECT_EQ(run(0, 6), "Passed");
    persona_->SetChannelVolts(4, -5.258);
    EXPECT_EQ(pmt().TestVoltages(), E_FAIL);
    persona_->SetChannelVolts(4, -5.0);
    EXPECT_EQ(pmt().TestVoltages(), S_OK);
    persona_->SetOffsetSlope(1.2 / 2000);
    EXPECT_EQ(pmt().TestVoltages(), E_FAIL);
}

// A multiplexer reading whose reply lacks the counts fails, also when it
// is the first of the two reads of the -5 V rail; the voltage test then
// fails.
TEST_F(PmtTest, AMuxReadingWithoutItsCountsFails) {
    board();
    double volts = 0;
    ASSERT_TRUE(pmt().ReadMuxVoltage(&volts, 4, 150, false));
    const struct {
        int channel;
        std::vector<uint8_t> reply;
        int read;
    } cases[] = {{1, {}, 1}, {1, {0x10}, 1}, {4, {}, 4}, {3, {}, 4}, {2, {}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << ", " << c.reply.size() << " bytes");
        persona_->SetMuxReply(c.channel, c.reply);
        EXPECT_FALSE(pmt().ReadMuxVoltage(&volts, c.read, 150, false));
        persona_->SetMuxReply(c.channel, {0x00, 0x80, 0, 0});
        EXPECT_TRUE(pmt().ReadMuxVoltage(&volts, c.read, 150, false)) << "a whole reply";
    }
    persona_->SetMuxReply(1, {});
    EXPECT_EQ(pmt().TestVoltages(), E_FAIL);
}

// A setting the board refuses fails the test but stops nothing: the other
// settings go out and every channel is still read.
TEST_F(PmtTest, ARefusedSettingFailsTheTestButEveryStepStillRuns) {
    board();
    EXPECT_EQ(run(0, 0), "Passed");
    persona_->Fail(0xB2);
    persona_->board().clearLog();
    EXPECT_EQ(pmt().TestVoltages(), E_FAIL);
    for (uint8_t request : {0xB3, 0xB9, 0xBF})
        EXPECT_EQ(persona_->board().requests(request).size(), 1u) << int(request);
    EXPECT_EQ(persona_->board().requests(0xC0).size(), 9u);  // channel 4 reads channel 3 again
    persona_->board().clearLog();
    persona_->Fail(0xB3);
    EXPECT_EQ(pmt().TestPGA(), E_FAIL);
    EXPECT_EQ(persona_->board().requests(0xB2).size(), 1u);
}

// The board's five-decimal expectation lines carry eleven blanks before
// the lower limit; the three-decimal gain lines keep the common form.
TEST_F(PmtTest, TheExpectationLinesOfTheChecks) {
    board();
    EXPECT_EQ(run(0, 0), "Passed");
    EXPECT_TRUE(
        saw("Expected Voltage: 2.04700           Lower Limit: 1.88324    Upper Limit: 2.21076"));
    EXPECT_TRUE(
        saw("Expected Voltage: 12.00000           Lower Limit: 11.40000    Upper Limit: 12.60000"));
    EXPECT_EQ(run(0, 7), "Passed");
    EXPECT_TRUE(saw("Expected Gain: 2.000   Lower Limit: 1.900  Upper Limit: 2.100"));
}

TEST_F(PmtTest, ThePgaTestsMinutesOfSettlingRunOnTheClock) {
    board();
    const auto realStart = std::chrono::steady_clock::now();
    const auto before = clock_.elapsed();
    EXPECT_EQ(run(0, 7), "Passed");
    EXPECT_GE(clock_.elapsed() - before, std::chrono::minutes(2));
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));
    persona_->SetGainFactor(1.06);
    EXPECT_EQ(run(0, 7), "Failed");
}

// The RMSOUT search moves the offset DAC until RMSOUT stays at the target
// and leaves the DAC there; an RMSOUT that does not follow the DAC ends
// the search as failed.
TEST_F(PmtTest, TheRmsoutSearchSettlesOnTheTargetOrFails) {
    board();
    ASSERT_TRUE(pmt().SetPGAInputFilter(2));
    ASSERT_TRUE(pmt().SetTAFilter(1));
    ASSERT_TRUE(pmt().SetPGAGain(1));
    double offset = 0.0, dac = 0.0, volts = 0.0;
    EXPECT_TRUE(pmt().SeekRMSOUT(1.0, 0.001, &offset, &dac, 1, true));
    ASSERT_TRUE(pmt().ReadMuxVoltage(&volts, 1, 150, false));
    EXPECT_NEAR(volts, 1.0, 0.001) << "the DAC is left where the search ended, at " << dac;
    EXPECT_TRUE(saw("RMSOUT:   0.00000      DAC: 0")) << "each step reported, the first from the DAC given";
    EXPECT_LE(count("RMSOUT: "), 26u);

    ASSERT_TRUE(pmt().SetPGAInputFilter(0));  // RMSOUT reads its own level
    persona_->SetChannelVolts(1, 0.5);
    dac = 0.0;
    EXPECT_FALSE(pmt().SeekRMSOUT(1.0, 0.001, &offset, &dac, 1, false));

    // A search that takes the PGA for five times steeper than it is closes
    // in a tenth of the way at each step, never three times alike: it gives
    // up after its 26th reading.
    ASSERT_TRUE(pmt().SetPGAInputFilter(2));
    dac = 0.0;
    const size_t before = count("RMSOUT: ");
    EXPECT_FALSE(pmt().SeekRMSOUT(1.0, 0.001, &offset, &dac, 5, true));
    EXPECT_EQ(count("RMSOUT: ") - before, 26u);
}

// The multiplexer's counts become volts by channel: TAOFFSET is the
// counts moved by half the range (0x8000 reads 0 V, 0x7FFF the top), the
// -5 V rail is taken against a second read of VREF, the supplies are
// divided down on the board; each reading is reported.
TEST_F(PmtTest, MuxCountsBecomeVoltsByChannel) {
    board();
    const struct {
        int channel;
        uint16_t counts;
        double volts;
        const char* line;
    } cases[] = {
        {2, 0x8000, 0.0, "MUX_CH: 2   TAOFFSET:    0.000"},
        {2, 0x7FFF, 4.096, "MUX_CH: 2   TAOFFSET:    4.096"},
        {2, 0x0000, 2.0480312504768445, "MUX_CH: 2   TAOFFSET:    2.048"},
        {1, 0x7FFF, 2.0479687495231556, "MUX_CH: 1     RMSOUT:    2.048"},
        {4, 12800, -5.258332662973391, "MUX_CH: 4        -5V:   -5.258"},
        {5, 0x4000, 4.096062500953689, "MUX_CH: 5       +12V:    4.096"},
        {7, 0x6000, 3.072046875715267, "MUX_CH: 7      PLUS5:    3.072"},
        {9, 0x1234, 0.2912544441901274, "MUX_CH: 9   UKNOWN SIGNAL:    0.291"},
    };
    persona_->SetMuxReply(3, {0x00, 0x80, 0, 0});  // VREF 2.048 V for the -5 V rail
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        persona_->SetMuxReply(c.channel, {uint8_t(c.counts), uint8_t(c.counts >> 8), 0xFF, 0xFF});
        double volts = 99;
        ASSERT_TRUE(pmt().ReadMuxVoltage(&volts, c.channel, 150, true));
        EXPECT_NEAR(volts, c.volts, 1e-12);
        EXPECT_EQ(count(c.line), 1u);
    }
}

// A gain more than 5 % off fails its check and the test; within 5 % it
// passes. The gain after it is measured against it and fails with it.
TEST_F(PmtTest, AGainOffByMoreThanFivePercentFailsThePgaTest) {
    board();
    const struct {
        double factor;
        const char *tenth, *twentieth, *result;
    } cases[] = {
        {1.06, "Measured Gain: 10.600   +++ FAILED", "Measured Gain: 18.868   +++ FAILED",
         "Failed"},
        {0.96, "Measured Gain: 9.600    - PASSED", "Measured Gain: 20.83", "Passed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        persona_->SetGainFactorAt(10, c.factor);
        EXPECT_EQ(run(0, 7), c.result);
        EXPECT_TRUE(saw(c.tenth));
        EXPECT_TRUE(saw(c.twentieth));
        EXPECT_TRUE(saw("Measured Gain: 5.000    - PASSED"));
    }
}

// A filter path the board refuses to select was not the path measured: its
// test fails, after the range check has still been made and reported.
TEST_F(PmtTest, APathTheBoardRefusesToSelectFailsItsTest) {
    board();
    const struct {
        int32_t token;
        uint8_t refused;
    } cases[] = {{5, 0xB3}, {3, 0xB2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        persona_->board().clearLog();
        persona_->Fail(c.refused);
        EXPECT_EQ(run(0, c.token), "Failed");
        EXPECT_EQ(count("Minimum Voltage Check"), 1u);
        EXPECT_EQ(count("TAOFFSET: "), 7u);  // both ends and five points of the line
        EXPECT_EQ(count("+++ FAILED"), 0u);  // the range itself is sound
        EXPECT_EQ(persona_->board().requests(0xBF).size(), 11u);
    }
}

TEST_F(PmtTest, BothRecordsTakeTheSerialNumber) {
    auto& p = board();
    p.SetVariable(p.ControllerSerialToken(), Variant(int32_t(42)));
    EXPECT_EQ(run(0, 9), "Passed");
    for (uint8_t request : {0xB0, 0xB1}) {
        const auto record = persona_->Record(request);
        EXPECT_EQ(std::string(record.begin() + 5, record.begin() + 10), "00042");
    }
}

// What the two variables show after an assignment: the number read back
// when both records took it, "UNASSIGNED" when a record reads back another
// number, and "UNASSIGNED" for a board whose number reads back as 00000
// although the assignment passed.
TEST_F(PmtTest, TheVariablesShowTheAssignedNumberOrUnassigned) {
    auto& p = board();
    const auto text = [&](int32_t token) {
        Variant value;
        kestrola::com::BSTR description = nullptr;
        int32_t type = 0;
        p.GetVariable(token, value.put(), &description, &type);
        kestrola::com::SysFreeString(description);
        std::u16string shown;
        value.toText(&shown);
        return shown;
    };
    const struct {
        int32_t number;
        bool socketKeepsItsOwn;
        const char* result;
        const char* line;
        std::u16string shown;
    } cases[] = {{42, false, "Passed", "SN Update Passed", u"00042"},
                 {0, false, "Passed", "SN Update Passed", u"UNASSIGNED"},
                 {7, true, "Failed", "PMT Socket SN Update +++ FAILED", u"UNASSIGNED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        if (c.socketKeepsItsOwn)
            persona_->board().on(0xB1, [](kestrola::hw::testing::Fx2Request& r) {
                std::vector<uint8_t> record(64, '0');
                std::memcpy(record.data() + 5, "00011", 5);
                if (r.direction == 1) r.reply(record);
                return S_OK;
            });
        p.SetVariable(p.ControllerSerialToken(), Variant(c.number));
        EXPECT_EQ(run(0, 9), c.result);
        EXPECT_TRUE(saw(c.line));
        EXPECT_EQ(text(p.ControllerSerialToken()), c.shown);
        EXPECT_EQ(text(p.SocketSerialToken()), c.shown);
    }
}

// Without a board the diagnostics start with both numbers unassigned and a
// test fails at the bring-up; with the board back, a token past the list
// fails after the main program was loaded.
TEST_F(PmtTest, WithoutTheBoardNumbersAreUnassignedAndATokenPastTheListFailsAfterTheBringUp) {
    state_ = usb_.addLibraryBoard(0x0400, u"PMT1");
    persona_ = std::make_unique<PmtPersona>(state_, true);
    auto& p = make<CQVUSBPMTCtrlr>(0x0400, false);
    persona_->emulator().setProductId(0x1234);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(p.InitializeDiagnostics(&done), S_OK);
    for (const int32_t token : {p.ControllerSerialToken(), p.SocketSerialToken()}) {
        Variant value;
        kestrola::com::BSTR description = nullptr;
        int32_t type = 0;
        p.GetVariable(token, value.put(), &description, &type);
        kestrola::com::SysFreeString(description);
        std::u16string shown;
        value.toText(&shown);
        EXPECT_EQ(shown, u"UNASSIGNED") << token;
    }
    EXPECT_EQ(run(0, 2), "Failed");
    EXPECT_TRUE(saw("Couldn't Connect to a USB Device"));
    EXPECT_TRUE(saw("Failed to Download Test Software"));

    // The worker takes no test the list does not describe: the dispatcher
    // is called directly, as a queued token 10 would reach it.
    persona_->emulator().setProductId(0x0400);
    const int32_t before = persona_->emulator().downloads();
    EXPECT_EQ(p.RunTest(0, 10), E_FAIL);
    EXPECT_GT(persona_->emulator().downloads(), before) << "the main program was brought up first";
}

// A negative number, or a text that is no number ("UNASSIGNED" as the
// variable shows a board it could not read), is no serial number: neither
// record is written (the board keeps the number it had) and the assignment
// fails.
TEST_F(PmtTest, AValueThatIsNoSerialNumberIsWrittenToNeitherRecord) {
    auto& p = board();
    p.SetVariable(p.ControllerSerialToken(), Variant(int32_t(42)));
    ASSERT_EQ(run(0, 9), "Passed");
    const Variant cases[] = {Variant(-42.0), Variant(-99999.0), Variant(-1.0),
                             Variant(std::u16string(u"UNASSIGNED")), Variant(std::u16string(u"abc"))};
    for (size_t i = 0; i < std::size(cases); ++i) {
        p.SetVariable(p.ControllerSerialToken(), cases[i]);
        EXPECT_EQ(run(0, 9), "Failed") << i;
        EXPECT_TRUE(saw("PMT Ctrlr SN Update +++ FAILED")) << i;
        // A text is announced as it is, not as the stand-in number that
        // keeps it from being written.
        EXPECT_FALSE(saw("9223372036854775807")) << i;
        if (i == 3) {
            EXPECT_TRUE(saw("Writing Serial Number: UNASSIGNED"));
        } else if (i == 4) {
            EXPECT_TRUE(saw("Writing Serial Number: abc"));
        }
        for (uint8_t request : {0xB0, 0xB1}) {
            const auto record = persona_->Record(request);
            EXPECT_EQ(std::string(record.begin() + 5, record.begin() + 10), "00042")
                << i << " " << int(request);
        }
    }
}

// A configuration record read back short of its serial-number field gives
// no serial number: the variable reads "UNASSIGNED", not the empty bytes.
TEST_F(PmtTest, ARecordReadBackShortOfItsSerialNumberIsUnassigned) {
    auto& p = board();
    std::vector<uint8_t> whole(64, 0);
    std::memcpy(whole.data(), "731209A200777", 13);
    std::memcpy(whole.data() + 5, "00777", 5);
    persona_->SetRecord(0xB0, whole);
    persona_->SetRecord(0xB1, std::vector<uint8_t>(whole.begin(), whole.begin() + 7));
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(p.InitializeDiagnostics(&done), S_OK);
    const auto text = [&](int32_t token) {
        Variant value;
        kestrola::com::BSTR description = nullptr;
        int32_t type = 0;
        p.GetVariable(token, value.put(), &description, &type);
        kestrola::com::SysFreeString(description);
        std::u16string shown;
        value.toText(&shown);
        return shown;
    };
    EXPECT_EQ(text(p.ControllerSerialToken()), u"00777");
    EXPECT_EQ(text(p.SocketSerialToken()), u"UNASSIGNED");
}

// A board that is there but whose connection does not open again fails the
// diagnostics: neither number is shown as unassigned; once it opens again,
// the next initialisation shows them.
TEST_F(PmtTest, ABoardWhoseConnectionDoesNotOpenAgainFailsTheDiagnostics) {
    state_ = usb_.addLibraryBoard(0x0400, u"PMT1");
    persona_ = std::make_unique<PmtPersona>(state_, true);
    auto& p = make<CQVUSBPMTCtrlr>(0x0400, false);
    state_->refuseReopen = true;
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(p.InitializeDiagnostics(&done), E_FAIL);
    state_->refuseReopen = false;
    EXPECT_EQ(p.ControllerSerialToken(), 0);
    EXPECT_EQ(p.SocketSerialToken(), 0);
    EXPECT_EQ(p.InitializeDiagnostics(&done), S_OK);
    EXPECT_NE(p.ControllerSerialToken(), 0);
    EXPECT_NE(p.SocketSerialToken(), 0);
}

TEST_F(PmtTest, AnUnprogrammedBoardGetsOnlyTheEepromCheckAndItsProgram) {
    board(false);
    run(0, 0);
    EXPECT_TRUE(saw("Board Detected with Missing EEPROM ID"));
    EXPECT_FALSE(saw("RAM Test"));
    EXPECT_TRUE(saw("....EEPROM Test Passed"));
    EXPECT_EQ(persona_->emulator().productId(), 0x0400);
}


// A board brought up from its unprogrammed state runs the main program just
// loaded: the batch's next test uses it as it is, and only a new batch loads
// it again.
TEST_F(PmtTest, TheProgramLoadedOnAnUnprogrammedBoardServesTheRestOfTheBatch) {
    board(false);
    LedOperator passing;
    passing.answers = [](const std::u16string&) { return kQVVerdictPassed; };
    QVSetErrorPrompt(&passing);
    int32_t before = persona_->emulator().downloads();
    EXPECT_EQ(runBatch(0, {2, 2}), (std::vector<std::string>{"Passed", "Passed"}));
    const int32_t firstBatch = persona_->emulator().downloads() - before;
    EXPECT_TRUE(pmt().ReloadFlag()) << "the batch ran empty";
    // A batch on the running board loads the program once, for its first test.
    before = persona_->emulator().downloads();
    EXPECT_EQ(runBatch(0, {2, 2}), (std::vector<std::string>{"Passed", "Passed"}));
    const int32_t oneLoad = persona_->emulator().downloads() - before;
    EXPECT_GT(oneLoad, 0);
    EXPECT_EQ(firstBatch, oneLoad);
}

}  // namespace

namespace {

// Programming writes the board image alone at EEPROM address 0 (no boot
// loader, no header before it), yet needs the boot loader's file too; a
// failure earlier in its batch refuses it.
TEST_F(PmtTest, ProgrammingWritesTheImageAloneAtZeroAndIsRefusedAfterAFailure) {
    board();
    auto& eeprom = persona_->emulator().eeprom(0);
    const uint8_t mark = 0x5A;
    eeprom.write(0x2000, {&mark, 1});
    writeFirmware("usb_bootldr.iic", std::string(100, '\x11'));
    std::string image(3000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 7 + 1);
    writeFirmware("zrw_pmt.iic", image);
    EXPECT_EQ(run(0, 8), "Passed");
    EXPECT_EQ(eeprom.bytes(0, 3000), std::vector<uint8_t>(image.begin(), image.end()));
    EXPECT_EQ(eeprom.at(0x2000), mark) << "nothing written where the CCD boards keep their image";
    EXPECT_TRUE(saw("Programming succeeded"));

    // A failed test in the same batch: the programming is refused, nothing written.
    eeprom.write(0x0000, {&mark, 1});
    persona_->Fail(0xB2);
    EXPECT_EQ(runBatch(0, {0, 8}), (std::vector<std::string>{"Failed", "Failed"}));
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, u"Please Resolve Failures Before Programming");
    EXPECT_EQ(asked.back().caption, u"FYI");
    EXPECT_EQ(eeprom.at(0x0000), mark);

    // Without the boot loader's file (the operator gives none) nothing is written.
    std::filesystem::remove(
        kestrola::os::mapPath(CQVUSBBoardSelfTest::FirmwareFolder() + "usb_bootldr.iic"));
    EXPECT_EQ(run(0, 8), "Failed");
    EXPECT_EQ(eeprom.at(0x0000), mark);
}

}  // namespace
