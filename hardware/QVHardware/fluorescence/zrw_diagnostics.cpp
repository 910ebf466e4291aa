// The mother board's diagnostics: board and tests, the FPGA checks, the
// voltage checks, the USB hub test and the serial number.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hardware/QVHardware/board_serial_number.h"
#include "hardware/QVHardware/fluorescence/zrw_mboard.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "hardware/QVHardware/removable_drives.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "platform/os/text.h"

using kestrola::com::Variant;
using qvoutside::Format;

namespace {

// Runs the mother board's tests over USB and reports each result as diagnostic text. RunTest maps
// an id from the table below to a test, and the voltage test builds on the I2C, port and LM80
// helpers, which have to run in a fixed order: mux channel, LM80 setup, then readings. The FPGA
// check is not in the table; it hangs on two base-class hooks, one for a reloaded main program and
// one for an unprogrammed board. InitializeDiagnostics creates the serial number variable whose
// token AssignSerialNumber later reads the new number from.
const CQVBoardTestName kTests[] = {{0, u"Voltage Checks"},       {1, u"RAM Test"},
                                   {2, u"EEPROM Test"},          {3, u"USB HUB Test"},
                                   {6, u"Program FX2 Firmware"}, {7, u"S/N Assignment"}};

}  // namespace

// --- board I2C and port ------------------------------------------------------------------------

HRESULT CQVZRWMBoard::I2CWrite(uint8_t address, const uint8_t* bytes, uint32_t count) {
    // The request takes a writable buffer, so the const input is copied; callers can then pass
    // constant tables such as the LM80 pairs.
    std::vector<uint8_t> data(bytes, bytes + count);
    return ComErrorStatus([&]() -> HRESULT {
        return m_EzUsb.VendorRequest(0, 0xED, 0, address, data.data(), count);
    });
}

HRESULT CQVZRWMBoard::I2CRead(uint8_t address, uint8_t* buffer, uint32_t count) {
    return ComErrorStatus(
        [&]() -> HRESULT { return m_EzUsb.VendorRequest(1, 0xED, 0, address, buffer, count); });
}

bool CQVZRWMBoard::I2CWriteRead(uint8_t address, uint8_t reg, uint8_t* value) {
    // The register number goes out first, then one byte is read back. The read is made even when
    // the write failed, so *value may have changed although the result is false; callers have to
    // test the result.
    const bool wrote = I2CWrite(address, &reg, 1) == S_OK;
    return I2CRead(address, value, 1) == S_OK && wrote;
}

bool CQVZRWMBoard::SelectI2CMuxChannel(uint8_t address, uint8_t channel, int32_t waitMs) {
    // Channels 0 to 3 become the control byte channel | 4, so channel 2 is sent as 6; 0xFF stands
    // for no channel and is sent as 0. Other numbers are refused before anything reaches the bus
    // or the wait starts.
    if (channel > 3 && channel != 0xFF) return false;
    const uint8_t control = channel == 0xFF ? 0 : uint8_t(channel | 4);
    const bool ok = I2CWrite(address, &control, 1) == S_OK;
    Pause(waitMs);
    return ok;
}

bool CQVZRWMBoard::InitLM80(uint8_t address) {
    static const uint8_t kPairs[][2] = {{0x00, 0x08}, {0x00, 0x03}, {0x03, 0xFF}, {0x04, 0xFB}, {0x05, 0x14}};
    bool ok = true;
    for (int i = 0; i < 5; ++i) {
        // Each pair is a register and its value. The write stands left of `&& ok`, so the
        // remaining pairs are still sent after one has failed. The waits are 10 ms after the first
        // four and 2 s after the last.
        ok = I2CWrite(address, kPairs[i], 2) == S_OK && ok;
        Pause(i < 4 ? 10 : 2000);
    }
    return ok;
}

