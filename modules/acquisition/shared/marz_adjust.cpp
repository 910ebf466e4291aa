// "Adjust": the stage's list of real/virtual transforms. Moves go through
// them from the last to the first (virtual to real), read-backs from the
// first to the last, so a read-back of a move target gives the target back.
// The list changes only under the stage's lock, never while a move walks it.

#include <cstdio>

#include "modules/acquisition/shared/marz_stage.h"

void CVQStage::ToStage(double* point) const {
    for (auto t = m_Transforms.rbegin(); t != m_Transforms.rend(); ++t) (*t)->ToReal(point);
}

void CVQStage::ToVirtual(double* point) const {
    for (const auto& t : m_Transforms) t->ToVirtual(point);
}

int32_t CVQStage::Adjust(double* real, double* virtualPoints, int32_t count, int32_t mode,
                         int32_t* id, CVQStatus*) {
    std::lock_guard guard(m_Lock);
    auto log = [this](const char* format, const double* p = nullptr) {
        if (!m_bDebug) return;
        char line[160];
        if (p) std::snprintf(line, sizeof line, format, p[0], p[1], p[2]);
        else std::snprintf(line, sizeof line, "%s", format);
        AppendTo(m_TransformLogPath, line);
    };
    if (m_bDebug) {
        char line[64];
        std::snprintf(line, sizeof line, "adj count=%i mode=%i\n", count, mode);
        AppendTo(m_TransformLogPath, line);
        if (real && count > 0) log("real %g %g %g\n", real);
        if (virtualPoints && count > 0) log("virtual %g %g %g\n", virtualPoints);
    }
    if (mode == -1) {
        const int32_t wanted = id ? *id : 0;
        for (size_t i = m_Transforms.size(); i-- > 0;) {
            if (wanted != 0 && m_Transforms[i]->Identifier() != wanted) continue;
            m_Transforms.erase(m_Transforms.begin() + static_cast<std::ptrdiff_t>(i));
            if (wanted != 0) break;
        }
        // Where the module traces a removal whatever the debug setting, it
        // goes into a trace folder that already exists; without debug none
        // is made for it.
        if (m_bDebug || m_AdjustRules.removalTracedWithoutDebug)
            AppendTo(m_TransformLogPath, "reset ok\n", m_bDebug);
        return S_OK;
    }
    if (!virtualPoints) {
        if (!real) return static_cast<int32_t>(m_Transforms.size());
        ToStage(real);
        log(">> %g %g %g\nok\n", real);
        return S_OK;
    }
    if (!real) {
        ToVirtual(virtualPoints);
        log(">> %g %g %g\nok\n", virtualPoints);
        return S_OK;
    }
    auto transform = std::make_unique<CVQTransform>(real, virtualPoints, count, mode,
                                                    m_AdjustRules.cylinderLine);
    if (transform->State() <= 0) {
        if (id) *id = -1;
        log("del ok\n");
        return E_FAIL;
    }
    transform->SetIdentifier(m_nNextTransform++);
    if (id) *id = transform->Identifier();
    m_Transforms.push_back(std::move(transform));
    log("add ok\n");
    return S_OK;
}
