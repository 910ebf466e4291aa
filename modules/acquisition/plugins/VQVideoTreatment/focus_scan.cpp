// The extended-focus scan's image computations (see focus_scan.h). All
// integer, with the shifts and truncations the results depend on; the loops
// split rows over the worker team, each iteration
// writing only its own row, so results do not depend on the thread count.

#include "focus_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "extended_focus.h"

namespace focus_scan {

namespace {

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The measuring grid: nx by ny square cells, with the first cell's upper left pixel at (x0, y0).
struct Grid {
    int32_t nx, ny, x0, y0;
};
Grid GridOf(int32_t w, int32_t h, int32_t b) {
    // Taking two pixels off before dividing leaves a border of at least one pixel on every side,
    // which the cell windows reach into. For w = 640 and b = 4 there are 159 cells covering 636
    // pixels, and x0 is 2.
    Grid g{(w - 2) / b, (h - 2) / b, 0, 0};
    g.x0 = (w - g.nx * b) / 2;
    g.y0 = (h - g.ny * b) / 2;
    return g;
}

// The raw contrast of one cell's (b + 2) x (b + 2) window.
uint32_t RawMeasure(const uint8_t* pre, int32_t w, int32_t left, int32_t top, int32_t b, bool variance) {
    // The window is the cell plus one pixel all round. Its contrast is either the grey variance or
    // the squared differences between pixels two rows and two columns apart, with shifts per cell
    // size that bring the sum back towards 16 bits.
    const int32_t n = b + 2;
    auto p = [&](int32_t i, int32_t j) -> int32_t { return pre[static_cast<size_t>(top + i) * w + left + j]; };
    uint32_t r = 0;
    if (variance) {
        uint32_t s1 = 0, s2 = 0;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) {
                const uint32_t v = static_cast<uint32_t>(p(i, j));
                s1 += v;
                s2 += v * v;
            }
        // For b = 2, 16 * s2 - s1 * s1 is 256 times the variance, so the shift leaves twice the
        // variance: eight pixels of 0 and eight of 10 give 6400 >> 7 = 50. The other sizes give
        // the sum of squared deviations divided by 32.
        r = b == 2 ? (16u * s2 - s1 * s1) >> 7 : (s2 - (s1 * s1) / static_cast<uint32_t>(n * n)) >> 5;
    } else if (b == 2) {
        // The eight pairs use each of the 16 window pixels exactly once, so the shift by 3 gives
        // the mean squared difference.
        static constexpr int32_t kPairs[8][4] = {{0, 0, 2, 2}, {0, 1, 2, 3}, {0, 2, 2, 0}, {0, 3, 2, 1},
                                                 {1, 0, 3, 2}, {1, 1, 3, 3}, {1, 2, 3, 0}, {1, 3, 3, 1}};
        for (const auto& q : kPairs) {
            const int32_t d = p(q[0], q[1]) - p(q[2], q[3]);
            r += static_cast<uint32_t>(d * d);
        }
        r >>= 3;
    } else if (b == 3) {
        // The four corners of the 5 x 5 window are left out, which leaves 14 diagonal pairs. The
        // shift by 4 therefore gives a little less than their mean.
        auto corner = [](int32_t i, int32_t j) { return (i == 0 || i == 4) && (j == 0 || j == 4); };
        for (int32_t i = 0; i <= 2; ++i)
            for (int32_t j = 0; j <= 4; ++j)
                for (int32_t s : {-2, 2}) {
                    const int32_t j2 = j + s;
                    if (j2 < 0 || j2 > 4 || corner(i, j) || corner(i + 2, j2)) continue;
                    const int32_t d = p(i, j) - p(i + 2, j2);
                    r += static_cast<uint32_t>(d * d);
                }
        r >>= 4;
    } else {
        // Both diagonals are taken upwards and downwards at each position. That makes 32
        // differences for b = 4, where the shift by 5 is their exact mean, and 60 for b = 5, where
        // the shift by 6 stays slightly below it.
        for (int32_t i = 0; i < b; ++i)
            for (int32_t j = 2; j < b; ++j) {
                const int32_t d[4] = {p(i + 2, j) - p(i, j - 2), p(i + 2, j) - p(i, j + 2),
                                      p(i, j) - p(i + 2, j - 2), p(i, j) - p(i + 2, j + 2)};
                for (int32_t e : d) r += static_cast<uint32_t>(e * e);
            }
        r >>= b == 4 ? 5 : 6;
    }
    return r & 0xFFFF;
}

// The confidence of a profile with its peak (the outside values' mean and
// their largest as background). k2, the plane of that largest value, is the
// cell's: it keeps the plane of an earlier profile of the same cell when
// nothing outside the peak is above 0.
int32_t Confidence(const uint32_t* v, int32_t count, int32_t kmax, uint32_t vmax, int32_t a, int32_t ambiguity,
                   int32_t& k2) {
    uint32_t outside = 0, sum = 0, best = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (k >= kmax - a && k <= kmax + a) continue;
        ++outside;
        sum += v[k];
        if (v[k] > best) {
            best = v[k];
            k2 = k;
        }
    }
    if (outside == 0) outside = 1;
    // The score compares twice the peak with half the largest outside value plus the outside mean;
    // the 1 keeps the divisor above zero. A peak of 800 over a largest value of 100 and a mean of
    // 50 gives 1600 / 101 = 15, less the ambiguity. A flat profile of 100 gives 200 / 151 = 1, so
    // the result turns negative, which later marks the cell as unsure.
    return static_cast<int32_t>((2u * vmax) / (v[k2] / 2u + 1u + sum / outside)) - ambiguity;
}

