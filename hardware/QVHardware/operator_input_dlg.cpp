#include "hardware/QVHardware/operator_input_dlg.h"

namespace {

std::atomic<uint64_t> g_nextDialogId{1};

}  // namespace

COperatorInputDlg::COperatorInputDlg(void*) : m_nId(g_nextDialogId.fetch_add(1)) {}

COperatorInputDlg::~COperatorInputDlg() {
    if (m_bShown) QVErrorPrompt().HideOperatorInput(m_nId);
}

void COperatorInputDlg::show() {
    std::weak_ptr<State> state = m_pState;
    QVErrorPrompt().ShowOperatorInput(m_nId, m_Request, [state](int32_t verdict) {
        if (const auto alive = state.lock()) alive->verdict.store(verdict);
    });
}

void COperatorInputDlg::ShowModeless() {
    m_bShown = true;
    show();
}

void COperatorInputDlg::Hide() {
    if (!m_bShown) return;
    m_bShown = false;
    QVErrorPrompt().HideOperatorInput(m_nId);
}

void COperatorInputDlg::ShowInstruction() {
    if (m_bShown) show();
}

int32_t COperatorInputDlg::DoModal() {
    const int32_t verdict = QVErrorPrompt().AskOperator(m_Request);
    if (verdict == kQVVerdictFailed || verdict == kQVVerdictPassed) {
        SetVerdict(verdict);
        return 1;
    }
    return 2;
}
