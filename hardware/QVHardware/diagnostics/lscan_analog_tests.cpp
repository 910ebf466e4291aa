// The line-scan main board's analog tests (offset DAC balance and
// gain/linearity for the Toshiba head, DAC offset and gain/linearity for the
// Hamamatsu head) and the head boards' tests.

#include <algorithm>
#include <cmath>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/lscan_board_test.h"
#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/usb_ccd/pda_controller.h"
#include "hardware/support/qv_logger.h"
#include "platform/os/text.h"

using kestrola::com::Variant;

namespace {

// Formats one report line with the default buffer size of the shared text helper.
constexpr auto line = qvboardtests::text<>;

std::u16string wide(const std::string& text) { return kestrola::os::utf8ToUtf16(text); }

const std::string kSeparator(48, '-');

}  // namespace

// Drops the status of ReadVolts and returns the value alone. A test that must tell a missing
// reading from 0 V has to call ReadVolts itself, as the imager analog tests do.
float CQVLScanBoardTest::volts(uint16_t address, int32_t channel, int32_t delayMs) {
    float v = 0;
    ReadVolts(address, channel, &v, 5, delayMs);
    return v;
}

// The parameter fourth is itself a format string and must hold exactly one floating-point
// conversion, because value is formatted through it. It lets one routine label the last line as an
// offset DAC or as a signal level.
void CQVLScanBoardTest::conditions(const std::string& heading, float ro1, float ro2,
                                   const std::string& fourth, float value, int32_t before) {
    ReportLine(heading, "Test Conditions:", 0, before);
    ReportLine(heading, line("RO_DAC1: %0.5f", ro1), 0, 0);
    ReportLine(heading, line("RO_DAC2: %0.5f", ro2), 0, 0);
    ReportLine(heading, line(fourth.c_str(), value), 1, 0);
}

void CQVLScanBoardTest::results(const std::string& heading, double mean, double stdDev, int32_t after) {
    ReportLine(heading, "Results:", 0, 0);
    ReportLine(heading, line("Counts: %0.3f           StdDev: %0.3f", mean, stdDev), after, 0);
}

// Prints the limits without judging anything. The verdict is taken separately with InRange, so a
// changed limit has to be changed in both calls.
void CQVLScanBoardTest::expectation(const std::string& heading, const char* what, double expected,
                                    double lower, double upper) {
    ReportLine(heading,
               line("Expected %s: %11.3f  Lower Limit: %11.3f  Upper Limit: %11.3f", what, expected, lower,
                    upper),
               0, 0);
}

void CQVLScanBoardTest::writeRedOffset(int32_t offset) {
    if (!m_pDevice) return;
    // The offset travels as a magnitude with a sign bit at 0x100: +5 is sent as 0x005 and -5 as
    // 0x105. The magnitude must stay at or below 255, or it would run into the sign bit.
    const auto value = static_cast<uint16_t>(offset >= 0 ? offset : -offset + 0x100);
    uint8_t reply[2] = {0, 0};
    // The offset is carried in the value field of a read request; the two reply bytes are not
    // looked at.
    m_pDevice->EzUsb().VendorRequest(1, 0xB2, 16, value, reply, 2);
}

// --- Toshiba head --------------------------------------------------------------------------

