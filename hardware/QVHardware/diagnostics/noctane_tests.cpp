// Board tests of the pre-amp and 20 kHz fixture: the power-on tests with
// their supply table, the pre-amp board defaults, and the device wait.

#include <chrono>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "platform/os/clock.h"

namespace {

constexpr uint8_t kSupplyAdc = 0x49;  // supply voltages, behind 0x74/1

// Links one supply to its converter channels. `f` indexes the voltage reading, kSupplyScale and
// `volts`; `c` indexes the current reading and `amps`. The two can differ: the pre-amp's +5 V row
// reads voltage on channel 3 but current on channel 4.
struct SupplyRow {
    const char* name;
    int32_t f, c;  // voltage and current channel
};
// Row order matters, because the masks passed to measureSupplies select rows by position.
// Inserting or moving a row means recomputing both masks and row counts.
constexpr SupplyRow kSupplies[9] = {
    {"+5 VDC On/Off Control For The 20 KHz Board Only", 4, 4},
    {"+24 VDC On/Off Control", 0, 0},
    {"+3.3 VDC On/Off Control", 5, 5},
    {"+15 VDC On/Off Control", 1, 1},
    {"-15 VDC On/Off Control", 2, 2},
    {"+5 VDC On/Off Control For The Pre Amp Board Only", 3, 4},
    {"Not Used", 0, 0},
    {"Not Used", 0, 0},
    {"Connects Square Wave Signal To The Pre Amp Test Signal", 0, 0},
};
// Volts per count, by voltage channel rather than by row. Channel 2 carries the -15 V supply, so
// its factor is negative and turns a positive count into a negative voltage.
constexpr double kSupplyScale[8] = {0.007355, 0.005513, -0.005513, 0.001528,
                                    0.001528, 0.001221, 0.001528,  0.00061035};

struct Limits {
    double expected, lower, upper;
};
// Both arrays are indexed by channel, not by supply row. The all-zero entries belong to channels
// that the board's selected rows do not read.
struct PowerLimits {
    Limits volts[8];
    Limits amps[8];
};
constexpr double kOverCurrent = 0.25;

const PowerLimits kPreAmpLimits = {
    {{25.245, 24.24, 26.25}, {14.92, 14.82, 15.02}, {-15.065, -15.17, -14.96},
     {4.695, 4.59, 4.8}, {0, 0, 0}, {3.3, 3.25, 3.35}, {0, 0, 0}, {0, 0, 0}},
    {{0.04, 0.03, 0.05}, {0.1, 0.085, 0.115}, {0.0775, 0.065, 0.09}, {0, 0, 0},
     {0.035, 0.025, 0.045}, {0.035, 0.025, 0.045}, {0, 0, 0}, {0, 0, 0}}};
const PowerLimits kTwentyKHzLimits = {
    {{25.255, 24.25, 26.26}, {14.985, 14.88, 15.09}, {-15.085, -15.19, -14.98}, {0, 0, 0},
     {4.765, 4.66, 4.87}, {3.3, 3.25, 3.35}, {0, 0, 0}, {0, 0, 0}},
    {{0.035, 0.025, 0.045}, {0.085, 0.07, 0.1}, {0.075, 0.055, 0.095}, {0, 0, 0},
     {0.035, 0.025, 0.045}, {0.035, 0.025, 0.045}, {0, 0, 0}, {0, 0, 0}}};

}  // namespace

