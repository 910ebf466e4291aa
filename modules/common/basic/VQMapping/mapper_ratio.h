#pragma once
// The green/blue ratio map of a spectral image and the average intensity
// under the cursor of the active area, a part of the mapping module's object
// (mapper_ratio.cpp).

#include <cstdint>

#include "modules/common/basic/VQMapping/mapper_part.h"

class CVQMapRatio : public CVQMapperPart {
public:
    explicit CVQMapRatio(CVQMapper& mapper) : CVQMapperPart(mapper) {}

    // The green/blue ratio map of image id while mode bit 0x400 is set.
    int32_t UpdateRatioMap(const CVQVar& image, int32_t id, int32_t mode, CVQStatus* ctx);
    // "Info"/"Pane"/3: the average intensity under the active area's
    // rectangle or ellipse cursor, recomputed when the data or the cursor changed.
    int32_t UpdateAreaAverage(CVQStatus* ctx);

private:
    int32_t m_nAverageStamps = 0;  // data and cursor stamps of the last average
};