int32_t CQVLScanBoardTest::TestOffsetDacBalance() {
    // Two points give the board's gain from the offset DAC to counts. A base line is then checked
    // against an absolute prediction, and each further level against the level before it, using
    // that measured gain.
    int32_t result = 1;
    ReportTaggedText("Offset DAC Balance");
    std::string h = "Gain Verification";
    ReportLine(h, "Gain Verification", 1, 1);
    ReportLine(h, "Set Red Offset to 0", 1, 0);
    writeRedOffset(0);
    pause(100);
    ReportLine(h, "Gain Test Set Levels", 0, 0);
    ReportLine(h, line("Set Level 1: %0.3f", 1.68), 0, 0);
    ReportLine(h, line("Set Level 2: %0.3f", 2.52), 1, 0);
    // Both fixture levels are held at 1.9 V, so the change in counts comes from the offset DAC
    // alone.
    TrackFixtureDacVolts(12, 1.9f, 10, 5);
    TrackFixtureDacVolts(13, 1.9f, 10, 5);
    // Measures one point: sets the offset DAC, waits a second, acquires, then reads back the
    // levels. The read-back offset is handed out, so the gain rests on the voltage measured and
    // not on the one asked for.
    auto point = [&](float level, double* count, float* offset) {
        setDeviceDacVolts(12, level);
        pause(1000);
        double sd = 0;
        AcquireCounts(count, &sd);
        const float r1 = volts(73, 3, 5), r2 = volts(73, 7, 5);
        *offset = volts(72, 4, 5);
        conditions(h, r1, r2, "Main Board Offset DAC: %0.5f", *offset, 0);
        results(h, *count, sd, 1);
    };
    double countA = 0, countB = 0;
    float offsetA = 0, offsetB = 0;
    point(1.68f, &countA, &offsetA);
    point(2.52f, &countB, &offsetB);
    // Counts become volts at 4 V for 65536 counts, then are divided by the change in offset
    // voltage. A rise of 33000 counts over 0.84 V gives 132000 / 55050, about 2.398, inside the
    // 2.34 to 2.47 window.
    const double gain = 4.0 * (countB - countA) / (65536.0 * (offsetB - offsetA));
    ReportLine(h, line("Change in RO_DAC1: %0.5f", offsetB - offsetA), 0, 0);
    ReportLine(h, line("Change in Counts: %0.5f", countB - countA), 0, 0);
    ReportLine(h, line("Gain: %0.5f", gain), 1, 0);
    expectation(h, "Gain", 2.405, 2.34, 2.47);
    // The three flags are the verdicts on counts, deviation and gain; a quantity not judged here
    // is passed as 1.
    if (FAILED(ReportVerdict(1, 1, InRange(gain, 2.34, 2.47), 1))) result = 0;
    ReportLine(h, kSeparator, 0, 0);
    ReportLine(h, "*** Offset DAC Balance ***", 0, 0);

    h = "Base Line Acqusition";
    ReportLine(h, "Base Line Acqusition", 0, 0);
    TrackDeviceOffsetDac(12, 1.4f, 5, 5);
    pause(1000);
    const float r = volts(73, 3, 5);
    float v = volts(72, 4, 5);
    double count = 0, sd = 0;
    AcquireCounts(&count, &sd);
    results(h, count, sd, 1);
    // 16384 counts stand for one volt. With the offset at 1.4 V, a gain of 2.405 and RO_DAC1 at
    // 1.9 V this is (3.367 - 3.04) * 16384, about 5358 counts. The window of 3500 either way is
    // wide because the prediction is absolute.
    double expected = (v * gain - r * 1.6) * 16384.0;
    expectation(h, "Counts", expected, expected - 3500, expected + 3500);
    expectation(h, "StdDev", 5.0, 3.5, 6.5);
    bool verdicts = SUCCEEDED(
        ReportVerdict(InRange(count, expected - 3500, expected + 3500), InRange(sd, 3.5, 6.5), 1, 1));
    double previous = count;
    float previousOffset = v;
    // Each pass raises the offset DAC by 0.2 V, and a stop request ends the sweep before the next
    // level.
    for (float level = 1.6f; level <= 2.8f && !m_bStop; level += 0.2f) {
        ReportLine(h, kSeparator, 0, 0);
        h = "Offset DAC Balance";
        ReportLine(h, "*** Offset DAC Balance ***", 0, 0);
        setDeviceDacVolts(12, level);
        pause(1000);
        const float r1 = volts(73, 3, 5), r2 = volts(73, 7, 5);
        v = volts(72, 4, 5);
        AcquireCounts(&count, &sd);
        conditions(h, r1, r2, "Main Board Offset DAC: %0.5f", v, 0);
        results(h, count, sd, 1);
        // Predicts from the last measured count and the measured change in offset. A 0.2 V step at
        // a gain of 2.405 should add about 7881 counts, and the error of one step is not carried
        // into the whole sweep, which is why 500 counts suffice.
        expected = previous + (v - previousOffset) * 16384.0 * gain;
        expectation(h, "Counts", expected, expected - 500, expected + 500);
        expectation(h, "StdDev", 5.0, 3.5, 6.5);
        if (FAILED(ReportVerdict(InRange(count, expected - 500, expected + 500), InRange(sd, 3.5, 6.5), 1, 1)))
            verdicts = false;
        // Updated after a failed level too, so the next level is judged by its own step.
        previous = count;
        previousOffset = v;
    }
    // A stop leaves levels unmeasured: the test is not passed.
    if (!verdicts || m_bStop) result = 0;
    const std::string stars(48, '*');
    ReportLine(stars, stars, 0, 0);
    ReportLine(stars, stars, 1, 0);
    return result;
}

