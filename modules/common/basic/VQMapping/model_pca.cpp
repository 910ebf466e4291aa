// NIPALS principal components (uncentred) over the row cache, and the PLS kernel.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "modules/common/basic/VQMapping/model_team.h"

namespace {

// Eight float lanes: plain SSE pairs on the baseline, one AVX register in
// the avx2 clones. Only products and sums lane by lane (no fused
// multiply-add), so every clone gives the same bits.
typedef float Floats8 __attribute__((vector_size(32)));

#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROLA_PCA_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KESTROLA_PCA_CLONES
#endif

// The sum of a[j] * b[j] in sixteen float lanes (point j in lane j % 16),
// the lanes added pairwise at the end: the same order on every thread.
KESTROLA_PCA_CLONES float DotLanes(const float* a, const float* b, int32_t n) {
    Floats8 l0 = {0, 0, 0, 0, 0, 0, 0, 0}, l1 = l0;
    int32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        Floats8 a0, a1, b0, b1;
        __builtin_memcpy(&a0, a + j, 32);
        __builtin_memcpy(&a1, a + j + 8, 32);
        __builtin_memcpy(&b0, b + j, 32);
        __builtin_memcpy(&b1, b + j + 8, 32);
        l0 += a0 * b0;
        l1 += a1 * b1;
    }
    float lane[16];
    __builtin_memcpy(lane, &l0, 32);
    __builtin_memcpy(lane + 8, &l1, 32);
    for (int32_t k = 0; j < n; ++j, ++k) lane[k] += a[j] * b[j];
    for (int32_t width = 8; width >= 1; width /= 2)
        for (int32_t k = 0; k < width; ++k) lane[k] += lane[k + width];
    return lane[0];
}

// y[j] += a * x[j], eight points at a time (each point as alone).
KESTROLA_PCA_CLONES void AddScaled(float* y, float a, const float* x, int32_t n) {
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        Floats8 v, u;
        __builtin_memcpy(&v, y + j, 32);
        __builtin_memcpy(&u, x + j, 32);
        v += a * u;
        __builtin_memcpy(y + j, &v, 32);
    }
    for (; j < n; ++j) y[j] += a * x[j];
}

}  // namespace

