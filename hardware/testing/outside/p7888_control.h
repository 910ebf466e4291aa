#pragma once
// The control exports of the "P8881ELB.DLL" stand-in.

#include <cstdint>

#include "hardware/QVHardware/boards/p7888_library.h"

extern "C" {
void P7888StandInReset();
void P7888StandInState(qvp7888::SettingsRecord* settings, qvp7888::PresetRecord* preset,
                       int32_t* erases, int32_t* lastStart);
// SetDataP88 calls since the reset.
int32_t P7888StandInPublications();
// The sweep count the card's status reports from now on.
void P7888StandInSetSweeps(double sweeps);
}
