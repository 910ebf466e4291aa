#pragma once
// The stand-in's commands for the multi-well plates
// (acquisition_stand_in_plates.cpp says what each does).

#include <cstdint>

class CVQParList;
class IVQRoot;
struct CVQStatus;

inline constexpr int32_t kPlateSpectrumPoints = 64;
// The value of point i of a spectrum taken with the stage at (x, y) µm.
inline double PlateSpectrumValue(double x, double y, int32_t i) {
    return x / 1000.0 + 100.0 * y / 1000.0 + i;
}

void StandInPlatesStart(IVQRoot* root);
bool StandInSetupRefused(CVQStatus* ctx, int32_t mode);
int32_t StandInPlateAcq(CVQParList* params, CVQStatus* ctx);
