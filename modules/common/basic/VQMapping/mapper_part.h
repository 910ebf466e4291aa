#pragma once
// What a part of the mapping module's object reaches of the whole: the root
// that Attach sets, the module's parameter nodes, the derived-data helpers
// and the showing of data. Each part keeps its own state to itself; the
// parts are listed in mapper.h.

#include <cstdint>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQMapper;

class CVQMapperPart {
public:
    CVQMapperPart(const CVQMapperPart&) = delete;
    CVQMapperPart& operator=(const CVQMapperPart&) = delete;

    // The module's parameters and locals.
    CVQVar Params(CVQStatus* ctx) const;
    CVQVar Locals(CVQStatus* ctx) const;

protected:
    explicit CVQMapperPart(CVQMapper& mapper);
    ~CVQMapperPart() = default;

    CVQVar GetModelTarget(CVQStatus* ctx, int32_t dataId) const;
    CVQVar GetModelList(CVQStatus* ctx, int32_t dataId) const;
    int32_t Show(int32_t code, int32_t id, CVQStatus* ctx);
    int32_t SetupDerived(const CVQVar& source, const CVQVar& matrix, const CVQVar& derived,
                         const CVQVar& record, int32_t first, int32_t end, int32_t* points,
                         bool keepTypeAndUnit);
    void WriteGeneratedHistory(const CVQVar& derived, const char* text, CVQStatus* ctx);
    static int32_t SetIfChanged(const CVQVar& node, int32_t value);
    static int32_t SetIfChanged(const CVQVar& node, double value);

    CVQMapper& m_Mapper;
    IVQRoot* const& m_pRoot;  // the mapper's root: Attach changes it
};
