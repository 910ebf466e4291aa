// The compact CCD board's analog test instruments: the B.I.T. table, the
// fixture operations on the fixture device, the DAC zeroing, tolerance
// limits, the eight servo loops, and the DAC range, laser DAC and clamp
// diode checks.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"

namespace {

// Report lines of at most 255 characters.
constexpr auto format = qvboardtests::text<256>;

// One row as the source lists it, with test table 1's levels only. BitTable copies the fields into
// raw bytes, so `channel` must stay 16 bits wide to match the two bytes copied there.
struct BitEntry {
    uint16_t channel;
    double expected, lower, upper;
    const char* name;
};

// Test table 1's levels; test table 2 has the clocks (rows 0-6) at -12.05.
constexpr BitEntry kBitEntries[CQVCompactCCDCtrlr::kBitRows] = {
    {117, 2, 1.95, 2.05, "RO Img Clk1"},
    {118, 2, 1.95, 2.05, "RO Img Clk2"},
    {119, 2, 1.95, 2.05, "RO Img Clk0"},
    {120, 2, 1.95, 2.05, "RO Ser Clk1"},
    {121, 2, 1.95, 2.05, "RO Ser Clk0"},
    {122, 2, 1.95, 2.05, "RO Rst Clk1"},
    {123, 2, 1.95, 2.05, "RO Ser Clk2"},
    {124, 4.35, 4.2, 4.5, "RO +5V Digital"},
    {125, 0, -0.05, 0.05, "RO Gnd1"},
    {126, 0, -0.05, 0.05, "RO Gnd2"},
    {127, 0, -0.05, 0.05, "RO Gnd3"},
    {128, 0, -0.05, 0.05, "RO AGnd"},
    {129, 0.02, -0.1, 0.1, "RO Laser DAC"},
    {130, 3.309, 3.235, 3.385, "RO +3.3V"},
    {131, 1.485, 1.45, 1.52, "RO +1.5V"},
    {132, 0.5, 0.2, 0.8, "RO +/-13V"},
    {133, 0, -0.25, 0.25, "RO Vrd"},
    {134, 0, -0.25, 0.25, "RO Vabd"},
    {135, 0, -0.25, 0.25, "RO Vod"},
    {136, 0, -0.1, 0.1, "RO Vabg"},
    {137, 0, -0.1, 0.1, "RO Vss"},
    {138, 9.85, 9.45, 10.25, "RO Vog"},
    {139, 0, -0.25, 0.25, "RO Current Bias"},
    {140, 9.85, 9.45, 10.25, "RO Spare 1"},
    {141, 0, -0.25, 0.25, "RO Spare 0"},
    {144, 1, 0.5, 1.5, "RO Diff Amp"},
    {142, 3.525, 2.55, 4.5, "RO Scaling Amp G"},
    {143, 1.7625, 1.275, 2.25, "RO Scaling Amp B"},
    {145, 0.4, 0.395, 0.405, "RO Input Offset"},
    {146, 2.5, 2.435, 2.565, "RO +2.5V Ref (ON)"},
    {146, 23.5, 22, 25, "RO +2.5V Ref (OFF)"},
    {147, 21.1625, 20.195, 22.13, "RO +21V"},
    {148, 4.0905, 4.019, 4.162, "RO +/-5V"},
};

// Layout of a packed row: channel at byte 0, flag at 2, six doubles at 8 to 55, then the name from
// 56. That leaves a name and its terminator 104 bytes before the next row starts. BitTable writes
// these offsets and BitTableRow reads them, so they change together.
constexpr size_t kRowBytes = 160, kNameOffset = 56;

// Both limits are excluded, so a reading exactly on one is no hit. A reading that is not a number
// fails the comparisons and is no hit either.
bool inside(double value, double target, double tolerance) {
    return target - tolerance < value && value < target + tolerance;
}

// A loop's final check fails only a read-out beyond a limit; one on the
// limit passes. A reading that is no number fails.
bool withinLimits(double value, double target, double tolerance) {
    return target - tolerance <= value && value <= target + tolerance;
}

// A fixture DAC code servoed on a reading. Each pass clips the code to full
// scale (a clip counts as a hit), writes it, checks the band on the
// previous reading (a miss clears the hits, except, with `zeroKeepsHits`,
// while the code sits at zero), takes and reports the reading and corrects
// the code by `step`, clipping it at zero (a hit with `zeroCounts`). Three
// hits converge; more than `passLimit` passes give up.
struct CodeServo {
    // Tested after the reading is taken, so with 15 the sixteenth reading is the one that gives
    // up, whatever it shows.
    int32_t passLimit;
    bool zeroKeepsHits, zeroCounts;
    std::function<void(int32_t code)> write;
    std::function<void(double* reading)> read;
    std::function<void(double reading, double code)> report;
    std::function<double(double reading)> step;
};

// `code` stays a double throughout and is cut to a whole number only when written, so corrections
// smaller than one count still add up over the passes. `*read` is left holding the last reading,
// both on convergence and on giving up.
bool runCodeServo(const CodeServo& s, double target, double tolerance, double code, double* read) {
    double previous = target + 1;
    int32_t hits = 0, passes = 0;
    for (;;) {
        // A code from a gain or a reading that is no number has no level to send.
        if (std::isnan(code)) return false;
        // This hit lasts only if the previous reading was in the band, because a miss clears the
        // counter a few lines down in the same pass. A code stuck at 4095 off target therefore
        // runs out its passes and does not converge.
        if (code >= 4096) code = 4095, ++hits;
        // A start code below zero stays out of the DAC's range, whatever its size.
        s.write(code < 0 ? -1 : static_cast<int32_t>(code));
        // With both flags set, a code held at zero gains a hit from the clip below on each pass
        // and loses none here, so the loop converges after three passes even off target.
        // ServoTestSignal, which sets both, tests the last reading again for that reason.
        if (inside(previous, target, tolerance)) ++hits;
        else if (!s.zeroKeepsHits || code > 0) hits = 0;
        // The band check trails the reading by one pass. Without clips, the earliest three hits
        // fall on passes 2, 3 and 4, and the reading of pass 4 is handed back without having been
        // checked itself.
        s.read(read);
        previous = *read;
        s.report(*read, code);
        if (++passes > s.passLimit) return false;
        code += s.step(*read);
        if (code < 0) {
            code = 0;
            if (s.zeroCounts) ++hits;
        }
        if (hits >= 3) return true;
    }
}

}  // namespace

