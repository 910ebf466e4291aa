#pragma once
// The requests both Märzhäuser stage modules answer alike, unpacked from
// their parameter lists onto the module's stage, and the step setting that
// the start-up and the configuration page share.

#include <cstdint>
#include <span>

#include "modules/acquisition/shared/marz_stage.h"
#include "sdk/vq_module.h"

// "KESTO": "Mode", "Step" (by address or value), "Delay", "Count",
// "ExtraStep" (by address, written back) and "Angle".
int32_t MarzKestoRequest(CVQStage& stage, CVQParList* params, CVQStatus* ctx);
// "Adjust": "Real", "Virtual" (addresses of point lists), "Count", "Mode", "ID".
int32_t MarzAdjustRequest(CVQStage& stage, CVQParList* params, CVQStatus* ctx);
// Af of every motor of `xyMotors` and of Z from "StepXY" and "StepZ" (at least 0.01).
void ApplyMarzStageSteps(CVQStage& stage, std::span<const char* const> xyMotors, CVQStatus* ctx);
