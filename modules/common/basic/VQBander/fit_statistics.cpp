// Model, areas, chi-square and standard error of a data's fit, recomputed
// when the data's change stamp moves; and the area service.

#include <cmath>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/vq_codes.h"

namespace {

// Quiet writes: derived values do not renew the data's change stamps.
void Quiet(const CVQVar& node, double value) {
    node.Set(value, 1);
}

// Areas of the peaks of one spectrum (trapezoids over the axis), each added to
// model when given; with a parameter row the peak values come from it and the
// areas go into its area slots, otherwise from and into the table.
void SpectrumAreas(const CVQVar& data, const float* x, int32_t n, float* row, int32_t rowLength,
                   const std::vector<bool>& wanted, float* model) {
    const CVQVar table = data["Peaks"]["Table"];
    CVQVar list = table;
    std::vector<float> c(static_cast<size_t>(n));
    int32_t offset = 0;
    for (int32_t j = 0; j < static_cast<int32_t>(wanted.size()); ++j) {
        int32_t q = 0;
        BanderRoot()->ExchangeParameters(&list, nullptr, 0, &q, 1, j, 0, nullptr, nullptr);
        const bool inRow = row && offset + q <= rowLength && q > 0;
        if (wanted[j] && (!row || inRow)) {
            std::fill(c.begin(), c.end(), 0.0f);
            EvaluatePeak(data, j, x, c.data(), n, inRow ? row + offset : nullptr, q - 1);
            double area = 0;
            for (int32_t i = 0; i + 1 < n; ++i)
                area += std::fabs(x[i] - x[i + 1]) * (c[i] + c[i + 1]) / 2.0;
            if (model)
                for (int32_t i = 0; i < n; ++i) model[i] += c[i];
            if (inRow)
                row[offset + q - 1] = static_cast<float>(area);
            else
                Quiet(table[j]["ar"], area);
        }
        offset += q;
    }
}

// Areas of every spectrum of a map whose peaks are wanted, into the area
// slots of its parameter rows; without rows the areas are the table's (the
// same for every spectrum), when allowed, or the call fails. Only the area
// service ends early on a stop: the statistics pass stores the data's stamp
// afterwards, so rows it left out would never be filled.
int32_t MapAreas(const CVQVar& data, int32_t spectra, const std::vector<bool>& wanted,
                 bool tableWithoutRows, bool stoppable, CVQStatus* ctx) {
    IVQRoot* root = BanderRoot();
    const CVQAxisLine x(data);
    if (!x.data) return E_FAIL;
    {
        // The areas need no values, but a map must have a line for each spectrum.
        CVQLineReader reader(data, x.count, VQT_GET_BLOCK_PAGED);
        if (!reader.IsOpen() || reader.Lines() != spectra) return E_FAIL;
    }
    if (!data["PeaksArray"].Exists()) {
        if (!tableWithoutRows) return E_FAIL;
        SpectrumAreas(data, x.data, x.count, nullptr, 0, wanted, nullptr);
        return 0;
    }
    CVQFloatBlock rows(data["PeaksArray"], VQT_EDIT_BLOCK);
    if (!rows.data || rows.count % spectra) return E_FAIL;
    const int32_t length = rows.count / spectra;
    for (int32_t r = 0; r < spectra; ++r) {
        if (!data.Exists() || (stoppable && ctx && ctx->IsStopped())) break;
        if ((r & 255) == 0)
            root->RootCall(VQR_PROGRESS, ctx, r, spectra, nullptr, nullptr, nullptr, nullptr);
        SpectrumAreas(data, x.data, x.count, rows.data + static_cast<size_t>(r) * length, length,
                      wanted, nullptr);
    }
    root->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

// Data IDs count from 4097; a smaller index would name a data by its position.
bool IsDataID(int32_t id) {
    return id >= 4096;
}

}  // namespace

int32_t ComputeFitStatistics(const CVQVar& data, CVQStatus* ctx) {
    const int32_t spectra = SpectrumCount(data);
    const CVQVar table = data["Peaks"]["Table"];
    const int32_t peaks = table.GetSize();
    const CVQVar locals = ModuleLocals(ctx);
    if (spectra > 1) {
        // A map keeps no chi-square of its own (its shown spectrum has one):
        // only the areas of the mapped peaks.
        std::vector<bool> wanted(static_cast<size_t>(peaks));
        bool any = false;
        for (int32_t j = 0; j < peaks; ++j)
            any |= (wanted[j] = (static_cast<int32_t>(table[j]["Mode"]["ar"]) & 2) != 0);
        return any ? MapAreas(data, spectra, wanted, true, false, ctx) : 0;
    }
    if (peaks == 0) {
        locals["Error"] = 0.0;
        locals["Chi2"] = 0.0;
        Quiet(data["Peaks"]["Error"], 0.0);
        Quiet(data["Peaks"]["Chi2"], 0.0);
        return 0;
    }
    const CVQVar base = data["Base"];
    const bool hasBase = base["Table"].GetSize() > 0 || base["Points"].GetSize() > 0;
    int32_t k = hasBase && (static_cast<int32_t>(base["Mode"]) & 1) ? int32_t(base["Degree"]) : 0;
    CVQVar list = table;
    for (int32_t j = 0; j < peaks; ++j) {
        int32_t q = 0;
        BanderRoot()->ExchangeParameters(&list, nullptr, 0, &q, 1, j, 0, nullptr, nullptr);
        k += std::max(0, q - 2);
    }
    const CVQAxisLine x(data);
    if (!x.data) return E_FAIL;
    const int32_t n = x.count;
    CVQLineReader reader(data, n, VQT_GET_BLOCK_PAGED);
    if (!reader.IsOpen() || reader.Lines() != spectra) return E_FAIL;
    const float* y = reader.Line(0);
    if (!y) return E_FAIL;
    std::vector<float> model(static_cast<size_t>(n));
    EvaluateBaseline(model.data(), x.data, data, x.data, n, y, n, true, ctx, nullptr, 0);
    SpectrumAreas(data, x.data, n, nullptr, 0, std::vector<bool>(static_cast<size_t>(peaks), true),
                  model.data());
    const double s = EstimateNoise(y, n) / 4;
    double s2 = 0, chi = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(model[i]) - y[i];
        s2 += d * d;
        if (s != 0) chi += (d / s) * (d / s);
    }
    int32_t dof = n - k;
    if (dof <= 1) dof = 1;
    const double chi2 = chi / dof, error = std::sqrt(s2 / n);
    locals["Error"] = error;
    locals["Chi2"] = chi2;
    Quiet(data["Peaks"]["Error"], error);
    Quiet(data["Peaks"]["Chi2"], chi2);
    return 0;
}

