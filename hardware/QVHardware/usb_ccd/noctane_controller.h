#pragma once
// The CCD controller board of the main family: a USB board with a protocol
// of its own on top of the camera base (brindle_controller.h):
//   0xB0  board command: index = command code, value = argument; reads land
//         in the reply buffer, writes carry the data the code needs
//   0xB1  camera read (the read thread announces its bulk read)
//   0xB4  controller-specific parameters (1 first, 2 next, 3 get, 4 set)
//   0xB5  table download (value = table x 16 + block, index 1)
// Every command builds one request (a read of index and value unless the
// command's entry says otherwise); the board answers in the reply buffer and
// the post step decodes it.
//
// The board keeps the read-out areas itself. A frame (or a whole hardware
// series, "SmartScan") comes on the bulk pipe into one data buffer of the
// controller, read on the camera base's read thread in transfers of at most
// 2,096,640 bytes; the bulk read is posted before the start request makes
// the board expose. The buffer is reordered by the chip's read-out
// direction and type and cut into the areas' data objects; the frames of a
// series are handed out one per result command.
//
// At qv_std_init the board asks, through controller-specific parameters 116
// and 214, for its timing tables ("*.st" in the detector's table folder) and
// its chip record (from CCDLOAD.INI); it reports its trigger lines, which
// fill the controller's trigger maps.
//
// The board diagnostics (the board and test catalogue, RunTest and the
// fixture operations) are members of this class coded with the diagnostics;
// here are the protocol hooks they stand on and their neutral defaults.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/QVHardware/usb_ccd/brindle_controller.h"

class CQVNoctane : public CQVBrindleCtrlr {
public:
    static constexpr uint8_t kCommandRequest = 0xB0;
    static constexpr uint8_t kParameterRequest = 0xB4;
    static constexpr uint8_t kTableRequest = 0xB5;
    // The largest bulk transfer; the rest goes in multiples of one block and
    // a last whole block into the buffer's spare.
    static constexpr uint32_t kLargeTransfer = 2'096'640;
    static constexpr uint32_t kBlock = 512;
    // A frame (or series) larger than this is refused before any read.
    static constexpr size_t kMaxBufferBytes = size_t(1) << 30;
    // Controller-specific parameters through which the board asks for its
    // tables and its chip record.
    static constexpr int32_t kLoadTablesToken = 116;
    static constexpr int32_t kWriteChipInfoToken = 214;
    static constexpr size_t kMaxTableWords = 128;

