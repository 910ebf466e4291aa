#pragma once
// The test's side of the "RTC4DLL" stand-in: its control exports.

#include <cstdint>

extern "C" {
// Forgets the calls and the settings.
void Rtc4StandInReset();
// The calls so far, one line each ("jump_abs(0,0)"): the length of the whole
// text; at most `size` - 1 bytes and a closing zero go to `text`.
int32_t Rtc4StandInCalls(char* text, int32_t size);
// The results of load_correction_file and load_program_file; with 0 each
// answers 0 when its file can be read and 2 when it cannot. The code is the
// low 16 bits; higher bits stand for what a library leaves above its 16-bit
// answer.
void Rtc4StandInSetLoadResults(int32_t correction, int32_t program);
// How many get_status calls report busy after each execute_list (-1: ever).
void Rtc4StandInSetBusy(int32_t polls);
}
