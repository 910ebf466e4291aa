#pragma once
// PLS prediction, a part of the mapping module's object: concentration
// images of a map, the concentrations of the probe or of a single spectrum,
// and the calibration profiles of the model (mapper_pls.cpp). It remembers
// which model, map and probe it last showed.

#include <cstdint>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_part.h"

class CVQModelEngine;

class CVQMapPls : public CVQMapperPart {
public:
    CVQMapPls(CVQMapper& mapper, CVQModelEngine& engine)
        : CVQMapperPart(mapper), m_Engine(engine) {}

    // PLS prediction of map q and probe r, recomputed when its inputs changed.
    int32_t UpdatePls(int32_t q, int32_t r, int32_t previous, CVQStatus* ctx);
    CVQVar GetPlsModel(int32_t mapId, int32_t* modelId, CVQStatus* ctx) const;
    int32_t UpdatePlsScores(int32_t a, int32_t b, int32_t* count, int32_t* changes,
                            CVQStatus* ctx);
    // 0, 1 when the calibration is singular (nothing predicted), E_FAIL.
    // predictions: count blocks of one value per kept spectrum, then the error.
    int32_t PredictPls(const CVQVar& map, const CVQVar& model, int32_t count, int32_t latent,
                       std::vector<float>& predictions, std::vector<uint8_t>& kept, int32_t mode,
                       double thresholdPercent, int32_t baseTerms, CVQStatus* ctx);
    int32_t UpdatePlsProbe(int32_t p, int32_t b, int32_t changes, int32_t count, CVQStatus* ctx);
    // A new session: nothing shown yet.
    void Reset() { m_Pls = CVQPlsShown{}; }

private:
    CVQModelEngine& m_Engine;
    struct CVQPlsShown {
        int32_t probe = 0, model = -1, map = 0, hidden = 0, singleMap = 0;
    } m_Pls;
};
