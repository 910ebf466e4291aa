// Pre-treatment, initial loadings and the refinement phases of the models.

#include "modules/common/basic/VQMapping/model_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

// Prepares spectra and chooses the initial loadings of a model. Rows come from a row source, and
// ScanRows visits them on several threads or one after another. InitialLoadings starts from the
// mean spectrum, then in each pass fits all prepared rows with the loadings found so far and takes
// the one they describe worst as the next. Visitors may run concurrently, so they keep work
// buffers of their own and update shared results under a lock. The Ward distances stand apart from
// this path and compare clusters given as sums or as means.
bool CVQMatrixRows::Scan(const Visit& visit) {
    for (int32_t r = 0; r < m_nRows; ++r)
        if (!visit(m_pData + static_cast<int64_t>(r) * m_nPoints, m_nPoints, r, r)) break;
    return true;
}

// A shared atomic counter hands each row to exactly one thread, in no fixed order, and the calling
// thread works along. Unlike in Scan, a false from the visitor does not end the scan.
CVQRowSource::Parallel CVQMatrixRows::ScanParallel(const Visit& visit) {
    const int32_t threads = std::max(1, m_nThreads);
    if (threads == 1) return Parallel::kNotOffered;
    std::atomic<int32_t> next{0};
    auto work = [&]() {
        for (int32_t r = next++; r < m_nRows; r = next++)
            visit(m_pData + static_cast<int64_t>(r) * m_nPoints, m_nPoints, r, r);
    };
    std::vector<std::thread> team;
    for (int32_t i = 1; i < threads; ++i) team.emplace_back(work);
    work();
    for (auto& th : team) th.join();
    return Parallel::kDone;
}

bool CVQMatrixRows::Read(int32_t position, std::vector<float>& out) {
    if (position < 0 || position >= m_nRows) return false;
    const float* row = m_pData + static_cast<int64_t>(position) * m_nPoints;
    out.assign(row, row + m_nPoints);
    return true;
}

// Returns x itself when no step changed it, otherwise the buffer in work, so the result lives only
// as long as both. Null means the spectrum is left out: empty, too weak, all zero, or no memory.
const float* CVQModelEngine::PrepareSpectrum(CVQFloatArray& work, double threshold, int32_t options,
                                             const float* x, int32_t n, bool clip) {
    if (!x || n <= 0) return nullptr;
    const float* cur = x;
    if (options & kModeDespike) {
        float lo = x[0], hi = x[0];
        for (int32_t i = 1; i < n; ++i) {
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
        }
        // A spike stands more than a sixth of the full range above both neighbours and becomes
        // their mean. In 1, 13, 1 the range is 12 and the margin 2, so 13 becomes 1. The test
        // reads the untouched x, so one replacement does not influence the next, and the end
        // points stay.
        const float e = (hi - lo) / 6.0f;
        if (!work.SetSize(n, x)) return nullptr;
        float* w = work.GetData();
        for (int32_t i = 1; i + 1 < n; ++i)
            if (x[i - 1] + e < x[i] && x[i + 1] + e < x[i]) w[i] = (x[i - 1] + x[i + 1]) / 2.0f;
        cur = w;
    }
    if (options & kModeLowIntensity) {
        bool keep = false;
        // One point above the threshold is enough. The test comes before normalisation, so the
        // threshold is in the units of the incoming data.
        for (int32_t i = 0; i < n && !keep; ++i) keep = cur[i] != 0.0f && cur[i] > threshold;
        if (!keep) return nullptr;
    }
    if (options & kModeNormalize) {
        const double s = SumAbs(cur, n);
        if (s != 0.0) {
            // Scales the absolute sum to 100: the values 1 and 3 become 25 and 75. A sum of 0 is
            // left alone to avoid the division.
            const double f = 100.0 / s;
            if (cur != work.GetData()) {
                if (!work.SetSize(n)) return nullptr;
            }
            float* w = work.GetData();
            for (int32_t i = 0; i < n; ++i) w[i] = static_cast<float>(cur[i] * f);
            cur = w;
        }
    }
    if (clip) {
        bool negative = false;
        for (int32_t i = 0; i < n && !negative; ++i) negative = cur[i] < 0.0f;
        if (negative) {
            // The copy is made only if no earlier step has filled work; otherwise the values are
            // clipped in place.
            if (cur != work.GetData() && !work.SetSize(n, cur)) return nullptr;
            float* w = work.GetData();
            for (int32_t i = 0; i < n; ++i) w[i] = std::max(w[i], 0.0f);
            cur = w;
        }
    }
    for (int32_t i = 0; i < n; ++i)
        if (cur[i] != 0.0f) return cur;
    return nullptr;
}

