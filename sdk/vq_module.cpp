#include "sdk/vq_module.h"

#include "sdk/module_request.h"

namespace {

CVQVar RootOf(CVQVar* root) {
    return root ? *root : CVQVar();
}

}  // namespace

void CVQModuleState::Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    m_nKey = key;
    m_pRoot = root;
    VQSetModuleRoot(root);
    if (ctx && ctx->m_pEmptyTree) VQSetEmptyTree(ctx->m_pEmptyTree);
}

CVQVar CVQModuleState::Params(const CVQStatus* ctx) const {
    return ::Params(ctx, m_nKey);
}

CVQVar CVQModuleState::Locals(const CVQStatus* ctx) const {
    return ::Locals(ctx, m_nKey);
}

CVQVar CurrentRoot(const CVQStatus* ctx) {
    return ctx ? RootOf(ctx->m_pCurrVars) : CVQVar();
}

CVQVar ParamRoot(const CVQStatus* ctx) {
    return ctx ? RootOf(ctx->m_pParamVars) : CVQVar();
}

CVQVar ConfigRoot(const CVQStatus* ctx) {
    return ctx ? RootOf(ctx->m_pConfigVars) : CVQVar();
}

CVQVar DataNode(const CVQStatus* ctx, int32_t id) {
    return CurrentRoot(ctx)["Datas"][id];
}

CVQVar Params(const CVQStatus* ctx, int32_t moduleKey) {
    return ParamRoot(ctx)["Params"][moduleKey];
}

CVQVar Locals(const CVQStatus* ctx, int32_t moduleKey) {
    return CurrentRoot(ctx)["Locals"][moduleKey];
}

CVQPar Param(const CVQParList* params, const char* name) {
    CVQPar value = params ? params->GetParam(name) : CVQPar();
    // A value passed by a null address is no value.
    if ((value.m_nKind & VQ_BLOCK_FLAG) && !value.m_pValue) return CVQPar();
    return value;
}

int32_t Int(const CVQParList* params, const char* name, int32_t def) {
    const CVQPar value = Param(params, name);
    return value.m_nKind ? value.GetInt() : def;
}

double Double(const CVQParList* params, const char* name, double def) {
    const CVQPar value = Param(params, name);
    return value.m_nKind ? value.GetDouble() : def;
}

void* Pointer(const CVQParList* params, const char* name) {
    const CVQPar value = Param(params, name);
    return (value.m_nKind & VQ_BLOCK_FLAG) ? value.m_pValue : nullptr;
}

std::string Text(const CVQParList* params, const char* name) {
    const void* text = Pointer(params, name);
    return text ? static_cast<const char*>(text) : std::string();
}

int32_t* IntPlace(CVQParList* params, const char* name, int32_t* local) {
    CVQPar* par = params ? params->FindParam(name) : nullptr;
    if (par && (par->m_nKind & VQ_BLOCK_FLAG) && par->m_pValue)
        return static_cast<int32_t*>(par->m_pValue);
    *local = par && par->m_nKind && !(par->m_nKind & VQ_BLOCK_FLAG) ? par->GetInt() : 0;
    return local;
}
