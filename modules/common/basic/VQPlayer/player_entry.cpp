// VQPlayer's entry point and the one-time registration of its hooks.

#include "declare.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

// Ties the module to its host: the first entry call stores root and key in g_Module, resets the
// manager and registers its builders as hooks, and later calls can run a command by number. Start
// must come before RegisterHooks, which reads the root and the key's address back from g_Module.
// Hooks and commands arrive as plain function calls, and the thunks cast the object pointer back
// to CVQManager.
CVQModuleState g_Module;

// The module's application object: it only has to exist.
struct CVQPlayerApp {
    bool InitInstance() { return true; }
} g_PlayerApp;

// The member is a template argument, so each builder gets a plain function of its own with the
// hook's signature, and no member pointer has to be stored.
template <int32_t (CVQManager::*Build)(IVQWidger*, CVQStatus*)>
int32_t BuilderHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    // Without a widger there is nothing to declare into, so no builder is entered with a null one
    // from here.
    if (!widger) return 0;
    return (static_cast<CVQManager*>(object)->*Build)(reinterpret_cast<IVQWidger*>(widger), ctx);
}

int32_t PaintAfterHook(void* object, intptr_t dataPath, intptr_t drawer, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->PaintAfter(reinterpret_cast<CVQVar*>(dataPath),
                                                        reinterpret_cast<IVQDrawer*>(drawer), ctx);
}

}  // namespace

IVQRoot* PlayerRoot() {
    return g_Module.Root();
}
int32_t PlayerKey() {
    return g_Module.Key();
}
const int32_t* PlayerKeyAddress() {
    return g_Module.KeyAddress();
}

// 0.4567 gives 456 and -0.4567 gives -456. The product must fit an int32_t, so v has to stay
// within about 2147483 either way.
int32_t ToSliderUnits(double v) {
    return static_cast<int32_t>(v * 1000.0);
}

// Built on the first call and kept until the program ends, so the `this` pointer handed to the
// hooks stays valid between passes.
CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

int32_t ManagerOper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(p1, p2, ctx);
}
int32_t ManagerSwap(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Swap(p1, p2, ctx);
}
// Also bound with the manager as its object, which it does not use.
int32_t BeterOper(void*, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return Manager().m_Beter.Oper(p1, p2, ctx);
}

int32_t CVQManager::RegisterHooks(CVQStatus* ctx) {
    IVQRoot* root = PlayerRoot();
    const int32_t* owner = PlayerKeyAddress();
    VQRegisterHook(root, "Main", BuilderHook<&CVQManager::BuildMain>, this, 0, VQH_BUILDER, owner,
                   ctx);
    // Several builders share the "MainPopUp" hook; the key of the name tells them apart, so each
    // needs a different one.
    VQRegisterHook(root, "MainPopUp", BuilderHook<&CVQManager::BuildFramePopup>, this,
                   NameKey("Frame"), VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "MainPopUp", BuilderHook<&CVQManager::BuildAreaMenu>, this,
                   NameKey("Area"), VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "MainPopUp", BuilderHook<&CVQManager::BuildGraphPopup>, this,
                   NameKey("Graph"), VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "MainOverlay", BuilderHook<&CVQManager::BuildOverlays>, this, 0,
                   VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "MainPopUp", BuilderHook<&CVQManager::BuildQuickFormat>, this,
                   NameKey("QFormat"), VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "PaintAfter", PaintAfterHook, this, 0, VQH_PAINT, owner, ctx);
    VQRegisterHook(root, "ExtraLogin", BuilderHook<&CVQManager::AddStartUpChoice>, this, 0,
                   VQH_BUILDER, owner, ctx);
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        g_PlayerApp.InitInstance();
        Manager().ResetForTests();
        Manager().RegisterHooks(ctx);
        return 0;
    }
    if (key == static_cast<int32_t>(GetHash("Run"))) {
        // The mode is used directly as a command code with value 0: a "Mode" of 7 runs
        // VQI_PL_COPY_ERROR.
        return Manager().RunMode(Int(params, "Mode"), ctx);
    }
    return E_NOTIMPL;
}
