// The 20 kHz DCS board on the pre-amp/20 kHz fixture: its defaults, its
// built-in test over the board's readouts, the external I2C test over the
// two extender boards' converters, and the range coarse DAC test.
//
// Every test opens with the 20 kHz power-on test (left powered), stops with
// E_ABORT when that found an over-current, and ends with the fixture off.

#include <algorithm>
#include <cstdio>
#include <functional>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"

namespace {

// The initial BIT and the board defaults load these tables. The integrator gain and converter
// tests load the positive ones instead, so what the integrator puts out depends on which test ran
// last.
std::string negativeIntegratorFolder() {
    return CQVNoctane::DownloadFolder() + "20 KHz Test Pattern Tables/Negative Integrator/";
}

// The scale is volts per converter count and the limits are volts. For example, 3331 counts on the
// +24 V row give 3331 * 0.0073555 = 24.50 V, inside 23.5 to 25.5. A row has no channel number of
// its own: its position in the table is the channel.
struct VoltageRow {
    const char* name;
    double scale, expected, lower, upper;
};
// Rows must stay in converter channel order, since readExtenderVoltage indexes the table with the
// channel. The negative scale on the -15 V row turns a positive count into a negative voltage:
// 2733 counts become about -15.07 V.
constexpr VoltageRow kTableA[8] = {
    {"+24 Vdc Voltage", 0.0073555, 24.5, 23.5, 25.5},
    {"+15 Vdc Voltage", 0.005513, 14.885, 14.68, 15.09},
    {"+3.3 Vdc Voltage", 0.001221, 3.305, 3.25, 3.36},
    {"+5 Vdc Voltage", 0.001528, 4.755, 4.65, 4.86},
    {"-15 Vdc Voltage", -0.005513, -15.065, -15.22, -14.91},
    {"Analog Ground", 0.00061035, 0.0, -0.01, 0.01},
    {"Digital Ground", 0.00061035, 0, 0, 0},
    {"Analog Ground", 0.00061035, 0, 0, 0},
};
// The order here also follows the converter channels. The two unused rows have a scale of 0, so
// whatever the converter returns there becomes 0 V.
constexpr VoltageRow kTableB[8] = {
    {"+15 Vdc Voltage", 0.005513, 14.915, 14.76, 15.07},
    {"+3.3 Vdc Voltage", 0.001221, 3.325, 3.22, 3.43},
    {"+5 Vdc Voltage", 0.001528, 4.725, 4.57, 4.88},
    {"Hot Side Temperature", 0.00061035, 1.4, 1.37, 1.43},
    {"Analog Ground", 0.00061035, 0.0, -0.01, 0.01},
    {"Digital Ground", 0.00061035, 0.0, -0.01, 0.01},
    {"Not Used", 0, 0, 0, 0},
    {"Not Used", 0, 0, 0, 0},
};

// The 20 kHz board's I2C latch (0x26): read, changed by `change`, written back.
void editBoardLatch(CQVNoctane& board, const std::function<void(uint8_t*)>& change) {
    // The mux route has to be selected first, because other helpers here leave a different branch
    // selected. Going through a read keeps the bits that the caller's change does not touch.
    board.SelectDefaultI2CMuxChannels();
    uint8_t bytes[2] = {0, 0};
    board.I2CReadTwoBytes(0x26, bytes);
    change(bytes);
    board.I2CWriteTwoBytes(0x26, bytes);
}

// The latch for the measurements: the AUX test signal (byte 0 bit 3) and
// bits 0 and 2 of byte 1 cleared.
void clearTestSignalLatch(CQVNoctane& board) {
    // After the defaults have written 0xFC and 0xF8, this leaves 0xF4 and 0xF8. A later
    // SetTwentyKHzBoardDefaults writes byte 0 as 0xFC and so sets bit 3 again, which is why the
    // tests clear the latch after the defaults and not before.
    editBoardLatch(board, [](uint8_t* b) {
        b[0] = static_cast<uint8_t>(b[0] & ~0x08);
        b[1] = static_cast<uint8_t>(b[1] & ~0x05);
    });
}

// The fixture's I2C port 0x21 (behind mux 0x71/0 and 0x74/1): read, changed
// by `change`, written back.
void editFixturePort(CQVNoctane& board, const std::function<void(uint8_t*)>& change) {
    // This leaves the muxes on the fixture's branch, so code that next talks to a converter or
    // latch elsewhere must select its own route again.
    board.SelectI2CMuxChannel(0x71, 0, 25);
    board.SelectI2CMuxChannel(0x74, 1, 25);
    uint8_t bytes[2] = {0, 0};
    board.I2CReadTwoBytes(0x21, bytes);
    change(bytes);
    board.I2CWriteTwoBytes(0x21, bytes);
}

// One channel of an extender board's test converter, scaled by its row:
// behind mux 0x71/0 and 0x74/3, mux 0x76 channel `route` reaches it.
bool readExtenderVoltage(CQVNoctane& board, int8_t route, uint16_t converter,
                         const VoltageRow* table, int32_t channel, double* volts, int32_t count,
                         bool trace, double waitMs) {
    // All three selections are made on every call, so a read does not depend on where the previous
    // one left the muxes.
    board.SelectI2CMuxChannel(0x71, 0, 25);
    board.SelectI2CMuxChannel(0x74, 3, 25);
    board.SelectI2CMuxChannel(0x76, route, 25);
    double counts = 0;
    // Masking with 7 keeps both the converter channel and the table index within the eight rows,
    // so channel 8 wraps to row 0. The voltage is stored whether or not the read succeeded, so
    // callers must look at the returned flag before relying on it.
    const bool ok = board.ReadADS7828(converter, channel & 7, &counts, count, trace, waitMs);
    *volts = counts * table[channel & 7].scale;
    return ok;
}

}  // namespace

// Holds the nominal value and limits in volts for readouts 100 to 107, closed by a row with code 0
// and an empty name. Tests take the row index from ReportChannelHeading and use it to fetch the
// limits. The table is static, so the returned pointer stays valid for the life of the program.
const CQVNoctane::ChannelRecord* CQVNoctane::TwentyKHzChannelTable() {
    static const ChannelRecord table[] = {
        {100, 1, -0.025, -0.05, 0.0, "RO_INTEGRATOR_IN_INV"},
        {101, 1, 0.025, 0.0, 0.05, "RO_INTEGRATOR_OUT"},
        {102, 1, 0.0, -0.075, 0.075, "RO_RANGE_COARSE"},
        {103, 1, 0.0, -0.05, 0.05, "RO_ADCIN"},
        {104, 1, 0.0, -0.025, 0.025, "RO_AGND"},
        {105, 1, 0.0, -0.025, 0.025, "RO_AMP_AUXIN"},
        {106, 1, 2.5, 2.4375, 2.5625, "RO_2_5VR"},
        {107, 1, 0.0, -0.025, 0.025, "R0_COND_AUXIN"},
        {0, 0, 0, 0, 0, ""},
    };
    return table;
}

bool CQVNoctane::ReadCCDVoltageChannelA(int32_t channel, double* volts, int32_t count, bool trace,
                                        double waitMs) {
    // Mux channel 2, converter 0x49 and kTableA belong together. Changing one alone would scale
    // one board's counts with the other board's factors.
    return readExtenderVoltage(*this, 2, 0x49, kTableA, channel, volts, count, trace, waitMs);
}

bool CQVNoctane::ReadCCDVoltageChannelB(int32_t channel, double* volts, int32_t count, bool trace,
                                        double waitMs) {
    // The clock extender's set is mux channel 3, converter 0x4A and kTableB. It has the same
    // contract as channel A: channel is masked to 0..7 and volts is written even when false is
    // returned.
    return readExtenderVoltage(*this, 3, 0x4A, kTableB, channel, volts, count, trace, waitMs);
}

