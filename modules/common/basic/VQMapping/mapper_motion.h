#pragma once
// Cursor motion across a map, a part of the mapping module's object: a map
// cursor's band, the probe or the map plane bounces between the limits of its
// axis, crossing the range in "MoveSpeed" s (mapper_motion.cpp).

#include <cstdint>
#include <random>

#include "modules/common/basic/VQMapping/mapper_part.h"

// The motion of a map cursor, the probe or the map plane.
class CVQMotionState {
public:
    double Random();
    int32_t m_nDirX = 1, m_nDirY = 1;
    double m_dShareX = 0.5;
    uint32_t m_nLastTick = 0;  // 0: no step made yet
    std::mt19937 m_Random{0x6b657374};
};

class CVQMapMotion : public CVQMapperPart {
public:
    explicit CVQMapMotion(CVQMapper& mapper) : CVQMapperPart(mapper) {}

    // One step of the cursor motion; the map panel builder calls it per pass.
    void MoveItem(CVQStatus* ctx);
    bool MoveAlongAxis(CVQMotionState& state, const CVQVar& data, int32_t axis, int32_t& direction,
                       const CVQVar& low, const CVQVar& high, uint32_t now, uint32_t last,
                       double* factor, CVQStatus* ctx);

private:
    CVQMotionState m_Motion;
};
