#include "sdk/vq_module.h"
CVQModuleState g_Module;
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) { g_Module.Start(root, key, ctx); return 0; }
    return E_NOTIMPL;
}
