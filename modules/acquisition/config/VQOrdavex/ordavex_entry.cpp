// VQOrdavex: the acquisition controller with its photomultiplier as a point
// detector ("GetPMTData") and an extra value ("GetExtra"), a choice
// "Ordavex2" of the "Detector" selector.

#include <cstdint>

#include "modules/acquisition/shared/selector_registration.h"
#include "ordavex.h"
#include "platform/os/case_compare.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_real_address.h"

namespace {

// Connects the device to the host: the first call of the exported entry point starts the module
// and registers the panel builders and the trigger hook, and later calls run a named command from
// the table. Hooks and commands all work on the one device object, so they share its link state
// and its lock. The module state supplies the key under which the device's configuration node is
// found, so it is started before registration looks that node up.
CVQModuleState g_Module;
CVQOrdavexDetector g_Device;
const VQSelectorChoice kChoice{"Detector", "VQOrdavex", "Ordavex2"};

int32_t ConfigHook(void* object, intptr_t widger, intptr_t b, CVQStatus* ctx) {
    return BuildOrdavexConfigPanel(object, widger, b, ctx);
}
int32_t TriggerHook(void* object, intptr_t event, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQOrdavexDetector*>(object)->OnAcqTrigger(static_cast<int32_t>(event), ctx);
}

// A configuration where the module ran before keeps its choice (an old name
// "Ordavex" becomes "Ordavex2"); a first start takes the choice out until
// "AttachModule" adds it.
void RegisterOrdavexModule(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    const CVQVar device = OrdavexDeviceNode(ctx);
    const int32_t i = FindSelectorChoice(kChoice, ctx);
    // "Out" doubles as the mark of an earlier start: the default written in the other branch makes
    // it exist, so the next start with this configuration leaves the selector entry in place.
    if (device["Out"].Exists()) {
        if (i >= 0) {
            const std::string name = SelectorRecord("Detector", ctx)["Names"][i].GetString().c_str();
            if (kestrola::os::equalsNoCase(name, "Ordavex"))
                SelectorRecord("Detector", ctx)["Names"][i] = "Ordavex2";
        }
    } else {
        device["Out"].SetDefault(int32_t{0});
        if (i >= 0) RemoveSelectorEntry("Detector", i, ctx);
    }
    VQRegisterHook(root, "ConfigTree", ConfigHook, &g_Device, key, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "GuiAcq", BuildOrdavexAcqPanel, &g_Device, key, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ExtraGui", BuildOrdavexExtraPanel, &g_Device, key, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "AcqTrigger", TriggerHook, &g_Device, 0, VQH_CALL2, g_Module.KeyAddress(), ctx);
    // The high-voltage mode begins at HV_OFF on each start, so the trigger events leave the
    // voltage alone until a mode is picked again.
    g_Module.Params(ctx)["HVset"] = int32_t{0};
}

int32_t GetPmtData(CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    // Without a "Value" address the pass still runs and its code is still returned; just the
    // reading is dropped. With one, the device writes straight into the caller's variable, which
    // becomes 0 when the port fails to open and keeps its old number when the controller stays
    // busy.
    auto* value = RealAddress(params, "Value");
    return g_Device.ReadValue(ctx, value ? *value : local, g_Module.Params(ctx)["ExpoTime"].Get(0.0));
}

int32_t GetExtra(CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    // ReadExtra returns 0 even for a failed pass, so the caller can't tell a failure from the
    // code.
    auto* z = RealAddress(params, "z");
    return g_Device.ReadExtra(ctx, z ? *z : local);
}

int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    return RegisterSelectorModule(kChoice, Int(params, "Mode"), ctx);
}

int32_t Close(CVQParList*, CVQStatus* ctx) {
    g_Device.Close(ctx);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetPMTData", GetPmtData},
                                       {"GetExtra", GetExtra},
                                       {"AttachModule", AttachModule},
                                       {"Close", Close}};
    return table;
}

}  // namespace

CVQModuleState& OrdavexModule() {
    return g_Module;
}
CVQOrdavexDetector& OrdavexDevice() {
    return g_Device;
}
CVQVar OrdavexDeviceNode(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call only sets the module up; its parameters are not run as a command.
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        RegisterOrdavexModule(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