HRESULT CQVZRWMBoard::SelectAnalogInput(uint8_t input) {
    uint8_t port = 0;
    // The port is read first because the input number fills just bits 0 to 2, while bit 3 is the
    // high voltage switch of SwitchHighVoltage. With the port at 0x0D and input 2 the byte written
    // is 0x0A: the high voltage stays on.
    m_EzUsb.VendorRequest(1, 0xBB, 0x90, 0, &port, 1);
    port = uint8_t((port & ~0x07) | (input & 0x07));
    return m_EzUsb.VendorRequest(0, 0xBB, 0x90, 0, &port, 1);
}

HRESULT CQVZRWMBoard::SwitchHighVoltage(bool on) {
    uint8_t port = 0;
    m_EzUsb.VendorRequest(1, 0xBB, 0x90, 0, &port, 1);
    // Just bit 3 changes, so the analog input chosen by SelectAnalogInput stays selected across a
    // switch.
    port = on ? uint8_t(port | 0x08) : uint8_t(port & ~0x08);
    const HRESULT hr = m_EzUsb.VendorRequest(0, 0xBB, 0x90, 0, &port, 1);
    // Every switch blocks for five seconds, whatever the request returned. TestVoltages switches
    // five times on each of its two 64 V rails, which adds up to 50 seconds.
    Pause(5000);
    return hr;
}

// --- diagnostics protocol ------------------------------------------------------------------------

HRESULT CQVZRWMBoard::InitializeDiagnostics(VARIANT_BOOL* successful) {
    const HRESULT hr = CQVUSBBoardSelfTest::InitializeDiagnostics(successful);
    if (FAILED(hr)) return hr;
    std::string serial = "UNASSIGNED";
    if (CQVEzUsbDevice::CountDevices(kProductId) > 0) {
        // A board that is there but whose connection does not open again
        // is a failure, not an unassigned board: no variable, no list.
        if (!ReopenOn(kProductId, 0)) return E_FAIL;
        std::string text;
        // The text is used on exactly S_OK, since ReadSerialNumber also fills it when the request
        // failed. A stored "00000" counts as no number and leaves UNASSIGNED showing.
        if (ReadSerialNumber(&text) == S_OK && text != "00000" && !text.empty()) serial = text;
    }
    // Token 0 means the variable does not exist yet. A later initialization updates the same
    // variable instead of adding a second one, and AssignSerialNumber relies on this token.
    if (m_nSerialToken == 0)
        AddDiagnosticVariable(&m_nSerialToken, u"Unit Serial Number",
                              Variant(kestrola::os::cp1252ToUtf16(serial)), 0);
    else
        SetVariable(m_nSerialToken, Variant(kestrola::os::cp1252ToUtf16(serial)));
    m_strStatusText = "ZRW Mother Board ";
    m_bBuildingList = false;
    BuildBoardList();
    return hr;
}

HRESULT CQVZRWMBoard::BuildBoardList() {
    return BuildOneBoardList(u"ZRW Mother Board", kTests);
}

HRESULT CQVZRWMBoard::GetFirstBoard(int32_t* boardToken, kestrola::com::BSTR* description) {
    BuildBoardList();
    return CQVUSBBoardSelfTest::GetFirstBoard(boardToken, description);
}

HRESULT CQVZRWMBoard::RunTest(int32_t, int32_t test) {
    // The ids have to match kTests, which has no 4 or 5; those end in E_FAIL. The board number is
    // ignored because the list holds a single board.
    return RunBoardTest([&]() -> HRESULT {
        switch (test) {
            case 0: return TestVoltages();
            case 1: return TestSRAM();
            case 2: return TestEEPROM();
            case 3: return TestUSBHub();
            case 6: return ProgramBoard();
            case 7: return AssignSerialNumber();
            default: return E_FAIL;
        }
    });
}

// --- FPGA checks --------------------------------------------------------------------------------

