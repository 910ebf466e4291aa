// The model phases on synthetic mixtures, against independent references:
// Eigen's SVD for PCA and a plain Ward clustering written here for HCA.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "modules/common/basic/VQMapping/model_engine.h"
#include "modules/common/basic/VQMapping/model_team.h"
#include "sdk/tests/recording_root.h"

namespace {

double Gauss(double x, double p, double w) {
    const double u = (x - p) / w;
    return std::exp(-4 * std::log(2.0) * u * u);
}

// Three pure spectra and a mixture of them (rows) with known concentrations;
// every fifth spectrum of each third is pure.
struct Mixture {
    int S = 80, R = 0;
    std::vector<float> pure, data;
    std::vector<int> label;  // dominant component
    explicit Mixture(int rows, unsigned seed = 3, double noise = 0.002) : R(rows) {
        pure.assign(3 * S, 0.0f);
        for (int i = 0; i < S; ++i) {
            pure[i] = static_cast<float>(Gauss(i, 15, 6));
            pure[S + i] = static_cast<float>(Gauss(i, 40, 8));
            pure[2 * S + i] = static_cast<float>(Gauss(i, 62, 5) + 0.3 * Gauss(i, 20, 4));
        }
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> small(0.0, 0.15);
        std::normal_distribution<double> n(0.0, noise);
        data.assign(static_cast<size_t>(R) * S, 0.0f);
        for (int r = 0; r < R; ++r) {
            const int k = r % 3;
            label.push_back(k);
            double c[3] = {small(rng), small(rng), small(rng)};
            c[k] = 1.0 + small(rng);
            for (int i = 0; i < S; ++i) {
                double v = 0;
                for (int j = 0; j < 3; ++j) v += c[j] * pure[j * S + i];
                data[r * S + i] = static_cast<float>(v + n(rng));
            }
        }
    }
};

double Cosine(const float* a, const float* b, int n) {
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < n; ++i) ab += a[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
    return ab / std::sqrt(aa * bb + 1e-300);
}

CVQModelRun MakeRun(int S, int m, bool parallel, int iterations = 50) {
    CVQModelRun run;
    run.S = S;
    run.m = m;
    run.parallel = parallel;
    run.iterations = iterations;
    return run;
}

TEST(ModelPhases, PcaLoadingsSpanTheSvdOfTheUncentredMatrix) {
    Mixture mix(300);
    for (bool parallel : {false, true}) {
        CVQRowCache cache;
        for (int r = 0; r < mix.R; ++r)
            std::copy(mix.data.begin() + r * mix.S, mix.data.begin() + (r + 1) * mix.S,
                      cache.GetRow(r, mix.S, 1, 0, 1));
        CVQModelEngine engine;
        std::vector<float> loadings(3 * mix.S);
        const auto used = engine.Pca(cache, mix.R, mix.S, 3, 200, loadings.data(),
                                     MakeRun(mix.S, 3, parallel), false);
        ASSERT_EQ(used.size(), 3u);
        Eigen::MatrixXd x(mix.R, mix.S);
        for (int r = 0; r < mix.R; ++r)
            for (int i = 0; i < mix.S; ++i) x(r, i) = mix.data[r * mix.S + i];
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(x, Eigen::ComputeThinV);
        for (int k = 0; k < 3; ++k) {
            std::vector<float> v(mix.S);
            for (int i = 0; i < mix.S; ++i) v[i] = static_cast<float>(svd.matrixV()(i, k));
            EXPECT_GT(std::fabs(Cosine(loadings.data() + k * mix.S, v.data(), mix.S)), 0.999)
                << "component " << k << (parallel ? " parallel" : " serial");
        }
    }
}

// The sums go by stretches of rows that the row count fixes: the very same
// loadings and iterations on one thread and on any team, past the cache's
// resident rows too.
TEST(ModelPhases, PcaGivesTheSerialLoadingsOnAnyNumberOfThreads) {
    Mixture mix(1300, 5, 0.02);
    auto run = [&](bool parallel, int threads, std::vector<int32_t>* used) {
        CVQTeam::SetSize(threads);
        CVQRowCache cache;
        for (int r = 0; r < mix.R; ++r)
            std::copy(mix.data.begin() + r * mix.S, mix.data.begin() + (r + 1) * mix.S,
                      cache.GetRow(r, mix.S, 1, 0, 1));
        cache.Flush(mix.S);
        CVQModelEngine engine;
        std::vector<float> loadings(3 * mix.S);
        *used = engine.Pca(cache, mix.R, mix.S, 3, 20, loadings.data(),
                           MakeRun(mix.S, 3, parallel), false);
        CVQTeam::SetSize(0);
        return loadings;
    };
    std::vector<int32_t> serialUsed;
    const std::vector<float> serial = run(false, 1, &serialUsed);
    for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        std::vector<int32_t> used;
        EXPECT_EQ(run(true, threads, &used), serial);
        EXPECT_EQ(used, serialUsed);
    }
}

// FNV-1a over the bytes of the floats and counts given.
uint64_t Fingerprint(const std::vector<float>& floats, const std::vector<int32_t>& counts) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const void* data, size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    add(floats.data(), floats.size() * sizeof(float));
    add(counts.data(), counts.size() * sizeof(int32_t));
    return h;
}

// The loadings, the iterations and the rows left deflated in the cache are
// those the engine has always given, to the bit: two components converge,
// the second runs to the limit of 12. The fingerprints were taken from the
// iteration that read every row twice, before its two passes were joined.
TEST(ModelPhases, PcaLoadingsIterationsAndDeflatedRowsStayBitForBit) {
    Mixture mix(1300, 5, 0.02);
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        CVQTeam::SetSize(parallel ? 3 : 1);
        CVQRowCache cache;
        for (int r = 0; r < mix.R; ++r)
            std::copy(mix.data.begin() + r * mix.S, mix.data.begin() + (r + 1) * mix.S,
                      cache.GetRow(r, mix.S, 1, 0, 1));
        cache.Flush(mix.S);
        CVQModelEngine engine;
        std::vector<float> loadings(3 * mix.S);
        const std::vector<int32_t> used = engine.Pca(cache, mix.R, mix.S, 3, 12, loadings.data(),
                                                     MakeRun(mix.S, 3, parallel), false);
        std::vector<float> rows(static_cast<size_t>(mix.R) * mix.S);
        for (int r = 0; r < mix.R; ++r) {
            const float* row = cache.GetRow(r, mix.S, 0, 0, 1);
            std::copy(row, row + mix.S, rows.begin() + static_cast<int64_t>(r) * mix.S);
        }
        CVQTeam::SetSize(0);
        EXPECT_EQ(used, (std::vector<int32_t>{10, 12, 2}));
        EXPECT_EQ(Fingerprint(loadings, used), 0xee4a3f9673b73406ull);
        EXPECT_EQ(Fingerprint(rows, {}), 0xbf86917effc1667eull);
    }
}

// Rows whose width is no multiple of the sixteen lanes (the spectra cut to
// 77 points), so the ends of the rows go the one-by-one way: the same bits
// as the engine has always given there too, on one thread and on three.
TEST(ModelPhases, PcaOfRowsOfOddWidthStaysBitForBit) {
    Mixture mix(1300, 5, 0.02);
    constexpr int kWidth = 77;
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        CVQTeam::SetSize(parallel ? 3 : 1);
        CVQRowCache cache;
        for (int r = 0; r < mix.R; ++r)
            std::copy(mix.data.begin() + r * mix.S, mix.data.begin() + r * mix.S + kWidth,
                      cache.GetRow(r, kWidth, 1, 0, 1));
        cache.Flush(kWidth);
        CVQModelEngine engine;
        std::vector<float> loadings(3 * kWidth);
        const std::vector<int32_t> used = engine.Pca(cache, mix.R, kWidth, 3, 12, loadings.data(),
                                                     MakeRun(kWidth, 3, parallel), false);
        std::vector<float> rows(static_cast<size_t>(mix.R) * kWidth);
        for (int r = 0; r < mix.R; ++r) {
            const float* row = cache.GetRow(r, kWidth, 0, 0, 1);
            std::copy(row, row + kWidth, rows.begin() + static_cast<int64_t>(r) * kWidth);
        }
        CVQTeam::SetSize(0);
        EXPECT_EQ(used, (std::vector<int32_t>{10, 12, 2}));
        EXPECT_EQ(Fingerprint(loadings, used), 0x9f1d0530272b3cb5ull);
        EXPECT_EQ(Fingerprint(rows, {}), 0x4ab07c11e828062dull);
    }
}

// What a PCA run gives: the loadings, the iterations and the rows left
// deflated in the cache (past its 1,024 resident rows too).
struct PcaResult {
    std::vector<float> loadings, rows;
    std::vector<int32_t> used;
};

PcaResult RunPca(const std::vector<float>& data, int rows, int stride, int width, int threads,
                 bool nipals) {
    CVQTeam::SetSize(threads);
    CVQRowCache cache;
    for (int r = 0; r < rows; ++r)
        std::copy(data.begin() + int64_t(r) * stride, data.begin() + int64_t(r) * stride + width,
                  cache.GetRow(r, width, 1, 0, 1));
    cache.Flush(width);
    CVQModelEngine engine;
    PcaResult out;
    out.loadings.assign(3 * width, 0.0f);
    const CVQModelRun run = MakeRun(width, 3, threads > 1);
    out.used = nipals ? engine.PcaNipals(cache, rows, width, 3, 12, out.loadings.data(), run, false)
                      : engine.Pca(cache, rows, width, 3, 12, out.loadings.data(), run, false);
    for (int r = 0; r < rows; ++r) {
        const float* row = cache.GetRow(r, width, 0, 0, 1);
        out.rows.insert(out.rows.end(), row, row + width);
    }
    CVQTeam::SetSize(0);
    return out;
}

float LargestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// Rows of a few strong components over weak noise: Pca's iterations in the
// subspace give NIPALS's iterations, its loadings to 1e-5 and so its scores
// (the rows left deflated, spectra of about 1) to 1e-5, on one thread and the
// same bits on any team; the rows of even and odd width.
TEST(ModelPhases, PcaInTheSubspaceGivesNipalsLoadingsIterationsAndScores) {
    Mixture mix(1300, 5, 0.002);
    for (const int width : {80, 77}) {
        SCOPED_TRACE(width);
        const PcaResult nipals = RunPca(mix.data, mix.R, mix.S, width, 1, true);
        const PcaResult fast = RunPca(mix.data, mix.R, mix.S, width, 1, false);
        EXPECT_EQ(fast.used, nipals.used);
        EXPECT_LT(LargestDifference(fast.loadings, nipals.loadings), 1e-5f);
        EXPECT_LT(LargestDifference(fast.rows, nipals.rows), 1e-5f);
        // Not to the bit: the subspace, not NIPALS over the rows, gave them.
        EXPECT_NE(fast.loadings, nipals.loadings);
        for (const int threads : {2, 3, 8}) {
            SCOPED_TRACE(threads);
            const PcaResult team = RunPca(mix.data, mix.R, mix.S, width, threads, false);
            EXPECT_EQ(team.loadings, fast.loadings);
            EXPECT_EQ(team.used, fast.used);
            EXPECT_EQ(team.rows, fast.rows);
        }
    }
}

// The progress of the subspace's run counts NIPALS's steps and ends on
// NIPALS's re-estimated total, its passes taking the first of those steps.
TEST(ModelPhases, PcaInTheSubspaceReportsNipalsProgress) {
    Mixture mix(1300, 5, 0.002);
    auto progressOf = [&](bool nipals) {
        CVQRowCache cache;
        for (int r = 0; r < mix.R; ++r)
            std::copy(mix.data.begin() + r * mix.S, mix.data.begin() + (r + 1) * mix.S,
                      cache.GetRow(r, mix.S, 1, 0, 1));
        cache.Flush(mix.S);
        CVQModelProgress progress;
        progress.m_nTotal = 3 * (3 * 12 + 1);
        CVQModelRun run = MakeRun(mix.S, 3, false);
        run.progress = &progress;
        CVQModelEngine engine;
        std::vector<float> loadings(3 * mix.S);
        if (nipals)
            engine.PcaNipals(cache, mix.R, mix.S, 3, 12, loadings.data(), run, false);
        else
            engine.Pca(cache, mix.R, mix.S, 3, 12, loadings.data(), run, false);
        return std::make_pair(progress.m_nCount, progress.m_nTotal);
    };
    EXPECT_EQ(progressOf(false), progressOf(true));
}

// Rows of noise alone have no few strong components for a subspace to hold:
// Pca runs NIPALS over the rows and gives its very bits.
TEST(ModelPhases, PcaOfRowsWithoutStrongComponentsIsNipalsToTheBit) {
    constexpr int kRows = 300, kWidth = 80;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(1.0, 1.0);
    std::vector<float> data(size_t(kRows) * kWidth);
    for (auto& v : data) v = static_cast<float>(noise(rng));
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const PcaResult nipals = RunPca(data, kRows, kWidth, kWidth, threads, true);
        const PcaResult fast = RunPca(data, kRows, kWidth, kWidth, threads, false);
        EXPECT_EQ(fast.used, nipals.used);
        EXPECT_EQ(fast.loadings, nipals.loadings);
        EXPECT_EQ(fast.rows, nipals.rows);
    }
}

TEST(ModelPhases, PcaWithoutIterationsGivesZeroLoadingsAndZeroScoresEndAtOnce) {
    Mixture mix(20);
    CVQRowCache cache;
    for (int r = 0; r < mix.R; ++r)
        std::copy(mix.data.begin() + r * mix.S, mix.data.begin() + (r + 1) * mix.S,
                  cache.GetRow(r, mix.S, 1, 0, 1));
    CVQModelEngine engine;
    std::vector<float> loadings(mix.S, 1.0f);
    engine.Pca(cache, mix.R, mix.S, 1, 0, loadings.data(), MakeRun(mix.S, 1, false), false);
    for (float v : loadings) EXPECT_EQ(v, 0.0f);
    CVQRowCache zeros;
    for (int r = 0; r < 4; ++r) zeros.GetRow(r, 8, 1, 0, 1);
    std::vector<float> l(8);
    const auto used = engine.Pca(zeros, 4, 8, 1, 20, l.data(), MakeRun(8, 1, false), false);
    EXPECT_EQ(used[0], 1);
}

// Initial loadings then one method; the models are compared with the pure spectra.
std::vector<float> BuildWith(const Mixture& mix, int method, CVQDendrogram* dendrogram = nullptr,
                             bool parallel = false) {
    CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, parallel ? 4 : 1);
    CVQModelEngine engine;
    CVQModelRun run = MakeRun(mix.S, 3, parallel);
    CVQFloatArray loadings;
    CVQGramTable inv;
    std::vector<int32_t> positions;
    int32_t counter = 0;
    EXPECT_EQ(engine.InitialLoadings(rows, run, loadings, &inv, positions, &counter, nullptr), 0);
    EXPECT_EQ(counter, mix.R);
    for (int k = 0; k < run.m; ++k) EXPECT_GE(positions[k], 0);
    CVQFloatArray initial(loadings.GetSize(), loadings.GetData());
    int32_t used = 0;
    CVQDendrogram local;
    switch (method) {
        case 0x200:
            engine.Mcr(rows, run, loadings.GetData(), counter, &used);
            break;
        case 0x400:
            engine.KMeans(rows, run, loadings.GetData(), counter, &used);
            break;
        case 0x500:
            engine.Hca(rows, run, loadings.GetData(), initial, counter,
                       dendrogram ? *dendrogram : local, parallel);
            break;
        default:
            engine.Classify(rows, run, loadings.GetData(), initial, inv, method == 0);
            break;
    }
    return {loadings.GetData(), loadings.GetData() + 3 * mix.S};
}

// Each pure spectrum is matched by one model (|cos| above the limit).
void ExpectRecovered(const Mixture& mix, const std::vector<float>& models, double limit,
                     const char* what) {
    std::set<int> matched;
    for (int j = 0; j < 3; ++j) {
        int best = -1;
        double bestCos = 0;
        for (int k = 0; k < 3; ++k) {
            const double c = Cosine(models.data() + k * mix.S, mix.pure.data() + j * mix.S, mix.S);
            if (c > bestCos) bestCos = c, best = k;
        }
        EXPECT_GT(bestCos, limit) << what << " pure " << j;
        matched.insert(best);
    }
    EXPECT_EQ(matched.size(), 3u) << what;
}

TEST(ModelPhases, MethodsRecoverThePureSpectra) {
    Mixture mix(240);
    ExpectRecovered(mix, BuildWith(mix, 0x200), 0.995, "MCR");
    ExpectRecovered(mix, BuildWith(mix, 0x200, nullptr, true), 0.995, "MCR parallel");
    ExpectRecovered(mix, BuildWith(mix, 0x400), 0.97, "k-means");
    ExpectRecovered(mix, BuildWith(mix, 0x300), 0.97, "one-pass");
    ExpectRecovered(mix, BuildWith(mix, 0x000), 0.97, "classification");
    ExpectRecovered(mix, BuildWith(mix, 0x500), 0.97, "HCA");
}

// Noiseless non-negative mixtures of three spectra standing on an offset, so
// that no exact fit comes out slightly negative.
struct OffsetMixture {
    static constexpr int S = 60, R = 45;
    std::vector<float> pure, data;
    OffsetMixture() : pure(3 * S), data(R * S) {
        for (int i = 0; i < S; ++i) {
            pure[i] = static_cast<float>(0.2 + Gauss(i, 12, 6));
            pure[S + i] = static_cast<float>(0.2 + Gauss(i, 30, 7));
            pure[2 * S + i] = static_cast<float>(0.2 + Gauss(i, 47, 5));
        }
        for (int r = 0; r < R; ++r)
            for (int i = 0; i < S; ++i) {
                const double c[3] = {0.3 + 0.7 * (r % 3 == 0), 0.25 + 0.05 * (r % 5),
                                     0.2 + 0.6 * (r % 3 == 2)};
                double v = 0;
                for (int k = 0; k < 3; ++k) v += c[k] * pure[k * S + i];
                data[r * S + i] = static_cast<float>(v);
            }
    }
};

