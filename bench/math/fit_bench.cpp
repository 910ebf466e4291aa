// A six-peak fit on 1,024 points from one start: our engine (through the GPU
// bridge's processor path and through the formula function) beside GSL's
// multifit_nlinear (Levenberg-Marquardt, analytic Jacobian, Marquardt's
// diagonal scaling as ours, Cholesky and QR). All fit the same data from the
// same start with the same (unit) weights, so the chi-squares compare. The
// final chi-square and the model evaluations per fit are counters.
#include <benchmark/benchmark.h>
#include <gsl/gsl_blas.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/math/diff_function.h"
#include "app/math/math_host.h"
#include "app/math/optimizer.h"
#include "app/math/parser.h"

namespace {

constexpr int kPoints = 1024;
constexpr int kPeaks = 6;
constexpr double kK = 2.7725887222398;
const double kTruth[kPeaks][3] = {{900, 30, 200}, {500, 45, 320}, {700, 25, 450},
                                  {400, 60, 600}, {800, 35, 760}, {300, 40, 900}};
const double kStart[kPeaks][3] = {{700, 36, 206}, {600, 38, 312}, {560, 30, 458},
                                  {480, 50, 592}, {650, 42, 768}, {360, 32, 893}};

struct Spectrum {
    std::vector<float> x, y;
    Spectrum() : x(kPoints), y(kPoints) {
        std::mt19937 random(42);
        std::normal_distribution<double> noise(0.0, 8.0);
        for (int i = 0; i < kPoints; ++i) {
            x[i] = 100.0f + i * (900.0f / (kPoints - 1));
            double v = 0.0;
            for (const auto& peak : kTruth) {
                const double u = (x[i] - peak[2]) / peak[1];
                v += peak[0] * std::exp(-kK * u * u);
            }
            y[i] = static_cast<float>(v + noise(random));
        }
    }
};
const Spectrum& TheSpectrum() {
    static const Spectrum spectrum;
    return spectrum;
}

class BenchHost final : public IVQMathHost {
public:
    BenchHost() : parser(this) {}
    int32_t GetLimits(const CVQVar*, int32_t, double*, double*, double*, int32_t) override {
        return E_FAIL;  // no data document: the fit's own points give the ranges
    }
    void ReportError(const char*, int32_t, const char*) override {}
    int32_t AppMode() override { return 0; }
    int32_t DisplayOptions() override { return 0; }
    std::string ModuleBaseFolder() override { return {}; }
    CVQParser* GetParser() override { return &parser; }
    CVQParser parser;
};

void LoadStart(const CVQVar& list) {
    for (int i = 0; i < kPeaks; ++i) {
        list[i]["Formula"] = "Gauss()";
        list[i]["a"] = kStart[i][0];
        list[i]["w"] = kStart[i][1];
        list[i]["p"] = kStart[i][2];
    }
}

// Counts the model evaluations of one fit (with and without derivatives).
class CountingFunction final : public IVQFunction {
public:
    explicit CountingFunction(IVQFunction* inner) : m_pInner(inner) {}
    HRESULT Evaluate(double* chiSquare, const double* parameters, int32_t derivatives) override {
        ++evaluations;
        if (derivatives) ++withDerivatives;
        return m_pInner->Evaluate(chiSquare, parameters, derivatives);
    }
    HRESULT Gradient(double* value, const double* parameters, uint32_t index) override {
        return m_pInner->Gradient(value, parameters, index);
    }
    HRESULT Curvature(double* value, const double* parameters, uint32_t i, uint32_t j) override {
        return m_pInner->Curvature(value, parameters, i, j);
    }
    int evaluations = 0;
    int withDerivatives = 0;

private:
    IVQFunction* m_pInner;
};

void BM_OurFitBridge(benchmark::State& state) {
    CVQParser::ResetProcessState();
    const Spectrum& s = TheSpectrum();
    CVQTree tree;
    BenchHost host;
    host.parser.InitPresets(tree.Root());
    const CVQVar list = tree.Root()["Temp"]["Peaks"];
    CVQOptimizer optimizer(&host);
    for (auto _ : state) {
        state.PauseTiming();
        LoadStart(list);
        state.ResumeTiming();
        optimizer.Fit({.x = s.x.data(),
                       .y = s.y.data(),
                       .count = kPoints,
                       .list1 = &list,
                       .iterationLimit = 100});
    }
    state.counters["chi2"] = optimizer.LastChiSquare();
    state.counters["iterations"] = optimizer.LastIterations();
    CVQParser::ResetProcessState();
}

void BM_OurFitFormulaFunction(benchmark::State& state) {
    CVQParser::ResetProcessState();
    const Spectrum& s = TheSpectrum();
    CVQTree tree;
    BenchHost host;
    host.parser.InitPresets(tree.Root());
    const CVQVar list = tree.Root()["Temp"]["Peaks"];
    CVQOptimizer optimizer(&host);
    int evaluations = 0, withDerivatives = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoadStart(list);
        state.ResumeTiming();
        CVQDiffFunction function(&host, s.x.data(), s.y.data(), kPoints, &list, nullptr, nullptr,
                                 nullptr, nullptr);
        int32_t n = 0;
        double *p = nullptr, *lo = nullptr, *hi = nullptr;
        uint8_t* fixed = nullptr;
        function.TransferParameters(nullptr, 0, &n, &p, &fixed, &lo, &hi, nullptr, 1);
        CountingFunction counted(&function);
        optimizer.RunFit(&counted, p, n, fixed, lo, hi, nullptr, 100);
        evaluations = counted.evaluations;
        withDerivatives = counted.withDerivatives;
    }
    state.counters["evaluations"] = static_cast<double>(evaluations);
    state.counters["jacobians"] = static_cast<double>(withDerivatives);
    state.counters["chi2"] = optimizer.LastChiSquare();
    state.counters["iterations"] = optimizer.LastIterations();
    CVQParser::ResetProcessState();
}