    explicit CQVNoctane(const qvstream& stream);
    ~CQVNoctane() override;
    // After a reconnection the board port and access object are the new
    // stream's.
    void StreamReplaced() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    // Diagnostic protocol (noctane_board.cpp).
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) override;
    HRESULT Abort() override;
    HRESULT AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                  const kestrola::com::VARIANT& value, int32_t type) override;

    // Acquisition and read-out (noctane_readout.cpp).
    int32_t BuildOperatingModeList() override;
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;
    int32_t ReorderRawDataBasedOnChipType(uint8_t* data, int32_t byteCount, int32_t location,
                                          int32_t frames) override;
    HRESULT ReadData() override;
    // The read size: 0, results come whole frames at a time; otherwise each
    // result is the next `bytes` bytes of the bulk pipe, one data object of
    // bytes / 4 little-endian 32-bit values (the board's raw words).
    void SetReadSize(uint16_t bytes) { m_readSize = bytes; }
    uint16_t ReadSize() const { return m_readSize; }
    HRESULT ReadSizedResult(IQVParameterList* in);
    virtual int32_t ReorderReadoutRows(uint8_t* data);
    // The single-channel reading of the last request 109: value, gain and
    // over-range (-1 or 0); into the first data object of the results
    // object of the list when there is one.
    HRESULT ReadandFillResultsObject(IQVParameterList* in, double* reading, int32_t* gain,
                                     int32_t* overRange);
    // The SmartScan progress, to the trace.
    void TraceSmartScanState();
    // The board's acquisition-format error code, with its text.
    int32_t ReadAcqFormatError(std::u16string* text);
    void BuildHWOperatingModes();
    bool IsHWAveragingSupported();
    bool IsHWDarkSubtractSupported();
    int32_t SetHWAverageCount(int32_t count);
    int32_t SetHWDarkSubtract(bool enable);

    // Tables, chip information and pixel corrections (noctane_tables.cpp).
    bool ReadStateFiles(const std::vector<std::filesystem::path>& files) override;
    virtual void BuildTableFileList();
    virtual int32_t LoadTableFiles();
    void CheckForChipInfo();
    void ReadPixelCorrectionInformation();
    void ClearCorrectionPixelTable();
    void AddCorrectionPixels(uint16_t first, uint16_t second);
    void SetCorrectionPixelInfo(uint16_t first, uint16_t second);

    // Trigger lines reported by the board (noctane_triggers.cpp).
    virtual int32_t BuildInputTriggerListFromController();
    virtual int32_t BuildOutputTriggerListFromController();
    void ParseTriggerReply(int32_t* token, std::u16string* name) const;

    // Board access (noctane_board.cpp).
    bool SelectI2CMuxChannel(uint8_t multiplexer, int8_t channel, int32_t waitMs);
    bool SelectLatchI2CRoute();
    bool SelectDefaultI2CMuxChannels();
    // One I2C transfer through the board; a rejected one raises _com_error.
    void CheckedI2C(uint8_t direction, uint8_t address, uint8_t* bytes, uint8_t length);
    bool I2CReadTwoBytes(uint8_t address, uint8_t bytes[2]);
    bool I2CWriteTwoBytes(uint8_t address, const uint8_t bytes[2]);
    void ClearBoardList();
    int32_t DetectCompactCCDBoardB();
    int32_t DetectCompactCCDBoardP();
    HRESULT SetSCDModeCurrent();
    HRESULT SetSCDModeVoltage();
    // The two-byte accesses of the branches of the board under test: the
    // CCD board (multiplexers 0x71/0, 0x70/1, 0x74/3) and the power-supply
    // board (0x71/0, 0x74 released).
    virtual bool ReadCCDBoardI2C(uint8_t address, uint8_t* first, uint8_t* second);
    virtual bool WriteCCDBoardI2C(uint8_t address, uint8_t first, uint8_t second, int32_t settleMs);
    virtual bool ReadPowerSupplyI2C(uint8_t address, uint8_t* first, uint8_t* second);
    virtual bool WritePowerSupplyI2C(uint8_t address, uint8_t first, uint8_t second,
                                     int32_t settleMs);
    // Hooks of the board diagnostics: identifying the boards on the fixture
    // (fills the board map; none here) and switching the fixture's supplies
    // of the unit under test (nothing to switch here).
    virtual HRESULT BuildBoardList(VARIANT_BOOL* successful);
    virtual int32_t SetFixturePower(int32_t on);

    // --- board diagnostics (hardware/QVHardware/diagnostics/) -------------------
    // Report and limit lines (noctane_report.cpp).
    using CQVBrindleCtrlr::ReportTestResult;
    void ReportTestResult(const std::string& heading, const std::string& line,
                          int32_t blankLinesAfter, int32_t blankLinesBefore);
    HRESULT ReportMeasurement(double reading, double expected, double lower, double upper,
                              std::string label, std::string quantity, int32_t blankLinesAfter,
                              int32_t readingFormat, int32_t limitFormat);
    HRESULT AskOperatorPassFail(const std::string& board, const std::string& test,
                                const std::string& instruction);
    // The modeless dialog: Passed S_OK; Failed, a closed dialog, nobody
    // there or an abort E_FAIL.
    HRESULT WaitForOperatorVerdict(const std::string& board, const std::string& test,
                                   const std::string& instruction);
    // Its two halves: the question shown (the verdict reset), then the wait.
    void ShowVerdictQuestion(const std::string& board, const std::string& test,
                             const std::string& instruction);
    HRESULT AwaitOperatorVerdict();
    HRESULT LocateFirmwareFile(const std::string& path);
    // The folder of firmware images and test tables: QV_DNL/ in the user's
    // data folder, with the trailing slash.
    static std::string DownloadFolder();
    const std::string& ReportHeading() const { return m_strReportHeading; }
    using CQVBaseCCDCtrlr::Wait;

    // Fixture readouts and DACs (noctane_fixture.cpp).
    bool ReadADS7828(uint16_t address, int32_t channel, double* counts, int32_t count, bool trace,
                     double waitMs);
    bool ReadScaledADS7828(uint16_t address, int32_t channel, double* volts, const double scale[8],
                           int32_t count);
    bool WriteDAC12(uint16_t address, int32_t value);
    bool WriteDAC8(uint16_t address, int32_t value);
    static bool VoltsToCounts(int32_t fullScaleCounts, double fullScaleVolts, double volts,
                              int32_t* counts);
    virtual bool SetReadoutValue(uint16_t code, float value);
    virtual bool GetReadoutValue(uint16_t code, float* value);
    bool ReadReadoutAverage(uint16_t code, double* value, int32_t count);
    bool ReadReadoutAboveGround(uint16_t code, double* value, int32_t count);
    bool SetReadoutCode112(float value);
    bool SetReadoutCode178(float value);
    static bool IsWithinRange(double lower, double upper, double value) {
        return lower <= value && value <= upper;
    }
    static bool CheckOctalDacRange(uint16_t code, double value, double* lower, double* upper);
    bool SetPreAmpDac1(uint16_t value, int32_t waitMs);
    bool SetPreAmpDac2(uint16_t value, int32_t waitMs);
    bool SetTwentyKHzDac1(uint16_t value, int32_t waitMs);
    bool SetTwentyKHzDac2(uint16_t value, int32_t waitMs);
    bool SetAuxDac(uint16_t value, int32_t waitMs);
    bool SetAuxDacNoWait(uint16_t value);
    bool ReadPreAmpDac1Counts(double* out, int32_t count, bool trace, double waitMs);
    bool ReadPreAmpDac2Counts(double* out, int32_t count, bool trace, double waitMs);
    bool ReadPreAmpTestSignalCounts(double* out, int32_t count, bool trace, double waitMs);
    bool ReadTwentyKHzDac1(double* out, int32_t count, bool trace, double waitMs);
    bool ReadTwentyKHzDac2Counts(double* out, int32_t count, bool trace, double waitMs);
    bool ReadTwentyKHzTestSignal(double* out, int32_t count, bool trace, double waitMs);
    bool ReadAuxTestSignal(double* out, int32_t count, bool trace, double waitMs);
    bool ReadAuxTestSignalQuick(double* out, int32_t count);
    bool ReadPowerSupplyChannel(int32_t channel, double* volts, int32_t count, bool trace,
                                double waitMs);
    bool SetExpander21Bits(bool on);
    // The CCD fixture's expander 0x20 (CCD-board branch), its second byte
    // read, edited and written back with 200 ms: bits 1 and 2 cleared for a
    // flag of 1 (set otherwise); bit 5 set for a flag of 1 (cleared
    // otherwise). Always true.
    bool SetCCDFixtureExpanderBits12(int32_t flag);
    bool SetCCDFixtureExpanderBit5(int32_t flag);
    bool SetFanSpeedDac(int32_t value);
    // The CCD fixture (the translator branch: 0x71/0, 0x74/3, then 0x70/1,
    // 25 ms each). Its two signal DACs: 0x0C behind 0x70/1 (PAMP_TEST_SIG)
    // and 0x0D behind 0x70/0 (PAMP_DAC2_OUT), 0x70 released, then the wait;
    // the write's result. The test signal by volts: 4095 counts = 12.542 V,
    // a voltage no count stands for writes 0.
    virtual bool SetCCDFixtureDac1(uint16_t value, int32_t waitMs);
    virtual bool SetCCDFixtureDac2(uint16_t value, int32_t waitMs);
    virtual bool SetCCDFixtureTestSignal(double volts, int32_t waitMs);
    // Its converter 0x4A behind 0x70/1, 0x70 released after; always true.
    // Channel 0 and 1 in counts, 2 x 0.003062 V, 3 and 4 x 0.001221 V,
    // 5 x 0.000807 V, 6 x 0.00061 V.
    virtual bool ReadCCDFixtureDac1Counts(double* out, int32_t count, bool trace, double waitMs);
    virtual bool ReadCCDFixtureDac2Counts(double* out, int32_t count, bool trace, double waitMs);
    virtual bool ReadCCDFixtureTestSignal(double* out, int32_t count, bool trace, double waitMs);
    virtual bool ReadBatteryTestVoltage(double* out, int32_t count, bool trace, double waitMs);
    virtual bool ReadExtI2CDacVoltage(double* out, int32_t count, bool trace, double waitMs);
    virtual bool ReadLaserPowerVoltage(double* out, int32_t count, bool trace, double waitMs);
    bool ReadTranslatorRegulator(double* out, int32_t count, bool trace, double waitMs);
    // Its I/O expander 0x20 on the CCD-board route (0x71/0, 0x70/1, 0x74/3,
    // 5 ms each), 0x70 released after (5 ms for a write, which then waits;
    // 25 ms for a read); the AND of the steps.
    virtual bool WriteCCDFixtureExpander(uint8_t first, uint8_t second, int32_t waitMs);
    virtual bool ReadCCDFixtureExpander(uint8_t* first, uint8_t* second);
    bool ReadSupplyCurrent(int32_t channel, double* amperes);
    // Channel tables: records up to the one with code 0.
    struct ChannelRecord {
        uint16_t code = 0;
        uint16_t flag = 0;
        double expected = 0, lower = 0, upper = 0;
        const char* name = "";
    };
    static int32_t FindChannelRecord(const ChannelRecord* table, uint16_t code);
    static bool GetChannelName(const ChannelRecord* table, uint16_t code, std::string* name);
    int32_t ReportChannelHeading(const ChannelRecord* table, uint16_t code, int32_t after,
                                 int32_t before);
    static const ChannelRecord* PreAmpChannelTable();

    // Fixture power and the three I2C branches (noctane_fixture.cpp).
    bool ReadFixtureI2C(uint8_t address, uint8_t* first, uint8_t* second);
    bool WriteFixtureI2C(uint8_t address, uint8_t first, uint8_t second, int32_t waitMs);
    virtual bool SetCCDBoardBitPair(uint8_t on);

    // Adjustment loops (noctane_loops.cpp).
    double AdjustOctalDac(uint16_t settingCode, uint16_t readingCode, double target,
                          double* offset, double tolerance, bool* passed);
    bool TweakFixtureAuxDac(double target, double tolerance, double* reading);
    bool SetReference2V5(bool enable, bool verify, bool trace, std::string heading);
    bool SweepReadoutChannel(const ChannelRecord* table, uint16_t settingCode,
                             uint16_t readingCode, double start, double end, double tolerance,
                             double offset, int32_t steps, int32_t direction);
    bool AdjustTwentyKHzTestSignal(double target, double tolerance, double* reading, bool trace,
                                   int32_t waitMs);
    bool AdjustAdcInput(double target, double tolerance, double* reading, bool trace);
    // The 20 kHz test signal (DAC1_20KHZ_OUT) until RO_INTEGRATOR_IN_INV
    // (100) reads the target; out: the DAC's volts. False after 150 passes
    // or with the setting off the DAC; with `trace`, the final check's verdict.
    bool AdjustIntegratorInput(double target, double tolerance, double* volts, bool trace);
    bool AdjustAuxInput107(double target, double tolerance);
    bool AdjustAuxInput105(double target, double tolerance);
    // POT1 (113) a step at a time from 64 until R0_COND_AUXIN (107) lies in
    // the band; false at either end of POT1 or after 129 passes.
    bool StepAuxInOffset(double target, double tolerance);
    // Coarse and fine DACs (108, 109) until a frame's mean is the target
    // (counts), at most 500 passes.
    bool AdjustVideoOffset(double target, double tolerance);
    bool AdjustAuxTestSignal(double target, double tolerance);
    // In: the start setting of readout 204; out: the last reading of 167.
    bool AdjustInputOffset(double target, double tolerance, double* inOut, bool trace);
    static constexpr int32_t kLoopPassLimit = 100;
    // The pre-amp chain's trims: readout 204 until the diff amp (166), the
    // PGA (164) or the 2X amp (163, nulled) reads its target; readout 152
    // until the 2X amp does; the video DAC until it reads back its target.
    // The settings are in/out; Adjust2xAmpTarget's gives its last reading.
    bool AdjustDiffAmpOffset(double target, double tolerance, double* inOut, bool trace);
    bool AdjustPgaOffset(double target, double tolerance, double* inOut, bool trace);
    bool Null2xAmpOutput(double start, double tolerance, double* inOut, bool trace);
    bool Adjust2xAmpTarget(double target, double tolerance, double* inOut, bool trace);
    bool AdjustPreAmpDac2(double target, double tolerance, double* reading, bool trace,
                          int32_t waitMs);
    // The current bias (151 read back on 168) from 0 to 2.5 V in 9 steps.
    bool SweepReadout151(const ChannelRecord* table, bool* result);
    struct SettingServo {
        uint16_t written = 204, read = 0;
        int32_t waitMs = 0, settle = 0, passLimit = 0;
        bool writeAgain = false;      // the corrected setting written at once
        bool stopOnNegative = false;  // a negative setting ends it as a failure
        const char* traceLine = "";   // (reading, RO_IO) or (target, reading)
        bool traceTargetFirst = false;
    };
    bool RunSettingServo(const SettingServo& s, double target, double* setting,
                         double* reading, bool trace,
                         const std::function<double(double, double)>& correct,
                         const std::function<bool(double)>& inBand);

    // Test-pattern acquisitions (noctane_pattern.cpp): this board's set-up
    // downloads every ".st" file of the folder.
    virtual int32_t LoadTestPatternTables(const std::string& folder);
    // The table-file list of a test-pattern folder: the folder followed by
    // bcon0001.st ... spxn0002.st (twelve kinds, numbers 1 and 2).
    virtual void BuildTestTableList(const std::string& folder);
    // The list of the folder downloaded when the board's parameter 0x74
    // asks for it (request 0xB5, value = table x 16 + block, index 1), 0x74
    // cleared after. 1.
    int32_t DownloadTestTables(const std::string& folder);
    // On the given lists (the controller's own when null). The set-up,
    // exposure, start, status and result commands take their diagnostic
    // forms below, whose port errors are raised to end the running test;
    // every other command goes the ordinary way.
    HRESULT ExecuteDiagnosticCommand(qvStdCmdSet cmd, IQVParameterList* in = nullptr,
                                     IQVParameterList* out = nullptr);
    static bool HasDiagnosticForm(qvStdCmdSet cmd);
    // The request of a diagnostic form, then the evaluation of its reply.
    HRESULT DiagnosticSendCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    HRESULT DiagnosticPostCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    // A diagnostic exposure in whole milliseconds of the board's 16-bit
    // field: 0 to 65535 (no number gives 0).
    static double DiagnosticExposureMs(double value, int32_t unit);
    // The diagnostic set-up's acquisition: its geometry and the data object
    // every diagnostic result's samples go into.
    struct DiagnosticAcquisition {
        int32_t signalIndexBase = 0;
        float xOffset = 0, yOffset = 0;
        int32_t width = 0, height = 0;
        int32_t further[2] = {1, 1};
        kestrola::com::ComPtr<IQVDataProvider> data;
    };
    const DiagnosticAcquisition* DiagnosticRecord() const { return m_diagnosticRecord.get(); }
    virtual int32_t PrepareTestPatternAcquisition(int32_t adc, int32_t activeX, int32_t activeY,
                                                  const std::string& tableFolder);
    // The last steps of that preparation, once the area is defined: the two
    // command reads, the board's pattern switches, ready for acquisition and
    // the state files read.
    void ArmTestPatternReadout();
    // One frame acquired with the current settings: its mean and standard
    // deviation in counts, its extremes, and (both arrays given) one count
    // per pixel and bit 0-15 added to the bit's on or off count. The code of
    // the results' first data object (mean and deviation 0 when it fails);
    // the results object is empty afterwards.
    virtual HRESULT AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t* smallest,
                                                int32_t* largest, int32_t* onCounts,
                                                int32_t* offCounts);
    HRESULT FrameStatistics(QVSYSTEMLIBLib::IQVDataObject* object, double* mean, double* deviation,
                            int32_t* smallest, int32_t* largest, int32_t* onCounts, int32_t* offCounts);

    // The 20 kHz board (noctane_twentykhz.cpp).
    int32_t SetTwentyKHzBoardDefaults(int32_t report);
    HRESULT TestTwentyKHzInitialBIT();
    HRESULT TestTwentyKHzExternalI2C();
    HRESULT TestTwentyKHzRangeCoarseDac();
    HRESULT TestTwentyKHzFanControl();
    HRESULT TestTwentyKHzIntegratorGain();
    HRESULT TestTwentyKHzAuxInput();
    HRESULT TestTwentyKHzADC();
    HRESULT TestTwentyKHzAcquisition();
    HRESULT TestTwentyKHzADCBitIntegrity();
    HRESULT TestTwentyKHzRTD();
    bool ReadExternalByte8026(uint8_t* value);
    static const ChannelRecord* TwentyKHzChannelTable();
    bool ReadCCDVoltageChannelA(int32_t channel, double* volts, int32_t count, bool trace,
                                double waitMs);
    bool ReadCCDVoltageChannelB(int32_t channel, double* volts, int32_t count, bool trace,
                                double waitMs);

    // Board tests (noctane_tests.cpp).
    HRESULT PreAmpPowerOn(int32_t switchOff, int32_t checkReference);
    HRESULT TwentyKHzPowerOn(int32_t switchOff);
    // A 20 kHz board test's start: the fixture's 20 kHz supplies on (off
    // again on an abort, which it answers E_ABORT), the title reported;
    // else the power-on status.
    HRESULT StartTwentyKHzTest(const std::string& title);
    int32_t SetPreAmpBoardDefaults(int32_t report);
    HRESULT TestPreAmpInitialBIT();
    HRESULT TestPreAmpOffsetDACs();
    // The pre-amp chain stage by stage, then the converter path with
    // test-pattern frames (noctane_gains.cpp).
    virtual HRESULT TestPreAmpGains();
    // The fixture's eight test-level DACs over their ranges (test 11,
    // noctane_fixture_dacs.cpp).
    virtual HRESULT TestFixtureDACs();
    // The USB CCD board's LEDs through five states, one operator answer
    // each (test 5, noctane_memory.cpp).
    virtual HRESULT TestLEDs();
    // The power-supply/cooler fixture connected (0, else a failure); a
    // controller that drives no such fixture has none to connect (E_FAIL).
    virtual HRESULT ConnectFixture() { return E_FAIL; }
    // An LED of the fixture ramped from dark to bright ten times through
    // the 12-bit DAC 0x0F behind channel 1 of multiplexer 0x71, 80 ms a
    // code (noctane_memory.cpp): the fixture connection's failure, else the
    // result of its last DAC write.
    virtual HRESULT CycleFixtureLED();
    // The fixture's square wave and video test signals judged by the
    // operator (tests 23, 25, 26, noctane_signals.cpp); the test text,
    // instruction and verdict lines around the wait.
    HRESULT TestFixtureSquareWave();
    HRESULT TestPreAmpVideoSignal();
    HRESULT Test20KHzVideoSignal();
    HRESULT JudgeTestSignal(const std::string& board, const std::string& test,
                            const std::string& instruction);
    // Polls until a board with the product id is attached, on a steady
    // deadline of the time-out (a time-out of 0: one minute).
    int32_t WaitForDevice(uint16_t productId, int16_t timeoutSeconds);

    // The compact CCD's power-supply board (noctane_psu.cpp).
    bool SetPSULoadSwitches(uint8_t mask, int32_t clear);
    bool SetPSURailSelect(uint8_t mask, int32_t clear);
    virtual HRESULT CompactPSUPowerOn(int32_t on);
    HRESULT PSUMaximumLoadTest();
    HRESULT PSURippleTest();
    HRESULT PSUSynchTest();
    HRESULT PSULoadStepTest();
    HRESULT PSUFanTest();
    // The translator board (noctane_translator.cpp): the DAC range test;
    // its square-wave generator shown to the operator; its regulator output.
    HRESULT TestTranslatorDACs();
    HRESULT TestTranslatorSquareWave();
    HRESULT TestTranslatorRegulators();
    // The fixture's own supplies (noctane_supplies.cpp): a current of the
    // converter 0x48 with the fixture's offset (false when a transfer
    // failed); each supply switched on by itself and judged; the board's
    // battery.
    bool MeasureFixtureCurrent(int32_t index, double* amperes);
    virtual HRESULT TestFixtureSupplies();
    virtual HRESULT CheckBatteryVoltage();
    // The LM80's fan set-up (each register read back when `verify`), and a
    // fan count as RPM (0 for a count of 0); false or ok cleared when the
    // LM80 does not answer.
    bool ProgramLm80(bool verify);
    int32_t ReadFanRpm(uint8_t reg, bool* ok);
    // A channel of the fixture's converter 0x48 (behind 0x71/0, 0x74/1).
    double ReadFixtureChannel(int32_t channel, int32_t samples, double scale);
    int32_t PowerSupplyType() const { return m_nPowerSupplyType; }

    // Board checks (noctane_board_checks.cpp): 0xAA written to the FPGA at
    // 0x8000 (request 0xB2, 203 write, 202 read) and read back, the old
    // value restored and read back too (a refused request raises the port's
    // error); and the product string of the device descriptor, in
    // the language string descriptor 0 names (English without one).
    HRESULT TestFPGARegister();
    // TestFPGARegister reported as the preliminary FPGA test of a board
    // connection: S_OK when it passed.
    HRESULT PreliminaryFPGATest();
    // The connection of ConnectBoardUnderTest without its closing line.
    HRESULT FindBoardUnderTest();
    // The quick checks of a board that runs no program (noctane_board_checks.cpp):
    // the boot loader loaded, 19 RAM addresses (one per address line, the
    // low or high table by the processor's RAM range) written with their
    // index and read back, four data patterns at the first; and the byte n
    // written to EEPROM address 1 << n (n = 0..15) and read back. 0 or
    // E_FAIL; a failed loader download returns its code.
    HRESULT TestRAMWithLoader();
    HRESULT TestEEPROMAddressLines();
    // A board whose EEPROM holds no id: said so, then both quick checks,
    // the EEPROM one whatever the RAM one found; S_OK when both passed.
    HRESULT TestUnprogrammedBoard();
    // The memory tests of the unit under test (noctane_memory.cpp): the board
    // connected (its program loaded when it has none, the FPGA register
    // checked), then the external RAM under the RAM-test program or the two
    // EEPROMs, the unit's program downloaded again after ("Noctane.hex" for
    // board ID 7, "PreAmp20KHzFixture.hex" for the fixtures' RAM). 0,
    // E_FAIL, E_ABORT or the code of a port error. A failed connection
    // ends with "Failed to Download Test Software".
    HRESULT ConnectBoardUnderTest();
    // The FPGA address wrap (diagnostics/compact_ccd_fpga.cpp): the board
    // made a 256 x 256 test chip whose FPGA counts addresses, its frame read
    // in 256 chunks of 256 values, each checked for consecutive addresses
    // (at most ten lines a chunk); the USB CCD board's program reloaded
    // after. S_OK, E_FAIL or the connection's failure.
    virtual HRESULT TestFPGAWrap();
    HRESULT RunFPGAWrap(bool compact);
    // The FPGA wrap's chip: both lists emptied, the chip information read,
    // the chip described as 256 x 256 (and as the test chip type 151 with
    // `testChipType`) to the board, read again; the active pixels it now
    // answers, in `x` and `y` (0 when it answers none).
    void DescribeWrapChip(bool testChipType, int32_t* x, int32_t* y);
    // A reply value of the diagnostics' output list as a 32-bit integer (0 when absent).
    int32_t DiagnosticOutputLong(qvParamId id);
    // A vendor request on the command port whose failure is left to the
    // read-out to show (the preparations of the wrap tests).
    void TryVendorRequest(uint8_t direction, uint8_t code, uint16_t value, uint16_t index,
                          uint8_t* data, uint32_t length);
    HRESULT TestRAM();
    HRESULT TestEEPROM();
    // Opens "USB:,7," on `port` on a thread of its own: its result, 1 when
    // it has not ended within 3 s.
    static HRESULT OpenBoardPort(kestrola::hw::IICommunications* port);
    // The pattern passes both RAM tests share (fixed patterns until one
    // fails, then both increment patterns) on the access object's external
    // RAM from `from` to 0xCFFF, and the EEPROM passes (0x00, 0xFF over
    // EEPROMs 0x51 and 0x56; a failure leaves the second untested). The
    // port's errors are raised.
    HRESULT RunRamPatterns(const std::string& title, uint32_t from);
    HRESULT RunEepromPatterns(const std::string& title);
    // 16384 below processor revision 4 or with a revision-test bit that
    // follows, else 0x2000.
    uint32_t RamStart();
    // The EEPROM at that I2C address erased (0xFF) from `start` to `end`
    // under the RAM-test program (496), then the diagnostic program
    // "Noctane.hex" downloaded and the board found again as 7. 0, E_ABORT
    // (erase stopped by the abort flag), E_FAIL (no program file).
    HRESULT ReloadBoardFirmware(uint16_t eepromAddress, uint32_t start, uint32_t end);
    std::u16string ReadProductString();
    // The same as narrow text in the Western code page, as report lines are.
    std::string GetProductString();

    // Board firmware programming (noctane_programming.cpp): the boot loader
    // at 0, the program at 8192 with its 16-byte trailer (DE AD BE EF, the
    // length and CRC-16, most significant byte first) at 8176; byte 0 holds
    // 0xFF while an image is written and gets its value last.
    virtual HRESULT ProgramBoard();
    // 0, E_FAIL for a missing file, 1 for a failed write or an empty image.
    int32_t ProgramBoardFirmware(const std::string& image);
    int32_t ProgramEEPROMImage(const std::string& path, uint16_t start, uint16_t block);
    void BuildCRCTable();
    uint16_t UpdateCRC(uint16_t crc, uint8_t byte) const;
    void UpdateCRCBuffer(const uint8_t* buffer, uint16_t* crc, uint32_t length) const;
    static uint16_t SwapBytes(uint16_t value) { return uint16_t((value << 8) | (value >> 8)); }

    // The compact CCD board on its translator (diagnostics/noctane_compact.cpp).
    // Its supplies switched on through the fixture's expander 0x39 and
    // measured against the limits of the state found (was on / was off;
    // version C's narrower currents), E_ABORT on an over-current (the board
    // off again); 0 only switches it off.
    virtual HRESULT CompactCCDPowerOn(int32_t on);
    // One test of the compact board handed to a compact controller made
    // through the controller factory (once; product 8, else the boot loader
    // 0x8613): board on, the test started there and awaited until it
    // completes, the controller aborts or its worker ends; the board is
    // switched off on every way out but a pass with tests still queued.
    HRESULT RunCompactBoardTest(int32_t board, int32_t test);
    struct CompactForwarding;
    // The fixture ID voltage: board channel 104 (5 readings) with bit 0 of
    // the translator's expander 0x20 low; below 0 V with the compact board
    // seated.
    double ReadCompactFixtureId();
    int32_t CompactBoardType() const { return m_nCompactBoardType; }
    bool CompactDiagnosticsMade() const;

    // Identification and dispatch (noctane_dispatch.cpp).
    HRESULT RunTest(int32_t board, int32_t test) override;
    // The operation behind a test number; E_FAIL for a number without one.
    virtual HRESULT RunTestOperation(int32_t test);
    bool ReadIDLatch(uint8_t address, uint8_t* first, uint8_t* second);
    // The fixture number (1 to 4) the second byte of ID latch 0x22 gives.
    static int32_t FixtureNumberFromLatch(uint8_t second);
    // The compact family's latch loop and fixture channel check; false when
    // a latch could not be read.
    bool IdentifyCompactFamily(VARIANT_BOOL* successful);
    int32_t BoardId() const { return m_boardId; }
    // The device name the board list looks for the family keywords in
    // ("Pre Amp/20 KHz", "Compact CCD", "USB Noctane Test") when the
    // controller's input list carries none: the name the user gave the
    // device, beside the connection text the controller's ports use.
    void RememberDeviceName(std::string name) { m_strRememberedName = std::move(name); }
    int32_t FixtureNumber() const { return m_nFixtureNumber; }
    HRESULT FailureSummary() const { return m_nFailureSummary; }
    static constexpr const char* kDiagnosticsVersion = "Diagnostics Version 1.10 2009-11-16";

    // State the tests and the family read.
    const std::vector<std::string>& TableFiles() const { return m_tableFiles; }
    size_t DataBufferBytes() const { return m_dataBuffer.size(); }
    const uint8_t* DataBuffer() const { return m_dataBuffer.data(); }
    int32_t PixelsToSkip() const { return m_rowPrefixCount; }
    int32_t BufferPointCount() const { return m_bufferPointCount; }
    int32_t TotalPointCount() const { return m_totalPointCount; }
    int32_t EMState() const { return m_emState; }
    const std::u16string& BoardName() const { return m_boardName; }
    void SetBoardName(std::u16string name) { m_boardName = std::move(name); }
    bool OutputTriggersFromHardware() const { return m_outputTriggersFromHardware != 0; }
    CQVEzUsbDevice& BoardAccess() { return m_board; }

