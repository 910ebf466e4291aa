// The fixture's DAC range test: its eight test-level outputs (the pre-amp
// and 20 kHz reset and video levels, the two test signals they make, the
// AUX DAC and the AUX input signal) measured back through the converter
// 0x4A behind 0x74/1 at four codes, gain and offset derived from them,
// offset, minimum and maximum checked, then the range walked in equal
// steps against the corrected expectation.

#include <algorithm>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

namespace {

constexpr uint8_t kMux71 = 0x71, kMux74 = 0x74;
constexpr uint8_t kConverter = 0x4A;
constexpr int8_t kConverterRoute = 1;  // of multiplexer 0x74

struct FixtureChannel {
    const char* label;
    int8_t dacRoute;  // of multiplexer 0x74
    uint8_t dacAddress;
    double scale;     // volts per count of the converter
    double outputAtZero, fullScale, lowestMaximum;
};

const FixtureChannel kChannels[] = {
    {"DAC1_PAMP_OUT - Sets Test Reset Level", 0, 0x0C, 0.001221, 0, 5, 4.875},
    {"DAC2_PAMP_OUT - Sets Test Video Level", 0, 0x0D, 0.00061035, 0, 2.499, 2.4375},
    {"PAMP_TEST_SIG - Reset Level to Pre Amp", 0, 0x0C, 0.003062, 0, 12.5, 11.75},
    {"DAC1_20KHZ_OUT - Sets Test Reset Level", 0, 0x0E, 0.001221, 0, 5, 4.875},
    {"DAC2_20KHZ_OUT - Sets Test Video Level", 0, 0x0F, 0.001221, 0, 5, 4.875},
    {"20KHZ_TEST_SIG - Reset Level to 20 KHz", 0, 0x0E, 0.002981, 0, 10, 9.5},
    {"AUX_DAC_OUT - Sets Aux-In Test Level", 1, 0x0F, 0.00061035, 0, 2.499, 2.4375},
    {"AUX_TEST_SIG - AUX Input Signal", 1, 0x0F, 0.00061035, -1.25, 1.25, 1.2},
};
constexpr int32_t kBipolar = 7;  // read as (v - 1.25) x 2
constexpr double kLimit = 0.05;  // offset and minimum limits, the walk's band edge
constexpr int kDivisions = 5;

}  // namespace

HRESULT CQVNoctane::TestFixtureDACs() {
    const std::string title = "Fixture DAC Tests";
    ReportTaggedText(title);
    ReportTestResult(title, "Default Test Table Loaded (keeps the video test switch(s) open).", 1, 1);
    const std::string folder = DownloadFolder() + "Default Test Pattern Tables/";
    PrepareTestPatternAcquisition(0, 64, 64, folder);
    PrepareTestPatternAcquisition(1, 64, 64, folder);
    SetPreAmpDac1(0, 5);
    SetPreAmpDac2(0, 5);
    SetTwentyKHzDac1(0, 5);
    SetAuxDac(2048, 5);
    SetTwentyKHzDac2(0, 5);
    ReportTestResult(title, "Verify the Test Fixture DAC Ranges", 1, 0);
    HRESULT status = S_OK;
    for (int32_t k = 0; k < int32_t(std::size(kChannels)); ++k) {
        const FixtureChannel& c = kChannels[k];
        ReportTestResult(title, c.label, 1, 0);
        auto measure = [&](int32_t code, int32_t settleMs) {
            SelectI2CMuxChannel(kMux71, 0, 25);
            SelectI2CMuxChannel(kMux74, c.dacRoute, 25);
            WriteDAC12(c.dacAddress, code);
            SelectI2CMuxChannel(kMux71, 0, 25);
            SelectI2CMuxChannel(kMux74, kConverterRoute, settleMs);
            double counts = 0;
            ReadADS7828(kConverter, k, &counts, 50, false, 1);
            const double v = counts * c.scale;
            return k == kBipolar ? (v - 1.25) * 2 : v;
        };
        const double v0 = measure(0, 50);
        const double v4095 = measure(4095, 50);
        const double v2730 = measure(2730, 50);
        const double v1365 = measure(1365, 50);
        const double ideal = (c.fullScale - c.outputAtZero) / 4096;
        const double slope = (v2730 - v1365) / (2730 - 1365);
        const double gain = slope / ideal;
        const double offset = k == kBipolar ? measure(2048, 50) : v1365 - 1365 * slope;
        status |= ReportMeasurement(offset, 0, -kLimit, kLimit, "Offset Voltage", "Offset", 0, 5, 5);
        status |= ReportMeasurement(v0, c.outputAtZero, c.outputAtZero - kLimit,
                                    c.outputAtZero + kLimit, "Minimum Voltage", "Minimum", 0, 5, 5);
        status |= ReportMeasurement(v4095, c.fullScale, c.lowestMaximum, c.fullScale + kLimit,
                                    "Maximum Voltage", "Maximum", 1, 5, 5);
        for (int step = 0; step <= kDivisions; ++step) {
            double expected = c.outputAtZero + (c.fullScale - c.outputAtZero) / kDivisions * step;
            expected = qvboardtests::HoldToReadings(expected * gain + offset, v0, v4095);
            double lower = 0, upper = 0;
            qvboardtests::WalkBand(expected, kLimit, &lower, &upper);
            if (k == kBipolar) {
                const double band = step == 0 || step == kDivisions ? 0.05 : 0.025;
                lower = expected - band;
                upper = expected + band;
            } else if (step == 0) {
                lower = 0;
            }
            const int32_t code = std::min(4095, static_cast<int32_t>(4096.0 / kDivisions * step));
            const double reading = measure(code, 200);
            status |= ReportMeasurement(reading, expected, lower, upper, "NULL", "NULL", 1, 5, 5);
        }
        // Left at 0, the AUX input signal at its mid-scale.
        SelectI2CMuxChannel(kMux71, 0, 25);
        SelectI2CMuxChannel(kMux74, c.dacRoute, 25);
        WriteDAC12(c.dacAddress, k == kBipolar ? 2048 : 0);
    }
    SelectI2CMuxChannel(kMux71, 0, 25);
    SelectI2CMuxChannel(kMux74, 3, 25);
    return FAILED(status) ? E_FAIL : S_OK;
}