int32_t CQVLScanBoardTest::TestGainLinearity() {
    // Here the offset DAC stays put and RO_DAC1 moves. The gain is measured over one large step,
    // the dark level is brought to 2000 counts, and RO_DAC1 is then lowered in small steps, each
    // checked against the one before.
    int32_t result = 1;
    const std::string h;
    ReportTaggedText("Gain/Linearity");
    ReportLine(h, "Gain Verification", 0, 1);
    TrackFixtureDacVolts(12, 2.5f, 10, 5);
    TrackFixtureDacVolts(13, 3.0f, 10, 5);
    TrackDeviceOffsetDac(12, 2.0f, 10, 5);
    // Both outputs belong to the same point: the mean count and the RO_DAC1 voltage read back
    // before the acquisition.
    auto point = [&](double* count, float* r1) {
        *r1 = volts(73, 3, 100);
        const float r2 = volts(73, 7, 100), off = volts(72, 4, 100);
        conditions(h, *r1, r2, "Main Board Offset DAC: %0.5f", off, 1);
        pause(3000);
        double sd = 0;
        AcquireCounts(count, &sd);
        results(h, *count, sd, 0);
    };
    double count1 = 0, count2 = 0;
    float r1 = 0, r2 = 0;
    point(&count1, &r1);
    // Lowering RO_DAC1 from 2.5 V to 1.0 V is expected to raise the count.
    SetFixtureDacVolts(12, 1.0f);
    point(&count2, &r2);
    // Here r1 and r2 are the RO_DAC1 readings of the first and second point. They are subtracted
    // in the opposite order to the counts, so the gain comes out positive: 39322 counts over 1.5 V
    // give 1.6.
    const double gain = 4.0 * (count2 - count1) / (65536.0 * (r1 - r2));
    ReportLine(h, line("Change in RO_DAC1: %0.5f", r1 - r2), 0, 0);
    ReportLine(h, line("Change in Counts: %0.5f", count2 - count1), 0, 0);
    ReportLine(h, line("Gain: %0.5f", gain), 1, 0);
    expectation(h, "Gain", 1.6, 1.6 * 0.975, 1.6 * 1.025);
    bool verdicts = SUCCEEDED(ReportVerdict(1, 1, InRange(gain, 1.6 * 0.975, 1.6 * 1.025), 1));
    ReportLine(h, kSeparator, 0, 0);
    ReportLine(h, "*** Gain/Linearity ***", 1, 0);
    int32_t offset = 0;
    // Brings the count to within 50 of 2000 so that the sweep starts near the bottom of the range.
    // A failed adjustment fails the test at the end, but the sweep still runs and is reported.
    const bool adjusted = AdjustRedChannelOffset(3.0, 3.0, 2.0, 2000, &offset, 50, 50, 1) == 0;
    pause(3000);
    float r = volts(73, 3, 100);
    double count = 0, sd = 0;
    AcquireCounts(&count, &sd);
    results(h, count, sd, 1);
    expectation(h, "Counts", 2000, 1925, 2075);
    if (FAILED(ReportVerdict(InRange(count, 1925, 2075), 1, 1, 1))) verdicts = false;
    double previous = count, sum = 0;
    float previousR = r;
    int32_t readings = 0;
    // Starts 0.2 V below the 3.0 V at which the adjustment was made, so the first step is measured
    // against the adjusted dark level.
    for (float level = 2.8f; level > 0.7f && !m_bStop; level -= 0.2f) {
        SetFixtureDacVolts(12, level);
        r = volts(73, 3, 100);
        const float ro2 = volts(73, 7, 100), off = volts(72, 4, 100);
        ReportLine(h, kSeparator, 0, 0);
        ReportLine(h, "*** Gain/Linearity ***", 0, 0);
        conditions(h, r, ro2, "Main Board Offset DAC: %0.5f", off, 0);
        pause(1000);
        AcquireCounts(&count, &sd);
        // The expected count adds the measured drop in RO_DAC1, at the gain found above, to the
        // last count: 0.2 V at a gain of 1.6 adds about 5243. The limits are 500 counts either
        // way.
        const double middle = (previousR - r) * 16384.0 * gain + previous;
        const double lower = middle - 500, upper = middle + 500;
        // The gain of this step alone, from neighbouring readings. It is reported and averaged but
        // not judged; the verdict rests on the count and the deviation.
        const double readingGain = 4.0 * (count - previous) / (65536.0 * (previousR - r));
        sum += readingGain;
        ++readings;
        results(h, count, sd, 1);
        ReportLine(h, line("Gain For This Reading: %0.3f", readingGain), 1, 0);
        expectation(h, "Counts", middle, lower, upper);
        expectation(h, "StdDev", 5.0, 3.5, 6.5);
        // The deviation of the first level is printed but not judged. The exact comparison holds
        // because level is still the starting constant on that pass, and later levels are lower.
        const int32_t sdOk = level == 2.8f ? 1 : InRange(sd, 3.5, 6.5);
        if (FAILED(ReportVerdict(InRange(count, lower, upper), sdOk, 1, 1))) verdicts = false;
        previous = count;
        previousR = r;
    }
    ReportLine(h, kSeparator, 1, 0);
    // A stop before the first level leaves no readings, and the guard then prints 0 instead of
    // dividing by zero.
    ReportLine(h, line("Average Board Gain: %0.3f", readings ? sum / readings : 0.0), 1, 0);
    // A stop leaves levels unmeasured: the test is not passed.
    if (!verdicts || !adjusted || m_bStop) result = 0;
    return result;
}

HRESULT CQVLScanBoardTest::AdjustRedChannelOffset(double roDac1, double roDac2, double offsetVolts,
                                                  int32_t target, int32_t* offset,
                                                  double firstTolerance, double secondTolerance,
                                                  int32_t setUp) {
    // Searches for the red channel offset that brings the mean count to the target. It acquires,
    // steps the offset toward the goal, and acquires again until the count is within tolerance or
    // the search gives up.
    int32_t value = 0, adjustments = 0;
    if (offset) *offset = 0;
    const double goal = static_cast<uint16_t>(target);
    const std::string h = "AD9826 Red Channel Offset Adjust";
    ReportTestLine(h, h);
    m_strHeading = h;
    // With any other setUp value the DACs stay as the caller left them, and the three voltages are
    // not used.
    if (setUp == 1) {
        TrackFixtureDacVolts(12, static_cast<float>(roDac1), 10, 5);
        TrackFixtureDacVolts(13, static_cast<float>(roDac2), 10, 5);
        setDeviceDacVolts(12, static_cast<float>(offsetVolts));
        const float off = volts(72, 4, 100), r1 = volts(73, 3, 100), r2 = volts(73, 7, 100);
        conditions(h, r1, r2, "Main Board Offset DAC Readout: %0.5f", off, 0);
    }
    pause(3000);
    double mean = 0, sd = 0;
    AcquireCounts(&mean, &sd);
    auto report = [&] {
        ReportTestLine(h, line("ADC Offset: %i    dAvg: %0.5f     dStdDev: %0.5f", value, mean, sd));
    };
    report();
    HRESULT result = S_OK;
    // The first tolerance decides whether any adjustment is made, the second when the search may
    // end. If the first reading already fits, no offset is written and 0 is handed back.
    if (!(goal - firstTolerance <= mean && mean <= goal + firstTolerance)) {
        for (;;) {
            if (goal - secondTolerance <= mean && mean <= goal + secondTolerance) break;
            int32_t step = 2;
            // Steps of 2 cover the distance; within 250 counts of the goal the step drops to 1.
            // For a goal of 2000 that is above 1750 and below 2250.
            if (goal - 250 < mean && mean < goal + 250) {
                step = 1;
                pause(100);
            }
            // The direction assumes that a larger offset raises the count.
            if (mean < goal)
                value += step;
            else if (mean > goal)
                value -= step;
            writeRedOffset(value);
            pause(100);
            AcquireCounts(&mean, &sd);
            report();
            // Gives up once the offset is 255 or more in either direction, after more than 600
            // corrections, or on a stop. The test comes before the next tolerance check, so a
            // count that has just come into range does not rescue the search.
            if (value >= 255 || value <= -255 || ++adjustments > 600 || m_bStop) {
                ReportTestLine(h, "+++ Failed to Ajust the AD9826 Red Channel Offset within Limits");
                result = E_FAIL;
                break;
            }
        }
    }
    // The last offset tried is handed back after a failure as well, so the result must be checked
    // before the value is used.
    if (offset) *offset = value;
    return result;
}

