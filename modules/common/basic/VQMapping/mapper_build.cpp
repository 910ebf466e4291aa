// Model creation from the active spectral image: the multivariate routine and
// the PCA build, writing each loading as a model data of the image.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/model_pca.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"
#include "modules/common/basic/VQMapping/mapper_data.h"

namespace {

// Stores value when it differs; true when it did.
bool StoreIfChanged(const CVQVar& node, int32_t value) {
    const bool changed = !node.Exists() || node.Get(0) != value;
    if (changed) node = value;
    return changed;
}

void WriteInts(const CVQVar& node, const std::vector<int32_t>& v) {
    CVQBlock block(node, VQT_NEW_BLOCK, VQ_INT, static_cast<int32_t>(v.size()));
    if (block.Data() && block.Count() >= static_cast<int32_t>(v.size()))
        std::copy(v.begin(), v.end(), block.Ints());
}

void WriteFloats(const CVQVar& node, const std::vector<float>& v) {
    CVQBlock block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(v.size()));
    if (block.Data() && block.Count() >= static_cast<int32_t>(v.size()))
        std::copy(v.begin(), v.end(), block.Floats());
}

}  // namespace

int32_t CVQMapper::LoadKeptModels(const CVQVar& image, const CVQVar& list, int32_t t, int32_t s,
                                  float* rows, CVQStatus* ctx) {
    CVQBlock axis(image["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    if (!axis.IsFloats()) return E_FAIL;
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    for (int32_t i = 0; i < t; ++i) {
        // By its ID: a small number would name a data by its place in "Datas".
        const CVQVar model = DataOfId(datas, list[i].Get(0));
        CVQBlock x(model["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        CVQBlock y(model["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!x.IsFloats() || !y.IsFloats()) return E_FAIL;
        m_pRoot->Interpolate(axis.Floats(), rows + static_cast<int64_t>(i) * s, s, x.Floats(),
                             y.Floats(), std::min(x.Count(), y.Count()), VQ_FLOAT, 0, 0, 0, 1);
    }
    return 0;
}

int32_t CVQMapper::WriteModel(const CVQVar& image, const float* row, int32_t s, int32_t reuseId,
                              ModelModeMark mark, CVQStatus* ctx, int32_t listSource) {
    CVQVar path;
    int32_t id = reuseId;
    m_pRoot->DataOperation(VQD_NEW_ID_IF_MISSING, reuseId, ctx, &path, &id, 0, nullptr, nullptr,
                           nullptr);
    if (!path.Exists() && id <= 0) return E_FAIL;
    if (mark == ModelModeMark::Removed) path["ModelMode"].Remove(1);
    if (mark == ModelModeMark::PcaBit) path["ModelMode"] |= 0x1;
    path["Matrix"]["Axis"][1].CopyFrom(image["Matrix"]["Axis"][1]);
    {
        CVQBlock block(path["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, s);
        if (!block.Data() || block.Count() < s) return E_FAIL;
        std::copy(row, row + s, block.Floats());
    }
    if (id != reuseId) AttachModel(image, path, id, ctx, listSource);
    return 0;
}

int32_t CVQMapper::BuildModels(double threshold, int32_t count, int32_t mode, bool replace,
                               CVQStatus* ctx) {
    // A count below one makes no model: with kept models it would leave
    // fewer loading rows than the kept ones take.
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars || count < 1) return E_FAIL;
    const CVQVar cur = *ctx->m_pCurrVars;
    const bool parallel = !SingleThread(m_pRoot, ctx);
    // A call on a given data builds that image's models, and may name a
    // second data whose model list holds the model data to write over.
    const bool given = (ctx->m_nFlags & VQS_GIVEN_DATA) != 0;
    const int32_t id = given ? ctx->m_nGivenData : cur["ActDataType"]["SpIm"].Get(-1);
    const CVQVar reuse =
        given && ctx->m_nGivenData2 != 0 ? GetModelList(ctx, ctx->m_nGivenData2) : CVQVar();
    const int32_t listSource = given ? id : 0;
    const CVQVar image = DataOfId(cur["Datas"], id);
    if (!image.Exists() || MatrixDimensions(m_pRoot, image) < 2) return E_FAIL;
    const CVQVar options = (mode & 0x8000000) ? Params(ctx) : image;
    const int32_t optionMode = options["ModelMode"].Get(0) & 0x1fffffff;
    // A degree below 0 fits no baseline; one no fit can hold is refused.
    const int64_t degree = options["ModelDegree"].Get(0);
    const int64_t terms = (optionMode & 0x10000000) ? std::max<int64_t>(degree + 1, 0) : 0;
    if (terms >= std::numeric_limits<int32_t>::max()) return E_FAIL;
    const int32_t P = static_cast<int32_t>(terms);
    const CVQVar list = GetModelList(ctx, listSource);
    image["DendoTree"].Remove(1);
    CVQVar imagePath = image;
    double lo = 0, hi = 0, span = 0;
    m_pRoot->GetLimits(&imagePath, 0, &lo, &hi, &span, 0);
    CVQModelRun run;
    run.T = lo + (hi - lo) * threshold / 100.0;
    run.t = replace ? 0 : list.GetSize();
    // m loadings plus one spare row of S floats must fit one buffer.
    const int64_t m64 = static_cast<int64_t>(count) + run.t;
    if (m64 >= std::numeric_limits<int32_t>::max()) return E_FAIL;
    run.m = static_cast<int32_t>(m64);
    run.P = P;
    run.mode = mode;
    run.parallel = parallel;
    run.ctx = ctx;
    CVQModelProgress progress(m_pRoot);
    run.progress = &progress;
    CVQTreeRows rows(image, m_pRoot, ctx);
    {
        CVQBlock axis(image["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        if (!axis.IsFloats() || !rows.IsValid()) return E_FAIL;
        run.S = axis.Count();
    }
    const int32_t S = run.S, t = run.t, m = run.m;
    if (m <= 0 || (static_cast<int64_t>(m) + 1) * S > std::numeric_limits<int32_t>::max())
        return E_FAIL;
    CVQFloatArray loadings((m + 1) * S);
    if (!loadings.GetData()) return E_FAIL;
    if (t > 0 && LoadKeptModels(image, list, t, S, loadings.GetData(), ctx) != 0) return E_FAIL;

    // The remembered choice of initial spectra holds while its inputs, and the
    // mask that numbers the scan positions, are unchanged.
    std::vector<int32_t> remembered;
    const CVQVar start = image["ModelStart"];
    if (t == 0) {
        const CVQVar stamps = image["Stamp"]["StartModel"];
        bool changed =
            StoreIfChanged(stamps["DirtyParent"], StampOf(image["Matrix"]["Axis"][0]["Values"]));
        changed |= StoreIfChanged(stamps["ModelMode"], mode & 0xa4);
        changed |= StoreIfChanged(stamps["ModelCount"], m);
        changed |= StoreIfChanged(stamps["ModelThr"], VQClampToInt32(run.T));
        changed |= StoreIfChanged(stamps["DirtyMask"], StampOf(image["Matrix"]["Axis"][0]["Mask"]));
        if (!changed && start.GetSize() > 0)
            for (int32_t k = 0; k <= m + 1; ++k) remembered.push_back(start[k].Get(-1));
    }
    CVQGramTable inverses;
    std::vector<int32_t> positions;
    int32_t counter = 0;
    const int32_t initial =
        m_Engine.InitialLoadings(rows, run, loadings, &inverses, positions, &counter,
                                 remembered.empty() ? nullptr : &remembered);
    if (initial != 0 || ctx->IsStopped()) {
        // The settings are stored already: a choice kept from an earlier
        // build would be taken for theirs next time, so the next one searches.
        if (t == 0) start.Remove(1);
        m_pRoot->RootCall(VQR_PROGRESS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        progress.End();
        return rows.ReadFailed() ? rows.ReportReadFailure(ctx) : E_FAIL;
    }
    if (t == 0 && remembered.empty())
        for (int32_t k = 0; k <= m + 1; ++k) start[k] = positions[k];
    float* l = loadings.GetData();
    for (int64_t i = static_cast<int64_t>(t) * S; i < static_cast<int64_t>(m) * S; ++i)
        l[i] = std::max(l[i], 0.0f);
    CVQFloatArray initialCopy(loadings.GetSize(), loadings.GetData());
    if (!initialCopy.GetData()) {
        m_pRoot->RootCall(VQR_PROGRESS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        progress.End();
        return E_FAIL;
    }
    const CVQVar locals = Locals(ctx);
    int32_t used = 0, phase = 0;
    switch (mode & 0xf00) {
        case 0x200:
            run.iterations = Params(ctx)["Iteration"][2].Get(0);
            run.sizingIterations = locals["MCRIter"].Get(run.iterations);
            phase = m_Engine.Mcr(rows, run, l, counter, &used);
            if (phase == 0) locals["MCRIter"] = used;
            break;
        case 0x400:
            run.iterations = Params(ctx)["Iteration"][4].Get(0);
            run.sizingIterations = locals["KMeansIter"].Get(run.iterations);
            phase = m_Engine.KMeans(rows, run, l, counter, &used);
            if (phase == 0 && !ctx->IsStopped()) locals["KMeansIter"] = used;
            break;
        case 0x500: {
            CVQDendrogram d;
            if (m_Engine.Hca(rows, run, l, initialCopy, counter, d, parallel) != 0) {
                progress.End();
                return rows.ReadFailed() ? rows.ReportReadFailure(ctx) : E_FAIL;
            }
            WriteInts(image["DendoIndex"], d.index);
            if (!d.tree.empty()) {
                WriteInts(image["DendoTree"], d.tree);
                WriteFloats(image["DendoDist"], d.dist);
            }
            if (d.reachedM) WriteInts(image["DendoColors"], d.colors);
            break;
        }
        default:
            phase = m_Engine.Classify(rows, run, l, initialCopy, inverses, (mode & 0xf00) == 0);
            break;
    }
    if (phase != 0) {
        progress.End();
        return rows.ReadFailed() ? rows.ReportReadFailure(ctx) : E_FAIL;
    }
    // The IDs to write over are read before the replaced models go.
    std::vector<int32_t> reuseIds;
    for (int32_t k = 0; k < reuse.GetSize(); ++k) reuseIds.push_back(reuse[k].Get(0));
    if (replace) {
        const CVQVar datas = cur["Datas"];
        for (int32_t i = 0; i < list.GetSize(); ++i)
            if (const int32_t model = list[i]) datas[model].Remove(1);
        list.Remove(1);
    }
    for (int32_t k = t; k < m; ++k) {
        const float* row = l + static_cast<int64_t>(k) * S;
        if (std::all_of(row, row + S, [](float v) { return v == 0.0f; })) continue;
        const int32_t reuseId = k < static_cast<int32_t>(reuseIds.size()) ? reuseIds[k] : 0;
        if (WriteModel(image, row, S, reuseId, ModelModeMark::Removed, ctx, listSource) != 0) {
            progress.End();
            return E_FAIL;
        }
    }
    m_pRoot->RootCall(VQR_PROGRESS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    progress.End();
    return 0;
}

int32_t CVQMapper::RunPcaModel(double thresholdPercent, int32_t count, int32_t modelMode,
                               bool replace, CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    const CVQVar cur = *ctx->m_pCurrVars;
    const bool parallel = !SingleThread(m_pRoot, ctx);
    // A call on a given data analyses that image, and may name a second data
    // whose model list holds the model data to write over.
    const bool given = (ctx->m_nFlags & VQS_GIVEN_DATA) != 0;
    const int32_t id = given ? ctx->m_nGivenData : cur["ActDataType"]["SpIm"].Get(-1);
    const CVQVar reuse =
        given && ctx->m_nGivenData2 != 0 ? GetModelList(ctx, ctx->m_nGivenData2) : CVQVar();
    const int32_t listSource = given ? id : 0;
    const CVQVar image = DataOfId(cur["Datas"], id);
    const CVQVar list = GetModelList(ctx, listSource);
    const int32_t kept = list.GetSize();
    if (!image.Exists()) return E_FAIL;
    const auto removeOldModels = [&] {
        const CVQVar datas = cur["Datas"];
        for (int32_t i = 0; i < list.GetSize(); ++i)
            if (const int32_t model = list[i]) datas[model].Remove(1);
        list.Remove(1);
    };
    // The IDs to write over are read before any old model goes.
    std::vector<int32_t> reuseIds;
    for (int32_t k = 0; k < reuse.GetSize(); ++k) reuseIds.push_back(reuse[k].Get(0));
    CVQVar imagePath = image;
    double lo = 0, hi = 0, span = 0;
    m_pRoot->GetLimits(&imagePath, 0, &lo, &hi, &span, 0);
    const double level = lo + (hi - lo) * thresholdPercent / 100.0;
    image["DendoTree"].Remove(1);
    CVQTreeRows rows(image, m_pRoot, ctx);
    if (MatrixDimensions(m_pRoot, image) < 2 || rows.Lines() <= 1) return E_FAIL;
    const int32_t P = rows.Points();
    // The loadings are had before anything changes: a count no buffer holds fails here.
    CVQFloatArray loadings;
    if (!PcaLoadingsFit(count, P) || !loadings.SetSize(std::max(count, 1) * P)) return E_FAIL;
    const bool useReferences = !replace && kept > 0;
    std::vector<float> refs;
    CVQGramTable inverses;
    int32_t refCount = 0;
    if (useReferences) {
        refs.assign(static_cast<size_t>(kept) * P, 0.0f);
        if (LoadKeptModels(image, list, kept, P, refs.data(), ctx) != 0) return E_FAIL;
        refCount = kept;
        BuildGramInverses(refs.data(), &inverses, &refCount, P, modelMode & 0x1, 0, nullptr);
    }
    CVQModelProgress progress(m_pRoot);
    // The pane timer runs from the preparation on, the costly part.
    if (parallel) progress.Begin("PCA Data Preparation", ctx);
    CVQRowCache cache(m_pRoot, ctx);
    cache.Reserve(rows.Rows(), P);
    int32_t stored = 0;
    int32_t width = P;
    auto prepare = [&](const float* line, int32_t len, int32_t, int32_t) {
        CVQFloatArray work;
        const float* x = CVQModelEngine::PrepareSpectrum(work, level, modelMode & 0xff, line,
                                                         std::min(len, P), false);
        if (!x) return true;
        std::vector<float> row(x, x + std::min(len, P));
        row.resize(P, 0.0f);
        if (refCount > 0) {
            std::vector<float> c(refCount);
            double residual = 0;
            FitReferences(row.data(), refs.data(), inverses, refCount, P, c.data(), &residual, 1,
                          true, false, 0);
            for (int32_t e = 0; e < P; ++e)
                for (int32_t f = 0; f < refCount; ++f) row[e] -= refs[int64_t(f) * P + e] * c[f];
        }
        CVQLock held(&m_Engine.m_Lock);
        width = std::min(width, len);
        std::copy(row.begin(), row.end(), cache.GetRow(stored++, P, 1, 0, 1));
        return true;
    };
    if (!ScanRows(rows, parallel, prepare)) {
        // Every line is read before an old model goes: a map that cannot be
        // read leaves the models as they were.
        progress.End();
        return rows.ReportReadFailure(ctx);
    }
    // The serial build removes the old models once the lines are read; the
    // parallel one only once the loadings exist.
    if (!parallel && !useReferences) removeOldModels();
    cache.Flush(P);
    if (stored == 0) {
        progress.End();
        return E_FAIL;
    }
    // A missing iteration limit is the serial build's 20, never 0: zero
    // iterations would store all-zero loadings over the deleted models.
    const int32_t limit =
        parallel ? Params(ctx)["Iteration"][1].Get(kDefaultPcaIterations) : kDefaultPcaIterations;
    CVQModelRun run;
    run.S = P;
    run.ctx = ctx;
    run.parallel = parallel;
    run.progress = parallel ? &progress : nullptr;
    if (parallel)
        progress.Start("PCA Loadings Generation", PcaProgressTotal(count, 3 * int64_t{limit} + 1),
                       ctx);
    m_Engine.Pca(cache, stored, P, count, limit, loadings.GetData(), run, false);
    if (cache.StoreFailed()) {
        progress.End();
        return cache.ReportStoreFailure(ctx);
    }
    if (parallel && !useReferences) removeOldModels();
    for (int32_t k = 0; k < count; ++k) {
        const int32_t reuseId = k < static_cast<int32_t>(reuseIds.size()) ? reuseIds[k] : 0;
        const ModelModeMark mark = parallel ? ModelModeMark::PcaBit : ModelModeMark::Kept;
        if (WriteModel(image, loadings.GetData() + static_cast<int64_t>(k) * P, P, reuseId, mark,
                       ctx, listSource) != 0) {
            progress.End();
            return E_FAIL;
        }
    }
    progress.End();
    return 0;
}

int32_t CVQMapper::NewModel(int32_t, int32_t, CVQStatus* ctx) {
    const CVQVar params = Params(ctx);
    const double threshold = params["ModelThr"].SetDefault(10.0).Get(10.0);
    const int32_t count = params["ModelCount"].SetDefault(3).Get(3);
    const int32_t mode = params["ModelMode"];
    const bool replace = (mode & 0x40) == 0;
    m_Engine.m_bBusy = 1;
    if ((mode & 0xf00) == 0x100)
        RunPcaModel(threshold, count, mode, replace, ctx);
    else
        BuildModels(threshold, count, mode, replace, ctx);
    m_Engine.m_bBusy = 0;
    return 0;
}
