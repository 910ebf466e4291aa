#pragma once
// A node's block of whole numbers stored as floats, doubles or 32-bit
// integers: the kinds an axis may hold; and a node's block of floats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/data/tree_values.h"

namespace kestrola::testing {

inline void SetNumbers(const CVQVar& node, int32_t kind, const std::vector<int32_t>& values) {
    BlockAccess block(node, VQT_NEW_BLOCK, kind, static_cast<int32_t>(values.size()));
    ASSERT_EQ(block.kind(), kind);
    for (size_t k = 0; k < values.size(); ++k) {
        if (kind == VQ_FLOAT)
            block.floats()[k] = static_cast<float>(values[k]);
        else if (kind == VQ_DOUBLE)
            static_cast<double*>(block.data())[k] = values[k];
        else
            static_cast<int32_t*>(block.data())[k] = values[k];
    }
}

inline void SetFloats(const CVQVar& node, const std::vector<float>& values) {
    BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
    ASSERT_TRUE(block.isFloats());
    std::copy(values.begin(), values.end(), block.floats());
}

// The node's floats; none when it holds no block of floats.
inline std::vector<float> FloatsOf(const CVQVar& node) {
    BlockAccess block(node, VQT_GET_BLOCK);
    if (!block.isFloats()) return {};
    return {block.floats(), block.floats() + block.count()};
}

}  // namespace kestrola::testing
