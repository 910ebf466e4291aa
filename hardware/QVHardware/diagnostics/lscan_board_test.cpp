/*
 * Brings a line scan board up on its test fixture and gives the board tests their measuring and
 * reporting steps. A fixture has to be attached first; power-on then downloads firmware, checks
 * memory and the FPGA, loads the head's tables and sets acquisition defaults. m_bTablesLoaded
 * links these steps: while it is set, another power-on skips the bring-up, and power-off first
 * sends the head's power-down table. The analogue helpers build on one another, from averaged
 * counts to volts to a loop that trims a DAC against its read-back. Waits go through one pause
 * routine that obeys the stop flag.
 */
#include "hardware/QVHardware/diagnostics/lscan_board_test.h"

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/variant.h"
#include "platform/os/clock.h"

namespace {

// The read-back channel of a fixture DAC, -1 for any other.
int32_t readBackChannel(uint16_t dac) { return dac == 12 ? 3 : dac == 13 ? 7 : -1; }

// Report lines of at most 255 characters.
constexpr auto format = qvboardtests::text<256>;

// Each address gets its index plus one, and the test writes the whole list before it reads any of
// it. Many entries differ from 0x4000 in a single address bit, so a dead address line shows up as
// an overwritten value: with bit 0 stuck low, 0x4001 (value 2) shares a cell with 0x4000 (value
// 15) and reads back 15. Keep 0x4000 after the single-bit entries and the values distinct.
constexpr std::array<uint16_t, 18> kRamAddresses = {
    0x1E00, 0x4001, 0x4002, 0x4004, 0x4008, 0x4010, 0x4020, 0x4040, 0x4080,
    0x4100, 0x4200, 0x4400, 0x4800, 0x5000, 0x4000, 0x6000, 0x7000, 0x5E00};

}  // namespace

// Once m_bStop is set, later pauses return at once, so a sequence that keeps running goes on
// without its settling times. Zero or negative times are ignored.
void CQVLScanBoardTest::pause(int32_t ms) {
    if (ms > 0 && !m_bStop) kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(ms), &m_bStop);
}

CQVLScanBoardTest::CQVLScanBoardTest()
    : m_pIn(kestrola::com::makeObject<CQVParameterList>()),
      m_pOut(kestrola::com::makeObject<CQVParameterList>()) {}

void CQVLScanBoardTest::ConfigureDeviceAcquisition() {
    if (!m_pDevice) return;
    using kestrola::com::Variant;
    auto run = [this](qvStdCmdSet cmd) {
        try {
            m_pDevice->ExecuteCommandExLocal(cmd, m_pIn.get(), m_pOut.get());
        } catch (...) {
            // Not examined: the tests that acquire find a board that failed.
        }
    };
    auto add = [this](qvParamId id, int32_t value) { m_pIn->AddParameter(Variant(value), id); };
    m_pIn->Clear();
    m_pOut->Clear();
    add(qv_pid_device_number, 0);
    run(qv_std_mcd_read_chip_info);
    // Gives 0 when the parameter is absent or doesn't convert to a number, so a failed chip query
    // leads to an area of size 0 rather than to an error here.
    auto read = [this](qvParamId id) {
        Variant value;
        int32_t number = 0;
        if (SUCCEEDED(m_pOut->GetParameterById(id, &value))) value.toInt32(&number);
        return number;
    };
    // The sizes are taken out now because the next commands are handed the same output list.
    const int32_t activeX = read(qv_pid_ccd_activeX_pixels), activeY = read(qv_pid_ccd_activeY_pixels);
    run(qv_std_init);
    add(qv_pid_ccd_area_number, 1);
    add(qv_pid_ccd_area_x_origin, 1);
    add(qv_pid_ccd_area_y_origin, 1);
    add(qv_pid_ccd_area_x_size, activeX);
    add(qv_pid_ccd_area_y_size, activeY);
    add(qv_pid_ccd_area_x_bin, 1);
    add(qv_pid_ccd_area_y_bin, 1);
    run(qv_std_mcd_define_area);
    add(qv_pid_integration_time, 10);
    add(qv_pid_units_default, 13);
    run(qv_std_detector_set_exposure_time);
    add(qv_pid_gain, 0);
    run(qv_std_detector_set_gain);
}

