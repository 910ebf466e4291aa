// The peak module's fit of a 100 x 100 map (six Gauss peaks on a straight
// baseline, 1,024 points per spectrum) through its "Fit" service, one
// spectrum after the other and row-parallel, beside GSL's multifit_nlinear
// fitting the same spectra from the same starts on one core (with GSL's
// inline accessors, as its documentation recommends, and its Cholesky solver
// of the normal equations: same iterations and chi-square as the default QR,
// in about 60 % of its time, so the faster of the two is the reference); and the module's
// baseline fit over the map, one spectrum after the other and row-parallel.
// The mean final chi-square (sum of squared residuals) of each fit is a
// counter; the row-parallel runs also count their speed-up over the serial
// run of the same program.
#include <benchmark/benchmark.h>
// GSL's inline vector and matrix accessors, without range checks.
#define HAVE_INLINE 1
#define GSL_RANGE_CHECK_OFF 1
#include <gsl/gsl_blas.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "bench/modules/bander_world.h"

namespace {

constexpr int kSide = 100, kSpectra = kSide * kSide, kN = 1024, kPeaks = 6;
constexpr int kBase = 3 * kPeaks;  // a0, a1 follow the peaks
constexpr double kK = 2.7725887222398;
const double kTruth[kPeaks][3] = {{100, 120, 30}, {60, 260, 40}, {80, 420, 25},
                                  {50, 600, 35}, {90, 760, 28}, {70, 900, 45}};  // a, p, w
const double kStart[kPeaks][3] = {{90, 125, 33}, {55, 255, 36}, {70, 415, 28},
                                  {45, 606, 32}, {80, 755, 31}, {62, 905, 40}};
constexpr double kLine[2] = {20, 15};  // a0 + a1 * xn, xn = x / (kN - 1)

double Xn(int i) {
    return i / double(kN - 1);
}

struct Spectra {
    std::vector<float> x, y;
    Spectra() : x(kN), y(size_t(kSpectra) * kN) {
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.5);
        for (int i = 0; i < kN; ++i) x[i] = float(i);
        for (int r = 0; r < kSpectra; ++r) {
            const double scale = 0.8 + 0.4 * (r % 17) / 16.0;
            for (int i = 0; i < kN; ++i) {
                double v = kLine[0] + kLine[1] * Xn(i);
                for (const auto& p : kTruth) {
                    const double u = (i - p[1]) / p[2];
                    v += scale * p[0] * std::exp(-kK * u * u);
                }
                y[size_t(r) * kN + i] = float(v + noise(random));
            }
        }
    }
};
const Spectra& TheSpectra() {
    static const Spectra s;
    return s;
}

// Wall seconds of the last GSL run and of the last serial runs, for the
// row-parallel runs' ratios.
double g_GslSeconds = 0, g_SerialFitSeconds = 0, g_SerialBaseSeconds = 0;

int CoresAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Parameters: per peak a, p, w, then a0, a1.
double Model(const double* q, int i) {
    double v = q[kBase] + q[kBase + 1] * Xn(i);
    for (int k = 0; k < kPeaks; ++k) {
        const double u = (i - q[3 * k + 1]) / q[3 * k + 2];
        v += q[3 * k] * std::exp(-kK * u * u);
    }
    return v;
}

struct GslData {
    const float* y;
};

int F(const gsl_vector* q, void* params, gsl_vector* f) {
    const float* y = static_cast<GslData*>(params)->y;
    for (int i = 0; i < kN; ++i) gsl_vector_set(f, i, Model(q->data, i) - y[i]);
    return GSL_SUCCESS;
}

int Df(const gsl_vector* q, void*, gsl_matrix* J) {
    for (int i = 0; i < kN; ++i) {
        for (int k = 0; k < kPeaks; ++k) {
            const double a = gsl_vector_get(q, 3 * k), p = gsl_vector_get(q, 3 * k + 1),
                         w = gsl_vector_get(q, 3 * k + 2);
            const double u = (i - p) / w, e = std::exp(-kK * u * u);
            gsl_matrix_set(J, i, 3 * k, e);
            gsl_matrix_set(J, i, 3 * k + 1, a * e * 2 * kK * u / w);
            gsl_matrix_set(J, i, 3 * k + 2, a * e * 2 * kK * u * u / w);
        }
        gsl_matrix_set(J, i, kBase, 1.0);
        gsl_matrix_set(J, i, kBase + 1, Xn(i));
    }
    return GSL_SUCCESS;
}

