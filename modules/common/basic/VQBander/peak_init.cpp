// Starting values of a data's peaks: position on the nearest extremum, height
// above the baseline, width from the half-height points; for a map one row of
// start values per spectrum. The rows stay on the calling thread: their work
// is small beside the tree operations it needs, which the root's workers would
// only queue for.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_max_row.h"

namespace {

struct Limits {
    double minW, maxW, centre;
};

// What the estimation of one peak needs, read from the tables once.
struct PeakStart {
    double p = 0, origin = 0, a = 0;
    bool hasA = false, hasW = false;  // of the real table's record
    int32_t slotP = -1, slotA = -1, slotW = -1;
};

// A peak's estimate on one spectrum; a and w only where written.
struct Estimate {
    double p = 0, a = 0, w = 0;
    bool moved = false, setA = false, setW = false, skipped = false;
};

// Every row of a data is estimated from the same starting table, so no row
// depends on the rows before it.
struct InitJob {
    const CVQVar* data = nullptr;
    CVQStatus* ctx = nullptr;
    const float* x = nullptr;
    int32_t n = 0;
    int32_t mode = 0;
    int32_t lines = 0;
    Limits limits{};
    std::vector<PeakStart> peaks;
    float* rows = nullptr;  // maps: spectra x slots
    int32_t slots = 0;
    std::vector<float> start;  // the table as one parameter row
    float* bases = nullptr;    // BaseArray rows, or none
    int32_t baseLength = 0;
    std::vector<Estimate> single;  // the one spectrum of a data without rows
    std::vector<float> shared;     // the baseline when it is the same for every spectrum
    std::vector<double> widths;
    std::atomic<int32_t>* runWord = nullptr;
    int32_t run = 0;
    bool overtaken = false;
};

Estimate EstimatePeak(const InitJob& job, const PeakStart& peak, const float* y, const float* b) {
    IVQRoot* root = BanderRoot();
    const int32_t mode = job.mode, n = job.n;
    const float* x = job.x;
    Estimate e;
    if ((mode & 0x100) && (mode & 0x4) && !(mode & 0x20) && peak.hasA && peak.hasW) {
        e.skipped = true;
        return e;
    }
    const bool negative = (mode & 0x40) != 0;
    auto net = [&](int32_t m) { return y[m] - b[m]; };
    double pos = peak.p;
    int32_t i = root->FindNearest(x, n, pos);
    if (mode & 0x20) {
        const double c = job.limits.centre;
        int32_t lo = root->FindNearest(x, n, peak.origin - c);
        int32_t hi = root->FindNearest(x, n, peak.origin + c);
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
            e.moved = true;
        }
    }
    e.p = pos;
    double height;
    if ((mode & 0x100) && peak.hasA) {
        height = peak.a;
    } else {
        height = net(i);
        e.a = height;
        e.setA = true;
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
    // Raised to the least width, then cut to the greatest: a greatest width
    // below the least is the one taken.
    e.w = 2.0 * d;
    if (job.limits.minW > e.w) e.w = job.limits.minW;
    if (job.limits.maxW < e.w) e.w = job.limits.maxW;
    e.setW = !((mode & 0x4) && peak.hasW);
    return e;
}

bool AllZero(const float* values, int32_t n) {
    return std::all_of(values, values + n, [](float v) { return v == 0.0f; });
}

// Spectrum r: its baseline, then every peak's estimate into its row (maps)
// or into job.single (one spectrum).
void InitialiseRow(InitJob& job, const float* line, int32_t r) {
    const int32_t n = job.n;
    float* row = job.rows ? job.rows + static_cast<size_t>(r) * job.slots : nullptr;
    float* baseRow = job.bases && job.baseLength > 0
                         ? job.bases + static_cast<size_t>(r) * job.baseLength
                         : nullptr;
    if (job.lines > 1 && !(job.mode & 0x400) && AllZero(line, n)) {
        if (row) std::fill(row, row + job.slots, 0.0f);
        if (baseRow) std::fill(baseRow, baseRow + job.baseLength, 0.0f);
        return;
    }
    std::vector<float> own;
    const float* b = job.shared.data();
    if (job.shared.empty()) {
        own.resize(static_cast<size_t>(n));
        EvaluateBaseline(own.data(), job.x, *job.data, job.x, n, line, n, true, job.ctx, baseRow,
                         baseRow ? job.baseLength : 0);
        b = own.data();
    }
    if (row) std::copy(job.start.begin(), job.start.end(), row);
    std::vector<double> widths(job.peaks.size(), 0.0);
    for (size_t j = 0; j < job.peaks.size(); ++j) {
        const PeakStart& peak = job.peaks[j];
        const Estimate e = EstimatePeak(job, peak, line, b);
        if (!e.skipped) widths[j] = e.w;
        if (!row) {
            job.single[j] = e;
            continue;
        }
        if (e.skipped) continue;
        if (peak.slotP >= 0) row[peak.slotP] = static_cast<float>(e.p);
        if (e.setA && peak.slotA >= 0) row[peak.slotA] = static_cast<float>(e.a);
        if (e.setW && peak.slotW >= 0) row[peak.slotW] = static_cast<float>(e.w);
    }
    for (size_t j = 0; j < widths.size(); ++j) job.widths[j] += widths[j];
}

bool Overtaken(InitJob& job) {
    if (job.runWord && job.runWord->load() != job.run) job.overtaken = true;
    return job.overtaken;
}

int32_t SlotOf(const CVQVar& table, int32_t item, const char* name) {
    CVQVar list = table;
    int32_t index = -1;
    BanderRoot()->ExchangeParameters(&list, nullptr, 0, nullptr, 0, item, 0, name, &index);
    return index;
}

}  // namespace