// The model and its Jacobian read and write GSL's arrays directly (strides
// checked once), as a tuned caller would, not through the accessors.
struct GslCounts {
    const Spectrum* spectrum;
    int f = 0, df = 0;
};

int GaussF(const gsl_vector* p, void* data, gsl_vector* f) {
    auto& counts = *static_cast<GslCounts*>(data);
    ++counts.f;
    const Spectrum& s = *counts.spectrum;
    if (p->stride != 1 || f->stride != 1) return GSL_EBADLEN;
    const double* q = p->data;
    double* out = f->data;
    for (int i = 0; i < kPoints; ++i) {
        double v = 0.0;
        for (int k = 0; k < kPeaks; ++k) {
            const double a = q[3 * k], w = q[3 * k + 1], c = q[3 * k + 2];
            const double u = (s.x[i] - c) / w;
            v += a * std::exp(-kK * u * u);
        }
        out[i] = v - s.y[i];
    }
    return GSL_SUCCESS;
}

int GaussDf(const gsl_vector* p, void* data, gsl_matrix* J) {
    auto& counts = *static_cast<GslCounts*>(data);
    ++counts.df;
    const Spectrum& s = *counts.spectrum;
    if (p->stride != 1) return GSL_EBADLEN;
    const double* q = p->data;
    for (int i = 0; i < kPoints; ++i) {
        double* row = J->data + static_cast<size_t>(i) * J->tda;
        for (int k = 0; k < kPeaks; ++k) {
            const double a = q[3 * k], w = q[3 * k + 1], c = q[3 * k + 2];
            const double dx = s.x[i] - c, u = dx / w;
            const double G = std::exp(-kK * u * u);
            row[3 * k] = G;
            row[3 * k + 1] = a * G * 2 * kK * u * dx / (w * w);
            row[3 * k + 2] = a * G * 2 * kK * u / w;
        }
    }
    return GSL_SUCCESS;
}

void GslFit(benchmark::State& state, const gsl_multifit_nlinear_solver* solver) {
    GslCounts counts{&TheSpectrum()};
    const size_t n = 3 * kPeaks;
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.scale = gsl_multifit_nlinear_scale_marquardt;
    params.solver = solver;
    gsl_multifit_nlinear_workspace* w =
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, kPoints, n);
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = GaussF;
    fdf.df = GaussDf;
    fdf.n = kPoints;
    fdf.p = n;
    fdf.params = &counts;
    gsl_vector* x0 = gsl_vector_alloc(n);
    gsl_vector* weights = gsl_vector_alloc(kPoints);
    gsl_vector_set_all(weights, 1.0);  // ours sums the squares unweighted
    double chi2 = 0.0;
    size_t iterations = 0;
    int evaluations = 0, jacobians = 0;
    for (auto _ : state) {
        for (int k = 0; k < kPeaks; ++k)
            for (int j = 0; j < 3; ++j) gsl_vector_set(x0, 3 * k + j, kStart[k][j]);
        counts.f = counts.df = 0;
        gsl_multifit_nlinear_winit(x0, weights, &fdf, w);
        int info = 0;
        gsl_multifit_nlinear_driver(100, 1e-8, 1e-8, 0.0, nullptr, nullptr, &info, w);
        gsl_blas_ddot(gsl_multifit_nlinear_residual(w), gsl_multifit_nlinear_residual(w), &chi2);
        iterations = gsl_multifit_nlinear_niter(w);
        evaluations = counts.f;
        jacobians = counts.df;
    }
    state.counters["chi2"] = chi2;
    state.counters["iterations"] = static_cast<double>(iterations);
    state.counters["evaluations"] = evaluations;
    state.counters["jacobians"] = jacobians;
    gsl_vector_free(weights);
    gsl_vector_free(x0);
    gsl_multifit_nlinear_free(w);
}

BENCHMARK(BM_OurFitBridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurFitFormulaFunction)->Unit(benchmark::kMillisecond);
void BM_GslMultifitNlinearCholesky(benchmark::State& state) {
    GslFit(state, gsl_multifit_nlinear_solver_cholesky);
}
void BM_GslMultifitNlinearQR(benchmark::State& state) {
    GslFit(state, gsl_multifit_nlinear_solver_qr);
}

BENCHMARK(BM_GslMultifitNlinearCholesky)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GslMultifitNlinearQR)->Unit(benchmark::kMillisecond);

}  // namespace
