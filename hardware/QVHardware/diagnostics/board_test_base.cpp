/*
 * Gives board tests one object for I2C access, formatted reports, timing and operator questions.
 * Board traffic goes to the attached USB device and reports go to the attached controller, so
 * Attach has to come first for either to have an effect. The result-line methods build a display
 * text and a tagged text, which resultLine stores and sends through ReportTestLine. Operator input
 * is a small state machine that is advanced only by polling and shares one dialog with
 * AskOperator.
 */
#include "hardware/QVHardware/diagnostics/board_test_base.h"

#include <cstdarg>
#include <cstdio>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace {

// Report lines of at most 1023 characters.
constexpr auto format = qvboardtests::text<1024>;

// The passed form closes with "}", any other flag with ";++:FAILED}".
const char* closing(int32_t passed) { return passed == 1 ? "}" : ";++:FAILED}"; }

// Report text is built in 8-bit strings, while the event record holds UTF-16.
std::u16string wide(const std::string& text) { return kestrola::os::cp1252ToUtf16(text); }

}  // namespace

// The clock starts here too, so ElapsedSeconds has a valid origin before the first BeginTest.
CQVBoardTestBase::CQVBoardTestBase() : m_Start(kestrola::os::currentClock().now()) {}

CQVBoardTestBase::~CQVBoardTestBase() = default;

void CQVBoardTestBase::Attach(CQVControllerBase* controller, CQVEzUsbDevice* usb) {
    m_pController = controller;
    m_pUsb = usb;
}

// --- board access -------------------------------------------------------------------

int32_t CQVBoardTestBase::WriteI2CBytes(uint16_t address, uint8_t first, uint8_t second) {
    // The 0 returned without a device equals S_OK, so the result alone doesn't tell a caller that
    // nothing was sent.
    if (!m_pUsb) return 0;
    uint8_t bytes[2] = {first, second};
    return m_pUsb->I2CWrite(address, bytes, 2);
}

int32_t CQVBoardTestBase::ReadI2CBytes(uint16_t address, uint8_t* first, uint8_t* second) {
    if (!m_pUsb) return 0;
    uint8_t bytes[2] = {0, 0};
    const int32_t result = m_pUsb->I2CRead(address, bytes, 2);
    // The outputs are written whatever the read returned, so a caller must check the result before
    // using them.
    if (first) *first = bytes[0];
    if (second) *second = bytes[1];
    return result;
}

int32_t CQVBoardTestBase::ReadADC(uint16_t address, int32_t channel, int32_t* count,
                                  int32_t delayMs) {
    if (!m_pUsb) return 0;
    if (delayMs > 0) kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(delayMs));
    // Channel 3 gives 0x81 | 0x30 = 0xB1. Only the low three bits count, so channel 9 is sent as
    // channel 1, 0x91.
    uint8_t command = static_cast<uint8_t>(0x81 | ((channel & 7) << 4));
    // Without its channel command the converter still holds its last
    // conversion, of another channel: that is no reading.
    if (const HRESULT written = m_pUsb->I2CWrite(address, &command, 1); FAILED(written))
        return written;
    uint8_t bytes[2] = {0, 0};
    const int32_t result = m_pUsb->I2CRead(address, bytes, 2);
    // Bytes 0x0A and 0x3C give 10 * 256 + 60 = 2620. The count is stored even if this second
    // transfer failed, so the result decides whether it means anything.
    if (count) *count = bytes[0] * 256 + bytes[1];
    return result;
}

int32_t CQVBoardTestBase::WriteDAC(uint16_t address, int32_t value) {
    // A value of 0x1ABC goes out as 0x0A, 0xBC: the mask drops the bits above the twelfth without
    // an error.
    return WriteI2CBytes(address, static_cast<uint8_t>((value >> 8) & 0x0F),
                         static_cast<uint8_t>(value & 0xFF));
}

// --- variables and reports ----------------------------------------------------------

