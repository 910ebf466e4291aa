/*
 * Moves board motors by sending an order through m_Link and then polling until the answers show a
 * standstill. The single and the paired wait share one loop, WaitAxes, which goes through
 * PollMoving and so keeps the stored positions current while the motors run. MoveOneMotor turns
 * some targets of 0 or below into a reference search, itself a fixed chain of orders, waits and
 * counter resets. MoveTwoMotors repeats order and wait until both motors stand on target or on a
 * limit, or its passes run out.
 */
#include "sorvex_motion.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <tuple>

#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_module.h"

namespace {

constexpr int32_t kEscapeSteps = 49623;
constexpr int32_t kKind1SearchSteps = -1000000;
// Used twice: the gap before PollMoving's second look, and the pause after each stopped answer in
// WaitIdleKind0.
constexpr int32_t kRecheckMs = 300;
// A moving motor is asked again after this pause: the line stays free for
// other orders, and the clock counts the wait.
constexpr int32_t kMovingPollMs = 100;
// Bounds of the repeat-until waits of a kind-0 reference search: a board that
// never reports what the wait expects costs this many rounds, then the search
// goes on with its next step.
constexpr int32_t kEscapeBound = 20;
// Counts queries, not time.
constexpr int32_t kIdlePollBound = 2000;
constexpr int32_t kZeroBound = 20;
constexpr int32_t kPasses = 5;

// The run off the low switch: 49 623 steps up, held at the top of the
// position range (a count the board did not reset can stand near it).
int32_t EscapeTarget(int32_t position) {
    // Adding in double keeps the sum from overflowing before it is clamped: 2147483000 + 49623 is
    // 2147532623, which comes back as 2147483647.
    return VQClampToInt32(static_cast<double>(position) + kEscapeSteps);
}

// Ten times a speed as the board takes it, its low 16 bits: worked out
// round the 32-bit range, which a speed from the settings can pass.
int32_t TenTimes(int32_t speed) {
    // Unsigned arithmetic wraps where a signed product would be undefined: 500000000 times ten is
    // 5000000000, which wraps to 705032704.
    return static_cast<int32_t>(static_cast<uint32_t>(speed) * 10u);
}

bool IsClass(int32_t key, const char* name) {
    return key == static_cast<int32_t>(GetHash(name));
}

// For these classes a target of 0 or below is an ordinary position, so MoveOneMotor drives to it
// instead of starting a search.
bool IsExemptFromSearch(int32_t key) {
    return IsClass(key, "FirstSlit") || IsClass(key, "SecondSlit") || IsClass(key, "Premono") ||
           IsClass(key, "Spectro");
}

}  // namespace

// Applies to a motor waited for alone; WaitTwoMotors uses its own fixed limit whatever the
// classes.
int32_t CVQSorvexMotion::WaitLimitMs(int32_t motorKey) {
    if (IsClass(motorKey, "Spectro") || IsClass(motorKey, "Premono")) return 600000;
    if (IsClass(motorKey, "FirstSlit") || IsClass(motorKey, "SecondSlit")) return 60000;
    return 10000;
}

VQSorvexState CVQSorvexMotion::Query(const VQSorvexAxis& axis, CVQStatus* ctx) {
    VQSorvexState state;
    m_Link.GetMotorState(axis.type, axis.addr, state, 0, axis.motorKey, ctx);
    return state;
}

// Key 0 means no motor, so there is no node to write to.
void CVQSorvexMotion::StorePosition(const VQSorvexAxis& axis, int32_t position, CVQStatus* ctx) {
    if (axis.motorKey == 0) return;
    ConfigRoot(ctx)["Common"]["MotorPos"][axis.motorKey][m_nModule] = position;
}

// False comes back only for an unanswered kind-1 query; for the other types the position is stored
// as it stands in the state.
bool CVQSorvexMotion::StoreReported(const VQSorvexAxis& axis, const VQSorvexState& state,
                                    CVQStatus* ctx) {
    // A kind-1 query the board left unanswered carries no position: the
    // last one reported stays.
    if (axis.type == 1 && state.invalid) return false;
    StorePosition(axis, state.position, ctx);
    return true;
}

void CVQSorvexMotion::Pause(int64_t ms) {
    VQPause(m_Link.Root(), ms);
}

// A call without a status object cannot be stopped.
bool CVQSorvexMotion::Stopped(CVQStatus* ctx) const {
    return ctx && ctx->IsStopped();
}

