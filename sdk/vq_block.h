#pragma once
// A node's block access, given back at the end of its scope unless it is
// handed on (to a matrix access, which then gives it back).

#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/vq_tree.h"

class CVQBlock {
public:
    // code is the access (VQT_GET_BLOCK, VQT_EDIT_BLOCK, VQT_NEW_BLOCK ...);
    // kind the element kind asked for (0: as stored), count the elements a
    // new block gets.
    CVQBlock(const CVQVar& node, int32_t code, int32_t kind = 0, int32_t count = 0)
        : m_Node(node), m_nCode(code) {
        int32_t kindWord = kind;
        m_nCount = m_Node.Call(kind, &m_pBlock, count, code, &kindWord);
        m_nKind = kindWord & VQ_KIND_MASK;
        if (!m_pBlock) m_nCount = 0;
    }
    ~CVQBlock() {
        if (m_pBlock) m_Node.Release(m_pBlock, m_nCode);
    }
    CVQBlock(const CVQBlock&) = delete;
    CVQBlock& operator=(const CVQBlock&) = delete;

    int32_t Count() const { return m_nCount; }
    int32_t Kind() const { return m_nKind; }
    int32_t Code() const { return m_nCode; }
    // A block that holds elements.
    bool IsUsable() const { return m_pBlock && m_nCount > 0; }
    bool IsFloats() const { return m_pBlock && m_nKind == VQ_FLOAT; }
    float* Floats() const { return static_cast<float*>(m_pBlock); }
    int32_t* Ints() const { return static_cast<int32_t*>(m_pBlock); }
    void* Data() const { return m_pBlock; }
    // Hands the block over: no release at the end.
    void* Detach() { return std::exchange(m_pBlock, nullptr); }

private:
    CVQVar m_Node;
    int32_t m_nCode;
    void* m_pBlock = nullptr;
    int32_t m_nCount = 0;
    int32_t m_nKind = 0;
};

// A node's float block as a vector: empty when the node holds no float block
// (no block, an empty one, or a block of another kind, which is never read as
// floats). isFloat tells whether the node held a float block.
inline std::vector<float> FloatsOf(const CVQVar& node, bool* isFloat = nullptr) {
    const CVQBlock block(node, VQT_GET_BLOCK, VQ_FLOAT);
    if (isFloat) *isFloat = block.IsFloats();
    if (!block.IsFloats()) return {};
    return std::vector<float>(block.Floats(), block.Floats() + block.Count());
}