// Of equal maxima the first plane wins. There must be at least one plane, since v[0] is read
// unconditionally.
void Peak(const uint32_t* v, int32_t count, int32_t& kmax, uint32_t& vmax) {
    kmax = 0;
    vmax = v[0];
    for (int32_t k = 1; k < count; ++k)
        if (v[k] > vmax) {
            vmax = v[k];
            kmax = k;
        }
}

// YUV (studio range) to blue, green, red.
inline void YuvToBgr(int32_t y, int32_t u, int32_t v, uint8_t* out) {
    // The factors are 16.16 fixed point. The constant takes off the black level, 16 * 76309, but
    // leaves 8192, an eighth of a grey level, for rounding: with neutral colour, y = 16 gives 0
    // and y = 235 gives 255.
    const int32_t yy = 76309 * y - 1212752;
    out[0] = Clamp((yy + 132201 * (u - 128)) >> 16);
    out[1] = Clamp((yy - 25675 * (u - 128) - 53279 * (v - 128)) >> 16);
    out[2] = Clamp((yy + 104597 * (v - 128)) >> 16);
}

// The z kernel table of one sharpening level.
struct Kernel {
    // Level -1 means that nothing has been built yet. Each row holds the weights of four
    // successive frames for one fraction t, in 256ths.
    int32_t level = -1;
    int32_t w[256][4] = {};
};
// The table is rebuilt only when the level changes. Level 0 is a plain cubic interpolation; higher
// levels take more from the neighbouring frames and give it to the middle ones, which sharpens
// along z.
void BuildKernel(Kernel& kernel, int32_t level) {
    if (kernel.level == level) return;
    static constexpr double kSigma[4] = {0.0, 0.1, 0.2, 0.4};
    const double s = kSigma[level & 3];
    for (int32_t i = 0; i < 256; ++i) {
        const double t = i / 256.0;
        auto round = [](double x) { return static_cast<int32_t>(std::trunc(256.0 * x + 0.5)); };
        int32_t* w = kernel.w[i];
        w[0] = round(-t * t * t + 2 * t * t - t + s * (t - 1));
        w[2] = round(-t * t * t + t * t + t + s * (3 * t - 1));
        w[3] = round(t * t * t - t * t - s * t);
        // The second weight takes whatever rounding left over, so the four always sum to 256 and a
        // pixel equal in all frames keeps its value. At level 0 and t = 0.5 the weights are -31,
        // 158, 160 and -31.
        w[1] = 256 - w[0] - w[2] - w[3];
    }
    kernel.level = level;
}

// One texture pixel at z (256ths of a step) from the YUY2 stack.
void SampleFrameStack(const std::vector<std::vector<uint8_t>>& frames, int32_t count, size_t yOffset,
                      size_t pairOffset, int32_t z, const Kernel& kernel, uint8_t* out) {
    // The high part of z is the frame and the low eight bits the way to the next: 640 is halfway
    // between frames 2 and 3. In the first and last interval the four-frame kernel would reach
    // outside the stack, so two frames are blended linearly. This needs at least two frames and a
    // z that is not negative.
    const int32_t k = z >> 8, t = z & 255;
    int32_t values[3];
    const size_t offsets[3] = {yOffset, pairOffset + 1, pairOffset + 3};
    for (int32_t c = 0; c < 3; ++c) {
        auto v = [&](int32_t i) -> int32_t { return frames[static_cast<size_t>(i)][offsets[c]]; };
        if (k <= 0)
            values[c] = (t * v(1) + (256 - t) * v(0)) >> 8;
        else if (k >= count - 2)
            values[c] = (t * v(count - 1) + (256 - t) * v(count - 2)) >> 8;
        else {
            const int32_t* w = kernel.w[t];
            values[c] = (w[0] * v(k - 1) + w[1] * v(k) + w[2] * v(k + 1) + w[3] * v(k + 2)) >> 8;
        }
    }
    YuvToBgr(values[0], values[1], values[2], out);
}

}  // namespace