protected:
    // One board request as SendCommandEx builds it: a read of request 0xB0
    // into the reply buffer unless the command's entry changes it.
    struct Request {
        uint8_t direction = 1;
        uint8_t request = kCommandRequest;
        uint16_t value = 0;
        uint16_t index = 0;
        std::vector<uint8_t> data;  // written (direction 0)
        bool send = true;
    };
    HRESULT Transfer(const Request& request);
    // Bytes the board answered to the last read Transfer made (0 when it
    // sent nothing or the request was not sent).
    uint32_t m_replyLength = 0;
    // The last command's request was held back (by a firmware gate or a
    // flag): its post answers nothing rather than the empty reply buffer.
    bool m_requestHeldBack = false;
    bool AnswersOnlyWhenSent(qvStdCmdSet cmd, IQVParameterList* in);
    // The reply bytes the post step of a sent read decodes (0: none, or a
    // list entry, whose reply without its token byte ends the list).
    static uint32_t ReplyBytesDecoded(qvStdCmdSet cmd);
    // A read of index (and value) of request 0xB0 into the reply buffer.
    void ReadCommand(uint16_t index, uint16_t value = 0) { VendorReadReply(kCommandRequest, value, index); }
    // Runs `cmd` on this controller with fresh local lists; the output list
    // holds its answer.
    HRESULT RunLocal(qvStdCmdSet cmd, std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> params = {});
    kestrola::com::Variant LocalOutput(qvParamId id);
    // A controller-specific parameter of the board, as a whole number.
    int32_t BoardParameter(int32_t token);
    void SetBoardParameter(int32_t token, float value);
    bool FirmwareAtLeast(double version) const { return m_dFirmwareVersion >= version - 1e-9; }
    // The SmartScan test of whether a command may talk to the board.
    bool CanAskHardware() const { return m_smartScan.CanAskHardware(); }
    // The command sets of SendCommandEx (noctane_commands.cpp): true when
    // the command is one of them, with the request built.
    bool BuildAcquisitionRequest(qvStdCmdSet cmd, IQVParameterList* in, Request* r, HRESULT* hr);
    bool BuildSettingRequest(qvStdCmdSet cmd, IQVParameterList* in, Request* r, HRESULT* hr);
    bool BuildTriggerRequest(qvStdCmdSet cmd, IQVParameterList* in, Request* r);
    // The set point in hundredths of a degree Celsius, as its request's 16-bit
    // value carries it: S_FALSE without a device or converter (nothing to
    // send); E_INVALIDARG, posted, for one that is no number or whose
    // hundredths the 16 bits cannot carry.
    HRESULT SetPointHundredths(IQVParameterList* in, int32_t* hundredths, const char* function);
    bool PostAcquisition(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out, HRESULT* hr);
    bool PostSetting(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out);
    bool PostTrigger(qvStdCmdSet cmd, IQVParameterList* out);
    void RunInitialisation(IQVParameterList* in);
    void SetSCDModeFromDevice(IQVParameterList* in);
    // The start hand-shake of qv_std_detector_start on the CCD channel.
    HRESULT StartAcquisition(IQVParameterList* in, Request* r);
    // (Re)sizes the data buffer for the current geometry and series.
    HRESULT AllocateDataBuffer(const char* function);
    // The 44-byte chip record as qv_std_mcd_write_chip_info sends it.
    std::vector<uint8_t> ChipRecordBytes() const;
    // Appends the data objects of frame `frame` to the results, each named
    // and, where the family wants it, mirrored first.
    virtual void AppendFrame(int32_t frame, QVSYSTEMLIBLib::IQVResultsProvider* results);
    // Copies the buffer into the areas' data objects (every frame).
    // With a reversed row length, the frame's rows (all of that length) are
    // taken in the opposite order, as read-out location 3 wants them.
    HRESULT CopyFramesIntoAreas(int32_t frames, size_t reversedRowLength = 0);
    // The row length when read-out location `location` reverses rows that
    // are all of one length (and no other reorder applies); else 0.
    size_t UniformReversedRowLength(int32_t location) const;
    // Row stride within the buffer, in points.
    int32_t RowStride(int32_t columns) const;
    // The twelve kinds of test-pattern table, numbers 1 to `numbers` each,
    // as the table-file list of `folder`.
    void ListTestTables(const std::string& folder, int32_t numbers);
    // A table file into its block and words; false (with the reason) when
    // it cannot be read or holds more than kMaxTableWords words.
    bool ReadTableFile(const std::string& path, int32_t* block, std::vector<uint32_t>* words,
                       std::string* why);
    // A table file sent to the board (its number read from the name's last
    // seven characters, "0001.st", 16 blocks a number); false, with the
    // reason logged, when the file cannot be read.
    bool DownloadTableFile(const std::string& path);
    // The text from reply byte `at` (NUL-terminated, within the buffer).
    std::u16string ReplyText(size_t at) const;
    float ReplyFloat(size_t at) const;
    uint32_t ReplyU32(size_t at) const;

    std::vector<std::string> m_tableFiles;
    CQVEzUsbDevice m_board;
    qvstream m_diagnosticStream;
    std::u16string m_diagnosticMessage;
    std::u16string m_boardName;
    uint8_t m_inputTriggersFromHardware = 0;
    uint8_t m_outputTriggersFromHardware = 0;
    std::vector<uint8_t> m_dataBuffer;
    uint16_t m_readSize = 0;
    std::vector<uint8_t> m_reorderScratch;
    std::u16string m_firmwarePath, m_tableFilePath;
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVResultsProvider> m_diagnosticResults;
    std::unique_ptr<DiagnosticAcquisition> m_diagnosticRecord;
    // The last diagnostic read-out's transfer failed (a silent board): its
    // data object still holds the values of the read before.
    bool m_bDiagnosticReadFailed = false;
    int32_t m_emState = 0;
    int32_t m_lastTriggerEvent = 0;
    // Tokens of the diagnostic variables "Firmware Path" and "Table File Path".
    int32_t m_firmwarePathToken = 0, m_tableFilePathToken = 0, m_diagnosticWord = 0;
    int32_t m_bufferPointCount = 0, m_totalPointCount = 0;
    int32_t m_multiAcqShutterMode = 0;
    uint32_t m_multiAcqStart = 0, m_multiReadStart = 0, m_multiReadEnd = 0, m_multiAcqEnd = 0;
    // Board diagnostics.
    std::array<uint16_t, 256> m_crcTable{};
    std::string m_strReportHeading;
    int32_t m_boardId = 0;
    bool m_bBoardIdentified = false;
    std::string m_strRememberedName;
    int32_t m_nFixtureNumber = 0;
    HRESULT m_nFailureSummary = S_OK;
    bool m_bAbortLatch = false;
    std::atomic<bool> m_bBuildingList{false};
    int32_t m_nCompactBoardType = 0, m_nPowerSupplyType = 0;
    bool m_bTranslator = false;
    // The forwarded compact tests' controller, made once.
    std::unique_ptr<CompactForwarding> m_compact;
    mutable std::mutex m_compactLock;
    void ReleaseCompactDiagnostics();
    void AbortCompactDiagnostics();
    // The single-channel reading of the last request 109.
    double m_scdReading = 0;
    int32_t m_scdGain = 0, m_scdOverRange = 0;
};

