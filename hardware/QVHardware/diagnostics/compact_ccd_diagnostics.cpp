// The compact CCD board's diagnostics framework: the initialisation
// requests, the board list by board type, the two board-access contexts
// (fixture and board under test), variable tokens, status lines, and the
// small operations the compact tests share.

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"

using kestrola::com::Variant;

namespace {
constexpr int32_t kVariableTokenBit = 1 << 22;
}

void CQVCompactCCDCtrlr::SetBoardTypeConstants() {
    switch (m_boardType) {
        case 106:
            m_diffAmpGain = 2.47, m_scaleBGain = 0.4, m_scaleGGain = 2.0;
            break;
        case 314:
            m_diffAmpGain = 7.65, m_scaleBGain = 1.75, m_scaleGGain = 3.5;
            break;
        case 315:
        case 316:
            m_diffAmpGain = 7.65 / 2, m_scaleBGain = 1.75, m_scaleGGain = 3.5;
            break;
        default:
            break;
    }
}

HRESULT CQVCompactCCDCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    const int16_t request = successful ? int16_t(*successful) : int16_t(-1);
    if (request == -2) {
        m_nFailureSummary = S_OK;
        return S_OK;
    }
    if (request == -1) {
        SetBoardTypeConstants();
    } else if (request == 0) {
        if (m_diffAmpGain == 0.0) SetBoardTypeConstants();
    } else {
        m_boardType = request;
        return S_OK;
    }
    // The board list first: a worker started (or restarted by a start after
    // an abort) takes a queued test at once and reads the list.
    VARIANT_BOOL found = VARIANT_FALSE;
    BuildBoardList(&found);
    // The worker: the base's, one per controller, with its own lock and
    // condition variables (never a process-wide name).
    const HRESULT started = StartDiagnosticWorker();
    if (FAILED(started)) return started;
    if (!m_fixturePort) {
        try {
            auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
            const HRESULT hr = port->Create(Variant(u"USB:,7"));
            if (FAILED(hr)) return hr;
            m_fixturePort = port;
            m_fixtureStream.SetCommInterface(port.get());
        } catch (const _com_error& error) {
            return error.Error();
        }
    }
    SelectFixtureDevice();
    HRESULT result = S_OK;
    try {
        uint8_t first = 0, second = 0;
        ReadIDLatch(0x22, &first, &second);
        m_nFixtureNumber = FixtureNumberFromLatch(second);
        m_Logger.Log(3, "Compact CCD Diagnostics Fixture ID Detection \n  ---> Fixture ID %#x\n",
                     m_nFixtureNumber);
    } catch (const _com_error& error) {
        return error.Error();
    }
    // The board under test found (its diagnostic program loaded when blank).
    const HRESULT connected = ConnectBoardUnderTest();
    if (connected != S_OK) result = FAILED(connected) ? connected : E_FAIL;
    SelectFixtureDevice();
    return result;
}

HRESULT CQVCompactCCDCtrlr::BuildBoardList(VARIANT_BOOL* successful) {
    // While a test is queued or runs the list it has stands.
    const auto lock = LockBoardListForRebuild();
    if (!lock.owns_lock()) {
        if (successful) *successful = VARIANT_TRUE;
        return S_OK;
    }
    ClearBoardList();
    CQVBoardDiagnostic& board = PutBoard(kBoardToken, u"COMPACT CCD Board");
    std::vector<int32_t> tests = {1, 29, 12, 13, 11, 14, 49};
    if (m_boardType == 314) tests.insert(tests.end(), {50, 51});
    if (m_boardType == 315) tests.push_back(50);
    tests.insert(tests.end(), {52, 56});
    for (int32_t t : tests) board.AddTest(t, u" ");
    if (successful) *successful = VARIANT_TRUE;
    return S_OK;
}

HRESULT CQVCompactCCDCtrlr::AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                                  const kestrola::com::VARIANT& value, int32_t type) {
    m_nVariableTokenBase = kVariableTokenBit;
    return CQVControllerBase::AddDiagnosticVariable(token, description, value, type);
}

