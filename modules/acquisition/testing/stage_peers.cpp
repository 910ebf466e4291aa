// Test modules that answer what the stage modules ask of modules outside
// them, each built under the name it answers to into a module tree of the
// build folder (never staged): "VQService" answers "OperScale" with the image
// scale the test stores under "Params"/"VQService"/"ScaleX", "ScaleY".

#include "sdk/vq_command_table.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t OperScale(CVQParList* params, CVQStatus* ctx) {
    const CVQVar own = g_Module.Params(ctx);
    if (auto* x = static_cast<double*>(Pointer(params, "ScaleX"))) *x = own["ScaleX"].Get(1.0);
    if (auto* y = static_cast<double*>(Pointer(params, "ScaleY"))) *y = own["ScaleY"].Get(1.0);
    own["Asked"] += 1;
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"OperScale", OperScale}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
