// The kernel Cell on the graphics processor: one block of 256 threads per
// 256 points, the parameter block staged in the block's shared array, each
// result element reduced to one partial sum per block. The block's program
// is cell.h's, which the processor device runs too; here its phases are the
// block's threads, each phase ended by the block's barrier.

#include <cuda_runtime.h>

#include "cell.h"

namespace {

struct CellDeviceThreads {
    template <class Phase>
    __device__ void operator()(const Phase& phase) const {
        phase(static_cast<int32_t>(threadIdx.x));
        __syncthreads();
    }
};

}  // namespace

__global__ void Cell(const float* pX, const float* pY, const float* pVar, float* pRes, float* pTempOr,
                     int32_t Size, int32_t Count, int32_t Number, int32_t Mode, int32_t ResSize,
                     int32_t Width, int32_t Block, int32_t FullVar, float Minz, float Dz) {
    __shared__ float Temp[kCellShared];
    const CellArguments a{pX,     pY,      pVar,  pRes,  pTempOr, Size,    Count, Number,
                          Mode,   ResSize, Width, Block, FullVar, Minz,    Dz};
    CellBlock(a, Temp, static_cast<int32_t>(blockIdx.x), CellDeviceThreads{});
}

// Blocks of 256 threads, no dynamic shared memory, the default stream. A
// launch that cannot be configured is not made; its error is the run time's
// last error, which the caller fetches at the end of its call.
extern "C" bool VQCudaLaunchCell(int32_t blocks, const CellArguments* a) {
    Cell<<<dim3(static_cast<unsigned>(blocks), 1, 1), dim3(kCellThreads, 1, 1), 0, 0>>>(
        a->pX, a->pY, a->pVar, a->pRes, a->pTempOr, a->size, a->count, a->number, a->mode, a->resSize,
        a->width, a->block, a->fullVar, a->minz, a->dz);
    return cudaPeekAtLastError() == cudaSuccess;
}
