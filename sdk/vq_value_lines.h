#pragma once
// The value lines of a data item ("Matrix"/"Axis"/0/"Values", `points`
// values a line) one at a time through the line access: its axis-0 "Mask",
// "Real" and "LookUp" honoured (a "LookUp" gives the line count), up to
// "Temp"/"MaxRow". Opened with a block-access code: VQT_GET_BLOCK_PAGED to
// read without paging the block in, VQT_EDIT_BLOCK_PAGED to change stored
// lines, VQT_ACCESS_BLOCK_PAGED_W to fill a new block; a changed line is
// written back when the next is taken or the object goes.

#include <cstdint>
#include <memory>

#include "sdk/vq_matrix_access.h"
#include "sdk/vq_tree.h"

class CVQValueLines {
public:
    CVQValueLines(const CVQVar& data, int32_t points, int32_t code = VQT_GET_BLOCK_PAGED);
    ~CVQValueLines();
    CVQValueLines(const CVQValueLines&) = delete;
    CVQValueLines& operator=(const CVQValueLines&) = delete;

    // False when the data holds no lines of values: no block, or a block of
    // another kind than floats and pixels.
    bool IsOpen() const { return m_pAccess != nullptr; }
    // Elements in the block, and the lines to visit.
    int32_t Total() const { return m_nTotal; }
    int32_t Lines() const { return m_nLines; }
    // Line q as floats; null past the last line, when it cannot be read or
    // when the data item has gone.
    float* Line(int32_t q);

private:
    CVQVar m_Data, m_Values;
    int32_t m_nPoints = 0, m_nTotal = 0, m_nLines = 0;
    std::unique_ptr<CVQMatrixAccess> m_pAccess;
};
