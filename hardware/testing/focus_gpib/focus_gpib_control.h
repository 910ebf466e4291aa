#pragma once
// The test side of the "GPIB-32" stand-in with the focus controller at
// "DEV4": a 12-bit piezo (2048 is the middle, 40.95 counts per micrometre),
// a photodiode whose level peaks where the piezo stands at the focus, a
// gain of 1 or 10 and its own focus search (it goes to the peak).

#include <cstdint>

extern "C" {
// Piezo in the middle, gain 1, empty log; present 0: no "GPIB0" board, 2:
// the board without the controller.
void FocusGpibReset(int32_t present);
// The time-out code last set on the controller with ibtmo; -1 before.
int32_t FocusGpibTimeoutCode();
// The focus (micrometres) and the level at it and far from it (percent at gain 1).
void FocusGpibSetPeak(double z, double top, double base);
// The 3-byte commands written so far, concatenated; the count of commands,
// at most capacity / 3 copied.
int32_t FocusGpibWritten(uint8_t* buffer, int32_t capacity);
// The piezo's counts and the gain.
int32_t FocusGpibPiezo();
int32_t FocusGpibGain();
// Makes every read fail (a silent controller) from now on.
void FocusGpibSilent(int32_t silent);
// Makes every write of the command `command` fail from now on: nothing
// reaches the controller (0: every write goes through again).
void FocusGpibFailWrites(int32_t command);
// Every reply from now on ends after `bytes` bytes without an error (0: whole
// replies again).
void FocusGpibShortReply(int32_t bytes);
// The reply to command number `from` (counting from 0 since the reset) and
// to every later one waits until FocusGpibRelease; -1 holds none. The count
// of reads waiting now.
void FocusGpibHoldFrom(int32_t from);
void FocusGpibRelease();
int32_t FocusGpibReadsWaiting();
}
