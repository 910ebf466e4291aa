#pragma once
// The "Operator Input" dialog through which a board test asks the operator
// for a verdict ("Passed" 1, "Failed" 0). The dialog itself is the installed
// error prompt's (hardware/support/error_prompt.h): a front end shows a real
// window, the headless default answers "Failed" at once. This object keeps
// what the dialog shows and the verdict, which a modeless dialog delivers
// from whatever thread the operator's answer arrives on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "hardware/support/error_prompt.h"

class COperatorInputDlg {
public:
    // `parent` is kept for the call sites' sake; the dialog has no owner window.
    explicit COperatorInputDlg(void* parent = nullptr);
    ~COperatorInputDlg();
    COperatorInputDlg(const COperatorInputDlg&) = delete;
    COperatorInputDlg& operator=(const COperatorInputDlg&) = delete;

    void SetBoardDescription(std::u16string_view text) { m_Request.board = text; }
    void SetTestDescription(std::u16string_view text) { m_Request.test = text; }
    void SetInstruction(std::u16string_view text) { m_Request.instruction = text; }
    const std::u16string& GetInstruction() const { return m_Request.instruction; }
    void SetVerdict(int32_t verdict) { m_pState->verdict.store(verdict); }
    int32_t GetVerdict() const { return m_pState->verdict.load(); }
    // The three answer buttons together.
    void EnableButtons(bool enable) { m_Request.buttonsEnabled = enable; }
    void EnableRedo(bool enable) { m_Request.redoEnabled = enable; }
    // The third button relabelled ("Cancel"): it then answers
    // kQVVerdictClosed, neither verdict (the caller's "not run").
    void RelabelRedo(std::u16string_view caption) { m_Request.redoCaption = caption; }
    // Modeless: the close box (and "Redo Test") answer kQVVerdictClosed, for
    // an asker that waits on the answer; else they hide it without one.
    void SetCloseAnswers(bool answers) { m_Request.closeAnswers = answers; }

    // Modeless: shows the dialog; the verdict arrives later (GetVerdict).
    void ShowModeless();
    // Brings a shown dialog to the top; here the same as a refresh.
    void BringToTop() { ShowInstruction(); }
    // Shows the heading and the instruction again.
    void ShowInstruction();
    bool IsShown() const { return m_bShown; }
    // Takes a shown modeless dialog off the screen.
    void Hide();
    const QVOperatorInputRequest& Request() const { return m_Request; }
    // Modal: 1 (OK, after "Passed" or "Failed") or 2 (Cancel, "Redo Test").
    int32_t DoModal();

private:
    struct State {
        std::atomic<int32_t> verdict{kQVVerdictNone};
    };
    void show();

    QVOperatorInputRequest m_Request;
    // Shared with the prompt's answer callback, which may outlive the dialog.
    std::shared_ptr<State> m_pState = std::make_shared<State>();
    const uint64_t m_nId;
    bool m_bShown = false;
};

// While it lives, the dialog's close box (and "Redo Test") answers the
// question shown, as one that is neither Passed nor Failed, for a caller that
// waits on the answer; the dialog's own setting comes back at its end.
class CQVCloseBoxAnswers {
public:
    explicit CQVCloseBoxAnswers(COperatorInputDlg& dialog)
        : m_Dialog(dialog), m_bBefore(dialog.Request().closeAnswers) {
        dialog.SetCloseAnswers(true);
    }
    ~CQVCloseBoxAnswers() { m_Dialog.SetCloseAnswers(m_bBefore); }
    CQVCloseBoxAnswers(const CQVCloseBoxAnswers&) = delete;
    CQVCloseBoxAnswers& operator=(const CQVCloseBoxAnswers&) = delete;

private:
    COperatorInputDlg& m_Dialog;
    const bool m_bBefore;
};
