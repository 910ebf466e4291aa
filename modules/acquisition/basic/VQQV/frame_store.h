#pragma once
// The frame store of a fast series: one block of `frames` slots of
// `frameBytes` each, kept between series and replaced only by a larger one.
// The kept frames beyond the caller's buffer are written into their slots;
// later requests take them in order from the hand-out index on, up to the
// frames the last series took (the slots beyond hold an earlier series).

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace vqqv {

class FrameStore {
public:
    // Room for `frames` slots of `frameBytes`; false when it cannot be had.
    bool Reserve(size_t frameBytes, size_t frames) {
        m_nFrameBytes = frameBytes;
        m_nTaken = 0;
        const size_t need = frameBytes * frames;
        if (m_Block.size() >= need) return true;
        std::vector<uint8_t>().swap(m_Block);
        try {
            m_Block.resize(need);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // A series begins: none of the slots holds one of its frames yet.
    void Begin() { m_nTaken = 0; }
    // Frame `index` of the series was taken (into the caller's buffer or its slot).
    void Taken(size_t index) { m_nTaken = index + 1; }
    uint8_t* Slot(size_t i) { return m_Block.data() + m_nFrameBytes * i; }
    size_t FrameBytes() const { return m_nFrameBytes; }
    // Hands frame `index` out when the store holds it; false otherwise.
    bool HandOut(size_t index, void* into) const {
        if (index == 0 || index >= m_nTaken || m_nFrameBytes == 0 ||
            m_nFrameBytes * (index + 1) > m_Block.size())
            return false;
        std::memcpy(into, m_Block.data() + m_nFrameBytes * index, m_nFrameBytes);
        return true;
    }

private:
    std::vector<uint8_t> m_Block;
    size_t m_nFrameBytes = 0;
    size_t m_nTaken = 0;  // frames of the last series, from frame 0
};

}  // namespace vqqv
