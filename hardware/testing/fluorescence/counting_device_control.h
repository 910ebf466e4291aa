#pragma once
// The test's side of the counting-device stand-in (a library that makes an
// ICountingDevice): its control exports.

#include <cstdint>

extern "C" {
// Forgets the calls and the settings: a healthy device.
void CountingStandInReset();
// Operations called so far.
int32_t CountingStandInCalls();
// Calls that did not fit the device's positions and arguments.
int32_t CountingStandInFaults();
// The calls since the last reset or clear, one line each: the position and
// its arguments ("61 1 0 300000000 1 0 11"; a DAC's volts with two
// decimals), "fault: ..." for a call refused. Copies at most size - 1
// characters and a 0; answers the whole length.
int32_t CountingStandInLog(char* text, int32_t size);
void CountingStandInClearLog();
// The internal spike's peak channel and height (the histogram of the spike
// test holds it; 0 height: an empty histogram).
void CountingStandInSetSpike(int32_t channel, int32_t height);
// The wrap read (position 9 in mode 3) hands back an array of its own of
// `length` elements counting up in place of the caller's; 0: no array at
// all; -1 (the default): the caller's array, filled.
void CountingStandInSetWrapLength(int32_t length);
// The element type of that array of its own (VT_I4, the default, or VT_R8:
// doubles counting up).
void CountingStandInSetWrapType(int32_t vt);
// A position reached through the device's general call (an initialisation
// step, the ratemeter set-up, the LED, the pulsed source) that answers
// E_FAIL, after it is logged; 0: none.
void CountingStandInSetFailing(int32_t position);
// The byte the serial port hands back in place of the one sent (-1, the
// default: the one sent); the other elements of the array always hold 0x55.
void CountingStandInSetSerialAnswer(int32_t byte);
// The bits a register keeps of what is written (the default: all); a read
// gives them with 0x5A in the top byte.
void CountingStandInSetRegisterBits(int32_t bits);
// Whether the device says it is there.
void CountingStandInSetPresent(int32_t present);
// An analog input's reading (volts), a ratemeter's count.
void CountingStandInSetAnalog(int32_t channel, float volts);
void CountingStandInSetRatemeter(int32_t index, int32_t count);
}
