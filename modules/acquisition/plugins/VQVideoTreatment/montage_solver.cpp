// The montage placement solver (see montage_solver.h).

#include "montage_solver.h"
#include "montage_run.h"

#include <cmath>

namespace montage {

namespace {

// Turns measured couples into start and end offsets and edge gains for each frame. ApplyCouples
// drives it: it asks EstimateScaleCorrection once per axis for a stretch common to all frames,
// then gathers each frame's own couples into weighted sums and hands the ratio sums to
// BalanceGains. The incremental pass can overwrite offsets with the stretch and replaces measured
// gains, while the final form adds to the offsets and multiplies the gains. Couples refer to
// frames by their index in the placement list.
struct Entry {
    float value, weight;
};

// The candidate starts at the first entry; the others are examined from the
// last back to the second, replacing it only when strictly lower (or higher).
size_t Extreme(const std::vector<Entry>& e, bool highest) {
    // The list must not be empty, or size() - 1 wraps around. Weights 3, 1, 1 give index 2 as the
    // lowest, the later of the two equals.
    size_t at = 0;
    for (size_t i = e.size() - 1; i >= 1; --i)
        if (highest ? e[i].weight > e[at].weight : e[i].weight < e[at].weight) at = i;
    return at;
}

// Gives the side index used by BalanceGains. Flag 8 on the second frame with axis 1 gives side 3,
// high y; a clear bit means the low side.
int32_t Side(const Couple& c, int32_t axis, bool isFirst) {
    const bool high = isFirst ? (c.flags & (1 << axis)) != 0 : (c.flags & (4 << axis)) != 0;
    return high ? axis + 2 : axis;
}

float Shift(const Couple& c, int32_t axis) { return axis == 0 ? c.shiftX : c.shiftY; }
float Ratio(const Couple& c, int32_t axis) { return axis == 0 ? c.ratioX : c.ratioY; }

}  // namespace

std::optional<float> EstimateScaleCorrection(const std::vector<Couple>& couples, int32_t axis) {
    std::vector<Entry> e;
    for (const Couple& c : couples) {
        if (!(c.weight > 0)) continue;  // also a weight that is no number
        // The sign makes couples agree whichever frame lies on the high side. A couple with
        // neither bit set for this axis says nothing about the stretch and is left out.
        if (c.flags & (1 << axis))
            e.push_back({-Shift(c, axis), c.weight});
        else if (c.flags & (4 << axis))
            e.push_back({Shift(c, axis), c.weight});
    }
    const size_t n = e.size();
    if (n == 0) return std::nullopt;
    if (n >= 3) {
        // Only the heavier half and one more are kept, then the heaviest and lightest of those go
        // too. Seven entries become 4, then 2; three become 2 and are left at that.
        const size_t keep = n / 2 + 1;
        while (e.size() > keep) e.erase(e.begin() + static_cast<std::ptrdiff_t>(Extreme(e, false)));
        if (keep > 2) {
            e.erase(e.begin() + static_cast<std::ptrdiff_t>(Extreme(e, true)));
            e.erase(e.begin() + static_cast<std::ptrdiff_t>(Extreme(e, false)));
        }
    }
    float sum = 0, weights = 0;
    for (const Entry& x : e) {
        sum += x.value * x.weight;
        weights += x.weight;
    }
    if (weights <= 0) return std::nullopt;
    // Halved because the two facing edges each move by the result. Values 4 and 2 with weights 1
    // and 3 give 10 / 8 = 1.25.
    return sum / (2 * weights);
}

void BalanceGains(const float r[4], const float wr[4], float gains[4]) {
    bool present[4];
    float g[4] = {0, 0, 0, 0};
    int32_t count = 0;
    for (int32_t k = 0; k < 4; ++k) {
        present[k] = wr[k] > 0;
        if (present[k]) {
            g[k] = r[k] / wr[k];
            // A side without weight keeps the gain the caller passed in, except where three sides
            // are present and the fourth is derived. A lone side, or two opposite ones, keep their
            // plain mean ratio.
            gains[k] = g[k];
            ++count;
        }
    }
    auto f = [](double v) { return static_cast<float>(v); };
    const double exponent = static_cast<double>(0.667f);
    if (count == 4) {
        // Both opposite pairs are scaled to the same product p. Gains 16, 1, 1, 1 give p = 2, and
        // afterwards each pair multiplies to 2.
        const float p = f(std::pow(f(g[0] * g[1] * g[2] * g[3]), 0.25));
        const float t = f(std::sqrt(f(p / f(g[0] * g[2])))), u = f(std::sqrt(f(p / f(g[1] * g[3]))));
        gains[0] *= t;
        gains[2] *= t;
        gains[1] *= u;
        gains[3] *= u;
    } else if (count == 3) {
        int32_t missing = 0;
        while (present[missing]) ++missing;
        // The side opposite the missing one is balanced against the pair across it.
        const int32_t across = (missing + 2) % 4, a = (missing + 1) % 4, b = (missing + 3) % 4;
        // With 6 across from the missing side and 1 and 4 beside it, the result is 6 / 2 = 3, and
        // the missing side gets 1/3.
        gains[across] = f(g[across] / f(std::sqrt(f(g[a] * g[b]))));
        gains[missing] = f(1 / gains[across]);
    } else if (count == 2) {
        int32_t k = -1, j = -1;
        for (int32_t s = 0; s < 4; ++s)
            if (present[s]) (k < 0 ? k : j) = s;
        if ((j - k) % 2 != 0) {  // adjacent sides
            // Both lines read g, not gains, so the second doesn't see the first one's result.
            // Means of 2 and 1 become about 2.52 and 0.63.
            gains[k] = f(std::pow(f(g[k] * g[k] / g[j]), exponent));
            gains[j] = f(std::pow(f(g[j] * g[j] / g[k]), exponent));
        }
    }
}

void ApplyCouples(std::vector<FramePlacement>& placements, const std::vector<Couple>& couples, int32_t matchFlags,
                  float scale, bool finalForm) {
    const std::optional<float> mx = EstimateScaleCorrection(couples, 0), my = EstimateScaleCorrection(couples, 1);
    for (size_t i = 0; i < placements.size(); ++i) {
        FramePlacement& p = placements[i];
        // Only the sign of scale matters here. Existing offsets are replaced, so the translation
        // below must come after this step.
        if (!finalForm && scale > 0) {
            p.startX = mx.value_or(0.f);
            p.startY = my.value_or(0.f);
            p.endX = -mx.value_or(0.f);
            p.endY = -my.value_or(0.f);
        }
        if (!finalForm && matchFlags == 0) continue;
        float t[2] = {0, 0}, wt[2] = {0, 0}, r[4] = {0, 0, 0, 0}, wr[4] = {0, 0, 0, 0};
        const bool gains = (matchFlags & MATCH_EDGE_GAINS) != 0;
        const bool translate = finalForm || (matchFlags & MATCH_ABSOLUTE_RANGE) != 0;
        for (const Couple& c : couples) {
            const bool isFirst = c.first == static_cast<int32_t>(i), isSecond = c.second == static_cast<int32_t>(i);
            if ((!isFirst && !isSecond) || !(c.weight > 0)) continue;
            const float w = c.weight;
            for (int32_t a = 0; a < 2; ++a) {
                const float ratio = Ratio(c, a);
                if (gains && ratio > 0) {
                    const int32_t k = Side(c, a, isFirst);
                    // The ratio is second over first, so the second frame takes its inverse. Ratio
                    // 2 with weight 3 adds 6 to one and 1.5 to the other, means of 2 and 0.5.
                    r[k] += isFirst ? ratio * w : w / ratio;
                    wr[k] += w;
                }
                if (translate) {
                    t[a] += isFirst ? Shift(c, a) * w : -Shift(c, a) * w;
                    wt[a] += w;
                }
            }
        }
        if (translate)
            for (int32_t a = 0; a < 2; ++a)
                if (wt[a] > 0) {
                    // Each frame of a couple covers half the correction: a single shift of 4 moves
                    // the first by +2 and the second by -2.
                    const float d = t[a] / (2 * wt[a]);
                    (a == 0 ? p.startX : p.startY) += d;
                    (a == 0 ? p.endX : p.endY) += d;
                }
        if (gains) {
            if (finalForm) {
                // Starting at 1 leaves unmeasured sides unchanged by the multiplication; the other
                // branch passes the current gains for the same purpose.
                float local[4] = {1, 1, 1, 1};
                BalanceGains(r, wr, local);
                p.gainLowX *= local[0];
                p.gainLowY *= local[1];
                p.gainHighX *= local[2];
                p.gainHighY *= local[3];
            } else {
                float g[4] = {p.gainLowX, p.gainLowY, p.gainHighX, p.gainHighY};
                BalanceGains(r, wr, g);
                p.gainLowX = g[0];
                p.gainLowY = g[1];
                p.gainHighX = g[2];
                p.gainHighY = g[3];
            }
        }
    }
}

int32_t ReductionFor(int32_t size, int32_t limit) {
    // The smallest reduction r with size / r <= limit, counted without
    // stepping through every r (a grid of 2^30 steps against a limit of 10).
    if (limit <= 0 || size <= limit) return 1;
    // Size 100 with limit 10 gives 100 / 11 + 1 = 10; a reduction of 9 would still leave 11.
    return static_cast<int32_t>(static_cast<int64_t>(size) / (static_cast<int64_t>(limit) + 1) + 1);
}

}  // namespace montage
