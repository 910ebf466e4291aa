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
    for (int32_t r = 1; r < n - 1; ++r)
        if (const float* row = rows[static_cast<size_t>(r)])
            for (int32_t j = 1; j < n - 1; ++j) at(mask, r, j) = row[x0 + j] > threshold ? 1 : 0;
    int32_t a = 1, b = n - 1;
    const int32_t h = (n - 1) / 2;
    while (h > 1 && a < h) {
        int32_t set = 0;
        for (int32_t r = a; r < b; ++r)
            for (int32_t j = a; j < b; ++j) set += at(mask, r, j);
        if (set < 100) break;
        for (int32_t r = a; r < b; ++r)
            for (int32_t j = a; j < b; ++j) {
                bool all = true;
                for (int32_t dr = -1; dr <= 1 && all; ++dr)
                    for (int32_t dj = -1; dj <= 1 && all; ++dj) all = at(mask, r + dr, j + dj) != 0;
                at(scratch, r, j) = all ? 1 : 0;
            }
        for (int32_t r = a; r < b; ++r)
            std::copy_n(&at(scratch, r, 0), n, &at(mask, r, 0));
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