// The table is built once, on the first call, and kept in a static, so the returned span stays
// valid afterwards. It holds one zeroed row beyond the last entry, which reads as channel 0 with
// an empty name.
std::span<const uint8_t> CQVCompactCCDCtrlr::BitTable() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> bytes((kBitRows + 1) * kRowBytes, 0);
        for (int32_t r = 0; r < kBitRows; ++r) {
            const BitEntry& e = kBitEntries[r];
            uint8_t* row = &bytes[size_t(r) * kRowBytes];
            // Rows 29 and 30 share channel 146, and this flag is what tells them apart. Both this
            // 30 and the 6 below are positions in kBitEntries, so inserting or moving a row there
            // means changing them too.
            const uint16_t flag = r == 30 ? 0 : 1;  // the reference-off row
            std::memcpy(row, &e.channel, 2);
            std::memcpy(row + 2, &flag, 2);
            // The first three doubles are test table 1's expected, lower and upper levels, the
            // last three test table 2's. They are equal except on rows 0 to 6, where table 2 takes
            // -12.05 with 0.3 either side.
            double limits[6] = {e.expected, e.lower, e.upper, e.expected, e.lower, e.upper};
            if (r <= 6) limits[3] = -12.05, limits[4] = -12.35, limits[5] = -11.75;
            std::memcpy(row + 8, limits, sizeof limits);
            std::memcpy(row + kNameOffset, e.name, std::strlen(e.name) + 1);
        }
        return bytes;
    }();
    return table;
}

// A row outside 0 to kBitRows - 1 gives back a default BitRow and no error. The fields are copied
// out with memcpy, as the byte table promises no alignment for them.
CQVCompactCCDCtrlr::BitRow CQVCompactCCDCtrlr::BitTableRow(int32_t row) {
    BitRow r;
    if (row < 0 || row >= kBitRows) return r;
    const uint8_t* bytes = BitTable().data() + size_t(row) * kRowBytes;
    std::memcpy(&r.channel, bytes, 2);
    std::memcpy(&r.flag, bytes + 2, 2);
    std::memcpy(r.limits, bytes + 8, sizeof r.limits);
    r.name = reinterpret_cast<const char*>(bytes + kNameOffset);
    return r;
}

// --- fixture operations ------------------------------------------------------

bool CQVCompactCCDCtrlr::SetCCDFixtureDac1(uint16_t value, int32_t waitMs) {
    // Selecting first lets the call work even after code that left the board device selected, as
    // ZeroMainBoardDACs does within each turn of its loop. None of these wrappers puts the earlier
    // selection back.
    SelectFixtureDevice();
    return CQVNoctane::SetCCDFixtureDac1(value, waitMs);
}

bool CQVCompactCCDCtrlr::SetCCDFixtureDac2(uint16_t value, int32_t waitMs) {
    SelectFixtureDevice();
    return CQVNoctane::SetCCDFixtureDac2(value, waitMs);
}

// Generates the same select-then-forward wrapper for the six readers, which share one signature.
// The macro is undefined after the last of them.
#define QV_COMPACT_FIXTURE_READER(name)                                                      \
    bool CQVCompactCCDCtrlr::name(double* out, int32_t count, bool trace, double waitMs) {   \
        SelectFixtureDevice();                                                               \
        return CQVNoctane::name(out, count, trace, waitMs);                                  \
    }