HRESULT CQVZRWMBoard::CheckFpga(bool throughLoader) {
    auto write = [&](uint8_t address, uint8_t byte) {
        if (throughLoader) return m_EzUsb.I2CWrite(address, &byte, 1);
        return I2CWrite(address, &byte, 1);
    };
    auto read = [&](uint8_t address, uint8_t* byte) {
        if (throughLoader) return m_EzUsb.I2CRead(address, byte, 1);
        return I2CRead(address, byte, 1);
    };
    try {
        // 6 is the control byte SelectI2CMuxChannel forms for channel 2 (2 | 4). It is written
        // directly here because that helper knows just the 0xED route, not the loader's.
        write(0x71, 6);
        Pause(100);
        uint8_t saved = 0, back = 0;
        // Without the register's byte there is nothing to put back: the
        // check fails before 0xAA would overwrite it.
        if (read(0x62, &saved) != S_OK) return E_FAIL;
        write(0x62, 0xAA);
        read(0x62, &back);
        // `back` starts at 0, so a read that delivers nothing fails the comparison too. The saved
        // byte is put back before returning, whether or not the pattern matched.
        const HRESULT result = back == 0xAA ? S_OK : E_FAIL;
        write(0x62, saved);
        return result;
    } catch (const _com_error&) {
        return E_FAIL;
    }
}

HRESULT CQVZRWMBoard::AfterMainProgramRunning(bool reloaded) {
    // Without a reload the check is skipped and counts as success, so register 0x62 is left alone.
    if (!reloaded) return S_OK;
    const HRESULT hr = CheckFpga(false);
    FramedStatus(hr == S_OK ? "FPGA Test Passed" : "+++ FAILED FPGA Test");
    return hr;
}

HRESULT CQVZRWMBoard::UnprogrammedBoardExtra() {
    Status("Testing FPGA");
    // This path uses the I2C calls of m_EzUsb itself instead of the board's request 0xED.
    const HRESULT hr = CheckFpga(true);
    Status(hr == S_OK ? "....FPGA Test Passed" : "....+++ FAILED FPGA Test");
    return hr;
}

// --- voltages -----------------------------------------------------------------------------------