void CQVLScanBoardTest::AttachFixture(CQVUSBLScanFixture* fixture, CQVEzUsbDevice* usb) {
    m_pFixture = fixture;
    m_pIn->Clear();
    Attach(fixture, usb);
}

// One reading is thrown away, then the rest are averaged with integer division: samples of 100,
// 101 and 103 give 304 / 3 = 101. The status of the discarded reading doesn't count. The average
// is stored even when the result is a failure, so callers must check the result before they trust
// the counts.
int32_t CQVLScanBoardTest::ReadCountsAveraged(uint16_t address, int32_t channel, int32_t* counts,
                                              int32_t samples, int32_t delayMs) {
    // Keeps the division below from dividing by zero.
    if (samples < 1) samples = 1;
    int32_t value = 0;
    int32_t result = ReadADC(address, channel, &value, delayMs);  // settles the converter
    // A sample the converter did not answer (its 0 is in the sum) makes the
    // whole reading a failed one: the first failure is the result.
    int32_t failure = S_OK;
    int64_t sum = 0;
    for (int32_t i = 0; i < samples; ++i) {
        value = 0;
        result = ReadADC(address, channel, &value, delayMs);
        if (FAILED(result) && SUCCEEDED(failure)) failure = result;
        sum += value;
    }
    if (counts) *counts = static_cast<int32_t>(sum / samples);
    return FAILED(failure) ? failure : result;
}

// The average is already cut to whole counts before it is scaled. For an address other than 72 or
// 73 the scale is 1, so the "volts" are then the raw counts.
int32_t CQVLScanBoardTest::ReadVolts(uint16_t address, int32_t channel, float* volts,
                                     int32_t samples, int32_t delayMs) {
    int32_t counts = 0;
    const int32_t result = ReadCountsAveraged(address, channel, &counts, samples, delayMs);
    const double scale = address == 72   ? kAdc72VoltsPerCount
                         : address == 73 ? static_cast<double>(kAdc73VoltsPerCount)
                                         : 1.0;
    if (volts) *volts = static_cast<float>(counts * scale);
    CQVLogger::Trace("ADC Count: %d\r\n", counts);
    return result;
}

// Limits the count to the 12-bit range 0 to 4095 and waits 100 ms after the write, so a caller may
// read back straight away. Callers can pass uncorrected values, as the tracking loop does.
int32_t CQVLScanBoardTest::SetFixtureDacCount(uint16_t address, int32_t count) {
    if (count >= 4096) count = 4095;
    // A correction below zero would wrap round in the 12-bit word to near
    // full scale: the DAC's lowest output is the nearest it can give.
    if (count < 0) count = 0;
    const int32_t result = WriteDAC(address, count);
    pause(100);
    return result;
}

int32_t CQVLScanBoardTest::SetFixtureDacVolts(uint16_t address, float volts) {
    // Single precision throughout: 3.3 V makes 4096 (sent as 4095), 1.65 V 2048.
    const auto count = static_cast<int32_t>(volts * 4096.0f / 3.3f);
    // The count traced here is the one before limiting, so 3.3 V shows as 4096 although 4095 is
    // sent.
    CQVLogger::Trace("DAC Count: %d\r\n", count);
    return SetFixtureDacCount(address, count);
}

// Trims a DAC until its read-back on ADC 73 equals the target count exactly, in at most ten
// passes. A DAC without a read-back channel gives 0. The 1 returned otherwise means that the loop
// ran, not that it met the target.
int32_t CQVLScanBoardTest::TrackFixtureDacVolts(uint16_t address, float volts, int32_t samples,
                                                int32_t delayMs) {
    SetFixtureLine(1, 6, 1);
    SetFixtureLine(1, 5, 1);
    const int32_t channel = readBackChannel(address);
    if (channel < 0) return 0;
    const auto target = static_cast<int32_t>(volts * kDacCountsPerVolt);
    int32_t count = target;
    SetFixtureDacCount(address, count);
    pause(1000);
    for (int32_t pass = 0; pass < 10; ++pass) {
        SetFixtureDacCount(address, count);
        pause(100);
        int32_t read = 0;
        ReadCountsAveraged(73, channel, &read, samples, delayMs);
        float readout = 0.0f;
        ReadVolts(73, channel, &readout, 5, 5);
        // Moves the setting by the whole error: with a target of 2000, a setting of 2000 and a
        // read-back of 1990, the next setting is 2010. The error is always taken against the
        // target, while the correction builds up in count.
        const int32_t adjusted = count - (read - target);
        CQVLogger::Trace("fReadout: %f/iTarget: %d/iCount: %d/iAdjusted: %d/Diff: % d\r\n",
                         readout, target, count, adjusted, read - target);
        if (read == target) break;
        count = adjusted;
    }
    SetFixtureLine(1, 6, 0);
    SetFixtureLine(1, 5, 0);
    return 1;
}

