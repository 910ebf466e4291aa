// "SubFit": every spectrum of a data loses its least-squares fit by given
// model spectra and a polynomial baseline.

#include <algorithm>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/mapper_data.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

// Lines are read, changed and written back: the write-only access would
// hand out the lines of a paged block unread.
constexpr int32_t kEditLines = VQT_EDIT_BLOCK_PAGED;

int32_t LineLimit(const CVQVar& data, int32_t lines) {
    return VQLinesUpToMaxRow(lines, data["Temp"]["MaxRow"]);
}

}  // namespace

int32_t CVQMapper::SubtractModels(int32_t dataId, const int32_t* modelIds, int32_t n, int32_t l,
                                  CVQStatus* ctx) {
    if (n < 0 || n > 32 || l < 0 || l > 32 || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    if (n > 0 && !modelIds) return E_FAIL;
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    const CVQVar data = DataOfId(datas, dataId);
    CVQBlock axis(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    if (!axis.IsFloats()) return E_FAIL;
    const int32_t S = axis.Count();
    CVQFloatArray design(std::max(n, 1) * S);
    for (int32_t m = 0; m < n; ++m) {
        const CVQVar model = DataOfId(datas, modelIds[m]);
        CVQBlock x(model["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        if (!x.IsFloats()) return E_FAIL;
        CVQTreeRows lines(model, m_pRoot, ctx);
        std::vector<float> first;
        if (!lines.IsValid() || !lines.Read(0, first)) return E_FAIL;
        m_pRoot->Interpolate(axis.Floats(), design.GetData() + static_cast<int64_t>(m) * S, S,
                             x.Floats(), first.data(),
                             std::min<int32_t>(x.Count(), static_cast<int32_t>(first.size())),
                             VQ_FLOAT, 0, 0, 0, 1);
    }
    CVQGramTable inverses;
    int32_t total = n;
    CVQFloatArray rows(std::max(n, 1) * S, design.GetData());
    if (n + l > 0 &&
        BuildGramInverses(rows.GetData(), &inverses, &total, S, 1, l, l > 0 ? &rows : nullptr) != 0)
        return E_FAIL;
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    // Read and written as the kind the block holds (pixels rounded back to bytes).
    int32_t kind = 0, count = 0;
    void* block = OpenLineBlock(values, kEditLines, &kind, &count);
    if (!block) return E_FAIL;
    if (count % S != 0) {
        values.Release(block, kEditLines);
        return E_FAIL;  // lines of another length than the axis
    }
    const int32_t planeLines = count / S;
    const int32_t lines = LineLimit(data, planeLines);
    // Each colour plane of a pixel image holds lines of its own, plane after plane.
    const int32_t planes = kind == VQ_RGB || kind == VQ_PIXEL ? 3 : 1;
    int32_t points = S;
    CVQMatrixAccess access(&values, static_cast<float*>(block), kEditLines, kind, &points);
    const float* all = l > 0 ? rows.GetData() : design.GetData();
    std::vector<float> c(std::max(n, 1)), b(std::max(l, 1));
    CVQFloatArray work;
    for (int32_t at = 0; at < planes * lines && n + l > 0; ++at) {
        const int32_t line = at / lines * planeLines + at % lines;
        int32_t totalLines = planes * planeLines;
        float* y = access.GetLine(line, nullptr, nullptr, S, &totalLines, nullptr, nullptr);
        if (!y) break;
        double residual = 0;
        FitWithBaseline(y, design.GetData(), inverses, n, S, l, 1, false, work, c.data(), b.data(),
                        &residual);
        for (int32_t v = 0; v < S; ++v) {
            double fit = 0.0;
            for (int32_t m = 0; m < n; ++m) fit += double(c[m]) * all[int64_t(m) * S + v];
            for (int32_t k = 0; k < l; ++k) fit += double(b[k]) * all[int64_t(n + k) * S + v];
            y[v] = static_cast<float>(y[v] - fit);
        }
    }
    return 0;
}