bool CVQSorvexMotion::IsPositionLost(const VQSorvexAxis& axis, CVQStatus* ctx) {
    if (axis.type != 0 && axis.type != 1) return false;
    const int32_t p = Query(axis, ctx).position;
    return p == kSorvexLostPosition || p == -kSorvexLostPosition;
}

// A target of 0 sends "FirstSlit" to position 0 but makes another stepper search its reference.
// InitMotor returns nothing, so in both cases the result comes from the closing WaitMotor.
int32_t CVQSorvexMotion::MoveOneMotor(const VQSorvexAxis& axis, int32_t target, int32_t run,
                                      int32_t slow, int32_t fast, CVQStatus* ctx) {
    (void)Query(axis, ctx);  // a kind-1 motor on its switch gets its counter reset here
    const bool stepper = axis.type == 0 || axis.type == 1;
    if (target <= 0 && stepper && !IsExemptFromSearch(axis.motorKey))
        InitMotor(axis, run, slow, fast, ctx);
    else
        m_Link.MotorAction(axis.type, axis.addr, target, run, axis.accel, false, axis.motorKey, ctx);
    // The wait takes two equal, unmoving answers 300 ms apart as arrival, so a motor that had not
    // started by its first poll would pass for arrived.
    Pause(1000);
    return WaitMotor(axis, ctx);
}

// A motor counts as still only if the second answer shows neither movement nor a new position:
// 1200 and then 1210 means moving, even with the moving flag clear both times. Both answers are
// stored.
bool CVQSorvexMotion::PollMoving(const VQSorvexAxis& axis, CVQStatus* ctx) {
    const VQSorvexState state = Query(axis, ctx);
    StoreReported(axis, state, ctx);
    if (state.moving) return true;
    // A stop is taken only when a second look 300 ms later finds it where it was.
    Pause(kRecheckMs);
    const VQSorvexState again = Query(axis, ctx);
    StoreReported(axis, again, ctx);
    return again.position != state.position || again.moving != 0;
}

// The tests run in a fixed order after each full round: arrival comes before a stop request, and a
// stop request before the time-out. A motor found at rest in the last round therefore counts as
// arrived even past the limit.
CVQSorvexMotion::WaitEnd CVQSorvexMotion::WaitAxes(std::span<const VQSorvexAxis* const> axes,
                                                   int64_t limitMs, CVQStatus* ctx) {
    kestrola::os::Clock& clock = VQProcessClock(m_Link.Root());
    const auto deadline = clock.now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        uint32_t moving = 0;  // a bit an axis
        for (size_t i = 0; i < axes.size(); ++i)
            if (PollMoving(*axes[i], ctx)) moving |= 1u << i;
        if (!moving) return WaitEnd::Arrived;
        if (Stopped(ctx)) {
            // Only the axes found moving in this round get the stop order; the others already
            // stand.
            for (size_t i = 0; i < axes.size(); ++i)
                if (moving & (1u << i)) m_Link.SendFrame(axes[i]->type, axes[i]->addr);
            return WaitEnd::Halted;
        }
        if (clock.now() >= deadline) return WaitEnd::TimedOut;
        Pause(kMovingPollMs);
    }
}

int32_t CVQSorvexMotion::WaitMotor(const VQSorvexAxis& axis, CVQStatus* ctx) {
    // Without the board there is no position to keep.
    if (!m_Link.OpenBoard()) return E_FAIL;
    const VQSorvexAxis* axes[1] = {&axis};
    const WaitEnd end = WaitAxes(axes, WaitLimitMs(axis.motorKey), ctx);
    if (end == WaitEnd::TimedOut) {
        const CVQVar name = ConfigRoot(ctx)["Hardware"]["Motors"][axis.motorKey][m_nModule]["Name"];
        m_Link.Root()->ReportError(name.GetString().c_str(), 2, "Motor timeout", 307, 0, ctx, 0);
    }
    // A motor whose last position the board did not report is not known to
    // have arrived.
    const bool reported = StoreReported(axis, Query(axis, ctx), ctx);
    // All three must hold: a motor that came to rest still yields E_FAIL if the link dropped or
    // its closing query gave no position.
    if (!m_Link.IsConnected() || end != WaitEnd::Arrived || !reported) return E_FAIL;
    return S_OK;
}

