#pragma once
// The controllers on the CCD controller core (noctane_controller.h):
// - CQVVellmar: the same board under a board kind of its own;
// - CQVCompactCCDCtrlr: the compact CCD board, which answers no firmware
//   query before its command set runs (its laser, lamp and board tests come
//   with its diagnostics);
// - CQVTamber: a compact board whose bulk pipe sizes are read again once
//   the board is initialised;
// - CQVEMCCD: the electron-multiplying board: EM gain, fit parameters, EM
//   mode and parallel shift speeds; read out through the EM output (EM mode
//   1 after an ADC selection) every frame is mirrored in X.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

class CQVVellmar : public CQVNoctane {
public:
    explicit CQVVellmar(const qvstream& stream);
    ~CQVVellmar() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    void BuildTableFileList() override;
};

// The compact board's own commands (compact_ccd_controller.cpp): laser and
// lamp control and the calibration-fit coefficients as requests 0xB0 with
// the sub-command in the index; qv_std_init reads the data divisor and the
// five fit coefficients (VT_R4, lower bound 1) and hands them to the
// controlled device.
class CQVCompactCCDCtrlr : public CQVNoctane {
public:
    explicit CQVCompactCCDCtrlr(const qvstream& stream);
    ~CQVCompactCCDCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    const kestrola::com::Variant& FitCoefficients() const { return m_fitCoefficients; }

