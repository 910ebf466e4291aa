#pragma once
// The test side of the Z-drive stand-in: a test opens the library the Nikon
// module loads (dlopen hands out the one loaded copy) and sets up the drive.

#include <cstdint>

extern "C" {
// A mounted drive at 0 um, 0.025 um per step, integer offset 0; no log.
void ZDriveStandInReset();
// present 0: the SDK finds no Z drive; mounted 0: not mounted.
void ZDriveStandInSet(int32_t present, int32_t mounted, double stepSize, double value, int32_t offset);
// The next `times` calls of the named entry point fail (answer a failure code).
void ZDriveStandInFail(const char* name, int32_t times);
// The call log, entries like "MoveRelative(120)".
int32_t ZDriveStandInLogCount();
int32_t ZDriveStandInLogEntry(int32_t i, char* text, int32_t size);
}
