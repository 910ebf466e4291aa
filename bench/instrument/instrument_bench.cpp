// Cost of a spectral axis of one detector line: the geometry is re-read from
// the tree only after the tree changed, so the common case is the optics
// alone; and of converting an axis between units.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "app/core/call_context.h"
#include "app/core/context_trees.h"
#include "app/core/instrument/instrument_setup.h"
#include "app/core/instrument/motor_moves.h"
#include "app/core/root.h"
#include "app/core/tree/tree_object.h"

namespace {

struct BenchInstrument {
    CVQContextTrees world;
    CVQRoot root;
    std::unique_ptr<CVQMotors> motors;
    std::unique_ptr<CVQInstrumentSetup> setup;

    BenchInstrument() {
        root.SetContexts(world.Contexts());
        motors = std::make_unique<CVQMotors>(root);
        setup = std::make_unique<CVQInstrumentSetup>(root);
        VQServices services;
        services.pMotors = motors.get();
        services.pInstrument = setup.get();
        root.SetServices(services);
        const CVQVar config = *world.Contexts()->Context(0)->m_pConfigVars;
        for (const char* motor : {"Spectro", "Grating", "Detector", "Instrument"}) {
            const CVQVar entry = config["Hardware"]["Motors"][motor]["VQDrv"];
            entry["Mode"] = 0;
            entry["Values"][0] = motor[0] == 'S' ? 633.0 : motor[0] == 'G' ? 1800.0 : 0.0;
            entry["Steps"][0] = 0;
        }
        config["Hardware"]["Devices"]["VQCCD"]["PixelSize"] = 26.0;
        config["Hardware"]["Devices"]["VQCCD"]["Zonesd"][0] = 1024;
    }
    ~BenchInstrument() {
        setup.reset();
        motors.reset();
    }
};

void AxisWithUnchangedTree(benchmark::State& state) {
    BenchInstrument bench;
    std::vector<float> axis(1024);
    for (auto _ : state) {
        bench.setup->ComputeSpectralAxis(axis.data(), 1024, nullptr, nullptr, nullptr, 0, nullptr);
        benchmark::DoNotOptimize(axis.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(AxisWithUnchangedTree);

void AxisAfterEveryTreeChange(benchmark::State& state) {
    BenchInstrument bench;
    std::vector<float> axis(1024);
    const CVQVar touched = (*bench.world.Contexts()->Context(0)->m_pConfigVars)["Setup"]["Touched"];
    int32_t n = 0;
    for (auto _ : state) {
        touched = ++n;
        bench.setup->ComputeSpectralAxis(axis.data(), 1024, nullptr, nullptr, nullptr, 0, nullptr);
        benchmark::DoNotOptimize(axis.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(AxisAfterEveryTreeChange);

void ConvertAxisToRamanShift(benchmark::State& state) {
    BenchInstrument bench;
    std::vector<float> nm(1024);
    for (size_t i = 0; i < nm.size(); ++i) nm[i] = 540.0f + 0.05f * static_cast<float>(i);
    std::vector<float> shift(1024);
    double laser = 532.0;
    for (auto _ : state) {
        bench.setup->ConvertUnits(0.0, "nm", "1/cm", nm.data(), shift.data(), 1024, &laser,
                                  VQ_FLOAT, 0);
        benchmark::DoNotOptimize(shift.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(ConvertAxisToRamanShift);

}  // namespace

BENCHMARK_MAIN();