TEST(ModelPhases, CurveResolutionIterationsEndAsTheirFlagsSay) {
    const OffsetMixture mix;
    const int S = OffsetMixture::S;
    // Starting loadings: each pure spectrum with a share of the next one.
    std::vector<float> start(3 * S);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < S; ++i)
            start[k * S + i] = mix.pure[k * S + i] + 0.3f * mix.pure[(k + 1) % 3 * S + i];
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        CVQMatrixRows rows(mix.data.data(), OffsetMixture::R, S, parallel ? 4 : 1);
        // No iterations: the loadings stay as they came.
        {
            CVQModelEngine engine;
            std::vector<float> l = start;
            int32_t used = -1;
            engine.Mcr(rows, MakeRun(S, 3, parallel, 0), l.data(), OffsetMixture::R, &used);
            EXPECT_EQ(l, start);
            EXPECT_EQ(used, 1);
        }
        // The pure spectra themselves: no score or loading is clipped, so the
        // first iteration clears the changed flag and ends the run; each
        // loading keeps its total intensity.
        {
            CVQModelEngine engine;
            std::vector<float> l = mix.pure;
            int32_t used = -1;
            engine.Mcr(rows, MakeRun(S, 3, parallel, 50), l.data(), OffsetMixture::R, &used);
            EXPECT_EQ(used, 2);
            for (int i = 0; i < 3 * S; ++i) EXPECT_NEAR(l[i], mix.pure[i], 1e-3) << i;
        }
        // A kept model takes part in every fit and comes out bit for bit.
        {
            CVQModelEngine engine;
            std::vector<float> l = start;
            CVQModelRun run = MakeRun(S, 3, parallel, 30);
            run.t = 1;
            int32_t used = -1;
            engine.Mcr(rows, run, l.data(), OffsetMixture::R, &used);
            EXPECT_GT(used, 1);
            EXPECT_TRUE(std::equal(l.begin(), l.begin() + S, start.begin()));
            EXPECT_NE(std::vector<float>(l.begin() + S, l.end()),
                      std::vector<float>(start.begin() + S, start.end()));
            double before = 0, after = 0;
            for (int i = S; i < 2 * S; ++i) before += start[i], after += l[i];
            EXPECT_NEAR(after, before, 1e-4 * before);
        }
    }
}

// A noisy mixture keeps clipping values to 0, so only the mean change ends
// the run. It is measured from the eighth iteration on. Run alone the first
// iteration below 1 % ends it (iteration 16 here); on several threads, whose
// rows hold no negative values, the third such iteration does, counted
// whether or not they follow each other (16, 18 and 19 here).
TEST(ModelPhases, CurveResolutionStopsOnItsMeanChangeFromTheEighthIteration) {
    const Mixture mix(60, 5, 0.002);
    const struct {
        bool parallel;
        int iterations, used;
    } cases[] = {{false, 50, 17}, {true, 50, 20}, {false, 5, 6}, {true, 17, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parallel << " " << c.iterations);
        CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, c.parallel ? 4 : 1);
        CVQModelEngine engine;
        std::vector<float> l = mix.pure;
        int32_t used = -1;
        engine.Mcr(rows, MakeRun(mix.S, 3, c.parallel, c.iterations), l.data(), mix.R, &used);
        EXPECT_EQ(used, c.used);
    }
}

// A map of more spectra than the engine keeps: run alone it takes the first
// ones, on several threads an evenly spread share of them.
TEST(ModelPhases, CurveResolutionOfALargeMapUsesTheFirstOrAnEvenShareOfItsSpectra) {
    constexpr int S = 30, R = 40, kept = 10;  // every fourth spectrum
    std::vector<float> pure(3 * S), data(R * S);
    for (int i = 0; i < S; ++i) {
        pure[i] = static_cast<float>(0.2 + Gauss(i, 6, 3));
        pure[S + i] = static_cast<float>(0.2 + Gauss(i, 15, 3));
        pure[2 * S + i] = static_cast<float>(Gauss(i, 24, 2));
    }
    // The first ten spectra and every fourth one hold the first two pure
    // spectra only; the others also the third, which would pull the models.
    for (int r = 0; r < R; ++r) {
        const bool clean = r < kept || r % 4 == 0;
        const double c[3] = {0.3 + 0.1 * (r % 7), 0.2 + 0.15 * (r % 3), clean ? 0.0 : 2.0};
        for (int i = 0; i < S; ++i) {
            double v = 0;
            for (int k = 0; k < 3; ++k) v += c[k] * pure[k * S + i];
            data[r * S + i] = static_cast<float>(v);
        }
    }
    for (bool parallel : {false, true}) {
        CVQMatrixRows rows(data.data(), R, S, parallel ? 4 : 1);
        CVQModelEngine engine;
        engine.m_nMcrMaxFloats = kept * S;
        std::vector<float> l(pure.begin(), pure.begin() + 2 * S);
        int32_t used = 0;
        engine.Mcr(rows, MakeRun(S, 2, parallel, 20), l.data(), R, &used);
        EXPECT_EQ(used, 2) << parallel;  // nothing to clip: the models fit at once
        for (int i = 0; i < 2 * S; ++i) EXPECT_NEAR(l[i], pure[i], 1e-3) << parallel << " " << i;
    }
}

// A loading that holds only zeros, at the start or once every spectrum's
// score for it was clipped to 0, explains nothing: the fits run on the other
// loadings and scores, which come out as without it, and it stays all zero.
TEST(ModelPhases, CurveResolutionKeepsTheOtherLoadingsBesideAnAllZeroOne) {
    const Mixture mix(30);
    const int S = mix.S;
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        CVQMatrixRows rows(mix.data.data(), mix.R, S, parallel ? 4 : 1);
        // The three pure spectra alone, for reference.
        std::vector<float> want = mix.pure;
        {
            CVQModelEngine engine;
            int32_t used = -1;
            engine.Mcr(rows, MakeRun(S, 3, parallel, 20), want.data(), mix.R, &used);
        }
        // The same with a zero loading between them: second or last.
        for (int zero : {1, 3}) {
            SCOPED_TRACE(zero);
            std::vector<float> l;
            for (int k = 0, p = 0; k < 4; ++k) {
                if (k == zero)
                    l.insert(l.end(), S, 0.0f);
                else
                    l.insert(l.end(), mix.pure.begin() + p * S, mix.pure.begin() + (p + 1) * S), ++p;
            }
            CVQModelEngine engine;
            int32_t used = -1;
            engine.Mcr(rows, MakeRun(S, 4, parallel, 20), l.data(), mix.R, &used);
            EXPECT_EQ(SumAbs(l.data() + zero * S, S), 0.0);
            for (int k = 0, p = 0; k < 4; ++k) {
                if (k == zero) continue;
                for (int i = 0; i < S; ++i)
                    ASSERT_NEAR(l[k * S + i], want[p * S + i], 1e-4) << k << " " << i;
                ++p;
            }
        }
    }
}

TEST(ModelPhases, HcaColoursAreTheMixtureLabels) {
    Mixture mix(90);
    CVQDendrogram d;
    BuildWith(mix, 0x500, &d);
    ASSERT_TRUE(d.reachedM);
    ASSERT_EQ(d.colors.size(), 90u);
    std::map<int, int> classOfLabel;
    for (int r = 0; r < 90; ++r) {
        const int spectrum = d.index[r];
        auto [it, fresh] = classOfLabel.emplace(mix.label[spectrum], d.colors[r]);
        EXPECT_EQ(it->second, d.colors[r]) << "spectrum " << spectrum;
    }
    EXPECT_EQ(classOfLabel.size(), 3u);
}

TEST(ModelPhases, DendrogramOfThreeEqualSpectraAndOneOther) {
    const int S = 4;
    const std::vector<float> data = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 4, 3, 2, 1};
    CVQMatrixRows rows(data.data(), 4, S);
    CVQModelEngine engine;
    CVQModelRun run = MakeRun(S, 2, false);
    std::vector<float> l(3 * S, 0.0f);
    CVQFloatArray initial(3 * S);
    CVQDendrogram d;
    ASSERT_EQ(engine.Hca(rows, run, l.data(), initial, 4, d, false), 0);
    ASSERT_EQ(d.tree.size(), 12u);
    // Row 1: spectra 1 and 0 at distance 0; row 2: 2 absorbs that pair (flags 2);
    // row 0: 3 and the cluster of representative 2.
    EXPECT_EQ(std::vector<int32_t>(d.tree.begin() + 4, d.tree.begin() + 8),
              (std::vector<int32_t>{1, 0, 1, 0}));
    EXPECT_FLOAT_EQ(d.dist[1], 0.0f);
    EXPECT_EQ(std::vector<int32_t>(d.tree.begin() + 8, d.tree.end()),
              (std::vector<int32_t>{2, 1, 2, 2}));
    EXPECT_EQ(std::vector<int32_t>(d.tree.begin(), d.tree.begin() + 4),
              (std::vector<int32_t>{3, 2, 3, 2}));
    EXPECT_EQ(d.colors, (std::vector<int32_t>{1, 1, 1, 2}));
    // Two spectra: one merge; one spectrum: no tree.
    CVQDendrogram two, one;
    engine.Hca(rows, MakeRun(S, 1, false), l.data(), initial, 2, two, false);
    EXPECT_EQ(two.tree.size(), 4u);
    EXPECT_EQ(two.dist.size(), 1u);
    engine.Hca(rows, MakeRun(S, 1, false), l.data(), initial, 1, one, false);
    EXPECT_TRUE(one.tree.empty());
    // More clusters asked for than spectra: no colours.
    CVQDendrogram many;
    engine.Hca(rows, MakeRun(S, 6, false), l.data(), initial, 4, many, false);
    EXPECT_FALSE(many.reachedM);
    EXPECT_TRUE(many.colors.empty());
}

