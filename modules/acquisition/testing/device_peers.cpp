// Test modules that stand in for the modules the device modules call by
// name, built once under each name into a module tree of the build folder
// (never staged); a test copies the one it needs into its world's tree:
// "VQVideo" answers "Run": Mode 2 (the stop) sets PAR "Locals"/
// "VQAcquisition"/"StandIn"/"VideoStop", which ends the stand-in sequencer's
// live video of planes; every call's mode is noted under "Params"/"VQVideo"/
// "Runs".
// "VQQuintar" answers "GetDiode": "Value" (by address) = "Params"/
// "VQQuintar"/"Diode"; the number of calls goes to "DiodeReads".

#include <string>

#include "sdk/vq_command_table.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t Run(CVQParList* params, CVQStatus* ctx) {
    const int32_t mode = Int(params, "Mode");
    const CVQVar runs = g_Module.Params(ctx)["Runs"];
    runs[runs.GetSize()] = mode;
    if (mode & 2) ParamRoot(ctx)["Locals"]["VQAcquisition"]["StandIn"]["VideoStop"] = 1;
    return 0;
}

int32_t GetDiode(CVQParList* params, CVQStatus* ctx) {
    const CVQVar own = g_Module.Params(ctx);
    if (auto* value = static_cast<int32_t*>(Pointer(params, "Value"))) *value = own["Diode"];
    own["DiodeReads"] += 1;
    return 0;
}

int32_t StartScriptFromFile(CVQParList* params, CVQStatus* ctx) {
    const CVQVar started = g_Module.Params(ctx)["Started"];
    const auto* path = static_cast<const char*>(Pointer(params, "ScriptPath"));
    started[started.GetSize()] = path ? path : "";
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"Run", Run}, {"GetDiode", GetDiode}, {"StartScriptFromFile", StartScriptFromFile}};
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