void PreprocessFrame(int32_t w, int32_t h, int32_t bpp, int32_t level, const uint8_t* p, const uint8_t* c,
                     const uint8_t* q, uint8_t* out) {
    level = std::clamp(level, 0, 2);
    // A colour frame comes in as YUY2, where the luma is every second byte. The output has one
    // byte per pixel and rows of w bytes in both cases.
    const size_t s = bpp == 1 ? static_cast<size_t>(w) : static_cast<size_t>(extended_focus::Yuy2RowLength(w));
    const int32_t step = bpp == 1 ? 1 : 2;
    // The intake's loops take rows in small bands (the results do not depend
    // on who takes which): a worker held up by another process delays only
    // its band, not a static share of the frame.
#pragma omp parallel for schedule(dynamic, 16)
    for (int32_t y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * s;
        uint8_t* o = out + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const size_t at = row + static_cast<size_t>(x) * step;
            const int32_t cv = c[at];
            // Three quarters of the grey value plus 32: 0 becomes 32, 100 becomes 107 and 255
            // becomes 223. This leaves room at both ends for the difference added below.
            const int32_t own = (3 * cv + 128) >> 2;
            // With both neighbours the pixel's difference to each is added; without q there is
            // only one difference, so the shift is one less to keep the same strength. At level 2,
            // a pixel of 100 between two of 80 gets 40 >> 2 = 10, and against p alone 20 >> 1 =
            // 10.
            if (q)
                o[x] = Clamp(((2 * cv - p[at] - q[at]) >> (4 - level)) + own);
            else
                o[x] = Clamp(((cv - p[at]) >> (3 - level)) + own);
        }
    }
}

// Two passes fill plane k of maps: the raw contrast of every cell, then its smoothing over the
// neighbouring cells. The smoothing reads rows above and below, so it may start only when all raw
// rows are done, which the end of the first parallel loop ensures.
int32_t MeasureFocus(int32_t w, int32_t h, int32_t b, const uint8_t* pre, uint16_t* maps, int32_t k, int32_t mode) {
    const Grid g = GridOf(w, h, b);
    const int32_t op = (mode >> 6) & 3;
    // Bits 6 and 7 of mode choose the measure: 1 asks for the variance, 0 takes it only for cells
    // smaller than 3, and 2 or 3 ask for the differences.
    const bool variance = op == 1 || (op == 0 && b < 3);
    // The raw measures, one buffer per calling thread kept between frames.
    static thread_local std::vector<uint32_t> rawBuffer;
    rawBuffer.resize(static_cast<size_t>(g.nx) * g.ny);
    // The pointer has to be taken before the parallel loops. Inside them the thread-local name
    // would mean each worker's own buffer, which has not been sized.
    uint32_t* const raw = rawBuffer.data();
#pragma omp parallel for schedule(dynamic, 8)
    for (int32_t r = 0; r < g.ny; ++r)
        for (int32_t c = 0; c < g.nx; ++c)
            raw[static_cast<size_t>(r) * g.nx + c] = RawMeasure(pre, w, g.x0 - 1 + c * b, g.y0 - 1 + r * b, b, variance);
    uint16_t* plane = maps + static_cast<size_t>(k) * g.nx * g.ny;
    auto R = [&](int32_t r, int32_t c) { return raw[static_cast<size_t>(r) * g.nx + c]; };
    const int32_t lastR = g.ny - 1, lastC = g.nx - 1;
#pragma omp parallel for schedule(dynamic, 16)
    for (int32_t r = 0; r < g.ny; ++r)
        for (int32_t c = 0; c < g.nx; ++c) {
            // The weights add up to the divisor in every case (4 at corners, 8 along edges, 16
            // inside), so an even area keeps its value and the result fits 16 bits. Corners and
            // edges read one row or column inwards, so the grid must have at least two cells each
            // way.
            const bool top = r == 0, bottom = r == lastR, left = c == 0, right = c == lastC;
            uint32_t s = 0;
            if ((top || bottom) && (left || right)) {
                const int32_t r2 = top ? 1 : r - 1, c2 = left ? 1 : c - 1;
                s = (R(r, c) + R(r, c2) + R(r2, c) + R(r2, c2)) >> 2;
            } else if (top || bottom) {
                const int32_t r2 = top ? 1 : r - 1;
                s = (3 * R(r, c) + R(r, c - 1) + R(r, c + 1) + R(r2, c - 1) + R(r2, c) + R(r2, c + 1)) >> 3;
            } else if (left || right) {
                const int32_t c2 = left ? 1 : c - 1;
                s = (3 * R(r, c) + R(r - 1, c) + R(r + 1, c) + R(r - 1, c2) + R(r, c2) + R(r + 1, c2)) >> 3;
            } else {
                s = (R(r - 1, c - 1) + 2 * R(r - 1, c) + R(r - 1, c + 1) + 2 * R(r, c - 1) + 4 * R(r, c) +
                     2 * R(r, c + 1) + R(r + 1, c - 1) + 2 * R(r + 1, c) + R(r + 1, c + 1)) >> 4;
            }
            plane[static_cast<size_t>(r) * g.nx + c] = static_cast<uint16_t>(s);
        }
    if (!(mode & 0x800)) return 0;
    // The frame's focus is the largest sum over blocks of 8 x 8 cells, taking every second cell
    // each way. A small sharp detail thus counts in full instead of being averaged away over the
    // frame. A grid under 8 cells in either direction gives 0.
    int32_t best = 0;
    for (int32_t y = 0; y <= g.ny - 8; y += 8)
        for (int32_t x = 0; x <= g.nx - 8; x += 8) {
            int32_t sum = 0;
            for (int32_t i = 0; i < 4; ++i)
                for (int32_t j = 0; j < 4; ++j) sum += plane[static_cast<size_t>(y + 2 * i) * g.nx + x + 2 * j];
            best = std::max(best, sum);
        }
    return best;
}

