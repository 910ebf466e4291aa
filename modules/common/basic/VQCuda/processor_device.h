#pragma once
// A device in this processor's memory that runs the kernel Cell block by
// block, each block's 256 threads one after another between its barriers.
// An optional memory limit makes allocations fail as a full device's do.

#include <cstddef>
#include <string>

#include "cuda_device.h"

class CProcessorDevice : public ICudaDevice {
public:
    explicit CProcessorDevice(size_t memoryLimit = SIZE_MAX) : m_nLimit(memoryLimit) {}
    bool MallocPitch(void** area, size_t* pitchBytes, size_t widthBytes, size_t height) override;
    void Free(void* area) override;
    bool CopyToDevice(void* target, const void* source, size_t bytes) override;
    bool CopyToHost(void* target, const void* source, size_t bytes) override;
    bool Launch(int32_t blocks, const CellArguments& arguments) override;
    std::string TakeLastError() override;

    int32_t m_nLastBlocks = 0;

private:
    size_t m_nLimit;
    std::string m_Error;
};