QV_COMPACT_FIXTURE_READER(ReadCCDFixtureDac1Counts)
QV_COMPACT_FIXTURE_READER(ReadCCDFixtureDac2Counts)
QV_COMPACT_FIXTURE_READER(ReadCCDFixtureTestSignal)
QV_COMPACT_FIXTURE_READER(ReadBatteryTestVoltage)
QV_COMPACT_FIXTURE_READER(ReadExtI2CDacVoltage)
QV_COMPACT_FIXTURE_READER(ReadLaserPowerVoltage)
#undef QV_COMPACT_FIXTURE_READER

bool CQVCompactCCDCtrlr::WriteCCDFixtureExpander(uint8_t first, uint8_t second, int32_t waitMs) {
    SelectFixtureDevice();
    return CQVNoctane::WriteCCDFixtureExpander(first, second, waitMs);
}

bool CQVCompactCCDCtrlr::ReadCCDFixtureExpander(uint8_t* first, uint8_t* second) {
    SelectFixtureDevice();
    return CQVNoctane::ReadCCDFixtureExpander(first, second);
}

HRESULT CQVCompactCCDCtrlr::CheckBatteryVoltage() {
    SelectFixtureDevice();
    return CQVNoctane::CheckBatteryVoltage();
}

HRESULT CQVCompactCCDCtrlr::CompactCCDPowerOn(int32_t on) {
    SelectFixtureDevice();
    return CQVNoctane::CompactCCDPowerOn(on);
}

bool CQVCompactCCDCtrlr::SetCCDBoardBitPair(uint8_t on) {
    SelectFixtureDevice();
    return CQVNoctane::SetCCDBoardBitPair(on);
}

// Opens a path through three I2C multiplexers, reads the converter at 0x4A and scales its counts.
// The multiplexer selections must come before the read. `*value` is written even when the read
// fails, so it counts only with a result of 1.
int32_t CQVCompactCCDCtrlr::ReadTranslatorChannel(int32_t channel, double* value, int32_t samples, bool report,
                                                  double waitMs) {
    // Factor per channel, from counts to the reported value: 1000 counts on channel 3 give 1.221,
    // while channels 0 and 1 stay in counts. The index is clamped, so a channel above 5 takes the
    // last factor, but the converter is still asked for the channel as given.
    static constexpr double kScale[6] = {1, 1, 0.003062, 0.001221, 0.001221, 0.000807};
    SelectFixtureDevice();
    SelectI2CMuxChannel(0x71, 0, 25);
    SelectI2CMuxChannel(0x74, 3, 25);
    SelectI2CMuxChannel(0x70, 1, 25);
    double counts = 0;
    const bool ok = ReadADS7828(0x4A, channel, &counts, samples, report, waitMs);
    *value = counts * kScale[std::clamp(channel, 0, 5)];
    // Done before returning on success and failure alike. Only this multiplexer is given -1 again;
    // the selections on 0x71 and 0x74 stay as made above.
    SelectI2CMuxChannel(0x70, -1, 25);
    return ok ? 1 : 0;
}

bool CQVCompactCCDCtrlr::SetSquareWave(int32_t on) {
    uint8_t first = 0, second = 0;
    bool ok = ReadCCDFixtureExpander(&first, &second);
    // Switching on clears bits 1 and 2, switching off sets them: 0xFF becomes 0xF9 for on. The
    // other bits and the second byte go back as they were read, since the expander is written as a
    // whole.
    first = on ? uint8_t(first & ~0x06) : uint8_t(first | 0x06);
    // The write stands left of `&&` so that a failed read cannot skip it, though it still makes
    // the result false.
    return WriteCCDFixtureExpander(first, second, 150) && ok;
}

// One code is 0.000153 V, and the fraction is cut off: 0.3 V gives 1960.78 and sends 1960. A
// request of 0.7 V gives 4575 and is refused before anything is sent.
bool CQVCompactCCDCtrlr::SetPampDac2Volts(double volts, int32_t settleMs) {
    const double code = volts / 0.000153;
    if (!(std::fabs(code) < 4096)) return false;  // not a number, or outside the DAC
    return SetCCDFixtureDac2(static_cast<int32_t>(code), settleMs);
}

// `*volts` first receives counts and is then scaled in place, with the same factor
// SetPampDac2Volts divides by. The two must stay equal, or a servo on this pair would settle at
// the wrong level.
int32_t CQVCompactCCDCtrlr::ReadPampDac2Volts(double* volts, int32_t samples, bool report, double waitMs) {
    const int32_t ok = ReadFixtureChannel1(volts, samples, report, waitMs);
    *volts *= 0.000153;
    return ok;
}

