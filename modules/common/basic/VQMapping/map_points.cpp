// One map value per spectrum and the progressive scan.

#include "modules/common/basic/VQMapping/map_points.h"

#include <algorithm>
#include <vector>
#include <cmath>

// Reduces a spectrum to one map value and decides which spectrum comes next. ComputeMapPoint
// clamps the range, takes off an optional baseline drawn between averaged end points, then reduces
// the range by kind or through an external function; StoreMapValue writes the result as one cell
// or a block. NextMapPoint keeps no state: the caller holds point, column, pass and step between
// calls, starting with the step from FirstMapStep. The labels stand in the order of the kind
// numbers.
const char* const kMapKindLabels[6] = {
    "Max height", "Area", "Max position", "Peak width", "Average intensity", "Sum intensity"};

double AverageAround(const float* values, int32_t count, int32_t index, int32_t halfWidth,
                     double otherwise) {
    double s = 0.0;
    int32_t k = 0;
    // In 64 bits: a window at either end of the int range does not wrap.
    const int64_t first = std::max<int64_t>(static_cast<int64_t>(index) - halfWidth, 0);
    // With count 0 this is -1, so the loop does not run and the fallback is returned.
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(index) + halfWidth, count - 1);
    for (int64_t j = first; j <= last; ++j) s += values[j], ++k;
    const double mean = k ? s / k : 0.0;
    return mean != 0.0 ? mean : otherwise;
}

void StoreMapValue(float* map, int32_t count, int32_t index, int32_t column, int32_t width,
                   int32_t block, float value) {
    if (block <= 1) {
        if (index >= 0 && index < count) map[index] = value;
        return;
    }
    // Offsets lo to hi span exactly block cells: block 4 gives -3 to 0, block 5 gives -3 to 1.
    const int32_t lo = -(block / 2 + 1), hi = block - block / 2 - 2;
    for (int32_t dl = lo; dl <= hi; ++dl) {
        const int32_t line = index + dl * width;
        if (line - column < 0) continue;  // before the first map line
        for (int32_t dc = lo; dc <= hi; ++dc) {
            const int32_t c = column + dc;
            if (c < 0) continue;
            // Stopping at the right edge keeps the block from running on into the next map line.
            if (c >= width) break;
            const int32_t at = line + dc;
            if (at >= count) return;
            if (at >= 0) map[at] = value;
        }
    }
}

double ComputeMapPoint(const CVQMapPointArgs& a) {
    double v = 0.0;
    // A hidden or empty spectrum still stores 0, overwriting what its cell held.
    if (!a.hidden && a.points > 0) {
        const int32_t last = a.points - 1;
        const int32_t from = std::clamp(a.from, 0, last), to = std::clamp(a.to, 0, last);
        double b0 = 0.0, slope = 0.0;
        if (a.baseline) {
            b0 = AverageAround(a.y, a.points, from, a.halfWindow, 0.0);
            const double b1 = AverageAround(a.y, a.points, to, a.halfWindow, 0.0);
            double dx = a.x[to] - a.x[from];
            if (dx == 0.0) dx = 1.0;
            slope = (b1 - b0) / dx;
        }
        // The baseline comes off before clamping: intensity 5 over a baseline of 7 gives -2, then
        // 0 if clamping is on.
        auto corrected = [&](int32_t i) {
            double c = a.y[i];
            if (a.baseline) c -= b0 + (a.x[i] - a.x[from]) * slope;
            if ((a.options & 0x20000000) && c < 0.0) c = 0.0;
            return c;
        };
        if (a.external) {
            // Corrected values only when a baseline or clamping changes them.
            const int32_t size = to - from + 1;
            std::vector<float> scratch;
            const float* y = a.y + from;
            if (a.baseline || (a.options & 0x20000000)) {
                scratch.resize(static_cast<size_t>(size));
                for (int32_t i = 0; i < size; ++i)
                    scratch[i] = static_cast<float>(corrected(from + i));
                y = scratch.data();
            }
            v = a.external(a.x + from, y, size, a.index);
            StoreMapValue(a.map, a.mapCount, a.index, a.column, a.width, a.block,
                          static_cast<float>(v));
            return v;
        }
        double best = 0.0, sum = 0.0;
        int32_t bestAt = -1, count = 0;
        bool allZero = true;
        for (int32_t i = from; i <= to; ++i) {
            const double c = corrected(i);
            allZero = allZero && c == 0.0;
            ++count;
            switch (a.kind) {
                case 0:
                case 2:
                case 3:
                    // The first point is taken even when negative; of equal maxima the first wins.
                    if (bestAt < 0 || c > best) best = c, bestAt = i;
                    break;
                case 1: {
                    // Each point weighs half the distance to both neighbours, or the whole
                    // distance if it has one: on axis 0, 1, 3 the weights are 1, 1.5 and 2.
                    // Neighbours outside the range count too.
                    const double left = i > 0 ? std::fabs(a.x[i] - a.x[i - 1]) : 0.0;
                    const double right = i < last ? std::fabs(a.x[i + 1] - a.x[i]) : 0.0;
                    const double step = left != 0.0 && right != 0.0 ? (left + right) / 2
                                                                    : (left != 0.0 ? left : right);
                    sum += c * step;
                    break;
                }
                case 4:
                case 5:
                    sum += c;
                    break;
                default:
                    break;
            }
        }
        switch (a.kind) {
            case 0:
                v = best;
                break;
            case 1:
            case 5:
                v = sum;
                break;
            case 2:
                // An empty range leaves allZero true, so bestAt of -1 is not used as an index.
                v = allZero ? 0.0 : a.x[bestAt];
                break;
            case 3: {
                if (allZero) break;
                // Walks outward to the first point below half height or the range end, without
                // interpolation: 0, 4, 10, 4, 0 at unit spacing gives 2.
                const double half = best / 2;
                int32_t l = bestAt, r = bestAt;
                while (l > from && corrected(l) >= half) --l;
                while (r < to && corrected(r) >= half) ++r;
                v = std::fabs(a.x[r] - a.x[l]);
                break;
            }
            case 4:
                v = count > 1 ? sum / count : sum;
                break;
            default:
                break;
        }
    }
    StoreMapValue(a.map, a.mapCount, a.index, a.column, a.width, a.block, static_cast<float>(v));
    return v;
}

int32_t FirstMapStep(int32_t spectra, bool noProgression) {
    if (noProgression) return 1;
    // Never below 1, so the scan advances: 16384 spectra give 8, 65536 give 16.
    return static_cast<int32_t>(std::sqrt(static_cast<double>(spectra)) * 31.0 / 511.0 + 1.0);
}

void NextMapPoint(int32_t* p, int32_t* q, int32_t* r, int32_t* s, int32_t w, int32_t n, bool f) {
    if (n <= 16384 || f) *s = 1;
    *p += *s;
    *q += *s;
    // The step back returns p to the line just scanned before rounding down. With width 10 and
    // step 4, p goes 8, 12, back to 8, then to 40; rounding from 12 would give 50.
    if (*q < w) return;
    *q = 0;
    *p -= *s;
    *p = *p - *p % w + *s * w;
    if (*p < n) return;
    *p = 0;
    *q = 0;
    ++*r;
    // Starting at pass 0, step 32 shrinks to 13, then 5, then 1. A step of 4 or less goes straight
    // to 1 and pass 3.
    if (*r < 3) *s = static_cast<int32_t>(*s / 2.3);
    if (*s > 4 && *r < 3) return;
    *s = 1;
    if (*r < 3) *r = 3;
}
