// MCR-ALS, k-means, one-pass clustering and classification.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "modules/common/basic/VQMapping/model_team.h"

namespace {

// Scales each row so that its sum of magnitudes is norms[i] again: a row summing to 4 with a norm
// of 10 is multiplied by 2.5. A row that is all zeros cannot be scaled, and a norm of 0 would wipe
// the row out, so both are left as they are.
void RescaleRows(float* l, int32_t m, int32_t s, const std::vector<double>& norms) {
    for (int32_t i = 0; i < m; ++i) {
        float* row = l + static_cast<int64_t>(i) * s;
        const double c = SumAbs(row, s);
        if (c == 0.0 || norms[i] == 0.0) continue;
        const double f = norms[i] / c;
        for (int32_t j = 0; j < s; ++j) row[j] = static_cast<float>(row[j] * f);
    }
}

// The rows of a matrix that a least-squares fit takes: a row holding only
// zeros would make the Gram matrix singular, so that the full-set solve gives
// nothing for every row; it is left out and its coefficient is 0. While every
// row is in use the fit reads the matrix itself.
struct FitRows {
    std::vector<int32_t> index;  // the matrix rows in use, in order
    std::vector<float> packed;   // those rows, when some are left out
    // Points at the caller's matrix or at packed, and owns neither. The matrix must outlive this
    // struct, and a copy of the struct would still point into the packed of the one it was copied
    // from.
    const float* rows = nullptr;
    int32_t Count() const { return static_cast<int32_t>(index.size()); }
};

// Finds the rows with any nonzero value and sets out.rows to a gapless block of them. With m = 3
// and row 1 all zeros, index becomes {0, 2} and packed holds two rows; FitOnRows uses index to put
// the two results back at coef[0] and coef[2].
void TakeFitRows(const float* matrix, int32_t m, int32_t n, FitRows& out) {
    out.index.clear();
    out.packed.clear();
    for (int32_t i = 0; i < m; ++i)
        if (SumAbs(matrix + static_cast<int64_t>(i) * n, n) != 0.0) out.index.push_back(i);
    out.rows = matrix;
    if (out.Count() == m) return;
    out.packed.resize(static_cast<size_t>(out.Count()) * n);
    for (int32_t a = 0; a < out.Count(); ++a)
        std::copy(matrix + static_cast<int64_t>(out.index[a]) * n,
                  matrix + static_cast<int64_t>(out.index[a] + 1) * n,
                  out.packed.begin() + static_cast<int64_t>(a) * n);
    // Taken only after the resize and the copies, as a resize may move the buffer.
    out.rows = out.packed.data();
}

// Fits one spectrum (points stride apart) on the rows in use; coef gets m
// coefficients, 0 for the rows left out.
void FitOnRows(const float* x, const FitRows& rows, const CVQGramTableD& inv, int32_t m,
               int32_t n, int32_t stride, std::vector<float>& own, float* coef) {
    // Cleared before the early return, so that a fit with no rows in use still gives m zeros and
    // not stale values.
    std::fill(coef, coef + m, 0.0f);
    const int32_t k = rows.Count();
    if (k == 0) return;
    // own is scratch that the caller keeps between calls, so a thread's loop need not allocate for
    // every fit. It is indexed by position among the rows in use, not by matrix row.
    own.assign(static_cast<size_t>(k), 0.0f);
    double residual = 0.0;
    FitReferencesStrided(x, rows.rows, inv, k, n, own.data(), &residual, 1, true, false, stride);
    for (int32_t a = 0; a < k; ++a) coef[rows.index[a]] = own[a];
}

// Sum of (x/A - y/B)^2 over n points.
double NormalisedDistance(const float* x, double a, const float* y, double b, int32_t n) {
    // Dividing by the two sums compares shape and not intensity: {1, 3} with sum 4 and {2, 6} with
    // sum 8 are at distance 0. Both a and b must be nonzero, which the caller checks.
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double d = x[j] / a - y[j] / b;
        s += d * d;
    }
    return s;
}

