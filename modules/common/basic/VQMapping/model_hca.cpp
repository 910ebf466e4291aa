// Ward clustering by the nearest-neighbour chain, with the dendrogram rows.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "modules/common/basic/VQMapping/model_team.h"

int32_t CVQModelEngine::Hca(CVQRowSource& rows, const CVQModelRun& run, float* l,
                            const CVQFloatArray& initial, int32_t counter, CVQDendrogram& out,
                            bool cached) {
    const int32_t S = run.S, t = run.t, P = run.P;
    int32_t N = counter;
    if (N > m_nMaxCachedHca) cached = false;  // the pair cache would not fit
    out = CVQDendrogram();
    out.index.assign(std::max(N, 0), 0);
    CVQRowCache cache(m_pRoot, run.ctx);
    std::vector<float> x;
    if (!cached) {
        try {
            x.assign(static_cast<size_t>(N) * S, 0.0f);
        } catch (const std::bad_alloc&) {
            return E_FAIL;
        }
    }
    if (cached && run.progress) run.progress->Start("Data Preparation Step", 0, run.ctx);
    // With kept models only the part they leave unexplained is clustered.
    CVQGramTable inv;
    CVQFloatArray keptRows;
    if (t > 0) {
        keptRows.SetSize(t * S, initial.GetData());
        int32_t count = t;
        BuildGramInverses(keptRows.GetData(), &inv, &count, S,
                          (run.mode & kModeAllowNegative) ? 1 : 0, P, P > 0 ? &keptRows : nullptr);
    }
    int32_t taken = 0;
    auto prepare = [&](const float* line, int32_t len, int32_t pos, int32_t) {
        CVQFloatArray work, poly;
        const int32_t n = std::min(len, S);
        const float* v = PrepareSpectrum(work, run.T, run.mode & 0xff, line, n, false);
        if (!v) return true;
        std::vector<float> row(S, 0.0f);
        std::copy(v, v + n, row.begin());
        if (t > 0) {
            std::vector<float> c(t), b(std::max(1, P));
            double residual = 0.0;
            FitWithBaseline(row.data(), initial.GetData(), inv, t, S, P,
                            (run.mode & kModeAllowNegative) ? 1 : 0, true, poly, c.data(), b.data(),
                            &residual);
            const float* rows0 = P > 0 ? keptRows.GetData() : initial.GetData();
            for (int32_t j = 0; j < S; ++j) {
                double e = row[j];
                for (int32_t i = 0; i < t; ++i) e -= double(c[i]) * rows0[int64_t(i) * S + j];
                for (int32_t k = 0; k < P; ++k)
                    e -= double(b[k]) * keptRows.GetData()[int64_t(t + k) * S + j];
                row[j] = static_cast<float>(std::max(e, 0.0));
            }
        }
        CVQLock held(&m_Lock);
        if (taken >= N) return false;
        const int32_t k = taken++;
        out.index[k] = pos;
        if (cached)
            std::copy(row.begin(), row.end(), cache.GetRowLocked(k, S, 0, 1, 1));
        else
            std::copy(row.begin(), row.end(), x.begin() + static_cast<int64_t>(k) * S);
        return true;
    };
    const bool read = cached && run.parallel ? ScanRows(rows, true, prepare) : rows.Scan(prepare);
    if (!read) return E_FAIL;
    N = taken;
    out.index.resize(N);
    if (cached) cache.Flush(S);
    if (cached && run.progress) run.progress->Start("Cluster Updating Step", 0, run.ctx);

    std::vector<int32_t> sizes(N, 1), assign(N), active(N), lastRow(N, -1), chain;
    for (int32_t i = 0; i < N; ++i) assign[i] = active[i] = i;
    const int32_t threads = cached && run.parallel ? std::min(CVQTeam::Size(), 63) : 1;
    auto sumRow = [&](int32_t c, int32_t slot, int32_t slots, bool dirty) -> float* {
        if (!cached) return x.data() + static_cast<int64_t>(c) * S;
        return cache.GetRowLocked(c, S, slot, slots, dirty ? 1 : 0);
    };
    // The means of the clusters, when they fit: the distances then read no
    // row of the cache and divide nothing.
    std::vector<double> means;
    if (cached && N > 1 && static_cast<int64_t>(N) * S <= m_nHcaMeanBudget) {
        try {
            means.resize(static_cast<size_t>(N) * S);
        } catch (const std::bad_alloc&) {
            means.clear();
        }
        for (int32_t c = 0; c < N && !means.empty(); ++c) {
            const float* sum = sumRow(c, 0, threads + 1, false);
            std::copy(sum, sum + S, means.begin() + static_cast<int64_t>(c) * S);
        }
    }
    auto meanOf = [&](int32_t c) { return means.data() + static_cast<int64_t>(c) * S; };
    // Without the means each thread reads the sums through a slot of its
    // own (k + 1) and keeps a copy of the rows it compares with.
    std::vector<std::vector<float>> copies(means.empty() && cached ? threads : 0);
    auto distance = [&](int32_t c, const float* sumC, int32_t g, int32_t k) {
        if (!means.empty()) return WardMeanDistance(meanOf(c), sizes[c], meanOf(g), sizes[g], S);
        return WardDistance(sumC, sizes[c], sumRow(g, k + 1, threads + 1, false), sizes[g], S);
    };
    auto copyRows = [&](int32_t k, int32_t from, int32_t count) -> float* {
        if (!means.empty()) return nullptr;
        std::vector<float>& own = copies[k];
        own.resize(static_cast<size_t>(count) * S);
        for (int32_t i = 0; i < count; ++i) {
            const float* sum = sumRow(from + i, k + 1, threads + 1, false);
            std::copy(sum, sum + S, own.begin() + static_cast<int64_t>(i) * S);
        }
        return own.data();
    };
    // The distance of every pair of active clusters: all of them first, in
    // blocks of rows on the team, then a merged cluster's at its merge. A
    // square table (each pair twice) when it fits the budget: a step then
    // reads its cluster's row in order.
    const bool square = cached && N > 1 && static_cast<int64_t>(N) * N * 8 <= m_nHcaSquareBudget;
    std::unique_ptr<double[]> pairValue;
    auto at = [&](int32_t i, int32_t j) -> double& {
        return square ? pairValue[static_cast<int64_t>(i) * N + j] : pairValue[PairIndex(i, j, N)];
    };
    if (cached && N > 1) {
        const int64_t pairs = square ? int64_t(N) * N : int64_t(N) * (N + 1) / 2;
        pairValue.reset(new (std::nothrow) double[static_cast<size_t>(pairs)]);
        if (!pairValue) return E_FAIL;
        constexpr int32_t kBlock = 8;
        const int32_t blocks = (N + kBlock - 1) / kBlock;
        const int32_t size =
            int64_t(N) * N / 2 * S >= m_nHcaParallelWork ? std::min(threads, blocks) : 1;
        const int32_t items = size > 1 && !means.empty() ? std::min(blocks, 8 * size) : size;
        CVQTeam::RunItems(items, size, [&](int32_t k, int32_t team) {
            for (int32_t block = k; block < blocks && !run.Stopped(); block += team) {
                const int32_t c0 = block * kBlock, c1 = std::min(N, c0 + kBlock);
                const float* sums = copyRows(k, c0, c1 - c0);
                for (int32_t g = c0 + 1; g < N; ++g)
                    for (int32_t c = c0; c < c1 && c < g; ++c)
                        at(c, g) = distance(c, sums ? sums + int64_t(c - c0) * S : nullptr, g, k);
            }
        });
        // The lower half of the square from the upper, in tiles.
        if (square) {
            constexpr int32_t kTile = 64;
            const int32_t tiles = (N + kTile - 1) / kTile;
            CVQTeam::Run(std::min(size, tiles), [&](int32_t k, int32_t team) {
                for (int32_t ti = k; ti < tiles; ti += team)
                    for (int32_t tj = 0; tj <= ti; ++tj)
                        for (int32_t i = ti * kTile; i < std::min(N, (ti + 1) * kTile); ++i)
                            for (int32_t j = tj * kTile; j < std::min(i, (tj + 1) * kTile); ++j)
                                pairValue[int64_t(i) * N + j] = pairValue[int64_t(j) * N + i];
            });
        }
    }
    // In the square a merge writes its cluster's row alone: of the two
    // entries of a pair the one in the row of the cluster changed last is
    // current (both at the start).
    std::vector<int32_t> changed(N, 0);
    int32_t changes = 0;
    auto pair = [&](int32_t c, int32_t g) -> double {
        return square && changed[g] > changed[c] ? at(g, c) : at(c, g);
    };
    auto setPair = [&](int32_t i, int32_t j, double v) { at(i, j) = v; };
    auto nodeOf = [&](int32_t c) { return sizes[c] > 1 ? lastRow[c] : c; };
    int32_t n = N, merges = 1;
    auto checkM = [&]() {
        if (out.reachedM || n != run.m) return;
        out.reachedM = true;
        out.colors.assign(N, 0);
        for (int32_t j = 0; j < n; ++j) {
            const int32_t c = active[j];
            const float* sum = sumRow(c, 0, threads + 1, false);
            float* row = l + static_cast<int64_t>(j) * S;
            for (int32_t p = 0; p < S; ++p) row[p] = sum[p] / static_cast<float>(sizes[c]);
            for (int32_t s = 0; s < N; ++s)
                if (assign[s] == c) out.colors[s] = j + 1;
        }
    };
    // The nearest cluster: the lowest distance, and among equal ones the
    // lowest place in the active list, whatever the order of the offers.
    struct Nearest {
        double dist = std::numeric_limits<double>::infinity();
        int32_t pos = -1;
        void Offer(double v, int32_t j) {
            if (v != v) v = std::numeric_limits<double>::infinity();  // NaN: in any order, last
            if (pos < 0 || v < dist || (v == dist && j < pos)) dist = v, pos = j;
        }
    };
    std::vector<Nearest> found(threads);
    while (n > 1 && !run.Stopped()) {
        if (run.progress) {
            run.progress->m_nCount = N - n;
            run.progress->Step(N, run.ctx);
        }
        if (chain.empty()) chain.push_back(active[0]);
        const int32_t d = chain.back();
        int32_t e = -1;
        double best = std::numeric_limits<double>::infinity();
        if (!cached) {
            const float* rd = x.data() + static_cast<int64_t>(d) * S;
            for (int32_t j = 0; j < n; ++j) {
                const int32_t g = active[j];
                if (g == d) continue;
                double dist = WardDistance(rd, sizes[d], x.data() + int64_t(g) * S, sizes[g], S);
                // Not a number: the farthest of all, as in the cached search.
                if (dist != dist) dist = std::numeric_limits<double>::infinity();
                if (e < 0 || dist < best) {
                    best = dist;
                    e = g;
                }
            }
        } else {
            // A look-up per pair: a team only for long lists read out of order.
            const int32_t size = !square && n >= m_nHcaParallelScan ? threads : 1;
            CVQTeam::Run(size, [&](int32_t k, int32_t team) {
                const CVQTeam::Stretch part = CVQTeam::StretchOf(n, k, team);
                Nearest local;
                for (int32_t j = part.from; j < part.to; ++j) {
                    const int32_t g = active[j];
                    if (g != d) local.Offer(pair(d, g), j);
                }
                found[k] = local;
            });
            Nearest nearest;
            for (int32_t k = 0; k < size; ++k)
                if (found[k].pos >= 0) nearest.Offer(found[k].dist, found[k].pos);
            best = nearest.dist;
            e = nearest.pos >= 0 ? active[nearest.pos] : -1;
        }
        if (e < 0) break;
        const auto inChain = std::find(chain.begin(), chain.end(), e);
        if (inChain == chain.end()) {
            chain.push_back(e);
            checkM();
            continue;
        }
        chain.erase(
            std::remove_if(chain.begin(), chain.end(), [&](int32_t c) { return c == d || c == e; }),
            chain.end());
        active.erase(std::find(active.begin(), active.end(), e));
        --n;
        int32_t row = 0;
        if (n > 1) row = merges++;
        const size_t need = static_cast<size_t>(std::max(merges, 1));
        if (out.tree.size() < need * 4) out.tree.resize(need * 4, 0);
        if (out.dist.size() < need) out.dist.resize(need, 0.0f);
        int32_t* rec = out.tree.data() + static_cast<int64_t>(row) * 4;
        rec[0] = nodeOf(d);
        rec[1] = nodeOf(e);
        rec[2] = d;
        rec[3] = (sizes[d] > 1 ? 1 : 0) | (sizes[e] > 1 ? 2 : 0);
        out.dist[row] = static_cast<float>(best / S);
        for (int32_t s = 0; s < N; ++s)
            if (assign[s] == e) assign[s] = d;
        sizes[d] += sizes[e];
        lastRow[d] = row;
        changed[d] = ++changes;
        {
            float* rd = sumRow(d, 0, threads + 1, true);
            const float* re = sumRow(e, 1, threads + 1, false);
            for (int32_t p = 0; p < S; ++p) rd[p] += re[p];
            if (!means.empty()) {
                double* md = meanOf(d);
                for (int32_t p = 0; p < S; ++p)
                    md[p] = static_cast<double>(rd[p]) / static_cast<double>(sizes[d]);
            }
            if (cached) cache.Flush(S);
        }
        if (cached && n > 1) {
            const int32_t size = int64_t(n) * S >= m_nHcaParallelWork ? threads : 1;
            // From the means, in short items: the threads that run take over
            // from one the system holds back. From the sums, an item a slot.
            const int32_t items = size > 1 && !means.empty() ? std::min(4 * size, n) : size;
            CVQTeam::RunItems(items, size, [&](int32_t k, int32_t team) {
                const CVQTeam::Stretch part = CVQTeam::StretchOf(n, k, team);
                if (part.from >= part.to) return;
                const float* sumD = copyRows(k, d, 1);
                for (int32_t j = part.from; j < part.to; ++j) {
                    const int32_t g = active[j];
                    if (g != d) setPair(d, g, distance(d, sumD, g, k));
                }
            });
        }
        checkM();
    }
    // The last merge takes row 0: the tree holds exactly N - 1 rows.
    if (N > 1 && !run.Stopped()) {
        out.tree.resize(static_cast<size_t>(N - 1) * 4);
        out.dist.resize(static_cast<size_t>(N - 1));
    }
    if (cached && cache.StoreFailed()) return cache.ReportStoreFailure(run.ctx);
    return 0;
}
