// Which boards are on the fixture, the board and test list built from them,
// and the test dispatcher: result mapping, failure summary, the abort latch
// and the guard that switches the unit under test off on every error or
// abort way out of a test.

#include <atomic>
#include <chrono>
#include <mutex>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/QVHardware/diagnostics/select_head_board_dlg.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "platform/os/clock.h"

namespace {

using TestEntry = CQVBoardTestName;
struct BoardEntry {
    int32_t id, token;
    const char16_t* description;
    std::initializer_list<TestEntry> tests;
};

const BoardEntry kBoards[] = {
    {0, 4,
     u"WARNING!!! Both Boards Cannot be Connected To the Fixture At the Same Time\n Please Remove "
     u"on Board",
     {}},
    {7, 3, u"Noctane USB CCD Board",
     {{2, u"RAM Test"}, {3, u"FPGA Wrap Test"}, {4, u"EEPROM Test"}, {5, u"LED Test"}}},
    {64, 1, u"Noctane Pre Amp Board",
     {{27, u"Pre Amp Power On Test"},
      {41, u"Pre Amp Initial B.I.T. Tests"},
      {42, u"Pre Amp Gain Tests"},
      {43, u"Pre Amp Offset DAC Tests"}}},
    {128, 0, u"Noctane 20 KHz DCS Board",
     {{28, u"20KHz Power On Test"},
      {30, u"20KHz External I2C Test"},
      {32, u"20KHz Integrator / DC Gain Test"},
      {34, u"20KHz ADCTLC1604 Test"},
      {36, u"20KHz Acquisition Test"},
      {37, u"20KHz Auxiliary Input Test"},
      {38, u"20KHz Fan Control Test"},
      {39, u"20KHz RTD Test"}}},
    {16512, 7, u"COMPACT CCD PS Board",
     {{18, u"COMPACT CCD PS - Maximum Load Test"},
      {19, u"COMPACT CCD PS - Ripple Test"},
      {22, u"COMPACT CCD PS - Fan Tach Test"},
      {21, u"COMPACT CCD PS - Synchronization Test"}}},
    {20608, 6, u"Please Attach Power Supply Board and Check Connections", {}},
    {4224, 5, u"TRANSLATOR Board",
     {{17, u"TRANSLATOR - Voltage Regulators"},
      {15, u"TRANSLATOR - DAC Tests"},
      {24, u"TRANSLATOR - Fixture Internal Square Wave Generator Test"}}},
    {4288, 9, u"USB Compact CCD Main Board Fixture Diagnostics",
     {{2, u"RAM Test"}, {3, u"FPGA Wrap Test"}, {6, u"Votage Current Tests"}}},
    // The board-type rows (49, 50, 51) are picked by the board type.
    {8320, 8, u"COMPACT CCD Board",
     {{1, u"COMPACT CCD - Main Processor Tests"},
      {29, u"COMPACT CCD - Initial B.I.T. Tests"},
      {12, u"COMPACT CCD - Pre Amp Gain Tests"},
      {13, u"COMPACT CCD - Acquisition Tests"},
      {11, u"COMPACT CCD - Voltage Bias Tests"},
      {14, u"COMPACT CCD - Clock Tests"},
      {49, u"COMPACT CCD - External I2C / RS232 Wrap Tests"},
      {50, u"COMPACT CCD - Trigger / Shutter Tests"},
      {51, u"COMPACT CCD - Laser / Lamp Control Tests"},
      {52, u"COMPACT CCD - Noise Tests"},
      {56, u"COMPACT CCD - Program Board"}}},
    {192, 2, u"Noctane PreAmp 20KHz Fixture Diagnostics",
     {{2, u"RAM Test"},
      {3, u"FPGA Wrap Test"},
      {6, u"Votage Current Tests"},
      {11, u"DAC Tests"},
      {23, u"Fixture Internal Square Wave Generator Test"},
      {25, u"Fixture Pre-Amp Video Test Signal Test"},
      {26, u"Fixture 20KHz Board Video Test Signal Test"}}},
};

// Tests 49-51 by compact board type: D has 49; A 49, 50 and 51; B 49 and
// 50; C none of them.
bool CompactBoardHasTest(int32_t type, int32_t test) {
    switch (test) {
        case 49:
            return type == 106 || type == 314 || type == 315;
        case 50:
            return type == 314 || type == 315;
        case 51:
            return type == 314;
        default:
            return true;
    }
}

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

}  // namespace

bool CQVNoctane::ReadIDLatch(uint8_t address, uint8_t* first, uint8_t* second) {
    return ReadFixtureI2C(address, first, second);
}

