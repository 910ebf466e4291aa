#pragma once
// Tree access of the mapping module: float blocks held for a scope, and the
// spectra of a data read line by line as a CVQRowSource.

#include <cstdint>
#include <vector>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "sdk/vq_block.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_tree.h"

// A node's change stamp, read without drawing a new one.
inline int32_t StampOf(const CVQVar& node) {
    int32_t mode = 2;
    return node.Call(0, nullptr, 0, VQT_GET_STAMP, &mode);
}
// Gives the node a new change stamp.
inline int32_t RenewStamp(const CVQVar& node) {
    int32_t mode = 1;
    return node.Call(0, nullptr, 0, VQT_GET_STAMP, &mode);
}

// The registry other modules enter their map kinds into ("Common"/"Temp"/
// "MapTypes" of the configuration); an empty path without a configuration.
CVQVar MapTypes(CVQStatus* ctx);

// The data an area's entry names: its "ID", else the value it holds.
inline int32_t AreaEntryId(const CVQVar& entry) {
    return entry["ID"].Exists() ? entry["ID"].Get(0) : entry.Get(0);
}

// A values block opened under code for the line access, which then holds it:
// the block, its kind in *kind and its element count in *count; null, with
// nothing held, when the block is missing or holds no lines of values.
void* OpenLineBlock(const CVQVar& values, int32_t code, int32_t* kind, int32_t* count = nullptr);

// The visible spectra of "Datas"/<id> ("Mask" honoured), limited by "Temp"/"MaxRow".
// Values of floats or of grey bytes (read as floats through the line access)
// give rows; a block of any other kind gives none.
class CVQTreeRows : public CVQRowSource {
public:
    CVQTreeRows(const CVQVar& data, IVQRoot* root, CVQStatus* ctx);
    bool IsValid() const { return m_nPoints > 0 && m_nLines > 0; }
    int32_t Points() const override { return m_nPoints; }
    int32_t Rows() const override { return m_nVisible; }
    int32_t Lines() const { return m_nLines; }
    bool Scan(const Visit& visit) override;
    Parallel ScanParallel(const Visit& visit) override;
    bool Read(int32_t position, std::vector<float>& out) override;
    // True once a scan or read stopped at a line that could not be read.
    bool ReadFailed() const { return m_bReadFailed; }
    // Tells the user that the spectra could not be read; E_FAIL.
    int32_t ReportReadFailure(CVQStatus* ctx) const;

private:
    // Visits positions first .. end - 1; false when the spectra cannot be read.
    bool VisitRange(int32_t first, int32_t end, const Visit& visit);
    bool VisitLines(int32_t first, int32_t end, const Visit& visit);

    CVQVar m_Data;
    IVQRoot* m_pRoot;
    CVQStatus* m_pCtx;
    int32_t m_nPoints = 0;   // S
    int32_t m_nLines = 0;    // matrix lines, MaxRow applied
    int32_t m_nVisible = 0;  // lines the mask lets through
    bool m_bFloats = false;
    bool m_bReadFailed = false;
    int32_t m_nKind = 0;               // of the values block: floats or grey bytes
    std::vector<int32_t> m_Positions;  // matrix line of each position
};