// --- Hamamatsu head ------------------------------------------------------------------------

bool CQVLScanBoardTest::signalIncrement(const std::string& heading, float ro2, double count,
                                        double* offset) {
    // The starting count must lie between 20000 and 32500; outside that the board's gain is
    // suspect, and the step below would say nothing about the fixture.
    if (std::fabs(count - 26250) > 6250) {
        ReportLine(heading, "Error - Check Board Gain", 0, 0);
        return false;
    }
    // The count expected after raising DAC 13 by 0.1 V at a gain of 4: 0.1 * 4 * 16383.75 is
    // 6553.5.
    const double target = count + 6553.5;
    // The new level is taken from the voltage read back and not from the last set value. DAC 12
    // must stay unchanged, because the signal is the difference between the two.
    TrackFixtureDacVolts(13, ro2 + 0.1f, 5, 100);
    pause(250);
    double sd = 0;
    AcquireCounts(&count, &sd);
    ReportLine(heading, line("Target: %0.3f", target), 0, 0);
    ReportLine(heading, line("Counts: %0.3f           Diff: %0.3f", count, target - count), 0, 0);
    // A miss of more than 2000 counts is rejected. A smaller one is turned back into volts at the
    // input: 655 counts short gives about 0.010 V, which callers add to the levels they set on DAC
    // 13.
    if (std::fabs(target - count) > 2000) {
        ReportLine(heading, "Error - Check Board Gain", 0, 0);
        return false;
    }
    *offset = (target - count) * 4 / 65535 / 4.0;
    ReportLine(heading, line("Offset: %0.3f", *offset), 0, 0);
    return true;
}

int32_t CQVLScanBoardTest::TestHamamatsuDacOffset() {
    // First calibrates the fixture's 0.1 V step, then keeps a 0.5 V signal while both levels move
    // together from high to low. The board's offset DAC follows, so the count should stay nearly
    // the same at every point.
    int32_t result = CheckMainBoardPowerOn();
    const bool i2c = m_pFixture->IsI2CVariant();
    // The I2C variant of the fixture uses its own offset voltages, here and in the table of points
    // below.
    const float boardOffset = i2c ? 1.875f : 2.2f;
    std::string h;
    ReportTaggedText("Hamamatsu Main Board DAC Offset Test");
    ReportLine(h, "Signal Increment Calibration", 0, 1);
    TrackDeviceOffsetDac(12, boardOffset, 10, 5);
    TrackFixtureDacVolts(12, 1.5f, 5, 100);
    TrackFixtureDacVolts(13, 1.9f, 5, 100);
    float r1 = volts(73, 3, 100), r2 = volts(73, 7, 100);
    conditions(h, r1, r2, "Signal Level: %0.5f", r2 - r1, 0);
    pause(7500);
    double count = 0, sd = 0;
    AcquireCounts(&count, &sd);
    results(h, count, sd, 1);
    double offset = 0;
    if (!signalIncrement(h, r2, count, &offset)) return finish(0);
    // The points are measured only if the power check returned 1; any other code goes to finish
    // unchanged.
    if (result == 1) {
        // The three tables share one index: each DAC 12 level has its matching board offset for
        // either fixture. An entry added to one must be added to the others, and the loop's start
        // adjusted.
        const float dac12[] = {0.25f, 0.75f, 1.25f, 1.75f, 2.25f, 2.75f};
        const float standard[] = {0.865f, 1.3f, 1.725f, 2.15f, 2.6f, 3.025f};
        const float variant[] = {0.735f, 1.1f, 1.465f, 1.825f, 2.2f, 2.525f};
        double logged = 0, closest = 4.0;
        bool ok = true;
        for (int i = 5; i >= 0 && !m_bStop; --i) {
            h = "*** DAC Offset Test ***";
            ReportLine(h, kSeparator, 0, 0);
            ReportLine(h, "*** DAC Offset Test ***", 1, 0);
            TrackFixtureDacVolts(12, dac12[i], 5, 100);
            ReportSetValueFloat("DAC1", "DAC1", dac12[i], 1);
            // DAC 13 is set 0.5 V above DAC 12 plus the calibrated correction: 2.75 V and a
            // correction of 0.010 V give 3.26 V. The report below names the level without the
            // correction.
            TrackFixtureDacVolts(13, static_cast<float>(dac12[i] + 0.5f + offset), 5, 100);
            ReportSetValueFloat("DAC2", "DAC2", dac12[i] + 0.5f, 1);
            r1 = volts(73, 3, 100);
            r2 = volts(73, 7, 100);
            const float signal = r2 - r1;
            const float board = i2c ? variant[i] : standard[i];
            setDeviceDacVolts(12, board);
            ReportSetValueFloat("OffsetDAC", "OffsetDAC", board, 1);
            pause(3000);
            AcquireCounts(&count, &sd);
            // Overwrites the figures of the acquisition before it, so the second one is what gets
            // judged.
            AcquireCounts(&count, &sd);
            ReportLine(" ", " ", 0, 0);
            m_strHeading = h;
            // Counts become volts at 16384 per volt and are divided by the signal read back: 32768
            // counts at 0.5 V give a gain of 4.0.
            const double gain = count / 16384.0 / signal;
            // Keeps the gain nearest to 4.0 over all points. Since closest starts at 4.0, a gain
            // has to lie between 0 and 8 to be kept; if none does, logged stays 0 and fails the
            // final check.
            if (std::fabs(gain - 4.0) < closest) {
                closest = std::fabs(gain - 4.0);
                logged = gain;
                ReportLine(h, "Gain Logged for Testing", 0, 0);
            }
            ReportLine(h, line("Board Gain: %0.3f", gain), 1, 0);
            if (FAILED(CheckValue(count, 33180, 28680, 37680, "Intensity", "Intensity", 1, 5, 5))) ok = false;
            if (FAILED(CheckValue(sd, 10.25, 8.0, 12.5, "Standard Deviation", "Standard Deviation", 1, 5, 5)))
                ok = false;
        }
        ReportLine(h, kSeparator, 1, 0);
        if (FAILED(CheckValue(logged, 4.0, 3.8, 4.2, "Actual Board Gain", "Gain", 1, 5, 5))) ok = false;
        // An abort leaves points unmeasured: the test is not passed.
        if (!ok || m_bStop) result = 0;
    }
    return finish(result);
}

