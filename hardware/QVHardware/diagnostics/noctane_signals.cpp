// The fixture's operator-judged signal tests: its square-wave generator and
// the pre-amp and 20 kHz video test signals, each switched on while the
// operator watches it on a scope and off again whatever the answer.

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

HRESULT CQVNoctane::JudgeTestSignal(const std::string& board, const std::string& test,
                                    const std::string& instruction) {
    // The dialog shows its texts before the instruction is reported; its
    // close box answers (as not Passed), so a closed dialog ends the wait.
    const CQVCloseBoxAnswers closeBox(m_OperatorDlg);
    ShowVerdictQuestion(board, test, instruction);
    ReportTestResult(test, instruction, 0, 1);
    const HRESULT status = AwaitOperatorVerdict() == S_OK ? S_OK : E_FAIL;
    ReportTestResult(test, status == S_OK ? "Passed" : "Failed", 2, 0);
    return status;
}

HRESULT CQVNoctane::TestFixtureSquareWave() {
    const std::string title = "Fixture Internal Square Wave Generator Test";
    ReportTaggedText(title);
    SetPreAmpDac1(327, 0);
    // Supplies off, the generator's switch (second byte bit 3) on.
    WriteFixtureI2C(0x21, 0xFF, 0xF6, 0);
    const HRESULT status = JudgeTestSignal("Internal Square Wave Generator Test",
                                           "Internal Square Wave Generator Test",
                                           "Verify a 55KHz - 65KHz, 0.2 Vpp Square Wave at 1Vdc");
    WriteFixtureI2C(0x21, 0xFF, 0xFF, 0);
    SetPreAmpDac1(0, 0);
    return status;
}

HRESULT CQVNoctane::TestPreAmpVideoSignal() {
    const std::string title = "Pre-Amp Video Test Signal Test";
    ReportTaggedText(title);
    const std::string folder = DownloadFolder() + "Alternate Pattern/";
    PrepareTestPatternAcquisition(0, 64, 64, folder);
    PrepareTestPatternAcquisition(1, 64, 64, folder);
    SetPreAmpDac1(1000, 0);
    SetPreAmpDac2(1000, 0);
    const HRESULT status = JudgeTestSignal(title, title,
                                           "Verify a 25KHz - 30KHz, 0.5 Vpp Square Wave at 2.75Vdc");
    SetPreAmpDac1(0, 0);
    SetPreAmpDac2(0, 0);
    return status;
}

HRESULT CQVNoctane::Test20KHzVideoSignal() {
    const std::string title = "20KHz Video Test Signal Test";
    ReportTaggedText(title);
    const std::string folder = DownloadFolder() + "Alternate Pattern/";
    PrepareTestPatternAcquisition(0, 64, 64, folder);
    PrepareTestPatternAcquisition(1, 64, 64, folder);
    SetTwentyKHzDac1(250, 0);
    SetTwentyKHzDac2(500, 0);
    const HRESULT status =
        JudgeTestSignal(title, "Fixture Video Test Signal Test",
                        "Verify a 25KHz - 30KHz,  1.5 +/- 0.25 Vpp Square Wave at 1.25Vdc");
    SetTwentyKHzDac1(0, 0);
    SetTwentyKHzDac2(0, 0);
    return status;
}