// Both Ward distances sum the squares in eight lanes (point j in lane j % 8)
// and add the lanes pairwise at the end: the same terms in the same order,
// so a distance from sums and one from the means of the same clusters have
// the same bits.
namespace {
typedef double Lanes2 __attribute__((vector_size(16)));
typedef float Floats2 __attribute__((vector_size(8)));

inline Lanes2 Load2(const double* p) {
    Lanes2 v;
    // Copied rather than read through a cast pointer, because the data need not be aligned for the
    // vector type.
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline Lanes2 Load2(const float* p) {
    Floats2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Lanes2);
}

// The sum over the lanes of (a[j] / na - b[j] / nb)^2 when scale is set,
// else of (a[j] - b[j])^2.
template <bool scale, class T>
inline Lanes2 Difference(const T* a, const T* b, double fa, double fb) {
    Lanes2 u = Load2(a), v = Load2(b);
    if constexpr (scale) {
        u /= fa;
        v /= fb;
    }
    return u - v;
}

// The sum over the lanes of (a[j] / na - b[j] / nb)^2 when scale is set,
// else of (a[j] - b[j])^2.
template <class T, bool scale>
double LaneSquares(const T* a, int32_t na, const T* b, int32_t nb, int32_t points) {
    Lanes2 l0 = {0.0, 0.0}, l1 = l0, l2 = l0, l3 = l0;
    const double fa = na, fb = nb;
    int32_t j = 0;
    for (; j + 8 <= points; j += 8) {
        const Lanes2 d0 = Difference<scale>(a + j, b + j, fa, fb);
        const Lanes2 d1 = Difference<scale>(a + j + 2, b + j + 2, fa, fb);
        const Lanes2 d2 = Difference<scale>(a + j + 4, b + j + 4, fa, fb);
        const Lanes2 d3 = Difference<scale>(a + j + 6, b + j + 6, fa, fb);
        l0 += d0 * d0;
        l1 += d1 * d1;
        l2 += d2 * d2;
        l3 += d3 * d3;
    }
    double lane[8] = {l0[0], l0[1], l1[0], l1[1], l2[0], l2[1], l3[0], l3[1]};
    // The blocks end at a multiple of 8, so k continues the same lane numbering: with 10 points,
    // points 8 and 9 go to lanes 0 and 1.
    for (int32_t k = 0; j < points; ++j, ++k) {
        const double d = scale ? static_cast<double>(a[j]) / fa - static_cast<double>(b[j]) / fb
                               : static_cast<double>(a[j]) - static_cast<double>(b[j]);
        lane[k] += d * d;
    }
    // Floating-point addition depends on grouping, so changing these brackets could change the
    // last bits of the distances.
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}
}  // namespace

// Takes sums of the cluster members, and both counts must be above 0. Sums 2 of one row and 18 of
// three give means 2 and 6; the square 16 divided by 1 + 1/3 is 12.
double WardDistance(const float* a, int32_t na, const float* b, int32_t nb, int32_t points) {
    return LaneSquares<float, true>(a, na, b, nb, points) / (1.0 / na + 1.0 / nb);
}

// Takes means instead of sums; the counts enter only the final weight.
double WardMeanDistance(const double* a, int32_t na, const double* b, int32_t nb,
                        int32_t points) {
    return LaneSquares<double, false>(a, na, b, nb, points) / (1.0 / na + 1.0 / nb);
}

double SquaredDifference(const double* a, const double* b, int32_t points) {
    return LaneSquares<double, false>(a, 1, b, 1, points);
}

// Brings a line to run.S points: a longer one is cut, a shorter one filled with zeros after its
// treatment. The result may point into line, work or padded, so all three must stay unchanged
// while it is used.
const float* PrepareRow(CVQFloatArray& work, std::vector<float>& padded, const CVQModelRun& run,
                        const float* line, int32_t length) {
    const int32_t n = std::min(length, run.S);
    const float* x = CVQModelEngine::PrepareSpectrum(work, run.T, run.mode & 0xff, line, n, false);
    if (!x || n >= run.S) return x;
    padded.assign(run.S, 0.0f);
    std::copy(x, x + n, padded.begin());
    return padded.data();
}

// Visits every row, concurrently when the run allows it and the source offers it.
bool ScanRows(CVQRowSource& rows, bool parallel, const CVQRowSource::Visit& visit) {
    if (parallel && rows.Rows() >= 2) {
        const CVQRowSource::Parallel done = rows.ScanParallel(visit);
        // Only a source that did not offer a parallel scan is scanned again here. After a failed
        // one, a second scan could visit rows twice and count them double.
        if (done != CVQRowSource::Parallel::kNotOffered)
            return done == CVQRowSource::Parallel::kDone;
    }
    return rows.Scan(visit);
}

