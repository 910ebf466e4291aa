#pragma once
// Reading change stamps and comparing node addresses, for code that keeps
// what it read while the nodes it came from stay unchanged.

#include <cstdint>

#include "sdk/vq_tree.h"

// A node's change stamp as it is (no new one drawn); 0 for a node that does not exist.
inline int32_t StampAsItIs(const CVQVar& node) {
    int32_t mode = 2;
    return node.Call(0, nullptr, 0, VQT_GET_STAMP, &mode);
}

// Whether two variables address the same node of the same tree.
inline bool SameNode(const CVQVar& a, const CVQVar& b) {
    if (a.m_pTree != b.m_pTree || a.m_nCount != b.m_nCount) return false;
    for (int32_t i = 0; i < a.m_nCount && i < VQ_MAX_PATH; ++i)
        if (a.m_aKeys[i] != b.m_aKeys[i]) return false;
    return true;
}