// With report equal to 1 the steps are printed and a failed table load makes the result 1. With
// any other value the same hardware steps run silently and the result is 0, so a caller that needs
// to know about failures must pass 1.
int32_t CQVNoctane::SetTwentyKHzBoardDefaults(int32_t report) {
    const std::string title = "Set 20KHz Board Defaults";
    const bool lines = report == 1;
    auto line = [&](const char* text) {
        if (lines) ReportTestResult(title, text, 1, 0);
    };
    int32_t result = 0;
    line("Set 20KHz Board Defaults");
    line("Set the 20KHz Board DACs to 0");
    // Code 108 is the coarse range DAC, 109 the fine one and 111 the aux input test voltage, going
    // by how the tests below use them.
    for (uint16_t code : {108, 109, 111, 119}) SetReadoutValue(code, 0.0f);
    // A return of 0 means the load failed. The call stands before the test of lines so that the
    // tables are loaded in silent mode too. Going by the messages, converter 1 is the 1 MHz one
    // and converter 0 the 20 kHz one.
    if (PrepareTestPatternAcquisition(1, 64, 64, negativeIntegratorFolder()) == 0 && lines) {
        line("Setup For Acquisition 1 MHz Failed");
        result = 1;
    }
    if (PrepareTestPatternAcquisition(0, 64, 64, negativeIntegratorFolder()) == 0 && lines) {
        line("Setup For Acquisition 20 KHz Failed");
        result = 1;
    }
    line("Set The I2C Latch to the Default FDFCH");
    SelectDefaultI2CMuxChannels();
    // Both bytes are written outright, not read and changed, so the latch ends in a known state
    // whatever it held before.
    const uint8_t latch[2] = {0xFC, 0xF9};
    I2CWriteTwoBytes(0x26, latch);
    line("Set the Aux In Gain to 1");
    SetReadoutCode112(0);
    line("Load the Default Test Table (This will set the Negative Integrate Switch on)");
    line("Make DC_GAIN_EN Active");
    SelectDefaultI2CMuxChannels();
    // Compared with the earlier write only bit 0 of byte 1 changes, from 0xF9 to 0xF8, so that bit
    // being low is the state the report line calls active.
    const uint8_t active[2] = {0xFC, 0xF8};
    I2CWriteTwoBytes(0x26, active);
    return lines ? result : 0;
}

// Sets the defaults, brings the aux test signal to zero, then compares readouts 100 to 107 with
// their table rows. Results are collected by OR into status, so one bad step does not stop the
// rest from being measured and a later pass cannot erase an earlier failure.
HRESULT CQVNoctane::TestTwentyKHzInitialBIT() {
    const std::string title = "20KHz Initial Bit Test";
    const HRESULT power = StartTwentyKHzTest(title);
    if (power == E_ABORT) return E_ABORT;
    HRESULT status = S_OK;
    // Records whether a failure line was already printed, which changes the last argument of the
    // next report line from 1 to 0.
    bool failureLine = false;
    if (const int32_t defaults = SetTwentyKHzBoardDefaults(1); defaults != 0) {
        status |= defaults;
        ReportTestResult(title, "Set Board Defaults Failure", 1, 1);
        failureLine = true;
    }
    auto setUp = [&] {
        // A failed load adds 1 to status. That makes it differ from S_OK but leaves the sign bit
        // clear, so FAILED() would not see it while a comparison with S_OK does.
        for (int32_t adc : {1, 0})
            if (PrepareTestPatternAcquisition(adc, 64, 64, negativeIntegratorFolder()) == 0) status |= 1;
    };
    setUp();
    ReportTestResult(title, "Set the AUX_TEST_SIG to 0.000 +/-0.005", 1, failureLine ? 0 : 1);
    double aux = 0;
    if (!TweakFixtureAuxDac(0.0, 0.005, &aux)) status |= 1;
    SetReadoutCode112(0);
    setUp();
    // This has to follow the defaults, which left bit 3 of byte 0 set. With the aux test signal
    // still on, the aux readouts would not be measured in the state their near-zero limits are
    // meant for.
    clearTestSignalLatch(*this);
    SetReadoutCode112(0);
    ReportTestResult(title,
                     "Read B.I.T. Test for the values in Table XV and provide Pass Fail Indications",
                     1, 0);
    const ChannelRecord* table = TwentyKHzChannelTable();
    for (uint16_t code = 100; code <= 107; ++code) {
        // The heading call also finds the table row for the code, and the limits below are taken
        // from that row, so the order of the table need not match the code numbers.
        const int32_t row = ReportChannelHeading(table, code, 0, 0);
        double value = 0;
        ReadReadoutAboveGround(code, &value, 10);
        status |= ReportMeasurement(value, table[row].expected, table[row].lower, table[row].upper,
                                    "NULL", "NULL", 1, 5, 5);
        Wait(500);
    }
    SetFixturePower(0);
    return status | power;
}

// Reads the supply, ground and temperature rows of both extender converters and judges each
// against its own limits. A converter that does not answer is reported and fails the test, but the
// remaining channels are still read.
HRESULT CQVNoctane::TestTwentyKHzExternalI2C() {
    const std::string title = "20KHz External I2C Test";
    const HRESULT power = StartTwentyKHzTest(title);
    if (power == E_ABORT) return E_ABORT;
    HRESULT status = S_OK;
    auto readRow = [&](const VoltageRow& row, int32_t channel, bool tableA) {
        ReportTestResult(title, row.name, 0, 0);
        double volts = 0;
        const bool good = tableA ? ReadCCDVoltageChannelA(channel, &volts, 50, true, 5)
                                 : ReadCCDVoltageChannelB(channel, &volts, 50, true, 5);
        if (!good) {
            char text[128];
            std::snprintf(text, sizeof text, "7828 Read Failure on Channel %i  %s", int(channel),
                          row.name);
            ReportTestResult(title, text, 0, 0);
            // This assignment sets the failure outright, and the measurement below can only add
            // bits to it, so a failed read stays failed even if the voltage passed on happens to
            // lie within limits.
            status = E_FAIL;
        }
        status |= ReportMeasurement(volts, row.expected, row.lower, row.upper, "NULL", "NULL", 1, 5,
                                    3);
    };
    ReportTestResult(title, "Read the test A/D on the Preamp Extender", 1, 1);
    // Channel 0, the +24 V row, and rows 6 and 7 are left out of this test. The last two have
    // limits of exactly 0, which even one count of noise (about 0.0006 V) would miss.
    for (int32_t channel = 1; channel <= 5; ++channel) readRow(kTableA[channel], channel, true);
    ReportTestResult(title, "Read the test A/D on the Clock Extender", 1, 0);
    for (int32_t channel = 0; channel <= 5; ++channel) readRow(kTableB[channel], channel, false);
    SetFixturePower(0);
    return status | power;
}

// Unlike the other tests this one neither powers the fixture up nor switches it off.
// TestTwentyKHzIntegratorGain calls it with the fixture already on and takes care of power-down
// when it fails.
HRESULT CQVNoctane::TestTwentyKHzRangeCoarseDac() {
    const std::string heading = "20KHz Range Coarse DAC Read Test Read B.I.T.";
    ReportTestResult(heading, "20KHz Range Coarse DAC Test Read B.I.T.", 1, 1);
    SetReadoutValue(108, 0.0f);
    double base = 0;
    ReadReadoutAboveGround(102, &base, 10);
    ReportTestResult(heading, "Calculating the offset for 20KHz RANGE_COARSE DAC", 1, 0);
    float dac = 0.0f;
    double reading = 0;
    // Raises the DAC by 0.01 V at a time until the readout stands more than 9 mV above its level
    // at zero. With a base of 0.002, a reading of 0.012 at DAC 0.02 ends the ramp and gives an
    // offset of 0.008. The cap keeps the DAC below 0.1 V, so a readout stuck near 0 yields an
    // offset well outside the 0.0375 limit.
    for (;;) {
        SetReadoutValue(108, dac);
        ReadReadoutAboveGround(102, &reading, 50);
        if (reading > base + 0.009) break;
        const float next = dac + 0.01f;
        if (next >= 0.1f) break;
        dac = next;
    }
    const double offset = dac - reading;
    HRESULT status = ReportMeasurement(offset, 0.0, -0.0375, 0.0375, "Calculated an Offset of ",
                                       "Offset", 1, 5, 5);
    ReportTestResult(heading, "Set the 20KHz RANGE_COARSE DAC to MAX", 1, 0);
    SetReadoutValue(108, 2.5f);
    ReadReadoutAboveGround(102, &reading, 50);
    // The offset is added before the ratio is taken, so gain corrects slope alone. A full-scale
    // reading of 2.45 with offset 0.01 gives 2.5 / 2.46 = 1.0163. At 1.25 V a reading of 1.22 then
    // corrects to 1.23 * 1.0163 = 1.25.
    const double gain = 2.5 / (reading + offset);
    status |= ReportMeasurement(gain, 1.0, 0.97, 1.03, "Calculated an Gain Adjust of ",
                                "Gain Adjust", 1, 5, 5);
    // Checks the corrected readout at quarter steps to within 20 mV. The 2.5 point is the one the
    // gain was derived from, so it mostly shows that the reading repeats, while the lower three
    // show linearity.
    for (double value : {0.625, 1.25, 1.875, 2.5}) {
        SetReadoutValue(108, static_cast<float>(value));
        ReadReadoutAboveGround(102, &reading, 50);
        const double corrected = (reading + offset) * gain;
        ReportChannelHeading(TwentyKHzChannelTable(), 102, 0, 0);
        status |= ReportMeasurement(corrected, value, value - 0.02, value + 0.02, "NULL", "NULL", 1,
                                    5, 5);
    }
    return status;
}