int32_t CQVLScanBoardTest::SetImagerBoardPower(bool on) {
    if (!m_pFixture) return E_POINTER;
    const HRESULT hr = m_pFixture->SetImagerBoardPower(on);
    if (FAILED(hr)) return hr;
    pause(500);
    return hr;
}

// Any level other than 0 switches the line on.
int32_t CQVLScanBoardTest::SetFixtureLine(int32_t port, int32_t line, int32_t level) {
    if (!m_pFixture) return E_POINTER;
    return m_pFixture->SetLine(port, line, level != 0);
}

// The heading is also kept in m_strHeading. Spacer lines hold a single space and go out under the
// same heading as the text.
void CQVLScanBoardTest::ReportLine(const std::string& heading, const std::string& line,
                                   int32_t after, int32_t before) {
    m_strHeading = heading;
    for (int32_t i = 0; i < before; ++i) ReportTestLine(heading, " ");
    ReportTestLine(heading, line);
    for (int32_t i = 0; i < after; ++i) ReportTestLine(heading, " ");
}

// A nonzero argument means that the check passed. Each failed check gets its own line, and the
// closing blank line carries the last word reported: with stdDevOk and gainOk both 0, "FAILED
// STDDEV" and "FAILED GAIN" appear and the blank line goes under "FAILED GAIN".
HRESULT CQVLScanBoardTest::ReportVerdict(int32_t countsOk, int32_t stdDevOk, int32_t gainOk,
                                         int32_t changeOk) {
    std::string last;
    const std::pair<int32_t, const char*> checks[] = {{countsOk, "FAILED COUNTS"},
                                                      {stdDevOk, "FAILED STDDEV"},
                                                      {gainOk, "FAILED GAIN"},
                                                      {changeOk, "FAILED CHANGE IN COUNTS"}};
    bool all = true;
    for (const auto& [ok, word] : checks) {
        if (ok) continue;
        all = false;
        last = word;
        ReportLine(last, last, 0, 0);
    }
    if (all) {
        last = "PASSED";
        ReportLine(last, last, 0, 0);
    }
    ReportLine(last, " ", 0, 0);
    return all ? S_OK : E_FAIL;
}

// Runs two checks: distinct values across the address list for addressing faults, then four bit
// patterns in one cell for data bits that stick. A failure doesn't end the test, so the report
// shows every bad address. The previous contents of these cells are lost.
HRESULT CQVLScanBoardTest::TestBootLoaderRAM(CQVEzUsbDevice* usb) {
    if (!usb) return E_POINTER;
    ReportText("Testing RAM");
    HRESULT result = S_OK;
    for (size_t i = 0; i < kRamAddresses.size(); ++i) {
        auto value = static_cast<uint8_t>(i + 1);
        if (FAILED(usb->WriteMemory(kRamAddresses[i], 1, &value, true))) result = E_FAIL;
    }
    for (size_t i = 0; i < kRamAddresses.size(); ++i) {
        uint8_t value = 0;
        // A read that fails counts as a difference, whatever the buffer holds.
        const bool read = SUCCEEDED(usb->ReadMemory(kRamAddresses[i], 1, &value, true));
        const auto expected = static_cast<uint8_t>(i + 1);
        ReportText(format("Read RAM address 0x%X Value 0x%X", kRamAddresses[i], value));
        if (!read || value != expected) {
            result = E_FAIL;
            ReportText(format("+++ RAM Failure at 0x%X Expected 0x%X", kRamAddresses[i], expected));
        }
    }
    for (const uint8_t pattern : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x55), uint8_t(0xAA)}) {
        uint8_t value = pattern;
        const bool written = SUCCEEDED(usb->WriteMemory(0x1E00, 1, &value, true));
        // The buffer is preset to the complement, so a read that leaves it untouched can't pass
        // for a match.
        value = static_cast<uint8_t>(~pattern);
        const bool read = SUCCEEDED(usb->ReadMemory(0x1E00, 1, &value, true));
        if (!written || !read || value != pattern) {
            result = E_FAIL;
            ReportText(format("Data Error   EXPECTED: 0x%X  RECEIVED: 0x%X", pattern, value));
        }
    }
    return result;
}