int32_t CQVLScanBoardTest::TestHamamatsuGainLinearity() {
    // Finds the fixture level at which the count begins to rise, measures two points to get the
    // board's actual line, and then steps the signal by 0.1 V until the converter nears
    // saturation. Points are judged against the measured line, and the number of steps against the
    // expected span.
    const std::string h;
    const bool i2c = m_pFixture->IsI2CVariant();
    const float boardOffset = i2c ? 1.875f : 2.2f;
    bool verdicts = true;
    ReportTaggedText("Gain/Linearity");
    TrackFixtureDacVolts(12, 1.5f, 10, 5);
    TrackFixtureDacVolts(13, 1.5f, 10, 5);
    TrackDeviceOffsetDac(12, boardOffset, 10, 5);
    float off = volts(72, 4, 100), r1 = volts(73, 3, 100), r2 = volts(73, 7, 100);
    conditions(h, r1, r2, "Main Board Offset DAC Readout: %0.5f", off, 0);
    ReportLine(h, kSeparator, 0, 1);
    ReportLine(h, "*** Gain/Linearity ***", 0, 0);
    ReportLine(h, "Slope Calculation", 1, 0);
    // Both fixture levels are set to 1.5 V, so the base line is taken with nearly no signal.
    TrackFixtureDacVolts(13, 1.5f, 5, 100);
    r1 = volts(73, 3, 100);
    r2 = volts(73, 7, 100);
    conditions(h, r1, r2, "Signal Level: %0.5f", r2 - r1, 0);
    pause(3000);
    double baseline = 0, sd = 0;
    AcquireCounts(&baseline, &sd);
    ReportLine(h, "Results:", 0, 0);
    ReportLine(h, line("Base Line Acquisition Level: %0.3f", baseline), 1, 1);
    double search = 0;
    int32_t tries = 0;
    // Each step and each linearity point sets DAC 13 one step above the
    // level read back last, not above the level set last.
    while (search < baseline + 50 && !m_bStop) {
        // Fifteen steps may be tried; the sixteenth pass gives up with E_FAIL, while the other
        // failures of this test return 0.
        if (++tries == 16) {
            ReportLine(h, "Failed to find Fixture Offset", 0, 0);
            return E_FAIL;
        }
        // On the scale of 4096 counts for 3.3 V used in TestImagerDynamicAnalog, this step is ten
        // DAC counts.
        r2 += 0.008056640625f;
        TrackFixtureDacVolts(13, r2, 5, 100);
        r1 = volts(73, 3, 100);
        r2 = volts(73, 7, 100);
        conditions(h, r1, r2, "Signal Level: %0.5f", r2 - r1, 0);
        AcquireCounts(&search, &sd);
        results(h, search, sd, 1);
    }
    ReportLine(h, line("Detected signal level change - In Counts: %0.5f", search - baseline), 1, 0);
    // The count at the first detected rise becomes the base line for the predictions that follow.
    baseline = search;
    // Besides returning the count and the signal, this overwrites r1, r2 and sd of the enclosing
    // test.
    auto endPoint = [&](float level, const char* title, int32_t wait, double* signal) {
        TrackFixtureDacVolts(13, level, 5, 100);
        r1 = volts(73, 3, 100);
        r2 = volts(73, 7, 100);
        *signal = r2 - r1;
        ReportLine(h, title, 0, 0);
        ReportLine(h, line("RO_DAC1: %0.5f", r1), 0, 0);
        ReportLine(h, line("RO_DAC2: %0.5f", r2), 0, 0);
        ReportLine(h, line("Signal Level: %0.5f", *signal), 1, 0);
        pause(wait);
        double c = 0;
        AcquireCounts(&c, &sd);
        results(h, c, sd, 1);
        return c;
    };
    double high = 0, low = 0;
    const double countHigh = endPoint(2.1f, "High Point Test Conditions:", 2000, &high);
    // At a gain of 4 the ideal board gives 65535 counts per volt of signal: 0.6 V is 39321 counts
    // above the base line.
    const double expectedHigh = 16383.75 * high * 4.0 + baseline;
    const double countLow = endPoint(1.9f, "Low Point Test Conditions:", 7500, &low);
    const double expectedLow = 16383.75 * low * 4.0 + baseline;
    // The base line cancels out here, so the ideal slope is 65535 counts per volt whatever its
    // value. The measured slope uses the same two signals, and a ratio above 1 means that the
    // board's slope is lower than the ideal.
    const double ideal = (expectedHigh - expectedLow) / (high - low);
    const double measured = (countHigh - countLow) / (high - low);
    const double ratio = ideal / measured;
    // The ideal line's value at zero signal, which is the base line, minus that of the measured
    // line. Subtracting it from the base line later leaves the measured intercept.
    const double correction = expectedLow - ideal * low - countLow + measured * low;
    r1 = volts(73, 3, 100);
    r2 = volts(73, 7, 100);
    conditions(h, r1, r2, "Signal Level: %0.5f", r2 - r1, 0);
    double count = 0;
    AcquireCounts(&count, &sd);
    results(h, count, sd, 1);
    double offset = 0;
    // DAC 13 is still at the low point of 1.9 V against 1.5 V on DAC 12. That signal of about 0.4
    // V is some 26214 counts above the base line, near the middle of the range signalIncrement
    // accepts.
    if (!signalIncrement(h, r2, count, &offset)) return 0;
    // The loop adds 0.1 V before setting the level, so the first point lies at 1.6 V plus the
    // correction.
    r2 = static_cast<float>(1.5 + offset);
    double previous = 0;
    int32_t i = 0;
    for (; i < 20 && !m_bStop; ++i) {
        r2 += 0.1f;
        TrackFixtureDacVolts(13, r2, 5, 100);
        r1 = volts(73, 3, 100);
        r2 = volts(73, 7, 100);
        const double signal = r2 - r1;
        ReportLine(h, std::string(52, '-'), 0, 0);
        ReportLine(h, "*** Gain/Linearity ***", 0, 0);
        conditions(h, r1, r2, "Signal Level: %0.5f", float(signal), 0);
        pause(250);
        double mean = 0, deviation = 0;
        // Three acquisitions are averaged, for the mean and for the deviation alike, to steady the
        // figures that the narrow limits are applied to.
        for (int k = 0; k < 3; ++k) {
            double m = 0, s = 0;
            AcquireCounts(&m, &s);
            mean += m / 3;
            deviation += s / 3;
        }
        // Reduces to the measured slope times the signal plus the measured intercept, so the
        // points test linearity and not absolute gain. A slope of 64000 and an intercept of 500
        // predict 51700 counts at 0.8 V, with limits of 51425 and 51975.
        const double expected = 16383.75 * signal * 4.0 / ratio + baseline - correction;
        ReportLine(h, "Results:", 0, 0);
        if (i >= 2)
            ReportLine(h,
                       line("Counts: %0.3f           StdDev: %0.3f     Change in Counts: %0.3f", mean,
                            deviation, mean - previous),
                       1, 0);
        else
            ReportLine(h, line("Counts: %0.3f           StdDev: %0.3f", mean, deviation), 1, 0);
        // Near the top of the range the points end, and the index reached here is what the span
        // check uses. This point is printed but not compared with a prediction.
        if (mean > 60000) break;
        expectation(h, "Counts", expected, expected - 275, expected + 275);
        expectation(h, "StdDev", 10.25, 8.0, 12.5);
        // Only the fifth to seventh points decide the verdict, in the middle of the range; the
        // others are printed with their limits for information.
        if (i >= 4 && i <= 6 &&
            FAILED(ReportVerdict(InRange(mean, expected - 275, expected + 275), InRange(deviation, 8.0, 12.5),
                                 1, 1)))
            verdicts = false;
        previous = mean;
    }
    bool span = true;
    // At about 6554 counts per step, the ninth point is near 58980 and the tenth near 65535, so an
    // ideal board leaves the loop with i at 9. One step more is tolerated; fewer or more mean that
    // the range does not match the signal.
    if (i < 9 || i > 10) {
        ReportLine(h, "Span Error", 1, 0);
        span = false;
    }
    // An abort may end the points within the span before the board
    // saturated: the test is not passed.
    return verdicts && span && !m_bStop ? 1 : 0;
}