// --- fan control and RTD ---------------------------------------------------------------

bool CQVNoctane::ReadExternalByte8026(uint8_t* value) {
    uint8_t byte = 0;
    uint32_t transferred = 0;
    // A COM error thrown by the request is turned into a transfer count of 0, so callers get false
    // instead of an exception. The output byte is stored in either case and means something only
    // when true is returned.
    try {
        transferred = VendorRequest(m_pPort.get(), 1, 0xA3, 0x8026, 0, &byte, 1);
    } catch (const _com_error&) {
        transferred = 0;
    }
    *value = byte;
    return transferred == 1;
}

namespace {

// Nominal value and limits in volts, as measured after readFan has applied its scale.
struct FanLimits {
    double expected, lower, upper;
};

// One fan output read on the fixture's converter 0x48, scaled.
double readFan(CQVNoctane& c, const std::string& title, bool positive) {
    c.ReportTestResult(title, positive ? "20 KHz Board Fan Test (+)" : "20 KHz Board Fan Test (-)",
                       0, 0);
    // Selects the fixture branch on each call, so the reading does not depend on what the
    // preceding DAC or readout writes did to the muxes.
    c.SelectI2CMuxChannel(0x71, 0, 25);
    c.SelectI2CMuxChannel(0x74, 1, 25);
    double counts = 0;
    c.ReadADS7828(0x48, positive ? 6 : 7, &counts, 50, true, 5);
    // The two outputs have different volts per count. On the plus side 3494 counts are about 10.70
    // V, and on the minus side 55 counts are about 0.0336 V.
    return counts * (positive ? 0.003062 : 0.00061035);
}

}  // namespace

// Works in two parts: first the two enable bits are tried in three combinations with the speed DAC
// at 0, then both bits are held on while the DAC is stepped through its range. Both parts judge
// the voltages returned by readFan.
HRESULT CQVNoctane::TestTwentyKHzFanControl() {
    const std::string title = "20KHZ Board Fan Control Test";
    const HRESULT power = StartTwentyKHzTest(title);
    if (power == E_ABORT) return E_ABORT;
    HRESULT status = S_OK;
    ReportTestResult(title, "Set the Fan Speed DAC to Minimum", 1, 1);
    SetFanSpeedDac(0);
    ReportTestResult(title, "Testing Contol Bits", 1, 0);
    ReportTestResult(title, "Set Contol Bits and Verify FAN_+TEST and FAN_-TEST", 1, 0);
    SetReadoutValue(118, 0.0f);
    SetReadoutValue(117, 0.0f);
    struct Row {
        unsigned control, dcdc;
        FanLimits plus, minus;
    };
    // With the DAC at 0 the plus output should be full when both bits are on, about 4.4 V with the
    // converter bit off, and nearly 0 with the control bit off. The plus limits of the first two
    // rows are 5 % either side of nominal, for example 10.7 +/- 0.535.
    constexpr Row rows[3] = {
        {1, 1, {10.7, 10.165, 11.235}, {0.0335, 0.0245, 0.0425}},
        {1, 0, {4.4, 4.18, 4.62}, {0.0096, 0.0064, 0.0128}},
        {0, 1, {0.01, 0.005, 0.012}, {0.0, 0.0, 0.005}},
    };
    for (const Row& row : rows) {
        char line[96];
        std::snprintf(line, sizeof line, "FAN_CONTROL_EN: %u  FAN_DCDC_ENABLE_ID: %u", row.control,
                      row.dcdc);
        ReportTestResult(title, line, 1, 0);
        // Code 117 carries the converter enable and 118 the control enable. The one-second waits
        // let the output settle, as a reading taken while it still moves from the previous row's
        // level could miss the narrow limits.
        SetReadoutValue(117, float(row.dcdc));
        Wait(1000);
        SetReadoutValue(118, float(row.control));
        Wait(1000);
        SetReadoutValue(117, float(row.dcdc));
        const double plus = readFan(*this, title, true);
        status |= ReportMeasurement(plus, row.plus.expected, row.plus.lower, row.plus.upper, "NULL",
                                    "NULL", 1, 5, 5);
        const double minus = readFan(*this, title, false);
        status |= ReportMeasurement(minus, row.minus.expected, row.minus.lower, row.minus.upper,
                                    "NULL", "NULL", 1, 5, 5);
    }
    ReportTestResult(title, "Testing FAN DAC", 1, 0);
    // The table above ended with the control bit off, so both bits must be switched on again or
    // the DAC steps would be measured with the fan output disabled.
    SetReadoutValue(118, 1.0f);
    SetReadoutValue(117, 1.0f);
    ReportTestResult(title, "FAN_CONTROL_EN: 1  FAN_DCDC_ENABLE_ID: 1", 1, 0);
    // The plus output falls by 1.55 V per step as the DAC value rises, from 10.7 V at 0 to 4.5 V
    // at 255, with limits of 5 % around each value.
    constexpr FanLimits steps[5] = {{10.7, 10.165, 11.235},
                                    {9.15, 8.6925, 9.6075},
                                    {7.6, 7.22, 7.98},
                                    {6.05, 5.7475, 6.3525},
                                    {4.5, 4.275, 4.725}};
    for (int32_t i = 0; i < 5; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Set the Fan Speed DAC to %#4x", unsigned(i * 63));
        ReportTestResult(title, line, 1, 0);
        // The cast drops the fraction, so the DAC receives 0, 63, 127, 191 and 255. A step of
        // 63.75 is a quarter of 255, which makes the last point land exactly on it.
        SetFanSpeedDac(static_cast<int32_t>(i * 63.75));
        Wait(2000);
        const double plus = readFan(*this, title, true);
        status |= ReportMeasurement(plus, steps[i].expected, steps[i].lower, steps[i].upper, "NULL",
                                    "NULL", 1, 5, 5);
        const double minus = readFan(*this, title, false);
        // The minus output has limits for DAC value 0, the same as for both bits on in the first
        // part. At the other four steps its voltage is printed for information and has no effect
        // on status.
        if (i == 0) {
            status |= ReportMeasurement(minus, 0.0335, 0.0245, 0.0425, "NULL", "NULL", 1, 5, 5);
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "Counts Convert to a Voltage of %9.5f", minus);
            ReportTestResult(title, text, 1, 0);
        }
    }
    // Puts the DAC and both enable bits back to 0 before the power goes off, so the fan outputs
    // are not left enabled.
    SetFanSpeedDac(0);
    SetReadoutValue(118, 0.0f);
    SetReadoutValue(117, 0.0f);
    SetFixturePower(0);
    return status | power;
}

