// VQMapping: colour maps of spectral images and the models behind them.

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/mapper_data.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;
CVQMapper g_Mapper;

}  // namespace

CVQMapper& Mapper() {
    return g_Mapper;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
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
            VQRegisterHook(root, hook.name, hook.proc, &g_Mapper, 0, hook.kind,
                           g_Module.KeyAddress(), ctx);
        return 0;
    }
    const uint32_t k = static_cast<uint32_t>(key);
    if (k == GetHash("Run")) {
        // The caller's profile ID is read and, for a new profile, written back.
        int32_t local = 0;
        int32_t* spIm = IntPlace(params, "SpImID", &local);
        const int32_t mode = Int(params, "Mode");
        if (!ctx || !ctx->m_pCurrVars) return E_FAIL;
        const CVQVar cur = *ctx->m_pCurrVars;
        return g_Mapper.AddToProfile(DataOfId(cur["Datas"], *spIm),
                                     DataOfId(cur["Datas"], Int(params, "SpectrumID")), mode,
                                     mode == 2 ? 0 : Int(params, "FlagBackup"), spIm,
                                     mode == 2 ? 0 : Int(params, "Index"), ctx);
    }
    if (k == GetHash("Smooth"))
        return g_Mapper.SmoothByPca(Int(params, "DataID"), Int(params, "Count"), ctx);
    if (k == GetHash("SubFit")) {
        const CVQPar ids = params ? params->GetParam("ModelIDs") : CVQPar();
        // IDs given in the record itself: its 8 bytes hold two at most.
        const int32_t count = Int(params, "Count");
        if (ids.m_nKind && !(ids.m_nKind & VQ_BLOCK_FLAG) &&
            count > static_cast<int32_t>(sizeof ids.m_aValue / sizeof(int32_t)))
            return E_FAIL;
        return g_Mapper.SubtractModels(
            Int(params, "DataID"),
            ids.m_nKind ? static_cast<const int32_t*>(ids.GetData()) : nullptr,
            count, Int(params, "BaseDegree"), ctx);
    }
    if (k == GetHash("Modify")) {
        g_Mapper.Correct(0, 0, ctx);
        return 0;
    }
    return E_NOTIMPL;
}