void BM_GslMultifitNlinear(benchmark::State& state) {
    const Spectra& s = TheSpectra();
    constexpr size_t n = 3 * kPeaks + 2;
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.solver = gsl_multifit_nlinear_solver_cholesky;
    gsl_multifit_nlinear_workspace* w =
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, kN, n);
    GslData data{};
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = F;
    fdf.df = Df;
    fdf.n = kN;
    fdf.p = n;
    fdf.params = &data;
    gsl_vector* x0 = gsl_vector_alloc(n);
    double total = 0;
    for (auto _ : state) {
        total = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < kSpectra; ++r) {
            data.y = s.y.data() + size_t(r) * kN;
            for (int k = 0; k < kPeaks; ++k)
                for (int j = 0; j < 3; ++j) gsl_vector_set(x0, 3 * k + j, kStart[k][j]);
            gsl_vector_set(x0, kBase, 0.0);
            gsl_vector_set(x0, kBase + 1, 0.0);
            gsl_multifit_nlinear_init(x0, &fdf, w);
            int info = 0;
            gsl_multifit_nlinear_driver(25, 1e-8, 1e-8, 0.0, nullptr, nullptr, &info, w);
            double chi2 = 0;
            gsl_blas_ddot(gsl_multifit_nlinear_residual(w), gsl_multifit_nlinear_residual(w),
                          &chi2);
            total += chi2;
        }
        g_GslSeconds = Seconds(start);
    }
    state.counters["chi2"] = total / kSpectra;
    state.counters["per_spectrum_us"] =
        benchmark::Counter(double(kSpectra) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    gsl_vector_free(x0);
    gsl_multifit_nlinear_free(w);
}

// One map data in the assembled program.
struct Program : BanderWorld {
    // The map with its peak table at the starts; heights and widths stay as given.
    int32_t NewMap() {
        const Spectra& s = TheSpectra();
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        const CVQVar axes = data["Matrix"]["Axis"];
        {
            BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kN);
            std::copy(s.x.begin(), s.x.end(), xs.floats());
            for (int a = 2; a <= 3; ++a) {
                BlockAccess side(axes[a]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSide);
                for (int i = 0; i < kSide; ++i) side.floats()[i] = float(i);
            }
            BlockAccess ys(axes[0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kSpectra * kN);
            std::copy(s.y.begin(), s.y.end(), ys.floats());
        }
        const CVQVar table = data["Peaks"]["Table"];
        for (int k = 0; k < kPeaks; ++k) {
            table[k]["Formula"] = "Gauss()";
            table[k]["a"] = kStart[k][0];
            table[k]["p"] = kStart[k][1];
            table[k]["Origin"]["p"] = kStart[k][1];
            table[k]["w"] = kStart[k][2];
        }
        data["Base"]["Table"][0]["Formula"] = "a0+a1*xn";
        data["Base"]["Table"][0]["a0"] = 0.0;
        data["Base"]["Table"][0]["a1"] = 0.0;
        data["Base"]["Mode"] = 1;
        data["Base"]["Degree"] = 1;
        Data()["Params"][static_cast<int32_t>(GetHash("VQBander"))]["FitMode"] = 0x104;
        return id;
    }

