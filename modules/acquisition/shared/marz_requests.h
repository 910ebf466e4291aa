#pragma once
// The requests both Märzhäuser stage modules answer alike, unpacked from
// their parameter lists onto the module's stage, the hooks and command table
// they set up alike, and the step setting that the start-up and the
// configuration page share.

#include <cmath>
#include <cstdint>
#include <span>

#include "modules/acquisition/shared/marz_stage.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

// "KESTO": "Mode", "Step" (by address or value), "Delay", "Count",
// "ExtraStep" (by address, written back) and "Angle".
int32_t MarzKestoRequest(CVQStage& stage, CVQParList* params, CVQStatus* ctx);
// "Adjust": "Real", "Virtual" (addresses of point lists), "Count", "Mode", "ID".
int32_t MarzAdjustRequest(CVQStage& stage, CVQParList* params, CVQStatus* ctx);
// The finest motor step in µm a stage takes.
inline constexpr double kMarzLowestStep = 0.01;
// A step raised to the finest one; a step that is no finite number is none
// and takes the finest too.
inline double MarzStepAtLeastFinest(double step) {
    return std::isfinite(step) && step > kMarzLowestStep ? step : kMarzLowestStep;
}
// Af of every motor of `xyMotors` and of Z from "StepXY" and "StepZ" (at least the finest step).
void ApplyMarzStageSteps(CVQStage& stage, std::span<const char* const> xyMotors, CVQStatus* ctx);

// The stage's hooks, under the module's `key`: "Motor" and "Refresh" on the
// stage core, "ConfigTree" on the module's own page builder.
void RegisterMarzStageHooks(IVQRoot* root, int32_t key, CVQStage& stage, const int32_t* ownerKey,
                            VQHookProc configPage, CVQStatus* ctx);

// The motor table record of `motor` on `stage`, its "ID" and "Name" set to
// the motor's name and its "Mode" to `mode`; of a mode already stored only
// the absent bit and bit 16 stay, as the configuration set them.
CVQVar EnterMarzMotor(CVQStage& stage, const char* motor, int32_t mode, CVQStatus* ctx);

// The commands of a stage module on its stage `Stage`: "Setup" is the
// module's own, "KESTO", "Adjust" and "Refresh" are the shared requests.
// A template because command handlers are plain functions, one set per module.
template <CVQStage& Stage, VQCommandHandler Setup>
const CVQCommandTable& MarzStageCommands() {
    static const CVQCommandTable table{
        {"Setup", Setup},
        {"KESTO",
         [](CVQParList* params, CVQStatus* ctx) { return MarzKestoRequest(Stage, params, ctx); }},
        {"Adjust",
         [](CVQParList* params, CVQStatus* ctx) { return MarzAdjustRequest(Stage, params, ctx); }},
        {"Refresh", [](CVQParList*, CVQStatus* ctx) { return Stage.OnRefresh(ctx); }}};
    return table;
}
