// Complex single-precision FFT of 2^10 to 2^20 points: ours (split real and
// imaginary arrays, cached tables) beside FFTW3f on the same split layout.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

#include "app/math/numerics.h"

namespace {

void Fill(std::vector<float>& re, std::vector<float>& im) {
    for (size_t i = 0; i < re.size(); ++i) {
        re[i] = std::sin(0.01f * i) + 0.5f * std::cos(0.37f * i);
        im[i] = 0.0f;
    }
}

void BM_OurFFT(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<float> re(n), im(n);
    Fill(re, im);
    CVQNumerics numerics;
    uint32_t count = n;
    numerics.FFT(0, re.data(), im.data(), &count, 0);  // tables built outside the timing
    for (auto _ : state) {
        numerics.FFT(0, re.data(), im.data(), &count, 0);
        benchmark::DoNotOptimize(re.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_FFTW3f(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    float* re = fftwf_alloc_real(n);
    float* im = fftwf_alloc_real(n);
    fftwf_iodim dim{n, 1, 1};
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
    std::vector<float> r(n), i(n);
    Fill(r, i);
    std::copy(r.begin(), r.end(), re);
    std::copy(i.begin(), i.end(), im);
    for (auto _ : state) {
        fftwf_execute_split_dft(plan, re, im, re, im);
        benchmark::DoNotOptimize(re);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(re);
    fftwf_free(im);
}

BENCHMARK(BM_OurFFT)->RangeMultiplier(2)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_FFTW3f)->RangeMultiplier(2)->Range(1 << 10, 1 << 20);

}  // namespace
