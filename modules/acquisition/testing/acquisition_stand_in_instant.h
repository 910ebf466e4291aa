#pragma once
// The stand-in sequencer's command that runs one "AcqTrigger" event with the
// address of an integer, as the sequencer passes it to its handlers
// (acquisition_stand_in_instant.cpp says what it does).

#include <cstdint>

class CVQParList;
class IVQRoot;
struct CVQStatus;

void StandInInstantStart(IVQRoot* root);
int32_t StandInTrigger(CVQParList* params, CVQStatus* ctx);
