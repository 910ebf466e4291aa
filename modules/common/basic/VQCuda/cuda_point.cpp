// VQCudaPoint: the sums of one Gauss-Newton step (chi-square, gradient,
// Gauss-Newton matrix) of a fit of peak and baseline terms, evaluated by the
// kernel Cell over all points of a spectrum. Every buffer that outlives a
// call is the caller's record's.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/math/gpu_call_record.h"
#include "cuda_device.h"
#include "platform/os/win_constants.h"

namespace {

// Copies the error text into the caller's buffer, cut to its size - 1.
int32_t Fail(VQGpuCall* call, const std::string& text) {
    if (!text.empty() && call->pError && call->nErrorSize > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(call->nErrorSize - 1));
        std::memcpy(call->pError, text.data(), n);
        call->pError[n] = 0;
        call->pError[call->nErrorSize - 1] = 0;
    }
    return E_FAIL;
}

}  // namespace

int32_t CudaPoint(VQGpuCall* call, ICudaDevice& device) {
    if (!call) return E_FAIL;
    if (call->nMode == -1) {
        device.Free(call->pDevice);
        delete[] call->pPartial;
        return S_OK;
    }
    const int32_t size = call->nPoints, n = call->nParams, fullVar = call->nPacked;
    if (size <= 0 || n < 0 || fullVar < 0 || !call->pX || !call->pY || !call->pPacked || !call->pResults)
        return Fail(call, "invalid arguments");
    const auto block = static_cast<int32_t>((static_cast<int64_t>(size) + 255) / 256);
    // The result has 1 + N + N(N+1)/2 elements, counted in 64 bits; the
    // kernel takes their number in 32 bits, so a fit past that is refused.
    const int64_t rows = 1 + static_cast<int64_t>(n) + static_cast<int64_t>(n) * (static_cast<int64_t>(n) + 1) / 2;
    if (rows > INT32_MAX) return Fail(call, "too many parameters for one evaluation");
    const float first = call->pX[0], last = call->pX[size - 1];
    const float minz = std::min(first, last);
    const float dz = first == last ? 0.0f : 1.0f / std::fabs(last - first);

    if (!call->pDevice) {
        const int64_t height = 2 + rows + (rows * block + size - 1 + fullVar) / size;
        void* area = nullptr;
        size_t pitch = 0;
        if (!device.MallocPitch(&area, &pitch, static_cast<size_t>(size) * 4, static_cast<size_t>(height)) ||
            !area)
            return Fail(call, device.TakeLastError());
        call->nStride = static_cast<int32_t>(pitch / 4);
        float* rowsArea = static_cast<float*>(area);
        device.CopyToDevice(rowsArea, call->pX, static_cast<size_t>(size) * 4);
        device.CopyToDevice(rowsArea + call->nStride, call->pY, static_cast<size_t>(size) * 4);
        call->pPartial = new (std::nothrow) float[static_cast<size_t>(rows) * block];
        if (!call->pPartial) {
            device.Free(area);
            return Fail(call, "out of memory for the partial sums");
        }
        call->pDevice = area;
    }
    float* base = static_cast<float*>(call->pDevice);
    const int64_t width = call->nStride;
    float* parameters = base + (2 + rows) * width;
    float* partial = parameters + fullVar;
    device.CopyToDevice(parameters, call->pPacked, static_cast<size_t>(fullVar) * 4);
    const int32_t resSize = (call->nMode & 1) ? static_cast<int32_t>(rows) : 1;

    const CellArguments arguments{base,  base + width, parameters, partial, base + 2 * width,
                                  size,  call->nItems, n,          call->nMode, resSize,
                                  static_cast<int32_t>(width), block, fullVar, minz, dz};
    // A launch that could not be configured is not made; the copy and the
    // sums still run, and the call fails at the end.
    const bool launched = device.Launch(block, arguments);
    device.CopyToHost(call->pPartial, partial, static_cast<size_t>(resSize) * block * 4);
    for (int32_t q = 0; q < resSize; ++q) {
        float sum = 0;
        for (int32_t b = 0; b < block; ++b) sum += call->pPartial[static_cast<int64_t>(q) * block + b];
        call->pResults[q] = sum;
    }
    std::string error = device.TakeLastError();
    // A device that refused the launch without a text of its own must not
    // make the sums of an earlier call look like this call's.
    if (error.empty() && !launched) error = "the kernel Cell could not be launched";
    return error.empty() ? S_OK : Fail(call, error);
}

// Asks hybrid-graphics machines to run this process's CUDA work on the
// discrete graphics processor (the driver's convention).
extern "C" {
__attribute__((visibility("default"))) int32_t NvOptimusEnablementCuda = 1;
}

extern "C" __attribute__((visibility("default"))) int32_t VQCudaPoint(VQGpuCall* call) {
    return CudaPoint(call, CudaRuntimeDevice());
}
