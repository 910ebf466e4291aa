// Report and limit lines of the CCD controller's board tests: headed report
// lines, a measured value against its limits, the operator's verdicts and the
// firmware file a download needs.

#include <cmath>
#include <filesystem>
#include <system_error>

#include "hardware/QVHardware/checked_copy.h"
#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace {

constexpr auto line = qvboardtests::text;

std::u16string wide(const std::string& text) { return kestrola::os::cp1252ToUtf16(text); }

// The hexadecimal forms print the low 16 bits of the value truncated.
unsigned hex16(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<unsigned>(static_cast<int64_t>(v) & 0xFFFF);
}

std::string readingLine(int32_t format, const std::string& label, double reading,
                        const std::string& verdict) {
    if (format >= 0 && format <= 5)
        return line("%s %0.*f %s", label.c_str(), format, reading, verdict.c_str());
    if (format == 'X' || format == 'x')
        return line("%s %#x %s", label.c_str(), hex16(reading), verdict.c_str());
    return line("%s %f %s", label.c_str(), reading, verdict.c_str());
}

std::string limitLine(int32_t format, const std::string& quantity, double expected, double lower,
                      double upper) {
    if (format >= 0 && format <= 5)
        return line("Expected %s: %0.*f   Lower Limit: %0.*f  Upper Limit: %0.*f",
                      quantity.c_str(), format, expected, format, lower, format, upper);
    if (format == 'X' || format == 'x')
        return line("Expected %s: %#x   Lower Limit: %#x  Upper Limit: %#x", quantity.c_str(),
                      hex16(expected), hex16(lower), hex16(upper));
    return line("Expected %s: %f   Lower Limit: %f  Upper Limit: %f", quantity.c_str(), expected,
                  lower, upper);
}

}  // namespace

std::string CQVNoctane::DownloadFolder() {
    return (kestrola::os::userDataFolder() / "QV_DNL").string() + "/";
}

void CQVNoctane::ReportTestResult(const std::string& heading, const std::string& line,
                                  int32_t blankLinesAfter, int32_t blankLinesBefore) {
    m_strReportHeading = heading;
    for (int32_t i = 0; i < blankLinesBefore; ++i) ReportTestLine(heading, " ");
    ReportTestLine(heading, line);
    for (int32_t i = 0; i < blankLinesAfter; ++i) ReportTestLine(heading, " ");
}

HRESULT CQVNoctane::ReportMeasurement(double reading, double expected, double lower, double upper,
                                      std::string label, std::string quantity,
                                      int32_t blankLinesAfter, int32_t readingFormat,
                                      int32_t limitFormat) {
    std::string verdict = "   - PASSED";
    HRESULT result = S_OK;
    if (label == "NULL") label = "Counts Convert to a Voltage of";
    if (quantity == "NULL") quantity = "Voltage";
    // Both limits inclusive; a reading that is not a number fails.
    if (!(reading >= lower && reading <= upper)) {
        verdict = "  +++ FAILED";
        result = E_FAIL;
    }
    ReportTestLine(m_strReportHeading, readingLine(readingFormat, label, reading, verdict));
    ReportTestResult(m_strReportHeading, limitLine(limitFormat, quantity, expected, lower, upper),
                     blankLinesAfter, 0);
    return result;
}

HRESULT CQVNoctane::AskOperatorPassFail(const std::string& board, const std::string& test,
                                        const std::string& instruction) {
    COperatorInputDlg dialog(nullptr);
    dialog.SetBoardDescription(wide(board));
    dialog.SetTestDescription(wide(test));
    dialog.SetInstruction(wide(instruction));
    // Closing the dialog or Redo Test shows it again; only a verdict ends it.
    // An abort ends it as Failed.
    for (;;) {
        dialog.SetVerdict(kQVVerdictNone);
        dialog.DoModal();
        const int32_t verdict = dialog.GetVerdict();
        if (verdict == kQVVerdictPassed || verdict == kQVVerdictFailed) break;
        bool abort = false;
        GetAbortFlags(&abort, nullptr);
        if (abort) {
            dialog.SetVerdict(kQVVerdictFailed);
            break;
        }
    }
    const bool passed = dialog.GetVerdict() == kQVVerdictPassed;
    std::string rest = instruction;
    for (size_t feed = rest.find('\n'); feed != std::string::npos; feed = rest.find('\n')) {
        ReportTestResult(test, rest.substr(0, feed), 0, 0);
        rest = rest.substr(feed + 1);
    }
    ReportTestResult(test, line("%s  - %s", rest.c_str(), passed ? "Passed" : " +++ Failed"), 1,
                     0);
    return passed ? S_OK : E_FAIL;
}

HRESULT CQVNoctane::WaitForOperatorVerdict(const std::string& board, const std::string& test,
                                           const std::string& instruction) {
    m_OperatorDlg.SetVerdict(kQVVerdictNone);
    m_OperatorDlg.EnableButtons(true);
    m_OperatorDlg.SetBoardDescription(wide(board));
    m_OperatorDlg.SetTestDescription(wide(test));
    m_OperatorDlg.SetInstruction(wide(instruction));
    m_OperatorDlg.EnableRedo(false);
    m_OperatorDlg.ShowModeless();
    // The answer comes from the prompt's thread. Any answer but Passed ends
    // the wait as Failed (a dialog closed without a verdict answers so), and
    // an abort ends it too.
    for (;;) {
        const int32_t verdict = m_OperatorDlg.GetVerdict();
        if (verdict != kQVVerdictNone) return verdict == kQVVerdictPassed ? S_OK : E_FAIL;
        bool abort = false;
        GetAbortFlags(&abort, nullptr);
        if (abort) {
            m_OperatorDlg.SetVerdict(kQVVerdictFailed);
            return E_FAIL;
        }
        kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(50));
        m_OperatorDlg.BringToTop();
    }
}

HRESULT CQVNoctane::LocateFirmwareFile(const std::string& path) {
    const std::filesystem::path expected(path.substr(0, 255));
    std::error_code error;
    if (std::filesystem::exists(expected, error)) return S_OK;
    QVOpenFileRequest request{u"Firmware Download",
                              u"Hex Files (*.hex)|*.hex|AllFiles (*.*)|*.*||", u".",
                              wide(path.substr(0, 255))};
    std::u16string chosen;
    if (!QVErrorPrompt().AskOpenFile(request, &chosen)) return E_FAIL;
    // Through a checked copy that takes the name only when whole.
    std::filesystem::create_directories(expected.parent_path(), error);
    if (!QVCopyFileChecked(std::filesystem::path(kestrola::os::utf16ToUtf8(chosen)), expected, true))
        return E_FAIL;
    return S_OK;
}
