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

constexpr auto line = qvboardtests::text<>;

std::u16string wide(const std::string& text) { return kestrola::os::cp1252ToUtf16(text); }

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
    const qvboardtests::Measurement m = qvboardtests::Measure(
        reading, expected, lower, upper, std::move(label), std::move(quantity), readingFormat, limitFormat);
    ReportTestLine(m_strReportHeading, m.readingLine);
    ReportTestResult(m_strReportHeading, m.limitLine, blankLinesAfter, 0);
    return m.result;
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
    // The wait ends only on an answer: the close box answers for this
    // question (as one that is not Passed).
    const CQVCloseBoxAnswers closeBox(m_OperatorDlg);
    ShowVerdictQuestion(board, test, instruction);
    return AwaitOperatorVerdict();
}

void CQVNoctane::ShowVerdictQuestion(const std::string& board, const std::string& test,
                                     const std::string& instruction) {
    m_OperatorDlg.SetVerdict(kQVVerdictNone);
    m_OperatorDlg.EnableButtons(true);
    m_OperatorDlg.SetBoardDescription(wide(board));
    m_OperatorDlg.SetTestDescription(wide(test));
    m_OperatorDlg.SetInstruction(wide(instruction));
    m_OperatorDlg.EnableRedo(false);
    m_OperatorDlg.ShowModeless();
}

HRESULT CQVNoctane::AwaitOperatorVerdict() {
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
    // The whole path, however long: the download opens it so.
    return QVLocateFirmwareFile(path, wide(path)) ? S_OK : E_FAIL;
}
