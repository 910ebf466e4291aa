#include "app/core/call_context.h"

#include "sdk/vq_widget_kinds.h"

namespace {

struct ContextLayout {
    int32_t tree;
    uint32_t flags;
};

constexpr ContextLayout kLayout[CVQCallContexts::kContexts] = {
    {0, 0}, {1, VQS_PREVIEW},           {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {3, VQS_TREATMENT_PREVIEW}, {4, 0}, {5, 0}, {6, 0},
};

constexpr int32_t kConfigTree = 2;

}  // namespace

CVQCallContexts::CVQCallContexts(const std::array<IVQTree*, kTrees>& trees, IVQTree* emptyTree) {
    for (int32_t k = 0; k < kTrees; ++k) m_RootPaths[k] = CVQVar(trees[k]);
    for (int32_t i = 0; i < kContexts; ++i) {
        CVQStatus& ctx = m_Contexts[i];
        ctx.m_pCurrVars = &m_RootPaths[kLayout[i].tree];
        ctx.m_pParamVars = ctx.m_pCurrVars;
        ctx.m_pConfigVars = &m_RootPaths[kConfigTree];
        ctx.m_pEmptyTree = emptyTree;
        ctx.m_nFlags = kLayout[i].flags;
        ctx.m_nStopMask = 1;
        ctx.m_pStopWord = &m_StopWords[i];
        ctx.m_pBusyWord = &m_BusyWord;
        ctx.m_pCounter = &m_Counter;
    }
}

int32_t CVQCallContexts::IndexOf(const CVQStatus* ctx) const {
    if (ctx < m_Contexts.data() || ctx >= m_Contexts.data() + kContexts) return -1;
    return static_cast<int32_t>(ctx - m_Contexts.data());
}

void CVQCallContexts::Stop(int32_t code, CVQStatus* given) {
    auto raise = [](CVQStatus& ctx) {
        if (ctx.m_pStopWord) ctx.m_pStopWord->fetch_or(ctx.m_nStopMask);
    };
    if (code == -1) {
        for (int32_t i = 1; i < kContexts; ++i) raise(m_Contexts[i]);
    } else if (code != 0) {
        raise(m_Contexts[ContextForThreadBits(static_cast<uint32_t>(code))]);
    } else if (given) {
        raise(*given);
    }
}

void CVQCallContexts::BeginCommand(CVQStatus* ctx, uint32_t tick, uint32_t runCounter) {
    if (!ctx->IsPreview() && ctx->m_pStopWord) ctx->m_pStopWord->store(0);
    ctx->m_nRunID = static_cast<int32_t>(tick * runCounter);
}

int32_t CVQCallContexts::ContextForThreadBits(uint32_t declarationFlags) {
    return static_cast<int32_t>((declarationFlags & VQWF_THREAD_BITS) >> 4) + 1;
}