// Simulates three sensor states through the fixture's switches and checks two things for each: the
// temperature fault bit read over USB and the hot side voltage read through the extender
// converter.
HRESULT CQVNoctane::TestTwentyKHzRTD() {
    const std::string title = "20KHZ Board RTD Test";
    const HRESULT power = StartTwentyKHzTest(title);
    if (power == E_ABORT) return E_ABORT;
    HRESULT status = S_OK;
    // The switch numbers feed the report line only, since the port bits are worked out from the
    // step index. fault is the expected state of the fault bit, and the other values are volts.
    struct Step {
        unsigned sw1, sw2;
        uint8_t fault;
        double expected, lower, upper;
    };
    constexpr Step steps[3] = {{1, 0, 1, 1.1, 1.075, 1.125},
                               {0, 1, 0, 0.9, 0.875, 0.925},
                               {1, 1, 0, 1.4, 1.375, 1.425}};
    for (int32_t i = 0; i < 3; ++i) {
        const Step& s = steps[i];
        char line[64];
        std::snprintf(line, sizeof line, "RTD Test SW1: %u   RTD Test SW2: %u", s.sw1, s.sw2);
        ReportTestResult(title, line, 0, i == 0 ? 1 : 0);
        editFixturePort(*this, [i](uint8_t* b) {
            // Bits 1 and 2 of byte 1 drive the switches and the other bits are kept. Step 0 writes
            // 2 and step 2 writes 6, while step 1 is a special case in which the next line clears
            // both bits again.
            b[1] = static_cast<uint8_t>((b[1] & ~0x06) | (2 * i + 2));
            if (i == 1) b[1] = static_cast<uint8_t>(b[1] & ~0x06);
        });
        Wait(100);
        uint8_t fault = 0;
        if (ReadExternalByte8026(&fault)) {
            // Only bit 0 of the byte is the fault flag. Expected value and both limits are the
            // same number, so the bit has to match exactly.
            fault &= 1;
            status |= ReportMeasurement(fault, s.fault, s.fault, s.fault,
                                        "HS_TEMP_FAULT  Fault Bit State: ", "State", 1, 0, 0);
        } else {
            // No byte came: the fault bit is unknown, the step fails.
            ReportTestResult(title, "**** HS_TEMP_FAULT Read Failure  ! ! ! ", 1, 0);
            status = E_FAIL;
        }
        // The port edit above left mux 0x74 on channel 1, so the converter's route must be
        // selected again before the voltage is read.
        SelectI2CMuxChannel(0x71, 0, 25);
        SelectI2CMuxChannel(0x74, 0, 25);
        SelectI2CMuxChannel(0x76, 3, 25);
        ReportTestResult(title, "Hot Side Temperature", 0, 0);
        double counts = 0;
        ReadADS7828(0x4A, 3, &counts, 5, true, 100);
        // The scale is the one the hot side row of kTableB uses: 1802 counts give about 1.10 V,
        // the nominal value of the first step.
        status |= ReportMeasurement(counts * 0.00061035, s.expected, s.lower, s.upper, "NULL",
                                    "NULL", 1, 5, 3);
    }
    SetFixturePower(0);
    return status | power;
}

// --- integrator and DC gain -----------------------------------------------------------

