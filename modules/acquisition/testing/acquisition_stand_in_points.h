#pragma once
// Commands of the stand-in sequencer for point-detector modules
// (acquisition_stand_in_points.cpp says what each does).

#include <cstdint>

class CVQParList;
class IVQRoot;
struct CVQStatus;

int32_t StandInPointDone(CVQParList* params, CVQStatus* ctx);
int32_t StandInCountingReading(CVQParList* params, CVQStatus* ctx);
int32_t StandInResetReadings(CVQParList* params, CVQStatus* ctx);
int32_t StandInRun(CVQParList* params, CVQStatus* ctx);
// Keeps the root and registers the stand-in's panel on the Acquisition tab
// (acquisition_stand_in_panel.cpp).
void StandInStart(IVQRoot* root, int32_t key, CVQStatus* ctx);
// The stage panel (acquisition_stand_in_stages.cpp).
void StartStandInStages(IVQRoot* root, int32_t key, CVQStatus* ctx);
