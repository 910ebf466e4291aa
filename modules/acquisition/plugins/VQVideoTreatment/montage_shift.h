#pragma once
// The overlap shift search of a montage couple: every integer shift within
// the margins tried by normalised (not centred) cross-correlation of the two
// strips, optionally on 2 x 2 binned strips, scored by the correlation and
// the overlap's contrast.

#include <atomic>
#include <cstdint>

namespace montage {

// buffer: stripHeight rows of pairCount segments of 2 x stripWidth floats
// (first strip, then second). Rewritten in place when binned. Returns the
// score (> 0), 0 without a positive correlation, -1 when stopped.
float FindOverlapShift(int32_t reduction, float* buffer, int32_t stripWidth, int32_t stripHeight, int32_t pairCount,
                       int32_t marginX, int32_t marginY, int32_t found[2], float* gainOut,
                       const std::atomic<uint32_t>* stopWord = nullptr, uint32_t stopMask = 0);
// The same on one pair of 3- or 4-byte colour strips (rows of 2 x stripWidth pixels).
float FindOverlapShiftRgb(int32_t reduction, uint8_t* buffer, int32_t stripWidth, int32_t stripHeight,
                          int32_t bytesPerPixel, int32_t marginX, int32_t marginY, int32_t found[2], float* gainOut,
                          const std::atomic<uint32_t>* stopWord = nullptr, uint32_t stopMask = 0);

}  // namespace montage