    // Board diagnostics (diagnostics/compact_ccd_diagnostics.cpp). The
    // "successful" value of InitializeDiagnostics carries a request: -2
    // clears the failure summary, -1 sets the board-type constants, 0 sets
    // them when unset, any other value is the board type (314 A, 315 B,
    // 316 C, 106 D); -1 and 0 go on to start the worker, build the board
    // list and open the fixture port ("USB:,7").
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT BuildBoardList(VARIANT_BOOL* successful) override;
    HRESULT AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                  const kestrola::com::VARIANT& value, int32_t type) override;
    HRESULT ReportTestStatus(const std::string& text, int32_t statusToken) override;
    // The access object speaks to the fixture or to the board under test.
    void SelectFixtureDevice();
    void SelectBoardDevice();
    bool FixtureSelected() const { return m_fixtureSelected; }
    int32_t BoardType() const { return m_boardType; }
    double DiffAmpGain() const { return m_diffAmpGain; }
    double ScaleBGain() const { return m_scaleBGain; }
    double ScaleGGain() const { return m_scaleGGain; }
    // The RS232 wrap test's requests (0xB2, indexes 0x78-0x7A).
    HRESULT ResetSerialPort(uint16_t port);
    HRESULT WriteSerialPort(const uint8_t* bytes, uint32_t count);
    HRESULT ReadSerialPort(uint8_t* buffer, uint32_t* count);
    // Averages `count` readings of a board channel, less the ground channel
    // 128 when asked (not for the reference channels); 1 when all read.
    // Fixture switch channel 0 (and 1 when `both`) to `state`: the fixture's
    // expander 0x38 on the CCD-board route, NOT(channel | 0x80) for on and
    // NOT(channel & 0x7F) for off in both bytes, 150 ms each.
    bool SetFixtureSwitches(bool both, int32_t state);
    int32_t ReadAveragedChannel(uint16_t channel, double* mean, int32_t count, int32_t subtractGround);
    static constexpr int32_t kBoardToken = 8;
    // The operator's verdict on the modeless Operator Input (Redo Test shows
    // the question again): S_OK for Passed, E_FAIL otherwise, E_ABORT when
    // an abort closed it; the instruction's lines reported with the verdict.
    HRESULT AskOperator(const std::string& board, const std::string& test, const std::string& instruction);
    // Programs "CompactCCD.iic", then pulses the board's reset through the
    // fixture's expander 0x20 (bit 3) and waits up to 35 s for it (id 8).
    HRESULT ProgramBoard() override;
    uint16_t DataDivisor() const { return m_dataDivisor; }
    // The memory tests (diagnostics/compact_ccd_memory.cpp) on the board
    // under test: the external RAM through the RAM-test program (fixed
    // patterns until one fails, then both increment passes), the board's
    // program reloaded after; EEPROMs 0x51 and 0x56 with 0x00 and 0xFF (a
    // failure leaves the second untested). S_OK, E_FAIL, E_ABORT or the
    // code of a port error; the access object is on the fixture after.
    HRESULT TestRAM();
    HRESULT TestEEPROM();
    // Finds the board (8, else the boot loader 0x8613, 5 s each), loads
    // "CompactCCDdiag.hex" into a blank one and waits up to 25 s for 8,
    // then checks the FPGA register: S_OK or E_FAIL.
    HRESULT ConnectBoardUnderTest();
    // Test 49 (diagnostics/compact_ccd_wrap.cpp): the serial port looped
    // back by the jumper on P2 (0x00, 0xFF, 0x55, 0xAA in 48-byte blocks,
    // stopping at the first bad block), then the external I2C DAC at 0, 1/4
    // ... 4/4 of 3.305 V measured by the fixture within 0.25 V.
    HRESULT TestExternalI2CAndRS232Wrap();
    // The fixture DAC behind the board's external I2C port (0x71/0, DAC
    // 0x0D, 4095 = 3.305 V); the board device stays selected.
    bool SetExternalDACVoltage(double volts, int32_t settleMs);
    // The fixture's converter 0x4A channel 5 (0.000807 V per count) on the
    // fixture device.
    int32_t ReadFixtureChannel5(double* volts, int32_t samples, bool report, double waitMs);
    // Register access (diagnostics/compact_ccd_registers.cpp), each on the
    // board device and reported (message and tagged text) when `report` is
    // exactly 1: FX2 ports (0xB2, index 9 read, 10 write; 1 on success),
    // FPGA registers (external memory, the request's result). A failed read
    // leaves the byte as it was.
    int32_t ReadFX2Port(uint8_t port, uint8_t* byte, int32_t report);
    int32_t WriteFX2Port(uint8_t port, uint8_t byte, int32_t report);
    HRESULT ReadFPGARegister(uint16_t address, uint8_t* byte, int32_t report);
    HRESULT WriteFPGARegister(uint16_t address, uint8_t byte, int32_t report);
    // A board DAC set / a B.I.T. channel read (0xB4, index 4 / 3, 4-byte
    // floats) on the board under test, the fixture selected after.
    bool SetBoardDAC(uint16_t channel, float value);
    bool ReadBoardChannel(uint16_t channel, float* value);
    // One fixture switch: NOT(channel with bit 7 = state) in both bytes of
    // expander 0x38, 150 ms.
    bool SetFixtureSwitch(uint8_t channel, int32_t state);
    // Channel tables: 160-byte rows, the channel (u16) at 0, the name at 56,
    // channel 0 ends the table. The first row of the channel, else -1.
    static int32_t FindChannelRow(std::span<const uint8_t> table, uint16_t channel);
    static int32_t GetChannelName(std::span<const uint8_t> table, uint16_t channel, std::string* name);
    int32_t ReportChannelName(std::span<const uint8_t> table, uint16_t channel, int32_t after, int32_t before);
    // The LED test: the green LEDs flash (FX2 port 0xA0: 1, 2 ... every
    // 250 ms) while the modeless Operator Input waits; 0 for Passed, 1
    // otherwise, E_ABORT when an abort closed the question (port left at 1).
    HRESULT TestLEDs() override;
    // The LED question as the test shows it: board and test titles, the
    // LEDs of the board type, "Cancel" (answering Failed) for "Redo Test".
    static void PrepareLedQuestion(COperatorInputDlg& dialog, int32_t boardType);
    // Test-pattern tables (diagnostics/compact_ccd_tables.cpp): the folder
    // followed by bcon0001.st ... spxn0003.st (twelve kinds, 1-3), and a
    // one-area acquisition of the test chip (151, columns x rows) on `adc`
    // over the downloaded tables, which is this board's form of the
    // test-pattern set-up. 1.
    void BuildTestTableList(const std::string& folder) override;
    int32_t LoadTestTable(int32_t adc, int32_t columns, int32_t rows, const std::string& folder);
    int32_t PrepareTestPatternAcquisition(int32_t adc, int32_t activeX, int32_t activeY,
                                          const std::string& tableFolder) override {
        return LoadTestTable(adc, activeX, activeY, tableFolder);
    }
    // The fixture's signal DACs (1: 0x0C behind 0x70/1, PAMP_TEST_SIG; 2:
    // 0x0D behind 0x70/0, PAMP_DAC2_OUT; both behind 0x71/0 + 0x74/3).
    bool SetFixtureSignalDAC(int32_t which, int32_t code, int32_t settleMs);
    // Test 14: Test Table 4 loaded, each clock routed to the oscilloscope
    // and judged with the DAC reference (board DAC 173) on and off; version
    // C has no IM_CLK2. S_OK when every answer was Passed, else E_FAIL
    // (every question still asked); E_ABORT when an abort closed one.
    HRESULT TestClocks();
    // The FPGA address wrap (diagnostics/compact_ccd_fpga.cpp): the board
    // under test made a 256 x 256 test chip (type 151) whose FPGA counts
    // addresses; its frame read in 256 chunks of 256 32-bit values, each
    // checked for consecutive addresses (at most ten lines a chunk). S_OK or
    // E_FAIL; every pass runs.
    HRESULT TestFPGAWrap() override;
    // Tests 1 (RAM, FPGA wrap, EEPROMs, LEDs), 3, 11, 12, 13, 14, 29, 49, 50
    // (shutter, then the triggered acquisition: 1003 from it wins, else the
    // two ORed), 51, 52 and 56; the rest as the CCD board's.
    HRESULT RunTestOperation(int32_t test) override;
    // The statistics frame is the board under test's.
    HRESULT AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t* smallest, int32_t* largest,
                                        int32_t* onCounts, int32_t* offCounts) override;

    // --- analog tests (diagnostics/compact_ccd_analog.cpp) ---------------------
    // The B.I.T. table: 33 rows of 160 bytes (channel u16 at 0, flag u16 at
    // 2, expected/lower/upper for test tables 1 and 2 as doubles from 8, the
    // name at 56), a zero row after.
    static std::span<const uint8_t> BitTable();
    struct BitRow {
        uint16_t channel = 0, flag = 0;
        double limits[6] = {};
        std::string name;
    };
    static BitRow BitTableRow(int32_t row);
    static constexpr int32_t kBitRows = 33;
    // The CCD fixture's operations on the fixture device (selected first);
    // the test signal by volts goes through SetCCDFixtureDac1.
    bool SetCCDFixtureDac1(uint16_t value, int32_t waitMs) override;
    bool SetCCDFixtureDac2(uint16_t value, int32_t waitMs) override;
    bool ReadCCDFixtureDac1Counts(double* out, int32_t count, bool trace, double waitMs) override;
    bool ReadCCDFixtureDac2Counts(double* out, int32_t count, bool trace, double waitMs) override;
    bool ReadCCDFixtureTestSignal(double* out, int32_t count, bool trace, double waitMs) override;
    bool ReadBatteryTestVoltage(double* out, int32_t count, bool trace, double waitMs) override;
    bool ReadExtI2CDacVoltage(double* out, int32_t count, bool trace, double waitMs) override;
    bool ReadLaserPowerVoltage(double* out, int32_t count, bool trace, double waitMs) override;
    bool WriteCCDFixtureExpander(uint8_t first, uint8_t second, int32_t waitMs) override;
    bool ReadCCDFixtureExpander(uint8_t* first, uint8_t* second) override;
    // The battery check and the select bits of expander 0x39 on the fixture
    // device.
    HRESULT CheckBatteryVoltage() override;
    bool SetCCDBoardBitPair(uint8_t on) override;
    // The board under test switched on or off through the fixture's supply
    // controls, on the fixture device.
    HRESULT CompactCCDPowerOn(int32_t on) override;
    // The translator's converter 0x4A (behind 0x71/0, 0x74/3, 0x70/1): channel
    // 0 and 1 in counts, 2 x 0.003062, 3 and 4 x 0.001221, 5 x 0.000807 V.
    int32_t ReadTranslatorChannel(int32_t channel, double* value, int32_t samples, bool report, double waitMs);
    int32_t ReadFixtureChannel0(double* value, int32_t samples, bool report, double waitMs) {
        return ReadTranslatorChannel(0, value, samples, report, waitMs);
    }
    int32_t ReadFixtureChannel4(double* value, int32_t samples, bool report, double waitMs) {
        return ReadTranslatorChannel(4, value, samples, report, waitMs);
    }
    int32_t ReadFixtureChannel1(double* value, int32_t samples, bool report, double waitMs) {
        return ReadTranslatorChannel(1, value, samples, report, waitMs);
    }
    int32_t ReadFixtureChannel2(double* value, int32_t samples, bool report, double waitMs) {
        return ReadTranslatorChannel(2, value, samples, report, waitMs);
    }
    int32_t ReadFixtureChannel3(double* value, int32_t samples, bool report, double waitMs) {
        return ReadTranslatorChannel(3, value, samples, report, waitMs);
    }
    // The translator's square-wave drive (expander 0x20 bits 1-2 of the
    // first byte low: on).
    bool SetSquareWave(int32_t on);
    // PAMP_DAC2_OUT: code = V / 0.000153, truncated; a voltage no code
    // stands for writes nothing (false).
    bool SetPampDac2Volts(double volts, int32_t settleMs);
    int32_t ReadPampDac2Volts(double* volts, int32_t samples, bool report, double waitMs);
    // The octal DAC (0x2B behind the board's 0x71/1) at code 0, channel by
    // channel, then the quad DAC's 108-111 at 0 V.
    bool ZeroMainBoardDACs();
    // ZeroMainBoardDACs, then both fixture signal DACs at 0 with 200 ms.
    void ZeroDACs();
    // t >= 0: +/- t; t < 0: +/- |n| x -t %, at least `minimum`.
    static void LimitsFromTolerance(double nominal, double tolerance, double* lower, double* upper, double minimum);
    // The servo loops: 1 converged, 0 failed (see each's pass order).
    int32_t ServoInputOffset(double target, double tolerance, double* inOut, int32_t report);
    int32_t ServoPampDac2(double target, double tolerance, double* inOut, int32_t report, int32_t settleMs);
    int32_t ServoTestSignal(double target, double tolerance, double* inOut, int32_t report, int32_t settleMs);
    int32_t NullDiffAmpWithOffset(double target, double tolerance, double* inOut, int32_t report);
    int32_t NullDiffAmpWithTestSignal(double target, double tolerance, double* inOut, int32_t report);
    int32_t ServoScaleGWithTestSignal(double target, double tolerance, double* inOut, int32_t report,
                                      int32_t settleMs);
    int32_t ServoScaleGWithOffset(double target, double tolerance, double* inOut, int32_t report, int32_t settleMs);
    int32_t ServoScaleBWithTestSignal(double target, double tolerance, double* inOut, int32_t report,
                                      int32_t settleMs);
    // A board DAC through its range against a read-out channel: 1 when
    // every check passed.
    int32_t CheckDACRange(std::span<const uint8_t> table, uint16_t dac, uint16_t channel, double minimum,
                          double maximum, double tolerance, double toleranceAtZero, double toleranceAtMaximum,
                          double minimumHalfWidth, double steps, int32_t order, double final);
    // Test 11: the eight bias generators; 0 or 1.
    HRESULT TestDACRanges();
    // The laser DAC (111) against channel 129 and the fixture's channel 3;
    // the clamp diodes of the pre-amplifier. 1 passed, 0 failed.
    int32_t CheckLaserDAC();
    int32_t CheckClampDiodes();

    // --- read-out chain tests (diagnostics/compact_ccd_readout.cpp) ------------
    // Test 29 (B.I.T. against the table with test tables 1 and 2) and test
    // 12 (pre-amp gains, stored in the controller): 0 passed.
    HRESULT TestBuiltIn();
    HRESULT TestPreAmpGain();
    // Test 13: 1004 passed, 1003 failed, 1 walk refused, E_FAIL offset.
    HRESULT TestAcquisition();
    HRESULT TestChannelAcquisition(int32_t colour);
    // The ADC offset of a colour (0 red, 2 blue, 4 green) until a frame's
    // mean is the target: 0 or E_FAIL.
    HRESULT AdjustADCOffset(int32_t colour, uint16_t target, double coarse, double fine);
    // The test signal walked to `end` with the input offset following.
    bool WalkTestSignal(double end, double upStep, double diffAmpLimit, double* inputOffset, double start,
                        double downStep, int32_t dwellMs, int32_t report);
    HRESULT WaitForNoiseSetup(const std::string& title, const std::string& text);
    // Test 52: 1005 passed, 1006 failed, 1003 walk refused, E_FAIL offset.
    HRESULT TestNoise(int32_t red, int32_t green, int32_t blue);

    // --- control lines (diagnostics/compact_ccd_lines.cpp) ----------------------
    // Test 51: the result word (1 for a failed laser DAC check, ORed with
    // every operator answer).
    HRESULT TestLaserLampControl();
    // Test 50's halves: the shutter toggled while the operator watches;
    // an acquisition waiting for the fixture's trigger pulse.
    HRESULT TestLampShutterOutput();
    HRESULT TestShutter();
    HRESULT TestTriggeredAcquisition();
    HRESULT RunTriggeredAcquisition(CQVEzUsbDevice& fixture);
    // One acquisition on a thread of its own: its result when it ended
    // within `waitMs` on the program's clock, else E_FAIL. One that has not
    // ended goes on in the controller's thread, which is joined before the
    // next acquisition starts and when the controller goes.
    HRESULT RunTimedAcquisition(int32_t waitMs);
    // The trigger pulse through the fixture's access object: 0 when its
    // last write went through, else 1.
    static int32_t TriggerPulse(CQVEzUsbDevice& fixture, CQVControllerBase& timing);
    double LastMean() const { return m_lastMean; }

