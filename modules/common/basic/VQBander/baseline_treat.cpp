// Automatic baseline of a spectrum (a polynomial refitted without the points
// well above it), its subtraction, and the baseline operations on a data.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/module_utils_parallel.h"
#include "sdk/vq_allocator.h"
#include "sdk/vq_codes.h"

namespace {

// Values that TreatBase compares with its operation argument. A value outside this list is not
// refused: it falls through to the subtraction at the end.
enum { kFit = 0, kSub = 1, kCopy = 2, kPaste = 3, kClear = 4 };

// Turns the module's stored range into a start and a length of at least 4 points. Ends given in
// reverse are swapped. A shorter range is replaced by 4 points starting one to its left: with 100
// points, 10 to 11 becomes 9 to 12. Where those 4 would run past the end, as for 98 to 99, first
// and k keep the caller's values, the whole line. count must be at least 1, or the clamp limits
// cross.
void ClampFitRange(const CVQPeaker& module, int32_t count, int32_t* first, int32_t* k) {
    int32_t a = std::clamp(module.m_nFitFirst, 0, count - 1);
    int32_t b = std::clamp(module.m_nFitLast, 0, count - 1);
    if (a > b) std::swap(a, b);
    if (b >= a + 3) {
        *first = a;
        *k = b - a + 1;
        return;
    }
    a = std::max(a - 1, 0);
    if (a + 3 <= count - 1) {
        *first = a;
        *k = 4;
    }
}

// One baseline fit (or fit and subtraction) per line, shared by the row workers.
struct BaselineJob {
    // The pointers are borrowed from TreatBase's locals, so the job must not outlive the call that
    // runs it.
    CVQPeaker* module = nullptr;
    const CVQVar* data = nullptr;
    int32_t degree = 0;
    const float* x = nullptr;
    int32_t n = 0;
    float* rows = nullptr;  // coefficient rows of a fit, none for a subtraction
    int32_t m = 0;
    int32_t lines = 0;
    int32_t flags = 0;
    int32_t maxPoints = 64;
    int32_t noisePoints = 10;
};

int32_t BaselineLineJob(void* object, float* line, int32_t points, int32_t* index, CVQStatus*) {
    auto& job = *static_cast<BaselineJob*>(object);
    // A line of another length would be read against the wrong axis, and an index past lines would
    // write outside the coefficient rows, so both are skipped without an error.
    if (points != job.n || *index < 0 || *index >= job.lines) return 0;
    FitBaseline(*job.module, *job.data, job.degree, line, job.x, job.n, job.rows, *index, job.m,
                job.flags, job.maxPoints, job.noisePoints);
    return 0;
}

// Every line on the root's workers; their result is not used (a row that
// cannot be fitted keeps its zeros).
void RunBaselineRows(BaselineJob& job, int32_t access, CVQStatus* ctx) {
    const VQParallelJob lineJob{job.data, job.n, BaselineLineJob, &job};
    VQRunParallel(BanderRoot(), ctx, access | VQP_ROW_INDEX, lineJob);
}

// The first fit of a map works on the lower envelope of all its spectra.
int32_t FitEnvelopeBaseline(CVQPeaker& module, const CVQVar& data, int32_t degree, int32_t* flags,
                            int32_t maxPoints, int32_t noisePoints) {
    // The block is used as two runs of x.count values, of which the first is taken as the
    // envelope; hence the check for twice the axis length.
    CVQFloatBlock bounds(data["Matrix"]["Axis"][0]["Stamp"]["Bounds"], VQT_GET_BLOCK);
    const CVQAxisLine x(data);
    if (!bounds.data || !x.data || bounds.count < 2 * x.count) return E_FAIL;
    std::vector<float> lower(bounds.data, bounds.data + x.count);
    // The fit gets a copy and no coefficient row, so its result reaches the data through the
    // formula. Clearing 0x2 afterwards keeps the row fits that follow from overwriting that
    // formula. On failure the flag stays set, and the first row fitted in TreatBase's serial loop
    // writes the formula instead.
    FitBaseline(module, data, degree, lower.data(), x.data, x.count, nullptr, 0, 0, *flags,
                maxPoints, noisePoints);
    *flags &= ~0x2;
    return 0;
}

bool Parallel(const CVQLineReader& lines, CVQStatus* ctx) {
    return lines.Lines() > 1 && lines.ForWorkers() &&
           !(BanderRoot()->RootCall(VQR_APP_OPTIONS, ctx, 0, 0, nullptr, nullptr, nullptr,
                                    nullptr) &
             1);
}

}  // namespace

