#pragma once
// The command object of the mapping module: its state and the model
// operations that reach the tree.

#include <cstdint>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

class CVQMapper {
public:
    void Attach(IVQRoot* root, int32_t key) {
        m_pRoot = root;
        m_nKey = key;
        m_Engine.m_pRoot = root;
    }

    // Replaces every spectrum of a data by its reconstruction from its first
    // count principal components. 0 (also when stopped), E_FAIL otherwise.
    int32_t SmoothByPca(int32_t dataId, int32_t count, CVQStatus* ctx);
    // Loadings of the active spectral image as its models.
    int32_t RunPcaModel(double thresholdPercent, int32_t count, int32_t modelMode, bool replace,
                        CVQStatus* ctx);

    // The model panel's "Create": PCA or the multivariate routine by the
    // method of "ModelMode", with the engine marked busy. Returns 0.
    int32_t NewModel(int32_t, int32_t, CVQStatus* ctx);
    // Models by the multivariate routine (every method but PCA).
    int32_t BuildModels(double threshold, int32_t count, int32_t mode, bool replace,
                        CVQStatus* ctx);
    // The model list in force: the module's own, or "Depends"/<id>/"Model".
    CVQVar GetModelList(CVQStatus* ctx, int32_t dataId) const;
    // Turns a new data into the next model of the list and shows it.
    int32_t LinkModel(const CVQVar& image, const CVQVar& model, int32_t id, CVQStatus* ctx,
                      int32_t source);

    CVQVar Params(CVQStatus* ctx) const;
    CVQVar Locals(CVQStatus* ctx) const;

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    CVQModelEngine m_Engine;

private:
    int32_t LoadKeptModels(const CVQVar& image, const CVQVar& list, int32_t t, int32_t s,
                           float* rows, CVQStatus* ctx);
    int32_t WriteModel(const CVQVar& image, const float* row, int32_t s, int32_t reuseId,
                       bool markPca, CVQStatus* ctx);
};

CVQMapper& Mapper();
