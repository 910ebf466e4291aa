// Piezo fast mapping: a line along one axis is prepared once (an E-714
// table or timed steps; a wave-generator ramp with trigger points on the
// General Command Set controllers) and then played, the request blocking
// for the line's run time. An unchanged preparation sends nothing, and the
// E-725 wave table is written again only when its ramp changed.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pi_stage.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The servo cycle times a line can be timed in: every accepted delay per
// point (below 10 s) is a whole number of cycles that an int holds, and a
// cycle is no longer than the longest delay.
constexpr double kDelayLimit = 10.0;
constexpr double kShortestCycle = kDelayLimit / 2147483647.0;
constexpr double kDefaultCycle = 4e-05;
// The most points of a line: its wave tables number about twice as many
// points plus a lead-in, each number an int of the controller's commands.
constexpr int64_t kMostPoints = (int64_t{INT32_MAX} - 64) / 2;

// The travel of an axis of half range `h`, from 0: none for a range
// configured below nothing, so that clamping into it stays defined.
double Travel(double h) { return std::max(0.0, 2 * h); }

// A parameter's value as the word it stands for; 0 for one that no word
// holds (converting those is undefined).
int64_t ParameterWord(double value) {
    return std::fabs(value) < 9.0e18 ? static_cast<int64_t>(value) : 0;
}

// A wait of `ms` milliseconds, held within what the run time (an int) holds.
int32_t WaitMs(double ms) {
    return ms < INT32_MAX ? static_cast<int32_t>(ms) : INT32_MAX;
}

}  // namespace

int32_t CVQStage::FastMap(double* step, int32_t mode, int32_t count, double delay, CVQStatus* ctx) {
    if (mode >= 8 && mode <= 10) {
        if (step) *step = 0.001;
        return 0;
    }
    if (mode == 4) {
        // Nothing prepared, or a line of Mode 3, which names no axis to play.
        if (lastCount < 1 || lastAxis > 2) return E_FAIL;
        if (type == kPiE714) RunE714(lastAxis, lastCount, lastStep);
        else RunGcs(lastAxis, lastCount, lastStep);
        return 0;
    }
    if (mode > 3) return 0;
    const int64_t points = int64_t{count} + 1;
    if (mode < 0 || points <= 2 || points > kMostPoints || !(delay < kDelayLimit))
        return E_FAIL;  // a delay that is no number too
    const auto e = static_cast<int32_t>(points);
    delay = std::max(delay, 0.0001);
    q = 1;
    r = 3;
    const double s = step ? *step : 0.0;
    if (mode == lastAxis && delay == lastDelay && e == lastCount && s == lastStep) return 0;
    lastAxis = mode, lastDelay = delay, lastCount = e, lastStep = s;
    if (mode == 3) return 0;  // no fourth axis: nothing to prepare
    if (type == kPiE714) PrepareE714(mode, e, delay, s);
    else PrepareGcs(mode, e, delay, ctx);
    return 0;
}

void CVQStage::PrepareE714(int axis, int32_t e, double delay, double step) {
    const char letter = letters[axis];
    if (!(tableMask & (1 << axis))) {
        tableMask |= 1 << axis;
        double value = 0;
        PiNumber(Ask(Format("%cDP0,130DR", letter)), &value);
        if (!(ParameterWord(value) & 16)) {
            Send(Format("%cDP0,130DW16", letter));
            Pause(3000);
        }
    }
    const int32_t o = std::max(2, static_cast<int32_t>(delay * 5010 + 0.999));
    const int64_t t = int64_t{o} * e + o + 204;
    if (t <= 7200) {
        leadIn = 0;
        runTime = static_cast<int32_t>(t / 5 + 10);
        const double length = (invert >> axis & 1) ? -step * e : step * e;
        Send(Format("0CL1\n0PT0\n1PT%i\n1CP%i\n1PS%i\n1PA%i\n1FO0\n1GL%g\n0PT0\n1PT%i\n1SF1\n1KT2\n0FT0\n1FT1",
                    static_cast<int32_t>(t), o * e + 4, 4, o + 200, length, static_cast<int32_t>(t)));
        for (int32_t k = 0; k <= e; ++k) Send(Format("%iFT1", o + 202 + k * o));
        Pause(e / 5);
    } else {
        leadIn = 1;
        runTime = static_cast<int32_t>(delay * 1000 + 0.99) + 1;
        Send("0CL1\n0PT0\n1PT4\n0FS0\n1FS0,rp4\n1FO0\n0PT0\n1PT4\n1SF1\n1KT2\n0FT0\n1FT1");
    }
    Send(Format("%cCF1", letter));
    Pause(200);
}

