// VQTandrelStandIn: a stand-in of the scanning-illumination module for
// VQKTV's tests, reached as the "StageXY" device whose choice carries the
// name key of "VQTandrel". Test support, built into a module tree of its
// own and never staged. It notes every "KESTO", "Setup" and "Run" it receives as
// "<command> <Mode> <Step> <Delay> <Count>" in PAR
// "Locals"/"VQTandrelStandIn"/"Calls"; "Fail" 1 in PAR
// "Params"/"VQTandrelStandIn" makes "KESTO" answer E_FAIL; "StopAfter" n
// sets the call's stop word at the n-th line start ("KESTO" mode 4), as a
// user pressing stop during that line.

#include <cstdio>

#include "sdk/vq_command_table.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t Note(const char* command, CVQParList* params, CVQStatus* ctx) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %d %g %g %d", command, Int(params, "Mode"), Double(params, "Step"),
                  Double(params, "Delay"), Int(params, "Count"));
    const CVQVar calls = g_Module.Locals(ctx)["Calls"];
    calls[calls.GetSize()] = line;
    return static_cast<int32_t>(g_Module.Params(ctx)["Fail"]) ? E_FAIL : 0;
}

int32_t Kesto(CVQParList* params, CVQStatus* ctx) {
    const int32_t result = Note("KESTO", params, ctx);
    const CVQVar lineStarts = g_Module.Locals(ctx)["LineStarts"];
    if (Int(params, "Mode") == 4 && (lineStarts += 1) == static_cast<int32_t>(g_Module.Params(ctx)["StopAfter"]) &&
        ctx && ctx->m_pStopWord)
        ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
    return result;
}

int32_t Setup(CVQParList* params, CVQStatus* ctx) {
    Note("Setup", params, ctx);
    return 0;
}

// Also a detector position's attached module: the end of a scan runs it.
int32_t Run(CVQParList* params, CVQStatus* ctx) {
    Note("Run", params, ctx);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"KESTO", Kesto}, {"Setup", Setup}, {"Run", Run}};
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
