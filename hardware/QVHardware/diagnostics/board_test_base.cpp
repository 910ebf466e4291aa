#include "hardware/QVHardware/diagnostics/board_test_base.h"

CQVBoardTestBase::CQVBoardTestBase() = default;

CQVBoardTestBase::~CQVBoardTestBase() = default;

void CQVBoardTestBase::Attach(CQVControllerBase* controller, CQVEzUsbDevice* usb) {
    m_pController = controller;
    m_pUsb = usb;
}

void CQVBoardTestBase::AskOperator(std::u16string_view board, std::u16string_view test,
                                   std::u16string_view instruction) {
    m_OperatorDlg.SetVerdict(kQVVerdictNone);
    m_OperatorDlg.SetBoardDescription(board);
    m_OperatorDlg.SetTestDescription(test);
    m_OperatorDlg.SetInstruction(instruction);
    m_OperatorDlg.EnableButtons(true);
    if (m_OperatorDlg.IsShown())
        m_OperatorDlg.BringToTop();
    else
        m_OperatorDlg.ShowModeless();
}