// A run stopped between merges keeps the rows it wrote, the last merge's row
// 0 still empty, and the loadings it started from when m clusters were
// never reached.
TEST(ModelPhases, AStoppedHcaKeepsTheMergesSoFarAndTheInitialLoadings) {
    Mixture mix(12, 5, 0.05);
    const int S = mix.S;
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "in memory");
        CVQMatrixRows rows(mix.data.data(), mix.R, S, 1);
        CVQModelEngine engine;
        CVQFloatArray initial(3 * S);
        std::fill(initial.GetData(), initial.GetData() + 3 * S, 0.25f);
        std::vector<float> l(3 * S, 0.25f);
        CVQDendrogram whole;
        ASSERT_EQ(engine.Hca(rows, MakeRun(S, 2, false), l.data(), initial, mix.R, whole, cached),
                  0);
        ASSERT_EQ(whole.tree.size(), 11u * 4);

        // The stop word is set when the progress reports three merges done.
        std::atomic<uint32_t> stop{0};
        CVQStatus ctx;
        ctx.m_pStopWord = &stop;
        CVQRecordingRoot root;
        root.onCall = [&](int32_t code, int32_t done, int32_t) {
            if (code == VQR_PROGRESS && done == 3) stop.store(1);
        };
        CVQModelProgress progress(&root);
        CVQModelRun run = MakeRun(S, 2, false);
        run.ctx = &ctx;
        run.progress = &progress;
        std::fill(l.begin(), l.end(), 0.25f);
        CVQDendrogram cut;
        ASSERT_EQ(engine.Hca(rows, run, l.data(), initial, mix.R, cut, cached), 0);
        // The step that saw the stop still ends: three or four merges.
        const size_t rowsWritten = cut.tree.size() / 4;
        ASSERT_GE(rowsWritten, 4u);
        ASSERT_LE(rowsWritten, 5u);
        EXPECT_EQ(cut.dist.size(), rowsWritten);
        EXPECT_EQ(std::vector<int32_t>(cut.tree.begin(), cut.tree.begin() + 4),
                  (std::vector<int32_t>{0, 0, 0, 0}));
        EXPECT_EQ(std::vector<int32_t>(cut.tree.begin() + 4, cut.tree.end()),
                  std::vector<int32_t>(whole.tree.begin() + 4,
                                       whole.tree.begin() + static_cast<int64_t>(rowsWritten) * 4));
        for (size_t r = 1; r < rowsWritten; ++r) EXPECT_EQ(cut.dist[r], whole.dist[r]) << r;
        EXPECT_FALSE(cut.reachedM);
        EXPECT_TRUE(cut.colors.empty());
        EXPECT_EQ(l, std::vector<float>(3 * S, 0.25f));
    }
}

// A spectrum with a point that is not a number is no neighbour of any other:
// both variants merge it last and give it a class of its own.
TEST(ModelPhases, HcaMergesASpectrumThatIsNotANumberLastInBothVariants) {
    const int S = 4;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> data = {nan, 1, 1, 1, 1, 2, 3, 4, 1, 2, 3, 5, 4, 3, 2, 1, 4, 3, 2, 1};
    CVQDendrogram result[2];
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "in memory");
        CVQMatrixRows rows(data.data(), 5, S, 1);
        CVQModelEngine engine;
        std::vector<float> l(3 * S, 0.0f);
        CVQFloatArray initial(3 * S);
        CVQDendrogram& d = result[cached ? 1 : 0];
        ASSERT_EQ(engine.Hca(rows, MakeRun(S, 2, false), l.data(), initial, 5, d, cached), 0);
        ASSERT_EQ(d.tree.size(), 16u);
        // The last merge (row 0) joins spectrum 0, alone, to the rest.
        EXPECT_EQ(d.tree[1], 0);
        EXPECT_EQ(d.tree[3] & 2, 0);
        EXPECT_EQ(d.colors, (std::vector<int32_t>{1, 2, 2, 2, 2}));
        // Class 2 is the mean of the four others.
        for (int j = 0; j < S; ++j) EXPECT_FLOAT_EQ(l[S + j], j < 3 ? 2.5f : 2.75f) << j;
    }
    EXPECT_EQ(result[0].tree, result[1].tree);
}

// The merges of a tree as (height, members of the merged cluster).
std::vector<std::pair<float, std::set<int>>> Merges(const CVQDendrogram& d, int n) {
    std::vector<std::set<int>> members(n);
    for (int i = 0; i < n; ++i) members[i] = {i};
    std::vector<std::pair<float, std::set<int>>> out;
    const int rows = static_cast<int>(d.dist.size());
    for (int k = 1; k <= rows; ++k) {
        const int r = k == rows ? 0 : k;
        const int32_t* rec = d.tree.data() + r * 4;
        const int survivor = rec[2];
        const int absorbed = (rec[3] & 2) ? d.tree[rec[1] * 4 + 2] : rec[1];
        members[survivor].insert(members[absorbed].begin(), members[absorbed].end());
        out.push_back({d.dist[r], members[survivor]});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Plain Ward: merge the closest pair of clusters until one is left.
std::vector<std::pair<float, std::set<int>>> ReferenceWard(const std::vector<float>& x, int n,
                                                           int s) {
    std::vector<std::vector<double>> sum(n, std::vector<double>(s));
    std::vector<int> size(n, 1);
    std::vector<std::set<int>> members(n);
    std::vector<bool> alive(n, true);
    for (int i = 0; i < n; ++i) {
        members[i] = {i};
        for (int j = 0; j < s; ++j) sum[i][j] = x[i * s + j];
    }
    std::vector<std::pair<float, std::set<int>>> out;
    for (int step = 1; step < n; ++step) {
        double best = 1e300;
        int a = -1, b = -1;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                if (!alive[i] || !alive[j]) continue;
                double d = 0;
                for (int p = 0; p < s; ++p) {
                    const double u = sum[i][p] / size[i] - sum[j][p] / size[j];
                    d += u * u;
                }
                d /= 1.0 / size[i] + 1.0 / size[j];
                if (d < best) best = d, a = i, b = j;
            }
        for (int p = 0; p < s; ++p) sum[a][p] += sum[b][p];
        size[a] += size[b];
        members[a].insert(members[b].begin(), members[b].end());
        alive[b] = false;
        out.push_back({static_cast<float>(best / s), members[a]});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The merges named by the spectra's positions: a cached run prepares its rows
// in parallel, in worker order, so its row numbers differ from the scan's.
std::vector<std::pair<float, std::set<int>>> ByPosition(const CVQDendrogram& d, int count) {
    auto merges = Merges(d, count);
    for (auto& [height, members] : merges) {
        std::set<int> positions;
        for (int k : members) positions.insert(d.index[k]);
        members = positions;
    }
    std::sort(merges.begin(), merges.end());
    return merges;
}

TEST(ModelPhases, HcaMergesEqualAnIndependentWardAndTheCachedVariantAgrees) {
    Mixture mix(60, 11, 0.05);
    CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, 4);
    CVQModelEngine engine;
    CVQFloatArray initial(4 * mix.S);
    std::vector<float> l(4 * mix.S);
    CVQDendrogram memory, cached;
    ASSERT_EQ(engine.Hca(rows, MakeRun(mix.S, 3, false), l.data(), initial, mix.R, memory, false),
              0);
    ASSERT_EQ(engine.Hca(rows, MakeRun(mix.S, 3, true), l.data(), initial, mix.R, cached, true), 0);
    // Every step with a thread team: the same tree.
    CVQDendrogram teams;
    engine.m_nHcaParallelWork = 0;
    CVQTeam::SetSize(3);  // a team per step: a small one keeps the test quick
    const int32_t made =
        engine.Hca(rows, MakeRun(mix.S, 3, true), l.data(), initial, mix.R, teams, true);
    CVQTeam::SetSize(0);
    ASSERT_EQ(made, 0);
    const auto reference = ReferenceWard(mix.data, mix.R, mix.S);
    const auto got = Merges(memory, mix.R);
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, reference[i].first, 1e-5 * (1 + reference[i].first));
        EXPECT_EQ(got[i].second, reference[i].second) << "merge " << i;
    }
    // Compared through the spectra's positions the cached run has the same merges.
    const auto cachedMerges = ByPosition(cached, mix.R), memoryMerges = ByPosition(memory, mix.R);
    ASSERT_EQ(cachedMerges.size(), memoryMerges.size());
    for (size_t i = 0; i < cachedMerges.size(); ++i) {
        EXPECT_NEAR(cachedMerges[i].first, memoryMerges[i].first,
                    1e-5 * (1 + memoryMerges[i].first));
        EXPECT_EQ(cachedMerges[i].second, memoryMerges[i].second) << "merge " << i;
    }
    const auto teamMerges = ByPosition(teams, mix.R);
    ASSERT_EQ(teamMerges.size(), cachedMerges.size());
    for (size_t i = 0; i < teamMerges.size(); ++i) {
        EXPECT_NEAR(teamMerges[i].first, cachedMerges[i].first, 1e-5 * (1 + cachedMerges[i].first));
        EXPECT_EQ(teamMerges[i].second, cachedMerges[i].second) << "merge " << i;
    }
}