// Writes n to address 1 << n, from 1 up to 0x8000, so each address bit is used once; all writes
// come before the first read so that cells sharing an address betray themselves. A good EEPROM
// adds no lines beyond the title, while one fault lists all sixteen readings.
HRESULT CQVLScanBoardTest::TestBootLoaderEEPROM(CQVEzUsbDevice* usb) {
    if (!usb) return E_POINTER;
    ReportText("Testing EEPROM");
    HRESULT result = S_OK;
    for (int n = 0; n < 16; ++n) {
        auto value = static_cast<uint8_t>(n);
        if (FAILED(usb->WriteEEPROM(static_cast<uint16_t>(1u << n), 1, &value))) result = E_FAIL;
    }
    std::array<uint8_t, 16> read{};
    // The buffer starts at zero and address 1 is expected to hold 0, so without this record a
    // failed read there would look correct.
    std::array<bool, 16> ok{};
    for (int n = 0; n < 16; ++n) {
        ok[n] = SUCCEEDED(usb->ReadEEPROM(static_cast<uint16_t>(1u << n), 1, &read[n]));
        if (!ok[n] || read[n] != n) result = E_FAIL;
    }
    if (result == S_OK) return result;
    for (int n = 0; n < 16; ++n) {
        const unsigned address = 1u << n;
        ReportText(format("Read EEPROM address 0x%X Value 0x%X", address, read[n]));
        if (!ok[n] || read[n] != n)
            ReportText(format("+++ EEPROM Failure at 0x%X Expected 0x%X", address, n));
    }
    return result;
}

// --- board power and bootstrap -----------------------------------------------------------

std::string CQVLScanBoardTest::DownloadFolder() { return CQVNoctane::DownloadFolder(); }

// An empty name means that there is no table for this head, and power-off then skips the load.
std::string CQVLScanBoardTest::PowerDownTable() const {
    if (!m_pFixture) return {};
    const std::string folder = DownloadFolder();
    switch (m_pFixture->HeadBoardType()) {
    case CQVUSBLScanFixture::kToshiba:
        return folder + "ToshibaTheWorks.txt";
    case CQVUSBLScanFixture::kHamamatsu:
        return folder + (m_pFixture->IsI2CVariant() ? "S8380TheWorks.txt" : "S3903-1024TheWorks.txt");
    default:
        return {};
    }
}

// The callers choose the first byte and the second is always 0xFF. 0xFE and 0xFF differ in bit 0
// alone, which is what switches an I2C board on and off. m_pFixture must already be checked.
HRESULT CQVLScanBoardTest::writeExpander(uint8_t first) {
    uint8_t bytes[2] = {first, 0xFF};
    return m_pFixture->I2CWrite(0x24, bytes, 2);
}

// Takes the register value already read, so that just bit 7 is cleared and the other bits go back
// as they were. Clearing m_bTablesLoaded makes the next power-on run the bring-up again.
HRESULT CQVLScanBoardTest::powerDown(uint8_t power) {
    HRESULT hr = m_pFixture->WriteRegister(0xB1, static_cast<uint8_t>(power & ~0x80));
    // OR-ing keeps the failure bit if either write failed, but two different error codes blend
    // into one that means nothing, so test the result with FAILED and not against a particular
    // code.
    hr |= writeExpander(0xFF);
    m_bTablesLoaded = false;
    return hr;
}

