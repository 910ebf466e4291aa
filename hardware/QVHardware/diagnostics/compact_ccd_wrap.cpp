// The compact CCD board's external I2C and RS232 wrap test (test 49): the
// serial port looped back by the jumper on P2, and the board's external
// I2C port driving a DAC on the fixture that the fixture measures; its LED
// test; and the dispatch of the compact board's tests.

#include <cstdio>
#include <vector>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

namespace {

// Report lines of at most 255 characters.
constexpr auto format = qvboardtests::text<256>;

}  // namespace

// Maps a test number to its test and passes unknown numbers to the base class. Besides S_OK and
// failure codes, results can be E_ABORT, 1003 or a plain 1, so SUCCEEDED alone does not mean that
// a test passed.
HRESULT CQVCompactCCDCtrlr::RunTestOperation(int32_t test) {
    switch (test) {
        case 1: {
            // The main processor: its RAM, its EEPROMs, its LEDs.
            HRESULT worst = S_OK;
            // The four steps run in this order, and a failed step does not keep the later ones
            // from running. Only an abort ends the sequence early.
            for (auto step : {&CQVCompactCCDCtrlr::TestRAM, &CQVCompactCCDCtrlr::TestFPGAWrap,
                              &CQVCompactCCDCtrlr::TestEEPROM, &CQVCompactCCDCtrlr::TestLEDs}) {
                const HRESULT code = (this->*step)();
                if (code == E_ABORT) return code;
                // The first bad step decides the result. TestLEDs answers 1 for a failed verdict,
                // which counts as success for an HRESULT, so a code that is neither S_OK nor a
                // failure becomes E_FAIL here.
                if (code != S_OK && worst == S_OK) worst = FAILED(code) ? code : E_FAIL;
            }
            return worst;
        }
        case 3:
            return TestFPGAWrap();
        case 14:
            return TestClocks();
        case 11:
            return TestDACRanges();
        case 12:
            return TestPreAmpGain();
        case 13:
            return TestAcquisition();
        case 29:
            return TestBuiltIn();
        case 49:
            return TestExternalI2CAndRS232Wrap();
        case 50: {
            const HRESULT shutter = TestShutter();
            // An abort in the shutter test skips the triggered acquisition. After that, 1003 from
            // the acquisition is returned unchanged, since merging it with the shutter's bits
            // would alter it; other codes are ORed.
            if (shutter == E_ABORT) return shutter;
            const HRESULT triggered = TestTriggeredAcquisition();
            return triggered == 1003 ? 1003 : shutter | triggered;
        }
        case 51:
            return TestLaserLampControl();
        case 52:
            return TestNoise(1, 1, 1);
        case 56:
            return ProgramBoard();
        default:
            return CQVNoctane::RunTestOperation(test);
    }
}

// Opens channel 0 of the multiplexer at 0x71, writes the DAC, waits for it to settle and then
// deselects the channel with -1. The return value covers the DAC write alone, and the board device
// stays selected.
bool CQVCompactCCDCtrlr::SetExternalDACVoltage(double volts, int32_t settleMs) {
    SelectBoardDevice();
    SelectI2CMuxChannel(0x71, 0, 25);
    int32_t code = 0;
    // The scale is 4095 counts for 3.305 V, the same full scale the wrap test steps through.
    VoltsToCounts(4095, 3.305, volts, &code);
    const bool written = WriteDAC12(0x0D, code);
    Pause(settleMs);
    SelectI2CMuxChannel(0x71, -1, 25);
    return written;
}

int32_t CQVCompactCCDCtrlr::ReadFixtureChannel5(double* volts, int32_t samples, bool report, double waitMs) {
    return ReadExtI2CDacVoltage(volts, samples, report, waitMs) ? 1 : 0;
}