HRESULT CQVBoardTestBase::GetVariable(int32_t token, kestrola::com::VARIANT* value,
                                      kestrola::com::BSTR* description, int32_t* type) {
    if (!m_pController) return E_POINTER;
    return m_pController->GetVariable(token, value, description, type);
}

HRESULT CQVBoardTestBase::ReportTestStatus(const std::string& text, int32_t statusToken) {
    if (!m_pController) return E_POINTER;
    return m_pController->ReportTestStatus(text, statusToken);
}

HRESULT CQVBoardTestBase::ReportDuration(int32_t statusToken, const std::string& name,
                                         int32_t seconds) {
    // The name runs straight into the keyword, so any separator has to be part of it: "ADC " with
    // 12 seconds gives "ADC DURATION={TIME(Sec):12}".
    return ReportComplete(statusToken,
                          format("%s%s={%s:%d}", name.c_str(), "DURATION", "TIME(Sec)", seconds));
}

HRESULT CQVBoardTestBase::ReportComplete(int32_t statusToken, const std::string& text) {
    if (!m_pController) return E_POINTER;
    // The record is filled before the event is raised, because the sinks read their status from it
    // during the event.
    m_pController->EventRecord().SetStatus(statusToken, wide(text));
    m_pController->RaiseTestComplete();
    return S_OK;
}

HRESULT CQVBoardTestBase::ReportTestResult(int32_t passed, int32_t statusToken, int32_t seconds) {
    if (!m_pController) return E_POINTER;
    return m_pController->ReportTestResult(passed, statusToken, seconds);
}

HRESULT CQVBoardTestBase::ReportOperatorInput(int32_t operatorResult) {
    // Any value other than 1 or 2, negative ones included, is reported as a failure.
    const char* answer = operatorResult == 1   ? "OPERATOR PASSED"
                         : operatorResult == 2 ? "OP Input Skipped"
                                               : "OPERATOR FAILED";
    return ReportText(std::string("\tOPERATOR INPUT={VAL:") + answer + "}");
}

HRESULT CQVBoardTestBase::ReportTestLine(const std::string& display, const std::string& result) {
    if (!m_pController) return E_POINTER;
    return m_pController->ReportTestLine(display, result);
}

HRESULT CQVBoardTestBase::ReportText(const std::string& text) {
    if (!m_pController) return E_POINTER;
    return m_pController->ReportText(text);
}

HRESULT CQVBoardTestBase::ReportTaggedText(const std::string& text) {
    if (!m_pController) return E_POINTER;
    return m_pController->ReportTaggedText(text);
}

// --- result lines -------------------------------------------------------------------

HRESULT CQVBoardTestBase::resultLine(std::string display, std::string result) {
    // Stored before the report goes out, so DisplayText and ResultText give the latest line even
    // when ReportTestLine fails for want of a controller.
    m_strDisplay = std::move(display);
    m_strResult = std::move(result);
    return ReportTestLine(m_strDisplay, m_strResult);
}

HRESULT CQVBoardTestBase::ReportReadout(const std::string& result, const std::string& display,
                                        float readout, float low, float high, int32_t passed) {
    // The limits are printed, not compared; the verdict is the caller's. For "VREF", readout 2.5,
    // limits 2.4 and 2.6 and passed 0, the tagged text is
    // "VREF={RO:2.500;LO:2.400;HI:2.600;++:FAILED}".
    return resultLine(format(" %s %.3f", display.c_str(), readout),
                      format("%s={RO:%.3f;%s:%.3f;%s:%.3f%s", result.c_str(), readout, "LO", low,
                             "HI", high, closing(passed)));
}

HRESULT CQVBoardTestBase::ReportReadoutLow(const std::string& result, const std::string& display,
                                           float readout, float low, int32_t passed) {
    return resultLine(format(" %s %.3f", display.c_str(), readout),
                      format("%s={RO:%.3f;%s:%.3f%s", result.c_str(), readout, "LO", low,
                             closing(passed)));
}

