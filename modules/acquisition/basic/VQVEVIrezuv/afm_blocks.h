#pragma once
// Float blocks of the data tree as the AFM link reads and writes them.

#include <cstdint>
#include <vector>

#include "sdk/vq_tree.h"

namespace kestrola::afm {

// A float block held for reading or writing until the object ends; the
// release renews the data's change stamp after a write.
class FloatBlock {
public:
    FloatBlock(const CVQVar& node, int32_t code) : m_node(node), m_code(code) {
        const int32_t n = node.Call(VQ_FLOAT, &m_block, 0, code);
        m_count = m_block && n > 0 ? n : 0;
    }
    ~FloatBlock() {
        if (m_block) m_node.Release(m_block, m_code);
    }
    FloatBlock(const FloatBlock&) = delete;
    FloatBlock& operator=(const FloatBlock&) = delete;
    float* data() const { return m_block; }
    int32_t size() const { return m_count; }

private:
    CVQVar m_node;
    int32_t m_code;
    float* m_block = nullptr;
    int32_t m_count = 0;
};

inline std::vector<float> ReadFloats(const CVQVar& node) {
    FloatBlock block(node, VQT_GET_BLOCK);
    return block.data() ? std::vector<float>(block.data(), block.data() + block.size())
                        : std::vector<float>();
}

// A block of `count` values, or of zeros when `values` is null. A paged block
// is always zeros: the tree hands it out as a window of its first values
// only, so it is made afresh (zeroed) and never written through that window.
inline bool NewFloats(const CVQVar& node, int32_t count, const float* values, bool paged = false) {
    float* block = nullptr;
    if (count <= 0) return false;
    if (paged) {
        node.Remove(1);
        if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK_PAGED) != count || !block)
            return false;
        node.Release(block, VQT_NEW_BLOCK_PAGED);
        return true;
    }
    if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) != count || !block) return false;
    for (int32_t i = 0; i < count; ++i) block[i] = values ? values[i] : 0.0f;
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

}  // namespace kestrola::afm
