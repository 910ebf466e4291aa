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
    return block.data() ? std::vector<float>(block.data(), block.data() + block.size()) : std::vector<float>();
}

inline bool NewFloats(const CVQVar& node, int32_t count, const float* values, bool paged = false) {
    float* block = nullptr;
    const int32_t code = paged ? VQT_NEW_BLOCK_PAGED : VQT_NEW_BLOCK;
    if (count <= 0 || node.Call(VQ_FLOAT, &block, count, code) != count || !block) return false;
    for (int32_t i = 0; i < count; ++i) block[i] = values ? values[i] : 0.0f;
    node.Release(block, code);
    return true;
}

}  // namespace kestrola::afm