HRESULT CQVBoardTestBase::ReportReadoutHigh(const std::string& result, const std::string& display,
                                            float readout, float high, int32_t passed) {
    return resultLine(format(" %s %.3f", display.c_str(), readout),
                      format("%s={RO:%.3f;%s:%.3f%s", result.c_str(), readout, "HI", high,
                             closing(passed)));
}

HRESULT CQVBoardTestBase::ReportTemperatureReadout(const std::string& result,
                                                   const std::string& display, float target,
                                                   float readout, float low, float high,
                                                   int32_t passed) {
    return resultLine(format(" %s@%.1f: %.3f", display.c_str(), target, readout),
                      format("%s={Target Temp:%.1f;RO:%.3f;%s:%.3f;%s:%.3f%s", result.c_str(),
                             target, readout, "LO", low, "HI", high, closing(passed)));
}

HRESULT CQVBoardTestBase::ReportReadValue(const std::string& result, const std::string& display,
                                          int32_t read, int32_t expected, int32_t passed) {
    // The casts match what %x expects; a read value of -1 prints as 0xffffffff.
    return resultLine(format(" %s Read 0x%x Expecting 0x%x", display.c_str(), unsigned(read),
                             unsigned(expected)),
                      format("%s={ReadVal:0x%x;ExpectedVal:0x%x%s", result.c_str(),
                             unsigned(read), unsigned(expected), closing(passed)));
}

HRESULT CQVBoardTestBase::ReportMaskedReadValue(const std::string& result,
                                                const std::string& display, int32_t read,
                                                int32_t mask, int32_t expected, int32_t passed) {
    // The mask is only shown, not applied to the value read. The expected value is tagged ExpVal
    // here but ExpectedVal in ReportReadValue, so whatever parses these lines has to know both.
    return resultLine(format(" %s Read 0x%x Mask 0x%x Expecting 0x%x", display.c_str(),
                             unsigned(read), unsigned(mask), unsigned(expected)),
                      format("%s={ReadVal:0x%x;Mask:0x%x;ExpVal:0x%x%s", result.c_str(),
                             unsigned(read), unsigned(mask), unsigned(expected),
                             closing(passed)));
}

HRESULT CQVBoardTestBase::ReportSetValueFloat(const std::string& result,
                                              const std::string& display, float value,
                                              int32_t passed) {
    return resultLine(format("%s: %.3f", display.c_str(), value),
                      format("%s={SET_VAL:%.3f%s", result.c_str(), value, closing(passed)));
}

HRESULT CQVBoardTestBase::ReportSetValue(const std::string& result, const std::string& display,
                                         int32_t value, int32_t passed) {
    // The operator sees decimal and the tagged text carries hex: 255 gives "name: 255" and
    // "{SET_VAL:0xff}".
    return resultLine(format("%s: %d", display.c_str(), value),
                      format("%s={SET_VAL:0x%x%s", result.c_str(), unsigned(value),
                             closing(passed)));
}

HRESULT CQVBoardTestBase::ReportReadFloat(const std::string& result, const std::string& display,
                                          float value, int32_t passed) {
    return resultLine(format(" %s Read %.3f ", display.c_str(), value),
                      format("%s={ReadVal:%.3f%s", result.c_str(), value, closing(passed)));
}

HRESULT CQVBoardTestBase::ReportReadHex(const std::string& result, const std::string& display,
                                        int32_t value, int32_t passed) {
    return resultLine(format(" %s Read 0x%x ", display.c_str(), unsigned(value)),
                      format("%s={ReadVal:0x%x%s", result.c_str(), unsigned(value),
                             closing(passed)));
}

// --- timing -------------------------------------------------------------------------

void CQVBoardTestBase::BeginTest(int32_t board, int32_t test) {
    // Only the tokens and the start time are renewed. Names and pass and fail counters carry over
    // until SetNames and ClearCounters are called.
    m_nBoard = board;
    m_nTest = test;
    m_Start = kestrola::os::currentClock().now();
}

void CQVBoardTestBase::SetNames(std::string board, std::string test) {
    m_strBoardName = std::move(board);
    m_strTestName = std::move(test);
}

