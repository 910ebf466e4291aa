// The fixture's own supplies: each switched on by itself through the
// expander 0x21 behind 0x74/1 (first byte active low, the second byte's
// bit 5 low loading the pre-amp extender), its voltage on converter 0x49
// and its current on converter 0x48 judged, then the analog ground
// reference, the relay supply and the fixture's own +5 V; and the battery
// of the board under test.

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

namespace {

constexpr uint8_t kMux71 = 0x71, kMux74 = 0x74;
constexpr uint8_t kSwitches = 0x21, kVoltageAdc = 0x49, kCurrentAdc = 0x48;

struct Limits {
    const char* label;
    double scale, nominal, lower, upper;
};

const Limits kVoltages[8] = {
    {"+24 VDC Voltage", 0.007355, 25, 24.65, 25.35},
    {"+15 VDC Voltage", 0.005513, 14.8, 14.65, 14.95},
    {"-15 VDC Voltage", -0.005513, -14.9, -15.05, -14.75},
    {"+5 VDC Voltage (Pre Amp)", 0.001528, 4.55, 4.425, 4.675},
    {"+5 VDC Voltage (20 KHz)", 0.001528, 4.7, 4.6, 4.8},
    {"+3.3 VDC Voltage", 0.001221, 3.25, 3.2, 3.3},
    {"+5 VDC Relay Voltage", 0.001528, 4.8, 4.65, 4.95},
    {"Test Fixture +5 VDC", 0.00061035, 1.666, 1.55, 1.75},
};

const Limits kCurrents[6] = {
    {"+24 VDC Current", 0.00076294, 0.1315, 0.1265, 0.1365},
    {"+15 VDC Current", 0.00076294, 0.155, 0.147, 0.163},
    {"-15 VDC Current", 0.00076294, 0.155, 0.147, 0.163},
    {"Analog Ground Reference", 0.00061035, 0.005, 0.001, 0.02},
    {"+5 VDC Current", 0.00076294, 0.23, 0.225, 0.235},
    {"+3.3 VDC Current", 0.00076294, 0.335, 0.33, 0.34},
};

// Current offsets (amperes) of fixtures 1-4; index 3 has none.
const double kOffsets[4][6] = {
    {-0.003, 0.0016, 0.007, 0, -0.006, -0.0075},
    {0.003, -0.001, 0.0125, 0, -0.01, -0.012},
    {-0.0055, -0.0005, -0.011, 0, -0.01, -0.012},
    {-0.005, 0, -0.0125, 0, -0.009, -0.012},
};

struct SupplyStep {
    const char* label;
    uint8_t first;
    int voltage, current;
};

const SupplyStep kSteps[6] = {
    {"+5 VDC On/Off Control For The 20 KHz Board Only", 0xFE, 4, 4},
    {"+24 VDC On/Off Control", 0xFD, 0, 0},
    {"+3.3 VDC On/Off Control", 0xFB, 5, 5},
    {"+15 VDC On/Off Control", 0xE7, 1, 1},  // both 15 V supplies together
    {"-15 VDC On/Off Control", 0xE7, 2, 2},
    {"+5 VDC On/Off Control For The Pre Amp Board Only", 0xDF, 3, 4},
};

}  // namespace

bool CQVNoctane::MeasureFixtureCurrent(int32_t index, double* amperes) {
    bool ok = SelectI2CMuxChannel(kMux71, 0, 25);
    ok = SelectI2CMuxChannel(kMux74, 1, 25) && ok;
    double counts = 0;
    ok = ReadADS7828(kCurrentAdc, index, &counts, 50, false, 10) && ok;
    // A fixture number outside 1-4 reads without an offset.
    const double offset =
        m_nFixtureNumber >= 1 && m_nFixtureNumber <= 4 && index < 6 ? kOffsets[m_nFixtureNumber - 1][index] : 0;
    *amperes = counts * kCurrents[index].scale + offset;
    return ok;
}

HRESULT CQVNoctane::TestFixtureSupplies() {
    const std::string title = "Fixture Voltage Current Tests";
    ReportTaggedText(title);
    ReportTestResult(title,
                     "Turn On Each of the Test Fixture Voltages and Confirm that they are within the Limits", 1,
                     1);
    auto selectSwitches = [this] {
        SelectI2CMuxChannel(kMux71, 0, 25);
        SelectI2CMuxChannel(kMux74, 1, 25);
    };
    auto writeSwitches = [this](uint8_t first, uint8_t second) {
        const uint8_t bytes[2] = {first, second};
        I2CWriteTwoBytes(kSwitches, bytes);
    };
    auto readVoltage = [this](int index, int32_t samples, double waitMs) {
        double counts = 0;
        ReadADS7828(kVoltageAdc, index, &counts, samples, false, waitMs);
        return counts * kVoltages[index].scale;
    };
    selectSwitches();
    ReportTestResult(title, "Enable Test Load on Pre Amp Extender", 0, 0);
    writeSwitches(0xFF, 0xDF);
    Wait(100);
    HRESULT status = S_OK;
    for (int step = 0; step < 6; ++step) {
        const SupplyStep& s = kSteps[step];
        ReportTestResult(title, s.label, 0, 0);
        selectSwitches();
        writeSwitches(0xFF, 0xDF);
        writeSwitches(s.first, 0xDF);
        Wait(10000);
        selectSwitches();
        const Limits& v = kVoltages[s.voltage];
        status |= ReportMeasurement(readVoltage(s.voltage, 50, 5), v.nominal, v.lower, v.upper, "NULL", "NULL", 0,
                                    5, 5);
        double amperes = 0;
        MeasureFixtureCurrent(s.current, &amperes);
        Limits a = kCurrents[s.current];
        // The 20 kHz board's +5 V alone draws far less than the pre-amp's.
        if (step == 0) a.nominal = 0.03, a.lower = 0.02, a.upper = 0.04;
        status |= ReportMeasurement(amperes, a.nominal, a.lower, a.upper, "Counts Convert to a Current of",
                                    "Current", 1, 5, 5);
    }
    ReportTestResult(title, "Analog Ground Reference", 0, 0);
    double counts = 0;
    ReadADS7828(kCurrentAdc, 3, &counts, 5, false, 25);
    status |= ReportMeasurement(counts * 0.00061035, 0.005, 0.001, 0.02, "NULL", "NULL", 1, 5, 3);
    writeSwitches(0xFF, 0xFF);
    for (int index : {6, 7}) {
        const Limits& v = kVoltages[index];
        ReportTestResult(title, v.label, 0, 0);
        status |= ReportMeasurement(readVoltage(index, 5, 25), v.nominal, v.lower, v.upper, "NULL", "NULL", 1, 5,
                                    5);
    }
    SelectI2CMuxChannel(kMux71, 0, 25);
    SelectI2CMuxChannel(kMux74, 3, 25);
    Wait(10000);
    return FAILED(status) ? E_FAIL : S_OK;
}

HRESULT CQVNoctane::CheckBatteryVoltage() {
    double volts = 0;
    ReadBatteryTestVoltage(&volts, 25, false, 5);
    const HRESULT result = ReportMeasurement(volts, 3.0, 2.0, 4.0, "Battery Votage Check: ",
                                             "Battery Voltage", 1, 5, 3);
    if (FAILED(result)) {
        // Both bytes of the expander 0x39 land in one; its bit 6 cleared
        // goes back as both.
        uint8_t first = 0, second = 0;
        ReadCCDBoardI2C(0x39, &first, &second);
        const uint8_t byte = static_cast<uint8_t>(second & ~0x40);
        WriteCCDBoardI2C(0x39, byte, byte, 150);
    }
    return result;
}
