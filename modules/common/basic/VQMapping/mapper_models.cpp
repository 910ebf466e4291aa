// The model operations of the mapper that read and write the tree: PCA
// smoothing, the PCA model build and the multivariate model routine.

#include <algorithm>
#include <cmath>
#include <string>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/model_pca.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_module.h"
#include "sdk/vq_max_row.h"
#include "modules/common/basic/VQMapping/mapper_data.h"

namespace {

// Lines are read, changed and written back: the write-only access would
// hand out the lines of a paged block unread.
constexpr int32_t kEditLines = VQT_EDIT_BLOCK_PAGED;
// The lines of the values smoothed: R lines of S points, read as kind.
// The lines smoothed: `rows` of them, taken plane after plane (a pixel image
// holds its colour planes' lines one plane after the other), `perPlane` of
// each plane's `planeLines` (fewer when "MaxRow" limits them).
struct SmoothLines {
    CVQVar values;
    int32_t kind;
    int32_t rows;
    int32_t s;
    int32_t planeLines = 0;
    int32_t perPlane = 0;
    int32_t planes = 1;
    int32_t Line(int32_t r) const { return r / perPlane * planeLines + r % perPlane; }
    int32_t Total() const { return planes * planeLines; }
};

// Copies every line into rows 0 .. R - 1 of the cache. The line count comes
// from the block itself: a line or row not got is a failure, not the end.
bool ReadSmoothRows(const SmoothLines& lines, CVQRowCache& cache) {
    // The access holds the block from here on and gives it back; it reads
    // the block as the kind it holds.
    int32_t held = 0;
    void* block = OpenLineBlock(lines.values, VQT_GET_BLOCK_PAGED, &held);
    if (!block || held != lines.kind) {
        if (block) lines.values.Release(block, VQT_GET_BLOCK_PAGED);
        return false;
    }
    int32_t points = lines.s;
    CVQMatrixAccess access(&lines.values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED,
                           lines.kind, &points);
    for (int32_t l = 0; l < lines.rows; ++l) {
        int32_t total = lines.Total();
        const float* x =
            access.GetLine(lines.Line(l), nullptr, nullptr, lines.s, &total, nullptr, nullptr);
        float* row = x ? cache.GetRow(l, lines.s, 1, 0, 1) : nullptr;
        if (!row) return false;
        std::copy(x, x + lines.s, row);
    }
    return true;
}

// Every spectrum becomes its data minus the residual left after the
// components (pixel lines rounded to their bytes). Each line's old values go
// to an undo store first: a line or residual not got puts the lines already
// written back as they were, and the user is told.
int32_t WriteBackSmoothed(IVQRoot* root, const SmoothLines& lines, CVQRowCache& cache,
                          CVQStatus* ctx) {
    int32_t held = 0;
    void* block = OpenLineBlock(lines.values, kEditLines, &held);
    if (!block || held != lines.kind) {
        if (block) lines.values.Release(block, kEditLines);
        return E_FAIL;
    }
    CVQRowCache undo(root, ctx);
    undo.Reserve(lines.rows, lines.s, 0);  // resident no more than the fewest rows
    int32_t points = lines.s;
    CVQMatrixAccess access(&lines.values, static_cast<float*>(block), kEditLines, lines.kind,
                           &points);
    const auto line = [&](int32_t l) {
        int32_t total = lines.Total();
        return access.GetLine(lines.Line(l), nullptr, nullptr, lines.s, &total, nullptr, nullptr);
    };
    int32_t l = 0;
    for (; l < lines.rows; ++l) {
        float* x = line(l);
        const float* e = x ? cache.GetRow(l, lines.s, 0, 0, 1) : nullptr;
        float* old = e ? undo.GetRow(l, lines.s, 1, 0, 1) : nullptr;
        if (!old) break;
        std::copy(x, x + lines.s, old);
        for (int32_t j = 0; j < lines.s; ++j) x[j] -= e[j];
    }
    if (l == lines.rows) return 0;
    undo.Flush(lines.s);
    bool restored = !undo.StoreFailed();
    for (int32_t k = 0; restored && k < l; ++k) {
        float* x = line(k);
        const float* old = x ? undo.GetRow(k, lines.s, 0, 0, 1) : nullptr;
        restored = old != nullptr;
        if (restored) std::copy(old, old + lines.s, x);
    }
    root->ReportError("VQMapping", 0,
                      restored ? "The smoothed spectra could not be written: the data was "
                                 "left as it was"
                               : "The smoothed spectra could not be written: the data is "
                                 "partly smoothed",
                      0, 0, ctx, 0);
    return E_FAIL;
}

}  // namespace

