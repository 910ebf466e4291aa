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

#include <span>
#include <string>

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
    HRESULT TestLEDs();
    // The LED question as the test shows it: board and test titles, the
    // LEDs of the board type, "Cancel" (answering Failed) for "Redo Test".
    static void PrepareLedQuestion(COperatorInputDlg& dialog, int32_t boardType);
    // Test-pattern tables (diagnostics/compact_ccd_tables.cpp): the folder
    // followed by bcon0001.st ... spxn0003.st (twelve kinds, 1-3); their
    // download when the board's parameter 0x74 asks (request 0xB5, value =
    // table x 16 + block, index 1), 0x74 cleared after; and a one-area
    // acquisition of the test chip (151, columns x rows) on `adc`. 1.
    void BuildTestTableList(const std::string& folder);
    int32_t DownloadTestTables(const std::string& folder);
    int32_t LoadTestTable(int32_t adc, int32_t columns, int32_t rows, const std::string& folder);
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
    HRESULT TestFPGAWrap();
    // Tests 1 (RAM, FPGA wrap, EEPROMs, LEDs), 3, 14, 49 and 56; the rest as
    // the CCD board's.
    HRESULT RunTestOperation(int32_t test) override;
    // The statistics frame is the board under test's.
    bool AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t* smallest, int32_t* largest,
                                     int32_t* onCounts, int32_t* offCounts) override;

protected:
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
