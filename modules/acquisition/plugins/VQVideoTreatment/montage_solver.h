#pragma once
// The montage placement solver: a common stretch of all frames from the
// measured couples, each frame moved by the weighted mean of its couples'
// corrections, and four edge gains per frame from the intensity ratios.

#include <cstdint>
#include <optional>
#include <vector>

namespace montage {

// One measured pair of overlapping frames.
struct Couple {
    float shiftX = 0, shiftY = 0;  // correction, axis units
    float ratioX = 0, ratioY = 0;  // intensity ratio second / first; 0 when not measured
    float weight = 0;              // not above 0 (or no number): ignored
    int32_t flags = 0;             // bits 0/1: high x/y edge of the first; bits 2/3: of the second
    int32_t first = 0, second = 0;
};
static_assert(sizeof(Couple) == 32, "a couple is eight 4-byte fields");

// The correction of one frame position during a run.
struct FramePlacement {
    float startX = 0, startY = 0, endX = 0, endY = 0;
    float gainLowX = 0, gainLowY = 0, gainHighX = 0, gainHighY = 0;
};
static_assert(sizeof(FramePlacement) == 32, "a placement is eight floats");

inline constexpr int32_t MATCH_EDGE_GAINS = 0x2;
inline constexpr int32_t MATCH_ABSOLUTE_RANGE = 0x100;

// The stretch along axis a (0 x, 1 y); none without a usable couple.
std::optional<float> EstimateScaleCorrection(const std::vector<Couple>& couples, int32_t axis);
// The first form (incremental pass) or, with finalForm, the second form
// (final registration) over every position.
void ApplyCouples(std::vector<FramePlacement>& placements, const std::vector<Couple>& couples, int32_t matchFlags,
                  float scale, bool finalForm);
// Gains from four ratio sums and weight sums (sides 0 low x, 1 low y, 2 high x, 3 high y).
void BalanceGains(const float ratios[4], const float weights[4], float gains[4]);

}  // namespace montage
