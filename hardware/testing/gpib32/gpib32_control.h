#pragma once
// The test side of the "GPIB-32" stand-in: a test opens the same library
// the module under test loads (dlopen hands out the one loaded copy) and
// sets up the bus with these exports.

#include <cstdint>

extern "C" {
// Empties the bus: no instrument, no log, the signal back to 0.
void GpibStandInReset();
// A lock-in at `address` ("Dev<address>"): model 830 (SR-830), 810 (SR-810,
// one display and output channel) or 530 (SR-510/SR-530).
void GpibStandInAddLockIn(int32_t address, int32_t model);
// A plain device at `address` that answers every write with `reply`.
void GpibStandInAddDevice(int32_t address, const char* reply);
// The same with a reply of `length` bytes, NULs included.
void GpibStandInAddDeviceBytes(int32_t address, const char* reply, int32_t length);
// "OUTP?3" (SR-830) and "Q" (SR-530) answer base + step * n volts for the
// n-th reading (from 0).
void GpibStandInSetSignal(double base, double step);
// Sets a setting of the instrument ("PHAS" to "-12.34", "DDEF1" to "1,2").
void GpibStandInSetState(int32_t address, const char* key, const char* value);
// `command` (as written, "SENS?") is left unanswered by the lock-in at
// `address` while `silent` is not 0: its read times out.
void GpibStandInSetSilent(int32_t address, const char* command, int32_t silent);
// The commands written to `address` so far, one a line; the length, at
// most capacity - 1 bytes copied.
int32_t GpibStandInWritten(int32_t address, char* buffer, int32_t capacity);
// The names ibfind was asked for ("GPIB0", "Dev8"), one a line, as above.
int32_t GpibStandInFound(char* buffer, int32_t capacity);
// The time-out code last set with ibtmo for the instrument at `address`.
int32_t GpibStandInTimeoutCode(int32_t address);
}