std::vector<int32_t> CVQModelEngine::Pca(CVQRowCache& cache, int32_t rows, int32_t w, int32_t count,
                                         int32_t limit, float* loadings, const CVQModelRun& run,
                                         bool stopTest) {
    std::vector<int32_t> used;
    if (rows <= 0 || w <= 0) return used;
    // Stretches of rows fixed by the row count alone, their sums added in
    // stretch order: the same loadings on any number of threads.
    const int32_t threads = run.parallel ? std::min(CVQTeam::Size(), 64) : 1;
    const int32_t team = std::clamp((rows + kPcaStretchRows - 1) / kPcaStretchRows, 1, 64);
    std::vector<float> t(rows), p(w);
    std::vector<float> partial(static_cast<size_t>(w) * team);
    auto row = [&](int32_t i, int32_t slot, bool dirty) {
        return run.parallel ? cache.GetRowLocked(i, w, slot, team, dirty ? 1 : 0)
                            : cache.GetRow(i, w, dirty ? 1 : 0, 0, 1);
    };
    auto stopped = [&]() { return stopTest && run.Stopped(); };
    auto step = [&]() {
        if (run.progress) run.progress->Step(run.progress->m_nTotal, run.ctx);
    };
    // Whole stretches of rows per thread: interleaved rows had every thread
    // writing the same cache lines of t.
    auto forRows = [&](auto&& body) {
        CVQTeam::RunItems(team, threads, [&](int32_t k, int32_t size) {
            const CVQTeam::Stretch part = CVQTeam::StretchOf(rows, k, size);
            for (int32_t i = part.from; i < part.to; ++i) body(i, k);
        });
    };
    std::vector<double> partialSums(team);
    // Each row is read once an iteration: the pass that takes its score
    // t[i] = x . p also adds t[i] x into the next iteration's sums (each
    // stretch's block from zero, its rows in order), which is what a second
    // pass over the rows would add.
    // The first scores are the rows' means, each sum taken point by point
    // in order; resident rows (which stay in place) go eight at a time, so
    // the eight sums advance side by side instead of each waiting on its
    // last addition.
    auto sumScaledRows = [&]() {
        std::fill(partial.begin(), partial.end(), 0.0f);
        const int32_t resident = cache.ResidentRows();
        CVQTeam::RunItems(team, threads, [&](int32_t th, int32_t size) {
            const CVQTeam::Stretch part = CVQTeam::StretchOf(rows, th, size);
            float* block = partial.data() + static_cast<int64_t>(th) * w;
            constexpr int32_t kSide = 8;
            int32_t i = part.from;
            for (; i + kSide <= std::min(part.to, resident); i += kSide) {
                if (stopped()) return;
                const float* x[kSide];
                float sums[kSide] = {};
                for (int32_t r = 0; r < kSide; ++r) x[r] = row(i + r, th, false);
                for (int32_t j = 0; j < w; ++j)
                    for (int32_t r = 0; r < kSide; ++r) sums[r] += x[r][j];
                for (int32_t r = 0; r < kSide; ++r) {
                    t[i + r] = sums[r] / static_cast<float>(w);
                    AddScaled(block, t[i + r], x[r], w);
                }
            }
            for (; i < part.to; ++i) {
                if (stopped()) return;
                const float* x = row(i, th, false);
                float sum = 0.0f;
                for (int32_t j = 0; j < w; ++j) sum += x[j];
                t[i] = sum / static_cast<float>(w);
                AddScaled(block, t[i], x, w);
            }
        });
    };
    int32_t iterationsSoFar = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (stopped()) break;
        sumScaledRows();
        step();
        double prev = 0.0;
        int32_t n = 0;
        for (; n < limit; ++n) {
            if (stopped()) break;
            double st = 0.0;
            for (int32_t i = 0; i < rows; ++i) st += static_cast<double>(t[i]) * t[i];
            const double inv = st != 0.0 ? 1.0 / st : 0.0;
            step();
            for (int32_t b = 1; b < team; ++b)
                for (int32_t j = 0; j < w; ++j) partial[j] += partial[int64_t(b) * w + j];
            step();
            double sp = 0.0;
            for (int32_t j = 0; j < w; ++j) {
                p[j] = static_cast<float>(partial[j] * inv);
                sp += static_cast<double>(p[j]) * p[j];
            }
            if (sp != 0.0) {
                const double f = 1.0 / std::sqrt(sp);
                for (int32_t j = 0; j < w; ++j) p[j] = static_cast<float>(p[j] * f);
            }
            // The scores, with each thread's sum of their squares, then the
            // sums in thread order: the same total on every run. The next
            // iteration's row sums come along (unused after the last).
            const bool more = n + 1 < limit;
            std::fill(partialSums.begin(), partialSums.end(), 0.0);
            if (more) std::fill(partial.begin(), partial.end(), 0.0f);
            CVQTeam::RunItems(team, threads, [&](int32_t th, int32_t size) {
                const CVQTeam::Stretch part = CVQTeam::StretchOf(rows, th, size);
                float* block = partial.data() + static_cast<int64_t>(th) * w;
                double own = 0.0;
                for (int32_t i = part.from; i < part.to; ++i) {
                    if (stopped()) continue;
                    const float* x = row(i, th, false);
                    const float v = DotLanes(x, p.data(), w);
                    t[i] = v;
                    own += static_cast<double>(v) * v;
                    if (more) AddScaled(block, v, x, w);
                }
                partialSums[th] = own;
            });
            double s = 0.0;
            for (const double part : partialSums) s += part;
            step();
            if (prev != 0.0 && std::fabs((s - prev) / prev) < 0.00001) {
                ++n;
                break;
            }
            if (s == 0.0) {
                ++n;
                break;
            }
            prev = s;
        }
        if (limit <= 0) std::fill(p.begin(), p.end(), 0.0f);
        std::copy(p.begin(), p.end(), loadings + static_cast<int64_t>(k) * w);
        used.push_back(n);
        forRows([&](int32_t i, int32_t th) {
            if (stopped()) return;
            float* x = row(i, th, true);
            const float ti = t[i];
            for (int32_t j = 0; j < w; ++j) x[j] -= ti * p[j];
        });
        cache.Flush(w);
        // Re-estimate the total so that the shown share never goes back.
        iterationsSoFar += n;
        if (run.progress) {
            const int32_t done = run.progress->m_nCount;
            const int32_t total = run.progress->m_nTotal;
            const int32_t estimate = static_cast<int32_t>(
                done + (count - k - 1) * (3.0 * iterationsSoFar / (k + 1) + 1));
            if (done * 100 / std::max(estimate, 1) >= done * 100 / (total >= 2 ? total : 1))
                run.progress->m_nTotal = estimate;
        }
    }
    return used;
}

