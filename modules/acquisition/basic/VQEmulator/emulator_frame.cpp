// The synthetic frame: the comb profile and the band of rows with noise,
// spikes and the offset; each step truncated to an integer, kept in 16 bits.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "emulator.h"
#include "sdk/vq_int_range.h"

namespace emulator {

CVQZone ReadZone(const CVQVar& zones) {
    CVQZone z;
    z.x0 = zones[0];
    z.x1 = zones[1];
    z.y0 = zones[2];
    z.y1 = zones[3];
    const int32_t bx = zones[4], by = zones[5];
    z.bx = bx > 1 ? bx : 1;
    z.by = by > 1 ? by : 1;
    // Measured in 64 bits: a damaged zone wider than the integers stops at
    // their end, and the caller's buffer check refuses it.
    const auto span = [](int32_t from, int32_t to, int32_t binning) {
        const int64_t n = to >= from ? (static_cast<int64_t>(to) - from + 1) / binning : 0;
        return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    };
    z.width = span(z.x0, z.x1, z.bx);
    z.height = span(z.y0, z.y1, z.by);
    return z;
}

void CombProfile(const float* axis, int32_t n, double m, float* profile) {
    for (int32_t p = 0; p < n; ++p) {
        const double t = axis[p];
        double sum = 0;
        const auto first = static_cast<int64_t>((t - 75) / 150), last = static_cast<int64_t>((t + 75) / 150);
        for (int64_t k = first; k <= last; ++k) {
            const double d = (t - 150.0 * static_cast<double>(k)) / 25.0;
            sum += m * 1.45 * std::exp(-d * d);
        }
        profile[p] = static_cast<float>(sum);
    }
}

void RenderFrame(const CVQFrameRecipe& r, const float* profile, CVQNoise& noise, uint16_t* frame) {
    const bool spikes = r.spikeLevel > 0 && r.spikeProbability > 0;
    const double hw2 = r.halfWidth * r.halfWidth;
    for (int32_t row = 0; row < r.height; ++row) {
        const double d = row - r.centre;
        const double i = r.height < 2 ? r.intensity : (hw2 > 0 ? r.intensity * std::exp(-d * d / hw2) : 0.0);
        uint16_t* line = frame + static_cast<ptrdiff_t>(row) * r.width;
        // Each step truncated; a value past the 32-bit range (a bright data
        // item on a long exposure) saturates and a NaN counts as 0.
        for (int32_t c = 0; c < r.width; ++c) {
            int32_t value = VQClampToInt32(r.noise >= 0 ? noise.Next() * r.noise / 32767
                                                        : noise.Next() * (-r.noise / 1000) * i / 32767);
            if (spikes && noise.Next() * 100.0 / 32767 < r.spikeProbability)
                value = VQClampToInt32(value + noise.Next() * r.spikeLevel / 32767);
            value = VQClampToInt32(value + profile[c] * i);
            value = VQClampToInt32(value + 300.0);
            line[c] = static_cast<uint16_t>(value);
        }
    }
}

}  // namespace emulator
