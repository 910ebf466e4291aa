// VQAccessory: the module entry ("Autofocus", "Piezo"), its hooks (the
// autofocus panel, the idle reflection monitor) and the panel's commands.

#include "accessory.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_real_address.h"

// Connects the accessory module to its host. The first call of the entry point starts the shared
// module state and registers two hooks on the one autofocus object: the panel builder and the idle
// reflection monitor. Later calls are told apart by the hash of the service name and go to the
// focus run or the piezo access. The panel's commands work on the same object, so monitor, panel
// and services share its state.
CVQModuleState g_Accessory;

namespace {

CVQAutofocus g_Autofocus;
// Earliest tick at which the idle hook may read the reflection again.
int64_t g_IdleDeadline = 0;

// An int given inline or by address; missing or by a null address: 0.
int32_t IntParam(const CVQParList* params, const char* name) {
    return Int(params, name, 0);
}

int32_t OnAccessoryIdle(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto& af = *static_cast<CVQAutofocus*>(object);
    const CVQVar params = ParamRoot(ctx)["Params"]["VQAccessory"];
    if (af.Running() || static_cast<int32_t>(params["ReadDiode"]) == 0) return 0;
    if (!(static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2)) return 0;
    if (TickMs(ctx) < g_IdleDeadline) return 0;
    params["Reflect"] = af.ReadReflection(ctx, -1);
    // Counted from the end of the reading, so a slow reading still leaves 500 ticks before the
    // next.
    g_IdleDeadline = TickMs(ctx) + 500;
    const std::string error = TakeFocusError();
    if (!error.empty()) g_Accessory.Root()->ReportError("Pifoc", 1, error.c_str(), 865, 0, ctx, 0);
    return 0;
}

int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Accessory.Start(root, key, ctx);
    VQRegisterHook(root, "AcqTabOpt", BuildAutofocusPanel, &g_Autofocus, 0, VQH_BUILDER, g_Accessory.KeyAddress(),
                   ctx);
    VQRegisterHook(root, "Idle", OnAccessoryIdle, &g_Autofocus, 0, VQH_CALL, g_Accessory.KeyAddress(), ctx);
    return 0;
}

}  // namespace

CVQAutofocus& Autofocus() {
    return g_Autofocus;
}

int32_t CVQAutofocus::Oper(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto& af = *static_cast<CVQAutofocus*>(object);
    IVQRoot* root = g_Accessory.Root();
    const CVQVar run = ParamRoot(ctx)["Params"]["VQAcquisition"]["RunAutof"];
    if (root->RootCall(VQR_IS_GUI_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) != 0) {
        // On the GUI thread the request is only noted in RunAutof; the scan starts when this is
        // called on another thread and finds bit 1 set.
        run = 1;
        return 0;
    }
    if (static_cast<int32_t>(run) & 1) af.Run(nullptr, 0, 0, ctx);
    return 0;
}

int32_t CVQAutofocus::AGC(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto& af = *static_cast<CVQAutofocus*>(object);
    // The inner call runs first with -1 and its result becomes the level for the outer one.
    if (!af.Running()) af.ReadReflection(ctx, af.ReadReflection(ctx, -1));
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Accessory.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    if (key == static_cast<int32_t>(GetHash("Autofocus")))
        return g_Autofocus.Run(RealAddress(params, "Z"), IntParam(params, "Mode"), IntParam(params, "Type"), ctx);
    if (key == static_cast<int32_t>(GetHash("Piezo"))) {
        double* z = RealAddress(params, "Z");
        if (!z) return E_FAIL;
        return PiezoAccess(RealAddress(params, "Scale"), IntParam(params, "Mode"), z, ctx);
    }
    return E_NOTIMPL;
}