namespace {

std::string positiveIntegratorFolder() {
    return CQVNoctane::DownloadFolder() + "20 KHz Test Pattern Tables/Positive Integrator/";
}

// The pattern must hold one floating-point conversion, and a %s after it exactly when a tail is
// passed, because the compiler cannot check a pattern handed in at run time. Text beyond 127
// characters is cut off.
std::string formatted(const char* pattern, double value, const char* tail = nullptr) {
    char buffer[128];
    if (tail)
        std::snprintf(buffer, sizeof buffer, pattern, value, tail);
    else
        std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

// Runs in stages that build on each other: coarse DAC check, a 2 V signal, the operator's POT1
// trim, ADC input adjustment, gain measurement, and a sweep judged with those gains. An early
// failure ends the test, because later stages would only measure the effects of the earlier fault.
HRESULT CQVNoctane::TestTwentyKHzIntegratorGain() {
    const std::string title = "Integrator DCGainTests";
    const HRESULT power = StartTwentyKHzTest(title);
    if (power == E_ABORT) return E_ABORT;
    // The early exits below leave through this helper, so the fixture is switched off on those
    // paths too.
    auto stop = [this](HRESULT status) {
        SetFixturePower(0);
        return status;
    };
    HRESULT status = TestTwentyKHzRangeCoarseDac();
    // FAILED() looks at the sign bit alone, so a status of 1, as a failed table load gives, does
    // not stop the test here. The stricter comparison with S_OK comes after the ADC input
    // adjustment.
    if (FAILED(status)) return stop(status);
    ReportTestResult(title, title, 1, 1);
    status |= SetTwentyKHzBoardDefaults(1);
    clearTestSignalLatch(*this);
    SetReadoutCode112(0);
    SetTwentyKHzDac2(0, 200);
    SetReadoutValue(108, 0.0f);
    SetReadoutValue(109, 0.0f);
    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 0, 25);
    ReportTestResult(title, "Adjusting Test Fixture 20K Test Signal 20KHZ_TEST_SIG", 0, 0);
    double t = 0;
    AdjustTwentyKHzTestSignal(2.0, 0.005, &t, true, 20);
    double in = 0, out = 0;
    ReadReadoutAboveGround(100, &in, 10);
    // The input stage inverts, and the limits follow the signal value in t, not the requested 2.0
    // V. With t = 2.003 the reading must lie between -2.053 and -1.953.
    status |= ReportMeasurement(in, -t, -t - 0.05, -t + 0.05,
                                "RO_INTEGRATOR_IN_INV   Read a Voltage of ", "NULL", 1, 5, 5);
    if (FAILED(status)) return stop(status);

    // POT1: the operator trims while the readouts are shown live.
    const std::string instruction = "Adjust POT1 Until the Integrator Readouts are Within 0.005Vdc";
    // The verdict must be cleared before the dialog is shown, because the loop below ends on any
    // verdict other than none and would take an answer left from an earlier prompt.
    m_OperatorDlg.SetVerdict(kQVVerdictNone);
    m_OperatorDlg.EnableButtons(true);
    m_OperatorDlg.SetBoardDescription(u"Noctane Fixture 20KHz DCS AUXIN");
    m_OperatorDlg.SetTestDescription(u"POT1 Adjustment");
    m_OperatorDlg.SetInstruction(kestrola::os::cp1252ToUtf16(instruction));
    m_OperatorDlg.EnableRedo(false);
    // The trim ends only on an answer: the close box gives one (not Passed).
    const CQVCloseBoxAnswers closeBox(m_OperatorDlg);
    // The dialog has to be modeless, since this thread goes on reading the integrator and
    // refreshing the text while the operator turns the pot.
    m_OperatorDlg.ShowModeless();
    ReportTestResult("POT1 Adjustment", instruction, 1, 0);
    int32_t verdict = kQVVerdictNone;
    for (;;) {
        verdict = m_OperatorDlg.GetVerdict();
        bool abort = false;
        // The abort flag is looked at after the verdict and overrides it, so an abort wins even
        // when Passed was pressed in the same pass.
        GetAbortFlags(&abort, nullptr);
        // An abort ends the wait as Failed, so does a dialog closed without
        // an answer.
        if (abort) verdict = kQVVerdictFailed;
        if (verdict != kQVVerdictNone) break;
        ReadReadoutAboveGround(101, &out, 10);
        ReadReadoutAboveGround(100, &in, 10);
        // At this stage the two readouts should be equal with opposite signs, so their sum is the
        // trim error: -2.003 and 2.001 give -0.002, which shows PASS. The word is only a hint to
        // the operator, whose answer decides the result.
        const double sum = out + in;
        const std::string lines =
            instruction + "\n" + formatted("RO_INTEGRATOR_INPUT_INV_OUT: %0.5f", in) + "\n" +
            formatted("RO_INTEGRATOR_OUT: %0.5f", out) + "\n" +
            formatted("SIGNAL DIFFERENCE:  %0.5f   %s", sum,
                      -0.005 < sum && sum < 0.005 ? " -  PASS" : "");
        m_OperatorDlg.SetInstruction(kestrola::os::cp1252ToUtf16(lines));
        m_OperatorDlg.BringToTop();
    }
    if (verdict != kQVVerdictPassed) status = E_FAIL;
    ReportTestResult("POT1 Adjustment", verdict == kQVVerdictPassed ? "Passed" : "Failed", 1, 0);
    if (FAILED(status)) return stop(status);

    // From here on the positive tables are in use, under which the output is expected to have the
    // same sign as the inverted input. That is why the gain below should be +1, whereas the trim
    // aimed at a sum of 0.
    for (int32_t adc : {1, 0})
        if (PrepareTestPatternAcquisition(adc, 64, 64, positiveIntegratorFolder()) == 0) status |= 1;
    clearTestSignalLatch(*this);
    SetReadoutCode112(0);
    SetTwentyKHzDac2(0, 200);
    SetReadoutValue(108, 2.5f);
    SetReadoutValue(109, 2.5f);
    SetAuxDac(2048, 200);
    SetTwentyKHzDac1(0, 200);
    double adc = 0;
    AdjustAdcInput(-2.425, 0.001, &adc, true);
    // The adjusted value is checked again here against a window of 1.5 mV either side of -2.425,
    // slightly wider than the 1 mV tolerance asked of the adjustment.
    if (!IsWithinRange(-2.4265, -2.4235, adc)) status |= 1;
    // Any nonzero status ends the test here, including a 1 left by the board defaults or a table
    // load, so the gains are not worked out on a setup with a known fault.
    if (status != S_OK) {
        ReportTestResult(title, "Failed Tweak +++FAILED", 1, 0);
        return stop(status);
    }

    const std::string dashes(62, '-');
    ReportTestResult(dashes, dashes, 0, 1);
    ReportTestResult("Gain Calculations", "Gain Calculations", 1, 0);
    AdjustTwentyKHzTestSignal(5.5, 0.005, &t, true, 20);
    ReadTwentyKHzTestSignal(&t, 20, false, 25);
    ReadReadoutAboveGround(100, &in, 50);
    ReadReadoutAboveGround(101, &out, 50);
    // Each gain is taken against the stage before it. With t = 5.5, in = -5.445 and out = -5.49945
    // the gains are -0.99 and 1.01, both within 5 % of nominal.
    const double gainIn = in / t, gainOut = out / in;
    auto line = [this](const std::string& text, int32_t after) { ReportTestResult(text, text, after, 0); };
    line(formatted("RO_INTEGRATOR_IN_INV: %0.5f ", in), 0);
    line(formatted("RO_INTEGRATOR_OUT: %0.5f ", out), 1);
    line(formatted("RO_INTEGRATOR_IN_INV Gain: %0.5f ", gainIn), 0);
    line(formatted("INTEGRATOR_OUT Gain: %0.5f ", gainOut), 1);
    status |= ReportMeasurement(gainIn, -1.0, -1.05, -0.95, "Measured Gain: ", "Gain", 1, 5, 5);
    status |= ReportMeasurement(gainOut, 1.0, 0.95, 1.05, "Measured Gain: ", "Gain", 0, 5, 5);
    line(dashes, 1);

    double rc = 0;
    // The coarse range level is read once, with its DAC still at 2.5 V, and is used in every ADC
    // expectation of the sweep. Changing code 108 inside the loop would make it stale.
    ReadReadoutAboveGround(102, &rc, 50);
    Wait(5000);
    ReportTestResult(title, "Move the Fixture Test Signal From 0.5 V to 10 V, and", 0, 0);
    ReportTestResult(title, "Verify Signals", 1, 0);
    // Ten points, 0.5, 1.5 and so on up to 9.5 V. Halves are exact in binary, so the count does
    // not depend on rounding.
    for (double v = 0.5; v <= 10.0; v += 1.0) {
        ReportTestResult(title, "Adjusting Test Fixture 20K Test Signal 20KHZ_TEST_SIG", 0, 0);
        AdjustTwentyKHzTestSignal(v, 0.005, &t, true, 20);
        ReadTwentyKHzTestSignal(&t, 20, false, 25);
        ReadReadoutAboveGround(100, &in, 50);
        ReadReadoutAboveGround(101, &out, 50);
        // Each expectation comes from the measured value of the stage before, so an error in one
        // stage is not charged again to the next.
        const double expIn = gainIn * t, expOut = gainOut * in;
        // The tolerance is 1 % of the expected value with a floor of 60 mV. The minus sign is
        // there because the expected voltages are negative: -9.5 gives 0.095, while -5 would give
        // 0.05 and is raised to 0.06.
        auto band = [](double expected) { return std::max(0.06, -0.01 * expected); };
        const double tolIn = band(expIn), tolOut = band(expOut);
        status |= ReportMeasurement(in, expIn, expIn - tolIn, expIn + tolIn,
                                    "RO_INTEGRATOR_IN_INV   Read a Voltage of ", "NULL", 0, 5, 5);
        status |= ReportMeasurement(out, expOut, expOut - tolOut, expOut + tolOut,
                                    "RO_INTEGRATOR_OUT   Read a Voltage of ", "NULL", 0, 5, 5);
        double a = 0;
        ReadReadoutAboveGround(103, &a, 50);
        // The ADC input is half the integrator output, inverted and shifted down by the coarse
        // range level. With rc = 2.5, an output of -5 V is expected at 0 V and one of -9.5 V at
        // 2.25 V.
        const double expAdc = -out / 2 - rc;
        double lower = 0, upper = 0;
        qvboardtests::WalkBand(expAdc, 0.5, &lower, &upper);
        status |= ReportMeasurement(a, expAdc, lower, upper, "RO_ADCIN   Read a Voltage of ", "NULL",
                                    1, 5, 5);
    }
    // The test-signal DAC back to 0, through its own route (without it the
    // write would reach nothing on the branch left selected).
    SetTwentyKHzDac1(0, 0);
    SetFixturePower(0);
    return status | power;
}

// --- auxiliary input ------------------------------------------------------------------

HRESULT CQVNoctane::TestTwentyKHzAuxInput() {
    const std::string title = "20KHZ Board Auxilliary Input Test";
    const HRESULT power = StartTwentyKHzTest(title);
    if (power == E_ABORT) return E_ABORT;
    HRESULT status = S_OK;
    const ChannelRecord* table = TwentyKHzChannelTable();
    auto read = [this](uint16_t code) {
        double v = 0;
        ReadReadoutAboveGround(code, &v, 50);
        return v;
    };
    auto latch = [this](const std::function<void(uint8_t*)>& change) { editBoardLatch(*this, change); };
    // Bit 4 of byte 1 on the fixture port selects current mode when set and voltage mode when
    // clear. The 100 ms wait lets the input settle after the switch. The call also leaves the
    // muxes on the fixture branch.
    auto fixtureMode = [this](bool current) {
        editFixturePort(*this, [current](uint8_t* b) {
            b[1] = current ? uint8_t(b[1] | 0x10) : uint8_t(b[1] & ~0x10);
        });
        Wait(100);
    };
    ReportTestResult(title, "Set the Digital Pots to Midway at 64", 1, 1);
    SetReadoutValue(113, 64.0f);
    SetReadoutValue(114, 64.0f);
    SetReadoutValue(111, 0.0f);
    SetReadoutValue(115, 1.0f);
    // Close to clearTestSignalLatch, but bit 0 of byte 1 keeps whatever state it had, so the
    // shared helper cannot stand in for it.
    latch([](uint8_t* b) {
        b[0] = static_cast<uint8_t>(b[0] & ~0x08);
        b[1] = static_cast<uint8_t>(b[1] & ~0x04);
    });
    SetReadoutCode112(0);
    ReportTestResult(title, "Select Test Fixture/20KHz Board Aux Input Voltage Test Mode", 0, 0);
    fixtureMode(false);

    ReportTestResult(title, "Null the RO_COND_AUXIN Using the Fixture AUX_TEST_SIG", 1, 0);
    if (AdjustAuxInput107(0.0, 0.0006)) {
        ReportChannelHeading(table, 107, 0, 0);
        status |= ReportMeasurement(read(107), 0.0, -0.001, 0.001, "NULL", "NULL", 0, 5, 5);
        ReportChannelHeading(table, 105, 0, 0);
        status |= ReportMeasurement(read(105), 0.0, -0.01, 0.01, "NULL", "NULL", 1, 5, 5);
    } else {
        // The two null readings are skipped, as they would be meaningless without a null. The test
        // goes on, and since later results are only ORed in, it ends as failed.
        status = E_FAIL;
    }

    ReportTestResult(title, "Set Up for Digital Pot, POT1, Test", 1, 0);
    ReportTestResult(title, "Set POT1 to Min and then Read R0_COND_AUXIN", 1, 0);
    SetReadoutValue(113, 0.0f);
    const double minimum = read(107);
    ReportChannelHeading(table, 107, 0, 0);
    status |= ReportMeasurement(minimum, -0.05, -0.055, -0.045, "NULL", "NULL", 1, 5, 5);
    ReportTestResult(title, "Set POT1 to Max and then Read R0_COND_AUXIN", 1, 0);
    SetReadoutValue(113, 127.0f);
    const double maximum = read(107);
    status |= ReportMeasurement(maximum, 0.05, 0.045, 0.055, "NULL", "NULL", 1, 5, 5);
    ReportTestResult(title, "Adjust POT1 From Minimum to Maximum and Verify Read Outs", 0, 0);
    // The expected line is drawn through the board's own measured end points. With -0.05 and 0.05
    // the step is 0.0125, so i = 4 sets the pot to 63.5 and expects 0 V. The last setting is
    // 111.125, as the maximum of 127 has already been measured.
    const double voltageStep = (maximum - minimum) / 8;
    for (int32_t i = 0; i < 8; ++i) {
        SetReadoutValue(113, static_cast<float>(i * 15.875));
        Wait(200);
        const double expected = minimum + i * voltageStep;
        status |= ReportMeasurement(read(107), expected, expected - 0.005, expected + 0.005,
                                    "R0_COND_AUXIN: ", "NULL", 0, 5, 5);
        status |= ReportMeasurement(read(105), expected, expected - 0.005, expected + 0.005,
                                    "RO_AMP_AUXIN: ", "NULL", 1, 5, 5);
    }
    ReportTestResult(title, "Return POT1 to Mid-Range", 0, 0);
    SetReadoutValue(113, 64.0f);
    Wait(200);
    ReportChannelHeading(table, 107, 0, 0);
    // The input was nulled with the pot at 64, so returning to 64 must bring the readout back to 0
    // within 1 mV. This shows that the pot setting repeats.
    status |= ReportMeasurement(read(107), 0.0, -0.001, 0.001, "NULL", "NULL", 1, 5, 5);

    // Shared by the voltage and current passes. The input target shrinks as the gain grows, so
    // that the amplified voltage stays in a readable range: 0.5 V at gain 10 and 0.05 V at gain
    // 100 both come to 5 V.
    auto pgaBlock = [&] {
        constexpr double kTargets[4] = {1.0, 0.5, 0.05, 0.011};
        constexpr int32_t kGains[4] = {1, 10, 100, 1000};
        for (int32_t i = 0; i < 4; ++i) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "Set the Auxiliary PGA Gain to 1 and Tweak RO_COND_AUXIN to %0.4f using "
                          "T.F. AUX_TEST_SIG",
                          kTargets[i]);
            ReportTestResult(title, line, 1, 0);
            // The gain must be back at 1 before the input is adjusted, because the previous pass
            // left a higher one. The check that the amplifier output follows its input within 0.8
            // mV also holds for gain 1 alone.
            SetReadoutCode112(0);
            if (!AdjustAuxInput107(kTargets[i], 0.0006)) status |= 1;
            double cond = read(107);
            std::snprintf(line, sizeof line, "RO_COND_AUXIN %9.5f", cond);
            ReportTestResult(title, line, 1, 1);
            double amp = read(105);
            std::snprintf(line, sizeof line, "RO_AMP_AUXIN  %9.5f", amp);
            ReportTestResult(title, line, 0, 0);
            status |= ReportMeasurement(amp, cond, cond - 0.0008, cond + 0.0008, "NULL", "NULL", 1,
                                        5, 5);
            // The first pass has gain 1, which the comparison above has just covered.
            if (i == 0) continue;
            std::snprintf(line, sizeof line, "Set the AUXIN_PGA Gain to %3i and Measure RO_AMP_AUXIN",
                          int(kGains[i]));
            ReportTestResult(title, line, 0, 0);
            // The gain is selected by index, not by value: 0 to 3 stand for 1, 10, 100 and 1000.
            // Both readouts are then taken afresh, so the expectation rests on the input as it is
            // under the new gain.
            SetReadoutCode112(static_cast<float>(i));
            Wait(500);
            cond = read(107);
            amp = read(105);
            const double expected = kGains[i] * cond;
            // Up to gain 100 the output may differ by 10 % from the calculated value, so a 0.5 V
            // input at gain 10 must give 4.5 to 5.5 V. Gain 1000 uses a fixed window of 7.0 to
            // 10.5 V instead.
            const double lower = i == 3 ? 7.0 : 0.9 * expected, upper = i == 3 ? 10.5 : 1.1 * expected;
            status |= ReportMeasurement(amp, expected, lower, upper, "NULL", "NULL", 1, 5, 5);
        }
    };
    pgaBlock();
    ReportTestResult(title, "Return the PGA Gain to 1", 0, 0);
    SetReadoutCode112(0);

    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 1, 25);
    ReportTestResult(title, "Select Test Fixture Aux Input Current Test Mode", 0, 0);
    fixtureMode(true);
    SetReadoutValue(217, 0.0f);
    // Bit 3 of byte 0 switches the board's aux test signal on. Byte 1 is replaced as a whole, so
    // unlike the other latch edits this one does not keep its earlier bits.
    latch([](uint8_t* b) {
        b[0] = static_cast<uint8_t>(b[0] | 0x08);
        b[1] = 0xF1;
    });
    ReportTestResult(title, "Set the 20KHz Board AUX_TEST_SIG_EN Bit", 1, 0);
    ReportTestResult(title, "Walk the 20KHz Board Aux Input Test Votage From Minimum to Maximum", 1,
                     0);
    ReportTestResult(title,
                     "Tweak the Fixture AUX_TEST_SIG using the Fixture Board Readout for "
                     "AUX_TEST_SIG",
                     1, 0);
    // Brings the fixture's own test signal to zero, so that the readings below follow the board's
    // test voltage DAC and not a mix of the two sources.
    if (!AdjustAuxTestSignal(0.0, 0.005)) status |= 1;
    SetReadoutValue(113, 64.0f);
    ReportTestResult(title,
                     "Test the 20KHz Board AUXIN_TEST_VOLTAGE by Setting and Reading Back "
                     "RO_COND_AUXIN",
                     1, 2);
    ReportTestResult(title, "Determine Upper and Lower Limits", 1, 0);
    char line[96];
    ReportTestResult(title, "Set the 20KHz Board AUXIN_TEST_VOLTAGE DAC to Min", 1, 0);
    SetReadoutValue(111, 0.0f);
    Wait(500);
    const double low = read(107);
    std::snprintf(line, sizeof line, "RO_COND_AUXIN: %9.5f", low);
    ReportTestResult(title, line, 1, 0);
    ReportTestResult(title, "Set the 20KHz Board AUXIN_TEST_VOLTAGE DAC to Max", 0, 0);
    SetReadoutValue(111, 2.55f);
    Wait(500);
    const double high = read(107);
    std::snprintf(line, sizeof line, "RO_COND_AUXIN: %9.5f", high);
    ReportTestResult(title, line, 1, 0);
    // The range is negative because the readout falls as the DAC rises, so a swing of -2.425 V is
    // nominal and the limits are negative as well.
    const double range = high - low;
    status |= ReportMeasurement(range, -2.425, -2.525, -2.325,
                                "AUXIN_TEST_VOLTAGE Range Detemined by Reading RO_COND_AUXIN",
                                "Voltage Range", 1, 5, 5);
    // Nine points including both ends, since 8 * 0.31875 = 2.55. With low = 0 and a range of
    // -2.425 the middle point sets 1.275 V and expects -1.2125 V, within 50 mV.
    for (int32_t i = 0; i <= 8; ++i) {
        std::snprintf(line, sizeof line, "Set AUXIN_TEST_VOLTAGE DAC to: %9.5f Volts", i * 0.31875);
        ReportTestResult(title, line, 1, 0);
        SetReadoutValue(111, static_cast<float>(i * 0.31875));
        Wait(50);
        const double expected = low + i * range / 8;
        ReportChannelHeading(table, 107, 0, 0);
        status |= ReportMeasurement(read(107), expected, expected - 0.05, expected + 0.05, "NULL",
                                    "NULL", 1, 5, 5);
    }
    ReportTestResult(title, "Return The 20KHz Board AUXIN_TEST_VOLTAGE to Min", 1, 0);
    SetReadoutValue(111, 0.0f);
    ReportTestResult(title, "Clear the The 20KHz Board AUX_TEST_SIG_EN", 1, 0);
    // The test signal bit is cleared before the second gain block, which needs the fixture's
    // signal at the input and not the board's own test voltage.
    latch([](uint8_t* b) { b[0] = static_cast<uint8_t>(b[0] & ~0x08); });
    ReportTestResult(title, "Select 20KHz Board Current Mode", 1, 0);
    SetReadoutValue(217, 1.0f);
    pgaBlock();
    ReportTestResult(title, "Return the PGA Gain to 1", 0, 0);
    SetReadoutCode112(0);
    // Takes the board out of current mode again before the power goes off, undoing the switch made
    // ahead of the second gain block.
    SetReadoutValue(217, 0.0f);
    SetFixturePower(0);
    return status | power;
}

