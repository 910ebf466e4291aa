// The mapping module's hot paths beside plain references: a colour map of a
// paged map of 1,024-point spectra beside a plain loop over the same floats,
// CLS fits per second beside a plain Lawson-Hanson NNLS, PCA of 10,000 x 1,024
// float spectra (3 components, by the engine's subspace solver and by its NIPALS
// over the rows) beside the same 3 components by Lanczos
// (Spectra, as SciPy's svds) and by a randomized SVD, all in float32, k-means iterations beside a plain loop, MCR-ALS, and Ward
// clustering of 5,000 spectra with the pair cache and in memory, each on 1, 8 and all cores,
// beside a plain Ward linkage (pairwise distances, then the nearest-neighbour chain with the
// Lance-Williams update, as SciPy's linkage runs it) on one core.
// bench/modules/reference/mapping_models.py times SciPy's Ward linkage and kmeans2 on one
// core for the same shapes.
// KESTROLA_MAPPING_BENCH_SIDE sets the map's side (default 495: the tree makes float
// blocks of at most 0x0F000000 elements, so 1,000 x 1,000 x 1,024 is not one block).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <Eigen/Dense>
#ifdef KESTROLA_BENCH_SPECTRA
#include <Spectra/SymEigsSolver.h>
#endif
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "app/assembly/subsystems.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/core/worker_pool.h"
#include "app/data/tree_values.h"
#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/model_team.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"

namespace fs = std::filesystem;