// Past the cache's resident rows each thread reads through a slot of its
// own; a cluster's row changed through one slot must not be read stale from
// another. Every size, team and way of keeping the distances (from the
// means or the sums in the cache, in a square or a triangle) gives the
// in-memory chain's merges.
TEST(ModelPhases, HcaPastTheResidentRowsGivesTheSameMergesOnAnyTeam) {
    struct Keeping {
        const char* name;
        bool means, square;
    };
    const Keeping keepings[] = {{"means, square", true, true},
                                {"sums, square", false, true},
                                {"means, triangle", true, false},
                                {"sums, triangle", false, false}};
    for (const int count : {CVQRowCache::kResidentRows + 1, 1100}) {
        Mixture mix(count, 17, 0.05);
        CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, 4);
        CVQFloatArray initial(4 * mix.S);
        std::vector<float> l(4 * mix.S);
        CVQModelEngine engine;
        CVQDendrogram memory;
        ASSERT_EQ(
            engine.Hca(rows, MakeRun(mix.S, 3, false), l.data(), initial, mix.R, memory, false), 0);
        const auto expected = ByPosition(memory, mix.R);
        for (const Keeping& keeping : keepings) {
            for (const int team : {1, 2, 3, 8}) {
                SCOPED_TRACE(testing::Message()
                             << count << " spectra, " << team << " threads, " << keeping.name);
                engine.m_nHcaParallelWork = 0;  // a team on every step
                engine.m_nHcaParallelScan = 0;
                engine.m_nHcaMeanBudget =
                    keeping.means ? CVQModelEngine::kHcaMeanBudget : 0;
                engine.m_nHcaSquareBudget =
                    keeping.square ? CVQModelEngine::kHcaSquareBudget : 0;
                CVQTeam::SetSize(team);
                CVQDendrogram cached;
                const int32_t made = engine.Hca(rows, MakeRun(mix.S, 3, true), l.data(), initial,
                                                mix.R, cached, true);
                CVQTeam::SetSize(0);
                ASSERT_EQ(made, 0);
                const auto got = ByPosition(cached, mix.R);
                ASSERT_EQ(got.size(), expected.size());
                size_t differing = 0;
                for (size_t i = 0; i < got.size(); ++i)
                    differing += got[i].second != expected[i].second ||
                                 std::abs(got[i].first - expected[i].first) >
                                     1e-5 * (1 + expected[i].first);
                EXPECT_EQ(differing, 0u);
            }
        }
    }
}

TEST(ModelPhases, HcaAboveTheCachedCapRunsTheInMemoryChain) {
    Mixture mix(40, 13, 0.05);
    CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, 4);
    CVQModelEngine engine;
    CVQFloatArray initial(4 * mix.S);
    std::vector<float> l(4 * mix.S);
    CVQDendrogram memory, capped;
    ASSERT_EQ(engine.Hca(rows, MakeRun(mix.S, 3, false), l.data(), initial, mix.R, memory, false),
              0);
    engine.m_nMaxCachedHca = 10;  // 40 spectra would need the pair cache
    ASSERT_EQ(engine.Hca(rows, MakeRun(mix.S, 3, true), l.data(), initial, mix.R, capped, true), 0);
    // The in-memory chain prepares its rows in scan order: the very same tree.
    EXPECT_EQ(capped.tree, memory.tree);
    EXPECT_EQ(capped.index, memory.index);
    EXPECT_EQ(capped.colors, memory.colors);
}

// The centres are sums in scan order whatever the threads: the very same
// floats and iterations as the serial run.
TEST(ModelPhases, KMeansGivesTheSerialCentresOnAnyNumberOfThreads) {
    Mixture mix(900, 7, 0.05);
    CVQModelEngine engine;
    std::vector<float> serial(mix.data.begin(), mix.data.begin() + 3 * mix.S);
    CVQMatrixRows one(mix.data.data(), mix.R, mix.S, 1);
    int32_t serialUsed = 0;
    ASSERT_EQ(engine.KMeans(one, MakeRun(mix.S, 3, false, 20), serial.data(), mix.R, &serialUsed),
              0);
    for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        std::vector<float> centres(mix.data.begin(), mix.data.begin() + 3 * mix.S);
        CVQMatrixRows many(mix.data.data(), mix.R, mix.S, threads);
        int32_t used = 0;
        ASSERT_EQ(engine.KMeans(many, MakeRun(mix.S, 3, true, 20), centres.data(), mix.R, &used),
                  0);
        EXPECT_EQ(used, serialUsed);
        EXPECT_EQ(centres, serial);
    }
}

// The worker pool ends a scan early once the stop word is set: this source
// gives its first parallel pass whole and its second one up to half the
// rows, then sets the stop word, as the pool does.
class StopsInItsSecondPass : public CVQRowSource {
public:
    StopsInItsSecondPass(const float* data, int32_t rows, int32_t points,
                         std::atomic<uint32_t>* stop)
        : m_Rows(data, rows, points, 2), m_pStop(stop) {}
    int32_t Points() const override { return m_Rows.Points(); }
    int32_t Rows() const override { return m_Rows.Rows(); }
    bool Scan(const Visit& visit) override { return m_Rows.Scan(visit); }
    bool Read(int32_t position, std::vector<float>& out) override {
        return m_Rows.Read(position, out);
    }
    Parallel ScanParallel(const Visit& visit) override {
        if (++m_nPasses < 2) return m_Rows.ScanParallel(visit);
        int32_t seen = 0;
        m_Rows.Scan([&](const float* x, int32_t n, int32_t pos, int32_t row) {
            return seen++ < Rows() / 2 && visit(x, n, pos, row);
        });
        m_pStop->store(1);
        return Parallel::kDone;
    }

private:
    CVQMatrixRows m_Rows;
    std::atomic<uint32_t>* m_pStop;
    int32_t m_nPasses = 0;
};

// A stop that cuts a k-means pass short leaves the centroids of the last
// whole pass (the first pass moves spectra from the starting centres, so a
// second one runs): sums over part of the spectra are no centroids.
TEST(ModelPhases, AKMeansPassCutShortByAStopKeepsTheCentroidsOfThePassBefore) {
    Mixture mix(60);
    CVQModelEngine engine;
    std::vector<float> once(mix.data.begin(), mix.data.begin() + 3 * mix.S);
    CVQMatrixRows whole(mix.data.data(), mix.R, mix.S, 1);
    ASSERT_EQ(engine.KMeans(whole, MakeRun(mix.S, 3, false, 1), once.data(), mix.R, nullptr), 0);

    std::atomic<uint32_t> stop{0};
    CVQStatus ctx;
    ctx.m_pStopWord = &stop;
    CVQModelRun run = MakeRun(mix.S, 3, true, 20);
    run.ctx = &ctx;
    StopsInItsSecondPass rows(mix.data.data(), mix.R, mix.S, &stop);
    std::vector<float> l(mix.data.begin(), mix.data.begin() + 3 * mix.S);
    int32_t used = -1;
    ASSERT_EQ(engine.KMeans(rows, run, l.data(), mix.R, &used), 0);
    EXPECT_EQ(l, once);
    EXPECT_EQ(used, -1);  // a stopped run leaves the count of the last one
}

TEST(ModelPhases, KMeansStopsWithoutIterationsAndKeepsKeptCentroids) {
    Mixture mix(60);
    CVQMatrixRows rows(mix.data.data(), mix.R, mix.S);
    CVQModelEngine engine;
    CVQModelRun run = MakeRun(mix.S, 3, false, 0);
    std::vector<float> l(mix.pure);
    engine.KMeans(rows, run, l.data(), mix.R, nullptr);
    EXPECT_EQ(l, mix.pure);  // I = 0: nothing moves
    run.iterations = 20;
    run.t = 1;
    engine.KMeans(rows, run, l.data(), mix.R, nullptr);
    EXPECT_TRUE(std::equal(l.begin(), l.begin() + mix.S, mix.pure.begin()));
}

// Run alone, k-means counts ten steps a row of the image; on the pool its
// jobs count on the passes of the run before (or the limit when there was
// none) times the spectra that passed the pre-treatment.
TEST(ModelPhases, KMeansProgressCountsOnTheRowsAloneAndOnTheLastRunsPassesOnThePool) {
    Mixture mix(60);
    const int32_t counter = 45;  // fewer accepted spectra than rows
    const struct {
        bool parallel;
        int32_t sizing;
        int64_t total;
    } cases[] = {{false, 7, int64_t{60} * 10},
                 {true, 7, int64_t{7} * counter},
                 {true, 0, int64_t{20} * counter}};
    for (const auto& c : cases) {
        CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, c.parallel ? 4 : 1);
        CVQModelEngine engine;
        CVQModelProgress progress;
        CVQModelRun run = MakeRun(mix.S, 3, c.parallel, 20);
        run.sizingIterations = c.sizing;
        run.progress = &progress;
        std::vector<float> l(mix.pure);
        ASSERT_EQ(engine.KMeans(rows, run, l.data(), counter, nullptr), 0);
        EXPECT_GT(progress.m_nCount, 0);
        EXPECT_EQ(progress.m_nTotal, c.total) << c.parallel << " " << c.sizing;
    }
}

