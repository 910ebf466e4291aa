// The overlap shift search (see montage_shift.h).

#include "montage_shift.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace montage {

namespace {

// Finds the integer shift at which two strips lying side by side in one buffer match best. Both
// searches first halve the strips in place when a reduction is asked and enough pixels remain,
// then work only on the binned sizes. The float search takes its window energies from a table of
// running squares and its cross products from a dot routine picked for the processor, one thread
// per row of shifts; the colour search sums bytes directly on one thread. The winning shift is
// scaled back to input pixels and scored by correlation and contrast. The caller's buffer is
// scratch space and can't be searched again as the original strips.
int32_t BinningFactor(int32_t reduction, int32_t w, int32_t h, int32_t sx, int32_t sy) {
    if (reduction < 2) return 1;
    for (int32_t b = reduction; b >= 2; --b)
        if (w / b - sx / b >= 4 && h / b - sy / b >= 4) return 2;
    return 1;
}

// A null word or a zero mask means the search can't be stopped. Relaxed order is enough because
// the word only carries the request and no other data is read on the strength of it.
bool Stopped(const std::atomic<uint32_t>* word, uint32_t mask) {
    return word && (word->load(std::memory_order_relaxed) & mask) != 0;
}

// The dot product of two float runs, eight lanes at a time with fused
// multiply-adds where the processor has them, summed in double at the end.
__attribute__((target("avx2,fma"))) double DotWide(const float* a, const float* b, int32_t n) {
    // Four sums in flight hide the latency of the multiply-adds.
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps(), acc2 = _mm256_setzero_ps(),
           acc3 = _mm256_setzero_ps();
    int32_t j = 0;
    // With n = 45 this loop takes 32 products, the next one 8, and the scalar loop the last 5. The
    // loads are unaligned because a window may start at any column.
    for (; j + 32 <= n; j += 32) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j + 8), _mm256_loadu_ps(b + j + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j + 16), _mm256_loadu_ps(b + j + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j + 24), _mm256_loadu_ps(b + j + 24), acc3);
    }
    for (; j + 8 <= n; j += 8) acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j), acc0);
    float lanes[8];
    _mm256_storeu_ps(lanes, _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3)));
    double sum = 0;
    for (float lane : lanes) sum += lane;
    for (; j < n; ++j) sum += static_cast<double>(a[j]) * b[j];
    return sum;
}

// The variant for processors without AVX2 or FMA. It rounds after the multiply and again after the
// add, so its sums can differ from DotWide in the last digits. Up to 15 products are left to the
// scalar tail.
double DotNarrow(const float* a, const float* b, int32_t n) {
    __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps(), acc2 = _mm_setzero_ps(), acc3 = _mm_setzero_ps();
    int32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + j), _mm_loadu_ps(b + j)));
        acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(a + j + 4), _mm_loadu_ps(b + j + 4)));
        acc2 = _mm_add_ps(acc2, _mm_mul_ps(_mm_loadu_ps(a + j + 8), _mm_loadu_ps(b + j + 8)));
        acc3 = _mm_add_ps(acc3, _mm_mul_ps(_mm_loadu_ps(a + j + 12), _mm_loadu_ps(b + j + 12)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_add_ps(_mm_add_ps(acc0, acc1), _mm_add_ps(acc2, acc3)));
    double sum = static_cast<double>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    for (; j < n; ++j) sum += static_cast<double>(a[j]) * b[j];
    return sum;
}

using DotProc = double (*)(const float*, const float*, int32_t);
// Both features are asked for because DotWide is compiled for both; on a processor lacking either,
// its instructions would fault.
DotProc ChooseDot() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? DotWide : DotNarrow; }

}  // namespace