namespace {

double SquaredLength(const float* v, int64_t n) {
    double s = 0.0;
    for (int64_t i = 0; i < n; ++i) s += static_cast<double>(v[i]) * v[i];
    return std::max(s, 1e-32);
}

}  // namespace

int32_t CVQModelEngine::RunPLS(RowFile& prediction, RowFile& transposed, float* xc, const float* yc,
                               float* result, int32_t s, int32_t nu, int32_t nc, int32_t k,
                               int32_t f) {
    m_PlsLoadings.assign(static_cast<size_t>(f) * s, 0.0f);
    m_PlsB.assign(static_cast<size_t>(f) * k, 0.0f);
    m_nPlsFactors = f;
    m_nPlsComponents = k;
    std::vector<float> w(s), t(nc), p(s), u(nu), tc(nc), line(std::max(s, nu));
    std::vector<float> uTable(static_cast<size_t>(f) * nu), tTable(static_cast<size_t>(f) * nc);
    for (int32_t fac = 0; fac < f; ++fac) {
        // Start vector: the mean spectrum for the first factor, then the most intense one.
        std::fill(w.begin(), w.end(), 0.0f);
        double bestSum = -1.0;
        std::vector<double> mean(s, 0.0);
        for (int32_t e = 0; e < nu; ++e) {
            prediction.ReadRow(e, line.data(), s);
            if (fac == 0) {
                for (int32_t j = 0; j < s; ++j) mean[j] += line[j];
            } else {
                const double a = SumAbs(line.data(), s);
                if (a > bestSum) {
                    bestSum = a;
                    std::copy(line.begin(), line.begin() + s, w.begin());
                }
            }
        }
        if (fac == 0)
            for (int32_t j = 0; j < s; ++j) w[j] = static_cast<float>(mean[j] / std::max(nu, 1));
        double qPrev = 0.0;
        for (int32_t it = 0; it < 21; ++it) {
            const double ww = SquaredLength(w.data(), s);
            for (int32_t e = 0; e < nc; ++e) {
                double v = 0.0;
                for (int32_t j = 0; j < s; ++j) v += double(xc[int64_t(e) * s + j]) * w[j];
                t[e] = static_cast<float>(v / ww);
            }
            const double q = SquaredLength(t.data(), nc);
            const double len = std::sqrt(q);
            for (auto& v : t) v = static_cast<float>(v / len);
            const double tt = SquaredLength(t.data(), nc);
            for (int32_t j = 0; j < s; ++j) {
                double v = 0.0;
                for (int32_t e = 0; e < nc; ++e) v += double(xc[int64_t(e) * s + j]) * t[e];
                p[j] = static_cast<float>(v / tt);
            }
            const double pp = SquaredLength(p.data(), s);
            for (int32_t e = 0; e < nu; ++e) {
                prediction.ReadRow(e, line.data(), s);
                double v = 0.0;
                for (int32_t j = 0; j < s; ++j) v += double(line[j]) * p[j];
                u[e] = static_cast<float>(v / pp);
            }
            const double uu = SquaredLength(u.data(), nu);
            for (int32_t j = 0; j < s; ++j) {
                transposed.ReadRow(j, line.data(), nu);
                double v = 0.0;
                for (int32_t e = 0; e < nu; ++e) v += double(line[e]) * u[e];
                w[j] = static_cast<float>(v / uu);
            }
            if (it > 0 && std::fabs((q - qPrev) / qPrev) < 1e-5) break;
            qPrev = q;
        }
        const double pp = SquaredLength(p.data(), s);
        for (int32_t e = 0; e < nc; ++e) {
            double v = 0.0;
            for (int32_t j = 0; j < s; ++j) v += double(xc[int64_t(e) * s + j]) * p[j];
            tc[e] = static_cast<float>(v / pp);
        }
        for (int32_t e = 0; e < nc; ++e)
            for (int32_t j = 0; j < s; ++j) xc[int64_t(e) * s + j] -= tc[e] * p[j];
        for (int32_t e = 0; e < nu; ++e) {
            prediction.ReadRow(e, line.data(), s);
            for (int32_t j = 0; j < s; ++j) line[j] -= u[e] * p[j];
            prediction.WriteRow(e, line.data(), s);
        }
        for (int32_t j = 0; j < s; ++j) {
            transposed.ReadRow(j, line.data(), nu);
            for (int32_t e = 0; e < nu; ++e) line[e] -= p[j] * u[e];
            transposed.WriteRow(j, line.data(), nu);
        }
        std::copy(u.begin(), u.end(), uTable.begin() + int64_t(fac) * nu);
        std::copy(tc.begin(), tc.end(), tTable.begin() + int64_t(fac) * nc);
        std::copy(p.begin(), p.end(), m_PlsLoadings.begin() + int64_t(fac) * s);
    }
    std::vector<float> g(static_cast<size_t>(f) * f), gi(static_cast<size_t>(f) * f);
    for (int32_t a = 0; a < f; ++a)
        for (int32_t b = 0; b < f; ++b) {
            double v = 0.0;
            for (int32_t e = 0; e < nc; ++e) v += double(tTable[a * nc + e]) * tTable[b * nc + e];
            g[a * f + b] = static_cast<float>(v);
        }
    const int32_t resultSize = k * nu + (nu == 1 ? 1 : 0);
    // A singular score matrix (more factors than the calibration's rank) gives
    // no meaningful prediction: nothing is kept.
    if (f <= 0 || InvertMatrix(g.data(), gi.data(), f) != 0) {
        std::fill(result, result + resultSize, 0.0f);
        m_PlsB.clear();
        m_nPlsFactors = 0;
        return -1;
    }
    for (int32_t a = 0; a < f; ++a)
        for (int32_t c = 0; c < k; ++c) {
            double v = 0.0;
            for (int32_t e = 0; e < nc; ++e) {
                double mae = 0.0;
                for (int32_t b = 0; b < f; ++b) mae += double(gi[a * f + b]) * tTable[b * nc + e];
                v += mae * yc[int64_t(e) * k + c];
            }
            m_PlsB[a * k + c] = static_cast<float>(v);
        }
    for (int32_t c = 0; c < k; ++c)
        for (int32_t e = 0; e < nu; ++e) {
            double v = 0.0;
            for (int32_t a = 0; a < f; ++a) v += double(m_PlsB[a * k + c]) * uTable[a * nu + e];
            result[int64_t(c) * nu + e] = static_cast<float>(v);
        }
    if (nu == 1) {
        prediction.ReadRow(0, line.data(), s);
        result[k] = static_cast<float>(SquaredLength(line.data(), s));
    }
    return 0;
}