// A spectrum as near to two centres goes to the lower one, in k-means and in
// the one-pass clustering; a k-means cluster left without spectra ends the
// passes with the centres of the pass before; a one-pass model that received
// no spectrum is its initial loading.
TEST(ModelPhases, TiesGoToTheLowerCentreAndAnEmptyClusterEndsKMeans) {
    const int S = 4;
    using Row = std::vector<float>;
    const Row a{0, 0, 1, 0}, b{1, 0, 0, 0}, c{0, 1, 0, 0}, d{1, 1, 0, 0};
    const auto join = [](std::initializer_list<Row> rows) {
        Row out;
        for (const Row& r : rows) out.insert(out.end(), r.begin(), r.end());
        return out;
    };
    CVQModelEngine engine;
    {
        Row spectra = join({a, b, c, d});
        CVQMatrixRows rows(spectra.data(), 4, S);
        Row l = join({a, b, c});
        engine.KMeans(rows, MakeRun(S, 3, false, 20), l.data(), 4, nullptr);
        // d is as near to b as to c: it joins b, and the next pass moves nothing.
        EXPECT_EQ(l, join({a, {1, 0.5f, 0, 0}, c}));
    }
    {
        // Every spectrum is nearest the first centre: the second is left empty.
        Row spectra = join({b, {2, 0, 0, 0}, {1, 0.5f, 0, 0}});
        CVQMatrixRows rows(spectra.data(), 3, S);
        Row l = join({b, a});
        engine.KMeans(rows, MakeRun(S, 2, false, 20), l.data(), 3, nullptr);
        EXPECT_EQ(l, join({b, a}));
    }
    {
        Row spectra = join({b, c, d});
        CVQMatrixRows rows(spectra.data(), 3, S);
        Row l0 = join({b, c, a});
        CVQFloatArray initial(3 * S, l0.data());
        Row l(3 * S);
        CVQGramTable unused;
        engine.Classify(rows, MakeRun(S, 3, false), l.data(), initial, unused, false);
        EXPECT_EQ(l, join({{1, 0.5f, 0, 0}, c, a}));
    }
    {
        // 2 b + 2 c fits as 2 b + 2 c: the tie goes to b, which takes what c
        // leaves of the spectrum; c, given no spectrum, stays as it began.
        Row spectra{2, 2, 0, 0};
        CVQMatrixRows rows(spectra.data(), 1, S);
        Row l0 = join({b, c});
        CVQFloatArray initial(2 * S, l0.data());
        Row l(2 * S);
        CVQGramTable unused;
        engine.Classify(rows, MakeRun(S, 2, false), l.data(), initial, unused, true);
        for (int j = 0; j < S; ++j) {
            EXPECT_NEAR(l[j], 2 * b[j], 1e-6) << j;
            EXPECT_EQ(l[S + j], c[j]) << j;
        }
    }
}

TEST(ModelPhases, ClassificationOfAMultipleOfOneLoadingAddsThatMultiple) {
    const int S = 30;
    std::vector<float> l0(3 * S);
    for (int i = 0; i < S; ++i) {
        l0[i] = static_cast<float>(Gauss(i, 5, 3));
        l0[S + i] = static_cast<float>(Gauss(i, 15, 3));
        l0[2 * S + i] = static_cast<float>(Gauss(i, 25, 3));
    }
    // The fit leaves no residual, so no positive run either: the pool keeps
    // the spectrum as the serial scan does.
    std::vector<float> x(2 * S);
    for (int i = 0; i < S; ++i) x[i] = x[S + i] = 2.5f * l0[S + i];
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        CVQMatrixRows rows(x.data(), 2, S, parallel ? 2 : 1);
        CVQModelEngine engine;
        CVQFloatArray initial(4 * S, nullptr);
        std::copy(l0.begin(), l0.end(), initial.GetData());
        std::vector<float> l(3 * S);
        CVQGramTable unused;
        ASSERT_EQ(engine.Classify(rows, MakeRun(S, 3, parallel), l.data(), initial, unused, true),
                  0);
        for (int i = 0; i < S; ++i) {
            EXPECT_NEAR(l[S + i], 2.5f * l0[S + i], 1e-4);
            EXPECT_FLOAT_EQ(l[i], l0[i]);  // no spectrum: the initial loading itself
        }
    }
}

struct MemoryFile : CVQModelEngine::RowFile {
    std::vector<float> v;
    bool ReadRow(int64_t row, float* data, int32_t width) override {
        std::copy(v.begin() + row * width, v.begin() + (row + 1) * width, data);
        return true;
    }
    bool WriteRow(int64_t row, const float* data, int32_t width) override {
        std::copy(data, data + width, v.begin() + row * width);
        return true;
    }
};

TEST(ModelPhases, PlsPredictsConcentrationsAndRefusesASingularScoreMatrix) {
    Mixture cal(30, 5, 0.0), img(12, 9, 0.0);
    // Concentrations of the calibration spectra: least squares on the pure spectra.
    auto concentrations = [](const Mixture& m) {
        Eigen::MatrixXd a(m.S, 3);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < m.S; ++i) a(i, j) = m.pure[j * m.S + i];
        std::vector<float> y(m.R * 3);
        for (int r = 0; r < m.R; ++r) {
            Eigen::VectorXd b(m.S);
            for (int i = 0; i < m.S; ++i) b[i] = m.data[r * m.S + i];
            const Eigen::VectorXd c = a.colPivHouseholderQr().solve(b);
            for (int j = 0; j < 3; ++j) y[r * 3 + j] = static_cast<float>(c[j]);
        }
        return y;
    };
    const std::vector<float> yc = concentrations(cal), yu = concentrations(img);
    auto files = [&](MemoryFile& p, MemoryFile& t) {
        p.v = img.data;
        t.v.assign(img.S * img.R, 0.0f);
        for (int e = 0; e < img.R; ++e)
            for (int j = 0; j < img.S; ++j) t.v[j * img.R + e] = img.data[e * img.S + j];
    };
    CVQModelEngine engine;
    MemoryFile p, t;
    files(p, t);
    std::vector<float> xc = cal.data, result(3 * img.R);
    ASSERT_EQ(engine.RunPLS(p, t, xc.data(), yc.data(), result.data(), cal.S, img.R, cal.R, 3, 3),
              0);
    for (int e = 0; e < img.R; ++e)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(result[k * img.R + e], yu[e * 3 + k], 0.02);
    // Calibration spectra that are all zero: every factor score is zero.
    files(p, t);
    std::vector<float> zeros(cal.data.size(), 0.0f);
    EXPECT_EQ(
        engine.RunPLS(p, t, zeros.data(), yc.data(), result.data(), cal.S, img.R, cal.R, 3, 2), -1);
    for (float v : result) EXPECT_EQ(v, 0.0f);
}

// A scratch file that counts its calls, and whose reads or writes start
// failing after a number of them (a full disk, a store that went away).
struct FailingFile : MemoryFile {
    int reads = 0, writes = 0;
    int readsLeft = 1 << 30, writesLeft = 1 << 30;
    bool ReadRow(int64_t row, float* data, int32_t width) override {
        ++reads;
        return --readsLeft >= 0 && MemoryFile::ReadRow(row, data, width);
    }
    bool WriteRow(int64_t row, const float* data, int32_t width) override {
        ++writes;
        return --writesLeft >= 0 && MemoryFile::WriteRow(row, data, width);
    }
};

TEST(ModelPhases, PlsWithAFileRowThatCannotBeReadOrWrittenGivesNoPrediction) {
    const Mixture cal(30, 5, 0.0), img(12, 9, 0.0);
    std::vector<float> yc(cal.R * 3);
    for (int r = 0; r < cal.R; ++r)
        for (int k = 0; k < 3; ++k) yc[r * 3 + k] = static_cast<float>(r % 3 == k);
    // nu spectra; failing: 0 none, 1 the prediction file, 2 the transposed
    // one; after: the calls that still succeed.
    auto run = [&](int nu, int failing, bool writes, int after, FailingFile* counted,
                   std::vector<float>& result, int32_t* factors) {
        FailingFile p, t;
        p.v.assign(img.data.begin(), img.data.begin() + nu * img.S);
        t.v.assign(img.S * nu, 0.0f);
        for (int e = 0; e < nu; ++e)
            for (int j = 0; j < img.S; ++j) t.v[j * nu + e] = img.data[e * img.S + j];
        if (failing)
            (writes ? (failing == 1 ? p : t).writesLeft : (failing == 1 ? p : t).readsLeft) = after;
        CVQModelEngine engine;
        std::vector<float> xc = cal.data;
        result.assign(3 * nu + (nu == 1), 7.0f);
        const int32_t code =
            engine.RunPLS(p, t, xc.data(), yc.data(), result.data(), cal.S, nu, cal.R, 3, 2);
        if (counted) counted[0] = p, counted[1] = t;
        *factors = engine.m_nPlsFactors;
        return code;
    };
    for (int nu : {12, 1}) {
        FailingFile counted[2];
        std::vector<float> result;
        int32_t factors = 0;
        ASSERT_EQ(run(nu, 0, false, 0, counted, result, &factors), 0);
        ASSERT_EQ(factors, 2);
        // Every file, reads and writes, failing at the first call, halfway
        // and at the last (the residual read of a single spectrum).
        for (int failing : {1, 2})
            for (bool writes : {false, true}) {
                const int calls = writes ? counted[failing - 1].writes : counted[failing - 1].reads;
                ASSERT_GT(calls, 0);
                for (int after : {0, calls / 2, calls - 1}) {
                    const std::string what = "nu " + std::to_string(nu) + " file " +
                                             std::to_string(failing) +
                                             (writes ? " write " : " read ") +
                                             std::to_string(after) + " of " + std::to_string(calls);
                    EXPECT_EQ(run(nu, failing, writes, after, nullptr, result, &factors), E_FAIL)
                        << what;
                    for (float v : result) EXPECT_EQ(v, 0.0f) << what;
                    EXPECT_EQ(factors, 0) << what;
                }
            }
    }
}