// --- the TLC1604 converter ------------------------------------------------------------

HRESULT CQVNoctane::TestTwentyKHzADC() {
    const std::string title = "20KHz ADCTLC1604 Test";
    const HRESULT power = StartTwentyKHzTest(title);
    if (power == E_ABORT) return E_ABORT;
    HRESULT status = S_OK;
    for (int32_t adc : {1, 0})
        if (PrepareTestPatternAcquisition(adc, 64, 64, positiveIntegratorFolder()) == 0) status |= 1;
    clearTestSignalLatch(*this);
    SetReadoutCode112(0);
    SetTwentyKHzDac2(0, 200);
    SetReadoutValue(108, 0.0f);
    SetReadoutValue(109, 0.0f);
    ReportTestResult(title, "Set the Test Signal to 0.500 Vdc", 1, 1);
    ReportTestResult(title, "Adjusting Test Fixture 20K Test Signal 20KHZ_TEST_SIG", 0, 0);
    double t = 0;
    if (!AdjustTwentyKHzTestSignal(0.5, 0.005, &t, true, 20)) status |= 1;
    ReportTestResult(title, "Walk 20KHz Coarse/Fine DACs From Min/Max and Read ADC", 1, 0);
    // The two extremes start at opposite ends, so the first difference replaces both.
    double smallest = 65536, largest = -65536;
    auto read = [this](uint16_t code, int32_t count) {
        double v = 0;
        ReadReadoutAboveGround(code, &v, count);
        return v;
    };
    for (float c = 0.05f; c <= 2.55f; c += 0.5f) {
        // Taken before the DAC is written, so it is the level of the previous step and step - base
        // is the size of the move.
        double base = read(102, 10);
        const bool last = c > 2.5f;
        char line[128];
        std::snprintf(line, sizeof line, "Set Coarse: %0.5f", last ? 2.5 : double(c));
        ReportTestResult(title, line, 0, 0);
        SetReadoutValue(108, last ? 2.5f : c);
        // The points are 0.05, 0.55 and so on up to 2.55, but the last is set as 2.5, which makes
        // that move 0.45 and not 0.5. Lowering the base by 0.05 lets the same 0.45 to 0.55 window
        // apply to it.
        if (last) base -= 0.05;
        SetReadoutValue(109, 0.0f);
        Wait(400);
        const double step = read(102, 10);
        // The first point is exempt because it has no half-volt step before it. A wrong step ends
        // the whole test with the DACs at 0 and the power off, and the bit integrity test is not
        // run.
        if (c > 0.05f && !IsWithinRange(0.45, 0.55, step - base)) {
            ReportTestResult(title, "Coarse Adjustment Failure +++FAILED", 0, 0);
            std::snprintf(line, sizeof line, "Coarse Set: %9.5f   Read:  %9.5f", double(c), step);
            ReportTestResult(title, line, 1, 0);
            SetReadoutValue(108, 0.0f);
            SetReadoutValue(109, 0.0f);
            SetFixturePower(0);
            return E_FAIL;
        }
        double mean = 0, deviation = 0;
        AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr);
        const double adcIn = read(103, 50), reference = read(106, 50);
        // Maps an input from minus to plus the reference onto 0 to 65535. With a 2.5 V reference,
        // 0 V is expected at 32767.5 and -1.25 V at 16383.75. Using the measured reference keeps
        // its own error out of the comparison.
        const double expected = (adcIn + reference) * 65535 / (2 * reference);
        const double difference = mean - expected;
        std::snprintf(line, sizeof line, "dAvg: %0.3f   dExpAvg: %0.3f  (dAvg - dExpAvg): %0.3f", mean,
                      expected, difference);
        ReportTestResult(title, line, 0, 0);
        smallest = std::min(smallest, difference);
        largest = std::max(largest, difference);
        status |= ReportMeasurement(mean, expected, expected - 125, expected + 125, "Average Count: ",
                                    "Count: ", 0, 0, 0);
        status |= ReportMeasurement(deviation, 0.9, 0.6, 1.5, "Standard Deviation: ",
                                    "Standard Deviation: ", 1, 5, 3);
    }
    char slope[64];
    std::snprintf(slope, sizeof slope, "Total Slope: %9.5f", largest - smallest);
    ReportTestResult(slope, slope, 0, 0);
    // The spread of the differences is judged, not their size, so a constant offset does not count
    // here. Differences from 40 to 100 have a spread of 60 and pass.
    if (largest - smallest > 125) {
        ReportTestResult(slope, "Exceeds Max Slope of 125  +++FAILED", 0, 0);
        status = E_FAIL;
    }
    SetReadoutValue(108, 0.0f);
    SetReadoutValue(109, 0.0f);
    status |= TestTwentyKHzADCBitIntegrity();
    SetFixturePower(0);
    return status | power;
}

