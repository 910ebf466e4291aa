#pragma once
// The row map of a data's intensities, shared by the XML writer and reader:
// "Mask" and "Real" bit sets and the "LookUp" table of axis 0, and the
// "Temp"/"MaxRow" limit.

#include <cstdint>
#include <vector>

#include "sdk/vq_tree.h"

class CVQRowMap {
public:
    // Reads the tables of the data; stored = rows held in the values block.
    CVQRowMap(const CVQVar& data, int32_t stored);
    // Rows the data has (MaxRow and LookUp applied).
    int32_t Rows() const { return m_nRows; }
    // The stored row of row i: -1 when missing (reads as zeros), -2 past the
    // stored rows (the rows end).
    int32_t StoredRow(int32_t row) const;

private:
    static std::vector<uint8_t> Bytes(const CVQVar& node);
    std::vector<uint8_t> m_Mask, m_Real;
    std::vector<int32_t> m_LookUp;
    std::vector<int32_t> m_RealBefore;  // set bits of "Real" before each row
    bool m_bMask = false, m_bReal = false, m_bLookUp = false;
    int32_t m_nStored = 0;
    int32_t m_nRows = 0;
};
