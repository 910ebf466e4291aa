#pragma once
// The montage state of the module: one montage per colour key (16 at most),
// the couples measured so far, the live frames already taken and the
// distinct frame positions by their first x and y axis values.

#include <cstdint>
#include <vector>

#include "montage_solver.h"

struct MontageState {
    int32_t ids[16] = {};
    int32_t reduction = 1;
    int32_t keys[16] = {};
    int32_t count = 0;
    std::vector<montage::Couple> couples;
    std::vector<int32_t> seenFrames;  // pairs (data ID, "Frame")
    std::vector<float> positions;     // pairs (x0, y0)
};

namespace montage {
// The integer reduction of a grid of `size` pixels to stay within `limit`.
int32_t ReductionFor(int32_t size, int32_t limit);
}  // namespace montage