int32_t RefreshFitStatistics(const CVQVar& data, CVQStatus* ctx) {
    const int32_t stamp = data.GetStamp();
    const CVQVar stored = data["Stamp"]["ChiPeaks"];
    if (stamp != static_cast<int32_t>(stored)) {
        const int32_t hr = ComputeFitStatistics(data, ctx);
        stored = data.GetStamp();
        return hr;
    }
    const CVQVar locals = ModuleLocals(ctx);
    if (data["Peaks"]["Error"].Exists() &&
        static_cast<double>(data["Peaks"]["Error"]) != static_cast<double>(locals["Error"])) {
        locals["Error"] = static_cast<double>(data["Peaks"]["Error"]);
        locals["Chi2"] = static_cast<double>(data["Peaks"]["Chi2"]);
    }
    return 0;
}

int32_t BackgroundRefresh(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars || (ctx->m_nFlags & 1)) return 0;
    auto* module = static_cast<CVQPeaker*>(object);
    CVQLock lock(&module->m_TableLock, 1);
    if (!lock.IsHeld()) return 0;
    IVQRoot* root = BanderRoot();
    root->RootCall(VQR_DATA_LOCK, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const CVQVar current = *ctx->m_pCurrVars;
    int32_t id = ctx->m_nCurrData;
    if (!id) id = current["ActData"].Get(-1);
    const int32_t image = current["ActDataType"]["SpIm"].Get(-1);
    CVQVar data = IsDataID(id) ? DataPath(ctx, id) : CVQVar();
    if (!IsDataID(id) || !data["Peaks"].Exists()) {
        id = image;
        data = IsDataID(id) ? DataPath(ctx, id) : CVQVar();
    }
    if (IsDataID(id)) {
        InitialiseWithMode(*module, data, ctx, true);
        // A map shows the statistics of the spectrum it shows.
        CVQVar path = data;
        if (root->GetMatrixSize(&path, nullptr, nullptr, nullptr, nullptr, nullptr) != 1) {
            const int32_t child = current["Children"][id]["Spectr"][0];
            if (IsDataID(child)) data = DataPath(ctx, child);
        }
        if (IsDataID(image)) RefreshFitStatistics(DataPath(ctx, image), ctx);
        RefreshFitStatistics(data, ctx);
    }
    root->RootCall(VQR_DATA_LOCK, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int32_t ComputePeakAreas(int32_t dataID, CVQStatus* ctx) {
    if (ctx && ctx->IsStopped()) return 0;
    const CVQVar data = DataPath(ctx, dataID);
    const int32_t spectra = SpectrumCount(data);
    const int32_t peaks = data["Peaks"]["Table"].GetSize();
    const CVQAxisLine x(data);
    if (!x.data) return E_FAIL;
    CVQLineReader reader(data, x.count, VQT_GET_BLOCK_PAGED);
    if (!reader.IsOpen()) return E_FAIL;
    // No line yet, or not one line per spectrum (a map still being acquired,
    // values that run past the spectrum): there are no areas to give.
    if (reader.Lines() < 1 || reader.Lines() != spectra) return 0;
    const std::vector<bool> all(static_cast<size_t>(peaks), true);
    if (spectra > 1) return peaks ? MapAreas(data, spectra, all, false, true, ctx) : 0;
    if (!reader.Line(0)) return 0;
    SpectrumAreas(data, x.data, x.count, nullptr, 0, all, nullptr);
    return 0;
}
