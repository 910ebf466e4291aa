// VQApplicator: the data manager. Its entry point registers the panel hooks
// on the first call and afterwards serves "GetMF", "OperData", "ReSize" and
// "LoadSave" to the other modules.

#include <atomic>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/pictures.h"
#include "modules/common/basic/VQApplicator/range_ops.h"
#include "modules/common/basic/VQApplicator/text_files.h"
#include "sdk/module_request.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"

namespace {

std::atomic<IVQRoot*> g_pRoot{nullptr};
int32_t g_nKey = 0;

CVQPar Param(CVQParList* params, const char* name) {
    return params ? params->GetParam(name) : CVQPar();
}
int32_t Int(CVQParList* params, const char* name) {
    const CVQPar value = Param(params, name);
    return value.m_nKind ? value.GetInt() : 0;
}
void* Pointer(CVQParList* params, const char* name) {
    const CVQPar value = Param(params, name);
    return value.m_nKind ? value.m_pValue : nullptr;
}
// An integer given inline or by address: the address of the caller's int,
// or of local holding the inline value.
int32_t* IntPlace(CVQParList* params, const char* name, int32_t* local) {
    CVQPar* par = params ? params->FindParam(name) : nullptr;
    if (par && (par->m_nKind & VQ_BLOCK_FLAG) && par->m_pValue)
        return static_cast<int32_t*>(par->m_pValue);
    *local = par && par->m_nKind ? par->GetInt() : 0;
    return local;
}

int32_t GetMF(CVQParList* params, CVQStatus* ctx) {
    int32_t modeLocal = 0;
    int32_t* mode = IntPlace(params, "Mode", &modeLocal);
    return GetPictureForModule(Int(params, "AreaID"), static_cast<CVQVar*>(Pointer(params, "Area")),
                               mode, static_cast<const char16_t*>(Pointer(params, "Name")),
                               Int(params, "SizeX"), Int(params, "SizeY"), ctx);
}

int32_t OperData(CVQParList* params, CVQStatus* ctx) {
    CVQPar* size = params ? params->FindParam("Size") : nullptr;
    int32_t* requestOut =
        size && (size->m_nKind & VQ_BLOCK_FLAG) ? static_cast<int32_t*>(size->m_pValue) : nullptr;
    return DataManager().OperData(Int(params, "DataID"), requestOut, ctx);
}

int32_t ReSize(CVQParList* params, CVQStatus* ctx) {
    return ResizeService(Int(params, "DataID"), Int(params, "Type"),
                         static_cast<const int32_t*>(Pointer(params, "NewSizes")),
                         Int(params, "Flag"), ctx);
}

int32_t LoadSave(CVQParList* params, CVQStatus* ctx) {
    int32_t idLocal = 0;
    int32_t* dataID = IntPlace(params, "DataID", &idLocal);
    return LoadSaveText(Int(params, "Mode"), dataID,
                        static_cast<const char16_t*>(Pointer(params, "FileName")), ctx);
}

const CVQCommandTable& Services() {
    static const CVQCommandTable table{
        {"GetMF", GetMF}, {"OperData", OperData}, {"ReSize", ReSize}, {"LoadSave", LoadSave}};
    return table;
}

int32_t Attach(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_nKey = key;
    g_pRoot = root;
    VQSetModuleRoot(root);
    if (ctx && ctx->m_pEmptyTree) VQSetEmptyTree(ctx->m_pEmptyTree);
    CVQDataManager* object = &DataManager();
    for (const VQHookEntry& hook : HookTable())
        VQRegisterHook(root, hook.name, hook.proc, object, 0, hook.kind, &g_nKey, ctx);
    return 0;
}

}  // namespace

IVQRoot* ApplicatorRoot() {
    return g_pRoot.load();
}
int32_t ApplicatorKey() {
    return g_nKey;
}

const CVQCommandTable& ApplicatorServices() {
    return Services();
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call of each root (tests start several in one process) carries
    // the module's own key and no parameter list.
    if (!g_pRoot.load() || (!params && key == g_nKey)) return Attach(root, key, ctx);
    return Services().Run(key, params, ctx);
}
