// Starting values of the peaks of a one-spectrum data: position on the
// nearest extremum, height above the baseline, width from the half-height points.

#include <cmath>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"

int32_t InitialisePeaks(CVQPeaker& module, const CVQVar& data, int32_t mode, CVQStatus* ctx, bool) {
    CVQLock lock(&module.m_TableLock);
    const CVQVar params = ModuleParams(ctx);
    const CVQVar peaks = data["Peaks"];
    peaks["FitMode"].Exchange(params["FitMode"], 1);
    peaks["FitIntens"].Set(params["FitIntens"].Get(0.0), 1);
    const CVQVar table = peaks["Table"];
    // The count read under the lock sizes everything below.
    const int32_t count = table.GetSize();
    const int32_t unit = data["Matrix"]["Axis"][1]["ApplyUnit"];
    if (!data["AppoxUnit"].Exists()) data["AppoxUnit"] = unit;
    if (static_cast<int32_t>(data["AppoxPeaks"]) == count &&
        static_cast<int32_t>(data["AppoxUnit"]) == unit)
        return 0;
    data["AppoxPeaks"] = count;
    data["AppoxUnit"] = unit;
    data["PeaksArray"].Remove(1);
    if (count == 0) return 0;
    if (SpectrumCount(data) > 1) return E_NOTIMPL;  // maps: not built yet

    CVQFloatBlock x(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    CVQFloatBlock y(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    if (!x.data || !y.data || y.count < x.count) return E_FAIL;
    const int32_t n = x.count;
    std::vector<float> b(static_cast<size_t>(n));
    EvaluateBaseline(b.data(), x.data, data, x.data, n, y.data, n, true, ctx, nullptr, 0);
    const CVQVar unitParams = params["RelUnit"];
    const double minW = std::fabs(unitParams["MinW"].SetDefault(0.01).Get(0.01));
    const double maxW = std::fabs(unitParams["MaxW"].SetDefault(200.0).Get(200.0));
    const double centre = unitParams["CenterP"].SetDefault(15.0).Get(15.0);
    const bool negative = (mode & 0x40) != 0;
    auto net = [&](int32_t m) { return y.data[m] - b[m]; };

    for (int32_t j = 0; j < count; ++j) {
        const CVQVar rec = table[j];
        const bool hasA = rec["a"].Exists(), hasW = rec["w"].Exists();
        if ((mode & 0x100) && (mode & 0x4) && !(mode & 0x20) && hasA && hasW) continue;
        double pos = rec["p"];
        int32_t i = BanderRoot()->FindNearest(x.data, n, pos);
        if (mode & 0x20) {
            const double o = rec["Origin"]["p"];
            int32_t lo = BanderRoot()->FindNearest(x.data, n, o - centre);
            int32_t hi = BanderRoot()->FindNearest(x.data, n, o + centre);
            if (lo > hi) std::swap(lo, hi);
            float h = net(i);
            const bool positive = h >= 0 || !negative;
            int32_t best = -1;
            for (int32_t dir : {-1, 1}) {
                for (int32_t m = i; m > lo && m < hi; m += dir) {
                    const float v = net(m);
                    if (positive ? v < 0.25f * h : v > 0.25f * h) break;
                    if (m < 1 || m + 1 >= n) continue;
                    const float l = net(m - 1), r = net(m + 1);
                    const bool extremum = (v >= l && v >= r) || (v <= l && v <= r);
                    if (extremum && (positive ? v > h : v < h)) {
                        best = m;
                        h = v;
                    }
                }
            }
            if (best >= 0) {
                i = best;
                pos = x.data[best];
                rec["p"] = pos;
            }
        }
        double height;
        if ((mode & 0x100) && hasA) {
            height = rec["a"];
        } else {
            height = net(i);
            rec["a"] = height;
        }
        float d = std::fabs(x.data[0] - x.data[n - 1]);
        for (int32_t dir : {-1, 1}) {
            for (int32_t m = i + dir; m >= 0 && m < n; m += dir) {
                float v = net(m), half = static_cast<float>(height * 0.5);
                if (negative) {
                    v = std::fabs(v);
                    half = std::fabs(half);
                }
                if (half > v) {
                    d = std::min(d, static_cast<float>(std::fabs(x.data[m] - pos)));
                    break;
                }
            }
        }
        double width = 2.0 * d;
        if (minW > width) width = minW;
        if (maxW < width) width = maxW;
        if (!((mode & 0x4) && hasW)) rec["w"] = width;
    }
    return 0;
}