namespace {
float* Row(float* base, int32_t r, int32_t s) {
    // The offset is computed in 64 bits: row 50000 of 50000 points each starts at 2.5 billion,
    // beyond a 32-bit integer.
    return base + static_cast<int64_t>(r) * s;
}
}  // namespace

void FitWithBaseline(const float* x, const float* refs, const CVQGramTable& inv, int32_t count,
                     int32_t s, int32_t p, int32_t allowNegative, bool runCriterion,
                     CVQFloatArray& work, float* c, float* b, double* residual) {
    float* base = nullptr;
    CVQBaselineFit fit;
    fit.spectrum = x;
    fit.references = refs;
    fit.inverses = &inv;
    fit.count = count;
    fit.n = s;
    fit.coefficients = c;
    fit.residual = residual;
    fit.allowNegative = allowNegative;
    fit.polyCount = p;
    fit.polyArray = &work;
    fit.baseline = &base;
    fit.runCriterion = runCriterion;
    FitReferencesWithBaseline(fit);
    // All p values of b are written, as zeros when the fit supplied no baseline, so the caller
    // never reads old ones.
    for (int32_t k = 0; k < p; ++k) b[k] = base ? base[k] : 0.0f;
}

// Fills loadings from row t on, so for t above 0 the earlier rows must already be in place. A stop
// during the search gives E_FAIL and not a half-filled result.
int32_t CVQModelEngine::InitialLoadings(CVQRowSource& rows, const CVQModelRun& run,
                                        CVQFloatArray& loadings, CVQGramTable* inverses,
                                        std::vector<int32_t>& positions, int32_t* counter,
                                        const std::vector<int32_t>* remembered) {
    const int32_t S = run.S, t = run.t, m = run.m, P = run.P;
    if (loadings.GetSize() < static_cast<int64_t>(m + 1) * S && !loadings.SetSize((m + 1) * S))
        return E_FAIL;
    // Entries 0 to m take the positions of the chosen rows and the last one the spectrum count.
    // Entries that no pass chooses stay -1.
    positions.assign(m + 2, -1);
    *counter = 0;
    if (run.progress) run.progress->Begin("Mean Spectrum Calculation", run.ctx);
    // The remembered spectrum count sizes the methods' tables: a count no
    // search of these rows could have given (a damaged record) is no choice
    // to reuse, and the loadings are searched afresh.
    const bool reuse = t == 0 && remembered &&
                       static_cast<int32_t>(remembered->size()) >= m + 2 &&
                       (*remembered)[m + 1] >= 1 && (*remembered)[m + 1] <= rows.Rows();
    CVQFloatArray polyWork;
    auto prepareInverse = [&](int32_t o) {
        // The builder works on a copy, so the loadings themselves cannot be changed by it.
        CVQFloatArray rowsCopy(o * S, loadings.GetData());
        int32_t count = o;
        return BuildGramInverses(rowsCopy.GetData(), inverses, &count, S, 1, P, &rowsCopy);
    };
    auto copyRow = [&](int32_t k, int32_t position) -> bool {
        std::vector<float> line;
        if (!rows.Read(position, line)) return false;
        const int32_t n = std::min<int32_t>(static_cast<int32_t>(line.size()), S);
        CVQFloatArray work;
        const float* x = PrepareSpectrum(work, run.T, run.mode & 0xff, line.data(), n, false);
        // A spectrum that the treatment rejects is copied untreated, so a remembered position
        // still gives a row.
        if (!x) x = line.data();
        float* row = Row(loadings.GetData(), k, S);
        std::fill(row, row + S, 0.0f);
        std::copy(x, x + n, row);
        return true;
    };
    if (reuse) {
        // The search's text is shown whether it runs or its choice is reused.
        if (run.progress) run.progress->Start("Initial Loading Calculation", 0, run.ctx);
        *counter = (*remembered)[m + 1];
        for (int32_t k = 0; k <= m && !run.Stopped(); ++k) {
            // With a baseline the last row is not chosen, just as in the search below: m rows are
            // taken instead of m + 1.
            if (P > 0 && k == m) break;
            const int32_t position = (*remembered)[k];
            if (position < 0 || !copyRow(k, position)) return E_FAIL;
            positions[k] = position;
        }
        positions[m + 1] = *counter;
        prepareInverse(std::max(1, m));
        return 0;
    }
    if (t == 0) {
        std::vector<double> mean(S, 0.0);
        int32_t count = 0;
        CVQCriticalSection lock;
        const auto add = [&](const float* line, int32_t len, int32_t, int32_t) {
            CVQFloatArray work;
            const int32_t n = std::min(len, S);
            const float* x = PrepareSpectrum(work, run.T, run.mode & 0xff, line, n, false);
            if (!x) return true;
            // The treatment runs outside the lock, and only the adding is serialised. Rejected
            // rows do not count towards the mean, and if all are rejected the call fails.
            CVQLock held(&lock);
            for (int32_t j = 0; j < n; ++j) mean[j] += x[j];
            ++count;
            return true;
        };
        if (!ScanRows(rows, run.parallel, add) || count == 0) return E_FAIL;
        float* row0 = loadings.GetData();
        // The mean is only the first reference. Pass 0 measures against it and then overwrites row
        // 0 with the chosen spectrum, which becomes the reference of pass 1.
        for (int32_t j = 0; j < S; ++j) row0[j] = static_cast<float>(mean[j] / count);
    }
    if (run.progress) run.progress->Start("Initial Loading Calculation", 0, run.ctx);
    // The position runs on over the passes, each of them a scan of every spectrum.
    const int32_t progressTotal = static_cast<int32_t>(std::clamp<int64_t>(
        static_cast<int64_t>(m - t + 1) * rows.Rows(), 0, std::numeric_limits<int32_t>::max()));
    for (int32_t k = t; k <= m && !run.Stopped(); ++k) {
        // Pass 0 has no chosen loading yet and uses the one row that holds the mean, hence at
        // least 1.
        const int32_t o = std::max(1, k);
        CVQFloatArray refs(o * S, loadings.GetData());
        CVQGramTable inv;
        int32_t count = o;
        CVQFloatArray polyRows;
        if (P > 0) {
            // The builder gets a second copy here, because the visitors still need refs as it is
            // for their fits.
            polyRows.SetSize(o * S, refs.GetData());
            BuildGramInverses(polyRows.GetData(), &inv, &count, S, 1, P, &polyRows);
        } else {
            BuildGramInverses(refs.GetData(), &inv, &count, S, 1, 0, nullptr);
        }
        double bestRatio = -1.0;
        int32_t best = -1, passed = 0;
        CVQCriticalSection lock;
        const auto measure = [&](const float* line, int32_t len, int32_t pos, int32_t) {
            CVQFloatArray work, poly;
            std::vector<float> padded;
            const float* x = PrepareRow(work, padded, run, line, len);
            if (!x) return true;
            const double a = SumAbs(x, S);
            std::vector<float> c(o), b(std::max(1, P));
            double r = 0.0;
            FitWithBaseline(x, refs.GetData(), inv, o, S, P, 1, true, poly, c.data(), b.data(), &r);
            // Dividing by the absolute sum keeps bright spectra from winning by size alone: a
            // residual of 5 in 50 gives 0.1 and loses to 3 in 10 with 0.3.
            const double ratio = a != 0.0 ? r / a : 0.0;
            // From here on the pass count, the progress and the best choice are shared between
            // threads.
            CVQLock held(&lock);
            ++passed;
            if (CVQModelProgress* progress = run.progress) {
                // Shown when the percentage moves: a root call per spectrum would
                // write the tree a million times on a large image.
                const int64_t total = std::max(progressTotal, 1);
                // With a total of 1000, a count of 8 stays within 0 percent and only advances the
                // counter, while 9 moves to 1 percent and is reported.
                if (progress->m_nCount == 0 ||
                    int64_t{progress->m_nCount} * 100 / total !=
                        (int64_t{progress->m_nCount} + 1) * 100 / total) {
                    progress->Step(progressTotal, run.ctx);
                } else {
                    ++progress->m_nCount;
                    progress->m_nTotal = progressTotal;
                }
            }
            // The earliest position wins among equal ratios, whatever the thread order.
            if (best < 0 || ratio > bestRatio || (ratio == bestRatio && pos < best)) {
                bestRatio = ratio;
                best = pos;
            }
            return true;
        };
        if (!ScanRows(rows, run.parallel, measure)) return E_FAIL;
        // The methods size their tables by the last pass's count, also when
        // that pass chooses nothing (with kept models it may be the only one).
        *counter = passed;
        if (P > 0 && k == m) break;
        if (best < 0) return E_FAIL;
        positions[k] = best;
        positions[m + 1] = passed;
        // The row is read again by its position, since the visitor kept only the number. The next
        // pass needs it in place as a reference.
        if (!copyRow(k, best)) return E_FAIL;
    }
    if (run.Stopped()) return E_FAIL;
    prepareInverse(std::max(1, m));
    return 0;
}
