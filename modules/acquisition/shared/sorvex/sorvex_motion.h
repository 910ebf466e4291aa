#pragma once
// The motion layer over one board link: the move of one motor and the paired
// move of two, the waits that poll a motor until it stops while keeping its
// position in Common/MotorPos, the reference searches of the two stepper
// kinds, the counter resets and the test for a lost count. Every pause and
// time-out runs on the program's clock.
//
// Results: S_OK, or E_FAIL when the board is missing, a wait ran into its
// time-out (the motor is left running and "Motor timeout" reported), the
// call's stop word ended it (the stop order sent) or the board stopped
// reporting the stepper's position (the last reported one is kept).

#include <cstdint>
#include <span>

#include "sorvex_link.h"

// One motor as the callers read it from Hardware/Motors/<class>/<module>.
struct VQSorvexAxis {
    int32_t motorKey = 0;  // name key of the class; 0: no motor
    int32_t type = 0;
    int32_t addr = 0;
    int32_t speed = 0;
    int32_t accel = 0;
};

class CVQSorvexMotion {
public:
    // Clears a motor's calibration offsets after a counter reset at the end
    // of a kind-1 reference search (the short form).
    using ClearProc = void (*)(CVQSorvexMotion& motion, int32_t motorKey, CVQStatus* ctx);

    CVQSorvexMotion(CVQSorvex& link, int32_t moduleKey) : m_Link(link), m_nModule(moduleKey) {}
    void SetModuleKey(int32_t key) { m_nModule = key; }
    void SetClearProc(ClearProc proc) { m_pClear = proc; }
    CVQSorvex& Link() { return m_Link; }
    int32_t ModuleKey() const { return m_nModule; }

    // True when a stepper reports the board's lost-count position (±8388607).
    bool IsPositionLost(const VQSorvexAxis& axis, CVQStatus* ctx);
    // A move of one motor to `target`; a target of 0 or below on a stepper
    // other than the slits, spectrograph and premonochromator is a reference
    // search. `run` moves and runs the kind-1 search; `slow`, `fast` the
    // kind-0 search.
    int32_t MoveOneMotor(const VQSorvexAxis& axis, int32_t target, int32_t run, int32_t slow,
                         int32_t fast, CVQStatus* ctx);
    // Two motors together (one after the other when the smaller distance is
    // below MinStepForPause); a motor key 0 leaves one out.
    int32_t MoveTwoMotors(const VQSorvexAxis& first, int32_t target1, const VQSorvexAxis& second,
                          int32_t target2, CVQStatus* ctx);
    int32_t WaitMotor(const VQSorvexAxis& axis, CVQStatus* ctx);
    int32_t WaitTwoMotors(const VQSorvexAxis& first, const VQSorvexAxis& second, CVQStatus* ctx);
    void InitMotor(const VQSorvexAxis& axis, int32_t run, int32_t slow, int32_t fast,
                   CVQStatus* ctx);
    int32_t ResetCounter(const VQSorvexAxis& axis, CVQStatus* ctx);

    // The wait time-out of a motor class, in ms.
    static int32_t WaitLimitMs(int32_t motorKey);

private:
    VQSorvexState Query(const VQSorvexAxis& axis, CVQStatus* ctx);
    // One poll of a wait, its positions stored: whether the motor still moves.
    bool PollMoving(const VQSorvexAxis& axis, CVQStatus* ctx);
    // How a wait for moving axes ended.
    enum class WaitEnd { Arrived, Halted, TimedOut };
    // Polls the axes (at most 32) until none moves, a stop request halts the ones still
    // moving, or `limitMs` passes.
    WaitEnd WaitAxes(std::span<const VQSorvexAxis* const> axes, int64_t limitMs, CVQStatus* ctx);
    void StorePosition(const VQSorvexAxis& axis, int32_t position, CVQStatus* ctx);
    // Stores the position of a query that reported one: whether it did.
    bool StoreReported(const VQSorvexAxis& axis, const VQSorvexState& state, CVQStatus* ctx);
    void Pause(int64_t ms);
    bool Stopped(CVQStatus* ctx) const;
    // The kind-0 wait for three stopped answers in a row, bounded.
    void WaitIdleKind0(const VQSorvexAxis& axis, CVQStatus* ctx);

    CVQSorvex& m_Link;
    int32_t m_nModule;
    ClearProc m_pClear = nullptr;
};