// The eight channels behind address 0x2B are written directly over I2C, DACs 108 to 111 through
// SetBoardDAC. Each turn ends by selecting the fixture device again, so the method leaves that one
// selected.
bool CQVCompactCCDCtrlr::ZeroMainBoardDACs() {
    bool ok = true;
    for (uint8_t channel = 0; channel < 8; ++channel) {
        SelectBoardDevice();
        SelectI2CMuxChannel(0x71, 1, 1);
        uint8_t bytes[2] = {channel, 0};
        // The write stands before `&& ok`, here and in the loop below, so one failure does not
        // keep the remaining DACs from being zeroed.
        ok = SUCCEEDED(m_board.I2CWrite(0x2B, bytes, 2)) && ok;
        SelectI2CMuxChannel(0x71, -1, 1);
        SelectFixtureDevice();
    }
    for (uint16_t dac = 108; dac <= 111; ++dac) ok = SetBoardDAC(dac, 0.0f) && ok;
    return ok;
}

void CQVCompactCCDCtrlr::ZeroDACs() {
    ZeroMainBoardDACs();
    SetCCDFixtureDac1(0, 200);
    SetCCDFixtureDac2(0, 200);
}

void CQVCompactCCDCtrlr::LimitsFromTolerance(double nominal, double tolerance, double* lower, double* upper,
                                             double minimum) {
    double half = tolerance;
    if (tolerance < 0) half = std::max(-tolerance / 100 * std::fabs(nominal), minimum);
    *lower = nominal - half;
    *upper = nominal + half;
}

// --- servo loops -------------------------------------------------------------

