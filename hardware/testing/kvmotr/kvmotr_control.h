#pragma once
// The test side of the "KVMOTR" stand-in: a test opens the library the
// module under test loads (dlopen hands out the one loaded copy) and sets it
// up with these exports.
//
// The axes: 20, numbered 0-19, with a travel of -100000 to 100000 steps. A
// step move (Move_to_Step_Position) runs at 100 steps per second per unit of
// its record's speed (1000 steps per second at speed 0) on the installed
// clock and ends at the travel's ends, or going up at the axis's switch when
// it has one; a limit move runs 2000 steps down and leaves the reference
// state 1 there; a DCM move runs at 1000 steps per second and reports its
// motion in the second buffer; a DCS move is done at once. Stop_Motor ends a
// move where the axis stands.

#include <cstdint>

namespace kestrola::os {
class Clock;
}

extern "C" {
// Every axis at 0, still, its position known; the log empty; the system clock.
void KvStandInReset();
// The clock the moves advance on (the test's clock).
void KvStandInSetClock(kestrola::os::Clock* clock);
void KvStandInSetPosition(int32_t axis, int32_t position);
int32_t KvStandInPosition(int32_t axis);
// The axis reports a lost position (-100000) until Set_Motor_Position.
void KvStandInLosePosition(int32_t axis, int32_t lost);
// The axis reports the reference state 1 (first buffer, value 2) while
// `on`, whatever it is doing.
void KvStandInSetReference(int32_t axis, int32_t on);
// The axis claims to move for ever: at its place (stuck 1), or creeping one
// step per 100 ms (stuck 2); Stop_Motor does not end it. 0 ends it.
void KvStandInSetStuck(int32_t axis, int32_t stuck);
// The calls received, one line each ("Move_to_Step_Position 5 100 10 500"),
// joined by '\n' into `text` (at most `size` bytes with the closing 0);
// returns the length of the whole log.
int32_t KvStandInLog(char* text, int32_t size);
// A step move going up stops at `position` (present 0: no switch).
void KvStandInSetSwitch(int32_t axis, int32_t present, int32_t position);
// `fn(arg)` runs once, inside the next Get_Motor_Status (before it answers).
void KvStandInOnNextStatus(void (*fn)(void*), void* arg);
// Get_Motor_Status calls so far.
int32_t KvStandInPolls();
}