// --- head boards ---------------------------------------------------------------------------

HRESULT CQVLScanBoardTest::startFixtureClock(const uint8_t record[6]) {
    // The record is copied so that the transfer works on a local buffer and not on the caller's
    // constant table.
    uint8_t bytes[6];
    std::copy(record, record + 6, bytes);
    return m_pFixture->VendorRequest(0, 0xB2, 210, 0xFFCE, bytes, 6);
}

// Takes the same kind of record as the start request; the result of the transfer is not passed on.
void CQVLScanBoardTest::stopFixtureClock(const uint8_t record[6]) {
    uint8_t bytes[6];
    std::copy(record, record + 6, bytes);
    m_pFixture->VendorRequest(0, 0xB2, 212, 0, bytes, 6);
}

int32_t CQVLScanBoardTest::TestImagerClock() {
    int32_t result = CheckImagerBoardPowerOn();
    // As used below, byte 3 is the bit mask of the output, and bytes 4 and 5 set the duty cycle.
    // The three records differ in the output they drive and in the duty.
    static const uint8_t kRecords[3][6] = {{3, 0, 7, 0x01, 5, 4}, {3, 0, 7, 0x02, 5, 3}, {3, 0, 7, 0x04, 5, 1}};
    if (result == 1) {
        ReportTaggedText("Imager Brd Clock Test");
        for (int n = 0; n < 3 && !m_bStop; ++n) {
            const uint8_t* r = kRecords[n];
            // The high part is what remains after byte 5 of the period in byte 4: 4 of 5 gives 20
            // %, 3 of 5 gives 40 % and 1 of 5 gives 80 %.
            const float duty = (1.0f - float(r[5]) / float(r[4])) * 100.0f;
            const std::string heading = line("Imager Brd Clock Test - %6.1f%% Duty Cycle @ 4KHz", duty);
            ReportTaggedText(heading);
            const HRESULT started = startFixtureClock(r);
            OperatorDialog().SetBoardDescription(wide(BoardName()));
            OperatorDialog().SetTestDescription(wide(heading));
            if (started >= 0) {
                // The line and the instruction are issued again on each poll until the operator
                // answers or the test is stopped.
                do {
                    const std::string text = line("{PORT:C;BIT_MASK:0x%x;DUTYCYCLE:%.1f%%}", r[3], duty);
                    ReportTestLine(text, "CLKOUT=" + text);
                    // One period at 4 kHz is 250 usec, so the percentage times 2.5 is the pulse
                    // width to expect: 20 % gives 50 usec.
                    OperatorDialog().SetInstruction(wide(line(
                        "Clock Test %i\nExpect: %.0fusec +/- 5usec\nExpect: 4.0KHz +/- 0.1KHz", n + 1,
                        duty * 10 / 4)));
                } while (PollOperatorInput() != 1 && !m_bStop);
            }
            const int32_t answer = OperatorResult();
            ReportOperatorInput(answer);
            // An answer other than 1 is kept as the result, and a later good answer does not
            // replace it. The remaining duty cycles are still shown.
            if (answer != 1) result = answer;
            // A clock that could not be started ends the loop, but the stop request, the report
            // and the power-off below still run.
            if (started < 0) break;
        }
        // A stop leaves duty cycles unasked: the test is not passed.
        if (m_bStop && result == 1) result = 0;
        stopFixtureClock(kRecords[0]);
    }
    ReportTestResult(result == 1 ? 1 : 0, result, ElapsedSeconds());
    SetImagerBoardPower(false);
    return result;
}

