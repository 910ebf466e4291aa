// PCA by NIPALS run inside a block Krylov subspace of the rows' Gram matrix
// G = X'X: a few passes over the rows give G's action on the subspace, the
// iterations of every component then run on a small matrix, and one last
// pass deflates the rows.
//
// NIPALS's loading of component k after n iterations is G_k^n e (e the
// all-ones start, G_k the Gram matrix of the rows deflated by the earlier
// loadings) normalised: a vector of the Krylov space of G from e. When the
// rows have a few strong components over a weak rest, that space is caught
// to rounding by span(W, GW, G^2 W) for a block W holding e and a few random
// columns, and so are the iterates; the residual of the subspace says
// whether it is, and where it is not the iterations run over the rows.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "modules/common/basic/VQMapping/model_pca.h"
#include "modules/common/basic/VQMapping/model_team.h"

namespace {

constexpr int32_t kLanes = 8;
// Random columns beside e and the components asked for.
constexpr int32_t kExtraColumns = 4;
// Columns of one block at most: 64 components.
constexpr int32_t kMaxChunks = 9;
// Blocks of the subspace: W, GW, G^2 W first, up to three more while the
// subspace does not hold the iterates (each another pass over the rows).
constexpr int32_t kFirstBlocks = 3;
constexpr int32_t kMostBlocks = 6;
// The largest residual of the subspace, relative to the last component's
// eigenvalue, under which its iterates are NIPALS's to rounding.
constexpr double kResidualTolerance = 1e-4;

// For four rows x (w points): y_r = x_r V (b = 8 chunks columns of V, w x b
// row by row), then z += x_0' y_0 + ... + x_3' y_3, the rows one after the
// other into each z entry. Every sum lane by lane in a fixed order: the same
// bits on every thread and clone. next: the rows after these, fetched meanwhile.
KESTROLA_PCA_CLONES void GramRows4(const float* const* x, const float* const* next, const float* v,
                                   int32_t w, int32_t chunks, float* z) {
    const int32_t b = chunks * kLanes;
    const Floats8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
    const float *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    for (int32_t c = 0; c < chunks; ++c) {
        Floats8 e0 = zero, e1 = zero, e2 = zero, e3 = zero;
        Floats8 o0 = zero, o1 = zero, o2 = zero, o3 = zero;
        const float* vc = v + c * kLanes;
        int32_t j = 0;
        for (; j + 2 <= w; j += 2) {
            if (c == 0 && j % 16 == 0)
                for (int r = 0; r < 4; ++r) __builtin_prefetch(next[r] + j);
            Floats8 v0, v1;
            std::memcpy(&v0, vc + static_cast<int64_t>(j) * b, 32);
            std::memcpy(&v1, vc + static_cast<int64_t>(j + 1) * b, 32);
            e0 += x0[j] * v0;
            e1 += x1[j] * v0;
            e2 += x2[j] * v0;
            e3 += x3[j] * v0;
            o0 += x0[j + 1] * v1;
            o1 += x1[j + 1] * v1;
            o2 += x2[j + 1] * v1;
            o3 += x3[j + 1] * v1;
        }
        if (j < w) {
            Floats8 v0;
            std::memcpy(&v0, vc + static_cast<int64_t>(j) * b, 32);
            e0 += x0[j] * v0;
            e1 += x1[j] * v0;
            e2 += x2[j] * v0;
            e3 += x3[j] * v0;
        }
        const Floats8 y0 = e0 + o0, y1 = e1 + o1, y2 = e2 + o2, y3 = e3 + o3;
        float* zc = z + c * kLanes;
        for (j = 0; j < w; ++j) {
            Floats8 s;
            float* zj = zc + static_cast<int64_t>(j) * b;
            std::memcpy(&s, zj, 32);
            s += x0[j] * y0;
            s += x1[j] * y1;
            s += x2[j] * y2;
            s += x3[j] * y3;
            std::memcpy(zj, &s, 32);
        }
    }
}

// GramRows4 for one row, with the same sums.
KESTROLA_PCA_CLONES void GramRows1(const float* x, const float* v, int32_t w, int32_t chunks,
                                   float* z) {
    const int32_t b = chunks * kLanes;
    const Floats8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t c = 0; c < chunks; ++c) {
        Floats8 e = zero, o = zero;
        const float* vc = v + c * kLanes;
        int32_t j = 0;
        for (; j + 2 <= w; j += 2) {
            Floats8 v0, v1;
            std::memcpy(&v0, vc + static_cast<int64_t>(j) * b, 32);
            std::memcpy(&v1, vc + static_cast<int64_t>(j + 1) * b, 32);
            e += x[j] * v0;
            o += x[j + 1] * v1;
        }
        if (j < w) {
            Floats8 v0;
            std::memcpy(&v0, vc + static_cast<int64_t>(j) * b, 32);
            e += x[j] * v0;
        }
        const Floats8 y = e + o;
        float* zc = z + c * kLanes;
        for (j = 0; j < w; ++j) {
            Floats8 s;
            float* zj = zc + static_cast<int64_t>(j) * b;
            std::memcpy(&s, zj, 32);
            s += x[j] * y;
            std::memcpy(zj, &s, 32);
        }
    }
}