// One spectrum's step of a scan's progress, called under the engine's lock;
// the root hears of it when the percentage moves.
void StepScan(CVQModelProgress* progress, int64_t total, CVQStatus* ctx) {
    if (!progress) return;
    const int32_t shown =
        static_cast<int32_t>(std::clamp<int64_t>(total, 0, std::numeric_limits<int32_t>::max()));
    // At least 1, so that a total of 0 does not divide by zero.
    const int64_t per = std::max(shown, 1);
    const int64_t count = progress->m_nCount;
    // With a total of 1000 the whole percentage moves from count 9 to 10 (900/1000 = 0, 1000/1000
    // = 1), so only about one call in ten goes through Step; the others just raise the count here.
    if (count == 0 || count * 100 / per != (count + 1) * 100 / per) {
        progress->Step(shown, ctx);
    } else {
        ++progress->m_nCount;
        progress->m_nTotal = shown;
    }
}

}  // namespace

// Alternating least squares: spectra are read into d, then each iteration fits scores c on the
// loadings l, and new loadings on those scores, clipping negatives to 0 in both halves. The first
// t loadings stay fixed apart from rescaling. l is read and written in place; when the scan fails
// it has not been touched yet.
int32_t CVQModelEngine::Mcr(CVQRowSource& rows, const CVQModelRun& run, float* l, int32_t counter,
                            int32_t* iterationsUsed) {
    const int32_t S = run.S, m = run.m, t = run.t;
    // The float budget turned into whole rows: 1,000,000 floats with S = 1000 allow 1000 spectra.
    // max(1, S) keeps an S of 0 from dividing by zero.
    const int32_t cap = static_cast<int32_t>(
        std::min<int64_t>(m_nMcrMaxFloats / std::max(1, S), std::numeric_limits<int32_t>::max()));
    const int32_t n0 = counter;
    int32_t N = std::min(counter, cap);
    // One spectrum per row of S points. It starts at zero, so a spectrum shorter than S leaves a
    // tail of zeros.
    std::vector<float> d(static_cast<size_t>(N) * S, 0.0f);
    if (run.progress) run.progress->Start("Data Preparation Step", 0, run.ctx);
    int32_t filled = 0;
    bool read = true;
    if (!run.parallel) {
        CVQFloatArray work;
        // The serial scan keeps the first N spectra that can be prepared, negative points
        // included, and ends once N are stored. The parallel job below differs: it thins, clips
        // and drops spectra with no positive point.
        read = rows.Scan([&](const float* line, int32_t len, int32_t, int32_t) {
            if (filled >= N) return false;
            const int32_t n = std::min(len, S);
            const float* x = PrepareSpectrum(work, run.T, run.mode & 0xff, line, n, false);
            if (!x) return true;
            std::copy(x, x + n, d.begin() + static_cast<int64_t>(filled) * S);
            ++filled;
            return filled < N;
        });
    } else {
        int32_t taken = 0;
        // The thinning keeps row r only where N * r / n0 steps up. With N = 4 and n0 = 10 the
        // quotients for rows 0 to 9 are 0 0 0 1 1 2 2 2 3 3, so rows 0, 3, 5 and 8 are kept.
        auto job = [&](const float* line, int32_t len, int32_t, int32_t r) {
            // Thins a capped map evenly: about N of every N0 rows.
            if (N < n0 && r > 0 &&
                static_cast<int64_t>(N) * r / n0 == static_cast<int64_t>(N) * (r - 1) / n0)
                return true;
            CVQFloatArray work;
            const float* x = PrepareSpectrum(work, run.T, run.mode & 0xff, line, len, false);
            if (!x) return true;
            const int32_t n = std::min(len, S);
            x = PrepareSpectrum(work, run.T, run.mode & 0xff, line, n, false);
            if (!x) return true;
            bool positive = false;
            for (int32_t j = 0; j < n && !positive; ++j) positive = x[j] > 0.0f;
            if (!positive) return true;
            int32_t row;
            {
                // Only the slot number is claimed under the lock. The copy can then run outside
                // it, since no two jobs hold the same row of d. Slots follow the order of arrival,
                // not the order in the map.
                CVQLock held(&m_Lock);
                if (taken >= N) return false;
                row = taken++;
            }
            float* out = d.data() + static_cast<int64_t>(row) * S;
            for (int32_t j = 0; j < n; ++j) out[j] = std::max(x[j], 0.0f);
            return true;
        };
        read = ScanRows(rows, true, job);
        filled = taken;
    }
    // A map that cannot be read whole is not resolved from the rows read so far.
    if (!read) return E_FAIL;
    // From here N is the number of spectra stored, and it is also the row length of c, so it must
    // be settled before c is sized.
    N = filled;
    std::vector<double> norms(m);
    // The magnitudes the loadings came in with. They are taken once, before the first update, and
    // every later rescaling returns to them; otherwise scale could drift freely between l and c.
    for (int32_t i = 0; i < m; ++i) norms[i] = SumAbs(l + static_cast<int64_t>(i) * S, S);
    if (run.progress) run.progress->Start("Loadings Updating Step", 0, run.ctx);
    std::vector<float> c(static_cast<size_t>(m) * std::max(N, 1), 0.0f);
    int32_t it = 0, slowIterations = 0;
    bool changed = true;
    const int32_t threads = run.parallel ? CVQTeam::Size() : 1;
    std::vector<double> changeSums(threads);
    std::vector<int64_t> changeCounts(threads);
    // One step per fitted spectrum and per fitted point: the serial run over
    // all its iterations, the parallel run by its first thread, for its share.
    const int64_t perIteration = static_cast<int64_t>(N) + S;
    // For example, N = 1000, S = 500, 20 iterations and 4 threads give 1500 * 20 / 4 = 7500 steps.
    // It is an estimate, as the loop may end early.
    const int64_t sized = run.parallel
                              ? perIteration *
                                    (run.sizingIterations > 0 ? run.sizingIterations
                                                              : run.iterations) /
                                    std::max(threads, 1)
                              : perIteration * run.iterations;
    const int32_t progressTotal =
        static_cast<int32_t>(std::clamp<int64_t>(sized, 0, std::numeric_limits<int32_t>::max()));
    // Only thread 0 reports, so Step is never called by two threads of a team at once and needs no
    // lock here.
    auto step = [&](int32_t k) {
        if (run.progress && k == 0) run.progress->Step(progressTotal, run.ctx);
    };
    // Besides the iteration limit, the loop ends when the last pass clipped nothing. A stop is
    // looked at only between iterations, so l is never left half updated.
    while (it < run.iterations && changed && N > 0 && !run.Stopped()) {
        // Not needed in the first pass, where the rows still have the magnitudes stored in norms.
        if (it > 0) RescaleRows(l, m, S, norms);
        std::atomic<int32_t> negatives{0};
        FitRows loadingRows;
        // loadingRows may point straight into l. That holds because the score fits finish before
        // the second team starts writing l.
        TakeFitRows(l, m, S, loadingRows);
        CVQGramTableD inv;
        if (loadingRows.Count() > 0)
            BuildGramInversesD(loadingRows.rows, &inv, loadingRows.Count(), S, 1);
        // One spectrum in turn each.
        CVQTeam::Run(threads, [&](int32_t k, int32_t team) {
            std::vector<float> own;
            // Threads take interleaved spectra: with a team of 3, thread 1 has 1, 4, 7 and so on.
            // Each writes only its own columns of c, so no lock is needed.
            for (int32_t s = k; s < N; s += team) {
                step(k);
                std::vector<float> coef(m);
                FitOnRows(d.data() + static_cast<int64_t>(s) * S, loadingRows, inv, m, S, 1, own,
                          coef.data());
                for (int32_t i = 0; i < m; ++i) {
                    if (coef[i] < 0.0f) {
                        ++negatives;
                        coef[i] = 0.0f;
                    }
                    c[static_cast<int64_t>(i) * N + s] = coef[i];
                }
            }
        });
        FitRows scoreRows;
        // A loading whose scores are all 0 is left out here, gets coefficient 0 at every point,
        // and so becomes a zero row if it is not fixed. RescaleRows and the next TakeFitRows pass
        // over such a row, so it stays zero.
        TakeFitRows(c.data(), m, N, scoreRows);
        CVQGramTableD invC;
        if (scoreRows.Count() > 0) BuildGramInversesD(scoreRows.rows, &invC, scoreRows.Count(), N, 1);
        // Each thread's change sums, then the sums in thread order.
        CVQTeam::Run(threads, [&](int32_t k, int32_t team) {
            double changeSum = 0.0;
            int64_t changeCount = 0;
            std::vector<float> own;
            for (int32_t j = k; j < S; j += team) {
                step(k);
                std::vector<float> coef(m);
                // The same fit turned round: the N values of point j, S floats apart in d, are
                // fitted on the score rows, and the m coefficients are the loadings' values at
                // that point.
                FitOnRows(d.data() + j, scoreRows, invC, m, N, S, own, coef.data());
                // Starts at t, so fixed loadings are neither overwritten nor counted as clipped,
                // though they take part in the fit.
                for (int32_t i = t; i < m; ++i) {
                    const float v = coef[i];
                    float& old = l[static_cast<int64_t>(i) * S + j];
                    if (v < 0.0f) {
                        ++negatives;
                        old = 0.0f;
                        continue;
                    }
                    // Relative change is gathered only from the eighth iteration on, so early slow
                    // steps cannot end the run. Points that come out as 0 are left out, since v is
                    // the divisor.
                    if (v != 0.0f && it >= 7) {
                        changeSum += std::fabs((old - v) / v);
                        ++changeCount;
                    }
                    old = v;
                }
            }
            changeSums[k] = changeSum;
            changeCounts[k] = changeCount;
        });
        double changeSum = 0.0;
        int64_t changeCount = 0;
        for (int32_t k = 0; k < threads; ++k) {
            // Adding in thread order gives the same rounding however the threads were scheduled,
            // for a given team size.
            changeSum += changeSums[k];
            changeCount += changeCounts[k];
        }
        changed = negatives.load() != 0;
        // The mean relative change in percent: changes of 0.01, 0.005 and 0.003 give 0.018 * 100 /
        // 3 = 0.6, a slow iteration. slowIterations is not reset, so the three of a parallel run
        // need not be consecutive. The count is 0 in the early iterations, which also guards the
        // division.
        if (changeCount != 0 && changeSum * 100.0 / changeCount < 1.0) {
            // One slow iteration ends a serial run; the parallel run waits for three.
            if (++slowIterations >= (run.parallel ? 3 : 1)) break;
        }
        ++it;
    }
    if (it > 0) RescaleRows(l, m, S, norms);
    if (iterationsUsed) *iterationsUsed = it + 1;
    return 0;
}