// A sink that forwards the diagnostic events of another controller to its
// owner: TestComplete sets the owner's diagnostic result, TestStatus becomes
// one of the owner's status lines.
class CQVDiagnosticEventSink {
public:
    CQVDiagnosticEventSink(CQVControllerBase& owner, CQVControllerBase& source);
    ~CQVDiagnosticEventSink();
    CQVDiagnosticEventSink(const CQVDiagnosticEventSink&) = delete;
    CQVDiagnosticEventSink& operator=(const CQVDiagnosticEventSink&) = delete;

    void TestComplete(CQVDiagnosticEventInfo& info);
    void TestStatus(CQVDiagnosticEventInfo& info);
    HRESULT Result() const { return m_result.load(); }
    // The wait word: 0xAAAA while a test runs (Arm), the test's result once
    // its TestComplete came. Wait returns true with the result in, false
    // when `stop` said so first (asked again at every wake-up and at least
    // every 50 ms); Wake makes a waiter ask `stop` at once.
    static constexpr HRESULT kRunning = 0xAAAA;
    void Arm() { m_result.store(kRunning); }
    bool Wait(const std::function<bool()>& stop);
    void Wake();

private:
    CQVControllerBase& m_owner;
    CQVControllerBase& m_source;
    std::atomic<HRESULT> m_result{S_OK};
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// The compact controller the forwarded tests go to: the factory, its
// interface, the diagnostic protocol, the controller behind it and the sink
// on its events.
struct CQVNoctane::CompactForwarding {
    kestrola::com::ComPtr<IQVControllerFactory> factory;
    kestrola::com::ComPtr<IQVControllerInterface> controller;
    kestrola::com::ComPtr<IQVSimpleDiagnosticProtocol> diagnostics;
    CQVControllerBase* source = nullptr;
    std::unique_ptr<CQVDiagnosticEventSink> sink;
};