// Fits y by repeated polynomial fits, dropping points well above the curve after each. Flags: 0x1
// subtracts the result from y, 0x2 writes the formula, 0x4 smooths the values first, 0x8 limits
// the fit to the module's range. y changes only with 0x1. Coefficients go to row rowIndex of rows
// when rows is given and m is not zero.
int32_t FitBaseline(CVQPeaker& module, const CVQVar& data, int32_t degree, float* y, const float* x,
                    int32_t count, float* rows, int32_t rowIndex, int32_t m, int32_t flags,
                    int32_t maxPoints, int32_t noisePoints) {
    IVQRoot* root = BanderRoot();
    int32_t first = 0, k = count;
    const CVQVar norma = data["Base"]["FitNorma"];
    if (flags & 0x8) {
        ClampFitRange(module, count, &first, &k);
        // The ends are kept as axis values, not indices; a fit of the whole line removes them, so
        // that no earlier range lingers.
        norma[0] = static_cast<double>(x[first]);
        norma[1] = static_cast<double>(x[first + k - 1]);
    } else {
        norma.Remove(1);
    }
    if (k < 1) return 0;
    // Working copies, because the loop below squeezes out dropped points in place while y and x
    // must stay whole for the subtraction.
    std::vector<float> X(x + first, x + first + k), Y(y + first, y + first + k);
    std::vector<double> c(static_cast<size_t>(std::max(degree, 0) + 3), 0.0);
    // One work block for every pass of this fit.
    CVQAllocator work;
    CVQVar path = data;
    double low = 0, high = 0, span = 0;
    root->GetLimits(&path, 0, &low, &high, &span, 0);
    // A ten-thousandth of the data's intensity range: for values from 0 to 20000 the fit is good
    // enough at an rms of 2.
    const double tol = (high - low) * 0.01 / 100;
    double x0 = 0, xspan = 0, xhigh = 0;
    root->GetLimits(&path, 1, &x0, &xhigh, &xspan, 0x40);
    maxPoints = std::max(maxPoints, 4);
    // The means are taken from y, not Y, so values already smoothed do not feed into the next
    // ones.
    if (flags & 0x4)
        for (int32_t i = 0; i < k; ++i)
            Y[i] = static_cast<float>(NoiseMean(y + first, k, 0.0, noisePoints / 2, i));
    auto value = [&](double at) { return root->PolyValue(degree, c.data(), at, nullptr, 0, 0); };
    // Ends because a pass either drops a point or meets k == prev. The coefficients left in c are
    // those fitted at the start of the last pass, while X and Y hold what survived it.
    for (;;) {
        const int32_t prev = k;
        root->PolyFit(X.data(), Y.data(), k, degree, c.data(), &x0, &xspan, &work, 0);
        double s = 0;
        for (int32_t i = 0; i < k; ++i) s += (value(X[i]) - Y[i]) * (value(X[i]) - Y[i]);
        const double rms = std::sqrt(s / k);
        int32_t kept = 0, need = 2, left = k;
        for (int32_t i = 0; i < k; ++i, --left) {
            const double f = value(X[i]);
            // Only points above the curve can go: with f = 100 and an rms of 5, a value of 106 is
            // dropped, while 104 and 90 stay.
            const bool candidate = std::fabs(f - Y[i]) > rms && Y[i] > f;
            // The second condition keeps at least two points when the pass began with two or more.
            // If all of 3 points were candidates, the first is dropped (left 3, need 2), then the
            // other two are kept (left 2, need 2; left 1, need 1).
            if (!candidate || (kept <= 1 && left <= need)) {
                // kept never exceeds i, so no unread point is overwritten.
                X[kept] = X[i];
                Y[kept] = Y[i];
                --need;
                ++kept;
            }
        }
        k = kept;
        if (k == prev || rms <= tol || k <= maxPoints) break;
    }
    if (!(flags & 0x1) && SpectrumCount(data) == 1) {
        const int32_t w = std::min(k, maxPoints);
        const CVQVar points = data["Base"]["Points"];
        for (int32_t i = 0; i < w; ++i) {
            // Spreads w picks evenly over the k survivors, both ends included: for k = 201 and w =
            // 5 the indices are 0, 50, 100, 150 and 200. A single pick would divide by zero, hence
            // the test.
            const int32_t j = w > 1 ? i * (k - 1) / (w - 1) : 0;
            points[i].SetPoint({X[j], Y[j]});
        }
        while (points.GetSize() > w) points[w].Remove(1);
    }
    // Covers the whole line, also when the fit used just a part of it.
    if (flags & 0x1)
        for (int32_t i = 0; i < count; ++i) y[i] -= static_cast<float>(value(x[i]));
    if (flags & 0x2) WriteBaseFormula(data, c.data(), degree);
    if (rows && m) {
        float* row = rows + static_cast<size_t>(rowIndex) * m;
        for (int32_t i = 0; i <= degree; ++i) {
            // Slot 2 is passed over, so it keeps the zero from TreatBase's fill. For degree 3 the
            // coefficients 0 to 3 go to slots 0, 1, 3 and 4, which is why a row is degree + 2
            // long.
            const int32_t j = i <= 1 ? i : i + 1;
            if (j < m) row[j] = static_cast<float>(c[i]);
        }
    }
    return 0;
}

