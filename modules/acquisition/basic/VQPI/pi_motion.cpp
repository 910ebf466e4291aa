// Piezo axis moves: the "Motor" hook keeps one target per axis and the
// execute call sends them, clamped to the travel, then waits until every
// moved axis is on target or stands still. The wait is bounded: a
// controller that stops answering fails the move instead of counting as
// arrived.

#include <cmath>
#include <cstdio>

#include "pi_stage.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"

namespace {

constexpr auto kOnTargetLimit = std::chrono::seconds(10);
// The index is the axis number used throughout, with 1 << index as its pending bit in axisMask.
constexpr const char* kMotors[3] = {"X", "Y", "Z"};

}  // namespace

int32_t CVQStage::MotorHook(void* object, intptr_t motorKey, intptr_t value, CVQStatus* ctx) {
    return static_cast<CVQStage*>(object)->OnMotor(static_cast<int32_t>(motorKey),
                                                   static_cast<int32_t>(value), ctx);
}

int32_t CVQStage::RefreshHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQStage*>(object)->OnRefresh(ctx);
}

// A nonzero key only stores a target and marks its axis pending; key 0 sends all pending targets
// and waits. Initialise does nothing once a port was opened or has failed, so only the first call
// pays for it.
int32_t CVQStage::OnMotor(int32_t motorKey, int32_t value, CVQStatus* ctx) {
    std::lock_guard guard(lock);
    Initialise(ctx);
    if (motorKey != 0) {
        const int axis = motorKey == static_cast<int32_t>(GetHash("X"))   ? 0
                         : motorKey == static_cast<int32_t>(GetHash("Y")) ? 1
                                                                         : 2;
        axisMask |= 1 << axis;
        // Values arrive in thousandths of a \xB5m: 3000 becomes 3.0.
        targets[axis] = value * 0.001;
        return 0;
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (!(axisMask & (1 << axis))) continue;
        const int32_t sent = MoveAxis(axis, ctx);
        if (sent != S_OK) return sent;
    }
    // With a wave armed, the wait is kept only if both X and Y are pending. Otherwise the cleared
    // bits let WaitOnTarget return at once.
    if (waveArmed) {
        waveArmed = false;
        if ((axisMask & 3) != 3) axisMask &= ~7;
    }
    return WaitOnTarget(ctx);
}

// The controller counts from 0 to the full travel, while targets are centred on 0. An out-of-range
// value is reported but still sent, clamped: with half at 100, a c of 220 goes out as 200. The
// stored target stays unclamped, so such an axis ends its wait by standing still.
int32_t CVQStage::MoveAxis(int axis, CVQStatus* ctx) {
    double c = Controller(axis, targets[axis]);
    if (c < 0 || c > 2 * half[axis]) {
        char text[128];
        std::snprintf(text, sizeof text, "%g is out of range +-%g \xB5m", targets[axis], half[axis]);
        PiModule().Root()->ReportError("PI", 1, text, 0, 0, ctx, 0);
        c = c < 0 ? 0 : 2 * half[axis];
    }
    char command[64];
    if (type == kPiE714) std::snprintf(command, sizeof command, "%cMA%.3lf", letters[axis], c);
    else std::snprintf(command, sizeof command, "MOV %c %.3lf", letters[axis], c);
    const int32_t sent = Send(command);
    Pause(3);
    return sent;
}

double CVQStage::Query(int axis) {
    char command[16];
    if (type == kPiE714) std::snprintf(command, sizeof command, "%cTS", letters[axis]);
    else std::snprintf(command, sizeof command, "POS? %c", letters[axis]);
    std::string reply;
    double c = Controller(axis, targets[axis]);
    if (SendCommand(command, &reply) != S_OK) return NAN;  // no answer: not a position
    PiNumber(reply, &c);
    const double p = c - half[axis];
    // The shift binds before the and, picking this axis's bit. With half at 100, a reading of 130
    // gives 30, or -30 when inverted.
    return (invert >> axis & 1) ? -p : p;
}

void CVQStage::ReadPositions(CVQStatus* ctx) {
    for (int axis = 0; axis < 3; ++axis) {
        const bool pending = axisMask & (1 << axis);
        if (pending) {
            const double p = Query(axis);
            if (std::isnan(p)) continue;  // silent: stays pending
            // Arrived means within 0.05 of the target, or moved less than 0.01 since the last
            // reading, which also ends the wait for an axis that cannot get there.
            if (std::fabs(p - targets[axis]) < 0.05 || std::fabs(p - positions[axis]) < 0.01)
                axisMask &= ~(1 << axis);
            positions[axis] = p;
        }
        // An axis that has just stopped short of its target publishes where it
        // stands, as an idle one does.
        double value = targets[axis];
        if (!(axisMask & (1 << axis)) && !(axisMask & 8) &&
            std::fabs(targets[axis] - positions[axis]) > 0.1) {
            const double p = Query(axis);
            if (!std::isnan(p)) positions[axis] = value = p;
        }
        // Stored in the thousandths OnMotor takes. An axis still pending publishes its target, not
        // its last reading.
        ConfigRoot(ctx)["Common"]["MotorPos"][kMotors[axis]][PiModule().Key()] = value * 1000;
    }
}

int32_t CVQStage::WaitOnTarget(CVQStatus* ctx) {
    kestrola::os::Clock& clock = VQProcessClock(PiModule().Root(), ctx);
    const auto deadline = clock.now() + kOnTargetLimit;
    // Seeding with the targets keeps an older resting position from passing as "stands still" on
    // the first reading; two readings of this wait must agree.
    for (int i = 0; i < 3; ++i) positions[i] = targets[i];
    bool late = false;
    while (!(ctx && ctx->IsStopped())) {
        if (!(axisMask & 7)) return S_OK;
        ReadPositions(ctx);
        if (!(axisMask & 7)) return S_OK;
        if (clock.now() >= deadline) {
            late = true;
            break;
        }
        Pause(1);
    }
    // Reached on a stop request or the deadline: only axes still pending are halted.
    for (int axis = 0; axis < 3; ++axis) {
        if (!(axisMask & (1 << axis))) continue;
        char command[16];
        if (type == kPiE714) std::snprintf(command, sizeof command, "%cMR0", letters[axis]);
        else std::snprintf(command, sizeof command, "STP %c", letters[axis]);
        Send(command);
    }
    // Bit 8 survives, so a running map stays marked.
    axisMask &= ~7;
    // A stopped wait answers S_OK; only the deadline counts as a failure.
    if (!late) return S_OK;
    PiModule().Root()->ReportError("PI", 3, "The stage did not reach its target", 0, 0, ctx, 0);
    return E_FAIL;
}

int32_t CVQStage::OnRefresh(CVQStatus* ctx) {
    // During a map the refresh leaves the serial line and the published positions alone.
    if (axisMask & 8) return 0;
    std::lock_guard guard(lock);
    Initialise(ctx);
    ReadPositions(ctx);
    return 0;
}
