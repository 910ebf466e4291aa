#pragma once
// The lines of a data item's values block, one at a time through the matrix
// access (its "Mask", "Real" and "LookUp" tables honoured); the lines are
// written back when the access ends.

#include <memory>

#include "sdk/vq_matrix_access.h"
#include "sdk/vq_tree.h"

// The element count of a block, 0 without one.
inline int32_t BlockSize(const CVQVar& block) {
    return block.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
}

class CVQKtvLines {
public:
    // code: VQT_EDIT_BLOCK_PAGED to change stored lines, VQT_ACCESS_BLOCK_PAGED_W
    // to fill a new block without paging it in.
    CVQKtvLines(const CVQVar& data, int32_t linePoints, int32_t code);
    bool IsOpen() const { return m_pAccess != nullptr; }
    int32_t Total() const { return m_nTotal; }
    // Lines: total / line length, lowered to "Temp"/"MaxRow" + 1 when that is
    // set (neither 0 nor -1) and reached; with a "LookUp" table its count.
    int32_t Lines() const { return m_nLines; }
    float* Line(int32_t q);

private:
    CVQVar m_Data, m_Values;
    int32_t m_nPoints = 0, m_nTotal = 0, m_nLines = 0;
    std::unique_ptr<CVQMatrixAccess> m_pAccess;
};
