// VQAnalyser: the data treatment module. Its entry point serves "Filter" (the
// automation control), "Combine" and "Spike" (the graph areas).

#include <algorithm>
#include <cstdint>

#include "filter.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "stitch.h"
#include "treater.h"

CVQTreater& Treater() {
    static CVQTreater treater;
    return treater;
}

namespace {

int32_t Filter(CVQParList* params, CVQStatus* ctx) {
    return RunFilter(Int(params, "DataID"), Int(params, "Type"), Int(params, "Size"),
                     Int(params, "Degree"), Double(params, "Factor"), Int(params, "Flag"), ctx);
}

int32_t Combine(CVQParList* params, CVQStatus* ctx) {
    int32_t resLocal = 0, idsLocal = 0;
    int32_t* resID = IntPlace(params, "ResID", &resLocal);
    const int32_t* ids = IntPlace(params, "IDs", &idsLocal);
    // An ID given in the list itself is one ID, whatever "Size" says.
    int32_t size = Int(params, "Size");
    if (ids == &idsLocal) size = std::min(size, 1);
    return Stitch(Int(params, "Mode"), ids, size, resID, ctx);
}

int32_t Spike(CVQParList* params, CVQStatus*) {
    Treater().PostSpike(
        {Int(params, "DataID"), Double(params, "x"), Double(params, "y"), Int(params, "Depth")});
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
    // A failed edit has nothing to tell the background pass: the request is
    // dropped either way.
    if (request.dataID != 0) SpikeEdit(request, ctx);
    return 0;
}
}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    CVQTreater& treater = Treater();
    if (treater.Module().IsFirstCall(key, params)) {
        treater.Module().Start(root, key, ctx);
        VQRegisterHook(root, "RightTreat", RightTreatHook, &treater, 0, 1,
                       treater.ModuleKeyAddress(), ctx);
        VQRegisterHook(root, "Background", BackgroundHook, &treater, 0, 2,
                       treater.ModuleKeyAddress(), ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