HRESULT CQVLScanBoardTest::SetBoardPower(bool on) {
    if (!m_pFixture) return E_POINTER;
    uint8_t power = 0;
    HRESULT hr = m_pFixture->ReadRegister(0xB1, &power);
    if (FAILED(hr)) return hr;
    // This has to come before the power bits change, while the board can still take a table.
    if (!on && m_bTablesLoaded && m_pDevice) {
        const std::string table = PowerDownTable();
        if (!table.empty()) m_pDevice->LoadTable(table);
    }
    // Bit 7 is cleared first in every case and set again just for boards that aren't the I2C
    // variant. A register reading 0x05 is written as 0x85 to switch such a board on, and as 0x05
    // for an I2C board, whose power comes from the expander.
    power = static_cast<uint8_t>(power & ~0x80);
    if (on && m_pFixture->IsI2CVariant())
        hr |= writeExpander(0xFE);
    else if (on)
        power = static_cast<uint8_t>(power | 0x80);
    else
        hr |= writeExpander(0xFF);
    hr |= m_pFixture->WriteRegister(0xB1, power);
    if (on) {
        // A board whose tables are loaded isn't downloaded to again, but its acquisition settings
        // below are sent on every successful power-on.
        if (!m_bTablesLoaded) hr = bootstrap(power);
        if (SUCCEEDED(hr) && m_pDevice) {
            m_pDevice->SetI2cVariant(m_pFixture->IsI2CVariant());
            ConfigureDeviceAcquisition();
        }
    } else {
        m_bTablesLoaded = false;
    }
    pause(500);
    return hr;
}

namespace {

// A port opened with a connection text; an error raised while opening is
// its result.
HRESULT openPort(kestrola::hw::CICommunications* port, const char16_t* connection) {
    return ComErrorStatus(
        [&]() -> HRESULT { return port->Create(kestrola::com::Variant(connection)); });
}

}  // namespace

