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
        // Panels and menus are declared anew on every GUI pass; the background
        // pass keeps the maps, the probe and the model results current.
        struct Hook {
            const char* name;
            VQHookProc proc;
            int32_t kind;
        };
        static const Hook hooks[] = {
            {"Paint", CVQMapper::PaintLegends, VQH_PAINT},
            {"RightMapi", CVQMapper::BuildMappingPanel, VQH_BUILDER},
            {"RightTreat", CVQMapper::BuildRightTreat, VQH_BUILDER},
            {"DispTag", CVQMapper::BuildDispTag, VQH_BUILDER},
            {"MainTabMaps", CVQMapper::BuildMainTab, VQH_BUILDER},
            {"AreaMenu", CVQMapper::BuildAreaMenu, VQH_BUILDER},
            {"Background", CVQMapper::Background, VQH_CALL},
        };
        for (const Hook& hook : hooks)
            VQRegisterHook(root, hook.name, hook.proc, &g_Mapper, 0, hook.kind, &g_nKey, ctx);
        return 0;
    }
    const uint32_t k = static_cast<uint32_t>(key);
    if (k == GetHash("Run")) {
        // The caller's profile ID is read and, for a new profile, written back.
        CVQPar* place = params ? params->FindParam("SpImID") : nullptr;
        int32_t local = place && place->m_nKind ? place->GetInt() : 0;
        int32_t* spIm = place && (place->m_nKind & VQ_BLOCK_FLAG) && place->m_pValue
                            ? static_cast<int32_t*>(place->m_pValue)
                            : &local;
        const int32_t mode = Int(params, "Mode");
        if (!ctx || !ctx->m_pCurrVars) return E_FAIL;
        const CVQVar cur = *ctx->m_pCurrVars;
        return g_Mapper.AddToProfile(cur["Datas"][*spIm], cur["Datas"][Int(params, "SpectrumID")],
                                     mode, mode == 2 ? 0 : Int(params, "FlagBackup"), spIm,
                                     mode == 2 ? 0 : Int(params, "Index"), ctx);
    }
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
