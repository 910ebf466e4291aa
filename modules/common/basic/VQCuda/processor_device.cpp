/*
 * Imitates a graphics device in ordinary memory: areas come from the C heap, both copy directions
 * are plain memcpy, and a launch runs the blocks in ascending order before it returns. Only
 * allocation can fail here, and its text waits in m_Error until TakeLastError hands it out.
 */
#include "processor_device.h"

#include <cstdlib>
#include <cstring>

#include "cell.h"

namespace {
constexpr size_t kPitchAlignment = 512;  // as a device pads its rows
}

bool CProcessorDevice::MallocPitch(void** area, size_t* pitchBytes, size_t widthBytes, size_t height) {
    // Rounds up to whole alignment units: 300 floats are 1200 bytes and give a pitch of 1536.
    const size_t pitch = (widthBytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    // Dividing the limit keeps pitch * height from overflowing before it is checked.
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
    // The kernel's own block program, block after block.
    for (int32_t b = 0; b < blocks; ++b) CellBlock(a, temp, b, CellProcessorThreads{});
    return true;
}

std::string CProcessorDevice::TakeLastError() {
    std::string error;
    error.swap(m_Error);
    return error;
}