// Each cell's contrast through the planes is searched for its peak, and the cell is stored as
// confidence * 1024 + position. The position is in eighths of a step, or the bare plane number in
// a preview. A negative cell is one whose peak is not trusted.
void BuildTopography(const uint16_t* maps, int32_t nx, int32_t ny, int32_t count, int32_t mode, int16_t* map) {
    const size_t cells = static_cast<size_t>(nx) * ny;
    if (count <= 1) {
        std::fill(map, map + cells, int16_t{0});
        return;
    }
    // With at most 128 planes the position ends at 8 * 127 = 1016 and stays inside its ten bits;
    // it is also the size of the profile buffer.
    count = std::min(count, 128);
    const bool preview = (mode & 0x8000) != 0;
    // Planes this close to the peak belong to it and are not counted as background; longer stacks
    // leave out more of them.
    const int32_t a = count < 5 ? 0 : count < 20 ? 1 : 2;
    const int32_t ambiguity = ((mode >> 8) & 7) + 3;
#pragma omp parallel for schedule(static)
    for (int32_t r = 0; r < ny; ++r) {
        uint32_t v[128];
        for (int32_t c = 0; c < nx; ++c) {
            auto S = [&](int32_t k, int32_t rr, int32_t cc) -> uint32_t {
                return maps[static_cast<size_t>(k) * cells + static_cast<size_t>(rr) * nx + cc];
            };
            for (int32_t k = 0; k < count; ++k) v[k] = S(k, r, c);
            int32_t kmax = 0, k2 = 0;
            uint32_t vmax = 0;
            Peak(v, count, kmax, vmax);
            int32_t q = Confidence(v, count, kmax, vmax, a, ambiguity, k2);
            // A weak cell is tried again on the weighted sum of its 3 x 3 neighbourhood, and if
            // still weak with 12 more cells of the 5 x 5 one added. The sums are not divided,
            // since confidence and position depend almost only on ratios. Cells too near the
            // border keep the result they have.
            if (!preview && q < 4 && c > 0 && c < nx - 1 && r > 0 && r < ny - 1) {
                static constexpr int32_t kWeights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
                for (int32_t k = 0; k < count; ++k) {
                    uint32_t s = 0;
                    for (int32_t i = -1; i <= 1; ++i)
                        for (int32_t j = -1; j <= 1; ++j) s += kWeights[i + 1][j + 1] * S(k, r + i, c + j);
                    v[k] = s;
                }
                Peak(v, count, kmax, vmax);
                q = Confidence(v, count, kmax, vmax, a, ambiguity, k2);
                if (q < 2 && c > 1 && c < nx - 2 && r > 1 && r < ny - 2) {
                    for (int32_t k = 0; k < count; ++k)
                        for (int32_t i = -2; i <= 2; ++i)
                            for (int32_t j = -2; j <= 2; ++j) {
                                const bool inner = std::abs(i) <= 1 && std::abs(j) <= 1;
                                const bool corner = std::abs(i) == 2 && std::abs(j) == 2;
                                if (!inner && !corner) v[k] += S(k, r + i, c + j);
                            }
                    Peak(v, count, kmax, vmax);
                    q = Confidence(v, count, kmax, vmax, a, ambiguity, k2);
                }
            }
            q = std::min(q, 7);
            int32_t p = 0;
            if (preview) {
                p = kmax;
            } else if (kmax == 0) {
                // At the first plane only the next one can pull the position, by at most half a
                // step. A peak of 99 with 49 beside it gives 400 / 100 = 4, then 5 >> 1 = 2, a
                // quarter step.
                p = (static_cast<int32_t>((8 * v[1] + 8) / (vmax + 1)) + 1) >> 1;
            } else if (kmax == count - 1) {
                int32_t u = (static_cast<int32_t>((8 * v[count - 2] + 8) / (vmax + 1)) + 1) >> 1;
                // At least one eighth is taken off, so the position stays below the last plane.
                if (u == 0) u = 1;
                p = 8 * (count - 1) - u;
            } else {
                const int64_t lo = v[kmax - 1], hi = v[kmax + 1];
                const int64_t m = std::min(lo, hi);
                // The peak moves towards its higher neighbour by at most four eighths either way.
                // With 40 and 60 beside a peak of 99, 320 / 60 = 5 and (5 + 2) >> 2 = 1, so it
                // lies one eighth above its plane.
                p = 8 * kmax + ((static_cast<int32_t>((16 * (hi - lo)) / (static_cast<int64_t>(vmax) - m + 1)) + 2) >> 2);
            }
            // The confidence sits above the position's ten bits, and masking with 1023 gives the
            // position back even when it is negative: -2 and 43 are stored as -2005, and -2005 &
            // 1023 is 43.
            map[static_cast<size_t>(r) * nx + c] = static_cast<int16_t>(q * 1024 + p);
        }
    }
}