    // Mean sum of squared residuals over the map, from its parameter rows.
    double MeanChi2(int32_t id) {
        const CVQVar data = Data()["Datas"][id];
        const CVQVar table = data["Peaks"]["Table"];
        auto slot = [&](CVQVar list, int item, const char* name) {
            int32_t index = -1;
            root.ExchangeParameters(&list, nullptr, 0, nullptr, 0, item, 0, name, &index);
            return index;
        };
        BlockAccess rows(data["PeaksArray"], VQT_GET_BLOCK);
        BlockAccess bases(data["BaseArray"], VQT_GET_BLOCK);
        if (!rows.isFloats()) return -1;
        if (!bases.isFloats()) return -2;
        const int R = rows.count() / kSpectra, B = bases.count() / kSpectra;
        const int b0 = slot(data["Base"]["Table"], 0, "a0"),
                  b1 = slot(data["Base"]["Table"], 0, "a1");
        const Spectra& s = TheSpectra();
        double total = 0;
        for (int r = 0; r < kSpectra; ++r) {
            double q[kBase + 2];
            for (int k = 0; k < kPeaks; ++k) {
                q[3 * k] = rows.floats()[r * R + slot(table, k, "a")];
                q[3 * k + 1] = rows.floats()[r * R + slot(table, k, "p")];
                q[3 * k + 2] = rows.floats()[r * R + slot(table, k, "w")];
            }
            q[kBase] = bases.floats()[r * B + b0];
            q[kBase + 1] = bases.floats()[r * B + b1];
            for (int i = 0; i < kN; ++i) {
                const double d = Model(q, i) - s.y[size_t(r) * kN + i];
                total += d * d;
            }
        }
        return total / kSpectra;
    }
};

void BanderFit(benchmark::State& state, bool parallel) {
    Program program;
    program.root.Runner().m_Options = parallel ? 0 : 1;
    double chi2 = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t id = program.NewMap();
        CVQParList fit("DataID", CVQPar(id), "Iter", CVQPar(int32_t{25}));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        program.root.CallModule("VQBander", "Fit", &fit, program.gui, 0);
        seconds = Seconds(start);
        state.PauseTiming();
        chi2 = program.MeanChi2(id);
        program.Data()["Datas"][id].Remove(1);
        state.ResumeTiming();
    }
    state.counters["chi2"] = chi2;
    state.counters["per_spectrum_us"] =
        benchmark::Counter(double(kSpectra) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    if (!parallel) {
        g_SerialFitSeconds = seconds;
        return;
    }
    if (g_SerialFitSeconds > 0 && seconds > 0)
        state.counters["speed_up"] = g_SerialFitSeconds / seconds;
    // The reference: GSL's one-core fits of the same rows shared over the cores.
    const int cores = CoresAllowed();
    state.counters["cores"] = cores;
    if (g_GslSeconds > 0) state.counters["vs_gsl_on_cores"] = seconds / (g_GslSeconds / cores);
}

void BM_BanderFitSerial(benchmark::State& state) {
    BanderFit(state, false);
}
void BM_BanderFitRowParallel(benchmark::State& state) {
    BanderFit(state, true);
}

void BanderBaselineFitMap(benchmark::State& state, bool parallel) {
    Program program;
    program.root.Runner().m_Options = parallel ? 0 : 1;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t id = program.NewMap();
        CVQParList fit("DataID", CVQPar(id), "Type", CVQPar(int32_t{0}), "Degree",
                       CVQPar(int32_t{1}), "Mode", CVQPar(int32_t{1}));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        program.root.CallModule("VQBander", "TreatBase", &fit, program.gui, 0);
        seconds = Seconds(start);
        state.PauseTiming();
        program.Data()["Datas"][id].Remove(1);
        state.ResumeTiming();
    }
    if (!parallel)
        g_SerialBaseSeconds = seconds;
    else if (g_SerialBaseSeconds > 0 && seconds > 0)
        state.counters["speed_up"] = g_SerialBaseSeconds / seconds;
}

void BM_BanderBaselineFitMapSerial(benchmark::State& state) {
    BanderBaselineFitMap(state, false);
}
void BM_BanderBaselineFitMapRowParallel(benchmark::State& state) {
    BanderBaselineFitMap(state, true);
}

BENCHMARK(BM_GslMultifitNlinear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BanderFitSerial)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BanderFitRowParallel)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BanderBaselineFitMapSerial)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BanderBaselineFitMapRowParallel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
