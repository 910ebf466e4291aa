#pragma once
// The video areas zoomed to the spatial extent of the map, a part of the
// mapping module's object (mapper_video.cpp).

#include <cstdint>

#include "modules/common/basic/VQMapping/mapper_part.h"

class CVQMapVideo : public CVQMapperPart {
public:
    explicit CVQMapVideo(CVQMapper& mapper) : CVQMapperPart(mapper) {}

    // The video area zoomed to the map's X and Y extent while "ZoomG" asks for it.
    int32_t ZoomVideoToMap(const CVQVar& map, int32_t displayMode, const char* areaName,
                           int32_t mapId, CVQStatus* ctx);
    int32_t UpdateMapVideo(const CVQVar& image, int32_t id, CVQStatus* ctx);
    // A new session: nothing zoomed yet.
    void Reset() { m_nZoomStamps = m_nMapVideoStamps = 0; }

private:
    int32_t m_nZoomStamps = 0, m_nMapVideoStamps = 0;
};