// The rows and the team of one PCA run.
struct PcaRows {
    CVQRowCache& cache;
    int32_t rows, w;
    const CVQModelRun& run;
    bool stopTest;
    int32_t threads, team;
    bool Stopped() const { return stopTest && run.Stopped(); }
};

// z = G v for the w x b floats v (row by row): each stretch of rows sums
// into its own block, the blocks are added in stretch order (in double), so
// any number of threads gives the same z. False when stopped.
bool GramPass(const PcaRows& in, const std::vector<float>& v, int32_t chunks,
              std::vector<float>& partial, std::vector<double>& z) {
    const int32_t w = in.w, b = chunks * kLanes;
    const int64_t block = static_cast<int64_t>(w) * b;
    partial.resize(static_cast<size_t>(block * in.team));
    const int32_t resident = in.cache.ResidentRows();
    std::atomic<bool> stopped{false};
    CVQTeam::RunItems(in.team, in.threads, [&](int32_t th, int32_t size) {
        const CVQTeam::Stretch part = CVQTeam::StretchOf(in.rows, th, size);
        float* out = partial.data() + th * block;
        std::fill(out, out + block, 0.0f);
        auto row = [&](int32_t i) {
            return in.run.parallel ? in.cache.GetRowLocked(i, w, th, in.team, 0)
                                   : in.cache.GetRow(i, w, 0, 0, 1);
        };
        const int32_t grouped = std::min(part.to, resident);
        int32_t i = part.from;
        const float* group[4];
        const float* next[4];
        if (i + 4 <= grouped)
            for (int32_t r = 0; r < 4; ++r) next[r] = row(i + r);
        for (; i + 4 <= grouped; i += 4) {
            if (in.Stopped()) {
                stopped = true;
                return;
            }
            std::copy(next, next + 4, group);
            if (i + 8 <= grouped)
                for (int32_t r = 0; r < 4; ++r) next[r] = row(i + 4 + r);
            if (group[0] && group[1] && group[2] && group[3]) {
                GramRows4(group, next, v.data(), w, chunks, out);
                continue;
            }
            for (const float* x : group)  // a row that memory could not hold
                if (x) GramRows1(x, v.data(), w, chunks, out);
        }
        for (; i < part.to; ++i) {
            if (in.Stopped()) {
                stopped = true;
                return;
            }
            const float* x = row(i);
            if (x) GramRows1(x, v.data(), w, chunks, out);
        }
    });
    if (stopped) return false;
    // The blocks added in stretch order, point by point: the points shared
    // out among the threads.
    z.assign(static_cast<size_t>(block), 0.0);
    const int32_t pieces = std::min(w, 16);
    CVQTeam::RunItems(pieces, in.threads, [&](int32_t k, int32_t size) {
        const CVQTeam::Stretch points = CVQTeam::StretchOf(w, k, size);
        double* to = z.data() + static_cast<int64_t>(points.from) * b;
        const int64_t span = static_cast<int64_t>(points.to - points.from) * b;
        for (int32_t th = 0; th < in.team; ++th) {
            const float* from = partial.data() + th * block + static_cast<int64_t>(points.from) * b;
            for (int64_t e = 0; e < span; ++e) to[e] += from[e];
        }
    });
    return true;
}