// Works in two stages. The first gets a main program running, either by loading boot loader and
// program into a board that answers without its EEPROM ID, or by connecting to one that already
// runs. The second loads the head's first table, downloads the main program again, reconnects and
// loads the second table. Failures up to the first table cut the power through powerDown; a
// cancelled file question leaves it on.
HRESULT CQVLScanBoardTest::bootstrap(uint8_t power) {
    const bool i2c = m_pFixture->IsI2CVariant();
    const std::string hexFile = DownloadFolder() + "pda_usb_I2C.hex";
    // The main program: the I2C board's from its hex file (S_FALSE when the
    // operator cancels the file question), the others' built in.
    auto downloadMain = [&](CQVEzUsbDevice& usb) -> HRESULT {
        if (i2c) {
            // S_FALSE counts as success for SUCCEEDED and FAILED, so callers have to compare with
            // it by name to notice a cancel.
            if (FAILED(LocateFirmwareFile(hexFile))) return S_FALSE;
            if (HRESULT hr = usb.DownloadHexFile(hexFile); FAILED(hr)) return hr;
            pause(3000);
        } else {
            usb.LoadFirmwareImageB(0, false);
        }
        return S_OK;
    };
    auto connect = [&]() -> HRESULT {
        return ComErrorStatus([&] { return m_pFixture->ConnectDevice(u"USB:,5,"); });
    };
    auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
    HRESULT hr = port ? S_OK : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        pause(6000);
        ReportText("Looking for the Missing EEPROM Device ID");
        hr = openPort(port.get(), u"USB:,34323,");
        if (FAILED(hr)) ReportText("Missing EEPROM Device ID not Found");
        if (SUCCEEDED(hr)) {
            qvstream stream;
            stream.SetCommInterface(port.get());
            CQVEzUsbDevice usb;
            usb.Attach(stream);
            ReportText("Board Detected with Missing EEPROM ID");
            ReportText("Attempting to Download the BootLoader");
            usb.LoadLoaderFirmware(0, false);
            pause(3000);
            // The port is closed and opened anew to reach the loader just downloaded. The stream
            // still points to the same port object, so only usb is attached again.
            port->CloseComm();
            pause(3000);
            hr = openPort(port.get(), u"USB:,34323,");
            if (SUCCEEDED(hr)) {
                ReportText("BootLoader Download Succeeded");
                usb.Attach(stream);
                if (FAILED(TestBootLoaderRAM(&usb)))
                    hr = E_FAIL;
                else
                    ReportText("....RAM Test Passed");
                // Runs even after a RAM failure, so one bring-up reports on both memories; either
                // failure prevents the main download.
                if (FAILED(TestBootLoaderEEPROM(&usb))) {
                    ReportText("....+++ FAILED EEPROM Test");
                    hr = E_FAIL;
                } else {
                    ReportText("....EEPROM Test Passed");
                }
            }
            if (hr == S_OK) {
                ReportText("Attempting to Download the Main Program");
                const HRESULT loaded = downloadMain(usb);
                if (loaded == S_FALSE) {
                    port->CloseComm();
                    // m_bTablesLoaded is still false here, so the next power-on starts the
                    // bring-up from the beginning.
                    return E_FAIL;  // the operator gave no file: the board stays on
                }
                hr = loaded;
            }
            if (hr == S_OK) {
                ReportText("Main Program Download Successful");
                pause(3000);
                port->CloseComm();
                hr = connect();
                if (hr != S_OK) {
                    ReportText("Main Program Not Running");
                    hr = E_FAIL;
                } else {
                    ReportText("Main Program is Running");
                    ReportText("Testing FPGA");
                    if (FAILED(m_pDevice->TestRegister())) {
                        ReportText("....+++ FAILED FPGA Test");
                        hr = E_FAIL;
                    } else {
                        ReportText("....FPGA Test Passed");
                    }
                }
            }
            port->CloseComm();
        } else {
            ReportText("Looking for the Line Scan Device ID");
            // Not finding the board under the first ID is no failure in itself: the result of this
            // connection replaces that of the failed open.
            hr = connect();
            if (FAILED(hr)) {
                ReportText("Line Scan Device ID not Found");
            } else {
                ReportText("Found Line Scan Device ID");
                ReportText("Main Program Download Succeeded");
                ReportText("Testing FPGA");
                if (FAILED(m_pDevice->TestRegister()))
                    hr = E_FAIL;
                else
                    ReportText("....FPGA Test Passed");
            }
        }
    }
    if (FAILED(hr) || !m_pDevice) {
        ReportText("Failed to Download Test Software");
        powerDown(power);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The device tables of the head.
    std::string first, second;
    switch (m_pFixture->HeadBoardType()) {
        case CQVUSBLScanFixture::kToshiba:
            first = DownloadFolder() + "LineScan_Toshiba1.txt";
            second = DownloadFolder() + "LineScan_Toshiba2.txt";
            break;
        case CQVUSBLScanFixture::kHamamatsu:
            first = DownloadFolder() + "LineScan_Hamamatsu1.txt";
            second = DownloadFolder() + "LineScan_Hamamatsu2.txt";
            break;
        default:
            break;
    }
    ReportText("Loading Device Tables");
    // The table loader answers 2 whatever happened; what counts here is
    // whether a first table went to the board at all.
    if (!m_pDevice->LoadTableFile(first)) {
        ReportText("Couldn't Load Device Tables");
        ReportText("....Possible EEPROM Failure");
        powerDown(power);
        pause(12000);
        return E_FAIL;
    }
    // If the port doesn't open, the second download is skipped and the connection below decides
    // the result.
    hr = openPort(port.get(), u"USB:,5,");
    if (SUCCEEDED(hr)) {
        qvstream stream;
        stream.SetCommInterface(port.get());
        CQVEzUsbDevice usb;
        usb.Attach(stream);
        // Only the operator's cancel ends the bring-up here; whether the
        // download took or not, the board found running below decides.
        if (downloadMain(usb) == S_FALSE) {
            port->CloseComm();
            return E_FAIL;
        }
        pause(5000);
        port->CloseComm();
    }
    pause(1000);
    hr = connect();
    if (m_pDevice) m_pDevice->LoadTable(second);
    // From here on a power-on skips the bring-up, and a power-off sends the power-down table
    // first.
    m_bTablesLoaded = true;
    ReportText("....Device Tables Loaded");
    return hr;
}