// The margins must not be negative. found and gainOut are written only when a best shift exists,
// so after a result of 0 or -1 from the early returns they hold what the caller put there. gainOut
// may be null.
float FindOverlapShift(int32_t reduction, float* buffer, int32_t w, int32_t h, int32_t p, int32_t sx, int32_t sy,
                       int32_t found[2], float* gainOut, const std::atomic<uint32_t>* stopWord, uint32_t stopMask) {
    const int32_t f = BinningFactor(reduction, w, h, sx, sy);
    if (f == 2) {
        const int32_t w2 = w / 2, h2 = h / 2;
        // Output row y overlaps input rows that are still being read (row 0 lands on row 0), so
        // each row is built aside and copied afterwards. It ends before input row 2y + 2 begins,
        // so rows not yet read stay intact.
        std::vector<float> row(static_cast<size_t>(2) * w2 * p);
        for (int32_t y = 0; y < h2; ++y) {
            const float* r0 = buffer + static_cast<size_t>(2 * y) * 2 * w * p;
            const float* r1 = r0 + static_cast<size_t>(2) * w * p;
            for (int32_t s = 0; s < p; ++s)
                for (int32_t half = 0; half < 2; ++half)
                    for (int32_t u = 0; u < w2; ++u) {
                        // Four pixels are summed, not averaged: the common factor cancels in the
                        // correlation and in the gain, though the contrast part of the score grows
                        // with it. An odd last column or row is dropped.
                        const size_t in = static_cast<size_t>(s) * 2 * w + static_cast<size_t>(half) * w + 2 * u;
                        row[static_cast<size_t>(s) * 2 * w2 + static_cast<size_t>(half) * w2 + u] =
                            r0[in] + r0[in + 1] + r1[in] + r1[in + 1];
                    }
            std::memcpy(buffer + static_cast<size_t>(y) * 2 * w2 * p, row.data(), row.size() * sizeof(float));
        }
        // The rows are now packed at the binned width, so the stride below must be derived after
        // this point. An odd margin rounds down: 5 becomes 2, which reaches 4 input pixels.
        w = w2;
        h = h2;
        sx /= 2;
        sy /= 2;
    }
    // The compared window has the same size for all shifts, so the scores are comparable. For a
    // shift dx the first strip starts at (dx + sx) / 2 and the second at (sx - dx) / 2; the starts
    // differ by exactly dx even when the halves round down. With sx = 4 and dx = 1 they are 2 and
    // 1.
    const int32_t ow = w - sx, rows = h - sy;
    if (ow <= 0 || rows <= 0) return 0;
    const size_t stride = static_cast<size_t>(2) * w * p;
    // Sums of squares of every window from running sums over both strips of
    // every segment: entry (y, s, half, x) sums rows < y and columns < x.
    const size_t line = static_cast<size_t>(w) + 1;
    // Row 0 and column 0 stay zero, so windows touching the top or left border need no special
    // case. Doubles keep the differences of large running sums accurate.
    std::vector<double> squares(static_cast<size_t>(h + 1) * p * 2 * line, 0.0);
    auto at = [&](int32_t y, int32_t s, int32_t half, int32_t x) -> double& {
        return squares[((static_cast<size_t>(y) * p + s) * 2 + half) * line + x];
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t s = 0; s < p; ++s)
            for (int32_t half = 0; half < 2; ++half) {
                const float* v = buffer + y * stride + static_cast<size_t>(s) * 2 * w + static_cast<size_t>(half) * w;
                double run = 0;
                for (int32_t x = 0; x < w; ++x) {
                    run += static_cast<double>(v[x]) * v[x];
                    at(y + 1, s, half, x + 1) = at(y, s, half, x + 1) + run;
                }
            }
    // Four table corners per segment give the sum of squares of a window, whatever its size.
    // Overlapping parts are subtracted twice and therefore added back once.
    auto window = [&](int32_t half, int32_t r, int32_t c) {
        double sum = 0;
        for (int32_t s = 0; s < p; ++s)
            sum += at(r + rows, s, half, c + ow) - at(r, s, half, c + ow) - at(r + rows, s, half, c) + at(r, s, half, c);
        return sum;
    };
    // Chosen once, on the first call, and before the parallel loop starts.
    static const DotProc Dot = ChooseDot();
    const int32_t nx = 2 * sx + 1, ny = 2 * sy + 1;
    std::vector<float> scores(static_cast<size_t>(nx) * ny, 0.0f), saas(scores.size()), sbbs(scores.size());
    std::atomic<bool> stopped{false};
    // Each row of shifts on its own: the products row by row, every shift of
    // the row over the same pair of lines while they are in the cache.
#pragma omp parallel for schedule(dynamic)
    for (int32_t iy = 0; iy < ny; ++iy) {
        // An OpenMP loop can't be left with break, so after a stop the remaining rows are passed
        // over here.
        if (stopped.load(std::memory_order_relaxed)) continue;
        const int32_t dy = iy - sy;
        const int32_t r1 = (dy + sy) / 2, r2 = (sy - dy) / 2;
        // Declared inside the loop so that each row of shifts has its own sums; the shared score
        // arrays are written at indices of this row only.
        std::vector<double> sab(static_cast<size_t>(nx), 0.0);
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t s = 0; s < p; ++s) {
                const float* rowA = buffer + (r1 + i) * stride + static_cast<size_t>(s) * 2 * w;
                const float* rowB = buffer + (r2 + i) * stride + static_cast<size_t>(s) * 2 * w + w;
                for (int32_t ix = 0; ix < nx; ++ix) {
                    const int32_t dx = ix - sx;
                    sab[static_cast<size_t>(ix)] += Dot(rowA + (dx + sx) / 2, rowB + (sx - dx) / 2, ow);
                }
            }
        bool evaluated = false;
        for (int32_t ix = 0; ix < nx; ++ix) {
            const int32_t dx = ix - sx;
            const double saa = window(0, r1, (dx + sx) / 2), sbb = window(1, r2, (sx - dx) / 2);
            const size_t k = static_cast<size_t>(iy) * nx + ix;
            saas[k] = static_cast<float>(saa);
            sbbs[k] = static_cast<float>(sbb);
            // A window that is all zero has no defined correlation. Its score stays 0 and can't
            // win below.
            if (saa <= 0 || sbb <= 0) continue;
            scores[k] = static_cast<float>(sab[static_cast<size_t>(ix)] / std::sqrt(saa * sbb));
            evaluated = true;
        }
        // The stop request is asked after shifts that were evaluated: a
        // search that skips every shift ends with 0 as it would unstopped.
        if (evaluated && Stopped(stopWord, stopMask)) stopped = true;
    }
    if (stopped) return -1;
    // The first best in row order, as a search shift by shift would take it.
    float best = 0, bestSaa = 0, bestSbb = 0, bestS = 0;
    int32_t bx = 0, by = 0;
    for (int32_t iy = 0; iy < ny; ++iy)
        for (int32_t ix = 0; ix < nx; ++ix) {
            const size_t k = static_cast<size_t>(iy) * nx + ix;
            // Strictly greater keeps the earliest of equal scores, and doing this after the
            // parallel loop makes the choice independent of the thread order. Starting from 0
            // rules out negative correlations.
            if (scores[k] > best) {
                best = scores[k];
                bx = ix - sx;
                by = iy - sy;
                bestSaa = saas[k];
                bestSbb = sbbs[k];
                // The ratio of the RMS levels, second strip over first.
                bestS = std::sqrt(bestSbb / bestSaa);
            }
        }
    if (best <= 0) return 0;
    float sumA = 0, sumB = 0;
    const int32_t c1 = (bx + sx) / 2, r1 = (by + sy) / 2, c2 = (sx - bx) / 2, r2 = (sy - by) / 2;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t s = 0; s < p; ++s)
            for (int32_t j = 0; j < ow; ++j) {
                sumA += buffer[(r1 + i) * stride + static_cast<size_t>(s) * 2 * w + c1 + j];
                sumB += buffer[(r2 + i) * stride + static_cast<size_t>(s) * 2 * w + w + c2 + j];
            }
    const float n = static_cast<float>(ow) * static_cast<float>(rows * p);
    // The square root splits the level ratio evenly. With sums of squares 100 and 1600, bestS is 4
    // and the gain 2: multiplying the first strip by 2 and dividing the second by 2 brings both to
    // the same RMS.
    if (gainOut) *gainOut = std::sqrt(bestS);
    found[0] = bx * f;
    found[1] = by * f;
    // n times the sum of squares minus the squared sum is n² times the variance, taken here for
    // both strips after the gain. Two flat strips correlate perfectly without centring, and this
    // factor pulls their score towards 0. The clamp catches a small negative result of rounding.
    return best * best * std::sqrt(std::max(0.f, bestS * (n * bestSaa - sumA * sumA) + (n * bestSbb - sumB * sumB) / bestS));
}

