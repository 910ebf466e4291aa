// VQBander: peak tables and baselines of data documents, their initialisation,
// fit and statistics, served by name to other modules.

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

// Connects the peak and baseline code to the root through one exported entry point. The first call
// registers the mouse, panel, paint and background hooks; later calls carry the hash of a service
// name as key and are passed on with their named parameters. The hooks and services work on the
// single g_Peaker, so a selection made in one hook is seen by the next.
CVQModuleState g_Module;
CVQPeaker g_Peaker;

// Sets the peak at "Pos" first, then resets the data's AppoxPeaks to 0 and runs the peak
// initialisation, so the initialisation sees both changes.
int32_t Approx(CVQParList* params, CVQStatus* ctx) {
    const CVQVar data = DataPath(ctx, Int(params, "DataID"));
    SetPeak(g_Peaker, data, Int(params, "Index"), false, false, ctx, false, Double(params, "Pos"),
            0.0);
    data["AppoxPeaks"] = 0;
    InitialisePeaks(g_Peaker, data, Int(params, "Mode"), ctx, false);
    return 0;
}

// Start has to come first, because the registrations use the module's key address.
int32_t Attach(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    // The root calls hooks of one name in this order: in an area a data's
    // baseline is drawn before its peaks.
    struct Hook {
        // A null subKey registers with 0; otherwise its hash is used, which keeps the "Base" and
        // "Peak" mouse tools apart under the one name "Mouse".
        const char* name;
        const char* subKey;
        int32_t kind;
        VQHookProc proc;
    };
    const Hook hooks[] = {
        {"MouseTool", nullptr, VQH_BUILDER, BuildMouseTools},
        {"RightTreat", nullptr, VQH_BUILDER, BuildBaselinePanel},
        {"RightMapi", nullptr, VQH_BUILDER, BuildMapPeakPanel},
        {"MainPopUp", nullptr, VQH_BUILDER, BuildPeakMenu},
        {"Paint", nullptr, VQH_PAINT, DrawBaseline},
        {"Paint", nullptr, VQH_PAINT, DrawPeaks},
        {"Mouse", "Base", VQH_PAINT, EditBaselinePoint},
        {"Mouse", "Peak", VQH_PAINT, EditPeakWithMouse},
        {"Background", nullptr, VQH_CALL, BackgroundRefresh},
    };
    int32_t result = 0;
    for (const Hook& hook : hooks)
        result = VQRegisterHook(root, hook.name, hook.proc, &g_Peaker,
                                hook.subKey ? static_cast<int32_t>(GetHash(hook.subKey)) : 0,
                                hook.kind, g_Module.KeyAddress(), ctx);
    return result;
}

}  // namespace

IVQRoot* BanderRoot() {
    return g_Module.Root();
}
int32_t BanderKey() {
    return g_Module.Key();
}
CVQPeaker& Peaker() {
    return g_Peaker;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call ends here with 0 whatever the registrations returned.
    if (g_Module.IsFirstCall(key, params)) {
        Attach(root, key, ctx);
        return 0;
    }
    // Unsigned, to compare with the name hashes without a sign mismatch.
    const uint32_t k = static_cast<uint32_t>(key);
    if (k == GetHash("Fit"))
        return FitPeaks(Int(params, "From"), Int(params, "To"), g_Peaker, Int(params, "DataID"),
                        static_cast<uint32_t>(Int(params, "Type")), Int(params, "Iter"),
                        Int(params, "Flag"), ctx);
    if (k == GetHash("TreatBase"))
        return TreatBase(Int(params, "DataID"), Int(params, "Type"), Int(params, "From"),
                         Int(params, "To"), Int(params, "Mode"), Int(params, "Method"),
                         Int(params, "Degree"), Int(params, "Flag"), ctx);
    if (k == GetHash("Approx")) return Approx(params, ctx);
    if (k == GetHash("GetArea")) return ComputePeakAreas(Int(params, "DataID"), ctx);
    // A name that matches no service is reported as not implemented, which differs from a service
    // returning 0.
    return E_NOTIMPL;
}
