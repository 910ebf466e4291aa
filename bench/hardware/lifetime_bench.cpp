// The lifetime calculator's transforms: the component's FFT beside FFTW3
// (an estimated plan, double precision) for M = 2^20 and M = 3 x 5 x 2^16,
// with the tables checked to agree within 1e-9 relative; and the direct
// transform of 256 frames of 4096 samples at N = 8 beside a plain loop of
// the same complex multiply-adds over a precomputed kernel.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "hardware/QVCommonObjects/fft.h"
#include "hardware/QVCommonObjects/lifetime_analysis.h"
#include "hardware/QVSystemLib/qv_lifetime_enums.h"

namespace {

using Complex = std::complex<double>;
using QVCOMMONOBJECTSLib::CQVAnalysisObject;
using QVCOMMONOBJECTSLib::CQVFourierTransform;

// Two fixed tones with zero imaginary parts: the input depends on n alone, so both transforms get
// identical data.
std::vector<Complex> signal(size_t n) {
    std::vector<Complex> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = {std::sin(0.001 * i) + 0.3 * std::cos(0.37 * i), 0.0};
    return x;
}

// FFTW's answer for the same input, to hold ours against.
std::vector<Complex> reference(const std::vector<Complex>& input) {
    // The transform runs in place on this copy, so the caller's input stays intact. The copy can
    // be filled before planning because FFTW_ESTIMATE leaves the arrays untouched; a measuring
    // plan would overwrite them.
    std::vector<Complex> out(input);
    // The casts rely on std::complex<double> having the same layout as fftw_complex, two adjacent
    // doubles.
    fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(out.size()), reinterpret_cast<fftw_complex*>(out.data()),
                                      reinterpret_cast<fftw_complex*>(out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

void BM_ComponentFFT(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<Complex> input = signal(n);
    // Built once outside the loop, so the cost of construction is not in the timing, just as
    // planning is left out of the FFTW benchmark.
    const CQVFourierTransform transform(n);
    std::vector<Complex> data = input;
    transform.Forward(data.data());
    const std::vector<Complex> expected = reference(input);
    // Errors are divided by the largest magnitude in the whole spectrum, not by their own bin, so
    // bins near zero do not inflate the figure. With a peak of 1000, a deviation of 1e-7 counts as
    // 1e-10 and passes.
    double scale = 0, worst = 0;
    for (size_t k = 0; k < n; ++k) scale = std::max(scale, std::abs(expected[k]));
    for (size_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(data[k] - expected[k]) / scale);
    // There is no return here: once the state is marked as skipped, the timed loop below runs no
    // iterations, while the error counter is still set.
    if (worst > 1e-9) state.SkipWithError("the table differs from FFTW's");
    state.counters["relative_error"] = worst;
    for (auto _ : state) {
        // Forward overwrites its buffer, so the input is restored before each run; otherwise an
        // unnormalised transform would be fed its own growing output. This copy is part of the
        // timing here and in the FFTW benchmark alike.
        data = input;
        transform.Forward(data.data());
        benchmark::DoNotOptimize(data.data());
    }
}
// The sizes are 1,048,576 and 983,040 points, the second having factors 3 and 5 besides powers of
// two.
BENCHMARK(BM_ComponentFFT)->Arg(1 << 20)->Arg(3 * 5 * (1 << 16))->Unit(benchmark::kMillisecond);

void BM_FFTWEstimate(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<Complex> input = signal(n);
    std::vector<Complex> data = input;
    // The plan is tied to the address of data's buffer, which must therefore not be reallocated
    // while the plan is in use.
    fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(data.data()),
                                      reinterpret_cast<fftw_complex*>(data.data()), FFTW_FORWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        // Assigning a vector of equal size reuses the storage, so the plan's pointers stay valid.
        data = input;
        fftw_execute(plan);
        benchmark::DoNotOptimize(data.data());
    }
    fftw_destroy_plan(plan);
}
BENCHMARK(BM_FFTWEstimate)->Arg(1 << 20)->Arg(3 * 5 * (1 << 16))->Unit(benchmark::kMillisecond);

// Together these give 256 x 4096 = 1,048,576 samples per transform, for the component and the
// plain loop alike.
constexpr size_t kFrames = 256, kFrameSize = 4096, kN = 8;

void BM_CalculateCZTransform(benchmark::State& state) {
    CQVAnalysisObject analysis;
    analysis.SetChannelNumber(kN);
    analysis.SetLifetimeProperty(QVSYSTEMLIBLib::qvLTNumFreq, kN);
    analysis.SetLifetimeProperty(QVSYSTEMLIBLib::qvLTAccumType, 2);
    analysis.SetLifetimeProperty(QVSYSTEMLIBLib::qvLTFrameSize, kFrameSize);
    // Must agree with the length of the samples vector built below.
    analysis.SetLifetimeProperty(QVSYSTEMLIBLib::qvLTDataPoints, kFrames * kFrameSize);
    analysis.OverSamplingRate = 4;
    std::vector<double> samples(kFrames * kFrameSize);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 100 + std::cos(0.2 * i);
    for (auto _ : state) benchmark::DoNotOptimize(analysis.CalculateCZTransform(samples, 0));
}
BENCHMARK(BM_CalculateCZTransform)->Unit(benchmark::kMillisecond);

void BM_PlainHarmonicLoop(benchmark::State& state) {
    std::vector<double> samples(kFrames * kFrameSize);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 100 + std::cos(0.2 * i);
    // Factors are stored sample by sample, eight together, so the inner loop reads them
    // contiguously. Sample e at index f has the angle -0.1 * e * (f + 9): for e = 10 and f = 7
    // that is -16 radians. Computing them here keeps trigonometry out of the timed loop.
    std::vector<Complex> kernel(kFrameSize * kN);
    for (size_t e = 0; e < kFrameSize; ++e)
        for (size_t f = 0; f < kN; ++f) kernel[e * kN + f] = std::polar(1.0, -0.1 * e * (f + 9));
    // Each frame owns nine entries, its mean followed by eight sums. Frame 2 has its mean at 18
    // and its sums at 19 to 26.
    std::vector<Complex> table((kN + 1) * kFrames);
    for (auto _ : state) {
        for (size_t b = 0; b < kFrames; ++b) {
            // Declared inside the frame loop so that the sums start from zero for each frame.
            Complex sums[kN] = {};
            double dc = 0;
            for (size_t e = 0; e < kFrameSize; ++e) {
                const double x = samples[b * kFrameSize + e];
                dc += x;
                for (size_t f = 0; f < kN; ++f) sums[f] += kernel[e * kN + f] * x;
            }
            // Both the mean and the sums are divided by the frame size, so results do not grow
            // with the frame's length. The mean is real and is stored with a zero imaginary part.
            table[(kN + 1) * b] = dc / kFrameSize;
            for (size_t f = 0; f < kN; ++f) table[(kN + 1) * b + f + 1] = sums[f] / double(kFrameSize);
        }
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_PlainHarmonicLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
