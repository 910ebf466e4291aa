// A stand-in of the methods module for tests (never staged): "RunMacro" with
// "DataID" and "Method" (a node path, by address) doubles every intensity of
// that data, as a recorded method "multiply by 2" would; with "Mode" 1 (the
// clean-up of a method just copied) it changes nothing. Each run is counted
// in PAR "Locals"/"VQMethod"/"Runs", and the run ID of the call status it
// came with kept in "RunID".

#include "sdk/vq_command_table.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t RunMacro(CVQParList* params, CVQStatus* ctx) {
    if (Int(params, "Mode") == 1) return 0;
    const int32_t id = Int(params, "DataID");
    if (id == 0 || !Pointer(params, "Method")) return E_INVALIDARG;
    const CVQVar values = DataNode(ctx, id)["Matrix"]["Axis"][0]["Values"];
    float* block = nullptr;
    const int32_t count = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK);
    if (!block) return E_FAIL;
    for (int32_t i = 0; i < count; ++i) block[i] *= 2;
    values.Release(block, VQT_EDIT_BLOCK);
    if (ctx && ctx->m_pParamVars) {
        const CVQVar own = (*ctx->m_pParamVars)["Locals"]["VQMethod"];
        own["Runs"] += 1;
        own["RunID"] = ctx->m_nRunID;
    }
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"RunMacro", RunMacro}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
