#pragma once
// The test's side of the counting-device stand-in (a library that makes an
// ICountingDevice): its control exports.

#include <cstdint>

extern "C" {
// Forgets the calls and the settings: a healthy device.
void CountingStandInReset();
// Operations called so far.
int32_t CountingStandInCalls();
// The internal spike's peak channel and height (the histogram of the spike
// test holds it; 0 height: an empty histogram).
void CountingStandInSetSpike(int32_t channel, int32_t height);
// Whether the device says it is there.
void CountingStandInSetPresent(int32_t present);
// An analog input's reading (volts), a ratemeter's count.
void CountingStandInSetAnalog(int32_t channel, float volts);
void CountingStandInSetRatemeter(int32_t index, int32_t count);
}
