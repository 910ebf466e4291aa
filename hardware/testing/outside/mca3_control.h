#pragma once
// The control exports of the "MCA3LIB.DLL" stand-in: a simulated MCA-3
// card whose channel array the library allocates at SetDataMca3 (channel i
// counts 2 i + 1 once a start has run), acquiring from StartMca3 until
// HaltMca3, with the last settings written kept for the test.

#include <cstdint>

#include "hardware/QVHardware/fluorescence/mca3_library.h"

extern "C" {
void Mca3StandInReset();
void Mca3StandInSetCardType(int32_t type);
// The next SetMca3 calls fail.
void Mca3StandInFailSet(int32_t fail);
// The card's memory holds at most `channels` per sweep (0: no limit): a
// SetDataMca3 asking for more is refused and the array stays as it was.
void Mca3StandInSetMaxChannels(int32_t channels);
void Mca3StandInRecords(qvmca3::SettingsRecord* settings, qvmca3::PresetRecord* preset,
                        qvmca3::ThresholdRecord* threshold);
void Mca3StandInLastNewtime(int32_t* first, int32_t* second);
int32_t Mca3StandInWrites();
int32_t Mca3StandInChannel(int32_t index);
}