// Column-major w-point columns in double.
struct Columns {
    int32_t w = 0;
    std::vector<double> data;
    int32_t Count() const { return w ? static_cast<int32_t>(data.size() / w) : 0; }
    double* Col(int32_t k) { return data.data() + static_cast<int64_t>(k) * w; }
    const double* Col(int32_t k) const { return data.data() + static_cast<int64_t>(k) * w; }
    void Add(const double* c) { data.insert(data.end(), c, c + w); }
};

// Four partial sums side by side (point i in sum i % 4), then added in
// order: a fixed order, without each addition waiting on the one before.
double Dot(const double* a, const double* b, int32_t n) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int32_t k = 0; k < 4; ++k) s[k] += a[i + k] * b[i + k];
    for (int32_t k = 0; i < n; ++i, ++k) s[k] += a[i] * b[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// Column c made orthogonal to every column of q (twice, for rounding) and
// of unit length; false when nothing of it is left (it lies in their span).
bool Orthonormalise(const Columns& q, double* c, int32_t w) {
    const double before = std::sqrt(Dot(c, c, w));
    if (before == 0.0) return false;
    for (int round = 0; round < 2; ++round)
        for (int32_t k = 0; k < q.Count(); ++k) {
            const double f = Dot(q.Col(k), c, w);
            const double* qk = q.Col(k);
            for (int32_t i = 0; i < w; ++i) c[i] -= f * qk[i];
        }
    const double after = std::sqrt(Dot(c, c, w));
    if (after <= 1e-10 * before) return false;
    for (int32_t i = 0; i < w; ++i) c[i] /= after;
    return true;
}

// The small symmetric problem: the subspace's orthonormal basis S, G S and
// B = S' G S, from the basis columns as the passes took them (rounded to
// float, so not quite orthonormal) and their images.
struct Subspace {
    Columns s, gs;
    std::vector<double> b;  // m x m, column-major
    int32_t m = 0;
};

// S = C L^-T with C'C = L L' (Cholesky), G S = (G C) L^-T. False when C'C
// is not positive definite.
bool MakeSubspace(const Columns& c, const Columns& gc, Subspace& out) {
    const int32_t m = c.Count(), w = c.w;
    std::vector<double> l(static_cast<size_t>(m) * m, 0.0);  // row-major lower
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            double v = Dot(c.Col(i), c.Col(j), w);
            for (int32_t k = 0; k < j; ++k) v -= l[i * m + k] * l[j * m + k];
            if (i == j) {
                if (v <= 0.0) return false;
                l[i * m + i] = std::sqrt(v);
            } else {
                l[i * m + j] = v / l[j * m + j];
            }
        }
    // Column i of S: (c_i - sum over k < i of L[i][k] s_k) / L[i][i], and the same for G S.
    out.m = m;
    out.s.w = out.gs.w = w;
    out.s.data.assign(c.data.begin(), c.data.end());
    out.gs.data.assign(gc.data.begin(), gc.data.end());
    for (int32_t i = 0; i < m; ++i) {
        double* si = out.s.Col(i);
        double* gi = out.gs.Col(i);
        for (int32_t k = 0; k < i; ++k) {
            const double f = l[i * m + k];
            const double* sk = out.s.Col(k);
            const double* gk = out.gs.Col(k);
            for (int32_t p = 0; p < w; ++p) {
                si[p] -= f * sk[p];
                gi[p] -= f * gk[p];
            }
        }
        for (int32_t p = 0; p < w; ++p) {
            si[p] /= l[i * m + i];
            gi[p] /= l[i * m + i];
        }
    }
    std::vector<double> sg(static_cast<size_t>(m) * m);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < m; ++j) sg[i * m + j] = Dot(out.s.Col(i), out.gs.Col(j), w);
    out.b.assign(static_cast<size_t>(m) * m, 0.0);
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < m; ++j) out.b[i * m + j] = 0.5 * (sg[i * m + j] + sg[j * m + i]);
    return true;
}

// The Frobenius norm of G S - S B: what the subspace misses of G's action on it.
double Residual(const Subspace& sub) {
    const int32_t m = sub.m, w = sub.s.w;
    double sum = 0.0;
    std::vector<double> r(static_cast<size_t>(w));
    for (int32_t j = 0; j < m; ++j) {
        std::copy(sub.gs.Col(j), sub.gs.Col(j) + w, r.begin());
        for (int32_t k = 0; k < m; ++k) {
            const double f = sub.b[k * m + j];
            const double* sk = sub.s.Col(k);
            for (int32_t p = 0; p < w; ++p) r[p] -= f * sk[p];
        }
        sum += Dot(r.data(), r.data(), w);
    }
    return std::sqrt(sum);
}