CVQVar CVQMapper::Params(CVQStatus* ctx) const {
    return ::Params(ctx, m_nKey);
}

CVQVar CVQMapper::Locals(CVQStatus* ctx) const {
    return ::Locals(ctx, m_nKey);
}

CVQVar CVQMapper::GetModelList(CVQStatus* ctx, int32_t dataId) const {
    if (!ctx || !ctx->m_pCurrVars) return CVQVar();
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t mode = Params(ctx)["ModelMode"];
    if (mode & 0x8000000) return Locals(ctx)["CLSModels"];
    int32_t id = dataId;
    if (id == 0)
        id = (mode & 0x10000) ? cur["ActData1"].Get(-1) : cur["ActDataType"]["SpIm"].Get(-1);
    // A small number would name the list at that place of "Depends".
    return cur["Depends"][VQDataKey(id)]["Model"];
}

int32_t CVQMapper::AttachModel(const CVQVar&, const CVQVar& model, int32_t id, CVQStatus* ctx,
                             int32_t source) {
    const CVQVar list = GetModelList(ctx, source);
    const int32_t length = list.GetSize();
    model["Type"] = "Model";
    const char16_t title[2] = {static_cast<char16_t>(u'A' + length), 0};
    model["Title"] = title;
    model["File"].Remove(1);
    const CVQVar colour = Params(ctx)["Colors"][length];
    if (colour.Exists()) model["Color"] = static_cast<int32_t>(colour);
    list[id] = id;
    m_pRoot->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return 0;
}

int32_t CVQMapper::SmoothByPca(int32_t dataId, int32_t count, CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    const CVQVar data = DataOfId((*ctx->m_pCurrVars)["Datas"], dataId);
    if (!data.Exists() || MatrixDimensions(m_pRoot, data) < 2) return E_FAIL;
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    const int32_t s = data["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    if (s <= 0 || !VQLineAccessKind(kind)) return E_FAIL;
    // Each colour plane of a pixel image is read as lines of its own, plane
    // after plane; "MaxRow" limits the lines of every plane.
    const int32_t planeLines = values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) / s;
    const int32_t planes = kind == VQ_RGB || kind == VQ_PIXEL ? 3 : 1;
    const int32_t perPlane = VQLinesUpToMaxRow(planeLines, data["Temp"]["MaxRow"]);
    const int32_t rows = planes * perPlane;
    if (rows <= 1 || perPlane <= 0) return E_FAIL;
    // A count whose loadings no buffer holds fails before a row is read.
    CVQFloatArray loadings;
    if (!PcaLoadingsFit(count, s) || !loadings.SetSize(std::max(count, 1) * s)) return E_FAIL;
    CVQModelProgress progress(m_pRoot);
    progress.Begin("PCA Data Preparation", ctx);
    CVQRowCache cache(m_pRoot, ctx);
    cache.Reserve(rows, s);
    const SmoothLines lines{values, kind, rows, s, planeLines, perPlane, planes};
    const bool read = ReadSmoothRows(lines, cache);
    cache.Flush(s);
    if (!read) {
        progress.End();
        return E_FAIL;
    }
    CVQModelRun run;
    run.S = s;
    run.ctx = ctx;
    run.progress = &progress;
    run.parallel = !SingleThread(m_pRoot, ctx);
    progress.Start("PCA Loadings Generation", PcaProgressTotal(count, 61), ctx);
    m_Engine.Pca(cache, rows, s, count, kDefaultPcaIterations, loadings.GetData(), run, true);
    if (cache.StoreFailed()) {
        progress.End();
        return cache.ReportStoreFailure(ctx);
    }
    const int32_t result = ctx->IsStopped() ? 0 : WriteBackSmoothed(m_pRoot, lines, cache, ctx);
    progress.End();
    return result;
}