namespace {

// The common measuring step over the rows not masked out; E_ABORT on an
// over-current, which ends the loop.
HRESULT measureSupplies(CQVNoctane& c, const std::string& title, uint32_t mask, int32_t rows,
                        const PowerLimits& limits, int32_t limitFormat) {
    // Verdicts are gathered with OR, so a failure bit set by one row survives later rows that
    // pass.
    HRESULT result = S_OK;
    for (int32_t row = 0; row < rows; ++row) {
        if ((mask >> row) & 1u) continue;
        const SupplyRow& s = kSupplies[row];
        // The route to the converter is selected again for every row, so a voltage read does not
        // depend on where the previous row's current read left the multiplexers.
        c.SelectI2CMuxChannel(0x71, 0, 25);
        c.SelectI2CMuxChannel(0x74, 1, 25);
        c.ReportTestResult(title, s.name, 0, 0);
        double counts = 0;
        c.ReadADS7828(kSupplyAdc, s.f, &counts, 5, false, 25);
        const Limits& v = limits.volts[s.f];
        // For example, 3432 counts on channel 0 give 3432 * 0.007355 = 25.24 V, inside the pre-amp
        // limits of 24.24 to 26.25.
        result |= c.ReportMeasurement(counts * kSupplyScale[s.f], v.expected, v.lower, v.upper,
                                      "NULL", "NULL", 0, 5, limitFormat);
        double amps = 0;
        c.ReadSupplyCurrent(s.c, &amps);
        const Limits& a = limits.amps[s.c];
        result |= c.ReportMeasurement(amps, a.expected, a.lower, a.upper,
                                      "Counts Convert to a Current of", "Current", 1, 5,
                                      limitFormat);
        // Checked only after both readings are reported, so the report shows the excessive
        // current. The return drops the verdicts gathered so far and leaves switching the power
        // off to the callers.
        if (amps > kOverCurrent) return E_ABORT;
    }
    return result;
}

std::string defaultPatternFolder() {
    // The subfolder is appended without a separator, so DownloadFolder() has to end in one.
    return CQVNoctane::DownloadFolder() + "Default Test Pattern Tables/";
}

}  // namespace

// Returns 0 when every checked step succeeded and 1 otherwise. A failed step does not stop the
// later ones, so the board gets as many of its defaults as possible. `report` affects only the
// messages and a flag to SetReference2V5; the hardware steps run either way.
int32_t CQVNoctane::SetPreAmpBoardDefaults(int32_t report) {
    const std::string title = "Set Board Defaults";
    bool failed = false;
    if (report == 1) ReportTestResult(title, "Set All Pre-Amp Board DACs to 0", 1, 0);
    SetFixturePower(1);
    for (int32_t adc : {0, 1})
        failed |= PrepareTestPatternAcquisition(adc, 64, 64, defaultPatternFolder()) == 0;
    failed |= !SetReference2V5(true, true, report == 1, "");
    // Covers the twelve codes 149 to 160 inclusive. Code 157 rests at -1.0 instead of 0, and
    // TestPreAmpOffsetDACs restores the same values after each sweep.
    for (uint16_t code = 149; code <= 160; ++code)
        failed |= !SetReadoutValue(code, code == 157 ? -1.0f : 0.0f);
    if (report == 1) ReportTestResult(title, "Set the I2C Latch to the Default of F6F0H", 1, 1);
    failed |= !SelectLatchI2CRoute();
    // Low byte first: F6F0H goes out as F0, then F6.
    const uint8_t latch[2] = {0xF0, 0xF6};
    failed |= !I2CWriteTwoBytes(0x20, latch);
    if (report == 1)
        ReportTestResult(title, "Load Default Test Table (Keeps the Video Test Switches Open)", 1, 0);
    SetReadoutCode178(1);
    return failed ? 1 : 0;
}

