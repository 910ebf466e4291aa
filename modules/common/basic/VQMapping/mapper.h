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

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    CVQModelEngine m_Engine;
};

CVQMapper& Mapper();