// Both motors share one deadline, and the wait ends when neither moves, so the slower one sets its
// length.
int32_t CVQSorvexMotion::WaitTwoMotors(const VQSorvexAxis& first, const VQSorvexAxis& second,
                                       CVQStatus* ctx) {
    if (!m_Link.OpenBoard()) return E_FAIL;
    const VQSorvexAxis* axes[2] = {&first, &second};
    const WaitEnd end = WaitAxes(axes, 600000, ctx);
    if (end == WaitEnd::TimedOut) {
        const CVQVar motors = ConfigRoot(ctx)["Hardware"]["Motors"];
        const std::string text = std::string(motors[first.motorKey][m_nModule]["Name"].GetString().c_str()) +
                                 " " + motors[second.motorKey][m_nModule]["Name"].GetString().c_str();
        m_Link.Root()->ReportError(text.c_str(), 2, "Motor timeout", 367, 0, ctx, 0);
    }
    bool reported = true;
    // The &= does not short-circuit, so the second motor's position is stored even when the first
    // one's was not reported.
    for (const VQSorvexAxis* axis : axes) reported &= StoreReported(*axis, Query(*axis, ctx), ctx);
    if (!m_Link.IsConnected() || end != WaitEnd::Arrived || !reported) return E_FAIL;
    return S_OK;
}

// One moving answer starts the count again: still, still, moving, still, still, still ends after
// six queries. With the pause after each still answer, a motor already at rest costs about 900 ms.
void CVQSorvexMotion::WaitIdleKind0(const VQSorvexAxis& axis, CVQStatus* ctx) {
    int32_t idle = 0;
    for (int32_t n = 0; n < kIdlePollBound && idle < 3 && !Stopped(ctx); ++n) {
        if (Query(axis, ctx).moving) {
            idle = 0;
            continue;
        }
        ++idle;
        Pause(kRecheckMs);
    }
}

// For kind 0 the motor is stopped, zeroed and taken off the low switch, then referenced at falling
// speeds: fast, ten times slow, and slow. Kind 1 makes one long run and then checks the board's
// answer before zeroing. Other types are left untouched.
void CVQSorvexMotion::InitMotor(const VQSorvexAxis& axis, int32_t run, int32_t slow, int32_t fast,
                                CVQStatus* ctx) {
    if (axis.type == 0) {
        m_Link.SendFrame(0, axis.addr);
        ResetCounter(axis, ctx);
        VQSorvexState state = Query(axis, ctx);
        for (int32_t n = 0; n < kEscapeBound && (state.limit & 1) && !Stopped(ctx); ++n) {
            m_Link.MotorAction(0, axis.addr, EscapeTarget(state.position), fast, axis.accel, false,
                               axis.motorKey, ctx);
            WaitMotor(axis, ctx);
            // The fresh position matters because the next escape target is counted from it; with
            // the old one, the same target would be ordered again.
            state = Query(axis, ctx);
        }
        m_Link.SendReference(axis.addr, 1, fast, axis.accel);
        WaitIdleKind0(axis, ctx);
        m_Link.SendReference(axis.addr, 2, TenTimes(slow), 0);
        WaitMotor(axis, ctx);
        ResetCounter(axis, ctx);
        // The target of -4700 counts from the zero set just before, so the last and slowest
        // reference pass starts from a known distance.
        m_Link.MotorAction(0, axis.addr, -4700, TenTimes(slow), axis.accel, false, axis.motorKey, ctx);
        WaitMotor(axis, ctx);
        m_Link.SendReference(axis.addr, 2, slow, 0);
        WaitMotor(axis, ctx);
        // Makes the place found by the slow pass the motor's zero, from which later targets count.
        ResetCounter(axis, ctx);
        return;
    }
    if (axis.type != 1) return;
    // The one order in these methods that passes true as MotorAction's sixth argument; the
    // ordinary moves pass false.
    m_Link.MotorAction(1, axis.addr, kKind1SearchSteps, run, axis.accel, true, axis.motorKey, ctx);
    WaitMotor(axis, ctx);
    uint8_t request[100] = {0, 0x10, static_cast<uint8_t>(axis.addr)};
    uint8_t answer[100] = {};
    // The counter is zeroed only on a complete answer with code 0x11, this motor's address and a
    // zero fourth byte. Otherwise the old count and the calibration offsets stay.
    if (m_Link.Transact(request, 3, answer) && answer[1] == 0x11 && answer[2] == axis.addr &&
        answer[3] == 0) {
        m_Link.ResetCounterFrame(axis.addr);
        if (m_pClear) m_pClear(*this, axis.motorKey, ctx);
    }
}

