// The CCD component's pixel-to-wavelength table: computed (a miss: every
// iteration asks for another centre wavelength) and answered from the cache
// (a hit), beside a plain loop of the grating equation and a copy of a table
// of the same size.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hardware/QVCCD/ccd_calibration.h"

namespace {

CQVCCDCalibration Spectrograph(int32_t pixels) {
    CQVCCDCalibration model;
    model.SetSpectrometerGeometry(0.0, 30.0, 1200.0, 300.0, 1, 1);
    model.SetDetectorGeometry(0.026, pixels / 2.0, pixels);
    return model;
}

void ComputeWavelengthsMiss(benchmark::State& state) {
    const auto pixels = static_cast<int32_t>(state.range(0));
    CQVCCDCalibration model = Spectrograph(pixels);
    CQVWavelengthTable table;
    double centre = 546.0;
    for (auto _ : state) {
        centre = centre == 546.0 ? 547.0 : 546.0;
        benchmark::DoNotOptimize(model.ComputeWavelengths(centre, &table));
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void ComputeWavelengthsHit(benchmark::State& state) {
    const auto pixels = static_cast<int32_t>(state.range(0));
    CQVCCDCalibration model = Spectrograph(pixels);
    CQVWavelengthTable table;
    model.ComputeWavelengths(546.0, &table);
    for (auto _ : state) benchmark::DoNotOptimize(model.ComputeWavelengths(546.0, &table));
    state.SetItemsProcessed(state.iterations() * pixels);
}

// The grating equation written out once per pixel, into a vector.
void PlainGratingLoop(benchmark::State& state) {
    const auto pixels = static_cast<int32_t>(state.range(0));
    const double pi = 3.141592653589793, dv = 30.0 * pi / 180.0, grooves = 1200.0;
    const double focal = 300.0, size = 0.026, centrePixel = pixels / 2.0;
    std::vector<double> table(static_cast<size_t>(pixels));
    double centre = 546.0;
    for (auto _ : state) {
        centre = centre == 546.0 ? 547.0 : 546.0;
        const double f = -centre * grooves / 1e6 / (2.0 * std::cos(dv / 2.0));
        const double psi = std::atan(f / std::sqrt(1.0 - f * f));
        const double alpha = (dv / 2.0 + psi) - dv;
        for (int32_t p = 0; p < pixels; ++p) {
            const double t = std::atan(((centrePixel - p) * size) / focal);
            const double beta = (dv / 2.0 + psi) - t;
            const double lambda = (std::sin(alpha) + std::sin(beta)) * 1e6 / -1.0 / grooves;
            table[static_cast<size_t>(p)] = static_cast<int32_t>(lambda * 1000.0) / 1000.0;
        }
        benchmark::DoNotOptimize(table.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void CopyOfATable(benchmark::State& state) {
    const std::vector<double> source(static_cast<size_t>(state.range(0)), 546.0);
    std::vector<double> target;
    for (auto _ : state) {
        target = source;
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(ComputeWavelengthsMiss)->Arg(2048)->Arg(16384);
BENCHMARK(PlainGratingLoop)->Arg(2048)->Arg(16384);
BENCHMARK(ComputeWavelengthsHit)->Arg(2048)->Arg(16384);
BENCHMARK(CopyOfATable)->Arg(2048)->Arg(16384);

}  // namespace
BENCHMARK_MAIN();
