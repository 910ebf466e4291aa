// The fit of a data's peaks and baseline through the root's least-squares
// fit: a one-spectrum data in its tables, a map spectrum by spectrum into its
// parameter rows, row-parallel on the root's workers when it keeps several engines.

#include <algorithm>
#include <atomic>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/module_utils_parallel.h"
#include "sdk/vq_codes.h"

namespace {

void GetFitRange(const CVQPeaker& module, int32_t points, int32_t* first, int32_t* count) {
    int32_t lo = std::clamp(module.m_nFitFirst, 0, points - 1);
    int32_t hi = std::clamp(module.m_nFitLast, 0, points - 1);
    if (lo > hi) std::swap(lo, hi);
    if (hi < lo + 3) {
        lo = lo - 1 > 0 ? lo - 1 : 0;
        hi = lo + 3;
        if (hi > points - 1) return;
    }
    *first = lo;
    *count = hi - lo + 1;
}

bool ClearZeroSpectrum(int32_t peakLength, int32_t count, const float* values, float* peakRow,
                       float* baseRow, int32_t baseLength) {
    if (!std::all_of(values, values + count, [](float v) { return v == 0.0f; })) return false;
    if (peakRow) std::fill(peakRow, peakRow + peakLength, 0.0f);
    if (baseRow) std::fill(baseRow, baseRow + baseLength, 0.0f);
    return true;
}

// What one spectrum's fit needs; shared read-only by the workers but for the failure word.
struct FitJob {
    CVQPeaker* module = nullptr;
    CVQVar data, table, params, baseTable;
    const float* x = nullptr;
    int32_t points = 0;
    int32_t spectra = 0;  // the rows of peakRows and baseRows
    float* peakRows = nullptr;
    int32_t peakLength = 0;
    float* baseRows = nullptr;
    int32_t baseLength = 0;
    int32_t iterations = 0;
    uint32_t type = 0;
    bool subtract = false;
    CVQStatus* ctx = nullptr;
    std::atomic<int32_t> failure{0};
    std::atomic<int32_t> failed{0};
};

uint32_t FitOptions(uint32_t type) {
    return ((type & 0x40) ? 1u : 0u) | ((type & 0x2000) ? 2u : 0u);
}

// One spectrum (y, minus its baseline when subtracted) into row r.
int32_t FitOne(FitJob& job, float* y, int32_t r) {
    float* peakRow =
        job.peakRows ? job.peakRows + static_cast<size_t>(r) * job.peakLength : nullptr;
    float* baseRow =
        job.baseRows ? job.baseRows + static_cast<size_t>(r) * job.baseLength : nullptr;
    int32_t first = 0, count = job.points;
    if (job.type & 0x80) GetFitRange(*job.module, job.points, &first, &count);
    if (job.peakRows && !(job.type & 0x400) &&
        ClearZeroSpectrum(job.peakLength, count, y + first, peakRow, baseRow, job.baseLength))
        return 0;
    // Paths of its own for each call: the fit may work on the paths it is handed.
    CVQVar table = job.table, data = job.data, params = job.params, baseTable = job.baseTable;
    const int32_t hr =
        BanderRoot()->Fit(job.x + first, y + first, count, &table, job.ctx, &data, &params,
                          job.subtract ? nullptr : &baseTable, VQ_FLOAT, FitOptions(job.type),
                          peakRow, job.subtract ? nullptr : baseRow, job.iterations);
    if (hr < 0) {
        // Every spectrum is still fitted; the call reports the first failure.
        int32_t none = 0;
        job.failure.compare_exchange_strong(none, hr);
        job.failed.fetch_add(1);
    }
    return 0;
}

int32_t FitSpectrumJob(void* object, float* line, int32_t points, int32_t* index, CVQStatus*) {
    auto& job = *static_cast<FitJob*>(object);
    // The workers hand out every line of the block (a colour image's three
    // planes too): a line past the spectra has no row.
    if (points != job.points || *index < 0 || *index >= job.spectra) return 0;
    return FitOne(job, line, *index);
}

}  // namespace