HRESULT CQVZRWMBoard::TestVoltages() {
    ReportTaggedText("Voltage Tests");
    FramedStatus("ZRW Motherboard Voltage Checks");
    ReadOut("Select I2C Mux Channel 2", 1);
    SelectI2CMuxChannel(0x71, 2, 10);
    StatusLine("LM80 - SYSTEM MONITOR Input Checks", "LM80 - SYSTEM MONITOR Input Checks", 1);
    ReadOut("Intialize the LM80", 1);
    InitLM80(0x28);
    // This replaces the 0x14 that InitLM80 left in register 0x05. Read back as 0x28, bits 2-3 and
    // bits 4-5 both hold 2, so each fan divisor is 1 << 2 = 4.
    const uint8_t divisorSet[2] = {0x05, 0x28};
    I2CWrite(0x28, divisorSet, 2);
    Pause(2000);
    uint8_t divisors = 0;
    I2CWriteRead(0x28, 0x05, &divisors);
    const double fan1 = double(1 << ((divisors & 0x0C) >> 2));
    const double fan2 = double(1 << ((divisors & 0x30) >> 4));
    // Volts per count at the converter: 255 counts are 2.56 V, so one count is about 0.01004 V.
    const double lsb = 2.56 / 255;
    double v33 = 3.3;
    HRESULT result = S_OK;
    // Whether the last register read came back: a reading the LM80 did not
    // give has no value and fails its check, whatever the limits (the +64 V
    // rail switched off is judged against 0 to 1 V, which a 0 would pass).
    bool read = false;
    auto counts = [&](uint8_t reg) {
        uint8_t c = 0;
        read = I2CWriteRead(0x28, reg, &c);
        return c;
    };
    auto countsLine = [&](uint8_t c) { ReadOut(Format("LM80 COUNTS: %#2x   VOLTS: %3.5f", c, c * lsb)); };
    auto check = [&](double measured, double expected, double lower, double upper) {
        // The results are ORed together, so one failure sticks through all later checks. The sum
        // can mix several codes and is good for comparing with S_OK, not for telling which check
        // failed.
        result |= CheckMeasuredValue(read ? measured : std::nan(""), expected, lower, upper, "NULL",
                                     "NULL", 1, 5, 5);
    };
    // q scales converter volts to rail volts, p is the tolerance as a fraction of the expected
    // voltage and t a further tolerance in volts. The negative rails have q = 1 because their
    // voltage is solved from a divider further down.
    struct MuxRail {
        const char* name;
        double q, expected, p, t;
    };
    const MuxRail rails[8] = {{"+6.0 VDC", 148.0 / 55, 6.0, 0.062, 0},  {"+64.0 VDC", 510.0 / 11, 64.0, 0.07, 0},
                              {"+12.0 VDC", 60.0 / 11, 12.0, 0.064, 0}, {"DVDD1", 15.0 / 11, 1.8, 0.06, 0.01},
                              {"+ 3.3 VDC", 15.0 / 11, 3.3, 0.06, 0.02}, {"AVDD1", 1, 1.8, 0.01, 0.01},
                              {"-6.0 VDC", 1, -6.0, 0.062, 0.02},       {"-64.0 VDC", 1, -64.0, 0.07, 0.02}};
    // A stop takes effect between rails, so the off and on rounds of a 64 V rail are not cut short
    // by it.
    for (uint8_t i = 0; i < 8 && !Aborting(); ++i) {
        const MuxRail& rail = rails[i];
        const double f = lsb * rail.q;
        // One count of the rail, f, is added to the tolerance. For +6.0 V, f is 0.027 and delta
        // 0.372 + 0.027 = 0.399, giving limits of 5.601 and 6.399; 222 counts read as 5.997 V and
        // pass.
        const double delta = rail.expected * rail.p + f + rail.t;
        double lower = rail.expected - delta, upper = rail.expected + delta;
        ReadOut(rail.name);
        SelectAnalogInput(i);
        Pause(1500);
        uint8_t c = counts(0x20);
        double measured = c * f;
        if (i == 0 || i == 2 || i == 3 || i == 5 || i == 4) {
            countsLine(c);
            check(measured, rail.expected, lower, upper);
            // The negative rails are computed from the measured 3.3 V supply, so this rail has to
            // come before inputs 6 and 7 and before the -15 V check.
            if (i == 4) v33 = measured;
        } else if (i == 1) {
            // Off, on, off, on, with a fresh reading after each switch. One count is about 0.465 V
            // here, so with the high voltage off 2 counts (0.93 V) are within the 1 V limit and 3
            // counts (1.40 V) are not.
            for (int r = 0; r < 4; ++r) {
                const bool on = r % 2 == 1;
                ReadOut(on ? "HV TURNED ON" : "HV TURNED OFF");
                SwitchHighVoltage(on);
                c = counts(0x20);
                countsLine(c);
                if (on)
                    check(c * f, rail.expected, lower, upper);
                else
                    check(c * f, 0, 0, 1.0);
            }
            SwitchHighVoltage(true);
        } else if (i == 6) {
            // The input sits on a divider between the 3.3 V supply and the negative rail, so more
            // counts mean a less negative rail. With 3.3 V and 162 counts the result is (2.705 -
            // 1.626) / -0.180 = -5.98 V. Since k - 1 is negative, r and d are negative as well,
            // which makes expected + d the lower limit.
            const double k = 10 / (10 + 2.2);
            const double r = f / (k - 1);
            const double d = rail.expected * rail.p + r - rail.t;
            measured = (v33 * k - c * f) / (k - 1);
            countsLine(c);
            check(measured, rail.expected, rail.expected + d, rail.expected - d);
        } else {
            const double k = 100 / (100 + 2.2);
            const double r = f / (k - 1);
            for (int j = 0; j < 4; ++j) {
                const bool on = j % 2 == 1;
                ReadOut(on ? "HV TURNED ON" : "HV TURNED OFF");
                SwitchHighVoltage(on);
                c = counts(0x20);
                countsLine(c);
                measured = (v33 * k - c * f) / (k - 1);
                if (on) {
                    const double d = -64 * rail.p + r - rail.t;
                    check(measured, -64, -64 + d, -64 - d);
                } else {
                    // With the rail at 0 V the divider gives about 3.23 V, more than the 2.56 V
                    // the converter can show, so it reads 255. That full-scale reading computes to
                    // about -31.1 V, which is the value expected here, give or take one count (r).
                    const double expected = (v33 * k - 255 * f) / (k - 1);
                    check(measured, expected, expected + r, expected - r);
                }
                if (j == 3) ReadOut(" ");
            }
            SwitchHighVoltage(true);
        }
    }
    struct Rail {
        const char* name;
        double q, expected;
    };
    const Rail inputs[6] = {{"+24.0 VDC", 111.0 / 11, 24.0}, {"+15.0 VDC", 86.0 / 11, 15.0},
                            {"+12.0 VDC", 61.0 / 11, 12.0},  {"+ 5.0 VDC", 23.0 / 11, 5.0},
                            {"+ 2.2 VDC", 1, 2.2},           {"-15.0 VDC", 1, -15.0}};
    for (int n = 1; n <= 6 && !Aborting(); ++n) {
        const Rail& rail = inputs[n - 1];
        const double f = lsb * rail.q;
        ReadOut(rail.name);
        // These six inputs have registers of their own, 0x21 to 0x26; the eight rails above share
        // 0x20 through the port's input selection.
        const uint8_t c = counts(uint8_t(0x20 + n));
        if (n == 6) {
            const double k = 10 / 12.2;
            const double r = f / (k - 1);
            const double d = 0.064 * rail.expected - r - 0.02;
            countsLine(c);
            check((v33 * k - c * f) / (k - 1), rail.expected, rail.expected + d, rail.expected - d);
        } else {
            const double d = 0.064 * rail.expected + f;
            countsLine(c);
            check(c * f, rail.expected, rail.expected - d, rail.expected + d);
        }
        Pause(500);
    }
    const struct {
        const char* name;
        uint8_t reg;
        double divisor;
    } fans[2] = {{"FAN1 TACH", 0x28, fan1}, {"FAN2 TACH", 0x29, fan2}};
    for (const auto& fan : fans) {
        ReadOut(fan.name);
        const uint8_t c = counts(fan.reg);
        // A higher count is a slower fan: with divisor 4, 141 counts give about 2394. A count of 0
        // becomes infinity, which misses the upper limit of 3000.
        const double speed = c ? 1350000.0 / c / fan.divisor : HUGE_VAL;
        check(speed, 2400, 1800, 3000);
        Pause(500);
    }
    if (result != S_OK) Pause(100);
    return result;
}

