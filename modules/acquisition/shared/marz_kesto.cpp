// KESTO fast mapping on a Tango controller: the stage sweeps one map line at
// a steady speed while the controller's trigger output starts one detector
// exposure per map step; the trigger count is checked, the line repeated
// once when it fell short, and Z follows a surface fitted to focus points.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "modules/acquisition/shared/marz_stage.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_motor_codes.h"

namespace {

std::string Move(const double* m) {
    char text[128];
    // + 0.0 turns a negative zero into "0.00".
    std::snprintf(text, sizeof text, "mor %.2f %.2f %.2f", m[0] + 0.0, m[1] + 0.0, m[2] + 0.0);
    return text;
}

// How long a line of `length` µm may take at `speed` µm per ms to end: twice
// its travel time and 5 s (a line without a speed of its own is taken at
// 1 µm/s); and the longest that is waited at all (31 years, which the clock
// adds to its time without overflow).
constexpr double kLongestLineMs = 1e12;

double LineLimitMs(double length, double speed) {
    return 2 * length / (speed > 0 ? speed : 0.001) + 5000;
}

}  // namespace

int32_t CVQStage::FastMap(int32_t mode, double* step, double delay, int32_t count,
                          int32_t* extraStep, bool extraGiven, double angle, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    if (!m_bKesto) return S_OK;
    if (mode < 4) {
        double local = step ? *step : 0.0;
        const int32_t prepared = PrepareLine(mode, &local, delay, count, angle, ctx);
        if (step && prepared == S_OK) *step = local;
        return prepared;
    }
    if (mode == 4) return RunLine(ctx);
    if (mode == 5) {
        if (!(static_cast<int32_t>(Device(ctx)["Z"]) & 1))
            m_FocusPoints.insert(m_FocusPoints.end(), {m_aPending[0] * m_dStepXY,
                                                        m_aPending[1] * m_dStepXY, step ? *step : 0});
        return S_OK;
    }
    if (mode >= 8 && mode <= 10) {
        if (step) *step = mode == 10 ? m_dStepZ : m_dStepXY;
        const int32_t extra = Params(ctx)["ExtraStep"];
        if (extraGiven && extraStep && extra != 0) *extraStep = extra;
    }
    return S_OK;
}

// A line that cannot be prepared (a mode naming no axis, a step, delay or
// angle that is no number, a step of more grid steps than a count holds, or
// a line that would not end within the longest wait)
// is refused and the previous preparation stays.
int32_t CVQStage::PrepareLine(int32_t mode, double* step, double delay, int32_t count, double angle,
                              CVQStatus* ctx) {
    if ((mode & 3) == 3) return E_FAIL;  // the axes are 0 x, 1 y and 2 z
    if (!std::isfinite(*step) || std::isnan(delay) || !std::isfinite(angle)) return E_FAIL;
    // The line runs two triggers past the count: both must stay countable.
    const int64_t triggers = int64_t{count} + static_cast<int32_t>(Params(ctx)["ExtraStep"]);
    if (triggers < INT32_MIN || triggers > INT32_MAX - 2) return E_FAIL;
    const double ms = std::clamp(delay * 1000, 0.1, 10000.0);
    double s = *step, cross = 0;
    if (angle != 0 && (mode == 0 || mode == 1)) {
        const double c = std::cos(-angle), sn = std::sin(-angle);
        if (c * c < 0.5) {
            mode ^= 1;
            s *= sn;
            cross = c / sn;
        } else {
            s *= c;
            cross = sn / c;
        }
        const double sign = s < 0 ? -1.0 : 1.0;
        const double steps = std::fabs(s) / m_dStepXY + 0.5;
        if (!(steps < 9.0e18)) return E_FAIL;
        const auto n = static_cast<int64_t>(steps);
        s = sign * static_cast<double>(n ? n : 1) * m_dStepXY;
    }
    const CVQVar device = Device(ctx);
    const double top = (mode & 3) == 2 ? device["SpeedZ"] : device["SpeedX"];
    double speed = 0.95 * std::fabs(s) / ms;
    if (top > 0 && top < speed) speed = top;
    // The line, its two extra triggers and a cross move of at most as much,
    // must end within the longest wait: a longer one is no line to run.
    const double length = 2 * ((static_cast<double>(triggers) + 2) * std::fabs(s) + 0.1);
    if (!(LineLimitMs(length, speed) < kLongestLineMs)) return E_FAIL;
    m_dKestoDelay = ms;
    m_dKestoCross = cross;
    *step = m_dKestoStep = s;
    m_nKestoCount = static_cast<int32_t>(triggers);
    m_nKestoAxis = mode & 3;
    m_dKestoSpeed = speed;
    PollStill(ctx, std::chrono::seconds(60));
    char text[96];
    std::snprintf(text, sizeof text, "!trig 0\r!triga %c\r!trigd %.2f", 'x' + m_nKestoAxis,
                  std::fabs(s));
    Send(text);
    return S_OK;
}

