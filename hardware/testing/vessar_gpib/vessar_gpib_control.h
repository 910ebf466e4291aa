#pragma once
// The test side of the "GPIB-32" stand-in with the old spectrometer's motor
// controller at "Dev1": a test opens the library the module under test
// loads and sets the controller up with these exports.

#include <cstdint>

extern "C" {
// An empty log, no queued replies; with present 0 no device answers "Dev1".
void VessarGpibReset(int32_t present);
// The reply to the next stepper command, in place of "all steps done".
void VessarGpibQueueStepperReply(const uint8_t* bytes, int32_t length);
// Makes every write fail (the ERR bit) from now on.
void VessarGpibFailWrites(int32_t fail);
// The 4-byte commands written so far, concatenated; the count of commands,
// at most capacity / 4 copied.
int32_t VessarGpibWritten(uint8_t* buffer, int32_t capacity);
// The last time-out code set on the device.
int32_t VessarGpibTimeout();
}
