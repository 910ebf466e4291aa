#pragma once
// How the painter reads a data item: the positions of one data axis, and the
// lines of the value matrix one at a time through line access (the block is
// never paged in as a whole), with the "Mask", "Real" and "LookUp" tables
// honoured and "Temp"/"MaxRow" limiting a matrix that is still being filled.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/vq_matrix_access.h"
#include "sdk/vq_tree.h"

namespace vqpaint {

// The float values of "Matrix"/"Axis"/axis/"Values" of a data, read through
// the axis' "Mask", "Real" and "LookUp" tables when it has any.
class VQAxisValues {
public:
    VQAxisValues(const CVQVar& data, int32_t axis);

    // The block exists, holds floats and at least one value.
    bool IsFloat() const { return m_bFloat; }
    int32_t Kind() const { return m_nKind; }
    int32_t Count() const { return static_cast<int32_t>(m_Values.size()); }
    const float* Data() const { return m_Values.data(); }
    float operator[](int32_t i) const { return m_Values[static_cast<size_t>(i)]; }
    const std::vector<float>& Values() const { return m_Values; }

private:
    std::vector<float> m_Values;
    int32_t m_nKind = 0;
    bool m_bFloat = false;
};

// Line access to the value matrix "Matrix"/"Axis"/0/"Values" of a data, with
// lines of `points` values. The pointer a read hands out stays valid until
// the next read of this reader.
class VQMatrixLines {
public:
    // code: VQT_GET_BLOCK_PAGED (read without paging in) or VQT_GET_BLOCK.
    VQMatrixLines(const CVQVar& data, int32_t points, int32_t code);
    ~VQMatrixLines();
    VQMatrixLines(const VQMatrixLines&) = delete;
    VQMatrixLines& operator=(const VQMatrixLines&) = delete;

    bool IsOpen() const { return m_pAccess != nullptr; }
    int32_t Kind() const { return m_nKind; }
    // Values of the block; three per element for the RGB and 32-bit kinds,
    // whose colour channels count as planes of lines.
    int32_t Values() const { return m_nValues; }
    // Lines of the matrix, limited to "Temp"/"MaxRow" + 1 when that is neither 0 nor -1.
    int32_t Lines() const { return m_nLines; }
    // Line n by absolute index; an absent line reads as zeros (*absent set);
    // null when it does not exist.
    const float* Line(int32_t n, bool* absent = nullptr);
    // Lines present in the "Mask" among the first Lines() (all without one), at least 1.
    int32_t Present();
    // Absolute index of the k-th present line, -1 past the last.
    int32_t PresentLine(int32_t k);

private:
    void ListPresent();

    CVQVar m_Node;
    std::unique_ptr<CVQMatrixAccess> m_pAccess;
    int32_t m_nKind = 0;
    int32_t m_nPoints = 0;
    int32_t m_nValues = 0;
    int32_t m_nLines = 0;
    int32_t m_nTotal = 0;
    bool m_bListed = false;
    std::vector<int32_t> m_Present;
};

// A node's text as narrow text (a wide text converted to the Western code
// page); empty for a node that holds no text.
std::string NodeText(const CVQVar& node);

}  // namespace vqpaint