float FindOverlapShiftRgb(int32_t reduction, uint8_t* buffer, int32_t w, int32_t h, int32_t bpp, int32_t sx,
                          int32_t sy, int32_t found[2], float* gainOut, const std::atomic<uint32_t>* stopWord,
                          uint32_t stopMask) {
    const int32_t f = BinningFactor(reduction, w, h, sx, sy);
    if (f == 2) {
        const int32_t w2 = w / 2, h2 = h / 2;
        std::vector<uint8_t> row(static_cast<size_t>(2) * w2 * bpp);
        for (int32_t y = 0; y < h2; ++y) {
            const uint8_t* r0 = buffer + static_cast<size_t>(2 * y) * 2 * w * bpp;
            const uint8_t* r1 = r0 + static_cast<size_t>(2) * w * bpp;
            std::memcpy(row.data(), buffer + static_cast<size_t>(y) * 2 * w2 * bpp, 0);
            for (int32_t half = 0; half < 2; ++half)
                for (int32_t u = 0; u < w2; ++u) {
                    const size_t in = (static_cast<size_t>(half) * w + 2 * u) * bpp;
                    uint8_t* out = row.data() + (static_cast<size_t>(half) * w2 + u) * bpp;
                    // Here the mean is stored, rounded down, since it must fit a byte again: 4 x
                    // 255 >> 2 is 255.
                    for (int32_t c = 0; c < 3; ++c)
                        out[c] = static_cast<uint8_t>((r0[in + c] + r0[in + bpp + c] + r1[in + c] + r1[in + bpp + c]) >> 2);
                    // The fourth byte is not binned; it keeps the value already at the
                    // destination, and the search reads only the first three.
                    if (bpp == 4) out[3] = buffer[static_cast<size_t>(y) * 2 * w2 * bpp + (static_cast<size_t>(half) * w2 + u) * bpp + 3];
                }
            std::memcpy(buffer + static_cast<size_t>(y) * 2 * w2 * bpp, row.data(), row.size());
        }
        w = w2;
        h = h2;
        sx /= 2;
        sy /= 2;
    }
    const int32_t ow = w - sx;
    int32_t rows = h - sy, rowStep = 1;
    // Large searches compare every other row. With 500 rows and margins of 21 x 21 (441), 250 rows
    // are used, the last at offset 498, still inside the window.
    if (rows > 400 && sx * sy > 400) {
        rowStep = 2;
        rows /= 2;
    }
    if (ow <= 0 || rows <= 0) return 0;
    const size_t stride = static_cast<size_t>(2) * w * bpp;
    float best = 0, bestSaa = 0, bestSbb = 0, bestS = 0;
    int32_t bx = 0, by = 0;
    for (int32_t dy = -sy; dy <= sy; ++dy)
        for (int32_t dx = -sx; dx <= sx; ++dx) {
            const int32_t c1 = (dx + sx) / 2, r1 = (dy + sy) / 2, c2 = (sx - dx) / 2, r2 = (sy - dy) / 2;
            float saa = 0, sab = 0, sbb = 0;
            for (int32_t i = 0; i < rows; ++i) {
                const uint8_t* a = buffer + (r1 + i * rowStep) * stride + static_cast<size_t>(c1) * bpp;
                const uint8_t* b = buffer + (r2 + i * rowStep) * stride + (static_cast<size_t>(w) + c2) * bpp;
                // Integer sums are exact within a row and are turned into floats once per row. At
                // 3 x 255² per pixel, 32 bits hold rows of up to 22017 pixels.
                uint32_t raa = 0, rab = 0, rbb = 0;
                for (int32_t j = 0; j < ow; ++j)
                    for (int32_t c = 0; c < 3; ++c) {
                        const uint32_t x = a[j * bpp + c], y = b[j * bpp + c];
                        raa += x * x;
                        rab += x * y;
                        rbb += y * y;
                    }
                saa += static_cast<float>(raa);
                sab += static_cast<float>(rab);
                sbb += static_cast<float>(rbb);
            }
            if (saa == 0 || sbb == 0) continue;
            // Equal to sab / sqrt(saa * sbb). With 100, 400 and sab = 200, the scale is 2 and r is
            // 1.
            const float scale = std::sqrt(sbb / saa), r = sab / (saa * scale);
            if (r > best) {
                best = r;
                bx = dx;
                by = dy;
                bestSaa = saa;
                bestSbb = sbb;
                bestS = scale;
            }
            if (Stopped(stopWord, stopMask)) return -1;
        }
    if (best <= 0) return 0;
    float sumA = 0, sumB = 0;
    const int32_t c1 = (bx + sx) / 2, r1 = (by + sy) / 2, c2 = (sx - bx) / 2, r2 = (sy - by) / 2;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < ow; ++j)
            for (int32_t c = 0; c < 3; ++c) {
                sumA += buffer[(r1 + i * rowStep) * stride + static_cast<size_t>(c1 + j) * bpp + c];
                sumB += buffer[(r2 + i * rowStep) * stride + (static_cast<size_t>(w) + c2 + j) * bpp + c];
            }
    // Counts the samples actually summed, so it must use the halved row count that bestSaa and
    // bestSbb were taken with.
    const float n = static_cast<float>(ow) * static_cast<float>(rows) * 3;
    if (gainOut) *gainOut = std::sqrt(bestS);
    found[0] = bx * f;
    found[1] = by * f;
    return best * best * std::sqrt(std::max(0.f, bestS * (n * bestSaa - sumA * sumA) + (n * bestSbb - sumB * sumB) / bestS));
}

}  // namespace montage