int32_t CQVLScanBoardTest::TestImagerLogicLevels(int32_t board) {
    // A failed power check is reported as a failed test and its code returned. Once the power is
    // on, the function returns 0 either way, and the verdict travels through ReportTestResult.
    const int32_t on = CheckImagerBoardPowerOn();
    if (on != 1) {
        ReportTestResult(0, 0, ElapsedSeconds());
        return on;
    }
    ReportTaggedText("Imager Brd Logic Level Test");
    // A register that answers nothing decides nothing: its port fails
    // rather than passing on the 0 left in place of the reading.
    int32_t b = 0;
    // The request must be prepared before it is executed, since ExecuteRequest is given nothing
    // but the place for the answer.
    m_pFixture->PrepareReadRequest(1, 9, 0xB1);
    const bool readE = SUCCEEDED(m_pFixture->ExecuteRequest(&b));
    bool passed = false;
    if (board == 8) {
        // Board 8 needs the two low bits of port E at 0 and bit 0 of port A at 1. A port E reading
        // of 0xFC passes, because the other bits are masked off; 0xFD fails.
        const bool portE = readE && (b & 3) == 0;
        ReportMaskedReadValue("Port E", "PE", b, 3, 0, portE);
        int32_t b2 = 0;
        m_pFixture->PrepareReadRequest(1, 9, 0x80);
        const bool readA = SUCCEEDED(m_pFixture->ExecuteRequest(&b2));
        const bool portA = readA && (b2 & 1) == 1;
        ReportMaskedReadValue("Port A", "PA", b2, 1, 1, portA);
        passed = portE && portA;
    } else {
        // Other boards are judged on bit 0 of port E alone, so a reading of 2 passes here but
        // would fail on board 8.
        passed = readE && (b & 1) == 0;
        ReportMaskedReadValue("Port E", "PE", b, 1, 0, passed);
    }
    ReportTestResult(passed, passed ? 1 : 0, ElapsedSeconds());
    SetImagerBoardPower(false);
    return 0;
}

int32_t CQVLScanBoardTest::TestImagerStaticAnalog() {
    // If the power check does not return 1, its code is returned as the result and the test is
    // reported as not passed, without any measurement.
    int32_t result = CheckImagerBoardPowerOn();
    int32_t passed = 0;
    if (result == 1) {
        ReportTaggedText("Imager Brd Static Analog Level Test");
        // A reading with a sample the converter did not answer passes nothing.
        float v = 0;
        const bool measured = SUCCEEDED(ReadVolts(72, 3, &v, 5, 100));
        // The reading must lie between 3.1 and 3.5 V, both included. The verdict and the returned
        // result are set together, so they agree once a measurement was made.
        passed = result = measured && v >= 3.1f && v <= 3.5f ? 1 : 0;
        ReportReadout("Toshiba CCD Power(Socket)", "IB_VDD/VAD", v, 3.1f, 3.5f, passed);
        SetImagerBoardPower(false);
    }
    ReportTestResult(passed, result, ElapsedSeconds());
    return result;
}

