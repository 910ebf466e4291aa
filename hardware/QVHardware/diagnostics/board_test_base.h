#pragma once
// The board-test object a board controller's tests talk through: two-byte
// I2C access, the 12-bit DAC word and the converter channel read on the
// board (through an EZ-USB access object), the test's tokens, names and
// start time, the owner's report operations (TestStatus and TestComplete
// events), one family of tagged result lines ("name={KEY:value;...}", with
// ";++:FAILED" before the brace of a failed value), pass and fail counters,
// and the "Operator Input" dialog through which a test asks the operator
// for a verdict (shown by the installed hardware prompt; headless a modal
// question answers "Failed" at once). It holds no test logic of its own.
//
// PollOperatorInput follows three of the owner's variables: "Bypass
// Operator Input" (its token from the owner), "Continuous Operation"
// (0x10001) and "Test Cleanup" (0x10002). A variable counts as true or
// false only as a VT_BOOL; anything else is neither.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "hardware/QVHardware/operator_input_dlg.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

class CQVControllerBase;
class CQVEzUsbDevice;

class CQVBoardTestBase {
public:
    static constexpr int32_t kOperatorInputResource = 201;
    static constexpr int32_t kContinuousOperationToken = 0x10001;
    static constexpr int32_t kTestCleanupToken = 0x10002;
    // Operator-input states.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kShownContinuous = 2;
    // Operator results: Failed, Passed, skipped (or not answered).
    static constexpr int32_t kOperatorFailed = 0;
    static constexpr int32_t kOperatorPassed = 1;
    static constexpr int32_t kOperatorSkipped = 2;

    CQVBoardTestBase();
    virtual ~CQVBoardTestBase();
    CQVBoardTestBase(const CQVBoardTestBase&) = delete;
    CQVBoardTestBase& operator=(const CQVBoardTestBase&) = delete;

    // Neither is owned; both outlive the tests that use them.
    virtual void Attach(CQVControllerBase* controller, CQVEzUsbDevice* usb);
    CQVControllerBase* Controller() const { return m_pController; }
    CQVEzUsbDevice* UsbDevice() const { return m_pUsb; }

    // --- board access: 0 and nothing sent without a device -------------------------
    virtual int32_t WriteI2CBytes(uint16_t address, uint8_t first, uint8_t second);
    // The outputs stay untouched without a device.
    virtual int32_t ReadI2CBytes(uint16_t address, uint8_t* first, uint8_t* second);
    // Waits `delayMs` on the clock, sends 0x81 | (channel & 7) << 4, reads
    // the count back, more significant byte first. A refused command is the
    // result, with nothing read and the count untouched.
    virtual int32_t ReadADC(uint16_t address, int32_t channel, int32_t* count, int32_t delayMs);
    // Upper nibble of the 12-bit word first; bits above 12 are dropped.
    virtual int32_t WriteDAC(uint16_t address, int32_t value);

    // --- the owner's variables and reports: E_POINTER without an owner --------------
    virtual HRESULT GetVariable(int32_t token, kestrola::com::VARIANT* value,
                                kestrola::com::BSTR* description = nullptr,
                                int32_t* type = nullptr);
    virtual HRESULT ReportTestStatus(const std::string& text, int32_t statusToken);
    // "<name>DURATION={TIME(Sec):<seconds>}" as the TestComplete status.
    virtual HRESULT ReportDuration(int32_t statusToken, const std::string& name, int32_t seconds);
    virtual HRESULT ReportComplete(int32_t statusToken, const std::string& text);
    virtual HRESULT ReportTestResult(int32_t passed, int32_t statusToken, int32_t seconds);
    // "\tOPERATOR INPUT={VAL:<answer>}" with "OPERATOR PASSED" (1), "OP
    // Input Skipped" (2) or "OPERATOR FAILED".
    virtual HRESULT ReportOperatorInput(int32_t operatorResult);
    virtual HRESULT ReportTestLine(const std::string& display, const std::string& result);
    virtual HRESULT ReportText(const std::string& text);
    virtual HRESULT ReportTaggedText(const std::string& text);

    // --- result lines: result label, display label, numbers, passed (only 1) --------
    HRESULT ReportReadout(const std::string& result, const std::string& display, float readout,
                          float low, float high, int32_t passed);
    HRESULT ReportReadoutLow(const std::string& result, const std::string& display, float readout,
                             float low, int32_t passed);
    HRESULT ReportReadoutHigh(const std::string& result, const std::string& display,
                              float readout, float high, int32_t passed);
    HRESULT ReportTemperatureReadout(const std::string& result, const std::string& display,
                                     float target, float readout, float low, float high,
                                     int32_t passed);
    HRESULT ReportReadValue(const std::string& result, const std::string& display, int32_t read,
                            int32_t expected, int32_t passed);
    HRESULT ReportMaskedReadValue(const std::string& result, const std::string& display,
                                  int32_t read, int32_t mask, int32_t expected, int32_t passed);
    HRESULT ReportSetValueFloat(const std::string& result, const std::string& display,
                                float value, int32_t passed);
    HRESULT ReportSetValue(const std::string& result, const std::string& display, int32_t value,
                           int32_t passed);
    HRESULT ReportReadFloat(const std::string& result, const std::string& display, float value,
                            int32_t passed);
    HRESULT ReportReadHex(const std::string& result, const std::string& display, int32_t value,
                          int32_t passed);
    const std::string& DisplayText() const { return m_strDisplay; }
    const std::string& ResultText() const { return m_strResult; }

    // --- the test's timing ---------------------------------------------------------
    void BeginTest(int32_t board, int32_t test);
    void SetNames(std::string board, std::string test);
    int32_t BoardToken() const { return m_nBoard; }
    int32_t TestToken() const { return m_nTest; }
    const std::string& BoardName() const { return m_strBoardName; }
    const std::string& TestName() const { return m_strTestName; }
    // Whole seconds on the clock since the constructor or BeginTest.
    int32_t ElapsedSeconds() const;

    // --- operator input ------------------------------------------------------------
    // Polled until it answers 1; the operator result is then in the dialog
    // (OperatorResult). Modal unless "Continuous Operation" is on, where
    // the modeless dialog stays up with its buttons disabled and the answer
    // is "skipped" until continuous operation ends or "Test Cleanup" is set.
    virtual int32_t PollOperatorInput();
    int32_t OperatorInputState() const { return m_nOperatorState; }
    int32_t OperatorResult() const { return m_OperatorDlg.GetVerdict(); }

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
    HRESULT resultLine(std::string display, std::string result);
    // 1 true, 0 false, -1 neither (or unreadable).
    int32_t boolVariable(int32_t token);

    CQVControllerBase* m_pController = nullptr;
    CQVEzUsbDevice* m_pUsb = nullptr;
    COperatorInputDlg m_OperatorDlg;
    int32_t m_nOperatorState = kIdle;
    int32_t m_nBoard = 0, m_nTest = 0;
    std::string m_strBoardName, m_strTestName;
    std::chrono::steady_clock::time_point m_Start;
    std::string m_strDisplay, m_strResult;
    int32_t m_nPassed = 0, m_nFailed = 0;
};