void DespikeTopography(int16_t* map, int32_t nx, int32_t ny) {
    // Neighbours are read from a copy, so the result does not depend on the order in which cells
    // are changed.
    const std::vector<int16_t> before(map, map + static_cast<size_t>(nx) * ny);
    for (int32_t r = 0; r < ny; ++r)
        for (int32_t c = 0; c < nx; ++c) {
            const int32_t x = before[static_cast<size_t>(r) * nx + c];
            if (x < 0) continue;
            int32_t weight = 0, sum = 0, lo = 1 << 20, hi = -(1 << 20);
            for (int32_t i = -1; i <= 1; ++i)
                for (int32_t j = -1; j <= 1; ++j) {
                    if (i == 0 && j == 0) continue;
                    const int32_t rr = r + i, cc = c + j;
                    if (rr < 0 || rr >= ny || cc < 0 || cc >= nx) continue;
                    const int32_t n = before[static_cast<size_t>(rr) * nx + cc];
                    if (n < 0) continue;
                    // A neighbour counts by its confidence plus one, so even confidence 0 has a
                    // say.
                    const int32_t w = (n >> 10) + 1, p = n & 1023;
                    weight += w;
                    sum += w * p;
                    lo = std::min(lo, p);
                    hi = std::max(hi, p);
                }
            const bool corner = (r == 0 || r == ny - 1) && (c == 0 || c == nx - 1);
            int32_t out = x;
            if (weight < (corner ? 3 : 4)) {
                // With too little support around it the cell loses three levels of confidence and
                // keeps its position. Confidence 2 at 100 goes from 2148 to -924, so
                // InterpolateTopography will fill it; confidence 3 or more stays valid.
                out = x - 3072;
            } else {
                // The mean leaves out the lowest and the highest position once each, so one
                // outlier pulls less. Seven neighbours at 80 and one at 400, all of weight 1, give
                // 484 / 6 = 80, and a cell at 200 is brought down to 96, two steps from the mean.
                // The weight is at least 3 here, so the divisor is positive.
                const int32_t m = (weight / 2 - hi - lo + sum) / (weight - 2);
                const int32_t p = std::clamp(x & 1023, m - 16, m + 16);
                out = (x & ~1023) | std::max(p, 0);
            }
            map[static_cast<size_t>(r) * nx + c] = static_cast<int16_t>(out);
        }
}

