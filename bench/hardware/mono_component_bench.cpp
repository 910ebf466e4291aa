// The monochromator component's hot paths.
//   BM_WaitForMove        an experiment move of the persona that takes 200 ms
//                         (real clock), waited for through the busy poll:
//                         counters cpu_fraction (process CPU time over wall
//                         time, goal at most 0.05) and overshoot_ms (wall time
//                         past the move's end, goal within one poll period)
//   BM_Sleep200ms         the reference: a bare 200 ms sleep
//   BM_WavelengthLimits   IsTargetWithinLimits for a wavelength (two
//                         properties; the limits are stored in nanometres, so
//                         nothing is converted; goal at most 3x BM_Convert)
//   BM_WavelengthLimitsWavenumbers  the same in wavenumbers (two conversions)
//   BM_SlitLimits         the same for a slit (its limits read per slit; no
//                         controller round trip)
//   BM_Convert            the reference: one converter conversion

#include <benchmark/benchmark.h>

#include <ctime>
#include <thread>

#include "hardware/QVMono/tests/mono_test_world.h"

namespace {

using namespace mono_tests;
using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct MonoBench {
    explicit MonoBench(mono_testing::MonoMotionModel model = {}) : world(model) {
        kestrola::os::installClockForTests(nullptr);  // real time
        world.AddMono({});
        mono = world.Create();
        mono->OpenCommunications();
        mono->QueryInterface(IQVExperimentRequired::iid, actions.putVoid());
        mono->GetConverterReference(converter.put());
    }
    ~MonoBench() { mono->Uninitialize(); }

    MonoWorld world;
    ComPtr<IQVMonoReqd> mono;
    ComPtr<IQVExperimentRequired> actions;
    ComPtr<IQVConverter> converter;
};

void BM_WaitForMove(benchmark::State& state) {
    mono_testing::MonoMotionModel model;
    model.settle = std::chrono::milliseconds(200);
    model.nanometresPerSecond = 1e9;
    MonoBench bench(model);
    double target = 500.0, cpu = 0.0, wall = 0.0, overshoot = 0.0;
    for (auto _ : state) {
        auto params = com::makeObject<devicebase_testing::StandInExpParamList>();
        target += 1.0;
        params->AddParameter(qvEOPPosition, Variant(target));
        params->AddParameter(qvEOPSubDeviceType, Variant(int32_t{0}));
        const double cpuStart = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        bench.actions->ActionSet(qvExpCmdMove, params.get());
        const auto end = std::chrono::steady_clock::now();
        cpu += processSeconds() - cpuStart;
        wall += std::chrono::duration<double>(end - start).count();
        overshoot = std::max(
            overshoot, std::chrono::duration<double, std::milli>(end - bench.world.Persona().DriveDoneAt()).count());
    }
    state.counters["cpu_fraction"] = cpu / wall;
    state.counters["overshoot_ms"] = overshoot;
}
BENCHMARK(BM_WaitForMove)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Sleep200ms(benchmark::State& state) {
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}
BENCHMARK(BM_Sleep200ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_WavelengthLimits(benchmark::State& state) {
    MonoBench bench;
    Variant within;
    double lower = 0.0, upper = 0.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.mono->IsTargetWithinLimits(
            qvMonoMoveTypeWavelength, 532.0, &within, &lower, &upper, Variant()));
}
BENCHMARK(BM_WavelengthLimits);

// In wavenumbers: both limits are converted.
void BM_WavelengthLimitsWavenumbers(benchmark::State& state) {
    MonoBench bench;
    bench.mono->SetDefaultUnits(qvutWavelength, qvuWavenumbers);
    Variant within;
    double lower = 0.0, upper = 0.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.mono->IsTargetWithinLimits(
            qvMonoMoveTypeWavelength, 18000.0, &within, &lower, &upper, Variant()));
}
BENCHMARK(BM_WavelengthLimitsWavenumbers);

void BM_SlitLimits(benchmark::State& state) {
    MonoBench bench;
    Variant within;
    double lower = 0.0, upper = 0.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.mono->IsTargetWithinLimits(
            qvMonoMoveTypeSlit, 1.0, &within, &lower, &upper, Variant(int32_t{0})));
}
BENCHMARK(BM_SlitLimits);

void BM_Convert(benchmark::State& state) {
    MonoBench bench;
    for (auto _ : state) {
        Variant out;
        benchmark::DoNotOptimize(bench.converter->Convert(Variant(532.0), qvuNanometers, qvuWavenumbers, &out));
    }
}
BENCHMARK(BM_Convert);

}  // namespace

BENCHMARK_MAIN();