// Applies the board defaults, optionally checks the reference rows, then measures the supplies.
// With `switchOff` 0 the power stays on even after E_ABORT, so the caller must then call
// SetFixturePower(0), as both pre-amp tests below do.
HRESULT CQVNoctane::PreAmpPowerOn(int32_t switchOff, int32_t checkReference) {
    const std::string title = "Pre-Amp Power On";
    ReportTestResult(title, title, 1, 1);
    ReportTestResult(title,
                     "Turn On the Test Fixture Pre-Amp Voltages and Confirm that they are within "
                     "the Limits",
                     1, 0);
    SetPreAmpBoardDefaults(1);
    HRESULT result = S_OK;
    if (checkReference == 1) {
        const ChannelRecord* table = PreAmpChannelTable();
        auto measure = [&](int32_t row, int32_t after) {
            const ChannelRecord& r = table[row];
            ReportTestResult(title, r.name, 0, 0);
            double v = 0;
            ReadReadoutAverage(r.code, &v, 10);
            result |= ReportMeasurement(v, r.expected, r.lower, r.upper, "NULL", "NULL", after, 5, 3);
        };
        // Rows 3 and 1 are measured with the first SetReference2V5 argument true, as the defaults
        // set it, and row 2 with it false. The setting is then restored and rows 3 and 1 are
        // measured again, which also shows that the switch back worked.
        measure(3, 0);
        measure(1, 1);
        SetReference2V5(false, true, true, "");
        measure(2, 1);
        SetReference2V5(true, true, true, "");
        measure(3, 0);
        measure(1, 1);
    }
    Wait(5000);
    // Mask 0xC1 has bits 0, 6 and 7 set, so of the first six rows only 1 to 5 are measured; row 0
    // belongs to the 20 kHz board.
    const HRESULT supplies = measureSupplies(*this, title, 0xC1, 6, kPreAmpLimits, 5);
    // E_ABORT must pass through unmixed because callers compare for equality. ORed with 1,
    // 0x80004004 would become 0x80004005, which is E_FAIL, and the over-current would go
    // unrecognised.
    result = supplies == E_ABORT ? E_ABORT : result | supplies;
    SetFixturePower(switchOff ? 0 : 1);
    // measureSupplies selects channel 1 of 0x74; this moves the route to channel 3, the one the
    // translator DAC test uses to reach 0x70.
    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 3, 25);
    return result;
}

HRESULT CQVNoctane::TwentyKHzPowerOn(int32_t switchOff) {
    const std::string title = "20KHz Power On";
    ReportTestResult(title, title, 1, 1);
    ReportTestResult(title,
                     "Turn On the Test Fixture 20 KHz Voltages and Confirm that they are within "
                     "the Limits",
                     1, 0);
    SetFixturePower(1);
    // Mask 0xE0 excludes rows 5 to 7, and the count of 5 ends the loop at row 4, so rows 0 to 4
    // are measured. The pre-amp's own +5 V row is left out.
    const HRESULT result = measureSupplies(*this, title, 0xE0, 5, kTwentyKHzLimits, 3);
    SetFixturePower(switchOff ? 0 : 1);
    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 3, 25);
    return result;
}

// Only an over-current stops the test here. A supply merely outside its limits is returned as a
// failure with the power still on, so the caller can continue and must switch off later.
HRESULT CQVNoctane::StartTwentyKHzTest(const std::string& title) {
    const HRESULT power = TwentyKHzPowerOn(0);
    if (power == E_ABORT) {
        SetFixturePower(0);
        return E_ABORT;
    }
    ReportTaggedText(title);
    return power;
}

HRESULT CQVNoctane::TestPreAmpInitialBIT() {
    const std::string title = "Pre Amp Initial B.I.T. Test";
    HRESULT result = PreAmpPowerOn(0, 0);
    if (result == E_ABORT) {
        SetFixturePower(0);
        return E_ABORT;
    }
    ReportTestResult(title, title, 1, 1);
    // The defaults prepared 0 and then 1; this makes 0 the last one prepared before the readings.
    PrepareTestPatternAcquisition(0, 64, 64, defaultPatternFolder());
    SetReadoutValue(204, 0.1f);
    double offset = 0.2;
    AdjustInputOffset(0.2, 0.01, &offset, true);
    Wait(5000);
    const ChannelRecord* table = PreAmpChannelTable();
    // A record with code 0 ends the table, and records with flag 0 are skipped, so a table without
    // that end record would be read past its end.
    for (int32_t row = 0; table[row].code != 0; ++row) {
        const ChannelRecord& r = table[row];
        if (r.flag == 0) continue;
        ReportTestResult(title, r.name, 0, 1);
        double value = 0;
        ReadReadoutAverage(r.code, &value, 50);
        result |= ReportMeasurement(value, r.expected, r.lower, r.upper, "NULL", "NULL", 0, 5, 3);
    }
    SetFixturePower(0);
    return result;
}