int32_t CQVNoctane::FixtureNumberFromLatch(uint8_t second) {
    // Bits 6 and 7 exchanged, then the two inverted.
    const uint8_t b = static_cast<uint8_t>((second & 0x3F) | ((second & 0x40) << 1) | ((second & 0x80) >> 1));
    return ((~b & 0xC0) >> 6) + 1;
}

HRESULT CQVNoctane::BuildBoardList(VARIANT_BOOL* successful) {
    if (m_bBuildingList.load()) return S_OK;
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    if (IsTestRunning()) return S_OK;
    if (m_bBuildingList.exchange(true)) return S_OK;
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{m_bBuildingList};
    // The identification talks to the fixture and may wait on the operator:
    // the worker, which takes the command lock before each test, runs none
    // on a board set half identified, and no command's transfers interleave
    // with it (the enumeration reaches here without the lock).
    std::lock_guard command(CommandLock());
    if (successful) *successful = VARIANT_TRUE;
    std::string name = m_strDeviceName;
    const std::string listed = GetParameterAsString(m_pCmdIn.get(), qv_pid_comm_device_name);
    if (!listed.empty()) name = listed;
    try {
        if (abort) SetFixturePower(0);
        bool identified = false;
        bool latchRead = true;
        if (contains(name, "Pre Amp/20 KHz") || contains(m_strRememberedName, "Pre Amp/20 KHz")) {
            if (contains(name, "Pre Amp/20 KHz")) m_strRememberedName = name;
            uint8_t first = 0, second = 0;
            latchRead = ReadIDLatch(0x21, &first, &second);
            m_Logger.Log(3, "Board ID Latch Value %#x\n", second * 256 + first);
            m_boardId = second & 0xC0;
            identified = true;
        } else if (contains(name, "Compact CCD") || contains(m_strRememberedName, "Compact CCD")) {
            if (contains(name, "Compact CCD")) m_strRememberedName = name;
            if (m_boardName.empty())
                SetBoardName(kestrola::os::cp1252ToUtf16(m_strRememberedName));
            latchRead = IdentifyCompactFamily(successful);
            identified = m_boardId != 4096;
        } else if (contains(name, "USB Noctane Test") ||
                   contains(m_strRememberedName, "USB Noctane Test")) {
            if (contains(name, "USB Noctane Test")) m_strRememberedName = name;
            m_boardId = 7;
            identified = true;
        }
        if (!identified) {
            if (successful) *successful = VARIANT_FALSE;
            if (const auto lock = LockBoardListForRebuild(); lock.owns_lock()) ClearBoardList();
            return S_OK;
        }
        if (m_boardId != 7) {
            uint8_t first = 0, second = 0;
            latchRead = ReadIDLatch(0x22, &first, &second) && latchRead;
            m_nFixtureNumber = FixtureNumberFromLatch(second);
            m_Logger.Log(3, "Fixture ID %#x\n", m_nFixtureNumber);
        }
        SelectI2CMuxChannel(0x71, 0, 25);
        SelectI2CMuxChannel(0x74, 3, 25);
        if (!latchRead) return S_OK;
    } catch (const _com_error& error) {
        // The previous list stays.
        if (successful) *successful = VARIANT_FALSE;
        return error.Error();
    }
    const auto lock = LockBoardListForRebuild();
    if (!lock.owns_lock()) return S_OK;
    ClearBoardList();
    m_bBoardIdentified = true;
    for (const BoardEntry& entry : kBoards) {
        if (entry.id != m_boardId) continue;
        CQVBoardDiagnostic& board = PutBoard(entry.token, entry.description);
        for (const TestEntry& test : entry.tests) {
            // The fan tach test only for the power supply with a fan.
            if (entry.id == 16512 && test.token == 22 && m_nPowerSupplyType != 322) continue;
            if (entry.id == 8320 && !CompactBoardHasTest(m_nCompactBoardType, test.token)) continue;
            board.AddTest(test.token, test.description);
        }
    }
    m_BoardCursor = m_Boards.begin();
    return S_OK;
}

double CQVNoctane::ReadFixtureChannel(int32_t channel, int32_t samples, double scale) {
    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 1, 25);
    double counts = 0;
    ReadADS7828(0x48, channel, &counts, samples, false, 10);
    return counts * scale;
}

