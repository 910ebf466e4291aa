#pragma once
// The test step of the line-scan fixture: the fixture's converters and
// DACs in volts with their averaging and read-back loops, its digital lines
// and head-board supply, and the report lines of the measurement tests.
//
// Converter scales: address 72 is 5 V over 4096 counts, 73 is 3.3 V over
// 4096 counts, any other address answers raw counts. DAC words are 4096 per
// 3.3 V, at most 4095. Fixture DAC 12 reads back on 73 channel 3, DAC 13 on
// 73 channel 7; the read-back path is closed by port 1 lines 5 and 6, high
// only while a read-back loop runs. The fixture is not owned.

#include <atomic>
#include <cstdint>
#include <string>

#include "hardware/QVHardware/diagnostics/board_test_base.h"
#include "hardware/QVHardware/parameter_list.h"
#include "platform/com/com_ptr.h"

namespace QVSYSTEMLIBLib {
struct IQVResultsProvider;
}

class CQVUSBLScanFixture;
class CQVUSBPDACtrlr;

class CQVLScanBoardTest : public CQVBoardTestBase {
public:
    static constexpr double kAdc72VoltsPerCount = 5.0 / 4096.0;
    static constexpr float kAdc73VoltsPerCount = 0.00080566406f;
    static constexpr double kDacCountsPerVolt = 1241.2121212121212;

    CQVLScanBoardTest();

    // Stores the fixture, clears the in-list, then attaches as the base does
    // (fixture as owner).
    virtual void AttachFixture(CQVUSBLScanFixture* fixture, CQVEzUsbDevice* usb);
    CQVUSBLScanFixture* Fixture() const { return m_pFixture; }

    // One read thrown away, then `samples` reads each after `delayMs`; the
    // mean truncated toward zero, the last read's result. Fewer than one
    // sample counts as one.
    virtual int32_t ReadCountsAveraged(uint16_t address, int32_t channel, int32_t* counts,
                                       int32_t samples, int32_t delayMs);
    virtual int32_t ReadVolts(uint16_t address, int32_t channel, float* volts, int32_t samples,
                              int32_t delayMs);
    // Counts above 4095 go out as 4095, below 0 as 0; then 100 ms.
    virtual int32_t SetFixtureDacCount(uint16_t address, int32_t count);
    virtual int32_t SetFixtureDacVolts(uint16_t address, float volts);
    // Fixture DAC 12 or 13 only (0 at once for another, port 1 lines 5 and
    // 6 left high); up to ten corrections until the read-back equals the
    // target; 1 when done.
    virtual int32_t TrackFixtureDacVolts(uint16_t address, float volts, int32_t samples,
                                         int32_t delayMs);

    // The head-board supply (power register bit 6), then 500 ms; a failed
    // read of the register writes nothing.
    int32_t SetImagerBoardPower(bool on);
    int32_t SetFixtureLine(int32_t port, int32_t line, int32_t level);

    // The heading (kept as the report heading) with one blank text `before`
    // times, with the line once, with the blank text `after` times.
    void ReportLine(const std::string& heading, const std::string& line, int32_t after,
                    int32_t before);
    const std::string& ReportHeading() const { return m_strHeading; }
    // A failure line for each false argument (counts, standard deviation,
    // gain, change in counts), or "PASSED", then a blank line under the last
    // word; S_OK only when all four hold.
    HRESULT ReportVerdict(int32_t countsOk, int32_t stdDevOk, int32_t gainOk, int32_t changeOk);

    // The boot loader's external RAM: values 1 to 18 at the eighteen
    // address-line addresses, then four data patterns at 0x1E00. S_OK or
    // E_FAIL, with a line per address read.
    HRESULT TestBootLoaderRAM(CQVEzUsbDevice* usb);
    // The boot EEPROM: n at 1 << n for n 0 to 15; the lines only on failure.
    HRESULT TestBootLoaderEEPROM(CQVEzUsbDevice* usb);

    // The device controller of the board under test (not owned; may be null).
    void SetDeviceController(CQVUSBPDACtrlr* device) { m_pDevice = device; }
    CQVUSBPDACtrlr* DeviceController() const { return m_pDevice; }

    // The board under test readied for the tests' acquisitions: its chip
    // read, initialised, one whole-chip area unbinned, 10 ms, gain 0. The
    // commands' results are not examined; the in-list keeps every parameter.
    void ConfigureDeviceAcquisition();
    IQVParameterList* InList() const { return m_pIn.get(); }

    // The main board's supply: bit 7 of the power register, or the supply
    // expander (0xFE on, 0xFF off) for the I2C variant. Switching off with
    // the device tables loaded first loads the head's power-down table;
    // switching on without them runs the bootstrap. 500 ms after.
    HRESULT SetBoardPower(bool on);
    // The head's power-down table, empty with no head chosen.
    std::string PowerDownTable() const;

    bool DeviceTablesLoaded() const { return m_bTablesLoaded; }
    void SetDeviceTablesLoaded(bool loaded) { m_bTablesLoaded = loaded; }