std::vector<double> Times(const std::vector<double>& b, const std::vector<double>& a, int32_t m) {
    std::vector<double> out(static_cast<size_t>(m), 0.0);
    for (int32_t j = 0; j < m; ++j)
        for (int32_t i = 0; i < m; ++i) out[i] += b[j * m + i] * a[j];
    return out;
}

// B := (I - a a') B (I - a a') for a unit a: the Gram matrix of the rows
// deflated by the loading a (their scores being X a).
void Deflate(std::vector<double>& b, const std::vector<double>& a, int32_t m) {
    const std::vector<double> ba = Times(b, a, m);
    const double aba = Dot(a.data(), ba.data(), m);
    for (int32_t j = 0; j < m; ++j)
        for (int32_t i = 0; i < m; ++i)
            b[j * m + i] += -ba[i] * a[j] - a[i] * ba[j] + aba * a[i] * a[j];
}

// The progress NIPALS reports: a step at each component's start and three
// an iteration, the total re-estimated after each component so that the
// shown share never goes back. The passes over the rows took the first
// early steps of these (taken: how many).
void ReportIterations(const CVQModelRun& run, const std::vector<int32_t>& used, int32_t taken) {
    if (!run.progress) return;
    CVQModelProgress& progress = *run.progress;
    const int32_t count = static_cast<int32_t>(used.size());
    int64_t iterationsSoFar = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t steps = 1 + 3 * int64_t{used[k]};
        const int64_t owed = std::max<int64_t>(steps - taken, 0);
        taken = static_cast<int32_t>(std::max<int64_t>(taken - steps, 0));
        for (int64_t step = 0; step < owed; ++step) progress.Step(progress.m_nTotal, run.ctx);
        iterationsSoFar += used[k];
        PcaReestimateTotal(progress, count, k, iterationsSoFar);
    }
}

// NIPALS in the subspace's coordinates: the scores are never formed, their
// sum of squares being a' B a and X' of them B a. used: the iterations of
// each component, a: their loadings' coordinates; returns the last
// component's sum of squared scores (its eigenvalue). False when stopped.
bool IterateInSubspace(const Subspace& sub, int32_t count, int32_t limit, const PcaRows& in,
                       std::vector<int32_t>& used, std::vector<std::vector<double>>& found,
                       double* last) {
    const int32_t m = sub.m, w = sub.s.w;
    std::vector<double> ones(static_cast<size_t>(w), 1.0), start(static_cast<size_t>(m));
    for (int32_t k = 0; k < m; ++k) start[k] = Dot(sub.s.Col(k), ones.data(), w);
    std::vector<double> bk = sub.b;
    used.clear();
    found.clear();
    for (int32_t k = 0; k < count; ++k) {
        if (in.Stopped()) return false;
        // The first scores are the rows' means, X e / w: their sum of
        // squares and X' of them.
        std::vector<double> a = Times(bk, start, m);
        for (auto& value : a) value /= w;
        double st = Dot(start.data(), a.data(), m) / w;
        double prev = 0.0, s = 0.0;
        int32_t n = 0;
        for (; n < limit; ++n) {
            const double inv = st != 0.0 ? 1.0 / st : 0.0;
            for (auto& value : a) value *= inv;
            const double sp = Dot(a.data(), a.data(), m);
            if (sp != 0.0)
                for (auto& value : a) value /= std::sqrt(sp);
            const std::vector<double> ba = Times(bk, a, m);
            s = Dot(a.data(), ba.data(), m);
            const bool converged =
                (prev != 0.0 && std::fabs((s - prev) / prev) < 0.00001) || s == 0.0;
            if (converged || n + 1 == limit) {
                ++n;
                break;
            }
            prev = st = s;
            a = ba;
        }
        used.push_back(n);
        found.push_back(a);
        *last = s;
        Deflate(bk, a, m);
    }
    return true;
}

}  // namespace

