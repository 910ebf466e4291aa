// Adjustment loops of the CCD board tests: a readout setting or a fixture DAC
// is corrected until its reading lies in a band, and the 2.5 V reference.
// Every loop has a pass limit: a reading that never changes ends it with a
// failure line instead of holding the test for ever.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

namespace {

// Volts for one count of the auxiliary DAC. Dividing a voltage, or a voltage error, by it gives
// counts: 1.0 V becomes 1638.4 and is written as 1638.
constexpr double kAuxScale = 0.00061035;

// Both arguments reach snprintf as doubles, so a pattern may hold at most two conversions and each
// must be a floating one; that is why pass limits are printed with %.0f. A pattern with one
// conversion ignores b. A longer line is cut at the buffer size instead of overrunning it.
std::string text(const char* pattern, double a, double b = 0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// A fixture DAC servoed on its read-back: the code (the target over `gain`,
// volts a code) is written, the band checked on the previous read-back, the
// read-back taken and the code corrected, until the read-back lies in the
// band three times running (a code clipped at full scale counts once);
// false after 50 passes.
struct FixtureDacServo {
    // Divides both the target and the error, so the read-back must be in the same unit as target.
    double gain;
    // All three callbacks run unconditionally on each pass, so none may be left empty: calling an
    // empty std::function throws.
    std::function<void(uint16_t code)> write;
    std::function<void(double* reading)> read;
    std::function<void(double reading)> afterRead;
};

// The band check looks at the reading of the pass before, so success comes one pass late. With a
// target whose first read-back is already in band, passes 2, 3 and 4 count the hits, and the value
// left in *reading is the fourth one, taken after the last check.
bool runFixtureDacServo(const FixtureDacServo& s, double target, double tolerance, double* reading) {
    // A target below the DAC's range starts at its bottom rail, as a
    // correction below it does: a negative code is no code.
    double setting = std::max(0.0, target / s.gain);
    *reading = target + 1;
    int32_t settle = 0;
    for (int32_t pass = 0; settle < 3;) {
        // A setting such as 4095.7 is let through because the cast truncates it to 4095. This
        // clamp and the floor at zero keep the conversion to uint16_t in range, which C++ leaves
        // undefined for a double that does not fit.
        if (setting >= 4096) {
            setting = 4095;
            ++settle;
        }
        // Only the written code is truncated. The fraction stays in setting, so corrections
        // smaller than one code add up over several passes.
        s.write(static_cast<uint16_t>(setting));
        if (-tolerance < *reading - target && *reading - target < tolerance)
            ++settle;
        else
            settle = 0;
        s.read(reading);
        s.afterRead(*reading);
        if (++pass > 50) return false;
        // The whole error is corrected at once. With a gain of 10/4095 V a code, a reading 0.1 V
        // low raises the setting by 40.95 codes.
        if (*reading < target)
            setting += (target - *reading) / s.gain;
        else if (*reading > target)
            setting = std::max(0.0, setting - (*reading - target) / s.gain);
    }
    return true;
}

}  // namespace

// *offset goes in as the first correction and comes out as the accumulated one, so a caller can
// carry it into the next call. *passed is decided by the final measurement of the last reading,
// not by the way the loop ended, except at the pass limit, where it stays false.
double CQVNoctane::AdjustOctalDac(uint16_t settingCode, uint16_t readingCode, double target,
                                  double* offset, double tolerance, bool* passed) {
    // A negative tolerance is taken by its size. Zero leaves the strict comparison below nothing
    // to accept, so the loop then ends only at the pass limit or at the range check.
    tolerance = std::abs(tolerance);
    double lower = 0, upper = 0, reading = 0;
    *passed = false;
    // The order of the two calls matters: the first is handed lower and upper to fill, the second
    // uses them. If either refuses, nothing is written and a reading of 0 goes to the final
    // measurement.
    if (CheckOctalDacRange(settingCode, target, &lower, &upper) &&
        IsWithinRange(lower, upper, target)) {
        for (int32_t pass = 0;; ++pass) {
            if (pass >= kLoopPassLimit) {
                ReportTestResult(m_strReportHeading,
                                 text("The Octal DAC did not settle in %.0f passes  +++ FAILED",
                                      kLoopPassLimit),
                                 0, 0);
                ReportTestResult(m_strReportHeading, " ", 0, 0);
                return reading;
            }
            // With a target of 2.0 V, no offset and a reading of 1.95 V, the offset becomes 0.05
            // and the next pass writes 2.05 V.
            const double setting = target + *offset;
            // The offset grows from pass to pass, so the sum can leave the range even though the
            // target itself lies inside. Checking before the write keeps such a value off the DAC.
            if (!IsWithinRange(lower, upper, setting)) {
                ReportTestResult(
                    m_strReportHeading,
                    text("The Octal DAC target is out of Range.   DAC V:%9.5f  +++ FAILED", setting),
                    0, 0);
                break;
            }
            SetReadoutValue(settingCode, static_cast<float>(setting));
            Wait(5000);
            ReadReadoutAverage(readingCode, &reading, 10);
            *offset += target - reading;
            ReportTestResult(m_strReportHeading, text("RO: %9.5f  dOffset: %9.5f", reading, *offset),
                             0, 0);
            // The offset was already corrected for this reading, so on success it holds a last
            // small step that has not been written to the DAC.
            if (-tolerance < target - reading && target - reading < tolerance) break;
        }
    }
    ReportTestResult(m_strReportHeading, " ", 0, 0);
    *passed = SUCCEEDED(ReportMeasurement(reading, target, target - tolerance, target + tolerance,
                                          "Voltage RO: ", "NULL", 1, 5, 5));
    return reading;
}

// Returns true only if each DAC write and each read succeeded and the final measurement passed;
// one failed transfer spoils the result even when a later reading settles in the band.
bool CQVNoctane::TweakFixtureAuxDac(double target, double tolerance, double* reading) {
    uint16_t setting = static_cast<uint16_t>(static_cast<int64_t>(target / kAuxScale));
    bool ok = true;
    *reading = 0;
    for (int32_t pass = 0;; ++pass) {
        if (pass >= kLoopPassLimit) {
            ReportTestResult(m_strReportHeading,
                             text("The Aux DAC did not settle in %.0f passes  +++ FAILED",
                                  kLoopPassLimit),
                             1, 0);
            return false;
        }
        // The call stands left of && so that it still runs after an earlier failure; swapped
        // round, the first failure would stop the DAC from being written again.
        ok = SetAuxDacNoWait(setting) && ok;
        ok = ReadAuxTestSignalQuick(reading, 5) && ok;
        char line[96];
        std::snprintf(line, sizeof line, "Voltage: %0.5f  DAC Count: %i:", *reading, int(setting));
        ReportTestResult(m_strReportHeading, line, 0, 0);
        if (target - tolerance <= *reading && *reading <= target + tolerance) break;
        // The setting stops at its rails: a reading stuck beyond the band
        // ends the loop there.
        if (*reading > target) {
            // Counts go down in proportion to the excess: at setting 1638 with a reading 0.1 V too
            // high, 163.84 counts come off and 1474 is written on the next pass. The clamp comes
            // before the cast so that a large excess cannot wrap round to a high code.
            setting = static_cast<uint16_t>(std::max(0.0, setting - (*reading - target) / kAuxScale));
            // Leaves before the rail value is written, so the measurement below judges the reading
            // of the previous code.
            if (setting == 0) break;
        } else {
            setting = static_cast<uint16_t>(std::min(65535.0, setting + (target - *reading) / kAuxScale));
            if (setting == 0xFFFF) break;
        }
    }
    const HRESULT verdict = ReportMeasurement(*reading, target, target - tolerance,
                                              target + tolerance, "NULL", "NULL", 1, 5, 3);
    return ok && SUCCEEDED(verdict);
}

// The heading is taken by value so that an empty one can be replaced here by the current report
// heading. Without verify the result is true.
bool CQVNoctane::SetReference2V5(bool enable, bool verify, bool trace, std::string heading) {
    if (heading.empty()) heading = m_strReportHeading;
    if (trace)
        ReportTestResult(heading, std::string(enable ? "Enable" : "Disable") + " the 2.5 V Reference",
                         0, 0);
    if (enable) {
        // The two multiplexers have to be switched before the write to 0x22, since they select
        // which branch of the I2C bus it travels on. Disabling skips this part and only clears
        // readout value 177.
        SelectI2CMuxChannel(0x71, 0, 25);
        SelectI2CMuxChannel(0x74, 1, 25);
        const uint8_t bytes[2] = {0x00, 0xFE};
        I2CWriteTwoBytes(0x22, bytes);
        Wait(250);
    }
    SetReadoutValue(177, enable ? 1.0f : 0.0f);
    if (enable) {
        Wait(250);
        // Set after the reference has had its 250 ms. SweepReadoutChannel likewise writes -1 to
        // 157 in place of zero.
        SetReadoutValue(157, -1.0f);
    }
    bool result = true;
    if (verify) {
        float value = 0;
        GetReadoutValue(177, &value);
        // An exact float comparison works because 0 and 1 are represented exactly; a read-back of
        // anything else counts as a control failure.
        result = value == (enable ? 1.0f : 0.0f);
        if (trace)
            ReportTestResult(heading,
                             std::string("Reference Verification: Reference is ") +
                                 (value == 1.0f ? "ON" : "OFF") + " " +
                                 (result ? " - PASS" : " ** REF CONTROL FAILURE"),
                             0, 0);
    }
    Wait(500);
    return result;
}

// *inOut changes its meaning: it enters as the first setting and leaves as the last reading, on
// success and on failure alike. A caller that needs the setting again must keep its own copy.
bool CQVNoctane::AdjustInputOffset(double target, double tolerance, double* inOut, bool trace) {
    double setting = *inOut;
    double reading = target + 1;
    int32_t settle = 0;
    for (int32_t pass = 0; settle < 3;) {
        SetReadoutValue(204, static_cast<float>(setting));
        // A miss does not clear the count, so the three hits need not follow one another. The
        // first check always sees target + 1, which misses for any tolerance up to 1.
        if (-tolerance < reading - target && reading - target < tolerance) ++settle;
        Wait(2500);
        ReadReadoutAverage(167, &reading, 10);
        if (trace)
            ReportTestResult(m_strReportHeading,
                             text("TargetV: %9.5f       RO_INPUT_OFFSET: %9.5f", target, reading), 0,
                             0);
        if (++pass > 40) {
            *inOut = reading;
            return false;
        }
        // Half the error is applied per pass, which damps the approach: a reading of 0.3 against a
        // target of 0.5 raises the setting by 0.1.
        if (reading < target)
            setting += (target - reading) / 2;
        else if (reading > target)
            setting -= (reading - target) / 2;
    }
    *inOut = reading;
    return true;
}

// Measures steps + 1 points, both ends included. A failed point does not stop the sweep; it only
// makes the result false.
bool CQVNoctane::SweepReadoutChannel(const ChannelRecord* table, uint16_t settingCode,
                                     uint16_t readingCode, double start, double end,
                                     double tolerance, double offset, int32_t steps,
                                     int32_t direction) {
    bool passed = true;
    std::string name;
    GetChannelName(table, readingCode, &name);
    const std::string label = name + " Voltage RO: ";
    for (int32_t i = 0; i <= steps; ++i) {
        // steps must be at least 1, since it is the divisor. From 0 to 5 V in 10 steps, point 3 is
        // 1.5 V with direction 1 and 3.5 V with any other direction.
        double v = direction == 1 ? start + (end - start) / steps * i
                                  : end - (end - start) / steps * i;
        double reading = 0;
        if (settingCode == 157) {
            // v itself is replaced, so the expected value and the band below move to -1 along with
            // the setting.
            if (v == 0) v = -1.0;
            SetReadoutValue(157, static_cast<float>(v));
        } else if (settingCode == 151) {
            SetReadoutValue(151, static_cast<float>(v));
        } else {
            SetReadoutValue(settingCode, static_cast<float>(v + offset));
        }
        Wait(1000);
        // Setting 151 is read back on 168 whatever readingCode says, although the label is still
        // looked up from readingCode.
        ReadReadoutAverage(settingCode == 151 ? 168 : readingCode, &reading, 10);
        double lower = v - tolerance, upper = v + tolerance;
        // A negative tolerance is a percentage of v: for v = -5 and a tolerance of -2 the band
        // runs from -5.1 to -4.9.
        if (tolerance < 0) {
            lower = v * (1 - tolerance / 100);
            upper = v * (1 + tolerance / 100);
        }
        HRESULT verdict = S_OK;
        // For 151 and 157 the offset was not added to the written value, so it is taken off the
        // expected value and both limits instead. The other settings were written with it and are
        // compared with v directly.
        if (settingCode == 151 || settingCode == 157) {
            double expected = v, shift = offset;
            // Low points of 151 are expected to read zero. Over 0 to 2.5 V in 8 rising steps these
            // are the first three: 0 and 0.3125 V get a band of 0.025, and 0.625 V gets 0.25.
            if (settingCode == 151 && v < 0.6875) {
                expected = 0, shift = 0;
                const double band = i < 2 ? 0.025 : 0.25;
                lower = -band, upper = band;
            }
            verdict = ReportMeasurement(reading, expected - shift, lower - shift, upper - shift,
                                        label, "NULL", 1, 5, 5);
        } else {
            double expected = v;
            // The last point of settings 158 to 160 is judged against fixed limits, which replace
            // the band computed from v.
            if (i == steps && settingCode >= 158 && settingCode <= 160)
                expected = -9.9, lower = -10.1, upper = -9.7;
            verdict = ReportMeasurement(reading, expected, lower, upper, label, "NULL", 1, 5, 5);
        }
        passed = SUCCEEDED(verdict) && passed;
    }
    return passed;
}

bool CQVNoctane::AdjustTwentyKHzTestSignal(double target, double tolerance, double* reading,
                                           bool trace, int32_t waitMs) {
    // The gain spreads 10 V over 4095 codes, so a 5 V target starts at code 2047. The callbacks
    // hold references to this call's arguments, which is sound because the servo is used up before
    // the method returns.
    const FixtureDacServo servo{
        10.0 / 4095, [&](uint16_t code) { SetTwentyKHzDac1(code, waitMs); },
        [&](double* r) { ReadTwentyKHzTestSignal(r, 50, false, 5); },
        [&](double r) {
            if (trace)
                ReportTestResult(m_strReportHeading, text("Target: %9.5f    Read Out: %9.5f", target, r),
                                 0, 0);
        }};
    const bool result = runFixtureDacServo(servo, target, tolerance, reading);
    if (trace)
        ReportMeasurement(*reading, target, target - tolerance, target + tolerance, "NULL", "NULL",
                          1, 5, 5);
    return result;
}

// Two settings act together: 108 makes the large moves and 109 the small ones, starting mid-range
// at 1.27 so that it can go either way. The method returns true on both exits from the loop, so
// the outcome has to be judged from *reading.
bool CQVNoctane::AdjustAdcInput(double target, double tolerance, double* reading, bool trace) {
    double coarse = -target, fine = 1.27;
    *reading = target + 1;
    SetReadoutValue(108, static_cast<float>(coarse));
    int32_t settle = 0;
    for (int32_t pass = 0; settle < 4;) {
        if (-tolerance < *reading - target && *reading - target < tolerance) {
            ++settle;
            Wait(2000);
        } else {
            // Unlike AdjustInputOffset, a miss starts the count afresh: four hits in a row are
            // needed.
            settle = 0;
        }
        Wait(150);
        ReadReadoutAboveGround(103, reading, 50);
        if (trace)
            ReportTestResult(m_strReportHeading,
                             text("Target Voltage: %9.5f  RO_ADCIN: %9.5f", target, *reading), 0, 0);
        // The last reading is left uncorrected: the board keeps the setting
        // that gave the reading returned.
        if (++pass >= 150) break;
        const double difference = std::abs(target - *reading);
        const bool low = *reading < target;
        if (difference < 0.001) {
            // In the fine band: nothing changes.
        } else if (difference >= 0.006) {
            // Coarse works against the reading: lowering it raises the reading, which is also why
            // it starts at minus the target. Errors of 0.006 or more are taken out here in one
            // step.
            coarse = low ? coarse - difference : coarse + difference;
        } else {
            // An error of 0.004 moves fine by 0.004 * 2.55 / 0.01 / 8 = 0.1275, downwards if the
            // reading is low.
            fine += (low ? -1 : 1) * difference * 2.55 / 0.01 / 8;
            // Works like a carry: when fine runs out at one end it restarts at the other and
            // coarse takes over 0.001 in the same direction, so the adjustment can go on.
            if (fine < 0) fine = 2.55, coarse -= 0.001;
            if (fine > 2.55) fine = 0, coarse += 0.001;
        }
        SetReadoutValue(109, static_cast<float>(fine));
        SetReadoutValue(108, static_cast<float>(coarse));
    }
    return true;
}

namespace {

// The auxiliary input servos: the fixture's AUX DAC (written first when
// `firstWrite`) is read back, corrected and written each pass until the
// reading lies in the inclusive band for more than three passes running.
template <class Read>
bool auxServo(CQVNoctane& c, double target, double tolerance, double start, bool firstWrite,
              double step, int32_t limit, const char* traceLine, Read read) {
    const double gain = 0.00061035;
    // Kept as a double between passes, so fractions of a code are not lost when the written value
    // is truncated.
    double setting = start;
    // A start off the DAC is no code: the loop below does not run for it.
    if (firstWrite && setting >= 0 && setting <= 4095) c.SetAuxDac(static_cast<uint16_t>(setting), 200);
    int32_t settle = 0;
    // Both rails are excluded. A correction clipped to 0 or 4095 is still written at the end of
    // its pass, then the loop stops and the servo reports failure. A start on or beyond a rail
    // fails without a single reading.
    for (int32_t pass = 0; pass <= limit && setting > 0 && setting < 4095; ++pass) {
        const double reading = read();
        c.ReportTestResult(c.ReportHeading(), text(traceLine, target, reading), 0, 0);
        if (target - tolerance <= reading && reading <= target + tolerance) {
            // Returns on the fourth hit in a row, before the correction, so the DAC keeps the code
            // that gave the accepted reading.
            if (++settle > 3) return true;
            c.Wait(200);
        } else {
            settle = 0;
        }
        // A higher code is expected to lower the reading, the reverse of runFixtureDacServo. The
        // divisor step softens the move: 0.1 V too high with step 4 adds about 41 codes.
        if (reading > target)
            setting = std::min(4095.0, setting + (reading - target) / gain / step);
        else if (reading < target)
            setting = std::max(0.0, setting - (target - reading) / gain / step);
        c.SetAuxDac(static_cast<uint16_t>(setting), 200);
    }
    return false;
}

}  // namespace

// The starting code falls as the target rises: a target of 0 starts at 2048, 0.25 V at 1638. At
// 1.25 V or above the start is not above zero, so the result is false at once.
bool CQVNoctane::AdjustAuxInput107(double target, double tolerance) {
    return auxServo(*this, target, tolerance, (1.25 - target) / 0.00061035, true, 4, 50,
                    "TargetRO: %9.5f  R0_COND_AUXIN: %9.5f", [this] {
                        double v = 0;
                        ReadReadoutAboveGround(107, &v, 50);
                        return v;
                    });
}

// The starting code is not written, so the first reading shows whatever the DAC was already
// putting out, while the first correction is counted from the computed start.
bool CQVNoctane::AdjustAuxInput105(double target, double tolerance) {
    return auxServo(*this, target, tolerance, (1.25 + target) / 0.00061035, false, 2, 100,
                    "TargetRO: %9.5f  R0_COND_AUXIN: %9.5f", [this] {
                        double v = 0;
                        ReadReadoutAboveGround(105, &v, 50);
                        return v;
                    });
}

bool CQVNoctane::StepAuxInOffset(double target, double tolerance) {
    // A pass writes the setting before stepping it: a step reaches POT1 a
    // pass later.
    int32_t setting = 64;
    // The setting moves one count per pass, so a reading that stays on one side reaches a rail
    // after 64 passes at most. The pass limit is there for a reading that jumps from side to side
    // of the band.
    for (int32_t pass = 0; pass <= 128 && setting > 0 && setting < 127; ++pass) {
        double reading = 0;
        ReadReadoutAboveGround(107, &reading, 50);
        ReportTestResult(m_strReportHeading, text("TargetRO: %9.5f  R0_COND_AUXIN: %9.5f", target, reading),
                         0, 0);
        if (target - tolerance <= reading && reading <= target + tolerance) return true;
        SetReadoutValue(113, static_cast<float>(setting));
        setting += reading < target ? 1 : -1;
    }
    return false;
}

// *volts returns the final DAC setting converted to volts, not the reading.
bool CQVNoctane::AdjustIntegratorInput(double target, double tolerance, double* volts, bool trace) {
    const double gain = 10.0 / 4095;
    // The sign is turned because the DAC drives an inverted input: a target of -5 V starts at code
    // 2047. A positive target gives a negative setting, so nothing is written or read.
    double setting = -target / gain, reading = 0;
    auto onDac = [&] { return setting >= 0 && setting <= 4095; };
    auto inBand = [&] { return -tolerance < reading - target && reading - target < tolerance; };
    bool settled = false;
    if (onDac()) SetTwentyKHzDac1(static_cast<uint16_t>(setting), 50);
    int32_t settle = 0;
    for (int32_t pass = 0; onDac();) {
        // Each reading is checked twice, after its own pass and at the top of the next. From an
        // out-of-band start, three good readings in a row bring the count to 1, 3 and then 5,
        // which meets the limit of 4.
        if (inBand()) ++settle, Wait(500);
        else settle = 0;
        Wait(150);
        ReadReadoutAboveGround(100, &reading, 50);
        if (trace)
            ReportTestResult(m_strReportHeading,
                             text("Target Voltage: %9.5f  RO_INTEGRATOR_IN_INV: %9.5f", target, reading), 0, 0);
        if (++pass > 150) break;
        setting += (reading - target) / gain / 2;
        // The same reading checked again after the correction.
        if (inBand()) ++settle, Wait(2000);
        else settle = 0;
        // The corrected setting is tested before the write because a value outside 0 to 4095 has
        // no code.
        if (!onDac()) break;
        SetTwentyKHzDac1(static_cast<uint16_t>(setting), 50);
        if (settle >= 4) {
            settled = true;
            break;
        }
    }
    if (trace)
        settled = SUCCEEDED(ReportMeasurement(reading, target, target - tolerance, target + tolerance, "NULL",
                                              "NULL", 1, 5, 5));
    *volts = setting * gain;
    return settled;
}

bool CQVNoctane::AdjustAuxTestSignal(double target, double tolerance) {
    return auxServo(*this, target, tolerance, (1.25 + target) / 0.00061035, true, 2, 100,
                    "TargetRO: %9.5f  RO_AUX_TEST_SIG: %9.5f", [this] {
                        double v = 0;
                        ReadAuxTestSignal(&v, 50, false, 20);
                        return v;
                    });
}

bool CQVNoctane::AdjustVideoOffset(double target, double tolerance) {
    const int32_t a = static_cast<int32_t>(target);
    // The target, cut to whole counts, is split in two: the low seven bits set fine, the next
    // eight set coarse. A target of 1000 is 7 * 128 + 104, which gives coarse 2.48 and fine 0.47.
    double fine = 2.55 - (a & 0x7F) * 2 / 100.0;
    double coarse = 2.55 - ((a >> 7) & 0xFF) / 100.0;
    int32_t waitMs = 2000;
    int32_t settle = 0;
    // One coarse step of 0.01 stands for 128 counts, and smaller errors still get a full step; an
    // error of 256 counts gives 0.02.
    auto coarseStep = [](double difference) {
        return difference < 128 ? 0.01 : difference / 128 / 100;
    };
    for (int32_t pass = 0;;) {
        SetReadoutValue(108, static_cast<float>(coarse));
        SetReadoutValue(109, static_cast<float>(fine));
        Wait(waitMs);
        double mean = 0, deviation = 0;
        // A frame that did not come has no mean to trim on.
        if (FAILED(
                AcquireDiagnosticStatistics(&mean, &deviation, nullptr, nullptr, nullptr, nullptr)))
            return false;
        char line[128];
        std::snprintf(line, sizeof line, "Avg: %7.1f  Std: %5.2f dCoarse: %0.5f  dFine: %0.5f", mean,
                      deviation, coarse, fine);
        ReportTestResult(m_strReportHeading, line, 0, 0);
        if (++pass > 500) return false;
        if (++pass > 25) waitMs = 2500 + 4 * pass;
        if (a > mean) {
            // Zero is the mark left when fine last ran out, so the exact comparison is intended:
            // coarse has already stepped and fine begins a new span from the top.
            if (fine == 0) fine = 2.55;
            // Whole counts of the mean, as in the other direction.
            fine -= (a - std::trunc(mean)) * 2 / 300;
            if (fine < 0) {
                coarse -= coarseStep(a - mean);
                fine = 0;
            }
        } else if (a < mean) {
            if (fine == 2.55) fine = 0;
            fine += (std::trunc(mean) - a) * 2 / 300;
            if (fine > 2.55) {
                coarse += coarseStep(mean - a);
                fine = 0;
            }
        }
        // Tested after the trims were recomputed but before they are written, so on the fifth hit
        // in a row the board still holds the pair that produced this mean.
        if (-tolerance < mean - a && mean - a < tolerance) {
            if (++settle > 4) return true;
        } else {
            settle = 0;
        }
        if (coarse >= 3.0) return true;
    }
}

// --- the pre-amp chain's trims ---------------------------------------------------------

bool CQVNoctane::AdjustPreAmpDac2(double target, double tolerance, double* reading, bool trace,
                                  int32_t waitMs) {
    // Serves twice: as volts per DAC code in the servo and as volts per count in the read
    // callback. The servo therefore sees volts on both sides.
    const double gain = 0.00061035;
    const FixtureDacServo servo{
        gain, [&](uint16_t code) { SetPreAmpDac2(code, waitMs); },
        [&](double* r) {
            double counts = 0;
            ReadPreAmpDac2Counts(&counts, 50, false, 5);
            *r = counts * gain;
        },
        [&](double r) {
            if (trace)
                ReportTestResult(m_strReportHeading,
                                 text("Target RO: %9.5f    PAMP_DAC2_OUT: %9.5f", target, r), 0, 0);
        }};
    const bool result = runFixtureDacServo(servo, target, tolerance, reading);
    if (trace)
        ReportMeasurement(*reading, target, target - tolerance, target + tolerance, "NULL", "NULL",
                          1, 5, 5);
    return result;
}

// One servo of a readout setting on a readout: the setting is written, the
// band checked on the previous reading (a miss leaves the count), the
// reading averaged after the wait and the setting corrected by `correct`.
bool CQVNoctane::RunSettingServo(const SettingServo& s, double target,
                            double* setting, double* reading, bool trace,
                            const std::function<double(double, double)>& correct,
                            const std::function<bool(double)>& inBand) {
    *reading = target + 1;
    int32_t settle = 0;
    for (int32_t pass = 0; settle < s.settle;) {
        SetReadoutValue(s.written, static_cast<float>(*setting));
        if (inBand(*reading)) ++settle;
        Wait(s.waitMs);
        ReadReadoutAverage(s.read, reading, 10);
        if (trace) {
            if (s.traceTargetFirst) {
                ReportTestResult(m_strReportHeading, text(s.traceLine, target, *reading), 0, 0);
            } else {
                // The extra average of 167 is taken only for the trace line, so a traced run makes
                // one more readout each pass.
                double io = 0;
                ReadReadoutAverage(167, &io, 10);
                ReportTestResult(m_strReportHeading, text(s.traceLine, *reading, io), 0, 0);
            }
        }
        // Leaves before the correction, so on failure *setting is the value last written.
        if (++pass > s.passLimit) return false;
        *setting = correct(*setting, *reading);
        // *setting is left negative for the caller, but the negative value is not written.
        if (s.stopOnNegative && *setting < 0) return false;
        // Without this write, the correction made on the successful pass would be returned in
        // *setting while the board still held the one before it.
        if (s.writeAgain) SetReadoutValue(s.written, static_cast<float>(*setting));
    }
    return true;
}

bool CQVNoctane::AdjustDiffAmpOffset(double target, double tolerance, double* inOut, bool trace) {
    SettingServo s;
    s.read = 166, s.waitMs = 5000, s.settle = 2, s.passLimit = 50, s.writeAgain = true;
    s.traceLine = "RO_DIFF_AMP: %9.5f      RO_IO: %9.5f";
    double reading = 0;
    // The setting moves against the error by a tenth of it: a reading 0.5 above target raises the
    // setting by 0.05.
    const bool result = RunSettingServo(
        s, target, inOut, &reading, trace,
        [target](double setting, double r) { return setting - (target - r) / 10; },
        [=](double r) { return -tolerance < r - target && r - target < tolerance; });
    if (trace)
        ReportMeasurement(reading, target, target - tolerance, target + tolerance, "NULL", "NULL",
                          1, 5, 5);
    return result;
}

bool CQVNoctane::AdjustPgaOffset(double target, double tolerance, double* inOut, bool trace) {
    SettingServo s;
    s.read = 164, s.waitMs = 2500, s.settle = 4, s.passLimit = 50, s.writeAgain = true;
    s.traceLine = "RO_PGA_ID: %9.5f       RO_IO: %9.5f";
    double reading = 0;
    // Here the setting follows the error in full, with the opposite sign to AdjustDiffAmpOffset,
    // and four hits are asked for instead of two.
    const bool result = RunSettingServo(
        s, target, inOut, &reading, trace,
        [target](double setting, double r) { return setting + (target - r); },
        [=](double r) { return -tolerance < r - target && r - target < tolerance; });
    if (trace)
        ReportMeasurement(reading, target, target - tolerance, target + tolerance, "NULL", "NULL",
                          1, 5, 5);
    return result;
}

// A start of -1 would defeat its purpose: the servo begins with a reading of start + 1, which
// would then be 0 and count as a hit.
bool CQVNoctane::Null2xAmpOutput(double start, double tolerance, double* inOut, bool trace) {
    SetReadoutCode178(1);
    // The nulling runs with 152 held at 0.1. Adjust2xAmpTarget servoes 152 itself and so replaces
    // this value.
    SetReadoutValue(152, 0.1f);
    SettingServo s;
    s.read = 163, s.waitMs = 5000, s.settle = 3, s.passLimit = 50;
    s.traceLine = "RO_PAB_2X_AMP_ID: %9.5f       RO_IO: %9.5f";
    double reading = 0;
    // The band lies around zero; the start only makes the first check miss.
    const bool result = RunSettingServo(
        s, start, inOut, &reading, trace,
        [](double setting, double r) { return setting + r / 7; },
        [=](double r) { return -tolerance < r && r < tolerance; });
    if (trace) ReportTestResult(m_strReportHeading, text("Counts Convert to a Voltage of: %9.5f", reading), 1, 0);
    return result;
}

// As in AdjustInputOffset, *inOut enters as the setting and leaves as the reading; the setting is
// worked on in a local copy. A correction that falls below zero ends the servo with false.
bool CQVNoctane::Adjust2xAmpTarget(double target, double tolerance, double* inOut, bool trace) {
    SettingServo s;
    s.written = 152, s.read = 163, s.waitMs = 2500, s.settle = 3, s.passLimit = 20;
    s.stopOnNegative = true, s.traceTargetFirst = true;
    s.traceLine = "TargetV: %9.5f        RO_PAB_2X_AMP_ID: %9.5f";
    double setting = *inOut, reading = 0;
    const bool result = RunSettingServo(
        s, target, &setting, &reading, trace,
        [target](double v, double r) { return v + (target - r) / 2; },
        [=](double r) { return -tolerance < r - target && r - target < tolerance; });
    *inOut = reading;
    return result;
}

bool CQVNoctane::SweepReadout151(const ChannelRecord* table, bool* result) {
    // Each row holds the expected value and its lower and upper limit for one point of the loop
    // below, so the row count and the loop bound must change together.
    static constexpr double kLimits[9][3] = {
        {0, -0.025, 0.025}, {0, -0.025, 0.025}, {0, -0.025, 0.25}, {0.4, 0.3, 0.5},
        {0.7, 0.6, 0.8},    {1.0, 0.9, 1.1},    {1.3, 1.2, 1.4},   {1.6, 1.5, 1.7},
        {1.9, 1.8, 2.0}};
    std::string name;
    GetChannelName(table, 168, &name);
    const std::string label = name + " Voltage RO: ";
    bool passed = true;
    for (int32_t i = 0; i <= 8; ++i) {
        // Points lie 0.3125 apart: point 3 writes 0.9375 and is expected to read 0.4.
        SetReadoutValue(151, static_cast<float>(2.5 * i / 8));
        Wait(1000);
        double reading = 0;
        ReadReadoutAverage(168, &reading, 10);
        passed = SUCCEEDED(ReportMeasurement(reading, kLimits[i][0], kLimits[i][1], kLimits[i][2],
                                             label, "NULL", 1, 5, 5)) &&
                 passed;
    }
    // Takes the setting back to zero after the last point, whether or not the points passed.
    SetReadoutValue(151, 0.0f);
    *result = passed;
    return passed;
}