int32_t FitPeaks(int32_t from, int32_t to, CVQPeaker& module, int32_t dataID, uint32_t type,
                 int32_t iterations, int32_t flag, CVQStatus* ctx) {
    IVQRoot* root = BanderRoot();
    if (type & 0x80) {
        module.m_nFitFirst = from;
        module.m_nFitLast = to;
    }
    const CVQVar data = DataPath(ctx, dataID);
    if (!data["Matrix"].Exists()) return E_FAIL;
    const int32_t spectra = SpectrumCount(data);
    const CVQVar params = ModuleParams(ctx);
    data["Peaks"]["FitMode"].Exchange(params["FitMode"], 1);
    data["Peaks"]["FitIntens"].Set(params["FitIntens"].Get(0.0), 1);
    if (iterations == 0) iterations = params["CountIter"].SetDefault(25).Get(25);
    const CVQVar base = data["Base"];
    if ((type & 0x2) && !base["Table"].Exists()) {
        base["Table"][0]["Formula"] = "a0+a1*xn+a2*xn*xn";
        base["Mode"] = 1;
    }
    // The table stays locked for the whole fit: no edit may change it meanwhile.
    CVQLock lock(&module.m_TableLock);
    InitialiseWithMode(module, data, ctx, false);

    FitJob job;
    job.module = &module;
    job.data = data;
    job.spectra = spectra;
    job.params = params;
    job.iterations = iterations;
    job.ctx = ctx;
    job.table = data["Peaks"]["Table"];
    job.baseTable = base["Table"];
    CVQVar table = job.table;
    int32_t slots = 0;
    root->ExchangeParameters(&table, nullptr, 0, &slots, 0, 0, 0, nullptr, nullptr);
    // One row per spectrum: a block of more values than a block can count is refused.
    const int64_t peakValues = static_cast<int64_t>(spectra) * slots;
    if (spectra >= 2 && peakValues > INT32_MAX) return E_FAIL;
    // One spectrum keeps its results in the tables: it gets no parameter rows.
    CVQFloatBlock peakRows(data["PeaksArray"], spectra >= 2 ? VQT_EDIT_BLOCK : 0,
                           spectra >= 2 ? static_cast<int32_t>(peakValues) : 0);
    if (spectra >= 2) {
        if (!peakRows.data || peakRows.count < peakValues) return E_FAIL;
        job.peakRows = peakRows.data;
        job.peakLength = peakRows.count / spectra;
    }
    CVQVar serialTable = job.table, serialBase = job.baseTable;
    if (spectra > 1) {
        serialTable = params["Temp"]["Peaks"];
        serialTable.Remove(1);
        serialTable.CopyFrom(job.table);
        serialBase = params["Temp"]["Base"];
        serialBase.Remove(1);
        serialBase.CopyFrom(job.baseTable);
    }
    if (serialBase.GetSize() < 1 && base["Points"].GetSize() < 1) type |= 0x1;
    if (!(static_cast<int32_t>(base["Mode"]) & 1)) type |= 0x1;
    job.subtract = (type & 0x1) != 0;
    job.type = type;
    if (!job.subtract && job.baseTable.GetSize() < 1) {
        const int32_t degree = base["Degree"];
        if (!FittableDegree(degree, data["Matrix"]["Axis"][1]["Values"].Call(
                                        0, nullptr, 0, VQT_GET_BLOCK_SIZE)))
            return E_FAIL;
        WriteBaseFormula(data, nullptr, degree);
        if (spectra > 1) serialBase.CopyFrom(job.baseTable);
    }

    // Baseline rows: one per spectrum, of the length the baseline formula has now.
    int32_t baseSlots = 0;
    root->ExchangeParameters(&job.baseTable, nullptr, 0, &baseSlots, 0, 0, 0, nullptr, nullptr);
    const int64_t baseValues = static_cast<int64_t>(spectra) * baseSlots;
    if (spectra >= 2 && !job.subtract && baseValues > INT32_MAX) return E_FAIL;
    CVQFloatBlock baseRows(data["BaseArray"], spectra < 2    ? 0
                                              : job.subtract ? VQT_GET_BLOCK
                                                             : VQT_EDIT_BLOCK);
    if (spectra >= 2 && !job.subtract) {
        // Rows of another length than the formula's (another degree) would be
        // read past their place: such a block is made anew from the table.
        if (baseRows.count != baseValues) {
            baseRows.Release();
            data["BaseArray"].Remove(1);
            baseRows.Open(VQT_NEW_BLOCK, static_cast<int32_t>(baseValues));
            if (baseRows.count != baseValues) return E_FAIL;
            std::vector<float> start(static_cast<size_t>(baseSlots));
            root->ExchangeParameters(&job.baseTable, start.data(), baseSlots, nullptr, 0, 0, 0,
                                     nullptr, nullptr);
            for (int32_t r = 0; r < spectra; ++r)
                std::copy(start.begin(), start.end(),
                          baseRows.data + static_cast<size_t>(r) * baseSlots);
        }
        job.baseRows = baseRows.data;
        job.baseLength = baseSlots;
    } else if (spectra >= 2 && baseRows.data && baseRows.count % spectra == 0) {
        job.baseRows = baseRows.data;
        job.baseLength = baseRows.count / spectra;
    }
    if (spectra > 1) {
        job.table = serialTable;
        job.baseTable = serialBase;
    }

    const CVQAxisLine x(data);
    if (!x.data) return E_FAIL;
    const int32_t n = x.count;
    job.x = x.data;
    job.points = n;
    CVQLineReader reader(data, n, VQT_GET_BLOCK_PAGED);
    if (!reader.IsOpen()) return E_FAIL;
    const int32_t lines = reader.Lines();
    if (lines != spectra) return E_FAIL;

    // Only a baseline that must be subtracted line by line keeps the fit on
    // this thread; a data without one goes to the workers too.
    const bool hasBaseline = base["Table"].GetSize() > 0 || base["Points"].GetSize() > 0;
    const bool parallel =
        !(job.subtract && hasBaseline) && lines > 1 && reader.ForWorkers() &&
        !(root->RootCall(VQR_APP_OPTIONS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1);
    bool done = false;
    if (parallel) {
        reader.Close();  // the workers page the lines in themselves
        // The workers read the shared table with their own rows as the parameters.
        job.table = data["Peaks"]["Table"];
        job.baseTable = base["Table"];
        // Rows belong to spectra: the workers hand over the logical line number.
        const VQParallelJob lineJob{&job.data, n, FitSpectrumJob, &job};
        const int32_t hr = VQRunParallel(root, ctx, VQT_GET_BLOCK_PAGED | VQP_ROW_INDEX, lineJob);
        if (hr < 0 && !job.failure.load()) job.failure = hr;
        done = true;
    }
    std::vector<float> y(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (int32_t r = 0; !done && r < lines; ++r) {
        const float* line = reader.Line(r);
        if (!line || !data.Exists() || ((flag & 1) && ctx && ctx->IsStopped())) break;
        if (lines > 1) {
            root->RootCall(VQR_PROGRESS, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
            root->RootCall(VQR_PANE_TIMER, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
        }
        std::copy(line, line + n, y.begin());
        if (job.subtract && hasBaseline) {
            const float* row =
                job.baseRows ? job.baseRows + static_cast<size_t>(r) * job.baseLength : nullptr;
            EvaluateBaseline(b.data(), x.data, data, x.data, n, line, n, true, ctx, row,
                             job.baseLength);
            for (int32_t i = 0; i < n; ++i) y[i] -= b[i];
        }
        FitOne(job, y.data(), r);
    }
    if (!done && lines > 1) {
        root->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
        root->RootCall(VQR_PANE_TIMER, ctx, -1, 0, nullptr, nullptr, nullptr, nullptr);
    }
    if (!job.subtract) base["Points"].Remove(1);
    return job.failure.load();
}
