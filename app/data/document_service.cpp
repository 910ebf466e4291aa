#include "app/data/document_service.h"

#include "sdk/vq_root.h"

VQDataContext DataContextOf(const CVQStatus& status) {
    VQDataContext context;
    if (status.m_pCurrVars) context.data = *status.m_pCurrVars;
    if (status.m_pConfigVars) context.config = *status.m_pConfigVars;
    context.stopWord = status.m_pStopWord;
    context.stopMask = status.m_nStopMask;
    context.runId = status.m_nRunID;
    return context;
}

int32_t CVQDocumentService::DataOperation(int32_t code, int32_t dataID, CVQStatus* ctx,
                                          CVQVar* outPath, int32_t* outID, int32_t param,
                                          const void* text, void* list, void* idList) {
    if (!ctx) return E_POINTER;
    VQDataContext context = DataContextOf(*ctx);
    context.status = ctx;
    return documents_.DataOperation(code, dataID, &context, outPath, outID, param, text, list,
                                    static_cast<VQIdList*>(idList));
}

int32_t CVQDocumentService::GetMatrixSize(CVQVar* data, int32_t* highestAxis, int32_t* lengths,
                                          int32_t* valueType, int32_t* product2,
                                          int32_t* product3) {
    if (!data) return 0;
    return documents_.GetMatrixSize(*data, highestAxis, lengths, VQ_MAX_AXES, valueType, product2,
                                    product3);
}

int32_t CVQDocumentService::GetLimits(CVQVar* data, int32_t axis, double* lowest, double* highest,
                                      double* span, uint32_t flags, CVQStatus* ctx,
                                      double rangeFrom, double rangeTo, IVQDrawer* drawer) {
    if (!data) return E_POINTER;
    VQDataContext context;
    if (ctx) context = DataContextOf(*ctx);
    return documents_.GetLimits(*data, axis, lowest, highest, span, static_cast<int32_t>(flags),
                                ctx ? &context : nullptr, rangeFrom, rangeTo, drawer);
}