HRESULT CQVCompactCCDCtrlr::TestExternalI2CAndRS232Wrap() {
    const std::string title = "Compact CCD External I2C / RS232 Wrap Tests";
    ReportTaggedText(title);
    ReportTestResult("RS232 Wrap Tests", "RS232 Wrap Tests", 0, 1);
    SelectBoardDevice();
    const char* jumper = "Place a Jumper on Connector P2\n\rBetween Pins 1 and 2";
    QVErrorPrompt().Ask({u"Place a Jumper on Connector P2\n\rBetween Pins 1 and 2", u"FYI", MB_OK | MB_SETFOREGROUND});
    HRESULT status = S_OK;
    bool serialGood = true;
    constexpr uint32_t kBlock = 48;
    // Each pattern is sent as a 48-byte block and must come back unchanged through the jumper. The
    // first pattern that fails is the last one sent, because the check at the top of the loop then
    // breaks out.
    for (uint8_t pattern : {0x00, 0xFF, 0x55, 0xAA}) {
        if (!serialGood) break;
        ResetSerialPort(0);
        std::vector<uint8_t> sent(kBlock, pattern), back(kBlock, 0);
        WriteSerialPort(sent.data(), kBlock);
        Pause(25);
        // The count goes in as the room in the buffer and is compared afterwards as the number of
        // bytes received.
        uint32_t count = kBlock;
        ReadSerialPort(back.data(), &count);
        // With a short block the bytes are not compared: the zeros left in the buffer would show
        // up as mismatches of their own, or match the 0x00 pattern.
        if (count != kBlock) {
            status = E_FAIL;
            serialGood = false;
            ReportTestResult(format("ERROR! SerailPort %d, Sent %d bytes, Read %d bytes ", 0, int(kBlock), int(count)),
                             format("SERIAL_PORT_LOOPBACK={PORT:0x%x;TxBYTES:%d;RxBYTES:%d}  +++ Failed", 0u,
                                    int(kBlock), int(count)),
                             1, 0);
            continue;
        }
        // Every wrong byte gets its own line, so one bad pattern can add up to 48 lines.
        for (uint32_t i = 0; i < kBlock; ++i) {
            if (back[i] == pattern) continue;
            status = E_FAIL;
            serialGood = false;
            ReportTestResult(format("ERROR! SerailPort %d, Set to 0x%02X, Read 0x%02X ", 0, unsigned(pattern),
                                    unsigned(back[i])),
                             format("SERIAL_PORT_LOOPBACK={PORT:0x%x;ReadVal:0x%x;ExpVal:0x%x}", 0u,
                                    unsigned(back[i]), unsigned(pattern)),
                             1, 0);
        }
    }
    if (serialGood) ReportTestResult(jumper, " - PASSED", 1, 0);
    ReportTestResult("External I2C Test", "External I2C Test", 1, 0);
    const double fullScale = 3.305;
    // Five steps: 0, 0.82625, 1.6525, 2.47875 and 3.305 V. The small margin keeps the last step in
    // when the repeated additions round slightly above full scale.
    for (double v = 0; v <= fullScale + 1e-9; v += fullScale / 4) {
        SetExternalDACVoltage(v, 200);
        double reading = 0;
        if (!ReadFixtureChannel5(&reading, 25, true, 20)) {
            // No sample came: the value left behind would pass the 0 V step.
            ReportTestResult("External I2C Test", "7828 Read Failure on Channel 5", 1, 0);
            status = E_FAIL;
            continue;
        }
        // The fixture's reading must lie within 0.25 V of the level set, so the 1.6525 V step
        // accepts 1.4025 to 1.9025 V. The codes are ORed, so a later good step cannot clear an
        // earlier failure.
        status |= ReportMeasurement(reading, v, v - 0.25, v + 0.25, "NULL", "NULL", 1, 5, 5);
    }
    // The external DAC goes back to 0 V before the fixture is selected again, whatever the result.
    SetExternalDACVoltage(0, 200);
    SelectFixtureDevice();
    return status;
}

// Must run before the dialog is shown: TestLEDs polls until the verdict differs from none, so an
// answer left from an earlier question would end it at once. Board type 316 is asked about LED 3
// alone.
void CQVCompactCCDCtrlr::PrepareLedQuestion(COperatorInputDlg& dialog, int32_t boardType) {
    const bool versionC = boardType == 316;
    std::u16string instruction = u"Verify the LEDs are in the Following State";
    if (!versionC) instruction += u"\nRED LED 1 IS ON\nGREEN LED 2 IS FLASHING";
    instruction += u"\nGREEN LED 3 IS FLASHING";
    dialog.SetVerdict(kQVVerdictNone);
    dialog.EnableButtons(true);
    // "Cancel" in place of "Redo Test": it fails the test as "Failed" does.
    dialog.EnableRedo(true);
    dialog.RelabelRedo(u"Cancel");
    dialog.SetBoardDescription(versionC ? u"Compact CCD (518377) Board" : u"Compact CCD (518203) Board");
    dialog.SetTestDescription(u"LED Test");
    dialog.SetInstruction(instruction);
}