namespace {

// The ring table of the omni-focus fill: 1,024 sector masks, then 128 rings of
// growing radius, each a header (weight << 9 | count) and its entries
// (C bits 0-4, x bits 5-12, y bits 13-20, B bits 21-25, A bits 26-31 signed).
struct RingTable {
    std::vector<uint32_t> words;
    // The mask has bits lo to hi cleared and the others set, so and-ing it closes those sectors.
    // With lo above hi nothing is cleared. Both must lie in 0 to 31.
    const uint32_t* Mask(int32_t lo, int32_t hi) const { return &words[static_cast<size_t>(lo) * 32 + hi]; }
};

uint32_t Entry(int32_t x, int32_t y, int32_t a, int32_t b, int32_t c) {
    return static_cast<uint32_t>(c & 31) | static_cast<uint32_t>(x & 255) << 5 | static_cast<uint32_t>(y & 255) << 13 |
           static_cast<uint32_t>(b & 31) << 21 | static_cast<uint32_t>(a & 63) << 26;
}

bool BuildRingTable(RingTable* t) {
    t->words.assign(1024, 0);
    for (int32_t lo = 0; lo < 32; ++lo)
        for (int32_t hi = 0; hi < 32; ++hi) {
            uint32_t m = 0xFFFFFFFFu;
            if (lo <= hi)
                for (int32_t i = lo; i <= hi; ++i) m &= ~(1u << i);
            t->words[static_cast<size_t>(lo) * 32 + hi] = m;
        }
    // The first two rings are written by hand: the direct neighbour with weight 2^20 and the
    // diagonal one with 2^20 divided by the square root of 2. Later rings weigh 2^20 / r, so a
    // cell counts by the inverse of its distance.
    t->words.push_back(1048576u << 9 | 1);
    t->words.push_back(Entry(0, 1, -11, 11, 0));
    t->words.push_back(741455u << 9 | 1);
    t->words.push_back(Entry(1, 1, 9, 23, 16));
    // Marks the offsets already placed, so each belongs to one ring only and is counted once per
    // quadrant.
    std::vector<uint8_t> listed(128 * 128, 0);
    listed[1 * 128 + 0] = listed[1 * 128 + 1] = 1;  // (x, y) = (0, 1) and (1, 1)
    // kTheta divides a quarter circle into 402 steps, which lets sine[402 - i] serve as the
    // cosine. kK turns radians into sectors, 32 to the quarter circle.
    constexpr float kTheta = 0.0039074537344276905f, kK = 20.3718318939209f;
    float sine[403];
    for (int32_t i = 0; i <= 402; ++i) sine[i] = std::sin(static_cast<float>(i) * kTheta);
    for (int32_t r = 2; r <= 127; ++r) {
        const size_t header = t->words.size();
        t->words.push_back(0);
        uint32_t count = 0;
        // Half the angle that something one cell wide covers at distance r. An entry at angle phi
        // hides the sectors from phi - alpha to phi + alpha.
        const float alpha = std::asin(0.5f / static_cast<float>(r));
        for (int32_t i = 0; i <= 401; ++i) {
            const auto x = static_cast<int32_t>(std::floor(static_cast<float>(r) * sine[i] + 0.49f));
            const auto y = static_cast<int32_t>(std::floor(static_cast<float>(r) * sine[402 - i] + 0.49f));
            // Offsets with y = 0 are left to the next quadrant, where the same cell appears with x
            // = 0, so the four quadrants do not overlap.
            if (y <= 0) break;
            if (x > 127 || y > 127 || listed[static_cast<size_t>(y) * 128 + x]) continue;
            listed[static_cast<size_t>(y) * 128 + x] = 1;
            const float phi = std::atan2(static_cast<float>(x), static_cast<float>(y));
            const auto a = static_cast<int32_t>(std::floor((phi - alpha) * kK));
            const auto b = static_cast<int32_t>(std::floor((phi + alpha) * kK));
            const int32_t c = static_cast<int32_t>(std::floor(phi * kK)) & 31;
            t->words.push_back(Entry(x, y, a, b, c));
            ++count;
        }
        t->words[header] = static_cast<uint32_t>(1048576 / r) << 9 | (count & 511);
    }
    return true;
}

// One negative cell from the confident cells around it.
void FillCell(const RingTable& t, int16_t* map, int32_t nx, int32_t ny, int32_t row, int32_t col) {
    // The search goes outwards ring by ring, and each confident cell hides the sectors behind it.
    // Shadows collect in pending and reach open only after the ring, so cells of one ring do not
    // hide each other across quadrants or by their order.
    uint32_t open[4] = {~0u, ~0u, ~0u, ~0u}, pending[4] = {~0u, ~0u, ~0u, ~0u};
    int64_t sum = 0, weight = 0;
    // The cell of entry (x, y) in quadrant q, and whether it is inside on the leading and trailing side.
    auto cellOf = [&](int32_t q, int32_t x, int32_t y, int32_t* r, int32_t* c) {
        switch (q) {
        case 0: *r = row - y, *c = col + x; break;
        case 1: *r = row + x, *c = col + y; break;
        case 2: *r = row + y, *c = col - x; break;
        default: *r = row - x, *c = col - y; break;
        }
    };
    // The leading and trailing tests each look at one coordinate only, enough to find the ends of
    // the usable arc. Entries between them still need the full bounds check below.
    auto leading = [&](int32_t q, int32_t y) {
        return q == 0 ? row - y >= 0 : q == 1 ? col + y < nx : q == 2 ? row + y < ny : col - y >= 0;
    };
    auto trailing = [&](int32_t q, int32_t x) {
        return q == 0 ? col + x < nx : q == 1 ? row + x < ny : q == 2 ? col - x >= 0 : row - x >= 0;
    };
    size_t at = 1024;
    for (int32_t ring = 0; ring < 128; ++ring) {
        const uint32_t header = t.words[at];
        const int64_t w = header >> 9;
        const int32_t count = static_cast<int32_t>(header & 511);
        const uint32_t* e = &t.words[at + 1];
        at += 1 + static_cast<size_t>(count);
        for (int32_t q = 0; q < 4; ++q) {
            if (!open[q]) continue;
            int32_t first = -1, last = -1;
            for (int32_t j = 0; j < count && first < 0; ++j)
                if (leading(q, (e[j] >> 13) & 255) && ((open[q] >> (e[j] & 31)) & 1)) first = j;
            for (int32_t j = count - 1; j >= 0 && last < 0; --j)
                if (trailing(q, (e[j] >> 5) & 255) && ((open[q] >> (e[j] & 31)) & 1)) last = j;
            // Only a side with no open cell inside closes the quadrant; a ring
            // that grazes the grid on both sides (first after last) counts
            // nothing and leaves it open.
            if (first < 0 || last < 0) {
                open[q] = 0;
                continue;
            }
            for (int32_t j = first; j <= last; ++j) {
                if (!((open[q] >> (e[j] & 31)) & 1)) continue;
                int32_t r = 0, c = 0;
                cellOf(q, static_cast<int32_t>((e[j] >> 5) & 255), static_cast<int32_t>((e[j] >> 13) & 255), &r, &c);
                if (r < 0 || r >= ny || c < 0 || c >= nx) continue;
                const int16_t n = map[static_cast<size_t>(r) * nx + c];
                if (n < 0) continue;
                sum += static_cast<int64_t>(n & 1023) * w;
                weight += w;
                const int32_t b = static_cast<int32_t>((e[j] >> 21) & 31);
                int32_t a = static_cast<int32_t>(e[j] >> 26);
                // The field holds six bits in two's complement, so 53 stands for -11.
                if (a >= 32) a -= 64;
                if (a >= 0) {
                    pending[q] &= *t.Mask(a, b);
                } else {
                    // A shadow that begins before the quadrant's first sector continues at the end
                    // of the preceding one: a = -11 closes sectors 21 to 31 there and 0 to b here.
                    pending[(q + 3) & 3] &= *t.Mask(a + 32, 31);
                    pending[q] &= *t.Mask(0, b);
                }
            }
        }
        for (int32_t q = 0; q < 4; ++q) open[q] &= pending[q];
        if (!(open[0] | open[1] | open[2] | open[3])) break;
        if (ring % 4 == 3) {
            // The search ends when one more cell would add less than a 32nd of the weight
            // gathered. With a total of 2^22 the limit is 2^17, which ring 7 still passes and ring
            // 11 does not.
            if (w < (weight >> 5)) break;
            // Widening: a sector stays open only with both neighbours, round the circle.
            uint32_t eroded[4];
            for (int32_t q = 0; q < 4; ++q) {
                const uint32_t p = pending[q];
                const uint32_t before = (p << 1) | (pending[(q + 3) & 3] >> 31);
                const uint32_t after = (p >> 1) | (pending[(q + 1) & 3] << 31);
                eroded[q] = p & before & after;
            }
            // The narrowed sectors go into pending, so they take effect on open after the next
            // ring.
            std::copy(eroded, eroded + 4, pending);
        }
    }
    if (weight > 0) {
        int16_t& cell = map[static_cast<size_t>(row) * nx + col];
        // Only the position is replaced. The cell stays negative, so filled values are not used to
        // fill others and the result does not depend on the order of cells. Without any confident
        // cell in reach it stays as it was.
        cell = static_cast<int16_t>((cell & ~1023) | static_cast<int32_t>(sum / weight));
    }
}

}  // namespace