bool CQVNoctane::IdentifyCompactFamily(VARIANT_BOOL* successful) {
    bool latchRead = true;
    const bool known = m_boardId == 4224 || m_boardId == 8320 || m_boardId == 16512 ||
                       m_boardId == 20608;
    // The main board's fixture found before: the translator just put on
    // must be seated before the fixture is powered.
    int32_t entered = m_boardId;
    // The operator ends the search: Retry looks again, Cancel gives up.
    while (!known) {
        uint8_t first = 0, second = 0;
        latchRead = ReadIDLatch(0x21, &first, &second);
        m_Logger.Log(3, "Board ID Latch Value %#x\n", second * 256 + first);
        m_boardId = (second & 0xC0) | 0x1000;
        if (m_boardId != 4224) break;
        if (entered == 4288) {
            QVPromptRequest seated;
            seated.text = u"Press OK When The Translator Board is Fully Seated";
            seated.boxType = 0;  // OK
            if (QVErrorPrompt().Ask(seated) != 1) break;  // IDOK
        }
        entered = 4224;
        SetFixturePower(1);
        // A board that is not there does not answer its expander.
        auto answers = [](auto detect) {
            try {
                return detect() != 0;
            } catch (const _com_error&) {
                return false;
            }
        };
        const bool ccd = answers([this] { return DetectCompactCCDBoardB(); });
        const bool supply = answers([this] { return DetectCompactCCDBoardP(); });
        if (supply) m_boardId |= 0x4000;
        if (ccd || supply) break;
        SetFixturePower(0);
        QVPromptRequest retry;
        retry.text = u"Make Sure the Translator Board is Attached\n\r"
                     u"                   Retry?\n\r                        ";
        retry.boxType = 0x105;  // Retry and Cancel, Cancel the default
        m_boardId = 4096;
        if (successful) *successful = VARIANT_FALSE;
        if (QVErrorPrompt().Ask(retry) != 4) break;  // IDRETRY
    }
    if (m_boardId == 4224 || m_boardId == 8320) {
        const double id = ReadCompactFixtureId();
        m_Logger.Log(3, "Fixture ID %f\n", id);
        if (id < 0.0) {
            if (m_boardId == 4224) {
                m_boardId = 8320;
                // "Compact CCD Board Type Selection": no answer keeps the
                // type known so far.
                // The fixture ID is watched while the question waits: a board
                // taken off ends it.
                m_nCompactBoardType = QVAskCompactBoardType(m_nCompactBoardType, [this] {
                    try {
                        return ReadCompactFixtureId() < 0.0;
                    } catch (const _com_error&) {
                        return false;
                    }
                });
            }
        } else {
            m_bTranslator = true;
            m_boardId = 4224;
        }
    }
    if (m_boardId == 16512 || m_boardId == 20608) {
        const double ch4 = ReadFixtureChannel(4, 10, 1.0);
        m_Logger.Log(3, "CH4_P24V_TEST %f\n", ch4);
        if (ch4 < 2.5) {
            if (m_boardId == 20608) {
                m_boardId = 16512;
                // "OEM Power Supply": which model (322 has the fan); no
                // answer keeps the type known so far.
                m_nPowerSupplyType = QVAskOEMPowerSupply(m_nPowerSupplyType, [this] {
                    try {
                        return ReadFixtureChannel(4, 10, 1.0) < 2.5;
                    } catch (const _com_error&) {
                        return false;
                    }
                });
            }
        } else {
            m_boardId = 20608;
        }
    }
    return latchRead;
}

HRESULT CQVNoctane::RunTestOperation(int32_t test) {
    switch (test) {
        case 27:
            return PreAmpPowerOn(1, 1);
        case 28:
            return TestTwentyKHzInitialBIT();
        case 30:
            return TestTwentyKHzExternalI2C();
        case 32:
            return TestTwentyKHzIntegratorGain();
        case 34:
            return TestTwentyKHzADC();
        case 36:
            return TestTwentyKHzAcquisition();
        case 37:
            return TestTwentyKHzAuxInput();
        case 38:
            return TestTwentyKHzFanControl();
        case 41:
            return TestPreAmpInitialBIT();
        case 42:
            return TestPreAmpGains();
        case 11:
            return TestFixtureDACs();
        case 5:
            return TestLEDs();
        case 23:
            return TestFixtureSquareWave();
        case 25:
            return TestPreAmpVideoSignal();
        case 26:
            return Test20KHzVideoSignal();
        case 43:
            return TestPreAmpOffsetDACs();
        case 18:
            return PSUMaximumLoadTest();
        case 19:
            return PSURippleTest();
        case 20:
            return PSULoadStepTest();
        case 21:
            return PSUSynchTest();
        case 22:
            return PSUFanTest();
        case 39:
            return TestTwentyKHzRTD();
        case 15:
            return TestTranslatorDACs();
        case 6:
            return TestFixtureSupplies();
        case 16:
            return CheckBatteryVoltage();
        case 17:
            return TestTranslatorRegulators();
        case 24:
            return TestTranslatorSquareWave();
        case 33:
            return S_OK;
        case 1: {
            // RAM, FPGA wrap, EEPROM and LEDs, every one run, the codes ORed.
            HRESULT code = TestRAM();
            code |= TestFPGAWrap();
            code |= TestEEPROM();
            code |= TestLEDs();
            return code;
        }
        case 12:
            return TestPreAmpGains();
        case 56:
            return ProgramBoard();
        // Tests of the compact board's own controller: nothing to do on
        // this one (acquisition, clocks, initial B.I.T., external I2C /
        // RS232 wrap, shutter and triggered acquisition, laser / lamp
        // control, noise).
        case 13:
        case 14:
        case 29:
        case 49:
        case 50:
        case 51:
        case 52:
            return S_OK;
        case 2:
            return TestRAM();
        case 3:
            return TestFPGAWrap();
        case 4:
            return TestEEPROM();
        default:
            break;
    }
    return E_FAIL;
}

