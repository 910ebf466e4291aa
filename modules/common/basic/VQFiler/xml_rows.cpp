#include "xml_rows.h"

#include <algorithm>

#include "sdk/vq_codes.h"
#include "sdk/vq_max_row.h"

namespace {
bool Bit(const std::vector<uint8_t>& bits, int32_t i) {
    const size_t byte = static_cast<size_t>(i) / 8;
    return byte < bits.size() && (bits[byte] >> (i % 8)) & 1;
}
}  // namespace

std::vector<uint8_t> CVQRowMap::Bytes(const CVQVar& node) {
    void* block = nullptr;
    const int32_t kind = node.GetKind() & VQ_KIND_MASK;
    const int32_t count = node.Call(kind, &block, 0, VQT_GET_BLOCK);
    std::vector<uint8_t> bytes;
    if (block && count > 0) {
        const int32_t width = kind == VQ_INT ? 4 : 1;
        const auto* data = static_cast<const uint8_t*>(block);
        bytes.assign(data, data + static_cast<size_t>(count) * width);
    }
    if (block) node.Release(block, VQT_GET_BLOCK);
    return bytes;
}

CVQRowMap::CVQRowMap(const CVQVar& data, int32_t stored) : m_nStored(stored) {
    const CVQVar axis = data["Matrix"]["Axis"][0];
    m_bMask = axis["Mask"].Exists() != 0;
    m_bReal = axis["Real"].Exists() != 0;
    // Only a table of 32-bit entries is a look-up table, as the line access
    // takes it; a table of another kind maps nothing.
    m_bLookUp = (axis["LookUp"].GetKind() & VQ_KIND_MASK) == VQ_INT;
    if (m_bMask) m_Mask = Bytes(axis["Mask"]);
    if (m_bReal) m_Real = Bytes(axis["Real"]);
    if (m_bLookUp) {
        const std::vector<uint8_t> raw = Bytes(axis["LookUp"]);
        m_LookUp.resize(raw.size() / 4);
        for (size_t i = 0; i < m_LookUp.size(); ++i)
            m_LookUp[i] =
                static_cast<int32_t>(raw[4 * i] | raw[4 * i + 1] << 8 | raw[4 * i + 2] << 16 |
                                     static_cast<uint32_t>(raw[4 * i + 3]) << 24);
    }
    if (m_bReal) {
        m_RealBefore.resize(m_Real.size() * 8 + 1, 0);
        for (size_t i = 0; i + 1 < m_RealBefore.size(); ++i)
            m_RealBefore[i + 1] = m_RealBefore[i] + (Bit(m_Real, static_cast<int32_t>(i)) ? 1 : 0);
    }
    m_nRows = stored;
    // Rows kept through "Real" reach past the stored count: up to the last
    // set bit, or rows held in the block would not be reached.
    if (m_bReal)
        for (int32_t i = static_cast<int32_t>(m_Real.size()) * 8 - 1; i >= 0; --i)
            if (Bit(m_Real, i)) {
                m_nRows = std::max(m_nRows, i + 1);
                break;
            }
    const int32_t maxRow = data["Temp"]["MaxRow"];
    if (maxRow > 0) m_nRows = VQLinesUpToMaxRow(m_nRows, maxRow);
    if (m_bLookUp) m_nRows = static_cast<int32_t>(m_LookUp.size());
}

int32_t CVQRowMap::StoredRow(int32_t row) const {
    if (m_bMask && !Bit(m_Mask, row)) return -1;
    int32_t stored = row;
    if (m_bLookUp) {
        const int32_t entry = row < static_cast<int32_t>(m_LookUp.size()) ? m_LookUp[row] : 0;
        if (entry <= 0) return -1;  // a missing row, as the line access reads it
        stored = entry - 1;
    } else if (m_bReal) {
        if (!Bit(m_Real, row)) return -1;
        stored = m_RealBefore[static_cast<size_t>(row)];
    }
    return stored >= 0 && stored < m_nStored ? stored : -2;
}