std::vector<int32_t> CVQModelEngine::Pca(CVQRowCache& cache, int32_t rows, int32_t w, int32_t count,
                                         int32_t limit, float* loadings, const CVQModelRun& run,
                                         bool stopTest) {
    // Held above kMaxChunks at most: a count that needs more goes the plain way.
    const auto chunks = static_cast<int32_t>(std::min<int64_t>(
        (int64_t{count} + 1 + kExtraColumns + kLanes - 1) / kLanes, kMaxChunks + 1));
    const int32_t b = chunks * kLanes;
    // Small or narrow rows, and no iterations, go the plain way: the
    // subspace would be most of the space.
    const int32_t mostBlocks = std::min({kMostBlocks, w / (2 * b), rows / (2 * b)});
    if (rows <= 0 || w <= 0 || count <= 0 || limit <= 0 || chunks > kMaxChunks ||
        mostBlocks < kFirstBlocks)
        return PcaNipals(cache, rows, w, count, limit, loadings, run, stopTest);
    const PcaRows in{cache,
                     rows,
                     w,
                     run,
                     stopTest,
                     run.parallel ? std::min(CVQTeam::Size(), 64) : 1,
                     std::clamp((rows + kPcaStretchRows - 1) / kPcaStretchRows, 1, 64)};
    // The first block: e and random columns (a fixed seed: the same run
    // every time), orthonormal; q the orthonormal basis so far, c its
    // columns as the passes took them (rounded to float), gc their images.
    Columns q{w, {}}, c{w, {}}, gc{w, {}};
    std::vector<std::vector<double>> block;
    std::mt19937 rng(1);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int32_t k = 0; k < b; ++k) {
        std::vector<double> col(static_cast<size_t>(w));
        for (auto& v : col) v = k == 0 ? 1.0 : gauss(rng);
        if (Orthonormalise(q, col.data(), w)) {
            q.Add(col.data());
            block.push_back(std::move(col));
        }
    }
    std::vector<float> v, partial;
    std::vector<double> z;
    std::vector<int32_t> used;
    std::vector<std::vector<double>> found;
    Subspace sub;
    int32_t stepsTaken = 0;
    for (int32_t blocks = 1; !block.empty() && blocks <= mostBlocks; ++blocks) {
        v.assign(static_cast<size_t>(w) * b, 0.0f);
        const int32_t live = static_cast<int32_t>(block.size());
        for (int32_t k = 0; k < live; ++k) {
            std::vector<double>& col = block[static_cast<size_t>(k)];
            for (int32_t i = 0; i < w; ++i) {
                v[static_cast<size_t>(i) * b + k] = static_cast<float>(col[i]);
                col[i] = v[static_cast<size_t>(i) * b + k];
            }
            c.Add(col.data());
        }
        if (!GramPass(in, v, chunks, partial, z)) return {};
        // A pass takes about the time of an iteration over the rows: one
        // step, taken from the iterations' share.
        if (run.progress) {
            run.progress->Step(run.progress->m_nTotal, run.ctx);
            ++stepsTaken;
        }
        std::vector<std::vector<double>> images;
        for (int32_t k = 0; k < live; ++k) {
            std::vector<double> image(static_cast<size_t>(w));
            for (int32_t i = 0; i < w; ++i) image[i] = z[static_cast<size_t>(i) * b + k];
            gc.Add(image.data());
            images.push_back(std::move(image));
        }
        block.clear();
        if (blocks >= kFirstBlocks) {
            double last = 0.0;
            if (!MakeSubspace(c, gc, sub)) break;
            if (!IterateInSubspace(sub, count, limit, in, used, found, &last)) return {};
            // The subspace vouches for the iterates only when what it misses
            // of G is small beside the weakest component found.
            if (Residual(sub) <= kResidualTolerance * last) {
                ReportIterations(run, used, stepsTaken);
                for (int32_t k = 0; k < count; ++k) {
                    float* p = loadings + static_cast<int64_t>(k) * w;
                    for (int32_t i = 0; i < w; ++i) {
                        double value = 0.0;
                        for (int32_t j = 0; j < sub.m; ++j) value += sub.s.Col(j)[i] * found[k][j];
                        p[i] = static_cast<float>(value);
                    }
                }
                PcaDeflateRows(cache, rows, w, loadings, count, run, stopTest);
                return used;
            }
        }
        for (auto& image : images)
            if (Orthonormalise(q, image.data(), w)) {
                q.Add(image.data());
                block.push_back(std::move(image));
            }
    }
    return PcaNipals(cache, rows, w, count, limit, loadings, run, stopTest);
}
