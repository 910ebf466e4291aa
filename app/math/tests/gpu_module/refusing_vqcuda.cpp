// A GPU module that finds no device: it answers every computing call with an
// error text, as the real module does when its run time fails.
#include <cstdio>

#include "app/math/gpu_call_record.h"

extern "C" __attribute__((visibility("default"))) int32_t VQCudaPoint(VQGpuCall* call) {
    if (call->nMode == -1) return 0;
    if (call->pError && call->nErrorSize > 0)
        std::snprintf(call->pError, static_cast<size_t>(call->nErrorSize), "%s", "no CUDA device");
    return static_cast<int32_t>(0x80004005u);
}
