// VQAnalyser: the data treatment module. Its entry point serves "Filter" (the
// automation control), "Combine" and "Spike" (the graph areas).

#include <cstdint>

#include "filter.h"
#include "sdk/module_request.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_par.h"
#include "stitch.h"
#include "treater.h"

CVQTreater& Treater() {
    static CVQTreater treater;
    return treater;
}

namespace {

int32_t IntOf(CVQParList* params, const char* name) {
    return params ? params->GetParam(name).GetInt() : 0;
}
double DoubleOf(CVQParList* params, const char* name) {
    return params ? params->GetParam(name).GetDouble() : 0.0;
}

int32_t Filter(CVQParList* params, CVQStatus* ctx) {
    return RunFilter(IntOf(params, "DataID"), IntOf(params, "Type"), IntOf(params, "Size"),
                     IntOf(params, "Degree"), DoubleOf(params, "Factor"), IntOf(params, "Flag"),
                     ctx);
}

// The caller's variable when given by address, else the entry's own copy of
// the record's value.
int32_t* IntPlace(CVQParList* params, const char* name, int32_t* local) {
    CVQPar* par = params ? params->FindParam(name) : nullptr;
    if (par && (par->m_nKind & VQ_BLOCK_FLAG) && par->m_pValue)
        return static_cast<int32_t*>(par->m_pValue);
    *local = par ? par->GetInt() : 0;
    return local;
}

int32_t Combine(CVQParList* params, CVQStatus* ctx) {
    int32_t resLocal = 0, idsLocal = 0;
    int32_t* resID = IntPlace(params, "ResID", &resLocal);
    const int32_t* ids = IntPlace(params, "IDs", &idsLocal);
    return Stitch(IntOf(params, "Mode"), ids, IntOf(params, "Size"), resID, ctx);
}

int32_t Spike(CVQParList* params, CVQStatus*) {
    Treater().PostSpike({IntOf(params, "DataID"), DoubleOf(params, "x"), DoubleOf(params, "y"),
                         IntOf(params, "Depth")});
    return 0;
}

int32_t BackgroundHook(void* object, intptr_t, intptr_t, CVQStatus* ctx);

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"Filter", Filter}, {"Combine", Combine}, {"Spike", Spike}};
    return table;
}

}  // namespace

int32_t SpikeEdit(const VQSpikeRequest& request, CVQStatus* ctx);
int32_t RightTreatHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);

namespace {
int32_t BackgroundHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    const VQSpikeRequest request = static_cast<CVQTreater*>(object)->TakeSpike();
    if (request.dataID == 0) return 0;
    return SpikeEdit(request, ctx);
}
}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    CVQTreater& treater = Treater();
    // The first call carries the module's own key and no parameters; a later
    // call of that shape comes from a new root.
    if (!treater.Started() || (!params && key == treater.ModuleKey())) {
        treater.Start(root, key);
        VQSetModuleRoot(root);
        if (ctx && ctx->m_pEmptyTree) VQSetEmptyTree(ctx->m_pEmptyTree);
        VQRegisterHook(root, "RightTreat", RightTreatHook, &treater, 0, 1,
                       treater.ModuleKeyAddress(), ctx);
        VQRegisterHook(root, "Background", BackgroundHook, &treater, 0, 2,
                       treater.ModuleKeyAddress(), ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