int32_t RowCount(const CVQVar& data, int32_t values, int32_t n) {
    int32_t lines = n > 0 ? values / n : 0;
    lines = VQLinesUpToMaxRow(lines, data["Temp"]["MaxRow"]);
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
    InitJob job;
    job.runWord = static_cast<std::atomic<int32_t>*>(background && ctx ? ctx->m_pExtra : nullptr);
    job.run = job.runWord ? job.runWord->load() : 0;
    // A foreground run marks the table at once; a run that fails takes the
    // mark back, so that the next one does the work instead of finding the
    // table initialised.
    const int32_t markedPeaks = data["AppoxPeaks"], markedUnit = data["AppoxUnit"];
    if (!background) {
        data["AppoxPeaks"] = count;
        data["AppoxUnit"] = unit;
    }
    const auto fail = [&] {
        if (!background) {
            data["AppoxPeaks"] = markedPeaks;
            data["AppoxUnit"] = markedUnit;
        }
        return E_FAIL;
    };
    // The end of every run that did its work: a background run not overtaken
    // marks the table initialised; the double-precision rows of an earlier fit go.
    const auto finish = [&] {
        if (background && !Overtaken(job)) {
            data["AppoxPeaks"] = count;
            data["AppoxUnit"] = unit;
        }
        data["PeaksDArray"].Remove(1);
        return 0;
    };
    data["PeaksArray"].Remove(1);
    const int32_t spectra = SpectrumCount(data);
    CVQVar list = table;
    int32_t slots = 0;
    root->ExchangeParameters(&list, nullptr, 0, &slots, 0, 0, 0, nullptr, nullptr);
    if (slots == 0) return finish();  // no peaks: nothing was shown to end

    // One row per spectrum, made before anything is shown: more values than a
    // block can count are refused.
    const int64_t values = static_cast<int64_t>(spectra) * slots;
    if (spectra >= 2 && values > INT32_MAX) return fail();
    CVQFloatBlock rows(data["PeaksArray"], spectra >= 2 ? VQT_NEW_BLOCK : 0,
                       spectra >= 2 ? static_cast<int32_t>(values) : 0);
    if (spectra >= 2 && rows.count != values) return fail();
    CVQVar work = table;
    if (spectra >= 2) {
        work = params["Temp"]["Peaks"];
        work.Remove(1);
        work.CopyFrom(table);
    }
    job.data = &data;
    job.ctx = ctx;
    job.mode = mode;
    job.limits = {std::fabs(params["RelUnit"]["MinW"].SetDefault(0.01).Get(0.01)),
                  std::fabs(params["RelUnit"]["MaxW"].SetDefault(200.0).Get(200.0)),
                  params["RelUnit"]["CenterP"].SetDefault(15.0).Get(15.0)};
    job.peaks.resize(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) {
        PeakStart& peak = job.peaks[j];
        const CVQVar own = table[j], rec = work[j];
        peak.p = own["p"];
        peak.origin = rec["Origin"]["p"];
        peak.a = rec["a"];
        peak.hasA = own["a"].Exists();
        peak.hasW = own["w"].Exists();
        if (spectra >= 2) {
            peak.slotP = SlotOf(work, j, "p");
            peak.slotA = SlotOf(work, j, "a");
            peak.slotW = SlotOf(work, j, "w");
        }
    }
    job.widths.assign(static_cast<size_t>(count), 0.0);
    job.single.resize(static_cast<size_t>(count));
    root->RootCall(VQR_PROGRESS, ctx, -1, -1, const_cast<char*>("Peak parameters initialization"),
                   nullptr, nullptr, nullptr);
    // From here on every way out ends the progress display.
    const auto endProgress = [&] {
        root->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
    };
    {
        const CVQAxisLine x(data);
        if (!x.data) {
            endProgress();
            return fail();
        }
        const int32_t n = x.count;
        job.x = x.data;
        job.n = n;
        if (spectra >= 2) {
            job.rows = rows.data;
            job.slots = slots;
            job.start.resize(static_cast<size_t>(slots));
            root->ExchangeParameters(&work, job.start.data(), slots, nullptr, 0, 0, 0, nullptr,
                                     nullptr);
        }
        // The rows of all-zero spectra are zeroed in the baseline rows too, so
        // those are taken for writing (unshared from any backup).
        CVQFloatBlock bases(data["BaseArray"],
                            spectra > 1 && data["BaseArray"].Exists() ? VQT_EDIT_BLOCK : 0);
        if (spectra > 1 && bases.data) {
            job.bases = bases.data;
            job.baseLength = bases.count / spectra;
        }
        CVQLineReader reader(data, n, VQT_GET_BLOCK_PAGED);
        if (!reader.IsOpen()) {
            endProgress();
            return fail();
        }
        job.lines = std::min(reader.Lines(), spectra);
        // A baseline of no row of its own and no point attached to the curve
        // is the same for every spectrum: it is evaluated once.
        const CVQVar base = data["Base"];
        if (job.lines > 1 && !job.bases &&
            !(base["Points"].GetSize() > 0 && (static_cast<int32_t>(base["Mode"]) & 0x2))) {
            job.shared.resize(static_cast<size_t>(n));
            EvaluateBaseline(job.shared.data(), x.data, data, x.data, n, nullptr, 0, false, ctx,
                             nullptr, 0);
        }
        for (int32_t r = 0; r < job.lines; ++r) {
            if (Overtaken(job)) break;
            const float* line = reader.Line(r);
            if (!line || !data.Exists()) break;
            root->RootCall(VQR_PROGRESS, ctx, r, job.lines, nullptr, nullptr, nullptr, nullptr);
            InitialiseRow(job, line, r);
        }
        if (spectra < 2) {
            for (int32_t j = 0; j < count; ++j) {
                const Estimate& e = job.single[j];
                if (e.skipped) continue;
                const CVQVar rec = table[j];
                if (e.moved) rec["p"] = e.p;
                if (e.setA) rec["a"] = e.a;
                if (e.setW) rec["w"] = e.w;
            }
        } else {
            // The common table: heights from the upper bound, widths averaged over all spectra.
            CVQFloatBlock bounds(data["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_GET_BLOCK);
            if (!bounds.data || bounds.count < 2 * n) {
                endProgress();
                return fail();
            }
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
                if (!((mode & 0x4) && hasW)) rec["w"] = job.widths[j] / spectra;
            }
        }
    }
    endProgress();
    return finish();
}