namespace {

double Band(double x, double p, double w) {
    const double u = (x - p) / w;
    return std::exp(-4 * std::log(2.0) * u * u);
}

// Row-major spectra of three overlapping bands in random amounts.
std::vector<float> Mixture(int rows, int points, int components = 3, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> amount(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<float> out(static_cast<size_t>(rows) * points);
    for (int r = 0; r < rows; ++r) {
        std::vector<double> c(components);
        for (auto& v : c) v = amount(rng);
        for (int i = 0; i < points; ++i) {
            double v = noise(rng);
            for (int k = 0; k < components; ++k)
                v += c[k] * Band(i, (k + 1.0) * points / (components + 1.0), points / 20.0);
            out[static_cast<size_t>(r) * points + i] = static_cast<float>(v);
        }
    }
    return out;
}

struct Program {
    Program() {
        ResetTreeStateForTests();
        fs::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        root.SetContexts(&contexts);
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/";
        root.Runner().SetFolders(stage, stage);
        subsystems = std::make_unique<CVQSubsystems>(root);
        subsystems->SetUp(gui);
        pool = std::make_unique<CVQWorkerPool>(&root);
        pool->Register(root.Calls());
        mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping")));
    }
    ~Program() {
        subsystems.reset();
        root.Runner().m_QuitWord = 1;
        pool->Join(10000);
        pool.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    CVQVar Data() const { return *gui->m_pCurrVars; }

    const fs::path folder =
        fs::temp_directory_path() / ("kestrola-mapping-bench-" + std::to_string(::getpid()));
    std::array<CVQTree, CVQCallContexts::kTrees> trees;
    CVQEmptyTree empty;
    CVQCallContexts contexts{
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty};
    CVQRoot root;
    std::unique_ptr<CVQSubsystems> subsystems;
    std::unique_ptr<CVQWorkerPool> pool;
    CVQStatus* gui = contexts.Context(CVQCallContexts::kGuiContext);
    CVQMapper mapper;
};

int Side() {
    const char* side = std::getenv("KESTROLA_MAPPING_BENCH_SIDE");
    return side ? std::max(2, std::atoi(side)) : 495;
}

constexpr int kMapPoints = 1024;

// One map shared by the two map benchmarks: filled once, 4 GB at the full size.
Program& MapProgram(int32_t* image) {
    static Program* program = nullptr;
    static int32_t id = 0;
    if (!program) {
        program = new Program;
        const int side = Side();
        program->root.DataOperation(VQD_NEW_ID, 0, program->gui, nullptr, &id, 0, nullptr, nullptr,
                                    nullptr);
        const CVQVar d = program->Data()["Datas"][id];
        d["Type"] = "SpIm";
        {
            BlockAccess x(d["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kMapPoints);
            for (int i = 0; i < kMapPoints; ++i) x.floats()[i] = static_cast<float>(100 + i);
            BlockAccess ax(d["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, side);
            BlockAccess ay(d["Matrix"]["Axis"][3]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, side);
            for (int i = 0; i < side; ++i) ax.floats()[i] = ay.floats()[i] = static_cast<float>(i);
            BlockAccess v(d["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                          side * side * kMapPoints);
            if (!v.isFloats()) {
                id = 0;  // the tree could not make a block that large
                return *program;
            }
            std::vector<float> spectrum(kMapPoints);
            for (int i = 0; i < kMapPoints; ++i) spectrum[i] = static_cast<float>(Band(i, 400, 30));
            for (int64_t r = 0; r < int64_t(side) * side; ++r)
                std::copy(spectrum.begin(), spectrum.end(), v.floats() + r * kMapPoints);
        }
    }
    *image = id;
    return *program;
}

void BM_CursorMap(benchmark::State& state) {
    int32_t id = 0;
    Program& p = MapProgram(&id);
    if (!id) {
        state.SkipWithError("no block for the map");
        return;
    }
    const CVQVar image = p.Data()["Datas"][id];
    int32_t mapId = 0;
    CVQVar map;
    p.root.DataOperation(VQD_NEW_ID_IF_MISSING, mapId, p.gui, &map, &mapId, 0, nullptr, nullptr,
                         nullptr);
    map = p.Data()["Datas"][mapId];
    double from = 380;
    for (auto _ : state) {
        map["MapParam"]["ShowMode"] = 1;  // measure the whole map, not the coarse picture
        CVQMapRequest q;
        q.image = image;
        q.map = map;
        q.from = from;
        q.to = from + 100;
        from = from == 380 ? 381 : 380;  // a new range each time
        q.kindNode = p.Data()["Params"]["Kind"];
        q.modeNode = p.Data()["Params"]["Mode"];
        q.active = p.Data()["ActDataType"]["SpIm"];
        p.Data()["ActDataType"]["SpIm"] = id;
        benchmark::DoNotOptimize(p.mapper.MakeCursorMap(q, p.gui));
    }
    const int64_t spectra = int64_t(Side()) * Side();
    state.SetItemsProcessed(state.iterations() * spectra);
    state.SetLabel("spectra/s, 101-point range");
}
BENCHMARK(BM_CursorMap)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PlainLoopOverTheMap(benchmark::State& state) {
    int32_t id = 0;
    Program& p = MapProgram(&id);
    if (!id) {
        state.SkipWithError("no block for the map");
        return;
    }
    BlockAccess v(p.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    const int64_t spectra = int64_t(Side()) * Side();
    std::vector<float> out(static_cast<size_t>(spectra));
    for (auto _ : state) {
        const float* f = v.floats();
        for (int64_t r = 0; r < spectra; ++r) {
            const float* s = f + r * kMapPoints + 380;
            float best = s[0];
            for (int i = 1; i <= 100; ++i) best = std::max(best, s[i]);
            out[static_cast<size_t>(r)] = best;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * spectra);
    state.SetLabel("spectra/s, same range, block in memory");
}
BENCHMARK(BM_PlainLoopOverTheMap)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// CLS: K non-negative references on 1,024-point spectra.
void BM_ClsFit(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = 1024, rows = 2000;
    const std::vector<float> refs = Mixture(k, n, k, 3);
    std::vector<float> r(static_cast<size_t>(k) * n);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < n; ++i)
            r[j * n + i] = static_cast<float>(Band(i, (j + 1.0) * n / (k + 1.0), n / 20.0));
    const std::vector<float> x = Mixture(rows, n, k, 5);
    CVQGramTable inv;
    int32_t count = k;
    BuildGramInverses(r.data(), &inv, &count, n, 0, 0, nullptr);
    std::vector<float> c(k);
    double residual = 0;
    for (auto _ : state)
        for (int row = 0; row < rows; ++row)
            FitReferences(x.data() + static_cast<size_t>(row) * n, r.data(), inv, k, n, c.data(),
                          &residual, 0, false, false, 0);
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel("rows/s, subset enumeration");
}
BENCHMARK(BM_ClsFit)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_PlainNnls(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), n = 1024, rows = 2000;
    std::vector<float> r(static_cast<size_t>(k) * n);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < n; ++i)
            r[j * n + i] = static_cast<float>(Band(i, (j + 1.0) * n / (k + 1.0), n / 20.0));
    const std::vector<float> x = Mixture(rows, n, k, 5);
    std::vector<double> c(k);
    for (auto _ : state)
        for (int row = 0; row < rows; ++row)
            SolveNnls(x.data() + static_cast<size_t>(row) * n, r.data(), k, n, 0, c.data());
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel("rows/s, Lawson-Hanson");
}
BENCHMARK(BM_PlainNnls)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

int Threads(const benchmark::State& state) {
    return state.range(0) > 0 ? static_cast<int>(state.range(0))
                              : (CVQTeam::SetSize(0), CVQTeam::Size());
}

// A root alone, for its temporary store file: the rows past the resident
// ones then go through the store as in the application.
struct Store {
    CVQRoot root;
    CVQStatus ctx;
};

IVQRoot* StoreRoot(bool file, CVQStatus** ctx) {
    static Store store;
    *ctx = file ? &store.ctx : nullptr;
    return file ? &store.root : nullptr;
}

const char* StoreLabel(bool file) {
    return file ? ", store file" : ", private buffer";
}

// The engine's loadings of the PCA rows on one thread, by its block solver
// (nipals false) or by NIPALS over the rows.
std::vector<float> OneThreadLoadings(const std::vector<float>& x, int rows, int n, bool nipals) {
    CVQTeam::SetSize(1);
    CVQModelEngine engine;
    CVQModelRun run;
    run.S = n;
    CVQRowCache cache(nullptr, nullptr);
    cache.Reserve(rows, n);
    for (int r = 0; r < rows; ++r)
        std::copy(x.begin() + int64_t(r) * n, x.begin() + int64_t(r + 1) * n,
                  cache.GetRow(r, n, 1, 0, 1));
    cache.Flush(n);
    std::vector<float> out(3 * n);
    if (nipals)
        engine.PcaNipals(cache, rows, n, 3, 20, out.data(), run, false);
    else
        engine.Pca(cache, rows, n, 3, 20, out.data(), run, false);
    return out;
}

// The engine's loadings, once, for the references to be checked against:
// each reports the largest difference of each of its unit loadings from
// these ("loading_diff_k", sign aligned).
const std::vector<float>& EngineLoadings(const std::vector<float>& x, int rows, int n) {
    static const std::vector<float> loadings = OneThreadLoadings(x, rows, n, false);
    return loadings;
}

// nipals: NIPALS over the rows, one component at a time (the engine's way
// where its subspace cannot vouch for the iterates).
void RunPcaBench(benchmark::State& state, bool nipals) {
    const int rows = 10000, n = 1024, threads = Threads(state);
    const std::vector<float> x = Mixture(rows, n);
    CVQTeam::SetSize(threads);
    CVQModelEngine engine;
    CVQModelRun run;
    run.S = n;
    run.parallel = threads > 1;
    CVQStatus* ctx = nullptr;
    const bool file = state.range(1) != 0;
    IVQRoot* root = StoreRoot(file, &ctx);
    std::vector<float> loadings(3 * n);
    std::vector<int32_t> used;
    for (auto _ : state) {
        state.PauseTiming();
        CVQRowCache cache(root, ctx);
        // Told its size as in the application: these 40 MB stay resident,
        // the store (second argument 1) serves only rows past 128 MiB.
        cache.Reserve(rows, n);
        for (int r = 0; r < rows; ++r)
            std::copy(x.begin() + int64_t(r) * n, x.begin() + int64_t(r + 1) * n,
                      cache.GetRow(r, n, 1, 0, 1));
        cache.Flush(n);
        state.ResumeTiming();
        used = nipals ? engine.PcaNipals(cache, rows, n, 3, 20, loadings.data(), run, false)
                      : engine.Pca(cache, rows, n, 3, 20, loadings.data(), run, false);
    }
    // NIPALS's iterations of each component (20 at most), and the largest
    // difference of each loading from NIPALS's over the rows ("nipals_diff_k").
    for (size_t k = 0; k < used.size(); ++k)
        state.counters["iterations_" + std::to_string(k + 1)] = used[k];
    static const std::vector<float> reference = OneThreadLoadings(x, rows, n, true);
    CVQTeam::SetSize(threads);
    for (size_t k = 0; k < 3; ++k) {
        double worst = 0;
        for (int j = 0; j < n; ++j)
            worst = std::max(worst, std::fabs(double(loadings[k * n + j]) - reference[k * n + j]));
        state.counters["nipals_diff_" + std::to_string(k + 1)] = worst;
    }
    state.SetLabel(std::to_string(threads) + " threads, 3 components" + StoreLabel(file) +
                   (nipals ? ", NIPALS over the rows" : ""));
}

void BM_Pca(benchmark::State& state) {
    RunPcaBench(state, false);
}
BENCHMARK(BM_Pca)->ArgsProduct({{1, 6, 8, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PcaNipals(benchmark::State& state) {
    RunPcaBench(state, true);
}
BENCHMARK(BM_PcaNipals)
    ->ArgsProduct({{1, 6, 8, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

using RowMatrixF = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The largest difference of each of the 3 unit loadings from the engine's.
std::array<double, 3> LoadingDifferences(const std::vector<float>& engine, const Eigen::MatrixXf& v,
                                         int n) {
    std::array<double, 3> worst{};
    for (int k = 0; k < 3 && k < v.cols(); ++k) {
        double plus = 0, minus = 0;
        for (int j = 0; j < n; ++j) {
            plus = std::max(plus, std::fabs(double(engine[size_t(k) * n + j]) - v(j, k)));
            minus = std::max(minus, std::fabs(double(engine[size_t(k) * n + j]) + v(j, k)));
        }
        worst[size_t(k)] = std::min(plus, minus);
    }
    return worst;
}

void SetLoadingCounters(benchmark::State& state, const std::vector<float>& engine,
                        const Eigen::MatrixXf& v, int n) {
    const std::array<double, 3> d = LoadingDifferences(engine, v, n);
    for (int k = 0; k < 3; ++k) state.counters["loading_diff_" + std::to_string(k + 1)] = d[k];
}

#ifdef KESTROLA_BENCH_SPECTRA
// A' A x of the uncentred rows, on one thread or split into row stretches
// on several (each stretch's part of A' (A x) summed in stretch order), as a
// threaded BLAS would run the two matrix-vector products.
struct NormalOperator {
    using Scalar = float;
    const RowMatrixF& a;
    int threads;
    mutable std::vector<Eigen::VectorXf> parts;
    Eigen::Index rows() const { return a.cols(); }
    Eigen::Index cols() const { return a.cols(); }
    void perform_op(const float* in, float* out) const {
        const Eigen::Map<const Eigen::VectorXf> x(in, a.cols());
        Eigen::Map<Eigen::VectorXf> y(out, a.cols());
        if (threads <= 1) {
            const Eigen::VectorXf ax = a * x;
            y.noalias() = a.transpose() * ax;
            return;
        }
        parts.resize(size_t(threads));
        const Eigen::Index stretch = (a.rows() + threads - 1) / threads;
#pragma omp parallel for num_threads(threads) schedule(static, 1)
        for (int t = 0; t < threads; ++t) {
            const Eigen::Index from = std::min<Eigen::Index>(a.rows(), t * stretch);
            const Eigen::Index count = std::min<Eigen::Index>(a.rows(), from + stretch) - from;
            const auto block = a.middleRows(from, count);
            const Eigen::VectorXf ax = block * x;
            parts[size_t(t)].noalias() = block.transpose() * ax;
        }
        y = parts[0];
        for (int t = 1; t < threads; ++t) y += parts[size_t(t)];
    }
};

// The PCA reference: the first 3 right singular vectors of the same float32
// rows by implicitly restarted Lanczos on A' A (Spectra, the method of
// ARPACK that SciPy's svds runs, with its 20 Lanczos vectors), tolerance
// 1e-6 in float arithmetic.
void BM_LanczosSvds(benchmark::State& state) {
    const int rows = 10000, n = 1024, threads = Threads(state);
    const std::vector<float> x = Mixture(rows, n);
    const std::vector<float>& engine = EngineLoadings(x, rows, n);
    const RowMatrixF a = Eigen::Map<const RowMatrixF>(x.data(), rows, n);
    NormalOperator op{a, threads, {}};
    Eigen::MatrixXf v;
    int64_t products = 0;
    for (auto _ : state) {
        Spectra::SymEigsSolver<NormalOperator> eigs(op, 3, 20);
        eigs.init();
        eigs.compute(Spectra::SortRule::LargestAlge, 1000, 1e-6f);
        if (eigs.info() != Spectra::CompInfo::Successful) state.SkipWithError("no convergence");
        v = eigs.eigenvectors();
        products = eigs.num_operations();
        benchmark::DoNotOptimize(v.data());
    }
    SetLoadingCounters(state, engine, v, n);
    state.counters["products"] = double(products);
    state.SetLabel(std::to_string(threads) + " threads, Lanczos on A'A, 3 components, float32");
}
BENCHMARK(BM_LanczosSvds)->Arg(1)->Arg(6)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif  // KESTROLA_BENCH_SPECTRA

// A second reference of the same work: the randomized SVD (a Gaussian
// sketch of 3 + 10 columns, two power iterations with re-orthonormalisation,
// then the small SVD), float32 throughout, Eigen's products on the threads.
void BM_RandomizedSvd(benchmark::State& state) {
    const int rows = 10000, n = 1024, k = 3, l = k + 10, threads = Threads(state);
    const std::vector<float> x = Mixture(rows, n);
    const std::vector<float>& engine = EngineLoadings(x, rows, n);
    const RowMatrixF a = Eigen::Map<const RowMatrixF>(x.data(), rows, n);
    Eigen::setNbThreads(threads);
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    Eigen::MatrixXf omega(n, l);
    for (Eigen::Index i = 0; i < omega.size(); ++i) omega.data()[i] = gauss(rng);
    Eigen::MatrixXf v;
    auto orthonormal = [](const Eigen::MatrixXf& m) {
        Eigen::HouseholderQR<Eigen::MatrixXf> qr(m);
        return Eigen::MatrixXf(qr.householderQ() * Eigen::MatrixXf::Identity(m.rows(), m.cols()));
    };
    for (auto _ : state) {
        Eigen::MatrixXf q = orthonormal(a * omega);
        for (int it = 0; it < 2; ++it) {
            const Eigen::MatrixXf z = orthonormal(a.transpose() * q);
            q = orthonormal(a * z);
        }
        const Eigen::MatrixXf b = q.transpose() * a;
        Eigen::JacobiSVD<Eigen::MatrixXf> svd(b, Eigen::ComputeThinV);
        v = svd.matrixV().leftCols(k);
        benchmark::DoNotOptimize(v.data());
    }
    Eigen::setNbThreads(0);
    SetLoadingCounters(state, engine, v, n);
    state.SetLabel(std::to_string(threads) + " threads, randomized SVD, 3 components, float32");
}
BENCHMARK(BM_RandomizedSvd)->Arg(1)->Arg(6)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// k-means, time per iteration: 10,000 spectra of 1,024 points into 5
// clusters from the same first centres, through the engine on 1 and all
// cores, beside a plain loop doing the same arithmetic (distance of the
// spectra and centres each divided by its sum of magnitudes, means of the
// members) on one core.
constexpr int kKmRows = 10000, kKmPoints = 1024, kKmClusters = 5, kKmIterations = 5;

void BM_KMeansIteration(benchmark::State& state) {
    const int threads = Threads(state);
    const std::vector<float> x = Mixture(kKmRows, kKmPoints, 3, 11);
    CVQTeam::SetSize(threads);
    CVQMatrixRows source(x.data(), kKmRows, kKmPoints, threads);
    CVQModelEngine engine;
    CVQModelRun run;
    run.S = kKmPoints;
    run.m = kKmClusters;
    run.parallel = threads > 1;
    run.iterations = kKmIterations;
    int32_t used = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> centres(x.begin(), x.begin() + kKmClusters * kKmPoints);
        state.ResumeTiming();
        engine.KMeans(source, run, centres.data(), kKmRows, &used);
        total += used;
    }
    state.counters["per_iteration"] = benchmark::Counter(
        double(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(threads) + " threads");
}
BENCHMARK(BM_KMeansIteration)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainKMeansIteration(benchmark::State& state) {
    const std::vector<float> x = Mixture(kKmRows, kKmPoints, 3, 11);
    const int S = kKmPoints, m = kKmClusters;
    std::vector<double> sums(size_t(m) * S), norms(m), rowNorms(kKmRows);
    std::vector<int> counts(m);
    int64_t total = 0;
    for (auto _ : state) {
        std::vector<float> c(x.begin(), x.begin() + m * S);
        for (int it = 0; it < kKmIterations; ++it, ++total) {
            std::fill(sums.begin(), sums.end(), 0.0);
            std::fill(counts.begin(), counts.end(), 0);
            for (int i = 0; i < m; ++i) {
                double a = 0;
                for (int j = 0; j < S; ++j) a += std::fabs(c[size_t(i) * S + j]);
                norms[i] = a;
            }
            for (int r = 0; r < kKmRows; ++r) {
                const float* v = x.data() + size_t(r) * S;
                double a = 0;
                for (int j = 0; j < S; ++j) a += std::fabs(v[j]);
                int best = 0;
                double bestD = 0;
                for (int i = 0; i < m; ++i) {
                    const float* y = c.data() + size_t(i) * S;
                    double d = 0;
                    for (int j = 0; j < S; ++j) {
                        const double e = v[j] / a - y[j] / norms[i];
                        d += e * e;
                    }
                    if (i == 0 || d < bestD) best = i, bestD = d;
                }
                double* sum = sums.data() + size_t(best) * S;
                for (int j = 0; j < S; ++j) sum[j] += v[j];
                ++counts[best];
            }
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < S; ++j)
                    c[size_t(i) * S + j] = float(sums[size_t(i) * S + j] / std::max(counts[i], 1));
        }
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["per_iteration"] = benchmark::Counter(
        double(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("plain loop, 1 thread");
}
BENCHMARK(BM_PlainKMeansIteration)->Unit(benchmark::kMillisecond)->UseRealTime();

// MCR-ALS of the k-means spectra into 3 components from three of them, 5
// iterations, on 1 and all cores: the two must-hold rows (6 threads never
// slower than 1) of the alternating fits.
void BM_Mcr(benchmark::State& state) {
    const int threads = Threads(state);
    const std::vector<float> x = Mixture(kKmRows, kKmPoints, 3, 11);
    CVQTeam::SetSize(threads);
    CVQMatrixRows source(x.data(), kKmRows, kKmPoints, threads);
    CVQModelEngine engine;
    CVQModelRun run;
    run.S = kKmPoints;
    run.m = 3;
    run.parallel = threads > 1;
    run.iterations = 5;
    int32_t used = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> loadings(3 * kKmPoints);
        for (int i = 0; i < 3; ++i)
            std::copy(x.begin() + int64_t(i * 977) * kKmPoints,
                      x.begin() + int64_t(i * 977 + 1) * kKmPoints,
                      loadings.begin() + i * kKmPoints);
        state.ResumeTiming();
        engine.Mcr(source, run, loadings.data(), kKmRows, &used);
    }
    state.counters["iterations"] = used;
    state.SetLabel(std::to_string(threads) + " threads");
}
BENCHMARK(BM_Mcr)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Hca(benchmark::State& state) {
    const int rows = 5000, n = 128, threads = Threads(state);
    const bool cached = state.range(1) != 0, file = state.range(1) == 2;
    const std::vector<float> x = Mixture(rows, n, 3, 9);
    CVQTeam::SetSize(threads);
    CVQMatrixRows source(x.data(), rows, n, threads);
    CVQModelEngine engine;
    CVQStatus* ctx = nullptr;
    engine.m_pRoot = StoreRoot(file, &ctx);
    CVQModelRun run;
    run.S = n;
    run.m = 3;
    run.parallel = threads > 1;
    run.ctx = ctx;
    std::vector<float> l(4 * n);
    CVQFloatArray initial(4 * n);
    float top = 0;
    for (auto _ : state) {
        CVQDendrogram d;
        engine.Hca(source, run, l.data(), initial, rows, d, cached);
        top = d.dist.empty() ? 0.0f : *std::max_element(d.dist.begin(), d.dist.end());
    }
    state.counters["top_merge"] = top;
    state.SetLabel(std::string(cached ? "pair cache, " : "in memory, ") + std::to_string(threads) +
                   " threads" + (cached ? StoreLabel(file) : ""));
}
// Second argument: 0 in memory, 1 pair cache with a private buffer, 2 pair
// cache with the store file.
BENCHMARK(BM_Hca)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({0, 1})
    ->Args({1, 2})
    ->Args({8, 2})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// BM_Hca's reference: Ward linkage of the same 5,000 x 128 spectra as SciPy
// runs it from the observations, on one core: the Euclidean distances of all
// pairs in double precision (four partial sums a pair), then the nearest-neighbour chain, each merge
// updating the distances to the new cluster by Lance-Williams, and the
// merges sorted by height. "top_merge" is the last merge's height, on
// SciPy's scale (the engine's row reports its own dendrogram's scale).
void BM_PlainWardLinkage(benchmark::State& state) {
    const int rows = 5000, n = 128;
    const std::vector<float> x = Mixture(rows, n, 3, 9);
    const auto at = [](int64_t i, int64_t j) {  // i < j
        return rows * i - i * (i + 1) / 2 + (j - i - 1);
    };
    struct Merge {
        int a, b;
        double height;
    };
    std::vector<double> d(size_t(rows) * (rows - 1) / 2);
    std::vector<int> size(rows), chain;
    std::vector<Merge> merges;
    double top = 0;
    for (auto _ : state) {
        for (int i = 0; i < rows; ++i) {
            const float* u = x.data() + size_t(i) * n;
            for (int j = i + 1; j < rows; ++j) {
                const float* v = x.data() + size_t(j) * n;
                double sum[4] = {};
                for (int p = 0; p + 4 <= n; p += 4)
                    for (int q = 0; q < 4; ++q) {
                        const double e = double(u[p + q]) - double(v[p + q]);
                        sum[q] += e * e;
                    }
                d[size_t(at(i, j))] = std::sqrt((sum[0] + sum[1]) + (sum[2] + sum[3]));
            }
        }
        const auto dist = [&](int i, int j) -> double& {
            return d[size_t(i < j ? at(i, j) : at(j, i))];
        };
        std::fill(size.begin(), size.end(), 1);
        chain.clear();
        merges.clear();
        for (int k = 0; k < rows - 1; ++k) {
            if (chain.empty())
                for (int i = 0; i < rows; ++i)
                    if (size[i] > 0) {
                        chain.push_back(i);
                        break;
                    }
            int a = 0, b = -1;
            double best = 0;
            for (;;) {
                a = chain.back();
                b = chain.size() > 1 ? chain[chain.size() - 2] : -1;
                best = b >= 0 ? dist(a, b) : std::numeric_limits<double>::infinity();
                for (int i = 0; i < rows; ++i) {
                    if (size[i] == 0 || i == a) continue;
                    const double e = dist(a, i);
                    if (e < best) best = e, b = i;
                }
                if (chain.size() > 1 && b == chain[chain.size() - 2]) break;
                chain.push_back(b);
            }
            chain.pop_back();
            chain.pop_back();
            if (a > b) std::swap(a, b);
            const double na = size[a], nb = size[b];
            merges.push_back({a, b, best});
            size[a] = 0;
            size[b] = int(na + nb);
            for (int i = 0; i < rows; ++i) {
                if (size[i] == 0 || i == b) continue;
                const double ni = size[i], ai = dist(a, i), bi = dist(b, i);
                dist(b, i) = std::sqrt(((ni + na) * ai * ai + (ni + nb) * bi * bi - ni * best * best) /
                                       (ni + na + nb));
            }
        }
        std::stable_sort(merges.begin(), merges.end(),
                         [](const Merge& l, const Merge& r) { return l.height < r.height; });
        top = merges.back().height;
        benchmark::DoNotOptimize(merges.data());
    }
    state.counters["top_merge"] = top;
    state.SetLabel("1 thread, distances and nearest-neighbour chain");
}
BENCHMARK(BM_PlainWardLinkage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
