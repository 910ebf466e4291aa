#pragma once
// A node's block access, given back at the end of its scope unless it is
// handed on (to a matrix access, which then gives it back).

#include <algorithm>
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

// Every element of a node's block of numbers as floats, each read as the kind
// the block holds: floats, doubles, 32-bit integers or bytes (an axis's
// coordinates may be stored as any of them). Empty when the node holds no
// block of numbers.
inline std::vector<float> NumbersOf(const CVQVar& node) {
    const CVQBlock block(node, VQT_GET_BLOCK);
    if (!block.IsUsable()) return {};
    const auto count = static_cast<size_t>(block.Count());
    std::vector<float> values(count);
    const auto convert = [&](const auto* elements) {
        std::transform(elements, elements + count, values.begin(),
                       [](auto v) { return static_cast<float>(v); });
    };
    switch (block.Kind()) {
        case VQ_FLOAT:
            convert(block.Floats());
            break;
        case VQ_DOUBLE:
            convert(static_cast<const double*>(block.Data()));
            break;
        case VQ_INT:
            convert(static_cast<const int32_t*>(block.Data()));
            break;
        case VQ_GRAY:
        case VQ_BYTES:
            convert(static_cast<const uint8_t*>(block.Data()));
            break;
        default:
            return {};
    }
    return values;
}