// Each pass gives every usable spectrum to the nearest centre by shape, then replaces centres t to
// m - 1 by the mean of their spectra. It ends when no spectrum changes cluster, a free cluster is
// empty, the limit is reached or a stop is asked for. Centres are written only after a whole pass,
// so a failed scan leaves the previous ones in l.
int32_t CVQModelEngine::KMeans(CVQRowSource& rows, const CVQModelRun& run, float* l,
                               int32_t counter, int32_t* iterationsUsed) {
    const int32_t S = run.S, m = run.m, t = run.t;
    const int32_t size = std::max(counter, rows.Rows());
    std::vector<double> norms(m);
    std::vector<double> sums(static_cast<size_t>(m) * S, 0.0);
    // Assignments start at 0, so a spectrum that picks centre 0 in the first pass does not count
    // as moved.
    std::vector<int32_t> counts(m, 0), assignment(size, 0);
    if (run.progress) run.progress->Start("K-Means Loading Updating", -5, run.ctx);
    // Run alone a pass counts ten steps a row; the pool's jobs count on the
    // passes the last run took ("KMeansIter", else the limit) of N spectra.
    const int64_t scanTotal =
        run.parallel ? int64_t{run.sizingIterations > 0 ? run.sizingIterations : run.iterations} *
                           counter
                     : int64_t{rows.Rows()} * 10;
    bool changed = true;
    int32_t it = 0;
    // The centres each divided by its sum of magnitudes, once an iteration.
    std::vector<double> scaled(static_cast<size_t>(m) * S);
    // The cluster each spectrum joined in this iteration (-1: none).
    std::vector<int32_t> chosen(size, -1);
    // Sums the prepared spectrum itself, not its normalised form, so stronger spectra weigh more
    // in the mean. It takes no lock and may be called from a serial scan only.
    auto add = [&](const float* x, int32_t n, int32_t best) {
        double* sum = sums.data() + static_cast<int64_t>(best) * S;
        for (int32_t j = 0; j < n; ++j) sum[j] += x[j];
        ++counts[best];
    };
    for (; it < run.iterations; ++it) {
        if (!changed || run.Stopped()) break;
        std::atomic<bool> moved{false};
        for (int32_t i = 0; i < m; ++i) {
            const float* y = l + static_cast<int64_t>(i) * S;
            norms[i] = SumAbs(y, S);
            // A zero centre divides by 0 here, but its row is never read: visit skips every centre
            // whose norm is 0.
            for (int32_t j = 0; j < S; ++j) scaled[int64_t(i) * S + j] = y[j] / norms[i];
        }
        std::fill(chosen.begin(), chosen.end(), -1);
        // visited counts every spectrum the scan hands over, to tell whether a stop cut the pass
        // short; handled counts only those given to a cluster, to hold a serial run to counter
        // spectra.
        std::atomic<int32_t> handled{0}, visited{0};
        // Run alone the scan adds each spectrum as it goes; run in parallel
        // it only chooses, and the sums follow in a second, serial scan in
        // the same order: the same centres on any number of threads.
        const bool parallel = run.parallel && rows.Rows() > 1;
        auto visit = [&](const float* line, int32_t len, int32_t pos, int32_t) {
            ++visited;
            {
                CVQLock held(&m_Lock);
                StepScan(run.progress, scanTotal, run.ctx);
            }
            CVQFloatArray work;
            const int32_t n = std::min(len, S);
            const float* x = PrepareSpectrum(work, run.T, run.mode & 0xff, line, n, false);
            if (!x) return true;
            const double a = SumAbs(x, n);
            // A zero spectrum has no shape to compare and would divide by 0 below; its chosen
            // entry stays -1.
            if (a == 0.0) return true;
            if (!run.parallel && handled.load() >= counter) return false;
            thread_local std::vector<double> own;
            own.resize(n);
            for (int32_t j = 0; j < n; ++j) own[j] = x[j] / a;
            int32_t best = 0;
            double bestD = 0.0;
            bool found = false;
            for (int32_t i = 0; i < m; ++i) {
                if (norms[i] == 0.0) continue;
                const double dist =
                    SquaredDifference(own.data(), scaled.data() + static_cast<int64_t>(i) * S, n);
                // The strict comparison lets the lower index win a tie, so equal distances do not
                // make a spectrum hop between clusters.
                if (!found || dist < bestD) {
                    found = true;
                    bestD = dist;
                    best = i;
                }
            }
            if (pos >= 0 && pos < size) {
                // Written without the lock, which relies on each spectrum of a scan having its own
                // pos.
                chosen[pos] = best;
                if (assignment[pos] != best) {
                    assignment[pos] = best;
                    moved.store(true);
                }
            }
            if (!parallel && best >= t) add(x, n, best);
            ++handled;
            return true;
        };
        bool read = ScanRows(rows, parallel, visit);
        // The pool ends its scan at a stop: sums over part of the spectra
        // are no centroids, the last whole pass's stay.
        if (read && parallel && run.Stopped() && visited.load() < rows.Rows()) break;
        if (parallel && read)
            read = rows.Scan([&](const float* line, int32_t len, int32_t pos, int32_t) {
                // The one test drops both spectra without a cluster (-1) and those that joined a
                // fixed centre (below t).
                if (pos < 0 || pos >= size || chosen[pos] < t) return true;
                CVQFloatArray work;
                const int32_t n = std::min(len, S);
                const float* x = PrepareSpectrum(work, run.T, run.mode & 0xff, line, n, false);
                if (x) add(x, n, chosen[pos]);
                return true;
            });
        if (!read) return E_FAIL;
        changed = moved.load();
        bool empty = false;
        // An empty cluster ends the run before any centre is replaced, so l keeps the last full
        // set and the mean below never divides by 0.
        for (int32_t i = t; i < m; ++i) empty = empty || counts[i] == 0;
        if (empty) break;
        for (int32_t i = t; i < m; ++i) {
            float* row = l + static_cast<int64_t>(i) * S;
            const double* sum = sums.data() + static_cast<int64_t>(i) * S;
            for (int32_t j = 0; j < S; ++j) row[j] = static_cast<float>(sum[j] / counts[i]);
        }
        // The sums belong to one pass; left in place, they would mix old memberships into the next
        // means.
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
    }
    if (iterationsUsed && !run.Stopped()) *iterationsUsed = it + 1;
    return 0;
}

