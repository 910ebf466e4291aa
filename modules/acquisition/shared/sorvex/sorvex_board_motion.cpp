/*
 * Drives motors over a board link and blocks until each move has ended. MoveMotor either orders a
 * move or hands over to InitMotor for the reference run, then waits in WaitMotor, which polls the
 * board, publishes positions and feeds each reading to CheckElectronics. That watchdog state is
 * shared by reference: WaitMotor re-arms it on entry, and its expired flag is what later lets
 * WaitMotor give up. The polling loops are bounded or can be ended by the stop word, a lost link
 * or the watchdog.
 */
#include "sorvex_board_motion.h"

#include <chrono>
#include <cstdlib>

#include "platform/os/clock.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_module.h"

namespace {

constexpr int32_t kReferenceTarget = -100000000;
constexpr int32_t kRecheckMs = 300;
constexpr int32_t kMovingPollMs = 100;
// Bounds of the repeat-until waits: then zeros and the next step.
constexpr int32_t kZeroBound = 20;
constexpr int32_t kEscapeBound = 20;
constexpr int32_t kIdlePollBound = 2000;
constexpr int32_t kExpiredFactor = 10;

bool IsClass(int32_t key, const char* name) {
    return key == static_cast<int32_t>(GetHash(name));
}

// Ten times a speed as the board takes it (its low 16 bits), worked out round
// the 32-bit range: a minimum speed from the settings can pass a tenth of it.
int32_t TenTimes(int32_t speed) {
    return static_cast<int32_t>(static_cast<uint32_t>(speed) * 10u);
}

// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days. Callers must compare
// differences of two readings, which stay right across the wrap, and not the readings themselves.
uint32_t Now(CVQSorvex& link) {
    const auto since = VQProcessClock(link.Root()).now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

// The time the watchdog allows before it reports; WaitMotor ends the move at ten times this, so
// 20000 gives 200000 ms and type 1 gives 610000 ms.
int32_t CVQSorvexBoardMotion::LimitMs(int32_t motorKey, int32_t type) {
    if (type == 1) return 61000;
    if (IsClass(motorKey, "Pol1") || IsClass(motorKey, "Pol2")) return 25000;
    return 20000;
}

// The keys -1 and 0 stand for no motor here, and nothing is written for them.
void CVQSorvexBoardMotion::Publish(int32_t motorKey, int32_t position, CVQStatus* ctx) {
    if (motorKey == -1 || motorKey == 0) return;
    ConfigRoot(ctx)["Common"]["MotorPos"][motorKey][m_nModule] = position;
}

void CVQSorvexBoardMotion::Pause(CVQSorvex& link, int64_t ms) {
    VQPause(link.Root(), ms);
}

bool CVQSorvexBoardMotion::IsMotorAbsent(CVQSorvex& link, int32_t type, int32_t motor) {
    if (type != 0 && type != 1) return false;
    VQSorvexState state;
    link.GetMotorState(type, motor, state);
    return state.position == kSorvexLostPosition || state.position == -kSorvexLostPosition;
}

// Answers 0 even when the position never read 0 within the bound, so a caller can't tell from the
// result that zeroing failed.
int32_t CVQSorvexBoardMotion::ZeroMotor(CVQSorvex& link, int32_t motor, int32_t skip) {
    if (skip) return 0;
    for (int32_t n = 0; n < kZeroBound && link.IsConnected(); ++n) {
        link.SendReference(motor, 3, 0, 0);
        VQSorvexState state;
        link.GetMotorState(0, motor, state);
        if (state.position == 0) break;
    }
    return 0;
}

// Asks for three idle readings in a row, with a pause after each; one moving reading starts the
// count again. Unlike WaitMotor it neither publishes positions nor runs the watchdog, so only the
// stop word or the poll bound cuts it short.
void CVQSorvexBoardMotion::WaitIdle(CVQSorvex& link, int32_t motor, CVQStatus* ctx) {
    int32_t idle = 0;
    for (int32_t n = 0; n < kIdlePollBound && idle < 3 && !(ctx && ctx->IsStopped()); ++n) {
        VQSorvexState state;
        link.GetMotorState(0, motor, state);
        if (state.moving) {
            idle = 0;
            continue;
        }
        ++idle;
        Pause(link, kRecheckMs);
    }
}

void CVQSorvexBoardMotion::InitMotor(CVQSorvex& link, int32_t motorKey, int32_t motor, int32_t type,
                                     const VQSorvexSpeeds& s, CVQStatus* ctx, int32_t waitFlags) {
    auto wait = [&] {
        CheckElectronics(link, -1, 0, type, ctx);
        WaitMotor(link, motorKey, motor, type, ctx, waitFlags);
    };
    const int32_t fast = referenceSpeeds ? s.maxSpeed : 0;
    const int32_t slow = referenceSpeeds ? s.minSpeed : 0;
    if (type == 0) {
        link.SendFrame(0, motor);
        ZeroMotor(link, motor, 0);
        VQSorvexState state;
        link.GetMotorState(0, motor, state);
        // While limit bit 0 is set the motor is moved off in steps counted from its latest
        // position: from 1000 the first target is 50623. The state is read again after each wait,
        // since both the loop test and the next target depend on it.
        for (int32_t n = 0; n < kEscapeBound && (state.limit & 1) && link.IsConnected(); ++n) {
            // Near the end of the range the escape stops at the end: a sum
            // past it would wrap round into a move the other way.
            const int32_t escape = VQClampToInt32(static_cast<double>(state.position) + 49623);
            link.MotorAction(0, motor, escape, fast, s.accel, false, motorKey, ctx);
            wait();
            link.GetMotorState(0, motor, state);
        }
        // The approach carries the acceleration; the slow phases none.
        link.SendReference(motor, 1, fast, s.accel);
        WaitIdle(link, motor, ctx);
        // The reference is approached twice: first at ten times the slow speed, then, after
        // zeroing and backing off to -4700, at the slow speed itself. With a minimum speed of 50
        // that is 500, then 50. The back-off target counts from the zero just set, so the zeroing
        // has to come before it.
        link.SendReference(motor, 2, TenTimes(slow), 0);
        wait();
        ZeroMotor(link, motor, 0);
        link.MotorAction(0, motor, -4700, TenTimes(slow), s.accel, false, motorKey, ctx);
        wait();
        link.SendReference(motor, 2, slow, 0);
        wait();
        ZeroMotor(link, motor, 0);
        return;
    }
    if (type != 1) return;
    link.MotorAction(1, motor, -1000000, s.speed, s.accel, true, motorKey, ctx);
    wait();
    uint8_t request[100] = {0, 0x10, static_cast<uint8_t>(motor)};
    uint8_t answer[100] = {};
    // The counter is reset only on an answer of 0x11 that names the same motor and carries 0 in
    // byte 3; otherwise the run ends without the reset.
    if (link.Transact(request, 3, answer) && answer[1] == 0x11 && answer[2] == motor && answer[3] == 0)
        link.ResetCounterFrame(motor);
}

int32_t CVQSorvexBoardMotion::MoveMotor(CVQSorvex& link, int32_t type, int32_t motor, int32_t motorKey,
                                        int32_t target, const VQSorvexSpeeds& s, CVQStatus* ctx,
                                        int32_t waitFlags) {
    VQSorvexState state;
    link.GetMotorState(type, motor, state, 0, motorKey, ctx);
    // InitMotor does nothing for types other than 0 and 1, so those take their target as given,
    // even 0 or below.
    if (target > 0 || (type != 0 && type != 1)) {
        int32_t speed = s.speed;
        if (fastLongSpectro && IsClass(motorKey, "Spectro") && s.maxSpeed != 0) {
            link.GetMotorState(type, motor, state, 0, motorKey, ctx);
            // A stepper standing at 0 switches to the maximum speed sooner: a move from 0 to 40000
            // exceeds 10000 and runs fast, while 5000 to 40000 is 35000, under 50000, and keeps
            // the normal speed. The distance is taken in 64 bits so that far apart values can't
            // overflow.
            const int64_t limit = type != 0 ? 75000 : (state.position == 0 ? 10000 : 50000);
            if (std::llabs(int64_t{target} - state.position) > limit) speed = s.maxSpeed;
        }
        link.MotorAction(type, motor, target, speed, s.accel, false, motorKey, ctx);
    } else {
        InitMotor(link, motorKey, motor, type, s, ctx, waitFlags);
    }
    CheckElectronics(link, -1, 0, type, ctx);
    WaitMotor(link, motorKey, motor, type, ctx, waitFlags);
    return 0;
}

int32_t CVQSorvexBoardMotion::WaitMotor(CVQSorvex& link, int32_t motorKey, int32_t motor, int32_t type,
                                        CVQStatus* ctx, int32_t waitFlags) {
    CheckElectronics(link, -1, 0, type, ctx);
    // Without the board there is no position to publish.
    if (!link.OpenBoard()) return E_FAIL;
    const uint32_t started = Now(link);
    const auto endAfter = static_cast<uint32_t>(kExpiredFactor * LimitMs(motorKey, type));
    for (;;) {
        VQSorvexState first;
        link.GetMotorState(type, motor, first, 0, motorKey, ctx);
        // Any wait flags read the query's own: a position not reported is no end.
        const bool unknown = waitFlags != 0 && first.invalid;
        if (!unknown && !(waitFlags & 2)) Publish(motorKey, first.position, ctx);
        CheckElectronics(link, motorKey, first.position, type, ctx);
        bool moving = first.moving != 0 || unknown;
        // One reading without motion is not trusted as the end. A second one after the pause must
        // show the same position and no motion, otherwise polling goes on.
        if (!moving) {
            Pause(link, kRecheckMs);
            VQSorvexState second;
            link.GetMotorState(type, motor, second, 0, motorKey, ctx);
            // The confirming query is judged as the first one.
            const bool secondUnknown = waitFlags != 0 && second.invalid;
            if (!secondUnknown && !(waitFlags & 2)) Publish(motorKey, second.position, ctx);
            CheckElectronics(link, motorKey, second.position, type, ctx);
            moving = secondUnknown || second.position != first.position || second.moving != 0;
            if (!moving) break;
        }
        // The watchdog reported the move: it is ended at ten times its limit.
        const bool expired = m_Watchdog.expired && static_cast<uint32_t>(Now(link) - started) >= endAfter;
        if ((ctx && ctx->IsStopped()) || expired) {
            link.SendFrame(type, motor);
            break;
        }
        Pause(link, kMovingPollMs);
    }
    // The closing position is published whatever the wait flags say; with bit 1 set it is the only
    // one this wait publishes.
    VQSorvexState last;
    link.GetMotorState(type, motor, last, 0, motorKey, ctx);
    Publish(motorKey, last.position, ctx);
    return 0;
}

void CVQSorvexBoardMotion::CheckElectronics(CVQSorvex& link, int32_t motorKey, int32_t position,
                                            int32_t type, CVQStatus* ctx) {
    VQSorvexWatchdog& w = m_Watchdog;
    if (motorKey == -1) {
        w.startTick = 0;
        w.armed = true;
        w.expired = false;
        return;
    }
    if (!w.armed) return;
    const uint32_t now = Now(link) | 1;  // never 0, which means "not started"
    if (w.startTick == 0) {
        w.startTick = now;
        w.lastPosition = position;
        return;
    }
    // For these three motors a changed position restarts the time, so the limit measures standing
    // still. For the others it runs from the first check of the wait, however far the motor has
    // come.
    const bool watchesPosition =
        IsClass(motorKey, "Spectro") || IsClass(motorKey, "Hole") || IsClass(motorKey, "Slit");
    if (watchesPosition && position != w.lastPosition) {
        w.startTick = now;
        w.lastPosition = position;
    }
    if (static_cast<int32_t>(now - w.startTick) <= LimitMs(motorKey, type)) return;
    const CVQVar name = ConfigRoot(ctx)["Hardware"]["Motors"][motorKey][m_nModule]["Name"];
    if (IVQRoot* root = link.Root())
        root->ReportError(name.GetString().c_str(), 3, "Electronics timeout", 314, 0, ctx, 0);
    // Disarming keeps later polls of the same wait from reporting again. The expired flag is set
    // even without a root to report to, because WaitMotor relies on it to end the move.
    w.armed = false;
    w.expired = true;
}