// Kind 0 repeats the order until the board reads back 0, the link drops or 20 tries are used. Kind
// 1 gets one order and its stored position is set to 0 at once. The return value is 0 in every
// case.
int32_t CVQSorvexMotion::ResetCounter(const VQSorvexAxis& axis, CVQStatus* ctx) {
    if (axis.type == 0) {
        for (int32_t n = 0; n < kZeroBound; ++n) {
            m_Link.SendReference(axis.addr, 3, 0, 0);
            if (Query(axis, ctx).position == 0 || !m_Link.IsConnected()) break;
        }
    } else if (axis.type == 1) {
        m_Link.ResetCounterFrame(axis.addr);
        StorePosition(axis, 0, ctx);
        (void)Query(axis, ctx);
    }
    return 0;
}

int32_t CVQSorvexMotion::MoveTwoMotors(const VQSorvexAxis& first, int32_t target1,
                                       const VQSorvexAxis& second, int32_t target2,
                                       CVQStatus* ctx) {
    const CVQVar params = Params(ctx, m_nModule);
    const int32_t minStep = params["MinStepForPause"];
    const int32_t pause = params["PauseTimeForSmallSteps"];
    const bool with1 = first.motorKey != 0;
    const bool with2 = second.motorKey != 0;
    auto smaller = [&](int32_t p1, int32_t p2) {
        // Widened to 64 bits because the distance between two int32 positions can exceed the int32
        // range.
        const int64_t d1 = std::llabs(int64_t{target1} - p1);
        const int64_t d2 = std::llabs(int64_t{target2} - p2);
        return d1 < d2 ? d1 : d2;
    };
    int32_t result = S_OK;
    int64_t remaining = 0;
    for (int32_t pass = 0; pass < kPasses; ++pass) {
        // Positions are read again in each pass, so the choice between moving in turn and moving
        // together follows the distance still to go.
        const int32_t p1 = with1 ? Query(first, ctx).position : 0;
        const int32_t p2 = with2 ? Query(second, ctx).position : 0;
        result = S_OK;
        // With MinStepForPause at 50, distances of 30 and 4000 give 30, so the motors run one
        // after the other; 800 and 4000 give 800, and they start together.
        if (smaller(p1, p2) < minStep) {
            for (const auto& [axis, target, with] :
                 {std::tuple{&first, target1, with1}, std::tuple{&second, target2, with2}}) {
                if (!with) continue;
                m_Link.MotorAction(axis->type, axis->addr, target, axis->speed, axis->accel, false,
                                   axis->motorKey, ctx);
                // A failed first motor does not keep the second from moving, but the pass still
                // ends as E_FAIL.
                if (WaitMotor(*axis, ctx) != S_OK) result = E_FAIL;
                Pause(pause);
            }
        } else {
            if (with1)
                m_Link.MotorAction(first.type, first.addr, target1, first.speed, first.accel, false,
                                   first.motorKey, ctx);
            if (with2)
                m_Link.MotorAction(second.type, second.addr, target2, second.speed, second.accel,
                                   false, second.motorKey, ctx);
            if (with1 && with2)
                result = WaitTwoMotors(first, second, ctx);
            else if (with1 || with2)
                result = WaitMotor(with1 ? first : second, ctx);
        }
        const VQSorvexState s1 = with1 ? Query(first, ctx) : VQSorvexState{};
        const VQSorvexState s2 = with2 ? Query(second, ctx) : VQSorvexState{};
        remaining = smaller(s1.position, s2.position);
        // A motor on a limit counts as done; otherwise it would be ordered against the switch
        // again in the next pass.
        const bool done1 = !with1 || s1.position == target1 || s1.limit != 0;
        const bool done2 = !with2 || s2.position == target2 || s2.limit != 0;
        if ((done1 && done2) || result != S_OK || !m_Link.IsConnected()) break;
    }
    // Remaining is the smaller distance left, so it is 0 once either motor is on target, and any
    // positive MinStepForPause then adds the pause.
    if (with1 && with2 && remaining < minStep) Pause(pause);
    return m_Link.IsConnected() ? result : E_FAIL;
}
