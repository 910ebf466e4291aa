#pragma once
// The laser spot on a video image: a square of side n in the middle of the
// image (n = min(W, H) / 2, a multiple of 4), thresholded at a fraction of
// its peak, eroded while the blob covers at least 100 cells of the window,
// and the centroid of what is left in axis units.

#include <cstdint>
#include <functional>

struct VQSpotResult {
    double x = 0, y = 0;
    int32_t side = 0, x0 = 0, y0 = 0;  // the search square
};

// line(r) gives image line r (0 .. H-1) of W floats, or null when absent;
// the line is read before the next is asked for (each pass asks again).
// xs and ys are the axis values. False when no spot is found.
bool FindSpot(const std::function<const float*(int32_t)>& line, const float* xs, int32_t width,
              const float* ys, int32_t height, double fraction, VQSpotResult& result);
