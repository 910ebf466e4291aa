// The model operations of the mapper that read and write the tree.

#include "modules/common/basic/VQMapping/mapper.h"

int32_t CVQMapper::SmoothByPca(int32_t, int32_t, CVQStatus*) {
    return E_FAIL;
}

int32_t CVQMapper::RunPcaModel(double, int32_t, int32_t, bool, CVQStatus*) {
    return E_FAIL;
}