// Looks for converter bits that are stuck or tied together by sweeping the input and comparing
// per-bit counts. It sets up neither power nor tables and relies on TestTwentyKHzADC for both.
HRESULT CQVNoctane::TestTwentyKHzADCBitIntegrity() {
    const std::string title = "20KHz ADCTLC1604 Bit Integrity Test";
    ReportTestResult(title, title, 1, 1);
    int32_t on[16] = {}, off[16] = {};
    bool tied[16][16];
    // Every pair starts as tied and is released for good the first time the on counts of its two
    // bits differ after an acquisition. The diagonal can never be released, which is why the
    // report skips i == j.
    for (auto& row : tied)
        for (bool& flag : row) flag = true;
    SetReadoutValue(108, 0.0f);
    SetReadoutValue(109, 0.0f);
    Wait(7500);
    // Moves one DAC from 0 to 2.55 V in steps of 0.01 while the other is held, and returns the
    // value that ended the loop, the first one above 2.55. The waits alone take about 50 seconds
    // per sweep.
    auto sweep = [&](bool fine, float other) {
        float value = 0.0f;
        for (; value <= 2.55f; value += 0.01f) {
            SetReadoutValue(108, fine ? other : value);
            SetReadoutValue(109, fine ? value : other);
            Wait(200);
            double mean = 0, deviation = 0;
            int32_t low = 0, high = 0;
            AcquireDiagnosticStatistics(&mean, &deviation, &low, &high, on, off);
            char line[96];
            std::snprintf(line, sizeof line, "avg: %7.1f  sig: %5.2f  min: %5i  max: %5i", mean,
                          deviation, int(low), int(high));
            ReportTestResult(title, line, 0, 0);
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j)
                    if (on[i] != on[j]) tied[i][j] = false;
        }
        return value;
    };
    const float fineEnd = sweep(true, 0.0f);
    ReportTestResult(title, std::string(54, '-'), 0, 0);
    // The fine DAC stays at the end of its range while the coarse one moves, so the second sweep
    // continues from where the first stopped and exercises further codes.
    sweep(false, fineEnd);
    HRESULT result = S_OK;
    char line[96];
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            if (i != j && tied[i][j]) {
                std::snprintf(line, sizeof line, "Error Detected Between Bits: %i  and  %i   +++ FAILED",
                              i, j);
                ReportTestResult(title, line, 0, 1);
                result = E_FAIL;
            }
    for (int i = 0; i < 16; ++i) {
        // A zero off count means the bit was not seen low, and a zero on count below means it was
        // not seen high.
        if (off[i] == 0) {
            std::snprintf(line, sizeof line, "Bit %i is Always ON   +++ FAILED", i);
            ReportTestResult(title, line, 0, 1);
            result = E_FAIL;
        }
        if (on[i] == 0) {
            std::snprintf(line, sizeof line, "Bit %i is Always OFF   +++ FAILED", i);
            ReportTestResult(title, line, 0, 1);
            result = E_FAIL;
        }
    }
    // Prints the matrix for the report. A board without tied bits shows 1 on the diagonal and 0
    // elsewhere.
    for (int i = 0; i < 16; ++i) {
        std::string row;
        for (int j = 0; j < 16; ++j) row += tied[i][j] ? "1 " : "0 ";
        ReportTestResult(title, row, 0, i == 0 ? 2 : 0);
    }
    return result;
}

