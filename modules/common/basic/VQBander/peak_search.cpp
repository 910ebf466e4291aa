// The peak search: a new peak at every maximum of the spectrum above its
// baseline that passes the amplitude threshold and dominates its window; for a
// map the upper envelope of all its spectra is searched.

#include <algorithm>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/vq_codes.h"

int32_t FindPeaks(CVQPeaker& module, int32_t dataID, int32_t halfWindow, int32_t flags,
                  CVQStatus* ctx, double fraction) {
    IVQRoot* root = BanderRoot();
    const CVQVar data = DataPath(ctx, dataID);
    CVQVar path = data;
    double low = 0, high = 0, span = 0;
    root->GetLimits(&path, 0, &low, &high, &span, 0);
    const double threshold = low + fraction * span;
    const CVQAxisLine x(data);
    if (!x.data) return E_FAIL;
    const int32_t n = x.count;
    // The table changes only under its lock, as the initialisation's does.
    CVQLock lock(&module.m_TableLock);
    {
        CVQLineReader reader(data, n, VQT_GET_BLOCK_PAGED);
        if (!reader.IsOpen()) return E_FAIL;
        const float* line = reader.Lines() > 0 ? reader.Line(0) : nullptr;
        if (line && data.Exists()) {
            std::vector<float> y(line, line + n);
            if (reader.Lines() > 1) {
                CVQFloatBlock bounds(data["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_GET_BLOCK);
                if (bounds.node.Exists()) {
                    if (!bounds.data || bounds.count < 2 * n) return E_FAIL;
                    std::copy(bounds.data + n, bounds.data + 2 * n, y.begin());
                }
            }
            reader.Close();
            std::vector<float> b(static_cast<size_t>(n));
            EvaluateBaseline(b.data(), x.data, data, x.data, n, y.data(), n, true, ctx, nullptr, 0);
            data["Peaks"]["Table"].Remove(1);
            int32_t found = 0;
            for (int32_t j = 0; j < n;) {
                if (found >= kMaxPeaks || ((flags & 1) && ctx && ctx->IsStopped())) break;
                const float d = y[j] - b[j];
                bool peak = y[j] >= threshold;
                // The half window is the user's number: the window's ends are
                // taken in 64 bits, so a huge one covers the spectrum.
                const auto last = static_cast<int32_t>(std::min<int64_t>(int64_t{j} + halfWindow, n));
                const auto start =
                    static_cast<int32_t>(std::max<int64_t>(int64_t{j} - halfWindow, 0));
                for (int32_t k = start; peak && k < last; ++k)
                    if (y[k] - b[k] > d) peak = false;
                if (!peak) {
                    ++j;
                    continue;
                }
                // A flat top counts once, at its middle.
                int32_t lo = j, hi = j + 1;
                while (lo > 0 && y[lo - 1] - b[lo - 1] == d) --lo;
                while (hi < n && y[hi] - b[hi] == d) ++hi;
                double position = 0;
                for (int32_t i = lo; i < hi; ++i) position += x.data[i];
                position /= hi - lo;
                SetPeak(module, data, found, false, false, ctx, true, position, 0.0);
                ++found;
                j = hi;
            }
        }
    }
    data["AppoxPeaks"] = 0;
    // The new table's starting values; their failure (a map without bounds) is the search's.
    return InitialiseWithMode(module, data, ctx, false);
}