int32_t CQVBoardTestBase::ElapsedSeconds() const {
    // The cast truncates, so 1999 ms counts as 1 second.
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                    kestrola::os::currentClock().now() - m_Start)
                                    .count());
}

// --- operator input -----------------------------------------------------------------

int32_t CQVBoardTestBase::boolVariable(int32_t token) {
    kestrola::com::Variant value;
    if (FAILED(GetVariable(token, &value))) return -1;
    // The type is checked before boolVal is read, so an integer 1 gives -1, not true. The
    // comparison below is with VARIANT_FALSE because VARIANT_TRUE is -1, not 1.
    if (value.vt != VT_BOOL) return -1;
    return value.boolVal != VARIANT_FALSE ? 1 : 0;
}

int32_t CQVBoardTestBase::PollOperatorInput() {
    // Without an owner there are no variables to follow, so the poll ends at once and leaves the
    // verdict as it was.
    if (!m_pController) return 1;
    if (m_nOperatorState == kIdle) {
        // Both are read as three-way values. A bypass that can't be read (-1) is not 0, so it
        // skips the question just as a set one does; an unreadable continuous flag leads to the
        // modal question.
        const int32_t bypass = boolVariable(m_pController->GetBypassOperatorInputToken());
        const int32_t continuous = boolVariable(kContinuousOperationToken);
        if (bypass == 0 && continuous == 1) {
            // The verdict is set first because this poll already answers 1, and the caller may
            // then read OperatorResult.
            m_OperatorDlg.SetVerdict(kOperatorSkipped);
            m_OperatorDlg.EnableButtons(false);
            m_OperatorDlg.ShowModeless();
            m_OperatorDlg.ShowInstruction();
            m_nOperatorState = kShownContinuous;
            return 1;
        }
        if (bypass == 0) {
            // A dialog of its own with copies of what the test asked.
            COperatorInputDlg modal(nullptr);
            modal.SetBoardDescription(m_OperatorDlg.Request().board);
            modal.SetTestDescription(m_OperatorDlg.Request().test);
            modal.SetInstruction(m_OperatorDlg.Request().instruction);
            const int32_t answer = modal.DoModal();
            // The modal dialog's verdict counts only if DoModal answered 1. Any other answer is
            // stored as skipped and returned as it is; the state stays idle, so a further poll
            // asks again.
            m_OperatorDlg.SetVerdict(answer == 1 ? modal.GetVerdict() : kOperatorSkipped);
            return answer;
        }
        m_OperatorDlg.SetVerdict(kOperatorSkipped);
        return 1;
    }
    if (m_nOperatorState == kShownContinuous) {
        const int32_t continuous = boolVariable(kContinuousOperationToken);
        const int32_t cleanup = boolVariable(kTestCleanupToken);
        m_OperatorDlg.ShowInstruction();
        // Only a definite false or a definite cleanup closes the dialog; a variable that can't be
        // read (-1) leaves it up. The closing poll still answers 1, and the next one starts from
        // idle.
        if (continuous == 0 || cleanup == 1) {
            m_OperatorDlg.Hide();
            m_nOperatorState = kIdle;
        }
        return 1;
    }
    return 1;
}

void CQVBoardTestBase::AskOperator(std::u16string_view board, std::u16string_view test,
                                   std::u16string_view instruction) {
    // Cleared before the dialog is shown, so a verdict left from an earlier question can't be
    // taken for the answer to this one.
    m_OperatorDlg.SetVerdict(kQVVerdictNone);
    m_OperatorDlg.SetBoardDescription(board);
    m_OperatorDlg.SetTestDescription(test);
    m_OperatorDlg.SetInstruction(instruction);
    // Needed because the continuous branch of PollOperatorInput disables the buttons of this same
    // dialog, which would leave the operator unable to answer.
    m_OperatorDlg.EnableButtons(true);
    if (m_OperatorDlg.IsShown())
        m_OperatorDlg.BringToTop();
    else
        m_OperatorDlg.ShowModeless();
}
