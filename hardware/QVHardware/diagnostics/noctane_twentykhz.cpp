// The 20 kHz DCS board on the pre-amp/20 kHz fixture: its defaults, its
// built-in test over the board's readouts, the external I2C test over the
// two extender boards' converters, and the range coarse DAC test.
//
// Every test opens with the 20 kHz power-on test (left powered), stops with
// E_ABORT when that found an over-current, and ends with the fixture off.

#include <cstdio>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

namespace {

std::string negativeIntegratorFolder() {
    return CQVNoctane::DownloadFolder() + "20 KHz Test Pattern Tables/Negative Integrator/";
}

struct VoltageRow {
    const char* name;
    double scale, expected, lower, upper;
};
constexpr VoltageRow kTableA[8] = {
    {"+24 Vdc Voltage", 0.0073555, 24.5, 23.5, 25.5},
    {"+15 Vdc Voltage", 0.005513, 14.885, 14.68, 15.09},
    {"+3.3 Vdc Voltage", 0.001221, 3.305, 3.25, 3.36},
    {"+5 Vdc Voltage", 0.001528, 4.755, 4.65, 4.86},
    {"-15 Vdc Voltage", -0.005513, -15.065, -15.22, -14.91},
    {"Analog Ground", 0.00061035, 0.0, -0.01, 0.01},
    {"Digital Ground", 0.00061035, 0, 0, 0},
    {"Analog Ground", 0.00061035, 0, 0, 0.01},
};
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

}  // namespace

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
    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 3, 25);
    SelectI2CMuxChannel(0x76, 2, 25);
    double counts = 0;
    const bool ok = ReadADS7828(0x49, channel & 7, &counts, count, trace, waitMs);
    *volts = counts * kTableA[channel & 7].scale;
    return ok;
}

bool CQVNoctane::ReadCCDVoltageChannelB(int32_t channel, double* volts, int32_t count, bool trace,
                                        double waitMs) {
    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 3, 25);
    SelectI2CMuxChannel(0x76, 3, 25);
    double counts = 0;
    const bool ok = ReadADS7828(0x4A, channel & 7, &counts, count, trace, waitMs);
    *volts = counts * kTableB[channel & 7].scale;
    return ok;
}

int32_t CQVNoctane::SetTwentyKHzBoardDefaults(int32_t report) {
    const std::string title = "Set 20KHz Board Defaults";
    const bool lines = report == 1;
    auto line = [&](const char* text) {
        if (lines) ReportTestResult(title, text, 1, 0);
    };
    int32_t result = 0;
    line("Set 20KHz Board Defaults");
    line("Set the 20KHz Board DACs to 0");
    for (uint16_t code : {108, 109, 111, 119}) SetReadoutValue(code, 0.0f);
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
    const uint8_t latch[2] = {0xFC, 0xF9};
    I2CWriteTwoBytes(0x26, latch);
    line("Set the Aux In Gain to 1");
    SetReadoutCode112(0);
    line("Load the Default Test Table (This will set the Negative Integrate Switch on)");
    line("Make DC_GAIN_EN Active");
    SelectDefaultI2CMuxChannels();
    const uint8_t active[2] = {0xFC, 0xF8};
    I2CWriteTwoBytes(0x26, active);
    return lines ? result : 0;
}

HRESULT CQVNoctane::TestTwentyKHzInitialBIT() {
    const std::string title = "20KHz Initial Bit Test";
    const HRESULT power = TwentyKHzPowerOn(0);
    if (power == E_ABORT) {
        SetFixturePower(0);
        return E_ABORT;
    }
    ReportTaggedText(title);
    HRESULT status = S_OK;
    bool failureLine = false;
    if (const int32_t defaults = SetTwentyKHzBoardDefaults(1); defaults != 0) {
        status |= defaults;
        ReportTestResult(title, "Set Board Defaults Failure", 1, 1);
        failureLine = true;
    }
    auto setUp = [&] {
        for (int32_t adc : {1, 0})
            if (PrepareTestPatternAcquisition(adc, 64, 64, negativeIntegratorFolder()) == 0) status |= 1;
    };
    setUp();
    ReportTestResult(title, "Set the AUX_TEST_SIG to 0.000 +/-0.005", 1, failureLine ? 0 : 1);
    double aux = 0;
    if (!TweakFixtureAuxDac(0.0, 0.005, &aux)) status |= 1;
    SetReadoutCode112(0);
    setUp();
    SelectDefaultI2CMuxChannels();
    uint8_t latch[2] = {0, 0};
    I2CReadTwoBytes(0x26, latch);
    latch[0] = static_cast<uint8_t>(latch[0] & ~0x08);
    latch[1] = static_cast<uint8_t>(latch[1] & ~0x05);
    I2CWriteTwoBytes(0x26, latch);
    SetReadoutCode112(0);
    ReportTestResult(title,
                     "Read B.I.T. Test for the values in Table XV and provide Pass Fail Indications",
                     1, 0);
    const ChannelRecord* table = TwentyKHzChannelTable();
    for (uint16_t code = 100; code <= 107; ++code) {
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

HRESULT CQVNoctane::TestTwentyKHzExternalI2C() {
    const std::string title = "20KHz External I2C Test";
    const HRESULT power = TwentyKHzPowerOn(0);
    if (power == E_ABORT) {
        SetFixturePower(0);
        return E_ABORT;
    }
    ReportTaggedText(title);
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
            status = E_FAIL;
        }
        status |= ReportMeasurement(volts, row.expected, row.lower, row.upper, "NULL", "NULL", 1, 5,
                                    3);
    };
    ReportTestResult(title, "Read the test A/D on the Preamp Extender", 1, 1);
    for (int32_t channel = 1; channel <= 5; ++channel) readRow(kTableA[channel], channel, true);
    ReportTestResult(title, "Read the test A/D on the Clock Extender", 1, 0);
    for (int32_t channel = 0; channel <= 5; ++channel) readRow(kTableB[channel], channel, false);
    SetFixturePower(0);
    return status | power;
}

HRESULT CQVNoctane::TestTwentyKHzRangeCoarseDac() {
    const std::string heading = "20KHz Range Coarse DAC Read Test Read B.I.T.";
    ReportTestResult(heading, "20KHz Range Coarse DAC Test Read B.I.T.", 1, 1);
    SetReadoutValue(108, 0.0f);
    double base = 0;
    ReadReadoutAboveGround(102, &base, 10);
    ReportTestResult(heading, "Calculating the offset for 20KHz RANGE_COARSE DAC", 1, 0);
    float dac = 0.0f;
    double reading = 0;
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
    const double gain = 2.5 / (reading + offset);
    status |= ReportMeasurement(gain, 1.0, 0.97, 1.03, "Calculated an Gain Adjust of ",
                                "Gain Adjust", 1, 5, 5);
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
