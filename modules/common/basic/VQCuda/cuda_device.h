#pragma once
// The device VQCudaPoint computes on: memory, copies, the launch of the
// kernel Cell and the last error, as the CUDA run time offers them. The run
// time is opened with dlopen (cuda_runtime_device.cpp); the processor device
// (processor_device.cpp) runs Cell block by block on this processor, for
// machines without a graphics processor and for the tests.

#include <cstddef>
#include <cstdint>
#include <string>

// The arguments of Cell, in its order.
struct CellArguments {
    const float* pX;
    const float* pY;
    const float* pVar;
    float* pRes;
    float* pTempOr;
    int32_t size, count, number, mode, resSize, width, block, fullVar;
    float minz, dz;
};

class ICudaDevice {
public:
    virtual ~ICudaDevice() = default;
    // A pitched area of height rows of widthBytes; false when none was given.
    virtual bool MallocPitch(void** area, size_t* pitchBytes, size_t widthBytes, size_t height) = 0;
    virtual void Free(void* area) = 0;
    virtual bool CopyToDevice(void* target, const void* source, size_t bytes) = 0;
    virtual bool CopyToHost(void* target, const void* source, size_t bytes) = 0;
    // Blocks of 256 threads; false when the launch could not be configured.
    virtual bool Launch(int32_t blocks, const CellArguments& arguments) = 0;
    // The last error's text, cleared by the call; empty when there was none.
    virtual std::string TakeLastError() = 0;
};

// The CUDA run time of this machine (opened once); its calls fail with a
// text when there is none.
ICudaDevice& CudaRuntimeDevice();

// VQCudaPoint on a given device.
struct VQGpuCall;
int32_t CudaPoint(VQGpuCall* call, ICudaDevice& device);
