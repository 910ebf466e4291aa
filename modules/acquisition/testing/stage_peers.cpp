// Test modules that answer what the stage modules ask of modules outside
// them, built once under each name they answer to into a module tree of the
// build folder (never staged): "VQService" answers "OperScale" with the image
// scale the test stores under "Params"/"VQService"/"ScaleX", "ScaleY" (and
// stores "LaserX", "LaserY" there when bit 0 of "Mode" asks);
// "VQTrace" records each "Trace" line under "Params"/"VQTrace"/"Lines" (the
// kinds of its "ModuleName", "LogLine" and "Level" in hexadecimal under
// "Kinds", its module name under "Modules", its level under "Levels"),
// then calls the hooks
// "TraceSeen" with the line's index, and records
// each "Entry" under "Params"/"VQTrace"/"Entries"/<n> (its values by name,
// and "Names", the names as the list gives them);
// "VQAccessory" answers "Piezo" as the accessory's piezo output does,
// recording each call's mode and Z under "Params"/"VQAccessory"/"Calls".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/os/text.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t OperScale(CVQParList* params, CVQStatus* ctx) {
    const CVQVar own = g_Module.Params(ctx);
    if (auto* x = static_cast<double*>(Pointer(params, "ScaleX"))) *x = own["ScaleX"].Get(1.0);
    if (auto* y = static_cast<double*>(Pointer(params, "ScaleY"))) *y = own["ScaleY"].Get(1.0);
    own["Asked"] += 1;
    // A laser position stored with bit 0 of "Mode".
    if (Int(params, "Mode") & 1) {
        if (auto* x = static_cast<double*>(Pointer(params, "LaserX"))) own["LaserX"] = *x;
        if (auto* y = static_cast<double*>(Pointer(params, "LaserY"))) own["LaserY"] = *y;
    }
    return 0;
}

int32_t Trace(CVQParList* params, CVQStatus* ctx) {
    const CVQVar lines = g_Module.Params(ctx)["Lines"];
    const auto* line = static_cast<const char16_t*>(Pointer(params, "LogLine"));
    lines[lines.GetSize()] = line ? kestrola::os::utf16ToUtf8(line).c_str() : "";
    // The kinds the three entries came with, and the module name.
    char kinds[48];
    std::snprintf(kinds, sizeof kinds, "%x %x %x", params->GetParam("ModuleName").m_nKind,
                  params->GetParam("LogLine").m_nKind, params->GetParam("Level").m_nKind);
    const CVQVar traceKinds = g_Module.Params(ctx)["Kinds"];
    traceKinds[traceKinds.GetSize()] = kinds;
    const auto* name = static_cast<const char16_t*>(params->GetParam("ModuleName").m_pValue);
    const CVQVar names = g_Module.Params(ctx)["Modules"];
    names[names.GetSize()] = name ? kestrola::os::utf16ToUtf8(name).c_str() : "";
    const CVQVar levels = g_Module.Params(ctx)["Levels"];
    levels[levels.GetSize()] = Int(params, "Level");
    // A test waits for what the caller did before this line on this notice
    // instead of looking at the tree again and again.
    if (IVQRoot* root = g_Module.Root())
        VQCallHooks(root, "TraceSeen", lines.GetSize() - 1, 0, ctx);
    return 0;
}

int32_t Entry(CVQParList* params, CVQStatus* ctx) {
    const CVQVar entries = g_Module.Params(ctx)["Entries"];
    const CVQVar entry = entries[entries.GetSize()];
    static const char* const names[] = {"ID",   "Info", "TOOLTYPE", "OPER",
                                        "POSX", "POSY", "VALUE",    "EntryType"};
    std::string order;
    for (int32_t i = 0; params && i < params->m_nCount && params->m_pData[i].m_nKey != 0; ++i)
        for (const char* name : names)
            if (params->m_pData[i].m_nKey == static_cast<int32_t>(GetHash(name))) {
                const CVQPar& value = params->m_pData[i];
                if ((value.m_nKind & ~VQ_BLOCK_FLAG) == VQ_WTEXT)
                    entry[name] =
                        kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(value.GetData()))
                            .c_str();
                else
                    entry[name] = value.GetInt();
                order += order.empty() ? name : std::string(",") + name;
            }
    entry["Names"] = order.c_str();
    return 0;
}

// The piezo output: 4095 / Scale counts per unit around 2048, the counts of
// a target cut toward zero as the controller's command carries them (a
// value a rounding error short of a whole count is that count); the
// read-back is the output.
int32_t Piezo(CVQParList* params, CVQStatus* ctx) {
    auto* z = static_cast<double*>(Pointer(params, "Z"));
    if (!z) return E_FAIL;
    const CVQVar own = g_Module.Params(ctx);
    const double scale = Double(params, "Scale", 0.0);
    if (scale != 0) own["Factor"] = 4095 / scale;
    const double factor = own["Factor"].Get(1.0);
    const int32_t mode = Int(params, "Mode");
    char call[64];
    std::snprintf(call, sizeof call, "%i %.3f", mode, *z);
    own["Calls"][own["Calls"].GetSize()] = call;
    if (own["Fail"].Get(0) != 0) return E_FAIL;
    // A read just after an exchange answers that exchange's status and
    // leaves "Z" as it was ("Busy").
    if (mode == 0 && own["Busy"].Get(0) != 0) return 0;
    if (mode != 0) {
        const double raw = *z * factor + 2048;
        const double counts = std::fabs(raw - std::round(raw)) < 1e-6 ? std::round(raw) : std::trunc(raw);
        own["Output"] = static_cast<int32_t>(counts >= 0 ? std::min(counts, 4095.0) : 0.0);  // NaN: 0
    }
    *z = (own["Output"].Get(2048) - 2048) / factor;
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"OperScale", OperScale}, {"Trace", Trace}, {"Entry", Entry}, {"Piezo", Piezo}};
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
