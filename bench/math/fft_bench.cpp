// Single-precision FFT of 2^10 to 2^20 points on a real spectrum: ours
// (split real and imaginary arrays, cached tables) beside FFTW3f on the same
// split layout and beside FFTW3f's ordinary real-to-complex transform. Every
// iteration transforms fresh input: each side copies the same spectrum into
// buffers from the same aligned allocator first, so the copy costs all sides
// the same (a copy's speed depends on the buffers' relative alignment).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/math/numerics.h"

namespace {

std::vector<float> Spectrum(size_t n) {
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = std::sin(0.01f * static_cast<float>(i)) +
                    0.5f * std::cos(0.37f * static_cast<float>(i));
    return values;
}

void BM_OurFFT(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const std::vector<float> input = Spectrum(n);
    float* re = fftwf_alloc_real(n);
    float* im = fftwf_alloc_real(n);
    CVQNumerics numerics;
    uint32_t count = n;
    numerics.FFT(0, re, im, &count, 0);  // tables built outside the timing
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), re);
        std::fill(im, im + n, 0.0f);
        numerics.FFT(0, re, im, &count, 0);
        benchmark::DoNotOptimize(re);
        benchmark::DoNotOptimize(im);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_free(re);
    fftwf_free(im);
}

void BM_FFTW3fSplit(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> input = Spectrum(static_cast<size_t>(n));
    float* re = fftwf_alloc_real(n);
    float* im = fftwf_alloc_real(n);
    fftwf_iodim dim{n, 1, 1};
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), re);
        std::fill(im, im + n, 0.0f);
        fftwf_execute_split_dft(plan, re, im, re, im);
        benchmark::DoNotOptimize(re);
        benchmark::DoNotOptimize(im);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(re);
    fftwf_free(im);
}

// The ordinary real-input interface: n floats in, n/2 + 1 complex values out.
void BM_FFTW3fR2C(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> input = Spectrum(static_cast<size_t>(n));
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), in);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

BENCHMARK(BM_OurFFT)->RangeMultiplier(2)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_FFTW3fSplit)->RangeMultiplier(2)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_FFTW3fR2C)->RangeMultiplier(2)->Range(1 << 10, 1 << 20);

}  // namespace
