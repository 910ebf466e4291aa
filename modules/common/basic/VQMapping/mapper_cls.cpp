// CLS models of a spectral image: change tracking, score images from a fit
// of every spectrum, and the probe's concentrations.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_cls.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/mapper_data.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_parallel.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"
#include "sdk/vq_stamp_sum.h"

namespace {

// These are the ModelMode bits whose change alters the fit. Those read in this code are 0x1
// (negative coefficients allowed), 0x2 (normalised models), 0x8 (an error image), 0x10 (scores as
// percentages), 0x10000 (a target that is its own probe) and 0x10000000 (a baseline). Bits outside
// the mask, such as 0x2000000, which hides the results, neither stop a running fit nor count as
// changed options.
constexpr int32_t kFitMask = 0x1001801b;

// Stores value without renewing stamps; true when it differed.
bool Remember(const CVQVar& node, int32_t value) {
    // Existence is tested as well as the value, so the first store of a 0 still counts as a
    // difference.
    if (node.Exists() && node.Get(0) == value) return false;
    node.Exchange(value, 1);
    return true;
}

// The copy a sum is written into holds floats: a grey image's bytes hold
// neither a negative nor a fractional contribution. Colour pixels have no
// single value per point to sum into: false.
bool TakeFloatValues(const CVQVar& image) {
    const CVQVar values = image["Matrix"]["Axis"][0]["Values"];
    const int32_t kind = values.GetKind() & VQ_KIND_MASK;
    if (kind == VQ_FLOAT) return true;
    if (kind != VQ_GRAY) return false;
    // The numbers are taken out before the new block is opened on the same node, since that block
    // replaces what they are read from.
    const std::vector<float> numbers = NumbersOf(values);
    if (numbers.empty()) return false;
    CVQBlock out(values, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(numbers.size()));
    if (!out.IsFloats()) return false;
    std::copy(numbers.begin(), numbers.end(), out.Floats());
    return true;
}

// State shared by all FitLine calls of one pass, which may run on several workers, hence the
// atomics. Once aborted is set, each later line returns at once. seen also counts the lines turned
// away, and tells FitImage whether the worker pool ran anything at all.
struct ClsRows {
    CVQMapCls* mapper;
    const CVQClsFit* fit;
    CVQStatus* ctx;
    std::atomic<int32_t> aborted{0};
    std::atomic<int32_t> seen{0};
};

}  // namespace

CVQMapCls::CVQMapCls(CVQMapper& mapper)
    : CVQMapperPart(mapper), m_nPendingSum(mapper.m_nPendingSum) {}

// Fits one spectrum and stores the result in its own row of the shared table: K floats, first the
// H model coefficients, then the error when K is H + 1. Workers handle different rows, so the
// table needs no lock for these writes. The raw coefficients are kept here; percentages are worked
// out only when score images are written.
void CVQMapCls::FitModelRow(const float* spectrum, int32_t row, const CVQClsFit& f,
                            CVQStatus* ctx) {
    // The table has f.rows rows, which MaxRow may have cut below the number of lines in the image;
    // lines beyond it are dropped here.
    if (row < 0 || row >= f.rows) return;
    float* c = f.table + static_cast<int64_t>(row) * f.K;
    // The baseline buffer keeps at least one element, so its pointer is usable when L is 0.
    std::vector<float> coef(f.H), base(std::max(f.L, 1));
    CVQFloatArray work;
    double residual = 0.0;
    FitWithBaseline(spectrum, f.models, *f.inverses, f.H, f.S, f.L, f.allowNegative, false, work,
                    coef.data(), base.data(), &residual);
    std::copy(coef.begin(), coef.end(), c);
    // The error is the root of the residual divided by the number of points: a residual of 4 over
    // 200 points gives 2 / 200 = 0.01. FitProbe scales its error differently, by the area of the
    // spectrum.
    if (f.K > f.H) c[f.H] = static_cast<float>(std::sqrt(std::fabs(residual)) / f.S);
    if (f.sum) SumModelsIntoRow(f, row, coef.data());
    if (ctx && !(ctx->m_nFlags & 1) && !f.acquiring) {
        // Workers finish rows out of order, so progress reports the highest row reached and not
        // simply this one.
        const int32_t done = std::max(f.highest ? f.highest->load() : row, row);
        m_pRoot->RootCall(VQR_PROGRESS, ctx, done, f.rows, const_cast<char*>("CLS Fitting."),
                          nullptr, nullptr, nullptr);
    }
    // Raises the shared maximum without a lock. A failed exchange reloads seen: with row 7 and
    // seen 5, if another worker has stored 9 meanwhile, seen becomes 9 and the loop ends without
    // lowering it. This comes after the row is in the table, because FlushScores copies rows up to
    // this maximum.
    if (f.highest) {
        int32_t seen = f.highest->load();
        while (row > seen && !f.highest->compare_exchange_weak(seen, row)) {
        }
    }
    if (ctx) FlushScores(f, ctx);
}