int32_t CQVLScanBoardTest::TestImagerDynamicAnalog(int32_t board) {
    // Drives the board's input from fixture DAC 12 at rising levels. At each level the DAC is
    // corrected until its read-back matches, and the board's outputs are then compared with that
    // read-back voltage.
    int32_t result = CheckImagerBoardPowerOn();
    int32_t passed = 0;
    if (result == 1) {
        ReportTaggedText("Imager Brd Dynamic Analog Level Test");
        SetFixtureLine(1, 6, 1);
        SetFixtureLine(1, 5, 1);
        SetFixtureDacCount(12, 0);
        // A converter that gives no reading measures nothing: its readout
        // fails rather than passing on the 0 V left in its place.
        const auto read = [this](uint16_t address, int32_t channel, float* v) {
            *v = 0;
            return SUCCEEDED(ReadVolts(address, channel, v, 5, 100));
        };
        float v = 0;
        // A first reading with the DAC at 0 shows whether the converter answers at all; its value
        // is reported but not limited.
        bool readBack = read(73, 3, &v);
        if (!readBack) result = 0;
        ReportReadFloat(" ADC 2  ", "ADC_2", v, readBack ? 1 : 0);
        passed = readBack ? 1 : 0;
        // Six levels, 0.5 to 3.0 V; the next one, 3.5 V, is beyond the limit. These steps are
        // exact in a float, so the count does not depend on rounding.
        for (float level = 0.5f; level <= 3.2f && !m_bStop; level += 0.5f) {
            // 4096 counts span 3.3 V and the fraction is cut off: 0.5 V becomes 620 counts.
            const auto target = static_cast<int32_t>(level * 4096 / 3.3);
            int32_t count = target;
            // At most ten corrections per level. With a target of 620 and a read-back of 625, the
            // DAC goes from 620 to 615; the loop ends early when the read-back equals the target.
            for (int k = 0; k < 10; ++k) {
                SetFixtureDacCount(12, count);
                int32_t raw = 0;
                readBack = SUCCEEDED(ReadCountsAveraged(73, 3, &raw, 5, 100)) && read(73, 3, &v);
                if (!readBack) break;  // nothing to correct by
                // The correction stays within the DAC's counts: a read-back
                // stuck high must not drive it below 0, which it would take
                // as a high count.
                const int32_t corrected = std::clamp(count - (raw - target), 0, 4095);
                CQVLogger::Trace("fReadout: %f/iTarget: %d/iCount: %d/iAdjusted: %d/Diff: % d\r\n", v,
                                 target, raw, corrected, raw - target);
                count = corrected;
                if (raw == target) break;
            }
            pause(3000);
            if (!readBack) result = passed = 0;
            ReportReadFloat(" ADC 2  ", "ADC_2", v, readBack ? 1 : 0);
            // The limits are 5 % either side of the voltage read back, not of the nominal level,
            // so an error left in the DAC does not count against the board. A read-back of 2.0 V
            // allows 1.9 to 2.1 V.
            const float lower = v * (1 - 0.05f), upper = v * (1 + 0.05f);
            // A missing reading or one outside the limits clears both the verdict and the result,
            // and the sweep goes on to the next level.
            auto check = [&](int32_t channel, const char* label, const char* display) {
                float got = 0;
                const bool measured = read(72, channel, &got);
                if (!measured || got < lower || got > upper) result = passed = 0;
                ReportReadout(label, display, got, lower, upper, passed);
            };
            // Board 8 has this extra output to check before the one it shares with board 9. For a
            // board that is neither, the result becomes 3.
            if (board == 8) check(6, " Hamamatsu Main Power (socket) ", "IB_VSCD");
            if (board == 8 || board == 9)
                check(5, "      Imager Board CCD Output  ", "IB_AD_CCD_IN");
            else
                result = 3;
            CQVLogger::Trace("SetVal: %f/ReadVal: %f/Diff: % f\r\n\n", level, v, v - level);
        }
        // A stop leaves levels unmeasured: the test is not passed.
        if (m_bStop) result = passed = 0;
        // The drive goes back to 0 before the two fixture lines are dropped, in the reverse of the
        // order they were raised, and the board's power is removed last.
        SetFixtureDacCount(12, 0);
        SetFixtureLine(1, 5, 0);
        SetFixtureLine(1, 6, 0);
        SetImagerBoardPower(false);
    }
    ReportTestResult(passed, result, ElapsedSeconds());
    return result;
}

int32_t CQVLScanBoardTest::TestImagerChargeAmplifier() {
    // The waveform is judged by the operator; without power on the imager board the question is
    // not asked and the power check's code is the result.
    int32_t result = CheckImagerBoardPowerOn();
    if (result == 1) {
        const bool i2c = m_pFixture->IsI2CVariant();
        // The last two bytes set the timing as in the clock test: 4 of 5 is the 20 % duty reported
        // for the standard fixture, and 11 of 12 matches the 550 of 600 usec in the variant's
        // text. A change here must be repeated in the text below.
        const uint8_t standard[6] = {3, 0, 7, 0x80, 5, 4}, variant[6] = {3, 0, 7, 0x80, 12, 11};
        const uint8_t* record = i2c ? variant : standard;
        ReportTaggedText("Imager Brd Charge Amplifier Test");
        SetFixtureLine(1, 6, 1);
        SetFixtureLine(1, 5, 1);
        SetFixtureDacVolts(12, 2.75f);
        OperatorDialog().SetBoardDescription(wide(BoardName()));
        OperatorDialog().SetTestDescription(u"Imager Brd Charge Amplifier Test");
        // The clock is started anew on each round, with a stop and a 250 ms pause in between. The
        // loop is left while the clock is running, so the stop request after it is needed on every
        // exit.
        for (;;) {
            startFixtureClock(record);
            const std::string text =
                i2c ? "{PORT: C  BIT_MASK: 0x80  PERIOD: 600us  On: 550us  Off: 50us}"
                    : line("{PORT:C;BIT_MASK:0x%x;FREQ:%d;DUTYCYCLE:%.1f%%}", 0x80, 4000, 20.0);
            ReportTestLine(text, "CLKOUT=" + text);
            OperatorDialog().SetInstruction(u"Charge Amplifier Test\nVerify T.P. Waveform");
            if (PollOperatorInput() == 1 || m_bStop) break;
            stopFixtureClock(record);
            pause(250);
        }
        // The operator's answer is fetched before the clock, the lines and the power are switched
        // off, and becomes the result of the test.
        result = OperatorResult();
        stopFixtureClock(record);
        ReportOperatorInput(result);
        SetFixtureLine(1, 5, 0);
        SetFixtureLine(1, 6, 0);
        SetImagerBoardPower(false);
    }
    ReportTestResult(result == 1 ? 1 : 0, result, ElapsedSeconds());
    uint8_t config = 0;
    m_pFixture->VendorRequest(1, 0xB2, 9, 0xA0, &config, 1);
    return result;
}
