// Starting values of a data's peaks: position on the nearest extremum, height
// above the baseline, width from the half-height points; for a map one row of
// start values per spectrum.

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/vq_codes.h"

namespace {

struct Limits {
    double minW, maxW, centre;
};

// Estimates every peak of work (the table, or its copy for a map) on one
// spectrum; real is the table itself, whose record decides what is kept.
void EstimateRow(const CVQVar& real, const CVQVar& work, int32_t count, const float* x,
                 const float* y, const float* b, int32_t n, int32_t mode, const Limits& limits,
                 bool laterRow, std::vector<double>& widths) {
    IVQRoot* root = BanderRoot();
    const bool negative = (mode & 0x40) != 0;
    auto net = [&](int32_t m) { return y[m] - b[m]; };
    for (int32_t j = 0; j < count; ++j) {
        const CVQVar rec = work[j];
        const CVQVar own = real[j];
        if ((mode & 0x100) && (mode & 0x4) && !(mode & 0x20) && rec["a"].Exists() &&
            rec["w"].Exists())
            continue;
        double pos = own["p"];
        if (laterRow) rec["p"] = pos;
        int32_t i = root->FindNearest(x, n, pos);
        if (mode & 0x20) {
            const double o = rec["Origin"]["p"];
            int32_t lo = root->FindNearest(x, n, o - limits.centre);
            int32_t hi = root->FindNearest(x, n, o + limits.centre);
            if (lo > hi) std::swap(lo, hi);
            float h = net(i);
            const bool positive = h >= 0 || !negative;
            int32_t best = -1;
            for (int32_t dir : {-1, 1}) {
                for (int32_t m = i; m > lo && m < hi; m += dir) {
                    const float v = net(m);
                    if (positive ? v < 0.25f * h : v > 0.25f * h) break;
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
                pos = x[best];
                rec["p"] = pos;
            }
        }
        double height;
        if ((mode & 0x100) && own["a"].Exists()) {
            height = rec["a"];
        } else {
            height = net(i);
            rec["a"] = height;
        }
        float d = std::fabs(x[0] - x[n - 1]);
        for (int32_t dir : {-1, 1}) {
            for (int32_t m = i + dir; m >= 0 && m < n; m += dir) {
                float v = net(m), half = static_cast<float>(height * 0.5);
                if (negative) {
                    v = std::fabs(v);
                    half = std::fabs(half);
                }
                if (half > v) {
                    d = std::min(d, static_cast<float>(std::fabs(x[m] - pos)));
                    break;
                }
            }
        }
        const double width = std::clamp(2.0 * d, limits.minW, std::max(limits.minW, limits.maxW));
        if (!((mode & 0x4) && own["w"].Exists())) rec["w"] = width;
        widths[j] += width;
    }
}

bool AllZero(const float* values, int32_t n) {
    return std::all_of(values, values + n, [](float v) { return v == 0.0f; });
}

}  // namespace

int32_t RowCount(const CVQVar& data, int32_t values, int32_t n) {
    int32_t lines = n > 0 ? values / n : 0;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    if (maxRow != 0 && maxRow != -1 && lines >= maxRow + 1) lines = maxRow + 1;
    return lines;
}

int32_t InitialisePeaks(CVQPeaker& module, const CVQVar& data, int32_t mode, CVQStatus* ctx,
                        bool background) {
    IVQRoot* root = BanderRoot();
    CVQLock lock(&module.m_TableLock);
    const CVQVar params = ModuleParams(ctx);
    const CVQVar peaks = data["Peaks"];
    peaks["FitMode"].Exchange(params["FitMode"], 1);
    peaks["FitIntens"].Set(params["FitIntens"].Get(0.0), 1);
    const CVQVar table = peaks["Table"];
    // Everything below is sized by the count read under the lock.
    const int32_t count = table.GetSize();
    const int32_t unit = data["Matrix"]["Axis"][1]["ApplyUnit"];
    if (!data["AppoxUnit"].Exists()) data["AppoxUnit"] = unit;
    if (static_cast<int32_t>(data["AppoxPeaks"]) == count &&
        static_cast<int32_t>(data["AppoxUnit"]) == unit)
        return 0;
    std::atomic<int32_t>* runWord =
        static_cast<std::atomic<int32_t>*>(ctx ? ctx->m_pExtra : nullptr);
    const int32_t run = background && runWord ? runWord->load() : 0;
    if (!background) {
        data["AppoxPeaks"] = count;
        data["AppoxUnit"] = unit;
    }
    data["PeaksArray"].Remove(1);
    const int32_t spectra = SpectrumCount(data);
    CVQVar list = table;
    int32_t slots = 0;
    root->ExchangeParameters(&list, nullptr, 0, &slots, 0, 0, 0, nullptr, nullptr);
    if (slots == 0) return 0;

    CVQVar work = table;
    if (spectra >= 2) {
        work = params["Temp"]["Peaks"];
        work.Remove(1);
        work.CopyFrom(table);
    }
    const Limits limits{std::fabs(params["RelUnit"]["MinW"].SetDefault(0.01).Get(0.01)),
                        std::fabs(params["RelUnit"]["MaxW"].SetDefault(200.0).Get(200.0)),
                        params["RelUnit"]["CenterP"].SetDefault(15.0).Get(15.0)};
    root->RootCall(VQR_PROGRESS, ctx, -1, -1, const_cast<char*>("Peak parameters initialization"),
                   nullptr, nullptr, nullptr);
    std::vector<double> widths(static_cast<size_t>(count), 0.0);
    {
        CVQFloatBlock x(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        CVQFloatBlock y(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!x.data || !y.data || y.count < x.count) return E_FAIL;
        const int32_t n = x.count;
        CVQFloatBlock rows(data["PeaksArray"], spectra >= 2 ? VQT_NEW_BLOCK : VQT_GET_BLOCK,
                           spectra >= 2 ? spectra * slots : 0);
        if (spectra >= 2 && rows.count != spectra * slots) return E_FAIL;
        CVQFloatBlock bases(data["BaseArray"], VQT_GET_BLOCK);
        const int32_t baseLength = spectra > 1 ? bases.count / spectra : 0;
        const int32_t lines = RowCount(data, y.count, n);
        std::vector<float> b(static_cast<size_t>(n));
        for (int32_t r = 0; r < lines && r < spectra; ++r) {
            if (background && runWord && runWord->load() != run) break;
            root->RootCall(VQR_PROGRESS, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
            const float* line = y.data + static_cast<size_t>(r) * n;
            float* row = rows.data ? rows.data + static_cast<size_t>(r) * slots : nullptr;
            if (lines > 1 && !(mode & 0x400) && AllZero(line, n)) {
                if (row) std::fill(row, row + slots, 0.0f);
                if (baseLength > 0)
                    std::fill(bases.data + static_cast<size_t>(r) * baseLength,
                              bases.data + static_cast<size_t>(r + 1) * baseLength, 0.0f);
                continue;
            }
            EvaluateBaseline(
                b.data(), x.data, data, x.data, n, line, n, true, ctx,
                baseLength > 0 ? bases.data + static_cast<size_t>(r) * baseLength : nullptr,
                baseLength);
            EstimateRow(table, work, count, x.data, line, b.data(), n, mode, limits, r > 0, widths);
            if (row) {
                CVQVar copy = work;
                root->ExchangeParameters(&copy, row, slots, nullptr, 0, 0, 0, nullptr, nullptr);
            }
        }
        if (spectra >= 2) {
            // The common table: heights from the upper bound, widths averaged over all spectra.
            CVQFloatBlock bounds(data["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_GET_BLOCK);
            if (!bounds.data || bounds.count < 2 * n) return E_FAIL;
            std::vector<float> bl(static_cast<size_t>(n));
            EvaluateBaseline(bl.data(), x.data, data, x.data, n, bounds.data, n, true, ctx, nullptr,
                             0);
            const int32_t now = std::min(table.GetSize(), count);
            for (int32_t j = 0; j < now; ++j) {
                const CVQVar rec = table[j];
                const bool hasA = rec["a"].Exists(), hasW = rec["w"].Exists();
                if ((mode & 0x100) && (mode & 0x4) && hasA && hasW) continue;
                const int32_t i = root->FindNearest(x.data, n, rec["p"]);
                if (!((mode & 0x100) && hasA))
                    rec["a"] = static_cast<double>(bounds.data[n + i] - bl[i]);
                if (!((mode & 0x4) && hasW)) rec["w"] = widths[j] / spectra;
            }
        }
    }
    root->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
    if (background && (!runWord || runWord->load() == run)) {
        data["AppoxPeaks"] = count;
        data["AppoxUnit"] = unit;
    }
    data["PeaksDArray"].Remove(1);
    return 0;
}
