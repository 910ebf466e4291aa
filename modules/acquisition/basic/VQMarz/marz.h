#pragma once
// VQMarz's pieces that meet across its files.

#include <cstdint>

#include "modules/acquisition/shared/marz_stage.h"
#include "sdk/vq_module.h"

CVQStage& MarzStage();
CVQModuleState& MarzModule();

// The "ConfigTree" hook: the stage's page in the hardware configuration.
int32_t BuildMarzConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
// Af of every XY motor and of Z from "StepXY" and "StepZ" (at least 0.01).
void ApplyMarzSteps(CVQStatus* ctx);