int32_t CQVCompactCCDCtrlr::ServoInputOffset(double target, double tolerance, double* inOut, int32_t report) {
    // `*inOut` comes in as the first value for DAC 165 and goes out as the last reading of channel
    // 145, not as the last setting.
    double value = *inOut, previous = target + 1, read = 0;
    int32_t hits = 0, passes = 0;
    bool converged = false;
    for (;;) {
        SetBoardDAC(165, static_cast<float>(value));
        // Hits add up over the whole loop here: a miss does not clear them, unlike in
        // runCodeServo. The two diff amp loops and ServoScaleGWithOffset count the same way.
        if (inside(previous, target, tolerance)) ++hits;
        Pause(2500);
        ReadAveragedChannel(145, &read, 25, 1);
        previous = read;
        if (report == 1 && hits < 3)
            ReportTestResult(m_strReportHeading,
                             format("TargetV: %9.5f  RO_INPUT_OFFSET: %9.5f  SetValue:  %9.5f", target, read, value), 0,
                             0);
        if (++passes > 40) break;
        // Only half the error is corrected per pass. With a target of 0.4 and a reading of 0.3 the
        // setting rises by 0.05, and the next pass measures what is left.
        value += (target - read) / 2;
        if (value < 0) value = 0, ++hits;
        if (hits >= 3) {
            converged = true;
            break;
        }
    }
    if (report == 1)
        ReportTestResult(m_strReportHeading,
                         format("TargetV: %9.5f  RO_INPUT_OFFSET: %9.5f  SetValue:  %9.5f", target, read, value), 1, 0);
    *inOut = read;
    return converged ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::ServoPampDac2(double target, double tolerance, double* inOut, int32_t report,
                                          int32_t settleMs) {
    // The start code comes from the target alone, so `*inOut` is only an output here. Each pass
    // corrects the whole error: a reading 0.01 V low raises the code by about 65. Neither flag is
    // set, so a clip at zero earns no hit.
    const CodeServo servo{
        50, false, false, [&](int32_t code) { SetCCDFixtureDac2(code, settleMs); },
        [&](double* read) { ReadPampDac2Volts(read, 50, false, 5); },
        [&](double read, double) {
            if (report == 1)
                ReportTestResult(m_strReportHeading, format("Target RO: %9.5f    PAMP_DAC2_OUT: %9.5f", target, read),
                                 0, 0);
        },
        [&](double read) { return (target - read) / 0.000153; }};
    double read = 0;
    const bool converged = runCodeServo(servo, target, tolerance, target / 0.000153, &read);
    if (report == 1) ReportMeasurement(read, target, target - tolerance, target + tolerance, "NULL", "NULL", 1, 5, 5);
    *inOut = read;
    return converged ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::ServoTestSignal(double target, double tolerance, double* inOut, int32_t report,
                                            int32_t settleMs) {
    const CodeServo servo{
        15, true, true, [&](int32_t code) { SetCCDFixtureDac1(code, settleMs); },
        [&](double* read) { ReadFixtureChannel2(read, 50, false, 5); },
        [&](double read, double) {
            if (report == 1)
                ReportTestResult(m_strReportHeading,
                                 format("Target RO: %9.5f    PAMP_TEST_SIG_RO: %9.5f", target, read), 0, 0);
        },
        [&](double read) { return (target - read) / 0.003062; }};
    // The servo starts at the code the target should need, 1632.9 for 5 V, so the value `*inOut`
    // came in with is not used.
    double read = 0;
    const bool converged = runCodeServo(servo, target, tolerance, target / 0.003062, &read);
    *inOut = read;
    // Convergence alone does not prove the target was met, since passes spent at code zero also
    // count as hits. The last reading must lie within the limits as well.
    return converged && withinLimits(read, target, tolerance) ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::NullDiffAmpWithOffset(double target, double tolerance, double* inOut, int32_t report) {
    double value = *inOut, previous = target + 1, read = 0, offset = 0;
    int32_t hits = 0, passes = 0;
    bool converged = false;
    for (;;) {
        // The clip sits at the top of the pass, so a negative start value is caught before it is
        // sent. Each clip counts as a hit, and two hits end this loop, which is why the result
        // also depends on the last reading.
        if (value < 0) value = 0, ++hits;
        SetBoardDAC(165, static_cast<float>(value));
        if (inside(previous, target, tolerance)) ++hits;
        Pause(5000);
        ReadAveragedChannel(144, &read, 25, 1);
        previous = read;
        if (report == 1) {
            // Read for the report line only; the servo does not use it.
            ReadAveragedChannel(145, &offset, 25, 1);
            ReportTestResult(m_strReportHeading, format("RO_DIFF_AMP: %9.5f      RO_IO: %9.5f", read, offset), 0, 0);
        }
        if (++passes > 15) break;
        // The correction is reading minus target because a higher offset lowers the diff amp's
        // output. With a gain of 10 and a reading 0.5 above target, the offset rises by 0.05. The
        // test signal works the other way, so NullDiffAmpWithTestSignal subtracts in the opposite
        // order.
        value += (read - target) / m_diffAmpGain;
        if (hits >= 2) {
            converged = true;
            break;
        }
    }
    *inOut = value;
    return converged && withinLimits(read, target, tolerance) ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::NullDiffAmpWithTestSignal(double target, double tolerance, double* inOut,
                                                      int32_t report) {
    double read = 0, signal = 0;
    ReadAveragedChannel(144, &read, 50, 1);
    ReadFixtureChannel2(&signal, 25, false, 20);
    // The first correction is made before the loop, from a reading taken at the level now applied.
    // `*inOut` must therefore come in as that level, or the first step starts from the wrong
    // place.
    double value = *inOut + (target - read) / m_diffAmpGain, previous = target + 1;
    SetCCDFixtureTestSignal(value, 200);
    int32_t hits = 0, passes = 0;
    bool converged = false;
    for (;;) {
        if (inside(previous, target, tolerance)) ++hits;
        Pause(5000);
        ReadAveragedChannel(144, &read, 25, 1);
        previous = read;
        if (report == 1) {
            ReadFixtureChannel2(&signal, 25, false, 20);
            ReportTestResult(m_strReportHeading, format("RO_DIFF_AMP: %9.5f   Pre-Amp Test Signal: %9.5f", read, signal),
                             0, 0);
        }
        if (++passes > 15) break;
        value += (target - read) / m_diffAmpGain;
        if (value < 0) value = 0;
        // Set before the exit test, so the value handed back in `*inOut` is the one last sent, on
        // convergence and on giving up alike. The clip above earns no hit here.
        SetCCDFixtureTestSignal(value, 200);
        if (hits >= 2) {
            converged = true;
            break;
        }
    }
    *inOut = value;
    return converged && withinLimits(read, target, tolerance) ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::ServoScaleGWithTestSignal(double target, double tolerance, double* inOut,
                                                      int32_t report, int32_t settleMs) {
    // Channel 142 sees the test signal through both gains, so an error there is divided by their
    // product. With gains of 4 and 5, a reading 1.0 low raises the signal by 0.05.
    const double gain = m_diffAmpGain * m_scaleGGain;
    double value = 0, read = 0;
    // The starting level is read back from the fixture and not taken from the caller; `*inOut`
    // only returns the last reading.
    ReadFixtureChannel2(&value, 25, false, 20);
    ReadAveragedChannel(142, &read, 25, 1);
    value += (target - read) / gain;
    int32_t hits = 0, passes = 0;
    bool converged = false;
    for (;;) {
        SetCCDFixtureTestSignal(value, settleMs);
        ReadAveragedChannel(142, &read, 25, 1);
        // Unlike the other servo loops, this one judges the reading just taken, so a hit belongs
        // to the level now applied, and the first pass can already score.
        if (!inside(read, target, tolerance)) {
            hits = 0;
        } else {
            ++hits;
            // Within half the tolerance the level is kept; between half and full it scores but is
            // still corrected. For a target of 3.5 and a tolerance of 0.1, a reading of 3.47
            // leaves the signal alone, while 3.43 counts and moves it.
            if (inside(read, target, tolerance / 2)) {
                if (hits >= 3) {
                    converged = true;
                    break;
                }
                // Skips the report, the pass count and the correction, so the same level is sent
                // and read again. This cannot go on without end, because each such pass adds a hit
                // and the third one leaves the loop.
                continue;  // the pass ends here
            }
        }
        if (report == 1)
            ReportTestResult(m_strReportHeading, format("Target RO: %9.5f    RO_SCALE_G_OUT_ID: %9.5f", target, read), 0,
                             0);
        if (++passes > 50) break;
        value += (target - read) / gain;
        if (value < 0) value = 0;
        if (hits >= 3) {
            converged = true;
            break;
        }
    }
    *inOut = read;
    return converged && withinLimits(read, target, tolerance) ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::ServoScaleGWithOffset(double target, double tolerance, double* inOut, int32_t report,
                                                  int32_t settleMs) {
    const double gain = m_diffAmpGain * m_scaleGGain;
    double value = 0, read = 0, offset = 0;
    ReadAveragedChannel(145, &value, 25, 1);
    ReadAveragedChannel(142, &read, 25, 1);
    // Starts from the offset now read on channel 145, so `*inOut` is not used on entry. The sign
    // is that of NullDiffAmpWithOffset: a reading above target raises the offset.
    value += (read - target) / gain;
    double previous = target + 1;
    int32_t hits = 0, passes = 0;
    bool converged = false;
    for (;;) {
        SetBoardDAC(165, static_cast<float>(value));
        if (inside(previous, target, tolerance)) ++hits;
        Pause(settleMs);
        ReadAveragedChannel(142, &read, 25, 1);
        previous = read;
        if (report == 1) {
            ReadAveragedChannel(145, &offset, 25, 1);
            ReportTestResult(m_strReportHeading, format("RO_SCALE_G_OUT_ID: %9.5f      RO_IO: %9.5f", read, offset), 0,
                             0);
        }
        if (++passes > 50) break;
        value += (read - target) / gain;
        if (value < 0) value = 0, ++hits;
        // The corrected value is sent at once and again at the top of the next pass. Sending it
        // here means DAC 165 was last given the value returned in `*inOut` when the loop ends on
        // its third hit.
        SetBoardDAC(165, static_cast<float>(value));
        if (hits >= 3) {
            converged = true;
            break;
        }
    }
    *inOut = value;
    return converged && withinLimits(read, target, tolerance) ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::ServoScaleBWithTestSignal(double target, double tolerance, double* inOut,
                                                      int32_t report, int32_t settleMs) {
    const double gain = m_diffAmpGain * m_scaleBGain;
    double read = 0, signal = 0;
    ReadAveragedChannel(143, &read, 50, 1);
    ReadFixtureChannel2(&signal, 25, false, 20);
    const CodeServo servo{
        25, false, true, [&](int32_t code) { SetCCDFixtureDac1(code, settleMs); },
        [&](double* reading) { ReadAveragedChannel(143, reading, 50, 1); },
        [&](double reading, double code) {
            if (report == 1)
                ReportTestResult(
                    m_strReportHeading,
                    format("Target RO: %9.5f    RO_SCALE_B_OUT_ID: %9.5f    COUNT: %9.2f", target, reading, code), 0,
                    0);
        },
        [&](double reading) { return ((target - reading) / gain) / 0.003062; }};
    // The signal now applied plus the change the error calls for, turned into a code. With a gain
    // of 10, a target of 2, a reading of 1 and a signal of 0.3, that is 0.4 V or code 130.6.
    const double code = ((target - read) / gain + signal) / 0.003062;
    const bool converged = runCodeServo(servo, target, tolerance, code, &read);
    *inOut = read;
    return converged && withinLimits(read, target, tolerance) ? 1 : 0;
}

// --- DAC range checks --------------------------------------------------------

int32_t CQVCompactCCDCtrlr::CheckDACRange(std::span<const uint8_t> table, uint16_t dac, uint16_t channel,
                                          double minimum, double maximum, double tolerance, double toleranceAtZero,
                                          double toleranceAtMaximum, double minimumHalfWidth, double steps,
                                          int32_t order, double final) {
    // Measures both ends of the range, derives a line from two inner points, then checks the inner
    // steps against that line. The steps thus test how straight the DAC's response is, while only
    // the ends are held to the nominal voltages.
    std::string name;
    GetChannelName(table, channel, &name);
    const std::string header = format("%s DAC Range Check", name.c_str());
    ReportTestResult(header, header, 1, 0);
    SelectBoardDevice();
    HRESULT status = S_OK;
    // A point whose read-out did not answer is no measurement: the check
    // fails even where the 0 it left lies inside the limits.
    bool readOk = true;
    auto setAndRead = [&](double value) {
        SetBoardDAC(dac, static_cast<float>(value));
        Pause(1000);
        double reading = 0;
        // The read stands left of `&&`, so it is still taken after an earlier one failed; the
        // later points are then measured and reported as usual.
        readOk = ReadAveragedChannel(channel, &reading, 25, 1) && readOk;
        return reading;
    };
    double lower = 0, upper = 0;
    const double vmax = setAndRead(maximum);
    // An end at exactly 0 takes its own tolerance, as a percentage of 0 has no width. A maximum of
    // 18 with 0.5 is checked from 17.5 to 18.5, a maximum of 0 with 0.09 from -0.09 to 0.09.
    LimitsFromTolerance(maximum, maximum == 0 ? toleranceAtZero : toleranceAtMaximum, &lower, &upper,
                        minimumHalfWidth);
    ReportTestResult(header, "Maximum Voltage Check", 0, 0);
    // The results are OR-ed together, which loses the single codes but keeps any failure, since
    // S_OK is 0. Only the comparison with S_OK at the end uses the sum.
    status |= ReportMeasurement(vmax, maximum, lower, upper, name + " Maximum Voltage RO: ", "NULL", 1, 5, 5);
    const double vmin = setAndRead(minimum);
    LimitsFromTolerance(minimum, minimum == 0 ? toleranceAtZero : tolerance, &lower, &upper, minimumHalfWidth);
    // Widens the band of a strongly negative minimum up to -10. For -12 at 2.5 % the limits -12.3
    // to -11.7 become -12.3 to -10; a minimum of 0 is not affected.
    if (upper <= -10) upper = -10;
    ReportTestResult(header, "Minimum Voltage Check", 0, 0);
    status |= ReportMeasurement(vmin, minimum, lower, upper, name + " Minimum Voltage RO: ", "NULL", 1, 5, 5);
    // A line through two points set from the readings.
    const double n = steps, span = vmax - vmin;
    // The points lie one step inside each measured end: for readings of 0 and 18 with 9 steps they
    // are 16 and 2. `steps` must be above 2, because at 2 both points fall together and the slope
    // divides by zero.
    const double s1 = vmin + (n - 1) * span / n, s2 = vmin + span / n;
    const double r1 = setAndRead(s1), r2 = setAndRead(s2);
    const double slope = (r1 - r2) / (s1 - s2);
    // Uses a fresh reading at the lower point, not `r2`, so the line passes through this third
    // reading. With a slope of 1 and 2.05 read at 2.0, the intercept is 0.05.
    const double intercept = setAndRead(s2) - slope * s2;
    for (int32_t i = 1; i <= int32_t(n) - 1; ++i) {
        // Order 1 climbs from the measured minimum, any other order descends from the maximum.
        // With 9 steps from 0 to 18 it visits 2, 4 and so on to 16; the ends are left out because
        // they were checked above.
        const double value = order == 1 ? vmin + i * span / n : vmax - i * span / n;
        const double reading = setAndRead(value);
        const double expected = value * slope + intercept;
        LimitsFromTolerance(expected, tolerance, &lower, &upper, minimumHalfWidth);
        status |= ReportMeasurement(reading, expected, lower, upper, name + " Voltage RO: ", "NULL", 1, 5, 5);
    }
    // Reached on success and failure alike, as nothing above returns early: the DAC is left at
    // `final` and the fixture device is selected again.
    SetBoardDAC(dac, static_cast<float>(final));
    SelectFixtureDevice();
    return status == S_OK && readOk ? 1 : 0;
}

// Returns 0 when all ranges pass and 1 when one fails, the reverse of CheckDACRange. As an
// HRESULT, 1 is S_FALSE, which SUCCEEDED accepts, so a caller has to compare the value itself.
HRESULT CQVCompactCCDCtrlr::TestDACRanges() {
    struct Range {
        uint16_t dac, channel;
    };
    struct Group {
        const char* title;
        std::vector<Range> ranges;
        double minimum, maximum, atZero, halfWidth, steps;
        int32_t order;
        bool lineAfterEach;
    };
    const Group groups[] = {
        {"Positive Bias Generators", {{100, 134}, {101, 135}, {102, 133}, {103, 141}}, 0, 18.0, 0.18, 0.1, 9, 1, true},
        {"Negative Bias Generators", {{105, 136}, {106, 137}}, -12.0, 0, 0.09, 0.1, 6, 0, true},
        {"Negative to Positive Bias Generators", {{107, 138}, {104, 140}}, -12.0, 10.0, 0.1, 0.125, 11, 1, false},
    };
    const std::string title = "DAC Range Tests";
    ReportTaggedText("Voltage Bias Tests");
    ReportTestResult(title, title, 1, 1);
    ZeroDACs();
    bool failed = false;
    for (const Group& g : groups) {
        ReportTestResult(title, g.title, 1, 0);
        for (size_t i = 0; i < g.ranges.size(); ++i) {
            const Range& r = g.ranges[i];
            // The -2.5 is a percentage, used for the inner steps and for a minimum other than 0;
            // the 0.5 is in volts, for a maximum other than 0. A failed range is only noted, so
            // the remaining ones still run.
            if (!CheckDACRange(BitTable(), r.dac, r.channel, g.minimum, g.maximum, -2.5, g.atZero, 0.5, g.halfWidth,
                               g.steps, g.order, 0))
                failed = true;
            if (g.lineAfterEach || i == 0)
                ReportTestResult(title, "------------------------------------------------------------", 1, 1);
        }
    }
    ZeroDACs();
    return failed ? 1 : 0;
}

// Follows the scheme of CheckDACRange on DAC 111 with fixed limits and four steps, and adds the
// fixture's own reading of the same output at each inner point.
int32_t CQVCompactCCDCtrlr::CheckLaserDAC() {
    const std::string title = "Laser DAC Check";
    std::string name;
    GetChannelName(BitTable(), 129, &name);
    ReportTestResult(title, title, 0, 0);
    SelectBoardDevice();
    HRESULT status = S_OK;
    bool readOk = true;  // as in the range check
    auto setAndRead = [&](double value) {
        SetBoardDAC(111, static_cast<float>(value));
        Pause(10000);
        double reading = 0;
        readOk = ReadAveragedChannel(129, &reading, 25, 1) && readOk;
        return reading;
    };
    const double vmax = setAndRead(5.0);
    ReportTestResult(title, "Maximum Voltage Check", 0, 0);
    status |= ReportMeasurement(vmax, 4.9, 4.7, 5.1, name + " Maximum Voltage RO: ", "NULL", 1, 5, 5);
    const double vmin = setAndRead(0);
    double lower = 0, upper = 0;
    LimitsFromTolerance(0, 0.1, &lower, &upper, 0.1);
    ReportTestResult(title, "Minimum Voltage Check", 0, 0);
    status |= ReportMeasurement(vmin, 0, lower, upper, name + " Minimum Voltage RO: ", "NULL", 1, 5, 5);
    const double n = 4, span = vmax - vmin;
    const double s1 = vmin + (n - 1) * span / n, s2 = vmin + span / n;
    const double r1 = setAndRead(s1), r2 = setAndRead(s2);
    const double slope = (r1 - r2) / (s1 - s2);
    const double intercept = setAndRead(s2) - slope * s2;
    for (int32_t i = 1; i <= 3; ++i) {
        const double value = vmin + i * span / n;
        const double reading = setAndRead(value);
        const double expected = value * slope + intercept;
        // The floor of 0.1 governs for expectations up to 4 V, where 2.5 % is no more than that.
        // An expected 2.45 is thus checked from 2.35 to 2.55.
        LimitsFromTolerance(expected, -2.5, &lower, &upper, 0.1);
        double fixture = 0;
        readOk = ReadFixtureChannel3(&fixture, 25, false, 20) && readOk;
        status |= ReportMeasurement(reading, expected, lower, upper, name + " Voltage RO: ", "NULL", 0, 5, 5);
        status |= ReportMeasurement(fixture, expected, lower, upper, "NULL", "NULL", 0, 5, 5);
        // The two readings must also agree with each other. With 2.45 from the board and 2.52 from
        // the fixture, both fit limits of 2.35 to 2.55, but their difference of 0.07 is above
        // 0.05.
        status |= ReportMeasurement(std::fabs(fixture - reading), 0, 0, 0.05,
                                    "Found an Absolute Read Out Difference of: ", "Difference: ", 1, 5, 5);
    }
    SetBoardDAC(111, 0.0f);
    SelectFixtureDevice();
    return status == S_OK && readOk ? 1 : 0;
}

int32_t CQVCompactCCDCtrlr::CheckClampDiodes() {
    const std::string title = "Clamp Diode Check";
    ReportTestResult(title, title, 0, 0);
    // The offset and test signal are read on entry because they are the levels put back after each
    // side.
    double offset = 0, signal = 0, diff = 0;
    // As in the range check, a read that did not answer fails the check.
    bool readOk = ReadAveragedChannel(145, &offset, 25, 1) != 0;
    readOk = ReadFixtureChannel2(&signal, 25, false, 20) && readOk;
    HRESULT status = S_OK;
    // Each side drives the diff amp far to one side by pairing a low level on one input with a
    // high one on the other. The limits are absolute, 0.5 around -3.25 and 0.7 around 7.05.
    struct Side {
        const char* text;
        double signal, offset, expected, lower, upper;
    } sides[] = {{"Check the Negative Clamp Diodes", 0.25, 3.0, -3.25, -3.75, -2.75},
                 {"Check the Positive Clamp Diodes", 5.0, 0.25, 7.05, 6.35, 7.75}};
    for (const Side& s : sides) {
        ReportTestResult(title, s.text, 0, 0);
        SetCCDFixtureTestSignal(s.signal, 5);
        SetBoardDAC(165, static_cast<float>(s.offset));
        readOk = ReadAveragedChannel(144, &diff, 25, 1) && readOk;
        // The entry levels go back right after the reading, before it is judged, so neither clamp
        // condition is held during the report and the method ends with them restored whatever the
        // verdict.
        SetCCDFixtureTestSignal(signal, 200);
        SetBoardDAC(165, static_cast<float>(offset));
        status |= ReportMeasurement(diff, s.expected, s.lower, s.upper, "NULL", "NULL", 1, 5, 5);
    }
    return status == S_OK && readOk ? 1 : 0;
}
