#pragma once
// VQMarzB's pieces that meet across its files.

#include <cstdint>

#include "modules/acquisition/shared/marz_stage.h"

// The "ConfigTree" hook: the stage's page in the hardware configuration.
int32_t BuildMarzBConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
// Af of every XY motor and of Z from "StepXY" and "StepZ" (at least 0.01).
void ApplyMarzBSteps(CVQStage& stage, CVQStatus* ctx);
