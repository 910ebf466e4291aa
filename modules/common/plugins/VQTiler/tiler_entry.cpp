// VQTiler's entry point: the first call keeps the root and registers the
// tiles, sets the application flag that announces them and makes
// OnTilerEvent the root's input-event handler; the module answers no command.

#include "sdk/name_key.h"
#include "sdk/vq_builder_hook.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "tiler.h"

namespace {

CVQModuleState g_Module;
CVQManager g_Manager;

// A builder that adds nothing and reports success; it is what "RightDisplay" gets.
int32_t NothingHere(void*, intptr_t, intptr_t, CVQStatus*) { return 0; }

// The hook passes the object back as a bare pointer, so the cast holds only while the registration
// names a CVQManager.
int32_t UserTile(void* object, intptr_t widgets, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->BuildUserTile(reinterpret_cast<IVQWidger*>(widgets), ctx);
}

int32_t TilerEvent(void* object, int32_t type, int32_t n, void* p1, void* p2, void* p3, void* p4,
                   CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->OnTilerEvent(type, n, p1, p2, p3, p4, ctx);
}

// The root is handed raw pointers to g_Manager and to the module's key. Both belong to objects at
// namespace scope, so they last as long as the module stays loaded.
void RegisterTilerHooks(IVQRoot* root, CVQStatus* ctx) {
    const int32_t* owner = g_Module.KeyAddress();
    VQRegisterHook(root, "RightDisplay", NothingHere, &g_Manager, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "TilUser", UserTile, &g_Manager, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "TilSizes", VQBuilderHook<&CVQManager::BuildDataRangeTile>, &g_Manager, 0,
                   VQH_BUILDER, owner, ctx);
    root->RootCall(VQR_APP_FLAGS, ctx, 0x200000, 0, nullptr, nullptr, nullptr, nullptr);
    root->RootCall(VQR_RECORD_INPUT, ctx, 0, 0, &g_Manager, VQProcAsPointer(TilerEvent), nullptr, nullptr);
}

}  // namespace

CVQModuleState& TilerModule() { return g_Module; }
CVQManager& TilerManager() { return g_Manager; }

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    // Any call but the first ends here, which keeps the hooks and the input handler from being
    // registered twice.
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    // Start receives the root and the key before the hooks are registered, because each hook names
    // the module's key as its owner.
    g_Module.Start(root, key, ctx);
    RegisterTilerHooks(root, ctx);
    return 0;
}
