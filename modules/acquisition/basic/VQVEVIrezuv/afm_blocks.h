#pragma once
// Float blocks of the data tree as the AFM link reads and writes them.

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/vq_block.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"
#include "sdk/vq_tree.h"

namespace kestrola::afm {

// A data item's lines (the spectra of a map, the rows of an image) through
// the matrix line access of Matrix/Axis/0/Values with axis 0's "Mask", "Real"
// and "LookUp", held for reading (VQT_GET_BLOCK_PAGED) or writing
// (VQT_EDIT_BLOCK_PAGED): a paged map stays paged, only the lines used are
// brought in, and a written line goes back when the next one is taken or the
// object ends. P is the element count of Matrix/Axis/1/Values; R the lines
// the values hold, up to "Temp"/"MaxRow" + 1. Not open when the spectral axis
// is missing or empty or the values cannot be opened (written, they must be
// floats).
class DataLines {
public:
    DataLines(const CVQVar& data, bool write) : m_data(data) {
        m_points = static_cast<int32_t>(NumbersOf(data["Matrix"]["Axis"][1]["Values"]).size());
        if (m_points <= 0) return;
        const CVQVar axis0 = data["Matrix"]["Axis"][0];
        const CVQVar values = axis0["Values"];
        const int32_t kind = values.GetKind() & VQ_KIND_MASK;
        const bool readable = kind == VQ_FLOAT || kind == VQ_DOUBLE || kind == VQ_INT ||
                              kind == VQ_GRAY || kind == VQ_BYTES;
        if (write ? kind != VQ_FLOAT : !readable) return;
        const int32_t code = write ? VQT_EDIT_BLOCK_PAGED : VQT_GET_BLOCK_PAGED;
        void* block = nullptr;
        const int32_t total = values.Call(kind, &block, 0, code);
        if (!block) return;
        if (total <= 0) {
            values.Release(block, code, kind);
            return;
        }
        m_stored = total / m_points;
        m_rows = VQLinesUpToMaxRow(m_stored, data["Temp"]["MaxRow"]);
        const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
        int32_t points = m_points;
        m_access = std::make_unique<CVQMatrixAccess>(&values, static_cast<float*>(block), code,
                                                     kind, &points, &mask, &real, &lookUp);
    }
    bool IsOpen() const { return m_access != nullptr; }
    // The lines a "LookUp" table lists (fewer may be stored), still held to
    // "Temp"/"MaxRow"; without a table the stored ones.
    void CountLookUpLines() {
        if (!m_access) return;
        int32_t lines = m_stored;
        m_access->SetLineCount(nullptr, 1, 0, &lines);
        m_rows = VQLinesUpToMaxRow(lines, m_data["Temp"]["MaxRow"]);
    }
    int32_t Points() const { return m_points; }
    int32_t Rows() const { return m_rows; }
    // Line r of the R lines while the data still exists, or null.
    float* Line(int32_t r) {
        if (!m_access || r < 0 || r >= m_rows) return nullptr;
        int32_t total = m_rows;
        float* line = m_access->GetLine(r, nullptr, nullptr, m_points, &total, nullptr, nullptr);
        return line && m_data.Exists() ? line : nullptr;
    }

private:
    CVQVar m_data;
    std::unique_ptr<CVQMatrixAccess> m_access;
    int32_t m_points = 0;
    int32_t m_stored = 0;
    int32_t m_rows = 0;
};

// The values of a block of numbers as floats, each read as the kind it is.
inline std::vector<float> ReadFloats(const CVQVar& node) {
    return NumbersOf(node);
}

// A block of `count` values, or of zeros when `values` is null. A paged block
// is always zeros: the tree hands it out as a window of its first values
// only, so it is made afresh (zeroed) and never written through that window.
inline bool NewFloats(const CVQVar& node, int32_t count, const float* values, bool paged = false) {
    float* block = nullptr;
    if (count <= 0) return false;
    if (paged) {
        node.Remove(1);
        if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK_PAGED) != count || !block)
            return false;
        node.Release(block, VQT_NEW_BLOCK_PAGED);
        return true;
    }
    if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) != count || !block) return false;
    for (int32_t i = 0; i < count; ++i) block[i] = values ? values[i] : 0.0f;
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

}  // namespace kestrola::afm
