// NIPALS principal components (uncentred) over the row cache, one component
// at a time, the deflation of the rows by loadings found, and the PLS kernel.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "modules/common/basic/VQMapping/model_pca.h"
#include "modules/common/basic/VQMapping/model_team.h"
#include "sdk/vq_int_range.h"

namespace {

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

// DotLanes of four rows with the same b, side by side: each row's sixteen
// lanes and their pairwise sum exactly as DotLanes takes them alone, so the
// four additions chains advance together instead of each waiting on its own.
// The four rows after them (next) are fetched meanwhile: a row of 1,024
// floats is one page, past whose end the processor fetches nothing ahead.
KESTROLA_PCA_CLONES void DotLanes4(const float* const* a, const float* const* next, const float* b,
                                   int32_t n, float* out) {
    const Floats8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
    Floats8 l00 = zero, l01 = zero, l10 = zero, l11 = zero;
    Floats8 l20 = zero, l21 = zero, l30 = zero, l31 = zero;
    const float *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3];
    int32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        Floats8 b0, b1, u, v;
        __builtin_memcpy(&b0, b + j, 32);
        __builtin_memcpy(&b1, b + j + 8, 32);
        for (int32_t r = 0; r < 4; ++r) __builtin_prefetch(next[r] + j);
        __builtin_memcpy(&u, a0 + j, 32);
        __builtin_memcpy(&v, a0 + j + 8, 32);
        l00 += u * b0;
        l01 += v * b1;
        __builtin_memcpy(&u, a1 + j, 32);
        __builtin_memcpy(&v, a1 + j + 8, 32);
        l10 += u * b0;
        l11 += v * b1;
        __builtin_memcpy(&u, a2 + j, 32);
        __builtin_memcpy(&v, a2 + j + 8, 32);
        l20 += u * b0;
        l21 += v * b1;
        __builtin_memcpy(&u, a3 + j, 32);
        __builtin_memcpy(&v, a3 + j + 8, 32);
        l30 += u * b0;
        l31 += v * b1;
    }
    const Floats8 low[4] = {l00, l10, l20, l30}, high[4] = {l01, l11, l21, l31};
    for (int32_t r = 0; r < 4; ++r) {
        float lane[16];
        __builtin_memcpy(lane, &low[r], 32);
        __builtin_memcpy(lane + 8, &high[r], 32);
        for (int32_t i = j, k = 0; i < n; ++i, ++k) lane[k] += a[r][i] * b[i];
        for (int32_t width = 8; width >= 1; width /= 2)
            for (int32_t k = 0; k < width; ++k) lane[k] += lane[k + width];
        out[r] = lane[0];
    }
}

// AddScaled of four rows in their order, y read and written once: each
// y[j] takes the four products one after the other, as four calls give.
KESTROLA_PCA_CLONES void AddScaled4(float* y, const float* a, const float* const* x, int32_t n) {
    const float *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    const float a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        Floats8 v, u0, u1, u2, u3;
        __builtin_memcpy(&v, y + j, 32);
        __builtin_memcpy(&u0, x0 + j, 32);
        __builtin_memcpy(&u1, x1 + j, 32);
        __builtin_memcpy(&u2, x2 + j, 32);
        __builtin_memcpy(&u3, x3 + j, 32);
        v += a0 * u0;
        v += a1 * u1;
        v += a2 * u2;
        v += a3 * u3;
        __builtin_memcpy(y + j, &v, 32);
    }
    for (; j < n; ++j) {
        float v = y[j];
        for (int32_t r = 0; r < 4; ++r) v += a[r] * x[r][j];
        y[j] = v;
    }
}

// x[j] -= a * p[j], eight points at a time, fetching the row ahead meanwhile.
KESTROLA_PCA_CLONES void SubtractScaled(float* x, float a, const float* p, int32_t n,
                                        const float* ahead) {
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        if (j % 16 == 0) __builtin_prefetch(ahead + j);
        Floats8 v, u;
        __builtin_memcpy(&v, x + j, 32);
        __builtin_memcpy(&u, p + j, 32);
        v -= a * u;
        __builtin_memcpy(x + j, &v, 32);
    }
    for (; j < n; ++j) x[j] -= a * p[j];
}