// One pass over the map that rebuilds each loading as a mean. With classify, a spectrum goes to
// its largest fit coefficient and adds what remains once the other loadings and the baseline are
// subtracted; without it, the spectrum goes to the nearest initial loading by shape and is added
// whole. All fits use the initial loadings, so the result does not feed back during the scan.
int32_t CVQModelEngine::Classify(CVQRowSource& rows, const CVQModelRun& run, float* l,
                                 const CVQFloatArray& initial, const CVQGramTable&, bool classify) {
    const int32_t S = run.S, m = run.m, P = run.P;
    // L0: the m initial loadings and their P baseline rows.
    CVQFloatArray l0(m * S, initial.GetData());
    int32_t total = m;
    CVQGramTable inv;
    CVQFloatArray withBase(m * S, initial.GetData());
    BuildGramInverses(withBase.GetData(), &inv, &total, S, 1, P, P > 0 ? &withBase : nullptr);
    // Fetched after BuildGramInverses, which is handed withBase itself when there are baseline
    // rows and may change its buffer.
    const float* rows0 = P > 0 ? withBase.GetData() : l0.GetData();
    std::vector<double> l0Norms(m);
    for (int32_t i = 0; i < m; ++i) l0Norms[i] = SumAbs(rows0 + static_cast<int64_t>(i) * S, S);
    // l becomes the accumulator, so the initial loadings must have been copied before this. If the
    // scan fails, l is left holding undivided sums.
    std::fill(l, l + static_cast<int64_t>(m) * S, 0.0f);
    std::vector<int32_t> counts(m, 0);
    if (run.progress) run.progress->Start("Loading Updating Step", 0, run.ctx);
    const auto visit = [&](const float* line, int32_t len, int32_t, int32_t) {
        {
            CVQLock held(&m_Lock);
            // The total is several steps per row: m = 5 and t = 2 make 5.
            StepScan(run.progress, int64_t{m - run.t + 2} * rows.Rows(), run.ctx);
        }
        CVQFloatArray work, poly;
        std::vector<float> padded;
        const float* x = PrepareRow(work, padded, run, line, len);
        if (!x) return true;
        const int32_t n = std::min(len, S);
        std::vector<float> c(m), b(std::max(1, P));
        double residual = 0.0;
        FitWithBaseline(x, l0.GetData(), inv, m, S, P, 1, true, poly, c.data(), b.data(),
                        &residual);
        int32_t chosen = 0;
        // Picks the largest coefficient, the lower index on a tie. This is the final choice only
        // when classifying; otherwise the distance search replaces it.
        for (int32_t i = 1; i < m; ++i)
            if (c[i] > c[chosen]) chosen = i;
        if (!classify) {
            const double a = SumAbs(x, n);
            bool found = false;
            double bestD = 0.0;
            for (int32_t i = 0; i < m; ++i) {
                if (l0Norms[i] == 0.0 || a == 0.0) continue;
                const double dist =
                    NormalisedDistance(x, a, rows0 + static_cast<int64_t>(i) * S, l0Norms[i], n);
                if (!found || dist < bestD) {
                    found = true;
                    bestD = dist;
                    chosen = i;
                }
            }
            // Nothing to compare with: the spectrum or every initial loading is zero, so it is
            // neither added nor counted.
            if (!found) return true;
            // The fit and the search run unlocked on local data; only adding to the shared row and
            // count is serialised.
            CVQLock held(&m_Lock);
            float* row = l + static_cast<int64_t>(chosen) * S;
            for (int32_t j = 0; j < n; ++j) row[j] += x[j];
            ++counts[chosen];
            return true;
        }
        std::vector<float> r(n);
        // With x = 10, one other loading contributing 1 * 2 and the baseline 1, the chosen loading
        // is left with 10 - 2 - 1 = 7 at this point.
        for (int32_t j = 0; j < n; ++j) {
            double v = x[j];
            for (int32_t i = 0; i < m; ++i)
                if (i != chosen) v -= static_cast<double>(c[i]) * rows0[int64_t(i) * S + j];
            for (int32_t k = 0; k < P; ++k)
                v -= static_cast<double>(b[k]) * rows0[int64_t(m + k) * S + j];
            r[j] = static_cast<float>(v);
        }
        CVQLock held(&m_Lock);
        float* row = l + static_cast<int64_t>(chosen) * S;
        // Negative remainders are not added, which keeps the sums nonnegative, but the spectrum
        // still counts in the divisor: remainders 4 and -2 average to 4 / 2 = 2.
        for (int32_t j = 0; j < n; ++j)
            if (r[j] >= 0.0f) row[j] += r[j];
        ++counts[chosen];
        return true;
    };
    if (!ScanRows(rows, run.parallel, visit)) return E_FAIL;
    // Turns sums into means. A loading that no spectrum chose gets its initial row back instead of
    // the zeros it was cleared to.
    for (int32_t i = 0; i < m; ++i) {
        float* row = l + static_cast<int64_t>(i) * S;
        if (counts[i] > 0)
            for (int32_t j = 0; j < S; ++j) row[j] /= static_cast<float>(counts[i]);
        else
            std::copy(rows0 + static_cast<int64_t>(i) * S, rows0 + static_cast<int64_t>(i + 1) * S,
                      row);
    }
    return 0;
}