HRESULT CQVCompactCCDCtrlr::TestLEDs() {
    ReportTaggedText("LED Tests");
    SelectBoardDevice();
    PrepareLedQuestion(m_OperatorDlg, m_boardType);
    m_OperatorDlg.ShowModeless();
    Pause(100);
    // The green LEDs flash (the port byte 1, 2, 1 ...) until the operator
    // answers; an abort closes the question.
    uint8_t byte = 1;
    int32_t verdict = kQVVerdictNone;
    bool aborted = false;
    // The verdict is read before the abort flag, so an answer already given counts even when an
    // abort arrives at the same time.
    while ((verdict = m_OperatorDlg.GetVerdict()) == kQVVerdictNone) {
        if (Aborted()) {
            aborted = true;
            m_OperatorDlg.Hide();
            break;
        }
        WriteFX2Port(0xA0, byte, 0);
        byte = byte == 1 ? 2 : 1;
        Pause(250);
    }
    // The port is left at 1 on every way out, whichever half of the flashing was written last.
    WriteFX2Port(0xA0, 1, 0);
    if (aborted) return E_ABORT;
    // Any answer other than passed gives 1, which is not a failure code; callers must compare with
    // S_OK.
    return verdict == kQVVerdictPassed ? S_OK : 1;
}

// Routes through three multiplexers to one of two DACs: which 1 takes channel 1 of 0x70 and
// address 0x0C, any other value channel 0 and address 0x0D. The route must be set before the
// write; 0x70 is deselected afterwards.
bool CQVCompactCCDCtrlr::SetFixtureSignalDAC(int32_t which, int32_t code, int32_t settleMs) {
    SelectFixtureDevice();
    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 3, 25);
    SelectI2CMuxChannel(0x70, which == 1 ? 1 : 0, 25);
    const bool written = WriteDAC12(which == 1 ? 0x0C : 0x0D, code);
    SelectI2CMuxChannel(0x70, -1, 25);
    Pause(settleMs);
    return written;
}

HRESULT CQVCompactCCDCtrlr::TestClocks() {
    struct Clock {
        const char* name;
        uint8_t channel;
    };
    // The channels are single bits from 1 to 64, so they fit the seven low bits that
    // SetFixtureSwitch sends beside its on flag.
    constexpr Clock kClocks[] = {{"IM_CLK0", 1},  {"IM_CLK1", 2},  {"IM_CLK2", 4},   {"SER_CLK0", 8},
                                 {"SER_CLK1", 16}, {"SER_CLK2", 32}, {"RESET_CLK", 64}};
    const std::string title = "Clock Tests";
    ReportTaggedText(title);
    ReportTestResult(title, title, 1, 1);
    ReportTestResult(title, "Set All Test Fixture Signal DACs to 0", 1, 0);
    SetFixtureSignalDAC(1, 0, 200);
    SetFixtureSignalDAC(2, 0, 200);
    const std::string loading = "Loading UUT With Firmware Test Table 4.";
    ReportTestResult(loading, loading, 0, 0);
    ReportTestResult(loading, "This Sets Up Test Patterns for Visual I.D. of Clocks Via the Oscilloscope", 0, 0);
    // DAC channel 173 is 1 while a waveform is expected and 0 for the question whether the clock
    // is off. It is put back to 1 before the next clock.
    SetBoardDAC(173, 1.0f);
    const std::string folder = DownloadFolder() + "CompactCCD/Test Table 4/";
    LoadTestTable(0, 64, 64, folder);
    LoadTestTable(0, 64, 64, folder);
    HRESULT result = S_OK;
    for (const Clock& clock : kClocks) {
        if (m_boardType == 316 && clock.channel == 4) continue;  // version C has no IM_CLK2
        Pause(100);
        SetFixtureSwitch(0, 1);
        SetFixtureSwitch(clock.channel, 1);
        const std::string header = format("Select %s For Output to Oscilloscope", clock.name);
        ReportTestResult(header, header, 0, 1);
        const std::string instruction = format("Verify the %s Signal Output", clock.name);
        HRESULT answer = AskOperator("Compact CCD", "Verify Waveform", instruction);
        if (answer != E_ABORT) {
            // Answers are ORed, so one rejected waveform fails the test while the remaining clocks
            // are still shown.
            result |= answer;
            SetBoardDAC(173, 0.0f);
            Pause(100);
            answer = AskOperator("Compact CCD", "Verify Waveform", format("%s is OFF", instruction.c_str()));
            if (answer != E_ABORT) result |= answer;
            SetBoardDAC(173, 1.0f);
        }
        // Catches an abort from either question. Leaving by break rather than return lets the
        // switch and the signal DACs below be reset.
        if (answer == E_ABORT) {
            result = E_ABORT;  // an abort closed the question: the rest is not asked
            break;
        }
    }
    SetFixtureSwitch(0, 0);
    SetFixtureSignalDAC(1, 0, 200);
    SetFixtureSignalDAC(2, 0, 200);
    return result;
}
