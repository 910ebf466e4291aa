// The pre-amp board's gain test: the analog chain stage by stage (input
// offset, diff amp, PGA, 2X and 2.5X amps), then the converter path with
// test-pattern frames: red offset, noise with the input jumpered, the DAC
// walk with the diff amp held at zero, the current bias and zero points, the
// square wave, the 2X offset sweep, and the transfer slope and linearity at
// the middle gain with a group test of the steps.

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/error_prompt.h"

namespace {

// Report lines of at most 255 characters.
constexpr auto line = qvboardtests::text<256>;

const std::string kDashes(59, '-');
// Predicts a frame's mean from an input voltage and the chain's gain: 0.1 V at a gain of 12.7 is
// 1.27 V, or about 20,800 counts.
constexpr double kCountsPerVolt = 16383.75;  // 65535 / 4
constexpr double kDacVolts = 0.00061035;     // one count of the video DAC

}  // namespace

// The stages build on each other: C and D measure the gains that J, K and L use for their
// expectations, and G leaves the test signal at 10.25 V for what follows. Results are ORed, so a
// negative status persists and ends the test at the next check for it. Exits on the way return
// that code, while a run to the end returns 0 or 1.
HRESULT CQVNoctane::TestPreAmpGains() {
    const std::string T = "Pre Amp Gain Tests";
    const std::string folder = DownloadFolder() + "Default Test Pattern Tables/";
    const ChannelRecord* table = PreAmpChannelTable();
    auto self = [&](const std::string& text, int32_t after, int32_t before) {
        ReportTestResult(text, text, after, before);
    };
    auto say = [&](const std::string& text, int32_t after, int32_t before) {
        ReportTestResult(T, text, after, before);
    };
    // Averages n readings. The codes follow the signal: 167 is the input offset, 166 the diff amp,
    // 164 the PGA, 163 the 2X amp and 165 the 2.5X amp.
    auto rra = [&](uint16_t code, int32_t n) {
        double v = 0;
        ReadReadoutAverage(code, &v, n);
        return v;
    };
    auto heading = [&](uint16_t code, int32_t after, int32_t before) {
        ReportChannelHeading(table, code, after, before);
    };
    // Sets the test signal through DAC 1, with 12.542 V as the full scale for 4095 counts. By
    // proportion 0.25 V is about 81.6 counts, in line with the 81 written directly in stage B.
    auto testSignal = [&](double volts) {
        int32_t counts = 0;
        VoltsToCounts(4095, 12.542, volts, &counts);
        SetPreAmpDac1(static_cast<uint16_t>(counts), 0);
    };
    auto acquire = [&](double* mean, double* sd) {
        AcquireDiagnosticStatistics(mean, sd, nullptr, nullptr, nullptr, nullptr);
    };
    auto dAvg = [&](double mean, double sd, int32_t after, int32_t before) {
        say(line("dAvg: %0.5f     dStdDev: %0.5f", mean, sd), after, before);
    };
    // Puts readout 204 at 0.25 before cutting the power and hands the code through, so a stage can
    // clean up and return in one statement. It does not walk the test signal down, so it suits the
    // stages before the DAC walk.
    auto powerOff = [&](HRESULT code) {
        SetReadoutValue(204, 0.25f);
        SetFixturePower(0);
        return code;
    };

    // A. Start.
    const HRESULT powerOn = PreAmpPowerOn(0, 0);
    // Only an abort ends the test here. Any other result but S_OK lets it go on and is counted in
    // the final return value.
    if (powerOn == E_ABORT) {
        SetFixturePower(0);
        return E_ABORT;
    }
    // The answer selects more than the gain table: the noise limits, the input step at the highest
    // gain and the upper point of the slope depend on it too. Any answer but Yes selects the
    // second set.
    const bool factory =
        QVErrorPrompt().Ask({u"Factory Gains?", u"Gain Select", MB_YESNO}) == 6;  // IDYES
    const double g[3] = {0.18, factory ? 0.85 : 1.27, factory ? 1.27 : 2.54};
    HRESULT status = S_OK, diffStatus = S_OK, pgaStatus = S_OK, groupStatus = S_OK;
    say(T, 1, 1);
    say("Set Board Defaults", 0, 0);
    SetPreAmpBoardDefaults(0);
    PrepareTestPatternAcquisition(0, 64, 64, folder);

    // B. Reset level and the diff amp's zero.
    say("Set the Reset Level of PAMP_TEST_SIG to .250 Vdc", 1, 1);
    SetPreAmpDac1(81, 5000);
    say("Monitor RO_DIFF_AMP and Adjust RO_INPUT_OFFSET Until RO_DIFF_AMP is Equal to 0.000 "
        "+/-0.010 Vdc",
        1, 0);
    SetReadoutValue(204, 0.0f);
    double w = 0.35;
    if (!AdjustDiffAmpOffset(0.0, 0.01, &w, true)) status |= 1;
    // The input offset that nulls the diff amp at the 0.25 V reset level. The DAC walk starts from
    // it, and the later walks back to zero end on it.
    const double x0 = w;

    // C. Gain verification.
    self("Gain Verification", 0, 0);
    const double io0 = rra(167, 100);
    double delta = 0, diffGain = 0, pga[3] = {0, 0, 0}, offsetAfterPass0 = 0;
    for (int32_t r = 0; r < 3; ++r) {
        self(kDashes, 1, 0);
        SetReadoutCode178(static_cast<float>(r + 1));
        self(line("Set the PGA Gain to %3.2f", g[r]), 1, 0);
        // The input step is made once and kept for the next gain, so the diff amp sees the same
        // input while the PGA changes.
        if (r == 0) {
            self(line("Initial RO_INPUT_OFFSET: %9.5f", io0), 1, 0);
            self(line("Increase the Input Offset Voltage by %3.2f Vdc", 0.4), 1, 0);
            offsetAfterPass0 = 0.0;
            AdjustInputOffset(io0 + 0.4, 0.025, &offsetAfterPass0, true);
            heading(165, 0, 1);
            const double v = rra(165, 100);
            // Checks the whole chain roughly before the single gains: 0.4 V x 5 x 0.18 x 2 x 2.5
            // gives 1.8 V, well inside 1 to 3 V.
            status |= ReportMeasurement(v, 2.0, 1.0, 3.0, "NULL", "NULL", 0, 5, 5);
            if (status < 0) return powerOff(status);
            delta = rra(167, 100) - io0;
        }
        // At a gain of 2.54 the step of 0.4 V would ask 0.4 x 5 x 2.54 = 5.08 V of the PGA.
        // Halving the step halves that, and delta has to be measured again to match.
        if (r == 2 && !factory) {
            double start = offsetAfterPass0;
            AdjustInputOffset(io0 + 0.2, 0.025, &start, true);
            delta = rra(167, 100) - io0;
            Wait(1000);
        }
        Wait(5000);
        heading(166, 0, 1);
        const double d = rra(166, 100);
        // The stage inverts, hence the minus sign: -2.0 V for an input change of 0.4 V is a gain
        // of 5. Without a change the gain becomes 0 and fails its limits. The value of the last
        // pass is the one used later.
        diffGain = delta != 0 ? -d / delta : 0;
        m_strReportHeading = line("Diff Amp Gain: %0.5f", diffGain);
        diffStatus |= ReportMeasurement(diffGain, 5.0, 4.875, 5.125, "Measured Gain: ", "Gain", 1,
                                        5, 5);
        if (diffStatus < 0) return powerOff(diffStatus);
        const double e = -d * g[r];
        heading(164, 0, 0);
        const double p = rra(164, 100);
        say(line("Expected Voltage: %0.5f  Actual Voltage: %0.5f", e, p), 0, 0);
        const double gain = d != 0 ? -p / d : 0;
        m_strReportHeading = line("PGA Gain: %0.5f", gain);
        // The lowest gain has its own band of 0.02 either way, about 11 percent. The others get 5
        // percent, which for 1.27 is 1.2065 to 1.3335.
        if (r == 0)
            pgaStatus |= ReportMeasurement(gain, 0.18, 0.16, 0.2, "Measured Gain: ", "Gain", 1, 5, 5);
        else
            pgaStatus |= ReportMeasurement(gain, g[r], 0.95 * g[r], 1.05 * g[r], "Measured Gain: ",
                                           "Gain", 1, 5, 5);
        // The measured gains are kept because the transfer slope is predicted from them and not
        // from the nominal ones.
        pga[r] = gain;
    }
    Wait(3000);
    self(kDashes, 1, 0);
    self(line("Set the PGA Gain Back to %3.2f", g[0]), 1, 0);
    SetReadoutCode178(1);

    // D. The 2X and 2.5X amps.
    self("Null the 2X_AMP using the Coarse/Fine Offset DAC and monitoring 2X_AMP Read Out", 1, 0);
    heading(163, 0, 0);
    if (!Null2xAmpOutput(0.0, 0.075, &w, true)) status |= 1;
    Wait(2500);
    self("Read the PGA Read Out - This is the Voltage going into the 2X_AMP", 1, 0);
    const double a0 = rra(163, 100);
    self(line("RO_PAB_2X_AMP_ID: %9.5f", a0), 1, 0);
    self("Read the INT_IN Read Out - This is the Voltage going into the 2.5 Times Amp", 1, 0);
    const double p0 = rra(164, 100);
    self(line("RO_PGA_ID: %9.5f", p0), 1, 0);
    self(line("Increase RO_PGA_ID by 0.5 Vdc to: %9.5f", p0 + 0.5), 1, 0);
    if (!AdjustPgaOffset(p0 + 0.5, 0.075, &w, true)) status |= 1;
    const double p1 = rra(164, 100);
    heading(163, 0, 0);
    const double a1 = rra(163, 100);
    // Working with differences removes what offset the null left, and the swapped denominator
    // allows for the inversion. With the PGA going from 0.02 to 0.52 V and the amp from 0.01 to
    // -0.99 V, this is -1.00 / -0.50 = 2.
    const double x2 = p0 != p1 ? (a1 - a0) / (p0 - p1) : 0;
    self(line("Expected Voltage: %0.5f  Actual Voltage: %0.5f", -2 * p1, a1), 0, 0);
    m_strReportHeading = line("2X Gain: %0.5f", x2);
    status |= ReportMeasurement(x2, 2.0, 1.95, 2.05, "Measured Gain: ", "Gain", 1, 5, 5);
    heading(165, 0, 0);
    const double i1 = rra(165, 100);
    // A plain ratio at one point, so any offset of this stage is part of it: 2.5 V from -0.99 V
    // gives 2.525. Stage J uses this value for its expectations.
    const double x25 = a1 != 0 ? -i1 / a1 : 0;
    self(line("Expected Voltage: %0.5f  Actual Voltage: %0.5f", -2.5 * a1, i1), 0, 0);
    m_strReportHeading = line("2.5 X Gain: %0.5f", x25);
    status |= ReportMeasurement(x25, 2.525, 2.45, 2.6, "Measured Gain: ", "Gain", 1, 5, 5);
    if (status < 0) return powerOff(status);

    // E. Converter noise and the red offset.
    say("PreAmp ADC Noise Test", 1, 0);
    SetPreAmpDac1(0, 0);
    SetPreAmpDac2(0, 5000);
    SetReadoutValue(204, 0.0f);
    double twoX = 2.0;
    if (!Adjust2xAmpTarget(2.0, 0.02, &twoX, true)) status |= 1;
    say("Set Up For 1 MHz Acquisitions", 1, 1);
    PrepareTestPatternAcquisition(0, 256, 256, folder);
    PrepareTestPatternAcquisition(1, 256, 256, folder);
    say("Red Offset Adjust", 1, 0);
    double red = 75.0;
    SetReadoutValue(202, static_cast<float>(red));
    double m = 0, sd = 0;
    acquire(&m, &sd);
    dAvg(m, sd, 0, 0);
    // A mean from 750 to 1750 is accepted as it is. Outside that range the offset is moved one
    // unit at a time until the mean reaches the narrower 1200 to 1300, so an adjusted board ends
    // near the centre.
    if (!(750 <= m && m <= 1750)) {
        for (int32_t pass = 1; !(1200 <= m && m <= 1300); ++pass) {
            if (m < 1250)
                red += 1;
            else if (m > 1250)
                red -= 1;
            if (1000 < m && m < 1500) Wait(100);
            acquire(&m, &sd);
            SetReadoutValue(202, static_cast<float>(red));
            say(line("Red Offset: %0.5f    dAvg: %0.5f     dStdDev: %0.5f", red, m, sd), 0, 0);
            // Starting from 75, the upper end is reached after 180 passes and the lower after 330.
            // The limit of 401 passes therefore catches a search that keeps changing direction.
            if (red >= 255 || red <= -255 || pass == 401) {
                self("Failure Detected.", 0, 0);
                SetFixturePower(0);
                return E_FAIL;
            }
        }
    }
    double baseline = m;

    // F. Noise with the input jumpered.
    {
        const double d = rra(166, 100);
        const double a = rra(163, 100);
        const double io = rra(167, 100);
        say(line("Input Offset: %0.5f   DiffAmp: %0.5f   2xAmp: %0.5f", io, d, a), 1, 1);
    }
    // The noise frames need the jumper in place, so the operator is prompted before the first one.
    QVErrorPrompt().Ask({u"Please Connect Jumper J3", u"Low Noise Test", MB_OK});
    for (int32_t r = 0; r < 3; ++r) {
        SetReadoutCode178(static_cast<float>(r + 1));
        self(line("Set the PGA Gain to %3.2f", g[r]), 1, 0);
        Wait(5000);
        for (int32_t k = 0; k < 2; ++k) {
            acquire(&m, &sd);
            dAvg(m, sd, 0, 0);
            // With the input jumpered, a change of PGA gain must not move the mean, so all three
            // gains are held to the same baseline within 100 counts.
            status |= ReportMeasurement(m, baseline, baseline - 100, baseline + 100,
                                        "Acquisition Average: ", "Average", 0, 5, 3);
            if (r == 2 && !factory)
                status |= ReportMeasurement(sd, 6.75, 5.5, 8.0, "Acquisition Standard Deviation: ",
                                            "Standard Deviation", 1, 5, 3);
            else
                status |= ReportMeasurement(sd, 5.75, 4.25, 7.25, "Acquisition Standard Deviation: ",
                                            "Standard Deviation", 1, 5, 3);
        }
        // Leaves the loop and does not return, so that the gain is set back and the operator is
        // still told to remove the jumper. The status stays negative, which ends the DAC walk
        // after its first step.
        if (status < 0) {
            say("Failed Low Noise Test", 1, 0);
            status = E_FAIL;
            break;
        }
    }
    SetReadoutCode178(1);
    self(line("Set the PGA Gain to %3.2f", g[0]), 1, 0);
    SetReadoutValue(152, 0.0f);
    QVErrorPrompt().Ask({u"Please Remove Jumper J3", u"Low Noise Test", MB_OK});

    // G. 20 kHz set-up and the DAC walk.
    say("Set Up For 20KHz Acquisitions", 1, 0);
    PrepareTestPatternAcquisition(1, 256, 256, folder);
    PrepareTestPatternAcquisition(0, 256, 256, folder);
    self("DAC Walk Up", 1, 0);
    testSignal(0.25);
    SetReadoutValue(204, static_cast<float>(x0));
    Wait(5000);
    double w2 = x0 + 0.5, s = 0;
    // Back to the reset level in 0.25 V steps, readout 204 following.
    auto walkDown = [&](double base) {
        // Works on the shared s, so it starts from wherever the walk has got to and does nothing
        // at s = 0. The last round leaves readout 204 at base and the test signal at 0.25 V.
        while (s > 0) {
            s -= 0.25;
            SetReadoutValue(204, static_cast<float>(base + s));
            testSignal(0.25 + s);
            Wait(1000);
        }
    };
    // Takes the test signal from 0.25 to 10.25 V in 41 settings. The input offset rises by the
    // same amount each time, so the diff amp should stay near zero over the whole range.
    for (int32_t step = 0; step <= 40; ++step) {
        s = 0.25 * step;
        SetReadoutValue(204, static_cast<float>(w2 + s));
        self(line("Voltage Step %0.5f", s), 1, 0);
        Wait(1000);
        testSignal(0.25 + s);
        Wait(250);
        heading(166, 0, 0);
        const double d = rra(166, 10);
        status |= ReportMeasurement(d, 0.0, -4.0, 4.0, "NULL", "NULL", 1, 5, 3);
        // Corrects the drift for the next step. The diff amp inverts with a gain of about 5, so
        // lowering the offset by 0.1 V raises a negative output by about 0.5 V.
        w2 += d < 0 ? -0.1 : 0.1;
        // The signal is brought down in steps before the power goes. The base is w2, with the
        // corrections made so far, so the offset keeps following the signal on the way.
        if (status < 0) {
            self("Failure Detected.", 0, 0);
            self("Returning DACs to Zero ......", 1, 0);
            walkDown(w2);
            SetFixturePower(0);
            return status;
        }
    }
    // The loop ends with s at 10.0. From 10.25 the first round of walkDown writes 10.25 V again,
    // the level already there, and the signal comes down from the second round on.
    s = 10.25;  // the test signal stays at 10.25 V

    // H. The current bias range and the zero points.
    w = rra(167, 10);
    // The search starts from the present reading because the offset now stands some 10 V above x0.
    if (!AdjustDiffAmpOffset(0.0, 0.01, &w, true)) status |= 1;
    say("Verify the Current Bias Range", 1, 0);
    bool swept = false;
    if (!SweepReadout151(table, &swept)) status |= 1;
    self("Tweek RO_DIFF_AMP to 0", 1, 0);
    // The null is made again after the sweep, since the zero points below are measured from it.
    if (!AdjustDiffAmpOffset(0.0, 0.01, &w, true)) status |= 1;
    heading(166, 0, 1);
    const double dz = rra(166, 10);
    status |= ReportMeasurement(dz, 0.0, -0.025, 0.01, "NULL", "NULL", 1, 5, 3);
    heading(164, 0, 1);
    const double pz = rra(164, 10);
    // The expectation follows the chain (a diff amp reading of 0.01 V makes it -0.0018 V), but the
    // limits are fixed around zero. They widen from stage to stage, 0.1, 0.25 and 0.5 V, as the
    // gains multiply a remaining offset.
    status |= ReportMeasurement(pz, -dz * g[0], -0.1, 0.1, "NULL", "NULL", 0, 5, 5);
    heading(163, 0, 0);
    const double az = rra(163, 10);
    status |= ReportMeasurement(az, -2 * pz, -0.25, 0.25, "NULL", "NULL", 0, 5, 5);
    heading(165, 0, 0);
    const double iz = rra(165, 10);
    status |= ReportMeasurement(iz, -2.5 * az, -0.5, 0.5, "NULL", "NULL", 0, 5, 5);

    // I. The square wave, judged by the operator.
    self("Turn on the Square Wave Generator and Verify Waveform", 1, 0);
    ReportTestResult("Square Wave Verification", "Verify Waveform", 0, 0);
    // The generator runs only while the operator looks. The verdict is ORed in and not returned,
    // so the generator is switched off after a failure as well.
    SetExpander21Bits(true);
    status |= WaitForOperatorVerdict("Pre Amp", "Square Wave Verification", "Verify Waveform");
    SetExpander21Bits(false);
    ReportTestResult("Square Wave Verification", status < 0 ? "Failed" : "Passed", 2, 0);

    // J. The 2X amp's offset from minimum to maximum.
    self(kDashes, 1, 0);
    say("Adjust AP_2X_OFFSET_ID(DAC) From Minimum to Maximum", 1, 0);
    say("Monitor RO_PAB_2X_AMP_ID and RO_INTIN_ID", 1, 0);
    // Five settings: 0, 1.055, 2.11, 3.165 and 4.22 V. The 2X amp must follow the setting itself
    // within 0.25 V.
    for (int32_t n = 0; n <= 4; ++n) {
        const double v = 4.22 / 4 * n;
        SetReadoutValue(152, static_cast<float>(v));
        Wait(2500);
        heading(163, 0, 0);
        const double a = rra(163, 100);
        status |= ReportMeasurement(a, v, v - 0.25, v + 0.25, "NULL", "NULL", 1, 5, 3);
        // Uses the measured gain and the measured input, so neither error is charged to this stage
        // again. With 4.22 V and 2.525 the expectation is -10.66 V, and that last setting gets the
        // wider band of 0.5 V.
        const double e = -x25 * a;
        heading(165, 0, 0);
        const double i = rra(165, 100);
        const double band = n == 4 ? 0.5 : 0.3;
        status |= ReportMeasurement(i, e, e - band, e + band, "NULL", "NULL", 1, 5, 3);
    }
    self(kDashes, 1, 0);
    twoX = 4.0;
    if (!Adjust2xAmpTarget(4.0, 0.02, &twoX, true)) status |= 1;
    if (status < 0) {
        self("Failure Detected.", 0, 0);
        self("Returning DACs to Zero......", 1, 0);
        walkDown(x0);
        SetFixturePower(0);
        return status;
    }

    // K. The transfer slope at the middle gain.
    say("Set Up For 1 MHz Acquisition", 1, 1);
    PrepareTestPatternAcquisition(0, 256, 256, folder);
    PrepareTestPatternAcquisition(1, 256, 256, folder);
    double resetCounts = 0;
    ReadPreAmpTestSignalCounts(&resetCounts, 50, false, 5);
    // The same volts per count that the fixture's DAC test uses for this signal: 10.25 V is about
    // 3347 counts. The value is used for the report lines.
    const double ts = resetCounts * 0.003062;
    say("Base Line Acquisition Level After Red Offset Adjust", 1, 1);
    acquire(&m, &sd);
    // Replaces the baseline of stage E, because the test signal and the 2X target have changed
    // since then.
    baseline = m;
    dAvg(m, sd, 1, 1);
    say("Test PreAmp ADC at Mid-Level Gain", 1, 0);
    say("Adjust PAMP_DAC2_OUT from minimum to maximum", 0, 0);
    say("Perform Acquisitions at Intervals. Verify Linearity and Noise", 1, 0);
    // Volts at the converter per volt of signal, from the gains measured above; nominally 5 x 1.27
    // x 2 = 12.7. The 2.5X amp is not part of it.
    const double A = diffGain * pga[1] * x2;
    SetReadoutCode178(2);
    twoX = 4.0;
    if (!Adjust2xAmpTarget(4.0, 0.02, &twoX, true)) status |= 1;
    self(kDashes, 1, 0);
    self("Slope Calculation", 1, 0);
    double q = 0;
    auto levels = [&](double signal, int32_t after) {
        say(line("Reset Level: %0.5f", ts), 0, 0);
        say(line("Signal Level: %0.5f", signal), after, 0);
    };
    AdjustPreAmpDac2(0.0, 0.01, &q, true, 1000);
    levels(q, 1);
    double target = 0, m2 = 0;
    // Raises the video level one DAC count at a time until the mean stands at least 25 counts
    // above the baseline. One count is 0.00061035 V x 12.7 x 16383.75, about 127 counts, so
    // without an offset the first pass is enough. After ten passes without success the test gives
    // up.
    for (int32_t pass = 1; baseline + 25 > m2; ++pass) {
        if (pass == 11) {
            self("Failed to find Fixture Offset", 0, 0);
            SetFixturePower(0);
            return E_FAIL;
        }
        target += kDacVolts;
        AdjustPreAmpDac2(target, 0.01, &q, true, 1000);
        levels(q, 0);
        acquire(&m2, &sd);
        dAvg(m2, sd, 1, 0);
    }
    // A level that still reads 0 while the mean has risen means a positive offset, and that mean
    // becomes the baseline. Otherwise the level had to be raised first, and the baseline drops by
    // what q should have produced, about 127 counts for one DAC count.
    if (q == 0.0) {
        say(line("Positive Offset Detected - In Counts: %0.5f", m2 - baseline), 1, 0);
        baseline = m2;
    } else {
        const double off = kCountsPerVolt * q * A;
        baseline -= off;
        say(line("Negative Offset Detected - In Counts: %0.5f", off), 1, 0);
    }
    double q1 = 0, q2 = 0, mA = 0, mB = 0;
    AdjustPreAmpDac2(0.032, 0.01, &q1, true, 1000);
    levels(q1, 0);
    acquire(&mA, &sd);
    dAvg(mA, sd, 1, 0);
    const double pA = kCountsPerVolt * q1 * A + baseline;
    // The upper point shrinks as the middle gain grows, so both tables end near the same output:
    // 0.324 V x 8.5 = 2.75 V and 0.216 V x 12.7 = 2.74 V. That is about 45,000 counts, clear of
    // the converter's ceiling.
    AdjustPreAmpDac2(factory ? 0.324 : 0.324 * 2 / 3, 0.01, &q2, true, 1000);
    levels(q2, 0);
    acquire(&mB, &sd);
    dAvg(mB, sd, 1, 0);
    const double pB = kCountsPerVolt * q2 * A + baseline;
    const double span = q2 - q1;
    // SP is the predicted slope in counts per volt and SM the measured one, both taken between the
    // same two levels. Equal levels give 0 for both, and R then falls back to 1, so nothing is
    // divided by zero.
    const double SP = span != 0 ? (pB - pA) / span : 0;
    const double SM = span != 0 ? (mB - mA) / span : 0;
    const double R = SM != 0 ? SP / SM : 1;
    // The predicted intercept minus the measured one. Subtracting it in stage L shifts the
    // expectation from the predicted line to the measured one.
    const double C = pA - SP * q1 - mA + SM * q1;
    self(kDashes, 1, 0);

    // L. Linearity and the group test of the steps.
    q = 0;
    // The start values lie outside what a difference of two 16-bit means can reach, so the first
    // step replaces smallest.
    double previousQ = 0, previousMean = 0, smallest = 65536, largest = 0;
    std::vector<double> means, steps;
    int32_t J = 20;
    for (int32_t j = 0; j < 20; ++j) {
        // The next target is built on the level handed back and not on a multiple of 0.032, so a
        // deviation in one step carries over, and the expectations use the same q.
        AdjustPreAmpDac2(q + 0.032, 0.005, &q, true, 200);
        levels(q, 0);
        acquire(&m, &sd);
        dAvg(m, sd, 0, 0);
        // Dividing by R and subtracting C turns this into the line through the two points measured
        // in stage K: at q1 it gives mA. The steps are thus judged for linearity, not for absolute
        // gain.
        const double E = kCountsPerVolt * q * A / R + baseline - C;
        means.push_back(m);
        steps.push_back(0);
        // Ends the walk before the converter clips at 65535. At a gain of 12.7 a step is about
        // 6,660 counts, so this comes after some nine steps. The frame is stored, but J excludes
        // it from the group test and it is not judged.
        if (m > 60000) {
            J = j;
            break;
        }
        status |= ReportMeasurement(m, E, E - 275, E + 275, "Acquisition Average: ", "Average", 0,
                                    5, 3);
        const int32_t after = j == 0 ? 1 : 0;
        if (!factory)
            status |= ReportMeasurement(sd, 45.0, 30.0, 60.0, "Acquisition Standard Deviation: ",
                                        "Standard Deviation", after, 5, 3);
        else
            status |= ReportMeasurement(sd, 35.0, 20.0, 50.0, "Acquisition Standard Deviation: ",
                                        "Standard Deviation", after, 5, 3);
        // The first frame has no predecessor, so its entry in steps stays 0 and the group test
        // starts at index 1.
        if (j >= 1) {
            const double D = (q - previousQ) * A * 65535 / 4 / R;
            steps[j] = m - previousMean;
            smallest = std::min(smallest, steps[j]);
            largest = std::max(largest, steps[j]);
            self(line("Change From the Previous Average: %0.2f", steps[j]), 0, 0);
            self(line("Expected Difference: %0.2f", D), 1, 0);
            if (status < 0) Wait(100);
        }
        previousMean = m;
        previousQ = q;
    }
    // The steps are compared with each other and not with a nominal size. Since mid lies halfway
    // between the extremes, the test fails exactly when they are more than 400 counts apart: 6,400
    // and 6,900 give 6,650, and both miss the band of 200.
    const double mid = (largest + smallest) / 2;
    self("Group Test", 0, 1);
    self(line("Min: %0.2f    Max: %0.2f    Mid: %0.2f", smallest, largest, mid), 1, 0);
    for (int32_t k = 1; k < J; ++k) {
        if (steps[k] < mid - 200 || steps[k] > mid + 200) {
            if (groupStatus == S_OK) self("Expected Differences Failed the Group Test", 0, 0);
            self(line("First Avg: %0.2f   Second Avg: %0.2f   Difference: %0.2f", means[k - 1],
                      means[k], steps[k]),
                 1, 0);
            groupStatus = E_FAIL;
        }
    }
    if (groupStatus == S_OK) say("Group Test - PASSED", 1, 0);
    say(line("Accumulative Gains - Low: %0.3f   Mid: %0.3f   High: %0.3f", diffGain * pga[0] * x2,
             diffGain * pga[1] * x2, diffGain * pga[2] * x2),
        1, 0);
    self("Returning DACs to Zero .....", 1, 0);
    // The signal is still at 10.25 V, so it is walked down to the reset level before the power is
    // cut.
    walkDown(x0);
    SetFixturePower(0);
    return status != S_OK || pgaStatus != S_OK || groupStatus != S_OK || powerOn != S_OK ? 1 : 0;
}