void InterpolateTopography(int16_t* map, int32_t nx, int32_t ny, const std::function<bool(int32_t)>& row) {
    RingTable table;
    // Without room for the table the map is left as it is.
    try {
        if (!BuildRingTable(&table)) return;
    } catch (const std::bad_alloc&) {
        return;
    }
    // The callback hears -1 before the first row, then each row, then ny after the last. It runs
    // on the calling thread between the parallel loops. A false for a row stops the fill there,
    // with the rows before it already filled and no final call.
    if (row) row(-1);
    for (int32_t y = 0; y < ny; ++y) {
        if (row && !row(y)) return;
        // Workers read only confident cells, which never change, and write their own.
#pragma omp parallel for schedule(static)
        for (int32_t x = 0; x < nx; ++x)
            if (map[static_cast<size_t>(y) * nx + x] < 0) FillCell(table, map, nx, ny, y, x);
    }
    if (row) row(ny);
}

void ConvertYuy2ToBgr(uint8_t* destination, int32_t step, const uint8_t* yuy2, int32_t firstPixel, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i) {
        const int32_t x = firstPixel + i;
        // Two pixels share four bytes: luma, U, luma, V. Pixel 5 takes its luma from byte 10 and
        // its colour from bytes 9 and 11, in the group that starts at byte 8.
        const uint8_t* pair = yuy2 + static_cast<size_t>(x & ~1) * 2;
        YuvToBgr(yuy2[static_cast<size_t>(x) * 2], pair[1], pair[3], destination + static_cast<size_t>(i) * step);
    }
}