protected:
    // The modeless question answered or ended by an abort: the verdict
    // (kQVVerdictClosed for a window closed without one, kQVVerdictNone
    // after an abort); `each` runs every `periodMs` while it waits, and
    // with `atLeastOnce` once also when the answer came at once.
    int32_t PollOperator(COperatorInputDlg& dialog, const std::function<void()>& each, int32_t periodMs,
                         bool atLeastOnce = false);
    void SetBoardTypeConstants();
    bool Aborted();
    void ReportAccess(const std::string& line, int32_t report);
    // 16384 below processor revision 4 or with a revision-test bit that
    // follows, else 0x2000.
    uint32_t RamTestStart();

    kestrola::com::Variant m_fitCoefficients;
    int32_t m_boardType = 0;
    double m_diffAmpGain = 0, m_scaleBGain = 0, m_scaleGGain = 0;
    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_fixturePort;
    qvstream m_fixtureStream;
    bool m_fixtureSelected = false;
    double m_lastMean = 0, m_lastDeviation = 0;

private:
    // Waits for the timed acquisition's thread, if there is one, to end.
    void JoinTimedAcquisition();

    std::thread m_acquisitionThread;
    std::mutex m_acquisitionLock;
    std::condition_variable m_acquisitionEnded;
    bool m_acquisitionDone = true;
    HRESULT m_acquisitionResult = S_OK;
};

class CQVTamber : public CQVCompactCCDCtrlr {
public:
    explicit CQVTamber(const qvstream& stream);
    ~CQVTamber() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
};

class CQVEMCCD : public CQVNoctane {
public:
    static constexpr int32_t kFitParameterCount = 5;

    explicit CQVEMCCD(const qvstream& stream);
    ~CQVEMCCD() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;

    bool ReadsThroughEMOutput() const { return m_emOutput != 0; }

protected:
    void AppendFrame(int32_t frame, QVSYSTEMLIBLib::IQVResultsProvider* results) override;

private:
    static bool IsEMCommand(qvStdCmdSet cmd);
    // Reads the five fit parameters into the member array.
    void ReadFitParameters();

    kestrola::com::Variant m_fitParameters;
    int32_t m_fitParameterCount = 0;
    uint8_t m_emOutput = 0;
};
