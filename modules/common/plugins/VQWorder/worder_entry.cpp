// VQWorder's entry point: the first call keeps the root and registers the
// copy menu's entries and the idle check; the module offers no service. The
// program's object layer serves it, so it finds what the program's running
// objects are.

#include "platform/com/process_services.h"
#include "sdk/vq_builder_hook.h"
#include "sdk/vq_general_call.h"
#include "worder.h"

namespace {

CVQModuleState g_Module;
CVQManager g_Manager;

int32_t Idle(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->CheckWordRunning(ctx);
}

}  // namespace

CVQModuleState& WorderModule() { return g_Module; }

extern "C" __attribute__((visibility("default"))) void KestrolaComAttach(kestrola::com::ProcessServices* host) {
    kestrola::com::attachProcessServices(host);
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "CopyMenu", VQBuilderHook<&CVQManager::BuildCopyMenuEntries>, &g_Manager,
                   0, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Idle", Idle, &g_Manager, 0, VQH_CALL, g_Module.KeyAddress(), ctx);
    return 0;
}
