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