// Calibration spectra that are all zero keep the squared score length at its
// floor: the iterations end at the second, each reading both files once, and
// the deflation reads and writes each once more.
TEST(ModelPhases, PlsIterationsEndAtTheSecondWhenTheScoresStayAtTheirFloor) {
    const Mixture img(12, 9, 0.0);
    const int nc = 6, k = 2;
    FailingFile p, t;
    p.v = img.data;
    t.v.assign(img.S * img.R, 0.0f);
    for (int e = 0; e < img.R; ++e)
        for (int j = 0; j < img.S; ++j) t.v[j * img.R + e] = img.data[e * img.S + j];
    std::vector<float> xc(nc * img.S, 0.0f), yc(nc * k, 1.0f), result(k * img.R, 7.0f);
    CVQModelEngine engine;
    EXPECT_EQ(engine.RunPLS(p, t, xc.data(), yc.data(), result.data(), img.S, img.R, nc, k, 1), -1);
    EXPECT_EQ(p.reads, img.R * (1 + 2 + 1));  // start vector, two iterations, deflation
    EXPECT_EQ(t.reads, img.S * (2 + 1));
    EXPECT_EQ(p.writes, img.R);
    EXPECT_EQ(t.writes, img.S);
    for (float v : result) EXPECT_EQ(v, 0.0f);  // a singular score matrix predicts nothing
}

// Scores whose squared length still creeps after many iterations (two
// directions the alternation turns between only slowly): the iterations stop
// at 21, each reading both files once.
TEST(ModelPhases, PlsIterationsStopAtTwentyOneWithoutConvergence) {
    const int s = 2, nu = 2, nc = 2, k = 1;
    FailingFile p, t;
    p.v = {2.4f, 0.0f, 0.0f, 1.36f};
    t.v = p.v;  // symmetric: its own transpose
    std::vector<float> xc = {0.6f, 0.0f, 0.0f, 1.1f}, yc = {1.0f, 2.0f}, result(k * nu);
    CVQModelEngine engine;
    ASSERT_EQ(engine.RunPLS(p, t, xc.data(), yc.data(), result.data(), s, nu, nc, k, 1), 0);
    EXPECT_EQ(p.reads, nu * (1 + 21 + 1));  // start vector, 21 iterations, deflation
    EXPECT_EQ(t.reads, s * (21 + 1));
}

TEST(ModelPhases, PlsOfOneSpectrumAppendsItsResidualSquares) {
    const Mixture cal(30, 5, 0.0), img(1, 9, 0.0);
    std::vector<float> yc(cal.R * 3);
    for (int r = 0; r < cal.R; ++r)
        for (int k = 0; k < 3; ++k) yc[r * 3 + k] = static_cast<float>(r % 3 == k);
    double squares = 0.0;
    for (float v : img.data) squares += double(v) * v;
    for (int factors : {1, 3}) {
        MemoryFile p, t;
        p.v = img.data;
        t.v = img.data;  // one spectrum: its transpose holds the same floats
        CVQModelEngine engine;
        std::vector<float> xc = cal.data, result(4, -1.0f);
        ASSERT_EQ(
            engine.RunPLS(p, t, xc.data(), yc.data(), result.data(), cal.S, 1, cal.R, 3, factors),
            0);
        // The last entry is the squared length of what the factors left of it.
        double left = 0.0;
        for (float v : p.v) left += double(v) * v;
        EXPECT_NEAR(result[3], left, 1e-6 * squares) << factors;
        if (factors == 1)
            EXPECT_GT(result[3], 1e-3 * squares);
        else
            EXPECT_LT(result[3], 1e-6 * squares);  // three factors span the noiseless mixture
    }
}

}  // namespace

// A remembered choice is taken as it stands only while its spectrum count is
// one a search could have given; a damaged count (a file edited or cut) makes
// the loadings searched afresh, so the methods never size their tables by it.
TEST(ModelPhases, ARememberedChoiceWithADamagedCountIsSearchedAgain) {
    Mixture mix(30);
    CVQMatrixRows rows(mix.data.data(), mix.R, mix.S);
    CVQModelEngine engine;
    const CVQModelRun run = MakeRun(mix.S, 3, false);
    CVQFloatArray fresh;
    CVQGramTable inv;
    std::vector<int32_t> searched;
    int32_t counter = 0;
    ASSERT_EQ(engine.InitialLoadings(rows, run, fresh, &inv, searched, &counter, nullptr), 0);
    ASSERT_EQ(counter, mix.R);
    const std::vector<float> expected(fresh.GetData(), fresh.GetData() + 4 * mix.S);
    struct Case {
        int32_t count;
        bool reused;
    } cases[] = {{mix.R, true}, {1, true}, {0, false}, {-1, false}, {mix.R + 1, false},
                 {std::numeric_limits<int32_t>::max(), false}};
    for (const Case& c : cases) {
        // Positions that are not the searched ones show whether the memory was taken.
        std::vector<int32_t> remembered = {7, 8, 9, 10, c.count};
        CVQFloatArray loadings;
        std::vector<int32_t> positions;
        int32_t got = -2;
        ASSERT_EQ(engine.InitialLoadings(rows, run, loadings, &inv, positions, &got, &remembered), 0)
            << c.count;
        if (c.reused) {
            EXPECT_EQ(got, c.count);
            EXPECT_EQ(positions[0], 7) << c.count;
        } else {
            EXPECT_EQ(got, mix.R) << c.count;
            EXPECT_EQ(positions, searched) << c.count;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), loadings.GetData()))
                << c.count;
        }
    }
}

// With every loading kept the search makes one pass; with a baseline that
// pass chooses nothing, yet its count of spectra is what the methods use.
TEST(ModelPhases, ASearchOverKeptModelsCountsTheSpectraOfItsOnlyPass) {
    Mixture mix(24);
    for (const int32_t P : {0, 2}) {
        SCOPED_TRACE(P);
        CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, 1);
        CVQModelEngine engine;
        CVQModelRun run = MakeRun(mix.S, 2, false);
        run.t = 2;
        run.P = P;
        CVQFloatArray loadings((run.m + 1) * mix.S);
        std::copy(mix.pure.begin(), mix.pure.begin() + 2 * mix.S, loadings.GetData());
        CVQGramTable inv;
        std::vector<int32_t> positions;
        int32_t counter = 0;
        ASSERT_EQ(engine.InitialLoadings(rows, run, loadings, &inv, positions, &counter, nullptr), 0);
        EXPECT_EQ(counter, mix.R);
    }
}

// The search reports its progress over all its passes: (m - t + 1) times the
// visible spectra, one step per fitted spectrum, serial or parallel.
TEST(ModelPhases, TheInitialLoadingSearchStepsItsProgressOverEveryPass) {
    Mixture mix(24);
    for (const bool parallel : {false, true}) {
        CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, parallel ? 4 : 1);
        CVQModelEngine engine;
        CVQModelRun run = MakeRun(mix.S, 3, parallel);
        CVQModelProgress progress;
        run.progress = &progress;
        CVQFloatArray loadings;
        CVQGramTable inv;
        std::vector<int32_t> positions;
        int32_t counter = 0;
        ASSERT_EQ(engine.InitialLoadings(rows, run, loadings, &inv, positions, &counter, nullptr), 0);
        EXPECT_EQ(progress.m_nTotal, (run.m + 1) * mix.R) << parallel;
        EXPECT_EQ(progress.m_nCount, (run.m + 1) * mix.R) << parallel;
    }
}

// K-means steps its progress once per spectrum of every pass, over R x 10
// run alone and over the passes it counts on x N on the pool; classification and one-pass clustering once per spectrum over (m - t + 2) x R.
TEST(ModelPhases, KMeansAndClassificationStepTheirProgressPerSpectrum) {
    Mixture mix(30);
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        CVQMatrixRows rows(mix.data.data(), mix.R, mix.S, parallel ? 4 : 1);
        CVQModelEngine engine;
        {
            CVQModelRun run = MakeRun(mix.S, 3, parallel, 1);
            CVQModelProgress progress;
            run.progress = &progress;
            std::vector<float> l(mix.pure);
            ASSERT_EQ(engine.KMeans(rows, run, l.data(), mix.R, nullptr), 0);
            EXPECT_EQ(progress.m_nTotal, parallel ? 1 * mix.R : mix.R * 10);
            EXPECT_EQ(progress.m_nCount, mix.R);
        }
        for (const bool classify : {true, false}) {
            CVQModelRun run = MakeRun(mix.S, 3, parallel);
            run.t = 1;
            CVQModelProgress progress;
            run.progress = &progress;
            CVQFloatArray initial(4 * mix.S, nullptr);
            std::copy(mix.pure.begin(), mix.pure.end(), initial.GetData());
            std::vector<float> l(3 * mix.S);
            CVQGramTable unused;
            ASSERT_EQ(engine.Classify(rows, run, l.data(), initial, unused, classify), 0);
            EXPECT_EQ(progress.m_nTotal, (3 - 1 + 2) * mix.R) << classify;
            EXPECT_EQ(progress.m_nCount, mix.R) << classify;
        }
    }
}

