// VQMapping: colour maps of spectral images and the models behind them.

#include <atomic>

#include "modules/common/basic/VQMapping/mapper.h"
#include "sdk/module_request.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"

namespace {

std::atomic<IVQRoot*> g_pRoot{nullptr};
int32_t g_nKey = 0;
CVQMapper g_Mapper;

int32_t Int(CVQParList* params, const char* name) {
    const CVQPar value = params ? params->GetParam(name) : CVQPar();
    return value.m_nKind ? value.GetInt() : 0;
}

}  // namespace

CVQMapper& Mapper() {
    return g_Mapper;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call of each root (tests start several in one process) carries
    // the module's own key and no parameter list.
    if (!g_pRoot.load() || (!params && key == g_nKey)) {
        g_nKey = key;
        g_pRoot = root;
        VQSetModuleRoot(root);
        g_Mapper.Attach(root, key);
        // Panels, legends and menus come with the GUI; the background pass keeps
        // the maps, the probe and the model results current.
        VQRegisterHook(root, "Background", CVQMapper::Background, &g_Mapper, 0, VQH_CALL, &g_nKey,
                       ctx);
        return 0;
    }
    const uint32_t k = static_cast<uint32_t>(key);
    if (k == GetHash("Smooth"))
        return g_Mapper.SmoothByPca(Int(params, "DataID"), Int(params, "Count"), ctx);
    if (k == GetHash("SubFit")) {
        const CVQPar ids = params ? params->GetParam("ModelIDs") : CVQPar();
        return g_Mapper.SubtractModels(
            Int(params, "DataID"),
            ids.m_nKind ? static_cast<const int32_t*>(ids.GetData()) : nullptr,
            Int(params, "Count"), Int(params, "BaseDegree"), ctx);
    }
    if (k == GetHash("Modify")) {
        g_Mapper.Correct(0, 0, ctx);
        return 0;
    }
    return E_NOTIMPL;
}