void ComposeTexture(uint8_t* texture, const std::vector<std::vector<uint8_t>>& frames, int32_t w, int32_t h,
                    int32_t bpp, const int16_t* map, int32_t count, int32_t b, int32_t mode) {
    count = std::min<int32_t>(count, static_cast<int32_t>(frames.size()));
    if (count < 1) return;
    const Grid g = GridOf(w, h, b);
    const bool preview = (mode & 0x8000) != 0;
    const size_t s = bpp == 1 ? static_cast<size_t>(w) : static_cast<size_t>(extended_focus::Yuy2RowLength(w));
    auto cellRow = [&](int32_t y) { return y < g.y0 + b ? 0 : std::min((y - g.y0 - b) / b + 1, g.ny - 1); };
    auto cellColumn = [&](int32_t x) {
        if (x < g.x0 + b - 1) return 0;
        const int32_t seg = (x - (g.x0 + b - 1)) / b;
        return seg <= g.nx - 3 ? seg + 1 : g.nx - 1;
    };
    if (preview || bpp == 1 || count < 2) {
        // Every cell's pixels from the frame sharpest there (final grey maps: position >> 3).
#pragma omp parallel for schedule(static)
        for (int32_t y = 0; y < h; ++y) {
            const int32_t r = cellRow(y);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t cell = map[static_cast<size_t>(r) * g.nx + cellColumn(x)];
                int32_t k = preview ? (cell & 127) : ((cell & 1023) >> 3);
                k = std::min(k, count - 1);
                const uint8_t* frame = frames[static_cast<size_t>(k)].data() + static_cast<size_t>(y) * s;
                if (bpp == 1)
                    texture[static_cast<size_t>(y) * w + x] = frame[x];
                else
                    ConvertYuy2ToBgr(texture + (static_cast<size_t>(y) * w + x) * bpp, bpp, frame, x, 1);
            }
        }
        return;
    }
    static Kernel kernel;
    // The kernel is finished before the parallel loop, which only reads it.
    BuildKernel(kernel, (mode >> 12) & 3);
    int32_t weights[5] = {};
    // The neighbouring cell's share by the pixel's distance from its cell's centre, in 256ths: 96,
    // 32, 32, 96 for b = 4. The array holds five entries, so b must not exceed 5.
    for (int32_t j = 0; j < b; ++j) weights[j] = (std::abs(2 * j - b + 1) * 128) / b;
    // The largest z still has a frame after it: ten frames give 2303, which is frame 8 and 255 /
    // 256 of the way to frame 9.
    const int32_t zLimit = 256 * (count - 1) - 1;
#pragma omp parallel for schedule(static)
    for (int32_t y = 0; y < h; ++y) {
        const int32_t r = cellRow(y);
        int32_t wv = 0, rn = -1;
        if (y >= g.y0 + b && y < g.y0 + g.ny * b - 2 - (3 * b) / 2) {
            const int32_t m = (y - g.y0) % b, j = b - 1 - m;
            wv = weights[j];
            // The lines of a cell's upper half blend with the cell row above, the others with the
            // one below. Outside the range tested above, wv stays 0 and the cell's own height is
            // used.
            rn = j >= b / 2 ? r - 1 : r + 1;
            if (rn < 0 || rn >= g.ny) rn = -1, wv = 0;
        }
        std::vector<int32_t> Z(static_cast<size_t>(g.nx));
        for (int32_t c = 0; c < g.nx; ++c) {
            const int32_t p = map[static_cast<size_t>(r) * g.nx + c] & 1023;
            const int32_t pn = rn >= 0 ? (map[static_cast<size_t>(rn) * g.nx + c] & 1023) : p;
            // Heights are kept in 256ths of an eighth step, so the shift by 3 later gives the
            // 256ths of a step that the sampling expects. Positions 40 and 48 with a share of 96
            // give 11008, and 11008 >> 3 = 1376 is frame 5 plus 96 / 256.
            Z[static_cast<size_t>(c)] = 256 * p + (pn - p) * wv;
        }
        const size_t row = static_cast<size_t>(y) * s;
        for (int32_t x = 0; x < w; ++x) {
            int32_t z = 0;
            if (x < g.x0 + b - 1) {
                z = Z[0] >> 3;
            } else {
                const int32_t seg = (x - (g.x0 + b - 1)) / b;
                if (seg > g.nx - 3) {
                    z = Z[static_cast<size_t>(g.nx - 1)] >> 3;
                } else {
                    const int32_t t = (x - (g.x0 + b - 1)) % b, j = b - 1 - t;
                    const int32_t own = Z[static_cast<size_t>(seg + 1)];
                    const int32_t other = Z[static_cast<size_t>(j >= b / 2 ? seg : seg + 2)];
                    // The difference is rounded to whole eighths before it is weighted, so the
                    // blend along x is coarser than the one along y.
                    const int32_t d = (other - own + 127) >> 8;
                    z = (weights[j] * d + own) >> 3;
                }
            }
            z = std::clamp(z, 0, std::max(zLimit, 0));
            SampleFrameStack(frames, count, row + static_cast<size_t>(x) * 2, row + static_cast<size_t>(x & ~1) * 2, z,
                             kernel, texture + (static_cast<size_t>(y) * w + x) * bpp);
        }
    }
}

}  // namespace focus_scan
