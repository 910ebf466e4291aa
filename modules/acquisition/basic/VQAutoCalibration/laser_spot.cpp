#include "laser_spot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The largest of 0 and the values (NaN left out), four at a time where the
// processor has SSE2.
float PeakOf(const float* v, int32_t n, float peak) {
    int32_t j = 0;
#ifdef __SSE2__
    __m128 m = _mm_set1_ps(peak);
    for (; j + 4 <= n; j += 4) m = _mm_max_ps(_mm_loadu_ps(v + j), m);  // a NaN keeps m
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, m);
    for (const float lane : lanes) peak = std::max(peak, lane);
#endif
    for (; j < n; ++j) peak = std::max(peak, v[j]);
    return peak;
}

// mask[j] = v[j] > threshold for j in [from, to); true when any is set.
bool Threshold(const float* v, int32_t from, int32_t to, float threshold, uint8_t* mask) {
    int32_t j = from;
    uint32_t any = 0;
#ifdef __SSE2__
    const __m128 t = _mm_set1_ps(threshold);
    for (; j + 4 <= to; j += 4) {
        const int bits = _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(v + j), t));
        any |= static_cast<uint32_t>(bits);
        mask[j] = bits & 1, mask[j + 1] = (bits >> 1) & 1, mask[j + 2] = (bits >> 2) & 1, mask[j + 3] = (bits >> 3) & 1;
    }
#endif
    for (; j < to; ++j) {
        mask[j] = v[j] > threshold;
        any |= mask[j];
    }
    return any != 0;
}

uint64_t Word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
void PutWord(uint8_t* p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

// out[j] = a[j] & b[j] & c[j] for j in [from, to], eight cells at a time.
void And3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, int32_t from, int32_t to) {
    int32_t j = from;
    for (; j + 8 <= to + 1; j += 8) PutWord(out + j, Word(a + j) & Word(b + j) & Word(c + j));
    for (; j <= to; ++j) out[j] = a[j] & b[j] & c[j];
}

int32_t CountSet(const uint8_t* m, int32_t from, int32_t to) {
    int32_t j = from, count = 0;
    for (; j + 8 <= to + 1; j += 8) count += __builtin_popcountll(Word(m + j));  // cells are 0 or 1
    for (; j <= to; ++j) count += m[j];
    return count;
}

}  // namespace

bool FindSpot(const std::function<const float*(int32_t)>& line, const float* xs, int32_t width,
              const float* ys, int32_t height, double fraction, VQSpotResult& result) {
    const int32_t n = (std::min(width, height) / 2) & ~3;
    if (n < 4) return false;
    const int32_t x0 = (width - n) / 2, y0 = (height - n) / 2;
    result.side = n, result.x0 = x0, result.y0 = y0;
    // Each pass asks for its lines again: a line holds until the next is
    // asked for, so the image is never copied.
    float peakValue = 0;
    for (int32_t r = 0; r < n; ++r)
        if (const float* row = line(y0 + r)) peakValue = PeakOf(row + x0, n, peakValue);
    const double threshold = fraction * static_cast<double>(peakValue);
    if (!(threshold > 1)) return false;
    // A float v is above the threshold exactly when it is above the largest
    // float not above it (none is above an infinite one).
    float below = std::isinf(threshold) ? INFINITY : std::numeric_limits<float>::max();
    if (threshold < below) {
        below = static_cast<float>(threshold);
        if (static_cast<double>(below) > threshold) below = std::nextafter(below, -INFINITY);
    }
    std::vector<uint8_t> mask(static_cast<size_t>(n) * n, 0), scratch(static_cast<size_t>(n) * n, 0);
    auto at = [n](std::vector<uint8_t>& plane, int32_t r, int32_t j) -> uint8_t& {
        return plane[static_cast<size_t>(r) * n + j];
    };
    int32_t top = n, bottom = -1, left = n, right = -1;
    for (int32_t r = 1; r < n - 1; ++r) {
        const float* row = line(y0 + r);
        if (!row) continue;
        uint8_t* cells = &at(mask, r, 0);
        if (!Threshold(row + x0, 1, n - 1, below, cells)) continue;
        top = std::min(top, r), bottom = std::max(bottom, r);
        int32_t first = 1, last = n - 2;
        while (!cells[first]) ++first;
        while (!cells[last]) --last;
        left = std::min(left, first), right = std::max(right, last);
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
        for (int32_t r = r0; r <= r1; ++r) set += CountSet(&at(mask, r, 0), j0, j1);
        if (set < 100) break;
        for (int32_t r = r0 - 1; r <= r1 + 1; ++r) {
            const uint8_t* m = &at(mask, r, 0);
            And3(m - 1, m, m + 1, &at(across, r, 0), j0, j1);
        }
        for (int32_t r = r0; r <= r1; ++r)
            And3(&at(across, r - 1, 0), &at(across, r, 0), &at(across, r + 1, 0), &at(scratch, r, 0), j0, j1);
        for (int32_t r = r0; r <= r1; ++r) std::copy_n(&at(scratch, r, j0), j1 - j0 + 1, &at(mask, r, j0));
        top = std::max(top, r0), bottom = std::min(bottom, r1), left = std::max(left, j0), right = std::min(right, j1);
        ++a;
        --b;
    }
    // What is left lies in the box; the sums run in the window's order.
    int32_t count = 0;
    float sx = 0, sy = 0;
    const int32_t c0 = std::max(a, left), c1 = std::min(n - a - 1, right);
    for (int32_t r = std::max(a, top); r <= std::min(n - a - 1, bottom); ++r)
        for (int32_t j = c0; j <= c1; ++j)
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
