#pragma once
// The control exports of the "P8881ELB.DLL" stand-in: a simulated P7888
// card that keeps each record as the bytes the caller handed over (32-bit
// little-endian integers, 16-bit threshold codes and 64-bit IEEE doubles at
// the card's own offsets), so a test reads a field by its offset, never
// through the controller's record types.

#include <cstdint>

extern "C" {
void P7888StandInReset();
// A field of a record as the card holds it (see P7888Record); -1 past the
// record's end.
int32_t P7888StandInInt(int32_t record, int32_t offset);
int32_t P7888StandInShort(int32_t record, int32_t offset);
double P7888StandInDouble(int32_t record, int32_t offset);
// Puts a 32-bit field into a record the card holds, as the card itself
// might have it.
void P7888StandInPutInt(int32_t record, int32_t offset, int32_t value);
// EraseP88 calls since the reset; the second argument of the last
// StartP88 (-1: none yet).
int32_t P7888StandInErases();
int32_t P7888StandInLastStart();
// SetDataP88 calls since the reset.
int32_t P7888StandInPublications();
// The sweep count the card's status reports from now on.
void P7888StandInSetSweeps(double sweeps);
}

// The records of SetP88 and GetP88, in their argument order.
enum P7888Record : int32_t {
    kP7888Board = 0,
    kP7888Settings = 1,
    kP7888Preset = 2,
    kP7888Threshold = 3,
    kP7888Extra = 4,
};
