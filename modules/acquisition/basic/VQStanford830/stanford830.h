#pragma once
// VQStanford830's parts: the measurement with its auto range, the panels
// and the settings table.

#include <cstdint>

#include "modules/acquisition/shared/lockin_link.h"
#include "sdk/vq_module.h"

CVQModuleState& Sr830Module();
CVQGPIB& Sr830Link();
const VQLockInKind& Sr830Kind();

// S_OK with the output in microvolts; E_FAIL for an emulated value;
// VQ_E_INSTRUMENT with 0 when the amplifier's output could not be read.
int32_t MeasureSr830(double* value, CVQStatus* ctx);
// -1: the sensitivity changed (read again); 0: inside the band; 1: off or at its limit.
int32_t AutoRangeLockIn(CVQStatus* ctx, float reading);

int32_t BuildLockInConfigPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildAutoRangePanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
