// Filter runs of the treatment module through its "Filter" service:
// polynomial smoothing (window 11) over a 100 x 100 x 1,024 map serially and
// on all cores, and denoise and despike of one 1,024-point spectrum.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "app/assembly/module_world.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"

namespace fs = std::filesystem;

namespace {

// Points per spectrum; with NewData's step of 0.5 the axis runs from 100 to 100 + 0.5 * 1023 =
// 611.5.
constexpr int kPoints = 1024;

struct Bench {
    // Runs after the member initialisers, so folder already has its path here. The tree state is
    // reset and both folders are created before the world is built, and gui is taken only once
    // there is a world to ask.
    Bench() {
        ResetTreeStateForTests();
        fs::create_directories(folder / "temp");
        fs::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/";
        // The worker pool sized by the processor count, as in the program.
        world = std::make_unique<CVQModuleWorld>(
            stage, kestrola::os::utf8ToUtf16((folder / "temp").string()) + u"/", 0);
        gui = world->Gui();
    }
    // The world is destroyed by hand because members outlive this body, and the folder would
    // otherwise be removed while the world still existed. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~Bench() {
        world.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // rows spectra of noisy peaks on a slope.
    int32_t NewData(int rows) {
        // Receives the new id through the pointer passed to DataOperation; the node is then looked
        // up by it.
        int32_t data = -1;
        Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &data, 0, nullptr, nullptr, nullptr);
        const CVQVar node = (*gui->m_pCurrVars)["Datas"][data];
        node["Type"] = rows > 1 ? "Map" : "Spectrum";
        {
            BlockAccess x(node["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, kPoints);
            for (int i = 0; i < kPoints; ++i) x.floats()[i] = 100.0f + 0.5f * static_cast<float>(i);
        }
        BlockAccess y(node["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, rows * kPoints);
        // The fixed start gives each call the same noise, so runs stay comparable. The unsigned
        // product wraps modulo 2^32, which is well defined.
        uint32_t state = 1;
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < kPoints; ++i) {
                state = state * 1664525u + 1013904223u;
                // The peak's centre moves with the row from 300 to 349 and then starts again, so
                // rows 0 and 50 share it. At row 0, point 300, the value is 100 + 15 + 400 = 515
                // plus noise of 0 to 9.99. Point 700 carries a spike one point wide.
                const double d = (i - 300 - r % 50) / 6.0;
                y.floats()[r * kPoints + i] =
                    static_cast<float>(100 + 0.05 * i + 400 * std::exp(-d * d) +
                                       ((state >> 8) % 1000) / 100.0 + (i == 700 ? 300 : 0));
            }
        return data;
    }

    int32_t Filter(int32_t id, int32_t type, int32_t size) {
        CVQParList params("DataID", CVQPar(id), "Type", CVQPar(type), "Size", CVQPar(size),
                          "Degree", CVQPar(2), "Factor", CVQPar(20.0));
        return Root().CallModule("VQAnalyser", "Filter", &params, gui, 0);
    }

    // The process id keeps the folders of two simultaneous runs apart. The constructor body and
    // the destructor both rely on this path.
    const fs::path folder =
        fs::temp_directory_path() / ("kestrola-analyser-bench-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world;
    CVQStatus* gui = nullptr;
    CVQRoot& Root() { return world->Root(); }
};

void BM_SmoothMap(benchmark::State& state) {
    Bench bench;
    const bool serial = state.range(0) != 0;
    bench.Root().RootCall(VQR_APP_OPTIONS, bench.gui, serial ? 1 : 0, serial ? 0 : 1, nullptr,
                          nullptr, nullptr, nullptr);
    // Built before the timed loop, so creating the 10,000 spectra is not measured; the iterations
    // all filter this same id.
    const int32_t id = bench.NewData(100 * 100);
    for (auto _ : state) benchmark::DoNotOptimize(bench.Filter(id, 0, 11));
    state.SetItemsProcessed(state.iterations() * 100 * 100);
    state.SetLabel(serial ? "serial, spectra/s" : "all cores, spectra/s");
}
// The serial run (1) comes before the one on all cores (0). Wall time is used because the
// library's default CPU time covers the main thread only and would miss work done by pool threads.
BENCHMARK(BM_SmoothMap)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_OneSpectrum(benchmark::State& state) {
    Bench bench;
    const int32_t type = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // A new spectrum for each iteration, made while the clock is stopped, so that the filter
        // starts from unfiltered points each time.
        const int32_t id = bench.NewData(1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.Filter(id, type, type == 3 ? 7 : 3));
    }
    state.SetLabel(type == 3 ? "denoise" : "despike");
}
BENCHMARK(BM_OneSpectrum)->Arg(3)->Arg(6)->Unit(benchmark::kMicrosecond);

// "Combine" of a spectrum over a descending axis of a million points (its
// union is built ascending) with a short one beyond it.
void BM_StitchDescending(benchmark::State& state) {
    Bench bench;
    constexpr int kLong = 1000000;
    auto spectrum = [&](int points, float top) {
        int32_t data = -1;
        bench.Root().DataOperation(VQD_NEW_ID, 0, bench.gui, nullptr, &data, 0, nullptr, nullptr,
                                   nullptr);
        const CVQVar node = (*bench.gui->m_pCurrVars)["Datas"][data];
        node["Type"] = "Spectrum";
        {
            BlockAccess x(node["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points);
            // Whole numbers of this size are exact in a float (up to 2^24 = 16,777,216), so a
            // million steps of 1 stay distinct.
            for (int i = 0; i < points; ++i) x.floats()[i] = top - static_cast<float>(i);
        }
        BlockAccess y(node["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points);
        for (int i = 0; i < points; ++i) y.floats()[i] = static_cast<float>(i % 100);
        return data;
    };
    // The long axis runs from 1,000,000 down to 1, the short one from 1,000,200 down to 1,000,101,
    // so the two ranges do not overlap.
    int32_t ids[] = {spectrum(kLong, kLong), spectrum(100, kLong + 200)};
    for (auto _ : state) {
        int32_t result = 0;
        // Result and ids are passed by address and must live until the call returns; "Size" is the
        // number of entries in ids.
        CVQParList params("ResID", CVQPar::ByPointer(VQ_INT, &result), "Size", CVQPar(2), "IDs",
                          CVQPar::ByPointer(VQ_INT, ids), "Mode", CVQPar(2));
        benchmark::DoNotOptimize(bench.Root().CallModule("VQAnalyser", "Combine", &params,
                                                         bench.gui, 0));
        state.PauseTiming();
        // The combined data is closed off the clock, so that results of about a million points do
        // not pile up over the iterations.
        bench.Root().DataOperation(VQD_CLOSE, result, bench.gui, nullptr, nullptr, 0, nullptr,
                                   nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLong);
    state.SetLabel("points/s");
}
BENCHMARK(BM_StitchDescending)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