HRESULT CQVNoctane::RunTest(int32_t board, int32_t test) {
    auto& clock = kestrola::os::currentClock();
    const auto start = clock.now();
    ReportTestResult(kDiagnosticsVersion, kDiagnosticsVersion, 1, 1);
    HRESULT code = E_FAIL;
    bool unitMayBeOn = false;
    const bool compactBoard = m_boardId == 8320;
    if (!m_bAbortLatch && compactBoard) {
        const char* version = nullptr;
        switch (m_nCompactBoardType) {
            case 314: version = "Compact CCD Board Type A Selected"; break;
            case 315: version = "Compact CCD Board Type B Selected"; break;
            case 316: version = "Compact CCD Board Type C Selected"; break;
            case 106: version = "Compact CCD Board Type D Selected"; break;
            default: version = kDiagnosticsVersion; break;
        }
        ReportTestResult(kDiagnosticsVersion, version, 1, 1);
        // The forwarding switches the board off on its ways out itself.
        try {
            code = RunCompactBoardTest(board, test);
        } catch (const _com_error& error) {
            code = FAILED(error.Error()) ? error.Error() : E_FAIL;
            ReportTestResult(kDiagnosticsVersion, "USB/I2C Transfer Failed   +++ FAILED", 1, 0);
        }
        Wait(1);
    } else if (!m_bAbortLatch) {
        try {
            code = RunTestOperation(test);
            unitMayBeOn = code == E_ABORT;
        } catch (const _com_error& error) {
            // A rejected transfer ends this test with its code; the worker
            // goes on with the next one.
            code = FAILED(error.Error()) ? error.Error() : E_FAIL;
            ReportTestResult(kDiagnosticsVersion, "USB/I2C Transfer Failed   +++ FAILED", 1, 0);
            unitMayBeOn = true;
        }
        bool abort = false;
        GetAbortFlags(&abort, nullptr);
        if (abort) unitMayBeOn = true;
    }
    // The unit goes off on every error or abort way out; the power-supply
    // board also at the end of its queue.
    const bool supplyBoard = m_boardId == 16512;
    if ((unitMayBeOn && m_boardId != 7) || (supplyBoard && IsTestQueueEmpty())) {
        try {
            if (supplyBoard)
                CompactPSUPowerOn(0);
            else
                SetFixturePower(0);
        } catch (const _com_error&) {
            // The board is gone; nothing more can be switched.
        }
    }
    if (code != S_OK && code != 1004 && code != 1005) m_nFailureSummary = E_FAIL;
    const bool queueEmpty = IsTestQueueEmpty();
    if (m_boardId == 7 && queueEmpty) m_nFailureSummary = S_OK;
    const auto seconds = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count());
    if (code == E_ABORT) m_bAbortLatch = true;
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    HRESULT mapped = code;
    if (!abort) {
        if (code == S_OK) {
            ReportTestResult(1, 1, seconds);
        } else if (code == 1004 || code == 1005) {
            ReportTestResult(1, code, seconds);
            mapped = S_OK;
        } else if (code == 1003 || code == 1006) {
            ReportTestResult(0, code, seconds);
            mapped = E_FAIL;
        } else {
            ReportTestResult(0, 0, seconds);
            mapped = E_FAIL;
        }
    }
    // The latch holds while the queue that saw the abort is worked off.
    if (queueEmpty) m_bAbortLatch = false;
    return abort ? code : mapped;
}