// --- acquisition and linearity -------------------------------------------------------

HRESULT CQVNoctane::TestTwentyKHzAcquisition() {
    const std::string title = "20KHz Acquisition Test";
    const HRESULT power = StartTwentyKHzTest(title);
    if (power == E_ABORT) return E_ABORT;
    HRESULT status = S_OK;
    const std::string defaults = DownloadFolder() + "Default Test Pattern Tables/";
    for (int32_t adc : {1, 0})
        if (PrepareTestPatternAcquisition(adc, 64, 64, defaults) == 0) status |= 1;
    // The same edit as clearTestSignalLatch except that bit 0 of byte 1 is set instead of cleared,
    // turning 0xF8 into 0xF9.
    editBoardLatch(*this, [](uint8_t* b) {
        b[0] = static_cast<uint8_t>(b[0] & ~0x08);
        b[1] = static_cast<uint8_t>((b[1] & ~0x04) | 0x01);
    });
    SetReadoutCode112(0);
    SetReadoutValue(108, 0.0f);
    SetReadoutValue(109, 0.0f);
    SetTwentyKHzDac1(0, 200);
    SetTwentyKHzDac2(0, 200);
    ReportTestResult(title, "Set to 2000 Counts Using the 20KHz Coarse/Fine DACs", 1, 1);
    AdjustVideoOffset(2000, 1.5);
    double mean = 0, deviation = 0;
    AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr);
    // The offset adjustment's own result is not used. Whether it succeeded is judged here from a
    // fresh acquisition, which must average 1998 to 2002 counts.
    status |= ReportMeasurement(mean, 2000, 1998, 2002, "Average Count: ", "Count: ", 0, 2, 2);
    status |= ReportMeasurement(deviation, 1.75, 0.5, 3.0, "Standard Deviation: ",
                                "Standard Deviation: ", 1, 5, 3);
    auto own = [this](const char* text) { ReportTestResult(text, text, 1, 0); };
    own("Setup For Linearity Test");
    own("Set Fixture 20KHZ_DAC1_OUT and 20KHZ_DAC2_OUT to 0");
    own("Bump UP Fixture 20KHZ_DAC2_OUT until the On Board ADC moves");
    auto tryLine = [this](double value, int32_t count) {
        char line[64];
        std::snprintf(line, sizeof line, "On Board ADC Average: %7.1f  Try#:%2i", value, int(count));
        ReportTestResult(line, line, 1, 0);
    };
    double base = 0;
    AcquireDiagnosticStatistics(&base, &deviation, nullptr, nullptr, nullptr, nullptr);
    // A value of -1 marks that no response was found, since 0 is itself a valid DAC setting.
    int32_t start = -1;
    double startMean = 0;
    for (int32_t counts = 0; counts <= 490; counts += 10) {
        SetTwentyKHzDac2(static_cast<uint16_t>(counts), 200);
        AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr);
        tryLine(mean, counts);
        // Demands a clear rise over the level at DAC 0. With a base of 2000 the first mean above
        // 2500 marks the start of the usable range.
        if (mean > base + 500) {
            start = counts;
            startMean = mean;
            break;
        }
    }
    if (start < 0) {
        own("On Board 20KHZ ADC is not Responding to the Fixture DAC 20KHZ_DAC2_OUT");
        SetFixturePower(0);
        return E_FAIL;
    }
    AcquireDiagnosticStatistics(&base, &deviation, nullptr, nullptr, nullptr, nullptr);
    AcquireDiagnosticStatistics(&base, &deviation, nullptr, nullptr, nullptr, nullptr);
    int32_t end = -1;
    double endMean = 0;
    // Steps down from full scale one count at a time, for at most 100 tries. The end point is the
    // first setting whose mean lies below 64000 or more than 1000 under the base level, so the
    // line is not drawn through a converter pinned at the top of its scale.
    for (int32_t counts = 4095, tries = 0; counts >= 3996; --counts) {
        SetTwentyKHzDac2(static_cast<uint16_t>(counts), 200);
        AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr);
        tryLine(mean, tries);
        if (mean < base - 1000 || mean < 64000) {
            end = counts;
            endMean = mean;
            break;
        }
        ++tries;
    }
    if (end < 0) {
        own("On Board 20KHZ ADC is not Responding to the Fixture DAC 20KHZ_DAC2_OUT Decrements");
        SetFixturePower(0);
        return E_FAIL;
    }
    ReportTestResult(title, "Adjust the 20KHZ_DAC2_OUT from Minimum to Maximum", 1, 0);
    // The DAC step is a whole number with the fraction dropped, while the step in mean count keeps
    // its fraction. A start of 100 and an end of 4050 give 493 counts per step. The loop covers
    // points 0 to 7, so the end setting is not measured again.
    const int32_t stepCounts = (end - start) / 8;
    const double stepMean = (endMean - startMean) / 8;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t counts = start + stepCounts * i;
        double expected = startMean + i * stepMean;
        char line[64];
        std::snprintf(line, sizeof line, "Set the 20KHZ_DAC2_OUT to Counts: %i", int(counts));
        ReportTestResult(title, line, 1, 0);
        SetTwentyKHzDac2(static_cast<uint16_t>(counts), 200);
        Wait(1000);
        AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr);
        // The three middle points are expected 50 counts above the straight line, with the
        // tolerance of 125 unchanged. A point calculated at 30000 must therefore average between
        // 29925 and 30175.
        const bool bowed = i >= 3 && i <= 5;
        if (bowed) expected += 50;
        status |= ReportMeasurement(mean, expected, expected - 125, expected + 125, "Average Count: ",
                                    bowed ? "Count + 50 " : "Count: ", 0, 0, 0);
        status |= ReportMeasurement(deviation, 1.0, 0.5, 1.5, "Standard Deviation: ",
                                    "Standard Deviation: ", 1, 5, 3);
    }
    // The DAC back to 0 through its own route (without it the write would
    // reach nothing on the branch left selected).
    SetTwentyKHzDac2(0, 0);
    SetFixturePower(0);
    return status | power;
}