HRESULT CQVNoctane::TestPreAmpOffsetDACs() {
    const std::string title = "Pre Amp Board Offset DAC Tests";
    const HRESULT power = PreAmpPowerOn(0, 0);
    if (power == E_ABORT) {
        SetFixturePower(0);
        return E_ABORT;
    }
    ReportTestResult(title, title, 1, 1);
    ReportTestResult(title, "Power the PreAmp Board", 1, 0);
    ReportTestResult(title, "Set Board Defaults", 1, 0);
    SetPreAmpBoardDefaults(0);
    const ChannelRecord* table = PreAmpChannelTable();
    HRESULT status = S_OK;
    // One group of generators: the rows from the one of `firstCode` on.
    auto group = [&](uint16_t firstCode, uint16_t firstDac, int32_t count, bool positive) {
        int32_t row = FindChannelRecord(table, firstCode);
        for (int32_t n = 0; n < count; ++n, ++row) {
            const uint16_t dac = static_cast<uint16_t>(firstDac + n);
            const uint16_t code = row >= 0 ? table[row].code : 0;
            const bool found = row >= 0 && ReportChannelHeading(table, code, 0, 0) >= 0;
            double offset = 0;
            bool passed = false;
            if (found) {
                // Code 175 alone is adjusted to -5.0 rather than 0, and it alone passes the offset
                // found here on to its sweep.
                const double target = !positive && code == 175 ? -5.0 : 0.0;
                AdjustOctalDac(dac, code, target, &offset, positive ? 0.205 : 0.085, &passed);
            }
            if (!found || !passed) status = E_FAIL;
            if (!found) continue;
            bool swept = true;
            if (positive)
                swept = SweepReadoutChannel(table, dac, code, 0.0, 18.0, 0.25, 0.0, 9, 1);
            else if (code == 175)
                swept = SweepReadoutChannel(table, dac, code, -10.0, 0.0, 0.2, offset, 5, 1);
            else
                swept = SweepReadoutChannel(table, dac, code, -10.0, 0.0, 0.2, 0.0, 5, 0);
            // Sets only bit 0: S_OK becomes S_FALSE, while E_FAIL already has that bit and stays
            // unchanged.
            if (!swept) status |= 1;
            // Puts this DAC back to its board default before the next one is swept.
            SetReadoutValue(dac, dac == 157 ? -1.0f : 0.0f);
        }
    };
    ReportTestResult(title, "Test The Positive Bias Generators RO_VABD_ID, RO_VRD_ID, RO_VOD_ID", 0,
                     0);
    ReportTestResult(title, "Measure Offset", 0, 0);
    group(172, 153, 3, true);
    ReportTestResult(title,
                     "Test The Negative Bias Generators RO_SPARE1_ID, RO_VSS_ID, RO_VABG_ID and "
                     "RO_VOG_ID",
                     1, 0);
    ReportTestResult(title, "Measure Offset", 0, 0);
    group(175, 157, 4, false);
    SetFixturePower(0);
    return status | power;
}

int32_t CQVNoctane::WaitForDevice(uint16_t productId, int16_t timeoutSeconds) {
    // A steady deadline of the wait's length; 0 keeps the one minute that a
    // match of the starting second gave.
    auto& clock = kestrola::os::currentClock();
    const auto wait = std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 60);
    // Taken before the first sleep, so that second counts towards the timeout. With a timeout of
    // 1, the deadline has passed by the first count, which is then also the last.
    const auto deadline = clock.now() + wait;
    clock.sleepFor(std::chrono::milliseconds(1000));
    int32_t count = 0;
    for (;;) {
        count = CQVEzUsbDevice::CountDevices(productId);
        // Judged after the count, so at least one count is made and a device found past the
        // deadline is still returned. A result of 0 means the wait ran out.
        const bool late = clock.now() >= deadline;
        // Every count, also the one that found the board, is followed by
        // 100 ms for it to settle.
        clock.sleepFor(std::chrono::milliseconds(100));
        if (count != 0 || late) break;
    }
    return count;
}