    // The board's offset DAC (device DAC 12 only, read back on 72 channel
    // 4): up to ten corrections, then the board told its offset in mV.
    int32_t TrackDeviceOffsetDac(uint16_t address, float volts, int32_t samples, int32_t delayMs);
    // A DAC walked until the board's mean counts stay within one count of
    // `target` for ten passes; 0 after a failed acquisition or 200 writes.
    virtual int32_t TrackDacToCounts(int32_t fixtureDac, int32_t direction, uint16_t address,
                                     int32_t* count, int32_t target, double gain);
    // A reading against inclusive limits: the reading line, then the limit
    // line under the report heading; S_OK or E_FAIL.
    HRESULT CheckValue(double reading, double expected, double lower, double upper,
                       std::string label, std::string quantity, int32_t after,
                       int32_t readingFormat, int32_t limitFormat);
    // An existing file, else one the operator picks (copied there); E_FAIL
    // when nobody picks one.
    HRESULT LocateFirmwareFile(const std::string& path);
    // The folder of firmware and tables (the user's data folder's QV_DNL/).
    static std::string DownloadFolder();

    // --- acquisition and power-on checks ------------------------------------------
    // One acquisition: the mean and standard deviation of its counts. A
    // board still busy 5 s (steady, on the clock) after the start fails
    // with "Aquisition Failed"; the outputs stay 0 on failure.
    HRESULT AcquireCounts(double* mean, double* stdDev);
    HRESULT AcquireUntilQuiet(double* mean, double* stdDev, double limit, int32_t tries);
    static int32_t InRange(double value, double lower, double upper);
    int32_t SetMainBoardLines();
    int32_t SetImagerBoardLines();
    // 1 with the supplies in range and the test software running, else 0
    // with the board off.
    int32_t CheckMainBoardPowerOn();
    int32_t CheckImagerBoardPowerOn();

    // --- the main board's tests: each returns its status (1 passed, 0
    // failed, 2 skipped, 3 not run) and reports it --------------------------------
    int32_t TestMainBoardSRAM();
    int32_t TestMainBoardEEPROM(const std::string& tableFile);
    int32_t ProgramMainBoard(const kestrola::com::VARIANT& folder);
    int32_t TestMainBoardDACOffset();
    int32_t TestFPGAWrap();
    int32_t TestCCDClocks();
    int32_t TestSignalProcessor();
    // Toshiba head's analog tests (not reported; the signal processor test does).
    int32_t TestOffsetDacBalance();
    int32_t TestGainLinearity();
    HRESULT AdjustRedChannelOffset(double roDac1, double roDac2, double offsetVolts, int32_t target,
                                   int32_t* offset, double firstTolerance,
                                   double secondTolerance, int32_t setUp);
    // Hamamatsu head's.
    int32_t TestHamamatsuDacOffset();
    int32_t TestHamamatsuGainLinearity();
    int32_t TestSerialAndSlaveI2C();
    int32_t TestShutter();
    int32_t TestPowerOff();
    // The head boards' tests.
    int32_t TestImagerClock();
    int32_t TestImagerLogicLevels(int32_t board);
    int32_t TestImagerStaticAnalog();
    int32_t TestImagerDynamicAnalog(int32_t board);
    int32_t TestImagerChargeAmplifier();

    // Set by an abort or the fixture's end: every wait of a test returns at
    // once and the long loops leave, so the worker ends soon.
    void SetStop(bool stop) { m_bStop = stop; }
    bool Stopped() const { return m_bStop.load(); }

private:
    // A wait on the clock that an abort cuts short.
    void pause(int32_t ms);
    // Reading helpers of the analog tests (5 samples, `delay` ms).
    float volts(uint16_t address, int32_t channel, int32_t delayMs);
    void conditions(const std::string& heading, float ro1, float ro2, const std::string& fourth,
                    float value, int32_t before);
    void results(const std::string& heading, double mean, double stdDev, int32_t after);
    void expectation(const std::string& heading, const char* what, double expected, double lower,
                     double upper);
    // The step's board and test copied into the device's event record.
    void copyEventInfo();
    int32_t finish(int32_t status);
    int32_t deviceTest(const char* heading, HRESULT (CQVLScanBoardTest::*run)());
    bool ensureResults();
    void setDeviceDacVolts(uint16_t address, float volts);
    // The AD9826 red-channel offset register (sign and magnitude).
    void writeRedOffset(int32_t offset);
    // Signal increment calibration of the Hamamatsu tests: false on a gain
    // error, else the calibrated offset.
    bool signalIncrement(const std::string& heading, float ro2, double count, double* offset);
    HRESULT startFixtureClock(const uint8_t record[6]);
    void stopFixtureClock(const uint8_t record[6]);
    int32_t operatorLoop(const std::string& testName, const std::string& instruction);

private:
    // A blank board found as the bare chip: loader, its checks, the main
    // program; S_OK only with the tables loaded. `power` is the register
    // value just written.
    HRESULT bootstrap(uint8_t power);
    // Supply off after a failed bootstrap; the tables flag cleared.
    HRESULT powerDown(uint8_t power);
    HRESULT writeExpander(uint8_t first);

    CQVUSBLScanFixture* m_pFixture = nullptr;
    CQVUSBPDACtrlr* m_pDevice = nullptr;
    kestrola::com::ComPtr<IQVParameterList> m_pIn, m_pOut;
    std::string m_strHeading;
    bool m_bTablesLoaded = false;
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVResultsProvider> m_pResults;
    std::atomic<bool> m_bStop{false};
    std::string m_strTableForTest;  // the table-file path of the EEPROM test
};
