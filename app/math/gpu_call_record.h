#pragma once
// The call record of the GPU computation module's export VQCudaPoint, shared
// by the bridge and the module. Fields keep their documented order; the last
// five persist in the bridge between the calls of one fit.
//
// Contract: the caller owns the record and the host arrays it points to; the
// module owns the device area and the partial-sum buffer until a call with
// mode -1, which frees both. The module returns 0 on success; on failure it
// writes its run time's error text (cut to nErrorSize, terminated) and
// returns a negative status.

#include <cstdint>

struct VQGpuCall {
    const float* pX = nullptr;       // abscissas, nPoints
    const float* pY = nullptr;       // observed values, nPoints
    const float* pPacked = nullptr;  // packed parameter block, nPacked
    int32_t nPoints = 0;
    int32_t nPacked = 0;  // P
    int32_t nParams = 0;  // n, the GPU parameters
    int32_t nItems = 0;
    int32_t nMode = 0;          // 1 full, 0 chi-square only, -1 release
    float* pResults = nullptr;  // 1 + n + n(n+1)/2
    int32_t nStride = 0;        // device row stride in floats (module writes)
    void* pDevice = nullptr;    // device buffer (module writes)
    float* pPartial = nullptr;  // host partial sums (module writes)
    char* pError = nullptr;     // error text buffer
    int32_t nErrorSize = 0;
};

extern "C" {
using VQCudaPointFunction = int32_t (*)(VQGpuCall* call);
}
