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

#include <cstdint>
#include <string>

#include "hardware/QVHardware/diagnostics/board_test_base.h"
#include "hardware/QVHardware/parameter_list.h"
#include "platform/com/com_ptr.h"

class CQVUSBLScanFixture;
class CQVUSBPDACtrlr;

class CQVLScanBoardTest : public CQVBoardTestBase {
public:
    static constexpr double kAdc72VoltsPerCount = 5.0 / 4096.0;
    static constexpr float kAdc73VoltsPerCount = 0.00080566406f;
    static constexpr double kDacCountsPerVolt = 1241.2121212121212;

    CQVLScanBoardTest();

    // Stores the fixture, then attaches as the base does (fixture as owner).
    virtual void AttachFixture(CQVUSBLScanFixture* fixture, CQVEzUsbDevice* usb);
    CQVUSBLScanFixture* Fixture() const { return m_pFixture; }

    // One read thrown away, then `samples` reads each after `delayMs`; the
    // mean truncated toward zero, the last read's result. Fewer than one
    // sample counts as one.
    virtual int32_t ReadCountsAveraged(uint16_t address, int32_t channel, int32_t* counts,
                                       int32_t samples, int32_t delayMs);
    virtual int32_t ReadVolts(uint16_t address, int32_t channel, float* volts, int32_t samples,
                              int32_t delayMs);
    // Counts above 4095 go out as 4095; then 100 ms.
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
};
