#pragma once
// The board-test object a USB board controller embeds for its board tests:
// pass and fail counters, the modeless "Operator Input" dialog through
// which a test asks the operator for a verdict (shown by the installed
// hardware prompt; headless it answers "Failed" at once), and the
// controller and EZ-USB access object the tests run against. It holds no
// test logic of its own.

#include <cstdint>
#include <string_view>

#include "hardware/QVHardware/operator_input_dlg.h"

class CQVControllerBase;
class CQVEzUsbDevice;

class CQVBoardTestBase {
public:
    static constexpr int32_t kOperatorInputResource = 201;

    CQVBoardTestBase();
    virtual ~CQVBoardTestBase();
    CQVBoardTestBase(const CQVBoardTestBase&) = delete;
    CQVBoardTestBase& operator=(const CQVBoardTestBase&) = delete;

    // Neither is owned; both outlive the tests that use them.
    void Attach(CQVControllerBase* controller, CQVEzUsbDevice* usb);
    CQVControllerBase* Controller() const { return m_pController; }
    CQVEzUsbDevice* UsbDevice() const { return m_pUsb; }

    void CountResult(bool passed) { ++(passed ? m_nPassed : m_nFailed); }
    void ClearCounters() { m_nPassed = m_nFailed = 0; }
    int32_t Passed() const { return m_nPassed; }
    int32_t Failed() const { return m_nFailed; }

    // Shows the instruction modelessly; the verdict comes later.
    void AskOperator(std::u16string_view board, std::u16string_view test,
                     std::u16string_view instruction);
    // kQVVerdictPassed, kQVVerdictFailed, or kQVVerdictNone while unanswered.
    int32_t OperatorVerdict() const { return m_OperatorDlg.GetVerdict(); }
    COperatorInputDlg& OperatorDialog() { return m_OperatorDlg; }

private:
    COperatorInputDlg m_OperatorDlg;
    CQVControllerBase* m_pController = nullptr;
    CQVEzUsbDevice* m_pUsb = nullptr;
    int32_t m_nPassed = 0, m_nFailed = 0;
};
