// The fit of a data's peaks and baseline through the root's least-squares fit.

#include <algorithm>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"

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

}  // namespace

int32_t FitPeaks(int32_t from, int32_t to, CVQPeaker& module, int32_t dataID, uint32_t type,
                 int32_t iterations, int32_t, CVQStatus* ctx) {
    if (type & 0x80) {
        module.m_nFitFirst = from;
        module.m_nFitLast = to;
    }
    CVQVar data = DataPath(ctx, dataID);
    if (!data["Matrix"].Exists()) return E_FAIL;
    const int32_t spectra = SpectrumCount(data);
    if (spectra > 1) return E_NOTIMPL;  // maps: not built yet
    CVQVar params = ModuleParams(ctx);
    if (iterations == 0) iterations = params["CountIter"].SetDefault(25).Get(25);
    const CVQVar base = data["Base"];
    if ((type & 0x2) && !base["Table"].Exists()) {
        base["Table"][0]["Formula"] = "a0+a1*xn+a2*xn*xn";
        base["Mode"] = 1;
    }
    CVQLock lock(&module.m_TableLock);
    InitialiseWithMode(module, data, ctx, false);
    if (base["Table"].GetSize() < 1 && base["Points"].GetSize() < 1) type |= 0x1;
    if (!(static_cast<int32_t>(base["Mode"]) & 1)) type |= 0x1;
    const bool subtract = (type & 0x1) != 0;
    if (!subtract && base["Table"].GetSize() < 1) WriteBaseFormula(data, nullptr, base["Degree"]);

    CVQFloatBlock x(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    CVQFloatBlock values(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    if (!x.data || !values.data || values.count < x.count) return E_FAIL;
    const int32_t n = x.count;
    if (values.count / n != spectra) return E_FAIL;
    std::vector<float> y(values.data, values.data + n);
    if (subtract && (base["Table"].GetSize() > 0 || base["Points"].GetSize() > 0)) {
        std::vector<float> b(static_cast<size_t>(n));
        EvaluateBaseline(b.data(), x.data, data, x.data, n, values.data, n, true, ctx, nullptr, 0);
        for (int32_t i = 0; i < n; ++i) y[i] -= b[i];
    }
    int32_t first = 0, count = n;
    if (type & 0x80) GetFitRange(module, n, &first, &count);
    CVQVar table = data["Peaks"]["Table"];
    CVQVar baseTable = base["Table"];
    const uint32_t mode = ((type & 0x40) ? 1u : 0u) | ((type & 0x2000) ? 2u : 0u);
    const int32_t hr = BanderRoot()->Fit(x.data + first, y.data() + first, count, &table, ctx,
                                         &data, &params, subtract ? nullptr : &baseTable, VQ_FLOAT,
                                         mode, nullptr, nullptr, iterations);
    if (!subtract) base["Points"].Remove(1);
    return hr < 0 ? hr : 0;
}