int32_t TreatBase(int32_t dataID, int32_t operation, int32_t from, int32_t to, int32_t mode,
                  int32_t method, int32_t degree, int32_t options, CVQStatus* ctx) {
    CVQPeaker& module = Peaker();
    // The range stays in the module, where ClampFitRange reads it during the fit.
    if (mode & 0x8) {
        module.m_nFitFirst = from;
        module.m_nFitLast = to;
    }
    const CVQVar data = DataPath(ctx, dataID);
    // An identifier that names no data fails as -1 does.
    if (!data.Exists()) dataID = -1;
    const CVQVar base = data["Base"];
    const CVQVar params = ModuleParams(ctx);
    // Copying leaves the data alone, so it returns ahead of the log and the backup. Without a
    // baseline the earlier copy is kept.
    if (operation == kCopy) {
        if (base.Exists()) {
            params["BaseCopy"].Remove(1);
            params["BaseCopy"].CopyFrom(base);
        }
        return 0;
    }
    // With nothing to paste or clear the call succeeds without a history entry.
    if ((operation == kPaste && !params["BaseCopy"].Exists()) ||
        (operation == kClear && !base.Exists()))
        return 0;
    if (operation != kPaste && operation != kClear) {
        // A fit of more terms than the spectrum has points is refused before
        // anything changes.
        const bool fits = operation == kFit || base["Points"].GetSize() < 1;
        const int32_t points =
            data["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
        if (fits && !FittableDegree(degree, points)) return E_FAIL;
        base["Degree"] = degree;
        base["Mode"] = mode;
        base["BaseType"] = method;
    }
    const int32_t rows = SpectrumCount(data);
    const int32_t m = rows > 1 ? degree + 2 : 0;
    const bool hasPoints = base["Points"].GetSize() > 0;
    const bool fitting = operation == kFit || (operation != kPaste && operation != kClear &&
                                               operation != kFit && !hasPoints);
    const char* name = operation == kFit     ? "Base:Fit"
                       : operation == kPaste ? "Base:Paste"
                       : operation == kClear ? "Base:Clear"
                       : hasPoints           ? "Base:Sub"
                                             : "Base:Fit Sub";
    const int32_t maxPoints = fitting ? params["MaxBasePoints"].SetDefault(64).Get(64) : 64;
    const int32_t noise = params["NoisePoints"].SetDefault(10).Get(10);
    // The step's parameters, shown with its history entry.
    const VQNamedValue values[] = {{"Degree", VQ_INT, {.i = degree}},
                                   {"Max Points", VQ_INT, {.i = maxPoints}},
                                   {"Noise Points", VQ_INT, {.i = noise}}};
    // The count cuts the list from its end, so the order of values matters: the noise points are
    // shown just for a fit that smooths.
    const VQNamedValueList list{fitting ? ((mode & 0x4) ? 3 : 2) : 0, values};
    int32_t id = dataID;
    CVQOperationLog log(&id, "Treatment", name, "Start", options, ctx);
    if (((options & 1) && log.IsRefused()) || dataID == -1) return E_FAIL;
    CVQDataBackup change(dataID, options, name, &list, ctx);
    // A stop request counts only with option 1; data that has disappeared ends the loops
    // regardless.
    auto stopped = [&] { return !data.Exists() || ((options & 1) && ctx && ctx->IsStopped()); };

    if (operation == kPaste) {
        base.Remove(1);
        base.CopyFrom(params["BaseCopy"]);
        // Coefficient rows of the replaced baseline must go, since a later subtraction would take
        // them as stored if their count matched.
        data["BaseArray"].Remove(1);
        return 0;
    }
    if (operation == kClear) {
        base.Remove(1);
        data["BaseArray"].Remove(1);
        return 0;
    }
    IVQRoot* root = BanderRoot();
    auto progress = [&](int32_t r, int32_t lines) {
        if (lines <= 1) return;
        root->RootCall(VQR_PROGRESS, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
        root->RootCall(VQR_PANE_TIMER, ctx, r, lines, nullptr, nullptr, nullptr, nullptr);
    };
    BaselineJob job;
    job.module = &module;
    job.data = &data;
    job.degree = degree;
    job.maxPoints = maxPoints;
    job.noisePoints = noise;
    if (operation == kFit) {
        int32_t flags = (mode & 0xC) | 0x2;
        const int64_t rowValues = static_cast<int64_t>(rows) * m;
        // Block sizes are 32-bit: 500 million spectra at degree 3 would need 2.5 billion values,
        // so the product is formed in 64 bits and refused.
        if (rows > 1 && rowValues > INT32_MAX) return change.m_hResult = E_FAIL;
        CVQFloatBlock coefficients(data["BaseArray"], rows > 1 ? VQT_NEW_BLOCK : 0,
                                   rows > 1 ? static_cast<int32_t>(rowValues) : 0);
        if (rows > 1) {
            if (coefficients.count != rowValues) return change.m_hResult = E_FAIL;
            std::fill(coefficients.data, coefficients.data + coefficients.count, 0.0f);
        }
        const CVQAxisLine x(data);
        if (!x.data) return change.m_hResult = E_FAIL;
        const int32_t n = x.count;
        CVQLineReader reader(data, n, VQT_GET_BLOCK_PAGED);
        if (!reader.IsOpen()) return change.m_hResult = E_FAIL;
        const int32_t lines = reader.Lines();
        job.x = x.data;
        job.n = n;
        job.rows = coefficients.data;
        job.m = m;
        job.lines = lines;
        bool done = false;
        if (lines > 0 && rows == lines) {
            if (rows > 1) FitEnvelopeBaseline(module, data, degree, &flags, maxPoints, noise);
            if (Parallel(reader, ctx)) {
                reader.Close();
                // Taken after the envelope fit, which may have cleared 0x2.
                job.flags = flags;
                RunBaselineRows(job, VQT_GET_BLOCK_PAGED, ctx);
                done = true;
            }
        }
        for (int32_t r = 0; !done && r < lines; ++r) {
            float* line = reader.Line(r);
            if (!line || stopped()) break;
            progress(r, lines);
            // If spectra and lines disagree, rows could not be matched to lines, so nothing is
            // fitted.
            if (rows != lines) break;
            // Without the subtraction flag the fit leaves the line as it is.
            FitBaseline(module, data, degree, line, x.data, n, coefficients.data, r, m, flags,
                        maxPoints, noise);
            // The formula belongs to the data as a whole, so later lines must not replace it.
            flags &= ~0x2;
        }
        if (rows > 1) base["Points"].Remove(1);
        return 0;
    }
    // Subtraction, of the stored baseline or of one fitted now.
    const int32_t flags = (mode & 0x4) | 0x1;
    {
        CVQFloatBlock coefficients(data["BaseArray"], rows > 1 ? VQT_GET_BLOCK : 0);
        // Rows count as stored only if their size matches the degree passed in: 100 spectra at
        // degree 3 need exactly 500 values.
        const bool rowsFit =
            rows > 1 && coefficients.data && coefficients.count == static_cast<int64_t>(rows) * m;
        const CVQAxisLine x(data);
        if (!x.data) return change.m_hResult = E_FAIL;
        const int32_t n = x.count;
        CVQLineReader reader(data, n, VQT_EDIT_BLOCK_PAGED);
        if (!reader.IsOpen()) return change.m_hResult = E_FAIL;
        const int32_t lines = reader.Lines();
        const bool stored = base["Points"].GetSize() > 0 || rowsFit;
        std::vector<float> b(static_cast<size_t>(n));
        bool done = false;
        // Workers serve just the fitted case; a stored baseline is evaluated line by line below.
        if (!stored && Parallel(reader, ctx)) {
            reader.Close();
            job.x = x.data;
            job.n = n;
            job.lines = lines;
            job.flags = flags;
            RunBaselineRows(job, VQT_EDIT_BLOCK_PAGED, ctx);
            done = true;
        }
        for (int32_t r = 0; !done && r < lines; ++r) {
            float* line = reader.Line(r);
            if (!line || stopped()) break;
            progress(r, lines);
            if (stored) {
                EvaluateBaseline(b.data(), x.data, data, x.data, n, line, n, true, ctx,
                                 rowsFit ? coefficients.data + static_cast<size_t>(r) * m : nullptr,
                                 rowsFit ? m : 0);
                for (int32_t i = 0; i < n; ++i) line[i] -= b[i];
            } else {
                FitBaseline(module, data, degree, line, x.data, n, nullptr, 0, 0, flags, maxPoints,
                            noise);
            }
        }
    }
    // The baseline is now part of the values; keeping it would let it be subtracted twice. The
    // block and reader above have left their scope by this point.
    data["BaseArray"].Remove(1);
    base["Table"].Remove(1);
    base["Points"].Remove(1);
    return 0;
}
