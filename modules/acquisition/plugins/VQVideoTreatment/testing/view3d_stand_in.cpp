// A test module under the 3-D view's name: "AutoLoadOmnifocus" notes the
// topography and texture IDs it is given under "Params"/"VQ3D"/"Omnifocus"
// (one entry per call: "Topo", "Texture").

#include "sdk/vq_command_table.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t AutoLoadOmnifocus(CVQParList* params, CVQStatus* ctx) {
    const CVQVar calls = g_Module.Params(ctx)["Omnifocus"];
    const CVQVar call = calls[calls.GetSize()];
    call["Topo"] = Int(params, "OmnifocusTopoID");
    call["Texture"] = Int(params, "OmnifocusTextureID");
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"AutoLoadOmnifocus", AutoLoadOmnifocus}};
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
