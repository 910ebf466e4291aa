#include "laser_spot.h"

#include <algorithm>
#include <vector>

bool FindSpot(const std::function<const float*(int32_t)>& line, const float* xs, int32_t width,
              const float* ys, int32_t height, double fraction, VQSpotResult& result) {
    const int32_t n = (std::min(width, height) / 2) & ~3;
    if (n < 4) return false;
    const int32_t x0 = (width - n) / 2, y0 = (height - n) / 2;
    result.side = n, result.x0 = x0, result.y0 = y0;
    std::vector<const float*> rows(static_cast<size_t>(n));
    for (int32_t r = 0; r < n; ++r) rows[static_cast<size_t>(r)] = line(y0 + r);
    double peak = 0;
    for (int32_t r = 0; r < n; ++r)
        if (const float* row = rows[static_cast<size_t>(r)])
            for (int32_t j = 0; j < n; ++j) peak = std::max(peak, static_cast<double>(row[x0 + j]));
    const double threshold = fraction * peak;
    if (!(threshold > 1)) return false;
    std::vector<uint8_t> mask(static_cast<size_t>(n) * n, 0), scratch(static_cast<size_t>(n) * n, 0);
    auto at = [n](std::vector<uint8_t>& plane, int32_t r, int32_t j) -> uint8_t& {
        return plane[static_cast<size_t>(r) * n + j];
    };
    int32_t top = n, bottom = -1, left = n, right = -1;
    for (int32_t r = 1; r < n - 1; ++r)
        if (const float* row = rows[static_cast<size_t>(r)])
            for (int32_t j = 1; j < n - 1; ++j)
                if (row[x0 + j] > threshold) {
                    at(mask, r, j) = 1;
                    top = std::min(top, r), bottom = std::max(bottom, r);
                    left = std::min(left, j), right = std::max(right, j);
                }
    // Erosion works only where set cells are: outside their bounding box the
    // mask is clear and stays clear, and on the window's lines the scratch
    // plane equals the mask after every pass, so only the box is renewed.
    int32_t a = 1, b = n - 1;
    const int32_t h = (n - 1) / 2;
    std::vector<uint8_t> across(static_cast<size_t>(n) * n, 0);  // a cell and its left and right neighbours
    while (h > 1 && a < h) {
        const int32_t r0 = std::max(a, top), r1 = std::min(b - 1, bottom);
        const int32_t j0 = std::max(a, left), j1 = std::min(b - 1, right);
        int32_t set = 0;
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t j = j0; j <= j1; ++j) set += at(mask, r, j);
        if (set < 100) break;
        for (int32_t r = r0 - 1; r <= r1 + 1; ++r)
            for (int32_t j = j0; j <= j1; ++j)
                at(across, r, j) = at(mask, r, j - 1) & at(mask, r, j) & at(mask, r, j + 1);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t j = j0; j <= j1; ++j)
                at(scratch, r, j) = at(across, r - 1, j) & at(across, r, j) & at(across, r + 1, j);
        for (int32_t r = r0; r <= r1; ++r) std::copy_n(&at(scratch, r, j0), j1 - j0 + 1, &at(mask, r, j0));
        top = std::max(top, r0), bottom = std::min(bottom, r1), left = std::max(left, j0), right = std::min(right, j1);
        ++a;
        --b;
    }
    int32_t count = 0;
    float sx = 0, sy = 0;
    for (int32_t r = a; r < n - a; ++r)
        for (int32_t j = a; j < n - a; ++j)
            if (at(mask, r, j)) {
                ++count;
                sx += xs[x0 + j];
                sy += ys[y0 + r];
            }
    if (count == 0) return false;
    result.x = sx / count;
    result.y = sy / count;
    return true;
}