// --- hub test and serial number ------------------------------------------------------------------

HRESULT CQVZRWMBoard::TestUSBHub() {
    ReportTaggedText("Internal USB HUB Test");
    FramedStatus("Internal USB HUB Test");
    Status("Locating USB Storage Device");
    // The first removable volume, in device order, whose label is empty.
    std::filesystem::path mount;
    for (const qvdrives::RemovableVolume& volume : qvdrives::RemovableVolumes())
        if (qvdrives::Upper(volume.label).empty()) {
            mount = volume.mount;
            break;
        }
    std::error_code error;
    if (mount.empty() || !std::filesystem::is_directory(mount, error)) return E_FAIL;
    StatusLine("Found USB Storage Device", "Found USB Storage Device", 1);
    const std::filesystem::path file = std::filesystem::path(mount) / "wrap.bin";
    Status("Verifying Communication with the USB Storage Device");
    std::filesystem::remove(file, error);
    HRESULT result = S_OK;
    {
        // The file holds every 16-bit value once, high byte first, 131072 bytes in all; 0x1234 is
        // stored as 0x12, 0x34. The block ends before the read-back so that the stream is closed
        // by then.
        std::ofstream out(file, std::ios::binary);
        if (!out) return E_FAIL;
        for (uint32_t v = 0; v < 65536 && out; ++v) {
            out.put(char(v >> 8));
            out.put(char(v & 0xFF));
        }
        out.flush();
        const bool wrote = bool(out);
        StatusLine(wrote ? "Verification   - PASSED" : "Verification  +++ FAILED",
                   wrote ? "Verification   - PASSED" : "Verification  +++ FAILED", 1);
        if (!wrote) result = E_FAIL;
    }
    if (result == S_OK) {
        std::ifstream in(file, std::ios::binary);
        if (!in) result = E_FAIL;
        for (uint32_t v = 0; v < 65536 && result == S_OK; ++v) {
            const int high = in.get(), low = in.get();
            // The stream state is tested first, so a file that ends early fails before the -1 from
            // get() enters the comparison.
            if (!in || uint32_t((high << 8) | low) != v) result = E_FAIL;
        }
    }
    std::filesystem::remove(file, error);
    return result;
}

