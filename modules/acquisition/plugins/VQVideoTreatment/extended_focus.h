#pragma once
// Pieces of the extended-focus scan that stand on their own: the number of
// frames of a scan, the YUY2 form in which colour frames are stacked, the
// merge of a few colour frames by local contrast, and the deviation and tilt
// of a topography.

#include <cstdint>
#include <string>
#include <vector>

namespace extended_focus {

// Frames of a scan over range um in steps of step um (5 .. 127); step is
// adjusted as the scan does it.
int32_t FrameCount(double range, double& step);

// The early stop of a scan: the focus peaked above ratio x the base (nine
// tenths of the first frame's focus) and has fallen back below the base, or
// is levelling off under 1.25 x base.
bool PassedFocus(int32_t peak, int32_t base, int32_t focus, int32_t previous, int32_t ratio);

// Row length in bytes of a YUY2 frame of width w.
inline int32_t Yuy2RowLength(int32_t w) { return ((w + 1) / 2) * 4; }
// One colour frame (3 or 4 bytes per pixel, blue first) into YUY2 rows.
void ConvertFrameToYuy2(uint8_t* destination, const uint8_t* source, int32_t w, int32_t h, int32_t bpp);

// The focus-stack merge: every inner pixel from the image sharpest there
// (5 x 5 green variance above threshold, else image k0). False, with nothing
// written, for more than 5 images (the column rings hold five) or a default
// image k0 outside the stack.
bool MergeFocusStack(uint8_t* destination, const uint8_t* stack, int32_t w, int32_t h, int32_t bpp,
                     int32_t count, int64_t threshold, int32_t k0);

// The least-squares plane of an nx x ny height grid: residual deviation d,
// largest deviation m and the slopes a (per point along x) and b (per line).
struct PlaneFit {
    double d = 0, m = 0, a = 0, b = 0;
    bool ok = false;
};
PlaneFit FitPlane(const std::vector<float>& z, int32_t nx, int32_t ny);
// "d %.1f m %i a %i %i" with the tilts in degrees from the slopes per axis unit.
std::string DeviationText(const PlaneFit& fit, const std::vector<float>& x, const std::vector<float>& y);

}  // namespace extended_focus
