#pragma once
// Peak-fit maps, a part of the mapping module's object: one map per fitted
// parameter of the peak table, and the peak and base tables of the map point
// under the probe (mapper_peaks.cpp). The parameter names it reads are the
// mapper's, which the peak-fit panel shows.

#include <cstdint>

#include "modules/common/basic/VQMapping/mapper_part.h"

class CVQMapPeaks : public CVQMapperPart {
public:
    explicit CVQMapPeaks(CVQMapper& mapper);

    // One map per parameter of the peak table marked for mapping.
    int32_t UpdatePeakMaps(const CVQVar& image, bool dataChanged, CVQStatus* ctx, int32_t);
    // The peak and base tables of map point index into the probe, or back
    // from the probe into the image with correct.
    void CopyPointTables(const CVQVar& image, const CVQVar& probe, bool correct, int32_t index);
    int32_t CopyPointTable(const char* tableName, const char* arrayName, const CVQVar& image,
                           const CVQVar& probe, int32_t index, bool correct);
    int32_t CountSpectra(const CVQVar& image) const;

private:
    char (&m_aPeakNames)[8][4];  // three characters each
};
