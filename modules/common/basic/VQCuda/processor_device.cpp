#include "processor_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cell.h"

namespace {
constexpr size_t kPitchAlignment = 512;  // as a device pads its rows
}

bool CProcessorDevice::MallocPitch(void** area, size_t* pitchBytes, size_t widthBytes, size_t height) {
    const size_t pitch = (widthBytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    if (height && pitch > m_nLimit / height) {
        m_Error = "out of memory";
        *area = nullptr;
        return false;
    }
    *area = std::calloc(pitch * height, 1);
    if (!*area) {
        m_Error = "out of memory";
        return false;
    }
    *pitchBytes = pitch;
    return true;
}

void CProcessorDevice::Free(void* area) {
    std::free(area);
}

bool CProcessorDevice::CopyToDevice(void* target, const void* source, size_t bytes) {
    std::memcpy(target, source, bytes);
    return true;
}

bool CProcessorDevice::CopyToHost(void* target, const void* source, size_t bytes) {
    std::memcpy(target, source, bytes);
    return true;
}

bool CProcessorDevice::Launch(int32_t blocks, const CellArguments& a) {
    m_nLastBlocks = blocks;
    float temp[kCellShared];
    for (int32_t b = 0; b < blocks; ++b) {
        // Staging, then each thread's point, then the tree reduction of each
        // result element, as the block's threads do between barriers.
        const int32_t staged = std::min(a.fullVar, kCellShared);
        std::copy(a.pVar, a.pVar + staged, temp);
        for (int32_t t = 0; t < kCellThreads; ++t) {
            const int32_t i = kCellThreads * b + t;
            if (i < a.size) CellPoint(a, temp, i);
        }
        float sums[kCellThreads];
        for (int32_t q = 0; q < a.resSize; ++q) {
            for (int32_t t = 0; t < kCellThreads; ++t) {
                const int32_t i = kCellThreads * b + t;
                sums[t] = i < a.size ? a.pTempOr[static_cast<int64_t>(q) * a.width + i] : 0.0f;
            }
            for (int32_t stride = kCellThreads / 2; stride >= 1; stride /= 2)
                for (int32_t t = 0; t < stride; ++t) sums[t] += sums[t + stride];
            a.pRes[q * a.block + b] = sums[0];
        }
    }
    return true;
}

std::string CProcessorDevice::TakeLastError() {
    std::string error;
    error.swap(m_Error);
    return error;
}
