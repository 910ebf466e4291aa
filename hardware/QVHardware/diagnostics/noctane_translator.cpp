// The translator board's DAC range test: each of its two 12-bit DACs (and
// the pre-amp test signal the first one drives) measured back through the
// converter 0x4A behind 0x70/1 at four codes, gain and offset derived from
// them, offset, minimum and maximum checked, then the range walked in
// equal steps against the corrected expectation; and its square-wave
// generator, switched on while the operator judges it on a scope; and
// its regulator's output.

#include <algorithm>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

namespace {

constexpr uint8_t kMux70 = 0x70, kMux71 = 0x71, kMux74 = 0x74;
constexpr uint8_t kConverter = 0x4A;

struct TranslatorChannel {
    const char* label;
    int8_t dacChannel;  // of multiplexer 0x70
    uint8_t dacAddress;
    double scale;       // volts per count of the converter
    double outputAtZero, fullScale, lowestMaximum;
};

const TranslatorChannel kChannels[] = {
    {"DAC1_PAMP_OUT - Sets Test Reset Level", 1, 0x0C, 0.001221, 0, 5, 4.875},
    {"DAC2_PAMP_OUT - Sets Test Video Level", 0, 0x0D, 0.000153, 0, 0.625, 0.000605},
    {"PAMP_TEST_SIG - Reset Level to Pre Amp", 1, 0x0C, 0.003062, 0, 12.542, 12.1875},
};

constexpr double kOffsetLimit = 0.075;  // also the band edge of the walk
constexpr int kDivisions = 4;

}  // namespace

HRESULT CQVNoctane::TestTranslatorDACs() {
    const std::string title = "Translator DAC Tests";
    ReportTaggedText(title);
    SetCCDFixtureDac1(0, 5);
    SetCCDFixtureDac2(0, 5);
    ReportTestResult(title, "Verify the Translator Board DAC Ranges", 1, 0);
    HRESULT status = S_OK;
    for (int32_t k = 0; k < int32_t(std::size(kChannels)); ++k) {
        const TranslatorChannel& c = kChannels[k];
        ReportTestResult(title, c.label, 1, 0);
        SelectI2CMuxChannel(kMux74, 3, 25);
        SelectI2CMuxChannel(kMux71, 0, 50);
        auto measure = [&](int32_t code) {
            SelectI2CMuxChannel(kMux70, c.dacChannel, 50);
            WriteDAC12(c.dacAddress, code);
            SelectI2CMuxChannel(kMux70, 1, 50);
            double counts = 0;
            ReadADS7828(kConverter, k, &counts, 50, false, 1);
            return counts * c.scale;
        };
        const double v0 = measure(0);
        const double v4095 = measure(4095);
        const double v2730 = measure(2730);
        const double v1365 = measure(1365);
        const double ideal = (c.fullScale - c.outputAtZero) / 4095;
        const double slope = (v2730 - v1365) / (2730 - 1365);
        const double gain = slope / ideal;
        const double offset = v1365 - 1365 * slope;
        status |= ReportMeasurement(offset, 0, -kOffsetLimit, kOffsetLimit, "Offset Voltage", "Offset", 0, 5, 5);
        status |= ReportMeasurement(v0, c.outputAtZero, c.outputAtZero - kOffsetLimit,
                                    c.outputAtZero + kOffsetLimit, "Minimum Voltage", "Minimum", 0, 5, 5);
        status |= ReportMeasurement(v4095, c.fullScale, c.lowestMaximum, c.fullScale * 1.025,
                                    "Maximum Voltage", "Maximum", 1, 5, 5);
        for (int step = 0; step <= kDivisions; ++step) {
            double expected = c.outputAtZero + (c.fullScale - c.outputAtZero) / kDivisions * step;
            // A range the DAC cannot reach is judged by the minimum and
            // maximum checks alone.
            expected = qvboardtests::HoldToReadings(expected * gain + offset, v0, v4095);
            double lower = 0, upper = 0;
            qvboardtests::WalkBand(expected, kOffsetLimit, &lower, &upper);
            if (step == 0) lower = 0;
            const int32_t code = std::min(4095, static_cast<int32_t>(4095.0 / kDivisions * step));
            const double reading = measure(code);
            status |= ReportMeasurement(reading, expected, lower, upper, "NULL", "NULL", 1, 5, 5);
        }
        // The walk ends at full scale; the DAC is left at 0.
        SelectI2CMuxChannel(kMux70, c.dacChannel, 50);
        WriteDAC12(c.dacAddress, 0);
    }
    SetCCDFixtureDac1(0, 200);
    SetCCDFixtureDac2(0, 200);
    return FAILED(status) ? E_FAIL : S_OK;
}

HRESULT CQVNoctane::TestTranslatorSquareWave() {
    const std::string title = "Translator Board Internal Square Wave Generator Test";
    const std::string board = "Translator Board Square Wave Generator Test";
    const std::string test = "Tranlator Board Square Wave Generator Test";
    const std::string instruction = "Verify a 55KHz - 65KHz, 0.1 Vpp Square Wave at 1Vdc";
    ReportTaggedText(title);
    SetCCDFixtureDac1(327, 200);
    // Bits 1 and 2 of the expander's first byte low switch the generator on.
    uint8_t first = 0, second = 0;
    ReadCCDFixtureExpander(&first, &second);
    WriteCCDFixtureExpander(static_cast<uint8_t>(first & ~0x06), second, 150);
    const HRESULT status = JudgeTestSignal(board, test, instruction);
    // Off again whatever the answer, the two bits high whatever they were.
    first = second = 0;
    ReadCCDFixtureExpander(&first, &second);
    WriteCCDFixtureExpander(static_cast<uint8_t>(first | 0x06), second, 150);
    SetCCDFixtureDac1(0, 200);
    SetCCDFixtureDac2(0, 200);
    return status;
}

HRESULT CQVNoctane::TestTranslatorRegulators() {
    double volts = 0;
    ReadTranslatorRegulator(&volts, 25, false, 5);
    return ReportMeasurement(volts, 1.666, 1.55, 1.75, "NULL", "NULL", 1, 5, 3);
}
