#pragma once
// The stand-in sequencer's "Command": acquisitions of points or of a map
// prepared under "Cursors"/"Acq" (acquisition_stand_in_particles.cpp).

#include <cstdint>

class CVQParList;
class IVQRoot;
struct CVQStatus;

void StandInParticlesStart(IVQRoot* root);
int32_t StandInCommand(CVQParList* params, CVQStatus* ctx);