int32_t CVQStage::RunLine(CVQStatus* ctx) {
    const int axis = m_nKestoAxis;
    const double stepXY = m_dStepXY;
    double m[3] = {0, 0, 0};
    m[axis] = (m_nKestoCount + 2) * m_dKestoStep + 0.1;
    if (axis < 2) {
        m[1 - axis] = m[axis] * m_dKestoCross;
        const double here[3] = {m_aPending[0] * stepXY, m_aPending[1] * stepXY,
                                m_aPending[2] * m_dStepZ};
        if (!m_Transforms.empty()) {
            double start[3] = {here[0], here[1], here[2]};
            double end[3] = {here[0] + m[0], here[1] + m[1], here[2]};
            ToStage(start);
            ToStage(end);
            m[1 - axis] = end[1 - axis] - start[1 - axis];
            m[2] = end[2] - start[2];
        } else if (m_FocusPoints.size() >= 9) {
            std::vector<double> flat = m_FocusPoints;
            for (size_t i = 2; i < flat.size(); i += 3) flat[i] = 0;
            m_pFocusSurface = std::make_unique<CVQTransform>(
                m_FocusPoints.data(), flat.data(), static_cast<int32_t>(m_FocusPoints.size() / 3), 3);
            std::vector<double>().swap(m_FocusPoints);
        }
        // A surface fitted earlier in the map carries Z even after an
        // adjustment was added: the adjustment only keeps a new one from being fitted.
        if (m_pFocusSurface) {
            double p0[3] = {here[0], here[1], 0}, p1[3] = {here[0] + m[0], here[1] + m[1], 0};
            m_pFocusSurface->ToReal(p0);
            m_pFocusSurface->ToReal(p1);
            m[2] = p1[2] - p0[2];
            Send("!trig 0");
            m_pRoot->MoveStage("Z", p0[2], ctx, VQMS_AT_ONCE, nullptr, 0, 0, 0);
        }
    }
    Log("=%i\tKESTO %g\n", ElapsedMs(1), m_dKestoDelay);
    if (Debugging()) Ask("?pos");
    const CVQVar device = Device(ctx);
    bool check = static_cast<int32_t>(device["Mode"]) & 8;
    const double delay = m_dKestoDelay;
    const double length = std::hypot(m[0], m[1], m[2]);
    const double limitMs = LineLimitMs(length, m_dKestoSpeed);
    const auto limit = std::chrono::milliseconds(
        static_cast<int64_t>(limitMs < kLongestLineMs ? limitMs : kLongestLineMs));
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot, ctx);
    for (int pass = 0; pass < 2; ++pass) {
        Send("!trig 0\r!trigm 102\r!trig 1\r!trigger");
        const int64_t settle = std::min<int64_t>(static_cast<int64_t>(4 * delay) + 4, 50);
        const int64_t wait = static_cast<int64_t>(delay + 0.9) + settle;
        const auto started = clock.now();
        SetSpeed(ctx, axis, m_dKestoSpeed, 0);
        if (m_nEncoder) {
            const double window = device["TargetW"];
            if (window > 0) {
                m_dWindowToRestore = window;  // the next ordinary move narrows it again
                char text[64];
                // Half a trigger step either way: a line run backwards has a
                // negative step, and a window narrowed by it would hold the line.
                const double w = window + std::fabs(m_dKestoStep) / 2 + 0.1;
                std::snprintf(text, sizeof text, "!twi %.2f %.2f", w, w);
                Send(text);
            }
        }
        Send("!trig 0\r!trigm 1\r!trig 1");
        if (check) Send("!trigcount 0");
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
        Pause(wait - spent);
        if (Send(Move(m)) == S_OK) {
            Pause(static_cast<int64_t>((m_nKestoCount + 1) * delay) + 1);
            PollStill(ctx, limit);
        }
        SetSpeed(ctx, axis, axis == 2 ? device["SpeedZ"] : device["SpeedX"], 0);
        if (!check) break;
        const std::string reply = Ask("?trigcount");
        char* end = nullptr;
        const long counted = std::strtol(reply.c_str(), &end, 10);
        if (end != reply.c_str() && counted >= m_nKestoCount) break;
        m_pRoot->ReportError(m_szSource, static_cast<int32_t>(counted), "Controller scan error", 0,
                             0, ctx, 0);
        const double back[3] = {-m[0], -m[1], -m[2]};
        if (Send(Move(back)) == S_OK) {
            Pause(20);
            PollStill(ctx, limit);
        }
        check = false;
    }
    Send("!trig 0");
    if (axis < 2 && !(static_cast<int32_t>(device["Mode"]) & 0x20)) {
        const int cross = 1 - axis;
        const double p = m_aPending[cross] * stepXY, d = p - m_dLastLine;
        if (m_dLastLine - m_dPreviousLine == d) m[cross] -= d;  // equally spaced: step on at once
        m_dPreviousLine = m_dLastLine;
        m_dLastLine = p;
        const int32_t back = Motor(ctx, "X")["Back"];
        if (back != 0) {
            m[axis] += back * stepXY;
            const CVQVar pos = MotorPos(ctx, axis == 0 ? "X" : "Y");
            pos = static_cast<int32_t>(pos) - back;
        }
        const double home[3] = {-m[0], -m[1], -m[2]};
        if (Send(Move(home)) == S_OK) m_bMoving = true;
    }
    Log("=%i\n", ElapsedMs(1));
    return S_OK;
}
