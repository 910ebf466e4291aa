#pragma once
// CQVTDCBoardCtrlr, the time-correlated counting main board (product id
// 1027, 0x0403): the CCD controller's command path unchanged, and a board
// diagnostics suite of its own: the bring-up of the board's main program
// and of the outside counting device (counting_device.h), the board "TDC
// USB Main Board" with its memory, EEPROM, FPGA-wrap and programming tests
// and the lifetime-division tests that drive the counting device.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVHardware/fluorescence/counting_device.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

class CQVTDCBoardCtrlr : public CQVNoctane {
public:
    static constexpr uint16_t kProductId = 0x0403;
    static constexpr int32_t kBoardToken = 1;

    explicit CQVTDCBoardCtrlr(const qvstream& stream);
    ~CQVTDCBoardCtrlr() override;

    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT BuildBoardList(VARIANT_BOOL* successful) override;
    HRESULT RunTest(int32_t board, int32_t test) override;
    // The tests the dispatcher runs without listing them are described too.
    HRESULT GetBoardAndTestDescription(int32_t board, int32_t test, kestrola::com::BSTR* boardDescription,
                                       kestrola::com::BSTR* testDescription) override;
    HRESULT Abort() override { return CQVControllerBase::Abort(); }

    HRESULT DownloadTestSoftware();
    HRESULT TestSRAM();
    HRESULT TestEEPROM();
    HRESULT TestFPGAWrap() override;
    HRESULT EraseEEPROMAndReload(uint8_t address, uint32_t first, uint32_t end);
    // The CCD boards' programming (the controller core's) with "Tessaly_B.iic".
    HRESULT ProgramBoard() override;
    // The CCD board's fixture-voltage and LED tests have no counterpart on
    // this board: both fail at once, touching nothing.
    HRESULT TestFixtureSupplies() override { return E_FAIL; }
    HRESULT TestLEDs() override { return E_FAIL; }

    HRESULT TestZHKFPGAWrap();
    HRESULT TestZHKLED();
    HRESULT TestZHKSerialPort();
    HRESULT TestZHKCore();
    HRESULT TestZHKTemperature();
    HRESULT TestZHKRegister();
    HRESULT TestZHKADCDAC();
    HRESULT TestOrbisqueLED();
    HRESULT TestZHKRatemeter();
    HRESULT TestZHKInternalSpike();
    bool TestADCDACLevel(float level, float tolerance);
    // The first largest element and its index (0, 0 without a positive one).
    static void FindPeak(const int32_t* values, int32_t count, int32_t* peak, int32_t* channel);

    ICountingDevice* CountingDevice() { return m_pCounting.get(); }
    HRESULT BatchFailure() const { return m_nBatchFailure; }

protected:
    int32_t WaitForBoard(uint16_t productId, int32_t seconds);
    bool Aborting();
    bool Reopen(uint16_t productId, int32_t waitMs);
    bool FpgaRegisterAnswers();
    HRESULT ReloadMainProgram();
    void Line(const std::string& text, bool emphasised = false) {
        ReportTestResult(text, text, emphasised ? 1 : 0, emphasised ? 1 : 0);
    }
    bool AskOperator(const std::string& question);

    std::unique_ptr<ICountingDevice> m_pCounting;
    HRESULT m_nBatchFailure = S_OK;
};
