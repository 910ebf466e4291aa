#pragma once
// The control exports of the "MCA3LIB.DLL" stand-in: a simulated MCA-3
// card whose channel array the library allocates at SetDataMca3 (channel i
// counts 2 i + 1 once a start has run), acquiring from StartMca3 until
// HaltMca3, with the last records written kept for the test. The card keeps
// each record as the bytes the caller handed over (32-bit little-endian
// integers, 64-bit IEEE doubles at the card's own offsets), so a test reads
// a field by its offset, never through the controller's record types.

#include <cstdint>

extern "C" {
void Mca3StandInReset();
void Mca3StandInSetCardType(int32_t type);
// The next SetMca3 calls fail.
void Mca3StandInFailSet(int32_t fail);
// The next StartMca3 and HaltMca3 calls fail and change nothing.
void Mca3StandInFailRuns(int32_t fail);
// The card's memory holds at most `channels` per sweep (0: no limit): a
// SetDataMca3 asking for more is refused and the array stays as it was.
void Mca3StandInSetMaxChannels(int32_t channels);
// Records by number, as the card holds them: see Mca3Record.
int32_t Mca3StandInInt(int32_t record, int32_t offset);
double Mca3StandInDouble(int32_t record, int32_t offset);
void Mca3StandInLastNewtime(int32_t* first, int32_t* second);
int32_t Mca3StandInWrites();
int32_t Mca3StandInChannel(int32_t index);
}

// The records of SetMca3 and GetMca3, in their argument order.
enum Mca3Record : int32_t {
    kMca3Board = 0,
    kMca3Settings = 1,
    kMca3Preset = 2,
    kMca3Threshold = 3,
    kMca3Analog = 4,
};