HRESULT CQVCompactCCDCtrlr::ReportTestStatus(const std::string& text, int32_t statusToken) {
    return CQVControllerBase::ReportTestStatus(text, statusToken == 0 ? 2 : statusToken);
}

void CQVCompactCCDCtrlr::SelectFixtureDevice() {
    if (!m_fixturePort) return;
    m_board.Attach(m_fixtureStream);
    m_fixtureSelected = true;
}

void CQVCompactCCDCtrlr::SelectBoardDevice() {
    m_board.Attach(m_Stream);
    m_fixtureSelected = false;
}

HRESULT CQVCompactCCDCtrlr::ResetSerialPort(uint16_t port) {
    uint8_t reply[10] = {};
    return m_board.VendorRequest(1, 0xB2, 0x78, port, reply, sizeof reply);
}

HRESULT CQVCompactCCDCtrlr::WriteSerialPort(const uint8_t* bytes, uint32_t count) {
    std::vector<uint8_t> data(bytes, bytes + count);
    return m_board.VendorRequest(0, 0xB2, 0x79, 0, data.data(), count);
}

HRESULT CQVCompactCCDCtrlr::ReadSerialPort(uint8_t* buffer, uint32_t* count) {
    uint32_t got = 0;
    const HRESULT hr = m_board.VendorRequestEx(1, 0xB2, 0x7A, 0, buffer, *count, &got);
    *count = std::min(got, *count);
    return hr;
}

int32_t CQVCompactCCDCtrlr::ReadAveragedChannel(uint16_t channel, double* mean, int32_t count,
                                                int32_t subtractGround) {
    bool ok = true;
    // The channels are the board under test's.
    const bool fixture = m_fixtureSelected;
    SelectBoardDevice();
    auto average = [&](uint16_t ch) {
        double sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            float value = 0;
            try {
                ok = GetReadoutValue(ch, &value) && ok;
            } catch (const _com_error&) {
                ok = false;  // a short answer: this reading failed, the others count
                value = 0;
            }
            sum += value;
        }
        return count > 0 ? sum / count : 0.0;
    };
    const bool reference = channel == 124 || channel == 125 || channel == 126 || channel == 127 ||
                           channel == 128 || channel == 130 || channel == 131;
    double ground = 0;
    if (subtractGround == 1 && !reference) ground = average(128);
    *mean = average(channel) - ground;
    if (fixture) SelectFixtureDevice();
    return ok ? 1 : 0;
}

HRESULT CQVCompactCCDCtrlr::AskOperator(const std::string& board, const std::string& test,
                                        const std::string& instruction) {
    // The question with "Redo Test": a redo leaves the verdict pending, and
    // the wait shows the same instruction again until Passed or Failed.
    m_OperatorDlg.SetVerdict(kQVVerdictNone);
    m_OperatorDlg.EnableButtons(true);
    m_OperatorDlg.SetBoardDescription(kestrola::os::cp1252ToUtf16(board));
    m_OperatorDlg.SetTestDescription(kestrola::os::cp1252ToUtf16(test));
    m_OperatorDlg.SetInstruction(kestrola::os::cp1252ToUtf16(instruction));
    m_OperatorDlg.EnableRedo(true);
    m_OperatorDlg.ShowModeless();
    HRESULT verdict = AwaitOperatorVerdict();
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    if (abort) return E_ABORT;
    // The instruction's lines, the last with the verdict.
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = instruction.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(instruction.substr(at, end - at));
    lines.push_back(instruction.substr(at));
    for (size_t i = 0; i + 1 < lines.size(); ++i) ReportTestResult(test, lines[i], 0, 0);
    ReportTestResult(test, lines.back() + "  - " + (verdict == S_OK ? "Passed" : " +++ Failed"), 0, 0);
    ReportTestLine(test, " ");
    return verdict;
}

bool CQVCompactCCDCtrlr::SetFixtureSwitches(bool both, int32_t state) {
    bool ok = SetFixtureSwitch(0, state);
    if (both) ok = SetFixtureSwitch(1, state) && ok;
    return ok;
}
