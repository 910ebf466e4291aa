#include "modules/common/basic/VQMapping/mapper_part.h"

#include "modules/common/basic/VQMapping/mapper.h"

CVQMapperPart::CVQMapperPart(CVQMapper& mapper) : m_Mapper(mapper), m_pRoot(mapper.m_pRoot) {}

CVQVar CVQMapperPart::Params(CVQStatus* ctx) const {
    return m_Mapper.Params(ctx);
}

CVQVar CVQMapperPart::Locals(CVQStatus* ctx) const {
    return m_Mapper.Locals(ctx);
}

CVQVar CVQMapperPart::GetModelTarget(CVQStatus* ctx, int32_t dataId) const {
    return m_Mapper.GetModelTarget(ctx, dataId);
}

CVQVar CVQMapperPart::GetModelList(CVQStatus* ctx, int32_t dataId) const {
    return m_Mapper.GetModelList(ctx, dataId);
}

int32_t CVQMapperPart::Show(int32_t code, int32_t id, CVQStatus* ctx) {
    return m_Mapper.Show(code, id, ctx);
}

int32_t CVQMapperPart::SetupDerived(const CVQVar& source, const CVQVar& matrix,
                                    const CVQVar& derived, const CVQVar& record, int32_t first,
                                    int32_t end, int32_t* points, bool keepTypeAndUnit) {
    return m_Mapper.SetupDerived(source, matrix, derived, record, first, end, points,
                                 keepTypeAndUnit);
}

void CVQMapperPart::WriteGeneratedHistory(const CVQVar& derived, const char* text, CVQStatus* ctx) {
    m_Mapper.WriteGeneratedHistory(derived, text, ctx);
}

int32_t CVQMapperPart::SetIfChanged(const CVQVar& node, int32_t value) {
    return CVQMapper::SetIfChanged(node, value);
}

int32_t CVQMapperPart::SetIfChanged(const CVQVar& node, double value) {
    return CVQMapper::SetIfChanged(node, value);
}