// Writes a preview of the scores while the fit is still running, at most about once a second.
// FitImage writes the same images again from the full table at the end, so a skipped flush loses
// nothing.
void CVQMapCls::FlushScores(const CVQClsFit& f, CVQStatus* ctx) {
    if (f.rows <= 1 || !ctx || !ctx->m_pCurrVars) return;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // FitImage sets the first deadline a second after its start, so a shorter fit writes no
    // preview. The claim moves the deadline to now + 1000; a worker that read the same old
    // deadline but comes second fails its exchange and returns.
    int64_t deadline = m_nFlushDeadline.load();
    // One worker claims each flush; the others go on fitting.
    if (now < deadline || !m_nFlushDeadline.compare_exchange_strong(deadline, now + 1000)) return;
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t last = std::min(f.highest ? f.highest->load() : f.rows - 1, f.rows - 1);
    const bool shares = (Params(ctx)["ModelMode"].Get(0) & 0x10) != 0;
    // Titles and showing are needed once per fit. The counter is reset by FitImage and raised only
    // after the whole loop, so each image of the first flush gets both.
    const bool first = m_nFlushCount.load() == 0;
    for (int32_t n = 0; n < f.K; ++n) {
        const int32_t id = f.scores[n].Get(0);
        const CVQVar score = DataOfId(cur["Datas"], id);
        if (!id || !score.Exists()) continue;
        {
            // The inner scope ends the block before the title is set and the image is shown.
            CVQBlock out(score["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                         std::max(f.rows, f.spectra));
            if (!out.IsFloats()) return;
            for (int32_t r = 0; r <= last; ++r) {
                const float* c = f.table + static_cast<int64_t>(r) * f.K;
                float v = c[n];
                // Percentages of the summed absolute coefficients: for 1 and 3 the sum is 4, the
                // divisor 0.04 and the results 25 and 75. Negative coefficients keep their sign.
                // The error column is left as it is, and a row of zeros is divided by 1.
                if (shares && n < f.H) {
                    double s = 0.0;
                    for (int32_t m = 0; m < f.H; ++m) s += std::fabs(c[m]);
                    v = static_cast<float>(v / (s != 0.0 ? s / 100.0 : 1.0));
                }
                out.Floats()[r] = v;
            }
        }
        if (first) {
            // Column H is the error, which has no model in the list to take a title from.
            if (n == f.H) {
                score["Title"] = u"Error";
            } else {
                score["Title"].CopyFrom(DataOfId(cur["Datas"], f.list[n].Get(0))["Title"]);
            }
            Show(VQD_SHOW, id, ctx);
        }
    }
    ++m_nFlushCount;
}

// Changes one spectrum of the duplicated image by the fitted share of the selected models. With
// sum 1 the line is replaced by their sum, otherwise they are subtracted from it. The fitted
// baseline takes no part, so a subtraction leaves it in the spectrum. FitImage runs such a fit on
// one thread.
void CVQMapCls::SumModelsIntoRow(const CVQClsFit& f, int32_t row, const float* c) {
    if (!f.sumImage.Exists()) return;
    const CVQVar values = f.sumImage["Matrix"]["Axis"][0]["Values"];
    const int32_t points = f.sumImage["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0,
                                                                          VQT_GET_BLOCK_SIZE);
    if (points <= 0) return;
    // The row alone is read and written: a paged image stays paged.
    int32_t kind = 0, count = 0;
    void* block = OpenLineBlock(values, VQT_EDIT_BLOCK_PAGED, &kind, &count);
    if (!block) return;
    // This exit comes before the block is handed to CVQMatrixAccess, so it gives the block back
    // itself.
    if (kind != VQ_FLOAT) {
        values.Release(block, VQT_EDIT_BLOCK_PAGED);
        return;
    }
    const int32_t lines = VQLinesUpToMaxRow(count / points, f.sumImage["Temp"]["MaxRow"]);
    int32_t linePoints = points;
    // The row is a scan position, as the fit's: the copy's tables find its spectrum.
    const CVQVar axis0 = f.sumImage["Matrix"]["Axis"][0];
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, kind,
                           &linePoints, &mask, &real, &lookUp);
    if (row < 0 || row >= lines) return;
    int32_t total = lines;
    float* line = access.GetLine(row, nullptr, nullptr, points, &total, nullptr, nullptr);
    if (!line) return;
    // The copy and the models may differ in length; points beyond the shorter one stay untouched.
    const int32_t n = std::min(f.S, points);
    for (int32_t j = 0; j < n; ++j) {
        // With a value of 10, a coefficient of 2 and a model value of 3, a sum stores 6 and a
        // subtraction stores 4.
        double v = f.sum == 1 ? 0.0 : line[j];
        // The selection is a 32-bit mask, and a shift by 32 or more is undefined, so models after
        // the first 32 cannot take part.
        for (int32_t m = 0; m < f.H && m < 32; ++m) {
            if (!(f.sumMask & (1u << m))) continue;
            // The model rows are the resampled and possibly normalised ones the coefficients were
            // fitted to, so the product is the contribution on the scale of the spectrum.
            const double contribution = double(c[m]) * f.models[static_cast<int64_t>(m) * f.S + j];
            v += f.sum == 1 ? contribution : -contribution;
        }
        line[j] = static_cast<float>(v);
    }
}

namespace {

// The step for one line, used both by the worker pool and by the serial loop in FitImage. It
// returns 0 in every case; a request to stop is signalled by setting the index to -1.
int32_t FitLine(void* object, float* line, int32_t, int32_t* index, CVQStatus* ctx) {
    auto* job = static_cast<ClsRows*>(object);
    const CVQClsFit& f = *job->fit;
    // Counted before the abort test, so that a pass aborted early is still known to have run
    // lines.
    ++job->seen;
    if (job->aborted.load()) {
        *index = -1;
        return 0;
    }
    // The options, the model list or the probe changed: the next pass starts
    // over. While the program acquires, the probe may move without ending the fit.
    if ((job->mapper->Params(ctx)["ModelMode"].Get(0) & kFitMask) != f.remembered ||
        f.list.GetSize() != f.H ||
        (!f.acquiring && StampOf(f.probeValues) != f.probeStamp)) {
        // The flag turns away the lines of the other workers too, and makes FitImage forget the
        // remembered options, so that the next update fits again.
        job->aborted = 1;
        *index = -1;
        return 0;
    }
    job->mapper->FitModelRow(line, *index, f, ctx);
    return 0;
}

}  // namespace

// Takes effect once per stamps node, with bit 0 of ModelFlag as the mark. On that first pass the
// differences just found in size, geometry and model values are discarded, so scores already
// present are not fitted again because of them. The caller has remembered the new stamps by then,
// so later changes are noticed. Changed options or a changed score count still lead to a fit.
void CVQMapCls::KeepStoredModelResults(const CVQVar& stamps, bool* size, bool* geometry,
                                       bool* values, CVQStatus*) {
    const CVQVar flag = stamps["Temp"]["ModelFlag"];
    if (flag.Get(0) & 1) return;
    flag |= 1;
    *size = *geometry = *values = false;
}

// Brings the CLS results of the target and the probe up to date. It first settles which models and
// score images exist, then compares remembered stamps to find what changed, then resamples the
// models and builds the inverses. FitImage follows only for a target other than the probe, and
// FitProbe comes last with the same models. Returning 0 can also mean that there was nothing to
// do.
int32_t CVQMapCls::UpdateModels(const CVQVar& target, const CVQVar& probe, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t m = Params(ctx)["ModelMode"];
    const int32_t t = target.GetID(), p = probe.GetID();
    const CVQVar depends = cur["Depends"][t];
    const auto hideList = [&](const CVQVar& list) {
        for (int32_t i = 0; i < list.GetSize(); ++i) Show(VQD_HIDE, list[i].Get(0), ctx);
    };
    // Bit 0x10000 must agree with the pairing: set, it wants target and probe to be the same data;
    // clear, it wants them to differ. With the bit clear and t equal to p both sides are false, so
    // the results are hidden.
    if ((t != p) == ((m & 0x10000) != 0)) {
        hideList(depends["Score"]);
        hideList(depends["Model"]);
        return 0;
    }
    // There is one slot for each value of the context's lowest flag bit, so the two kinds of
    // context do not overwrite each other's last probe. A probe that is replaced loses its model
    // links and concentrations.
    int32_t& previous = m_aLastProbe[ctx->m_nFlags & 1];
    if (previous && previous != p) {
        cur["Links"][previous]["Models"].Remove(1);
        cur["Datas"][previous]["Conc"].Remove(1);
    }
    previous = p;
    const CVQVar scores = depends["Score"];
    const CVQVar list = GetModelList(ctx, 0);
    const int32_t listedScores = scores.GetSize();
    // Leaves before any change stamp of the models is remembered, so changes made while the
    // results are hidden are still found later.
    if (m & 0x2000000) {
        hideList(list);
        hideList(scores);
        return 0;
    }
    const CVQVar stamps = target["Stamp"]["Model"];
    bool size = Remember(stamps["DirtySize"], StampOf(depends["Model"]));
    // Models whose data disappeared leave the list, as does an entry of a
    // small number (a damaged file), which would name a data by its place.
    for (int32_t i = list.GetSize() - 1; i >= 0; --i) {
        const int32_t id = list[i];
        if (DataOfId(cur["Datas"], id).Exists())
            Show(VQD_SHOW, id, ctx);
        else
            list[i].Remove(1);
    }
    // Models shown for another list (another image's) leave every area.
    {
        const CVQVar shown = cur["Areas"]["Model"]["Datas"];
        // The ids are collected first, since hiding a data may change the list being walked.
        std::vector<int32_t> others;
        for (int32_t i = 0; i < shown.GetSize(); ++i) {
            const int32_t id = AreaEntryId(shown[i]);
            bool listed = false;
            for (int32_t k = 0; k < list.GetSize() && !listed; ++k) listed = list[k].Get(0) == id;
            if (!listed) others.push_back(id);
        }
        for (const int32_t id : others) Show(VQD_HIDE, id, ctx);
    }
    const int32_t H = list.GetSize();
    // One column per model plus one for the error: three models with bit 0x8 give 4. Without
    // models there is no error column either.
    const int32_t K = H + (H > 0 && (m & 0x8) ? 1 : 0);
    if (H > 0) {
        const CVQVar draw = Locals(ctx)["ConcDraw"];
        for (int32_t i = 0; i < draw.GetSize(); ++i)
            probe["ConcDraw"][draw[i].GetID()].CopyFrom(draw[i]);
        probe["ModelMode"] = m;
    }
    bool geometry = false;
    if (t != p) {
        for (int32_t n = 0; n < K; ++n) {
            const int32_t id = scores[n].Get(0);
            if (id && DataOfId(cur["Datas"], id).Exists()) Show(VQD_SHOW, id, ctx);
            const CVQVar score = DerivedData(m_pRoot, scores[n], "Score", ctx);
            int32_t points = 0;
            SetupDerived(target, target["Matrix"], score, score["Stamp"]["Score"], 2, 16, &points,
                         false);
            if (n < H) {
                const CVQVar title = DataOfId(cur["Datas"], list[n].Get(0))["Title"];
                if (Remember(score["Stamp"]["ModelName"], StampOf(title)))
                    score["Title"].CopyFrom(title);
            }
            if (n == 0) {
                // A newly made score image has no remembered sum; storing the first one is not a
                // change of geometry, hence the test for existence before Remember creates the
                // node.
                const CVQVar node = score["Stamp"]["DirtySpIm"];
                const bool existed = node.Exists();
                const int32_t now = VQStampSum(StampOf(target["Matrix"]["Axis"][0]["Values"]),
                                               StampOf(target["Matrix"]["Axis"][1]["Values"]));
                if (Remember(node, now) && existed) geometry = true;
            }
        }
        // Score images left from a longer model list or a dropped error column are deleted. The
        // data goes first, because its id is read from the list entry removed next.
        while (scores.GetSize() > K) {
            const int32_t at = scores.GetSize() - 1;
            DataOfId(cur["Datas"], scores[at].Get(0)).Remove(1);
            scores[at].Remove(1);
        }
    }
    // The baseline settings come either from the general parameters or from the target itself,
    // depending on bit 0x8000000.
    const CVQVar options = (m & 0x8000000) ? Params(ctx) : target;
    // A degree below 0 fits no baseline; one no fit can hold is refused.
    const int64_t degree = options["ModelDegree"].Get(0);
    // A polynomial of degree 2 has 3 terms, degree 0 has one and degree -1 none. The 64-bit type
    // keeps degree + 1 from overflowing at the largest 32-bit degree.
    const int64_t terms =
        (options["ModelMode"].Get(0) & 0x10000000) ? std::max<int64_t>(degree + 1, 0) : 0;
    if (terms >= std::numeric_limits<int32_t>::max()) return E_FAIL;
    const int32_t L = static_cast<int32_t>(terms);
    // The operator |= evaluates its right side even when geometry is already true. A
    // short-circuiting || would skip Remember and leave an old stamp behind.
    geometry |= Remember(stamps["DirtyParent"],
                         VQStampSum(StampOf(target["Matrix"]["Axis"][0]["Values"]),
                                    StampOf(target["Matrix"]["Axis"][1]["Values"])));
    // The newest stamp over all models stands for the whole list. The stamps of the matrices are
    // kept apart from those of the whole nodes, because a change elsewhere in a model does not by
    // itself fit the image again.
    int32_t modelValues = 0, modelNodes = 0;
    for (int32_t i = 0; i < H; ++i) {
        const CVQVar model = DataOfId(cur["Datas"], list[i].Get(0));
        modelValues = std::max(modelValues, StampOf(model["Matrix"]));
        modelNodes = std::max(modelNodes, StampOf(model));
    }
    bool values = Remember(stamps["ModelDirty"], modelValues);
    bool nodes = Remember(stamps["ModelDirtyF"], modelNodes);
    KeepStoredModelResults(stamps, &size, &geometry, &values, ctx);
    const int32_t before = stamps["ModelMode"].Get(0);
    bool optionsChanged = Remember(stamps["ModelMode"], m & kFitMask);
    bool rebuild = false;
    // When only the percentage bit 0x10 was switched, the coefficients still hold and FitImage can
    // convert the stored images instead of fitting. After a failure the remembered mode is -1,
    // which differs in many bits and so leads to a full fit.
    if (optionsChanged && !values && ((before ^ (m & kFitMask)) == 0x10)) {
        optionsChanged = false;
        rebuild = true;
    }
    // Joins the baseline terms and the number of scores in one stamp: L 3 and K 4 give 3 * 128 + 4
    // = 388. Without a change of size or geometry it uses the number listed before this pass, so
    // score images that have gone missing are noticed. Unsigned arithmetic lets a very large L
    // wrap in a defined way.
    const bool count =
        Remember(stamps["CountScore"],
                 static_cast<int32_t>(static_cast<uint32_t>(L) * 128u +
                                      static_cast<uint32_t>((size || geometry) ? K : listedScores)));
    const bool probeChanged = Remember(probe["Stamp"]["Model"]["DirtySpectr"], StampOf(probe));
    // The program renumbered the change stamps since the last update: the
    // stamps this target remembered differ without a change, so unless it is
    // the target updated last its spectra, geometry and model nodes count as
    // unchanged.
    const int32_t renewals =
        m_pRoot->RootCall(VQR_COUNTERS, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
    const bool renumbered = renewals != m_nLastRenewals && t != m_nLastTarget;
    m_nLastRenewals = renewals;
    m_nLastTarget = t;
    if (renumbered) size = geometry = nodes = false;
    // A requested sum or subtraction fits everything again into a duplicate of the target.
    const int32_t pendingSum = m_nPendingSum;
    CVQVar sumImage;
    int32_t sumId = 0;
    std::unique_ptr<CVQOperationLog> sumLog;
    if (pendingSum) {
        size = geometry = values = optionsChanged = true;
        // values and optionsChanged stay set, so the requested sum is fitted even after a
        // renumbering.
        if (renumbered) size = geometry = nodes = false;
        m_pRoot->DataOperation(VQD_DUPLICATE, t, ctx, &sumImage, &sumId, 0, nullptr, nullptr,
                               nullptr);
        sumImage = cur["Datas"][sumId];
        const char* what = pendingSum == 1 ? "Spectral Map:Sum models"
                                           : "Spectral Map:Subtract models";
        m_pRoot->DataOperation(VQD_HISTORY_ADD, sumId, ctx, nullptr, nullptr, 0, what, nullptr,
                               nullptr);
        sumLog = std::make_unique<CVQOperationLog>(
            sumId, "CLS Fitting",
            pendingSum == 1 ? "Sum selected models" : "Subtract selected models", "Start", ctx);
    }
    // The pending request ends with this update, however it ends; an update
    // that fails reports the sum not done.
    struct SumEnd {
        // Filled by position in the initialiser below, so the order of these fields must match it.
        CVQMapCls* self;
        int32_t id;
        CVQStatus* ctx;
        CVQOperationLog* log;
        bool done = false;
        // Runs on each return from here on. sumEnd is declared after sumLog and is therefore
        // destroyed first, so the log pointer is still valid here. An id of 0 means that no sum
        // was requested.
        ~SumEnd() {
            if (!id) return;
            if (!done && log) log->EndNotDone();
            self->m_nPendingSum = 0;
            self->m_pRoot->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr,
                                         nullptr, nullptr);
        }
    } sumEnd{this, sumId, ctx, sumLog.get()};
    // Without models nothing is fitted: a pending sum leaves its copy as the
    // image was, and the probe keeps no model links.
    if (H == 0) {
        if (probeChanged || size || values || optionsChanged || count || nodes) {
            cur["Links"][p]["Models"].Remove(1);
            probe["ModelF"] = 0;
        }
        sumEnd.done = sumImage.Exists();
        return 0;
    }
    // The stamps are remembered by now: a pass that fails forgets the options
    // (or, for the probe's own failure, the probe's stamp), so that the next
    // pass tries again instead of finding everything up to date.
    const auto failed = [&](int32_t result) {
        // A mode masked by kFitMask can never be -1, so the next Remember is bound to report a
        // change.
        stamps["ModelMode"].Exchange(-1, 1);
        return result;
    };
    // The copy is written only during an image fit, so it needs floats only when the target is not
    // the probe.
    if (sumId && t != p && !TakeFloatValues(sumImage)) return failed(E_FAIL);
    if (!(size || geometry || values || nodes || optionsChanged || count || probeChanged ||
          rebuild)) {
        sumEnd.done = true;
        return 0;
    }

    // Models resampled onto the target's axis, normalised when asked.
    int32_t o = m;
    // One model that allows negative coefficients allows them for the whole fit. The bit goes into
    // the copy o, so m and the options remembered from it stay as the user's.
    for (int32_t i = 0; i < H; ++i)
        if (DataOfId(cur["Datas"], list[i].Get(0))["ModelMode"].Get(0) & 1) o |= 1;
    cur["Links"][p]["Models"].Remove(1);
    for (int32_t i = 0; i < H; ++i) cur["Links"][p]["Models"][list[i].Get(0)] = list[i].Get(0);
    CVQBlock axis(target["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    if (!axis.IsFloats()) return failed(E_FAIL);
    const int32_t S = axis.Count();
    CVQFloatArray models(H * S);
    std::vector<float> norms(H, 0.0f);
    for (int32_t i = 0; i < H; ++i) {
        const CVQVar model = DataOfId(cur["Datas"], list[i].Get(0));
        CVQBlock x(model["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        CVQBlock y(model["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!x.IsFloats() || !y.IsFloats()) return failed(E_FAIL);
        float* row = models.GetData() + static_cast<int64_t>(i) * S;
        // All models must share the target's axis, since the fit works point by point on S values.
        // Where a model's axis and values differ in length, only their common part is used.
        m_pRoot->Interpolate(axis.Floats(), row, S, x.Floats(), y.Floats(),
                             std::min(x.Count(), y.Count()), VQ_FLOAT, 0, 0, 0, 1);
        // Scales each model to an absolute sum of 100: a sum of 50 gives the factor 2. A model
        // that is zero everywhere keeps the norm 0, which FitProbe reads as not normalised.
        if (o & 0x2) {
            const double s = SumAbs(row, S);
            if (s != 0.0) {
                norms[i] = static_cast<float>(100.0 / s);
                for (int32_t j = 0; j < S; ++j) row[j] *= norms[i];
            }
        }
    }
    CVQGramTable inverses;
    int32_t total = H;
    CVQFloatArray withBase(H * S, models.GetData());
    if (BuildGramInverses(withBase.GetData(), &inverses, &total, S, o & 1, L,
                          L > 0 ? &withBase : nullptr) != 0)
        return failed(E_FAIL);
    // The fit borrows pointers to local objects and must not outlive this call. FitImage adds
    // pointers to its own table and row counter, which end with it; FitProbe afterwards uses only
    // the models, the inverses, the list and the sizes.
    CVQClsFit fit;
    fit.models = models.GetData();
    fit.inverses = &inverses;
    fit.H = H;
    fit.K = K;
    fit.S = S;
    fit.L = L;
    fit.allowNegative = o & 1;
    fit.list = list;
    fit.probeValues = cur["Cursors"]["Probe"]["Values"];
    // Taken before the fit starts, so that FitLine can tell when the probe cursor has moved.
    fit.probeStamp = StampOf(fit.probeValues);
    fit.remembered = m & kFitMask;
    fit.norms = &norms;
    if (sumId && t != p) {
        fit.sum = pendingSum;
        fit.sumMask = static_cast<uint32_t>(Params(ctx)["NewSpIm"].Get(0));
        fit.sumImage = sumImage;
    }
    // Changed model nodes or a changed probe alone do not touch the image; they lead only to the
    // probe's fit below. The cheap rebuild is allowed only when nothing else asks for a real fit.
    if (t != p && (size || geometry || values || optionsChanged || count || rebuild)) {
        const int32_t result = FitImage(
            target, fit, rebuild && !(size || geometry || values || optionsChanged || count), ctx);
        if (result != 0) return failed(result);
    }
    const int32_t result = FitProbe(probe, fit, norms, o, ctx);
    // A probe that cannot be fitted is fitted again on the next pass; the
    // image's scores stand.
    if (result != 0) probe["Stamp"]["Model"]["DirtySpectr"].Exchange(-1, 1);
    // A sum is done only with its copy made.
    sumEnd.done = result == 0 && sumImage.Exists();
    return result;
}

// Fills a table of rows times K values, either by fitting each spectrum or, with rebuildOnly, from
// the stored score images, then writes one score image per column. An aborted pass still writes
// what it has, with zeros for rows not reached, and makes the next update start over.
int32_t CVQMapCls::FitImage(const CVQVar& target, CVQClsFit& fit, bool rebuildOnly,
                            CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar scores = cur["Depends"][target.GetID()]["Score"];
    const CVQVar values = target["Matrix"]["Axis"][0]["Values"];
    const int32_t lines = values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) / std::max(fit.S, 1);
    int32_t rows = lines;
    rows = VQLinesUpToMaxRow(rows, target["Temp"]["MaxRow"]);
    // Starting from zeros matters: rows that a stopped pass never reaches are written out as 0.
    std::vector<float> table(static_cast<size_t>(std::max(rows, 0)) * fit.K, 0.0f);
    fit.table = table.data();
    fit.rows = rows;
    fit.spectra = std::max(lines, 0);
    fit.acquiring =
        m_pRoot->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) != 0;
    // Neither the pane timer nor progress while the program acquires.
    const bool quiet = (ctx->m_nFlags & 1) != 0 || fit.acquiring;
    fit.scores = scores;
    std::atomic<int32_t> highest{-1};
    fit.highest = &highest;
    if (!rebuildOnly) {
        m_nFlushCount = 0;
        m_nFlushDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count() +
                           1000;
    }
    bool aborted = false;
    if (rebuildOnly) {
        // ScoreNorma lies in the first score image and holds the divisors used for percentages.
        // Multiplying by them restores the coefficients: 25 times 0.04 is 1. Without it the images
        // already hold coefficients. The error column was never divided and is copied as it is.
        CVQBlock norma(DataOfId(cur["Datas"], scores[0].Get(0))["ScoreNorma"], VQT_GET_BLOCK);
        for (int32_t n = 0; n < fit.K; ++n) {
            CVQBlock image(DataOfId(cur["Datas"], scores[n].Get(0))["Matrix"]["Axis"][0]["Values"],
                           VQT_GET_BLOCK);
            if (!image.IsFloats()) return E_FAIL;
            for (int32_t r = 0; r < rows && r < image.Count(); ++r) {
                float v = image.Floats()[r];
                if (n < fit.H && norma.IsFloats() && r < norma.Count()) v *= norma.Floats()[r];
                table[static_cast<size_t>(r) * fit.K + n] = v;
            }
        }
    } else {
        if (!quiet)
            m_pRoot->RootCall(VQR_PANE_TIMER, nullptr, -5, 0, nullptr, nullptr, nullptr, nullptr);
        ClsRows job{this, &fit, ctx};
        // A sum writes into one shared copy, so it stays on this thread. Bit 0 of the application
        // options also rules the pool out, as do a single row and spectra that are not floats.
        const bool parallel = !fit.sum &&
            !(m_pRoot->RootCall(VQR_APP_OPTIONS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) &
              1) &&
            rows > 1 && (values.GetKind() & VQ_KIND_MASK) == VQ_FLOAT;
        bool done = false, axisChanged = false;
        // Row r of the table is the spectrum at scan position r (through the
        // image's "LookUp" and "Real" tables), where its score pixel lies.
        if (parallel) {
            const int32_t r = VQRunParallel(m_pRoot, ctx, VQT_GET_BLOCK_PAGED | VQP_ROW_INDEX,
                                            VQParallelJob{&target, fit.S, FitLine, &job});
            // A program without a worker pool answers without running a line.
            done = job.seen.load() > 0 && SUCCEEDED(r);
        }
        // The serial pass also follows a parallel run that failed, and starts again at row 0. The
        // job is the same, so if that run was aborted, the first line here stops at once.
        if (!done) {
            int32_t kind = 0;
            void* block = OpenLineBlock(values, VQT_GET_BLOCK_PAGED, &kind);
            if (!block) return E_FAIL;
            int32_t points = fit.S;
            const CVQVar axis0 = target["Matrix"]["Axis"][0];
            const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
            CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind,
                                   &points, &mask, &real, &lookUp);
            const CVQVar axis = target["Matrix"]["Axis"][1]["Values"];
            for (int32_t r = 0; r < rows; ++r) {
                int32_t total = lines;
                float* line = access.GetLine(r, nullptr, nullptr, fit.S, &total, nullptr, nullptr);
                // The target may disappear during a long fit; the rows left over stay 0.
                if (!line || !target.Exists()) break;
                // The models were resampled onto the axis the fit started with.
                if (axis.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) != fit.S) {
                    axisChanged = true;
                    break;
                }
                int32_t index = r;
                FitLine(&job, line, fit.S, &index, ctx);
                if (index < 0 || ctx->IsStopped()) break;
            }
        }
        aborted = job.aborted.load() != 0;
        if (!quiet) {
            m_pRoot->RootCall(VQR_PANE_TIMER, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr);
            m_pRoot->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
        }
        // Reported only now, so that the timer and the progress display are ended first.
        if (axisChanged) return E_FAIL;
    }
    if (aborted) target["Stamp"]["Model"]["ModelMode"].Exchange(-1, 1);
    // The mode is read again because it may have changed during the fit; the images follow the
    // current setting of bit 0x10.
    const int32_t m = Params(ctx)["ModelMode"];
    std::vector<float> divisors;
    if (m & 0x10) {
        divisors.resize(rows, 1.0f);
        for (int32_t r = 0; r < rows; ++r) {
            double s = 0;
            for (int32_t n = 0; n < fit.H; ++n) s += std::fabs(table[size_t(r) * fit.K + n]);
            divisors[r] = s != 0.0 ? static_cast<float>(s / 100.0) : 1.0f;
        }
    }
    // While the program acquires the images keep a value per spectrum of the
    // target; the rows not fitted yet stay 0.
    const int32_t written = fit.acquiring ? std::max(rows, fit.spectra) : rows;
    for (int32_t n = 0; n < fit.K; ++n) {
        const int32_t id = scores[n].Get(0);
        const CVQVar score = DataOfId(cur["Datas"], id);
        {
            CVQBlock out(score["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, written);
            if (!out.Data() && written > 0) return E_FAIL;
            std::fill(out.Floats(), out.Floats() + written, 0.0f);
            for (int32_t r = 0; r < rows; ++r) {
                float v = table[static_cast<size_t>(r) * fit.K + n];
                if (n < fit.H && !divisors.empty()) v /= divisors[r];
                out.Floats()[r] = v;
            }
        }
        WriteGeneratedHistory(score, "CLS Fitting", ctx);
        const CVQVar axis0 = score["Matrix"]["Axis"][0];
        if (n == fit.H) {
            score["Title"] = u"Error";
            axis0["Type"] = "Error";
        } else {
            score["Title"].CopyFrom(DataOfId(cur["Datas"], fit.list[n].Get(0))["Title"]);
            axis0["Type"] = "Score";
        }
        axis0["Unit"] = "a.u.";
        if (n == 0) {
            // The divisors must match what the images now hold. If old ones stayed beside plain
            // coefficients, a later rebuild would multiply by them wrongly.
            if (divisors.empty()) {
                score["ScoreNorma"].Remove(1);
            } else {
                CVQBlock norma(score["ScoreNorma"], VQT_NEW_BLOCK, VQ_FLOAT, rows);
                if (!norma.Data()) return E_FAIL;
                std::copy(divisors.begin(), divisors.end(), norma.Floats());
            }
        }
        Show(VQD_SHOW, id, ctx);
    }
    return 0;
}

// Fits the probe's spectrum with the models prepared by UpdateModels and stores the results in the
// probe: coefficients, concentrations, percentages, the baseline and the value ranges of the
// curves to be drawn.
int32_t CVQMapCls::FitProbe(const CVQVar& probe, const CVQClsFit& fit,
                            const std::vector<float>& norms, int32_t o, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t S = fit.S, H = fit.H, L = fit.L;
    CVQBlock axis(probe["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    if (!axis.IsFloats()) return E_FAIL;
    // The models lie on the target's axis, so a probe with another number of points cannot be
    // fitted to them.
    if (axis.Count() != S) return E_FAIL;
    CVQBlock values(probe["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    if (!values.IsFloats() || values.Count() < S) return E_FAIL;
    const float* y = values.Floats();
    std::vector<float> c(H), b(std::max(L, 1));
    CVQFloatArray work;
    double residual = 0;
    FitWithBaseline(y, fit.models, *fit.inverses, H, S, L, o & 1, false, work, c.data(), b.data(),
                    &residual);
    double area = SumAbs(y, S);
    if (area == 0.0) area = 1.0;
    // The error is a percentage of the spectrum's absolute area: a residual of 4 and an area of 50
    // give 100 * 2 / 50 = 4.
    const double error = 100.0 * std::sqrt(std::fabs(residual)) / area;
    double share = 0.0;
    for (int32_t n = 0; n < H; ++n) share += std::fabs(c[n]);
    share /= 100.0;
    if (share == 0.0) share = 1.0;
    std::vector<double> conc(static_cast<size_t>(H));
    for (int32_t n = 0; n < H; ++n) {
        // A normalised model has an absolute sum of 100, so a coefficient of 0.25 covers an area
        // of 25; in a spectrum of area 50 that is 0.25 * 10000 / 50 = 50 percent. Bit 0x2 takes
        // precedence over 0x10, and with neither set no percentage is written.
        if (o & 0x2)
            probe["Perc"][n] = double(c[n]) * 10000.0 / area;
        else if (o & 0x10)
            probe["Perc"][n] = double(c[n]) / share;
        probe["Real"][n] = static_cast<double>(c[n]);
        // Converts back to the scale of the original model: with a norm of 2 the fitted row was
        // twice the model, so a coefficient of 3 means 6 times the original.
        conc[n] = norms[n] != 0.0f ? double(c[n]) * norms[n] : double(c[n]);
        probe["Conc"][n] = conc[n];
    }
    // The error takes the slot after the models, so Conc holds H + 1 entries while Perc and Real
    // hold at most H.
    probe["Conc"][H] = error;
    // The baseline curve under the drawn components; writing it is no change of the probe.
    std::vector<double> base(static_cast<size_t>(S), 0.0);
    if (L > 0) {
        for (int32_t k = 0; k < L; ++k) {
            for (int32_t j = 0; j < S; ++j) {
                // The position runs from 0 to 1 over the points, whatever the axis values are.
                // Coefficients 2 and 3 over three points give 2, 3.5 and 5. A single point uses 0,
                // which avoids a division by zero.
                const double x = S > 1 ? double(j) / (S - 1) : 0.0;
                base[j] += double(b[k]) * std::pow(x, k);
            }
        }
        const CVQVar dirty = probe["Stamp"]["Model"]["DirtySpectr"];
        const bool unchanged = dirty.Exists() && dirty.Get(0) == StampOf(probe);
        {
            CVQBlock out(probe["ModelBaseArr"], VQT_NEW_BLOCK, VQ_FLOAT, S);
            if (out.IsFloats())
                for (int32_t j = 0; j < S; ++j) out.Floats()[j] = static_cast<float>(base[j]);
        }
        if (unchanged) dirty.Exchange(StampOf(probe), 1);
    }
    // Ranges of the drawn components: all, the non-zero ones, those outside the shown range.
    double lo = probe["Matrix"]["Axis"][0]["Stamp"]["Limits"][4].Get(0.0);
    double hi = probe["Matrix"]["Axis"][0]["Stamp"]["Limits"][5].Get(0.0);
    if (hi < lo) std::swap(lo, hi);
    // Limits that are both 0 mean that no range is set, and the third range then stays 0 to 0.
    const bool outsideAsked = lo != 0.0 || hi != 0.0;
    double range[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    bool seen[3] = {false, false, false};
    const auto widen = [&](int32_t k, double v) {
        // The first value sets both ends; starting from 0 would pull 0 into each range.
        if (!seen[k]) {
            range[k][0] = range[k][1] = v;
            seen[k] = true;
        }
        range[k][0] = std::min(range[k][0], v);
        range[k][1] = std::max(range[k][1], v);
    };
    for (int32_t j = 0; j < S; ++j) {
        double sum = base[j];
        const double position = axis.Floats()[j];
        for (int32_t n = 0; n < H; ++n) {
            // Undoes the conversion made for Conc, because the model rows used here are still the
            // normalised ones.
            const double drawn = norms[n] != 0.0f ? conc[n] / norms[n] : conc[n];
            const double v = fit.models[static_cast<int64_t>(n) * S + j] * drawn + base[j];
            // Each drawn curve includes the baseline, but the sum may hold it only once. With a
            // baseline of 1 and contributions of 2 and 3 the curves are 3 and 4, and the sum is 6.
            sum += v - base[j];
            widen(0, v);
            if (v != 0.0) widen(1, v);
            if (outsideAsked && (position < lo || position > hi)) widen(2, v);
        }
        widen(0, sum);
    }
    for (int32_t k = 0; k < 3; ++k) {
        probe["LimMinz"][k] = range[k][0];
        probe["LimMaxz"][k] = range[k][1];
    }
    for (int32_t k = 0; k < L; ++k) probe["ModelBase"][k] = static_cast<double>(b[k]);
    // Removes terms left from an earlier fit with a higher degree.
    while (probe["ModelBase"].GetSize() > L)
        probe["ModelBase"][probe["ModelBase"].GetSize() - 1].Remove(1);
    // Stores the newest stamp of the models used; UpdateModels stores 0 instead when the list is
    // empty.
    int32_t newest = 0;
    for (int32_t i = 0; i < H; ++i)
        newest = std::max(newest, StampOf(DataOfId(cur["Datas"], fit.list[i].Get(0))));
    probe["ModelF"] = newest;
    while (probe["Conc"].GetSize() > H + 1) probe["Conc"][probe["Conc"].GetSize() - 1].Remove(1);
    for (const char* name : {"Perc", "Real"})
        while (probe[name].GetSize() > H) probe[name][probe[name].GetSize() - 1].Remove(1);
    return 0;
}
