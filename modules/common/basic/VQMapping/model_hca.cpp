// Ward clustering by the nearest-neighbour chain, with the dendrogram rows.

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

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
    if (cached && run.parallel)
        ScanRows(rows, true, prepare);
    else
        rows.Scan(prepare);
    N = taken;
    out.index.resize(N);
    if (cached) cache.Flush(S);
    if (cached && run.progress) run.progress->Start("Cluster Updating Step", 0, run.ctx);

    std::vector<int32_t> sizes(N, 1), assign(N), active(N), lastRow(N, -1), chain;
    for (int32_t i = 0; i < N; ++i) assign[i] = active[i] = i;
    std::vector<double> pairValue;
    std::vector<uint8_t> pairKnown;
    if (cached && N > 1) {
        const int64_t pairs = static_cast<int64_t>(N) * (N + 1) / 2;
        try {
            pairValue.assign(static_cast<size_t>(pairs), 0.0);
            pairKnown.assign(static_cast<size_t>(pairs), 0);
        } catch (const std::bad_alloc&) {
            return E_FAIL;
        }
    }
    const int32_t threads = cached && run.parallel ? std::min(CVQTeam::Size(), 63) : 1;
    auto sumRow = [&](int32_t c, int32_t slot, int32_t slots, bool dirty) -> float* {
        if (!cached) return x.data() + static_cast<int64_t>(c) * S;
        return cache.GetRowLocked(c, S, slot, slots, dirty ? 1 : 0);
    };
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
    while (n > 1 && !run.Stopped()) {
        if (run.progress) {
            run.progress->m_nCount = N - n;
            run.progress->Step(N, run.ctx);
        }
        if (chain.empty()) chain.push_back(active[0]);
        const int32_t d = chain.back();
        int32_t e = -1;
        double best = std::numeric_limits<double>::infinity();
        int32_t bestPos = -1;
        if (!cached) {
            const float* rd = x.data() + static_cast<int64_t>(d) * S;
            for (int32_t j = 0; j < n; ++j) {
                const int32_t g = active[j];
                if (g == d) continue;
                const double dist =
                    WardDistance(rd, sizes[d], x.data() + int64_t(g) * S, sizes[g], S);
                if (e < 0 || dist < best) {
                    best = dist;
                    e = g;
                }
            }
        } else {
            const float* rd = sumRow(d, 0, threads + 1, false);
            // A team costs more than a scan of known pairs: it forms only for
            // enough distances to compute.
            int64_t unknown = 0;
            if (threads > 1)
                for (int32_t j = 0; j < n; ++j)
                    unknown += active[j] != d && !pairKnown[PairIndex(d, active[j], N)];
            const int32_t size = unknown * S >= m_nHcaParallelWork ? threads : 1;
            std::mutex bestLock;
            CVQTeam::Run(size, [&](int32_t k, int32_t team) {
                double localBest = std::numeric_limits<double>::infinity();
                int32_t localPos = -1;
                // One stretch of the list each: neighbouring pair records are
                // written by one thread.
                const int32_t from = static_cast<int32_t>(int64_t(n) * k / team);
                const int32_t to = static_cast<int32_t>(int64_t(n) * (k + 1) / team);
                for (int32_t j = from; j < to; ++j) {
                    const int32_t g = active[j];
                    if (g == d) continue;
                    const int64_t pi = PairIndex(d, g, N);
                    double dist;
                    if (pairKnown[pi]) {
                        dist = pairValue[pi];
                    } else {
                        const float* rg = sumRow(g, k + 1, threads + 1, false);
                        dist = WardDistance(rd, sizes[d], rg, sizes[g], S);
                        pairValue[pi] = dist;
                        pairKnown[pi] = 1;
                    }
                    if (localPos < 0 || dist < localBest) {
                        localBest = dist;
                        localPos = j;
                    }
                }
                std::lock_guard held(bestLock);
                // The lowest list position wins among equal distances, as in the serial chain.
                if (localPos >= 0 && (bestPos < 0 || localBest < best ||
                                      (localBest == best && localPos < bestPos))) {
                    best = localBest;
                    bestPos = localPos;
                }
            });
            e = bestPos >= 0 ? active[bestPos] : -1;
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
        {
            float* rd = sumRow(d, 0, threads + 1, true);
            const float* re = sumRow(e, 1, threads + 1, false);
            for (int32_t p = 0; p < S; ++p) rd[p] += re[p];
            if (cached) cache.Flush(S);
        }
        if (cached)
            for (int32_t g = 0; g < N; ++g) pairKnown[PairIndex(d, g, N)] = 0;
        checkM();
    }
    // The last merge takes row 0: the tree holds exactly N - 1 rows.
    if (N > 1 && !run.Stopped()) {
        out.tree.resize(static_cast<size_t>(N - 1) * 4);
        out.dist.resize(static_cast<size_t>(N - 1));
    }
    return 0;
}