// The sums of eight rows, each point by point in order from zero: the rows
// turned eight points at a time into eight vectors of one point of every
// row, added in point order, so lane r is row r's sum as a loop over it
// alone gives.
KESTROLA_PCA_CLONES void RowSums8(const float* const* x, int32_t n, float* sums) {
    Floats8 acc = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        Floats8 r[8];
        for (int32_t k = 0; k < 8; ++k) __builtin_memcpy(&r[k], x[k] + j, 32);
        Floats8 t[8], u[8];
        for (int32_t k = 0; k < 8; k += 2) {
            t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        for (int32_t k = 0; k < 8; k += 4) {
            u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 1] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[k + 2] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (int32_t k = 0; k < 4; ++k)
            acc += __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        for (int32_t k = 0; k < 4; ++k)
            acc += __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
    __builtin_memcpy(sums, &acc, 32);
    for (; j < n; ++j)
        for (int32_t k = 0; k < 8; ++k) sums[k] += x[k][j];
}

}  // namespace

int32_t PcaProgressTotal(int32_t count, int64_t perComponent) {
    return VQClampToInt32(static_cast<double>(count) * static_cast<double>(perComponent));
}

void PcaReestimateTotal(CVQModelProgress& progress, int32_t count, int32_t k, int64_t iterations) {
    const int64_t done = progress.m_nCount;
    const int64_t total = progress.m_nTotal;
    const int64_t estimate = VQClampToInt32(
        static_cast<double>(done) +
        (static_cast<double>(count) - k - 1) * (3.0 * static_cast<double>(iterations) / (k + 1) + 1));
    if (done * 100 / std::max<int64_t>(estimate, 1) >= done * 100 / (total >= 2 ? total : 1))
        progress.m_nTotal = static_cast<int32_t>(estimate);
}

bool PcaLoadingsFit(int32_t count, int32_t w) {
    return w > 0 && int64_t{std::max(count, 1)} * w <= std::numeric_limits<int32_t>::max();
}

void PcaDeflateRows(CVQRowCache& cache, int32_t rows, int32_t w, const float* loadings,
                    int32_t count, const CVQModelRun& run, bool stopTest) {
    if (rows <= 0 || w <= 0 || count <= 0) return;
    const int32_t threads = run.parallel ? std::min(CVQTeam::Size(), 64) : 1;
    const int32_t team = std::clamp((rows + CVQModelEngine::kPcaStretchRows - 1) /
                                        CVQModelEngine::kPcaStretchRows,
                                    1, 64);
    const int32_t resident = cache.ResidentRows();
    CVQTeam::RunItems(team, threads, [&](int32_t th, int32_t size) {
        const CVQTeam::Stretch part = CVQTeam::StretchOf(rows, th, size);
        auto row = [&](int32_t i) {
            return run.parallel ? cache.GetRowLocked(i, w, th, team, 1)
                                : cache.GetRow(i, w, 1, 0, 1);
        };
        for (int32_t i = part.from; i < part.to; ++i) {
            if (stopTest && run.Stopped()) return;
            float* x = row(i);
            if (!x) continue;
            // The next resident row is fetched meanwhile: a row of 1,024
            // floats is one page, past whose end the processor fetches nothing.
            const float* ahead = i + 1 < std::min(part.to, resident) ? row(i + 1) : x;
            for (int32_t k = 0; k < count; ++k) {
                const float* p = loadings + static_cast<int64_t>(k) * w;
                SubtractScaled(x, DotLanes(x, p, w), p, w, ahead);
            }
        }
    });
    cache.Flush(w);
}

