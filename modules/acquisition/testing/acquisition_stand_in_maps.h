#pragma once
// Commands of the stand-in sequencer that run the "AcqTrigger" stages of an
// acquisition (acquisition_stand_in_maps.cpp says what each does).

#include <cstdint>

class CVQParList;
class IVQRoot;
struct CVQStatus;

void StandInMapsStart(IVQRoot* root, CVQStatus* ctx);
int32_t StandInRunMap(CVQParList* params, CVQStatus* ctx);