// With a baseline, classification takes away the other loadings and the
// fitted baseline: a multiple of one loading on a constant offset adds the
// multiple alone to that loading's model.
TEST(ModelPhases, ClassificationTakesTheFittedBaselineAway) {
    const int S = 40;
    std::vector<float> l0(3 * S);
    for (int i = 0; i < S; ++i) {
        l0[i] = static_cast<float>(Gauss(i, 6, 3));
        l0[S + i] = static_cast<float>(Gauss(i, 20, 3));
        l0[2 * S + i] = static_cast<float>(Gauss(i, 32, 3));
    }
    std::vector<float> x(S);
    for (int i = 0; i < S; ++i) x[i] = 3.0f * l0[S + i] + 0.5f;
    CVQMatrixRows rows(x.data(), 1, S);
    CVQModelEngine engine;
    CVQFloatArray initial(4 * S, nullptr);
    std::copy(l0.begin(), l0.end(), initial.GetData());
    CVQModelRun run = MakeRun(S, 3, false);
    run.P = 1;
    std::vector<float> l(3 * S);
    CVQGramTable unused;
    ASSERT_EQ(engine.Classify(rows, run, l.data(), initial, unused, true), 0);
    for (int i = 0; i < S; ++i) EXPECT_NEAR(l[S + i], 3.0f * l0[S + i], 2e-3) << i;
}

namespace {

// The rows of a matrix whose line `bad` cannot be read: a scan, serial or
// parallel, visits the lines before it and fails there.
class BrokenRows : public CVQRowSource {
public:
    BrokenRows(const Mixture& mix, int bad, bool parallel)
        : m_Rows(mix.data.data(), mix.R, mix.S), m_nBad(bad), m_bParallel(parallel) {}
    int32_t Points() const override { return m_Rows.Points(); }
    int32_t Rows() const override { return m_Rows.Rows(); }
    bool Scan(const Visit& visit) override { return VisitUpToBad(visit); }
    Parallel ScanParallel(const Visit& visit) override {
        if (!m_bParallel) return Parallel::kNotOffered;
        return VisitUpToBad(visit) ? Parallel::kDone : Parallel::kFailed;
    }
    bool Read(int32_t position, std::vector<float>& out) override {
        return position != m_nBad && m_Rows.Read(position, out);
    }

private:
    bool VisitUpToBad(const Visit& visit) {
        std::vector<float> line;
        for (int32_t r = 0; r < Rows(); ++r) {
            if (r == m_nBad) return false;
            m_Rows.Read(r, line);
            if (!visit(line.data(), Points(), r, r)) break;
        }
        return true;
    }
    CVQMatrixRows m_Rows;
    int32_t m_nBad;
    bool m_bParallel;
};

}  // namespace

// A line that cannot be read ends every phase with a failure: no model is
// made from the spectra read before it.
TEST(ModelPhases, AScanStoppedByALineThatCannotBeReadFailsThePhase) {
    const Mixture mix(60);
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        CVQMatrixRows good(mix.data.data(), mix.R, mix.S);
        CVQModelEngine engine;
        CVQModelRun run = MakeRun(mix.S, 3, parallel, 20);
        CVQFloatArray loadings;
        CVQGramTable inv;
        std::vector<int32_t> positions;
        int32_t counter = 0;
        ASSERT_EQ(engine.InitialLoadings(good, run, loadings, &inv, positions, &counter, nullptr),
                  0);
        const CVQFloatArray initial(loadings.GetSize(), loadings.GetData());
        for (int bad : {0, 30}) {
            SCOPED_TRACE(bad);
            BrokenRows rows(mix, bad, parallel);
            CVQFloatArray l(loadings.GetSize(), loadings.GetData());
            std::vector<int32_t> chosen;
            int32_t passed = 0;
            EXPECT_EQ(engine.InitialLoadings(rows, run, l, &inv, chosen, &passed, nullptr), E_FAIL);
            int32_t used = 0;
            EXPECT_EQ(engine.Mcr(rows, run, l.GetData(), counter, &used), E_FAIL) << "MCR";
            EXPECT_EQ(engine.KMeans(rows, run, l.GetData(), counter, &used), E_FAIL) << "k-means";
            for (bool classify : {true, false})
                EXPECT_EQ(engine.Classify(rows, run, l.GetData(), initial, inv, classify), E_FAIL)
                    << "classify " << classify;
            for (bool cached : {false, true}) {
                CVQDendrogram d;
                EXPECT_EQ(engine.Hca(rows, run, l.GetData(), initial, counter, d, cached), E_FAIL)
                    << "HCA cached " << cached;
            }
        }
    }
}

TEST(ModelPhases, HcaWithAKeptModelClustersTheResidualsWithNegativesAsZero) {
    const int S = 4;
    // The kept model is (1, 1, 0, 0); what it leaves is (0, 0, 1, 0) or
    // (1, -1, 1, 0) for the first pair and (0, 0, 0, 1) for the second.
    const std::vector<float> data = {5, 5, 1, 0, 6, 4, 1, 0, 3, 3, 0, 1, 3, 3, 0, 1};
    for (bool cached : {false, true}) {
        CVQMatrixRows rows(data.data(), 4, S);
        CVQModelEngine engine;
        CVQModelRun run = MakeRun(S, 2, cached);
        run.t = 1;
        std::vector<float> l(3 * S, 0.0f);
        CVQFloatArray initial(3 * S);
        std::fill(initial.GetData(), initial.GetData() + 3 * S, 0.0f);
        initial.GetData()[0] = initial.GetData()[1] = 1.0f;
        CVQDendrogram d;
        ASSERT_EQ(engine.Hca(rows, run, l.data(), initial, 4, d, cached), 0);
        ASSERT_TRUE(d.reachedM);
        EXPECT_EQ(d.colors, (std::vector<int32_t>{1, 1, 2, 2})) << cached;
        const std::vector<float> means(l.begin(), l.begin() + 2 * S);
        const std::vector<float> expected = {0.5f, 0, 1, 0, 0, 0, 0, 1};
        for (int j = 0; j < 2 * S; ++j) EXPECT_NEAR(means[j], expected[j], 1e-5) << cached << j;
    }
}

// Two shapes on their own halves of the axis: A on points 0..5, B on 6..11,
// rows A, B, 3B, 3B. The mean serves the first pass only: A, worst explained
// by it, replaces it as row 0; the next pass fits by A alone and takes the
// first of the two rows of 3B (the largest residual for its intensity; the
// earliest of equal ratios, serial or parallel).
TEST(ModelPhases, EachInitialLoadingIsTheSpectrumWorstExplainedByThoseBefore) {
    constexpr int S = 12, R = 4;
    std::vector<float> data(R * S, 0.0f);
    for (int i = 0; i < 6; ++i) data[0 * S + i] = 1.0f;
    for (int i = 6; i < S; ++i) {
        data[1 * S + i] = 1.0f;
        data[2 * S + i] = 3.0f;
        data[3 * S + i] = 3.0f;
    }
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel);
        CVQMatrixRows rows(data.data(), R, S, parallel ? 4 : 1);
        CVQModelEngine engine;
        const CVQModelRun run = MakeRun(S, 1, parallel);
        CVQFloatArray loadings;
        CVQGramTable inv;
        std::vector<int32_t> positions;
        int32_t counter = 0;
        ASSERT_EQ(engine.InitialLoadings(rows, run, loadings, &inv, positions, &counter, nullptr), 0);
        EXPECT_EQ(positions, (std::vector<int32_t>{0, 2, R}));
        EXPECT_EQ(counter, R);
        const std::vector<float> chosen(loadings.GetData(), loadings.GetData() + 2 * S);
        const std::vector<float> expected(data.begin(), data.begin() + S);
        EXPECT_EQ(std::vector<float>(chosen.begin(), chosen.begin() + S), expected);
        EXPECT_EQ(std::vector<float>(chosen.begin() + S, chosen.end()),
                  std::vector<float>(data.begin() + 2 * S, data.begin() + 3 * S));
    }
}

// Every spectrum rejected by the low-intensity option: the mean scan finds
// none and the search fails.
TEST(ModelPhases, InitialLoadingsFailWhenTheMeanScanKeepsNoSpectrum) {
    constexpr int S = 8, R = 3;
    const std::vector<float> data(R * S, 1.0f);
    CVQMatrixRows rows(data.data(), R, S, 1);
    CVQModelEngine engine;
    CVQModelRun run = MakeRun(S, 1, false);
    run.mode = kModeLowIntensity;
    run.T = 2.0;
    CVQFloatArray loadings;
    CVQGramTable inv;
    std::vector<int32_t> positions;
    int32_t counter = 0;
    EXPECT_EQ(engine.InitialLoadings(rows, run, loadings, &inv, positions, &counter, nullptr),
              E_FAIL);
}
