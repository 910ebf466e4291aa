#pragma once
// The test side of the camera SDK stand-in: a test opens the library the
// camera module loads (dlopen hands out the one loaded copy) and sets up its
// cameras, failures and clock with these exports.

#include <cstdint>

namespace kestrola::os {
class Clock;
}

extern "C" {
// No camera, nothing logged, no failure, the system clock.
void CamSdkReset();
// The clock exposures run on (the test's clock).
void CamSdkSetClock(kestrola::os::Clock* clock);
// Adds a camera of that serial number and chip size; answers its index.
int32_t CamSdkAddCamera(int32_t serial, int32_t width, int32_t height);
// The next `times` calls of the named entry point (-1: every call) answer
// `code` instead of 20002 and do nothing else.
void CamSdkFail(const char* name, int32_t code, int32_t times);
// The `nth` next call (from 1) of the named entry point waits, before it
// does anything, until CamSdkRelease; CamSdkAwaitHeld returns once it waits.
void CamSdkHold(const char* name, int32_t nth);
void CamSdkAwaitHeld();
// Lets the held call go on; returns once it has left the hold.
void CamSdkRelease();
// With 1 the cameras never become idle after a start.
void CamSdkSetNeverIdle(int32_t never);
// How many AD channels the cameras report (1 after a reset); every channel
// has the same horizontal speeds and pre-amplifier gains.
void CamSdkSetChannels(int32_t channels);
// The call log: entries like "SetImage(1,1,1005,1015,1,128)", in call order.
int32_t CamSdkLogCount();
// Entry i copied into text (at most size bytes); answers its length.
int32_t CamSdkLogEntry(int32_t i, char* text, int32_t size);
void CamSdkClearLog();
// The temperature the current camera reads now.
int32_t CamSdkTemperature(int32_t camera);
}