void CVQStage::PrepareGcs(int axis, int32_t e, double delay, CVQStatus* ctx) {
    if (cycle == 0) {
        for (int i = axisCount; i >= 1; --i) Send(Format("WGO %i 0\nWGC %i 1", i, i));
        Send("CTO 1 3 4");
        Send("SPA 1 0x0E000900 100");
        Ask("ERR?");
        const std::string reply = Ask("SPA? 1 0x0E000200");
        const size_t eq = reply.find('=');
        const std::string after = eq == std::string::npos ? std::string() : reply.substr(eq + 1);
        const size_t digit = after.find_first_of("0.123456789");
        cycle = digit == std::string::npos ? 0 : std::atof(after.c_str() + digit);
        if (cycle == 0) {
            cycle = kDefaultCycle;
        } else if (!(cycle >= kShortestCycle && cycle <= kDelayLimit)) {
            PiModule().Root()->ReportError(
                "PI", 4,
                Format("Servo cycle time %g s is not usable: the lines are timed in %g s cycles",
                       cycle, kDefaultCycle)
                    .c_str(),
                0, 0, ctx, 0);
            cycle = kDefaultCycle;
        }
    }
    const int wg = letters[axis] - letters[0] + 1;
    if (type == kPiE517) {
        const int32_t u = std::max(1, static_cast<int32_t>(delay / cycle + 0.999));
        const double v = cycle * u * 1000;
        leadIn = std::min(static_cast<int32_t>(4 * v + 0.99), 50) + 1 + static_cast<int32_t>(v);
        runTime = WaitMs(v * (r + 4 * q + e) + 1);
        Send(Format("WTR %i %i 0", wg, u));
    } else {
        const int32_t u = std::max(1, static_cast<int32_t>(delay * 0.5 / cycle + 0.999));
        leadIn = static_cast<int32_t>(std::min(3 - std::trunc(-50000 / (u * cycle)), 11.0));
        runTime = WaitMs(1 + std::trunc(1000 * cycle * u * (leadIn + 2.0 * e + 4 * q + r)));
        Send(Format("CTO 1 2 %i", wg));
        Send(Format("WTR %i %i 1", type == kPiE725 ? 0 : wg, u));
        Send(Format("WSL %i %i", wg, wg));
    }
}

void CVQStage::RunE714(int axis, int32_t e, double step) {
    Send("1SC0");
    if (leadIn == 0) {
        Pause(runTime);
        return;
    }
    const int32_t l = std::min(runTime / 3, 2);
    const double travel = Travel(half[axis]);
    const double s = Controller(axis, targets[axis]) + step / 2;
    Send(Format("%cMA%.3lf", letters[axis], s));
    Pause(runTime + 50);
    double x = s + step;
    for (int32_t k = 0; k <= e; ++k) {
        Send("1SC0");
        Pause(runTime - (l + 1));
        x = std::clamp(x, 0.0, travel);
        Send(Format("%cMA%.3lf", letters[axis], x));
        Pause(l + 1);
        x += step;
    }
}

void CVQStage::RunGcs(int axis, int32_t e, double step) {
    const double travel = Travel(half[axis]);
    const double m = (invert >> axis & 1) ? -step : step;
    const double x0 = std::clamp(Controller(axis, targets[axis]) + m, 0.0, travel);
    double length = m * (e - 1);
    if (x0 + length < 0) length = -x0;
    if (x0 + length > travel) length = travel - x0;
    const int wg = letters[axis] - letters[0] + 1;
    if (type == kPiE517) {
        Send(Format("WAV %i X LIN 1 0 %.3f 1 0 0", wg, x0));
        Send(Format("WGO %i 9", wg));
        Pause(leadIn);
        const int32_t n = r + 4 * q + e + 1;
        Send(Format("WAV %i X RAMP %i %.3f %.3f %i 0 %i %i", wg, n, length, x0, n, q, e + 1));
        Send(Format("WGO %i 9", wg));
    } else {
        if (length != lastRampLength || x0 != lastRampStart || axis != lastRampAxis) {
            lastRampLength = length, lastRampStart = x0, lastRampAxis = axis;
            const int32_t wave = r + 2 * q + 2 * (e + q);
            Send(Format("WAV %i X RAMP %i %.3f %.3f %i %i %i %i", wg, leadIn + wave, length, x0, wave,
                        leadIn, q, 2 * (e + q)));
            Send("TWC");
            Send("TWS 1 1 1");
            int32_t p = leadIn + q + 1;
            for (int32_t k = 0; k <= e; k += 4, p += 8)
                Send(Format("TWS 1 %i 1 1 %i 1 1 %i 1 1 %i 1", p, p + 2, p + 4, p + 6));
        }
        Send(Format("WGO %i 1", wg));
    }
    Pause(runTime);
    waveArmed = true;
}