HRESULT CQVZRWMBoard::ReadSerialNumber(std::string* text) {
    uint8_t block[64] = {};
    uint32_t answered = 0;
    HRESULT hr = S_OK;
    try {
        // This is the block that qv_std_zrw_mb_get_config_data reads as well. The number is in
        // bytes 5 to 9, hence the ten bytes required below.
        hr = m_EzUsb.VendorRequestEx(1, 0xB0, 0, 0, block, sizeof block, &answered);
    } catch (const _com_error& error) {
        hr = error.Error();
    }
    // A reply that ends before the number's last byte holds no number.
    if (SUCCEEDED(hr) && answered < 10) {
        text->clear();
        return E_FAIL;
    }
    // This also runs after a failed request; the block was zeroed, so the text is then five NUL
    // characters if nothing arrived. The returned status tells whether it is a number.
    text->assign(reinterpret_cast<const char*>(block + 5), 5);
    return hr;
}

HRESULT CQVZRWMBoard::WriteSerialNumber(int64_t number) {
    std::string field;
    // A negative number, or one of more than five digits, is not written:
    // the failed assignment leaves the board's number as it was.
    if (!qvserial::RecordField(number, &field)) return S_OK;
    return ComErrorStatus([&]() -> HRESULT {
        return m_EzUsb.VendorRequest(0, 0xB1, 0, 0, reinterpret_cast<uint8_t*>(field.data()), 5);
    });
}

HRESULT CQVZRWMBoard::AssignSerialNumber() {
    ReportTaggedText("ZRW Motherboard Serial Number");
    FramedStatus("ZRW Motherboard Serial Number");
    std::string announced;
    const int64_t number = qvserial::NumberOf(*this, m_nSerialToken, &announced);
    const std::string field = qvserial::ExpectedField(number);
    ReadOut(Format("Writing Serial Number: %s", announced.c_str()));
    WriteSerialNumber(number);
    std::string back;
    ReadSerialNumber(&back);
    ReadOut(Format("Read Back Serial Number: %s", back.c_str()));
    // The comparison alone decides the result. The statuses of the write and the read are not
    // used, because a number that did not arrive shows up as a different text.
    const bool passed = back == field;
    ReadOut(passed ? "SN Update Passed" : "SN Update +++ FAILED");
    qvserial::Show(*this, m_nSerialToken, qvserial::Shown(back, passed));
    return passed ? S_OK : E_FAIL;
}
