/*
 * Turns named parameter lists into calls on the stage, and holds the set-up steps for hooks, motor
 * records and step sizes. The stage does the actual work; the functions here keep no state of
 * their own.
 */
#include "modules/acquisition/shared/marz_requests.h"

#include <algorithm>

#include "sdk/vq_real_address.h"

int32_t MarzKestoRequest(CVQStage& stage, CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    double* step = DoublePlace(params, "Step", &local);
    int32_t extraLocal = 0;
    int32_t* extra = IntPlace(params, "ExtraStep", &extraLocal);
    // Asked separately because an absent "ExtraStep" and a given 0 both reach FastMap as a pointer
    // to zero.
    const bool extraGiven = Param(params, "ExtraStep").m_nKind != 0;
    return stage.FastMap(Int(params, "Mode"), step, Double(params, "Delay"),
                         Int(params, "Count"), extra, extraGiven, Double(params, "Angle"), ctx);
}

int32_t MarzAdjustRequest(CVQStage& stage, CVQParList* params, CVQStatus* ctx) {
    int32_t idLocal = 0;
    int32_t* id = IntPlace(params, "ID", &idLocal);
    return stage.Adjust(RealAddress(params, "Real"), RealAddress(params, "Virtual"),
                        Int(params, "Count"), Int(params, "Mode"), id, ctx);
}

void ApplyMarzStageSteps(CVQStage& stage, std::span<const char* const> xyMotors, CVQStatus* ctx) {
    const CVQVar params = stage.Params(ctx);
    const double xy = MarzStepAtLeastFinest(params["StepXY"].Get(0.05));
    const double z = MarzStepAtLeastFinest(params["StepZ"].Get(0.05));
    // The stage and the motor records must get the same raised values: a "StepXY" of 0.001 becomes
    // 0.01 in both.
    stage.SetSteps(xy, z);
    for (const char* motor : xyMotors) stage.Motor(ctx, motor)["Af"] = xy;
    stage.Motor(ctx, "Z")["Af"] = z;
}

// MotorHook and RefreshHook cast the registered object straight back to CVQStage, so it must be
// the stage's own address.
void RegisterMarzStageHooks(IVQRoot* root, int32_t key, CVQStage& stage, const int32_t* ownerKey,
                            VQHookProc configPage, CVQStatus* ctx) {
    VQRegisterHook(root, "Motor", CVQStage::MotorHook, &stage, key, VQH_CALL2, ownerKey, ctx);
    VQRegisterHook(root, "Refresh", CVQStage::RefreshHook, &stage, key, VQH_CALL2, ownerKey, ctx);
    VQRegisterHook(root, "ConfigTree", configPage, &stage, key, VQH_BUILDER, ownerKey, ctx);
}

CVQVar EnterMarzMotor(CVQStage& stage, const char* motor, int32_t mode, CVQStatus* ctx) {
    constexpr int32_t kKeptModeBits = 0x10001;
    const CVQVar record = stage.Motor(ctx, motor);
    record["ID"] = motor;
    record["Name"] = motor;
    const CVQVar stored = record["Mode"];
    // Stored 0x10003 with mode 4 gives (0x10003 & 0x10001) | 4 = 0x10005.
    stored = (stored.SetDefault(mode).Get(mode) & kKeptModeBits) | mode;
    return record;
}
