#pragma once
// The motor level of the microscope drivers over one or two board links: a
// complete move with its wait (a target of 0 or below on a stepper runs the
// reference run), the reference runs of both stepper kinds, the counter
// zeroing, the waits that publish positions under Common/MotorPos, and the
// watchdog that reports a move the board does not finish ("Electronics
// timeout", once per wait). Every pause runs on the program's clock.
//
// Two forms of the reference run share one routine: the microscope
// spectrometer's sends speed 0 (RunSpeeds with all speeds 0), the compact
// microscope's its own minimum and maximum speeds; the compact microscope
// also runs a long "Spectro" move at its maximum speed.

#include <cstdint>

#include "sorvex_link.h"

// The watchdog shared by the boards of one module: one move at a time.
struct VQSorvexWatchdog {
    uint32_t startTick = 0;  // 0: not started
    int32_t lastPosition = 0;
    bool armed = true;
    bool expired = false;  // reported: the wait is ended at 10 times the limit
};

// The speeds of one move: the move's own, and those of the reference run.
struct VQSorvexSpeeds {
    int32_t speed = 0;
    int32_t minSpeed = 0;  // the reference run's slow phase (x 10 for its fast one)
    int32_t maxSpeed = 0;  // the reference run's approach and escape; a long "Spectro" move
    int32_t accel = 0;
};

class CVQSorvexBoardMotion {
public:
    CVQSorvexBoardMotion(int32_t moduleKey, VQSorvexWatchdog& watchdog)
        : m_nModule(moduleKey), m_Watchdog(watchdog) {}
    void SetModuleKey(int32_t key) { m_nModule = key; }

    // Repeats {reference mode 3; kind-0 query} until the position reads 0 (bounded).
    int32_t ZeroMotor(CVQSorvex& link, int32_t motor, int32_t skip);
    // The reference run; its waits take the caller's wait flags.
    void InitMotor(CVQSorvex& link, int32_t motorKey, int32_t motor, int32_t type,
                   const VQSorvexSpeeds& speeds, CVQStatus* ctx, int32_t waitFlags = 0);
    // One complete move with its wait; always 0.
    int32_t MoveMotor(CVQSorvex& link, int32_t type, int32_t motor, int32_t motorKey, int32_t target,
                      const VQSorvexSpeeds& speeds, CVQStatus* ctx, int32_t waitFlags = 0);
    // Waits until the motor stops (or the stop word is set), publishing its
    // position; a move the watchdog reported ends at 10 times its limit with
    // the stop order. waitFlags not 0: a pass whose kind-1 position is not
    // reported counts as moving; bit 1: positions are published only at the end.
    int32_t WaitMotor(CVQSorvex& link, int32_t motorKey, int32_t motor, int32_t type,
                      CVQStatus* ctx, int32_t waitFlags = 0);
    // The watchdog; motor key -1 re-arms it.
    void CheckElectronics(CVQSorvex& link, int32_t motorKey, int32_t position, int32_t type,
                          CVQStatus* ctx);
    bool IsMotorAbsent(CVQSorvex& link, int32_t type, int32_t motor);
    // The watchdog limit of a motor, in ms.
    static int32_t LimitMs(int32_t motorKey, int32_t type);

    // Whether the reference run sends the module's own speeds (the compact
    // microscope) or 0 (the microscope spectrometer).
    bool referenceSpeeds = false;
    // A "Spectro" move longer than the limit runs at the maximum speed.
    bool fastLongSpectro = false;

private:
    void Publish(int32_t motorKey, int32_t position, CVQStatus* ctx);
    void Pause(CVQSorvex& link, int64_t ms);
    void WaitIdle(CVQSorvex& link, int32_t motor, CVQStatus* ctx);

    int32_t m_nModule;
    VQSorvexWatchdog& m_Watchdog;
};