std::vector<int32_t> CVQModelEngine::PcaNipals(CVQRowCache& cache, int32_t rows, int32_t w,
                                               int32_t count, int32_t limit, float* loadings,
                                               const CVQModelRun& run, bool stopTest) {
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
    // writing the same cache lines of t. Every stretch has its own block of
    // sums, so the order in which the stretches are taken changes no bit:
    // every other pass takes them from the last, and starts on the rows the
    // pass before read last, which are still in the processor's cache.
    bool backwards = false;
    auto forStretches = [&](auto&& body) {
        const bool back = backwards;
        backwards = !backwards;
        CVQTeam::RunItems(team, threads, [&](int32_t k, int32_t size) {
            const int32_t th = back ? size - 1 - k : k;
            body(CVQTeam::StretchOf(rows, th, size), th);
        });
    };
    std::vector<double> partialSums(team);
    // Resident rows (which stay in place) go several at a time, so that
    // their sums advance side by side instead of each waiting on its last
    // addition, with the next ones fetched meanwhile; rows through the slots
    // go one by one.
    const int32_t resident = cache.ResidentRows();
    // The first score of row i is the row's mean, its sum taken point by
    // point in order, and t[i] x_i goes into block (each stretch's block
    // from zero, its rows in order): the first iteration's row sums.
    auto startRow = [&](int32_t i, const float* x, float* block) {
        float sum = 0.0f;
        for (int32_t j = 0; j < w; ++j) sum += x[j];
        t[i] = sum / static_cast<float>(w);
        AddScaled(block, t[i], x, w);
    };
    // Deflates the rows by the component just found (p and its scores t)
    // when deflate is set, and takes the next component's first scores from
    // them when start is set: one pass over the rows for both.
    auto deflateAndStart = [&](bool deflate, bool start) {
        if (start) std::fill(partial.begin(), partial.end(), 0.0f);
        forStretches([&](const CVQTeam::Stretch part, int32_t th) {
            float* block = partial.data() + static_cast<int64_t>(th) * w;
            constexpr int32_t kSide = 8;
            const int32_t grouped = std::min(part.to, resident);
            int32_t i = part.from;
            float* group[kSide];
            float* next[kSide];
            if (i + kSide <= grouped)
                for (int32_t r = 0; r < kSide; ++r) next[r] = row(i + r, th, deflate);
            for (; i + kSide <= grouped; i += kSide) {
                if (stopped()) return;
                std::copy(next, next + kSide, group);
                if (i + 2 * kSide <= grouped)
                    for (int32_t r = 0; r < kSide; ++r) next[r] = row(i + kSide + r, th, deflate);
                for (int32_t r = 0; r < kSide; ++r)
                    if (deflate) {
                        SubtractScaled(group[r], t[i + r], p.data(), w, next[r]);
                    } else {
                        for (int32_t j = 0; j < w; j += 16) __builtin_prefetch(next[r] + j);
                    }
                if (!start) continue;
                float sums[kSide];
                RowSums8(group, w, sums);
                for (int32_t r = 0; r < kSide; ++r) t[i + r] = sums[r] / static_cast<float>(w);
                AddScaled4(block, t.data() + i, group, w);
                AddScaled4(block, t.data() + i + 4, group + 4, w);
            }
            for (; i < part.to; ++i) {
                if (stopped()) return;
                float* x = row(i, th, deflate);
                if (deflate) SubtractScaled(x, t[i], p.data(), w, x);
                if (start) startRow(i, x, block);
            }
        });
    };
    if (count > 0 && !stopped()) deflateAndStart(false, true);
    int64_t iterationsSoFar = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (stopped()) break;
        step();
        double prev = 0.0;
        int32_t n = 0;
        bool deflated = false;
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
            // The scores, with each stretch's sum of their squares, then the
            // sums in stretch order: the same total on every run. The next
            // iteration's row sums come along (unused after the last).
            // The last pass the limit allows also deflates each row by its
            // score and takes the next component's first scores from it:
            // the deflation that follows the iterations, one pass sooner.
            const bool more = n + 1 < limit;
            const bool finish = !more;
            const bool start = finish && k + 1 < count && !stopped();
            std::fill(partialSums.begin(), partialSums.end(), 0.0);
            if (more || start) std::fill(partial.begin(), partial.end(), 0.0f);
            forStretches([&](const CVQTeam::Stretch part, int32_t th) {
                float* block = partial.data() + static_cast<int64_t>(th) * w;
                double own = 0.0;
                int32_t i = part.from;
                const int32_t grouped = std::min(part.to, resident);
                float* group[4];
                float* next[4];
                if (i + 4 <= grouped)
                    for (int32_t r = 0; r < 4; ++r) next[r] = row(i + r, th, finish);
                for (; i + 4 <= grouped; i += 4) {
                    if (stopped()) {
                        i = part.to;
                        break;
                    }
                    std::copy(next, next + 4, group);
                    if (i + 8 <= grouped)
                        for (int32_t r = 0; r < 4; ++r) next[r] = row(i + 4 + r, th, finish);
                    float v[4];
                    DotLanes4(group, next, p.data(), w, v);
                    for (int32_t r = 0; r < 4; ++r) {
                        t[i + r] = v[r];
                        own += static_cast<double>(v[r]) * v[r];
                    }
                    if (more) AddScaled4(block, v, group, w);
                    if (!finish) continue;
                    for (int32_t r = 0; r < 4; ++r)
                        SubtractScaled(group[r], v[r], p.data(), w, next[r]);
                    if (!start) continue;
                    float* twice[8] = {group[0], group[1], group[2], group[3],
                                       group[0], group[1], group[2], group[3]};
                    float sums[8];
                    RowSums8(twice, w, sums);
                    for (int32_t r = 0; r < 4; ++r) t[i + r] = sums[r] / static_cast<float>(w);
                    AddScaled4(block, t.data() + i, group, w);
                }
                for (; i < part.to; ++i) {
                    if (stopped()) continue;
                    float* x = row(i, th, finish);
                    const float v = DotLanes(x, p.data(), w);
                    t[i] = v;
                    own += static_cast<double>(v) * v;
                    if (more) AddScaled(block, v, x, w);
                    if (finish) SubtractScaled(x, v, p.data(), w, x);
                    if (start) startRow(i, x, block);
                }
                partialSums[th] = own;
            });
            deflated = finish;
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
        // The deflation, with the next component's first scores unless this
        // was the last or the run is stopped.
        if (!deflated) deflateAndStart(true, k + 1 < count && !stopped());
        cache.Flush(w);
        // Re-estimate the total so that the shown share never goes back.
        iterationsSoFar += n;
        if (run.progress) PcaReestimateTotal(*run.progress, count, k, iterationsSoFar);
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
    const int32_t resultSize = k * nu + (nu == 1 ? 1 : 0);
    // A row of either file that cannot be read or written leaves the
    // deflations half done: no prediction and no model come out of it.
    bool filesOk = true;
    auto read = [&](RowFile& file, int64_t row, float* data, int32_t width) {
        if (filesOk && !file.ReadRow(row, data, width)) filesOk = false;
        return filesOk;
    };
    auto write = [&](RowFile& file, int64_t row, const float* data, int32_t width) {
        if (filesOk && !file.WriteRow(row, data, width)) filesOk = false;
        return filesOk;
    };
    auto abandon = [&](int32_t code) {
        std::fill(result, result + resultSize, 0.0f);
        m_PlsB.clear();
        m_nPlsFactors = 0;
        return code;
    };
    std::vector<float> w(s), t(nc), p(s), u(nu), tc(nc), line(std::max(s, nu));
    std::vector<float> uTable(static_cast<size_t>(f) * nu), tTable(static_cast<size_t>(f) * nc);
    for (int32_t fac = 0; fac < f; ++fac) {
        // Start vector: the mean spectrum for the first factor, then the most intense one.
        std::fill(w.begin(), w.end(), 0.0f);
        double bestSum = -1.0;
        std::vector<double> mean(s, 0.0);
        for (int32_t e = 0; e < nu && read(prediction, e, line.data(), s); ++e) {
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
            for (int32_t e = 0; e < nu && read(prediction, e, line.data(), s); ++e) {
                double v = 0.0;
                for (int32_t j = 0; j < s; ++j) v += double(line[j]) * p[j];
                u[e] = static_cast<float>(v / pp);
            }
            const double uu = SquaredLength(u.data(), nu);
            for (int32_t j = 0; j < s && read(transposed, j, line.data(), nu); ++j) {
                double v = 0.0;
                for (int32_t e = 0; e < nu; ++e) v += double(line[e]) * u[e];
                w[j] = static_cast<float>(v / uu);
            }
            if (!filesOk) return abandon(E_FAIL);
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
        for (int32_t e = 0; e < nu && read(prediction, e, line.data(), s); ++e) {
            for (int32_t j = 0; j < s; ++j) line[j] -= u[e] * p[j];
            write(prediction, e, line.data(), s);
        }
        for (int32_t j = 0; j < s && read(transposed, j, line.data(), nu); ++j) {
            for (int32_t e = 0; e < nu; ++e) line[e] -= p[j] * u[e];
            write(transposed, j, line.data(), nu);
        }
        if (!filesOk) return abandon(E_FAIL);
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
    // A singular score matrix (more factors than the calibration's rank) gives
    // no meaningful prediction: nothing is kept.
    if (f <= 0 || InvertMatrix(g.data(), gi.data(), f) != 0) return abandon(-1);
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
        if (!read(prediction, 0, line.data(), s)) return abandon(E_FAIL);
        result[k] = static_cast<float>(SquaredLength(line.data(), s));
    }
    return 0;
}
