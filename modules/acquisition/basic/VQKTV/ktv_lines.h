#pragma once
// The size of a data item's axis blocks; the value lines themselves are read
// and written through CVQValueLines.

#include "sdk/vq_tree.h"
#include "sdk/vq_value_lines.h"

// The element count of a block, 0 without one.
inline int32_t BlockSize(const CVQVar& block) {
    return block.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
}
