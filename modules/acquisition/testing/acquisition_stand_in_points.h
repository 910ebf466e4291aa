#pragma once
// Commands of the stand-in sequencer for point-detector modules
// (acquisition_stand_in_points.cpp says what each does).

#include <cstdint>

class CVQParList;
struct CVQStatus;

int32_t StandInPointDone(CVQParList* params, CVQStatus* ctx);
int32_t StandInCountingReading(CVQParList* params, CVQStatus* ctx);
int32_t StandInResetReadings(CVQParList* params, CVQStatus* ctx);
