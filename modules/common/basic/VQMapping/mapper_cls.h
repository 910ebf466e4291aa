#pragma once
// CLS fits, a part of the mapping module's object: the shares of the models
// in every spectrum of a target and in its probe, recomputed when out of
// date, the score images rewritten while a fit runs, and a pending sum or
// subtraction of the selected models (mapper_cls.cpp).

#include <atomic>
#include <cstdint>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_part.h"

struct CVQClsFit;

class CVQMapCls : public CVQMapperPart {
public:
    explicit CVQMapCls(CVQMapper& mapper);

    // The CLS results of a target and its probe, recomputed when out of date.
    int32_t UpdateModels(const CVQVar& target, const CVQVar& probe, CVQStatus* ctx);
    // Stored results are kept once: unless bit 0 of "Temp"/"ModelFlag" under
    // the target's stamp record is set, sets it and clears the size, geometry
    // and model-value indicators ("Temp" is not saved, so the first update
    // after loading keeps the stored score images).
    void KeepStoredModelResults(const CVQVar& stamps, bool* size, bool* geometry, bool* values,
                                CVQStatus* ctx);
    void FitModelRow(const float* spectrum, int32_t row, const CVQClsFit& fit,
                     CVQStatus* ctx = nullptr);
    // The score images of a fit in progress, rewritten at most once a second.
    void FlushScores(const CVQClsFit& fit, CVQStatus* ctx);
    std::atomic<int64_t> m_nFlushDeadline{0};  // steady milliseconds
    std::atomic<int32_t> m_nFlushCount{0};

private:
    int32_t FitImage(const CVQVar& target, CVQClsFit& fit, bool rebuildOnly, CVQStatus* ctx);
    int32_t FitProbe(const CVQVar& probe, const CVQClsFit& fit, const std::vector<float>& norms,
                     int32_t options, CVQStatus* ctx);
    void SumModelsIntoRow(const CVQClsFit& fit, int32_t row, const float* coefficients);

    // The mapper's pending sum or subtraction, which the model commands ask for.
    int32_t& m_nPendingSum;
    int32_t m_aLastProbe[2] = {0, 0};
    // Shared by both context kinds: the program's stamp renewal count and the
    // target of the last update.
    int32_t m_nLastRenewals = 0;
    int32_t m_nLastTarget = 0;
};
