// VQUsers' entry point and the one-time registration of its hooks.

#include "platform/os/text.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_builder_hook.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "users.h"

namespace {

CVQModuleState g_Module;

}  // namespace

// Null until VQEntryPoint has started the module; CVQManager::Oper tests for that before it does
// anything.
IVQRoot* UsersRoot() {
    return g_Module.Root();
}
int32_t UsersKey() {
    return g_Module.Key();
}

// One object for the life of the process, built on first use. Hooks and buttons keep its address,
// so it may be reset but not replaced by another object.
CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

// The cast only holds for an object bound as &Manager(), as CVQUsersDecl does.
int32_t ManagerOper(void* object, int32_t operation, int32_t row, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(operation, row, ctx);
}

int32_t BuiltInAnswer(const char16_t* name, CVQStatus* ctx) {
    // Null and empty names count as not built in, without asking the root.
    if (!name || !*name) return 0;
    const std::string narrow = kestrola::os::utf16ToCp1252(name);
    const int32_t answer = UsersRoot()->RootCall(
        VQR_USER_LEVEL, ctx, 0, 1, const_cast<char*>(narrow.c_str()), nullptr, nullptr, nullptr);
    // Only 1 and 2 pass as built-in kinds; LogIn words its audit entry by them. Another answer,
    // say -1 or 3, becomes 0, so callers can test for nonzero.
    return answer == 1 || answer == 2 ? answer : 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        root->RootCall(VQR_APP_FLAGS, ctx, VQAF_MODULES, 0, nullptr, nullptr, nullptr, nullptr);
        CVQManager& manager = Manager();
        // Assigning a new value resets the dialog mode and the remembered log-in answer in place,
        // and the address given to the hooks below stays valid.
        manager = CVQManager();
        const int32_t* owner = g_Module.KeyAddress();
        VQRegisterHook(root, "CustomTopBar", VQBuilderHook<&CVQManager::BuildTopBar>, &manager, 0,
                       VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "SplashLogin", VQBuilderHook<&CVQManager::BuildSplashLogin>, &manager, 0,
                       VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "Dialog", VQBuilderHook<&CVQManager::BuildDialog>, &manager, 0,
                       VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "MainTab", VQBuilderHook<&CVQManager::BuildMainTab>, &manager, 0,
                       VQH_BUILDER, owner, ctx);
        // Without a status there is no shared tree to reset, so the hooks are registered but the
        // log-in fields stay as they are.
        if (ctx) manager.Start(ctx);
        return 0;
    }
    return E_NOTIMPL;
}
