// VQStageSim, a simulated stage for tests: the driving module of the motors
// "X", "Y", "Xabs", "Yabs", "XT", "YT", "Z", "Camera", "Objective",
// "LaserShutter", "Spectro" and "WhiteLamp" when their motor entries name it. It answers every move
// at once and notes it, as "<motor> <steps>", in PAR
// "Locals"/"VQStageSim"/"Calls"; a motor whose name is set in
// "Locals"/"VQStageSim"/"Refuse" is refused (E_FAIL) and stays where it was.
// Behind the "StageXY" selector it also takes "KESTO": noted as
// "KESTO <Mode>" in "Calls", with its "Step" appended to
// "Locals"/"VQStageSim"/"KestoSteps".

#include <atomic>
#include <string>

#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;
int g_Object = 0;

constexpr const char* kMotors[] = {"X", "Y", "Xabs", "Yabs", "XT", "YT", "Z", "Camera", "Objective",
                                   "LaserShutter", "Spectro", "WhiteLamp"};

const char* MotorName(int32_t key) {
    for (const char* name : kMotors)
        if (static_cast<int32_t>(GetHash(name)) == key) return name;
    return nullptr;
}

int32_t OnMotor(void*, intptr_t motor, intptr_t steps, CVQStatus* ctx) {
    const char* name = MotorName(static_cast<int32_t>(motor));
    if (!name || !ctx || !ctx->m_pParamVars) return 0;
    const CVQVar locals = (*ctx->m_pParamVars)["Locals"]["VQStageSim"];
    const CVQVar calls = locals["Calls"];
    const bool refused = static_cast<int32_t>(locals["Refuse"][name]) != 0;
    calls[calls.GetSize()] = (std::string(name) + " " + std::to_string(steps) + (refused ? " refused" : "")).c_str();
    return refused ? E_FAIL : 0;
}

int32_t OnKesto(CVQParList* params, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pParamVars) return 0;
    const CVQVar locals = (*ctx->m_pParamVars)["Locals"]["VQStageSim"];
    const CVQVar calls = locals["Calls"];
    calls[calls.GetSize()] = ("KESTO " + std::to_string(Int(params, "Mode"))).c_str();
    const CVQVar steps = locals["KestoSteps"];
    steps[steps.GetSize()] = Double(params, "Step");
    return 0;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        VQRegisterHook(root, "Motor", OnMotor, &g_Object, key, VQH_CALL2, g_Module.KeyAddress(), ctx);
        return 0;
    }
    if (key == static_cast<int32_t>(GetHash("KESTO"))) return OnKesto(params, ctx);
    return E_NOTIMPL;
}
