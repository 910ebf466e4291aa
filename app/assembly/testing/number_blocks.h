#pragma once
// A node's block of whole numbers stored as floats, doubles or 32-bit
// integers: the kinds an axis may hold.

#include <gtest/gtest.h>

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

}  // namespace kestrola::testing
